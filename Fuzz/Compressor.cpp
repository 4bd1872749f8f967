// Feeds arbitrary bytes to both decoders of the compressor front end, as a damaged or
// hostile pack entry would: each run decodes the input as a zlib stream and as an
// NRV2B stream, into a roomy target and into one whose size the input chooses.
#include "EngineCore/LowLevel/Core/Compressor.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using Quarrion::EngineCore::Compressor;

namespace
{
constexpr uint32_t kRoomyCapacity = uint32_t{1} << 18;

void Decode(bool (*decoder)(const uint8_t*, uint32_t, uint8_t*, uint32_t*), const uint8_t* data, size_t size,
            uint32_t capacity)
{
    // One target for the whole run, never cleared: the decoders must not rely on its
    // content, and filling 256 KiB with zeros for every input would cost more than
    // the decoding. The sanitizers still see a write past capacity bytes: the target
    // ends there for the small capacities, and at its end for the roomy one.
    static uint8_t* roomy = new uint8_t[kRoomyCapacity];
    static std::vector<uint8_t> small;
    uint8_t* target = roomy;
    if (capacity < kRoomyCapacity)
    {
        small.resize(capacity);
        small.shrink_to_fit();
        target = small.empty() ? nullptr : small.data();
    }
    uint32_t produced = capacity;
    bool ok = decoder(data, static_cast<uint32_t>(size), target, &produced);
    // Whatever the outcome, the reported size never passes the capacity.
    if (produced > capacity || (ok && produced > capacity))
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    uint32_t small = size ? data[0] : 0;
    for (uint32_t capacity : {kRoomyCapacity, small})
    {
        Decode(Compressor::DecompressZLIB, data, size, capacity);
        Decode(Compressor::DecompressUCL, data, size, capacity);
    }
    return 0;
}
