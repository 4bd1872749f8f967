#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

// The selected terrain chunks, the material layer weight previews and the roads.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;

class RendererEditionTerrainGizmo : public RendererEditionFixture
{
protected:
    void SetUp() override
    {
        RendererEditionFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        pTerrain->SetChunkSize(16);
        // Four chunks side by side along x, each a 16 x 16 quad grid of 289 vertices
        // facing the camera.
        for (uint32_t i = 0; i < 4; ++i)
        {
            uint32_t index = 0;
            ASSERT_TRUE(pTerrain->AddChunk(index));
            const float x0 = -2.0f + float(i);
            pTerrain->GetChunkAt(index)->SetBoundingBox(Box(Vector3(x0, -0.5f, -0.1f), Vector3(x0 + 1.0f, 0.5f, 0.1f)));
            pTerrain->GetChunkAt(index)->SetMesh(Grid(x0));
        }
        ASSERT_EQ(pTerrain->GetChunkCount(), 4u);
        Frame();
    }

    // The 16 x 16 quads of a unit square from (x0, -0.5) at z = 0.
    GFXMesh* Grid(float x0)
    {
        std::vector<Vector3> corners;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i)
            {
                const std::vector<Vector3> quad = FacingQuad(x0 + float(i) / 16.0f, -0.5f + float(j) / 16.0f,
                                                             x0 + float(i + 1) / 16.0f, -0.5f + float(j + 1) / 16.0f);
                corners.insert(corners.end(), quad.begin(), quad.end());
            }
        GFXMesh* mesh = new GFXMesh();
        aResources.push_back(mesh);
        EXPECT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, corners, true));
        mesh->GetSubset(0)->ComputeBoundingBox();
        mesh->ComputeBoundingVolumes();
        EXPECT_EQ(mesh->GetSubset(0)->GetVB()->GetVertexCount(), 289u);
        return mesh;
    }

    // A material layer covering the chunk with a mask of the size, all zero but the
    // one sample.
    TerrainMaterialLayer* MaskedLayer(uint32_t chunk, uint8_t size, uint8_t x, uint8_t y, uint8_t weight)
    {
        uint32_t index = 0;
        EXPECT_TRUE(pTerrain->AddMaterialLayer(index));
        TerrainMaterialLayer* layer = pTerrain->GetMaterialLayerAt(index);
        EXPECT_TRUE(layer->GetChunks().Add(chunk));
        TerrainMaskMap* mask = layer->GetChunks().GetMask(chunk);
        EXPECT_TRUE(mask->SetSize(size));
        mask->SetValue(x, y, weight);
        return layer;
    }

    std::vector<const Query*> OfKind(uint32_t kind) const
    {
        std::vector<const Query*> found;
        for (const Query& query : pManager->Get3DQueryQueue())
            if (query.iKind == kind)
                found.push_back(&query);
        return found;
    }

    // Draws the gizmos on their own and gives the draw calls they made.
    size_t DrawGizmos()
    {
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_FALSE(pManager->DrawTerrainGizmos(pScene));
        return DrawCalls(calls);
    }

    // The colour bytes of a preview buffer's vertex, read back through a read lock.
    static uint32_t VertexColor(GFXVertexBuffer* buffer, uint32_t vertex)
    {
        uint32_t color = 0;
        EXPECT_TRUE(buffer->Lock(GFXVertexBuffer::kLockModeRead, vertex, 1, GFXVertexBuffer::kLockOptionNone));
        std::memcpy(&color, buffer->GetLockedData() + buffer->GetColorOffset(), 4);
        buffer->Unlock();
        return color;
    }

    Terrain* pTerrain = nullptr;
};

TEST_F(RendererEditionTerrainGizmo, SelectedChunksAreBoxCornersInSelectionOrder)
{
    pEdition->SetTerrainChunkSelected(2, true, false);
    pEdition->SetTerrainChunkSelected(0, true, false);
    // An index the terrain does not have names nothing.
    pEdition->SetTerrainChunkSelected(99, true, false);
    EXPECT_EQ(DrawGizmos(), 0u);
    const std::vector<const Query*> boxes = OfKind(Query::k3DAABoxCorners);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 2u);
    EXPECT_EQ(boxes[0]->oBox.vMin, Vector3(0.0f, -0.5f, -0.1f));
    EXPECT_EQ(boxes[0]->oBox.vMax, Vector3(1.0f, 0.5f, 0.1f));
    EXPECT_EQ(boxes[1]->oBox.vMin, Vector3(-2.0f, -0.5f, -0.1f));
    for (const Query* box : boxes)
        EXPECT_EQ(box->oColor.GetRGBA(), 0x218851FFu);

    // Without a terrain: nothing.
    Frame();
    pScene->DestroyTerrain();
    EXPECT_EQ(DrawGizmos(), 0u);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    EXPECT_FALSE(pManager->DrawTerrainGizmos(nullptr));
}

TEST_F(RendererEditionTerrainGizmo, AMaterialLayerPreviewFillsAndReusesItsBuffer)
{
    MaskedLayer(1, 33, 1, 1, 0xEF);
    pEdition->SetTerrainMaterialLayerSelected(0, true);
    pEdition->SetTerrainChunkSelected(1, true, false);
    Array<GFXVertexBuffer*>& buffers = pManager->GetMaterialLayerPreviewBuffers();
    ASSERT_EQ(buffers.GetCount(), 0u);
    // Not painting material layers: no preview.
    EXPECT_EQ(DrawGizmos(), 0u);
    EXPECT_EQ(buffers.GetCount(), 0u);

    pEdition->SetPaintMode(SceneEditionManager::kPaintModeMaterialLayers);
    EXPECT_EQ(DrawGizmos(), 1u);
    ASSERT_EQ(buffers.GetCount(), 1u);
    GFXVertexBuffer* buffer = buffers[0];
    EXPECT_EQ(buffer->GetVertexCount(), 289u);
    EXPECT_EQ(buffer->GetVertexFormat(), GFXVertexBuffer::kVertexFormatColor);
    // Vertex 0 takes the last of its four samples, (1, 1): 0xEF / 2 in every byte.
    EXPECT_EQ(VertexColor(buffer, 0), 0x77777777u);
    EXPECT_EQ(VertexColor(buffer, 1), 0u);
    // The last sample of vertex (16, 16) is (32, 32).
    EXPECT_EQ(VertexColor(buffer, 288), 0u);

    // The next frame reuses the buffer.
    Frame();
    EXPECT_EQ(DrawGizmos(), 1u);
    ASSERT_EQ(buffers.GetCount(), 1u);
    EXPECT_EQ(buffers[0], buffer);

    // A selected chunk the layer does not cover uses no slot.
    pEdition->SetTerrainChunkSelected(2, true, false);
    EXPECT_EQ(DrawGizmos(), 1u);
    EXPECT_EQ(buffers.GetCount(), 1u);
}

TEST_F(RendererEditionTerrainGizmo, ThePreviewTintsTheChunkByItsWeights)
{
    // A full weight everywhere: every vertex 0x7F7F7F7F over the chunk's own geometry.
    TerrainMaterialLayer* layer = MaskedLayer(1, 33, 0, 0, 0);
    TerrainMaskMap* mask = layer->GetChunks().GetMask(1);
    for (uint8_t x = 0; x < 33; ++x)
        for (uint8_t y = 0; y < 33; ++y)
            mask->SetValue(x, y, 0xFF);
    pEdition->SetPaintMode(SceneEditionManager::kPaintModeMaterialLayers);
    pEdition->SetTerrainMaterialLayerSelected(0, true);
    pEdition->SetTerrainChunkSelected(1, true, false);
    Quarrion::Tests::RGBAImage frame = Frame();
    const Vector3 inside = Project(Vector3(-0.5f, 0.0f, 0.0f));
    const Vector3 beside = Project(Vector3(0.5f, 0.0f, 0.0f));
    EXPECT_NE(RGB(frame, int(inside.x), int(inside.y)), 0x000000u);
    EXPECT_EQ(RGB(frame, int(beside.x), int(beside.y)), 0x000000u);
    // Weights 0: the chunk stays dark.
    for (uint8_t x = 0; x < 33; ++x)
        for (uint8_t y = 0; y < 33; ++y)
            mask->SetValue(x, y, 0);
    frame = Frame();
    EXPECT_EQ(RGB(frame, int(inside.x), int(inside.y)), 0x000000u);
}

TEST_F(RendererEditionTerrainGizmo, BadSelectionsMasksAndSlotsAreSkippedOrReplaced)
{
    MaskedLayer(1, 33, 1, 1, 0xEF);
    // A second layer whose mask is larger than the chunk's vertex grid.
    MaskedLayer(2, 40, 39, 39, 0xFF);
    pEdition->SetPaintMode(SceneEditionManager::kPaintModeMaterialLayers);
    pEdition->SetTerrainMaterialLayerSelected(7, true);
    pEdition->SetTerrainMaterialLayerSelected(1, true);
    pEdition->SetTerrainMaterialLayerSelected(0, true);
    pEdition->SetTerrainChunkSelected(99, true, false);
    pEdition->SetTerrainChunkSelected(2, true, false);
    pEdition->SetTerrainChunkSelected(1, true, false);

    // Slot 0 holds a buffer too small for the chunk: it is replaced.
    Array<GFXVertexBuffer*>& buffers = pManager->GetMaterialLayerPreviewBuffers();
    GFXVertexBuffer* small = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, GFXVertexBuffer::kUsageStreamed, 10, &small));
    buffers.Add(small);
    EXPECT_EQ(DrawGizmos(), 1u);
    ASSERT_EQ(buffers.GetCount(), 1u);
    EXPECT_NE(buffers[0]->GetVertexCount(), 10u);
    EXPECT_EQ(buffers[0]->GetVertexCount(), 289u);
    EXPECT_EQ(VertexColor(buffers[0], 0), 0x77777777u);
    // Two boxes: chunks 2 and 1.
    EXPECT_EQ(OfKind(Query::k3DAABoxCorners).size(), 2u);

    // No active camera: no preview and no slot, the boxes still queued.
    Frame();
    pScene->SetActiveCamera(nullptr);
    pManager->GetMaterialLayerPreviewBuffers()[0]->Release();
    buffers.RemoveAll(false);
    EXPECT_EQ(DrawGizmos(), 0u);
    pScene->SetActiveCamera(pCamera);
    EXPECT_EQ(buffers.GetCount(), 0u);
    EXPECT_EQ(OfKind(Query::k3DAABoxCorners).size(), 2u);
}

class RendererEditionRoadGizmo : public RendererEditionTerrainGizmo
{
protected:
    // A road layer holding one road through the points.
    uint32_t Road(const std::vector<Vector3>& points)
    {
        uint32_t layer = 0, curve = 0;
        EXPECT_TRUE(pTerrain->AddRoadLayer(layer));
        EXPECT_TRUE(pTerrain->AddRoadLayerCurveAt(layer, curve));
        for (const Vector3& point : points)
            EXPECT_TRUE(pTerrain->AddRoadLayerCurvePointAt(layer, curve, point));
        return layer;
    }
    std::map<uint32_t, size_t> CountByColor() const
    {
        std::map<uint32_t, size_t> counts;
        for (const Query& query : pManager->Get3DQueryQueue())
            ++counts[query.oColor.GetRGBA()];
        return counts;
    }
};

TEST_F(RendererEditionRoadGizmo, ARoadShowsItsBandPolygonCurveAndPoints)
{
    const uint32_t layer = Road({Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 0, 10)});
    const Curve3& road = pTerrain->GetRoadLayerAt(layer)->GetCurves()[0];
    ASSERT_FLOAT_EQ(pTerrain->GetRoadLayerAt(layer)->GetInnerWidth(), 2.0f);
    // Not selected: nothing.
    EXPECT_EQ(DrawGizmos(), 0u);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);

    pEdition->SetTerrainRoadLayerSelected(layer, true);
    EXPECT_EQ(DrawGizmos(), 0u);
    EXPECT_EQ(OfKind(Query::k3DLine).size(), 66u);
    EXPECT_EQ(OfKind(Query::k3DSphere).size(), 3u);
    const std::map<uint32_t, size_t> counts = CountByColor();
    EXPECT_EQ(counts.at(0x8080807F), 16u);
    EXPECT_EQ(counts.at(0x808022FF), 32u);
    EXPECT_EQ(counts.at(0x802280FF), 2u);
    EXPECT_EQ(counts.at(0x228080FF), 16u);
    EXPECT_EQ(counts.at(0x8022807F), 3u);

    // The band: segment s queues its cross line at its start and its two edges, which
    // end where the next segment's cross line begins.
    const Array<Query>& queue = pManager->Get3DQueryQueue();
    for (uint32_t s = 0; s < 16; ++s)
    {
        const Query::Segment& cross = queue[s * 3].oSegment;
        const Vector3 a = road.Evaluate(float(s) / 16.0f), b = road.Evaluate(float(s + 1) / 16.0f);
        Vector3 d = b - a;
        d = d * (1.0f / d.GetLength());
        const Vector3 side = Vector3(-d.z, 0.0f, d.x) * 2.0f;
        EXPECT_TRUE(Near(cross.vA, a + side)) << s;
        EXPECT_TRUE(Near(cross.vB, a - side)) << s;
        EXPECT_TRUE(Near(queue[s * 3 + 1].oSegment.vA, a + side)) << s;
        EXPECT_TRUE(Near(queue[s * 3 + 2].oSegment.vA, a - side)) << s;
        if (s < 15)
        {
            EXPECT_TRUE(Near(queue[s * 3 + 1].oSegment.vB, queue[(s + 1) * 3].oSegment.vA)) << s;
            EXPECT_TRUE(Near(queue[s * 3 + 2].oSegment.vB, queue[(s + 1) * 3].oSegment.vB)) << s;
        }
        else
        {
            // The last edges keep the last segment's direction.
            EXPECT_TRUE(Near(queue[s * 3 + 1].oSegment.vB, b + side)) << s;
        }
    }
    // The control polygon, then the curve from the first point to the last.
    EXPECT_EQ(queue[48].oSegment.vA, Vector3(0, 0, 0));
    EXPECT_EQ(queue[48].oSegment.vB, Vector3(10, 0, 0));
    EXPECT_EQ(queue[49].oSegment.vB, Vector3(10, 0, 10));
    EXPECT_TRUE(Near(queue[50].oSegment.vA, Vector3(0, 0, 0)));
    EXPECT_TRUE(Near(queue[65].oSegment.vB, Vector3(10, 0, 10)));
    EXPECT_EQ(queue[66].oRound.vCentre, Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(queue[66].oRound.fRadius, 0.05f);
}

TEST_F(RendererEditionRoadGizmo, OnePointRoadsAndSelectedPoints)
{
    const uint32_t single = Road({Vector3(3, 0, 3)});
    const uint32_t pair = Road({Vector3(0, 0, 0), Vector3(0, 0, 4)});
    pEdition->SetTerrainRoadPointSelected(pEdition->EncodeTerrainRoadPoint(pair, 0, 1), true);
    // Road points that name nothing: a layer, a curve, a point past the ends.
    pEdition->SetTerrainRoadPointSelected(pEdition->EncodeTerrainRoadPoint(9, 0, 0), true);
    pEdition->SetTerrainRoadPointSelected(pEdition->EncodeTerrainRoadPoint(pair, 3, 0), true);
    pEdition->SetTerrainRoadPointSelected(pEdition->EncodeTerrainRoadPoint(pair, 0, 2), true);
    // Without a selected road layer the selected points are not drawn.
    EXPECT_EQ(DrawGizmos(), 0u);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);

    pEdition->SetTerrainRoadLayerSelected(single, true);
    pEdition->SetTerrainRoadLayerSelected(5, true);
    EXPECT_EQ(DrawGizmos(), 0u);
    const std::vector<const Query*> spheres = OfKind(Query::k3DSphere);
    EXPECT_EQ(OfKind(Query::k3DLine).size(), 0u);
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_EQ(spheres[0]->oRound.vCentre, Vector3(3, 0, 3));
    EXPECT_EQ(spheres[0]->oColor.GetRGBA(), 0x8022807Fu);
    EXPECT_EQ(spheres[1]->oRound.vCentre, Vector3(0, 0, 4));
    EXPECT_FLOAT_EQ(spheres[1]->oRound.fRadius, 0.2f);
    EXPECT_EQ(spheres[1]->oColor.GetRGBA(), 0x800000FFu);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
