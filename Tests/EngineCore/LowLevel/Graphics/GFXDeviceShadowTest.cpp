#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLLocalRecorder.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

// The shadow pass drawn over a grey frame: a receiver plane that runs away from the
// camera from eye depth 5 on the left to 45 on the right, under depth maps that cover
// the screen (s, t = the plane's x, y) and put the receiver at light depth 0.6. The
// frame is read back and compared with grey x mask computed here.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Rgba;
using Quarrion::Tests::ToRgba;

constexpr float kTolerance = 3.5f / 255.0f;
constexpr uint32_t kFrame = 0xC8C8C8FFu;
constexpr uint32_t kShadowColor = 0x40608080u;
constexpr int kMapSize = 32;
constexpr float kReceiverDepth = 0.6f;

// The frame multiplied by lerp(1, shadow colour, f).
Rgba Shadowed(float f)
{
    const Rgba frame = ToRgba(kFrame), shadow = ToRgba(kShadowColor);
    Rgba out = frame;
    for (int c = 0; c < 3; ++c)
        out[c] = frame[c] * (1 + f * (shadow[c] - 1));
    return out;
}

class GFXDeviceShadow : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        pTarget = std::make_unique<Quarrion::Tests::FramebufferTarget>(oDevice, kWidth, kHeight);
        ASSERT_TRUE(pTarget->IsReady());
        ASSERT_TRUE(oDevice.GetCaps().bDepthTexture && oDevice.GetCaps().bShadow);
        Matrix44 projection, identity;
        projection.CreateOrtho(Vector2{-1.0f, -1.0f}, Vector2{1.0f, 1.0f}, 0.0f, 100.0f);
        oDevice.SetProjMatrix(&projection);
        oDevice.SetViewMatrix(&identity, &identity);
        oDevice.SetModelMatrix(&identity, &identity);
        oDevice.SetShadowAmbient(GFXColor(kShadowColor));
        oDevice.GetDrawInputs().bFog = true;
        oDevice.GetDrawInputs().oFogColor = GFXColor(0xFFFFFFFFu);
        oDevice.GetDrawInputs().fFogDensity = 1e-6f;
        MakePlane();
        // The light's texture matrix, stored as rows: s, t from x, y; r the receiver's
        // light depth.
        for (uint8_t cascade = 0; cascade < 4; ++cascade)
        {
            Matrix44 light;
            const float rows[16] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 0, kReceiverDepth, 0, 0, 0, 1};
            std::memcpy(light.m, rows, sizeof(rows));
            oDevice.SetShadowMatrix(cascade, &light);
        }
    }
    void TearDown() override
    {
        oDevice.Reset();
        for (GFXTexture* texture : aTextures)
            texture->Release();
        for (GFXPBuffer* pbuffer : aPBuffers)
            pbuffer->Release();
        if (pPlane)
            pPlane->Release();
        pTarget.reset();
        GFXDeviceFixture::TearDown();
    }

    void MakePlane()
    {
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture,
                                            GFXVertexBuffer::kUsageStatic, 6, &pPlane));
        ASSERT_TRUE(pPlane->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
        // Two triangles (the device's default primitive type), counter-clockwise.
        const float corners[4][3] = {{-1, -1, -5}, {1, -1, -45}, {1, 1, -45}, {-1, 1, -5}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
        {
            uint8_t* vertex = pPlane->GetLockedData() + i * pPlane->GetStride();
            std::memcpy(vertex + pPlane->GetPositionOffset(), corners[order[i]], 12);
            const float normal[3] = {0, 0, 1};
            std::memcpy(vertex + pPlane->GetNormalOffset(), normal, 12);
        }
        pPlane->Unlock();
    }

    // A depth map whose texels are depth(x, y), one reference kept by the test.
    GFXTexture* DepthMap(const std::function<float(int, int)>& depth, int size = kMapSize)
    {
        GFXTexture* map = Quarrion::Tests::MakeRenderTexture(static_cast<uint16_t>(size), static_cast<uint16_t>(size),
                                                             GFXTexture::kFormatDepth24, GFXTexture::kUsageRenderTarget);
        EXPECT_NE(map, nullptr);
        if (!map)
            return nullptr;
        aTextures.push_back(map);
        std::vector<float> texels(static_cast<size_t>(size) * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                texels[static_cast<size_t>(y) * size + x] = depth(x, y);
        glDriver.glBindTexture(GL_TEXTURE_2D, map->GetHardwareHandle());
        glDriver.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, texels.data());
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);
        GFXDeviceContext::GetCurrent()->ForgetStageTexture(0);
        return map;
    }
    // Shadowed (depth 0.5, in front of the receiver) inside the middle square, lit
    // (depth 1) around it.
    GFXTexture* SquareMap()
    {
        return DepthMap([](int x, int y) {
            return x >= kMapSize / 4 && x < 3 * kMapSize / 4 && y >= kMapSize / 4 && y < 3 * kMapSize / 4 ? 0.5f
                                                                                                         : 1.0f;
        });
    }
    GFXTexture* UniformMap(bool shadowed)
    {
        return DepthMap([=](int, int) { return shadowed ? 0.0f : 1.0f; });
    }
    // A colour mask of the map's size: red across, green up (a 2D texture).
    GFXTexture* RampMask(Quarrion::Tests::CPUTexture* copy)
    {
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(
            kMapSize, kMapSize,
            [](int x, int y) {
                return std::array<uint8_t, 4>{static_cast<uint8_t>(8 * x), static_cast<uint8_t>(8 * y), 200, 255};
            },
            copy);
        EXPECT_NE(texture, nullptr);
        aTextures.push_back(texture);
        return texture;
    }
    // A PBuffer of the map's size cleared to the colour, one reference kept by the test.
    GFXPBuffer* ClearedPBuffer(uint32_t rgba)
    {
        GFXPBuffer* pbuffer = nullptr;
        EXPECT_TRUE(GFXPBuffer::Create(kMapSize, kMapSize, &pbuffer));
        if (!pbuffer)
            return nullptr;
        aPBuffers.push_back(pbuffer);
        EXPECT_TRUE(oDevice.EnableRenderToPBuffer(pbuffer));
        pbuffer->GetContext()->Clear(true, true, false, GFXColor(rgba));
        EXPECT_TRUE(oDevice.DisableRenderToPBuffer());
        return pbuffer;
    }
    // A PBuffer's colour is a rectangle texture, addressed in texels: its cascade's
    // light matrix maps x, y to 0..kMapSize.
    void UseTexelLightMatrix(uint8_t cascade)
    {
        Matrix44 light;
        const float half = kMapSize / 2.0f;
        const float rows[16] = {half, 0, 0, half, 0, half, 0, half, 0, 0, 0, kReceiverDepth, 0, 0, 0, 1};
        std::memcpy(light.m, rows, sizeof(rows));
        oDevice.SetShadowMatrix(cascade, &light);
    }

    // One receiver drawn through the whole pass over the cleared frame.
    Quarrion::Tests::RGBAImage DrawReceiver(bool fixedOnly = false, bool* began = nullptr)
    {
        oDevice.Clear(true, true, false, GFXColor(kFrame));
        oDevice.SetVertexSource(pPlane);
        const bool begun = oDevice.DrawShadowBegin();
        if (began)
            *began = begun;
        EXPECT_TRUE(oDevice.DrawShadow(fixedOnly));
        EXPECT_TRUE(oDevice.DrawShadowEnd());
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    static float U(int x) { return (x + 0.5f) / kWidth; }
    static float EyeDepth(int x) { return 5.0f + 40.0f * U(x); }
    static bool InSquare(int x, int y)
    {
        const float u = U(x), v = (y + 0.5f) / kHeight;
        return u >= 0.25f && u < 0.75f && v >= 0.25f && v < 0.75f;
    }
    // The image under the square occluder, away from its edges.
    static bool SquareShadow(int x, int y, Rgba& wanted)
    {
        if (NearSquareEdge(x, y))
            return false;
        wanted = InSquare(x, y) ? Shadowed(1.0f) : ToRgba(kFrame);
        return true;
    }
    static bool NearSquareEdge(int x, int y, float margin = 0.05f)
    {
        const float u = U(x), v = (y + 0.5f) / kHeight;
        auto near = [=](float a) { return std::fabs(a - 0.25f) < margin || std::fabs(a - 0.75f) < margin; };
        return near(u) || near(v);
    }

    // The special fragment program of the id was bound for the draw.
    void ExpectFragmentProgramBound(const Quarrion::Tests::GLCallRecorder& calls, uint32_t id)
    {
        const GFXDevice::FragmentProgram* program = oDevice.GetInternalDatas().oSpecialFragmentPrograms.Get(id);
        ASSERT_NE(program, nullptr) << id;
        const std::vector<std::string> binds = calls.CallsOf("glBindProgramARB");
        EXPECT_NE(std::find(binds.begin(), binds.end(),
                            Quarrion::Tests::Call("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, program->iHandle)),
                  binds.end())
            << id;
    }

    void ExpectImage(const Quarrion::Tests::RGBAImage& image, const std::function<bool(int, int, Rgba&)>& expected,
                     const char* what)
    {
        Quarrion::Tests::ExpectImageNear(image, expected, what, kTolerance, 1, 3, [](int x, int) {
            return " (eye depth " + std::to_string(EyeDepth(x)) + ")";
        });
    }

    std::unique_ptr<Quarrion::Tests::FramebufferTarget> pTarget;
    std::vector<GFXTexture*> aTextures;
    std::vector<GFXPBuffer*> aPBuffers;
    GFXVertexBuffer* pPlane = nullptr;
};

TEST_F(GFXDeviceShadow, SquareOccluderDarkensOnlyWhatItCovers)
{
    for (bool programs : {true, false})
    {
        SCOPED_TRACE(programs ? "vertex program" : "fixed vertex pipeline");
        oDevice.SetUseVertexPrograms(programs);
        oDevice.SetShadowDepthTexture(0, SquareMap());
        bool began = false;
        const Quarrion::Tests::RGBAImage image = DrawReceiver(false, &began);
        EXPECT_TRUE(began);
        ExpectImage(image,
                    SquareShadow,
                    "one cascade");
    }
}

TEST_F(GFXDeviceShadow, CascadesAreChosenByEyeDepth)
{
    // Cascade c shadows everything when c is even, nothing when odd; splits 10, 20, 30, 40.
    GFXTexture* maps[4] = {UniformMap(true), UniformMap(false), UniformMap(true), UniformMap(false)};
    const float splits[4] = {10, 20, 30, 40};
    for (uint8_t c = 0; c < 4; ++c)
        oDevice.SetShadowSplitDistance(c, splits[c]);
    oDevice.SetShadowPCFSamples(0);
    struct Case
    {
        uint32_t iCascades;
        uint32_t iProgram;
    };
    for (const Case& c : {Case{2, 32}, Case{3, 33}, Case{4, 34}})
    {
        SCOPED_TRACE(testing::Message() << c.iCascades << " cascades");
        for (uint8_t cascade = 0; cascade < 4; ++cascade)
            oDevice.SetShadowDepthTexture(cascade, cascade < c.iCascades ? maps[cascade] : nullptr);
        Quarrion::Tests::GLCallRecorder calls;
        const Quarrion::Tests::RGBAImage image = DrawReceiver();
        ExpectFragmentProgramBound(calls, c.iProgram);
        ExpectImage(image,
                    [&](int x, int, Rgba& wanted) {
                        const float depth = EyeDepth(x);
                        for (float split : splits)
                            if (std::fabs(depth - split) < 1.0f)
                                return false;
                        // The cascade covering the depth; the second of two has no far end.
                        uint32_t cascade = 0;
                        while (cascade < 4 && depth >= splits[cascade])
                            ++cascade;
                        if (c.iCascades == 2 && cascade > 1)
                            cascade = 1;
                        const bool shadowed = cascade < c.iCascades && cascade % 2 == 0;
                        wanted = shadowed ? Shadowed(1.0f) : ToRgba(kFrame);
                        return true;
                    },
                    "cascades");
    }
}

TEST_F(GFXDeviceShadow, ShadowFadesBetweenTheFadeAndClipDistances)
{
    for (uint8_t cascade = 0; cascade < 4; ++cascade)
    {
        oDevice.SetShadowDepthTexture(cascade, UniformMap(true));
        oDevice.SetShadowSplitDistance(cascade, 1000.0f);
    }
    oDevice.SetShadowPCFSamples(0);
    oDevice.SetShadowFadeDistance(15.0f);
    oDevice.SetShadowClipDistance(35.0f);
    Quarrion::Tests::GLLocalRecorder locals;
    const Quarrion::Tests::RGBAImage image = DrawReceiver();
    EXPECT_EQ(locals.Fragment(2), (Rgba{15.0f, 1.0f / 20.0f, 0.0f, 0.0f}));
    EXPECT_EQ(locals.Fragment(1), (Rgba{1000.0f, 1000.0f, 1000.0f, 1000.0f}));
    const Rgba shadow = ToRgba(kShadowColor);
    EXPECT_EQ(locals.Fragment(0), (Rgba{shadow[0], shadow[1], shadow[2], 1.0f}));
    ExpectImage(image,
                [](int x, int, Rgba& wanted) {
                    wanted = Shadowed(1.0f - std::clamp((EyeDepth(x) - 15.0f) / 20.0f, 0.0f, 1.0f));
                    return true;
                },
                "fade");

    // Fade equal to clip: no fade scale at all.
    oDevice.SetShadowClipDistance(15.0f);
    locals.Clear();
    DrawReceiver();
    EXPECT_EQ(locals.Fragment(2), (Rgba{15.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(GFXDeviceShadow, FilteredTapsSoftenTheEdgeOnly)
{
    oDevice.SetShadowPCFScale(1.0f);
    for (uint8_t cascade = 0; cascade < 4; ++cascade)
    {
        oDevice.SetShadowDepthTexture(cascade, SquareMap());
        oDevice.SetShadowSplitDistance(cascade, 1000.0f);
    }
    struct Case
    {
        uint8_t iSamples;
        float fScale;
        uint32_t iProgram;
        bool bSoft;
    };
    for (const Case& c : {Case{0, 1.0f, 34, false}, Case{4, 1.0f, 35, true}, Case{8, 1.0f, 36, true},
                          Case{8, 0.0f, 34, false}})
    {
        SCOPED_TRACE(testing::Message() << int(c.iSamples) << " samples, scale " << c.fScale);
        oDevice.SetShadowPCFSamples(c.iSamples);
        oDevice.SetShadowPCFScale(c.fScale);
        Quarrion::Tests::GLLocalRecorder locals;
        Quarrion::Tests::GLCallRecorder calls;
        const Quarrion::Tests::RGBAImage image = DrawReceiver();
        ExpectFragmentProgramBound(calls, c.iProgram);
        if (c.iProgram != 34)
        {
            EXPECT_EQ(locals.Fragment(3), (Rgba{c.fScale / kMapSize, 2.0f, -1.0f, 1.0f / kMapSize}));
        }
        ExpectImage(image,
                    [](int x, int y, Rgba& wanted) {
                        // The outer taps reach two texels; taps past the map's border read
                        // the border's depth 0.
                        const float u = U(x), v = (y + 0.5f) / kHeight;
                        if (NearSquareEdge(x, y, 0.08f) || u < 0.08f || u > 0.92f || v < 0.08f || v > 0.92f)
                            return false;
                        wanted = InSquare(x, y) ? Shadowed(1.0f) : ToRgba(kFrame);
                        return true;
                    },
                    "away from the edge");
        // Along the middle row, pixels strictly between lit and shadowed exist only
        // when filtered.
        const Rgba lit = ToRgba(kFrame), dark = Shadowed(1.0f);
        int between = 0;
        for (int x = 0; x < kWidth; ++x)
        {
            const float red = ToRgba(image.At(x, kHeight / 2))[0];
            between += red > dark[0] + 2 * kTolerance && red < lit[0] - 2 * kTolerance;
        }
        if (c.bSoft)
        {
            EXPECT_GT(between, 0);
        }
        else
        {
            EXPECT_EQ(between, 0);
        }
    }
}

TEST_F(GFXDeviceShadow, MirroredReceiverCullsFrontFaces)
{
    oDevice.SetShadowDepthTexture(0, SquareMap());
    // Mirrored in x and moved back by the same: the plane covers the screen again, now
    // wound clockwise.
    Matrix44 mirror;
    mirror.m[0] = -1.0f;
    oDevice.SetModelMatrix(&mirror, nullptr);
    for (uint8_t cascade = 0; cascade < 1; ++cascade)
    {
        Matrix44 light;
        const float rows[16] = {-0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 0, kReceiverDepth, 0, 0, 0, 1};
        std::memcpy(light.m, rows, sizeof(rows));
        oDevice.SetShadowMatrix(cascade, &light);
    }
    Quarrion::Tests::GLCallRecorder calls;
    const Quarrion::Tests::RGBAImage image = DrawReceiver();
    EXPECT_EQ(calls.Count("glCullFace"), 1u);
    EXPECT_EQ(calls.CallsOf("glCullFace").front(), Quarrion::Tests::Call("glCullFace", GL_FRONT));
    ExpectImage(image, SquareShadow, "mirrored receiver");
}

TEST_F(GFXDeviceShadow, NothingIsDrawnWithoutFogOrWithoutACascade)
{
    bool began = true;
    DrawReceiver(false, &began);
    EXPECT_FALSE(began) << "no cascade";
    oDevice.SetShadowDepthTexture(0, UniformMap(true));
    for (float density : {0.0f, -1.0f})
    {
        oDevice.GetDrawInputs().fFogDensity = density;
        ExpectImage(DrawReceiver(false, &began),
                    [](int, int, Rgba& wanted) {
                        wanted = ToRgba(kFrame);
                        return true;
                    },
                    "no fog density");
        EXPECT_TRUE(began);
    }
    oDevice.GetDrawInputs().fFogDensity = 1e-6f;
    oDevice.GetDrawInputs().bFog = false;
    ExpectImage(DrawReceiver(), [](int, int, Rgba& wanted) { wanted = ToRgba(kFrame); return true; }, "fog off");
}

TEST_F(GFXDeviceShadow, SoftPassMultipliesTheBlurredMaskAtScreenPositions)
{
    // The mask: a horizontal ramp of greys, as a 2D texture and as a half-size
    // rectangle texture of the target.
    struct Case
    {
        int iWidth, iHeight;
    };
    for (const Case& c : {Case{32, 32}, Case{kWidth / 2, kHeight / 2}})
    {
        SCOPED_TRACE(testing::Message() << c.iWidth << "x" << c.iHeight);
        Quarrion::Tests::CPUTexture mask;
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(
            c.iWidth, c.iHeight,
            [&](int x, int y) {
                const uint8_t grey = static_cast<uint8_t>(255 - 5 * x - 2 * y);
                return std::array<uint8_t, 4>{grey, grey, grey, 255};
            },
            &mask);
        aTextures.push_back(texture);
        oDevice.SetShadowColorTexture(0, texture);
        oDevice.Clear(true, true, false, GFXColor(kFrame));
        oDevice.SetVertexSource(pPlane);
        ASSERT_TRUE(oDevice.DrawSoftShadowBegin());
        EXPECT_TRUE(oDevice.IsInShadowPass());
        EXPECT_TRUE(oDevice.DrawSoftShadow());
        EXPECT_TRUE(oDevice.DrawSoftShadowEnd());
        EXPECT_FALSE(oDevice.IsInShadowPass());
        ExpectImage(Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight),
                    [&](int x, int y, Rgba& wanted) {
                        const Rgba m = mask.SampleUV(U(x), (y + 0.5f) / kHeight);
                        const Rgba frame = ToRgba(kFrame);
                        wanted = {frame[0] * m[0], frame[1] * m[1], frame[2] * m[2], 1.0f};
                        return true;
                    },
                    "soft pass");
    }
}

TEST_F(GFXDeviceShadow, PBufferCascadeAddsTheShadowColourToItsColour)
{
    // Mesa has no pixel-buffer extension, the capability the device asks before it
    // binds a PBuffer's colour; the copy that binding makes works on any GL, so the
    // device is told it has the capability.
    const_cast<GFXDevice::Caps&>(oDevice.GetCaps()).bPixelBuffer = true;
    constexpr uint32_t kPBufferColor = 0x204060FFu;
    oDevice.SetShadowPBuffer(0, ClearedPBuffer(kPBufferColor));
    UseTexelLightMatrix(0);
    bool began = false;
    const Quarrion::Tests::RGBAImage image = DrawReceiver(false, &began);
    EXPECT_TRUE(began);
    ExpectImage(image,
                [](int, int, Rgba& wanted) {
                    const Rgba frame = ToRgba(kFrame), color = ToRgba(kPBufferColor), shadow = ToRgba(kShadowColor);
                    for (int c = 0; c < 3; ++c)
                        wanted[c] = frame[c] * std::min(1.0f, color[c] + shadow[c]);
                    wanted[3] = frame[3];
                    return true;
                },
                "PBuffer mask");
}

TEST_F(GFXDeviceShadow, ColourTextureOfCascadeOneStaysBoundAfterAnyFirstCascade)
{
    // Stage 1 replaces what came before by the colour mask, whatever cascade 0 left
    // there (the depth texture's shadow-colour stage included); an unbindable PBuffer
    // leaves stage 0 empty.
    Quarrion::Tests::CPUTexture mask;
    GFXTexture* second = RampMask(&mask);
    GFXTexture* depth = UniformMap(false);
    GFXTexture* color = RampMask(nullptr);
    ASSERT_FALSE(oDevice.GetCaps().bPixelBuffer);
    GFXPBuffer* pbuffer = ClearedPBuffer(0xFFFFFFFFu);
    enum Source
    {
        kPBuffer,
        kDepth,
        kColor
    };
    for (Source source : {kPBuffer, kDepth, kColor})
    {
        SCOPED_TRACE(testing::Message() << "cascade 0 source " << source);
        oDevice.SetShadowPBuffer(0, source == kPBuffer ? pbuffer : nullptr);
        oDevice.SetShadowDepthTexture(0, source == kDepth ? depth : nullptr);
        oDevice.SetShadowColorTexture(0, source == kColor ? color : nullptr);
        oDevice.SetShadowColorTexture(1, nullptr);
        bool began = true;
        DrawReceiver(true, &began);
        // Alone, every source begins the pass: a PBuffer's colour is copied to its texture.
        EXPECT_TRUE(began);

        oDevice.SetShadowColorTexture(1, second);
        const Quarrion::Tests::RGBAImage image = DrawReceiver(true, &began);
        EXPECT_TRUE(began);
        ExpectImage(image,
                    [&](int x, int y, Rgba& wanted) {
                        const Rgba frame = ToRgba(kFrame), m = mask.SampleUV(U(x), (y + 0.5f) / kHeight);
                        wanted = {frame[0] * m[0], frame[1] * m[1], frame[2] * m[2], frame[3]};
                        return true;
                    },
                    "cascade 1 colour mask");
    }
}

TEST_F(GFXDeviceShadow, DepthComparisonNeverReachesThePBufferStage)
{
    // Cascade 0 has a PBuffer and a depth texture (the PBuffer is what is bound),
    // cascade 1 a depth texture only: the pass compares on stage 1 alone, and its end
    // switches stage 1's comparison off.
    const_cast<GFXDevice::Caps&>(oDevice.GetCaps()).bPixelBuffer = true;
    oDevice.SetShadowPBuffer(0, ClearedPBuffer(0xFFFFFFFFu));
    oDevice.SetShadowDepthTexture(0, UniformMap(true));
    oDevice.SetShadowDepthTexture(1, UniformMap(false));
    UseTexelLightMatrix(0);
    // The comparison modes sent while the unit was the active one.
    auto modesOf = [](const Quarrion::Tests::GLCallRecorder& calls, int unit) {
        std::vector<std::string> modes;
        int active = 0;
        for (const std::string& call : calls.Calls())
        {
            for (int u = 0; u < 8; ++u)
                if (call == Quarrion::Tests::Call("glActiveTextureARB", GL_TEXTURE0 + u))
                    active = u;
            const std::string prefix = "glTexParameteri(";
            // Appended piece by piece: g++ 12 at -O3 warns about a literal put in front
            // of a temporary string (-Wrestrict).
            const std::string mode = std::string(1, ',').append(std::to_string(GL_TEXTURE_COMPARE_MODE_ARB)).append(1, ',');
            if (active == unit && call.compare(0, prefix.size(), prefix) == 0 && call.find(mode) != std::string::npos)
                modes.push_back(call.substr(call.rfind(',') + 1));
        }
        return modes;
    };
    const std::string compare = std::to_string(GL_COMPARE_R_TO_TEXTURE_ARB) + ")";
    const std::string none = std::to_string(GL_NONE) + ")";

    oDevice.Clear(true, true, false, GFXColor(kFrame));
    oDevice.SetVertexSource(pPlane);
    Quarrion::Tests::GLCallRecorder calls;
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    EXPECT_TRUE(oDevice.DrawShadow(true));
    EXPECT_EQ(modesOf(calls, 1), std::vector<std::string>{compare});
    const std::vector<std::string> pbufferModes = modesOf(calls, 0);
    EXPECT_FALSE(pbufferModes.empty()) << "the PBuffer's stage is drawn with";
    EXPECT_EQ(std::count(pbufferModes.begin(), pbufferModes.end(), compare), 0);

    calls.Clear();
    EXPECT_TRUE(oDevice.DrawShadowEnd());
    GFXDeviceContext::GetCurrent()->ApplyChanges();
    EXPECT_EQ(modesOf(calls, 1), std::vector<std::string>{none});
    const std::vector<std::string> endModes = modesOf(calls, 0);
    EXPECT_EQ(std::count(endModes.begin(), endModes.end(), compare), 0);
    EXPECT_FALSE(oDevice.IsInShadowPass());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
