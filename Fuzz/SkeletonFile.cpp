// Reads skeleton files from hostile bytes, as a damaged or forged file in a pack would
// present them. A loaded skeleton is then posed as mesh instances pose it: a pose bound
// to it, written and computed, with a second pose following it as a skeleton clone.
// Every read must end with a clean true or false; parents that form cycles must not
// hang the absolute values nor the pose.
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    GFXSkeleton* skeleton = nullptr;
    if (!GFXSkeleton::Create(&skeleton))
        return 0;
    skeleton->SetName(String("Fuzz"));
    skeleton->Load();
    Check(skeleton->GetJointCount() <= GFXSkeleton::kMaxJointCount);
    GFXSkinningData* pose = nullptr;
    GFXSkinningData* clone = nullptr;
    if (GFXSkinningData::Create(&pose) && GFXSkinningData::Create(&clone))
    {
        pose->SetSkeleton(skeleton);
        clone->SetSkeleton(skeleton);
        pose->AddControlledInstance(clone);
        Check(!clone->AddControlledInstance(pose));
        pose->Lock(GFXSkinningData::kLockModeWrite);
        for (uint32_t i = 0; i < pose->GetJointCount(); ++i)
        {
            pose->GetJointAt(i).vRuntimeTranslation = Vector3(1.0f, 0.0f, 0.0f);
            pose->GetJointAt(i).fRotationOverrideFactor = 0.5f;
        }
        pose->Unlock();
    }
    if (clone)
        clone->Release();
    if (pose)
        pose->Release();
    skeleton->Release();
    return 0;
}
