/*
 * Builds a joint hierarchy in code or from a file and derives each joint's absolute rest transform
 * from the local ones. Parents are stored as keys, not indices, so a joint may be added or read
 * before its parent, and an insertion that shifts indices breaks no link. Load computes the
 * absolute values itself, while code that adds joints must call ComputeAbsoluteValues afterwards.
 * Save writes only the local values.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
// Every joint entry is at least the size word of its section.
constexpr uint32_t kMinimumJointEntrySize = 4;
} // namespace

bool GFXSkeleton::Create(Resource*& resource)
{
    // The other overload needs a GFXSkeleton*, so a local of that type receives the result; on
    // failure resource becomes null.
    GFXSkeleton* skeleton = nullptr;
    Create(&skeleton);
    resource = skeleton;
    return skeleton != nullptr;
}

bool GFXSkeleton::Create(GFXSkeleton** skeleton)
{
    *skeleton = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXSkeleton();
    if (!*skeleton)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate skeleton");
    return *skeleton != nullptr;
}

bool GFXSkeleton::AddEmptyJoint(const String& name)
{
    const uint32_t key = Crc32::Compute(name);
    if (hJoints.GetCount() >= kMaxJointCount || !hJoints.AddEmpty(key))
        return false;
    hJoints.Get(key)->sName = name;
    return true;
}

bool GFXSkeleton::AddJoint(const String& name, const Vector3& translation, const Quaternion& rotation,
                           uint32_t parentKey)
{
    if (!AddEmptyJoint(name))
        return false;
    Joint* joint = hJoints.Get(Crc32::Compute(name));
    joint->vTranslation = translation;
    joint->qRotation = rotation;
    joint->iParentKey = parentKey;
    return true;
}

uint32_t GFXSkeleton::FindJointIndex(uint32_t key) const
{
    uint32_t index = 0;
    return hJoints.SearchIndex(key, index) ? index : kNoJoint;
}

// Follows parent keys upward and answers true only when the walk returns to index itself. The step
// bound ends a walk caught in a cycle that index merely hangs from: if B and C are each other's
// parent and A is under B, B and C answer true but A answers false and keeps B as its parent.
bool GFXSkeleton::IsInParentCycle(uint32_t index) const
{
    uint32_t parent = FindJointIndex(GetJointAt(index).iParentKey);
    for (uint32_t steps = 0; parent != kNoJoint && steps < GetJointCount(); ++steps)
    {
        if (parent == index)
            return true;
        parent = FindJointIndex(GetJointAt(parent).iParentKey);
    }
    return false;
}

uint32_t GFXSkeleton::GetParentIndex(uint32_t index) const
{
    const uint32_t key = GetJointAt(index).iParentKey;
    if (key == kNoParent || IsInParentCycle(index))
        return kNoJoint;
    return FindJointIndex(key);
}

void GFXSkeleton::ComputeAbsoluteValues()
{
    const uint32_t count = GetJointCount();
    // The fixed size suffices because AddEmptyJoint and Load both hold the table to
    // kMaxJointCount.
    uint32_t parents[kMaxJointCount];
    for (uint32_t i = 0; i < count; ++i)
    {
        Joint& joint = GetJointAt(i);
        joint.vAbsoluteTranslation = joint.vTranslation;
        joint.qAbsoluteRotation = (joint.qRotation * joint.qOrientation).Normalize();
        joint.vAbsoluteScale = joint.vScale;
        // Resolved once per joint, since each call searches by key and walks the chain; the second
        // pass then follows plain indices with the cycles already cut.
        parents[i] = GetParentIndex(i);
        // A parent key that names no joint makes a root silently; only a cycle is worth the
        // warning.
        if (joint.iParentKey != kNoParent && parents[i] == kNoJoint && IsInParentCycle(i))
            Log::WarningF(kLogCategoryRendering,
                          "Skeleton '%s' : joint %08X is in a cycle of parents and counts as a root",
                          GetName().GetBuffer(), GetJointKeyAt(i));
    }
    // Each step uses an ancestor's local values, so the order of the joints does not
    // matter; a walk never takes more steps than there are joints.
    for (uint32_t i = 0; i < count; ++i)
    {
        Joint& joint = GetJointAt(i);
        uint32_t parent = parents[i];
        for (uint32_t steps = 0; parent != kNoJoint && steps < count; ++steps)
        {
            const Joint& ancestor = GetJointAt(parent);
            Quaternion local = ancestor.qRotation * ancestor.qOrientation;
            local.Normalize();
            // The ancestor goes on the right because the left factor turns first: the joint's own
            // rotation, then its parent's, then the grandparent's.
            joint.qAbsoluteRotation = (joint.qAbsoluteRotation * local).Normalize();
            // Without rotations, a joint at (1, 0, 0) under a parent at (0, 2, 0) and a
            // grandparent at (0, 0, 3) goes to (1, 2, 0), then to (1, 2, 3).
            joint.vAbsoluteTranslation = ancestor.vTranslation + TurnVector(local, joint.vAbsoluteTranslation);
            parent = parents[parent];
        }
    }
}

bool GFXSkeleton::ReadJointEntry(File& file, unsigned char version, uint32_t& key, Joint& joint) const
{
    if (version < 2)
    {
        String name;
        String parentName;
        file >> name >> joint.vTranslation >> joint.qRotation >> joint.qOrientation >> joint.vScale >> parentName;
        key = Crc32::Compute(name);
        // Here an empty parent name gives key 0 instead of kNoParent; the joint is still a root as
        // long as no joint has key 0.
        joint.iParentKey = parentName.IsEmpty() ? 0 : Crc32::Compute(parentName);
    }
    else
    {
        file >> key >> joint.vTranslation >> joint.qRotation >> joint.qOrientation >> joint.vScale >> joint.iParentKey;
        if (version > 2)
            file >> joint.sName;
    }
    return !file.IsDamaged();
}

bool GFXSkeleton::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    uint32_t flags = 0;
    uint32_t count = 0;
    file >> flags >> count;
    // Dividing the bytes left avoids the overflow that multiplying an untested count could cause:
    // 40 bytes admit at most 10 joints.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kMinimumJointEntrySize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Skeleton '%s' : %u joints do not fit in the file", GetName().GetBuffer(),
                      count);
        file.Close();
        return false;
    }
    // Meshes and poses address joints in 8 bits: such a skeleton cannot be posed, and
    // meshes naming it load unskinned.
    if (count > kMaxJointCount)
    {
        Log::WarningF(kLogCategoryLoadSave, "Skeleton '%s' : %u joints, more than the %u a skeleton can hold",
                      GetName().GetBuffer(), count, kMaxJointCount);
        file.Close();
        return false;
    }
    iSkeletonFlags = flags;
    hJoints.RemoveAll(true);
    hJoints.GetKeys().Grow(count);
    hJoints.GetValues().Grow(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // A section that cannot be opened leaves the file damaged: nothing after it reads.
        if (!file.BeginReadSection())
        {
            file.EndReadSection();
            break;
        }
        uint32_t key = 0;
        Joint joint;
        // A key already present keeps its first joint.
        if (ReadJointEntry(file, version, key, joint) && hJoints.AddEmpty(key))
            *hJoints.Get(key) = joint;
        file.EndReadSection();
    }
    file.Close();
    // Also runs after the loop broke off early: the joints read so far are kept, and Load still
    // answers true.
    ComputeAbsoluteValues();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXSkeleton::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << iSkeletonFlags << GetJointCount();
    for (uint32_t i = 0; i < GetJointCount(); ++i)
    {
        if (!file.BeginWriteSection())
            continue;
        const Joint& joint = GetJointAt(i);
        // The key is stored beside the name because joints read from versions before 3 have an
        // empty sName, from which the key could not be computed again.
        file << GetJointKeyAt(i) << joint.vTranslation << joint.qRotation << joint.qOrientation << joint.vScale
             << joint.iParentKey << joint.sName;
        file.EndWriteSection();
    }
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
