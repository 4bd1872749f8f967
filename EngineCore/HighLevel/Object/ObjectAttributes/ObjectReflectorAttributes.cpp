#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Quarrion::EngineCore
{

bool ObjectReflectorAttributes::Copy(const Object& source)
{
    if (const ObjectReflectorAttributes* other = source.GetReflectorAttributes())
        oPart.Copy(other->oPart);
    return true;
}

bool ObjectReflectorAttributes::ComputeBoundingBox(Box& box) const
{
    box = Box();
    return false;
}

} // namespace Quarrion::EngineCore
