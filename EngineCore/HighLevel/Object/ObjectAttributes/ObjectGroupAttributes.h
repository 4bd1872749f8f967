#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

namespace Quarrion::EngineCore
{

// The attribute kind of a group (type bit 0x2): the object's sub-objects, the children
// that follow its transform, in insertion order. The list holds no reference of its
// own: each child's parent link holds one. The group moves its children into its
// scene, stores their records inside its own part of the record and gives its object
// the box that encloses theirs. A group never contains its own object or an ancestor
// of it.
class ObjectGroupAttributes : public ObjectAttributes
{
public:
    ObjectGroupAttributes() = default;
    // Detaches every sub-object, keeping their places in the world.
    ~ObjectGroupAttributes() override;

    // A u32 count, then one section per saved sub-object holding its record; only
    // children that are not temporary, not runtime objects and still parented here.
    bool Save(File& file) override;
    // Creates, reads and adds a sub-object per entry; false only when the section
    // cannot be entered.
    bool Load(File& file, uint8_t version) override;
    // Replaces the sub-objects by copies of those of source's group.
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    bool SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const override;
    // The union of the sub-objects' current global boxes; false when there is none.
    bool ComputeBoundingBox(Box& box) const override;

    // Makes object a sub-object: true when it is one afterwards; false, with nothing
    // changed, for the group's own object or one of its ancestors.
    bool AddSubObject(Object* object, bool keepGlobalPlacement);
    // Detaches object and takes it off the list; false when it is not listed.
    bool RemoveSubObject(Object* object, bool keepGlobalPlacement);
    void RemoveAllSubObjects(bool keepGlobalPlacement);
    // Sets or clears the visible flag of each direct sub-object.
    void SetAllSubObjectsVisible(bool visible);

    uint32_t GetSubObjectCount() const { return aSubObjects.GetCount(); }
    Object* GetSubObjectAt(uint32_t index) const { return aSubObjects[index]; }

private:
    // The group's object joins (or leaves) the scene of the group's object.
    void MoveIntoGroupScene(Object* object);

    Array<Object*> aSubObjects;
};

} // namespace Quarrion::EngineCore
