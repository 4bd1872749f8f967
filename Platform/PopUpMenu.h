#pragma once

#include <string>
#include <vector>

namespace Quarrion::Platform
{

class Window;

// A small menu of commands shown over the player's window, which blocks until the user
// has chosen or dismissed it. The system's menu (a message box with one button per
// item, over SDL) serves by default; tests install a menu of their own.
class PopUpMenu
{
public:
    struct Item
    {
        std::string sText;
        bool bChecked = false;
    };

    virtual ~PopUpMenu() = default;
    // Shows the items; the 1-based index of the chosen one, 0 when none was chosen or
    // the menu could not be shown.
    virtual int Show(Window* window, const std::vector<Item>& items) = 0;

    static PopUpMenu& GetMain();
    // Installs menu as the one in use (not owned); null puts the system's back.
    static void SetMain(PopUpMenu* menu);
};

} // namespace Quarrion::Platform
