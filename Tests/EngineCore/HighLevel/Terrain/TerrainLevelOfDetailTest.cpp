/*
 * Drives a terrain's chunk tree through its choice of active nodes, their order, and the loading,
 * sharing and release of their meshes and textures. A test lays out a grid of chunks, has the
 * terrain rebuild its tree, then either calls Update with a camera or calls the loading methods
 * directly, and reads the outcome from node flags, textures, mesh subsets and the progress value.
 * The TerrainChunkTree reference is taken after the rebuild, and node indices are meaningful from
 * then on. Games and download callbacks live in the fixture's kernel rather than in the terrain,
 * so they are undone at teardown.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "TerrainTreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class TerrainLevelOfDetail : public TerrainTreeFixture
{
protected:
    // Runs after the test body has ended, when a FakeDownloadCache local to that body no longer
    // exists. The kernel was given its address, so both callbacks are cleared before the base
    // fixture takes its own state down.
    void TearDown() override
    {
        for (Game* game : aGames)
            game->Release();
        oKernel.SetCacheGetFileStatusCallback(nullptr, nullptr);
        oKernel.SetCacheAddFileCallback(nullptr, nullptr);
        TerrainTreeFixture::TearDown();
    }

    // A texture the pack holds under name, its file read ahead by the file manager.
    GFXTexture* ProvideNodeTexture(const char* name)
    {
        GFXTexture* texture = Register<GFXTexture>(name);
        // Nothing is put between the work path and "Resources", so the work path has to end with a
        // separator.
        const std::string path = std::string(oKernel.GetWorkPath().GetBuffer()) + "Resources/Textures/" + name + ".dds";
        // The size 4 covers the four characters of "DDS " and leaves out the terminating zero.
        EXPECT_TRUE(oKernel.GetFileManager()->PushEntry(String(path.c_str()), 4, "DDS "));
        return texture;
    }

    // Gives the kernel a game named "Terrain" whose option sets the terrain quality. Null comes
    // back when either the file or the game cannot be had, so callers assert on the result before
    // using it.
    Game* AddGame(uint32_t quality)
    {
        if (!ProvideEmptyGameFile("Terrain"))
            return nullptr;
        Game* game = oKernel.GetGameFactory()->GetGame(String("Terrain"));
        if (game)
        {
            // Recorded here so that TearDown can release it; a null game never enters the list,
            // which is why TearDown calls Release without a check.
            aGames.push_back(game);
            game->SetOption(Game::kOptionTerrainsQuality, quality, false);
        }
        return game;
    }

    // A set forgets the order of the list, so tests using it compare which nodes were chosen and
    // not how they were sorted.
    static std::set<uint32_t> ActiveSet(const TerrainChunkTree& tree)
    {
        std::set<uint32_t> nodes;
        for (const TerrainChunkTree::ActiveNode& entry : tree.GetActiveNodes())
            nodes.insert(entry.iNode);
        return nodes;
    }

    // Walks the whole tree and not just the active list, so a texture loaded for a node that is
    // not shown would be counted too.
    static uint32_t CountAlbedoTextures(const TerrainChunkTree& tree)
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
            count += tree.GetNodeAt(i).aTextures[TerrainChunkTree::kMapAlbedo] != nullptr;
        return count;
    }

    // The node whose box starts at (x, z) with that width.
    static uint32_t FindNode(const TerrainChunkTree& tree, float x, float z, float width)
    {
        for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            const Box& box = tree.GetNodeAt(i).oBox;
            // Comparing floats exactly works because chunk edges are multiples of 32, which a
            // float holds without rounding. The width is needed as well as the corner: a parent
            // and its first child start at the same point.
            if (box.min.x == x && box.min.z == z && box.max.x - box.min.x == width)
                return i;
        }
        return TerrainChunkTree::kNoNode;
    }

    // The games obtained by AddGame, each released once in TearDown.
    std::vector<Game*> aGames;
};

TEST_F(TerrainLevelOfDetail, TheThresholdAndTheDistanceChooseTheActiveNodes)
{
    Terrain terrain;
    // Two by two chunks of 32 units cover 64 x 64, so a camera at x = z = 32 stands over the
    // middle. The tree has five nodes: the root 0 and the leaves 1 to 4.
    MakeGridTerrain(terrain, 2, 2, 32.0f, 3);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    TerrainChunkTree& tree = terrain.GetChunkTree();
    struct Case
    {
        const char* pName;
        float fThreshold;
        Vector3 vCamera;
        std::set<uint32_t> aExpected;
    };
    // The cases run in turn on one tree, so each starts from the state the previous one left. The
    // last one must choose the root, since the check without a camera below expects that choice to
    // be still in place.
    const Case cases[] = {
        {"a threshold above 1: the root", 1.5f, Vector3(32, 5, 32), {0}},
        {"a threshold of 0: every leaf", 0.0f, Vector3(32, 5000, 32), {1, 2, 3, 4}},
        {"near: the leaves", 0.5f, Vector3(32, 5, 32), {1, 2, 3, 4}},
        {"far: the root", 0.5f, Vector3(32, 5000, 32), {0}},
        // At the root's centre its size counts as 0.
        {"at the root's centre", 0.5f, tree.GetNodeAt(0).oBox.GetCenter(), {0}},
    };
    for (const Case& c : cases)
    {
        terrain.SetNodeScreenSizeThreshold(c.fThreshold);
        tree.Update(MakeCamera(c.vCamera));
        EXPECT_EQ(ActiveSet(tree), c.aExpected) << c.pName;
        // Every listed node got its mesh.
        for (uint32_t node : ActiveSet(tree))
            EXPECT_NE(GetNodeSubset(tree, node), nullptr) << c.pName;
        // No chunk names a texture here, so once the meshes are built nothing is left waiting.
        EXPECT_EQ(tree.GetLoadingProgress(), 1.0f) << c.pName;
    }
    // The list is reserved to the chunk count.
    EXPECT_GE(tree.GetActiveNodes().GetCapacity(), terrain.GetChunkCount());
    // Nothing happens without a camera.
    tree.Update(nullptr);
    // The list is neither emptied nor chosen anew: it still holds the root from the last case.
    EXPECT_EQ(ActiveSet(tree), std::set<uint32_t>{0});
}

TEST_F(TerrainLevelOfDetail, ChoosingANodeReleasesTheMeshesBelowItEveryTime)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 2, 2, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    TerrainChunkTree& tree = terrain.GetChunkTree();
    Object* near = MakeCamera(Vector3(32, 5, 32));
    // Far enough for the leaves to be too small, near enough for the root to pass: the
    // root is chosen for its children and releases them.
    const float factor = near->GetCameraAttributes()->GetInverseDoubleTangent();
    // The diagonal of the box stands for the node's size, so the camera distance below follows the
    // terrain's real extent and not a fixed number.
    const float rootDiagonal = (tree.GetNodeAt(0).oBox.max - tree.GetNodeAt(0).oBox.min).GetLength();
    // Solves diagonal * factor / distance = 0.75 for the distance. A leaf is half as wide as the
    // root, so at the same distance it comes to roughly 0.375. No threshold is set in this test,
    // so the default has to lie between the two.
    Object* far = MakeCamera(Vector3(32, rootDiagonal * factor / 0.75f, 32));
    // The near view comes first so that the leaves have meshes; without it, finding none after the
    // far view would prove nothing.
    tree.Update(near);
    ASSERT_NE(GetNodeSubset(tree, 2), nullptr);
    tree.Update(far);
    EXPECT_EQ(ActiveSet(tree), std::set<uint32_t>{0});
    EXPECT_EQ(GetNodeSubset(tree, 2), nullptr);
    // The released leaf is marked as needing its mesh again, which is what lets a later near view
    // rebuild it.
    EXPECT_TRUE(tree.GetNodeAt(2).iFlags & TerrainChunkTree::Node::kFlagMeshNeeded);
    // A mesh built below the chosen node goes again with the next choice.
    tree.BuildNodeMesh(3);
    ASSERT_NE(GetNodeSubset(tree, 3), nullptr);
    // The camera has not moved and the root was already the choice, so the release has to happen
    // on every update and not just when the choice changes.
    tree.Update(far);
    EXPECT_EQ(GetNodeSubset(tree, 3), nullptr);
    tree.Update(near);
    EXPECT_NE(GetNodeSubset(tree, 3), nullptr);
}

TEST_F(TerrainLevelOfDetail, EntriesInTheFrustumComeFirstThenTheNearest)
{
    struct Entry
    {
        uint8_t bInFrustum;
        float fDistance;
        uint32_t iNode;
    };
    std::vector<TerrainChunkTree::ActiveNode> entries;
    // The two entries outside the frustum, 0 and 3, are nearer than both inside it. Distance alone
    // would give 3, 0, 2, 1; with the frustum first the order is 2 (at 4), 1 (at 9), 3 (at 0.5), 0
    // (at 1).
    for (const Entry& e : {Entry{0, 1.0f, 0}, Entry{1, 9.0f, 1}, Entry{1, 4.0f, 2}, Entry{0, 0.5f, 3}})
    {
        TerrainChunkTree::ActiveNode entry;
        entry.bInFrustum = e.bInFrustum;
        entry.fDistance = e.fDistance;
        entry.iNode = e.iNode;
        entries.push_back(entry);
    }
    std::qsort(entries.data(), entries.size(), sizeof(entries[0]), TerrainChunkTree::NodeSortFunc);
    std::vector<uint32_t> order;
    for (const auto& entry : entries)
        order.push_back(entry.iNode);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3, 0}));
    // An entry compared with itself gives 0, as qsort needs for a consistent order.
    EXPECT_EQ(TerrainChunkTree::NodeSortFunc(&entries[0], &entries[0]), 0);

    // An update lists its entries in that order.
    Terrain terrain;
    MakeGridTerrain(terrain, 4, 4, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    // A threshold of 0 makes every leaf active, one for each of the 4 x 4 chunks, hence the 16
    // entries expected below.
    terrain.SetNodeScreenSizeThreshold(0.0f);
    terrain.GetChunkTree().Update(MakeCamera(Vector3(10, 20, 100)));
    const Array<TerrainChunkTree::ActiveNode>& active = terrain.GetChunkTree().GetActiveNodes();
    ASSERT_EQ(active.GetCount(), 16u);
    // Checking neighbours is enough, because the order carries over from pair to pair. A result of
    // 0 is allowed, since two leaves may lie equally far from the camera.
    for (uint32_t i = 1; i < active.GetCount(); ++i)
        EXPECT_LE(TerrainChunkTree::NodeSortFunc(&active[i - 1], &active[i]), 0) << i;
}

TEST_F(TerrainLevelOfDetail, OneTextureIsObtainedPerUpdate)
{
    Terrain terrain;
    // Ten chunks in a row: ten roots, each a leaf.
    MakeGridTerrain(terrain, 10, 1, 32.0f, 2);
    // Each chunk gets a name and a registered texture of its own, so no load can be answered by a
    // texture another node already holds. The names are set before the rebuild, from which the
    // nodes take them.
    for (uint32_t i = 0; i < 10; ++i)
    {
        const std::string name = "Root" + std::to_string(i);
        Register<GFXTexture>(name.c_str());
        terrain.SetChunkAlbedoMapNameAt(i, String(name.c_str()));
    }
    ASSERT_TRUE(terrain.RebuildChunkTree());
    ASSERT_EQ(terrain.GetChunkTree().GetRoots().GetCount(), 10u);
    // Above 1 the root is chosen wherever the camera stands, so all ten roots are listed on each
    // update.
    terrain.SetNodeScreenSizeThreshold(2.0f);
    Object* camera = MakeCamera(Vector3(0, 50, 0));
    // After update n, n of the ten roots have their texture and progress is n / 10: 0.1, 0.2, then
    // 0.3. The camera stays the same, so the repeated calls alone bring the loading forward.
    for (uint32_t update = 1; update <= 3; ++update)
    {
        terrain.Update(camera);
        EXPECT_EQ(CountAlbedoTextures(terrain.GetChunkTree()), update);
        EXPECT_FLOAT_EQ(terrain.GetLoadingProgress(), 0.1f * float(update));
    }
}

TEST_F(TerrainLevelOfDetail, ProgressCountsTheEntriesStillWaiting)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 10, 1, 32.0f, 2);
    // Three roots name textures that do not exist; seven name none.
    for (uint32_t i : {2u, 5u, 9u})
        terrain.SetChunkAlbedoMapNameAt(i, String(("Missing" + std::to_string(i)).c_str()));
    ASSERT_TRUE(terrain.RebuildChunkTree());
    terrain.SetNodeScreenSizeThreshold(2.0f);
    Object* camera = MakeCamera(Vector3(0, 50, 0));
    terrain.Update(camera);
    // The seven roots without a name count as done and the three missing ones as waiting: (10 - 3)
    // / 10 = 0.7.
    EXPECT_FLOAT_EQ(terrain.GetLoadingProgress(), 0.7f);
    // The failures are not tried again.
    terrain.Update(camera);
    // A failed entry no longer waits, so all ten count as done. Three failures are settled within
    // two updates, so a failure does not use up the one texture an update may obtain.
    EXPECT_FLOAT_EQ(terrain.GetLoadingProgress(), 1.0f);
    EXPECT_TRUE(terrain.GetChunkTree().GetNodeAt(2).iFlags & TerrainChunkTree::Node::kFlagAlbedoFailed);
}

// Follows one table entry through its life: two uses recorded, one dropped, then the last dropped,
// at which point the entry itself goes.
TEST_F(TerrainLevelOfDetail, TexturesOfOneCrcAreSharedByUseCount)
{
    TerrainChunkTree tree;
    GFXTexture* texture = Register<GFXTexture>("Shared");
    EXPECT_EQ(tree.SearchForTextureWithSameCrc32(0x1234), nullptr);
    tree.RememberTextureWithCrc32(0x1234, texture);
    tree.RememberTextureWithCrc32(0x1234, nullptr); // the recorded texture stays
    // Asserted and not merely expected, because the next line dereferences the entry.
    ASSERT_NE(tree.GetTextureTable().Get(0x1234), nullptr);
    // Each Remember call adds a use, even the one that passed null, so the count is 2 and it takes
    // two Forget calls to remove the entry.
    EXPECT_EQ(tree.GetTextureTable().Get(0x1234)->iUseCount, 2u);
    EXPECT_EQ(tree.SearchForTextureWithSameCrc32(0x1234), texture);
    tree.ForgetTextureWithCrc32(0x1234);
    EXPECT_EQ(tree.GetTextureTable().Get(0x1234)->iUseCount, 1u);
    // One use remains, so the texture can still be found.
    EXPECT_EQ(tree.SearchForTextureWithSameCrc32(0x1234), texture);
    tree.ForgetTextureWithCrc32(0x1234);
    EXPECT_EQ(tree.GetTextureTable().Get(0x1234), nullptr);
    // CRC 0 is never recorded; forgetting what is absent does nothing.
    tree.RememberTextureWithCrc32(0, texture);
    tree.ForgetTextureWithCrc32(0x99);
    // Neither the CRC 0 nor the unknown 0x99 has left an entry behind.
    EXPECT_EQ(tree.GetTextureTable().GetCount(), 0u);
    EXPECT_EQ(tree.SearchForTextureWithSameCrc32(0), nullptr);
}

TEST_F(TerrainLevelOfDetail, LoweringTheQualityUnloadsTheInnerLevelsThatLoseTheirTextures)
{
    Game* game = AddGame(4);
    ASSERT_NE(game, nullptr);
    GFXTexture* texture = ProvideNodeTexture("Baked");
    Terrain terrain;
    MakeGridTerrain(terrain, 8, 8, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    TerrainChunkTree& tree = terrain.GetChunkTree();
    // Eight chunks a side halve to 4, 2 and 1, which makes four levels. Levels count up from the
    // leaves: 0 is a 32-unit leaf and 3 the 256-unit root, with 64 + 16 + 4 + 1 = 85 nodes in all.
    ASSERT_EQ(tree.GetDepth(), 4u);
    terrain.SetNodeScreenSizeThreshold(2.0f);
    Object* camera = MakeCamera(Vector3(0, 50, 0));
    // The quality is read back only after an update, here and after each change of the option
    // below.
    tree.Update(camera);
    EXPECT_EQ(tree.GetVisualQuality(), 4u);
    // Loads every node directly, since Update obtains one texture at a time and would need many
    // calls to fill all the levels.
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        tree.SetNodeAlbedoMapNameAt(i, String("Baked"));
        ASSERT_TRUE(tree.LoadNodeTextures(i)) << i;
    }
    EXPECT_EQ(tree.GetNodeAt(5).aTextures[TerrainChunkTree::kMapAlbedo], texture);

    game->SetOption(Game::kOptionTerrainsQuality, 0, true);
    tree.Update(camera);
    EXPECT_EQ(tree.GetVisualQuality(), 0u);
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TerrainChunkTree::Node& node = tree.GetNodeAt(i);
        // At quality 0 the leaves (level 0) and the root (level 3) keep their textures, while the
        // 20 nodes of levels 1 and 2 lose theirs. The 3 follows from the depth of 4 asserted above
        // and has to change with the grid.
        const bool keeps = node.iLevel == 0 || node.iLevel == 3;
        EXPECT_EQ(node.aTextures[TerrainChunkTree::kMapAlbedo] != nullptr, keeps) << i << " level " << int(node.iLevel);
    }
    // Options past the highest quality count as the highest.
    game->SetOption(Game::kOptionTerrainsQuality, 300, true);
    tree.Update(camera);
    EXPECT_EQ(tree.GetVisualQuality(), 4u);
}

TEST_F(TerrainLevelOfDetail, ANodeShowsItsNearestReadyAncestorsQuadrant)
{
    Game* game = AddGame(0);
    ASSERT_NE(game, nullptr);
    Register<GFXTexture>("RootBaked");
    Terrain terrain;
    MakeGridTerrain(terrain, 8, 8, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    TerrainChunkTree& tree = terrain.GetChunkTree();
    tree.Update(MakeCamera(Vector3(0, 5000, 0)));
    tree.SetNodeAlbedoMapNameAt(0, String("RootBaked"));
    ASSERT_TRUE(tree.LoadNodeTextures(0));
    // The level-1 node over the second quarter of the root along X, the first along Z.
    const uint32_t node = FindNode(tree, 64.0f, 0.0f, 64.0f);
    // One node at most can match: the leaf starting at this corner is 32 wide, and the 128-unit
    // parent starts at x = 0.
    ASSERT_NE(node, TerrainChunkTree::kNoNode);
    ASSERT_EQ(tree.GetNodeAt(node).iLevel, 1u);
    TerrainChunkTree::ActiveNode entry;
    // Only the node index is filled in; the call below writes the textures and the UV transform.
    entry.iNode = node;
    // The returned index names a node whose textures should be loaded next. The root is ready, so
    // there is none.
    EXPECT_EQ(tree.ChooseBestTexturesAndUVsForActiveNode(entry), TerrainChunkTree::kNoNode);
    EXPECT_EQ(entry.aTextures[TerrainChunkTree::kMapAlbedo], tree.GetNodeAt(0).aTextures[TerrainChunkTree::kMapAlbedo]);
    // The first UV component follows Z and the second X. The node starts at z = 0 and x = 64 in a
    // root 256 wide, so the offset is (0 / 256, 64 / 256) = (0, 0.25), and its width gives the
    // scale 64 / 256 = 0.25.
    EXPECT_FLOAT_EQ(entry.vUVOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(entry.vUVOffset.y, 0.25f);
    EXPECT_FLOAT_EQ(entry.vUVScale.x, 0.25f);
    EXPECT_FLOAT_EQ(entry.vUVScale.y, 0.25f);

    // An eligible ancestor that is not ready is the one to load next.
    tree.SetNodeAlbedoMapNameAt(0, String("Elsewhere"));
    // Giving the root another name drops its claim to be ready, so the same node now gets no
    // texture and the index 0 of the root to load. A fresh entry is used so that no value from the
    // call above can carry over.
    TerrainChunkTree::ActiveNode waiting;
    waiting.iNode = node;
    EXPECT_EQ(tree.ChooseBestTexturesAndUVsForActiveNode(waiting), 0u);
    EXPECT_EQ(waiting.aTextures[TerrainChunkTree::kMapAlbedo], nullptr);
    // With no ancestor's texture to cut a part from, the scale stays at 1.
    EXPECT_EQ(waiting.vUVScale.x, 1.0f);
}

TEST_F(TerrainLevelOfDetail, ChunkModificationsReachTheLeafAndEveryAncestor)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 4, 4, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    TerrainChunkTree& tree = terrain.GetChunkTree();
    // Building every mesh first clears the flags that ask for one. Otherwise the flags checked
    // below could be left over from the rebuild.
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        tree.BuildNodeMesh(i);
    uint32_t leaf = TerrainChunkTree::kNoNode;
    // Node and chunk indices differ, so the leaf is looked up by the chunk it shows.
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        if (tree.GetNodeAt(i).IsLeaf() && tree.GetNodeAt(i).iChunk == 5)
            leaf = i;
    ASSERT_NE(leaf, TerrainChunkTree::kNoNode);
    // The leaf and its ancestors up to the root, whose parent is kNoNode. A 4 x 4 grid has three
    // levels, hence three entries.
    std::set<uint32_t> line;
    for (uint32_t n = leaf; n != TerrainChunkTree::kNoNode; n = tree.GetNodeAt(n).iParent)
        line.insert(n);
    ASSERT_EQ(line.size(), 3u);

    terrain.SetChunkGeometryModifiedFlagAt(5, true);
    // The chunk's own flags are clear again right after the call: the change has been handed to
    // the nodes, which carry it from here.
    EXPECT_EQ(terrain.GetChunkAt(5)->GetFlags() & TerrainChunk::kFlagAllModified, 0u);
    // Of the 21 nodes, just the three on the line may ask for a new mesh; the other 18 keep
    // theirs.
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        EXPECT_EQ((tree.GetNodeAt(i).iFlags & TerrainChunkTree::Node::kFlagMeshNeeded) != 0, line.count(i) == 1) << i;

    // A map modification renames the leaf; ancestors keep their names.
    tree.SetNodeAlbedoMapNameAt(0, String("RootName"));
    terrain.SetChunkAlbedoMapNameAt(5, String("Repainted"));
    // Raised after the new name is set, so that the name is in place when the modification is
    // passed to the leaf.
    terrain.SetChunkAlbedoMapModifiedFlagAt(5, true);
    EXPECT_STREQ(tree.GetNodeAt(leaf).aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "Repainted");
    EXPECT_STREQ(tree.GetNodeAt(0).aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "RootName");
}

TEST_F(TerrainLevelOfDetail, NodeTexturesAreReferencedUnlessTheFlagLeavesTheirNamesOut)
{
    Register<GFXTexture>("RootMap");
    Terrain terrain;
    MakeGridTerrain(terrain, 2, 2, 32.0f, 2);
    // Only the name is given and no such texture is registered, so this leaf can be reported by
    // name alone, unlike the root.
    terrain.SetChunkAlbedoMapNameAt(0, String("LeafMap"));
    ASSERT_TRUE(terrain.RebuildChunkTree());
    TerrainChunkTree& tree = terrain.GetChunkTree();
    tree.SetNodeAlbedoMapNameAt(0, String("RootMap"));
    ASSERT_TRUE(tree.LoadNodeTextures(0));
    // Returns the names in the order they were reported and keeps duplicates, so the comparisons
    // below also fix the order and show that each name is listed once.
    auto names = [&terrain](uint32_t type, bool onlyModified) {
        Array<ResourceRef> references;
        terrain.SearchReferencedResources(type, references, onlyModified, true);
        std::vector<std::string> result;
        for (const ResourceRef& reference : references)
            result.push_back(reference.sName.GetBuffer());
        return result;
    };
    // The root's loaded texture, then the other nodes' names.
    EXPECT_EQ(names(Resource::kTypeTexture, false), (std::vector<std::string>{"RootMap", "LeafMap"}));
    EXPECT_EQ(names(Resource::kTypeAll, false), (std::vector<std::string>{"RootMap", "LeafMap"}));
    // Nothing was marked as modified, and a tree's textures do not answer a search for height
    // maps, so both lists are empty.
    EXPECT_TRUE(names(Resource::kTypeTexture, true).empty());
    EXPECT_TRUE(names(Resource::kTypeHeightMap, false).empty());
    terrain.SetFlags(Terrain::kFlagSkipNodeTextureNames);
    // The flag drops what is known by name alone. The root's texture is loaded and so still
    // reported.
    EXPECT_EQ(names(Resource::kTypeTexture, false), std::vector<std::string>{"RootMap"});

    // The editor's hook builds or drops the mesh of the leaf showing a chunk.
    tree.EditionNeedsChunkMeshToBeLoaded(3, true);
    // Chunk 3 is shown by node 4, as the leaves 1 to 4 show the chunks 0 to 3.
    EXPECT_NE(GetNodeSubset(tree, 4), nullptr);
    tree.EditionNeedsChunkMeshToBeLoaded(3, false);
    EXPECT_EQ(GetNodeSubset(tree, 4), nullptr);
    tree.EditionNeedsChunkMeshToBeLoaded(9, true); // no node shows it: nothing
}

// A download cache whose files all stand at one status, recording what it is asked for.
struct FakeDownloadCache
{
    // The tests use -1 for a file the cache does not have yet, 0.5 for one under way and 1 for a
    // complete one.
    float fStatus = -1.0f;
    std::vector<std::string> aAdded;

    // Static, because the kernel takes a plain function and a data pointer. The pointer is the
    // cache given at registration, and the file name is ignored, so each file has the same status.
    static float GetStatus(const String&, void* data) { return static_cast<FakeDownloadCache*>(data)->fStatus; }
    static void Add(const String&, const String& uri, const String&, bool, void* data)
    {
        static_cast<FakeDownloadCache*>(data)->aAdded.push_back(uri.GetBuffer());
    }
};

TEST_F(TerrainLevelOfDetail, DownloadedTexturesWaitForTheCache)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 2, 2, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    // There is no slash at the end, and the request expected below has one in that place, so the
    // join has to add it.
    terrain.SetDatasURL(String("http://host/data"));
    TerrainChunkTree& tree = terrain.GetChunkTree();
    tree.SetNodeAlbedoMapNameAt(1, String("Leaf"));

    // Without a cache system: the first call asks, the second finds the failure.
    EXPECT_FALSE(tree.LoadNodeTextures(1));
    EXPECT_STREQ(tree.GetPendingCacheFile().GetBuffer(), "Leaf.dds");
    EXPECT_FALSE(tree.LoadNodeTextures(1));
    // The failure is recorded on the node and the pending file is cleared, so this file no longer
    // holds the place of the one being waited for.
    EXPECT_TRUE(tree.GetNodeAt(1).iFlags & TerrainChunkTree::Node::kFlagAlbedoFailed);
    EXPECT_TRUE(tree.GetPendingCacheFile().IsEmpty());

    // With one: asked once, waited for, taken when complete.
    FakeDownloadCache cache;
    // The kernel holds on to this address until the fixture clears the callbacks, so the cache
    // must outlive each load made below.
    oKernel.SetCacheGetFileStatusCallback(&FakeDownloadCache::GetStatus, &cache);
    oKernel.SetCacheAddFileCallback(&FakeDownloadCache::Add, &cache);
    GFXTexture* texture = Register<GFXTexture>("Leaf");
    tree.SetNodeAlbedoMapNameAt(1, String("Other"));
    tree.SetNodeAlbedoMapNameAt(1, String("Leaf")); // a rename clears the failure
    EXPECT_FALSE(tree.LoadNodeTextures(1));
    EXPECT_EQ(cache.aAdded, std::vector<std::string>{"http://host/data/Resources/Textures/Leaf.dds"});
    // A partial download keeps the node waiting and must not lead to a second request.
    cache.fStatus = 0.5f;
    EXPECT_FALSE(tree.LoadNodeTextures(1));
    cache.fStatus = 1.0f;
    EXPECT_TRUE(tree.LoadNodeTextures(1));
    EXPECT_EQ(tree.GetNodeAt(1).aTextures[TerrainChunkTree::kMapAlbedo], texture);
    // Three loads were tried under the cache system, yet the file was asked for once.
    EXPECT_EQ(cache.aAdded.size(), 1u);
}

TEST_F(TerrainLevelOfDetail, ACompleteDownloadThatDoesNotDecodeLeavesTheFramesLoadFree)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 2, 2, 32.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    terrain.SetDatasURL(String("http://host/data/"));
    FakeDownloadCache cache;
    cache.fStatus = 1.0f;
    // The status is complete from the start, so no file has to be requested and the add callback
    // is left unset.
    oKernel.SetCacheGetFileStatusCallback(&FakeDownloadCache::GetStatus, &cache);
    GFXTexture* good = Register<GFXTexture>("Good");
    TerrainChunkTree& tree = terrain.GetChunkTree();
    // No texture is registered as "Broken", so its download counts as complete but yields nothing
    // to use.
    tree.SetNodeAlbedoMapNameAt(1, String("Broken"));
    tree.SetNodeAlbedoMapNameAt(2, String("Good"));
    EXPECT_FALSE(tree.LoadNodeTextures(1));
    // The kind stays missing, without failure, for a later try.
    EXPECT_EQ(tree.GetNodeAt(1).iFlags & TerrainChunkTree::Node::kFlagAnyFailed, 0u);
    EXPECT_TRUE(tree.GetPendingCacheFile().IsEmpty());

    terrain.SetNodeScreenSizeThreshold(0.0f);
    // The camera stands over the first chunk, which node 1 shows, so the broken texture belongs to
    // the leaf right below it.
    tree.Update(MakeCamera(Vector3(16, 20, 16)));
    // The good texture arrives in this single update, so the broken one did not use up the
    // update's load.
    EXPECT_EQ(tree.GetNodeAt(2).aTextures[TerrainChunkTree::kMapAlbedo], good);
    // Of the four leaves, 3 and 4 name no texture and 2 has its own; only 1 still waits, which
    // gives 3 / 4.
    EXPECT_FLOAT_EQ(tree.GetLoadingProgress(), 0.75f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
