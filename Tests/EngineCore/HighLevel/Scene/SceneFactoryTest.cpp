/*
 * Checks how the kernel's scene factory hands out, names, lists and forgets scenes. The fixture
 * starts with one listed scene, pScene, named Level, so scene counts start at 1. A listed scene
 * leaves the list when its last reference goes, which is why the tests release each reference they
 * take and read the count in between. The dump test turns the factory's log output into lines and
 * compares them whole. The last test restarts the kernel to check that a scene can outlive the
 * factory that made it.
 */
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class SceneFactoryTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        // The base must run first: it brings up the kernel that the factory is then asked from.
        SceneFixture::SetUp();
        pFactory = oKernel.GetSceneFactory();
        ASSERT_NE(pFactory, nullptr);
    }
    // The message lines DumpContent writes.
    std::vector<std::string> Dump()
    {
        // The list is static and keeps its lines from one call to the next, so it is emptied
        // before each dump.
        Lines().clear();
        Log::SetMessageCallback([](int category, const char* text) {
            if (category == kLogCategoryNone)
                Lines().push_back(text);
        });
        pFactory->DumpContent();
        // The callback is taken off before returning, so that later log messages do not add to the
        // lines.
        Log::SetMessageCallback(nullptr);
        return Lines();
    }
    // The callback captures nothing and so cannot reach the fixture; a static function gives it a
    // place to put the lines.
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    // Borrowed from the kernel, not owned. It no longer points to a live factory once the kernel
    // shuts down, so the last test asks the kernel again.
    SceneFactory* pFactory = nullptr;
};

const std::string kRule = "========================";

TEST_F(SceneFactoryTest, ScenesAreSharedByNameUntilTheirLastReferenceGoes)
{
    Scene* first = pFactory->GetScene(String("Town"));
    Scene* second = pFactory->GetScene(String("Town"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The second GetScene made nothing: it added a reference to the scene of the first, so two
    // releases are due.
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(first->GetID(), Crc32::Compute("Town"));
    EXPECT_NE(first->GetFlags() & Scene::kFlagPersistent, 0u);
    EXPECT_EQ(pFactory->GetSceneCount(), 2u); // Level and Town
    first->Release();
    second->Release();
    // The first release leaves one reference and the scene listed; the second takes it off the
    // list, leaving Level.
    EXPECT_EQ(pFactory->GetSceneCount(), 1u);
    Scene* again = pFactory->GetScene(String("Town"));
    // A count of 1 shows a new scene. Comparing it with the old pointer would prove nothing, as
    // the address may be used again.
    EXPECT_EQ(again->GetRefCount(), 1u);
    EXPECT_EQ(pFactory->GetSceneCount(), 2u);
    again->Release();
}

TEST_F(SceneFactoryTest, NamesDifferingInCaseAreDifferentScenes)
{
    Scene* lower = pFactory->GetScene(String("town"));
    Scene* upper = pFactory->GetScene(String("Town"));
    EXPECT_NE(lower, upper);
    lower->Release();
    upper->Release();
}

TEST_F(SceneFactoryTest, DuplicateNamesAreRefused)
{
    // Unlike GetScene, which shares a scene already listed, this call gives null for a name in
    // use.
    EXPECT_EQ(pFactory->CreatePersistantScene(String("Level")), nullptr);
    EXPECT_EQ(pFactory->GetSceneCount(), 1u);
    Scene* temporary = pFactory->CreateTemporaryScene();
    EXPECT_FALSE(pFactory->SetScenePersistant(temporary, String("Level")));
    // A refused name must leave the scene as it was, without a name and without the persistent
    // flag.
    EXPECT_TRUE(temporary->GetName().IsEmpty());
    EXPECT_EQ(temporary->GetFlags() & Scene::kFlagPersistent, 0u);
    temporary->Release();
}

TEST_F(SceneFactoryTest, TemporaryScenesAreNeverListed)
{
    Scene* temporary = pFactory->CreateTemporaryScene();
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->GetRefCount(), 1u);
    EXPECT_EQ(pFactory->GetSceneCount(), 1u);
    EXPECT_FALSE(pFactory->RemoveScene(temporary));
    // Named, it is still unlisted: asking for its name makes a second scene.
    EXPECT_TRUE(pFactory->SetScenePersistant(temporary, String("Twin")));
    EXPECT_TRUE(temporary->GetName() == "Twin");
    EXPECT_EQ(temporary->GetID(), Crc32::Compute("Twin"));
    EXPECT_NE(temporary->GetFlags() & Scene::kFlagPersistent, 0u);
    Scene* listed = pFactory->GetScene(String("Twin"));
    EXPECT_NE(listed, temporary);
    EXPECT_EQ(pFactory->GetSceneCount(), 2u);
    temporary->Release();
    // Both scenes carry the name and ID of Twin here. Releasing the unlisted one must not take the
    // listed one off the list.
    EXPECT_EQ(pFactory->GetSceneCount(), 2u);
    listed->Release();
    EXPECT_EQ(pFactory->GetSceneCount(), 1u);
}

// A listed scene given another name is found under that name only: its old name is
// free for a new scene, and the new name is refused to a second one.
TEST_F(SceneFactoryTest, ARenamedSceneIsFoundUnderItsNewName)
{
    Scene* town = pFactory->GetScene(String("Town"));
    ASSERT_NE(town, nullptr);
    ASSERT_TRUE(pFactory->SetScenePersistant(town, String("City")));
    EXPECT_TRUE(town->GetName() == "City");
    EXPECT_EQ(town->GetID(), Crc32::Compute("City"));
    EXPECT_FALSE(pFactory->SetScenePersistant(pScene, String("City")));
    EXPECT_TRUE(pScene->GetName() == "Level");
    EXPECT_EQ(pFactory->CreatePersistantScene(String("City")), nullptr);

    Scene* found = pFactory->GetScene(String("City"));
    EXPECT_EQ(found, town);
    // GetScene added a reference, given back by the release below, so that the later release of
    // town is its last.
    EXPECT_EQ(town->GetRefCount(), 2u);
    EXPECT_EQ(pFactory->GetSceneCount(), 2u);
    found->Release();
    Scene* newTown = pFactory->CreatePersistantScene(String("Town"));
    ASSERT_NE(newTown, nullptr);
    EXPECT_NE(newTown, town);
    EXPECT_EQ(pFactory->GetSceneCount(), 3u);

    // Once released, the renamed scene leaves under its new name, the other stays.
    town->Release();
    EXPECT_EQ(pFactory->GetSceneCount(), 2u);
    Scene* again = pFactory->GetScene(String("Town"));
    EXPECT_EQ(again, newTown);
    EXPECT_EQ(newTown->GetRefCount(), 2u);
    again->Release();
    newTown->Release();
    EXPECT_EQ(pFactory->GetSceneCount(), 1u);
}

TEST_F(SceneFactoryTest, DumpListsLiveScenesWithTheirReferences)
{
    Scene* unnamed = pFactory->GetScene(String(""));
    ASSERT_NE(unnamed, nullptr);
    Scene* found = pFactory->GetScene(String(""));
    EXPECT_EQ(found, unnamed);
    found->Release();
    Scene* temporary = pFactory->CreateTemporaryScene();
    pScene->AddRef();
    // Level shows 2 because of the AddRef above, the other listed scene 1 because found was
    // released. The temporary scene is alive but absent.
    EXPECT_EQ(Dump(), (std::vector<std::string>{kRule, "Dumping Scene Factory :", kRule, "Scenes (2) :",
                                                 "    -> 'Level' (2)", "    -> 'Unknown' (1)", kRule}));
    pScene->Release();
    temporary->Release();
    unnamed->Release();
    pScene->Release();
    // The fixture's own reference has just been given up, so teardown must not find the pointer
    // and release it again.
    pScene = nullptr;
    EXPECT_EQ(Dump(), (std::vector<std::string>{kRule, "Dumping Scene Factory :", kRule, "Scenes (0) :", kRule}));
}

TEST_F(SceneFactoryTest, RemovingAllScenesKeepsThem)
{
    pFactory->RemoveAllScenes();
    EXPECT_EQ(pFactory->GetSceneCount(), 1u);
    EXPECT_EQ(pFactory->GetScene(String("Level")), pScene);
    // Gives back the reference that GetScene added above; the fixture's own stays for teardown.
    pScene->Release();
}

// The factory forgets its scenes when the kernel shuts down: a scene released later
// never reaches the destroyed factory, nor the list of the next one.
TEST_F(SceneFactoryTest, ScenesOutliveTheirFactory)
{
    Scene* survivor = pScene;
    pScene = nullptr;
    oKernel.Shutdown();
    EXPECT_EQ(oKernel.GetSceneFactory(), nullptr);
    ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    Scene* fresh = oKernel.GetSceneFactory()->GetScene(String("Level"));
    EXPECT_NE(fresh, survivor);
    // The survivor has the same name as the fresh scene, so a removal by name would take the wrong
    // one off the new list.
    survivor->Release();
    EXPECT_EQ(oKernel.GetSceneFactory()->GetSceneCount(), 1u);
    fresh->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
