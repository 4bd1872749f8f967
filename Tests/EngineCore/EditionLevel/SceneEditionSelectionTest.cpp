/*
 * Exercises the scene edition manager against a live scene: object selection and its walks,
 * visibility, bounding spheres, backup, deletion and restore, terrain and navigation lists, brush
 * vertices, previews and the splitting of meshes. Each test drives the manager through its public
 * calls, then reads back lists, object flags or vertex bytes. The test access class plants
 * navigation nodes, mesh faces and the picked subset straight into the manager's state. The
 * fixture builds a fresh set of objects before each test, and the mesh tests extend it with a
 * shape whose vertices can be told apart. Call order matters in several places, above all that a
 * change of preview drops the selected faces.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "SceneEditionManagerTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using M = SceneEditionManager;
using Access = SceneEditionManagerTestAccess;

// A top-level group G holding A and a nested group H holding B; a camera; a dummy; a
// light whose parent (a hidden dummy) is invisible.
class SceneSelection : public EditorSceneFixture
{
protected:
    // Builds the object tree on top of the base fixture. A failed ASSERT here returns from SetUp,
    // and gtest then skips the test body, so tests may use the manager and the objects without
    // checking them.
    void SetUp() override
    {
        // Has to run first, because the scene asked for the manager on the next line comes from
        // the base fixture.
        EditorSceneFixture::SetUp();
        pManager = pScene ? pScene->GetEditionManager() : nullptr;
        ASSERT_NE(pManager, nullptr);
        G = CreateNamed("G", Object::kTypeGroup);
        A = CreateNamed("A");
        H = CreateNamed("H", Object::kTypeGroup);
        B = CreateNamed("B", Object::kTypeShape);
        Camera = CreateNamed("Camera", Object::kTypeCamera);
        Dummy = CreateNamed("Dummy");
        Hidden = CreateNamed("Hidden");
        Light = CreateNamed("Light", Object::kTypeLight);
        ASSERT_TRUE(G->GetGroupAttributes()->AddSubObject(A, false));
        ASSERT_TRUE(G->GetGroupAttributes()->AddSubObject(H, false));
        ASSERT_TRUE(H->GetGroupAttributes()->AddSubObject(B, false));
        // The visible flag is set by hand so that the visibility test depends only on the display
        // filter and on the parents. Light gets it too, although its parent will be hidden.
        for (Object* o : {G, A, H, B, Camera, Dummy, Light})
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        // Clears one bit and keeps the other flags. Light then has its own flag set and can fail a
        // visibility test only through this parent.
        Hidden->SetFlags(Hidden->GetFlags() & ~uint32_t(Object::kFlagVisible));
        Light->SetParent(Hidden, false);
    }
    std::vector<std::string> Selected() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < pManager->GetSelectedObjectCount(); ++i)
            names.push_back(Walk(Object::kTypeAny, false)[i]);
        return names;
    }
    // Follows the first/next pair with the same mask and root choice at each step and returns the
    // edition names in the manager's order, so a test can compare content and order at once.
    std::vector<std::string> Walk(uint32_t mask, bool rootsOnly) const
    {
        std::vector<std::string> names;
        for (Object* o = pManager->GetFirstSelectedObject(mask, rootsOnly); o;
             o = pManager->GetNextSelectedObject(o, mask, rootsOnly))
            names.push_back(o->GetEditionName());
        return names;
    }
    // Keeps the two low edition flags. The tests below find 0x1 on a selected object and 0x2 added
    // when it was selected along with a group above it.
    static uint32_t Flags(const Object* o) { return o->GetEditionData()->GetFlags() & 0x3; }

    // Raw pointers, filled by SetUp; the fixture releases none of them.
    SceneEditionManager* pManager = nullptr;
    Object *G = nullptr, *A = nullptr, *H = nullptr, *B = nullptr, *Camera = nullptr, *Dummy = nullptr,
           *Hidden = nullptr, *Light = nullptr;
};

using Names = std::vector<std::string>;

// In the starting group mode a click on a nested child climbs to the outermost group and selects
// everything below it. B lies in H and H in G, so all four objects are listed, the members before
// the group that holds them.
TEST_F(SceneSelection, ClickingAChildInWholeGroupsModeTogglesItsWholeGroup)
{
    pManager->ToggleObjectSelection(B);
    EXPECT_EQ(Walk(Object::kTypeAny, false), (Names{"A", "H", "B", "G"}));
    EXPECT_EQ(Flags(A), 0x3u);
    EXPECT_EQ(Flags(H), 0x3u);
    EXPECT_EQ(Flags(B), 0x3u);
    // G has no group above it, so it carries 0x1 without 0x2.
    EXPECT_EQ(Flags(G), 0x1u);
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternGroupWithDescendants));
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternHasGroup));
    // A roots-only walk leaves out A, H and B, which sit inside a group.
    EXPECT_EQ(Walk(Object::kTypeAny, true), (Names{"G"}));
    // The second click on the same child must undo the whole group, flags included, and not just
    // B.
    pManager->ToggleObjectSelection(B);
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
    for (Object* o : {G, A, H, B})
        EXPECT_EQ(Flags(o), 0u);
}

// In single objects mode a group is selected on its own: H gets 0x1 without 0x2 and its member B
// stays untouched.
TEST_F(SceneSelection, SingleObjectsModeTogglesExactlyTheObject)
{
    pManager->SetGroupMode(M::kGroupModeSingleObjects);
    pManager->ToggleObjectSelection(H);
    EXPECT_EQ(Walk(Object::kTypeAny, false), (Names{"H"}));
    EXPECT_EQ(Flags(H), 0x1u);
    EXPECT_EQ(Flags(B), 0u);
    pManager->ToggleObjectSelection(H);
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
}

// A lies inside G, so its click is dropped and does not fall back to selecting the group. Camera
// has no group above it and toggles as usual.
TEST_F(SceneSelection, RectangleModeIgnoresClicksOnChildren)
{
    pManager->SetSelectionMode(M::kSelectionModeRectangle);
    pManager->ToggleObjectSelection(A);
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
    pManager->ToggleObjectSelection(Camera);
    EXPECT_EQ(Walk(Object::kTypeAny, false), (Names{"Camera"}));
}

// Runs the queries over one mixed selection in single objects mode, then over a lone group that
// gains first a descendant and then an outsider.
TEST_F(SceneSelection, WalksQuestionsAndPatterns)
{
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternEmpty));
    // On an empty selection the class question holds for lack of a counterexample.
    EXPECT_TRUE(pManager->AreAllSelectedObjectsOfClass(0));
    pManager->SetGroupMode(M::kGroupModeSingleObjects);
    // The click order Dummy, B, Camera, A is the order the walks below return. B and A are inside
    // groups, Dummy and Camera are roots.
    pManager->ToggleObjectSelection(Dummy);
    pManager->ToggleObjectSelection(B);
    pManager->ToggleObjectSelection(Camera);
    pManager->ToggleObjectSelection(A);
    EXPECT_EQ(Walk(Object::kTypeAny, true), (Names{"Dummy", "Camera"}));
    // A mask of 0 matches the objects created without a type and nothing else: Dummy and A, but
    // not B or Camera. The any-type mask matches both kinds.
    EXPECT_EQ(Walk(0, false), (Names{"Dummy", "A"}));
    EXPECT_EQ(Walk(Object::kTypeShape | Object::kTypeCamera, false), (Names{"B", "Camera"}));
    EXPECT_EQ(pManager->GetLastSelectedObject(Object::kTypeLight, false), nullptr);
    // The search runs from the end of the list, so A, clicked last, wins. With roots only, A is
    // passed over and Camera is the last root.
    EXPECT_EQ(pManager->GetLastSelectedObject(0, false), A);
    EXPECT_EQ(pManager->GetLastSelectedObject(Object::kTypeAny, true), Camera);
    EXPECT_EQ(pManager->SearchSelectedObjectCount(0), 2u);
    EXPECT_TRUE(pManager->AreAllSelectedObjectsOfClass(Object::kTypeAny));
    // B and Camera have types, so two of the four selected objects fail the mask of 0.
    EXPECT_FALSE(pManager->AreAllSelectedObjectsOfClass(0));
    // Light is not selected, so there is no place in the list to go on from and the walk ends.
    EXPECT_EQ(pManager->GetNextSelectedObject(Light, Object::kTypeAny, false), nullptr);
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternMultiple));
    EXPECT_FALSE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternSingle));
    EXPECT_FALSE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternGroupWithDescendants));
    EXPECT_FALSE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternHasMainObject));
    pManager->SetMainObject(Camera);
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternHasMainObject));
    // The number 6 cast to a pattern matches nothing, even with four objects selected and a main
    // object set.
    EXPECT_FALSE(pManager->IsSelectionMatchingPattern(M::SelectionPattern(6)));

    pManager->ClearObjectSelection(false);
    // Single objects mode is still on, so G is selected without its members. One group alone
    // satisfies both the single pattern and the group pattern.
    pManager->ToggleObjectSelection(G);
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternSingle));
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternGroupWithDescendants));
    // B is reached from G through H. The group pattern accepts it although A and H are not
    // selected, so it asks that the others descend from the group and not that the group be
    // complete.
    pManager->ToggleObjectSelection(B);
    EXPECT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternGroupWithDescendants));
    // Dummy is outside G, and one such object is enough to break the pattern.
    pManager->ToggleObjectSelection(Dummy);
    EXPECT_FALSE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternGroupWithDescendants));
}

// An object passes when it and its parent are visible and the filter holds a bit for one of its
// types. Setting a filter replaces the whole mask, while removing one clears just that bit.
TEST_F(SceneSelection, VisibilityFollowsTheDisplayFilter)
{
    pManager->SetDisplayFilter(0x7FF);
    EXPECT_FALSE(pManager->TestObjectVisibility(Light)) << "its parent is hidden";
    EXPECT_TRUE(pManager->TestObjectVisibility(Dummy));
    // Dummy has no type at all, and the dummies bit is what governs such objects.
    pManager->RemoveDisplayFilter(M::kDisplayFilterDummies);
    EXPECT_FALSE(pManager->TestObjectVisibility(Dummy));
    EXPECT_TRUE(pManager->TestObjectVisibility(Camera));
    pManager->RemoveDisplayFilter(M::kDisplayFilterCameras);
    EXPECT_FALSE(pManager->TestObjectVisibility(Camera));
    // Lamp carries two types. Either the lights bit or the shapes bit alone lets it through; the
    // cameras bit does not.
    Object* lamp = CreateNamed("Lamp", Object::kTypeShape | Object::kTypeLight);
    lamp->SetFlags(lamp->GetFlags() | Object::kFlagVisible);
    pManager->SetDisplayFilter(M::kDisplayFilterLights);
    EXPECT_TRUE(pManager->TestObjectVisibility(lamp));
    pManager->SetDisplayFilter(M::kDisplayFilterShapes);
    EXPECT_TRUE(pManager->TestObjectVisibility(lamp));
    pManager->SetDisplayFilter(M::kDisplayFilterCameras);
    EXPECT_FALSE(pManager->TestObjectVisibility(lamp));
}

// Checks the empty case, a single object and then a mix of object, navigation node and terrain
// chunk, for which the sphere's centre and radius are worked out by hand.
TEST_F(SceneSelection, BoundingSphereMergesBoxWise)
{
    Sphere sphere(Vector3(9.0f, 9.0f, 9.0f), 9.0f);
    // With nothing selected the call returns false and leaves the caller's sphere as it was,
    // radius 9 included.
    EXPECT_FALSE(pManager->ComputeSelectionBoundingSphere(sphere));
    EXPECT_EQ(sphere.radius, 9.0f);

    // A dummy at (1, 0, 0): a unit box, and the sphere through its corners.
    Object* ball = CreateNamed("Ball");
    ball->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), Transform::kGlobalSpace);
    // The transform has to be updated before the bounding box is recomputed, or the sphere read
    // next would not reflect the new position.
    ball->Update(true);
    ball->UpdateBoundingBox();
    const float radius = ball->GetBoundingSphere().radius;
    // Half the diagonal of a unit box is the square root of 0.75, about 0.866, so 0.8 is a lower
    // bound showing that the sphere encloses the corners and not just the faces.
    ASSERT_GT(radius, 0.8f);
    pManager->ToggleObjectSelection(ball);
    ASSERT_TRUE(pManager->ComputeSelectionBoundingSphere(sphere));
    EXPECT_FLOAT_EQ(sphere.center.x, 1.0f);
    EXPECT_FLOAT_EQ(sphere.center.y, 0.0f);
    EXPECT_FLOAT_EQ(sphere.radius, radius);

    // A navigation node at (1, 0, 5) and a chunk of box (0, 0, 0)-(2, 0, 0): the mean
    // of the three centres, the chunk merged box-wise, the node reached.
    SceneNavigationManager& navigation = *pScene->GetNavigationManager();
    AddNavigationNode(navigation, 1.0f, 0.0f, 5.0f);
    // The selection holds node indices. The node added above is number 0.
    Access::AddSelectedNavigationNode(*pManager, 0);
    ASSERT_TRUE(pScene->CreateTerrain());
    uint32_t chunk = 0;
    ASSERT_TRUE(pScene->GetTerrain()->AddChunk(chunk));
    pScene->GetTerrain()->SetChunkBoundingBoxAt(chunk, Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 0.0f)));
    pManager->SetTerrainChunkSelected(chunk, true, false);
    ASSERT_TRUE(pManager->ComputeSelectionBoundingSphere(sphere));
    // The mean of (1, 0, 0), (1, 0, 5) and (1, 0, 0); then the object's sphere merged
    // box-wise along z, the chunk inside it, and the node reached from the centre.
    const float z = (5.0f / 3.0f - radius) * 0.5f;
    // With a radius of about 0.866 the mean centre lies at z = 5/3. Merging the object's span of
    // -0.866 to 0.866 gives -0.866 to 1.667, whose middle is about 0.400. The node at z = 5 then
    // stretches the radius to about 4.600 without moving the centre. The chunk is flat in z and
    // symmetric about x = 1, so it shifts nothing.
    EXPECT_FLOAT_EQ(sphere.center.x, 1.0f);
    EXPECT_FLOAT_EQ(sphere.center.z, z);
    EXPECT_FLOAT_EQ(sphere.radius, 5.0f - z);
}

// Mixes two valid entries with ones whose target does not exist: a removed chunk, node 7 and a
// point on road layer 3. Stale entries must not pull on the mean centre or the radius.
TEST_F(SceneSelection, EntriesThatNameNothingAreLeftOutOfTheSphere)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& terrain = *pScene->GetTerrain();
    uint32_t chunk = 0;
    ASSERT_TRUE(terrain.AddChunk(chunk));
    terrain.SetChunkBoundingBoxAt(chunk, Box(Vector3(4.0f, 0.0f, 0.0f), Vector3(6.0f, 0.0f, 0.0f)));
    uint32_t second = 0;
    ASSERT_TRUE(terrain.AddChunk(second));
    pManager->SetTerrainChunkSelected(chunk, true, false);
    // The second chunk is selected first and removed afterwards, so the sphere is computed after a
    // selected chunk has gone.
    pManager->SetTerrainChunkSelected(second, true, false);
    terrain.RemoveChunkAt(second);
    SceneNavigationManager& navigation = *pScene->GetNavigationManager();
    AddNavigationNode(navigation, 5.0f, 0.0f, 0.0f);
    Access::AddSelectedNavigationNode(*pManager, 0);
    Access::AddSelectedNavigationNode(*pManager, 7);
    pManager->SetTerrainRoadPointSelected(pManager->EncodeTerrainRoadPoint(3, 0, 0), true);
    Sphere sphere;
    ASSERT_TRUE(pManager->ComputeSelectionBoundingSphere(sphere));
    // The chunk from x = 4 to 6 and the node at x = 5 share the centre 5, and the chunk's half
    // width gives the radius 1. An entry counted at the origin would drag the centre below 5.
    EXPECT_FLOAT_EQ(sphere.center.x, 5.0f);
    EXPECT_FLOAT_EQ(sphere.radius, 1.0f);
    // Asking for the position of a road point that does not exist yields zero, both by index and
    // as the last point.
    EXPECT_EQ(pManager->GetSelectedTerrainRoadPointPositionAt(0).x, 0.0f);
    EXPECT_EQ(pManager->GetLastSelectedTerrainRoadPointPosition().x, 0.0f);
}

// Clicking H selects G, A, H and B. The backup then depends on the group mode: only the root G in
// whole groups mode, each selected object in single objects mode.
TEST_F(SceneSelection, BackupCopiesRootsOnlyInWholeGroupsMode)
{
    pManager->ToggleObjectSelection(H);
    ASSERT_EQ(pManager->GetSelectedObjectCount(), 4u);
    pManager->BackupObjectSelection();
    ASSERT_EQ(pManager->GetCopyBuffer().GetCount(), 1u);
    Object* copy = pManager->GetCopyBuffer()[0];
    EXPECT_EQ(copy->GetType(), Object::kTypeGroup);
    // The copy belongs to no scene and starts with its low three edition flags cleared, so it does
    // not pass for a selected object.
    EXPECT_EQ(copy->GetScene(), nullptr);
    EXPECT_EQ(copy->GetEditionData()->GetFlags() & 0x7, 0u);
    pManager->SetGroupMode(M::kGroupModeSingleObjects);
    pManager->BackupObjectSelection();
    // The mode change keeps the selection, and the new backup replaces the former one: four
    // copies, not five. The pointer taken from the buffer above is not used past this point.
    EXPECT_EQ(pManager->GetCopyBuffer().GetCount(), 4u);
    pManager->ClearObjectSelectionBackup();
    EXPECT_EQ(pManager->GetCopyBuffer().GetCount(), 0u);
}

// Moves three selected objects to the to-be-deleted stack and brings them back. Each leaves the
// selection when deleted and returns to the scene without rejoining it.
TEST_F(SceneSelection, DeletedObjectsLeaveTheSelectionAndComeBackUnselected)
{
    pManager->SetGroupMode(M::kGroupModeSingleObjects);
    pManager->ToggleObjectSelection(Camera);
    pManager->ToggleObjectSelection(Dummy);
    pManager->ToggleObjectSelection(Light);
    // The walk takes the next object before deleting the current one.
    for (Object* o = pManager->GetFirstSelectedObject(Object::kTypeAny, false); o;)
    {
        Object* next = pManager->GetNextSelectedObject(o, Object::kTypeAny, false);
        EXPECT_TRUE(pManager->SetObjectAsToBeDeleted(o));
        o = next;
    }
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
    // The scene no longer finds the ID, yet the object itself is still alive on the stack, which
    // is why its ID can be read here.
    EXPECT_EQ(pScene->GetObject(Camera->GetID()), nullptr);
    // Restoring works last in, first out: deleted as Camera, Dummy, Light, they come back as
    // Light, Dummy, Camera.
    for (Object* expected : {Light, Dummy, Camera})
    {
        Object* restored = pManager->RestoreLastToBeDeletedObject();
        EXPECT_EQ(restored, expected);
        EXPECT_EQ(pScene->GetObject(expected->GetID()), expected);
        EXPECT_FALSE(pManager->IsObjectSelected(expected));
    }
    // An empty stack gives null.
    EXPECT_EQ(pManager->RestoreLastToBeDeletedObject(), nullptr);
}

TEST_F(SceneSelection, ARestoreRefusedByTheSceneKeepsTheObjectStacked)
{
    // Read before the deletion, so that another object can be created with the same ID.
    const uint32_t id = Dummy->GetID();
    ASSERT_TRUE(pManager->SetObjectAsToBeDeleted(Dummy));
    // Another object takes the ID meanwhile.
    Object* other = MakeLoose(0, id);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(pScene->AddObject(other, false));
    // Gives up the test's own reference; the scene goes on holding the object, which keeps the ID
    // taken.
    other->Release();
    // The scene cannot accept a second object with that ID, so the restore returns null. The count
    // of 1 shows that Dummy went back on the stack and was not lost, until the explicit release
    // empties it.
    EXPECT_EQ(pManager->RestoreLastToBeDeletedObject(), nullptr);
    EXPECT_EQ(pManager->GetToBeDeletedObjectCount(), 1u);
    pManager->ReleaseToBeDeletedObjects();
    EXPECT_EQ(pManager->GetToBeDeletedObjectCount(), 0u);
}

// Removal from the scene must clear each place where the manager remembers an object: the
// selection list, the main object and the preview.
TEST_F(SceneSelection, AnObjectRemovedAndReleasedIsNoLongerListed)
{
    pManager->SetGroupMode(M::kGroupModeSingleObjects);
    Object* loose = CreateNamed("Loose", Object::kTypeShape);
    // An extra reference keeps the object alive through its removal, so that its flags can still
    // be read. The matching Release follows that check.
    loose->AddRef();
    pManager->ToggleObjectSelection(Camera);
    pManager->ToggleObjectSelection(loose);
    pManager->ToggleObjectSelection(Dummy);
    pManager->SetMainObject(loose);
    // With the main object set and mesh faces as the filter, Loose, the one selected shape,
    // becomes the preview. All three places now point to it before it is removed.
    pManager->SetSelectionFilter(M::kSelectionFilterMeshFaces);
    ASSERT_EQ(pManager->GetPreviewObject(), loose);
    ASSERT_TRUE(pScene->RemoveObject(loose, true));
    EXPECT_EQ(Flags(loose), 0u);
    loose->Release();
    // A new object may now take the freed storage; the walk never meets the old one.
    Object* newcomer = CreateNamed("Newcomer", Object::kTypeShape);
    EXPECT_EQ(Walk(Object::kTypeAny, false), (Names{"Camera", "Dummy"}));
    EXPECT_EQ(pManager->GetMainObject(), nullptr);
    EXPECT_EQ(pManager->GetPreviewObject(), nullptr);
    EXPECT_FALSE(pManager->IsObjectSelected(newcomer));
    // Emptying the scene must also empty the selection, here of Camera and Dummy.
    pScene->RemoveAllObjects();
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
}

// The flags are written straight to the edition data, so the manager's list knows nothing of them
// until the rebuild.
TEST_F(SceneSelection, RebuildTakesTheFlagsInTableOrderAndNarrowsTheConstraints)
{
    Dummy->GetEditionData()->SetFlags(0x1);
    Camera->GetEditionData()->SetFlags(0x1);
    // 0x1FE is every constraint but bit 0, so the rebuild must forbid translation along X and
    // leave Y allowed. The reset before it gives the narrowing a known start.
    Camera->GetEditionData()->SetToolConstraints(0x1FE);
    pManager->ResetToolConstraints(true);
    pManager->RebuildObjectSelectionFromScene();
    std::vector<uint32_t> ids;
    for (Object* o = pManager->GetFirstSelectedObject(Object::kTypeAny, false); o;
         o = pManager->GetNextSelectedObject(o, Object::kTypeAny, false))
        ids.push_back(o->GetID());
    // Dummy was flagged first, but Camera comes first in the result: the order is that of the
    // scene's table and not that in which the flags were set.
    EXPECT_EQ(ids, (std::vector<uint32_t>{Camera->GetID(), Dummy->GetID()}));
    EXPECT_FALSE(pManager->GetToolConstraint(M::kConstraintTranslateX));
    EXPECT_TRUE(pManager->GetToolConstraint(M::kConstraintTranslateY));
}

// ---------------------------------------------------------------------------------
// Terrain and navigation lists

TEST_F(SceneSelection, RoadPointCodesPackTheirThreeIndices)
{
    // The layer sits above bit 20, the curve above bit 8 and the point in the low byte: 2 *
    // 0x100000 + 5 * 0x100 + 7 = 0x200507.
    EXPECT_EQ(pManager->EncodeTerrainRoadPoint(2, 5, 7), 0x200507u);
    unsigned int layer, curve, point;
    pManager->DecodeTerrainRoadPoint(0x200507, layer, curve, point);
    EXPECT_EQ(layer, 2u);
    EXPECT_EQ(curve, 5u);
    EXPECT_EQ(point, 7u);
    // All bits set give the largest value of each field: 12 bits for the layer, 12 for the curve
    // and 8 for the point. A point index above 255 would therefore not fit.
    pManager->DecodeTerrainRoadPoint(0xFFFFFFFF, layer, curve, point);
    EXPECT_EQ(layer, 4095u);
    EXPECT_EQ(curve, 4095u);
    EXPECT_EQ(point, 255u);
}

// No terrain exists in this test, so the lists store plain indices without checking them.
// Selecting twice leaves one entry, and deselecting an absent index does nothing.
TEST_F(SceneSelection, IndexListsSelectToggleAndClear)
{
    pManager->SetTerrainRoadLayerSelected(3, true);
    pManager->SetTerrainRoadLayerSelected(3, true);
    EXPECT_EQ(pManager->GetSelectedTerrainRoadLayerCount(), 1u);
    pManager->SetTerrainRoadLayerSelected(3, false);
    pManager->SetTerrainRoadLayerSelected(3, false);
    EXPECT_EQ(pManager->GetSelectedTerrainRoadLayerCount(), 0u);
    pManager->SetTerrainChunkSelected(4, true, true);
    pManager->SetTerrainChunkSelected(5, true, true);
    // With the last argument true a repeated index is not simply ignored. The outcome of 5, 4 fits
    // a list of 4, 5, 4 that loses its first 4 to the deselection.
    pManager->SetTerrainChunkSelected(4, true, true);
    pManager->SetTerrainChunkSelected(4, false, false);
    ASSERT_EQ(pManager->GetSelectedTerrainChunkCount(), 2u);
    EXPECT_EQ(pManager->GetSelectedTerrainChunkAt(0), 5u);
    EXPECT_EQ(pManager->GetSelectedTerrainChunkAt(1), 4u);
    pManager->ToggleTerrainChunkSelection(9);
    pManager->ToggleTerrainChunkSelection(9);
    EXPECT_EQ(pManager->GetSelectedTerrainChunkCount(), 2u);
    // An empty road point list answers with all bits set, a value that decodes like any other, so
    // callers must compare with it before decoding.
    EXPECT_EQ(pManager->GetLastSelectedTerrainRoadPoint(), 0xFFFFFFFFu);
    pManager->ToggleTerrainRoadPointSelection(0x100);
    pManager->SetTerrainMaterialLayerSelected(1, true);
    pManager->SetTerrainVegetationLayerSelected(2, true);
    pManager->SetTerrainModifierSelected(3, true);
    EXPECT_EQ(pManager->GetLastSelectedTerrainRoadPoint(), 0x100u);
    EXPECT_EQ(pManager->GetSelectedTerrainMaterialLayerAt(0), 1u);
    EXPECT_EQ(pManager->GetSelectedTerrainVegetationLayerAt(0), 2u);
    EXPECT_EQ(pManager->GetSelectedTerrainModifierAt(0), 3u);
    // Clearing touches the named list alone: chunks and material layers go, the vegetation entry
    // stays.
    pManager->ClearTerrainChunkSelection();
    pManager->ClearTerrainMaterialLayerSelection();
    EXPECT_EQ(pManager->GetSelectedTerrainChunkCount(), 0u);
    EXPECT_EQ(pManager->GetSelectedTerrainMaterialLayerCount(), 0u);
    EXPECT_EQ(pManager->GetSelectedTerrainVegetationLayerCount(), 1u);
}

// One deletion on two curves of three points each. A curve that loses all its points is removed,
// so it has no entry in the expected counts: {3} means that one curve is left.
struct RoadDeletion
{
    const char* pCase;
    std::vector<std::array<uint32_t, 2>> aListed; // curve, point
    std::vector<size_t> aPointsLeft;              // per curve
};

// Deletion has to cope with indices that shift as points go. With points 0 and 2 of a curve listed
// in ascending order, removing 0 first would turn 2 into 1, yet exactly one point must remain. The
// point numbered 5 does not exist and must leave its curve whole.
TEST_F(SceneSelection, DeletingRoadPointsRemovesThemAndEmptiedCurves)
{
    const RoadDeletion cases[] = {
        {"the three points of a curve", {{0, 0}, {0, 1}, {0, 2}}, {3}},
        {"the middle point", {{0, 1}}, {2, 3}},
        {"points of two curves, ascending", {{0, 0}, {0, 2}, {1, 1}}, {1, 2}},
        {"a point past the curve", {{0, 5}, {1, 0}}, {3, 2}},
    };
    for (const RoadDeletion& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        // A new terrain for each case brings back two full curves.
        pScene->DestroyTerrain();
        ASSERT_TRUE(pScene->CreateTerrain());
        Terrain& terrain = *pScene->GetTerrain();
        uint32_t layer = 0, curve = 0;
        ASSERT_TRUE(terrain.AddRoadLayer(layer));
        for (int k = 0; k < 2; ++k)
        {
            ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, curve));
            // The x coordinate equals the point's index, which lets the position check further
            // down compare directly with the listed index.
            for (int p = 0; p < 3; ++p)
                ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(float(p), 0.0f, float(k))));
        }
        for (const auto& listed : c.aListed)
            pManager->SetTerrainRoadPointSelected(pManager->EncodeTerrainRoadPoint(layer, listed[0], listed[1]), true);
        // With a single entry, that entry is also the last selected point; for the middle point
        // the x expected is 1.
        if (c.aListed.size() == 1)
        {
            EXPECT_EQ(pManager->GetLastSelectedTerrainRoadPointPosition().x, float(c.aListed[0][1]));
        }
        pManager->DeleteSelectedTerrainRoadPoints();
        EXPECT_EQ(pManager->GetSelectedTerrainRoadPointCount(), 0u);
        const auto& curves = terrain.GetRoadLayerAt(layer)->GetCurves();
        std::vector<size_t> left;
        for (uint32_t i = 0; i < curves.GetCount(); ++i)
            left.push_back(curves[i].GetPointCount());
        EXPECT_EQ(left, c.aPointsLeft);
    }
}

TEST_F(SceneSelection, ClearingNodesClearsTheMarksOfExistingNodesOnly)
{
    SceneNavigationManager& navigation = *pScene->GetNavigationManager();
    for (int i = 0; i < 3; ++i)
        AddNavigationNode(navigation, float(i), 0.0f, 0.0f);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Both selection bits and an unrelated flag are set, so the checks can tell that clearing
        // takes off 0x1 alone: 0x3 becomes 0x2 and the border flag stays.
        navigation.GetNodeAt(i).iSelectionFlags = 0x3;
        navigation.GetNodeAt(i).iFlags = SceneNavigationManager::kNodeFlagBorder;
    }
    // Five entries for three nodes, with one index that has no node and one repeated. The list
    // must end up empty whatever its entries name.
    for (uint32_t node : {2u, 7u, 0u, 1u, 1u})
        Access::AddSelectedNavigationNode(*pManager, node);
    pManager->ClearNavigationNodeSelection();
    EXPECT_EQ(pManager->GetSelectedNavigationNodeCount(), 0u);
    // The first three entries name 2, 7 (skipped) and 0: node 1 keeps its mark.
    EXPECT_EQ(navigation.GetNodeAt(0).iSelectionFlags, 0x2);
    EXPECT_EQ(navigation.GetNodeAt(1).iSelectionFlags, 0x3);
    EXPECT_EQ(navigation.GetNodeAt(2).iSelectionFlags, 0x2);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(navigation.GetNodeAt(i).iFlags, SceneNavigationManager::kNodeFlagBorder);
}

// ---------------------------------------------------------------------------------
// Paint brush and preview

TEST_F(SceneSelection, SplatVerticesComeFromTheTerrain)
{
    // Without a terrain there is nothing to project the splat on, so the call yields no vertices.
    pManager->ComputePaintBrushSplatVB(Vector2(1.0f, 1.0f), Vector2(2.0f, 2.0f), 0.0f);
    EXPECT_EQ(pManager->GetPaintBrushSplatVertices().GetCount(), 0u);
    ASSERT_TRUE(pScene->CreateTerrain());
    pManager->ComputePaintBrushSplatVB(Vector2(1.0f, 1.0f), Vector2(2.0f, 2.0f), 0.0f);
    Array<GFXVertexV1N1T2> expected;
    // The terrain is asked directly with the same arguments, so the test checks that the manager
    // passes its result on, whatever the heights are.
    ASSERT_TRUE(pScene->GetTerrain()->ComputeSplatVertices(Vector2(1.0f, 1.0f), Vector2(2.0f, 2.0f), 0.0f, expected));
    ASSERT_EQ(pManager->GetPaintBrushSplatVertices().GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pManager->GetPaintBrushSplatVertices()[i].vPosition.x, expected[i].vPosition.x);
    // Computing the vertices fills the array only; no vertex buffer exists yet.
    EXPECT_EQ(pManager->GetPaintBrushSplatVB(), nullptr);
    pManager->AddPaintBrushInnerCircleVertex(Vector3(1.0f, 2.0f, 3.0f));
    pManager->AddPaintBrushOuterCircleVertex(Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(pManager->GetPaintBrushInnerCircleVertexAt(0).y, 2.0f);
    EXPECT_EQ(pManager->GetPaintBrushOuterCircleVertexCount(), 1u);
    pManager->ClearPaintBrushOuterCircleVertices();
    EXPECT_EQ(pManager->GetPaintBrushOuterCircleVertexCount(), 0u);
}

// The manager shows a shape through one scene-less copy that it reuses. The selected faces belong
// to the current preview and last only as long as it does.
TEST_F(SceneSelection, PreviewOfShapesKeepsOneTemporaryCopy)
{
    Object* first = CreateNamed("First", Object::kTypeShape);
    Object* second = CreateNamed("Second", Object::kTypeShape);
    // A camera is not a shape, so the request is refused and no preview is set.
    pManager->SetTemporaryPreviewObject(Camera);
    EXPECT_EQ(pManager->GetPreviewObject(), nullptr);
    pManager->SetTemporaryPreviewObject(first);
    EXPECT_EQ(pManager->GetPreviewObject(), first);
    Object* temporary = pManager->GetTemporaryPreviewObject();
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->GetScene(), nullptr);
    Access::AddSelectedMeshFace(*pManager, 3);
    pManager->SetTemporaryPreviewObject(first);
    EXPECT_EQ(pManager->GetSelectedMeshFaceCount(), 1u) << "the same preview keeps the faces";
    pManager->SetTemporaryPreviewObject(second);
    EXPECT_EQ(pManager->GetSelectedMeshFaceCount(), 0u);
    // The same copy object is kept and refilled from the second shape, as its new name shows.
    EXPECT_EQ(pManager->GetTemporaryPreviewObject(), temporary);
    EXPECT_STREQ(temporary->GetEditionName(), "Second");
    // Without a preview the copy is no longer handed out, but it still exists: the next shape gets
    // the same pointer back. Clear is what drops it, and the saved pointer is not to be followed
    // after that.
    pManager->SetTemporaryPreviewObject(nullptr);
    EXPECT_EQ(pManager->GetPreviewObject(), nullptr);
    EXPECT_EQ(pManager->GetTemporaryPreviewObject(), nullptr);
    pManager->SetTemporaryPreviewObject(first);
    EXPECT_EQ(pManager->GetTemporaryPreviewObject(), temporary) << "kept until Clear";
    pManager->Clear();
    EXPECT_EQ(pManager->GetTemporaryPreviewObject(), nullptr);
}

// ---------------------------------------------------------------------------------
// Mesh explode

class MeshExplode : public SceneSelection
{
protected:
    // Each face has three vertices of its own, so the buffers below hold 30.
    static constexpr uint32_t kFaces = 10;

    // A shape whose one subset holds ten faces of distinct vertices, with positions,
    // normals, colours and three texture coordinate sets; indexed through an index
    // buffer of the identity when asked.
    Object* MakeShape(bool indexed)
    {
        GFXMesh* mesh = static_cast<GFXMesh*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh));
        GFXMeshSubset* subset = mesh->CreateSubset();
        GFXVertexBuffer* vb = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalColorTexture3,
                                            GFXVertexBuffer::kUsageStatic, kFaces * 3, &vb));
        vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
        for (uint32_t v = 0; v < kFaces * 3; ++v)
        {
            uint8_t* vertex = vb->GetLockedData() + size_t(v) * vb->GetStride();
            // The vertex number is woven into the position, the normal and the texture
            // coordinates, so a misplaced vertex shows up. Vertex 7 gets position (7, 14, 1),
            // normal (0, 1, 7) and (9, -7) in its third coordinate set.
            const float value = float(v);
            const Vector3 position(value, value * 2.0f, 1.0f);
            std::memcpy(vertex + vb->GetPositionOffset(), &position, 12);
            const Vector3 normal(0.0f, 1.0f, value);
            std::memcpy(vertex + vb->GetNormalOffset(), &normal, 12);
            // The colour is made non-zero so that the zeros expected in the result prove it was
            // cleared.
            std::memset(vertex + vb->GetColorOffset(), 0xAB, 4);
            for (uint8_t set = 0; set < 3; ++set)
            {
                const float uv[2] = {value + set, -value};
                std::memcpy(vertex + vb->GetTexCoordOffset(set), uv, 8);
            }
        }
        vb->Unlock();
        subset->SetVB(vb);
        // The subset keeps the buffer in use, so the reference from Create is given up. The index
        // buffer and, once the instance exists, the mesh are handled alike.
        vb->Release();
        if (indexed)
        {
            GFXIndexBuffer* ib = nullptr;
            EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStatic, kFaces * 3, &ib));
            ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
            // Indices 0 to 29 in order: face f uses vertices 3f to 3f + 2 exactly as in the plain
            // case, so both variants expect the same result.
            for (uint16_t i = 0; i < kFaces * 3; ++i)
                std::memcpy(ib->GetLockedData() + i * 2, &i, 2);
            ib->Unlock();
            subset->SetIB(ib);
            ib->Release();
        }
        Object* shape = CreateNamed("Shape", Object::kTypeShape);
        EXPECT_TRUE(shape->GetShapeAttributes()->CreateMeshInstance(mesh));
        mesh->Release();
        return shape;
    }
    // The vertex v of the source as the explode copies it: its bytes with the colour
    // cleared.
    static std::vector<uint8_t> Expected(uint32_t v, const GFXVertexBuffer& layout)
    {
        // Starts from zeros, so the colour and any byte not written below must be zero in the
        // result too. The offsets come from the result's own buffer.
        std::vector<uint8_t> bytes(layout.GetStride(), 0);
        const float value = float(v);
        const Vector3 position(value, value * 2.0f, 1.0f);
        std::memcpy(bytes.data() + layout.GetPositionOffset(), &position, 12);
        const Vector3 normal(0.0f, 1.0f, value);
        std::memcpy(bytes.data() + layout.GetNormalOffset(), &normal, 12);
        for (uint8_t set = 0; set < 3; ++set)
        {
            const float uv[2] = {value + set, -value};
            std::memcpy(bytes.data() + layout.GetTexCoordOffset(set), uv, 8);
        }
        return bytes;
    }
    // Checks that mesh holds the faces, in order, vertex by vertex.
    static void ExpectFaces(GFXMesh* mesh, const std::vector<uint32_t>& faces)
    {
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetSubsetCount(), 1u);
        GFXVertexBuffer* vb = mesh->GetSubset(0)->GetVB();
        ASSERT_EQ(vb->GetInUseCount(), faces.size() * 3);
        EXPECT_EQ(vb->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPositionNormalColorTexture3);
        ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
        for (size_t f = 0; f < faces.size(); ++f)
            for (uint32_t corner = 0; corner < 3; ++corner)
            {
                // Result face f is compared with source face faces[f]. With faces {2, 7}, the
                // second face's corner 1 is vertex 4 of the result and vertex 22 of the source.
                const uint8_t* vertex = vb->GetLockedData() + (f * 3 + corner) * vb->GetStride();
                EXPECT_EQ(std::vector<uint8_t>(vertex, vertex + vb->GetStride()), Expected(faces[f] * 3 + corner, *vb))
                    << "face " << faces[f] << " corner " << corner;
            }
        vb->Unlock();
    }
    // Sets up what a user's picking would leave behind. The preview comes first, because changing
    // it drops the faces already selected.
    void Preview(Object* shape, uint32_t subset, std::initializer_list<uint32_t> faces)
    {
        pManager->SetTemporaryPreviewObject(shape);
        Access::SetPickedMeshSubset(*pManager, subset);
        for (uint32_t face : faces)
            Access::AddSelectedMeshFace(*pManager, face);
    }
    ResourceFactory& Factory() { return *oKernel.GetResourceFactory(); }
};

// Splits the same ten faces with and without an index buffer. Both outputs must keep the faces in
// ascending source order, whatever the order of picking.
TEST_F(MeshExplode, SelectedFacesAndTheOthersBecomeTwoMeshes)
{
    for (bool indexed : {false, true})
    {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        Object* shape = MakeShape(indexed);
        // Picked as 7 then 2, but expected as 2 then 7.
        Preview(shape, 0, {7, 2});
        GFXMesh* rest = nullptr;
        GFXMesh* selected = nullptr;
        ASSERT_TRUE(pManager->ExplodeMeshFromSelection(&rest, &selected, String("Rest"), String("Picked")));
        ExpectFaces(selected, {2, 7});
        ExpectFaces(rest, {0, 1, 3, 4, 5, 6, 8, 9});
        EXPECT_EQ(Factory().SearchResource(Resource::kTypeMesh, String("Picked")), selected);
        // The source subset is indexed again.
        EXPECT_NE(shape->GetShapeAttributes()->GetMeshInstance()->GetMesh()->GetSubset(0)->GetIB(), nullptr);
        // The caller owns a reference to each output. Once it is released the name lookup finds
        // nothing, so the factory does not keep the mesh alive by itself.
        rest->Release();
        selected->Release();
        EXPECT_EQ(Factory().SearchResource(Resource::kTypeMesh, String("Picked")), nullptr);
        // The preview is dropped before its shape leaves the scene, and the next pass starts from
        // a new shape.
        pManager->SetTemporaryPreviewObject(nullptr);
        pScene->RemoveObject(shape, true);
    }
}

// A subset and a face list that leave one side of the split empty or name nothing in the mesh.
struct RefusedExplode
{
    const char* pCase;
    uint32_t iSubset;
    std::vector<uint32_t> aFaces;
};

// A refused split returns false, leaves both output pointers null and registers no mesh under
// either name. Selecting every face is refused as well, since no face would remain for the other
// mesh.
TEST_F(MeshExplode, NothingToSplitMakesNothing)
{
    std::vector<uint32_t> everyFace;
    for (uint32_t f = 0; f < kFaces; ++f)
        everyFace.push_back(f);
    const RefusedExplode cases[] = {
        {"no selected face", 0, {}},
        {"every face", 0, everyFace},
        {"only a face past the subset", 0, {12}},
        {"a pick that missed", 0xFFFFFFFF, {2}},
        {"a subset past the mesh", 1, {2}},
    };
    Object* shape = MakeShape(false);
    for (const RefusedExplode& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        // Setting the same shape again would keep the faces of the case before, so the preview
        // goes through null first.
        pManager->SetTemporaryPreviewObject(nullptr);
        pManager->SetTemporaryPreviewObject(shape);
        Access::SetPickedMeshSubset(*pManager, c.iSubset);
        for (uint32_t face : c.aFaces)
            Access::AddSelectedMeshFace(*pManager, face);
        GFXMesh* rest = nullptr;
        GFXMesh* selected = nullptr;
        EXPECT_FALSE(pManager->ExplodeMeshFromSelection(&rest, &selected, String("Rest"), String("Picked")));
        EXPECT_EQ(rest, nullptr);
        EXPECT_EQ(selected, nullptr);
        EXPECT_EQ(Factory().SearchResource(Resource::kTypeMesh, String("Rest")), nullptr);
        EXPECT_EQ(Factory().SearchResource(Resource::kTypeMesh, String("Picked")), nullptr);
    }
    // A listed face past the subset next to a real one: only the real one moves.
    pManager->SetTemporaryPreviewObject(nullptr);
    // Face 12 lies past the ten faces and is ignored without spoiling the split.
    Preview(MakeShape(false), 0, {12, 4});
    GFXMesh* rest = nullptr;
    GFXMesh* selected = nullptr;
    ASSERT_TRUE(pManager->ExplodeMeshFromSelection(&rest, &selected, String("Rest"), String("Picked")));
    ExpectFaces(selected, {4});
    // Only face 4 left, so nine faces or 27 vertices remain; counting face 12 as moved would give
    // 24.
    EXPECT_EQ(rest->GetSubset(0)->GetVB()->GetInUseCount(), (kFaces - 1) * 3);
    rest->Release();
    selected->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
