#pragma once

// The player on a virtual X display, as a user sees it: Xvfb, with or without openbox
// managing the windows, and xdotool looking at the windows and pressing keys as a user
// would.
#include "Shell/PlayerProcessSupport.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Quarrion::Shell::Tests
{

using Quarrion::Tests::DesktopFirstWindow;
using Quarrion::Tests::DesktopXdotool;

// What a virtual desktop is: its screen's size, and whether a window manager runs.
struct DesktopSetup
{
    int iWidth = 800;
    int iHeight = 600;
    bool bWindowManager = true;
};

inline std::string DesktopSetupName(const DesktopSetup& setup)
{
    return std::to_string(setup.iWidth) + "x" + std::to_string(setup.iHeight) +
           (setup.bWindowManager ? "_openbox" : "_without_a_window_manager");
}

// A player run on a display of the test's own (800 by 600, managed by openbox, unless
// the fixture sets oSetup otherwise before SetUp).
class VirtualDesktop : public PlayerProcess
{
protected:
    void SetUp() override
    {
        for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox"})
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(oDisplay.Start(oSetup.iWidth, oSetup.iHeight, oSetup.bWindowManager)) << oDisplay.Why();
        sDisplay = oDisplay.Name();
        setenv("DISPLAY", sDisplay.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("DISPLAY");
        oDisplay.Stop();
    }

    std::string Xdotool(const std::string& arguments) const { return DesktopXdotool(sDisplay, arguments); }

    DesktopSetup oSetup;
    std::string sDisplay;
    Quarrion::Tests::VirtualDisplay oDisplay;
};

} // namespace Quarrion::Shell::Tests
