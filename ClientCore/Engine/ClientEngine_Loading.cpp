// The client's frame: the loading machine, the options panel's exchange with its
// scripts, the cursor, the full-screen key, the context menu and the rendering-error
// fallback.
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Platform/AddressScheme.h"
#include "Platform/Cursor.h"
#include "Platform/Keyboard.h"

#include <cmath>
#include <cstdio>

namespace Quarrion::ClientCore
{

using EngineCore::AIVariable;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::GFXDevice;
using EngineCore::HUDTree;
using EngineCore::INPDevice;
using EngineCore::Log;
using EngineCore::String;

namespace
{
// Frames with a rendering error that the client lives with before it falls back.
constexpr int32_t kToleratedRenderingErrorFrames = 3;
// First argument of the GetTranslationFor calls below; the English message itself is the second
// argument.
constexpr const char* kErrorTexts = "ClientCore_Error";
// Written as 1 by HandleRenderingErrors together with the lowered render level.
constexpr const char* kForcedFailsafeKey = "ForcedFailsafe";

// Option variables of the options pack's current player.
void SetStringOption(GamePlayer& player, const char* name, const String& value)
{
    // The setters add the variable and then write it. When no variable comes back, the value is
    // dropped without a report, and the panel sees that option as absent.
    if (AIVariable* variable = player.AddEnvironmentVariable(String(name)))
        variable->SetStringValue(value);
}

// Numbers travel as floats, so only integers up to 16777216 are sure to be exact. Levels and
// screen sizes stay well below that.
void SetNumberOption(GamePlayer& player, const char* name, float value)
{
    if (AIVariable* variable = player.AddEnvironmentVariable(String(name)))
        variable->SetNumberValue(value);
}

void SetBooleanOption(GamePlayer& player, const char* name, bool value)
{
    if (AIVariable* variable = player.AddEnvironmentVariable(String(name)))
        variable->SetBooleanValue(value);
}

// Looks up without creating, unlike the setters above. A variable of another type counts as
// absent, so a script that stores a string where a number belongs leaves the client's option
// unchanged.
const AIVariable* FindOption(GamePlayer& player, const char* name, AIVariable::Type type)
{
    const AIVariable* variable = player.GetEnvironmentVariables().Get(String(name));
    return variable && variable->GetType() == type ? variable : nullptr;
}

// A number option truncated toward zero; false when it is absent, not a number or
// outside the range of a 32-bit integer.
bool ReadIntegerOption(GamePlayer& player, const char* name, int32_t& value)
{
    const AIVariable* variable = FindOption(player, name, AIVariable::kTypeNumber);
    if (!variable)
        return false;
    // Truncation gives 2 for 2.9 and 0 for -0.5. The range test is written as a negated "inside"
    // test so that NaN, for which both comparisons are false, is refused too. The upper bound is
    // exclusive because 2147483648 does not fit an int32_t, and the cast would then be undefined.
    float number = std::trunc(variable->GetNumberValue());
    if (!(number >= -2147483648.0f && number < 2147483648.0f))
        return false;
    // Written on success only: a caller that reuses one variable for several options must test the
    // result before using it.
    value = static_cast<int32_t>(number);
    return true;
}

// A request flag of the options panel: true when it is set, which clears it.
bool TakeRequest(GamePlayer& player, const char* name)
{
    const AIVariable* request = FindOption(player, name, AIVariable::kTypeBoolean);
    if (!request || !request->GetBooleanValue())
        return false;
    // Cleared before the caller acts, so one request is carried out once even though the panel is
    // polled on each frame.
    SetBooleanOption(player, name, false);
    return true;
}

GamePlayer* GetCurrentPlayer(Game* game)
{
    // This goes by the game's own current player, while the cursor and the context menu go by the
    // game manager's local user.
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}

// Shapes without a case here become the arrow. SetCursorShape relies on that to recognise them, so
// a new case also changes which shapes it remembers.
Platform::CursorShape ToSystemCursor(uint32_t hudShape)
{
    switch (hudShape)
    {
    case EngineCore::kCursorShapeHandPointing:
        return Platform::CursorShape::kPointingHand;
    case EngineCore::kCursorShapeCross:
        return Platform::CursorShape::kCross;
    case EngineCore::kCursorShapeWaiting:
        return Platform::CursorShape::kWatch;
    case EngineCore::kCursorShapeIBeam:
        return Platform::CursorShape::kIBeam;
    default:
        return Platform::CursorShape::kArrow;
    }
}
}

// The loading states are tested one after the other, not in a switch, so one frame can pass
// through several. A main pack without a configuration goes from state 3 to 4 to 5 and runs its
// first kernel frame within a single call.
bool ClientEngine::RunOneFrame()
{
    if (!pKernel || !pKernel->IsInitialized())
        return false;
    // Comes before the stop handling: UpdateCursor restores the arrow for a main game that is
    // stopping only while the state is still 5, and CloseGame sets it to 0.
    UpdateCursor();
    // The flag is set from construction, so the first frame of a new client comes through here and
    // starts the loading. A restart wins over a stop requested at the same time, because
    // InitLoading clears both flags.
    if (bRestart)
    {
        // State 0 means that nothing has been loaded since the start or the last CloseGame, so
        // there is nothing to close.
        if (iLoadingState != 0)
            CloseGame(true);
        InitLoading();
        return false;
    }
    // The flag stays set, so later frames come back here and close again with no game held, until
    // a restart clears it.
    if (bWantStop)
    {
        CloseGame(false);
        return false;
    }
    // Network and file work is advanced before the loading states look at the cache, so a pack
    // that completes during this tick can be picked up in the same frame.
    if (pNetworkManager)
    {
        pNetworkManager->RunOneFrame();
        if (EngineCore::FileManager* files = pKernel->GetFileManager())
            files->Update();
        // Parts of failed downloads go once their writes are done.
        if (pCacheManager)
            pCacheManager->Update();
    }

    if (iLoadingState == 1 && !RunLoadingPackState())
        return false;
    // While the main pack is still on its way this returns true with the state unchanged, and the
    // start-up game, still held in pGame, goes on running below.
    if (iLoadingState == 3 && !RunMainPackState())
        return false;
    if (iLoadingState == 4)
    {
        // RunMainPackState empties the address when no request could be made, so a non-empty one
        // means that a reply is expected. Until it has been handled, the frame returns before the
        // kernel runs and the loaded game stands still.
        if (!sConfigURL.IsEmpty())
        {
            // The game waits for the configuration's reply and runs once it is applied.
            if (!pGameManager || pGameManager->GetPendingReply().IsEmpty())
                return true;
            pGameManager->RunOneFrame();
            // The manager's frame consumes the reply. If something is left of it, the state stays
            // 4 and the next frame carries on; only an empty reply lets the game start running.
            if (pGameManager->GetPendingReply().IsEmpty())
            {
                sConfigURL.Empty();
                iLoadingState = 5;
            }
            return true;
        }
        iLoadingState = 5;
    }

    // Reached without a game while the loading pack is awaited in state 1, or in state 3 when no
    // start-up game came before the main pack.
    if (!pGame)
        return false;
    if (pGameManager)
        pGameManager->RunOneFrame();
    // A stop requested during the game manager's frame takes effect before the kernel runs the
    // game again.
    if (bWantStop)
        return false;
    if (pGame->IsRunning())
        pKernel->RunOneFrame();
    // The main game ending stops the client, and so does the options pack's game, which
    // quits on OK, Cancel or Close: there is no main game behind it. A start-up game
    // ending does not. The panel's requests of its last frame are still carried out.
    const bool optionsPanel = iClientType == kClientTypeOptions || iClientType == kClientTypeAbout;
    // Only the flag is set here. The game is closed by the next frame's stop branch, which leaves
    // its player's variables readable for the panel's requests just below.
    if (iLoadingState == 5 || (optionsPanel && iLoadingState == 2))
        bWantStop = !pGame->IsRunning();
    if (optionsPanel)
        HandleOptionsPanelRequests();
    if (bWantStop)
        return false;

    // The options and about panels get neither the full-screen key nor the context menu.
    if (!optionsPanel)
    {
        HandleFullScreenKey();
        DisplayMenuContext();
    }
    if (bWantStop)
        return false;
    return HandleRenderingErrors();
}

bool ClientEngine::IsLocalAddress(const String& address)
{
    return address.FindFirst("://") == String::kNone || Platform::HasScheme(address.GetBuffer(), "file");
}

bool ClientEngine::IsPackReady(const String& address, bool& stopped)
{
    stopped = false;
    float status = CacheGetFileStatus(address, pCacheManager);
    // A status of 1 is a complete pack. What matches neither failure below returns false with
    // stopped still false, and the caller asks again on the next frame. That covers a download in
    // progress and also an empty address, which is how state 3 waits for a main pack nobody has
    // chosen yet.
    if (status == 1.0f)
        return true;
    // A local pack is there or not, and a fetch that failed does not come back:
    // waiting would never end.
    if (status == -2.0f && !address.IsEmpty() && !IsLocalAddress(address))
        sLoadFailure.Format("cant fetch data Pack %s", address.GetBuffer());
    else if (status < 0.0f && !address.IsEmpty() && IsLocalAddress(address))
        sLoadFailure.Format("%s not found", address.GetBuffer());
    else
        return false;
    Log::Warning(kLogCategoryLoading, sLoadFailure.GetBuffer());
    // Tells the caller that this false is final and not "not yet". Both callers return !stopped,
    // so waiting lets the frame go on and a failure ends it.
    stopped = true;
    StopLoading();
    return false;
}

bool ClientEngine::RunLoadingPackState()
{
    bool stopped = false;
    if (!IsPackReady(sLoadingData, stopped))
        return !stopped;
    if (!LoadPackFile(sLoadingData))
        return StopLoading();
    // The panel's scripts read their options from variables, so these are written before the
    // kernel runs the game's first frame. A panel without a current player falls through to the
    // start-up environment instead.
    bool optionsPanel = iClientType == kClientTypeOptions || iClientType == kClientTypeAbout;
    if (optionsPanel && GetCurrentPlayer(pGame))
    {
        WriteOptionVariables();
        Platform::SetSystemCursor(Platform::CursorShape::kArrow);
    }
    else if (!sStartUpEnv.IsEmpty())
    {
        Log::Message(kLogCategoryApplication, sStartUpEnv.GetBuffer());
        // The environment is placed where network replies arrive, so the game manager handles it
        // in its next frame like a reply.
        if (pGameManager)
            pGameManager->GetPendingReply().CreateFromString(sStartUpEnv.GetBuffer());
        // Used once: a restart loads the pack without it unless the host sets it again.
        sStartUpEnv.Empty();
    }
    // Advanced only after LoadPackFile, which reads state 1 to tell the loading pack from the main
    // pack.
    iLoadingState = 2;
    return true;
}

bool ClientEngine::RunMainPackState()
{
    bool stopped = false;
    if (!IsPackReady(sMainPackURL, stopped))
        return !stopped;
    // The start-up game is given up only now that the main pack is complete, so it stays on screen
    // for the whole download. It has to be released before LoadPackFile, which overwrites pGame.
    if (pGame)
    {
        if (pGame->IsRunning())
            pGame->Stop();
        // The manager lets go of the start-up game before it goes.
        if (pGameManager)
            pGameManager->InitGame(nullptr, String());
        pGame->Release();
        pGame = nullptr;
    }
    if (!LoadPackFile(sMainPackURL))
        return StopLoading();
    if (!sConfigURL.IsEmpty() && (!pGameManager || !pGameManager->GetEnvironnementConfig(sConfigURL)))
    {
        // A configuration that cannot be had would keep the game waiting for ever.
        Log::WarningF(kLogCategoryLoading, "The game runs without its network configuration '%s'",
                      sConfigURL.GetBuffer());
        sConfigURL.Empty();
    }
    // Set after LoadPackFile, which still needs to see state 3. With an empty configuration
    // address, RunOneFrame moves on to state 5 in the same frame.
    iLoadingState = 4;
    return true;
}

// Returns false so that a loading step can end the frame with it directly. The stop flag then
// makes the next frame close whatever is held.
bool ClientEngine::StopLoading()
{
    Stop();
    GameStop(nullptr, this);
    return false;
}

bool ClientEngine::InitLoading()
{
    // A stop requested before the restart is dropped, otherwise the new loading would be closed on
    // its first frame.
    bWantStop = false;
    bRestart = false;
    if (!pKernel)
        return false;
    // The options and about types leave the kernel's embedded setting as it was.
    if (iClientType == kClientTypePlayer)
        pKernel->SetEmbedded(false);
    else if (iClientType == kClientTypeHost)
        pKernel->SetEmbedded(true);
    // State 3 with an empty main pack address simply waits: IsPackReady answers "not yet" until
    // SetMainPack supplies one.
    if (sLoadingData.IsEmpty())
    {
        Log::Message(kLogCategoryLoading, "No Loading Pack");
        iLoadingState = 3;
        return true;
    }
    if (pCacheManager && pNetworkManager)
    {
        pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingData);
        String url = pNetworkManager->BuildValidUrl(sLoadingData, String());
        pCacheManager->SendFileRequest(sLoadingData, url, String(), String(), nullptr, nullptr, nullptr, false);
    }
    // State 1 is entered whether or not a request could be sent; IsPackReady decides on the
    // following frames from the cache's status.
    iLoadingState = 1;
    return true;
}

// Brings up the devices, then opens the pack, then fetches its game and connects it to the client.
// The caller must have let go of any earlier game, since pGame is replaced without a release. It
// must also leave iLoadingState at the value of the pack being loaded, as this selects the cache
// key.
bool ClientEngine::LoadPackFile(const String& address)
{
    if (!pKernel || !pKernel->GetGameFactory() || !pCacheManager)
        return false;
    Log::MessageF(kLogCategoryLoading, "Loading %s", address.GetBuffer());
    if (pNetworkManager)
        pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingData);

    GFXDevice* device = pKernel->GetGFXDevice();
    // The device outlives a game: the main pack normally finds it initialised by the loading pack
    // and skips this block, so the graphics options are applied here only after a fresh start.
    if (!device || !device->IsInitialized())
    {
        if (!InitGraphics(pGraphicContainer))
        {
            String message = LocalizationOptions::GetTranslationFor(String(kErrorTexts),
                                                                    String("Cannot create Graphics Device"));
            String adapter = device ? device->DetectPrimaryDisplayAdapter() : String();
            Log::ErrorF(kLogCategoryGraphics, "%s[HTTP]VENDOR=%s", message.GetBuffer(), adapter.GetBuffer());
            sLoadFailure.Format("%s: %s cannot be shown", message.GetBuffer(), address.GetBuffer());
            return false;
        }
        ApplyGraphicsOptions();
    }

    // Window and handlers are set on each load, also on a device that is already initialised.
    // Without an input window from the host, the window of the main render target is used.
    if (INPDevice* input = pKernel->GetINPDevice())
    {
        if (!input->IsInitialized())
            input->Init();
        void* window = pInputContainer;
        if (!window && pKernel->GetMainRenderTarget())
            window = pKernel->GetMainRenderTarget()->GetWindow();
        input->SetWindow(window);
        input->EnableMouseHandling();
        input->EnableKeyboardHandling();
        input->EnableJoypadHandling();
    }
    // Sound is optional: without a device the pack still loads.
    if (EngineCore::SNDDevice* sound = pKernel->GetSNDDevice(); sound && !sound->IsInitialized())
    {
        sound->Init();
        ApplyAudioOptions();
    }

    EngineCore::FileManager* files = pKernel->GetFileManager();
    EngineCore::PakFile* pak = nullptr;
    if (!files || !EngineCore::Memory::Alloc(pak, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        return false;
    // The name starts as the factory's directory and is handed to LoadPakFile by address. What it
    // holds after that call is the name the factory is asked for below.
    String gameName = pKernel->GetGameFactory()->GetDirectory();
    String localPath = pCacheManager->GetCacheFileLocalPath(address);
    if (!pak->LoadPakFile(localPath, false, &gameName, String("gam"), pCacheManager->GetCacheFileHeaderSize(address)))
    {
        sLoadFailure.Format("%s failed to load", address.GetBuffer());
        Log::Message(kLogCategoryLoading, sLoadFailure.GetBuffer());
        // The pack has not been given to the file manager yet, so it is freed here.
        EngineCore::Memory::Free(pak, true);
        pGame = nullptr;
        if (pGameManager)
            pGameManager->InitGame(nullptr, String());
        return false;
    }
    Log::MessageF(kLogCategoryLoading, "%s loaded", address.GetBuffer());
    // The game's pack answers for every path below the work path: it goes to the file
    // manager without a pack name.
    pak->SetName(String());
    files->AddPakFile(pak);
    pak->SetUsePakSystem(true);

    // The client keeps this game until CloseGame or RunMainPackState calls Release on it.
    pGame = pKernel->GetGameFactory()->GetGame(gameName);
    if (!pGame)
    {
        String message = LocalizationOptions::GetTranslationFor(String(kErrorTexts), String("Cannot load Application"));
        Log::ErrorF(kLogCategoryApplication, "%s : %s", message.GetBuffer(), gameName.GetBuffer());
        sLoadFailure.Format("%s : %s (in %s)", message.GetBuffer(), gameName.GetBuffer(), address.GetBuffer());
        return false;
    }
    // The client is the user data of all the game's callbacks. They cast it back from void*, so it
    // must be passed as a ClientEngine pointer and must stay alive as long as the game can call.
    pGame->SetOptionCallback(&GameSetOption, this);
    pGame->SetPackPath(localPath);
    // The forwarders are installed only if the host's function is set by the time the pack loads;
    // otherwise the game gets null.
    pGame->SetPlayOverlayExternalMovieCallback(pPlayOverlayMovieCallback ? &GamePlayOverlayMovie : nullptr, this);
    pGame->SetStopOverlayExternalMovieCallback(pStopOverlayMovieCallback ? &GameStopOverlayMovie : nullptr, this);
    // The loading pack's files are cached without a key; the main pack's under its
    // address.
    String packKey = iLoadingState == 1 ? String() : address;
    // The cache and the game manager are given the same key. For a main pack "packs/main.pak" it
    // is that address, and for the loading pack it is empty.
    pCacheManager->InitGame(packKey);
    ApplyCacheOptions();
    pGame->SetStopCallback(&GameStop, this);
    if (pGameManager)
        pGameManager->InitGame(pGame, packKey);
    return true;
}

// Safe to call with no game held; the managers and the addresses are still reset.
bool ClientEngine::CloseGame(bool reset)
{
    // The member is cleared first, so code that runs during Stop finds no game through the client.
    Game* game = pGame;
    pGame = nullptr;
    // Must be 0 before the game is stopped: GameStop acts only in state 5, so a stop callback
    // raised below neither opens the quit address nor calls the host.
    iLoadingState = 0;
    if (pGameManager)
        pGameManager->Reset(reset);
    if (game)
    {
        if (game->IsRunning())
        {
            game->Stop();
            // Removed after Stop, so that a request to stop an overlay movie made during it can
            // still reach the host.
            game->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
            game->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
        }
        game->Release();
    }
    if (pCacheManager)
        pCacheManager->InitGame(String());
    if (pGameManager)
        pGameManager->InitGame(nullptr, String());
    // The loading pack's address is kept, which lets a restart load the same pack again.
    sMainPackURL.Empty();
    sConfigURL.Empty();
    MessageBuilder::FreeProcessBuffers();
    return true;
}

bool ClientEngine::SetMainPack(const String& pack, const String& configuration)
{
    // A pack the cache does not know yet is asked for as the pack installation asks:
    // a remote one starts downloading, a local one is found where it lies.
    if (CacheGetFileStatus(pack, pCacheManager) == -1.0f && pCacheManager)
    {
        // Without a network manager the address is used as it stands.
        String url = pNetworkManager ? pNetworkManager->BuildValidUrl(pack, String()) : pack;
        pCacheManager->SendFileRequest(pack, url, String(), String(), nullptr, nullptr, nullptr, false);
    }
    // The status is asked for again because the request above may have changed it. Only a local
    // pack is refused here; a remote one goes on to state 3, where IsPackReady follows its
    // download. Nothing has been assigned yet, so a refusal leaves the running game's state alone.
    if (IsLocalAddress(pack) && CacheGetFileStatus(pack, pCacheManager) < 0.0f)
    {
        Log::WarningF(kLogCategoryLoading, "Cannot launch '%s' : the pack does not exist", pack.GetBuffer());
        return false;
    }
    sMainPackURL = pack;
    // An empty configuration makes state 4 pass straight on to 5.
    if (configuration == "none")
        sConfigURL.Empty();
    else
        sConfigURL = configuration;
    iLoadingState = 3;
    return true;
}

// Fills the variables that HandleOptionsPanelRequests later reads back. Name and type have to
// agree on both sides, because FindOption ignores a variable of another type.
void ClientEngine::WriteOptionVariables()
{
    GamePlayer* current = GetCurrentPlayer(pGame);
    if (!current)
        return;
    GamePlayer& player = *current;
    SetStringOption(player, "KVXOption.OS", SystemInfo::GetOSVersion());
    SetStringOption(player, "KVXOption.Language", String("US"));
    SetStringOption(player, "KVXOption.Mode", String(iClientType == kClientTypeAbout ? "about" : "options"));
    if (GFXDevice* device = pKernel->GetGFXDevice())
        SetStringOption(player, "KVXOption.Video", device->DetectPrimaryDisplayAdapter());
    SetStringOption(player, "KVXOption.Engine", String(kVersion));
    SetStringOption(player, "KVXOption.Memory", SystemInfo::GetTotalRAM());
    String processor = SystemInfo::GetProcessorType(0);
    processor.TrimLeft(" \t");
    processor.TrimRight(" \t");
    SetStringOption(player, "KVXOption.Processor", processor);
    if (pOptionsManager)
    {
        const OptionsManager& options = *pOptionsManager;
        SetBooleanOption(player, "KVXOption.FailSafeForced", options.GetForceSoftRender());
        SetNumberOption(player, "KVXOption.AALevel", static_cast<float>(options.GetAALevel()));
        SetNumberOption(player, "KVXOption.PostRELevel", static_cast<float>(options.GetPostRELevel()));
        SetNumberOption(player, "KVXOption.ShadowLevel", static_cast<float>(options.GetShadowLevel()));
        SetNumberOption(player, "KVXOption.ReflectLevel", static_cast<float>(options.GetReflectLevel()));
        SetNumberOption(player, "KVXOption.RenderType", static_cast<float>(options.GetRenderLevel()));
        SetNumberOption(player, "KVXOption.FullWidth", static_cast<float>(options.GetFullWidth()));
        SetNumberOption(player, "KVXOption.FullHeight", static_cast<float>(options.GetFullHeight()));
        const auto& modes = options.GetDisplayModes();
        // One variable per display mode, numbered from 0: a first mode of 1280 by 720 becomes
        // KVXOption.Res0 = "1280x720". The prefix has 13 characters and a uint32_t at most 10
        // digits, so the name needs 24 bytes with its terminator and fits the buffer.
        for (uint32_t i = 0; i < modes.GetCount(); ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "KVXOption.Res%u", i);
            String mode;
            mode.Format("%ix%i", modes[i].iWidth, modes[i].iHeight);
            SetStringOption(player, name, mode);
        }
        SetNumberOption(player, "KVXOption.SoundLevel", static_cast<float>(options.GetSoundLevel()));
        SetNumberOption(player, "KVXOption.MusicLevel", static_cast<float>(options.GetMusicLevel()));
        SetBooleanOption(player, "KVXOption.EmptyCacheOnQuit", options.GetEmptyCacheOnQuit());
    }
    // Both requests start as false booleans, so nothing is carried out until a script sets one.
    SetBooleanOption(player, "KVXOption.Message_QuitOnOK", false);
    SetBooleanOption(player, "KVXOption.Message_ClearCacheNow", false);
}

void ClientEngine::HandleOptionsPanelRequests()
{
    GamePlayer* current = GetCurrentPlayer(pGame);
    if (!pCacheManager || !current)
        return;
    GamePlayer& player = *current;
    // Clearing the cache takes effect at once and does not depend on the panel being confirmed.
    if (TakeRequest(player, "KVXOption.Message_ClearCacheNow"))
        pCacheManager->CleanCache(true);
    // The edited options are taken over only on this request; a panel that quits without it leaves
    // them as they were. The request is tested first, so it is cleared even when there is no
    // options manager.
    if (!TakeRequest(player, "KVXOption.Message_QuitOnOK") || !pOptionsManager)
        return;
    OptionsManager& options = *pOptionsManager;
    int32_t value = 0;
    // Each option is read separately: one that is missing or not a usable number keeps its current
    // value while the others are still applied.
    if (ReadIntegerOption(player, "KVXOption.FullWidth", value))
        options.SetFullWidth(static_cast<uint16_t>(value));
    if (ReadIntegerOption(player, "KVXOption.FullHeight", value))
        options.SetFullHeight(static_cast<uint16_t>(value));
    if (ReadIntegerOption(player, "KVXOption.RenderType", value))
        options.SetRenderLevel(static_cast<GraphicOptions::eRender>(value));
    if (ReadIntegerOption(player, "KVXOption.AALevel", value))
        options.SetAALevel(static_cast<GraphicOptions::eAA>(value));
    if (ReadIntegerOption(player, "KVXOption.ShadowLevel", value))
        options.SetShadowLevel(static_cast<GraphicOptions::eShadow>(value));
    if (ReadIntegerOption(player, "KVXOption.PostRELevel", value))
        options.SetPostRELevel(static_cast<GraphicOptions::ePostRE>(value));
    if (ReadIntegerOption(player, "KVXOption.ReflectLevel", value))
        options.SetReflectLevel(static_cast<GraphicOptions::eReflection>(value));
    if (ReadIntegerOption(player, "KVXOption.MusicLevel", value))
        options.SetMusicLevel(value);
    if (ReadIntegerOption(player, "KVXOption.SoundLevel", value))
        options.SetSoundLevel(value);
    if (const AIVariable* empty = FindOption(player, "KVXOption.EmptyCacheOnQuit", AIVariable::kTypeBoolean))
        options.SetEmptyCacheOnQuit(empty->GetBooleanValue());
    // Saved in the same frame, since the panel's game may already have ended and the next frame
    // would close it.
    options.SaveRegistryState(String(), true);
}

void ClientEngine::HandleFullScreenKey()
{
    INPDevice* input = pKernel->GetINPDevice();
    // The key is Return held together with the Option modifier.
    bool down = input && input->IsKeyDown(INPDevice::kKeyReturn) &&
                (Platform::GetKeyModifiers() & Platform::kKeyModifierOption) != 0;
    if (down && !bFullScreenKeyDown)
        ChangeFullScreenState();
    // Updated on each call, also when the key is up. Down, down, up, down over four frames toggles
    // on the first and the fourth.
    bFullScreenKeyDown = down;
}

bool ClientEngine::DisplayMenuContext()
{
    if (!pGame || !pGameManager || !bContextMenuEnabled)
        return false;
    GamePlayer* player = pGame->GetPlayer(pGameManager->GetLocalUserID());
    HUDTree* tree = player ? player->GetHUDTree() : nullptr;
    // The menu needs the HUD's cursor shown and the mouse inside the window, besides an input
    // window to open on.
    if (!tree || !tree->bCursorVisible || !tree->bMouseInsideWindow || !pInputContainer ||
        iClientType != kClientTypeHost)
        return false;
    INPDevice* input = pKernel->GetINPDevice();
    if (!input || !input->IsMouseRButtonDown())
        return false;
    if (pOptionsManager && pOptionsManager->GetFullScreenState())
    {
        SetFullScreenState(false);
        return false;
    }
    return pMenuContext && pMenuContext->ShowMenuContext(pInputContainer);
}

bool ClientEngine::HandleRenderingErrors()
{
    // The count is a total, not a run: good frames in between do not reset it. The first three
    // error frames are tolerated and the fourth starts the fallback.
    if (pKernel->GetLastRenderingError())
        ++iRenderingErrorFrames;
    if (iRenderingErrorFrames <= kToleratedRenderingErrorFrames)
        return true;
    // The fallback saves the lower level and stops once; the frames after it only
    // report that the client gave up.
    if (bRenderingFallbackDone)
        return false;
    bRenderingFallbackDone = true;
    // At level 2 the file gets level 1. Level 0 has nothing below it, so the configuration is left
    // alone. The value goes straight to the configuration, and the options manager keeps its
    // current level.
    if (pOptionsManager && pOptionsManager->GetRenderLevel() > 0)
    {
        Config config(true, String());
        config.SetIntValue(String(OptionsManager::kKeyRenderLevel), pOptionsManager->GetRenderLevel() - 1);
        config.SetIntValue(String(kForcedFailsafeKey), 1);
        config.Save();
    }
    GameStop(pGame, this);
    return false;
}

bool ClientEngine::UpdateCursor()
{
    // A main game that is stopping gets the visible arrow back whatever its HUD last asked for.
    if (bWantStop && iLoadingState == 5)
    {
        ShowCursor();
        SetCursorShape(EngineCore::kCursorShapeDefault);
        return true;
    }
    if (!pGameManager || !pGame)
        return false;
    GamePlayer* player = pGame->GetPlayer(pGameManager->GetLocalUserID());
    HUDTree* tree = player ? player->GetHUDTree() : nullptr;
    // Without an options manager the client counts as windowed. In full screen the mouse-inside
    // flag is ignored, so the HUD keeps control of the cursor.
    bool windowed = !pOptionsManager || !pOptionsManager->GetFullScreenState();
    if (!tree || (!tree->bMouseInsideWindow && windowed))
    {
        ShowCursor();
        SetCursorShape(EngineCore::kCursorShapeDefault);
        return true;
    }
    if (tree->bCursorVisible)
    {
        ShowCursor();
        // Spares the system call while the HUD keeps a shape that is already set.
        if (tree->eCursorShape != iLastCursorShape)
            SetCursorShape(tree->eCursorShape);
        return true;
    }
    bCursorWantedVisible = false;
    // The flag makes hide and show calls alternate: one hide when the HUD hides its cursor, not
    // one on each frame.
    if (bCursorShown)
    {
        Platform::ShowSystemCursor(false);
        bCursorShown = false;
    }
    SetCursorShape(EngineCore::kCursorShapeDefault);
    return true;
}

void ClientEngine::ShowCursor()
{
    bCursorWantedVisible = true;
    if (!bCursorShown)
    {
        Platform::ShowSystemCursor(true);
        bCursorShown = true;
    }
}

void ClientEngine::SetCursorShape(uint32_t hudShape)
{
    // The arrow stands for every shape the system has no cursor of its own for; it
    // is remembered as the default shape, so that a HUD shape set again afterwards is
    // shown again.
    Platform::SetSystemCursor(ToSystemCursor(hudShape));
    // A pointing hand is remembered as itself, while a shape that falls into ToSystemCursor's
    // default case is remembered as kCursorShapeDefault.
    bool arrow = ToSystemCursor(hudShape) == Platform::CursorShape::kArrow;
    iLastCursorShape = arrow ? uint32_t{EngineCore::kCursorShapeDefault} : hudShape;
}

// The result goes back to the kernel: false means the launch was refused and the start-up game
// goes on.
bool KernelPackLaunch(const String& pack, const String& configuration, void* client)
{
    if (!client)
        return false;
    return static_cast<ClientEngine*>(client)->SetMainPack(pack, configuration);
}

// Full screen goes through the engine, while rotation and size are handed to the options manager
// and are dropped when there is none. Option numbers without a case are ignored.
void GameSetOption(Game*, uint32_t option, uint32_t value, void* client)
{
    auto* engine = static_cast<ClientEngine*>(client);
    if (!engine)
        return;
    OptionsManager* options = engine->GetOptionsManager();
    switch (option)
    {
    case Game::kOptionFullscreen:
        engine->SetFullScreenState(value != 0);
        break;
    case Game::kOptionNetworkStreams:
        if (NetworkManager* network = engine->GetNetworkManager())
            if (HTTPConnectionManager* http = network->GetHTTPConnectionManager())
                http->SetConnectionSlots(static_cast<int16_t>(value));
        break;
    case Game::kOptionViewportRotation:
        if (options)
            options->SetViewportRotation(static_cast<int32_t>(value));
        break;
    case Game::kOptionFullscreenWidth:
        if (options)
            options->SetFullWidth(static_cast<uint16_t>(value));
        break;
    case Game::kOptionFullscreenHeight:
        if (options)
            options->SetFullHeight(static_cast<uint16_t>(value));
        break;
    default:
        break;
    }
}

void GameStop(Game*, void* client)
{
    auto* engine = static_cast<ClientEngine*>(client);
    // A start-up game that ends, or a game closed by CloseGame, is in another state and gets no
    // further than this.
    if (!engine || engine->GetLoadingState() != 5)
        return;
    engine->SetFullScreenState(false);
    NetworkManager* network = engine->GetNetworkManager();
    if (network && network->GetHTTPConnectionManager() && !engine->GetQuitURL().IsEmpty())
        network->GetHTTPConnectionManager()->OpenURL(engine->GetQuitURL(), String("_self"));
    // Comes last: the engine is not touched again once the host has been told.
    engine->CastClientStopCallback();
}

// Answers false without a client, the same answer as when the host has no movie function.
bool GamePlayOverlayMovie(Game*, const String& movie, void* client)
{
    return client && static_cast<ClientEngine*>(client)->CastClientPlayOverlayMovie(movie.GetBuffer());
}

void GameStopOverlayMovie(Game*, void* client)
{
    if (client)
        static_cast<ClientEngine*>(client)->CastClientStopOverlayMovie();
}

} // namespace Quarrion::ClientCore
