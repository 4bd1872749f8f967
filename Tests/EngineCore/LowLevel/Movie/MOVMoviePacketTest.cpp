// Video packets the Theora decoder refuses: a one-frame clip made by Debian's encoder
// whose frame packet a Python script marks as a header packet (the page checksum made
// again), so that libtheora refuses it. Such a packet is no frame: nothing is converted
// and the picture stays as it was.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Copies an Ogg file with the first byte of the first Theora data packet (the fourth
// packet of the stream whose first packet starts "\x80theora") given its top bit, the
// mark of a header packet, and the page's checksum computed again.
const char* kDamageFirstFramePacket = R"(import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
def crc(page):
    value = 0
    for byte in page:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else value << 1
            value &= 0xFFFFFFFF
    return value
theora, packets, position, damaged = None, 0, 0, False
while position < len(data) and not damaged:
    assert data[position:position + 4] == b'OggS'
    continued = data[position + 5] & 1
    serial = struct.unpack_from('<I', data, position + 14)[0]
    count = data[position + 26]
    lacing = data[position + 27:position + 27 + count]
    body = position + 27 + count
    start = True if not continued else False
    offset = body
    for value in lacing:
        if start:
            if theora is None and data[offset:offset + 7] == b'\x80theora':
                theora = serial
            if serial == theora:
                if packets == 3:
                    data[offset] |= 0x80
                    damaged = True
                packets += 1
        offset += value
        start = value < 255
    if damaged:
        data[position + 22:position + 26] = b'\0\0\0\0'
        size = body + sum(lacing) - position
        struct.pack_into('<I', data, position + 22, crc(data[position:position + size]))
    position = body + sum(lacing)
assert damaged
open(sys.argv[2], 'wb').write(bytes(data))
)";

class MoviePacketFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), 640, 480));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }
    void TearDown() override
    {
        oHeld.ReleaseAll();
        for (MOVMovie* movie : aOpened)
            movie->Release();
        oKernel.Shutdown();
    }

    // The file copied into the work folder under name, opened as an external movie,
    // rewound and held.
    MOVMovie* OpenHeld(const std::string& path, const std::string& name)
    {
        std::filesystem::copy_file(path, oFolder.Join(name), std::filesystem::copy_options::overwrite_existing);
        MOVMovie* movie = oKernel.GetMOVPlayer()->OpenExternalMovie(String(name.c_str()));
        if (movie)
            aOpened.push_back(movie);
        return oHeld.Hold(movie);
    }
    std::string Damaged(const std::string& clip)
    {
        const std::string out = oFolder.Join("damaged.ogv");
        EXPECT_TRUE(Quarrion::Tests::RunPython(oFolder, kDamageFirstFramePacket, {clip, out}));
        return out;
    }
    // True when every texel of the frame buffer is opaque black, as before any frame.
    static bool IsOpaqueBlack(MOVMovie* movie)
    {
        const uint8_t* texels = movie->GetFrameBuffer();
        const GFXTexture* texture = movie->GetTexture();
        const size_t size = size_t(texture->GetWidth()) * texture->GetHeight() * 4;
        for (size_t i = 0; i < size; ++i)
            if (texels[i] != ((i % 4 == 3) ? 255 : 0))
                return false;
        return true;
    }

    Kernel& oKernel = *Kernel::GetInstance();
    Quarrion::Tests::TemporaryFolder oFolder;
    std::vector<MOVMovie*> aOpened;
    HeldMovies oHeld;
};

TEST_F(MoviePacketFixture, AFramePacketTheDecoderRefusesIsNoFrame)
{
    const std::string clip = MovieClips::Clip("checker", false, 1);
    struct Row
    {
        const char* pName;
        std::string sPath;
        bool bFrame;
        size_t iWarnings;
    };
    const Row rows[] = {
        {"intact.ogg", clip, true, 0},
        {"damaged.ogg", Damaged(clip), false, 1},
    };
    for (const Row& row : rows)
    {
        Quarrion::Tests::LogCapture log;
        MOVMovie* movie = OpenHeld(row.sPath, row.pName);
        ASSERT_NE(movie, nullptr) << row.pName;
        ASSERT_NE(movie->GetTexture(), nullptr) << row.pName;
        // A refused packet buffers no frame, so none is converted.
        movie->SetPlaybackClock(0.0f);
        EXPECT_EQ(movie->BufferFrame(), row.bFrame) << row.pName;
        EXPECT_EQ(movie->DecodeFrame(), row.bFrame) << row.pName;
        EXPECT_EQ(IsOpaqueBlack(movie), !row.bFrame) << row.pName;
        // The clip plays to its end either way.
        for (int step = 1; step < 10 && !movie->IsPaused(); ++step)
            EXPECT_FALSE(StepMovieAt(movie, 0.04f * float(step))) << row.pName;
        EXPECT_TRUE(movie->IsPaused()) << row.pName;
        EXPECT_EQ(IsOpaqueBlack(movie), !row.bFrame) << row.pName;
        EXPECT_EQ(log.Warnings().size(), row.iWarnings) << row.pName;
        oHeld.Release(movie);
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
