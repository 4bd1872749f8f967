#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

// The Ogg Theora stream of a movie: libogg's sync, page, packet and stream states,
// libtheora's legacy decoder and libvorbis's, and the bookkeeping of the feeding. Only
// MOVMovie_OggStream.cpp reads it; it lives apart so that the rest of the engine does
// not see the codec headers.
struct MOVOggStreamState
{
    ogg_packet oPacket{};
    ogg_sync_state oSync{};
    ogg_page oPage{};
    ogg_stream_state oVorbisStream{};
    ogg_stream_state oTheoraStream{};
    theora_info oTheoraInfo{};
    theora_comment oTheoraComment{};
    theora_state oTheoraState{};
    vorbis_info oVorbisInfo{};
    vorbis_dsp_state oVorbisDSP{};
    vorbis_block oVorbisBlock{};
    vorbis_comment oVorbisComment{};
    uint32_t iTheoraHeaders = 0;
    uint32_t iVorbisHeaders = 0;
    uint32_t iFirstDataPageSeen = 0;
    // Which of the states above hold library memory, so that a close frees exactly those.
    bool bSyncReady = false;
    bool bTheoraDecoderReady = false;
    bool bVorbisDecoderReady = false;

    // The main thread reads these three, unlocked, for the movie's cursor and progress
    // while the movie thread writes them.
    std::atomic<uint32_t> iReadCursor{0};
    uint32_t iFrameReady = 0;
    // The decoder accepted a frame packet since the open: only then does it hold a
    // picture to hand out.
    bool bPictureDecoded = false;
    // Video packets the decoder refused since the open; the first one is logged.
    uint32_t iRefusedPackets = 0;
    int64_t iGranulePosition = 0;
    std::atomic<double> dVideoTime{0.0};
    std::atomic<int32_t> iBytesConsumed{0};
    int32_t iMaxPostProcessingLevel = 0;
    int32_t iPostProcessingLevel = 0;
    int32_t iPostProcessingStep = 0;
    std::atomic<uint32_t> iAudioReady{0};
    double dAudioTime = 0.0;
};

} // namespace Quarrion::EngineCore
