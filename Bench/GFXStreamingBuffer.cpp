// Batches of coloured quads appended to a device streaming vertex buffer (no-overwrite
// while they fit, discard and restart at vertex 0 when they do not) and drawn, against
// raw GL doing the same uploads (orphaning the buffer on wrap) and the same draws, on
// Mesa's llvmpipe through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Times two ways of streaming the same 2000 batches of quads, one through the engine's device
// context and one through direct GL calls. Both loops get their vertices from FillBatch, append
// them at a cursor that moves on by one batch, and go back to vertex 0 with fresh storage when the
// next batch would reach the end. The cursors outlive an iteration, in the device's slot on one
// side and in a local on the other. main has to open the device and create the particle buffer
// before either loop runs.
constexpr uint32_t kBatches = 2000;
constexpr uint32_t kQuadsPerBatch = 16;
constexpr uint32_t kVerticesPerBatch = kQuadsPerBatch * 4;
constexpr uint32_t kCapacity = 4096; // vertices: the buffer wraps every 64 batches

// Position, colour, texture coordinates: the particle layout.
struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};
// Twelve bytes of position, four of colour and eight of texture coordinates. The raw side's
// literal colour offset of 12 and its stride depend on this packing, and the device side writes
// these structs straight into the locked memory.
static_assert(sizeof(Vertex) == 24);

// The batch's vertices: small quads spread over the viewport, two pixels each.
void FillBatch(uint32_t batch, Vertex* out)
{
    for (uint32_t quad = 0; quad < kQuadsPerBatch; ++quad)
    {
        // The remainder keeps each origin between -1 and 0.89, so a quad 0.01 wide stays inside
        // the -1 to 1 clip range. Batch 1, quad 2 gives 33 and 61, so its origin is (-0.67,
        // -0.39).
        const float x = -1.0f + 0.01f * static_cast<float>((batch * 7 + quad * 13) % 190);
        const float y = -1.0f + 0.01f * static_cast<float>((batch * 3 + quad * 29) % 190);
        // The corners run around the perimeter, as GL_QUADS requires; a row-by-row order would
        // draw crossed quads. They also serve as the texture coordinates.
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int corner = 0; corner < 4; ++corner)
        {
            Vertex& vertex = out[quad * 4 + corner];
            // The red value keeps just the low byte of the batch number, so batch 300 stores 44;
            // quad * 16 peaks at 240 and fits.
            vertex = {x + corners[corner][0] * 0.01f, y + corners[corner][1] * 0.01f, 0.0f,
                      static_cast<uint8_t>(batch), static_cast<uint8_t>(quad * 16), 200, 255,
                      corners[corner][0], corners[corner][1]};
        }
    }
}

// Borrowed from main, which sets it before the benchmarks run.
GFXDevice* pDevice = nullptr;

void Device(benchmark::State& state)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Held by reference so that the cursor written below stays in the device and the next
    // iteration carries on from it.
    GFXDevice::StreamingBuffer& slot = pDevice->GetStreamingBuffer(GFXDevice::kStreamingParticles);
    GFXVertexBuffer* buffer = slot.pBuffer;
    const uint32_t stride = buffer->GetStride();
    for (auto _ : state)
    {
        for (uint32_t batch = 0; batch < kBatches; ++batch)
        {
            uint32_t first = slot.aCursor[0];
            uint8_t option = GFXVertexBuffer::kLockOptionNoOverwrite;
            if (first + kVerticesPerBatch >= buffer->GetVertexCount())
            {
                // Vertices from 0 on may still be read by queued draws, so restarting there has to
                // go with the discard option; no-overwrite promises that such vertices are left
                // alone.
                first = 0;
                option = GFXVertexBuffer::kLockOptionDiscard;
            }
            // A failed lock skips the batch and leaves the cursor where it was.
            if (!buffer->Lock(GFXVertexBuffer::kLockModeWrite, first, kVerticesPerBatch, option))
                continue;
            FillBatch(batch, reinterpret_cast<Vertex*>(buffer->GetLockedData()));
            buffer->Unlock();
            slot.aCursor[0] = first + kVerticesPerBatch;
            const uint32_t handle = buffer->GetHardwareHandle();
            // The data pointer is null because the vertices live in the hardware buffer; the last
            // argument is a byte offset into it. The texture coordinates are uploaded but bound on
            // neither side.
            context->SetStream(GFXDeviceContext::kStreamPositions, nullptr, handle, stride,
                               buffer->GetPositionOffset());
            context->SetStream(GFXDeviceContext::kStreamColors, nullptr, handle, stride, buffer->GetColorOffset());
            context->ApplyChanges();
            context->DrawPrimitive(GL_QUADS, first, kVerticesPerBatch);
        }
        // GL may queue work, so waiting here charges the drawing to the iteration that issued it.
        glDriver.glFinish();
    }
    context->SetStream(GFXDeviceContext::kStreamPositions, nullptr, 0, 0, 0);
    context->SetStream(GFXDeviceContext::kStreamColors, nullptr, 0, 0, 0);
}

void RawGL(benchmark::State& state)
{
    GLuint name = 0;
    glDriver.glGenBuffersARB(1, &name);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    glDriver.glBufferDataARB(GL_ARRAY_BUFFER_ARB, kCapacity * sizeof(Vertex), nullptr, GL_STREAM_DRAW_ARB);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // As large as the buffer, so that one index, first, addresses both the source and the
    // destination of an upload.
    std::vector<Vertex> staging(kCapacity);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    const float black[4] = {0, 0, 0, 0};
    // Not reset between iterations: 2000 batches are 31 rounds of 63 plus 47, so the second
    // iteration starts at vertex 3008.
    uint32_t cursor = 0;
    for (auto _ : state)
    {
        for (uint32_t batch = 0; batch < kBatches; ++batch)
        {
            uint32_t first = cursor;
            // A batch that would end exactly at the capacity wraps too: 4032 + 64 is 4096, so
            // batches start at 0, 64 and so on up to 3968.
            const bool wrap = first + kVerticesPerBatch >= kCapacity;
            if (wrap)
                first = 0;
            FillBatch(batch, &staging[first]);
            glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
            // Respecifying the storage with null data lets the driver supply new memory while
            // pending draws keep the old. Without it, the upload at vertex 0 could have to wait
            // for them.
            if (wrap)
                glDriver.glBufferDataARB(GL_ARRAY_BUFFER_ARB, kCapacity * sizeof(Vertex), nullptr,
                                         GL_STREAM_DRAW_ARB);
            glDriver.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, first * sizeof(Vertex),
                                        kVerticesPerBatch * sizeof(Vertex), &staging[first]);
            cursor = first + kVerticesPerBatch;
            // What the context sends with every draw.
            glDriver.glViewport(0, 0, 256, 256);
            glDriver.glMatrixMode(GL_PROJECTION);
            glDriver.glLoadMatrixf(identity);
            glDriver.glMatrixMode(GL_MODELVIEW);
            glDriver.glLoadMatrixf(identity);
            glDriver.glMultMatrixf(identity);
            glDriver.glColor4ub(255, 255, 255, 255);
            glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
            glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
            // With a buffer bound, these pointers are byte offsets into it, so the bind above has
            // to come before them.
            glDriver.glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(0));
            glDriver.glEnableClientState(GL_VERTEX_ARRAY);
            glDriver.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(12));
            glDriver.glEnableClientState(GL_COLOR_ARRAY);
            glDriver.glDrawArrays(GL_QUADS, first, kVerticesPerBatch);
            glDriver.glDisableClientState(GL_COLOR_ARRAY);
            glDriver.glDisableClientState(GL_VERTEX_ARRAY);
            glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        }
        glDriver.glFinish();
    }
    glDriver.glDeleteBuffersARB(1, &name);
}
} // namespace

int main(int argc, char** argv)
{
    static GFXDevice device;
    // The particle buffer is created only once the device is open, and Device dereferences it
    // without a check.
    if (!QuarrionBench::OpenOffscreenDevice(device, 256, 256) || !device.CreateParticleBuffer(kCapacity))
    {
        std::fprintf(stderr, "No GL device\n");
        return 1;
    }
    pDevice = &device;
    // Matches the viewport the raw loop sets for each draw, so both sides rasterise at the same
    // size.
    GFXDeviceContext::GetCurrent()->SetViewport(0, 0, 256, 256);
    benchmark::RegisterBenchmark("Streaming buffer 2000 batches", Device)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL 2000 batches", RawGL)->Unit(benchmark::kMillisecond);
    // The pair repeats the registered names, so a renamed benchmark has to be changed here as
    // well.
    int result = QuarrionBench::RunComparisons(argc, argv, {{"Streaming buffer 2000 batches", "Raw GL 2000 batches"}});
    device.Shutdown();
    return result;
}
