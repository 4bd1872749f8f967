#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void HUDTree::Reset()
{
    KernelTrace::Record("HUDTree::Reset", this);
}

void HUDTree::UpdateFromInput()
{
    KernelTrace::Record("HUDTree::UpdateFromInput", this);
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

} // namespace Quarrion::EngineCore
