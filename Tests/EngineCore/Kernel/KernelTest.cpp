/*
 * Runs a kernel through Init and Shutdown and checks what comes up, what goes down, in which
 * order, and what is left behind. The fixture supplies the kernel and an event recorder. Most
 * order checks clear the recorder just before the call of interest and then compare the whole
 * recorded list, so an extra event fails as surely as a missing one. Ownership is checked through
 * reference counts and allocator totals taken on both sides of Shutdown. The wait for pending
 * resources runs on a replaceable clock, which lets ten seconds of waiting pass at once.
 */
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/WEBBrowser.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/FakePendingResource.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Fakes/KernelEventRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// Compared as a whole with the trace after a first Init and again after an Init that follows a
// Shutdown, so a service added, dropped or moved in the start-up must be reflected here. The mode
// does not matter: one check starts as player, the other as editor.
const Names kStartUpOrder = {
    "SceneDynamicsManager::Init",
    "LUAMemoryWrapper_Init",
    "ObjectFactory::ObjectFactory",
    "ObjectModelFactory::ObjectModelFactory",
    "ResourceFactory::ResourceFactory",
    "SceneFactory::SceneFactory",
    "GameFactory::GameFactory",
    "AIScriptAPI::AIScriptAPI",
    "FileManager::FileManager",
    "Localization::Localization",
};

// Trace names and log lines share one list because their interleaving matters. The game factory is
// dumped and destroyed before the other four factories are dumped, and those four are all dumped
// before the first of them is destroyed. Localization goes before the file manager, the reverse of
// their creation.
const Names kTakeDownOrder = {
    "message: Dumping Game Factory :",
    "GameFactory::~GameFactory",
    "message: Dumping Object Factory :",
    "message: Dumping Object Model Factory :",
    "message: Dumping Resource Factory :",
    "message: Dumping Scene Factory :",
    "ObjectFactory::~ObjectFactory",
    "ObjectModelFactory::~ObjectModelFactory",
    "ResourceFactory::~ResourceFactory",
    "SceneFactory::~SceneFactory",
    "AIScriptAPI::~AIScriptAPI",
    "Localization::~Localization",
    "FileManager::~FileManager",
    "LUAMemoryWrapper_Shutdown",
    "SceneDynamicsManager::Shutdown",
};

// The trace events and the dump headers, in the order they happened.
Names TakeDownEvents(const KernelEventRecorder& recorder)
{
    // A negative category marks a trace event, which is kept whatever its name. A log message is
    // kept only when it contains "Dumping", so the lines that list a factory's entries drop out
    // and the result does not depend on what the factories hold.
    Names events;
    for (const auto& event : recorder.aEvents)
        if (event.iLogCategory < 0 || event.sName.find("Dumping") != std::string::npos)
            events.push_back(event.sName);
    return events;
}

using KernelStartUp = KernelFixture;

TEST_F(KernelStartUp, CreatesEveryServiceInOrder)
{
    // An assertion rather than an expectation: the checks below call through the pointers that
    // Init sets up, so the test must stop here if it fails.
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));

    EXPECT_EQ(oRecorder.TraceNames(), kStartUpOrder);
    // The input, capture, analysis and location services leave no trace: they are up.
    ASSERT_NE(oKernel.GetINPDevice(), nullptr);
    EXPECT_TRUE(oKernel.GetINPDevice()->IsInitialized());
    ASSERT_NE(oKernel.GetVIDDevice(), nullptr);
    EXPECT_TRUE(oKernel.GetVIDDevice()->IsInitialized());
    ASSERT_NE(oKernel.GetDVProcessor(), nullptr);
    EXPECT_TRUE(oKernel.GetDVProcessor()->IsRunning());
    EXPECT_NE(oKernel.GetLocationManager(), nullptr);
    // The web view back end is there and, having no browser engine, makes no instance.
    ASSERT_NE(oKernel.GetWEBBrowser(), nullptr);
    // Starts at the "none" value, which must still be there after the refused call, so that a
    // caller who looks only at the number does not take it for a live instance.
    uint16_t instance = WEBBrowser::kNoInstance;
    EXPECT_FALSE(oKernel.GetWEBBrowser()->CreateInstance(instance, 512, 512));
    EXPECT_EQ(instance, WEBBrowser::kNoInstance);
    // Cursor resources are made by their own class.
    Resource* cursor = oKernel.GetResourceFactory()->CreateGenericResource(Resource::kTypeCursor);
    ASSERT_NE(cursor, nullptr);
    // The factory returns the base type, so only the cast shows that the cursor type was bound to
    // its own class and did not fall back to a plain resource.
    EXPECT_NE(dynamic_cast<HUDCursor*>(cursor), nullptr);
    // Gives back the reference that came with the creation, while the kernel that made the
    // resource is still up.
    cursor->Release();
    EXPECT_TRUE(oKernel.IsInitialized());
    EXPECT_EQ(oKernel.GetMode(), Kernel::kModePlayer);
    EXPECT_NE(oKernel.GetTimer(), nullptr);
    EXPECT_NE(oKernel.GetNetworkInfos(), nullptr);
    EXPECT_EQ(oKernel.GetDefaultResourceHeaderKind(), 3u);
    // Only the host initialises the graphics device, once it has a window.
    EXPECT_FALSE(oKernel.GetGFXDevice()->IsInitialized());
    // Init alone gives no renderer. The take-down test that needs one calls StartDevice first and
    // finds it afterwards.
    EXPECT_EQ(oKernel.GetMainRenderer(), nullptr);
}

TEST_F(KernelStartUp, RegistersTheLogCategories)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));

    // Numbers 0 to 9 run without a gap and 116 stands apart, which is why the count below walks
    // the whole range and not just the first few slots.
    const std::vector<std::pair<int, const char*>> expected = {
        {0, "None"},      {1, "Debug"}, {2, "Rendering"}, {3, "Load/Save"}, {4, "Import/Export"}, {5, "Scripting"},
        {6, "Game"},      {7, "Sound"}, {8, "HUD"},       {9, "Animation"}, {116, "Network"},
    };
    // Counting over the full range catches a category registered but not listed; the loop after it
    // catches one that is listed but missing or misnamed. Together they prove that the two sets
    // are equal.
    int registered = 0;
    for (int category = 0; category < Log::kCategoryCount; ++category)
        registered += Log::IsCategoryRegistered(category) ? 1 : 0;
    EXPECT_EQ(registered, static_cast<int>(expected.size()));
    for (const auto& [category, name] : expected)
    {
        ASSERT_NE(Log::GetCategoryName(category), nullptr) << category;
        EXPECT_STREQ(Log::GetCategoryName(category), name);
    }

    oKernel.Shutdown();
    // The registration is read through static calls and so can be asked about after the kernel is
    // down. Shutdown has to undo it.
    EXPECT_FALSE(Log::IsCategoryRegistered(1));
}

TEST_F(KernelStartUp, SecondInitKeepsTheFirstModeAndServices)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModeEditor));
    GFXDevice* device = oKernel.GetGFXDevice();
    // Forgets the events of the first Init, so that an empty list at the end means the second one
    // built nothing.
    oRecorder.Clear();

    // A repeated Init reports success although it ignores the mode passed: the kernel stays an
    // editor, with the same device object. A caller that needs the other mode must shut down
    // first.
    EXPECT_TRUE(oKernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(oKernel.GetMode(), Kernel::kModeEditor);
    EXPECT_EQ(oKernel.GetGFXDevice(), device);
    EXPECT_TRUE(oRecorder.aEvents.empty());
}

TEST_F(KernelStartUp, ForgetsAWorkPathSetBeforeInit)
{
    // Init resets this state, so a path given earlier is lost. The same call after Init, at the
    // end of the test, does stick: hosts have to set the path in that order.
    oKernel.SetWorkPath(String("/tmp/game/"));
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));

    EXPECT_TRUE(oKernel.GetWorkPath().IsEmpty());
    EXPECT_TRUE(oKernel.GetPackName().IsEmpty());
    EXPECT_EQ(oKernel.GetCurrentGame(), nullptr);
    EXPECT_EQ(oKernel.GetMainRenderTarget(), nullptr);
    EXPECT_EQ(oKernel.GetLastRenderingError(), 0);

    oKernel.SetWorkPath(String("/tmp/game/"));
    EXPECT_TRUE(oKernel.GetWorkPath() == "/tmp/game/");
}

using KernelTakeDown = KernelFixture;

TEST_F(KernelTakeDown, DestroysEveryServiceInOrder)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    // Without this the ten start-up trace events would stand in front of the take-down ones and
    // the comparison would fail.
    oRecorder.Clear();

    oKernel.Shutdown();

    EXPECT_EQ(TakeDownEvents(oRecorder), kTakeDownOrder);
    EXPECT_FALSE(oKernel.IsInitialized());
}

// The renderer's own material and sky box cube, held once more by the test: when the
// graphics device starts going down, the renderer must have let go of both, so that
// their holders' count is the test's alone. The test's hold ends there too, while the
// device can still free what they use.
struct RendererResourcesAtDeviceShutdown
{
    // The callback signature has no room for a context pointer, hence a static function whose
    // state lives in static members.
    static void OnMessage(int, const char* text)
    {
        // A null material means that nothing is armed or that the work is already done, so
        // messages before and after the awaited one are ignored. The match is on the exact text:
        // rewording that log line makes the test fail with "never went down".
        if (!pMaterial || std::string(text) != "Graphic device shutting down...")
            return;
        // Both counts are read before the releases below. If the renderer still held its resources
        // here they would read 2 instead of 1.
        iMaterialHolders = pMaterial->GetRefCount();
        iCubeHolders = pCube->GetRefCount();
        pMaterial->Release();
        pCube->Release();
        // Clearing the pointers stops a second release if the message comes again, and tells the
        // test that the callback ran.
        pMaterial = nullptr;
        pCube = nullptr;
    }
    static inline GFXMaterial* pMaterial = nullptr;
    static inline GFXMesh* pCube = nullptr;
    static inline uint32_t iMaterialHolders = 0;
    static inline uint32_t iCubeHolders = 0;
};

TEST_F(KernelTakeDown, DestroysTheRendererBeforeTheDevicesGoDown)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    // Brings up the graphics device, without which there would be neither a renderer nor a device
    // shutdown message to wait for.
    ASSERT_TRUE(StartDevice());
    Renderer* renderer = oKernel.GetMainRenderer();
    ASSERT_NE(renderer, nullptr);
    GFXMaterial* material = renderer->GetDefaultMaterial();
    GFXMesh* cube = renderer->GetSkyBoxCube();
    ASSERT_NE(material, nullptr);
    ASSERT_NE(cube, nullptr);
    // Keeps both objects alive past the renderer's end, so that their counts can still be read
    // when the device goes down.
    material->AddRef();
    cube->AddRef();
    // Two holders, the renderer and the test. This is what gives the later 1 its meaning: with a
    // third holder the count would not show who had let go.
    ASSERT_EQ(material->GetRefCount(), 2u);
    RendererResourcesAtDeviceShutdown::pMaterial = material;
    RendererResourcesAtDeviceShutdown::pCube = cube;
    // Installed only once both pointers are set, because the callback tests the material alone and
    // then uses the cube too.
    Log::SetMessageCallback(&RendererResourcesAtDeviceShutdown::OnMessage);

    oKernel.Shutdown();

    EXPECT_EQ(RendererResourcesAtDeviceShutdown::pMaterial, nullptr) << "the graphics device never went down";
    EXPECT_EQ(RendererResourcesAtDeviceShutdown::iMaterialHolders, 1u);
    EXPECT_EQ(RendererResourcesAtDeviceShutdown::iCubeHolders, 1u);
    EXPECT_EQ(oKernel.GetMainRenderer(), nullptr);
}

TEST_F(KernelTakeDown, DoesNothingWithoutInitOrTwice)
{
    // A kernel that was never initialised has nothing to take down, and the call must pass without
    // logging or tracing. The second half asks the same of a kernel that is already down.
    oKernel.Shutdown();
    EXPECT_TRUE(oRecorder.aEvents.empty());

    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    oKernel.Shutdown();
    oRecorder.Clear();
    oKernel.Shutdown();
    EXPECT_TRUE(oRecorder.aEvents.empty());
}

TEST_F(KernelTakeDown, LeavesEveryAccessorNullAndTheNextInitBuildsFreshServices)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    oKernel.Shutdown();

    // A getter that kept its old address would hand out a destroyed service, so each of them has
    // to read null between a Shutdown and the next Init.
    EXPECT_FALSE(oKernel.IsInitialized());
    EXPECT_EQ(oKernel.GetTimer(), nullptr);
    EXPECT_EQ(oKernel.GetObjectFactory(), nullptr);
    EXPECT_EQ(oKernel.GetObjectModelFactory(), nullptr);
    EXPECT_EQ(oKernel.GetResourceFactory(), nullptr);
    EXPECT_EQ(oKernel.GetSceneFactory(), nullptr);
    EXPECT_EQ(oKernel.GetGameFactory(), nullptr);
    EXPECT_EQ(oKernel.GetAIScriptAPI(), nullptr);
    EXPECT_EQ(oKernel.GetGFXDevice(), nullptr);
    EXPECT_EQ(oKernel.GetINPDevice(), nullptr);
    EXPECT_EQ(oKernel.GetSNDDevice(), nullptr);
    EXPECT_EQ(oKernel.GetMOVPlayer(), nullptr);
    EXPECT_EQ(oKernel.GetVIDDevice(), nullptr);
    EXPECT_EQ(oKernel.GetDVProcessor(), nullptr);
    EXPECT_EQ(oKernel.GetWEBBrowser(), nullptr);
    EXPECT_EQ(oKernel.GetGFXParticleSystemUpdater(), nullptr);
    EXPECT_EQ(oKernel.GetFileManager(), nullptr);
    EXPECT_EQ(oKernel.GetLocalization(), nullptr);
    EXPECT_EQ(oKernel.GetNetworkInfos(), nullptr);
    EXPECT_EQ(oKernel.GetLocationManager(), nullptr);
    EXPECT_EQ(oKernel.GetMainRenderer(), nullptr);
    EXPECT_EQ(oKernel.GetCurrentGame(), nullptr);
    EXPECT_EQ(oKernel.GetMainRenderTarget(), nullptr);
    EXPECT_EQ(oKernel.GetLastAIErrorScript(), nullptr);
    EXPECT_EQ(oKernel.GetLastAIErrorModel(), nullptr);

    // Leaves only the second start-up in the recorder. Its order must match the first one in full,
    // which shows that no service was skipped as already present.
    oRecorder.Clear();
    ASSERT_TRUE(oKernel.Init(Kernel::kModeEditor));
    EXPECT_EQ(oRecorder.TraceNames(), kStartUpOrder);
    EXPECT_EQ(oKernel.GetMode(), Kernel::kModeEditor);
    EXPECT_NE(oKernel.GetGameFactory(), nullptr);
}

TEST_F(KernelTakeDown, ReleasesTheReferencesItHolds)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    // These three are created by the test with one reference each, which it keeps throughout. The
    // kernel's setters add a second one, and Shutdown must drop exactly that.
    auto* target = new GFXRenderTarget();
    auto* script = new Script();
    auto* model = new AIModel();
    // The game's file has to exist before the factory is asked for the game by name.
    ASSERT_TRUE(ProvideEmptyGameFile("Demo"));
    Game* game = oKernel.GetGameFactory()->GetGame(String("Demo"));
    ASSERT_NE(game, nullptr);

    oKernel.SetMainRenderTarget(target);
    oKernel.SetLastAIErrorScript(script);
    oKernel.SetLastAIErrorScriptLine(12);
    oKernel.SetLastAIErrorModel(model);
    oKernel.SetCurrentGame(game);
    EXPECT_EQ(target->GetRefCount(), 2u);
    EXPECT_EQ(script->GetRefCount(), 2u);
    EXPECT_EQ(model->GetRefCount(), 2u);
    EXPECT_EQ(game->GetRefCount(), 2u);
    // Setting the same object again adds nothing.
    oKernel.SetMainRenderTarget(target);
    EXPECT_EQ(target->GetRefCount(), 2u);

    oKernel.Shutdown();

    EXPECT_EQ(target->GetRefCount(), 1u);
    EXPECT_EQ(script->GetRefCount(), 1u);
    EXPECT_EQ(model->GetRefCount(), 1u);
    // The line number belongs to the script reference and is reset with it: 12 before, 0 after.
    EXPECT_EQ(oKernel.GetLastAIErrorScriptLine(), 0u);
    // The current game's reference was dropped before the game factory listed the game
    // with the caller's one, then destroyed it whatever references remained.
    EXPECT_EQ(oRecorder.Find("message:     -> 'Demo' (1)").size(), 1u);
    // Only the three objects the test created are released. The game must not be: it was destroyed
    // along with its factory, so the pointer is no longer valid here.
    target->Release();
    script->Release();
    model->Release();
}

namespace
{
// A clock for Shutdown's wait, installed for the life of the object, that records the
// sleeps asked for and sleeps none.
struct RecordedSleeps
{
    explicit RecordedSleeps(Kernel& kernel) : rKernel(kernel)
    {
        // The lambda captures nothing, so it converts to a plain function pointer. The object
        // reaches it as the second member of the clock, which comes back as the untyped argument.
        const Kernel::WaitClock clock = {
            [](uint32_t microseconds, void* self) {
                static_cast<RecordedSleeps*>(self)->aSleeps.push_back(microseconds);
            },
            this};
        rKernel.SetWaitClock(&clock);
    }
    // Takes the clock out before the object it points to is gone. As a local of the test body the
    // object dies before the fixture's kernel, so a later Shutdown does not call into it.
    ~RecordedSleeps() { rKernel.SetWaitClock(nullptr); }

    Kernel& rKernel;
    std::vector<uint32_t> aSleeps;
};
}

TEST_F(KernelTakeDown, WaitsForPendingResourcesToFinish)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    RecordedSleeps sleeps(oKernel);
    // The number is how many times the resource answers "not finished" before it gives in. Three
    // refusals and the final success make the four calls checked below.
    auto* resource = new FakePendingResource("Textures/Late", 3);
    oKernel.GetResourceFactory()->AddPendingResource(resource);

    oKernel.Shutdown();

    // Answered false three times, with a 100 ms sleep after each of them.
    EXPECT_EQ(resource->GetFinishLoadingCalls(), 4u);
    EXPECT_EQ(sleeps.aSleeps, (std::vector<uint32_t>{100000, 100000, 100000}));
    EXPECT_TRUE(oRecorder.Names("warning:").empty());
    // The pending list has let go of its reference once loading finished, which leaves the test's
    // own.
    EXPECT_EQ(resource->GetRefCount(), 1u);
    resource->Release();
}

TEST_F(KernelTakeDown, GivesUpOnAResourceStillPendingAfterTenSeconds)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    RecordedSleeps sleeps(oKernel);
    // Never finishes, so only the limit on the number of steps can end the wait.
    auto* resource = new FakePendingResource("Textures/Stuck", FakePendingResource::kNever);
    oKernel.GetResourceFactory()->AddPendingResource(resource);

    oKernel.Shutdown();

    // A hundred sleeps of 100 ms: ten seconds of the clock, none of the test's time.
    EXPECT_EQ(sleeps.aSleeps, std::vector<uint32_t>(Kernel::kShutdownWaitStepCount, 100000));
    // The resource is asked once before the first sleep and once after each one: 1 + 100 = 101
    // calls. The last sleep is therefore still followed by a check.
    EXPECT_EQ(resource->GetFinishLoadingCalls(), 1u + Kernel::kShutdownWaitStepCount);
    // One line gives the number of resources left and then each is named, so the log tells which
    // one held up the shutdown.
    EXPECT_EQ(oRecorder.Names("warning:"),
              (Names{"warning: Kernel::Shutdown ( ) : 1 resource(s) still pending after 10 seconds, going on",
                     "warning:     -> 'Textures/Stuck'"}));
    // Giving up on the resource does not abort the shutdown. The kernel still goes down completely
    // and drops its reference to the stuck resource.
    EXPECT_FALSE(oKernel.IsInitialized());
    EXPECT_EQ(resource->GetRefCount(), 1u);
    resource->Release();
}

TEST_F(KernelTakeDown, WaitsWithTheSystemClockUnlessAnotherIsInstalled)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    auto* resource = new FakePendingResource("Textures/Late", 1);
    oKernel.GetResourceFactory()->AddPendingResource(resource);

    // No clock is installed here, so the one refusal costs a real sleep of 100 ms. Only a lower
    // bound is checked, since a busy machine may sleep longer, and the steady clock is used
    // because it cannot be set back.
    auto start = std::chrono::steady_clock::now();
    oKernel.Shutdown();

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(resource->GetFinishLoadingCalls(), 2u);
    resource->Release();
}

using KernelPackNames = KernelFixture;

TEST_F(KernelPackNames, StackReturnsItsTopAndLogsNamedPacks)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    oRecorder.Clear();

    oKernel.PushPackName(String("a"));
    oKernel.PushPackName(String("b"));
    EXPECT_TRUE(oKernel.GetPackName() == "b");
    oKernel.PopPackName();
    EXPECT_TRUE(oKernel.GetPackName() == "a");
    // An empty name is a real entry that hides "a" until it is popped, but neither its push nor
    // its pop is logged.
    oKernel.PushPackName(String());
    EXPECT_TRUE(oKernel.GetPackName().IsEmpty());
    // Of these three pops the first removes the empty name, the second removes "a", and the third
    // finds the stack empty and does nothing. Hence two pushes and two pops in the log for three
    // pushes and four pops made.
    oKernel.PopPackName();
    oKernel.PopPackName();
    oKernel.PopPackName();
    EXPECT_TRUE(oKernel.GetPackName().IsEmpty());

    EXPECT_EQ(oRecorder.Names("message:"), (Names{"message: Push pack : a", "message: Push pack : b",
                                                  "message: Pop pack : b", "message: Pop pack : a"}));
    // Category 1 is the one registered as "Debug".
    for (const auto &event : oRecorder.aEvents)
        EXPECT_EQ(event.iLogCategory, 1);
}

TEST_F(KernelPackNames, ShutdownEmptiesTheStack)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    oKernel.PushPackName(String("Levels/"));
    oKernel.Shutdown();
    // The pack name is read only after a new Init, so what is checked is that a name pushed in one
    // session does not leak into the next.
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    EXPECT_TRUE(oKernel.GetPackName().IsEmpty());
}

using KernelLinkedScriptByteCode = KernelFixture;

TEST_F(KernelLinkedScriptByteCode, KeepsTheFirstRegistrationOfAName)
{
    // Static arrays, so the bytes stay valid for as long as the table may refer to them, including
    // across the Shutdown below.
    static const unsigned char kFirst[] = {1, 2, 3};
    static const unsigned char kSecond[] = {4};
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));

    EXPECT_TRUE(oKernel.RegisterLinkedScriptByteCode("Main", sizeof(kFirst), kFirst));
    // A taken name is refused even when the byte code differs; the caller has to unregister it
    // first, as is done two lines below.
    EXPECT_FALSE(oKernel.RegisterLinkedScriptByteCode("Main", sizeof(kSecond), kSecond));
    EXPECT_TRUE(oKernel.RegisterLinkedScriptByteCode("Other", sizeof(kSecond), kSecond));
    oKernel.UnregisterLinkedScriptByteCode("Main");
    // Unregistering an unknown name is allowed and leaves the other entries alone.
    oKernel.UnregisterLinkedScriptByteCode("Absent");
    EXPECT_TRUE(oKernel.RegisterLinkedScriptByteCode("Main", sizeof(kSecond), kSecond));
    // Shutdown empties the table: every name can be registered again afterwards.
    oKernel.Shutdown();
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    EXPECT_TRUE(oKernel.RegisterLinkedScriptByteCode("Other", sizeof(kFirst), kFirst));
}

using KernelNetworkInfos = KernelFixture;

TEST_F(KernelNetworkInfos, StartsEmptyAndIsDestroyedWithEverything)
{
    // Both totals are taken before Init, so that whatever Init and this test allocate has to be
    // returned by the end.
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    Kernel::NetworkInfos* infos = oKernel.GetNetworkInfos();
    ASSERT_NE(infos, nullptr);
    EXPECT_EQ(infos->hServers.GetCount(), 0u);
    EXPECT_EQ(infos->iStatus, Kernel::NetworkInfos::kStatusNone);
    EXPECT_EQ(infos->iCurrentServerID, 0u);
    EXPECT_EQ(infos->iCurrentServerStatus, 0u);
    EXPECT_EQ(infos->fCurrentPingDelay, 0.0f);
    EXPECT_EQ(infos->fAveragePingDelay, 0.0f);
    EXPECT_EQ(infos->iCurrentSessionID, 0u);
    EXPECT_EQ(infos->iCurrentSessionStatus, 0u);
    EXPECT_TRUE(infos->sEnvironmentURL.IsEmpty());
    EXPECT_EQ(infos->eEnvironmentMethod, 0);

    // Servers with sessions and an environment address, as the scripts and the host
    // fill them in; keys stay in ascending order.
    ASSERT_TRUE(infos->hServers.AddEmpty(700));
    // Added after 700 but sorted in front of it, which the check for the key at index 0 relies on.
    ASSERT_TRUE(infos->hServers.AddEmpty(12));
    infos->hServers.Get(700)->sName = "Europe, the second server of the list";
    // Fetched after both servers were added, so the pointer is not held across an insertion into
    // the table that owns the server.
    Kernel::ServerInfos* server = infos->hServers.Get(12);
    server->sName = "Lobby";
    ASSERT_TRUE(server->hSessions.AddEmpty(5));
    server->hSessions.Get(5)->sName = "Race with a long session name";
    server->hSessions.Get(5)->iUserCount = 3;
    infos->sEnvironmentURL = "http://environments.example/store";
    EXPECT_EQ(*infos->hServers.GetKeyAt(0), 12u);
    // A key already present is refused, and the server filled in above stays as it is.
    EXPECT_FALSE(infos->hServers.AddEmpty(12));

    oKernel.Shutdown();
    EXPECT_EQ(oKernel.GetNetworkInfos(), nullptr);
    // The servers, the sessions nested in one of them and the strings must all be gone, not just
    // the outer structure. Equal counts rule out a leaked block, equal sizes a block booked with
    // the wrong size.
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
