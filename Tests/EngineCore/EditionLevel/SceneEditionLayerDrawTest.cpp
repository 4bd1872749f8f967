#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class EditorLayerDraw : public RendererDrawFixture
{
protected:
    Kernel::Mode GetMode() const override { return Kernel::kModeEditor; }
};

// The greatest channel difference of two 0xRRGGBB colours.
int Distance(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (int shift : {16, 8, 0})
    {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        largest = std::max(largest, d < 0 ? -d : d);
    }
    return largest;
}

// The wireframe's colour as the frame shows it: its emissive colour and the material's
// grey ambient under the mode's light, each channel doubled up to 255.
uint32_t Lit(uint32_t rgb)
{
    uint32_t lit = 0;
    for (int shift : {16, 8, 0})
        lit |= std::min(0xFFu, ((rgb >> shift) & 0xFF) * 2) << shift;
    return lit;
}

// Pixels in the columns [x0, x1) nearer to rgb than to any other of the candidates,
// and within 0x30 of it in each channel.
int CountNearest(const Quarrion::Tests::RGBAImage& image, uint32_t rgb, const std::vector<uint32_t>& candidates,
                 int x0, int x1)
{
    int count = 0;
    for (int y = 0; y < image.iHeight; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint32_t pixel = image.At(x, y) >> 8;
            bool nearest = Distance(pixel, rgb) <= 0x30;
            for (uint32_t other : candidates)
                nearest = nearest && (other == rgb || Distance(pixel, rgb) < Distance(pixel, other));
            if (nearest)
                ++count;
        }
    return count;
}

TEST_F(EditorLayerDraw, WireframeEdgesTakeTheObjectsLayerColour)
{
    SceneEditionManager* manager = pScene->GetEditionManager();
    ASSERT_NE(manager, nullptr);
    // Two quads facing the camera, one each side of the view.
    const std::vector<Vector3> quad = {Vector3(-1.0f, -1.0f, 0.0f), Vector3(1.0f, -1.0f, 0.0f),
                                       Vector3(1.0f, 1.0f, 0.0f),   Vector3(-1.0f, -1.0f, 0.0f),
                                       Vector3(1.0f, 1.0f, 0.0f),   Vector3(-1.0f, 1.0f, 0.0f)};
    Object* layered = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(-2.0f, 0.0f, 0.0f));
    Object* loose = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(2.0f, 0.0f, 0.0f));

    unsigned short greenLayer = 0;
    ASSERT_TRUE(manager->AddLayer(greenLayer));
    ASSERT_EQ(manager->GetLayerColor(greenLayer).GetRGBA(), 0x57CC57FFu);
    ASSERT_TRUE(manager->SetObjectLayer(layered, greenLayer));
    ASSERT_TRUE(manager->SetObjectLayer(loose, SceneEditionManager::kNoLayer));

    // A normal frame first, as a host shows the scene before switching modes: a
    // wireframe drawn as the very first frame comes out black.
    Frame();
    pRenderer->SetDisplayMode(Renderer::kDisplayModeWireframe);
    Quarrion::Tests::RGBAImage frame = Frame();
    const int middle = kTargetWidth / 2;
    const uint32_t green = Lit(0x57CC57);
    const uint32_t dark = Lit(0x191933);
    const std::vector<uint32_t> colours = {0x203040, green, dark};
    EXPECT_GT(CountNearest(frame, green, colours, 0, middle), 20);
    EXPECT_EQ(CountNearest(frame, green, colours, middle, kTargetWidth), 0);
    EXPECT_GT(CountNearest(frame, dark, colours, middle, kTargetWidth), 20);
    EXPECT_EQ(CountNearest(frame, dark, colours, 0, middle), 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
