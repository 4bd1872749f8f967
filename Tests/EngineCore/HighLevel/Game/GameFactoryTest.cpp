/*
 * Checks how the kernel's game factory shares, lists and drives games. GetGame loads a game on
 * first request and afterwards hands out the same object with one more reference; the last Release
 * takes it off the factory's list. The fixture starts a kernel in player mode, provides empty game
 * files for the names used, and reads the factory's behaviour partly from the messages caught by
 * the event recorder. Further tests cover removal, shutdown with references still held, and the
 * calls that run, pause, resume, restart and stop all listed games together.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "GameFileTestSupport.h"
#include "Fakes/KernelEventRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

class GameFactoryTest : public KernelFixture
{
protected:
    // The factory is taken from the kernel after Init, and the files must exist before a test asks
    // for a game by name.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pFactory = oKernel.GetGameFactory();
        for (const char* name : {"Demo", "Demo2", "Held", "A", "B"})
            ASSERT_TRUE(ProvideEmptyGameFile(name));
    }

    // Clears the recorder first, so the result holds only the messages of this dump; a test that
    // needs earlier events must read them before calling it.
    Names Dump()
    {
        oRecorder.Clear();
        pFactory->DumpContent();
        return oRecorder.Names("message:");
    }

    GameFactory* pFactory = nullptr;
};

TEST_F(GameFactoryTest, SameNameGivesTheSameGameWithOneMoreReference)
{
    Game* first = pFactory->GetGame(String("Demo"));
    Game* again = pFactory->GetGame(String("Demo"));
    Game* other = pFactory->GetGame(String("Demo2"));

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    // Two requests give a count of 2, so the factory's own list does not count as a reference.
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(pFactory->GetGameCount(), 2u);
    // The number in brackets after each name is its reference count, the one after "Games" the
    // length of the list.
    EXPECT_EQ(Dump(), (Names{"message: ========================", "message: Dumping Game Factory :",
                             "message: ========================", "message: Games (2) :",
                             "message:     -> 'Demo' (2)", "message:     -> 'Demo2' (1)",
                             "message: ========================"}));
    first->Release();
    // This second Release drops the last reference: Demo leaves the list and Demo2 moves up to
    // index 0.
    first->Release();
    EXPECT_EQ(pFactory->GetGameCount(), 1u);
    EXPECT_EQ(pFactory->GetGameAt(0), other);
    EXPECT_EQ(Dump()[3], "message: Games (1) :");
    other->Release();
}

TEST_F(GameFactoryTest, EmptyNameCannotBeLoaded)
{
    EXPECT_EQ(pFactory->GetGame(String("")), nullptr);
    EXPECT_EQ(pFactory->GetGame(String()), nullptr);
    EXPECT_EQ(pFactory->GetGameCount(), 0u);
    std::vector<KernelEventRecorder::Event> warnings =
        oRecorder.Find("warning: Trying to load a game file an empty file name");
    // One warning for each of the two calls: an empty string and a default-constructed one are
    // treated alike.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].iLogCategory, 3);
}

TEST_F(GameFactoryTest, RemoveGameOfAnUnlistedGameChangesNothing)
{
    Game* game = pFactory->GetGame(String("Demo"));
    // Any address that is not on the list will do here; the answer is false and the list keeps its
    // one game.
    EXPECT_FALSE(pFactory->RemoveGame(reinterpret_cast<Game*>(&oRecorder)));
    EXPECT_EQ(pFactory->GetGameCount(), 1u);
    EXPECT_TRUE(pFactory->RemoveGame(game));
    EXPECT_FALSE(pFactory->RemoveGame(game));
    EXPECT_EQ(pFactory->GetGameCount(), 0u);
    // Removal only takes the game off the list and leaves its reference count alone, so the caller
    // still has to release it.
    EXPECT_EQ(game->GetRefCount(), 1u);
    game->Release();
}

TEST_F(GameFactoryTest, ShutDownDestroysGamesStillHeldElsewhere)
{
    Game* game = pFactory->GetGame(String("Held"));
    // A second reference that is never given back; after Shutdown the pointer must not be used,
    // since the game is destroyed in spite of both.
    game->AddRef();
    oRecorder.Clear();

    oKernel.Shutdown();

    // The factory's content is dumped during shutdown while the game is still listed with its two
    // references.
    EXPECT_EQ(oRecorder.Find("message:     -> 'Held' (2)").size(), 1u);
    EXPECT_EQ(oRecorder.Find("message: Average FPS : 33.333334").size(), 1u);
}

TEST_F(GameFactoryTest, AllGamesRunPauseResumeStopAndRestartInListOrder)
{
    // With no games listed there is nothing that could fail, so the answer is true.
    EXPECT_TRUE(pFactory->RunAllGames());
    Game* a = pFactory->GetGame(String("A"));
    Game* b = pFactory->GetGame(String("B"));

    EXPECT_TRUE(pFactory->RunAllGames());
    EXPECT_TRUE(a->IsRunning() && b->IsRunning());
    pFactory->PauseAllGames();
    EXPECT_TRUE(a->IsPaused() && b->IsPaused());
    pFactory->ResumeAllGames();
    EXPECT_TRUE(a->IsRunning() && b->IsRunning());
    // Each game's interface holds a component before the restart and none after it.
    auto hudOf = [](Game* game) { return game->GetPlayer(game->GetCurrentPlayerID())->GetHUDTree(); };
    // The tree is looked up again through hudOf for each check, because a restart replaces the
    // player that owns it.
    ASSERT_NE(hudOf(a)->CreateElement(HUDElement::kComponentTypeLabel, "title"), nullptr);
    ASSERT_NE(hudOf(b)->CreateElement(HUDElement::kComponentTypeLabel, "title"), nullptr);
    oRecorder.Clear();
    pFactory->RestartAllGames();
    EXPECT_TRUE(a->IsRunning() && b->IsRunning());
    // Destroyed and created alternate, so one game is restarted completely before the next is
    // touched.
    EXPECT_EQ(oRecorder.Names("message: "), (Names{"message: Destroyed player 0", "message: Created player 0",
                                                   "message: Destroyed player 0", "message: Created player 0"}));
    EXPECT_EQ(hudOf(a)->aElements.GetCount(), 0u);
    EXPECT_EQ(hudOf(b)->aElements.GetCount(), 0u);
    pFactory->StopAllGames();
    EXPECT_FALSE(a->IsRunning() || b->IsRunning() || a->IsPaused() || b->IsPaused());
    oRecorder.Clear();
    EXPECT_TRUE(pFactory->RunAllGames());
    // Running after a stop creates the players afresh, one for each game.
    EXPECT_EQ(oRecorder.Names("message: Created"), (Names{"message: Created player 0", "message: Created player 0"}));
    EXPECT_EQ(hudOf(a)->aTopLevelElements.GetCount(), 0u);
    pFactory->StopAllGames();

    // A game that fails to start makes the whole run fail.
    oRecorder.pThrowOn = "message: Created player 0";
    EXPECT_FALSE(pFactory->RunAllGames());
    // Reset before the games are released, so that no later message can trigger the recorder
    // again.
    oRecorder.pThrowOn = nullptr;
    a->Release();
    b->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
