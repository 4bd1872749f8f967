#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Quarrion::EngineCore
{

namespace
{

constexpr float kStartBoxExtent = 9999999.0f;
constexpr float kMinimumSphereRadius = 0.01f;
// The smallest subset record: flags, primitive type and an empty vertex buffer record
// of the older form (count, stride, format).
constexpr uint32_t kSmallestSubsetRecordSize = 4 + 4 + 6;

// Locks buffer for reading when its vertices have positions.
bool LockPositionsForReading(GFXVertexBuffer* buffer)
{
    return buffer && buffer->GetPositionOffset() != GFXVertexBuffer::kNoElement &&
           buffer->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
}

// Four floats handled as one vector: x, y and z in the first three lanes.
typedef float MeshFloat4 __attribute__((vector_size(16)));
typedef int32_t MeshInt4 __attribute__((vector_size(16)));

// A vertex position read from its buffer into one vector register: two eight-byte
// loads, (x, y) and (y, z), joined in registers (a twelve-byte copy through memory
// would stall the vector load that follows it). The fourth lane repeats z; the bounds
// step gives that lane a segment box that never rejects.
struct CornerReader
{
    MeshFloat4 v;
    explicit CornerReader(const uint8_t* p)
    {
        typedef double MeshDouble2 __attribute__((vector_size(16)));
        double xy, yz;
        std::memcpy(&xy, p, sizeof(xy));
        std::memcpy(&yz, p + sizeof(float), sizeof(yz));
        v = __builtin_shufflevector(MeshFloat4(MeshDouble2{xy, 0.0}), MeshFloat4(MeshDouble2{yz, 0.0}), 0, 1, 5, 5);
    }
    Vector3 Get() const { return Vector3(v[0], v[1], v[2]); }
};

// std::min and std::max lane by lane, with their operand order (so the same value when
// a lane holds a NaN).
MeshFloat4 MeshMin(const MeshFloat4& a, const MeshFloat4& b)
{
    return b < a ? b : a;
}
MeshFloat4 MeshMax(const MeshFloat4& a, const MeshFloat4& b)
{
    return a < b ? b : a;
}

// The sphere test answers true only when the segment starts inside the sphere or its
// entry point, on the sphere, lies on the segment: then the segment's box meets the
// sphere's box. Grown by a thousandth of the coordinates and the radius against
// rounding, the boxes apart prove a miss without the test's square root and division.
bool SegmentBoxMayReachSphere(const Ray3& ray, const Sphere& sphere)
{
    const float* o = &ray.origin.x;
    const float* e = &ray.end.x;
    const float* c = &sphere.center.x;
    float scale = std::fabs(sphere.radius);
    for (int axis = 0; axis < 3; ++axis)
        scale = std::max({scale, std::fabs(o[axis]), std::fabs(e[axis]), std::fabs(c[axis])});
    const float reach = std::fabs(sphere.radius) + 1e-3f * (1.0f + scale);
    int apart = 0;
    // Written so that a NaN never rejects.
    for (int axis = 0; axis < 3; ++axis)
        apart |= int(std::max(o[axis], e[axis]) < c[axis] - reach) | int(std::min(o[axis], e[axis]) > c[axis] + reach);
    return apart == 0;
}

// A cheap early miss for the segment-against-triangle test of the mesh search: most
// triangles whose box meets the segment's box (long slanted segments over a terrain
// span many cells) lie far from the segment itself. A hit the full test accepts lies on
// the segment (t from a hair before the origin to the end) and, in the triangle's
// plane, at most eps / (edge length x sine of the smallest angle) outside the triangle;
// its rounding stays far below 1e-4 of the coordinates. So the segment, lengthened a
// little, passes through the triangle's box grown by kCorridorMargin plus 1e-4 of the
// coordinates whenever the test can hit, for triangles whose edges are at least 0.01
// long and whose angles have sines of at least 0.01. Other triangles always take the
// full test, whose answers are thus unchanged.
class SegmentCorridor
{
public:
    explicit SegmentCorridor(const Ray3& ray) : oOrigin(ray.origin), oDirection(ray.GetDirection())
    {
        const float* o = &oOrigin.x;
        const float* d = &oDirection.x;
        const float* e = &ray.end.x;
        for (int axis = 0; axis < 3; ++axis)
        {
            aInverse[axis] = d[axis] != 0.0f ? 1.0f / d[axis] : 0.0f;
            vLow[axis] = std::min(o[axis], e[axis]);
            vHigh[axis] = std::max(o[axis], e[axis]);
            fScale = std::max({fScale, std::fabs(o[axis]), std::fabs(e[axis])});
        }
        vLow[3] = -std::numeric_limits<float>::infinity();
        vHigh[3] = std::numeric_limits<float>::infinity();
    }

    // False only where the full triangle test is sure to miss: first its own bounds
    // step (the segment's box and the triangle's), then the corridor.
    [[gnu::always_inline]] bool MayHit(const CornerReader& p0, const CornerReader& p1, const CornerReader& p2) const
    {
        // The triangle's box as the test's bounds step takes it, three axes at once;
        // negated comparisons, so that a NaN bound never rejects (nor does the fourth
        // lane, against an infinite segment box).
        const MeshFloat4 lowest = MeshMin(MeshMin(p0.v, p1.v), p2.v);
        const MeshFloat4 highest = MeshMax(MeshMax(p0.v, p1.v), p2.v);
        const MeshInt4 apart = (vHigh < lowest) | (vLow > highest);
#if defined(__SSE2__)
        if (__builtin_ia32_movmskps(MeshFloat4(apart)) != 0)
            return false;
#else
        if (apart[0] | apart[1] | apart[2] | apart[3])
            return false;
#endif
        const float low[3] = {lowest[0], lowest[1], lowest[2]};
        const float high[3] = {highest[0], highest[1], highest[2]};
        float scale = fScale;
        for (int axis = 0; axis < 3; ++axis)
            scale = std::max({scale, std::fabs(low[axis]), std::fabs(high[axis])});
        const float margin = kCorridorMargin + kCorridorRelativeMargin * scale;
        const float* o = &oOrigin.x;
        const float* d = &oDirection.x;
        float first = -kCorridorParameterSlack, last = 1.0f + kCorridorParameterSlack;
        bool outside = false;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float from = low[axis] - margin - o[axis], to = high[axis] + margin - o[axis];
            if (d[axis] == 0.0f)
            {
                outside |= from > 0.0f || to < 0.0f;
                continue;
            }
            const float t0 = from * aInverse[axis], t1 = to * aInverse[axis];
            first = std::max(first, std::min(t0, t1));
            last = std::min(last, std::max(t0, t1));
        }
        // A NaN leaves both comparisons false: the full test decides.
        if (!outside && !(first > last))
            return true;
        return !IsWellShaped(p0.Get(), p1.Get(), p2.Get());
    }

private:
    static constexpr float kCorridorMargin = 0.05f;
    static constexpr float kCorridorRelativeMargin = 1e-4f;
    static constexpr float kCorridorParameterSlack = 1e-3f;
    static constexpr float kCorridorShortestEdge2 = 1e-4f;
    static constexpr float kCorridorSmallestSine2 = 1e-4f;

    // Edges of at least 0.01 and the sines of all three angles at least 0.01 (every
    // comparison false on NaN).
    [[gnu::noinline]] static bool IsWellShaped(const Vector3& p0, const Vector3& p1, const Vector3& p2)
    {
        const Vector3 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
        const float l0 = e0.GetSquaredLength(), l1 = e1.GetSquaredLength(), l2 = e2.GetSquaredLength();
        const float area2 = e0.Cross(e1).GetSquaredLength();
        return l0 >= kCorridorShortestEdge2 && l1 >= kCorridorShortestEdge2 && l2 >= kCorridorShortestEdge2 &&
               area2 >= kCorridorSmallestSine2 * l0 * l1 && area2 >= kCorridorSmallestSine2 * l1 * l2 &&
               area2 >= kCorridorSmallestSine2 * l2 * l0;
    }

    Vector3 oOrigin;
    Vector3 oDirection;
    float aInverse[3] = {};
    // The segment's box; the fourth lanes reach from -infinity to +infinity.
    MeshFloat4 vLow = {};
    MeshFloat4 vHigh = {};
    float fScale = 0.0f;
};

// Read access to a subset's vertices and, when it has them, indices, for one walk of
// its triangles; IsOpen is false (nothing held) when either buffer refuses the lock.
class SubsetReader
{
public:
    explicit SubsetReader(const GFXMeshSubset& subset)
        : pVB(subset.GetVB()), pIB(subset.GetIB())
    {
        if (!LockPositionsForReading(pVB))
        {
            pVB = nullptr;
            return;
        }
        // Indices of other sizes are not walked.
        const bool walkable = !pIB || pIB->GetIndexSize() == 2 || pIB->GetIndexSize() == 4;
        if (!walkable || (pIB && !pIB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)))
        {
            pVB->Unlock();
            pVB = nullptr;
        }
    }
    ~SubsetReader()
    {
        if (!pVB)
            return;
        pVB->Unlock();
        if (pIB)
            pIB->Unlock();
    }
    SubsetReader(const SubsetReader&) = delete;
    SubsetReader& operator=(const SubsetReader&) = delete;

    bool IsOpen() const { return pVB != nullptr; }

    // Calls visit(p0, p1, p2) (CornerReaders) on each triangle of the list in order, the corners read
    // straight from the locked buffers at the vertex stride, until visit answers false.
    // An index past the vertices reads vertex 0 rather than memory outside the buffer.
    template <typename Visit>
    void ForEachTriangle(Visit&& visit) const
    {
        if (!pIB)
            WalkTriangles(pVB->GetVertexCount(), [](uint32_t n) { return n; }, visit);
        else if (pIB->GetIndexSize() == 2)
            WalkTriangles(pIB->GetIndexCount(), [data = pIB->GetLockedData()](uint32_t n) {
                uint16_t index = 0;
                std::memcpy(&index, data + 2 * size_t(n), 2);
                return uint32_t(index);
            }, visit);
        else
            WalkTriangles(pIB->GetIndexCount(), [data = pIB->GetLockedData()](uint32_t n) {
                uint32_t index = 0;
                std::memcpy(&index, data + 4 * size_t(n), 4);
                return index;
            }, visit);
    }

private:
    template <typename IndexAt, typename Visit>
    void WalkTriangles(uint32_t cornerCount, IndexAt indexAt, Visit& visit) const
    {
        const uint8_t* positions = pVB->GetLockedData() + pVB->GetPositionOffset();
        const size_t stride = pVB->GetStride();
        const uint32_t vertexCount = pVB->GetVertexCount();
        auto corner = [&](uint32_t n) {
            const uint32_t vertex = indexAt(n);
            return positions + (vertex < vertexCount ? vertex : 0u) * stride;
        };
        for (uint32_t t = 0; t + 2 < cornerCount; t += 3)
            if (!visit(CornerReader(corner(t)), CornerReader(corner(t + 1)), CornerReader(corner(t + 2))))
                return;
    }

    GFXVertexBuffer* pVB;
    GFXIndexBuffer* pIB;
};

// The per-triangle step of the mesh's segment search: the corridor's early miss, then
// the full front-face test; each hit noted as the caller asked. Answers false (stop the
// walk) once a hit subset is all the caller wants.
struct SubsetRayVisitor
{
    const Ray3& oRay;
    const SegmentCorridor& oCorridor;
    Array<uint32_t>& aSubsets;
    Array<float>* pDistances;
    Array<uint32_t>* pTriangles;
    uint32_t iSubset = 0;
    uint32_t iTriangle = 0;
    bool bHit = false;

    [[gnu::always_inline]] bool operator()(const CornerReader& p0, const CornerReader& p1, const CornerReader& p2)
    {
        const uint32_t number = iTriangle++;
        if (!oCorridor.MayHit(p0, p1, p2))
            return true;
        float squaredDistance = 0.0f;
        // The corridor has taken the test's bounds step already.
        if (!oRay.IntersectPastBounds(p0.Get(), p1.Get(), p2.Get(), squaredDistance, true))
            return true;
        bHit = true;
        aSubsets.Add(iSubset);
        if (!pDistances && !pTriangles)
            return false;
        if (pDistances)
            pDistances->Add(squaredDistance);
        if (pTriangles)
            pTriangles->Add(number);
        return true;
    }
};

} // namespace

bool GFXMesh::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXMesh();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate mesh.");
    return resource != nullptr;
}

GFXMesh::~GFXMesh()
{
    DestroyAllSubsets();
    SetSkeleton(nullptr);
}

GFXMeshSubset* GFXMesh::CreateSubset()
{
    GFXMeshSubset* subset = nullptr;
    if (!Memory::Alloc(subset, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return nullptr;
    if (aSubsets.Add(subset) == Array<GFXMeshSubset*>::kInvalidIndex)
    {
        Memory::Free(subset, true);
        return nullptr;
    }
    return subset;
}

void GFXMesh::DestroyAllSubsets()
{
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXMeshSubset* subset = aSubsets[i];
        Memory::Free(subset, true);
    }
    aSubsets.RemoveAll(true);
}

void GFXMesh::SetSkeleton(GFXSkeleton* skeleton)
{
    if (skeleton == pSkeleton)
        return;
    SwapReference(pSkeleton, skeleton);
    if (!pSkeleton)
    {
        iFlags &= ~kFlagHasSkeleton;
        return;
    }
    iFlags |= kFlagHasSkeleton;
    for (GFXMeshSubset* subset : aSubsets)
        subset->ComputeInfluencingJointsIndices(pSkeleton);
}

void GFXMesh::ComputeBoundingVolumes()
{
    AddFlags(kFlagModified);
    if (aSubsets.GetCount() == 0)
    {
        Log::WarningF(kLogCategoryNone, "Mesh '%s' has no subsets", GetName().GetBuffer());
        oBoundingBox = Box();
        oBoundingSphere = Sphere();
        return;
    }
    oBoundingBox = Box(Vector3(kStartBoxExtent, kStartBoxExtent, kStartBoxExtent),
                       Vector3(-kStartBoxExtent, -kStartBoxExtent, -kStartBoxExtent));
    // The mesh's box is the union of the boxes of the subsets whose positions were read:
    // a minimum of minimums is the minimum of all, so every position is read once here.
    for (GFXMeshSubset* subset : aSubsets)
    {
        if (!subset->ReadBoundingBox())
            continue;
        const Vector3& low = subset->GetBoundingBoxMin();
        const Vector3& high = subset->GetBoundingBoxMax();
        oBoundingBox.min = Vector3(std::min(oBoundingBox.min.x, low.x), std::min(oBoundingBox.min.y, low.y),
                                   std::min(oBoundingBox.min.z, low.z));
        oBoundingBox.max = Vector3(std::max(oBoundingBox.max.x, high.x), std::max(oBoundingBox.max.y, high.y),
                                   std::max(oBoundingBox.max.z, high.z));
    }
    oBoundingSphere.center = (oBoundingBox.min + oBoundingBox.max) * 0.5f;
    float squaredRadius = kMinimumSphereRadius * kMinimumSphereRadius;
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXVertexBuffer* buffer = aSubsets[i]->GetVB();
        if (!LockPositionsForReading(buffer))
            continue;
        const uint32_t stride = buffer->GetStride();
        const uint8_t* position = buffer->GetLockedData() + buffer->GetPositionOffset();
        for (const uint8_t* end = position + static_cast<size_t>(buffer->GetVertexCount()) * stride; position != end;
             position += stride)
        {
            Vector3 p;
            std::memcpy(&p, position, sizeof(p));
            squaredRadius = std::max(squaredRadius, (p - oBoundingSphere.center).GetSquaredLength());
        }
        buffer->Unlock();
    }
    oBoundingSphere.radius = std::sqrt(squaredRadius);
}

bool GFXMesh::SearchIntersectingSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                        Array<uint32_t>* triangles) const
{
    if (!SegmentBoxMayReachSphere(ray, oBoundingSphere) || !ray.Intersect(oBoundingSphere))
        return false;
    const SegmentCorridor corridor(ray);
    SubsetRayVisitor visitor{ray, corridor, subsets, distances, triangles};
    for (uint32_t s = 0; s < aSubsets.GetCount(); ++s)
    {
        if (aSubsets[s]->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList)
            continue;
        SubsetReader reader(*aSubsets[s]);
        if (!reader.IsOpen())
            continue;
        visitor.iSubset = s;
        visitor.iTriangle = 0;
        reader.ForEachTriangle(visitor);
    }
    return visitor.bHit;
}

bool GFXMesh::SearchIntersectingTriangles(const Box& box, Array<Vector3>& corners) const
{
    bool found = false;
    const Vector3 center = (box.min + box.max) * 0.5f;
    const Vector3 extent = box.max - box.min;
    for (const GFXMeshSubset* subset : aSubsets)
    {
        if (subset->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList)
            continue;
        const Vector3 subsetCenter = (subset->GetBoundingBoxMin() + subset->GetBoundingBoxMax()) * 0.5f;
        const Vector3 subsetExtent = subset->GetBoundingBoxMax() - subset->GetBoundingBoxMin();
        if (std::fabs(center.x - subsetCenter.x) > (std::fabs(extent.x) + std::fabs(subsetExtent.x)) * 0.5f ||
            std::fabs(center.y - subsetCenter.y) > (std::fabs(extent.y) + std::fabs(subsetExtent.y)) * 0.5f ||
            std::fabs(center.z - subsetCenter.z) > (std::fabs(extent.z) + std::fabs(subsetExtent.z)) * 0.5f)
            continue;
        SubsetReader reader(*subset);
        if (!reader.IsOpen())
            continue;
        reader.ForEachTriangle([&](const CornerReader& p0, const CornerReader& p1, const CornerReader& p2) {
            const Vector3 a = p0.Get(), b = p1.Get(), c = p2.Get();
            if (box.Intersect(a, b, c))
            {
                corners.Add(a);
                corners.Add(b);
                corners.Add(c);
                found = true;
            }
            return true;
        });
    }
    return found;
}

template <typename Tool>
bool GFXMesh::ForEachSubset(Tool tool)
{
    bool all = true;
    for (GFXMeshSubset* subset : aSubsets)
        all = tool(*subset) && all;
    AddFlags(kFlagModified);
    return all;
}

bool GFXMesh::Optimize()
{
    for (GFXMeshSubset* subset : aSubsets)
    {
        if (!subset->GetVB())
            continue;
        subset->GetVB()->OptimizeSkinningData();
        if (!subset->GetIB())
            subset->BuildIB();
        subset->OptimizeIB();
        subset->RemoveUnusedInfluencingJoints();
    }
    AddFlags(kFlagModified);
    return true;
}

bool GFXMesh::ComputeNormals()
{
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.ComputeNormals(); });
}

bool GFXMesh::ComputeAverageNormals()
{
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.ComputeAverageNormals(); });
}

bool GFXMesh::AverageNormals()
{
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.AverageNormals(); });
}

bool GFXMesh::ComputeTexCoordsCubic(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsCubic(scale); });
}

bool GFXMesh::ComputeTexCoordsPlanar(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsPlanar(scale); });
}

bool GFXMesh::ComputeTexCoordsSpherical(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsSpherical(scale); });
}

bool GFXMesh::ComputeTexCoordsCylindrical(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsCylindrical(scale); });
}

uint32_t GFXMesh::ComputeDeviceMemoryUsed() const
{
    uint32_t bytes = Resource::ComputeDeviceMemoryUsed();
    for (const GFXMeshSubset* subset : aSubsets)
        bytes += subset->ComputeDeviceMemoryUsed();
    return bytes;
}

uint32_t GFXMesh::ComputeSystemMemoryUsed() const
{
    uint32_t bytes = Resource::ComputeSystemMemoryUsed();
    for (const GFXMeshSubset* subset : aSubsets)
        bytes += subset->ComputeSystemMemoryUsed();
    return bytes;
}

bool GFXMesh::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    file >> iFlags;
    if (version >= 3)
        file >> oBoundingSphere.center >> oBoundingSphere.radius;
    if (version >= 9)
        file >> oBoundingBox.min >> oBoundingBox.max;
    uint32_t count = 0;
    file >> count;
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kSmallestSubsetRecordSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' : %u subsets do not fit in the file", GetName().GetBuffer(),
                      count);
        file.Close();
        return false;
    }
    DestroyAllSubsets();
    aSubsets.Grow(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        GFXMeshSubset* subset = CreateSubset();
        if (!subset || !subset->Load(file, version))
        {
            Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' : subset %u could not be read", GetName().GetBuffer(), i);
            file.Close();
            return false;
        }
    }
    if (iFlags & kFlagHasSkeleton)
        LoadSkeleton(file);
    file.Close();
    if (version < 9)
        ComputeBoundingVolumes();
    if (aSubsets.GetCount() == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' has no subsets", GetName().GetBuffer());
        oBoundingBox = Box();
        oBoundingSphere = Sphere();
    }
    RemoveFlags(kFlagModified);
    return true;
}

void GFXMesh::LoadSkeleton(File& file)
{
    String name;
    file >> name;
    if (name.IsEmpty())
        return;
    Resource* skeleton = GFXGetPackResource(kTypeSkeleton, name);
    if (!skeleton || skeleton->GetType() != kTypeSkeleton)
    {
        if (skeleton)
            skeleton->Release();
        iFlags &= ~kFlagHasSkeleton;
        Log::Warning(kLogCategoryLoadSave, "Could not load skeleton");
        return;
    }
    SetSkeleton(static_cast<GFXSkeleton*>(skeleton));
    skeleton->Release();
}

bool GFXMesh::Reload()
{
    DestroyAllSubsets();
    SetSkeleton(nullptr);
    return Load();
}

bool GFXMesh::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << iFlags;
    ComputeBoundingVolumes();
    file << oBoundingSphere.center << oBoundingSphere.radius << oBoundingBox.min << oBoundingBox.max;
    file << aSubsets.GetCount();
    for (GFXMeshSubset* subset : aSubsets)
        subset->Save(file);
    // A skeleton flag without a skeleton stores an empty name, which loads back the same.
    if (iFlags & kFlagHasSkeleton)
        file << GFXGetRecordName(pSkeleton);
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
