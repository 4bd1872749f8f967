/*
 * Declares the functions that Lua scripts call on HUD text, check, button, progress, slider and
 * list components, with the holder that fetches fonts and textures for them by name. Each function
 * takes its arguments from the Lua stack and returns how many results it leaves there.
 * HUDWidgetResource ties one factory reference to a scope: construct it with a type and a name,
 * test Get(), pass the resource to the component's setter, and let the destructor release the
 * reference. A component that keeps the resource must therefore hold its own reference before that
 * scope ends.
 */
#pragma once

// The hud package's rows over the text, check, button, progress and slider components
// (AIScriptAPI_HUD_Widgets.cpp) and over the list components (AIScriptAPI_HUD_Lists.cpp),
// for the package's function table. Each is an object row on a component handle.
#include "EngineCore/LowLevel/Resource/Resource.h"

// Only pointers to the state are passed here, so this declaration is enough and includers do not
// need Lua's headers.
struct lua_State;

namespace Quarrion::EngineCore
{

// A font or texture that a widget row names, fetched from the kernel's resource factory
// under the name as the script gives it (loaded on demand); the fetch's reference is
// released when the object goes, after the component took its own.
class HUDWidgetResource
{
public:
    // Type and name are fixed for the object's life. A failed fetch is reported only through a
    // null Get(), so callers have to test it before they cast or use the result.
    HUDWidgetResource(Resource::Type type, const char* name);
    // Runs at the end of the enclosing scope. A pointer taken from Get() must not be used after
    // that unless something else holds a reference.
    ~HUDWidgetResource();
    // Two holders of one pointer would both release it, once more than it was fetched, so copying
    // is ruled out. Declaring these also leaves the class without a move, and an object stays
    // where it was made.
    HUDWidgetResource(const HUDWidgetResource&) = delete;
    HUDWidgetResource& operator=(const HUDWidgetResource&) = delete;

    // Null when there is no such resource (or for an empty name).
    Resource* Get() const { return pResource; }

private:
    // Either null or one reference that this object owns. Only the constructor sets it.
    Resource* pResource = nullptr;
};

// Label and edit components, and the antialiasing rows of every text component.
int AIScriptAPI_HUD_setLabelText(lua_State* L);
int AIScriptAPI_HUD_getLabelText(lua_State* L);
// Heights and spacings are given in hundredths: 100 stores 1.0.
int AIScriptAPI_HUD_setLabelTextHeight(lua_State* L);
int AIScriptAPI_HUD_setLabelTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setLabelTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setLabelTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setLabelTextCase(lua_State* L);
int AIScriptAPI_HUD_setLabelTextEncoding(lua_State* L);
int AIScriptAPI_HUD_setLabelTextDirection(lua_State* L);
// Argument 2 is a texture name. The answer is true only if both the component and the texture were
// found.
int AIScriptAPI_HUD_setLabelIcon(lua_State* L);
int AIScriptAPI_HUD_setLabelFont(lua_State* L);
int AIScriptAPI_HUD_enableTextAntialiasing(lua_State* L);
int AIScriptAPI_HUD_setEditText(lua_State* L);
int AIScriptAPI_HUD_getEditText(lua_State* L);
int AIScriptAPI_HUD_setEditTextHeight(lua_State* L);
int AIScriptAPI_HUD_setEditTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setEditTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setEditTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setEditTextCase(lua_State* L);
int AIScriptAPI_HUD_setEditTextEncoding(lua_State* L);
int AIScriptAPI_HUD_setEditTextDirection(lua_State* L);
// The limit is kept in 16 unsigned bits, so the largest that can be stored is 65535.
int AIScriptAPI_HUD_setEditTextMaxLength(lua_State* L);
int AIScriptAPI_HUD_setEditFont(lua_State* L);
// Argument 2 is an action handle. The answer is true only when it and the component both resolve.
int AIScriptAPI_HUD_setEditOnChangedAction(lua_State* L);
int AIScriptAPI_HUD_setEditSecure(lua_State* L);

// Check and button components.
int AIScriptAPI_HUD_setCheckText(lua_State* L);
int AIScriptAPI_HUD_setCheckTextHeight(lua_State* L);
int AIScriptAPI_HUD_setCheckTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setCheckTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setCheckTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setCheckTextCase(lua_State* L);
int AIScriptAPI_HUD_setCheckTextEncoding(lua_State* L);
int AIScriptAPI_HUD_setCheckTextDirection(lua_State* L);
// Takes two texture names, the checked icon first and the unchecked one second.
int AIScriptAPI_HUD_setCheckIcons(lua_State* L);
int AIScriptAPI_HUD_setCheckFont(lua_State* L);
int AIScriptAPI_HUD_setCheckOnCheckedAction(lua_State* L);
int AIScriptAPI_HUD_setCheckOnUncheckedAction(lua_State* L);
int AIScriptAPI_HUD_getCheckState(lua_State* L);
// Argument 2 is the new state. No result is pushed.
int AIScriptAPI_HUD_setCheckState(lua_State* L);
int AIScriptAPI_HUD_setButtonText(lua_State* L);
int AIScriptAPI_HUD_setButtonTextHeight(lua_State* L);
int AIScriptAPI_HUD_setButtonTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setButtonTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setButtonTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setButtonTextCase(lua_State* L);
int AIScriptAPI_HUD_setButtonTextEncoding(lua_State* L);
int AIScriptAPI_HUD_setButtonTextDirection(lua_State* L);
int AIScriptAPI_HUD_setButtonFont(lua_State* L);
// Click and clicked are separate actions in separate slots, so setting one leaves the other alone.
int AIScriptAPI_HUD_setButtonOnClickAction(lua_State* L);
int AIScriptAPI_HUD_setButtonOnClickedAction(lua_State* L);

// Progress bars and sliders.
int AIScriptAPI_HUD_setProgressValue(lua_State* L);
int AIScriptAPI_HUD_setProgressType(lua_State* L);
int AIScriptAPI_HUD_setSliderType(lua_State* L);
// Arguments 2 and 3 are the minimum and the maximum. They should be set before the value, which is
// limited to the range in force at that moment.
int AIScriptAPI_HUD_setSliderRange(lua_State* L);
// The row here with two results from one slider: the minimum and then the maximum, or two nils for
// a handle that is not a slider.
int AIScriptAPI_HUD_getSliderRange(lua_State* L);
int AIScriptAPI_HUD_setSliderValue(lua_State* L);
int AIScriptAPI_HUD_getSliderValue(lua_State* L);

// List components.
int AIScriptAPI_HUD_getListItemCount(lua_State* L);
int AIScriptAPI_HUD_addListItem(lua_State* L);
int AIScriptAPI_HUD_removeListItemAt(lua_State* L);
int AIScriptAPI_HUD_selectListItemAt(lua_State* L);
int AIScriptAPI_HUD_removeListAllItems(lua_State* L);
int AIScriptAPI_HUD_selectListAllItems(lua_State* L);
int AIScriptAPI_HUD_getListItemTextAt(lua_State* L);
int AIScriptAPI_HUD_getListItemIconAt(lua_State* L);
int AIScriptAPI_HUD_setListItemTextAt(lua_State* L);
int AIScriptAPI_HUD_setListItemIconAt(lua_State* L);
int AIScriptAPI_HUD_setListItemsHeight(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundImage(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColor(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColorOdd(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColorEven(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundImageSelected(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColorSelected(lua_State* L);
int AIScriptAPI_HUD_setListItemsForegroundColorSelected(lua_State* L);
int AIScriptAPI_HUD_setListTextLeftMargin(lua_State* L);
int AIScriptAPI_HUD_setListTextRightMargin(lua_State* L);
int AIScriptAPI_HUD_setListTextHeight(lua_State* L);
int AIScriptAPI_HUD_setListTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setListTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setListTextFont(lua_State* L);
int AIScriptAPI_HUD_setListTextCase(lua_State* L);
int AIScriptAPI_HUD_setListTextEncoding(lua_State* L);
int AIScriptAPI_HUD_setListTextDirection(lua_State* L);
int AIScriptAPI_HUD_setListIconsHeight(lua_State* L);
int AIScriptAPI_HUD_getListColumnCount(lua_State* L);
int AIScriptAPI_HUD_addListColumn(lua_State* L);
int AIScriptAPI_HUD_removeListColumnAt(lua_State* L);
int AIScriptAPI_HUD_setListColumnTextAlignmentAt(lua_State* L);
int AIScriptAPI_HUD_setListColumnWidthAt(lua_State* L);
int AIScriptAPI_HUD_enableListSelection(lua_State* L);
int AIScriptAPI_HUD_enableListSingleSelection(lua_State* L);
int AIScriptAPI_HUD_enableListSingleSelectionToggling(lua_State* L);
int AIScriptAPI_HUD_enableListSmoothScrolling(lua_State* L);
int AIScriptAPI_HUD_enableListMouseWheelHandling(lua_State* L);
int AIScriptAPI_HUD_getListSelectedItemCount(lua_State* L);
int AIScriptAPI_HUD_getListSelectedItemAt(lua_State* L);
int AIScriptAPI_HUD_getListVerticalScrollPos(lua_State* L);
int AIScriptAPI_HUD_setListVerticalScrollPos(lua_State* L);
int AIScriptAPI_HUD_setListVerticalScrollBarWidth(lua_State* L);
int AIScriptAPI_HUD_setListVerticalScrollBarArrowHeight(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarBackgroundColor(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarForegroundColor(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarArrowColor(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarBackgroundImages(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarForegroundImages(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarArrowImages(lua_State* L);
int AIScriptAPI_HUD_setListOnSelectionChangedAction(lua_State* L);

} // namespace Quarrion::EngineCore
