#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class String;

// The engine's checksum and its hash of names: the standard CRC-32 that zlib computes
// (reflected polynomial 0x04C11DB7, initial register and final XOR 0xFFFFFFFF). Pack
// entry keys, scene IDs, joint keys, cache folder names and integrity checks all come
// from it, so its values are part of the files and must never change. Every function
// may run on any thread at once.
class Crc32
{
public:
    // Fills the byte table used for texts. The table is already complete at program
    // start; calling Init (the kernel does, first thing) rebuilds the same values.
    static void Init();
    // The CRC-32 of length bytes at data; 0 for a length of 0.
    static uint32_t Compute(uint32_t length, const void* data);
    // The CRC-32 of the characters of text without its NUL, read in one pass; 0 for
    // null and for the empty text.
    static uint32_t Compute(const char* text);
    // The CRC-32 of the text's characters, all of its length: the key of a name.
    static uint32_t Compute(const String& text);
};

} // namespace Quarrion::EngineCore
