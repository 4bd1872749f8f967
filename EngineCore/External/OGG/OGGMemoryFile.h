#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>

namespace Quarrion::EngineCore
{

// An Ogg Vorbis stream read from a block of memory (a sound's file image, a music's
// bytes) through vorbisfile's callbacks: open, decoded PCM, rewind, close and the
// stream's facts. The block is neither copied nor owned: the caller keeps it alive and
// unchanged until Close. Every stream opened from memory is seekable, so its length and
// time queries work. One thread at a time.
class OGGMemoryFile
{
public:
    // The block handed to the callbacks: its bytes and the read cursor, kept between 0
    // and the size.
    struct MemorySource
    {
        const uint8_t* pData = nullptr;
        uint32_t iSize = 0;
        uint32_t iCursor = 0;
    };

    OGGMemoryFile();
    // Clears the decoder when a stream is still open.
    ~OGGMemoryFile();
    OGGMemoryFile(const OGGMemoryFile&) = delete;
    OGGMemoryFile& operator=(const OGGMemoryFile&) = delete;

    // Opens the stream over size bytes at data; false when they are not Ogg Vorbis.
    bool Open(const void* data, uint32_t size);
    // Decodes up to size bytes of 16-bit signed little-endian interleaved PCM into out:
    // the byte count, less than size only at the end of the stream (0 there), or -1 on
    // a decoding error (bytes already written stay in out).
    int Read(void* out, uint32_t size);
    // Back to the first sample; false when the stream cannot seek.
    bool Rewind();
    // Clears the decoder and forgets the block; vorbisfile's result.
    int Close();

    // 0 before a successful open.
    uint32_t GetChannelCount() const;
    uint32_t GetFrequency() const;
    int32_t GetNominalBitRate() const;
    int32_t GetMinimalBitRate() const;
    int32_t GetMaximalBitRate() const;

    bool IsSeakable();
    // The decoded size of the whole stream; 0xFFFFFFFF when it is not known (no stream,
    // not seekable) or would not fit 32 bits.
    uint32_t GetLengthInBytes();
    // 0 when not known.
    float GetLengthInSeconds();
    float GetReadCursorInSeconds();

    // The callbacks over a MemorySource, public for their own tests.
    static size_t VorbisRead(void* out, size_t elementSize, size_t elementCount, void* source);
    static int VorbisSeek(void* source, ogg_int64_t offset, int whence);
    static int VorbisClose(void* source);
    static long VorbisTell(void* source);

private:
    bool HasKnownLength();

    OggVorbis_File oState;
    MemorySource oSource;
    ov_callbacks oCallbacks;
    vorbis_info* pInfo = nullptr;
    vorbis_comment* pComment = nullptr;
    bool bOpen = false;
};

} // namespace Quarrion::EngineCore
