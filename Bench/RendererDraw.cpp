// A frame of 2,000 shape objects (an indexed quad each, in eight emissive materials)
// through Renderer::Draw (object updates, culling, display lists, sorting, batching,
// device set-up and draws), against raw GL drawing the same quads with the programs
// the device generates for them. Both run on Mesa's llvmpipe through SDL's offscreen
// driver and end with glFinish.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"
#include "Bench/RawGLQuad.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdio>
#include <cstring>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kMeshes = 2000;
constexpr int kMaterials = 8;

Scene* pScene = nullptr;
Object* pCamera = nullptr;
GFXMesh* pMesh = nullptr;
GFXMaterial* aMaterials[kMaterials] = {};
Vector3 aPositions[kMeshes];

bool MakeScene()
{
    Kernel* kernel = Kernel::GetInstance();
    pScene = kernel->GetSceneFactory()->CreatePersistantScene(String("Bench"));
    pMesh = static_cast<GFXMesh*>(kernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh));
    if (!pScene || !pMesh)
        return false;
    GFXMeshSubset* subset = pMesh->CreateSubset();
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    if (!subset || !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, 4, &vertices) ||
        !GFXIndexBuffer::Create(2, 0, 6, &indices))
        return false;
    const float corners[4][8] = {{-1, -1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 0},
                                 {1, 1, 0, 0, 0, 1, 1, 1},   {-1, 1, 0, 0, 0, 1, 0, 1}};
    vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    std::memcpy(vertices->GetLockedData(), corners, sizeof(corners));
    vertices->Unlock();
    const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    std::memcpy(indices->GetLockedData(), triangles, sizeof(triangles));
    indices->Unlock();
    subset->SetVB(vertices);
    subset->SetIB(indices);
    vertices->Release();
    indices->Release();
    subset->ComputeBoundingBox();
    pMesh->ComputeBoundingVolumes();
    for (int i = 0; i < kMaterials; ++i)
    {
        aMaterials[i] =
            static_cast<GFXMaterial*>(kernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMaterial));
        aMaterials[i]->SetEmissive(GFXColor(0x20202000u * static_cast<uint32_t>(i + 1) | 0xFFu));
        aMaterials[i]->SetDiffuse(GFXColor(0x000000FF));
        aMaterials[i]->SetAmbient(GFXColor(0x000000FF));
    }
    for (int mesh = 0; mesh < kMeshes; ++mesh)
    {
        Object* object = pScene->CreateObject(Object::kTypeShape);
        if (!object || !object->GetShapeAttributes()->CreateMeshInstance(pMesh))
            return false;
        object->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, aMaterials[mesh % kMaterials]);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        aPositions[mesh] = Vector3(float(mesh % 50) - 24.5f, float(mesh / 50) - 19.5f, -float(mesh % 7));
        object->GetTransform().SetTranslation(aPositions[mesh], Transform::kParentSpace);
        object->GetTransform().SetScale(Vector3(0.4f, 0.4f, 0.4f));
        object->Update(true);
    }
    pCamera = pScene->CreateObject(Object::kTypeCamera);
    if (!pCamera)
        return false;
    pCamera->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 40.0f), Transform::kParentSpace);
    pCamera->Update(true);
    pScene->SetActiveCamera(pCamera);
    return true;
}

void RendererDraw(benchmark::State& state)
{
    Renderer* renderer = Kernel::GetInstance()->GetMainRenderer();
    for (auto _ : state)
    {
        renderer->Draw(pScene, true);
        glDriver.glFinish();
    }
}

// The same quads drawn by hand: the camera's matrices, each quad's model matrix and
// emissive colour, the device's programs for the material, the streams and the draw.
void RawGL(benchmark::State& state)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXVertexBuffer* vertices = pMesh->GetSubset(0)->GetVB();
    GFXIndexBuffer* indices = pMesh->GetSubset(0)->GetIB();
    device->BeginScene(true);
    device->SetMaterial(aMaterials[0]);
    device->SetVertexSource(vertices);
    device->SetIndexSource(indices);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    device->SetupRS();
    device->SetupVPU();
    device->SetupFPU();
    device->SetupVPU2();
    const GLuint vertexProgram = context->GetVertexProgram();
    const GLuint fragmentProgram = context->GetFragmentProgram();
    device->PostDrawCleanup();
    device->SetMaterial(nullptr);
    device->SetVertexSource(nullptr);
    device->SetIndexSource(nullptr);
    device->EndScene();
    context->Reset();
    context->ApplyChanges();
    Matrix44 projection;
    projection.CreatePersp(1.0f, 0.75f, 0.1f, 1000.0f);
    Matrix44 view;
    view.m[14] = -40.0f;
    const float locals[5][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    for (auto _ : state)
    {
        glDriver.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glDriver.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDriver.glEnable(GL_DEPTH_TEST);
        glDriver.glMatrixMode(GL_PROJECTION);
        glDriver.glLoadMatrixf(projection.m);
        for (int mesh = 0; mesh < kMeshes; ++mesh)
        {
            Matrix44 model;
            model.m[0] = model.m[5] = model.m[10] = 0.4f;
            model.m[12] = aPositions[mesh].x;
            model.m[13] = aPositions[mesh].y;
            model.m[14] = aPositions[mesh].z;
            glDriver.glMatrixMode(GL_MODELVIEW);
            glDriver.glLoadMatrixf(view.m);
            glDriver.glMultMatrixf(model.m);
            const uint32_t rgba = aMaterials[mesh % kMaterials]->GetEmissive().GetRGBA();
            const float emissive[4] = {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                                       float((rgba >> 8) & 0xFF) / 255.0f, 1.0f};
            glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
            QuarrionBench::DrawRawGLQuad(vertexProgram, fragmentProgram, locals,
                                         vertices->GetHardwareHandle(), indices->GetHardwareHandle());
        }
        glDriver.glDisable(GL_DEPTH_TEST);
        glDriver.glFinish();
    }
}
} // namespace

int main(int argc, char** argv)
{
    // llvmpipe allocates and frees its large per-frame bins at every flush.
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 256, 256) ||
        !kernel->GetGFXDevice()->GetCaps().bARBVertexProgram || !kernel->GetGFXDevice()->GetCaps().bARBFragmentProgram ||
        !kernel->GetMainRenderer() || !MakeScene())
    {
        std::fprintf(stderr, "No GL device with vertex and fragment programs\n");
        return 1;
    }
    benchmark::RegisterBenchmark("Renderer::Draw 2000 meshes", RendererDraw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL 2000 meshes, device programs", RawGL)->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(
        argc, argv, {{"Renderer::Draw 2000 meshes", "Raw GL 2000 meshes, device programs"}});
    pScene->RemoveAllObjects();
    pScene->Release();
    for (GFXMaterial* material : aMaterials)
        material->Release();
    pMesh->Release();
    kernel->Shutdown();
    return result;
}
