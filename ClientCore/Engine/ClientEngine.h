#pragma once

#include "ClientCore/Engine/GraphicOptions.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class GFXDevice;
class Game;
class Kernel;
}

namespace Quarrion::ClientCore
{

class CacheManager;
class GameManager;
class MenuContext;
class NetworkManager;
class OptionsManager;

// The player client around the engine kernel; one per process, made by KVXClient_Init
// and destroyed by KVXClient_Shutdown. Init starts the kernel in player mode and
// creates the client's services, which the engine owns: the options manager, the
// context menu, the network manager, the client game manager and the download cache.
// The engine remembers the window the host draws into and the one whose input it
// reads, initialises the graphics device on demand, and applies the options to the
// devices and services. No virtual functions; main thread only.
class ClientEngine
{
public:
    static constexpr const char* kVersion = "2.1.5.9";

    // Client types.
    enum ClientType : int32_t
    {
        kClientTypeHost = 0,
        kClientTypePlayer = 1,
        kClientTypeOptions = 2,
        kClientTypeAbout = 3,
    };

    using StopCallback = void (*)(void* userData);
    using PlayOverlayMovieCallback = bool (*)(const char* movie, void* userData);
    using StopOverlayMovieCallback = void (*)(void* userData);

    // Everything empty, the restart flag set: creates nothing.
    ClientEngine();
    // Stops and closes the game, destroys the services (saving the options), shuts
    // the kernel down and shows the cursor again.
    ~ClientEngine();
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // Starts the kernel and creates the services. False when the kernel is already
    // started (one client per process) or a service cannot be created; what was made
    // stays with the object and goes with it.
    bool Init();

    OptionsManager* GetOptionsManager() const { return pOptionsManager; }
    EngineCore::Kernel* GetCoreKernel() const { return pKernel; }
    EngineCore::Game* GetGame() const { return pGame; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    GameManager* GetGameManager() const { return pGameManager; }
    CacheManager* GetCacheManager() const { return pCacheManager; }
    MenuContext* GetMenuContext() const { return pMenuContext; }
    void* GetInputContainer() const { return pInputContainer; }
    void* GetGraphicContainer() const { return pGraphicContainer; }

    // The host's root folder (a copy); null until set.
    const char* GetWorkPath() const { return pWorkPath; }
    void SetWorkPath(const char* path);
    const EngineCore::String& GetQuitURL() const { return sQuitURL; }
    void SetQuitURL(const EngineCore::String& url) { sQuitURL = url; }
    const EngineCore::String& GetLoadingData() const { return sLoadingData; }
    void SetLoadingData(const EngineCore::String& address) { sLoadingData = address; }
    const EngineCore::String& GetStartUpEnv() const { return sStartUpEnv; }
    void SetStartUpEnv(const EngineCore::String& environment) { sStartUpEnv = environment; }
    const EngineCore::String& GetMainPackURL() const { return sMainPackURL; }
    const EngineCore::String& GetConfigURL() const { return sConfigURL; }
    int32_t GetLoadingState() const { return iLoadingState; }

    int32_t GetClientType() const { return iClientType; }
    // Also the network manager's client type, when it exists.
    void SetClientType(int32_t type);
    bool WantStop() const { return bWantStop; }
    void Stop() { bWantStop = true; }
    void Restart() { bRestart = true; }
    bool IsRestartRequested() const { return bRestart; }
    void EnableContextMenu(bool enable) { bContextMenuEnabled = enable; }
    bool IsContextMenuEnabled() const { return bContextMenuEnabled; }
    void SetContextMenuLocalization(const EngineCore::String& texts) { sContextMenuLocalization = texts; }
    EngineCore::String GetContextMenuLocalization() const { return sContextMenuLocalization; }

    // Host callbacks, each with its user data. The Cast functions call the stored
    // function; CastClientPlayOverlayMovie answers false without one.
    void SetClientStopCallback(StopCallback callback, void* userData);
    void SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* userData);
    void SetClientStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* userData);
    void CastClientStopCallback();
    bool CastClientPlayOverlayMovie(const char* movie);
    void CastClientStopOverlayMovie();

    // The host's windows, with the rectangle (window coordinates) the engine uses.
    // Nothing happens before Init made the options manager.
    void SetGraphicContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right);
    void SetInputContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right);

    // Initialises the graphics device on the window with the options' geometry and
    // levels (or resets a device that is up); the device, or null when it cannot be
    // initialised.
    EngineCore::GFXDevice* InitGraphics(void* window);
    EngineCore::GFXDevice* _InitGraphics(int16_t x, int16_t y, uint16_t width, uint16_t height, bool fullScreen,
                                         GraphicOptions::eAA aaLevel, GraphicOptions::eShadow shadowLevel,
                                         GraphicOptions::ePostRE postRELevel, void* window);

    // What the device's renderer kind means for the options: a renderer without
    // hardware forces soft rendering unless the device was opened at the lowest render
    // level, and soft rendering in full screen wider than 640 takes the second display
    // mode.
    void ApplyRendererKind(bool hardwareRenderer, GraphicOptions::eRender renderLevel);

    // The multisampling that an antialiasing level asks of the device: 2 samples for
    // level 2, 4 for level 3, none otherwise.
    static uint8_t GetMultisampleCount(GraphicOptions::eAA level);

    // For an embedding host (client type 0) of a player kernel: the configuration
    // file records the client's version. Nothing for the other client types.
    void SaveRegistryState();
    void LoadRegistryState();

    // One client frame: the kernel's frame. The loading of packs is not part of it
    // yet. False when the kernel is not started or its frame failed.
    bool RunOneFrame();
    // Releases the game held; stopped first when stop is true.
    void CloseGame(bool stop);

    // Applying the options to the devices and services.
    void SetFullScreenState(bool fullScreen);
    void ChangeFullScreenState();
    void SetViewportRotation(int32_t rotation);
    void ApplyGraphicsOptions();
    void ApplyAudioOptions();
    void ApplyCacheOptions();

private:
    // Init's steps.
    bool InitWorkPath();
    bool CreateOptionsManager();
    bool CreateServices();
    void LogSystemReport();

    // True when the kernel, its graphics device (initialised) and the options exist.
    bool IsDeviceUp() const;
    void SwitchToFullScreen();
    void SwitchToWindowed();
    // The device and the input device turn by the degrees of the rotation option.
    void ApplyViewportRotation(int32_t rotation);
    // The degrees of a rotation option (0 to 3); false for any other value.
    static bool GetRotationDegrees(int32_t rotation, int16_t& degrees);

    int32_t iLoadingState = 0;
    EngineCore::String sMainPackURL;
    EngineCore::String sConfigURL;
    EngineCore::Kernel* pKernel = nullptr;
    EngineCore::Game* pGame = nullptr;
    NetworkManager* pNetworkManager = nullptr;
    GameManager* pGameManager = nullptr;
    CacheManager* pCacheManager = nullptr;
    OptionsManager* pOptionsManager = nullptr;
    MenuContext* pMenuContext = nullptr;
    void* pInputContainer = nullptr;
    void* pGraphicContainer = nullptr;
    int32_t iInputTop = 0;
    int32_t iInputLeft = 0;
    int32_t iInputBottom = 0;
    int32_t iInputRight = 0;
    EngineCore::String sLoadingData;
    EngineCore::String sQuitURL;
    EngineCore::String sStartUpEnv;
    EngineCore::String sContextMenuLocalization;
    char* pWorkPath = nullptr;
    bool bWantStop = false;
    bool bRestart = true;
    bool bContextMenuEnabled = true;
    int32_t iClientType = kClientTypePlayer;
    StopCallback pStopCallback = nullptr;
    void* pStopCallbackData = nullptr;
    int32_t iRenderingErrorFrames = 0;
    PlayOverlayMovieCallback pPlayOverlayMovieCallback = nullptr;
    void* pPlayOverlayMovieCallbackData = nullptr;
    StopOverlayMovieCallback pStopOverlayMovieCallback = nullptr;
    void* pStopOverlayMovieCallbackData = nullptr;
    bool bCursorWantedVisible = true;
    bool bCursorShown = true;
    uint32_t iLastCursorShape = 0;
};

} // namespace Quarrion::ClientCore
