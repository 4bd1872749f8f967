#pragma once

struct lua_State;

namespace Quarrion::EngineCore
{

// The hud package's rows over action byte code, timers, the pointer and modal mode:
// building commands into an action (object rows on an action handle), a timer's
// on-tick action and tick time (object rows on a timer handle), what a local user's
// tree has under the cursor, in focus or at a point (user rows), and the modal stack
// and default click actions of the current user's tree.
int AIScriptAPI_HUD_beginActionCommand(lua_State* L);
int AIScriptAPI_HUD_pushActionCommandArgument(lua_State* L);
int AIScriptAPI_HUD_pushActionCommandRuntimeArgument(lua_State* L);
int AIScriptAPI_HUD_endActionCommand(lua_State* L);
int AIScriptAPI_HUD_setTimerOnTickAction(lua_State* L);
int AIScriptAPI_HUD_setTimerTickTime(lua_State* L);
int AIScriptAPI_HUD_getUnderCursorComponent(lua_State* L);
int AIScriptAPI_HUD_getUnderCursorListItem(lua_State* L);
int AIScriptAPI_HUD_getFocusedComponent(lua_State* L);
int AIScriptAPI_HUD_enterModalMode(lua_State* L);
int AIScriptAPI_HUD_leaveModalMode(lua_State* L);
int AIScriptAPI_HUD_getComponentAtPoint(lua_State* L);
int AIScriptAPI_HUD_setDefaultOnClickAction(lua_State* L);
int AIScriptAPI_HUD_setDefaultOnClickedAction(lua_State* L);

} // namespace Quarrion::EngineCore
