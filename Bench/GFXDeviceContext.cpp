// 10,000 tiny draws, each changing a few render states, through the render-state
// context against raw GL making the same state changes and draws, on Mesa's llvmpipe
// through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstdlib>

using namespace Quarrion::EngineCore;

namespace
{
// Both benchmarks replay the same sequence from StateOf and wait for it with glFinish. The context
// side states what it wants and lets ApplyChanges send it before each draw. The raw side compares
// blending and depth test with the previous draw by hand and sends everything else every time.
constexpr int kDraws = 10000;
const float kTriangle[] = {0.0f, 0.0f, 0.0f, 0.01f, 0.0f, 0.0f, 0.0f, 0.01f, 0.0f};

// The states a draw changes: blending every other draw, depth test every third, the
// colour every draw.
struct DrawState
{
    bool bBlend;
    bool bDepthTest;
    uint32_t iColor;
};

DrawState StateOf(int draw)
{
    // The pattern repeats every six draws, while the draw number fills the two middle bytes of an
    // RGBA colour. Draw 6 turns both states on with 0xFF0006FF: full red, no green, blue 6,
    // opaque.
    return {draw % 2 == 0, draw % 3 == 0, 0xFF000000u | static_cast<uint32_t>(draw & 0xFFFF) << 8 | 0xFFu};
}

void Context(benchmark::State& state)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // The reference side sets GL state behind the context.
    context->ForgetGLState();
    // Set once for all draws, as only render states change between them. The stride of 12 is three
    // floats.
    context->SetStream(GFXDeviceContext::kStreamPositions, kTriangle, 0, 12, 0);
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            const DrawState wanted = StateOf(draw);
            context->SetBlending(wanted.bBlend);
            context->SetDepthTest(wanted.bDepthTest);
            context->SetColor(GFXColor(wanted.iColor));
            context->ApplyChanges();
            context->DrawPrimitive(GL_TRIANGLES, 0, 3);
        }
        glDriver.glFinish();
    }
}

void RawGL(benchmark::State& state)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    const float black[4] = {0, 0, 0, 0};
    for (auto _ : state)
    {
        // Draw 0 wants both states on, so starting from off forces both to be enabled, whatever
        // the previous iteration left behind.
        DrawState current = {false, false, 0};
        for (int draw = 0; draw < kDraws; ++draw)
        {
            const DrawState wanted = StateOf(draw);
            // Draw 1 switches both states off, draw 2 only blending back on, and draw 3 swaps the
            // two.
            if (wanted.bBlend != current.bBlend)
                (wanted.bBlend ? glDriver.glEnable : glDriver.glDisable)(GL_BLEND);
            if (wanted.bDepthTest != current.bDepthTest)
                (wanted.bDepthTest ? glDriver.glEnable : glDriver.glDisable)(GL_DEPTH_TEST);
            current = wanted;
            glDriver.glMatrixMode(GL_PROJECTION);
            glDriver.glLoadMatrixf(identity);
            glDriver.glMatrixMode(GL_MODELVIEW);
            glDriver.glLoadMatrixf(identity);
            glDriver.glMultMatrixf(identity);
            glDriver.glColor4ub(static_cast<GLubyte>(wanted.iColor >> 24), static_cast<GLubyte>(wanted.iColor >> 16),
                                static_cast<GLubyte>(wanted.iColor >> 8), static_cast<GLubyte>(wanted.iColor));
            glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
            glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
            // With no array buffer bound, GL reads kTriangle as a client address instead of an
            // offset into a buffer.
            glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            glDriver.glVertexPointer(3, GL_FLOAT, 12, kTriangle);
            glDriver.glEnableClientState(GL_VERTEX_ARRAY);
            glDriver.glDrawArrays(GL_TRIANGLES, 0, 3);
            glDriver.glDisableClientState(GL_VERTEX_ARRAY);
        }
        glDriver.glFinish();
    }
}
} // namespace

int main(int argc, char** argv)
{
    static GFXDevice device;
    if (!QuarrionBench::OpenOffscreenDevice(device, 256, 256))
        return 1;
    benchmark::RegisterBenchmark("GFXDeviceContext 10000 draws", Context)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL 10000 draws", RawGL)->Unit(benchmark::kMillisecond);
    int result = QuarrionBench::RunComparisons(argc, argv, {{"GFXDeviceContext 10000 draws", "Raw GL 10000 draws"}});
    // Shut down only after the comparisons, whose draws need the device, with their result already
    // stored.
    device.Shutdown();
    return result;
}
