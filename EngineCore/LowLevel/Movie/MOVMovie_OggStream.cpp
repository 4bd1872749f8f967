// The Ogg Theora stream of a movie: feeding the movie file's stream buffer to libogg,
// the Theora and Vorbis headers, the decoding of the frames due on the playback clock,
// the YUV to 32-bit colour conversion and the Vorbis audio. This is the only file that
// calls libogg, libtheora and libvorbis for movies.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVOggStreamState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Bytes fed to libogg per step.
constexpr uint32_t kOggChunkSize = 16384;
// Bytes fed from a streamed buffer before its front is dropped.
constexpr uint32_t kOggCompactionSize = 1048576;
// Chunks one buffering call feeds at most: a stream whose pages never complete a packet
// (or a buffer refilled as fast as it is read) ends the call instead of spinning, and
// the next call goes on where this one stopped.
constexpr uint32_t kOggChunksPerCall = kOggCompactionSize / kOggChunkSize;
// Seconds of video lag before a streamed movie prebuffers.
constexpr double kOggPrebufferingLag = 2.0;
// Ceiling for a progress value that is not final yet, so that a caller can take exactly 1 as
// finished.
constexpr float kOggProgressCap = 0.99f;

// The texture formats whose texels are stored blue, green, red.
bool OggIsBlueFirstFormat(uint8_t format)
{
    // The conversion and the colour key both ask here, and they must agree: the key reads red and
    // blue back from the bytes the conversion wrote.
    return format == 2 || format == 5 || format == 6 || format == 9 || format == 10;
}

// A luma of 250 with an offset of 30 gives 280 and is stored as 255; a plain cast would wrap it to
// 24.
uint8_t OggClampToByte(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A right shift that rounds towards minus infinity for negative values too.
int OggShiftDown16(int value)
{
    // Adding 65535 before the shift rounds the magnitude up, which is down for a negative value:
    // -1 gives -1, and -65536 gives -1 as well.
    return value >= 0 ? value >> 16 : -((-value + 65535) >> 16);
}

// Takes the next whole page out of the sync buffer; false when more bytes are needed.
// Bytes that start no page are passed over: libogg reports such a skip once (-1), then
// goes on searching on the next call. Stopping at that report would leave the pages
// behind it in the buffer while each feed adds more (one page taken per chunk fed: the
// buffer grows without end and the streams starve).
bool OggPageOut(ogg_sync_state& sync, ogg_page& page)
{
    int result = ogg_sync_pageout(&sync, &page);
    if (result < 0)
        result = ogg_sync_pageout(&sync, &page);
    // The page points into the sync buffer's own memory, so callers hand it to ogg_stream_pagein,
    // which copies it, before they feed more bytes.
    return result > 0;
}

// Clamping first keeps the product within 16 bits. The scale is the same on both sides of zero, so
// -1 becomes -32767 and 0.5 becomes 16384 in the default rounding mode.
int16_t OggSampleToS16(float sample)
{
    if (sample > 1.0f)
        return 32767;
    if (sample < -1.0f)
        return -32767;
    return static_cast<int16_t>(std::lrint(sample * 32767.0f));
}
} // namespace

// ---------------------------------------------------------------------------------
// Feeding

uint32_t MOVMovie::OGGFeedChunk()
{
    MOVOggStreamState& ogg = *pOgg;
    uint32_t fed = 0;
    // The lock covers the size, the pointer and the copy together, so that they describe the same
    // state of the buffer.
    oFile.LockStream(true);
    Buffer& buffer = oFile.GetStream();
    const uint32_t size = buffer.GetDataSize();
    // With 40000 bytes loaded and the cursor at 32768, the last 7232 bytes are fed. A result of 0
    // means that nothing was unread or that libogg gave no memory.
    if (size > 0 && ogg.iReadCursor < size)
    {
        // Every loaded byte is fed, the last one included.
        fed = std::min(size - ogg.iReadCursor, kOggChunkSize);
        char* target = ogg_sync_buffer(&ogg.oSync, static_cast<long>(fed));
        if (target)
        {
            std::memcpy(target, buffer.GetData() + ogg.iReadCursor, fed);
            ogg_sync_wrote(&ogg.oSync, static_cast<long>(fed));
            // The cursor moves only after libogg has taken the bytes, so a failed reservation
            // leaves them to be fed by a later call.
            ogg.iReadCursor += fed;
        }
        else
            fed = 0;
    }
    oFile.LockStream(false);
    return fed;
}

// Empties the sync buffer of whole pages. Each page is offered to both streams without sorting,
// because libogg refuses a page whose serial number is not the stream's own.
void MOVMovie::OGGDistributePages()
{
    MOVOggStreamState& ogg = *pOgg;
    while (OggPageOut(ogg.oSync, ogg.oPage))
    {
        // A header count above zero also tells that the stream state was initialised; pagein must
        // not touch it before that.
        if (ogg.iTheoraHeaders > 0)
            ogg_stream_pagein(&ogg.oTheoraStream, &ogg.oPage);
        if (ogg.iVorbisHeaders > 0)
            ogg_stream_pagein(&ogg.oVorbisStream, &ogg.oPage);
    }
}

// Also true for an empty buffer. It speaks of the bytes loaded so far, not of the end of a file
// that is still streaming.
bool MOVMovie::OGGAllLoadedDataFed()
{
    oFile.LockStream(true);
    const bool fed = pOgg->iReadCursor >= oFile.GetStream().GetDataSize();
    oFile.LockStream(false);
    return fed;
}

// Called once every loaded byte has been fed. The empty buffer it leaves is also a signal: the
// next buffering call that runs out of packets and finds size 0 takes it as the end of the data.
void MOVMovie::OGGResetStreamBuffer()
{
    oFile.LockStream(true);
    oFile.GetStream().SetDataSize(0);
    pOgg->iReadCursor = 0;
    oFile.LockStream(false);
}

// Drops the bytes libogg has already copied. The cursor is an offset into this buffer, so it must
// go back to 0 under the same lock.
void MOVMovie::OGGCompactStreamBuffer()
{
    oFile.LockStream(true);
    oFile.GetStream().RemoveLeft(pOgg->iReadCursor);
    pOgg->iReadCursor = 0;
    oFile.LockStream(false);
}

// ---------------------------------------------------------------------------------
// Open and close

bool MOVMovie::OGGReadFirstHeaders()
{
    MOVOggStreamState& ogg = *pOgg;
    // An Ogg file opens with one beginning-of-stream page per stream, so the loop collects streams
    // until the first page that is not such a page.
    while (!ogg.iFirstDataPageSeen)
    {
        // Running out of bytes is no failure here. The header counts tell how far it got, and
        // OGGReadRemainingHeaders and OGGStreamOpen judge them.
        if (OGGFeedChunk() == 0)
            return true;
        while (!ogg.iFirstDataPageSeen && OggPageOut(ogg.oSync, ogg.oPage))
        {
            if (!ogg_page_bos(&ogg.oPage))
            {
                // The first data page belongs to the streams found so far.
                if (ogg.iTheoraHeaders > 0)
                    ogg_stream_pagein(&ogg.oTheoraStream, &ogg.oPage);
                if (ogg.iVorbisHeaders > 0)
                    ogg_stream_pagein(&ogg.oVorbisStream, &ogg.oPage);
                // The page had to be handed over before leaving: it is already out of the sync
                // buffer, and the next page taken overwrites oPage.
                ogg.iFirstDataPageSeen = 1;
                break;
            }
            ogg_stream_state probe;
            // The probe takes the page's own serial number, otherwise libogg would refuse the
            // page.
            ogg_stream_init(&probe, ogg_page_serialno(&ogg.oPage));
            ogg_stream_pagein(&probe, &ogg.oPage);
            if (ogg_stream_packetout(&probe, &ogg.oPacket) != 1)
            {
                ogg_stream_clear(&probe);
                continue;
            }
            // Counts packet bytes, not file bytes. Page headers are left out, so the sum alone
            // stays below the file size.
            ogg.iBytesConsumed += static_cast<int32_t>(ogg.oPacket.bytes);
            if (ogg.iTheoraHeaders == 0 && theora_decode_header(&ogg.oTheoraInfo, &ogg.oTheoraComment, &ogg.oPacket) >= 0)
            {
                // The struct copy passes the probe's buffers on to the member, so the probe is not
                // cleared in this branch; clearing it would free memory the member still uses. A
                // stream that neither codec claims is cleared instead.
                ogg.oTheoraStream = probe;
                ogg.iTheoraHeaders = 1;
            }
            else if (ogg.iVorbisHeaders == 0 &&
                     vorbis_synthesis_headerin(&ogg.oVorbisInfo, &ogg.oVorbisComment, &ogg.oPacket) >= 0)
            {
                ogg.oVorbisStream = probe;
                ogg.iVorbisHeaders = 1;
            }
            else
                ogg_stream_clear(&probe);
        }
    }
    return true;
}

bool MOVMovie::OGGReadRemainingHeaders()
{
    MOVOggStreamState& ogg = *pOgg;
    // Each codec has three header packets. The first was counted by OGGReadFirstHeaders, and a
    // stream that is absent stays at 0 and is not waited for.
    while ((ogg.iTheoraHeaders > 0 && ogg.iTheoraHeaders < 3) || (ogg.iVorbisHeaders > 0 && ogg.iVorbisHeaders < 3))
    {
        int result = 0;
        while (ogg.iTheoraHeaders > 0 && ogg.iTheoraHeaders < 3 &&
               (result = ogg_stream_packetout(&ogg.oTheoraStream, &ogg.oPacket)) != 0)
        {
            // A gap is fatal here, unlike during playback: a lost header packet cannot be made up
            // for by a later one.
            if (result < 0)
                return false;
            ogg.iBytesConsumed += static_cast<int32_t>(ogg.oPacket.bytes);
            if (theora_decode_header(&ogg.oTheoraInfo, &ogg.oTheoraComment, &ogg.oPacket) < 0)
                return false;
            ++ogg.iTheoraHeaders;
        }
        while (ogg.iVorbisHeaders > 0 && ogg.iVorbisHeaders < 3 &&
               (result = ogg_stream_packetout(&ogg.oVorbisStream, &ogg.oPacket)) != 0)
        {
            if (result < 0)
                return false;
            ogg.iBytesConsumed += static_cast<int32_t>(ogg.oPacket.bytes);
            if (vorbis_synthesis_headerin(&ogg.oVorbisInfo, &ogg.oVorbisComment, &ogg.oPacket) < 0)
                return false;
            ++ogg.iVorbisHeaders;
        }
        // Tested before more data is asked for, so a file whose bytes end right after its headers
        // still gets through.
        const bool theoraDone = ogg.iTheoraHeaders == 0 || ogg.iTheoraHeaders >= 3;
        const bool vorbisDone = ogg.iVorbisHeaders == 0 || ogg.iVorbisHeaders >= 3;
        if (theoraDone && vorbisDone)
            break;
        // Pages already in the sync buffer are used up before another chunk is fed. When neither
        // is left the headers are incomplete, and OGGStreamOpen decides whether to retry.
        if (OggPageOut(ogg.oSync, ogg.oPage))
        {
            if (ogg.iTheoraHeaders > 0)
                ogg_stream_pagein(&ogg.oTheoraStream, &ogg.oPage);
            if (ogg.iVorbisHeaders > 0)
                ogg_stream_pagein(&ogg.oVorbisStream, &ogg.oPage);
        }
        else if (OGGFeedChunk() == 0)
            return false;
    }
    return true;
}

// Needs all the headers read. On false the caller must run OGGStreamClose, which uses the two
// ready flags to clear just what was set up here.
bool MOVMovie::OGGStartDecoders()
{
    MOVOggStreamState& ogg = *pOgg;
    if (theora_decode_init(&ogg.oTheoraState, &ogg.oTheoraInfo) != 0)
        return false;
    ogg.bTheoraDecoderReady = true;
    // Stays 0 if the decoder does not answer the query. Playback starts at the highest level, and
    // OGGStreamBufferFrame then moves it one step at a time.
    int level = 0;
    theora_control(&ogg.oTheoraState, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof(level));
    ogg.iMaxPostProcessingLevel = level;
    ogg.iPostProcessingLevel = level;
    theora_control(&ogg.oTheoraState, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
    ogg.iPostProcessingStep = 0;
    if (ogg.iVorbisHeaders > 0)
    {
        if (vorbis_synthesis_init(&ogg.oVorbisDSP, &ogg.oVorbisInfo) != 0)
            return false;
        vorbis_block_init(&ogg.oVorbisDSP, &ogg.oVorbisBlock);
        // Set after both the DSP state and the block exist, because OGGStreamClose clears both on
        // this one flag.
        ogg.bVorbisDecoderReady = true;
        // One second of samples, so that the thread's appends rarely allocate.
        const uint64_t second = uint64_t(ogg.oVorbisInfo.rate > 0 ? ogg.oVorbisInfo.rate : 0) *
                                uint64_t(ogg.oVorbisInfo.channels > 0 ? ogg.oVorbisInfo.channels : 0);
        oDecodedAudioMutex.Lock();
        // 44100 Hz in stereo reserves 88200 samples. The 64-bit product cannot wrap for ordinary
        // header values, and the upper bound keeps an absurd header from reserving a huge array.
        if (second > 0 && second < (1u << 24))
            aDecodedAudio.Grow(static_cast<uint32_t>(second));
        oDecodedAudioMutex.Unlock();
    }
    else
    {
        vorbis_info_clear(&ogg.oVorbisInfo);
        vorbis_comment_clear(&ogg.oVorbisComment);
    }
    return true;
}

// Has three outcomes: false is a failure, true with kFlagStreamNotOpen set means try again later,
// and true with the flag clear means the decoders are ready to play.
bool MOVMovie::OGGStreamOpen(const char* path)
{
    MOVOggStreamState& ogg = *pOgg;
    ogg.iReadCursor = 0;
    const bool opened = path ? oFile.OpenForLoad(path, true, "", false, nullptr, true)
                             : Resource::OpenForLoad(oFile, true, nullptr);
    // A file that does not open is a failure; one that opened and holds nothing yet
    // (a streamed download) is retried by GetTexture.
    if (!opened)
        return false;
    oFile.LockStream(true);
    const bool empty = oFile.GetStream().GetDataSize() == 0;
    oFile.LockStream(false);
    if (empty)
    {
        SetFlag(kFlagStreamNotOpen, true);
        return true;
    }
    SetFlag(kFlagStreamNotOpen, false);
    ogg_sync_init(&ogg.oSync);
    // From here on OGGStreamClose has the sync state, infos and comments to clear; before this
    // point it leaves them alone.
    ogg.bSyncReady = true;
    vorbis_info_init(&ogg.oVorbisInfo);
    vorbis_comment_init(&ogg.oVorbisComment);
    theora_comment_init(&ogg.oTheoraComment);
    theora_info_init(&ogg.oTheoraInfo);

    // The second step relies on the streams found by the first. With no stream at all it has
    // nothing to wait for and succeeds, which is why the Theora count is checked separately.
    bool headers = OGGReadFirstHeaders() && OGGReadRemainingHeaders();
    if (headers && ogg.iTheoraHeaders == 0)
    {
        // Audio only: not a movie.
        headers = false;
    }
    if (!headers)
    {
        // Reading headers moves the cursor but removes nothing from the stream buffer. Closing
        // sets the cursor back to 0, so a retry can parse from the first byte again.
        if (oFile.IsStreaming())
        {
            // More of the file may make the headers whole: keep the file, retry later.
            SetFlag(kFlagStreamNotOpen, true);
            OGGStreamClose();
            return true;
        }
        OGGStreamClose();
        return false;
    }
    // The decoder's own frames grow with the picture: a size no frame buffer holds is
    // refused before they are made.
    if (!IsFrameBufferSizeHeld(ogg.oTheoraInfo.width, ogg.oTheoraInfo.height) || !OGGStartDecoders())
    {
        OGGStreamClose();
        return false;
    }
    // A short file may be wholly fed by now, and then no later feed would hand out the pages left
    // in the sync buffer: the movie would end without showing them.
    OGGDistributePages();

    const float rate = ogg.oTheoraInfo.fps_denominator != 0
                           ? float(ogg.oTheoraInfo.fps_numerator) / float(ogg.oTheoraInfo.fps_denominator)
                           : 0.0f;
    // 30000/1001 gives a rate of about 29.97 and a duration of about 0.0334 seconds. A rate near
    // zero gives duration 0 instead of a division by zero.
    fFrameDuration = std::fabs(rate) < 1e-6f ? 0.0f : 1.0f / rate;
    fAudioDecodeWindow = fFrameDuration;
    // Capped before the cast, since a width of 65536 would otherwise become 0.
    iVideoWidth = static_cast<uint16_t>(std::min<uint32_t>(ogg.oTheoraInfo.width, 0xFFFF));
    iVideoHeight = static_cast<uint16_t>(std::min<uint32_t>(ogg.oTheoraInfo.height, 0xFFFF));
    fFrameRate.store(rate);
    return true;
}

// Also cleans up after an open that stopped halfway: the header counts and ready flags tell which
// libogg, libtheora and libvorbis objects exist.
void MOVMovie::OGGStreamClose()
{
    MOVOggStreamState& ogg = *pOgg;
    oDecodedAudioMutex.Lock();
    aDecodedAudio.RemoveAll(false);
    oDecodedAudioMutex.Unlock();
    if (ogg.iVorbisHeaders > 0)
    {
        ogg_stream_clear(&ogg.oVorbisStream);
        if (ogg.bVorbisDecoderReady)
        {
            // The order matters: the block and the DSP state were built from the info, so the info
            // is cleared after them.
            vorbis_block_clear(&ogg.oVorbisBlock);
            vorbis_dsp_clear(&ogg.oVorbisDSP);
        }
        vorbis_comment_clear(&ogg.oVorbisComment);
        vorbis_info_clear(&ogg.oVorbisInfo);
        ogg.iVorbisHeaders = 0;
        ogg.iAudioReady = 0;
        ogg.dAudioTime = 0.0;
    }
    else if (ogg.bSyncReady)
    {
        // The infos were initialised with the sync state; clearing them twice is safe.
        vorbis_comment_clear(&ogg.oVorbisComment);
        vorbis_info_clear(&ogg.oVorbisInfo);
    }
    ogg.bVorbisDecoderReady = false;
    if (ogg.iTheoraHeaders > 0)
    {
        ogg_stream_clear(&ogg.oTheoraStream);
        if (ogg.bTheoraDecoderReady)
            theora_clear(&ogg.oTheoraState);
        ogg.iTheoraHeaders = 0;
    }
    if (ogg.bSyncReady)
    {
        // Cleared after the decoder, which was set up from this info.
        theora_comment_clear(&ogg.oTheoraComment);
        theora_info_clear(&ogg.oTheoraInfo);
        ogg_sync_clear(&ogg.oSync);
    }
    ogg.bTheoraDecoderReady = false;
    ogg.bSyncReady = false;
    ogg.iFrameReady = 0;
    ogg.bPictureDecoded = false;
    ogg.iRefusedPackets = 0;
    ogg.iGranulePosition = 0;
    // Zero is more than a start value: OGGStreamBufferFrame reads it as no frame decoded yet, and
    // the audio treats its own zero time in the same way.
    ogg.dVideoTime = 0.0;
    ogg.iBytesConsumed = 0;
    ogg.iAudioReady = 0;
    ogg.dAudioTime = 0.0;
    // With the flag set the file stays open, so that a streamed download can go on filling it
    // until the next attempt.
    if (!HasFlag(kFlagStreamNotOpen))
        oFile.Close();
    fFrameRate.store(0.0f);
    ogg.iReadCursor = 0;
    ogg.iFirstDataPageSeen = 0;
}

// ---------------------------------------------------------------------------------
// Video

void MOVMovie::OGGReachedEnd()
{
    // A fully loaded file ends: its progress reads 1, then the movie pauses, so that a
    // caller who sees it paused reads the final progress.
    pOgg->iBytesConsumed = static_cast<int32_t>(oFile.GetSourceSize());
    // Pausing comes last, after the progress has its final value.
    Pause();
}

// Decodes the packet held in oPacket. False leaves the previous picture in place, and the caller
// simply goes on to the next packet.
bool MOVMovie::OGGDecodeVideoPacket()
{
    MOVOggStreamState& ogg = *pOgg;
    if (theora_decode_packetin(&ogg.oTheoraState, &ogg.oPacket) == 0)
    {
        // Lets OGGStreamDecodeFrame ask for a picture; before the first accepted packet there is
        // none to fetch.
        ogg.bPictureDecoded = true;
        return true;
    }
    // The counter rises with each refusal but only the first is logged, so a damaged movie does
    // not flood the log. Closing the stream starts the count anew.
    if (ogg.iRefusedPackets++ == 0)
        Log::WarningF(kLogCategoryLoadSave, "Movie '%s' : the video decoder refused a packet, skipped",
                      GetName().GetBuffer());
    return false;
}

// Decodes forward until one frame is due for display, and returns true if there is one. The colour
// conversion is left to OGGStreamDecodeFrame.
bool MOVMovie::OGGStreamBufferFrame()
{
    MOVOggStreamState& ogg = *pOgg;
    // Read once, so that every packet of this call is measured against the same time.
    const double clock = fClock.load();
    if (HasFlag(kFlagStreamNotOpen) || ogg.dVideoTime > clock)
        return false;
    ogg.iFrameReady = 0;
    int zero = 0;
    // Post-processing is off while late frames are worked through, and is switched on again just
    // before the frame that will be shown.
    theora_control(&ogg.oTheoraState, TH_DECCTL_SET_PPLEVEL, &zero, sizeof(zero));
    ogg.iPostProcessingLevel =
        std::clamp(ogg.iPostProcessingLevel + ogg.iPostProcessingStep, 0, ogg.iMaxPostProcessingLevel);
    uint32_t framesTaken = 1;
    uint32_t chunksFed = 0;
    const double frameDuration = fFrameDuration;

    while (ogg.iTheoraHeaders > 0 && !ogg.iFrameReady)
    {
        const int taken = ogg_stream_packetout(&ogg.oTheoraStream, &ogg.oPacket);
        // A gap in the page numbering (-1) is passed over: the packets queued after it
        // are there already, and feeding more first would pile them up in libogg.
        if (taken < 0)
            continue;
        // No packet is queued, so the file has to supply more; the checks below decide between
        // feeding, waiting and ending.
        if (taken == 0)
        {
            oFile.LockStream(true);
            const uint32_t size = oFile.GetStream().GetDataSize();
            const uint32_t unread = size > ogg.iReadCursor ? size - ogg.iReadCursor : 0;
            oFile.LockStream(false);
            const bool streaming = oFile.IsStreaming();
            // The buffer was emptied by an earlier call and nothing has arrived since. A download
            // waits for more, a fully loaded file is over.
            if (ogg.iBytesConsumed > 0 && size == 0)
            {
                if (streaming)
                    SetFlag(kFlagPrebuffering, true);
                else
                    OGGReachedEnd();
                break;
            }
            // The end takes two calls: this one empties the buffer and leaves without a frame, the
            // next one finds size 0.
            if (unread == 0)
            {
                OGGResetStreamBuffer();
                break;
            }
            if (streaming)
            {
                // Compacting ends this call without a frame; the next call carries on from the
                // shortened buffer.
                if (ogg.iReadCursor > kOggCompactionSize)
                {
                    OGGCompactStreamBuffer();
                    break;
                }
                // A download waits for a whole chunk, while a loaded file goes on to feed its
                // short tail. With the clock at 12.5 and the video at 10.0 the lag is 2.5 seconds,
                // so prebuffering is switched on; at a lag of 2 or less it is switched off.
                if (unread < kOggChunkSize)
                {
                    SetFlag(kFlagPrebuffering, clock - ogg.dVideoTime > kOggPrebufferingLag);
                    return ogg.iFrameReady != 0;
                }
            }
            // Allows 64 chunks of 16384 bytes, one megabyte in all, and leaves when a 65th is
            // wanted.
            if (chunksFed++ == kOggChunksPerCall)
                break;
            OGGFeedChunk();
            OGGDistributePages();
            continue;
        }
        // Read before decoding, while granulepos still belongs to the frame before this packet,
        // hence the + 1.
        const int64_t frameNumber = theora_granule_frame(&ogg.oTheoraState, ogg.oTheoraState.granulepos) + 1;
        ogg.iBytesConsumed += static_cast<int32_t>(ogg.oPacket.bytes);
        double lead = 0.0;
        // Skipped for the first frame, which is therefore shown however far the clock has run.
        if (ogg.dVideoTime > 0.0)
        {
            ogg.iGranulePosition = ogg.oTheoraState.granulepos;
            // One duration past the frame's own number, so the frame stays up for its full time:
            // at 25 frames per second, frame number 49 gives 2.0 seconds, and no new frame is
            // taken until the clock gets there.
            ogg.dVideoTime = double(frameNumber + 1) * frameDuration;
            lead = ogg.dVideoTime - clock;
            if (lead < 0.0)
            {
                // Late: decoded so that later frames can refer to it, never shown.
                OGGDecodeVideoPacket();
                // Being late lowers the post-processing by one level on the next call, which makes
                // decoding cheaper.
                ogg.iPostProcessingStep = ogg.iPostProcessingLevel > 0 ? -1 : 0;
                ++framesTaken;
                continue;
            }
        }
        int level = ogg.iPostProcessingLevel;
        theora_control(&ogg.oTheoraState, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
        // A packet the decoder refuses is no frame: it is skipped.
        if (!OGGDecodeVideoPacket())
            continue;
        // Set only once a packet was accepted; if the first one is refused, the next is treated as
        // the first.
        if (ogg.dVideoTime == 0.0)
            ogg.dVideoTime = double(frameNumber + 1) * frameDuration;
        const double quarterFrame =
            double(ogg.oTheoraInfo.fps_denominator) * 0.25 / double(std::max<uint32_t>(ogg.oTheoraInfo.fps_numerator, 1));
        // At 25 frames per second a quarter frame is 0.01 seconds. A lead above that raises the
        // level next time; a smaller one leaves the step as it is.
        if (lead > quarterFrame)
            ogg.iPostProcessingStep = ogg.iPostProcessingLevel < ogg.iMaxPostProcessingLevel ? 1 : 0;
        // The audio runs ahead by as many frames as were just taken.
        if (framesTaken < iSkippedFramesMark || float(framesTaken) >= fFrameRate.load())
        {
            if (iSkippedFramesMark > 0)
                --iSkippedFramesMark;
            fAudioDecodeWindow = 0.0f;
        }
        else
        {
            fAudioDecodeWindow = float(framesTaken) * fFrameDuration;
            iSkippedFramesMark = framesTaken;
        }
        ogg.iFrameReady = 1;
    }
    // Keeps the buffer of a long download from growing with everything already played.
    if (oFile.IsStreaming() && ogg.iReadCursor > kOggCompactionSize)
        OGGCompactStreamBuffer();
    return ogg.iFrameReady != 0;
}

// The caller must have checked that the planes cover the rows and pairs asked for and that the
// target holds as many rows of the texture's width.
void MOVMovie::OGGConvertRows(const void* yuvBuffer, uint8_t* target, uint32_t pairs, uint32_t rows,
                              bool blueFirst) const
{
    const yuv_buffer& yuv = *static_cast<const yuv_buffer*>(yuvBuffer);
    const uint32_t texelSize = pTexture->GetTexelSize();
    // The step between rows follows the texture, not the video, so texels to the right of a
    // narrower picture are left untouched.
    const uint32_t stride = uint32_t(iTextureWidth) * texelSize;
    const int redAt = blueFirst ? 2 : 0;
    const int blueAt = blueFirst ? 0 : 2;
    for (uint32_t row = 0; row < rows; ++row)
    {
        // The picture is stored bottom-up.
        const uint32_t lumaRow = rows - 1 - row;
        const uint8_t* luma = yuv.y + ptrdiff_t(lumaRow) * yuv.y_stride;
        // The colour planes have half the height and width of the luma plane. For 480 rows, target
        // row 0 reads luma row 479 and colour row 239.
        const uint8_t* cb = yuv.u + ptrdiff_t(lumaRow / 2) * yuv.uv_stride;
        const uint8_t* cr = yuv.v + ptrdiff_t(lumaRow / 2) * yuv.uv_stride;
        uint8_t* texel = target + size_t(row) * stride;
        for (uint32_t pair = 0; pair < pairs; ++pair)
        {
            const int u = int(cb[pair]) - 128;
            const int v = int(cr[pair]) - 128;
            // The factors are scaled by 65536, which the shift takes out again. A cr of 200 gives
            // v = 72 and an offset of 100, so a luma of 180 ends at 280 and is clamped to 255.
            const int redOffset = OggShiftDown16(v * 91881);
            const int greenOffset = OggShiftDown16(u * 22553) + OggShiftDown16(v * 46801);
            const int blueOffset = OggShiftDown16(u * 116129);
            // Two neighbouring texels share one colour sample and differ in luma alone. A fourth
            // byte, if the texel has one, is not written here.
            for (int half = 0; half < 2; ++half, texel += texelSize)
            {
                const int y = luma[pair * 2 + half];
                texel[redAt] = OggClampToByte(y + redOffset);
                texel[1] = OggClampToByte(y - greenOffset);
                texel[blueAt] = OggClampToByte(y + blueOffset);
            }
        }
    }
}

// Runs on converted texels and writes the fourth byte of each one, so the format must have it; the
// caller checks the texel size.
void MOVMovie::OGGApplyColorKey(uint8_t* target, uint32_t pairs, uint32_t rows) const
{
    const uint32_t key = oColorKey.GetRGBA();
    const int red = int(key >> 24), green = int((key >> 16) & 0xFF), blue = int((key >> 8) & 0xFF);
    // The key's lowest byte serves as the tolerance. A key of 0x00FF0010 accepts red and blue from
    // 0 to 16 and green from 239 to 255, and all three must match.
    const int tolerance = int(key & 0xFF);
    const bool blueFirst = OggIsBlueFirstFormat(pTexture->GetFormat());
    const int redAt = blueFirst ? 2 : 0;
    const int blueAt = blueFirst ? 0 : 2;
    auto inside = [tolerance](int value, int centre) {
        return value >= std::max(centre - tolerance, 0) && value <= std::min(centre + tolerance, 255);
    };
    const uint32_t stride = uint32_t(iTextureWidth) * 4u;
    for (uint32_t row = 0; row < rows; ++row)
    {
        uint8_t* texel = target + size_t(row) * stride;
        for (uint32_t i = 0; i < pairs * 2; ++i, texel += 4)
        {
            const bool keyed = inside(texel[redAt], red) && inside(texel[1], green) && inside(texel[blueAt], blue);
            texel[3] = keyed ? 0 : 255;
        }
    }
}

// Writes the last decoded picture into pFrameBuffer. On false the frame buffer is left as it was.
bool MOVMovie::OGGStreamDecodeFrame()
{
    MOVOggStreamState& ogg = *pOgg;
    if (HasFlag(kFlagStreamNotOpen) || !iFrameBuffered.load() || !pFrameBuffer || !pTexture || !ogg.bPictureDecoded)
        return false;
    yuv_buffer yuv{};
    if (theora_decode_YUVout(&ogg.oTheoraState, &yuv) != 0)
        return false;
    // Whole pairs only, so an odd last column is dropped: a width of 641 gives 320 pairs, or 640
    // texels.
    const uint32_t pairs = std::min<uint32_t>(iVideoWidth, iTextureWidth) / 2;
    // An odd row count needs one more colour row, so the check below rounds up: 481 rows read
    // colour rows 0 to 240, which makes 241.
    const uint32_t rows = std::min<uint32_t>(iVideoHeight, iTextureHeight);
    if (!yuv.y || !yuv.u || !yuv.v || pairs == 0 || rows == 0)
        return false;
    // The decoder's planes must cover what is read of them.
    if (yuv.y_width < int(pairs * 2) || yuv.y_height < int(rows) || yuv.uv_width < int(pairs) ||
        yuv.uv_height < int((rows + 1) / 2))
        return false;
    OGGConvertRows(&yuv, pFrameBuffer, pairs, rows, OggIsBlueFirstFormat(pTexture->GetFormat()));
    if (pTexture->GetTexelSize() > 3 && HasFlag(kFlagColorKey))
        OGGApplyColorKey(pFrameBuffer, pairs, rows);
    return true;
}

// ---------------------------------------------------------------------------------
// Audio

bool MOVMovie::OGGStreamBufferAndDecodeAudio()
{
    MOVOggStreamState& ogg = *pOgg;
    // False just says that the stream is not open. Whether there are samples to play is told by
    // iAudioReady.
    if (HasFlag(kFlagStreamNotOpen))
        return false;
    // The array is shared with the consumer of the samples, so even its count is read under the
    // mutex. Decoding waits until it has been emptied, which keeps sound from piling up.
    oDecodedAudioMutex.Lock();
    const bool waiting = aDecodedAudio.GetCount() > 0;
    oDecodedAudioMutex.Unlock();
    if (waiting)
    {
        // The sound device has not taken the last samples yet.
        ogg.iAudioReady = 1;
        return true;
    }
    const double clock = fClock.load();
    const double window = fAudioDecodeWindow;
    // The first call only places the audio time just behind the clock; decoding starts with a
    // later one.
    if (ogg.dAudioTime == 0.0)
    {
        ogg.dAudioTime = clock - window;
        return true;
    }
    // Far enough ahead: with the clock at 2.00, a window of 0.04 and the audio at 2.05, nothing is
    // decoded yet.
    if (ogg.dAudioTime - window > clock)
    {
        ogg.iAudioReady = 0;
        return true;
    }
    uint32_t chunksFed = 0;
    while (ogg.bVorbisDecoderReady && ogg.dAudioTime < clock + window)
    {
        float** pcm = nullptr;
        const int samples = vorbis_synthesis_pcmout(&ogg.oVorbisDSP, &pcm);
        if (samples > 0)
        {
            // Samples that are too old, or that come while prebuffering, are decoded but not kept.
            // With the clock at 5.0 and a window of 0.04, audio at 4.90 is dropped and audio at
            // 4.97 is kept.
            if (!IsPrebuffering() && ogg.dAudioTime + window >= clock)
            {
                const int channels = ogg.oVorbisInfo.channels;
                oDecodedAudioMutex.Lock();
                const uint32_t first = aDecodedAudio.AddEmpty(uint32_t(samples) * uint32_t(channels), false);
                if (first != Array<int16_t>::kInvalidIndex)
                {
                    // Vorbis delivers one array per channel; the output is interleaved, so stereo
                    // becomes left, right, left, right. If the array could not grow, the samples
                    // are lost but the time below still advances.
                    int16_t* out = aDecodedAudio.GetItems() + first;
                    for (int i = 0; i < samples; ++i)
                        for (int c = 0; c < channels; ++c)
                            *out++ = OggSampleToS16(pcm[c][i]);
                }
                oDecodedAudioMutex.Unlock();
            }
            // Tells libvorbis that the samples are used up; without it the next turn would get the
            // same ones again.
            vorbis_synthesis_read(&ogg.oVorbisDSP, samples);
            // The audio time counts samples, not packets: 1024 samples at 44100 Hz move it by
            // about 0.023 seconds.
            ogg.dAudioTime += double(samples) / double(ogg.oVorbisInfo.rate);
            continue;
        }
        const int taken = ogg_stream_packetout(&ogg.oVorbisStream, &ogg.oPacket);
        if (taken > 0)
        {
            ogg.iBytesConsumed += static_cast<int32_t>(ogg.oPacket.bytes);
            // A decoded block goes into the DSP state, and the next turn of the loop collects its
            // samples. A packet that is refused adds nothing.
            if (vorbis_synthesis(&ogg.oVorbisBlock, &ogg.oPacket) == 0)
                vorbis_synthesis_blockin(&ogg.oVorbisDSP, &ogg.oVorbisBlock);
            continue;
        }
        // A gap in the page numbering: on to the packet after it.
        if (taken < 0)
            continue;
        oFile.LockStream(true);
        const uint32_t size = oFile.GetStream().GetDataSize();
        const uint32_t unread = size > ogg.iReadCursor ? size - ogg.iReadCursor : 0;
        oFile.LockStream(false);
        // The same signal as for the video: whichever of the two first finds the emptied buffer
        // reacts to the end of the data.
        if (ogg.iBytesConsumed > 0 && size == 0)
        {
            if (!oFile.IsStreaming())
            {
                OGGReachedEnd();
                break;
            }
            SetFlag(kFlagPrebuffering, true);
            ogg.iAudioReady = 0;
            return true;
        }
        if (unread == 0)
        {
            OGGResetStreamBuffer();
            break;
        }
        // Only bytes already fed are removed, so the unread count taken above still holds.
        if (oFile.IsStreaming() && ogg.iReadCursor > kOggCompactionSize)
            OGGCompactStreamBuffer();
        // A tail shorter than a chunk is left to the video side, which feeds it when the file is
        // not streaming.
        if (unread >= kOggChunkSize && chunksFed++ < kOggChunksPerCall)
        {
            OGGFeedChunk();
            OGGDistributePages();
            continue;
        }
        oDecodedAudioMutex.Lock();
        ogg.iAudioReady = !IsPrebuffering() && aDecodedAudio.GetCount() > 0;
        oDecodedAudioMutex.Unlock();
        return true;
    }
    oDecodedAudioMutex.Lock();
    // Samples are announced only when some are there and the movie is not prebuffering.
    ogg.iAudioReady = !IsPrebuffering() && aDecodedAudio.GetCount() > 0;
    oDecodedAudioMutex.Unlock();
    return true;
}

// ---------------------------------------------------------------------------------
// Queries

float MOVMovie::OGGStreamGetPlaybackCursorInSeconds() const
{
    // This is the video's time, not the clock, so it moves in steps as frames are decoded.
    return static_cast<float>(pOgg->dVideoTime);
}

float MOVMovie::OGGStreamGetPlaybackProgress() const
{
    const uint32_t total = oFile.GetSourceSize();
    if (total == 0)
        return 0.0f;
    const int32_t consumed = pOgg->iBytesConsumed;
    // The count matches the file size once OGGReachedEnd has set it so. Until then the value is
    // capped: 3 of 4 million bytes read as 0.75.
    if (consumed < 0 || uint32_t(consumed) != total || oFile.IsStreaming())
        return std::min(float(std::max(consumed, 0)) / float(total), kOggProgressCap);
    return 1.0f;
}

float MOVMovie::OGGStreamGetBufferProgress() const
{
    // Locking needs a non-const file; nothing in it is changed here.
    File& file = const_cast<File&>(oFile);
    file.LockStream(true);
    const uint32_t size = file.GetStream().GetDataSize();
    const uint32_t capacity = file.GetStream().GetCapacity();
    const bool allFed = pOgg->iReadCursor >= size;
    file.LockStream(false);
    if (size == 0)
        return 0.0f;
    if (!file.IsStreaming() || allFed)
        return 1.0f;
    if (capacity == 0)
        return 0.0f;
    // For a download this compares the loaded bytes with the buffer's capacity: 600 of 1000 gives
    // 0.6.
    return std::min(float(size) / float(capacity), kOggProgressCap);
}

bool MOVMovie::OGGIsDecodedAudioBufferReady() const
{
    // An atomic load, so the state can be polled without taking the audio mutex.
    return pOgg->iAudioReady.load() == 1;
}

uint32_t MOVMovie::GetAudioChannelCount() const
{
    // The stream kind is tested first, so pOgg is not touched for other kinds. Three headers mean
    // that the Vorbis info is complete; without audio, or after closing, the result is 0.
    return iStreamKind == kStreamKindOggTheora && pOgg->iVorbisHeaders >= 3 ? uint32_t(pOgg->oVorbisInfo.channels) : 0;
}

uint32_t MOVMovie::GetAudioFrequency() const
{
    return iStreamKind == kStreamKindOggTheora && pOgg->iVorbisHeaders >= 3 ? uint32_t(pOgg->oVorbisInfo.rate) : 0;
}

uint32_t MOVMovie::GetAudioMinimalBitRate() const
{
    return iStreamKind == kStreamKindOggTheora && pOgg->iVorbisHeaders >= 3 ? uint32_t(pOgg->oVorbisInfo.bitrate_lower)
                                                                           : 0;
}

uint32_t MOVMovie::GetAudioNominalBitRate() const
{
    return iStreamKind == kStreamKindOggTheora && pOgg->iVorbisHeaders >= 3
               ? uint32_t(pOgg->oVorbisInfo.bitrate_nominal)
               : 0;
}

uint32_t MOVMovie::GetAudioMaximalBitRate() const
{
    return iStreamKind == kStreamKindOggTheora && pOgg->iVorbisHeaders >= 3 ? uint32_t(pOgg->oVorbisInfo.bitrate_upper)
                                                                           : 0;
}

bool MOVMovie::HasAudioStream() const
{
    // Asks for a running decoder rather than for headers, so it stays false until OGGStartDecoders
    // has set up the audio.
    return iStreamKind == kStreamKindOggTheora && pOgg->bVorbisDecoderReady;
}

} // namespace Quarrion::EngineCore
