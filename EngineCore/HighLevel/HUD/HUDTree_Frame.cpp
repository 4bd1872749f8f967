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

// Takes the first occurrence of action out of list.
void RemoveFirstHUDTreeAction(Array<HUDAction*>& list, const HUDAction* action)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == action)
        {
            list.RemoveAt(i, 1);
            return;
        }
    }
}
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
    // ones that leave, so the list is closed up once, not at each leaving action; an
    // action's own flags say whether it is to stop and whether it ran, so neither list
    // is searched.
    ++iActionPass;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < aRunningActions.GetCount(); ++i)
    {
        HUDAction* action = aRunningActions[i];
        bool stays = true;
        if (action->bListedToStop)
        {
            // Its entry in aActionsToStop no longer counts; the end of the pass skips it.
            action->bListedToStop = false;
            stays = false;
        }
        else if (action->iLastActionPass != iActionPass)
        {
            action->iLastActionPass = iActionPass;
            bool finished = true;
            stays = action->RunOneFrame(frameTime, finished) && !finished;
        }
        if (stays)
            aRunningActions[kept++] = action;
        else
            action->bListedRunning = false;
    }
    if (kept < aRunningActions.GetCount())
        aRunningActions.RemoveAt(kept, aRunningActions.GetCount() - kept);

    // The stops asked for after the pass reached their action.
    bool stopped = false;
    for (HUDAction* action : aActionsToStop)
    {
        if (!action->bListedToStop)
            continue;
        action->bListedToStop = false;
        stopped = stopped || action->bListedRunning;
        action->bListedRunning = false;
    }
    if (stopped)
        aRunningActions.KeepIndexes([this](uint32_t i) { return aRunningActions[i]->bListedRunning; });
    aActionsToStop.RemoveAll(false);
}

bool HUDTree::CallAction(HUDAction* action)
{
    if (!IsActionRegistered(action) || action->IsRunning())
        return false;
    action->PrepareCall();
    if (aRunningActions.Add(action) == Array<HUDAction*>::kInvalidIndex)
        return false;
    action->bListedRunning = true;
    return true;
}

void HUDTree::StopAction(HUDAction* action, bool deferred)
{
    if (!IsActionRegistered(action))
        return;
    if (deferred)
    {
        if (!action->bListedToStop && aActionsToStop.Add(action) != Array<HUDAction*>::kInvalidIndex)
            action->bListedToStop = true;
        return;
    }
    if (action->bListedToStop)
        RemoveFirstHUDTreeAction(aActionsToStop, action);
    if (action->bListedRunning)
        RemoveFirstHUDTreeAction(aRunningActions, action);
    action->bListedToStop = false;
    action->bListedRunning = false;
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
