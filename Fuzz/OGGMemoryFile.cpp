// Reads Ogg Vorbis streams from hostile bytes through the memory reader, as a sound
// or music file of a pack would present them: open, every query, a whole decode, a
// rewind and a second partial decode. Every call must end cleanly.
#include "EngineCore/External/OGG/OGGMemoryFile.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <vector>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    OGGMemoryFile reader;
    if (!reader.Open(data, static_cast<uint32_t>(size)))
    {
        Quarrion::Fuzz::Check(reader.GetChannelCount() == 0 && reader.GetLengthInBytes() == 0xFFFFFFFFu);
        return 0;
    }
    reader.GetFrequency();
    reader.GetNominalBitRate();
    reader.GetLengthInSeconds();
    const uint32_t length = reader.GetLengthInBytes();
    std::vector<uint8_t> out(16384);
    uint64_t total = 0;
    // A stream cannot decode to more than its length; the bound keeps runs short.
    for (int reads = 0; reads < 256; ++reads)
    {
        const int got = reader.Read(out.data(), static_cast<uint32_t>(out.size()));
        Quarrion::Fuzz::Check(got >= -1 && got <= static_cast<int>(out.size()));
        if (got <= 0)
            break;
        total += static_cast<uint32_t>(got);
    }
    Quarrion::Fuzz::Check(length == 0xFFFFFFFFu || total <= length);
    reader.GetReadCursorInSeconds();
    if (reader.Rewind())
        reader.Read(out.data(), 4096);
    reader.Close();
    return 0;
}
