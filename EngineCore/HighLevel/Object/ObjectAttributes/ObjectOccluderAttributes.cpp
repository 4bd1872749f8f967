/*
 * Keeps an occluder's triangles together with a local box derived from them, and turns that box
 * into global bounds on request. The box is a cache: loading rebuilds it and copying takes it
 * over, but adding triangles by hand leaves it stale. After a run of additions
 * ComputeLocalBoundingBox has to be called before the bounds are asked for.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kStoredTriangleSize = 9 * sizeof(float);
} // namespace

bool ObjectOccluderAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << aTriangles.GetCount();
    for (const Triangle& triangle : aTriangles)
        file << triangle.aCorners[0] << triangle.aCorners[1] << triangle.aCorners[2];
    file.EndWriteSection();
    return true;
}

bool ObjectOccluderAttributes::Load(File& file, uint8_t /*version*/)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing. With 100 bytes left and 36 per triangle, 2 triangles pass and 3 are refused.
    if (count > file.GetBytesLeftInSection() / kStoredTriangleSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "An occluder record announces %u triangles, more than its part holds",
                      count);
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Triangle triangle;
        file >> triangle.aCorners[0] >> triangle.aCorners[1] >> triangle.aCorners[2];
        aTriangles.Add(triangle);
    }
    ComputeLocalBoundingBox();
    file.EndReadSection();
    return true;
}

bool ObjectOccluderAttributes::Copy(const Object& source)
{
    if (const ObjectOccluderAttributes* other = source.GetOccluderAttributes())
    {
        aTriangles.Copy(other->aTriangles);
        oLocalBox = other->oLocalBox;
    }
    return true;
}

void ObjectOccluderAttributes::AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    Triangle triangle;
    triangle.aCorners[0] = a;
    triangle.aCorners[1] = b;
    triangle.aCorners[2] = c;
    aTriangles.Add(triangle);
}

bool ObjectOccluderAttributes::ComputeLocalBoundingBox()
{
    oLocalBox = Box();
    if (aTriangles.GetCount() == 0)
        return false;
    // Starts from a real corner, since growing the zeroed box would pull the origin into the
    // bounds.
    oLocalBox = Box(aTriangles[0].aCorners[0], aTriangles[0].aCorners[0]);
    for (const Triangle& triangle : aTriangles)
        for (const Vector3& corner : triangle.aCorners)
            ExpandBox(oLocalBox, Box(corner, corner));
    return true;
}

bool ObjectOccluderAttributes::ComputeBoundingBox(Box& box) const
{
    // An all-zero local box stands for no geometry, which is also the state after AddTriangle
    // alone on a new attribute.
    if (IsAllZero(oLocalBox) || !GetOwner())
    {
        box = Box();
        return false;
    }
    box = ComputeGlobalBounds(*GetOwner(), oLocalBox);
    return true;
}

} // namespace Quarrion::EngineCore
