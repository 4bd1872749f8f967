#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cmath>
#include <utility>

namespace Quarrion::EngineCore
{
namespace
{
// Below this a side or a ratio gives no quotient (0 instead).
constexpr float kHUDViewportMinDivisor = 1e-6f;

} // namespace

void HUDTree::UpdateCurrentViewportInfos()
{
    Kernel* kernel = Kernel::GetInstance();
    GFXRenderTarget* target = kernel->GetMainRenderTarget();
    if (!target)
        return;
    float width = target->GetWidth();
    float height = target->GetHeight();
    if (GFXDevice* device = kernel->GetGFXDevice())
    {
        int16_t rotation = device->GetViewportRotation();
        if (rotation == 90 || rotation == -90)
            std::swap(width, height);
    }
    fViewportAspectRatio = std::fabs(height) >= kHUDViewportMinDivisor ? width / height : 0.0f;
    fViewportAspectRatioInv =
        std::fabs(fViewportAspectRatio) >= kHUDViewportMinDivisor ? 1.0f / fViewportAspectRatio : 0.0f;
}

void HUDTree::RunOneFrame(float frameTime)
{
    UpdateCurrentViewportInfos();
    ReapFinishedSounds();

    // Timers in registry order; the count is read again at each step, as a tick's
    // action may make or destroy timers.
    for (uint32_t i = 0; i < aTimers.GetCount(); ++i)
    {
        HUDTimer* timer = *aTimers.GetAt(i);
        if (timer->RunOneFrame(frameTime))
            CallAction(timer->pOnTickAction);
    }

    // The action pass. Actions called during the pass run in it too, but an action
    // runs at most once: one that finished and was called again in this pass stays
    // listed and runs from the next frame (two actions calling each other would
    // otherwise never let the pass end). The actions that stay are moved down over the
    // ones that leave and over the slots of actions stopped since the last pass, so the
    // list is closed up once, not at each leaving action; an action's own flags say
    // whether it is to stop and whether it ran, so neither list is searched.
    ++iActionPass;
    bRunningActionPass = true;
    // Every null slot met is dropped here; any made while the pass runs is counted anew.
    iRunningActionHoles = 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < aRunningActions.GetCount(); ++i)
    {
        HUDAction* action = aRunningActions[i];
        if (!action)
            continue;
        bool stays = true;
        if (action->bListedToStop)
        {
            UnlistAction(aActionsToStop, iActionToStopHoles, &HUDAction::bListedToStop, &HUDAction::iToStopIndex,
                         action);
            stays = false;
        }
        else if (action->iLastActionPass != iActionPass)
        {
            action->iLastActionPass = iActionPass;
            bool finished = true;
            stays = action->RunOneFrame(frameTime, finished) && !finished;
        }
        // Its slot is nulled when its own step stopped it: it has left already.
        if (aRunningActions[i] != action)
            continue;
        if (stays)
        {
            aRunningActions[kept] = action;
            action->iRunningIndex = kept++;
        }
        else
            action->bListedRunning = false;
    }
    if (kept < aRunningActions.GetCount())
        aRunningActions.RemoveAt(kept, aRunningActions.GetCount() - kept);

    // The stops asked for after the pass reached their action.
    for (HUDAction* action : aActionsToStop)
    {
        if (!action || !action->bListedToStop)
            continue;
        action->bListedToStop = false;
        UnlistAction(aRunningActions, iRunningActionHoles, &HUDAction::bListedRunning, &HUDAction::iRunningIndex,
                     action);
    }
    aActionsToStop.RemoveAll(false);
    iActionToStopHoles = 0;
    bRunningActionPass = false;
    if (iRunningActionHoles > 0)
        CloseUpActionList(aRunningActions, iRunningActionHoles, &HUDAction::iRunningIndex);
}

bool HUDTree::ListAction(Array<HUDAction*>& list, bool HUDAction::*listed, uint32_t HUDAction::*index,
                         HUDAction* action)
{
    const uint32_t at = list.Add(action);
    if (at == Array<HUDAction*>::kInvalidIndex)
        return false;
    action->*listed = true;
    action->*index = at;
    return true;
}

void HUDTree::UnlistAction(Array<HUDAction*>& list, uint32_t& holes, bool HUDAction::*listed,
                           uint32_t HUDAction::*index, HUDAction* action)
{
    if (!(action->*listed))
        return;
    action->*listed = false;
    uint32_t at = action->*index;
    if (at >= list.GetCount() || list[at] != action)
    {
        // Not at its noted index (the list was changed from outside the tree): found by
        // a search instead.
        at = 0;
        while (at < list.GetCount() && list[at] != action)
            ++at;
        if (at == list.GetCount())
            return;
    }
    // The last entry goes at once, with the nulls before it, so the list never ends in
    // a null; the action pass only nulls, as it closes the list up itself.
    if (at + 1 == list.GetCount() && !(bRunningActionPass && &list == &aRunningActions))
    {
        while (at > 0 && !list[at - 1])
        {
            --at;
            --holes;
        }
        list.RemoveAt(at, list.GetCount() - at);
        return;
    }
    list[at] = nullptr;
    ++holes;
    if (holes * 2 >= list.GetCount() && !(bRunningActionPass && &list == &aRunningActions))
        CloseUpActionList(list, holes, index);
}

void HUDTree::CloseUpActionList(Array<HUDAction*>& list, uint32_t& holes, uint32_t HUDAction::*index)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (HUDAction* action = list[i])
        {
            list[kept] = action;
            action->*index = kept++;
        }
    }
    list.RemoveAt(kept, list.GetCount() - kept);
    holes = 0;
}

bool HUDTree::CallAction(HUDAction* action)
{
    if (!IsActionRegistered(action) || action->IsRunning())
        return false;
    action->PrepareCall();
    return ListAction(aRunningActions, &HUDAction::bListedRunning, &HUDAction::iRunningIndex, action);
}

void HUDTree::StopAction(HUDAction* action, bool deferred)
{
    if (!IsActionRegistered(action))
        return;
    if (deferred)
    {
        if (!action->bListedToStop)
            ListAction(aActionsToStop, &HUDAction::bListedToStop, &HUDAction::iToStopIndex, action);
        return;
    }
    UnlistActionEverywhere(action);
}

void HUDTree::UnlistActionEverywhere(HUDAction* action)
{
    UnlistAction(aActionsToStop, iActionToStopHoles, &HUDAction::bListedToStop, &HUDAction::iToStopIndex, action);
    UnlistAction(aRunningActions, iRunningActionHoles, &HUDAction::bListedRunning, &HUDAction::iRunningIndex, action);
}

void HUDTree::SetCursorShape(CursorShapeType shape)
{
    eCursorShape = shape;
}

void HUDTree::SetCursorPosition(const Vector2& position)
{
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    if (!input || !input->IsInitialized())
        return;
    input->SetMousePos(position);
    // The jump is not a move of the user's.
    bSkipNextMouseMove = true;
}

bool HUDTree::IsVirtualKeyboardNeeded() const
{
    if (!pFocusedElement || pFocusedElement->eType != HUDElement::kComponentTypeEdit)
        return false;
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    return games && games->GetGameCount() > 0 && games->GetGameAt(0) &&
           games->GetGameAt(0)->GetOption(Game::kOptionAutomaticVirtualKeyboard) != 0;
}

} // namespace Quarrion::EngineCore
