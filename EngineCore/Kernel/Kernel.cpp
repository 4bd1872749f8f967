/*
 * Owns the engine's services and drives them from start-up through the frames to shutdown. Init
 * brings up the static subsystems, allocates the services and registers the resource creators;
 * when a service cannot be made it calls Shutdown, which therefore copes with a partly built set.
 * RunOneFrame updates the timer and workers, runs each active game and makes it the current one
 * while Render draws it. Render needs a main render target set beforehand and builds the main
 * renderer on demand. The current game, the main target and the last AI error objects are held by
 * counted references, which Shutdown drops before the services go.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/WEBBrowser.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/LocationManager.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstring>
#include <cxxabi.h>
#include <new>
#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
// Guards the work path's changes against the reads of other threads.
Thread::Mutex oWorkPathMutex;

// Log categories of the engine (0, "None", is the log's own).
constexpr struct
{
    int iCategory;
    const char* pName;
} kLogCategories[] = {
    {kLogCategoryDebug, "Debug"},
    {kLogCategoryRendering, "Rendering"},
    {kLogCategoryLoadSave, "Load/Save"},
    {kLogCategoryImportExport, "Import/Export"},
    {kLogCategoryScripting, "Scripting"},
    {kLogCategoryGame, "Game"},
    {kLogCategorySound, "Sound"},
    {kLogCategoryHUD, "HUD"},
    {kLogCategoryAnimation, "Animation"},
    {kLogCategoryNetwork, "Network"},
};

// Memory categories 11 and up; 1 to 10 are "Debug0" to "Debug9".
constexpr const char* kAllocCategoryNames[] = {
    "AI",        "Animations", "Dynamics", "Meshes",  "Messages", "Navigation", "Network",
    "Sectoring", "Shaders",    "Sounds",   "Strings", "Terrain",  "Textures",
};

// Position decides the number: RegisterAllocCategories counts up through this table and straight
// on through kAllocCategoryNames, so adding or removing a name here shifts the category of every
// name after it.
constexpr const char* kDebugAllocCategoryNames[] = {
    "Debug0", "Debug1", "Debug2", "Debug3", "Debug4", "Debug5", "Debug6", "Debug7", "Debug8", "Debug9",
};


// Allocates and default-constructs one service; false when memory ran out.
template <typename T>
bool CreateService(T*& service, uint8_t category = kMemoryCategoryDefault)
{
    return Memory::Alloc(service, true, __FILE__, __LINE__, category);
}

// Replaces a counted reference: the new object gains one, the old one loses one.
template <typename T>
void SetCountedReference(T*& field, T* object)
{
    // Setting the same object again must stop here: the release below could otherwise destroy it
    // before it gains its new reference.
    if (field == object)
        return;
    if (field)
        field->Release();
    field = object;
    if (object)
        object->AddRef();
}
} // namespace

const Kernel::WaitClock Kernel::kSystemWaitClock = {[](uint32_t microseconds, void*) { usleep(microseconds); },
                                                    nullptr};

void Kernel::SetWaitClock(const WaitClock* clock)
{
    // The clock is copied, so the caller's struct may go away afterwards, but whatever its
    // pUserData points at has to last as long as the kernel may wait with it. Null brings the
    // system clock back.
    oWaitClock = clock ? *clock : kSystemWaitClock;
}

void Kernel::SetWorkPath(const String& path)
{
    oWorkPathMutex.Lock();
    sWorkPath = path;
    oWorkPathMutex.Unlock();
}

// Tells how many leading bytes of name are the work path, or 0 when name does not start with it.
// The match is byte for byte, so case and separators count. With the work path "/data/", the name
// "/data/a.xml" gives 6 and "/dat" gives 0. Callers get a number rather than a pointer into
// sWorkPath, which another thread may replace once the lock is released.
uint32_t Kernel::GetWorkPathPrefixLength(const char* name, uint32_t length) const
{
    oWorkPathMutex.Lock();
    uint32_t prefix = sWorkPath.GetLength();
    // The length test has to come before memcmp, which would otherwise read past the end of a name
    // shorter than the work path.
    if (sWorkPath.IsEmpty() || prefix > length || std::memcmp(name, sWorkPath.GetBuffer(), prefix) != 0)
        prefix = 0;
    oWorkPathMutex.Unlock();
    return prefix;
}

Kernel* Kernel::GetInstance()
{
    // Built in place on first use and never destroyed, so that no static object's
    // destruction at exit can find it gone, nor it find the string pools gone.
    alignas(Kernel) static unsigned char aStorage[sizeof(Kernel)];
    // The language runs this initialiser once even when several threads arrive together, and a
    // plain pointer has no destructor to run at exit.
    static Kernel* pInstance = ::new (static_cast<void*>(aStorage)) Kernel();
    return pInstance;
}

Kernel::Kernel() = default;

bool Kernel::Init(Mode mode)
{
    // A second call keeps the mode of the first and ignores its own argument.
    if (bInitialized)
        return true;
    eMode = mode;

    Crc32::Init();
    Math::Init();
    Perlin::Init();
    Log::Init();
    GFXFont::Init();
    RegisterLogCategories();
    RegisterAllocCategories();
    // A physics failure is logged but does not stop Init, which can still return true. The log and
    // its categories are set up above so that this message has somewhere to go.
    if (!SceneDynamicsManager::Init())
        Log::Error(kLogCategoryDebug, "Kernel::Init ( ) : the physics library could not be initialised");
    LUAMemoryWrapper_Init();

    bool created = CreateServices();
    // The resource classes that exist so far.
    if (created)
    {
        // Registration needs pResourceFactory, hence the test on created. A new resource class
        // needs its line here for the factory to know how to make it.
        pResourceFactory->SetCreateFunction(Resource::kTypeScript, &Script::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeAIModel, &AIModel::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeAnimClip, &AnimClip::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeAnimBank, &AnimBank::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeTexture, &GFXTexture::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeTextureClip, &GFXTextureClip::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeTextureCube, &GFXTextureCube::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeFont, &GFXFont::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeRenderMap, &GFXRenderMap::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypePixelMap, &GFXPixelMap::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeMesh, &GFXMesh::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeSkeleton, &GFXSkeleton::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeMaterial, &GFXMaterial::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeParticleSystem, &GFXParticleSystem::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypePolygonTrail, &GFXPolygonTrail::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeSound, &SNDSound::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeMusic, &SNDMusic::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeSoundBank, &SoundBank::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeHeightMap, &TerrainHeightMap::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeCursor, &HUDCursor::Create);
        pResourceFactory->SetCreateFunction(Resource::kTypeHUDTemplate, &HUDTemplate::Create);
    }

    pCurrentGame = nullptr;
    // This pointer is not counted and Shutdown does not clear it, so a scene left from an earlier
    // run is forgotten here.
    pSceneToRenderOnMainRenderTarget = nullptr;
    pMainRenderTarget = nullptr;
    pMainRenderer = nullptr;
    iLastAIErrorScriptLine = 0;
    pLastAIErrorScript = nullptr;
    pLastAIErrorModel = nullptr;
    SetWorkPath(String());
    // Set before the failure check below because Shutdown returns at once while the flag is clear,
    // which would leave the services already made in place.
    bInitialized = 1;

    if (!created)
    {
        // The rest of the engine takes every service as present: take down what was
        // made rather than run without one.
        Log::Error(kLogCategoryDebug, "Kernel::Init ( ) failed : not enough memory to create the engine services");
        // Shutdown closes the log too, so the error has to be written first. It also clears
        // bInitialized, which lets a later Init start over.
        Shutdown();
        return false;
    }
    return true;
}

// The chain is evaluated from left to right, so its order is the order of construction. If
// pGFXDevice cannot be allocated, for example, the six services before it exist and none after it
// is attempted.
bool Kernel::CreateServices()
{
    // Stops at the first service that cannot be allocated; Shutdown skips the others.
    return CreateService(pTimer) && CreateService(pObjectFactory) && CreateService(pObjectModelFactory) &&
           CreateService(pResourceFactory) && CreateService(pSceneFactory) && CreateService(pGameFactory) &&
           CreateService(pGFXDevice) && CreateService(pINPDevice) && CreateService(pSNDDevice) &&
           CreateService(pMOVPlayer) && CreateService(pVIDDevice) && CreateService(pDVProcessor) &&
           CreateService(pWEBBrowser) && CreateService(pGFXParticleSystemUpdater) &&
           CreateService(pAIScriptAPI, kMemoryCategoryAI) && CreateService(pFileManager) &&
           CreateService(pLocationManager) && CreateService(pLocalization) && CreateService(pNetworkInfos);
}

void Kernel::RegisterLogCategories()
{
    for (const auto& category : kLogCategories)
        Log::RegisterCategory(category.iCategory, category.pName);
}

void Kernel::RegisterAllocCategories()
{
    uint8_t category = kMemoryCategoryDebug0;
    for (const char* name : kDebugAllocCategoryNames)
        Memory::RegisterCategory(category++, name);
    // The counter carries on from the loop above: with the debug names on 1 to 10, "AI" gets 11
    // and "Textures" 23.
    for (const char* name : kAllocCategoryNames)
        Memory::RegisterCategory(category++, name);
}

void Kernel::Shutdown()
{
    if (!bInitialized)
        return;

    // Has to come first, while the threads and services that finish the loads are still there.
    WaitForPendingResources();
    // The renderer goes before the graphics device it was created for is shut down further down.
    Memory::Free(pMainRenderer, true);

    // The kernel gives up its own references here, so that objects it was the last to hold go away
    // while the factories and devices still exist.
    iLastAIErrorScriptLine = 0;
    SetLastAIErrorScript(nullptr);
    SetLastAIErrorModel(nullptr);
    SetCurrentGame(nullptr);
    SetMainRenderTarget(nullptr);

    // The devices' back ends go down before anything that may still hold their
    // resources is destroyed.
    if (pSNDDevice)
        pSNDDevice->Shutdown();
    if (pWEBBrowser)
        pWEBBrowser->Shutdown();
    if (pDVProcessor)
        pDVProcessor->Shutdown();
    if (pVIDDevice)
        pVIDDevice->Shutdown();
    // The devices are tested for null because a failed Init comes here with part of them missing.
    // Graphics is the last of the five to go down.
    if (pGFXDevice)
        pGFXDevice->Shutdown();

    DestroyServices();

    LUAMemoryWrapper_Shutdown();
    SceneDynamicsManager::Shutdown();
    GFXFont::Shutdown();

    SetWorkPath(String());
    sBasePackName.Empty();
    aPackNameStack.RemoveAll(true);
    hLinkedScriptByteCodes.RemoveAll(true);

    // Comes after the services are freed and the kernel's own strings and tables emptied, so that
    // their memory does not show up as leaked, and before the log closes.
    Memory::DumpMemoryLeaks();
    Log::Shutdown();
    // From here on a second Shutdown does nothing and Init may run again.
    bInitialized = 0;
}

// Flushes once without sleeping, so a shutdown with nothing pending costs no wait. Otherwise it
// alternates sleep and flush until nothing is pending or the step limit is reached, then logs what
// remains and lets the shutdown go on.
void Kernel::WaitForPendingResources()
{
    // Null when Init ran out of memory before reaching the resource factory, in which case there
    // are no loads to wait for.
    if (!pResourceFactory)
        return;
    // Other threads (the file manager's, the image decoders') finish the loads that
    // keep resources pending; a load that never ends must not hold the process.
    uint32_t pending = pResourceFactory->FlushPendingResources();
    for (uint32_t step = 0; pending != 0 && step < kShutdownWaitStepCount; ++step)
    {
        // Sleeping through oWaitClock lets a clock given to SetWaitClock decide how the time
        // passes; the loop itself counts steps, not elapsed time.
        oWaitClock.pSleep(kShutdownWaitStepMicroseconds, oWaitClock.pUserData);
        pending = pResourceFactory->FlushPendingResources();
    }
    if (pending == 0)
        return;
    // The seconds are the longest wait asked for, rounded down: 500 steps of 10000 microseconds
    // would print 5.
    Log::WarningF(kLogCategoryLoadSave, "Kernel::Shutdown ( ) : %u resource(s) still pending after %u seconds, going on",
                  pending, kShutdownWaitStepCount * kShutdownWaitStepMicroseconds / 1000000);
    for (uint32_t i = 0; i < pResourceFactory->GetPendingResourceCount(); ++i)
        Log::WarningF(kLogCategoryLoadSave, "    -> '%s'", pResourceFactory->GetPendingResourceAt(i)->GetName().GetBuffer());
}

void Kernel::DestroyServices()
{
    // The games go first (they hold players, scenes and resources), then the factories
    // are dumped to the log and destroyed, then the worker services and the devices.
    Memory::Free(pGameFactory, true);
    Memory::Free(pTimer, true);

    // The factories are dumped together before any of them is freed. With the games already gone,
    // what the dumps list is what outlived them.
    if (pObjectFactory)
        pObjectFactory->DumpContent();
    if (pObjectModelFactory)
        pObjectModelFactory->DumpContent();
    if (pResourceFactory)
        pResourceFactory->DumpContent();
    if (pSceneFactory)
        pSceneFactory->DumpContent();
    StringManager::GetInstance().DumpStatistics();

    Memory::Free(pObjectFactory, true);
    Memory::Free(pObjectModelFactory, true);
    Memory::Free(pResourceFactory, true);
    Memory::Free(pSceneFactory, true);
    Memory::Free(pAIScriptAPI, true);
    Memory::Free(pNetworkInfos, true);
    Memory::Free(pLocalization, true);
    Memory::Free(pFileManager, true);
    Memory::Free(pLocationManager, true);
    Memory::Free(pGFXParticleSystemUpdater, true);
    Memory::Free(pWEBBrowser, true);
    Memory::Free(pDVProcessor, true);
    Memory::Free(pVIDDevice, true);
    Memory::Free(pMOVPlayer, true);
    Memory::Free(pINPDevice, true);
    Memory::Free(pSNDDevice, true);
    // The graphics device is freed last, after the factories and services whose objects may still
    // refer to it.
    Memory::Free(pGFXDevice, true);
}

// Returns false when the kernel is not initialised or when at least one game's frame failed. A
// failure is remembered while the walk goes on, so the other games still run.
bool Kernel::RunOneFrame()
{
    if (!bInitialized)
        return false;
    pTimer->Update();
    if (pFileManager)
        pFileManager->Update();
    if (pLocationManager)
        pLocationManager->Update();

    bool result = true;
    // The count is read again at every step: a game added during the walk runs in the
    // same frame.
    for (uint32_t i = 0; pGameFactory && i < pGameFactory->GetGameCount(); ++i)
    {
        Game* game = pGameFactory->GetGameAt(i);
        // A stopped or paused game is neither advanced nor drawn in this frame.
        if (!game || !game->IsRunning() || game->IsPaused())
            continue;
        // The game's frame may release it (a callback, a script): it lives until it
        // has been drawn.
        game->AddRef();
        if (!game->RunOneFrame())
            result = false;
        // Render picks what to draw from pCurrentGame, so the game is current just for this call.
        // Clearing it afterwards makes a Render from outside the loop draw the separately set
        // scene instead.
        SetCurrentGame(game);
        Render(true);
        SetCurrentGame(nullptr);
        // This may be the last reference, so game must not be used after it.
        game->Release();
    }
    return result;
}

// Draws one picture into the main render target and puts the previous target back. With swapFirst
// the picture drawn by the preceding call is shown before the new one is drawn, so each picture
// appears one call later; without it, drawing comes first and the swap follows at once.
void Kernel::Render(bool swapFirst)
{
    if (!bInitialized)
        return;
    // Cleared on every attempt, so a 1 read afterwards belongs to the latest call. The early
    // returns below leave it at 0 and report through the log or not at all.
    iLastRenderingError = 0;
    if (!pMainRenderTarget)
    {
        Log::Warning(kLogCategoryRendering, "Kernel::Render ( ) failed : main render target not set");
        return;
    }
    // The call may create the renderer, which takes an initialised device. With no renderer yet
    // and no such device, the function ends here with a warning; the silent test below catches a
    // device that went down after the renderer was made.
    if (!GetMainRenderer())
    {
        Log::Warning(kLogCategoryRendering, "Kernel::Render ( ) failed : main renderer not set");
        return;
    }
    if (!pGFXDevice || !pGFXDevice->IsInitialized())
        return;

    // Under RunOneFrame this happens once for each game drawn, not once per frame.
    pResourceFactory->FlushPendingResources();

    // The device holds the only sure reference to its current target, and making the
    // main target current drops it: keep one until that target is current again.
    GFXRenderTarget* previousTarget = nullptr;
    pGFXDevice->GetRenderTarget(&previousTarget);
    if (previousTarget)
        previousTarget->AddRef();
    pGFXDevice->SetRenderTarget(pMainRenderTarget);

    if (swapFirst)
        pGFXDevice->Swap();

    if (pCurrentGame)
        RenderCurrentGame(swapFirst);
    else
    {
        // Without a current game the scene may be null, and it is passed on as it is.
        pMainRenderer->Draw(pSceneToRenderOnMainRenderTarget, true);
        if (!swapFirst)
            pGFXDevice->Swap();
    }

    pGFXDevice->SetRenderTarget(previousTarget);
    if (previousTarget)
        previousTarget->Release();
}

// Relies on the checks in Render: the current game, the main renderer and the device must be
// present. Without an overlay movie name the player's scene and HUD are drawn. With a name, the
// movie is drawn if it is there, and otherwise nothing is.
void Kernel::RenderCurrentGame(bool swapFirst)
{
    try
    {
        // Render has already swapped in this case, so the frame timer is updated right after the
        // swap, as it is at the end of the other order.
        if (swapFirst)
            pCurrentGame->UpdateFrameTimer();

        // The lookup gives a pointer to the stored player pointer, or null when the current ID has
        // no entry, so both levels are tested.
        GamePlayer* const* entry = pCurrentGame->GetPlayers().Get(pCurrentGame->GetCurrentPlayerID());
        GamePlayer* player = entry ? *entry : nullptr;
        if (pCurrentGame->GetOverlayMovieName().IsEmpty())
        {
            // Stays null when there is no current player; Draw is still called then, without a
            // scene.
            Scene* scene = nullptr;
            if (player)
            {
                scene = pCurrentGame->GetCurrentPlayerScene();
                // The camera is set and the HUD tree handed over before Draw, which takes the
                // scene alone as its subject.
                player->SetupCamera();
                if (RendererHUDManager* hudManager = pMainRenderer->GetHUDManager())
                    hudManager->DrawTree(player->GetHUDTree());
            }
            pMainRenderer->Draw(scene, true);
        }
        else if (pCurrentGame->GetOverlayMovie())
            pMainRenderer->DrawOverlayMovie(pCurrentGame->GetOverlayMovie());

        if (!swapFirst)
        {
            pGFXDevice->Swap();
            pCurrentGame->UpdateFrameTimer();
        }
    }
    catch (const abi::__forced_unwind&)
    {
        // Thread cancellation is not an error of the drawing: let it go on.
        throw;
    }
    catch (...)
    {
        // C++ exceptions only: faults raised as signals are not caught here.
        Log::Warning(kLogCategoryDebug, "Unhandled exception during render... please update your drivers.");
        // The picture is abandoned, and vertex programs, fragment programs and shadows are
        // switched off so that later frames take a simpler path. Nothing in this function switches
        // them on again. Since the exception ends here, Render still restores the previous target.
        pGFXDevice->SetUseVertexPrograms(false);
        pGFXDevice->SetUseFragmentPrograms(false);
        if (RendererShadowManager* shadowManager = pMainRenderer->GetShadowManager())
            shadowManager->SetEnabled(false);
        iLastRenderingError = 1;
    }
}

Renderer* Kernel::GetMainRenderer()
{
    // Until the device is initialised callers get null, and each later call tries again.
    if (!pMainRenderer && pGFXDevice && pGFXDevice->IsInitialized())
        CreateMainRenderer();
    return pMainRenderer;
}

bool Kernel::CreateMainRenderer()
{
    return CreateService(pMainRenderer);
}

void Kernel::SetCurrentGame(Game* game)
{
    SetCountedReference(pCurrentGame, game);
}

void Kernel::SetMainRenderTarget(GFXRenderTarget* target)
{
    SetCountedReference(pMainRenderTarget, target);
}

// Unlike the game and the render target, the scene is not counted: the caller has to keep it alive
// while it is set, or set null before it goes. A call before Init is ignored.
void Kernel::SetSceneToRenderOnMainRenderTarget(Scene* scene)
{
    if (bInitialized)
        pSceneToRenderOnMainRenderTarget = scene;
}

void Kernel::SetLastAIErrorScript(Script* script)
{
    SetCountedReference(pLastAIErrorScript, script);
}

void Kernel::SetLastAIErrorModel(AIModel* model)
{
    SetCountedReference(pLastAIErrorModel, model);
}

void Kernel::PushPackName(const String& name)
{
    aPackNameStack.Add(name);
    // An empty name is pushed like any other and just not logged, so that each push still pairs
    // with one pop.
    if (!name.IsEmpty())
        Log::MessageF(kLogCategoryDebug, "Push pack : %s", name.GetBuffer());
}

void Kernel::PopPackName()
{
    uint32_t count = aPackNameStack.GetCount();
    if (count == 0)
        return;
    const String& top = aPackNameStack[count - 1];
    // top refers to the entry inside the stack, so it has to be logged before the entry is
    // removed.
    if (!top.IsEmpty())
        Log::MessageF(kLogCategoryDebug, "Pop pack : %s", top.GetBuffer());
    aPackNameStack.RemoveAt(count - 1, 1);
}

const String& Kernel::GetPackName() const
{
    uint32_t count = aPackNameStack.GetCount();
    // After pushing "A" and then an empty name, the result is the empty name, not the base one;
    // one pop gives "A" and a second gives sBasePackName. The reference points into the kernel's
    // own storage, so copy the name before pushing or popping again.
    return count > 0 ? aPackNameStack[count - 1] : sBasePackName;
}

// Hands the table the size and address without copying the byte code here, so the caller should
// keep the block in place while it is registered. Init leaves earlier entries alone but Shutdown
// empties the table, so modules have to register again after it.
bool Kernel::RegisterLinkedScriptByteCode(const char* name, uint32_t size, const void* byteCode)
{
    return hLinkedScriptByteCodes.Add(String(name), ScriptByteCodeRef{size, byteCode});
}

void Kernel::UnregisterLinkedScriptByteCode(const char* name)
{
    hLinkedScriptByteCodes.Remove(String(name));
}

} // namespace Quarrion::EngineCore
