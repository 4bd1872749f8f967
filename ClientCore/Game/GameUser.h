#pragma once

#include "EngineCore/LowLevel/Core/DropLog.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Game;
class GamePlayer;
class SNDStream;
struct Vector3;
}

namespace Quarrion::ClientCore
{

// One user present in the client's game: the local user or a remote one the network
// reported. The game manager owns the records. A remote user's player lives in the
// game (the game holds it); the local user plays as the game's default player and
// has none here. Everything zero or null when made; the record owns the voice stream
// made for the user's voice and destroys it with itself.
struct GameUser
{
    GameUser() = default;
    // Tells the voice bytes dropped since the last line of their log, then destroys the
    // voice stream.
    ~GameUser();
    GameUser(const GameUser&) = delete;
    GameUser& operator=(const GameUser&) = delete;

    // Feeds one received voice packet to the user's voice stream, made at the first
    // packet. A packet whose frequency and channel count both differ from the
    // stream's (re)registers the stream with the sound device with the packet's
    // settings and returns that result; any other packet replaces the stream's input
    // under its lock, with gains from where the user stands. False for no bytes.
    // What waits to be played, beyond what has fallen due, stays within
    // SNDStream::kReceivedBacklogSeconds of the stream's audio: voice arriving faster
    // than it plays loses its oldest bytes, told in the log once, then as counts.
    bool AddAudioStream(const uint8_t* data, uint32_t length, uint16_t frequency, uint8_t channelCount);
    // The voice bytes dropped so far for arriving faster than they play.
    uint64_t GetVoiceBytesDropped() const { return oVoiceDrops.GetTotal(); }

    // The 16.16 gains of a voice from speaker heard at listener, whose X axis points
    // to its right, with the local player's reference distance and rolloff factor:
    // attenuation beyond the reference distance (distances capped at 1000), panned by
    // the signed square of the direction's X component, each gain kept within 0.2 to
    // 1.0.
    static void ComputeStreamGains(const EngineCore::Vector3& speaker, const EngineCore::Vector3& listener,
                                   const EngineCore::Vector3& xAxis, float referenceDistance, float rolloffFactor,
                                   int32_t& leftGain, int32_t& rightGain);

    // The game of the manager when the record was made (not held).
    EngineCore::Game* pGame = nullptr;
    // The user's player in the game (not held); null for the local user and while no
    // game runs.
    EngineCore::GamePlayer* pPlayer = nullptr;
    uint32_t iUserID = 0;
    // The scene the network last reported the user in; 0 when unknown.
    uint32_t iSceneID = 0;
    // Removed at the manager's next frame.
    bool bRemovalRequested = false;
    // Made at the first voice packet from the user; owned.
    EngineCore::SNDStream* pVoiceStream = nullptr;

private:
    // The gains for this user's voice from where its player's sound source stands
    // relative to the local player: 1.0 on both sides without either.
    void ComputeGains(int32_t& leftGain, int32_t& rightGain) const;
    // Counts and logs the bytes a packet's append dropped (main thread).
    void NoteVoiceDropped(uint32_t bytes);
    void LogVoiceDrops(uint64_t count) const;

    EngineCore::DropLog oVoiceDrops;
};

} // namespace Quarrion::ClientCore
