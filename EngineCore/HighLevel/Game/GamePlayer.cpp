#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

GamePlayer::GamePlayer()
    : pHUDTree(new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree())
{
    if (Memory::Alloc(pAIController, true, __FILE__, __LINE__, kMemoryCategoryAI))
        pAIController->SetOwnerPlayer(this);
}

GamePlayer::~GamePlayer()
{
    if (pHUDTree)
        pHUDTree->Release();
    iID = 0xFFFFFFFF;
    pGame = nullptr;
    Memory::Free(pAIController, true);
}

void GamePlayer::SetupCamera()
{
    KernelTrace::Record("GamePlayer::SetupCamera", this);
}

} // namespace Quarrion::EngineCore
