/*
 * Feeds vorbisfile from a memory block through four callbacks that share one read cursor. Open
 * fills the source and callbacks and starts the decoder, Read then pulls PCM, and Close tears
 * everything down. The decoder keeps a pointer to the source member, so the object must stay at
 * its address while a stream is open. The stream queries hang on the info pointer, which is set
 * only between a successful Open and Close.
 */
#include "EngineCore/External/OGG/OGGMemoryFile.h"

#include <climits>
#include <cstring>

namespace Quarrion::EngineCore
{

OGGMemoryFile::OGGMemoryFile()
{
    // Close does not test for an open stream, so ov_clear must find a zeroed state even before the
    // first Open.
    std::memset(&oState, 0, sizeof(oState));
    std::memset(&oCallbacks, 0, sizeof(oCallbacks));
}

OGGMemoryFile::~OGGMemoryFile()
{
    if (bOpen)
        Close();
}

bool OGGMemoryFile::Open(const void* data, uint32_t size)
{
    if (bOpen)
        Close();
    // Null data is given size 0, so the first read finds no bytes and the open fails.
    oSource = MemorySource{static_cast<const uint8_t*>(data), data ? size : 0, 0};
    oCallbacks.read_func = &VorbisRead;
    oCallbacks.seek_func = &VorbisSeek;
    oCallbacks.close_func = &VorbisClose;
    oCallbacks.tell_func = &VorbisTell;
    // vorbisfile clears its state itself when the open fails.
    if (ov_open_callbacks(&oSource, &oState, nullptr, 0, oCallbacks) != 0)
        return false;
    bOpen = true;
    // Both pointers lead into memory the decoder owns and die with ov_clear.
    pInfo = ov_info(&oState, -1);
    pComment = ov_comment(&oState, -1);
    return true;
}

// One ov_read call may deliver far less than asked, so the loop repeats until the buffer is full.
// The size should be a whole number of frames (4 bytes for 16-bit stereo), because ov_read hands
// out whole frames only.
int OGGMemoryFile::Read(void* out, uint32_t size)
{
    if (!bOpen)
        return -1;
    char* bytes = static_cast<char*>(out);
    uint32_t done = 0;
    int section = 0;
    while (done < size)
    {
        const uint32_t wanted = size - done;
        const long got = ov_read(&oState, bytes + done, wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted), 0, 2, 1,
                                 &section);
        if (got == 0)
            break;
        // A gap in the stream data is reported as a negative value too and ends the call, dropping
        // the count reached so far.
        if (got < 0)
            return -1;
        done += static_cast<uint32_t>(got);
    }
    return done > INT_MAX ? INT_MAX : static_cast<int>(done);
}

bool OGGMemoryFile::Rewind()
{
    return bOpen && ov_seekable(&oState) && ov_pcm_seek(&oState, 0) == 0;
}

int OGGMemoryFile::Close()
{
    // Must come first: ov_clear still uses the source pointer through the close callback.
    const int result = ov_clear(&oState);
    oSource = MemorySource{};
    std::memset(&oCallbacks, 0, sizeof(oCallbacks));
    pInfo = nullptr;
    pComment = nullptr;
    bOpen = false;
    return result;
}

uint32_t OGGMemoryFile::GetChannelCount() const
{
    // The test for a positive value keeps a negative one from turning into a huge unsigned number.
    return pInfo && pInfo->channels > 0 ? static_cast<uint32_t>(pInfo->channels) : 0;
}

uint32_t OGGMemoryFile::GetFrequency() const
{
    return pInfo && pInfo->rate > 0 ? static_cast<uint32_t>(pInfo->rate) : 0;
}

int32_t OGGMemoryFile::GetNominalBitRate() const
{
    // Only a hint from the stream header; an encoder may leave the bit rates unset, so zero or
    // negative values can come through.
    return pInfo ? static_cast<int32_t>(pInfo->bitrate_nominal) : 0;
}

int32_t OGGMemoryFile::GetMinimalBitRate() const
{
    return pInfo ? static_cast<int32_t>(pInfo->bitrate_lower) : 0;
}

int32_t OGGMemoryFile::GetMaximalBitRate() const
{
    return pInfo ? static_cast<int32_t>(pInfo->bitrate_upper) : 0;
}

bool OGGMemoryFile::IsSeakable()
{
    return bOpen && ov_seekable(&oState) != 0;
}

bool OGGMemoryFile::HasKnownLength()
{
    return pInfo && IsSeakable();
}

uint32_t OGGMemoryFile::GetLengthInBytes()
{
    if (!HasKnownLength())
        return 0xFFFFFFFFu;
    const ogg_int64_t samples = ov_pcm_total(&oState, -1);
    if (samples < 0)
        return 0xFFFFFFFFu;
    // Two bytes per sample and channel, multiplied in 64 bits: one second of 44100 Hz stereo gives
    // 44100 x 2 x 2 = 176400 bytes.
    const uint64_t bytes = static_cast<uint64_t>(samples) * GetChannelCount() * 2u;
    return bytes >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

float OGGMemoryFile::GetLengthInSeconds()
{
    if (!HasKnownLength())
        return 0.0f;
    const double seconds = ov_time_total(&oState, -1);
    // vorbisfile reports errors as negative times, which become 0 here.
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

float OGGMemoryFile::GetReadCursorInSeconds()
{
    if (!HasKnownLength())
        return 0.0f;
    const double seconds = ov_time_tell(&oState);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

// Copies what is left when the request is larger: with 10 bytes left, 1 x 12 returns 10. The
// result counts bytes, which equals elements because vorbisfile reads with an element size of 1.
size_t OGGMemoryFile::VorbisRead(void* out, size_t elementSize, size_t elementCount, void* source)
{
    MemorySource& memory = *static_cast<MemorySource*>(source);
    const size_t left = memory.iSize - memory.iCursor;
    // Element size x count may wrap: then the caller surely wants the rest.
    size_t wanted = elementSize * elementCount;
    if (elementSize != 0 && wanted / elementSize != elementCount)
        wanted = left;
    const size_t count = wanted < left ? wanted : left;
    if (count == 0)
        return 0;
    std::memcpy(out, memory.pData + memory.iCursor, count);
    memory.iCursor += static_cast<uint32_t>(count);
    return count;
}

// Positions are clamped to the block: with size 100 and cursor 90, an offset of 10 or more lands
// on 100, and -200 lands on 0. The constant result 0 is what makes vorbisfile treat the stream as
// seekable.
int OGGMemoryFile::VorbisSeek(void* source, ogg_int64_t offset, int whence)
{
    MemorySource& memory = *static_cast<MemorySource*>(source);
    const ogg_int64_t size = memory.iSize;
    auto place = [&](ogg_int64_t cursor) {
        memory.iCursor = static_cast<uint32_t>(cursor < 0 ? 0 : (cursor > size ? size : cursor));
    };
    switch (whence)
    {
    case 0: place(offset); break;
    case 1:
        // Compared before adding, so that no offset can wrap the sum.
        if (offset >= size - memory.iCursor)
            memory.iCursor = memory.iSize;
        else
            place(memory.iCursor + offset);
        break;
    // vorbisfile asks for the end with offset 0 and then reads the length through VorbisTell.
    case 2: memory.iCursor = memory.iSize; break;
    default: break;
    }
    return 0;
}

int OGGMemoryFile::VorbisClose(void*)
{
    // The block belongs to the caller.
    return 1;
}

long OGGMemoryFile::VorbisTell(void* source)
{
    return static_cast<long>(static_cast<MemorySource*>(source)->iCursor);
}

} // namespace Quarrion::EngineCore
