#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class SceneNavigationManager;

// The navigation controller of an object (flag 0x100): walks the object over its
// scene's navigation grid. A game places the object on a node (the current node) and
// names a target node of the same cluster; every frame the controller then asks the
// grid for a path, speeds up by half its acceleration per second up to its speed
// limit, moves the object along a Catmull-Rom curve through the path's nodes in the
// horizontal plane (the height goes straight from node to node, raised by the height
// offset) and stops on the target. The nodes it stands on, heads to and leaves get
// and lose the grid's occupied flag.
//
// Node indexes are those of the scene's grid at the time they were taken: an index
// that no longer names a node (the grid was reloaded smaller) makes the controller
// forget its nodes instead of reading outside the grid. Without a scene the
// operations that need the grid do nothing. The controller keeps nothing in the
// object record (its part is an empty section). Main thread only.
class NAVController
{
public:
    static constexpr uint32_t kNoNode = 0xFFFFFFFFu;

    NAVController() = default;
    // Reinit: the held nodes lose their occupied flag.
    ~NAVController();
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }

    // Places the object on a node (kNoNode: on none), clearing target, path and motion;
    // the same node again, a node the grid does not have, or an object in no scene
    // change nothing.
    void SetCurrentNode(uint32_t node);
    // The current node becomes the node nearest to the object's own translation.
    void SetNearestCurrentNode();
    // The node becomes the target when it lies in the current node's cluster, else the
    // target becomes kNoNode; either way the motion restarts from speed 0 on a new
    // path. True when the node is now the target (at once when it already was); false
    // in no scene.
    bool SetTargetNode(uint32_t node);
    // Stores the longest path to follow and cuts the current one to it.
    void SetPathMaxLength(float length);
    // Keeps the path's entries, from its near end, whose summed lengths stay within the
    // maximum; the far end left becomes the target.
    void LimitCurrentPathLength();
    // Stores the height above the nodes; the object moves by the change at once when it
    // is in a scene.
    void SetYOffset(float offset);
    // The point on the path at the current progress towards node next.
    Vector3 ComputeNextPosition(uint32_t next) const;
    // Runs the frame step for frame times above 1e-6; true.
    bool RunOneFrame(float frameTime);
    void RunOneFramePathFinding(float frameTime);
    // Releases the held nodes, forgets all four and the path, restores acceleration,
    // speed limit and path maximum length; progress, target distance, height offset and
    // cluster stay. True.
    bool Reinit();
    // Takes the other's current node, speed, target node, acceleration and speed limit.
    void Copy(const NAVController& other);

    // The controller's part of the object record: an empty section. False only when
    // the section cannot be opened.
    bool Save(File& file) const;
    bool Load(File& file, uint8_t version);

    uint32_t GetCurrentNode() const { return iCurrentNode; }
    uint32_t GetTargetNode() const { return iTargetNode; }
    uint32_t GetNextNode() const { return iNextNode; }
    uint32_t GetPreviousNode() const { return iPreviousNode; }
    uint32_t GetCurrentCluster() const { return iCurrentCluster; }
    // Nodes still to visit: the target first, the next node last.
    const Array<uint32_t>& GetPath() const { return aPath; }
    float GetSpeed() const { return fSpeed; }
    void SetSpeed(float speed) { fSpeed = speed; }
    float GetProgress() const { return fProgress; }
    float GetAcceleration() const { return fAcceleration; }
    void SetAcceleration(float acceleration) { fAcceleration = acceleration; }
    float GetSpeedLimit() const { return fSpeedLimit; }
    void SetSpeedLimit(float limit) { fSpeedLimit = limit; }
    const Vector3& GetVelocity() const { return vVelocity; }
    void SetVelocity(const Vector3& velocity) { vVelocity = velocity; }
    float GetTargetDistance() const { return fTargetDistance; }
    void SetTargetDistance(float distance) { fTargetDistance = distance; }
    float GetYOffset() const { return fYOffset; }
    float GetPathMaxLength() const { return fPathMaxLength; }

private:
    // The grid of the owner's scene; null without one.
    SceneNavigationManager* GetGrid() const;
    // Sets or clears the occupied flag of a node the grid has.
    void MarkNode(SceneNavigationManager& grid, uint32_t node, bool occupied) const;
    // False when a held index (nodes or path) is not a node of the grid.
    bool HoldsOnlyNodesOf(const SceneNavigationManager& grid) const;
    void ResetMotion();
    void MoveAlongPath(SceneNavigationManager& grid, float frameTime);

    Object* pObject = nullptr;
    Array<uint32_t> aPath;
    float fSpeed = 0.0f;
    float fProgress = 0.0f;
    uint32_t iPreviousNode = kNoNode;
    uint32_t iCurrentNode = kNoNode;
    uint32_t iNextNode = kNoNode;
    uint32_t iTargetNode = kNoNode;
    float fAcceleration = 1.0f;
    float fSpeedLimit = 10.0f;
    Vector3 vVelocity;
    float fTargetDistance = 0.0f;
    float fYOffset = 0.0f;
    float fPathMaxLength = 3.4028235e38f;
    uint32_t iCurrentCluster = kNoNode;
};

} // namespace Quarrion::EngineCore
