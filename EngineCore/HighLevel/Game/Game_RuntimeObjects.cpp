// Runtime objects: the objects a game makes while it runs, their IDs (bit 31 set), the
// table that holds one reference to each, and their destruction, at once or at the
// end of the frame.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr const char* kIDInUse = "Could not create a runtime object : ID already in use...";

bool IsRuntimeID(uint32_t id)
{
    return (id & Game::kRuntimeObjectIDFlag) != 0;
}

// The sub-objects of a group, each with a reference held, so that they outlive what
// destroying one of them does to the group; empty for an object that is no group.
class HeldSubObjects
{
public:
    explicit HeldSubObjects(const Object* object)
    {
        if (ObjectGroupAttributes* group = object->GetGroupAttributes())
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
                if (aObjects.Add(group->GetSubObjectAt(i)) != Array<Object*>::kInvalidIndex)
                    group->GetSubObjectAt(i)->AddRef();
    }
    ~HeldSubObjects()
    {
        for (Object* object : aObjects)
            object->Release();
    }
    HeldSubObjects(const HeldSubObjects&) = delete;
    HeldSubObjects& operator=(const HeldSubObjects&) = delete;

    const Array<Object*>& Get() const { return aObjects; }

private:
    Array<Object*> aObjects;
};
} // namespace

bool Game::TakeNextRuntimeObjectID(uint32_t& id)
{
    // The counter is 0 once it has passed 0xFFFFFFFF; it never wraps into the IDs of
    // scene objects.
    if (iNextValidRuntimeObjectID != 0)
    {
        id = iNextValidRuntimeObjectID++;
        return true;
    }
    // The lowest automatic ID that the table (keys ascending) does not use.
    uint32_t candidate = kFirstRuntimeObjectID;
    for (uint32_t key : hRuntimeObjects.GetKeys())
    {
        if (key < candidate)
            continue;
        if (key > candidate)
            break;
        if (candidate == 0xFFFFFFFF)
        {
            Log::Warning(kLogCategoryDebug, "Could not create a runtime object : no runtime ID left...");
            return false;
        }
        ++candidate;
    }
    id = candidate;
    return true;
}

void Game::RaiseNextValidRuntimeObjectID(uint32_t id)
{
    const uint64_t next = uint64_t(id) + 1;
    const uint64_t current = iNextValidRuntimeObjectID != 0 ? iNextValidRuntimeObjectID : uint64_t(1) << 32;
    if (next > current)
        iNextValidRuntimeObjectID = static_cast<uint32_t>(next);
}

Object* Game::CreateRuntimeObject(ObjectModel* model, uint32_t runtimeID)
{
    uint32_t id = runtimeID;
    if (runtimeID == kNextRuntimeObjectID)
    {
        if (!TakeNextRuntimeObjectID(id))
            return nullptr;
    }
    else if (!IsRuntimeID(runtimeID))
    {
        Log::Warning(kLogCategoryDebug, "Trying to create a runtime object without the ID runtime flag... ignored");
        return nullptr;
    }
    else
        RaiseNextValidRuntimeObjectID(runtimeID);
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    Object* object = factory ? factory->CreateObject(model, id) : nullptr;
    if (!object)
    {
        Log::Warning(kLogCategoryDebug, "Could not create a runtime object : model not found or object pool is full...");
        return nullptr;
    }
    bool added = AddRuntimeObjectRecursive(id, object);
    if (!added)
        Log::Warning(kLogCategoryDebug, kIDInUse);
    // The table's reference remains, if any.
    object->Release();
    return added ? object : nullptr;
}

bool Game::AddRuntimeObjectRecursive(uint32_t runtimeID, Object* object)
{
    if (!object)
        return false;
    if (!hRuntimeObjects.Add(runtimeID, object))
    {
        Log::Warning(kLogCategoryDebug, kIDInUse);
        return false;
    }
    object->AddRef();
    ObjectGroupAttributes* group = object->GetGroupAttributes();
    if (!group)
        return true;
    for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
    {
        Object* subObject = group->GetSubObjectAt(i);
        uint32_t id;
        if (!TakeNextRuntimeObjectID(id))
            return false;
        subObject->SetID(id);
        if (!AddRuntimeObjectRecursive(id, subObject))
            return false;
    }
    return true;
}

void Game::InvalidateObjectReferences(const Object* object)
{
    if (pMessageManager)
        pMessageManager->InvalidateObjectReferences(object);
    if (GamePlayer* player = GetPlayer(iCurrentPlayerID))
        player->InvalidateObjectReferences(object);
}

bool Game::DestroyRuntimeObject(uint32_t runtimeID, bool deferred, bool recursive)
{
    if (!IsRuntimeID(runtimeID))
    {
        Log::Warning(kLogCategoryDebug, "Trying to delete a non-runtime object... ignored");
        return false;
    }
    uint32_t index;
    const bool found = hRuntimeObjects.SearchIndex(runtimeID, index);
    Object* object = found ? *hRuntimeObjects.GetAt(index) : nullptr;
    if (deferred)
    {
        if (!object)
            return true;
        // The object stays in its scene and in the table until the end of the frame,
        // but is no group any more: its sub-objects are queued too, or only detached.
        if (ObjectGroupAttributes* group = object->GetGroupAttributes())
        {
            if (recursive)
            {
                HeldSubObjects subObjects(object);
                for (Object* subObject : subObjects.Get())
                    DestroyRuntimeObject(subObject->GetID(), true, true);
            }
            if ((group = object->GetGroupAttributes()) != nullptr)
                group->RemoveAllSubObjects(true);
            object->DestroyAttributes(Object::kTypeGroup);
        }
        object->SetStatus(object->GetStatus() | Object::kStatusDestructionQueued);
        aRuntimeObjectsToDestroy.Add(runtimeID);
        InvalidateObjectReferences(object);
        return true;
    }
    if (!found)
        return false;
    hRuntimeObjects.RemoveAt(index);
    if (!object)
        return true;
    // The table's reference is dropped last.
    if (object->IsActive())
    {
        object->SetStatus(object->GetStatus() & ~static_cast<uint32_t>(Object::kStatusActive));
        object->OnDeactivate();
    }
    if (object->GetGroupAttributes())
    {
        if (recursive)
        {
            HeldSubObjects subObjects(object);
            for (Object* subObject : subObjects.Get())
                DestroyRuntimeObject(subObject->GetID(), false, true);
        }
        else if (ObjectGroupAttributes* group = object->GetGroupAttributes())
            group->RemoveAllSubObjects(true);
    }
    InvalidateObjectReferences(object);
    // The deactivation may have moved the object: it leaves the scene it is in now.
    if (Scene* scene = object->GetScene())
        scene->RemoveObject(object, false);
    object->Release();
    return true;
}

void Game::DestroyAllRuntimeObjects()
{
    while (hRuntimeObjects.GetCount() > 0)
    {
        // A group goes before its sub-objects, which it only detaches: they go in later
        // rounds.
        Object* object = *hRuntimeObjects.GetAt(0);
        while (object && (object->GetFlags() & Object::kFlagHasParent) && object->GetParent() &&
               IsRuntimeID(object->GetParent()->GetID()))
            object = object->GetParent();
        if (object && DestroyRuntimeObject(object->GetID(), false, false))
            continue;
        // An entry that cannot be destroyed as a runtime object still gives back the
        // table's reference.
        Object* first = *hRuntimeObjects.GetAt(0);
        hRuntimeObjects.RemoveAt(0);
        if (first)
            first->Release();
    }
    iNextValidRuntimeObjectID = kFirstRuntimeObjectID;
}

void Game::AdjustNextValidRuntimeObjectID()
{
    iNextValidRuntimeObjectID = kFirstRuntimeObjectID;
    for (uint32_t id : hRuntimeObjects.GetKeys())
        RaiseNextValidRuntimeObjectID(id);
    for (uint32_t id : aRuntimeObjectsToDestroy)
        RaiseNextValidRuntimeObjectID(id);
}

} // namespace Quarrion::EngineCore
