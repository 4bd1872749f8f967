#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

// The attribute kind of an occluder (type bit 0x40): triangles in object space that
// hide what lies behind them, for the renderer's visibility tests, and the local box
// of their corners (all zeros without triangles).
class ObjectOccluderAttributes : public ObjectAttributes
{
public:
    struct Triangle
    {
        Vector3 aCorners[3];
    };

    // A u32 triangle count, then three corners per triangle.
    bool Save(File& file) override;
    // Appends the stored triangles and recomputes the local box; a count larger than
    // the part can hold reads no triangle.
    bool Load(File& file, uint8_t version) override;
    // The triangles and local box of source's occluder.
    bool Copy(const Object& source) override;
    // The global bounds of the local box's corners; all zeros and false without one.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends a triangle; the local box is not updated.
    void AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
    // Recomputes the local box; false (all zeros) without triangles.
    bool ComputeLocalBoundingBox();
    uint32_t GetTriangleCount() const { return aTriangles.GetCount(); }
    const Triangle& GetTriangleAt(uint32_t index) const { return aTriangles[index]; }
    const Box& GetLocalBoundingBox() const { return oLocalBox; }

private:
    Array<Triangle> aTriangles;
    Box oLocalBox;
};

} // namespace Quarrion::EngineCore
