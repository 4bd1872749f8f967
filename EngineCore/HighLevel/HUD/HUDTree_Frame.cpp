#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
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

void HUDTree::UpdateFromInput()
{
    KernelTrace::Record("HUDTree::UpdateFromInput", this);
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    bMouseInsideWindow = input && input->IsMousePosInsideWindow();
}

void HUDTree::RunOneFrame(float /*frameTime*/)
{
    KernelTrace::Record("HUDTree::RunOneFrame", this);
    UpdateCurrentViewportInfos();
    // Actions have no commands to run yet: each started action has ended, and so has
    // every stop asked for.
    aRunningActions.RemoveAll(false);
    aActionsToStop.RemoveAll(false);
}

bool HUDTree::CallAction(HUDAction* action)
{
    if (!IsActionRegistered(action) || action->IsRunning())
        return false;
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
    KernelTrace::Record("HUDTree::SetCursorShape", this);
    eCursorShape = shape;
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
