#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Quarrion::EngineCore
{

bool ObjectShapeAttributes::Copy(const Object& source)
{
    if (const ObjectShapeAttributes* other = source.GetShapeAttributes())
        oPart.Copy(other->oPart);
    return true;
}

bool ObjectShapeAttributes::ComputeBoundingBox(Box& box) const
{
    box = Box();
    return false;
}

} // namespace Quarrion::EngineCore
