#include "ClientCore/Engine/MenuContext.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "Platform/FileSystem.h"
#include "Platform/Folders.h"
#include "Platform/PopUpMenu.h"
#include "Platform/Process.h"

#include <string>
#include <vector>

namespace Quarrion::ClientCore
{

using EngineCore::String;

namespace
{
constexpr int kLogCategoryApplication = 113;
constexpr const char* kDefaultTexts[MenuContext::kTextCount] = {"FullScreen", "Mute", "Options...",
                                                                "About Kelvory..."};
// Items shown: the first three texts.
constexpr uint32_t kItemCount = 3;

// The menu's texts are Windows-1252, as the localisation decodes them; false when a
// text holds a byte the code page leaves undefined.
bool Windows1252ToUTF8(const String& text, std::string& out)
{
    out.clear();
    for (uint32_t i = 0; i < text.GetLength(); ++i)
    {
        unsigned int code = EngineCore::Unicode::Windows1252toUCS4(static_cast<unsigned char>(text.GetBuffer()[i]));
        if (code == 0)
            return false;
        unsigned char encoded[4];
        int length = EngineCore::Unicode::UCS4toUTF8(code, encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
    }
    return true;
}

// Starts the player's options panel: the player program beside the running program,
// else in the player folder, else the one found on PATH.
bool StartPlayerOptions()
{
    constexpr const char* kPlayerProgram = "KVXEngine";
    std::string program = kPlayerProgram;
    for (const std::string& folder : {Platform::GetProgramFolder(), Platform::GetPlayerFolder()})
    {
        Platform::FileStatus status;
        if (!folder.empty() && Platform::GetFileStatus((folder + kPlayerProgram).c_str(), status))
        {
            program = folder + kPlayerProgram;
            break;
        }
    }
    return Platform::StartProgram(program, {"-o"});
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
    // An item whose text does not convert is left out; the others keep their commands.
    std::vector<Platform::PopUpMenu::Item> items;
    uint32_t commands[kItemCount] = {};
    OptionsManager* options = pClient->GetOptionsManager();
    for (uint32_t i = 0; i < kItemCount; ++i)
    {
        Platform::PopUpMenu::Item item;
        if (!Windows1252ToUTF8(aTexts[i], item.sText))
        {
            EngineCore::Log::Warning(kLogCategoryApplication, "A context menu text does not convert");
            continue;
        }
        item.bChecked = i + 101 == kCommandMute && options && options->GetSoundLevel() <= 0;
        commands[items.size()] = i + 1;
        items.push_back(item);
    }
    auto* shownOver = static_cast<Platform::Window*>(window);
    uint32_t chosen = static_cast<uint32_t>(Platform::PopUpMenu::GetMain().Show(shownOver, items)) & 0xFFFF;
    if (chosen == 0 || chosen > items.size())
        return false;
    OnMenuContextItem(commands[chosen - 1]);
    return true;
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
        if (!StartPlayerOptions())
            EngineCore::Log::Warning(kLogCategoryApplication, "Cannot open the player's options");
        break;
    default:
        break;
    }
}

} // namespace Quarrion::ClientCore
