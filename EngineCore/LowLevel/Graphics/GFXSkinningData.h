#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXSkeleton;

// The pose of one skinned mesh instance: per joint of its skeleton (same order as the
// skeleton's joint table) the local transform that animation and scripts write between
// Lock(kLockModeWrite) and Unlock, the absolute transform Unlock computes from it, and
// the skinning matrix that moves a bind-pose point v to R S (v - bind) + T.
//
// A pose can drive other poses (controlled instances, one reference each): after every
// computation it copies its joints into them by joint key. Reference counted, because
// controlled instances outlive their mesh instance while a master holds them. The lock
// is an access discipline, not a thread lock: Lock never fails.
class GFXSkinningData : public RefCounter
{
public:
    enum LockMode : uint8_t
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
    };
    enum JointFlag : uint32_t
    {
        kJointFlagUpdated = 0x02, // recomputed in the current Unlock
    };
    static constexpr uint32_t kNoParent = 255;

    struct Joint
    {
        uint32_t iParentIndex = kNoParent;
        Vector3 vAbsoluteTranslation = Vector3(0.0f, 0.0f, 0.0f);
        Quaternion qAbsoluteRotation;
        Vector3 vAbsoluteScale = Vector3(1.0f, 1.0f, 1.0f);
        Vector3 vLocalTranslation = Vector3(0.0f, 0.0f, 0.0f);
        Quaternion qLocalRotation;
        Vector3 vLocalScale = Vector3(1.0f, 1.0f, 1.0f);
        Vector3 vTranslationFromBind = Vector3(0.0f, 0.0f, 0.0f);
        Quaternion qRotationFromBind;
        Vector3 vMatrixScale = Vector3(1.0f, 1.0f, 1.0f);
        Matrix44 mSkinningMatrix;
        uint32_t iFlags = 0;
        // Offset in the joint's own rotated frame; roots ignore it.
        Vector3 vRuntimeTranslation = Vector3(0.0f, 0.0f, 0.0f);
        // Kept for scripts; the pose computation does not read it.
        Quaternion qRuntimeRotation;
        Vector3 vCustomScale = Vector3(1.0f, 1.0f, 1.0f);
        float fTranslationOverrideFactor = 0.0f;
        Vector3 vTranslationOverride = Vector3(0.0f, 0.0f, 0.0f);
        float fRotationOverrideFactor = 0.0f;
        Quaternion qRotationOverride;
    };

    // A new pose (one reference, no skeleton) into data; false, data null, when memory
    // runs out.
    static bool Create(GFXSkinningData** data);

    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    // Binds the pose to skeleton (one reference; null unbinds): one record per joint,
    // with its parent's index, then the initial pose. The same skeleton changes nothing.
    void SetSkeleton(GFXSkeleton* skeleton);
    uint32_t GetJointCount() const { return aJoints.GetCount(); }
    // No check: index below GetJointCount.
    Joint& GetJointAt(uint32_t index) { return aJoints[index]; }
    const Joint& GetJointAt(uint32_t index) const { return aJoints[index]; }

    // Puts every record back in its skeleton's rest values (custom scale 1, no runtime
    // offset, no override) and computes the pose; nothing without a skeleton.
    void SetInitialPose();

    // Records the access mode; always true.
    bool Lock(LockMode mode)
    {
        eLockMode = mode;
        return true;
    }
    // After a read lock, only ends the access. Otherwise (write, or no lock) computes
    // the pose, the joints box and the controlled instances' poses.
    void Unlock();
    LockMode GetLockMode() const { return eLockMode; }

    // Recomputes one joint after its parent; once per Unlock (kJointFlagUpdated).
    void UpdateJoint(uint8_t index);
    // The box of the joints' absolute translations (all zero without joints).
    void UpdateJointsBoundingBox();
    const Box& GetJointsBoundingBox() const { return oJointsBoundingBox; }

    // Copies the pose into every controlled instance; one with another skeleton gets
    // the joints whose keys match and computes its own pose.
    void UpdateControlledInstances();
    // Appends instance with one reference unless it is listed already, is this pose, or
    // masters this pose directly or through others (which would make Unlock recurse for
    // ever); false then.
    bool AddControlledInstance(GFXSkinningData* instance);
    void RemoveControlledInstance(GFXSkinningData* instance);
    void RemoveAllControlledInstances();
    uint32_t GetControlledInstanceCount() const { return aControlledInstances.GetCount(); }
    GFXSkinningData* GetControlledInstanceAt(uint32_t index) const { return aControlledInstances[index]; }

protected:
    GFXSkinningData() = default;
    ~GFXSkinningData() override;

private:
    void ComputePose();
    void UpdateJointAtDepth(uint32_t index, uint32_t depth);
    bool Controls(const GFXSkinningData* instance, uint32_t depth) const;

    LockMode eLockMode = kLockModeNone;
    GFXSkeleton* pSkeleton = nullptr;
    Array<Joint, kMemoryCategoryMeshes> aJoints;
    Array<GFXSkinningData*, kMemoryCategoryMeshes> aControlledInstances;
    Box oJointsBoundingBox;
};

} // namespace Quarrion::EngineCore
