#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Game;

// The kernel's registry of the games in memory, in creation order. The list holds no
// reference of its own: a game created by GetGame belongs to its caller, and a game
// leaves the list when it is destroyed, so the list only ever holds live games. The
// factory also knows the folder of the game files ("Games/").
class GameFactory
{
public:
    GameFactory();
    // Dumps the list, then destroys every game whatever references remain elsewhere.
    ~GameFactory();
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    // The game of that name with a new reference for the caller; a new game is loaded
    // from its game file first. Null when it cannot be created or loaded.
    Game* GetGame(const String& name);
    // Takes a game off the list without touching its references; false when absent.
    bool RemoveGame(Game* game);
    // Releases games until the list is empty.
    void RemoveAllGames();

    // Each applies to every game in list order. RunAllGames is false when a game did
    // not start; RestartAllGames stops and runs each game in turn.
    bool RunAllGames();
    void PauseAllGames();
    void ResumeAllGames();
    void StopAllGames();
    void RestartAllGames();

    uint32_t GetGameCount() const { return aGames.GetCount(); }
    Game* GetGameAt(uint32_t index) const { return aGames[index]; }
    const String& GetDirectory() const { return sDirectory; }

    // Writes the list to the log (category 0).
    void DumpContent();

private:
    Array<Game*> aGames;
    String sDirectory;
};

} // namespace Quarrion::EngineCore
