// The player started full screen, as a user starts it without a configuration file, on
// a virtual X display (Xvfb, with openbox managing the windows): what the screen shows
// of its window, told by xdotool, and the keys it takes, pressed as a user would. And
// the same start without any display.
#include "Shell/VirtualDesktopSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

// What the display shows of the player's window.
struct ShownWindow
{
    std::string sId;
    bool bMapped = false;
    int iX = -1;
    int iY = -1;
    int iWidth = 0;
    int iHeight = 0;
    std::string sFocus;

    std::string Describe() const
    {
        std::ostringstream text;
        text << "window '" << sId << "' " << (bMapped ? "mapped" : "not mapped") << " at " << iX << "," << iY << ", "
             << iWidth << "x" << iHeight << "; focus on '" << sFocus << "'";
        return text.str();
    }
};

class FullScreenStart : public VirtualDesktop
{
protected:
    // Each step of a run waits this long at most for what it expects: a hang catcher.
    static constexpr std::chrono::seconds kStepLimit{120};

    // The player's window (found by its title, the pack's path, mapped or not).
    ShownWindow Look() const
    {
        ShownWindow shown;
        shown.sId = DesktopFirstWindow(Xdotool("search --name Sample.zqk"));
        if (shown.sId.empty())
            return shown;
        const std::string visible = Xdotool("search --onlyvisible --name Sample.zqk");
        shown.bMapped = ("\n" + visible).find("\n" + shown.sId + "\n") != std::string::npos;
        const std::string geometry = Xdotool("getwindowgeometry " + shown.sId);
        const size_t position = geometry.find("Position:");
        const size_t size = geometry.find("Geometry:");
        if (position != std::string::npos)
            std::sscanf(geometry.c_str() + position, "Position: %d,%d", &shown.iX, &shown.iY);
        if (size != std::string::npos)
            std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &shown.iWidth, &shown.iHeight);
        shown.sFocus = DesktopFirstWindow(Xdotool("getwindowfocus"));
        return shown;
    }
    static bool CoversTheScreen(const ShownWindow& shown)
    {
        return shown.bMapped && shown.iX == 0 && shown.iY == 0 && shown.iWidth == kScreenWidth &&
               shown.iHeight == kScreenHeight;
    }
    // Without a configuration file the window's desktop size is half the screen's.
    static bool ShowsAtTheWindowedSize(const ShownWindow& shown)
    {
        return shown.bMapped && shown.iWidth == kScreenWidth / 2 && shown.iHeight == kScreenHeight / 2;
    }

    // One step of a run: once the window shows as expected, the keys are pressed.
    struct Step
    {
        const char* sName;
        std::function<bool(const ShownWindow&)> fExpected;
        std::vector<std::string> aKeys;
    };

    // Plays the sample with the arguments: once its ball rests, each step waits for the
    // window to show as the step expects, then presses the step's keys; the last step's
    // keys end the player. A step that waits in vain asks the player to quit.
    void Play(const std::vector<std::string>& arguments, const std::vector<Step>& steps)
    {
        size_t step = 0;
        bool waitedInVain = false;
        ShownWindow last;
        auto stepStart = std::chrono::steady_clock::now();
        auto play = [&] {
            if (step >= steps.size() || Log().find("Sample: ball at rest") == std::string::npos)
                return false;
            last = Look();
            if (!steps[step].fExpected(last))
            {
                waitedInVain = std::chrono::steady_clock::now() - stepStart > kStepLimit;
                return waitedInVain;
            }
            for (const std::string& key : steps[step].aKeys)
                Press(key);
            ++step;
            stepStart = std::chrono::steady_clock::now();
            return false;
        };
        PlayerRun run = Run(arguments, "x11", play);
        const std::string where = step < steps.size() ? steps[step].sName : "the end";
        EXPECT_FALSE(waitedInVain) << "waiting for " << where << ": " << last.Describe();
        EXPECT_EQ(step, steps.size()) << "stopped waiting for " << where << ": " << last.Describe();
        EXPECT_FALSE(run.bTimedOut) << "waiting for " << where << ": " << last.Describe() << "\n" << Log();
        EXPECT_EQ(run.iStatus, 0) << run.sErrors;
        EXPECT_NE(Log().find("Sample: Escape pressed, quitting"), std::string::npos) << Log();
    }
};

// The user's first command: the pack alone. The window is never activated by the test:
// the key reaches the player because its full-screen window has the keyboard.
TEST_F(FullScreenStart, TheDefaultStartCoversTheScreenAndTakesTheKeys)
{
    Play({QUARRION_RESOURCES_DIR + "/Sample.zqk"}, {{"full screen", CoversTheScreen, {"Escape"}}});
}

// Alt+Return switches the player to windowed and back, twice: each time the window
// shows at its desktop size, then covers the screen again, and it still takes the keys.
TEST_F(FullScreenStart, SwitchedToWindowedItShowsAtItsWindowedSizeAndBack)
{
    Play({"-f", "1", QUARRION_RESOURCES_DIR + "/Sample.zqk"},
         {{"full screen", CoversTheScreen, {"alt+Return"}},
          {"windowed", ShowsAtTheWindowedSize, {"alt+Return"}},
          {"full screen again", CoversTheScreen, {"alt+Return"}},
          {"windowed again", ShowsAtTheWindowedSize, {"Escape"}}});
}

// Without a display (SDL's offscreen driver) the default full-screen start plays all
// the same: the sample that stops itself after its frames ends with status 0.
class HeadlessStart : public PlayerProcess
{
};

TEST_F(HeadlessStart, TheDefaultStartPlaysWithoutADisplay)
{
    const std::string pack = oGames.Join("SampleFrames.zqk");
    std::filesystem::copy_file(QUARRION_TEST_PACKS_DIR + "/SampleFrames.zqk", pack);
    std::filesystem::copy_file(QUARRION_RESOURCES_DIR + "/KVXStartup.zqk", oGames.Join("KVXStartup.zqk"));
    PlayerRun run = Run({pack}, "offscreen");
    EXPECT_FALSE(run.bTimedOut) << Log();
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    EXPECT_NE(Log().find("Sample: frame limit reached"), std::string::npos) << Log();
}

} // namespace
} // namespace Quarrion::Shell::Tests
