#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

// The terrain selections of the editor: the selected chunks' boxes, the weights of the
// selected material layers painted over the selected chunks, and the roads of the
// selected road layers with their selected points.
namespace Quarrion::EngineCore
{

namespace
{

constexpr uint32_t kTerrainChunkColor = 0x218851FF;
constexpr uint32_t kTerrainPreviewColor = 0x000000C0;
constexpr uint32_t kTerrainRoadCrossColor = 0x8080807F;
constexpr uint32_t kTerrainRoadEdgeColor = 0x808022FF;
constexpr uint32_t kTerrainRoadPolygonColor = 0x802280FF;
constexpr uint32_t kTerrainRoadCurveColor = 0x228080FF;
constexpr uint32_t kTerrainRoadPointColor = 0x8022807F;
constexpr uint32_t kTerrainSelectedRoadPointColor = 0x800000FF;
constexpr float kTerrainRoadPointRadius = 0.05f;
constexpr float kTerrainSelectedRoadPointRadius = 0.2f;
constexpr uint32_t kTerrainRoadSegmentsPerSpan = 8;

// The selection lists belong to the host and outlive edits of the terrain: an index
// the terrain no longer has names nothing.
TerrainChunk* TerrainSelectedChunk(const Terrain& terrain, uint32_t index)
{
    return index < terrain.GetChunkCount() ? terrain.GetChunkAt(index) : nullptr;
}

// The vertex of the chunk mesh that takes mask sample (x, y) for the chunk size in
// quads; false for a size whose vertex grid the mask does not follow.
bool TerrainMaskSampleVertex(uint32_t chunkSize, uint32_t x, uint32_t y, uint32_t& vertex)
{
    switch (chunkSize)
    {
    case 8: vertex = x / 4 + (y / 4) * 9; return true;
    case 16: vertex = x / 2 + (y / 2) * 17; return true;
    case 32: vertex = x + y * 33; return true;
    default: return false;
    }
}

// The chunk's geometry: its shape object's mesh, or null.
GFXMesh* TerrainChunkMesh(const TerrainChunk& chunk)
{
    const Object* object = chunk.GetObject();
    const ObjectShapeAttributes* shape =
        object && (object->GetType() & Object::kTypeShape) ? object->GetShapeAttributes() : nullptr;
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance ? instance->GetMesh() : nullptr;
}

uint32_t TerrainMeshVertexCount(const GFXMesh& mesh)
{
    const GFXMeshSubset* subset = mesh.GetSubsetCount() > 0 ? mesh.GetSubset(0) : nullptr;
    const GFXVertexBuffer* vertices = subset ? subset->GetVB() : nullptr;
    return vertices ? vertices->GetVertexCount() : 0;
}

// Preview slot j holding at least count vertices: the slot's buffer, or a new one
// appended or put in place of one too small. Null when none could be made.
GFXVertexBuffer* TerrainPreviewBuffer(Array<GFXVertexBuffer*>& buffers, uint32_t slot, uint32_t count)
{
    GFXVertexBuffer* buffer = slot < buffers.GetCount() ? buffers[slot] : nullptr;
    if (buffer && buffer->GetVertexCount() >= count)
        return buffer;
    GFXVertexBuffer* made = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, GFXVertexBuffer::kUsageStreamed, count, &made))
        return nullptr;
    if (buffer)
    {
        buffer->Release();
        buffers[slot] = made;
    }
    else if (buffers.Add(made) == Array<GFXVertexBuffer*>::kInvalidIndex)
    {
        made->Release();
        return nullptr;
    }
    return made;
}

// Each sample's weight, halved, in all four bytes of its vertex's colour: the last
// sample written to a vertex wins.
void TerrainFillPreview(GFXVertexBuffer& buffer, const TerrainMaskMap& mask, uint32_t chunkSize)
{
    uint8_t* data = buffer.GetLockedData();
    const uint32_t stride = buffer.GetStride();
    const uint32_t offset = buffer.GetColorOffset();
    const uint32_t size = mask.GetSize();
    for (uint32_t x = 0; x < size; ++x)
        for (uint32_t y = 0; y < size; ++y)
        {
            uint32_t vertex = 0;
            if (!TerrainMaskSampleVertex(chunkSize, x, y, vertex))
                return;
            const uint8_t half = uint8_t(mask.GetValue(uint8_t(x), uint8_t(y)) / 2);
            std::memset(data + vertex * stride + offset, half, 4);
        }
}

void TerrainDrawMaterialLayerPreviews(RendererEditionManager& manager, Scene& scene, const Terrain& terrain,
                                      const SceneEditionManager& edition)
{
    Renderer* renderer = manager.GetRenderer();
    GFXDevice* device = renderer ? renderer->GetDevice() : nullptr;
    // The chunk is drawn as the active camera sees it: without one there is nothing to
    // draw it for, and no slot is used.
    Object* camera = scene.GetActiveCamera();
    if (!device || !camera)
        return;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    device->RemoveAllLights();

    const uint32_t chunkSize = terrain.GetChunkSize();
    uint32_t slot = 0;
    for (uint32_t l = 0; l < edition.GetSelectedTerrainMaterialLayerCount(); ++l)
    {
        const uint32_t layerIndex = edition.GetSelectedTerrainMaterialLayerAt(l);
        TerrainMaterialLayer* layer =
            layerIndex < terrain.GetMaterialLayerCount() ? terrain.GetMaterialLayerAt(layerIndex) : nullptr;
        if (!layer)
            continue;
        for (uint32_t c = 0; c < edition.GetSelectedTerrainChunkCount(); ++c)
        {
            const uint32_t chunkIndex = edition.GetSelectedTerrainChunkAt(c);
            const TerrainChunk* chunk = TerrainSelectedChunk(terrain, chunkIndex);
            const GFXMesh* mesh = chunk ? TerrainChunkMesh(*chunk) : nullptr;
            const TerrainMaskMap* mask = layer->GetChunks().GetMask(chunkIndex);
            if (!mesh || !mask)
                continue;
            const uint32_t vertexCount = TerrainMeshVertexCount(*mesh);
            if (vertexCount == 0)
                continue;
            // A mask larger than the chunk's vertex grid would write past the buffer.
            const uint32_t last = mask->GetSize() > 0 ? mask->GetSize() - 1u : 0u;
            uint32_t farthest = 0;
            if (mask->GetSize() > 0 && TerrainMaskSampleVertex(chunkSize, last, last, farthest) &&
                farthest >= vertexCount)
                continue;
            GFXVertexBuffer* buffer = TerrainPreviewBuffer(manager.GetMaterialLayerPreviewBuffers(), slot, vertexCount);
            if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
                continue;
            TerrainFillPreview(*buffer, *mask, chunkSize);
            buffer->Unlock();
            renderer->DrawShapeObjectGeometry(camera, chunk->GetObject(), GFXColor(kTerrainPreviewColor), false, true,
                                              false, false, false, 1.0f, buffer);
            ++slot;
        }
    }
}

// A road's band, control polygon, curve and control points.
void TerrainQueueRoad(RendererEditionManager& manager, const Curve3& road, float width)
{
    const uint32_t count = road.GetPointCount();
    if (count > 1)
    {
        const uint32_t segments = kTerrainRoadSegmentsPerSpan * (count - 1);
        const auto at = [&road, segments](uint32_t s) { return road.Evaluate(float(s) / float(segments)); };
        const auto side = [width](const Vector3& d) { return Vector3(-d.z, 0.0f, d.x) * width; };
        Vector3 a = at(0), b = at(1);
        for (uint32_t s = 1; s <= segments; ++s)
        {
            const Vector3 d = (b - a).GetNormalized();
            const Vector3 next = s < segments ? at(s + 1) : b;
            // The edges meet the next segment's offset points, so they join at a bend.
            const Vector3 dNext = s < segments ? (next - b).GetNormalized() : d;
            manager.QueryDraw3DLine(a + side(d), a - side(d), GFXColor(kTerrainRoadCrossColor));
            manager.QueryDraw3DLine(a + side(d), b + side(dNext), GFXColor(kTerrainRoadEdgeColor));
            manager.QueryDraw3DLine(a - side(d), b - side(dNext), GFXColor(kTerrainRoadEdgeColor));
            a = b;
            b = next;
        }
        for (uint32_t k = 1; k < count; ++k)
            manager.QueryDraw3DLine(road.GetPointAt(k - 1), road.GetPointAt(k), GFXColor(kTerrainRoadPolygonColor));
        Vector3 previous = at(0);
        for (uint32_t s = 1; s <= segments; ++s)
        {
            const Vector3 current = at(s);
            manager.QueryDraw3DLine(previous, current, GFXColor(kTerrainRoadCurveColor));
            previous = current;
        }
    }
    for (uint32_t k = 0; k < count; ++k)
        manager.QueryDraw3DSphere(road.GetPointAt(k), kTerrainRoadPointRadius, GFXColor(kTerrainRoadPointColor));
}

void TerrainQueueRoads(RendererEditionManager& manager, const Terrain& terrain, const SceneEditionManager& edition)
{
    for (uint32_t l = 0; l < edition.GetSelectedTerrainRoadLayerCount(); ++l)
    {
        const uint32_t layerIndex = edition.GetSelectedTerrainRoadLayerAt(l);
        const TerrainRoadLayer* layer =
            layerIndex < terrain.GetRoadLayerCount() ? terrain.GetRoadLayerAt(layerIndex) : nullptr;
        if (!layer)
            continue;
        for (const Curve3& road : layer->GetCurves())
            TerrainQueueRoad(manager, road, layer->GetInnerWidth());
    }
    for (uint32_t i = 0; i < edition.GetSelectedTerrainRoadPointCount(); ++i)
    {
        unsigned int layerIndex = 0, curveIndex = 0, pointIndex = 0;
        edition.DecodeTerrainRoadPoint(edition.GetSelectedTerrainRoadPointAt(i), layerIndex, curveIndex, pointIndex);
        const TerrainRoadLayer* layer =
            layerIndex < terrain.GetRoadLayerCount() ? terrain.GetRoadLayerAt(layerIndex) : nullptr;
        const Curve3* road =
            layer && curveIndex < layer->GetCurves().GetCount() ? &layer->GetCurves()[curveIndex] : nullptr;
        if (road && pointIndex < road->GetPointCount())
            manager.QueryDraw3DSphere(road->GetPointAt(pointIndex), kTerrainSelectedRoadPointRadius,
                                      GFXColor(kTerrainSelectedRoadPointColor));
    }
}

} // namespace

bool RendererEditionManager::DrawTerrainGizmos(Scene* scene)
{
    const Terrain* terrain = scene ? scene->GetTerrain() : nullptr;
    const SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    if (!terrain || !edition)
        return false;
    for (uint32_t i = 0; i < edition->GetSelectedTerrainChunkCount(); ++i)
        if (const TerrainChunk* chunk = TerrainSelectedChunk(*terrain, edition->GetSelectedTerrainChunkAt(i)))
            QueryDraw3DAABoxCorners(chunk->GetBoundingBox().min, chunk->GetBoundingBox().max,
                                    GFXColor(kTerrainChunkColor));
    if (edition->GetPaintMode() == SceneEditionManager::kPaintModeMaterialLayers)
        TerrainDrawMaterialLayerPreviews(*this, *scene, *terrain, *edition);
    if (edition->GetSelectedTerrainRoadLayerCount() >= 1)
        TerrainQueueRoads(*this, *terrain, *edition);
    return false;
}

} // namespace Quarrion::EngineCore
