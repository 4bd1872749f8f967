// 16384 camera-facing particles drawn by the device (corners built from the view axes,
// colours faded by the opacity, written into the particle buffer and drawn as one run)
// against raw GL uploading the same vertices from a ready array with glBufferSubData
// and drawing them in one run, on Mesa's llvmpipe through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdlib>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Times two ways of drawing one shared particle array, each iteration ending in glFinish so that
// the rendering itself is counted and not just the queued commands. main opens the device, fills
// aParticles and begins the scene before either benchmark runs, because both draw inside that one
// scene. RawGL builds its vertices and buffer ahead of its timed loop, which holds only the
// upload, the draw and the wait.
constexpr uint32_t kParticles = 16384;
constexpr uint32_t kVertices = kParticles * 4;

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};
// The attribute pointers in RawGL use fixed byte offsets: position at 0, colour at 12, texture
// coordinates at 16. Padding or a new field would break them, and this check catches a change of
// size.
static_assert(sizeof(Vertex) == 24);

GFXDevice* pDevice = nullptr;
std::vector<GFXParticle> aParticles;

void MakeParticles()
{
    aParticles.resize(kParticles);
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        GFXParticle& particle = aParticles[i];
        // A grid of 160 columns: particle 16383 lands in column 63 of row 102, so the row wrap at
        // 130 isn't reached. x runs from -1 to about 0.956 and y to about 0.540.
        particle.vPosition = Vector3(-1.0f + 0.0123f * static_cast<float>(i % 160),
                                     -1.0f + 0.0151f * static_cast<float>((i / 160) % 130), 0.0f);
        particle.fHalfSize = 0.004f;
        // The low byte is the alpha, so it runs from 0 to 255 over each 256 particles.
        particle.oColor = GFXColor(0x80C0FF00u | (i & 0xFF));
    }
}

void Device(benchmark::State& state)
{
    pDevice->DrawParticlesBegin();
    for (auto _ : state)
    {
        pDevice->DrawParticles(aParticles.data(), kParticles, nullptr, false, false, 0.8f, false, false);
        glDriver.glFinish();
    }
    pDevice->DrawParticlesEnd();
}

void RawGL(benchmark::State& state)
{
    // The same quads the device writes, ready in an array.
    std::vector<Vertex> vertices(kVertices);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        const GFXParticle& particle = aParticles[i];
        const uint32_t rgba = particle.oColor.GetRGBA();
        // The corners lie along x and y, which matches camera-facing quads only while the view
        // isn't rotated. The 0.8 must equal the opacity that Device passes: an alpha of 100
        // becomes 80.
        for (int c = 0; c < 4; ++c)
            vertices[i * 4 + c] = {particle.vPosition.x + corners[c][0] * particle.fHalfSize,
                                   particle.vPosition.y + corners[c][1] * particle.fHalfSize,
                                   0.0f,
                                   static_cast<uint8_t>(rgba >> 24),
                                   static_cast<uint8_t>(rgba >> 16),
                                   static_cast<uint8_t>(rgba >> 8),
                                   static_cast<uint8_t>((rgba & 0xFF) * 0.8f),
                                   (corners[c][0] + 1) / 2,
                                   (corners[c][1] + 1) / 2};
    }
    GLuint name = 0;
    glDriver.glGenBuffersARB(1, &name);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    glDriver.glBufferDataARB(GL_ARRAY_BUFFER_ARB, kVertices * sizeof(Vertex), nullptr, GL_STREAM_DRAW_ARB);
    // These pointers are byte offsets into the buffer bound at the time of the call, so the bind
    // must come first.
    glDriver.glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(0));
    glDriver.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    glDriver.glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(16));
    glDriver.glEnableClientState(GL_VERTEX_ARRAY);
    glDriver.glEnableClientState(GL_COLOR_ARRAY);
    glDriver.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (auto _ : state)
    {
        glDriver.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, kVertices * sizeof(Vertex), vertices.data());
        glDriver.glDrawArrays(GL_QUADS, 0, kVertices);
        glDriver.glFinish();
    }
    // The arrays are switched off and the buffer unbound before it is deleted, so later drawing
    // doesn't inherit this state.
    glDriver.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDriver.glDisableClientState(GL_COLOR_ARRAY);
    glDriver.glDisableClientState(GL_VERTEX_ARRAY);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDriver.glDeleteBuffersARB(1, &name);
}
} // namespace

int main(int argc, char** argv)
{
    static GFXDevice device;
    if (!QuarrionBench::OpenOffscreenDevice(device, 256, 256))
        return 1;
    pDevice = &device;
    MakeParticles();
    const Matrix44 identity;
    device.SetViewMatrix(&identity, nullptr);
    device.SetProjMatrix(&identity);
    device.SetModelMatrix(&identity, nullptr);
    device.BeginScene(true);
    benchmark::RegisterBenchmark("DrawParticles 16384", Device)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL 16384 particles", RawGL)->Unit(benchmark::kMillisecond);
    int result = QuarrionBench::RunComparisons(argc, argv, {{"DrawParticles 16384", "Raw GL 16384 particles"}});
    device.EndScene();
    device.Shutdown();
    return result;
}
