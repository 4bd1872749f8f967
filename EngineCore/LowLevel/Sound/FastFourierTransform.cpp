#include "EngineCore/LowLevel/Sound/FastFourierTransform.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Quarrion::EngineCore
{

namespace
{
// The twiddle factors of one span are computed by the recurrence in offset order, a
// chunk at a time, then every group runs over the chunk's offsets: the same values and
// the same butterflies as offset-major order, with the groups' data read contiguously.
constexpr unsigned int kTwiddleChunk = 256;

// Bit-reversed bytes, for reversing an index a byte at a time.
constexpr uint8_t ReverseByte(unsigned int value)
{
    unsigned int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        reversed |= ((value >> bit) & 1u) << (7 - bit);
    return static_cast<uint8_t>(reversed);
}

struct ReversedBytes
{
    uint8_t aValues[256];
    constexpr ReversedBytes() : aValues()
    {
        for (unsigned int i = 0; i < 256; ++i)
            aValues[i] = ReverseByte(i);
    }
};

constexpr ReversedBytes kReversedBytes;

uint32_t ReverseIndex(uint32_t index, unsigned int bits)
{
    const uint32_t reversed = (uint32_t(kReversedBytes.aValues[index & 0xFF]) << 24) |
                              (uint32_t(kReversedBytes.aValues[(index >> 8) & 0xFF]) << 16) |
                              (uint32_t(kReversedBytes.aValues[(index >> 16) & 0xFF]) << 8) |
                              uint32_t(kReversedBytes.aValues[index >> 24]);
    return reversed >> (32 - bits);
}

// The swaps of the bit-reversed reordering of every count up to 2^kTabledBits, listed
// once: index pairs (i, j) with i < j, for each count in turn.
constexpr unsigned int kTabledBits = 13;

struct ReorderSwaps
{
    // A count of 2^b has fewer than 2^(b - 1) swaps, so all counts together fewer
    // than 2^kTabledBits.
    uint16_t aPairs[2 << kTabledBits];
    uint32_t aFirst[kTabledBits + 2];

    ReorderSwaps() : aPairs(), aFirst()
    {
        uint32_t next = 0;
        for (unsigned int bits = 0; bits <= kTabledBits; ++bits)
        {
            aFirst[bits] = next;
            for (uint32_t i = 0; i < (1u << bits); ++i)
            {
                const uint32_t j = bits == 0 ? 0 : ReverseIndex(i, bits);
                if (j > i)
                {
                    aPairs[2 * next] = static_cast<uint16_t>(i);
                    aPairs[2 * next + 1] = static_cast<uint16_t>(j);
                    ++next;
                }
            }
        }
        aFirst[kTabledBits + 1] = next;
    }
};

void SwapComplex(float* data, uint32_t i, uint32_t j)
{
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, data + 2 * i, sizeof(a));
    std::memcpy(&b, data + 2 * j, sizeof(b));
    std::memcpy(data + 2 * i, &b, sizeof(b));
    std::memcpy(data + 2 * j, &a, sizeof(a));
}

void ReorderBitReversed(float* data, unsigned int count)
{
    unsigned int bits = 0;
    while ((1u << bits) < count)
        ++bits;
    if (bits <= kTabledBits)
    {
        static const ReorderSwaps swaps;
        const uint16_t* pair = swaps.aPairs + 2 * swaps.aFirst[bits];
        const uint16_t* last = swaps.aPairs + 2 * swaps.aFirst[bits + 1];
        for (; pair != last; pair += 2)
            SwapComplex(data, pair[0], pair[1]);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t j = ReverseIndex(i, bits);
        if (j > i)
            SwapComplex(data, i, j);
    }
}

// Twiddle layout: offsets in fours, each four as its real parts twice each (8 floats)
// then its imaginary parts twice each (8 floats), so that vectors of two or four
// complex values find their factors side by side.
constexpr unsigned int TwiddleRealIndex(unsigned int o)
{
    return 16 * (o / 4) + 2 * (o % 4);
}

// One group's butterflies over a chunk of offsets: t = w x high; high = low - t;
// low = low + t. Every vector form rounds each product and sum as the scalar form does.
void ButterflyTail(float* low, float* high, const float* twiddles, unsigned int o, unsigned int chunk)
{
    for (; o < chunk; ++o)
    {
        const float wr = twiddles[TwiddleRealIndex(o)];
        const float wi = twiddles[TwiddleRealIndex(o) + 8];
        const float tr = wr * high[2 * o] - wi * high[2 * o + 1];
        const float ti = wr * high[2 * o + 1] + wi * high[2 * o];
        high[2 * o] = low[2 * o] - tr;
        high[2 * o + 1] = low[2 * o + 1] - ti;
        low[2 * o] += tr;
        low[2 * o + 1] += ti;
    }
}

#if defined(__SSE2__)
// Two butterflies on vectors of two complex values, the twiddles' real and imaginary
// parts each twice: the sign flip is exact, so wr x h + (wi x swapped h) x (-1, 1)
// rounds as the scalar form's wr x hr - wi x hi and wr x hi + wi x hr do.
inline void ButterflyPair(__m128& l, __m128& h, __m128 wr, __m128 wi)
{
    const __m128 signs = _mm_set_ps(1.0f, -1.0f, 1.0f, -1.0f);
    const __m128 swapped = _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 t = _mm_add_ps(_mm_mul_ps(wr, h), _mm_mul_ps(_mm_mul_ps(wi, swapped), signs));
    h = _mm_sub_ps(l, t);
    l = _mm_add_ps(l, t);
}
#endif

void ButterflyChunk(float* low, float* high, const float* twiddles, unsigned int chunk)
{
    unsigned int o = 0;
#if defined(__SSE2__)
    for (; o + 2 <= chunk; o += 2)
    {
        __m128 h = _mm_loadu_ps(high + 2 * o);
        __m128 l = _mm_loadu_ps(low + 2 * o);
        ButterflyPair(l, h, _mm_loadu_ps(twiddles + TwiddleRealIndex(o)), _mm_loadu_ps(twiddles + TwiddleRealIndex(o) + 8));
        _mm_storeu_ps(high + 2 * o, h);
        _mm_storeu_ps(low + 2 * o, l);
    }
#endif
    ButterflyTail(low, high, twiddles, o, chunk);
}

#if defined(__x86_64__) || defined(__i386__)
// The same butterflies four at a time, for processors with AVX2 (without FMA, so no
// product and sum are fused): addsub subtracts in the real lanes and adds in the
// imaginary ones, the scalar form's operations exactly. chunk is a multiple of 4.
__attribute__((target("avx2"))) void ButterflyChunkWide(float* low, float* high, const float* twiddles,
                                                        unsigned int chunk)
{
    for (unsigned int o = 0; o < chunk; o += 4)
    {
        const __m256 h = _mm256_loadu_ps(high + 2 * o);
        const __m256 l = _mm256_loadu_ps(low + 2 * o);
        const __m256 wr = _mm256_loadu_ps(twiddles + TwiddleRealIndex(o));
        const __m256 wi = _mm256_loadu_ps(twiddles + TwiddleRealIndex(o) + 8);
        const __m256 swapped = _mm256_permute_ps(h, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256 t = _mm256_addsub_ps(_mm256_mul_ps(wr, h), _mm256_mul_ps(wi, swapped));
        _mm256_storeu_ps(high + 2 * o, _mm256_sub_ps(l, t));
        _mm256_storeu_ps(low + 2 * o, _mm256_add_ps(l, t));
    }
}

bool HasWideButterflies()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
void ButterflyChunkWide(float* low, float* high, const float* twiddles, unsigned int chunk)
{
    ButterflyChunk(low, high, twiddles, chunk);
}

bool HasWideButterflies()
{
    return false;
}
#endif

// Spans 1 and 2 together, four values at a time: each block of four goes through its
// two span-1 butterflies, then its two span-2 ones, in registers. Every butterfly
// reads and writes what it would in two separate passes.
void FirstTwoSpans(float* data, unsigned int count, const float* span1, const float* span2)
{
#if defined(__SSE2__)
    const __m128 wr1 = _mm_set1_ps(span1[0]);
    const __m128 wi1 = _mm_set1_ps(span1[8]);
    const __m128 wr2 = _mm_loadu_ps(span2);
    const __m128 wi2 = _mm_loadu_ps(span2 + 8);
    for (unsigned int g = 0; g < count; g += 4)
    {
        const __m128 a = _mm_loadu_ps(data + 2 * g);
        const __m128 b = _mm_loadu_ps(data + 2 * g + 4);
        // (x0, x2) and (x1, x3), then (x0, x1) and (x2, x3).
        __m128 l = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
        __m128 h = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
        ButterflyPair(l, h, wr1, wi1);
        __m128 l2 = _mm_shuffle_ps(l, h, _MM_SHUFFLE(1, 0, 1, 0));
        __m128 h2 = _mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 2, 3, 2));
        ButterflyPair(l2, h2, wr2, wi2);
        _mm_storeu_ps(data + 2 * g, l2);
        _mm_storeu_ps(data + 2 * g + 4, h2);
    }
#else
    for (unsigned int g = 0; g < count; g += 2)
        ButterflyTail(data + 2 * g, data + 2 * g + 2, span1, 0, 1);
    for (unsigned int g = 0; g < count; g += 4)
        ButterflyTail(data + 2 * g, data + 2 * g + 4, span2, 0, 2);
#endif
}

// The twiddle factors of every span up to kCachedSpans, for one direction, computed
// once: they depend on the span and the sign only, and computing them is a serial
// chain of dependent operations that would otherwise cost more than the butterflies.
constexpr unsigned int kCachedSpans = 4096;

// Fills twiddles (in the layout of TwiddleRealIndex) with the factors of offsets
// first to first + chunk - 1, continuing the recurrence from w.
void FillTwiddles(float* twiddles, unsigned int chunk, float wpr, float wpi, float& wr, float& wi)
{
    for (unsigned int o = 0; o < chunk; ++o)
    {
        float* pair = twiddles + TwiddleRealIndex(o);
        pair[0] = pair[1] = wr;
        pair[8] = pair[9] = wi;
        const float previous = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + previous * wpi + wi;
    }
}

// theta = sign x 2 pi / (2 x span) with 2 pi in single precision; wpr = -2 sin^2(theta / 2)
// (square and product in double precision), wpi = sin theta.
void SpanRecurrence(unsigned int span, int sign, float& wpr, float& wpi)
{
    const float twoPi = 6.2831855f;
    const float theta = float(sign) * twoPi / float(2 * span);
    const float halfSine = std::sin(theta * 0.5f);
    wpr = static_cast<float>(-2.0 * double(halfSine) * double(halfSine));
    wpi = std::sin(theta);
}

struct CachedTwiddles
{
    // Span s takes 4 x s floats, at least 16 (a four): spans 1 and 2 start at floats 0
    // and 16, span s from 4 on at 4 x s + 16.
    float aValues[8 * kCachedSpans + 16];

    explicit CachedTwiddles(int sign) : aValues()
    {
        for (unsigned int span = 1; span <= kCachedSpans; span <<= 1)
        {
            float wpr = 0.0f;
            float wpi = 0.0f;
            SpanRecurrence(span, sign, wpr, wpi);
            float wr = 1.0f;
            float wi = 0.0f;
            FillTwiddles(aValues + Start(span), span, wpr, wpi, wr, wi);
        }
    }
    static unsigned int Start(unsigned int span) { return span == 1 ? 0 : (span == 2 ? 16 : 4 * span + 16); }
    const float* Of(unsigned int span) const { return aValues + Start(span); }
};

const CachedTwiddles& TwiddlesFor(int sign)
{
    static const CachedTwiddles forward(-1);
    static const CachedTwiddles backward(+1);
    return sign < 0 ? forward : backward;
}
} // namespace

void FastFourierTransform(float* data, unsigned int count, int sign)
{
    if (!data || count < 2)
        return;
    ReorderBitReversed(data, count);
    alignas(16) float twiddles[4 * kTwiddleChunk];
    const CachedTwiddles* cached = sign == 1 || sign == -1 ? &TwiddlesFor(sign) : nullptr;
    const bool wide = cached && HasWideButterflies();
    unsigned int span = 1;
    if (cached && count >= 4)
    {
        FirstTwoSpans(data, count, cached->Of(1), cached->Of(2));
        span = 4;
    }
    for (; span < count; span <<= 1)
    {
        if (cached && span <= kCachedSpans)
        {
            const float* spanTwiddles = cached->Of(span);
            for (unsigned int group = 0; group < count; group += 2 * span)
            {
                if (wide && span >= 4)
                    ButterflyChunkWide(data + 2 * group, data + 2 * (group + span), spanTwiddles, span);
                else
                    ButterflyChunk(data + 2 * group, data + 2 * (group + span), spanTwiddles, span);
            }
            continue;
        }
        float wpr = 0.0f;
        float wpi = 0.0f;
        SpanRecurrence(span, sign, wpr, wpi);
        float wr = 1.0f;
        float wi = 0.0f;
        for (unsigned int first = 0; first < span; first += kTwiddleChunk)
        {
            const unsigned int chunk = span - first < kTwiddleChunk ? span - first : kTwiddleChunk;
            FillTwiddles(twiddles, chunk, wpr, wpi, wr, wi);
            for (unsigned int group = 0; group < count; group += 2 * span)
            {
                float* low = data + 2 * (group + first);
                ButterflyChunk(low, low + 2 * span, twiddles, chunk);
            }
        }
    }
}

} // namespace Quarrion::EngineCore
