/*
 * Checks how an engine object behaves when its kinds, parent, scene, model or distance change,
 * reading results back through its getters. One group of tests swaps the creators of ten attribute
 * kinds for recording subclasses, so every hook an object passes on lands in one shared log that
 * the tests clear and compare. The remaining tests run on the plain fixture and check bounds,
 * clipping opacity, reference counts, copying and ancestor rules. Expected values depend on call
 * order: a count or box is read right after the step that should have changed it.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "ObjectTestSupport.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// What the recording attributes were told: (type-bit slot, hook).
std::vector<std::pair<int, std::string>>& Calls()
{
    // One log serves every instantiation of the recording template and outlives a single test, so
    // a test has to clear it before the part it wants to measure.
    static std::vector<std::pair<int, std::string>> calls;
    return calls;
}

// A kind's own class that also records each hook it is told.
template <typename T, int kSlot>
class Recording : public T
{
public:
    void OnObjectModelChanged() override { Record("model"); }
    void OnObjectParentChanged() override { Record("parent"); }
    void OnObjectSceneWillChange() override { Record("sceneWill"); }
    void OnObjectSceneChanged() override
    {
        Record("scene");
        T::OnObjectSceneChanged();
    }
    void OnObjectUpdate() override
    {
        Record("update");
        T::OnObjectUpdate();
    }
    void OnObjectReinit() override { Record("reinit"); }
    void OnObjectRunOneFrame(float) override { Record("frame"); }
    void OnObjectChanged() override { Record("changed"); }

private:
    void Record(const char* hook) { Calls().emplace_back(kSlot, hook); }
};

// Has the plain function shape that the creator table takes, so T and the slot are fixed at
// compile time and nothing needs to be captured.
template <typename T, int kSlot>
ObjectAttributes* MakeRecording()
{
    return new (kMemoryCategoryDefault, __FILE__, __LINE__) Recording<T, kSlot>();
}

class ObjectNotifications : public ObjectFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, then the creators go in before a test makes its first
        // object, because attributes built earlier would not record.
        ObjectFixture::SetUp();
        Install<ObjectCameraAttributes, 0>();
        Install<ObjectGroupAttributes, 1>();
        Install<ObjectLightAttributes, 2>();
        Install<ObjectSfxAttributes, 3>();
        Install<ObjectShapeAttributes, 4>();
        Install<ObjectSensorAttributes, 5>();
        Install<ObjectOccluderAttributes, 6>();
        Install<ObjectColliderAttributes, 7>();
        Install<ObjectReflectorAttributes, 8>();
        Install<ObjectProjectorAttributes, 9>();
        Calls().clear();
    }
    void TearDown() override
    {
        // Creators are registered on the class and not on an object, so they would leak into later
        // tests. The base tear-down runs while they are still installed, then each slot is put
        // back to null.
        ObjectFixture::TearDown();
        for (uint32_t slot = 0; slot < Object::kAttributeKindCount; ++slot)
            Object::SetAttributesCreator(1u << slot, nullptr);
    }
    // The same number picks the type bit and labels the log entries, so slot 2 registers under
    // mask 4 and is logged as 2. A mismatch between T and its slot would make the order checks
    // meaningless.
    template <typename T, int kSlot>
    void Install()
    {
        Object::SetAttributesCreator(1u << kSlot, &MakeRecording<T, kSlot>);
    }
    // The slots that were told hook, in order.
    static std::vector<int> SlotsTold(const char* hook)
    {
        std::vector<int> slots;
        for (const auto& [slot, name] : Calls())
            if (name == hook)
                slots.push_back(slot);
        return slots;
    }
};

const std::vector<int> kAllSlots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST_F(ObjectNotifications, ReachEveryKindInTypeBitOrderOnce)
{
    // 0x3FF has the ten low bits set, one for each installed slot from 0 to 9.
    Object* object = Make(0x3FF);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetType(), 0x3FFu);
    EXPECT_EQ(SlotsTold("changed"), kAllSlots);

    Calls().clear();
    object->OnUpdate();
    object->Reinit();
    object->OnModelChanged();
    object->RunOneFrame(0.1f, nullptr);
    EXPECT_EQ(SlotsTold("update"), kAllSlots);
    EXPECT_EQ(SlotsTold("reinit"), kAllSlots);
    EXPECT_EQ(SlotsTold("model"), kAllSlots);
    // Only the sfx kind runs per frame.
    EXPECT_EQ(SlotsTold("frame"), std::vector<int>{3});

    Calls().clear();
    Scene* scene = new Scene();
    ASSERT_TRUE(scene->AddObject(object));
    // One reference belongs to the test and one to the scene.
    EXPECT_EQ(object->GetRefCount(), 2u);
    // All the "will change" hooks come before the "changed" ones; the scene then
    // refreshes the object it took in.
    std::vector<std::pair<int, std::string>> expected;
    for (int slot : kAllSlots)
        expected.emplace_back(slot, "sceneWill");
    for (int slot : kAllSlots)
        expected.emplace_back(slot, "scene");
    for (int slot : kAllSlots)
        expected.emplace_back(slot, "update");
    // The whole log is compared, 30 entries in three passes over the ten slots, so an extra hook
    // or interleaved passes would fail too.
    EXPECT_EQ(Calls(), expected);
    // Dropping the only reference to the scene must both give back its reference to the object and
    // clear the object's link to it.
    scene->Release();
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(object->GetScene(), nullptr);
}

TEST_F(ObjectNotifications, ParentChangeRefreshesBeforeTellingAttributes)
{
    Object* parent = Make(Object::kTypeGroup);
    Object* child = Make(Object::kTypeLight | Object::kTypeCamera);
    // The test never calls Update after this move, so the child's sphere has to pick up the 5
    // without an explicit refresh.
    parent->GetTransform().SetTranslation(Vector3(5, 0, 0), Transform::kParentSpace);
    Calls().clear();
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(child, false));
    // Camera is slot 0 and light is slot 2. The order follows the bits and not the order in which
    // the mask was written.
    EXPECT_EQ(SlotsTold("parent"), (std::vector<int>{0, 2}));
    // The child's box already follows its parent when the attributes are told.
    EXPECT_FLOAT_EQ(child->GetBoundingSphere().center.x, 5.0f);
}

class ObjectTest : public ObjectFixture
{
};

TEST_F(ObjectTest, NewObjectHasTheDocumentedDefaults)
{
    Object* object = Make();
    EXPECT_EQ(object->GetType(), 0u);
    EXPECT_EQ(object->GetFlags(), 0u);
    EXPECT_EQ(object->GetStatus(), Object::kStatusActive);
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(object->GetSector(), -1);
    // The clipping tests rely on these defaults: 100 and 125 are their two distances, and 0.5 is
    // the fade time.
    EXPECT_EQ(object->GetActivationDistance(), 100.0f);
    EXPECT_EQ(object->GetClippingStartDistance(), 100.0f);
    EXPECT_EQ(object->GetClippingEndDistance(), 125.0f);
    EXPECT_EQ(object->GetClippingFadeTime(), 0.5f);
    EXPECT_EQ(object->GetTransform().GetFlags(), 0x1F0002u);
    EXPECT_EQ(object->GetEditionData(), nullptr);
}

TEST_F(ObjectTest, ObjectWithoutBoxesGetsTheUnitCubeAroundItsGlobalPosition)
{
    Object* parent = Make(Object::kTypeGroup);
    parent->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kParentSpace);
    // Neither kind supplies a box here, which brings in the fallback cube of side 1.
    Object* object = Make(Object::kTypeCamera | Object::kTypeCollider);
    object->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kParentSpace);
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(object, false));
    object->Update(false);
    const Box& box = object->GetBoundingBox();
    // The global position is (1, 2, 3) + (10, 0, 0) = (11, 2, 3), and each side lies half a unit
    // away: x runs from 10.5 to 11.5, y starts at 1.5 and z ends at 3.5. The sphere's radius is
    // half the cube's diagonal, about 0.866.
    EXPECT_FLOAT_EQ(box.min.x, 10.5f);
    EXPECT_FLOAT_EQ(box.max.x, 11.5f);
    EXPECT_FLOAT_EQ(box.min.y, 1.5f);
    EXPECT_FLOAT_EQ(box.max.z, 3.5f);
    EXPECT_NEAR(object->GetBoundingSphere().radius, std::sqrt(3.0f) / 2.0f, 1e-6f);
    // The group's box encloses its child's.
    parent->Update(true);
    EXPECT_FLOAT_EQ(parent->GetBoundingBox().max.x, 11.5f);
}

TEST_F(ObjectTest, FirstBoxIsWrittenDirectlyAndLaterBoxesGrowIt)
{
    Object* object = Make(Object::kTypeLight | Object::kTypeOccluder);
    object->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kParentSpace);
    // UpdateBoundingBox is called directly further down instead of the full Update, so the
    // transform is brought up to date by hand first.
    object->GetTransform().Update();
    object->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
    ObjectOccluderAttributes* occluder = object->GetOccluderAttributes();
    occluder->AddTriangle(Vector3(0, 0, 0), Vector3(5, 0, 0), Vector3(0, 5, 0));
    // The local box has to be computed after the triangle is added, so that it covers the new
    // vertices.
    occluder->ComputeLocalBoundingBox();
    object->UpdateBoundingBox();
    const Box& box = object->GetBoundingBox();
    // The point light spans 9 to 11 in x and -1 to 1 in y and z; the triangle spans 10 to 15 in x
    // and 0 to 5 in y, flat at z 0. Their union is the box checked here. Had the first box been
    // merged into an empty one at the origin, the minimum x would be 0 and not 9.
    EXPECT_FLOAT_EQ(box.min.x, 9.0f);
    EXPECT_FLOAT_EQ(box.min.y, -1.0f);
    EXPECT_FLOAT_EQ(box.min.z, -1.0f);
    EXPECT_FLOAT_EQ(box.max.x, 15.0f);
    EXPECT_FLOAT_EQ(box.max.y, 5.0f);
    EXPECT_FLOAT_EQ(box.max.z, 1.0f);

    // A directional light alone gives no box: the unit cube.
    object->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypeDirectional);
    // No UpdateBoundingBox call follows, so losing a kind must be reflected in the box without
    // one.
    object->DestroyAttributes(Object::kTypeOccluder);
    EXPECT_FLOAT_EQ(object->GetBoundingBox().min.x, 9.5f);
    EXPECT_FLOAT_EQ(object->GetBoundingBox().max.x, 10.5f);
}

TEST_F(ObjectTest, DistanceClippingFadesInAndOutOverTheFadeTime)
{
    Object* object = Make();
    object->SetFlags(Object::kFlagDistanceClipping);
    std::vector<float> opacities;
    for (int i = 0; i < 5; ++i)
    {
        // Each step moves the opacity by 0.1 / 0.5 = 0.2, so five steps inside the start distance
        // of 100 take it from 0 to 1. Five steps beyond the end distance of 125 bring it back
        // down.
        object->UpdateDistanceClipping(50.0f, 0.1f);
        opacities.push_back(object->GetClippingOpacity());
    }
    // Between the two distances the completed fade stays.
    object->UpdateDistanceClipping(110.0f, 0.1f);
    opacities.push_back(object->GetClippingOpacity());
    for (int i = 0; i < 5; ++i)
    {
        object->UpdateDistanceClipping(200.0f, 0.1f);
        opacities.push_back(object->GetClippingOpacity());
    }
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    ASSERT_EQ(opacities.size(), std::size(expected));
    for (size_t i = 0; i < opacities.size(); ++i)
        EXPECT_NEAR(opacities[i], expected[i], 1e-5f) << "frame " << i;
}

TEST_F(ObjectTest, DistanceClippingWithoutFadeSwitchesAtTheTwoDistances)
{
    Object* object = Make();
    // With no fade time, one call is enough to switch the opacity fully.
    object->SetClippingFadeTime(0.0f);
    object->UpdateDistanceClipping(10.0f, 0.1f);
    EXPECT_EQ(object->GetClippingOpacity(), 0.0f) << "no clipping flag";
    object->SetFlags(Object::kFlagDistanceClipping);
    const struct
    {
        float fDistance;
        float fOpacity;
    } cases[] = {{110.0f, 0.0f}, {100.0f, 1.0f}, {110.0f, 1.0f}, {125.0f, 0.0f}, {110.0f, 0.0f}};
    for (const auto& step : cases)
    {
        object->UpdateDistanceClipping(step.fDistance, 0.1f);
        EXPECT_EQ(object->GetClippingOpacity(), step.fOpacity) << step.fDistance;
    }
    EXPECT_EQ(object->GetClippingFadeState(), 0.0f);
}

TEST_F(ObjectTest, ReferencesBalanceThroughParentsScenesAndCopies)
{
    // Objects here come straight from the factory and the test releases its own references, so the
    // used count can be followed relative to this starting value.
    uint32_t baseline = pFactory->GetUsedCount();
    Object* group = pFactory->CreateObject(Object::kTypeGroup, 0);
    Object* child = pFactory->CreateObject(Object::kTypeLight, 0);
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(child, true));
    EXPECT_EQ(child->GetRefCount(), 2u);
    EXPECT_EQ(child->GetParent(), group);
    EXPECT_TRUE(child->GetFlags() & Object::kFlagHasParent);
    // Adding again, or adding the group's own parent chain, changes nothing.
    EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(child, true));
    EXPECT_EQ(group->GetGroupAttributes()->GetSubObjectCount(), 1u);
    EXPECT_FALSE(child->GetLightAttributes() == nullptr);
    child->Release(); // now held by its parent link only

    Object* copy = pFactory->CreateObject(group, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 1u);
    // The copied group gets a child of its own, held only by the parent link. With the two
    // originals that makes four objects above the baseline.
    EXPECT_EQ(copy->GetGroupAttributes()->GetSubObjectAt(0)->GetRefCount(), 1u);
    EXPECT_EQ(pFactory->GetUsedCount(), baseline + 4);

    Scene* scene = new Scene();
    ASSERT_TRUE(scene->AddObject(copy));
    copy->Release(); // now held by the scene only
    EXPECT_EQ(pFactory->GetUsedCount(), baseline + 4);
    scene->Release(); // destroys the copy and its child
    EXPECT_EQ(pFactory->GetUsedCount(), baseline + 2);
    // The original child was already released by the test, so the group's last reference takes
    // both remaining objects with it.
    group->Release();
    EXPECT_EQ(pFactory->GetUsedCount(), baseline);
}

TEST_F(ObjectTest, GroupRefusesItsOwnAncestors)
{
    Object* top = Make(Object::kTypeGroup);
    Object* middle = Make(Object::kTypeGroup);
    ASSERT_TRUE(top->GetGroupAttributes()->AddSubObject(middle, false));
    // Accepting an ancestor would close a loop in the parent chain: walks up the parents would not
    // end, and the links would keep each other's counts above zero.
    EXPECT_FALSE(middle->GetGroupAttributes()->AddSubObject(top, false));
    EXPECT_FALSE(middle->GetGroupAttributes()->AddSubObject(middle, false));
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(middle->GetGroupAttributes()->GetSubObjectCount(), 0u);
    EXPECT_TRUE(top->IsAncestorOf(middle));
    EXPECT_FALSE(middle->IsAncestorOf(top));
    // The relation is strict, so an object is not its own ancestor. Refusing to add a group to
    // itself therefore cannot rest on this answer alone.
    EXPECT_FALSE(top->IsAncestorOf(top));
}

TEST_F(ObjectTest, VisibilityAndReflectionFollowTheAncestors)
{
    Object* group = Make(Object::kTypeGroup);
    Object* child = Make();
    child->SetFlags(Object::kFlagVisible);
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(child, false));
    // The child has its own visible flag, but the group does not have it yet, and one hidden
    // ancestor is enough to hide it.
    EXPECT_FALSE(child->IsVisible());
    // Or-ing with the current flags keeps the bits the group already holds. The not-reflectable
    // bit then reaches the child through its parent, while refraction stays allowed because no
    // object in the chain forbids it.
    group->SetFlags(group->GetFlags() | Object::kFlagVisible | Object::kFlagNotReflectable);
    EXPECT_TRUE(child->IsVisible());
    EXPECT_FALSE(child->IsReflectable());
    EXPECT_TRUE(child->IsRefractable());
}

TEST_F(ObjectTest, CopyKeepsIdentityAndMatchesKinds)
{
    Object* source = Make(Object::kTypeLight | Object::kTypeCollider, 7);
    source->SetFlags(Object::kFlagVisible | Object::kFlagTemporary | Object::kFlagNotRefractable);
    source->SetActivationDistance(12.0f);
    source->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kParentSpace);
    source->GetLightAttributes()->SetColor(GFXColor(0x11223344));
    // The target starts with two kinds the source lacks and a controller the source does not have,
    // so the copy must remove things as well as add them. Only the ID, 9, and the reference count
    // remain its own.
    Object* copy = Make(Object::kTypeCamera | Object::kTypeOccluder, 9);
    ASSERT_TRUE(copy->CreateNAVController());
    ASSERT_TRUE(copy->Copy(*source, true));
    EXPECT_EQ(copy->GetID(), 9u);
    EXPECT_EQ(copy->GetType(), source->GetType());
    EXPECT_EQ(copy->GetFlags(), source->GetFlags());
    EXPECT_EQ(copy->GetNAVController(), nullptr);
    EXPECT_EQ(copy->GetActivationDistance(), 12.0f);
    EXPECT_EQ(copy->GetTransform().GetTranslation().y, 2.0f);
    EXPECT_EQ(copy->GetLightAttributes()->GetColor(), GFXColor(0x11223344));
    EXPECT_EQ(copy->GetRefCount(), 1u);
}

TEST_F(ObjectTest, CreateModelReleasesTheEarlierModelLink)
{
    ObjectModelFactory* models = oKernel.GetObjectModelFactory();
    ObjectModel* first = models->CreateObjectModel(0);
    Object* object = Make(Object::kTypeLight);
    object->SetModel(first);
    EXPECT_EQ(first->GetRefCount(), 2u);
    ASSERT_TRUE(object->CreateModel());
    // The object's link to the earlier model is gone, leaving the reference the test got on
    // creation.
    EXPECT_EQ(first->GetRefCount(), 1u);
    ObjectModel* made = object->GetModel();
    ASSERT_NE(made, first);
    // The object holds the only reference to the new model. Each object created from that model
    // adds one, and gives it back when it is destroyed.
    EXPECT_EQ(made->GetRefCount(), 1u);
    ASSERT_NE(made->GetDefaultObject(), nullptr);
    EXPECT_EQ(made->GetDefaultObject()->GetType(), Object::kTypeLight);
    // Objects made from the model copy its default object and link to it.
    Object* fromModel = pFactory->CreateObject(made, 57);
    ASSERT_NE(fromModel, nullptr);
    EXPECT_EQ(fromModel->GetID(), 57u);
    EXPECT_EQ(fromModel->GetType(), Object::kTypeLight);
    EXPECT_EQ(made->GetRefCount(), 2u);
    fromModel->Release();
    first->Release();
    EXPECT_EQ(made->GetRefCount(), 1u);
}

TEST_F(ObjectTest, UpdateForcesSubObjectsOfAMovedGroup)
{
    Object* group = Make(Object::kTypeGroup);
    Object* child = Make();
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(child, false));
    // Settles both objects first, so the unforced update that follows finds nothing to do and
    // returns false.
    group->Update(true);
    EXPECT_FALSE(group->Update(false));
    group->GetTransform().SetTranslation(Vector3(0, 7, 0), Transform::kParentSpace);
    // Only the group moved and the child's own transform was not touched, so the child reaches y =
    // 7 only if the group passes the refresh down. The group's sphere follows as well.
    EXPECT_TRUE(group->Update(false));
    EXPECT_FLOAT_EQ(child->GetBoundingSphere().center.y, 7.0f);
    EXPECT_FLOAT_EQ(group->GetBoundingSphere().center.y, 7.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
