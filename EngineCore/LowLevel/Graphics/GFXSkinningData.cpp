#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kPoseEpsilon = 1e-6f;

// std::fmin and std::fmax without the library call where the order settles them; equal
// values (signed zeros) and NaNs still go to the library, whose choice they keep.
inline float PoseMin(float a, float b)
{
    if (a < b)
        return a;
    if (b < a)
        return b;
    return std::fmin(a, b);
}

inline float PoseMax(float a, float b)
{
    if (a > b)
        return a;
    if (b > a)
        return b;
    return std::fmax(a, b);
}

// The spherical interpolation of the rotation override: from a to o by t, through the
// shorter arc, not normalised.
Quaternion SlerpOverride(const Quaternion& a, const Quaternion& o, float t)
{
    float d = a.Dot(o);
    Quaternion target = o;
    if (d < 0.0f)
    {
        target = Quaternion(-o.x, -o.y, -o.z, -o.w);
        d = -d;
    }
    float k0 = 1.0f - t;
    float k1 = t;
    if (1.0f - d > kPoseEpsilon)
    {
        const float theta = std::acos(d);
        const float sinTheta = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / sinTheta;
        k1 = std::sin(t * theta) / sinTheta;
    }
    return Quaternion(k0 * a.x + k1 * target.x, k0 * a.y + k1 * target.y, k0 * a.z + k1 * target.z,
                      k0 * a.w + k1 * target.w);
}
} // namespace

bool GFXSkinningData::Create(GFXSkinningData** data)
{
    *data = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXSkinningData();
    if (!*data)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate skinning data");
    return *data != nullptr;
}

GFXSkinningData::~GFXSkinningData()
{
    SetSkeleton(nullptr);
    RemoveAllControlledInstances();
}

void GFXSkinningData::SetSkeleton(GFXSkeleton* skeleton)
{
    if (skeleton == pSkeleton)
        return;
    if (pSkeleton)
    {
        pSkeleton->Release();
        aJoints.RemoveAll(true);
    }
    pSkeleton = skeleton;
    if (!skeleton)
        return;
    skeleton->AddRef();
    // Skeletons hold at most 255 joints, which 8-bit joint indices address.
    const uint32_t count = skeleton->GetJointCount();
    if (count != 0 && aJoints.AddEmpty(count, true) == Array<Joint, kMemoryCategoryMeshes>::kInvalidIndex)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate skinning data");
        return;
    }
    for (uint32_t i = 0; i < aJoints.GetCount(); ++i)
    {
        const uint32_t parent = skeleton->GetParentIndex(i);
        aJoints[i].iParentIndex = parent < kNoParent ? parent : kNoParent;
    }
    SetInitialPose();
}

void GFXSkinningData::SetInitialPose()
{
    if (!pSkeleton)
        return;
    eLockMode = kLockModeWrite;
    for (uint32_t i = 0; i < aJoints.GetCount(); ++i)
    {
        const GFXSkeleton::Joint& rest = pSkeleton->GetJointAt(i);
        Joint& joint = aJoints[i];
        joint.vLocalTranslation = rest.vTranslation;
        joint.qLocalRotation = rest.qRotation;
        joint.vLocalScale = rest.vScale;
        joint.vCustomScale = Vector3(1.0f, 1.0f, 1.0f);
        joint.vRuntimeTranslation = Vector3(0.0f, 0.0f, 0.0f);
        joint.qRuntimeRotation = Quaternion();
        joint.fTranslationOverrideFactor = 0.0f;
        joint.vTranslationOverride = Vector3(0.0f, 0.0f, 0.0f);
        joint.fRotationOverrideFactor = 0.0f;
        joint.qRotationOverride = Quaternion();
    }
    Unlock();
}

void GFXSkinningData::Unlock()
{
    if (eLockMode != kLockModeRead)
        ComputePose();
    eLockMode = kLockModeNone;
}

void GFXSkinningData::ComputePose()
{
    const uint32_t count = pSkeleton ? aJoints.GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Joint& joint = aJoints[i];
        joint.vAbsoluteTranslation = joint.vLocalTranslation;
        joint.qAbsoluteRotation = joint.qLocalRotation * pSkeleton->GetJointAt(i).qOrientation;
        joint.vAbsoluteScale = joint.vCustomScale;
        joint.iFlags &= ~kJointFlagUpdated;
    }
    for (uint32_t i = 0; i < count; ++i)
        UpdateJointAtDepth(i, 0);
    UpdateJointsBoundingBox();
    UpdateControlledInstances();
}

void GFXSkinningData::UpdateJoint(uint8_t index)
{
    if (pSkeleton && index < aJoints.GetCount())
        UpdateJointAtDepth(index, 0);
}

void GFXSkinningData::UpdateJointAtDepth(uint32_t index, uint32_t depth)
{
    Joint& joint = aJoints[index];
    if (joint.iFlags & kJointFlagUpdated)
        return;
    // The skeleton gives no parent to a joint of a cycle; the depth bound holds anyway.
    const uint32_t parentIndex = joint.iParentIndex;
    if (parentIndex < aJoints.GetCount() && parentIndex != index && depth < aJoints.GetCount())
    {
        UpdateJointAtDepth(parentIndex, depth + 1);
        const Joint& parent = aJoints[parentIndex];
        joint.qAbsoluteRotation = joint.qAbsoluteRotation * parent.qAbsoluteRotation;
        joint.vAbsoluteTranslation =
            parent.vAbsoluteTranslation + GFXSkeleton::TurnVector(parent.qAbsoluteRotation, joint.vAbsoluteTranslation);
        const Vector3& runtime = joint.vRuntimeTranslation;
        if (runtime.x != 0.0f || runtime.y != 0.0f || runtime.z != 0.0f)
            joint.vAbsoluteTranslation += GFXSkeleton::TurnVector(joint.qAbsoluteRotation, runtime);
    }
    const float translationFactor = joint.fTranslationOverrideFactor;
    if (translationFactor > kPoseEpsilon)
        joint.vAbsoluteTranslation += (joint.vTranslationOverride - joint.vAbsoluteTranslation) * translationFactor;
    if (joint.fRotationOverrideFactor > kPoseEpsilon)
        joint.qAbsoluteRotation =
            SlerpOverride(joint.qAbsoluteRotation, joint.qRotationOverride, joint.fRotationOverrideFactor);
    const GFXSkeleton::Joint& bind = pSkeleton->GetJointAt(index);
    joint.vTranslationFromBind = joint.vAbsoluteTranslation - bind.vAbsoluteTranslation;
    joint.qRotationFromBind = bind.qAbsoluteRotation.GetNegatedConjugate() * joint.qAbsoluteRotation;
    joint.vMatrixScale = joint.vAbsoluteScale;
    Matrix44& matrix = joint.mSkinningMatrix;
    // The scale step leaves a unit scale's columns as they are.
    const Vector3& scale = joint.vMatrixScale;
    if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f)
        matrix.CreateTransfo(joint.vAbsoluteTranslation, joint.qRotationFromBind);
    else
        matrix.CreateTransfo(joint.vAbsoluteTranslation, joint.qRotationFromBind, scale);
    const Vector3 unbind = matrix.TransformVector33(Vector3(-bind.vAbsoluteTranslation.x,
                                                            -bind.vAbsoluteTranslation.y,
                                                            -bind.vAbsoluteTranslation.z));
    matrix.m[12] += unbind.x;
    matrix.m[13] += unbind.y;
    matrix.m[14] += unbind.z;
    joint.iFlags |= kJointFlagUpdated;
}

void GFXSkinningData::UpdateJointsBoundingBox()
{
    if (aJoints.GetCount() == 0)
    {
        oJointsBoundingBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        return;
    }
    Box box(aJoints[0].vAbsoluteTranslation, aJoints[0].vAbsoluteTranslation);
    for (uint32_t i = 1; i < aJoints.GetCount(); ++i)
    {
        const Vector3& p = aJoints[i].vAbsoluteTranslation;
        box.min = Vector3(PoseMin(box.min.x, p.x), PoseMin(box.min.y, p.y), PoseMin(box.min.z, p.z));
        box.max = Vector3(PoseMax(box.max.x, p.x), PoseMax(box.max.y, p.y), PoseMax(box.max.z, p.z));
    }
    oJointsBoundingBox = box;
}

void GFXSkinningData::UpdateControlledInstances()
{
    const uint32_t count = pSkeleton ? aJoints.GetCount() : 0;
    for (uint32_t c = 0; c < aControlledInstances.GetCount(); ++c)
    {
        GFXSkinningData* target = aControlledInstances[c];
        const bool same = target->pSkeleton == pSkeleton;
        if (!same)
            target->eLockMode = kLockModeWrite;
        for (uint32_t j = 0; j < count && target->pSkeleton; ++j)
        {
            const uint32_t k = target->pSkeleton->FindJointIndex(pSkeleton->GetJointKeyAt(j));
            if (k >= target->aJoints.GetCount())
                continue;
            const Joint& from = aJoints[j];
            Joint& to = target->aJoints[k];
            to.vLocalTranslation = from.vLocalTranslation;
            to.qLocalRotation = from.qLocalRotation;
            to.vLocalScale = from.vLocalScale;
            to.vCustomScale = from.vCustomScale;
            to.fTranslationOverrideFactor = from.fTranslationOverrideFactor;
            to.vTranslationOverride = from.vTranslationOverride;
            to.fRotationOverrideFactor = from.fRotationOverrideFactor;
            to.qRotationOverride = from.qRotationOverride;
            if (same)
            {
                to.vAbsoluteTranslation = from.vAbsoluteTranslation;
                to.qAbsoluteRotation = from.qAbsoluteRotation;
                to.vAbsoluteScale = from.vAbsoluteScale;
                to.mSkinningMatrix = from.mSkinningMatrix;
            }
        }
        if (!same)
            target->Unlock();
    }
}

bool GFXSkinningData::Controls(const GFXSkinningData* instance, uint32_t depth) const
{
    // Additions refuse cycles; the depth bound only guards the walk itself.
    if (depth > 1024)
        return true;
    for (uint32_t i = 0; i < aControlledInstances.GetCount(); ++i)
    {
        const GFXSkinningData* next = aControlledInstances[i];
        if (next == instance || next->Controls(instance, depth + 1))
            return true;
    }
    return false;
}

bool GFXSkinningData::AddControlledInstance(GFXSkinningData* instance)
{
    if (!instance)
        return false;
    for (uint32_t i = 0; i < aControlledInstances.GetCount(); ++i)
        if (aControlledInstances[i] == instance)
            return false;
    // A pose that masters this one, or this pose itself, would close a cycle: Unlock
    // would recurse for ever, and the references would keep the poses alive.
    if (instance == this || instance->Controls(this, 0))
    {
        Log::Warning(kLogCategoryAnimation, "Skeleton clone refused : the pose already drives its master");
        return false;
    }
    if (aControlledInstances.Add(instance) == Array<GFXSkinningData*, kMemoryCategoryMeshes>::kInvalidIndex)
        return false;
    instance->AddRef();
    return true;
}

void GFXSkinningData::RemoveControlledInstance(GFXSkinningData* instance)
{
    for (uint32_t i = 0; i < aControlledInstances.GetCount(); ++i)
        if (aControlledInstances[i] == instance)
        {
            aControlledInstances.RemoveAt(i, 1);
            instance->Release();
            return;
        }
}

void GFXSkinningData::RemoveAllControlledInstances()
{
    // Released after the list is emptied: a release may destroy a pose that, through
    // its own list, reaches back here.
    Array<GFXSkinningData*, kMemoryCategoryMeshes> released;
    released.Copy(aControlledInstances);
    aControlledInstances.RemoveAll(true);
    for (uint32_t i = 0; i < released.GetCount(); ++i)
        released[i]->Release();
}

} // namespace Quarrion::EngineCore
