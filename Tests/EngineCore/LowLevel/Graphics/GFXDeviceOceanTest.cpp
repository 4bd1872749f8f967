/*
 * Tests DrawOcean through the vertex and fragment programs, through the fixed path, and through
 * the parameters it loads into the programs. SetUp fixes the camera, the ocean position and four
 * small maps; a test then calls MakeGrid, which builds the water and sets it as the device's
 * sources, and after that Draw, which clears, draws and reads the pixels back. ExpectImage
 * compares them with a function of the pixel position. MakeGrid has to come before Draw, and the
 * call and parameter recorders have to exist before the draw they watch. The test about program
 * locals checks numbers instead of pixels.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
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
#include <memory>
#include <vector>

// The ocean drawn as a flat grid seen from straight above (camera 10 units over the
// water, 90 degree vertical field of view) into an RGBA framebuffer, read back and
// compared with what the pass computes, worked out here per pixel from the same texels.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::CPUTexture;
using Quarrion::Tests::Rgba;
using Quarrion::Tests::ToRgba;

// Four steps of an 8-bit channel, to leave room for rounding in filtering and blending.
constexpr float kTolerance = 4.0f / 255.0f;
// Shared by the view matrix, the expected cosine and the expected camera position, so the three
// stay in step when it changes.
constexpr float kCameraHeight = 10.0f;
constexpr uint32_t kClearColor = 0x808080FFu;
constexpr uint32_t kRefractionColor = 0xD02010FFu;
constexpr uint32_t kFoamColor = 0x20F0E0FFu;
constexpr int kGridCells = 8;

// Splits by shifts, so the order is red, green, blue, alpha on any host: 0xD02010FF gives 208, 32,
// 16, 255.
std::array<uint8_t, 4> Bytes(uint32_t rgba)
{
    return {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16), static_cast<uint8_t>(rgba >> 8),
            static_cast<uint8_t>(rgba)};
}

// The arguments of one DrawOcean call, with the values that leave the reflection alone.
struct OceanCall
{
    // Alpha 0 makes the surface colour fully transparent, since the pass works with 1 - alpha.
    uint32_t iSurfaceColor = 0x00000000u;
    bool bReflection = true;
    bool bRefraction = true;
    float fAmplitude = 1.0f;
    float fFresnelPower = 1.0f;
    // A bias of 1 lifts the Fresnel term to its upper clamp at any angle, so the reflection has
    // weight 1 and the refraction 0.
    float fFresnelBias = 1.0f;
    float fMaxDistance = 1000.0f;
};

// Owns the maps through aTextures and the current grid through pGrid and pIndices, one reference
// each. The device takes its own references when the grid is set as a source.
class GFXDeviceOcean : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        pTarget = std::make_unique<Quarrion::Tests::FramebufferTarget>(oDevice, kWidth, kHeight);
        // A fatal failure here skips the test body, but TearDown still runs. That is why TearDown
        // checks the grid pointers, which are null until MakeGrid fills them.
        ASSERT_TRUE(pTarget->IsReady());
        ASSERT_TRUE(oDevice.GetUseVertexPrograms() && oDevice.GetUseFragmentPrograms());
        // Looking straight down: world x to the right of the screen, world -z up it.
        Matrix44 view;
        // Written column by column: view x is world x, view y is minus world z, and view z is
        // world y minus 10. The ocean position (3, 0, -2) becomes (3, 2, -10), which is right of
        // centre, above it and 10 units in front of the camera.
        const float columns[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -kCameraHeight, 1};
        std::memcpy(view.m, columns, sizeof(columns));
        oDevice.SetViewMatrix(&view, nullptr);
        oDevice.SetProjMatrix(&Projection());
        SetOceanPosition(Vector3(3.0f, 0.0f, -2.0f));

        // Red follows the column and green the row, so a flipped or swapped axis changes the
        // picture: texel (5, 3) is 40, 24, 32. The CPU copy in oReflection is what the expected
        // images are sampled from.
        pReflection = Texture(32, 32, [](int x, int y) {
            return std::array<uint8_t, 4>{static_cast<uint8_t>(8 * x), static_cast<uint8_t>(8 * y),
                                          static_cast<uint8_t>(4 * (x + y)), 255};
        }, &oReflection);
        pRefraction = Texture(4, 4, [](int, int) { return Bytes(kRefractionColor); });
        // Straight up once unpacked (the third byte is up).
        pNormalMap = Texture(4, 4, [](int, int) { return std::array<uint8_t, 4>{128, 128, 255, 255}; });
        pFoamMap = Texture(4, 4, [](int, int) { return Bytes(kFoamColor); });
    }
    void TearDown() override
    {
        // The device lets go of its references first, so the releases below are the last ones. The
        // framebuffer was built on the fixture's device and therefore goes before the base
        // TearDown.
        oDevice.Reset();
        for (GFXTexture* texture : aTextures)
            texture->Release();
        if (pGrid)
            pGrid->Release();
        if (pIndices)
            pIndices->Release();
        pTarget.reset();
        GFXDeviceFixture::TearDown();
    }

    static const Matrix44& Projection()
    {
        // Perspective, vertical half angle 45 degrees, near 1, far 100.
        static const Matrix44 projection = [] {
            Matrix44 p;
            const float aspect = static_cast<float>(kWidth) / kHeight, n = 1.0f, f = 100.0f;
            // The tangent of 45 degrees is 1, so y is not scaled. The -1 puts the distance in
            // front of the camera into w, which is 10 for water at height 0. Depth runs from -1 at
            // the near plane to 1 at the far one: at z = -1, 1.0202 - 2.0202 = -1 with w = 1.
            const float columns[16] = {1.0f / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1,
                                       0, 0, 2 * f * n / (n - f), 0};
            std::memcpy(p.m, columns, sizeof(columns));
            return p;
        }();
        return projection;
    }
    // Sets a pure translation and passes no inverse, so the device works it out itself.
    void SetOceanPosition(const Vector3& position)
    {
        Matrix44 model;
        model.m[12] = position.x;
        model.m[13] = position.y;
        model.m[14] = position.z;
        oDevice.SetModelMatrix(&model, nullptr);
    }

    // The new texture is registered in aTextures, so callers must not release it. A non-null copy
    // receives the same texels for sampling on the CPU.
    GFXTexture* Texture(int width, int height, const std::function<std::array<uint8_t, 4>(int, int)>& fill,
                        CPUTexture* copy = nullptr)
    {
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(width, height, fill, copy);
        EXPECT_NE(texture, nullptr);
        aTextures.push_back(texture);
        return texture;
    }

    // A square grid of the ocean's vertex formats at height y (model space), wide enough
    // to cover the screen: positions with normals up, or positions with one colour.
    void MakeGrid(float y, bool colors, uint32_t color = 0)
    {
        if (pGrid)
            pGrid->Release();
        if (pIndices)
            pIndices->Release();
        // Cleared before the new buffers are made: an ASSERT below can leave early, and TearDown
        // would otherwise release the old ones a second time.
        pGrid = nullptr;
        pIndices = nullptr;
        constexpr int side = kGridCells + 1;
        ASSERT_TRUE(GFXVertexBuffer::Create(colors ? GFXVertexBuffer::kVertexFormatPositionColorTexture
                                                   : GFXVertexBuffer::kVertexFormatPositionNormalTexture,
                                            GFXVertexBuffer::kUsageStatic, side * side, &pGrid));
        ASSERT_TRUE(pGrid->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
        for (int i = 0; i < side * side; ++i)
        {
            uint8_t* vertex = pGrid->GetLockedData() + i * pGrid->GetStride();
            // Neighbouring vertices are 10 units apart. Vertex 0 is at (-40, -40) and vertex 10,
            // in column 1 of row 1, at (-30, -30). The highest index is 80, well within 16 bits.
            const float position[3] = {-40.0f + 80.0f * (i % side) / kGridCells, y,
                                       -40.0f + 80.0f * (i / side) / kGridCells};
            std::memcpy(vertex + pGrid->GetPositionOffset(), position, sizeof(position));
            if (colors)
            {
                const std::array<uint8_t, 4> bytes = Bytes(color);
                std::memcpy(vertex + pGrid->GetColorOffset(), bytes.data(), 4);
            }
            else
            {
                const float up[3] = {0.0f, 1.0f, 0.0f};
                std::memcpy(vertex + pGrid->GetNormalOffset(), up, sizeof(up));
            }
        }
        pGrid->Unlock();
        ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStatic, kGridCells * kGridCells * 6, &pIndices));
        ASSERT_TRUE(pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
        auto* index = reinterpret_cast<uint16_t*>(pIndices->GetLockedData());
        for (int row = 0; row < kGridCells; ++row)
            for (int column = 0; column < kGridCells; ++column)
            {
                // For the first cell a, b, c, d are 0, 1, 9, 10, which gives the triangles (0, 9,
                // 1) and (1, 9, 10). Both run counter-clockwise when seen from above, as the
                // camera sees them. Changing the corner order would turn them over.
                const uint16_t a = static_cast<uint16_t>(row * side + column), b = static_cast<uint16_t>(a + 1),
                               c = static_cast<uint16_t>(a + side), d = static_cast<uint16_t>(c + 1);
                for (uint16_t corner : {a, c, b, b, c, d})
                    *index++ = corner;
            }
        pIndices->Unlock();
        oDevice.SetVertexSource(pGrid);
        oDevice.SetIndexSource(pIndices);
        // Passing null for a grid without colours also removes a colour source left by an earlier
        // grid.
        oDevice.SetColorSource(colors ? pGrid : nullptr);
    }

    Quarrion::Tests::RGBAImage Draw(const OceanCall& call)
    {
        // Colour and depth are cleared before each draw, so a test can draw several times without
        // an earlier image affecting the next one.
        oDevice.Clear(true, true, false, GFXColor(kClearColor));
        EXPECT_TRUE(oDevice.DrawOcean(GFXColor(call.iSurfaceColor), call.bReflection ? pReflection : nullptr,
                                      call.bRefraction ? pRefraction : nullptr, pNormalMap, 0.1f, pFoamMap, 0.05f,
                                      call.fAmplitude, 0.0f, 0.0f, call.fFresnelPower, call.fFresnelBias,
                                      call.fMaxDistance, false));
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    // Uses the pixel's centre: with a width of 4, pixel 0 would give -0.75 and pixel 3 would give
    // 0.75.
    static float NdcX(int x) { return (x + 0.5f) / kWidth * 2.0f - 1.0f; }
    static float NdcY(int y) { return (y + 0.5f) / kHeight * 2.0f - 1.0f; }
    // The reflection map where the pixel looks: the screen position with v flipped.
    Rgba ReflectionAt(int x, int y) const { return oReflection.SampleUV((x + 0.5f) / kWidth, 1.0f - (y + 0.5f) / kHeight); }
    // The cosine between the up normal and the direction from the water under the pixel
    // to the camera.
    static float CosineToCamera(int x, int y)
    {
        const float aspect = static_cast<float>(kWidth) / kHeight;
        // With a half angle of 45 degrees, the upper edge of the screen shows water as far to the
        // side as the camera is high. In the middle of that edge dz is 10 and the cosine is 10 /
        // sqrt(200), about 0.707. The offsets are relative to the camera, so the ocean's position
        // plays no part.
        const float dx = NdcX(x) * aspect * kCameraHeight, dz = NdcY(y) * kCameraHeight;
        return kCameraHeight / std::sqrt(dx * dx + dz * dz + kCameraHeight * kCameraHeight);
    }

    void ExpectImage(const Quarrion::Tests::RGBAImage& image, const std::function<Rgba(int, int)>& expected,
                     const char* what)
    {
        Quarrion::Tests::ExpectImageNear(image, expected, what, kTolerance, 1, 3);
    }

    std::unique_ptr<Quarrion::Tests::FramebufferTarget> pTarget;
    std::vector<GFXTexture*> aTextures;
    CPUTexture oReflection;
    GFXTexture* pReflection = nullptr;
    GFXTexture* pRefraction = nullptr;
    GFXTexture* pNormalMap = nullptr;
    GFXTexture* pFoamMap = nullptr;
    GFXVertexBuffer* pGrid = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
};

TEST_F(GFXDeviceOcean, ProgramsGiveTheReflectionUnderFullFresnelAndNoSurfaceColour)
{
    MakeGrid(0.0f, false);
    ExpectImage(Draw(OceanCall{}), [&](int x, int y) { return ReflectionAt(x, y); }, "reflection");
}

TEST_F(GFXDeviceOcean, ProgramsMixReflectionAndRefractionByTheFresnelTerm)
{
    MakeGrid(0.0f, false);
    struct Case
    {
        float fPower, fBias;
    };
    // With power 1 and bias 0 the term is 0 straight below the camera, pure refraction, and about
    // 0.293 in the middle of the upper edge. With power 2 and bias 0.25 the same places give 0.25
    // and 0.086 + 0.25 = 0.336.
    for (const Case& c : {Case{1.0f, 0.0f}, Case{2.0f, 0.25f}})
    {
        SCOPED_TRACE(testing::Message() << "power " << c.fPower << ", bias " << c.fBias);
        OceanCall call;
        call.fFresnelPower = c.fPower;
        call.fFresnelBias = c.fBias;
        ExpectImage(Draw(call),
                    [&](int x, int y) {
                        const float f =
                            std::clamp(std::pow(1.0f - CosineToCamera(x, y), c.fPower) + c.fBias, 0.0f, 1.0f);
                        const Rgba reflection = ReflectionAt(x, y), refraction = ToRgba(kRefractionColor);
                        Rgba out;
                        for (int i = 0; i < 4; ++i)
                            out[i] = f * reflection[i] + (1.0f - f) * refraction[i];
                        return out;
                    },
                    "fresnel");
    }
}

TEST_F(GFXDeviceOcean, OpaqueSurfaceColourHoldsNearTheCameraAndGivesWayWithDistance)
{
    MakeGrid(0.0f, false);
    OceanCall call;
    call.iSurfaceColor = 0x3366CCFFu;
    // Far beyond the screen's distances: the surface colour, its alpha 1 - 255/255.
    call.fMaxDistance = 1e6f;
    ExpectImage(Draw(call), [](int, int) { return Rgba{0.2f, 0.4f, 0.8f, 0.0f}; }, "surface colour");
    // Reached within the first unit: the reflection again.
    call.fMaxDistance = 1e-3f;
    // The camera is 10 units up, so each pixel's water is much farther away than 0.001 and the
    // surface colour has given way completely.
    ExpectImage(Draw(call), [&](int x, int y) { return ReflectionAt(x, y); }, "reflection past the max distance");
}

TEST_F(GFXDeviceOcean, FoamCoversCrestsOfHalfTheAmplitudeButNotAFlatSea)
{
    // A crest at height 0.5: full foam with amplitude 1, next to none with amplitude 0.
    MakeGrid(0.5f, false);
    // The ocean lies at y = 0, so the grid's model height of 0.5 is also its height in the world,
    // half of the default amplitude of 1.
    OceanCall call;
    ExpectImage(Draw(call), [](int, int) { return ToRgba(kFoamColor); }, "foam on the crest");
    call.fAmplitude = 0.0f;
    ExpectImage(Draw(call), [&](int x, int y) { return ReflectionAt(x, y); }, "no foam at amplitude 0");
}

TEST_F(GFXDeviceOcean, MissingMapsStillDrawFromTextureZero)
{
    MakeGrid(0.0f, false);
    OceanCall call;
    call.bReflection = false;
    call.bRefraction = false;
    // Records from here on, so the filter calls counted below come from the one draw that follows.
    Quarrion::Tests::GLCallRecorder calls;
    // Texture 0 samples black: the water is drawn black over the grey frame.
    ExpectImage(Draw(call), [](int, int) { return Rgba{0.0f, 0.0f, 0.0f, 1.0f}; }, "no reflection map");
    // The single-level maps are filtered linearly, never between levels.
    const std::vector<std::string> filters = calls.CallsOf("glTexParameteri");
    EXPECT_EQ(std::count(filters.begin(), filters.end(),
                         Quarrion::Tests::Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                               GL_LINEAR_MIPMAP_LINEAR)),
              0);
    // The normal and foam maps are still passed, which accounts for the two linear settings
    // expected at least.
    EXPECT_GE(std::count(filters.begin(), filters.end(),
                         Quarrion::Tests::Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)),
              2);
}

TEST_F(GFXDeviceOcean, FixedPathLaysTheReflectionOverTheVertexColoursByTheirAlpha)
{
    // Turning off the vertex programs is enough to send DrawOcean down the fixed path, which takes
    // its colour from the vertices.
    oDevice.SetUseVertexPrograms(false);
    // 255 must give the reflection alone and 0 the vertex colour alone. 128 gives a weight of
    // about 0.502, an almost even mix, and that weight is also the alpha expected in the
    // framebuffer.
    for (uint32_t alpha : {255u, 0u, 128u})
    {
        SCOPED_TRACE(testing::Message() << "vertex alpha " << alpha);
        const uint32_t color = 0x28C85A00u | alpha;
        MakeGrid(0.0f, true, color);
        ExpectImage(Draw(OceanCall{}),
                    [&](int x, int y) {
                        const Rgba reflection = ReflectionAt(x, y), vertex = ToRgba(color);
                        const float a = vertex[3];
                        return Rgba{a * reflection[0] + (1 - a) * vertex[0], a * reflection[1] + (1 - a) * vertex[1],
                                    a * reflection[2] + (1 - a) * vertex[2], a};
                    },
                    "fixed path");
    }
}

TEST_F(GFXDeviceOcean, ProgramLocalsCarryTheProjectionsAndTheOceanSettings)
{
    MakeGrid(0.0f, false);
    // Set before both halves of the test; the projection planes checked at the end must contain
    // this offset and scale.
    oDevice.SetTileOffsetAndScale(Vector2(0.25f, 0.5f), Vector2(0.5f, 0.25f));
    struct Case
    {
        float fAmplitude;
        uint32_t iSurfaceColor;
        float fFoamScale;
        float fSurfaceW;
    };
    // The expected foam scales fit 2 / amplitude with a floor of 0.001: 4 gives 0.5, while 4000
    // would give 0.0005 and is raised. Zero, almost zero and negative amplitudes take the floor
    // too, which avoids a division by zero. The last value is 1 - alpha, so alpha 0x40 gives 1 -
    // 64/255, about 0.749.
    for (const Case& c : {Case{0.0f, 0x336699FFu, 0.001f, 0.0f}, Case{4.0f, 0x33669940u, 0.5f, 1.0f - 64.0f / 255.0f},
                          Case{1e-6f, 0x00000000u, 0.001f, 1.0f}, Case{-4.0f, 0x000000FFu, 0.001f, 0.0f},
                          Case{4000.0f, 0x000000FFu, 0.001f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "amplitude " << c.fAmplitude);
        Quarrion::Tests::GLLocalRecorder locals;
        oDevice.DrawOcean(GFXColor(c.iSurfaceColor), pReflection, pRefraction, pNormalMap, 0.1f, pFoamMap, 0.05f,
                          c.fAmplitude, 0.3f, 0.7f, 5.0f, 0.02f, 250.0f, false);
        const Rgba custom0 = locals.Vertex(8);
        // The model translation travels with the foam scale in the fourth component.
        EXPECT_EQ(custom0, (Rgba{3.0f, 0.0f, -2.0f, c.fFoamScale}));
        EXPECT_EQ(locals.Vertex(9), (Rgba{0.1f, 0.05f, 0.0f, 1.0f}));
        EXPECT_EQ(locals.Fragment(0), (Rgba{0.0f, kCameraHeight, 0.0f, 1.0f})) << "the camera position";
        const Rgba surface = locals.Fragment(1);
        // Compared with a tolerance because it is computed from the alpha byte, unlike the
        // settings around it that pass through unchanged.
        EXPECT_NEAR(surface[3], c.fSurfaceW, 1e-6f);
        if (c.iSurfaceColor == 0x336699FFu)
        {
            EXPECT_NEAR(surface[0], 0.2f, 1e-6f);
            EXPECT_NEAR(surface[1], 0.4f, 1e-6f);
            EXPECT_NEAR(surface[2], 0.6f, 1e-6f);
        }
        EXPECT_EQ(locals.Fragment(2), (Rgba{5.0f, 0.02f, 250.0f, 1.0f}));
        EXPECT_EQ(locals.Fragment(3), (Rgba{0.3f, 0.7f, 0.0f, 1.0f}));
    }

    // Rows 0-3 and 4-7 map a grid point to its projected screen position in the tile,
    // v flipped for the reflection: (s, t, -, q) with s/q, t/q the texture coordinates.
    Quarrion::Tests::GLLocalRecorder locals;
    Draw(OceanCall{});
    Matrix44 view, model;
    oDevice.GetViewMatrix(&view);
    oDevice.GetModelMatrix(&model);
    // The grid origin lands at view (3, 2, -10), so clip y / w is 0.2. The reflection gets v = 0.4
    // and the refraction 0.6, which the tile turns into 0.5 + 0.25 * 0.4 = 0.6 and 0.65.
    for (const Vector3& point : {Vector3(0.0f, 0.0f, 0.0f), Vector3(-7.0f, 0.0f, 4.0f), Vector3(5.0f, 0.0f, -3.0f)})
    {
        const Vector4 clip =
            Projection().TransformVector44(view.TransformVector44(model.TransformVector44(Vector4{point.x, point.y, point.z, 1.0f})));
        const float u = 0.5f * clip.x / clip.w + 0.5f;
        for (int map = 0; map < 2; ++map)
        {
            const float v = (map == 0 ? -0.5f : 0.5f) * clip.y / clip.w + 0.5f;
            float generated[4];
            for (int row = 0; row < 4; ++row)
            {
                const Rgba plane = locals.Vertex(static_cast<unsigned>(4 * map + row));
                // Each local is a plane: its dot product with the model-space point, taken with w
                // = 1, gives one generated coordinate.
                generated[row] = plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3];
            }
            SCOPED_TRACE(testing::Message() << "map " << map << " at " << point.x << "," << point.z);
            // Checked apart from the quotients below, which would stay the same if the four planes
            // were scaled by a common factor.
            EXPECT_NEAR(generated[3], clip.w, 1e-4f);
            EXPECT_NEAR(generated[0] / generated[3], 0.25f + 0.5f * u, 1e-5f);
            EXPECT_NEAR(generated[1] / generated[3], 0.5f + 0.25f * v, 1e-5f);
        }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
