// The sample's landing sound as the player plays it: the sample runs in this process,
// headless, its sound device playing into OpenAL Soft's loopback device, whose mix the
// test renders a frame's worth at a time (1/60 s) after each engine frame.
#include "Bench/SampleLongRun.h"
#include "Fakes/LoopbackSoundOutput.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// The root mean square of both channels of interleaved stereo samples.
double SampleSoundLevel(const std::vector<int16_t>& samples)
{
    double sum = 0.0;
    for (int16_t sample : samples)
        sum += double(sample) * double(sample);
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

bool SampleHasLanded()
{
    const std::vector<std::string>& messages = Bench::SampleRun::SampleMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [](const std::string& text) { return text.rfind("Sample: ball landed", 0) == 0; });
}

TEST(SampleSound, TheLandingSoundReachesTheOutputWithinAFewFramesOfTheFirstContact)
{
    constexpr int kSamplesPerFrame = Quarrion::Tests::LoopbackSoundOutput::kFrequency / 60;
    constexpr double kHeard = 100.0;
    TemporaryFolder home;
    ScopedEnvironment homeVariable("HOME", home.GetPath().c_str());
    ScopedEnvironment dataVariable("XDG_DATA_HOME", home.GetPath().c_str());
    Quarrion::Tests::LoopbackSoundOutput output;
    Bench::SampleRun run;
    // The sound device opens the output once the sample's pack has loaded.
    ASSERT_TRUE(run.Start(QUARRION_RESOURCES_DIR));
    int64_t landedAt = -1;
    int64_t heardAt = -1;
    double loudestBefore = 0.0;
    double loudest = 0.0;
    while (heardAt < 0 && run.GetFrame() < 600 && run.RunOneFrame())
    {
        if (landedAt < 0 && SampleHasLanded())
            landedAt = static_cast<int64_t>(run.GetFrame());
        const double level = SampleSoundLevel(output.Render(kSamplesPerFrame));
        loudest = std::max(loudest, level);
        if (landedAt < 0)
            loudestBefore = std::max(loudestBefore, level);
        else if (level > kHeard)
            heardAt = static_cast<int64_t>(run.GetFrame());
    }
    const bool opened = output.IsOpen();
    run.Stop();
    ASSERT_TRUE(opened);
    ASSERT_GT(landedAt, 0) << "the ball never landed";
    ASSERT_GT(heardAt, 0) << "nothing heard after the landing at frame " << landedAt << "; loudest " << loudest;
    EXPECT_LE(heardAt - landedAt, 3) << "landed at frame " << landedAt << ", heard at frame " << heardAt;
    EXPECT_LT(loudestBefore, kHeard / 4) << "sound before the ball landed";
}

} // namespace
} // namespace Quarrion::Shell::Tests
