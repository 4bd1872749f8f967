// A client's voice connection against a Python host that closes it at its first voice
// (zqbin_voice_closing_host.py), over loopback, with the engine's own time limits: the
// client opens it again with the next voice only once the pause after a failure has
// passed, and says so in its log, once and then as counts.
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

constexpr uint32_t kClientUser = 5;

// What the host reported: the accept and close times of each voice connection it
// closed, the accept times of those it kept, and the voice frames these brought.
struct VoiceReport
{
    std::vector<std::pair<double, double>> aClosed;
    std::vector<double> aKept;
    uint64_t iKeptFrames = 0;
};

VoiceReport ReadVoiceReport(const std::string& report)
{
    VoiceReport parsed;
    std::istringstream lines(report);
    std::string word;
    while (lines >> word)
    {
        if (word == "voice-closed")
        {
            double accepted = 0.0;
            double closed = 0.0;
            lines >> accepted >> closed;
            parsed.aClosed.emplace_back(accepted, closed);
        }
        else if (word == "voice-kept")
        {
            double accepted = 0.0;
            lines >> accepted;
            parsed.aKept.push_back(accepted);
        }
        else if (word == "voice-frames")
            lines >> parsed.iKeptFrames;
    }
    return parsed;
}

// The first number after the text in the line; 0 without one.
uint64_t NumberAfter(const std::string& line, const std::string& text)
{
    const size_t at = line.find(text);
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + text.size(), nullptr, 10);
}

class ZQBINVoiceReconnect : public ClientGameManager
{
protected:
    // Voice to the host's user, as the client game manager sends its player's.
    void Speak()
    {
        EngineCore::Buffer voice;
        voice.AddData(6, "\x01\x02\x03\x04\x05\x06");
        ASSERT_TRUE(
            MessageBuilder::BuildAudioStream_BIN(&voice, oManager.GetLocalUserID(), 0, (1u << 16) | 8000u, &voice));
        EngineCore::Array<uint32_t> listeners;
        listeners.Add(1);
        pClient->SendStreamToUsers(listeners, voice);
    }

    ZQBINConnectionManager* pClient = nullptr;
};

// The host closes the client's voice connection three times, then keeps the next one.
// The client speaks at every frame, as a held push-to-talk does: each
// failure closes the voice connection for the five seconds of the pause, and only the
// next voice after it opens it again. Held by the voice connections the host counted:
// four over the span, none opened less than five seconds after the host closed the
// one before (without the pause the client reconnects at the next voice frame, a few
// milliseconds later). The log tells the first failure in full and the others as
// counts, three failures in all; the voice of the kept connection reaches the host.
TEST_F(ZQBINVoiceReconnect, AVoiceConnectionTheHostKeepsClosingIsOpenedAgainOnlyAfterEachPauseAndLogged)
{
    constexpr uint64_t kCloses = 3;
    const NetworkTimeLimits limits;
    ASSERT_EQ(limits.fFailurePauseSeconds, 5.0f);
    PythonPeer host({FixtureScript("zqbin_voice_closing_host.py"), std::to_string(kClientUser), std::to_string(kCloses)});
    ASSERT_NE(host.Port(), 0);
    pClient = oNetwork.GetZQBINConnectionManager();
    ASSERT_NE(pClient, nullptr);
    pClient->SetHost(EngineCore::String("127.0.0.1"), static_cast<uint16_t>(host.Port()));
    // Voice at every frame until the client has counted the host's closes; then once
    // more, which the pause holds back until the next voice connection takes it.
    ZQBINRequest* stream = pClient->GetStreamRequest();
    ASSERT_NE(stream, nullptr);
    bool closedAll = RunManagersUntil({pClient}, [&] {
        if (pClient->GetVoiceFailureCount() < kCloses)
            Speak();
        return pClient->GetVoiceFailureCount() >= kCloses;
    });
    Speak();
    const bool sent = closedAll && RunManagersUntil({pClient}, [&] { return stream->GetPendingStreamSize() == 0; });
    const uint64_t failures = pClient->GetVoiceFailureCount();
    pClient->Reset();
    const VoiceReport report = ReadVoiceReport(host.Finish());
    ASSERT_TRUE(sent) << "failures " << failures;
    EXPECT_EQ(failures, kCloses);
    EXPECT_EQ(oManager.GetLocalUserID(), kClientUser);
    ASSERT_EQ(report.aClosed.size(), kCloses);
    ASSERT_EQ(report.aKept.size(), 1u);
    EXPECT_GT(report.iKeptFrames, 0u);
    // Four voice connections over the span: each opened the pause after the close of
    // the one before, at the earliest.
    std::vector<double> accepted;
    for (const auto& closed : report.aClosed)
        accepted.push_back(closed.first);
    accepted.push_back(report.aKept[0]);
    for (size_t i = 0; i < report.aClosed.size(); ++i)
        EXPECT_GE(accepted[i + 1] - report.aClosed[i].second, 4.99) << "voice connection " << i + 1;
    EXPECT_GE(accepted.back() - accepted.front(), 3 * 4.99);

    // The log: the first failure in full, then counts adding up to the others.
    const std::string prefix = "warning: ZQBIN: the voice connection to 127.0.0.1";
    std::vector<std::string> lines = oRecorder.Names(prefix.c_str());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("failed (the server closed it, or it broke): the next voice opens it again after 5 s"),
              std::string::npos)
        << lines[0];
    uint64_t counted = 0;
    for (size_t i = 1; i < lines.size(); ++i)
        counted += NumberAfter(lines[i], " failed ");
    EXPECT_EQ(counted, kCloses - 1);
    EXPECT_EQ(NumberAfter(lines.back(), "("), lines.size() > 1 ? kCloses : 0) << lines.back();
    MessageBuilder::FreeProcessBuffers();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
