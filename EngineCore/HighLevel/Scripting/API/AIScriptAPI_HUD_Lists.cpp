/*
 * Lets Lua scripts fill, select, scroll and style the list data of a HUDElement. Each function
 * resolves the handle in argument 1 through HUDListAt, converts the other arguments to the HUD's
 * units and hands them to the element's own list methods, which do the real work. Rows that differ
 * only in the setter share the SetHUDList helpers, which take it as a member pointer and own the
 * conversion and the result pushed. When the handle does not resolve, setters change nothing and
 * getters answer with zero, an empty string, nil or the no-index value. Textures and fonts are
 * given by name, and a name that finds nothing leaves the current one in place.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Widgets.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Quarrion::EngineCore
{

// The list rows work on the list data of any component their handle names: they do not
// check its type. Item and column indices take the unsigned conversion; lengths are
// given in hundredths; colours as four channels 0 to 255.
namespace
{
// Turns a script's 50 into 0.5.
constexpr float kHUDListRowHundredth = 0.01f;
// Scroll ranges below this count as nothing to scroll.
constexpr float kHUDListRowMinScrollRange = 0.000001f;
// The index that answers "no such item" or "no such column", pushed exactly.
constexpr uint32_t kHUDListRowNoIndex = 0xFFFFFFFF;

// The single place that says where the list handle sits on the stack. The result may be null, so
// callers test it before use.
HUDElement* HUDListAt(lua_State* L)
{
    return AIScriptAPI_HUDSupport::GetComponent(L, 1);
}

// A length in hundredths through the list's setter; no results.
int SetHUDListLength(lua_State* L, void (HUDElement::*setter)(float))
{
    // A script value of 2.5 reaches the setter as 0.025. No limits are applied here; negative or
    // large lengths go on to the setter as they are.
    if (HUDElement* list = HUDListAt(L))
        (list->*setter)(AIScriptAPIHelper::ReadFloat(L, 2) * kHUDListRowHundredth);
    return 0;
}

// A colour through the list's setter; whether the list resolved.
int SetHUDListColor(lua_State* L, void (HUDElement::*setter)(GFXColor))
{
    HUDElement* list = HUDListAt(L);
    // The channels are read from argument 2 on, and only when there is a list to colour. The
    // result says nothing about the colour values themselves.
    if (list)
        (list->*setter)(GFXColor(AIScriptAPI_HUDSupport::ReadPackedColor(L, 2)));
    return AIScriptAPIHelper::PushBoolean(L, list != nullptr);
}

// An option through the list's setter; no results.
int SetHUDListOption(lua_State* L, void (HUDElement::*setter)(bool))
{
    // Nothing is pushed, so a script cannot tell an applied option from an unresolved handle.
    if (HUDElement* list = HUDListAt(L))
        (list->*setter)(AIScriptAPIHelper::ReadBoolean(L, 2));
    return 0;
}

// Case, encoding or direction: the low byte of the unsigned conversion; no results.
template <typename T>
int SetHUDListTextSetting(lua_State* L, void (HUDElement::*setter)(T))
{
    // T is deduced from the setter, so one helper serves three enum types. The inner cast drops
    // the higher bits before the enum is formed: 257 arrives as 1.
    if (HUDElement* list = HUDListAt(L))
        (list->*setter)(static_cast<T>(static_cast<uint8_t>(AIScriptAPIHelper::ReadUnsigned(L, 2))));
    return 0;
}

// One image of the name at index: an empty name removes it, a texture of that name
// replaces it, another name leaves it. Whether the image was removed or set.
bool SetHUDListImage(lua_State* L, int index, HUDElement& list, void (HUDElement::*setter)(GFXTexture*))
{
    // The empty name is handled before any lookup, because here it is a request to remove the
    // image and not a name to search for.
    const char* name = AIScriptAPIHelper::ReadString(L, index);
    if (!*name)
    {
        (list.*setter)(nullptr);
        return true;
    }
    HUDWidgetResource image(Resource::kTypeTexture, name);
    // A misspelt name ends here with false and the old image stays, so a failed lookup never
    // blanks the list.
    if (!image.Get())
        return false;
    (list.*setter)(static_cast<GFXTexture*>(image.Get()));
    return true;
}

// The images named from argument 2 on, one setter each; whether any was removed or
// set.
template <size_t Count>
int SetHUDListImages(lua_State* L, void (HUDElement::*const (&setters)[Count])(GFXTexture*))
{
    // Count comes from the setter table, so adding an entry there also adds an argument here.
    HUDElement* list = HUDListAt(L);
    bool changed = false;
    // Setter 0 reads argument 2, setter 1 argument 3, and so on. The compound assignment evaluates
    // its right side each time; a short-circuiting form would skip the remaining images after the
    // first success. One success is enough for true: with names found, unknown, found, the second
    // image keeps its old texture and the result is still true.
    if (list)
        for (size_t i = 0; i < Count; ++i)
            changed |= SetHUDListImage(L, static_cast<int>(i) + 2, *list, setters[i]);
    return AIScriptAPIHelper::PushBoolean(L, changed);
}
} // namespace

// ---------------------------------------------------------------------------------
// Items and selection

int AIScriptAPI_HUD_getListItemCount(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    // An unresolved list counts as empty, so a script loop over its items does not run.
    return AIScriptAPIHelper::PushUnsigned(L, list ? list->ListGetItemCount() : 0);
}

// The new item's index; nil when the list does not resolve or cannot grow.
int AIScriptAPI_HUD_addListItem(lua_State* L)
{
    HUDElement* list = HUDListAt(L);
    if (!list)
        return AIScriptAPIHelper::PushNil(L);
    const uint32_t row = list->ListAddItem(String(AIScriptAPIHelper::ReadString(L, 2)), nullptr);
    // The array's invalid index is turned into nil, so a script never mistakes a failed add for a
    // row number. A real index can be passed straight to the item rows below.
    return row == Array<HUDElement::ListItem>::kInvalidIndex ? AIScriptAPIHelper::PushNil(L)
                                                             : AIScriptAPIHelper::PushUnsigned(L, row);
}

int AIScriptAPI_HUD_removeListItemAt(lua_State* L)
{
    // The index goes on unchecked; what happens past the end is decided by ListRemoveItemAt.
    if (HUDElement* list = HUDListAt(L))
        list->ListRemoveItemAt(AIScriptAPIHelper::ReadUnsigned(L, 2));
    return 0;
}

// By the list's selection rules; the on-selection-changed action runs only on clicks.
int AIScriptAPI_HUD_selectListItemAt(lua_State* L)
{
    if (HUDElement* list = HUDListAt(L))
        list->ListSelectItemAt(AIScriptAPIHelper::ReadUnsigned(L, 2), AIScriptAPIHelper::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_HUD_removeListAllItems(lua_State* L)
{
    if (HUDElement* list = HUDListAt(L))
        list->ListRemoveAllItems();
    return 0;
}

int AIScriptAPI_HUD_selectListAllItems(lua_State* L)
{
    if (HUDElement* list = HUDListAt(L))
        list->ListSelectAllItems(AIScriptAPIHelper::ReadBoolean(L, 2));
    return 0;
}

// Missing rows, missing columns and unresolved lists give the same empty string as a cell without
// text, so the result alone does not prove that a cell exists.
int AIScriptAPI_HUD_getListItemTextAt(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    const uint32_t row = AIScriptAPIHelper::ReadUnsigned(L, 2);
    const uint32_t column = AIScriptAPIHelper::ReadUnsigned(L, 3);
    // The order of the tests matters: the list must exist and the row be in range before that row
    // is indexed for its column count. Each item has its own text array, so the column is checked
    // against this row and not against the list's columns.
    if (!list || row >= list->aListItems.GetCount() || column >= list->aListItems[row].aTexts.GetCount())
        return AIScriptAPIHelper::PushString(L, "");
    return AIScriptAPIHelper::PushString(L, list->aListItems[row].aTexts[column].GetBuffer());
}

int AIScriptAPI_HUD_getListItemIconAt(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    const uint32_t row = AIScriptAPIHelper::ReadUnsigned(L, 2);
    const uint32_t column = AIScriptAPIHelper::ReadUnsigned(L, 3);
    const GFXTexture* icon = nullptr;
    // Icons are counted apart from texts, so a column valid for getListItemTextAt can be out of
    // range here. A slot in range can also hold null, which is why icon is tested again before its
    // name is read.
    if (list && row < list->aListItems.GetCount() && column < list->aListItems[row].aIcons.GetCount())
        icon = list->aListItems[row].aIcons[column];
    return AIScriptAPIHelper::PushString(L, icon ? icon->GetName().GetBuffer() : "");
}

int AIScriptAPI_HUD_setListItemTextAt(lua_State* L)
{
    // Unlike the getter, no range check is made here; row and column are passed on for
    // ListSetItemTextAt to judge.
    if (HUDElement* list = HUDListAt(L))
        list->ListSetItemTextAt(AIScriptAPIHelper::ReadUnsigned(L, 2), AIScriptAPIHelper::ReadUnsigned(L, 3),
                                String(AIScriptAPIHelper::ReadString(L, 4)));
    return 0;
}

// Sets an icon but offers no way to remove one: unlike the image rows, it gives the empty name no
// special meaning and calls the setter only with a texture that was found.
int AIScriptAPI_HUD_setListItemIconAt(lua_State* L)
{
    HUDElement* list = HUDListAt(L);
    if (!list)
        return 0;
    HUDWidgetResource icon(Resource::kTypeTexture, AIScriptAPIHelper::ReadString(L, 4));
    if (icon.Get())
        list->ListSetItemIconAt(AIScriptAPIHelper::ReadUnsigned(L, 2), AIScriptAPIHelper::ReadUnsigned(L, 3),
                                static_cast<GFXTexture*>(icon.Get()));
    return 0;
}

int AIScriptAPI_HUD_enableListSelection(lua_State* L)
{
    return SetHUDListOption(L, &HUDElement::ListEnableSelection);
}

int AIScriptAPI_HUD_enableListSingleSelection(lua_State* L)
{
    return SetHUDListOption(L, &HUDElement::ListEnableSingleSelection);
}

int AIScriptAPI_HUD_enableListSingleSelectionToggling(lua_State* L)
{
    return SetHUDListOption(L, &HUDElement::ListEnableSingleSelectionToggling);
}

int AIScriptAPI_HUD_getListSelectedItemCount(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    return AIScriptAPIHelper::PushUnsigned(L, list ? list->ListGetSelectedItemCount() : 0);
}

// Argument 2 is a position among the selected items, not a row; the result is the row found there.
// A script walks positions from 0 to getListSelectedItemCount minus 1.
int AIScriptAPI_HUD_getListSelectedItemAt(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    if (!list)
        return AIScriptAPIHelper::PushUnsigned(L, 0);
    const int32_t row = list->ListGetSelectedItemAt(AIScriptAPIHelper::ReadUnsigned(L, 2));
    // Any negative answer becomes the one no-index value, 4294967295. It must be pushed as an
    // unsigned: PushNumber takes a float, which would round it to 4294967296 and break a script's
    // comparison.
    return AIScriptAPIHelper::PushUnsigned(L, row < 0 ? kHUDListRowNoIndex : static_cast<uint32_t>(row));
}

// An action handle that does not resolve clears the action.
int AIScriptAPI_HUD_setListOnSelectionChangedAction(lua_State* L)
{
    // The null from an unresolved action handle is passed on deliberately, as it is the way to
    // clear the action.
    if (HUDElement* list = HUDListAt(L))
        list->ListSetOnSelectionChangedAction(AIScriptAPI_HUDSupport::GetAction(L, 2));
    return 0;
}

// ---------------------------------------------------------------------------------
// Columns

int AIScriptAPI_HUD_getListColumnCount(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    return AIScriptAPIHelper::PushUnsigned(L, list ? list->aListColumns.GetCount() : 0);
}

int AIScriptAPI_HUD_addListColumn(lua_State* L)
{
    HUDElement* list = HUDListAt(L);
    // Failure is reported as the no-index value, not as nil as in addListItem, so scripts must
    // test the two rows differently.
    return AIScriptAPIHelper::PushUnsigned(L, list ? list->ListAddColumn() : kHUDListRowNoIndex);
}

// Columns are never removed: a known list only reports the request.
int AIScriptAPI_HUD_removeListColumnAt(lua_State* L)
{
    if (HUDListAt(L))
        Log::Error(kLogCategoryScripting, "TODO");
    return 0;
}

int AIScriptAPI_HUD_setListColumnTextAlignmentAt(lua_State* L)
{
    if (HUDElement* list = HUDListAt(L))
    {
        // Horizontal alignment is argument 3 and vertical argument 4. Both are set on each call,
        // so a script that wants to change one must repeat the other. Only the low byte of each is
        // kept.
        const uint32_t column = AIScriptAPIHelper::ReadUnsigned(L, 2);
        list->ListSetColumnTextHorizontalAlignmentAt(
            column, static_cast<HUDElement::Alignment>(static_cast<uint8_t>(AIScriptAPIHelper::ReadUnsigned(L, 3))));
        list->ListSetColumnTextVerticalAlignmentAt(
            column, static_cast<HUDElement::Alignment>(static_cast<uint8_t>(AIScriptAPIHelper::ReadUnsigned(L, 4))));
    }
    return 0;
}

int AIScriptAPI_HUD_setListColumnWidthAt(lua_State* L)
{
    // The width is in hundredths like the other lengths: 25 becomes 0.25.
    if (HUDElement* list = HUDListAt(L))
        list->ListSetColumnWidth(AIScriptAPIHelper::ReadUnsigned(L, 2),
                                 AIScriptAPIHelper::ReadFloat(L, 3) * kHUDListRowHundredth);
    return 0;
}

// ---------------------------------------------------------------------------------
// Scrolling

int AIScriptAPI_HUD_enableListSmoothScrolling(lua_State* L)
{
    return SetHUDListOption(L, &HUDElement::ListEnableSmoothScrolling);
}

int AIScriptAPI_HUD_enableListMouseWheelHandling(lua_State* L)
{
    return SetHUDListOption(L, &HUDElement::ListEnableMouseScrollWheel);
}

// The current position in percent of the range.
int AIScriptAPI_HUD_getListVerticalScrollPos(lua_State* L)
{
    const HUDElement* list = HUDListAt(L);
    // An unresolved list is given a range of 0, so the single test below covers it too, and list
    // can be used after it without a test of its own.
    const float range = list ? list->ListGetVScrollRange() : 0.0f;
    // Written as a negated comparison so that a NaN range is caught as well, since every ordered
    // comparison with NaN is false. It also keeps the division below away from zero.
    if (!(range >= kHUDListRowMinScrollRange))
        return AIScriptAPIHelper::PushNumber(L, 0.0f);
    // A position of 0.5 in a range of 2 gives 25.
    return AIScriptAPIHelper::PushNumber(L, list->ListGetVScrollPos() / range * 100.0f);
}

// The target from a percent of the range. The percent becomes a fraction first, so that
// 100 reaches the range itself and reads back as 100.
int AIScriptAPI_HUD_setListVerticalScrollPos(lua_State* L)
{
    // With a range of 2, 25 becomes 0.25 and then a target of 0.5. No limit is applied here: 150
    // asks for one and a half times the range. Since this sets the target while the getter reads
    // the current position, the two can differ until scrolling has caught up.
    if (HUDElement* list = HUDListAt(L))
        list->ListSetVScrollPos(AIScriptAPIHelper::ReadFloat(L, 2) * kHUDListRowHundredth *
                                list->ListGetVScrollRange());
    return 0;
}

int AIScriptAPI_HUD_setListVerticalScrollBarWidth(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetVScrollBarWidth);
}

int AIScriptAPI_HUD_setListVerticalScrollBarArrowHeight(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetVScrollBarArrowsHeight);
}

// ---------------------------------------------------------------------------------
// Appearance

int AIScriptAPI_HUD_setListItemsHeight(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetItemsHeight);
}

int AIScriptAPI_HUD_setListItemsBackgroundImage(lua_State* L)
{
    // The helper's result is dropped, so a script is not told when the texture was missing; the
    // scroll bar image rows do report it. An empty name removes the image.
    if (HUDElement* list = HUDListAt(L))
        SetHUDListImage(L, 2, *list, &HUDElement::ListSetItemsBackgroundImage);
    return 0;
}

// Odd and even items alike.
int AIScriptAPI_HUD_setListItemsBackgroundColor(lua_State* L)
{
    HUDElement* list = HUDListAt(L);
    if (list)
    {
        // The colour is read once and given to both setters. Since this overwrites both, a script
        // that wants alternating colours calls it before the odd or even row, not after.
        const GFXColor color = GFXColor(AIScriptAPI_HUDSupport::ReadPackedColor(L, 2));
        list->ListSetItemsBackgroundColorOdd(color);
        list->ListSetItemsBackgroundColorEven(color);
    }
    return AIScriptAPIHelper::PushBoolean(L, list != nullptr);
}

int AIScriptAPI_HUD_setListItemsBackgroundColorOdd(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetItemsBackgroundColorOdd);
}

int AIScriptAPI_HUD_setListItemsBackgroundColorEven(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetItemsBackgroundColorEven);
}

int AIScriptAPI_HUD_setListItemsBackgroundImageSelected(lua_State* L)
{
    if (HUDElement* list = HUDListAt(L))
        SetHUDListImage(L, 2, *list, &HUDElement::ListSetItemsBackgroundImageSelected);
    return 0;
}

int AIScriptAPI_HUD_setListItemsBackgroundColorSelected(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetItemsBackgroundColorSelected);
}

int AIScriptAPI_HUD_setListItemsForegroundColorSelected(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetItemsForegroundColorSelected);
}

// This row and the text rows down to the line spacing take hundredths and push nothing, apart from
// the font, case, encoding and direction rows.
int AIScriptAPI_HUD_setListTextLeftMargin(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetTextLeftMargin);
}

int AIScriptAPI_HUD_setListTextRightMargin(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetTextRightMargin);
}

int AIScriptAPI_HUD_setListTextHeight(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetTextHeight);
}

int AIScriptAPI_HUD_setListTextLetterSpacing(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetTextLetterSpacing);
}

int AIScriptAPI_HUD_setListTextLineSpacing(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetTextLineSpacing);
}

int AIScriptAPI_HUD_setListTextFont(lua_State* L)
{
    // The list is checked before the lookup, so no font is searched for when there is nothing to
    // apply it to.
    HUDElement* list = HUDListAt(L);
    if (!list)
        return AIScriptAPIHelper::PushBoolean(L, false);
    HUDWidgetResource font(Resource::kTypeFont, AIScriptAPIHelper::ReadString(L, 2));
    // Only a font that was found reaches the setter. An empty name has no removal meaning here,
    // unlike in the image rows.
    if (font.Get())
        list->ListSetTextFont(static_cast<GFXFont*>(font.Get()));
    return AIScriptAPIHelper::PushBoolean(L, font.Get() != nullptr);
}

int AIScriptAPI_HUD_setListTextCase(lua_State* L)
{
    // The enum type is taken from the setter's parameter, so a change to that signature needs no
    // change here.
    return SetHUDListTextSetting(L, &HUDElement::ListSetTextCase);
}

int AIScriptAPI_HUD_setListTextEncoding(lua_State* L)
{
    return SetHUDListTextSetting(L, &HUDElement::ListSetTextEncoding);
}

int AIScriptAPI_HUD_setListTextDirection(lua_State* L)
{
    return SetHUDListTextSetting(L, &HUDElement::ListSetTextDirection);
}

int AIScriptAPI_HUD_setListIconsHeight(lua_State* L)
{
    return SetHUDListLength(L, &HUDElement::ListSetIconsHeight);
}

int AIScriptAPI_HUD_setListScrollBarBackgroundColor(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetScrollBarBackgroundColor);
}

int AIScriptAPI_HUD_setListScrollBarForegroundColor(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetScrollBarForegroundColor);
}

int AIScriptAPI_HUD_setListScrollBarArrowColor(lua_State* L)
{
    return SetHUDListColor(L, &HUDElement::ListSetScrollBarArrowColor);
}

int AIScriptAPI_HUD_setListScrollBarBackgroundImages(lua_State* L)
{
    // The order of the table is the order of the script's arguments: top is 2, middle 3 and bottom
    // 4. Reordering the entries would change the row's interface for scripts without any compile
    // error.
    static void (HUDElement::*const kSetters[])(GFXTexture*) = {&HUDElement::ListSetScrollBarBackgroundTopImage,
                                                                &HUDElement::ListSetScrollBarBackgroundMiddleImage,
                                                                &HUDElement::ListSetScrollBarBackgroundBottomImage};
    return SetHUDListImages(L, kSetters);
}

int AIScriptAPI_HUD_setListScrollBarForegroundImages(lua_State* L)
{
    static void (HUDElement::*const kSetters[])(GFXTexture*) = {&HUDElement::ListSetScrollBarForegroundTopImage,
                                                                &HUDElement::ListSetScrollBarForegroundMiddleImage,
                                                                &HUDElement::ListSetScrollBarForegroundBottomImage};
    return SetHUDListImages(L, kSetters);
}

int AIScriptAPI_HUD_setListScrollBarArrowImages(lua_State* L)
{
    // Arrows have no middle piece, so the table holds two setters and only arguments 2 and 3 are
    // read, top first. A script that passes three names, as for the two rows above, has its third
    // ignored.
    static void (HUDElement::*const kSetters[])(GFXTexture*) = {&HUDElement::ListSetScrollBarArrowTopImage,
                                                                &HUDElement::ListSetScrollBarArrowBottomImage};
    return SetHUDListImages(L, kSetters);
}

} // namespace Quarrion::EngineCore
