/*
 * Finds or creates games by name and drives them as a group through a list of bare pointers. A
 * lookup either adds a reference to a listed game or builds, names and loads a new one, which
 * joins the list only once loaded. The group calls walk that list by index and forward one
 * operation to each entry. Teardown relies on a game's destructor to shrink the list, so the list
 * must still be usable while games are being released.
 */
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

GameFactory::GameFactory()
    : sDirectory("Games/")
{
    KernelTrace::Record("GameFactory::GameFactory", this);
}

GameFactory::~GameFactory()
{
    // Dumped before the release, while the surviving games and their reference counts can still be
    // read.
    DumpContent();
    RemoveAllGames();
    aGames.RemoveAll(true);
    KernelTrace::Record("GameFactory::~GameFactory", this);
}

Game* GameFactory::GetGame(const String& name)
{
    for (Game* game : aGames)
    {
        if (game->GetName() == name.GetBuffer())
        {
            game->AddRef();
            return game;
        }
    }
    Game* game = new (kMemoryCategoryDefault, __FILE__, __LINE__) Game();
    if (!game)
        return nullptr;
    // The name is set before Load and before the game is listed, so later lookups can match it.
    game->SetName(name);
    if (!game->Load() || aGames.Add(game) == Array<Game*>::kInvalidIndex)
    {
        // Drops the creation reference; a game that failed to load is never listed, so the next
        // request for that name tries again.
        game->Release();
        return nullptr;
    }
    return game;
}

bool GameFactory::RemoveGame(Game* game)
{
    for (uint32_t i = 0; i < aGames.GetCount(); ++i)
    {
        if (aGames[i] == game)
        {
            aGames.RemoveAt(i, 1);
            return true;
        }
    }
    return false;
}

void GameFactory::RemoveAllGames()
{
    // A game's destructor takes it off the list, so this ends.
    while (aGames.GetCount() > 0)
        aGames[0]->Release();
}

bool GameFactory::RunAllGames()
{
    // A failed start does not stop the loop, and an empty list gives true.
    bool result = true;
    // The count is read again at every step.
    for (uint32_t i = 0; i < aGames.GetCount(); ++i)
        if (!aGames[i]->Run())
            result = false;
    return result;
}

void GameFactory::PauseAllGames()
{
    for (uint32_t i = 0; i < aGames.GetCount(); ++i)
        aGames[i]->Pause();
}

void GameFactory::ResumeAllGames()
{
    for (uint32_t i = 0; i < aGames.GetCount(); ++i)
        aGames[i]->Resume();
}

void GameFactory::StopAllGames()
{
    for (uint32_t i = 0; i < aGames.GetCount(); ++i)
        aGames[i]->Stop();
}

void GameFactory::RestartAllGames()
{
    for (uint32_t i = 0; i < aGames.GetCount(); ++i)
    {
        aGames[i]->Stop();
        // The entry found at the same index after the stop.
        if (i < aGames.GetCount())
            aGames[i]->Run();
    }
}

void GameFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Game Factory :");
    Log::Message(kLogCategoryNone, "========================");
    // The casts match %d, which reads an int from the variable arguments.
    Log::MessageF(kLogCategoryNone, "Games (%d) :", static_cast<int>(aGames.GetCount()));
    for (Game* game : aGames)
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)",
                      game->GetName().IsEmpty() ? "Unknown" : game->GetName().GetBuffer(),
                      static_cast<int>(game->GetRefCount()));
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace Quarrion::EngineCore
