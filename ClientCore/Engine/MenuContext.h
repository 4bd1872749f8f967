#pragma once

namespace Quarrion::ClientCore
{

class ClientEngine;

// The context menu of an embedding host's window. Menus are not built yet: the menu is
// bound to its client and never opens (showing it is refused with a log line).
class MenuContext
{
public:
    MenuContext() = default;
    MenuContext(const MenuContext&) = delete;
    MenuContext& operator=(const MenuContext&) = delete;

    // Binds the menu to its client; false for a null client.
    bool InitControls(ClientEngine* client)
    {
        pClient = client;
        return client != nullptr;
    }
    ClientEngine* GetClient() const { return pClient; }
    // Pops the menu up over the window. False: there is no menu to show yet.
    bool ShowMenuContext(void* window);

private:
    ClientEngine* pClient = nullptr;
};

} // namespace Quarrion::ClientCore
