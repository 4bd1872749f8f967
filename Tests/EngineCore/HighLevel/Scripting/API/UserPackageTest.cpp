// The user package as scripts see it: its rows, a user's ID, scene and locality, its
// sound source, its cameras, and events sent and posted to its AI models.
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_User.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"

#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;

// The rows in the order the package must have them; the two hidden ones at the end have empty
// texts. The table serves twice: RowsStandInTheirOrder compares the package with it, and
// EveryRowAnswersEveryArgumentType calls every name in it, so a row added here is covered by both.
const ScriptPackageRow kUserRows[] = {
    {"getSceneName", "sName", "hUser"},
    {"isLocal", "bLocal", "hUser"},
    {"getID", "nID", "hUser"},
    {"sendEvent", "", "hUser, sAIModel, sEvent, ..."},
    {"postEvent", "", "hUser, nDelay, sAIModel, sEvent, ..."},
    {"setLocalSoundSourceObject", "", "hUser, hObject"},
    {"getLocalSoundSourceObject", "hObject", "hUser"},
    {"setLocalSoundSourceRolloffFactor", "", "hUser, nFactor"},
    {"getLocalSoundSourceRolloffFactor", "nFactor", "hUser"},
    {"setLocalSoundSourceReferenceDistance", "", "hUser, nDistance"},
    {"getLocalSoundSourceReferenceDistance", "nDistance", "hUser"},
    {"getMainCamera", "", "", ScriptAPIPackage::kFunctionFlagHidden},
    {"getMainObject", "", "", ScriptAPIPackage::kFunctionFlagHidden},
};

// An expression and the text its value must give. In the sound source test some entries are whole
// chunks that assign result themselves.
struct Answer
{
    const char* sExpression;
    const char* sResult;
};

// A running game whose current user is "me"; "remote" is a remote user with a main
// camera and object of its own; "unknown" is a handle naming no user.
class UserPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        pUser = StartUser();
        ASSERT_NE(pUser, nullptr);
        // The ID is 2147483650 in decimal, above the signed 32-bit range, so a script reading it
        // back also shows that it does not turn negative.
        pRemote = pGame->CreatePlayer(0x80000002u, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        ASSERT_NE(pRemote, nullptr);
        pRemote->SetLocal(false);
        pCamera = NewObject();
        pBody = NewObject();
        ASSERT_TRUE(pCamera->CreateAttributes(Object::kTypeCamera));
        // Both users get the same camera and body. When a script receives nil for the remote user,
        // that comes from its not being local and not from a missing object.
        pRemote->SetMainCamera(pCamera);
        pRemote->SetMainObject(pBody);
        pUser->SetMainCamera(pCamera);
        pUser->SetMainObject(pBody);
        MakeHandles();
    }

    // Every call into an AI instance empties the handle table: the handles are made
    // again after each frame.
    void MakeHandles()
    {
        SetHandle("me", AIStack::kHandleKindUser, pUser);
        SetHandle("remote", AIStack::kHandleKindUser, pRemote);
        SetHandle("camera", AIStack::kHandleKindObject, pCamera);
        SetHandle("body", AIStack::kHandleKindObject, pBody);
        lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
        lua_setglobal(pStack->GetLuaState(), "unknown");
    }

    // Runs the message part of one frame. Posted messages are aged by elapsed before the flush, so
    // one that comes due is delivered in this same call. Only the handles of MakeHandles are
    // renewed; a handle a test made itself, such as other, has to be set again before it is used.
    void Frame(float elapsed)
    {
        pGame->GetMessageManager()->UpdateAIPendingMessages(elapsed);
        pGame->GetMessageManager()->FlushAIMessages();
        MakeHandles();
    }

    GamePlayer* pUser = nullptr;
    GamePlayer* pRemote = nullptr;
    Object* pCamera = nullptr;
    Object* pBody = nullptr;
    AICallRecorder oCalls{&oRecorder};
};

TEST_F(UserPackage, RowsStandInTheirOrder)
{
    ExpectPackageRows(oAIScriptAPI_User, kUserRows, std::size(kUserRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    EXPECT_EQ(oAIScriptAPI_User.GetConstantsCount(), 0u);
}

TEST_F(UserPackage, IdentityLocalityAndCamerasOfLocalAndRemoteUsers)
{
    // The answers keep only a pointer into this string, so it must live as long as the array.
    const std::string myID = std::to_string(pUser->GetID());
    // The rows with select count the returned values: a refused camera or object is still one
    // value, nil, and not an empty return.
    const Answer answers[] = {
        {"user.isLocal ( me )", "true"},
        {"user.isLocal ( remote )", "false"},
        {"user.isLocal ( unknown )", "false"},
        {"user.getID ( me )", myID.c_str()},
        {"user.getID ( remote )", "2147483650"},
        {"user.getID ( unknown )", "0"},
        {"object.isEqualTo ( user.getMainCamera ( me ), camera )", "true"},
        {"object.isEqualTo ( user.getMainObject ( me ), body )", "true"},
        // A remote user's objects are not handed out, though it has them.
        {"user.getMainCamera ( remote )", "nil"},
        {"user.getMainObject ( remote )", "nil"},
        {"user.getMainCamera ( unknown )", "nil"},
        {"select ( '#', user.getMainCamera ( remote ) )", "1"},
        {"select ( '#', user.getMainObject ( unknown ) )", "1"},
    };
    for (const Answer& answer : answers)
        EXPECT_EQ(Eval(answer.sExpression), answer.sResult) << answer.sExpression;
}

TEST_F(UserPackage, TheSceneNameIsEmptyWithoutAReferencedScene)
{
    pGame->AddReferencedScene(String("Level"), 0);
    // Referenced scenes are looked up by the CRC-32 of their name, so this is the ID a user
    // carries while in "Level". The IDs 0 and 12345 match no reference and give an empty name.
    const uint32_t level = Crc32::Compute("Level");
    ASSERT_NE(pGame->GetReferencedScene(level), nullptr);
    struct Case
    {
        uint32_t iSceneID;
        const char* sName;
    };
    for (const Case& test : {Case{level, "Level"}, Case{0, ""}, Case{12345, ""}})
    {
        pRemote->SetCurrentSceneID(test.iSceneID);
        EXPECT_EQ(Eval("user.getSceneName ( remote )"), test.sName) << test.iSceneID;
        // The comparison above sees only text, so the type is checked apart to make sure that a
        // string comes back.
        EXPECT_EQ(Eval("type ( user.getSceneName ( remote ) )"), "string");
    }
    EXPECT_EQ(Eval("user.getSceneName ( unknown )"), "");
    EXPECT_EQ(Eval("type ( user.getSceneName ( unknown ) )"), "string");
}

// The rows run in order on the same remote user, and later ones read what earlier ones set. The
// distance goes to 2.5 and then, given -1, to 0. The rolloff factor of me still reads 1 after the
// remote user's was clamped to 0, so the setting belongs to each user. Passing an unknown object
// clears the source just as nil does.
TEST_F(UserPackage, SoundSourceSettersPushNothingAndClampNegatives)
{
    const Answer answers[] = {
        {"select ( '#', user.setLocalSoundSourceRolloffFactor ( remote, -2 ) )", "0"},
        {"user.getLocalSoundSourceRolloffFactor ( remote )", "0"},
        {"select ( '#', user.setLocalSoundSourceReferenceDistance ( remote, 2.5 ) )", "0"},
        {"user.getLocalSoundSourceReferenceDistance ( remote )", "2.5"},
        {"user.setLocalSoundSourceReferenceDistance ( remote, -1 ) "
         "result = user.getLocalSoundSourceReferenceDistance ( remote )",
         "0"},
        {"user.getLocalSoundSourceRolloffFactor ( me )", "1"},
        {"user.getLocalSoundSourceRolloffFactor ( unknown )", "0"},
        {"user.getLocalSoundSourceObject ( remote )", "nil"},
        {"select ( '#', user.setLocalSoundSourceObject ( remote, body ) )", "0"},
        {"object.isEqualTo ( user.getLocalSoundSourceObject ( remote ), body )", "true"},
        {"user.setLocalSoundSourceObject ( remote, nil ) result = user.getLocalSoundSourceObject ( remote )", "nil"},
        {"user.setLocalSoundSourceObject ( remote, body ) user.setLocalSoundSourceObject ( remote, unknown ) "
         "result = user.getLocalSoundSourceObject ( remote )",
         "nil"},
        {"user.getLocalSoundSourceObject ( unknown )", "nil"},
    };
    for (const Answer& answer : answers)
    {
        const std::string chunk = answer.sExpression;
        // Eval is for bare expressions. An entry that contains the word result is a full chunk and
        // goes to Run.
        EXPECT_EQ(chunk.find("result") == std::string::npos ? Eval(chunk) : Run(chunk), answer.sResult) << chunk;
    }
    EXPECT_EQ(pRemote->GetSoundSourceObject(), nullptr);
    // Naming an unknown user must not fall back on another one: the remote user's source was empty
    // and stays so.
    Run("user.setLocalSoundSourceObject ( unknown, body )");
    EXPECT_EQ(pRemote->GetSoundSourceObject(), nullptr);
}

// Sending only queues the event, and the handler runs in the flush inside Frame. So the record is
// checked as empty before the frame and as filled after it.
TEST_F(UserPackage, EventsReachTheUsersModelAtTheNextFlush)
{
    AIModel* receiver = NewFactoryModel("Receiver", {"onPing"});
    ASSERT_TRUE(pUser->GetAIController()->AddAIInstance(receiver));
    Object* other = NewObject();
    SetHandle("other", AIStack::kHandleKindObject, other);
    const std::string otherText =
        "object:" + std::to_string(other->GetSceneID()) + "/" + std::to_string(other->GetID());

    EXPECT_EQ(Run("result = select ( '#', user.sendEvent ( me, 'Receiver', 'onPing', 1, true, 'x', other, nil ) )"),
              "0");
    EXPECT_TRUE(oCalls.Arguments("onPing").empty());
    Frame(0.016f);
    EXPECT_EQ(oCalls.Arguments("onPing"),
              std::vector<std::string>{"number:1 boolean:true string:x " + otherText + " nil"});

    // Cleared so that the next comparison sees only the calls made after this point.
    oCalls.aCalls.clear();
    {
        LogLines log;
        SetHandle("other", AIStack::kHandleKindObject, other);
        Run("user.sendEvent ( me, 'Receiver', 'onPing', 1, { }, 'after' )");
        EXPECT_EQ(log.Count('w', 5, "Unsupported argument : please contact support (because it should be)"), 1u);
    }
    Frame(0.016f);
    // The table argument was dropped with one warning, and the argument after it still arrived,
    // moved up by one place.
    EXPECT_EQ(oCalls.Arguments("onPing"), std::vector<std::string>{"number:1 string:after"});

    // An unknown user gets nothing.
    oCalls.aCalls.clear();
    Run("user.sendEvent ( unknown, 'Receiver', 'onPing', 2 )");
    Frame(0.016f);
    EXPECT_TRUE(oCalls.Arguments("onPing").empty());

    EXPECT_EQ(Run("result = select ( '#', user.postEvent ( me, 0.5, 'Receiver', 'onPing', 'late' ) )"), "0");
    // The delay of 0.5 is used up across frames: 0.016 + 0.3 = 0.316 is too early, and the next
    // 0.3 brings it to 0.616, so the event arrives in the third frame.
    Frame(0.016f);
    Frame(0.3f);
    EXPECT_TRUE(oCalls.Arguments("onPing").empty());
    Frame(0.3f);
    EXPECT_EQ(oCalls.Arguments("onPing"), std::vector<std::string>{"string:late"});
}

// Each row is called with 10 x 5 pairs of values and once with no arguments. pcall returns true
// only if no Lua error was raised, so wrong types have to be absorbed by the functions themselves.
// The results are not looked at.
TEST_F(UserPackage, EveryRowAnswersEveryArgumentType)
{
    const char* const values[] = {"nil", "true", "-1", "1e10", "'text'", "{ }", "print", "unknown", "camera", "me"};
    for (const ScriptPackageRow& row : kUserRows)
    {
        const std::string function = std::string("user.") + row.sName;
        for (const char* first : values)
            for (const char* second : {"nil", "0", "'Receiver'", "camera", "{ }"})
            {
                // The first value is used again as the fourth argument, so the odd types also
                // reach the event name and the first extra argument of sendEvent.
                const std::string arguments = std::string(first) + ", " + second + ", " + second + ", " + first;
                EXPECT_EQ(Run("result = pcall ( " + function + ", " + arguments + " )"), "true")
                    << function << " ( " << arguments << " )";
            }
        EXPECT_EQ(Run("result = pcall ( " + function + " )"), "true") << function;
    }
    // Flushes what the event rows may have queued, so that delivery is exercised with these
    // arguments too.
    Frame(1.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
