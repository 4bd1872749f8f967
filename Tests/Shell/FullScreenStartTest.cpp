// The player started full screen, as a user starts it without a configuration file, on
// a virtual X display (Xvfb) of two sizes, with openbox managing the windows and without
// any window manager (as in a session started by xinit): what the screen shows of its
// window, told by xdotool, what the picture lights of the screen, read back from the X
// server by ImageMagick, and the keys it takes, pressed as a user would. And the same
// start without any display.
#include "Shell/VirtualDesktopSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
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
    // The screen's pixels the picture lights (not black), as "left top right bottom";
    // read only once the window covers the screen.
    std::string sLitArea;

    std::string Describe() const
    {
        std::ostringstream text;
        text << "window '" << sId << "' " << (bMapped ? "mapped" : "not mapped") << " at " << iX << "," << iY << ", "
             << iWidth << "x" << iHeight << "; focus on '" << sFocus << "'";
        if (!sLitArea.empty())
            text << "; the picture lights " << sLitArea;
        return text.str();
    }
};

// The screen sizes and window managers the start is tried on.
const DesktopSetup kDesktops[] = {{1024, 768, false}, {1024, 768, true}, {1920, 1080, false}, {1920, 1080, true}};

std::string DesktopTestName(const testing::TestParamInfo<DesktopSetup>& info)
{
    return DesktopSetupName(info.param);
}

class FullScreenStart : public VirtualDesktop, public testing::WithParamInterface<DesktopSetup>
{
protected:
    FullScreenStart()
    {
        oSetup = GetParam();
        iScreenWidth = oSetup.iWidth;
        iScreenHeight = oSetup.iHeight;
    }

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
    // What the picture shows of the whole X screen, from a screenshot: the bounding box
    // of its pixels that are not black, as "left top right bottom", and whether the
    // sample's frame counter (its yellow text) shows in the screen's top-left corner,
    // where a picture drawn at the screen's size has it; a picture drawn larger than the
    // window shows only its lower-left part, without the counter. Empty when it cannot
    // be read.
    std::string LitArea() const
    {
        const std::string command =
            "import -display " + sDisplay +
            " -window root png:- 2>/dev/null | /usr/bin/python3 -c 'import io, sys\n"
            "from PIL import Image\n"
            "image = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert(\"RGB\")\n"
            "width, height = image.size\n"
            "corner = image.crop((0, 0, width * 2 // 5, height * 3 // 20))\n"
            "counter = any(r > 200 and g > 200 and b < 170 for r, g, b in corner.getdata())\n"
            "lit = image.convert(\"L\").point(lambda v: 255 if v > 8 else 0).getbbox() or (0, 0, 0, 0)\n"
            "print(*lit, end=\"\")\n"
            "print(\", the frame counter at the top left\" if counter else \", no frame counter at the top left\")'";
        const std::optional<std::string> output = Quarrion::Tests::RunCommand(command);
        return output ? output->substr(0, output->find('\n')) : std::string();
    }
    // The window covers the screen, and the picture fills it to its edges (not the lower
    // left quarter of a picture made for the screen in a window of half its size), whole
    // (not the lower-left part of a picture made for a larger screen).
    bool CoversTheScreen(ShownWindow& shown) const
    {
        if (!shown.bMapped || shown.iX != 0 || shown.iY != 0 || shown.iWidth != iScreenWidth ||
            shown.iHeight != iScreenHeight)
            return false;
        shown.sLitArea = LitArea();
        return shown.sLitArea == "0 0 " + std::to_string(iScreenWidth) + " " + std::to_string(iScreenHeight) +
                                     ", the frame counter at the top left";
    }
    // Sets the screen's size through RandR, as a user changing the resolution does;
    // false when the server refuses.
    bool SetScreenSize(int width, int height)
    {
        const std::string command = "DISPLAY=" + sDisplay + " /usr/bin/python3 " + QUARRION_SOURCE_DIR +
                                    "/Tests/Fixtures/Desktop/set_screen_size.py " + std::to_string(width) + " " +
                                    std::to_string(height) + " 2>&1";
        const std::optional<std::string> output = Quarrion::Tests::RunCommand(command);
        EXPECT_TRUE(output.has_value()) << command;
        if (!output)
            return false;
        iScreenWidth = width;
        iScreenHeight = height;
        return true;
    }
    // Without a configuration file the window's desktop size is half the screen's, a
    // quarter of it away from the left and top, where it goes back to without a window
    // manager (openbox places it as it likes).
    bool ShowsAtTheWindowedSize(const ShownWindow& shown) const
    {
        const bool placed = oSetup.bWindowManager || (shown.iX == oSetup.iWidth / 4 && shown.iY == oSetup.iHeight / 4);
        return shown.bMapped && placed && shown.iWidth == oSetup.iWidth / 2 && shown.iHeight == oSetup.iHeight / 2;
    }

    // One step of a run: once the window shows as expected, its key (or combination,
    // "alt+Return") goes down, and stays down until the window shows as the next step
    // expects. The engine reads the keys' state once a frame, and a frame may take
    // seconds on a loaded machine: a key held for a set time could go unseen. A step
    // with an action instead of a key does it once, and the next step is waited for.
    struct Step
    {
        const char* sName;
        std::function<bool(ShownWindow&)> fExpected;
        std::string sKey;
        std::function<void()> fAction = nullptr;
    };

    // Plays the sample with the arguments: once its ball rests, each step waits for the
    // window to show as the step expects, then holds its key down (or does its action).
    // The last step's key (Escape) ends the player. A wait in vain is cut by the
    // player's hang catcher, and told by the state waited for and the window's last
    // place and size seen during the wait.
    void Play(const std::vector<std::string>& arguments, const std::vector<Step>& steps)
    {
        size_t step = 0;
        bool held = false;
        // The last look that found the window and its geometry (the ones as the player
        // ends find none).
        ShownWindow lastSeen;
        auto play = [&] {
            if (step >= steps.size() || Log().find("Sample: ball at rest") == std::string::npos)
                return false;
            ShownWindow shown = Look();
            if (!held && steps[step].fExpected(shown))
            {
                if (steps[step].fAction)
                {
                    steps[step].fAction();
                    ++step;
                }
                else
                {
                    Xdotool("keydown " + steps[step].sKey);
                    held = true;
                }
            }
            else if (held && step + 1 < steps.size() && steps[step + 1].fExpected(shown))
            {
                Xdotool("keyup " + steps[step].sKey);
                held = false;
                ++step;
            }
            if (!shown.sId.empty() && shown.iWidth > 0)
                lastSeen = shown;
            return false;
        };
        PlayerRun run = Run(arguments, "x11", play);
        if (held)
            Xdotool("keyup " + steps[step].sKey);
        std::string waited;
        if (step >= steps.size())
            waited = "nothing (every step was done)";
        else if (!held)
            waited = std::string(steps[step].sName);
        else if (step + 1 < steps.size())
            waited = std::string(steps[step + 1].sName) + ", " + steps[step].sKey + " held";
        else
            waited = "the end, " + steps[step].sKey + " held";
        const std::string seen = lastSeen.sId.empty() ? "no window seen" : "last seen: " + lastSeen.Describe();
        EXPECT_TRUE(held && step + 1 == steps.size()) << "stopped waiting for " << waited << "; " << seen;
        EXPECT_FALSE(run.bTimedOut) << "waiting for " << waited << "; " << seen << "\n" << Log();
        EXPECT_EQ(run.iStatus, 0) << run.sErrors;
        EXPECT_NE(Log().find("Sample: Escape pressed, quitting"), std::string::npos) << Log();
    }

    std::function<bool(ShownWindow&)> FullScreen() const
    {
        return [this](ShownWindow& shown) { return CoversTheScreen(shown); };
    }
    std::function<bool(ShownWindow&)> Windowed() const
    {
        return [this](ShownWindow& shown) { return ShowsAtTheWindowedSize(shown); };
    }

    // The screen's size now (the setup's, until the test changes it).
    int iScreenWidth = 0;
    int iScreenHeight = 0;
};

// The user's first command: the pack alone. The window is never activated by the test:
// the key reaches the player because its full-screen window has the keyboard.
TEST_P(FullScreenStart, TheDefaultStartCoversTheScreenAndTakesTheKeys)
{
    Play({QUARRION_RESOURCES_DIR + "/Sample.zqk"}, {{"full screen", FullScreen(), "Escape"}});
}

INSTANTIATE_TEST_SUITE_P(Desktops, FullScreenStart, testing::ValuesIn(kDesktops), DesktopTestName);

// Alt+Return switches the player to windowed and back, twice: each time the window
// shows at its desktop size and place, then covers the screen again with the picture,
// and it still takes the keys. With and without a window manager, at one screen size
// each.
class FullScreenSwitch : public FullScreenStart
{
};

TEST_P(FullScreenSwitch, SwitchedToWindowedItShowsAtItsWindowedSizeAndBack)
{
    Play({"-f", "1", QUARRION_RESOURCES_DIR + "/Sample.zqk"}, {{"full screen", FullScreen(), "alt+Return"},
                                                            {"windowed", Windowed(), "alt+Return"},
                                                            {"full screen again", FullScreen(), "alt+Return"},
                                                            {"windowed again", Windowed(), "Escape"}});
}

INSTANTIATE_TEST_SUITE_P(Desktops, FullScreenSwitch,
                         testing::Values(DesktopSetup{1024, 768, false}, DesktopSetup{1920, 1080, true}),
                         DesktopTestName);

// Full screen follows the display: when the screen changes size under the game (the
// user changes the resolution, or docks a laptop), the window covers the new size and
// the picture fills it to its edges, with and without a window manager; and again when
// the screen takes its first size back.
class FullScreenFollowsTheDisplay : public FullScreenStart
{
};

TEST_P(FullScreenFollowsTheDisplay, WhenTheScreenChangesSizeTheWindowAndThePictureCoverTheNewSize)
{
    const int width = oSetup.iWidth;
    const int height = oSetup.iHeight;
    Play({QUARRION_RESOURCES_DIR + "/Sample.zqk"},
         {{"full screen", FullScreen(), "", [this] { SetScreenSize(1366, 768); }},
          {"full screen at 1366x768", FullScreen(), "", [this, width, height] { SetScreenSize(width, height); }},
          {"full screen at the first size again", FullScreen(), "Escape"}});
}

INSTANTIATE_TEST_SUITE_P(Desktops, FullScreenFollowsTheDisplay,
                         testing::Values(DesktopSetup{1920, 1080, false}, DesktopSetup{1920, 1080, true}),
                         DesktopTestName);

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
