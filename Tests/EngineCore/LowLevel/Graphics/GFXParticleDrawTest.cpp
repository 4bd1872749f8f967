// Emitters, trails and curves drawn by the device on llvmpipe, read back as pixels.
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "Support/GFXDrawTarget.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class EffectsDrawn : public Quarrion::Tests::GFXDrawTarget
{
protected:
    void SetUp() override
    {
        GFXDrawTarget::SetUp();
        const Matrix44 identity;
        oDevice.SetViewMatrix(&identity, nullptr);
        oDevice.SetProjMatrix(&identity);
        oDevice.SetModelMatrix(&identity, nullptr);
        ClearTo(0x000000FF);
    }
    // The pixel under a point of the unit square the identity projection shows.
    uint32_t PixelAt(const Quarrion::Tests::RGBAImage& image, float x, float y)
    {
        const int px = std::min(Width() - 1, static_cast<int>((x + 1.0f) * 0.5f * Width()));
        const int py = std::min(Height() - 1, static_cast<int>((y + 1.0f) * 0.5f * Height()));
        return image.At(px, py);
    }
};

TEST_F(EffectsDrawn, ParticlesLandWhereTheirPositionsProject)
{
    // Eight particles at rest on a circle of radius 0.6 around (0.1, 0, 0).
    Resource* resource = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(resource));
    auto* system = static_cast<GFXParticleSystem*>(resource);
    system->SetEmitterType(GFXParticleSystem::kEmitterTypeCircle);
    system->SetEmitterParam(1, 0.6f)->SetParticleMaxCount(8)->SetParticleInitialyAlive(1.0f);
    system->SetParticleGenerationRate(0.0f)->SetParticleInitialSpeed(0.0f)->SetSystemUseSynchronousUpdate(true);
    system->SetParticleColor0(GFXColor(0xFFFFFFFFu))->SetParticleColor1(GFXColor(0xFFFFFFFFu));
    system->SetParticleColor2(GFXColor(0xFFFFFFFFu))->SetParticleColor3(GFXColor(0xFFFFFFFFu));
    system->SetParticleSize0(0.1f)->SetParticleSize1(0.1f)->SetParticleSize2(0.1f)->SetParticleSize3(0.1f);
    {
        GFXParticleSystemInstance emitter;
        emitter.SetParticleSystem(system);
        emitter.SetTranslation(Vector3(0.1f, 0, 0));
        emitter.RunOneFrame(0.05f, nullptr);
        emitter.RunOneFrame(0.05f, nullptr);
        ASSERT_EQ(emitter.GetDrawnParticleCount(), 8);
        ASSERT_TRUE(oDevice.DrawParticlesBegin());
        ASSERT_TRUE(oDevice.DrawParticles(emitter.GetDrawnParticles(), emitter.GetDrawnParticleCount(), nullptr, false,
                                          false, 1.0f, false, false));
        oDevice.DrawParticlesEnd();
        const auto image = Read();
        for (int i = 0; i < 8; ++i)
        {
            const Vector3& p = emitter.GetDrawnParticles()[i].vPosition;
            EXPECT_NEAR(std::hypot(p.x - 0.1f, p.y), 0.6f, 1e-2f) << i;
            EXPECT_EQ(Quarrion::Tests::Red(PixelAt(image, p.x, p.y)), 255) << i;
        }
        EXPECT_EQ(Quarrion::Tests::Red(PixelAt(image, 0.1f, 0.0f)), 0);
    }
    system->Release();
}

TEST_F(EffectsDrawn, APausedTrailEndsItsStripAndTheNextStartsApart)
{
    Resource* resource = nullptr;
    ASSERT_TRUE(GFXPolygonTrail::Create(resource));
    auto* trail = static_cast<GFXPolygonTrail*>(resource);
    trail->SetSegmentStartColor(GFXColor(0xFFFFFFFFu))->SetSegmentMiddleColor(GFXColor(0xFFFFFFFFu));
    trail->SetSegmentEndColor(GFXColor(0xFFFFFFFFu))->SetSegmentEndSpacing(1.0f)->SetSegmentLifeTime(100.0f);
    trail->SetUseAutoStart(true);
    {
        GFXPolygonTrailInstance instance;
        instance.SetPolygonTrail(trail);
        // The anchors sweep right 0.6 a second; a segment every 7th frame of 1/60 s.
        float x = -0.9f;
        auto frame = [&] {
            instance.SetAnchors(Vector3(x, -0.5f, 0), Vector3(x, 0.5f, 0));
            instance.RunOneFrame(1.0f / 60.0f);
            x += 0.01f;
        };
        for (int i = 0; i < 50; ++i)
            frame();
        instance.Pause();
        for (int i = 0; i < 40; ++i)
            frame();
        instance.Play();
        for (int i = 0; i < 50; ++i)
            frame();
        ASSERT_TRUE(oDevice.DrawTrailBegin());
        ASSERT_TRUE(oDevice.DrawTrail(&instance, 1.0f));
        oDevice.DrawTrailEnd();
        const auto image = Read();
        // Drawn before the pause (about -0.9 to -0.41), none while paused, drawn after.
        EXPECT_GT(Quarrion::Tests::Red(PixelAt(image, -0.7f, 0.0f)), 240);
        EXPECT_EQ(Quarrion::Tests::Red(PixelAt(image, -0.2f, 0.0f)), 0);
        EXPECT_GT(Quarrion::Tests::Red(PixelAt(image, 0.3f, 0.0f)), 240);
        EXPECT_EQ(Quarrion::Tests::Red(PixelAt(image, 0.3f, 0.7f)), 0);
    }
    trail->Release();
}

TEST_F(EffectsDrawn, CurvesGradeTheirColoursFromStartToEnd)
{
    GFXCurve curve;
    EXPECT_EQ(curve.GetPointCount(), 0u);
    EXPECT_EQ(curve.GetStartColor().GetRGBA(), 0xFFFFFFFFu);
    // Eight points: the strip is drawn with the shading the render state leaves (flat
    // without a material), so each segment takes its end vertex's colour and the
    // grading shows from segment to segment.
    for (int i = 0; i < 8; ++i)
        curve.AddPoint(Vector3(-0.9f + 1.8f * static_cast<float>(i) / 7.0f, 0.02f, 0));
    curve.SetStartColor(GFXColor(0xFF0000FFu));
    curve.SetEndColor(GFXColor(0x0000FFFFu));
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    ASSERT_TRUE(oDevice.DrawCurve(curve, false, 1.0f));
    oDevice.DrawCurveEnd();
    const auto image = Read();
    int lit = 0;
    int previousRed = 256;
    uint32_t first = 0;
    uint32_t last = 0;
    for (int px = 0; px < Width(); ++px)
    {
        const uint32_t pixel = image.At(px, Height() / 2);
        if (Quarrion::Tests::Red(pixel) + Quarrion::Tests::Blue(pixel) == 0)
            continue;
        if (lit++ == 0)
            first = pixel;
        last = pixel;
        // Red falls and blue rises along the line.
        EXPECT_LE(Quarrion::Tests::Red(pixel), previousRed) << px;
        previousRed = Quarrion::Tests::Red(pixel);
    }
    EXPECT_GT(lit, 40);
    // From mostly red at the start to mostly blue at the end (the last vertex is 7/8 of
    // the way: the colour steps by 1/n of the change).
    EXPECT_GT(Quarrion::Tests::Red(first), 200);
    EXPECT_LT(Quarrion::Tests::Blue(first), 55);
    EXPECT_LT(Quarrion::Tests::Red(last), 55);
    EXPECT_GT(Quarrion::Tests::Blue(last), 200);
    // Both colours transparent: nothing is drawn.
    ClearTo(0x000000FF);
    curve.SetStartColor(GFXColor(0xFF000000u));
    curve.SetEndColor(GFXColor(0x0000FF00u));
    ASSERT_TRUE(oDevice.DrawCurveBegin());
    oDevice.DrawCurve(curve, false, 1.0f);
    oDevice.DrawCurveEnd();
    EXPECT_EQ(Quarrion::Tests::Red(Read().At(2, Height() / 2)), 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
