#pragma once

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Quarrion::Tests
{

// Starts an action on the tree that hides the cursor and, when a handler is named,
// sends that event to the current user's AI model: after a frame, a hidden cursor
// shows that the tree's frame ran, and the event (delivered at the next flush) that
// the game was current while it ran.
inline EngineCore::HUDAction* StartHUDProbeAction(EngineCore::HUDTree* tree, const char* model = nullptr,
                                                  const char* handler = nullptr)
{
    using EngineCore::HUDAction;
    HUDAction* action = tree->CreateAction(nullptr);
    if (!action)
        return nullptr;
    action->BeginCommand(HUDAction::kCommandTypeSetCursorVisible);
    action->PushCommandArgument(HUDAction::kArgumentTypeBoolean, 0u);
    action->EndCommand();
    if (handler)
    {
        action->BeginCommand(HUDAction::kCommandTypeSendEventToUser);
        action->PushCommandRuntimeArgument(HUDAction::kRuntimeValueCurrentUser);
        action->PushCommandArgument(HUDAction::kArgumentTypeString, model);
        action->PushCommandArgument(HUDAction::kArgumentTypeString, handler);
        action->EndCommand();
    }
    tree->bCursorVisible = true;
    tree->CallAction(action);
    return action;
}

} // namespace Quarrion::Tests
