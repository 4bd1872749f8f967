#pragma once

struct lua_State;

namespace Quarrion::EngineCore
{

// The hud package's rows over template instances, components, actions and timers:
// making, finding, counting and destroying them, starting and stopping actions by tag,
// containers, focus and the tree's check. Each reads its arguments, finds its tree by
// the rules of AIScriptAPI_HUDSupport and pushes its results.
int AIScriptAPI_HUD_checkValidity(lua_State* L);
int AIScriptAPI_HUD_newTemplateInstance(lua_State* L);
int AIScriptAPI_HUD_destroyTemplateInstance(lua_State* L);
int AIScriptAPI_HUD_newComponent(lua_State* L);
int AIScriptAPI_HUD_newAction(lua_State* L);
int AIScriptAPI_HUD_newTimer(lua_State* L);
int AIScriptAPI_HUD_destroyComponent(lua_State* L);
int AIScriptAPI_HUD_destroyAction(lua_State* L);
int AIScriptAPI_HUD_destroyTimer(lua_State* L);
int AIScriptAPI_HUD_getComponentCount(lua_State* L);
int AIScriptAPI_HUD_getActionCount(lua_State* L);
int AIScriptAPI_HUD_getTimerCount(lua_State* L);
int AIScriptAPI_HUD_getComponentAt(lua_State* L);
int AIScriptAPI_HUD_getActionAt(lua_State* L);
int AIScriptAPI_HUD_getTimerAt(lua_State* L);
int AIScriptAPI_HUD_setInitialAction(lua_State* L);
int AIScriptAPI_HUD_getComponent(lua_State* L);
int AIScriptAPI_HUD_getAction(lua_State* L);
int AIScriptAPI_HUD_setFocus(lua_State* L);
int AIScriptAPI_HUD_getComponentType(lua_State* L);
int AIScriptAPI_HUD_setComponentContainer(lua_State* L);
int AIScriptAPI_HUD_getComponentContainer(lua_State* L);
int AIScriptAPI_HUD_getComponentTag(lua_State* L);
int AIScriptAPI_HUD_callAction(lua_State* L);
int AIScriptAPI_HUD_stopAction(lua_State* L);
int AIScriptAPI_HUD_isActionRunning(lua_State* L);

} // namespace Quarrion::EngineCore
