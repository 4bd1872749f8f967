#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

GamePlayer::GamePlayer()
    : pHUDTree(new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree())
{
}

GamePlayer::~GamePlayer()
{
    if (pHUDTree)
        pHUDTree->Release();
}

void GamePlayer::SetupCamera()
{
    KernelTrace::Record("GamePlayer::SetupCamera", this);
}

} // namespace Quarrion::EngineCore
