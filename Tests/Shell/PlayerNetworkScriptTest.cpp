// The network packages driven by a game's script in the player executable: a pack
// built by ContentTool from a description and a Lua source authenticates on the Python
// HTTP fixture, which answers with a network configuration (or a 404), or searches the
// local networks for servers inside a network namespace of its own.
#include "ClientCore/Network/NetworkNamespace.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "Shell/PlayerProcessSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace Quarrion::Shell::Tests
{
namespace
{

using ClientCore::Tests::CountOf;
using ClientCore::Tests::FixtureScript;
using ClientCore::Tests::HTTPFixture;
using ClientCore::Tests::IsInsideNetworkNamespace;
using ClientCore::Tests::MarkRanInsideNetworkNamespace;
using ClientCore::Tests::PythonPeer;
using ClientCore::Tests::RunInsideNetworkNamespace;
using ClientCore::Tests::Send;
using ClientCore::Tests::SetUpLoopback;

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

// The script searches at its first frame, then logs each status it sees; once the
// search has finished, the servers it found. A search that ends without finishing
// (the status back to none) ends the run too.
std::string SearchScript(int port)
{
    return "function Net.onInit ( )\n"
           "    network.searchForServers ( " + std::to_string(port) + " )\n"
           "end\n"
           "\n"
           "function Net.onEnterFrame ( )\n"
           "    local nStatus = network.getStatus ( )\n"
           "    local nLast = this.nLast ( )\n"
           "    if ( nStatus == nLast ) then\n"
           "        return\n"
           "    end\n"
           "    this.nLast ( nStatus )\n"
           "    log.message ( \"Net: status \", nStatus )\n"
           "    if ( nStatus == network.kStatusSearchFinished ) then\n"
           "        log.message ( \"Net: servers \", network.getServerCount ( ) )\n"
           "        for i = 0, network.getServerCount ( ) - 1 do\n"
           "            log.message ( \"Net: server \", network.getServerNameAt ( i ) )\n"
           "        end\n"
           "        log.message ( \"Net: done\" )\n"
           "    elseif ( nStatus == network.kStatusNone and nLast == network.kStatusPending ) then\n"
           "        log.message ( \"Net: done\" )\n"
           "    end\n"
           "end\n";
}

// What follows each occurrence of the text in the log, to the end of its line.
std::vector<std::string> LogValues(const std::string& log, const std::string& text)
{
    std::vector<std::string> values;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    {
        const size_t start = at + text.size();
        values.push_back(log.substr(start, log.find('\n', start) - start));
    }
    return values;
}

// The numbers the script logged after the text (the log writes them with decimals).
std::vector<double> LogNumbers(const std::string& log, const std::string& text)
{
    std::vector<double> numbers;
    for (const std::string& value : LogValues(log, text))
        numbers.push_back(std::strtod(value.c_str(), nullptr));
    return numbers;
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

// Inside the namespace: its loopback interface carries two private addresses and a
// public one (a documentation address), and a Python ZQBIN host listens on the port at
// every address. The search probes the private networks only, so it finds exactly the
// two private addresses; every other probe fails at once (no route), so the default
// time limits are never reached.
TEST_F(PlayerNetworkScripts, ASearchFindsTheHostsOfThePrivateNetworksInsideANamespace)
{
    if (!IsInsideNetworkNamespace())
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    ASSERT_TRUE(SetUpLoopback({"10.9.8.1/32", "192.168.1.7/32", "198.51.100.7/32"}));
    PythonPeer host({FixtureScript("zqbin_peer.py"), "1", "0", "0.0.0.0"});
    ASSERT_NE(host.Port(), 0) << "the Python host did not start";
    const std::string pack = BuildPack(SearchScript(host.Port()));
    ASSERT_FALSE(pack.empty()) << "ContentTool did not build the pack";
    PlayerRun run = RunUntilDone(pack);
    EXPECT_FALSE(run.bTimedOut);
    const std::string log = Log();
    // The first frame may still see no search (0) or already the pending one (1); the
    // last status is the finished search, seen once, and all the servers with it.
    const std::vector<double> statuses = LogNumbers(log, "Net: status ");
    ASSERT_FALSE(statuses.empty()) << log;
    EXPECT_EQ(statuses.back(), 3.0) << log;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 3.0), 1) << log;
    EXPECT_EQ(LogNumbers(log, "Net: servers "), std::vector<double>{2.0}) << log;
    std::vector<std::string> servers = LogValues(log, "Net: server ");
    std::sort(servers.begin(), servers.end());
    EXPECT_EQ(servers, (std::vector<std::string>{"10.9.8.1", "192.168.1.7"})) << log;
    // One probe reached the host on each private address, each a ping for user 0.
    const std::string report = host.Finish();
    EXPECT_EQ(CountOf(report, "recv "), 2u) << report;
    EXPECT_EQ(CountOf(report, "recv S 0 256 ok"), 2u) << report;
    if (!HasFailure())
        MarkRanInsideNetworkNamespace();
}

TEST_F(PlayerNetworkScripts, RunsTheScriptedSearchInANetworkNamespaceOfItsOwn)
{
    RunInsideNetworkNamespace("PlayerNetworkScripts.ASearchFindsTheHostsOfThePrivateNetworksInsideANamespace");
}

} // namespace
} // namespace Quarrion::Shell::Tests
