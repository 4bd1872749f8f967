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
#include <unordered_set>
#include <vector>

namespace Quarrion::EngineCore
{
namespace
{
// One query's answer: whether the object's box passed a sample.
struct OcclusionResult
{
    uint64_t iKey;
    bool bSeen;
};

// Applies answers, in ascending key order, to the hidden counters in one pass over the
// table: a seen object's counter goes, an unseen one's counts one more cycle (1 for a
// new one). Removing or inserting each at its sorted place would move the table's
// tail once per answer.
void ApplyOcclusionResults(IntegerHashTable64<uint32_t>& counters, const std::vector<OcclusionResult>& results)
{
    if (results.empty())
        return;
    const auto& keys = counters.GetKeys();
    const auto& values = counters.GetValues();
    IntegerHashTable64<uint32_t> merged;
    auto& mergedKeys = merged.GetKeys();
    auto& mergedValues = merged.GetValues();
    if (!mergedKeys.Grow(keys.GetCount() + uint32_t(results.size())) ||
        !mergedValues.Grow(values.GetCount() + uint32_t(results.size())))
    {
        // Without room for the merged table, the answers go in one by one.
        for (const OcclusionResult& result : results)
        {
            if (result.bSeen)
                counters.Remove(result.iKey);
            else if (uint32_t* counter = counters.Get(result.iKey))
                ++*counter;
            else
                counters.Add(result.iKey, 1);
        }
        return;
    }
    uint32_t k = 0;
    for (const OcclusionResult& result : results)
    {
        for (; k < keys.GetCount() && keys[k] < result.iKey; ++k)
        {
            mergedKeys.Add(keys[k]);
            mergedValues.Add(values[k]);
        }
        const bool counted = k < keys.GetCount() && keys[k] == result.iKey;
        if (!result.bSeen)
        {
            mergedKeys.Add(result.iKey);
            mergedValues.Add(counted ? values[k] + 1 : 1);
        }
        if (counted)
            ++k;
    }
    for (; k < keys.GetCount(); ++k)
    {
        mergedKeys.Add(keys[k]);
        mergedValues.Add(values[k]);
    }
    // A copy that cannot be made leaves the table empty: every object counts anew.
    counters.Copy(merged);
}
} // namespace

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
        // The in-flight table is walked by ascending key: so are the answers.
        std::vector<OcclusionResult> results;
        for (uint32_t i = iResumeIndex; i < hInFlightQueries.GetCount(); ++i)
        {
            uint32_t samples = 0;
            if (!device->CheckOcclusionQuery(*hInFlightQueries.GetAt(i), samples))
            {
                ApplyOcclusionResults(hHiddenCounters, results);
                bResultsPending = true;
                iResumeIndex = i;
                return;
            }
            const uint64_t key = *hInFlightQueries.GetKeyAt(i);
            if (key != 0)
                results.push_back({key, samples > 0});
        }
        ApplyOcclusionResults(hHiddenCounters, results);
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
    // The queries issued, put into the in-flight table by ascending key once all are
    // drawn: inserting each in the shuffled order would move the table's tail once per
    // object.
    struct Issued
    {
        uint64_t iKey;
        uint32_t iQuery;
    };
    std::vector<Issued> issued;
    std::unordered_set<uint64_t> issuedKeys;
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* object = aPendingObjects[i];
        const uint64_t key = KeyOf(object);
        if (issuedKeys.count(key) != 0 || hInFlightQueries.Get(key))
            continue;
        const uint32_t position = hInFlightQueries.GetCount() + uint32_t(issued.size());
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
        issued.push_back({key, query});
        issuedKeys.insert(key);
        device->EndOcclusionQuery(query);
    }
    if (context)
        context->EndDrawRun();
    std::sort(issued.begin(), issued.end(), [](const Issued& a, const Issued& b) { return a.iKey < b.iKey; });
    for (const Issued& query : issued)
        hInFlightQueries.Add(query.iKey, query.iQuery);

    if (vertexPrograms)
        device->SetUseVertexPrograms(caps.bARBVertexProgram);
    if (fragmentPrograms)
        device->SetUseFragmentPrograms(caps.bARBFragmentProgram);
    // The counters of objects not in flight go, the others close up in one pass.
    auto& keys = hHiddenCounters.GetKeys();
    auto& values = hHiddenCounters.GetValues();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < keys.GetCount(); ++i)
        if (hInFlightQueries.Get(keys[i]))
        {
            keys[kept] = keys[i];
            values[kept] = values[i];
            ++kept;
        }
    keys.RemoveAt(kept, keys.GetCount() - kept);
    values.RemoveAt(kept, values.GetCount() - kept);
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
