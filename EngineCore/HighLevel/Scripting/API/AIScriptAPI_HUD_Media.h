#pragma once

struct lua_State;

namespace Quarrion::EngineCore
{

// The hud package's rows over the pictures that change while the game runs: a
// component's movie clip (opened by name in the current pack or from a file outside
// the packs), its playback and progress, its render map and its pixel map. All are
// object rows on a component handle; playback and progress act on movie components
// only.
int AIScriptAPI_HUD_setMovieClip(lua_State* L);
int AIScriptAPI_HUD_setMovieExternalClip(lua_State* L);
int AIScriptAPI_HUD_setMovieOnStopAction(lua_State* L);
int AIScriptAPI_HUD_getMovieBufferingProgress(lua_State* L);
int AIScriptAPI_HUD_getMoviePlaybackProgress(lua_State* L);
int AIScriptAPI_HUD_getMoviePlaybackCursor(lua_State* L);
int AIScriptAPI_HUD_setMovieTransparentColor(lua_State* L);
int AIScriptAPI_HUD_playMovie(lua_State* L);
int AIScriptAPI_HUD_pauseMovie(lua_State* L);
int AIScriptAPI_HUD_stopMovie(lua_State* L);
int AIScriptAPI_HUD_setRenderMap(lua_State* L);
int AIScriptAPI_HUD_setPixelMap(lua_State* L);
int AIScriptAPI_HUD_getPixelMap(lua_State* L);

} // namespace Quarrion::EngineCore
