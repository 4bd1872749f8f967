#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageTestSupport.h"
#include "Fakes/AICallRecorder.h"
#include "EngineCore/LowLevel/Sound/ListenerProbe.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/GLReadBack.h"
#include "Support/HUDActionProbe.h"
#include "Support/InputFrameProbe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// A started kernel whose graphics device is up and whose main render target is set,
// as the host leaves it once it has a window.
class KernelFrame : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pDevice = oKernel.GetGFXDevice();
        ASSERT_TRUE(StartDevice());
        pTarget = new GFXRenderTarget();
        oKernel.SetMainRenderTarget(pTarget);
        ASSERT_NE(oKernel.GetMainRenderer(), nullptr);
    }
    void TearDown() override
    {
        KernelFixture::TearDown();
        pTarget->Release();
    }

    // A started game. Its reference is left to the game factory, which destroys it at
    // shut-down.
    Game* StartGame(const char* name)
    {
        EXPECT_TRUE(ProvideEmptyGameFile(name));
        Game* game = oKernel.GetGameFactory()->GetGame(String(name));
        game->Run();
        return game;
    }

    // What the frame of one running game reports: the frame, the Lua collection.
    static Names GameFrame() { return {"Game::RunOneFrame", "AIStack::CallGC(false)"}; }

    // What drawing one running game reports (the previous frame is presented first,
    // then the game's frame is measured and drawn).
    Names DrawnGame() const { return {"Game::UpdateFrameTimer"}; }

    // The device draws on the main render target while a game is drawn, and is back on
    // its previous (window) target afterwards.
    void ExpectDrawnOnTheMainTarget() const
    {
        for (const KernelEventRecorder::Event& draw : oRecorder.Find("Game::UpdateFrameTimer"))
            EXPECT_EQ(draw.pRenderTarget, pTarget);
        GFXRenderTarget* current = nullptr;
        pDevice->GetRenderTarget(&current);
        EXPECT_EQ(current, pDevice->GetDefaultRenderTarget());
    }

    GFXDevice* pDevice = nullptr;
    GFXRenderTarget* pTarget = nullptr;
};

Names Concat(std::initializer_list<Names> parts)
{
    Names all;
    for (const Names& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

using KernelFrameLoop = KernelFixture;

TEST_F(KernelFrameLoop, RunOneFrameBeforeInitFailsAndTouchesNothing)
{
    EXPECT_FALSE(oKernel.RunOneFrame());
    oKernel.Render(true);
    EXPECT_TRUE(oRecorder.aEvents.empty());
}

TEST_F(KernelFrameLoop, SceneToRenderIsIgnoredBeforeInit)
{
    int sceneStandIn = 0;
    oKernel.SetSceneToRenderOnMainRenderTarget(reinterpret_cast<Scene*>(&sceneStandIn));
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(oKernel.GetSceneToRenderOnMainRenderTarget(), nullptr);
}

TEST_F(KernelFrameLoop, FrameWithoutGamesUpdatesTheClockAndServices)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    oRecorder.Clear();
    usleep(2000);

    EXPECT_TRUE(oKernel.RunOneFrame());

    EXPECT_EQ(oRecorder.TraceNames(), (Names{"FileManager::Update"}));
    // Input is a game's: without one, nothing reads it.
    EXPECT_EQ(input.UpdatesSeen(), 0);
    EXPECT_GT(oKernel.GetTimer()->GetElapsed(), 0.001f);
}

TEST_F(KernelFrame, RunsAndDrawsEveryRunningUnpausedGame)
{
    Game* first = StartGame("First");
    Game* paused = StartGame("Paused");
    paused->Pause();
    ASSERT_TRUE(ProvideEmptyGameFile("Stopped"));
    oKernel.GetGameFactory()->GetGame(String("Stopped"));
    Game* second = StartGame("Second");
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    oKernel.GetINPDevice()->EnableMouseHandling();
    std::vector<HUDTree*> huds;
    for (Game* game : {first, paused, second})
    {
        huds.push_back(game->GetPlayer(game->GetCurrentPlayerID())->GetHUDTree());
        Quarrion::Tests::StartHUDProbeAction(huds.back());
    }
    oRecorder.Clear();

    EXPECT_TRUE(oKernel.RunOneFrame());

    // Each running game's frame reads input once and runs its player's HUD.
    EXPECT_EQ(input.UpdatesSeen(), 2);
    EXPECT_FALSE(huds[0]->bCursorVisible);
    EXPECT_TRUE(huds[1]->bCursorVisible);
    EXPECT_FALSE(huds[2]->bCursorVisible);
    // Each running game's HUD read the pointer its own input frame took.
    EXPECT_EQ(huds[0]->GetCursorPosition(), (Vector2{0.125f, 0.75f}));
    EXPECT_EQ(huds[1]->GetCursorPosition(), (Vector2{0.0f, 0.0f}));
    EXPECT_EQ(huds[2]->GetCursorPosition(), (Vector2{0.25f, 0.75f}));
    EXPECT_EQ(oRecorder.TraceNames(),
              Concat({{"FileManager::Update"}, GameFrame(), DrawnGame(),
                      GameFrame(), DrawnGame()}));
    std::vector<KernelEventRecorder::Event> frames = oRecorder.Find("Game::RunOneFrame");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].pSubject, first);
    EXPECT_EQ(frames[1].pSubject, second);
    // Each game is current while it is drawn, and only then.
    std::vector<KernelEventRecorder::Event> draws = oRecorder.Find("Game::UpdateFrameTimer");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].pCurrentGame, first);
    EXPECT_EQ(draws[1].pCurrentGame, second);
    ExpectDrawnOnTheMainTarget();
    EXPECT_EQ(frames[0].pCurrentGame, nullptr);
    EXPECT_EQ(oKernel.GetCurrentGame(), nullptr);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(oKernel.GetGameFactory()->GetGameCount(), 4u);
    // The default player has no scene yet.
    EXPECT_EQ(first->GetCurrentPlayerScene(), nullptr);
}

// The colour of the screen's centre pixel, 0xRRGGBB.
uint32_t KernelFrameCenterColor()
{
    const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(320, 240, 1, 1);
    return image.At(0, 0) >> 8;
}

TEST_F(KernelFrame, EachGameIsDrawnWithItsPlayersHUD)
{
    // The main target is the window: each game's frame is drawn there. Each player's HUD
    // holds one opaque component covering the screen, in the game's colour.
    oKernel.SetMainRenderTarget(pDevice->GetDefaultRenderTarget());
    Game* games[2] = {StartGame("Red"), StartGame("Blue")};
    const uint32_t colors[2] = {0xFF0000FF, 0x0000FFFF};
    for (int i = 0; i < 2; ++i)
    {
        GamePlayer* player = *games[i]->GetPlayers().Get(games[i]->GetCurrentPlayerID());
        HUDElement* cover = player->GetHUDTree()->CreateElement(HUDElement::kComponentTypeLabel, "cover");
        ASSERT_NE(cover, nullptr);
        cover->vSize = Vector2(2.0f, 2.0f);
        cover->oBackgroundColor = GFXColor(colors[i]);
        cover->oBorderColor = GFXColor(0);
    }
    // The second game's frame step comes after the first game was drawn, before the
    // frame is presented.
    uint32_t firstDrawn = 0;
    oRecorder.oOnEvent = [&](const char* event, const void* subject) {
        if (std::string(event) == "Game::RunOneFrame" && subject == games[1])
            firstDrawn = KernelFrameCenterColor();
    };

    EXPECT_TRUE(oKernel.RunOneFrame());

    EXPECT_EQ(firstDrawn, 0xFF0000u);
    EXPECT_EQ(KernelFrameCenterColor(), 0x0000FFu);
}

TEST_F(KernelFrame, AGameReleasedDuringItsFrameIsStillDrawnThenGoes)
{
    // A script or host call drops the game's last reference while its frame runs: the
    // kernel still draws it, and it goes once the frame is over.
    AICallRecorder calls{&oRecorder};
    AIModel* hero = NewAIModel("Characters/Hero", {"onEnterFrame"});
    ASSERT_TRUE(ProvideEmptyGameFile("Brief"));
    Game* game = oKernel.GetGameFactory()->GetGame(String("Brief"));
    game->AddPlayerMainAIModel(hero);
    ASSERT_TRUE(game->Run());
    // The first frame initialises the player's AI instance; onEnterFrame runs from the second.
    ASSERT_TRUE(oKernel.RunOneFrame());
    bool released = false;
    calls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName == "onEnterFrame" && !released)
        {
            released = true;
            game->Release();
        }
    };
    oRecorder.Clear();

    EXPECT_TRUE(oKernel.RunOneFrame());

    EXPECT_TRUE(released);
    std::vector<KernelEventRecorder::Event> draws = oRecorder.Find("Game::UpdateFrameTimer");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pCurrentGame, game);
    EXPECT_EQ(oKernel.GetGameFactory()->GetGameCount(), 0u);
    hero->Release();
}

TEST_F(KernelFrame, EachRunningGamePlacesTheSoundListener)
{
    ASSERT_TRUE(oKernel.GetSNDDevice()->Init());
    Game* game = StartGame("Heard");
    ListenerProbe::Scramble();

    EXPECT_TRUE(oKernel.RunOneFrame());

    // Without a current scene the listener stands at the origin looking down -Z.
    const ListenerProbe listener = ListenerProbe::Read();
    EXPECT_EQ(listener.vPosition.x, 0.0f);
    EXPECT_EQ(listener.vPosition.y, 0.0f);
    EXPECT_EQ(listener.vPosition.z, 0.0f);
    EXPECT_EQ(listener.vAt.z, -1.0f);
    EXPECT_EQ(listener.vUp.y, 1.0f);
    // A paused game leaves it where it is.
    game->Pause();
    ListenerProbe::Scramble();
    EXPECT_TRUE(oKernel.RunOneFrame());
    EXPECT_EQ(ListenerProbe::Read().vPosition.x, 9.0f);
}

TEST_F(KernelFrame, GameWithoutLocalPlayerDrawsNoSceneAndNoHUD)
{
    Game* game = StartGame("Alone");
    game->DestroyPlayer(game->GetCurrentPlayerID());
    oRecorder.Clear();

    EXPECT_TRUE(oKernel.RunOneFrame());

    EXPECT_EQ(oRecorder.TraceNames(),
              Concat({{"FileManager::Update"}, GameFrame(),
                      {"Game::UpdateFrameTimer"}}));
    ExpectDrawnOnTheMainTarget();
}

TEST_F(KernelFrame, RenderWithoutGameDrawsTheSceneThenPresents)
{
    Scene* scene = oKernel.GetSceneFactory()->CreatePersistantScene(String("Shown"));
    ASSERT_NE(scene, nullptr);
    oKernel.SetSceneToRenderOnMainRenderTarget(scene);
    oRecorder.Clear();

    oKernel.Render(false);

    // The main target has no surface of its own here: the renderer draws nothing on
    // it, and no game is involved.
    EXPECT_EQ(oRecorder.TraceNames(), Names{});
    // The device's previous target (its window target) is current again.
    GFXRenderTarget* current = pTarget;
    pDevice->GetRenderTarget(&current);
    EXPECT_EQ(current, pDevice->GetDefaultRenderTarget());
    oKernel.SetSceneToRenderOnMainRenderTarget(nullptr);
    scene->Release();
}

TEST_F(KernelFrame, RenderOfTheCurrentGameMeasuresTheFrameAfterPresentingWhenAsked)
{
    Game* game = StartGame("Late");
    oKernel.SetCurrentGame(game);
    oRecorder.Clear();

    oKernel.Render(false);

    EXPECT_EQ(oRecorder.TraceNames(), DrawnGame());
    ExpectDrawnOnTheMainTarget();
    oKernel.SetCurrentGame(nullptr);
}

TEST_F(KernelFrame, RestoresAPreviousTargetThatOnlyTheDeviceHolds)
{
    StartGame("Game");
    auto* offscreen = new GFXRenderTarget();
    pDevice->SetRenderTarget(offscreen);
    offscreen->Release();

    EXPECT_TRUE(oKernel.RunOneFrame());

    GFXRenderTarget* current = nullptr;
    pDevice->GetRenderTarget(&current);
    EXPECT_EQ(current, offscreen);
    EXPECT_EQ(offscreen->GetRefCount(), 1u);
}

TEST_F(KernelFrame, DrawingExceptionIsRecordedAndSwitchesProgramsAndShadowsOff)
{
    StartGame("Fragile");
    pDevice->SetUseVertexPrograms(true);
    pDevice->SetUseFragmentPrograms(true);
    oRecorder.Clear();
    // The frame's drawing starts by measuring the game's frame time (the previous frame
    // is presented first): it fails there.
    oRecorder.pThrowOn = "Game::UpdateFrameTimer";

    EXPECT_TRUE(oKernel.RunOneFrame());

    EXPECT_EQ(oKernel.GetLastRenderingError(), 1);
    std::vector<KernelEventRecorder::Event> warnings =
        oRecorder.Find("warning: Unhandled exception during render... please update your drivers.");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].iLogCategory, 1);
    EXPECT_FALSE(pDevice->GetUseVertexPrograms());
    EXPECT_FALSE(pDevice->GetUseFragmentPrograms());
    EXPECT_FALSE(oKernel.GetMainRenderer()->GetShadowManager()->IsEnabled());
    // The target is restored and the current game released all the same.
    ExpectDrawnOnTheMainTarget();
    EXPECT_EQ(oKernel.GetCurrentGame(), nullptr);

    // The next frame draws normally and clears the error; the fallbacks stay.
    oRecorder.pThrowOn = nullptr;
    EXPECT_TRUE(oKernel.RunOneFrame());
    EXPECT_EQ(oKernel.GetLastRenderingError(), 0);
    EXPECT_FALSE(pDevice->GetUseVertexPrograms());
}

// Clearing the frame throws while the object lives, as a failing driver would.
class ThrowingClear
{
public:
    ThrowingClear() : pPrevious(glDriver.glClear) { glDriver.glClear = &Throw; }
    ~ThrowingClear() { glDriver.glClear = pPrevious; }
    ThrowingClear(const ThrowingClear&) = delete;
    ThrowingClear& operator=(const ThrowingClear&) = delete;

private:
    static void Throw(GLbitfield) { throw std::runtime_error("drawing failed"); }
    decltype(glDriver.glClear) pPrevious;
};

TEST_F(KernelFrame, ExceptionBeforePresentingSkipsTheRestOfTheFrame)
{
    Game* game = StartGame("Fragile");
    oKernel.SetMainRenderTarget(pDevice->GetDefaultRenderTarget());
    oKernel.SetCurrentGame(game);
    oRecorder.Clear();
    {
        ThrowingClear failing;
        oKernel.Render(false);
    }

    EXPECT_EQ(oKernel.GetLastRenderingError(), 1);
    EXPECT_TRUE(oRecorder.Find("Game::UpdateFrameTimer").empty());
    oKernel.SetCurrentGame(nullptr);
}

TEST_F(KernelFrame, RenderWithoutMainRenderTargetWarnsEveryTime)
{
    oKernel.SetMainRenderTarget(nullptr);
    oRecorder.Clear();

    oKernel.Render(true);
    oKernel.Render(false);

    std::vector<KernelEventRecorder::Event> warnings =
        oRecorder.Find("warning: Kernel::Render ( ) failed : main render target not set");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].iLogCategory, 2);
    EXPECT_TRUE(oRecorder.Find("Game::UpdateFrameTimer").empty());
    EXPECT_EQ(oKernel.GetLastRenderingError(), 0);
}

TEST_F(KernelFrameLoop, RendererWaitsForTheDeviceAndIsMadeOnce)
{
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    auto* target = new GFXRenderTarget();
    oKernel.SetMainRenderTarget(target);
    target->Release();
    oRecorder.Clear();

    EXPECT_EQ(oKernel.GetMainRenderer(), nullptr);
    oKernel.Render(true);
    std::vector<KernelEventRecorder::Event> warnings =
        oRecorder.Find("warning: Kernel::Render ( ) failed : main renderer not set");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].iLogCategory, 2);

    ASSERT_TRUE(StartDevice());
    Renderer* renderer = oKernel.GetMainRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetDevice(), oKernel.GetGFXDevice());
    EXPECT_EQ(oKernel.GetMainRenderer(), renderer);

    // A device shut down under an existing renderer: nothing is drawn, nothing said.
    oKernel.GetGFXDevice()->Shutdown();
    oRecorder.Clear();
    oKernel.Render(true);
    EXPECT_EQ(oRecorder.TraceNames(), Names{});
}

using KernelSoak = KernelFixture;

TEST_F(KernelSoak, ThousandFramesTwiceLeaveNoAllocationBehind)
{
    Kernel& kernel = oKernel;
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*kernel.GetGFXDevice(), 640, 480));
        auto* target = new GFXRenderTarget();
        kernel.SetMainRenderTarget(target);
        target->Release();
        ASSERT_TRUE(ProvideEmptyGameFile("Soak"));
        Game* game = kernel.GetGameFactory()->GetGame(String("Soak"));
        ASSERT_TRUE(game->Run());
        for (int frame = 0; frame < 1000; ++frame)
            ASSERT_TRUE(kernel.RunOneFrame());
        game->Release();
        kernel.Shutdown();
        EXPECT_EQ(Memory::GetAllocCount(), count) << "run " << run;
        EXPECT_EQ(Memory::GetAllocSize(), size) << "run " << run;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
