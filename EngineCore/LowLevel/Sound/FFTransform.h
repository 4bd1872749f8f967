#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// How FFTransform reads samples from memory: signed 8-bit or signed 16-bit
// little-endian samples, mono or in stereo frames.
struct FFTSampleIter
{
    // 1 reads the second sample of each frame, any other value the first.
    int32_t iChannelSelector = 0;
    const uint8_t* pData = nullptr;
    int32_t iDataSize = 0;
    // 1 or 2; any other size reads every sample as -1.
    int32_t iBytesPerSample = 0;
    bool bStereo = false;
    // Byte offset of the next frame.
    int32_t iCursor = 0;

    // Data size / bytes per sample, halved for stereo; 0 for another sample size.
    int32_t GetPointCount() const;
    // The next frame's selected sample; -1 past the end or for an unknown sample size.
    float ReadNext();
};

// The microphone's spectrum analyser: the discrete Fourier transform of up to the
// capacity's count of samples, from which it keeps 2 x Re(X_k) / N for the lower half
// of the bins. The twiddle factors come from two quarter-wave tables of 2048 entries
// that every instance shares, filled by the first one constructed.
class FFTransform
{
public:
    static constexpr uint32_t kTableSize = 2048;

    FFTransform();
    ~FFTransform();
    FFTransform(const FFTransform&) = delete;
    FFTransform& operator=(const FFTransform&) = delete;

    // Keeps the rate (unused by the transform) and allocates room for capacity points.
    bool Init(int32_t rate, int32_t capacity);
    // Transforms the iterator's points (a power of two, at most the capacity): output
    // k, for k below N / 2, becomes 2 x Re(X_k) / N. False when they do not fit.
    bool fftTransformMag(FFTSampleIter& iterator, bool magnitude);

    const float* GetOutput() const { return pOutput; }
    int32_t GetPointCount() const { return iPointCount; }
    int32_t GetRate() const { return iRate; }

    static float sinTab[kTableSize];
    static float cosTab[kTableSize];

private:
    void Free();

    int32_t iRate = 0;
    int32_t iCapacity = 0;
    float* pOutput = nullptr;
    float* pReal = nullptr;
    float* pImaginary = nullptr;
    int32_t iPointCount = 0;
};

} // namespace Quarrion::EngineCore
