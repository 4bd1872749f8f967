#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Static gradient noise in one, two and three dimensions (Ken Perlin's reference
// noise over tables of 4096 entries) and its turbulence sum. The tables are built by
// Init from the C library's generator after srand(0), so they follow that generator
// (on Linux, glibc's); Init reseeds it. Noise asked for before Init is 0. The noise
// is 0 on every integer lattice point and repeats every 256 units in each coordinate
// (for inputs above -4096). Lookups only: nothing allocates.
class Perlin
{
public:
    static constexpr uint32_t kTableSize = 4096;

    // Builds the tables; running it again rebuilds the same tables.
    static void Init();

    static float Noise(float x);
    static float Noise(float x, float y);
    static float Noise(float x, float y, float z);
    // Sum of Noise(coordinates * f) / f for f = frequency, frequency / 2, ... while
    // f >= 1; at least one term, signs kept. A frequency that is not finite gives the
    // first term only.
    static float Turbulence(float x, float frequency);
    static float Turbulence(float x, float y, float frequency);
    static float Turbulence(float x, float y, float z, float frequency);
};

} // namespace Quarrion::EngineCore
