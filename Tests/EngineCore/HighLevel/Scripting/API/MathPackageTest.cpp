// The math package: its generators against Python's Park-Miller reference, its
// single-precision functions against Python references that round to 32-bit floats at
// each step, its curves and rays against formulas and analytic answers, and the edge
// cases scripts rely on.
#include "EngineCore/LowLevel/Core/Math.h"
#include "ScriptPackageFixture.h"
#include "Support/TemporaryFolder.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using ::Quarrion::Tests::RunPython;
using ::Quarrion::Tests::TemporaryFolder;
using ::Quarrion::Tests::TrimLineEnd;

// Computes 16807 * state mod 2147483647 by Schrage's split, where 2147483647 = 16807 * 127773 +
// 2836; a result that is not positive is brought back into range by adding the modulus. Starting
// from 1, the state after 10000 steps must be 1043618065, the generator's well-known check value,
// so the script fails before printing if its own recurrence is wrong. It prints the bits of state
// / 2^31 rounded to a 32-bit float.
const char* const kPythonParkMiller = R"PY(
import struct

def f32bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]

state = 1
out = []
for i in range(10000):
    s = 16807 * (state % 127773) - 2836 * (state // 127773)
    state = s if s > 0 else s + 2147483647
    out.append('%08x' % f32bits(state * 2.0 ** -31))
assert state == 1043618065
print(' '.join(out))
)PY";

// Each line: a function, its arguments and the bits of the expected 32-bit result. Every
// step the engine rounds is rounded here too; only the function itself runs in double.
const char* const kPythonSinglePrecision = R"PY(
import math, struct

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]

DEG = f32(0.017453292)
RAD = f32(57.29578)
angles = [a * 0.37 for a in range(-2000, 2001, 7)] + [0, 30, 45, 60, 90, 180, 270, 360, -90, 1e-3, 12345.678]
units = [u / 97.0 for u in range(-97, 98)]
values = [v * 0.731 for v in range(1, 400)] + [1e-6, 3.5e7, 0.5, 2.0]
signed = [v * 0.913 - 180 for v in range(0, 400)]
cases = []
for a in angles:
    r = f32(f32(a) * DEG)
    cases += [('sin', [a], math.sin(r)), ('cos', [a], math.cos(r))]
    if abs(math.cos(r)) > 1e-3:
        cases.append(('tan', [a], math.tan(r)))
for u in units:
    cases += [('asin', [u], f32(math.asin(f32(u))) * RAD), ('acos', [u], f32(math.acos(f32(u))) * RAD)]
# floor and ceil as IEEE gives them: a zero result keeps the argument's sign.
def ieee(rounded, x):
    return math.copysign(float(rounded), x) if rounded == 0 else float(rounded)

for v in signed:
    cases += [('atan', [v], f32(math.atan(f32(v))) * RAD), ('floor', [v], ieee(math.floor(f32(v)), f32(v))),
              ('ceil', [v], ieee(math.ceil(f32(v)), f32(v))), ('abs', [v], abs(f32(v)))]
    for w in (1.0, -3.3, 0.77, 250.0):
        cases.append(('atan2', [v, w], f32(math.atan2(f32(v), f32(w))) * RAD))
        cases.append(('mod', [v, w], math.fmod(f32(v), f32(w))))
for v in values:
    cases += [('sqrt', [v], math.sqrt(f32(v))), ('log', [v], math.log(f32(v))), ('log10', [v], math.log10(f32(v)))]
    for p in (0.5, 2.0, -1.25, 3.0):
        cases.append(('pow', [v, p], math.pow(f32(v), f32(p))))
for name, args, value in cases:
    print(name, ' '.join(repr(float(a)) for a in args), '%08x' % bits(f32(value)))
)PY";

// Random segments against spheres and boxes with the answers of the quadratic and of
// the slabs, in double; cases within a hair of a tangent, a corner or an end of the
// segment are left out, since 32-bit arithmetic may decide them either way.
const char* const kPythonRays = R"PY(
import math, random
random.seed(7)

# A direction towards the target, roughly: about half the segments reach it.
def aimed(P, target):
    return [(target[i] - P[i]) / 6 + random.uniform(-0.4, 0.4) for i in range(3)]

def sphere_case():
    P = [random.uniform(-5, 5) for _ in range(3)]
    C = [random.uniform(-4, 4) for _ in range(3)]
    D = aimed(P, C)
    L = random.uniform(0.5, 12)
    r = random.uniform(0.5, 3)
    d = [L * x for x in D]
    w = [P[i] - C[i] for i in range(3)]
    a = sum(x * x for x in d)
    b = 2 * sum(d[i] * w[i] for i in range(3))
    c = sum(x * x for x in w) - r * r
    if abs(c) < 1e-2 or a < 1e-3:
        return None
    if c < 0:
        return ('sphere', P + D + [L] + C + [r], P)
    disc = b * b - 4 * a * c
    if abs(disc) < 1e-2 * a:
        return None
    if disc < 0:
        return ('sphere', P + D + [L] + C + [r], None)
    t = (-b - math.sqrt(disc)) / (2 * a)
    if abs(t) < 1e-3 or abs(t - 1) < 1e-3:
        return None
    hit = [P[i] + t * d[i] for i in range(3)] if 0 <= t <= 1 else None
    return ('sphere', P + D + [L] + C + [r], hit)

def box_case():
    P = [random.uniform(-5, 5) for _ in range(3)]
    lo = [random.uniform(-3, 1) for _ in range(3)]
    hi = [lo[i] + random.uniform(0.5, 3) for i in range(3)]
    D = aimed(P, [(lo[i] + hi[i]) / 2 for i in range(3)])
    L = random.uniform(0.5, 12)
    d = [L * x for x in D]
    if any(abs(x) < 1e-2 for x in d):
        return None
    if any(min(abs(P[i] - lo[i]), abs(P[i] - hi[i])) < 1e-2 for i in range(3)):
        return None
    args = P + D + [L] + lo + hi
    if all(lo[i] < P[i] < hi[i] for i in range(3)):
        return ('box', args, P)
    enter, leave = -1e30, 1e30
    for i in range(3):
        t0, t1 = (lo[i] - P[i]) / d[i], (hi[i] - P[i]) / d[i]
        enter, leave = max(enter, min(t0, t1)), min(leave, max(t0, t1))
    if abs(enter - leave) < 1e-3 or abs(enter) < 1e-3 or abs(enter - 1) < 1e-3:
        return None
    hit = [P[i] + enter * d[i] for i in range(3)] if enter <= leave and 0 <= enter <= 1 else None
    return ('box', args, hit)

count = 0
while count < 400:
    case = sphere_case() if count % 2 == 0 else box_case()
    if case is None:
        continue
    count += 1
    name, args, hit = case
    print(name, ' '.join(repr(a) for a in args), 'miss' if hit is None else ' '.join(repr(h) for h in hit))
)PY";

// Calls the math functions directly through the Lua C API instead of through script text, so
// arguments and results stay doubles and no digits are lost in formatting or parsing.
class MathPackage : public ScriptPackageFixture
{
protected:
    // Calls math.name with the arguments; its results as Lua numbers (NaN for nil).
    std::vector<double> Call(const std::string& name, const std::vector<double>& arguments)
    {
        lua_State* L = pStack->GetLuaState();
        // Call relies on an empty stack: the result count is later read from the stack top, so
        // anything left over would be taken for a result.
        lua_settop(L, 0);
        lua_getglobal(L, "math");
        lua_getfield(L, -1, name.c_str());
        // Removing the table leaves the function at index 1 with its arguments to follow directly
        // above it, the layout lua_pcall expects.
        lua_remove(L, 1);
        for (double argument : arguments)
            lua_pushnumber(L, argument);
        std::vector<double> results;
        // On success the function and its arguments are replaced by however many values it
        // returned. On failure a single error message takes their place; it is reported and
        // cleared, and the caller gets an empty vector.
        if (lua_pcall(L, static_cast<int>(arguments.size()), LUA_MULTRET, 0) != 0)
        {
            ADD_FAILURE() << name << ": " << lua_tostring(L, -1);
            lua_settop(L, 0);
            return results;
        }
        // lua_tonumber turns nil into 0, which would look like a real coordinate; NaN keeps a
        // missed ray apart from a hit at the origin.
        for (int i = 1; i <= lua_gettop(L); ++i)
            results.push_back(lua_isnil(L, i) ? std::nan("") : lua_tonumber(L, i));
        lua_settop(L, 0);
        return results;
    }
    // For functions with a single result. After a failed call it returns NaN, which equals
    // nothing, so the caller's own comparison fails too instead of reading past an empty vector.
    double One(const std::string& name, const std::vector<double>& arguments)
    {
        std::vector<double> results = Call(name, arguments);
        EXPECT_EQ(results.size(), 1u) << name;
        return results.empty() ? std::nan("") : results[0];
    }
};

// Narrows to a 32-bit float before taking the bits, so callers that need the value to have been a
// float already must check that separately.
uint32_t FloatBits(double value)
{
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

TEST_F(MathPackage, RandomIsTheParkMillerMinimalStandard)
{
    TemporaryFolder folder;
    auto reference = RunPython(folder, kPythonParkMiller);
    // Both reference tests stop here if Python gave no output, since the optional is dereferenced
    // next.
    ASSERT_TRUE(reference.has_value());
    std::istringstream expected(*reference);
    // Seed 1 matches the state the Python script starts from; any other start would shift the
    // whole sequence.
    Call("resetRandomSeed", {1});
    for (int i = 0; i < 10000; ++i)
    {
        std::string bits;
        expected >> bits;
        // With the range 0 to 1, scaling leaves the draw unchanged, so the raw fraction can be
        // compared.
        double value = One("random", {0, 1});
        // Surviving the trip through float shows that the value handed to Lua was already rounded
        // to single precision; FloatBits would hide a missing rounding.
        ASSERT_EQ(static_cast<double>(static_cast<float>(value)), value);
        // Bits are compared instead of values, and the test stops at the first mismatch because
        // later draws depend on the same state.
        ASSERT_EQ(FloatBits(value), std::stoul(bits, nullptr, 16)) << "draw " << i;
    }
    // Seeds 0 and 1 give the same sequence, starting at 16807 / 2^31.
    Call("resetRandomSeed", {0});
    EXPECT_EQ(One("random", {0, 1}), 16807.0 / 2147483648.0);
    // A fractional seed loses its fraction: 1.9 acts as 1 and gives the same first draw.
    Call("resetRandomSeed", {1.9});
    EXPECT_EQ(One("random", {0, 1}), 16807.0 / 2147483648.0);
    // The second draw after that seed: the state is 16807 * 16807 = 282475249, still below the
    // modulus, so the fraction is about 0.13154 and the result about 11.3154. The arithmetic is
    // written in floats to round where the engine does.
    EXPECT_EQ(One("random", {10, 20}), static_cast<float>(10.0f + 10.0f * static_cast<float>(282475249.0 / 2147483648.0)));
}

TEST_F(MathPackage, GaussianRandomStaysWithinItsRadiusWhateverTheUniformSeed)
{
    // The arguments are a centre and a radius, so 5 and 2 must stay within 3 to 7, ends included.
    // Many draws are needed because a normal distribution without a limit would leave this range
    // only now and then.
    for (int i = 0; i < 100000; ++i)
    {
        double value = One("gaussianRandom", {5, 2});
        ASSERT_GE(value, 3.0);
        ASSERT_LE(value, 7.0);
    }
    // The Gaussian generator is seeded from C++ and the sequence recorded undisturbed, to be
    // replayed below from the same seed.
    Math::SetGaussianRandomSeed(99);
    std::vector<double> plain;
    for (int i = 0; i < 50; ++i)
        plain.push_back(One("gaussianRandom", {0, 1}));
    Math::SetGaussianRandomSeed(99);
    for (int i = 0; i < 50; ++i)
    {
        // Reseeding the uniform generator with a different value before each draw must not disturb
        // the replay, which holds only if the two generators keep separate state.
        Call("resetRandomSeed", {double(i)});
        EXPECT_EQ(One("gaussianRandom", {0, 1}), plain[size_t(i)]) << i;
    }
}

TEST_F(MathPackage, SinglePrecisionFunctionsAreWithinOneUlpOfTheReference)
{
    TemporaryFolder folder;
    auto reference = RunPython(folder, kPythonSinglePrecision);
    ASSERT_TRUE(reference.has_value());
    std::istringstream lines(*reference);
    std::string line;
    int checked = 0;
    // Each line is a function name, its arguments and the expected bits in hexadecimal.
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        ASSERT_GE(words.size(), 3u) << line;
        std::vector<double> arguments;
        // Starts after the name and stops before the last word, which is the expected result and
        // not an argument.
        for (size_t i = 1; i + 1 < words.size(); ++i)
            arguments.push_back(std::stod(words[i]));
        const double value = One(words[0], arguments);
        ASSERT_EQ(static_cast<double>(static_cast<float>(value)), value) << line;
        // Read as integers, neighbouring floats of one sign differ by 1 (1.0f is 0x3F800000, the
        // next float 0x3F800001), so the difference counts steps of the last place. The 64-bit
        // type keeps the subtraction from overflowing. Zeros of opposite sign lie 2^31 apart,
        // which is why the script preserves the sign of zero for floor and ceil.
        const int64_t ours = std::bit_cast<int32_t>(FloatBits(value));
        const int64_t theirs = std::bit_cast<int32_t>(static_cast<uint32_t>(std::stoul(words.back(), nullptr, 16)));
        EXPECT_LE(std::llabs(ours - theirs), 1) << line << " gave " << value;
        ++checked;
    }
    // Guards against a reference that came out short or empty, with which the loop would pass
    // without testing much.
    EXPECT_GT(checked, 4000);
}

TEST_F(MathPackage, EdgeCases)
{
    const double kInfinity = std::numeric_limits<double>::infinity();
    // Results are compared exactly. clamp takes value, minimum, maximum, and with the bounds
    // reversed the minimum wins: 5 with 10 and 0 gives 10. interpolate limits its factor to 0 to
    // 1. trunc cuts towards zero at a number of decimals, and a negative number acts as 0. Integer
    // ties round down: 2.5 gives 2 and -2.5 gives -3.
    struct Case
    {
        const char* sName;
        // Powers of two also settle ties downwards: 6 lies midway between 4 and 8 and gives 4.
        // 3221225472 is midway between 2^31 and 2^32 and gives 2^31, one more gives 2^32, and 1e12
        // stops at 2^32. Zero gives 2, while 1 stays 1.
        std::vector<double> aArguments;
        // mod answers 0 for a divisor of 0 or 1e-7 and otherwise keeps the sign of the dividend,
        // so -5 and 3 give -2. Both logarithms answer minus infinity for a negative argument
        // instead of NaN.
        double fResult;
    } cases[] = {
        {"sin", {90}, 1.0},
        {"atan2", {1, 0}, 90.0},
        {"clamp", {5, 10, 0}, 10.0},
        {"clamp", {5, 0, 3}, 3.0},
        {"clamp", {2, 0, 3}, 2.0},
        {"interpolate", {0, 10, 2}, 10.0},
        {"interpolate", {0, 10, -1}, 0.0},
        {"interpolate", {0, 10, 0.25}, 2.5},
        {"min", {3, -2}, -2.0},
        {"max", {3, -2}, 3.0},
        {"trunc", {3.14159, 2}, static_cast<float>(std::floor(3.14159f * 100.0f) / 100.0f)},
        {"trunc", {-3.14159, 2}, static_cast<float>(std::ceil(-3.14159f * 100.0f) / 100.0f)},
        {"trunc", {-3.7, 0}, -3.0},
        {"trunc", {3.7, -2}, 3.0},
        {"roundToNearestInteger", {2.5}, 2.0},
        {"roundToNearestInteger", {2.51}, 3.0},
        {"roundToNearestInteger", {-2.5}, -3.0},
        {"roundToNearestPowerOfTwo", {0}, 2.0},
        {"roundToNearestPowerOfTwo", {1}, 1.0},
        {"roundToNearestPowerOfTwo", {3}, 2.0},
        {"roundToNearestPowerOfTwo", {6}, 4.0},
        {"roundToNearestPowerOfTwo", {7}, 8.0},
        {"roundToNearestPowerOfTwo", {2147483648.0}, 2147483648.0},
        {"roundToNearestPowerOfTwo", {3221225472.0}, 2147483648.0},
        {"roundToNearestPowerOfTwo", {3221225473.0}, 4294967296.0},
        {"roundToNearestPowerOfTwo", {1e12}, 4294967296.0},
        {"mod", {5, 0}, 0.0},
        {"mod", {5, 1e-7}, 0.0},
        {"mod", {-5, 3}, -2.0},
        {"log", {0}, -kInfinity},
        {"log", {-1}, -kInfinity},
        {"log10", {-1}, -kInfinity},
        {"log10", {1000}, 3.0},
        {"sqrt", {16}, 4.0},
        {"vectorLength", {3, 4, 0}, 5.0},
        {"vectorDotProduct", {1, 2, 3, 4, 5, 6}, 32.0},
        {"evaluateBezier", {1, 2, 3, 4, 0}, 1.0},
        {"evaluateBezier", {1, 2, 3, 4, 1}, 4.0},
        {"evaluateCatmullRom", {1, 2, 3, 4, 0}, 2.0},
        {"evaluateCatmullRom", {1, 2, 3, 4, 1}, 3.0},
        {"evaluateCatmullRom", {1, 2, 3, 4, 7}, 3.0},
        {"evaluateBSpline", {1, 2, 3, 4, 0}, 1.0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(One(test.sName, test.aArguments), test.fResult) << test.sName << " " << test.aArguments[0];
    // Kept out of the table because NaN is unequal to itself and EXPECT_EQ could never accept it.
    EXPECT_TRUE(std::isnan(One("sqrt", {-1})));

    // The expected values fix the precision too: vectorAdd gives 0.30000000000000004 for 0.1 +
    // 0.2, so it works in doubles, while vectorNormalize gives the floats 0.6f and 0.8f.
    // vectorInterpolate does not limit its factor, unlike interpolate: 2 gives 2,4,6. Normalising
    // a zero vector returns zeros.
    struct VectorCase
    {
        const char* sName;
        // Rays are given as start, direction and length, then the shape. From height 1 straight
        // down, length 0.5 stops short of the plane and answers nil three times, while length 2
        // meets it at the origin. A ray that starts inside the sphere answers its own start, here
        // 1,1,1.
        std::vector<double> aArguments;
        std::vector<double> aResults;
    } vectorCases[] = {
        {"vectorAdd", {0.1, 0, 0, 0.2, 0, 0}, {0.30000000000000004, 0, 0}},
        {"vectorSubtract", {0.3, 1, 2, 0.1, 1, 1}, {0.3 - 0.1, 0, 1}},
        {"vectorCrossProduct", {1, 0, 0, 0, 1, 0}, {0, 0, 1}},
        {"vectorScale", {0.1, 1, 2, 3}, {0.1 * 3, 3, 6}},
        {"vectorInterpolate", {0, 0, 0, 1, 2, 3, 2}, {2, 4, 6}},
        {"vectorNormalize", {0, 0, 0}, {0, 0, 0}},
        {"vectorNormalize", {0, 3, 4}, {0, 0.6f, 0.8f}},
        {"vectorSetLength", {0, 3, 4, 10}, {0, 0.6f * 10.0f, 0.8f * 10.0f}},
        {"vectorReflect", {1, -1, 0, 0, 1, 0}, {1, 1, 0}},
        {"computeRayPlaneIntersection", {0, 1, 0, 0, -1, 0, 0.5, 0, 1, 0, 0}, {NAN, NAN, NAN}},
        {"computeRayPlaneIntersection", {0, 1, 0, 0, -1, 0, 2, 0, 1, 0, 0}, {0, 0, 0}},
        // A plane given unnormalised, met from behind.
        {"computeRayPlaneIntersection", {0, -1, 0, 0, 1, 0, 2, 0, 2, 0, 0}, {0, 0, 0}},
        {"computeRaySphereIntersection", {1, 1, 1, 1, 0, 0, 5, 0, 0, 0, 3}, {1, 1, 1}},
        {"computeRayAABoxIntersection", {-5, 0.5, 0.5, 1, 0, 0, 10, 0, 0, 0, 1, 1, 1}, {0, 0.5, 0.5}},
        {"computeRayAABoxIntersection", {-5, 0.5, 0.5, -1, 0, 0, 10, 0, 0, 0, 1, 1, 1}, {NAN, NAN, NAN}},
    };
    for (const VectorCase& test : vectorCases)
    {
        std::vector<double> results = Call(test.sName, test.aArguments);
        ASSERT_EQ(results.size(), 3u) << test.sName;
        for (size_t i = 0; i < 3; ++i)
        {
            // NAN in the table stands for nil, which Call turns into NaN, and it needs its own
            // check because NaN never compares equal.
            if (std::isnan(test.aResults[i]))
                EXPECT_TRUE(std::isnan(results[i])) << test.sName;
            else
                EXPECT_EQ(results[i], test.aResults[i]) << test.sName << " " << i;
        }
    }
}

TEST_F(MathPackage, ConstantsHaveTheirExactBits)
{
    // The constant is the 32-bit float nearest to pi widened to a double, so it departs from pi at
    // the eighth digit; the text shows it with 14 significant digits.
    EXPECT_EQ(Eval("math.kPi"), "3.1415927410126");
    lua_State* L = pStack->GetLuaState();
    // The bits of kInfinity are those of the largest finite float and not the infinity pattern
    // 0x7F800000, so scripts can calculate with it as an ordinary number.
    struct Case
    {
        const char* sName;
        uint32_t iBits;
    } cases[] = {{"kInfinity", 0x7F7FFFFFu}, {"kEpsilon", 0x358637BDu}, {"kPi", 0x40490FDBu}};
    for (const Case& test : cases)
    {
        lua_getglobal(L, "math");
        lua_getfield(L, -1, test.sName);
        EXPECT_EQ(FloatBits(lua_tonumber(L, -1)), test.iBits) << test.sName;
        // Takes off both the constant and the table, so the stack does not grow from case to case.
        lua_pop(L, 2);
    }
    lua_getglobal(L, "math");
    lua_getfield(L, -1, "kPi");
    // FloatBits rounds to a float and would accept a double that is merely close; this comparison
    // requires the exactly widened value.
    EXPECT_EQ(lua_tonumber(L, -1), 3.1415927410125732);
    lua_pop(L, 2);
}

TEST_F(MathPackage, CurvesFollowTheirFormulas)
{
    // The B-spline's first span ends at p1/4 + 7 p2/12 + p3/6.
    EXPECT_NEAR(One("evaluateBSpline", {1, 2, 3, 4, 1}), 2.0 / 4 + 7.0 * 3 / 12 + 4.0 / 6, 1e-5);
    // A fixed seed makes the same points come back in each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> point(-10, 10), factor(0, 1);
    for (int i = 0; i < 200; ++i)
    {
        const double p0 = point(random), p1 = point(random), p2 = point(random), p3 = point(random);
        // Drawn as floats and widened, so the inputs reach the engine without a rounding that the
        // double formulas would lack.
        const double t = factor(random), u = 1 - t;
        const double bezier = p0 * u * u * u + 3 * p1 * t * u * u + 3 * p2 * t * t * u + p3 * t * t * t;
        // At t = 0 this reduces to p1 and at t = 1 to p2: the curve runs between the two middle
        // points, and the outer ones only shape its tangents.
        const double catmullRom = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                                         (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
        // The four weights add up to 1 for every t. At t = 1 they are 0, 1/4, 7/12 and 1/6, the
        // span end checked above.
        const double bspline = p0 * u * u * u + p1 * (1.75 * t * t * t - 4.5 * t * t + 3 * t) +
                               p2 * (-11.0 / 12 * t * t * t + 1.5 * t * t) + p3 * t * t * t / 6;
        // The formulas run in double and the engine in single precision; with points up to 10 in
        // size, 1e-4 leaves room for the rounding.
        EXPECT_NEAR(One("evaluateBezier", {p0, p1, p2, p3, t}), bezier, 1e-4);
        EXPECT_NEAR(One("evaluateCatmullRom", {p0, p1, p2, p3, t}), catmullRom, 1e-4);
        EXPECT_NEAR(One("evaluateBSpline", {p0, p1, p2, p3, t}), bspline, 1e-4);
    }
}

TEST_F(MathPackage, RaysMeetSpheresAndBoxesWhereTheAnalyticAnswersSay)
{
    TemporaryFolder folder;
    // The script takes the segment as start + t * length * direction for t from 0 to 1 without
    // normalising the direction. The engine must do the same, so the length counts in multiples of
    // the direction vector as given.
    auto reference = RunPython(folder, kPythonRays);
    ASSERT_TRUE(reference.has_value());
    std::istringstream lines(*reference);
    std::string line;
    int hits = 0, misses = 0;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string shape;
        fields >> shape;
        // A sphere line holds start, direction, length, centre and radius, 3 + 3 + 1 + 3 + 1 = 11
        // numbers; a box line has two corners in place of centre and radius, 13.
        const size_t argumentCount = shape == "sphere" ? 11 : 13;
        std::vector<double> arguments(argumentCount);
        for (double& argument : arguments)
            fields >> argument;
        std::vector<double> results = Call(shape == "sphere" ? "computeRaySphereIntersection"
                                                             : "computeRayAABoxIntersection",
                                           arguments);
        ASSERT_EQ(results.size(), 3u);
        std::string first;
        // The word after the arguments is either miss or the x of the hit, so it is read as text
        // before deciding.
        fields >> first;
        if (first == "miss")
        {
            ++misses;
            EXPECT_TRUE(std::isnan(results[0])) << line;
            continue;
        }
        ++hits;
        // y and z are still in the stream and are read next, straight into their places.
        std::vector<double> expected = {std::stod(first), 0, 0};
        fields >> expected[1] >> expected[2];
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(results[i], expected[i], 2e-3) << line;
    }
    // The script prints 400 cases; these limits make sure that neither outcome is so rare that its
    // branch goes nearly untested.
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
