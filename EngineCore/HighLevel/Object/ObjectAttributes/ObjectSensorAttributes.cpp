#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Quarrion::EngineCore
{

bool ObjectSensorAttributes::Copy(const Object& source)
{
    if (const ObjectSensorAttributes* other = source.GetSensorAttributes())
        oPart.Copy(other->oPart);
    return true;
}

bool ObjectSensorAttributes::ComputeBoundingBox(Box& box) const
{
    box = Box();
    return false;
}

} // namespace Quarrion::EngineCore
