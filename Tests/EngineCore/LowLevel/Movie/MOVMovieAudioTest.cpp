// A movie's Vorbis track through the sound device's movie slot into the loopback
// output, compared with the WAV it was encoded from.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The first index whose magnitude reaches threshold, or -1.
int Onset(const std::vector<float>& samples, float threshold)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) >= threshold)
            return int(i);
    return -1;
}

// The normalised correlation of length samples of a from offsetA and of b from offsetB.
double Correlation(const std::vector<float>& a, int offsetA, const std::vector<float>& b, int offsetB, int length)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double x = a[size_t(offsetA + i)], y = b[size_t(offsetB + i)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

using MovieAudio = SoundDeviceFixture;

TEST_F(MovieAudio, VorbisTrackReachesTheLoopbackOutput)
{
    // A movie opens with its texture, which the graphics device makes.
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice()));
    std::filesystem::copy_file(MovieClips::Clip("grey", true), oFolder.Join("sound.ogg"));
    MOVMovie* movie = oKernel.GetMOVPlayer()->OpenExternalMovie(String("sound.ogg"));
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->HasAudioStream());
    EXPECT_EQ(movie->GetAudioChannelCount(), 1u);
    EXPECT_EQ(movie->GetAudioFrequency(), 44100u);
    EXPECT_GT(movie->GetAudioNominalBitRate(), 0u);

    // The test is the movie thread: one frame duration of clock per step, and the
    // sound device's update and a frame duration of mix after each. The movie thread
    // may have begun the movie since it opened: it is rewound and held first.
    HeldMovies held;
    held.Hold(movie);
    std::vector<float> rendered;
    for (int step = 0; step < 40; ++step)
    {
        movie->SetPlaybackClock(float(step) * 0.04f);
        movie->BufferAndDecodeAudio();
        movie->BufferFrame();
        movie->DecodeFrame();
        pDevice->Update(Vector3(), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f));
        const std::vector<int16_t> mix = oOutput.Render(1764);
        for (size_t i = 0; i < mix.size(); i += 2)
            rendered.push_back(float(mix[i]) / 32768.0f);
    }
    held.ReleaseAll();
    movie->Release();

    const std::string wav = SoundFixtures::Bytes(MovieClips::Wav());
    std::vector<float> source;
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
        source.push_back(float(int16_t(uint8_t(wav[i]) | (uint8_t(wav[i + 1]) << 8))) / 32768.0f);

    // The chirp starts after 0.1 s of silence in both; around the onsets the two agree.
    const int sourceOnset = Onset(source, 0.1f);
    const int renderedOnset = Onset(rendered, 0.05f);
    ASSERT_NEAR(sourceOnset, 4410, 32);
    ASSERT_GE(renderedOnset, 0);
    const int length = 22050;
    ASSERT_LT(size_t(renderedOnset + 64 + length), rendered.size());
    double best = 0.0;
    for (int lag = -64; lag <= 64; ++lag)
        if (renderedOnset + lag >= 0)
            best = std::max(best, Correlation(source, sourceOnset, rendered, renderedOnset + lag, length));
    EXPECT_GT(best, 0.9);
}

// A short clip with sound (four frames, a tenth of a second of sound) repeated 400
// times end to end: each copy numbers its pages from 0 again, so the sound of every copy
// after the first starts with a gap in the page numbering, which libogg reports once.
// Decoding passes over the gap to the packets after it, so playing the file through
// costs a few times what one clip of the same length without gaps costs (each copy
// carries its headers again: three to four times here). Feeding another chunk at each
// gap instead ran the reading further ahead of the decoding at every copy, and libogg
// moves all that is queued at each page it takes in: forty times here.
TEST_F(MovieAudio, PlayingThroughGapsInTheSoundsPageNumberingStaysNearAClipWithoutGaps)
{
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice()));
    constexpr int kCopies = 400;
    const std::string clip = Quarrion::Tests::ReadWholeFile(MovieClips::Clip("grey", true, 4, 100));
    ASSERT_FALSE(clip.empty());
    std::string repeated;
    for (int i = 0; i < kCopies; ++i)
        repeated += clip;
    std::ofstream(oFolder.Join("gaps.ogg"), std::ios::binary) << repeated;
    std::filesystem::copy_file(MovieClips::Clip("grey", true, 4 * kCopies, 100 * kCopies), oFolder.Join("whole.ogg"));
    // The shortest of three plays through, each on a fresh open, in processor seconds:
    // the file without gaps first, then the one with them.
    const char* const names[2] = {"whole.ogg", "gaps.ogg"};
    const auto playThrough = [&](int k) {
        const char* name = names[k];
        double shortest = 1e9;
        for (int run = 0; run < 3; ++run)
        {
            MOVMovie* movie = oKernel.GetMOVPlayer()->OpenExternalMovie(String(name));
            EXPECT_NE(movie, nullptr);
            if (!movie)
                return shortest;
            HeldMovies held;
            held.Hold(movie);
            EXPECT_TRUE(movie->HasAudioStream());
            // The clock a second further at each step, as the movie thread would move it
            // on a late movie: the sound decodes up to it (the samples near it are
            // dropped, as no device takes them) and the late frames are passed over,
            // until the file ends. The step limit catches a stall, not slowness.
            const double start = Quarrion::Tests::ProcessorSeconds();
            for (int step = 0; step < 100000 && !movie->IsPaused(); ++step)
            {
                movie->SetPlaybackClock(float(step));
                movie->BufferAndDecodeAudio();
                movie->ClearDecodedAudioBuffer();
                StepMovieAt(movie, float(step));
            }
            shortest = std::min(shortest, Quarrion::Tests::ProcessorSeconds() - start);
            EXPECT_TRUE(movie->IsPaused()) << name;
            EXPECT_GE(movie->GetPlaybackProgress(), 0.99f) << name;
            held.ReleaseAll();
            movie->Release();
        }
        return shortest;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(10.0, 0.05, playThrough);
    RecordProperty("gaps_seconds", std::to_string(times.fSecond));
    RecordProperty("whole_seconds", std::to_string(times.fFirst));
    EXPECT_LT(times.fSecond, 10.0 * times.fFirst + 0.05)
        << times.fSecond << " s with gaps, " << times.fFirst << " s without";
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
