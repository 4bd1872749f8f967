/*
 * Stores, copies and measures a light. In the record the flags word decides whether two more
 * floats follow, so saving and loading both settle the flags before testing them. The box of a
 * point light is built from its range, which is worked out afresh from the scales of the owner and
 * its ancestors on each call.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

bool ObjectLightAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    // Changes the live flags too, and must come before the write because the reader uses bit 0x20
    // to tell whether floats follow. Flags 0x27 become 0x07; flags 0x26 become 0x24.
    iFlags &= (iFlags & kFlagDynamic) ? ~static_cast<uint32_t>(kFlagHasParameters)
                                      : ~static_cast<uint32_t>(kFlagDynamicOnly);
    file << static_cast<uint32_t>(eType) << oColor << iFlags;
    if (iFlags & kFlagHasParameters)
        file << fFirstParameter << fSecondParameter;
    file.EndWriteSection();
    return true;
}

bool ObjectLightAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t type = 0;
    file >> type >> oColor >> iFlags;
    eType = static_cast<LightType>(type);
    // Must precede the test of the bit below, or the parameter read would run on a record of this
    // age.
    if (version < 24)
        iFlags &= ~static_cast<uint32_t>(kFlagHasParameters);
    if (version < 18)
        iFlags |= kFlagActive;
    if (iFlags & kFlagHasParameters)
        file >> fFirstParameter >> fSecondParameter;
    file.EndReadSection();
    return true;
}

bool ObjectLightAttributes::Copy(const Object& source)
{
    if (const ObjectLightAttributes* other = source.GetLightAttributes())
    {
        oColor = other->oColor;
        eType = other->eType;
        iFlags = other->iFlags;
        fFirstParameter = other->fFirstParameter;
        fSecondParameter = other->fSecondParameter;
    }
    return true;
}

float ObjectLightAttributes::GetRange() const
{
    float factor = 1.0f;
    for (const Object* object = GetOwner(); object; object = object->GetParent())
    {
        const Vector3& scale = object->GetTransform().GetScale();
        // An object scaled (2, 2, 2) under a parent scaled (1, 2, 3) gets the factor 2 * 2 = 4.
        factor = factor * (scale.x + scale.y + scale.z) * 0.33333334f;
    }
    return fBaseRange * factor;
}

bool ObjectLightAttributes::ComputeBoundingBox(Box& box) const
{
    if (eType != kLightTypePoint || !GetOwner())
    {
        box = Box();
        return false;
    }
    Vector3 position = GetOwner()->ComputeGlobalTranslation();
    float range = GetRange();
    box.min = position - Vector3(range, range, range);
    box.max = position + Vector3(range, range, range);
    return true;
}

} // namespace Quarrion::EngineCore
