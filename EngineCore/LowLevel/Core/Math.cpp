#include "EngineCore/LowLevel/Core/Math.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace Quarrion::EngineCore
{

bool Math::bSupportSSE = false;
bool Math::bSupportVFP = false;

namespace
{
std::atomic<int32_t> seed_val{1};
std::atomic<int32_t> iGaussianRandomSeed{61829450};

// Park-Miller minimal standard step, 16807 * state mod (2^31 - 1), by Schrage's
// method so that nothing overflows 32 bits.
int32_t NextParkMiller(int32_t state)
{
    constexpr int32_t kModulus = 2147483647;
    constexpr int32_t kMultiplier = 16807;
    constexpr int32_t kQuotient = 127773;
    constexpr int32_t kRemainder = 2836;
    if (state <= kQuotient)
        return static_cast<int32_t>((static_cast<int64_t>(kMultiplier) * state) % kModulus);
    int32_t next = kMultiplier * (state % kQuotient) - kRemainder * (state / kQuotient);
    if (next <= 0)
        next += kModulus;
    return next;
}

// Advances the shared uniform state by one step and returns the new state. The
// compare-exchange keeps each draw a whole step when threads draw at once.
int32_t randlcg()
{
    int32_t state = seed_val.load(std::memory_order_relaxed);
    int32_t next;
    do
        next = NextParkMiller(state);
    while (!seed_val.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return next;
}

uint32_t XorShift(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

int32_t time_seed()
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu);
}

float ClampCurveParameter(float t)
{
    if (!(t > 0.0f))
        return 0.0f;
    if (t >= 1.0f)
        return 1.0f;
    return t;
}
} // namespace

bool Math::Init()
{
    if (DetectSSE())
    {
        bSupportSSE = true;
        Log::Message(kLogCategoryNone, "SSE Processor detected. Using fast math function");
    }
    if (DetectVFP())
    {
        bSupportVFP = true;
        Log::Message(kLogCategoryNone, "VFP Processor detected. Using fast math function");
    }
    SetRandomSeed(time_seed());
    SetGaussianRandomSeed(time_seed());
    for (int i = 0; i < 8; ++i)
        randlcg();
    return true;
}

void Math::SetRandomSeed(int32_t seed)
{
    // The generator cycles through 1 to 2^31 - 2 only: a negative seed would give
    // values above 1 and 2^31 - 1 is a fixed point, so a seed is kept to its low 31
    // bits and the two sticking states become 1.
    int32_t state = static_cast<int32_t>(static_cast<uint32_t>(seed) & 0x7FFFFFFFu);
    if (state == 0 || state == 2147483647)
        state = 1;
    seed_val.store(state, std::memory_order_relaxed);
}

void Math::SetGaussianRandomSeed(int32_t seed)
{
    iGaussianRandomSeed.store(seed == 0 ? 1 : seed, std::memory_order_relaxed);
}

float Math::Rand()
{
    const uint32_t v = static_cast<uint32_t>(randlcg());
    // The two 16-bit halves are converted apart and summed in single precision.
    const float value = static_cast<float>(v >> 16) * 65536.0f + static_cast<float>(v & 0xFFFFu);
    return value * 4.656612873077392578125e-10f; // 2^-31
}

float Math::GaussianRand(float mean, float spread)
{
    int32_t stored = iGaussianRandomSeed.load(std::memory_order_relaxed);
    uint32_t s0, x1, x2, x3;
    do
    {
        s0 = static_cast<uint32_t>(stored);
        x1 = XorShift(s0);
        x2 = XorShift(x1);
        x3 = XorShift(x2);
    } while (!iGaussianRandomSeed.compare_exchange_weak(stored, static_cast<int32_t>(x3), std::memory_order_relaxed));

    const double sum = static_cast<double>(static_cast<int32_t>(s0 + x1)) +
                       static_cast<double>(static_cast<int32_t>(x1 + x2)) +
                       static_cast<double>(static_cast<int32_t>(x2 + x3));
    const float unit = static_cast<float>(sum * (1.0 / 2147483647.0));
    return unit * spread * 0.33333334f + mean;
}

float Math::EvaluateCatmullRom(float p0, float p1, float p2, float p3, float t)
{
    t = ClampCurveParameter(t);
    // At the end of the segment the p3 terms cancel: the segment ends exactly on p2.
    if (t == 1.0f)
        return p2;
    const float c1 = p2 - p0;
    const float c2 = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
    const float c3 = -p0 + 3.0f * p1 - 3.0f * p2 + p3;
    return 0.5f * (2.0f * p1 + ((c3 * t + c2) * t + c1) * t);
}

float Math::EvaluateBSpline(float p0, float p1, float p2, float p3, float t)
{
    t = ClampCurveParameter(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * t - 4.5f * t2 + 1.75f * t3) +
           p2 * (1.5f * t2 - 0.9166667f * t3) + p3 * (t3 * 0.16666667f);
}

float Math::EvaluateBezier(float p0, float p1, float p2, float p3, float t)
{
    t = ClampCurveParameter(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return p0 + 3.0f * (p1 - p0) * t + (3.0f * p0 - 6.0f * p1 + 3.0f * p2) * t2 +
           (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3;
}

float Math::EvaluateCatmullRom(const float*, uint32_t, float)
{
    return 0.0f;
}

float Math::EvaluateBSpline(const float*, uint32_t, float)
{
    return 0.0f;
}

float Math::EvaluateBezier(const float*, uint32_t, float)
{
    return 0.0f;
}

float Math::Calculate3DPolygonArea(const float* points, uint32_t count)
{
    if (count == 0)
        return 0.0f;
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    // The closing edge, from the last point to the first, comes first.
    const float* previous = points + 3 * (count - 1);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* current = points + 3 * i;
        az += (previous[1] + current[1]) * (current[0] - previous[0]) * 0.5f;
        ax += (previous[2] + current[2]) * (current[1] - previous[1]) * 0.5f;
        ay += (current[0] + previous[0]) * (current[2] - previous[2]) * 0.5f;
        previous = current;
    }
    return std::sqrt(ax * ax + ay * ay + az * az);
}

bool Math::TestOBBIntersection(const float* a, const float* centerA, const float* axesA,
                               const float* b, const float* centerB, const float* axesB)
{
    // r[i][j] = Ai . Bj, absR its absolute values, t[i] = T . Ai.
    float r[3][3], absR[3][3], t[3];
    const float d[3] = {centerB[0] - centerA[0], centerB[1] - centerA[1], centerB[2] - centerA[2]};
    for (int i = 0; i < 3; ++i)
    {
        const float* ai = axesA + 3 * i;
        t[i] = d[0] * ai[0] + d[1] * ai[1] + d[2] * ai[2];
        for (int j = 0; j < 3; ++j)
        {
            const float* bj = axesB + 3 * j;
            r[i][j] = ai[0] * bj[0] + ai[1] * bj[1] + ai[2] * bj[2];
            absR[i][j] = std::fabs(r[i][j]);
        }
    }
    // Radii are summed in double and compared in single precision; a NaN distance
    // never separates.
    auto separates = [](float distance, double radius) { return distance > static_cast<float>(radius); };

    for (int i = 0; i < 3; ++i)
    {
        const double radius = static_cast<double>(a[i]) + static_cast<double>(b[0] * absR[i][0]) +
                              static_cast<double>(b[1] * absR[i][1]) + static_cast<double>(b[2] * absR[i][2]);
        if (separates(std::fabs(t[i]), radius))
            return false;
    }
    for (int j = 0; j < 3; ++j)
    {
        const float distance = std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]);
        const double radius = static_cast<double>(b[j]) + static_cast<double>(a[0] * absR[0][j]) +
                              static_cast<double>(a[1] * absR[1][j]) + static_cast<double>(a[2] * absR[2][j]);
        if (separates(distance, radius))
            return false;
    }
    // Ai x Bj: i1, i2 are the other two axes of A, j1, j2 those of B.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float distance = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]);
            const double radius = static_cast<double>(a[i1] * absR[i2][j]) + static_cast<double>(a[i2] * absR[i1][j]) +
                                  static_cast<double>(b[j1] * absR[i][j2]) + static_cast<double>(b[j2] * absR[i][j1]);
            if (separates(distance, radius))
                return false;
        }
    }
    return true;
}

bool Math::SupportSSE_NotInline()
{
    return bSupportSSE;
}

bool Math::SupportVFP_NotInline()
{
    return bSupportVFP;
}

} // namespace Quarrion::EngineCore
