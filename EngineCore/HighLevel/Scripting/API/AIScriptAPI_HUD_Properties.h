#pragma once

struct lua_State;

namespace Quarrion::EngineCore
{

// The hud package's rows over the properties every component has: placement, look,
// state flags, event handlers, offscreen output and screen-space points. All are object
// rows on a component handle. Script units: positions and sizes in percent of the
// container, angles in degrees, opacities, z-orders and colour channels 0 to 255.
int AIScriptAPI_HUD_getComponentZOrder(lua_State* L);
int AIScriptAPI_HUD_setComponentOrigin(lua_State* L);
int AIScriptAPI_HUD_setComponentOffscreenOutput(lua_State* L);
int AIScriptAPI_HUD_setComponentPosition(lua_State* L);
int AIScriptAPI_HUD_setComponentSize(lua_State* L);
int AIScriptAPI_HUD_setComponentRotation(lua_State* L);
int AIScriptAPI_HUD_setComponentOpacity(lua_State* L);
int AIScriptAPI_HUD_setComponentVisible(lua_State* L);
int AIScriptAPI_HUD_setComponentActive(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImage(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundColor(lua_State* L);
int AIScriptAPI_HUD_setComponentForegroundColor(lua_State* L);
int AIScriptAPI_HUD_setComponentBorderColor(lua_State* L);
int AIScriptAPI_HUD_setComponentFillMode(lua_State* L);
int AIScriptAPI_HUD_setComponentBlendMode(lua_State* L);
int AIScriptAPI_HUD_setComponentShapeType(lua_State* L);
int AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius(lua_State* L);
int AIScriptAPI_HUD_setComponentOpacityWaveModifier(lua_State* L);
int AIScriptAPI_HUD_setComponentZOrder(lua_State* L);
int AIScriptAPI_HUD_setComponentAspectInvariant(lua_State* L);
int AIScriptAPI_HUD_setComponentIgnoredByMouse(lua_State* L);
int AIScriptAPI_HUD_addComponentEventHandler(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceCenter(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceCenter(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImageUVOffset(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImageUVScale(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode(lua_State* L);
int AIScriptAPI_HUD_isComponentVisible(lua_State* L);
int AIScriptAPI_HUD_isComponentActive(lua_State* L);

} // namespace Quarrion::EngineCore
