#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

class File;
class GFXCullingTree;
class GFXIndexBuffer;
class GFXSkeleton;
class GFXVertexBuffer;
class String;

// One part of a mesh drawn with one primitive type: a vertex buffer, optionally an
// index buffer, a tangent buffer (vertex format 4, one float4 per vertex), a list of
// reduced index buffers (levels of detail, finest first), the skeleton joints its
// skinned vertices refer to, a bounding box and, on demand, a culling tree. Each buffer
// is held with one reference; the culling tree is owned. Owned by its mesh.
//
// The flags follow the attachments (0x01 index buffer, 0x02 LOD list, 0x04 joint list,
// 0x10 tangent buffer, 0x40 culling tree); 0x20 says every triangle has an area. Other
// bits are kept as read and written back.
//
// Every index of a loaded subset is below its vertex count (the loader refuses others);
// the tools rely on that and work on 2- and 4-byte indices only.
class GFXMeshSubset
{
public:
    enum PrimitiveType : uint8_t
    {
        kPrimitiveTypeTriangleList = 0,
        kPrimitiveTypeTriangleStrip = 1,
        kPrimitiveTypeTriangleFan = 2,
        kPrimitiveTypeLineList = 3,
        kPrimitiveTypeLineStrip = 4,
        kPrimitiveTypeQuadList = 5,
    };
    enum Flag : uint32_t
    {
        kFlagIndexed = 0x01,
        kFlagHasLOD = 0x02,
        kFlagSkinned = 0x04,
        kFlagHasTangentSpace = 0x10,
        // Every triangle has an area of at least kMinimumTriangleArea.
        kFlagNoNullAreaPolygons = 0x20,
        kFlagHasCullingTree = 0x40,
    };
    static constexpr float kMinimumTriangleArea = 1e-6f;
    static constexpr uint8_t kNoSkeletonIndex = 255;

    struct LODInfo
    {
        GFXIndexBuffer* pIB = nullptr;
        float fThreshold = 0.0f;
    };
    struct InfluencingJoint
    {
        uint32_t iNameCRC = 0;
        uint8_t iSkeletonIndex = kNoSkeletonIndex;
    };
    // A candidate edge of the level-of-detail reduction.
    struct GFXLODEdge
    {
        uint32_t iRemovedVertex = 0;
        uint32_t iKeptVertex = 0;
    };
    // A point of the position finder: its number and its distance to the box minimum.
    struct IndexDist
    {
        uint32_t iIndex = 0;
        float fDistance = 0.0f;
    };

    GFXMeshSubset() = default;
    // Releases every buffer and the culling tree.
    ~GFXMeshSubset();
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    // Hold the buffer with a new reference, releasing the previous one; the same buffer
    // changes nothing, null clears. SetIB keeps kFlagIndexed in step.
    void SetVB(GFXVertexBuffer* buffer);
    void SetIB(GFXIndexBuffer* buffer);
    GFXVertexBuffer* GetVB() const { return pVB; }
    GFXIndexBuffer* GetIB() const { return pIB; }
    GFXVertexBuffer* GetTangentSpaceVB() const { return pTangentSpaceVB; }
    uint32_t GetPrimitiveType() const { return ePrimitiveType; }
    void SetPrimitiveType(uint32_t type) { ePrimitiveType = type; }
    uint32_t GetFlags() const { return iFlags; }
    const Vector3& GetBoundingBoxMin() const { return vBoxMin; }
    const Vector3& GetBoundingBoxMax() const { return vBoxMax; }
    GFXCullingTree* GetCullingTree() const { return pCullingTree; }

    void RemoveTangentSpace();
    // Gives an unindexed subset the identity index buffer (4-byte indices); true when
    // the subset is indexed afterwards, false for no vertices or no memory.
    bool BuildIB();

    // Appends {buffer, threshold} with a new reference (null: nothing) and sets
    // kFlagHasLOD. Callers add the finest level first.
    void AddLOD(GFXIndexBuffer* buffer, float threshold);
    // Drops entry index when there is one; an empty list then loses kFlagHasLOD.
    void RemoveLOD(uint32_t index);
    void RemoveAllLOD();
    uint32_t GetLODCount() const { return aLODs.GetCount(); }
    const LODInfo& GetLODAt(uint32_t index) const { return aLODs[index]; }
    // The index buffer to draw at detail value (1 = full detail): the full buffer at or
    // above the first threshold, else the level whose threshold range holds the value; a
    // value equal to a threshold picks the finer entry.
    GFXIndexBuffer* ChooseIB(float detail) const;

    // Appends a joint (no check for one already present) and sets kFlagSkinned.
    void AddInfluencingJoint(uint32_t nameCRC);
    void AddInfluencingJoint(const String& name);
    void RemoveAllInfluencingJoints();
    uint32_t GetInfluencingJointCount() const { return aInfluencingJoints.GetCount(); }
    const InfluencingJoint& GetInfluencingJointAt(uint32_t index) const { return aInfluencingJoints[index]; }
    // Resolves each joint to its index in the skeleton; joints it lacks keep theirs.
    void ComputeInfluencingJointsIndices(const GFXSkeleton* skeleton);

    void RemoveCullingTree();
    // Builds the culling tree over the triangles; sets kFlagHasCullingTree on success,
    // leaves no tree on failure.
    bool BuildCullingTree(uint8_t maximumDepth);

    // The box around every vertex position (always true; unreadable vertices leave it).
    bool ComputeBoundingBox();
    // ComputeBoundingBox telling whether it read the positions: false when the subset
    // has none that can be locked for reading, the box then left as it was.
    bool ReadBoundingBox();
    // Sets kFlagNoNullAreaPolygons, then clears it at the first complete triangle whose
    // area is below kMinimumTriangleArea or not a number; true exactly when it found
    // one. A subset whose vertices cannot be read keeps the flag and answers false.
    bool CheckNullAreaPolygons();
    // Bytes of every buffer (LOD buffers while kFlagHasLOD is set).
    uint32_t ComputeDeviceMemoryUsed() const;
    uint32_t ComputeSystemMemoryUsed() const { return 0; }

    // Index tools: weld identical vertices, drop unused ones and narrow the indices
    // (false only without an index buffer); de-index a triangle list; drop joints no
    // vertex weights.
    bool OptimizeIB();
    void RemoveIB();
    void RemoveUnusedInfluencingJoints();

    // Geometry tools. Each answers false, changing nothing, when the vertex format
    // lacks an element it reads or writes.
    bool BuildTangentSpace();
    bool ComputeNormals();
    bool ComputeAverageNormals(Array<Vector3>& normals);
    bool ComputeAverageNormals();
    bool AverageNormals();
    bool SmoothNormals(float angle);
    bool ComputeTexCoordsCubic(float scale);
    // Planar, spherical and cylindrical mappings are not made: no effect, true.
    bool ComputeTexCoordsPlanar(float) { return true; }
    bool ComputeTexCoordsSpherical(float) { return true; }
    bool ComputeTexCoordsCylindrical(float) { return true; }
    Vector3 CalculateTangentSpaceVector(const Vector3& p0, const Vector3& p1, const Vector3& p2, float u0, float v0,
                                        float u1, float v1, float u2, float v2) const;

    // Level of detail: one reduced level by edge collapse, appended with threshold;
    // answers the collapsible edges left (0: none found, nothing added).
    uint32_t GenerateLOD(float threshold, float keep);
    bool FindCollapsableEdgeList(Array<GFXLODEdge>& edges, Array<uint32_t>& border) const;
    bool CollapseEdge(Array<GFXLODEdge>& edges, Array<uint32_t>& border, Array<uint32_t>& indices,
                      GFXVertexBuffer* vb, Array<uint32_t>& removedTriangles) const;

    // The mesh subset record of a mesh file of version (1 to 9). Load refuses (false,
    // warning) a record whose counts exceed its bytes or whose indices pass the
    // vertices; Save writes version 9, missing or empty buffers as records of count 0.
    bool Load(File& file, uint8_t version);
    bool Save(File& file);

    // Reads the subset as a triangle list: every vertex position into positions (room
    // for the vertex count), and into indices (room for the larger of the index and
    // vertex counts) the index buffer's indices when it can be read, else 0 to vertex
    // count - 1; indexCount receives how many. False, nothing read, without a vertex
    // buffer holding positions that can be locked for reading, or with indices of a
    // size other than 2 and 4.
    bool ReadTriangleList(Vector3* positions, uint32_t* indices, uint32_t& indexCount) const;
    // The area of the triangle a, b, c.
    static float ComputeTriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);

    // The index list of ib into indices (false: unreadable, or an index size other than
    // 2 and 4) and back (ib locked for writing by the caller).
    static bool CopyIndices(GFXIndexBuffer& ib, Array<uint32_t>& indices);
    // The index at position of an index list of indexSize (2, else 4) bytes each, and
    // its store; inline, since the index rewrites call them once per index.
    static uint32_t ReadIndex(const uint8_t* data, uint8_t indexSize, uint32_t position)
    {
        if (indexSize == 2)
        {
            uint16_t index = 0;
            std::memcpy(&index, data + 2 * static_cast<size_t>(position), 2);
            return index;
        }
        uint32_t index = 0;
        std::memcpy(&index, data + 4 * static_cast<size_t>(position), 4);
        return index;
    }
    static void WriteIndex(uint8_t* data, uint8_t indexSize, uint32_t position, uint32_t index)
    {
        if (indexSize == 2)
        {
            const uint16_t narrow = static_cast<uint16_t>(index);
            std::memcpy(data + 2 * static_cast<size_t>(position), &narrow, 2);
        }
        else
            std::memcpy(data + 4 * static_cast<size_t>(position), &index, 4);
    }
    // Widens [boxMin, boxMax] to the count positions found every stride bytes from data
    // (a coordinate not a number leaves the box as it is).
    static void GrowBoxByPositions(const uint8_t* data, uint32_t stride, uint32_t count, Vector3& boxMin,
                                   Vector3& boxMax)
    {
        float minX = boxMin.x, minY = boxMin.y, minZ = boxMin.z;
        float maxX = boxMax.x, maxY = boxMax.y, maxZ = boxMax.z;
        for (const uint8_t* end = data + static_cast<size_t>(count) * stride; data != end; data += stride)
        {
            float p[3];
            std::memcpy(p, data, sizeof(p));
            minX = p[0] < minX ? p[0] : minX;
            minY = p[1] < minY ? p[1] : minY;
            minZ = p[2] < minZ ? p[2] : minZ;
            maxX = p[0] > maxX ? p[0] : maxX;
            maxY = p[1] > maxY ? p[1] : maxY;
            maxZ = p[2] > maxZ ? p[2] : maxZ;
        }
        boxMin = Vector3(minX, minY, minZ);
        boxMax = Vector3(maxX, maxY, maxZ);
    }
    // Vector3 element at offset of vertex in the locked window of vb.
    static Vector3 ReadElement(const GFXVertexBuffer& vb, uint32_t vertex, uint8_t offset);
    static void WriteElement(GFXVertexBuffer& vb, uint32_t vertex, uint8_t offset, const Vector3& value);

    // The position finder: points sorted by distance to minimum, and the candidates of
    // a point at distance d (within 0.001 of it).
    static void SortByDistance(const Vector3* points, uint32_t count, const Vector3& minimum, Array<float>& distances,
                               Array<IndexDist>& sorted);
    static void FindCandidates(const Array<IndexDist>& sorted, float distance, Array<uint32_t>& candidates);
    static int GFXMeshSubsetIndexDistArray_SortFunc(const void* a, const void* b);

private:
    bool LoadVB(File& file);
    bool LoadIB(File& file);
    bool LoadTangentSpaceVB(File& file, uint8_t version);
    bool LoadLODInfos(File& file);
    bool LoadSkinningInfos(File& file, uint8_t version);
    bool LoadBoundingBox(File& file);
    bool SaveVB(File& file);
    bool SaveIB(File& file);
    bool SaveTangentSpaceVB(File& file);
    bool SaveLODInfos(File& file);
    bool SaveSkinningInfos(File& file);
    bool SaveBoundingBox(File& file);
    bool IndicesInsideVertices(GFXIndexBuffer* ib) const;

    uint32_t iFlags = 0;
    uint32_t ePrimitiveType = kPrimitiveTypeTriangleList;
    Vector3 vBoxMin;
    Vector3 vBoxMax;
    GFXIndexBuffer* pIB = nullptr;
    GFXVertexBuffer* pVB = nullptr;
    GFXVertexBuffer* pTangentSpaceVB = nullptr;
    Array<LODInfo> aLODs;
    Array<InfluencingJoint> aInfluencingJoints;
    GFXCullingTree* pCullingTree = nullptr;
};

} // namespace Quarrion::EngineCore
