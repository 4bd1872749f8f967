#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Quarrion::EngineCore
{

bool ObjectSfxAttributes::Copy(const Object& source)
{
    if (const ObjectSfxAttributes* other = source.GetSfxAttributes())
        oPart.Copy(other->oPart);
    return true;
}

bool ObjectSfxAttributes::ComputeBoundingBox(Box& box) const
{
    box = Box();
    return false;
}

} // namespace Quarrion::EngineCore
