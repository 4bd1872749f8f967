/*
 * Keeps the rows, columns, selection and scrolling of a list element and works out where its parts
 * lie. Heights are measured in list heights, so a content height of 2 fills the view twice, and
 * the scroll position is a share of the content, from 0 at the top to the scroll range at the end.
 * Scroll requests set a target; the shown position jumps to it, or with smooth scrolling nears it
 * on each update. The scroll bar and the first and last visible rows are derived from the shown
 * position. Rows hold counted references to their icons, released before a row goes.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Quarrion::EngineCore
{
namespace
{
// Content heights at or below this fit in the list: nothing scrolls.
constexpr float kHUDListMinOverflow = 1.000001f;
// The share of the remaining distance a smooth step removes per second, and the
// longest step counted, so that the first step after a pause does not jump.
constexpr float kHUDListSmoothScrollRate = 5.0f;
constexpr float kHUDListSmoothScrollMaxStep = 0.1f;

// The whole part of a count of item heights, with its fractional part; counts that no
// index can hold (not a number, negative, huge) give the nearest index that can.
int32_t SplitHUDListItemCount(double items, float& fraction)
{
    fraction = 0.0f;
    // Written as a negated comparison so that a value that is not a number also ends here.
    if (!(items >= 0.0))
        return 0;
    if (items >= double(INT32_MAX))
        return INT32_MAX;
    double whole = std::floor(items);
    fraction = static_cast<float>(items - whole);
    return static_cast<int32_t>(whole);
}

// Grows a cell array so that column is one of its cells; false (nothing added) when
// the storage cannot grow that far.
template <typename T>
bool PadHUDListCells(Array<T>& cells, uint32_t column, bool construct)
{
    uint32_t count = cells.GetCount();
    if (column < count)
        return true;
    // Counted in 64 bits because column + 1 would wrap to 0 for the largest column. With 2 cells
    // and column 4, 3 cells are added.
    uint64_t missing = uint64_t(column) + 1 - count;
    if (missing > UINT32_MAX)
        return false;
    uint32_t first = cells.AddEmpty(static_cast<uint32_t>(missing), construct);
    if (first == Array<T>::kInvalidIndex)
        return false;
    // Cells added without construction get a default value here, so new icon cells start as null
    // pointers.
    if (!construct)
        for (uint32_t i = first; i < cells.GetCount(); ++i)
            cells[i] = T();
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------
// Items and cells

uint32_t HUDElement::ListAddItem(const String& text, GFXTexture* icon)
{
    // A new row starts with one text cell and one icon cell, both for column 0. If either cannot
    // be added the row is taken out again, so a failed call leaves the row count unchanged.
    uint32_t row = aListItems.AddEmpty(1, true);
    if (row == Array<ListItem>::kInvalidIndex)
        return row;
    ListItem& item = aListItems[row];
    if (item.aTexts.Add(text) == Array<String>::kInvalidIndex ||
        item.aIcons.Add(nullptr) == Array<GFXTexture*>::kInvalidIndex)
    {
        aListItems.RemoveAt(row, 1);
        return Array<ListItem>::kInvalidIndex;
    }
    // The reference is taken last, once nothing can fail, so the path that removes the row has no
    // icon to release.
    SetCountedReference(item.aIcons[0], icon);
    return row;
}

void HUDElement::ListRemoveItemAt(uint32_t row)
{
    if (row >= aListItems.GetCount())
        return;
    // The cells are plain pointers, so the references must be given up while the row still exists.
    for (GFXTexture*& icon : aListItems[row].aIcons)
        ReleaseCountedReference(icon);
    aListItems.RemoveAt(row, 1);
}

void HUDElement::ListRemoveAllItems()
{
    while (aListItems.GetCount() > 0)
        ListRemoveItemAt(0);
}

// The column is not checked against the declared columns; the row's cells are extended as needed.
// Setting column 3 of a one-cell row also creates empty cells 1 and 2. An unknown row is ignored.
void HUDElement::ListSetItemTextAt(uint32_t row, uint32_t column, const String& text)
{
    if (row >= aListItems.GetCount())
        return;
    Array<String>& texts = aListItems[row].aTexts;
    if (!PadHUDListCells(texts, column, true))
        return;
    if (!texts[column].IsSameText(text))
        texts[column] = text;
}

void HUDElement::ListSetItemIconAt(uint32_t row, uint32_t column, GFXTexture* icon)
{
    if (row >= aListItems.GetCount())
        return;
    Array<GFXTexture*>& icons = aListItems[row].aIcons;
    if (PadHUDListCells(icons, column, false))
        SetCountedReference(icons[column], icon);
}

// ---------------------------------------------------------------------------------
// Columns

uint32_t HUDElement::ListAddColumn()
{
    return aListColumns.Add(ListColumn());
}

void HUDElement::ListSetColumnWidth(uint32_t column, float width)
{
    if (column < aListColumns.GetCount())
        aListColumns[column].fWidth = width;
}

void HUDElement::ListSetColumnTextHorizontalAlignmentAt(uint32_t column, Alignment alignment)
{
    if (column < aListColumns.GetCount())
        aListColumns[column].eTextHorizontalAlignment = alignment;
}

void HUDElement::ListSetColumnTextVerticalAlignmentAt(uint32_t column, Alignment alignment)
{
    if (column < aListColumns.GetCount())
        aListColumns[column].eTextVerticalAlignment = alignment;
}

// ---------------------------------------------------------------------------------
// Selection

bool HUDElement::ListSelectItemAt(uint32_t row, bool select)
{
    if (row >= aListItems.GetCount() || ListIsItemSelected(row) == select)
        return false;
    if (iKindFlags & kKindFlagListSingleSelection)
    {
        // With single selection, choosing a row first clears the others. Clearing the chosen row
        // directly is refused while toggling is disabled, so it can only be replaced by another.
        if (select)
            for (ListItem& item : aListItems)
                item.iItemFlags &= ~ListItem::kItemFlagSelected;
        else if (iKindFlags & kKindFlagListSingleSelectionTogglingDisabled)
            return false;
    }
    if (select)
        aListItems[row].iItemFlags |= ListItem::kItemFlagSelected;
    else
        aListItems[row].iItemFlags &= ~ListItem::kItemFlagSelected;
    return true;
}

bool HUDElement::ListToggleSelectItemAt(uint32_t row)
{
    // The row is checked first, so the selected state is not asked for a row that does not exist.
    return row < aListItems.GetCount() && ListSelectItemAt(row, !ListIsItemSelected(row));
}

void HUDElement::ListSelectAllItems(bool select)
{
    for (uint32_t row = 0; row < aListItems.GetCount(); ++row)
        ListSelectItemAt(row, select);
}

uint32_t HUDElement::ListGetSelectedItemCount() const
{
    uint32_t count = 0;
    for (const ListItem& item : aListItems)
        if (item.iItemFlags & ListItem::kItemFlagSelected)
            ++count;
    return count;
}

// Finds the n-th selected row, counting from 0: with rows 1 and 4 selected, n = 1 gives 4. Gives
// -1 when fewer are selected. Each call walks the rows from the start.
int32_t HUDElement::ListGetSelectedItemAt(uint32_t n) const
{
    uint32_t seen = 0;
    // The count goes up only for selected rows, as the right side is skipped for the others.
    for (uint32_t row = 0; row < aListItems.GetCount(); ++row)
        if (ListIsItemSelected(row) && seen++ == n)
            return static_cast<int32_t>(row);
    return -1;
}

namespace
{
// Changes one bit and keeps the rest, which matters because the flag byte holds several settings.
void SetHUDListBit(uint8_t& flags, uint8_t bit, bool set)
{
    flags = set ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
}
} // namespace

void HUDElement::ListEnableSelection(bool enable)
{
    // The flag stores the disabled state, so it is set from the opposite of the argument.
    SetHUDListBit(iKindFlags, kKindFlagListSelectionDisabled, !enable);
    if (!enable)
        ListSelectAllItems(false);
}

void HUDElement::ListEnableSingleSelection(bool enable)
{
    // Only the mode changes here; rows already selected stay so until a later selection clears
    // them.
    SetHUDListBit(iKindFlags, kKindFlagListSingleSelection, enable);
}

void HUDElement::ListEnableSmoothScrolling(bool enable)
{
    SetHUDListBit(iKindFlags, kKindFlagListSmoothScrolling, enable);
}

void HUDElement::ListEnableMouseScrollWheel(bool enable)
{
    SetHUDListBit(iKindFlags, kKindFlagListMouseWheel, enable);
}

void HUDElement::ListEnableSingleSelectionToggling(bool enable)
{
    SetHUDListBit(iKindFlags, kKindFlagListSingleSelectionTogglingDisabled, !enable);
}

// ---------------------------------------------------------------------------------
// Scrolling

float HUDElement::ListGetContentHeight() const
{
    return static_cast<float>(aListItems.GetCount()) * fListItemsHeight;
}

// The furthest scroll position, at which the end of the content meets the bottom of the view. With
// 8 rows of height 0.25 the content is 2 and the range 0.5. Together with the visible fraction it
// makes up 1.
float HUDElement::ListGetVScrollRange() const
{
    float content = ListGetContentHeight();
    return content > kHUDListMinOverflow ? 1.0f - 1.0f / content : 0.0f;
}

float HUDElement::ListGetVisibleFraction() const
{
    float content = ListGetContentHeight();
    return content > kHUDListMinOverflow ? 1.0f / content : 1.0f;
}

void HUDElement::ListSetVScrollPos(float position)
{
    // Requests outside 0 to the range are clamped here, so the scroll steps need no checks of
    // their own.
    fListVScrollTarget = position > 0.0f ? std::min(position, ListGetVScrollRange()) : 0.0f;
    if (!(iKindFlags & kKindFlagListSmoothScrolling))
        fListVScrollPos = fListVScrollTarget;
}

void HUDElement::ListScrollUp()
{
    float content = ListGetContentHeight();
    // One step is one row as a share of the content, 0.25 / 2 = 0.125 for 8 rows of height 0.25.
    // It starts from the target, not the shown position, so quick steps add up during a smooth
    // scroll.
    if (content > kHUDListMinOverflow)
        ListSetVScrollPos(fListVScrollTarget - fListItemsHeight / content);
}

void HUDElement::ListScrollDown()
{
    float content = ListGetContentHeight();
    if (content > kHUDListMinOverflow)
        ListSetVScrollPos(fListVScrollTarget + fListItemsHeight / content);
}

// Needs to be called repeatedly while the position differs from the target, as each call covers
// only part of the way.
void HUDElement::ListUpdateVScrollPos()
{
    if (fListVScrollPos == fListVScrollTarget)
        return;
    oListScrollTimer.Update();
    float step = std::min(oListScrollTimer.GetElapsed(), kHUDListSmoothScrollMaxStep);
    // After 0.02 seconds the position moves a tenth of the remaining distance. The capped step of
    // 0.1 gives half of it, so a long pause cannot carry it past the target.
    fListVScrollPos += step * (fListVScrollTarget - fListVScrollPos) * kHUDListSmoothScrollRate;
    oListScrollTimer.Reset();
}

// ---------------------------------------------------------------------------------
// Geometry

Vector2 HUDElement::ListGetItemsMin() const
{
    return {0.0f, 0.0f};
}

// Coordinates are shares of the list's size with y growing upwards, so the top arrow ends at 1 and
// the bottom arrow starts at 0.
Vector2 HUDElement::ListGetItemsMax() const
{
    return {1.0f - fListVScrollBarWidth, 1.0f};
}

Vector2 HUDElement::ListGetVScrollBarBackgroundMin() const
{
    return {1.0f - fListVScrollBarWidth, fListVScrollBarArrowsHeight};
}

Vector2 HUDElement::ListGetVScrollBarBackgroundMax() const
{
    return {1.0f, 1.0f - fListVScrollBarArrowsHeight};
}

// The thumb hangs from the top of the track, its length being the visible fraction of it. With
// arrows of 0.1 and a content of 2 it spans 0.5 to 0.9 at position 0, and 0.1 to 0.5 at the full
// range of 0.5.
Vector2 HUDElement::ListGetVScrollBarForegroundMin() const
{
    float track = 1.0f - 2.0f * fListVScrollBarArrowsHeight;
    return {1.0f - fListVScrollBarWidth,
            1.0f - fListVScrollBarArrowsHeight - track * (fListVScrollPos + ListGetVisibleFraction())};
}

Vector2 HUDElement::ListGetVScrollBarForegroundMax() const
{
    float track = 1.0f - 2.0f * fListVScrollBarArrowsHeight;
    return {1.0f, 1.0f - fListVScrollBarArrowsHeight - track * fListVScrollPos};
}

Vector2 HUDElement::ListGetVScrollBarTopArrowMin() const
{
    return {1.0f - fListVScrollBarWidth, 1.0f - fListVScrollBarArrowsHeight};
}

Vector2 HUDElement::ListGetVScrollBarTopArrowMax() const
{
    return {1.0f, 1.0f};
}

Vector2 HUDElement::ListGetVScrollBarBottomArrowMin() const
{
    return {1.0f - fListVScrollBarWidth, 0.0f};
}

Vector2 HUDElement::ListGetVScrollBarBottomArrowMax() const
{
    return {1.0f, fListVScrollBarArrowsHeight};
}

// The height hidden above the view, in list heights. Callers must rule out a range of 0 first, as
// it is the divisor.
float HUDElement::ListGetScrolledHeight() const
{
    return fListVScrollPos / ListGetVScrollRange() * (ListGetContentHeight() - 1.0f);
}

// The offset is the share of the first row hidden above the view. With 8 rows of height 0.25 and
// position 0.1875, the hidden height is 0.375, or 1.5 rows, giving row 1 and offset 0.5. An empty
// list gives -1.
int32_t HUDElement::ListGetFirstVisibleItem(float& offset) const
{
    offset = 0.0f;
    if (aListItems.GetCount() == 0)
        return -1;
    if (ListGetVScrollRange() == 0.0f || fListVScrollPos == 0.0f)
        return 0;
    return SplitHUDListItemCount(double(ListGetScrolledHeight()) / fListItemsHeight, offset);
}

// The offset is the share of the last row hidden below the view. In the same case the view ends at
// 1.375 / 0.25 = 5.5 rows, giving row 5 and offset 0.5.
int32_t HUDElement::ListGetLastVisibleItem(float& offset) const
{
    offset = 0.0f;
    uint32_t count = aListItems.GetCount();
    if (count == 0)
        return -1;
    float range = ListGetVScrollRange();
    if (range == 0.0f || fListVScrollPos == range)
        return static_cast<int32_t>(count - 1);
    double bottom = (double(ListGetScrolledHeight()) + 1.0) / fListItemsHeight;
    float fraction = 0.0f;
    int32_t last = SplitHUDListItemCount(bottom, fraction);
    // A view ending at or past the last row's end gives the last row with offset 0, so the result
    // stays a valid index.
    if (last > static_cast<int64_t>(count) - 1)
        return static_cast<int32_t>(count - 1);
    offset = 1.0f - fraction;
    return last;
}

} // namespace Quarrion::EngineCore
