#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A buffer of vertices of one format: a system-memory copy of count vertices of
// GetStride() bytes, each element (position, normal, texture coordinates, colour) at
// its byte offset inside a vertex, 255 when the format lacks it, and, when the device
// of the current context has vertex buffer objects, a copy on the card that every
// write lock pushes its range into. Reference counted.
//
// The formats are the engine's 21 fixed layouts (format 18 is the reversed form of
// the skinning buffer's format 8); Create refuses the others.
class GFXVertexBuffer : public RefCounter
{
public:
    enum VertexFormat : uint8_t
    {
        kVertexFormatPositionNormalTexture = 1,
        kVertexFormatPositionNormalTextureSkin = 2,
        kVertexFormatColor = 3,
        kVertexFormatTangent = 4,
        kVertexFormatPositionColor = 5,
        kVertexFormatPositionColorTexture = 6,
        kVertexFormatTexture = 7,
        kVertexFormatPositionNormalColorTexture2 = 8,
        kVertexFormatTextureColorPosition = 16,
        kVertexFormatTexture2ColorNormalPosition = 18,
        kVertexFormatColorPosition = 19,
        kVertexFormatPositionTexture = 20,
        kVertexFormatTexturePosition = 21,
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
        kLockOptionDiscard = 1, // the card's storage is renewed before the range goes up
        kLockOptionNoOverwrite = 2, // the range is one the card is not drawing from
    };
    static constexpr uint8_t kNoElement = 255;

    // A new buffer (one reference) of count vertices, zero-filled, into buffer, with its
    // card copy when the open device has vertex buffer objects; false, buffer null, for
    // a format outside the list, a count of 0, or when memory or the card's buffer
    // cannot be had.
    static bool Create(uint8_t format, uint8_t usage, uint32_t count, GFXVertexBuffer** buffer);

    // Locks count vertices from first (count 0: the rest of the buffer) for mode; the
    // data pointer then points at vertex first. False when the range is empty or lies
    // past the end, or the buffer is locked already.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    // Ends the lock; a write lock pushes its byte range to the card's copy (renewing
    // the storage first for the discard option).
    void Unlock();
    bool IsLocked() const { return oStorage.GetLockedData() != nullptr; }
    uint8_t* GetLockedData() const { return oStorage.GetLockedData(); }

    uint32_t GetVertexCount() const { return oStorage.GetCount(); }
    uint8_t GetVertexFormat() const { return eVertexFormat; }
    uint8_t GetUsage() const { return eUsage; }
    uint8_t GetStride() const { return iStride; }
    uint8_t GetPositionOffset() const { return iPositionOffset; }
    uint8_t GetNormalOffset() const { return iNormalOffset; }
    uint8_t GetTexCoord0Offset() const { return iTexCoord0Offset; }
    uint8_t GetTexCoord1Offset() const { return iTexCoord1Offset; }
    uint8_t GetColorOffset() const { return iColorOffset; }
    uint8_t GetTexCoord2Offset() const { return iTexCoord2Offset; }
    uint8_t GetSkinWeightsOffset() const { return iSkinWeightsOffset; }
    uint8_t GetJointIndicesOffset() const { return iJointIndicesOffset; }
    uint8_t GetTangentOffset() const { return iTangentOffset; }
    // The offset of texture coordinate set 0, 1 or 2 (255 when absent).
    uint8_t GetTexCoordOffset(uint8_t set) const
    {
        return set == 0 ? iTexCoord0Offset : (set == 1 ? iTexCoord1Offset : (set == 2 ? iTexCoord2Offset : kNoElement));
    }
    // Skin weights are bytes summing to 255, the non-zero ones first; the largest
    // number of non-zero weights a vertex has (1 to 4) is measured at each write unlock.
    uint8_t GetMaxWeightsPerVertex() const { return iMaxWeightsPerVertex; }
    // Which texture coordinate set holds lightmap coordinates (0 to 2).
    uint8_t GetLightMapTexCoordSet() const { return iLightMapTexCoordSet; }
    void SetLightMapTexCoordSet(uint8_t set) { iLightMapTexCoordSet = set; }
    bool HasNormal() const { return iNormalOffset != kNoElement; }
    bool HasColor() const { return iColorOffset != kNoElement; }
    // The system copy, all vertices.
    const uint8_t* GetData() const { return oStorage.GetData(); }
    // The GL name of the card's copy, 0 when there is none.
    uint32_t GetHardwareHandle() const { return iHardwareHandle; }

protected:
    GFXVertexBuffer() = default;
    ~GFXVertexBuffer() override;

private:
    void MeasureWeights();

    GFXBufferStorage oStorage;
    uint32_t iHardwareHandle = 0;
    uint8_t eVertexFormat = 0;
    uint8_t eUsage = 0;
    uint8_t eLockMode = 0;
    uint8_t eLockOption = 0;
    uint8_t iStride = 0;
    uint8_t iPositionOffset = kNoElement;
    uint8_t iNormalOffset = kNoElement;
    uint8_t iTexCoord0Offset = kNoElement;
    uint8_t iTexCoord1Offset = kNoElement;
    uint8_t iColorOffset = kNoElement;
    uint8_t iTexCoord2Offset = kNoElement;
    uint8_t iSkinWeightsOffset = kNoElement;
    uint8_t iJointIndicesOffset = kNoElement;
    uint8_t iTangentOffset = kNoElement;
    uint8_t iMaxWeightsPerVertex = 1;
    uint8_t iLightMapTexCoordSet = 0;
};

} // namespace Quarrion::EngineCore
