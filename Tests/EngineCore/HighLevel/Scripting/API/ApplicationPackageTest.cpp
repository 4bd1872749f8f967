// The application package as scripts see it: its rows and constants, the game's users
// and scenes, the current user's cameras, frame timing and options, and every row
// called with arguments of every type.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;

// Name, results, arguments and, for some rows, flags, in the package's own order. Position is part
// of the check: the first row is 0, the unset row is 30 and the hidden remove row is 53, and the
// order test uses those two numbers. A row inserted above them shifts both. The last test also
// walks this table, so a new row is called with every argument mix without further work.
const ScriptPackageRow kApplicationRows[] = {
    {"getName", "sName", ""},
    {"getPackDirectory", "sDirectory", ""},
    {"getUserCount", "nCount", ""},
    {"getUserAt", "hUser", "nIndex"},
    {"getUser", "hUser", "nID"},
    {"getCurrentUser", "hUser", ""},
    {"getCurrentUserScene", "hScene", ""},
    {"getCurrentUserSceneName", "sName", ""},
    {"setCurrentUserScene", "bOK", "sName, sStreamingURL=\"\""},
    {"getCurrentUserSceneTaggedObject", "hObject", "sObjectTag"},
    {"playOverlayExternalMovie", "bOK", "sPath"},
    {"playOverlayMovie", "bOK", "sName"},
    {"stopOverlayMovie", "bOK", ""},
    {"isOverlayMoviePlaying", "bYes", ""},
    {"startCurrentUserScenePreloading", "bOK", "sName"},
    {"getCurrentUserScenePreloadingStatus", "nStatus", ""},
    {"forceModelToStayLoaded", "", "sModelName, bForce"},
    {"forceResourceToStayLoaded", "", "sResourceName, kResourceType, bForce"},
    {"getCurrentUserMainCamera", "hObject", ""},
    {"getCurrentUserActiveCamera", "hObject", ""},
    {"setCurrentUserActiveCamera", "", "hCamera"},
    {"resetCurrentUserActiveCamera", "", ""},
    {"getCurrentUserViewportAspectRatio", "nValue", ""},
    {"getCurrentUserViewportWidth", "nValue", ""},
    {"getCurrentUserViewportHeight", "nValue", ""},
    {"saveCurrentUserViewportToTexture", "bOK", "sTextureName, nWidth, nHeight"},
    {"getCurrentUserEnvironmentVariableCount", "nCount", ""},
    {"getCurrentUserEnvironmentVariableNameAt", "sName", "nIndex"},
    {"setCurrentUserEnvironmentVariable", "", "sName, Value"},
    {"getCurrentUserEnvironmentVariable", "vValue", "sName"},
    {"unsetCurrentUserEnvironmentVariable", "", "sName"},
    {"clearCurrentUserEnvironment", "", ""},
    {"saveCurrentUserEnvironment", "bOK", ""},
    {"setCurrentUserEnvironmentName", "", "sName"},
    {"loadCurrentUserEnvironment", "bOK", "sName"},
    {"saveCurrentUserScreen", "", "sFileName, nWidth, nHeight", ScriptAPIPackage::kFunctionFlagHidden},
    {"getCurrentUserEnvironmentVariableStatus", "nStatus", "sName"},
    {"saveCurrentUserEnvironmentVariable", "", "sName"},
    {"loadCurrentUserEnvironmentVariable", "", "sName"},
    {"setCurrentUserEnvironmentURL", "", "sURL"},
    {"getCurrentUserEnvironmentURL", "sURL", ""},
    {"getLastFrameTime", "nTime", ""},
    {"getAverageFrameTime", "nTime", ""},
    {"setMinFrameTime", "", "nTime"},
    {"setMaxFrameTime", "", "nTime"},
    {"getTotalFrameTime", "nTime", ""},
    {"resetTotalFrameTime", "", "nInitialTime"},
    {"resetAverageFrameTime", "", "nSampleCount"},
    {"setOption", "", "kOption, nValue"},
    {"getOption", "nValue", "kOption"},
    {"restart", "", ""},
    {"quit", "", ""},
    {"getCurrentUserMainObject", "hObject", "", ScriptAPIPackage::kFunctionFlagHidden},
    {"removeCurrentUserEnvironmentVariable", "", "sName", ScriptAPIPackage::kFunctionFlagHidden},
};

// A constant's name and number. The values are small whole numbers, which a float holds exactly,
// so they can be compared for equality.
struct Constant
{
    const char* sName;
    float fValue;
};

// The order is the package's, not that of the values: kStatusSaving (3) comes first. Numbers are
// unique only within a group, so 4 is both kOptionSwapInterval and kResourceTypeFont. The option
// numbers have gaps, for example between 4 and 9.
const Constant kApplicationConstants[] = {
    {"kStatusSaving", 3},
    {"kStatusLoading", 2},
    {"kStatusReady", 0},
    {"kStatusNone", 1},
    {"kOptionFullscreen", 0},
    {"kOptionTexturesQuality", 1},
    {"kOptionDynamicShadowsQuality", 2},
    {"kOptionSwapInterval", 4},
    {"kOptionTerrainsQuality", 9},
    {"kOptionNetworkStreams", 10},
    {"kOptionShadersQuality", 11},
    {"kOptionViewportRotation", 12},
    {"kOptionAutomaticVirtualKeyboard", 13},
    {"kOptionFullscreenWidth", 14},
    {"kOptionFullscreenHeight", 15},
    {"kOptionDynamicShadowsBufferCount", 16},
    {"kOptionDynamicShadowsBufferSize", 17},
    {"kOptionDynamicShadowsScreenSpaceBlur", 18},
    {"kOptionDynamicShadowsPCFSampleCount", 19},
    {"kOptionDynamicShadowsConstantSampling", 20},
    {"kOptionHardwareOcclusion", 21},
    {"kOptionAudioMasterVolume", 22},
    {"kResourceTypeAnimBank", 10},
    {"kResourceTypeFont", 4},
    {"kResourceTypeHUD", 19},
    {"kResourceTypeMaterial", 3},
    {"kResourceTypeMesh", 2},
    {"kResourceTypeParticle", 14},
    {"kResourceTypeSoundBank", 18},
    {"kResourceTypeTexture", 1},
    {"kResourceTypeTextureClip", 17},
    {"kResourceTypeTrail", 20},
};

// An expression and its printed answer. The camera test also puts whole chunks in the first field,
// which set result themselves.
struct Answer
{
    const char* sExpression;
    const char* sResult;
};

// The package's fixture, with a work folder where scenes are saved and loaded from.
class ApplicationPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        // The kernel is shared beyond this fixture, so the path set here has to be taken back in
        // TearDown.
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        // The folder exists before any test saves a scene through ReferencedScene.
        std::filesystem::create_directories(oFolder.Join("Scenes"));
    }
    void TearDown() override
    {
        // The base fixture is torn down while the work path still points at the folder; the path
        // is reset after that.
        ScriptPackageFixture::TearDown();
        oKernel.SetWorkPath(String());
    }

    // A referenced scene of the game with that name; with a file when saved.
    Scene* ReferencedScene(const char* name, bool saved)
    {
        // The scene is referenced by name but looked up by the CRC32 of that same name, so both
        // calls must get identical text.
        pGame->AddReferencedScene(String(name), 0);
        Scene* scene = pGame->GetReferencedScene(Crc32::Compute(name));
        // A function that returns a value cannot use ASSERT, so a failure here is recorded and
        // null is returned. Callers that use the pointer check it themselves.
        EXPECT_NE(scene, nullptr) << name;
        // Without saved, the scene is known to the game but has no file, which is how a change to
        // it is made to fail.
        if (scene && saved)
        {
            EXPECT_TRUE(scene->Save()) << name;
        }
        return scene;
    }

    // Counts the message lines of category 5 that announce a change to this name. The log must
    // have been created before the call under test.
    size_t ChangeLines(const LogLines& log, const char* name) const
    {
        return log.Count('m', 5, std::string("Changing current user scene to : '") + name + "'");
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the folder outlasts
    // every use of the work path.
    Quarrion::Tests::TemporaryFolder oFolder;
};

TEST_F(ApplicationPackage, RowsAndConstantsStandInTheirOrder)
{
    // The shared row check is a free function, so it gets this fixture's Eval as a callback for
    // looking at the rows from the script side.
    ExpectPackageRows(oAIScriptAPI_Application, kApplicationRows, std::size(kApplicationRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    // The hidden remove row runs the function of the unset row.
    EXPECT_EQ(oAIScriptAPI_Application.GetFunctionAt(53)->pFunction,
              oAIScriptAPI_Application.GetFunctionAt(30)->pFunction);
    // The loop takes its indexes from the table, so a package with fewer constants must stop the
    // test here.
    ASSERT_EQ(oAIScriptAPI_Application.GetConstantsCount(), std::size(kApplicationConstants));
    for (size_t i = 0; i < std::size(kApplicationConstants); ++i)
    {
        const ScriptAPIPackage::ConstantDesc* constant = oAIScriptAPI_Application.GetConstantAt(uint32_t(i));
        EXPECT_STREQ(constant->pName, kApplicationConstants[i].sName) << i;
        EXPECT_EQ(constant->fNumber, kApplicationConstants[i].fValue) << kApplicationConstants[i].sName;
        // A script prints 22 without decimals, while std::to_string of the float would give
        // 22.000000, hence the int.
        EXPECT_EQ(Eval(std::string("application.") + kApplicationConstants[i].sName),
                  std::to_string(int(kApplicationConstants[i].fValue)));
    }
}

TEST_F(ApplicationPackage, ScenesChangeByNameAndTheOldOneIsQueuedForUnloading)
{
    ASSERT_NE(StartUser(), nullptr);
    Scene* level = ReferencedScene("Level", true);
    Scene* other = ReferencedScene("Other", true);
    ReferencedScene("Lost", false);
    ASSERT_TRUE(level && other);
    // Taken after the three scenes are added. Comparing it again at the end shows that the unknown
    // name 'Nowhere' added no reference.
    const uint32_t referenced = pGame->GetReferencedSceneCount();

    // One call and the state expected right after it, with the whole unload queue and not just
    // what the call added.
    struct Case
    {
        const char* sCall;
        const char* sAnswer;
        Scene* pCurrent;
        size_t iChangeLines; // of the name called
        std::vector<uint32_t> aQueued;
    };
    // The rows form one sequence, each starting where the last ended, so they cannot be reordered.
    // Leaving Level queues it, and the failed change to Lost queues Other and leaves no scene
    // current. Level then becomes current again but stays in the queue, so leaving it for Nowhere
    // adds no second entry.
    const Case cases[] = {
        {"application.setCurrentUserScene ( 'Level' )", "true", level, 1, {}},
        // The current scene again: nothing logged, nothing unloaded.
        {"application.setCurrentUserScene ( 'Level' )", "true", level, 0, {}},
        {"application.setCurrentUserScene ( 'Other' )", "true", other, 1, {level->GetID()}},
        // A scene whose file is missing: the old one goes all the same.
        {"application.setCurrentUserScene ( 'Lost' )", "false", nullptr, 1, {level->GetID(), other->GetID()}},
        {"application.setCurrentUserScene ( 'Level' )", "true", level, 1, {level->GetID(), other->GetID()}},
        // A scene queued already is queued once.
        {"application.setCurrentUserScene ( 'Nowhere' )", "false", nullptr, 1, {level->GetID(), other->GetID()}},
        // No scene to no scene is no change.
        {"application.setCurrentUserScene ( 'Nowhere' )", "true", nullptr, 0, {level->GetID(), other->GetID()}},
    };
    for (const Case& test : cases)
    {
        // A new log for each row keeps the count to the lines of one call.
        LogLines log;
        // Cuts the name out of the call in two steps: first all after the opening quote, such as
        // Level' ), and below all before the next quote, leaving Level.
        const std::string name = std::string(test.sCall).substr(std::string(test.sCall).find('\'') + 1);
        EXPECT_EQ(Eval(test.sCall), test.sAnswer) << test.sCall;
        EXPECT_EQ(pGame->GetCurrentPlayerScene(), test.pCurrent) << test.sCall;
        EXPECT_EQ(ChangeLines(log, name.substr(0, name.find('\'')).c_str()), test.iChangeLines) << test.sCall;
        const Array<uint32_t>& queued = pGame->GetReferencedScenesToUnload();
        EXPECT_EQ(std::vector<uint32_t>(queued.begin(), queued.end()), test.aQueued) << test.sCall;
    }
    EXPECT_EQ(pGame->GetReferencedSceneCount(), referenced);
    // The last row left no current scene, so the name and the scene both read as nil.
    EXPECT_EQ(Eval("application.getCurrentUserSceneName ( )"), "nil");
    EXPECT_EQ(Eval("application.getCurrentUserScene ( )"), "nil");
    // In Lua, and gives its second operand only when the first is true, so the name appears only
    // if the change succeeded; a failed one would print false.
    EXPECT_EQ(Eval("application.setCurrentUserScene ( 'Other' ) and application.getCurrentUserSceneName ( )"), "Other");
    EXPECT_EQ(Eval("application.getCurrentUserScene ( ) ~= nil"), "true");
}

TEST_F(ApplicationPackage, AScenePathIsReferencedOnceWithItsOwnFlags)
{
    ASSERT_NE(StartUser(), nullptr);
    const uint32_t referenced = pGame->GetReferencedSceneCount();
    // Both calls fail because the scene has no file. The second finds the reference the first one
    // made, so the count grows by one in total. Since a failed change leaves no scene current, the
    // second call is a change again and logs its line too.
    for (int call = 0; call < 2; ++call)
    {
        LogLines log;
        EXPECT_EQ(Eval("application.setCurrentUserScene ( 'Folder/Scene' )"), "false");
        EXPECT_EQ(ChangeLines(log, "Folder/Scene"), 1u);
    }
    ASSERT_EQ(pGame->GetReferencedSceneCount(), referenced + 1);
    const Scene* scene = pGame->GetReferencedScene(Crc32::Compute("Folder/Scene"));
    ASSERT_NE(scene, nullptr);
    // The flags belong to the game's entry for the scene and not to the scene, so the entry is
    // searched for by its scene pointer.
    for (uint32_t i = 0; i < pGame->GetReferencedSceneCount(); ++i)
        if (pGame->GetReferencedSceneAt(i)->pScene == scene)
        {
            EXPECT_EQ(pGame->GetReferencedSceneAt(i)->iFlags, 3u);
        }
    // A plain name must be referenced already.
    EXPECT_EQ(Eval("application.startCurrentUserScenePreloading ( 'Plain' )"), "false");
    // 'Plain' has no folder part, so unlike 'Folder/Scene' it was refused without being added.
    EXPECT_EQ(pGame->GetReferencedSceneCount(), referenced + 1);
}

TEST_F(ApplicationPackage, TheStreamingAddressReachesTheTerrainOnlyWithTwoArguments)
{
    ASSERT_NE(StartUser(), nullptr);
    Scene* land = ReferencedScene("Land", true);
    ReferencedScene("Level", true);
    // Land is loaded before its terrain is created. The terrain lives in memory only, since the
    // scene is not saved again afterwards.
    ASSERT_TRUE(land && land->Load());
    ASSERT_TRUE(land->CreateTerrain());
    // The pointer is used through all the rows. Leaving Land merely queues the scene for
    // unloading, and nothing here works through that queue.
    Terrain* terrain = land->GetTerrain();
    struct Case
    {
        const char* sCall;
        const char* sAddress;
    };
    // The rows build on each other. An address given while Land is already current is dropped, and
    // one given for Level does not touch Land's terrain. The fourth row makes a real change with
    // exactly two arguments, so its address arrives. The sixth row has three arguments: the scene
    // changes but the address stays. In the last row an explicit nil still counts as the second
    // argument and clears the address.
    const Case cases[] = {
        {"application.setCurrentUserScene ( 'Land' )", ""},
        {"application.setCurrentUserScene ( 'Land', 'http://x/land' )", ""}, // current already
        {"application.setCurrentUserScene ( 'Level', 'http://x/level' )", ""},
        // The terrain ends its streaming address with a slash.
        {"application.setCurrentUserScene ( 'Land', 'http://x/land' )", "http://x/land/"},
        {"application.setCurrentUserScene ( 'Level' )", "http://x/land/"},
        {"application.setCurrentUserScene ( 'Land', 'http://x/other', 3 )", "http://x/land/"},
        {"application.setCurrentUserScene ( 'Level' )", "http://x/land/"},
        {"application.setCurrentUserScene ( 'Land', nil )", ""},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(Eval(test.sCall), "true") << test.sCall;
        // A String without text may have a null buffer, and EXPECT_STREQ treats null and an empty
        // text as different, so null is turned into an empty text first.
        EXPECT_STREQ(terrain->GetDatasURL().GetBuffer() ? terrain->GetDatasURL().GetBuffer() : "", test.sAddress)
            << test.sCall;
    }
}

TEST_F(ApplicationPackage, PreloadingStartsForAnotherSceneOnly)
{
    ASSERT_NE(StartUser(), nullptr);
    ReferencedScene("Level", true);
    Scene* other = ReferencedScene("Other", true);
    ASSERT_EQ(Eval("application.setCurrentUserScene ( 'Level' )"), "true");
    // With no preloading under way the status is -1, which the checks at the end rely on to tell
    // that one has begun.
    EXPECT_EQ(Eval("application.getCurrentUserScenePreloadingStatus ( )"), "-1");
    {
        // The inner block ends this log before the next one is created.
        LogLines log;
        // The current scene needs no preloading, so the answer is true although nothing starts. An
        // unknown scene answers false.
        EXPECT_EQ(Eval("application.startCurrentUserScenePreloading ( 'Level' )"), "true");
        EXPECT_EQ(Eval("application.startCurrentUserScenePreloading ( 'Nowhere' )"), "false");
        EXPECT_EQ(pGame->GetPreloadingScene(), nullptr);
        // The log must be empty altogether, so neither of the two calls may warn or announce a
        // preload.
        EXPECT_TRUE(log.Get().empty());
    }
    LogLines log;
    EXPECT_EQ(Eval("application.startCurrentUserScenePreloading ( 'Other' )"), "true");
    EXPECT_EQ(log.Count('m', 5, "Preloading current user scene : 'Other'"), 1u);
    EXPECT_EQ(pGame->GetPreloadingScene(), other);
    // Nothing to preload in an empty scene: done at once.
    EXPECT_EQ(Eval("application.getCurrentUserScenePreloadingStatus ( )"),
              std::to_string(int(pGame->GetCurrentPlayerScenePreloadingStatus())));
    // The check above compares the script's status with the game's own. This one adds that it is
    // not the value for no preloading.
    EXPECT_NE(Eval("application.getCurrentUserScenePreloadingStatus ( )"), "-1");
}

TEST_F(ApplicationPackage, TheGameNamesItsPackFolderAndListsItsUsersByID)
{
    EXPECT_EQ(Eval("application.getName ( )"), "Packages");
    struct Folder
    {
        const char* sPackPath;
        const char* sDirectory;
    };
    // The folder is the path without its last part: backslashes become slashes, a doubled slash
    // counts as one, no slash is left at the end, and a leading slash is kept. So a\b//g.zqk gives
    // a/b.
    for (const Folder& folder : {Folder{"a\\b//g.zqk", "a/b"}, Folder{"g.zqk", ""}, Folder{"/x/y/g.zqk", "/x/y"}})
    {
        pGame->SetPackPath(String(folder.sPackPath));
        EXPECT_EQ(Eval("application.getPackDirectory ( )"), folder.sDirectory) << folder.sPackPath;
        // A bare file name has no folder, and the answer must still be a string and not nil.
        EXPECT_EQ(Eval("type ( application.getPackDirectory ( ) )"), "string");
    }

    // These three run before StartUser, so they show the answers of a game without users.
    EXPECT_EQ(Eval("application.getCurrentUser ( )"), "nil");
    EXPECT_EQ(Eval("application.getUserCount ( )"), "0");
    EXPECT_EQ(Eval("application.getUserAt ( 0 )"), "nil");
    GamePlayer* current = StartUser();
    ASSERT_NE(current, nullptr);
    // The IDs are added out of order, and 0x80000005 (2147483653) lies above the signed 32-bit
    // range, so a signed conversion on the way to the script would show up as a negative number.
    for (uint32_t id : {0x80000005u, 7u, 3u})
        ASSERT_NE(pGame->CreatePlayer(id, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID), nullptr);
    // The expected order is read from the game's own table, so the script's list is compared with
    // it whatever ID the current user has.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < pGame->GetPlayers().GetCount(); ++i)
        ids.push_back(*pGame->GetPlayers().GetKeyAt(i));
    std::string expected;
    for (uint32_t id : ids)
        expected += std::to_string(id) + " ";
    EXPECT_EQ(Eval("application.getUserCount ( )"), std::to_string(ids.size()));
    // Each ID is followed by a space, as in the expected text, including the last one.
    EXPECT_EQ(Run("result = '' for i = 0, application.getUserCount ( ) - 1 do "
                  "result = result .. user.getID ( application.getUserAt ( i ) ) .. ' ' end"),
              expected);
    // Ten digits and the space make 11 characters. The largest ID stands last, so the IDs are
    // ordered as unsigned numbers; as a signed one it would come first.
    EXPECT_EQ(expected.substr(expected.size() - 11), "2147483653 ");
    // Kept in a variable because the table below stores only a pointer to its characters.
    const std::string currentID = std::to_string(current->GetID());
    // Four users exist, the current one and the three added, at positions 0 to 3, so position 4 is
    // past the end. An unknown ID such as 8 gives nil.
    const Answer answers[] = {
        {"application.getUserAt ( 4 )", "nil"},
        {"application.getUserAt ( -1 ) ~= nil", "true"}, // -1 reads as position 0
        {"user.getID ( application.getUser ( 2147483653 ) )", "2147483653"},
        {"user.getID ( application.getUser ( 7 ) )", "7"},
        {"application.getUser ( 8 )", "nil"},
        {"user.getID ( application.getCurrentUser ( ) )", currentID.c_str()},
    };
    for (const Answer& answer : answers)
        EXPECT_EQ(Eval(answer.sExpression), answer.sResult) << answer.sExpression;
}

TEST_F(ApplicationPackage, TheActiveCameraFallsBackToTheMainOneAndTakesOnlyCameras)
{
    GamePlayer* user = StartUser();
    ASSERT_NE(user, nullptr);
    Object* main = NewObject();
    Object* other = NewObject();
    Object* plain = NewObject();
    Object* body = NewObject();
    // Two of the four objects become cameras; the other two stay without camera attributes to
    // serve as wrong arguments.
    ASSERT_TRUE(main->CreateAttributes(Object::kTypeCamera) && other->CreateAttributes(Object::kTypeCamera));
    // Both cameras are cleared so that whatever StartUser set up cannot answer in place of the
    // objects made here.
    user->SetMainCamera(nullptr);
    user->SetActiveCamera(nullptr);
    user->SetMainObject(body);
    // Publishes the objects as script globals, so that scripts can pass them as arguments and
    // compare them with what the package returns.
    const auto handles = [&] {
        SetHandle("hMain", AIStack::kHandleKindObject, main);
        SetHandle("hOther", AIStack::kHandleKindObject, other);
        SetHandle("hPlain", AIStack::kHandleKindObject, plain);
        SetHandle("hBody", AIStack::kHandleKindObject, body);
    };
    handles();
    // With neither an active nor a main camera there is nothing to fall back to.
    EXPECT_EQ(Eval("application.getCurrentUserActiveCamera ( )"), "nil");
    EXPECT_EQ(Eval("application.getCurrentUserMainCamera ( )"), "nil");
    EXPECT_EQ(Eval("object.isEqualTo ( application.getCurrentUserMainObject ( ), hBody )"), "true");

    user->SetMainCamera(main);
    // The rows share one user and run in order. At first no camera is active, so the main one
    // answers. hPlain and nil leave that as it is, hOther takes over, and hPlain then fails to
    // displace it. The main camera stays the same throughout, and after the reset it answers
    // again.
    const Answer answers[] = {
        {"object.isEqualTo ( application.getCurrentUserActiveCamera ( ), hMain )", "true"},
        {"object.isEqualTo ( application.getCurrentUserMainCamera ( ), hMain )", "true"},
        // Objects without a camera, and nil, change nothing.
        {"application.setCurrentUserActiveCamera ( hPlain ) "
         "result = object.isEqualTo ( application.getCurrentUserActiveCamera ( ), hMain )",
         "true"},
        {"application.setCurrentUserActiveCamera ( nil ) "
         "result = object.isEqualTo ( application.getCurrentUserActiveCamera ( ), hMain )",
         "true"},
        {"application.setCurrentUserActiveCamera ( hOther ) "
         "result = object.isEqualTo ( application.getCurrentUserActiveCamera ( ), hOther )",
         "true"},
        {"application.setCurrentUserActiveCamera ( hPlain ) "
         "result = object.isEqualTo ( application.getCurrentUserActiveCamera ( ), hOther )",
         "true"},
        {"object.isEqualTo ( application.getCurrentUserMainCamera ( ), hMain )", "true"},
        {"application.resetCurrentUserActiveCamera ( ) "
         "result = object.isEqualTo ( application.getCurrentUserActiveCamera ( ), hMain )",
         "true"},
    };
    for (const Answer& answer : answers)
    {
        // A row that mentions result is a complete chunk and runs as it stands; any other row is
        // an expression and gets the assignment put in front. A plain expression must therefore
        // not contain that word.
        EXPECT_EQ(Run(std::string(answer.sExpression).find("result") == std::string::npos
                          ? std::string("result = ") + answer.sExpression
                          : answer.sExpression),
                  answer.sResult)
            << answer.sExpression;
    }
    // After the reset the user stores no active camera. The main one that scripts get is chosen at
    // the time of reading and never stored as active.
    EXPECT_EQ(user->GetActiveCamera(), nullptr);
    Run("application.setCurrentUserActiveCamera ( hOther )");
    EXPECT_EQ(user->GetActiveCamera(), other);
}

TEST_F(ApplicationPackage, TimingAndOptionsReachTheGame)
{
    struct Case
    {
        const char* sChunk;  // run first
        const char* sResult; // expression read next
        const char* sAnswer;
        const char* sWarning; // category 0, once
    };
    // Quality 4 also rewrites options 16 to 19, which then read 4, 1024, 1 and 4. A buffer size of
    // 300 and a sample count of 5 are warned about but stored all the same, while option 40 is
    // warned about and not stored, so it reads 0. 4294967295, the largest unsigned 32-bit number,
    // comes back whole from option 30. A negative total time becomes 0.
    const Case cases[] = {
        {"application.setOption ( application.kOptionDynamicShadowsQuality, 4 )",
         "application.getOption ( 16 ) .. ' ' .. application.getOption ( 17 ) .. ' ' .. application.getOption ( 18 ) "
         ".. ' ' .. application.getOption ( 19 )",
         "4 1024 1 4", nullptr},
        {"application.setOption ( application.kOptionDynamicShadowsBufferSize, 300 )",
         "application.getOption ( application.kOptionDynamicShadowsBufferSize )", "300",
         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {"application.setOption ( application.kOptionDynamicShadowsPCFSampleCount, 5 )", "application.getOption ( 19 )",
         "5", "kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)"},
        {"application.setOption ( 30, 4294967295 )", "application.getOption ( 30 )", "4294967295", nullptr},
        {"application.setOption ( 40, 1 )", "application.getOption ( 40 )", "0", "Unknown option 40 : ignored"},
        {"application.resetAverageFrameTime ( 0 )", "'ring'", "ring", nullptr},
        {"application.resetTotalFrameTime ( -5 )", "application.getTotalFrameTime ( )", "0", nullptr},
        {"application.resetTotalFrameTime ( 12.5 )", "application.getTotalFrameTime ( )", "12.5", nullptr},
    };
    for (const Case& test : cases)
    {
        LogLines log;
        // The chunk assigns nothing to result, so a call that went through reads as nil.
        EXPECT_EQ(Run(test.sChunk), "nil") << test.sChunk;
        EXPECT_EQ(Eval(test.sResult), test.sAnswer) << test.sChunk;
        // Rows without a warning text leave the log unchecked.
        if (test.sWarning)
        {
            EXPECT_EQ(log.Count('w', 0, test.sWarning), 1u) << test.sChunk;
        }
    }
    // The sample count is held between 3 and 64, so 0 becomes 3 and 1000 becomes 64. A fraction is
    // cut off and not rounded: 10.9 gives 10.
    Run("application.resetAverageFrameTime ( 0 )");
    EXPECT_EQ(pGame->GetAverageFrameTimeSampleCapacity(), 3u);
    Run("application.resetAverageFrameTime ( 1000 )");
    EXPECT_EQ(pGame->GetAverageFrameTimeSampleCapacity(), 64u);
    Run("application.resetAverageFrameTime ( 10.9 )");
    EXPECT_EQ(pGame->GetAverageFrameTimeSampleCapacity(), 10u);

    Run("application.setMinFrameTime ( 0.02 ) application.setMaxFrameTime ( 0.25 )");
    EXPECT_EQ(pGame->GetMinFrameTime(), 0.02f);
    EXPECT_EQ(pGame->GetMaxFrameTime(), 0.25f);
    // The printed time is parsed back into a float, so both sides are compared in the precision
    // the game keeps.
    EXPECT_EQ(std::stof(Eval("application.getLastFrameTime ( )")), pGame->GetFrameTime());
    EXPECT_EQ(std::stof(Eval("application.getAverageFrameTime ( )")), pGame->GetAverageFrameTime());

    // Checked before the call, so that the flag seen afterwards must come from the script. Restart
    // and quit set a request for the next frame and return, which lets the test go on.
    EXPECT_FALSE(pGame->IsRestartNextFrameRequested());
    Run("application.restart ( )");
    EXPECT_TRUE(pGame->IsRestartNextFrameRequested());
    EXPECT_FALSE(pGame->IsStopNextFrameRequested());
    Run("application.quit ( )");
    EXPECT_TRUE(pGame->IsStopNextFrameRequested());
}

TEST_F(ApplicationPackage, ResourcesAreKeptLoadedByTypeAndName)
{
    LogLines log;
    // 99 is none of the kResourceType constants, so the call is refused with a warning that gives
    // both the number and the name.
    Run("application.forceResourceToStayLoaded ( 'Stone', 99, true )");
    EXPECT_EQ(log.Count('w', 3, "Unknown resource type 99 : cannot force resource 'Stone' to stay loaded"), 1u);
    // Here the type is valid and the name is not, so this call gets past the type check that
    // stopped the one before.
    Run("application.forceResourceToStayLoaded ( 'Missing', application.kResourceTypeTexture, true )");
    Run("application.forceModelToStayLoaded ( 'MissingModel', true )");
    // Neither exists: nothing is held.
    EXPECT_EQ(pGame->GetResourceForcedToBeLoadedCount(), 0u);
    EXPECT_EQ(pGame->GetObjectModelForcedToBeLoadedCount(), 0u);
}

TEST_F(ApplicationPackage, EveryRowAnswersEveryArgumentType)
{
    // With a user present the rows get past their answers for no user and reach the code that
    // works with the arguments.
    ASSERT_NE(StartUser(), nullptr);
    SetHandle("hObject", AIStack::kHandleKindObject, NewObject());
    SetHandle("hUser", AIStack::kHandleKindUser, pGame->GetPlayer(pGame->GetCurrentPlayerID()));
    // A light userdata that was not made by SetHandle. The number is no real address, so a row
    // that followed it as a pointer would crash; it has to be turned down like any other wrong
    // type. lua_setglobal pops the value, which leaves the stack as it was.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // Lua source text, one entry for each kind of value: nil, boolean, negative number, a number
    // above the 32-bit range, string, table, function, the unknown userdata, and handles of two
    // kinds.
    const char* const values[] = {"nil", "true",  "-1",       "1e10",    "'text'",
                                  "{ }", "print", "noRecord", "hObject", "hUser"};
    for (const ScriptPackageRow& row : kApplicationRows)
    {
        const std::string function = std::string("application.") + row.sName;
        // Ten first values with four second ones make 40 calls for each row. The first value is
        // passed again as the third argument, so functions with three parameters meet the odd
        // types there as well.
        for (const char* first : values)
            for (const char* second : {"nil", "0", "'a/b'", "hObject"})
            {
                const std::string arguments = std::string(first) + ", " + second + ", " + first;
                // pcall returns true when the function raised no error, and the assignment keeps
                // just that first value. The answers themselves are not compared. The restart and
                // quit rows are called here too, which works because they only leave a request.
                EXPECT_EQ(Run("result = pcall ( " + function + ", " + arguments + " )"), "true")
                    << function << " ( " << arguments << " )";
            }
        // A call with no arguments at all is a separate case, since a missing argument is not the
        // same to Lua as a nil that is passed.
        EXPECT_EQ(Run("result = pcall ( " + function + " )"), "true") << function;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
