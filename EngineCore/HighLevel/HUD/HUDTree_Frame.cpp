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

// Index of the first occurrence, or kInvalidIndex.
uint32_t HUDTreeFindAction(const Array<HUDAction*>& list, const HUDAction* action)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == action)
            return i;
    return Array<HUDAction*>::kInvalidIndex;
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
    // otherwise never let the pass end).
    aActionsRunThisPass.RemoveAll(false);
    for (uint32_t i = 0; i < aRunningActions.GetCount();)
    {
        HUDAction* action = aRunningActions[i];
        uint32_t stop = HUDTreeFindAction(aActionsToStop, action);
        if (stop != Array<HUDAction*>::kInvalidIndex)
        {
            aActionsToStop.RemoveAt(stop, 1);
            aRunningActions.RemoveAt(i, 1);
            continue;
        }
        if (HUDTreeFindAction(aActionsRunThisPass, action) != Array<HUDAction*>::kInvalidIndex)
        {
            ++i;
            continue;
        }
        aActionsRunThisPass.Add(action);
        bool finished = true;
        if (action->RunOneFrame(frameTime, finished) && !finished)
            ++i;
        else
            aRunningActions.RemoveAt(i, 1);
    }
    aActionsRunThisPass.RemoveAll(false);

    for (HUDAction* action : aActionsToStop)
    {
        uint32_t index = HUDTreeFindAction(aRunningActions, action);
        if (index != Array<HUDAction*>::kInvalidIndex)
            aRunningActions.RemoveAt(index, 1);
    }
    aActionsToStop.RemoveAll(false);
}

bool HUDTree::CallAction(HUDAction* action)
{
    if (!IsActionRegistered(action) || action->IsRunning())
        return false;
    action->PrepareCall();
    return aRunningActions.Add(action) != Array<HUDAction*>::kInvalidIndex;
}

void HUDTree::StopAction(HUDAction* action, bool deferred)
{
    if (!IsActionRegistered(action))
        return;
    if (deferred)
    {
        aActionsToStop.AddIfNotPresent(action);
        return;
    }
    for (Array<HUDAction*>* list : {&aActionsToStop, &aRunningActions})
    {
        for (uint32_t i = 0; i < list->GetCount(); ++i)
        {
            if ((*list)[i] == action)
            {
                list->RemoveAt(i, 1);
                break;
            }
        }
    }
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
