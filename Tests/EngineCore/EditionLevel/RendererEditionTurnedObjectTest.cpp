#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <gtest/gtest.h>

#include <string>

// Gizmos of objects that are turned: which of them turn with the object and which keep
// the world's axes. The transform tool is drawn by the editor pass for the last
// selected object and read back; the emitter and scale tool shapes are checked through
// the model matrix of their last draw.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using SEM = SceneEditionManager;
constexpr float kPi = 3.14159265358979f;

// The one strong channel of a pixel (0 red, 1 green, 2 blue), or -1 when the pixel is
// dark, grey or mixed.
int StrongChannel(uint32_t rgb)
{
    const int channels[3] = {int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF};
    for (int c = 0; c < 3; ++c)
        if (channels[c] > 0x30 && channels[(c + 1) % 3] < 0x18 && channels[(c + 2) % 3] < 0x18)
            return c;
    return -1;
}

class RendererEditionTurnedObject : public RendererEditionFixture
{
protected:
    // Pixels of the strong channel in the 5 x 5 square around the point's projection.
    int CountChannel(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, int channel)
    {
        const Vector3 p = Project(point);
        return CountMatching(frame, int(p.x), int(p.y), 2,
                             [channel](uint32_t rgb) { return StrongChannel(rgb) == channel; });
    }
    Matrix44 LastModel()
    {
        Matrix44 model;
        EXPECT_TRUE(pDevice->GetModelMatrix(&model));
        return model;
    }
    static Quaternion Turn(const Vector3& axis, float angle)
    {
        Quaternion rotation;
        rotation.SetAxisAngle(axis, angle);
        return rotation;
    }
    static void ExpectColumns(const Matrix44& model, const Vector3 (&columns)[3], const std::string& what)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(Near(model.GetColumn3(c), columns[c], 1e-4f))
                << what << ", column " << c << ": " << model.GetColumn3(c).x << " " << model.GetColumn3(c).y << " "
                << model.GetColumn3(c).z;
    }
};

// The translation tool takes the world's axes in the world axis mode and the object's
// in the object mode; the gravity tool takes the world's axes in both. The object is
// turned by pi/2 about (0, -1, 0): its Z axis lies along world X.
TEST_F(RendererEditionTurnedObject, TheTranslationToolTurnsOnlyInTheObjectAxisModeAndTheGravityToolNever)
{
    // Seen from above and in front, so that no handle points at the camera.
    Aim(Vector3(0.0f, 20.0f, 20.0f), Vector3(1.0f, 0.0f, 0.0f), kPi / 4.0f);
    Object* helper = Create(Object::kTypeDummy);
    Place(helper, Vector3(0.0f, 0.0f, 0.0f));
    helper->GetTransform().SetRotation(Turn(Vector3(0.0f, -1.0f, 0.0f), kPi / 2.0f), Transform::kParentSpace);
    helper->Update(true);
    pEdition->ToggleObjectSelection(helper);
    pEdition->SetToolMode(SEM::kToolModeTranslation);
    // The tool's size follows the mouse ray's distance: a ray from the camera, beside
    // the tool.
    pEdition->SetMouseRay(Ray3(Vector3(0.0f, 20.0f, 20.0f), Vector3(0.0f, 30.0f, 0.0f)));
    struct Case
    {
        const char* pName;
        SEM::TranslationToolAxisMode eAxisMode;
        SEM::ToolOption eOption;
        // The strong channel seen at the tips along world X and world Z (-1: none).
        int iAlongX, iAlongZ;
        bool bYArrow;
    };
    const Case cases[] = {
        {"world axes", SEM::kTranslationToolAxisModeWorld, SEM::kToolOptionNone, 0, 2, true},
        {"object axes", SEM::kTranslationToolAxisModeObject, SEM::kToolOptionNone, 2, -1, true},
        {"gravity, object axis mode", SEM::kTranslationToolAxisModeObject, SEM::kToolOptionGravity, 0, 2, false},
        {"gravity, world axis mode", SEM::kTranslationToolAxisModeWorld, SEM::kToolOptionGravity, 0, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        pEdition->SetTranslationToolAxisMode(c.eAxisMode);
        pEdition->SetToolOption(c.eOption);
        ASSERT_EQ(pEdition->GetToolOption(), c.eOption);
        const Quarrion::Tests::RGBAImage frame = Frame();
        const float s = pEdition->GetToolScale();
        ASSERT_GT(s, 1.0f);
        // The arrow heads run from 0.7 to 1 of the tool's size.
        const float tip = 0.85f * s;
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_EQ(CountChannel(frame, Vector3(tip, 0.0f, 0.0f), channel) > 2, channel == c.iAlongX) << channel;
            EXPECT_EQ(CountChannel(frame, Vector3(0.0f, 0.0f, tip), channel) > 2, channel == c.iAlongZ) << channel;
        }
        EXPECT_EQ(CountChannel(frame, Vector3(0.0f, tip, 0.0f), 1) > 2, c.bYArrow);
    }
}

// Emitters of type 4 show their sphere as three circles in the world's planes, scaled
// by the object's scale, however the object is turned; the scale tool's centre cube
// turns with the tool.
TEST_F(RendererEditionTurnedObject, EmitterSpheresKeepTheWorldAxesAndTheScaleToolCubeTurns)
{
    auto* system = static_cast<GFXParticleSystem*>(
        oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeParticleSystem));
    ASSERT_NE(system, nullptr);
    aResources.push_back(system);
    system->SetEmitterType(GFXParticleSystem::kEmitterTypeSphere);
    system->SetEmitterParam(1, 3.0f);
    Object* emitter = Create(Object::kTypeSfx);
    ASSERT_NE(emitter->GetSfxAttributes()->CreateParticleEmitter(system), nullptr);
    struct Case
    {
        const char* pName;
        Quaternion oTurn;
        // The turned axes of the object and the tool (the engine's turn by a positive
        // angle about Z takes X to -Y).
        Vector3 aTurnedAxes[3];
    };
    const Case cases[] = {
        {"not turned", Quaternion(), {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}},
        {"pi/2 about -Y", Turn(Vector3(0, -1, 0), kPi / 2.0f), {Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0)}},
        {"pi/2 about Z", Turn(Vector3(0, 0, 1), kPi / 2.0f), {Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)}},
    };
    Frame();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        Place(emitter, Vector3(1.0f, 2.0f, -3.0f));
        emitter->GetTransform().SetScale(Vector3(2.0f, 1.0f, 1.0f));
        emitter->GetTransform().SetRotation(c.oTurn, Transform::kParentSpace);
        emitter->Update(true);
        // The last of the three circles lies in the world's XY plane, radius 3 scaled.
        ASSERT_TRUE(pManager->DrawSfxObject(emitter));
        const Matrix44 circle = LastModel();
        ExpectColumns(circle, {Vector3(6, 0, 0), Vector3(0, 3, 0), Vector3(0, 0, 3)}, "emitter circle");
        EXPECT_TRUE(Near(circle.GetColumn3(3), Vector3(1.0f, 2.0f, -3.0f))) << "emitter circle centre";

        // The centre cube: side 0.15 of the tool's size, along the tool's axes.
        ASSERT_TRUE(pManager->DrawScaleTool(Vector3(4.0f, 0.0f, 0.0f), c.oTurn, 10.0f, 0, true, true, true));
        const Matrix44 cube = LastModel();
        ExpectColumns(cube, {c.aTurnedAxes[0] * 1.5f, c.aTurnedAxes[1] * 1.5f, c.aTurnedAxes[2] * 1.5f},
                      "scale tool cube");
        EXPECT_TRUE(Near(cube.GetColumn3(3), Vector3(4.0f, 0.0f, 0.0f))) << "scale tool cube centre";
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
