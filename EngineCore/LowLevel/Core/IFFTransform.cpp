#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The butterflies run on lanes of eight floats (two SSE registers, or one AVX register
// in the clone built for processors that have AVX2), on the split real and imaginary
// arrays, so that one instruction serves eight columns or eight butterflies.
constexpr uint32_t kLaneWidth = 8;
typedef float Lane __attribute__((vector_size(kLaneWidth * sizeof(float))));

// The lane helpers are always inlined, so no lane ever crosses a call: the compiler's
// note that passing one would differ between the baseline and AVX clones is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

// The passes are compiled twice, for the baseline processor and for AVX2, and the
// loader picks one. ThreadSanitizer's runtime is not ready when the loader runs the
// picker, so its builds keep the baseline pass only.
#if defined(__SANITIZE_THREAD__)
#define QUARRION_FFT_CLONES
#else
#define QUARRION_FFT_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Lanes travel by reference: a lane returned by value would change the calling
// convention between the baseline and the AVX2 clone. The float overloads serve the
// lines narrower than a lane.
[[gnu::always_inline]] inline void Load(Lane& v, const float* p)
{
    std::memcpy(&v, p, sizeof(v));
}

[[gnu::always_inline]] inline void Store(float* p, const Lane& v)
{
    std::memcpy(p, &v, sizeof(v));
}

[[gnu::always_inline]] inline void Load(float& v, const float* p)
{
    v = *p;
}

[[gnu::always_inline]] inline void Store(float* p, const float& v)
{
    *p = v;
}

// A line of the transform is N complex values, value x at offset x * step of the split
// arrays; `count` lines sit side by side, at consecutive offsets, and go through every
// butterfly together. The twiddle of the stage of half-span h for pair j is at h + j.
struct Lines
{
    float* pReal;
    float* pImaginary;
    size_t iStep;
    uint32_t iCount;
    const float* pTwiddleReal;
    const float* pTwiddleImaginary;
};

// x = x * w for the twiddle at index t.
template <typename T>
[[gnu::always_inline]] inline void Rotate(T& re, T& im, const Lines& lines, uint32_t t)
{
    const float wr = lines.pTwiddleReal[t];
    const float wi = lines.pTwiddleImaginary[t];
    T rotated = re * wr - im * wi;
    im = re * wi + im * wr;
    re = rotated;
}

// The radix-2 step of half-span h on the pair (x, x + h) at lane offset k:
//     t = w * b;  b = a - t;  a = a + t.
template <typename T>
[[gnu::always_inline]] inline void OneStageAt(const Lines& lines, size_t x, uint32_t half, uint32_t t, size_t k)
{
    float* re = lines.pReal + x * lines.iStep + k;
    float* im = lines.pImaginary + x * lines.iStep + k;
    const size_t span = half * lines.iStep;
    T ar, ai, br, bi;
    Load(ar, re);
    Load(ai, im);
    Load(br, re + span);
    Load(bi, im + span);
    Rotate(br, bi, lines, t);
    Store(re, ar + br);
    Store(im, ai + bi);
    Store(re + span, ar - br);
    Store(im + span, ai - bi);
}

// The steps of half-spans h and 2h at once on the four values x, x + h, x + 2h, x + 3h
// (x = start + j): half-span h pairs (0, 1) and (2, 3), both with twiddle j; half-span 2h
// pairs (0, 2) with twiddle j and (1, 3) with twiddle j + h. The values stay in
// registers between the two steps, which halves the loads and stores.
template <typename T>
[[gnu::always_inline]] inline void TwoStagesAt(const Lines& lines, size_t x, uint32_t half, uint32_t j, size_t k)
{
    float* re = lines.pReal + x * lines.iStep + k;
    float* im = lines.pImaginary + x * lines.iStep + k;
    const size_t span = half * lines.iStep;
    T r0, i0, r1, i1, r2, i2, r3, i3;
    Load(r0, re);
    Load(i0, im);
    Load(r1, re + span);
    Load(i1, im + span);
    Load(r2, re + 2 * span);
    Load(i2, im + 2 * span);
    Load(r3, re + 3 * span);
    Load(i3, im + 3 * span);
    Rotate(r1, i1, lines, half + j);
    Rotate(r3, i3, lines, half + j);
    T ar = r0 + r1, ai = i0 + i1, br = r0 - r1, bi = i0 - i1;
    T cr = r2 + r3, ci = i2 + i3, dr = r2 - r3, di = i2 - i3;
    Rotate(cr, ci, lines, 2 * half + j);
    Rotate(dr, di, lines, 3 * half + j);
    Store(re, ar + cr);
    Store(im, ai + ci);
    Store(re + 2 * span, ar - cr);
    Store(im + 2 * span, ai - ci);
    Store(re + span, br + dr);
    Store(im + span, bi + di);
    Store(re + 3 * span, br - dr);
    Store(im + 3 * span, bi - di);
}

// The whole decimation-in-time transform of the lines, whose values are in bit-reversed
// order: the stages two at a time, then the last one alone when log2(N) is odd.
[[gnu::always_inline]] inline void TransformLines(const Lines& lines, uint32_t n)
{
    uint32_t half = 1;
    for (; half * 4 <= n; half *= 4)
        for (uint32_t start = 0; start < n; start += 4 * half)
            for (uint32_t j = 0; j < half; ++j)
            {
                size_t k = 0;
                for (; k + kLaneWidth <= lines.iCount; k += kLaneWidth)
                    TwoStagesAt<Lane>(lines, start + j, half, j, k);
                for (; k < lines.iCount; ++k)
                    TwoStagesAt<float>(lines, start + j, half, j, k);
            }
    if (half < n)
        for (uint32_t j = 0; j < half; ++j)
        {
            size_t k = 0;
            for (; k + kLaneWidth <= lines.iCount; k += kLaneWidth)
                OneStageAt<Lane>(lines, j, half, half + j, k);
            for (; k < lines.iCount; ++k)
                OneStageAt<float>(lines, j, half, half + j, k);
        }
}

// The rows are transformed eight at a time, one row per lane, in a scratch block that
// holds value c of lane l at c * 8 + l: every step, the first ones included, is then one
// lane instruction per butterfly with a shared twiddle, and the block (16 KB for each part
// at N = 512) stays in the first-level cache through all the steps.
QUARRION_FFT_CLONES void TransformLaneBlock(float* re, float* im, const float* twiddleReal,
                                            const float* twiddleImaginary, uint32_t n)
{
    TransformLines(Lines{re, im, kLaneWidth, kLaneWidth, twiddleReal, twiddleImaginary}, n);
}

// Writes the lanes of a block of n >= 8 values per lane as eight rows of the grid (row
// stride n): eight values of each lane at a time, turned from eight lanes of one column
// each into eight rows of eight columns by an in-register 8 x 8 transposition (lane
// shuffles with constant indices, which g++ and clang both take).
QUARRION_FFT_CLONES void StoreLaneBlockAsRows(const float* block, float* rows, uint32_t n)
{
    for (uint32_t column = 0; column < n; column += kLaneWidth)
    {
        Lane r[kLaneWidth], t[kLaneWidth], u[kLaneWidth];
        for (uint32_t i = 0; i < kLaneWidth; ++i)
            Load(r[i], block + (column + i) * kLaneWidth);
        for (uint32_t i = 0; i < kLaneWidth; i += 2)
        {
            t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (uint32_t i = 0; i < kLaneWidth; i += 4)
        {
            u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (uint32_t i = 0; i < 4; ++i)
        {
            Store(rows + static_cast<size_t>(i) * n + column,
                  __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11));
            Store(rows + static_cast<size_t>(i + 4) * n + column,
                  __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15));
        }
    }
}

// The columns are transformed all together: a butterfly pairs two whole rows.
QUARRION_FFT_CLONES void TransformEachColumn(float* re, float* im, const float* twiddleReal,
                                             const float* twiddleImaginary, uint32_t n)
{
    TransformLines(Lines{re, im, n, n, twiddleReal, twiddleImaginary}, n);
}
} // namespace

IFFTransform::IFFTransform() = default;

IFFTransform::~IFFTransform()
{
    FreeArrays();
}

void IFFTransform::FreeArrays()
{
    Memory::FreeArray(pReal, false);
    Memory::FreeArray(pImaginary, false);
    Memory::FreeArray(pTwiddleReal, false);
    Memory::FreeArray(pTwiddleImaginary, false);
    Memory::FreeArray(pBitReversed, false);
    Memory::FreeArray(pBlockReal, false);
    Memory::FreeArray(pBlockImaginary, false);
}

bool IFFTransform::Initialize(int n)
{
    if (n < 1 || n > kMaxResolution || (n & (n - 1)) != 0)
        return false;
    FreeArrays();
    iResolution = n;
    uint32_t size = static_cast<uint32_t>(n);
    uint32_t cells = size * size;
    if (!Memory::AllocArray(pReal, cells, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pImaginary, cells, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pTwiddleReal, size, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pTwiddleImaginary, size, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pBitReversed, size, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pBlockReal, size * kLaneWidth, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pBlockImaginary, size * kLaneWidth, false, __FILE__, __LINE__, kMemoryCategoryDefault))
    {
        FreeArrays();
        return false;
    }

    // Twiddles of the stage of half-span h: u^j for j < h, u = e^(+i pi / h), from the
    // half-angle recurrence c2 = sqrt((1 - c1) / 2), c1 = sqrt((1 + c1) / 2) started at
    // the angle pi, in double precision so that the float factors are exact to rounding.
    double c1 = -1.0;
    double c2 = 0.0;
    for (uint32_t half = 1; half < size; half *= 2)
    {
        double ur = 1.0;
        double ui = 0.0;
        for (uint32_t j = 0; j < half; ++j)
        {
            pTwiddleReal[half + j] = static_cast<float>(ur);
            pTwiddleImaginary[half + j] = static_cast<float>(ui);
            double next = ur * c1 - ui * c2;
            ui = ur * c2 + ui * c1;
            ur = next;
        }
        c2 = std::sqrt((1.0 - c1) * 0.5);
        c1 = std::sqrt((1.0 + c1) * 0.5);
    }
    pTwiddleReal[0] = 1.0f;
    pTwiddleImaginary[0] = 0.0f;

    // The sign factor (-1)^(r + c) of the result is the transform of the source moved
    // by N/2 along both axes, so the copy reads index reverse(i) ^ N/2 instead of
    // negating half of the result afterwards.
    uint32_t bits = 0;
    while ((1u << bits) < size)
        ++bits;
    for (uint32_t i = 0; i < size; ++i)
    {
        uint32_t reversed = 0;
        for (uint32_t b = 0; b < bits; ++b)
            if (i & (1u << b))
                reversed |= 1u << (bits - 1 - b);
        pBitReversed[i] = reversed ^ (size / 2);
    }
    return true;
}

bool IFFTransform::SetSource(const Vector2* source)
{
    if (!source)
        return false;
    pSource = source;
    return true;
}

bool IFFTransform::Execute()
{
    if (!pReal || !pSource)
        return false;
    uint32_t n = static_cast<uint32_t>(iResolution);
    for (uint32_t row = 0; row < n; row += kLaneWidth)
    {
        const uint32_t lanes = n - row < kLaneWidth ? n - row : kLaneWidth;
        GatherLaneBlock(row, lanes);
        TransformLaneBlock(pBlockReal, pBlockImaginary, pTwiddleReal, pTwiddleImaginary, n);
        ScatterLaneBlock(row, lanes);
    }
    if (n > 1)
        TransformEachColumn(pReal, pImaginary, pTwiddleReal, pTwiddleImaginary, n);
    return true;
}

// Lane l of the block takes row (first + l) of the grid in the input order of a
// decimation-in-time transform along both axes: element (r, c) is the source value at
// (reversed r, reversed c), moved by N/2. Lanes past the last row are zero.
void IFFTransform::GatherLaneBlock(uint32_t first, uint32_t lanes)
{
    uint32_t n = static_cast<uint32_t>(iResolution);
    for (uint32_t lane = 0; lane < kLaneWidth; ++lane)
    {
        if (lane >= lanes)
        {
            for (uint32_t column = 0; column < n; ++column)
                pBlockReal[column * kLaneWidth + lane] = pBlockImaginary[column * kLaneWidth + lane] = 0.0f;
            continue;
        }
        // The source row is read in order, each value going to the column that reads it
        // (position c reads reverse(c ^ 1), so value s goes to reverse(s) ^ 1): the reads
        // stream, and the scattered writes land in the block, which is in the cache.
        const Vector2* sourceRow = pSource + static_cast<size_t>(pBitReversed[first + lane]) * n;
        const uint32_t toColumn = n > 1 ? (n / 2) ^ 1u : 0u;
        for (uint32_t source = 0; source < n; ++source)
        {
            const uint32_t column = pBitReversed[source] ^ toColumn;
            pBlockReal[column * kLaneWidth + lane] = sourceRow[source].x;
            pBlockImaginary[column * kLaneWidth + lane] = sourceRow[source].y;
        }
    }
}

// Puts the block's lanes back as rows first .. first + lanes - 1 of the grid.
void IFFTransform::ScatterLaneBlock(uint32_t first, uint32_t lanes)
{
    uint32_t n = static_cast<uint32_t>(iResolution);
    if (lanes == kLaneWidth && n % kLaneWidth == 0)
    {
        StoreLaneBlockAsRows(pBlockReal, pReal + static_cast<size_t>(first) * n, n);
        StoreLaneBlockAsRows(pBlockImaginary, pImaginary + static_cast<size_t>(first) * n, n);
        return;
    }
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        float* re = pReal + static_cast<size_t>(first + lane) * n;
        float* im = pImaginary + static_cast<size_t>(first + lane) * n;
        for (uint32_t column = 0; column < n; ++column)
        {
            re[column] = pBlockReal[column * kLaneWidth + lane];
            im[column] = pBlockImaginary[column * kLaneWidth + lane];
        }
    }
}

bool IFFTransform::Normalize(float scale)
{
    if (!pReal)
        return false;
    uint32_t cells = static_cast<uint32_t>(iResolution) * static_cast<uint32_t>(iResolution);
    if (!(scale > 0.0f || scale < 0.0f))
    {
        float maximum = pReal[0] > -1e7f ? pReal[0] : -1e7f;
        float minimum = pReal[0] < 1e7f ? pReal[0] : 1e7f;
        for (uint32_t i = 0; i < cells; ++i)
        {
            maximum = pReal[i] > maximum ? pReal[i] : maximum;
            minimum = pReal[i] < minimum ? pReal[i] : minimum;
        }
        float candidate = std::fabs(minimum) > std::fabs(maximum) ? std::fabs(minimum) : std::fabs(maximum);
        if (fMaximalValue < candidate)
            fMaximalValue = candidate;
        scale = fMaximalValue + 1e-6f;
    }
    float factor = 0.5f / scale;
    for (uint32_t i = 0; i < cells; ++i)
    {
        float v = (pReal[i] + scale) * factor;
        pReal[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
    return true;
}

} // namespace Quarrion::EngineCore
