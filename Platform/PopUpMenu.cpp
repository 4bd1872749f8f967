/*
 * Shows a menu as an SDL message box and lets another menu take its place. Callers fetch the
 * current one through GetMain and call Show, which blocks until a button is chosen.
 */
#include "Platform/PopUpMenu.h"

#include "Platform/VideoSystem.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

namespace
{
class SystemPopUpMenu : public PopUpMenu
{
public:
    int Show(Window* window, const std::vector<Item>& items) override
    {
        if (items.empty() || !StartVideoSystem())
            return 0;
        std::vector<std::string> texts;
        std::vector<SDL_MessageBoxButtonData> buttons;
        texts.reserve(items.size());
        // The buttons keep pointers into these strings, so all texts are finished before the first
        // pointer is taken.
        for (const Item& item : items)
            texts.push_back(item.bChecked ? "\u2713 " + item.sText : item.sText);
        // Ids start at 1, leaving 0 for "nothing chosen".
        for (size_t i = 0; i < items.size(); ++i)
            buttons.push_back({0, static_cast<int>(i + 1), texts[i].c_str()});
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.window = window ? static_cast<SDL_Window*>(window->GetHandle()) : nullptr;
        box.title = "";
        box.message = "";
        box.numbuttons = static_cast<int>(buttons.size());
        box.buttons = buttons.data();
        int chosen = 0;
        // A box closed without a button gives a negative id.
        if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0)
            return 0;
        return chosen;
    }
};

SystemPopUpMenu oSystemMenu;
PopUpMenu* pMainMenu = &oSystemMenu;
}

PopUpMenu& PopUpMenu::GetMain()
{
    return *pMainMenu;
}

void PopUpMenu::SetMain(PopUpMenu* menu)
{
    pMainMenu = menu ? menu : &oSystemMenu;
}

} // namespace Quarrion::Platform
