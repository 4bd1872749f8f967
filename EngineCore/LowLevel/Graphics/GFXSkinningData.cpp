#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

// The pose works on four floats at a time: a quaternion (x, y, z, w) or a vector
// (x, y, z, unused). Each lane takes the scalar formula's operations in its order, with
// a - b as a + (-b) and (-a) b as -(a b), which IEEE arithmetic gives bit for bit, so
// the pose equals the one Quaternion and Vector3 compute. Loads and stores go through
// whole vectors: rebuilding a vector from fields just stored one float at a time
// stalls every joint on its stores.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneBits __attribute__((vector_size(16)));

inline Lanes LoadLanes(const Quaternion& q)
{
    static_assert(sizeof(Quaternion) == sizeof(Lanes));
    Lanes lanes;
    std::memcpy(&lanes, &q, sizeof(lanes));
    return lanes;
}

inline void StoreLanes(Quaternion& q, const Lanes& lanes)
{
    std::memcpy(static_cast<void*>(&q), &lanes, sizeof(lanes));
}

inline Lanes LoadLanes(const Vector3& v)
{
    return Lanes{v.x, v.y, v.z, 0.0f};
}

inline void StoreLanes(Vector3& v, const Lanes& lanes)
{
    v = Vector3(lanes[0], lanes[1], lanes[2]);
}

inline Lanes FlipSigns(const Lanes& lanes, const LaneBits& signs)
{
    return Lanes(LaneBits(lanes) ^ signs);
}

// a (x) b as Quaternion::operator* computes it, lane by lane.
inline Lanes MultiplyLanes(const Lanes& a, const Lanes& b)
{
    constexpr int32_t kSign = INT32_MIN;
    const Lanes aw = __builtin_shufflevector(a, a, 3, 3, 3, 3);
    const Lanes a1 = FlipSigns(__builtin_shufflevector(a, a, 0, 1, 2, 0), LaneBits{0, 0, 0, kSign});
    const Lanes a2 = FlipSigns(__builtin_shufflevector(a, a, 1, 2, 0, 1), LaneBits{0, 0, 0, kSign});
    const Lanes a3 = __builtin_shufflevector(a, a, 2, 0, 1, 2);
    const Lanes b1 = __builtin_shufflevector(b, b, 3, 3, 3, 0);
    const Lanes b2 = __builtin_shufflevector(b, b, 2, 0, 1, 1);
    const Lanes b3 = __builtin_shufflevector(b, b, 1, 2, 0, 2);
    return aw * b + a1 * b1 + a2 * b2 - a3 * b3;
}

// a x b in the first three lanes, as Vector3::Cross.
inline Lanes CrossLanes(const Lanes& a, const Lanes& b)
{
    return __builtin_shufflevector(a, a, 1, 2, 0, 3) * __builtin_shufflevector(b, b, 2, 0, 1, 3) -
           __builtin_shufflevector(a, a, 2, 0, 1, 3) * __builtin_shufflevector(b, b, 1, 2, 0, 3);
}

// GFXSkeleton::TurnVector(q, v) in the first three lanes: the conjugate's
// Quaternion::TransformVector.
inline Lanes TurnLanes(const Lanes& q, const Lanes& v)
{
    constexpr int32_t kSign = INT32_MIN;
    const Lanes u = FlipSigns(q, LaneBits{kSign, kSign, kSign, 0});
    const Lanes w = __builtin_shufflevector(q, q, 3, 3, 3, 3);
    const Lanes t = v * w + CrossLanes(u, v);
    const Lanes products = u * v;
    const Lanes d = __builtin_shufflevector(products, products, 0, 0, 0, 0) +
                    __builtin_shufflevector(products, products, 1, 1, 1, 1) +
                    __builtin_shufflevector(products, products, 2, 2, 2, 2);
    return u * d + t * w - CrossLanes(t, u);
}

inline bool AllLanesSet(const LaneBits& bits)
{
    uint64_t halves[2];
    std::memcpy(halves, &bits, sizeof(halves));
    return (halves[0] & halves[1]) == ~uint64_t(0);
}

// Lane by lane, a where the lane of choice is set, otherwise b.
inline Lanes SelectLanes(const LaneBits& choice, const Lanes& a, const Lanes& b)
{
    return Lanes((LaneBits(a) & choice) | (LaneBits(b) & ~choice));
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
        StoreLanes(joint.qAbsoluteRotation,
                   MultiplyLanes(LoadLanes(joint.qLocalRotation), LoadLanes(pSkeleton->GetJointAt(i).qOrientation)));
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
    const uint32_t count = aJoints.GetCount();
    const uint32_t parentIndex = joint.iParentIndex;
    const bool hasParent = parentIndex < count && parentIndex != index && depth < count;
    if (hasParent && !(aJoints[parentIndex].iFlags & kJointFlagUpdated))
        UpdateJointAtDepth(parentIndex, depth + 1);
    Lanes translation = LoadLanes(joint.vAbsoluteTranslation);
    Lanes rotation = LoadLanes(joint.qAbsoluteRotation);
    if (hasParent)
    {
        const Joint& parent = aJoints[parentIndex];
        const Lanes parentRotation = LoadLanes(parent.qAbsoluteRotation);
        rotation = MultiplyLanes(rotation, parentRotation);
        translation = LoadLanes(parent.vAbsoluteTranslation) + TurnLanes(parentRotation, translation);
        const Vector3& runtime = joint.vRuntimeTranslation;
        if (runtime.x != 0.0f || runtime.y != 0.0f || runtime.z != 0.0f)
            translation += TurnLanes(rotation, LoadLanes(runtime));
    }
    const float translationFactor = joint.fTranslationOverrideFactor;
    if (translationFactor > kPoseEpsilon)
        translation += (LoadLanes(joint.vTranslationOverride) - translation) * translationFactor;
    if (joint.fRotationOverrideFactor > kPoseEpsilon)
    {
        const Quaternion current(rotation[0], rotation[1], rotation[2], rotation[3]);
        rotation = LoadLanes(SlerpOverride(current, joint.qRotationOverride, joint.fRotationOverrideFactor));
    }
    StoreLanes(joint.vAbsoluteTranslation, translation);
    StoreLanes(joint.qAbsoluteRotation, rotation);
    const GFXSkeleton::Joint& bind = pSkeleton->GetJointAt(index);
    const Lanes bindTranslation = LoadLanes(bind.vAbsoluteTranslation);
    // The bind rotation's negated conjugate (x, y, z, -w).
    const Lanes unbindRotation = FlipSigns(LoadLanes(bind.qAbsoluteRotation), LaneBits{0, 0, 0, INT32_MIN});
    StoreLanes(joint.vTranslationFromBind, translation - bindTranslation);
    StoreLanes(joint.qRotationFromBind, MultiplyLanes(unbindRotation, rotation));
    joint.vMatrixScale = joint.vAbsoluteScale;
    Matrix44& matrix = joint.mSkinningMatrix;
    // The scale step leaves a unit scale's columns as they are.
    const Vector3& scale = joint.vMatrixScale;
    if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f)
        matrix.CreateTransfo(joint.vAbsoluteTranslation, joint.qRotationFromBind);
    else
        matrix.CreateTransfo(joint.vAbsoluteTranslation, joint.qRotationFromBind, scale);
    const Vector3 unbind = matrix.TransformVector33(Vector3(-bindTranslation[0], -bindTranslation[1], -bindTranslation[2]));
    matrix.m[12] = translation[0] + unbind.x;
    matrix.m[13] = translation[1] + unbind.y;
    matrix.m[14] = translation[2] + unbind.z;
    joint.iFlags |= kJointFlagUpdated;
}

void GFXSkinningData::UpdateJointsBoundingBox()
{
    const uint32_t count = aJoints.GetCount();
    if (count == 0)
    {
        oJointsBoundingBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        return;
    }
    Lanes low = LoadLanes(aJoints[0].vAbsoluteTranslation);
    Lanes high = low;
    uint32_t i = 1;
    // While every coordinate lies strictly above or below each bound, the ordered
    // choice takes all three at once.
    for (; i < count; ++i)
    {
        const Lanes p = LoadLanes(aJoints[i].vAbsoluteTranslation);
        const LaneBits lowTaken = p < low;
        const LaneBits highTaken = p > high;
        const LaneBits ordered = ((low < p) | lowTaken) & ((high > p) | highTaken);
        if (!AllLanesSet(ordered | LaneBits{0, 0, 0, -1}))
            break;
        low = SelectLanes(lowTaken, p, low);
        high = SelectLanes(highTaken, p, high);
    }
    // From the first point that ties with a bound or holds a NaN on, a coordinate at a
    // time.
    Box box(Vector3(low[0], low[1], low[2]), Vector3(high[0], high[1], high[2]));
    for (; i < count; ++i)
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
