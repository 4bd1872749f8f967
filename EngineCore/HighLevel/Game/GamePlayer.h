#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIController;
class Buffer;
class Game;
class HUDTree;
class Object;

// One user of a game: the local user or a remote one. Reference counted; the game's
// player table holds the one reference. A player carries its ID, whether it is
// remote, its game (no reference), the ID of the scene it is in, its main object and
// main camera, the camera it looks through, its AI instances (an AI controller it
// owns), its heads-up display, its named environment variables and the settings of
// its voice: the object it comes from, its distances and the users it is sent to.
//
// Invariants: the main and active cameras are camera objects or null; every object
// field holds one reference; the voice distances are never negative; no user is twice
// in the sound-diffusion list. Main thread only.
class GamePlayer : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        kFlagRemote = 0x2,
        // The sound-diffusion list changed since the host last told the network.
        kFlagSoundDiffusionListChanged = 0x4,
    };

    // Creates the AI controller (owner: this player) and the (empty) HUD tree.
    GamePlayer();

    uint32_t GetFlags() const { return iPlayerFlags; }
    void SetFlags(uint32_t flags) { iPlayerFlags = flags; }
    bool IsLocal() const { return (iPlayerFlags & kFlagRemote) == 0; }
    void SetLocal(bool local);

    uint32_t GetID() const { return iID; }
    void SetID(uint32_t id) { iID = id; }
    Game* GetGame() const { return pGame; }
    void SetGame(Game* game) { pGame = game; }
    // ID of the scene the user is in, 0 for none.
    uint32_t GetCurrentSceneID() const { return iCurrentSceneID; }
    void SetCurrentSceneID(uint32_t id) { iCurrentSceneID = id; }
    // The player's AI instances; null only when it could not be created.
    AIController* GetAIController() const { return pAIController; }

    // The object fields, each holding one reference, or null. Setting the object
    // already stored changes nothing. A new main object or main camera becomes
    // temporary, a new active camera active; an object that is not a camera clears a
    // camera field.
    Object* GetMainObject() const { return pMainObject; }
    void SetMainObject(Object* object);
    Object* GetMainCamera() const { return pMainCamera; }
    void SetMainCamera(Object* camera);
    Object* GetActiveCamera() const { return pActiveCamera; }
    void SetActiveCamera(Object* camera);
    Object* GetSoundSourceObject() const { return pSoundSourceObject; }
    void SetSoundSourceObject(Object* object);

    // Hands the player's camera to the game's current scene before drawing: the
    // active camera, else the main camera; nothing for a remote player, a player
    // outside that scene or one without a camera.
    void SetupCamera();
    // Clears the references that the player's AI instances, and those of its main
    // camera, hold to the object. The player's own object fields are not touched.
    void InvalidateObjectReferences(const Object* object);

    // The player's heads-up display; null only when it could not be created.
    HUDTree* GetHUDTree() const { return pHUDTree; }
    // Creates the HUD tree if there is none; true when the player has one afterwards.
    bool CreateHUDTree();
    void DestroyHUDTree();

    // The voice: its source's distances (negative values and NaN become 0).
    float GetSoundSourceReferenceDistance() const { return fSoundSourceReferenceDistance; }
    void SetSoundSourceReferenceDistance(float distance);
    float GetSoundSourceRolloffFactor() const { return fSoundSourceRolloffFactor; }
    void SetSoundSourceRolloffFactor(float factor);
    // The users the recorded voice is sent to, in the order they were added. Every
    // change marks the list changed (kFlagSoundDiffusionListChanged); adding a listed
    // user or emptying an empty list is no change.
    bool AddUserToSoundDiffusionList(uint32_t userID);
    void RemoveUserFromSoundDiffusionList(uint32_t userID);
    void EmptySoundDiffusionList();
    const Array<uint32_t>& GetSoundDiffusionUserIDs() const { return aSoundDiffusionUserIDs; }
    // Moves what the sound device recorded for the voice stream into out, with its
    // channel count and frequency; false when the device does not record for a stream,
    // has nothing recorded or the bytes cannot be appended (the outputs untouched).
    bool FlushSoundDiffusionCaptureStream(Buffer& out, unsigned char& channels, unsigned short& frequency);

    // The environment: its name ("Default" for a new player) and its variables by
    // name, in the table's sorted order.
    const String& GetEnvironmentName() const { return sEnvironmentName; }
    void SetEnvironmentName(const String& name) { sEnvironmentName = name; }
    StringHashTable<AIVariable>& GetEnvironmentVariables() { return hEnvironmentVariables; }
    const StringHashTable<AIVariable>& GetEnvironmentVariables() const { return hEnvironmentVariables; }
    // The variable of that name, added as nil when missing; null when the table refuses.
    AIVariable* AddEnvironmentVariable(const String& name);
    // Stores a copy of value under the name (its place kept when present); the stored
    // variable, null when the table refuses.
    AIVariable* SetEnvironmentVariable(const String& name, const AIVariable& value);
    // Each removal changes nothing for an absent name or an index past the end.
    void RemoveEnvironmentVariable(const String& name);
    void RemoveEnvironmentVariableAt(uint32_t index);
    // The storage stays allocated.
    void RemoveAllEnvironmentVariables();

protected:
    // Releases the HUD tree and the objects, then destroys the AI controller and its
    // instances.
    ~GamePlayer() override;

private:
    uint32_t iPlayerFlags = 0;
    uint32_t iID = 0xFFFFFFFF;
    uint32_t iCurrentSceneID = 0;
    Game* pGame = nullptr;
    AIController* pAIController = nullptr;
    Object* pMainObject = nullptr;
    Object* pMainCamera = nullptr;
    Object* pActiveCamera = nullptr;
    HUDTree* pHUDTree = nullptr;
    String sEnvironmentName;
    StringHashTable<AIVariable> hEnvironmentVariables;
    Object* pSoundSourceObject = nullptr;
    float fSoundSourceReferenceDistance = 1.0f;
    float fSoundSourceRolloffFactor = 1.0f;
    Array<uint32_t> aSoundDiffusionUserIDs;
};

} // namespace Quarrion::EngineCore
