// 10,000 queued debug lines of random ends and colours, drawn by one editor pass of an
// editor kernel's renderer over an empty scene whose display filter shows nothing else
// (so the pass's queue step does the work), against raw GL drawing the same lines the
// same way: the programs the device generates for the query material's unlit emissive
// draw, the colour in the material state and the program's locals, blending by its
// alpha, no depth test, and the unit-diagonal vertex buffer drawn as one line under a
// model matrix scaled by (b - a) and moved to a. Both run on Mesa's llvmpipe through
// SDL's offscreen driver and end with glFinish; their images are compared once.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"
#include "Bench/RawGLQuad.h"

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// The benchmark names in main spell out this number, in the registrations and in the compared
// pair, so they have to change along with it.
constexpr int kLines = 10000;
// Width and height of the square target, also used for the raw viewport and for reading the pixels
// back.
constexpr int kSize = 256;

struct Line
{
    Vector3 vA;
    Vector3 vB;
    GFXColor oColor;
};

// Set up once by MakeScene and then shared by both sides, so they draw the same lines through the
// same camera. main releases the scene at the end.
Scene* pScene = nullptr;
Object* pCamera = nullptr;
RendererEditionManager* pEditor = nullptr;
std::vector<Line> aLines;

// Needs an initialised editor kernel with its device open. A false return can leave the globals
// partly set; main then exits without drawing.
bool MakeScene()
{
    Kernel* kernel = Kernel::GetInstance();
    Renderer* renderer = kernel->GetMainRenderer();
    pEditor = renderer ? renderer->GetEditionManager() : nullptr;
    pScene = kernel->GetSceneFactory()->CreatePersistantScene(String("Bench"));
    if (!pEditor || !pScene || !pScene->GetEditionManager())
        return false;
    pScene->GetEditionManager()->SetDisplayFilter(0);
    // Black, like the clear colour in RawFrame. The count of lit pixels in main also depends on
    // it, since it takes any non-black pixel as drawn.
    pScene->SetBackgroundColor(GFXColor(0x000000FF));
    pCamera = pScene->CreateObject(Object::kTypeCamera);
    if (!pCamera)
        return false;
    // Line ends lie within -10 to 10 on each axis, so along z they are 20 to 40 units from the
    // camera.
    pCamera->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 30.0f), Transform::kParentSpace);
    pCamera->Update(true);
    pScene->SetActiveCamera(pCamera);
    // A fixed seed repeats the same lines from run to run. Another compiler or standard library
    // may produce different ones, but both sides still read the same aLines.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    std::uniform_int_distribution<uint32_t> color(0, 0xFFFFFFFFu);
    // Setting bit 0x10 keeps the alpha byte at 16 or more, about 0.06, so that no line is fully
    // transparent: 0x12345600 becomes 0x12345610.
    for (int i = 0; i < kLines; ++i)
        aLines.push_back({Vector3(coordinate(random), coordinate(random), coordinate(random)),
                          Vector3(coordinate(random), coordinate(random), coordinate(random)),
                          GFXColor(color(random) | 0x10u)});
    return true;
}

// The lines are queued anew for each frame, so the measured time covers the queueing as well as
// the pass that draws them.
void EngineFrame()
{
    for (const Line& line : aLines)
        pEditor->QueryDraw3DLine(line.vA, line.vB, line.oColor);
    Kernel::GetInstance()->GetMainRenderer()->Draw(pScene, true);
    // Waits until GL has finished the frame. Without it the timer could stop while drawing is
    // still pending; RawFrame ends the same way.
    glDriver.glFinish();
}

using RawPrograms = QuarrionBench::DevicePrograms;

// The programs the device sets up for a queued line: the query material, no lights,
// the unit line's buffer.
RawPrograms GetRawPrograms()
{
    // Needs MakeScene to have run, for pEditor. The programs are read after the material,
    // primitive type and vertex source are set and before they are cleared again, because they
    // belong to that state.
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXMaterial* material = pEditor->GetInternalMaterial(RendererEditionManager::kMaterialQuery);
    GFXMeshSubset* line = pEditor->GetInternalMesh(RendererEditionManager::kMeshUnitLine)->GetSubset(0);
    device->BeginScene(true);
    device->RemoveAllLights();
    // This colour is not the one drawn: RawFrame supplies each line's own through glMaterialfv,
    // glColor4f and the locals.
    material->SetEmissive(GFXColor(0xFFFFFF80));
    material->SetAmbient(GFXColor(0x000000FF));
    material->SetDiffuse(GFXColor(0x000000FF));
    material->SetSpecular(GFXColor(0x000000FF));
    device->SetMaterial(material);
    device->SetPrimitiveType(line->GetPrimitiveType());
    device->SetVertexSource(line->GetVB());
    device->SetIndexSource(nullptr);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const RawPrograms programs = QuarrionBench::GetDevicePrograms(*device);
    device->SetMaterial(nullptr);
    device->SetVertexSource(nullptr);
    device->EndScene();
    context->Reset();
    context->ApplyChanges();
    return programs;
}

// Takes the byte that starts at bit shift and maps 0..255 to 0..1. For 0x336699FF and shift 16 the
// byte is 0x66, or 102, giving 0.4.
float Channel(uint32_t rgba, int shift)
{
    return float((rgba >> shift) & 0xFF) / 255.0f;
}

// Sets the viewport, clear colour, depth test and blending itself on each call, so it does not
// lean on what an engine frame left behind.
void RawFrame(const RawPrograms& programs)
{
    const ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    const GLuint buffer =
        pEditor->GetInternalMesh(RendererEditionManager::kMeshUnitLine)->GetSubset(0)->GetVB()->GetHardwareHandle();
    glDriver.glViewport(0, 0, kSize, kSize);
    glDriver.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDriver.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDriver.glDisable(GL_DEPTH_TEST);
    glDriver.glEnable(GL_BLEND);
    // Each line is mixed with what is already there, so where lines cross the result depends on
    // drawing order. The loop follows aLines, the order in which EngineFrame queues them.
    glDriver.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDriver.glMatrixMode(GL_PROJECTION);
    glDriver.glLoadMatrixf(camera->GetProjectionMatrix().m);
    for (const Line& line : aLines)
    {
        // Only the diagonal and the translation are written, so the default Matrix44 has to be the
        // identity. With vA = (1, 2, 3) and vB = (4, 2, 1), d is (3, 0, -2): the buffer's origin
        // lands on vA and its corner (1, 1, 1) on vB.
        Matrix44 model;
        const Vector3 d = line.vB - line.vA;
        model.m[0] = d.x;
        model.m[5] = d.y;
        model.m[10] = d.z;
        model.m[12] = line.vA.x;
        model.m[13] = line.vA.y;
        model.m[14] = line.vA.z;
        glDriver.glMatrixMode(GL_MODELVIEW);
        // The view matrix is loaded afresh for each line because glMultMatrixf changes the current
        // matrix in place; otherwise the model matrices would pile up.
        glDriver.glLoadMatrixf(camera->GetViewMatrix().m);
        glDriver.glMultMatrixf(model.m);
        const uint32_t rgba = line.oColor.GetRGBA();
        const float alpha = Channel(rgba, 0);
        const float emissive[4] = {Channel(rgba, 24), Channel(rgba, 16), Channel(rgba, 8), alpha};
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
        glDriver.glColor4f(emissive[0], emissive[1], emissive[2], alpha);
        // Only the alpha in the first row varies from line to line; the other values are constant.
        const float locals[5][4] = {{0, 0, 0, alpha}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
        QuarrionBench::DrawRawGLLine(programs.iVertexProgram, programs.iFragmentProgram, locals, buffer);
    }
    glDriver.glDisable(GL_BLEND);
    glDriver.glFinish();
}

void EngineDraw(benchmark::State& state)
{
    for (auto _ : state)
        EngineFrame();
}

void RawGL(benchmark::State& state)
{
    // Fetched before the timed loop, so the device setup does not count against the raw side.
    const RawPrograms programs = GetRawPrograms();
    for (auto _ : state)
        RawFrame(programs);
}
} // namespace

int main(int argc, char** argv)
{
    // llvmpipe allocates and frees its large per-frame bins at every flush.
    QuarrionBench::KeepFreedMemory();
    // The order of these conditions matters: the kernel starts first, then the device opens, then
    // its capabilities are read, and the scene is made last. The first failure skips the rest.
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->Init(Kernel::kModeEditor) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), kSize, kSize) ||
        !kernel->GetGFXDevice()->GetCaps().bARBVertexProgram || !kernel->GetGFXDevice()->GetCaps().bARBFragmentProgram ||
        !MakeScene())
    {
        std::fprintf(stderr, "No GL device with vertex and fragment programs, or no editor pass\n");
        return 1;
    }
    // Both sides once, warming them, and their images compared.
    EngineFrame();
    // Read back before RawFrame clears and redraws the target.
    const std::vector<uint8_t> engineImage = QuarrionBench::ReadTargetPixels(kSize, kSize);
    const RawPrograms programs = GetRawPrograms();
    RawFrame(programs);
    const std::vector<uint8_t> rawImage = QuarrionBench::ReadTargetPixels(kSize, kSize);
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < engineImage.size(); i += 4)
    {
        bool differs = false;
        // Compares red, green and blue and leaves alpha out. A gap of 2 passes as rounding, so 100
        // against 102 is equal and 100 against 103 differs.
        for (size_t c = 0; c < 3; ++c)
            differs = differs || std::abs(int(engineImage[i + c]) - int(rawImage[i + c])) > 2;
        differing += differs ? 1 : 0;
        lit += (engineImage[i] | engineImage[i + 1] | engineImage[i + 2]) ? 1 : 0;
    }
    std::printf("Pixels: %zu lit by the editor pass, %zu differing from raw GL by more than 2\n", lit, differing);
    // Warns when the differing pixels exceed one percent of the lit ones: with 50,000 lit, 500
    // pass and 501 do not. The benchmarks run either way.
    if (differing * 100 > lit)
        std::printf("The two sides draw unlike images: the ratio below compares unequal work\n");
    benchmark::RegisterBenchmark("Editor pass 10000 queued lines", EngineDraw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL 10000 lines, device programs", RawGL)->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(
        argc, argv, {{"Editor pass 10000 queued lines", "Raw GL 10000 lines, device programs"}});
    // The scene and its objects go before the kernel shuts down, and pCamera must not be used from
    // here on.
    pScene->RemoveAllObjects();
    pScene->Release();
    kernel->Shutdown();
    return result;
}
