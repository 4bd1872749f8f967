#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIInstance;
class AIModel;
class AIStack;
class File;
class GameEditionData;
class GameFactory;
class GamePlayer;
class MessageManager;
class MOVMovie;
class Object;
class ObjectModel;
class Resource;
class Scene;

// One loaded game and everything that exists while it runs: its players, the objects
// created at run time, its referenced scenes, its AI message queues, its Lua stack,
// its frame clock, its options and the host callbacks through which it reaches the
// player application. Reference counted; the game factory lists it without a
// reference of its own and the game leaves that list when it is destroyed.
//
// Life cycle: stopped (new, Reset, Stop), running (Run, Resume) or paused (Pause);
// running and paused are never both set. Only a running game is run by the kernel's
// frame loop. While a game resets, stops or runs a frame it is the kernel's current
// game, so that engine code and scripts reach it through the kernel.
//
// Invariants: the message manager, the edition data and the Lua stack exist from
// construction to destruction (null only when memory ran out); the overlay movie name
// is empty whenever no overlay movie is shown. Main thread only.
class Game : public RefCounter
{
public:
    static constexpr uint32_t kNoPlayerID = 0xFFFFFFFF;
    // Asks for the next free runtime object ID; runtime IDs have bit 31 set.
    static constexpr uint32_t kNextRuntimeObjectID = 0x80000000;
    static constexpr uint32_t kRuntimeObjectIDFlag = 0x80000000;
    static constexpr uint32_t kFirstRuntimeObjectID = 0x80000008;
    static constexpr uint32_t kOptionCount = 32;
    // Game files from this version on carry the edition section.
    static constexpr uint8_t kFirstEditionDataVersion = 6;

    // One reference to a scene of the game: the entry holds one reference to it.
    struct SceneRef
    {
        enum Flag : uint32_t
        {
            kFlagExternal = 0x1,
            kFlagAddedAtRunTime = 0x2,
        };
        Scene* pScene;
        uint32_t iFlags;
    };

    // Host callbacks; the user data given with each is passed back as its last
    // argument, and installing null removes it.
    using PlayerSceneChangedCallback = void (*)(GamePlayer* player, void* userData);
    using PlayerEnvironmentCallback = bool (*)(GamePlayer* player, const String& name, void* userData);
    using PlayerEnvironmentVariableCallback = bool (*)(GamePlayer* player, const String& environment,
                                                       const String& variable, void* userData);
    using PlayerFileSaveCallback = bool (*)(GamePlayer* player, const String& name, const Buffer& data,
                                            void* userData);
    using StopCallback = void (*)(Game* game, void* userData);
    using PlayOverlayExternalMovieCallback = bool (*)(Game* game, const String& name, void* userData);
    using StopOverlayExternalMovieCallback = void (*)(Game* game, void* userData);
    using OptionCallback = void (*)(Game* game, uint32_t code, uint32_t value, void* userData);

    // Sets the option defaults, creates the message manager, the edition data and the
    // Lua stack (given the kernel's script API); in editor mode the pack folder is the
    // kernel's work path.
    Game();

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    // Reads the game file of the game's name (Games/<name>.gam under the work path).
    // False, with a warning, for an empty name, a file that cannot be opened or a bad
    // header tag; the game is then unchanged.
    bool Load();

    // Life cycle.
    bool IsRunning() const { return bRunning; }
    bool IsPaused() const { return bPaused; }
    // Starts a stopped game (reset, default player, scenes, HUD and AI re-initialised)
    // or only un-pauses a running or paused one. False, with the game stopped, when an
    // exception escapes the start.
    bool Run();
    // Pauses the game, whatever its state.
    void Pause();
    // Un-pauses; starts a stopped game.
    void Resume();
    // Tells the current player's AI that the application quits (when the game runs or
    // is paused), then resets. True.
    bool Stop();
    // Back to the stopped state, without players, runtime objects or loaded scenes.
    // True.
    bool Reset();
    void RestartNextFrame() { bRestartNextFrame = true; }
    void StopNextFrame() { bStopNextFrame = true; }
    bool IsRestartNextFrameRequested() const { return bRestartNextFrame; }
    bool IsStopNextFrameRequested() const { return bStopNextFrame; }
    // Queues an "onApplicationWillQuit" user event for every enabled AI instance of the
    // current player whose model has that handler without the custom flag.
    void SendOnApplicationWillQuit();
    // The kernel's game factory.
    GameFactory* GetFactory() const;

    // Owned helpers.
    MessageManager* GetMessageManager() const { return pMessageManager; }
    // Creates the message manager if there is none; true when one exists afterwards.
    bool CreateMessageManager();
    void DestroyMessageManager();
    GameEditionData* GetEditionData() const { return pEditionData; }
    // Replaces the edition data by a new empty one; true when one exists afterwards.
    bool CreateEditionData();
    void DestroyEditionData();
    // Reads the edition section of a game file of that version. The section is
    // always passed whole, whatever its content. False for versions before 6 (no
    // section), when the section is damaged or when the game has no edition data.
    bool LoadEditionData(File& file, uint8_t version);
    // Writes the edition section, empty when the game has no edition data (false
    // then).
    bool SaveEditionData(File& file);
    AIStack* GetAIStack() const { return pAIStack; }

    // Frame.
    // One frame of the game: restart and stop requests, input, the end of an overlay
    // movie, players joining and leaving, HUD input, AI messages, scene preloading,
    // the AI, scene and HUD of the current player, the sound listener, movies,
    // deferred destructions and scene unloads, then the Lua state. False when an AI
    // instance's frame failed.
    bool RunOneFrame();
    // Measures the frame (called by the kernel's drawing): sleeps in whole
    // milliseconds when it was shorter than the minimum frame time, clamps the frame
    // time to the limits, adds it to the total and updates the trimmed average.
    void UpdateFrameTimer();
    // The sample count of the trimmed average after every reset, and its range.
    static constexpr uint32_t kDefaultFrameTimeSampleCount = 16;
    static constexpr uint32_t kMinFrameTimeSampleCount = 3;
    static constexpr uint32_t kMaxFrameTimeSampleCount = 64;
    // Empties the frame-time samples and gives the queue count slots (3 to 64).
    void ResetAverageFrameTimeSampleQueue(uint32_t count);
    float GetFrameTime() const { return fFrameTime; }
    float GetAverageFrameTime() const { return fAverageFrameTime; }
    float GetTotalFrameTime() const { return fTotalFrameTime; }
    float GetMinFrameTime() const { return fMinFrameTime; }
    float GetMaxFrameTime() const { return fMaxFrameTime; }
    uint32_t GetFrameCount() const { return iFrameCount; }
    uint32_t GetAverageFrameTimeSampleCapacity() const { return qAverageFrameTimeSamples.GetCapacity(); }
    uint32_t GetAverageFrameTimeSampleCount() const { return qAverageFrameTimeSamples.GetCount(); }
    // The limits take any value; a minimum above the maximum makes every frame count
    // the minimum.
    void SetMinFrameTime(float seconds) { fMinFrameTime = seconds; }
    void SetMaxFrameTime(float seconds) { fMaxFrameTime = seconds; }
    // Negative values and NaN become 0.
    void SetTotalFrameTime(float seconds);

    // Where every game's frame timer takes its time from and how it sleeps. The
    // engine's clock is the frame timer (the monotonic clock) and usleep; tests put
    // their own in its place. pElapsed: the seconds since the timer's last reset, read
    // once per frame right before the timer is reset; pSleep: a wait of whole
    // microseconds.
    struct FrameClock
    {
        float (*pElapsed)(Timer& timer, void* userData);
        void (*pSleep)(uint32_t microseconds, void* userData);
        void* pUserData;
    };
    // Installs a clock for every game; null puts the engine's clock back. Main thread,
    // between frames.
    static void SetFrameClock(const FrameClock* clock);

    // Announces the players created and destroyed since the last call to the current
    // player's AI ("onUserEnterSession", "onUserLeaveSession"); the IDs wait while
    // there is no current player.
    void HandleNewConnectedPlayers();
    void HandleNewDisconnectedPlayers();
    // Brings the current scene's player set in step with the players' scene IDs and
    // announces the differences ("onUserEnterScene", "onUserLeaveScene").
    void UpdateCurrentPlayerScenePlayerList();
    // The runtime ID counter recomputed from the IDs in use and queued for
    // destruction, never below the first automatic ID.
    void AdjustNextValidRuntimeObjectID();

    // Options: codes 0 to 31, the values of the application script package's option
    // constants.
    enum Option : uint32_t
    {
        kOptionFullscreen = 0,
        kOptionTexturesQuality = 1,
        kOptionDynamicShadowsQuality = 2,
        kOptionSwapInterval = 4,
        kOptionTerrainsQuality = 9,
        kOptionNetworkStreams = 10,
        kOptionShadersQuality = 11,
        kOptionViewportRotation = 12,
        kOptionAutomaticVirtualKeyboard = 13,
        kOptionFullscreenWidth = 14,
        kOptionFullscreenHeight = 15,
        kOptionDynamicShadowsBufferCount = 16,
        kOptionDynamicShadowsBufferSize = 17,
        kOptionDynamicShadowsScreenSpaceBlur = 18,
        kOptionDynamicShadowsPCFSampleCount = 19,
        kOptionDynamicShadowsConstantSampling = 20,
        kOptionHardwareOcclusion = 21,
        kOptionAudioMasterVolume = 22,
    };
    // Game files from this version on carry the options block.
    static constexpr uint8_t kFirstOptionsDataVersion = 12;
    // Stores the value, whether valid or not. With apply, the option callback is told
    // first, then the value reaches the graphics device, the renderer, the input or the
    // sound device; values outside an option's range are not applied (some with a
    // warning). A code of 32 or more is ignored with a warning.
    void SetOption(uint32_t code, uint32_t value, bool apply);
    // The stored value; 0 for a code of 32 or more.
    uint32_t GetOption(uint32_t code) const { return code < kOptionCount ? aOptions[code] : 0; }
    // Reads the options block of a game file of that version (from version 12 on) and
    // applies each value as it is read; a missing or damaged block keeps the options.
    void LoadOptionsData(File& file, uint8_t version);
    // Writes the options block.
    void SaveOptionsData(File& file);

    // Players.
    // The player of that ID, created if new; null when it cannot be created. The
    // default player gets an instance of every main AI model, a main object and a main
    // camera made from the main models under the runtime IDs given
    // (kNextRuntimeObjectID: the next free ones) and the initial environment.
    GamePlayer* CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t mainCameraID);
    // Destroys the player of that ID, if any, with its main object and main camera.
    void DestroyPlayer(uint32_t userID);
    // Leaves the current scene, then destroys every player.
    void DestroyAllPlayers();
    GamePlayer* GetPlayer(uint32_t userID) const;
    const IntegerHashTable<GamePlayer*>& GetPlayers() const { return hPlayers; }
    uint32_t GetCurrentPlayerID() const { return iCurrentPlayerID; }
    uint32_t GetDefaultPlayerID() const { return iDefaultPlayerID; }
    // Moves the default player (if there is one) to the new ID, which becomes the
    // current player ID too. False when the player cannot move because that ID is
    // taken or its entry holds no player; the new default ID is kept all the same.
    bool SetDefaultPlayerID(uint32_t userID);
    // Makes a scene (or none) the current player's scene and tells the host.
    void SetCurrentPlayerScene(Scene* scene);
    Scene* GetCurrentPlayerScene() const { return pCurrentPlayerScene; }
    // Refills the current scene's player set from the players' scene IDs, without
    // events.
    void RebuildCurrentPlayerScenePlayerList();
    // Players created and destroyed since the game frame last announced them.
    const IntegerHashTable<uint32_t>& GetNewConnectedPlayerIDs() const { return hNewConnectedPlayerIDs; }
    const IntegerHashTable<uint32_t>& GetNewDisconnectedPlayerIDs() const { return hNewDisconnectedPlayerIDs; }

    // Objects: scene ID 0 designates the runtime objects, any other the loaded
    // referenced scene of that ID. Null when there is no such object.
    Object* GetObject(uint32_t objectID, uint32_t sceneID) const;
    // Runtime objects: objects made while the game runs, with IDs that have bit 31 set,
    // kept in a table that holds one reference to each. Automatic IDs count up from
    // kFirstRuntimeObjectID; once the counter has passed the last runtime ID, each
    // request takes the lowest free one, and fails with a warning when there is none.
    // A copy of the model's default object (an empty object without a model) under a
    // runtime ID, or the next free one for kNextRuntimeObjectID, its group's
    // sub-objects registered under the following free IDs; the game's table holds its
    // only reference. Null, with a warning, on failure (an automatic ID is used up).
    Object* CreateRuntimeObject(ObjectModel* model, uint32_t runtimeID);
    // Registers the object under the ID (one reference taken) and a group's
    // sub-objects, in group order and depth first, under the next free IDs, which
    // replace theirs. False, with a warning, at the first ID in use; what was
    // registered before stays.
    bool AddRuntimeObjectRecursive(uint32_t runtimeID, Object* object);
    // Destroys a runtime object at once, or marks it and queues it for the end of the
    // frame; either way the object stops being a group (recursive: its sub-objects are
    // destroyed in the same way, else only detached) and queued AI messages and the
    // current player's AI forget it. False for a non-runtime ID or, at once, an unknown
    // one.
    bool DestroyRuntimeObject(uint32_t runtimeID, bool deferred, bool recursive);
    // Destroys every runtime object at once and resets the ID counter.
    void DestroyAllRuntimeObjects();
    // Merges a group of runtime shapes (plain shapes without controllers, curves,
    // skeletons, lightmaps or material overrides) into a new runtime object under the
    // next automatic ID, placed like the group, whose one mesh holds their geometry in
    // the group's frame: subsets by vertex format, index buffer, material and vertex
    // colours, at most 65534 vertices each. The group stays as it is. Null when the
    // group does not qualify or the object cannot be built (nothing is left behind).
    Object* CombineRuntimeObjectGroup(Object* group, unsigned int runtimeID);
    uint32_t GetRuntimeObjectCount() const { return hRuntimeObjects.GetCount(); }
    // The ID the next automatic request receives; 0 once the counter has passed the
    // last runtime ID.
    uint32_t GetNextValidRuntimeObjectID() const { return iNextValidRuntimeObjectID; }
    const Array<uint32_t>& GetRuntimeObjectsToDestroy() const { return aRuntimeObjectsToDestroy; }

    // Referenced scenes, keyed by scene ID (the CRC-32 of the name) in ascending order.
    // Adds a reference to the scene of that name (from the scene factory); nothing when
    // the name is referenced already or no scene comes back. The scene is not loaded.
    void AddReferencedScene(const String& name, uint32_t flags);
    // Releases and removes the reference at an index; nothing past the count.
    void RemoveReferencedSceneAt(uint32_t index);
    void RemoveReferencedScene(const String& name);
    // Releases every reference.
    void RemoveAllReferencedScenes();
    // Name of the scene of the reference at an index; null past the count.
    const String* GetReferencedSceneNameAt(uint32_t index) const;
    // The reference at an index; null past the count.
    const SceneRef* GetReferencedSceneAt(uint32_t index) const
    {
        return index < hReferencedScenes.GetCount() ? hReferencedScenes.GetAt(index) : nullptr;
    }
    void SetReferencedSceneExternalAt(uint32_t index, bool external);
    // Loads every scene not added at run time; false when a scene that is not
    // external failed (the others are loaded all the same).
    bool LoadAllReferencedScenes();
    // Stops preloading and empties every referenced scene at once; the references stay.
    void UnloadAllReferencedScenes();
    // Queues a scene ID to be emptied at the end of the frame (once).
    void UnloadReferencedScene(uint32_t sceneID);
    const Array<uint32_t>& GetReferencedScenesToUnload() const { return aReferencedScenesToUnload; }
    // The referenced scene of that ID, or null.
    Scene* GetReferencedScene(uint32_t sceneID) const;
    uint32_t GetReferencedSceneCount() const { return hReferencedScenes.GetCount(); }
    // The referenced scenes block of the game file. True.
    bool LoadReferencedScenes(File& file, uint8_t version);
    bool SaveReferencedScenes(File& file);
    // Starts preloading a scene for the current player: true when it is the scene
    // being preloaded already or its preloading started; false for the current player
    // scene (nothing changes), for none (a running preload stops) or when the scene
    // cannot preload.
    bool StartCurrentPlayerScenePreloading(Scene* scene);
    // -1 without a preload, else the scene's progress from 0 to 1.
    float GetCurrentPlayerScenePreloadingStatus() const;
    Scene* GetPreloadingScene() const { return pPreloadingScene; }

    // Main AI models: the default player gets an instance of each.
    // Appends the model with a reference; false for none or a model already listed.
    bool AddPlayerMainAIModel(AIModel* model);
    // Releases and removes the model at an index; nothing past the count.
    void RemovePlayerMainAIModelAt(uint32_t index);
    void RemoveAllPlayerMainAIModels();
    uint32_t GetPlayerMainAIModelCount() const { return aPlayerMainAIModels.GetCount(); }
    AIModel* GetPlayerMainAIModelAt(uint32_t index) const { return aPlayerMainAIModels[index]; }
    // Main object and camera models; each held with one reference, none clears.
    void SetPlayerMainObjectModel(ObjectModel* model);
    void SetPlayerMainCameraModel(ObjectModel* model);
    ObjectModel* GetPlayerMainObjectModel() const { return pPlayerMainObjectModel; }
    ObjectModel* GetPlayerMainCameraModel() const { return pPlayerMainCameraModel; }

    // Additional references: names the game lists, holding nothing in memory. No entry
    // twice (same type and name; same model name).
    void AddAdditionalResourceReference(Resource::Type type, const String& name);
    void RemoveAdditionalResourceReference(Resource::Type type, const String& name);
    void RemoveAdditionalResourceReferenceAt(uint32_t index);
    bool HasAdditionalResourceReference(Resource::Type type, const String& name) const;
    const Array<ResourceRef>& GetAdditionalResourceReferences() const { return aAdditionalResourcesReferences; }
    void AddAdditionalObjectModelReference(const String& name);
    void RemoveAdditionalObjectModelReference(const String& name);
    void RemoveAdditionalObjectModelReferenceAt(uint32_t index);
    bool HasAdditionalObjectModelReference(const String& name) const;
    const Array<String>& GetAdditionalObjectModelReferences() const { return aAdditionalModelsReferences; }
    // The two blocks of the game file. True.
    bool LoadAdditionalResourcesReferences(File& file, uint8_t version);
    bool SaveAdditionalResourcesReferences(File& file);
    bool LoadAdditionalModelsReferences(File& file, uint8_t version);
    bool SaveAdditionalModelsReferences(File& file);

    // Forced lists: resources and object models kept loaded (one reference each) while
    // listed. A resource type outside 1..24 is refused with a warning.
    void ForceResourceToBeLoaded(Resource::Type type, const String& name, bool force);
    void ForceObjectModelToBeLoaded(const String& name, bool force);
    // Releases every model or resource kept loaded by force.
    void RemoveAllObjectModelsForcedToBeLoaded();
    void RemoveAllResourcesForcedToBeLoaded();
    uint32_t GetResourceForcedToBeLoadedCount() const { return aResourcesForcedToBeLoaded.GetCount(); }
    uint32_t GetObjectModelForcedToBeLoadedCount() const { return aObjectModelsForcedToBeLoaded.GetCount(); }

    // Searches of what the game's content references. Each appends only what the list
    // lacks and returns true when it appended anything. Resource type kTypeAll and the
    // object type mask 0x7FFFFFFF select everything.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const;
    bool SearchReferencedObjectModels(uint32_t objectTypes, Array<ObjectModel*>& models, bool terrainOnly) const;

    // Initial environment of players: variables every default player starts with.
    uint32_t GetPlayerInitialEnvironmentVariableCount() const { return hPlayerInitialEnvironment.GetCount(); }
    const String& GetPlayerInitialEnvironmentVariableNameAt(uint32_t index) const
    {
        return *hPlayerInitialEnvironment.GetKeyAt(index);
    }
    const AIVariable* GetPlayerInitialEnvironmentVariableAt(uint32_t index) const
    {
        return hPlayerInitialEnvironment.GetAt(index);
    }
    AIVariable* GetPlayerInitialEnvironmentVariableAt(uint32_t index) { return hPlayerInitialEnvironment.GetAt(index); }
    // The value of a name, null when absent.
    const AIVariable* GetPlayerInitialEnvironmentVariable(const String& name) const;
    AIVariable* GetPlayerInitialEnvironmentVariable(const String& name);
    // The value of a name, added as nil when absent; null when the table refuses.
    AIVariable* AddPlayerInitialEnvironmentVariable(const String& name);
    // Assigns a copy of value to the variable of that name, adding it when absent; the
    // stored value, null when the table refuses.
    AIVariable* SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value);
    // Each removal changes nothing for an absent name or an index past the end.
    void RemovePlayerInitialEnvironmentVariable(const String& name);
    void RemovePlayerInitialEnvironmentVariableAt(uint32_t index);
    // The storage stays allocated.
    void RemoveAllPlayerInitialEnvironmentVariables();
    // Replaces the player's variables by a copy of the initial ones.
    void AffectPlayerInitialEnvironment(GamePlayer* player) const;

    // Player environments: the host saves and loads the current player's environment
    // through its callbacks. Each operation is false without a current player or
    // without the callback it needs, else the callback's result.
    bool SaveCurrentPlayerEnvironment();
    // Makes the name the current player's environment (also without a load callback),
    // then asks the host to load it.
    bool LoadCurrentPlayerEnvironment(const String& name);
    bool SaveCurrentPlayerEnvironmentVariable(const String& variableName);
    bool LoadCurrentPlayerEnvironmentVariable(const String& variableName);
    // The environment server's address and method, kept in the kernel's network
    // information. The setters are true.
    bool SetCurrentPlayerEnvironmentURL(const String& url);
    const String& GetCurrentPlayerEnvironmentURL() const;
    bool SetCurrentPlayerEnvironmentMethod(uint8_t method);
    uint8_t GetCurrentPlayerEnvironmentMethod() const;
    // The block of the game file; reading merges into the table. True.
    bool LoadPlayerInitialEnvironment(File& file, uint8_t version);
    bool SavePlayerInitialEnvironment(File& file);

    // Reads back what the main render target shows, resampled to width x height when
    // both differ from its size (0 in either keeps it), turned upright when the
    // viewport is rotated, and encoded as BMP, JPEG or TGA by the name's extension
    // (none: TGA into the cache, nothing to the host). The image goes to the cache
    // files (a loaded texture of its name is loaded again) or to the host's
    // player-file-save callback, which must be installed either way. True when it was
    // encoded and delivered.
    bool TakeScreenshot(const String& name, bool toCache, uint16_t width, uint16_t height);

    // Overlay movies: one full-screen movie over the game, played by the engine or by
    // the host.
    // Name of the overlay movie being shown; empty when none is.
    const String& GetOverlayMovieName() const { return sOverlayMovie; }
    // The overlay movie the engine plays, or null (also while the host plays one).
    MOVMovie* GetOverlayMovie() const { return pOverlayMovie; }
    // Plays a movie resource of the current pack. Nothing changes when that name is
    // shown already; otherwise the shown movie is stopped first. True when an overlay
    // movie is shown afterwards.
    bool PlayOverlayMovie(const String& name);
    // Plays a movie file outside the packs: through the host's play callback when
    // there is one, else through the engine (the name must stay inside the work
    // folder). Otherwise as PlayOverlayMovie.
    bool PlayOverlayExternalMovie(const String& name);
    // Stops whatever overlay movie is shown; the host's stop callback is told first,
    // even when nothing is shown.
    void StopOverlayMovie();

    // Game file.
    // Reads the body of a game file of that version (the header has been read). True.
    bool Load(File& file, uint8_t version);
    // Writes the game file of the game's name as version 12; false for an empty name
    // or a file that cannot be opened.
    bool Save();
    // Writes the body of version 12. True.
    bool Save(File& file);
    // Empties the players, runtime objects, forced lists, main models and scene
    // references, then reads the game file again; the result of Load.
    bool Reload();
    // Records the pack that delivered the game and its folder (through its last "/";
    // "/" when it has none).
    void SetPackPath(const String& path);
    const String& GetPackPath() const { return sPackPath; }
    const String& GetPackDirectory() const { return sPackDirectory; }
    uint8_t GetResourceHeaderKind() const { return eResourceHeaderKind; }
    uint32_t GetGameID() const { return iGameID; }

    // Host callbacks.
    void SetPlayerSceneChangedCallback(PlayerSceneChangedCallback callback, void* userData);
    void SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback callback, void* userData);
    void SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback callback, void* userData);
    void SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback callback, void* userData);
    void SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback callback, void* userData);
    void SetPlayerFileSaveCallback(PlayerFileSaveCallback callback, void* userData);
    void SetStopCallback(StopCallback callback, void* userData);
    void SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback callback, void* userData);
    void SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback callback, void* userData);
    void SetOptionCallback(OptionCallback callback, void* userData);

protected:
    // Tears the game down in a fixed order (see Game.cpp) and leaves the factory.
    ~Game() override;

private:
    template <typename F>
    struct Callback
    {
        F pFunction = nullptr;
        void* pUserData = nullptr;
        void Set(F function, void* userData)
        {
            pFunction = function;
            pUserData = function ? userData : nullptr;
        }
    };

    // Destroys the players and runtime objects, then releases the forced lists, the
    // main models and the referenced scenes: what the game file defines.
    void ReleaseContent();
    void ApplyDefaultOptions();
    // The option's effect on the engine.
    void ApplyOption(uint32_t code, uint32_t value);
    void ApplyDynamicShadowsQuality(uint32_t value);
    // Sends a user event of the handler, one per other user's ID, to every enabled AI
    // instance of the player whose model has that handler without the custom flag.
    void SendUserEvents(GamePlayer* player, const char* handler, const uint32_t* userIDs, uint32_t count);
    // The model of an instance that takes the user event of that handler: the instance
    // is enabled and its model has the handler without the custom flag; null otherwise.
    static AIModel* GetUserEventReceiver(AIInstance* instance, const char* handler);
    void HandleNewPlayers(IntegerHashTable<uint32_t>& queue, const char* handler);
    // Frame steps.
    // The steps of RunOneFrame, which holds a reference around them.
    bool RunFrameSteps();
    bool RunCurrentPlayerFrame();
    void UpdateSoundListener();
    void DestroyQueuedRuntimeObjects();
    uint32_t UnloadQueuedScenes();
    // Shows the opened movie under the name when it starts, else releases it.
    void StartOverlayMovie(MOVMovie* movie, const String& name);

    static FrameClock oFrameClock;

    // Runtime IDs.
    // The ID an automatic request receives: the counter's, or once the counter has
    // passed the last runtime ID, the lowest free one. False, with a warning, when
    // every runtime ID is taken.
    bool TakeNextRuntimeObjectID(uint32_t& id);
    // Raises the counter to the ID's successor when that is above it.
    void RaiseNextValidRuntimeObjectID(uint32_t id);
    // The current player's AI instances and the queued AI messages forget the object.
    void InvalidateObjectReferences(const Object* object);

    String sName;
    bool bRunning = false;
    bool bPaused = false;
    bool bRestartNextFrame = false;
    bool bStopNextFrame = false;
    MessageManager* pMessageManager = nullptr;
    AIStack* pAIStack = nullptr;
    uint32_t iCurrentPlayerID = kNoPlayerID;
    uint32_t iDefaultPlayerID = 0;
    Scene* pCurrentPlayerScene = nullptr;
    Scene* pPreloadingScene = nullptr;
    IntegerHashTable<SceneRef> hReferencedScenes;
    IntegerHashTable<GamePlayer*> hPlayers;
    IntegerHashTable<Object*> hRuntimeObjects;
    uint32_t iNextValidRuntimeObjectID = kFirstRuntimeObjectID;
    Array<AIModel*> aPlayerMainAIModels;
    ObjectModel* pPlayerMainObjectModel = nullptr;
    ObjectModel* pPlayerMainCameraModel = nullptr;
    GameEditionData* pEditionData = nullptr;
    float fFrameTime = 0.03f;
    Timer oFrameTimer;
    float fAverageFrameTime = 0.03f;
    Queue<float> qAverageFrameTimeSamples;
    float fTotalFrameTime = 0.0f;
    float fMinFrameTime = 0.001f;
    float fMaxFrameTime = 0.1f;
    uint32_t iFrameCount = 0;
    uint8_t eResourceHeaderKind = 0;
    Array<String> aAdditionalModelsReferences;
    StringHashTable<AIVariable> hPlayerInitialEnvironment;
    Array<uint32_t> aReferencedScenesToUnload;
    Array<uint32_t> aRuntimeObjectsToDestroy;
    Array<ObjectModel*> aObjectModelsForcedToBeLoaded;
    Array<Resource*> aResourcesForcedToBeLoaded;
    uint32_t iGameID = 0;
    String sOverlayMovie;
    MOVMovie* pOverlayMovie = nullptr;
    String sPackPath;
    String sPackDirectory;
    uint32_t aOptions[kOptionCount] = {};
    Callback<PlayerSceneChangedCallback> oPlayerSceneChangedCallback;
    Callback<PlayerEnvironmentCallback> oPlayerEnvironmentSaveCallback;
    Callback<PlayerEnvironmentCallback> oPlayerEnvironmentLoadCallback;
    Callback<PlayerEnvironmentVariableCallback> oPlayerEnvironmentVariableSaveCallback;
    Callback<PlayerEnvironmentVariableCallback> oPlayerEnvironmentVariableLoadCallback;
    Callback<PlayerFileSaveCallback> oPlayerFileSaveCallback;
    Callback<StopCallback> oStopCallback;
    Callback<PlayOverlayExternalMovieCallback> oPlayOverlayExternalMovieCallback;
    Callback<StopOverlayExternalMovieCallback> oStopOverlayExternalMovieCallback;
    Callback<OptionCallback> oOptionCallback;
    IntegerHashTable<uint32_t> hNewConnectedPlayerIDs;
    IntegerHashTable<uint32_t> hNewDisconnectedPlayerIDs;

    // Game file and content lists.
    bool LoadMainModels(File& file, uint8_t version);
    bool SaveMainModels(File& file);
    ObjectModel* GetMainModelFromFile(File& file) const;
    // Logs and refuses a count read from the file that the bytes left in its section
    // cannot hold at minimumEntrySize bytes each.
    static bool CheckCount(const File& file, uint32_t count, uint32_t minimumEntrySize, const char* what);

    Array<ResourceRef> aAdditionalResourcesReferences;
};

} // namespace Quarrion::EngineCore
