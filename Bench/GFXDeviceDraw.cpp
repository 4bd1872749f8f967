// 2,000 small meshes (a textured, indexed quad each) in eight materials under one
// directional light, drawn through GFXDevice::Draw on the program path, against raw GL
// making the same draws with the same generated programs and locals, on Mesa's
// llvmpipe through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"
#include "Bench/RawGLQuad.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kMeshes = 2000;
constexpr int kMaterials = 8;
constexpr uint16_t kTargetSize = 256;

GFXDevice* pDevice = nullptr;
GFXVertexBuffer* pVertices = nullptr;
GFXIndexBuffer* pIndices = nullptr;
GFXTexture* pTexture = nullptr;
GFXMaterial* aMaterials[kMaterials] = {};
GFXLight oLight;

Matrix44 ModelOf(int mesh)
{
    Matrix44 model;
    model.m[0] = model.m[5] = model.m[10] = 0.02f;
    model.m[12] = static_cast<float>(mesh % 50) / 25.0f - 1.0f;
    model.m[13] = static_cast<float>(mesh / 50) / 20.0f - 1.0f;
    return model;
}

bool MakeScene()
{
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, 4, &pVertices) ||
        !GFXIndexBuffer::Create(2, 0, 6, &pIndices))
        return false;
    const float vertices[4][8] = {{-1, -1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 0},
                                  {1, 1, 0, 0, 0, 1, 1, 1},   {-1, 1, 0, 0, 0, 1, 0, 1}};
    pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    std::memcpy(pVertices->GetLockedData(), vertices, sizeof(vertices));
    pVertices->Unlock();
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    std::memcpy(pIndices->GetLockedData(), indices, sizeof(indices));
    pIndices->Unlock();
    pTexture = new GFXTexture();
    if (!pTexture->CreateColor32(8, 8, 0, 0, nullptr, 3, false))
        return false;
    for (int i = 0; i < kMaterials; ++i)
    {
        aMaterials[i] = new GFXMaterial();
        aMaterials[i]->SetDiffuse(GFXColor(0x20202000u * static_cast<uint32_t>(i + 1) | 0xFFu));
        aMaterials[i]->SetTextureEffectType(1);
        aMaterials[i]->SetMap(GFXMaterial::kMapBase, pTexture, GFXMaterial::kMapTypeTexture);
    }
    oLight.eType = GFXLight::kLightTypeDirectional;
    oLight.vPositionOrDirection = Vector3(-0.6f, 0.0f, -0.8f);
    oLight.oColor = GFXColor(0xFFFFFFFF);
    pDevice->SetVertexSource(pVertices);
    pDevice->SetIndexSource(pIndices);
    pDevice->SetPrimitiveType(0);
    pDevice->ResetMaterialOverrides();
    pDevice->AddLight(&oLight);
    return true;
}

void DrawDeviceFrame()
{
    for (int mesh = 0; mesh < kMeshes; ++mesh)
    {
        const Matrix44 model = ModelOf(mesh);
        pDevice->SetModelMatrix(&model, nullptr);
        pDevice->SetMaterial(aMaterials[mesh % kMaterials]);
        pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    }
    glDriver.glFinish();
}

void DeviceDraw(benchmark::State& state)
{
    // The reference side sets GL state behind the device's context.
    GFXDeviceContext::GetCurrent()->ForgetGLState();
    for (auto _ : state)
        DrawDeviceFrame();
}

// What the device sends per mesh, written out by hand: the matrices, the material's
// colour as the current colour and as the light's diffuse, the light's direction in
// the mesh's space (the programs light there, so it goes through the inverse of the
// model's rotation and scale), the two programs, the streams and the draw. What stays
// the same for every mesh is set once per frame: the projection, the black emission,
// the fragment locals, the base texture, which has alpha, so the colour is blended
// over the target after an alpha test, and the faces shaded smooth with their backs
// culled. Both sides leave the same picture, which main checks before timing them.
using QuarrionBench::DevicePrograms;

// The programs of the pass as the device chose them, with the filtering and
// addressing its draws leave on the texture (which the sampler's cost depends on).
DevicePrograms PrepareRawGL()
{
    pDevice->SetMaterial(aMaterials[0]);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    pDevice->GetDrawInputs().aPassDirectionalLights.Add(&oLight);
    const DevicePrograms programs = QuarrionBench::GetDevicePrograms(*pDevice);
    pDevice->GetDrawInputs().aPassDirectionalLights.RemoveAll(false);
    context->Reset();
    context->ApplyChanges();
    glDriver.glBindTexture(GL_TEXTURE_2D, pTexture->GetHardwareHandle());
    glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return programs;
}

void DrawRawGLFrame(const DevicePrograms& programs)
{
    static const float kLocals[5][4] = {{0, 0, 0, 1}, {1, -1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    static const float kBlack[4] = {0, 0, 0, 0};
    const Matrix44 identity;
    const glm::vec3 toLight(0.6f, 0.0f, 0.8f);
    glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, kBlack);
    glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, programs.iFragmentProgram);
    for (GLuint i = 0; i < 5; ++i)
        glDriver.glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, i, kLocals[i]);
    glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDriver.glEnable(GL_TEXTURE_2D);
    glDriver.glBindTexture(GL_TEXTURE_2D, pTexture->GetHardwareHandle());
    glDriver.glEnable(GL_LIGHTING);
    glDriver.glEnable(GL_LIGHT0);
    glDriver.glEnable(GL_BLEND);
    glDriver.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDriver.glEnable(GL_ALPHA_TEST);
    glDriver.glAlphaFunc(GL_GREATER, 0.0f);
    glDriver.glShadeModel(GL_SMOOTH);
    glDriver.glEnable(GL_CULL_FACE);
    glDriver.glCullFace(GL_BACK);
    glDriver.glMatrixMode(GL_PROJECTION);
    glDriver.glLoadMatrixf(identity.m);
    glDriver.glMatrixMode(GL_MODELVIEW);
    for (int mesh = 0; mesh < kMeshes; ++mesh)
    {
        const Matrix44 model = ModelOf(mesh);
        glDriver.glLoadMatrixf(identity.m);
        glDriver.glMultMatrixf(model.m);
        const uint32_t rgba = aMaterials[mesh % kMaterials]->GetDiffuse().GetRGBA();
        glDriver.glColor4ub(GLubyte(rgba >> 24), GLubyte(rgba >> 16), GLubyte(rgba >> 8), GLubyte(rgba));
        const float diffuse[4] = {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                                  float((rgba >> 8) & 0xFF) / 255.0f, 1.0f};
        glDriver.glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        const glm::mat3 rotationScale(glm::make_mat4(model.m));
        const glm::vec3 toLightInMesh = glm::inverse(rotationScale) * toLight;
        const float position[4] = {toLightInMesh.x, toLightInMesh.y, toLightInMesh.z, 0.0f};
        glDriver.glLightfv(GL_LIGHT0, GL_POSITION, position);
        QuarrionBench::DrawRawGLQuad(programs.iVertexProgram, programs.iFragmentProgram, nullptr,
                                     pVertices->GetHardwareHandle(), pIndices->GetHardwareHandle(), 6, 4);
    }
    glDriver.glDisable(GL_CULL_FACE);
    glDriver.glShadeModel(GL_FLAT);
    glDriver.glDisable(GL_ALPHA_TEST);
    glDriver.glDisable(GL_BLEND);
    glDriver.glDisable(GL_LIGHTING);
    glDriver.glDisable(GL_TEXTURE_2D);
    glDriver.glFinish();
}

void RawGL(benchmark::State& state)
{
    const DevicePrograms programs = PrepareRawGL();
    for (auto _ : state)
        DrawRawGLFrame(programs);
}

// The picture a frame leaves on a cleared target.
template <typename Frame>
std::vector<uint8_t> PictureOf(const Frame& frame)
{
    glDriver.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDriver.glClear(GL_COLOR_BUFFER_BIT);
    frame();
    return QuarrionBench::ReadTargetPixels(kTargetSize, kTargetSize);
}

// True when both sides draw the same picture, with some of it lit.
bool SidesDrawTheSamePicture()
{
    GFXDeviceContext::GetCurrent()->ForgetGLState();
    const std::vector<uint8_t> device = PictureOf(DrawDeviceFrame);
    const DevicePrograms programs = PrepareRawGL();
    const std::vector<uint8_t> raw = PictureOf([&programs] { DrawRawGLFrame(programs); });
    GFXDeviceContext::GetCurrent()->ForgetGLState();
    const auto lit = std::count_if(device.begin(), device.end(), [](uint8_t channel) { return channel > 16; });
    return device == raw && lit > 0;
}
} // namespace

int main(int argc, char** argv)
{
    // llvmpipe allocates and frees its large per-frame bins at every flush.
    QuarrionBench::KeepFreedMemory();
    static GFXDevice device;
    pDevice = &device;
    if (!QuarrionBench::OpenOffscreenDevice(device, kTargetSize, kTargetSize) ||
        !device.GetCaps().bARBVertexProgram || !device.GetCaps().bARBFragmentProgram || !device.BeginScene(true) ||
        !MakeScene())
    {
        std::fprintf(stderr, "No GL device with vertex and fragment programs\n");
        return 1;
    }
    if (!SidesDrawTheSamePicture())
    {
        std::fprintf(stderr, "The device and the raw GL side draw different pictures\n");
        return 1;
    }
    benchmark::RegisterBenchmark("GFXDevice::Draw 2000 meshes", DeviceDraw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL 2000 meshes", RawGL)->Unit(benchmark::kMillisecond);
    int result =
        QuarrionBench::RunComparisons(argc, argv, {{"GFXDevice::Draw 2000 meshes", "Raw GL 2000 meshes"}});
    device.EndScene();
    for (GFXMaterial* material : aMaterials)
        material->Release();
    pTexture->Release();
    pIndices->Release();
    pVertices->Release();
    device.Shutdown();
    return result;
}
