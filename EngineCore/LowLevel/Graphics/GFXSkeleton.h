#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A skeleton (resource type 11, ".ske" files): the joint hierarchy of skinned meshes in
// its rest pose. Joints are keyed by the CRC-32 of their names, keys ascending, so a
// joint's index is its rank by key; meshes and poses address joints by that index in 8
// bits (255: none), so a skeleton holds at most 255 joints.
//
// Each joint keeps its rest values relative to its parent and the absolute (bind)
// values that ComputeAbsoluteValues derives from its ancestors' local values. A joint
// whose parent key names no joint is a root, and so is a joint whose chain of parents
// comes back to itself.
class GFXSkeleton : public Resource
{
public:
    struct Joint
    {
        Vector3 vTranslation = Vector3(0.0f, 0.0f, 0.0f);
        Quaternion qRotation;
        // Fixed rotation after the rotation: the local rotation is rotation (x) orientation.
        Quaternion qOrientation;
        Vector3 vScale = Vector3(1.0f, 1.0f, 1.0f);
        Vector3 vAbsoluteTranslation = Vector3(0.0f, 0.0f, 0.0f);
        Quaternion qAbsoluteRotation;
        Vector3 vAbsoluteScale = Vector3(1.0f, 1.0f, 1.0f);
        uint32_t iParentKey = kNoParent;
        String sName;
    };
    static constexpr uint32_t kNoParent = 0xFFFFFFFF;
    static constexpr uint32_t kNoJoint = 0xFFFFFFFF;
    static constexpr uint32_t kMaxJointCount = 255;
    static constexpr unsigned char kFileVersion = 3;

    GFXSkeleton()
        : Resource(kTypeSkeleton)
    {
        AddFlags(kFlagSaveable);
    }

    // The resource factory's maker of this type, and the same for code that wants the
    // class; false with an error when memory runs out.
    static bool Create(Resource*& resource);
    static bool Create(GFXSkeleton** skeleton);

    // Adds a joint with rest values under the CRC-32 of name (parent none); false when
    // the key is taken or the skeleton holds 255 joints already. The absolute values are
    // not recomputed.
    bool AddEmptyJoint(const String& name);
    // AddEmptyJoint, then the translation, rotation and parent key given.
    bool AddJoint(const String& name, const Vector3& translation, const Quaternion& rotation, uint32_t parentKey);
    uint32_t GetJointCount() const { return hJoints.GetCount(); }
    // No check: index below GetJointCount, in key order.
    uint32_t GetJointKeyAt(uint32_t index) const { return *hJoints.GetKeyAt(index); }
    const Joint& GetJointAt(uint32_t index) const { return *hJoints.GetAt(index); }
    Joint& GetJointAt(uint32_t index) { return *hJoints.GetAt(index); }
    // The index of the joint of that key, kNoJoint when there is none.
    uint32_t FindJointIndex(uint32_t key) const;
    // The index of a joint's parent; kNoJoint for a root: no parent key, a key no joint
    // has, or a joint whose parents lead back to itself.
    uint32_t GetParentIndex(uint32_t index) const;

    // The file's flags, kept and written back unchanged.
    uint32_t GetSkeletonFlags() const { return iSkeletonFlags; }
    void SetSkeletonFlags(uint32_t flags)
    {
        iSkeletonFlags = flags;
        AddFlags(kFlagModified);
    }

    // v turned by q: conj(q) (x) (v, 0) (x) q, so that a (x) b turns by a, then by b.
    static Vector3 TurnVector(const Quaternion& q, const Vector3& v) { return q.GetConjugate().TransformVector(v); }

    // Every joint's absolute values from its ancestors' local values (rotation (x)
    // orientation); scale does not propagate. Warns about joints in a cycle of parents.
    void ComputeAbsoluteValues();

    // Reads versions 1 to 3; false, with the joints kept, when the file cannot be
    // opened, its header does not check, or it names more joints than its bytes or a
    // skeleton can hold.
    bool Load() override;
    bool Reload() override { return Load(); }
    // Writes version 3.
    bool Save() override;

protected:
    ~GFXSkeleton() override = default;

private:
    bool IsInParentCycle(uint32_t index) const;
    bool ReadJointEntry(File& file, unsigned char version, uint32_t& key, Joint& joint) const;

    uint32_t iSkeletonFlags = 0;
    IntegerHashTable<Joint, kMemoryCategoryMeshes> hJoints;
};

} // namespace Quarrion::EngineCore
