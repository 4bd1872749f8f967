#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "GameFileTestSupport.h"
#include "Support/GrowthTiming.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ReadWholeFile;

class GameReferencedScenes : public GameFileFixture
{
protected:
    void SetUp() override
    {
        GameFileFixture::SetUp();
        ASSERT_TRUE(ProvideEmptyGameFile("Scenes"));
        pGame = GetGame("Scenes");
        ASSERT_NE(pGame, nullptr);
    }
    void TearDown() override
    {
        if (pGame)
            pGame->Release();
        GameFileFixture::TearDown();
    }

    Scene* SceneNamed(const char* name) const { return pGame->GetReferencedScene(Crc32::Compute(name)); }
    uint32_t IndexOf(const char* name) const
    {
        for (uint32_t i = 0; i < pGame->GetReferencedSceneCount(); ++i)
            if (std::string(pGame->GetReferencedSceneNameAt(i)->GetBuffer()) == name)
                return i;
        return ~0u;
    }
    uint32_t FlagsOf(const char* name) const { return pGame->GetReferencedSceneAt(IndexOf(name))->iFlags; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < pGame->GetReferencedSceneCount(); ++i)
            names.push_back(pGame->GetReferencedSceneNameAt(i)->GetBuffer());
        return names;
    }
    // The referenced scenes block as SaveReferencedScenes writes it.
    std::string SavedBlock()
    {
        std::string path = oFolder.Join("block");
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(pGame->SaveReferencedScenes(file));
        EXPECT_TRUE(file.Close());
        return ReadWholeFile(path);
    }

    Game* pGame = nullptr;
};

TEST_F(GameReferencedScenes, ReferencesAreKeptOncePerNameInOrderOfSceneID)
{
    for (const char* name : {"Zeta", "Alpha", "Mid", "Alpha"})
        pGame->AddReferencedScene(String(name), name[0] == 'A' ? 1u : 0u);
    pGame->AddReferencedScene(String("Mid"), 3);
    ASSERT_EQ(pGame->GetReferencedSceneCount(), 3u);
    // The first flags stay.
    EXPECT_EQ(FlagsOf("Alpha"), 1u);
    EXPECT_EQ(FlagsOf("Mid"), 0u);
    for (uint32_t i = 1; i < pGame->GetReferencedSceneCount(); ++i)
        EXPECT_LT(Crc32::Compute(pGame->GetReferencedSceneNameAt(i - 1)->GetBuffer()),
                  Crc32::Compute(pGame->GetReferencedSceneNameAt(i)->GetBuffer()));
    Scene* mid = SceneNamed("Mid");
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->GetID(), Crc32::Compute("Mid"));
    EXPECT_EQ(pGame->GetReferencedSceneAt(pGame->GetReferencedSceneCount()), nullptr);
    EXPECT_EQ(pGame->GetReferencedSceneNameAt(3), nullptr);

    // Removal by name, by index, and past the end.
    mid->AddRef();
    EXPECT_EQ(mid->GetRefCount(), 2u);
    pGame->RemoveReferencedScene(String("Mid"));
    EXPECT_EQ(mid->GetRefCount(), 1u);
    mid->Release();
    pGame->RemoveReferencedSceneAt(7);
    pGame->RemoveReferencedScene(String("Unknown"));
    EXPECT_EQ(pGame->GetReferencedSceneCount(), 2u);
    pGame->RemoveReferencedSceneAt(0);
    EXPECT_EQ(pGame->GetReferencedSceneCount(), 1u);
    pGame->RemoveAllReferencedScenes();
    EXPECT_EQ(pGame->GetReferencedSceneCount(), 0u);
    EXPECT_EQ(oKernel.GetSceneFactory()->GetSceneCount(), 0u);
}

TEST_F(GameReferencedScenes, BlockLeavesOutRunTimeReferencesAndKeepsOtherBits)
{
    pGame->AddReferencedScene(String("Level"), 0x1);
    pGame->AddReferencedScene(String("Visited/Town"), 0x3);
    pGame->AddReferencedScene(String("Menu"), 0x10);
    // Level before Menu by ID; the run-time reference is left out.
    ASSERT_LT(Crc32::Compute("Level"), Crc32::Compute("Menu"));
    EXPECT_EQ(SavedBlock(), GameFileWriter().U32(2).Text("Level").U32(0x1).Text("Menu").U32(0x10).sBytes);

    pGame->SetReferencedSceneExternalAt(IndexOf("Level"), false);
    pGame->SetReferencedSceneExternalAt(IndexOf("Menu"), true);
    pGame->SetReferencedSceneExternalAt(9, true);
    EXPECT_EQ(FlagsOf("Level"), 0x0u);
    EXPECT_EQ(FlagsOf("Menu"), 0x11u);
    EXPECT_EQ(FlagsOf("Visited/Town"), 0x3u);
}

TEST_F(GameReferencedScenes, BlockReadSkipsEmptyNamesAfterConsumingTheirFlags)
{
    GameFileWriter block;
    block.U32(3).Text("").U32(0x1).Text("Cave").U32(0x1).Text("Cave").U32(0x0);
    oFolder.WriteFile("block", block.sBytes + "tail");
    File file;
    ASSERT_TRUE(file.OpenForLoad(oFolder.Join("block").c_str(), true, "", false, nullptr, false));
    pGame->AddReferencedScene(String("Old"), 0);
    oRecorder.Clear();
    EXPECT_TRUE(pGame->LoadReferencedScenes(file, 10));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cave"}));
    EXPECT_EQ(pGame->GetReferencedSceneAt(0)->iFlags, 0x1u);
    EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Invalid Scene reference, discarding it"}));
    char rest[4] = {};
    file.ReadBuffer(rest, 1, 4);
    EXPECT_EQ(std::string(rest, 4), "tail");
}

// Names of one length that differ in their digits.
std::string SceneName(uint32_t i)
{
    char text[32];
    std::snprintf(text, sizeof(text), "Scene%07u", i);
    return text;
}

TEST_F(GameReferencedScenes, ABlockLoadsInTimeGrowingLinearlyAndKeepsTheFirstReferenceOfAScene)
{
    // Scene IDs are CRCs of the names: the references come in no order of ID. The first
    // name once more at the end with other flags, then an empty name. Every scene but
    // the last is known to the factory before the load, held by the test, so that the
    // time is the load's and not the making of empty scenes.
    const uint32_t sizes[2] = {2000, 16000};
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        GameFileWriter block;
        block.U32(n + 2);
        for (uint32_t i = 0; i < n; ++i)
            block.Text(SceneName(i)).U32(i % 4);
        block.Text(SceneName(0)).U32(0x10).Text("").U32(0x1);
        // A name per size: what was read once is kept in the file memory cache.
        oFolder.WriteFile("block" + std::to_string(k), block.sBytes);
    }
    // The scenes known to the factory are held afresh for each timing of a size: the
    // other size's would share their names and weigh on the searches.
    const auto loadAndCheck = [&](int k, double& seconds) {
        const uint32_t n = sizes[k];
        const std::string name = "block" + std::to_string(k);
        std::vector<Scene*> held;
        for (uint32_t i = 0; i + 1 < n; ++i)
        {
            held.push_back(oKernel.GetSceneFactory()->GetScene(String(SceneName(i).c_str())));
            ASSERT_NE(held.back(), nullptr);
        }
        File file;
        seconds = Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                file.Close();
                pGame->RemoveAllReferencedScenes();
                oRecorder.Clear();
                EXPECT_TRUE(file.OpenForLoad(oFolder.Join(name).c_str(), true, "", false, nullptr, false));
            },
            [&] { EXPECT_TRUE(pGame->LoadReferencedScenes(file, 10)); });

        ASSERT_EQ(pGame->GetReferencedSceneCount(), n);
        EXPECT_EQ(oKernel.GetSceneFactory()->GetSceneCount(), n);
        std::vector<bool> seen(n, false);
        for (uint32_t i = 0; i < n; ++i)
        {
            const Game::SceneRef* reference = pGame->GetReferencedSceneAt(i);
            const std::string sceneName = reference->pScene->GetName().GetBuffer();
            const uint32_t number = static_cast<uint32_t>(std::stoul(sceneName.substr(5)));
            ASSERT_EQ(sceneName, SceneName(number));
            ASSERT_FALSE(seen[number]) << sceneName;
            seen[number] = true;
            ASSERT_EQ(reference->pScene->GetID(), Crc32::Compute(sceneName.c_str()));
            if (i > 0)
            {
                ASSERT_LT(pGame->GetReferencedSceneAt(i - 1)->pScene->GetID(), reference->pScene->GetID());
            }
            ASSERT_EQ(reference->iFlags, number % 4) << "the first reference of a scene wins";
            // The factory's reference became the entry's: one more than the test's.
            if (number + 1 < n)
            {
                ASSERT_EQ(reference->pScene, held[number]);
            }
            ASSERT_EQ(reference->pScene->GetRefCount(), number + 1 < n ? 2u : 1u) << sceneName;
        }
        EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Invalid Scene reference, discarding it"}));
        pGame->RemoveAllReferencedScenes();
        for (Scene* scene : held)
        {
            ASSERT_EQ(scene->GetRefCount(), 1u);
            scene->Release();
        }
        EXPECT_EQ(oKernel.GetSceneFactory()->GetSceneCount(), 0u);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.0, [&](int k) {
        double seconds = 0.0;
        loadAndCheck(k, seconds);
        return seconds;
    });
    // Inserting each reference at its sorted place, or searching every scene known for
    // each name, makes eight times the references take sixty-four times as long; n log n
    // work takes about ten times as long, more on a loaded machine.
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
        << "from 2000 to 16000 references: " << times.fFirst << " s, " << times.fSecond << " s";
}

TEST_F(GameReferencedScenes, LoadingAllSkipsRunTimeScenesAndForgivesExternalOnes)
{
    WriteSceneFile("Level", {});
    struct Row
    {
        const char* pMissing;
        uint32_t iFlags;
        bool bResult;
    };
    const Row rows[] = {{"Lost", 0x0, false}, {"Lost", 0x1, true}, {"Lost", 0x2, true}, {"Lost", 0x3, true}};
    for (const Row& row : rows)
    {
        pGame->RemoveAllReferencedScenes();
        pGame->AddReferencedScene(String("Level"), 0);
        pGame->AddReferencedScene(String(row.pMissing), row.iFlags);
        EXPECT_EQ(pGame->LoadAllReferencedScenes(), row.bResult) << row.iFlags;
        EXPECT_TRUE(SceneNamed("Level")->IsLoaded());
        EXPECT_FALSE(SceneNamed("Lost")->IsLoaded());
    }
    // Loading again only warns; unloading all empties the scenes and keeps them.
    oRecorder.Clear();
    EXPECT_TRUE(SceneNamed("Level")->Load());
    EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Scene already loaded..."}));
    pGame->UnloadAllReferencedScenes();
    EXPECT_FALSE(SceneNamed("Level")->IsLoaded());
    EXPECT_EQ(pGame->GetReferencedSceneCount(), 2u);
}

TEST_F(GameReferencedScenes, UnloadQueueHoldsEachSceneOnce)
{
    pGame->UnloadReferencedScene(5);
    pGame->UnloadReferencedScene(9);
    pGame->UnloadReferencedScene(5);
    const Array<uint32_t>& queued = pGame->GetReferencedScenesToUnload();
    ASSERT_EQ(queued.GetCount(), 2u);
    EXPECT_EQ(queued[0], 5u);
    EXPECT_EQ(queued[1], 9u);
}

// Preloading of three AI models, one of which has no file, driven the way the game
// frame drives it: the file manager collects its work, then one step.
TEST_F(GameReferencedScenes, PreloadStatusGoesFromNoneThroughProgressToDone)
{
    for (const char* name : {"Walker", "Talker"})
        WriteAIModelFile(name);
    WriteSceneFile("Next", {{8, "Walker"}, {8, "Ghost"}, {8, "Talker"}});
    pGame->AddReferencedScene(String("Next"), 0);
    Scene* next = SceneNamed("Next");

    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
    ASSERT_TRUE(pGame->StartCurrentPlayerScenePreloading(next));
    EXPECT_EQ(pGame->GetPreloadingScene(), next);
    EXPECT_EQ(next->GetPendingPreloadCount(), 3u);
    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), 0.0f);

    std::vector<float> seen = {0.0f};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pGame->GetCurrentPlayerScenePreloadingStatus() < 1.0f && std::chrono::steady_clock::now() < deadline)
    {
        oKernel.GetFileManager()->Update();
        next->StepPreloading();
        float status = pGame->GetCurrentPlayerScenePreloadingStatus();
        if (seen.empty() || seen.back() != status)
            seen.push_back(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Steps wait while the file manager reads; then Talker (listed last), then Ghost
    // fails without counting, then Walker.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FLOAT_EQ(seen[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(seen[2], 0.5f);
    EXPECT_EQ(seen[3], 1.0f);
    EXPECT_EQ(next->GetPreloadedResourceCount(), 2u);
    // The preloaded models stay referenced until the scene is loaded.
    Resource* walker = oKernel.GetResourceFactory()->SearchResource(Resource::kTypeAIModel, String("Walker"));
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetRefCount(), 1u);
    ASSERT_TRUE(next->Load());
    EXPECT_EQ(next->GetPreloadedResourceCount(), 0u);
    EXPECT_EQ(oKernel.GetResourceFactory()->SearchResource(Resource::kTypeAIModel, String("Walker")), nullptr);
    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), 1.0f);
    // A loaded scene does not preload.
    EXPECT_FALSE(next->StartPreloading());
}

// The game frame advances the current player's preload one step a frame, also while
// the game is paused, and a player scene change forgets the preload.
TEST_F(GameReferencedScenes, GameFramesStepThePreloadOfTheCurrentPlayer)
{
    WriteAIModelFile("Walker");
    WriteAIModelFile("Talker");
    WriteSceneFile("Next", {{8, "Walker"}, {8, "Talker"}});
    pGame->AddReferencedScene(String("Next"), 0);
    Scene* next = SceneNamed("Next");
    ASSERT_TRUE(pGame->Run());
    ASSERT_TRUE(pGame->StartCurrentPlayerScenePreloading(next));
    pGame->Pause();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    uint32_t frames = 0;
    while (pGame->GetCurrentPlayerScenePreloadingStatus() < 1.0f && std::chrono::steady_clock::now() < deadline)
    {
        oKernel.GetFileManager()->Update();
        EXPECT_TRUE(pGame->RunOneFrame());
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), 1.0f);
    EXPECT_EQ(next->GetPreloadedResourceCount(), 2u);
    EXPECT_GE(frames, 2u);

    pGame->SetCurrentPlayerScene(next);
    EXPECT_EQ(pGame->GetPreloadingScene(), nullptr);
    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
    // The game forgets the preload; the scene keeps what it preloaded until it loads.
    pGame->RunOneFrame();
    EXPECT_EQ(next->GetPreloadedResourceCount(), 2u);
    pGame->Stop();
}

TEST_F(GameReferencedScenes, PreloadStartFollowsTheCurrentAndPreloadingScenes)
{
    WriteSceneFile("Here", {});
    WriteSceneFile("There", {{8, "Far"}});
    WriteSceneFile("Else", {{8, "Farther"}});
    for (const char* name : {"Here", "There", "Else"})
        pGame->AddReferencedScene(String(name), 0);
    ASSERT_TRUE(pGame->Run());
    pGame->SetCurrentPlayerScene(SceneNamed("Here"));

    // None while nothing preloads is the scene being preloaded already.
    EXPECT_TRUE(pGame->StartCurrentPlayerScenePreloading(nullptr));
    ASSERT_TRUE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("There")));
    // The current scene: refused, the running preload untouched.
    EXPECT_FALSE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("Here")));
    EXPECT_EQ(pGame->GetPreloadingScene(), SceneNamed("There"));
    EXPECT_EQ(SceneNamed("There")->GetPendingPreloadCount(), 1u);
    // The same scene again: true, nothing restarted.
    EXPECT_TRUE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("There")));
    // Another scene stops the first preload.
    EXPECT_TRUE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("Else")));
    EXPECT_EQ(SceneNamed("There")->GetPendingPreloadCount(), 0u);
    // None stops it and gives false.
    EXPECT_FALSE(pGame->StartCurrentPlayerScenePreloading(nullptr));
    EXPECT_EQ(SceneNamed("Else")->GetPendingPreloadCount(), 0u);
    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
    // A scene without a file cannot preload; changing scene ends the preload.
    pGame->AddReferencedScene(String("Void"), 0);
    EXPECT_FALSE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("Void")));
    ASSERT_TRUE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("There")));
    pGame->SetCurrentPlayerScene(SceneNamed("Else"));
    EXPECT_EQ(pGame->GetPreloadingScene(), nullptr);
    // Removing the reference of the scene being preloaded ends that preload too.
    ASSERT_TRUE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("There")));
    pGame->RemoveReferencedScene(String("There"));
    EXPECT_EQ(pGame->GetPreloadingScene(), nullptr);
    EXPECT_EQ(pGame->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
}

TEST_F(GameReferencedScenes, SceneListThatDoesNotFitItsSectionIsRefused)
{
    GameFileWriter list;
    list.U32(1000).U8(8).Text("Only");
    oFolder.WriteFile("Scenes/Liar.scn", GameFileWriter().Header("TwX", 33).Section(list.sBytes).sBytes);
    pGame->AddReferencedScene(String("Liar"), 0);
    EXPECT_FALSE(pGame->StartCurrentPlayerScenePreloading(SceneNamed("Liar")));
    EXPECT_EQ(SceneNamed("Liar")->GetPendingPreloadCount(), 0u);
    EXPECT_FALSE(oRecorder.Find("warning: Scene 'Liar' : referenced resources count 1000 does not fit its section").empty());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
