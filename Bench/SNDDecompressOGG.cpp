// SNDDevice::DecompressOGG (the Ogg memory reader in 32768-byte reads through one
// temporary block) against a raw libvorbisfile ov_read loop over the same memory
// straight into the output, on 60 seconds of stereo 44.1 kHz music encoded by oggenc.
// Both sides open the stream and decode all of it into a block of the decoded size.
#include "Bench/Compare.h"

#include "EngineCore/External/OGG/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using Quarrion::EngineCore::SNDDevice;

namespace
{
constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 60;

// A chord that changes every half second, so that the encoder has real work.
std::vector<int16_t> Music()
{
    // 44,100 frames times 60 seconds times 2 channels gives 5,292,000 samples, interleaved left
    // then right.
    std::vector<int16_t> samples(size_t(kRate) * kSeconds * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
    {
        const double t = double(i) / kRate;
        // The root climbs one semitone every 22,050 frames and starts over after 12 steps, or 6
        // seconds. At t = 1 s the step is 2, so the root is 220 * 2^(2/12), about 246.9 Hz.
        const double root = 220.0 * std::pow(2.0, double((i / (kRate / 2)) % 12) / 12.0);
        const double left = std::sin(2 * M_PI * root * t) + 0.5 * std::sin(2 * M_PI * root * 1.5 * t);
        const double right = std::sin(2 * M_PI * root * 1.25 * t) + 0.3 * std::sin(2 * M_PI * root * 3 * t);
        // The two sines on the left add up to at most 1.5 in size, so samples stay within 13,500;
        // the right stays within 1.3 * 9000 = 11,700. Both fit int16_t without clipping.
        samples[2 * i] = static_cast<int16_t>(9000 * left);
        samples[2 * i + 1] = static_cast<int16_t>(9000 * right);
    }
    return samples;
}

// Writes the value in the machine's own byte order. WAV fields are little-endian, so the header
// comes out right on a little-endian host.
void PutU32(std::ofstream& out, uint32_t value)
{
    out.write(reinterpret_cast<const char*>(&value), 4);
}

// The music as Ogg Vorbis bytes, through a WAV file and oggenc; empty on failure.
std::string EncodedMusic()
{
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/quarrion-bench-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string wav = std::string(folder) + "/music.wav";
    const std::string ogg = std::string(folder) + "/music.ogg";
    const std::vector<int16_t> samples = Music();
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    {
        // The stream lives in its own block so that its destructor flushes and closes the file
        // before oggenc reads it.
        std::ofstream out(wav, std::ios::binary);
        out.write("RIFF", 4);
        // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk,
        // 8 for the data chunk's header, then the samples.
        PutU32(out, 36 + bytes);
        out.write("WAVEfmt ", 8);
        PutU32(out, 16);
        // Format 1 is plain PCM, followed by the channel count of 2.
        const uint16_t format[2] = {1, 2};
        out.write(reinterpret_cast<const char*>(format), 4);
        PutU32(out, kRate);
        // Bytes per second: a stereo frame of 16-bit samples takes 4 bytes, so 44,100 frames take
        // 176,400.
        PutU32(out, kRate * 4);
        const uint16_t layout[2] = {4, 16};
        out.write(reinterpret_cast<const char*>(layout), 4);
        out.write("data", 4);
        PutU32(out, bytes);
        out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    }
    std::string encoded;
    // A nonzero status, as when oggenc is not installed, skips the read and leaves encoded empty,
    // which main reports.
    if (std::system(("oggenc -Q -q 4 -o '" + ogg + "' '" + wav + "'").c_str()) == 0)
    {
        std::ifstream in(ogg, std::ios::binary);
        encoded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Both files go whether or not the encoding worked, and before the folder, since rmdir removes
    // only an empty one.
    std::remove(wav.c_str());
    std::remove(ogg.c_str());
    rmdir(folder);
    return encoded;
}

// Encodes on the first call and keeps the bytes until the program ends. main makes that first
// call, so no benchmark pays for the encoding, and pointers into the string stay valid between
// decodes.
const std::string& Input()
{
    static const std::string input = EncodedMusic();
    return input;
}

uint32_t DecodedSize()
{
    uint32_t channels = 0, frequency = 0, bytes = 0;
    float seconds = 0.0f;
    SNDDevice::ReadHeaderInfosOGG(Input().data(), static_cast<uint32_t>(Input().size()), channels, frequency, seconds,
                                  bytes);
    return bytes;
}

// The caller sizes out beforehand, as its size is passed on as the room available. The truncated
// flag is not passed back; callers compare the returned count with out.size() instead.
uint32_t DecodeWithEngine(std::vector<uint8_t>& out)
{
    uint32_t written = 0;
    bool truncated = false;
    SNDDevice::DecompressOGG(Input().data(), static_cast<uint32_t>(Input().size()), static_cast<uint32_t>(out.size()),
                             out.data(), written, truncated);
    return written;
}

// vorbisfile's own loop: ov_read straight into the output until the stream ends.
uint32_t DecodeWithVorbisfile(std::vector<uint8_t>& out)
{
    // Built anew for each decode. The open file keeps a pointer to it, so it has to outlive the
    // ov_clear call below.
    Quarrion::EngineCore::OGGMemoryFile::MemorySource source{reinterpret_cast<const uint8_t*>(Input().data()),
                                                             static_cast<uint32_t>(Input().size()), 0};
    using Reader = Quarrion::EngineCore::OGGMemoryFile;
    const ov_callbacks callbacks = {&Reader::VorbisRead, &Reader::VorbisSeek, &Reader::VorbisClose, &Reader::VorbisTell};
    OggVorbis_File file;
    // A failed open leaves nothing to clear, and the 0 returned shows up as a short decode in the
    // caller's check.
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return 0;
    uint32_t written = 0;
    int section = 0;
    for (;;)
    {
        // One call may deliver far less than the room offered, so each read continues at written
        // with the space that remains. The arguments 0, 2, 1 ask for little-endian, 16-bit, signed
        // samples.
        const long got = ov_read(&file, reinterpret_cast<char*>(out.data()) + written,
                                 static_cast<int>(out.size() - written), 0, 2, 1, &section);
        // Zero means the end of the stream and a negative value an error; either one ends the loop
        // with the count so far.
        if (got <= 0)
            break;
        written += static_cast<uint32_t>(got);
    }
    ov_clear(&file);
    return written;
}

void Ours(benchmark::State& state)
{
    std::vector<uint8_t> out(DecodedSize());
    // Warmed: the first decode pays for the first allocations and cold caches.
    if (DecodeWithEngine(out) != out.size())
        state.SkipWithError("the engine did not decode the whole stream");
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeWithEngine(out));
    // Throughput is counted in decoded PCM bytes, not compressed ones, so both sides report on the
    // same scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void Reference(benchmark::State& state)
{
    std::vector<uint8_t> out(DecodedSize());
    if (DecodeWithVorbisfile(out) != out.size())
        state.SkipWithError("vorbisfile did not decode the whole stream");
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeWithVorbisfile(out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (Input().empty())
    {
        std::fprintf(stderr, "SNDDecompressOGG: oggenc could not encode the music (vorbis-tools)\n");
        return 1;
    }
    QuarrionBench::KeepFreedMemory();
    benchmark::RegisterBenchmark("SNDDevice::DecompressOGG/60s stereo", Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ov_read loop/60s stereo", Reference)->Unit(benchmark::kMillisecond);
    return QuarrionBench::RunComparisons(argc, argv,
                                         {{"SNDDevice::DecompressOGG/60s stereo", "ov_read loop/60s stereo"}});
}
