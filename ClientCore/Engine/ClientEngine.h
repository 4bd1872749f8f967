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

    // One tick of the client: the cursor, restart and stop requests, the network and
    // file manager, the loading machine (1: the loading pack in the download cache;
    // 2: the start-up game runs until it launches the main pack; 3: the main pack in
    // the cache; 4: the network configuration; 5: the main game runs until it ends),
    // the game manager and the kernel's frame, the options panel's requests or the
    // full-screen key and the context menu, and the rendering-error fallback. True
    // while the client runs normally; false on a frame in which it restarted,
    // stopped, has no game or gave up.
    bool RunOneFrame();
    // (Re)starts loading: requests the loading pack (state 1), or without one waits for
    // a main pack (state 3). False without a kernel.
    bool InitLoading();
    // Loads the pack at the address from the download cache, starts the devices the
    // game needs and starts the pack's game, which the client then holds. False
    // (logged) when the devices, the pack or its game cannot be had.
    bool LoadPackFile(const EngineCore::String& address);
    // Ends the held game (state 0) and resets the game manager (passing reset on), the
    // cache's game and the pack addresses. True.
    bool CloseGame(bool reset);
    // Shows, hides and shapes the system cursor after the local player's HUD. False
    // without a game.
    bool UpdateCursor();
    // Opens the context menu when the local user right-clicks in an embedding host's
    // window (client type 0) with the HUD's cursor shown; in full screen the click
    // leaves full screen instead. False when the menu does not open.
    bool DisplayMenuContext();
    // The start-up game's pack-launch request: the main pack and the configuration
    // addresses (a configuration "none" is empty), then state 3.
    // False, logged, with nothing changed, when the pack is a local file that does not
    // exist, or a remote address (this build has no download cache to fetch it): the
    // running start-up game goes on instead of waiting for it for ever.
    bool SetMainPack(const EngineCore::String& pack, const EngineCore::String& configuration);
    // Why the last pack the client tried to load could not be had or played (missing,
    // unreadable, without its game, no graphics device), as the log said it; empty
    // while none failed. The stop path follows such a failure.
    const EngineCore::String& GetLoadFailure() const { return sLoadFailure; }
    // Whether the system cursor is shown, and the HUD cursor shape it was last given
    // (the default shape for the arrow).
    bool IsCursorShown() const { return bCursorShown; }
    uint32_t GetLastCursorShape() const { return iLastCursorShape; }
    // Frames in which the kernel reported a rendering error, since Init.
    int32_t GetRenderingErrorFrames() const { return iRenderingErrorFrames; }

    // Applying the options to the devices and services.
    void SetFullScreenState(bool fullScreen);
    void ChangeFullScreenState();
    void SetViewportRotation(int32_t rotation);
    void ApplyGraphicsOptions();
    void ApplyAudioOptions();
    void ApplyCacheOptions();

private:
    // RunOneFrame's steps.
    bool RunLoadingPackState();
    bool RunMainPackState();
    // The stop path of a pack that cannot be had: want stop, then the game's stop
    // handling. False.
    bool StopLoading();
    // The pack at the address is complete in the download cache; a local pack that
    // is missing, or a remote one whose fetch failed, takes the stop path (stopped is
    // set).
    bool IsPackReady(const EngineCore::String& address, bool& stopped);
    // True for an address read from the disk: a path or a "file://" address.
    static bool IsLocalAddress(const EngineCore::String& address);
    void WriteOptionVariables();
    void HandleOptionsPanelRequests();
    void HandleFullScreenKey();
    bool HandleRenderingErrors();
    // Shows the system cursor when it is hidden.
    void ShowCursor();
    void SetCursorShape(uint32_t hudShape);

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
    // The full-screen key was down at the last frame: a press toggles once.
    bool bFullScreenKeyDown = false;
    // The rendering-error fallback has run: it saves and stops once.
    bool bRenderingFallbackDone = false;
    EngineCore::String sLoadFailure;
};

// The callbacks the client installs on the kernel and on its games; each takes the
// client as its user data.
// The start-up game's request to load the main pack: the client goes to state 3.
bool KernelPackLaunch(const EngineCore::String& pack, const EngineCore::String& configuration, void* client);
// A game's option that the client applies: full screen, download channels, viewport
// rotation and full-screen size.
void GameSetOption(EngineCore::Game* game, uint32_t option, uint32_t value, void* client);
// The main game ended (state 5 only): leave full screen, open the quit address and
// tell the host.
void GameStop(EngineCore::Game* game, void* client);
bool GamePlayOverlayMovie(EngineCore::Game* game, const EngineCore::String& movie, void* client);
void GameStopOverlayMovie(EngineCore::Game* game, void* client);

} // namespace Quarrion::ClientCore
