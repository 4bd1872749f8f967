#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Quarrion::EngineCore
{

Object* SceneObjectIterator::GetFirstObject(uint32_t mask)
{
    iPosition = 0;
    iTypeMask = mask;
    pList = nullptr;
    for (uint32_t table = 0; table < Object::kAttributeKindCount; ++table)
        if (mask == (1u << table))
            pList = &pScene->GetFastAccessCache().aTables[table];
    return GetNextObject();
}

Object* SceneObjectIterator::GetNextObject()
{
    const uint32_t count = pList ? pList->GetCount() : pScene->GetObjectCount();
    while (iPosition < count)
    {
        Object* object = pList ? *pList->GetAt(iPosition) : pScene->GetObjectAt(iPosition);
        ++iPosition;
        if (iTypeMask == Object::kTypeAny)
            return object;
        if (iTypeMask == 0 ? object->GetType() == 0 : (object->GetType() & iTypeMask) != 0)
            return object;
    }
    return nullptr;
}

} // namespace Quarrion::EngineCore
