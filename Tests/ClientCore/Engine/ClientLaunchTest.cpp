// A start-up game's script asking the player to launch a pack.
#include "ClientCore/Cache/CacheSupport.h"
#include "ClientLoadingSupport.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"

extern "C" {
#include <lua.h>
}

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;
using Quarrion::Tests::LogLines;

class ClientLaunch : public ClientLoadingFixture
{
protected:
    // The start-up game running in state 2.
    bool StartStartUpGame()
    {
        std::string startUp = WritePack("KVXStartup.zqk", "Startup");
        if (!Start())
            return false;
        oEngine.SetLoadingData(String(startUp.c_str()));
        return RunUntilState(2) && oEngine.GetGame() && oEngine.GetGame()->IsRunning();
    }
    // Frames, 1 ms apart, until the loading state is reached; false after two minutes.
    bool RunUntil(int32_t state)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (oEngine.GetLoadingState() != state && std::chrono::steady_clock::now() < deadline)
        {
            oEngine.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return oEngine.GetLoadingState() == state;
    }
    // Frames, 1 ms apart, until the player wants to stop; false after two minutes.
    bool RunUntilStopped()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!oEngine.WantStop() && std::chrono::steady_clock::now() < deadline)
        {
            oEngine.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return oEngine.WantStop();
    }
    // What system.launch answers the start-up game's script, as text.
    std::string LaunchFromScript(const std::string& pack)
    {
        EngineCore::AIStack* stack = oEngine.GetGame()->GetAIStack();
        std::string chunk = "result = tostring ( system.launch ( '" + pack + "', 'none' ) )";
        if (!stack->RunCommand(chunk.c_str()))
            return "<error>";
        lua_getglobal(stack->GetLuaState(), "result");
        std::string text = lua_tostring(stack->GetLuaState(), -1) ? lua_tostring(stack->GetLuaState(), -1) : "";
        lua_pop(stack->GetLuaState(), 1);
        return text;
    }
};

TEST_F(ClientLaunch, AMissingLocalPackIsRefusedAndTheStartUpGameGoesOn)
{
    ASSERT_TRUE(StartStartUpGame());
    EngineCore::Game* startUp = oEngine.GetGame();
    std::string missing = "file://" + oPacks.Join("Missing.zqk");
    LogLines log;
    EXPECT_EQ(LaunchFromScript(missing), "false");
    EXPECT_EQ(log.Count('w', 102, "Cannot launch '" + missing + "' : the pack does not exist"), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetLoadingState(), 2);
    EXPECT_EQ(oEngine.GetGame(), startUp);
    EXPECT_TRUE(startUp->IsRunning());
    EXPECT_FALSE(oEngine.WantStop());
    EXPECT_TRUE(oEngine.GetMainPackURL().IsEmpty());

    // A pack that is there is launched as ever, also as a plain path.
    std::string main = WritePack("Main.zqk", "Main");
    EXPECT_EQ(LaunchFromScript(main), "true");
    EXPECT_EQ(oEngine.GetLoadingState(), 3);
    EXPECT_TRUE(RunUntilState(5));
    EXPECT_STREQ(oEngine.GetGame()->GetName().GetBuffer(), "Main");
}

TEST_F(ClientLaunch, ARemotePackIsFetchedAndPlayedOrItsFailureStopsThePlayer)
{
    ASSERT_TRUE(StartStartUpGame());
    WritePack("served/Main.zqk", "Main");
    FileServer server(oPacks.Join("served"));
    ASSERT_NE(server.Port(), 0);
    // Fetched through the cache, which the launch asks for the pack itself.
    const std::string url = server.URL("/Main.zqk");
    EXPECT_EQ(LaunchFromScript(url), "true");
    EXPECT_EQ(oEngine.GetLoadingState(), 3);
    EXPECT_TRUE(RunUntil(5));
    ASSERT_NE(oEngine.GetGame(), nullptr);
    EXPECT_STREQ(oEngine.GetGame()->GetName().GetBuffer(), "Main");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ClientLaunch, ARemotePackThatCannotBeFetchedTakesTheStopPath)
{
    ASSERT_TRUE(StartStartUpGame());
    FileServer server(oPacks.GetPath().string());
    const std::string url = server.URL("/Missing.zqk");
    EXPECT_EQ(LaunchFromScript(url), "true");
    EXPECT_TRUE(RunUntilStopped());
    EXPECT_STREQ(oEngine.GetLoadFailure().GetBuffer(), ("cant fetch data Pack " + url).c_str());
}

TEST_F(ClientLaunch, ARemotePackThatArrivesWholeButDoesNotOpenFailsOnce)
{
    // Launched from a running main game: the cache hands the pack over itself.
    ASSERT_TRUE(StartMainGame());
    ASSERT_FALSE(oEngine.GetCacheManager()->GetGameKey().IsEmpty());
    std::filesystem::create_directories(oPacks.Join("served"));
    std::ofstream(oPacks.Join("served/Garbage.zqk")) << std::string(5000, 'x');
    FileServer server(oPacks.Join("served"));
    const std::string url = server.URL("/Garbage.zqk");
    LogLines log;
    EXPECT_EQ(LaunchFromScript(url), "true");
    EXPECT_TRUE(RunUntilStopped());
    EXPECT_STREQ(oEngine.GetLoadFailure().GetBuffer(), ("cant fetch data Pack " + url).c_str());
    // Failed for good: further status queries neither open it again nor log again.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(CacheGetFileStatus(String(url.c_str()), oEngine.GetCacheManager()), -2.0f);
    EXPECT_EQ(log.Count('w', 102, "Packfile : " + url + " failed to load from cache"), 1u);
    EXPECT_EQ(server.Requests().size(), 1u);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
