// The caster maps of a frame: four cascades of 1,000 box casters through
// RendererShadowManager::PrepareDraw (method check, caster filtering, cascade matrices,
// caster drawing through the device), against raw GL drawing the same casters, culled
// by the same light frustums, depth-only into four depth framebuffer objects with the
// manager's cascade matrices. Both run on Mesa's llvmpipe through SDL's offscreen
// driver and end with glFinish.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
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
// Laid out by MakeScene as 40 columns and 25 rows.
constexpr int kCasters = 1000;
// Given to the shadow manager in main and used by the raw side to size its arrays, so both sides
// draw the same number of maps.
constexpr int kCascades = 4;
constexpr int kMapSize = 512;

// Created by MakeScene, shared by both benchmarks and taken down at the end of main.
Scene* pScene = nullptr;
Object* pCamera = nullptr;
Object* pLight = nullptr;
Object* pGround = nullptr;
GFXMesh* pBoxMesh = nullptr;
GFXMesh* pGroundMesh = nullptr;
GFXMaterial* pMaterial = nullptr;
std::vector<Object*> aCasters;

// An indexed mesh of the corners (x, y, z each) and triangles.
GFXMesh* MakeMesh(const std::vector<float>& corners, const std::vector<uint16_t>& triangles)
{
    // Returns null if the mesh, its subset or either buffer can't be created; MakeScene checks for
    // that after making both meshes. The indices are 16-bit, so a mesh can address at most 65,536
    // vertices.
    GFXMesh* mesh =
        static_cast<GFXMesh*>(Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh));
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    const uint32_t count = uint32_t(corners.size() / 3);
    if (!subset ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, count, &vertices) ||
        !GFXIndexBuffer::Create(2, 0, uint32_t(triangles.size()), &indices))
        return nullptr;
    vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    // The vertex format interleaves position, normal and texture coordinates, so the positions are
    // copied one by one, a stride apart. Just the 12 bytes of each position are written.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(vertices->GetLockedData() + i * vertices->GetStride() + vertices->GetPositionOffset(),
                    &corners[3 * i], 12);
    vertices->Unlock();
    indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    // Indices are packed two bytes each, which matches the index size of 2 given to Create, so a
    // single copy does.
    std::memcpy(indices->GetLockedData(), triangles.data(), triangles.size() * 2);
    indices->Unlock();
    subset->SetVB(vertices);
    subset->SetIB(indices);
    // Gives back the references from Create after the subset has received both buffers. Later code
    // reaches them through the subset's GetVB and GetIB.
    vertices->Release();
    indices->Release();
    // Has to follow the vertex copy and SetVB, because the bounds come from the vertices of the
    // subset.
    subset->ComputeBoundingBox();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// Creates an object, makes it visible and places it, returning null if the scene can't create it.
// No bounding box is computed here, because a shape has no mesh yet; callers attach the mesh and
// then call UpdateBoundingBox.
Object* Place(uint32_t type, const Vector3& position, float scale)
{
    Object* object = pScene->CreateObject(type);
    if (!object)
        return nullptr;
    // Adds the visible flag to those already set rather than replacing them.
    object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    object->GetTransform().SetTranslation(position, Transform::kParentSpace);
    object->GetTransform().SetScale(Vector3(scale, scale, scale));
    object->Update(true);
    return object;
}

bool MakeScene()
{
    Kernel* kernel = Kernel::GetInstance();
    pScene = kernel->GetSceneFactory()->CreatePersistantScene(String("Bench"));
    // In a corner's index, bit 0 selects positive x, bit 1 positive y and bit 2 positive z, so
    // corner 5 is (1, -1, 1). The triangles wind counter-clockwise seen from outside, which
    // back-face culling on the raw side relies on. There are 36 indices, the number RawGLMaps
    // draws.
    pBoxMesh = MakeMesh({-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1},
                        {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                         2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6});
    // A square of 120 by 120 units at height 0, with both triangles facing up.
    pGroundMesh = MakeMesh({-60, 0, -60, 60, 0, -60, -60, 0, 60, 60, 0, 60}, {2, 3, 1, 2, 1, 0});
    pMaterial = static_cast<GFXMaterial*>(kernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMaterial));
    if (!pScene || !pBoxMesh || !pGroundMesh || !pMaterial)
        return false;
    // One material serves the casters and the ground, so it's marked both as casting and as
    // receiving shadows.
    pMaterial->SetEmissive(GFXColor(0xC0C0C0FF));
    pMaterial->SetDynLightingShadowCaster(true);
    pMaterial->SetDynLightingShadowReceiver(true);
    for (int i = 0; i < kCasters; ++i)
    {
        // Columns are 2.5 units apart from x = -48.75 to 48.75, rows from z = -40 to 20. Caster 83
        // is in column 3, row 2, at (-41.25, 1, -35). The scale of 0.5 makes the box one unit
        // wide, so it spans heights 0.5 to 1.5, clear of the ground.
        Object* caster = Place(Object::kTypeShape, Vector3(float(i % 40) * 2.5f - 48.75f, 1.0f,
                                                           float(i / 40) * 2.5f - 40.0f), 0.5f);
        if (!caster || !caster->GetShapeAttributes()->CreateMeshInstance(pBoxMesh))
            return false;
        caster->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, pMaterial);
        // Done after the mesh instance is attached, since RawGLMaps tests the caster's bounds
        // against the light frustums.
        caster->UpdateBoundingBox();
        aCasters.push_back(caster);
    }
    pGround = Place(Object::kTypeShape, Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    if (!pGround || !pGround->GetShapeAttributes()->CreateMeshInstance(pGroundMesh))
        return false;
    pGround->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, pMaterial);
    pGround->UpdateBoundingBox();
    pLight = Place(Object::kTypeLight, Vector3(0.0f, 50.0f, 0.0f), 1.0f);
    pCamera = Place(Object::kTypeCamera, Vector3(0.0f, 40.0f, 60.0f), 1.0f);
    if (!pLight || !pCamera)
        return false;
    pLight->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypeDirectional);
    pLight->GetLightAttributes()->SetFlags(0x7);
    // Aims from (0, 50, 0) at (6, 30, 4), a steep slant along (6, -20, 4) rather than straight
    // down, which would be parallel to the up vector.
    pLight->GetTransform().Target(Vector3(6.0f, 30.0f, 4.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, Transform::kGlobalSpace);
    pLight->Update(true);
    pCamera->GetTransform().Target(Vector3(0.0f, 0.0f, -10.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f,
                                   Transform::kGlobalSpace);
    // The camera's transform and view distance are settled before its matrices are computed, and
    // neither changes afterwards, so each frame has the same view to fit cascades to.
    pCamera->Update(true);
    pCamera->GetCameraAttributes()->SetMaxViewDistance(300.0f);
    pCamera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    pScene->SetActiveCamera(pCamera);
    return true;
}

// The lists the renderer fills every main pass.
void FillLists(RendererShadowManager* shadows)
{
    // Without the clear, the casters would pile up over the frames: 1,000 in the first, 2,000 in
    // the second.
    shadows->ClearLists();
    for (Object* caster : aCasters)
        shadows->GetCasters().Add(caster);
    // The ground is the one receiver listed; the boxes go in as casters although their material
    // could receive shadows too.
    shadows->GetReceivers().Add(pGround);
    shadows->GetLights().Add(pLight);
}

void ShadowManagerMaps(benchmark::State& state)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    RendererShadowManager* shadows = Kernel::GetInstance()->GetMainRenderer()->GetShadowManager();
    for (auto _ : state)
    {
        // No clear of the window: the raw side draws the maps only, as here.
        device->BeginScene(false);
        // Refilling the lists is part of the timed frame, as PrepareDraw works from them.
        FillLists(shadows);
        shadows->PrepareDraw(pCamera);
        device->EndScene();
        glDriver.glFinish();
    }
}

// The same maps by hand: one depth texture and framebuffer object per cascade, the
// casters the cascade's light frustum reaches drawn depth-only from their buffers.
void RawGLMaps(benchmark::State& state)
{
    // Needs the settling frame in main, which fills source 0 with the cascade matrices and light
    // frustums. This is a reference into the manager, and the scene, camera and light stay still,
    // so the matrices also match those of the timed manager frames.
    RendererShadowManager* shadows = Kernel::GetInstance()->GetMainRenderer()->GetShadowManager();
    const RendererShadowManager::ShadowSource& source = shadows->GetSource(0);
    GLuint textures[kCascades] = {};
    GLuint framebuffers[kCascades] = {};
    glDriver.glGenTextures(kCascades, textures);
    glDriver.glGenFramebuffersEXT(kCascades, framebuffers);
    for (int c = 0; c < kCascades; ++c)
    {
        glDriver.glBindTexture(GL_TEXTURE_2D, textures[c]);
        // The default minifying filter expects mipmaps, and these textures have level 0 alone.
        glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The null pointer allocates a 512 by 512 map of 16-bit depth without uploading any data.
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, kMapSize, kMapSize, 0, GL_DEPTH_COMPONENT,
                              GL_UNSIGNED_SHORT, nullptr);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[c]);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, textures[c], 0);
        // There is no colour attachment, so the draw and read buffers must be none for the
        // framebuffer to be complete. The setting belongs to the bound framebuffer object and is
        // therefore repeated for each one.
        glDriver.glDrawBuffer(GL_NONE);
        glDriver.glReadBuffer(GL_NONE);
    }
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDriver.glBindTexture(GL_TEXTURE_2D, 0);
    // The setup above bound textures and framebuffers without going through the device, so its
    // context is reset and applied before the timed loop.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->Reset();
    context->ApplyChanges();
    // All casters share this one subset, which lets the loop bind the vertex and index buffers
    // once per frame instead of once per caster.
    const GFXMeshSubset* subset = pBoxMesh->GetSubset(0);
    const GFXVertexBuffer* vertices = subset->GetVB();
    for (auto _ : state)
    {
        glDriver.glEnable(GL_DEPTH_TEST);
        glDriver.glDepthMask(GL_TRUE);
        glDriver.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDriver.glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depth away from the light, by an amount that grows with the slope of
        // the face, so that lit surfaces don't shadow themselves when a map is compared.
        glDriver.glPolygonOffset(2.0f, 2.0f);
        glDriver.glEnable(GL_CULL_FACE);
        glDriver.glCullFace(GL_BACK);
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertices->GetHardwareHandle());
        // The null pointer means byte 0 of the bound vertex buffer, so the position has to be the
        // first field of a vertex. The stride skips the normal and texture coordinates.
        glDriver.glVertexPointer(3, GL_FLOAT, vertices->GetStride(), nullptr);
        glDriver.glEnableClientState(GL_VERTEX_ARRAY);
        glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, subset->GetIB()->GetHardwareHandle());
        for (int c = 0; c < kCascades; ++c)
        {
            // Each cascade has its own framebuffer, so the viewport and the depth clear follow the
            // bind.
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[c]);
            glDriver.glViewport(0, 0, kMapSize, kMapSize);
            glDriver.glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            // The projection is constant within a cascade and loaded once; the modelview matrix
            // changes with each caster.
            glDriver.glMatrixMode(GL_PROJECTION);
            glDriver.glLoadMatrixf(source.aProjMatrices[c].m);
            const Frustum& frustum = source.aLightFrustums[c];
            for (Object* caster : aCasters)
            {
                // The sphere is tested first as the cheaper way to reject a caster, then the box
                // as the closer fit. A caster that reaches several cascades is drawn in each of
                // them, so a frame can take up to 4,000 draws.
                if (!frustum.IntersectFast(caster->GetBoundingSphere()) || !frustum.IntersectFast(caster->GetBoundingBox()))
                    continue;
                // Takes a vertex from object space to world space and then into the cascade's
                // light view. The product is made on the CPU and replaces the whole modelview
                // matrix, so nothing carries over from the previous caster.
                const Matrix44 modelView = source.aViewMatrices[c] * caster->GetTransform().GetGlobalMatrix();
                glDriver.glMatrixMode(GL_MODELVIEW);
                glDriver.glLoadMatrixf(modelView.m);
                // Twelve triangles of 16-bit indices, read from the start of the bound index
                // buffer because the pointer is null.
                glDriver.glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
            }
        }
        // Returns to the window's framebuffer and unbinds the buffers, so later drawing neither
        // lands in the last cascade's map nor reads its pointers as buffer offsets.
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDriver.glDisableClientState(GL_VERTEX_ARRAY);
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glDriver.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDriver.glDisable(GL_POLYGON_OFFSET_FILL);
        glDriver.glFinish();
    }
    glDriver.glDeleteFramebuffersEXT(kCascades, framebuffers);
    glDriver.glDeleteTextures(kCascades, textures);
    // Resets the device's context once more after the raw calls, which changed GL state without
    // it.
    context->Reset();
    context->ApplyChanges();
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    // Evaluated from left to right, so MakeScene runs only with a started kernel, an open device
    // and a renderer.
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 256, 256) ||
        !kernel->GetMainRenderer() || !MakeScene())
    {
        std::fprintf(stderr, "No GL device for the shadow maps\n");
        return 1;
    }
    GFXDevice* device = kernel->GetGFXDevice();
    // These settings come before the settling frame, so the matrices it leaves belong to the same
    // cascade count and map size that RawGLMaps uses.
    device->SetUseVertexPrograms(true);
    device->SetUseFragmentPrograms(true);
    RendererShadowManager* shadows = kernel->GetMainRenderer()->GetShadowManager();
    shadows->SetShadowCascadeCount(kCascades);
    shadows->SetShadowMapSize(kMapSize);
    shadows->EnableSoftShadows(false);
    // Every caster casts, however small on screen.
    shadows->SetCastersMinScreenSize(0.0f);
    // One frame settles the method and leaves the cascade matrices for the raw side.
    device->BeginScene(true);
    FillLists(shadows);
    const bool drawn = shadows->PrepareDraw(pCamera);
    device->EndScene();
    // RawGLMaps reads the matrices and frustums of cascades 0 to 3, so a frame that drew fewer
    // than four, or used another method, can't serve as its input.
    if (!drawn || !shadows->IsCSMActive() || shadows->GetSource(0).iCascadesDrawn != kCascades)
    {
        std::fprintf(stderr, "The shadow manager drew no cascaded maps\n");
        return 1;
    }
    benchmark::RegisterBenchmark("Shadow manager, 4 cascades of 1000 casters", ShadowManagerMaps)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL depth FBOs, 4 cascades of 1000 casters", RawGLMaps)
        ->Unit(benchmark::kMillisecond);
    // The names must stay the same as the two registered above, or the pair no longer refers to
    // these benchmarks.
    const int result = QuarrionBench::RunComparisons(
        argc, argv,
        {{"Shadow manager, 4 cascades of 1000 casters", "Raw GL depth FBOs, 4 cascades of 1000 casters"}});
    // The objects go first, then the scene, then the material and meshes they used, all before the
    // kernel shuts down. aCasters and the other object pointers must not be used after this.
    pScene->RemoveAllObjects();
    pScene->Release();
    pMaterial->Release();
    pBoxMesh->Release();
    pGroundMesh->Release();
    kernel->Shutdown();
    return result;
}
