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
    FullScreenStart() { oSetup = GetParam(); }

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
    // The bounding box of the screen's pixels that are not black, from a screenshot of
    // the whole X screen, as "left top right bottom"; empty when it cannot be read.
    std::string LitArea() const
    {
        const std::string command =
            "import -display " + sDisplay +
            " -window root png:- 2>/dev/null | /usr/bin/python3 -c 'import io, sys\n"
            "from PIL import Image\n"
            "image = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert(\"L\")\n"
            "print(*(image.point(lambda v: 255 if v > 8 else 0).getbbox() or (0, 0, 0, 0)))'";
        const std::optional<std::string> output = Quarrion::Tests::RunCommand(command);
        return output ? output->substr(0, output->find('\n')) : std::string();
    }
    // The window covers the screen, and the picture fills it to its edges (not the lower
    // left quarter of a picture made for the screen in a window of half its size).
    bool CoversTheScreen(ShownWindow& shown) const
    {
        if (!shown.bMapped || shown.iX != 0 || shown.iY != 0 || shown.iWidth != oSetup.iWidth ||
            shown.iHeight != oSetup.iHeight)
            return false;
        shown.sLitArea = LitArea();
        return shown.sLitArea == "0 0 " + std::to_string(oSetup.iWidth) + " " + std::to_string(oSetup.iHeight);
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
    // seconds on a loaded machine: a key held for a set time could go unseen.
    struct Step
    {
        const char* sName;
        std::function<bool(ShownWindow&)> fExpected;
        std::string sKey;
    };

    // Plays the sample with the arguments: once its ball rests, each step waits for the
    // window to show as the step expects, then holds its key down. The last step's key
    // (Escape) ends the player. A wait in vain is cut by the player's hang catcher.
    void Play(const std::vector<std::string>& arguments, const std::vector<Step>& steps)
    {
        size_t step = 0;
        bool held = false;
        ShownWindow last;
        auto play = [&] {
            if (step >= steps.size() || Log().find("Sample: ball at rest") == std::string::npos)
                return false;
            last = Look();
            if (!held && steps[step].fExpected(last))
            {
                Xdotool("keydown " + steps[step].sKey);
                held = true;
            }
            else if (held && step + 1 < steps.size() && steps[step + 1].fExpected(last))
            {
                Xdotool("keyup " + steps[step].sKey);
                held = false;
                ++step;
            }
            return false;
        };
        PlayerRun run = Run(arguments, "x11", play);
        if (held)
            Xdotool("keyup " + steps[step].sKey);
        const std::string where = held ? "the end, " + steps[step].sKey + " held" : steps[step].sName;
        EXPECT_TRUE(held && step + 1 == steps.size()) << "stopped waiting for " << where << ": " << last.Describe();
        EXPECT_FALSE(run.bTimedOut) << "waiting for " << where << ": " << last.Describe() << "\n" << Log();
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
