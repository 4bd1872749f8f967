#pragma once

namespace Quarrion::ClientCore
{

class ClientEngine;

// The context menu of an embedding host's window. Menus are not built yet: the menu is
// bound to its client and never opens.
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

private:
    ClientEngine* pClient = nullptr;
};

} // namespace Quarrion::ClientCore
