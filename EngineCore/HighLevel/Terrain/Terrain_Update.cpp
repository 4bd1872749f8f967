// The terrain's frame update: the chunk tree's level of detail, the visible chunks and
// the vegetation instances the renderer draws.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Quarrion::EngineCore
{

namespace
{
// An anchor's scale byte times this gives the scale over 127, the scale of its axis bytes.
constexpr float kAnchorAxisScale = 3.0878495e-5f;

// The radius around an instance that the frustum planes must clear: from the grass
// size, or from the bounding sphere of the layer's model mesh; false when a mesh layer
// has no mesh to draw.
bool ComputeVegetationReach(const TerrainVegetationLayer& layer, float& reach)
{
    // Grass needs no mesh: its reach is twice the diagonal of its size, so a size of 3 by 4 gives
    // 10.
    if (layer.GetType() == TerrainVegetationLayer::kTypeGrass)
    {
        const Vector2& size = layer.GetGrassSize();
        reach = 2.0f * std::sqrt(size.x * size.x + size.y * size.y);
        return true;
    }
    const ObjectModel* model = layer.GetMeshModel();
    const Object* object = model ? model->GetDefaultObject() : nullptr;
    if (!object || !(object->GetType() & Object::kTypeShape))
        return false;
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh)
        return false;
    reach = 2.0f * mesh->GetBoundingSphere().radius;
    return true;
}

// 255 up to half the squared view distance, then falling linearly to 0 at its end.
uint32_t ComputeVegetationFade(float squaredDistance, float half, float inverseHalf)
{
    // Works on squared distances throughout. For a view distance of 10, half is 50 and inverseHalf
    // 0.02, so a squared distance of 75 gives 127. Fading therefore starts at about 71 percent of
    // the view distance.
    if (squaredDistance <= half)
        return 255;
    const float fade = ((half - squaredDistance) * inverseHalf + 1.0f) * 255.0f;
    // Catches negative and NaN results before the conversion to unsigned.
    if (!(fade > 0.0f))
        return 0;
    return fade >= 255.0f ? 255u : uint32_t(fade);
}

// One plane with the whole sphere of radius reach behind it is enough to reject. A sphere near a
// corner of the frustum can pass although it is outside, which costs a needless instance but never
// drops a visible one.
bool IsOutsideFrustumPlanes(const Frustum& frustum, const Vector3& point, float reach)
{
    for (uint32_t p = 0; p < 6; ++p)
        if (frustum.GetPlane(p).GetSignedDistance(point) < -reach)
            return true;
    return false;
}
} // namespace

// Sorts the farthest chunk first: squared distances 100 and 25 give -1, which puts 100 in front.
// Squares order the same way as the distances themselves.
int Terrain::ChunkSortFunc(const void* first, const void* second)
{
    const float a = static_cast<const VisibleChunk*>(first)->fDistance;
    const float b = static_cast<const VisibleChunk*>(second)->fDistance;
    if (a > b)
        return -1;
    if (a == b)
        return 0;
    return 1;
}

// Runs in a fixed order: tree detail, emptying of the instance lists, culling of chunks, sorting,
// then filling. Without a camera nothing changes.
void Terrain::Update(Object* camera)
{
    if (!camera)
        return;
    // Comes before the vegetation test, because the ground needs its level of detail even on a
    // terrain without vegetation.
    oChunkTree.Update(camera);
    if (aVegetationLayers.GetCount() == 0)
        return;
    // Emptied before the camera's attributes are checked, so a camera without them leaves nothing
    // to draw rather than the instances of the last frame.
    for (TerrainVegetationLayer* layer : aVegetationLayers)
        layer->GetInstances().RemoveAll(false);
    const ObjectCameraAttributes* attributes = camera->GetCameraAttributes();
    if (!attributes)
        return;
    const Vector3 eye = camera->ComputeGlobalTranslation();
    const Frustum& frustum = attributes->GetFrustum();
    const SceneSectorManager* sectors = pScene ? pScene->GetSectorManager() : nullptr;
    // -1 stands for no known sector. Without a sector manager eyeSector stays -1, and the test in
    // the loop then stops before it reaches the null pointer.
    const int32_t eyeSector = sectors ? sectors->FindSector(eye) : -1;
    aVisibleChunks.RemoveAll(false);
    for (uint32_t j = 0; j < aChunks.GetCount(); ++j)
    {
        const TerrainChunk& chunk = *aChunks[j];
        const Object* object = chunk.GetObject();
        const int32_t sector = object ? object->GetSector() : -1;
        // Sectors can rule a chunk out only when both the chunk's and the eye's are known;
        // otherwise the frustum alone decides.
        if (sector != -1 && eyeSector != -1 && !sectors->IsSectorVisible(sector, eyeSector))
            continue;
        const Frustum::Result result = frustum.Intersect(chunk.GetBoundingBox());
        if (result == Frustum::kOutside)
            continue;
        VisibleChunk entry;
        const Vector3 position = object ? object->ComputeGlobalTranslation() : Vector3();
        entry.fDistance = (eye - position).GetSquaredLength();
        // A chunk wholly inside the frustum is marked so that its anchors can skip the plane tests
        // later.
        entry.iFlags = result == Frustum::kInside ? uint32_t(VisibleChunk::kFlagInsideFrustum) : 0u;
        entry.iChunk = j;
        aVisibleChunks.Add(entry);
    }
    // qsort moves entries as raw bytes, so VisibleChunk must stay trivially copyable.
    if (aVisibleChunks.GetCount() > 1)
        std::qsort(aVisibleChunks.GetItems(), aVisibleChunks.GetCount(), sizeof(VisibleChunk), &ChunkSortFunc);
    FillVegetationInstances(eye, frustum);
}

// Only appends, so Update must have emptied the instance lists and rebuilt aVisibleChunks first.
// Each layer's instances follow the chunk order, farthest chunk first; within a chunk they keep
// the order of the anchors.
void Terrain::FillVegetationInstances(const Vector3& eye, const Frustum& frustum)
{
    for (const VisibleChunk& visible : aVisibleChunks)
    {
        TerrainChunk& chunk = *aChunks[visible.iChunk];
        const Vector3 origin = chunk.GetObject() ? chunk.GetObject()->ComputeGlobalTranslation() : Vector3();
        const bool inside = (visible.iFlags & VisibleChunk::kFlagInsideFrustum) != 0;
        const Box& box = chunk.GetBoundingBox();
        // Estimates how near the chunk comes to the eye: the distance to its origin less half the
        // box diagonal, never below 0. At 100 units with a diagonal of 40 this gives 80, so a
        // layer with a view distance of 70 is skipped without looking at its anchors.
        const float far = std::max(0.0f, (eye - origin).GetLength() - 0.5f * (box.max - box.min).GetLength());
        auto& table = chunk.GetVegetationInfos();
        for (uint32_t k = 0; k < table.GetCount(); ++k)
        {
            // A chunk record may name a layer the block does not have: its anchors are
            // kept (and saved again) but not drawn.
            const uint32_t key = *table.GetKeyAt(k);
            if (key >= aVegetationLayers.GetCount())
                continue;
            TerrainVegetationLayer& layer = *aVegetationLayers[key];
            const float viewDistance = layer.GetGrassViewDistance();
            const float squaredView = viewDistance * viewDistance;
            const float half = squaredView * 0.5f;
            // A view distance near 0 would divide by zero here; an inverse of 0 makes the fade a
            // constant 255 instead.
            const float inverseHalf = std::fabs(half) < 1e-6f ? 0.0f : 1.0f / half;
            float reach = 0.0f;
            if (!ComputeVegetationReach(layer, reach) || far > viewDistance)
                continue;
            // Takes the table position k, not the layer index key. It must run before the loop
            // below reads the anchors of that entry.
            chunk.UpdateVegetationLayer(eye, k);
            const Vector2& size = layer.GetGrassSize();
            // One factor for each axis of the instance: the first and third share size.x, the
            // second takes size.y.
            const float sizes[3] = {size.x, size.y, size.x};
            Array<GFXEntityAnchor>& instances = layer.GetInstances();
            for (const TerrainChunk::EntityAnchor& anchor : table.GetAt(k)->aAnchors)
            {
                const Vector3 position = origin + anchor.vPosition;
                const float squaredDistance = (eye - position).GetSquaredLength();
                if (squaredDistance > squaredView)
                    continue;
                // The distance test comes first as the cheaper one, and the planes are tried only
                // for chunks that straddle the frustum's edge.
                if (!inside && IsOutsideFrustumPlanes(frustum, position, reach))
                    continue;
                GFXEntityAnchor instance;
                const uint32_t rgba = anchor.oColor.GetRGBA();
                // The low byte of the anchor's colour holds its scale, not an opacity. A scale
                // byte of 255 gives 1/127, so an axis byte of 127 comes out as 1 before the size
                // is applied.
                const float scale = float(rgba & 0xFF) * kAnchorAxisScale;
                float* m = instance.mTransform.m;
                for (uint32_t axis = 0; axis < 3; ++axis)
                {
                    // Each axis fills three of four consecutive floats, the fourth being 0; the
                    // position goes into elements 12 to 14.
                    for (uint32_t c = 0; c < 3; ++c)
                        m[4 * axis + c] = float(anchor.aAxes[axis][c]) * scale * sizes[axis];
                    m[4 * axis + 3] = 0.0f;
                }
                m[12] = position.x;
                m[13] = position.y;
                m[14] = position.z;
                m[15] = 1.0f;
                // The fade takes the place of the scale byte, which is already in the matrix by
                // now, and the upper three bytes pass through. A colour of 0x11223380 with a fade
                // of 127 becomes 0x1122337F.
                instance.oColor.SetRGBA((rgba & 0xFFFFFF00u) | ComputeVegetationFade(squaredDistance, half, inverseHalf));
                instances.Add(instance);
            }
        }
    }
}

} // namespace Quarrion::EngineCore
