#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIInstance;
class AIModel;
class Buffer;
class AIScriptAPI;
class DVProcessor;
class FileManager;
class GFXDevice;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
class Game;
class GameFactory;
class INPDevice;
class LocationManager;
class Localization;
class MOVPlayer;
class ObjectFactory;
class ObjectModelFactory;
class Renderer;
class ResourceFactory;
class SNDDevice;
class Scene;
class SceneFactory;
class Script;
class Timer;
class VIDDevice;
class WEBBrowser;

// The root of the engine: one per process, reached through GetInstance. Between Init
// and Shutdown it owns the engine's factories, devices, managers and worker threads,
// created in a fixed order and taken down in a fixed order; it runs the frame loop
// over the running games and draws them, and it knows the current game, the renderer
// and the main render target, the work path, the pack-name stack, the network
// information and the script bytecode linked into the program. It also stands
// between the engine and its host: the host installs callbacks for the services the
// engine does not provide itself (download cache, pack installation, web pages,
// network connections, editor hooks), and the kernel names cache files for it.
//
// The object is made on first use and never destroyed, so nothing depends on the
// order in which static objects die at exit: the host calls Shutdown itself. Every
// accessor is a plain read (only GetMainRenderer may create something) and returns
// null for a service outside Init...Shutdown. Main thread only.
class Kernel
{
public:
    enum Mode : uint32_t
    {
        kModeEditor = 0,
        kModePlayer = 1,
    };

    // Script bytecode linked into the program: the bytes belong to the caller and are
    // not copied.
    struct ScriptByteCodeRef
    {
        uint32_t iSize;
        const void* pByteCode;
    };

    struct SessionInfos;
    struct ServerInfos;
    struct NetworkInfos;

    // What GetCacheFileProperty reads of an image.
    enum FileProperty : uint32_t
    {
        kFilePropertyImageWidth = 1,
        kFilePropertyImageHeight = 2,
    };

    // The host's services (see Kernel_HostServices.cpp). Each callback gets back the
    // user data it was installed with as its last argument.
    using CacheAddFileCallback = void (*)(const String& cacheName, const String& uri, const String& extra,
                                          bool streamable, void* userData);
    using CacheGetFileStatusCallback = float (*)(const String& name, void* userData);
    using CacheGetFileSendStatusCallback = float (*)(const String& name, void* userData);
    using CacheCreateFileCallback = bool (*)(const String& name, const Buffer& contents, void* userData);
    using CacheDeleteFileCallback = bool (*)(const String& name, void* userData);
    using CacheSendFileCallback = bool (*)(const String& name, const String& url, void* userData);
    using CacheClearCallback = void (*)(void* userData);
    using PackLaunchCallback = bool (*)(const String& pack, const String& options, void* userData);
    using OpenURLCallback = void (*)(const String& url, const String& target, void* userData);
    using NetworkCreateHostCallback = void (*)(uint16_t port, void* userData);
    using NetworkSearchLANServerCallback = void (*)(uint16_t port, void* userData);
    using NetworkAuthenticateCallback = void (*)(const String& url, const String& login, const String& password,
                                                 void* userData);
    using NetworkDisconnectCallback = void (*)(void* userData);
    using RefreshEditorUICallback = void (*)();
    using SetEditorProgressCallback = void (*)(float progress);
    using DebugAIStackCallback = void (*)(const String& text, const AIInstance* instance, void* userData);

    // Longest wait of Shutdown for resources whose loading is still pending, in steps
    // of kShutdownWaitStepMicroseconds.
    static constexpr uint32_t kShutdownWaitStepCount = 100;
    static constexpr uint32_t kShutdownWaitStepMicroseconds = 100000;
    // How Shutdown sleeps between its looks at the pending resources.
    struct WaitClock
    {
        void (*pSleep)(uint32_t microseconds, void* userData);
        void* pUserData;
    };

    static Kernel* GetInstance();

    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Starts the engine in the given mode. A second call while started does nothing
    // (the first mode stays) and returns true. False, with everything made so far
    // taken down again, when a service cannot be allocated.
    bool Init(Mode mode);
    // Stops the engine: waits (at most 10 seconds) for pending resources, then takes
    // everything down in order. Nothing when not started.
    void Shutdown();
    // Installs the clock Shutdown sleeps with; null puts the system's sleep back.
    void SetWaitClock(const WaitClock* clock);

    // One engine frame: the clock, the file and location services, then every running,
    // unpaused game runs one frame and is drawn. False when not started or when a
    // game's frame failed (the other games still run).
    bool RunOneFrame();
    // Draws one frame of the current game (or, without one, of the scene set with
    // SetSceneToRenderOnMainRenderTarget) on the main render target. swapFirst
    // presents the previous frame and measures the game's frame before drawing;
    // otherwise that happens after. An exception that escapes the drawing of a game
    // is caught: the rendering error is recorded and programs and shadows are
    // switched off.
    void Render(bool swapFirst);

    bool IsInitialized() const { return bInitialized != 0; }
    Mode GetMode() const { return eMode; }
    // Set by the host: true when the engine runs embedded in another application.
    bool IsEmbedded() const { return bEmbedded != 0; }
    void SetEmbedded(bool embedded) { bEmbedded = embedded ? 1 : 0; }
    uint32_t GetDefaultResourceHeaderKind() const { return eDefaultResourceHeaderKind; }

    // The kernel clock: seconds since Init, read after each frame's update.
    Timer* GetTimer() const { return pTimer; }
    ObjectFactory* GetObjectFactory() const { return pObjectFactory; }
    ObjectModelFactory* GetObjectModelFactory() const { return pObjectModelFactory; }
    ResourceFactory* GetResourceFactory() const { return pResourceFactory; }
    SceneFactory* GetSceneFactory() const { return pSceneFactory; }
    GameFactory* GetGameFactory() const { return pGameFactory; }
    AIScriptAPI* GetAIScriptAPI() const { return pAIScriptAPI; }
    GFXDevice* GetGFXDevice() const { return pGFXDevice; }
    INPDevice* GetINPDevice() const { return pINPDevice; }
    SNDDevice* GetSNDDevice() const { return pSNDDevice; }
    MOVPlayer* GetMOVPlayer() const { return pMOVPlayer; }
    VIDDevice* GetVIDDevice() const { return pVIDDevice; }
    DVProcessor* GetDVProcessor() const { return pDVProcessor; }
    WEBBrowser* GetWEBBrowser() const { return pWEBBrowser; }
    GFXParticleSystemUpdater* GetGFXParticleSystemUpdater() const { return pGFXParticleSystemUpdater; }
    FileManager* GetFileManager() const { return pFileManager; }
    Localization* GetLocalization() const { return pLocalization; }
    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }
    LocationManager* GetLocationManager() const { return pLocationManager; }

    // Root folder of the game files; empty after Init until the host sets it. Set and
    // read it on the main thread; other threads ask GetWorkPathPrefixLength.
    const String& GetWorkPath() const { return sWorkPath; }
    void SetWorkPath(const String& path);
    // The work path's length when the length bytes at name begin with it, else 0 (also
    // for an empty work path). Safe on any thread: packs read on the file manager's
    // worker strip the work path from the names they are asked for.
    uint32_t GetWorkPathPrefixLength(const char* name, uint32_t length) const;

    // The game whose frame or drawing runs; null between frames. The setter keeps a
    // counted reference: it adds one to the new game and releases the old one.
    Game* GetCurrentGame() const { return pCurrentGame; }
    void SetCurrentGame(Game* game);
    // The host window's render target, with a counted reference as SetCurrentGame.
    GFXRenderTarget* GetMainRenderTarget() const { return pMainRenderTarget; }
    void SetMainRenderTarget(GFXRenderTarget* target);
    // The scene Render draws when no game is current (not counted). Ignored while the
    // kernel is not started.
    Scene* GetSceneToRenderOnMainRenderTarget() const { return pSceneToRenderOnMainRenderTarget; }
    void SetSceneToRenderOnMainRenderTarget(Scene* scene);
    // The renderer, created on first need once the graphics device is initialised;
    // null until then.
    Renderer* GetMainRenderer();
    // 1 when an exception escaped the drawing of the last Render, else 0.
    uint8_t GetLastRenderingError() const { return iLastRenderingError; }

    // The pack-name stack: loaders prefix the names they read with GetPackName, the
    // top of the stack (the base pack name, empty, when the stack is empty).
    void PushPackName(const String& name);
    void PopPackName();
    const String& GetPackName() const;

    // Script bytecode linked into the program, by script name. Registering a name
    // twice returns false and keeps the first entry.
    bool RegisterLinkedScriptByteCode(const char* name, uint32_t size, const void* byteCode);
    void UnregisterLinkedScriptByteCode(const char* name);
    // The linked bytecode registered under name, or null.
    const ScriptByteCodeRef* GetLinkedScriptByteCode(const String& name) const { return hLinkedScriptByteCodes.Get(name); }

    // The last script error: line, script and AI model (the last two with counted
    // references, as SetCurrentGame).
    uint32_t GetLastAIErrorScriptLine() const { return iLastAIErrorScriptLine; }
    void SetLastAIErrorScriptLine(uint32_t line) { iLastAIErrorScriptLine = line; }
    Script* GetLastAIErrorScript() const { return pLastAIErrorScript; }
    void SetLastAIErrorScript(Script* script);
    AIModel* GetLastAIErrorModel() const { return pLastAIErrorModel; }
    void SetLastAIErrorModel(AIModel* model);

    // Services of the host, reached through the callbacks it installs (null removes
    // one). Without its callback an operation does nothing and answers false, 0 or -1;
    // the cache, install, URL and network operations then also log a warning.
    void SetCacheAddFileCallback(CacheAddFileCallback callback, void* userData);
    void SetCacheGetFileStatusCallback(CacheGetFileStatusCallback callback, void* userData);
    void SetCacheGetFileSendStatusCallback(CacheGetFileSendStatusCallback callback, void* userData);
    void SetCacheCreateFileCallback(CacheCreateFileCallback callback, void* userData);
    void SetCacheDeleteFileCallback(CacheDeleteFileCallback callback, void* userData);
    void SetCacheSendFileCallback(CacheSendFileCallback callback, void* userData);
    void SetCacheClearCallback(CacheClearCallback callback, void* userData);
    void SetPackLaunchCallback(PackLaunchCallback callback, void* userData);
    void SetOpenURLCallback(OpenURLCallback callback, void* userData);
    void SetNetworkCreateHostCallback(NetworkCreateHostCallback callback, void* userData);
    void SetNetworkSearchLANServerCallback(NetworkSearchLANServerCallback callback, void* userData);
    void SetNetworkAuthenticateCallback(NetworkAuthenticateCallback callback, void* userData);
    void SetNetworkDisconnectCallback(NetworkDisconnectCallback callback, void* userData);
    void SetRefreshEditorUICallback(RefreshEditorUICallback callback);
    void SetSetEditorProgressCallback(SetEditorProgressCallback callback);
    void SetDebugAIStackCallback(DebugAIStackCallback callback, void* userData);

    // Packs installed through the host, by URI.
    bool IsInstalled(const String& uri);
    float GetInstallationStatus(const String& uri);
    void Install(const String& uri);
    bool Launch(const String& pack, const String& options);

    // Files of the host's download cache, named by their file names.
    void AddCacheFile(const String& name, const String& uri, const String& extra, bool stream);
    bool CreateCacheFile(const String& name, const Buffer& contents);
    bool DeleteCacheFile(const String& name);
    bool SendCacheFile(const String& name, const String& url);
    // 0 to 1 (1 complete); -1 without the service or for an invalid name.
    float GetCacheFileStatus(const String& name);
    float GetCacheFileSendStatus(const String& name);
    void ClearCache();
    // The width or height of a texture image below the work path's texture folder.
    bool GetCacheFileProperty(const String& name, FileProperty property, float& value);
    // The name under which a file lies in the download cache: a pack or XML file
    // keeps its name, a scene or model file goes below its factory's folder, anything
    // else below the resource folder of its extension's type. Empty (with a warning)
    // for a name that is not "name.ext" or that would leave the cache's folder.
    String BuildCompleteFileNameForCaching(const String& name) const;

    // Web, network and editor services.
    void OpenURL(const String& url, const String& target);
    void NetworkAuthenticate(const String& url, const String& login, const String& password);
    void NetworkCreateHost(uint16_t port);
    void NetworkDisconnect();
    void NetworkSearchLANServer(uint16_t port);
    // Always 0: the measured delays are in the network information.
    float GetConnectionPing() const { return 0.0f; }
    float GetConnectionAveragePing() const { return 0.0f; }
    void RefreshEditorUI();
    void SetEditorProgress(float progress);
    void DebugAIStack(const String& text, const AIInstance* instance);
    bool IsDebugAIStackActive() const { return pDebugAIStackCallback != nullptr; }

private:
    Kernel();
    // Never destroyed (see the class comment).
    ~Kernel() = delete;

    void RegisterLogCategories();
    void RegisterAllocCategories();
    bool CreateServices();
    void WaitForPendingResources();
    void DestroyServices();
    bool CreateMainRenderer();
    void RenderCurrentGame(bool swapFirst);

    uint8_t bInitialized = 0;
    Mode eMode = kModePlayer;
    uint32_t bEmbedded = 0;
    uint32_t eDefaultResourceHeaderKind = 3;
    Timer* pTimer = nullptr;
    ObjectFactory* pObjectFactory = nullptr;
    ObjectModelFactory* pObjectModelFactory = nullptr;
    ResourceFactory* pResourceFactory = nullptr;
    SceneFactory* pSceneFactory = nullptr;
    GameFactory* pGameFactory = nullptr;
    AIScriptAPI* pAIScriptAPI = nullptr;
    String sWorkPath;
    static const WaitClock kSystemWaitClock;
    WaitClock oWaitClock = kSystemWaitClock;
    Array<String> aPackNameStack;
    String sBasePackName;
    GFXDevice* pGFXDevice = nullptr;
    INPDevice* pINPDevice = nullptr;
    SNDDevice* pSNDDevice = nullptr;
    MOVPlayer* pMOVPlayer = nullptr;
    VIDDevice* pVIDDevice = nullptr;
    DVProcessor* pDVProcessor = nullptr;
    WEBBrowser* pWEBBrowser = nullptr;
    GFXParticleSystemUpdater* pGFXParticleSystemUpdater = nullptr;
    Game* pCurrentGame = nullptr;
    Scene* pSceneToRenderOnMainRenderTarget = nullptr;
    Renderer* pMainRenderer = nullptr;
    GFXRenderTarget* pMainRenderTarget = nullptr;
    FileManager* pFileManager = nullptr;
    Localization* pLocalization = nullptr;
    NetworkInfos* pNetworkInfos = nullptr;
    LocationManager* pLocationManager = nullptr;
    uint32_t iLastAIErrorScriptLine = 0;
    Script* pLastAIErrorScript = nullptr;
    AIModel* pLastAIErrorModel = nullptr;
    StringHashTable<ScriptByteCodeRef> hLinkedScriptByteCodes;
    uint8_t iLastRenderingError = 0;

    // The host's services, each with its user data.
    CacheAddFileCallback pCacheAddFileCallback = nullptr;
    void* pCacheAddFileCallbackData = nullptr;
    CacheGetFileStatusCallback pCacheGetFileStatusCallback = nullptr;
    void* pCacheGetFileStatusCallbackData = nullptr;
    CacheGetFileSendStatusCallback pCacheGetFileSendStatusCallback = nullptr;
    void* pCacheGetFileSendStatusCallbackData = nullptr;
    CacheCreateFileCallback pCacheCreateFileCallback = nullptr;
    void* pCacheCreateFileCallbackData = nullptr;
    CacheDeleteFileCallback pCacheDeleteFileCallback = nullptr;
    void* pCacheDeleteFileCallbackData = nullptr;
    CacheSendFileCallback pCacheSendFileCallback = nullptr;
    void* pCacheSendFileCallbackData = nullptr;
    CacheClearCallback pCacheClearCallback = nullptr;
    void* pCacheClearCallbackData = nullptr;
    PackLaunchCallback pPackLaunchCallback = nullptr;
    void* pPackLaunchCallbackData = nullptr;
    OpenURLCallback pOpenURLCallback = nullptr;
    void* pOpenURLCallbackData = nullptr;
    NetworkCreateHostCallback pNetworkCreateHostCallback = nullptr;
    void* pNetworkCreateHostCallbackData = nullptr;
    NetworkSearchLANServerCallback pNetworkSearchLANServerCallback = nullptr;
    void* pNetworkSearchLANServerCallbackData = nullptr;
    NetworkAuthenticateCallback pNetworkAuthenticateCallback = nullptr;
    void* pNetworkAuthenticateCallbackData = nullptr;
    NetworkDisconnectCallback pNetworkDisconnectCallback = nullptr;
    void* pNetworkDisconnectCallbackData = nullptr;
    RefreshEditorUICallback pRefreshEditorUICallback = nullptr;
    SetEditorProgressCallback pSetEditorProgressCallback = nullptr;
    DebugAIStackCallback pDebugAIStackCallback = nullptr;
    void* pDebugAIStackCallbackData = nullptr;
};

} // namespace Quarrion::EngineCore
