#pragma once

#include "Platform/PopUpMenu.h"

#include <string>
#include <vector>

namespace Quarrion::Tests
{

// A pop-up menu that chooses what the test tells it and keeps what it was shown;
// installed as the platform's menu for its lifetime.
class FakePopUpMenu : public Platform::PopUpMenu
{
public:
    FakePopUpMenu() { Platform::PopUpMenu::SetMain(this); }
    ~FakePopUpMenu() override { Platform::PopUpMenu::SetMain(nullptr); }
    FakePopUpMenu(const FakePopUpMenu&) = delete;
    FakePopUpMenu& operator=(const FakePopUpMenu&) = delete;

    int Show(Platform::Window* window, const std::vector<Item>& items) override
    {
        aShown.push_back(items);
        pLastWindow = window;
        return iChoice;
    }

    int iChoice = 0;
    std::vector<std::vector<Item>> aShown;
    Platform::Window* pLastWindow = nullptr;
};

} // namespace Quarrion::Tests
