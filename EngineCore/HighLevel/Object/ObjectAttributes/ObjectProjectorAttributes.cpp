#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Quarrion::EngineCore
{

bool ObjectProjectorAttributes::Copy(const Object& source)
{
    if (const ObjectProjectorAttributes* other = source.GetProjectorAttributes())
        oPart.Copy(other->oPart);
    return true;
}

bool ObjectProjectorAttributes::ComputeBoundingBox(Box& box) const
{
    box = Box();
    return false;
}

} // namespace Quarrion::EngineCore
