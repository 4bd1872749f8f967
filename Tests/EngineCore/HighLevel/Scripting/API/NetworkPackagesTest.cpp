// The network, server and session packages as scripts see them: their rows and
// constants, the kernel's network information they read and write, the host's
// requests they make through callbacks that the test installs, and the host's answers
// written into the network information as its network code does once a frame.
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Session.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "ScriptPackageFixture.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;

// "name | results | arguments | flags" of each row and "name = value" of each constant.
std::vector<std::string> RowsOf(const ScriptAPIPackage& package)
{
    // Rows stay in index order, so a comparison of the whole vector also notices a row that has
    // moved. An empty result or argument list remains as an empty field: disconnect gives
    // "disconnect |  |  | 0".
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < package.GetFunctionsCount(); ++i)
    {
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(i);
        // The description is checked for being non-empty but left out of the text, so rewording
        // one does not disturb the expected tables. The check has to be an EXPECT: GoogleTest's
        // ASSERT macros return without a value, which does not compile in a function that returns
        // a vector.
        EXPECT_STRNE(row->pDescription, "") << row->pName;
        rows.push_back(std::string(row->pName) + " | " + row->pResults + " | " + row->pArguments + " | " +
                       std::to_string(row->iFlags));
    }
    return rows;
}

std::vector<std::string> ConstantsOf(const ScriptAPIPackage& package)
{
    std::vector<std::string> constants;
    for (uint32_t i = 0; i < package.GetConstantsCount(); ++i)
    {
        const ScriptAPIPackage::ConstantDesc* constant = package.GetConstantAt(i);
        EXPECT_EQ(constant->iType, ScriptAPIPackage::kConstantTypeNumber);
        // The cast to int drops the decimals that std::to_string writes for floating-point values,
        // so the port reads "5354" and not "5354.000000". A constant with a fraction would lose it
        // here and needs another form of comparison.
        constants.push_back(std::string(constant->pName) + " = " + std::to_string(int(constant->fNumber)));
    }
    return constants;
}

// What the host's network callbacks received.
struct NetworkHost
{
    // One list takes the calls of the four callbacks in order of arrival, so a test can check the
    // order between different kinds of request as well as their arguments.
    std::vector<std::string> aCalls;
};

// userData is the NetworkHost given to InstallHost. The cast needs no null check because
// InstallHost passes a null function whenever the host is null, so this function is never
// registered without a host to write to.
void RecordAuthenticate(const String& url, const String& login, const String& password, void* userData)
{
    static_cast<NetworkHost*>(userData)->aCalls.push_back(std::string("authenticate ") + url.GetBuffer() + " " +
                                                          login.GetBuffer() + " " + password.GetBuffer());
}

void RecordDisconnect(void* userData)
{
    static_cast<NetworkHost*>(userData)->aCalls.push_back("disconnect");
}

// The port arrives as 16 bits, so the recorded text shows the number after the package has
// narrowed it: a script's -1 is recorded as "host 65535".
void RecordCreateHost(uint16_t port, void* userData)
{
    static_cast<NetworkHost*>(userData)->aCalls.push_back("host " + std::to_string(port));
}

void RecordSearch(uint16_t port, void* userData)
{
    static_cast<NetworkHost*>(userData)->aCalls.push_back("search " + std::to_string(port));
}

class NetworkPackages : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        // The base class sets up first, because the network information is fetched from its kernel
        // on the next line.
        ScriptPackageFixture::SetUp();
        pInfos = oKernel.GetNetworkInfos();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // pInfos without checking it. TearDown still runs in that case, and it does not touch
        // pInfos.
        ASSERT_NE(pInfos, nullptr);
    }
    void TearDown() override
    {
        // A test's NetworkHost is a local of its body and is already destroyed when TearDown runs.
        // The kernel must forget the pointer before the base class tears down, or a request made
        // in between would write to a dead object.
        InstallHost(nullptr);
        ScriptPackageFixture::TearDown();
    }

    // Installs the four callbacks with the same user pointer, or clears them and the pointer when
    // host is null. The kernel gets a bare pointer, so the caller keeps ownership and the host
    // must outlive the requests made by the test.
    void InstallHost(NetworkHost* host)
    {
        oKernel.SetNetworkAuthenticateCallback(host ? &RecordAuthenticate : nullptr, host);
        oKernel.SetNetworkDisconnectCallback(host ? &RecordDisconnect : nullptr, host);
        oKernel.SetNetworkCreateHostCallback(host ? &RecordCreateHost : nullptr, host);
        oKernel.SetNetworkSearchLANServerCallback(host ? &RecordSearch : nullptr, host);
    }

    // The warnings of a log category.
    static std::vector<std::string> WarningsOf(const LogCapture& log, int category)
    {
        // Filtering by category lets a test compare the exact list of warnings without being
        // disturbed by those logged under another category. The order of logging is kept.
        std::vector<std::string> texts;
        for (const LogCapture::Entry& entry : log.Warnings())
            if (entry.iCategory == category)
                texts.push_back(entry.sText);
        return texts;
    }

    // A server entry as the host's network code writes it.
    Kernel::ServerInfos* AddServer(uint32_t key, const char* name)
    {
        // The entry has to exist before it can be filled: AddEmpty creates it under the key and
        // Get then returns it for writing. The key is the caller's choice and is not computed from
        // the name, so a test can decide where the entry sorts in the table.
        pInfos->hServers.AddEmpty(key);
        Kernel::ServerInfos* server = pInfos->hServers.Get(key);
        server->sName = name;
        return server;
    }
    // The same two steps as AddServer, one level down: sessions live in a table inside their
    // server's entry, so removing the server takes its sessions along.
    static void AddSession(Kernel::ServerInfos* server, uint32_t key, const char* name, uint32_t users)
    {
        server->hSessions.AddEmpty(key);
        Kernel::SessionInfos* session = server->hSessions.Get(key);
        session->sName = name;
        session->iUserCount = users;
    }

    // Borrowed from the kernel in SetUp and never freed here. Tests write through it to play the
    // host's part, and read it to see what the scripts changed.
    Kernel::NetworkInfos* pInfos = nullptr;
};

TEST_F(NetworkPackages, TablesAreThoseScriptsAreDocumentedWith)
{
    // The expected rows follow the order of the package's table. A zero at the end is the row's
    // flags.
    EXPECT_EQ(RowsOf(oAIScriptAPI_Network), (std::vector<std::string>{
                                                "authenticate |  | sURL, sLogin, sPassword | 0",
                                                "disconnect |  |  | 0",
                                                "getStatus | nStatus |  | 0",
                                                "getServerCount | nCount |  | 0",
                                                "getServerNameAt | sName | nIndex | 0",
                                                "setCurrentServer |  | sName | 0",
                                                "getCurrentServer | hServer |  | 0",
                                                "createServer |  | nPort | 0",
                                                "searchForServers |  | nPort | 0",
                                            }));
    EXPECT_EQ(ConstantsOf(oAIScriptAPI_Network),
              (std::vector<std::string>{"kStatusAuthenticated = 2", "kStatusPending = 1", "kStatusNone = 0",
                                        "kStatusSearchFinished = 3", "kDefaultServerPort = 5354",
                                        "kBluetoothServerPort = 0"}));
    EXPECT_EQ(RowsOf(oAIScriptAPI_Server), (std::vector<std::string>{
                                               "getStatus | nStatus | hServer | 0",
                                               "getName | sName | hServer | 0",
                                               "getCurrentPingDelay | nDelay | hServer | 0",
                                               "getAveragePingDelay | nDelay | hServer | 0",
                                               "getSessionCount | nCount | hServer | 0",
                                               "getSessionNameAt | sName | hServer, nIndex | 0",
                                               "getSessionUserCountAt | nCount | hServer, nIndex | 0",
                                               "setCurrentSession |  | hServer, sName | 0",
                                               "getCurrentSession | hSession | hServer | 0",
                                               "sendEvent |  | hServer, sAIModel, sEvent, ... | 0",
                                           }));
    // The server and session packages are compared with the same list, so a change to the
    // connection constants of one must be made in the other too.
    const std::vector<std::string> connectionConstants = {"kStatusConnected = 2", "kStatusPending = 1",
                                                          "kStatusNone = 0"};
    EXPECT_EQ(ConstantsOf(oAIScriptAPI_Server), connectionConstants);
    EXPECT_EQ(RowsOf(oAIScriptAPI_Session),
              (std::vector<std::string>{"getStatus | nStatus | hSession | 0", "getName | sName | hSession | 0"}));
    EXPECT_EQ(ConstantsOf(oAIScriptAPI_Session), connectionConstants);
    // The sum reads one constant from each of the three Lua tables at once: 5354 + 2 + 1 = 5357.
    EXPECT_EQ(Eval("network.kDefaultServerPort + server.kStatusConnected + session.kStatusPending"), "5357");
    EXPECT_EQ(Eval("type ( server.sendEvent )"), "function");
}

// The scripts' side in the order a game uses it, without a host: each step is a chunk
// and the text it gives.
TEST_F(NetworkPackages, ScriptsChooseServersAndSessions)
{
    // The steps share one network state, so each depends on those before it and their order
    // matters. The server count shows it: 0 at first, 1 after 'Alpha', still 1 after 'Alpha' again
    // and after the empty name, and 2 after 'Beta'. Several expected texts are answers glued
    // together: "1Room00" is one session, its name, its 0 users, then an empty name and 0 users
    // for the index past the end.
    const char* const steps[][2] = {
        // A fresh game.
        {"result = network.getStatus ( )", "0"},
        {"result = network.getServerCount ( )", "0"},
        {"result = network.getCurrentServer ( )", "nil"},
        {"result = server.getStatus ( nil )", "0"},
        {"result = network.getServerNameAt ( 0 )", ""},
        // A new name adds an entry and becomes the pending current server.
        {"network.setCurrentServer ( 'Alpha' ) result = network.getServerCount ( )", "1"},
        {"result = server.getName ( network.getCurrentServer ( ) )", "Alpha"},
        {"result = server.getStatus ( network.getCurrentServer ( ) )", "1"},
        {"result = network.getServerNameAt ( 0 ) .. '|' .. network.getServerNameAt ( 1 )", "Alpha|"},
        {"network.setCurrentServer ( 'Alpha' ) result = network.getServerCount ( )", "1"},
        // A handle of another kind, or none, names no server while one is current.
        {"result = server.getName ( nil ) .. server.getStatus ( nil ) .. server.getSessionCount ( 'x' )", "00"},
        // The empty name: no current server, pending all the same; key 0 now names it.
        {"network.setCurrentServer ( '' ) result = tostring ( network.getCurrentServer ( ) )", "nil"},
        {"result = server.getStatus ( nil ) .. network.getServerCount ( )", "11"},
        {"result = server.getName ( nil )", ""},
        // Sessions through the current server.
        {"network.setCurrentServer ( 'Alpha' ) "
         "server.setCurrentSession ( network.getCurrentServer ( ), 'Room' ) "
         "local s = server.getCurrentSession ( network.getCurrentServer ( ) ) "
         "result = session.getName ( s ) .. session.getStatus ( s )",
         "Room1"},
        {"local h = network.getCurrentServer ( ) "
         "result = server.getSessionCount ( h ) .. server.getSessionNameAt ( h, 0 ) .. "
         "server.getSessionUserCountAt ( h, 0 ) .. server.getSessionNameAt ( h, 1 ) .. "
         "server.getSessionUserCountAt ( h, 1 )",
         "1Room00"},
        {"result = session.getName ( nil ) .. session.getStatus ( nil ) .. session.getStatus ( 'Room' )", "00"},
        // A session handle read as a server names no server.
        {"local s = server.getCurrentSession ( network.getCurrentServer ( ) ) result = server.getStatus ( s )", "0"},
        {"result = tostring ( server.getCurrentSession ( nil ) )", "nil"},
        // Choosing another server keeps its own entry.
        {"network.setCurrentServer ( 'Beta' ) result = network.getServerCount ( )", "2"},
        {"result = server.getSessionCount ( network.getCurrentServer ( ) )", "0"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(Run(step[0]), step[1]) << step[0];

    // Keys are the CRC-32 of the names, as Python's zlib computes them, and the servers
    // table lists its entries in ascending order of key.
    Quarrion::Tests::TemporaryFolder folder;
    // Python sorts the pairs by checksum first, so the names come out in the order the servers
    // table should list them. The keys of 'Beta' and 'Room' follow, separated by spaces, which is
    // the layout built from our own values below.
    std::optional<std::string> expected = Quarrion::Tests::RunPython(
        folder, "import zlib\n"
                "names = sorted((zlib.crc32(n), n.decode()) for n in (b'Alpha', b'Beta'))\n"
                "print(names[0][1] + names[1][1], zlib.crc32(b'Beta'), zlib.crc32(b'Room'))\n");
    // Stops the test when Python gave no output, since the optional is dereferenced further down.
    ASSERT_TRUE(expected.has_value());
    // 'Beta' is the current server by now, yet the current session key is still that of 'Room',
    // which was chosen under 'Alpha'. Choosing another server therefore does not clear the session
    // key.
    const std::string ours = Run("result = network.getServerNameAt ( 0 ) .. network.getServerNameAt ( 1 )") + " " +
                             std::to_string(pInfos->iCurrentServerID) + " " +
                             std::to_string(pInfos->iCurrentSessionID);
    EXPECT_EQ(ours, Quarrion::Tests::TrimLineEnd(*expected));
}

TEST_F(NetworkPackages, StaleServerHandleCannotChooseASession)
{
    // Starts from a server with a chosen session, so that there is a session key and status to
    // lose if a refused call went through.
    ASSERT_EQ(Run("network.setCurrentServer ( 'Alpha' ) "
                  "server.setCurrentSession ( network.getCurrentServer ( ), 'Room' ) result = 1"),
              "1");
    const uint32_t session = pInfos->iCurrentSessionID;
    // Choosing a session leaves it pending. Marking it connected makes a wrongly accepted call
    // visible, because that call would set the status back to pending.
    pInfos->iCurrentSessionStatus = Kernel::NetworkInfos::kConnectionStatusConnected;
    LogCapture log;
    // The handle h is taken while 'Alpha' is current and goes stale once 'Beta' is chosen. Both
    // the stale handle and nil must be refused.
    EXPECT_EQ(Run("local h = network.getCurrentServer ( ) network.setCurrentServer ( 'Beta' ) "
                  "server.setCurrentSession ( h, 'Other' ) server.setCurrentSession ( nil, 'Other' ) result = 1"),
              "1");
    // Two refused calls give two warnings with the same text. The setup ran before the capture
    // began, so it cannot add to them.
    EXPECT_EQ(WarningsOf(log, kLogCategoryScripting),
              std::vector<std::string>(2, "You must connect to a server in order to create or connect to a session"));
    EXPECT_EQ(pInfos->iCurrentSessionID, session);
    EXPECT_EQ(pInfos->iCurrentSessionStatus, Kernel::NetworkInfos::kConnectionStatusConnected);
    // 'Beta' is the current server here. Its empty session table shows that 'Other' was not
    // created there on behalf of the stale handle.
    EXPECT_EQ(pInfos->hServers.Get(pInfos->iCurrentServerID)->hSessions.GetCount(), 0u);
    // The empty session name: no session, pending.
    EXPECT_EQ(Run("server.setCurrentSession ( network.getCurrentServer ( ), '' ) "
                  "result = tostring ( server.getCurrentSession ( network.getCurrentServer ( ) ) ) .. "
                  "session.getStatus ( nil )"),
              "nil1");
}

TEST_F(NetworkPackages, RequestsWithoutAHostWarnAndChangeNoNetworkState)
{
    // A status that no request sets by itself. With a host, authenticate gives 1 and disconnect
    // gives 0, so a request that wrote its status without a host would replace this 3.
    pInfos->iStatus = Kernel::NetworkInfos::kStatusSearchFinished;
    ASSERT_EQ(Run("network.setCurrentServer ( 'Alpha' ) result = 1"), "1");
    LogCapture log;
    // The result is two digits side by side: 3 is the network status, kept as set above, and 0 is
    // the server status, which reads as none and not as the pending 1 that a newly chosen server
    // shows in ScriptsChooseServersAndSessions.
    EXPECT_EQ(Run("network.createServer ( 5354 ) result = network.getStatus ( ) .. "
                  "server.getStatus ( network.getCurrentServer ( ) )"),
              "30");
    EXPECT_EQ(Run("network.authenticate ( 'http://example.org', 'me', 'secret' ) network.disconnect ( ) "
                  "network.searchForServers ( 5354 ) result = network.getStatus ( )"),
              "3");
    // One warning for each of the four requests: createServer, authenticate, disconnect and
    // searchForServers. They are logged without a category, so a filter on the scripting category
    // would miss them.
    EXPECT_EQ(WarningsOf(log, kLogCategoryNone), std::vector<std::string>(4, "Networking system not available..."));
}

TEST_F(NetworkPackages, RequestsReachTheHostWithTheirPorts)
{
    NetworkHost host;
    // From here the kernel holds a pointer to this local; TearDown clears it.
    InstallHost(&host);
    // With a host installed the request sets the status to pending at once. Moving on to
    // authenticated is left to the host's answer.
    EXPECT_EQ(Run("network.authenticate ( 'http://example.org/login', 'me', 'secret' ) result = network.getStatus ( )"),
              "1");
    EXPECT_EQ(Run("network.disconnect ( ) result = network.getStatus ( )"), "0");
    // Ports are cut to a whole number and then to 16 bits. 70000.9 becomes 70000 and, less 65536,
    // 4464; -1 becomes 65535; 'text' counts as 0. None of them is refused, so the host must expect
    // odd ports.
    EXPECT_EQ(Run("network.createServer ( 70000.9 ) network.createServer ( -1 ) network.createServer ( 5354 ) "
                  "network.createServer ( 'text' ) result = network.getStatus ( )"),
              "1");
    // -2.5 is cut toward zero to -2 and wraps to 65534. 1e10 arrives as 0 and not as 58368, its
    // remainder by 65536, so numbers this large do not simply wrap.
    EXPECT_EQ(Run("network.searchForServers ( network.kDefaultServerPort ) network.searchForServers ( -2.5 ) "
                  "network.searchForServers ( 1e10 ) result = 1"),
              "1");
    EXPECT_EQ(host.aCalls, (std::vector<std::string>{"authenticate http://example.org/login me secret", "disconnect",
                                                     "host 4464", "host 65535", "host 5354", "host 0",
                                                     "search 5354", "search 65534", "search 0"}));
}

// The host's network code writes its answers into the network information; the rows
// read them back.
TEST_F(NetworkPackages, RowsReadWhatTheHostReports)
{
    // Choosing the server through a script creates the entry under its real key, which the test
    // then fills in as the host would.
    ASSERT_EQ(Run("network.setCurrentServer ( 'Alpha' ) result = 1"), "1");
    const uint32_t alpha = pInfos->iCurrentServerID;
    pInfos->iStatus = Kernel::NetworkInfos::kStatusAuthenticated;
    Kernel::ServerInfos* server = pInfos->hServers.Get(alpha);
    // The session keys set the index order: 0x10 puts 'Lobby' at index 0 and 0x20 puts 'Arena' at
    // index 1.
    AddSession(server, 0x10, "Lobby", 7);
    AddSession(server, 0x20, "Arena", 3);
    // Key 5 sorts before the checksum of 'Alpha', so this server takes index 0 although it was
    // added later.
    AddServer(0x05, "Host LAN");
    // Status and ping delays are stored once, in the network information and not in the server
    // entries, so they describe the current server alone. A handle that does not name it gets
    // neutral values: getAveragePingDelay ( nil ) is 0 here.
    pInfos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionStatusConnected;
    // 0.25 is exact in binary and so prints unchanged. 0.1 is not: as a float it is about
    // 0.10000000149, which is why the comparison with Lua's double 0.1 is expected to be false.
    pInfos->fCurrentPingDelay = 0.25f;
    pInfos->fAveragePingDelay = 0.1f;
    pInfos->iCurrentSessionID = 0x20;
    pInfos->iCurrentSessionStatus = Kernel::NetworkInfos::kConnectionStatusConnected;

    // Each entry is an expression for Eval, not a chunk that sets result. The -1 index is answered
    // like index 0, with the 7 users of 'Lobby', and not with the 0 that an index past the end
    // gets.
    const char* const cases[][2] = {
        {"network.getStatus ( ) == network.kStatusAuthenticated", "true"},
        {"network.getServerCount ( )", "2"},
        {"network.getServerNameAt ( 0 ) .. ',' .. network.getServerNameAt ( 1 )", "Host LAN,Alpha"},
        {"server.getStatus ( network.getCurrentServer ( ) ) == server.kStatusConnected", "true"},
        {"server.getCurrentPingDelay ( network.getCurrentServer ( ) )", "0.25"},
        {"server.getAveragePingDelay ( network.getCurrentServer ( ) ) == 0.1", "false"},
        {"server.getAveragePingDelay ( nil )", "0"},
        {"server.getSessionCount ( network.getCurrentServer ( ) )", "2"},
        {"server.getSessionNameAt ( network.getCurrentServer ( ), 1 )", "Arena"},
        {"server.getSessionUserCountAt ( network.getCurrentServer ( ), 0 )", "7"},
        {"server.getSessionUserCountAt ( network.getCurrentServer ( ), -1 )", "7"},
        {"server.getSessionUserCountAt ( nil, 0 )", "0"},
        {"session.getName ( server.getCurrentSession ( network.getCurrentServer ( ) ) )", "Arena"},
        {"session.getStatus ( server.getCurrentSession ( network.getCurrentServer ( ) ) )", "2"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Eval(test[0]), test[1]) << test[0];
    // The average ping reaches Lua as the 32-bit float.
    EXPECT_EQ(Eval("server.getAveragePingDelay ( network.getCurrentServer ( ) ) * 1e9 > 100000001"), "true");

    // A search that ended with the current server gone from the table.
    pInfos->iStatus = Kernel::NetworkInfos::kStatusSearchFinished;
    // The entry goes but iCurrentServerID keeps its key, so the rows must cope with a current
    // server that the table no longer holds. The server pointer taken above belongs to this entry
    // and must not be used after this line.
    pInfos->hServers.Remove(alpha);
    EXPECT_EQ(Eval("network.getStatus ( )"), "3");
    EXPECT_EQ(Eval("server.getName ( network.getCurrentServer ( ) )"), "");
    EXPECT_EQ(Eval("server.getSessionCount ( network.getCurrentServer ( ) )"), "0");
    EXPECT_EQ(Eval("session.getName ( server.getCurrentSession ( network.getCurrentServer ( ) ) )"), "");
    // The session's name was lost with the server entry, but its status is a field of the network
    // information and stays connected.
    EXPECT_EQ(Eval("session.getStatus ( server.getCurrentSession ( network.getCurrentServer ( ) ) )"), "2");
}

TEST_F(NetworkPackages, ServerEventsAreRefusedNotDelivered)
{
    ASSERT_EQ(Run("network.setCurrentServer ( 'Alpha' ) result = 1"), "1");
    MessageManager* messages = pGame->GetMessageManager();
    LogCapture log;
    // select ( '#', ... ) counts the results, which tells a row that returns nothing from one that
    // returns nil: the count is 0 for the first and 1 for the second. The event arguments are a
    // number, a string, a boolean and nil.
    EXPECT_EQ(Run("local n = select ( '#', server.sendEvent ( network.getCurrentServer ( ), 'Model', 'onHit', 1, "
                  "'two', true, nil ) ) result = n"),
              "0");
    EXPECT_EQ(Run("server.sendEvent ( nil, 'Model', 'onHit', 1 ) result = 1"), "1");
    // The two calls leave a single warning; the call with nil adds none of its own.
    EXPECT_EQ(WarningsOf(log, kLogCategoryScripting),
              (std::vector<std::string>{"server.sendEvent ( ) : server events are not delivered"}));
    // Refusing the event must leave no trace: an argument left behind could end up in the next
    // message a script sends, and a queued message would still be delivered later.
    EXPECT_EQ(messages->GetArgumentCount(), 0u);
    EXPECT_EQ(messages->GetMessageQueue().GetDataSize(), 0u);
    EXPECT_EQ(messages->GetPendingMessageQueue().GetDataSize(), 0u);
}

// Every row with arguments of the wrong kinds: no Lua error, the neutral answers, and
// no change to the network information.
TEST_F(NetworkPackages, BadArgumentsGetNeutralAnswers)
{
    ASSERT_EQ(Run("network.setCurrentServer ( 'Alpha' ) "
                  "server.setCurrentSession ( network.getCurrentServer ( ), 'Room' ) result = 1"),
              "1");
    // A genuine handle, but of the user kind. It catches a row that accepts a handle without
    // checking what it stands for.
    SetHandle("userHandle", AIStack::kHandleKindUser, pGame);
    // A light userdata for which no handle was created. The value is just a number that must be
    // looked up and not found; following it as a pointer would crash. lua_setglobal pops it, so
    // the Lua stack is left as it was.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    const char* const rows[][2] = {
        {"server.getStatus ( @ )", "0"},
        {"server.getName ( @ )", ""},
        {"server.getCurrentPingDelay ( @ )", "0"},
        {"server.getAveragePingDelay ( @ )", "0"},
        {"server.getSessionCount ( @ )", "0"},
        {"server.getSessionNameAt ( @, 0 )", ""},
        {"server.getSessionUserCountAt ( @, 0 )", "0"},
        {"server.setCurrentSession ( @, 'Other' )", "nil"},
        {"server.getCurrentSession ( @ )", "nil"},
        {"server.sendEvent ( @, 'Model', 'onHit' )", "nil"},
        {"session.getStatus ( @ )", "0"},
        {"session.getName ( @ )", ""},
    };
    // The keys are saved here and compared after the two loops, to show that the bad calls changed
    // neither choice.
    const uint32_t serverKey = pInfos->iCurrentServerID;
    const uint32_t sessionKey = pInfos->iCurrentSessionID;
    for (const auto& row : rows)
        for (const char* value : {"nil", "1", "'text'", "{ }", "print", "userHandle", "noRecord"})
        {
            std::string call = row[0];
            // Replaces the first '@' in the row. Each row needs one: without it find gives npos
            // and replace throws std::out_of_range.
            call.replace(call.find('@'), 1, value);
            EXPECT_EQ(Eval(call), row[1]) << call;
        }
    // The network rows with values of every kind in every place.
    for (uint32_t i = 0; i < oAIScriptAPI_Network.GetFunctionsCount(); ++i)
        for (const char* value : {"nil", "-1", "1e300", "'text'", "{ }", "print", "userHandle", "noRecord"})
        {
            const std::string name = oAIScriptAPI_Network.GetFunctionAt(i)->pName;
            // Nearly any value is a usable name for this row and would change the current server
            // before the keys are compared, so it gets its own loop at the end.
            if (name == "setCurrentServer")
                continue;
            // Three values cover authenticate, which takes the most arguments; rows that take
            // fewer get surplus ones. No host is installed, so the requests have nowhere to go,
            // and reaching "result = 1" shows that the call raised no Lua error.
            std::string call = "network." + name + " ( " + value + ", " + value + ", " + value + " ) result = 1";
            EXPECT_EQ(Run(call), "1") << call;
        }
    EXPECT_EQ(pInfos->iCurrentServerID, serverKey);
    EXPECT_EQ(pInfos->iCurrentSessionID, sessionKey);
    // The one session is 'Room'. A second would mean that a bad handle had let 'Other' through.
    EXPECT_EQ(pInfos->hServers.Get(serverKey)->hSessions.GetCount(), 1u);
    // The order matters: "-1" adds a server and makes it current, and the values after it choose
    // the empty name, which brings the current key back to 0 for the check below.
    for (const char* value : {"nil", "-1", "{ }", "print", "userHandle", "noRecord"})
        EXPECT_EQ(Run(std::string("network.setCurrentServer ( ") + value + " ) result = 1"), "1") << value;
    // Numbers are names by their text; anything else is the empty name.
    EXPECT_EQ(pInfos->iCurrentServerID, 0u);
    ASSERT_NE(pInfos->hServers.Get(0x302D482Au), nullptr); // the CRC-32 of "-1"
    EXPECT_STREQ(pInfos->hServers.Get(0x302D482Au)->sName.GetBuffer(), "-1");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
