/*
 * Lets Lua scripts change and read the properties of HUD components. Each function resolves the
 * handle at stack index 1 again on every call, so an unknown component ends in false, nil or no
 * result instead of a change. Most setters pass a lambda to one shared template, which runs it
 * only on a resolved component and reports whether there was one. The lambda reads the remaining
 * arguments, converts script units to engine units and writes a field or calls a setter of the
 * component. The int returned to Lua is the number of results pushed.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Properties.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

extern "C" {
#include <lua.h>
}

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using HUD = AIScriptAPI_HUDSupport;

// Degrees to radians, as a 32-bit float.
constexpr float kHUDDegreesToRadians = 0.017453292f;

// A component row that "returns true": true for a known component (changed by change,
// whatever the other arguments), false for an unknown one.
template <typename Change>
int ChangeHUDComponent(lua_State* L, Change change)
{
    // The remaining arguments are read inside change, so for an unknown component they are never
    // looked at.
    HUDElement* element = HUD::GetComponent(L, 1);
    if (element)
        change(*element);
    return Helper::PushBoolean(L, element != nullptr);
}

// A percentage of the container as a coordinate of its space (-1..1).
float HUDPercentToPosition(lua_State* L, int index)
{
    // The container spans two units, so 0 gives -1, 50 gives 0 and 100 gives 1. Nothing is
    // clamped: 150 gives 2, outside the container.
    return Helper::ReadFloat(L, index) * 0.02f - 1.0f;
}

// A size is a length, so it takes the scale of a position without the -1 shift: 100 percent gives
// 2, the full width of the -1..1 space, and 25 gives 0.5.
float HUDPercentToSize(lua_State* L, int index)
{
    return Helper::ReadFloat(L, index) * 0.02f;
}

void SetHUDElementFlag(HUDElement& element, uint32_t flag, bool set)
{
    // Only the bits in flag change; the other state bits sharing iFlags keep their values.
    element.iFlags = set ? element.iFlags | flag : element.iFlags & ~flag;
}

// A point of the component's own square in percent of the screen: x, y; nil, nil when
// the handle is unknown.
int PushHUDScreenSpacePoint(lua_State* L, const Vector2& point)
{
    // The full resolve is used here because the conversion needs the tree's aspect ratio as well
    // as the component.
    HUD::Resolved component;
    if (!HUD::Resolve(L, 1, AIStack::kHandleKindHUDComponent, component))
    {
        // Two nils keep the result count the same as on success, so a script can always assign x
        // and y. The last push returns its own count of 1, hence 1 + for the first value.
        Helper::PushNil(L);
        return 1 + Helper::PushNil(L);
    }
    const Vector2 global = static_cast<const HUDElement*>(component.pObject)
                               ->LocalToGlobal(point, component.pTree->fViewportAspectRatioInv);
    // The inverse of the percent-to-position conversion: -1 gives 0, 0 gives 50 and 0.5 gives 75.
    // Points off the screen fall outside 0..100, as nothing is clamped.
    Helper::PushNumber(L, (global.x + 1.0f) * 50.0f);
    return 1 + Helper::PushNumber(L, (global.y + 1.0f) * 50.0f);
}

// The match rows: both components known, else nothing; no results.
template <typename Match>
int MatchHUDComponents(lua_State* L, Match match)
{
    HUDElement* element = HUD::GetComponent(L, 1);
    // The second handle is looked up only once the first is known. It is held as const: the match
    // method runs on the first component and takes the second as its reference.
    const HUDElement* other = element ? HUD::GetComponent(L, 2) : nullptr;
    if (other)
        (element->*match)(other);
    return 0;
}
} // namespace

// ---- Placement.

int AIScriptAPI_HUD_setComponentOrigin(lua_State* L)
{
    // Unlike the other placement setters this pushes no result, so a script can't tell from it
    // whether the handle was known. Only the low byte is kept: 257 is stored as 1.
    if (HUDElement* element = HUD::GetComponent(L, 1))
        element->eOrigin = static_cast<uint8_t>(Helper::ReadUnsigned(L, 2) & 0xFF);
    return 0;
}

int AIScriptAPI_HUD_setComponentPosition(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        element.vPosition = Vector2(HUDPercentToPosition(L, 2), HUDPercentToPosition(L, 3));
    });
}

int AIScriptAPI_HUD_setComponentSize(lua_State* L)
{
    return ChangeHUDComponent(
        L, [L](HUDElement& element) { element.SetSize(Vector2(HUDPercentToSize(L, 2), HUDPercentToSize(L, 3))); });
}

// The angle is not wrapped to one turn: 90 is stored as about 1.571 and 450 as about 7.854.
int AIScriptAPI_HUD_setComponentRotation(lua_State* L)
{
    return ChangeHUDComponent(
        L, [L](HUDElement& element) { element.fRotation = Helper::ReadFloat(L, 2) * kHUDDegreesToRadians; });
}

// Only the low byte of the argument counts, so 256 ends up as z-order 0.
int AIScriptAPI_HUD_setComponentZOrder(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.SetZOrder(HUD::ReadLowByte(L, 2)); });
}

// An unknown component gives nil, which a script can tell apart from the valid z-order 0.
int AIScriptAPI_HUD_getComponentZOrder(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    return element ? Helper::PushUnsigned(L, element->iZOrder) : Helper::PushNil(L);
}

int AIScriptAPI_HUD_setComponentAspectInvariant(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        SetHUDElementFlag(element, HUDElement::kFlagAspectInvariant, Helper::ReadBoolean(L, 2));
    });
}

// ---- Visibility and state.

int AIScriptAPI_HUD_setComponentVisible(lua_State* L)
{
    // Visibility and activity go through the component's own setters, while the aspect and mouse
    // flags are written straight into iFlags. Keep that split when adding flags.
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.SetVisible(Helper::ReadBoolean(L, 2)); });
}

int AIScriptAPI_HUD_setComponentActive(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.SetActive(Helper::ReadBoolean(L, 2)); });
}

// Reads the component's own flag without asking its containers. False also stands for an unknown
// handle.
int AIScriptAPI_HUD_isComponentVisible(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    return Helper::PushBoolean(L, element && (element->iFlags & HUDElement::kFlagVisible));
}

int AIScriptAPI_HUD_isComponentActive(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    return Helper::PushBoolean(L, element && (element->iFlags & HUDElement::kFlagActive));
}

int AIScriptAPI_HUD_setComponentIgnoredByMouse(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        SetHUDElementFlag(element, HUDElement::kFlagIgnoredByMouse, Helper::ReadBoolean(L, 2));
    });
}

int AIScriptAPI_HUD_setComponentOpacity(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.SetOpacity(HUD::ReadLowByte(L, 2)); });
}

// The low byte at index 2 picks the wave shape; the four floats at 3 to 6 are handed on in that
// order with no unit conversion.
int AIScriptAPI_HUD_setComponentOpacityWaveModifier(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        element.SetOpacityWaveMod(static_cast<Wave::ShapeType>(HUD::ReadLowByte(L, 2)), Helper::ReadFloat(L, 3),
                                  Helper::ReadFloat(L, 4), Helper::ReadFloat(L, 5), Helper::ReadFloat(L, 6));
    });
}

// ---- Look.

int AIScriptAPI_HUD_setComponentBackgroundColor(lua_State* L)
{
    return ChangeHUDComponent(
        L, [L](HUDElement& element) { element.oBackgroundColor = GFXColor(HUD::ReadPackedColor(L, 2)); });
}

int AIScriptAPI_HUD_setComponentForegroundColor(lua_State* L)
{
    return ChangeHUDComponent(
        L, [L](HUDElement& element) { element.oForegroundColor = GFXColor(HUD::ReadPackedColor(L, 2)); });
}

int AIScriptAPI_HUD_setComponentBorderColor(lua_State* L)
{
    return ChangeHUDComponent(L,
                              [L](HUDElement& element) { element.oBorderColor = GFXColor(HUD::ReadPackedColor(L, 2)); });
}

// The byte is stored as given, without a check against the known modes; the blend mode and shape
// type below work the same way.
int AIScriptAPI_HUD_setComponentFillMode(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.eFillMode = HUD::ReadLowByte(L, 2); });
}

int AIScriptAPI_HUD_setComponentBlendMode(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.eBlendMode = HUD::ReadLowByte(L, 2); });
}

int AIScriptAPI_HUD_setComponentShapeType(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) { element.eShapeType = HUD::ReadLowByte(L, 2); });
}

int AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        // The radius comes in hundredths: 25 gives 0.25, while 50 and anything above it up to 255
        // give the cap of 0.5.
        const float radius = static_cast<float>(HUD::ReadLowByte(L, 2)) * 0.01f;
        element.fShapeRoundRectangleCornerRadius = radius > 0.0f ? std::min(radius, 0.5f) : 0.0f;
    });
}

// Written out instead of using the shared template because a known component can still yield
// false, when the named texture is not found.
int AIScriptAPI_HUD_setComponentBackgroundImage(lua_State* L)
{
    HUDElement* element = HUD::GetComponent(L, 1);
    if (!element)
        return Helper::PushBoolean(L, false);
    // A missing or empty name is a request to clear the image, and counts as success.
    const char* name = Helper::ReadStringOrNull(L, 2);
    if (!name || !*name)
    {
        element->SetBackgroundImage(nullptr);
        return Helper::PushBoolean(L, true);
    }
    // The name is used as given. The component takes a reference of its own.
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // A missing factory is treated like a name that finds nothing: the result is false and the
    // current image stays.
    Resource* texture = factory ? factory->GetResource(Resource::kTypeTexture, String(name)) : nullptr;
    if (!texture)
        return Helper::PushBoolean(L, false);
    element->SetBackgroundImage(static_cast<GFXTexture*>(texture));
    // Drops the reference obtained from the factory. It must come after SetBackgroundImage, since
    // releasing first could destroy the texture before the component holds it.
    texture->Release();
    return Helper::PushBoolean(L, true);
}

// Offset and scale are plain texture-coordinate values, not percentages, so they are stored
// unconverted.
int AIScriptAPI_HUD_setComponentBackgroundImageUVOffset(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        element.vBackgroundImageUVOffset = Vector2(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3));
    });
}

int AIScriptAPI_HUD_setComponentBackgroundImageUVScale(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        element.vBackgroundImageUVScale = Vector2(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3));
    });
}

// U and V are set together from indices 2 and 3; there is no call here that changes one axis
// alone.
int AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode(lua_State* L)
{
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        element.eBackgroundImageAddressingModeU = HUD::ReadLowByte(L, 2);
        element.eBackgroundImageAddressingModeV = HUD::ReadLowByte(L, 3);
    });
}

// ---- Events and output.

int AIScriptAPI_HUD_addComponentEventHandler(lua_State* L)
{
    // Each event type has a single slot, so adding a second handler for the same event replaces
    // the first.
    return ChangeHUDComponent(L, [L](HUDElement& element) {
        // Stays null for an event type not listed below; then nothing is stored, yet the call
        // still returns true because the component was known.
        HUDAction** slot = nullptr;
        switch (Helper::ReadUnsigned(L, 2))
        {
        case HUDElement::kEventTypeKeyUp: slot = &element.pOnKeyUpAction; break;
        case HUDElement::kEventTypeKeyDown: slot = &element.pOnKeyDownAction; break;
        case HUDElement::kEventTypeKeyRight: slot = &element.pOnKeyRightAction; break;
        case HUDElement::kEventTypeKeyLeft: slot = &element.pOnKeyLeftAction; break;
        case HUDElement::kEventTypeMouseEnter: slot = &element.pOnMouseEnterAction; break;
        case HUDElement::kEventTypeMouseLeave: slot = &element.pOnMouseLeaveAction; break;
        case HUDElement::kEventTypeGainFocus: slot = &element.pOnGainFocusAction; break;
        case HUDElement::kEventTypeLooseFocus: slot = &element.pOnLooseFocusAction; break;
        default: break;
        }
        // An unknown action (nil included) empties the slot.
        if (slot)
            *slot = HUD::GetAction(L, 3);
    });
}

int AIScriptAPI_HUD_setComponentOffscreenOutput(lua_State* L)
{
    // Resolved in full because the output is set through the tree that owns the component, not on
    // the component itself.
    HUD::Resolved component;
    auto* element = HUD::Resolve(L, 1, AIStack::kHandleKindHUDComponent, component)
                        ? static_cast<HUDElement*>(component.pObject)
                        : nullptr;
    // Only a top-level component is routed into an output.
    const bool done = element && !element->pContainer &&
                      component.pTree->SetElementOffscreenOutput(element, String(Helper::ReadString(L, 2)));
    // False covers an unknown handle, a component inside a container and a request the tree turned
    // down.
    return Helper::PushBoolean(L, done);
}

// ---- Screen space.

int AIScriptAPI_HUD_getComponentScreenSpaceCenter(lua_State* L)
{
    // In the component's own square the centre is 0, 0 and the edges lie at -1 and 1 with y
    // pointing up, which is where the corner constants below come from.
    return PushHUDScreenSpacePoint(L, Vector2(0.0f, 0.0f));
}

int AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner(lua_State* L)
{
    return PushHUDScreenSpacePoint(L, Vector2(-1.0f, -1.0f));
}

int AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner(lua_State* L)
{
    return PushHUDScreenSpacePoint(L, Vector2(-1.0f, 1.0f));
}

int AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner(lua_State* L)
{
    return PushHUDScreenSpacePoint(L, Vector2(1.0f, -1.0f));
}

int AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner(lua_State* L)
{
    return PushHUDScreenSpacePoint(L, Vector2(1.0f, 1.0f));
}

// This and the four rows below differ only in the member function they pass on. The component at
// index 1 is the one it is called on, the one at index 2 the one matched against.
int AIScriptAPI_HUD_matchComponentScreenSpaceCenter(lua_State* L)
{
    return MatchHUDComponents(L, &HUDElement::MatchElementScreenSpaceCenter);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner(lua_State* L)
{
    return MatchHUDComponents(L, &HUDElement::MatchElementScreenSpaceBottomLeftCorner);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner(lua_State* L)
{
    return MatchHUDComponents(L, &HUDElement::MatchElementScreenSpaceTopLeftCorner);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner(lua_State* L)
{
    return MatchHUDComponents(L, &HUDElement::MatchElementScreenSpaceBottomRightCorner);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner(lua_State* L)
{
    return MatchHUDComponents(L, &HUDElement::MatchElementScreenSpaceTopRightCorner);
}

} // namespace Quarrion::EngineCore
