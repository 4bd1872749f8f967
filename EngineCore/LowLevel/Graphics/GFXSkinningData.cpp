#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

namespace Quarrion::EngineCore
{

GFXSkinningData::~GFXSkinningData()
{
    SetSkeleton(nullptr);
}

bool GFXSkinningData::SetSkeleton(GFXSkeleton* skeleton)
{
    if (skeleton)
        skeleton->AddRef();
    if (pSkeleton)
        pSkeleton->Release();
    pSkeleton = skeleton;
    aJoints.RemoveAll(false);
    if (!skeleton)
        return true;
    const uint32_t count = skeleton->GetJointCount();
    if (count != 0 && aJoints.AddEmpty(count, true) == Array<Joint, kMemoryCategoryMeshes>::kInvalidIndex)
    {
        pSkeleton->Release();
        pSkeleton = nullptr;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        aJoints[i].vLocalTranslation = skeleton->GetJointAt(i).vTranslation;
        aJoints[i].qLocalRotation = skeleton->GetJointAt(i).qRotation;
    }
    return true;
}

bool GFXSkinningData::Lock(LockMode mode)
{
    if (eLockMode != kLockModeNone || (mode != kLockModeRead && mode != kLockModeWrite))
        return false;
    eLockMode = mode;
    return true;
}

} // namespace Quarrion::EngineCore
