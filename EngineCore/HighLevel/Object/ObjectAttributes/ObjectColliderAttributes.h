#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

namespace Quarrion::EngineCore
{

// The attribute kind that marks a shape object as static collision geometry of its
// scene (type bit 0x80). The scene's dynamics manager builds the geometry from the
// object's mesh whenever the object enters a scene and files each piece under a key;
// the attribute lists those keys, without duplicates. Leaving the scene, or losing the
// attribute, destroys the geometry; moving the object moves it. Its record part is empty.
class ObjectColliderAttributes : public ObjectAttributes
{
public:
    ObjectColliderAttributes() = default;
    // Destroys the geometry built for the owner, as leaving the scene does.
    ~ObjectColliderAttributes() override;

    // One empty section.
    bool Save(File& file) override;
    bool Load(File& file, uint8_t version) override;
    // Nothing to copy: the geometry is rebuilt from the shape. True.
    bool Copy(const Object& source) override;
    // All zeros, true: the object never asks the collider for its box.
    bool ComputeBoundingBox(Box& box) const override;
    // The scene's dynamics manager destroys the owner's geometry before it leaves a
    // scene, builds it when it arrives in one, and moves it where the owner now is.
    void OnObjectSceneWillChange() override;
    void OnObjectSceneChanged() override;
    void OnObjectUpdate() override;

    // Appends the key unless it is listed.
    void AddSceneStaticGeomID(uint32_t id);
    // Removes the key when listed.
    void RemoveSceneStaticGeomID(uint32_t id);
    uint32_t GetSceneStaticGeomIDCount() const { return aSceneStaticGeomIDs.GetCount(); }
    uint32_t GetSceneStaticGeomIDAt(uint32_t index) const { return aSceneStaticGeomIDs[index]; }

private:
    Array<uint32_t> aSceneStaticGeomIDs;
};

} // namespace Quarrion::EngineCore
