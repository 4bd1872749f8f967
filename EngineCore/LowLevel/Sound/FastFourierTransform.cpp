#include "EngineCore/LowLevel/Sound/FastFourierTransform.h"

#include <cmath>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
// The twiddle factors of one span are computed by the recurrence in offset order, a
// chunk at a time, then every group runs over the chunk's offsets: the same values and
// the same butterflies as offset-major order, with the groups' data read contiguously.
constexpr unsigned int kTwiddleChunk = 256;

void ReorderBitReversed(float* data, unsigned int count)
{
    for (unsigned int i = 0, j = 0; i < count; ++i)
    {
        if (j > i)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        unsigned int bit = count >> 1;
        while (bit >= 1 && (j & bit))
        {
            j &= ~bit;
            bit >>= 1;
        }
        j |= bit;
    }
}
} // namespace

void FastFourierTransform(float* data, unsigned int count, int sign)
{
    if (!data || count < 2)
        return;
    ReorderBitReversed(data, count);
    const float twoPi = 6.2831855f;
    float twiddleReal[kTwiddleChunk];
    float twiddleImaginary[kTwiddleChunk];
    for (unsigned int span = 1; span < count; span <<= 1)
    {
        const float theta = float(sign) * twoPi / float(2 * span);
        const float halfSine = std::sin(theta * 0.5f);
        const float wpr = static_cast<float>(-2.0 * double(halfSine) * double(halfSine));
        const float wpi = std::sin(theta);
        float wr = 1.0f;
        float wi = 0.0f;
        for (unsigned int first = 0; first < span; first += kTwiddleChunk)
        {
            const unsigned int chunk = span - first < kTwiddleChunk ? span - first : kTwiddleChunk;
            for (unsigned int o = 0; o < chunk; ++o)
            {
                twiddleReal[o] = wr;
                twiddleImaginary[o] = wi;
                const float previous = wr;
                wr = wr * wpr - wi * wpi + wr;
                wi = wi * wpr + previous * wpi + wi;
            }
            for (unsigned int group = 0; group < count; group += 2 * span)
            {
                float* low = data + 2 * (group + first);
                float* high = low + 2 * span;
                for (unsigned int o = 0; o < chunk; ++o)
                {
                    const float tr = twiddleReal[o] * high[2 * o] - twiddleImaginary[o] * high[2 * o + 1];
                    const float ti = twiddleReal[o] * high[2 * o + 1] + twiddleImaginary[o] * high[2 * o];
                    high[2 * o] = low[2 * o] - tr;
                    high[2 * o + 1] = low[2 * o + 1] - ti;
                    low[2 * o] += tr;
                    low[2 * o + 1] += ti;
                }
            }
        }
    }
}

} // namespace Quarrion::EngineCore
