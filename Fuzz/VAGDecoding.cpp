// Decodes VAG sound files from hostile bytes with the sound device's decoder, at the
// capacity the OpenAL back end gives it (8 bytes per input byte) and at a smaller one.
// The decoder must stay inside both blocks and write whole blocks only.
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <vector>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const uint32_t input = static_cast<uint32_t>(size);
    for (uint32_t capacity : {input * 8u, input / 3u})
    {
        std::vector<uint8_t> out(capacity);
        uint32_t written = 0;
        bool unused = false;
        Quarrion::Fuzz::Check(SNDDevice::DecompressVAG(data, input, capacity, out.data(), written, unused));
        Quarrion::Fuzz::Check(written <= capacity && written % 56 == 0);
    }
    return 0;
}
