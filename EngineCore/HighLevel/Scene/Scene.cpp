// The scene's life cycle and membership: construction, Clear and destruction, adding
// and removing objects, IDs, the fast-access cache, tags, names, players, the terrain
// and the object model of a scene.
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kWorkListReserve = 64;

unsigned long long AddressKey(const Object* object)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object));
}

// Makes a manager in its memory category and introduces the scene to it.
template <typename T>
T* CreateManager(Scene* scene, uint8_t category)
{
    T* manager = nullptr;
    if (!Memory::Alloc(manager, true, __FILE__, __LINE__, category))
        return nullptr;
    manager->SetScene(scene);
    return manager;
}

bool IsSubObject(const Object* object)
{
    return (object->GetFlags() & Object::kFlagHasParent) != 0;
}

bool IsTemporary(const Object* object)
{
    return (object->GetFlags() & Object::kFlagTemporary) != 0 || (object->GetID() & Scene::kRuntimeIDBit) != 0;
}
} // namespace

Scene::Scene()
    : eResourceHeaderKind(static_cast<uint8_t>(Kernel::GetInstance()->GetDefaultResourceHeaderKind()))
{
    aWorkList.Grow(kWorkListReserve);
    aSensorList.Grow(kWorkListReserve);
    pSoundManager = CreateManager<SceneSoundManager>(this, kMemoryCategorySounds);
    pNavigationManager = CreateManager<SceneNavigationManager>(this, kMemoryCategoryNavigation);
    pDynamicsManager = CreateManager<SceneDynamicsManager>(this, kMemoryCategoryDynamics);
    pLightmapManager = CreateManager<SceneLightmapManager>(this, kMemoryCategoryDefault);
    pSectorManager = CreateManager<SceneSectorManager>(this, kMemoryCategorySectoring);
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        pEditionManager = CreateManager<SceneEditionManager>(this, kMemoryCategoryDefault);
}

Scene::~Scene()
{
    StopPreloading();
    Clear();
    Memory::Free(pNavigationManager, true);
    Memory::Free(pDynamicsManager, true);
    Memory::Free(pLightmapManager, true);
    Memory::Free(pSectorManager, true);
    Memory::Free(pEditionManager, true);
    Memory::Free(pSoundManager, true);
    if (!sName.IsEmpty())
        Log::MessageF(kLogCategoryNone, "Closed Scene '%s'", sName.GetBuffer());
    if (SceneFactory* factory = GetFactory())
        factory->RemoveScene(this);
}

SceneFactory* Scene::GetFactory()
{
    return Kernel::GetInstance()->GetSceneFactory();
}

bool Scene::SetPersistant(const String& name)
{
    SceneFactory* factory = GetFactory();
    return factory && factory->SetScenePersistant(this, name);
}

void Scene::SetPaused(bool paused)
{
    iFlags = paused ? (iFlags | kFlagPaused) : (iFlags & ~static_cast<uint32_t>(kFlagPaused));
}

bool Scene::Clear()
{
    RemoveAllPlayers();
    if (pActiveCamera)
    {
        pActiveCamera->Release();
        pActiveCamera = nullptr;
    }
    SetBackgroundTexture(nullptr);
    for (uint32_t face = 0; face < kSkyBoxFaceCount; ++face)
        SetSkyBoxTexture(static_cast<SkyBoxFace>(face), nullptr);
    oSkyBoxColor = GFXColor(0x7F7F7FFFu);
    oOcean.DestroyOcean(false);
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->GetSceneToRenderOnMainRenderTarget() == this)
        kernel->SetSceneToRenderOnMainRenderTarget(nullptr);
    if (pLightmapManager)
        pLightmapManager->Clear();
    if (pNavigationManager)
        pNavigationManager->Clear();
    if (pSectorManager)
        pSectorManager->Clear();
    if (pEditionManager)
        pEditionManager->Clear();
    if (pSoundManager)
        pSoundManager->Clear();
    RemoveAllObjects();
    DestroyTerrain();
    ClearFastAccessCacheForObject();
    if (pDynamicsManager)
        pDynamicsManager->Clear();
    ResetVisualSettings();
    iNextObjectID = 1;
    iFlags = 0;
    return true;
}

void Scene::ResetVisualSettings()
{
    fFogDensity = 0.0f;
    oFogColor = GFXColor(0x808080FFu);
    iFogFlags = 1;
    fFogValue = 0.0f;
    fBloomIntensity = 0.0f;
    fBloomThreshold = 0.7f;
    fBloomKernelSize = 1.0f;
    fBloomColoring = 0.5f;
    fBloomMotionBlur = 0.25f;
    fLevelsMaster = 0.0f;
    fLevelsRed = fLevelsGreen = fLevelsBlue = 1.0f;
    fSaturationMaster = fSaturationRed = fSaturationGreen = fSaturationBlue = 0.0f;
    fMonochromeMaster = 0.0f;
    fMonochromeRed = fMonochromeGreen = fMonochromeBlue = 1.0f;
    oAmbientColor = GFXColor(0x808080FFu);
    oShadowAmbientColor = GFXColor(0x808080FFu);
    oBackgroundColor = GFXColor(0x8C808CFFu);
    aVisibilityValues[0] = 0.2f;
    aVisibilityValues[1] = 0.05f;
    aVisibilityValues[2] = 0.05f;
    aVisibilityValues[3] = 0.025f;
    fPerPixelLightingMinScreenSize = 0.03f;
    fSpecularLightingFadeScreenSize = 0.05f;
    fSpecularLightingMinScreenSize = 0.02f;
    fNormalMappingFadeScreenSize = 0.05f;
    fNormalMappingMinScreenSize = 0.03f;
    fDynamicShadowsFadeDistance = 900.0f;
    fDynamicShadowsMaxDistance = 1000.0f;
}

// ---------------------------------------------------------------------------------
// Terrain

bool Scene::CreateTerrain()
{
    DestroyTerrain();
    if (!Memory::Alloc(pTerrain, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    pTerrain->SetScene(this);
    return true;
}

void Scene::DestroyTerrain()
{
    Memory::Free(pTerrain, true);
}

// ---------------------------------------------------------------------------------
// Objects

bool Scene::AddObject(Object* object)
{
    return object && AddObject(object, (object->GetID() & kRuntimeIDBit) == 0);
}

bool Scene::AddObject(Object* object, bool newID)
{
    if (!object)
        return false;
    uint32_t id = newID ? iNextObjectID++ : object->GetID();
    if (id == 0)
    {
        Log::Warning(kLogCategoryNone, "Skipping object with invalid ID");
        return false;
    }
    // With the table built ahead for a file's objects (LoadObjects), the entry is there
    // already when this add is the one that takes the ID; a later add of the same
    // object finds it in.
    const bool inserted = sObjectsOfTableBuiltAhead.count(object) != 0
                              ? GetObject(id) == object && object->GetScene() != this
                              : hObjects.Add(id, object);
    if (!inserted)
        return false;
    object->SetID(id);
    object->SetScene(this);
    Transform& transform = object->GetTransform();
    transform.SetFlags(transform.GetFlags() | Transform::kDirty);
    UpdateFastAccessCacheForObject(object);
    if ((object->GetType() & Object::kTypeGroup) && !AddGroupObjectSubObjects(object, newID))
    {
        Log::Warning(kLogCategoryNone, "Could not add group object sub objects");
        return false;
    }
    if ((id & kRuntimeIDBit) && object->GetAnimController())
        object->GetAnimController()->RunOneFrame(0.0f, nullptr, true);
    object->Update(true);
    if (pSectorManager)
        pSectorManager->UpdateObject(object, nullptr);
    if (pEditionManager && object->GetEditionData() && !(id & kRuntimeIDBit))
    {
        // An object entering the scene is on none of its layers, whatever layer index
        // its edition data carries (a copy carries its source's): recording none first
        // makes SetObjectLayer list it on the default layer.
        object->GetEditionData()->SetLayer(SceneEditionManager::kNoLayer);
        pEditionManager->SetObjectLayer(object, pEditionManager->GetDefaultLayer());
    }
    if ((object->GetFlags() & Object::kFlagDistanceClipping) && pActiveCamera)
    {
        float distance = (object->GetBoundingSphere().center - pActiveCamera->ComputeGlobalTranslation()).GetLength();
        object->UpdateDistanceClipping(distance, kHardClippingUpdateTime);
    }
    return true;
}

bool Scene::AddGroupObjectSubObjects(Object* group, bool newID)
{
    ObjectGroupAttributes* attributes = group ? group->GetGroupAttributes() : nullptr;
    if (!attributes)
        return true;
    for (uint32_t i = 0; i < attributes->GetSubObjectCount(); ++i)
    {
        Object* subObject = attributes->GetSubObjectAt(i);
        // A member already in this scene (moved in by the group itself) stays as it is.
        if (HasObject(subObject))
            continue;
        if (!AddObject(subObject, newID))
            return false;
    }
    return true;
}

Object* Scene::CreateObject(uint32_t type)
{
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(type, 0u) : nullptr;
    if (object && AddObject(object))
        object->Release();
    return object;
}

Object* Scene::CreateObject(Object* source)
{
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory && source ? factory->CreateObject(source, 0u) : nullptr;
    if (object && AddObject(object))
        object->Release();
    return object;
}

Object* Scene::CreateObject(ObjectModel* model)
{
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(model, 0u) : nullptr;
    if (object && AddObject(object))
        object->Release();
    return object;
}

bool Scene::RemoveObject(Object* object, bool recursive)
{
    if (!object)
        return false;
    uint32_t index;
    if (!hObjects.SearchIndex(object->GetID(), index) || *hObjects.GetAt(index) != object)
    {
        Log::WarningF(kLogCategoryNone, "Trying to remove an object which is not in the scene (ID:%x)",
                      object->GetID());
        return false;
    }
    if (pEditionManager && object->GetEditionData())
    {
        pEditionManager->SetObjectLayer(object, SceneEditionManager::kNoLayer);
        pEditionManager->OnObjectRemovedFromScene(object);
    }
    RemoveObjectTags(object);
    hObjects.RemoveAt(index);
    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
    {
        if (recursive)
        {
            // The members are collected first: removing one may change the group.
            Array<Object*> members;
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
                members.Add(group->GetSubObjectAt(i));
            for (Object* member : members)
                if (member->GetScene() == this)
                    RemoveObject(member, true);
        }
        else
            group->RemoveAllSubObjects(true);
    }
    // The cache is keyed by address only, so it is cleared before the object may go.
    RemoveFastAccessCacheForObject(object);
    object->SetScene(nullptr);
    return true;
}

bool Scene::RemoveAllObjects()
{
    // Particle update jobs refer to the objects' emitters, transforms and terrain: none
    // may be left when they go.
    if (Kernel* kernel = Kernel::GetInstance())
        if (GFXParticleSystemUpdater* updater = kernel->GetGFXParticleSystemUpdater())
            updater->Flush();
    // All the objects leave their layers and the selection at once: one at a time, each
    // would be looked for from the front of its layer's list.
    if (pEditionManager)
        pEditionManager->OnObjectsRemovedFromScene(hObjects.GetValues());
    // The table is emptied before the objects leave, so that an object destroyed on
    // leaving is never looked at again.
    Array<Object*> objects;
    objects.Copy(hObjects.GetValues());
    hObjects.RemoveAll(true);
    for (Object* object : objects)
        object->SetScene(nullptr);
    RemoveAllObjectTags();
    // The per-kind tables would otherwise keep the addresses of objects that may be
    // gone.
    ClearFastAccessCacheForObject();
    // Clear has released the camera already; a caller that empties the scene alone
    // would otherwise lose the reference the camera slot holds.
    if (pActiveCamera)
        pActiveCamera->Release();
    pActiveCamera = nullptr;
    iNextObjectID = 1;
    return true;
}

bool Scene::RemoveAllImportedObjects()
{
    // No object carries an imported mark until editing support reads edition data.
    return true;
}

bool Scene::RemoveAllTemporaryObjects()
{
    aWorkList.RemoveAll(false);
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (!IsSubObject(object) && IsTemporary(object))
            aWorkList.Add(object);
    }
    bool removed = true;
    // A removal may take other listed objects with it: each is looked up again.
    Array<Object*> list;
    list.Copy(aWorkList);
    aWorkList.RemoveAll(false);
    for (Object* object : list)
    {
        uint32_t index;
        if (hObjects.SearchIndex(object->GetID(), index) && *hObjects.GetAt(index) == object)
            removed &= RemoveObject(object, true);
    }
    return removed;
}

Object* Scene::GetObject(uint32_t id) const
{
    Object* const* object = hObjects.Get(id);
    return object ? *object : nullptr;
}

bool Scene::HasObject(const Object* object) const
{
    return object->GetScene() == this && GetObject(object->GetID()) == object;
}

void Scene::ComputeNextValidObjectID()
{
    // Keys are sorted ascending as unsigned numbers: the last is the largest.
    uint32_t count = hObjects.GetCount();
    iNextObjectID = count > 0 ? *hObjects.GetKeyAt(count - 1) + 1 : 1;
}

bool Scene::CheckIntegrity(bool repair)
{
    bool sound = true;
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        uint32_t key = *hObjects.GetKeyAt(i);
        if (object->GetID() == key)
            continue;
        if (repair)
        {
            object->SetID(key);
            Log::Warning(kLogCategoryLoadSave, "Found bad object SceneID, problem corrected");
        }
        else
        {
            Log::Warning(kLogCategoryLoadSave, "Found bad object SceneID, problem not corrected");
            sound = false;
        }
    }
    return sound;
}

// ---------------------------------------------------------------------------------
// Fast-access cache

void Scene::UpdateFastAccessCacheForObject(Object* object)
{
    if (!object)
        return;
    static constexpr uint32_t kControllerFlags[] = {Object::kFlagHasAIController, Object::kFlagHasAnimController,
                                                    Object::kFlagHasDYNController, Object::kFlagHasNAVController,
                                                    Object::kFlagHasSoundController};
    const unsigned long long key = AddressKey(object);
    for (uint32_t table = 0; table < ObjectFastAccessCache::kTableCount; ++table)
    {
        bool member = table < Object::kAttributeKindCount
                          ? (object->GetType() & (1u << table)) != 0
                          : (object->GetFlags() & kControllerFlags[table - Object::kAttributeKindCount]) != 0;
        if (member)
            oFastAccessCache.aTables[table].Add(key, object);
        else
            oFastAccessCache.aTables[table].Remove(key);
    }
}

void Scene::RemoveFastAccessCacheForObject(Object* object)
{
    const unsigned long long key = AddressKey(object);
    for (IntegerHashTable64<Object*>& table : oFastAccessCache.aTables)
        table.Remove(key);
}

void Scene::ClearFastAccessCacheForObject()
{
    for (IntegerHashTable64<Object*>& table : oFastAccessCache.aTables)
        table.RemoveAll(true);
}

// ---------------------------------------------------------------------------------
// Object model

ObjectModel* Scene::CreateObjectModel() const
{
    Array<Object*> roots;
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (!IsSubObject(object) && !IsTemporary(object) && !(object->GetFlags() & Object::kFlagKept0x10))
            roots.Add(object);
    }
    if (roots.GetCount() >= 2)
    {
        ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
        ObjectModel* model = factory ? factory->CreateObjectModel(Object::kTypeGroup) : nullptr;
        ObjectGroupAttributes* group =
            model && model->GetDefaultObject() ? model->GetDefaultObject()->GetGroupAttributes() : nullptr;
        if (!group)
        {
            if (model)
                model->Release();
            Log::Warning(kLogCategoryDebug, "Cannot create object model : unknown reason");
            return nullptr;
        }
        for (Object* object : roots)
            group->AddSubObject(object, true);
        return model;
    }
    if (roots.GetCount() == 1)
    {
        Object* object = roots[0];
        if (object->GetModel())
        {
            Log::Warning(kLogCategoryDebug, "Cannot create an object model for an object that already have one");
            return nullptr;
        }
        if (!object->CreateModel() || !object->GetModel())
            return nullptr;
        object->GetModel()->AddRef();
        return object->GetModel();
    }
    Log::Warning(kLogCategoryDebug, "Cannot create an empty object model");
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Tags

bool Scene::AddObjectTag(const String& tag, uint32_t objectID)
{
    if (Object* const* tagged = hTags.Get(tag))
    {
        if (*tagged && (*tagged)->GetID() == objectID)
            return true;
        Log::WarningF(kLogCategoryDebug, "Tag '%s' already in use", tag.GetBuffer());
        return false;
    }
    Object* object = GetObject(objectID);
    if (!object || !hTags.Add(tag, object))
        return false;
    // The object tag table keeps the first tag of an object. Every tagged object has
    // its entry there, which lets an untagged object's removal skip the tags: a tag
    // whose entry cannot be made is not kept.
    const unsigned long long key = AddressKey(object);
    if (!hObjectTags.Get(key) && !hObjectTags.Add(key, tag))
    {
        hTags.Remove(tag);
        return false;
    }
    object->AddRef();
    return true;
}

void Scene::AddObjectTags(const Array<String>& tags, const Array<uint32_t>& objectIDs)
{
    // The pairs are checked in turn against the table and the tags accepted before
    // them, then the accepted ones go into the sorted tables by ascending key at once:
    // inserting each as it comes would move the tables' tails once per tag.
    struct Accepted
    {
        uint32_t iPair;
        Object* pObject;
    };
    std::vector<Accepted> accepted;
    std::unordered_map<std::string, Object*> acceptedTags;
    const uint32_t count = std::min(tags.GetCount(), objectIDs.GetCount());
    for (uint32_t i = 0; i < count; ++i)
    {
        const String& tag = tags[i];
        const std::string key(tag.GetBuffer() ? tag.GetBuffer() : "", tag.GetLength());
        Object* const* present = hTags.Get(tag);
        const auto earlier = acceptedTags.find(key);
        Object* const tagged = present ? *present : (earlier != acceptedTags.end() ? earlier->second : nullptr);
        if (present || earlier != acceptedTags.end())
        {
            if (!tagged || tagged->GetID() != objectIDs[i])
                Log::WarningF(kLogCategoryDebug, "Tag '%s' already in use", tag.GetBuffer());
            continue;
        }
        if (Object* object = GetObject(objectIDs[i]))
        {
            acceptedTags.emplace(key, object);
            accepted.push_back({i, object});
        }
    }
    // The object tag table keeps each object's first tag in the list's order.
    std::vector<Accepted> firsts;
    std::unordered_set<const Object*> listed;
    for (const Accepted& entry : accepted)
        if (!hObjectTags.Get(AddressKey(entry.pObject)) && listed.insert(entry.pObject).second)
            firsts.push_back(entry);
    std::stable_sort(accepted.begin(), accepted.end(), [&tags](const Accepted& a, const Accepted& b) {
        return HashTableKeyOrder(tags[a.iPair], tags[b.iPair]) < 0;
    });
    std::sort(firsts.begin(), firsts.end(), [](const Accepted& a, const Accepted& b) {
        return AddressKey(a.pObject) < AddressKey(b.pObject);
    });
    for (const Accepted& entry : firsts)
        hObjectTags.Add(AddressKey(entry.pObject), tags[entry.iPair]);
    for (const Accepted& entry : accepted)
    {
        // As in AddObjectTag, a tag kept only when its object has its entry.
        if (!hObjectTags.Get(AddressKey(entry.pObject)) || !hTags.Add(tags[entry.iPair], entry.pObject))
            continue;
        entry.pObject->AddRef();
    }
}

void Scene::RemoveObjectTag(const String& tag)
{
    Object* const* tagged = hTags.Get(tag);
    if (!tagged || !*tagged)
        return;
    Object* object = *tagged;
    // The key may be the object tag table's own string: it is copied first.
    const String removed = tag;
    hTags.Remove(removed);
    // The object tag table names one tag of the object; when that one goes, another
    // tag the object still carries takes its place.
    const String* recorded = hObjectTags.Get(AddressKey(object));
    if (recorded && recorded->CompareFast(removed) == 0)
    {
        hObjectTags.Remove(AddressKey(object));
        for (uint32_t i = 0; i < hTags.GetCount(); ++i)
            if (*hTags.GetAt(i) == object)
            {
                hObjectTags.Add(AddressKey(object), *hTags.GetKeyAt(i));
                break;
            }
    }
    object->Release();
}

void Scene::RemoveObjectTags(Object* object)
{
    // An object without an entry in the object tag table carries no tag.
    uint32_t entry = 0;
    if (!hObjectTags.SearchIndex(AddressKey(object), entry))
        return;
    // Every tag naming the object goes, each releasing its reference; the object stays
    // alive meanwhile through the scene's own reference.
    hObjectTags.RemoveAt(entry);
    for (uint32_t i = hTags.GetCount(); i > 0; --i)
        if (*hTags.GetAt(i - 1) == object)
        {
            hTags.RemoveAt(i - 1);
            object->Release();
        }
}

void Scene::RemoveAllObjectTags()
{
    // Both tables are emptied at once, then each tag's reference is released in the
    // table's order: an object going with its last reference finds no tag naming it.
    Array<Object*> tagged;
    if (!tagged.Copy(hTags.GetValues()))
    {
        // Without room for the list, the tags go one at a time, in the same order.
        hObjectTags.RemoveAll(false);
        while (hTags.GetCount() > 0)
        {
            Object* object = *hTags.GetAt(0);
            hTags.RemoveAt(0);
            if (object)
                object->Release();
        }
        return;
    }
    hTags.RemoveAll(false);
    hObjectTags.RemoveAll(false);
    for (Object* object : tagged)
        if (object)
            object->Release();
}

Object* Scene::GetTaggedObject(const String& tag) const
{
    Object* const* object = hTags.Get(tag);
    return object ? *object : nullptr;
}

const String* Scene::GetObjectTag(const Object* object) const
{
    return hObjectTags.Get(AddressKey(object));
}

// ---------------------------------------------------------------------------------
// Names

String Scene::GenerateValidObjectName(const String& base)
{
    if (base.IsEmpty())
        return String("New Object");
    String candidate = base;
    const char* text = base.GetBuffer();
    uint32_t length = base.GetLength();
    if (length >= 3)
    {
        // Backwards from the second-to-last character: the last " (" cuts the base.
        for (uint32_t i = length - 1; i-- > 0;)
        {
            if (text[i] == ' ' && text[i + 1] == '(')
            {
                candidate = String();
                candidate.AddData(i, text);
                break;
            }
        }
    }
    aWorkList.RemoveAll(false);
    if (!SearchObjectsWitchNameBeginsWith(Object::kTypeAny, candidate, aWorkList, true))
        return candidate;
    int highest = 0;
    const uint32_t candidateLength = candidate.GetLength();
    for (Object* object : aWorkList)
    {
        const char* name = object->GetEditionName();
        uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
        if (nameLength <= candidateLength)
            continue;
        const char* rest = name + candidateLength;
        uint32_t restLength = nameLength - candidateLength;
        if (restLength >= 3 && rest[0] == ' ' && rest[1] == '(' && rest[restLength - 1] == ')')
        {
            int number = std::atoi(rest + 2);
            if (number > highest)
                highest = number;
        }
    }
    aWorkList.RemoveAll(false);
    String result;
    result.Format("%s (%d)", candidate.GetBuffer(), highest + 1);
    return result;
}

void Scene::RebuildObjectsNames()
{
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (object->GetEditionData() && object->GetModel())
            object->GetEditionData()->SetName(object->GetModel()->GetName());
    }
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (ObjectEditionData* data = object->GetEditionData())
        {
            String current = data->GetName();
            data->SetName(GenerateValidObjectName(current));
        }
    }
}

// ---------------------------------------------------------------------------------
// Players

bool Scene::AddPlayer(uint32_t playerID)
{
    return HasPlayer(playerID) || hPlayers.Add(playerID, playerID);
}

void Scene::RemovePlayer(uint32_t playerID)
{
    hPlayers.Remove(playerID);
}

// ---------------------------------------------------------------------------------
// Visual settings

namespace
{
// The bound for a value at or below the lower bound or not a number.
float Clamp(float value, float lowest, float highest)
{
    if (!(value > lowest))
        return lowest;
    return value > highest ? highest : value;
}
} // namespace

void Scene::SetBloomExposure(float value) { fBloomIntensity = Clamp(value, 0.0f, 3.0f); }
void Scene::SetBloomThreshold(float value) { fBloomThreshold = Clamp(value, 0.0f, 1.0f); }
void Scene::SetBloomKernelSize(float value) { fBloomKernelSize = Clamp(value, 1.0f, 3.0f); }
void Scene::SetBloomColoring(float value) { fBloomColoring = Clamp(value, 0.0f, 1.0f); }
void Scene::SetBloomMotionBlur(float value) { fBloomMotionBlur = Clamp(value, 0.0f, 1.0f); }
void Scene::SetLevelsMaster(float value) { fLevelsMaster = Clamp(value, 0.0f, 1.0f); }
void Scene::SetLevelsRed(float value) { fLevelsRed = Clamp(value, 0.0f, 2.0f); }
void Scene::SetLevelsGreen(float value) { fLevelsGreen = Clamp(value, 0.0f, 2.0f); }
void Scene::SetLevelsBlue(float value) { fLevelsBlue = Clamp(value, 0.0f, 2.0f); }
void Scene::SetSaturationMaster(float value) { fSaturationMaster = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSaturationRed(float value) { fSaturationRed = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSaturationGreen(float value) { fSaturationGreen = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSaturationBlue(float value) { fSaturationBlue = Clamp(value, 0.0f, 1.0f); }
void Scene::SetContrastMaster(float value) { fContrast = Clamp(value, -1.0f, 100.0f); }
void Scene::SetMonochromeMaster(float value) { fMonochromeMaster = Clamp(value, 0.0f, 1.0f); }
void Scene::SetMonochromeRed(float value) { fMonochromeRed = Clamp(value, 0.0f, 1.0f); }
void Scene::SetMonochromeGreen(float value) { fMonochromeGreen = Clamp(value, 0.0f, 1.0f); }
void Scene::SetMonochromeBlue(float value) { fMonochromeBlue = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSSAOMaster(float value) { fSSAOMaster = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSSAORed(float value) { fSSAORed = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSSAOGreen(float value) { fSSAOGreen = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSSAOBlue(float value) { fSSAOBlue = Clamp(value, 0.0f, 1.0f); }
void Scene::SetSSAODistance(float value) { fSSAODistance = Clamp(value, 0.0f, 1.0f); }
void Scene::SetDepthOutlineMaster(float value) { fDepthOutlineMaster = Clamp(value, 0.0f, 1.0f); }
void Scene::SetDepthOutlineRed(float value) { fDepthOutlineRed = Clamp(value, 0.0f, 1.0f); }
void Scene::SetDepthOutlineGreen(float value) { fDepthOutlineGreen = Clamp(value, 0.0f, 1.0f); }
void Scene::SetDepthOutlineBlue(float value) { fDepthOutlineBlue = Clamp(value, 0.0f, 1.0f); }
void Scene::SetDepthOutlineDistance(float value) { fDepthOutlineDistance = Clamp(value, 0.0f, 1.0f); }

void Scene::SetBackgroundTexture(GFXTexture* texture)
{
    if (texture == pBackgroundTexture)
        return;
    if (pBackgroundTexture)
        pBackgroundTexture->Release();
    pBackgroundTexture = texture;
    if (texture)
        texture->AddRef();
}

void Scene::SetSkyBoxTexture(SkyBoxFace face, GFXTexture* texture)
{
    GFXTexture*& slot = aSkyBoxTextures[face];
    if (texture == slot)
        return;
    if (slot)
        slot->Release();
    slot = texture;
    if (texture)
        texture->AddRef();
}

} // namespace Quarrion::EngineCore
