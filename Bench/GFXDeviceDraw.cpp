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

#include <cstdlib>
#include <cstring>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kMeshes = 2000;
constexpr int kMaterials = 8;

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

void DeviceDraw(benchmark::State& state)
{
    // The reference side sets GL state behind the device's context.
    GFXDeviceContext::GetCurrent()->ForgetGLState();
    for (auto _ : state)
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
}

// What the device sends per mesh, written out by hand: the matrices, the material and
// light colours, the two programs with their locals, the streams and the draw. The
// state the device keeps for every mesh is set once per frame: the base texture has
// alpha, so the colour is blended over the target after an alpha test, and the faces
// are shaded smooth with their backs culled.
void RawGL(benchmark::State& state)
{
    // The programs and fragment locals of the pass, as the device chose them.
    pDevice->SetMaterial(aMaterials[0]);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    pDevice->GetDrawInputs().aPassDirectionalLights.Add(&oLight);
    pDevice->SetupRS();
    pDevice->SetupVPU();
    pDevice->SetupFPU();
    pDevice->SetupVPU2();
    const GLuint vertexProgram = context->GetVertexProgram();
    const GLuint fragmentProgram = context->GetFragmentProgram();
    pDevice->PostDrawCleanup();
    pDevice->GetDrawInputs().aPassDirectionalLights.RemoveAll(false);
    context->Reset();
    context->ApplyChanges();
    const float locals[5][4] = {{0, 0, 0, 1}, {1, -1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    const Matrix44 identity;
    const float black[4] = {0, 0, 0, 0};
    const float toLight[4] = {0.6f, 0.0f, 0.8f, 0.0f};
    for (auto _ : state)
    {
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
        for (int mesh = 0; mesh < kMeshes; ++mesh)
        {
            const Matrix44 model = ModelOf(mesh);
            glDriver.glMatrixMode(GL_PROJECTION);
            glDriver.glLoadMatrixf(identity.m);
            glDriver.glMatrixMode(GL_MODELVIEW);
            glDriver.glLoadMatrixf(identity.m);
            glDriver.glMultMatrixf(model.m);
            const uint32_t rgba = aMaterials[mesh % kMaterials]->GetDiffuse().GetRGBA();
            const float diffuse[4] = {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                                      float((rgba >> 8) & 0xFF) / 255.0f, 1.0f};
            glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
            glDriver.glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
            glDriver.glLightfv(GL_LIGHT0, GL_POSITION, toLight);
            QuarrionBench::DrawRawGLQuad(vertexProgram, fragmentProgram, locals,
                                         pVertices->GetHardwareHandle(), pIndices->GetHardwareHandle());
        }
        glDriver.glDisable(GL_CULL_FACE);
        glDriver.glShadeModel(GL_FLAT);
        glDriver.glDisable(GL_ALPHA_TEST);
        glDriver.glDisable(GL_BLEND);
        glDriver.glDisable(GL_LIGHTING);
        glDriver.glDisable(GL_TEXTURE_2D);
        glDriver.glFinish();
    }
}
} // namespace

int main(int argc, char** argv)
{
    // llvmpipe allocates and frees its large per-frame bins at every flush.
    QuarrionBench::KeepFreedMemory();
    static GFXDevice device;
    pDevice = &device;
    if (!QuarrionBench::OpenOffscreenDevice(device, 256, 256) ||
        !device.GetCaps().bARBVertexProgram || !device.GetCaps().bARBFragmentProgram || !device.BeginScene(true) ||
        !MakeScene())
    {
        std::fprintf(stderr, "No GL device with vertex and fragment programs\n");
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
