// The camera package on the offscreen device: its rows, the clamps of the effect
// settings, and projections checked against GLM's perspective.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Camera.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"
#include "Support/GFXDeviceFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Exercises the camera functions on one camera object that scripts know as cam and the tests as
// pObject and pCamera, so a change from one side can be read from the other. Place moves the
// object, Triple fetches a projected or unprojected point through script, and Reference computes
// the expected one with GLM. The rows here give name, results and arguments; they are compared
// with the package's own table and also used to call every function on something that is no
// camera. Projection depends on the size and rotation of the device, so SetUp opens it first and
// TearDown turns it back and closes it.
const ScriptPackageRow kCameraRows[] = {
    {"setFieldOfView", "", "hObject, nAngle"},
    {"getFieldOfView", "nAngle", "hObject"},
    {"setMinViewDistance", "", "hObject, nDistance"},
    {"getMinViewDistance", "nDistance", "hObject"},
    {"setMaxViewDistance", "", "hObject, nDistance"},
    {"getMaxViewDistance", "nDistance", "hObject"},
    {"projectPoint", "x, y, z", "hObject, x, y, z"},
    {"unprojectPoint", "x, y, z", "hObject, x, y, z"},
    {"isPointInFrustum", "bInFrustum", "hObject, x, y, z"},
    {"isSphereInFrustum", "bInFrustum", "hObject, x, y, z, nRadius"},
    {"setAspectRatioScale", "", "hObject, nValue"},
    {"getAspectRatioScale", "nValue", "hObject"},
    {"setMotionBlurFactor", "", "hObject, nValue"},
    {"getMotionBlurFactor", "nValue", "hObject"},
    {"setVelocityBlurFactor", "", "hObject, nValue"},
    {"getVelocityBlurFactor", "nValue", "hObject"},
    {"setDepthBlurFactor", "", "hObject, nValue"},
    {"getDepthBlurFactor", "nValue", "hObject"},
    {"setDepthBlurFocusRangeMin", "", "hObject, nValue"},
    {"getDepthBlurFocusRangeMin", "nValue", "hObject"},
    {"setDepthBlurFocusRangeMax", "", "hObject, nValue"},
    {"getDepthBlurFocusRangeMax", "nValue", "hObject"},
    {"setDistortionFactor", "", "hObject, nValue"},
    {"getDistortionFactor", "nValue", "hObject"},
    {"setDistortionAmplitude", "", "hObject, nValue"},
    {"getDistortionAmplitude", "nValue", "hObject"},
    {"setDistortionFrequency", "", "hObject, nValue"},
    {"getDistortionFrequency", "nValue", "hObject"},
    {"setDistortionTiling", "", "hObject, nValue"},
    {"getDistortionTiling", "nValue", "hObject"},
};

class CameraPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        pDevice = oKernel.GetGFXDevice();
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*pDevice, 320, 240));
        pObject = NewObject();
        ASSERT_NE(pObject, nullptr);
        // A new object has no camera part until this call, which is why the attributes are fetched
        // only afterwards.
        ASSERT_TRUE(pObject->CreateAttributes(Object::kTypeCamera));
        pCamera = pObject->GetCameraAttributes();
        ASSERT_NE(pCamera, nullptr);
        SetHandle("cam", AIStack::kHandleKindObject, pObject);
        // A second object without camera attributes, for the checks on valid handles of the wrong
        // kind.
        SetHandle("bare", AIStack::kHandleKindObject, NewObject());
    }
    void TearDown() override
    {
        // The pointer is still null if SetUp ended before it was filled. The rotation is cleared
        // before the device closes, whatever a test left set.
        if (pDevice)
        {
            pDevice->SetViewportRotation(0);
            pDevice->Shutdown();
        }
        ScriptPackageFixture::TearDown();
    }
    // The three numbers a call returns.
    glm::vec3 Triple(const std::string& call)
    {
        // The script joins its three results with spaces and the stream splits them again. An
        // empty result leaves all components at -999, which cannot be mistaken for a real zero.
        std::istringstream text(Run("local x, y, z = " + call + " result = x .. ' ' .. y .. ' ' .. z"));
        glm::vec3 v(-999.0f);
        text >> v.x >> v.y >> v.z;
        return v;
    }
    static std::string Args(const glm::vec3& p)
    {
        std::ostringstream text;
        // Nine significant digits bring a float back unchanged from text; the stream's default of
        // six would shift the point before the script even sees it.
        text.precision(9);
        text << p.x << ", " << p.y << ", " << p.z;
        return text.str();
    }
    // Places the camera object: translation and angles (radians) in its parent space.
    void Place(const Vector3& translation, float ax, float ay, float az)
    {
        Quaternion rotation;
        rotation.SetAngles(ax, ay, az);
        pObject->GetTransform().SetTranslation(translation, Transform::kParentSpace);
        pObject->GetTransform().SetRotation(rotation, Transform::kParentSpace);
        // The update follows both setters, so the projections that come next work from the
        // finished placement.
        pObject->Update(true);
    }
    // GLM's projection of a global point for the camera on a width x height view.
    glm::vec3 Reference(const glm::vec3& p, float width, float height) const
    {
        // GLM wants the full vertical angle while the camera stores half of it, hence the factor
        // 2: a setting of 22 degrees is a 44 degree view. The scale divides the aspect, so 320 x
        // 240 with a scale of 1.5 gives 320 / 360, about 0.889, in place of 1.333.
        const glm::mat4 projection =
            glm::perspective(2.0f * pCamera->GetFieldOfView(), width / (height * pCamera->GetAspectRatioScale()),
                             pCamera->GetMinViewDistance(), pCamera->GetMaxViewDistance());
        const glm::mat4 world = glm::make_mat4(pObject->GetTransform().GetGlobalMatrix().m);
        // The inverse of the camera's global matrix takes the point into camera space before the
        // projection is applied.
        const glm::vec4 clip = projection * glm::inverse(world) * glm::vec4(p, 1.0f);
        // Dividing by w gives normalised coordinates, where the view spans -1 to 1 on each axis,
        // depth included.
        return glm::vec3(clip) / clip.w;
    }

    GFXDevice* pDevice = nullptr;
    Object* pObject = nullptr;
    ObjectCameraAttributes* pCamera = nullptr;
};

// The tolerance applies to each axis separately, and the text names the failing case in the
// message.
void ExpectNear(const glm::vec3& ours, const glm::vec3& reference, float tolerance, const std::string& what)
{
    EXPECT_NEAR(ours.x, reference.x, tolerance) << what;
    EXPECT_NEAR(ours.y, reference.y, tolerance) << what;
    EXPECT_NEAR(ours.z, reference.z, tolerance) << what;
}

TEST_F(CameraPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    // Eval is a member of the fixture, so it is handed to the free helper through a lambda that
    // captures this.
    ExpectPackageRows(oAIScriptAPI_Camera, kCameraRows, std::size(kCameraRows), false,
                      [this](const std::string& expression) { return Eval(expression); });
    EXPECT_EQ(oAIScriptAPI_Camera.GetConstantsCount(), 0u);
}

TEST_F(CameraPackage, SettingsAreStoredWithTheirClamps)
{
    // Read before any setter has run, so this is the default, in degrees.
    EXPECT_NEAR(std::stod(Eval("camera.getFieldOfView ( cam )")), 22.0, 1e-5);
    // The cases run in order on the same camera, and values are script text so that "0 / 0" can
    // produce a NaN. Blur and distortion factors and the amplitude are held in 0 to 1: 1.5 becomes
    // 1 and -2 becomes 0. Focus distances have only the lower limit 0, and a NaN is stored as 0.
    // Frequency and tiling keep negative values such as -3 and -8.
    const struct
    {
        const char* sSetter;
        const char* sValue;
        const char* sGetter;
        float fStored;
    } cases[] = {
        {"setFieldOfView", "30", "getFieldOfView", 30.0f},
        {"setMotionBlurFactor", "1.5", "getMotionBlurFactor", 1.0f},
        {"setMotionBlurFactor", "-2", "getMotionBlurFactor", 0.0f},
        {"setVelocityBlurFactor", "0.5", "getVelocityBlurFactor", 0.5f},
        {"setVelocityBlurFactor", "0 / 0", "getVelocityBlurFactor", 0.0f},
        {"setDepthBlurFactor", "7", "getDepthBlurFactor", 1.0f},
        {"setDepthBlurFocusRangeMax", "-1", "getDepthBlurFocusRangeMax", 0.0f},
        {"setDepthBlurFocusRangeMin", "0 / 0", "getDepthBlurFocusRangeMin", 0.0f},
        {"setDepthBlurFocusRangeMin", "4", "getDepthBlurFocusRangeMin", 4.0f},
        {"setDistortionFactor", "0.25", "getDistortionFactor", 0.25f},
        {"setDistortionAmplitude", "2", "getDistortionAmplitude", 1.0f},
        {"setDistortionFrequency", "-3", "getDistortionFrequency", -3.0f},
        {"setDistortionTiling", "-8", "getDistortionTiling", -8.0f},
        {"setAspectRatioScale", "2", "getAspectRatioScale", 2.0f},
        {"setMinViewDistance", "0.5", "getMinViewDistance", 0.5f},
        {"setMaxViewDistance", "50", "getMaxViewDistance", 50.0f},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(std::string("camera.") + c.sSetter + " ( cam, " + c.sValue + " ) result = 1"), "1");
        EXPECT_NEAR(std::stod(Eval(std::string("camera.") + c.sGetter + " ( cam )")), c.fStored, 1e-5)
            << c.sSetter << " " << c.sValue;
    }
    // The attribute keeps the field of view inside the open quarter turn.
    ASSERT_EQ(Run("camera.setFieldOfView ( cam, 120 ) result = 1"), "1");
    // The setting is half the view angle, and its tangent has no finite value at 90 degrees, so
    // 120 must end up below that.
    EXPECT_LT(std::stod(Eval("camera.getFieldOfView ( cam )")), 90.0);
    // The focus minimum was set to 4 after the maximum had become 0; neither setter moves the
    // other value to keep them in order.
    EXPECT_EQ(pCamera->GetDepthBlurFocusRangeMax(), 0.0f);
    // Objects that are no camera.
    for (const char* value : {"bare", "nil", "'cam'"})
    {
        // The three values are an object without a camera, no value at all, and a string that
        // merely spells the name of the camera variable.
        const std::string v = value;
        // The fallback scale is 1, the neutral divisor for an aspect, while the distance falls
        // back to 0.
        EXPECT_EQ(Eval("camera.getAspectRatioScale ( " + v + " )"), "1");
        EXPECT_EQ(Eval("camera.getMinViewDistance ( " + v + " )"), "0");
        // Three zeros joined without spaces read "000".
        EXPECT_EQ(Run("local x, y, z = camera.projectPoint ( " + v + ", 1, 2, 3 ) result = x .. y .. z"), "000");
        EXPECT_EQ(Run("local x, y, z = camera.unprojectPoint ( " + v + ", 1, 2, 3 ) result = x .. y .. z"), "000");
        EXPECT_EQ(Eval("camera.isPointInFrustum ( " + v + ", 0, 0, -5 )"), "false");
        EXPECT_EQ(Eval("camera.isSphereInFrustum ( " + v + ", 0, 0, -5, 100 )"), "false");
        // Every function is called with spare arguments, which Lua functions accept; reaching
        // result = 1 shows that none of them raises an error on such a handle.
        for (const auto& row : kCameraRows)
            EXPECT_EQ(Run(std::string("camera.") + row.sName + " ( " + v + ", 1, 1, 1, 1 ) result = 1"), "1");
    }
}

TEST_F(CameraPackage, ProjectionsMatchGLMAndUnprojectionGivesThePointBack)
{
    // The fixed seed repeats the same placements from run to run, so a failure can be reproduced.
    std::mt19937 random(83);
    std::uniform_real_distribution<float> around(-20.0f, 20.0f);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    for (int placement = 0; placement < 8; ++placement)
    {
        Place(Vector3(around(random), around(random), around(random)), angle(random), angle(random), angle(random));
        // Even placements use a scale of 1.5 and odd ones 1, so both the scaled and the plain
        // aspect are compared.
        pCamera->SetAspectRatioScale(placement % 2 ? 1.0f : 1.5f);
        for (int i = 0; i < 6; ++i)
        {
            // A point ahead of the camera, in view or not.
            const glm::mat4 world = glm::make_mat4(pObject->GetTransform().GetGlobalMatrix().m);
            // Depth runs from -1 to -101 in camera space. That is always ahead of the camera, so w
            // stays positive, while x and y may well fall outside the view.
            const glm::vec3 local(around(random), around(random), -1.0f - std::fabs(around(random)) * 5.0f);
            const glm::vec3 p = glm::vec3(world * glm::vec4(local, 1.0f));
            const glm::vec3 projected = Triple("camera.projectPoint ( cam, " + Args(p) + " )");
            ExpectNear(projected, Reference(p, 320.0f, 240.0f), 2e-3f, Args(p));
            // The package's own projection is fed back, not GLM's, so this checks that the two
            // calls are inverses of each other.
            const glm::vec3 back = Triple("camera.unprojectPoint ( cam, " + Args(projected) + " )");
            // The tolerance grows with distance because projected depth crowds towards 1 far away,
            // where rounding costs more: about 0.04 at length 1, but about 2 at length 100.
            ExpectNear(back, p, 0.02f * (1.0f + glm::length(local)), Args(p));
        }
    }
}

TEST_F(CameraPackage, ViewDistancesFrustumAndRotatedViewports)
{
    // Without rotation the planes are easy to place: the near distance of 0.1 lies at z = 2.9 and
    // the far distance of 1000 at z = -997.
    Place(Vector3(1, 2, 3), 0.0f, 0.0f, 0.0f);
    // The camera looks along -Z.
    ExpectNear(Triple("camera.projectPoint ( cam, 1, 2, 3 - 1000 )"), glm::vec3(0, 0, 1), 1e-3f, "far");
    ExpectNear(Triple("camera.projectPoint ( cam, 1, 2, 3 - 0.1 )"), glm::vec3(0, 0, -1), 1e-4f, "near");
    ExpectNear(Triple("camera.unprojectPoint ( cam, 0, 0, -1 )"), glm::vec3(1, 2, 2.9f), 1e-4f, "unproject near");
    EXPECT_EQ(Eval("camera.isPointInFrustum ( cam, 1, 2, -5 )"), "true");
    // z = 3.05 is behind the camera and 0.15 outside the near plane. A sphere of radius 1 around
    // it still reaches into the view, while one of radius 0.01 does not.
    EXPECT_EQ(Eval("camera.isPointInFrustum ( cam, 1, 2, 3.05 )"), "false");
    // A NaN coordinate counts as outside.
    EXPECT_EQ(Eval("camera.isPointInFrustum ( cam, 0 / 0, 2, -5 )"), "false");
    EXPECT_EQ(Eval("camera.isSphereInFrustum ( cam, 1, 2, 3.05, 1 )"), "true");
    EXPECT_EQ(Eval("camera.isSphereInFrustum ( cam, 1, 2, 3.05, 0.01 )"), "false");

    // A turned viewport: the projection turns with it and the result is turned back.
    const glm::vec3 p(3, 3.5f, -8);
    // The point lies off centre by different amounts in x and y, so a swapped axis or a wrong sign
    // cannot cancel out.
    for (const int rotation : {90, 180, -90})
    {
        pDevice->SetViewportRotation(int16_t(rotation));
        const glm::vec3 ours = Triple("camera.projectPoint ( cam, " + Args(p) + " )");
        const Vector3 raw = pCamera->GetViewProjectionMatrix().TransformVector44(Vector3(p.x, p.y, p.z));
        // With raw at (0.3, 0.2), a rotation of 90 expects (-0.2, 0.3), 180 expects (-0.3, -0.2)
        // and -90 expects (0.2, -0.3). Depth is not touched.
        const glm::vec3 expected = rotation == 90    ? glm::vec3(-raw.y, raw.x, raw.z)
                                   : rotation == 180 ? glm::vec3(-raw.x, -raw.y, raw.z)
                                                     : glm::vec3(raw.y, -raw.x, raw.z);
        ExpectNear(ours, expected, 1e-5f, std::to_string(rotation));
        // Unprojecting has to apply the opposite turn first, or the original point would not come
        // back.
        ExpectNear(Triple("camera.unprojectPoint ( cam, " + Args(ours) + " )"), p, 1e-2f, std::to_string(rotation));
    }
    // Reference knows nothing of rotation, so the viewport must be upright again for the
    // comparisons below.
    pDevice->SetViewportRotation(0);

    // A camera that renders into a map projects with the aspect 1 on any target.
    Resource* map = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(map));
    pCamera->SetRenderMap(static_cast<GFXRenderMap*>(map));
    // The test's own reference is given up only after the camera has been handed the map, so the
    // map still exists at that moment.
    map->Release();
    // A wide and a tall target have the aspects 1.333 and 0.75, yet both must match a square
    // reference while the map is set.
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{240, 320}})
    {
        // The device is closed before it is opened again at the other size; the camera and its map
        // stay in use across the change.
        pDevice->Shutdown();
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*pDevice, uint16_t(width), uint16_t(height)));
        ExpectNear(Triple("camera.projectPoint ( cam, " + Args(p) + " )"), Reference(p, 1.0f, 1.0f), 1e-4f,
                   std::to_string(width));
    }
    // Once the map is removed, the aspect follows the device again, which the loop left open at
    // 240 x 320.
    pCamera->SetRenderMap(nullptr);
    ExpectNear(Triple("camera.projectPoint ( cam, " + Args(p) + " )"), Reference(p, 240.0f, 320.0f), 1e-4f,
               "tall target");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
