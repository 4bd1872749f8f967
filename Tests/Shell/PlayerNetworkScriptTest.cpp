// The network packages driven by a game's script in the player executable: a pack
// built by ContentTool from a description and a Lua source authenticates on the Python
// HTTP fixture, which answers with a network configuration (or a 404).
#include "ClientCore/Network/NetworkPeers.h"
#include "Shell/PlayerProcessSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace Quarrion::Shell::Tests
{
namespace
{

using ClientCore::Tests::HTTPFixture;
using ClientCore::Tests::Send;

// The script authenticates at its first frame, then logs each status it sees and,
// once authenticated, the servers it knows and its user id.
std::string NetScript(const std::string& url)
{
    return "function Net.onInit ( )\n"
           "    network.authenticate ( \"" + url + "\", \"a&b\", \"p=w+%\" )\n"
           "end\n"
           "\n"
           "function Net.onEnterFrame ( )\n"
           "    local nStatus = network.getStatus ( )\n"
           "    if ( nStatus == this.nLast ( ) ) then\n"
           "        return\n"
           "    end\n"
           "    this.nLast ( nStatus )\n"
           "    log.message ( \"Net: status \", nStatus )\n"
           "    if ( nStatus == network.kStatusAuthenticated ) then\n"
           "        for i = 0, network.getServerCount ( ) - 1 do\n"
           "            log.message ( \"Net: server \", network.getServerNameAt ( i ) )\n"
           "        end\n"
           "        log.message ( \"Net: user \", user.getID ( application.getCurrentUser ( ) ) )\n"
           "    end\n"
           "    if ( nStatus ~= network.kStatusPending ) then\n"
           "        log.message ( \"Net: done\" )\n"
           "    end\n"
           "end\n";
}

class PlayerNetworkScripts : public PlayerProcess
{
protected:
    // Builds Net.zqk from the description and the script; its path, empty on failure.
    std::string BuildPack(const std::string& script)
    {
        oGames.WriteFile("Net.pack", "game Net\nmodel Net Net.lua\nvariable Net nLast number -1\n");
        oGames.WriteFile("Net.lua", script);
        const std::string pack = oGames.Join("Net.zqk");
        const std::string command = "'" QUARRION_CONTENT_TOOL_PATH "' '" + oGames.Join("Net.pack") + "' '" + pack +
                                    "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return std::string();
        char chunk[4096];
        while (std::fread(chunk, 1, sizeof(chunk), pipe) > 0)
        {
        }
        const int status = pclose(pipe);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? pack : std::string();
    }
    PlayerRun RunUntilDone(const std::string& pack)
    {
        return Run({"-f", "0", "-w", "320", "-h", "240", pack}, "offscreen",
                   [&] { return Log().find("Net: done") != std::string::npos; });
    }
};

TEST_F(PlayerNetworkScripts, AnAuthenticatedScriptSeesTheConfiguredServersAndItsUser)
{
    const std::string configuration = "<C><N><SS n=\"One\" u=\"127.0.0.1:5001\"/><SS n=\"Two\" u=\"127.0.0.1:5002\"/>"
                                      "</N><U><L idu=\"7\"/></U></C>";
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(configuration.size()) +
                              "\r\n\r\n" + configuration)}});
    ASSERT_NE(server.Port(), 0);
    const std::string pack = BuildPack(NetScript(server.URL("/auth")));
    ASSERT_FALSE(pack.empty()) << "ContentTool did not build the pack";
    PlayerRun run = RunUntilDone(pack);
    EXPECT_FALSE(run.bTimedOut);
    const std::string log = Log();
    EXPECT_NE(log.find("Net: status 2"), std::string::npos) << log;
    EXPECT_NE(log.find("Net: server One"), std::string::npos) << log;
    EXPECT_NE(log.find("Net: server Two"), std::string::npos) << log;
    EXPECT_NE(log.find("Net: user 7"), std::string::npos) << log;
    // Python's own form reader gives the login and the password back as typed.
    const std::string request = server.Request(0);
    ASSERT_NE(request.find("\r\n\r\n"), std::string::npos) << request;
    const std::string body = oHome.WriteFile("body.txt", request.substr(request.find("\r\n\r\n") + 4));
    EXPECT_EQ(ClientCore::Tests::RunPython("import sys, urllib.parse\n"
                                           "form = urllib.parse.parse_qs(open(sys.argv[1]).read())\n"
                                           "print(form['LOGIN'][0])\nprint(form['PWD'][0])\n",
                                           {body}),
              "a&b\np=w+%\n")
        << request;
}

TEST_F(PlayerNetworkScripts, AnAuthenticationThatFindsNothingBringsTheStatusBackToNone)
{
    HTTPFixture server({{Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")}});
    ASSERT_NE(server.Port(), 0);
    const std::string pack = BuildPack(NetScript(server.URL("/auth")));
    ASSERT_FALSE(pack.empty()) << "ContentTool did not build the pack";
    PlayerRun run = RunUntilDone(pack);
    EXPECT_FALSE(run.bTimedOut);
    const std::string log = Log();
    EXPECT_NE(log.find("Net: status 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Net: status 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Net: status 2"), std::string::npos) << log;
}

} // namespace
} // namespace Quarrion::Shell::Tests
