// The player on the packs the project ships: the start-up pack launching the sample
// game, whose script logs what it sees, and the variant that stops by itself.
#include "Shell/PlayerProcessSupport.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

const std::string kResources = QUARRION_RESOURCES_DIR;

class PlayerContent : public PlayerProcess
{
protected:
    // The texts of the log's lines, without their time stamps and level marks.
    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> texts;
        std::istringstream lines(Log());
        std::string line;
        while (std::getline(lines, line))
        {
            size_t stamp = line.find("] ");
            texts.push_back(stamp == std::string::npos ? line : line.substr(stamp + 6));
        }
        return texts;
    }
    // Where each expected beginning first stands among the lines, in order; -1 for one
    // missing or out of order.
    std::vector<int> PositionsInOrder(const std::vector<std::string>& beginnings) const
    {
        std::vector<std::string> texts = LogTexts();
        std::vector<int> positions;
        size_t next = 0;
        for (const std::string& beginning : beginnings)
        {
            size_t found = next;
            while (found < texts.size() && texts[found].rfind(beginning, 0) != 0)
                ++found;
            positions.push_back(found < texts.size() ? static_cast<int>(found) : -1);
            next = found < texts.size() ? found + 1 : next;
        }
        return positions;
    }
    std::string LineStarting(const std::string& beginning) const
    {
        for (const std::string& text : LogTexts())
            if (text.rfind(beginning, 0) == 0)
                return text;
        return std::string();
    }
};

TEST_F(PlayerContent, TheStartUpPackLaunchesTheSampleGameWhoseBallComesToRest)
{
    const std::string pack = kResources + "/Sample.zqk";
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", pack}, "offscreen",
                        [&] { return Log().find("Sample: ball at rest") != std::string::npos; });
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0);

    // Loading goes from the start-up pack (states 1 and 2) through the launch (3) to
    // the sample game (4 and 5), whose handlers then run in frame order.
    const std::vector<std::string> expected = {
        "Loading file://" + kResources + "/KVXStartup.zqk",
        "file://" + kResources + "/KVXStartup.zqk loaded",
        "Loaded game 'Startup'",
        "Startup: loading",
        "Startup: launching file://" + pack,
        "Loading file://" + pack,
        "file://" + pack + " loaded",
        "Loaded game 'Sample'",
        "Sample: onInit",
        "Changing current user scene to : 'Playground'",
        "Sample: onSceneReady Playground",
        "Sample: first frame",
        "Sample: ball at rest at height ",
    };
    std::vector<int> positions = PositionsInOrder(expected);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_GE(positions[i], 0) << "missing or out of order: " << expected[i] << "\n" << Log();

    // The ball (radius 0.5) rests on the ground's top face at height 0; the mover went
    // 0.01 along x each frame from -3.
    std::string rest = LineStarting("Sample: ball at rest at height ");
    float height = 0.0f, mover = 0.0f;
    int frames = 0;
    ASSERT_EQ(std::sscanf(rest.c_str(), "Sample: ball at rest at height %f after %d.00000 frames, mover at %f",
                          &height, &frames, &mover),
              3)
        << rest;
    EXPECT_NEAR(height, 0.5f, 0.05f);
    EXPECT_NEAR(mover, -3.0f + 0.01f * static_cast<float>(frames), 0.01f);
    EXPECT_EQ(Log().find("XXX "), std::string::npos) << Log();
}

TEST_F(PlayerContent, TheFrameLimitedSampleStopsByItself)
{
    const std::string pack = QUARRION_TEST_PACKS_DIR + "/SampleFrames.zqk";
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", pack});
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0);
    std::vector<int> positions = PositionsInOrder({"Sample: onInit", "Sample: frame limit reached"});
    EXPECT_GE(positions[0], 0) << Log();
    EXPECT_GE(positions[1], 0) << Log();
}

} // namespace
} // namespace Quarrion::Shell::Tests
