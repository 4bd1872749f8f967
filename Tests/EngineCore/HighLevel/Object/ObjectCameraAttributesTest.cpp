/*
 * Tests the camera attributes of an object: the matrices and frustum they compute, the limits on
 * their settings, the loading of their record part and the counting of their render map. The
 * fixture makes a camera object before each test. Setters store values, and ComputeMatrices then
 * turns them into matrices. GLM is the outside reference for the plain perspective, while the
 * turned and tiled cases are compared with matrices built from the engine's own math.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "ObjectTestSupport.h"
#include "Support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Compares the 16 floats in memory order, so a transposed matrix fails as well as a wrong value.
void ExpectMatrixNear(const Matrix44& ours, const glm::mat4& reference, float tolerance)
{
    const float* expected = glm::value_ptr(reference);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours.m[i], expected[i], tolerance) << "element " << i;
}

class ObjectCamera : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pObject = Make(Object::kTypeCamera);
        ASSERT_NE(pObject, nullptr);
        pCamera = pObject->GetCameraAttributes();
        ASSERT_NE(pCamera, nullptr);
    }
    // Reads the camera part from bytes as a record of that version would hold it.
    void LoadPart(const std::string& content, uint8_t version)
    {
        // A part starts with the byte count of its content, not counting these 4 bytes: 12 bytes
        // of content make a 16 byte file.
        std::string bytes(4, '\0');
        uint32_t size = static_cast<uint32_t>(content.size());
        std::memcpy(bytes.data(), &size, 4);
        bytes += content;
        std::string name = "part" + std::to_string(iParts++);
        oFolder.WriteFile(name, bytes);
        File file;
        ASSERT_TRUE(file.OpenForLoad(oFolder.Join(name).c_str(), true, "", false, nullptr, false));
        EXPECT_TRUE(pCamera->Load(file, version));
        // The cursor has to end behind the part even when the version reads less than the content
        // holds, since in a full record the next part starts there.
        EXPECT_EQ(file.GetCursor(), bytes.size());
    }

    Object* pObject = nullptr;
    ObjectCameraAttributes* pCamera = nullptr;
    int iParts = 0;
};

TEST_F(ObjectCamera, NewCameraHasTheDocumentedDefaults)
{
    EXPECT_FLOAT_EQ(pCamera->GetFieldOfView(), 22.0f * 3.14159265f / 180.0f);
    EXPECT_EQ(pCamera->GetMinViewDistance(), 0.1f);
    EXPECT_EQ(pCamera->GetMaxViewDistance(), 1000.0f);
    // Before ComputeMatrices has run, the projection is a default matrix and both tangents are 2,
    // so the two are not yet reciprocals.
    EXPECT_EQ(pCamera->GetProjectionMatrix(), Matrix44());
    EXPECT_EQ(pCamera->GetDoubleTangent(), 2.0f);
    EXPECT_EQ(pCamera->GetInverseDoubleTangent(), 2.0f);
    EXPECT_EQ(pCamera->GetDistortionAmplitude(), 0.01f);
    Box box(Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_TRUE(pCamera->ComputeBoundingBox(box));
    EXPECT_EQ(box.max.x, 0.0f);
}

TEST_F(ObjectCamera, ProjectionAndViewMatchGLM)
{
    pCamera->SetFieldOfView(0.5f);
    pCamera->SetMinViewDistance(0.5f);
    pCamera->SetMaxViewDistance(300.0f);
    Transform& transform = pObject->GetTransform();
    transform.SetTranslation(Vector3(3, -2, 7), Transform::kParentSpace);
    Quaternion rotation;
    rotation.SetAngles(0.3f, -0.7f, 0.2f);
    transform.SetRotation(rotation, Transform::kParentSpace);
    pObject->Update(true);
    // A 640 x 480 view: the aspect passed is height / width.
    pCamera->ComputeMatrices(480.0f / 640.0f, 0);

    // The camera keeps half of the vertical angle and takes height / width, while GLM wants the
    // whole angle and width / height: 0.5 becomes 1.0 and 0.75 becomes 1.3333.
    glm::mat4 projection = glm::perspective(2.0f * 0.5f, 640.0f / 480.0f, 0.5f, 300.0f);
    ExpectMatrixNear(pCamera->GetProjectionMatrix(), projection, 1e-5f);
    // The view is the inverse of the camera's placement in the world.
    glm::mat4 world = glm::make_mat4(transform.GetGlobalMatrix().m);
    glm::mat4 view = glm::inverse(world);
    ExpectMatrixNear(pCamera->GetViewMatrix(), view, 1e-4f);
    ExpectMatrixNear(pCamera->GetViewProjectionMatrix(), projection * view, 1e-3f);
    ExpectMatrixNear(pCamera->GetInverseViewMatrix(), world, 1e-4f);
    EXPECT_NEAR(pCamera->GetDoubleTangent(), 2.0f * std::tan(0.5f), 1e-6f);
    EXPECT_NEAR(pCamera->GetInverseDoubleTangent(), 1.0f / (2.0f * std::tan(0.5f)), 1e-6f);
    // A point ahead of the camera is inside its frustum, one behind it is not.
    glm::vec4 ahead = world * glm::vec4(0, 0, -10, 1);
    // The camera looks down its negative Z axis. A distance of 10 lies between the clip distances
    // 0.5 and 300, so the side alone decides the result.
    glm::vec4 behind = world * glm::vec4(0, 0, 10, 1);
    EXPECT_TRUE(pCamera->GetFrustum().IntersectFast(Sphere(Vector3(ahead.x, ahead.y, ahead.z), 0.1f)));
    EXPECT_FALSE(pCamera->GetFrustum().IntersectFast(Sphere(Vector3(behind.x, behind.y, behind.z), 0.1f)));
}

// With a quarter turn the width and height of the view change places, so 0.75 at 90 degrees has to
// start from the projection for 1 / 0.75 = 1.3333.
TEST_F(ObjectCamera, QuarterTurnUsesTheReciprocalAspectThenTurnsTheProjection)
{
    pCamera->ComputeMatrices(1.3333334f, 0);
    Matrix44 upright = pCamera->GetProjectionMatrix();
    pCamera->ComputeMatrices(0.75f, 90);
    Quaternion turn;
    turn.SetAngles(0.0f, 0.0f, 1.5707964f);
    Matrix44 turnMatrix;
    turnMatrix.Rotate(turn);
    // The order of the factors matters: the projection scales X and Y differently, and exchanging
    // the factors would put each scale in the other's place.
    Matrix44 expected = turnMatrix * upright;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(pCamera->GetProjectionMatrix().m[i], expected.m[i], 1e-5f) << i;
}

TEST_F(ObjectCamera, UnusableSettingsKeepThePreviousMatricesWithAWarning)
{
    pCamera->ComputeMatrices(0.75f, 0);
    Matrix44 before = pCamera->GetProjectionMatrix();
    Quarrion::Tests::LogCapture log;
    pCamera->ComputeMatrices(0.0f, 0);
    pCamera->ComputeMatrices(0.0f, 90);
    // Equal clip distances leave a depth range of zero, which the projection would divide by.
    pCamera->SetMinViewDistance(5.0f);
    pCamera->SetMaxViewDistance(5.0f);
    pCamera->ComputeMatrices(0.75f, 0);
    EXPECT_EQ(pCamera->GetProjectionMatrix(), before);
    EXPECT_EQ(log.Warnings().size(), 3u);
    for (float value : pCamera->GetViewProjectionMatrix().m)
        EXPECT_TRUE(std::isfinite(value));
}

// The stored half angle has to stay above 0 and below pi / 2, since the tangent is zero at one end
// and unbounded at the other. 2.0 ends up between 1.57 and 1.5707964.
TEST_F(ObjectCamera, FieldOfViewIsClampedIntoTheOpenQuarterTurn)
{
    Quarrion::Tests::LogCapture log;
    pCamera->SetFieldOfView(2.0f);
    EXPECT_LT(pCamera->GetFieldOfView(), 1.5707964f);
    EXPECT_GT(pCamera->GetFieldOfView(), 1.57f);
    pCamera->SetFieldOfView(-0.2f);
    EXPECT_GT(pCamera->GetFieldOfView(), 0.0f);
    EXPECT_EQ(log.Warnings().size(), 2u);
    pCamera->ComputeMatrices(1.0f, 0);
    for (float value : pCamera->GetProjectionMatrix().m)
        EXPECT_TRUE(std::isfinite(value));
    EXPECT_GT(pCamera->GetProjectionMatrix().m[5], 0.0f);
}

TEST_F(ObjectCamera, TiledProjectionCoversItsPartOfTheView)
{
    pCamera->SetTileRect(0.5f, 0.0f, 1.0f, 0.5f);
    pCamera->ComputeMatrices(0.75f, 0);
    Matrix44 tile;
    float fov = pCamera->GetFieldOfView();
    // The first angle is the field of view times the aspect, and 0.1 and 1000 are the default clip
    // distances.
    tile.CreatePerspTile(fov * 0.75f, fov, 0.1f, 1000.0f, 0.5f, 0.0f, 1.0f, 0.5f);
    EXPECT_EQ(pCamera->GetProjectionMatrix(), tile);
    pCamera->SetTileRect(0.0f, 0.0f, 1.0f, 1.0f);
    pCamera->ComputeMatrices(0.75f, 0);
    Matrix44 full;
    full.CreatePersp(fov * 0.75f, fov, 0.1f, 1000.0f);
    EXPECT_EQ(pCamera->GetProjectionMatrix(), full);
}

// The cases show the part growing with the version: the projection values are there by 26, the
// render map name by 30, the effects by 38 and the velocity blur by 40. Version 18 gets the full
// content and still keeps the defaults.
TEST_F(ObjectCamera, RecordFieldsFollowTheirVersionGates)
{
    std::string projection = Floats({0.6f, 2.0f, 500.0f});
    std::string effects = Floats({0.1f, 0.2f, 3.0f, 40.0f, 0.5f, 0.6f, 0.7f, 0.8f});
    const struct
    {
        uint8_t iVersion;
        std::string sContent;
        float fFieldOfView;
        float fDistortionTiling;
        float fVelocityBlur;
    } cases[] = {
        {18, projection + Text("") + effects + Floats({0.9f}), 0.3839724f, 1.0f, 0.0f},
        {26, projection, 0.6f, 1.0f, 0.0f},
        {30, projection + Text(""), 0.6f, 1.0f, 0.0f},
        {38, projection + Text("") + effects, 0.6f, 0.8f, 0.0f},
        {40, projection + Text("") + effects + Floats({0.9f}), 0.6f, 0.8f, 0.9f},
    };
    for (const auto& record : cases)
    {
        // A new camera for each record keeps values of the previous case from passing for
        // defaults. LoadPart works on pCamera, so the member has to follow.
        Object* object = Make(Object::kTypeCamera);
        pCamera = object->GetCameraAttributes();
        LoadPart(record.sContent, record.iVersion);
        EXPECT_FLOAT_EQ(pCamera->GetFieldOfView(), record.fFieldOfView) << int(record.iVersion);
        EXPECT_FLOAT_EQ(pCamera->GetDistortionTiling(), record.fDistortionTiling) << int(record.iVersion);
        EXPECT_FLOAT_EQ(pCamera->GetVelocityBlurFactor(), record.fVelocityBlur) << int(record.iVersion);
    }
}

// The name claims 1000 bytes where 3 are left in the part. The load still succeeds and stops at
// the end of the part, but no map is set.
TEST_F(ObjectCamera, RenderMapNameLongerThanItsPartIsRefused)
{
    std::string content = Floats({0.6f, 2.0f, 500.0f});
    uint32_t size = 1000;
    content += std::string(reinterpret_cast<const char*>(&size), 4) + "abc";
    LoadPart(content, 30);
    EXPECT_EQ(pCamera->GetRenderMap(), nullptr);
}

TEST_F(ObjectCamera, MissingRenderMapIsWarnedAboutAndLeftOut)
{
    Quarrion::Tests::LogCapture log;
    LoadPart(Floats({0.6f, 2.0f, 500.0f}) + Text("Mirror"), 30);
    EXPECT_EQ(pCamera->GetRenderMap(), nullptr);
    ASSERT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().sText, "Could not load render map : 'Mirror'");
    EXPECT_EQ(log.Warnings().back().iCategory, 3);
}

TEST_F(ObjectCamera, RenderMapIsCountedSearchedAndCopied)
{
    GFXRenderMap* map = new GFXRenderMap();
    map->SetName(String("Mirror"));
    pCamera->SetRenderMap(map);
    EXPECT_EQ(map->GetRefCount(), 2u);
    Object* other = Make(Object::kTypeCamera);
    // The target of the copy already holds the same map, so Copy has to give up one reference and
    // take one: the count stays at 3.
    other->GetCameraAttributes()->SetRenderMap(map);
    ASSERT_TRUE(other->Copy(*pObject, false));
    EXPECT_EQ(map->GetRefCount(), 3u);

    Array<ResourceRef> references;
    EXPECT_FALSE(pObject->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_FALSE(pObject->SearchReferencedResources(Resource::kTypeAll, references, true, false));
    EXPECT_TRUE(pObject->SearchReferencedResources(Resource::kTypeRenderMap, references, false, false));
    // The result tells whether something was added. The first object's search has already listed
    // the map, so this one adds nothing and the list keeps one entry.
    EXPECT_FALSE(other->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeRenderMap);

    other->DestroyAttributes(Object::kTypeCamera);
    EXPECT_EQ(map->GetRefCount(), 2u);
    pCamera->SetRenderMap(nullptr);
    EXPECT_EQ(map->GetRefCount(), 1u);
    map->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
