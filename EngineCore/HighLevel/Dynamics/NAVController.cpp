/*
 * Walks an object over its scene's navigation grid, one frame at a time. Naming a target only
 * records it and clears path and motion; the next frame step finds the path, raises the speed and
 * walks the links, moving the object and updating the occupied flags. The path is kept target
 * first, next node last, so passing a node removes the last entry. Place the object on a node
 * first: a target must share that node's cluster.
 */
#include "EngineCore/HighLevel/Dynamics/NAVController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kMinimumFrameTime = 1e-6f;
constexpr float kMinimumLinkLength = 1e-6f;
constexpr float kMinimumSquaredMove = 1e-10f;

float Distance(const SceneNavigationManager& grid, uint32_t a, uint32_t b)
{
    return (grid.GetNodeAt(b).vPosition - grid.GetNodeAt(a).vPosition).GetLength();
}
} // namespace

// Reinit reaches the grid through pObject and its scene, so the object must still exist here
// unless SetObject has detached it.
NAVController::~NAVController()
{
    Reinit();
}

// A non-null result also proves pObject non-null, which callers rely on.
SceneNavigationManager* NAVController::GetGrid() const
{
    Scene* scene = pObject ? pObject->GetScene() : nullptr;
    return scene ? scene->GetNavigationManager() : nullptr;
}

void NAVController::MarkNode(SceneNavigationManager& grid, uint32_t node, bool occupied) const
{
    // kNoNode stops here too, so callers may pass fields that hold no node.
    if (node >= grid.GetNodeCount())
        return;
    uint16_t& flags = grid.GetNodeAt(node).iFlags;
    if (occupied)
        flags |= SceneNavigationManager::kNodeFlagOccupied;
    else
        flags &= static_cast<uint16_t>(~SceneNavigationManager::kNodeFlagOccupied);
}

// kNoNode passes for the four node fields but not inside the path. Only the range is tested: an
// index below the count passes even if the grid has changed.
bool NAVController::HoldsOnlyNodesOf(const SceneNavigationManager& grid) const
{
    const uint32_t count = grid.GetNodeCount();
    auto isNode = [count](uint32_t node) { return node == kNoNode || node < count; };
    if (!isNode(iPreviousNode) || !isNode(iCurrentNode) || !isNode(iNextNode) || !isNode(iTargetNode))
        return false;
    for (uint32_t node : aPath)
        if (node >= count)
            return false;
    return true;
}

// Leaves the nodes and their flags alone. The emptied path makes the next frame step search again.
void NAVController::ResetMotion()
{
    fSpeed = 0.0f;
    fProgress = 0.0f;
    vVelocity = Vector3();
    fTargetDistance = 0.0f;
    aPath.RemoveAll(false);
}

void NAVController::SetCurrentNode(uint32_t node)
{
    if (node == iCurrentNode)
        return;
    SceneNavigationManager* grid = GetGrid();
    if (!grid || (node != kNoNode && node >= grid->GetNodeCount()))
        return;
    // Clear first, then set: the new node may be the old previous or next one and must end up
    // occupied.
    MarkNode(*grid, iPreviousNode, false);
    MarkNode(*grid, iCurrentNode, false);
    MarkNode(*grid, iNextNode, false);
    MarkNode(*grid, node, true);
    iCurrentNode = node;
    iPreviousNode = iNextNode = iTargetNode = kNoNode;
    iCurrentCluster = kNoNode;
    ResetMotion();
    if (node == kNoNode)
        return;
    const SceneNavigationManager::Node& record = grid->GetNodeAt(node);
    Transform& transform = pObject->GetTransform();
    transform.SetTranslation(record.vPosition, Transform::kGlobalSpace);
    transform.Translate(Vector3(0.0f, fYOffset, 0.0f), Transform::kGlobalSpace);
    iCurrentCluster = record.iCluster;
}

void NAVController::SetNearestCurrentNode()
{
    if (const SceneNavigationManager* grid = GetGrid())
        SetCurrentNode(grid->FindNearestNode(pObject->GetTransform().GetTranslation()));
}

bool NAVController::SetTargetNode(uint32_t node)
{
    if (node == iTargetNode)
        return true;
    const SceneNavigationManager* grid = GetGrid();
    if (!grid)
        return false;
    const bool accepted = node < grid->GetNodeCount() && grid->GetNodeAt(node).iCluster == iCurrentCluster;
    iTargetNode = accepted ? node : kNoNode;
    ResetMotion();
    // kNoNode clears the target and so is accepted.
    return iTargetNode == node;
}

void NAVController::SetPathMaxLength(float length)
{
    fPathMaxLength = length;
    LimitCurrentPathLength();
}

void NAVController::LimitCurrentPathLength()
{
    const SceneNavigationManager* grid = GetGrid();
    if (!grid || aPath.GetCount() == 0 || !HoldsOnlyNodesOf(*grid))
        return;
    uint32_t kept = 1;
    float length = 0.0f;
    // Runs from the near end towards the target at index 0. For path 9, 7, 4, 2 with links 2-4,
    // 4-7 and 7-9 of 4, 3 and 5 and a maximum of 8, the sums are 4, 7 and 12: three entries stay
    // and 7 becomes the target. One entry always stays.
    for (uint32_t i = aPath.GetCount() - 1; i > 0; --i)
    {
        length += Distance(*grid, aPath[i], aPath[i - 1]);
        if (length > fPathMaxLength)
            break;
        ++kept;
    }
    aPath.RemoveAt(0, aPath.GetCount() - kept);
    iTargetNode = aPath[0];
}

void NAVController::SetYOffset(float offset)
{
    if (offset == fYOffset)
        return;
    // Only the difference is applied, so calls do not add up: 0 to 2 lifts by 2, then 2 to 3 by 1.
    const float change = offset - fYOffset;
    fYOffset = offset;
    if (pObject && pObject->GetScene())
        pObject->GetTransform().Translate(Vector3(0.0f, change, 0.0f), Transform::kGlobalSpace);
}

Vector3 NAVController::ComputeNextPosition(uint32_t next) const
{
    const SceneNavigationManager* grid = GetGrid();
    if (!grid || next >= grid->GetNodeCount())
        return Vector3();
    const Vector3& p2 = grid->GetNodeAt(next).vPosition;
    if (next == iCurrentNode || iCurrentNode >= grid->GetNodeCount())
        return p2;
    const float t = std::clamp(fProgress, 0.0f, 1.0f);
    auto positionOf = [grid](uint32_t node, const Vector3& otherwise) {
        return node < grid->GetNodeCount() ? grid->GetNodeAt(node).vPosition : otherwise;
    };
    const Vector3& p1 = grid->GetNodeAt(iCurrentNode).vPosition;
    // Where no previous or following node exists, the curve's outer points repeat p1 or p2.
    const Vector3 p0 = positionOf(iPreviousNode, p1);
    const uint32_t count = aPath.GetCount();
    const Vector3 p3 = count >= 2 ? positionOf(aPath[count - 2], p2) : p2;
    // The height is linear so that it stays between the two nodes' heights; a curve could
    // overshoot them.
    return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, t), p1.y + (p2.y - p1.y) * t,
                   Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, t));
}

bool NAVController::RunOneFrame(float frameTime)
{
    if (frameTime > kMinimumFrameTime)
        RunOneFramePathFinding(frameTime);
    return true;
}

void NAVController::RunOneFramePathFinding(float frameTime)
{
    // Arrival is handled here, in the frame after the last node was passed.
    if (iTargetNode == iCurrentNode)
    {
        iTargetNode = kNoNode;
        fSpeed = 0.0f;
        fTargetDistance = 0.0f;
        return;
    }
    SceneNavigationManager* grid = GetGrid();
    if (!grid || iCurrentNode == kNoNode || iTargetNode == kNoNode)
        return;
    if (!HoldsOnlyNodesOf(*grid))
    {
        // The grid was rebuilt or reloaded under the controller: its indexes name
        // nothing any more, so it stands on no node until it is placed again.
        iPreviousNode = iCurrentNode = iNextNode = iTargetNode = kNoNode;
        iCurrentCluster = kNoNode;
        ResetMotion();
        return;
    }
    if (aPath.GetCount() == 0 && grid->FindPath(iCurrentNode, iTargetNode, aPath))
    {
        // The path still ends with the current node here, so the limit counts the first link too.
        // That node is dropped afterwards, as the last entry must be the next node. If even the
        // first link is too long, the current node becomes the target, the path empties and the
        // next frame clears the target.
        LimitCurrentPathLength();
        fProgress = 0.0f;
        aPath.RemoveAt(aPath.GetCount() - 1, 1);
    }
    if (aPath.GetCount() == 0)
        return;
    const uint32_t last = aPath[aPath.GetCount() - 1];
    if (last != iNextNode)
    {
        iNextNode = last;
        MarkNode(*grid, iNextNode, true);
    }
    // With the default acceleration 1 and limit 10, a frame of 0.1 adds 0.05 to the speed.
    fSpeed = std::min(fSpeed + frameTime * fAcceleration * 0.5f, fSpeedLimit);
    if (fSpeed > 0.0f)
        MoveAlongPath(*grid, frameTime);
    fTargetDistance = (pObject->GetTransform().GetTranslation() - grid->GetNodeAt(iTargetNode).vPosition).GetLength();
}

// Advances by one frame's step, passing as many nodes as the step covers; the object
// is not moved in the frame in which the path runs out.
void NAVController::MoveAlongPath(SceneNavigationManager& grid, float frameTime)
{
    float step = frameTime * fSpeed;
    float remaining = (1.0f - fProgress) * Distance(grid, iCurrentNode, iNextNode);
    // Each pass uses up one link. At progress 0.5 on a link of 4, a step of 3 exceeds the
    // remaining 2: the node is passed, step becomes 1, and on a following link of 5 progress ends
    // at 0.2.
    while (step > remaining)
    {
        if (aPath.GetCount() != 0)
            aPath.RemoveAt(aPath.GetCount() - 1, 1);
        iPreviousNode = iCurrentNode;
        iCurrentNode = iNextNode;
        fProgress = 0.0f;
        MarkNode(grid, iPreviousNode, false);
        MarkNode(grid, iCurrentNode, true);
        if (aPath.GetCount() != 0)
        {
            iNextNode = aPath[aPath.GetCount() - 1];
            MarkNode(grid, iNextNode, true);
        }
        // With the path used up iNextNode was not advanced, so it equals the new current node and
        // the rest of the step is dropped.
        if (iCurrentNode == iNextNode)
        {
            step = 0.0f;
            break;
        }
        step -= remaining;
        remaining = Distance(grid, iCurrentNode, iNextNode);
    }
    const float link = Distance(grid, iCurrentNode, iNextNode);
    // At the end of the path step and link are both 0; the length test keeps 0 / 0 from making
    // progress NaN.
    fProgress = std::min(fProgress + (link < kMinimumLinkLength ? 0.0f : step / link), 1.0f);
    if (step <= 0.0f)
        return;
    const Vector3 position = ComputeNextPosition(iNextNode) + Vector3(0.0f, fYOffset, 0.0f);
    Transform& transform = pObject->GetTransform();
    // Measured before the object is placed, since afterwards it would be zero. It gives the
    // velocity's direction; the length is fSpeed.
    const Vector3 move = position - pObject->ComputeGlobalTranslation();
    vVelocity = move.GetSquaredLength() > kMinimumSquaredMove ? move.GetNormalized() * fSpeed : Vector3();
    transform.SetTranslation(position, Transform::kGlobalSpace);
}

bool NAVController::Reinit()
{
    if (SceneNavigationManager* grid = GetGrid())
    {
        // Flags go first: once the indexes are forgotten, the nodes to release are unknown.
        MarkNode(*grid, iPreviousNode, false);
        MarkNode(*grid, iCurrentNode, false);
        MarkNode(*grid, iNextNode, false);
    }
    iPreviousNode = iCurrentNode = iNextNode = iTargetNode = kNoNode;
    fSpeed = 0.0f;
    fAcceleration = 1.0f;
    fSpeedLimit = 10.0f;
    fPathMaxLength = 3.4028235e38f;
    vVelocity = Vector3();
    aPath.RemoveAll(true);
    return true;
}

// Copies values only: no occupied flag changes and the object is not moved. Path, progress,
// previous and next node stay this controller's own.
void NAVController::Copy(const NAVController& other)
{
    iCurrentNode = other.iCurrentNode;
    fSpeed = other.fSpeed;
    iTargetNode = other.iTargetNode;
    fAcceleration = other.fAcceleration;
    fSpeedLimit = other.fSpeedLimit;
}

bool NAVController::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    file.EndWriteSection();
    return true;
}

bool NAVController::Load(File& file, uint8_t /*version*/)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    file.EndReadSection();
    return true;
}

} // namespace Quarrion::EngineCore
