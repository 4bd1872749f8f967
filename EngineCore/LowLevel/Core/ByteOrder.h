#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Files and network frames are little-endian whatever the machine: their words are read
// byte by byte, from memory of any alignment.
inline uint32_t ReadLittleEndianU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace Quarrion::EngineCore
