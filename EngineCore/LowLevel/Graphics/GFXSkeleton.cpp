#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

bool GFXSkeleton::AddJoint(const String& name, const Vector3& translation, const Quaternion& rotation, uint32_t parentKey)
{
    const uint32_t key = Crc32::Compute(name);
    if (!hJoints.AddEmpty(key))
        return false;
    Joint* joint = hJoints.Get(key);
    joint->vTranslation = translation;
    joint->qRotation = rotation;
    joint->iParentKey = parentKey;
    joint->sName = name;
    return true;
}

bool GFXSkeleton::Load()
{
    Log::WarningF(3, "Cannot load skeleton '%s' : skeleton files are not supported yet", GetName().GetBuffer());
    return false;
}

} // namespace Quarrion::EngineCore
