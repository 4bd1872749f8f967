/*
 * Builds byte vectors from single values and joins them in argument order.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Quarrion::Tests
{

// Expected byte strings written as a concatenation of little-endian fields.
using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes U64(uint64_t value)
{
    Bytes bytes(8);
    // Shifting makes the order independent of the host: 0x0102 gives 02 01, then six zeros.
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

inline Bytes F32(float value)
{
    Bytes bytes(4);
    // Copies the float's bytes in the host's own order.
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

} // namespace Quarrion::Tests
