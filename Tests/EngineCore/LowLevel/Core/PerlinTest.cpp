/*
 * Compares gradient noise in one, two and three dimensions with a reference written in Python,
 * then checks its properties: zeros on the integer lattice, a period of 256, the octave sum of
 * Turbulence, and the results for huge, infinite and NaN inputs. The fixture calls Init before
 * each test to build the tables that the noise reads. The reference seeds the C library generator
 * with 0 and draws from it in a set order, so changing the order of the draws in Init would make
 * the comparison fail.
 */
#include "EngineCore/LowLevel/Core/Perlin.h"

#include "Tests/EngineCore/LowLevel/Core/ReferenceTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <sstream>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
class PerlinTest : public testing::Test
{
protected:
    void SetUp() override { Perlin::Init(); }
};

// An independent build of the same tables with Debian's Python, drawing from glibc's
// rand through ctypes, evaluated in double precision at the points given on the
// command line as "x y z" triples; prints the 1D, 2D and 3D noise of each.
const char* const kReferenceScript = R"(
import ctypes, math, sys
libc = ctypes.CDLL('libc.so.6')
B = 4096
libc.srand(0)
def draw():
    return ((libc.rand() % (B + B)) - B) * 0.000244140625
p = list(range(B)); g1 = [0.0] * B; g2 = [None] * B; g3 = [None] * B
for i in range(B):
    g1[i] = draw()
    r2 = draw(); r3 = draw()
    q = r3 * r3 + r2 * r2 + 1e-10
    g2[i] = (r3 / math.sqrt(q), r2 / math.sqrt(q)) if q > 1e-10 else (0.0, 0.0)
    r4 = draw(); r5 = draw(); r6 = draw()
    n = math.sqrt(r6 * r6 + r5 * r5 + r4 * r4)
    g3[i] = (r6 / n, r5 / n, r4 / n) if n * n > 1e-10 else (0.0, 0.0, 0.0)
for k in range(B):
    j = libc.rand() % B
    p[k], p[j] = p[j], p[k]
p += p[:B + 2]; g1 += g1[:B + 2]; g2 += g2[:B + 2]; g3 += g3[:B + 2]
def cell(x):
    t = x + B
    k = int(t)
    r0 = t - k
    return k & 255, (k + 1) & 255, r0, r0 - 1, r0 * r0 * (3 - 2 * r0)
lerp = lambda a, b, t: (1 - t) * a + t * b
def noise1(x):
    b0, b1, r0, r1, s = cell(x)
    return lerp(r0 * g1[p[b0]], r1 * g1[p[b1]], s)
def noise2(x, y):
    bx0, bx1, rx0, rx1, sx = cell(x); by0, by1, ry0, ry1, sy = cell(y)
    i, j = p[bx0], p[bx1]
    d = lambda b, rx, ry: rx * g2[b][0] + ry * g2[b][1]
    a = lerp(d(p[i + by0], rx0, ry0), d(p[j + by0], rx1, ry0), sx)
    b = lerp(d(p[i + by1], rx0, ry1), d(p[j + by1], rx1, ry1), sx)
    return lerp(a, b, sy)
def noise3(x, y, z):
    bx0, bx1, rx0, rx1, sx = cell(x); by0, by1, ry0, ry1, sy = cell(y); bz0, bz1, rz0, rz1, sz = cell(z)
    i, j = p[bx0], p[bx1]
    b00, b10, b01, b11 = p[i + by0], p[j + by0], p[i + by1], p[j + by1]
    d = lambda b, rx, ry, rz: rx * g3[b][0] + ry * g3[b][1] + rz * g3[b][2]
    face = lambda bz, rz: lerp(lerp(d(b00 + bz, rx0, ry0, rz), d(b10 + bz, rx1, ry0, rz), sx),
                               lerp(d(b01 + bz, rx0, ry1, rz), d(b11 + bz, rx1, ry1, rz), sx), sy)
    return lerp(face(bz0, rz0), face(bz1, rz1), sz)
values = [float(v) for v in sys.argv[1:]]
for k in range(0, len(values), 3):
    x, y, z = values[k:k + 3]
    print('%.9f %.9f %.9f' % (noise1(x), noise2(x, y), noise3(x, y, z)))
)";
} // namespace

TEST_F(PerlinTest, TablesFollowTheCLibraryGenerator)
{
    // The points include negative and far coordinates. The script adds 4096 before it cuts off the
    // fraction, so -4000.5 becomes 95.5, which is cell 95 with fraction 0.5; the shift keeps
    // negative inputs rounding downwards.
    const float points[][3] = {{0.5f, 0.25f, 0.75f}, {13.37f, -2.5f, 7.1f}, {-100.2f, 55.9f, 0.01f},
                               {200.6f, 201.3f, -3.3f}, {-4000.5f, 3.5f, 99.99f}};
    std::ostringstream arguments;
    // Nine significant digits are enough to restore a float exactly, so Python works on the same
    // values.
    arguments.precision(9);
    for (const auto& p : points)
        arguments << ' ' << p[0] << ' ' << p[1] << ' ' << p[2];
    const std::string script = QuarrionTest::TempPath("perlin.py");
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(script) << kReferenceScript;
    }
    std::istringstream output(QuarrionTest::RunCommand("/usr/bin/python3 " + script + arguments.str()));
    unlink(script.c_str());
    for (const auto& p : points)
    {
        double n1 = 0, n2 = 0, n3 = 0;
        // The script prints one line of three numbers for each point. If it failed to run, the
        // read fails here and ends the test instead of comparing with the zeros.
        ASSERT_TRUE(output >> n1 >> n2 >> n3);
        // The tolerance absorbs the difference between single precision here and double precision
        // in the script.
        EXPECT_NEAR(Perlin::Noise(p[0]), n1, 2e-4) << p[0];
        EXPECT_NEAR(Perlin::Noise(p[0], p[1]), n2, 2e-4) << p[0] << ", " << p[1];
        EXPECT_NEAR(Perlin::Noise(p[0], p[1], p[2]), n3, 2e-4) << p[0] << ", " << p[1] << ", " << p[2];
    }
}

TEST_F(PerlinTest, ZeroOnTheLatticeAndPeriodic)
{
    for (int i = -300; i <= 300; i += 7)
    {
        // On a lattice point the offset from the near corner is 0 and so is the weight of the far
        // corner, so the result is exactly 0 and can be compared without a tolerance.
        EXPECT_EQ(Perlin::Noise(float(i)), 0.0f);
        EXPECT_EQ(Perlin::Noise(float(i), float(3 - i)), 0.0f);
        EXPECT_EQ(Perlin::Noise(float(i), 5.0f, float(-i)), 0.0f);
    }
    // Multiples of 1/64, so that the shifted inputs stay exact in single precision.
    bool someNonZero = false;
    for (float x = -50.25f; x < 50; x += 3.703125f)
    {
        const float y = x * 0.5f + 1.375f, z = 2.125f - x;
        // Noise that was 0 everywhere would pass all the comparisons in this loop, so at least one
        // value must differ from it.
        someNonZero = someNonZero || Perlin::Noise(x) != 0.0f;
        EXPECT_EQ(Perlin::Noise(x + 256), Perlin::Noise(x));
        EXPECT_EQ(Perlin::Noise(x, y + 256), Perlin::Noise(x, y));
        // One axis moves by one period, another by two periods backwards and the third stays, so
        // each has to wrap on its own.
        EXPECT_EQ(Perlin::Noise(x + 256, y, z - 512), Perlin::Noise(x, y, z));
        EXPECT_LE(std::fabs(Perlin::Noise(x, y, z)), 1.5f);
    }
    EXPECT_TRUE(someNonZero);
}

TEST_F(PerlinTest, InitAgainBuildsTheSameTables)
{
    const float before = Perlin::Noise(1.5f, 2.25f, 3.125f);
    // A second Init has to seed again and start from fresh tables. Shuffling the existing table
    // further, or letting the generator run on, would change the noise.
    Perlin::Init();
    EXPECT_EQ(Perlin::Noise(1.5f, 2.25f, 3.125f), before);
}

TEST_F(PerlinTest, TurbulenceSumsOctavesDownToOne)
{
    const float x = 3.3f, y = -1.7f, z = 0.4f;
    // The frequency is halved from the given one for as long as it is at least 1, and each term is
    // divided by its frequency: 4 gives the terms 4, 2 and 1.
    EXPECT_FLOAT_EQ(Perlin::Turbulence(x, 4.0f), Perlin::Noise(4 * x) / 4 + Perlin::Noise(2 * x) / 2 + Perlin::Noise(x));
    EXPECT_FLOAT_EQ(Perlin::Turbulence(x, y, 2.0f), Perlin::Noise(2 * x, 2 * y) / 2 + Perlin::Noise(x, y));
    // A starting frequency below 1 still gives its one term.
    EXPECT_FLOAT_EQ(Perlin::Turbulence(x, y, z, 0.5f), Perlin::Noise(0.5f * x, 0.5f * y, 0.5f * z) / 0.5f);
    // From 3 the terms are 3 and 1.5; the next, 0.75, is below 1 and is left out.
    EXPECT_FLOAT_EQ(Perlin::Turbulence(x, 3.0f), Perlin::Noise(3 * x) / 3 + Perlin::Noise(1.5f * x) / 1.5f);
}

TEST_F(PerlinTest, OutOfRangeInputsStayDefined)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The value is beyond the range of a 32-bit int, so a plain cast could not give its cell.
    EXPECT_EQ(Perlin::Noise(3e9f), 0.0f); // a lattice point: every float this large is an integer
    EXPECT_TRUE(std::isnan(Perlin::Noise(nan)));
    EXPECT_TRUE(std::isnan(Perlin::Noise(infinity, 0.5f)));
    // An infinite frequency ends after its first term instead of halving forever.
    EXPECT_TRUE(std::isnan(Perlin::Turbulence(0.5f, infinity)));
}
