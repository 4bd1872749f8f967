#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

class ClientEngine;

// The context menu of an embedding host's window: switch full screen, mute, and the
// player's options. It is built at its first showing with the texts of that moment
// (the defaults, or those of the client's context-menu localisation) and kept; the
// Mute item carries a check mark while the sound is off. Showing it blocks the frame
// until the user has chosen or dismissed it. Main thread only.
class MenuContext
{
public:
    // Item commands: the item index plus 100.
    static constexpr uint32_t kCommandFullScreen = 101;
    static constexpr uint32_t kCommandMute = 102;
    static constexpr uint32_t kCommandOptions = 103;
    static constexpr uint32_t kTextCount = 4;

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
    // Pops the menu up over the window and carries out the chosen item. False without
    // a client, or when nothing was chosen.
    bool ShowMenuContext(void* window);
    // Carries out an item's command (1 full screen, 2 mute, 3 options); other indexes
    // do nothing.
    void OnMenuContextItem(uint32_t index);
    // The item texts, once the menu is built (the fourth is prepared but not shown).
    bool IsBuilt() const { return bBuilt; }
    const EngineCore::String& GetText(uint32_t index) const { return aTexts[index]; }

private:
    void BuildMenu();

    ClientEngine* pClient = nullptr;
    bool bBuilt = false;
    EngineCore::String aTexts[kTextCount];
};

} // namespace Quarrion::ClientCore
