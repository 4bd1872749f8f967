// The OpenAL back end (id 1): up to 64 sources, one per channel; eight stream slots that
// stream music, movie audio and PCM buffers through queues of 64 OpenAL buffers on
// channels 0 to 7; the listener. The output is opened through SNDOutput.
#include "EngineCore/External/OGG/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDOutput.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The driver lines go to category 0, the driver's errors to category 1.
constexpr int kOpenALDriverCategory = 0;
constexpr int kOpenALErrorCategory = 1;
// A rolloff factor at or below this places a source relative to the listener.
constexpr float kRelativeRolloffLimit = 0.000001f;
constexpr float kMinimumPitch = 0.03125f;
// Channels below this one belong to the stream slots, because a slot plays on the channel of its
// own number. The search for a free sound channel starts here, so a sound cannot take a stream's
// source.
constexpr uint32_t kFirstSoundChannel = SNDDevice::kStreamSlotCount;
// VAG sounds: mono at this rate, decoded into 8 bytes per input byte.
constexpr uint32_t kVAGFrequency = 44100;
// More than the decoder can produce: 16 input bytes become 56 output bytes, which is 3.5 per byte.
constexpr uint32_t kVAGOutputBytesPerInputByte = 8;

// One stream slot: exactly one source is set (the PCM buffer, the movie) or neither (an
// Ogg music, read through the reader).
struct ALStream
{
    SNDStream::AudioBuffer* pPCMBuffer = nullptr;
    MOVMovie* pMovie = nullptr;
    OGGMemoryFile oReader;
    // Used as a ring: buffers are filled and queued in array order, so the names come back from
    // the source in that same order.
    ALuint aBuffers[SNDDevice::kStreamBufferCount] = {};
    // The next buffer to fill. It moves on only after a successful fill, which keeps the ring in
    // step with the source's queue.
    uint32_t iNextBuffer = 0;
    // -1 while the slot plays on no channel; the update then leaves the slot alone.
    int32_t iChannel = -1;
    // The queue length as last counted by the update or by the start of a music. It is not
    // refreshed between updates.
    uint32_t iQueued = 0;
};

// State shared by all the functions of this back end. A channel number is an index into aSources,
// and a stream handle is an index into aSlots plus one.
struct ALData
{
    // Channels 0 to iSourceCount - 1 were given a source. It may be lower than kChannelCount when
    // the driver runs out, so loops over channels stop here.
    uint32_t iSourceCount = 0;
    uint32_t iSoundSearchStart = kFirstSoundChannel;
    ALuint aSources[SNDDevice::kChannelCount] = {};
    // The records are owned by this table: they are allocated when a slot is opened or registered
    // and freed in OpenAL_StreamClose. Null marks a free slot.
    ALStream* aSlots[SNDDevice::kStreamSlotCount] = {};
};

ALData oALData;

} // namespace

// Takes both ALUT and AL codes, whose values do not overlap. A code without a text of its own, 0
// included, is logged as a number.
void OpenAL_PrintError(uint32_t code)
{
    const char* message = nullptr;
    switch (code)
    {
    case ALUT_ERROR_OUT_OF_MEMORY: message = "SND Driver Error : ALUT ran out of memory."; break;
    case ALUT_ERROR_INVALID_OPERATION: message = "SND Driver Error : ALUT has not been initialised."; break;
    case ALUT_ERROR_NO_CURRENT_CONTEXT: message = "SND Driver Error : There is no current AL context."; break;
    case ALUT_ERROR_AL_ERROR_ON_ENTRY:
        message = "SND Driver Error : There was already an AL error on entry to alutCreateBufferFromFileImage.";
        break;
    case ALUT_ERROR_ALC_ERROR_ON_ENTRY:
        message = "SND Driver Error : There was already an ALC error on entry to alutCreateBufferFromFileImage.";
        break;
    case ALUT_ERROR_GEN_BUFFERS: message = "SND Driver Error : There was an error generating an AL buffer."; break;
    case ALUT_ERROR_BUFFER_DATA: message = "SND Driver Error : There was an error passing buffer data to AL."; break;
    case ALUT_ERROR_UNSUPPORTED_FILE_TYPE: message = "SND Driver Error : Unsupported file type."; break;
    case ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE:
        message = "SND Driver Error : Unsupported mode within an otherwise usable file type.";
        break;
    case ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA:
        message = "SND Driver Error : The sound data was corrupt or truncated.";
        break;
    case AL_INVALID_NAME: message = "SND Driver Error : AL_INVALID_NAME"; break;
    case AL_INVALID_ENUM: message = "SND Driver Error : AL_INVALID_ENUM"; break;
    case AL_INVALID_VALUE: message = "SND Driver Error : AL_INVALID_VALUE"; break;
    case AL_INVALID_OPERATION: message = "SND Driver Error : AL_INVALID_OPERATION"; break;
    case AL_OUT_OF_MEMORY: message = "SND Driver Error : AL_OUT_OF_MEMORY"; break;
    default: Log::WarningF(kOpenALErrorCategory, "SND Driver Error : %d", static_cast<int>(code)); return;
    }
    Log::Warning(kOpenALErrorCategory, message);
}

namespace
{
// Clears the slot table without freeing the records in it, so it may run only when every slot is
// closed, which OpenAL_Shutdown sees to.
void OpenAL_InitStructures()
{
    oALData.iSourceCount = 0;
    oALData.iSoundSearchStart = kFirstSoundChannel;
    std::memset(oALData.aSources, 0, sizeof(oALData.aSources));
    std::memset(oALData.aSlots, 0, sizeof(oALData.aSlots));
    // Drops an error left by earlier calls, which would otherwise be taken for a failure of the
    // first alGenSources.
    alGetError();
    for (uint32_t i = 0; i < SNDDevice::kChannelCount; ++i)
    {
        // Sources are made one at a time so that a driver with a lower limit still gives as many
        // as it can. If the 33rd fails, channels 0 to 31 are usable and iSourceCount is 32.
        alGenSources(1, &oALData.aSources[i]);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
        {
            oALData.aSources[i] = 0;
            OpenAL_PrintError(static_cast<uint32_t>(error));
            break;
        }
        ++oALData.iSourceCount;
    }
}

// The source of a channel, or 0 when the channel has none.
ALuint OpenAL_SourceOf(int channel)
{
    if (channel < 0 || static_cast<uint32_t>(channel) >= oALData.iSourceCount)
        return 0;
    return oALData.aSources[channel];
}

// value starts at 0 because a failed query leaves it untouched, so callers read 0 and not a random
// number.
ALint OpenAL_GetSourceInteger(ALuint source, ALenum what)
{
    ALint value = 0;
    alGetSourcei(source, what, &value);
    return value;
}

bool OpenAL_IsSourceLooping(ALuint source)
{
    return OpenAL_GetSourceInteger(source, AL_LOOPING) == AL_TRUE;
}

// Anything other than one channel is treated as stereo, so callers that can meet more than two
// channels have to turn them away first, as the stream fill does for PCM and movies.
ALenum OpenAL_FormatOf(uint32_t channels)
{
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

void OpenAL_LogDriverString(const char* format, const char* value)
{
    Log::MessageF(kOpenALDriverCategory, format, value ? value : "Unknown");
}

void OpenAL_LogDriver(ALCdevice* device, bool capture)
{
    static constexpr const char* kDashes = "--------------------------------------------";
    Log::Message(kOpenALDriverCategory, kDashes);
    OpenAL_LogDriverString("SND Driver Vendor : %s", alGetString(AL_VENDOR));
    OpenAL_LogDriverString("SND Driver : %s", alGetString(AL_RENDERER));
    OpenAL_LogDriverString("SND Driver Version : %s", alGetString(AL_VERSION));
    OpenAL_LogDriverString("SND Output default specifier : %s",
                           alcGetString(device, ALC_DEFAULT_DEVICE_SPECIFIER));
    // The capture specifier is a name of the capture extension, so it is asked for only when the
    // device reports that extension.
    if (capture)
        OpenAL_LogDriverString("SND Capture default specifier : %s",
                               alcGetString(device, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER));
    Log::Message(kOpenALDriverCategory, kDashes);
}

// Fills one buffer of a slot from its source; false when nothing could be put in it.
bool OpenAL_UpdateStreamBuffer(ALStream& stream, ALuint buffer)
{
    if (SNDStream::AudioBuffer* pcm = stream.pPCMBuffer)
    {
        // The lock is held from reading the size to resetting it. Otherwise bytes appended in
        // between would be thrown away by the reset without having been played.
        pcm->oMutex.Lock();
        const uint32_t bytes = pcm->oBytes.GetDataSize();
        const bool usable = bytes > 0 && pcm->iChannelCount <= 2;
        if (usable)
        {
            alBufferData(buffer, OpenAL_FormatOf(pcm->iChannelCount), pcm->oBytes.GetData(),
                         static_cast<ALsizei>(bytes), pcm->iFrequency);
            // alBufferData has copied the bytes by now, so the block can be emptied for the
            // producer. All the waiting data goes into one buffer, whose size therefore varies
            // from fill to fill.
            pcm->oBytes.SetDataSize(0);
        }
        pcm->oMutex.Unlock();
        return usable;
    }
    if (MOVMovie* movie = stream.pMovie)
    {
        if (!movie->IsDecodedAudioBufferReady())
            return false;
        movie->LockDecodedAudioBuffer();
        // Counted over all channels: the upload below takes samples * 2 bytes whatever the channel
        // count, as each sample has 16 bits.
        const uint32_t samples = movie->GetDecodedAudioSampleCount();
        bool filled = false;
        if (samples > 0 && movie->GetAudioChannelCount() > 2)
            Log::Warning(kOpenALDriverCategory, "Too many audio channels (1 or 2 supported)");
        else if (samples > 0)
        {
            alBufferData(buffer, OpenAL_FormatOf(movie->GetAudioChannelCount()), movie->GetDecodedAudioSamples(),
                         static_cast<ALsizei>(samples * 2u), static_cast<ALsizei>(movie->GetAudioFrequency()));
            // Cleared before unlocking, so the same samples are not queued twice and new ones are
            // not lost.
            movie->ClearDecodedAudioBuffer();
            filled = true;
        }
        movie->UnlockDecodedAudioBuffer();
        return filled;
    }
    // The block can live on the stack because alBufferData copies it before the function returns.
    uint8_t block[SNDDevice::kMusicBufferSize];
    const int read = stream.oReader.Read(block, sizeof(block));
    if (read < 0)
        return false;
    // A short read is the end of the stream: the next fill starts it again.
    if (static_cast<uint32_t>(read) < sizeof(block))
        stream.oReader.Rewind();
    // The reader has already been rewound at this point, so although this fill yields nothing, the
    // next one reads from the start. This rewinding is what makes a music repeat.
    if (read == 0)
        return false;
    alBufferData(buffer, OpenAL_FormatOf(stream.oReader.GetChannelCount()), block, read,
                 static_cast<ALsizei>(stream.oReader.GetFrequency()));
    return true;
}

// freealut's memory reader never lowers its count of the bytes left as it reads, so a
// chunk or a length that runs past the end of an image makes it read beyond the
// block. Its WAV and AU readers are walked here first, the way freealut walks them:
// true when every read it would make stays inside the image. Other images are
// refused by freealut from their first 4 bytes.
uint32_t OpenAL_ReadU32LE(const uint8_t* bytes)
{
    return ReadLittleEndianU32(bytes);
}

uint32_t OpenAL_ReadU32BE(const uint8_t* bytes)
{
    // The first byte is the highest one: 00 00 00 18 in hexadecimal reads as 24.
    return uint32_t(bytes[3]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[0]) << 24;
}

bool OpenAL_IsWavImageInside(const uint8_t* bytes, uint32_t size)
{
    // "RIFF", its length, "WAVE", then chunks up to the "data" chunk.
    if (size < 12)
        return false;
    // offset never passes size, so the subtractions below cannot wrap. In an image of 144 bytes, a
    // 16-byte chunk at 12 moves offset to 20 and then 36; a "data" chunk there starts its content
    // at 44 and may be at most 100 bytes long.
    uint32_t offset = 12;
    for (;;)
    {
        if (size - offset < 8)
            return false;
        const uint32_t length = OpenAL_ReadU32LE(bytes + offset + 4);
        const bool data = std::memcmp(bytes + offset, "data", 4) == 0;
        offset += 8;
        // Compared with what is left and not added to offset first, since a huge length would wrap
        // the sum and pass the test.
        if (length > size - offset)
            return false;
        // The walk ends at the data chunk, so whatever follows it is not examined. An image
        // without such a chunk ends in false when fewer than 8 bytes remain.
        if (data)
            return true;
        offset += length;
        // An odd chunk is followed by a pad byte, skipped unless the image ends there.
        if ((length & 1) && offset < size)
            ++offset;
    }
}

bool OpenAL_IsAUImageInside(const uint8_t* bytes, uint32_t size)
{
    // ".snd", the data offset, the data length (all ones: unknown), then three fields.
    if (size < 24)
        return false;
    const uint32_t offset = OpenAL_ReadU32BE(bytes + 4);
    const uint32_t length = OpenAL_ReadU32BE(bytes + 8);
    // The data may not start inside the 24-byte header and has to end within the image. With 124
    // bytes and an offset of 24, a length of 100 passes and 101 does not. An unknown length is
    // refused because it cannot be checked.
    return offset >= 24 && offset <= size && length != 0xFFFFFFFFu && length <= size - offset;
}

bool OpenAL_IsFileImageInside(const void* data, uint32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Both tag comparisons below read 4 bytes.
    if (size < 4)
        return false;
    if (std::memcmp(bytes, "RIFF", 4) == 0)
        return OpenAL_IsWavImageInside(bytes, size);
    if (std::memcmp(bytes, ".snd", 4) == 0)
        return OpenAL_IsAUImageInside(bytes, size);
    return true;
}

// The slot of a stream handle (1 to 8), or null.
ALStream* OpenAL_StreamOf(uint32_t handle)
{
    // Handle 0 belongs to no slot, so a stream that was never opened gets null here.
    if (handle < 1 || handle > SNDDevice::kStreamSlotCount)
        return nullptr;
    return oALData.aSlots[handle - 1];
}

// The slot number is also the channel number on which the slot will play, so the lowest free slot
// decides both.
int OpenAL_LowestFreeSlot()
{
    for (int slot = 0; slot < SNDDevice::kStreamSlotCount; ++slot)
        if (!oALData.aSlots[slot])
            return slot;
    return -1;
}

// A new slot record with its 64 buffers; null when memory runs out.
ALStream* OpenAL_CreateStream()
{
    ALStream* stream = nullptr;
    if (!Memory::Alloc(stream, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return nullptr;
    alGenBuffers(SNDDevice::kStreamBufferCount, stream->aBuffers);
    return stream;
}

// Readies a registered slot's source; it plays from the first update that queues data.
void OpenAL_PrepareFedSource(int slot)
{
    const ALuint source = OpenAL_SourceOf(slot);
    if (!source)
        return;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    // Detaches whatever buffer the source still holds. A source has to be without a static buffer
    // before buffers can be queued on it.
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcePlay(source);
    alSourcePause(source);
}

// A looping source counts as taken whatever its state, so a channel becomes free again only after
// its looping is switched off, as OpenAL_StopChannel does. Paused sources are not free either.
bool OpenAL_IsSoundChannelFree(uint32_t channel)
{
    const ALuint source = oALData.aSources[channel];
    if (!source || !alIsSource(source) || OpenAL_IsSourceLooping(source))
        return false;
    const ALint state = OpenAL_GetSourceInteger(source, AL_SOURCE_STATE);
    return state == AL_INITIAL || state == AL_STOPPED;
}

// Searches from the remembered start to the last source and then from the first sound channel up
// to that start, so each sound channel is tried once. Returns -1 when all are busy.
int OpenAL_FindFreeSoundChannel()
{
    const uint32_t start = oALData.iSoundSearchStart;
    for (uint32_t channel = start; channel < oALData.iSourceCount; ++channel)
        if (OpenAL_IsSoundChannelFree(channel))
            return static_cast<int>(channel);
    if (start > kFirstSoundChannel)
        for (uint32_t channel = kFirstSoundChannel; channel < start && channel < oALData.iSourceCount; ++channel)
            if (OpenAL_IsSoundChannelFree(channel))
                return static_cast<int>(channel);
    return -1;
}
} // namespace

bool SNDDevice::OpenAL_Init()
{
    // A second run would clear the source names and the slots that are in use.
    if (bInitialized)
        return true;
    if (!SNDOutput::GetMain().Open())
    {
        Log::Warning(kOpenALDriverCategory, "OpenAL could not be initialized.");
        return false;
    }
    // Clears any error left from opening the output, before the calls whose errors matter.
    alGetError();
    // The device is found through the current context, so this can only follow a successful Open.
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    oCaps.bAudioCaptureSupported = device && alcIsExtensionPresent(device, "ALC_EXT_CAPTURE") == ALC_TRUE;
    OpenAL_LogDriver(device, oCaps.bAudioCaptureSupported);
    OpenAL_InitStructures();
    // The volume is kept in the member, so a value set earlier is applied to the new listener.
    alListenerf(AL_GAIN, fMasterVolume);
    return true;
}

// The order matters: channels are stopped before their buffers go, slots are closed while their
// sources still exist, and the output is closed last because every AL call before it needs the
// context.
bool SNDDevice::OpenAL_Shutdown()
{
    OpenAL_StopAllChannels();
    // Nothing can close a slot once the device is down (every call answers its
    // default), so the slots still open are released here.
    for (uint32_t slot = 0; slot < kStreamSlotCount; ++slot)
        if (oALData.aSlots[slot])
            OpenAL_StreamClose(slot + 1);
    for (uint32_t channel = 0; channel < oALData.iSourceCount; ++channel)
        if (oALData.aSources[channel] && alIsSource(oALData.aSources[channel]))
            alDeleteSources(1, &oALData.aSources[channel]);
    // With a count of 0, OpenAL_SourceOf answers 0 for every channel, so the channel functions
    // that go through it do nothing from here on.
    oALData.iSourceCount = 0;
    std::memset(oALData.aSources, 0, sizeof(oALData.aSources));
    SNDOutput::GetMain().Close();
    return true;
}

// Besides moving the listener, this call keeps the streams alive: for each slot it takes back the
// played buffers, fills up to two new ones and starts the source again if needed. A slot whose
// updates come too rarely runs dry.
void SNDDevice::OpenAL_Update(const Vector3& position, const Vector3& at, const Vector3& up)
{
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    const ALfloat orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
    for (ALStream* stream : oALData.aSlots)
    {
        if (!stream || stream->iChannel == -1)
            continue;
        const ALuint source = OpenAL_SourceOf(stream->iChannel);
        if (!source)
            continue;
        ALint processed = OpenAL_GetSourceInteger(source, AL_BUFFERS_PROCESSED);
        ALuint unqueued[kStreamBufferCount];
        // OpenAL does not accept new data for a buffer that is still queued, so played buffers are
        // taken off first. Their names are not needed afterwards, as iNextBuffer already points at
        // the oldest of them.
        if (processed > 0)
            alSourceUnqueueBuffers(source, processed > ALint(kStreamBufferCount) ? kStreamBufferCount : processed,
                                   unqueued);
        ALint queued = OpenAL_GetSourceInteger(source, AL_BUFFERS_QUEUED);
        if (queued < ALint(kStreamBufferCount))
        {
            // At most two fills per update spread the decoding over several calls. With 40 of 64
            // buffers queued there are two attempts, with 63 only one.
            const ALint attempts = ALint(kStreamBufferCount) - queued < 2 ? ALint(kStreamBufferCount) - queued : 2;
            for (ALint attempt = 0; attempt < attempts; ++attempt)
            {
                ALuint buffer = stream->aBuffers[stream->iNextBuffer];
                // After a failed fill iNextBuffer stays where it is, so the same buffer is tried
                // again, at the latest in the next update.
                if (!OpenAL_UpdateStreamBuffer(*stream, buffer))
                    continue;
                alSourceQueueBuffers(source, 1, &buffer);
                stream->iNextBuffer = (stream->iNextBuffer + 1) % kStreamBufferCount;
            }
        }
        // Counted again because the fills above have changed the queue.
        queued = OpenAL_GetSourceInteger(source, AL_BUFFERS_QUEUED);
        // A paused movie holds its source too. Otherwise a source that has used up its queue has
        // stopped by itself and is started again here once data is queued, which is also how movie
        // and PCM slots first become audible.
        if (stream->pMovie && stream->pMovie->IsPaused())
            alSourcePause(source);
        else if (!OpenAL_IsSourceLooping(source) && OpenAL_GetSourceInteger(source, AL_SOURCE_STATE) != AL_PLAYING &&
                 queued > 0)
            alSourcePlay(source);
        stream->iQueued = static_cast<uint32_t>(queued);
    }
    OpenAL_UpdateCapture();
}

// Returns the channel, or -1 when none is free. sound must not be null. The source may still carry
// the settings of the sound before, so every property used here is set again, pitch included.
int SNDDevice::OpenAL_PlaySound(SNDSound* sound, float volume, bool loop, float, const float* position, float rolloff,
                                float referenceDistance, float startOffset)
{
    const int channel = OpenAL_FindFreeSoundChannel();
    if (channel < 0)
        return -1;
    // The next search begins at the channel just taken, or at the first sound channel when this
    // was the last one. With 64 sources, channel 20 makes it start at 20 and channel 63 makes it
    // start at 8.
    oALData.iSoundSearchStart = uint32_t(channel) + 1 < oALData.iSourceCount ? uint32_t(channel) : kFirstSoundChannel;
    const ALuint source = oALData.aSources[channel];
    if (position)
        alSource3f(source, AL_POSITION, position[0], position[1], position[2]);
    else
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    // With practically no rolloff the position is read as an offset from the listener, so a sound
    // without a position is heard at the listener itself.
    alSourcei(source, AL_SOURCE_RELATIVE, rolloff <= kRelativeRolloffLimit ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
    alSourcef(source, AL_REFERENCE_DISTANCE, referenceDistance);
    // A static buffer can be attached only while the source is stopped or in its initial state,
    // which the channel search has made sure of.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->GetSampleHandle()));
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, volume);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_SEC_OFFSET, startOffset);
    alSourcePlay(source);
    return channel;
}

// The stream must have been opened before, since the music is found by its handle. The channel
// returned is the slot number. The loop argument is not used: repeating comes from the rewind in
// the buffer fill.
int SNDDevice::OpenAL_PlayMusic(SNDMusic* music, float volume, bool, float)
{
    ALStream* stream = OpenAL_StreamOf(music->GetStreamHandle());
    if (!stream)
        return -1;
    const int slot = static_cast<int>(music->GetStreamHandle()) - 1;
    stream->iChannel = slot;
    stream->iNextBuffer = 0;
    stream->iQueued = 0;
    // Fills the ring from its first buffer before anything is queued, so playback starts with as
    // much sound in reserve as the reader gives. After 64 fills iNextBuffer is back at 0, the
    // buffer that will be played first.
    for (uint32_t i = 0; i < kStreamBufferCount; ++i)
    {
        if (!OpenAL_UpdateStreamBuffer(*stream, stream->aBuffers[i]))
            break;
        stream->iNextBuffer = (stream->iNextBuffer + 1) % kStreamBufferCount;
        ++stream->iQueued;
    }
    const ALuint source = OpenAL_SourceOf(slot);
    if (!source)
        return slot;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    // The filled buffers are the first iQueued entries of the array, so one call can queue them in
    // order.
    if (stream->iQueued > 0)
        alSourceQueueBuffers(source, static_cast<ALsizei>(stream->iQueued), stream->aBuffers);
    alSourcef(source, AL_GAIN, volume);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcePlay(source);
    return slot;
}

bool SNDDevice::OpenAL_IsChannelPlaying(int channel) const
{
    const ALuint source = OpenAL_SourceOf(channel);
    if (!source)
        return false;
    // A looping source counts as playing even while it is paused or stopped, matching the rule
    // used in the search for free channels.
    return OpenAL_IsSourceLooping(source) || OpenAL_GetSourceInteger(source, AL_SOURCE_STATE) == AL_PLAYING;
}

bool SNDDevice::OpenAL_IsChannelPaused(int channel) const
{
    const ALuint source = OpenAL_SourceOf(channel);
    return source && OpenAL_GetSourceInteger(source, AL_SOURCE_STATE) == AL_PAUSED;
}

// The share of the attached buffer already played, from 0 to 1: byte 22050 of 88200 gives 0.25. It
// is 0 when the channel is not playing or the buffer has no size, which also avoids a division by
// zero.
float SNDDevice::OpenAL_GetChannelPlaybackProgress(int channel) const
{
    if (!OpenAL_IsChannelPlaying(channel))
        return 0.0f;
    const ALuint source = OpenAL_SourceOf(channel);
    const ALint buffer = OpenAL_GetSourceInteger(source, AL_BUFFER);
    ALint size = 0;
    alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
    if (size <= 0)
        return 0.0f;
    const float progress = float(OpenAL_GetSourceInteger(source, AL_BYTE_OFFSET)) / float(size);
    return progress > 0.0f ? (progress > 1.0f ? 1.0f : progress) : 0.0f;
}

// Has an effect only on a channel that is playing. For a buffer of 1000 bytes, 0.25 moves to byte
// 250, and a negative progress moves to the start.
void SNDDevice::OpenAL_SetChannelPlaybackProgress(int channel, float progress)
{
    if (!OpenAL_IsChannelPlaying(channel))
        return;
    const ALuint source = OpenAL_SourceOf(channel);
    ALint size = 0;
    alGetBufferi(static_cast<ALuint>(OpenAL_GetSourceInteger(source, AL_BUFFER)), AL_SIZE, &size);
    const float offset = float(size) * progress;
    alSourcei(source, AL_BYTE_OFFSET, offset < float(size) ? (offset > 0.0f ? ALint(offset) : 0) : size);
}

void SNDDevice::OpenAL_PauseChannel(int channel, bool pause)
{
    if (const ALuint source = OpenAL_SourceOf(channel))
    {
        if (pause)
            alSourcePause(source);
        else
            alSourcePlay(source);
    }
}

void SNDDevice::OpenAL_PauseAllChannels(bool pause)
{
    for (uint32_t channel = 0; channel < oALData.iSourceCount; ++channel)
        OpenAL_PauseChannel(static_cast<int>(channel), pause);
}

// Stops a sound or a stream and makes the channel available again. A stream slot on this channel
// stays open but is detached and rewound, so playing its music again begins at the start.
void SNDDevice::OpenAL_StopChannel(int channel)
{
    const ALuint source = OpenAL_SourceOf(channel);
    if (!source || !alIsSource(source))
        return;
    // Looping has to go first, as a looping source is never considered free or finished.
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourceStop(source);
    alSourceRewind(source);
    if (OpenAL_GetSourceInteger(source, AL_BUFFERS_QUEUED) > 0)
    {
        // A fresh source in the same place drops the queue in one step.
        alDeleteSources(1, &oALData.aSources[channel]);
        // The new name takes the same place in the array, so the channel number stays valid, but a
        // source name read before this call does not. The new source also starts with default
        // settings.
        alGenSources(1, &oALData.aSources[channel]);
    }
    for (ALStream* stream : oALData.aSlots)
        if (stream && stream->iChannel == channel)
        {
            stream->iChannel = -1;
            stream->iNextBuffer = 0;
            stream->iQueued = 0;
            stream->oReader.Rewind();
        }
}

void SNDDevice::OpenAL_StopAllChannels()
{
    for (uint32_t channel = 0; channel < oALData.iSourceCount; ++channel)
        OpenAL_StopChannel(static_cast<int>(channel));
}

void SNDDevice::OpenAL_SetMasterVolume(float volume)
{
    // The clamped value is what is stored, and OpenAL_Init reads it from there for the listener's
    // gain.
    fMasterVolume = ClampVolume(volume);
    alListenerf(AL_GAIN, fMasterVolume);
}

void SNDDevice::OpenAL_SetChannelVolume(int channel, float volume)
{
    if (const ALuint source = OpenAL_SourceOf(channel))
        alSourcef(source, AL_GAIN, volume);
}

void SNDDevice::OpenAL_SetAllChannelsVolume(float volume)
{
    for (uint32_t channel = 0; channel < oALData.iSourceCount; ++channel)
        OpenAL_SetChannelVolume(static_cast<int>(channel), volume);
}

void SNDDevice::OpenAL_SetChannelPitch(int channel, float pitch)
{
    // OpenAL accepts only a pitch above 0, so 0 and negative values become 1/32.
    if (const ALuint source = OpenAL_SourceOf(channel))
        alSourcef(source, AL_PITCH, pitch > kMinimumPitch ? pitch : kMinimumPitch);
}

void SNDDevice::OpenAL_SetChannelLooping(int channel, bool loop)
{
    if (const ALuint source = OpenAL_SourceOf(channel))
        alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SNDDevice::OpenAL_SetChannelPosition(int channel, const Vector3& position)
{
    if (const ALuint source = OpenAL_SourceOf(channel))
        alSource3f(source, AL_POSITION, position.x, position.y, position.z);
}

void SNDDevice::OpenAL_SetChannelRolloffFactor(int channel, float rolloff)
{
    if (const ALuint source = OpenAL_SourceOf(channel))
    {
        // Both properties change together, by the same rule as when a sound starts; setting only
        // the factor would leave a positioned sound relative to the listener.
        alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
        alSourcei(source, AL_SOURCE_RELATIVE, rolloff <= kRelativeRolloffLimit ? AL_TRUE : AL_FALSE);
    }
}

// Makes one OpenAL buffer from raw PCM, a VAG file or an image that ALUT can read, tried in that
// order. On success handle is the buffer's name. With no data it returns before touching handle;
// in the other failures handle is 0.
bool SNDDevice::OpenAL_SampleLoad(uint32_t& handle, const void* data, uint32_t size, bool pcm, uint32_t channels,
                                  uint32_t frequency)
{
    if (!data || size == 0)
        return false;
    handle = 0;
    bool fromFileImage = false;
    // An error left by earlier calls would be blamed on this sample, and ALUT refuses to load when
    // it finds one on entry.
    alGetError();
    if (pcm)
    {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        // buffer keeps its 0 when no name could be generated, and 0 is not sent any data.
        if (alIsBuffer(buffer))
        {
            alBufferData(buffer, OpenAL_FormatOf(channels), data, static_cast<ALsizei>(size),
                         static_cast<ALsizei>(frequency));
            handle = buffer;
        }
    }
    else if (size >= 4 && std::memcmp(data, "VAGp", 4) == 0)
    {
        // Larger files would wrap the decoding block's size.
        if (size > UINT32_MAX / kVAGOutputBytesPerInputByte)
        {
            Log::WarningF(kOpenALErrorCategory, "SND Driver Error : VAG sound of %u bytes is too large", size);
            return false;
        }
        // The test above keeps this product within 32 bits: the largest size let through is
        // 536870911, which gives 4294967288.
        const uint32_t capacity = size * kVAGOutputBytesPerInputByte;
        void* decoded = Memory::OptimizedMalloc(capacity, kMemoryCategoryDefault, __FILE__, __LINE__);
        if (decoded)
        {
            uint32_t written = 0;
            bool unused = false;
            DecompressVAG(data, size, capacity, decoded, written, unused);
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            if (alIsBuffer(buffer))
            {
                // Only the bytes actually decoded are passed on, not the whole block, whose size
                // is an upper bound.
                alBufferData(buffer, AL_FORMAT_MONO16, decoded, static_cast<ALsizei>(written), kVAGFrequency);
                handle = buffer;
            }
            Memory::OptimizedFree(decoded, capacity);
        }
    }
    else if (!OpenAL_IsFileImageInside(data, size))
    {
        OpenAL_PrintError(ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA);
        return false;
    }
    else
    {
        fromFileImage = true;
        handle = alutCreateBufferFromFileImage(data, static_cast<ALsizei>(size));
    }
    // A buffer that OpenAL refused the data for is no sample either.
    const ALenum error = fromFileImage ? static_cast<ALenum>(alutGetError()) : alGetError();
    // Only a buffer generated in this function is deleted here. For a file image the handle alone
    // decides, since ALUT returns 0 when it fails.
    if (handle != 0 && !fromFileImage && error != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &handle);
        handle = 0;
    }
    if (handle != 0)
        return true;
    OpenAL_PrintError(static_cast<uint32_t>(error));
    return false;
}

void SNDDevice::OpenAL_SampleFree(uint32_t handle)
{
    if (handle == 0)
        return;
    // OpenAL refuses to delete a buffer that is attached to a source, so each source that holds it
    // is stopped and detached first.
    for (uint32_t channel = 0; channel < oALData.iSourceCount; ++channel)
    {
        const ALuint source = oALData.aSources[channel];
        if (source && static_cast<uint32_t>(OpenAL_GetSourceInteger(source, AL_BUFFER)) == handle)
        {
            alSourceStop(source);
            alSourcei(source, AL_BUFFER, 0);
        }
    }
    ALuint buffer = handle;
    alDeleteBuffers(1, &buffer);
}

// Length in seconds, from the buffer's own properties: 176400 bytes at 16 bits, 2 channels and
// 44100 Hz give 1 second. A property that is missing or 0 gives 0 in place of a division by zero.
float SNDDevice::OpenAL_SampleGetLength(uint32_t handle) const
{
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(handle, AL_SIZE, &size);
    alGetBufferi(handle, AL_BITS, &bits);
    alGetBufferi(handle, AL_CHANNELS, &channels);
    alGetBufferi(handle, AL_FREQUENCY, &frequency);
    if (size <= 0 || bits / 8 <= 0 || channels <= 0 || frequency <= 0)
        return 0.0f;
    return float(size) / (float(bits / 8) * float(channels) * float(frequency));
}

// Opens an Ogg stream in the lowest free slot without playing it; OpenAL_PlayMusic gives it its
// channel. handle is written only on success.
bool SNDDevice::OpenAL_StreamOpen(uint32_t& handle, const void* data, uint32_t size)
{
    if (!data || size < 4 || std::memcmp(data, "OggS", 4) != 0)
        return false;
    const int slot = OpenAL_LowestFreeSlot();
    if (slot < 0)
        return false;
    ALStream* stream = nullptr;
    if (!Memory::Alloc(stream, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    // The reader is opened before the buffers are generated, so a failure here has only the record
    // to give back.
    if (!stream->oReader.Open(data, size))
    {
        Memory::Free(stream, true);
        return false;
    }
    alGenBuffers(kStreamBufferCount, stream->aBuffers);
    stream->iChannel = -1;
    oALData.aSlots[slot] = stream;
    handle = static_cast<uint32_t>(slot) + 1;
    return true;
}

// Closes a slot of any kind, and a handle without an open slot is ignored. The handle becomes free
// for the next stream, so the caller must not keep using it.
void SNDDevice::OpenAL_StreamClose(uint32_t handle)
{
    ALStream* stream = OpenAL_StreamOf(handle);
    if (!stream)
        return;
    // The channel has to be stopped while the slot is still in the table: that takes the buffers
    // off the source, and OpenAL does not delete buffers that are queued.
    if (stream->iChannel != -1)
        OpenAL_StopChannel(stream->iChannel);
    alDeleteBuffers(kStreamBufferCount, stream->aBuffers);
    if (!stream->pMovie)
        stream->oReader.Close();
    Memory::Free(stream, true);
    oALData.aSlots[handle - 1] = nullptr;
}

float SNDDevice::OpenAL_StreamGetLength(uint32_t handle) const
{
    ALStream* stream = OpenAL_StreamOf(handle);
    return stream ? stream->oReader.GetLengthInSeconds() : 0.0f;
}

float SNDDevice::OpenAL_StreamGetCursor(uint32_t handle) const
{
    ALStream* stream = OpenAL_StreamOf(handle);
    return stream ? stream->oReader.GetReadCursorInSeconds() : 0.0f;
}

// The movie must not be null and must stay alive until it is unregistered, as the slot keeps only
// the pointer. Returns false for a movie without sound or when no slot is free.
bool SNDDevice::OpenAL_RegisterMovie(MOVMovie* movie)
{
    if (!movie->HasAudioStream())
        return false;
    const int slot = OpenAL_LowestFreeSlot();
    if (slot < 0)
        return false;
    ALStream* stream = OpenAL_CreateStream();
    if (!stream)
        return false;
    stream->pMovie = movie;
    // The channel is set at once, unlike for a music, so the next update begins to feed the slot
    // without a separate call to play.
    stream->iChannel = slot;
    oALData.aSlots[slot] = stream;
    OpenAL_PrepareFedSource(slot);
    return true;
}

void SNDDevice::OpenAL_UnregisterMovie(MOVMovie* movie)
{
    for (uint32_t slot = 0; slot < kStreamSlotCount; ++slot)
        if (oALData.aSlots[slot] && oALData.aSlots[slot]->pMovie == movie)
        {
            OpenAL_StreamClose(slot + 1);
            return;
        }
}

// An estimate of the sound still waiting: it takes every queued buffer as kMusicBufferSize bytes
// and uses the count from the last update. At 44100 Hz stereo, a second is 44100 * 2 * 2 = 176400
// bytes.
float SNDDevice::OpenAL_GetMovieQueuedTime(MOVMovie* movie) const
{
    if (!movie)
        return 0.0f;
    for (const ALStream* stream : oALData.aSlots)
        if (stream && stream->pMovie == movie)
        {
            const uint32_t frequency = movie->GetAudioFrequency();
            const uint32_t channels = movie->GetAudioChannelCount();
            if (frequency == 0 || channels == 0)
                return 0.0f;
            return float(stream->iQueued) * float(kMusicBufferSize) / (float(frequency) * float(channels) * 2.0f);
        }
    return 0.0f;
}

// The slot keeps the pointer and the update empties the block behind it, so the buffer has to
// outlive its registration. Its mutex guards the data shared with whoever fills it.
bool SNDDevice::OpenAL_RegisterPCMStream(SNDStream::AudioBuffer* buffer)
{
    if (!buffer)
        return false;
    const int slot = OpenAL_LowestFreeSlot();
    if (slot < 0)
        return false;
    ALStream* stream = OpenAL_CreateStream();
    if (!stream)
        return false;
    stream->pPCMBuffer = buffer;
    stream->iChannel = slot;
    oALData.aSlots[slot] = stream;
    OpenAL_PrepareFedSource(slot);
    return true;
}

// Finds the slot by the buffer's address. The null check is needed because music and movie slots
// have a null pPCMBuffer, and a null argument would match and close one of them.
void SNDDevice::OpenAL_UnregisterPCMStream(SNDStream::AudioBuffer* buffer)
{
    if (!buffer)
        return;
    for (uint32_t slot = 0; slot < kStreamSlotCount; ++slot)
        if (oALData.aSlots[slot] && oALData.aSlots[slot]->pPCMBuffer == buffer)
        {
            OpenAL_StreamClose(slot + 1);
            return;
        }
}

} // namespace Quarrion::EngineCore
