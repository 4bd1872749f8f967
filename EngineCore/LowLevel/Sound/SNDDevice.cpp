/*
 * Passes sound operations on to the back end chosen by iBackendID and scales sound and music
 * volumes on the way. ActiveBackend answers 0 until Init has succeeded, so a call on a closed
 * device ends in its default answer. The dispatch macro expands to a switch in which each case
 * returns, so nothing placed after it would run; methods that have more to do, such as releasing a
 * lock, write out their own switch or tests. The main thread's Update and the converter thread's
 * PCM registrations meet on oDeviceMutex.
 */
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Quarrion::EngineCore
{

// Calls the same-named operation of the active back end, or answers fallback.
#define QUARRION_SND_DISPATCH(fallback, call)                                                                          \
    switch (ActiveBackend())                                                                                           \
    {                                                                                                                  \
    case kBackendOpenAL: return OpenAL_##call;                                                                         \
    case kBackendOpenSL: return OpenSL_##call;                                                                         \
    case kBackendFSound: return FSound_##call;                                                                         \
    case kBackendAX: return AX_##call;                                                                                 \
    case kBackendPSP: return PSP_##call;                                                                               \
    default: return fallback;                                                                                          \
    }

SNDDevice::SNDDevice() = default;

SNDDevice::~SNDDevice()
{
    if (bInitialized)
        Shutdown();
}

bool SNDDevice::Init()
{
    // The switch reads the id itself, because ActiveBackend answers 0 as long as bInitialized is
    // false.
    switch (iBackendID)
    {
    case kBackendOpenAL: bInitialized = OpenAL_Init(); break;
    case kBackendOpenSL: bInitialized = OpenSL_Init(); break;
    case kBackendFSound: bInitialized = FSound_Init(); break;
    case kBackendAX: bInitialized = AX_Init(); break;
    case kBackendPSP: bInitialized = PSP_Init(); break;
    default: bInitialized = false; break;
    }
    return bInitialized;
}

// Closes the device in a fixed order: the converter thread, the analyser, the recording and
// capture stop while the back end is still open, and only then is it closed. The back end's own
// answer is ignored, and a device that is not initialised counts as closed already.
bool SNDDevice::Shutdown()
{
    if (!bInitialized)
        return true;
    // The converter thread's mix stream goes back to the back end before it closes;
    // a stream handed back afterwards would never be freed.
    oConverterThread.Stop();
    EnableAudioCaptureSpectrumAnalyzer(false);
    if (bRecording)
        StopRecording();
    if (iBackendID == kBackendOpenAL)
        OpenAL_EnableAudioCapture(false);
    // bInitialized must still be set here, or ActiveBackend would answer 0 and no back end would
    // be closed.
    switch (ActiveBackend())
    {
    case kBackendOpenAL: OpenAL_Shutdown(); break;
    case kBackendOpenSL: OpenSL_Shutdown(); break;
    case kBackendFSound: FSound_Shutdown(); break;
    case kBackendAX: AX_Shutdown(); break;
    case kBackendPSP: PSP_Shutdown(); break;
    default: break;
    }
    // The stream of the last voice recording outlives StopRecording, so it is released separately.
    ReleaseRecordingStream();
    bInitialized = false;
    return true;
}

void SNDDevice::Reset()
{
    // Recording is stopped before the check, so this step happens on an uninitialised device too.
    // The device itself stays open and the volumes keep their values.
    StopRecording();
    if (!bInitialized)
        return;
    StopAllChannels();
    if (iBackendID == kBackendOpenAL)
        OpenAL_EnableAudioCapture(false);
}

void SNDDevice::Update(const Vector3& position, const Vector3& at, const Vector3& up)
{
    // The converter thread may register or take back a PCM stream at the same moment; the lock
    // keeps the stream slots from changing during the refill.
    oDeviceMutex.Lock();
    switch (ActiveBackend())
    {
    case kBackendOpenAL: OpenAL_Update(position, at, up); break;
    case kBackendOpenSL: OpenSL_Update(position, at, up); break;
    case kBackendFSound: FSound_Update(position, at, up); break;
    case kBackendAX: AX_Update(position, at, up); break;
    case kBackendPSP: PSP_Update(position, at, up); break;
    default: break;
    }
    oDeviceMutex.Unlock();
}

int SNDDevice::PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position,
                         float rolloff, float referenceDistance, float startOffset)
{
    if (!sound)
        return -1;
    // A volume of 0.8 with the sounds volume at 0.5 reaches the back end as 0.4. The product is
    // not clamped here.
    QUARRION_SND_DISPATCH(-1, PlaySound(sound, volume * fSoundsVolume, loop, priority, position, rolloff,
                                        referenceDistance, startOffset))
}

int SNDDevice::PlayMusic(SNDMusic* music, float volume, bool loop, float unused)
{
    if (!music)
        return -1;
    // Scaled by the musics volume instead, so musics and sounds can be turned down separately.
    QUARRION_SND_DISPATCH(-1, PlayMusic(music, volume * fMusicsVolume, loop, unused))
}

bool SNDDevice::IsChannelPlaying(int channel) const
{
    QUARRION_SND_DISPATCH(false, IsChannelPlaying(channel))
}

bool SNDDevice::IsChannelPaused(int channel) const
{
    QUARRION_SND_DISPATCH(false, IsChannelPaused(channel))
}

float SNDDevice::GetChannelPlaybackProgress(int channel) const
{
    QUARRION_SND_DISPATCH(0.0f, GetChannelPlaybackProgress(channel))
}

void SNDDevice::SetChannelPlaybackProgress(int channel, float progress)
{
    // The fallback void() is an expression of type void, which lets the macro's default case
    // return from a method without a result.
    QUARRION_SND_DISPATCH(void(), SetChannelPlaybackProgress(channel, progress))
}

void SNDDevice::PauseChannel(int channel, bool pause)
{
    QUARRION_SND_DISPATCH(void(), PauseChannel(channel, pause))
}

void SNDDevice::PauseAllChannels(bool pause)
{
    QUARRION_SND_DISPATCH(void(), PauseAllChannels(pause))
}

void SNDDevice::StopChannel(int channel)
{
    QUARRION_SND_DISPATCH(void(), StopChannel(channel))
}

void SNDDevice::StopAllChannels()
{
    QUARRION_SND_DISPATCH(void(), StopAllChannels())
}

void SNDDevice::MuteChannel(int channel, bool mute)
{
    QUARRION_SND_DISPATCH(void(), MuteChannel(channel, mute))
}

void SNDDevice::MuteAllChannels(bool mute)
{
    QUARRION_SND_DISPATCH(void(), MuteAllChannels(mute))
}

void SNDDevice::SetSoundChannelVolume(int channel, float volume)
{
    // This setter and the music one end in the same back end call. The channel's kind is not
    // checked, so the caller picks the scale by picking the method.
    QUARRION_SND_DISPATCH(void(), SetChannelVolume(channel, volume * fSoundsVolume))
}

void SNDDevice::SetMusicChannelVolume(int channel, float volume)
{
    QUARRION_SND_DISPATCH(void(), SetChannelVolume(channel, volume * fMusicsVolume))
}

void SNDDevice::SetAllChannelsVolume(float volume)
{
    QUARRION_SND_DISPATCH(void(), SetAllChannelsVolume(volume))
}

void SNDDevice::SetChannelPitch(int channel, float pitch)
{
    QUARRION_SND_DISPATCH(void(), SetChannelPitch(channel, pitch))
}

void SNDDevice::SetChannelLooping(int channel, bool loop)
{
    QUARRION_SND_DISPATCH(void(), SetChannelLooping(channel, loop))
}

void SNDDevice::SetChannelPosition(int channel, const Vector3& position)
{
    // The empty back ends have no entry for this operation or for the rolloff factor, so the
    // dispatch macro cannot be used and only OpenAL is asked.
    if (ActiveBackend() == kBackendOpenAL)
        OpenAL_SetChannelPosition(channel, position);
}

void SNDDevice::SetChannelRolloffFactor(int channel, float rolloff)
{
    if (ActiveBackend() == kBackendOpenAL)
        OpenAL_SetChannelRolloffFactor(channel, rolloff);
}

void SNDDevice::SetMasterVolume(float volume)
{
    if (!bInitialized)
        return;
    // The stored value is the clamped one, while the back end receives the volume as it was given.
    fMasterVolume = ClampVolume(volume);
    QUARRION_SND_DISPATCH(void(), SetMasterVolume(volume))
}

void SNDDevice::SetMusicsVolume(float volume)
{
    // Only stored: it acts through the later calls that multiply by it, PlayMusic and
    // SetMusicChannelVolume here.
    if (bInitialized)
        fMusicsVolume = ClampVolume(volume);
}

void SNDDevice::SetSoundsVolume(float volume)
{
    if (bInitialized)
        fSoundsVolume = ClampVolume(volume);
}

void SNDDevice::OpenSL_SetMasterVolume(float volume)
{
    // Clamps for itself, because the dispatching method hands the volume on unclamped: 1.5 is
    // stored as 1.
    fMasterVolume = ClampVolume(volume);
}

bool SNDDevice::SampleLoad(uint32_t& handle, const void* data, uint32_t size, bool pcm, uint32_t channels,
                           uint32_t frequency)
{
    // With no active back end the answer is false and handle is not written, so the result tells
    // whether the handle can be used.
    QUARRION_SND_DISPATCH(false, SampleLoad(handle, data, size, pcm, channels, frequency))
}

void SNDDevice::SampleFree(uint32_t handle)
{
    QUARRION_SND_DISPATCH(void(), SampleFree(handle))
}

float SNDDevice::SampleGetLength(uint32_t handle) const
{
    QUARRION_SND_DISPATCH(0.0f, SampleGetLength(handle))
}

bool SNDDevice::StreamOpen(uint32_t& handle, const void* data, uint32_t size)
{
    // The back end gets the caller's pointer, and the bytes must stay alive for as long as the
    // stream is open.
    QUARRION_SND_DISPATCH(false, StreamOpen(handle, data, size))
}

void SNDDevice::StreamClose(uint32_t handle)
{
    QUARRION_SND_DISPATCH(void(), StreamClose(handle))
}

float SNDDevice::StreamGetLength(uint32_t handle) const
{
    QUARRION_SND_DISPATCH(0.0f, StreamGetLength(handle))
}

float SNDDevice::StreamGetCursor(uint32_t handle) const
{
    QUARRION_SND_DISPATCH(0.0f, StreamGetCursor(handle))
}

bool SNDDevice::RegisterMovie(MOVMovie* movie)
{
    if (!movie)
        return false;
    // The answer is kept in a variable so that the lock is released on one path, whichever back
    // end was asked; returning from a branch would leave it held.
    bool registered = false;
    oDeviceMutex.Lock();
    if (ActiveBackend() == kBackendOpenAL)
        registered = OpenAL_RegisterMovie(movie);
    else if (ActiveBackend() == kBackendAX)
        registered = AX_RegisterMovie(movie);
    oDeviceMutex.Unlock();
    return registered;
}

void SNDDevice::UnregisterMovie(MOVMovie* movie)
{
    if (!movie)
        return;
    // Taken so that a movie does not lose its slot in the middle of an Update.
    oDeviceMutex.Lock();
    if (ActiveBackend() == kBackendOpenAL)
        OpenAL_UnregisterMovie(movie);
    else if (ActiveBackend() == kBackendAX)
        AX_UnregisterMovie(movie);
    oDeviceMutex.Unlock();
}

float SNDDevice::GetMovieQueuedTime(MOVMovie* movie) const
{
    if (ActiveBackend() == kBackendOpenAL)
        return OpenAL_GetMovieQueuedTime(movie);
    if (ActiveBackend() == kBackendAX)
        return AX_GetMovieQueuedTime(movie);
    // Other back ends, and a device that is not initialised, report nothing queued.
    return 0.0f;
}

bool SNDDevice::RegisterPCMStream(SNDStream::AudioBuffer* buffer)
{
    oDeviceMutex.Lock();
    // The back end is checked under the lock and before the call, so OpenAL is not entered on a
    // closed device. On false, the converter thread leaves a voice that needed its own slot
    // unlisted.
    const bool registered = ActiveBackend() == kBackendOpenAL && OpenAL_RegisterPCMStream(buffer);
    oDeviceMutex.Unlock();
    return registered;
}

void SNDDevice::UnregisterPCMStream(SNDStream::AudioBuffer* buffer)
{
    oDeviceMutex.Lock();
    // Once the device is uninitialised this does nothing, which is why Shutdown ends the converter
    // thread first: its run hands the mix buffer back through this call.
    if (ActiveBackend() == kBackendOpenAL)
        OpenAL_UnregisterPCMStream(buffer);
    oDeviceMutex.Unlock();
}

#undef QUARRION_SND_DISPATCH

} // namespace Quarrion::EngineCore
