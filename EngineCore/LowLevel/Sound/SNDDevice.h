#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The sound device. Sound does not reach the engine yet: the device is constructed by
// the kernel and shut down and destroyed at take-down, and it has no back end to play
// through. It keeps the listener placement and the master volume it is given, which
// the back end will apply once it exists, with the volumes of sounds and of music.
class SNDDevice
{
public:
    SNDDevice();
    ~SNDDevice();
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    // Marks the device initialised: there is no back end to open yet, so nothing will
    // sound. True.
    bool Init();
    bool IsInitialized() const { return bInitialized; }
    // Shuts the back end down; the object stays until it is destroyed. True.
    bool Shutdown();
    // Stops recording and every playing channel (there are none yet).
    void Reset();
    // Places the listener: its position, forward and up directions.
    void Update(const Vector3& position, const Vector3& forward, const Vector3& up);
    // Sets the master volume, clamped to 0..1.
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return fMasterVolume; }
    // The volumes of sounds and of music under the master volume, clamped to 0..1.
    void SetSoundsVolume(float volume);
    void SetMusicsVolume(float volume);
    float GetSoundsVolume() const { return fSoundsVolume; }
    float GetMusicsVolume() const { return fMusicsVolume; }

    // Microphone capture: one channel at 11025 Hz unless set otherwise.
    uint32_t GetAudioCaptureChannels() const { return 1; }
    uint32_t GetAudioCaptureFrequency() const { return iAudioCaptureFrequency; }
    // True while the microphone is recorded as a voice stream; never without a capture
    // back end.
    bool IsRecordingForStream() const { return false; }
    // The recording buffer, which the capture side fills: hold the lock from reading
    // it to clearing it.
    void LockRecordingBuffer() { oRecordingMutex.Lock(); }
    void UnlockRecordingBuffer() { oRecordingMutex.Unlock(); }
    const Buffer& GetRecordingBuffer() const { return oRecordingBuffer; }
    void ClearRecordingBuffer() { oRecordingBuffer.SetDataSize(0); }

    const Vector3& GetListenerPosition() const { return vListenerPosition; }
    const Vector3& GetListenerForward() const { return vListenerForward; }
    const Vector3& GetListenerUp() const { return vListenerUp; }

private:
    bool bInitialized = false;
    float fMasterVolume = 1.0f;
    float fSoundsVolume = 1.0f;
    float fMusicsVolume = 1.0f;
    Vector3 vListenerPosition;
    Vector3 vListenerForward{0.0f, 0.0f, -1.0f};
    Vector3 vListenerUp{0.0f, 1.0f, 0.0f};
    uint32_t iAudioCaptureFrequency = 11025;
    Thread::Mutex oRecordingMutex;
    Buffer oRecordingBuffer;
};

} // namespace Quarrion::EngineCore
