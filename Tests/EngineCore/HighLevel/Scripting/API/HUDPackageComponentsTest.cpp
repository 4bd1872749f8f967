// The hud rows that make, find, count and destroy components, actions and timers,
// start and stop actions by tag, link containers and give the focus.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "HUDPackageFixture.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;
using HUDPackageComponents = HUDPackageFixture;

// The number of warnings of the Scripting category with that text.
size_t CountScriptingWarnings(const LogCapture& log, const std::string& text)
{
    size_t count = 0;
    // Each comparison adds 1 or 0. The whole text has to match, so a message that merely contains
    // the wanted words is not counted.
    for (const LogCapture::Entry& entry : log.Warnings())
        count += entry.iCategory == kLogCategoryScripting && entry.sText == text;
    return count;
}

// The call arguments of an action as text: "b1", "n2", "sa", one per slot in use.
std::string CallArguments(const HUDAction* action)
{
    std::string text;
    // A null action ends the loop before it starts and gives an empty text, the same as an action
    // called without arguments; tests that expect an empty text therefore check the pointer first.
    for (uint8_t i = 0; action && i < action->GetCallArgumentCount(); ++i)
    {
        const Buffer& value = action->GetCallArgumentValue(i);
        text += text.empty() ? "" : " ";
        switch (action->GetCallArgumentType(i))
        {
        // A boolean is held as one byte, printed as its number: true gives "b1".
        case HUDAction::kArgumentTypeBoolean: text += "b" + std::to_string(value.GetData()[0]); break;
        case HUDAction::kArgumentTypeNumber:
        {
            // The buffer holds the raw bytes of a float, so they are copied out instead of being
            // read through a cast pointer. std::to_string writes six decimals, which is why 2
            // appears as "n2.000000" in the expectations.
            float number = 0;
            std::memcpy(&number, value.GetData(), sizeof(number));
            text += "n" + std::to_string(number);
            break;
        }
        // Read up to the closing zero, so the stored value has to include it.
        case HUDAction::kArgumentTypeString: text += "s" + std::string(reinterpret_cast<const char*>(value.GetData())); break;
        // A type the helper does not know still shows in the text and fails the comparison instead
        // of vanishing.
        default: text += "?"; break;
        }
    }
    return text;
}

// Each component is read back through the getter rows in the script that made it, so a case covers
// both the conversion of the arguments and what the HUD stored.
TEST_F(HUDPackageComponents, NewComponentTakesItsTypeAndAnOptionalTag)
{
    // The call, the type number expected and the tag expected, where "nil" stands for a component
    // without a tag. Among the types, 15.9 loses its fraction, -3 becomes 0, and 259 = 256 + 3
    // keeps only the 3.
    struct Case
    {
        const char* sCall;
        const char* sType;
        const char* sTag;
    } const cases[] = {
        {"hud.newComponent ( me, hud.kComponentTypeButton )", "2", "nil"},
        {"hud.newComponent ( me, hud.kComponentTypeLabel, 'title' )", "4", "title"},
        // A number tag is its text; any other third argument is no tag.
        {"hud.newComponent ( me, 5, 12 )", "5", "12"},
        {"hud.newComponent ( me, 5, true )", "5", "nil"},
        {"hud.newComponent ( me, 5, nil )", "5", "nil"},
        // The unsigned conversion, then the HUD keeps the low 8 bits.
        {"hud.newComponent ( me, 15.9 )", "15", "nil"},
        {"hud.newComponent ( me, -3 )", "0", "nil"},
        {"hud.newComponent ( me, 259 )", "3", "nil"},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(Run(std::string("local h = ") + test.sCall +
                      " result = hud.getComponentType ( h ) .. ' ' .. tostring ( hud.getComponentTag ( h ) )"),
                  std::string(test.sType) + " " + test.sTag)
            << test.sCall;
    }
    // A component of a type without a constant reads back as its number.
    SetHUDHandle("web", pTree, pTree->CreateElement(HUDElement::kComponentTypeWebView, nullptr));
    // Made through the tree because the script has no constant for this type; the getter hands the
    // number on without needing one.
    EXPECT_EQ(Values("hud.getComponentType ( web )"), "13");
}

// The second component asks for type 1 with the tag of the first, which has type 4. Reading type 4
// back by tag proves that the tag did not move to the newcomer.
TEST_F(HUDPackageComponents, ATagInUseGivesNilAndStaysWithItsOwner)
{
    EXPECT_EQ(Run("first = hud.newComponent ( me, 4, 'x' ) result = hud.newComponent ( me, 1, 'x' )"), "nil");
    EXPECT_EQ(Values("hud.getComponentTag ( first ), hud.getComponentType ( hud.getComponent ( me, 'x' ) )"), "x 4");
    // The refused component is not left behind without a tag either: the count stays at 1.
    EXPECT_EQ(Values("hud.getComponentCount ( me )"), "1");
    EXPECT_EQ(Run("hud.newAction ( me, 'a' ) result = hud.newAction ( me, 'a' )"), "nil");
    EXPECT_EQ(Values("hud.getActionCount ( me )"), "1");
}

// A third argument makes the row ignore the tag but not the call. All three calls make an action,
// yet only 'b' can be found by tag: 'a' came with an extra argument and the middle call gave no
// tag.
TEST_F(HUDPackageComponents, NewActionReadsItsTagOnlyWithExactlyTwoArguments)
{
    EXPECT_EQ(Run("hud.newAction ( me, 'a', 1 ) hud.newAction ( me ) hud.newAction ( me, 'b' ) "
                  "result = hud.getActionCount ( me ) .. ' ' .. tostring ( hud.getAction ( me, 'a' ) ) .. ' ' .. "
                  "tostring ( hud.getAction ( me, 'b' ) ~= nil )"),
              "3 nil true");
}

// Indices run from 0 to the count less one, and asking beyond that gives nil instead of an error.
// Components, actions and timers are counted apart from each other.
TEST_F(HUDPackageComponents, EnumeratingStopsAtTheCount)
{
    EXPECT_EQ(Values("hud.getActionAt ( me, 0 )"), "nil");
    // The tree now holds one component, and index 0 of the actions is still nil.
    EXPECT_EQ(Run("c = hud.newComponent ( me, 4, 'only' ) result = hud.getActionAt ( me, 0 )"), "nil");
    EXPECT_EQ(Values("hud.getComponentTag ( hud.getComponentAt ( me, 0 ) )"), "only");
    // The count itself is the first index past the end.
    EXPECT_EQ(Values("hud.getComponentAt ( me, hud.getComponentCount ( me ) )"), "nil");
    // A negative index converts to 0 and so finds the first component.
    EXPECT_EQ(Values("hud.getComponentAt ( me, -1 ) ~= nil"), "true");
    EXPECT_EQ(Run("a = hud.newAction ( me, 'go' ) hud.newTimer ( me ) "
                  "result = tostring ( hud.getActionAt ( me, 0 ) ~= nil ) .. ' ' .. "
                  "tostring ( hud.getTimerAt ( me, 0 ) ~= nil ) .. ' ' .. tostring ( hud.getTimerAt ( me, 1 ) )"),
              "true true nil");
    // The handle from newAction and the tag lead to the same action object.
    EXPECT_EQ(ActionOf("a"), pTree->GetActionFromTag("go"));
    // The remote user's handle answers a count of zero, not nil.
    EXPECT_EQ(Values("hud.getComponentCount ( remote )"), "0");
    EXPECT_EQ(Values("hud.checkValidity ( me )"), "true");
}

// Values after the tag go into the action's argument slots in order. One that is not a boolean,
// number or string gives a warning and takes no slot, so the next value moves up: true, nil, 2,
// 'a' fills three slots, not four.
TEST_F(HUDPackageComponents, CallActionFillsTheSlotsAndAnswersFalse)
{
    // The text after the tag, the slots expected, and the number of warnings. Six numbers fill
    // four slots and the other two are dropped without a warning; '12' stays a string although it
    // reads as a number.
    struct Case
    {
        const char* sArguments;
        const char* sSlots;
        size_t iArgumentErrors;
    } const cases[] = {
        {"", "", 0},
        {", true, 2, 'a'", "b1 n2.000000 sa", 0},
        {", true, nil, 2, 'a'", "b1 n2.000000 sa", 1},
        {", { }, false, me", "b0", 2},
        {", 1, 2, 3, 4, 5, 6", "n1.000000 n2.000000 n3.000000 n4.000000", 0},
        {", '12', 0.5", "s12 n0.500000", 0},
    };
    EXPECT_EQ(Run("hud.newAction ( me, 'act' ) result = 1"), "1");
    HUDAction* action = pTree->GetActionFromTag("act");
    ASSERT_NE(action, nullptr);
    for (const Case& test : cases)
    {
        // An action that is already running keeps its old arguments, so without this stop every
        // case after the first would see the slots of the first.
        pTree->StopAction(action, false);
        // A capture for each case keeps one case's warnings out of the next one's count.
        LogCapture log;
        EXPECT_EQ(Values(std::string("hud.callAction ( me, 'act'") + test.sArguments + " )"), "false")
            << test.sArguments;
        EXPECT_EQ(CallArguments(action), test.sSlots) << test.sArguments;
        // The row answered false although the action did start, so its result says nothing about
        // success. No frame runs in this test, which is why an action without commands is still
        // running.
        EXPECT_TRUE(action->IsRunning()) << test.sArguments;
        EXPECT_EQ(CountScriptingWarnings(log, "Argument error : contact Kelvory"), test.iArgumentErrors)
            << test.sArguments;
    }
}

// Calling a running action again is refused with a warning. Had the second call been taken, the
// slots would read "n7.000000" instead of the three first values.
TEST_F(HUDPackageComponents, ARunningActionKeepsItsArgumentsAndStopsAtOnce)
{
    EXPECT_EQ(Run("hud.newAction ( me, 'act' ) result = hud.callAction ( me, 'act', true, 2, 'a' )"), "false");
    const HUDAction* action = pTree->GetActionFromTag("act");
    {
        // The capture lives only in this block, around the one call whose warning is counted.
        LogCapture log;
        EXPECT_EQ(Values("hud.callAction ( me, 'act', 7 )"), "false");
        EXPECT_EQ(CountScriptingWarnings(log, "HUD Action 'act' already running"), 1u);
    }
    EXPECT_EQ(CallArguments(action), "b1 n2.000000 sa");
    EXPECT_EQ(Values("hud.isActionRunning ( me, 'act' )"), "true");
    // An empty text means that the row returned no value.
    EXPECT_EQ(Values("hud.stopAction ( me, 'act' )"), "");
    EXPECT_EQ(Values("hud.isActionRunning ( me, 'act' )"), "false");
    // The action leaves the running list within the call itself; no frame is needed.
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
    // Stopping an action that does not run changes nothing.
    EXPECT_EQ(Values("hud.stopAction ( me, 'act' )"), "");
    // Neither stop emptied the slots: the arguments of the last accepted call stay readable.
    EXPECT_EQ(CallArguments(action), "b1 n2.000000 sa");
}

// A wrong tag is no script error. Each of the three rows logs exactly one warning and the script
// goes on.
TEST_F(HUDPackageComponents, TagsThatNameNoActionAreReported)
{
    for (const char* call : {"hud.callAction ( me, 'none', 1 )", "hud.stopAction ( me, 'none' )",
                             "hud.isActionRunning ( me, 'none' )"})
    {
        LogCapture log;
        const std::string answer = Values(call);
        // The rows differ in what they return, false or no value at all, and either is accepted
        // here; what they must share is the warning.
        EXPECT_TRUE(answer == "false" || answer.empty()) << call;
        EXPECT_EQ(CountScriptingWarnings(log, "HUD Action 'none' not found"), 1u) << call;
    }
}

// The instance name has to be followed by a dot. 'menu.ok' and 'menu.go' go, a component and an
// action alike; 'menus.ok' has another letter in the dot's place, and 'menu' has nothing after the
// name, so both stay.
TEST_F(HUDPackageComponents, DestroyTemplateInstanceTakesTheWholePrefixOnly)
{
    EXPECT_EQ(Run("hud.newComponent ( me, 1, 'menu.ok' ) hud.newComponent ( me, 1, 'menus.ok' ) "
                  "hud.newComponent ( me, 1, 'menu' ) hud.newAction ( me, 'menu.go' ) "
                  "hud.destroyTemplateInstance ( me, 'menu' ) "
                  "result = tostring ( hud.getComponent ( me, 'menu.ok' ) ) .. ' ' .. "
                  "tostring ( hud.getComponent ( me, 'menus.ok' ) ~= nil ) .. ' ' .. "
                  "tostring ( hud.getComponent ( me, 'menu' ) ~= nil ) .. ' ' .. tostring ( hud.getAction ( me, 'menu.go' ) )"),
              "nil true true nil");
}

// A component joins a container of its own tree only; every refusal leaves both trees
// as they were.
TEST_F(HUDPackageComponents, SetComponentContainerLinksOnlyIntoAContainerOfTheSameTree)
{
    // Builds the chain box, inner, label. Box alone is left at the top level, and every check in
    // the loop below compares with this state.
    EXPECT_EQ(Run("box = hud.newComponent ( me, hud.kComponentTypeContainer, 'box' ) "
                  "inner = hud.newComponent ( me, hud.kComponentTypeContainer, 'inner' ) "
                  "label = hud.newComponent ( me, hud.kComponentTypeLabel, 'label' ) "
                  "result = tostring ( hud.setComponentContainer ( inner, box ) ) .. ' ' .. "
                  "tostring ( hud.setComponentContainer ( label, inner ) )"),
              "true true");
    HUDElement* box = ComponentOf("box");
    HUDElement* inner = ComponentOf("inner");
    HUDElement* label = ComponentOf("label");
    ASSERT_TRUE(box && inner && label);
    HUDElement* foreign = pOtherTree->CreateElement(HUDElement::kComponentTypeContainer, "foreign");
    SetHUDHandle("foreign", pOtherTree, foreign);
    // The third call would close a loop, since inner already lies in box. The calls with foreign
    // try both directions, as the moved component and as the container.
    const char* const refused[] = {
        "hud.setComponentContainer ( box, label )",   // a label is no container
        "hud.setComponentContainer ( box, box )",     // itself
        "hud.setComponentContainer ( box, inner )",   // its own child
        "hud.setComponentContainer ( label, foreign )", // another local user's tree
        "hud.setComponentContainer ( foreign, box )",
        "hud.setComponentContainer ( label, nil )",   // nil detaches nothing
        "hud.setComponentContainer ( nil, box )",
    };
    // The whole state is checked after each call, so a refusal that had already unlinked something
    // would show at the call that caused it.
    for (const char* call : refused)
    {
        EXPECT_EQ(Values(call), "false") << call;
        EXPECT_EQ(box->pContainer, nullptr) << call;
        EXPECT_EQ(inner->pContainer, box) << call;
        EXPECT_EQ(label->pContainer, inner) << call;
        EXPECT_EQ(foreign->pContainer, nullptr) << call;
        EXPECT_EQ(foreign->aChildren.GetCount(), 0u) << call;
        // Still box alone: a refused move must not leave inner or label at the top level.
        EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 1u) << call;
    }
    // Linked into a new container, a component leaves the earlier one.
    EXPECT_EQ(Values("hud.setComponentContainer ( label, box )"), "true");
    EXPECT_EQ(label->pContainer, box);
    // The move took label out of the old list as well as adding it to the new one: inner has no
    // child left, and box holds inner and label.
    EXPECT_EQ(inner->aChildren.GetCount(), 0u);
    EXPECT_EQ(box->aChildren.GetCount(), 2u);
    EXPECT_EQ(Values("hud.getComponentTag ( hud.getComponentContainer ( label ) )"), "box");
    EXPECT_EQ(Values("hud.getComponentContainer ( box )"), "nil");
    // Both trees check their own structure once more after the refused calls and the one real
    // move.
    EXPECT_TRUE(pTree->CheckValidity());
    EXPECT_TRUE(pOtherTree->CheckValidity());
}

// The button takes the focus and the label does not. A refused call must leave the focus where it
// was, so the button is compared again after each of them.
TEST_F(HUDPackageComponents, SetFocusAnswersWhetherTheComponentTookTheFocus)
{
    EXPECT_EQ(Run("b = hud.newComponent ( me, hud.kComponentTypeButton ) hud.setComponentSize ( b, 10, 10 ) "
                  "l = hud.newComponent ( me, hud.kComponentTypeLabel ) result = hud.setFocus ( b )"),
              "true");
    HUDElement* button = ComponentOf("b");
    EXPECT_EQ(pTree->pFocusedElement, button);
    EXPECT_EQ(Values("hud.setFocus ( l )"), "false");
    EXPECT_EQ(pTree->pFocusedElement, button);
    // nil is refused like the label and cannot be used to clear the focus.
    EXPECT_EQ(Values("hud.setFocus ( nil )"), "false");
    EXPECT_EQ(pTree->pFocusedElement, button);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
