#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

Game::~Game()
{
    DestroyAllPlayers();
    if (GameFactory* factory = Kernel::GetInstance()->GetGameFactory())
        factory->RemoveGame(this);
}

bool Game::Run()
{
    if (bRunning || bPaused)
    {
        bRunning = true;
        bPaused = false;
        return true;
    }
    Reset();
    CreatePlayer(iDefaultPlayerID, kNextRuntimeObjectID, kNextRuntimeObjectID);
    iCurrentPlayerID = iDefaultPlayerID;
    bRunning = true;
    bPaused = false;
    return true;
}

void Game::Pause()
{
    bRunning = false;
    bPaused = true;
}

void Game::Resume()
{
    if (!bRunning && !bPaused)
    {
        Run();
        return;
    }
    bRunning = true;
    bPaused = false;
}

bool Game::Stop()
{
    return Reset();
}

bool Game::Reset()
{
    DestroyAllPlayers();
    bRunning = false;
    bPaused = false;
    iDefaultPlayerID = 0;
    return true;
}

bool Game::RunOneFrame()
{
    KernelTrace::Record("Game::RunOneFrame", this);
    return true;
}

void Game::UpdateFrameTimer()
{
    KernelTrace::Record("Game::UpdateFrameTimer", this);
}

GamePlayer* Game::CreatePlayer(uint32_t userID, uint32_t /*mainObjectID*/, uint32_t /*mainCameraID*/)
{
    if (GamePlayer** existing = hPlayers.Get(userID))
        return *existing;
    GamePlayer* player = new (kMemoryCategoryDefault, __FILE__, __LINE__) GamePlayer();
    if (!player)
        return nullptr;
    if (!hPlayers.Add(userID, player))
    {
        player->Release();
        return nullptr;
    }
    player->SetID(userID);
    player->SetGame(this);
    Log::MessageF(6, "Created player %d", static_cast<int>(userID));
    return player;
}

void Game::DestroyPlayer(uint32_t userID)
{
    uint32_t index;
    if (!hPlayers.SearchIndex(userID, index))
        return;
    GamePlayer* player = *hPlayers.GetAt(index);
    hPlayers.RemoveAt(index);
    if (player)
    {
        player->Release();
        Log::MessageF(6, "Destroyed player %d", static_cast<int>(userID));
    }
}

void Game::DestroyAllPlayers()
{
    while (hPlayers.GetCount() > 0)
        DestroyPlayer(*hPlayers.GetKeyAt(0));
}

} // namespace Quarrion::EngineCore
