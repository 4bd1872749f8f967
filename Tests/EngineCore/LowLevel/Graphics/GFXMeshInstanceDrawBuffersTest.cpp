/*
 * Runs the per-subset draw buffers of a mesh instance against a device: interleaved vertex copies
 * that merge colours, lightmap coordinates and a second texture coordinate set, and 16-bit index
 * buffers refilled from a view frustum. The helpers compute vertex data from the vertex number, so
 * an expected value can be worked out by hand from the index it is read at. Objects are reference
 * counted, and a helper that creates one hands its reference to the caller. Device caps steer how
 * a copy is laid out, so they are set before the copy is built and put back afterwards.
 */
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

// The draw buffers of a mesh instance: the interleaved copies under every combination
// of the device's wishes, and the index buffers the culling tree refills, drawn.
namespace Quarrion::EngineCore::Tests
{
namespace
{

// The caller owns the returned reference. A failed creation is recorded with EXPECT because the
// fatal ASSERT macros only compile in functions that return void.
GFXVertexBuffer* MakeVB(uint8_t format, uint32_t count)
{
    GFXVertexBuffer* vb = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, &vb));
    return vb;
}

// Writes the bytes of each vertex's element at offset: vertex i gets values[i].
template <typename T> void WriteElement(GFXVertexBuffer* vb, uint8_t offset, const std::vector<T>& values)
{
    // ASSERT returns from this helper alone; the calling test carries on with its next line.
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, 0));
    // Steps by the buffer's stride, not by sizeof(T), so the other elements of each vertex keep
    // their bytes. The caller must not pass more values than the buffer has vertices.
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(vb->GetLockedData() + i * vb->GetStride() + offset, &values[i], sizeof(T));
    vb->Unlock();
}

// Counterpart of WriteElement that reads through GetData, without a lock. T must have the size and
// layout of the stored element; memcpy avoids any alignment demand on the address.
template <typename T> T ReadElement(const GFXVertexBuffer* vb, uint8_t offset, uint32_t vertex)
{
    T value;
    std::memcpy(&value, vb->GetData() + static_cast<size_t>(vertex) * vb->GetStride() + offset, sizeof(T));
    return value;
}

// Copied to and from buffers as raw bytes, so the two floats must stay adjacent and in this order.
struct UV
{
    float u, v;
};
// Byte order in memory, first to last. The red and blue exchange is checked through these names.
struct Color
{
    uint8_t r, g, b, a;
};

// A mesh of one subset of count vertices of the given format, each vertex's position
// (i, i + 1, i + 2) and first texture coordinates (i, -i).
GFXMesh* MakeOneSubsetMesh(uint8_t format, uint32_t count)
{
    auto* mesh = new GFXMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vb = MakeVB(format, count);
    std::vector<Vector3> positions;
    std::vector<UV> uvs;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Vertex 2 gets position (2, 3, 4) and coordinates (2, -2); the format table reads back
        // exactly that z and v.
        positions.emplace_back(float(i), float(i + 1), float(i + 2));
        uvs.push_back({float(i), -float(i)});
    }
    WriteElement(vb, vb->GetPositionOffset(), positions);
    WriteElement(vb, vb->GetTexCoord0Offset(), uvs);
    // Formats without a second set report kNoElement, which is no offset to write at. The constant
    // pair (7, 8) differs from every lightmap value used here, so a mix-up of the two sets shows.
    if (vb->GetTexCoord1Offset() != GFXVertexBuffer::kNoElement)
        WriteElement(vb, vb->GetTexCoord1Offset(), std::vector<UV>(count, UV{7.0f, 8.0f}));
    subset->SetVB(vb);
    // The subset holds its own reference from SetVB on, so the creating one is dropped here.
    vb->Release();
    return mesh;
}

class MeshInstanceDrawBuffers : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    // GetCaps returns a const reference; the cast lets a test switch single device wishes. A test
    // that writes through it first takes a copy and assigns it back at the end.
    GFXDevice::Caps& Caps() { return const_cast<GFXDevice::Caps&>(oDevice.GetCaps()); }
};

TEST_F(MeshInstanceDrawBuffers, InterleavedFormatFollowsTheTableUnderEveryDeviceWish)
{
    using VB = GFXVertexBuffer;
    // The lightmap goes into the first set after the source's own: set 1 for a one-set source, set
    // 2 for a two-set source. Format 8 therefore comes up twice, once with the source's second set
    // and once with a lightmap in that place. Skinned sources lead to 12, 13 and 14 in the same
    // manner.
    const struct
    {
        uint8_t iSourceFormat;
        bool bLightMap;
        bool bMultitexture;
        // Feeds bCompactStreamingLayout. In the rows it turns format 15 into 18 and nothing else.
        bool bReversed;
        uint8_t iFormat;
        uint8_t iLightMapSet; // 0: no lightmap copied
    } rows[] = {
        {VB::kVertexFormatPositionNormalTexture2, true, true, false, 11, 2},
        {VB::kVertexFormatPositionNormalTexture2, false, true, false, 8, 0},
        {VB::kVertexFormatPositionNormalTexture, true, true, false, 8, 1},
        {VB::kVertexFormatPositionNormalTexture, false, true, false, 15, 0},
        {VB::kVertexFormatPositionNormalTexture, false, true, true, 18, 0},
        {VB::kVertexFormatPositionNormalTexture2Skin, true, true, false, 14, 2},
        {VB::kVertexFormatPositionNormalTexture2Skin, false, true, false, 13, 0},
        {VB::kVertexFormatPositionNormalTextureSkin, true, true, false, 13, 1},
        {VB::kVertexFormatPositionNormalTextureSkin, false, true, false, 12, 0},
        // Without multitexture the lightmap and the second set are left out.
        {VB::kVertexFormatPositionNormalTexture2, true, false, false, 15, 0},
        {VB::kVertexFormatPositionNormalTexture, true, false, true, 18, 0},
        {VB::kVertexFormatPositionNormalTexture2Skin, true, false, false, 12, 0},
    };
    // A copy by value: a reference would follow the changes made through Caps().
    const GFXDevice::Caps saved = oDevice.GetCaps();
    for (const auto& row : rows)
    {
        Caps().bMultitexture = row.bMultitexture;
        Caps().bCompactStreamingLayout = row.bReversed;
        // Mesh and instance are new for each row, so no copy built under an earlier row's caps can
        // be returned.
        GFXMesh* mesh = MakeOneSubsetMesh(row.iSourceFormat, 3);
        GFXMeshInstance instance;
        instance.SetMesh(mesh);
        // Every row has colours, so even a source with one texture coordinate set and no lightmap
        // has something to merge.
        GFXVertexBuffer* colors = MakeVB(VB::kVertexFormatColor, 3);
        WriteElement(colors, colors->GetColorOffset(), std::vector<Color>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
        instance.SetColorVB(0, colors);
        if (row.bLightMap)
        {
            GFXVertexBuffer* lightMap = MakeVB(VB::kVertexFormatTexture, 3);
            WriteElement(lightMap, lightMap->GetTexCoord0Offset(), std::vector<UV>{{0.5f, 0.25f}, {1, 2}, {3, 4}});
            instance.SetLightMapVB(0, lightMap);
            // The copy is built after this release, so it depends on the reference the instance
            // took.
            lightMap->Release();
        }
        ASSERT_TRUE(instance.BuildRuntimeInterleavedVB(0));
        const GFXVertexBuffer* copy = instance.GetRuntimeInterleavedVB(0);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetVertexFormat(), row.iFormat) << int(row.iSourceFormat) << " " << row.bLightMap;
        EXPECT_EQ(copy->GetVertexCount(), 3u);
        EXPECT_EQ(ReadElement<Vector3>(copy, copy->GetPositionOffset(), 2).z, 4.0f);
        EXPECT_EQ(ReadElement<UV>(copy, copy->GetTexCoord0Offset(), 2).v, -2.0f);
        // Vertex 1 was given {5, 6, 7, 8}. Green keeps its place when red and blue are exchanged,
        // so the check holds whatever the device asks for there.
        EXPECT_EQ(ReadElement<Color>(copy, copy->GetColorOffset(), 1).g, 6);
        if (row.iLightMapSet)
        {
            EXPECT_EQ(copy->GetLightMapTexCoordSet(), row.iLightMapSet);
            // Vertex 0 of the lightmap has v 0.25, while the mesh's own sets hold zero and 8
            // there. Reading either of those by mistake would fail.
            EXPECT_EQ(ReadElement<UV>(copy, copy->GetTexCoordOffset(row.iLightMapSet), 0).v, 0.25f);
        }
        // Formats 11 and 14 carry the source's second set beside the lightmap. Format 8 has room
        // for only two sets, so its second one is the source's only when no lightmap was merged.
        if (row.iFormat == 11 || row.iFormat == 14 || (row.iFormat == 8 && !row.bLightMap))
        {
            EXPECT_EQ(ReadElement<UV>(copy, copy->GetTexCoord1Offset(), 1).u, 7.0f);
        }
        colors->Release();
        mesh->Release();
    }
    Caps() = saved;
}

// Both extra buffers are shorter than the subset on purpose. The copy still has to cover all four
// vertices, with zeros where the short buffers end.
TEST_F(MeshInstanceDrawBuffers, ColoursAreExchangedOnRequestAndShortBuffersCopyWhatTheyHave)
{
    const GFXDevice::Caps saved = oDevice.GetCaps();
    Caps().bVertexColorsRedBlueExchanged = true;
    GFXMesh* mesh = MakeOneSubsetMesh(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 4);
    GFXMeshInstance instance;
    instance.SetMesh(mesh);
    // Two colours and one lightmap pair for a subset of four vertices.
    GFXVertexBuffer* colors = MakeVB(GFXVertexBuffer::kVertexFormatColor, 2);
    WriteElement(colors, colors->GetColorOffset(), std::vector<Color>{{1, 2, 3, 4}, {5, 6, 7, 8}});
    GFXVertexBuffer* lightMap = MakeVB(GFXVertexBuffer::kVertexFormatTexture, 1);
    WriteElement(lightMap, lightMap->GetTexCoord0Offset(), std::vector<UV>{{0.5f, 0.75f}});
    instance.SetColorVB(0, colors);
    instance.SetLightMapVB(0, lightMap);
    // No explicit build call comes before this: asking for the buffer builds the copy on demand.
    const GFXVertexBuffer* copy = instance.GetRuntimeInterleavedVB(0);
    ASSERT_NE(copy, mesh->GetSubset(0)->GetVB());
    const Color first = ReadElement<Color>(copy, copy->GetColorOffset(), 0);
    // Stored as {1, 2, 3, 4}: red and blue change places, green and alpha stay.
    EXPECT_EQ((std::vector<int>{first.r, first.g, first.b, first.a}), (std::vector<int>{3, 2, 1, 4}));
    // Vertices 2 and 3 lie past the two stored colours. Reading them as one 32-bit value checks
    // all four bytes at once.
    EXPECT_EQ(ReadElement<uint32_t>(copy, copy->GetColorOffset(), 2), 0u);
    EXPECT_EQ(ReadElement<uint32_t>(copy, copy->GetColorOffset(), 3), 0u);
    // The mesh has one set of its own, so the lightmap lands in the second. Vertex 0 has the only
    // stored pair; vertex 1 is past it and reads zero.
    EXPECT_EQ(ReadElement<UV>(copy, copy->GetTexCoord1Offset(), 0).v, 0.75f);
    EXPECT_EQ(ReadElement<UV>(copy, copy->GetTexCoord1Offset(), 1).u, 0.0f);
    colors->Release();
    lightMap->Release();
    mesh->Release();
    Caps() = saved;
}

TEST_F(MeshInstanceDrawBuffers, InterleavedCopiesAreBuiltOnceAndOnlyWhenThereIsSomethingToMerge)
{
    GFXMesh* plain = MakeOneSubsetMesh(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 3);
    GFXMeshInstance instance;
    instance.SetMesh(plain);
    // Nothing to merge: the subset's own buffer, no copy.
    EXPECT_EQ(instance.GetRuntimeInterleavedVB(0), plain->GetSubset(0)->GetVB());
    // Handing out the subset's own buffer must not leave a slot behind in the list of copies.
    EXPECT_EQ(instance.GetRuntimeInterleavedVBCount(), 0u);
    EXPECT_EQ(instance.GetRuntimeInterleavedVB(1), nullptr);

    // A second texture coordinate set alone takes a copy, the same one each time, kept
    // through later colour changes until cleared.
    GFXMesh* twoSets = MakeOneSubsetMesh(GFXVertexBuffer::kVertexFormatPositionNormalTexture2, 3);
    instance.SetMesh(twoSets);
    GFXVertexBuffer* copy = instance.GetRuntimeInterleavedVB(0);
    ASSERT_NE(copy, twoSets->GetSubset(0)->GetVB());
    EXPECT_EQ(instance.GetRuntimeInterleavedVB(0), copy);
    GFXVertexBuffer* colors = MakeVB(GFXVertexBuffer::kVertexFormatColor, 3);
    instance.SetColorVB(0, colors);
    // New colours do not rebuild an existing copy. A caller who wants them merged has to clear the
    // copy first.
    EXPECT_EQ(instance.GetRuntimeInterleavedVB(0), copy);
    instance.ClearRuntimeInterleavedVB(0);
    // Only non-null is checked, since a rebuilt buffer may be given the same address as the one
    // just freed.
    EXPECT_NE(instance.GetRuntimeInterleavedVB(0), nullptr);
    instance.ClearRuntimeInterleavedVBs();
    EXPECT_EQ(instance.GetRuntimeInterleavedVBCount(), 0u);
    colors->Release();
    twoSets->Release();
    plain->Release();
}

// A flat subset of count vertices, every three a small triangle, spread over a square.
GFXMesh* MakeTriangleSoup(uint32_t count)
{
    auto* mesh = new GFXMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vb = MakeVB(GFXVertexBuffer::kVertexFormatPositionNormalTexture, count);
    std::vector<Vector3> positions(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Three vertices share a cell, 128 cells to a row. Vertex 385 belongs to triangle 128, so
        // x is 0 and y is 1; as its remainder by 3 is 1, it ends at (0.5, 1, 0).
        const uint32_t triangle = i / 3;
        const float x = float(triangle % 128);
        const float y = float(triangle / 128);
        positions[i] = Vector3(x + (i % 3 == 1 ? 0.5f : 0.0f), y + (i % 3 == 2 ? 0.5f : 0.0f), 0.0f);
    }
    WriteElement(vb, vb->GetPositionOffset(), positions);
    subset->SetVB(vb);
    vb->Release();
    return mesh;
}

// The limit is tried from both sides with buffers one vertex apart. The refused case comes first
// on a fresh instance, so any flag left set would be its own doing.
TEST_F(MeshInstanceDrawBuffers, DynamicIndexBuffersStopAt65534VerticesAndSkinnedInstances)
{
    GFXMesh* largest = MakeTriangleSoup(65534);
    GFXMesh* tooLarge = MakeTriangleSoup(65535);
    GFXMeshInstance instance;
    instance.SetMesh(tooLarge);
    EXPECT_FALSE(instance.CreateRuntimeDynamicIB(0));
    EXPECT_FALSE(instance.GetStateFlags() & GFXMeshInstance::kStateFlagHasDynamicIBs);
    // The refusal has to come before any culling tree is built, as the tree would stay on the
    // shared subset.
    EXPECT_FALSE(tooLarge->GetSubset(0)->GetFlags() & GFXMeshSubset::kFlagHasCullingTree);

    instance.SetMesh(largest);
    ASSERT_TRUE(instance.CreateRuntimeDynamicIB(0));
    EXPECT_TRUE(instance.GetStateFlags() & GFXMeshInstance::kStateFlagHasDynamicIBs);
    EXPECT_TRUE(largest->GetSubset(0)->GetFlags() & GFXMeshSubset::kFlagHasCullingTree);
    const GFXIndexBuffer* ib = instance.GetRuntimeDynamicIB(0);
    ASSERT_NE(ib, nullptr);
    // The subset has no index buffer, so there is one index per vertex. 65534 is not a multiple of
    // three; the size follows the vertex count and is not rounded to whole triangles.
    EXPECT_EQ(ib->GetIndexCount(), 65534u);
    EXPECT_EQ(ib->GetIndexSize(), 2u);
    EXPECT_EQ(ib->GetUsage(), GFXVertexBuffer::kUsageStreamed);
    // Capacity and use are counted apart: a new buffer holds nothing to draw until its first
    // refill.
    EXPECT_EQ(ib->GetInUseCount(), 0u);
    // A repeated call succeeds and keeps the existing buffer, so callers need not check first.
    EXPECT_TRUE(instance.CreateRuntimeDynamicIB(0));
    EXPECT_EQ(instance.GetRuntimeDynamicIB(0), ib);
    EXPECT_FALSE(instance.CreateRuntimeDynamicIB(1));
    instance.DestroyRuntimeDynamicIBs();
    EXPECT_FALSE(instance.GetStateFlags() & GFXMeshInstance::kStateFlagHasDynamicIBs);
    EXPECT_EQ(instance.GetRuntimeDynamicIB(0), nullptr);
    // No buffer to refill: every refill that exists succeeded.
    Frustum frustum;
    frustum.Setup(Matrix44(), Matrix44());
    EXPECT_TRUE(instance.UpdateRuntimeDynamicIBs(frustum, nullptr));

    // A mesh with a skeleton gives the instance skinning data: refused.
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    GFXMesh* skinned = MakeTriangleSoup(3);
    // The skeleton has to be on the mesh before SetMesh, which is where the instance gets its
    // skinning flag.
    skinned->SetSkeleton(skeleton);
    instance.SetMesh(skinned);
    ASSERT_TRUE(instance.GetStateFlags() & GFXMeshInstance::kStateFlagHasSkinningData);
    EXPECT_FALSE(instance.CreateRuntimeDynamicIB(0));
    instance.SetMesh(nullptr);
    skeleton->Release();
    skinned->Release();
    largest->Release();
    tooLarge->Release();
}

constexpr int kCells = 16; // quads per side of the drawn grid

// A grid of kCells x kCells quads over -1..1 in the x-y plane, through 16-bit indices.
GFXMesh* MakeGridMesh()
{
    // 17 vertices a side make 289 in all, well within 16-bit indices.
    const uint32_t side = kCells + 1;
    auto* mesh = new GFXMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vb = MakeVB(GFXVertexBuffer::kVertexFormatPositionNormalTexture, side * side);
    std::vector<Vector3> positions;
    // Column 8 lands exactly on 0 and column 16 on 1, so the edges of the view used later run
    // along grid lines and cut no quad.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            positions.emplace_back(2.0f * x / kCells - 1.0f, 2.0f * y / kCells - 1.0f, 0.0f);
    WriteElement(vb, vb->GetPositionOffset(), positions);
    WriteElement(vb, vb->GetNormalOffset(), std::vector<Vector3>(positions.size(), Vector3(0, 0, 1)));
    GFXIndexBuffer* ib = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStatic, kCells * kCells * 6, &ib));
    EXPECT_TRUE(ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
    auto* out = reinterpret_cast<uint16_t*>(ib->GetLockedData());
    for (uint32_t y = 0; y < kCells; ++y)
        for (uint32_t x = 0; x < kCells; ++x)
        {
            // The quad at (1, 1) starts at 1 * 17 + 1 = 18 and gives 18, 19, 36 and 18, 36, 35.
            // Both triangles share the diagonal and run counter-clockwise seen from +z.
            const uint16_t a = static_cast<uint16_t>(y * side + x);
            const uint16_t corners[6] = {a, uint16_t(a + 1), uint16_t(a + side + 1),
                                         a, uint16_t(a + side + 1), uint16_t(a + side)};
            std::memcpy(out, corners, sizeof(corners));
            out += 6;
        }
    ib->Unlock();
    subset->SetVB(vb);
    subset->SetIB(ib);
    vb->Release();
    ib->Release();
    return mesh;
}

std::vector<uint16_t> InUseIndices(const GFXIndexBuffer* ib)
{
    // Only the first GetInUseCount entries belong to the last refill; the rest of the buffer is
    // spare capacity. The cast relies on the 2-byte index size.
    const auto* indices = reinterpret_cast<const uint16_t*>(ib->GetData());
    return std::vector<uint16_t>(indices, indices + ib->GetInUseCount());
}

TEST_F(MeshInstanceDrawBuffers, RefilledIndicesDrawWhatTheWholeSubsetDrawsInView)
{
    GFXMesh* mesh = MakeGridMesh();
    GFXMeshInstance instance;
    instance.SetMesh(mesh);
    ASSERT_TRUE(instance.CreateRuntimeDynamicIB(0));
    // The view shows the square 0..1 of the grid: x and y doubled and moved down by 1.
    Matrix44 projection;
    // Elements 0 and 5 scale, 12 and 13 move: a grid x of 0 goes to -1, 0.5 to 0 and 1 to 1. The
    // other elements keep their identity values.
    projection.m[0] = 2.0f;
    projection.m[5] = 2.0f;
    projection.m[12] = -1.0f;
    projection.m[13] = -1.0f;
    const Matrix44 identity;
    Frustum frustum;
    frustum.Setup(identity, projection);
    ASSERT_TRUE(instance.UpdateRuntimeDynamicIBs(frustum, &identity));
    GFXIndexBuffer* culled = instance.GetRuntimeDynamicIB(0);
    const std::vector<uint16_t> kept = InUseIndices(culled);
    const GFXMeshSubset* subset = mesh->GetSubset(0);
    // Without this, a refill that kept all 1536 indices would pass every check below.
    ASSERT_LT(kept.size(), size_t(subset->GetIB()->GetIndexCount()));

    // Every triangle a brute-force test finds touching the view is kept.
    const auto* all = reinterpret_cast<const uint16_t*>(subset->GetIB()->GetData());
    const GFXVertexBuffer* vb = subset->GetVB();
    // Triangles are compared as ordered triples, so a refill must also keep the corner order
    // within each triangle, not only the set of corners.
    std::set<std::vector<uint16_t>> keptTriangles;
    for (size_t t = 0; t + 2 < kept.size(); t += 3)
        keptTriangles.insert({kept[t], kept[t + 1], kept[t + 2]});
    size_t inView = 0;
    for (uint32_t t = 0; t < subset->GetIB()->GetIndexCount(); t += 3)
    {
        // The bounds start inside out, so the first corner replaces both.
        Vector3 low(1e9f, 1e9f, 0), high(-1e9f, -1e9f, 0);
        for (int c = 0; c < 3; ++c)
        {
            const Vector3 p = ReadElement<Vector3>(vb, vb->GetPositionOffset(), all[t + c]);
            low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), 0);
            high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), 0);
        }
        // Triangles that only touch the view's border cover none of its pixels.
        if (high.x <= 0.0f || low.x >= 1.0f || high.y <= 0.0f || low.y >= 1.0f)
            continue;
        ++inView;
        EXPECT_TRUE(keptTriangles.count({all[t], all[t + 1], all[t + 2]})) << "triangle " << t / 3;
    }
    // The view covers 8 x 8 quads, so 128 triangles must be there. More are allowed: culling may
    // keep triangles outside the view but may not lose one inside.
    EXPECT_GE(kept.size() / 3, inView);

    // Drawn through the device, the refilled buffer and the whole subset give one image.
    auto* material = new GFXMaterial();
    // White emission with every other term black makes the drawn colour independent of lights and
    // normals.
    material->SetEmissive(GFXColor(0xFFFFFFFF));
    material->SetAmbient(GFXColor(0x000000FF));
    material->SetDiffuse(GFXColor(0x000000FF));
    material->SetSpecular(GFXColor(0x000000FF));
    std::vector<Quarrion::Tests::RGBAImage> images;
    for (GFXIndexBuffer* ib : {subset->GetIB(), culled})
    {
        ASSERT_TRUE(oDevice.BeginScene(true));
        // There is nothing to merge, so this is the subset's own buffer. Both passes draw the same
        // vertices and differ only in the index source.
        ASSERT_TRUE(oDevice.SetVertexSource(instance.GetRuntimeInterleavedVB(0)));
        ASSERT_TRUE(oDevice.SetIndexSource(ib));
        ASSERT_TRUE(oDevice.SetMaterial(material));
        oDevice.ResetMaterialOverrides();
        ASSERT_TRUE(oDevice.SetModelMatrix(&identity, nullptr));
        ASSERT_TRUE(oDevice.SetViewMatrix(&identity, nullptr));
        ASSERT_TRUE(oDevice.SetProjMatrix(&projection));
        oDevice.SetPrimitiveType(0);
        // A blue background behind white triangles makes any lost triangle visible as differing
        // pixels.
        oDevice.Clear(true, true, true, GFXColor(0x0000FFFF));
        ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        images.push_back(Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight));
        oDevice.EndScene();
    }
    EXPECT_EQ(images[0].aPixels, images[1].aPixels);
    // Rules out two images that are equal only because nothing was drawn. The middle of the view
    // is grid point (0.5, 0.5), well inside the mesh.
    EXPECT_EQ(images[1].At(kWidth / 2, kHeight / 2), 0xFFFFFFFFu);
    material->Release();
    instance.DestroyRuntimeDynamicIB(0);
    // Refilling one named slot without a buffer fails, whereas refilling them all with none
    // present succeeds.
    EXPECT_FALSE(instance.UpdateRuntimeDynamicIB(0, frustum, nullptr));
    mesh->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
