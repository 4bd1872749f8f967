/*
 * Checks the list kind of HUD element: scrolling, scroll bar geometry, selection, cells and the
 * references held on textures. Scroll positions are fractions of the whole content's height,
 * whereas item heights and the geometry getters use the list's own unit square with y growing
 * upwards. Most expected numbers follow from the content height, which is the item count times the
 * item height, so 16 items of 0.125 make 2 list heights. The tests build their lists with one
 * helper and look at the element's fields as well as its getters. Flags in iKindFlags steer
 * selection and smooth scrolling, so the order of the enabling calls matters.
 */
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "HUDTestSupport.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDListTest = HUDTreeFixture;

// Builds an unnamed list with rows "item 0", "item 1" and so on, without icons. The default height
// of 0.125 lets exactly 8 items fit, and being a power of two it keeps the item boundaries exact
// in floating point.
HUDElement* MakeHUDTestList(HUDTree* tree, uint32_t items, float itemHeight = 0.125f)
{
    HUDElement* list = tree->CreateElement(HUDElement::kComponentTypeList, nullptr);
    list->ListSetItemsHeight(itemHeight);
    for (uint32_t i = 0; i < items; ++i)
        list->ListAddItem(String(("item " + std::to_string(i)).c_str()), nullptr);
    return list;
}

// Reads the selected bit straight from the items, in ascending row order, so that the list's own
// selection getters can be compared with an independent answer.
std::vector<uint32_t> SelectedHUDListRows(const HUDElement* list)
{
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < list->ListGetItemCount(); ++i)
        if (list->aListItems[i].iItemFlags & HUDElement::ListItem::kItemFlagSelected)
            rows.push_back(i);
    return rows;
}

// The range is the share of the content that does not fit: 10 items are 1.25 list heights, which
// gives 0.25 / 1.25 = 0.2, and 16 items give 1 / 2 = 0.5. An empty list reports -1 for both the
// first and the last item.
TEST_F(HUDListTest, ScrollModelFollowsTheItemCount)
{
    struct Case
    {
        uint32_t iItems;
        float fRange;
        int32_t iFirst;
        int32_t iLast;
        float fLastOffset;
    };
    // At the top, an overflowing list's bottom edge falls on the boundary above item 8.
    const Case cases[] = {
        {0, 0.0f, -1, -1, 0.0f}, {4, 0.0f, 0, 3, 0.0f}, {8, 0.0f, 0, 7, 0.0f},
        {10, 0.2f, 0, 8, 1.0f},  {16, 0.5f, 0, 8, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iItems);
        HUDElement* list = MakeHUDTestList(pTree, c.iItems);
        EXPECT_FLOAT_EQ(list->ListGetVScrollRange(), c.fRange);
        // The offset is an output of both getters. It starts at 0.5 so that an expected 0 proves
        // it was written, even for the empty list.
        float offset = 0.5f;
        EXPECT_EQ(list->ListGetFirstVisibleItem(offset), c.iFirst);
        EXPECT_EQ(offset, 0.0f);
        offset = 0.5f;
        EXPECT_EQ(list->ListGetLastVisibleItem(offset), c.iLast);
        EXPECT_FLOAT_EQ(offset, c.fLastOffset);
        EXPECT_EQ(list->ListGetSelectedItemCount(), 0u);
        EXPECT_EQ(list->ListGetSelectedItemAt(0), -1);
        // Positions stay within the range (none for a list that fits).
        list->ListScrollDown();
        // With 10 items the request for 0.3 is cut to the range of 0.2, with 16 items it is kept,
        // and a list that fits stays at 0.
        list->ListSetVScrollPos(0.3f);
        EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), std::min(0.3f, c.fRange));
        pTree->DestroyElement(list);
    }
}

// Here the content is 2 list heights, so one scroll step is 0.125 / 2 = 0.0625 of it and the range
// ends at 0.5. Positions beyond either end are clamped, whether they come from a direct call or
// from repeated steps.
TEST_F(HUDListTest, SixteenItemsScrollByOneItemWithinTheRange)
{
    HUDElement* list = MakeHUDTestList(pTree, 16);
    list->ListSetVScrollPos(2.0f);
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.5f);
    list->ListSetVScrollPos(-1.0f);
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.0f);
    list->ListScrollDown();
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.0625f);
    list->ListScrollUp();
    list->ListScrollUp();
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.0f);
    for (int i = 0; i < 20; ++i)
        list->ListScrollDown();
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.5f);
    float offset = -1.0f;
    // At 0.5 the top edge is 1 list height into the content, which is the start of item 8. The
    // bottom edge is the end of the content, so the last item is 15 with nothing hidden, not an
    // item beyond it.
    EXPECT_EQ(list->ListGetFirstVisibleItem(offset), 8);
    EXPECT_EQ(list->ListGetLastVisibleItem(offset), 15);
    EXPECT_EQ(offset, 0.0f);

    list->ListSetVScrollPos(0.25f);
    // A position of 0.25 puts the top edge at 0.5 list heights, and 0.5 / 0.125 is the start of
    // item 4.
    EXPECT_EQ(list->ListGetFirstVisibleItem(offset), 4);
    EXPECT_EQ(offset, 0.0f);
    // The bottom edge on a boundary reports the item below it, wholly hidden.
    EXPECT_EQ(list->ListGetLastVisibleItem(offset), 12);
    EXPECT_FLOAT_EQ(offset, 1.0f);
    // The track lies between the two arrows and is 1 - 2 * ah long. The thumb covers the same part
    // of it as the view does of the content, from 0.25 to 0.75 measured from the top, hence the
    // subtraction from the track's upper end.
    const float ah = list->fListVScrollBarArrowsHeight;
    EXPECT_FLOAT_EQ(list->ListGetVScrollBarForegroundMin().y, 1 - ah - (1 - 2 * ah) * 0.75f);
    EXPECT_FLOAT_EQ(list->ListGetVScrollBarForegroundMax().y, 1 - ah - (1 - 2 * ah) * 0.25f);

    // Part way into items: 0.3 of 2 list heights is 0.6, 4.8 items.
    list->ListSetVScrollPos(0.3f);
    EXPECT_EQ(list->ListGetFirstVisibleItem(offset), 4);
    EXPECT_NEAR(offset, 0.8f, 1e-4f);
    // The bottom edge is at 12.8 items. The offset of the first item is the part hidden above the
    // view, 0.8, while that of the last item is the part hidden below it, 0.2.
    EXPECT_EQ(list->ListGetLastVisibleItem(offset), 12);
    EXPECT_NEAR(offset, 0.2f, 1e-4f);

    // Removing items keeps the position until the next scroll call.
    for (int i = 0; i < 8; ++i)
        list->ListRemoveItemAt(0);
    // The 8 items that are left fit exactly, so the range is now 0. The stale 0.3 survives both
    // the removal and a step down, and is clamped to 0 when a position is set.
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.3f);
    EXPECT_EQ(list->ListGetLastVisibleItem(offset), 7);
    list->ListScrollDown();
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.3f);
    list->ListSetVScrollPos(0.3f);
    EXPECT_FLOAT_EQ(list->ListGetVScrollPos(), 0.0f);
}

// Sizes that differ from the defaults make each part of the bar tell apart: the items take x from
// 0 to 0.8 and the bar the rest, with arrows 0.1 high at both ends of a track that is 0.8 long.
TEST_F(HUDListTest, GeometryGettersSpanTheUnitSquare)
{
    HUDElement* list = MakeHUDTestList(pTree, 20, 0.1f);
    list->ListSetVScrollBarWidth(0.2f);
    list->ListSetVScrollBarArrowsHeight(0.1f);
    list->ListSetVScrollPos(0.25f);
    // Content 2 list heights: the thumb is half the track, a quarter of it down.
    const float track = 0.8f;
    // The getters run while the table is being built, so the width, the arrow height and the
    // scroll position must be set before it. The thumb comes out between y = 0.3 and y = 0.7.
    struct Row
    {
        const char* pName;
        Vector2 vActual;
        Vector2 vExpected;
    };
    const Row rows[] = {
        {"items min", list->ListGetItemsMin(), {0.0f, 0.0f}},
        {"items max", list->ListGetItemsMax(), {0.8f, 1.0f}},
        {"background min", list->ListGetVScrollBarBackgroundMin(), {0.8f, 0.1f}},
        {"background max", list->ListGetVScrollBarBackgroundMax(), {1.0f, 0.9f}},
        {"foreground min", list->ListGetVScrollBarForegroundMin(), {0.8f, 0.9f - track * 0.75f}},
        {"foreground max", list->ListGetVScrollBarForegroundMax(), {1.0f, 0.9f - track * 0.25f}},
        {"top arrow min", list->ListGetVScrollBarTopArrowMin(), {0.8f, 0.9f}},
        {"top arrow max", list->ListGetVScrollBarTopArrowMax(), {1.0f, 1.0f}},
        {"bottom arrow min", list->ListGetVScrollBarBottomArrowMin(), {0.8f, 0.0f}},
        {"bottom arrow max", list->ListGetVScrollBarBottomArrowMax(), {1.0f, 0.1f}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        EXPECT_NEAR(row.vActual.x, row.vExpected.x, 1e-6f);
        EXPECT_NEAR(row.vActual.y, row.vExpected.y, 1e-6f);
    }
    // A list that fits has a thumb over the whole track.
    HUDElement* short_ = MakeHUDTestList(pTree, 3);
    // This list keeps the default arrow height, so the track, and with it the thumb, runs from
    // 0.05 to 0.95.
    EXPECT_FLOAT_EQ(short_->ListGetVScrollBarForegroundMin().y, 0.05f);
    EXPECT_FLOAT_EQ(short_->ListGetVScrollBarForegroundMax().y, 0.95f);
}

// With smooth scrolling on, setting a position stores a target, and ListUpdateVScrollPos then
// moves towards it by an amount that depends on the time since the last update.
TEST_F(HUDListTest, SmoothScrollingHalvesTheDistanceInATenthOfASecond)
{
    HUDElement* list = MakeHUDTestList(pTree, 16);
    list->ListEnableSmoothScrolling(true);
    // The position has to stay at 0 here, because no update has run yet.
    list->ListSetVScrollPos(0.5f);
    EXPECT_EQ(list->ListGetVScrollPos(), 0.0f);
    EXPECT_EQ(list->fListVScrollTarget, 0.5f);
    // The longest step counted is 0.1 s, whatever the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    list->ListUpdateVScrollPos();
    // The sleep lasts longer than the 0.1 s cap, which makes the step a full one however late the
    // thread wakes: half of the way from 0 to 0.5.
    EXPECT_NEAR(list->ListGetVScrollPos(), 0.25f, 1e-6f);
    // The next step counts only the time since this one.
    list->ListUpdateVScrollPos();
    // The time between the two updates is not known, so the result is given bounds: more than no
    // movement, and at most one full step, 0.25 + 0.25 / 2 = 0.375.
    EXPECT_GT(list->ListGetVScrollPos(), 0.25f);
    EXPECT_LE(list->ListGetVScrollPos(), 0.375f + 1e-6f);
    // At the target nothing moves.
    list->ListEnableSmoothScrolling(false);
    list->ListSetVScrollPos(0.5f);
    list->ListUpdateVScrollPos();
    EXPECT_EQ(list->ListGetVScrollPos(), 0.5f);
}

// Each case is a script run on a new list of 6 items, and aSelected is the whole selection
// expected after that step, so a step builds on the ones before it. The results show that
// selecting a selected row or naming a row that does not exist returns false and changes nothing.
TEST_F(HUDListTest, SelectionFollowsTheListBits)
{
    struct Step
    {
        enum Kind
        {
            kSelect,
            kToggle,
            kAll,
            kEnableSelection,
            kSingle,
            kToggling,
            kRemove,
        } eKind;
        // Steps that act on the whole list carry 0 here, and bValue is ignored by the toggling and
        // removing steps.
        uint32_t iRow;
        bool bValue;
        bool bResult;
        std::vector<uint32_t> aSelected;
    };
    struct Case
    {
        const char* pName;
        std::vector<Step> aSteps;
    };
    // In single mode a new row replaces the old one, and selecting all rows ends with just the
    // last row, 5. With toggling disabled as well, the selected row can't be cleared, not even by
    // disabling the selection; once toggling is back, the last step clears it. Removing row 0
    // turns the selection {1, 4} into {0, 3}, since the bits travel with their items.
    const std::vector<Case> cases = {
        {"multiple selection",
         {{Step::kSelect, 2, true, true, {2}},
          {Step::kSelect, 5, true, true, {2, 5}},
          {Step::kSelect, 5, true, false, {2, 5}},
          {Step::kToggle, 2, false, true, {5}},
          {Step::kSelect, 9, true, false, {5}},
          {Step::kToggle, 9, false, false, {5}},
          {Step::kAll, 0, true, false, {0, 1, 2, 3, 4, 5}},
          {Step::kEnableSelection, 0, false, false, {}}}},
        {"single selection",
         {{Step::kSingle, 0, true, false, {}},
          {Step::kSelect, 2, true, true, {2}},
          {Step::kSelect, 5, true, true, {5}},
          {Step::kSelect, 5, false, true, {}},
          {Step::kAll, 0, true, false, {5}}}},
        {"single selection, toggling disabled",
         {{Step::kSingle, 0, true, false, {}},
          {Step::kToggling, 0, false, false, {}},
          {Step::kSelect, 5, true, true, {5}},
          {Step::kSelect, 5, false, false, {5}},
          {Step::kToggle, 5, false, false, {5}},
          {Step::kEnableSelection, 0, false, false, {5}},
          {Step::kToggling, 0, true, false, {5}},
          {Step::kToggle, 5, false, true, {}}}},
        {"removal keeps the bits of the items that move up",
         {{Step::kSelect, 1, true, true, {1}},
          {Step::kSelect, 4, true, true, {1, 4}},
          {Step::kRemove, 0, false, false, {0, 3}},
          {Step::kRemove, 17, false, false, {0, 3}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        HUDElement* list = MakeHUDTestList(pTree, 6);
        for (size_t i = 0; i < c.aSteps.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Step& step = c.aSteps[i];
            // The calls that return nothing leave this at false, which is why their steps in the
            // table expect false.
            bool result = false;
            switch (step.eKind)
            {
            case Step::kSelect:
                result = list->ListSelectItemAt(step.iRow, step.bValue);
                break;
            case Step::kToggle:
                result = list->ListToggleSelectItemAt(step.iRow);
                break;
            case Step::kAll:
                list->ListSelectAllItems(step.bValue);
                break;
            case Step::kEnableSelection:
                list->ListEnableSelection(step.bValue);
                break;
            case Step::kSingle:
                list->ListEnableSingleSelection(step.bValue);
                break;
            case Step::kToggling:
                list->ListEnableSingleSelectionToggling(step.bValue);
                break;
            case Step::kRemove:
                list->ListRemoveItemAt(step.iRow);
                break;
            }
            EXPECT_EQ(result, step.bResult);
            EXPECT_EQ(SelectedHUDListRows(list), step.aSelected);
            EXPECT_EQ(list->ListGetSelectedItemCount(), step.aSelected.size());
            // Goes one index past the selection on purpose, where the getter must answer -1. With
            // nothing selected this is the one check that runs.
            for (size_t n = 0; n <= step.aSelected.size(); ++n)
                EXPECT_EQ(list->ListGetSelectedItemAt(static_cast<uint32_t>(n)),
                          n < step.aSelected.size() ? static_cast<int32_t>(step.aSelected[n]) : -1);
        }
        pTree->DestroyElement(list);
    }
}

// Two of the five flags are stored inverted: disabling the selection or the toggling sets a bit,
// so clear flags mean that both are enabled. ListEnableSelection(false) therefore turns 0x40 into
// 0x48, while ListEnableSingleSelection(true) gives 0x42.
TEST_F(HUDListTest, FlagsSetOnlyTheirOwnBit)
{
    HUDElement* list = MakeHUDTestList(pTree, 2);
    list->ListSelectItemAt(1, true);
    struct Row
    {
        void (HUDElement::*pSet)(bool);
        uint8_t iBitWhenTrue;
        uint8_t iBitWhenFalse;
    };
    const Row rows[] = {
        {&HUDElement::ListEnableSingleSelection, 0x02, 0},
        {&HUDElement::ListEnableSmoothScrolling, 0x04, 0},
        {&HUDElement::ListEnableMouseScrollWheel, 0x10, 0},
        {&HUDElement::ListEnableSingleSelectionToggling, 0, 0x20},
        {&HUDElement::ListEnableSelection, 0, 0x08},
    };
    for (const Row& row : rows)
    {
        for (bool value : {true, false, true})
        {
            // Starting again from 0x40 makes each result depend on one call alone, and the bit
            // shows that the setters keep what they do not own.
            list->iKindFlags = 0x40;
            (list->*row.pSet)(value);
            EXPECT_EQ(list->iKindFlags, 0x40 | (value ? row.iBitWhenTrue : row.iBitWhenFalse));
        }
    }
    // Only disabling the selection touches the items.
    EXPECT_EQ(SelectedHUDListRows(list), std::vector<uint32_t>{});
}

// Texts and icons of a row are separate arrays that grow on demand, even past the number of
// columns, whereas a row or column that does not exist is left uncreated by the setters.
TEST_F(HUDListTest, CellsGrowOnlyForExistingRowsAndColumns)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    auto* icon = static_cast<GFXTexture*>(factory->CreateGenericResource(Resource::kTypeTexture));
    ASSERT_NE(icon, nullptr);
    HUDElement* list = MakeHUDTestList(pTree, 2);
    ASSERT_EQ(list->aListColumns.GetCount(), 1u);

    // Writing cell 3 of a row with one text makes four texts, with empty strings in the gap. The
    // icon array keeps its single entry.
    list->ListSetItemTextAt(0, 3, String("t"));
    const auto& texts = list->aListItems[0].aTexts;
    ASSERT_EQ(texts.GetCount(), 4u);
    EXPECT_STREQ(texts[0].GetBuffer(), "item 0");
    EXPECT_TRUE(texts[1].IsEmpty());
    EXPECT_TRUE(texts[2].IsEmpty());
    EXPECT_STREQ(texts[3].GetBuffer(), "t");
    EXPECT_EQ(list->aListItems[0].aIcons.GetCount(), 1u);

    // Rows 0 and 1 exist, so both calls for row 2 are ignored. The icon's count stays at 1, which
    // shows that no reference is taken for a cell that is not there.
    list->ListSetItemTextAt(2, 0, String("no row"));
    list->ListSetItemIconAt(2, 0, icon);
    EXPECT_EQ(list->ListGetItemCount(), 2u);
    EXPECT_EQ(icon->GetRefCount(), 1u);

    // The icons grow in the same way, with null in the gap, and the one filled cell takes one
    // reference.
    list->ListSetItemIconAt(1, 2, icon);
    const auto& icons = list->aListItems[1].aIcons;
    ASSERT_EQ(icons.GetCount(), 3u);
    EXPECT_EQ(icons[1], nullptr);
    EXPECT_EQ(icons[2], icon);
    EXPECT_EQ(list->aListItems[1].aTexts.GetCount(), 1u);
    EXPECT_EQ(icon->GetRefCount(), 2u);

    // There is just column 0 so far, so these three calls change nothing and column 0 keeps its
    // defaults. After ListAddColumn returns the new index 1, the same calls take effect.
    list->ListSetColumnWidth(1, 0.5f);
    list->ListSetColumnTextHorizontalAlignmentAt(1, HUDElement::kAlignLeft);
    list->ListSetColumnTextVerticalAlignmentAt(1, HUDElement::kAlignTop);
    EXPECT_EQ(list->aListColumns[0].fWidth, 1.0f);
    EXPECT_EQ(list->aListColumns[0].eTextHorizontalAlignment, HUDElement::kAlignCenter);
    EXPECT_EQ(list->aListColumns[0].eTextVerticalAlignment, HUDElement::kAlignCenter);
    EXPECT_EQ(list->ListAddColumn(), 1u);
    list->ListSetColumnWidth(1, 0.5f);
    list->ListSetColumnTextHorizontalAlignmentAt(1, HUDElement::kAlignLeft);
    list->ListSetColumnTextVerticalAlignmentAt(1, HUDElement::kAlignTop);
    EXPECT_EQ(list->aListColumns[1].fWidth, 0.5f);
    EXPECT_EQ(list->aListColumns[1].eTextHorizontalAlignment, HUDElement::kAlignLeft);
    EXPECT_EQ(list->aListColumns[1].eTextVerticalAlignment, HUDElement::kAlignTop);

    pTree->DestroyElement(list);
    EXPECT_EQ(icon->GetRefCount(), 1u);
    icon->Release();
}

// Covers the two ways a list holds textures: one per image slot, and one per item cell.
TEST_F(HUDListTest, ImagesAndIconsAreCountedReferences)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    using Setter = void (HUDElement::*)(GFXTexture*);
    struct Row
    {
        const char* pName;
        Setter pSet;
        // Null for the scroll bar images, which live in an array and are found by iScrollBarImage
        // instead. The index is -1 for rows that have a field.
        GFXTexture* HUDElement::*pField;
        int iScrollBarImage;
    };
    const Row rows[] = {
        {"items background", &HUDElement::ListSetItemsBackgroundImage, &HUDElement::pListItemsBackgroundImage, -1},
        {"items background selected", &HUDElement::ListSetItemsBackgroundImageSelected,
         &HUDElement::pListItemsBackgroundImageSelected, -1},
        {"arrow top", &HUDElement::ListSetScrollBarArrowTopImage, nullptr, 0},
        {"arrow bottom", &HUDElement::ListSetScrollBarArrowBottomImage, nullptr, 1},
        {"background top", &HUDElement::ListSetScrollBarBackgroundTopImage, nullptr, 2},
        {"background middle", &HUDElement::ListSetScrollBarBackgroundMiddleImage, nullptr, 3},
        {"background bottom", &HUDElement::ListSetScrollBarBackgroundBottomImage, nullptr, 4},
        {"foreground top", &HUDElement::ListSetScrollBarForegroundTopImage, nullptr, 5},
        {"foreground middle", &HUDElement::ListSetScrollBarForegroundMiddleImage, nullptr, 6},
        {"foreground bottom", &HUDElement::ListSetScrollBarForegroundBottomImage, nullptr, 7},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        auto* first = static_cast<GFXTexture*>(factory->CreateGenericResource(Resource::kTypeTexture));
        auto* second = static_cast<GFXTexture*>(factory->CreateGenericResource(Resource::kTypeTexture));
        ASSERT_TRUE(first && second);
        HUDElement* list = MakeHUDTestList(pTree, 0);
        // Captures by reference and reads the slot anew at each call, so it shows the state after
        // the latest setter.
        auto stored = [&]() {
            return row.pField ? list->*row.pField : list->aListScrollBarImages[row.iScrollBarImage];
        };
        (list->*row.pSet)(first);
        EXPECT_EQ(stored(), first);
        (list->*row.pSet)(first);
        EXPECT_EQ(first->GetRefCount(), 2u);
        (list->*row.pSet)(second);
        EXPECT_EQ(stored(), second);
        EXPECT_EQ(first->GetRefCount(), 1u);
        EXPECT_EQ(second->GetRefCount(), 2u);
        (list->*row.pSet)(nullptr);
        EXPECT_EQ(second->GetRefCount(), 1u);
        (list->*row.pSet)(first);
        // The slot was filled again just before, so first is at 2 and must drop to 1 when the list
        // is destroyed.
        pTree->DestroyElement(list);
        EXPECT_EQ(first->GetRefCount(), 1u);
        first->Release();
        second->Release();
    }

    // Cell icons: one reference per cell, given back by removal, by the list's
    // destruction and by a change of kind.
    auto* icon = static_cast<GFXTexture*>(factory->CreateGenericResource(Resource::kTypeTexture));
    HUDElement* list = MakeHUDTestList(pTree, 0);
    // ListAddItem returns the index of the new row. The two rows bring the count from 1 to 3, cell
    // (1, 1) makes it 4, and setting that cell to the same icon again adds nothing.
    EXPECT_EQ(list->ListAddItem(String("a"), icon), 0u);
    EXPECT_EQ(list->ListAddItem(String("b"), icon), 1u);
    list->ListSetItemIconAt(1, 1, icon);
    list->ListSetItemIconAt(1, 1, icon);
    EXPECT_EQ(icon->GetRefCount(), 4u);
    // Row 0 held one reference, so the count falls to 3. The other row moves up with its two icons
    // and keeps both references.
    list->ListRemoveItemAt(0);
    EXPECT_EQ(icon->GetRefCount(), 3u);
    list->ListAddItem(String("c"), icon);
    EXPECT_EQ(icon->GetRefCount(), 4u);
    pTree->DestroyElement(list);
    EXPECT_EQ(icon->GetRefCount(), 1u);
    list = MakeHUDTestList(pTree, 0);
    list->ListAddItem(String("d"), icon);
    // Changing the kind keeps the element but drops its list data, so the item's icon is released
    // and the columns are gone although nothing was destroyed.
    list->SetType(HUDElement::kComponentTypeLabel);
    EXPECT_EQ(icon->GetRefCount(), 1u);
    EXPECT_EQ(list->aListColumns.GetCount(), 0u);
    icon->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
