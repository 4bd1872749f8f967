// Runs arbitrary bytes as the code of a HUD action for several frames, on a tree that
// holds components of a few kinds, other actions (one of them running the same code)
// and a timer; pointer arguments in the input name these by their identity keys (small
// numbers) or name nothing. Whatever the bytes, every frame returns and the tree stays
// consistent: each running action is registered and listed once.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Fuzz/Support/FuzzGame.h"

#include <cstdint>
#include <cstdlib>

using namespace Quarrion::EngineCore;

namespace
{
bool bStarted = false;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    Game* game = Quarrion::Fuzz::GetEmptyGame("Fuzz");
    game->Run();
    kernel->SetCurrentGame(game);
    bStarted = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!bStarted)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 14))
        return 0;
    // A fresh tree: keys from 1 in creation order, which the input's pointers name.
    HUDTree* pTree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    HUDElement* list = pTree->CreateElement(HUDElement::kComponentTypeList, "list");
    pTree->CreateElement(HUDElement::kComponentTypeLabel, "label");
    pTree->CreateElement(HUDElement::kComponentTypeEdit, "edit");
    pTree->CreateElement(HUDElement::kComponentTypeCheck, "check");
    HUDAction* fuzzed = pTree->CreateAction("fuzzed");
    HUDAction* twin = pTree->CreateAction("twin");
    HUDAction* sleeper = pTree->CreateAction("sleeper");
    HUDTimer* timer = pTree->CreateTimer("timer");
    Check(list && fuzzed && twin && sleeper && timer);
    list->ListAddItem(String("row"), nullptr);
    sleeper->BeginCommand(HUDAction::kCommandTypeSleep);
    sleeper->PushCommandArgument(HUDAction::kArgumentTypeNumber, 0x42C80000u);
    sleeper->EndCommand();
    timer->pOnTickAction = sleeper;
    timer->fTickTime = 0.05f;
    timer->iFlags = HUDTimer::kFlagRunning;
    for (HUDAction* action : {fuzzed, twin})
        action->GetBuffer().AddData(uint32_t(size), data);
    pTree->CallAction(fuzzed);
    pTree->CallAction(twin);
    for (int frame = 0; frame < 8; ++frame)
    {
        pTree->RunOneFrame(0.04f);
        for (uint32_t i = 0; i < pTree->aRunningActions.GetCount(); ++i)
        {
            HUDAction* action = pTree->aRunningActions[i];
            Check(pTree->IsActionRegistered(action));
            for (uint32_t j = i + 1; j < pTree->aRunningActions.GetCount(); ++j)
                Check(pTree->aRunningActions[j] != action);
        }
        Check(pTree->aActionsToStop.GetCount() == 0);
    }
    pTree->Release();
    return 0;
}
