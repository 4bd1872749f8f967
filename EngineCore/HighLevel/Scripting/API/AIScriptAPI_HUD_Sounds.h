#pragma once

struct lua_State;

namespace Quarrion::EngineCore
{

// The hud package's rows over what a user's HUD tree holds besides its components:
// the default font and text shadow colour, the sound bank and the sounds playing from
// it, and the mouse cursor. The font, shadow and bank rows work on the current user's
// tree; the sound and cursor rows on the tree of the local user that hUser names.
int AIScriptAPI_HUD_setDefaultFont(lua_State* L);
int AIScriptAPI_HUD_setDefaultTextShadowColor(lua_State* L);
int AIScriptAPI_HUD_setSoundBank(lua_State* L);
int AIScriptAPI_HUD_playSound(lua_State* L);
int AIScriptAPI_HUD_pauseSound(lua_State* L);
int AIScriptAPI_HUD_resumeSound(lua_State* L);
int AIScriptAPI_HUD_stopSound(lua_State* L);
int AIScriptAPI_HUD_setSoundVolume(lua_State* L);
int AIScriptAPI_HUD_getSoundPlaybackProgress(lua_State* L);
int AIScriptAPI_HUD_setCursorVisible(lua_State* L);
int AIScriptAPI_HUD_setCursorPosition(lua_State* L);
int AIScriptAPI_HUD_getCursorPosition(lua_State* L);
int AIScriptAPI_HUD_forceCursorShape(lua_State* L);

} // namespace Quarrion::EngineCore
