// The hud package's rows over texts, check boxes, buttons, progress bars and sliders,
// run by Lua on components of the current user's tree.
#include "HUDPackageRows.h"
#include "HUDPackageWidgetsFixture.h"

#include <cstring>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The tests call hud rows from Lua on freshly made components, then check two things: the row's
// result as text and the field it left in the C++ element. NewComponent stores the component's
// handle in a Lua global and returns the element behind it, so script and test look at the same
// object. In the result texts "none" stands for a row that returns nothing, which differs from
// "false" and "nil". The layout pointer from LaidOut is planted in an element's cache to see
// whether a row invalidates the laid-out text.
class HUDPackageWidgets : public HUDPackageWidgetsFixture
{
protected:
    // A stand-in for a laid-out text: marking the layout stale drops it.
    GFXVertexBuffer* LaidOut() { return reinterpret_cast<GFXVertexBuffer*>(&iLayoutToken); }

    // Its address alone is used, as a recognisable non-null pointer; the tests compare it and
    // never read a vertex buffer through it.
    int iLayoutToken = 0;
};

// Also the names of the components in the last test, which puts a "c" before each one, as in
// ckComponentTypeLabel.
const char* const kTextTypes[] = {"kComponentTypeLabel", "kComponentTypeEdit", "kComponentTypeCheck",
                                  "kComponentTypeButton", "kComponentTypeList"};

// Rows and component types are crossed on purpose: setEditText on a label has to work as well as
// on an edit, because the element holds a single text whatever its type.
TEST_F(HUDPackageWidgets, EveryTextRowWritesTheOneTextOfAnyComponent)
{
    // Five types by four rows make 20 calls. Each one gets a new component and its own text, such
    // as "setEditText on kComponentTypeLabel", so a value left by an earlier call cannot pass.
    for (const char* type : kTextTypes)
        for (const char* row : {"setLabelText", "setEditText", "setCheckText", "setButtonText"})
        {
            // The global h is pointed at a new component here, so later lines no longer reach the
            // previous one.
            HUDElement* element = NewComponent("h", type);
            ASSERT_NE(element, nullptr);
            const std::string text = std::string(row) + " on " + type;
            EXPECT_EQ(Results(std::string("hud.") + row + " ( h, '" + text + "' )"), "true") << text;
            EXPECT_EQ(Eval("hud.getLabelText ( h )"), text);
            EXPECT_EQ(Eval("hud.getEditText ( h )"), text);
            EXPECT_STREQ(element->sText.GetBuffer(), text.c_str());
        }
}

// The cursor moves only when the text really changes, so a script that writes the same text in
// every frame does not disturb the user's place in it.
TEST_F(HUDPackageWidgets, EditTextPutsTheCursorAtItsEnd)
{
    HUDElement* edit = NewComponent("h", "kComponentTypeEdit");
    Do("hud.setEditText ( h, 'abc' )");
    // The length of 'abc', which is one past its last character.
    EXPECT_EQ(edit->iEditCursorPos, 3);
    EXPECT_EQ(Eval("hud.getLabelText ( h )"), "abc");
    // The same text again leaves a moved cursor where it is.
    edit->iEditCursorPos = 1;
    Do("hud.setEditText ( h, 'abc' )");
    EXPECT_EQ(edit->iEditCursorPos, 1);
}

// Each row's stored field after the call, and whether the cached layout survived.
TEST_F(HUDPackageWidgets, TextStyleRowsStoreTheirUnitsAndDropTheLayoutOnlyOnAChange)
{
    // One call on a new component, the field to read afterwards and what should be found there.
    struct Case
    {
        const char* pType;
        const char* pCall;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. Enums, lengths and counts are returned as float so one table can hold them; the
        // whole numbers used here are exact in a float.
        float (*pRead)(const HUDElement&);
        float fExpected;
        // True where the call stores the value the new component already has, or leaves the field
        // alone, so the planted layout pointer must still be there.
        bool bLayoutKept;
    };
    // Scripts give heights and spacings in hundredths of the stored unit: 40 is stored as 0.4.
    auto height = [](const HUDElement& e) { return e.fTextHeight; };
    auto letters = [](const HUDElement& e) { return e.fTextLetterSpacing; };
    auto lines = [](const HUDElement& e) { return e.fTextLineSpacing; };
    auto maxLength = [](const HUDElement& e) { return float(e.iEditTextMaxLength); };
    auto textCase = [](const HUDElement& e) { return float(e.eTextCase); };
    auto encoding = [](const HUDElement& e) { return float(e.eTextEncoding); };
    auto direction = [](const HUDElement& e) { return float(e.eTextDirection); };
    // Packs two enums into one number, the horizontal one in the tens: 24 means horizontal 2 and
    // vertical 4.
    auto alignments = [](const HUDElement& e) {
        return float(e.eTextHorizontalAlignment * 10 + e.eTextVerticalAlignment);
    };
    // The length stands for the text itself, which does not fit the float column: nil gives 0 and
    // 'ab' gives 2.
    auto text = [](const HUDElement& e) { return float(e.sText.GetLength()); };
    // The kept cases rely on a new component's defaults: height 0.5, maximum length 1024, text
    // case 0 and both alignments 0. setCheckTextHeight differs, as it answers true but leaves the
    // height at 0.5. Large integers lose their high bits: a maximum length of 65537 becomes 65537
    // - 65536 = 1, 70000.9 is first cut to 70000 and becomes 4464, and an encoding of 257 becomes
    // 257 - 256 = 1.
    const Case cases[] = {
        {"kComponentTypeLabel", "hud.setLabelTextHeight ( h, 50 )", height, 0.5f, true},
        {"kComponentTypeLabel", "hud.setLabelTextHeight ( h, 40 )", height, 0.4f, false},
        {"kComponentTypeEdit", "hud.setEditTextHeight ( h, 25 )", height, 0.25f, false},
        {"kComponentTypeCheck", "hud.setCheckTextHeight ( h, 40 )", height, 0.5f, true},
        {"kComponentTypeButton", "hud.setButtonTextHeight ( h, 40 )", height, 0.4f, false},
        {"kComponentTypeLabel", "hud.setLabelTextLetterSpacing ( h, 10 )", letters, 0.1f, false},
        {"kComponentTypeCheck", "hud.setCheckTextLetterSpacing ( h, 10 )", letters, 0.1f, false},
        {"kComponentTypeButton", "hud.setButtonTextLineSpacing ( h, 20 )", lines, 0.2f, false},
        {"kComponentTypeEdit", "hud.setEditTextMaxLength ( h, 1024 )", maxLength, 1024, true},
        {"kComponentTypeEdit", "hud.setEditTextMaxLength ( h, 65537 )", maxLength, 1, false},
        {"kComponentTypeEdit", "hud.setEditTextMaxLength ( h, 70000.9 )", maxLength, 4464, false},
        {"kComponentTypeLabel", "hud.setLabelTextCase ( h, -1 )", textCase, 0, true},
        {"kComponentTypeEdit", "hud.setEditTextCase ( h, hud.kCaseFixed )", textCase, 1, false},
        {"kComponentTypeEdit", "hud.setEditTextEncoding ( h, hud.kEncodingUTF8 )", encoding, 1, false},
        {"kComponentTypeCheck", "hud.setCheckTextEncoding ( h, 257 )", encoding, 1, false},
        {"kComponentTypeButton", "hud.setButtonTextDirection ( h, hud.kDirectionRightToLeft )", direction, 1, false},
        {"kComponentTypeLabel", "hud.setLabelTextAlignment ( h, hud.kAlignRight, hud.kAlignTop )", alignments, 24,
         false},
        {"kComponentTypeButton", "hud.setButtonTextAlignment ( h, hud.kAlignCenter, hud.kAlignCenter )", alignments,
         0, true},
        {"kComponentTypeLabel", "hud.setLabelText ( h, nil )", text, 0, true},
        {"kComponentTypeLabel", "hud.setLabelText ( h, 'ab' )", text, 2, false},
    };
    for (const Case& c : cases)
    {
        // A new component for each case keeps the defaults valid; on a shared one, a height of 50
        // would count as a change after a height of 40.
        HUDElement* element = NewComponent("h", c.pType);
        ASSERT_NE(element, nullptr);
        // Planted right before the call, so a null pointer afterwards can only come from the row
        // under test.
        element->pTextVertexCache = LaidOut();
        EXPECT_EQ(Results(c.pCall), "true") << c.pCall;
        EXPECT_FLOAT_EQ(c.pRead(*element), c.fExpected) << c.pCall;
        EXPECT_EQ(element->pTextVertexCache == LaidOut(), c.bLayoutKept) << c.pCall;
        // The pointer leads to an int, so it is taken out before other code could draw or release
        // it as a vertex buffer.
        element->pTextVertexCache = nullptr;
    }
}

// The five font rows write the one font of the element, so a label is enough to test the edit,
// check, button and list rows too.
TEST_F(HUDPackageWidgets, FontsAndIconsAreTrueOnlyWhenFound)
{
    HUDElement* label = NewComponent("h", "kComponentTypeLabel");
    for (const char* row : {"setLabelFont", "setEditFont", "setCheckFont", "setButtonFont", "setListTextFont"})
    {
        const std::string call = std::string("hud.") + row + " ( h, ";
        EXPECT_EQ(Results(call + "'Fonts/Plain' )"), "true") << row;
        EXPECT_EQ(label->pFont, Font(0)) << row;
        // A failed lookup must not clear the font. 'Icons/On' names an existing resource of
        // another kind and has to fail just like a name that does not exist.
        EXPECT_EQ(Results(call + "'Fonts/Nowhere' )"), "false") << row;
        EXPECT_EQ(Results(call + "'Icons/On' )"), "false") << row;
        EXPECT_EQ(label->pFont, Font(0)) << row;
        // Ending on the other font makes the next row's 'Fonts/Plain' a real write, since the
        // label is shared by the whole loop.
        EXPECT_EQ(Results(call + "'Fonts/Bold' )"), "true") << row;
        EXPECT_EQ(label->pFont, Font(1)) << row;
    }
    EXPECT_EQ(Results("hud.setLabelIcon ( h, 'Icons/On' )"), "true");
    // The same rule in the other direction: a font's name is no icon, and the icon set before
    // stays.
    EXPECT_EQ(Results("hud.setLabelIcon ( h, 'Fonts/Plain' )"), "false");
    EXPECT_EQ(label->pImage, Icon(0));
}

// The calls alternate between on and off, so from the second one onwards each has to change the
// flag to pass, although none of them is the label's own row until the last.
TEST_F(HUDPackageWidgets, AntialiasingIsOneRowForEveryTextComponentAndReturnsNothing)
{
    HUDElement* label = NewComponent("h", "kComponentTypeLabel");
    EXPECT_EQ(Results("hud.enableEditTextAntialiasing ( h, true )"), "none");
    EXPECT_TRUE(label->iFlags & HUDElement::kFlagTextAntialiasing);
    EXPECT_EQ(Results("hud.enableListTextAntialiasing ( h, false )"), "none");
    EXPECT_FALSE(label->iFlags & HUDElement::kFlagTextAntialiasing);
    // A number counts as true here.
    Do("hud.enableButtonTextAntialiasing ( h, 1 )");
    EXPECT_TRUE(label->iFlags & HUDElement::kFlagTextAntialiasing);
    // A missing second argument counts as false, so this call switches antialiasing off.
    Do("hud.enableLabelTextAntialiasing ( h )");
    EXPECT_FALSE(label->iFlags & HUDElement::kFlagTextAntialiasing);
}

TEST_F(HUDPackageWidgets, EditSecureAndOnChangedAction)
{
    HUDElement* edit = NewComponent("h", "kComponentTypeEdit");
    Do("a = hud.newAction ( u ) b = hud.newAction ( u )");
    EXPECT_EQ(Results("hud.setEditOnChangedAction ( h, a )"), "true");
    EXPECT_EQ(edit->pKindActionB, ActionOf("a"));
    // Both handles must resolve. A nil action does not empty the slot, and a nil component leaves
    // this edit alone, so the action set first is still there.
    EXPECT_EQ(Results("hud.setEditOnChangedAction ( h, nil )"), "false");
    EXPECT_EQ(Results("hud.setEditOnChangedAction ( nil, b )"), "false");
    EXPECT_EQ(edit->pKindActionB, ActionOf("a"));
    edit->pTextVertexCache = LaidOut();
    // A new edit is not secure, so this writes the state it already has: the row succeeds and the
    // layout survives.
    EXPECT_EQ(Results("hud.setEditSecure ( h, false )"), "true");
    EXPECT_EQ(edit->pTextVertexCache, LaidOut());
    EXPECT_EQ(Results("hud.setEditSecure ( h, true )"), "true");
    EXPECT_TRUE(edit->iKindFlags & HUDElement::kKindFlagEditSecure);
    // Turning secure on does change the state, so the cached layout is dropped.
    EXPECT_EQ(edit->pTextVertexCache, nullptr);
}

TEST_F(HUDPackageWidgets, CheckStateIconsAndTheTwoSharedActionSlots)
{
    HUDElement* check = NewComponent("c", "kComponentTypeCheck");
    EXPECT_EQ(Results("hud.setCheckState ( c, true )"), "none");
    EXPECT_EQ(Eval("hud.getCheckState ( c )"), "true");
    // Called without a state, the row unchecks the box.
    Do("hud.setCheckState ( c )");
    EXPECT_EQ(Eval("hud.getCheckState ( c )"), "false");

    // Button rows on a check box reach the same two slots as the check rows.
    Do("a = hud.newAction ( u ) b = hud.newAction ( u )");
    // The button's click row and the check box's checked row share slot A; slot B is shared in the
    // same way by setCheckOnUncheckedAction and setButtonOnClickedAction.
    EXPECT_EQ(Results("hud.setButtonOnClickAction ( c, a )"), "true");
    EXPECT_EQ(check->pKindActionA, ActionOf("a"));
    EXPECT_EQ(Results("hud.setCheckOnUncheckedAction ( c, b )"), "true");
    EXPECT_EQ(check->pKindActionB, ActionOf("b"));
    // The string 'a' is not the handle held in the global a. It is refused, as is nil on the next
    // line, and both slots keep their actions.
    EXPECT_EQ(Results("hud.setCheckOnCheckedAction ( c, 'a' )"), "false");
    EXPECT_EQ(Results("hud.setButtonOnClickedAction ( c, nil )"), "false");
    EXPECT_EQ(check->pKindActionA, ActionOf("a"));
    EXPECT_EQ(check->pKindActionB, ActionOf("b"));
    // Slot A held action a from the button row; the check row replaces it, which shows that the
    // two rows write one field.
    EXPECT_EQ(Results("hud.setCheckOnCheckedAction ( c, b )"), "true");
    EXPECT_EQ(check->pKindActionA, ActionOf("b"));

    // Icons: a name that finds no texture leaves its icon.
    check->CheckSetUncheckedIcon(Icon(1));
    EXPECT_EQ(Results("hud.setCheckIcons ( c, 'Icons/On', '' )"), "true");
    EXPECT_EQ(check->pImage, Icon(0));
    EXPECT_EQ(check->pUncheckedIcon, Icon(1));
    EXPECT_EQ(Results("hud.setCheckIcons ( c, '', 'Icons/Nowhere' )"), "false");
    // One name that is found is enough for true. The checked icon keeps Icon(0) because its name
    // is unknown, while the unchecked one changes from Icon(1) to Icon(0).
    EXPECT_EQ(Results("hud.setCheckIcons ( c, 'Icons/Nowhere', 'Icons/On' )"), "true");
    EXPECT_EQ(check->pImage, Icon(0));
    EXPECT_EQ(check->pUncheckedIcon, Icon(0));
}

// Progress bars and sliders share the field eProgressOrSliderType, so the type check in the rows
// is what keeps a progress row from changing a slider.
TEST_F(HUDPackageWidgets, ProgressRowsActOnProgressBarsOnly)
{
    HUDElement* progress = NewComponent("p", "kComponentTypeProgress");
    HUDElement* slider = NewComponent("s", "kComponentTypeSlider");
    struct Case
    {
        const char* pValue;
        uint8_t iStored;
    };
    // The fraction is cut and the low 8 bits are kept: 300 - 256 = 44, 127.9 gives 127 and -1
    // gives 255. 1e20 and 0/0, which is not a number, are stored as 0.
    for (const Case& c : {Case{"300", 44}, Case{"127.9", 127}, Case{"-1", 255}, Case{"1e20", 0}, Case{"0/0", 0}})
    {
        // A start value that none of the cases expects, so the two zeros prove a write too.
        progress->iProgressValue = 7;
        EXPECT_EQ(Results(std::string("hud.setProgressValue ( p, ") + c.pValue + " )"), "true") << c.pValue;
        EXPECT_EQ(progress->iProgressValue, c.iStored) << c.pValue;
    }
    EXPECT_EQ(Results("hud.setProgressType ( p, hud.kProgressTypeTopToBottom )"), "true");
    EXPECT_EQ(progress->eProgressOrSliderType, 3);
    // On a slider the answer is false and the fields checked below stay at 0.
    EXPECT_EQ(Results("hud.setProgressValue ( s, 30 )"), "false");
    EXPECT_EQ(Results("hud.setProgressType ( s, 2 )"), "false");
    EXPECT_EQ(slider->iProgressValue, 0);
    EXPECT_EQ(slider->eProgressOrSliderType, 0);
}

// A value is limited when it is set, first to the maximum and then to the minimum. The minimum
// therefore wins when the range is upside down: with 10 to 0, the value 5 drops to 0 and is raised
// to 10.
TEST_F(HUDPackageWidgets, SliderValuesStayInTheirRangeWithTheMinimumWinning)
{
    HUDElement* slider = NewComponent("s", "kComponentTypeSlider");
    struct Case
    {
        const char* pRange;
        const char* pValue;
        const char* pExpected;
    };
    // Range and value are cut to signed 16 bits before the limits apply: 40000 - 65536 = -25536
    // and 70000 - 65536 = 4464.
    const Case cases[] = {
        {"10, 0", "5", "10"},          {"0, 100", "150", "100"},  {"0, 100", "25.9", "25"},
        {"-50, 50", "-80", "-50"},     {"0, 100", "40000", "0"}, // cut to -25536, then raised
        {"70000, 100", "6", "4464"},                             // 70000 cut to 4464 wins
    };
    // One slider serves the whole table, and the range has to be set before the value because only
    // setting the value applies the limits.
    for (const Case& c : cases)
    {
        EXPECT_EQ(Results(std::string("hud.setSliderRange ( s, ") + c.pRange + " )"), "none");
        EXPECT_EQ(Results(std::string("hud.setSliderValue ( s, ") + c.pValue + " )"), "none");
        EXPECT_EQ(Eval("hud.getSliderValue ( s )"), c.pExpected) << c.pRange << " " << c.pValue;
    }
    // A new range does not limit the value again.
    Do("hud.setSliderRange ( s, 0, 100 ) hud.setSliderValue ( s, 80 ) hud.setSliderRange ( s, 0, 10 )");
    EXPECT_EQ(Results("hud.getSliderRange ( s )"), "0 10");
    // Still 80, outside the new range of 0 to 10. Code that reads the field cannot assume it lies
    // within the range.
    EXPECT_EQ(slider->iSliderValue, 80);
    EXPECT_EQ(Results("hud.setSliderType ( s, hud.kSliderTypeBottomToTop )"), "none");
    EXPECT_EQ(slider->eProgressOrSliderType, 2);

    // Other types: nothing changes and the getters answer nil, nil and 0.
    HUDElement* button = NewComponent("b", "kComponentTypeButton");
    // These rows return nothing, so the script gets no sign that a button ignored them; the fields
    // are read to prove it.
    Do("hud.setSliderRange ( b, 5, 9 ) hud.setSliderValue ( b, 7 ) hud.setSliderType ( b, 1 )");
    EXPECT_EQ(button->iSliderRangeMin, 0);
    EXPECT_EQ(button->iSliderValue, 0);
    EXPECT_EQ(button->eProgressOrSliderType, 0);
    EXPECT_EQ(Results("hud.getSliderRange ( b )"), "nil nil");
    EXPECT_EQ(Results("hud.getSliderValue ( b )"), "0");
}

// Every row of these groups called with a handle that resolves to nothing.
TEST_F(HUDPackageWidgets, UnknownComponentsGiveTheRowsEmptyResults)
{
    // What a failure looks like depends on the row: those that report success answer false, those
    // without results still return nothing, getSliderRange gives two nils and getSliderValue gives
    // 0. Scripts can tell these apart, so a row must keep its own form.
    const UnknownCase cases[] = {
        {"setLabelText ( x, 'a' )", "false"},      {"getLabelText ( x )", ""},
        {"setLabelTextHeight ( x, 4 )", "false"},  {"setLabelIcon ( x, 'Icons/On' )", "false"},
        {"setLabelFont ( x, 'Fonts/Plain' )", "false"}, {"enableLabelTextAntialiasing ( x, true )", "none"},
        {"setEditText ( x, 'a' )", "false"},       {"getEditText ( x )", ""},
        {"setEditTextMaxLength ( x, 4 )", "false"}, {"setEditSecure ( x, true )", "false"},
        {"setEditTextEncoding ( x, 1 )", "false"}, {"setCheckTextHeight ( x, 4 )", "false"},
        {"setCheckIcons ( x, 'Icons/On', 'Icons/Off' )", "false"}, {"getCheckState ( x )", "false"},
        {"setCheckState ( x, true )", "none"},     {"setButtonTextAlignment ( x, 1, 1 )", "false"},
        {"setButtonOnClickAction ( x, x )", "false"}, {"setProgressValue ( x, 1 )", "false"},
        {"setProgressType ( x, 1 )", "false"},     {"setSliderType ( x, 1 )", "none"},
        {"setSliderRange ( x, 1, 2 )", "none"},    {"getSliderRange ( x )", "nil nil"},
        {"setSliderValue ( x, 1 )", "none"},       {"getSliderValue ( x )", "0"},
    };
    ExpectUnknownComponentResults(cases);
}

// Every row of these groups, called with arguments of every type, answers without a
// Lua error; the components keep working afterwards.
TEST_F(HUDPackageWidgets, EveryRowAnswersEveryArgumentType)
{
    // Makes the globals ckComponentTypeLabel, ckComponentTypeEdit and so on, which the argument
    // lists below name.
    for (const char* type : kTextTypes)
        NewComponent((std::string("c") + type).c_str(), type);
    // The list gets an item so that the list rows have something to work on.
    Do("p = hud.newComponent ( u, hud.kComponentTypeProgress ) s = hud.newComponent ( u, hud.kComponentTypeSlider ) "
       "a = hud.newAction ( u ) hud.addListItem ( ckComponentTypeList, 'x' )");
    // A light userdata, the Lua type that handles have, with a number meant to match no record. It
    // gets past a check of the type and fails at the lookup.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // Pieces of Lua source pasted into the calls: plain values, strings, a table, a function and
    // handles of users, actions and components.
    const char* const values[] = {"nil", "true", "-1", "1e10", "0/0", "'text'", "'Icons/On'", "{ }", "print",
                                  "noRecord", "u", "a", "p", "s", "ckComponentTypeList", "ckComponentTypeEdit"};
    size_t rows = 0;
    for (const HUDPackageRow& row : kHUDPackageRows)
    {
        // strcmp gives 0 for equal texts, so a row is skipped when it belongs to neither of the
        // two groups.
        if (std::strcmp(row.sGroup, "text and widgets") != 0 && std::strcmp(row.sGroup, "lists") != 0)
            continue;
        ++rows;
        const std::string function = std::string("hud.") + row.oRow.sName;
        // 16 first values by 5 second ones give 80 calls for each row, and the call without
        // arguments below is the 81st.
        for (const char* first : values)
            for (const char* second : {"nil", "4294967295", "'Fonts/Plain'", "a", "ckComponentTypeLabel"})
            {
                const std::string call = function + " ( " + first + ", " + second + ", " + second + ", " + first + " )";
                // pcall turns a Lua error into false instead of ending the chunk, and the
                // assignment keeps that first value and drops the row's own results.
                EXPECT_EQ(Run("result = pcall ( " + function + ", " + first + ", " + second + ", " + second + ", " +
                              first + " )"),
                          "true")
                    << call;
            }
        EXPECT_EQ(Run("result = pcall ( " + function + " )"), "true") << function;
    }
    // Without this count the test would pass with nothing run if a group were renamed. It has to
    // be changed along with the number of rows in the two groups.
    EXPECT_EQ(rows, 111u);
    // The sweep also passed these components to rows that change them, so a last call on the list
    // and one on the label show that they still work.
    EXPECT_EQ(Eval("type ( hud.addListItem ( ckComponentTypeList, 'y' ) )"), "number");
    EXPECT_EQ(Results("hud.setLabelText ( ckComponentTypeLabel, 'after' )"), "true");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
