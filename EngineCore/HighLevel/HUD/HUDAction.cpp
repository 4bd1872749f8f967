#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Quarrion::EngineCore
{

bool HUDAction::IsRunning() const
{
    if (!pTree)
        return false;
    for (HUDAction* running : pTree->aRunningActions)
        if (running == this)
            return true;
    return false;
}

bool HUDAction::AddCallArgument(ArgumentType type, const void* bytes, uint32_t size)
{
    if (iCallArgumentCount >= kMaxCallArguments)
        return false;
    Slot& slot = aCallArguments[iCallArgumentCount];
    slot.oValue.SetDataSize(0);
    if (!slot.oValue.AddData(size, bytes))
        return false;
    slot.eType = type;
    ++iCallArgumentCount;
    return true;
}

} // namespace Quarrion::EngineCore
