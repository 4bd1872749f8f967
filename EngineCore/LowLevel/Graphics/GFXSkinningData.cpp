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
    SetInitialPose();
    return true;
}

void GFXSkinningData::SetInitialPose()
{
    if (!pSkeleton)
        return;
    for (uint32_t i = 0; i < aJoints.GetCount(); ++i)
    {
        aJoints[i].vLocalTranslation = pSkeleton->GetJointAt(i).vTranslation;
        aJoints[i].qLocalRotation = pSkeleton->GetJointAt(i).qRotation;
    }
}

bool GFXSkinningData::Lock(LockMode mode)
{
    if (eLockMode != kLockModeNone || (mode != kLockModeRead && mode != kLockModeWrite))
        return false;
    eLockMode = mode;
    return true;
}

} // namespace Quarrion::EngineCore
