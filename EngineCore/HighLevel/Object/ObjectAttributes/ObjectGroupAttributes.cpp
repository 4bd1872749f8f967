/*
 * Keeps a group's child list in step with the children's parent links and scene. Load and Copy add
 * each new child through AddSubObject, so the rules against cycles and duplicates hold for them
 * too. Saving, loading, searching and computing bounds hand the work to the children, which may be
 * groups themselves, so these operations descend through the whole tree. The list owns nothing:
 * cutting a parent link can destroy a child, and the removal code is ordered around that.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kRuntimeIDFlag = 0x80000000;
// Groups nest their records; a file may not nest them deeper than this, so that a
// hostile record cannot exhaust the stack.
constexpr uint32_t kMaxGroupLoadNesting = 256;
// Number of group loads in progress, shared by all groups. It is a plain counter without locking,
// so group records must be loaded by one thread at a time.
uint32_t iGroupLoadNesting = 0;

// Save uses this test both for the announced count and for the entries it writes, so that the two
// agree.
bool IsSaved(const Object* object, const Object* owner)
{
    return !(object->GetFlags() & Object::kFlagTemporary) && !(object->GetID() & kRuntimeIDFlag) &&
           object->GetParent() == owner;
}
} // namespace

ObjectGroupAttributes::~ObjectGroupAttributes()
{
    // The children's links are compared with the owner, so the owner pointer must still be set
    // here.
    RemoveAllSubObjects(true);
}

bool ObjectGroupAttributes::AddSubObject(Object* object, bool keepGlobalPlacement)
{
    Object* owner = GetOwner();
    if (!object || !owner)
        return false;
    // An object already parented here is not listed again, which keeps duplicates out of the list.
    if (object->GetParent() == owner)
        return true;
    // Accepting the owner or one of its ancestors would close a cycle, and the recursive saving
    // and searching would never end.
    if (object == owner || object->IsAncestorOf(owner))
        return false;
    // Leaving the old scene or the old parent may drop the last reference; this temporary one
    // keeps the object alive until the new parent link holds its own.
    object->AddRef();
    MoveIntoGroupScene(object);
    if (object->GetParent())
        object->SetParent(nullptr, keepGlobalPlacement);
    object->SetParent(owner, keepGlobalPlacement);
    aSubObjects.Add(object);
    Transform& transform = owner->GetTransform();
    // The owner's box is built from the list that has just changed; RemoveSubObject marks the
    // transform in the same way.
    transform.SetFlags(transform.GetFlags() | Transform::kDirty);
    object->Release();
    return true;
}

void ObjectGroupAttributes::MoveIntoGroupScene(Object* object)
{
    Scene* groupScene = GetOwner()->GetScene();
    Scene* scene = object->GetScene();
    if (scene == groupScene)
        return;
    if (scene)
        scene->RemoveObject(object, true);
    // When the group is in no scene, the object leaves its own scene and joins none.
    if (groupScene)
        groupScene->AddObject(object);
}

bool ObjectGroupAttributes::RemoveSubObject(Object* object, bool keepGlobalPlacement)
{
    for (uint32_t i = 0; i < aSubObjects.GetCount(); ++i)
    {
        if (aSubObjects[i] != object)
            continue;
        // The entry goes before the link is cut, because losing the link may destroy the object. A
        // caller that still needs the object must hold a reference of its own.
        aSubObjects.RemoveAt(i, 1);
        // An object that has since been given another parent keeps that link and only leaves this
        // list.
        if (object->GetParent() == GetOwner())
            object->SetParent(nullptr, keepGlobalPlacement);
        Transform& transform = GetOwner()->GetTransform();
        transform.SetFlags(transform.GetFlags() | Transform::kDirty);
        return true;
    }
    return false;
}

void ObjectGroupAttributes::RemoveAllSubObjects(bool keepGlobalPlacement)
{
    // The list is emptied first, so that a child destroyed by losing its parent link
    // is never looked at again.
    Array<Object*> subObjects;
    subObjects.Copy(aSubObjects);
    aSubObjects.RemoveAll(true);
    for (Object* object : subObjects)
        if (object->GetParent() == GetOwner())
            object->SetParent(nullptr, keepGlobalPlacement);
}

void ObjectGroupAttributes::SetAllSubObjectsVisible(bool visible)
{
    for (Object* object : aSubObjects)
        object->SetFlags(visible ? object->GetFlags() | Object::kFlagVisible
                                 : object->GetFlags() & ~static_cast<uint32_t>(Object::kFlagVisible));
}

bool ObjectGroupAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    uint32_t count = 0;
    for (Object* object : aSubObjects)
        count += IsSaved(object, GetOwner()) ? 1 : 0;
    file << count;
    for (Object* object : aSubObjects)
    {
        if (!IsSaved(object, GetOwner()) || !file.BeginWriteSection())
            continue;
        object->Save(file);
        file.EndWriteSection();
    }
    file.EndWriteSection();
    return true;
}

bool ObjectGroupAttributes::Load(File& file, uint8_t /*version*/)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    // Every entry takes at least its u32 section size.
    if (count > file.GetBytesLeftInSection() / 4)
    {
        // With 40 bytes left up to 10 entries are accepted; a count of 11 is dropped whole, and
        // the load still returns true with no sub-object read.
        Log::WarningF(kLogCategoryLoadSave, "A group record announces %u sub-objects, more than its part holds", count);
        count = 0;
    }
    if (count > 0 && iGroupLoadNesting >= kMaxGroupLoadNesting)
    {
        Log::WarningF(kLogCategoryLoadSave, "Group records nested deeper than %u : sub-objects skipped", kMaxGroupLoadNesting);
        count = 0;
    }
    ObjectFactory* factory = Object::GetFactory();
    // A child that is itself a group comes back into this method while the loop runs. No return
    // lies between this line and the decrement, so the counter is always restored.
    ++iGroupLoadNesting;
    for (uint32_t i = 0; i < count && factory; ++i)
    {
        if (!file.BeginReadSection())
        {
            file.EndReadSection();
            // An entry that cannot be entered ends the loop, but the children added before it
            // stay.
            break;
        }
        // An empty entry creates no object, yet its section is still closed so that the next one
        // can be read.
        if (file.GetCurrentSectionSize() > 0)
        {
            if (Object* object = factory->CreateObject(0u, 0u))
            {
                // The record is read before the object is attached, and false is passed so that
                // the placement just loaded is not adjusted to preserve a world position.
                object->Load(file);
                AddSubObject(object, false);
                // This gives back the creation reference. The parent link now keeps the child
                // alive; if AddSubObject refused it, nothing here holds it any longer.
                object->Release();
            }
        }
        file.EndReadSection();
    }
    --iGroupLoadNesting;
    file.EndReadSection();
    return true;
}

bool ObjectGroupAttributes::Copy(const Object& source)
{
    // The old children go before the source is examined, so a source without a group leaves this
    // one empty.
    RemoveAllSubObjects(true);
    const ObjectGroupAttributes* other = source.GetGroupAttributes();
    ObjectFactory* factory = Object::GetFactory();
    if (!other || !factory)
        return true;
    for (Object* subObject : other->aSubObjects)
    {
        if (Object* copy = factory->CreateObject(subObject, 0u))
        {
            AddSubObject(copy, false);
            copy->Release();
        }
    }
    return true;
}

bool ObjectGroupAttributes::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                      bool onlyModified, bool skipModels) const
{
    bool added = false;
    // The |= operator does not short-circuit, so each child is searched even after an earlier one
    // has added something.
    for (Object* object : aSubObjects)
        added |= object->SearchReferencedResources(type, references, onlyModified, skipModels);
    return added;
}

bool ObjectGroupAttributes::SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const
{
    bool added = false;
    for (Object* object : aSubObjects)
        added |= object->SearchReferencedObjectModels(typeMask, models);
    return added;
}

bool ObjectGroupAttributes::ComputeBoundingBox(Box& box) const
{
    if (aSubObjects.GetCount() == 0)
        return false;
    // The first child's box seeds the union; starting from an all-zero box would pull the origin
    // into it.
    box = aSubObjects[0]->GetBoundingBox();
    for (uint32_t i = 1; i < aSubObjects.GetCount(); ++i)
    {
        ExpandBox(box, aSubObjects[i]->GetBoundingBox());
    }
    return true;
}

} // namespace Quarrion::EngineCore
