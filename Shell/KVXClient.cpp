// The C interface of the player engine: thin functions over the one ClientEngine of
// the process. Without an engine each does nothing and answers false, 0 or null; the
// log and pixel-map functions work without one.
#include "Shell/KVXClient.h"

#include "Shell/ClientEngineAccess.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/HostWindow.h"

#include <thread>

using Quarrion::ClientCore::ClientEngine;
using Quarrion::ClientCore::GameManager;
using Quarrion::ClientCore::GraphicOptions;
using Quarrion::ClientCore::NetworkManager;
using Quarrion::ClientCore::OptionsManager;
using Quarrion::EngineCore::Game;
using Quarrion::EngineCore::GFXPixelMap;
using Quarrion::EngineCore::HUDElement;
using Quarrion::EngineCore::HUDTree;
using Quarrion::EngineCore::Kernel;
using Quarrion::EngineCore::Log;
using Quarrion::EngineCore::Memory;
using Quarrion::EngineCore::Resource;
using Quarrion::EngineCore::String;

namespace
{
using Quarrion::ClientCore::kLogCategoryApplication;

// The one client engine of the process, between KVXClient_Init and KVXClient_Shutdown.
ClientEngine* pClientEngine = nullptr;
// The thread that called KVXClient_Init: the host's main thread.
std::thread::id oMainThread;
// KVXClient_* calls on the main thread's stack that may reach the engine, and whether
// a shutdown was asked for while one ran: a host callback may ask for it while the
// engine is still working below, so it waits for the outermost call to return.
int iCallDepth = 0;
// Set only by KVXClient_Shutdown and cleared only by ShutdownNow. While it is set the engine still
// exists, but KVXClient_Init and KVXClient_RunOneFrame already answer false.
bool bShutdownPending = false;

// Takes the engine down at once. Both callers, KVXClient_Shutdown and the destructor of
// EngineCall, come here only with iCallDepth at 0, so no engine function is still running further
// down the stack.
void ShutdownNow()
{
    // Left set, the flag would make the next outermost call shut down again: a new KVXClient_Init
    // would lose the engine it had just made.
    bShutdownPending = false;
    // Calls made while the engine goes find none.
    ClientEngine* engine = pClientEngine;
    // From here only the local pointer holds the engine. A KVXClient_Shutdown called by a callback
    // during Stop sees null and returns, so the engine is freed once.
    pClientEngine = nullptr;
    if (!engine)
        return;
    // Counted by hand, since an EngineCall here would check for a pending shutdown again at its
    // end. An EngineCall made by a callback during Stop goes from 1 to 2 and back to 1, so it
    // never reaches 0 and never starts a second shutdown.
    ++iCallDepth;
    // The order is stop, free, then release the window wrappers. The engine was given those
    // wrappers by the two container functions, so they have to outlast it.
    engine->Stop();
    Memory::Free(engine, true);
    --iCallDepth;
    // The host keeps its windows; only what wrapped them goes.
    Quarrion::Platform::HostWindow::ReleaseAll();
}

// Marks one KVXClient_* call that may reach the engine, for as long as it runs.
class EngineCall
{
public:
    // The counter is a plain int without a lock, which relies on the rule that hosts call from the
    // main thread only.
    EngineCall() { ++iCallDepth; }
    // Runs after the function's return expression has been evaluated, so KVXClient_RunOneFrame
    // still reads bShutdownPending as set before ShutdownNow clears it. Example: a frame runs at
    // depth 1 and its callback asks for a shutdown, then calls KVXClient_Pause. That call goes
    // from 2 to 1 and does nothing more; the frame's own return goes from 1 to 0 and takes the
    // engine down.
    ~EngineCall()
    {
        if (--iCallDepth == 0 && bShutdownPending)
            ShutdownNow();
    }
    // A copy would lower the depth at its end without having raised it, and a shutdown could then
    // start under a running call.
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;
};

// False, with one log line, for a call from another thread than the main one. The
// refusal's own log line reaches the host's callback on this thread, which may ask
// again: that second time is refused without a line.
bool IsOnMainThread(const char* function)
{
    // The one caller tests for an engine first, so oMainThread has been set by KVXClient_Init when
    // it is compared here.
    if (std::this_thread::get_id() == oMainThread)
        return true;
    // One flag for each thread: a refusal being logged on one thread does not silence the line of
    // another.
    thread_local bool refusing = false;
    if (!refusing)
    {
        refusing = true;
        Log::WarningF(kLogCategoryApplication, "%s: refused outside the host's main thread", function);
        refusing = false;
    }
    return false;
}

// True for a text; a null text is refused with a log line.
bool IsText(const char* text, const char* function)
{
    // Only null is refused; an empty text passes.
    if (text)
        return true;
    Log::WarningF(kLogCategoryApplication, "%s: a text argument is missing", function);
    return false;
}

// The first game of the started kernel's game factory, or null.
Game* GetFirstGame()
{
    // Each link is tested because a host may call before the kernel is initialized or before it
    // holds a game. The callers treat null as nothing to do.
    if (!pClientEngine)
        return nullptr;
    Kernel* kernel = pClientEngine->GetCoreKernel();
    if (!kernel || !kernel->IsInitialized() || !kernel->GetGameFactory())
        return nullptr;
    Quarrion::EngineCore::GameFactory* games = kernel->GetGameFactory();
    return games->GetGameCount() > 0 ? games->GetGameAt(0) : nullptr;
}

GameManager* GetGameManager()
{
    return pClientEngine ? pClientEngine->GetGameManager() : nullptr;
}

// The HUD tree of the local user's player in the engine's game, or null.
HUDTree* GetLocalHUDTree()
{
    // The manager knows the local user's ID and the game knows the players, so both are needed.
    // This is the engine's own game, not the factory's first one that GetFirstGame returns.
    GameManager* manager = GetGameManager();
    Game* game = pClientEngine ? pClientEngine->GetGame() : nullptr;
    if (!manager || !game)
        return nullptr;
    Quarrion::EngineCore::GamePlayer* player = game->GetPlayer(manager->GetLocalUserID());
    return player ? player->GetHUDTree() : nullptr;
}

// Null both without a HUD tree and when nothing has the focus; callers need not tell the two
// apart.
HUDElement* GetFocusedElement()
{
    HUDTree* tree = GetLocalHUDTree();
    return tree ? tree->pFocusedElement : nullptr;
}

// Appends one string variable of the start-up environment: its address is made a
// "file://" address unless it has a scheme, and written with XML's escapes.
void AppendStartUpVariable(String& environment, const char* name, const char* address, bool keepAsIs)
{
    // The name is written without escapes, so it must hold no XML special characters; the callers
    // pass fixed names.
    environment += "<V t=\"2\" n=\"";
    environment += name;
    environment += "\">";
    String text;
    if (!keepAsIs && String(address).FindFirst("://") == String::kNone)
        text = "file://";
    text += address;
    // Escapes the value in place before it joins the environment. Escaping the whole environment
    // later would also turn the tags themselves into text.
    Quarrion::EngineCore::entityDefault.Entity2Ref(text, &text);
    environment += text;
    environment += "</V>";
}
}

// The answer turns null as soon as ShutdownNow starts, before the engine is stopped. Code that
// keeps the pointer across host calls may hold a destroyed engine.
Quarrion::ClientCore::ClientEngine* Quarrion::Shell::GetClientEngine()
{
    return pClientEngine;
}

extern "C" {

bool KVXClient_Init(const char* rootFolder)
{
    // Made before anything else, so a shutdown asked for by a log callback during the start waits
    // until this function returns.
    EngineCall call;
    if (!IsText(rootFolder, "KVXClient_Init"))
        return false;
    // Also refuses while a shutdown is pending, since the pointer stays set until ShutdownNow
    // runs. After a failed start the engine is still there, so KVXClient_Shutdown must come before
    // another try.
    if (pClientEngine)
    {
        Log::Warning(kLogCategoryApplication, "KVXClient_Init: the engine is already running");
        return false;
    }
    // The pointer is written straight into the global, so callbacks and GetClientEngine already
    // find the engine while its Init runs.
    if (!Memory::Alloc(pClientEngine, true, __FILE__, __LINE__, Quarrion::EngineCore::kMemoryCategoryDefault))
        return false;
    // Recorded before the engine's Init, because a callback during the start may call
    // KVXClient_Shutdown, which compares against it.
    oMainThread = std::this_thread::get_id();
    pClientEngine->SetWorkPath(rootFolder);
    // A shutdown asked for by a callback while the engine starts happens on return.
    return pClientEngine->Init() && !bShutdownPending;
}

bool KVXClient_RunOneFrame(void)
{
    EngineCall call;
    // The flag is read last, after the frame has run, so a shutdown asked for during this very
    // frame turns the answer to false.
    return pClientEngine && pClientEngine->RunOneFrame() && !bShutdownPending;
}

void KVXClient_Shutdown(void)
{
    // The engine is tested first, so a call without one returns silently from whatever thread it
    // comes.
    if (!pClientEngine || !IsOnMainThread("KVXClient_Shutdown"))
        return;
    // This function makes no EngineCall of its own, so the depth counts only the calls beneath it:
    // 0 means the host called directly, 1 or more that a callback did. Asking twice from callbacks
    // just sets the flag again.
    if (iCallDepth > 0)
        bShutdownPending = true;
    else
        ShutdownNow();
}

bool KVXClient_Stopped(void)
{
    EngineCall call;
    if (!pClientEngine)
        return false;
    // Tested before the game, so the engine's wish to stop is reported even when there is no game.
    if (pClientEngine->WantStop())
        return true;
    Game* game = GetFirstGame();
    // No game counts as not stopped; otherwise a host polling during the start would quit before
    // the first game exists.
    return game && !game->IsRunning();
}

void KVXClient_Pause(bool pause)
{
    EngineCall call;
    // A request made before there is a game is dropped, not remembered, so the host has to repeat
    // it later.
    Game* game = GetFirstGame();
    if (!game)
        return;
    if (pause)
        game->Pause();
    else
        game->Run();
}

// The number is passed on unchecked. KVXClient_DisplayOption and KVXClient_DisplayAbout set the
// type themselves and so replace one set here earlier.
void KVXClient_SetClientType(int32_t type)
{
    EngineCall call;
    if (pClientEngine)
        pClientEngine->SetClientType(type);
}

void KVXClient_SetGraphicContainer(SDL_Window* window, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    EngineCall call;
    // The engine takes the edges in another order than the host gives them: left 10, top 20, right
    // 650, bottom 500 are passed as 20, 10, 500, 650.
    if (pClientEngine)
        pClientEngine->SetGraphicContainer(Quarrion::Platform::HostWindow::Wrap(window), top, left, bottom, right);
}

void KVXClient_SetInputContainer(SDL_Window* window, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    EngineCall call;
    // The edges are reordered here as for the graphic container.
    if (pClientEngine)
        pClientEngine->SetInputContainer(Quarrion::Platform::HostWindow::Wrap(window), top, left, bottom, right);
}

void KVXClient_SetOption(int32_t code, int32_t value)
{
    EngineCall call;
    OptionsManager* options = pClientEngine ? pClientEngine->GetOptionsManager() : nullptr;
    if (!options)
        return;
    // The codes are powers of two but are not combined: width and height together, 4 + 8 = 12,
    // match no case and change nothing.
    switch (code)
    {
    case KVXClient_OptionPosX:
        options->SetPosX(static_cast<int16_t>(value));
        break;
    case KVXClient_OptionPosY:
        options->SetPosY(static_cast<int16_t>(value));
        break;
    case KVXClient_OptionWidth:
        // Narrowed to 16 bits without a sign, so the value must lie between 0 and 65535; 65537
        // would arrive as 1. The positions keep their sign and range from -32768 to 32767.
        options->SetWidth(static_cast<uint16_t>(value));
        break;
    case KVXClient_OptionHeight:
        options->SetHeight(static_cast<uint16_t>(value));
        break;
    case KVXClient_OptionAllowFullScreen:
        options->SetAllowFullScreen(value != 0);
        break;
    case KVXClient_OptionForceFailsafe:
        options->SetForceFailsafe(value != 0);
        break;
    case KVXClient_OptionAppAALevel:
        options->SetAppAALevel(static_cast<int16_t>(value));
        break;
    case KVXClient_OptionAppShadowLevel:
        // The level is the engine's own enumeration value as a number, not checked here; the two
        // levels below work the same way.
        options->SetAppShadowLevel(static_cast<GraphicOptions::eShadow>(value));
        break;
    case KVXClient_OptionAppPostRELevel:
        options->SetAppPostRELevel(static_cast<GraphicOptions::ePostRE>(value));
        break;
    case KVXClient_OptionAppReflectLevel:
        options->SetAppReflectLevel(static_cast<GraphicOptions::eReflection>(value));
        break;
    default:
        break;
    }
}

void KVXClient_SetFullscreen(bool fullScreen)
{
    EngineCall call;
    if (pClientEngine)
        pClientEngine->SetFullScreenState(fullScreen);
}

void KVXClient_LoadPack(const char* loadingPack, const char* dataPack, const char* configuration)
{
    EngineCall call;
    if (!pClientEngine || !IsText(loadingPack, "KVXClient_LoadPack"))
        return;
    pClientEngine->SetLoadingData(String(loadingPack));
    // Only the loading pack changes then; a start-up environment set by an earlier call is not
    // cleared here.
    if (!dataPack)
        return;
    String environment("<KVXStartUp><VE i=\"0\" n=\"Startup\">");
    AppendStartUpVariable(environment, "KVXStartUpOptions.PackURI", dataPack, false);
    bool noConfiguration = !configuration || !*configuration;
    AppendStartUpVariable(environment, "KVXStartUpOptions.ConfigURI", noConfiguration ? "none" : configuration,
                          noConfiguration);
    environment += "</VE></KVXStartUp>";
    pClientEngine->SetStartUpEnv(environment);
}

void KVXClient_DisplayOption(const char* optionsPack)
{
    EngineCall call;
    // Refused before anything is set, so a null text leaves both the client type and the loading
    // data as they were.
    if (!pClientEngine || !IsText(optionsPack, "KVXClient_DisplayOption"))
        return;
    pClientEngine->SetClientType(ClientEngine::kClientTypeOptions);
    pClientEngine->SetLoadingData(String(optionsPack));
}

// Differs from KVXClient_DisplayOption only in the client type it sets.
void KVXClient_DisplayAbout(const char* optionsPack)
{
    EngineCall call;
    if (!pClientEngine || !IsText(optionsPack, "KVXClient_DisplayAbout"))
        return;
    pClientEngine->SetClientType(ClientEngine::kClientTypeAbout);
    pClientEngine->SetLoadingData(String(optionsPack));
}

void KVXClient_SetOpenURLCallback(KVXClient_OpenURLCallback callback, void* userData)
{
    EngineCall call;
    NetworkManager* network = pClientEngine ? pClientEngine->GetNetworkManager() : nullptr;
    // The callback is held by the HTTP connection manager, so it is dropped when that does not
    // exist yet. Set it after KVXClient_Init.
    if (network && network->GetHTTPConnectionManager())
        network->GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(callback, userData);
}

void KVXClient_SetWakeUpConnectionCallback(KVXClient_WakeUpConnectionCallback callback, void* userData)
{
    EngineCall call;
    if (pClientEngine && pClientEngine->GetNetworkManager())
        pClientEngine->GetNetworkManager()->SetNetwork_WakeUpConnectionCallback(callback, userData);
}

void KVXClient_SetPlayOverlayMovieCallback(KVXClient_PlayOverlayMovieCallback callback, void* userData)
{
    EngineCall call;
    if (pClientEngine)
        pClientEngine->SetClientPlayOverlayMovieCallback(callback, userData);
}

void KVXClient_SetStopOverlayMovieCallback(KVXClient_StopOverlayMovieCallback callback, void* userData)
{
    EngineCall call;
    if (pClientEngine)
        pClientEngine->SetClientStopOverlayMovieCallback(callback, userData);
}

void KVXClient_SetLogCallbacks(KVXClient_LogCallback message, KVXClient_LogCallback warning,
                               KVXClient_LogCallback error)
{
    // Needs no engine, so a host can set these before KVXClient_Init and receive the lines of the
    // start. All three are replaced together: to change one, pass the other two again.
    Log::SetMessageCallback(message);
    Log::SetWarningCallback(warning);
    Log::SetErrorCallback(error);
}

bool KVXClient_CallHUDAction(const char* action, uint16_t argumentCount, const char** arguments)
{
    EngineCall call;
    GameManager* manager = GetGameManager();
    if (!manager || !IsText(action, "KVXClient_CallHUDAction"))
        return false;
    // A null array is accepted when the count is 0.
    if (argumentCount > 0 && !arguments)
    {
        Log::Warning(kLogCategoryApplication, "KVXClient_CallHUDAction: the arguments are missing");
        return false;
    }
    // All texts are checked before the action is called, so one null among them means that nothing
    // is sent.
    for (uint16_t i = 0; i < argumentCount; ++i)
        if (!IsText(arguments[i], "KVXClient_CallHUDAction"))
            return false;
    return manager->CallHUDAction(action, argumentCount, arguments);
}

bool KVXClient_InstallCurrentUserEventHook(const char* aiModel, const char* handler, KVXClient_EventHook hook,
                                           void* userData)
{
    EngineCall call;
    GameManager* manager = GetGameManager();
    if (!manager || !IsText(aiModel, "KVXClient_InstallCurrentUserEventHook") ||
        !IsText(handler, "KVXClient_InstallCurrentUserEventHook"))
        return false;
    return manager->InstallCurrentUserEventHook(aiModel, handler, hook, userData);
}

bool KVXClient_UninstallCurrentUserEventHook(const char* aiModel, const char* handler)
{
    EngineCall call;
    GameManager* manager = GetGameManager();
    if (!manager || !IsText(aiModel, "KVXClient_UninstallCurrentUserEventHook") ||
        !IsText(handler, "KVXClient_UninstallCurrentUserEventHook"))
        return false;
    manager->RemoveCurrentUserEventHook(aiModel, handler);
    // True means that the removal was asked for, not that such a hook was installed.
    return true;
}

bool KVXClient_SendEventToCurrentUser(const char* aiModel, const char* handler, uint8_t argumentCount,
                                      const KVXClient_AIVariable* arguments)
{
    EngineCall call;
    GameManager* manager = GetGameManager();
    if (!manager || !IsText(aiModel, "KVXClient_SendEventToCurrentUser") ||
        !IsText(handler, "KVXClient_SendEventToCurrentUser"))
        return false;
    if (argumentCount > 0 && !arguments)
    {
        Log::Warning(kLogCategoryApplication, "KVXClient_SendEventToCurrentUser: the arguments are missing");
        return false;
    }
    // Only string variables carry a text to check, so the type is tested before the string is
    // read.
    for (uint8_t i = 0; i < argumentCount; ++i)
        if (arguments[i].type == KVXClient_AIVariableTypeString &&
            !IsText(arguments[i].value.string, "KVXClient_SendEventToCurrentUser"))
            return false;
    return manager->AddAIMetaMessage(aiModel, handler, argumentCount, arguments);
}

void KVXClient_OnOverlayMovieStopped(void)
{
    EngineCall call;
    if (Game* game = GetFirstGame())
        game->StopOverlayMovie();
}

bool KVXClient_IsFullScreen(void)
{
    EngineCall call;
    Kernel* kernel = pClientEngine ? pClientEngine->GetCoreKernel() : nullptr;
    Quarrion::EngineCore::GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
    // Asks the graphics device, so the answer is the device's state and not the last wish given to
    // KVXClient_SetFullscreen.
    return device && device->GetFullScreenState();
}

bool KVXClient_IsVirtualKeyboardNeeded(void)
{
    EngineCall call;
    HUDTree* tree = GetLocalHUDTree();
    return tree && tree->IsVirtualKeyboardNeeded();
}

void KVXClient_OnVirtualKeyboardTextChanged(const char* text)
{
    EngineCall call;
    if (!pClientEngine || !IsText(text, "KVXClient_OnVirtualKeyboardTextChanged"))
        return;
    // Replaces the element's whole text; without a focused element the text is dropped.
    if (HUDElement* element = GetFocusedElement())
        element->EditSetText(String(text));
}

const char* KVXClient_GetVirtualKeyboardText(void)
{
    EngineCall call;
    HUDElement* element = GetFocusedElement();
    // Points into the element's own buffer, not to a copy, so it is also lost when the element
    // goes. A host that keeps the text must copy it.
    return element ? element->sText.GetBuffer() : "";
}

void KVXClient_OnVirtualKeyboardValidate(void)
{
    EngineCall call;
    // Ends the input by taking the focus away; later keyboard texts are ignored until an element
    // has the focus again.
    if (HUDTree* tree = GetLocalHUDTree())
        tree->SetFocusedElement(nullptr);
}

void* KVXClient_GetPixelMapHandle(const char* name)
{
    EngineCall call;
    if (!pClientEngine || !IsText(name, "KVXClient_GetPixelMapHandle"))
        return nullptr;
    Kernel* kernel = pClientEngine->GetCoreKernel();
    Quarrion::EngineCore::ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    // Searched first, so an unknown name answers null without reaching GetResource.
    if (!factory || !factory->SearchResource(Resource::kTypePixelMap, String(name)))
        return nullptr;
    Resource* resource = factory->GetResource(Resource::kTypePixelMap, String(name));
    // The cast must come before the pointer turns into a void pointer: the pixel-map functions
    // cast the handle straight back to GFXPixelMap, which is valid only if it was one when it lost
    // its type.
    return resource ? static_cast<GFXPixelMap*>(resource) : nullptr;
}

bool KVXClient_LockPixelMap(void* pixelMap)
{
    return pixelMap && static_cast<GFXPixelMap*>(pixelMap)->Lock();
}

void KVXClient_UnlockPixelMap(void* pixelMap)
{
    if (pixelMap)
        static_cast<GFXPixelMap*>(pixelMap)->Unlock();
}

uint16_t KVXClient_GetPixelMapWidth(void* pixelMap)
{
    // A width of 0 may also mean a null handle.
    return pixelMap ? static_cast<GFXPixelMap*>(pixelMap)->GetWidth() : 0;
}

uint16_t KVXClient_GetPixelMapHeight(void* pixelMap)
{
    return pixelMap ? static_cast<GFXPixelMap*>(pixelMap)->GetHeight() : 0;
}

bool KVXClient_GetPixelMapPixel(void* pixelMap, uint16_t x, uint16_t y, uint8_t* r, uint8_t* g, uint8_t* b,
                                uint8_t* a)
{
    // All four targets are required, even when the host wants a single channel.
    if (!pixelMap || !r || !g || !b || !a)
        return false;
    const auto* map = static_cast<GFXPixelMap*>(pixelMap);
    uint32_t color = 0;
    // Both tests come before the first write, so the targets stay untouched on failure. Red is in
    // the highest byte and alpha in the lowest: 0x11223344 gives red 0x11, green 0x22, blue 0x33
    // and alpha 0x44.
    if (!map->IsLocked() || !map->GetPixel(x, y, color))
        return false;
    *r = static_cast<uint8_t>(color >> 24);
    *g = static_cast<uint8_t>(color >> 16);
    *b = static_cast<uint8_t>(color >> 8);
    *a = static_cast<uint8_t>(color);
    return true;
}

void KVXClient_SetPixelMapPixel(void* pixelMap, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Packs the bytes in the order KVXClient_GetPixelMapPixel unpacks them. They are widened to 32
    // unsigned bits first, because a byte would otherwise be shifted as a signed int and a red of
    // 128 or more would reach the sign bit.
    if (pixelMap)
        static_cast<GFXPixelMap*>(pixelMap)->SetPixel(
            x, y, (uint32_t{r} << 24) | (uint32_t{g} << 16) | (uint32_t{b} << 8) | a);
}

void KVXClient_iPhone_OnMouseMoved(float, float)
{
}

void KVXClient_iPhone_OnMouseButtonPressed(float, float)
{
}

void KVXClient_iPhone_OnMouseButtonReleased(float, float)
{
}

void KVXClient_iPhone_OnDeviceMoved(float, float, float)
{
}

void KVXClient_iPhone_OnTouchesChanged(uint8_t, const float*)
{
}

bool KVXClient_iPhone_IsMultiTouchEnabled(void)
{
    // Fits KVXClient_iPhone_OnTouchesChanged, which ignores the touches it is given.
    return false;
}

} // extern "C"
