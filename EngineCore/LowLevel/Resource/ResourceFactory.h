#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The kernel's registry of resources. It hands out resources by type and name,
// loading them on first request; per type it keeps a table of named (persistent)
// resources and a list of unnamed (temporary) ones, and it keeps the list of
// resources whose loading finishes later (pending). It holds the folder and extension
// strings of the 25 type ids and converts extensions and file names to types.
//
// Ownership: every resource handed out by Get, Load or a Create carries one reference
// for the caller. The tables and the temporary lists hold none (a resource leaves
// them from its own destructor); only the pending list holds references.
//
// Type ids index 25-entry tables: a lookup or creation with a type outside 1..24
// gets null and a warning, and no id ever indexes past the tables. A search for a
// type only answers resources of that type.
//
// The class made for each type comes from the create function installed for it; the
// subsystems of the concrete classes install theirs. Main thread only, no lock.
class ResourceFactory
{
public:
    // Makes one bare object of a type's class (reference count 1); false when memory
    // runs out.
    using CreateFunction = bool (*)(Resource*& resource);
    using ResourceCallback = void (*)(Resource::Type type, const String& name, void* userData);

    // At most this many extensions per type; the first one is the default.
    static constexpr uint32_t kMaxExtensionCount = 8;

    ResourceFactory();
    // Frees the tables and lists; releases the pending resources still listed (the
    // kernel flushes them before). Every other resource must be gone already.
    ~ResourceFactory();
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    // Lookup and creation.

    // The resource of that type and name with a new reference, loaded when absent;
    // null (with a warning) when it cannot be found or loaded.
    Resource* GetResource(Resource::Type type, const String& name);
    // The registered resource, else the temporary one of that type, with that name; no
    // new reference. Null when none.
    Resource* SearchResource(Resource::Type type, const String& name);
    // True when a registered or temporary resource of that type lives at address.
    // Only addresses are compared, so a pointer to an object that may be gone (a
    // script handle holds no reference) can be checked without being read.
    bool IsResourceAt(Resource::Type type, const void* address) const;
    // Creates, loads and registers a resource; fires the loaded callback. Null when
    // the load failed (the resource is destroyed again).
    Resource* LoadResource(Resource::Type type, const String& name);
    // An empty resource under the name, flagged persistent; registered in its type's
    // table when registerIt is true and the name is free there.
    Resource* CreatePersistantResource(Resource::Type type, const String& name);
    Resource* CreatePersistantResource(Resource::Type type, const String& name, bool registerIt);
    // A copy of the resource named source, under the name target, loaded, with a new
    // reference; null on failure or when both names are equal.
    Resource* DuplicatePersistantResource(Resource::Type type, const String& source, const String& target);
    // An unnamed resource ("Temporary resource") in its type's temporary list.
    Resource* CreateTemporaryResource(Resource::Type type);
    // A bare object of the type's class, registered nowhere.
    Resource* CreateGenericResource(Resource::Type type);

    // Registration (no references taken or released).

    void AddPersistantResource(Resource* resource);
    // Removes the table entry under the resource's name, whatever it holds, and fires
    // the unloaded callback.
    void RemovePersistantResource(Resource* resource);
    void AddTemporaryResource(Resource* resource);
    void RemoveTemporaryResource(Resource* resource);

    // Pending resources: the list holds one reference per entry.

    // Lists a resource whose load finishes later; nothing when already listed.
    void AddPendingResource(Resource* resource);
    // Takes a resource off the list and releases the list's reference; nothing when
    // it is not listed.
    void RemovePendingResource(Resource* resource);
    // Asks every pending resource to finish; those that did leave the list (and lose
    // its reference). Returns how many are still pending.
    uint32_t FlushPendingResources();
    uint32_t GetPendingResourceCount() const { return aPendingResources.GetCount(); }
    Resource* GetPendingResourceAt(uint32_t index) const { return aPendingResources[index]; }

    // Releases every listed and registered resource once and empties the lists.
    void ReleaseAllResources();
    // Writes the factory's content to the log (category 0).
    void DumpContent();

    // Types, names, folders.

    // The type of a 3-character extension (case-sensitive); 0 when none matches. Any
    // other length: 0 with a warning.
    Resource::Type GetResourceTypeFromExtension(const String& extension) const;
    // The type of a name ending in '.' and a 3-character extension (any case); 0 with
    // a warning for any other name.
    Resource::Type GetResourceTypeFromFileName(const String& name) const;
    // True when the name is not empty.
    bool CheckFileName(const String& name) const { return !name.IsEmpty(); }
    bool CanResourceTypeHaveReferences(Resource::Type type) const;
    bool CanResourceTypeBeStreamed(Resource::Type type) const;
    // Replaces the folder of a type 1..24; any other id: a warning, nothing changed.
    void SetDirectory(Resource::Type type, const String& directory);

    // "Resources/".
    const String& GetResourcesDirectory() const { return sResourcesDirectory; }
    // The folder of a type; "Unknown/" with a warning for an id outside 1..24.
    const String& GetDirectory(Resource::Type type) const;
    // An extension of a type (index below the type's count; 0 is the default);
    // "xxx" with a warning for an id outside 1..24, empty for an index past the count.
    const String& GetExtension(Resource::Type type, uint32_t index = 0) const;
    uint32_t GetExtensionCount(Resource::Type type) const;

    // Installs (or removes with null) the function that makes a type's class; nothing
    // for an id outside 1..24.
    void SetCreateFunction(Resource::Type type, CreateFunction function);

    // Told (type, requested name, user data) after a load succeeded, and (type, name,
    // user data) when a persistent resource is destroyed. A null function removes it.
    void SetResourceLoadedCallback(ResourceCallback callback, void* userData);
    void SetResourceUnloadedCallback(ResourceCallback callback, void* userData);

private:
    // True for the ids 1..24; otherwise warns "Unknown resource type".
    static bool CheckResourceType(Resource::Type type);
    // The registered or temporary resource of a valid type, no checks, no reference.
    Resource* FindResource(Resource::Type type, const String& name);
    void SetExtensions(Resource::Type type, const char* const* extensions, uint32_t count);
    // work path + "Resources/" + the type's folder + name + "." + default extension;
    // false (with a warning) when the name would leave the work folder.
    bool BuildDuplicationPath(Resource::Type type, const String& name, String& path) const;

    Array<Resource*> aTemporaryResources[Resource::kTypeCount];
    StringHashTable<Resource*> hPersistantResources[Resource::kTypeCount];
    Array<Resource*> aPendingResources;
    String sResourcesDirectory;
    String aDirectories[Resource::kTypeCount];
    uint32_t aExtensionCounts[Resource::kTypeCount] = {};
    String aExtensions[Resource::kTypeCount][kMaxExtensionCount];
    String sUnknownDirectory;
    String sUnknownExtension;
    String sNoExtension;
    CreateFunction aCreateFunctions[Resource::kTypeCount] = {};
    ResourceCallback pResourceLoadedCallback = nullptr;
    void* pResourceLoadedCallbackData = nullptr;
    ResourceCallback pResourceUnloadedCallback = nullptr;
    void* pResourceUnloadedCallbackData = nullptr;
};

} // namespace Quarrion::EngineCore
