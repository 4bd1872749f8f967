#include "ClientCore/Game/GameUser.h"

#include "ClientCore/Game/ClientGameManagerFixture.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::SNDStream;
using EngineCore::Vector3;

// The voice gains written again in Python, in double precision, from the formula:
// attenuation beyond the reference distance, panning by the signed square of the
// direction's component along the listener's X axis, gains kept in 0.2 to 1.0.
constexpr const char* kGainScript = R"(
import math, sys
for line in sys.stdin.read().split('\n'):
    if not line.strip():
        continue
    sx, sy, sz, lx, ly, lz, ax, ay, az, r, f = map(float, line.split())
    d = (sx - lx, sy - ly, sz - lz)
    D = math.sqrt(sum(c * c for c in d))
    A = 0.0 if r >= D else min(D, 1000.0) - r
    den = A * f + r
    if den == 0:
        print(13107, 13107)
        continue
    a = r / den
    u = tuple(c / D for c in d) if sum(c * c for c in d) > 1e-10 else (0.0, 0.0, 0.0)
    p = ax * u[0] + ay * u[1] + az * u[2]
    q = abs(p) * p
    clamp = lambda g: min(max(g, 0.2), 1.0)
    print(int(clamp((1 - q) * a) * 65536), int(clamp((1 + q) * a) * 65536))
)";

TEST(VoiceGains, MatchAnIndependentReferenceOverAGrid)
{
    const Vector3 speakers[] = {{0, 0, 0},   {0.5f, 0, 0}, {5, 0, 0},     {-5, 0, 0},        {0, 0, -20},
                                {3, 4, 0},   {2000, 0, 0}, {-700, 10, 5}, {1e-6f, 0, 0},     {40, -40, 40}};
    const Vector3 axes[] = {{1, 0, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {2, 0, 0}};
    const float distances[] = {0, 1, 10};
    const float rolloffs[] = {0, 0.5f, 1, 2};
    std::ostringstream input;
    std::vector<std::pair<int32_t, int32_t>> ours;
    for (const Vector3& speaker : speakers)
        for (const Vector3& axis : axes)
            for (float r : distances)
                for (float f : rolloffs)
                {
                    const Vector3 listener{1, 0, 0};
                    const Vector3 at{speaker.x + listener.x, speaker.y, speaker.z};
                    input << at.x << ' ' << at.y << ' ' << at.z << " 1 0 0 " << axis.x << ' ' << axis.y << ' '
                          << axis.z << ' ' << r << ' ' << f << '\n';
                    int32_t left = 0;
                    int32_t right = 0;
                    GameUser::ComputeStreamGains(at, listener, axis, r, f, left, right);
                    ours.emplace_back(left, right);
                }
    Quarrion::Tests::TemporaryFolder folder;
    std::string data = folder.WriteFile("grid.txt", input.str());
    std::string script = folder.WriteFile("gains.py", kGainScript);
    std::optional<std::string> output = Quarrion::Tests::RunCommand("/usr/bin/python3 '" + script + "' < '" + data + "'");
    ASSERT_TRUE(output);
    std::istringstream lines(*output);
    for (size_t i = 0; i < ours.size(); ++i)
    {
        int32_t left = -1;
        int32_t right = -1;
        ASSERT_TRUE(lines >> left >> right) << "line " << i;
        // Float against double: a step of the fixed-point scale at most.
        EXPECT_LE(std::abs(left - ours[i].first), 2) << "line " << i;
        EXPECT_LE(std::abs(right - ours[i].second), 2) << "line " << i;
    }
}

TEST(VoiceGains, KeepTheirLimits)
{
    struct Case
    {
        const char* sName;
        Vector3 vSpeaker;
        float fReference;
        float fRolloff;
        int32_t iLeft;
        int32_t iRight;
    };
    const Case cases[] = {
        {"ahead, inside the reference distance", {0, 0, -3}, 5, 1, 65536, 65536},
        {"ahead, beyond it", {0, 0, -11}, 10, 1, 59578, 59578},
        {"right beside the listener", {4, 0, 0}, 5, 1, 13107, 65536},
        {"left, far away", {-9, 0, 0}, 1, 1, 14563, 13107},
        {"no reference distance", {0, 0, -1}, 0, 1, 13107, 13107},
        {"no distance at all", {0, 0, 0}, 0, 0, 13107, 13107},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        int32_t left = 0;
        int32_t right = 0;
        GameUser::ComputeStreamGains(test.vSpeaker, {0, 0, 0}, {1, 0, 0}, test.fReference, test.fRolloff, left,
                                     right);
        EXPECT_EQ(left, test.iLeft);
        EXPECT_EQ(right, test.iRight);
    }
    // 2000 units away sound as 1000 units away.
    int32_t far[2];
    int32_t capped[2];
    GameUser::ComputeStreamGains({0, 0, -2000}, {0, 0, 0}, {1, 0, 0}, 100, 0.1f, far[0], far[1]);
    GameUser::ComputeStreamGains({0, 0, -1000}, {0, 0, 0}, {1, 0, 0}, 100, 0.1f, capped[0], capped[1]);
    EXPECT_EQ(far[0], capped[0]);
    EXPECT_GT(far[0], 13107);
}

class VoiceStreams : public ClientGameManager
{
};

// True when the stream's input ends with bytes (read under the input lock: the
// converter thread consumes it meanwhile).
bool InputEndsWith(SNDStream& stream, const std::string& bytes)
{
    stream.LockInputAudioBuffer();
    const EngineCore::Buffer& input = stream.GetInputAudioBuffer();
    const std::string all(reinterpret_cast<const char*>(input.GetData()), input.GetDataSize());
    stream.UnlockInputAudioBuffer();
    return all.size() >= bytes.size() && all.compare(all.size() - bytes.size(), bytes.size(), bytes) == 0;
}

TEST_F(VoiceStreams, PacketsRegisterTheStreamOnlyWhenBothSettingsChange)
{
    GameUser user;
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    EXPECT_FALSE(user.AddAudioStream(nullptr, 3, 11025, 1));
    EXPECT_FALSE(user.AddAudioStream(first, 0, 11025, 1));
    EXPECT_EQ(user.pVoiceStream, nullptr);

    // The converter thread opens the stream as an ADPCM decoder and mixes it.
    EXPECT_TRUE(user.AddAudioStream(first, 3, 11025, 1));
    ASSERT_NE(user.pVoiceStream, nullptr);
    SNDStream& stream = *user.pVoiceStream;
    EXPECT_EQ(stream.GetAudioFrequency(), 11025);
    EXPECT_EQ(stream.GetAudioChannelCount(), 1);
    EXPECT_EQ(stream.GetModeFlags(), 6u);
    EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecADPCM);
    EXPECT_TRUE(InputEndsWith(stream, "\x01\x02\x03"));

    struct Case
    {
        uint16_t iFrequency;
        uint8_t iChannels;
        uint16_t iStreamFrequency;
        uint8_t iStreamChannels;
    };
    const Case cases[] = {
        {11025, 1, 11025, 1}, // same settings: appended after the consumed bytes are dropped
        {22050, 1, 11025, 1}, // one setting changed: played as before
        {11025, 2, 11025, 1},
        {22050, 2, 22050, 2}, // both changed: registered again
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.iFrequency * 10 + test.iChannels);
        EXPECT_TRUE(user.AddAudioStream(second, 2, test.iFrequency, test.iChannels));
        EXPECT_EQ(user.pVoiceStream, &stream);
        EXPECT_EQ(stream.GetAudioFrequency(), test.iStreamFrequency);
        EXPECT_EQ(stream.GetAudioChannelCount(), test.iStreamChannels);
        EXPECT_TRUE(InputEndsWith(stream, "\x04\x05"));
        // A user without player is heard at full gain.
        EXPECT_EQ(stream.GetLeftGain(), 65536);
        EXPECT_EQ(stream.GetRightGain(), 65536);
    }
}

// The bytes of the stream's input not consumed yet, and the input's capacity, read
// under its lock (the converter thread decodes meanwhile).
std::pair<uint32_t, uint32_t> HeldInput(SNDStream& stream)
{
    stream.LockInputAudioBuffer();
    const EngineCore::Buffer& input = stream.GetInputAudioBuffer();
    const uint32_t unconsumed =
        input.GetDataSize() > stream.GetInputConsumed() ? input.GetDataSize() - stream.GetInputConsumed() : 0;
    const uint32_t capacity = input.GetCapacity();
    stream.UnlockInputAudioBuffer();
    return {unconsumed, capacity};
}

// The warnings logged that contain the text.
std::vector<std::string> WarningsWith(const EngineCore::Tests::KernelEventRecorder& recorder, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : recorder.Names("warning: "))
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// Key periods of coded silence, packet after packet: a frame's voice (184 samples at
// 11025 Hz) in each.
std::vector<std::vector<uint8_t>> VoicePackets(size_t count)
{
    std::vector<uint8_t> coded;
    while (coded.size() < count * 92)
    {
        const size_t start = coded.size();
        coded.resize(start + 260, 0);
        coded[start] = SNDStream::iKeyMark;
    }
    std::vector<std::vector<uint8_t>> packets;
    for (size_t i = 0; i < count; ++i)
        packets.emplace_back(coded.begin() + i * 92, coded.begin() + (i + 1) * 92);
    return packets;
}

// A sender far faster than real time: a minute of voice handed over as fast as it
// comes. What waits to be played never passes two seconds of the stream's audio beyond
// what fell due since the converter thread's last pass (a few bytes; never more than
// two seconds more), the oldest bytes go, and the log tells it once, then as counts:
// the last, as the user goes, gives the total dropped.
TEST_F(VoiceStreams, AUserKeepsAtMostTwoSecondsOfVoiceFromASenderFasterThanRealTime)
{
    const std::vector<std::vector<uint8_t>> packets = VoicePackets(60 * 60);
    auto user = std::make_unique<GameUser>();
    user->iUserID = 9;
    uint32_t limit = 0;
    uint32_t mostHeld = 0;
    uint32_t mostCapacity = 0;
    uint64_t fed = 0;
    for (const std::vector<uint8_t>& packet : packets)
    {
        EXPECT_TRUE(user->AddAudioStream(packet.data(), static_cast<uint32_t>(packet.size()), 11025, 1));
        fed += packet.size();
        ASSERT_NE(user->pVoiceStream, nullptr);
        limit = user->pVoiceStream->GetInputBytesFor(SNDStream::kReceivedBacklogSeconds);
        const auto [held, capacity] = HeldInput(*user->pVoiceStream);
        mostHeld = std::max(mostHeld, held);
        mostCapacity = std::max(mostCapacity, capacity);
    }
    ASSERT_EQ(user->pVoiceStream->GetCodec(), SNDStream::kCodecADPCM);
    EXPECT_EQ(limit, 44u * 260);
    EXPECT_LE(mostHeld, 2 * limit);
    EXPECT_LE(mostCapacity, 4 * limit);
    const uint64_t dropped = user->GetVoiceBytesDropped();
    // All but the two seconds kept and what the converter thread played meanwhile (at
    // most the seconds the test took, at 5,600 bytes a second).
    EXPECT_LE(dropped, fed - HeldInput(*user->pVoiceStream).first);
    EXPECT_GE(dropped, fed / 2) << fed << " bytes fed";
    user.reset();
    const std::vector<std::string> first = WarningsWith(oRecorder, "Voice of user 9: more than 2 s of voice");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("(11440 bytes) wait to be played: the oldest"), std::string::npos) << first[0];
    const std::vector<std::string> counts = WarningsWith(oRecorder, "Voice of user 9: ");
    ASSERT_GE(counts.size(), 2u);
    EXPECT_NE(counts.back().find("(" + std::to_string(dropped) + " in all)"), std::string::npos) << counts.back();
}

// The honest edge: voice received in real time, one packet a frame, through two slow
// frames of a second and a half that bring their packets at once. The converter thread
// plays it meanwhile, what fell due during a slow frame at its next pass (or, when
// what came barely covers that, from then on a slow frame later): nothing is dropped.
TEST_F(VoiceStreams, VoiceReceivedInRealTimeThroughTwoSlowFramesLosesNothing)
{
    const std::vector<std::vector<uint8_t>> packets = VoicePackets(300);
    GameUser user;
    user.iUserID = 10;
    constexpr auto kFramePeriod = std::chrono::microseconds(16690);
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    uint32_t mostHeld = 0;
    for (size_t frame = 0; next < packets.size(); ++frame)
    {
        // A slow frame: the packets of a second and a half come at its end.
        if (frame == 60 || frame == 200)
            frame += 90;
        std::this_thread::sleep_until(start + frame * kFramePeriod);
        for (; next < packets.size() && next <= frame; ++next)
            user.AddAudioStream(packets[next].data(), static_cast<uint32_t>(packets[next].size()), 11025, 1);
        ASSERT_NE(user.pVoiceStream, nullptr);
        mostHeld = std::max(mostHeld, HeldInput(*user.pVoiceStream).first);
    }
    EXPECT_EQ(user.GetVoiceBytesDropped(), 0u) << "most held " << mostHeld;
    EXPECT_TRUE(WarningsWith(oRecorder, "Voice of user 10").empty());
}

TEST_F(VoiceStreams, AVoiceFrameCarriesItsFormatAfterTheHeader)
{
    EngineCore::Buffer voice;
    voice.AddData(3, "\x11\x22\x33");
    ASSERT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, 7, 0, (1u << 16) | 11025, &voice));
    const std::string expected = std::string("QMN3N") + ByteWriter().U32(11).U32(7).U32(0).U32(3).sBytes +
                                 ByteWriter().U32((1u << 16) | 11025).sBytes + "\x11\x22\x33";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(voice.GetData()), voice.GetDataSize()), expected);
    EngineCore::Buffer empty;
    EngineCore::Buffer out;
    EXPECT_TRUE(MessageBuilder::BuildAudioStream_BIN(&empty, 7, 0, 0, &out));
    EXPECT_EQ(out.GetDataSize(), 0u);
    // The client frees the builder's scratch when it closes a game.
    MessageBuilder::FreeProcessBuffers();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
