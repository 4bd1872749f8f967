#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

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
        return false;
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
            aSceneStaticGeomIDs.RemoveAt(i, 1);
            return;
        }
    }
}

} // namespace Quarrion::EngineCore
