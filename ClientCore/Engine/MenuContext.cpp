#include "ClientCore/Engine/MenuContext.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "Platform/PopUpMenu.h"
#include "Platform/Process.h"

#include <string>
#include <vector>

namespace Quarrion::ClientCore
{

using EngineCore::String;

namespace
{
constexpr const char* kDefaultTexts[MenuContext::kTextCount] = {"FullScreen", "Mute", "Options...",
                                                                "About Kelvory..."};
// Items shown: the first three texts.
constexpr uint32_t kItemCount = 3;

// The menu's texts are Latin-1, as the localisation gives them.
std::string Latin1ToUTF8(const String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.GetLength(); ++i)
    {
        unsigned char encoded[8];
        int length = EngineCore::Unicode::UCS4toUTF8(static_cast<unsigned char>(text.GetBuffer()[i]), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length > 0 ? length : 0));
    }
    return out;
}
}

void MenuContext::BuildMenu()
{
    for (uint32_t i = 0; i < kTextCount; ++i)
        aTexts[i] = kDefaultTexts[i];
    String localization = pClient->GetContextMenuLocalization();
    localization.HTMLDecode();
    // Texts separated by '|': the first '|' is looked for from the second character,
    // each next one from two characters after the previous one; a text without its
    // '|' keeps its default, and so do the texts after it.
    uint32_t start = 0;
    uint32_t from = 1;
    for (uint32_t i = 0; i < kTextCount && !localization.IsEmpty(); ++i)
    {
        uint32_t bar = localization.FindFirst("|", from);
        if (bar == String::kNone)
            break;
        aTexts[i] = localization.Mid(start, bar - start);
        start = bar + 1;
        from = bar + 2;
    }
    bBuilt = true;
}

bool MenuContext::ShowMenuContext(void* window)
{
    if (!pClient)
        return false;
    if (!bBuilt)
        BuildMenu();
    std::vector<Platform::PopUpMenu::Item> items(kItemCount);
    for (uint32_t i = 0; i < kItemCount; ++i)
        items[i].sText = Latin1ToUTF8(aTexts[i]);
    OptionsManager* options = pClient->GetOptionsManager();
    items[kCommandMute - 101].bChecked = options && options->GetSoundLevel() <= 0;
    int chosen = Platform::PopUpMenu::GetMain().Show(static_cast<Platform::Window*>(window), items);
    OnMenuContextItem(static_cast<uint32_t>(chosen) & 0xFFFF);
    return chosen > 0;
}

void MenuContext::OnMenuContextItem(uint32_t index)
{
    if (!pClient)
        return;
    switch (index + 100)
    {
    case kCommandFullScreen:
        pClient->ChangeFullScreenState();
        break;
    case kCommandMute:
        if (OptionsManager* options = pClient->GetOptionsManager())
        {
            options->SetSoundLevel(-options->GetSoundLevel());
            options->SetMusicLevel(-options->GetMusicLevel());
            pClient->ApplyAudioOptions();
        }
        break;
    case kCommandOptions:
        // The player's settings are edited in its own options panel.
        if (!Platform::StartThisProgram({"-o"}))
            EngineCore::Log::Warning(kLogCategoryApplication, "Cannot open the player's options");
        break;
    default:
        break;
    }
}

} // namespace Quarrion::ClientCore
