/*
 * Tests how a scene is cut into a binary tree of boxes, how points and objects find their sector,
 * how the tree goes to and from a file section, and how terrain hides sectors from one another.
 * Tests either furnish the scene and call Sectorize or RebuildPVS, or load a section such as
 * HandMadeTree, and then read the sectors by index. Sector 0 is the root, and a parent comes
 * before its children. Depth and leaf size are set before Sectorize, which builds the tree by
 * them. A sector without a visible set sees everything.
 */
#include "SceneSectorTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// How a file entry writes "no parent" or "no child"; the same 32 bits read as int32_t are the -1
// found in the sectors in memory.
constexpr uint32_t kNone = 0xFFFFFFFF;
using Sector = SceneSectorManager::Sector;

class SceneSectors : public SectorFixture
{
protected:
    // Shapes spanning (0, 0, 0) to (256, 4, 256): two opposite corners.
    void FurnishFlatLevel()
    {
        // Two corners are enough, since the root is the box around all shapes. A failing ASSERT
        // leaves this helper only, and the calling test goes on.
        ASSERT_NE(Shape(Vector3(0, 0, 0), Vector3(8, 4, 8)), nullptr);
        ASSERT_NE(Shape(Vector3(248, 0, 248), Vector3(256, 4, 256)), nullptr);
    }
    uint32_t Depth(uint32_t sector) const
    {
        uint32_t depth = 0;
        for (int32_t s = pSectors->GetSectorAt(sector).iParent; s != -1; s = pSectors->GetSectorAt(s).iParent)
            ++depth;
        return depth;
    }
    static bool Contains(const Box& box, const Vector3& p)
    {
        // Closed on both sides, so a point on a cut lies in both halves and the caller has to
        // choose between them.
        return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
               p.z <= box.max.z;
    }
};

TEST_F(SceneSectors, ShapesWithoutTerrainAreCutIntoCellsOfTheMinimumLeafSize)
{
    FurnishFlatLevel();
    ASSERT_TRUE(pSectors->Sectorize());
    // Eight halvings cut the 256 by 256 floor into 16 * 16 = 256 cells. The tree down to them has
    // 511 sectors, and the two copies below each cell add 512, which makes 1023.
    ASSERT_EQ(pSectors->GetSectorCount(), 1023u);
    const Box& root = pSectors->GetSectorAt(0).oBox;
    // The shapes are only 4 high, so the root is grown to the minimum leaf height of 16 around
    // their middle, y = 2, which gives -6 to 10.
    EXPECT_EQ(root.min, Vector3(0, -6, 0));
    EXPECT_EQ(root.max, Vector3(256, 10, 256));
    // Ties go to z, then the longer side wins: z and x alternate.
    EXPECT_EQ(pSectors->GetSectorAt(0).eSplitAxis, SceneSectorManager::kSplitAxisZ);
    EXPECT_EQ(pSectors->GetSectorAt(0).fSplitPosition, 128.0f);
    // The first child is the upper half of a cut. Sector 1 is therefore 128 long in z but still
    // 256 in x, and x is cut next.
    EXPECT_EQ(pSectors->GetSectorAt(1).eSplitAxis, SceneSectorManager::kSplitAxisX);
    EXPECT_EQ(pSectors->GetSectorAt(1).oBox.min.z, 128.0f);
    EXPECT_EQ(pSectors->GetSectorAt(2).oBox.max.z, 128.0f);
    uint32_t cells = 0;
    for (uint32_t i = 0; i < pSectors->GetSectorCount(); ++i)
    {
        const Sector& sector = pSectors->GetSectorAt(i);
        if (Depth(i) != 8)
            continue;
        ++cells;
        EXPECT_EQ(sector.oBox.max - sector.oBox.min, Vector3(16, 16, 16)) << i;
        // Cells refuse every cut: their two children are copies of them, and leaves.
        ASSERT_NE(sector.iFirstChild, -1);
        EXPECT_EQ(sector.eSplitAxis, SceneSectorManager::kSplitAxisNone);
        for (int32_t child : {sector.iFirstChild, sector.iSecondChild})
        {
            EXPECT_EQ(pSectors->GetSectorAt(child).oBox.min, sector.oBox.min);
            EXPECT_EQ(pSectors->GetSectorAt(child).oBox.max, sector.oBox.max);
            EXPECT_EQ(pSectors->GetSectorAt(child).iFirstChild, -1);
        }
    }
    EXPECT_EQ(cells, 256u);
}

TEST_F(SceneSectors, FindSectorAgreesWithBruteForce)
{
    FurnishFlatLevel();
    ASSERT_TRUE(pSectors->Sectorize());
    std::mt19937 random(7);
    // Reaches 20 past the level on both sides, so that some points lie outside and must give -1.
    // Scaled for y, the range becomes -8 to 21.6 around the root's -6 to 10.
    std::uniform_real_distribution<float> coordinate(-20.0f, 276.0f);
    for (int round = 0; round < 2000; ++round)
    {
        Vector3 p(coordinate(random), coordinate(random) * 0.1f - 6.0f, coordinate(random));
        // The deepest sector holding the point; between equal boxes the first in order.
        int32_t expected = -1;
        // Only a strictly deeper sector replaces the choice, so of a cell's two equal copies the
        // one with the lower index is expected.
        uint32_t bestDepth = 0;
        for (uint32_t i = 0; i < pSectors->GetSectorCount(); ++i)
            if (Contains(pSectors->GetSectorAt(i).oBox, p) && (expected == -1 || Depth(i) > bestDepth))
            {
                expected = static_cast<int32_t>(i);
                bestDepth = Depth(i);
            }
        ASSERT_EQ(pSectors->FindSector(p), expected) << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(SceneSectors, PointOnACutGoesToTheUpperPart)
{
    FurnishFlatLevel();
    ASSERT_TRUE(pSectors->Sectorize());
    int32_t sector = pSectors->FindSector(Vector3(10, 0, 128));
    ASSERT_NE(sector, -1);
    EXPECT_EQ(pSectors->GetSectorAt(sector).oBox.min.z, 128.0f);
}

TEST_F(SceneSectors, ObjectsStayAboveTheCutsTheyStraddle)
{
    FurnishFlatLevel();
    // Its z range, 120 to 136, crosses the root's cut at 128, so it fits in neither half and stays
    // in sector 0.
    Object* straddling = Shape(Vector3(100, 0, 120), Vector3(110, 1, 136));
    Object* small = Shape(Vector3(1, 0, 1), Vector3(2, 1, 2));
    ASSERT_TRUE(pSectors->Sectorize());
    EXPECT_EQ(straddling->GetSector(), 0);
    ASSERT_NE(small->GetSector(), -1);
    // The small box sinks past its cell to one of the cell's copies: the size is the same, but
    // there are no children.
    const Sector& sector = pSectors->GetSectorAt(small->GetSector());
    EXPECT_EQ(sector.oBox.max - sector.oBox.min, Vector3(16, 16, 16));
    EXPECT_EQ(sector.iFirstChild, -1);
}

TEST_F(SceneSectors, DepthZeroMakesOnlyTheRoot)
{
    FurnishFlatLevel();
    pSectors->SetMaxDepth(0);
    ASSERT_TRUE(pSectors->Sectorize());
    EXPECT_EQ(pSectors->GetSectorCount(), 1u);
    for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
        EXPECT_EQ(pScene->GetObjectAt(i)->GetSector(), 0);
}

TEST_F(SceneSectors, BoxesWithinOneMillionthOfTheRootFaceAreInside)
{
    // A leaf size below the shape's size keeps the root from being grown, so its face lies exactly
    // at 0.
    pSectors->SetMinLeafSize(Vector3(0.5f, 0.5f, 0.5f));
    pSectors->SetMaxDepth(1);
    ASSERT_NE(Shape(Vector3(0, 0, 0), Vector3(1, 1, 1)), nullptr);
    ASSERT_TRUE(pSectors->Sectorize());
    ASSERT_EQ(pSectors->GetSectorAt(0).oBox.min, Vector3(0, 0, 0));
    Object* probe = MakeLoose();
    // The root is 1 wide, so the tolerance is 1e-6: a box 0.9e-6 outside is still in, one 2e-6
    // outside gets -1. The boxes span 0.5 on each axis, so they straddle the middle cut and stay
    // in the root.
    struct Case
    {
        float minX;
        int32_t sector;
    } cases[] = {{0.0f, 0}, {-0.9e-6f, 0}, {-2e-6f, -1}};
    for (const Case& c : cases)
    {
        Box box(Vector3(c.minX, 0.2f, 0.2f), Vector3(0.8f, 0.8f, 0.8f));
        pSectors->UpdateObject(probe, &box);
        EXPECT_EQ(probe->GetSector(), c.sector) << c.minX;
    }
    probe->Release();
}

TEST_F(SceneSectors, NothingIsPlacedWithoutSectorsAndSectorizeNeedsAScene)
{
    SceneSectorManager loose;
    EXPECT_FALSE(loose.Sectorize());
    EXPECT_EQ(loose.FindSector(Vector3()), -1);
    Object* probe = MakeLoose();
    // The 5 is a marker: without sectors UpdateObject leaves the object's sector alone and does
    // not reset it to -1.
    probe->SetSector(5);
    loose.UpdateObject(probe, nullptr);
    EXPECT_EQ(probe->GetSector(), 5);
    probe->Release();
    // An empty scene gets an all-zero root: every point but the origin is outside.
    ASSERT_TRUE(pSectors->Sectorize());
    EXPECT_EQ(pSectors->FindSector(Vector3(1, 0, 0)), -1);
}

// The root follows the terrain, 10% taller, and shapes widen it; constrained to the
// terrain's horizontal bounds they widen it only vertically.
TEST_F(SceneSectors, TheRootFollowsTheTerrainAndItsShapes)
{
    ASSERT_NE(MakeTerrain(0, 0, 64, 64, 2, [](float, float) { return 0.0f; }), nullptr);
    // The chunk's box is replaced by one 50 high, and the terrain's own box must be computed again
    // afterwards to take it in.
    pScene->GetTerrain()->SetChunkBoundingBoxAt(0, Box(Vector3(0, 0, 0), Vector3(64, 50, 64)));
    pScene->GetTerrain()->ComputeBoundingBox();
    ASSERT_NE(Shape(Vector3(-10, 40, 10), Vector3(-5, 80, 20)), nullptr);
    pSectors->SetMaxDepth(0);
    ASSERT_TRUE(pSectors->Sectorize());
    // A tenth of the height 50 puts the bottom at -5. The shape moves the x side out to -10 and
    // the top to 80; with the constraint below, x goes back to 0 while the 80 stays.
    EXPECT_EQ(pSectors->GetSectorAt(0).oBox.min, Vector3(-10, -5, 0));
    EXPECT_EQ(pSectors->GetSectorAt(0).oBox.max, Vector3(64, 80, 64));
    pSectors->SetConstraintToTerrainHBounds(true);
    ASSERT_TRUE(pSectors->Sectorize());
    EXPECT_EQ(pSectors->GetSectorAt(0).oBox.min, Vector3(0, -5, 0));
    EXPECT_EQ(pSectors->GetSectorAt(0).oBox.max, Vector3(64, 80, 64));
}

// Vertical cuts follow the tops of the terrain chunks that fit in a sector.
TEST_F(SceneSectors, VerticalCutsFollowTheGroundInsideTheSector)
{
    ASSERT_NE(MakeTerrain(0, 0, 16, 16, 2, [](float, float) { return 0.0f; }), nullptr);
    pScene->GetTerrain()->SetChunkBoundingBoxAt(0, Box(Vector3(0, 0, 0), Vector3(16, 30, 16)));
    pScene->GetTerrain()->ComputeBoundingBox();
    ASSERT_NE(Shape(Vector3(0, 0, 0), Vector3(16, 100, 16)), nullptr);
    pSectors->SetMaxDepth(1);
    ASSERT_TRUE(pSectors->Sectorize());
    ASSERT_EQ(pSectors->GetSectorCount(), 3u);
    // Y is the longest side, at least 100 against 16. The cut is at the chunk's top, 30, and not
    // halfway up.
    EXPECT_EQ(pSectors->GetSectorAt(0).eSplitAxis, SceneSectorManager::kSplitAxisY);
    EXPECT_EQ(pSectors->GetSectorAt(0).fSplitPosition, 30.0f);
    EXPECT_EQ(pSectors->GetSectorAt(1).oBox.min.y, 30.0f);
    EXPECT_EQ(pSectors->GetSectorAt(2).oBox.max.y, 30.0f);
}

// ---------------------------------------------------------------------------------
// File section

// A hand-made tree of 9 sectors along x: 0 (0..64) into 1 (32..64) and 2 (0..32), 1
// into 3 (48..64) and 4 (32..48), 2 into 5 (16..32) and 6 (0..16), 4 into 7 (40..48)
// and 8 (32..40). Sector 3 sees all but 5 and 6; the others carry no set.
std::vector<SectorEntry> HandMadeTree()
{
    auto box = [](float x0, float x1) { return Box(Vector3(x0, 0, 0), Vector3(x1, 16, 16)); };
    // An entry holds the parent, the two children with the upper half first, the box, the bytes of
    // the visible set and the cut. Nine sectors need two set bytes, with sector 0 in the lowest
    // bit: 0x9F leaves bits 5 and 6 clear, and 0x01 stands for sector 8.
    std::vector<SectorEntry> entries = {
        {kNone, 1, 2, box(0, 64), "", 1, 32},   {0, 3, 4, box(32, 64), "", 1, 48},
        {0, 5, 6, box(0, 32), "", 1, 16},       {1, kNone, kNone, box(48, 64), std::string("\x9F\x01", 2)},
        {1, 7, 8, box(32, 48), "", 1, 40},      {2, kNone, kNone, box(16, 32)},
        {2, kNone, kNone, box(0, 16)},          {4, kNone, kNone, box(40, 48)},
        {4, kNone, kNone, box(32, 40)},
    };
    return entries;
}

TEST_F(SceneSectors, VisibilityAndOverlapQueriesFollowTheSetsAndTheTree)
{
    ASSERT_TRUE(LoadSection(*pSectors, SectorSection(HandMadeTree())));
    ASSERT_EQ(pSectors->GetSectorCount(), 9u);
    // Visibility is read from the set of a alone: 3 does not see 6, but 6 has no set and sees 3.
    // Sectors overlap when they are the same or one is an ancestor of the other, so 0 and 7 do and
    // the siblings 5 and 6 do not. An index of -1 counts as both visible and overlapping.
    struct Case
    {
        int32_t a, b;
        bool visible, overlapping;
    } cases[] = {
        {3, 6, false, false}, {3, 5, false, false}, {3, 7, true, false}, {6, 3, true, false},
        {0, 7, true, true},   {7, 0, true, true},   {4, 8, true, true},  {8, 4, true, true},
        {5, 6, true, false},  {-1, 5, true, true},  {3, -1, true, true}, {5, 5, true, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pSectors->IsSectorVisible(c.a, c.b), c.visible) << c.a << " " << c.b;
        EXPECT_EQ(pSectors->AreSectorsOverlapping(c.a, c.b), c.overlapping) << c.a << " " << c.b;
    }
    EXPECT_EQ(pSectors->FindSector(Vector3(44, 1, 1)), 7);
    // The point lies on the face between 7 and 8, and the upper part wins.
    EXPECT_EQ(pSectors->FindSector(Vector3(40, 1, 1)), 7);
    EXPECT_EQ(pSectors->FindSector(Vector3(70, 1, 1)), -1);
    pSectors->ClearPVS();
    EXPECT_TRUE(pSectors->IsSectorVisible(3, 6));
}

TEST_F(SceneSectors, SceneWithoutTerrainSavesTheHeaderAndNoSectors)
{
    FurnishFlatLevel();
    ASSERT_TRUE(pSectors->Sectorize());
    // Without a terrain the sectors just built are left out. The 24 bytes are the flags, the
    // maximum depth, the three leaf sizes and a sector count of 0.
    const std::string bytes = SaveSection(*pSectors);
    EXPECT_EQ(bytes, Quarrion::Tests::ByteWriter().U32(0).U32(10).F32(16).F32(16).F32(16).U32(0).sBytes);
}

TEST_F(SceneSectors, SectionsOfAVersion29SceneHaveNoFlags)
{
    pSectors->SetConstraintToTerrainHBounds(true);
    std::string section = SectorSection(HandMadeTree(), 7, 0);
    // Cuts off the four bytes of flags, which a version 29 section does not have. The constraint
    // set above must then survive the load, while the depth of 7 is still read.
    ASSERT_TRUE(LoadSection(*pSectors, section.substr(4), 29));
    EXPECT_EQ(pSectors->GetMaxDepth(), 7u);
    EXPECT_TRUE(pSectors->GetConstraintToTerrainHBounds());
    EXPECT_EQ(pSectors->GetSectorCount(), 9u);
}

TEST_F(SceneSectors, AnEmptySectionKeepsTheTreeButTakesTheSettings)
{
    ASSERT_TRUE(LoadSection(*pSectors, SectorSection(HandMadeTree())));
    // A count of 0 means that no tree is stored, not that the present one should be emptied.
    ASSERT_TRUE(LoadSection(*pSectors, SectorSection({}, 4, 1)));
    EXPECT_EQ(pSectors->GetSectorCount(), 9u);
    EXPECT_EQ(pSectors->GetMaxDepth(), 4u);
    EXPECT_TRUE(pSectors->GetConstraintToTerrainHBounds());
}

TEST_F(SceneSectors, SectionsRoundTripWithTheirVisibleSets)
{
    // A ridge along x = 32, 100 high and down to 0 five units to either side, as 100 - 5 * 20 = 0.
    ASSERT_NE(MakeTerrain(0, 0, 64, 16, 65, [](float x, float) { return std::max(0.0f, 100.0f - std::fabs(x - 32) * 20); }),
              nullptr);
    ASSERT_TRUE(pSectors->RebuildPVS());
    const std::string bytes = SaveSection(*pSectors);

    SceneSectorManager copy;
    // The copy needs the scene for the second save, since without a terrain no sectors would be
    // written.
    copy.SetScene(pScene);
    ASSERT_TRUE(LoadSection(copy, bytes));
    EXPECT_GT(copy.GetSectorCount(), 8u);
    EXPECT_EQ(Describe(copy), Describe(*pSectors));
    EXPECT_EQ(SaveSection(copy), bytes);
}

TEST_F(SceneSectors, SceneFilesKeepTheTreeOfATerrainScene)
{
    std::filesystem::create_directories(oFolder.Join("Scenes"));
    ASSERT_NE(MakeTerrain(0, 0, 64, 16, 65, [](float x, float) { return std::max(0.0f, 100.0f - std::fabs(x - 32) * 20); }),
              nullptr);
    ASSERT_TRUE(pSectors->RebuildPVS());
    const std::string tree = Describe(*pSectors);
    ASSERT_TRUE(pScene->Save());
    // Clearing also empties the tree, so what Describe gives after the load came from the file.
    pScene->Clear();
    EXPECT_EQ(pSectors->GetSectorCount(), 0u);
    // The least terrain keeps no chunks in the file: the tree alone comes back.
    ASSERT_TRUE(pScene->Load());
    EXPECT_GT(pSectors->GetSectorCount(), 8u);
    EXPECT_EQ(Describe(*pSectors), tree);
}

TEST_F(SceneSectors, BadSectionsAreSkippedWithAWarningKeepingTheTree)
{
    auto with = [](const std::function<void(std::vector<SectorEntry>&)>& change) {
        std::vector<SectorEntry> entries = HandMadeTree();
        change(entries);
        return SectorSection(entries);
    };
    const std::string good = SectorSection(HandMadeTree());
    // The rules a section must keep: nine sectors take exactly two set bytes; a parent comes
    // before its child, and the root has none; children come after their parent, lie below the
    // count, and there are two or none. The huge count has no entries behind it, and 10 bytes end
    // inside the leaf sizes.
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"set byte count not ceil(n / 8)", with([](auto& e) { e[3].bits = "\xFF"; })},
        {"parent after the sector", with([](auto& e) { e[2].parent = 5; })},
        {"parent past the count", with([](auto& e) { e[8].parent = 40; })},
        {"root with a parent", with([](auto& e) { e[0].parent = 0; })},
        {"child past the count", with([](auto& e) { e[4].first = 9; })},
        {"child before its parent", with([](auto& e) { e[1].second = 0; })},
        {"one child only", with([](auto& e) { e[2].second = kNone; })},
        {"truncated entry", good.substr(0, good.size() - 4)},
        {"huge count", Quarrion::Tests::ByteWriter().U32(0).U32(10).F32(16).F32(16).F32(16).U32(0x7FFFFFFF).sBytes},
        {"truncated header", good.substr(0, 10)},
    };
    for (const Case& c : cases)
    {
        SceneSectorManager manager;
        manager.SetScene(pScene);
        // A good tree is loaded first so that there is one to keep. Its set hides 6 from 3, so the
        // last check shows that the sets survive too.
        ASSERT_TRUE(LoadSection(manager, good));
        // The log gathers warnings over all cases, so each one is measured against the count
        // before it.
        const size_t warnings = oLog->Warnings().size();
        EXPECT_FALSE(LoadSection(manager, c.bytes)) << c.name;
        EXPECT_EQ(oLog->Warnings().size(), warnings + 1) << c.name;
        EXPECT_EQ(manager.GetSectorCount(), 9u) << c.name;
        EXPECT_FALSE(manager.IsSectorVisible(3, 6)) << c.name;
    }
}

TEST_F(SceneSectors, SmallTreesDropTheirStoredSetsAndDeepTreesAreCapped)
{
    auto box = Box(Vector3(0, 0, 0), Vector3(16, 16, 16));
    std::vector<SectorEntry> entries = {
        {kNone, 1, 2, box, "\x01"}, {0, kNone, kNone, box, "\x00"}, {0, kNone, kNone, box, "\x02"}};
    // A zero byte ends a string literal when it is turned into a std::string, so the one-byte set
    // has to be built by length.
    entries[1].bits = std::string(1, '\0');
    // The depth of 1000 is lowered to kMaxReservedDepth and does not make the load fail.
    ASSERT_TRUE(LoadSection(*pSectors, SectorSection(entries, 1000)));
    ASSERT_EQ(pSectors->GetSectorCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(pSectors->GetSectorAt(i).oPVS.IsCreated());
    // The byte stored for sector 1 is zero and would hide sector 2, but a tree of fewer than eight
    // sectors keeps no sets.
    EXPECT_TRUE(pSectors->IsSectorVisible(1, 2));
    EXPECT_EQ(pSectors->GetMaxDepth(), SceneSectorManager::kMaxReservedDepth);
    EXPECT_FALSE(oLog->Warnings().empty());
}

// ---------------------------------------------------------------------------------
// Visible sets

TEST(SceneSectorPVS, SetsHoldOneBitPerSectorFromEightSectorsOn)
{
    // The size is the count divided by 8 and rounded up: 9 sectors take 2 bytes and 17 take 3. A
    // new set starts with its bits on, the spare ones in the last byte included.
    struct Case
    {
        uint32_t sectors;
        bool created;
        uint32_t bytes;
    } cases[] = {{0, false, 0}, {7, false, 0}, {8, true, 1}, {9, true, 2}, {16, true, 2}, {17, true, 3}};
    for (const Case& c : cases)
    {
        SceneSectorPVS pvs;
        EXPECT_EQ(pvs.Create(c.sectors), c.created) << c.sectors;
        EXPECT_EQ(pvs.GetByteCount(), c.bytes) << c.sectors;
        for (uint32_t i = 0; i < c.bytes; ++i)
            EXPECT_EQ(pvs.GetBytes()[i], 0xFF);
    }
    SceneSectorPVS pvs;
    ASSERT_TRUE(pvs.Create(16));
    // Sector 10 is bit 10 % 8 = 2 of byte 10 / 8 = 1, and 0xFF without 4 is 0xFB.
    pvs.SetSectorVisible(10, false);
    EXPECT_EQ(pvs.GetBytes()[0], 0xFF);
    EXPECT_EQ(pvs.GetBytes()[1], 0xFB);
    EXPECT_FALSE(pvs.IsSectorVisible(10));
    pvs.SetSectorVisible(10, true);
    EXPECT_EQ(pvs.GetBytes()[1], 0xFF);
    pvs.SetSectorVisible(99, false); // past the end: nothing
    EXPECT_TRUE(pvs.IsSectorVisible(99));
    SceneSectorPVS none;
    none.SetSectorVisible(1, false);
    EXPECT_TRUE(none.IsSectorVisible(1));
}

TEST_F(SceneSectors, TheTerrainHidesSectorsOnlyWhereItRisesBetweenThem)
{
    auto flat = [](float, float) { return 0.0f; };
    auto ridge = [](float x, float) { return std::max(0.0f, 100.0f - std::fabs(x - 32) * 20); };
    auto box = [](float x0, float x1) { return Box(Vector3(x0, -10, 0), Vector3(x1, 10, 16)); };
    // The boxes reach up to y = 10 and the ridge to 100, between x = 27 and 37. Boxes that share a
    // face see each other even though that face, at x = 32, is where the ridge peaks.
    struct Case
    {
        const char* name;
        std::function<float(float, float)> height;
        bool terrain;
        Box a, b;
        bool visible;
    } cases[] = {
        {"flat ground, boxes above it", flat, true, box(0, 16), box(48, 64), true},
        {"a ridge higher than both", ridge, true, box(0, 16), box(48, 64), false},
        {"siblings sharing a face", ridge, true, box(0, 32), box(32, 64), true},
        {"no terrain", ridge, false, box(0, 16), box(48, 64), true},
    };
    for (const Case& c : cases)
    {
        // Removes the terrain of the case before, so that the last case runs without one.
        pScene->DestroyTerrain();
        if (c.terrain)
        {
            ASSERT_NE(MakeTerrain(0, 0, 64, 16, 65, c.height), nullptr);
        }
        // Sectors 1 and 2 are the boxes under test. Three sectors are too few for stored sets, so
        // the answer has to come from the terrain.
        std::vector<SectorEntry> entries = {{kNone, 1, 2, box(0, 64)}, {0, kNone, kNone, c.a}, {0, kNone, kNone, c.b}};
        ASSERT_TRUE(LoadSection(*pSectors, SectorSection(entries)));
        EXPECT_EQ(pSectors->ComputeIfSectorsAreMutuallyVisible(1, 2), c.visible) << c.name;
    }
}

TEST_F(SceneSectors, RebuiltSetsHideTheFarSideOfARidge)
{
    ASSERT_NE(MakeTerrain(0, 0, 64, 16, 65, [](float x, float) { return std::max(0.0f, 100.0f - std::fabs(x - 32) * 20); }),
              nullptr);
    ASSERT_TRUE(pSectors->RebuildPVS());
    int32_t left = pSectors->FindSector(Vector3(4, 1, 8));
    int32_t right = pSectors->FindSector(Vector3(60, 1, 8));
    // IsSectorVisible answers true for -1, so a failed lookup has to be ruled out before the
    // visibility checks mean anything.
    ASSERT_NE(left, -1);
    ASSERT_NE(right, -1);
    // Checked both ways, because each sector has a set of its own.
    EXPECT_FALSE(pSectors->IsSectorVisible(left, right));
    EXPECT_FALSE(pSectors->IsSectorVisible(right, left));
    EXPECT_TRUE(pSectors->IsSectorVisible(left, left));
    // An inner sector sees what either child sees: the root sees everything.
    for (uint32_t j = 0; j < pSectors->GetSectorCount(); ++j)
        EXPECT_TRUE(pSectors->IsSectorVisible(0, static_cast<int32_t>(j)));
    // Re-sectorizing drops the sets.
    ASSERT_TRUE(pSectors->Sectorize());
    // Without sets everything is visible again, so RebuildPVS is needed after Sectorize before
    // anything is hidden.
    EXPECT_TRUE(pSectors->IsSectorVisible(left, right));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
