// 10,000 lines drawn with a translucent pen (decal blend) into a 512 x 512 pixel map and
// one upload to its texture, through GFXPixelMap's Lock, DrawLine and Unlock, against a
// plain Bresenham loop with the same blend over a uint32_t array and one raw
// glTexSubImage2D, on Mesa's llvmpipe through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Draws one fixed list of lines into a pixel map and into a plain array, uploading each result
// once per iteration. Neither loop clears its target between iterations, so the pen blends over
// what earlier rounds left. MakeLines has to run before the benchmarks, which then only read
// aLines. Endpoints stay in 0 to 511, which lets the reference loop index its array without
// clipping.
constexpr int kSide = 512;
constexpr int kLines = 10000;
constexpr uint32_t kPen = 0xC0804080; // 0xRRGGBBAA, alpha 128

struct Line
{
    uint16_t iX0, iY0, iX1, iY1;
};
std::vector<Line> aLines;
GFXPixelMap* pMap = nullptr;

void MakeLines()
{
    uint32_t state = 2024;
    auto next = [&state] {
        // The low bits of such a generator repeat after short cycles, so the lowest 8 are dropped
        // and the remainder by 512 keeps the next 9. The fixed seed gives the same lines on each
        // run.
        state = state * 1664525u + 1013904223u;
        return static_cast<uint16_t>((state >> 8) % kSide);
    };
    for (int i = 0; i < kLines; ++i)
        aLines.push_back({next(), next(), next(), next()});
}

void OursDraw(benchmark::State& state)
{
    pMap->SetPenColor(GFXColor(kPen));
    for (auto _ : state)
    {
        if (!pMap->Lock())
            state.SkipWithError("GFXPixelMap::Lock failed");
        for (const Line& line : aLines)
            pMap->DrawLine(line.iX0, line.iY0, line.iX1, line.iY1);
        pMap->Unlock();
        glDriver.glFinish();
    }
}

// The decal blend on the bytes R, G, B, A of one pixel.
inline void ReferenceBlend(uint32_t& pixel, const uint8_t* pen)
{
    uint8_t bytes[4];
    // Working on bytes in memory keeps the order R, G, B, A whatever the machine's byte order, as
    // the GL_RGBA upload expects.
    std::memcpy(bytes, &pixel, 4);
    const int alpha = pen[3];
    // The pixel's own alpha is left alone. The pen's red of 192 over 0 adds 128 * 192 / 255 = 96,
    // and a second pass adds 48 to reach 144.
    for (int c = 0; c < 3; ++c)
        bytes[c] = static_cast<uint8_t>(bytes[c] + alpha * (pen[c] - bytes[c]) / 255);
    std::memcpy(&pixel, bytes, 4);
}

void ReferenceDraw(benchmark::State& state)
{
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    const uint8_t pen[4] = {kPen >> 24, (kPen >> 16) & 0xFF, (kPen >> 8) & 0xFF, kPen & 0xFF};
    GLuint texture = 0;
    glDriver.glGenTextures(1, &texture);
    glDriver.glBindTexture(GL_TEXTURE_2D, texture);
    glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state)
    {
        for (const Line& line : aLines)
        {
            int x = line.iX0, y = line.iY0;
            const int dx = std::abs(line.iX1 - x), dy = std::abs(line.iY1 - y);
            const int sx = line.iX1 < x ? -1 : 1, sy = line.iY1 < y ? -1 : 1;
            int error = 0;
            // The longer axis steps every time, and the doubled error decides when the other
            // follows. For dx 4 and dy 2 the error reaches 4, then 8, which exceeds dx, so y moves
            // and 8 comes off. The pixels are (0,0), (1,0), (2,1), (3,1), (4,2).
            if (dx >= dy)
                for (;;)
                {
                    ReferenceBlend(pixels[y * kSide + x], pen);
                    // Tested after plotting, so both endpoints are drawn and a line of zero length
                    // gives one pixel.
                    if (x == line.iX1)
                        break;
                    x += sx;
                    if ((error += 2 * dy) > dx)
                        y += sy, error -= 2 * dx;
                }
            else
                for (;;)
                {
                    ReferenceBlend(pixels[y * kSide + x], pen);
                    if (y == line.iY1)
                        break;
                    y += sy;
                    if ((error += 2 * dx) > dy)
                        x += sx, error -= 2 * dy;
                }
        }
        glDriver.glBindTexture(GL_TEXTURE_2D, texture);
        glDriver.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glDriver.glFinish();
    }
    benchmark::DoNotOptimize(pixels.data());
    glDriver.glBindTexture(GL_TEXTURE_2D, 0);
    glDriver.glDeleteTextures(1, &texture);
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    // The device comes from the kernel, so Init has to succeed first; otherwise the second call is
    // skipped.
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 64, 64))
    {
        std::fprintf(stderr, "Could not set up the pixel map benchmark\n");
        return 1;
    }
    pMap = static_cast<GFXPixelMap*>(kernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap));
    if (!pMap || !pMap->Resize(kSide, kSide))
    {
        std::fprintf(stderr, "Could not make a %d x %d pixel map\n", kSide, kSide);
        return 1;
    }
    MakeLines();
    const char* const ours = "GFXPixelMap 10000 decal DrawLine + Unlock 512x512";
    const char* const reference = "Bresenham over uint32_t + glTexSubImage2D 512x512";
    benchmark::RegisterBenchmark(ours, OursDraw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(reference, ReferenceDraw)->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(argc, argv, {{ours, reference}});
    // The map is released before its device shuts down, and the device before the kernel it came
    // from.
    pMap->Release();
    kernel->GetGFXDevice()->Shutdown();
    kernel->Shutdown();
    return result;
}
