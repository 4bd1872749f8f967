/*
 * Plays the voice of one user: received packets go into a sound stream made at the first one, with
 * left and right gains taken from where the speaker stands relative to the local player. A packet
 * either sets the stream up and registers it with the sound device, or is appended with fresh
 * gains. Both paths append under the stream's input lock and report the dropped bytes once it is
 * released. The drop log tells the first loss at once and sums up later ones, and the destructor
 * logs what is left before it frees the stream.
 */
#include "ClientCore/Game/GameUser.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <algorithm>

namespace Quarrion::ClientCore
{

using EngineCore::GamePlayer;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::Object;
using EngineCore::SNDStream;
using EngineCore::Transform;
using EngineCore::Vector3;

namespace
{
// The flags a voice stream takes when (re)registered: it decodes what it receives and
// is mixed with the other voices.
constexpr uint32_t kReceivingStreamFlags = SNDStream::kModeDecode | SNDStream::kModeMix;
constexpr float kMinGain = 0.2f;
constexpr float kMaxGain = 1.0f;
constexpr float kMaxVoiceDistance = 1000.0f;
constexpr float kMinDirectionSquaredLength = 1e-10f;

int32_t ToFixedGain(float gain)
{
    // Clamped before scaling, so a gain of 0.05 is stored as 0.2 of kUnitGain and 1.4 as the whole
    // of it.
    return static_cast<int32_t>(std::clamp(gain, kMinGain, kMaxGain) * SNDStream::kUnitGain);
}

// Where a voice is heard from: the local player's sound source, else its active
// camera, else its main camera.
const Object* FindListener(const GamePlayer& player)
{
    if (const Object* source = player.GetSoundSourceObject())
        return source;
    if (const Object* camera = player.GetActiveCamera())
        return camera;
    return player.GetMainCamera();
}
}

GameUser::~GameUser()
{
    if (const uint64_t rest = oVoiceDrops.TakeRest())
        LogVoiceDrops(rest);
    Memory::Free(pVoiceStream, true);
}

void GameUser::NoteVoiceDropped(uint32_t bytes)
{
    if (bytes == 0)
        return;
    if (oVoiceDrops.Add(bytes))
    {
        // This line tells the first packet's bytes: the counts start after them.
        oVoiceDrops.TakeRest();
        Log::WarningF(EngineCore::kLogCategorySound,
                      "Voice of user %u: more than %u s of voice (%u bytes) wait to be played: the oldest %u bytes "
                      "are dropped; later drops are counted",
                      iUserID, SNDStream::kReceivedBacklogSeconds,
                      pVoiceStream ? pVoiceStream->GetInputBytesFor(SNDStream::kReceivedBacklogSeconds) : 0u, bytes);
        return;
    }
    uint64_t count = 0;
    if (oVoiceDrops.TakeSummary(count))
        LogVoiceDrops(count);
}

// The count leaves out the first drop, the total includes it: after drops of 100 and then 300
// bytes, the line says 300 more and 400 in all.
void GameUser::LogVoiceDrops(uint64_t count) const
{
    Log::WarningF(EngineCore::kLogCategorySound, "Voice of user %u: %llu more bytes dropped (%llu in all)", iUserID,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(oVoiceDrops.GetTotal()));
}

void GameUser::ComputeStreamGains(const Vector3& speaker, const Vector3& listener, const Vector3& xAxis,
                                  float referenceDistance, float rolloffFactor, int32_t& leftGain, int32_t& rightGain)
{
    const Vector3 offset = speaker - listener;
    const float distance = offset.GetLength();
    // Sound weakens with the distance past the reference distance. With reference 10, distance 30
    // and rolloff 1, beyond is 20, the denominator 30 and the attenuation 10 / 30, a third.
    const float beyond =
        referenceDistance >= distance ? 0.0f : std::min(distance, kMaxVoiceDistance) - referenceDistance;
    const float denominator = beyond * rolloffFactor + referenceDistance;
    // Comes up with a reference distance of 0 when the rolloff is 0 or both ends share one spot;
    // dividing 0 by 0 would give NaN gains.
    if (denominator == 0.0f)
    {
        leftGain = rightGain = ToFixedGain(kMinGain);
        return;
    }
    const float attenuation = referenceDistance / denominator;
    Vector3 direction;
    // Ends closer than about 0.00001 give no usable direction, so the division by their distance
    // is skipped.
    if (offset.GetSquaredLength() > kMinDirectionSquaredLength)
        direction = Vector3{offset.x / distance, offset.y / distance, offset.z / distance};
    const float side = xAxis.Dot(direction);
    // Squaring keeps voices near the middle almost centred, and the sign keeps their side. A side
    // of 0.5 gives a pan of 0.25, so with an attenuation of 1/3 the left gain is 0.25 and the
    // right about 0.42.
    const float pan = std::abs(side) * side;
    leftGain = ToFixedGain((1.0f - pan) * attenuation);
    rightGain = ToFixedGain((1.0f + pan) * attenuation);
}

void GameUser::ComputeGains(int32_t& leftGain, int32_t& rightGain) const
{
    leftGain = rightGain = SNDStream::kUnitGain;
    const Object* speaker = pPlayer ? pPlayer->GetSoundSourceObject() : nullptr;
    const GamePlayer* local = pGame ? pGame->GetPlayer(pGame->GetCurrentPlayerID()) : nullptr;
    const Object* listener = local ? FindListener(*local) : nullptr;
    if (!speaker || !listener)
        return;
    const Transform& listenerTransform = listener->GetTransform();
    const Vector3 xAxis = listenerTransform.GetParent() ? listenerTransform.GetXAxis(Transform::kGlobalSpace)
                                                        : listenerTransform.GetXAxis(Transform::kParentSpace);
    ComputeStreamGains(speaker->GetTransform().ComputeGlobalTranslation(),
                       listenerTransform.ComputeGlobalTranslation(), xAxis,
                       local->GetSoundSourceReferenceDistance(), local->GetSoundSourceRolloffFactor(), leftGain,
                       rightGain);
}

bool GameUser::AddAudioStream(const uint8_t* data, uint32_t length, uint16_t frequency, uint8_t channelCount)
{
    if (!data || length == 0)
        return false;
    if (!pVoiceStream && !Memory::Alloc(pVoiceStream, true, __FILE__, __LINE__, EngineCore::kMemoryCategorySounds))
        return false;
    SNDStream& stream = *pVoiceStream;
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    EngineCore::SNDDevice* device = kernel ? kernel->GetSNDDevice() : nullptr;
    if (stream.GetAudioFrequency() != frequency && stream.GetAudioChannelCount() != channelCount)
    {
        // A frequency of 0 marks a stream that no packet has set up yet, with nothing to take off
        // the device. Otherwise it comes off before its settings change.
        if (device && stream.GetAudioFrequency() != 0)
            device->UnregisterStream(&stream);
        stream.SetModeFlags(kReceivingStreamFlags);
        stream.SetAudioChannelCount(channelCount);
        stream.SetAudioFrequency(frequency);
        stream.LockInputAudioBuffer();
        const uint32_t dropped = stream.AppendReceivedInput(data, length);
        stream.UnlockInputAudioBuffer();
        NoteVoiceDropped(dropped);
        // Without a device the bytes stay in the stream, but the result is false.
        return device && device->RegisterStream(&stream);
    }
    // The gains are worked out before the lock is taken, which keeps the locked stretch short.
    int32_t leftGain = 0;
    int32_t rightGain = 0;
    ComputeGains(leftGain, rightGain);
    stream.LockInputAudioBuffer();
    stream.SetGains(leftGain, rightGain);
    const uint32_t dropped = stream.AppendReceivedInput(data, length);
    const bool unlocked = stream.UnlockInputAudioBuffer();
    // Told after the unlock, so writing a log line does not prolong the hold on the input buffer.
    NoteVoiceDropped(dropped);
    return unlocked;
}

} // namespace Quarrion::ClientCore
