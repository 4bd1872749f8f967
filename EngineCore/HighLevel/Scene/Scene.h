#pragma once

#include "EngineCore/HighLevel/Scene/Scene_Ocean.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class ObjectModel;

// A scene: its name, its ID (the CRC-32 of the name for scenes the factory makes),
// its objects by ID (one reference each) and the set of users in it. Reference
// counted; the scene factory lists it without a reference and it leaves that list
// when it is destroyed.
//
// Scene files are found as Scenes/<name>.scn below the work path (a folder part of
// the name goes in front of "Scenes/"). Settings, objects, sectors, managers and
// drawing come with the scene subsystem, which does not exist in the engine yet: of a
// scene file only the header and the list of the resources the scene references are
// read. Loading marks the scene loaded with that list; preloading reads the list and
// loads its resources one per step through the file manager and the resource factory.
class Scene : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        kFlagLoaded = 0x2,
    };

    Scene() = default;

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    uint32_t GetID() const { return iID; }
    void SetID(uint32_t id) { iID = id; }
    uint32_t GetFlags() const { return iFlags; }
    bool IsLoaded() const { return (iFlags & kFlagLoaded) != 0; }

    // Adds an object under its ID (a runtime ID is kept) with one reference and makes
    // this its scene; false when the ID is taken or memory runs out.
    bool AddObject(Object* object);
    // Takes the object out of the scene and drops the scene's reference; false when it
    // is not in it. Objects have no group members yet, so withGroupMembers changes
    // nothing.
    bool RemoveObject(Object* object, bool withGroupMembers);
    // The object of that ID, or null.
    Object* GetObject(uint32_t id) const;
    uint32_t GetObjectCount() const { return hObjects.GetCount(); }
    // The object at index (below the count), in ascending ID order.
    Object* GetObjectAt(uint32_t index) const { return *hObjects.GetAt(index); }
    // Clears the active bit of every active object and tells it so.
    void DeactivateAllObjects();

    // The users in the scene, kept in ascending order of ID.
    bool AddPlayer(uint32_t userID);
    void RemovePlayer(uint32_t userID);
    void RemovePlayerAt(uint32_t index);
    void RemoveAllPlayers();
    bool HasPlayer(uint32_t userID) const;
    uint32_t GetPlayerCount() const { return aPlayers.GetCount(); }
    uint32_t GetPlayerAt(uint32_t index) const { return aPlayers[index]; }

    // Re-initialises the scene for a new run of its game.
    void Reinit();
    // Empties the scene (objects, users, referenced resources) and stops its
    // preloading; it is no longer loaded. When it is the kernel's scene to render, the
    // kernel forgets it.
    void Clear();

    // Runs one frame of the scene.
    void RunOneFrame(float frameTime);

    // The scene's ocean: its settings, its simulation and its section of the scene file.
    SceneOcean& GetOcean() { return oOcean; }
    const SceneOcean& GetOcean() const { return oOcean; }

    // Scene file.
    // Newest scene file version; the list of referenced resources exists from 24 on.
    static constexpr uint8_t kFileVersion = 33;
    static constexpr uint8_t kFirstReferencedResourcesVersion = 24;
    // Loads the scene from its file: true at once (with a warning) when it is loaded
    // already; false, with the scene left empty, when the file cannot be opened or its
    // header is bad. A successful load ends the preloading.
    bool Load();
    // Opens the scene file and reads its header; version receives the file's version.
    bool OpenForLoadAndCheckHeader(File& file, unsigned char& version);
    uint8_t GetResourceHeaderKind() const { return eResourceHeaderKind; }
    // The resources the loaded scene file names, in file order.
    const Array<ResourceRef>& GetReferencedResources() const { return aReferencedResources; }

    // Preloading.
    // Reads the list of referenced resources of the scene file as the resources to
    // preload; false when the scene is loaded or its file cannot be opened.
    bool StartPreloading();
    // Preloads at most one pending resource (waiting for the file manager while it
    // reads the resource's file); returns the progress.
    float StepPreloading();
    // Releases what was preloaded and forgets what is pending.
    void StopPreloading();
    // 1 when loaded or nothing is pending; else done / (done + pending), at most 0.99.
    float GetPreloadingStatus() const;
    uint32_t GetPendingPreloadCount() const { return aPendingPreloads.GetCount(); }
    uint32_t GetPreloadedResourceCount() const { return aPreloadedResources.GetCount(); }

    // Searches. Each appends only what the list lacks and returns true when it appended
    // anything. The resources are those the scene file names (filtered by type, 0x7FFFFFFF
    // for all, and with onlyModified by the loaded resource's modified state); objects
    // reference no models yet.
    bool SearchReferencedResources(uint32_t objectTypes, Resource::Type type, Array<ResourceRef>& references,
                                   bool onlyModified, bool skipModels, bool flag) const;
    bool SearchReferencedObjectModels(uint32_t objectTypes, Array<ObjectModel*>& models, bool terrainOnly) const;

protected:
    // Empties the scene and leaves the kernel's scene factory.
    ~Scene() override;

private:
    // The index of the first ID not below userID.
    uint32_t SearchPlayer(uint32_t userID) const;
    // Element 1 of the scene file into list (replaced); false when the section cannot
    // be entered or its count does not fit it.
    bool LoadReferencedResources(File& file, unsigned char version, Array<ResourceRef>& list);
    // The path of the resource file that the factory opens for a type with a single
    // extension; false for other types or an unsafe name.
    static bool BuildPreloadPath(const ResourceRef& reference, String& path);

    String sName;
    uint32_t iID = 0;
    uint32_t iFlags = 0;
    IntegerHashTable<Object*> hObjects;
    Array<uint32_t> aPlayers;
    uint8_t eResourceHeaderKind = Resource::kResourceHeaderKindTwX;
    Array<ResourceRef> aReferencedResources;
    Array<ResourceRef> aPendingPreloads;
    Array<Resource*> aPreloadedResources;
    // The file of the last pending entry has been asked of the file manager.
    bool bPreloadRequested = false;
    SceneOcean oOcean;
};

} // namespace Quarrion::EngineCore
