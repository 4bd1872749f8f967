/*
 * Gives scripts scalar maths, random numbers, curves, ray tests and vector operations. Each
 * function reads its arguments from fixed Lua stack positions, computes, pushes its results and
 * returns how many there are; vectors travel as three separate numbers, not as tables. Two
 * precisions run side by side: most functions round their arguments to 32-bit floats first, while
 * the plain vector arithmetic stays in double. The ray functions share one path, from
 * MathRayArgument through an intersection test to PushMathRayHit. The only state kept between
 * calls is that of Math's random generator.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Math.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

extern "C" {
#include <lua.h>
}

#include <bit>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Degrees to radians and back, as the 32-bit floats the scripts' angles go through.
constexpr float kMathDegreesToRadians = std::bit_cast<float>(0x3C8EFA35u); // 0.017453292
constexpr float kMathRadiansToDegrees = std::bit_cast<float>(0x42652EE1u); // 57.29578

// Rounds the argument to 32 bits, so integers above 2^24 may change: 16777217 is read as 16777216.
float ReadMathFloat(lua_State* L, int index)
{
    return Helper::ReadFloat(L, index);
}

// Keeps the double as Lua holds it. lua_tonumber gives 0 for an argument that is missing or can't
// be converted to a number.
double ReadMathDouble(lua_State* L, int index)
{
    return lua_tonumber(L, index);
}

// Pushes in the order x, y, z, which is the order the script receives them in. The return value is
// the result count Lua expects from a C function.
int PushMathVector(lua_State* L, double x, double y, double z)
{
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}

// Takes three consecutive arguments starting at first, so a second vector begins at first + 3.
Vector3 MathVectorArgument(lua_State* L, int first)
{
    return {ReadMathFloat(L, first), ReadMathFloat(L, first + 1), ReadMathFloat(L, first + 2)};
}

// A function of the double library on 32-bit float arguments, rounded once to a 32-bit
// float: the nearest float to the exact value, where the float library may be an ulp off.
float RoundedMathFunction(double (*function)(double), float value)
{
    // The parameter's type selects the double overload when a caller passes an overloaded name
    // such as std::sin.
    return static_cast<float>(function(value));
}

// V / |V| in single precision; the zero vector when |V|^2 is not above 1e-10.
Vector3 NormalizedMathVector(const Vector3& v)
{
    const float squared = v.GetSquaredLength();
    // The test comes before the division, so a vector of length 0 never divides by 0. For (3, 4,
    // 0) the square is 25, the length 5 and the result (0.6, 0.8, 0).
    if (squared <= Math_k_fSqrEps)
        return {};
    const float length = std::sqrt(squared);
    return {v.x / length, v.y / length, v.z / length};
}

// Clamping 5 to the bounds 10 and 3 gives 10, while 15 with the same bounds gives 3. The negated
// test also sends NaN to the minimum.
int AIScriptAPI_Math_clamp(lua_State* L)
{
    const float value = ReadMathFloat(L, 1), low = ReadMathFloat(L, 2), high = ReadMathFloat(L, 3);
    // The minimum wins when the number is not above it, even over a smaller maximum.
    if (!(value > low))
        return Helper::PushNumber(L, low);
    return Helper::PushNumber(L, value < high ? value : high);
}

// The factor is held to 0..1, so the result never runs past either end: 10 and 20 with 0.25 give
// 12.5, and with 3 they give 20.
int AIScriptAPI_Math_interpolate(lua_State* L)
{
    const float source = ReadMathFloat(L, 1), target = ReadMathFloat(L, 2), factor = ReadMathFloat(L, 3);
    if (factor <= 0.0f)
        return Helper::PushNumber(L, source);
    // Uses the same formula as below with a factor of 1, so there is no jump as the factor reaches
    // 1.
    if (factor >= 1.0f)
        return Helper::PushNumber(L, source + (target - source));
    return Helper::PushNumber(L, source + (target - source) * factor);
}

// The angle is converted to radians in single precision before the double sine sees it. For 180
// degrees that is the float nearest to pi, so the result is a tiny number rather than exactly 0.
int AIScriptAPI_Math_sin(lua_State* L)
{
    return Helper::PushNumber(L, RoundedMathFunction(std::sin, ReadMathFloat(L, 1) * kMathDegreesToRadians));
}

int AIScriptAPI_Math_cos(lua_State* L)
{
    return Helper::PushNumber(L, RoundedMathFunction(std::cos, ReadMathFloat(L, 1) * kMathDegreesToRadians));
}

int AIScriptAPI_Math_tan(lua_State* L)
{
    return Helper::PushNumber(L, RoundedMathFunction(std::tan, ReadMathFloat(L, 1) * kMathDegreesToRadians));
}

// The result is rounded to a float in radians and only then scaled to degrees. An argument outside
// -1..1 gives NaN, as it does for acos.
int AIScriptAPI_Math_asin(lua_State* L)
{
    return Helper::PushNumber(L, RoundedMathFunction(std::asin, ReadMathFloat(L, 1)) * kMathRadiansToDegrees);
}

int AIScriptAPI_Math_acos(lua_State* L)
{
    return Helper::PushNumber(L, RoundedMathFunction(std::acos, ReadMathFloat(L, 1)) * kMathRadiansToDegrees);
}

int AIScriptAPI_Math_atan(lua_State* L)
{
    return Helper::PushNumber(L, RoundedMathFunction(std::atan, ReadMathFloat(L, 1)) * kMathRadiansToDegrees);
}

// The first argument is y and the second x, as in the C library. Both signs are used to find the
// quadrant: 1 and -1 give 135 degrees, where atan of their quotient gives -45.
int AIScriptAPI_Math_atan2(lua_State* L)
{
    return Helper::PushNumber(L, static_cast<float>(std::atan2(double(ReadMathFloat(L, 1)), double(ReadMathFloat(L, 2)))) * kMathRadiansToDegrees);
}

// On a tie, or when either value is NaN, the comparison fails and the first argument is returned;
// max behaves the same way.
int AIScriptAPI_Math_min(lua_State* L)
{
    const float first = ReadMathFloat(L, 1), second = ReadMathFloat(L, 2);
    return Helper::PushNumber(L, second < first ? second : first);
}

int AIScriptAPI_Math_max(lua_State* L)
{
    const float first = ReadMathFloat(L, 1), second = ReadMathFloat(L, 2);
    return Helper::PushNumber(L, second > first ? second : first);
}

// The float square root needs no detour through double, as IEEE 754 already rounds it correctly. A
// negative argument gives NaN.
int AIScriptAPI_Math_sqrt(lua_State* L)
{
    return Helper::PushNumber(L, std::sqrt(ReadMathFloat(L, 1)));
}

// The seed goes to Math's own generator, not to one kept for scripts, so it affects whatever else
// draws from that generator.
int AIScriptAPI_Math_resetRandomSeed(lua_State* L)
{
    Math::SetRandomSeed(Helper::ReadSigned(L, 1));
    return 0;
}

int AIScriptAPI_Math_random(lua_State* L)
{
    const float low = ReadMathFloat(L, 1), high = ReadMathFloat(L, 2);
    return Helper::PushNumber(L, low + (high - low) * Math::Rand());
}

int AIScriptAPI_Math_gaussianRandom(lua_State* L)
{
    return Helper::PushNumber(L, Math::GaussianRand(ReadMathFloat(L, 1), ReadMathFloat(L, 2)));
}

// Computed in double and rounded once at the end. A negative base with a fractional power gives
// NaN.
int AIScriptAPI_Math_pow(lua_State* L)
{
    return Helper::PushNumber(L, static_cast<float>(std::pow(double(ReadMathFloat(L, 1)), double(ReadMathFloat(L, 2)))));
}

// Rounds toward minus infinity, so -2.5 gives -3, where trunc gives -2.
int AIScriptAPI_Math_floor(lua_State* L)
{
    return Helper::PushNumber(L, std::floor(ReadMathFloat(L, 1)));
}

// Toward zero, to nDecimals decimals (a negative count counts as 0).
int AIScriptAPI_Math_trunc(lua_State* L)
{
    const float value = ReadMathFloat(L, 1);
    const uint32_t decimals = Helper::ReadUnsigned(L, 2);
    // Without decimals the scaling is skipped, which spares the value a multiplication and a
    // division that could each round it.
    if (decimals == 0)
        return Helper::PushNumber(L, value >= 0.0f ? std::floor(value) : std::ceil(value));
    // Shifts the wanted decimals in front of the point, cuts there and shifts back. For 2.345 and
    // 2 decimals the scale is 100, 234.5 is cut to 234 and the result is 2.34; -2.345 goes through
    // ceil and gives -2.34.
    const float scale = static_cast<float>(std::pow(10.0, static_cast<double>(decimals)));
    const float scaled = value * scale;
    return Helper::PushNumber(L, (value >= 0.0f ? std::floor(scaled) : std::ceil(scaled)) / scale);
}

// Halves go down: 2.5 gives 2 and -2.5 gives -3.
int AIScriptAPI_Math_roundToNearestInteger(lua_State* L)
{
    const float value = ReadMathFloat(L, 1);
    const float below = std::floor(value);
    return Helper::PushNumber(L, value - below > 0.5f ? below + 1.0f : below);
}

// The nearer power of two, the smaller on a tie; 0 gives 2. In 64 bits, so that a number
// above 3 x 2^30 that is no power of two gives 2^32, which a Lua number holds exactly.
int AIScriptAPI_Math_roundToNearestPowerOfTwo(lua_State* L)
{
    const uint64_t value = Helper::ReadUnsigned(L, 1);
    if (value == 0)
        return Helper::PushUnsigned(L, 2);
    // A power of two has a single bit set, so clearing its lowest set bit leaves 0. Such a value
    // is its own answer, and the loop below can count on a value strictly between two powers.
    if ((value & (value - 1)) == 0)
        return Helper::PushUnsigned(L, static_cast<uint32_t>(value));
    uint64_t below = 1;
    // Stops at the largest power below the value. For 100 that is 64, with 128 above; the
    // distances are 36 and 28, so 128 wins. For 6 both distances are 2 and the result is 4.
    while (below * 2 <= value)
        below *= 2;
    const uint64_t above = below * 2;
    // Pushed directly as a Lua number, because 2^32 doesn't fit the 32-bit value that PushUnsigned
    // is given above.
    lua_pushnumber(L, static_cast<lua_Number>(value - below <= above - value ? below : above));
    return 1;
}

// Rounds toward plus infinity, so -2.5 gives -2.
int AIScriptAPI_Math_ceil(lua_State* L)
{
    return Helper::PushNumber(L, std::ceil(ReadMathFloat(L, 1)));
}

int AIScriptAPI_Math_abs(lua_State* L)
{
    return Helper::PushNumber(L, std::fabs(ReadMathFloat(L, 1)));
}

// The result takes the sign of the dividend: -7 and 3 give -1, whereas Lua's own % operator gives
// 2. A divisor closer to 0 than the epsilon gives 0 instead of the NaN that fmod returns for 0.
int AIScriptAPI_Math_mod(lua_State* L)
{
    const float dividend = ReadMathFloat(L, 1), divisor = ReadMathFloat(L, 2);
    return Helper::PushNumber(L, std::fabs(divisor) < Math_k_fEps ? 0.0f : std::fmod(dividend, divisor));
}

// Minus infinity for values that are not positive.
int AIScriptAPI_Math_log(lua_State* L)
{
    const float value = ReadMathFloat(L, 1);
    // Replacing negative values by 0 turns the NaN they would give into minus infinity. NaN itself
    // fails the comparison too and ends the same way.
    return Helper::PushNumber(L, RoundedMathFunction(std::log, value > 0.0f ? value : 0.0f));
}

int AIScriptAPI_Math_log10(lua_State* L)
{
    const float value = ReadMathFloat(L, 1);
    return Helper::PushNumber(L, RoundedMathFunction(std::log10, value > 0.0f ? value : 0.0f));
}

// Arguments 1 to 4 are the control values and 5 is the factor, which is passed on without being
// clamped here. The Bezier and Catmull-Rom functions below take the same layout. Each call handles
// one number, so a script evaluates a curve in space once per axis.
int AIScriptAPI_Math_evaluateBSpline(lua_State* L)
{
    return Helper::PushNumber(L, Math::EvaluateBSpline(ReadMathFloat(L, 1), ReadMathFloat(L, 2), ReadMathFloat(L, 3), ReadMathFloat(L, 4), ReadMathFloat(L, 5)));
}

int AIScriptAPI_Math_evaluateBezier(lua_State* L)
{
    return Helper::PushNumber(L, Math::EvaluateBezier(ReadMathFloat(L, 1), ReadMathFloat(L, 2), ReadMathFloat(L, 3), ReadMathFloat(L, 4), ReadMathFloat(L, 5)));
}

int AIScriptAPI_Math_evaluateCatmullRom(lua_State* L)
{
    return Helper::PushNumber(L, Math::EvaluateCatmullRom(ReadMathFloat(L, 1), ReadMathFloat(L, 2), ReadMathFloat(L, 3), ReadMathFloat(L, 4), ReadMathFloat(L, 5)));
}

// The segment of a ray row: from P to P + nRayLength x D, D as given.
Ray3 MathRayArgument(lua_State* L)
{
    const Vector3 origin = MathVectorArgument(L, 1);
    // The direction isn't normalized, so its length multiplies nRayLength: the direction (0, 0, 2)
    // with a length of 5 makes a segment 10 units long.
    return Ray3(origin, origin + MathVectorArgument(L, 4) * ReadMathFloat(L, 7));
}

// The point at distance sqrt(squaredDistance) from the origin along the segment, or
// three nils on a miss.
int PushMathRayHit(lua_State* L, const Ray3& ray, bool hit, float squaredDistance)
{
    if (!hit)
    {
        // A miss pushes as many values as a hit, so a script can assign x, y, z either way and
        // test x for nil.
        lua_pushnil(L);
        lua_pushnil(L);
        lua_pushnil(L);
        return 3;
    }
    const Vector3 direction = ray.GetDirection();
    const float squaredLength = direction.GetSquaredLength();
    // A segment with almost no length has no usable direction, so a hit on it is reported at its
    // origin instead of dividing by a length near 0.
    if (squaredLength <= Math_k_fSqrEps)
        return PushMathVector(L, ray.origin.x, ray.origin.y, ray.origin.z);
    const float distance = std::sqrt(squaredDistance);
    const float length = std::sqrt(squaredLength);
    // Dividing by the direction's length makes the step a true distance. From the origin along (0,
    // 0, 10), a squared distance of 16 gives 4 x 10 / 10, the point (0, 0, 4).
    return PushMathVector(L, ray.origin.x + distance * direction.x / length,
                          ray.origin.y + distance * direction.y / length,
                          ray.origin.z + distance * direction.z / length);
}

// Arguments 8 to 11 are the plane's four coefficients.
int AIScriptAPI_Math_computeRayPlaneIntersection(lua_State* L)
{
    const Ray3 ray = MathRayArgument(L);
    Plane plane(ReadMathFloat(L, 8), ReadMathFloat(L, 9), ReadMathFloat(L, 10), ReadMathFloat(L, 11));
    // Done before the test so that the script may pass coefficients whose normal isn't of length
    // 1.
    plane.Normalize();
    float squaredDistance = 0.0f;
    // Crossings from behind count too.
    const bool hit = ray.Intersect(plane, squaredDistance, false);
    return PushMathRayHit(L, ray, hit, squaredDistance);
}

// Arguments 8 to 10 are the sphere's centre and 11 its radius.
int AIScriptAPI_Math_computeRaySphereIntersection(lua_State* L)
{
    const Ray3 ray = MathRayArgument(L);
    const Sphere sphere(MathVectorArgument(L, 8), ReadMathFloat(L, 11));
    float squaredDistance = 0.0f;
    const bool hit = ray.Intersect(sphere, squaredDistance);
    return PushMathRayHit(L, ray, hit, squaredDistance);
}

// Arguments 8 to 10 are the minimum corner and 11 to 13 the maximum. They aren't sorted here, so
// the script has to pass them in that order.
int AIScriptAPI_Math_computeRayAABoxIntersection(lua_State* L)
{
    const Ray3 ray = MathRayArgument(L);
    const Box box(MathVectorArgument(L, 8), MathVectorArgument(L, 11));
    float squaredDistance = 0.0f;
    const bool hit = ray.Intersect(box, squaredDistance);
    return PushMathRayHit(L, ray, hit, squaredDistance);
}

// Works on doubles from argument to result, so nothing is rounded to 32 bits on the way; the
// subtraction, dot, cross, scale and interpolation functions do the same.
int AIScriptAPI_Math_vectorAdd(lua_State* L)
{
    return PushMathVector(L, ReadMathDouble(L, 1) + ReadMathDouble(L, 4), ReadMathDouble(L, 2) + ReadMathDouble(L, 5), ReadMathDouble(L, 3) + ReadMathDouble(L, 6));
}

int AIScriptAPI_Math_vectorSubtract(lua_State* L)
{
    return PushMathVector(L, ReadMathDouble(L, 1) - ReadMathDouble(L, 4), ReadMathDouble(L, 2) - ReadMathDouble(L, 5), ReadMathDouble(L, 3) - ReadMathDouble(L, 6));
}

int AIScriptAPI_Math_vectorDotProduct(lua_State* L)
{
    lua_pushnumber(L, ReadMathDouble(L, 1) * ReadMathDouble(L, 4) + ReadMathDouble(L, 2) * ReadMathDouble(L, 5) + ReadMathDouble(L, 3) * ReadMathDouble(L, 6));
    return 1;
}

// The order of the operands sets the sign: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), and swapping
// them gives (0, 0, -1).
int AIScriptAPI_Math_vectorCrossProduct(lua_State* L)
{
    const double x1 = ReadMathDouble(L, 1), y1 = ReadMathDouble(L, 2), z1 = ReadMathDouble(L, 3), x2 = ReadMathDouble(L, 4), y2 = ReadMathDouble(L, 5), z2 = ReadMathDouble(L, 6);
    return PushMathVector(L, y1 * z2 - z1 * y2, z1 * x2 - x1 * z2, x1 * y2 - y1 * x2);
}

// A vector too short to normalize comes back as three zeros, not as nil, so a script that needs a
// direction should test for that.
int AIScriptAPI_Math_vectorNormalize(lua_State* L)
{
    const Vector3 v = NormalizedMathVector(MathVectorArgument(L, 1));
    return PushMathVector(L, v.x, v.y, v.z);
}

int AIScriptAPI_Math_vectorLength(lua_State* L)
{
    return Helper::PushNumber(L, MathVectorArgument(L, 1).GetLength());
}

int AIScriptAPI_Math_vectorScale(lua_State* L)
{
    const double scale = ReadMathDouble(L, 4);
    return PushMathVector(L, ReadMathDouble(L, 1) * scale, ReadMathDouble(L, 2) * scale, ReadMathDouble(L, 3) * scale);
}

// Unlike interpolate, the factor isn't clamped: from 0 to 10, a factor of 2 gives 20.
int AIScriptAPI_Math_vectorInterpolate(lua_State* L)
{
    const double factor = ReadMathDouble(L, 7);
    return PushMathVector(L, ReadMathDouble(L, 1) + factor * (ReadMathDouble(L, 4) - ReadMathDouble(L, 1)), ReadMathDouble(L, 2) + factor * (ReadMathDouble(L, 5) - ReadMathDouble(L, 2)),
                          ReadMathDouble(L, 3) + factor * (ReadMathDouble(L, 6) - ReadMathDouble(L, 3)));
}

int AIScriptAPI_Math_vectorReflect(lua_State* L)
{
    const Vector3 v = MathVectorArgument(L, 1);
    const Vector3 n = MathVectorArgument(L, 4);
    // The formula holds for a normal of length 1, which the script must supply, since n isn't
    // normalized here. With v (1, -1, 0) and n (0, 1, 0) the dot product is -1 and the result (1,
    // 1, 0).
    const Vector3 r = v - n * (2.0f * v.Dot(n));
    return PushMathVector(L, r.x, r.y, r.z);
}

// Normalizes and then scales: (3, 4, 0) with length 10 gives (6, 8, 0). A negative length reverses
// the direction, and a vector too short to normalize stays zero whatever length is asked for.
int AIScriptAPI_Math_vectorSetLength(lua_State* L)
{
    const Vector3 v = NormalizedMathVector(MathVectorArgument(L, 1)) * ReadMathFloat(L, 4);
    return PushMathVector(L, v.x, v.y, v.z);
}
} // namespace

AIScriptAPI_Math oAIScriptAPI_Math;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Math::_aTheFunctions[] = {
    {"clamp", AIScriptAPI_Math_clamp, "nResult", "nNumber, nMin, nMax", "Keeps a number between two bounds", 0},
    {"interpolate", AIScriptAPI_Math_interpolate, "nResult", "nSrc, nDst, nFactor", "Interpolates two numbers", 0},
    {"sin", AIScriptAPI_Math_sin, "nResult", "nAngle", "Sine of an angle in degrees", 0},
    {"cos", AIScriptAPI_Math_cos, "nResult", "nAngle", "Cosine of an angle in degrees", 0},
    {"tan", AIScriptAPI_Math_tan, "nResult", "nAngle", "Tangent of an angle in degrees", 0},
    {"asin", AIScriptAPI_Math_asin, "nResult", "nValue", "Arc sine in degrees", 0},
    {"acos", AIScriptAPI_Math_acos, "nResult", "nValue", "Arc cosine in degrees", 0},
    {"atan", AIScriptAPI_Math_atan, "nResult", "nValue", "Arc tangent in degrees", 0},
    {"atan2", AIScriptAPI_Math_atan2, "nResult", "nValue1, nValue2", "Arc tangent of a quotient in degrees", 0},
    {"min", AIScriptAPI_Math_min, "nResult", "nValue1, nValue2", "The smaller of two numbers", 0},
    {"max", AIScriptAPI_Math_max, "nResult", "nValue1, nValue2", "The larger of two numbers", 0},
    {"sqrt", AIScriptAPI_Math_sqrt, "nResult", "nValue", "Square root", 0},
    {"resetRandomSeed", AIScriptAPI_Math_resetRandomSeed, "", "nValue", "Seeds the random generator", 0},
    {"random", AIScriptAPI_Math_random, "nValue", "nMin, nMax", "A random number between two bounds", 0},
    {"gaussianRandom", AIScriptAPI_Math_gaussianRandom, "nValue", "nCenter, nRadius",
     "A bell-shaped random number around a centre", 0},
    {"pow", AIScriptAPI_Math_pow, "nResult", "nValue, nPower", "A number raised to a power", 0},
    {"floor", AIScriptAPI_Math_floor, "nResult", "nValue", "Largest integer not above a number", 0},
    {"trunc", AIScriptAPI_Math_trunc, "nResult", "nValue, nDecimals", "Cuts a number to some decimals", 0},
    {"roundToNearestInteger", AIScriptAPI_Math_roundToNearestInteger, "nResult", "nValue",
     "Rounds to the nearest integer", 0},
    {"roundToNearestPowerOfTwo", AIScriptAPI_Math_roundToNearestPowerOfTwo, "nResult", "nValue",
     "Rounds to the nearest power of two", 0},
    {"ceil", AIScriptAPI_Math_ceil, "nResult", "nValue", "Smallest integer not below a number", 0},
    {"abs", AIScriptAPI_Math_abs, "nResult", "nValue", "Absolute value", 0},
    {"mod", AIScriptAPI_Math_mod, "nResult", "nValue1, nValue2", "Remainder of a division", 0},
    {"log", AIScriptAPI_Math_log, "nResult", "nValue", "Natural logarithm", 0},
    {"log10", AIScriptAPI_Math_log10, "nResult", "nValue", "Decimal logarithm", 0},
    {"evaluateBSpline", AIScriptAPI_Math_evaluateBSpline, "nResult", "nValue1, nValue2, nValue3, nValue4, nFactor",
     "Evaluates a cubic B-spline", 0},
    {"evaluateBezier", AIScriptAPI_Math_evaluateBezier, "nResult", "nValue1, nValue2, nValue3, nValue4, nFactor",
     "Evaluates a cubic Bezier curve", 0},
    {"evaluateCatmullRom", AIScriptAPI_Math_evaluateCatmullRom, "nResult",
     "nValue1, nValue2, nValue3, nValue4, nFactor", "Evaluates a Catmull-Rom curve", 0},
    {"computeRayPlaneIntersection", AIScriptAPI_Math_computeRayPlaneIntersection, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nPlaneA, nPlaneB, nPlaneC, nPlaneD",
     "Where a ray crosses a plane", 0},
    {"computeRaySphereIntersection", AIScriptAPI_Math_computeRaySphereIntersection, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSphereX, nSphereY, nSphereZ, "
     "nSphereR",
     "Where a ray enters a sphere", 0},
    {"computeRayAABoxIntersection", AIScriptAPI_Math_computeRayAABoxIntersection, "x, y, z",
     "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nBoxMinX, nBoxMinY, nBoxMinZ, "
     "nBoxMaxX, nBoxMaxY, nBoxMaxZ",
     "Where a ray enters an axis-aligned box", 0},
    {"vectorAdd", AIScriptAPI_Math_vectorAdd, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z", "Sum of two vectors",
     0},
    {"vectorSubtract", AIScriptAPI_Math_vectorSubtract, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z",
     "Difference of two vectors", 0},
    {"vectorDotProduct", AIScriptAPI_Math_vectorDotProduct, "nResult", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z",
     "Dot product of two vectors", 0},
    {"vectorCrossProduct", AIScriptAPI_Math_vectorCrossProduct, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z",
     "Cross product of two vectors", 0},
    {"vectorNormalize", AIScriptAPI_Math_vectorNormalize, "x, y, z", "nV1x, nV1y, nV1z", "A vector of length 1", 0},
    {"vectorLength", AIScriptAPI_Math_vectorLength, "nResult", "nV1x, nV1y, nV1z", "Length of a vector", 0},
    {"vectorScale", AIScriptAPI_Math_vectorScale, "x, y, z", "nV1x, nV1y, nV1z, nScale", "A vector times a number",
     0},
    {"vectorInterpolate", AIScriptAPI_Math_vectorInterpolate, "x, y, z",
     "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z, nFactor", "Interpolates two vectors", 0},
    {"vectorReflect", AIScriptAPI_Math_vectorReflect, "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z",
     "Reflects a vector about a normal", 0},
    {"vectorSetLength", AIScriptAPI_Math_vectorSetLength, "x, y, z", "nV1x, nV1y, nV1z, nLength",
     "A vector of the given length", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// kEpsilon is the same threshold that mod applies to its divisor, so a script can check for that
// case beforehand.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Math::_aTheConstants[] = {
    {"kInfinity", kConstantTypeNumber, Math_k_fMaxFloat, nullptr, 0},
    {"kEpsilon", kConstantTypeNumber, Math_k_fEps, nullptr, 0},
    {"kPi", kConstantTypeNumber, Math_k_fPi, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The size is taken from the table itself, so a new row is counted without further changes as long
// as the row of zeros stays last.
uint32_t AIScriptAPI_Math::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Math::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
