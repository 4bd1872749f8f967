#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXIndexBuffer;
class GFXVertexBuffer;
struct Vector3;

// One part of a mesh drawn with one material: its primitive type and its vertex and
// index buffers (either may be null), each held with one reference. Owned by its mesh.
class GFXMeshSubset
{
public:
    enum PrimitiveType : uint8_t
    {
        kPrimitiveTypeTriangleList = 0,
        kPrimitiveTypeLineList = 3,
    };
    enum Flag : uint32_t
    {
        // Every triangle has an area of at least kMinimumTriangleArea.
        kFlagNoNullAreaPolygons = 0x20,
    };
    static constexpr float kMinimumTriangleArea = 1e-6f;

    GFXMeshSubset() = default;
    // Releases both buffers.
    ~GFXMeshSubset();
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    // Hold the buffer with a new reference, releasing the previous one; the same
    // buffer changes nothing, null clears.
    void SetVB(GFXVertexBuffer* buffer);
    void SetIB(GFXIndexBuffer* buffer);
    GFXVertexBuffer* GetVB() const { return pVB; }
    GFXIndexBuffer* GetIB() const { return pIB; }
    uint8_t GetPrimitiveType() const { return ePrimitiveType; }
    void SetPrimitiveType(uint8_t type) { ePrimitiveType = type; }
    uint32_t GetFlags() const { return iFlags; }

    // Sets kFlagNoNullAreaPolygons, then clears it at the first complete triangle whose
    // area is below kMinimumTriangleArea or not a number; true exactly when it found
    // one. A subset whose vertices cannot be read keeps the flag and answers false.
    bool CheckNullAreaPolygons();
    // Reads the subset as a triangle list: every vertex position into positions (room
    // for the vertex count), and into indices (room for the larger of the index and
    // vertex counts) the index buffer's indices when it can be read, else 0 to vertex
    // count - 1; indexCount receives how many. False, nothing read, without a vertex
    // buffer holding positions that can be locked for reading.
    bool ReadTriangleList(Vector3* positions, uint32_t* indices, uint32_t& indexCount) const;
    // The area of the triangle a, b, c.
    static float ComputeTriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);

private:
    GFXVertexBuffer* pVB = nullptr;
    GFXIndexBuffer* pIB = nullptr;
    uint8_t ePrimitiveType = 0;
    uint32_t iFlags = 0;
};

} // namespace Quarrion::EngineCore
