#pragma once

// A main display with modes chosen by the test, installed for the life of the object.
// It switches nothing: it records the full-screen requests it was given.
#include "Platform/Display.h"

#include <vector>

namespace Quarrion::Tests
{

class FakeDisplay : public Platform::Display
{
public:
    FakeDisplay() { Display::SetMain(this); }
    ~FakeDisplay() override { Display::SetMain(nullptr); }
    FakeDisplay(const FakeDisplay&) = delete;
    FakeDisplay& operator=(const FakeDisplay&) = delete;

    bool GetCurrentMode(Platform::DisplayMode& mode) override
    {
        mode = oCurrent;
        return oCurrent.iWidth > 0;
    }
    bool GetModes(std::vector<Platform::DisplayMode>& modes) override
    {
        modes = aModes;
        return !modes.empty();
    }
    // The smallest listed mode at the depth that holds the size.
    bool GetClosestMode(int width, int height, int bitsPerPixel, Platform::DisplayMode& mode) override
    {
        const Platform::DisplayMode* best = nullptr;
        for (const Platform::DisplayMode& candidate : aModes)
            if (candidate.iBitsPerPixel == bitsPerPixel && candidate.iWidth >= width && candidate.iHeight >= height &&
                (!best || candidate.iWidth * candidate.iHeight < best->iWidth * best->iHeight))
                best = &candidate;
        if (!best)
            return false;
        mode = *best;
        return true;
    }
    bool EnterFullScreen(Platform::Window*, const Platform::DisplayMode& mode) override
    {
        aEntered.push_back(mode);
        return true;
    }
    bool LeaveFullScreen(Platform::Window*) override
    {
        ++iLeaveCount;
        return true;
    }

    Platform::DisplayMode oCurrent{1920, 1080, 32, 60};
    std::vector<Platform::DisplayMode> aModes;
    std::vector<Platform::DisplayMode> aEntered;
    int iLeaveCount = 0;
};

} // namespace Quarrion::Tests
