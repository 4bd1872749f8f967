#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXSkeleton;

// The pose of one skinned mesh instance: per joint of its skeleton (same order as the
// skeleton's joint table) the animated local translation and rotation, written by the
// animation between Lock(kLockModeWrite) and Unlock.
//
// This is the least form of the class until meshes and skinning are built: it holds
// the skeleton (one reference) and the local poses; Unlock ends the access but computes
// no joint matrices, since nothing draws skinned meshes yet.
class GFXSkinningData
{
public:
    enum LockMode : uint8_t
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
    };

    struct Joint
    {
        Vector3 vLocalTranslation;
        Quaternion qLocalRotation;
    };

    GFXSkinningData() = default;
    ~GFXSkinningData();
    GFXSkinningData(const GFXSkinningData&) = delete;
    GFXSkinningData& operator=(const GFXSkinningData&) = delete;

    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    // Holds a reference to skeleton (null allowed) and puts every joint in its rest
    // pose; false when the joint table cannot be made (no skeleton then).
    bool SetSkeleton(GFXSkeleton* skeleton);
    uint32_t GetJointCount() const { return aJoints.GetCount(); }
    // No check: index below GetJointCount.
    Joint& GetJointAt(uint32_t index) { return aJoints[index]; }
    const Joint& GetJointAt(uint32_t index) const { return aJoints[index]; }

    // Puts every joint back in its skeleton's rest pose; nothing without a skeleton.
    void SetInitialPose();
    // The box of the joints' posed positions in the object's space; all zero while no
    // pose has been computed, which this form never does.
    const Box& GetJointsBoundingBox() const { return oJointsBoundingBox; }

    // Starts access to the pose; false while another access is open or for an unknown
    // mode.
    bool Lock(LockMode mode);
    void Unlock() { eLockMode = kLockModeNone; }
    LockMode GetLockMode() const { return eLockMode; }

private:
    GFXSkeleton* pSkeleton = nullptr;
    Array<Joint, kMemoryCategoryMeshes> aJoints;
    LockMode eLockMode = kLockModeNone;
    Box oJointsBoundingBox;
};

} // namespace Quarrion::EngineCore
