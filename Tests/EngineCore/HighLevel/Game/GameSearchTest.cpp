/*
 * Builds a small game from files written on the spot and checks which resources and object models
 * a search of it finds. The fixture writes the model and scene files, registers the textures, then
 * loads a game file that names the models and the scene, so the tests start from the same loaded
 * game. Each test hands in a list that the search appends to, and compares both its contents and
 * the returned flag, which is expected to be true just when something was added.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "GameFileTestSupport.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Refs = std::vector<std::pair<int, std::string>>;

// A game with the main AI model Hero, the main object and camera models Body and Eye,
// the loaded scene Level (whose background texture is Sky and one sky-box face Rock;
// its list of referenced resources, which only preloading reads, also names Hero) and
// the additional model Props. The two textures are registered, since texture files
// are not read yet.
class GameSearch : public GameFileFixture
{
protected:
    void SetUp() override
    {
        GameFileFixture::SetUp();
        WriteAIModelFile("Hero");
        WriteModelFile("Body");
        WriteModelFile("Eye");
        WriteModelFile("Props");
        WriteSceneFile("Level", {{1, "Rock"}, {1, "Sky"}, {8, "Hero"}}, "Sky", "Rock");
        // Both textures have to be registered before the scenes are loaded below, because Level
        // refers to them by name.
        for (const char* name : {"Sky", "Rock"})
            aTextures.push_back(
                oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeTexture, String(name), true));
        GameFileWriter file;
        file.Header("TwX", 7).Text("Hero").Text("Body").Text("Eye").U32(1).Text("Level").U32(0).U32(1).Text("Props");
        file.Section("");
        ASSERT_TRUE(ProvideGameFile("Search", file.sBytes));
        pGame = GetGame("Search");
        ASSERT_NE(pGame, nullptr);
        ASSERT_TRUE(pGame->LoadAllReferencedScenes());
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp has failed, so pGame may still be null
        // here. The base fixture goes last, after the game and the textures have given up their
        // references.
        if (pGame)
            pGame->Release();
        for (Resource* texture : aTextures)
            texture->Release();
        GameFileFixture::TearDown();
    }
    // Converts to standard pairs, which compare with == and which the test framework can print
    // when an expectation fails.
    static Refs ToRefs(const Array<ResourceRef>& list)
    {
        Refs refs;
        for (const ResourceRef& reference : list)
            refs.emplace_back(reference.eType, reference.sName.GetBuffer());
        return refs;
    }

    Game* pGame = nullptr;
    std::vector<Resource*> aTextures;
};

TEST_F(GameSearch, ResourcesOfEveryTypeAreCollectedOnceInOrderOfDiscovery)
{
    Array<ResourceRef> list;
    EXPECT_TRUE(pGame->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    // Hero comes from the main AI model, then the scene yields its background before its sky box.
    // The scene file lists Rock ahead of Sky, so this order also shows that the search does not
    // follow that list.
    EXPECT_EQ(ToRefs(list), (Refs{{8, "Hero"}, {1, "Sky"}, {1, "Rock"}}));
    // A second search appends nothing.
    EXPECT_FALSE(pGame->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    EXPECT_EQ(list.GetCount(), 3u);
    // The additional model was loaded for the search and let go again.
    EXPECT_EQ(oKernel.GetObjectModelFactory()->SearchObjectModel(String("Props")), nullptr);
}

TEST_F(GameSearch, TypeAndModifiedFiltersSelectWhatIsAppended)
{
    struct Row
    {
        Resource::Type eType;
        bool bOnlyModified;
        bool bModifyHero;
        Refs oExpected;
    };
    // The last two rows differ only in bModifyHero: with nothing modified the search stays empty,
    // and once Hero carries the flag it alone is found, not the textures.
    const Row rows[] = {
        {Resource::kTypeTexture, false, false, {{1, "Sky"}, {1, "Rock"}}},
        {Resource::kTypeMesh, false, false, {}},
        {Resource::kTypeAIModel, false, false, {{8, "Hero"}}},
        {Resource::kTypeSound, false, false, {}},
        {Resource::kTypeAll, true, false, {}},
        {Resource::kTypeAll, true, true, {{8, "Hero"}}},
    };
    AIModel* hero = pGame->GetPlayerMainAIModelAt(0);
    for (const Row& row : rows)
    {
        if (row.bModifyHero)
            hero->AddFlags(Resource::kFlagModified);
        Array<ResourceRef> list;
        EXPECT_EQ(pGame->SearchReferencedResources(row.eType, list, row.bOnlyModified, false), !row.oExpected.empty());
        EXPECT_EQ(ToRefs(list), row.oExpected) << row.eType << " " << row.bOnlyModified;
        // The model is shared by all rows, so the flag must go before the next row runs.
        hero->RemoveFlags(Resource::kFlagModified);
    }
    // An entry the list already has stays where it is.
    Array<ResourceRef> list;
    list.Add(ResourceRef(1, String("Sky")));
    list.Add(ResourceRef(8, String("Hero")));
    EXPECT_TRUE(pGame->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    // Sky and Hero keep places 0 and 1 although the search meets Hero first; Rock, the one entry
    // not yet there, is appended at 2.
    EXPECT_EQ(ToRefs(list), (Refs{{1, "Sky"}, {8, "Hero"}, {1, "Rock"}}));
}

TEST_F(GameSearch, MainModelsAreListedWhateverTheTypeMask)
{
    Array<ObjectModel*> models;
    // A mask of 0 selects no type at all, yet both main models are appended, object model first
    // and camera model second.
    EXPECT_TRUE(pGame->SearchReferencedObjectModels(0, models, false));
    ASSERT_EQ(models.GetCount(), 2u);
    EXPECT_EQ(models[0], pGame->GetPlayerMainObjectModel());
    EXPECT_EQ(models[1], pGame->GetPlayerMainCameraModel());
    EXPECT_FALSE(pGame->SearchReferencedObjectModels(0x7FFFFFFF, models, true));
    EXPECT_EQ(models.GetCount(), 2u);
}

TEST_F(GameSearch, EmptyGameFindsNothing)
{
    ASSERT_TRUE(ProvideEmptyGameFile("Bare"));
    Game* bare = GetGame("Bare");
    ASSERT_NE(bare, nullptr);
    Array<ResourceRef> list;
    // An entry put in beforehand shows that a search without results leaves the caller's list as
    // it was.
    list.Add(ResourceRef(3, String("Kept")));
    Array<ObjectModel*> models;
    EXPECT_FALSE(bare->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    EXPECT_FALSE(bare->SearchReferencedObjectModels(0x7FFFFFFF, models, false));
    EXPECT_EQ(ToRefs(list), (Refs{{3, "Kept"}}));
    EXPECT_EQ(models.GetCount(), 0u);
    // TearDown releases only pGame, so this second game has to be released here.
    bare->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
