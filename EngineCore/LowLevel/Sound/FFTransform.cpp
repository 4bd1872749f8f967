/*
 * Turns a block of PCM samples into a signed real-part spectrum with an in-place radix-2 Fourier
 * transform. The constructor fills the shared quarter-wave tables, and Init must then succeed
 * before a transform can run. fftTransformMag pulls samples through the iterator into the work
 * arrays, runs the butterflies, undoes the bit-reversed order and writes the scaled lower half to
 * the output.
 */
#include "EngineCore/LowLevel/Sound/FFTransform.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace Quarrion::EngineCore
{

float FFTransform::sinTab[FFTransform::kTableSize];
float FFTransform::cosTab[FFTransform::kTableSize];

namespace
{
// Constructors racing on several threads wait here until the tables are full, so no instance can
// see them half written.
std::once_flag oFFTablesInitialized;

void FillQuarterWaveTables()
{
    // A quarter wave in 2048 steps: entry k is the angle k x 2 pi / 8192.
    for (uint32_t k = 0; k < FFTransform::kTableSize; ++k)
    {
        const double angle = double(k) * 2.0 * 3.14159265358979323846 / 8192.0;
        FFTransform::sinTab[k] = static_cast<float>(std::sin(angle));
        FFTransform::cosTab[k] = static_cast<float>(std::cos(angle));
    }
}

// The transform works on powers of two only.
bool IsSpectrumPointCount(int32_t value)
{
    // Clearing the lowest set bit must leave zero: 8 & 7 is 0, but 12 & 11 is 8. Zero would pass
    // that test, hence the sign check.
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

int32_t FFTSampleIter::GetPointCount() const
{
    if (iBytesPerSample != 1 && iBytesPerSample != 2)
        return 0;
    // Counts from the whole data size, not from the cursor: 4096 bytes of 16-bit stereo give 2048
    // samples, so 1024 points.
    const int32_t count = iDataSize / iBytesPerSample;
    return bStereo ? count / 2 : count;
}

float FFTSampleIter::ReadNext()
{
    const int32_t frame = bStereo ? 2 * iBytesPerSample : iBytesPerSample;
    const int32_t offset = iCursor + (bStereo && iChannelSelector == 1 ? iBytesPerSample : 0);
    float value = -1.0f;
    if (pData && offset >= 0 && offset + iBytesPerSample <= iDataSize)
    {
        if (iBytesPerSample == 1)
            value = float(static_cast<int8_t>(pData[offset]));
        else if (iBytesPerSample == 2)
            value = float(static_cast<int16_t>(uint16_t(pData[offset] | (pData[offset + 1] << 8))));
    }
    // The cursor moves on even when nothing could be read, by at least one byte.
    iCursor += frame > 0 ? frame : 1;
    return value;
}

FFTransform::FFTransform()
{
    std::call_once(oFFTablesInitialized, FillQuarterWaveTables);
}

FFTransform::~FFTransform()
{
    Free();
}

void FFTransform::Free()
{
    Memory::FreeArray(pOutput, false);
    Memory::FreeArray(pReal, false);
    Memory::FreeArray(pImaginary, false);
    iCapacity = 0;
}

bool FFTransform::Init(int32_t rate, int32_t capacity)
{
    Free();
    iRate = rate;
    if (capacity <= 0)
        return false;
    const uint32_t count = static_cast<uint32_t>(capacity);
    if (!Memory::AllocArray(pOutput, count, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pReal, count, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pImaginary, count, false, __FILE__, __LINE__, kMemoryCategoryDefault))
    {
        // A later allocation may fail after an earlier one succeeded; this releases the partial
        // set and leaves the capacity at 0.
        Free();
        return false;
    }
    iCapacity = capacity;
    return true;
}

bool FFTransform::fftTransformMag(FFTSampleIter& iterator, bool)
{
    const int32_t count = iterator.GetPointCount();
    // Checked before any read, so a refused call leaves the cursor and the previous output as they
    // were.
    if (count > iCapacity || !pOutput || !pReal || !pImaginary || !IsSpectrumPointCount(count))
        return false;
    for (int32_t n = 0; n < count; ++n)
    {
        pReal[n] = iterator.ReadNext();
        pImaginary[n] = 0.0f;
    }
    // Decimation in frequency: log2 N stages, the twiddle of angle pi j / half from the
    // quarter-wave tables, then the bit-reversal reordering.
    for (int32_t half = count / 2; half >= 1; half /= 2)
        for (int32_t j = 0; j < half; ++j)
        {
            // Table steps of the angle, 4096 for pi: below 2048 the first quarter.
            int32_t index = static_cast<int32_t>((int64_t(j) * 4096) / half);
            float cosine = 0.0f;
            float sine = 0.0f;
            // For half = 4, j = 3 gives index 3072, which is 3 pi / 4. Less 2048 it is 1024, and
            // the cosine is -sin(pi / 4), the sine cos(pi / 4).
            if (index < int32_t(kTableSize))
            {
                cosine = cosTab[index];
                sine = sinTab[index];
            }
            else
            {
                index -= int32_t(kTableSize);
                cosine = -sinTab[index];
                sine = cosTab[index];
            }
            for (int32_t i = j; i < count; i += 2 * half)
            {
                const float ar = pReal[i];
                const float ai = pImaginary[i];
                const float br = pReal[i + half];
                const float bi = pImaginary[i + half];
                pReal[i] = ar + br;
                pImaginary[i] = ai + bi;
                const float dr = ar - br;
                const float di = ai - bi;
                // (dr + i di) x (cos - i sin): the forward transform's e^(-i angle).
                pReal[i + half] = dr * cosine + di * sine;
                pImaginary[i + half] = di * cosine - dr * sine;
            }
        }
    for (int32_t i = 0, j = 0; i < count; ++i)
    {
        // j is i with its bits reversed; swapping when j > i handles a pair once. For 8 points, 1
        // swaps with 4 and 3 with 6.
        if (j > i)
        {
            std::swap(pReal[i], pReal[j]);
            std::swap(pImaginary[i], pImaginary[j]);
        }
        // Adds one to j from the top bit down, carrying towards the low bits: 0, 4, 2, 6, 1, 5, 3,
        // 7.
        int32_t bit = count >> 1;
        while (bit >= 1 && (j & bit))
        {
            j &= ~bit;
            bit >>= 1;
        }
        j |= bit;
    }
    for (int32_t k = 0; k < count / 2; ++k)
        pOutput[k] = 2.0f * pReal[k] / float(count);
    iPointCount = count;
    return true;
}

} // namespace Quarrion::EngineCore
