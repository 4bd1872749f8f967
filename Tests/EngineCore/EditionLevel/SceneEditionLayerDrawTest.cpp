#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class EditorLayerDraw : public RendererDrawFixture
{
protected:
    Kernel::Mode GetMode() const override { return Kernel::kModeEditor; }
};

// Pixels of one colour (alpha ignored) in the columns [x0, x1).
int CountColour(const Quarrion::Tests::RGBAImage& image, uint32_t rgb, int x0, int x1)
{
    int count = 0;
    for (int y = 0; y < image.iHeight; ++y)
        for (int x = x0; x < x1; ++x)
            if ((image.At(x, y) >> 8) == rgb)
                ++count;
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
    Object* layered = Shape({quad}, {nullptr}, Vector3(-2.0f, 0.0f, 0.0f));
    Object* loose = Shape({quad}, {nullptr}, Vector3(2.0f, 0.0f, 0.0f));
    unsigned short green = 0;
    ASSERT_TRUE(manager->AddLayer(green));
    ASSERT_EQ(manager->GetLayerColor(green).GetRGBA(), 0x57CC57FFu);
    ASSERT_TRUE(manager->SetObjectLayer(layered, green));
    ASSERT_TRUE(manager->SetObjectLayer(loose, SceneEditionManager::kNoLayer));

    pRenderer->SetDisplayMode(Renderer::kDisplayModeWireframe);
    Quarrion::Tests::RGBAImage frame = Frame();
    const int middle = kTargetWidth / 2;
    EXPECT_GT(CountColour(frame, 0x57CC57, 0, middle), 20);
    EXPECT_EQ(CountColour(frame, 0x57CC57, middle, kTargetWidth), 0);
    EXPECT_GT(CountColour(frame, 0x191933, middle, kTargetWidth), 20);
    EXPECT_EQ(CountColour(frame, 0x191933, 0, middle), 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
