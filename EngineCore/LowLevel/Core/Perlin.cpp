/*
 * Computes repeatable gradient noise from file-wide tables that are filled once and then only
 * read. Init must run first, as it draws the gradients and shuffles the permutation; until then
 * the zeroed tables make finite inputs give 0. A lookup splits each coordinate into a lattice cell
 * and offsets, hashes the cell corners through the permutation to pick gradients, and blends their
 * dot products with the offsets. Turbulence sums such lookups over halving frequencies.
 */
#include "EngineCore/LowLevel/Core/Perlin.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t B = Perlin::kTableSize;
constexpr uint32_t kSlots = B + B + 2; // the table, then a copy of its first B + 2 slots
constexpr int kLatticeMask = 255;       // the lattice repeats every 256 units

// Init writes these tables without locking, so it must not overlap a lookup on another thread.
int p[kSlots];
float g1[kSlots];
float g2[kSlots][2];
float g3[kSlots][3];

float perlin_lerp(float a, float b, float t)
{
    return (1.0f - t) * a + t * b;
}

// A draw of the C library's generator as a value in [-1, 1).
float Draw()
{
    // The remainder 0 to 8191 is shifted to -4096 to 4095 and scaled by 1/4096, so 6144 gives 0.5.
    return float(std::rand() % int(B + B) - int(B)) * 0.000244140625f;
}

// The slope is 0 at t = 0 and t = 1, so neighbouring cells join without a crease.
float SCurve(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// One coordinate's lattice cell: the two lattice indices and the offsets to them.
struct Cell
{
    int b0, b1;
    float r0, r1, s;
};

Cell Locate(float x)
{
    // The shift makes truncation round down for x above -4096, and leaves the lattice index alone
    // because 4096 is a multiple of 256. For x = -1.25, t is 4094.75, giving b0 = 254, b1 = 255,
    // r0 = 0.75 and r1 = -0.25.
    const float t = x + float(B);
    int k = 0;
    float r0;
    // Beyond the range of int every float is a multiple of 256; infinities and NaN
    // give a NaN offset instead of an undefined conversion.
    if (std::fabs(t) < 2147483648.0f)
    {
        k = static_cast<int>(t);
        r0 = t - float(k);
    }
    else
    {
        r0 = t - t;
    }
    Cell cell;
    cell.b0 = k & kLatticeMask;
    cell.b1 = (cell.b0 + 1) & kLatticeMask;
    cell.r0 = r0;
    cell.r1 = r0 - 1.0f;
    cell.s = SCurve(r0);
    return cell;
}

template <typename Term>
float Turbulence(float frequency, Term term)
{
    float sum = 0.0f;
    float f = frequency;
    do
    {
        // Frequency 4 adds terms at f = 4, 2 and 1 with weights 1/4, 1/2 and 1. Without the finite
        // test below, an infinite f would never drop under 1.
        sum += term(f) / f;
        f *= 0.5f;
    } while (f >= 1.0f && std::isfinite(f));
    return sum;
}
} // namespace

void Perlin::Init()
{
    // The fixed seed and the order of the draws determine the tables: six draws per entry, then
    // one per shuffle step.
    std::srand(0);
    for (uint32_t i = 0; i < B; ++i)
    {
        p[i] = int(i);
        g1[i] = Draw();

        // The draws fill the components from the last to the first.
        const float second2 = Draw();
        const float first2 = Draw();
        const float q = first2 * first2 + second2 * second2 + 1e-10f;
        // Fails only when both draws are 0, which leaves a zero gradient instead of a division by
        // almost nothing.
        if (q > 1e-10f)
        {
            const float length = std::sqrt(q);
            g2[i][0] = first2 / length;
            g2[i][1] = second2 / length;
        }
        else
        {
            g2[i][0] = g2[i][1] = 0.0f;
        }

        const float third3 = Draw();
        const float second3 = Draw();
        const float first3 = Draw();
        const float squaredLength = first3 * first3 + second3 * second3 + third3 * third3;
        if (squaredLength > 1e-10f)
        {
            const float length = std::sqrt(squaredLength);
            g3[i][0] = first3 / length;
            g3[i][1] = second3 / length;
            g3[i][2] = third3 / length;
        }
        else
        {
            g3[i][0] = g3[i][1] = g3[i][2] = 0.0f;
        }
    }
    for (uint32_t k = 0; k < B; ++k)
        std::swap(p[k], p[std::rand() % int(B)]);
    // Runs after the shuffle so both halves agree. Lookups add up to 255 to a permutation value,
    // so index 4095 + 255 = 4350 reads the copy of slot 254 without wrapping.
    for (uint32_t i = 0; i < B + 2; ++i)
    {
        p[B + i] = p[i];
        g1[B + i] = g1[i];
        g2[B + i][0] = g2[i][0];
        g2[B + i][1] = g2[i][1];
        g3[B + i][0] = g3[i][0];
        g3[B + i][1] = g3[i][1];
        g3[B + i][2] = g3[i][2];
    }
}

float Perlin::Noise(float x)
{
    const Cell cx = Locate(x);
    const float u = cx.r0 * g1[p[cx.b0]];
    const float v = cx.r1 * g1[p[cx.b1]];
    return perlin_lerp(u, v, cx.s);
}

float Perlin::Noise(float x, float y)
{
    const Cell cx = Locate(x), cy = Locate(y);
    const int i = p[cx.b0], j = p[cx.b1];
    // The first digit picks the x corner and the second the y corner; chaining the lookups makes
    // the gradient depend on both.
    const int b00 = p[i + cy.b0], b10 = p[j + cy.b0], b01 = p[i + cy.b1], b11 = p[j + cy.b1];
    auto dot = [](int slot, float rx, float ry) { return rx * g2[slot][0] + ry * g2[slot][1]; };
    const float a = perlin_lerp(dot(b00, cx.r0, cy.r0), dot(b10, cx.r1, cy.r0), cx.s);
    const float b = perlin_lerp(dot(b01, cx.r0, cy.r1), dot(b11, cx.r1, cy.r1), cx.s);
    return perlin_lerp(a, b, cy.s);
}

float Perlin::Noise(float x, float y, float z)
{
    const Cell cx = Locate(x), cy = Locate(y), cz = Locate(z);
    const int i = p[cx.b0], j = p[cx.b1];
    // These hash x and y only; adding the z index below selects the g3 slot directly, with no
    // third permutation lookup.
    const int b00 = p[i + cy.b0], b10 = p[j + cy.b0], b01 = p[i + cy.b1], b11 = p[j + cy.b1];
    auto dot = [](int slot, float rx, float ry, float rz) { return rx * g3[slot][0] + ry * g3[slot][1] + rz * g3[slot][2]; };
    // The face at z0, then the face at z1, each blended along x and then y.
    const float near = perlin_lerp(perlin_lerp(dot(b00 + cz.b0, cx.r0, cy.r0, cz.r0), dot(b10 + cz.b0, cx.r1, cy.r0, cz.r0), cx.s),
                                   perlin_lerp(dot(b01 + cz.b0, cx.r0, cy.r1, cz.r0), dot(b11 + cz.b0, cx.r1, cy.r1, cz.r0), cx.s),
                                   cy.s);
    const float far = perlin_lerp(perlin_lerp(dot(b00 + cz.b1, cx.r0, cy.r0, cz.r1), dot(b10 + cz.b1, cx.r1, cy.r0, cz.r1), cx.s),
                                  perlin_lerp(dot(b01 + cz.b1, cx.r0, cy.r1, cz.r1), dot(b11 + cz.b1, cx.r1, cy.r1, cz.r1), cx.s),
                                  cy.s);
    return perlin_lerp(near, far, cz.s);
}

float Perlin::Turbulence(float x, float frequency)
{
    // The qualified name is needed because the member functions of the same name hide the
    // template.
    return ::Quarrion::EngineCore::Turbulence(frequency, [x](float f) { return Noise(x * f); });
}

float Perlin::Turbulence(float x, float y, float frequency)
{
    return ::Quarrion::EngineCore::Turbulence(frequency, [x, y](float f) { return Noise(x * f, y * f); });
}

float Perlin::Turbulence(float x, float y, float z, float frequency)
{
    return ::Quarrion::EngineCore::Turbulence(frequency, [x, y, z](float f) { return Noise(x * f, y * f, z * f); });
}

} // namespace Quarrion::EngineCore
