/*
 * Tests the calls a host makes into the game manager: starting HUD actions through a Lua queue and
 * a HUD queue, and hooking the local user's events. The HostCalls fixture binds a game and creates
 * the action act on player 0's HUD tree; a test queues requests, lets the manager run a frame,
 * then reads the action's call arguments and the log. A started action has to be ended with
 * EndActions before it can be started again. The hook tests feed hand-built event records to
 * SendAIMetaMessage and read what RecordHook stored in a HookCall.
 */
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Game/ClientGameManagerFixture.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "Shell/KVXClient.h"

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::CommandBuffer;
using EngineCore::HUDAction;

// A call argument of an action as text: "n:1.5", "b:1", "s:text".
std::vector<std::string> CallArguments(const HUDAction& action)
{
    // The checks below are EXPECT because GoogleTest's ASSERT macros need a function that returns
    // void.
    std::vector<std::string> shown;
    for (uint8_t i = 0; i < action.GetCallArgumentCount(); ++i)
    {
        const EngineCore::Buffer& value = action.GetCallArgumentValue(i);
        switch (action.GetCallArgumentType(i))
        {
        case HUDAction::kArgumentTypeNumber:
        {
            float number = 0;
            EXPECT_EQ(value.GetDataSize(), 4u);
            // The value is raw bytes with no promise of float alignment, so it is copied instead
            // of cast. %g then drops trailing zeros: 1.5 shows as n:1.5 and 1 as n:1.
            std::memcpy(&number, value.GetData(), 4);
            char text[32];
            std::snprintf(text, sizeof(text), "n:%g", number);
            shown.push_back(text);
            break;
        }
        case HUDAction::kArgumentTypeBoolean:
            EXPECT_EQ(value.GetDataSize(), 1u);
            shown.push_back(std::string("b:") + (value.GetData()[0] ? "1" : "0"));
            break;
        case HUDAction::kArgumentTypeString:
            EXPECT_EQ(value.GetData()[value.GetDataSize() - 1], 0) << "a string keeps its NUL";
            // The text ends at the NUL checked above, so an empty argument is one byte long and
            // shows as s: with nothing after it.
            shown.push_back("s:" + std::string(reinterpret_cast<const char*>(value.GetData())));
            break;
        default:
            // An unexpected type shows as ?, which is in no expected list and so fails the
            // comparison in the test.
            shown.push_back("?");
        }
    }
    return shown;
}

class HostCalls : public ClientGameManager
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before Bind, which leaves the game in pGame; player 0's tree
        // is then taken from there.
        ClientGameManager::SetUp();
        Bind();
        pTree = pGame->GetPlayer(0)->GetHUDTree();
        ASSERT_NE(pTree, nullptr);
        pAction = pTree->CreateAction("act");
        ASSERT_NE(pAction, nullptr);
    }
    // Lets started actions end, as a frame of the HUD does.
    void EndActions() { pTree->RunOneFrame(0.0f); }

    // Both pointers are borrowed from the game's objects and are not freed here.
    EngineCore::HUDTree* pTree = nullptr;
    HUDAction* pAction = nullptr;
};

// The text is cut at commas into at most iCount pieces, and a piece becomes a number, a boolean
// or, failing both, a string. With count 2, "1,true,x" gives 1 and true and leaves x unused; with
// count 3, "a" gives one argument, not three.
TEST_F(HostCalls, LuaCommandsCutTheirArgumentTextAtCommas)
{
    struct Case
    {
        // Signed, because a negative count is a case too: like 0, it passes no arguments and logs
        // no brackets.
        int16_t iCount;
        const char* sText;
        std::vector<std::string> aArguments;
        const char* sLogged;
    };
    // The expected log has ", " for each comma used up, even after the last piece: "1,true,x" cut
    // at 2 logs (1, true, ). Quotes stay part of a Lua argument, and True with a capital is a
    // string.
    const Case cases[] = {
        {2, "1,true,x", {"n:1", "b:1"}, "message: Lua call : act(1, true, ) "},
        {3, "a", {"s:a"}, "message: Lua call : act(a) "},
        {1, "", {"s:"}, "message: Lua call : act() "},
        {0, "ignored", {}, "message: Lua call : act "},
        {-1, "ignored", {}, "message: Lua call : act "},
        {4, "1.5,false,\"q\",-2", {"n:1.5", "b:0", "s:\"q\"", "n:-2"}, "message: Lua call : act(1.5, false, \"q\", -2) "},
        {2, ",", {"s:", "s:"}, "message: Lua call : act(, ) "},
        {1, "True", {"s:True"}, "message: Lua call : act(True) "},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sText);
        oRecorder.Clear();
        ASSERT_TRUE(oManager.AddLuaCommand(String("act"), test.iCount, String(test.sText)));
        // Adding the command only queues it; the action is started by this frame.
        oManager.RunOneFrame();
        EXPECT_EQ(oManager.GetLuaCommandCount(), 0u);
        EXPECT_TRUE(pAction->IsRunning());
        EXPECT_EQ(CallArguments(*pAction), test.aArguments);
        EXPECT_EQ(CountLog(test.sLogged), 1u);
        // An action still running would hold the next case's command in the queue.
        EndActions();
    }
}

// Here a text is one argument, so a comma does not split it. A leading quote marks a string and is
// dropped together with the last character, whatever that is: a quoted 12 stays the string 12,
// while "a,b without a closing quote becomes a, and loses its b. The log shows the texts as they
// were given.
TEST_F(HostCalls, HUDCallsTakeEachArgumentFromItsOwnText)
{
    struct Case
    {
        std::vector<const char*> aTexts;
        uint16_t iCount;
        std::vector<std::string> aArguments;
        const char* sLogged;
    };
    // Of five texts the first four are used and the call still runs, unlike a Lua command with
    // five arguments, which is dropped whole.
    const Case cases[] = {
        {{"\"12\""}, 1, {"s:12"}, "message: Lua call : act : \"12\" "},
        {{"\"a,b"}, 1, {"s:a,"}, "message: Lua call : act : \"a,b "},
        {{"\""}, 1, {"s:"}, "message: Lua call : act : \" "},
        {{"12", "", "true", "x y"}, 4, {"n:12", "s:", "b:1", "s:x y"}, "message: Lua call : act : 12, , true, x y "},
        {{"1", "2", "3", "4", "5"}, 5, {"n:1", "n:2", "n:3", "n:4"}, "message: Lua call : act : 1, 2, 3, 4 "},
        {{}, 0, {}, "message: Lua call : act "},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sLogged);
        oRecorder.Clear();
        // data() of a const vector gives const char* const*, while the call takes const char**,
        // hence the cast.
        ASSERT_TRUE(oManager.CallHUDAction("act", test.iCount, const_cast<const char**>(test.aTexts.data())));
        oManager.RunOneFrame();
        EXPECT_EQ(oManager.GetHUDCallCount(), 0u);
        EXPECT_EQ(CallArguments(*pAction), test.aArguments);
        EXPECT_EQ(CountLog(test.sLogged), 1u);
        EndActions();
    }
    // A null or empty name is refused at once and leaves both queues empty.
    EXPECT_FALSE(oManager.CallHUDAction("", 0, nullptr));
    EXPECT_FALSE(oManager.CallHUDAction(nullptr, 0, nullptr));
    EXPECT_FALSE(oManager.AddLuaCommand(String(), 0, String()));
    EXPECT_EQ(oManager.GetHUDCallCount() + oManager.GetLuaCommandCount(), 0u);
}

// Each queue is worked from its front and stops at a call whose action is still running, so later
// calls wait even when their own action is idle.
TEST_F(HostCalls, ARunningActionHoldsTheQueueBehindIt)
{
    HUDAction* other = pTree->CreateAction("other");
    ASSERT_NE(other, nullptr);
    // act is started directly, past both queues, so that the front entry of each is blocked.
    ASSERT_TRUE(pTree->CallAction(pAction));
    const char* none[] = {nullptr};
    ASSERT_TRUE(oManager.CallHUDAction("act", 0, none));
    ASSERT_TRUE(oManager.CallHUDAction("other", 0, none));
    ASSERT_TRUE(oManager.AddLuaCommand(String("act"), 0, String()));
    ASSERT_TRUE(oManager.AddLuaCommand(String("other"), 0, String()));
    oManager.RunOneFrame();
    EXPECT_EQ(oManager.GetHUDCallCount(), 2u);
    EXPECT_EQ(oManager.GetLuaCommandCount(), 2u);
    EXPECT_FALSE(other->IsRunning());
    // One warning comes from each queue, as both have act at the front.
    EXPECT_EQ(CountLog("warning: Action act already running"), 2u);

    EndActions();
    oManager.RunOneFrame();
    // The Lua queue runs first and starts act; the HUD call for act then waits.
    EXPECT_EQ(oManager.GetLuaCommandCount(), 0u);
    // The Lua queue started act and other in this frame, so the HUD queue still holds its two
    // calls.
    EXPECT_EQ(oManager.GetHUDCallCount(), 2u);
    EndActions();
    // With both actions ended, a single frame starts both HUD calls: a queue is not limited to one
    // call per frame.
    oManager.RunOneFrame();
    EXPECT_EQ(oManager.GetHUDCallCount(), 0u);
    EXPECT_TRUE(pAction->IsRunning());
    EXPECT_TRUE(other->IsRunning());
}

// A command that cannot run must not block its queue: both are removed in the same frame, with one
// warning each.
TEST_F(HostCalls, RequestsThatCannotRunAreDroppedWithALogLine)
{
    ASSERT_TRUE(oManager.AddLuaCommand(String("act"), 5, String("1,2,3,4,5")));
    ASSERT_TRUE(oManager.AddLuaCommand(String("ghost"), 0, String()));
    oManager.RunOneFrame();
    EXPECT_EQ(oManager.GetLuaCommandCount(), 0u);
    EXPECT_FALSE(pAction->IsRunning());
    EXPECT_EQ(CountLog("warning: too much LUA arguments (max = 4)"), 1u);
    EXPECT_EQ(CountLog("warning: No Action found named ghost"), 1u);

    // Without a game requests wait; unbinding the game drops them.
    oManager.InitGame(nullptr, String());
    ASSERT_TRUE(oManager.AddLuaCommand(String("act"), 0, String()));
    ASSERT_TRUE(oManager.CallHUDAction("act", 0, nullptr));
    // A frame with no game bound neither runs the requests nor drops them.
    oManager.RunOneFrame();
    EXPECT_EQ(oManager.GetLuaCommandCount(), 1u);
    EXPECT_EQ(oManager.GetHUDCallCount(), 1u);
    // The queues are emptied here even though no game was bound before the call.
    oManager.InitGame(nullptr, String());
    EXPECT_EQ(oManager.GetLuaCommandCount() + oManager.GetHUDCallCount(), 0u);
}

// What a hook received: its arguments as text and its user data.
struct HookCall
{
    int iCalls = 0;
    std::vector<std::string> aArguments;
    void* pUserData = nullptr;
};

// Has the signature the manager calls and finds its HookCall through userData. iCalls adds up over
// the calls, while aArguments holds the last call's arguments only.
void RecordHook(uint8_t count, const KVXClient_AIVariable* arguments, void* userData)
{
    HookCall& call = *static_cast<HookCall*>(userData);
    ++call.iCalls;
    call.pUserData = userData;
    call.aArguments.clear();
    for (uint8_t i = 0; i < count; ++i)
    {
        char text[64];
        switch (arguments[i].type)
        {
        // Nine significant digits tell any two floats apart, so a number read wrongly cannot round
        // to the expected text.
        case KVXClient_AIVariableTypeNumber: std::snprintf(text, sizeof(text), "n:%.9g", arguments[i].value.number); break;
        case KVXClient_AIVariableTypeBoolean: std::snprintf(text, sizeof(text), "b:%u", arguments[i].value.boolean); break;
        case KVXClient_AIVariableTypeString: std::snprintf(text, sizeof(text), "s:%s", arguments[i].value.string); break;
        default: std::snprintf(text, sizeof(text), "nil"); break;
        }
        // The text is copied into the list, so the record does not depend on the argument memory
        // after the hook returns.
        call.aArguments.push_back(text);
    }
}

// A message queue holding the bytes of records.
struct Queue
{
    explicit Queue(const std::string& records)
    {
        // The length comes from size(), since records contain zero bytes.
        oBuffer.GetBuffer().AddData(static_cast<uint32_t>(records.size()), records.data());
    }
    CommandBuffer oBuffer;
};

// Tags 2 to 7 are integers of 8, 16 and 32 bits, signed before unsigned, so equal bytes read
// differently: 0xFE is -2 under tag 2 and 254 under tag 3. Tag 7's 0x00050003 is 5 * 65536 + 3 =
// 327683. The boolean byte 7 arrives as 1, and the object reference under tag 10 arrives as nil.
TEST_F(HostCalls, HooksReceiveEveryArgumentTagOfTheLocalUsersEvents)
{
    HookCall call;
    ASSERT_TRUE(oManager.InstallCurrentUserEventHook("Car", "onHorn", &RecordHook, &call));
    const std::string arguments = StringArgument("onHorn") + ByteWriter().U8(1).U8(7).sBytes +
                                  ByteWriter().U8(2).U8(0xFE).sBytes + ByteWriter().U8(3).U8(0xFE).sBytes +
                                  ByteWriter().U8(4).U16(0x8000).sBytes + ByteWriter().U8(5).U16(0x8000).sBytes +
                                  ByteWriter().U8(6).U32(0xFFFFFFFF).sBytes +
                                  ByteWriter().U8(7).U32(0x00050003).sBytes + ByteWriter().U8(8).F32(-0.25f).sBytes +
                                  StringArgument("beep") + ByteWriter().U8(10).U32(3).U32(9).sBytes +
                                  ByteWriter().U8(1).U8(0).sBytes;
    // The count of 12 is the handler name plus the 11 arguments the hook gets.
    Queue queue(UserEventRecord(0, "Car", 12, arguments));
    // A hook only looks on: the result false and the cursor at 0 leave the event in the queue for
    // the game's own delivery.
    EXPECT_FALSE(oManager.SendAIMetaMessage(&queue.oBuffer));
    EXPECT_EQ(queue.oBuffer.GetCursor(), 0u);
    ASSERT_EQ(call.iCalls, 1);
    EXPECT_EQ(call.pUserData, &call);
    const std::vector<std::string> expected = {"b:1", "n:-2", "n:254", "n:-32768", "n:32768", "n:-1",
                                               "n:327683", "n:-0.25", "s:beep", "nil", "b:0"};
    EXPECT_EQ(call.aArguments, expected);

    // Another model's or handler's event, and another kind of record, pass by.
    Queue other(UserEventRecord(0, "Car", 1, StringArgument("onStop")));
    EXPECT_FALSE(oManager.SendAIMetaMessage(&other.oBuffer));
    Queue object(ByteWriter().U16(4).U8(1).U8(0).U16(0).sBytes);
    EXPECT_FALSE(oManager.SendAIMetaMessage(&object.oBuffer));
    EXPECT_EQ(call.iCalls, 1);

    // An event the game's own flush delivers reaches the hook on its way.
    EngineCore::MessageManager& messages = *pGame->GetMessageManager();
    // The first argument pushed is the handler name, so the hook gets just the two after it.
    messages.PushMessageArgument("onHorn");
    messages.PushMessageArgument(3.0f);
    messages.PushMessageArgument("loud");
    ASSERT_TRUE(messages.SendAIMessage(pGame->GetPlayer(0), "Car", EngineCore::MessageManager::kAIMessageTypeUserEvent));
    messages.FlushAIMessages();
    EXPECT_EQ(call.iCalls, 2);
    EXPECT_EQ(call.aArguments, (std::vector<std::string>{"n:3", "s:loud"}));
}

// A hook is called with a complete argument list or not at all, and the limit for reading is the
// end of the record, not the end of the queue.
TEST_F(HostCalls, DamagedEventRecordsNeverReachTheirHook)
{
    HookCall call;
    ASSERT_TRUE(oManager.InstallCurrentUserEventHook("Car", "onHorn", &RecordHook, &call));
    const std::string handler = StringArgument("onHorn");
    struct Case
    {
        const char* sName;
        uint8_t iCount;
        std::string sArguments;
    };
    // The counts include the handler name. String lengths include the NUL, so an empty string has
    // length 1 and a length of 0 is damaged. Tag 6 needs 4 bytes and is given 2; tag 10 needs 8
    // and is given 6.
    const Case cases[] = {
        {"more arguments than the record holds", 3, handler + ByteWriter().U8(8).F32(1).sBytes},
        {"a number cut short", 2, handler + ByteWriter().U8(6).U16(1).sBytes},
        {"a string longer than the record", 2, handler + ByteWriter().U8(9).U32(40).Raw("ab\0", 3).sBytes},
        {"a string without its NUL", 2, handler + ByteWriter().U8(9).U32(3).Raw("abc", 3).sBytes},
        {"a string of length 0", 2, handler + ByteWriter().U8(9).U32(0).sBytes},
        {"an object reference cut short", 2, handler + ByteWriter().U8(10).U32(1).U16(0).sBytes},
        {"an unknown tag", 2, handler + ByteWriter().U8(11).U32(1).sBytes},
        {"a tag and nothing else", 2, handler + ByteWriter().U8(1).sBytes},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        oRecorder.Clear();
        // The record's bytes are followed by another record's, which must not be read.
        std::string record = UserEventRecord(0, "Car", test.iCount, test.sArguments);
        // The second record is intact and names the same hook, so iCalls staying 0 also shows that
        // the call does not go on to it after a damaged one.
        Queue queue(record + UserEventRecord(0, "Car", 2, handler + ByteWriter().U8(8).F32(5).sBytes));
        EXPECT_FALSE(oManager.SendAIMetaMessage(&queue.oBuffer));
        EXPECT_EQ(queue.oBuffer.GetCursor(), 0u);
        EXPECT_EQ(call.iCalls, 0);
        EXPECT_EQ(oRecorder.Names("warning: Event 'CaronHorn' not passed to its hook").size(), 1u);
    }
    // A record cut before its handler name is not an event of any hook.
    Queue cut(UserEventRecord(0, "Car", 1, handler).substr(0, 20));
    // Of the 20 bytes, 2 are the size field, 14 the fields up to and including the count, and 4
    // the start of the handler argument, which breaks off inside its length.
    EXPECT_FALSE(oManager.SendAIMetaMessage(&cut.oBuffer));
    EXPECT_EQ(call.iCalls, 0);
}

// Surplus arguments are cut off and the hook still runs: the values 0 to 69 go in and 0 to 63
// arrive, so the last one is n:63.
TEST_F(HostCalls, AnEventWithSeventyArgumentsReachesItsHookWithSixtyFour)
{
    HookCall call;
    ASSERT_TRUE(oManager.InstallCurrentUserEventHook("Car", "onHorn", &RecordHook, &call));
    std::string arguments = StringArgument("onHorn");
    for (int i = 0; i < 70; ++i)
        arguments += ByteWriter().U8(3).U8(static_cast<uint8_t>(i)).sBytes;
    Queue queue(UserEventRecord(0, "Car", 71, arguments));
    EXPECT_FALSE(oManager.SendAIMetaMessage(&queue.oBuffer));
    ASSERT_EQ(call.aArguments.size(), 64u);
    EXPECT_EQ(call.aArguments.back(), "n:63");
}

TEST_F(HostCalls, AHookIsInstalledOncePerModelAndHandler)
{
    HookCall first;
    HookCall second;
    ASSERT_TRUE(oManager.InstallCurrentUserEventHook("Car", "onHorn", &RecordHook, &first));
    // The refused call leaves the first hook in place, which is why the event below reaches first.
    EXPECT_FALSE(oManager.InstallCurrentUserEventHook("Car", "onHorn", &RecordHook, &second));
    // The key is the two names joined: "Ca" and "ronHorn" name the same hook.
    EXPECT_FALSE(oManager.InstallCurrentUserEventHook("Ca", "ronHorn", &RecordHook, &second));
    Queue queue(UserEventRecord(0, "Car", 1, StringArgument("onHorn")));
    oManager.SendAIMetaMessage(&queue.oBuffer);
    EXPECT_EQ(first.iCalls, 1);

    oManager.RemoveCurrentUserEventHook("Car", "onHorn");
    oManager.RemoveCurrentUserEventHook("Car", "onUnknown");
    EXPECT_EQ(oManager.GetEventHookCount(), 0u);
    // The same queue can be sent again because the cursor was left at 0.
    oManager.SendAIMetaMessage(&queue.oBuffer);
    EXPECT_EQ(first.iCalls, 1);
    // Removal has freed the key, so another hook can now take it.
    ASSERT_TRUE(oManager.InstallCurrentUserEventHook("Car", "onHorn", &RecordHook, &second));
    oManager.SendAIMetaMessage(&queue.oBuffer);
    EXPECT_EQ(first.iCalls, 1);
    EXPECT_EQ(second.iCalls, 1);
    EXPECT_EQ(second.pUserData, &second);
    // The record's one argument is the handler name, so the hook is called with none.
    EXPECT_TRUE(second.aArguments.empty());
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
