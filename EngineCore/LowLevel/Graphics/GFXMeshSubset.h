#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXIndexBuffer;
class GFXVertexBuffer;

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

private:
    GFXVertexBuffer* pVB = nullptr;
    GFXIndexBuffer* pIB = nullptr;
    uint8_t ePrimitiveType = 0;
    uint32_t iFlags = 0;
};

} // namespace Quarrion::EngineCore
