#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIModel;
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
// information and the script bytecode linked into the program.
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

    // Longest wait of Shutdown for resources whose loading is still pending, in steps
    // of kShutdownWaitStepMicroseconds.
    static constexpr uint32_t kShutdownWaitStepCount = 100;
    static constexpr uint32_t kShutdownWaitStepMicroseconds = 100000;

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

    // Root folder of the game files; empty after Init until the host sets it.
    const String& GetWorkPath() const { return sWorkPath; }
    void SetWorkPath(const String& path) { sWorkPath = path; }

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

    // The last script error: line, script and AI model (the last two with counted
    // references, as SetCurrentGame).
    uint32_t GetLastAIErrorScriptLine() const { return iLastAIErrorScriptLine; }
    void SetLastAIErrorScriptLine(uint32_t line) { iLastAIErrorScriptLine = line; }
    Script* GetLastAIErrorScript() const { return pLastAIErrorScript; }
    void SetLastAIErrorScript(Script* script);
    AIModel* GetLastAIErrorModel() const { return pLastAIErrorModel; }
    void SetLastAIErrorModel(AIModel* model);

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
};

} // namespace Quarrion::EngineCore
