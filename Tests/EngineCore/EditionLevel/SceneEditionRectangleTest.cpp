/*
 * Checks what a rectangle drag selects in the scene editor, and how picked mesh faces are copied
 * into a highlight vertex buffer. One fixture sets up a camera with known near and far distances,
 * places things around the point it looks at, drags between two corners in projected coordinates
 * and reads the selection back from the edition manager. A drag toggles, so state carries over
 * from one drag to the next and the expected lists depend on their order. A second fixture builds
 * on the first with a four-subset preview shape, then compares highlight vertices with the source
 * vertices they came from.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainGridTestSupport.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "SceneEditionManagerTestAccess.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using M = SceneEditionManager;
using Access = SceneEditionManagerTestAccess;

// The active camera at (1, 0.5, 5) looking along -Z, near 1 and far 3: a point 1.5
// units ahead projects to depth 0 exactly, one 1.2 units ahead to about -0.5.
class SceneEditionRectangle : public EditorSceneFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first because it provides pScene. A fatal failure in there
        // returns only from that function, hence the null check on pScene before the manager is
        // asked for. The assertion then keeps the test body from running with a null manager.
        EditorSceneFixture::SetUp();
        pManager = pScene ? pScene->GetEditionManager() : nullptr;
        ASSERT_NE(pManager, nullptr);
        Camera = Place({1, 0.5f, 5}, Object::kTypeCamera);
        Camera->GetCameraAttributes()->SetMinViewDistance(1.0f);
        Camera->GetCameraAttributes()->SetMaxViewDistance(3.0f);
        // The matrices are computed after both view distances are set, since Project() reads the
        // resulting view-projection matrix. A test that changes a distance later has to call this
        // again.
        Camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
        pScene->SetActiveCamera(Camera);
    }
    Object* Place(const Vector3& position, uint32_t type = 0)
    {
        // Hidden objects are passed over by a drag, so the visible flag is set here. The update
        // comes last so that it works on the final flags and position.
        Object* object = CreateNamed("Placed", type);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
        return object;
    }
    Vector3 Project(const Vector3& point) const
    {
        // The result is in the same space as the corners given to Drag(): x and y run from -1 to 1
        // across the view, and z is the depth compared with the near and far bounds.
        return Camera->GetCameraAttributes()->GetViewProjectionMatrix().TransformVector44(point);
    }
    void Drag(const Vector2& start, const Vector2& end)
    {
        // Both corners must be stored before the toggle, which works on them. Whatever lies inside
        // flips its state, so the same drag made twice restores the selection it started from.
        pManager->SetRectangleSelectionStart(start);
        pManager->SetRectangleSelectionEnd(end);
        pManager->ToggleInRectangleSelection();
    }
    std::set<Object*> SelectedObjects() const
    {
        // The walk hands the previous object back to get the next one and ends on null. Collecting
        // into a set keeps the comparisons free of selection order.
        std::set<Object*> objects;
        for (Object* o = pManager->GetFirstSelectedObject(Object::kTypeAny, false); o;
             o = pManager->GetNextSelectedObject(o, Object::kTypeAny, false))
            objects.insert(o);
        return objects;
    }
    std::vector<uint32_t> Nodes() const
    {
        // Unlike SelectedObjects(), this keeps the manager's order, so comparisons against it also
        // check the order in which nodes were added.
        std::vector<uint32_t> nodes;
        for (uint32_t i = 0; i < pManager->GetSelectedNavigationNodeCount(); ++i)
            nodes.push_back(pManager->GetSelectedNavigationNodeAt(i));
        return nodes;
    }

    // Fetched from pScene in SetUp(), not created here.
    SceneEditionManager* pManager = nullptr;
    Object* Camera = nullptr;
};

// Points as navigation nodes: the rectangle, the frustum and the depth bounds are all
// strict.
TEST_F(SceneEditionRectangle, PointsOnTheBoundsAreOutside)
{
    SceneNavigationManager& navigation = *pScene->GetNavigationManager();
    // Two units ahead of the camera and 0.3 to its right. Its projected x becomes the right side
    // of the rectangle, so the comparison is made on exactly equal values.
    const Vector3 edge(1.3f, 0.6f, 3.0f);
    AddNavigationNode(navigation, edge.x, edge.y, edge.z);          // 0: on the rectangle's right edge
    AddNavigationNode(navigation, 1.0f, 0.5f, 5.0f - 1.2f);         // 1: depth about -0.5
    AddNavigationNode(navigation, 1.0f, 0.5f, 5.0f - 1.5f);         // 2: depth 0
    AddNavigationNode(navigation, 1.0f, 0.5f, 3.0f);                // 3: inside
    AddNavigationNode(navigation, 1.0f, 0.5f, 7.0f);                // 4: behind the camera
    // With near 1 and far 3 the depth at distance d is 2 - 3/d: -0.5 at 1.2, 0 at 1.5 and 0.5 at
    // 2. Nodes 1 and 2 are therefore between the camera planes and yet rejected, because a point
    // needs a depth above 0. Node 3, at 0.5, passes.
    ASSERT_NEAR(Project(navigation.GetNodeAt(1).vPosition).z, -0.5f, 1e-5f);
    ASSERT_EQ(Project(navigation.GetNodeAt(2).vPosition).z, 0.0f);
    const float right = Project(edge).x;
    pManager->SetSelectionFilter(M::kSelectionFilterNavigationNodes);
    Drag(Vector2(-1, -1), Vector2(right, 1));
    EXPECT_EQ(Nodes(), std::vector<uint32_t>({3}));
    // A hair further right takes the edge point in.
    Drag(Vector2(-1, -1), Vector2(right + 1e-4f, 1));
    // Node 3 was selected by the first drag and lies in this rectangle too, so it toggles off
    // while node 0 toggles on. That is why the list holds 0 alone and not both.
    EXPECT_EQ(Nodes(), std::vector<uint32_t>({0}));
}

// A node's mark and the list follow each other: dragged twice, the marks are clear and
// the list empty, and the border flags never change.
TEST_F(SceneEditionRectangle, NodesDraggedTwiceAreDeselected)
{
    // Four nodes stand at x 0.5, 0.8, 1.1 and 1.4, two units ahead and in view. The odd ones carry
    // the border flag, so a drag that wrote to iFlags instead of iSelectionFlags would show up in
    // the later comparison.
    SceneNavigationManager& navigation = *pScene->GetNavigationManager();
    for (int i = 0; i < 4; ++i)
        AddNavigationNode(navigation, 0.5f + 0.3f * float(i), 0.5f, 3.0f);
    AddNavigationNode(navigation, 30.0f, 0.5f, 3.0f); // out of view
    for (uint32_t i = 0; i < navigation.GetNodeCount(); ++i)
        navigation.GetNodeAt(i).iFlags = i % 2 ? SceneNavigationManager::kNodeFlagBorder : 0;
    pManager->SetSelectionFilter(M::kSelectionFilterNavigationNodes);
    Drag(Vector2(-1, -1), Vector2(1, 1));
    EXPECT_EQ(Nodes(), std::vector<uint32_t>({0, 1, 2, 3}));
    for (uint32_t i = 0; i < navigation.GetNodeCount(); ++i)
        EXPECT_EQ(navigation.GetNodeAt(i).iSelectionFlags & 0x1, i < 4 ? 1 : 0) << i;
    // The corners are swapped here, so this also shows that a drag from upper right to lower left
    // covers the same nodes.
    Drag(Vector2(1, 1), Vector2(-1, -1));
    EXPECT_TRUE(Nodes().empty());
    for (uint32_t i = 0; i < navigation.GetNodeCount(); ++i)
    {
        EXPECT_EQ(navigation.GetNodeAt(i).iSelectionFlags & 0x1, 0) << i;
        EXPECT_EQ(navigation.GetNodeAt(i).iFlags, i % 2 ? SceneNavigationManager::kNodeFlagBorder : 0) << i;
    }
    // A node marked beforehand is cleared and leaves the list.
    navigation.GetNodeAt(2).iSelectionFlags = 0x1;
    // The mark on the node and the entry in the list are separate pieces of state, so the test
    // sets both by hand to start from a matching pair. The drag then removes node 2 and adds the
    // other three in index order.
    Access::AddSelectedNavigationNode(*pManager, 2);
    Drag(Vector2(-1, -1), Vector2(1, 1));
    EXPECT_EQ(Nodes(), std::vector<uint32_t>({0, 1, 3}));
}

// An object counts by its position, not by the middle of its bounding box, and has to be visible,
// of a kind the filter admits and on a layer that is not frozen. Swapping the corners must give
// the same set.
TEST_F(SceneEditionRectangle, ObjectsAreToggledOnceInEitherDragDirection)
{
    Object* inside = Place({1.0f, 0.5f, 3.0f});
    Object* outside = Place({9.0f, 0.5f, 3.0f});
    // Its box middle lies far to the side, its position in view.
    Object* offset = Place({1.2f, 0.5f, 3.0f}, Object::kTypeSensor);
    uint32_t sensor = 0;
    ASSERT_TRUE(offset->GetSensorAttributes()->CreateSensor(sensor));
    // The sphere is local to the object at x = 1.2, which puts its centre near x = 9.2. The check
    // below confirms that the box centre projects past the right edge, so selecting this object
    // proves that its position was used.
    offset->GetSensorAttributes()->SetSensorLocalSphereAt(sensor, Sphere(Vector3(8, 0, 0), 0.1f));
    offset->Update(true);
    ASSERT_GT(Project(offset->GetBoundingBox().GetCenter()).x, 1.0f);
    Object* hidden = Place({0.8f, 0.5f, 3.0f});
    hidden->SetFlags(hidden->GetFlags() & ~uint32_t(Object::kFlagVisible));
    (void)outside;

    Drag(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    const std::set<Object*> forward = SelectedObjects();
    EXPECT_EQ(forward, std::set<Object*>({inside, offset}));
    Drag(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    EXPECT_TRUE(SelectedObjects().empty());
    Drag(Vector2(0.9f, 0.9f), Vector2(-0.9f, -0.9f));
    EXPECT_EQ(SelectedObjects(), forward);
    // Drags toggle, so the selection is emptied before the next filter is tried. Otherwise the
    // sensor would be switched off instead of on.
    pManager->ClearObjectSelection(true);

    // One kind only: the sensor filter takes the sensor alone.
    pManager->SetSelectionFilter(M::kSelectionFilterSensors);
    Drag(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    EXPECT_EQ(SelectedObjects(), std::set<Object*>({offset}));
    pManager->ClearObjectSelection(true);

    // A frozen layer keeps its objects out.
    pManager->SetSelectionFilter(M::kSelectionFilterAll);
    unsigned short layer = 0;
    ASSERT_TRUE(pManager->AddLayer(layer));
    // The object that the first drag selected is moved to the new layer and the layer is frozen,
    // so its absence from the last result can come only from the freeze. The sensor stays off that
    // layer and is still selected.
    ASSERT_TRUE(pManager->SetObjectLayer(inside, layer));
    ASSERT_TRUE(pManager->SetLayerFreeze(layer, true));
    Drag(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    EXPECT_EQ(SelectedObjects(), std::set<Object*>({offset}));
}

TEST_F(SceneEditionRectangle, FiltersWithoutAKindSelectNothing)
{
    // An object and a node share a spot in the middle of the view, where a working filter would
    // take one of them. Empty counts therefore come from the filter value and not from the
    // placement.
    Place({1.0f, 0.5f, 3.0f});
    AddNavigationNode(*pScene->GetNavigationManager(), 1.0f, 0.5f, 3.0f);
    for (uint32_t filter : {8u, 9u, 11u, 14u, 15u})
    {
        pManager->SetSelectionFilter(static_cast<M::SelectionFilter>(filter));
        Drag(Vector2(-1, -1), Vector2(1, 1));
        EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u) << filter;
        EXPECT_EQ(pManager->GetSelectedNavigationNodeCount(), 0u) << filter;
    }
    // Without an active camera nothing happens either.
    pScene->SetActiveCamera(nullptr);
    // The filter is put back to one that admits objects, so the missing camera is the sole reason
    // for the empty result.
    pManager->SetSelectionFilter(M::kSelectionFilterAll);
    Drag(Vector2(-1, -1), Vector2(1, 1));
    EXPECT_EQ(pManager->GetSelectedObjectCount(), 0u);
}

TEST_F(SceneEditionRectangle, RoadPointsAndChunksDraggedTwiceComeBack)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& terrain = *pScene->GetTerrain();
    // Two columns of four unit chunks from the origin.
    MakeGridTerrain(terrain, 2, 4, 1.0f, 2);
    // The first curve gets points 0 to 2 in view, at x 0.7, 1.0 and 1.3, and point 3 far to the
    // side at x = 30.
    uint32_t layer = 0, curve = 0;
    ASSERT_TRUE(terrain.AddRoadLayer(layer));
    ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, curve));
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(0.7f + 0.3f * float(p), 0.5f, 3.0f)));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(30.0f, 0.5f, 3.0f)));
    // A curve of 257 points in view: the last one's index does not fit a code.
    uint32_t longCurve = 0;
    ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, longCurve));
    for (int p = 0; p < 257; ++p)
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, longCurve, Vector3(1.0f, 0.5f, 3.0f)));

    pManager->SetSelectionFilter(M::kSelectionFilterRoadPoints);
    // Point 3 is out of view and selected beforehand, so neither drag may touch it. It stays first
    // in the list, followed by the dragged points.
    pManager->SetTerrainRoadPointSelected(pManager->EncodeTerrainRoadPoint(layer, curve, 3), true);
    Drag(Vector2(-1, -1), Vector2(1, 1));
    // One point from before, three of the short curve and 256 of the long one make 260, so the
    // last entry is at 259. Index 256 carried over into the curve part would read as point 0 of
    // the next curve, which the loop below rules out.
    ASSERT_EQ(pManager->GetSelectedTerrainRoadPointCount(), 1u + 3u + 256u);
    EXPECT_EQ(pManager->GetSelectedTerrainRoadPointAt(1), pManager->EncodeTerrainRoadPoint(layer, curve, 0));
    EXPECT_EQ(pManager->GetSelectedTerrainRoadPointAt(259), pManager->EncodeTerrainRoadPoint(layer, longCurve, 255));
    for (uint32_t i = 0; i < pManager->GetSelectedTerrainRoadPointCount(); ++i)
        EXPECT_NE(pManager->GetSelectedTerrainRoadPointAt(i), pManager->EncodeTerrainRoadPoint(layer, longCurve + 1, 0));
    Drag(Vector2(1, 1), Vector2(-1, -1));
    ASSERT_EQ(pManager->GetSelectedTerrainRoadPointCount(), 1u);
    EXPECT_EQ(pManager->GetSelectedTerrainRoadPointAt(0), pManager->EncodeTerrainRoadPoint(layer, curve, 3));

    // The chunk middles lie 1.5 to 4.5 units ahead: a far plane at 5 sees them.
    Camera->GetCameraAttributes()->SetMaxViewDistance(5.0f);
    // With the far distance still at 3, the chunk middles 3.5 and 4.5 units ahead would lie beyond
    // the far plane. The new distance takes effect in the matrices through this call.
    Camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    pManager->SetSelectionFilter(M::kSelectionFilterTerrainChunks);
    // The grid has 2 x 4 = 8 chunks, so no drag can reach index 100. It must stay at the front of
    // the list through both drags and be the one entry left at the end.
    pManager->SetTerrainChunkSelected(100, true, false);
    Drag(Vector2(-1, -1), Vector2(1, 1));
    std::vector<uint32_t> chunks;
    for (uint32_t i = 0; i < pManager->GetSelectedTerrainChunkCount(); ++i)
        chunks.push_back(pManager->GetSelectedTerrainChunkAt(i));
    EXPECT_EQ(chunks.front(), 100u);
    EXPECT_GT(chunks.size(), 1u);
    Drag(Vector2(1, 1), Vector2(-1, -1));
    ASSERT_EQ(pManager->GetSelectedTerrainChunkCount(), 1u);
    EXPECT_EQ(pManager->GetSelectedTerrainChunkAt(0), 100u);
}

// ---------------------------------------------------------------------------------
// Face selection

// Position, normal and texture coordinates of one vertex as a buffer holds them.
struct VertexValues
{
    // Entries 0 to 2 hold the position, 3 to 5 the normal, 6 and 7 the texture coordinates. The
    // comparison is bitwise without tolerance, which fits values that are expected to be plain
    // copies.
    float aValues[8];
    bool operator==(const VertexValues& other) const { return std::memcmp(aValues, other.aValues, sizeof(aValues)) == 0; }
};

VertexValues ReadVertex(GFXVertexBuffer& buffer, uint32_t vertex)
{
    // Each attribute is read through the buffer's own offsets and stride, so two buffers with
    // different layouts can still be compared. The lock is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    VertexValues values{};
    EXPECT_TRUE(buffer.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
    const uint8_t* data = buffer.GetLockedData() + size_t(vertex) * buffer.GetStride();
    std::memcpy(values.aValues, data + buffer.GetPositionOffset(), 12);
    std::memcpy(values.aValues + 3, data + buffer.GetNormalOffset(), 12);
    std::memcpy(values.aValues + 6, data + buffer.GetTexCoord0Offset(), 8);
    buffer.Unlock();
    return values;
}

// Ten distinct triangles at x offsets 0, 2, 4... (face f at x = 2f), counter-clockwise.
std::vector<Vector3> TenFaces(float y)
{
    // Three corners are written per face without sharing, so corner k of face f is entry 3f + k,
    // 30 in all. The height y tells the faces of one subset from those of another.
    std::vector<Vector3> corners;
    for (int f = 0; f < 10; ++f)
    {
        const float x = 2.0f * float(f);
        corners.insert(corners.end(), {Vector3(x, y, 0), Vector3(x, y, 1), Vector3(x + 1, y, 1)});
    }
    return corners;
}

// Gives every vertex of the buffer a normal and texture coordinates of its own.
void FillNormalsAndTexCoords(GFXVertexBuffer& buffer, float seed)
{
    // The seed is the subset number in MakePreview(). With seed 2, vertex 3 gets normal (2, 3, 1)
    // and texture coordinates (1.5, 2.25), so a copy from the wrong subset or vertex cannot
    // compare equal. The normals are markers and not of unit length.
    ASSERT_TRUE(buffer.Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    for (uint32_t v = 0; v < buffer.GetVertexCount(); ++v)
    {
        uint8_t* data = buffer.GetLockedData() + size_t(v) * buffer.GetStride();
        const float normal[3] = {seed, float(v), 1.0f};
        const float uv[2] = {0.5f * float(v), seed + 0.25f};
        std::memcpy(data + buffer.GetNormalOffset(), normal, sizeof(normal));
        std::memcpy(data + buffer.GetTexCoord0Offset(), uv, sizeof(uv));
    }
    buffer.Unlock();
}

// MakePreview() has to run before the other helpers, since they reach the meshes through Shape or
// through the manager's preview. Toggle() changes the selection, and Faces() and Highlight() show
// its two sides: the list of face numbers and the copied triangles, three vertices for each listed
// face.
class SceneEditionFaces : public SceneEditionRectangle
{
protected:
    // A shape whose subset 0 holds firstFaces triangles, then subsets of ten faces
    // without indices, with 16-bit and with 32-bit indices; it becomes the preview.
    void MakePreview(int firstFaces)
    {
        Shape = Place({0, 0, 0}, Object::kTypeShape);
        GFXMesh* mesh = new GFXMesh();
        std::vector<Vector3> first = TenFaces(-1.0f);
        // The size of subset 0 decides how many vertices the highlight can hold at first: ten
        // faces give 30, one face gives 3 and forces it to grow.
        first.resize(size_t(firstFaces) * 3);
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, first));
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, TenFaces(1.0f)));
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, TenFaces(2.0f), true, 2));
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, TenFaces(3.0f), true, 4));
        for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s)
            FillNormalsAndTexCoords(*mesh->GetSubset(s)->GetVB(), float(s));
        mesh->ComputeBoundingVolumes();
        ASSERT_TRUE(Shape->GetShapeAttributes()->CreateMeshInstance(mesh));
        // Subset() goes on reading this mesh through the instance, so the instance has to hold a
        // reference of its own by the time this one is given up.
        mesh->Release();
        Shape->Update(true);
        pManager->SetTemporaryPreviewObject(Shape);
        ASSERT_EQ(pManager->GetPreviewObject(), Shape);
        ASSERT_NE(Highlight(), nullptr);
    }
    GFXVertexBuffer* Highlight() const
    {
        // Each link may be missing, in which case the result is null. Growth can replace the
        // buffer, so ask again after toggling faces beyond its capacity instead of keeping an old
        // pointer.
        Object* preview = pManager->GetTemporaryPreviewObject();
        GFXMeshInstance* instance = preview ? preview->GetShapeAttributes()->GetMeshInstance() : nullptr;
        GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
        return mesh && mesh->GetSubsetCount() ? mesh->GetSubset(0)->GetVB() : nullptr;
    }
    GFXMeshSubset* Subset(uint32_t s) const { return Shape->GetShapeAttributes()->GetMeshInstance()->GetMesh()->GetSubset(s); }
    // The source vertex of corner k of face f of subset s.
    VertexValues SourceVertex(uint32_t s, uint32_t f, uint32_t k) const
    {
        // Without an index buffer the corner number is the vertex: face 7, corner 2 is 23. With
        // one, entry 23 is read at byte 46 for 16-bit or byte 92 for 32-bit indices, and its value
        // names the vertex. The index buffer is unlocked again before the vertex is read.
        GFXMeshSubset* subset = Subset(s);
        uint32_t vertex = 3 * f + k;
        if (GFXIndexBuffer* ib = subset->GetIB())
        {
            EXPECT_TRUE(ib->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
            if (ib->GetIndexSize() == 2)
            {
                uint16_t value;
                std::memcpy(&value, ib->GetLockedData() + 2 * vertex, 2);
                vertex = value;
            }
            else
                std::memcpy(&vertex, ib->GetLockedData() + 4 * vertex, 4);
            ib->Unlock();
        }
        return ReadVertex(*subset->GetVB(), vertex);
    }
    void Toggle(uint32_t subset, uint32_t face)
    {
        // The manager ignores a face whose subset is not the picked one, so the pick is set to
        // match before the toggle.
        Access::SetPickedMeshSubset(*pManager, subset);
        pManager->ToggleObjectFaceSelection(subset, face);
    }
    std::vector<uint32_t> Faces() const
    {
        std::vector<uint32_t> faces;
        for (uint32_t i = 0; i < pManager->GetSelectedMeshFaceCount(); ++i)
            faces.push_back(pManager->GetSelectedMeshFaceAt(i));
        return faces;
    }

    // Null until MakePreview() has placed it.
    Object* Shape = nullptr;
};

TEST_F(SceneEditionFaces, SelectedFacesAreCopiedAndRemovedByTheirPositions)
{
    MakePreview(10);
    GFXVertexBuffer& highlight = *Highlight();
    ASSERT_EQ(highlight.GetVertexCount(), 30u);
    // These are the subsets without indices, with 16-bit and with 32-bit indices. Each pass ends
    // with nothing selected, so the next one starts from an empty highlight.
    for (uint32_t s : {1u, 2u, 3u})
    {
        SCOPED_TRACE(s);
        Toggle(s, 2);
        Toggle(s, 7);
        ASSERT_EQ(highlight.GetInUseCount(), 6u);
        EXPECT_EQ(Faces(), std::vector<uint32_t>({2, 7}));
        // Triangles are appended in the order of selection: face 2 fills vertices 0 to 2 and face
        // 7 fills 3 to 5.
        for (uint32_t k = 0; k < 3; ++k)
        {
            EXPECT_EQ(ReadVertex(highlight, k), SourceVertex(s, 2, k)) << k;
            EXPECT_EQ(ReadVertex(highlight, 3 + k), SourceVertex(s, 7, k)) << k;
        }
        Toggle(s, 7);
        EXPECT_EQ(highlight.GetInUseCount(), 3u);
        EXPECT_EQ(Faces(), std::vector<uint32_t>({2}));
        // Removing the first triangle moves the later ones down.
        Toggle(s, 5);
        Toggle(s, 2);
        EXPECT_EQ(Faces(), std::vector<uint32_t>({5}));
        ASSERT_EQ(highlight.GetInUseCount(), 3u);
        // Face 5 was copied to vertices 3 to 5 and must now start at 0. Checking its content shows
        // that the triangle really moved and that not just the count shrank.
        EXPECT_EQ(ReadVertex(highlight, 0), SourceVertex(s, 5, 0));
        Toggle(s, 5);
        EXPECT_TRUE(Faces().empty());
        EXPECT_EQ(highlight.GetInUseCount(), 0u);
    }
    // A subset other than the picked one changes nothing.
    Access::SetPickedMeshSubset(*pManager, 1);
    pManager->ToggleObjectFaceSelection(2, 3);
    EXPECT_TRUE(Faces().empty());
    EXPECT_EQ(highlight.GetInUseCount(), 0u);
}

TEST_F(SceneEditionFaces, AFaceWhoseMeshMovedStaysListed)
{
    MakePreview(10);
    Toggle(1, 4);
    GFXVertexBuffer& source = *Subset(1)->GetVB();
    ASSERT_TRUE(source.Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    for (uint32_t v = 0; v < source.GetVertexCount(); ++v)
    {
        float* position = reinterpret_cast<float*>(source.GetLockedData() + size_t(v) * source.GetStride() + source.GetPositionOffset());
        // Raising each source vertex by 0.5 after the copy leaves the highlight triangle at the
        // old height. The second toggle finds no triangle at the face's present position, so it
        // removes nothing, and it does not add a second copy either.
        position[1] += 0.5f;
    }
    source.Unlock();
    Toggle(1, 4);
    EXPECT_EQ(Faces(), std::vector<uint32_t>({4}));
    EXPECT_EQ(Highlight()->GetInUseCount(), 3u);
}

// The highlight starts with the capacity of the first subset: three vertices here.
TEST_F(SceneEditionFaces, TheHighlightGrowsAndBadIndicesChangeNothing)
{
    MakePreview(1);
    GFXVertexBuffer* highlight = Highlight();
    ASSERT_EQ(highlight->GetVertexCount(), 3u);
    // The first triangle fills the buffer, and the second and third need room for 6 and then 9
    // vertices. The loop after this checks that the earlier triangles survived the growth.
    for (uint32_t f : {0u, 1u, 2u})
        Toggle(1, f);
    highlight = Highlight();
    EXPECT_EQ(Faces(), std::vector<uint32_t>({0, 1, 2}));
    ASSERT_EQ(highlight->GetInUseCount(), 9u);
    EXPECT_GE(highlight->GetVertexCount(), 9u);
    for (uint32_t f = 0; f < 3; ++f)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(ReadVertex(*highlight, 3 * f + k), SourceVertex(1, f, k)) << f << " " << k;
    EXPECT_FALSE(highlight->IsLocked());

    // Faces and subsets that name nothing change nothing.
    for (uint32_t s : {1u, 2u, 3u})
        for (uint32_t f : {10u, 40u, 0x55555556u, 0xFFFFFFFFu})
        {
            // Face 10 is the first past the end. 0x55555556 times 3 is 0x100000002, which wraps to
            // 2 in 32 bits, so a range check made after such a multiplication would accept it.
            // 0xFFFFFFFF covers the upper end, where adding to the face number wraps as well.
            Toggle(s, f);
            EXPECT_EQ(Faces(), std::vector<uint32_t>({0, 1, 2})) << s << " " << f;
            EXPECT_EQ(highlight->GetInUseCount(), 9u);
        }
    // A missed pick passes back subset 0xFFFFFFFF with an old face.
    Toggle(0xFFFFFFFFu, 1);
    // The mesh has subsets 0 to 3, so 4 is the first number past them. Toggle() makes it the
    // picked subset too, so the refusal cannot come from a mismatch with the pick.
    Toggle(4, 1);
    EXPECT_EQ(Faces(), std::vector<uint32_t>({0, 1, 2}));
    EXPECT_EQ(highlight->GetInUseCount(), 9u);
}

// An index that names a vertex past the source buffer makes the face refused.
TEST_F(SceneEditionFaces, AnIndexPastTheVerticesIsRefused)
{
    MakePreview(10);
    GFXIndexBuffer* ib = Subset(2)->GetIB();
    ASSERT_NE(ib, nullptr);
    ASSERT_TRUE(ib->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    const uint16_t past = 5000;
    // The offset is two bytes per index, three indices per face, face 6: byte 36, the first corner
    // of that face. The subset was built from 30 corners, so 5000 is far outside its vertices.
    std::memcpy(ib->GetLockedData() + 2 * 3 * 6, &past, 2);
    ib->Unlock();
    Toggle(2, 6);
    EXPECT_TRUE(Faces().empty());
    EXPECT_EQ(Highlight()->GetInUseCount(), 0u);
    // The refusal concerns the damaged face alone. Its neighbour in the same index buffer can
    // still be selected, and the refused one has left no entry behind.
    Toggle(2, 5);
    EXPECT_EQ(Faces(), std::vector<uint32_t>({5}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
