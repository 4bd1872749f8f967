/*
 * Sends small sets of particles, trail segments, grass anchors and curve points through the
 * graphics device and checks what comes out: vertices read back from the streaming buffers,
 * recorded GL calls, or pixels. The base fixture sets up identity matrices, so expected positions
 * can be worked out by hand. A test opens the matching Begin, draws, then reads from BatchStart up
 * to NextFree, the range of the latest draw, before calling End. The trail fixture does its Begin
 * and End in SetUp and TearDown, and shares one trail and one instance with its tests.
 */
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "Support/GFXDrawTarget.h"
#include "Support/GLCallRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

// Particles, trails, grass and curves: the vertices written into the streaming buffers
// against the same geometry computed here, the draw calls through the GL recorder, and
// the wind of the vertex program against the wind computed on the CPU, in pixels.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Call;
using Quarrion::Tests::GLCallRecorder;

// These name the streaming buffer that ReadVertex, BatchStart and NextFree look at; reading with
// the wrong one would compare against another effect's vertices.
constexpr auto kParticles = GFXDevice::kStreamingParticles;
constexpr auto kTrails = GFXDevice::kStreamingTrails;
constexpr auto kGrass = GFXDevice::kStreamingGrass;
constexpr auto kCurves = GFXDevice::kStreamingCurves;

class GFXDeviceEffects : public Quarrion::Tests::GFXDrawTarget
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, and the matrices are set on the device afterwards. With
        // identity matrices the view axes are the unit axes and positions from -1 to 1 span the
        // viewport, which the expected corners and pixel tests rely on.
        GFXDrawTarget::SetUp();
        const Matrix44 identity;
        oDevice.SetViewMatrix(&identity, nullptr);
        oDevice.SetProjMatrix(&identity);
        oDevice.SetModelMatrix(&identity, nullptr);
    }
    // Uses non-fatal checks, so one wrong coordinate still lets the others report; the label tells
    // which vertex of a loop was wrong.
    void ExpectPosition(const Vertex& vertex, float x, float y, float z, const std::string& what)
    {
        EXPECT_NEAR(vertex.x, x, 1e-5) << what;
        EXPECT_NEAR(vertex.y, y, 1e-5) << what;
        EXPECT_NEAR(vertex.z, z, 1e-5) << what;
    }
};

// Colours are packed as 0xRRGGBBAA. The rotation counts 65535 steps to the turn and is left at 0
// by tests that do not turn the particle.
GFXParticle MakeParticle(float x, float y, float z, float halfSize, uint32_t color, uint16_t rotation = 0)
{
    GFXParticle particle;
    particle.vPosition = Vector3(x, y, z);
    particle.fHalfSize = halfSize;
    particle.oColor = GFXColor(color);
    particle.iRotation = rotation;
    return particle;
}

TEST_F(GFXDeviceEffects, BuildsParticleCornersOnTheBillboardAxes)
{
    struct Case
    {
        bool bFacingUp;
        float aCorners[4][3];
    };
    // A facing quad runs round in x and y; one facing up lies in the xz plane and steps along z
    // first, then x. Each order turns counter-clockwise seen from the positive side of its normal,
    // +z or +y.
    const Case cases[] = {
        {false, {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}},
        {true, {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}}},
    };
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    const GFXParticle particle = MakeParticle(0, 0, 0, 0.5f, 0xFFFFFFFF);
    for (const Case& c : cases)
    {
        EXPECT_TRUE(oDevice.DrawParticles(&particle, 1, nullptr, false, false, 1.0f, c.bFacingUp, false));
        // The difference covers one draw only: the second case also expects 4, not 8. The check is
        // fatal because the loop below would otherwise read vertices this draw did not write.
        ASSERT_EQ(NextFree(kParticles) - BatchStart(kParticles), 4u);
        for (uint32_t i = 0; i < 4; ++i)
            ExpectPosition(ReadVertex(kParticles, BatchStart(kParticles) + i), c.aCorners[i][0], c.aCorners[i][1],
                           c.aCorners[i][2], "corner " + std::to_string(i) + (c.bFacingUp ? " up" : " facing"));
    }
    oDevice.DrawParticlesEnd();
}

TEST_F(GFXDeviceEffects, TurnsRotatingParticlesAboutTheViewAxis)
{
    // A view turned about y: its axes are no longer the unit ones.
    Quaternion turn;
    turn.SetAngles(0.0f, 0.7f, 0.0f);
    Matrix44 view;
    view.Rotate(turn);
    oDevice.SetViewMatrix(&view, nullptr);
    // The axes are read back from the device, so the expected corner is built on the same basis
    // and the test is about the rotation alone.
    const Vector3 u = oDevice.GetInputDatas().vViewAxisX;
    const Vector3 v = oDevice.GetInputDatas().vViewAxisY;
    const Vector3 n = oDevice.GetInputDatas().vViewAxisZ;
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    // 16384 steps are 16384 / 65535 of a turn, about 90.0014 degrees. The last argument of the
    // draw below switches the rotation on.
    const GFXParticle particle = MakeParticle(1, 2, 3, 0.25f, 0xFFFFFFFF, 16384);
    oDevice.DrawParticles(&particle, 1, nullptr, false, false, 1.0f, false, true);
    // A quarter turn and a little more (65535 steps to the turn), in double precision.
    const double a = 16384.0 * 2.0 * 3.14159265358979 / 65535.0;
    // Rodrigues' rotation of w about n: w cos a + (n x w) sin a + n (n . w)(1 - cos a). It holds
    // only for a unit-length n. Double precision keeps the error of the reference well below the
    // 1e-5 tolerance.
    auto rotate = [&](const Vector3& w) {
        const double d = w.x * n.x + w.y * n.y + w.z * n.z;
        const double cross[3] = {n.y * w.z - n.z * w.y, n.z * w.x - n.x * w.z, n.x * w.y - n.y * w.x};
        const double in[3] = {w.x, w.y, w.z}, axis[3] = {n.x, n.y, n.z};
        std::array<double, 3> out{};
        for (int i = 0; i < 3; ++i)
            out[i] = in[i] * std::cos(a) + cross[i] * std::sin(a) + axis[i] * d * (1 - std::cos(a));
        return out;
    };
    const auto ru = rotate(u);
    const auto rv = rotate(v);
    const double p[3] = {1, 2, 3};
    // Corner 2: p + s (U' + V').
    const Vertex corner = ReadVertex(kParticles, BatchStart(kParticles) + 2);
    EXPECT_NEAR(corner.x, p[0] + 0.25 * (ru[0] + rv[0]), 1e-5);
    EXPECT_NEAR(corner.y, p[1] + 0.25 * (ru[1] + rv[1]), 1e-5);
    EXPECT_NEAR(corner.z, p[2] + 0.25 * (ru[2] + rv[2]), 1e-5);
    oDevice.DrawParticlesEnd();
}

TEST_F(GFXDeviceEffects, KeepsObjectSpaceParticlesAtTheirWorldSize)
{
    Matrix44 model;
    // Elements 0, 5 and 10 are the diagonal, so this is a uniform scale of 2 without translation.
    model.m[0] = model.m[5] = model.m[10] = 2.0f;
    oDevice.SetModelMatrix(&model, nullptr);
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    const GFXParticle particle = MakeParticle(0, 0, 0, 0.5f, 0xFFFFFFFF);
    // The fifth argument marks the particles as object space. Corner 2 is half size 0.5 times an
    // axis of length 0.5, giving 0.25; the model scale of 2 brings it back to 0.5 in the world.
    oDevice.DrawParticles(&particle, 1, nullptr, false, true, 1.0f, false, false);
    // The axes are halved by the inverse model matrix: drawn at scale 2 they are 1 wide.
    ExpectPosition(ReadVertex(kParticles, BatchStart(kParticles) + 2), 0.25f, 0.25f, 0.0f, "object space");
    oDevice.DrawParticlesEnd();
}

TEST_F(GFXDeviceEffects, FadesParticleAlphaByOpacity)
{
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    const GFXParticle particle = MakeParticle(0, 0, 0, 0.5f, 0x10203FFF);
    // Opacity scales alpha alone: 255 x 0.5 = 127.5, cut down to 127, while red, green and blue
    // keep their bytes.
    oDevice.DrawParticles(&particle, 1, nullptr, false, false, 0.5f, false, false);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const Vertex vertex = ReadVertex(kParticles, BatchStart(kParticles) + i);
        EXPECT_EQ(vertex.r, 0x10);
        EXPECT_EQ(vertex.g, 0x20);
        EXPECT_EQ(vertex.b, 0x3F);
        EXPECT_EQ(vertex.a, 127);
    }
    oDevice.DrawParticlesEnd();
}

TEST_F(GFXDeviceEffects, ChoosesTheDestinationFactorPerParticleDraw)
{
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    const GFXParticle particle = MakeParticle(0, 0, 0, 0.5f, 0xFFFFFFFF);
    // Created after DrawParticlesBegin, so the blend state set there is not in the list. Comparing
    // with a one-element vector also demands exactly one glBlendFunc per draw.
    GLCallRecorder recorder;
    // The fourth argument selects additive blending: true gives GL_ONE as destination factor,
    // false gives GL_ONE_MINUS_SRC_ALPHA.
    oDevice.DrawParticles(&particle, 1, nullptr, true, false, 1.0f, false, false);
    EXPECT_EQ(recorder.CallsOf("glBlendFunc"), std::vector<std::string>{Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)});
    // Without clearing, the second list would still hold the additive call and the comparison
    // would fail.
    recorder.Clear();
    oDevice.DrawParticles(&particle, 1, nullptr, false, false, 1.0f, false, false);
    EXPECT_EQ(recorder.CallsOf("glBlendFunc"),
              std::vector<std::string>{Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)});
    oDevice.DrawParticlesEnd();
}

TEST_F(GFXDeviceEffects, CapsParticlesAtTheBuffer)
{
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    std::vector<GFXParticle> particles(20000, MakeParticle(0, 0, 0, 0.01f, 0xFFFFFFFF));
    GLCallRecorder recorder;
    // 20000 particles need 80000 vertices, but the buffer holds 65536, which is 16384 quads. The
    // other 3616 particles are dropped in a single draw that still returns true; grass, in
    // contrast, goes on with a second batch.
    EXPECT_TRUE(oDevice.DrawParticles(particles.data(), 20000, nullptr, false, false, 1.0f, false, false));
    EXPECT_EQ(recorder.CallsOf("glDrawArrays"), std::vector<std::string>{Call("glDrawArrays", GL_QUADS, 0, 65536)});
    // A null array counts as nothing to draw, not as a failure, even with a count of 5.
    EXPECT_TRUE(oDevice.DrawParticles(nullptr, 5, nullptr, false, false, 1.0f, false, false));
    oDevice.DrawParticlesEnd();
}

TEST_F(GFXDeviceEffects, DrawsUntexturedParticlesInTheirColour)
{
    ClearTo(0x000000FF);
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    const GFXParticle particle = MakeParticle(0, 0, 0, 0.5f, 0x2080C0FF);
    oDevice.DrawParticles(&particle, 1, nullptr, false, false, 1.0f, false, false);
    oDevice.DrawParticlesEnd();
    // The quad covers the middle half of the view in each direction, so the first pixel lies
    // inside it and (2, 2) outside. The shift drops alpha and leaves RGB; with a source alpha of
    // 255 the colour replaces the black background unmixed.
    EXPECT_EQ(Read().At(32, 24) >> 8, 0x2080C0u);
    EXPECT_EQ(Read().At(2, 2) >> 8, 0u);
}

// A trail of red, green and blue over its life, segments from (0, 0, k) to (1, 0, k).
class GFXDeviceTrails : public GFXDeviceEffects
{
protected:
    void SetUp() override
    {
        GFXDeviceEffects::SetUp();
        Resource* resource = nullptr;
        ASSERT_TRUE(GFXPolygonTrail::Create(resource));
        pTrail = static_cast<GFXPolygonTrail*>(resource);
        pTrail->SetSegmentStartColor(GFXColor(0xFF0000FF))->SetSegmentMiddleColor(GFXColor(0x00FF00FF));
        pTrail->SetSegmentEndColor(GFXColor(0x0000FFFF))->SetSegmentEndSpacing(1.0f);
        // With a life of 2, an age of 1 is half way (t = 0.5), and an age of 2 or more is the end.
        pTrail->SetSegmentLifeTime(2.0f);
        oInstance.SetPolygonTrail(pTrail);
        ASSERT_TRUE(oDevice.DrawTrailBegin());
    }
    void TearDown() override
    {
        // End comes first, while the trail is still set. The instance is a member and outlives
        // this function, so its trail pointer is cleared before the reference from Create is
        // released.
        oDevice.DrawTrailEnd();
        oInstance.SetPolygonTrail(nullptr);
        pTrail->Release();
        GFXDeviceEffects::TearDown();
    }
    void Fill(uint16_t capacity, uint32_t pushed, uint32_t dropped, float age = 0.0f,
              const std::vector<uint32_t>& breaks = {})
    {
        // Tests call Fill again and again with the same capacity and rely on this call to empty
        // the ring: the colour test expects 2 vertices each time, not a growing number.
        ASSERT_TRUE(oInstance.SetMaxSegmentCount(capacity));
        for (uint32_t k = 0; k < pushed; ++k)
        {
            GFXPolygonTrailInstance::Segment segment;
            segment.fAge = age;
            // The push number k becomes z, so a vertex read back tells which segment it came from.
            segment.vPoint0 = Vector3(0, 0, static_cast<float>(k));
            segment.vPoint1 = Vector3(1, 0, static_cast<float>(k));
            segment.iBreak = std::find(breaks.begin(), breaks.end(), k) != breaks.end() ? 1 : 0;
            oInstance.PushSegment(segment);
        }
        // Dropping moves the oldest index forward, which is how a test places live segments across
        // the end of the ring.
        for (uint32_t k = 0; k < dropped; ++k)
            oInstance.RemoveOldestSegment();
    }
    uint32_t Written() { return NextFree(kTrails) - BatchStart(kTrails); }

    GFXPolygonTrail* pTrail = nullptr;
    GFXPolygonTrailInstance oInstance;
};

// The colour of a segment t of the way through its life, computed as the blend of the
// two colours around it in real numbers.
std::array<double, 4> TrailColor(double t, double y)
{
    // These repeat the colours given to the trail in SetUp and must change with them. The t >= y
    // branch is taken first, so y = 0 never divides by zero, and y >= 1 is caught before dividing
    // by 1 - y. Example: t = 0.25 and y = 0.5 give half red and half green, 127.5 each.
    const double start[4] = {255, 0, 0, 255}, middle[4] = {0, 255, 0, 255}, end[4] = {0, 0, 255, 255};
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c)
        out[c] = t >= y ? (y >= 1 ? middle[c] : middle[c] * (1 - t) / (1 - y) + end[c] * (t - y) / (1 - y))
                        : start[c] * (1 - t / y) + middle[c] * t / y;
    return out;
}

TEST_F(GFXDeviceTrails, GradesColoursAndWidthsOverTheLife)
{
    struct Case
    {
        // The middle time in steps of 1/255; the cases include both ends, 0 and 255, where one
        // side of the gradient has no length.
        uint8_t iMiddle;
        float fAge;
    };
    pTrail->SetSegmentEndSpacing(0.5f);
    for (const Case& c : {Case{127, 0.0f}, Case{127, 1.0f}, Case{127, 2.0f}, Case{127, 5.0f}, Case{0, 0.0f},
                          Case{64, 0.5f}, Case{255, 2.0f}, Case{255, 1.0f}})
    {
        // Half a step above the byte, so that truncation lands on it.
        pTrail->SetSegmentMiddleTime((c.iMiddle + 0.5f) / 255.0f);
        Fill(8, 1, 0, c.fAge);
        ASSERT_TRUE(oDevice.DrawTrail(&oInstance, 1.0f));
        ASSERT_EQ(Written(), 2u);
        // Age 5 would give t = 2.5; it is held at 1, so a segment past its life keeps the end
        // colour and spacing.
        const double t = std::min(c.fAge / 2.0, 1.0);
        const auto expected = TrailColor(t, c.iMiddle / 255.0);
        const Vertex a = ReadVertex(kTrails, BatchStart(kTrails));
        const Vertex b = ReadVertex(kTrails, BatchStart(kTrails) + 1);
        const std::string what = std::to_string(c.iMiddle) + " at " + std::to_string(c.fAge);
        // Each term is scaled twice in bytes, truncating each time.
        EXPECT_NEAR(a.r, expected[0], 5.0) << what;
        EXPECT_NEAR(a.g, expected[1], 5.0) << what;
        EXPECT_NEAR(a.b, expected[2], 5.0) << what;
        EXPECT_NEAR(a.a, expected[3], 5.0) << what;
        // The pair closes in to end spacing x the length about its middle.
        const double e = 0.5 - 0.5 * (1 + (0.5 - 1) * t);
        // At t = 1 the spacing factor is 0.5, so e = 0.5 - 0.25 = 0.25 and the pair sits at x =
        // 0.25 and 0.75. At t = 0 it keeps the full 0 to 1. The texture's u still runs from 0 to 1
        // across the narrowed pair.
        EXPECT_NEAR(a.x, e, 1e-5) << what;
        EXPECT_NEAR(b.x, 1 - e, 1e-5) << what;
        EXPECT_EQ(a.u, 0.0f);
        EXPECT_EQ(b.u, 1.0f);
    }
}

TEST_F(GFXDeviceTrails, CutsStripsAtBreaks)
{
    struct Case
    {
        uint32_t iSegments;
        std::vector<uint32_t> aBreaks;
        std::vector<uint32_t> aStrips; // vertex counts of the draws
    };
    // A break ends the strip after its own segment: of 4 segments with a break at 1, segments 0
    // and 1 form one strip and 2 and 3 the next, 4 vertices each. A break on the last segment cuts
    // nothing, and a lone segment has only 2 vertices, too few for a triangle, so nothing is
    // drawn.
    const Case cases[] = {
        {3, {}, {6}},
        {4, {1}, {4, 4}},
        {4, {3}, {8}},
        {1, {}, {}},
    };
    for (const Case& c : cases)
    {
        Fill(8, c.iSegments, 0, 0.0f, c.aBreaks);
        GLCallRecorder recorder;
        ASSERT_TRUE(oDevice.DrawTrail(&oInstance, 1.0f));
        std::vector<std::string> expected;
        // Counted back from the end of the written vertices, two per segment. The strips then
        // follow each other without gaps, each starting where the last one stopped.
        uint32_t first = NextFree(kTrails) - 2 * c.iSegments;
        for (uint32_t count : c.aStrips)
        {
            expected.push_back(Call("glDrawArrays", GL_TRIANGLE_STRIP, first, count));
            first += count;
        }
        EXPECT_EQ(recorder.CallsOf("glDrawArrays"), expected) << c.iSegments << " segments";
    }
}

TEST_F(GFXDeviceTrails, WrapsTheTextureOverTheRingWithASeam)
{
    pTrail->SetUseTextureWrapping(true);
    // Capacity 10: 12 pushed, 6 dropped: the 4 live segments sit at ring 8, 9, 0, 1.
    Fill(10, 12, 6);
    ASSERT_EQ(oInstance.GetOldestSegmentIndex(), 8);
    ASSERT_EQ(oInstance.GetSegmentCount(), 4);
    ASSERT_TRUE(oDevice.DrawTrail(&oInstance, 1.0f));
    // Four segments make 8 vertices, and the seam adds one more pair.
    ASSERT_EQ(Written(), 10u);
    // v is the ring index over the capacity: 8 / 10, 9 / 10, then index 0 twice, as 1.0 and 0.0,
    // then 1 / 10. Without the doubled pair, v would run backwards from 0.9 to 0.0 between two
    // neighbours and squeeze nearly the whole texture into that gap.
    const float expected[5] = {0.8f, 0.9f, 1.0f, 0.0f, 0.1f};
    for (uint32_t pair = 0; pair < 5; ++pair)
        for (uint32_t side = 0; side < 2; ++side)
            EXPECT_NEAR(ReadVertex(kTrails, BatchStart(kTrails) + 2 * pair + side).v, expected[pair], 1e-6) << pair;
    // The seam pair repeats ring segment 0 (pushed tenth, z 10).
    EXPECT_EQ(ReadVertex(kTrails, BatchStart(kTrails) + 4).z, ReadVertex(kTrails, BatchStart(kTrails) + 6).z);
}

TEST_F(GFXDeviceTrails, FadesByOpacityAndCapsTheSegments)
{
    Fill(3, 3, 0);
    // Zero opacity still writes the vertices, so their alpha can be read back.
    oDevice.DrawTrail(&oInstance, 0.0f);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(ReadVertex(kTrails, BatchStart(kTrails) + i).a, 0);
    // 1500 live segments: only 1023 pairs fit the 2048-vertex buffer.
    Fill(2000, 1500, 0);
    // 1500 segments would need 3000 vertices. The draw is cut short, not split, and still returns
    // true.
    EXPECT_TRUE(oDevice.DrawTrail(&oInstance, 1.0f));
    EXPECT_EQ(Written(), 2046u);
}

TEST_F(GFXDeviceEffects, StandsGrassTuftsOnTheirAnchors)
{
    // The bend has to be done on the CPU here; only then does it show in the vertices read back
    // from the buffer.
    oDevice.SetUseVertexPrograms(false);
    ASSERT_TRUE(oDevice.DrawGrassBegin());
    GFXEntityAnchor anchor;
    anchor.oColor = GFXColor(0x11223344);
    oDevice.DrawGrass(&anchor, 1, nullptr, 0.0f, 0.0f, 0.0f, 1);
    // A default anchor stands at the origin: the tuft is one unit wide about it and rises from y =
    // 0 to y = 1.
    const float corners[4][3] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        const Vertex vertex = ReadVertex(kGrass, BatchStart(kGrass) + i);
        ExpectPosition(vertex, corners[i][0], corners[i][1], corners[i][2], "corner " + std::to_string(i));
        // Red is widened to uint32_t before the shift; as a promoted signed int, a byte of 0x80 or
        // more would reach the sign bit.
        EXPECT_EQ((uint32_t{vertex.r} << 24) | (vertex.g << 16) | (vertex.b << 8) | vertex.a, 0x11223344u);
    }
    // CPU wind at time 0: the top-right corner stays, the top-left moves by
    // 0.1 sin(-0.5) cos(0) on every axis.
    oDevice.DrawGrass(&anchor, 1, nullptr, 0.0f, 0.1f, 0.0f, 1);
    // d is about -0.048, so the top-left corner goes from (-0.5, 1, 0) to about (-0.548, 0.952,
    // -0.048). The phase comes from the corner's own position, which is why the two top corners
    // move differently.
    const float d = 0.1f * std::sin(-0.5f);
    ExpectPosition(ReadVertex(kGrass, BatchStart(kGrass) + 2), 0.5f, 1.0f, 0.0f, "top right");
    ExpectPosition(ReadVertex(kGrass, BatchStart(kGrass) + 3), -0.5f + d, 1.0f + d, d, "top left");
    oDevice.DrawGrassEnd();
}

TEST_F(GFXDeviceEffects, DrawsLongGrassRunsInBufferSizedBatches)
{
    ASSERT_TRUE(oDevice.DrawGrassBegin());
    std::vector<GFXEntityAnchor> anchors(20000);
    GLCallRecorder recorder;
    // 16384 tufts fill the buffer with 65536 vertices; the remaining 3616 follow in a second draw
    // that starts again at vertex 0, so no tuft is lost.
    EXPECT_TRUE(oDevice.DrawGrass(anchors.data(), 20000, nullptr, 0.5f, 0.0f, 0.0f, 1));
    EXPECT_EQ(recorder.CallsOf("glDrawArrays"),
              (std::vector<std::string>{Call("glDrawArrays", GL_QUADS, 0, 16384 * 4),
                                        Call("glDrawArrays", GL_QUADS, 0, 3616 * 4)}));
    const auto alpha = recorder.CallsOf("glAlphaFunc");
    // The fourth argument is the alpha test threshold. Only the presence of this call is required,
    // so other glAlphaFunc calls during the draw do not matter.
    EXPECT_NE(std::find(alpha.begin(), alpha.end(), Call("glAlphaFunc", GL_GREATER, 0.5f)), alpha.end());
    EXPECT_TRUE(oDevice.DrawGrass(nullptr, 3, nullptr, 0.5f, 0.0f, 0.0f, 1));
    oDevice.DrawGrassEnd();
}

TEST_F(GFXDeviceEffects, BendsGrassTheSameWayInTheVertexProgram)
{
    // Tufts across the view, bent strongly at time 0 (a wind speed of 0).
    std::vector<GFXEntityAnchor> anchors;
    for (int i = 0; i < 5; ++i)
    {
        GFXEntityAnchor anchor;
        // Each tuft is scaled to 0.3 wide and 0.8 tall; elements 12 to 14 place it. The x
        // positions run from -0.8 to 0.8 in steps of 0.4, and the bases at y = -0.6 put the unbent
        // tops at 0.2.
        anchor.mTransform.m[0] = 0.3f;
        anchor.mTransform.m[5] = 0.8f;
        anchor.mTransform.m[10] = 0.3f;
        anchor.mTransform.m[12] = -0.8f + 0.4f * static_cast<float>(i);
        anchor.mTransform.m[13] = -0.6f;
        anchor.mTransform.m[14] = 0.2f * static_cast<float>(i) - 0.4f;
        anchor.oColor = GFXColor(0xFFFFFFFF);
        anchors.push_back(anchor);
    }
    // The program bends by the tufts' texture coordinates, which are streamed with a
    // texture only.
    GFXTexture* white = MakeTexture(2, 2, std::vector<uint8_t>(16, 255));
    // Draws the same tufts on a cleared target each time, so two images differ only by the program
    // switch and the amplitude. The white texture does not alter the white tufts, which leaves
    // their outline as the thing compared.
    auto draw = [&](bool program, float amplitude) {
        ClearTo(0x000000FF);
        oDevice.SetUseVertexPrograms(program);
        EXPECT_TRUE(oDevice.DrawGrassBegin());
        oDevice.DrawGrass(anchors.data(), static_cast<uint32_t>(anchors.size()), white, 0.0f, amplitude, 0.0f, 1);
        oDevice.DrawGrassEnd();
        return Read();
    };
    const Quarrion::Tests::RGBAImage cpu = draw(false, 0.3f);
    const Quarrion::Tests::RGBAImage gpu = draw(true, 0.3f);
    // Without vertex programs (software GL) the tufts are drawn unbent.
    const Quarrion::Tests::RGBAImage reference = oDevice.GetCaps().bARBVertexProgram ? cpu : draw(false, 0.0f);
    // Vertex programs are switched off again once the last image is drawn.
    oDevice.SetUseVertexPrograms(false);
    int lit = 0, differing = 0, bent = 0;
    for (int y = 0; y < cpu.iHeight; ++y)
        for (int x = 0; x < cpu.iWidth; ++x)
        {
            // The top byte is red. Tufts are white on black, so a threshold at 128 tells covered
            // pixels from background.
            const bool a = (reference.At(x, y) >> 24) > 128;
            const bool b = (gpu.At(x, y) >> 24) > 128;
            lit += a;
            differing += a != b;
            bent += a != ((cpu.At(x, y) >> 24) > 128);
        }
    // Guards the comparison below: two empty images would otherwise agree. With 1000 lit pixels,
    // fewer than 50 may differ.
    EXPECT_GT(lit, 200);
    // The polynomial sine and cosine move edges by less than a pixel here and there.
    EXPECT_LT(differing, lit / 20) << lit;
    // With vertex programs the reference is the CPU image itself, so bent is 0 and says nothing.
    // Without them the reference is unbent, and this shows that the CPU wind really moved the
    // outline.
    if (!oDevice.GetCaps().bARBVertexProgram)
    {
        EXPECT_GT(bent, lit / 10) << "the CPU wind bends the tufts";
    }
}

GFXCurve MakeCurve(Curve3::Type type, uint32_t points, uint32_t start, uint32_t end)
{
    GFXCurve curve;
    curve.GetCurve().SetType(type);
    // The points zigzag between y = 0 and y = 1: (0, 0), (1, 1), (2, 0) and so on.
    for (uint32_t i = 0; i < points; ++i)
        curve.GetCurve().AddPoint(Vector3(static_cast<float>(i), static_cast<float>(i % 2), 0.0f));
    curve.SetStartColor(GFXColor(start));
    curve.SetEndColor(GFXColor(end));
    return curve;
}

TEST_F(GFXDeviceEffects, GradesCurvesFromStartToEndColour)
{
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    // Black and opaque at the start, coloured and fully transparent at the end, so all four
    // channels change along the curve.
    const GFXCurve polyline = MakeCurve(Curve3::kCurveTypePolyLine, 3, 0x000000FF, 0xFF906000);
    GLCallRecorder recorder;
    EXPECT_TRUE(oDevice.DrawCurve(polyline, false, 1.0f));
    EXPECT_EQ(recorder.CallsOf("glDrawArrays"),
              std::vector<std::string>{Call("glDrawArrays", GL_LINE_STRIP, BatchStart(kCurves), 3)});
    // The last vertex is two thirds of the way, not the end colour.
    const Vertex last = ReadVertex(kCurves, BatchStart(kCurves) + 2);
    ExpectPosition(last, 2.0f, 0.0f, 0.0f, "third point");
    // The blend is the vertex index over the point count: vertex 2 of 3 has 2/3 of the end colour,
    // red 170, green 96, blue 64, while alpha falls from 255 to 85.
    EXPECT_NEAR(last.r, 255.0 * 2 / 3, 1.0);
    EXPECT_NEAR(last.g, 0x90 * 2.0 / 3, 1.0);
    EXPECT_NEAR(last.b, 0x60 * 2.0 / 3, 1.0);
    EXPECT_NEAR(last.a, 255.0 / 3, 1.0);
    // An alpha factor of 0 keeps the start alpha all along.
    oDevice.DrawCurve(polyline, false, 0.0f);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ReadVertex(kCurves, BatchStart(kCurves) + i).a, 255);
    oDevice.DrawCurveEnd();
}

TEST_F(GFXDeviceEffects, SamplesInterpolatedCurvesFourTimesPerPoint)
{
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    const GFXCurve spline = MakeCurve(Curve3::kCurveTypeCatmullRom, 3, 0xFFFFFFFF, 0xFFFFFFFF);
    oDevice.DrawCurve(spline, false, 1.0f);
    // Three control points give nine vertices. Sample i is evaluated at i / 9, so the last one is
    // at 8/9 and not at 1, the same stepping as the colours of the polyline.
    ASSERT_EQ(NextFree(kCurves) - BatchStart(kCurves), 9u);
    for (uint32_t i = 0; i < 9; ++i)
    {
        const Vector3 expected = spline.GetCurve().Evaluate(static_cast<float>(i) / 9.0f);
        ExpectPosition(ReadVertex(kCurves, BatchStart(kCurves) + i), expected.x, expected.y, expected.z,
                       "sample " + std::to_string(i));
    }
    oDevice.DrawCurveEnd();
}

TEST_F(GFXDeviceEffects, SkipsCurvesItCannotDraw)
{
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    struct Case
    {
        const char* pWhat;
        GFXCurve oCurve;
    };
    GFXCurve unknown = MakeCurve(Curve3::kCurveTypePolyLine, 3, 0xFFFFFFFF, 0xFFFFFFFF);
    // A value cast into the enum, to see that a type the device does not handle leads to no draw
    // call.
    unknown.GetCurve().SetType(static_cast<Curve3::Type>(4));
    // The transparent curve has zero alpha at both ends, although its start colour is white.
    const Case cases[] = {{"transparent", MakeCurve(Curve3::kCurveTypePolyLine, 3, 0xFFFFFF00, 0x00000000)},
                          {"one point", MakeCurve(Curve3::kCurveTypePolyLine, 1, 0xFFFFFFFF, 0xFFFFFFFF)},
                          {"type 4", unknown}};
    for (const Case& c : cases)
    {
        GLCallRecorder recorder;
        // A skipped curve still returns true, so the return value does not tell whether something
        // was drawn; the recorder does.
        EXPECT_TRUE(oDevice.DrawCurve(c.oCurve, false, 1.0f));
        EXPECT_TRUE(recorder.CallsOf("glDrawArrays").empty()) << c.pWhat;
    }
    // Longer than the 1024-vertex buffer: drawn as far as it reaches.
    GLCallRecorder recorder;
    // Of 1500 points, the first 1024 fill the buffer from vertex 0 and the rest are left out,
    // without a second batch.
    oDevice.DrawCurve(MakeCurve(Curve3::kCurveTypePolyLine, 1500, 0xFFFFFFFF, 0xFFFFFFFF), true, 1.0f);
    EXPECT_EQ(recorder.CallsOf("glDrawArrays"), std::vector<std::string>{Call("glDrawArrays", GL_LINE_STRIP, 0, 1024)});
    oDevice.DrawCurveEnd();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
