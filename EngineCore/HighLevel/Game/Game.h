#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GamePlayer;
class MOVMovie;
class Scene;

// One loaded game and what exists while it runs. Reference counted; the game factory
// lists it without a reference of its own. For now a game has a name, the running and
// paused states, and its players (the default player is created when it starts); its
// content (game file, scenes, scripts, messages, options, movies) comes with the
// subsystems that build it, so its frame has nothing to run.
class Game : public RefCounter
{
public:
    static constexpr uint32_t kNoPlayerID = 0xFFFFFFFF;
    // Asks for the next free runtime object ID.
    static constexpr uint32_t kNextRuntimeObjectID = 0x80000000;

    Game() = default;

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }

    bool IsRunning() const { return bRunning; }
    bool IsPaused() const { return bPaused; }
    // Starts a stopped game (reset, then the default player is created and becomes the
    // current player), or un-pauses a running or paused one. True.
    bool Run();
    // Pauses the game, whatever its state.
    void Pause();
    // Un-pauses; starts a stopped game.
    void Resume();
    // Returns the game to the stopped state. True.
    bool Stop();
    // Back to the stopped state without players. True.
    bool Reset();

    // One frame of the game. True.
    bool RunOneFrame();
    // Measures the frame time; called by the kernel's drawing.
    void UpdateFrameTimer();

    // The player of that ID, created if new; null when it cannot be created.
    GamePlayer* CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t mainCameraID);
    // Destroys the player of that ID, if any.
    void DestroyPlayer(uint32_t userID);
    void DestroyAllPlayers();

    uint32_t GetCurrentPlayerID() const { return iCurrentPlayerID; }
    const IntegerHashTable<GamePlayer*>& GetPlayers() const { return hPlayers; }
    // The current player's scene, or null.
    Scene* GetCurrentPlayerScene() const { return pCurrentPlayerScene; }
    // Name of the overlay movie being shown; empty when none is.
    const String& GetOverlayMovieName() const { return sOverlayMovie; }
    // The overlay movie the engine plays, or null.
    MOVMovie* GetOverlayMovie() const { return pOverlayMovie; }

protected:
    // Destroys the players and leaves the kernel's game factory.
    ~Game() override;

private:
    String sName;
    bool bRunning = false;
    bool bPaused = false;
    uint32_t iCurrentPlayerID = kNoPlayerID;
    uint32_t iDefaultPlayerID = 0;
    Scene* pCurrentPlayerScene = nullptr;
    IntegerHashTable<GamePlayer*> hPlayers;
    String sOverlayMovie;
    MOVMovie* pOverlayMovie = nullptr;
};

} // namespace Quarrion::EngineCore
