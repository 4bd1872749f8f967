#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;

// A scene: its name, its ID (the CRC-32 of the name for scenes the factory makes),
// its objects by ID (one reference each) and the set of users in it. Reference
// counted; the scene factory lists it without a reference and it leaves that list
// when it is destroyed.
//
// Scene files, settings, sectors, managers and drawing come with the scene subsystem,
// which does not exist in the engine yet: a scene is only ever filled by its callers,
// and loading it is not possible.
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
    // Empties the scene (objects and users); it is no longer loaded. When it is the
    // kernel's scene to render, the kernel forgets it.
    void Clear();

    // Runs one frame of the scene.
    void RunOneFrame(float frameTime);
    // Advances the preloading of the scene by one step; its progress, 0 to 1.
    float StepPreloading();

protected:
    // Empties the scene and leaves the kernel's scene factory.
    ~Scene() override;

private:
    // The index of the first ID not below userID.
    uint32_t SearchPlayer(uint32_t userID) const;

    String sName;
    uint32_t iID = 0;
    uint32_t iFlags = 0;
    IntegerHashTable<Object*> hObjects;
    Array<uint32_t> aPlayers;
};

} // namespace Quarrion::EngineCore
