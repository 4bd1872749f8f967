#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class TerrainChunkTreeQuality : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    }
    void TearDown() override
    {
        for (Game* game : aGames)
            game->Release();
        KernelFixture::TearDown();
    }
    Game* AddGame(const std::string& name)
    {
        if (!ProvideEmptyGameFile(name))
            return nullptr;
        Game* game = oKernel.GetGameFactory()->GetGame(String(name.c_str()));
        if (game)
            aGames.push_back(game);
        return game;
    }
    // How often the tree applied a quality since the recorder was last cleared.
    size_t Applications() const { return oRecorder.Names("TerrainChunkTree::ApplyVisualQuality").size(); }

    std::vector<Game*> aGames;
};

TEST_F(TerrainChunkTreeQuality, FollowsTheFirstGamesOptionOnlyWhenItChanges)
{
    Game* first = AddGame("First");
    Game* second = AddGame("Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetOption(Game::kOptionTerrainsQuality, 2, false);
    TerrainChunkTree tree;
    EXPECT_EQ(tree.GetVisualQuality(), TerrainChunkTree::kNoQualitySeen);
    oRecorder.Clear();

    struct Step
    {
        Game* pGame;
        uint32_t iValue;
        uint32_t iExpectedQuality;
        size_t iExpectedApplications;
    };
    const Step steps[] = {
        {nullptr, 0, 2, 1},  // the first update applies what the first game asks for
        {nullptr, 0, 2, 1},  // an unchanged option is not applied again
        {second, 3, 2, 1},   // only the first game counts
        {first, 1, 1, 2},    // a change reaches the tree at its next update
        {first, 1, 1, 2},    // the same value set again changes nothing
        {first, 0, 0, 3},
    };
    for (const Step& step : steps)
    {
        if (step.pGame)
            step.pGame->SetOption(Game::kOptionTerrainsQuality, step.iValue, true);
        tree.Update(nullptr);
        EXPECT_EQ(tree.GetVisualQuality(), step.iExpectedQuality);
        EXPECT_EQ(Applications(), step.iExpectedApplications);
    }
}

TEST_F(TerrainChunkTreeQuality, WithoutAGameTheLowestQualityIsUsed)
{
    TerrainChunkTree tree;
    tree.Update(nullptr);
    EXPECT_EQ(tree.GetVisualQuality(), 0u);
    EXPECT_EQ(Applications(), 1u);
    tree.Update(nullptr);
    EXPECT_EQ(Applications(), 1u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
