#pragma once

#include "ClientCore/Engine/CacheOptions.h"
#include "ClientCore/Engine/GraphicOptions.h"
#include "ClientCore/Engine/SoundOptions.h"
#include "ClientCore/Engine/ToolsOptions.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Kernel;
}

namespace Quarrion::ClientCore
{

// The player's settings: window and full-screen geometry, the quality levels the user
// chose and those the running application asks for, sound volumes, the log file and
// the download cache. The client engine owns one. The settings persist in the
// configuration file (Config) through LoadRegistryState and SaveRegistryState; values
// read from the file are brought into their ranges there, while the setters store what
// they are given. Main thread only.
class OptionsManager
{
public:
    // The configuration keys, in the order SaveRegistryState writes them.
    static constexpr const char* kKeyWindowResWidth = "WindowResWidth";
    static constexpr const char* kKeyWindowResHeight = "WindowResHeight";
    static constexpr const char* kKeyResWidth = "ResWidth";
    static constexpr const char* kKeyResHeight = "ResHeight";
    static constexpr const char* kKeyRenderLevel = "RenderLevel";
    static constexpr const char* kKeyAALevel = "AALevel";
    static constexpr const char* kKeyShadowLevel = "ShadowLevel";
    static constexpr const char* kKeyPostRELevel = "PostRELevel";
    static constexpr const char* kKeyReflectLevel = "ReflectLevel";
    static constexpr const char* kKeyMusicLevel = "MusicLevel";
    static constexpr const char* kKeySoundLevel = "SoundLevel";
    static constexpr const char* kKeyEmptyCacheOnQuit = "EmptyCacheOnQuit";
    static constexpr const char* kKeyCacheSize = "CacheSize";
    static constexpr const char* kKeyShowLog = "ShowLog";

    OptionsManager() = default;
    // Saves the settings to the specific configuration path without forcing (so only
    // an existing configuration with entries there is written), then closes the log.
    ~OptionsManager();
    OptionsManager(const OptionsManager&) = delete;
    OptionsManager& operator=(const OptionsManager&) = delete;

    // Loads the default configuration, keeps the kernel, opens the log, builds the
    // built-in interface texts and selects their language, and asks the graphics
    // device for the display modes. False for a null kernel (nothing done).
    bool Init(EngineCore::Kernel* kernel);
    EngineCore::Kernel* GetCoreKernel() const { return pKernel; }

    // Reads the configuration at path (the default file when empty); skipWindowSize
    // leaves the window size alone. Nothing changes when an empty path finds no
    // entries; otherwise a missing key takes its default and every value is brought
    // into its range.
    void LoadRegistryState(const EngineCore::String& path, bool skipWindowSize);
    // Writes the settings to the configuration at path (the default file when empty).
    // Without force: nothing for an empty path, and a file without entries is not
    // written.
    void SaveRegistryState(const EngineCore::String& path, bool force);
    // Stores the path and, when it is not empty, loads it (window size included).
    void SetSpecifigConfig(const EngineCore::String& path);
    const EngineCore::String& GetSpecifigConfig() const { return sSpecificConfig; }

    void OpenLog() { oToolsOptions.OpenLog(oToolsOptions.sLogPath); }
    void CloseLog() { oToolsOptions.CloseLog(); }
    bool IsLogOpen() const { return oToolsOptions.IsLogOpen(); }

    // Graphics.
    void SetPosX(int16_t x) { oGraphicOptions.iPosX = x; }
    void SetPosY(int16_t y) { oGraphicOptions.iPosY = y; }
    int16_t GetPosX() const { return oGraphicOptions.iPosX; }
    int16_t GetPosY() const { return oGraphicOptions.iPosY; }
    void SetWidth(uint16_t width) { oGraphicOptions.iWidth = width; }
    void SetHeight(uint16_t height) { oGraphicOptions.iHeight = height; }
    uint16_t GetWidth() const { return oGraphicOptions.iWidth; }
    uint16_t GetHeight() const { return oGraphicOptions.iHeight; }
    void SetFullWidth(uint16_t width) { oGraphicOptions.iFullWidth = width; }
    void SetFullHeight(uint16_t height) { oGraphicOptions.iFullHeight = height; }
    // The stored resolution, or the current display mode's when it is 0.
    uint16_t GetFullWidth() const;
    uint16_t GetFullHeight() const;
    void SetViewportRotation(int32_t rotation) { oGraphicOptions.iViewportRotation = rotation; }
    int32_t GetViewportRotation() const { return oGraphicOptions.iViewportRotation; }
    void SetAllowFullScreen(bool allow) { oGraphicOptions.bAllowFullScreen = allow; }
    bool GetFullScreenAllow() const { return oGraphicOptions.bAllowFullScreen; }
    // Stores the state and hands it to the first game of the kernel's game factory as
    // its full-screen option (not applied there).
    void SetFullScreenState(bool fullScreen);
    // True only when full screen is both allowed and on.
    bool GetFullScreenState() const { return oGraphicOptions.bAllowFullScreen && oGraphicOptions.bFullScreen; }
    void SetForceFailsafe(bool force) { oGraphicOptions.bForceFailsafe = force; }
    bool GetFailsafe() const { return oGraphicOptions.bForceFailsafe; }
    void SetForceSoftRender(bool force) { oGraphicOptions.bForceSoftRender = force; }
    bool GetForceSoftRender() const { return oGraphicOptions.bForceSoftRender; }
    void SetRenderLevel(GraphicOptions::eRender level) { oGraphicOptions.eRenderLevel = level; }
    // The level to render at: the lowest with soft render forced, at most failsafe with
    // failsafe forced, else the stored level.
    GraphicOptions::eRender GetRenderLevel() const;
    // The user's levels.
    void SetAALevel(GraphicOptions::eAA level) { oGraphicOptions.eAALevel = level; }
    void SetShadowLevel(GraphicOptions::eShadow level) { oGraphicOptions.eShadowLevel = level; }
    void SetPostRELevel(GraphicOptions::ePostRE level) { oGraphicOptions.ePostRELevel = level; }
    void SetReflectLevel(GraphicOptions::eReflection level) { oGraphicOptions.eReflectionLevel = level; }
    GraphicOptions::eAA GetAALevel() const { return oGraphicOptions.eAALevel; }
    GraphicOptions::eShadow GetShadowLevel() const { return oGraphicOptions.eShadowLevel; }
    GraphicOptions::ePostRE GetPostRELevel() const { return oGraphicOptions.ePostRELevel; }
    GraphicOptions::eReflection GetReflectLevel() const { return oGraphicOptions.eReflectionLevel; }
    // The application's levels; the getters answer the level to use: the user's level
    // when it is not 0, else the application's. Antialiasing is 1 (with a log line)
    // while the application asks for -1.
    void SetAppAALevel(int16_t level) { oGraphicOptions.iAppAALevel = level; }
    void SetAppShadowLevel(GraphicOptions::eShadow level) { oGraphicOptions.eAppShadowLevel = level; }
    void SetAppPostRELevel(GraphicOptions::ePostRE level) { oGraphicOptions.eAppPostRELevel = level; }
    void SetAppReflectLevel(GraphicOptions::eReflection level) { oGraphicOptions.eAppReflectionLevel = level; }
    int16_t GetAppAALevel() const;
    GraphicOptions::eShadow GetAppShadowLevel() const;
    GraphicOptions::ePostRE GetAppPostRELevel() const;
    GraphicOptions::eReflection GetAppReflectLevel() const;
    // Opaque colour from red, green and blue.
    void SetClearColor(uint8_t red, uint8_t green, uint8_t blue);
    EngineCore::GFXColor GetClearColor() const { return oGraphicOptions.oClearColor; }
    // The display modes the graphics device accepts, and its current mode (filled by
    // Init; the host may state them when it knows better).
    EngineCore::Array<EngineCore::GFXDevice::DisplayMode>& GetDisplayModes() { return oGraphicOptions.aDisplayModes; }
    const EngineCore::Array<EngineCore::GFXDevice::DisplayMode>& GetDisplayModes() const
    {
        return oGraphicOptions.aDisplayModes;
    }
    const EngineCore::GFXDevice::DisplayMode& GetCurrentDisplayMode() const { return oCurrentDisplayMode; }
    void SetCurrentDisplayMode(const EngineCore::GFXDevice::DisplayMode& mode) { oCurrentDisplayMode = mode; }

    // Sound.
    void SetMusicLevel(int32_t level) { oSoundOptions.iMusicLevel = level; }
    void SetSoundLevel(int32_t level) { oSoundOptions.iSoundLevel = level; }
    int32_t GetMusicLevel() const { return oSoundOptions.iMusicLevel; }
    int32_t GetSoundLevel() const { return oSoundOptions.iSoundLevel; }

    // Tools.
    void SetLogPath(const EngineCore::String& path) { oToolsOptions.sLogPath = path; }
    const EngineCore::String& GetLogPath() const { return oToolsOptions.sLogPath; }
    void SetShowLog(bool show) { oToolsOptions.bShowLog = show; }
    bool GetShowLog() const { return oToolsOptions.bShowLog; }

    // Cache.
    void SetEmptyCacheOnQuit(bool empty) { oCacheOptions.bEmptyCacheOnQuit = empty; }
    bool GetEmptyCacheOnQuit() const { return oCacheOptions.bEmptyCacheOnQuit; }
    void SetCacheSizeInMB(uint16_t size) { oCacheOptions.iCacheSizeInMB = size; }
    uint16_t GetCacheSizeInMB() const { return oCacheOptions.iCacheSizeInMB; }
    void SetDownloadChannel(uint16_t channel) { oCacheOptions.iDownloadChannel = channel; }
    uint16_t GetDownloadChannel() const { return oCacheOptions.iDownloadChannel; }

private:
    EngineCore::Kernel* pKernel = nullptr;
    GraphicOptions oGraphicOptions;
    EngineCore::GFXDevice::DisplayMode oCurrentDisplayMode;
    SoundOptions oSoundOptions;
    ToolsOptions oToolsOptions;
    CacheOptions oCacheOptions;
    EngineCore::String sSpecificConfig;
};

} // namespace Quarrion::ClientCore
