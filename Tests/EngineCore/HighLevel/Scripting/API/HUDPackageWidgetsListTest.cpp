// The hud package's list rows, run by Lua on a list of the current user's tree.
#include "HUDPackageWidgetsFixture.h"
#include "Support/LogCapture.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;

// Drives the list rows from Lua chunks and checks them in two ways: what a row returns, as text,
// and what it left in the element's own fields. The set-up makes one list for each test, reachable
// from Lua as the global l and from C++ as pList, so a chunk changes l and the expectations then
// read pList. Result strings follow the base fixture: several results are joined by spaces, and
// "none" means the row returned nothing, which differs from "" (one empty string) and "nil".
class HUDPackageWidgetsList : public HUDPackageWidgetsFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because NewComponent runs a chunk that passes the global u, and the
        // base set-up assigns it.
        HUDPackageWidgetsFixture::SetUp();
        pList = NewComponent("l", "kComponentTypeList");
        // NewComponent only records a non-fatal failure for a null element. This assertion is
        // fatal, and GoogleTest skips the test body after a fatal failure in SetUp, so the tests
        // use pList without checking it.
        ASSERT_NE(pList, nullptr);
    }

    // The same component as the Lua global l. The fixture only borrows it and does not release it.
    HUDElement* pList = nullptr;
};

// Steps on one list, in order: a chunk to run, then an expression and its results.
TEST_F(HUDPackageWidgetsList, ItemsCellsSelectionAndScrollingFollowTheListRules)
{
    // pChunk is run for its effect and may be empty; pCall is an expression list, so it can hold
    // two calls whose results are compared together, as in "1 1".
    struct Step
    {
        const char* pChunk;
        const char* pCall;
        const char* pResults;
    };
    // Each step builds on the state left by those before it, so inserting or moving one changes
    // later results. For example, "1 2" after selecting all comes from single selection over three
    // items: one stays selected, the last, at index 2. 4294967295 is the answer for a position
    // past the selected items. An icon cell keeps 'Icons/On' when given an empty or an
    // unresolvable name, and a text cell skipped over, such as column 2 after writing column 3,
    // reads as empty.
    const Step steps[] = {
        // Items and cells.
        {"", "hud.addListItem ( l, 'first' )", "0"},
        {"", "hud.addListItem ( l, 'second' )", "1"},
        {"", "hud.getListItemCount ( l )", "2"},
        {"", "hud.getListItemTextAt ( l, 1, 0 )", "second"},
        {"", "hud.setListItemTextAt ( l, 0, 3, 'fourth' )", "none"},
        {"", "hud.getListItemTextAt ( l, 0, 2 )", ""},
        {"", "hud.getListItemTextAt ( l, 0, 3 )", "fourth"},
        {"", "hud.getListItemTextAt ( l, 2, 0 )", ""},
        {"hud.setListItemTextAt ( l, 2, 0, 'past' )", "hud.getListItemCount ( l )", "2"},
        {"hud.setListItemTextAt ( l, 1, 4294967295, 'far' )", "hud.getListItemTextAt ( l, 1, 0 )", "second"},
        {"hud.setListItemIconAt ( l, 1, 2, 'Icons/On' )", "hud.getListItemIconAt ( l, 1, 2 )", "Icons/On"},
        {"hud.setListItemIconAt ( l, 1, 2, '' ) hud.setListItemIconAt ( l, 1, 2, 'Icons/Nowhere' )",
         "hud.getListItemIconAt ( l, 1, 2 )", "Icons/On"},
        {"", "hud.getListItemIconAt ( l, 1, 1 )", ""},
        // Single selection, with and without toggling.
        {"hud.enableListSingleSelection ( l, true ) hud.selectListItemAt ( l, 0, true ) "
         "hud.selectListItemAt ( l, 1, true )",
         "hud.getListSelectedItemCount ( l ), hud.getListSelectedItemAt ( l, 0 )", "1 1"},
        {"hud.enableListSingleSelectionToggling ( l, false ) hud.selectListItemAt ( l, 1, false )",
         "hud.getListSelectedItemCount ( l )", "1"},
        {"hud.enableListSingleSelectionToggling ( l, true ) hud.selectListItemAt ( l, 1, false )",
         "hud.getListSelectedItemAt ( l, 0 )", "4294967295"},
        {"hud.addListItem ( l, 'third' ) hud.selectListAllItems ( l, true )",
         "hud.getListSelectedItemCount ( l ), hud.getListSelectedItemAt ( l, 0 )", "1 2"},
        {"hud.enableListSingleSelection ( l, false ) hud.selectListAllItems ( l, true )",
         "hud.getListSelectedItemAt ( l, 1 ), hud.getListSelectedItemAt ( l, 3 )", "1 4294967295"},
        // Disabling the selection deselects, but scripts still select.
        {"hud.enableListSelection ( l, false )", "hud.getListSelectedItemCount ( l )", "0"},
        {"hud.selectListItemAt ( l, 0, true )", "hud.getListSelectedItemAt ( l, 0 )", "0"},
        {"hud.removeListItemAt ( l, 0 ) hud.removeListItemAt ( l, 5 )", "hud.getListItemTextAt ( l, 0, 0 )",
         "second"},
        // Ten items of a fifth of the list: the range is 0.5.
        {"hud.removeListAllItems ( l ) for i = 1, 10 do hud.addListItem ( l, 'item' .. i ) end "
         "hud.setListItemsHeight ( l, 20 )",
         "hud.setListVerticalScrollPos ( l, 100 )", "none"},
        {"", "hud.getListVerticalScrollPos ( l )", "100"},
        {"hud.setListVerticalScrollPos ( l, 50 )", "hud.getListVerticalScrollPos ( l )", "50"},
        {"hud.setListVerticalScrollPos ( l, 300 )", "hud.getListVerticalScrollPos ( l )", "100"},
        {"hud.setListVerticalScrollPos ( l, -10 )", "hud.getListVerticalScrollPos ( l )", "0"},
        // Two such items fit: nothing scrolls.
        {"hud.removeListAllItems ( l ) hud.addListItem ( l, 'a' ) hud.addListItem ( l, 'b' ) "
         "hud.setListVerticalScrollPos ( l, 100 )",
         "hud.getListVerticalScrollPos ( l )", "0"},
        // Columns.
        {"", "hud.getListColumnCount ( l )", "1"},
        {"", "hud.addListColumn ( l )", "1"},
        {"", "hud.addListColumn ( nil )", "4294967295"},
        {"", "hud.setListColumnWidthAt ( l, 1, 50 )", "none"},
        {"", "hud.setListItemsBackgroundColor ( l, 255, 0, 0, 128 )", "true"},
        {"", "hud.setListScrollBarArrowImages ( l, '', '' )", "true"},
        {"", "hud.setListScrollBarArrowImages ( l, 'Icons/Nowhere', 'Icons/Nowhere' )", "false"},
        {"", "hud.setListScrollBarForegroundImages ( l, 'Icons/Nowhere', 'Icons/On', 'Icons/Nowhere' )", "true"},
    };
    for (const Step& step : steps)
    {
        if (*step.pChunk)
            Do(step.pChunk);
        // The call is evaluated once per step, which matters because some calls change the list:
        // adding 'first' answers 0 only on an empty list. The chunk is printed too, since several
        // steps share the same call.
        EXPECT_EQ(Results(step.pCall), step.pResults) << step.pChunk << " / " << step.pCall;
    }
    // Index 1 is the column that addListColumn returned above; its width of 50 percent is stored
    // as the fraction 0.5.
    EXPECT_FLOAT_EQ(pList->aListColumns[1].fWidth, 0.5f);
    // The row without Odd or Even in its name writes both bands. The channels pack with red in the
    // top byte: 255, 0, 0, 128 gives 0xFF000080.
    EXPECT_EQ(pList->oListItemsBackgroundColorOdd.GetRGBA(), 0xFF000080u);
    EXPECT_EQ(pList->oListItemsBackgroundColorEven.GetRGBA(), 0xFF000080u);
    // Slot 6 takes the second foreground name. That row answered true although its other two names
    // do not resolve, while the arrow row, with no name resolving, answered false.
    EXPECT_EQ(pList->aListScrollBarImages[6], Icon(0));
}

// Texts and icons are separate arrays that grow independently, each to the written column plus
// one: text at column 3 makes four texts, an icon at column 1 makes two icons. The list's single
// column does not limit them.
TEST_F(HUDPackageWidgetsList, CellRowsGrowAnItemsCellsUpToTheColumn)
{
    Do("hud.addListItem ( l, 'a' ) hud.setListItemTextAt ( l, 0, 3, 'd' ) hud.setListItemIconAt ( l, 0, 1, "
       "'Icons/Off' )");
    // Fatal, because the lines below index item 0.
    ASSERT_EQ(pList->aListItems.GetCount(), 1u);
    EXPECT_EQ(pList->aListItems[0].aTexts.GetCount(), 4u);
    EXPECT_EQ(pList->aListItems[0].aIcons.GetCount(), 2u);
    EXPECT_EQ(pList->aListItems[0].aIcons[1], Icon(1));
    // Indices no storage can reach change nothing.
    Do("hud.setListItemTextAt ( l, 0, 4294967295, 'x' ) hud.setListItemIconAt ( l, 0, 4294967295, 'Icons/On' ) "
       "hud.setListItemTextAt ( l, 4294967295, 0, 'x' )");
    // 4294967295 is the largest 32-bit value, so index plus one would wrap to 0 as a size. The
    // counts must stay at 4 and 2.
    EXPECT_EQ(pList->aListItems[0].aTexts.GetCount(), 4u);
    EXPECT_EQ(pList->aListItems[0].aIcons.GetCount(), 2u);
}

TEST_F(HUDPackageWidgetsList, ColoursAndLengthsTakeTheirScriptUnits)
{
    struct Case
    {
        const char* pCall;
        const char* pResults;
        // The lambdas capture nothing, so they convert to plain function pointers; each widens its
        // field to uint32_t so that colours, enums and counts share one table.
        uint32_t (*pRead)(const HUDElement&);
        uint32_t iExpected;
    };
    // Channels keep their low byte instead of clamping: 300 becomes 0x2C (300 - 256 = 44) and -1
    // becomes 0xFF. Fractions are cut, so 64.9 becomes 0x40, and an omitted alpha becomes 0. The
    // text case is narrowed likewise, 257 giving 1. The last case names a column that does not
    // exist, which must not create it.
    const Case colours[] = {
        {"hud.setListItemsBackgroundColorOdd ( l, 300, -1, 0, 255 )", "true",
         [](const HUDElement& e) { return e.oListItemsBackgroundColorOdd.GetRGBA(); }, 0x2CFF00FFu},
        {"hud.setListItemsBackgroundColorEven ( l, 1, 2, 3, 4 )", "true",
         [](const HUDElement& e) { return e.oListItemsBackgroundColorEven.GetRGBA(); }, 0x01020304u},
        {"hud.setListItemsBackgroundColorSelected ( l, 16, 32, 48, 64.9 )", "true",
         [](const HUDElement& e) { return e.oListItemsBackgroundColorSelected.GetRGBA(); }, 0x10203040u},
        {"hud.setListItemsForegroundColorSelected ( l, 0, 0, 255, 255 )", "true",
         [](const HUDElement& e) { return e.oListItemsForegroundColorSelected.GetRGBA(); }, 0x0000FFFFu},
        {"hud.setListScrollBarBackgroundColor ( l, 1, 1, 1, 1 )", "true",
         [](const HUDElement& e) { return e.oListScrollBarBackgroundColor.GetRGBA(); }, 0x01010101u},
        {"hud.setListScrollBarForegroundColor ( l, 2, 2, 2, 2 )", "true",
         [](const HUDElement& e) { return e.oListScrollBarForegroundColor.GetRGBA(); }, 0x02020202u},
        {"hud.setListScrollBarArrowColor ( l, 3, 3, 3 )", "true",
         [](const HUDElement& e) { return e.oListScrollBarArrowColor.GetRGBA(); }, 0x03030300u},
        {"hud.setListTextCase ( l, 257 )", "none", [](const HUDElement& e) { return uint32_t(e.eTextCase); }, 1},
        {"hud.setListTextEncoding ( l, 1 )", "none", [](const HUDElement& e) { return uint32_t(e.eTextEncoding); },
         1},
        {"hud.setListTextDirection ( l, 1 )", "none", [](const HUDElement& e) { return uint32_t(e.eTextDirection); },
         1},
        {"hud.setListColumnTextAlignmentAt ( l, 0, 2, 4 )", "none",
         [](const HUDElement& e) {
             const HUDElement::ListColumn& column = e.aListColumns[0];
             // Packs both alignments into one number, 2 * 10 + 4 = 24, so that swapped arguments
             // would show up as 42.
             return uint32_t(column.eTextHorizontalAlignment * 10 + column.eTextVerticalAlignment);
         },
         24},
        {"hud.setListColumnTextAlignmentAt ( l, 1, 1, 1 )", "none",
         [](const HUDElement& e) { return e.aListColumns.GetCount(); }, 1},
    };
    for (const Case& c : colours)
    {
        EXPECT_EQ(Results(c.pCall), c.pResults) << c.pCall;
        EXPECT_EQ(c.pRead(*pList), c.iExpected) << c.pCall;
    }
    // Lengths are percentages in scripts and fractions in the element, so 37 must read back as
    // 0.37.
    struct Length
    {
        const char* pRow;
        float (*pRead)(const HUDElement&);
    };
    const Length lengths[] = {
        {"setListItemsHeight", [](const HUDElement& e) { return e.fListItemsHeight; }},
        {"setListTextLeftMargin", [](const HUDElement& e) { return e.fListTextLeftMargin; }},
        {"setListTextRightMargin", [](const HUDElement& e) { return e.fListTextRightMargin; }},
        {"setListTextHeight", [](const HUDElement& e) { return e.fTextHeight; }},
        {"setListTextLetterSpacing", [](const HUDElement& e) { return e.fTextLetterSpacing; }},
        {"setListTextLineSpacing", [](const HUDElement& e) { return e.fTextLineSpacing; }},
        {"setListIconsHeight", [](const HUDElement& e) { return e.fListIconsHeight; }},
        {"setListVerticalScrollBarWidth", [](const HUDElement& e) { return e.fListVScrollBarWidth; }},
        {"setListVerticalScrollBarArrowHeight", [](const HUDElement& e) { return e.fListVScrollBarArrowsHeight; }},
        {"setListColumnWidthAt", [](const HUDElement& e) { return e.aListColumns[0].fWidth; }},
    };
    for (const Length& c : lengths)
    {
        // The column width row needs a column index before the length. The comparison goes through
        // std::string because == on two const char pointers would compare addresses.
        const bool column = std::string(c.pRow) == "setListColumnWidthAt";
        EXPECT_EQ(Results(std::string("hud.") + c.pRow + (column ? " ( l, 0, 37 )" : " ( l, 37 )")), "none") << c.pRow;
        // The row returns nothing, so only the field shows that it worked. The comparison allows
        // for rounding, as 0.37 has no exact binary form.
        EXPECT_FLOAT_EQ(c.pRead(*pList), 0.37f) << c.pRow;
    }
}

TEST_F(HUDPackageWidgetsList, OptionsImagesAndTheSelectionAction)
{
    Do("hud.enableListSmoothScrolling ( l, true ) hud.enableListMouseWheelHandling ( l, true )");
    EXPECT_EQ(pList->iKindFlags & (HUDElement::kKindFlagListSmoothScrolling | HUDElement::kKindFlagListMouseWheel),
              HUDElement::kKindFlagListSmoothScrolling | HUDElement::kKindFlagListMouseWheel);
    // With smooth scrolling the script sets the target; the position follows frames.
    Do("for i = 1, 10 do hud.addListItem ( l, 'i' ) end hud.setListItemsHeight ( l, 20 ) "
       "hud.setListVerticalScrollPos ( l, 100 )");
    // Ten items of 0.2 stack to two list heights, so half lies outside the view and 100 percent
    // means 0.5.
    EXPECT_FLOAT_EQ(pList->fListVScrollTarget, 0.5f);
    // The getter reports the current position, not the target, and no frame has been run since the
    // target was set.
    EXPECT_EQ(Eval("hud.getListVerticalScrollPos ( l )"), "0");
    Do("hud.enableListSmoothScrolling ( l, false ) hud.enableListMouseWheelHandling ( l, false )");
    // Masked to these two bits, so other kind flags do not affect the check.
    EXPECT_EQ(pList->iKindFlags & (HUDElement::kKindFlagListSmoothScrolling | HUDElement::kKindFlagListMouseWheel), 0);

    EXPECT_EQ(Results("hud.setListItemsBackgroundImage ( l, 'Icons/On' )"), "none");
    Do("hud.setListItemsBackgroundImageSelected ( l, 'Icons/Off' )");
    EXPECT_EQ(pList->pListItemsBackgroundImage, Icon(0));
    EXPECT_EQ(pList->pListItemsBackgroundImageSelected, Icon(1));
    Do("hud.setListItemsBackgroundImage ( l, 'Icons/Nowhere' )");
    // A name that does not resolve keeps the previous image, whereas the empty name below clears
    // it. Icon cells differ: there an empty name changes nothing.
    EXPECT_EQ(pList->pListItemsBackgroundImage, Icon(0));
    Do("hud.setListItemsBackgroundImage ( l, '' )");
    EXPECT_EQ(pList->pListItemsBackgroundImage, nullptr);

    EXPECT_EQ(Results("hud.setListScrollBarBackgroundImages ( l, 'Icons/On', 'Icons/Off', 'Icons/On' )"), "true");
    // The three background names fill slots 2 to 4 in argument order; the arrow images below use
    // slots 0 and 1.
    EXPECT_EQ(pList->aListScrollBarImages[2], Icon(0));
    EXPECT_EQ(pList->aListScrollBarImages[3], Icon(1));
    EXPECT_EQ(pList->aListScrollBarImages[4], Icon(0));
    EXPECT_EQ(Results("hud.setListScrollBarArrowImages ( l, 'Icons/Off', '' )"), "true");
    EXPECT_EQ(pList->aListScrollBarImages[0], Icon(1));
    EXPECT_EQ(pList->aListScrollBarImages[1], nullptr);

    // Kept in a global so that ActionOf can find the action from C++.
    Do("a = hud.newAction ( u )");
    EXPECT_EQ(Results("hud.setListOnSelectionChangedAction ( l, a )"), "none");
    EXPECT_EQ(pList->pKindActionA, ActionOf("a"));
    // Selecting from a script does not start it.
    Do("hud.selectListItemAt ( l, 0, true )");
    // The action must still be on the list here, otherwise this check would prove nothing; it is
    // taken off only afterwards.
    EXPECT_FALSE(ActionOf("a")->IsRunning());
    Do("hud.setListOnSelectionChangedAction ( l, nil )");
    EXPECT_EQ(pList->pKindActionA, nullptr);
}

TEST_F(HUDPackageWidgetsList, RemovingAColumnOnlyReportsTheRequest)
{
    // Created before the calls so that it captures what they log.
    LogCapture log;
    EXPECT_EQ(Results("hud.removeListColumnAt ( l, 0 )"), "none");
    EXPECT_EQ(Results("hud.removeListColumnAt ( nil, 0 )"), "none");
    EXPECT_EQ(pList->aListColumns.GetCount(), 1u);
    const std::vector<LogCapture::Entry> errors = log.Errors();
    // Fatal, because the next lines read errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].iCategory, kLogCategoryScripting);
    EXPECT_EQ(errors[0].sText, "TODO");
}

TEST_F(HUDPackageWidgetsList, UnknownComponentsGiveTheRowsEmptyResults)
{
    // One expected result has to hold for nil, a user handle and the string 'l', which must not be
    // taken for the global of that name. Empty results differ between rows: addListColumn answers
    // 4294967295, but getListSelectedItemAt answers 0, although on a real list it gives 4294967295
    // when nothing is selected at that position.
    const UnknownCase cases[] = {
        {"getListItemCount ( x )", "0"},
        {"addListItem ( x, 'a' )", "nil"},
        {"getListItemTextAt ( x, 0, 0 )", ""},
        {"getListItemIconAt ( x, 0, 0 )", ""},
        {"setListItemTextAt ( x, 0, 0, 'a' )", "none"},
        {"selectListItemAt ( x, 0, true )", "none"},
        {"setListItemsBackgroundColor ( x, 1, 2, 3, 4 )", "false"},
        {"setListScrollBarArrowColor ( x, 1, 2, 3, 4 )", "false"},
        {"setListTextFont ( x, 'Fonts/Plain' )", "false"},
        {"setListScrollBarArrowImages ( x, '', '' )", "false"},
        {"setListScrollBarBackgroundImages ( x, 'Icons/On', '', '' )", "false"},
        {"getListColumnCount ( x )", "0"},
        {"addListColumn ( x )", "4294967295"},
        {"getListSelectedItemCount ( x )", "0"},
        {"getListSelectedItemAt ( x, 0 )", "0"},
        {"getListVerticalScrollPos ( x )", "0"},
        {"setListVerticalScrollPos ( x, 5 )", "none"},
        {"enableListSelection ( x, true )", "none"},
        {"setListOnSelectionChangedAction ( x, nil )", "none"},
    };
    ExpectUnknownComponentResults(cases);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
