/*
 * Checks how Lua arguments turn into engine values and into the arguments of queued messages. A
 * test puts handles into Lua globals, then runs a line of Lua that calls a probe; the probe is a
 * plain C function that finds the running fixture through a static pointer and hands its Lua state
 * to the helper. The reading probe leaves its results in a struct on the fixture, while the
 * sending probes leave a message in the game's queue, which is decoded byte by byte and not
 * flushed. Probes therefore work only between the end of SetUp and TearDown.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Fakes/KernelEventRecorder.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A started kernel with a current game, one runtime object and a scene; Lua code runs
// in the game's stack with the probes below as globals.
class AIScriptAPIHelperTest : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(ProvideEmptyGameFile("Helpers"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Helpers"));
        ASSERT_NE(pGame, nullptr);
        oKernel.SetCurrentGame(pGame);
        pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        ASSERT_NE(pObject, nullptr);
        pStack = pGame->GetAIStack();
        lua_State* L = pStack->GetLuaState();
        lua_register(L, "probeSend", &ProbeSend);
        lua_register(L, "probeAISend", &ProbeAISend);
        lua_register(L, "probeRead", &ProbeRead);
        pActive = this;
    }
    void TearDown() override
    {
        // The kernel lets go of the game before the fixture releases its reference, and both come
        // before the kernel is torn down. pGame is still null if SetUp stopped at an early
        // assertion.
        oKernel.SetCurrentGame(nullptr);
        if (pGame)
            pGame->Release();
        pActive = nullptr;
        KernelFixture::TearDown();
    }

    // Globals "obj" (an object handle) and "scn" (a scene handle on the same pointer).
    void MakeHandles()
    {
        pStack->Reset();
        lua_State* L = pStack->GetLuaState();
        uint32_t object = pStack->CreateTemporaryHandle(AIStack::kHandleKindObject, pObject);
        uint32_t scene = pStack->CreateTemporaryHandle(AIStack::kHandleKindScene, pObject);
        // What travels through Lua is the handle's number, not an address: it is widened to
        // pointer size and stored as light userdata, which Lua copies as a plain value and does
        // not follow.
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(object)));
        lua_setglobal(L, "obj");
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(scene)));
        lua_setglobal(L, "scn");
    }

    // Queues the Lua arguments from index 1 on and sends them only if they were accepted. The
    // prefix goes in front of logged errors; keepPositions decides whether a refused handle leaves
    // an empty object in its place or is dropped, so that later arguments move up.
    static int Send(lua_State* L, const char* prefix, bool keepPositions)
    {
        Game* game = pActive->pGame;
        if (AIScriptAPIHelper::PushEventArguments(L, 1, prefix, true, keepPositions))
            game->GetMessageManager()->SendAIMessage(pActive->pObject, "Hero", MessageManager::kAIMessageTypeObjectEvent);
        return 0;
    }
    static int ProbeSend(lua_State* L) { return Send(L, "object.sendEvent ( ) : ", false); }
    static int ProbeAISend(lua_State* L) { return Send(L, "", true); }
    // Reads argument 1 with every conversion.
    static int ProbeRead(lua_State* L)
    {
        Reading& r = pActive->oReading;
        r.fFloat = AIScriptAPIHelper::ReadFloat(L, 1);
        r.iUnsigned = AIScriptAPIHelper::ReadUnsigned(L, 1);
        r.iSigned = AIScriptAPIHelper::ReadSigned(L, 1);
        r.iColor = AIScriptAPIHelper::ReadColorComponent(L, 1);
        r.bBoolean = AIScriptAPIHelper::ReadBoolean(L, 1);
        const char* text = AIScriptAPIHelper::ReadStringOrNull(L, 1);
        r.sString = text ? text : "<none>";
        r.pObject = AIScriptAPIHelper::GetHandle(L, 1, AIStack::kHandleKindObject);
        return AIScriptAPIHelper::PushNeutralResults(L, "nX, bOK, hObject, sName, x, kMode");
    }

    // The arguments of the queued messages, decoded.
    std::vector<std::string> QueuedArguments() const
    {
        // Walks the raw records without consuming them, so messages sent earlier in a test show up
        // again. A record is a 16-bit size, nine bytes skipped here, a length-prefixed name, an
        // argument count and then the tagged arguments. Values are copied with memcpy because
        // nothing aligns them.
        const CommandBuffer& queue = pGame->GetMessageManager()->GetMessageQueue();
        const uint8_t* p = queue.GetData();
        const uint8_t* end = p + queue.GetDataSize();
        std::vector<std::string> out;
        while (p < end)
        {
            uint16_t size = 0;
            std::memcpy(&size, p, 2);
            const uint8_t* recordEnd = p + 2 + size;
            p += 2 + 1 + 8;
            uint32_t nameSize = 0;
            std::memcpy(&nameSize, p, 4);
            p += 4 + nameSize;
            uint8_t count = *p++;
            for (uint8_t i = 0; i < count; ++i)
            {
                uint8_t tag = *p++;
                if (tag == MessageManager::kArgumentBoolean)
                    out.push_back(std::string("b") + char('0' + *p++));
                else if (tag == MessageManager::kArgumentFloat)
                {
                    float f = 0;
                    std::memcpy(&f, p, 4);
                    p += 4;
                    // The fraction is cut off, so 2.5 would read "n2".
                    out.push_back("n" + std::to_string(int64_t(f)));
                }
                else if (tag == MessageManager::kArgumentString)
                {
                    uint32_t length = 0;
                    std::memcpy(&length, p, 4);
                    out.push_back("s" + std::string(reinterpret_cast<const char*>(p + 4)));
                    p += 4 + length;
                }
                else if (tag == MessageManager::kArgumentObject)
                {
                    uint32_t ids[2];
                    std::memcpy(ids, p, 8);
                    p += 8;
                    // Of the two IDs just the second is reported; zero there stands for no object
                    // and reads "o-".
                    out.push_back(ids[1] ? "o" + std::to_string(ids[1]) : "o-");
                }
            }
            // The end was computed from the record's own size, so the next record is found
            // whatever the argument loop consumed.
            p = recordEnd;
        }
        return out;
    }

    struct Reading
    {
        float fFloat;
        uint32_t iUnsigned;
        int32_t iSigned;
        uint8_t iColor;
        bool bBoolean;
        std::string sString;
        void* pObject;
    };

    // A Lua C function gets no argument but the Lua state, so the probes reach the fixture through
    // this pointer.
    static inline AIScriptAPIHelperTest* pActive = nullptr;
    Game* pGame = nullptr;
    Object* pObject = nullptr;
    AIStack* pStack = nullptr;
    Reading oReading{};
};

// Numbers are cut toward zero, so -2.7 reads as -2 signed, and the unsigned reader clamps: -1
// gives 0 and 1e10 gives 4294967295. Truth follows Lua, where 0 and '' count as true and just nil,
// false and a missing argument are false. The scene handle holds the same pointer as "obj" but is
// refused as an object because of its kind.
TEST_F(AIScriptAPIHelperTest, ArgumentReadersConvertLuaValues)
{
    struct Case
    {
        const char* pArgument;
        float fFloat;
        uint32_t iUnsigned;
        int32_t iSigned;
        uint8_t iColor;
        bool bBoolean;
        const char* pString;
        bool bObject;
    } cases[] = {
        {"", 0, 0, 0, 0, false, "<none>", false},
        {"nil", 0, 0, 0, 0, false, "<none>", false},
        {"false", 0, 0, 0, 0, false, "<none>", false},
        {"true", 0, 0, 0, 0, true, "<none>", false},
        {"0", 0, 0, 0, 0, true, "0", false},
        {"-1", -1, 0, -1, 0, true, "-1", false},
        {"2.9", 2.9f, 2, 2, 255, true, "2.9", false},
        {"-2.7", -2.7f, 0, -2, 0, true, "-2.7", false},
        {"1e10", 1e10f, 4294967295u, INT32_MIN, 0, true, "10000000000", false},
        {"1", 1, 1, 1, 255, true, "1", false},
        {"-0.5", -0.5f, 0, 0, 0, true, "-0.5", false},
        {"200", 200, 200, 200, 0, true, "200", false},
        {"'12'", 12, 12, 12, 255, true, "12", false},
        {"''", 0, 0, 0, 0, true, "", false},
        {"'word'", 0, 0, 0, 0, true, "word", false},
        {"obj", 0, 0, 0, 0, true, "<none>", true},
        {"scn", 0, 0, 0, 0, true, "<none>", false},
        {"{}", 0, 0, 0, 0, true, "<none>", false},
    };
    for (const Case& c : cases)
    {
        MakeHandles();
        // The first row calls probeRead() with no argument, which Lua tells apart from an explicit
        // nil. The results stay in globals, so the check after the loop sees those of the last
        // row.
        std::string command = std::string("r1, r2, r3, r4, r5, r6 = probeRead(") + c.pArgument + ")";
        ASSERT_TRUE(pStack->RunCommand(command.c_str())) << c.pArgument;
        EXPECT_FLOAT_EQ(oReading.fFloat, c.fFloat) << c.pArgument;
        EXPECT_EQ(oReading.iUnsigned, c.iUnsigned) << c.pArgument;
        EXPECT_EQ(oReading.iSigned, c.iSigned) << c.pArgument;
        EXPECT_EQ(oReading.iColor, c.iColor) << c.pArgument;
        EXPECT_EQ(oReading.bBoolean, c.bBoolean) << c.pArgument;
        EXPECT_EQ(oReading.sString, c.pString) << c.pArgument;
        EXPECT_EQ(oReading.pObject != nullptr, c.bObject) << c.pArgument;
    }
    // The neutral results of "nX, bOK, hObject, sName, x, kMode".
    ASSERT_TRUE(pStack->RunCommand("assert(r1 == 0 and r2 == false and r3 == nil and r4 == nil and r5 == 0)"));
}

// The first read proves that the handle resolves to the object, so the null after the reset can
// only come from the emptied table; the global "obj" still holds the old number.
TEST_F(AIScriptAPIHelperTest, StaleAndForeignHandlesAreUnknown)
{
    MakeHandles();
    ASSERT_TRUE(pStack->RunCommand("probeRead(obj)"));
    EXPECT_EQ(oReading.pObject, pObject);
    // After the table is emptied, the stored ID names nothing.
    pStack->Reset();
    ASSERT_TRUE(pStack->RunCommand("probeRead(obj)"));
    EXPECT_EQ(oReading.pObject, nullptr);
}

// Ten arguments go in and eight come out, the event name first: the table and the scene handle are
// dropped with one error each. Numbers travel as 32-bit floats, which cannot hold 16777217 and
// give 16777216; nil becomes an empty object, and '7' stays a string.
TEST_F(AIScriptAPIHelperTest, EventArgumentsFollowTheLuaTypes)
{
    MakeHandles();
    ASSERT_TRUE(pStack->RunCommand("probeSend('onHit', 1, true, 'text', obj, nil, {}, 16777217, '7', scn)"));
    const std::string objectID = "o" + std::to_string(pObject->GetID());
    EXPECT_EQ(QueuedArguments(),
              (std::vector<std::string>{"sonHit", "n1", "b1", "stext", objectID, "o-", "n16777216", "s7"}));
    EXPECT_EQ(oRecorder.Find("error: object.sendEvent ( ) : Unsupported argument : please contact support (because it "
                             "should be)")
                  .size(),
              1u);
    EXPECT_EQ(oRecorder.Find("error: object.sendEvent ( ) : Unsupported handle argument type : only use object handles")
                  .size(),
              1u);
}

TEST_F(AIScriptAPIHelperTest, AIEventsKeepPositionsOfRefusedHandles)
{
    MakeHandles();
    ASSERT_TRUE(pStack->RunCommand("probeAISend('onHit', scn, 5)"));
    // The refused scene handle leaves "o-" behind, so 5 is still the third argument.
    EXPECT_EQ(QueuedArguments(), (std::vector<std::string>{"sonHit", "o-", "n5"}));
    EXPECT_EQ(oRecorder.Find("error: Unsupported handle argument type : only use object handles").size(), 1u);
    // Without an event name nothing is pushed or sent.
    ASSERT_TRUE(pStack->RunCommand("probeAISend({}, 5)"));
    // These three are the arguments of the first message, which is still queued; a second message
    // would have raised the count.
    EXPECT_EQ(QueuedArguments().size(), 3u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
