/*
 * Chooses which object table a walk by type mask reads and tests objects against that mask;
 * GetFirstObject must set up the walk before GetNextObject continues it.
 */
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Quarrion::EngineCore
{

SceneObjectIterator::SceneObjectIterator(const Scene* scene)
    : pScene(scene), pObjects(&scene->GetObjects().GetValues())
{
}

Object* SceneObjectIterator::GetFirstObject(uint32_t mask)
{
    iPosition = 0;
    iTypeMask = mask;
    bAnyType = mask == Object::kTypeAny;
    // Reset for each walk, since an earlier one may have left a single kind's table here.
    pObjects = &pScene->GetObjects().GetValues();
    for (uint32_t table = 0; table < Object::kAttributeKindCount; ++table)
        if (mask == (1u << table))
            pObjects = &pScene->GetFastAccessCache().aTables[table].GetValues();
    return GetNextObject();
}

bool SceneObjectIterator::HasWalkedType(const Object& object) const
{
    return iTypeMask == 0 ? object.GetType() == 0 : (object.GetType() & iTypeMask) != 0;
}

} // namespace Quarrion::EngineCore
