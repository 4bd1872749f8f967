/*
 * Creates, finds and tracks resources by type id, and holds the folder, extensions and creation
 * function of each type. A request by name first searches the registered resources, then creates
 * an object, names it, loads it and registers it. The tables and temporary lists hold plain
 * pointers that resource destructors remove, while the pending list owns one reference per entry
 * until loading finishes. Creation functions must be set before resources of their type can be
 * made, and the per-type arrays are indexed directly by type id, so ids are range-checked before
 * most accesses.
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Folder and extensions of each type id; ids 0, 6 and 7 have none.
struct TypeDescription
{
    Resource::Type eType;
    // Joined to names as it is, so it must end with a slash.
    const char* pDirectory;
    // The first entry is the one used to build save and duplication paths, and load paths when no
    // extension is given.
    const char* aExtensions[4];
    // Must not exceed the number of strings given, because GetResourceTypeFromExtension passes
    // each counted entry to strcmp.
    uint32_t iExtensionCount;
    // Handed to File by Resource::OpenForLoad when it opens a file of this type.
    bool bStreamed;
    bool bReferences;
};

// Ids 6 and 7 keep rows so that their table slots are filled like the others, but with no
// extension they can't be reached from a file name.
constexpr TypeDescription kTypeDescriptions[] = {
    {Resource::kTypeTexture, "Textures/", {"tga", "jpg", "dds", "ddz"}, 4, false, false},
    {Resource::kTypeMesh, "Meshes/", {"msh"}, 1, false, true},
    {Resource::kTypeMaterial, "Materials/", {"mat"}, 1, false, true},
    {Resource::kTypeFont, "Fonts/", {"fnt"}, 1, false, true},
    {Resource::kTypeScript, "Scripts/", {"lua", "lub"}, 2, false, false},
    {Resource::Type(6), "", {}, 0, false, true},
    {Resource::Type(7), "", {}, 0, false, true},
    {Resource::kTypeAIModel, "AIModels/", {"aim"}, 1, false, true},
    {Resource::kTypeAnimClip, "AnimClips/", {"ani"}, 1, false, false},
    {Resource::kTypeAnimBank, "AnimBanks/", {"anb"}, 1, false, true},
    {Resource::kTypeSkeleton, "Skeletons/", {"ske"}, 1, false, false},
    {Resource::kTypeSound, "Sounds/", {"snd"}, 1, false, false},
    {Resource::kTypeMusic, "Musics/", {"mus"}, 1, false, false},
    {Resource::kTypeParticleSystem, "Particles/", {"par"}, 1, false, true},
    {Resource::kTypeCursor, "Cursors/", {"cur"}, 1, false, false},
    {Resource::kTypeMovie, "Movies/", {"ogg"}, 1, true, false},
    {Resource::kTypeTextureClip, "TextureClips/", {"txc"}, 1, false, true},
    {Resource::kTypeSoundBank, "SoundBanks/", {"snb"}, 1, false, true},
    {Resource::kTypeHUDTemplate, "HUD/", {"hud"}, 1, false, true},
    {Resource::kTypePolygonTrail, "Trails/", {"tra"}, 1, false, true},
    {Resource::kTypeTextureCube, "TextureCubes/", {"tcm"}, 1, false, true},
    {Resource::kTypeRenderMap, "RenderMaps/", {"rmp"}, 1, false, false},
    {Resource::kTypeHeightMap, "HeightMaps/", {"hmp"}, 1, false, false},
    {Resource::kTypePixelMap, "PixelMaps/", {"pmp"}, 1, false, false},
};

// Searches by id rather than by row position, as the rows start at id 1. Id 0 and ids past the
// table give null.
const TypeDescription* FindDescription(Resource::Type type)
{
    for (const TypeDescription& description : kTypeDescriptions)
        if (description.eType == type)
            return &description;
    return nullptr;
}

// Tells whether an id can index the arrays, so 0 passes. CheckResourceType is the stricter test:
// it refuses 0 and logs.
bool IsTableIndex(Resource::Type type)
{
    return type < Resource::kTypeCount;
}

const char kTemporaryResourceName[] = "Temporary resource";
} // namespace

ResourceFactory::ResourceFactory()
    : sResourcesDirectory("Resources/")
    , sUnknownDirectory("Unknown/")
    , sUnknownExtension("xxx")
{
    // Fills the arrays that the getters read. Later SetDirectory calls change only those arrays,
    // not the constant table.
    for (const TypeDescription& description : kTypeDescriptions)
    {
        SetDirectory(description.eType, String(description.pDirectory));
        SetExtensions(description.eType, description.aExtensions, description.iExtensionCount);
    }
    KernelTrace::Record("ResourceFactory::ResourceFactory", this);
}

ResourceFactory::~ResourceFactory()
{
    // Gives back the references taken by AddPendingResource. Registered resources are not released
    // here; that is the work of ReleaseAllResources.
    for (Resource* resource : aPendingResources)
        resource->Release();
    aPendingResources.RemoveAll(true);
    KernelTrace::Record("ResourceFactory::~ResourceFactory", this);
}

void ResourceFactory::SetExtensions(Resource::Type type, const char* const* extensions, uint32_t count)
{
    // Neither type nor count is checked, so the caller must pass an id below kTypeCount. The
    // constructor passes only the table's own rows.
    aExtensionCounts[type] = count;
    for (uint32_t i = 0; i < count; ++i)
        aExtensions[type][i] = extensions[i];
}

bool ResourceFactory::CheckResourceType(Resource::Type type)
{
    if (type >= 1 && type < Resource::kTypeCount)
        return true;
    Log::Warning(kLogCategoryNone, "Unknown resource type");
    return false;
}

// ---------------------------------------------------------------------------------
// Lookup and creation

Resource* ResourceFactory::GetResource(Resource::Type type, const String& name)
{
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    // Type 0 goes on to LoadResource, which names the unknown extension.
    if (type >= 1 && type < Resource::kTypeCount)
    {
        // FindResource indexes its tables unchecked, hence the range test around it. The extra
        // reference gives the caller one to release, just as a fresh load does with the reference
        // it was created with.
        if (Resource* resource = FindResource(type, name))
        {
            resource->AddRef();
            return resource;
        }
    }
    if (Resource* resource = LoadResource(type, name))
        return resource;
    Log::WarningF(kLogCategoryLoadSave, "Cannot load Resource '%s'", name.GetBuffer());
    return nullptr;
}

Resource* ResourceFactory::SearchResource(Resource::Type type, const String& name)
{
    if (!CheckResourceType(type))
        return nullptr;
    // Unlike GetResource, this neither loads nor adds a reference: the pointer is good only while
    // someone else holds the resource.
    return FindResource(type, name);
}

bool ResourceFactory::IsResourceAt(Resource::Type type, const void* address) const
{
    if (!address || type < 1 || type >= Resource::kTypeCount)
        return false;
    const StringHashTable<Resource*>& registered = hPersistantResources[type];
    // Only addresses are compared and the one passed in is never dereferenced, so it may point to
    // an object that no longer exists.
    for (uint32_t i = 0; i < registered.GetCount(); ++i)
        if (static_cast<const void*>(*registered.GetAt(i)) == address)
            return true;
    for (const Resource* resource : aTemporaryResources[type])
        if (static_cast<const void*>(resource) == address)
            return true;
    return false;
}

Resource* ResourceFactory::FindResource(Resource::Type type, const String& name)
{
    // A named resource wins over a temporary one with the same text. Among temporaries the first
    // in the list is returned, so searching for their shared default name finds just one of them.
    if (Resource* const* registered = hPersistantResources[type].Get(name))
        return *registered;
    // Only the type's own list: every temporary is named alike, and a caller expects
    // an object of the class it asked for.
    for (Resource* resource : aTemporaryResources[type])
        if (resource->GetName().IsSameText(name))
            return resource;
    return nullptr;
}

Resource* ResourceFactory::LoadResource(Resource::Type type, const String& name)
{
    if (type == Resource::kTypeUnknown)
    {
        Log::Warning(kLogCategoryLoadSave, "Could not load resource : unknown file extension");
        return nullptr;
    }
    if (!CheckResourceType(type))
        return nullptr;
    // Left unregistered until Load succeeds, so that a lookup made meanwhile can't return a
    // half-loaded object.
    Resource* resource = CreatePersistantResource(type, name, false);
    if (!resource)
        return nullptr;
    if (!resource->Load())
    {
        // Drops the only reference taken here, the one from creation.
        resource->Release();
        return nullptr;
    }
    resource->AddFlags(Resource::kFlagLoaded);
    AddPersistantResource(resource);
    // Called last, so the callback already finds the resource flagged as loaded and registered
    // under its name.
    if (pResourceLoadedCallback)
        pResourceLoadedCallback(type, name, pResourceLoadedCallbackData);
    return resource;
}

Resource* ResourceFactory::CreatePersistantResource(Resource::Type type, const String& name)
{
    return CreatePersistantResource(type, name, true);
}

Resource* ResourceFactory::CreatePersistantResource(Resource::Type type, const String& name, bool registerIt)
{
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Bad resource file name");
        return nullptr;
    }
    Resource* resource = CreateGenericResource(type);
    if (!resource)
        return nullptr;
    // The name must be set before registration because it is the table key. The flag must be set
    // before any release, since the destructor uses it to choose which list to clean.
    resource->SetName(name);
    resource->AddFlags(Resource::kFlagPersistant);
    if (registerIt)
        AddPersistantResource(resource);
    return resource;
}

Resource* ResourceFactory::DuplicatePersistantResource(Resource::Type type, const String& source,
                                                       const String& target)
{
    if (source.IsSameText(target))
        return nullptr;
    if (!CheckResourceType(type))
        return nullptr;

    // An AI model first tries to write its own copy through Duplicate. If it can't be loaded or
    // duplicated, the plain file copy below is tried instead.
    if (type == Resource::kTypeAIModel)
    {
        if (Resource* original = GetResource(type, source))
        {
            bool duplicated = original->Duplicate(target);
            // The source was only needed for copying; its reference is returned whether or not
            // Duplicate succeeded.
            original->Release();
            if (duplicated)
                return GetResource(type, target);
        }
    }

    String sourcePath;
    String targetPath;
    // Both paths are checked before anything is copied, so a refused target name leaves the disk
    // unchanged.
    if (!BuildDuplicationPath(type, source, sourcePath) || !BuildDuplicationPath(type, target, targetPath))
        return nullptr;
    if (!FileUtils::CopyFile(sourcePath, targetPath, false))
        return nullptr;
    return GetResource(type, target);
}

bool ResourceFactory::BuildDuplicationPath(Resource::Type type, const String& name, String& path) const
{
    // Same layout as a save path: the name is not split, and the type's first extension is used. A
    // texture "hero" gives "Resources/Textures/hero.tga".
    String relative = sResourcesDirectory + GetDirectory(type) + name + String(".") + GetExtension(type);
    return Resource::BuildWorkPath(relative, "resource", name, kLogCategoryLoadSave, path);
}

Resource* ResourceFactory::CreateTemporaryResource(Resource::Type type)
{
    Resource* resource = CreateGenericResource(type);
    if (!resource)
        return nullptr;
    // The persistent flag is left unset, which sends the destructor to RemoveTemporaryResource.
    resource->SetName(String(kTemporaryResourceName));
    AddTemporaryResource(resource);
    return resource;
}

Resource* ResourceFactory::CreateGenericResource(Resource::Type type)
{
    if (!IsTableIndex(type))
    {
        Log::Warning(kLogCategoryNone, "Unknown resource type");
        return nullptr;
    }
    Resource* resource = nullptr;
    CreateFunction function = aCreateFunctions[type];
    // The order matters: the function is tested before it is called, and the pointer is looked at
    // only after a successful call. A type with no creation function ends in the same warning as a
    // failed allocation.
    if (!function || !function(resource) || !resource)
    {
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a resource");
        return nullptr;
    }
    return resource;
}

void ResourceFactory::SetCreateFunction(Resource::Type type, CreateFunction function)
{
    // Ids out of range are ignored silently. Id 0 is refused too, so CreateGenericResource finds
    // no function set through here for it.
    if (type >= 1 && type < Resource::kTypeCount)
        aCreateFunctions[type] = function;
}

// ---------------------------------------------------------------------------------
// Registration

void ResourceFactory::AddPersistantResource(Resource* resource)
{
    Resource::Type type = resource->GetType();
    if (!IsTableIndex(type))
    {
        Log::Warning(kLogCategoryNone, "Unknown resource type");
        return;
    }
    // Stores the pointer without adding a reference: being registered does not keep a resource
    // alive.
    hPersistantResources[type].Add(resource->GetName(), resource);
}

void ResourceFactory::RemovePersistantResource(Resource* resource)
{
    Resource::Type type = resource->GetType();
    if (!IsTableIndex(type))
    {
        Log::Warning(kLogCategoryNone, "Unknown resource type");
        return;
    }
    // The entry is found by the current name, so a registered resource must keep the name it was
    // added under.
    hPersistantResources[type].Remove(resource->GetName());
    // This runs inside the resource's destructor, where the derived part is already gone. The
    // callback therefore gets the type and name, not the object.
    if (pResourceUnloadedCallback)
        pResourceUnloadedCallback(type, resource->GetName(), pResourceUnloadedCallbackData);
}

void ResourceFactory::AddTemporaryResource(Resource* resource)
{
    Resource::Type type = resource->GetType();
    if (!IsTableIndex(type))
    {
        Log::Warning(kLogCategoryNone, "Unknown resource type");
        return;
    }
    aTemporaryResources[type].Add(resource);
}

void ResourceFactory::RemoveTemporaryResource(Resource* resource)
{
    Resource::Type type = resource->GetType();
    if (!IsTableIndex(type))
        return;
    Array<Resource*>& list = aTemporaryResources[type];
    // Finding nothing is harmless, which matters for a resource that outlives ReleaseAllResources:
    // its list was emptied before its destructor ran.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == resource)
        {
            list.RemoveAt(i, 1);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------
// Pending resources

void ResourceFactory::AddPendingResource(Resource* resource)
{
    // A resource is listed once at most, so one removal always matches one reference.
    for (Resource* pending : aPendingResources)
        if (pending == resource)
            return;
    // The reference is taken only if the entry was really stored; otherwise nothing would ever
    // release it.
    if (aPendingResources.Add(resource) != Array<Resource*>::kInvalidIndex)
        resource->AddRef();
}

void ResourceFactory::RemovePendingResource(Resource* resource)
{
    for (uint32_t i = 0; i < aPendingResources.GetCount(); ++i)
    {
        if (aPendingResources[i] == resource)
        {
            // The entry goes first because the release may destroy the resource.
            aPendingResources.RemoveAt(i, 1);
            resource->Release();
            return;
        }
    }
}

uint32_t ResourceFactory::FlushPendingResources()
{
    uint32_t i = 0;
    // The index moves on only past a resource that is still loading, since after a removal another
    // entry stands at i. With three entries of which only the second is unfinished, the first and
    // third are removed and 1 is returned.
    while (i < aPendingResources.GetCount())
    {
        Resource* resource = aPendingResources[i];
        if (!resource->FinishLoading())
        {
            ++i;
            continue;
        }
        aPendingResources.RemoveAt(i, 1);
        resource->Release();
    }
    return aPendingResources.GetCount();
}

void ResourceFactory::ReleaseAllResources()
{
    // The destructors take their resources off the lists and tables being walked:
    // copy the entries first, release them, then empty what is left.
    for (uint32_t type = 0; type < Resource::kTypeCount; ++type)
    {
        Array<Resource*> temporaries(aTemporaryResources[type]);
        // One reference is dropped per entry, so resources held elsewhere survive this call. The
        // pending list keeps its own references and is not touched.
        for (Resource* resource : temporaries)
            resource->Release();
        aTemporaryResources[type].RemoveAll(true);

        Array<Resource*> persistants(hPersistantResources[type].GetValues());
        for (Resource* resource : persistants)
            resource->Release();
        // What remains are resources that others still hold. Once removed here, GetResource no
        // longer finds them and loads a new object instead.
        hPersistantResources[type].RemoveAll(true);
    }
}

void ResourceFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "==========================");
    Log::Message(kLogCategoryNone, "Dumping Resource Factory :");
    Log::Message(kLogCategoryNone, "==========================");
    Log::Message(kLogCategoryNone, "==========================");
}

// ---------------------------------------------------------------------------------
// Types, names, folders

Resource::Type ResourceFactory::GetResourceTypeFromExtension(const String& extension) const
{
    if (extension.GetLength() != 3)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid file extension ( '%s' )", extension.GetBuffer());
        return Resource::kTypeUnknown;
    }
    // The comparison is case-sensitive, so the extension must be lower case. "lub" matches the
    // second entry of the script row and gives kTypeScript; an unlisted extension gives
    // kTypeUnknown without a warning.
    for (const TypeDescription& description : kTypeDescriptions)
        for (uint32_t i = 0; i < description.iExtensionCount; ++i)
            if (std::strcmp(extension.GetBuffer(), description.aExtensions[i]) == 0)
                return description.eType;
    return Resource::kTypeUnknown;
}

Resource::Type ResourceFactory::GetResourceTypeFromFileName(const String& name) const
{
    // Room for three characters and the terminating zero, the only length
    // GetResourceTypeFromExtension accepts.
    char extension[4];
    if (!FileUtils::GetLowerCaseExtension(name, 5, extension))
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid file name ( '%s' ) : format must be 'filename.ext'",
                      name.GetBuffer());
        return Resource::kTypeUnknown;
    }
    return GetResourceTypeFromExtension(String(extension));
}

bool ResourceFactory::CanResourceTypeHaveReferences(Resource::Type type) const
{
    const TypeDescription* description = FindDescription(type);
    return description && description->bReferences;
}

bool ResourceFactory::CanResourceTypeBeStreamed(Resource::Type type) const
{
    const TypeDescription* description = FindDescription(type);
    // True for movies only; an id without a row counts as not streamed.
    return description && description->bStreamed;
}

void ResourceFactory::SetDirectory(Resource::Type type, const String& directory)
{
    if (!CheckResourceType(type))
        return;
    // The text is placed straight in front of names when paths are built, so it needs its trailing
    // slash.
    aDirectories[type] = directory;
}

const String& ResourceFactory::GetDirectory(Resource::Type type) const
{
    if (!CheckResourceType(type))
        return sUnknownDirectory;
    return aDirectories[type];
}

const String& ResourceFactory::GetExtension(Resource::Type type, uint32_t index) const
{
    if (!CheckResourceType(type))
        return sUnknownExtension;
    // Ids 6 and 7 have a count of 0 and end here even for index 0, while an invalid type gets the
    // "xxx" placeholder above.
    if (index >= aExtensionCounts[type])
        return sNoExtension;
    return aExtensions[type][index];
}

uint32_t ResourceFactory::GetExtensionCount(Resource::Type type) const
{
    return IsTableIndex(type) ? aExtensionCounts[type] : 0;
}

void ResourceFactory::SetResourceLoadedCallback(ResourceCallback callback, void* userData)
{
    pResourceLoadedCallback = callback;
    // Clearing the callback also clears its data, so no stale pointer stays behind.
    pResourceLoadedCallbackData = callback ? userData : nullptr;
}

void ResourceFactory::SetResourceUnloadedCallback(ResourceCallback callback, void* userData)
{
    // A single callback is kept, so setting another replaces it.
    pResourceUnloadedCallback = callback;
    pResourceUnloadedCallbackData = callback ? userData : nullptr;
}

} // namespace Quarrion::EngineCore
