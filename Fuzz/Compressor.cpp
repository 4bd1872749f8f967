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
void Decode(bool (*decoder)(const uint8_t*, uint32_t, uint8_t*, uint32_t*), const uint8_t* data, size_t size,
            uint32_t capacity)
{
    std::vector<uint8_t> target(capacity);
    uint32_t produced = capacity;
    bool ok = decoder(data, static_cast<uint32_t>(size), target.empty() ? nullptr : target.data(), &produced);
    // Whatever the outcome, the reported size never passes the capacity.
    if (produced > capacity || (ok && produced > target.size()))
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    uint32_t small = size ? data[0] : 0;
    for (uint32_t capacity : {uint32_t{1} << 18, small})
    {
        Decode(Compressor::DecompressZLIB, data, size, capacity);
        Decode(Compressor::DecompressUCL, data, size, capacity);
    }
    return 0;
}
