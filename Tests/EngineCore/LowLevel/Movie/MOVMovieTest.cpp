// Movies decoded from real Ogg Theora clips: the pictures against theora_dump_video's
// decoding converted by Python, the buffering steps on a clock the test sets, the
// stop and the end of the file, the colour key, and the failures of the open.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GrowthTiming.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr int kTextureWidth = 256;
constexpr int kTextureHeight = 128;
constexpr size_t kTextureBytes = size_t(kTextureWidth) * kTextureHeight * 4;

// A started kernel with its device and a work folder; movies are opened as external
// files of it and driven by hand under their mutex, so that the movie thread leaves
// them alone. Frames are read back from the device's copy of the movie's texture.
class MovieFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), 640, 480));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        pPlayer = oKernel.GetMOVPlayer();
        ASSERT_NE(pPlayer, nullptr);
    }
    void TearDown() override
    {
        oHeld.ReleaseAll();
        for (MOVMovie* movie : aOpened)
            movie->Release();
        oKernel.Shutdown();
    }

    // The clip copied into the work folder under name, opened as an external movie.
    MOVMovie* Open(const std::string& clip, const std::string& name)
    {
        std::filesystem::copy_file(clip, oFolder.Join(name), std::filesystem::copy_options::overwrite_existing);
        MOVMovie* movie = pPlayer->OpenExternalMovie(String(name.c_str()));
        if (movie)
            aOpened.push_back(movie);
        return movie;
    }
    // Opened, rewound to its start (the movie thread may have begun it) and held: the
    // movie thread skips it from then on.
    MOVMovie* OpenHeld(const std::string& clip, const std::string& name) { return oHeld.Hold(Open(clip, name)); }
    void Release(MOVMovie* movie) { oHeld.Release(movie); }
    static bool StepAt(MOVMovie* movie, float clock) { return StepMovieAt(movie, clock); }
    static std::string FrameBuffer(const MOVMovie* movie)
    {
        return std::string(reinterpret_cast<const char*>(movie->GetFrameBuffer()), kTextureBytes);
    }
    static std::string Texels(const GFXTexture* texture)
    {
        const std::vector<uint8_t> texels = Quarrion::Tests::ReadTextureLevel(texture, 0);
        return std::string(texels.begin(), texels.end());
    }
    static bool IsOpaqueBlack(const std::string& texels)
    {
        for (size_t i = 0; i < texels.size(); ++i)
            if (uint8_t(texels[i]) != ((i % 4 == 3) ? 255 : 0))
                return false;
        return true;
    }
    // The index of the frame shown at a playback cursor: frame n is shown until
    // (n + 1) frame durations.
    static int FrameAt(float cursor) { return int(std::lround(cursor / 0.04f)) - 1; }

    Kernel& oKernel = *Kernel::GetInstance();
    Quarrion::Tests::TemporaryFolder oFolder;
    Quarrion::Tests::LogCapture oLog;
    MOVPlayer* pPlayer = nullptr;
    std::vector<MOVMovie*> aOpened;
    HeldMovies oHeld;
};

TEST_F(MovieFixture, FirstFrameEqualsTheReferenceDecodingTexelForTexel)
{
    const std::string clip = MovieClips::Clip("checker");
    MOVMovie* movie = OpenHeld(clip, "checker.ogg");
    ASSERT_NE(movie, nullptr);
    EXPECT_FLOAT_EQ(movie->GetFrameRate(), 25.0f);
    EXPECT_FLOAT_EQ(movie->GetFrameDuration(), 0.04f);
    EXPECT_EQ(movie->GetVideoWidth(), MovieClips::kWidth);
    EXPECT_EQ(movie->GetVideoHeight(), MovieClips::kHeight);
    GFXTexture* texture = movie->GetTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetWidth(), kTextureWidth);
    ASSERT_EQ(texture->GetHeight(), kTextureHeight);
    // Before any frame the picture is opaque black.
    EXPECT_TRUE(IsOpaqueBlack(Texels(texture)));

    ASSERT_TRUE(StepAt(movie, 0.0f));
    EXPECT_FLOAT_EQ(movie->GetPlaybackCursorInSeconds(), 0.04f);
    const std::string expected = MovieClips::Expected(clip, 0, kTextureWidth, kTextureHeight);
    ASSERT_EQ(expected.size(), kTextureBytes);
    EXPECT_TRUE(FrameBuffer(movie) == expected);

    // Playing, the frame waits for a frame duration on the clock; paused it goes at once.
    movie->GetTexture();
    EXPECT_TRUE(movie->IsFrameConverted());
    movie->Pause();
    EXPECT_EQ(movie->GetTexture(), texture);
    EXPECT_FALSE(movie->IsFrameConverted());
    EXPECT_TRUE(Texels(texture) == expected);
}

TEST_F(MovieFixture, GreyStaysGreyAndTheRestOfTheTextureIsOpaqueBlack)
{
    const std::string clip = MovieClips::Clip("grey");
    MOVMovie* movie = OpenHeld(clip, "grey.ogg");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(StepAt(movie, 0.0f));
    const uint8_t* texels = movie->GetFrameBuffer();
    for (int row = 0; row < kTextureHeight; ++row)
        for (int column = 0; column < kTextureWidth; ++column)
        {
            const uint8_t* texel = texels + (size_t(row) * kTextureWidth + column) * 4;
            const bool picture = row < MovieClips::kHeight && column < MovieClips::kWidth;
            const int value = picture ? 128 : 0;
            ASSERT_EQ(texel[0], value) << row << "," << column;
            ASSERT_EQ(texel[1], value) << row << "," << column;
            ASSERT_EQ(texel[2], value) << row << "," << column;
            ASSERT_EQ(texel[3], 255) << row << "," << column;
        }
}

TEST_F(MovieFixture, GreenKeyMakesGreenTransparentAndRemovingItMakesEverythingOpaque)
{
    const std::string clip = MovieClips::Clip("green");
    // Keying takes the movie's mutex: the key is set before the movie is held.
    MOVMovie* movie = Open(clip, "green.ogg");
    ASSERT_NE(movie, nullptr);
    movie->EnableTransparentColorKey(GFXColor(0x00FF0010));
    oHeld.Hold(movie);
    ASSERT_TRUE(StepAt(movie, 0.0f));
    const std::string expected = MovieClips::Expected(clip, 0, kTextureWidth, kTextureHeight, "00ff0010");
    EXPECT_TRUE(FrameBuffer(movie) == expected);
    size_t transparent = 0;
    for (size_t i = 3; i < expected.size(); i += 4)
        transparent += expected[i] == 0;
    // Half the blocks are green.
    EXPECT_GT(transparent, size_t(MovieClips::kWidth * MovieClips::kHeight / 4));

    movie->Pause();
    Release(movie);
    movie->DisableTransparentColorKey();
    GFXTexture* texture = movie->GetTexture();
    ASSERT_NE(texture, nullptr);
    const std::string texels = Texels(texture);
    ASSERT_EQ(texels.size(), kTextureBytes);
    for (size_t i = 3; i < kTextureBytes; i += 4)
        ASSERT_EQ(uint8_t(texels[i]), 255) << i;
}

TEST_F(MovieFixture, LateFramesAreDecodedUnshownUntilOneIsDue)
{
    const std::string clip = MovieClips::Clip("checker");
    MOVMovie* movie = OpenHeld(clip, "late.ogg");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(StepAt(movie, 0.0f));
    // The next frame is not due before the cursor: nothing is buffered.
    movie->SetPlaybackClock(0.02f);
    EXPECT_FALSE(movie->BufferFrame());

    // At 1.00 s the frames due at 0.08 to 0.96 s (0.92 s among them) are late: they are
    // decoded without being shown, and the first frame not yet late is shown.
    ASSERT_TRUE(StepAt(movie, 1.0f));
    const float cursor = movie->GetPlaybackCursorInSeconds();
    EXPECT_GE(cursor, 0.999f);
    EXPECT_LE(cursor, 1.041f);
    const int frame = FrameAt(cursor);
    EXPECT_TRUE(FrameBuffer(movie) == MovieClips::Expected(clip, frame, kTextureWidth, kTextureHeight)) << frame;
}

TEST_F(MovieFixture, StopRewindsToTheFirstFrameAndTheEndPausesWithProgressOne)
{
    const std::string clip = MovieClips::Clip("checker");
    MOVMovie* movie = OpenHeld(clip, "stop.ogg");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(StepAt(movie, 0.0f));
    ASSERT_TRUE(StepAt(movie, 0.5f));
    EXPECT_GT(movie->GetPlaybackProgress(), 0.0f);
    EXPECT_LT(movie->GetPlaybackProgress(), 1.0f);

    // Stop, draw: the movie is back at its start, paused, its picture black.
    Release(movie);
    movie->Stop();
    GFXTexture* texture = movie->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_FALSE(movie->IsStopPending());
    EXPECT_EQ(movie->GetPlaybackClock(), 0.0f);
    EXPECT_EQ(movie->GetPlaybackCursorInSeconds(), 0.0f);
    EXPECT_TRUE(IsOpaqueBlack(Texels(texture)));

    // Play: the first frame again.
    oHeld.HoldAsItIs(movie);
    EXPECT_TRUE(movie->Play());
    ASSERT_TRUE(StepAt(movie, 0.0f));
    EXPECT_TRUE(FrameBuffer(movie) == MovieClips::Expected(clip, 0, kTextureWidth, kTextureHeight));

    // Past the last frame the loaded file ends: the movie pauses itself, progress 1.
    for (int step = 0; step < 20 && movie->GetPlaybackProgress() < 1.0f; ++step)
        StepAt(movie, 10.0f);
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_EQ(movie->GetPlaybackProgress(), 1.0f);
}

// A clip repeated end to end: each copy numbers its pages from 0 again, so every copy
// after the first starts with a gap in the page numbering, which libogg reports once.
// Buffering passes over the gap to the packets after it, so playing the file through
// takes time in proportion to its length: four times the copies take about four times
// as long, where feeding more data at each gap piled the queued packets up in libogg
// and grew with the square of the file.
TEST_F(MovieFixture, PlayingThroughGapsInThePageNumberingGrowsLinearlyWithTheFile)
{
    const std::string clip = Quarrion::Tests::ReadWholeFile(MovieClips::Clip("grey", false, 4));
    ASSERT_FALSE(clip.empty());
    const int few = std::max(1, int((700u << 10) / clip.size()));
    const int copies[2] = {few, 4 * few};
    std::string names[2];
    for (int k = 0; k < 2; ++k)
    {
        std::string repeated;
        for (int i = 0; i < copies[k]; ++i)
            repeated += clip;
        names[k] = "repeated" + std::to_string(copies[k]) + ".ogg";
        oFolder.WriteFile(names[k], repeated);
    }
    // The shortest of three plays through, each on a fresh open, in processor seconds.
    const auto playThrough = [&](int k) {
        double shortest = 1e9;
        for (int run = 0; run < 3; ++run)
        {
            MOVMovie* movie = oHeld.Hold(pPlayer->OpenExternalMovie(String(names[k].c_str())));
            EXPECT_NE(movie, nullptr);
            if (!movie)
                return shortest;
            aOpened.push_back(movie);
            const auto start = std::chrono::steady_clock::now();
            const double processorStart = Quarrion::Tests::ProcessorSeconds();
            // Every frame is late: the steps only buffer and decode. The time limit
            // catches a stall, not slowness.
            while (!movie->IsPaused() && std::chrono::steady_clock::now() - start < std::chrono::seconds(300))
                StepAt(movie, 1e6f);
            shortest = std::min(shortest, Quarrion::Tests::ProcessorSeconds() - processorStart);
            EXPECT_TRUE(movie->IsPaused()) << copies[k] << " copies";
            EXPECT_EQ(movie->GetPlaybackProgress(), 1.0f);
            Release(movie);
            movie->Stop();
        }
        return shortest;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(8.0, 0.25, playThrough);
    RecordProperty("small_seconds", std::to_string(times.fFirst));
    RecordProperty("large_seconds", std::to_string(times.fSecond));
    // Linear: about 4; with the square of the file: 16 (0.25 s and 4.4 s here before
    // gaps were passed over). The quarter second absorbs a loaded machine's stalls.
    EXPECT_LT(times.fSecond, times.fFirst * 8.0 + 0.25)
        << times.fFirst << " s for " << copies[0] << " copies, " << times.fSecond << " s for four times";
}

TEST_F(MovieFixture, MovieThreadPlaysARegisteredMovieToItsEnd)
{
    MOVMovie* movie = Open(MovieClips::Clip("checker"), "thread.ogg");
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(pPlayer->IsThreadRunning());
    EXPECT_EQ(pPlayer->GetRegisteredMovieCount(), 1u);
    // Registering again keeps one entry.
    pPlayer->RegisterMovie(movie);
    EXPECT_EQ(pPlayer->GetRegisteredMovieCount(), 1u);
    // 1.2 s of movie; the main thread draws meanwhile, reads how far the movie has come
    // and turns the colour key on and off while the thread converts frames.
    // The key changes half-way between uploads, while the thread may be converting.
    for (int i = 0; i < 400 && !movie->IsPaused(); ++i)
    {
        movie->GetTexture();
        EXPECT_LE(movie->GetPlaybackProgress(), 1.0f);
        EXPECT_LE(movie->GetBufferringProgress(), 1.0f);
        EXPECT_GE(movie->GetPlaybackCursorInSeconds(), 0.0f);
        usleep(5000);
        if (i % 2)
            movie->DisableTransparentColorKey();
        else
            movie->EnableTransparentColorKey(GFXColor(0x00FF0010));
        usleep(5000);
    }
    // Once the movie is seen paused at its end, its progress reads 1.
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_EQ(movie->GetPlaybackProgress(), 1.0f);
    // A paused movie's clock stands.
    const float clock = movie->GetPlaybackClock();
    usleep(20000);
    EXPECT_EQ(movie->GetPlaybackClock(), clock);

    // Without movies the thread ends by itself; the next registration starts it again.
    pPlayer->UnregisterMovie(movie);
    EXPECT_TRUE(Quarrion::Tests::WaitUntil([this] { return !pPlayer->IsThreadRunning(); }));
    pPlayer->RegisterMovie(movie);
    EXPECT_TRUE(pPlayer->IsThreadRunning());
}

// A registration may meet the movie thread at any point of its last pass, which found
// the list empty: the listed movie must find a running thread whatever the point.
TEST_F(MovieFixture, ARegistrationWhileTheThreadEndsIsServed)
{
    MOVMovie* movie = Open(MovieClips::Clip("checker"), "ending.ogg");
    ASSERT_NE(movie, nullptr);
    movie->Pause();
    for (int round = 0; round < 400; ++round)
    {
        pPlayer->UnregisterMovie(movie);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5 * (round % 400));
        while (std::chrono::steady_clock::now() < until)
        {
        }
        pPlayer->RegisterMovie(movie);
        usleep(3000);
        ASSERT_EQ(pPlayer->GetRegisteredMovieCount(), 1u);
        ASSERT_TRUE(pPlayer->IsThreadRunning()) << "round " << round;
    }
}

// A movie file that a download brings in as the test allows: served through the
// download cache's hook, which the file manager's thread asks for more.
struct StreamedDownload
{
    std::string sBytes;
    std::atomic<size_t> iAllowed{0};
    std::atomic<size_t> iServed{0};

    static bool Serve(String&, Buffer* image, float* progress, uint32_t&, uint32_t& sourceSize, void* owner)
    {
        auto* self = static_cast<StreamedDownload*>(owner);
        sourceSize = uint32_t(self->sBytes.size());
        *progress = 0.5f;
        // Room for the whole file and a quarter more, as a download buffer would have.
        image->Reserve(uint32_t(self->sBytes.size() + self->sBytes.size() / 4));
        const size_t served = self->iServed.load(), allowed = self->iAllowed.load();
        if (allowed > served && image->AddData(uint32_t(allowed - served), self->sBytes.data() + served))
            self->iServed.store(allowed);
        return true;
    }
};

TEST_F(MovieFixture, StalledDownloadPrebuffersAfterTwoSecondsOfLagAndResumes)
{
    StreamedDownload download;
    download.sBytes = Quarrion::Tests::ReadWholeFile(MovieClips::Clip("checker", false, 100));
    ASSERT_GT(download.sBytes.size(), 60000u);
    // The headers and the first frames, and less than one feeding step more.
    download.iAllowed = 16384 + 4000;
    File::SetOpenCacheFileCallback(&StreamedDownload::Serve, &download);
    struct HookRemover
    {
        ~HookRemover() { File::SetOpenCacheFileCallback(nullptr, nullptr); }
    } hookRemover;
    auto* movie =
        static_cast<MOVMovie*>(oKernel.GetResourceFactory()->GetResource(Resource::kTypeMovie, String("Download")));
    ASSERT_NE(movie, nullptr);
    aOpened.push_back(movie);
    oHeld.HoldAsItIs(movie);
    ASSERT_TRUE(movie->IsStreamOpen());
    // (The movie thread may have shown the first frame before the movie was held.)
    StepAt(movie, 0.0f);
    EXPECT_GT(movie->GetPlaybackCursorInSeconds(), 0.0f);

    // The frames that arrived play; then the video stands while the clock runs on.
    float clock = 0.0f;
    while (clock < 1.5f)
        StepAt(movie, clock += 0.04f);
    const float stalled = movie->GetPlaybackCursorInSeconds();
    EXPECT_GT(stalled, 0.2f);
    EXPECT_LT(stalled, 1.2f);
    EXPECT_FALSE(movie->IsPrebuffering());
    while (clock < stalled + 1.9f)
        StepAt(movie, clock += 0.04f);
    EXPECT_FALSE(movie->IsPrebuffering()) << clock;
    while (clock < stalled + 2.2f)
        StepAt(movie, clock += 0.04f);
    EXPECT_TRUE(movie->IsPrebuffering()) << clock;
    EXPECT_EQ(movie->GetPlaybackCursorInSeconds(), stalled);
    EXPECT_FALSE(movie->TryEndPrebuffering());

    // The rest arrives: buffering, the movie catches up with its clock. It goes on only
    // once more than half of its stream buffer (the first piece of a streamed file, far
    // larger than this clip) is loaded, or all of it was fed.
    download.iAllowed = download.sBytes.size();
    Quarrion::Tests::WaitUntil([&] { return download.iServed.load() >= download.sBytes.size(); });
    ASSERT_EQ(download.iServed.load(), download.sBytes.size());
    for (int step = 0; step < 10 && movie->GetPlaybackCursorInSeconds() < clock; ++step)
        movie->BufferFrame();
    EXPECT_GE(movie->GetPlaybackCursorInSeconds(), clock);
    EXPECT_GT(movie->GetPlaybackCursorInSeconds(), stalled + 2.0f);
    EXPECT_LT(movie->GetBufferringProgress(), 0.5f);
    EXPECT_FALSE(movie->TryEndPrebuffering());
}

TEST_F(MovieFixture, OpenFailsForAudioOnlyMissingAndUnsupportedFiles)
{
    struct Row
    {
        const char* pName;
        std::string sSource;
        const char* pWarning;
    };
    const Row rows[] = {
        {"audio.ogg", MovieClips::AudioOnly(), "Error while opening movie 'audio.ogg'"},
        {"garbage.ogg", MovieClips::Wav(), "Error while opening movie 'garbage.ogg'"},
        {"missing.ogg", "", "Error while opening movie 'missing.ogg'"},
        {"clip.avi", MovieClips::Clip("grey"), "Error while opening movie 'clip.avi' : unsupported file extension."},
        {"../clip.ogg", "", "Error while opening movie '../clip.ogg' : the name leaves the work folder."},
        {"ogg", "", nullptr},
    };
    for (const Row& row : rows)
    {
        Quarrion::Tests::LogCapture log;
        if (!row.sSource.empty())
            std::filesystem::copy_file(row.sSource, oFolder.Join(row.pName),
                                       std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(pPlayer->OpenExternalMovie(String(row.pName)), nullptr) << row.pName;
        const auto warnings = log.Warnings();
        if (row.pWarning)
        {
            ASSERT_FALSE(warnings.empty()) << row.pName;
            EXPECT_EQ(warnings.back().sText, row.pWarning);
            EXPECT_EQ(warnings.back().iCategory, 3);
        }
        else
            EXPECT_TRUE(warnings.empty()) << row.pName;
    }
    // An upper-case extension opens.
    EXPECT_NE(Open(MovieClips::Clip("grey"), "LOUD.OGG"), nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
