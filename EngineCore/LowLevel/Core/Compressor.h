#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The one door to the compression libraries: zlib for everything the engine writes
// and reads (compressed blocks in files, pack entries, textures), and the
// bounds-checked NRV2B decoder of UCL for pack entries written by older tools.
// Nothing is compressed with UCL any more. Every function may run on any thread at
// once. Failures are reported by the result only; the target's content is then
// unspecified, and the caller decides what a failure means.
//
// In all four functions targetSize holds the target's capacity on entry.
class Compressor
{
public:
    // zlib's compress2 at level 9. On success targetSize becomes the size of the zlib
    // stream. A capacity of n + n / 1000 + 32 bytes always suffices for n bytes.
    static bool CompressZLIB(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize);
    // zlib's uncompress. On success targetSize becomes the number of bytes produced.
    // False for a damaged stream, an empty source or a target too small.
    static bool DecompressZLIB(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize);
    // Logs that UCL compression is gone and fails.
    static bool CompressUCL(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize);
    // Decodes an NRV2B stream. targetSize becomes the number of bytes produced in every
    // case. True only when the end marker is reached with the whole source consumed;
    // false when the source ends early, the output would pass the capacity, a match
    // reaches back before the start of the output, or source bytes are left over.
    static bool DecompressUCL(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize);
    // The same; targetTooSmall tells whether the only fault was the capacity, so that a
    // caller may try again with a larger target.
    static bool DecompressUCL(const uint8_t* source, uint32_t sourceSize, uint8_t* target, uint32_t* targetSize,
                              bool* targetTooSmall);
};

} // namespace Quarrion::EngineCore
