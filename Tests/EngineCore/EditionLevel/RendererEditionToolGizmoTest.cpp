#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

// The handles of the transform tools, drawn inside the editor pass and read back: their
// sizes, the tips' colours by axis, selection and enabled axes, and the tool rotation.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Manager = RendererEditionManager;
constexpr float kPi = 3.14159265358979f;

// A pixel's colour family: black, grey (the three channels alike), red, green, blue,
// olive (red and green alike, no blue), or other.
std::string Family(uint32_t rgb)
{
    const int r = int(rgb >> 16) & 0xFF, g = int(rgb >> 8) & 0xFF, b = int(rgb) & 0xFF;
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high < 0x20)
        return "black";
    if (high - low < 0x10)
        return "grey";
    if (b < 0x18 && r > 0x30 && g > 0x30 && std::abs(r - g) < 0x20)
        return "olive";
    if (r > 0x30 && g < 0x18 && b < 0x18)
        return "red";
    if (g > 0x30 && r < 0x18 && b < 0x18)
        return "green";
    if (b > 0x30 && r < 0x18 && g < 0x18)
        return "blue";
    return "other";
}

class RendererEditionToolGizmo : public RendererEditionFixture
{
protected:
    void SetUp() override
    {
        RendererEditionFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Seen from above and in front, so that no handle points at the camera.
        Aim(Vector3(0.0f, 20.0f, 20.0f), Vector3(1.0f, 0.0f, 0.0f), kPi / 4.0f);
        pManager->RegisterPrepareDrawCallback(&DrawTool, this, 1);
    }
    void TearDown() override
    {
        if (pManager)
            pManager->UnregisterPrepareDrawCallback(&DrawTool, this);
        RendererEditionFixture::TearDown();
    }
    // The tool is drawn inside the editor pass, where the frame is read back.
    static void DrawTool(Manager* /*manager*/, void* userData)
    {
        auto* test = static_cast<RendererEditionToolGizmo*>(userData);
        if (test->fTool)
        {
            EXPECT_TRUE(test->fTool());
        }
    }
    Quarrion::Tests::RGBAImage FrameWith(const std::function<bool()>& tool)
    {
        fTool = tool;
        Quarrion::Tests::RGBAImage frame = Frame();
        fTool = nullptr;
        return frame;
    }
    // The pixels of the colour family in the square of half-side radius around the
    // point's projection.
    int Count(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, const std::string& family, int radius = 2)
    {
        const Vector3 p = Project(point);
        int count = 0;
        for (int y = int(p.y) - radius; y <= int(p.y) + radius; ++y)
            for (int x = int(p.x) - radius; x <= int(p.x) + radius; ++x)
                if (x >= 0 && y >= 0 && x < frame.iWidth && y < frame.iHeight && Family(RGB(frame, x, y)) == family)
                    ++count;
        return count;
    }
    // The draw calls a member makes.
    size_t DrawsOf(const std::function<bool()>& call)
    {
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_TRUE(call());
        return DrawCalls(calls);
    }
    void ExpectOpaqueMaterials()
    {
        for (uint32_t i = 0; i < Manager::kMaterialCount; ++i)
            EXPECT_EQ(pManager->GetInternalMaterial(Manager::InternalMaterial(i))->GetOpacity(), 255) << i;
    }

    std::function<bool()> fTool;
    const Quaternion oIdentity{};
    const Vector3 vCentre{};
};

TEST_F(RendererEditionToolGizmo, TranslationArrowsEndAtTheToolScale)
{
    const auto frame = FrameWith(
        [this] { return pManager->DrawTranslationTool(vCentre, oIdentity, 10.0f, 0, true, true, true); });
    // The X head from 7 to the tip at 10, of base radius 0.8, on a shaft of radius 0.05.
    EXPECT_GT(Count(frame, Vector3(9.0f, 0.0f, 0.0f), "red"), 0);
    EXPECT_GT(Count(frame, Vector3(7.3f, 0.5f, 0.0f), "red", 1), 0);
    EXPECT_EQ(Count(frame, Vector3(6.7f, 0.5f, 0.0f), "black", 1), 9);
    EXPECT_EQ(Count(frame, Vector3(10.4f, 0.0f, 0.0f), "black", 1), 9);
    EXPECT_GT(Count(frame, Vector3(4.0f, 0.0f, 0.0f), "grey", 1), 0);
    EXPECT_EQ(Count(frame, Vector3(4.0f, 0.3f, 0.0f), "black", 1), 9);
    // The Y and Z arrows alike.
    EXPECT_GT(Count(frame, Vector3(0.0f, 9.0f, 0.0f), "green"), 0);
    EXPECT_GT(Count(frame, Vector3(0.0f, 0.0f, 9.0f), "blue"), 0);
    EXPECT_EQ(Count(frame, Vector3(0.0f, 0.0f, 10.4f), "black", 1), 9);
    ExpectOpaqueMaterials();

    // Two draws per handle; the last one is the Z head, scaled (0.1 s, 0.1 s, s).
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawTranslationTool(vCentre, oIdentity, 10.0f, 0, true, true, true); }),
              6u);
    Matrix44 model;
    ASSERT_TRUE(pDevice->GetModelMatrix(&model));
    EXPECT_NEAR(model.GetColumn3(0).GetLength(), 1.0f, 1e-5f);
    EXPECT_NEAR(model.GetColumn3(2).GetLength(), 10.0f, 1e-5f);
}

TEST_F(RendererEditionToolGizmo, TipsShowTheSelectedAndTheDisabledAxes)
{
    struct Case
    {
        const char* pName;
        uint8_t iSelected;
        bool aEnabled[3];
        const char* aTips[3];
    };
    const Case cases[] = {
        {"none selected", 0, {true, true, true}, {"red", "green", "blue"}},
        {"Y selected", 2, {true, true, true}, {"red", "olive", "blue"}},
        {"all selected", 4, {true, true, true}, {"olive", "olive", "olive"}},
        {"X selected, disabled", 1, {false, true, true}, {"grey", "green", "blue"}},
        {"Z disabled", 0, {true, true, false}, {"red", "green", "grey"}},
        {"past the axes", 5, {true, true, true}, {"red", "green", "blue"}},
    };
    const Vector3 tips[3] = {Vector3(9.0f, 0.0f, 0.0f), Vector3(0.0f, 9.0f, 0.0f), Vector3(0.0f, 0.0f, 9.0f)};
    const Vector3 shafts[3] = {Vector3(4.0f, 0.0f, 0.0f), Vector3(0.0f, 4.0f, 0.0f), Vector3(0.0f, 0.0f, 4.0f)};
    for (const Case& c : cases)
    {
        const auto frame = FrameWith([&] {
            return pManager->DrawTranslationTool(vCentre, oIdentity, 10.0f, c.iSelected, c.aEnabled[0], c.aEnabled[1],
                                                 c.aEnabled[2]);
        });
        for (int axis = 0; axis < 3; ++axis)
        {
            const std::string what = std::string(c.pName) + ", axis " + std::to_string(axis);
            EXPECT_GT(Count(frame, tips[axis], c.aTips[axis]), 4) << what;
            // The shafts stay flat dark grey, shown doubled.
            const Vector3 shaft = Project(shafts[axis]);
            EXPECT_GT(CountColorAround(frame, Shown(0x404040), int(shaft.x), int(shaft.y), 1, 6), 0) << what;
        }
    }
}

TEST_F(RendererEditionToolGizmo, TheScaleToolHasACentreCubeThatKeepsItsColour)
{
    const auto frame =
        FrameWith([this] { return pManager->DrawScaleTool(vCentre, oIdentity, 10.0f, 4, true, true, true); });
    // Cubes of side 1.5 at 8 along each axis, olive; the centre cube of side 1.5, grey.
    EXPECT_GT(Count(frame, Vector3(8.0f, 0.0f, 0.0f), "olive"), 20);
    EXPECT_GT(Count(frame, Vector3(0.0f, 8.0f, 0.0f), "olive"), 20);
    EXPECT_GT(Count(frame, Vector3(0.0f, 0.0f, 8.0f), "olive"), 20);
    EXPECT_GT(Count(frame, Vector3(0.0f, 0.0f, 0.0f), "grey"), 20);
    EXPECT_EQ(Count(frame, Vector3(9.2f, 0.0f, 0.0f), "black", 1), 9);
    EXPECT_EQ(Count(frame, Vector3(1.2f, 0.4f, 0.0f), "grey", 1), 0);
    ExpectOpaqueMaterials();

    EXPECT_EQ(DrawsOf([this] { return pManager->DrawScaleTool(vCentre, oIdentity, 10.0f, 4, true, true, true); }), 7u);
    Matrix44 model;
    ASSERT_TRUE(pDevice->GetModelMatrix(&model));
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(model.GetColumn3(axis).GetLength(), 1.5f, 1e-5f) << axis;
}

TEST_F(RendererEditionToolGizmo, TheGravityToolHasNoYArrow)
{
    const auto frame =
        FrameWith([this] { return pManager->DrawGravityTool(vCentre, oIdentity, 10.0f, 2, true, true, true); });
    EXPECT_GT(Count(frame, Vector3(9.0f, 0.0f, 0.0f), "red"), 4);
    EXPECT_GT(Count(frame, Vector3(0.0f, 0.0f, 9.0f), "blue"), 4);
    EXPECT_EQ(Count(frame, Vector3(0.0f, 9.0f, 0.0f), "black"), 25);
    EXPECT_EQ(Count(frame, Vector3(0.0f, 4.0f, 0.0f), "black"), 25);
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawGravityTool(vCentre, oIdentity, 10.0f, 2, true, true, true); }),
              4u);
}

TEST_F(RendererEditionToolGizmo, TheToolRotationTurnsEveryHandle)
{
    // Turned by pi/2 about (0, -1, 0): the Z handle lies along world X.
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0.0f, -1.0f, 0.0f), kPi / 2.0f);
    const auto frame =
        FrameWith([&] { return pManager->DrawRotationTool(vCentre, turn, 10.0f, 0, true, true, true); });
    // Balls of radius 1 at 8 along each handle, on rods of length 8.
    EXPECT_GT(Count(frame, Vector3(8.0f, 0.0f, 0.0f), "blue"), 20);
    EXPECT_EQ(Count(frame, Vector3(0.0f, 0.0f, 8.0f), "blue"), 0);
    EXPECT_GT(Count(frame, Vector3(0.0f, 8.0f, 0.0f), "green"), 20);
    EXPECT_EQ(Count(frame, Vector3(9.3f, 0.0f, 0.0f), "black", 1), 9);

    // Not turned: the Z ball is along world Z.
    const auto straight =
        FrameWith([this] { return pManager->DrawRotationTool(vCentre, oIdentity, 10.0f, 0, true, true, true); });
    EXPECT_GT(Count(straight, Vector3(0.0f, 0.0f, 8.0f), "blue"), 20);
    EXPECT_GT(Count(straight, Vector3(8.0f, 0.0f, 0.0f), "red"), 20);
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawRotationTool(vCentre, oIdentity, 10.0f, 0, true, true, true); }),
              6u);
}

TEST_F(RendererEditionToolGizmo, TheEditorPassDrawsTheToolOfTheLastSelectedObject)
{
    Object* helper = Create(Object::kTypeDummy);
    Place(helper, Vector3(0.0f, 0.0f, 0.0f));
    pEdition->ToggleObjectSelection(helper);
    // The tool's size follows the mouse ray's distance: a ray from the camera, beside
    // the tool.
    pEdition->SetMouseRay(Ray3(Vector3(0.0f, 20.0f, 20.0f), Vector3(0.0f, 30.0f, 0.0f)));
    const auto countFamily = [](const Quarrion::Tests::RGBAImage& frame, const std::string& family) {
        int count = 0;
        for (int y = 0; y < frame.iHeight; ++y)
            for (int x = 0; x < frame.iWidth; ++x)
                count += Family(RGB(frame, x, y)) == family ? 1 : 0;
        return count;
    };
    Quarrion::Tests::RGBAImage frame = Frame();
    EXPECT_EQ(countFamily(frame, "red"), 0);
    pEdition->SetToolMode(SceneEditionManager::kToolModeTranslation);
    frame = Frame();
    EXPECT_GT(countFamily(frame, "red"), 20);
    EXPECT_GT(countFamily(frame, "green"), 20);
    EXPECT_GT(countFamily(frame, "blue"), 20);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
