/*
 * Feeds network configuration documents to ProcessXML and checks where their content ends up:
 * users in the game manager and its game, servers and status in the network infos, the environment
 * address in the kernel, and complaints in the log recorder. The fixture wires kernel, network
 * manager, game manager and one game together, and Process hands over a text as a finished reply.
 * Documents processed in one test build on what earlier ones left, which the server tests undo
 * with ForgetServers. The readers of variable elements are called directly on parsed XML.
 */
#include "ClientCore/Messaging/MessageBuilder.h"

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/HTTPManagerSupport.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::AIVariable;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::String;
using EngineCore::XMLObject;

// The reply handler over a started kernel, with a game manager bound to a game.
class NetworkConfiguration : public EngineCore::Tests::GameFileFixture
{
protected:
    // The base fixture comes first because the network manager is given its kernel, and the game
    // has to exist before the manager is bound to it. If an ASSERT fails here, gtest skips the
    // test body but still runs TearDown.
    void SetUp() override
    {
        GameFileFixture::SetUp();
        oNetwork.Init(&oKernel, &oManager);
        oManager.Init(&oNetwork);
        ASSERT_TRUE(EngineCore::Tests::ProvideEmptyGameFile("Arena"));
        pGame = GetGame("Arena");
        ASSERT_NE(pGame, nullptr);
        oManager.InitGame(pGame, String());
    }
    // Undoes SetUp backwards: the manager lets go of the game before its reference is released,
    // and the base fixture goes last. The null check covers a SetUp that stopped before it had a
    // game.
    void TearDown() override
    {
        oManager.InitGame(nullptr, String());
        if (pGame)
            pGame->Release();
        GameFileFixture::TearDown();
    }
    // Passes the text's size both as the bytes held and as the announced total, as for a reply
    // that has arrived whole. With finished false the same bytes count as a reply still under way.
    uint32_t Process(const std::string& text, bool finished = true)
    {
        auto length = static_cast<uint32_t>(text.size());
        return ProcessXML(text.c_str(), length, length, finished, nullptr, nullptr, &oNetwork);
    }

    NetworkManager oNetwork;
    GameManager oManager;
    // Null until SetUp has obtained the game; the reference is given back in TearDown.
    Game* pGame = nullptr;
};

TEST_F(NetworkConfiguration, RepliesThatCannotBeUsedSayWhy)
{
    // This manager never gets an Init call, so it has no game manager to take the reply.
    NetworkManager alone;
    EXPECT_EQ(ProcessXML("<C/>", 4, 4, true, nullptr, nullptr, &alone), kProcessXMLFailed);
    EXPECT_EQ(ProcessXML("<C/>", 4, 4, true, nullptr, nullptr, nullptr), kProcessXMLFailed);
    // A failed request is reported by passing kProcessXMLFailed in place of the length, and the
    // same code comes back.
    EXPECT_EQ(ProcessXML(nullptr, kProcessXMLFailed, 0, true, nullptr, nullptr, &oNetwork), kProcessXMLFailed);
    // A complete document still waits while the reply is not finished, and an empty text asks for
    // more even when it is.
    EXPECT_EQ(Process("<C/>", false), kProcessXMLWaitForMore);
    EXPECT_EQ(ProcessXML("", 0, 0, true, nullptr, nullptr, &oNetwork), kProcessXMLWaitForMore);
    EXPECT_EQ(ProcessXML(nullptr, 4, 4, true, nullptr, nullptr, &oNetwork), kProcessXMLHandled);

    // A text that is not well formed is consumed, logged, and leaves nothing behind.
    ASSERT_TRUE(oManager.GetPendingReply().CreateFromString("<Old/>"));
    // The result is the number of bytes consumed: 3 + 3 + 11 + 4 = 21. The local user stays 0
    // although its element precedes the mismatch, so nothing is applied from a text that fails to
    // parse, and the older pending document is cleared.
    EXPECT_EQ(Process("<C><U><L idu=\"3\"></C>"), 21u);
    EXPECT_TRUE(oManager.GetPendingReply().IsEmpty());
    EXPECT_EQ(oManager.GetLocalUserID(), 0u);
    EXPECT_EQ(oRecorder.Names("warning: incomplete XML : ").size(), 1u);
}

TEST_F(NetworkConfiguration, AConfigurationLargerThanItsLimitIsRefused)
{
    const std::string refused = "warning: The network configuration is refused: ";
    // A pending status makes it visible that a refusal also ends the wait for the login.
    oNetwork.GetNetworkInfos()->iNetworkStatus = NetworkInfos::kStatusPending;
    // Refused as soon as its length announces it, before its bytes arrive...
    EXPECT_EQ(ProcessXML("<C", 2, kMaxConfigurationBytes + 1, false, nullptr, nullptr, &oNetwork),
              kProcessXMLFailed);
    EXPECT_EQ(oNetwork.GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusNone);
    // ...or once what it holds passes the limit.
    std::string text = "<C>" + std::string(kMaxConfigurationBytes, ' ');
    // The announced length is 0 here, so the refusal can rest only on the bytes held, which are 3
    // more than the limit.
    EXPECT_EQ(ProcessXML(text.c_str(), static_cast<uint32_t>(text.size()), 0, false, nullptr, nullptr, &oNetwork),
              kProcessXMLFailed);
    EXPECT_EQ(oRecorder.Names(refused.c_str()).size(), 2u);
    // A document of the largest size is still read.
    text = "<C>" + std::string(kMaxConfigurationBytes - 7, ' ') + "</C>";
    // The tags take 3 and 4 bytes, hence 7 fewer blanks. The limit itself is still accepted; the
    // first refusal above was for one byte more.
    ASSERT_EQ(text.size(), kMaxConfigurationBytes);
    EXPECT_EQ(Process(text), kProcessXMLHandled);
}

// A login whose server never ends its reply: the reply is refused once it passes the
// limit, the pending login ends, and the memory it took stays bounded.
TEST_F(NetworkConfiguration, ALoginReplyWithoutEndIsRefusedAtTheLimit)
{
    // The reply carries no Content-Length, so nothing announces its size and the limit has to act
    // on what has piled up.
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\n\r\n<C>"), Repeat(std::string(65536, ' '), -1)}});
    ASSERT_NE(server.Port(), 0);
    HTTPConnectionManager* http = oNetwork.GetHTTPConnectionManager();
    ASSERT_NE(http, nullptr);
    const std::string url = server.URL("/login");
    // Measured before the request starts, so that the difference at the end covers what the login
    // took.
    const uint64_t before = ResidentBytes();
    uint64_t peak = before;
    NetworkManager::ConnectionNetworkAuthenticate(String(url.c_str()), String("me"), String("secret"), &oNetwork);
    EXPECT_EQ(oNetwork.GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusPending);
    // Without the refusal the loop would never run dry; the deadline turns that into a failed
    // check instead of a hanging test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((http->GetRequestInQueueCount() || http->GetRequestInProgressCount()) &&
           std::chrono::steady_clock::now() < deadline)
    {
        oNetwork.RunOneFrame();
        // Sampled after each frame because the memory may already be given back when the loop
        // ends. The peak starts at the first measurement and can only rise, so the unsigned
        // subtraction below cannot wrap.
        peak = std::max(peak, ResidentBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Tells a request that ended from a loop that merely ran into its deadline.
    EXPECT_EQ(http->GetRequestInProgressCount(), 0u);
    EXPECT_EQ(oNetwork.GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusNone);
    EXPECT_EQ(oRecorder.Names("warning: The network configuration is refused: ").size(), 1u);
    EXPECT_EQ(oRecorder.Names(("warning: " + url + " cannot be processed.").c_str()).size(), 1u);
    // 256 shifted by 20 bits is 256 MiB.
    EXPECT_LT(peak - before, uint64_t{256} << 20);
}

TEST_F(NetworkConfiguration, UsersJoinAndTheLocalUserBecomesTheDefaultPlayer)
{
    // Mixes usable and unusable users: 7 and 9 are taken, "invalid" is passed over without a
    // warning, and the missing and the empty ID each log one of their own.
    ASSERT_EQ(Process("<C><U><L idu=\"7\"/><A userId=\"9\"/><A idu=\"invalid\"/><A/><L idu=\"\"/></U></C>"),
              kProcessXMLHandled);
    EXPECT_EQ(oManager.GetLocalUserID(), 7u);
    EXPECT_EQ(pGame->GetCurrentPlayerID(), 7u);
    EXPECT_NE(pGame->GetPlayer(7), nullptr);
    ASSERT_EQ(oManager.GetGameUserCount(), 2u);
    EXPECT_EQ(oManager.GetGameUserAt(0)->iUserID, 7u);
    // The local user's entry has no player pointer at this point, although the game already has a
    // player 7.
    EXPECT_EQ(oManager.GetGameUserAt(0)->pPlayer, nullptr);
    EXPECT_EQ(oManager.GetGameUserAt(1)->iUserID, 9u);
    EXPECT_NE(pGame->GetPlayer(9), nullptr);
    EXPECT_EQ(oRecorder.Find("message: Local User : 7").size(), 1u);
    EXPECT_EQ(oRecorder.Find("warning: Malformed network configuration (additionnal User id missing).").size(), 1u);
    EXPECT_EQ(oRecorder.Find("warning: Malformed network configuration (User id missing).").size(), 1u);
    // The document stays for the game manager's frame.
    EXPECT_FALSE(oManager.GetPendingReply().IsEmpty());

    // The largest ID and "INVALID" stand for no user.
    Process("<C><Users><Local userId=\"4294967295\"/><L idu=\"INVALID\"/></Users></C>");
    // Still the user of the first document: neither element replaced it.
    EXPECT_EQ(oManager.GetLocalUserID(), 7u);
}

// One element feeds two places: the address goes to the kernel's network infos, the method to the
// game manager.
TEST_F(NetworkConfiguration, TheEnvironmentServerSetsTheAddressAndTheMethod)
{
    struct Case
    {
        const char* sServer;
        const char* sAddress;
        uint32_t iMethod;
    };
    // The rows run in order on the same manager and depend on it: the "local" row expects the
    // address the row before it set. Method 1 stands for POST in either case and 0 for GET; the
    // last row names no method and goes from 1 back to 0. Escaped slashes in an address are
    // decoded.
    const Case cases[] = {
        {"<ES u=\"http:%2F%2Fenv.example%2Fsave\" m=\"POST\"/>", "http://env.example/save", 1},
        {"<EnvServer url=\"http://other/\" method=\"post\"/>", "http://other/", 1},
        {"<I u=\"http://third/\" m=\"GET\"/>", "http://third/", 0},
        // A local server keeps the address, but not the method.
        {"<ES u=\"local\" m=\"POST\"/>", "http://third/", 1},
        {"<ES u=\"http://fourth/\"/>", "http://fourth/", 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sServer);
        ASSERT_EQ(Process(std::string("<C><Network>") + test.sServer + "</Network></C>"), kProcessXMLHandled);
        EXPECT_STREQ(oKernel.GetNetworkInfos()->sEnvironmentURL.GetBuffer(), test.sAddress);
        EXPECT_EQ(oManager.GetEnvironmentMethod(), test.iMethod);
    }
    // An element without an address is reported, even if it names a method.
    Process("<C><N><ES m=\"POST\"/></N></C>");
    EXPECT_EQ(oRecorder.Find("warning: Malformed network configuration (Environnement Server address missing).").size(),
              1u);
}

// Needs neither kernel nor network, so it is a plain TEST that parses each element by itself.
TEST(VariableElements, ReadTheirTypeValueAndName)
{
    // A null name means that none may come back, which differs from an empty one.
    struct Case
    {
        const char* sElement;
        AIVariable::Type eType;
        const char* sValue;
        const char* sName;
    };
    // Types are accepted as a digit or as a word. A number without text reads as 0. For booleans
    // "true" and "1" count as true, but the comparison is exact, so "TRUE" reads as false. An
    // element with another tag yields neither value nor name.
    const Case cases[] = {
        {"<V t=\"1\" n=\"hp\">2.5</V>", AIVariable::kTypeNumber, "2.500000", "hp"},
        {"<Var type=\"NUMBER\" name=\"hp\"></Var>", AIVariable::kTypeNumber, "0.000000", "hp"},
        {"<V t=\"2\" n=\"who\">Ann</V>", AIVariable::kTypeString, "Ann", "who"},
        {"<V t=\"STRING\" n=\"who\"/>", AIVariable::kTypeString, "", "who"},
        {"<V t=\"3\" n=\"ok\">true</V>", AIVariable::kTypeBoolean, "true", "ok"},
        {"<V t=\"BOOLEAN\" n=\"ok\">1</V>", AIVariable::kTypeBoolean, "true", "ok"},
        {"<V t=\"3\" n=\"ok\">TRUE</V>", AIVariable::kTypeBoolean, "false", "ok"},
        // Tables and unknown types are not read; the name still comes back.
        {"<V t=\"4\" n=\"bag\"><V t=\"1\">1</V></V>", AIVariable::kTypeNil, "", "bag"},
        {"<V n=\"none\">1</V>", AIVariable::kTypeNil, "", "none"},
        {"<V t=\"1\">5</V>", AIVariable::kTypeNumber, "5.000000", nullptr},
        {"<X t=\"1\" n=\"hp\">2</X>", AIVariable::kTypeNil, "", nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sElement);
        XMLObject xml;
        ASSERT_TRUE(xml.CreateFromString(test.sElement));
        AIVariable value;
        // The value comes through the first argument and the name as the result, so a null result
        // does not mean that nothing was read: the number 5 without a name attribute is stored all
        // the same.
        const String* name = MessageBuilder::XMLToAiVariableValue(&value, xml.GetDocument()->RootElement());
        EXPECT_EQ(value.GetType(), test.eType);
        if (test.sName)
        {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name->GetBuffer(), test.sName);
        }
        else
            EXPECT_EQ(name, nullptr);
        // Stays empty for a nil value, which is what the rows with unread types expect.
        std::string text;
        if (value.GetType() == AIVariable::kTypeNumber)
            text = String(value.GetNumberValue()).GetBuffer();
        else if (value.GetType() == AIVariable::kTypeString)
            text = value.GetStringValue().GetBuffer();
        else if (value.GetType() == AIVariable::kTypeBoolean)
            text = value.GetBooleanValue() ? "true" : "false";
        EXPECT_EQ(text, test.sValue);
    }
    AIVariable untouched;
    EXPECT_EQ(MessageBuilder::XMLToAiVariableValue(&untouched, nullptr), nullptr);
}

TEST_F(NetworkConfiguration, AnEnvironmentElementFillsItsPlayersVariables)
{
    GamePlayer* player = pGame->GetPlayer(0);
    ASSERT_NE(player, nullptr);
    // Puts the variable at 1 with status 2, so that the load has both a value and a status to
    // replace.
    AIVariable loading;
    loading.SetNumberValue(1.0f);
    player->SetEnvironmentVariable(String("hp"), loading)->SetStatus(2);

    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<VE userId=\"0\" name=\"Saved\"><V t=\"1\" n=\"hp\">8</V><Note/></VE>"));
    EXPECT_TRUE(MessageBuilder::GamePlayerEnvironmentLoad(xml.GetDocument()->RootElement(), pGame));
    EXPECT_STREQ(player->GetEnvironmentName().GetBuffer(), "Saved");
    const AIVariable* hp = player->GetEnvironmentVariables().Get(String("hp"));
    EXPECT_EQ(hp->GetNumberValue(), 8.0f);
    // Loading a variable sets its status back to 0.
    EXPECT_EQ(hp->GetStatus(), 0u);
    // The known variable was changed in place, and the Note element added none.
    EXPECT_EQ(player->GetEnvironmentVariables().GetCount(), 1u);

    // An environment without children still exists, through one nil variable.
    ASSERT_TRUE(xml.CreateFromString("<VE i=\"0\" n=\"Empty\"/>"));
    EXPECT_TRUE(MessageBuilder::GamePlayerEnvironmentLoad(xml.GetDocument()->RootElement(), pGame));
    const AIVariable* dummy = player->GetEnvironmentVariables().Get(String("__Dummy__"));
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetType(), AIVariable::kTypeNil);

    // One names a player the game does not have, the other names no user at all.
    for (const char* refused : {"<VE i=\"5\"/>", "<VE n=\"NoUser\"/>"})
    {
        ASSERT_TRUE(xml.CreateFromString(refused));
        EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(xml.GetDocument()->RootElement(), pGame)) << refused;
    }
    EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(nullptr, pGame));
}

} // namespace
} // namespace Quarrion::ClientCore::Tests

namespace Quarrion::ClientCore::Tests
{
namespace
{

// Covers the three attribute names that carry a session, in both quote styles and with blanks
// around the "=". The quotes stay as written; "s2" merely begins like one of the names and is
// logged in full.
TEST_F(NetworkConfiguration, TheLoggedConfigurationCarriesNoSessionValue)
{
    Process("<C><N><S n=\"a\" u=\"h:1\" s=\"secret1\"/><KVXServer name='b' session='secret2' ids = \"secret3\" "
            "s2=\"kept\"/></N></C>");
    std::vector<std::string> lines = oRecorder.Names("message: <C>");
    // Has to be an ASSERT, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    // The three values share this word, so a single search covers them.
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("s=\"****\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("session='****'"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("s2=\"kept\""), std::string::npos) << lines[0];
}

} // namespace
} // namespace Quarrion::ClientCore::Tests

namespace Quarrion::ClientCore::Tests
{
namespace
{

// Computes the key under which the tables hold an entry: the checksum of a server's name, an
// address or a session's name.
uint32_t Crc(const char* text)
{
    return EngineCore::Crc32::Compute(String(text));
}

// Adds direct access to the server tables, and a way to process several documents in one test as
// if each were the first.
class NetworkConfigurationServers : public NetworkConfiguration
{
protected:
    NetworkInfos& Infos() { return *oNetwork.GetNetworkInfos(); }
    // The three IDs are keys into the HTTP server table and have to be cleared with it, or they
    // would point to entries that are gone. Users and the address held by the kernel are not
    // touched.
    void ForgetServers()
    {
        NetworkInfos& infos = Infos();
        infos.hGameServers.RemoveAll(false);
        infos.hHTTPServers.RemoveAll(false);
        infos.iEnvironmentServerID = infos.iAuthenticationServerID = infos.iDataServerID = 0;
        infos.iNetworkStatus = NetworkInfos::kStatusNone;
    }
};

TEST_F(NetworkConfigurationServers, GameServersKeepOneEntryPerNameWithEverySession)
{
    // A server without address is passed over without a word.
    ASSERT_EQ(Process("<C><N><SS n=\"quiet\" u=\"\" s=\"x\"/></N></C>"), kProcessXMLHandled);
    EXPECT_EQ(Infos().hGameServers.GetCount(), 0u);
    EXPECT_TRUE(oRecorder.Names("warning: ").empty());

    // Two listings of "arena" share one entry: the later address, port and session cookie win,
    // while the sessions add up to "lobby" and "duel". The element with an unknown tag is ignored,
    // which leaves two servers.
    ASSERT_EQ(Process("<C><Network><SS n=\"arena\" u=\"one.example\" s=\"lobby\"/>"
                      "<KVXServer name=\"arena\" url=\"two.example:6000\" ids=\"duel\"/>"
                      "<S u=\"nameless:7\"/><Other n=\"x\" u=\"y\"/></Network></C>"),
              kProcessXMLHandled);
    ASSERT_EQ(Infos().hGameServers.GetCount(), 2u);
    const ServerInfos* arena = Infos().hGameServers.Get(Crc("arena"));
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(arena->iID, Crc("arena"));
    EXPECT_STREQ(arena->sName.GetBuffer(), "arena");
    EXPECT_STREQ(arena->sAddress.GetBuffer(), "two.example");
    EXPECT_EQ(arena->iPort, 6000);
    EXPECT_STREQ(arena->sSessionCookie.GetBuffer(), "duel");
    ASSERT_EQ(arena->hSessions.GetCount(), 2u);
    EXPECT_STREQ(arena->hSessions.Get(Crc("lobby"))->sName.GetBuffer(), "lobby");
    EXPECT_STREQ(arena->hSessions.Get(Crc("duel"))->sName.GetBuffer(), "duel");
    // A server without a name is stored under the key 0.
    const ServerInfos* nameless = Infos().hGameServers.Get(0);
    ASSERT_NE(nameless, nullptr);
    EXPECT_STREQ(nameless->sAddress.GetBuffer(), "nameless");
    EXPECT_EQ(nameless->iPort, 7);
    EXPECT_EQ(nameless->hSessions.GetCount(), 0u);

    ForgetServers();
    ASSERT_EQ(Process("<C><N><SS n=\"plain\" u=\"plain.example\"/></N></C>"), kProcessXMLHandled);
    // An address without a ":" and number gets port 5354.
    EXPECT_EQ(Infos().hGameServers.Get(Crc("plain"))->iPort, 5354);
}

TEST_F(NetworkConfigurationServers, HTTPServersTakeTheirIDsInDocumentOrder)
{
    struct Case
    {
        const char* sNetwork;
        const char* sEnvironment; // null: environment server ID 0
        const char* sData;        // null: data server ID 0
        const char* sAuthentication;
    };
    // An "I" element serves as environment and data server at once, so both IDs are the same until
    // a later data server changes its own; a "local" one sets it to 0. In the last row the
    // elements without an address leave the authentication server of the first element in place.
    const Case cases[] = {
        {"<ES u=\"http://env/\"/><DS u=\"http://data/\"/>", "http://env/", "http://data/", nullptr},
        {"<DataServer url=\"http://data/\"/><EnvServer url=\"http://env/\"/>", "http://env/", "http://data/",
         nullptr},
        {"<I u=\"http://env/\"/>", "http://env/", "http://env/", nullptr},
        {"<ES u=\"local\"/>", nullptr, nullptr, nullptr},
        {"<I u=\"http://env/\"/><DS u=\"Local\"/>", "http://env/", nullptr, nullptr},
        {"<AS u=\"http://auth/\" s=\"cookie\"/>", nullptr, nullptr, "http://auth/"},
        {"<AuthServer url=\"http://auth/\"/><AS/><DS/>", nullptr, nullptr, "http://auth/"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sNetwork);
        ForgetServers();
        ASSERT_EQ(Process(std::string("<C><N>") + test.sNetwork + "</N></C>"), kProcessXMLHandled);
        NetworkInfos& infos = Infos();
        // The expected ID is worked out from the address, and a null address stands for 0.
        EXPECT_EQ(infos.iEnvironmentServerID, test.sEnvironment ? Crc(test.sEnvironment) : 0u);
        EXPECT_EQ(infos.iDataServerID, test.sData ? Crc(test.sData) : 0u);
        EXPECT_EQ(infos.iAuthenticationServerID, test.sAuthentication ? Crc(test.sAuthentication) : 0u);
        for (const char* address : {test.sEnvironment, test.sData, test.sAuthentication})
            if (address)
            {
                const ServerInfos* server = infos.GetHTTPServer(Crc(address));
                ASSERT_NE(server, nullptr) << address;
                EXPECT_STREQ(server->sAddress.GetBuffer(), address);
            }
    }
    // The last row's server names no session. The row before stored "cookie" for the same address,
    // so this also shows that the entry was made anew.
    EXPECT_STREQ(Infos().GetAuthenticateServer()->sSessionCookie.GetBuffer(), "");
    EXPECT_EQ(oRecorder.Find("warning: Malformed network configuration (Authenticate Server address missing).").size(),
              1u);
    EXPECT_EQ(oRecorder.Find("warning: Malformed network configuration (Data Server address missing).").size(), 1u);

    ForgetServers();
    // Both spellings of the session attribute fill the cookie.
    Process("<C><N><ES u=\"http://env/\" s=\"envcookie\"/><AS u=\"http://auth/\" session=\"authcookie\"/></N></C>");
    EXPECT_STREQ(Infos().GetEnvironnmentServer()->sSessionCookie.GetBuffer(), "envcookie");
    EXPECT_STREQ(Infos().GetAuthenticateServer()->sSessionCookie.GetBuffer(), "authcookie");
    EXPECT_STREQ(oKernel.GetNetworkInfos()->sEnvironmentURL.GetBuffer(), "http://env/");
}

TEST_F(NetworkConfigurationServers, TheNetworkStatusFollowsTheLocalUser)
{
    struct Case
    {
        uint32_t iBefore;
        const char* sDocument;
        uint32_t iAfter;
    };
    // Status 1 falls to 0 for an ID that stands for no user and otherwise moves to 2, even when
    // the document has no local user or one without an ID. Status 0 moves to 2 only if a local
    // user comes with a game or authentication server; either alone leaves it. Status 3 stays.
    const Case cases[] = {
        {1, "<C><U><L idu=\"INVALID\"/></U></C>", 0},
        {1, "<C><U><L idu=\"4294967295\"/></U></C>", 0},
        {1, "<C><N/></C>", 2},
        {1, "<C><U><L idu=\"3\"/></U></C>", 2},
        {0, "<C><U><L idu=\"3\"/></U></C>", 0},
        {0, "<C><N><SS n=\"a\" u=\"h\"/></N><U><L idu=\"3\"/></U></C>", 2},
        {0, "<C><N><AS u=\"http://auth/\"/></N><U><L idu=\"3\"/></U></C>", 2},
        {0, "<C><N><SS n=\"a\" u=\"h\"/></N></C>", 0},
        {3, "<C><N><SS n=\"a\" u=\"h\"/></N><U><L idu=\"3\"/></U></C>", 3},
        {1, "<C><U><L/></U></C>", 2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sDocument);
        ForgetServers();
        // Must follow ForgetServers, which resets the status.
        Infos().iNetworkStatus = test.iBefore;
        ASSERT_EQ(Process(test.sDocument), kProcessXMLHandled);
        EXPECT_EQ(Infos().iNetworkStatus, test.iAfter);
    }

    // A failed request puts a pending status back.
    Infos().iNetworkStatus = NetworkInfos::kStatusPending;
    EXPECT_EQ(ProcessXML(nullptr, kProcessXMLFailed, 0, true, nullptr, nullptr, &oNetwork), kProcessXMLFailed);
    EXPECT_EQ(Infos().iNetworkStatus, NetworkInfos::kStatusNone);
}

TEST_F(NetworkConfigurationServers, TheLocalUserTakesTheNextIDsAndRunXMLSaysWhetherItWasRead)
{
    EXPECT_TRUE(MessageBuilder::RunXML(String("<C><U><L idu=\"40\"/></U></C>"), &oNetwork));
    EXPECT_EQ(oManager.GetLocalUserID(), 40u);
    // The next ID is expected 5 past the local user's: 40 gives 45.
    EXPECT_EQ(oManager.GetNextUserID(), 45u);
    // An unclosed document and a null network manager both come back as false.
    EXPECT_FALSE(MessageBuilder::RunXML(String("<C><U>"), &oNetwork));
    EXPECT_FALSE(MessageBuilder::RunXML(String("<C/>"), nullptr));
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
