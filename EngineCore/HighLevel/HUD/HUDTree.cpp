#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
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

void HUDTree::RunOneFrame(float /*frameTime*/)
{
    KernelTrace::Record("HUDTree::RunOneFrame", this);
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
