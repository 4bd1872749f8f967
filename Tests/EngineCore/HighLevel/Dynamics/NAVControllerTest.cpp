/*
 * Puts an object with a NAVController on small navigation grids and checks its path, speed,
 * position and the occupied flags it leaves on nodes. Setting the current node moves the object
 * there and marks the node; setting a target just records it, and the path is searched in the next
 * frame. Each frame then raises the speed and moves the object along a curve through the path,
 * with the next node marked as well. Grid and walker are shared through the fixture, so MakeWalker
 * has to run before Position is read.
 */
#include "EngineCore/HighLevel/Dynamics/NAVController.h"

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "../Scene/SceneNavigationTestSupport.h"
#include "../Scene/SceneTestSupport.h"

#include <cmath>
#include <set>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The same value stands for no node and, in GetCurrentCluster, for no cluster.
constexpr uint32_t kNone = NAVController::kNoNode;

class NAVControllerTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        pGrid = pScene->GetNavigationManager();
        ASSERT_NE(pGrid, nullptr);
    }
    // An object of the scene with a navigation controller.
    NAVController* MakeWalker()
    {
        // Another call replaces pWalker, and Position follows the latest walker.
        pWalker = Create();
        EXPECT_TRUE(pWalker->CreateNAVController());
        return pWalker->GetNAVController();
    }
    // The nodes that carry the occupied flag.
    std::set<uint32_t> Occupied() const
    {
        // The whole grid is scanned, not just the nodes the walker knows, so that a mark left
        // behind on an old node is found too.
        std::set<uint32_t> nodes;
        for (uint32_t i = 0; i < pGrid->GetNodeCount(); ++i)
            if (pGrid->GetNodeAt(i).iFlags & SceneNavigationManager::kNodeFlagOccupied)
                nodes.insert(i);
        return nodes;
    }
    const Vector3& Position() const { return pWalker->GetTransform().GetTranslation(); }
    // Index of the node at lattice point (x, z) of a flat grid.
    uint32_t NodeAt(float x, float z) const
    {
        return pGrid->FindNearestNode(Vector3(x, 0, z));
    }

    SceneNavigationManager* pGrid = nullptr;
    Object* pWalker = nullptr;
};

TEST_F(NAVControllerTest, WalksALineWithTheSpeedRampAndMovesItsMarks)
{
    MakeNavigationBlock(*pGrid, 5, 1);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(0);
    EXPECT_EQ(Position(), Vector3(0, 0, 0));
    EXPECT_EQ(Occupied(), std::set<uint32_t>{0});
    ASSERT_TRUE(nav->SetTargetNode(4));

    // The scene's frame runs the controller: half the acceleration per second.
    for (float expected : {0.05f, 0.10f, 0.15f})
    {
        // With the starting acceleration of 1 a frame of 0.1 s adds 0.5 * 1 * 0.1 = 0.05 to the
        // speed.
        pScene->RunOneFrame(0.1f);
        EXPECT_NEAR(nav->GetSpeed(), expected, 1e-6f);
    }
    EXPECT_EQ(nav->GetNextNode(), 1u);
    EXPECT_EQ(Occupied(), (std::set<uint32_t>{0, 1}));
    EXPECT_GT(Position().x, 0.0f);
    EXPECT_NEAR(nav->GetVelocity().x, 0.15f, 1e-5f);

    // An acceleration of 20 adds 1 to the speed per frame, so the rest of the row takes few
    // frames.
    nav->SetAcceleration(20.0f);
    float lastX = Position().x;
    int frames = 0;
    // The frame count ends the loop if the walker gets stuck; the assertion after it then reports
    // the failure.
    while (nav->GetCurrentNode() != 4 && frames++ < 200)
    {
        const float distance = nav->GetTargetDistance();
        pScene->RunOneFrame(0.1f);
        EXPECT_LE(nav->GetSpeed(), 10.0f);
        // Only the current and next nodes carry marks.
        EXPECT_EQ(Occupied(), (std::set<uint32_t>{nav->GetCurrentNode(), nav->GetNextNode()}));
        // The checks below are for a walker still under way. In the arriving frame the object is
        // not moved, so x and the distance need not change.
        if (nav->GetCurrentNode() == 4)
            break;
        EXPECT_GE(Position().x, lastX);
        EXPECT_EQ(Position().y, 0.0f);
        EXPECT_EQ(Position().z, 0.0f);
        EXPECT_LT(nav->GetTargetDistance(), distance);
        lastX = Position().x;
    }
    ASSERT_EQ(nav->GetCurrentNode(), 4u);
    EXPECT_EQ(nav->GetPreviousNode(), 3u);
    // The frame that passes the last node does not move the object.
    EXPECT_EQ(Position().x, lastX);
    EXPECT_LT(Position().x, 4.0f);
    // One mark is left because current and next node are both 4 on arrival.
    EXPECT_EQ(Occupied(), std::set<uint32_t>{4});
    EXPECT_EQ(nav->GetTargetNode(), 4u);

    // The target outlives the arrival by one frame. Until this frame runs, a caller can see target
    // and current node being equal.
    pScene->RunOneFrame(0.1f);
    EXPECT_EQ(nav->GetTargetNode(), kNone);
    EXPECT_EQ(nav->GetSpeed(), 0.0f);
    EXPECT_EQ(nav->GetTargetDistance(), 0.0f);
}

TEST_F(NAVControllerTest, MovesOnACatmullRomCurveThroughThePath)
{
    // An L-shaped corridor: (0, 0), (1, 0), (2, 0), (2, 1), (2, 2). The search goes
    // (0, 0), (1, 0), then diagonally to (2, 1), then (2, 2).
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(2, 0, 1), Vector3(2, 0, 2)})
        AddNavigationNode(*pGrid, p.x, p.y, p.z);
    // Nodes added one by one are connected by Remesh, so it has to run before a path is asked for.
    pGrid->Remesh();
    NAVController* nav = MakeWalker();
    nav->SetYOffset(0.5f);
    nav->SetCurrentNode(NodeAt(0, 0));
    nav->SetAcceleration(4.0f);
    ASSERT_TRUE(nav->SetTargetNode(NodeAt(2, 2)));
    // One frame of 0.5 s: speed 1, step 0.5, half way to (1, 0). Without a node before
    // the start the curve's first point repeats the start, and at t = 0.5 a
    // Catmull-Rom segment is at (-p0 + 9 p1 + 9 p2 - p3) / 16.
    pScene->RunOneFrame(0.5f);
    EXPECT_EQ(nav->GetNextNode(), NodeAt(1, 0));
    // The path holds the nodes still ahead, (1, 0), (2, 1) and (2, 2), without the start.
    ASSERT_EQ(nav->GetPath().GetCount(), 3u);
    EXPECT_FLOAT_EQ(nav->GetProgress(), 0.5f);
    // With p0 = p1 = (0, 0), p2 = (1, 0) and p3 = (2, 1), x is (9 - 2) / 16 = 0.4375 and z is -1 /
    // 16, a small swing away from the coming turn. The weights add up to 16, so the height offset
    // comes through unchanged at 0.5.
    const Vector3 expected((9.0f * 1 - 2) / 16.0f, 0.5f, -1.0f / 16.0f);
    EXPECT_NEAR(Position().x, expected.x, 1e-6f);
    EXPECT_NEAR(Position().y, expected.y, 1e-6f);
    EXPECT_NEAR(Position().z, expected.z, 1e-6f);
    // The velocity has the direction of the move but the length of the speed. The straight move is
    // only about 0.44 long, so dividing it by the 0.5 s would give 0.88 and not 1.
    EXPECT_NEAR(nav->GetVelocity().GetLength(), 1.0f, 1e-5f);
    EXPECT_NEAR(nav->GetVelocity().x / nav->GetVelocity().z, expected.x / expected.z, 1e-4f);
    // The target distance is the straight line to the last node, not the length of the path.
    EXPECT_NEAR(nav->GetTargetDistance(), (Vector3(2, 0, 2) - expected).GetLength(), 1e-5f);
}

TEST_F(NAVControllerTest, TargetsMustLieInTheCurrentCluster)
{
    // Two clusters: a row of three and a lone node at x = 10 (index 3).
    MakeNavigationBlock(*pGrid, 3, 1);
    AddNavigationNode(*pGrid, 10, 0, 0);
    pGrid->Remesh();
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(0);
    EXPECT_EQ(nav->GetCurrentCluster(), pGrid->GetNodeAt(0).iCluster);

    ASSERT_TRUE(nav->SetTargetNode(2));
    pScene->RunOneFrame(0.1f);
    const float speed = nav->GetSpeed();
    ASSERT_GT(speed, 0.0f);
    // The same target again keeps the motion.
    EXPECT_TRUE(nav->SetTargetNode(2));
    // A caller may set the same target in every frame: the speed is kept, where a new target would
    // reset it to 0.
    EXPECT_EQ(nav->GetSpeed(), speed);

    const struct
    {
        const char* what;
        uint32_t node;
        bool accepted;
        uint32_t target;
    } cases[] = {
        {"another cluster", 3, false, kNone},
        {"past the nodes", 4, false, kNone},
        {"far past the nodes", 0x7FFFFFFF, false, kNone},
        {"same cluster", 1, true, 1},
        {"none", kNone, true, kNone},
    };
    for (const auto& c : cases)
    {
        // Each row starts with an accepted target, so a refused one is seen to drop the old target
        // along with speed and path, not to leave it in place. Asking for no node is accepted and
        // is the way to stop.
        ASSERT_TRUE(nav->SetTargetNode(2)) << c.what;
        EXPECT_EQ(nav->SetTargetNode(c.node), c.accepted) << c.what;
        EXPECT_EQ(nav->GetTargetNode(), c.target) << c.what;
        EXPECT_EQ(nav->GetSpeed(), 0.0f) << c.what;
        EXPECT_EQ(nav->GetPath().GetCount(), 0u) << c.what;
    }
}

TEST_F(NAVControllerTest, NodeIndexesOutsideTheGridChangeNothing)
{
    MakeNavigationBlock(*pGrid, 3, 1);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(1);
    // Index 3 is the first one past the three nodes, which catches a bound that is off by one.
    nav->SetCurrentNode(3);
    nav->SetCurrentNode(0xFFFFFFFE);
    EXPECT_EQ(nav->GetCurrentNode(), 1u);
    EXPECT_EQ(Position(), Vector3(1, 0, 0));
    EXPECT_EQ(Occupied(), std::set<uint32_t>{1});

    // Taken off every node: no marks, no cluster, the object stays.
    nav->SetCurrentNode(kNone);
    EXPECT_EQ(nav->GetCurrentNode(), kNone);
    EXPECT_EQ(nav->GetCurrentCluster(), kNone);
    EXPECT_TRUE(Occupied().empty());
    EXPECT_EQ(Position(), Vector3(1, 0, 0));
}

TEST_F(NAVControllerTest, AGridReloadedSmallerMakesTheControllerForgetItsNodes)
{
    MakeNavigationBlock(*pGrid, 6, 1);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(3);
    ASSERT_TRUE(nav->SetTargetNode(5));
    nav->SetAcceleration(10.0f);
    // Half of 10 for 0.3 s gives speed 1.5 and a move of about 0.45, so the walker is between
    // nodes 3 and 4 when the grid is replaced.
    pScene->RunOneFrame(0.3f);
    ASSERT_EQ(nav->GetNextNode(), 4u);

    pGrid->Clear();
    MakeNavigationBlock(*pGrid, 2, 1);
    const Vector3 before = Position();
    // The new grid has nodes 0 and 1 while the controller still holds 3, 4 and 5. Cutting the path
    // at this point must not look those up in the grid.
    nav->SetPathMaxLength(1.0f);
    pScene->RunOneFrame(0.1f);
    // The frame finds the stored indexes past the end and drops them all. The object stays where
    // it was, and no node of the new grid is marked for it.
    EXPECT_EQ(nav->GetCurrentNode(), kNone);
    EXPECT_EQ(nav->GetTargetNode(), kNone);
    EXPECT_EQ(nav->GetNextNode(), kNone);
    EXPECT_EQ(nav->GetPath().GetCount(), 0u);
    EXPECT_EQ(Position(), before);
    EXPECT_TRUE(Occupied().empty());
    EXPECT_TRUE(nav->Reinit());
}

TEST_F(NAVControllerTest, PathMaxLengthCutsThePath)
{
    MakeNavigationBlock(*pGrid, 6, 1);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(0);
    nav->SetPathMaxLength(2.5f);
    // The target is accepted as given; the cut comes with the path search in the next frame, which
    // is when GetTargetNode changes from 5 to 2.
    ASSERT_TRUE(nav->SetTargetNode(5));
    pScene->RunOneFrame(0.1f);
    // Steps of 1 from the start: 1 and 2 fit, 3 does not; the far end is the target.
    EXPECT_EQ(nav->GetTargetNode(), 2u);
    ASSERT_EQ(nav->GetPath().GetCount(), 2u);
    // The path is stored from the far end, so element 0 is the target and the next node comes
    // last.
    EXPECT_EQ(nav->GetPath()[0], 2u);

    // Cutting the path being followed: only the next node is left.
    nav->SetPathMaxLength(0.5f);
    EXPECT_EQ(nav->GetTargetNode(), 1u);
    EXPECT_EQ(nav->GetPath().GetCount(), 1u);

    // A maximum of 0 cuts a new path to the current node alone: no move, and the
    // target is cleared in the next frame.
    nav->SetCurrentNode(3);
    nav->SetPathMaxLength(0.0f);
    ASSERT_TRUE(nav->SetTargetNode(5));
    pScene->RunOneFrame(0.1f);
    EXPECT_EQ(nav->GetTargetNode(), 3u);
    EXPECT_EQ(Position(), Vector3(3, 0, 0));
    pScene->RunOneFrame(0.1f);
    EXPECT_EQ(nav->GetTargetNode(), kNone);
    EXPECT_EQ(Position(), Vector3(3, 0, 0));
}

TEST_F(NAVControllerTest, HeightOffsetLiftsTheObjectAtOnce)
{
    MakeNavigationBlock(*pGrid, 3, 1, 1.0f);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(1);
    EXPECT_EQ(Position(), Vector3(1, 1, 0));
    // The nodes lie at height 1, so the offset of 2 puts the object at 3 without a frame being
    // run.
    nav->SetYOffset(2.0f);
    EXPECT_EQ(Position(), Vector3(1, 3, 0));
    pWalker->GetTransform().SetTranslation(Vector3(1, 7, 0), Transform::kParentSpace);
    // Setting the offset it already has does nothing, so the height of 7 given from outside is
    // kept.
    nav->SetYOffset(2.0f);
    EXPECT_EQ(Position(), Vector3(1, 7, 0));
    // Placing the object on a node keeps the offset.
    nav->SetCurrentNode(2);
    EXPECT_EQ(Position(), Vector3(2, 3, 0));
    ASSERT_TRUE(nav->SetTargetNode(0));
    pScene->RunOneFrame(0.5f);
    EXPECT_LT(Position().x, 2.0f);
    EXPECT_FLOAT_EQ(Position().y, 3.0f);
}

TEST_F(NAVControllerTest, ReinitReleasesTheNodesAndRestoresTheSettings)
{
    MakeNavigationBlock(*pGrid, 4, 1);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(0);
    nav->SetYOffset(1.5f);
    nav->SetAcceleration(3.0f);
    nav->SetSpeedLimit(4.0f);
    nav->SetPathMaxLength(9.0f);
    ASSERT_TRUE(nav->SetTargetNode(3));
    pScene->RunOneFrame(0.2f);
    ASSERT_EQ(Occupied(), (std::set<uint32_t>{0, 1}));

    EXPECT_TRUE(nav->Reinit());
    EXPECT_TRUE(Occupied().empty());
    EXPECT_EQ(nav->GetCurrentNode(), kNone);
    EXPECT_EQ(nav->GetNextNode(), kNone);
    EXPECT_EQ(nav->GetTargetNode(), kNone);
    EXPECT_EQ(nav->GetPath().GetCount(), 0u);
    EXPECT_EQ(nav->GetSpeed(), 0.0f);
    EXPECT_EQ(nav->GetAcceleration(), 1.0f);
    EXPECT_EQ(nav->GetSpeedLimit(), 10.0f);
    EXPECT_EQ(nav->GetPathMaxLength(), 3.4028235e38f);
    // The height offset is the one setting here that Reinit keeps; acceleration, speed limit and
    // path length return to their starting values, the last being the largest float.
    EXPECT_EQ(nav->GetYOffset(), 1.5f);

    // Destroying the controller lets go of its nodes too.
    nav->SetCurrentNode(2);
    ASSERT_EQ(Occupied(), std::set<uint32_t>{2});
    pWalker->DestroyNAVController();
    EXPECT_TRUE(Occupied().empty());
}

TEST_F(NAVControllerTest, ShortFramesAndObjectsOutsideScenesDoNothing)
{
    MakeNavigationBlock(*pGrid, 3, 1);
    NAVController* nav = MakeWalker();
    nav->SetCurrentNode(0);
    ASSERT_TRUE(nav->SetTargetNode(2));
    // A frame this short is skipped as a success: no path is searched and the speed stays at 0.
    EXPECT_TRUE(nav->RunOneFrame(1e-6f));
    EXPECT_EQ(nav->GetSpeed(), 0.0f);
    EXPECT_EQ(nav->GetPath().GetCount(), 0u);

    Object* loose = MakeLoose();
    ASSERT_TRUE(loose->CreateNAVController());
    NAVController* outside = loose->GetNAVController();
    // Outside a scene there is no grid to look nodes up in, so node calls are ignored or refused.
    // The offset is still stored, but it does not move the object.
    outside->SetCurrentNode(1);
    EXPECT_EQ(outside->GetCurrentNode(), kNone);
    EXPECT_FALSE(outside->SetTargetNode(1));
    outside->SetNearestCurrentNode();
    outside->SetYOffset(2.0f);
    EXPECT_EQ(outside->GetYOffset(), 2.0f);
    EXPECT_EQ(loose->GetTransform().GetTranslation(), Vector3());
    EXPECT_TRUE(outside->RunOneFrame(0.1f));
    // This object does not belong to the scene, so the test has to let go of it itself.
    loose->Release();
}

TEST_F(NAVControllerTest, NearestCurrentNodeAndCopies)
{
    MakeNavigationBlock(*pGrid, 4, 3);
    NAVController* nav = MakeWalker();
    // The nearest lattice point to (2.2, 0.3, 0.9) is (2, 0, 1), and the object is moved onto it,
    // height included.
    pWalker->GetTransform().SetTranslation(Vector3(2.2f, 0.3f, 0.9f), Transform::kParentSpace);
    nav->SetNearestCurrentNode();
    ASSERT_EQ(nav->GetCurrentNode(), NodeAt(2, 1));
    EXPECT_EQ(Position(), Vector3(2, 0, 1));
    nav->SetYOffset(1.0f);
    nav->SetAcceleration(6.0f);
    nav->SetSpeedLimit(3.0f);
    nav->SetPathMaxLength(5.0f);
    ASSERT_TRUE(nav->SetTargetNode(NodeAt(0, 0)));
    // The frame gives the original a path, a next node and some speed, so the checks below can
    // tell what is copied from what is left out.
    pScene->RunOneFrame(0.2f);
    const std::set<uint32_t> marks = Occupied();

    // A copy takes current node, speed, target, acceleration and speed limit only.
    Object* copy = Create();
    ASSERT_TRUE(copy->Copy(*pWalker, true));
    NAVController* copied = copy->GetNAVController();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetCurrentNode(), nav->GetCurrentNode());
    EXPECT_EQ(copied->GetTargetNode(), nav->GetTargetNode());
    EXPECT_EQ(copied->GetSpeed(), nav->GetSpeed());
    EXPECT_EQ(copied->GetAcceleration(), 6.0f);
    EXPECT_EQ(copied->GetSpeedLimit(), 3.0f);
    EXPECT_EQ(copied->GetYOffset(), 0.0f);
    EXPECT_EQ(copied->GetPathMaxLength(), 3.4028235e38f);
    // The copy has a target but neither path nor next node, so it does not share the original's
    // progress. The marks on the grid are the same as before copying.
    EXPECT_EQ(copied->GetPath().GetCount(), 0u);
    EXPECT_EQ(copied->GetNextNode(), kNone);
    EXPECT_EQ(copied->GetCurrentCluster(), kNone);
    EXPECT_EQ(Occupied(), marks);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
