#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

struct Vector2;

// The two-dimensional inverse discrete Fourier transform of a square grid of N x N
// complex values, N a power of two (1 included):
//     result[r][c] = (-1)^(r + c) * Re( sum over (k, l) of source[k][l] * e^(+2 pi i (k r + l c) / N) )
// with no division by N. The sign factor undoes the centring of a spectrum whose
// frequency indices run from -N/2, as the ocean's spectra do. Values are row-major
// (index row * N + column); a source value's x is its real part, y its imaginary part.
//
// The transform works in place on its own split real and imaginary arrays, made by
// Initialize together with the tables of twiddle factors and bit-reversed indices and a
// block of eight rows in the making;
// Execute and Normalize allocate nothing. The source is not owned. One instance must
// not be used by two threads at once.
//
// Calling order: Initialize once, then per use SetSource, Execute, optionally
// Normalize, then read GetData.
class IFFTransform
{
public:
    // The largest resolution Initialize accepts: its arrays stay far within 32-bit sizes.
    static constexpr int kMaxResolution = 8192;

    // No arrays, no source, resolution -1, maximal value -1.
    IFFTransform();
    ~IFFTransform();
    IFFTransform(const IFFTransform&) = delete;
    IFFTransform& operator=(const IFFTransform&) = delete;

    // Makes the arrays for an n x n grid. False, with nothing changed, when n is not a
    // power of two in [1, kMaxResolution]; false, with no arrays and resolution n,
    // when memory runs out.
    bool Initialize(int n);
    // Stores the source grid (N x N values, read by Execute). False for null.
    bool SetSource(const Vector2* source);
    // Transforms the source into the real part. False before a successful Initialize
    // or without a source.
    bool Execute();
    // Maps the real part into [0, 1]: each v becomes (v + s) * 0.5 / s, clamped, where
    // s is scale, or, when scale is 0, the largest magnitude this transform has ever
    // seen (GetMaximalValue, never lowered) plus 1e-6. False without arrays.
    bool Normalize(float scale);

    // The real part at row * N + column; the caller keeps both below N.
    float GetValue(int row, int column) const { return pReal[row * iResolution + column]; }
    float GetMaximalValue() const { return fMaximalValue; }
    // The real part: N * N values after Execute; null before Initialize.
    const float* GetData() const { return pReal; }
    // N, or -1 before Initialize.
    int GetFFTResolution() const { return iResolution; }

private:
    void FreeArrays();
    void GatherLaneBlock(uint32_t first, uint32_t lanes);
    void ScatterLaneBlock(uint32_t first, uint32_t lanes);

    const Vector2* pSource = nullptr;
    float* pReal = nullptr;
    float* pImaginary = nullptr;
    int iResolution = -1;
    float fMaximalValue = -1.0f;
    // The twiddle factors of the stage of half-span h at h .. 2h - 1 (h = 1, 2, 4 ...).
    float* pTwiddleReal = nullptr;
    float* pTwiddleImaginary = nullptr;
    // The source index read at position i: i's bits in reverse order, over log2(N)
    // bits, moved by N/2.
    uint32_t* pBitReversed = nullptr;
    // Eight rows in the making, value c of row l at c * 8 + l.
    float* pBlockReal = nullptr;
    float* pBlockImaginary = nullptr;
};

} // namespace Quarrion::EngineCore
