// Sample decoding: Ogg Vorbis through the memory reader, VAG (PlayStation ADPCM) by
// hand. Both write 16-bit signed little-endian PCM into the caller's block.
#include "EngineCore/External/OGG/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kOGGReadSize = 32768;
// The header and the first block, which carries no sound.
constexpr uint32_t kVAGFirstBlockOffset = 64;
// A block is 2 control bytes followed by 14 data bytes of two 4-bit samples each, so 16 bytes in
// give 28 samples, or 56 bytes out.
constexpr uint32_t kVAGBlockSize = 16;
constexpr uint32_t kVAGSamplesPerBlock = 28;
constexpr uint32_t kVAGBlockOutputSize = kVAGSamplesPerBlock * 2;
constexpr uint8_t kVAGEndFlag = 7;
// The format's prediction coefficients for predictor numbers 0 to 4.
constexpr double kVAGCoefficients[5][2] = {
    {0.0, 0.0}, {60.0 / 64.0, 0.0}, {115.0 / 64.0, -52.0 / 64.0}, {98.0 / 64.0, -55.0 / 64.0}, {122.0 / 64.0, -60.0 / 64.0}};

bool IsOGGData(const void* data, uint32_t size)
{
    return data && size >= 4 && std::memcmp(data, "OggS", 4) == 0;
}
} // namespace

// The four results are written only after the reader has opened, so on a false return the caller's
// variables keep what they held.
bool SNDDevice::ReadHeaderInfosOGG(const void* data, uint32_t size, uint32_t& channels, uint32_t& frequency,
                                   float& seconds, uint32_t& bytes)
{
    if (!IsOGGData(data, size))
        return false;
    OGGMemoryFile reader;
    if (!reader.Open(data, size))
        return false;
    channels = reader.GetChannelCount();
    frequency = reader.GetFrequency();
    seconds = reader.GetLengthInSeconds();
    bytes = reader.GetLengthInBytes();
    reader.Close();
    return true;
}

// Decodes through a temporary block, so a read is copied to the caller only when the whole of it
// fits. Both results are reset before the first check and are therefore defined on a false return
// too.
bool SNDDevice::DecompressOGG(const void* data, uint32_t size, uint32_t capacity, void* out, uint32_t& written,
                              bool& truncated)
{
    written = 0;
    truncated = false;
    if (!IsOGGData(data, size))
        return false;
    OGGMemoryFile reader;
    if (!reader.Open(data, size))
        return false;
    auto* block = static_cast<uint8_t*>(Memory::OptimizedMalloc(kOGGReadSize, kMemoryCategorySounds, __FILE__, __LINE__));
    if (!block)
    {
        reader.Close();
        return false;
    }
    auto* output = static_cast<uint8_t*>(out);
    for (;;)
    {
        const int read = reader.Read(block, kOGGReadSize);
        if (read <= 0)
            break;
        const uint32_t count = static_cast<uint32_t>(read);
        // written never exceeds capacity, so this subtraction cannot wrap, while a test on written
        // + count could.
        if (count <= capacity - written)
        {
            std::memcpy(output + written, block, count);
            written += count;
        }
        else
            truncated = true;
    }
    Memory::OptimizedFree(block, kOGGReadSize);
    reader.Close();
    return !truncated;
}

bool SNDDevice::DecompressVAG(const void* data, uint32_t size, uint32_t capacity, void* out, uint32_t& written, bool&)
{
    written = 0;
    const auto* input = static_cast<const uint8_t*>(data);
    auto* output = static_cast<uint8_t*>(out);
    // The last two outputs feed the prediction. They carry over from block to block, so blocks
    // have to be decoded in order from the first one.
    double previous1 = 0.0;
    double previous2 = 0.0;
    for (uint32_t offset = kVAGFirstBlockOffset;; offset += kVAGBlockSize)
    {
        // Testing offset against size first keeps size - offset from wrapping. With 100 bytes of
        // input, the blocks at 64 and 80 are decoded and the one at 96 has only 4 bytes left, so
        // the loop ends with 112 bytes written.
        if (capacity - written < kVAGBlockOutputSize || offset > size || size - offset < kVAGBlockSize)
            break;
        const uint8_t* block = input + offset;
        // A first byte of 0x14 selects predictor 1 and shift 4. Predictors above 4 have no row in
        // the table and end the decoding.
        const uint32_t predictor = block[0] >> 4;
        const uint32_t shift = block[0] & 0x0F;
        if (block[1] == kVAGEndFlag || predictor > 4)
            break;
        const double* coefficients = kVAGCoefficients[predictor];
        for (uint32_t i = 0; i < kVAGSamplesPerBlock; ++i)
        {
            const uint8_t byte = block[2 + i / 2];
            // The low half of a byte is the earlier sample: samples 0 and 1 both come from
            // block[2], low half first.
            const int32_t nibble = (i & 1) ? (byte >> 4) : (byte & 0x0F);
            // Nibbles 8 to 15 stand for -8 to -1. A nibble of 3 with shift 2 gives 3 * 4096 =
            // 12288, then 3072.
            const int32_t scaled = ((nibble >= 8 ? nibble - 16 : nibble) * 4096) >> shift;
            const double value = double(scaled) + previous1 * coefficients[0] + previous2 * coefficients[1];
            previous2 = previous1;
            previous1 = value;
            const uint16_t sample = static_cast<uint16_t>(static_cast<int64_t>(std::trunc(value + 0.5)));
            output[written] = static_cast<uint8_t>(sample & 0xFF);
            output[written + 1] = static_cast<uint8_t>(sample >> 8);
            written += 2;
        }
    }
    return true;
}

} // namespace Quarrion::EngineCore
