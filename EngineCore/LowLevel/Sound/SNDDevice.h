#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/DropLog.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class FFTransform;
struct FFTSampleIter;
class MOVMovie;
class SNDMusic;
class SNDSound;

// The empty back ends' entry points: each does nothing and answers false, -1 or 0.
// Init, Shutdown and SetMasterVolume are written per back end (OpenSL's succeed).
#define QUARRION_SND_EMPTY_BACKEND_ENTRIES(P)                                                                          \
    void P##_Update(const Vector3&, const Vector3&, const Vector3&) {}                                                 \
    int P##_PlaySound(SNDSound*, float, bool, float, const float*, float, float, float) { return -1; }                 \
    int P##_PlayMusic(SNDMusic*, float, bool, float) { return -1; }                                                    \
    bool P##_IsChannelPlaying(int) const { return false; }                                                             \
    bool P##_IsChannelPaused(int) const { return false; }                                                              \
    float P##_GetChannelPlaybackProgress(int) const { return 0.0f; }                                                   \
    void P##_SetChannelPlaybackProgress(int, float) {}                                                                 \
    void P##_PauseChannel(int, bool) {}                                                                                \
    void P##_PauseAllChannels(bool) {}                                                                                 \
    void P##_StopChannel(int) {}                                                                                       \
    void P##_StopAllChannels() {}                                                                                      \
    void P##_MuteChannel(int, bool) {}                                                                                 \
    void P##_MuteAllChannels(bool) {}                                                                                  \
    void P##_SetChannelVolume(int, float) {}                                                                           \
    void P##_SetAllChannelsVolume(float) {}                                                                            \
    void P##_SetChannelPitch(int, float) {}                                                                            \
    void P##_SetChannelLooping(int, bool) {}                                                                           \
    bool P##_SampleLoad(uint32_t&, const void*, uint32_t, bool, uint32_t, uint32_t) { return false; }                  \
    void P##_SampleFree(uint32_t) {}                                                                                   \
    float P##_SampleGetLength(uint32_t) const { return 0.0f; }                                                         \
    bool P##_StreamOpen(uint32_t&, const void*, uint32_t) { return false; }                                            \
    void P##_StreamClose(uint32_t) {}                                                                                  \
    float P##_StreamGetLength(uint32_t) const { return 0.0f; }                                                         \
    float P##_StreamGetCursor(uint32_t) const { return 0.0f; }                                                         \
    float P##_GetMasterVolume() const { return 0.0f; }

// The engine's single sound device, owned by the kernel. A front end over five back
// ends chosen by id (1 OpenAL, 2 OpenSL, 3 FSound, 4 AX, 5 PSP); only OpenAL plays
// anything, the others are empty entry points. Every operation first checks that the
// device is initialised and answers its default (false, -1, 0, nothing) otherwise.
//
// Channels: 0 to 7 belong to the eight stream slots (music, movie audio, PCM streams),
// 8 to 63 to sounds. A channel number stays valid until its voice ends or is stopped.
// Sample handles are OpenAL buffer names (0 none); stream handles are slot + 1 (1 to 8,
// 0 none).
//
// Volumes are scaled once, at call time: a sound plays at its volume x the sounds
// volume, a music at its volume x the musics volume; the master volume is the
// listener's gain. Changing the sounds or musics volume leaves playing channels alone.
//
// Threads: the main thread makes every call but the PCM stream registration, which a
// converter thread may make. The device lock guards the stream slots: Update and the
// movie and PCM registrations hold it for their whole work, and inside it the back end
// takes a PCM buffer's or a movie's audio lock, never the other way round.
class SNDDevice
{
public:
    enum BackendID : int32_t
    {
        kBackendOpenAL = 1,
        kBackendOpenSL = 2,
        kBackendFSound = 3,
        kBackendAX = 4,
        kBackendPSP = 5,
    };
    static constexpr int32_t kChannelCount = 64;
    static constexpr int32_t kStreamSlotCount = 8;
    static constexpr uint32_t kStreamBufferCount = 64;
    static constexpr uint32_t kMusicBufferSize = 16384;
    static constexpr uint32_t kSpectrumLevelCapacity = 256;

    struct Caps
    {
        bool bAudioCaptureSupported = false;
    };

    SNDDevice();
    // Shuts the device down when it is initialised.
    ~SNDDevice();
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    // Chooses the back end that the next Init opens (1 at construction).
    void SetBackendID(int32_t id) { iBackendID = id; }
    int32_t GetBackendID() const { return iBackendID; }

    // Opens the back end: true when it is ready; a failure leaves the device
    // uninitialised and a later Init tries again.
    bool Init();
    // Stops capture and recording, closes the back end. True.
    bool Shutdown();
    // Stops recording and every channel, and switches capture off.
    void Reset();
    bool IsInitialized() const { return bInitialized; }
    const Caps& GetCaps() const { return oCaps; }
    // Places the listener (position, look direction, up direction) and refills the
    // streams, under the device lock.
    void Update(const Vector3& position, const Vector3& at, const Vector3& up);

    // Plays a loaded sound: the channel, or -1 (null sound, no free channel). position is
    // three floats or null (at the listener); a rolloff factor not above 0.000001 places
    // the sound relative to the listener. Priority is accepted and unused.
    int PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position, float rolloff,
                  float referenceDistance, float startOffset);
    // Starts an open music on its slot's channel: the channel, or -1. Musics always loop.
    int PlayMusic(SNDMusic* music, float volume, bool loop, float unused);
    bool IsChannelPlaying(int channel) const;
    bool IsChannelPaused(int channel) const;
    // 0 to 1 through the channel's current buffer; 0 unless it plays or loops.
    float GetChannelPlaybackProgress(int channel) const;
    void SetChannelPlaybackProgress(int channel, float progress);
    void PauseChannel(int channel, bool pause);
    void PauseAllChannels(bool pause);
    void StopChannel(int channel);
    void StopAllChannels();
    // Muting has no effect on any back end.
    void MuteChannel(int channel, bool mute);
    void MuteAllChannels(bool mute);
    void SetSoundChannelVolume(int channel, float volume);
    void SetMusicChannelVolume(int channel, float volume);
    // Every channel's gain, unscaled.
    void SetAllChannelsVolume(float volume);
    void SetChannelPitch(int channel, float pitch);
    void SetChannelLooping(int channel, bool loop);
    void SetChannelPosition(int channel, const Vector3& position);
    void SetChannelRolloffFactor(int channel, float rolloff);

    // Clamped to 0..1 (NaN and below 0 give 0) and stored only when initialised.
    void SetMasterVolume(float volume);
    void SetMusicsVolume(float volume);
    void SetSoundsVolume(float volume);
    float GetMasterVolume() const { return fMasterVolume; }
    float GetMusicsVolume() const { return fMusicsVolume; }
    float GetSoundsVolume() const { return fSoundsVolume; }

    // Loads a whole sample: 16-bit signed little-endian PCM of channels and frequency
    // when pcm is set, else an encoded sound file (VAG, or whatever freealut reads).
    // False, handle 0, when it cannot.
    bool SampleLoad(uint32_t& handle, const void* data, uint32_t size, bool pcm, uint32_t channels,
                    uint32_t frequency);
    // Frees a sample, stopping every channel that plays it.
    void SampleFree(uint32_t handle);
    float SampleGetLength(uint32_t handle) const;
    // Opens a music stream over the caller's Ogg Vorbis bytes, which stay alive until
    // StreamClose. False when they are not Ogg Vorbis or every slot is taken.
    bool StreamOpen(uint32_t& handle, const void* data, uint32_t size);
    void StreamClose(uint32_t handle);
    float StreamGetLength(uint32_t handle) const;
    float StreamGetCursor(uint32_t handle) const;

    // A movie's audio on a stream slot (OpenAL and AX only); false for a null movie, one
    // without audio, or no free slot.
    bool RegisterMovie(MOVMovie* movie);
    void UnregisterMovie(MOVMovie* movie);
    // Seconds of the movie's audio queued on its slot.
    float GetMovieQueuedTime(MOVMovie* movie) const;
    // A PCM buffer played from a stream slot (OpenAL only) until it is unregistered.
    bool RegisterPCMStream(SNDStream::AudioBuffer* buffer);
    void UnregisterPCMStream(SNDStream::AudioBuffer* buffer);
    // Hands a voice stream to the converter thread, which opens it, codes it and mixes
    // or plays its output (see SNDConverterThread). True; no initialised check.
    bool RegisterStream(SNDStream* stream);
    // Takes a stream back from the converter thread and stops it: false when it was not
    // there.
    bool UnregisterStream(SNDStream* stream);
    const SNDConverterThread& GetConverterThread() const { return oConverterThread; }

    // Microphone capture, through SNDCapture's source: false when the device is not
    // initialised, capture is not supported or no capture rate opens. Switching off
    // stops a recording first.
    bool EnableAudioCapture(bool on);
    // Snapped down to 44100, 22050, 11025, 8000 or 5000 Hz; stored only when
    // initialised. Used from the next EnableAudioCapture(true) and voice recording.
    void SetAudioCaptureFrequency(uint32_t frequency);
    uint32_t GetAudioCaptureChannels() const { return 1; }
    uint32_t GetAudioCaptureFrequency() const { return iAudioCaptureFrequency; }
    // The loudest sample of the last captured block over 32768.
    float GetAudioCaptureActivityLevel() const { return fAudioCaptureActivityLevel; }
    // On: false without capture support; creates the analyser at the capture frequency.
    // Off: destroys it. True otherwise. No initialised check.
    bool EnableAudioCaptureSpectrumAnalyzer(bool on);
    bool IsAudioCaptureSpectrumAnalyzerEnabled() const { return pSpectrumAnalyzer != nullptr; }
    // At most 256.
    void SetAudioCaptureSpectrumLevelCount(uint32_t count);
    uint32_t GetAudioCaptureSpectrumLevelCount() const { return iSpectrumLevelCount; }
    // 0 for an index of 256 or more.
    float GetAudioCaptureSpectrumLevelAt(uint32_t index) const;
    // Clamped to 0..1.
    void SetRecordingQuality(float quality);
    float GetRecordingQuality() const { return fRecordingQuality; }
    // Records the captured samples; when the recording stops they are normalised,
    // encoded as a mono Ogg Vorbis file and stored as the cache file name + ".mus".
    // A recording holds at most ten minutes of samples at the capture rate: later
    // samples are not recorded (one warning, and their count when it stops). False when
    // not initialised or already recording.
    bool StartRecordingAsMusic(const String& name);
    // Records the captured samples into an encode voice stream (the recording stream),
    // whose coded bytes the game player takes each frame. At most two seconds of
    // samples at the capture rate wait for the encoder: past that the oldest are
    // dropped (one warning, then counts). False when not initialised or already
    // recording.
    bool StartRecordingAsStream();
    void StopRecording();
    bool IsRecording() const { return bRecording; }
    bool IsRecordingForStream() const { return bRecording && pRecordingStream != nullptr; }
    // The stream of the last voice recording (null before the first).
    SNDStream* GetRecordingStream() const { return pRecordingStream; }
    // The recording stream's coded bytes, or the raw recording buffer without one: hold
    // the lock from reading them to clearing them.
    void LockRecordingBuffer();
    void UnlockRecordingBuffer();
    const Buffer* GetRecordingBuffer() const;
    void ClearRecordingBuffer();
    // Scales the recording buffer's samples so that the loudest reaches 32767.
    void NormalizeCapturedData();
    // The activity level, and the spectrum levels when the analyser is on, of byteCount
    // bytes of 16-bit samples.
    void ComputeActivityAndSpectrumLevels(const int16_t* samples, uint32_t byteCount);
    // Encodes the recording buffer as a mono Ogg Vorbis file at the capture frequency
    // into the encoded recording; false when the encoder refuses the rate or quality.
    bool VorbisEncodeCapturedData();
    const Buffer& GetEncodedRecording() const { return oEncodedRecording; }

    // Sample decoding, no state. The Ogg header: channels, frequency, seconds and the
    // decoded byte count (0xFFFFFFFF when unknown); false when the data is not Ogg
    // Vorbis, the outputs untouched.
    static bool ReadHeaderInfosOGG(const void* data, uint32_t size, uint32_t& channels, uint32_t& frequency,
                                   float& seconds, uint32_t& bytes);
    // Decodes a whole Ogg Vorbis stream into out (capacity bytes) as 16-bit signed
    // little-endian PCM. False when the data is not Ogg Vorbis, or with truncated set
    // when the PCM does not fit (what did fit stays written). A stream broken in the
    // middle ends early and still succeeds.
    static bool DecompressOGG(const void* data, uint32_t size, uint32_t capacity, void* out, uint32_t& written,
                              bool& truncated);
    // Decodes a VAG file from byte 64 into out as 16-bit mono PCM, block by block while
    // a whole block (56 bytes) fits, up to the end flag or an unknown predictor. True.
    static bool DecompressVAG(const void* data, uint32_t size, uint32_t capacity, void* out, uint32_t& written,
                              bool& unused);

    // 0 to 1: at most 1 above 0, otherwise 0 (NaN included).
    static float ClampVolume(float volume) { return volume > 0.0f ? (volume > 1.0f ? 1.0f : volume) : 0.0f; }

private:
    // The back end to dispatch to: 0 when uninitialised or the id is not 1 to 5.
    int32_t ActiveBackend() const { return bInitialized && iBackendID >= 1 && iBackendID <= 5 ? iBackendID : 0; }

    // OpenAL (SNDDevice_OpenAL.cpp).
    bool OpenAL_Init();
    bool OpenAL_Shutdown();
    void OpenAL_Update(const Vector3& position, const Vector3& at, const Vector3& up);
    int OpenAL_PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position,
                         float rolloff, float referenceDistance, float startOffset);
    int OpenAL_PlayMusic(SNDMusic* music, float volume, bool loop, float unused);
    bool OpenAL_IsChannelPlaying(int channel) const;
    bool OpenAL_IsChannelPaused(int channel) const;
    float OpenAL_GetChannelPlaybackProgress(int channel) const;
    void OpenAL_SetChannelPlaybackProgress(int channel, float progress);
    void OpenAL_PauseChannel(int channel, bool pause);
    void OpenAL_PauseAllChannels(bool pause);
    void OpenAL_StopChannel(int channel);
    void OpenAL_StopAllChannels();
    void OpenAL_MuteChannel(int, bool) {}
    void OpenAL_MuteAllChannels(bool) {}
    void OpenAL_SetMasterVolume(float volume);
    void OpenAL_SetChannelVolume(int channel, float volume);
    void OpenAL_SetAllChannelsVolume(float volume);
    void OpenAL_SetChannelPitch(int channel, float pitch);
    void OpenAL_SetChannelLooping(int channel, bool loop);
    void OpenAL_SetChannelPosition(int channel, const Vector3& position);
    void OpenAL_SetChannelRolloffFactor(int channel, float rolloff);
    bool OpenAL_SampleLoad(uint32_t& handle, const void* data, uint32_t size, bool pcm, uint32_t channels,
                           uint32_t frequency);
    void OpenAL_SampleFree(uint32_t handle);
    float OpenAL_SampleGetLength(uint32_t handle) const;
    bool OpenAL_StreamOpen(uint32_t& handle, const void* data, uint32_t size);
    void OpenAL_StreamClose(uint32_t handle);
    float OpenAL_StreamGetLength(uint32_t handle) const;
    float OpenAL_StreamGetCursor(uint32_t handle) const;
    bool OpenAL_RegisterMovie(MOVMovie* movie);
    void OpenAL_UnregisterMovie(MOVMovie* movie);
    float OpenAL_GetMovieQueuedTime(MOVMovie* movie) const;
    bool OpenAL_RegisterPCMStream(SNDStream::AudioBuffer* buffer);
    void OpenAL_UnregisterPCMStream(SNDStream::AudioBuffer* buffer);
    // Capture (SNDDevice_Capture.cpp).
    bool OpenAL_EnableAudioCapture(bool on);
    void OpenAL_UpdateCapture();
    // Takes the recording stream off the converter thread and destroys it.
    void ReleaseRecordingStream();
    // Appends a captured block to what waits for the voice encoder, or to the music
    // recording, within their bounds; counts and logs what is dropped.
    void AppendVoiceCapture(const uint8_t* samples, uint32_t bytes);
    void AppendMusicCapture(const uint8_t* samples, uint32_t bytes);
    void LogVoiceCaptureDrops(uint64_t count);

    // The empty back ends.
    bool OpenSL_Init() { return true; }
    bool OpenSL_Shutdown() { return true; }
    void OpenSL_SetMasterVolume(float volume);
    QUARRION_SND_EMPTY_BACKEND_ENTRIES(OpenSL)
    bool FSound_Init() { return false; }
    bool FSound_Shutdown() { return false; }
    void FSound_SetMasterVolume(float) {}
    QUARRION_SND_EMPTY_BACKEND_ENTRIES(FSound)
    bool AX_Init() { return false; }
    bool AX_Shutdown() { return false; }
    void AX_SetMasterVolume(float) {}
    bool AX_RegisterMovie(MOVMovie*) { return false; }
    void AX_UnregisterMovie(MOVMovie*) {}
    float AX_GetMovieQueuedTime(MOVMovie*) const { return 0.0f; }
    QUARRION_SND_EMPTY_BACKEND_ENTRIES(AX)
    bool PSP_Init() { return false; }
    bool PSP_Shutdown() { return false; }
    void PSP_SetMasterVolume(float) {}
    bool PSP_RegisterMovie(MOVMovie*) { return false; }
    void PSP_UnregisterMovie(MOVMovie*) {}
    float PSP_GetMovieQueuedTime(MOVMovie*) const { return 0.0f; }
    QUARRION_SND_EMPTY_BACKEND_ENTRIES(PSP)

    Caps oCaps;
    int32_t iBackendID = kBackendOpenAL;
    bool bInitialized = false;
    bool bRecording = false;
    float fMasterVolume = 0.5f;
    float fMusicsVolume = 1.0f;
    float fSoundsVolume = 1.0f;
    uint32_t iAudioCaptureFrequency = 11025;
    float fAudioCaptureActivityLevel = 0.0f;
    uint32_t iSpectrumLevelCount = kSpectrumLevelCapacity;
    float aSpectrumLevels[kSpectrumLevelCapacity] = {};
    String sMusicRecordingFileName;
    Buffer oRecordingBuffer;
    Thread::Mutex oRecordingMutex;
    Buffer oEncodedRecording;
    float fRecordingQuality = 0.1f;
    SNDStream* pRecordingStream = nullptr;
    // Samples dropped by the current recording: the oldest of a voice recording, the
    // newest of a music recording.
    DropLog oVoiceCaptureDrops;
    uint64_t iMusicCaptureDrops = 0;
    FFTransform* pSpectrumAnalyzer = nullptr;
    FFTSampleIter* pSpectrumSampleIter = nullptr;
    Buffer oCapturedSamples;
    mutable Thread::Mutex oDeviceMutex;
    // Last, so that it ends before the rest of the device goes.
    SNDConverterThread oConverterThread{*this};
};

#undef QUARRION_SND_EMPTY_BACKEND_ENTRIES

// Logs the message of an OpenAL or freealut error code as a warning in log category 1
// ("SND Driver Error : ..."; the code itself for a code it does not know).
void OpenAL_PrintError(uint32_t code);

} // namespace Quarrion::EngineCore
