// The sample game played with the keyboard: the player runs in a window on a virtual X
// display (Xvfb, with openbox managing the windows), and xdotool presses the keys as a
// user would, once the sample has begun.
#include "Shell/VirtualDesktopSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

// A "Mover: pushed to X Z after N moves" line of a log.
struct SampleKeysPush
{
    float x = 0.0f;
    float z = 0.0f;
    float moves = 0.0f;
};

std::vector<SampleKeysPush> SampleKeysPushes(const std::string& log)
{
    std::vector<SampleKeysPush> pushes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t at = line.find("Mover: pushed to ");
        SampleKeysPush push;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Mover: pushed to %f %f after %f moves", &push.x, &push.z, &push.moves) == 3)
            pushes.push_back(push);
    }
    return pushes;
}

class SampleKeys : public VirtualDesktop
{
};

TEST_F(SampleKeys, ArrowKeysPushTheMoverAndEscapeEndsThePlayer)
{
    // Once the sample runs (its ball rests): focus its window, then Right twice and Up
    // once, each key held down until its push is logged, as a hand holds a key until
    // the game answers (a frame may take seconds on a loaded machine: a key held for a
    // set time could go unseen); then Escape, held until the player ends.
    const std::vector<std::string> keys = {"Right", "Right", "Up", "Escape"};
    size_t step = 0;
    bool held = false;
    auto play = [&] {
        const std::string log = Log();
        if (log.find("Sample: ball at rest") == std::string::npos || step >= keys.size())
            return false;
        if (!held)
        {
            const std::string window = DesktopFirstWindow(Xdotool("search --onlyvisible --name Sample"));
            if (window.empty())
                return false;
            if (step == 0)
                Xdotool("windowactivate --sync " + window);
            Xdotool("keydown " + keys[step]);
            held = true;
        }
        else if (step + 1 < keys.size() && SampleKeysPushes(log).size() > step)
        {
            Xdotool("keyup " + keys[step]);
            held = false;
            ++step;
        }
        return false;
    };
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", QUARRION_RESOURCES_DIR + "/Sample.zqk"}, "x11", play);
    if (held)
        Xdotool("keyup " + keys[step]);
    const std::string waited = step < keys.size() ? keys[step] + (held ? " held" : " not yet down") : "nothing";
    EXPECT_FALSE(run.bTimedOut) << "at " << waited << "\n" << Log();
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    const std::vector<SampleKeysPush> pushes = SampleKeysPushes(Log());
    ASSERT_EQ(pushes.size(), 3u) << Log();
    // Right: half a unit along x, besides the 0.01 the mover goes by itself at each of
    // its moves in between; Up: half a unit along -z.
    const float movesBetween = pushes[1].moves - pushes[0].moves;
    EXPECT_GE(movesBetween, 0.0f);
    EXPECT_NEAR(pushes[1].x - pushes[0].x, 0.5f + 0.01f * movesBetween, 0.01f) << Log();
    EXPECT_NEAR(pushes[0].z, 0.0f, 1e-3f);
    EXPECT_NEAR(pushes[2].z, -0.5f, 1e-3f);
    EXPECT_NE(Log().find("Sample: Escape pressed, quitting"), std::string::npos) << Log();
}

} // namespace
} // namespace Quarrion::Shell::Tests
