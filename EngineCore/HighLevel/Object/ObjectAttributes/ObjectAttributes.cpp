#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

#include "EngineCore/LowLevel/Core/Box.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

bool ObjectAttributes::Copy(const Object& /*source*/)
{
    return true;
}

bool ObjectAttributes::SearchReferencedResources(uint32_t /*type*/, Array<ResourceRef>& /*references*/,
                                                 bool /*onlyModified*/, bool /*skipModels*/) const
{
    return false;
}

bool ObjectAttributes::SearchReferencedObjectModels(uint32_t /*typeMask*/, Array<ObjectModel*>& /*models*/) const
{
    return false;
}

void ObjectAttributes::ExpandBox(Box& box, const Box& other)
{
    box.min = {std::min(box.min.x, other.min.x), std::min(box.min.y, other.min.y), std::min(box.min.z, other.min.z)};
    box.max = {std::max(box.max.x, other.max.x), std::max(box.max.y, other.max.y), std::max(box.max.z, other.max.z)};
}

} // namespace Quarrion::EngineCore
