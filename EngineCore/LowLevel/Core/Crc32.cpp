#include "EngineCore/LowLevel/Core/Crc32.h"

#include "EngineCore/LowLevel/Core/String.h"

#include <array>
#include <zlib.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

// Entry i is the CRC register after shifting the byte i through eight rounds.
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t value = i;
        for (int round = 0; round < 8; ++round)
            value = (value & 1) ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
        table[i] = value;
    }
    return table;
}

// Constant-initialised so that a CRC computed before Init is already right.
constinit std::array<uint32_t, 256> aTable = MakeTable();
}

void Crc32::Init()
{
    aTable = MakeTable();
}

uint32_t Crc32::Compute(uint32_t length, const void* data)
{
    if (length == 0)
        return 0;
    // zlib's own routine: the same CRC, several bytes per step.
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), length));
}

uint32_t Crc32::Compute(const char* text)
{
    if (!text || !*text)
        return 0;
    // Names are short: one table step per byte, stopping at the NUL without measuring
    // the text first.
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte; ++byte)
        crc = aTable[(crc ^ *byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Crc32::Compute(const String& text)
{
    return Compute(text.GetLength(), text.GetBuffer());
}

} // namespace Quarrion::EngineCore
