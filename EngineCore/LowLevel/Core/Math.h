#pragma once

#include <bit>
#include <cstdint>

namespace Quarrion::EngineCore
{

// Engine-wide float thresholds and constants. Each is defined by its exact IEEE bit
// pattern so that every build, whatever its literal parsing or flags, compares
// against the same value.
inline constexpr float Math_k_fEps = std::bit_cast<float>(0x358637BDu);       // 1e-6: "near zero"
inline constexpr float Math_k_fSqrEps = std::bit_cast<float>(0x2EDBE6FFu);    // 1e-10: "zero squared length"
inline constexpr float Math_k_fMaxFloat = std::bit_cast<float>(0x7F7FFFFFu);  // largest finite float
inline constexpr float Math_k_fMinFloat = std::bit_cast<float>(0x00800000u);  // smallest normal float
inline constexpr float Math_k_fPi = std::bit_cast<float>(0x40490FDBu);
inline constexpr float Math_k_f2Pi = std::bit_cast<float>(0x40C90FDBu);
inline constexpr float Math_k_fPiBy2 = std::bit_cast<float>(0x3FC90FDBu);
inline constexpr float Math_k_fPiBy4 = std::bit_cast<float>(0x3F490FDBu);
inline constexpr float Math_k_fPiBy8 = std::bit_cast<float>(0x3EC90FDBu);
inline constexpr float Math_k_f1ByPi = std::bit_cast<float>(0x3EA2F983u);
inline constexpr float Math_k_f1By2 = std::bit_cast<float>(0x3F000000u);
inline constexpr float Math_k_f1By4 = std::bit_cast<float>(0x3E800000u);
inline constexpr float Math_k_f1By8 = std::bit_cast<float>(0x3E000000u);
inline constexpr float Math_k_f1By32 = std::bit_cast<float>(0x3D000000u);
inline constexpr float Math_k_f1By127 = std::bit_cast<float>(0x3C010204u);
inline constexpr float Math_k_f1By255 = std::bit_cast<float>(0x3B808081u);

// Static math services: a uniform Park-Miller generator and a bell-shaped xorshift
// generator, one segment of a Catmull-Rom, B-spline or Bezier curve for one scalar,
// the area of a 3D polygon and the separating-axis overlap test of two oriented
// boxes. Nothing here allocates. The two generator states are process-wide; each
// draw advances them atomically, so draws from several threads stay valid states
// (sequences are reproducible only when one thread draws in a fixed order).
class Math
{
public:
    // Seeds both generators from the clock and notes the processor features. Called
    // once by the kernel at start-up; always true.
    static bool Init();

    // Stores the seed as the new uniform state. The seed is kept to its low 31 bits,
    // and 0 and 2^31 - 1, on which the generator would stick, are stored as 1.
    static void SetRandomSeed(int32_t seed);
    // Stores the seed as the new bell-shaped state; 0 (a fixed point) is stored as 1.
    static void SetGaussianRandomSeed(int32_t seed);

    // Advances the uniform state once; a float in (0, 1] (the top states round to 1).
    static float Rand();
    // A value within spread of mean, bell-shaped: the sum of three uniform terms.
    static float GaussianRand(float mean, float spread);

    // One curve segment for one coordinate; t is clamped to [0, 1] (NaN counts as 0).
    // Catmull-Rom runs from p1 (t = 0) to p2 (t = 1).
    static float EvaluateCatmullRom(float p0, float p1, float p2, float p3, float t);
    // The first span of a clamped uniform cubic B-spline: starts at p0.
    static float EvaluateBSpline(float p0, float p1, float p2, float p3, float t);
    static float EvaluateBezier(float p0, float p1, float p2, float p3, float t);
    // The array forms are not used by the engine: they always return 0.
    static float EvaluateCatmullRom(const float* values, uint32_t count, float t);
    static float EvaluateBSpline(const float* values, uint32_t count, float t);
    static float EvaluateBezier(const float* values, uint32_t count, float t);

    // Area of a planar polygon given as packed x, y, z triples (either winding), by
    // Newell's method; for a non-planar polygon, half the length of the Newell normal.
    static float Calculate3DPolygonArea(const float* points, uint32_t count);

    // Separating-axis test of two oriented boxes: 3 half extents, 3 centre
    // coordinates and 9 axis coordinates (three unit axes, one after the other) each.
    // Touching boxes overlap.
    static bool TestOBBIntersection(const float* extentsA, const float* centerA, const float* axesA,
                                    const float* extentsB, const float* centerB, const float* axesB);

    static bool DetectSSE() { return true; }
    static bool DetectVFP() { return false; }
    static bool SupportSSE_NotInline();
    static bool SupportVFP_NotInline();

    static bool bSupportSSE;
    static bool bSupportVFP;
};

} // namespace Quarrion::EngineCore
