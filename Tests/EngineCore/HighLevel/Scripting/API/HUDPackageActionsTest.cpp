// Actions built by scripts: the bytes each row appends (read back from the action's
// byte code), what a push refused by the action does, and built actions run by the
// HUD's interpreter through hud.callAction; the on-tick action and tick time of timers.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "HUDPackageFixture.h"
#include "Support/ByteVectors.h"

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Bytes;
using Quarrion::Tests::Concat;
using Quarrion::Tests::F32;
using Quarrion::Tests::U64;

// Builds actions by running script text, then checks them in two ways: by comparing the bytes the
// action holds, or by stepping the tree frame by frame and looking at the component, timer or AI
// call that results. The script finds its handles as Lua globals, so a test sets those first and
// runs the text that names them afterwards. An event sent to an object needs one step more, Flush,
// after the frame that sent it.
class HUDPackageActions : public HUDPackageFixture
{
protected:
    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        MakeHandles();
    }

    // The user handles and a table handle, made again after each frame (a call into an
    // AI instance empties the handle table).
    void MakeHandles()
    {
        MakeUserHandles();
        // The address of a plain int is enough here: the tests only push the handle as an argument
        // and never use it as a table.
        SetHandle("tbl", AIStack::kHandleKindTable, &iTableStorage);
    }

    // The byte code of an action.
    static Bytes Code(const HUDAction* action) { return Bytes(action->GetData(), action->GetData() + action->GetDataSize()); }

    // Every frame gets the same time in seconds, so Frames(3, 0.125f) moves the tree on by 0.375
    // s. The tests that count time use 0.125, which a float holds exactly, so the sums do not
    // drift.
    void Frames(int count, float frameTime)
    {
        for (int i = 0; i < count; ++i)
            pTree->RunOneFrame(frameTime);
    }

    // The events sent to objects reach their AI models at the message manager's flush.
    void Flush()
    {
        pGame->GetMessageManager()->UpdateAIPendingMessages(0.0f);
        pGame->GetMessageManager()->FlushAIMessages();
        // Only the handles made by MakeHandles come back. One that a test set itself, such as o,
        // has to be set again before a script can use it after a flush.
        MakeHandles();
    }

    // The lookup gives the address of the stored pointer, or null for a tag that is not in the
    // map, hence the second dereference. Callers have to check the result before using it.
    HUDElement* Tagged(const char* tag) const
    {
        HUDElement* const* element = pTree->aTaggedElements.Get(String(tag));
        return element ? *element : nullptr;
    }

    int iTableStorage = 0;
    // Works on the recorder of the base fixture, which is constructed before this member and
    // destroyed after it.
    AICallRecorder oCalls{&oRecorder};
};

// Every case makes its own action, opens one command with id 4 and pushes a single argument, so
// the whole byte code is the id byte followed by that argument. An argument is a tag byte and its
// value: 0x01 for a boolean, 0x08 for a number as a 32-bit float, 0x09 for a string and 0x0A for a
// pointer.
TEST_F(HUDPackageActions, EachArgumentKindAppendsItsTagAndValue)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, "label");
    HUDAction* named = pTree->CreateAction("named");
    HUDTimer* timer = pTree->CreateTimer(nullptr);
    // Made in the other user's tree, so its handle is a good one but names nothing that an action
    // of pTree can refer to.
    HUDElement* foreign = pOtherTree->CreateElement(HUDElement::kComponentTypeLabel, "foreign");
    Object* object = NewObject();
    ASSERT_TRUE(label && named && timer && foreign && object);
    SetHUDHandle("c", pTree, label);
    SetHUDHandle("foreign", pOtherTree, foreign);
    lua_State* L = pStack->GetLuaState();
    // The push leaves the handle on top of the Lua stack; lua_setglobal takes it off again and
    // gives it the name the case texts use.
    AIScriptAPI_HUDSupport::PushAction(L, pTree, named);
    lua_setglobal(L, "named");
    AIScriptAPI_HUDSupport::PushTimer(L, pTree, timer);
    lua_setglobal(L, "t");
    SetHandle("o", AIStack::kHandleKindObject, object);
    SetHandle("scene", AIStack::kHandleKindScene, pGame);
    // Pushed straight into Lua instead of through SetHandle, so the value has no handle record
    // behind it. The case below expects it to be written like nil.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(L, "noRecord");
    // The scene's id fills the upper 32 bits and the object's id the lower ones, with 0 for an
    // object outside a scene. Scene 2 and object 5 would give 0x0000000200000005. The cast has to
    // come before the shift, which would otherwise be done on a narrower type.
    const uint64_t objectKey = uint64_t(object->GetScene() ? object->GetScene()->GetID() : 0) << 32 | object->GetID();
    // This and the next value both carry key 0 in the full ten bytes of a pointer argument; only
    // the kind byte tells "no handle given" from "a handle that cannot be named".
    const Bytes none = Concat({{0x0A, HUDAction::kPointerKindNone}, U64(0)});
    const Bytes other = Concat({{0x0A, HUDAction::kPointerKindOther}, U64(0)});

    // The script text of the argument and the bytes expected after the command id. A string's
    // length is four bytes, lowest first, and counts the closing zero: 'ab' gives 3 and the empty
    // string gives 1.
    struct Case
    {
        const char* sArgument;
        Bytes oBytes;
    } const cases[] = {
        {"true", {0x01, 0x01}},
        {"false", {0x01, 0x00}},
        {"7", Concat({{0x08}, F32(7.0f)})},
        {"0.1", Concat({{0x08}, F32(0.1f)})},
        {"'ab'", {0x09, 3, 0, 0, 0, 'a', 'b', 0}},
        {"''", {0x09, 1, 0, 0, 0, 0}},
        {"c", Concat({{0x0A, HUDAction::kPointerKindElement}, U64(pTree->GetIdentityKey(label))})},
        {"named", Concat({{0x0A, HUDAction::kPointerKindAction}, U64(pTree->GetIdentityKey(named))})},
        {"t", Concat({{0x0A, HUDAction::kPointerKindTimer}, U64(pTree->GetIdentityKey(timer))})},
        {"o", Concat({{0x0A, HUDAction::kPointerKindObject}, U64(objectKey)})},
        {"me", Concat({{0x0A, HUDAction::kPointerKindUser}, U64(pUser->GetID())})},
        // Handles of kinds no command names, and a component of another tree, are
        // set, naming nothing.
        {"tbl", other},
        {"scene", other},
        {"foreign", other},
        // Nothing.
        {"nil", none},
        {"{ }", none},
        {"print", none},
        {"noRecord", none},
    };
    int index = 0;
    for (const Case& test : cases)
    {
        // A tag of its own for each case, a1, a2 and so on, because hud.newAction answers nil for
        // a tag that is already in use.
        const std::string tag = "a" + std::to_string(++index);
        EXPECT_EQ(Run("local a = hud.newAction ( me, '" + tag + "' ) hud.beginActionCommand ( a, 4 ) "
                      "result = hud.pushActionCommandArgument ( a, " + test.sArgument + " )"),
                  "true")
            << test.sArgument;
        const HUDAction* action = pTree->GetActionFromTag(tag.c_str());
        ASSERT_NE(action, nullptr);
        // The command was never ended, so no 0xFF follows the argument.
        EXPECT_EQ(Code(action), Concat({{0x04}, test.oBytes})) << test.sArgument;
    }

    // Run-time values: tag 0x0B and the low byte of the unsigned conversion.
    ASSERT_EQ(Run("local a = hud.newAction ( me, 'runtime' ) hud.beginActionCommand ( a, 29 ) "
                  "local r1 = hud.pushActionCommandRuntimeArgument ( a, hud.kRuntimeValueRegister0 ) "
                  "local r2 = hud.pushActionCommandRuntimeArgument ( a, 256 + 7 ) "
                  "result = tostring ( r1 ) .. tostring ( r2 )"),
              "truetrue");
    // Command id 29, then two bytes for each argument. 256 + 7 is 0x107, whose low byte is 7, so
    // the script gets true although the value did not fit.
    EXPECT_EQ(Code(pTree->GetActionFromTag("runtime")), (Bytes{29, 0x0B, 14, 0x0B, 7}));
}

// The Part's example: nine bytes once the component's reference is HUD 3's 9-byte
// pointer (kind and key); calling the action hides the component at the next frame.
TEST_F(HUDPackageActions, BuiltSetVisibleHidesTheComponent)
{
    // select ( '#', ... ) counts the returned values, so "0" shows that endActionCommand returns
    // nothing at all, which a comparison with nil could not tell.
    ASSERT_EQ(Run("c = hud.newComponent ( me, hud.kComponentTypeLabel, 'c' ) a = hud.newAction ( me, 'hide' ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeSetVisible ) "
                  "hud.pushActionCommandArgument ( a, c ) hud.pushActionCommandArgument ( a, false ) "
                  "result = select ( '#', hud.endActionCommand ( a ) )"),
              "0");
    HUDElement* label = Tagged("c");
    ASSERT_NE(label, nullptr);
    // Fourteen bytes: the command id, ten for the pointer (tag, kind and eight of key), two for
    // false, and the 0xFF that endActionCommand appends.
    EXPECT_EQ(Code(pTree->GetActionFromTag("hide")),
              Concat({{0x04, 0x0A, HUDAction::kPointerKindElement}, U64(pTree->GetIdentityKey(label)), {0x01, 0x00, 0xFF}}));
    EXPECT_FALSE(pTree->GetActionFromTag("hide")->IsCommandOpen());
    ASSERT_EQ(Run("hud.callAction ( me, 'hide' ) result = 1"), "1");
    // callAction only starts the action. Its commands run inside RunOneFrame, so the component is
    // still visible here and hidden one frame later.
    EXPECT_TRUE(label->iFlags & HUDElement::kFlagVisible);
    Frames(1, 0.016f);
    EXPECT_FALSE(label->iFlags & HUDElement::kFlagVisible);
}

// Covers calls that do not fit the usual begin, push, end order. The push rows answer true even
// when the action refuses the argument, so a script cannot learn of the refusal from the result;
// unchanged bytes and the log show it.
TEST_F(HUDPackageActions, PushesOutsideACommandAndOddIds)
{
    ASSERT_EQ(Run("a = hud.newAction ( me, 'a' ) hud.beginActionCommand ( a, 13 ) "
                  "hud.pushActionCommandArgument ( a, 1 ) hud.endActionCommand ( a ) result = 1"),
              "1");
    const HUDAction* action = pTree->GetActionFromTag("a");
    const Bytes built = Code(action);
    // Drops what was logged while building, so the count below covers the two refused pushes
    // alone.
    oRecorder.Clear();
    // Refused by the action, logged by it, still true for the script.
    EXPECT_EQ(Values("hud.pushActionCommandArgument ( a, 2 )"), "true");
    EXPECT_EQ(Values("hud.pushActionCommandRuntimeArgument ( a, 7 )"), "true");
    EXPECT_EQ(Code(action), built);
    // One message for each push, the constant and the run-time one alike.
    const auto logged = oRecorder.Find("message: HUD : Trying to push an argument into a locked action...");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].iLogCategory, 5);

    // Ids keep the low byte of the unsigned conversion; the end byte goes in whether or
    // not a command is open.
    ASSERT_EQ(Run("b = hud.newAction ( me, 'b' ) hud.beginActionCommand ( b, 256 ) hud.endActionCommand ( b ) "
                  "hud.beginActionCommand ( b, -3 ) hud.endActionCommand ( b ) hud.endActionCommand ( b ) "
                  "hud.beginActionCommand ( b, 255 + 256 * 3 ) result = 1"),
              "1");
    // Traced in order: 256 has low byte 0, then its end byte; -3 converts to 0, then two end
    // bytes, the second with no command open; 255 + 256 * 3 is 1023, whose low byte is 0xFF. The
    // last 0xFF is therefore a command id and not an end.
    EXPECT_EQ(Code(pTree->GetActionFromTag("b")), (Bytes{0, 0xFF, 0, 0xFF, 0xFF, 0xFF}));
    // The interpreter skips them all.
    ASSERT_EQ(Run("hud.callAction ( me, 'b' ) result = 1"), "1");
    Frames(2, 0.016f);
    // An interpreter that got stuck on one of these bytes would leave the action in the running
    // state.
    EXPECT_FALSE(pTree->GetActionFromTag("b")->IsRunning());
}

// Position, size and opacity commands in script units, over frames of known times.
TEST_F(HUDPackageActions, BuiltMovesReachTheirTargets)
{
    // Three commands in one action: the position is set at once, the opacity takes 500 ms and the
    // size takes 250 ms. The frames below are chosen so that both durations are whole numbers of
    // frames, four and two.
    ASSERT_EQ(Run("c = hud.newComponent ( me, hud.kComponentTypeLabel, 'c' ) a = hud.newAction ( me, 'move' ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeSetPosition ) hud.pushActionCommandArgument ( a, c ) "
                  "hud.pushActionCommandArgument ( a, 75 ) hud.pushActionCommandArgument ( a, 25 ) "
                  "hud.endActionCommand ( a ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeInterpolateOpacity ) "
                  "hud.pushActionCommandArgument ( a, c ) hud.pushActionCommandArgument ( a, 55 ) "
                  "hud.pushActionCommandArgument ( a, hud.kInterpolatorTypeLinear ) "
                  "hud.pushActionCommandArgument ( a, 500 ) hud.endActionCommand ( a ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeInterpolateSize ) hud.pushActionCommandArgument ( a, c ) "
                  "hud.pushActionCommandArgument ( a, 40 ) hud.pushActionCommandArgument ( a, 10 ) "
                  "hud.pushActionCommandArgument ( a, hud.kInterpolatorTypePower2 ) "
                  "hud.pushActionCommandArgument ( a, 250 ) hud.endActionCommand ( a ) "
                  "hud.callAction ( me, 'move' ) result = 1"),
              "1");
    HUDElement* label = Tagged("c");
    ASSERT_NE(label, nullptr);
    Frames(1, 0.125f);
    // Script positions run from 0 to 100 and the element's from -1 to 1, so 75 becomes 75 / 50 - 1
    // = 0.5 and 25 becomes -0.5.
    EXPECT_FLOAT_EQ(label->vPosition.x, 0.5f);
    EXPECT_FLOAT_EQ(label->vPosition.y, -0.5f);
    // A quarter of the way: the linear fraction of the distance.
    EXPECT_NEAR(label->iOpacity, 255 - 200 / 4, 1);
    Frames(3, 0.125f);
    EXPECT_EQ(label->iOpacity, 55);
    // Four frames make 0.5 s, so the opacity has arrived, but the size command still has its 250
    // ms to go.
    EXPECT_TRUE(pTree->GetActionFromTag("move")->IsRunning());
    Frames(2, 0.125f);
    // A size is scaled without the shift a position gets: 40 / 50 = 0.8 and 10 / 50 = 0.2.
    EXPECT_FLOAT_EQ(label->vSize.x, 0.8f);
    EXPECT_FLOAT_EQ(label->vSize.y, 0.2f);
    // The end of the action is checked one frame after the size has arrived, not in the same
    // frame.
    Frames(1, 0.125f);
    EXPECT_FALSE(pTree->GetActionFromTag("move")->IsRunning());
}

// CallAction with wait true: the caller goes on only after the called action ended.
TEST_F(HUDPackageActions, BuiltCallWaitsForTheCalledAction)
{
    // The callee does nothing but sleep for 300 ms, and the caller hides the component only after
    // its call command. The component's visibility thus shows how far the caller has got.
    ASSERT_EQ(Run("c = hud.newComponent ( me, hud.kComponentTypeLabel, 'c' ) "
                  "local callee = hud.newAction ( me, 'callee' ) "
                  "hud.beginActionCommand ( callee, hud.kCommandTypeSleep ) "
                  "hud.pushActionCommandArgument ( callee, 300 ) hud.endActionCommand ( callee ) "
                  "local a = hud.newAction ( me, 'caller' ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeCallAction ) hud.pushActionCommandArgument ( a, callee ) "
                  "hud.pushActionCommandArgument ( a, true ) hud.endActionCommand ( a ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeSetVisible ) hud.pushActionCommandArgument ( a, c ) "
                  "hud.pushActionCommandArgument ( a, false ) hud.endActionCommand ( a ) "
                  "hud.callAction ( me, 'caller' ) result = 1"),
              "1");
    HUDElement* label = Tagged("c");
    const HUDAction* callee = pTree->GetActionFromTag("callee");
    ASSERT_TRUE(label && callee);
    // Without this flag the test would pass even if the callee never started, since the check in
    // the loop is made only while it runs.
    bool calleeRan = false;
    // Ten frames of 0.1 s are 1 s, well beyond the 300 ms, so the exact frame in which the caller
    // goes on does not matter.
    for (int frame = 0; frame < 10; ++frame)
    {
        pTree->RunOneFrame(0.1f);
        calleeRan = calleeRan || callee->IsRunning();
        if (callee->IsRunning())
        {
            EXPECT_TRUE(label->iFlags & HUDElement::kFlagVisible) << "frame " << frame;
        }
    }
    EXPECT_TRUE(calleeRan);
    // Shows that the wait also ends: the caller went on to its second command.
    EXPECT_FALSE(label->iFlags & HUDElement::kFlagVisible);
}

// SendEventToObject reaches a real AI model at the next flush: the handler name first
// as the event, then the values; an object and a table handle as true, nil as false.
TEST_F(HUDPackageActions, BuiltEventReachesTheObjectsModel)
{
    // The model's name and its handler's name have to match the strings the script pushes below,
    // as these select where the event goes.
    AIModel* receiver = NewFactoryModel("Receiver", {"onHud"});
    Object* object = NewObject();
    ASSERT_TRUE(object->CreateAIController());
    ASSERT_NE(object->GetAIController()->AddAIInstance(receiver), nullptr);
    SetHandle("o", AIStack::kHandleKindObject, object);
    ASSERT_EQ(Run("local a = hud.newAction ( me, 'send' ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeSendEventToObject ) "
                  "hud.pushActionCommandArgument ( a, o ) hud.pushActionCommandArgument ( a, 'Receiver' ) "
                  "hud.pushActionCommandArgument ( a, 'onHud' ) hud.pushActionCommandArgument ( a, 1.5 ) "
                  "hud.pushActionCommandArgument ( a, true ) hud.pushActionCommandArgument ( a, 'text' ) "
                  "hud.pushActionCommandArgument ( a, o ) hud.pushActionCommandArgument ( a, tbl ) "
                  "hud.pushActionCommandArgument ( a, nil ) hud.endActionCommand ( a ) "
                  "hud.callAction ( me, 'send' ) result = 1"),
              "1");
    Frames(1, 0.016f);
    // The frame has run the command, but the event is only queued so far; the model is called in
    // Flush.
    EXPECT_TRUE(oCalls.aCalls.empty());
    Flush();
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].sName, "onHud");
    // The first three arguments choose the object, the model and the handler. Only the six after
    // them arrive as values: 1.5, true, 'text', o, tbl and nil, in the order they were pushed.
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (std::vector<std::string>{"number:1.5", "boolean:true", "string:text",
                                                                       "boolean:true", "boolean:true", "boolean:false"}));
}

// A register filled by one command feeds the next through a run-time value.
TEST_F(HUDPackageActions, BuiltRegisterCarriesTheTagToTheLabel)
{
    // The first command names its register by the plain number 0, the second reads it through a
    // run-time argument. That argument is looked up when the command runs, so the text need not be
    // known while the action is built.
    ASSERT_EQ(Run("local c = hud.newComponent ( me, hud.kComponentTypeLabel, 'Title' ) "
                  "local a = hud.newAction ( me, 'copy' ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeCopyTagToRegister ) "
                  "hud.pushActionCommandArgument ( a, c ) hud.pushActionCommandArgument ( a, 0 ) "
                  "hud.endActionCommand ( a ) "
                  "hud.beginActionCommand ( a, hud.kCommandTypeSetLabelText ) hud.pushActionCommandArgument ( a, c ) "
                  "hud.pushActionCommandRuntimeArgument ( a, hud.kRuntimeValueRegister0 ) hud.endActionCommand ( a ) "
                  "hud.callAction ( me, 'copy' ) result = 1"),
              "1");
    Frames(1, 0.016f);
    // One frame was enough for both commands. The component is fetched again by its tag because c
    // was local to the earlier script.
    EXPECT_EQ(Eval("hud.getLabelText ( hud.getComponent ( me, 'Title' ) )"), "Title");
}

// The tick action sets the opacity to 200, which serves as a mark that a tick took place. A second
// action starts the timer, as the start is a HUD command here.
TEST_F(HUDPackageActions, TimerTicksRunTheirActionAtTheTickTime)
{
    ASSERT_EQ(Run("c = hud.newComponent ( me, hud.kComponentTypeLabel, 'c' ) t = hud.newTimer ( me ) "
                  "local tick = hud.newAction ( me, 'tick' ) "
                  "hud.beginActionCommand ( tick, hud.kCommandTypeSetOpacity ) hud.pushActionCommandArgument ( tick, c ) "
                  "hud.pushActionCommandArgument ( tick, 200 ) hud.endActionCommand ( tick ) "
                  "local start = hud.newAction ( me, 'start' ) "
                  "hud.beginActionCommand ( start, hud.kCommandTypeStartTimer ) "
                  "hud.pushActionCommandArgument ( start, t ) hud.endActionCommand ( start ) "
                  "result = tostring ( hud.setTimerTickTime ( t, 0.5 ) ) .. ' ' .. "
                  "tostring ( hud.setTimerOnTickAction ( t, tick ) ) "),
              "true true");
    // The script made the only timer of this tree, so it is the first entry. GetAt gives the
    // address of the stored pointer, hence the extra dereference.
    HUDTimer* timer = pTree->aTimers.GetCount() ? *pTree->aTimers.GetAt(0) : nullptr;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->fTickTime, 0.5f);
    EXPECT_EQ(timer->pOnTickAction, pTree->GetActionFromTag("tick"));
    ASSERT_EQ(Run("hud.callAction ( me, 'start' ) result = 1"), "1");
    HUDElement* label = Tagged("c");
    std::vector<int> ticks;
    // 14 frames of 0.125 s are 1.75 s. With a tick every 0.5 s, exactly three ticks fit when the
    // first falls in one of the frames 3 to 6, so the test does not depend on the precise frame of
    // the first one.
    for (int frame = 1; frame <= 14; ++frame)
    {
        // Wipes the mark before each frame, so that 200 afterwards means a tick in this very
        // frame.
        label->iOpacity = 0;
        pTree->RunOneFrame(0.125f);
        if (label->iOpacity == 200)
            ticks.push_back(frame);
    }
    ASSERT_EQ(ticks.size(), 3u) << ::testing::PrintToString(ticks);
    // 0.5 s at 0.125 s a frame is four frames between ticks.
    EXPECT_EQ(ticks[1] - ticks[0], 4);
    EXPECT_EQ(ticks[2] - ticks[1], 4);

    // Without both handles nothing changes; the tick time is stored unclamped.
    EXPECT_EQ(Values("hud.setTimerOnTickAction ( t, nil )"), "false");
    EXPECT_EQ(Values("hud.setTimerOnTickAction ( nil, hud.getAction ( me, 'start' ) )"), "false");
    // Neither refused call replaced or cleared the action set earlier.
    EXPECT_EQ(timer->pOnTickAction, pTree->GetActionFromTag("tick"));
    EXPECT_EQ(Values("hud.setTimerTickTime ( t, -2.25 )"), "true");
    EXPECT_EQ(timer->fTickTime, -2.25f);
    // A good handle of the wrong kind, here a component, is refused just as nil is.
    EXPECT_EQ(Values("hud.setTimerTickTime ( c, 1 )"), "false");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
