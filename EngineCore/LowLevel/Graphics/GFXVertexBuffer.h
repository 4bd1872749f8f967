#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Matrix44;

// A buffer of vertices of one format: a system-memory copy of count vertices of
// GetStride() bytes, each element (position, normal, texture coordinates, colour, skin
// weights, joint indices, tangent) at its byte offset inside a vertex, 255 when the
// format lacks it, and, when the device of the current context grants one, a copy on
// the card that every write unlock pushes its window into. Reads never go to the card.
// Reference counted.
//
// The formats are the engine's 21 fixed layouts; 16 to 21 are reversed forms (texture
// coordinates or colour first, position last) for devices that ask for them. Draws use
// the in-use count of vertices, at most the vertex count.
class GFXVertexBuffer : public RefCounter
{
public:
    enum VertexFormat : uint8_t
    {
        kVertexFormatNone = 0,
        kVertexFormatPositionNormalTexture = 1,
        kVertexFormatPositionNormalTextureSkin = 2,
        kVertexFormatColor = 3,
        kVertexFormatTangent = 4,
        kVertexFormatPositionColor = 5,
        kVertexFormatPositionColorTexture = 6,
        kVertexFormatTexture = 7,
        kVertexFormatPositionNormalColorTexture2 = 8,
        kVertexFormatPositionNormalTexture2 = 9,
        kVertexFormatPositionNormalTexture2Skin = 10,
        kVertexFormatPositionNormalColorTexture3 = 11,
        kVertexFormatPositionNormalColorTextureSkin = 12,
        kVertexFormatPositionNormalColorTexture2Skin = 13,
        kVertexFormatPositionNormalColorTexture3Skin = 14,
        kVertexFormatPositionNormalColorTexture = 15,
        kVertexFormatTextureColorPosition = 16,
        kVertexFormatTextureNormalPosition = 17,
        kVertexFormatTextureColorNormalPosition = 18,
        kVertexFormatColorPosition = 19,
        kVertexFormatPositionTexture = 20,
        kVertexFormatTexturePosition = 21,
        kVertexFormatCount = 22,
    };
    enum Usage : uint8_t
    {
        kUsageStatic = 0,
        kUsageStreamed = 1,
    };
    enum LockMode : uint8_t
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
        kLockModeReadWrite = 3,
    };
    enum LockOption : uint8_t
    {
        kLockOptionNone = 0,
        kLockOptionDiscard = 1, // the card's storage is renewed before the window goes up
        kLockOptionNoOverwrite = 2, // the window is one the card is not drawing from
    };
    enum Flag : uint8_t
    {
        kFlagFixedPoint = 0x02, // float components held as 16.16 fixed point
    };
    static constexpr uint8_t kNoElement = 255;
    // The marker that opens the current form of the stored record.
    static constexpr uint32_t kRecordMarker = 0xFFFFFFFF;

    // A new empty buffer (one reference, no storage, format 0) into buffer; false,
    // buffer null, when memory runs out.
    static bool CreateEmpty(GFXVertexBuffer** buffer);
    // A new buffer of count zero-filled vertices into buffer, with a card copy when the
    // device grants one (a refusal leaves a working system copy). A count of 0 gives an
    // empty buffer; a format outside 1 to 21 gives stride 0 and no elements. False,
    // buffer null, when memory runs out.
    static bool Create(uint8_t format, uint8_t usage, uint32_t count, GFXVertexBuffer** buffer);

    // Sets the element offsets from the vertex format.
    void CalculateOffsets();
    // Makes the zero-filled system copy (none for 0 bytes), then asks the device for
    // the card copy. False only when the system copy cannot be had. Not zeroed is for
    // a caller that fills every byte before anything reads them.
    bool AllocVertexData(bool zeroed = true);
    // The card half of AllocVertexData alone: whether the device granted a buffer.
    bool AllocDeviceData();
    // Lets the card copy go. A copy made in a GL context that has since been shut
    // down is forgotten, not deleted: its name may belong to a newer object.
    void FreeDeviceData();
    // Frees the system copy, then the card copy.
    void FreeVertexData();

    // Opens the window of count vertices from first (count 0: the rest of the buffer)
    // for mode; GetLockedData then points at vertex first. False when the window is
    // empty, lies past the end or a window is open already (an empty buffer also warns).
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    // Closes the window; unless it was read-only, its bytes go to the card copy with
    // the lock option (1: the card renews its storage first).
    void Unlock();
    // Pushes the open window to the card as Unlock would, keeping it open; false
    // without a window or a card copy.
    bool UpdateDeviceData();
    bool IsLocked() const { return oStorage.GetLockedData() != nullptr; }
    uint8_t* GetLockedData() const { return oStorage.GetLockedData(); }
    // The vertices the open window holds (0 when closed).
    uint32_t GetLockedCount() const { return oStorage.GetLockedCount(); }
    uint8_t GetLockMode() const { return eLockMode; }
    uint8_t GetLockOption() const { return eLockOption; }
    // The open window in bytes from the start of the data (0, 0 when closed).
    uint32_t GetLockOffset() const { return oStorage.GetLockedFirst() * iStride; }
    uint32_t GetLockSize() const { return oStorage.GetLockedCount() * iStride; }

    // Gives the buffer count vertices, keeping the first ones and zeroing new ones;
    // the in-use count becomes count. False, with the buffer unchanged, when the new
    // storage cannot be had.
    bool Resize(uint32_t count);
    // Copies count vertices of source from sourceFirst into this buffer at
    // destinationFirst: byte for byte in the same format, else element by element for
    // the elements both have (never the tangent); with a matrix, positions are moved and
    // normals turned by it. Count 0 copies nothing and pushes the whole buffer. False
    // without a source or when a window cannot be opened.
    bool CopyRange(GFXVertexBuffer* source, uint32_t sourceFirst, uint32_t destinationFirst, uint32_t count,
                   const Matrix44* matrix = nullptr);
    // Rewrites every vertex into the reversed layout: only 1 to 17 and 6 to 16; false,
    // nothing changed, for any other pair.
    bool ChangeVertexFormat(uint8_t format);
    // Turns u into 1 - u and/or v into 1 - v in texture coordinate set 0.
    void FlipTexCoords(bool u, bool v);
    // Sorts each vertex's four skin influences by weight, largest first, and sets the
    // max weights from the result.
    void OptimizeSkinningData();
    // Sets the max weights to the largest number of leading non-zero weights.
    void CalculateSkinningMaxWeights();
    // Converts the float words of the format's table between float and 16.16 fixed
    // point; nothing when the flag already says so or the buffer is empty.
    void SetUseFixedPointValues(bool fixedPoint);
    // Whether any vertex has a colour other than black, and any an alpha other than 255.
    void AnalyzeColorValues(bool& hasColor, bool& hasAlpha);
    // Whether vertices a and b of the open window are equal within the tolerances of
    // their format (positions 1e-4, normals and texture coordinates 0.001); false for
    // formats without a comparison and outside a window.
    bool Compare(uint32_t a, uint32_t b) const;

    // The stored record: the current form is written; both forms are read. A record
    // whose stride is below its format's, of vertices with a stride of 0, whose size
    // does not fit 32 bits, or which claims more bytes than its section holds (a record
    // cut short) is skipped whole, at most to the section's end (false, warning), before
    // any storage is made for it.
    bool Save(File& file);
    bool Load(File& file);

    // Placeholders of a vertex compression never used: they change nothing and answer
    // false.
    bool CompressVertexData() { return false; }
    bool DecompressVertexData() { return false; }
    static bool CompressVertexList(uint8_t*, const uint8_t*, uint8_t, uint32_t, uint32_t&) { return false; }
    static bool DecompressVertexList(uint8_t*, const uint8_t*, uint8_t, uint32_t) { return false; }

    uint32_t GetVertexCount() const { return iVertexCount; }
    // The vertices draws use, at most the vertex count.
    uint32_t GetInUseCount() const { return iInUseCount; }
    void SetInUseCount(uint32_t count) { iInUseCount = count < iVertexCount ? count : iVertexCount; }
    uint8_t GetVertexFormat() const { return eVertexFormat; }
    uint8_t GetUsage() const { return eUsage; }
    uint8_t GetStride() const { return iStride; }
    uint8_t GetFlags() const { return iFlags; }
    uint8_t GetPositionOffset() const { return aOffsets[kElementPosition]; }
    uint8_t GetNormalOffset() const { return aOffsets[kElementNormal]; }
    uint8_t GetTexCoord0Offset() const { return aOffsets[kElementTexCoord0]; }
    uint8_t GetTexCoord1Offset() const { return aOffsets[kElementTexCoord1]; }
    uint8_t GetTexCoord2Offset() const { return aOffsets[kElementTexCoord2]; }
    uint8_t GetColorOffset() const { return aOffsets[kElementColor]; }
    uint8_t GetSkinWeightsOffset() const { return aOffsets[kElementWeights]; }
    uint8_t GetJointIndicesOffset() const { return aOffsets[kElementJoints]; }
    uint8_t GetTangentOffset() const { return aOffsets[kElementTangent]; }
    // The offset of texture coordinate set 0, 1 or 2 (255 when absent).
    uint8_t GetTexCoordOffset(uint8_t set) const { return set < 3 ? aOffsets[kElementTexCoord0 + set] : kNoElement; }
    // The highest number of non-zero skin weights of any vertex (0 to 4): 4 at
    // construction, set by CalculateSkinningMaxWeights and OptimizeSkinningData.
    uint8_t GetMaxWeightsPerVertex() const { return iMaxWeightsPerVertex; }
    // Which texture coordinate set holds lightmap coordinates (0 to 2).
    uint8_t GetLightMapTexCoordSet() const { return iLightMapTexCoordSet; }
    void SetLightMapTexCoordSet(uint8_t set) { iLightMapTexCoordSet = set; }
    bool HasNormal() const { return GetNormalOffset() != kNoElement; }
    bool HasColor() const { return GetColorOffset() != kNoElement; }
    bool HasSkinData() const { return GetSkinWeightsOffset() != kNoElement; }
    // The system copy, all vertices; null when there is none.
    const uint8_t* GetData() const { return oStorage.GetData(); }
    // The GL name of the card copy, 0 when there is none or it belongs to a GL context
    // that has been shut down since.
    uint32_t GetHardwareHandle() const { return oCardCopy.GetHandle(); }

    // The stride and element offsets of a format (stride 0 and no elements outside 1
    // to 21), in the order position, normal, texture coordinates 0 to 2, colour, skin
    // weights, joint indices, tangent.
    static uint8_t GetFormatStride(uint8_t format);
    static uint8_t GetFormatElementOffset(uint8_t format, uint8_t element);

    enum Element : uint8_t
    {
        kElementPosition,
        kElementNormal,
        kElementTexCoord0,
        kElementTexCoord1,
        kElementTexCoord2,
        kElementColor,
        kElementWeights,
        kElementJoints,
        kElementTangent,
        kElementCount
    };

protected:
    GFXVertexBuffer();
    ~GFXVertexBuffer() override;

private:
    void CopyElements(const GFXVertexBuffer& source, const uint8_t* from, uint8_t* to, uint32_t count) const;
    void TransformCopiedElements(const GFXVertexBuffer& source, const uint8_t* from, uint8_t* to, uint32_t count,
                                 const Matrix44& matrix) const;
    void ConvertToReversedLayout();

    GFXBufferStorage oStorage;
    uint32_t iVertexCount = 0;
    uint32_t iInUseCount = 0;
    GFXBufferCardCopy oCardCopy{GFXBufferCardCopy::kKindVertices};
    uint8_t eVertexFormat = 0;
    uint8_t eUsage = 0;
    uint8_t eLockMode = 0;
    uint8_t eLockOption = 0;
    uint8_t iStride = 0;
    uint8_t iFlags = 0;
    uint8_t iMaxWeightsPerVertex = 4;
    uint8_t iLightMapTexCoordSet = 0;
    uint8_t aOffsets[kElementCount];
};

} // namespace Quarrion::EngineCore
