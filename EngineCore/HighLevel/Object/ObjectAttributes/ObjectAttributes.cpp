#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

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

GFXRenderMap* ObjectAttributes::LoadRenderMap(File& file, uint32_t trailingBytes)
{
    uint32_t room = file.GetBytesLeftInSection();
    String name;
    file.GetSecureString(name, room >= 4 + trailingBytes ? room - 4 - trailingBytes : 0);
    if (name.IsEmpty())
        return nullptr;
    Kernel* kernel = Kernel::GetInstance();
    String fullName = kernel->GetPackName() + name;
    ResourceFactory* factory = kernel->GetResourceFactory();
    Resource* resource = factory ? factory->GetResource(Resource::kTypeRenderMap, fullName) : nullptr;
    if (!resource)
        Log::WarningF(3, "Could not load render map : '%s'", name.GetBuffer());
    return static_cast<GFXRenderMap*>(resource);
}

} // namespace Quarrion::EngineCore
