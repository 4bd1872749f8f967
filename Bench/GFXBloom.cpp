// The bloom chain of the full-screen effects at 1280 x 720 (hi-pass, horizontal and
// vertical blur, saturation with the scene), each pass into a framebuffer object,
// through the device against raw GL drawing the same four passes with the same
// program texts and locals, on Mesa's llvmpipe through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Runs four full-screen passes that bounce between two colour targets: hi-pass into 0, horizontal
// blur into 1, vertical blur back into 0, then saturation into 1. main opens the device and fills
// the file-level textures and framebuffers, which both benchmarks then use. Device goes through
// the engine's calls, while RawGL wraps the same colour textures in framebuffers of its own and
// feeds the passes from a table. Both end each iteration with glFinish, so the time covers the
// rendering and not just the submission.
constexpr uint16_t kWidth = 1280;
constexpr uint16_t kHeight = 720;

GFXDevice* pDevice = nullptr;
GFXTexture* pScene = nullptr;
GFXTexture* aTargets[2] = {};
// Attached to the device's framebuffers only. RawGL's have colour alone, and it switches depth
// testing and depth writes off.
GFXTexture* aDepths[2] = {};
uint32_t aFramebuffers[2] = {};

// The scene (filled with noise), a colour texture to draw into (usage 2) or a depth
// render buffer (usage 3).
GFXTexture* MakeTexture(uint8_t usage)
{
    // Any usage other than the two render targets gives the noise texture. A failed creation
    // returns null, which main tests for.
    Resource* resource = nullptr;
    if (!GFXTexture::Create(resource))
        return nullptr;
    auto* texture = static_cast<GFXTexture*>(resource);
    bool made = false;
    if (usage == GFXTexture::kUsageRenderTarget)
        made = texture->CreateColor32(kWidth, kHeight, usage, 0, nullptr, GFXTexture::kFormatRGBA, false);
    else if (usage == GFXTexture::kUsageDepthRenderBuffer)
        made = texture->CreateDepth24(kWidth, kHeight, usage, 0);
    else
    {
        std::vector<uint8_t> texels(static_cast<size_t>(kWidth) * kHeight * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        made = texture->CreateColor32(kWidth, kHeight, 0, 0, texels.data(), 3, false);
    }
    return made ? texture : nullptr;
}

void Device(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Each pass binds its target before drawing and reads what the previous pass wrote, so no
        // pass samples the texture it is drawing into. Changing one index means changing its
        // partner in the next pass.
        pDevice->EnableRenderToFramebuffer(aFramebuffers[0]);
        pDevice->DrawSfxBegin();
        pDevice->DrawSfxHiPass(pScene, 0, 1.0f, 0.6f, 0.5f);
        pDevice->EnableRenderToFramebuffer(aFramebuffers[1]);
        pDevice->DrawSfxBlur3U(aTargets[0], 0, 1.0f);
        pDevice->EnableRenderToFramebuffer(aFramebuffers[0]);
        pDevice->DrawSfxBlur3V(aTargets[1], 0, 1.0f);
        pDevice->EnableRenderToFramebuffer(aFramebuffers[1]);
        pDevice->DrawSfxSaturation(aTargets[0], 4, 0.8f, pScene, 0.7f);
        pDevice->DrawSfxEnd();
        pDevice->DisableRenderToFramebuffer();
        glDriver.glFinish();
    }
}

// Leaves the target unbound, so a program takes effect only where a pass binds it. The text goes
// in with an explicit length, without its terminating zero.
GLuint Compile(GLenum target, const char* text)
{
    GLuint name = 0;
    glDriver.glGenProgramsARB(1, &name);
    glDriver.glBindProgramARB(target, name);
    glDriver.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(std::strlen(text)), text);
    glDriver.glBindProgramARB(target, 0);
    return name;
}

// One row of the pass table. aTextures is indexed by texture unit, with 0 for an unused one, and
// the locals by parameter index. The blend factors are sent only when bBlend is set.
struct RawPass
{
    GLuint iVertex, iFragment;
    GLuint aTextures[2];
    float aVertexLocals[2][4];
    float aFragmentLocals[2][4];
    GLenum eSource, eDestination;
    bool bBlend;
};

void RawGL(benchmark::State& state)
{
    // The same program texts the device compiles.
    const GLuint quadVP = Compile(GL_VERTEX_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBVP(5));
    const GLuint blurUVP = Compile(GL_VERTEX_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBVP(1));
    const GLuint blurVVP = Compile(GL_VERTEX_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBVP(2));
    const GLuint hiPassFP = Compile(GL_FRAGMENT_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBFP(17));
    const GLuint blurUFP = Compile(GL_FRAGMENT_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBFP(7));
    const GLuint blurVFP = Compile(GL_FRAGMENT_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBFP(9));
    const GLuint saturationFP = Compile(GL_FRAGMENT_PROGRAM_ARB, pDevice->GenSpecialProgramString_ARBFP(21));
    GLuint framebuffers[2] = {};
    glDriver.glGenFramebuffersEXT(2, framebuffers);
    for (int i = 0; i < 2; ++i)
    {
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[i]);
        // Rectangle textures are addressed in texels rather than from 0 to 1, which is why w and h
        // appear among the locals of every pass.
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB,
                                           aTargets[i]->GetHardwareHandle(), 0);
    }
    const float w = kWidth, h = kHeight;
    const GLuint scene = pScene->GetHardwareHandle(), a = aTargets[0]->GetHardwareHandle(),
                 b = aTargets[1]->GetHardwareHandle();
    // These values have to stay in step with the arguments in Device, or the two sides stop doing
    // the same work: 0.6 and 0.5 for the hi-pass, 0.7 and 0.8 for the saturation. The last row
    // adds to its target, so its picture lands on top of the horizontal blur left there by the
    // second pass.
    const RawPass passes[4] = {
        {quadVP, hiPassFP, {scene, 0}, {{0, 0, 0, 0}, {w, h, 1, 1}}, {{0.6f, 0.6f, 0.6f, 1}, {0.299f, 0.587f, 0.114f, 0.5f}},
         GL_SRC_ALPHA, GL_ZERO, false},
        {blurUVP, blurUFP, {a, 0}, {{0.75f, 1.75f, 2.75f, 0}, {w, h, 1, 1}}, {{0.3f, 0.2f, 0.1f, 0.05f}, {1, 1, 1, 1}},
         GL_SRC_ALPHA, GL_ZERO, false},
        {blurVVP, blurVFP, {b, 0}, {{0.75f, 1.75f, 2.75f, 0}, {w, h, 1, 1}}, {{0.3f, 0.2f, 0.1f, 0.05f}, {1, 1, 1, 1}},
         GL_SRC_ALPHA, GL_ZERO, false},
        {quadVP, saturationFP, {a, scene}, {{0, 0, 0, 0}, {1, 1, 1, 1}}, {{0.7f, 0.7f, 0.7f, 0.8f}, {w, h, w, h}},
         GL_SRC_ALPHA, GL_ONE, true},
    };
    // Runs parallel to passes: entry p is where pass p draws.
    const GLuint destinations[4] = {framebuffers[0], framebuffers[1], framebuffers[0], framebuffers[1]};
    // Corners of a unit square in fan order. The coordinates below follow the same corner order.
    static const float quad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    static const float coordinates[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    // Column-major, scaling by 2 and moving by -1: x = 0 goes to -1 and x = 1 to 1, so the unit
    // square fills the viewport. z is flattened to 0.
    const float model[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, -1, -1, 0, 1};
    for (auto _ : state)
    {
        // State shared by the four passes is set once per iteration; the loop below changes only
        // what differs between them.
        glDriver.glDisable(GL_DEPTH_TEST);
        glDriver.glDepthMask(GL_FALSE);
        glDriver.glDisable(GL_CULL_FACE);
        glDriver.glDisable(GL_LIGHTING);
        glDriver.glDisable(GL_ALPHA_TEST);
        glDriver.glMatrixMode(GL_PROJECTION);
        glDriver.glLoadMatrixf(projection);
        glDriver.glMatrixMode(GL_MODELVIEW);
        glDriver.glLoadMatrixf(model);
        // This is a client memory address, which GL takes as such only while no array buffer is
        // bound.
        glDriver.glVertexPointer(3, GL_FLOAT, 0, quad);
        glDriver.glEnableClientState(GL_VERTEX_ARRAY);
        glDriver.glClientActiveTextureARB(GL_TEXTURE0);
        glDriver.glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
        glDriver.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDriver.glEnable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        for (int p = 0; p < 4; ++p)
        {
            const RawPass& pass = passes[p];
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, destinations[p]);
            glDriver.glViewport(0, 0, kWidth, kHeight);
            for (int unit = 0; unit < 2; ++unit)
            {
                glDriver.glActiveTextureARB(GL_TEXTURE0 + unit);
                glDriver.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, pass.aTextures[unit]);
                // Filtering and wrapping belong to the bound texture, so an empty unit has nothing
                // to set. Rectangle textures have no mipmaps and do not accept repeat wrapping,
                // hence linear filters and clamping.
                if (pass.aTextures[unit])
                {
                    glDriver.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                    glDriver.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                    glDriver.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                    glDriver.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                }
            }
            glDriver.glActiveTextureARB(GL_TEXTURE0);
            // The programs must be bound first, because local parameters go to whichever program
            // is current. They are sent again for every pass since quadVP serves two of them with
            // different values: w and h in the first, ones in the last.
            glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pass.iVertex);
            glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, pass.iFragment);
            for (GLuint i = 0; i < 2; ++i)
            {
                glDriver.glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, i, pass.aVertexLocals[i]);
                glDriver.glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, i, pass.aFragmentLocals[i]);
            }
            if (pass.bBlend)
            {
                glDriver.glEnable(GL_BLEND);
                glDriver.glBlendFunc(pass.eSource, pass.eDestination);
            }
            else
                glDriver.glDisable(GL_BLEND);
            glDriver.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDriver.glDisableClientState(GL_VERTEX_ARRAY);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDriver.glFinish();
    }
    // Deleting the framebuffers leaves the attached textures alive; they belong to main, which
    // releases them at the end.
    glDriver.glDeleteFramebuffersEXT(2, framebuffers);
    for (GLuint program : {quadVP, blurUVP, blurVVP, hiPassFP, blurUFP, blurVFP, saturationFP})
        glDriver.glDeleteProgramsARB(1, &program);
    // The context must send everything again after the raw side changed GL behind it.
    GFXDeviceContext::GetCurrent()->Reset();
}
} // namespace

int main(int argc, char** argv)
{
    static GFXDevice device;
    if (!QuarrionBench::OpenOffscreenDevice(device, kWidth, kHeight))
        return 1;
    pDevice = &device;
    pScene = MakeTexture(GFXTexture::kUsageOrdinary);
    for (int i = 0; i < 2; ++i)
    {
        aTargets[i] = MakeTexture(GFXTexture::kUsageRenderTarget);
        aDepths[i] = MakeTexture(GFXTexture::kUsageDepthRenderBuffer);
        // The order of the tests matters: the framebuffer is only created once both of its
        // textures exist.
        if (!aTargets[i] || !aDepths[i] ||
            !device.CreateRenderToFramebufferObject(aTargets[i], aDepths[i], aFramebuffers[i]))
        {
            std::fprintf(stderr, "No framebuffer object\n");
            return 1;
        }
    }
    // RawGL binds the scene to the rectangle target, so the scene must not be a power-of-two
    // texture. 1280 x 720 is not one in either dimension.
    if (!pScene || pScene->IsPowerOfTwo())
        return 1;
    benchmark::RegisterBenchmark("Bloom chain through the device", Device)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Bloom chain in raw GL", RawGL)->Unit(benchmark::kMillisecond);
    int result =
        QuarrionBench::RunComparisons(argc, argv, {{"Bloom chain through the device", "Bloom chain in raw GL"}});
    // Teardown runs from user to used: framebuffers, then the textures attached to them, then the
    // device. The result is kept until that is done.
    for (uint32_t& name : aFramebuffers)
        device.DestroyRenderToFramebufferObject(name);
    for (int i = 0; i < 2; ++i)
    {
        aTargets[i]->Release();
        aDepths[i]->Release();
    }
    pScene->Release();
    device.Shutdown();
    return result;
}
