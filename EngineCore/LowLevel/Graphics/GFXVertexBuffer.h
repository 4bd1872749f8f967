#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A buffer of vertices of one format: a system-memory copy of count vertices of
// GetStride() bytes, each element (position, normal, texture coordinates, colour) at
// its byte offset inside a vertex, 255 when the format lacks it. Reference counted.
//
// This is the least form of the buffer until meshes are built: it keeps the system
// copy only (no hardware buffer, handle 0) and knows the formats the engine fills
// itself (position-normal-texture, position-colour, position-colour-texture,
// position-texture); Create refuses the others.
class GFXVertexBuffer : public RefCounter
{
public:
    enum VertexFormat : uint8_t
    {
        kVertexFormatPositionNormalTexture = 1,
        kVertexFormatPositionColor = 5,
        kVertexFormatPositionColorTexture = 6,
        kVertexFormatPositionTexture = 20,
    };
    enum Usage : uint8_t
    {
        kUsageStatic = 0,
        kUsageStreamed = 1,
    };
    enum LockMode : uint8_t
    {
        kLockModeRead = 1,
        kLockModeWrite = 2,
        kLockModeReadWrite = 3,
    };
    enum LockOption : uint8_t
    {
        kLockOptionNone = 0,
        kLockOptionDiscard = 1,
        kLockOptionNoOverwrite = 2,
    };
    static constexpr uint8_t kNoElement = 255;

    // A new buffer (one reference) of count vertices, zero-filled, into buffer; false,
    // buffer null, for a format outside the list, a count of 0 or when memory runs out.
    static bool Create(uint8_t format, uint8_t usage, uint32_t count, GFXVertexBuffer** buffer);

    // Locks count vertices from first (count 0: the rest of the buffer) for mode; the
    // data pointer then points at vertex first. False when the range is empty or lies
    // past the end, or the buffer is locked already.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    void Unlock() { oStorage.Unlock(); }
    bool IsLocked() const { return oStorage.GetLockedData() != nullptr; }
    uint8_t* GetLockedData() const { return oStorage.GetLockedData(); }

    uint32_t GetVertexCount() const { return oStorage.GetCount(); }
    uint8_t GetVertexFormat() const { return eVertexFormat; }
    uint8_t GetUsage() const { return eUsage; }
    uint8_t GetStride() const { return iStride; }
    uint8_t GetPositionOffset() const { return iPositionOffset; }
    uint8_t GetNormalOffset() const { return iNormalOffset; }
    uint8_t GetTexCoord0Offset() const { return iTexCoord0Offset; }
    uint8_t GetColorOffset() const { return iColorOffset; }
    bool HasNormal() const { return iNormalOffset != kNoElement; }
    bool HasColor() const { return iColorOffset != kNoElement; }
    // No hardware copy in this form.
    uint32_t GetHardwareHandle() const { return 0; }

protected:
    GFXVertexBuffer() = default;
    ~GFXVertexBuffer() override = default;

private:
    GFXBufferStorage oStorage;
    uint8_t eVertexFormat = 0;
    uint8_t eUsage = 0;
    uint8_t iStride = 0;
    uint8_t iPositionOffset = kNoElement;
    uint8_t iNormalOffset = kNoElement;
    uint8_t iTexCoord0Offset = kNoElement;
    uint8_t iColorOffset = kNoElement;
};

} // namespace Quarrion::EngineCore
