/*
 * Keeps the editor's object selection, its backup copies and the stack of deleted objects.
 * Selected state lives both in the aSelectedObjects list and in flag bits of an object's edition
 * data; SelectObject and DeselectObject change the two together. Clicks enter through
 * ToggleObjectSelection, which settles whether the object, its whole group or its root is meant,
 * and SetGroupSelected carries a choice down a group. The selection queries read the list, except
 * IsObjectSelected, which reads the flag. Deleted objects wait in aToBeDeletedObjects under a
 * reference of its own until they are restored or released.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>
#include <unordered_set>

namespace Quarrion::EngineCore
{

namespace
{
// Deselecting clears both bits. When a group is selected as a whole, its descendants get both and
// the outermost group gets kFlagSelected alone.
constexpr uint32_t kSceneSelectionFlags = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagSelectedWithGroup;

bool SelectionHasParent(const Object* object)
{
    // The flag decides, not the pointer, so code that goes on to follow GetParent still tests it
    // for null.
    return (object->GetFlags() & Object::kFlagHasParent) != 0;
}

uint32_t SelectionFlagsOf(const Object* object)
{
    // A null object, or one without edition data, reads as not selected.
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    return data ? data->GetFlags() : 0;
}

void ChangeSelectionFlags(Object* object, uint32_t set, uint32_t clear)
{
    // Clearing comes after setting, so a bit passed in both masks ends up cleared.
    if (ObjectEditionData* data = object ? object->GetEditionData() : nullptr)
        data->SetFlags((data->GetFlags() | set) & ~clear);
}

// The top-level ancestor of an object with a parent; null for an object without one.
Object* FindSelectionRoot(Object* object)
{
    if (!SelectionHasParent(object))
        return nullptr;
    // If a flagged object turns out to have a null parent, the result is null and a click treats
    // the object as having no root.
    Object* ancestor = object->GetParent();
    while (ancestor && SelectionHasParent(ancestor))
        ancestor = ancestor->GetParent();
    return ancestor;
}

bool IsSelectionDescendantOf(const Object* object, const Object* group)
{
    // The comparison starts at the parent, so a group does not count as its own descendant.
    for (const Object* at = object; at && SelectionHasParent(at);)
    {
        at = at->GetParent();
        if (at == group)
            return true;
    }
    return false;
}

// Grows sphere to the box enclosing it and the other sphere, per axis; the radius is
// the largest half extent.
void MergeSelectionSphereBoxWise(Sphere& sphere, const Vector3& centre, float radius)
{
    float lo[3], hi[3];
    const float o[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
    const float s[3] = {centre.x, centre.y, centre.z};
    float largest = 0.0f;
    // Along one axis, centre 0 with radius 1 and centre 4 with radius 2 span -1 to 6, which gives
    // centre 2.5 and half extent 3.5.
    for (int axis = 0; axis < 3; ++axis)
    {
        lo[axis] = std::fmin(o[axis] - sphere.radius, s[axis] - radius);
        hi[axis] = std::fmax(o[axis] + sphere.radius, s[axis] + radius);
        largest = std::fmax(largest, (hi[axis] - lo[axis]) * 0.5f);
    }
    sphere.center = Vector3((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    sphere.radius = largest;
}

void GrowSelectionSphereTo(Sphere& sphere, const Vector3& point)
{
    // Unlike the box-wise merge, this leaves the centre in place: radius 2 and a point 5 away give
    // radius 5.
    float distance = (point - sphere.center).GetLength();
    if (distance > sphere.radius)
        sphere.radius = distance;
}
} // namespace

void SceneEditionManager::SelectObject(Object* object, uint32_t flags)
{
    // The flag stands in for a search of the list. An object already flagged is not listed again
    // but still gains the new bits, which is why flag and list have to change together.
    if (!(SelectionFlagsOf(object) & ObjectEditionData::kFlagSelected))
        aSelectedObjects.Add(object);
    ChangeSelectionFlags(object, flags, 0);
}

void SceneEditionManager::DeselectObject(Object* object)
{
    RemoveFirst(aSelectedObjects, object);
    ChangeSelectionFlags(object, 0, kSceneSelectionFlags);
}

void SceneEditionManager::DeselectObjects(const Array<Object*>& objects)
{
    // Each object's first occurrence in the selection goes, as DeselectObject takes it,
    // in one pass over the selection.
    std::unordered_set<const Object*> leaving;
    for (Object* object : objects)
        if (object && object->GetEditionData())
            leaving.insert(object);
    // erase answers 1 the first time an object is met and 0 afterwards, which limits the removal
    // to one entry per object.
    RemoveDropped(aSelectedObjects, [&](const Object* object) { return leaving.erase(object) > 0; });
    for (Object* object : objects)
        if (object && object->GetEditionData())
            ChangeSelectionFlags(object, 0, kSceneSelectionFlags);
}

void SceneEditionManager::ToggleObjectSelection(Object* object)
{
    if (!object)
        return;
    Object* root = FindSelectionRoot(object);
    // An object is toggled itself when it has no root or when groups are not treated as wholes.
    // Otherwise the click mode sends the toggle to the root, and in any other mode the selection
    // stays as it is while the constraints are still recomputed.
    const bool ownClick = !root || eGroupMode != kGroupModeWholeGroups;
    const bool isGroup = (object->GetType() & Object::kTypeGroup) != 0;
    if (ownClick)
    {
        const bool selected = (SelectionFlagsOf(object) & ObjectEditionData::kFlagSelected) != 0;
        // In the other group modes a group is toggled like a plain object, without its children.
        if (isGroup && eGroupMode == kGroupModeWholeGroups)
            SetGroupSelected(object, !selected);
        else if (selected)
            DeselectObject(object);
        else
            SelectObject(object, ObjectEditionData::kFlagSelected);
    }
    else if (eSelectionMode == kSelectionModeClick)
    {
        // The click goes to the top-level ancestor, which has no root of its own.
        ToggleObjectSelection(root);
        // The inner call has already recomputed the constraints.
        return;
    }
    ComputeToolConstraints();
}

void SceneEditionManager::SetGroupSelected(Object* group, bool selected)
{
    if (!group)
        return;
    // Nested groups are walked with a list of their own rather than by recursion, so
    // that the depth of a loaded tree cannot exhaust the stack; the order is the same:
    // each child in child order, a nested group's descendants right after it, and
    // every group itself once its children are done.
    struct Pending
    {
        Object* pGroup;
        uint32_t iNext;
    };
    // For a group A holding b, a group C with child d, and e, the objects are handled as b, C, d,
    // e, A: a nested group is handled as a child before its own descendants, and the outermost
    // group comes last.
    Array<Pending> pending;
    pending.Add(Pending{group, 0});
    while (pending.GetCount() > 0)
    {
        Pending& top = pending[pending.GetCount() - 1];
        ObjectGroupAttributes* attributes = top.pGroup->GetGroupAttributes();
        if (!attributes || top.iNext >= attributes->GetSubObjectCount())
        {
            // Copied out first, because RemoveAt takes away the entry that top refers to.
            Object* done = top.pGroup;
            pending.RemoveAt(pending.GetCount() - 1, 1);
            // An empty list means the outermost group has just finished. Nested groups were
            // already handled as children, so they are merely popped.
            if (pending.GetCount() == 0)
            {
                if (selected)
                    SelectObject(done, ObjectEditionData::kFlagSelected);
                else
                    DeselectObject(done);
            }
            continue;
        }
        // The position advances in the stored entry before the child may be pushed, so the walk
        // resumes at the next child. Adding to pending may move its entries, so top must not be
        // used after that.
        Object* child = attributes->GetSubObjectAt(top.iNext++);
        if (!child)
            continue;
        if (selected)
            SelectObject(child, kSceneSelectionFlags);
        else
            DeselectObject(child);
        if (!(child->GetType() & Object::kTypeGroup))
            continue;
        // A group that is already being walked (a damaged tree) is not entered again.
        bool walked = false;
        for (const Pending& entry : pending)
            walked = walked || entry.pGroup == child;
        if (!walked)
            pending.Add(Pending{child, 0});
    }
}

void SceneEditionManager::ClearObjectSelection(bool allSceneObjects)
{
    // The scene-wide form also reaches flagged objects that the list does not hold; the other form
    // touches listed objects alone. Both empty the list.
    if (allSceneObjects)
    {
        if (pScene)
            for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
                ChangeSelectionFlags(pScene->GetObjectAt(i), 0, kSceneSelectionFlags);
    }
    else
    {
        for (Object* object : aSelectedObjects)
            ChangeSelectionFlags(object, 0, kSceneSelectionFlags);
    }
    aSelectedObjects.RemoveAll(false);
}

void SceneEditionManager::RebuildObjectSelectionFromScene()
{
    // This also takes the flags off the objects listed so far, so the loop below gathers objects
    // that carry the flag without having been in the old list.
    ClearObjectSelection(false);
    if (!pScene)
        return;
    for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
    {
        Object* object = pScene->GetObjectAt(i);
        if (SelectionFlagsOf(object) & ObjectEditionData::kFlagSelected)
        {
            aSelectedObjects.Add(object);
            UpdateToolConstraints(object);
        }
    }
}

bool SceneEditionManager::IsObjectSelected(const Object* object) const
{
    return (SelectionFlagsOf(object) & ObjectEditionData::kFlagSelected) != 0;
}

uint32_t SceneEditionManager::SearchSelectedObjectCount(uint32_t typeMask) const
{
    uint32_t count = 0;
    for (const Object* object : aSelectedObjects)
        if (MatchesType(object, typeMask, false))
            ++count;
    return count;
}

bool SceneEditionManager::AreAllSelectedObjectsOfClass(uint32_t typeMask) const
{
    // An empty selection answers true, since both counts are 0.
    return SearchSelectedObjectCount(typeMask) == aSelectedObjects.GetCount();
}

Object* SceneEditionManager::GetFirstSelectedObject(uint32_t typeMask, bool rootsOnly) const
{
    for (uint32_t i = 0; i < aSelectedObjects.GetCount(); ++i)
        if (MatchesType(aSelectedObjects[i], typeMask, rootsOnly))
        {
            // The walk's next step starts here.
            iSelectionCursor = i;
            return aSelectedObjects[i];
        }
    // Without a match iSelectionCursor keeps its earlier value.
    return nullptr;
}

Object* SceneEditionManager::GetLastSelectedObject(uint32_t typeMask, bool rootsOnly) const
{
    // The index runs one past the entry it reads, because an unsigned counter could not drop below
    // zero to end the loop. The cursor is not moved here.
    for (uint32_t i = aSelectedObjects.GetCount(); i > 0; --i)
        if (MatchesType(aSelectedObjects[i - 1], typeMask, rootsOnly))
            return aSelectedObjects[i - 1];
    return nullptr;
}

uint32_t SceneEditionManager::FindSelectedObjectIndex(const Object* object) const
{
    uint32_t at = 0;
    while (at < aSelectedObjects.GetCount() && aSelectedObjects[at] != object)
        ++at;
    // An object that is not in the list yields the list's count, so the result must be compared
    // with it before being used as an index.
    return at;
}

bool SceneEditionManager::IsSelectionMatchingPattern(SelectionPattern pattern) const
{
    const uint32_t count = aSelectedObjects.GetCount();
    switch (pattern)
    {
    case kSelectionPatternEmpty: return count == 0;
    case kSelectionPatternSingle: return count == 1;
    case kSelectionPatternMultiple: return count > 1;
    case kSelectionPatternHasMainObject:
        // Testing the entry first keeps a null entry from matching while no main object is set.
        for (const Object* object : aSelectedObjects)
            if (object && object == pMainObject)
                return true;
        return false;
    case kSelectionPatternHasGroup:
        for (const Object* object : aSelectedObjects)
            if (object && (object->GetType() & Object::kTypeGroup))
                return true;
        return false;
    case kSelectionPatternGroupWithDescendants:
        // Looks for one selected group that has all other selected objects below it, at any depth.
        // A group selected alone matches, as there is nothing else to check; a group with its
        // child matches until an unrelated object joins them.
        for (const Object* group : aSelectedObjects)
        {
            if (!group || !(group->GetType() & Object::kTypeGroup))
                continue;
            bool holdsAll = true;
            for (const Object* other : aSelectedObjects)
                if (other != group && !IsSelectionDescendantOf(other, group))
                {
                    holdsAll = false;
                    break;
                }
            if (holdsAll)
                return true;
        }
        return false;
    }
    return false;
}

bool SceneEditionManager::TestObjectVisibility(const Object* object) const
{
    if (!object || !(object->GetFlags() & Object::kFlagVisible))
        return false;
    if (SelectionHasParent(object) && object->GetParent() && !object->GetParent()->IsVisible())
        return false;
    bool hasAttributes = false;
    for (uint32_t k = 0; k < Object::kAttributeKindCount; ++k)
    {
        if (!object->GetAttributes(1u << k))
            continue;
        hasAttributes = true;
        // Attribute kind k is bit k in the attribute mask but bit k + 1 in the display filter:
        // kind 0 is tested with 2, kind 2 with 8. One displayed kind is enough.
        if (iDisplayFilter & (2u << k))
            return true;
    }
    // An object with no attributes has a filter bit of its own; one whose attributes are all
    // filtered out is hidden.
    return !hasAttributes && (iDisplayFilter & kDisplayFilterDummies);
}

bool SceneEditionManager::ComputeSelectionBoundingSphere(Sphere& sphere) const
{
    // Two passes over the same four lists: the first averages the centres, the second grows a
    // sphere from that average. Entries whose position or box cannot be found are skipped in both,
    // so they do not shift the centre.
    Vector3 sum;
    uint32_t count = 0;
    Vector3 point, min, max;
    for (const Object* object : aSelectedObjects)
    {
        const Box& box = object->GetBoundingBox();
        sum = sum + (box.min + box.max) * 0.5f;
        ++count;
    }
    for (uint32_t node : aSelectedNavigationNodes)
        if (GetNavigationNodePosition(node, point))
        {
            sum = sum + point;
            ++count;
        }
    for (uint32_t chunk : aSelectedTerrainChunks)
        if (GetChunkBox(chunk, min, max))
        {
            sum = sum + (min + max) * 0.5f;
            ++count;
        }
    for (uint32_t code : aSelectedRoadPoints)
        if (GetRoadPointPosition(code, point))
        {
            sum = sum + point;
            ++count;
        }
    // Leaves the caller's sphere untouched and keeps the division below from having a zero count.
    if (count == 0)
        return false;
    Sphere result(sum * (1.0f / static_cast<float>(count)), 0.0f);
    for (const Object* object : aSelectedObjects)
        MergeSelectionSphereBoxWise(result, object->GetBoundingSphere().center, object->GetBoundingSphere().radius);
    for (uint32_t node : aSelectedNavigationNodes)
        if (GetNavigationNodePosition(node, point))
            GrowSelectionSphereTo(result, point);
    // A chunk enters as a sphere of half its box diagonal: a box of 6 by 8 by 0 has diagonal 10
    // and radius 5.
    for (uint32_t chunk : aSelectedTerrainChunks)
        if (GetChunkBox(chunk, min, max))
            MergeSelectionSphereBoxWise(result, (min + max) * 0.5f, (max - min).GetLength() * 0.5f);
    for (uint32_t code : aSelectedRoadPoints)
        if (GetRoadPointPosition(code, point))
            GrowSelectionSphereTo(result, point);
    sphere = result;
    return true;
}

void SceneEditionManager::BackupObjectSelection()
{
    // The copies of an earlier backup are released first, so they do not mix with the new ones.
    ClearObjectSelectionBackup();
    ObjectFactory* factory = Object::GetFactory();
    if (!factory)
        return;
    for (Object* object : aSelectedObjects)
    {
        // In whole-group mode an object with a parent gets no separate copy.
        if (!object || (SelectionHasParent(object) && eGroupMode == kGroupModeWholeGroups))
            continue;
        if (Object* copy = factory->CreateObject(object->GetType(), 0))
        {
            copy->Copy(*object, true);
            aSelectionBackup.Add(copy);
        }
    }
}

void SceneEditionManager::ClearObjectSelectionBackup()
{
    for (Object* copy : aSelectionBackup)
        if (copy)
            copy->Release();
    aSelectionBackup.RemoveAll(false);
}

bool SceneEditionManager::SetObjectAsToBeDeleted(Object* object)
{
    if (!object)
        return false;
    aToBeDeletedObjects.Add(object);
    // The reference must be taken before the scene lets go of the object, or RemoveObject could
    // destroy what the stack still points to.
    object->AddRef();
    if (pScene)
        pScene->RemoveObject(object, true);
    return true;
}

Object* SceneEditionManager::RestoreLastToBeDeletedObject()
{
    if (!pScene || aToBeDeletedObjects.GetCount() == 0)
        return nullptr;
    // Objects come back in reverse order of deletion.
    const uint32_t top = aToBeDeletedObjects.GetCount() - 1;
    Object* object = aToBeDeletedObjects[top];
    // The stack keeps its reference until the scene holds the object again.
    if (!pScene->RestoreObject(object))
    {
        Log::WarningF(kLogCategoryNone, "Could not restore the deleted object '%s' (ID:%x)",
                      object->GetEditionName(), object->GetID());
        // The object stays on top of the stack, so the next call tries the same one again.
        return nullptr;
    }
    aToBeDeletedObjects.RemoveAt(top, 1);
    // Gives up the reference taken by SetObjectAsToBeDeleted; the returned pointer carries none
    // for the caller.
    object->Release();
    return object;
}

void SceneEditionManager::ReleaseToBeDeletedObjects()
{
    // Once these references are gone the objects can no longer be restored from the stack.
    for (Object* object : aToBeDeletedObjects)
        if (object)
            object->Release();
    aToBeDeletedObjects.RemoveAll(true);
}

} // namespace Quarrion::EngineCore
