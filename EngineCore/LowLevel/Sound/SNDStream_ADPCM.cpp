// The ADPCM voice codec (codec 1 of SNDStream). A voice stream is a sequence of bytes
// of two kinds:
// - a key header of 4 bytes: the key mark 0x55, the step index (0 to 88), the predictor
//   (signed 16-bit little-endian), the state in effect before the data byte after it;
// - a data byte: two 4-bit codes, the high nibble first; in a code bit 3 is the sign
//   and bits 0 to 2 the magnitude.
// The encoder writes a key header before data bytes 0, 256, 512 ... of the stream,
// counted across blocks, so a receiver that joined late or lost bytes resynchronises at
// the next key mark. The step and index tables are the IMA ones; the quantiser
// (magnitude (4 x E) / S, at most 7) and the reconstruction ((magnitude x S) >> 2) +
// (S >> 3) are this codec's own, and the encoder and decoder must both follow them.
#include "EngineCore/LowLevel/Sound/FastFourierTransform.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int indexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int stepsizeTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kADPCMMaxStepIndex = 88;
// A key mark met with this many samples or fewer still to produce ends the pass.
constexpr int32_t kADPCMKeyMarkTailSamples = 8;
// The automatic gain: peaks below this are treated as this, and x = peak / 8912 in 16.16.
constexpr uint32_t kADPCMMinimalGainPeak = 2048;
constexpr float kADPCMGainPeakScale = 7.35368061f;
// The spectral lift re-seeds the noise floor at or above this.
constexpr float kADPCMNoiseFloorLimit = 16000.0f;

int ClampStepIndex(int index)
{
    return index < 0 ? 0 : (index > kADPCMMaxStepIndex ? kADPCMMaxStepIndex : index);
}

int ClampSample(int value)
{
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

// One code through the decoder's state; the new predictor is the sample.
int16_t ADPCMDecodeCode(uint8_t code, int16_t& predictor, uint8_t& stepIndex)
{
    const int step = stepsizeTable[stepIndex];
    const int difference = (((code & 7) * step) >> 2) + (step >> 3);
    predictor = static_cast<int16_t>(ClampSample(code & 8 ? predictor - difference : predictor + difference));
    stepIndex = static_cast<uint8_t>(ClampStepIndex(stepIndex + indexTable[code & 15]));
    return predictor;
}

// One sample through the encoder's state: its 4-bit code.
uint8_t ADPCMEncodeSample(int value, int16_t& predictor, uint8_t& stepIndex)
{
    const int step = stepsizeTable[stepIndex];
    int error = value - predictor;
    uint8_t sign = 0;
    if (error < 0)
    {
        sign = 8;
        error = -error;
    }
    int magnitude = (4 * error) / step;
    if (magnitude > 7)
        magnitude = 7;
    const int difference = ((magnitude * step) >> 2) + (step >> 3);
    predictor = static_cast<int16_t>(ClampSample(sign ? predictor - difference : predictor + difference));
    const uint8_t code = static_cast<uint8_t>(magnitude | sign);
    stepIndex = static_cast<uint8_t>(ClampStepIndex(stepIndex + indexTable[code]));
    return code;
}

// The largest power of two not above value (value at least 1).
uint32_t PowerOfTwoAtMost(uint32_t value)
{
    uint32_t power = 1;
    while (power <= value / 2)
        power <<= 1;
    return power;
}

// x x x in 16.16 fixed point, from the magnitude's whole and fractional halves.
int64_t ADPCMFixedSquare(int32_t x)
{
    const int64_t magnitude = x < 0 ? -int64_t(x) : int64_t(x);
    if ((x & 0xFFFF) == 0)
        return int64_t(x >> 16) * x;
    const int64_t high = magnitude >> 16;
    const int64_t low = magnitude & 0xFFFF;
    return ((high * high) << 16) + 2 * high * low + ((low * low) >> 16);
}

// numerator / denominator in 16.16 fixed point, by long division with the remainder
// kept below 16 bits.
int64_t ADPCMFixedDivide(int64_t numerator, int64_t denominator)
{
    if (denominator == 0)
        return 0;
    const bool negative = (numerator < 0) != (denominator < 0);
    uint64_t n = uint64_t(numerator < 0 ? -numerator : numerator);
    uint64_t d = uint64_t(denominator < 0 ? -denominator : denominator);
    const uint64_t quotient = n / d;
    uint64_t remainder = n % d;
    while (remainder > 0xFFFF)
    {
        remainder >>= 1;
        d >>= 1;
    }
    const int64_t result = int64_t((quotient << 16) + (d ? (remainder << 16) / d : 0));
    return negative ? -result : result;
}
} // namespace

int32_t SNDStream::ADPCMComputeTargetGain(uint32_t peak)
{
    if (peak < kADPCMMinimalGainPeak)
        peak = kADPCMMinimalGainPeak;
    const int32_t x = static_cast<int32_t>(float(peak) * kADPCMGainPeakScale);
    const int64_t square = ADPCMFixedSquare(x);
    const int64_t ratio = ADPCMFixedDivide(6 * int64_t(x), square + 65536);
    const int64_t magnitude = x < 0 ? -int64_t(x) : int64_t(x);
    int64_t fifth = (magnitude >> 16) * 0x3333 + (((magnitude & 0xFFFF) * 0x3333) >> 16);
    if (x < 0)
        fifth = -fifth;
    return static_cast<int32_t>(ratio - fifth);
}

uint32_t SNDStream::ADPCMComputeEncodeBlockSize(uint32_t unconsumed, uint32_t frequency)
{
    // The largest power of two below the unconsumed count, 1 for 2 bytes or fewer.
    const uint32_t below = unconsumed <= 2 ? 1 : PowerOfTwoAtMost(unconsumed - 1);
    const uint32_t largest = frequency >> 1 ? PowerOfTwoAtMost(frequency >> 1) : 1;
    const uint32_t block = below < largest ? below : largest;
    return block <= (frequency >> 3) ? 0 : block;
}

bool SNDStream::ADPCMStreamOpenForDecode(const char*, bool open)
{
    iInputConsumed = 0;
    if (!open || iChannelCount == 0 || iFrequency == 0)
        return false;
    LockOutputAudioBuffer();
    oOutput.oBytes.Reserve(2u * iFrequency);
    UnlockOutputAudioBuffer();
    return true;
}

bool SNDStream::ADPCMStreamOpenForEncode(const char*, bool open)
{
    iInputConsumed = 0;
    if (!open || iChannelCount == 0 || iFrequency == 0 || fEncodeQuality == 0.0f)
        return false;
    LockOutputAudioBuffer();
    oOutput.oBytes.Reserve(iFrequency);
    UnlockOutputAudioBuffer();
    if (aWork.GetCapacity() < iFrequency)
        aWork.Grow(iFrequency - aWork.GetCapacity());
    return true;
}

bool SNDStream::ADPCMStreamBufferAndDecodeAudio()
{
    // The main thread appends input under the input lock: the counts are read under it.
    LockInputAudioBuffer();
    const int32_t unconsumed = int32_t(oInput.GetDataSize()) - int32_t(iInputConsumed);
    if (iInputAvailableAtLastDecode <= 0)
    {
        // Primes the pacing.
        iInputAvailableAtLastDecode = unconsumed;
        fCursor = fClock;
        UnlockInputAudioBuffer();
        return true;
    }
    if (unconsumed <= iInputAvailableAtLastDecode)
    {
        UnlockInputAudioBuffer();
        return true;
    }
    const float late = fClock - fCursor + fDrift;
    const int32_t due = static_cast<int32_t>(late * float(iFrequency));
    int32_t dataBytes = due >> 1;
    if (dataBytes <= 0)
    {
        UnlockInputAudioBuffer();
        return true;
    }
    // Keeps a margin for the key headers (one per 256 data bytes) and the first one.
    if (unconsumed <= dataBytes + (due >> 7) + int32_t(kADPCMKeyHeaderSize))
    {
        fCursor = fClock;
        iInputAvailableAtLastDecode = unconsumed;
        UnlockInputAudioBuffer();
        return true;
    }
    LockOutputAudioBuffer();
    oOutput.oBytes.Reserve(oOutput.oBytes.GetDataSize() + 4u * uint32_t(unconsumed));
    ADPCMDecodeBytes(dataBytes);
    iInputConsumed += uint32_t(dataBytes);
    iPrimed = 1;
    iInputAvailableAtLastDecode = int32_t(oInput.GetDataSize()) - int32_t(iInputConsumed);
    const float interval = fClock - fCursor;
    if (fLastInterval > 0.0f && fLastInterval < late)
        fDrift += interval - fLastInterval;
    fLastInterval = interval;
    fCursor = fClock;
    UnlockOutputAudioBuffer();
    UnlockInputAudioBuffer();
    return true;
}

void SNDStream::ADPCMDecodeBytes(int32_t& dataBytes)
{
    const uint8_t* input = oInput.GetData();
    const uint32_t size = oInput.GetDataSize();
    uint32_t position = iInputConsumed;
    int16_t predictor = iADPCMPredictor;
    uint8_t stepIndex = iADPCMStepIndex;
    int32_t remaining = 2 * dataBytes;
    while (remaining > 0)
    {
        // The margin covers one key header per 256 data bytes; input that holds more
        // (key marks inside the data of a stream being resynchronised) ends the pass at
        // the last whole byte, and the rest waits for the next pass.
        if (position >= size)
        {
            dataBytes -= remaining / 2;
            break;
        }
        const uint8_t counterBefore = iADPCMKeyCounter++;
        uint8_t byte = input[position];
        if (counterBefore == 0)
        {
            if (byte == iKeyMark && remaining <= kADPCMKeyMarkTailSamples)
            {
                iInputConsumed += kADPCMKeyHeaderSize;
                dataBytes -= remaining / 2;
                break;
            }
            if (byte == iKeyMark)
            {
                if (position + kADPCMKeyHeaderSize >= size)
                {
                    // The header or its data byte has not arrived: look at it again.
                    iADPCMKeyCounter = counterBefore;
                    dataBytes -= remaining / 2;
                    break;
                }
                stepIndex = static_cast<uint8_t>(ClampStepIndex(input[position + 1]));
                predictor = static_cast<int16_t>(uint16_t(input[position + 2] | (input[position + 3] << 8)));
                iInputConsumed += kADPCMKeyHeaderSize;
                position += kADPCMKeyHeaderSize;
                byte = input[position];
            }
            else
                iADPCMKeyCounter = 0;
        }
        int16_t samples[2];
        samples[0] = ADPCMDecodeCode(byte >> 4, predictor, stepIndex);
        samples[1] = ADPCMDecodeCode(byte & 15, predictor, stepIndex);
        for (int16_t sample : samples)
        {
            const uint8_t bytes[2] = {uint8_t(uint16_t(sample) & 0xFF), uint8_t(uint16_t(sample) >> 8)};
            oOutput.oBytes.AddData(2, bytes);
            const uint16_t magnitude = static_cast<uint16_t>(sample < 0 ? -int32_t(sample) : sample);
            if (magnitude > iPeak)
                iPeak = magnitude;
        }
        remaining -= 2;
        ++position;
    }
    iADPCMPredictor = predictor;
    iADPCMStepIndex = stepIndex;
}

bool SNDStream::ADPCMStreamBufferAndEncodeAudio()
{
    LockInputAudioBuffer();
    LockOutputAudioBuffer();
    if (oOutput.oBytes.GetDataSize() != 0)
    {
        // The previous block has not been taken yet.
        UnlockOutputAudioBuffer();
        UnlockInputAudioBuffer();
        return false;
    }
    const uint32_t unconsumed = oInput.GetDataSize() - iInputConsumed;
    const uint32_t block = ADPCMComputeEncodeBlockSize(unconsumed, iFrequency);
    if (block == 0)
    {
        UnlockOutputAudioBuffer();
        UnlockInputAudioBuffer();
        return true;
    }
    // The block is rewritten in place (the lifted samples) and then coded; the input
    // bytes are little-endian 16-bit samples at any alignment.
    uint8_t* bytes = oInput.GetData() + iInputConsumed;
    const uint32_t count = block / 2;
    Array<int16_t, kMemoryCategorySounds> samples;
    samples.AddEmpty(count, false);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    ADPCMLiftSpectrum(samples.GetItems(), count);
    for (uint32_t i = 0; i < count; ++i)
    {
        bytes[2 * i] = uint8_t(uint16_t(samples[i]) & 0xFF);
        bytes[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    ADPCMEncodeBlock(samples.GetItems(), count);
    iInputConsumed += block;
    fCursor += float(block) / (2.0f * float(iChannelCount) * float(iFrequency));
    UnlockOutputAudioBuffer();
    UnlockInputAudioBuffer();
    return true;
}

void SNDStream::ADPCMLiftSpectrum(int16_t* samples, uint32_t count)
{
    // count samples as count / 2 complex values, then count / 2 complex zeros.
    aWork.RemoveAll(false);
    aWork.AddEmpty(2 * count, false);
    float* work = aWork.GetItems();
    for (uint32_t i = 0; i < count; ++i)
        work[i] = float(samples[i]);
    std::memset(work + count, 0, count * sizeof(float));
    FastFourierTransform(work, count, +1);
    float smallest = FLT_MAX;
    for (uint32_t k = 0; k < count; k += 2)
        if (std::fabs(work[k]) < smallest)
            smallest = std::fabs(work[k]);
    if (!(fNoiseFloor > 0.0f) || fNoiseFloor >= kADPCMNoiseFloorLimit)
    {
        fNoiseFloor = smallest;
        return;
    }
    fNoiseFloor = static_cast<float>(0.8 * double(fNoiseFloor) + 0.2 * double(smallest));
    const float threshold = 1.5f * fNoiseFloor;
    for (uint32_t k = 0; k < count; k += 2)
        if (std::fabs(work[k]) < threshold)
            work[k] = work[k] < 0.0f ? -threshold : threshold;
    FastFourierTransform(work, count, -1);
    const float scale = 1.0f / float(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The low 16 bits of the truncated value, as the coded stream has always had.
        const float value = work[i] * scale;
        const int64_t whole = std::isfinite(value) && std::fabs(value) < 9.0e18f ? int64_t(value) : 0;
        samples[i] = static_cast<int16_t>(uint16_t(uint64_t(whole) & 0xFFFF));
    }
}

void SNDStream::ADPCMEncodeBlock(const int16_t* samples, uint32_t count)
{
    uint32_t peak = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t magnitude = uint32_t(samples[i] < 0 ? -int32_t(samples[i]) : samples[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    const int32_t target = ADPCMComputeTargetGain(peak);
    int16_t predictor = iADPCMPredictor;
    uint8_t stepIndex = iADPCMStepIndex;
    uint8_t held = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        iEncoderGain = (target + iEncoderGain) >> 1;
        // Gained samples saturate rather than wrap around.
        const int value = ClampSample(static_cast<int>((int64_t(samples[i]) * iEncoderGain) >> 16));
        const bool highNibble = (i & 1) == 0;
        if (highNibble && iADPCMKeyCounter++ == 0)
        {
            const uint8_t header[kADPCMKeyHeaderSize] = {iKeyMark, stepIndex, uint8_t(uint16_t(predictor) & 0xFF),
                                                         uint8_t(uint16_t(predictor) >> 8)};
            oOutput.oBytes.AddData(kADPCMKeyHeaderSize, header);
        }
        const uint8_t code = ADPCMEncodeSample(value, predictor, stepIndex);
        if (highNibble)
            held = uint8_t(code << 4);
        else
        {
            const uint8_t byte = uint8_t(held | code);
            oOutput.oBytes.AddData(1, &byte);
        }
    }
    if (count & 1)
        oOutput.oBytes.AddData(1, &held);
    iADPCMPredictor = predictor;
    iADPCMStepIndex = stepIndex;
}

} // namespace Quarrion::EngineCore
