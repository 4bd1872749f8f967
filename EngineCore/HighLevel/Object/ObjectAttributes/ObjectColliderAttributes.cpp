/*
 * Ties an object's static collision geometry to the dynamics manager of the scene it is in. The
 * manager is looked up through the owner on each use, and without an owner, scene or manager the
 * hooks do nothing. Entering and leaving a scene create and remove the geometry as a whole, while
 * an update passes on the listed keys one by one. Saving writes an empty section, so a loaded
 * collider has no keys until geometry is built for it.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

namespace
{

SceneDynamicsManager* DynamicsManagerOf(const Object* owner)
{
    Scene* scene = owner ? owner->GetScene() : nullptr;
    return scene ? scene->GetDynamicsManager() : nullptr;
}

} // namespace

ObjectColliderAttributes::~ObjectColliderAttributes()
{
    // The manager is found through the owner and its scene, so both must still be valid when the
    // attribute is destroyed.
    OnObjectSceneWillChange();
}

void ObjectColliderAttributes::OnObjectSceneWillChange()
{
    // An empty key list means there is nothing to remove, and the manager is not asked.
    if (aSceneStaticGeomIDs.GetCount() == 0)
        return;
    if (SceneDynamicsManager* manager = DynamicsManagerOf(GetOwner()))
        manager->RemoveObjectStaticGeom(GetOwner());
}

void ObjectColliderAttributes::OnObjectSceneChanged()
{
    if (SceneDynamicsManager* manager = DynamicsManagerOf(GetOwner()))
        manager->CreateObjectStaticGeom(GetOwner());
}

void ObjectColliderAttributes::OnObjectUpdate()
{
    SceneDynamicsManager* manager = DynamicsManagerOf(GetOwner());
    if (!manager)
        return;
    for (uint32_t i = 0; i < aSceneStaticGeomIDs.GetCount(); ++i)
        manager->UpdateStaticGeom(aSceneStaticGeomIDs[i]);
}

bool ObjectColliderAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file.EndWriteSection();
    return true;
}

bool ObjectColliderAttributes::Load(File& file, uint8_t /*version*/)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    file.EndReadSection();
    return true;
}

bool ObjectColliderAttributes::Copy(const Object& /*source*/)
{
    return true;
}

bool ObjectColliderAttributes::ComputeBoundingBox(Box& box) const
{
    box = Box();
    return true;
}

void ObjectColliderAttributes::AddSceneStaticGeomID(uint32_t id)
{
    aSceneStaticGeomIDs.AddIfNotPresent(id);
}

void ObjectColliderAttributes::RemoveSceneStaticGeomID(uint32_t id)
{
    for (uint32_t i = 0; i < aSceneStaticGeomIDs.GetCount(); ++i)
    {
        if (aSceneStaticGeomIDs[i] == id)
        {
            // AddSceneStaticGeomID refuses duplicates, so the first match is the only one and the
            // loop can stop.
            aSceneStaticGeomIDs.RemoveAt(i, 1);
            return;
        }
    }
}

} // namespace Quarrion::EngineCore
