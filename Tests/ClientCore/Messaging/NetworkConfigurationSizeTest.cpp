// Large network configurations: the logged copy is masked in one pass, the game
// servers and their sessions are stored at once, and user ids keep to 32 bits.
#include "ClientCore/Messaging/MessageBuilder.h"

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Support/GrowthTiming.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

uint32_t Crc(const std::string& text)
{
    return EngineCore::Crc32::Compute(String(text.c_str()));
}

class NetworkConfigurationSize : public ClientGameManager
{
protected:
    uint32_t Process(const std::string& text)
    {
        auto length = static_cast<uint32_t>(text.size());
        return ProcessXML(text.c_str(), length, length, true, nullptr, nullptr, &oNetwork);
    }
    NetworkInfos& Infos() { return *oNetwork.GetNetworkInfos(); }
    // The time of one read of the document into emptied tables.
    double Seconds(const std::string& document)
    {
        return Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                Infos().hGameServers.RemoveAll(false);
                Infos().hHTTPServers.RemoveAll(false);
                oRecorder.Clear();
            },
            [&] { EXPECT_EQ(Process(document), kProcessXMLHandled); }, 1);
    }
    static double Ratio(double large, double small) { return large / (small > 1e-6 ? small : 1e-6); }
    // How much faster the work grows than reading alone: the growth of the time from n
    // items to factor times as many, over that of a control document of the same size
    // that is read, parsed and logged alike but leaves out the work under test. What a
    // loaded or sanitized run adds at the larger size (the caches left, the allocator's
    // quarantine, other processes' memory traffic) weighs on both, and has stretched a
    // plain growth to almost five times the factor; work that grows with the square of
    // the items still grows factor times faster than the reading. About 1 when the work
    // is linear: the bound is 4, midway (geometrically) between 1 and the factor of 16.
    static constexpr double kGrowthBound = 4.0;
    // The four documents are read in turns, each round taking every document's shortest
    // time so far, so that a spell of heavy load weighs on all of them rather than on
    // whichever was being timed then. Rounds go on, up to ten, only while the growth is
    // not under the bound: load only ever adds time, so linear work shows a growth under
    // it in some round, while work that grows faster never does.
    double RelativeGrowth(const std::function<std::string(int)>& document,
                          const std::function<std::string(std::string)>& control, int n, int factor = 16)
    {
        // The document under test comes last, so that the tables hold it afterwards.
        const std::vector<std::string> documents = {control(document(n)), control(document(factor * n)),
                                                    document(n), document(factor * n)};
        for (const std::string& text : documents)
            Seconds(text);
        std::vector<double> shortest(documents.size(), 0.0);
        double growth = 0.0;
        for (int round = 0; round < 10; ++round)
        {
            for (size_t i = 0; i < documents.size(); ++i)
            {
                const double seconds = Seconds(documents[i]);
                shortest[i] = round == 0 ? seconds : std::min(shortest[i], seconds);
            }
            growth = Ratio(shortest[3], shortest[2]) / Ratio(shortest[1], shortest[0]);
            if (round >= 4 && growth < kGrowthBound)
                break;
        }
        return growth;
    }
    // The document with its network element renamed: nothing of it is stored.
    static std::string Unstored(std::string text)
    {
        for (const auto& [from, to] : {std::pair<const char*, const char*>{"<N>", "<Q>"}, {"</N>", "</Q>"}})
            text.replace(text.find(from), std::string(from).size(), to);
        return text;
    }
};

TEST_F(NetworkConfigurationSize, TheLoggedCopyMasksEverySessionValueAndNothingElse)
{
    struct Case
    {
        const char* pText;
        const char* pLogged;
    };
    const Case cases[] = {
        {"<C><X s=\"a\" session='b' ids = \"c\"/></C>", "<C><X s=\"****\" session='****' ids = \"****\"/></C>"},
        {"<C><X s2=\"a\" xs=\"b\" sessions=\"c\" n=\"s\"/></C>", "<C><X s2=\"a\" xs=\"b\" sessions=\"c\" n=\"s\"/></C>"},
        {"<C><X s=\"it's\" ids='say \"x\"'/></C>", "<C><X s=\"****\" ids='****'/></C>"},
        {"<C><X s=\"\"/>\n<Y\tsession=\"b\"/></C>", "<C><X s=\"****\"/>\n<Y\tsession=\"****\"/></C>"},
        // Not a document: what follows an unclosed value is still masked where it can be.
        {"<C><X s='a/><Y ids=\"b\"/>", "<C><X s='a/><Y ids=\"****\"/>"},
    };
    for (const Case& c : cases)
    {
        oRecorder.Clear();
        Process(c.pText);
        EXPECT_EQ(oRecorder.Find(std::string("message: ") + c.pLogged).size(), 1u) << c.pText;
    }
}

TEST_F(NetworkConfigurationSize, MaskingGrowsLinearly)
{
    auto document = [](int n) {
        std::string text = "<C>";
        for (int i = 0; i < n; ++i)
            text += "<X s=\"v" + std::to_string(i) + "\" session='w' ids=\"z\"/>";
        return text + "</C>";
    };
    // The control names its attributes so that no value is masked.
    const auto unmasked = [](std::string text) {
        for (const auto& [from, to] :
             {std::pair<const char*, const char*>{" s=", " t="}, {" session=", " sessiox="}, {" ids=", " idx="}})
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
                text.replace(at, std::string(from).size(), to);
        return text;
    };
    EXPECT_LT(RelativeGrowth(document, unmasked, 4000), kGrowthBound)
        << "from 4000 to 64000 elements with three session values each";
}

TEST_F(NetworkConfigurationSize, GameServersAreStoredInTimeThatGrowsLinearly)
{
    // Many servers, then one server listed many times with a session each.
    auto servers = [](int n) {
        std::string text = "<C><N>";
        for (int i = 0; i < n; ++i)
            text += "<S n=\"arena" + std::to_string(i) + "\" u=\"h" + std::to_string(i) + ":7\"/>";
        return text + "</N></C>";
    };
    auto sessions = [](int n) {
        std::string text = "<C><N>";
        for (int i = 0; i < n; ++i)
            text += "<S n=\"arena\" u=\"h:7\" s=\"room" + std::to_string(i) + "\"/>";
        return text + "</N></C>";
    };
    EXPECT_LT(RelativeGrowth(servers, Unstored, 6000), kGrowthBound) << "from 6000 to 96000 servers";
    EXPECT_LT(RelativeGrowth(sessions, Unstored, 4000), kGrowthBound) << "from 4000 to 64000 sessions of one server";
    ASSERT_EQ(Infos().hGameServers.GetCount(), 1u);
    EXPECT_EQ(Infos().hGameServers.Get(Crc("arena"))->hSessions.GetCount(), 64000u);
}

// Environment, authentication and data servers at many addresses: each address keeps
// an entry, and the last element of each kind is the one in use.
TEST_F(NetworkConfigurationSize, HTTPServersAreStoredInTimeThatGrowsLinearly)
{
    auto servers = [](int n) {
        std::string text = "<C><N>";
        for (int i = 0; i < n; ++i)
        {
            const std::string host = "http://h" + std::to_string(i) + "/";
            const char* element = i % 3 == 0 ? "ES" : i % 3 == 1 ? "AS" : "DS";
            text += std::string("<") + element + " u=\"" + host + "\" s=\"k" + std::to_string(i) + "\"/>";
        }
        return text + "<ES u=\"LOCAL\"/></N></C>";
    };
    EXPECT_LT(RelativeGrowth(servers, Unstored, 3000), kGrowthBound) << "from 3000 to 48000 servers";
    ASSERT_EQ(Infos().hHTTPServers.GetCount(), 48000u);
    EXPECT_EQ(Infos().iEnvironmentServerID, 0u);
    EXPECT_EQ(Infos().iAuthenticationServerID, Crc("http://h47998/"));
    EXPECT_EQ(Infos().iDataServerID, Crc("http://h47999/"));
    const ServerInfos* data = Infos().hHTTPServers.Get(Crc("http://h47999/"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->iID, Crc("http://h47999/"));
    EXPECT_STREQ(data->sAddress.GetBuffer(), "http://h47999/");
    EXPECT_STREQ(data->sSessionCookie.GetBuffer(), "k47999");
}

// Entries already known keep their place: new names are merged in between them, and a
// name listed again changes its entry in place and keeps its sessions.
TEST_F(NetworkConfigurationSize, GameServersMergeWithTheKnownOnes)
{
    ASSERT_EQ(Process("<C><N><S n=\"a\" u=\"one:1\" s=\"x\"/><S n=\"b\" u=\"two:2\"/><S n=\"c\" u=\"three:3\"/>"
                      "</N></C>"),
              kProcessXMLHandled);
    std::vector<std::string> names;
    std::string document = "<C><N>";
    for (int i = 0; i < 200; ++i)
    {
        names.push_back("n" + std::to_string(i));
        document += "<S n=\"" + names.back() + "\" u=\"h" + std::to_string(i) + "\" s=\"s" + std::to_string(i) + "\"/>";
    }
    // "a" again, twice: the last listing's address, both sessions added to "x".
    document += "<S n=\"a\" u=\"four:4\" s=\"y\"/><S n=\"a\" u=\"five:5\" s=\"z\"/><S n=\"n7\" u=\"\" s=\"q\"/></N></C>";
    ASSERT_EQ(Process(document), kProcessXMLHandled);

    const auto& table = Infos().hGameServers;
    ASSERT_EQ(table.GetCount(), 203u);
    for (uint32_t i = 1; i < table.GetCount(); ++i)
        EXPECT_LT(*table.GetKeyAt(i - 1), *table.GetKeyAt(i)) << i;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        EXPECT_EQ(table.GetAt(i)->iID, *table.GetKeyAt(i)) << i;
    const ServerInfos* a = table.Get(Crc("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->sAddress.GetBuffer(), "five");
    EXPECT_EQ(a->iPort, 5);
    EXPECT_STREQ(a->sSessionCookie.GetBuffer(), "z");
    EXPECT_EQ(a->hSessions.GetCount(), 3u);
    for (const char* session : {"x", "y", "z"})
        EXPECT_NE(a->hSessions.Get(Crc(session)), nullptr) << session;
    EXPECT_STREQ(table.Get(Crc("b"))->sAddress.GetBuffer(), "two");
    EXPECT_STREQ(table.Get(Crc("c"))->sAddress.GetBuffer(), "three");
    for (int i = 0; i < 200; ++i)
    {
        const ServerInfos* server = table.Get(Crc(names[i]));
        ASSERT_NE(server, nullptr) << names[i];
        EXPECT_STREQ(server->sName.GetBuffer(), names[i].c_str());
        EXPECT_EQ(std::string(server->sAddress.GetBuffer()), "h" + std::to_string(i));
        EXPECT_EQ(server->iPort, 5354);
        ASSERT_EQ(server->hSessions.GetCount(), 1u) << names[i];
        EXPECT_EQ(std::string(server->hSessions.GetAt(0)->sName.GetBuffer()), "s" + std::to_string(i));
    }
}

// A user id past 32 bits would wrap to another user (4294967296 to 0): it is refused
// with a warning, as no user.
TEST_F(NetworkConfigurationSize, UserIdsPast32BitsAreRefused)
{
    struct Case
    {
        const char* pID;
        bool bTaken;
        uint32_t iID;
    };
    const Case cases[] = {
        {"4294967294", true, 4294967294u},
        {"4294967295", false, 0},
        {"4294967296", false, 0},
        {"4294967297", false, 0},
        {"18446744073709551617", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases)
    {
        oRecorder.Clear();
        oManager.SetLocalUserID(77);
        while (oManager.GetGameUserCount() > 0)
            oManager.RemoveGameUserAt(0);
        const std::string id = c.pID;
        ASSERT_EQ(Process("<C><U><A idu=\"" + id + "\"/><L idu=\"" + id + "\"/></U></C>"), kProcessXMLHandled);
        EXPECT_EQ(oManager.GetLocalUserID(), c.bTaken ? c.iID : 77u) << id;
        EXPECT_EQ(oManager.GetGameUserCount(), c.bTaken ? 1u : 0u) << id;
        const size_t warnings = oRecorder.Find("warning: Malformed network configuration (User id " + id +
                                               " out of range).")
                                    .size();
        EXPECT_EQ(warnings, c.bTaken || id == "4294967295" ? 0u : 2u) << id;
    }
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
