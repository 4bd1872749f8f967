// A client receives every other user's AI messages through its one connection to the
// host, so one frame of its main side may hold the records of several senders. Here a
// Python ZQBIN host relays two honest Python clients and a hostile one to an engine
// client: the hostile records are the right size for their frames but their model
// name runs past the record.
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

constexpr uint32_t kServerID = 91;
constexpr uint32_t kHostileUser = 3;
constexpr uint32_t kFirstHonestUser = 4;
constexpr uint32_t kSecondHonestUser = 5;

// Event number n of an honest sender to the user: "Hud" / "onStep" with n as a u32.
std::string HonestRecord(uint32_t to, uint32_t n)
{
    return UserEventRecord(to, "Hud", 2, StringArgument("onStep") + ByteWriter().U8(7).U32(n).sBytes);
}

// A record of the right size whose model name length (record offset 7) claims more
// bytes than the record holds.
std::string HostileRecord(uint32_t to, uint32_t length)
{
    std::string record = HonestRecord(to, 0);
    std::memcpy(&record[7], &length, sizeof(length));
    return record;
}

// The 'M' frames of the records from the sender, as one "send:" step of zqbin_client.py.
std::string SendStep(uint32_t sender, uint32_t to, const std::vector<std::string>& records)
{
    std::string frames;
    for (const std::string& record : records)
        frames += ZQBINFrame('M', sender, to, record);
    return "send:" + ToHex(frames);
}

class ZQBINRelayedRecords : public ClientGameManager
{
protected:
    // Makes the fixture's managers, with a game, a client of the host on port (connect
    // limit of 5 s), and answers its connection manager.
    ZQBINConnectionManager* ConnectTo(uint16_t port)
    {
        NetworkTimeLimits limits;
        limits.fConnectSeconds = 5.0f;
        oNetwork.SetTimeLimits(limits);
        ZQBINConnectionManager* connections = oNetwork.GetZQBINConnectionManager();
        oNetwork.GetNetworkInfos()->hGameServers.AddEmpty(kServerID);
        oNetwork.GetNetworkInfos()->iCurrentServerID = kServerID;
        connections->SetHost(EngineCore::String("127.0.0.1"), port);
        return connections;
    }
    // Waits until the victim's connection holds at least size bytes of AI records,
    // without running its main side: what arrives is gathered for one frame.
    static bool Gathered(ZQBINRequest* in, size_t size)
    {
        return RunManagersUntil({}, [&] {
            in->TakeInput();
            return in->GetAIInput().GetDataSize() >= size;
        });
    }
};

TEST_F(ZQBINRelayedRecords, AHostileSendersBadRecordsDoNotSilenceTheOthers)
{
    PythonPeer host({FixtureScript("zqbin_peer.py"), "1"});
    ASSERT_NE(host.Port(), 0) << "the Python host did not start";
    const uint16_t port = static_cast<uint16_t>(host.Port());

    // The victim: the fixture's managers with a game, a client of the Python host.
    Bind();
    ZQBINConnectionManager* connections = ConnectTo(port);
    ASSERT_TRUE(RunManagersUntil({connections}, [&] { return oManager.GetLocalUserID() != 0; }));
    const uint32_t victim = oManager.GetLocalUserID();
    ZQBINRequest* in = connections->GetBufferRequest();
    EngineCore::MessageManager* messages = pGame->GetMessageManager();
    ASSERT_NE(messages, nullptr);
    messages->Reset();

    // 150 honest events, then 40 hostile records, then 150 more honest events from a
    // second sender: all of them wait in the victim's connection for one frame.
    std::vector<std::string> first, hostile, second;
    std::string expected;
    for (uint32_t n = 0; n < 150; ++n)
    {
        first.push_back(HonestRecord(victim, n));
        expected += first.back();
    }
    for (uint32_t n = 0; n < 40; ++n)
        hostile.push_back(HostileRecord(victim, 0xFFFFFFF0u - n));
    for (uint32_t n = 150; n < 300; ++n)
    {
        second.push_back(HonestRecord(victim, n));
        expected += second.back();
    }
    size_t waiting = 0;
    std::vector<std::unique_ptr<PythonPeer>> senders;
    for (const auto& [user, records] : {std::pair{kFirstHonestUser, &first}, std::pair{kHostileUser, &hostile},
                                        std::pair{kSecondHonestUser, &second}})
    {
        senders.push_back(StartZQBINClient(port, "127.0.0.1", user, oManager.GetGameID(),
                                           {"hello", "wait-id", SendStep(user, victim, *records)}));
        ASSERT_NE(senders.back()->Port(), 0) << "the Python client " << user << " did not start";
        for (const std::string& record : *records)
            waiting += record.size();
        ASSERT_TRUE(Gathered(in, waiting)) << "the records of user " << user << " did not arrive";
    }

    // One frame of the victim's main side hands the whole lot to the game.
    connections->RunOneFrame();
    EXPECT_EQ(in->GetAIInput().GetDataSize(), 0u);
    const EngineCore::CommandBuffer& queue = messages->GetMessageQueue();
    const std::string queued(reinterpret_cast<const char*>(queue.GetData()), queue.GetDataSize());
    EXPECT_EQ(queued.size(), expected.size()) << "honest events queued: " << queued.size() / first.front().size()
                                              << " of 300";
    EXPECT_TRUE(queued == expected) << "the honest events are not queued whole and in order";
    // The log is read once the worker has ended (its callbacks run on the thread that
    // logs): the first bad record is told in full, the others counted, and the count is
    // told when the connection goes.
    EXPECT_EQ(in->GetDroppedRecords().GetTotal(), hostile.size());
    connections->Reset();
    size_t full = 0;
    size_t counted = 0;
    for (const std::string& warning : oRecorder.Names("warning: "))
    {
        full += warning.find("Received AI message dropped from 127.0.0.1 : ") != std::string::npos ? 1 : 0;
        counted += warning.find("Received AI messages dropped from 127.0.0.1 : 39 more (40 in all)") != std::string::npos;
    }
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(counted, 1u);

    messages->Reset();
    senders.clear();
    host.Finish();
}

// A hundred thousand bad records reaching a client leave a log of a few lines: the
// first in full, then a count per interval and the rest when the connection goes. (A
// Python host that sends them once it has answered the client's hello.)
TEST_F(ZQBINRelayedRecords, AFloodOfBadRecordsLeavesASmallLog)
{
    constexpr uint32_t kBad = 100000;
    constexpr uint32_t kVictim = 2;
    const std::string bad = ZQBINFrame('M', kHostileUser, kVictim, HostileRecord(kVictim, 0xFFFFFFF0u));
    PythonPeer host({FixtureScript("zqbin_script_host.py"), std::to_string(kVictim),
                     "flood:" + ToHex(bad) + ":" + std::to_string(kBad)});
    ASSERT_NE(host.Port(), 0) << "the Python host did not start";
    const uint16_t port = static_cast<uint16_t>(host.Port());
    Bind();
    // The client knows its id from the start (a client coming back): the records that
    // follow the hello's answer at once are its own.
    oManager.SetLocalUserID(kVictim);
    ZQBINConnectionManager* connections = ConnectTo(port);
    ZQBINRequest* in = connections->GetBufferRequest();
    // The victim's main side runs through the flood.
    ASSERT_TRUE(RunManagersUntil({connections}, [&] { return in->GetDroppedRecords().GetTotal() == kBad; }))
        << in->GetDroppedRecords().GetTotal() << " dropped";
    connections->Reset();
    size_t bytes = 0;
    size_t lines = 0;
    for (const std::string& warning : oRecorder.Names("warning: "))
        if (warning.find("AI message") != std::string::npos)
        {
            bytes += warning.size();
            ++lines;
        }
    EXPECT_GE(lines, 2u);
    EXPECT_LT(bytes, 4096u) << lines << " lines";
    pGame->GetMessageManager()->Reset();
    host.Finish();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
