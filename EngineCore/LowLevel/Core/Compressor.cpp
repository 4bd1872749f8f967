#include "EngineCore/LowLevel/Core/Compressor.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

#include <ucl/ucl.h>
#include <zlib.h>

namespace Quarrion::EngineCore
{

namespace
{
// How far UCL's decoder may read past the end of a damaged stream.
constexpr uint32_t kUclSourcePadding = 1;
}

bool Compressor::CompressZLIB(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize)
{
    uLongf written = *targetSize;
    if (compress2(target, &written, source, sourceSize, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    *targetSize = static_cast<uint32_t>(written);
    return true;
}

bool Compressor::DecompressZLIB(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize)
{
    uLongf produced = *targetSize;
    if (uncompress(target, &produced, source, sourceSize) != Z_OK)
        return false;
    *targetSize = static_cast<uint32_t>(produced);
    return true;
}

bool Compressor::CompressUCL(const uint8_t*, uint32_t, uint8_t*, uint32_t*)
{
    Log::Warning(kLogCategoryNone, "UCL compression not supported anymore, use ZLIB instead...");
    return false;
}

bool Compressor::DecompressUCL(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize)
{
    bool targetTooSmall = false;
    return DecompressUCL(source, sourceSize, target, targetSize, &targetTooSmall);
}

bool Compressor::DecompressUCL(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize,
                               bool* targetTooSmall)
{
    *targetTooSmall = false;
    uint32_t capacity = *targetSize;
    *targetSize = 0;
    // An empty stream has no end marker; the decoder would fetch its first byte anyway.
    if (sourceSize == 0 || sourceSize > UINT32_MAX - kUclSourcePadding)
        return false;
    // UCL's safe decoder checks every write and back-reference against the output and
    // reports the output size on any outcome, but on a truncated or damaged stream it
    // fetches its next control byte before comparing its position with the source
    // size: it may read one byte past the end. So it decodes from a copy with a zero
    // byte behind it; a stream that reaches that byte still fails.
    uint32_t paddedSize = sourceSize + kUclSourcePadding;
    uint8_t* padded = static_cast<uint8_t*>(
        Memory::OptimizedMalloc(paddedSize, kMemoryCategoryDefault, __FILE__, __LINE__));
    if (!padded)
    {
        Log::WarningF(kLogCategoryNone, "Not enough memory to decompress (%u bytes requested)", paddedSize);
        return false;
    }
    std::memcpy(padded, source, sourceSize);
    std::memset(padded + sourceSize, 0, kUclSourcePadding);
    ucl_uint produced = capacity;
    int result = ucl_nrv2b_decompress_safe_8(padded, sourceSize, target, &produced, nullptr);
    Memory::OptimizedFree(padded, paddedSize);
    *targetSize = static_cast<uint32_t>(produced);
    *targetTooSmall = result == UCL_E_OUTPUT_OVERRUN;
    return result == UCL_E_OK;
}

} // namespace Quarrion::EngineCore
