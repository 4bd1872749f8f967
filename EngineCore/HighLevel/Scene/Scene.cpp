#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/PathSafety.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kMaxPreloadingProgress = 0.99f;
// An entry of the referenced resources list is at least a type byte and a String count.
constexpr uint32_t kMinReferencedResourceSize = 5;

// Pushes the scene's folder (its name through the last '/', empty without one) as the
// kernel's pack name for the life of the object.
class ScenePackName
{
public:
    explicit ScenePackName(const String& sceneName)
    {
        Kernel::GetInstance()->PushPackName(sceneName.TrimAfterLastSlash(false, true));
    }
    ~ScenePackName() { Kernel::GetInstance()->PopPackName(); }
    ScenePackName(const ScenePackName&) = delete;
    ScenePackName& operator=(const ScenePackName&) = delete;
};
} // namespace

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
    // The object takes the scene's reference on itself.
    object->SetScene(this);
    return true;
}

bool Scene::RemoveObject(Object* object, bool /*withGroupMembers*/)
{
    uint32_t index;
    if (!object || !hObjects.SearchIndex(object->GetID(), index) || *hObjects.GetAt(index) != object)
        return false;
    hObjects.RemoveAt(index);
    // Drops the scene's reference, which may destroy the object.
    object->SetScene(nullptr);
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
    Log::MessageF(kLogCategoryLoadSave, "Reinitializing scene '%s'", sName.GetBuffer());
    Log::MessageF(kLogCategoryNone, "Scene '%s' reinitialized", sName.GetBuffer());
}

void Scene::Clear()
{
    SetActiveCamera(nullptr);
    while (hObjects.GetCount() > 0)
    {
        Object* object = *hObjects.GetAt(hObjects.GetCount() - 1);
        hObjects.RemoveAt(hObjects.GetCount() - 1);
        object->SetScene(nullptr);
    }
    RemoveAllPlayers();
    oOcean.DestroyOcean(false);
    StopPreloading();
    aReferencedResources.RemoveAll(true);
    iFlags &= ~static_cast<uint32_t>(kFlagLoaded);
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->GetSceneToRenderOnMainRenderTarget() == this)
        kernel->SetSceneToRenderOnMainRenderTarget(nullptr);
}

void Scene::SetActiveCamera(Object* camera)
{
    if (camera == pActiveCamera)
        return;
    if (pActiveCamera)
        pActiveCamera->Release();
    pActiveCamera = camera;
    if (camera)
        camera->AddRef();
}

void Scene::RunOneFrame(float /*frameTime*/)
{
    // Objects have no controllers, physics or sound yet: a frame only reports itself.
    KernelTrace::Record("Scene::RunOneFrame", this);
}

// ---------------------------------------------------------------------------------
// Scene file

bool Scene::OpenForLoadAndCheckHeader(File& file, unsigned char& version)
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a scene file an empty file name");
        return false;
    }
    SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory();
    if (!factory)
        return false;
    // A folder part of the name goes in front of the scenes folder.
    String relative = Resource::PlaceInDirectory(sName, factory->GetDirectory(), String(".scn"));
    String path;
    if (!Resource::BuildWorkPath(relative, "scene", sName, kLogCategoryLoadSave, path))
        return false;
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
        return false;
    uint8_t kind = 0;
    if (!Resource::ReadHeader(file, kind, version))
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load scene file '%s' with a bad magic number", path.GetBuffer());
        file.Close();
        return false;
    }
    eResourceHeaderKind = kind;
    if (version > kFileVersion)
        Log::WarningF(kLogCategoryLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      path.GetBuffer());
    return true;
}

bool Scene::LoadReferencedResources(File& file, unsigned char version, Array<ResourceRef>& list)
{
    list.RemoveAll(false);
    if (version < kFirstReferencedResourcesVersion)
        return true;
    // A damaged section is recorded all the same: it is always ended.
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    // The count comes from the file: it may not promise more entries than the section
    // can hold, so that it never drives a loop or a reservation past the bytes.
    if (count > file.GetBytesLeftInSection() / kMinReferencedResourceSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' : referenced resources count %u does not fit its section",
                      sName.GetBuffer(), count);
        file.EndReadSection();
        return false;
    }
    list.Grow(count);
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        ResourceRef reference;
        file >> reference.eType >> reference.sName;
        list.Add(reference);
    }
    file.EndReadSection();
    return true;
}

bool Scene::Load()
{
    if (IsLoaded())
    {
        Log::Warning(kLogCategoryLoadSave, "Scene already loaded...");
        return true;
    }
    Clear();
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version))
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' could not be loaded", sName.GetBuffer());
        return false;
    }
    {
        ScenePackName packName(sName);
        // Of the body only the list of referenced resources is understood yet.
        LoadReferencedResources(file, version, aReferencedResources);
    }
    file.Close();
    Reinit();
    Log::MessageF(kLogCategoryLoadSave, "Scene '%s' loaded ( %d objects )", sName.GetBuffer(),
                  static_cast<int>(hObjects.GetCount()));
    iFlags |= kFlagLoaded;
    StopPreloading();
    return true;
}

// ---------------------------------------------------------------------------------
// Preloading

bool Scene::StartPreloading()
{
    if (IsLoaded())
        return false;
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version))
        return false;
    // An earlier preload of this scene gives its references back first.
    StopPreloading();
    bool result = LoadReferencedResources(file, version, aPendingPreloads);
    aPreloadedResources.Grow(aPendingPreloads.GetCount());
    file.Close();
    return result;
}

bool Scene::BuildPreloadPath(const ResourceRef& reference, String& path)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    Resource::Type type = static_cast<Resource::Type>(reference.eType);
    if (!factory || type < 1 || type >= Resource::kTypeCount || factory->GetExtensionCount(type) != 1)
        return false;
    String relative = kernel->GetPackName() + factory->GetResourcesDirectory() + factory->GetDirectory(type) +
                      reference.sName + String(".") + factory->GetExtension(type);
    if (!Platform::IsSafeRelativePath(relative.GetBuffer()))
        return false;
    path = kernel->GetWorkPath() + relative;
    return true;
}

float Scene::StepPreloading()
{
    KernelTrace::Record("Scene::StepPreloading", this);
    uint32_t count = aPendingPreloads.GetCount();
    if (count > 0)
    {
        ScenePackName packName(sName);
        const ResourceRef& reference = aPendingPreloads[count - 1];
        // Types read from one known file go through the file manager first, so that
        // the resource factory later finds the bytes in memory.
        String path;
        FileManager* manager = Kernel::GetInstance()->GetFileManager();
        if (manager && BuildPreloadPath(reference, path))
        {
            if (manager->IsFilePreloading(path))
                return GetPreloadingStatus();
            FileManager::FileEntry* entry = manager->GetPreloadedFile(path);
            bool ready = entry && !entry->bInvalid && entry->IsReady();
            // The file is asked for once: a file the precache cannot keep (missing, too
            // large) is then loaded straight away rather than asked for forever.
            if (!ready && !bPreloadRequested)
            {
                bPreloadRequested = manager->PreloadFile(path);
                return GetPreloadingStatus();
            }
        }
        bPreloadRequested = false;
        ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
        Resource* resource =
            factory ? factory->GetResource(static_cast<Resource::Type>(reference.eType), reference.sName) : nullptr;
        if (resource && aPreloadedResources.Add(resource) == Array<Resource*>::kInvalidIndex)
            resource->Release();
        aPendingPreloads.RemoveAt(count - 1, 1);
    }
    return GetPreloadingStatus();
}

void Scene::StopPreloading()
{
    for (Resource* resource : aPreloadedResources)
        resource->Release();
    aPreloadedResources.RemoveAll(true);
    aPendingPreloads.RemoveAll(true);
    bPreloadRequested = false;
}

float Scene::GetPreloadingStatus() const
{
    uint32_t pending = aPendingPreloads.GetCount();
    if (IsLoaded() || pending == 0)
        return 1.0f;
    uint32_t done = aPreloadedResources.GetCount();
    float status = static_cast<float>(done) / static_cast<float>(done + pending);
    return status < kMaxPreloadingProgress ? status : kMaxPreloadingProgress;
}

// ---------------------------------------------------------------------------------
// Searches

bool Scene::SearchReferencedResources(uint32_t /*objectTypes*/, Resource::Type type, Array<ResourceRef>& references,
                                      bool onlyModified, bool /*skipModels*/, bool /*flag*/) const
{
    bool appended = false;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    for (const ResourceRef& reference : aReferencedResources)
    {
        if (type != Resource::kTypeAll && reference.eType != type)
            continue;
        if (onlyModified)
        {
            Resource::Type referenceType = static_cast<Resource::Type>(reference.eType);
            bool known = factory && referenceType >= 1 && referenceType < Resource::kTypeCount;
            Resource* resource = known ? factory->SearchResource(referenceType, reference.sName) : nullptr;
            if (!resource || !resource->HasBeenModified())
                continue;
        }
        if (references.AddIfNotPresent(reference))
            appended = true;
    }
    return appended;
}

bool Scene::SearchReferencedObjectModels(uint32_t /*objectTypes*/, Array<ObjectModel*>& /*models*/,
                                         bool /*terrainOnly*/) const
{
    return false;
}

} // namespace Quarrion::EngineCore
