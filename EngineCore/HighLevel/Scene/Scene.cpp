#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

Scene::~Scene()
{
    Clear();
    hObjects.RemoveAll(true);
    aPlayers.RemoveAll(true);
    if (SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory())
        factory->RemoveScene(this);
}

bool Scene::AddObject(Object* object)
{
    if (!object || !hObjects.Add(object->GetID(), object))
        return false;
    object->AddRef();
    object->SetScene(this);
    return true;
}

bool Scene::RemoveObject(Object* object, bool /*withGroupMembers*/)
{
    uint32_t index;
    if (!object || !hObjects.SearchIndex(object->GetID(), index) || *hObjects.GetAt(index) != object)
        return false;
    hObjects.RemoveAt(index);
    object->SetScene(nullptr);
    object->Release();
    return true;
}

Object* Scene::GetObject(uint32_t id) const
{
    Object* const* object = hObjects.Get(id);
    return object ? *object : nullptr;
}

void Scene::DeactivateAllObjects()
{
    for (Object* object : hObjects.GetValues())
    {
        if (!object->IsActive())
            continue;
        object->SetStatus(object->GetStatus() & ~static_cast<uint32_t>(Object::kStatusActive));
        object->OnDeactivate();
    }
}

uint32_t Scene::SearchPlayer(uint32_t userID) const
{
    uint32_t lo = 0;
    uint32_t hi = aPlayers.GetCount();
    while (lo < hi)
    {
        uint32_t mid = lo + (hi - lo) / 2;
        if (aPlayers[mid] < userID)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool Scene::AddPlayer(uint32_t userID)
{
    uint32_t index = SearchPlayer(userID);
    if (index < aPlayers.GetCount() && aPlayers[index] == userID)
        return true;
    return aPlayers.InsertAt(index, userID);
}

void Scene::RemovePlayer(uint32_t userID)
{
    uint32_t index = SearchPlayer(userID);
    if (index < aPlayers.GetCount() && aPlayers[index] == userID)
        aPlayers.RemoveAt(index, 1);
}

void Scene::RemovePlayerAt(uint32_t index)
{
    aPlayers.RemoveAt(index, 1);
}

void Scene::RemoveAllPlayers()
{
    aPlayers.RemoveAll(false);
}

bool Scene::HasPlayer(uint32_t userID) const
{
    uint32_t index = SearchPlayer(userID);
    return index < aPlayers.GetCount() && aPlayers[index] == userID;
}

void Scene::Reinit()
{
    Log::MessageF(3, "Reinitializing scene '%s'", sName.GetBuffer());
    Log::MessageF(0, "Scene '%s' reinitialized", sName.GetBuffer());
}

void Scene::Clear()
{
    while (hObjects.GetCount() > 0)
    {
        Object* object = *hObjects.GetAt(hObjects.GetCount() - 1);
        hObjects.RemoveAt(hObjects.GetCount() - 1);
        object->SetScene(nullptr);
        object->Release();
    }
    RemoveAllPlayers();
    iFlags &= ~static_cast<uint32_t>(kFlagLoaded);
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->GetSceneToRenderOnMainRenderTarget() == this)
        kernel->SetSceneToRenderOnMainRenderTarget(nullptr);
}

void Scene::RunOneFrame(float /*frameTime*/)
{
    // Objects have no controllers, physics or sound yet: a frame only reports itself.
    KernelTrace::Record("Scene::RunOneFrame", this);
}

float Scene::StepPreloading()
{
    KernelTrace::Record("Scene::StepPreloading", this);
    return 1.0f;
}

} // namespace Quarrion::EngineCore
