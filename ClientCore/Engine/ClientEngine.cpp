/*
 * Starts, holds and tears down the parts of the player client, and links the program that embeds
 * it to the engine. Init starts the kernel in player mode, then creates the options manager and
 * after it the menu, network, game and cache services, wired to each other by pointers. The
 * embedding program passes in a work path, a client type, callbacks and window rectangles. The
 * rectangles are stored, and InitGraphics later starts the graphics device from them and from the
 * options. The window setters do nothing until Init has created the options manager, while the
 * work path has to be set before Init.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/Cursor.h"
#include "Platform/Process.h"

#include <cstdlib>
#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::File;
using EngineCore::GFXDevice;
using EngineCore::GFXRenderTarget;
using EngineCore::INPDevice;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;

namespace
{
constexpr const char* kLogFileName = "KVXLog.txt";
// Joined to the directory string with no separator added, so that string must already end with
// one.
constexpr const char* kCacheFolderName = ".cache";
constexpr const char* kCurrentVersionKey = "CurrentVersion";

// Allocates and default-constructs one service with the engine's allocator.
template <typename T>
bool CreateService(T*& service)
{
    // The file and line macros expand here, so allocations made through this helper pass this spot
    // and not the caller's.
    return Memory::Alloc(service, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault);
}

// After an Init that stopped half-way the destructor still calls this for each service, so it must
// cope with one that was never created.
template <typename T>
void DestroyService(T*& service)
{
    Memory::Free(service, true);
}

}

ClientEngine::ClientEngine() = default;

ClientEngine::~ClientEngine()
{
    // Stopping and closing the game come first, while the services and the kernel are still there.
    Stop();
    if (pGame)
        CloseGame(false);
    // The game manager tells the network manager that it goes, and the cache manager
    // ends its downloads through it: the network manager must outlive both.
    DestroyService(pGameManager);
    DestroyService(pCacheManager);
    DestroyService(pNetworkManager);
    if (pOptionsManager)
    {
        // Asks the kernel for its mode, so it runs before the shutdown below.
        SaveRegistryState();
        DestroyService(pOptionsManager);
    }
    DestroyService(pMenuContext);
    // The pointer is null when Init found the kernel missing or already running. The block is then
    // skipped, so a kernel started by someone else is not shut down here.
    if (pKernel)
    {
        // Member destructors run only after this body, when the kernel is already shut down.
        // Emptying the strings here drops their contents while it still runs.
        sLoadingData.Empty();
        sMainPackURL.Empty();
        sConfigURL.Empty();
        sQuitURL.Empty();
        sStartUpEnv.Empty();
        sContextMenuLocalization.Empty();
        // The kernel outlives the client: it must not call back into it.
        pKernel->SetPackLaunchCallback(nullptr, nullptr);
        if (pKernel->IsInitialized())
            pKernel->Shutdown();
    }
    if (!bCursorShown)
        bCursorShown = Platform::ShowSystemCursor(true);
    // The path comes from strdup, so it goes back through free and not through the engine's
    // allocator.
    std::free(pWorkPath);
    pWorkPath = nullptr;
}

// Returns false when the kernel is missing or already initialized, or when a service cannot be
// created. Nothing is undone on failure: what was created by then stays for the destructor to
// release.
bool ClientEngine::Init()
{
    pKernel = Kernel::GetInstance();
    Platform::SetSystemCursor(Platform::CursorShape::kArrow);
    if (!pKernel || pKernel->IsInitialized())
    {
        pKernel = nullptr;
        return false;
    }

    pKernel->Init(Kernel::kModePlayer);
    iRenderingErrorFrames = 0;
    // On POSIX systems a write to a connection closed by the other side raises SIGPIPE, which by
    // default ends the whole process.
    Platform::IgnoreBrokenPipeSignal();
    InitWorkPath();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    File::SetCloseCacheFileCallback(nullptr, nullptr);
    pKernel->SetPackLaunchCallback(&ClientCore::KernelPackLaunch, this);

    // The options manager comes first because CreateServices reads the cache setting from it. The
    // system report is written last, once the log path is set.
    if (!CreateOptionsManager() || !CreateServices())
        return false;
    LoadRegistryState();
    LogSystemReport();
    return true;
}

// An empty path falls back to the system work directory, taken as it is. Another path gets a
// closing slash if it lacks one: "/data/kv" becomes "/data/kv/", and "/data/kv/" stays. The kernel
// receives the path even when the directory could not be created.
bool ClientEngine::InitWorkPath()
{
    String path(pWorkPath);
    if (path.IsEmpty())
        path = SystemInfo::GetWorkDirectory();
    else if (!path.EndsBy(String("/")))
        path += "/";
    bool created = EngineCore::FileUtils::CreateDirectory(path);
    pKernel->SetWorkPath(path);
    return created;
}

bool ClientEngine::CreateOptionsManager()
{
    if (!CreateService(pOptionsManager))
        return false;
    // The engine directory normally exists; made here so that the log can open.
    String engineDirectory = SystemInfo::GetEngineDirectory();
    EngineCore::FileUtils::CreateDirectory(engineDirectory);
    // The log settings are given before Init so that they are in place when it runs.
    pOptionsManager->SetLogPath(engineDirectory + String(kLogFileName));
    pOptionsManager->SetShowLog(true);
    pOptionsManager->Init(pKernel);
    return true;
}

bool ClientEngine::CreateServices()
{
    if (!CreateService(pMenuContext) || !pMenuContext->InitControls(this))
        return false;
    if (!CreateService(pNetworkManager))
        return false;
    if (!CreateService(pGameManager))
        return false;
    // The two managers refer to each other, so both must exist before either is initialized.
    pNetworkManager->Init(pKernel, pGameManager);
    pGameManager->Init(pNetworkManager);
    // Passes on a type that was set before the network manager existed.
    pNetworkManager->SetClientType(iClientType);

    if (!CreateService(pCacheManager))
        return false;
    pCacheManager->Init(pNetworkManager, pKernel);
    // The cache folder is placed under the system work directory, not under a path given to
    // SetWorkPath.
    pCacheManager->SetCachePath(SystemInfo::GetWorkDirectory() + String(kCacheFolderName));
    pCacheManager->SetGameKey(String());
    pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());
    return true;
}

void ClientEngine::LogSystemReport()
{
    for (uint32_t i = 0; i < SystemInfo::GetNumberOfProcessors(); ++i)
    {
        // Numbering starts at 0, so two processors are logged as 0 and 1. The cast matches the
        // unsigned index to the signed format.
        Log::MessageF(kLogCategorySystemReport, "Processor %i :", static_cast<int>(i));
        Log::MessageF(kLogCategorySystemReport, "Processor Type : %s", SystemInfo::GetProcessorType(i).GetBuffer());
        Log::MessageF(kLogCategorySystemReport, "Processor Speed : %s", SystemInfo::GetProcessorSpeed(i).GetBuffer());
    }
    Log::MessageF(kLogCategorySystemReport, "Display Settings : %s", SystemInfo::GetDisplaySettings().GetBuffer());
    Log::MessageF(kLogCategorySystemReport, "OSVersion : %s", SystemInfo::GetOSVersion().GetBuffer());
    Log::MessageF(kLogCategorySystemReport, "Plugin Version release : %s", kVersion);
}

// Keeps its own copy, so the caller may release the string afterwards. Null clears the stored
// path. InitWorkPath reads it during Init; a later call changes only this copy, not the kernel's
// path.
void ClientEngine::SetWorkPath(const char* path)
{
    std::free(pWorkPath);
    pWorkPath = path ? strdup(path) : nullptr;
}

// Works before and after Init: the value is stored, and CreateServices hands it over if there is
// no network manager yet. It also decides whether SaveRegistryState writes anything.
void ClientEngine::SetClientType(int32_t type)
{
    iClientType = type;
    if (pNetworkManager)
        pNetworkManager->SetClientType(type);
}

// The user data is handed back unchanged on each call, so it must stay valid as long as the
// callback is set. A null callback turns the notification off.
void ClientEngine::SetClientStopCallback(StopCallback callback, void* userData)
{
    pStopCallback = callback;
    pStopCallbackData = userData;
}

void ClientEngine::SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* userData)
{
    pPlayOverlayMovieCallback = callback;
    pPlayOverlayMovieCallbackData = userData;
}

void ClientEngine::SetClientStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* userData)
{
    pStopOverlayMovieCallback = callback;
    pStopOverlayMovieCallbackData = userData;
}

void ClientEngine::CastClientStopCallback()
{
    if (pStopCallback)
        pStopCallback(pStopCallbackData);
}

// Without a callback the result is false, the same as when the callback itself returns false.
bool ClientEngine::CastClientPlayOverlayMovie(const char* movie)
{
    return pPlayOverlayMovieCallback ? pPlayOverlayMovieCallback(movie, pPlayOverlayMovieCallbackData) : false;
}

void ClientEngine::CastClientStopOverlayMovie()
{
    if (pStopOverlayMovieCallback)
        pStopOverlayMovieCallback(pStopOverlayMovieCallbackData);
}

// Stores the rectangle as position and size: top 20, left 10, bottom 500, right 650 gives position
// 10, 20 and size 640 by 480. If the window is the one already known, a live render target is
// moved and resized as well.
void ClientEngine::SetGraphicContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    if (!pOptionsManager)
        return;
    int16_t x = static_cast<int16_t>(left);
    int16_t y = static_cast<int16_t>(top);
    // The difference is cut to 16 unsigned bits, so right must not be smaller than left: left 10
    // and right 0 would give 65526.
    uint16_t width = static_cast<uint16_t>(right - left);
    uint16_t height = static_cast<uint16_t>(bottom - top);
    // For a new window the values are only saved; the current render target is left alone.
    if (window != pGraphicContainer)
    {
        pGraphicContainer = window;
        pOptionsManager->SetPosX(x);
        pOptionsManager->SetPosY(y);
        pOptionsManager->SetWidth(width);
        pOptionsManager->SetHeight(height);
        return;
    }

    // Must be worked out before the setters below overwrite the old values, or it would always be
    // true.
    bool unchanged = pOptionsManager->GetWidth() == width && pOptionsManager->GetHeight() == height &&
                     pOptionsManager->GetPosX() == x && pOptionsManager->GetPosY() == y;
    pOptionsManager->SetPosX(x);
    pOptionsManager->SetPosY(y);
    pOptionsManager->SetWidth(width);
    pOptionsManager->SetHeight(height);
    GFXDevice* device = pKernel ? pKernel->GetGFXDevice() : nullptr;
    // In full screen the new rectangle stays in the options, where InitGraphics finds it for the
    // next windowed start.
    if (!device || !device->IsInitialized() || pOptionsManager->GetFullScreenState() || unchanged)
        return;
    GFXRenderTarget* target = nullptr;
    if (device->GetRenderTarget(&target) && target)
    {
        target->Reposition(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        target->Resize(width, height);
    }
}

void ClientEngine::SetInputContainer(void* window, int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    if (!pOptionsManager)
        return;
    pInputContainer = window;
    GFXDevice* device = pKernel ? pKernel->GetGFXDevice() : nullptr;
    INPDevice* input = pKernel ? pKernel->GetINPDevice() : nullptr;
    // While the graphics device runs in full screen, the input device is left untouched and the
    // rectangle is just remembered for InitGraphics.
    if (!(device && device->IsInitialized() && pOptionsManager->GetFullScreenState()))
    {
        if (!input || !input->IsInitialized())
            return;
        input->SetWindow(window);
        // The input device takes left, top, width and height, not the two corners received here.
        input->SetWindowRect(static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                             static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top));
        input->EnableMouseHandling();
        input->EnableKeyboardHandling();
        input->EnableJoypadHandling();
    }
    iInputTop = top;
    iInputLeft = left;
    iInputBottom = bottom;
    iInputRight = right;
}

// Chooses the rectangle from the full screen state: the full screen size at 0, 0, or the stored
// window position and size. The device's own full screen flag is false in both cases.
GFXDevice* ClientEngine::InitGraphics(void* window)
{
    if (!pKernel || !pOptionsManager)
        return nullptr;
    INPDevice* input = pKernel->GetINPDevice();
    auto aaLevel = static_cast<GraphicOptions::eAA>(pOptionsManager->GetAppAALevel());
    if (pOptionsManager->GetFullScreenState())
    {
        if (input)
        {
            input->SetWindowRect(0, 0, 0, 0);
            input->SetFocus(true);
        }
        return _InitGraphics(0, 0, pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight(), false, aaLevel,
                             pOptionsManager->GetAppShadowLevel(), pOptionsManager->GetAppPostRELevel(), window);
    }
    if (input)
        input->SetWindowRect(static_cast<uint16_t>(iInputLeft), static_cast<uint16_t>(iInputTop),
                             static_cast<uint16_t>(iInputRight - iInputLeft),
                             static_cast<uint16_t>(iInputBottom - iInputTop));
    return _InitGraphics(pOptionsManager->GetPosX(), pOptionsManager->GetPosY(), pOptionsManager->GetWidth(),
                         pOptionsManager->GetHeight(), false, aaLevel, pOptionsManager->GetAppShadowLevel(),
                         pOptionsManager->GetAppPostRELevel(), window);
}

// Returns null if the device is missing or fails to start. A device that already runs is only
// reset, and none of the arguments are applied to it.
GFXDevice* ClientEngine::_InitGraphics(int16_t x, int16_t y, uint16_t width, uint16_t height, bool fullScreen,
                                       GraphicOptions::eAA aaLevel, GraphicOptions::eShadow shadowLevel,
                                       GraphicOptions::ePostRE postRELevel, void* window)
{
    GFXDevice* device = pKernel ? pKernel->GetGFXDevice() : nullptr;
    if (!device || !pOptionsManager)
        return nullptr;
    if (device->IsInitialized())
    {
        device->Reset();
        return device;
    }

    device->SetClearColor(pOptionsManager->GetClearColor());
    uint8_t samples = GetMultisampleCount(aaLevel);
    GraphicOptions::eRender renderLevel = pOptionsManager->GetRenderLevel();
    if (!device->Init(static_cast<uint16_t>(x), static_cast<uint16_t>(y), width, height, fullScreen, true, samples,
                      postRELevel == GraphicOptions::kPostREApplication, window,
                      renderLevel == GraphicOptions::kRenderFailsafe, renderLevel == GraphicOptions::kRenderLowest))
    {
        Log::Error(kLogCategoryGraphics, "Cannot initialize the graphics device");
        return nullptr;
    }

    // Comes after the device's Init, so the capabilities describe the device that was really
    // started.
    ApplyRendererKind(device->GetCaps().bHardwareRenderer, renderLevel);

    GFXRenderTarget* target = nullptr;
    if (device->GetRenderTarget(&target) && target)
        pKernel->SetMainRenderTarget(target);

    // Shadows are on for the application level alone; another level switches them off. Without a
    // renderer or shadow manager the step is skipped.
    if (EngineCore::Renderer* renderer = pKernel->GetMainRenderer())
        if (EngineCore::RendererShadowManager* shadows = renderer->GetShadowManager())
            shadows->SetEnabled(shadowLevel == GraphicOptions::kShadowApplication);

    int16_t degrees = 0;
    // If the rotation option yields no degrees, the device keeps the rotation it has.
    if (GetRotationDegrees(pOptionsManager->GetViewportRotation(), degrees))
        device->SetViewportRotation(degrees);
    return device;
}

void ClientEngine::ApplyRendererKind(bool hardwareRenderer, GraphicOptions::eRender renderLevel)
{
    if (!pOptionsManager)
        return;
    // Software rendering is forced when the device has no hardware renderer, except at the lowest
    // render level.
    bool softRender = !hardwareRenderer && renderLevel != GraphicOptions::kRenderLowest;
    pOptionsManager->SetForceSoftRender(softRender);
    const auto& modes = pOptionsManager->GetDisplayModes();
    // Software rendering also lowers a full screen width above 640 to the second display mode.
    // With modes 640 by 480 and 800 by 600, a width of 1920 becomes 800 by 600; a width of 640, or
    // a list with one mode, changes nothing. The device has already started by then, so the new
    // size counts for later reads of the option.
    if (softRender && pOptionsManager->GetFullWidth() > 640 && modes.GetCount() > 1)
    {
        pOptionsManager->SetFullWidth(modes[1].iWidth);
        pOptionsManager->SetFullHeight(modes[1].iHeight);
    }
}

// Level 2 gives 2 samples and level 3 gives 4. Other values, such as 0, 1 or 4, give 0, so an
// unexpected option value ends up without multisampling.
uint8_t ClientEngine::GetMultisampleCount(GraphicOptions::eAA level)
{
    return level == 2 ? 2 : (level == 3 ? 4 : 0);
}

// Writes the version entry for the host client type only, and not in editor mode. Without a kernel
// the mode cannot be asked, so nothing is written.
void ClientEngine::SaveRegistryState()
{
    if (!pKernel || pKernel->GetMode() == Kernel::kModeEditor || iClientType != kClientTypeHost)
        return;
    Config config(true, String());
    config.SetStringValue(String(kCurrentVersionKey), String(kVersion));
    config.Save();
}

// Writes the version entry at start-up under the same conditions; the destructor writes it again
// at the end.
void ClientEngine::LoadRegistryState()
{
    SaveRegistryState();
}

} // namespace Quarrion::ClientCore
