// Decodes received voice bytes with the ADPCM voice decoder at a random pacing: the
// input is a frequency selector, then packets, each a length byte, a clock-step byte
// (in steps of 4 samples) and that many coded bytes. The decoder must consume no more
// than it was given, write whole 16-bit samples in pairs, and resynchronise on key marks
// anywhere in the data without reading past the input.
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static constexpr int kFrequencies[] = {5000, 8000, 11025, 22050, 44100};
    const int frequency = kFrequencies[data[0] % 5];
    SNDStream stream;
    stream.SetModeFlags(SNDStream::kModeDecode | SNDStream::kModeMix);
    stream.SetAudioChannelCount(1);
    stream.SetAudioFrequency(frequency);
    Quarrion::Fuzz::Check(stream.OpenStreamForDecode(nullptr, true));
    size_t at = 1;
    while (at + 2 <= size)
    {
        const size_t length = data[at];
        const float step = float(4 * data[at + 1]) / float(frequency);
        at += 2;
        const size_t packet = length < size - at ? length : size - at;
        stream.LockInputAudioBuffer();
        stream.ClearInputAudioBuffer();
        stream.GetInputAudioBuffer().AddData(static_cast<uint32_t>(packet), data + at);
        stream.UnlockInputAudioBuffer();
        at += packet;
        stream.AdvanceClock(step);
        Quarrion::Fuzz::Check(stream.BufferAndDecodeAudio());
        Quarrion::Fuzz::Check(stream.GetInputConsumed() <= stream.GetInputAudioBuffer().GetDataSize());
        Quarrion::Fuzz::Check(stream.GetOutputAudioBuffer().oBytes.GetDataSize() % 4 == 0);
        Quarrion::Fuzz::Check(stream.GetADPCMStepIndex() <= 88);
        stream.LockOutputAudioBuffer();
        stream.ClearOutputAudioBuffer(stream.GetOutputAudioBuffer().oBytes.GetDataSize());
        stream.UnlockOutputAudioBuffer();
    }
    return 0;
}
