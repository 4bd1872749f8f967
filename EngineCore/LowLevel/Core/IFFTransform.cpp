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
#define QUARRION_FFT_INLINE inline __attribute__((always_inline))
// The passes are compiled twice, for the baseline processor and for AVX2, and the
// loader picks one. ThreadSanitizer's runtime is not ready when the loader runs the
// picker, so its builds keep the baseline pass only.
#if defined(__SANITIZE_THREAD__)
#define QUARRION_FFT_CLONES
#else
#define QUARRION_FFT_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Lanes travel by reference: a lane returned by value would change the calling
// convention between the baseline and the AVX2 clone.
QUARRION_FFT_INLINE void LoadLane(Lane& v, const float* p)
{
    std::memcpy(&v, p, sizeof(v));
}

QUARRION_FFT_INLINE void StoreLane(float* p, const Lane& v)
{
    std::memcpy(p, &v, sizeof(v));
}

// The twiddle factor of a butterfly pair: the same for every pair, or one per pair.
struct SharedTwiddle
{
    float fReal;
    float fImaginary;
    QUARRION_FFT_INLINE void GetLane(uint32_t, Lane& real, Lane& imaginary) const
    {
        real = Lane{} + fReal;
        imaginary = Lane{} + fImaginary;
    }
    QUARRION_FFT_INLINE float Real(uint32_t) const { return fReal; }
    QUARRION_FFT_INLINE float Imaginary(uint32_t) const { return fImaginary; }
};

struct TwiddlePerPair
{
    const float* __restrict pReal;
    const float* __restrict pImaginary;
    QUARRION_FFT_INLINE void GetLane(uint32_t k, Lane& real, Lane& imaginary) const
    {
        LoadLane(real, pReal + k);
        LoadLane(imaginary, pImaginary + k);
    }
    QUARRION_FFT_INLINE float Real(uint32_t k) const { return pReal[k]; }
    QUARRION_FFT_INLINE float Imaginary(uint32_t k) const { return pImaginary[k]; }
};

// One radix-2 step on count pairs (a[k], b[k]) with twiddle w of pair k:
//     t = w * b;  b = a - t;  a = a + t.
template <typename Twiddle>
QUARRION_FFT_INLINE void Butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br,
                                     float* __restrict bi, const Twiddle& w, uint32_t count)
{
    uint32_t k = 0;
    for (; k + kLaneWidth <= count; k += kLaneWidth)
    {
        Lane cr, ci, xr, xi, yr, yi;
        w.GetLane(k, cr, ci);
        LoadLane(xr, br + k);
        LoadLane(xi, bi + k);
        Lane tr = cr * xr - ci * xi;
        Lane ti = cr * xi + ci * xr;
        LoadLane(yr, ar + k);
        LoadLane(yi, ai + k);
        StoreLane(br + k, yr - tr);
        StoreLane(bi + k, yi - ti);
        StoreLane(ar + k, yr + tr);
        StoreLane(ai + k, yi + ti);
    }
    for (; k < count; ++k)
    {
        float tr = w.Real(k) * br[k] - w.Imaginary(k) * bi[k];
        float ti = w.Real(k) * bi[k] + w.Imaginary(k) * br[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

// The first two stages of one line of n >= 4 values as one radix-4 step on each group of
// four: stage one pairs (0, 1) and (2, 3) with twiddle 1, stage two pairs (0, 2) with
// twiddle 1 and (1, 3) with twiddle +i (the inverse direction).
QUARRION_FFT_INLINE void FirstTwoStages(float* __restrict re, float* __restrict im, uint32_t n)
{
    for (uint32_t k = 0; k < n; k += 4)
    {
        float ar = re[k] + re[k + 1], ai = im[k] + im[k + 1];
        float br = re[k] - re[k + 1], bi = im[k] - im[k + 1];
        float cr = re[k + 2] + re[k + 3], ci = im[k + 2] + im[k + 3];
        float dr = re[k + 2] - re[k + 3], di = im[k + 2] - im[k + 3];
        re[k] = ar + cr;
        im[k] = ai + ci;
        re[k + 2] = ar - cr;
        im[k + 2] = ai - ci;
        // i * d = (-d.im, d.re)
        re[k + 1] = br - di;
        im[k + 1] = bi + dr;
        re[k + 3] = br + di;
        im[k + 3] = bi - dr;
    }
}

// Butterflies along every row: each row of n values is transformed on its own, while
// it sits in the first-level cache.
QUARRION_FFT_CLONES void TransformEachRow(float* re, float* im, const float* twiddleReal,
                                          const float* twiddleImaginary, uint32_t n)
{
    for (uint32_t row = 0; row < n; ++row)
    {
        float* lineRe = re + static_cast<size_t>(row) * n;
        float* lineIm = im + static_cast<size_t>(row) * n;
        uint32_t half = 1;
        if (n >= 4)
        {
            FirstTwoStages(lineRe, lineIm, n);
            half = 4;
        }
        for (; half < n; half *= 2)
            for (uint32_t start = 0; start < n; start += 2 * half)
                Butterflies(lineRe + start, lineIm + start, lineRe + start + half, lineIm + start + half,
                            TwiddlePerPair{twiddleReal + half, twiddleImaginary + half}, half);
    }
}

// Butterflies along every column: a butterfly pairs two whole rows with one twiddle,
// so each step runs over the n columns at once.
QUARRION_FFT_CLONES void TransformEachColumn(float* re, float* im, const float* twiddleReal,
                                             const float* twiddleImaginary, uint32_t n)
{
    for (uint32_t half = 1; half < n; half *= 2)
        for (uint32_t start = 0; start < n; start += 2 * half)
            for (uint32_t j = 0; j < half; ++j)
            {
                size_t a = static_cast<size_t>(start + j) * n;
                size_t b = a + static_cast<size_t>(half) * n;
                Butterflies(re + a, im + a, re + b, im + b,
                            SharedTwiddle{twiddleReal[half + j], twiddleImaginary[half + j]}, n);
            }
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
        !Memory::AllocArray(pBitReversed, size, false, __FILE__, __LINE__, kMemoryCategoryDefault))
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

    uint32_t bits = 0;
    while ((1u << bits) < size)
        ++bits;
    for (uint32_t i = 0; i < size; ++i)
    {
        uint32_t reversed = 0;
        for (uint32_t b = 0; b < bits; ++b)
            if (i & (1u << b))
                reversed |= 1u << (bits - 1 - b);
        pBitReversed[i] = reversed;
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
    CopyInBitReversedOrder();
    uint32_t n = static_cast<uint32_t>(iResolution);
    if (n > 1)
    {
        TransformEachRow(pReal, pImaginary, pTwiddleReal, pTwiddleImaginary, n);
        TransformEachColumn(pReal, pImaginary, pTwiddleReal, pTwiddleImaginary, n);
    }
    UndoCentring();
    return true;
}

// Element (r, c) takes the source value at (reversed r, reversed c): the input order of
// a decimation-in-time transform along both axes.
void IFFTransform::CopyInBitReversedOrder()
{
    uint32_t n = static_cast<uint32_t>(iResolution);
    for (uint32_t row = 0; row < n; ++row)
    {
        const Vector2* sourceRow = pSource + static_cast<size_t>(pBitReversed[row]) * n;
        float* re = pReal + static_cast<size_t>(row) * n;
        float* im = pImaginary + static_cast<size_t>(row) * n;
        for (uint32_t column = 0; column < n; ++column)
        {
            const Vector2& value = sourceRow[pBitReversed[column]];
            re[column] = value.x;
            im[column] = value.y;
        }
    }
}

// The real part of every element whose row + column is odd changes sign.
void IFFTransform::UndoCentring()
{
    uint32_t n = static_cast<uint32_t>(iResolution);
    for (uint32_t row = 0; row < n; ++row)
    {
        float* re = pReal + static_cast<size_t>(row) * n;
        for (uint32_t column = (row & 1) ? 0 : 1; column < n; column += 2)
            re[column] = -re[column];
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
