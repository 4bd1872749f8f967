// The navigation package on a scene whose grid has two clusters: its rows, the neutral
// answers to arguments that name nothing, and an object walked over the nodes.
#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Navigation.h"
#include "../../Scene/SceneNavigationTestSupport.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"

#include <cstring>
#include <iterator>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Each row is a function name, its results and its arguments as text, with an empty result text
// for functions that return nothing. ExpectPackageRows holds the registered table against them, so
// a changed signature has to be changed here as well.
const ScriptPackageRow kNavigationRows[] = {
    {"setTargetNode", "bOK", "hObject, hNode"},
    {"setAcceleration", "", "hObject, nAccel"},
    {"setSpeedLimit", "", "hObject, nLimit"},
    {"setHeightOffset", "", "hObject, nHeight"},
    {"getNode", "hNode", "hObject"},
    {"getTargetNode", "hNode", "hObject"},
    {"getTargetNodeDistance", "nDistance", "hObject"},
    {"getSpeed", "nSpeed", "hObject"},
    {"getVelocity", "vx, vy, vz", "hObject"},
    {"setRandomTargetNode", "bOK", "hObject"},
    {"setNearestTargetNode", "bOK", "hObject, hOtherObject"},
    {"setNearestNode", "bOK", "hObject, hOtherObject"},
    {"setPathMaxLength", "", "hObject, nMaxLength"},
    {"enableNodesInBox", "", "hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable"},
    {"enableNode", "", "hScene, hNode, bEnable"},
    {"getNodeTranslation", "x, y, z", "hScene, hNode"},
    {"isNodeOnBorder", "bYes", "hScene, hNode"},
    {"isNodeEnabled", "bYes", "hScene, hNode"},
};

// Cluster A: a 3 x 3 block of spacing 5 at height 5, nodes 0 to 8 (x, then z, in
// steps of 5); cluster B: two nodes at (30, 0, 0) and (35, 0, 0), nodes 9 and 10.
class NavigationPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the kernel and the Lua state used below belong to it.
        ScriptPackageFixture::SetUp();
        pScene = oKernel.GetSceneFactory()->CreatePersistantScene(String("Navigation"));
        ASSERT_NE(pScene, nullptr);
        pGrid = pScene->GetNavigationManager();
        ASSERT_NE(pGrid, nullptr);
        pGrid->SetPrecision(5.0f);
        MakeNavigationBlock(*pGrid, 3, 3, 5.0f);
        AddNavigationNode(*pGrid, 30, 0, 0);
        AddNavigationNode(*pGrid, 35, 0, 0);
        // The cluster numbers are compared only after this step has run over the finished set of
        // nodes.
        pGrid->Remesh();
        ASSERT_EQ(pGrid->GetNodeCount(), 11u);
        // The tests below depend on nodes 0 and 9 being unreachable from each other; if the gap
        // between the blocks were bridged, targets they expect to be refused would be valid.
        ASSERT_NE(pGrid->GetNodeAt(0).iCluster, pGrid->GetNodeAt(9).iCluster);
        // The cast makes the argument an integer, where a bare 0 could also stand for a null
        // pointer.
        pWalker = pScene->CreateObject(uint32_t(0));
        pMarker = pScene->CreateObject(uint32_t(0));
        ASSERT_NE(pWalker, nullptr);
        ASSERT_NE(pMarker, nullptr);
        // These names are the globals through which the Lua chunks in the tests reach the scene
        // and its two objects.
        SetHandle("hScene", AIStack::kHandleKindScene, pScene);
        SetHandle("walker", AIStack::kHandleKindObject, pWalker);
        SetHandle("marker", AIStack::kHandleKindObject, pMarker);
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has stopped at a failed assertion, when the scene may
        // never have been created. It is released before the base takes down the rest.
        if (pScene)
            pScene->Release();
        ScriptPackageFixture::TearDown();
    }
    // The results of a call, each through tostring, joined by ",".
    std::string Results(const std::string& call)
    {
        // select ( '#', ... ) counts nil results too, so three nils become nil,nil,nil and no
        // result at all becomes an empty text. The extra parentheses around the inner select cut
        // it to one value, since it would otherwise return the whole remainder.
        return Run("local function join ( ... ) local text = '' for i = 1, select ( '#', ... ) do "
                   "text = text .. ( i > 1 and ',' or '' ) .. tostring ( ( select ( i, ... ) ) ) end return text end "
                   "result = join ( " +
                   call + " )");
    }
    // Null until something gives the walker a controller, which the tests use to see whether a
    // call created one.
    NAVController* Controller() const { return pWalker->GetNAVController(); }

    Scene* pScene = nullptr;
    SceneNavigationManager* pGrid = nullptr;
    Object* pWalker = nullptr;
    Object* pMarker = nullptr;
};

TEST_F(NavigationPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    // The lambda lends the helper this fixture's Eval, so it can evaluate expressions in the same
    // Lua state.
    ExpectPackageRows(oAIScriptAPI_Navigation, kNavigationRows, std::size(kNavigationRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    EXPECT_EQ(oAIScriptAPI_Navigation.GetConstantsCount(), 0u);
}

TEST_F(NavigationPackage, RowsFollowTheControllerAndTheGrid)
{
    // Node 0 at (0, 5, 0) is now the nearest: its squared distance is 1 + 25 + 1 = 27, against 42
    // for its neighbours at spacing 5.
    pMarker->GetTransform().SetTranslation(Vector3(1, 0, 1), Transform::kParentSpace);
    // Without a controller nothing acts and only setNearestNode makes one.
    EXPECT_EQ(Results("navigation.getNode ( walker )"), "nil");
    EXPECT_EQ(Results("navigation.setTargetNode ( walker, 1 )"), "false");
    EXPECT_EQ(Results("navigation.setNearestTargetNode ( walker, marker )"), "false");
    EXPECT_EQ(Results("navigation.setRandomTargetNode ( walker )"), "false");
    // The empty text means that no value came back, which differs from the nil that getNode
    // answers.
    EXPECT_EQ(Results("navigation.setSpeedLimit ( walker, 3 )"), "");
    // Checked before setNearestNode, so a controller found here could only come from one of the
    // calls above.
    EXPECT_EQ(Controller(), nullptr);
    EXPECT_EQ(Results("navigation.setNearestNode ( walker, marker )"), "true");
    ASSERT_NE(Controller(), nullptr);
    EXPECT_EQ(Results("navigation.getNode ( walker )"), "0");
    EXPECT_EQ(Results("navigation.getTargetNode ( walker )"), "nil");
    // Taking a node also places the object on it; the walker now stands at node 0.
    EXPECT_EQ(pWalker->GetTransform().GetTranslation(), Vector3(0, 5, 0));

    // The cases share one walker and one grid and run in order, so a row may depend on those
    // before it: the nil for getTargetNode follows from the refused node 9 in the first row.
    struct Case
    {
        const char* sChunk;   // run first
        const char* sCall;    // then its results
        const char* sAnswer;
    };
    // Nodes are numbered along z first, so node 5 is column 1, row 2, at 5,5,10, and 10.9 loses
    // its fraction and names node 10. In the box from 10,0,10 to 0,5,0 the whole block lies on the
    // upper face at height 5 and is switched off, while node 9 at x = 30 stays enabled.
    const Case cases[] = {
        // Another cluster's node clears the target, also after one was set.
        {"navigation.setTargetNode ( walker, 8 )", "navigation.setTargetNode ( walker, 9 )", "false"},
        {"", "navigation.getTargetNode ( walker )", "nil"},
        {"", "navigation.setTargetNode ( walker, 11 )", "false"},
        {"", "navigation.setTargetNode ( walker, 4 )", "true"},
        {"", "navigation.getTargetNode ( walker )", "4"},
        // Nearest target and random target stay in the cluster.
        {"", "navigation.setNearestTargetNode ( walker, marker )", "true"},
        {"", "navigation.getTargetNode ( walker )", "0"},
        {"", "navigation.setRandomTargetNode ( walker ) and navigation.getTargetNode ( walker ) < 9", "true"},
        // Grid rows on the node count and beyond: nothing.
        {"navigation.enableNode ( hScene, 11, false )", "navigation.getNodeTranslation ( hScene, 11 )",
         "nil,nil,nil"},
        {"", "navigation.isNodeEnabled ( hScene, 11 )", "false"},
        {"", "navigation.isNodeOnBorder ( hScene, 11 )", "false"},
        {"", "navigation.getNodeTranslation ( hScene, 5 )", "5,5,10"},
        {"", "navigation.getNodeTranslation ( hScene, 10.9 )", "35,0,0"},
        {"", "navigation.isNodeOnBorder ( hScene, 4 )", "false"},
        {"", "navigation.isNodeOnBorder ( hScene, 0 )", "true"},
        {"navigation.enableNode ( hScene, 4, false )", "navigation.isNodeEnabled ( hScene, 4 )", "false"},
        {"navigation.enableNode ( hScene, 4, true )", "navigation.isNodeEnabled ( hScene, 4 )", "true"},
        // Corners in any order; faces included.
        {"navigation.enableNodesInBox ( hScene, 10, 0, 10, 0, 5, 0, false )",
         "navigation.isNodeEnabled ( hScene, 8 ), navigation.isNodeEnabled ( hScene, 0 ), "
         "navigation.isNodeEnabled ( hScene, 9 )",
         "false,false,true"},
        {"navigation.enableNodesInBox ( hScene, 0, 5, 0, 10, 5, 10, true )",
         "navigation.isNodeEnabled ( hScene, 8 ), navigation.isNodeEnabled ( hScene, 0 )", "true,true"},
        {"navigation.enableNodesInBox ( nil, 0, 0, 0, 100, 100, 100, false )",
         "navigation.isNodeEnabled ( hScene, 3 )", "true"},
    };
    for (const Case& c : cases)
    {
        // An empty chunk means that the call is checked against the state left by the previous
        // row.
        if (std::strlen(c.sChunk) > 0)
        {
            ASSERT_EQ(Run(std::string(c.sChunk) + " result = 1"), "1") << c.sChunk;
        }
        EXPECT_EQ(Results(c.sCall), c.sAnswer) << c.sChunk << " / " << c.sCall;
    }

    // The same target twice keeps the speed.
    ASSERT_EQ(Results("navigation.setTargetNode ( walker, 8 )"), "true");
    // One frame is needed for the controller to pick up speed; without it the comparisons below
    // would only hold 0 against 0.
    pScene->RunOneFrame(0.1f);
    const float speed = Controller()->GetSpeed();
    ASSERT_GT(speed, 0.0f);
    // The speed went through tostring and back, which can drop digits, hence the comparison with a
    // small tolerance.
    EXPECT_FLOAT_EQ(float(std::stod(Results("navigation.getSpeed ( walker )"))), speed);
    EXPECT_EQ(Results("navigation.setTargetNode ( walker, 8 )"), "true");
    // Exact equality: naming the current target again must not restart the movement.
    EXPECT_EQ(Controller()->GetSpeed(), speed);
    EXPECT_EQ(Results("navigation.setTargetNode ( walker, 9 )"), "false");
    // A refused target also stops the object at once, without waiting for another frame.
    EXPECT_EQ(Controller()->GetSpeed(), 0.0f);
    EXPECT_EQ(Results("navigation.getVelocity ( walker )"), "0,0,0");

    // Limits: not above 0 stores 0; the acceleration is kept as given.
    ASSERT_EQ(Run("navigation.setSpeedLimit ( walker, -5 ) navigation.setAcceleration ( walker, -5 ) "
                  "navigation.setPathMaxLength ( walker, 12 ) result = 1"),
              "1");
    EXPECT_EQ(Controller()->GetSpeedLimit(), 0.0f);
    // Unlike the speed limit, a negative acceleration is not raised to 0.
    EXPECT_EQ(Controller()->GetAcceleration(), -5.0f);
    EXPECT_EQ(Controller()->GetPathMaxLength(), 12.0f);
    ASSERT_EQ(Run("navigation.setSpeedLimit ( walker, 7 ) result = 1"), "1");
    EXPECT_EQ(Controller()->GetSpeedLimit(), 7.0f);

    // The height offset moves the object once.
    const Vector3 standing = pWalker->GetTransform().GetTranslation();
    EXPECT_EQ(standing.y, 5.0f);
    // The second pass sets the same offset and expects the same position, so the offset is a
    // height to hold and not an amount added on each call.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(Run("navigation.setHeightOffset ( walker, 2 ) result = 1"), "1");
        EXPECT_EQ(pWalker->GetTransform().GetTranslation(), standing + Vector3(0, 2, 0)) << i;
    }
}

TEST_F(NavigationPackage, AnObjectWalksToItsTargetOverFrames)
{
    // The order matters, since setNearestNode creates the controller the other two act on.
    // setAcceleration returns nothing, which Lua adjusts to nil inside an expression, so the
    // comparison with nil keeps the chain of ands going.
    ASSERT_EQ(Results("navigation.setNearestNode ( walker, marker ) and "
                      "navigation.setAcceleration ( walker, 40 ) == nil and "
                      "navigation.setTargetNode ( walker, 8 )"),
              "true");
    // The distance stays 0 until a frame has run, even though a target is already set.
    EXPECT_EQ(Results("navigation.getTargetNodeDistance ( walker )"), "0");
    pScene->RunOneFrame(0.1f);
    // For comparison, the straight line across the block from node 0 to node 8 is about 14.1 long.
    EXPECT_GT(std::stod(Results("navigation.getTargetNodeDistance ( walker )")), 10.0);
    // The limit of 200 frames, 20 seconds of scene time, ends the loop if the walker never
    // arrives; the check after it then fails.
    for (int frame = 0; frame < 200 && Results("navigation.getNode ( walker )") != "8"; ++frame)
        pScene->RunOneFrame(0.1f);
    EXPECT_EQ(Results("navigation.getNode ( walker )"), "8");
    const Vector3 position = pWalker->GetTransform().GetTranslation();
    // The node counts as reached before the object stands exactly on it, so only a distance below
    // one spacing is required.
    EXPECT_LT((position - Vector3(10, 5, 10)).GetLength(), 5.0f);
    // The target is cleared by a further frame after arrival, so it must not be read before this
    // one has run.
    pScene->RunOneFrame(0.1f);
    EXPECT_EQ(Results("navigation.getTargetNode ( walker )"), "nil");
}

// Every row with values that name no object or scene, or an object without a
// controller: no Lua error, the neutral answers, no change to the grid.
TEST_F(NavigationPackage, ArgumentsThatNameNothingGetNeutralAnswers)
{
    // A light userdata that was not registered through SetHandle: it has the Lua type of a handle
    // but names nothing.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // An object handle that holds a null pointer, for rows that check the kind but might forget
    // the pointer.
    SetHandle("sceneAsObject", AIStack::kHandleKindObject, nullptr);
    // The @ marks the place of the first argument, the only one that varies; the others stay valid
    // so that they cannot cause the refusal. The box of 100 around the origin holds every node of
    // the grid, so a call that wrongly took effect would show in the flag check at the end.
    const char* const neutral[][2] = {
        {"navigation.setTargetNode ( @, 1 )", "false"},
        {"navigation.getNode ( @ )", "nil"},
        {"navigation.getTargetNode ( @ )", "nil"},
        {"navigation.getTargetNodeDistance ( @ )", "0"},
        {"navigation.getSpeed ( @ )", "0"},
        {"navigation.getVelocity ( @ )", "0,0,0"},
        {"navigation.setRandomTargetNode ( @ )", "false"},
        {"navigation.setNearestTargetNode ( @, marker )", "false"},
        {"navigation.setNearestNode ( @, marker )", "false"},
        {"navigation.getNodeTranslation ( @, 1 )", "nil,nil,nil"},
        {"navigation.isNodeOnBorder ( @, 0 )", "false"},
        {"navigation.isNodeEnabled ( @, 1 )", "false"},
        {"navigation.enableNode ( @, 1, false )", ""},
        {"navigation.enableNodesInBox ( @, -100, -100, -100, 100, 100, 100, false )", ""},
    };
    // 14 rows with 8 values each make 112 calls.
    for (const auto& row : neutral)
        for (const char* value : {"nil", "true", "1", "'text'", "{ }", "print", "noRecord", "sceneAsObject"})
        {
            std::string call = row[0];
            call.replace(call.find('@'), 1, value);
            EXPECT_EQ(Results(call), row[1]) << call;
        }
    // The walker has no controller: object rows answer as for an unknown object; the
    // scene rows do not take an object.
    for (uint32_t i = 0; i < oAIScriptAPI_Navigation.GetFunctionsCount(); ++i)
    {
        const std::string name = oAIScriptAPI_Navigation.GetFunctionAt(i)->pName;
        // This row would give the walker a controller, and the check for null after the loop could
        // no longer hold.
        if (name == "setNearestNode")
            continue;
        // Every row gets the walker and three copies of the value, however many arguments it
        // takes. The values cover wrong types, numbers outside the range of node indices, and
        // handles of the right and the wrong kind.
        for (const char* value : {"nil", "-1", "1e300", "'text'", "{ }", "print", "noRecord", "walker", "hScene"})
        {
            const std::string call = "navigation." + name + " ( walker, " + value + ", " + value + ", " + value + " )";
            // Only the absence of a Lua error is checked here; what the calls may have changed is
            // checked after the loop.
            EXPECT_EQ(Run(call + " result = 1"), "1") << call;
        }
    }
    EXPECT_EQ(Controller(), nullptr);
    // Neither the neutral rows nor the calls with a wrong first argument may have switched off a
    // node.
    for (uint32_t node = 0; node < pGrid->GetNodeCount(); ++node)
        EXPECT_FALSE(pGrid->GetNodeAt(node).iFlags & SceneNavigationManager::kNodeFlagDisabled) << node;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
