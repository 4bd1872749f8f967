/*
 * Supplies the do-nothing answers for the optional hooks of an attribute kind, and the helpers
 * that the kinds share. A kind without copyable state, resources or models can inherit the
 * defaults as they are. The box helpers build on each other: ComputeGlobalBounds passes one-point
 * boxes to ExpandBox to turn a local box into a global one. LoadRenderMap hands over a reference
 * that its caller must release.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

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

bool ObjectAttributes::IsAllZero(const Box& box)
{
    return box.min.x == 0.0f && box.min.y == 0.0f && box.min.z == 0.0f && box.max.x == 0.0f && box.max.y == 0.0f &&
           box.max.z == 0.0f;
}

Box ObjectAttributes::ComputeGlobalBounds(const Object& owner, const Box& local)
{
    const Transform& transform = owner.GetTransform();
    Box box;
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 (binary 101) gives max.x,
        // min.y, max.z.
        Vector3 corner((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                       (i & 4) ? local.max.z : local.min.z);
        transform.LocalToGlobal(corner, true, true, true, true);
        // The first corner seeds the box, so the origin is not drawn into the bounds of an object
        // lying away from it.
        if (i == 0)
            box = Box(corner, corner);
        else
            ExpandBox(box, Box(corner, corner));
    }
    return box;
}

GFXRenderMap* ObjectAttributes::LoadRenderMap(File& file, uint32_t trailingBytes)
{
    uint32_t room = file.GetBytesLeftInSection();
    String name;
    // Testing before subtracting keeps the unsigned limit from wrapping: with 10 bytes left and
    // trailingBytes 8, 10 is below 12 and the limit is 0.
    file.GetSecureString(name, room >= 4 + trailingBytes ? room - 4 - trailingBytes : 0);
    if (name.IsEmpty())
        return nullptr;
    Resource* resource = GFXGetPackResource(Resource::kTypeRenderMap, name);
    if (!resource)
        Log::WarningF(kLogCategoryLoadSave, "Could not load render map : '%s'", name.GetBuffer());
    return static_cast<GFXRenderMap*>(resource);
}

} // namespace Quarrion::EngineCore
