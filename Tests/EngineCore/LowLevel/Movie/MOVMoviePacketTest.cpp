// Video packets the Theora decoder refuses: a clip made by Debian's encoder whose frame
// packets a Python script marks as header packets (the page checksums made again), so
// that libtheora refuses them. Such a packet is no frame: nothing is converted and the
// picture stays as it was. And headers claiming pictures too large for any
// frame buffer, and stray bytes between pages.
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
#include <optional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The checksum of an Ogg page (CRC-32, polynomial 0x04C11DB7, no reflection), for the
// scripts that change a page.
const std::string kOggPageCrc = R"(def crc(page):
    value = 0
    for byte in page:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else value << 1
            value &= 0xFFFFFFFF
    return value
)";

// Copies an Ogg file with the first byte of every Theora data packet (the packets after
// the three headers of the stream whose first packet starts "\x80theora") given its top
// bit, the mark of a header packet, and the checksums of the pages changed computed
// again. Prints how many packets it marked.
const std::string kDamageEveryFramePacket = R"(import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
)" + kOggPageCrc + R"(theora, packets, position, damaged = None, 0, 0, 0
while position < len(data):
    assert data[position:position + 4] == b'OggS'
    continued = data[position + 5] & 1
    serial = struct.unpack_from('<I', data, position + 14)[0]
    count = data[position + 26]
    lacing = data[position + 27:position + 27 + count]
    body = position + 27 + count
    start = True if not continued else False
    offset = body
    changed = False
    for value in lacing:
        if start:
            if theora is None and data[offset:offset + 7] == b'\x80theora':
                theora = serial
            if serial == theora:
                if packets >= 3:
                    assert value > 0
                    data[offset] |= 0x80
                    damaged += 1
                    changed = True
                packets += 1
        offset += value
        start = value < 255
    if changed:
        data[position + 22:position + 26] = b'\0\0\0\0'
        size = body + sum(lacing) - position
        struct.pack_into('<I', data, position + 22, crc(data[position:position + size]))
    position = body + sum(lacing)
print(damaged)
open(sys.argv[2], 'wb').write(bytes(data))
)";

// Copies an Ogg file with the picture sides its Theora identification header claims
// changed: the frame's width and height in 16-pixel blocks, the picture's width and
// height and its offset (0, 0), and the page's checksum computed again.
const std::string kClaimPictureSize = R"(import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
blocksWide, blocksHigh, width, height = (int(v) for v in sys.argv[3:7])
)" + kOggPageCrc + R"(position = 0
while True:
    assert data[position:position + 4] == b'OggS'
    count = data[position + 26]
    lacing = data[position + 27:position + 27 + count]
    body = position + 27 + count
    if data[body:body + 7] == b'\x80theora':
        struct.pack_into('>HH', data, body + 10, blocksWide, blocksHigh)
        data[body + 14:body + 20] = width.to_bytes(3, 'big') + height.to_bytes(3, 'big')
        data[body + 20:body + 22] = b'\0\0'
        data[position + 22:position + 26] = b'\0\0\0\0'
        struct.pack_into('<I', data, position + 22, crc(data[position:body + sum(lacing)]))
        break
    position = body + sum(lacing)
open(sys.argv[2], 'wb').write(bytes(data))
)";

// Copies an Ogg file with one stray byte after every page: bytes that start no page,
// which a reader skips to find the next one.
const char* kStrayByteAfterEveryPage = R"(import sys
data = open(sys.argv[1], 'rb').read()
out, position = bytearray(), 0
while position < len(data):
    assert data[position:position + 4] == b'OggS'
    count = data[position + 26]
    end = position + 27 + count + sum(data[position + 27:position + 27 + count])
    out += data[position:end] + b'!'
    position = end
open(sys.argv[2], 'wb').write(bytes(out))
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
    // The clip with every frame packet damaged, of which it has frames.
    std::string Damaged(const std::string& clip, int frames)
    {
        const std::string out = oFolder.Join("damaged.ogv");
        const std::optional<std::string> marked =
            Quarrion::Tests::RunPython(oFolder, kDamageEveryFramePacket, {clip, out});
        EXPECT_EQ(marked, std::to_string(frames) + "\n");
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
    const std::string threeFrames = MovieClips::Clip("checker", false, 3);
    struct Row
    {
        const char* pName;
        std::string sPath;
        bool bFrame;
        size_t iLeastWarnings;
        size_t iMostWarnings;
    };
    // The refusal is logged once per opening of the stream, not once per packet: the
    // three refused packets of the whole clip, all read by the hold's opening, would
    // give three or more. The movie thread may have begun the clip before the hold
    // rewinds it, which opens the stream a second time: two openings, so one or two
    // refusals.
    const Row rows[] = {
        {"intact.ogg", clip, true, 0, 0},
        {"damaged.ogg", Damaged(threeFrames, 3), false, 1, 2},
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
        const std::vector<Quarrion::Tests::LogCapture::Entry> warnings = log.Warnings();
        for (const Quarrion::Tests::LogCapture::Entry& warning : warnings)
            EXPECT_NE(warning.sText.find("the video decoder refused a packet"), std::string::npos) << warning.sText;
        EXPECT_GE(warnings.size(), row.iLeastWarnings) << row.pName;
        EXPECT_LE(warnings.size(), row.iMostWarnings) << row.pName;
        oHeld.Release(movie);
    }
}

TEST_F(MoviePacketFixture, AStrayByteAfterEveryPageLosesNoFrame)
{
    // Each skip of stray bytes is reported once by the page reader before it goes on:
    // a reader that stopped there took one page per chunk fed, lost the headers of a
    // small file and, fed without end, piled up pages until memory ran out.
    const auto framesOf = [this](const std::string& path, const char* name) {
        std::vector<std::string> frames;
        MOVMovie* movie = OpenHeld(path, name);
        EXPECT_NE(movie, nullptr) << name;
        if (!movie)
            return frames;
        const size_t size = size_t(movie->GetTexture()->GetWidth()) * movie->GetTexture()->GetHeight() * 4;
        for (int step = 0; step < 100 && !movie->IsPaused(); ++step)
            if (StepMovieAt(movie, 0.04f * float(step)))
                frames.emplace_back(reinterpret_cast<const char*>(movie->GetFrameBuffer()), size);
        EXPECT_TRUE(movie->IsPaused()) << name;
        oHeld.Release(movie);
        return frames;
    };
    // Pages of about a chunk each, and a clip of three small pages (a page reader that
    // stopped at each skip could not even read its headers).
    for (const char* kind : {"checker", "grey"})
    {
        const std::string clip = MovieClips::Clip(kind, false, 30);
        const std::string strayed = oFolder.Join(std::string("strayed-") + kind + ".ogv");
        ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kStrayByteAfterEveryPage, {clip, strayed}));
        const std::vector<std::string> intact = framesOf(clip, "intact.ogg");
        EXPECT_GT(intact.size(), size_t(MovieClips::kFrameCount / 2)) << kind;
        const std::vector<std::string> frames = framesOf(strayed, "strayed.ogg");
        EXPECT_EQ(frames.size(), intact.size()) << kind;
        EXPECT_TRUE(frames == intact) << kind;
    }
}

TEST_F(MoviePacketFixture, APictureNoFrameBufferHoldsIsRefusedBeforeAnythingIsMade)
{
    // The sides a header claims, rounded up to powers of two, make the frame buffer:
    // 32768 x 32768 RGBA texels are 2^32 bytes, one more than its count holds. The
    // refusal comes before the decoder, the texture or the buffer: no device could
    // make such a texture, so the warning is the size check's own.
    const std::string clip = MovieClips::Clip("grey", false, 1);
    struct Row
    {
        const char* pName;
        uint32_t iBlocksWide, iBlocksHigh, iWidth, iHeight;
        bool bOpens;
    };
    const Row rows[] = {
        {"small.ogg", 10, 7, 160, 112, true},
        {"huge.ogg", 2048, 2048, 32768, 32768, false},
        {"wider.ogg", 4095, 2048, 65520, 32768, false},
    };
    for (const Row& row : rows)
    {
        const std::string path = oFolder.Join(std::string("claimed-") + row.pName);
        ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kClaimPictureSize,
                                               {clip, path, std::to_string(row.iBlocksWide),
                                                std::to_string(row.iBlocksHigh), std::to_string(row.iWidth),
                                                std::to_string(row.iHeight)}));
        Quarrion::Tests::LogCapture log;
        MOVMovie* movie = OpenHeld(path, row.pName);
        EXPECT_EQ(movie != nullptr, row.bOpens) << row.pName;
        const std::string refusal = "no frame buffer holds a " + std::to_string(16 * row.iBlocksWide) + " x " +
                                    std::to_string(16 * row.iBlocksHigh) + " picture";
        size_t refusals = 0;
        for (const Quarrion::Tests::LogCapture::Entry& warning : log.Warnings())
            refusals += warning.sText.find(refusal) != std::string::npos ? 1 : 0;
        EXPECT_EQ(refusals, row.bOpens ? 0u : 1u) << row.pName;
        if (movie)
        {
            ASSERT_NE(movie->GetTexture(), nullptr);
            EXPECT_EQ(movie->GetTexture()->GetWidth(), 256u);
            oHeld.Release(movie);
        }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
