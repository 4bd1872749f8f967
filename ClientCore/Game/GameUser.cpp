#include "ClientCore/Game/GameUser.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <algorithm>

namespace Quarrion::ClientCore
{

using EngineCore::GamePlayer;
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
    Memory::Free(pVoiceStream, true);
}

void GameUser::ComputeStreamGains(const Vector3& speaker, const Vector3& listener, const Vector3& xAxis,
                                  float referenceDistance, float rolloffFactor, int32_t& leftGain, int32_t& rightGain)
{
    const Vector3 offset = speaker - listener;
    const float distance = offset.GetLength();
    const float beyond =
        referenceDistance >= distance ? 0.0f : std::min(distance, kMaxVoiceDistance) - referenceDistance;
    const float denominator = beyond * rolloffFactor + referenceDistance;
    if (denominator == 0.0f)
    {
        leftGain = rightGain = ToFixedGain(kMinGain);
        return;
    }
    const float attenuation = referenceDistance / denominator;
    Vector3 direction;
    if (offset.GetSquaredLength() > kMinDirectionSquaredLength)
        direction = Vector3{offset.x / distance, offset.y / distance, offset.z / distance};
    const float side = xAxis.Dot(direction);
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
        if (device && stream.GetAudioFrequency() != 0)
            device->UnregisterStream(&stream);
        stream.SetModeFlags(kReceivingStreamFlags);
        stream.SetAudioChannelCount(channelCount);
        stream.SetAudioFrequency(frequency);
        stream.LockInputAudioBuffer();
        stream.GetInputAudioBuffer().AddData(length, data);
        stream.UnlockInputAudioBuffer();
        return device && device->RegisterStream(&stream);
    }
    int32_t leftGain = 0;
    int32_t rightGain = 0;
    ComputeGains(leftGain, rightGain);
    stream.LockInputAudioBuffer();
    stream.ClearInputAudioBuffer();
    stream.SetGains(leftGain, rightGain);
    stream.GetInputAudioBuffer().AddData(length, data);
    return stream.UnlockInputAudioBuffer();
}

} // namespace Quarrion::ClientCore
