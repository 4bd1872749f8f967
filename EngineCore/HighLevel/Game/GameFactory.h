#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Game;

// The kernel's registry of the games in memory, in creation order. The list holds no
// reference of its own: a game leaves it when it is destroyed. Game files cannot be
// read yet, so a game asked for by a new name starts empty.
class GameFactory
{
public:
    GameFactory();
    // Dumps the list, then destroys every game whatever references remain elsewhere.
    ~GameFactory();
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    // The game of that name with a new reference for the caller, created when there is
    // none; null when it cannot be created.
    Game* GetGame(const String& name);
    // Takes a game off the list without touching its references; false when absent.
    bool RemoveGame(Game* game);
    // Releases games until the list is empty.
    void RemoveAllGames();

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
