#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{
RendererOcclusionManager::RendererOcclusionManager()
{
    ResourceFactory* factory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    if (!factory)
        return;
    pBoxMesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh));
    if (pBoxMesh)
    {
        GFXMeshSubset* subset = pBoxMesh->CreateSubset();
        if (!subset ||
            !GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f)))
        {
            pBoxMesh->Release();
            pBoxMesh = nullptr;
        }
        else
            MakeBoxCorners();
    }
    pBoxMaterial = static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial));
    if (pBoxMaterial)
    {
        pBoxMaterial->SetUseDepthWrite(false);
        pBoxMaterial->SetDoubleSided(true);
    }
}

// A thousand boxes a frame each fetching the same 36 indices cost the driver more than
// reading 36 corners in order: the box's triangles, unchanged, are copied corner by
// corner into a list drawn without indices. Without it the indexed box is drawn.
void RendererOcclusionManager::MakeBoxCorners()
{
    GFXMeshSubset* subset = pBoxMesh->GetSubset(0);
    GFXVertexBuffer* source = subset->GetVB();
    GFXIndexBuffer* indices = subset->GetIB();
    if (!source || !indices || (indices->GetIndexSize() != 2 && indices->GetIndexSize() != 4))
        return;
    const uint32_t count = indices->GetIndexCount();
    GFXVertexBuffer* corners = nullptr;
    if (count == 0 || !GFXVertexBuffer::Create(source->GetVertexFormat(), GFXVertexBuffer::kUsageStatic, count, &corners))
        return;
    const uint32_t stride = source->GetStride();
    bool copied = stride == corners->GetStride() &&
                  corners->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    if (copied)
    {
        for (uint32_t i = 0; i < count && copied; ++i)
        {
            uint32_t vertex = 0;
            std::memcpy(&vertex, indices->GetData() + size_t(i) * indices->GetIndexSize(), indices->GetIndexSize());
            copied = vertex < source->GetVertexCount();
            if (copied)
                std::memcpy(corners->GetLockedData() + size_t(i) * stride, source->GetData() + size_t(vertex) * stride,
                            stride);
        }
        corners->Unlock();
    }
    if (copied)
        pBoxCorners = corners;
    else
        corners->Release();
}

RendererOcclusionManager::~RendererOcclusionManager()
{
    if (pBoxCorners)
        pBoxCorners->Release();
    if (pBoxMesh)
        pBoxMesh->Release();
    if (pBoxMaterial)
        pBoxMaterial->Release();
    if (GFXDevice* device = GetDevice())
        for (uint32_t i = 0; i < aQueryPool.GetCount(); ++i)
            device->DestroyOcclusionQuery(aQueryPool[i]);
}

GFXDevice* RendererOcclusionManager::GetDevice() const
{
    if (pRenderer)
        return pRenderer->GetDevice();
    return Kernel::GetInstance() ? Kernel::GetInstance()->GetGFXDevice() : nullptr;
}

uint32_t RendererOcclusionManager::GetHiddenCount(const Object* object) const
{
    const uint32_t* counter = hHiddenCounters.Get(KeyOf(object));
    return counter ? *counter : 0;
}

void RendererOcclusionManager::AddOccluder(Object* /*object*/)
{
    if (!bResultsPending)
        bHasOccluders = true;
}

void RendererOcclusionManager::AddQuery(Object* object)
{
    if (!bResultsPending && object)
        aPendingObjects.Add(object);
}

void RendererOcclusionManager::CollectResults()
{
    GFXDevice* device = GetDevice();
    if (device && device->GetCaps().bOcclusionQuery)
    {
        for (uint32_t i = iResumeIndex; i < hInFlightQueries.GetCount(); ++i)
        {
            uint32_t samples = 0;
            if (!device->CheckOcclusionQuery(*hInFlightQueries.GetAt(i), samples))
            {
                bResultsPending = true;
                iResumeIndex = i;
                return;
            }
            const uint64_t key = *hInFlightQueries.GetKeyAt(i);
            if (key == 0)
                continue;
            if (samples > 0)
                hHiddenCounters.Remove(key);
            else if (uint32_t* counter = hHiddenCounters.Get(key))
                ++*counter;
            else
                hHiddenCounters.Add(key, 1);
        }
    }
    hInFlightQueries.RemoveAll(false);
    bHasOccluders = false;
    bResultsPending = false;
    iResumeIndex = 0;
}

void RendererOcclusionManager::PrepareDevice(GFXDevice* device)
{
    GFXDevice::InputDatas& inputs = device->GetDrawInputs();
    inputs.bFog = false;
    inputs.bHeightFog = false;
    inputs.bUseProjectors = false;
    inputs.aSkinningMatrices.RemoveAll(false);
    device->RemoveAllLights();
    device->SetColorSource(nullptr);
    device->SetTangentSource(nullptr);
    device->SetLightMapSource(nullptr);
    device->SetLightMap(nullptr);
    device->SetMaterial(pBoxMaterial);
    inputs.oOverriddenEmissive = GFXColor(0);
    inputs.oOverriddenAmbient = GFXColor(0);
    inputs.oOverriddenDiffuse = GFXColor(0);
    device->SetMaterialOverriddenBaseMap(nullptr, 0);
    device->SetMaterialOverriddenEffectMap(nullptr, 0);
    inputs.aOverriddenOpacity[0] = inputs.aOverriddenOpacity[1] = 0.0f;
    inputs.aOverriddenAlphaRef[0] = inputs.aOverriddenAlphaRef[1] = 0.0f;
}

void RendererOcclusionManager::SubmitQueries()
{
    GFXDevice* device = GetDevice();
    if (!device || !device->GetCaps().bOcclusionQuery)
    {
        aPendingObjects.RemoveAll(false);
        return;
    }
    if (bResultsPending)
        return;
    if (!bEnabled || !bHasOccluders)
    {
        hHiddenCounters.RemoveAll(false);
        aPendingObjects.RemoveAll(false);
        return;
    }

    // Shuffled, so that the boxes drawn first (which later boxes may hide behind in
    // the depth buffer of a frame without writes) are not always the same.
    const uint32_t count = aPendingObjects.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const float pick = std::max(Math::Rand() * (float(count) - 0.000001f), 0.0f);
        const uint32_t j = std::min(uint32_t(pick), count - 1);
        std::swap(aPendingObjects[i], aPendingObjects[j]);
    }

    PrepareDevice(device);
    const bool vertexPrograms = device->GetUseVertexPrograms();
    const bool fragmentPrograms = device->GetUseFragmentPrograms();
    const GFXDevice::Caps& caps = device->GetCaps();
    device->SetUseVertexPrograms(!caps.bFixedFunction);
    device->SetUseFragmentPrograms(!caps.bFixedFunction);

    // Every box is the same mesh under another matrix: each draw keeps the last one's
    // programs and arrays (query begin and end draw nothing in between).
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context)
        context->BeginDrawRun();
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* object = aPendingObjects[i];
        const uint64_t key = KeyOf(object);
        if (hInFlightQueries.Get(key))
            continue;
        const uint32_t position = hInFlightQueries.GetCount();
        uint32_t query = 0;
        if (position < aQueryPool.GetCount())
            query = aQueryPool[position];
        else
        {
            if (!device->CreateOcclusionQuery(query))
                break;
            if (aQueryPool.Add(query) == Array<uint32_t>::kInvalidIndex)
            {
                device->DestroyOcclusionQuery(query);
                break;
            }
        }
        if (!device->BeginOcclusionQuery(query))
            continue;
        DrawObjectAABox(object);
        hInFlightQueries.Add(key, query);
        device->EndOcclusionQuery(query);
    }
    if (context)
        context->EndDrawRun();

    if (vertexPrograms)
        device->SetUseVertexPrograms(caps.bARBVertexProgram);
    if (fragmentPrograms)
        device->SetUseFragmentPrograms(caps.bARBFragmentProgram);
    for (uint32_t i = hHiddenCounters.GetCount(); i-- > 0;)
        if (!hInFlightQueries.Get(*hHiddenCounters.GetKeyAt(i)))
            hHiddenCounters.RemoveAt(i);
    aPendingObjects.RemoveAll(false);
}

void RendererOcclusionManager::DrawObjectAABox(Object* object)
{
    GFXDevice* device = GetDevice();
    if (!pBoxMesh || !device || !object || pBoxMesh->GetSubsetCount() == 0)
        return;
    const Box& box = object->GetBoundingBox();
    const Vector3 size(std::fabs(box.max.x - box.min.x), std::fabs(box.max.y - box.min.y),
                       std::fabs(box.max.z - box.min.z));
    Matrix44 model;
    model.CreateTransfo(box.GetCenter(), Quaternion(0.0f, 0.0f, 0.0f, 1.0f), size);
    device->SetModelMatrix(&model, nullptr);
    GFXMeshSubset* subset = pBoxMesh->GetSubset(0);
    device->SetPrimitiveType(subset->GetPrimitiveType());
    device->SetVertexSource(pBoxCorners ? pBoxCorners : subset->GetVB());
    device->SetIndexSource(pBoxCorners ? nullptr : subset->GetIB());
    device->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
}

} // namespace Quarrion::EngineCore
