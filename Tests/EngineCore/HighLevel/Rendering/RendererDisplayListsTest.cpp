// The renderer's display lists after a camera pass's set-up: which shapes, lights and
// shadow casters one camera lists in a main pass and in a secondary pass.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Places objects before or behind a camera, runs the renderer's set-up for one pass and looks for
// the object in the resulting lists. The fixture owns the camera, a one-quad mesh and a
// shadow-casting material that the test shapes share. A pass needs a fixed order: Draw first, then
// SetupCamera, then SetupDisplayLists. Membership is decided by address alone, so the tests clear
// the shadow manager's lists and remove their objects between rows.
bool Listed(const Array<Object*>& list, const Object* object)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == object)
            return true;
    return false;
}

// Create and Shape are public because the table's lambdas call them through a fixture reference,
// from outside the class, where protected members are out of reach.
class RendererDisplayLists : public SceneFixture
{
public:
    using SceneFixture::Create;

protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(StartDevice());
        pRenderer = oKernel.GetMainRenderer();
        ASSERT_NE(pRenderer, nullptr);
        pCamera = Create(Object::kTypeCamera);
        // From z = 10 the camera has the origin in front of it and z = 20 behind it; the table's
        // positions rely on this.
        Place(pCamera, Vector3(0.0f, 0.0f, 10.0f));
        pScene->SetActiveCamera(pCamera);
        pMesh = new GFXMesh();
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pMesh, Quarrion::Tests::Quad(-0.5f, -0.5f, 0.5f, 0.5f)));
        pMesh->GetSubset(0)->ComputeBoundingBox();
        pMesh->ComputeBoundingVolumes();
        pCaster = static_cast<GFXMaterial*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMaterial));
        // Shape() gives this material to its shapes, so that they can count as shadow casters.
        pCaster->SetDynLightingShadowCaster(true);
    }
    void TearDown() override
    {
        // The objects go first, while the fixture still holds its own references to the mesh and
        // material they use. The two releases then give those references back.
        pScene->RemoveAllObjects();
        pMesh->Release();
        pCaster->Release();
        SceneFixture::TearDown();
    }
    // Visible, at position.
    static void Place(Object* object, const Vector3& position)
    {
        // Adds the visible bit and keeps the object's other flags.
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
    }

public:
    // Builds a visible shape from the shared mesh. Slot 0 is the mesh's only subset. The bounding
    // box is updated after Place so that it follows the new position.
    Object* Shape(const Vector3& position)
    {
        Object* object = Create(Object::kTypeShape);
        object->GetShapeAttributes()->CreateMeshInstance(pMesh);
        object->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, pCaster);
        Place(object, position);
        object->UpdateBoundingBox();
        return object;
    }
protected:
    // A failed assertion here returns from this helper only; the calling test goes on to its own
    // checks.
    void SetupPass(bool mainPass)
    {
        pRenderer->Draw(pScene, true); // current scene, frustum and object updates
        ASSERT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        pRenderer->SetupDisplayLists(pCamera, mainPass);
    }

    Renderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    GFXMesh* pMesh = nullptr;
    GFXMaterial* pCaster = nullptr;
};

// One row: how to make the object, the kind of pass, and whether the object should then be in the
// shape list and in the shadow manager's caster list. The two answers are separate because a shape
// out of view can still cast a shadow into it.
struct CullingCase
{
    const char* sName;
    // Makes the object tested; answers it.
    std::function<Object*(RendererDisplayLists&)> fMake;
    // False asks for a secondary pass, in which a shape behind the camera is expected in neither
    // list.
    bool bMainPass;
    bool bReflection;
    bool bRefraction;
    bool bListed;
    bool bCaster;
};

TEST_F(RendererDisplayLists, CullingTable)
{
    using Fixture = RendererDisplayLists;
    const auto plain = [](Fixture& f) { return f.Shape(Vector3(0.0f, 0.0f, 0.0f)); };
    // Returns a maker that captures the masks by value, since it runs after this call has ended.
    // Bits are added first and removed second, so a bit given in both masks ends up cleared.
    const auto withFlags = [](uint32_t add, uint32_t remove) {
        return [add, remove](Fixture& f) {
            Object* object = f.Shape(Vector3(0.0f, 0.0f, 0.0f));
            object->SetFlags((object->GetFlags() | add) & ~remove);
            return object;
        };
    };
    // The child keeps its own visible flag, so a missing child can only be due to its parent. The
    // parent is changed after the attachment, and the child is then updated before the pass.
    const auto childOf = [](std::function<void(Object*)> changeParent) {
        return [changeParent](Fixture& f) {
            Object* parent = f.Create(Object::kTypeDummy);
            Object* child = f.Shape(Vector3(0.0f, 0.0f, 0.0f));
            child->SetParent(parent, true);
            changeParent(parent);
            child->Update(true);
            return child;
        };
    };
    const std::vector<CullingCase> cases = {
        {"visible in front", plain, true, false, false, true, true},
        {"invisible", withFlags(0, Object::kFlagVisible), true, false, false, false, false},
        {"invisible parent",
         childOf([](Object* p) { p->SetFlags(p->GetFlags() & ~Object::kFlagVisible); }), true, false, false, false,
         false},
        {"faded parent",
         childOf([](Object* p) {
             // A distance of 100 lies far beyond both limits, 1 and 2. The fade time is zero
             // because the row expects the parent to be faded out after this single update.
             p->SetFlags(p->GetFlags() | Object::kFlagDistanceClipping);
             p->SetClippingFadeTime(0.0f);
             p->SetClippingDistances(1.0f, 2.0f);
             p->UpdateDistanceClipping(100.0f, 0.0f);
         }),
         true, false, false, false, false},
        {"behind the camera, main pass", [](Fixture& f) { return f.Shape(Vector3(0.0f, 0.0f, 20.0f)); }, true,
         false, false, false, true},
        {"behind the camera, secondary pass", [](Fixture& f) { return f.Shape(Vector3(0.0f, 0.0f, 20.0f)); }, false,
         false, false, false, false},
        {"not reflectable, reflection pass", withFlags(Object::kFlagNotReflectable, 0), false, true, false, false,
         false},
        {"not reflectable, refraction pass", withFlags(Object::kFlagNotReflectable, 0), false, false, true, true,
         false},
        {"not refractable, refraction pass", withFlags(Object::kFlagNotRefractable, 0), false, false, true, false,
         false},
        {"excluded from occlusion", withFlags(Object::kFlagKept0x800, 0), true, false, false, true, true},
    };
    for (const CullingCase& row : cases)
    {
        SCOPED_TRACE(row.sName);
        Object* object = row.fMake(*this);
        // The steps of SetupPass are written out here because the reflection and refraction states
        // must be set after Draw and before the lists are built.
        pRenderer->Draw(pScene, true);
        ASSERT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        pRenderer->SetDrawingReflection(row.bReflection);
        pRenderer->SetDrawingRefraction(row.bRefraction);
        // Drops what the shadow manager gathered before this point, so that the caster check sees
        // only what the next call adds.
        pRenderer->GetShadowManager()->ClearLists();
        pRenderer->SetupDisplayLists(pCamera, row.bMainPass);
        EXPECT_EQ(Listed(pRenderer->GetShapeList(), object), row.bListed);
        EXPECT_EQ(Listed(pRenderer->GetShadowManager()->GetCasters(), object), row.bCaster);
        // Both states are reset so that the next row's Draw starts without them.
        pRenderer->SetDrawingReflection(false);
        pRenderer->SetDrawingRefraction(false);
        // This removes the camera along with the tested object, so each row ends by making a new
        // one at the same place and activating it.
        pScene->RemoveAllObjects();
        pCamera = Create(Object::kTypeCamera);
        Place(pCamera, Vector3(0.0f, 0.0f, 10.0f));
        pScene->SetActiveCamera(pCamera);
    }
}

// Each light stands 490 units behind the camera. A directional one is still expected in the list,
// while a point light with the same flags is not.
TEST_F(RendererDisplayLists, DirectionalLightsStayListedOutsideTheFrustum)
{
    struct LightRow
    {
        ObjectLightAttributes::LightType eType;
        uint32_t iFlags;
        bool bListed;
        bool bShadowLight;
    };
    // The flags differ by single bits: 0x7 is 0x5 plus 0x2, and only that row expects a shadow
    // light; 0x1 is 0x5 without 0x4, and that directional light is not listed at all.
    const LightRow rows[] = {
        {ObjectLightAttributes::kLightTypeDirectional, 0x5, true, false},
        {ObjectLightAttributes::kLightTypeDirectional, 0x7, true, true},
        {ObjectLightAttributes::kLightTypePoint, 0x5, false, false},
        {ObjectLightAttributes::kLightTypeDirectional, 0x1, false, false},
    };
    for (const LightRow& row : rows)
    {
        Object* light = Create(Object::kTypeLight);
        light->GetLightAttributes()->SetType(row.eType);
        light->GetLightAttributes()->SetFlags(row.iFlags);
        // Far behind the camera.
        Place(light, Vector3(0.0f, 0.0f, 500.0f));
        light->UpdateBoundingBox();
        // Listed compares addresses, so an entry left by an earlier row could be mistaken for this
        // light if its memory were reused.
        pRenderer->GetShadowManager()->ClearLists();
        SetupPass(true);
        EXPECT_EQ(Listed(pRenderer->GetLightList(), light), row.bListed) << int(row.eType) << ' ' << row.iFlags;
        EXPECT_EQ(Listed(pRenderer->GetShadowManager()->GetLights(), light), row.bShadowLight);
        if (row.bListed)
        {
            // Entry 0 belongs to this light because each row removes its own light at the end.
            // Full strength is expected despite the distance.
            EXPECT_EQ(pRenderer->GetLightFadeList()[0], 1.0f);
        }
        // Only the light goes; the camera stays in the scene for the next row.
        pScene->RemoveObject(light, true);
    }
}

TEST_F(RendererDisplayLists, SubsetWithoutMaterialUsesTheDefaultMaterialAndItsKey)
{
    Object* object = Create(Object::kTypeShape);
    object->GetShapeAttributes()->CreateMeshInstance(pMesh);
    Place(object, Vector3(0.0f, 0.0f, 0.0f));
    object->UpdateBoundingBox();
    SetupPass(true);
    ASSERT_EQ(pRenderer->GetOpaqueRenderList().GetCount(), 1u);
    const RenderInfo& item = pRenderer->GetOpaqueRenderList()[0];
    EXPECT_EQ(item.pMaterial, pRenderer->GetDefaultMaterial());
    EXPECT_EQ(item.iOrderKey, pRenderer->GetDefaultMaterial()->GetRenderOrderKey());
    EXPECT_EQ(item.iFlags & RenderInfo::kFlagBatchable, RenderInfo::kFlagBatchable);
    EXPECT_EQ(pRenderer->GetDefaultMaterial()->GetEmissive(), GFXColor(0xFF00FFFF));
    EXPECT_EQ(pRenderer->GetOutlineMaterial()->GetDiffuse(), GFXColor(0x000000FF));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
