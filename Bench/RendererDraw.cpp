// A frame of 2,000 shape objects (an indexed square of 5 x 5 cells each, in eight
// emissive materials) through Renderer::Draw (object updates, culling, display lists,
// sorting, device set-up and draws), against raw GL drawing the same squares with the
// programs the device generates for them, with the camera's matrices and the clear
// colour the renderer leaves on the device; main checks that both leave the same
// picture before timing them. Each square has more vertices than the renderer merges
// into its batches and all are in view, so both sides make one GL draw per object:
// the ratio compares like work, and the draws each side makes in a frame are counted
// and printed. Both run on Mesa's llvmpipe through SDL's offscreen driver and end with
// glFinish.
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
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kMeshes = 2000;
constexpr int kMaterials = 8;
// Vertices along each side of a square: 36 in all, above the 32 a batched subset holds.
constexpr int kGridSide = 6;
constexpr int kGridVertices = kGridSide * kGridSide;
constexpr int kGridIndices = 6 * (kGridSide - 1) * (kGridSide - 1);
constexpr float kCameraDistance = 100.0f;
constexpr uint16_t kTargetSize = 256;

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
    if (!subset ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, kGridVertices, &vertices) ||
        !GFXIndexBuffer::Create(2, 0, kGridIndices, &indices))
        return false;
    // Position, normal, texture coordinates.
    float grid[kGridVertices][8];
    for (int row = 0; row < kGridSide; ++row)
        for (int column = 0; column < kGridSide; ++column)
        {
            const float u = float(column) / float(kGridSide - 1), v = float(row) / float(kGridSide - 1);
            const float vertex[8] = {2.0f * u - 1.0f, 2.0f * v - 1.0f, 0, 0, 0, 1, u, v};
            std::memcpy(grid[row * kGridSide + column], vertex, sizeof(vertex));
        }
    vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    std::memcpy(vertices->GetLockedData(), grid, sizeof(grid));
    vertices->Unlock();
    uint16_t triangles[kGridIndices];
    int next = 0;
    for (int row = 0; row + 1 < kGridSide; ++row)
        for (int column = 0; column + 1 < kGridSide; ++column)
        {
            const uint16_t corner = uint16_t(row * kGridSide + column);
            const uint16_t cell[6] = {corner, uint16_t(corner + 1), uint16_t(corner + kGridSide + 1),
                                      corner, uint16_t(corner + kGridSide + 1), uint16_t(corner + kGridSide)};
            std::memcpy(triangles + next, cell, sizeof(cell));
            next += 6;
        }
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
    // Far enough for every square to be in view: the renderer culls none, and both
    // sides draw all of them.
    pCamera->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, kCameraDistance), Transform::kParentSpace);
    pCamera->Update(true);
    pScene->SetActiveCamera(pCamera);
    return true;
}

// The GL draws made while counting: every draw entry point goes through a counter.
int iDraws = 0;
decltype(glDriver) oUncounted;

void CountedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    ++iDraws;
    oUncounted.glDrawElements(mode, count, type, indices);
}

void CountedDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    ++iDraws;
    oUncounted.glDrawArrays(mode, first, count);
}

void CountedDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices)
{
    ++iDraws;
    oUncounted.glDrawRangeElementsEXT(mode, start, end, count, type, indices);
}

void RendererFrame()
{
    Kernel::GetInstance()->GetMainRenderer()->Draw(pScene, true);
    glDriver.glFinish();
}

// The programs the device generates for the squares' material, and the camera's
// matrices and the clear colour the renderer's frame leaves on the device.
struct RawPrograms
{
    QuarrionBench::DevicePrograms oPrograms;
    Matrix44 mProjection;
    Matrix44 mView;
    GFXColor oClearColor{0x000000FF};
};

RawPrograms GetRawPrograms()
{
    // A frame of the renderer sets the camera's matrices on the device.
    RendererFrame();
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXVertexBuffer* vertices = pMesh->GetSubset(0)->GetVB();
    GFXIndexBuffer* indices = pMesh->GetSubset(0)->GetIB();
    device->BeginScene(true);
    device->SetMaterial(aMaterials[0]);
    device->SetVertexSource(vertices);
    device->SetIndexSource(indices);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const RawPrograms programs{QuarrionBench::GetDevicePrograms(*device), device->GetInputDatas().mProjMatrix,
                               device->GetInputDatas().mViewMatrix, device->GetInputDatas().oClearColor};
    device->SetMaterial(nullptr);
    device->SetVertexSource(nullptr);
    device->SetIndexSource(nullptr);
    device->EndScene();
    context->Reset();
    context->ApplyChanges();
    return programs;
}

// The same squares drawn by hand: the camera's matrices, each square's model matrix and
// emissive colour, the device's programs for the material, the streams and the draw.
void RawFrame(const RawPrograms& programs)
{
    GFXVertexBuffer* vertices = pMesh->GetSubset(0)->GetVB();
    GFXIndexBuffer* indices = pMesh->GetSubset(0)->GetIB();
    const Matrix44& projection = programs.mProjection;
    const Matrix44& view = programs.mView;
    const float locals[5][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    const uint32_t clear = programs.oClearColor.GetRGBA();
    glDriver.glClearColor(float(clear >> 24) / 255.0f, float((clear >> 16) & 0xFF) / 255.0f,
                          float((clear >> 8) & 0xFF) / 255.0f, float(clear & 0xFF) / 255.0f);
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
        QuarrionBench::DrawRawGLQuad(programs.oPrograms.iVertexProgram, programs.oPrograms.iFragmentProgram, locals,
                                     vertices->GetHardwareHandle(), indices->GetHardwareHandle(), kGridIndices);
    }
    glDriver.glDisable(GL_DEPTH_TEST);
    glDriver.glFinish();
}

// The GL draws one frame makes.
template <typename Frame>
int CountDraws(const Frame& frame)
{
    oUncounted = glDriver;
    glDriver.glDrawElements = &CountedDrawElements;
    glDriver.glDrawArrays = &CountedDrawArrays;
    if (glDriver.glDrawRangeElementsEXT)
        glDriver.glDrawRangeElementsEXT = &CountedDrawRangeElements;
    iDraws = 0;
    frame();
    glDriver = oUncounted;
    return iDraws;
}

// The picture a frame leaves (each side clears the target first).
template <typename Frame>
std::vector<uint8_t> PictureOf(const Frame& frame)
{
    frame();
    return QuarrionBench::ReadTargetPixels(kTargetSize, kTargetSize);
}

void RendererDraw(benchmark::State& state)
{
    for (auto _ : state)
        RendererFrame();
}

void RawGL(benchmark::State& state)
{
    const RawPrograms programs = GetRawPrograms();
    for (auto _ : state)
        RawFrame(programs);
}
} // namespace

int main(int argc, char** argv)
{
    // llvmpipe allocates and frees its large per-frame bins at every flush.
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->Init(Kernel::kModePlayer) ||
        !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), kTargetSize, kTargetSize) ||
        !kernel->GetGFXDevice()->GetCaps().bARBVertexProgram || !kernel->GetGFXDevice()->GetCaps().bARBFragmentProgram ||
        !kernel->GetMainRenderer() || !MakeScene())
    {
        std::fprintf(stderr, "No GL device with vertex and fragment programs\n");
        return 1;
    }
    const RawPrograms programs = GetRawPrograms();
    const int engineDraws = CountDraws([] { RendererFrame(); });
    const int rawDraws = CountDraws([&] { RawFrame(programs); });
    std::printf("GL draws in a frame: Renderer::Draw %d, raw GL %d\n", engineDraws, rawDraws);
    if (engineDraws != rawDraws)
        std::printf("The two sides draw unlike work: the ratio below compares unequal frames\n");
    if (PictureOf([] { RendererFrame(); }) != PictureOf([&] { RawFrame(programs); }))
    {
        std::fprintf(stderr, "The renderer and the raw GL side draw different pictures\n");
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
