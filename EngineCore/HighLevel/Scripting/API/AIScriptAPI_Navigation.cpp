/*
 * Binds script functions that steer objects over a scene's grid of navigation nodes and that query
 * or switch the nodes themselves. Those that steer start from an object handle and work on its
 * navigation controller; those about nodes start from a scene handle and a node number. Finding a
 * random or nearest node joins the two: the grid proposes a node and the controller accepts it as
 * target or current node. An object needs a controller before it can be steered, and
 * setNearestNode is the function here that creates one. Bad handles or numbers give false, nil, 0
 * or no effect.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Navigation.h"

#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

Object* NavObjectAt(lua_State* L, int index)
{
    // The cast is sound only because the handle is asked for with the object kind, so the two must
    // be changed together.
    return static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
}

// The navigation controller of the object handle at index, or null (unknown handle, or
// an object without one).
NAVController* NavControllerAt(lua_State* L, int index)
{
    // The flag tells whether the object has a controller and is tested before the controller is
    // fetched; setNearestNode relies on the same flag.
    const Object* object = NavObjectAt(L, index);
    return object && (object->GetFlags() & Object::kFlagHasNAVController) ? object->GetNAVController() : nullptr;
}

// The node grid of the scene of the controller's object, or null.
SceneNavigationManager* NavGridOf(const NAVController& controller)
{
    // An object may be outside any scene, so the scene is tested as well as the object.
    const Object* object = controller.GetObject();
    return object && object->GetScene() ? object->GetScene()->GetNavigationManager() : nullptr;
}

// The grid of the scene handle at index, or null.
SceneNavigationManager* NavSceneGridAt(lua_State* L, int index)
{
    const auto* scene = static_cast<const Scene*>(Helper::GetHandle(L, index, AIStack::kHandleKindScene));
    return scene ? scene->GetNavigationManager() : nullptr;
}

// The node of the scene handle at index whose number is at nodeIndex, or null when the
// scene is unknown or the number is not below the node count.
SceneNavigationManager::Node* NavSceneNodeAt(lua_State* L, int index, int nodeIndex)
{
    SceneNavigationManager* grid = NavSceneGridAt(L, index);
    const uint32_t node = Helper::ReadUnsigned(L, nodeIndex);
    // The bound is checked before GetNodeAt is called: in a grid of 10 nodes, 9 is the last valid
    // number. The pointer leads to the grid's own node, so enableNode changes the grid by writing
    // through it.
    return grid && node < grid->GetNodeCount() ? &grid->GetNodeAt(node) : nullptr;
}

// A node number, exact below 2^24; nil for none.
int PushNavNode(lua_State* L, uint32_t node)
{
    // Script numbers are floats with 24 significant bits, so 16777217 would come back as 16777216,
    // another node.
    return node == NAVController::kNoNode ? Helper::PushNil(L) : Helper::PushNumber(L, float(node));
}

int AIScriptAPI_Navigation_setTargetNode(lua_State* L)
{
    NAVController* controller = NavControllerAt(L, 1);
    // False means no controller or a node that the controller refused; the script cannot tell
    // which.
    return Helper::PushBoolean(L, controller && controller->SetTargetNode(Helper::ReadUnsigned(L, 2)));
}

int AIScriptAPI_Navigation_setAcceleration(lua_State* L)
{
    // Goes on as read, unlike the speed limit below, which is kept from being negative.
    if (NAVController* controller = NavControllerAt(L, 1))
        controller->SetAcceleration(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Navigation_setSpeedLimit(lua_State* L)
{
    if (NAVController* controller = NavControllerAt(L, 1))
    {
        const float limit = Helper::ReadFloat(L, 2);
        // Negative limits become 0, so -3 gives 0 while 2.5 stays. A NaN fails the comparison and
        // becomes 0 as well.
        controller->SetSpeedLimit(limit > 0.0f ? limit : 0.0f);
    }
    return 0;
}

int AIScriptAPI_Navigation_setHeightOffset(lua_State* L)
{
    if (NAVController* controller = NavControllerAt(L, 1))
        controller->SetYOffset(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Navigation_getNode(lua_State* L)
{
    const NAVController* controller = NavControllerAt(L, 1);
    // An object without a controller and a controller without a current node both give nil.
    return PushNavNode(L, controller ? controller->GetCurrentNode() : NAVController::kNoNode);
}

int AIScriptAPI_Navigation_getTargetNode(lua_State* L)
{
    const NAVController* controller = NavControllerAt(L, 1);
    // Gives nil when there is no target, so a script can test this before it relies on the
    // distance below.
    return PushNavNode(L, controller ? controller->GetTargetNode() : NAVController::kNoNode);
}

int AIScriptAPI_Navigation_getTargetNodeDistance(lua_State* L)
{
    const NAVController* controller = NavControllerAt(L, 1);
    // 0 is also the answer without a controller, so on its own it does not prove that the object
    // has arrived.
    return Helper::PushNumber(L, controller ? controller->GetTargetDistance() : 0.0f);
}

int AIScriptAPI_Navigation_getSpeed(lua_State* L)
{
    const NAVController* controller = NavControllerAt(L, 1);
    return Helper::PushNumber(L, controller ? controller->GetSpeed() : 0.0f);
}

// Returns three results, x first, since Lua hands them to the script in the order they were
// pushed. The 3 must match the number of pushes.
int AIScriptAPI_Navigation_getVelocity(lua_State* L)
{
    const NAVController* controller = NavControllerAt(L, 1);
    const Vector3 velocity = controller ? controller->GetVelocity() : Vector3();
    Helper::PushNumber(L, velocity.x);
    Helper::PushNumber(L, velocity.y);
    Helper::PushNumber(L, velocity.z);
    return 3;
}

// Picks the node within the controller's current cluster, in the grid of the scene its own object
// is in.
int AIScriptAPI_Navigation_setRandomTargetNode(lua_State* L)
{
    NAVController* controller = NavControllerAt(L, 1);
    const SceneNavigationManager* grid = controller ? NavGridOf(*controller) : nullptr;
    if (!grid)
        return Helper::PushBoolean(L, false);
    const uint32_t node = grid->FindRandomNodeInCluster(controller->GetCurrentCluster());
    // The search can find nothing; the test on the left keeps that invalid index from reaching
    // SetTargetNode.
    return Helper::PushBoolean(L, node != SceneNavigationManager::kInvalidIndex && controller->SetTargetNode(node));
}

// The other object only lends its position. The grid and the cluster are those of the steered
// object, so the target is the closest node of its own cluster, even if a node of another cluster
// lies nearer.
int AIScriptAPI_Navigation_setNearestTargetNode(lua_State* L)
{
    NAVController* controller = NavControllerAt(L, 1);
    const Object* other = NavObjectAt(L, 2);
    const SceneNavigationManager* grid = controller && other ? NavGridOf(*controller) : nullptr;
    if (!grid)
        return Helper::PushBoolean(L, false);
    // The translation is the global one, so the other object may have a parent without putting the
    // search off.
    const uint32_t node =
        grid->FindNearestNodeInCluster(other->ComputeGlobalTranslation(), controller->GetCurrentCluster());
    return Helper::PushBoolean(L, node != SceneNavigationManager::kInvalidIndex && controller->SetTargetNode(node));
}

// Puts the object on the grid, creating its controller if needed, and is thus the usual first call
// before a target is set. The search covers the whole grid and not one cluster, as the object may
// not have a current node yet.
int AIScriptAPI_Navigation_setNearestNode(lua_State* L)
{
    Object* object = NavObjectAt(L, 1);
    const Object* other = NavObjectAt(L, 2);
    // Tested before a controller is created, so bad handles or an object outside a scene leave the
    // object unchanged.
    if (!object || !other || !object->GetScene())
        return Helper::PushBoolean(L, false);
    // The controller stays even when no node is found.
    if (!(object->GetFlags() & Object::kFlagHasNAVController) && !object->CreateNAVController())
        return Helper::PushBoolean(L, false);
    const SceneNavigationManager* grid = object->GetScene()->GetNavigationManager();
    const uint32_t node =
        grid ? grid->FindNearestNode(other->ComputeGlobalTranslation()) : SceneNavigationManager::kInvalidIndex;
    // Covers both a scene without a grid and a grid where nothing was found, since the missing
    // grid was turned into the same index above.
    if (node == SceneNavigationManager::kInvalidIndex)
        return Helper::PushBoolean(L, false);
    // No test for null is needed: the flag was set or the creation succeeded, or the function
    // would have returned.
    object->GetNAVController()->SetCurrentNode(node);
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_Navigation_setPathMaxLength(lua_State* L)
{
    if (NAVController* controller = NavControllerAt(L, 1))
        controller->SetPathMaxLength(Helper::ReadFloat(L, 2));
    return 0;
}

// Takes the scene, six coordinates and the switch, in that order, as arguments 1 to 8.
int AIScriptAPI_Navigation_enableNodesInBox(lua_State* L)
{
    SceneNavigationManager* grid = NavSceneGridAt(L, 1);
    if (!grid)
        return 0;
    // Corners (5, 0, 2) and (1, 3, 4) become a box from (1, 0, 2) to (5, 3, 4), though neither of
    // them is its lowest corner.
    const float a[3] = {Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3), Helper::ReadFloat(L, 4)};
    const float b[3] = {Helper::ReadFloat(L, 5), Helper::ReadFloat(L, 6), Helper::ReadFloat(L, 7)};
    // The corners may come in any order: each axis is ordered on its own.
    const Box box(Vector3(std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2])),
                  Vector3(std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2])));
    grid->EnableNodesInBox(box, Helper::ReadBoolean(L, 8));
    return 0;
}

int AIScriptAPI_Navigation_enableNode(lua_State* L)
{
    if (SceneNavigationManager::Node* node = NavSceneNodeAt(L, 1, 2))
    {
        // The stored bit means disabled, so enabling clears it and disabling sets it. Only that
        // bit changes, which keeps others such as the border flag. The ~ works on a widened int,
        // and the cast brings the mask back to 16 bits.
        if (Helper::ReadBoolean(L, 3))
            node->iFlags &= static_cast<uint16_t>(~SceneNavigationManager::kNodeFlagDisabled);
        else
            node->iFlags |= SceneNavigationManager::kNodeFlagDisabled;
    }
    return 0;
}

// Pushes three values either way, so a script that assigns x, y, z gets three nils for an unknown
// node.
int AIScriptAPI_Navigation_getNodeTranslation(lua_State* L)
{
    const SceneNavigationManager::Node* node = NavSceneNodeAt(L, 1, 2);
    if (!node)
    {
        Helper::PushNil(L);
        Helper::PushNil(L);
        // Each push helper returns the 1 result it pushed, so 2 more make the 3 results; the same
        // holds for the last line.
        return 2 + Helper::PushNil(L);
    }
    Helper::PushNumber(L, node->vPosition.x);
    Helper::PushNumber(L, node->vPosition.y);
    return 2 + Helper::PushNumber(L, node->vPosition.z);
}

int AIScriptAPI_Navigation_isNodeOnBorder(lua_State* L)
{
    const SceneNavigationManager::Node* node = NavSceneNodeAt(L, 1, 2);
    // An unknown node also gives false, so false does not show that the node exists.
    return Helper::PushBoolean(L, node && (node->iFlags & SceneNavigationManager::kNodeFlagBorder));
}

int AIScriptAPI_Navigation_isNodeEnabled(lua_State* L)
{
    const SceneNavigationManager::Node* node = NavSceneNodeAt(L, 1, 2);
    // The flag is inverted, but an unknown node still counts as not enabled.
    return Helper::PushBoolean(L, node && !(node->iFlags & SceneNavigationManager::kNodeFlagDisabled));
}
} // namespace

// The functions above do not use this object; they find controllers and grids through the handles
// they are given.
AIScriptAPI_Navigation oAIScriptAPI_Navigation;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Navigation::_aTheFunctions[] = {
    {"setTargetNode", AIScriptAPI_Navigation_setTargetNode, "bOK", "hObject, hNode",
     "Makes a node of the object's cluster the node it walks to", 0},
    {"setAcceleration", AIScriptAPI_Navigation_setAcceleration, "", "hObject, nAccel",
     "Sets how fast the object speeds up", 0},
    {"setSpeedLimit", AIScriptAPI_Navigation_setSpeedLimit, "", "hObject, nLimit",
     "Sets the highest speed of the object", 0},
    {"setHeightOffset", AIScriptAPI_Navigation_setHeightOffset, "", "hObject, nHeight",
     "Sets the height at which the object is kept above the nodes", 0},
    {"getNode", AIScriptAPI_Navigation_getNode, "hNode", "hObject", "The node the object stands on", 0},
    {"getTargetNode", AIScriptAPI_Navigation_getTargetNode, "hNode", "hObject", "The node the object walks to", 0},
    {"getTargetNodeDistance", AIScriptAPI_Navigation_getTargetNodeDistance, "nDistance", "hObject",
     "The distance from the object to its target node", 0},
    {"getSpeed", AIScriptAPI_Navigation_getSpeed, "nSpeed", "hObject", "The current speed of the object", 0},
    {"getVelocity", AIScriptAPI_Navigation_getVelocity, "vx, vy, vz", "hObject",
     "The current velocity of the object", 0},
    {"setRandomTargetNode", AIScriptAPI_Navigation_setRandomTargetNode, "bOK", "hObject",
     "Makes a random node of the object's cluster its target", 0},
    {"setNearestTargetNode", AIScriptAPI_Navigation_setNearestTargetNode, "bOK", "hObject, hOtherObject",
     "Makes the node of the object's cluster nearest to another object its target", 0},
    {"setNearestNode", AIScriptAPI_Navigation_setNearestNode, "bOK", "hObject, hOtherObject",
     "Places the object on the node nearest to another object", 0},
    {"setPathMaxLength", AIScriptAPI_Navigation_setPathMaxLength, "", "hObject, nMaxLength",
     "Sets the longest path the object follows", 0},
    {"enableNodesInBox", AIScriptAPI_Navigation_enableNodesInBox, "",
     "hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable",
     "Enables or disables every node inside a box", 0},
    {"enableNode", AIScriptAPI_Navigation_enableNode, "", "hScene, hNode, bEnable", "Enables or disables a node", 0},
    {"getNodeTranslation", AIScriptAPI_Navigation_getNodeTranslation, "x, y, z", "hScene, hNode",
     "The position of a node", 0},
    {"isNodeOnBorder", AIScriptAPI_Navigation_isNodeOnBorder, "bYes", "hScene, hNode",
     "Whether a node lacks one of its side neighbours", 0},
    {"isNodeEnabled", AIScriptAPI_Navigation_isNodeEnabled, "bYes", "hScene, hNode", "Whether a node is enabled", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Only the closing row: node numbers and flags are not offered to scripts as constants.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Navigation::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The closing row is subtracted: 19 rows give 18 functions.
uint32_t AIScriptAPI_Navigation::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// Comes to 0 until a row is added before the closing one.
uint32_t AIScriptAPI_Navigation::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
