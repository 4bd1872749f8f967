#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Quarrion::EngineCore
{

void HUDTree::Reset()
{
    KernelTrace::Record("HUDTree::Reset", this);
}

void HUDTree::UpdateFromInput()
{
    KernelTrace::Record("HUDTree::UpdateFromInput", this);
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    bMouseInsideWindow = input && input->IsMousePosInsideWindow();
}

HUDTree::~HUDTree()
{
    for (uint32_t i = 0; i < hActions.GetCount(); ++i)
        Memory::Free(*hActions.GetAt(i), true);
}

void HUDTree::RunOneFrame(float /*frameTime*/)
{
    KernelTrace::Record("HUDTree::RunOneFrame", this);
    // Actions have no commands to run yet: each started action has ended.
    for (uint32_t i = 0; i < aRunningActions.GetCount(); ++i)
        aRunningActions[i]->SetRunning(false);
    aRunningActions.RemoveAll(false);
}

HUDAction* HUDTree::CreateAction(const String& name)
{
    uint32_t index = 0;
    if (name.IsEmpty() || hActions.SearchIndex(name, index))
        return nullptr;
    void* block = Memory::OptimizedMalloc(sizeof(HUDAction), kMemoryCategoryDefault, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    HUDAction* action = ::new (block) HUDAction(this, name);
    if (!hActions.Add(name, action))
    {
        Memory::Free(action, true);
        return nullptr;
    }
    return action;
}

HUDAction* HUDTree::GetAction(const String& name) const
{
    HUDAction* const* action = hActions.Get(name);
    return action ? *action : nullptr;
}

bool HUDTree::CallAction(HUDAction* action)
{
    if (!action || action->GetTree() != this || action->IsRunning() ||
        aRunningActions.Add(action) == Array<HUDAction*>::kInvalidIndex)
        return false;
    action->SetRunning(true);
    return true;
}

void HUDTree::SetCursorShape(CursorShapeType shape)
{
    KernelTrace::Record("HUDTree::SetCursorShape", this);
    eCursorShape = shape;
}

bool HUDTree::IsVirtualKeyboardNeeded() const
{
    if (!pFocusedElement || pFocusedElement->GetType() != HUDElement::kComponentTypeEdit)
        return false;
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    return games && games->GetGameCount() > 0 &&
           games->GetGameAt(0)->GetOption(Game::kOptionAutomaticVirtualKeyboard) != 0;
}

} // namespace Quarrion::EngineCore
