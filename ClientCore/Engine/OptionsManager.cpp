/*
 * Carries the player's settings from configuration files into the option members, works out the
 * values in force and writes settings back. Init loads the default configuration before it opens
 * the log; a path given to SetSpecifigConfig is loaded over that and becomes the one the
 * destructor saves to. A stored full-screen size of 0 defers to the display mode, and a quality
 * level left at its application value defers to the running application. The getters resolve this
 * at each call, so the stored choice is never altered by it.
 */
#include "ClientCore/Engine/OptionsManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

using EngineCore::GFXColor;
using EngineCore::GFXDevice;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::String;

namespace
{

int ReadInt(const Config& config, const char* key, int defaultValue)
{
    // The default goes in first because the result of GetIntValue is ignored: a missing key leaves
    // it in place.
    int value = defaultValue;
    config.GetIntValue(String(key), value);
    return value;
}

// A stored volume: a muted (negative) level counts as its value, at most 100.
int32_t ClampVolume(int value)
{
    // Widened to 64 bits before the sign is turned, since the lowest int has no positive
    // counterpart in its own type. So -30 gives 30, and both 250 and -250 give 100.
    int64_t level = value < 0 ? -static_cast<int64_t>(value) : value;
    return level > 100 ? 100 : static_cast<int32_t>(level);
}

// A level from 0 to max; any other value becomes fallback.
template <typename Level>
Level ClampLevel(int value, int max, Level fallback)
{
    // The range is tested on the int, before the cast. A value just above max gives fallback, not
    // max.
    return value >= 0 && value <= max ? static_cast<Level>(value) : fallback;
}
}

OptionsManager::~OptionsManager()
{
    // With no specific path set, the unforced save returns at once, so the default configuration
    // is not written from here.
    SaveRegistryState(sSpecificConfig, false);
    oToolsOptions.CloseLog();
}

bool OptionsManager::Init(Kernel* kernel)
{
    if (!kernel)
        return false;
    // Loaded before the log is opened, so the ShowLog setting is already in the tools options by
    // then.
    LoadRegistryState(String(), false);
    pKernel = kernel;
    oToolsOptions.OpenLog(oToolsOptions.sLogPath);

    EngineCore::Localization* localization = kernel->GetLocalization();
    // The tables must be set before they are built. The language starts at 0 and is looked up only
    // once the texts are in; without tables the lookup is skipped.
    LocalizationOptions::SetLocalization(localization, 0);
    LocalizationOptions::BuildLocalization();
    if (localization)
        LocalizationOptions::SetLocalization(localization, localization->FindLanguage());

    if (GFXDevice* device = kernel->GetGFXDevice())
    {
        device->DetectValidDisplayModes(oGraphicOptions.aDisplayModes);
        device->DetectCurrentDisplayMode(oCurrentDisplayMode);
    }
    return true;
}

void OptionsManager::LoadRegistryState(const String& path, bool skipWindowSize)
{
    Config config(true, path);
    // Past this point a load replaces and does not merge. If the default file holds SoundLevel 40
    // and a specific one lacks the key, loading the second sets 100.
    if (config.GetEntryCount() == 0 && path.IsEmpty())
        return;

    if (!skipWindowSize)
    {
        SetWidth(static_cast<uint16_t>(ReadInt(config, kKeyWindowResWidth, 0)));
        SetHeight(static_cast<uint16_t>(ReadInt(config, kKeyWindowResHeight, 0)));
    }
    SetFullWidth(static_cast<uint16_t>(ReadInt(config, kKeyResWidth, 0)));
    SetFullHeight(static_cast<uint16_t>(ReadInt(config, kKeyResHeight, 0)));
    SetRenderLevel(ClampLevel(ReadInt(config, kKeyRenderLevel, GraphicOptions::kRenderFull), GraphicOptions::kRenderFull,
                              GraphicOptions::kRenderFull));
    SetAALevel(ClampLevel(ReadInt(config, kKeyAALevel, 0), GraphicOptions::kAAMax, GraphicOptions::kAAApplication));
    SetPostRELevel(ClampLevel(ReadInt(config, kKeyPostRELevel, 0), GraphicOptions::kPostREMax,
                              GraphicOptions::kPostREApplication));
    SetShadowLevel(ClampLevel(ReadInt(config, kKeyShadowLevel, 0), GraphicOptions::kShadowMax,
                              GraphicOptions::kShadowApplication));
    SetReflectLevel(ClampLevel(ReadInt(config, kKeyReflectLevel, 0), GraphicOptions::kReflectionMax,
                               GraphicOptions::kReflectionApplication));
    SetSoundLevel(ClampVolume(ReadInt(config, kKeySoundLevel, 100)));
    SetMusicLevel(ClampVolume(ReadInt(config, kKeyMusicLevel, 100)));
    // The two switches read differently: a positive number turns the log on, but only exactly 1
    // empties the cache. A stored 2 means yes for the first and no for the second.
    SetShowLog(ReadInt(config, kKeyShowLog, 1) > 0);
    SetEmptyCacheOnQuit(ReadInt(config, kKeyEmptyCacheOnQuit, 0) == 1);
}

void OptionsManager::SaveRegistryState(const String& path, bool force)
{
    if (!force && path.IsEmpty())
        return;
    Config config(true, path);
    if (!force && config.GetEntryCount() == 0)
        return;

    // The quality levels written are the user's own, not the GetApp results, so what an
    // application asks for does not end up in the file.
    const struct
    {
        const char* pKey;
        int iValue;
    } values[] = {
        {kKeyWindowResWidth, GetWidth()},
        {kKeyWindowResHeight, GetHeight()},
        {kKeyResWidth, GetFullWidth()},
        {kKeyResHeight, GetFullHeight()},
        {kKeyRenderLevel, GetRenderLevel()},
        {kKeyAALevel, GetAALevel()},
        {kKeyShadowLevel, GetShadowLevel()},
        {kKeyPostRELevel, GetPostRELevel()},
        {kKeyReflectLevel, GetReflectLevel()},
        {kKeyMusicLevel, GetMusicLevel()},
        {kKeySoundLevel, GetSoundLevel()},
        {kKeyEmptyCacheOnQuit, GetEmptyCacheOnQuit() ? 1 : 0},
        {kKeyCacheSize, GetCacheSizeInMB()},
    };
    for (const auto& value : values)
        config.SetIntValue(String(value.pKey), value.iValue);
    config.Save();
}

void OptionsManager::SetSpecifigConfig(const String& path)
{
    // Stored even when empty: that leaves the loaded settings as they are and stops the save at
    // destruction.
    sSpecificConfig = path;
    if (!path.IsEmpty())
        LoadRegistryState(path, false);
}

uint16_t OptionsManager::GetFullWidth() const
{
    // Width and height fall back separately: 1280 by 0 stored on a 1920 by 1080 display answers
    // 1280 by 1080.
    return oGraphicOptions.iFullWidth ? oGraphicOptions.iFullWidth : oCurrentDisplayMode.iWidth;
}

uint16_t OptionsManager::GetFullHeight() const
{
    return oGraphicOptions.iFullHeight ? oGraphicOptions.iFullHeight : oCurrentDisplayMode.iHeight;
}

void OptionsManager::SetFullScreenState(bool fullScreen)
{
    // Stored before the kernel is checked, so a state set ahead of Init is kept, though no game is
    // told of it.
    oGraphicOptions.bFullScreen = fullScreen;
    if (!pKernel)
        return;
    EngineCore::GameFactory* games = pKernel->GetGameFactory();
    if (games && games->GetGameCount() > 0)
        games->GetGameAt(0)->SetOption(EngineCore::Game::kOptionFullscreen, fullScreen ? 1 : 0, false);
}

GraphicOptions::eRender OptionsManager::GetRenderLevel() const
{
    // Soft render is tested first and wins when both flags are set. Failsafe only lowers a level,
    // never raises one, and clearing the flags brings the stored level back.
    if (oGraphicOptions.bForceSoftRender)
        return GraphicOptions::kRenderLowest;
    if (oGraphicOptions.bForceFailsafe && oGraphicOptions.eRenderLevel > GraphicOptions::kRenderFailsafe)
        return GraphicOptions::kRenderFailsafe;
    return oGraphicOptions.eRenderLevel;
}

int16_t OptionsManager::GetAppAALevel() const
{
    // This test comes before the user's level, so -1 from the application gives 1 even when the
    // user chose a higher level.
    if (oGraphicOptions.iAppAALevel == -1)
    {
        Log::Message(kLogCategoryNone, "Antialias disabled to enable Post Render Effects based on Zbuffer.");
        return 1;
    }
    return oGraphicOptions.eAALevel != GraphicOptions::kAAApplication ? static_cast<int16_t>(oGraphicOptions.eAALevel)
                                                                       : oGraphicOptions.iAppAALevel;
}

GraphicOptions::eShadow OptionsManager::GetAppShadowLevel() const
{
    return oGraphicOptions.eShadowLevel != GraphicOptions::kShadowApplication ? oGraphicOptions.eShadowLevel
                                                                               : oGraphicOptions.eAppShadowLevel;
}

GraphicOptions::ePostRE OptionsManager::GetAppPostRELevel() const
{
    return oGraphicOptions.ePostRELevel != GraphicOptions::kPostREApplication ? oGraphicOptions.ePostRELevel
                                                                               : oGraphicOptions.eAppPostRELevel;
}

GraphicOptions::eReflection OptionsManager::GetAppReflectLevel() const
{
    return oGraphicOptions.eReflectionLevel != GraphicOptions::kReflectionApplication
               ? oGraphicOptions.eReflectionLevel
               : oGraphicOptions.eAppReflectionLevel;
}

void OptionsManager::SetClearColor(uint8_t red, uint8_t green, uint8_t blue)
{
    // Each byte is widened to unsigned before its shift, as 255 shifted by 24 would not fit an
    // int. Red 255, green 128, blue 0 gives 0xFF8000FF.
    oGraphicOptions.oClearColor =
        GFXColor((uint32_t{red} << 24) | (uint32_t{green} << 16) | (uint32_t{blue} << 8) | 0xFF);
}

} // namespace Quarrion::ClientCore
