// The network and system packages driven by a game's script in the player executable,
// on packs built by ContentTool from a description and a Lua source: one authenticates
// on the Python HTTP fixture, which answers with a network configuration (or a 404);
// one searches the local networks for servers inside a network namespace of its own;
// two players of one game meet, one hosting and one joining; one opens addresses
// through the desktop opener.
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkNamespace.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Shell/PlayerProcessSupport.h"
#include "Support/FakeOpener.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// What a meeting of a host and a client left: their logs and runs, and the id the
// client said it joined as.
struct Meeting
{
    std::string sHostLog;
    std::string sClientLog;
    std::string sID;
    bool bLeft = false;
    PlayerRun oHostRun;
    PlayerRun oClientRun;
};

class PlayerNetworkScripts : public PlayerProcess
{
protected:
    // Builds both packs of the meeting from the description and the script (with the
    // settings besides the role and the port), starts the host, calls hosting(port) once it hosts, starts the client, and
    // waits until the host sees the client leave, calling waiting(host, client)
    // meanwhile (which may end the wait at once by returning true).
    void Meet(const char* description, const std::string& script, const std::vector<std::string>& settings,
              const std::function<void(uint16_t)>& hosting,
              const std::function<bool(PlayerChild&, PlayerChild&)>& waiting, Meeting& meeting);
    // Builds Net.zqk from the description and the script; its path, empty on failure.
    std::string BuildPack(const std::string& script)
    {
        oGames.WriteFile("Net.pack", "game Net\nmodel Net Net.lua\nvariable Net nLast number -1\n");
        oGames.WriteFile("Net.lua", script);
        return BuildPack(oGames.Join("Net.pack"), oGames.Join("Net.zqk"));
    }
    // Builds the pack from a description beside its sources, each setting given to
    // ContentTool as "--set MODEL.VARIABLE=VALUE"; the pack's path, empty on failure.
    std::string BuildPack(const std::string& description, const std::string& pack,
                          const std::vector<std::string>& settings = {})
    {
        std::string command = "'" + QUARRION_CONTENT_TOOL_PATH + "' '" + description + "' '" + pack + "'";
        for (const std::string& setting : settings)
            command += " --set '" + setting + "'";
        command += " 2>&1";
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
    // Builds the pack of the script and runs it until the script is done, within the
    // time limit; the player's log in log. False when the pack could not be built.
    bool RunScript(const std::string& script, std::string& log)
    {
        const std::string pack = BuildPack(script);
        if (pack.empty())
        {
            ADD_FAILURE() << "ContentTool did not build the pack";
            return false;
        }
        PlayerRun run = RunUntilDone(pack);
        EXPECT_FALSE(run.bTimedOut);
        log = Log();
        return true;
    }
};

TEST_F(PlayerNetworkScripts, AnAuthenticatedScriptSeesTheConfiguredServersAndItsUser)
{
    const std::string configuration = "<C><N><SS n=\"One\" u=\"127.0.0.1:5001\"/><SS n=\"Two\" u=\"127.0.0.1:5002\"/>"
                                      "</N><U><L idu=\"7\"/></U></C>";
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(configuration.size()) +
                              "\r\n\r\n" + configuration)}});
    ASSERT_NE(server.Port(), 0);
    std::string log;
    ASSERT_TRUE(RunScript(NetScript(server.URL("/auth")), log));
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
    std::string log;
    ASSERT_TRUE(RunScript(NetScript(server.URL("/auth")), log));
    EXPECT_NE(log.find("Net: status 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Net: status 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Net: status 2"), std::string::npos) << log;
}

// Two players of one game, built from one description and one Lua source with the
// role and the port set apart. The host opens a server; the client connects to it,
// joins its session and, once it knows the host's user (the first other user, or the
// user nHostUser when set), sends that user an event and every user of the scene
// another; the host answers when both have run, and the client then leaves the network.
constexpr const char* kMeetingDescription = "game Net\n"
                                            "model Net Net.lua\n"
                                            "variable Net sRole string client\n"
                                            "variable Net nPort number 0\n"
                                            "variable Net nStep number 0\n"
                                            "variable Net nEvents number 0\n"
                                            "variable Net nClient number 0\n"
                                            "variable Net nHostUser number -1\n"
                                            "scene Arena\n"
                                            "camera Camera 0 2 8\n";

// The start of the meeting players' script: the host opens a server on the port, the
// client connects to it.
constexpr const char* kMeetingStart =
    "function Net.onInit ( )\n"
    "    application.setCurrentUserScene ( \"Arena\" )\n"
    "    if ( this.sRole ( ) == \"host\" ) then\n"
    "        network.createServer ( this.nPort ( ) )\n"
    "    else\n"
    "        network.setCurrentServer ( \"127.0.0.1:\" .. this.nPort ( ) )\n"
    "    end\n"
    "end\n"
    "\n";

const std::string kMeetingScript = std::string(kMeetingStart) +
    "function Net.onEnterFrame ( )\n"
    "    local hServer = network.getCurrentServer ( )\n"
    "    local nStep = this.nStep ( )\n"
    "    local bHost = this.sRole ( ) == \"host\"\n"
    "    if ( nStep == 0 and server.getStatus ( hServer ) == server.kStatusConnected ) then\n"
    "        this.nStep ( 1 )\n"
    "        if ( bHost ) then\n"
    "            log.message ( \"Net: hosting on \", this.nPort ( ) )\n"
    "        else\n"
    "            log.message ( \"Net: connected\" )\n"
    "            server.setCurrentSession ( hServer, \"Default\" )\n"
    "        end\n"
    "    elseif ( nStep == 1 and bHost and this.nEvents ( ) == 2 ) then\n"
    "        this.nStep ( 2 )\n"
    "        user.sendEvent ( application.getUser ( this.nClient ( ) ), \"Net\", \"onAnswer\" )\n"
    "    elseif ( nStep == 1 and not bHost ) then\n"
    "        if ( session.getStatus ( server.getCurrentSession ( hServer ) ) ~= session.kStatusConnected ) then\n"
    "            return\n"
    "        end\n"
    "        local hMe = application.getCurrentUser ( )\n"
    "        for i = 0, application.getUserCount ( ) - 1 do\n"
    "            local hUser = application.getUserAt ( i )\n"
    "            local nHost = this.nHostUser ( )\n"
    "            if ( not user.isLocal ( hUser ) and ( nHost < 0 or user.getID ( hUser ) == nHost ) ) then\n"
    "                this.nStep ( 2 )\n"
    "                log.message ( \"Net: joined as user \", user.getID ( hMe ), \", host user \", user.getID ( hUser ) )\n"
    "                user.sendEvent ( hUser, \"Net\", \"onHello\", user.getID ( hMe ) )\n"
    "                scene.sendEventToAllUsers ( application.getCurrentUserScene ( ), \"Net\", \"onSceneHello\", user.getID ( hMe ) )\n"
    "                return\n"
    "            end\n"
    "        end\n"
    "    end\n"
    "end\n"
    "\n"
    "function Net.onUserEnterSession ( nUser )\n"
    "    log.message ( \"Net: user \", nUser, \" joined\" )\n"
    "end\n"
    "\n"
    "function Net.onUserLeaveSession ( nUser )\n"
    "    log.message ( \"Net: user \", nUser, \" left\" )\n"
    "end\n"
    "\n"
    "function Net.onHello ( nFrom )\n"
    "    log.message ( \"Net: user event from user \", nFrom )\n"
    "    this.nClient ( nFrom )\n"
    "    this.nEvents ( this.nEvents ( ) + 1 )\n"
    "end\n"
    "\n"
    "function Net.onSceneHello ( nFrom )\n"
    "    if ( this.sRole ( ) == \"host\" ) then\n"
    "        log.message ( \"Net: scene event from user \", nFrom )\n"
    "        this.nEvents ( this.nEvents ( ) + 1 )\n"
    "    end\n"
    "end\n"
    "\n"
    "function Net.onAnswer ( )\n"
    "    log.message ( \"Net: answered, leaving\" )\n"
    "    network.disconnect ( )\n"
    "end\n";

// The user id a client's log gives after "Net: joined as user "; empty before.
std::string JoinedUser(const std::string& log)
{
    const std::string mark = "Net: joined as user ";
    const size_t start = log.find(mark);
    if (start == std::string::npos)
        return std::string();
    const size_t end = log.find(',', start);
    return end == std::string::npos ? std::string() : log.substr(start + mark.size(), end - start - mark.size());
}

void PlayerNetworkScripts::Meet(const char* description, const std::string& script,
                                const std::vector<std::string>& settings, const std::function<void(uint16_t)>& hosting,
                                const std::function<bool(PlayerChild&, PlayerChild&)>& waiting, Meeting& meeting)
{
    TemporaryFolder clientGames;
    TemporaryFolder clientHome;
    TemporaryFolder clientData;
    const uint16_t portNumber = ClientCore::Tests::FreePort();
    const std::string port = std::to_string(portNumber);
    ASSERT_NE(port, "0");
    std::string packs[2];
    const TemporaryFolder* folders[2] = {&oGames, &clientGames};
    const char* roles[2] = {"host", "client"};
    // Both packs are built side by side: the client's on a thread of its own.
    const auto build = [&](int i) {
        folders[i]->WriteFile("Net.pack", description);
        folders[i]->WriteFile("Net.lua", script);
        std::vector<std::string> all = {std::string("Net.sRole=") + roles[i], "Net.nPort=" + port};
        all.insert(all.end(), settings.begin(), settings.end());
        packs[i] = BuildPack(folders[i]->Join("Net.pack"), folders[i]->Join("Net.zqk"), all);
    };
    std::thread clientBuild(build, 1);
    build(0);
    clientBuild.join();
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(packs[i].empty()) << "ContentTool did not build the " << roles[i] << "'s pack";

    PlayerChild host(oHome, oData);
    PlayerChild client(clientHome, clientData);
    ASSERT_TRUE(host.Start({"-f", "0", "-w", "320", "-h", "240", packs[0]}));
    ASSERT_TRUE(host.WaitUntil([&] { return host.Log().find("Net: hosting on " + port) != std::string::npos; }))
        << host.Log();
    if (hosting)
        hosting(portNumber);
    ASSERT_TRUE(client.Start({"-f", "0", "-w", "320", "-h", "240", packs[1]}));
    // Each player is watched for its own limits while the host's log is waited for.
    meeting.bLeft = host.WaitUntil([&] {
        meeting.sID = JoinedUser(client.Log());
        return (waiting && waiting(host, client)) || !client.Watch() ||
               (!meeting.sID.empty() && host.Log().find("Net: user " + meeting.sID + " left") != std::string::npos);
    });
    client.AskToQuit();
    host.AskToQuit();
    meeting.oClientRun = client.Finish();
    meeting.oHostRun = host.Finish();
    meeting.sHostLog = host.Log();
    meeting.sClientLog = client.Log();
}

// The client joined under its own id, its events reached the host's script in order,
// the host's answer came back, and the host saw it leave.
void ExpectMetAndLeft(const Meeting& meeting)
{
    const std::string& hostLog = meeting.sHostLog;
    const std::string& clientLog = meeting.sClientLog;
    const std::string& id = meeting.sID;
    EXPECT_TRUE(meeting.bLeft) << "host:\n" << hostLog << "\nclient:\n" << clientLog;
    EXPECT_FALSE(meeting.oHostRun.bTimedOut);
    EXPECT_FALSE(meeting.oClientRun.bTimedOut);
    EXPECT_EQ(meeting.oHostRun.iStatus, 0) << meeting.oHostRun.sErrors;
    EXPECT_EQ(meeting.oClientRun.iStatus, 0) << meeting.oClientRun.sErrors;
    ASSERT_FALSE(id.empty()) << clientLog;
    // The host's user is another than the client's.
    EXPECT_EQ(clientLog.find("Net: joined as user " + id + ", host user " + id), std::string::npos) << clientLog;
    EXPECT_NE(clientLog.find("Net: answered, leaving"), std::string::npos) << clientLog;
    const size_t joined = hostLog.find("Net: user " + id + " joined");
    const size_t userEvent = hostLog.find("Net: user event from user " + id);
    const size_t sceneEvent = hostLog.find("Net: scene event from user " + id);
    const size_t gone = hostLog.find("Net: user " + id + " left");
    ASSERT_NE(joined, std::string::npos) << hostLog;
    ASSERT_NE(userEvent, std::string::npos) << hostLog;
    ASSERT_NE(sceneEvent, std::string::npos) << hostLog;
    ASSERT_NE(gone, std::string::npos) << hostLog;
    EXPECT_LT(joined, std::min(userEvent, sceneEvent)) << hostLog;
    EXPECT_GT(gone, std::max(userEvent, sceneEvent)) << hostLog;
}

TEST_F(PlayerNetworkScripts, TwoPlayersOfOneGameMeetExchangeEventsAndTheHostSeesTheClientLeave)
{
    Meeting meeting;
    Meet(kMeetingDescription, kMeetingScript, {}, nullptr, nullptr, meeting);
    if (HasFatalFailure())
        return;
    ExpectMetAndLeft(meeting);
}

// A raw connection from the test to a host on loopback that says hello for the game;
// -1 when it cannot.
int ConnectAndSayHello(uint16_t port, uint32_t game)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    std::string payload(sizeof(game), '\0');
    std::memcpy(payload.data(), &game, sizeof(game));
    const std::string hello = ClientCore::Tests::ZQBINFrame('S', 0, 4, payload);
    if (socket >= 0 && connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0 &&
        send(socket, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size()))
        return socket;
    if (socket >= 0)
        close(socket);
    return -1;
}

// The client player's address holds its whole share of the host's users (the test's own
// connections, which said hello): its hello is refused and it tries again, saying so in
// its log. Once one of the others has gone, its next hello is let in, and it plays under
// the id it was given: its events reach the host's script as that user's, and the
// host's answer comes back to it.
TEST_F(PlayerNetworkScripts, APlayerLetInAfterARefusalPlaysUnderItsOwnId)
{
    const uint32_t game = EngineCore::Crc32::Compute(EngineCore::String("Net")) ^ ClientCore::GameManager::kGameIDSalt;
    std::vector<int> share;
    bool freed = false;
    auto fill = [&](uint16_t port) {
        for (uint32_t i = 0; i < ClientCore::ZQBINConnectionManager::kMaxUsersPerAddress; ++i)
            share.push_back(ConnectAndSayHello(port, game));
    };
    // Once the host has refused the client, one place of the share frees: its
    // connection ends, and the host gives it up.
    // (A client that took the host's user for its own ends the wait at once.)
    auto freeOne = [&](PlayerChild& host, PlayerChild& client) {
        if (!freed && host.Log().find("A hello from 127.0.0.1 refused") != std::string::npos)
        {
            freed = true;
            close(share.back());
            share.back() = -1;
        }
        const std::string id = JoinedUser(client.Log());
        return !id.empty() && std::strtod(id.c_str(), nullptr) == 0.0;
    };
    Meeting meeting;
    // The host's user is user 0.
    Meet(kMeetingDescription, kMeetingScript, {"Net.nHostUser=0"}, fill, freeOne, meeting);
    for (int socket : share)
        if (socket >= 0)
            close(socket);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(std::count(share.begin(), share.end(), -1), 1) << "the share was not filled";
    EXPECT_TRUE(freed) << meeting.sHostLog;
    ExpectMetAndLeft(meeting);
    EXPECT_NE(std::strtod(meeting.sID.c_str(), nullptr), 0.0) << meeting.sID;
    EXPECT_EQ(CountOf(meeting.sClientLog, "went unanswered"), 1u) << meeting.sClientLog;
    EXPECT_EQ(CountOf(meeting.sClientLog, "Changed default user ID"), 1u) << meeting.sClientLog;
}

// Two players of one game: the client sends the host's user a thousand events a second
// for a minute while the host's main thread stalls for fifty seconds (a script busy for
// that long, as a long load would be). The host stops reading the client once the bound
// of waiting frames is reached, which holds the client back; the client never stopped
// sending, so it is neither given up as silent nor told that it left, and once the host
// runs again every event reaches its script (the clock of the day, in whole seconds,
// measures both the stall and the rate). Real time limits: the host pings after
// twenty seconds without a frame and gives up twenty seconds after an unanswered ping.
constexpr const char* kStallDescription = "game Net\n"
                                          "model Net Net.lua\n"
                                          "variable Net sRole string client\n"
                                          "variable Net nPort number 0\n"
                                          "variable Net nStep number 0\n"
                                          "variable Net nPeer number 0\n"
                                          "variable Net nStart number 0\n"
                                          "variable Net nSent number 0\n"
                                          "variable Net nEvents number 0\n"
                                          "variable Net nExpected number -1\n"
                                          "scene Arena\n"
                                          "camera Camera 0 2 8\n";

const std::string kStallScript = std::string(kMeetingStart) +
    "function Net.onEnterFrame ( )\n"
    "    local hServer = network.getCurrentServer ( )\n"
    "    local nStep = this.nStep ( )\n"
    "    if ( this.sRole ( ) == \"host\" ) then\n"
    "        if ( nStep == 0 and server.getStatus ( hServer ) == server.kStatusConnected ) then\n"
    "            this.nStep ( 1 )\n"
    "            log.message ( \"Net: hosting on \", this.nPort ( ) )\n"
    "        elseif ( nStep == 2 and ( ( system.getTimeOfDay ( ) - this.nStart ( ) + 86400 ) % 86400 ) >= 2 ) then\n"
    "            this.nStep ( 3 )\n"
    "            log.message ( \"Net: stalling\" )\n"
    "            local nFrom = system.getTimeOfDay ( )\n"
    "            while ( ( ( system.getTimeOfDay ( ) - nFrom + 86400 ) % 86400 ) < 51 ) do\n"
    "            end\n"
    "            log.message ( \"Net: running again\" )\n"
    "        elseif ( nStep == 3 and this.nEvents ( ) == this.nExpected ( ) ) then\n"
    "            this.nStep ( 4 )\n"
    "            log.message ( \"Net: received \", this.nEvents ( ), \" events\" )\n"
    "            user.sendEvent ( application.getUser ( this.nPeer ( ) ), \"Net\", \"onAnswer\" )\n"
    "        end\n"
    "        return\n"
    "    end\n"
    "    if ( nStep == 0 and server.getStatus ( hServer ) == server.kStatusConnected ) then\n"
    "        this.nStep ( 1 )\n"
    "        server.setCurrentSession ( hServer, \"Default\" )\n"
    "    elseif ( nStep == 1 ) then\n"
    "        if ( session.getStatus ( server.getCurrentSession ( hServer ) ) ~= session.kStatusConnected ) then\n"
    "            return\n"
    "        end\n"
    "        local hMe = application.getCurrentUser ( )\n"
    "        for i = 0, application.getUserCount ( ) - 1 do\n"
    "            local hUser = application.getUserAt ( i )\n"
    "            if ( not user.isLocal ( hUser ) ) then\n"
    "                this.nStep ( 2 )\n"
    "                this.nPeer ( user.getID ( hUser ) )\n"
    "                this.nStart ( system.getTimeOfDay ( ) )\n"
    "                log.message ( \"Net: joined as user \", user.getID ( hMe ), \", host user \", user.getID ( hUser ) )\n"
    "                user.sendEvent ( hUser, \"Net\", \"onHello\", user.getID ( hMe ) )\n"
    "                return\n"
    "            end\n"
    "        end\n"
    "    elseif ( nStep == 2 ) then\n"
    "        -- A thousand events a second, for sixty seconds.\n"
    "        local nDue = ( ( system.getTimeOfDay ( ) - this.nStart ( ) + 86400 ) % 86400 ) * 1000\n"
    "        if ( nDue > 60000 ) then\n"
    "            nDue = 60000\n"
    "        end\n"
    "        local hHost = application.getUser ( this.nPeer ( ) )\n"
    "        for i = this.nSent ( ) + 1, nDue do\n"
    "            user.sendEvent ( hHost, \"Net\", \"onTick\" )\n"
    "        end\n"
    "        this.nSent ( nDue )\n"
    "        if ( nDue == 60000 ) then\n"
    "            this.nStep ( 3 )\n"
    "            log.message ( \"Net: sent \", nDue, \" events\" )\n"
    "            user.sendEvent ( hHost, \"Net\", \"onDone\", nDue )\n"
    "        end\n"
    "    end\n"
    "end\n"
    "\n"
    "function Net.onUserLeaveSession ( nUser )\n"
    "    log.message ( \"Net: user \", nUser, \" left\" )\n"
    "end\n"
    "\n"
    "function Net.onHello ( nFrom )\n"
    "    if ( this.nStep ( ) == 1 ) then\n"
    "        this.nPeer ( nFrom )\n"
    "        this.nStart ( system.getTimeOfDay ( ) )\n"
    "        this.nStep ( 2 )\n"
    "    end\n"
    "end\n"
    "\n"
    "function Net.onTick ( )\n"
    "    this.nEvents ( this.nEvents ( ) + 1 )\n"
    "end\n"
    "\n"
    "function Net.onDone ( nSent )\n"
    "    this.nExpected ( nSent )\n"
    "end\n"
    "\n"
    "function Net.onAnswer ( )\n"
    "    log.message ( \"Net: answered, leaving\" )\n"
    "    network.disconnect ( )\n"
    "end\n";

TEST_F(PlayerNetworkScripts, AClientSendingAThousandEventsASecondThroughAFiftySecondHostStallStaysAndLosesNothing)
{
    // Until the host sees the client leave, which it does once it has its answer.
    Meeting meeting;
    Meet(kStallDescription, kStallScript, {}, nullptr, nullptr, meeting);
    if (HasFatalFailure())
        return;
    const bool answered = meeting.bLeft && meeting.sClientLog.find("Net: answered, leaving") != std::string::npos;
    const PlayerRun& hostRun = meeting.oHostRun;
    const PlayerRun& clientRun = meeting.oClientRun;
    const std::string& hostLog = meeting.sHostLog;
    const std::string& clientLog = meeting.sClientLog;
    EXPECT_TRUE(answered) << "host:\n" << hostLog << "\nclient:\n" << clientLog;
    EXPECT_FALSE(hostRun.bTimedOut);
    EXPECT_FALSE(clientRun.bTimedOut);
    EXPECT_NE(hostLog.find("Net: running again"), std::string::npos) << hostLog;
    EXPECT_NE(clientLog.find("Net: sent 60000."), std::string::npos) << clientLog;
    EXPECT_NE(hostLog.find("Net: received 60000."), std::string::npos) << hostLog;
    EXPECT_EQ(hostLog.find("given up"), std::string::npos) << hostLog;
    // The client left only once it had its answer.
    const std::string joined = JoinedUser(clientLog);
    ASSERT_FALSE(joined.empty()) << clientLog;
    const size_t received = hostLog.find("Net: received");
    const size_t gone = hostLog.find("Net: user " + joined + " left");
    ASSERT_NE(gone, std::string::npos) << hostLog;
    EXPECT_GT(gone, received) << hostLog;
}

// system.openURL in the player reaches the desktop opener as one argument, exactly as
// the script gave it, without a shell; the addresses the player refuses never do.
TEST_F(PlayerNetworkScripts, AScriptOpensAWebAddressThroughTheDesktopOpenerAndNothingElse)
{
    Quarrion::Tests::FakeOpener opener;
    const std::string marker = oHome.Join("shell-ran");
    const std::string address = "http://example.org/a b?x=1&y=$(touch " + marker + ");touch " + marker;
    const char* refused[] = {"javascript:alert(1)", "mailto:someone@example.org", "/etc/passwd", "-h"};
    std::string script = "function Open.onInit ( )\n";
    for (const char* other : refused)
        script += "    system.openURL ( \"" + std::string(other) + "\", \"_blank\" )\n";
    script += "    system.openURL ( \"" + address + "\", \"_blank\" )\n"
              "    log.message ( \"Open: done\" )\n"
              "end\n";
    oGames.WriteFile("Open.pack", "game Open\nmodel Open Open.lua\n");
    oGames.WriteFile("Open.lua", script);
    const std::string pack = BuildPack(oGames.Join("Open.pack"), oGames.Join("Open.zqk"));
    ASSERT_FALSE(pack.empty()) << "ContentTool did not build the pack";

    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", pack}, "offscreen",
                        [&] { return Log().find("Open: done") != std::string::npos; });
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    EXPECT_EQ(opener.Wait(std::chrono::seconds(60)), address + "\n");
    // The refused addresses came first: an opener started for one would have run by now.
    EXPECT_EQ(opener.Runs(), address + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    const std::string log = Log();
    for (const char* other : refused)
        EXPECT_NE(log.find("Cannot open '" + std::string(other) + "': only http, https and file addresses are opened"),
                  std::string::npos)
            << other << "\n" << log;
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
    std::string log;
    ASSERT_TRUE(RunScript(SearchScript(host.Port()), log));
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
