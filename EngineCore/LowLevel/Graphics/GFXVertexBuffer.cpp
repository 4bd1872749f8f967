/*
 * Keeps the vertices of a mesh in system memory, in one of a fixed set of packed layouts, and
 * pushes changed ranges to a copy on the graphics card. A table gives each format its stride and
 * element offsets; a buffer takes over the offsets, and the other methods find positions, colours
 * or weights through them. Work on vertex data runs through a window: Lock opens it, GetLockedData
 * points into it, and Unlock uploads it unless it was opened for reading. Since one window can be
 * open at a time, methods that lock for themselves need the buffer unlocked, while Compare and
 * UpdateDeviceData need a window already open. Count, stride and format must be set before storage
 * is allocated, because the block's size and the card copy follow from them.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kNo = GFXVertexBuffer::kNoElement;

// The offsets are indexed by GFXVertexBuffer::Element, so their order must stay that of the enum.
// As an example, format 13 packs position at 0, normal at 12, colour at 24, two texture coordinate
// sets at 28 and 36, weights at 44 and joint indices at 48, which ends at its stride of 52.
struct VertexLayout
{
    uint8_t iStride;
    // Position, normal, texture coordinates 0 to 2, colour, skin weights, joint
    // indices, tangent.
    uint8_t aOffsets[GFXVertexBuffer::kElementCount];
};

// Position and normal 3 floats each, texture coordinates 2 floats, colour, skin weights
// and joint indices 4 bytes each, tangent 4 floats, packed in the order of the offsets.
// Formats 16 to 21 are the reversed forms of 6, 1, 15, 5 and 20.
constexpr VertexLayout kVertexLayouts[GFXVertexBuffer::kVertexFormatCount] = {
    {0, {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}}, // 0: none
    {32, {0, 12, 24, kNo, kNo, kNo, kNo, kNo, kNo}},
    {40, {0, 12, 24, kNo, kNo, kNo, 32, 36, kNo}},
    {4, {kNo, kNo, kNo, kNo, kNo, 0, kNo, kNo, kNo}},
    {16, {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 0}},
    {16, {0, kNo, kNo, kNo, kNo, 12, kNo, kNo, kNo}},
    {24, {0, kNo, 16, kNo, kNo, 12, kNo, kNo, kNo}},
    {8, {kNo, kNo, 0, kNo, kNo, kNo, kNo, kNo, kNo}},
    {44, {0, 12, 28, 36, kNo, 24, kNo, kNo, kNo}},
    {40, {0, 12, 24, 32, kNo, kNo, kNo, kNo, kNo}},
    {48, {0, 12, 24, 32, kNo, kNo, 40, 44, kNo}},
    {52, {0, 12, 28, 36, 44, 24, kNo, kNo, kNo}},
    {44, {0, 12, 28, kNo, kNo, 24, 36, 40, kNo}},
    {52, {0, 12, 28, 36, kNo, 24, 44, 48, kNo}},
    {60, {0, 12, 28, 36, 44, 24, 52, 56, kNo}},
    {36, {0, 12, 28, kNo, kNo, 24, kNo, kNo, kNo}},
    {24, {12, kNo, 0, kNo, kNo, 8, kNo, kNo, kNo}},
    {32, {20, 8, 0, kNo, kNo, kNo, kNo, kNo, kNo}},
    {36, {24, 12, 0, kNo, kNo, 8, kNo, kNo, kNo}},
    {16, {4, kNo, kNo, kNo, kNo, 0, kNo, kNo, kNo}},
    {20, {0, kNo, 12, kNo, kNo, kNo, kNo, kNo, kNo}},
    {20, {8, kNo, 0, kNo, kNo, kNo, kNo, kNo, kNo}},
};

// A format past the end of the table falls back to entry 0, so a stray format byte yields stride 0
// and no elements instead of a read outside the table.
const VertexLayout& LayoutOfFormat(uint8_t format)
{
    return kVertexLayouts[format < GFXVertexBuffer::kVertexFormatCount ? format : 0];
}

// The 32-bit words of a vertex that the fixed-point conversion turns, one bit each;
// colours, weights and joint indices are never among them.
uint32_t FixedPointWordsOfFormat(uint8_t format)
{
    // Bit w stands for the four bytes at offset 4 * w. Format 6 has position in words 0 to 2,
    // colour in word 3 and texture coordinates in words 4 and 5, so its mask is binary 110111, or
    // 0x37. Format 16 has its colour in word 2, which gives 111011, or 0x3B.
    switch (format)
    {
    case 1:
    case 2:
    case 17:
        return 0xFF;
    case 4:
    case 7:
        return 0x3;
    case 5:
        return 0x7;
    case 6:
        return 0x37;
    case 9:
    case 10:
        return 0x3FF;
    case 16:
        return 0x3B;
    default:
        return 0;
    }
}

// What Compare looks at in a format.
enum ComparedElement : uint8_t
{
    kComparePosition = 0x01,
    kCompareNormal = 0x02,
    kCompareColor = 0x04,
    kCompareTexCoord0 = 0x08,
    kCompareTexCoord1 = 0x10,
    kCompareSkin = 0x20,
};

// The result is a set of bits that Compare tests one by one. A format that yields 0 has no
// comparison, and Compare then answers false even for a vertex and itself. An element listed here
// must exist in the format's layout, as Compare uses its offset without checking for kNoElement.
uint8_t ComparedElementsOfFormat(uint8_t format)
{
    switch (format)
    {
    case 1:
    case 17:
        return kComparePosition | kCompareNormal | kCompareTexCoord0;
    case 2:
        return kComparePosition | kCompareNormal | kCompareTexCoord0 | kCompareSkin;
    case 3:
        return kCompareColor;
    case 5:
    case 19:
        return kComparePosition | kCompareColor;
    case 6:
    case 16:
        return kComparePosition | kCompareColor | kCompareTexCoord0;
    case 7:
        return kCompareTexCoord0;
    case 9:
        return kComparePosition | kCompareNormal | kCompareTexCoord0 | kCompareTexCoord1;
    case 10:
        return kComparePosition | kCompareNormal | kCompareTexCoord0 | kCompareTexCoord1 | kCompareSkin;
    default:
        return 0;
    }
}

// Copying the bytes avoids reading a float through a pointer into a plain byte array, which C++
// aliasing and alignment rules do not allow in general.
float ReadVertexFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void WriteVertexFloat(uint8_t* at, float value)
{
    std::memcpy(at, &value, sizeof(value));
}

// Each component is held against the tolerance on its own, and a difference equal to the tolerance
// already fails. The test is written as a negated "less than" so that a NaN on either side counts
// as different.
bool FloatsWithin(const uint8_t* a, const uint8_t* b, uint32_t count, float tolerance)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!(std::fabs(ReadVertexFloat(a + 4 * i) - ReadVertexFloat(b + 4 * i)) < tolerance))
            return false;
    return true;
}

// A float as 16.16 fixed point, truncated toward zero; out-of-range values saturate and
// NaN gives 0.
int32_t FloatToFixedPoint(float value)
{
    // The product is formed in double, where scaling a float by 65536 is exact. For example 1.5
    // becomes 98304, and 40000.0 becomes 2621440000, which is above the 32-bit range and ends as
    // INT32_MAX. The range checks have to come before the cast, since converting an out-of-range
    // value to an integer is undefined.
    const double scaled = static_cast<double>(value) * 65536.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// The number of influences a vertex uses: 1 + the last non-zero weight's slot.
uint8_t CountLeadingWeights(const uint8_t* weights)
{
    // Scanning from the last slot down means that gaps are counted: weights 200, 0, 55, 0 give 3,
    // although two of them are non-zero.
    for (uint8_t n = 4; n > 0; --n)
        if (weights[n - 1] != 0)
            return n;
    return 0;
}
} // namespace

GFXVertexBuffer::GFXVertexBuffer()
{
    // With all offsets at 255, HasNormal, HasColor and HasSkinData answer false until a format is
    // set.
    std::memset(aOffsets, kNoElement, sizeof(aOffsets));
}

GFXVertexBuffer::~GFXVertexBuffer()
{
    FreeVertexData();
}

uint8_t GFXVertexBuffer::GetFormatStride(uint8_t format)
{
    return LayoutOfFormat(format).iStride;
}

uint8_t GFXVertexBuffer::GetFormatElementOffset(uint8_t format, uint8_t element)
{
    return element < kElementCount ? LayoutOfFormat(format).aOffsets[element] : kNoElement;
}

bool GFXVertexBuffer::CreateEmpty(GFXVertexBuffer** buffer)
{
    *buffer = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXVertexBuffer();
    if (!*buffer)
        Log::Error(kLogCategoryRendering, "Not enougth memory to allocate vertex buffer");
    return *buffer != nullptr;
}

bool GFXVertexBuffer::Create(uint8_t format, uint8_t usage, uint32_t count, GFXVertexBuffer** buffer)
{
    GFXVertexBuffer* created = nullptr;
    *buffer = nullptr;
    if (!CreateEmpty(&created))
        return false;
    // These fields come before AllocVertexData, which takes the block's size from count and stride
    // and hands format and usage on to the card copy.
    created->iVertexCount = created->iInUseCount = count;
    created->eVertexFormat = format;
    created->eUsage = usage;
    created->iStride = GetFormatStride(format);
    created->CalculateOffsets();
    // The out pointer stays null on failure: callers test it, not the result alone.
    if (!created->AllocVertexData())
    {
        // This gives up the sole reference, so the half-made buffer goes away and nothing is left
        // for the caller to free.
        created->Release();
        return false;
    }
    *buffer = created;
    return true;
}

void GFXVertexBuffer::CalculateOffsets()
{
    std::memcpy(aOffsets, LayoutOfFormat(eVertexFormat).aOffsets, sizeof(aOffsets));
}

bool GFXVertexBuffer::AllocVertexData(bool zeroed)
{
    if (!oStorage.Allocate(iVertexCount, iStride, zeroed))
    {
        Log::Error(kLogCategoryRendering, "Not enougth memory to allocate vertex buffer data");
        return false;
    }
    // The device's answer is not passed on: without a card copy the buffer still works from system
    // memory.
    AllocDeviceData();
    return true;
}

bool GFXVertexBuffer::AllocDeviceData()
{
    // The size is taken from the storage, so the system copy has to be allocated or resized before
    // this is called.
    return oCardCopy.Make(eVertexFormat, oStorage.GetByteSize(), eUsage);
}

void GFXVertexBuffer::FreeDeviceData()
{
    oCardCopy.Free();
}

// Any open window ends here without an upload. The vertex and in-use counts are left alone, so a
// caller that keeps the buffer must set them itself, as Resize and Load do.
void GFXVertexBuffer::FreeVertexData()
{
    oStorage.Free();
    eLockMode = eLockOption = 0;
    FreeDeviceData();
}

bool GFXVertexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option)
{
    if (iVertexCount == 0)
    {
        Log::Warning(kLogCategoryDebug, "Locking an empty vertex buffer");
        return false;
    }
    if (!oStorage.Lock(first, count))
        return false;
    // Mode and option are stored after the storage has accepted the window, so a refused Lock
    // leaves those of a window that is already open untouched.
    eLockMode = mode;
    eLockOption = option;
    return true;
}

bool GFXVertexBuffer::UpdateDeviceData()
{
    if (!IsLocked())
        return false;
    // The card copy works in bytes: a window of 5 vertices from vertex 10 at stride 32 goes to
    // offset 320 with a size of 160.
    return oCardCopy.Update(oStorage.GetLockedFirst() * iStride, oStorage.GetLockedCount() * iStride,
                            oStorage.GetLockedData(), eLockOption);
}

void GFXVertexBuffer::Unlock()
{
    if (!IsLocked())
        return;
    // The upload must come first, because it reads both the lock option and the window that the
    // next lines clear.
    if (eLockMode != kLockModeRead)
        UpdateDeviceData();
    eLockMode = eLockOption = 0;
    oStorage.Unlock();
}

bool GFXVertexBuffer::Resize(uint32_t count)
{
    if (count == iVertexCount)
        return true;
    if (count == 0)
    {
        // Stride and format survive this, so a later Resize to a non-zero count can allocate a
        // fresh block from iStride.
        FreeVertexData();
        iVertexCount = iInUseCount = 0;
        return true;
    }
    // The new block is made before the old one goes, so that a refusal keeps the buffer.
    const bool resized =
        oStorage.GetData() ? oStorage.Resize(count) : oStorage.Allocate(count, iStride);
    if (!resized)
    {
        Log::Error(kLogCategoryRendering, "Not enougth memory to allocate vertex buffer data");
        return false;
    }
    eLockMode = eLockOption = 0;
    iVertexCount = iInUseCount = count;
    // The old card copy was made for the old byte size, so a new one is requested once the storage
    // has its new size.
    AllocDeviceData();
    // The card copy is new: it receives the whole buffer.
    if (Lock(kLockModeWrite, 0, 0, kLockOptionNone))
        Unlock();
    return true;
}

void GFXVertexBuffer::CopyElements(const GFXVertexBuffer& source, const uint8_t* from, uint8_t* to,
                                   uint32_t count) const
{
    // One size per element, in the order of the enum. Weights and joint indices have 0 here
    // because they are copied below as a pair, and the tangent has 0 because it is not copied at
    // all.
    static constexpr uint8_t kCopiedSizes[kElementCount] = {12, 12, 8, 8, 8, 4, 0, 0, 0};
    const bool skin = HasSkinData() && source.HasSkinData() && GetJointIndicesOffset() != kNoElement &&
                      source.GetJointIndicesOffset() != kNoElement;
    // Each side advances by its own stride. Copying format 1 into format 6, for example, steps 32
    // bytes in the source and 24 in the destination, moves position and texture coordinates, and
    // leaves the destination's colour as it was.
    for (uint32_t i = 0; i < count; ++i, from += source.iStride, to += iStride)
    {
        for (uint8_t e = 0; e < kElementCount; ++e)
            if (kCopiedSizes[e] != 0 && aOffsets[e] != kNoElement && source.aOffsets[e] != kNoElement)
                std::memcpy(to + aOffsets[e], from + source.aOffsets[e], kCopiedSizes[e]);
        // Weights mean nothing without the joints they belong to, so both are copied or neither.
        if (skin)
        {
            std::memcpy(to + GetJointIndicesOffset(), from + source.GetJointIndicesOffset(), 4);
            std::memcpy(to + GetSkinWeightsOffset(), from + source.GetSkinWeightsOffset(), 4);
        }
    }
}

void GFXVertexBuffer::TransformCopiedElements(const GFXVertexBuffer& source, const uint8_t* from, uint8_t* to,
                                              uint32_t count, const Matrix44& matrix) const
{
    // The input is read from the source vertices, not from the copies, so the results simply
    // replace what the plain copy wrote. This call is the one that includes the matrix's
    // translation; normals go through the 33 variant, which turns them without moving them.
    if (GetPositionOffset() != kNoElement && source.GetPositionOffset() != kNoElement)
        matrix.BatchTransformVector34(count, reinterpret_cast<const Vector3*>(from + source.GetPositionOffset()),
                                      source.iStride, reinterpret_cast<Vector3*>(to + GetPositionOffset()), iStride);
    if (HasNormal() && source.HasNormal())
        matrix.BatchTransformVector33(count, reinterpret_cast<const Vector3*>(from + source.GetNormalOffset()),
                                      source.iStride, reinterpret_cast<Vector3*>(to + GetNormalOffset()), iStride);
}

bool GFXVertexBuffer::CopyRange(GFXVertexBuffer* source, uint32_t sourceFirst, uint32_t destinationFirst,
                                uint32_t count, const Matrix44* matrix)
{
    if (!source || !source->Lock(kLockModeRead, sourceFirst, count, kLockOptionNone))
        return false;
    // Passing the buffer itself as source ends here with false, because its read window is already
    // open. The source window must be closed on this path, or the source would stay locked.
    if (!Lock(kLockModeWrite, destinationFirst, count, kLockOptionNone))
    {
        source->Unlock();
        return false;
    }
    if (count != 0)
    {
        const uint8_t* from = source->GetLockedData();
        uint8_t* to = GetLockedData();
        // The stride is compared as well as the format, since Load accepts records whose stride is
        // larger than their format needs. With different strides a single block copy would drift
        // off the vertex boundaries.
        if (eVertexFormat == source->eVertexFormat && iStride == source->iStride)
            std::memcpy(to, from, static_cast<size_t>(count) * iStride);
        else
            CopyElements(*source, from, to, count);
        if (matrix)
            TransformCopiedElements(*source, from, to, count, *matrix);
    }
    Unlock();
    source->Unlock();
    return true;
}

// Expects an open window and a buffer still marked as format 1 or 6. Both layouts of a pair have
// the same size, so the vertices are rewritten in place and iStride stays valid.
void GFXVertexBuffer::ConvertToReversedLayout()
{
    // Words of a vertex before and after: format 1 (P N uv) to 17 (uv N P), format 6
    // (P C uv) to 16 (uv C P).
    static constexpr uint8_t kFrom1To17[8] = {6, 7, 3, 4, 5, 0, 1, 2};
    // Entry w names the old word that moves to position w. Going from 6 to 16, new words 0 and 1
    // take old words 4 and 5 (texture coordinates), word 2 takes old word 3 (colour), and words 3
    // to 5 take the position.
    static constexpr uint8_t kFrom6To16[6] = {4, 5, 3, 0, 1, 2};
    const bool fromFormat1 = eVertexFormat == kVertexFormatPositionNormalTexture;
    const uint8_t* order = fromFormat1 ? kFrom1To17 : kFrom6To16;
    const uint32_t words = fromFormat1 ? 8 : 6;
    uint8_t* vertex = GetLockedData();
    for (uint32_t i = 0; i < oStorage.GetLockedCount(); ++i, vertex += iStride)
    {
        // The vertex is saved first because the words overwrite each other in place. They move as
        // raw 32-bit values, so colours and fixed-point numbers keep their exact bits.
        uint32_t original[8];
        std::memcpy(original, vertex, words * 4);
        for (uint32_t w = 0; w < words; ++w)
            std::memcpy(vertex + 4 * w, &original[order[w]], 4);
    }
}

bool GFXVertexBuffer::ChangeVertexFormat(uint8_t format)
{
    const bool supported = (eVertexFormat == kVertexFormatPositionNormalTexture &&
                            format == kVertexFormatTextureNormalPosition) ||
                           (eVertexFormat == kVertexFormatPositionColorTexture &&
                            format == kVertexFormatTextureColorPosition);
    if (!supported || !Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
        return false;
    // The conversion picks its word order from eVertexFormat, so it has to run before the new
    // format is stored. The offsets follow at once, as they would otherwise still describe the old
    // layout.
    ConvertToReversedLayout();
    eVertexFormat = format;
    CalculateOffsets();
    Unlock();
    return true;
}

// Values are read and written as floats, so the texture coordinates must not be in fixed-point
// form at this time. A u of 0.25 becomes 0.75, and flipping twice brings back the start value
// apart from rounding.
void GFXVertexBuffer::FlipTexCoords(bool u, bool v)
{
    const uint8_t offset = GetTexCoord0Offset();
    if ((!u && !v) || offset == kNoElement || !Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
        return;
    uint8_t* vertex = GetLockedData();
    for (uint32_t i = 0; i < oStorage.GetLockedCount(); ++i, vertex += iStride)
    {
        if (u)
            WriteVertexFloat(vertex + offset, 1.0f - ReadVertexFloat(vertex + offset));
        if (v)
            WriteVertexFloat(vertex + offset + 4, 1.0f - ReadVertexFloat(vertex + offset + 4));
    }
    Unlock();
}

void GFXVertexBuffer::CalculateSkinningMaxWeights()
{
    if (!HasSkinData() || !Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
        return;
    uint8_t largest = 0;
    const uint8_t* vertex = GetLockedData();
    for (uint32_t i = 0; i < oStorage.GetLockedCount(); ++i, vertex += iStride)
    {
        // The buffer's figure is the largest count of any vertex: with weights 128, 127, 0, 0 in
        // one vertex and 255, 0, 0, 0 in another, the counts are 2 and 1 and the result is 2.
        const uint8_t n = CountLeadingWeights(vertex + GetSkinWeightsOffset());
        largest = n > largest ? n : largest;
    }
    iMaxWeightsPerVertex = largest;
    Unlock();
}

void GFXVertexBuffer::OptimizeSkinningData()
{
    if (!HasSkinData() || GetJointIndicesOffset() == kNoElement)
        return;
    Log::Message(kLogCategoryRendering, "Optimizing skinning data...");
    if (Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
    {
        uint8_t largest = 0;
        uint8_t* vertex = GetLockedData();
        for (uint32_t i = 0; i < oStorage.GetLockedCount(); ++i, vertex += iStride)
        {
            uint8_t weights[4];
            uint8_t joints[4];
            std::memcpy(weights, vertex + GetSkinWeightsOffset(), 4);
            std::memcpy(joints, vertex + GetJointIndicesOffset(), 4);
            bool swapped = false;
            // An exchange sort that moves each joint index along with its weight. Weights 55, 0,
            // 200, 0 become 200, 0, 55, 0 and then 200, 55, 0, 0. The strict comparison means
            // equal weights cause no swap, so a vertex already in order is not written back.
            for (uint8_t a = 0; a < 3; ++a)
                for (uint8_t b = a + 1; b < 4; ++b)
                    if (weights[a] < weights[b])
                    {
                        std::swap(weights[a], weights[b]);
                        std::swap(joints[a], joints[b]);
                        swapped = true;
                    }
            if (swapped)
            {
                for (uint8_t a = 0; a < 3; ++a)
                    if (weights[a] == 0)
                        joints[a] = 0;
                std::memcpy(vertex + GetSkinWeightsOffset(), weights, 4);
                std::memcpy(vertex + GetJointIndicesOffset(), joints, 4);
            }
            // After sorting, the zero weights are at the end, so the count now equals the number
            // of non-zero weights. The example above drops from 3 to 2, which is how this method
            // can lower the maximum.
            const uint8_t n = CountLeadingWeights(weights);
            largest = n > largest ? n : largest;
        }
        iMaxWeightsPerVertex = largest;
        Unlock();
    }
    Log::MessageF(kLogCategoryRendering, "Done (%d).", iMaxWeightsPerVertex);
}

void GFXVertexBuffer::SetUseFixedPointValues(bool fixedPoint)
{
    // The flag guards against converting twice, which would treat fixed-point bits as floats or
    // the reverse. If no window can be opened the flag is left as it was, so it keeps describing
    // the data.
    if (fixedPoint == ((iFlags & kFlagFixedPoint) != 0) || !Lock(kLockModeReadWrite, 0, 0, kLockOptionNone))
        return;
    uint32_t words = FixedPointWordsOfFormat(eVertexFormat);
    // A record may store a stride below the table's words: only whole words convert.
    if (iStride < 32)
        words &= (1u << (iStride / 4)) - 1;
    uint8_t* vertex = GetLockedData();
    for (uint32_t i = 0; i < oStorage.GetLockedCount(); ++i, vertex += iStride)
        for (uint32_t w = 0; w < 32; ++w)
        {
            if (!(words & (1u << w)))
                continue;
            uint8_t* word = vertex + 4 * w;
            if (fixedPoint)
            {
                const int32_t value = FloatToFixedPoint(ReadVertexFloat(word));
                std::memcpy(word, &value, 4);
            }
            else
            {
                int32_t value;
                std::memcpy(&value, word, 4);
                // The inverse of FloatToFixedPoint: 98304 gives 1.5 again. A round trip is not
                // exact in general, since fractions finer than 1/65536 are cut off and saturated
                // values stay at the limit.
                WriteVertexFloat(word, static_cast<float>(value) * (1.0f / 65536.0f));
            }
        }
    Unlock();
    iFlags = fixedPoint ? (iFlags | kFlagFixedPoint) : (iFlags & ~kFlagFixedPoint);
}

void GFXVertexBuffer::AnalyzeColorValues(bool& hasColor, bool& hasAlpha)
{
    // Both answers are cleared first, so a buffer without colours or without vertices reports
    // false for each.
    hasColor = hasAlpha = false;
    if (!HasColor() || !Lock(kLockModeRead, 0, 0, kLockOptionNone))
        return;
    const uint8_t* vertex = GetLockedData();
    // The loop ends early once both answers are true, as further vertices cannot change them.
    // Bytes 0 to 2 are the colour and byte 3 is the alpha, so a buffer of 0, 0, 0, 255 throughout
    // reports neither.
    for (uint32_t i = 0; i < oStorage.GetLockedCount() && !(hasColor && hasAlpha); ++i, vertex += iStride)
    {
        const uint8_t* color = vertex + GetColorOffset();
        hasColor = hasColor || color[0] != 0 || color[1] != 0 || color[2] != 0;
        hasAlpha = hasAlpha || color[3] != 255;
    }
    Unlock();
}

// The indices count from the start of the open window, not of the buffer: with a window opened at
// vertex 100, index 0 means vertex 100. Because of the tolerances, equality does not carry over: a
// may match b and b match c while a and c differ.
bool GFXVertexBuffer::Compare(uint32_t a, uint32_t b) const
{
    const uint8_t compared = ComparedElementsOfFormat(eVertexFormat);
    if (compared == 0 || !IsLocked() || a >= oStorage.GetLockedCount() || b >= oStorage.GetLockedCount())
        return false;
    const uint8_t* va = GetLockedData() + static_cast<size_t>(a) * iStride;
    const uint8_t* vb = GetLockedData() + static_cast<size_t>(b) * iStride;
    if ((compared & kComparePosition) && !FloatsWithin(va + GetPositionOffset(), vb + GetPositionOffset(), 3, 1e-4f))
        return false;
    if ((compared & kCompareNormal) && !FloatsWithin(va + GetNormalOffset(), vb + GetNormalOffset(), 3, 0.001f))
        return false;
    if ((compared & kCompareTexCoord0) &&
        !FloatsWithin(va + GetTexCoord0Offset(), vb + GetTexCoord0Offset(), 2, 0.001f))
        return false;
    if ((compared & kCompareTexCoord1) &&
        !FloatsWithin(va + GetTexCoord1Offset(), vb + GetTexCoord1Offset(), 2, 0.001f))
        return false;
    // Colours, and the skin bytes below, must match exactly; the tolerances apply to the float
    // elements.
    if ((compared & kCompareColor) && std::memcmp(va + GetColorOffset(), vb + GetColorOffset(), 4) != 0)
        return false;
    if ((compared & kCompareSkin) && (std::memcmp(va + GetSkinWeightsOffset(), vb + GetSkinWeightsOffset(), 4) != 0 ||
                                      std::memcmp(va + GetJointIndicesOffset(), vb + GetJointIndicesOffset(), 4) != 0))
        return false;
    return true;
}

bool GFXVertexBuffer::Save(File& file)
{
    // An empty buffer cannot be locked, so nothing is written for it and the caller gets false.
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone))
    {
        Log::Warning(kLogCategoryRendering, "Could not lock vertex buffer data while attempting to save it");
        return false;
    }
    // Load reads the fields back in this order and with these widths, so the two must change
    // together. The stride is stored beside the format because it may be larger than the format's
    // own.
    file << kRecordMarker << static_cast<uint8_t>(1) << iVertexCount << iStride << eVertexFormat;
    file.WriteBuffer(GetLockedData(), 1, oStorage.GetByteSize());
    Unlock();
    return true;
}

bool GFXVertexBuffer::Load(File& file)
{
    FreeVertexData();
    uint32_t count = 0;
    uint8_t stride = 0;
    uint8_t format = 0;
    file >> count;
    // The older form starts directly with the vertex count. The marker is the highest 32-bit
    // value, so it can stand in the same place and tell the two forms apart.
    const bool current = count == kRecordMarker;
    if (current)
    {
        uint8_t version = 0;
        file >> version >> count;
    }
    file >> stride >> format;
    // The older form stores colour buffers with any format byte.
    if (!current && stride == 4)
        format = kVertexFormatColor;
    // A stride below the format's would read every element past its vertex, a size
    // beyond 32 bits cannot be held, and storage is made only for vertices the file
    // holds (vertices of no bytes hold nothing, whatever their count): such a record is
    // passed over whole.
    const uint64_t size = static_cast<uint64_t>(count) * stride;
    // The size is worked out in 64 bits so that a large count cannot wrap: 200000000 vertices of
    // 32 bytes are 6400000000 bytes, which would shrink to 2105032704 in 32 bits. The separate
    // test for stride 0 is needed because formats without a layout have stride 0 themselves and
    // pass the first comparison.
    if (stride < GetFormatStride(format) || (count != 0 && stride == 0) ||
        !GFXBufferStorage::FitsInBlock(count, stride) || !GFXBufferStorage::RecordBytesPresent(file, size))
    {
        Log::WarningF(kLogCategoryLoadSave, "Vertex buffer record of %u vertices, stride %u, format %u skipped", count,
                      stride, format);
        GFXBufferStorage::SkipRecordBytes(file, size);
        // The old storage was freed at the start, so the counts must drop to 0 to agree with it.
        // Skipping the record's bytes lets the caller go on reading after it.
        iVertexCount = iInUseCount = 0;
        return false;
    }
    iVertexCount = iInUseCount = count;
    // The stored stride is kept even where it exceeds the format's; the element offsets still
    // hold, and the extra bytes at the end of each vertex are carried along.
    iStride = stride;
    eVertexFormat = format;
    CalculateOffsets();
    // A record of no vertices is a valid one: the buffer takes its format and stride but has no
    // storage.
    if (count == 0)
        return true;
    // The whole record is there (checked above) and read over the block at once.
    if (!AllocVertexData(false))
    {
        iVertexCount = iInUseCount = 0;
        GFXBufferStorage::SkipRecordBytes(file, size);
        return false;
    }
    if (!Lock(kLockModeWrite, 0, 0, kLockOptionNone))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock vertex buffer data while attempting to load it");
        GFXBufferStorage::SkipRecordBytes(file, size);
        return false;
    }
    // The narrowing is sound because FitsInBlock has already accepted this count and stride.
    file.ReadBuffer(GetLockedData(), 1, static_cast<uint32_t>(size));
    Unlock();
    // This opens a window of its own, so it has to wait until the one used for reading is closed.
    CalculateSkinningMaxWeights();
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    // On a device that asks for it, formats 1 and 6 are turned into 17 and 16; position then moves
    // from offset 0 to 20 or 12, so code using the buffer must ask for offsets after loading.
    // Other formats keep their layout with a warning, colour-only buffers without one, and the
    // load still succeeds.
    if (device && device->GetCaps().bCompactStreamingLayout && eVertexFormat != kVertexFormatColor)
    {
        if (eVertexFormat == kVertexFormatPositionColorTexture)
            ChangeVertexFormat(kVertexFormatTextureColorPosition);
        else if (eVertexFormat == kVertexFormatPositionNormalTexture)
            ChangeVertexFormat(kVertexFormatTextureNormalPosition);
        else
            Log::Warning(kLogCategoryLoadSave, "Could not find suitable reversed vertex format");
    }
    return true;
}

} // namespace Quarrion::EngineCore
