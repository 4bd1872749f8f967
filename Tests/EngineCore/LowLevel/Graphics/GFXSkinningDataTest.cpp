/*
 * Checks the poses GFXSkinningData computes from local joint values: absolute rotations and
 * translations, matrices relative to the bind pose and the box around the joints. The tests bind a
 * pose to a skeleton built in memory, write joint records, usually under a write lock, and call
 * Unlock, which does the computing. Some compare with glm within a tolerance, others bit for bit
 * with plain scalar forms, so a changed order of float operations can pass the first kind and fail
 * the second. The rest cover read locks, controlled instances and a skeleton without joints.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "Support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <random>
#include <string>
#include <vector>

// Poses against an independent computation with glm on random skeletons. glm's
// quaternions take w first and turn the other way: its q * v is q (x) v (x) conj(q),
// where a pose turns v by conj(q) (x) v (x) q, so the reference turns by conj(q).
namespace Quarrion::EngineCore::Tests
{
namespace
{

glm::quat ToGlm(const Quaternion& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

glm::vec3 ToGlm(const Vector3& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

// Needs a unit quaternion, for which the conjugate is the inverse. The order of products follows
// from it: conj(a * b) equals conj(b) * conj(a), so Turn(a * b, v) turns by a first and then by b.
glm::vec3 Turn(const glm::quat& q, const glm::vec3& v)
{
    return glm::conjugate(q) * v;
}

void ExpectNear(const glm::vec3& expected, const Vector3& actual, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The same rotation, up to the sign of the quaternion.
void ExpectSameRotation(const glm::quat& expected, const Quaternion& actual, const std::string& what)
{
    // The absolute dot product of two unit quaternions is the cosine of half the angle between the
    // rotations, and 1 for q and -q alike. The tolerance of 1e-4 therefore allows about 1.6
    // degrees. Both sides are normalised first, so a difference in length does not show here.
    EXPECT_NEAR(std::fabs(glm::dot(glm::normalize(expected), glm::normalize(ToGlm(actual)))), 1.0f, 1e-4f) << what;
}

// The box's bounds bit for bit; with anyZero, +0 and -0 count as the same bound.
void ExpectBox(const Box& box, const Vector3& low, const Vector3& high, bool anyZero)
{
    // Comparing bytes tells +0 from -0 and lets a NaN match the same NaN, both of which == would
    // decide the other way round.
    auto same = [&](float a, float b) {
        return std::memcmp(&a, &b, sizeof(a)) == 0 || (anyZero && a == 0.0f && b == 0.0f);
    };
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_TRUE(same((&box.min.x)[axis], (&low.x)[axis])) << "minimum " << axis;
        EXPECT_TRUE(same((&box.max.x)[axis], (&high.x)[axis])) << "maximum " << axis;
    }
}

// A joint's parent stands before it in the list, so one forward pass can compute a whole pose. The
// skeleton keeps its own order by key, so a list position must be translated by FindJointIndex
// before it is used there.
struct RandomJoint
{
    std::string sName;
    int iParent; // position in the list of an earlier joint, -1 for a root
    glm::vec3 vTranslation;
    glm::quat qRotation;
    glm::quat qOrientation;
};

// Normalising four normal deviates spreads the rotations evenly over the orientations. The
// distribution's algorithm is the standard library's choice, so a seed need not give the same
// numbers elsewhere.
glm::quat RandomRotation(std::mt19937& random)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    return glm::normalize(glm::quat(n(random), n(random), n(random), n(random)));
}

glm::vec3 RandomVector(std::mt19937& random)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    return glm::vec3(u(random), u(random), u(random));
}

std::vector<RandomJoint> RandomJoints(std::mt19937& random, int count)
{
    std::vector<RandomJoint> joints;
    for (int i = 0; i < count; ++i)
    {
        // For i = 3 the remainder is 0 to 3 and the parent -1 to 2, so joints after the first can
        // be roots too and none can be its own ancestor.
        const int parent = i == 0 ? -1 : static_cast<int>(random() % (i + 1)) - 1;
        // The random part of the name scatters the keys, which makes the skeleton's order differ
        // from the list's; the index at the end keeps the names distinct.
        joints.push_back({"Joint" + std::to_string(random() % 100000) + "_" + std::to_string(i), parent,
                          RandomVector(random), RandomRotation(random), RandomRotation(random)});
    }
    return joints;
}

Quaternion FromGlm(const glm::quat& q)
{
    return Quaternion(q.x, q.y, q.z, q.w);
}

GFXSkeleton* MakeSkeleton(const std::vector<RandomJoint>& joints)
{
    GFXSkeleton* skeleton = nullptr;
    EXPECT_TRUE(GFXSkeleton::Create(&skeleton));
    for (const RandomJoint& joint : joints)
    {
        const uint32_t parentKey = joint.iParent < 0 ? GFXSkeleton::kNoParent
                                                     : Crc32::Compute(joints[joint.iParent].sName.c_str());
        EXPECT_TRUE(skeleton->AddJoint(String(joint.sName.c_str()),
                                       Vector3(joint.vTranslation.x, joint.vTranslation.y, joint.vTranslation.z),
                                       FromGlm(joint.qRotation), parentKey));
        // AddJoint is given no orientation, so it is set afterwards through the joint's key. The
        // absolute values depend on it and are computed once the last joint is in.
        skeleton->GetJointAt(skeleton->FindJointIndex(Crc32::Compute(joint.sName.c_str()))).qOrientation =
            FromGlm(joint.qOrientation);
    }
    skeleton->ComputeAbsoluteValues();
    return skeleton;
}

GFXSkinningData* MakePose(GFXSkeleton* skeleton)
{
    GFXSkinningData* pose = nullptr;
    EXPECT_TRUE(GFXSkinningData::Create(&pose));
    pose->SetSkeleton(skeleton);
    return pose;
}

// The reference pose: absolute rotation and translation per joint (list order) from
// local rotations and translations, with the runtime translation and overrides.
struct ReferencePose
{
    std::vector<glm::quat> aRotations;
    std::vector<glm::vec3> aTranslations;
};

struct Overrides
{
    std::vector<glm::vec3> aRuntime;
    float fFactor = 0.0f;
    std::vector<glm::vec3> aTranslations;
    std::vector<glm::quat> aRotations;
};

// Walks the list once, parents first: local rotation, orientation and parent rotation are chained,
// the translation is placed in the parent's frame, the runtime offset is added, and the override
// is blended in last. Passing null for overrides leaves out the last two steps.
ReferencePose ComputeReference(const std::vector<RandomJoint>& joints, const std::vector<glm::vec3>& translations,
                               const std::vector<glm::quat>& rotations, const Overrides* overrides)
{
    ReferencePose pose;
    for (size_t i = 0; i < joints.size(); ++i)
    {
        glm::quat r = rotations[i] * joints[i].qOrientation;
        glm::vec3 t = translations[i];
        if (joints[i].iParent >= 0)
        {
            // The reference points into a vector that push_back may move, so it has to go out of
            // use before the joint is appended below.
            const glm::quat& parentRotation = pose.aRotations[joints[i].iParent];
            r = r * parentRotation;
            t = pose.aTranslations[joints[i].iParent] + Turn(parentRotation, t);
            // Only joints with a parent take the runtime offset, and it is turned by their own
            // finished rotation rather than the parent's, so r has to be updated first.
            if (overrides)
                t += Turn(r, overrides->aRuntime[i]);
        }
        // With factor 0.5 a translation of (2, 0, 0) and a target of (0, 4, 0) give (1, 2, 0);
        // with 1 the target replaces the computed value. glm's slerp takes the shorter way round,
        // so the sign of the target quaternion does not matter.
        if (overrides && overrides->fFactor > 0.0f)
        {
            t = glm::mix(t, overrides->aTranslations[i], overrides->fFactor);
            r = glm::slerp(r, overrides->aRotations[i], overrides->fFactor);
        }
        // The blended values are what is stored, so children hang from the overridden parent and
        // not from the one computed before.
        pose.aRotations.push_back(r);
        pose.aTranslations.push_back(t);
    }
    return pose;
}

TEST(GFXSkinningData, RandomPosesMatchTheReferenceAndTheirMatricesMoveBindPoints)
{
    std::mt19937 random(11);
    for (int round = 0; round < 8; ++round)
    {
        const std::vector<RandomJoint> joints = RandomJoints(random, 2 + round * 5);
        GFXSkeleton* skeleton = MakeSkeleton(joints);
        GFXSkinningData* pose = MakePose(skeleton);
        auto index = [&](size_t i) { return skeleton->FindJointIndex(Crc32::Compute(joints[i].sName.c_str())); };

        // Right after binding every matrix is the identity.
        for (uint32_t j = 0; j < pose->GetJointCount(); ++j)
        {
            const GFXSkinningData::Joint& joint = pose->GetJointAt(j);
            ExpectNear(glm::vec3(0), joint.vTranslationFromBind, 1e-4f, "bind translation");
            ExpectSameRotation(glm::quat(1, 0, 0, 0), joint.qRotationFromBind, "bind rotation");
            for (int e = 0; e < 16; ++e)
                EXPECT_NEAR(joint.mSkinningMatrix.m[e], e % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << "bind matrix " << e;
        }

        for (float factor : {0.0f, 0.5f, 1.0f})
        {
            std::vector<glm::vec3> translations;
            std::vector<glm::quat> rotations;
            Overrides overrides;
            overrides.fFactor = factor;
            ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeWrite));
            for (size_t i = 0; i < joints.size(); ++i)
            {
                translations.push_back(RandomVector(random));
                rotations.push_back(RandomRotation(random));
                // List positions 0, 3, 6 and so on get an offset. Position 0 is a root, so the
                // comparison also shows that a root ignores it.
                overrides.aRuntime.push_back(i % 3 == 0 ? RandomVector(random) : glm::vec3(0));
                overrides.aTranslations.push_back(RandomVector(random));
                overrides.aRotations.push_back(RandomRotation(random));
                GFXSkinningData::Joint& joint = pose->GetJointAt(index(i));
                joint.vLocalTranslation = Vector3(translations[i].x, translations[i].y, translations[i].z);
                joint.qLocalRotation = FromGlm(rotations[i]);
                const glm::vec3& runtime = overrides.aRuntime[i];
                joint.vRuntimeTranslation = Vector3(runtime.x, runtime.y, runtime.z);
                joint.fTranslationOverrideFactor = joint.fRotationOverrideFactor = factor;
                const glm::vec3& target = overrides.aTranslations[i];
                joint.vTranslationOverride = Vector3(target.x, target.y, target.z);
                joint.qRotationOverride = FromGlm(overrides.aRotations[i]);
            }
            pose->Unlock();
            const ReferencePose reference = ComputeReference(joints, translations, rotations, &overrides);
            glm::vec3 low(1e9f), high(-1e9f);
            for (size_t i = 0; i < joints.size(); ++i)
            {
                const std::string what = joints[i].sName + " factor " + std::to_string(factor);
                const GFXSkinningData::Joint& joint = pose->GetJointAt(index(i));
                ExpectNear(reference.aTranslations[i], joint.vAbsoluteTranslation, 2e-3f, what);
                ExpectSameRotation(reference.aRotations[i], joint.qAbsoluteRotation, what);
                low = glm::min(low, reference.aTranslations[i]);
                high = glm::max(high, reference.aTranslations[i]);
                // A bind-pose point goes to R S (v - bind) + T.
                const GFXSkeleton::Joint& bind = skeleton->GetJointAt(index(i));
                const glm::vec3 point = RandomVector(random);
                // Read in the order of Turn, this first undoes the bind rotation and then applies
                // the posed one.
                const glm::quat fromBind =
                    glm::conjugate(ToGlm(bind.qAbsoluteRotation)) * ToGlm(joint.qAbsoluteRotation);
                const glm::vec3 expected =
                    Turn(fromBind, point - ToGlm(bind.vAbsoluteTranslation)) + ToGlm(joint.vAbsoluteTranslation);
                ExpectNear(expected, joint.mSkinningMatrix.TransformVector34(Vector3(point.x, point.y, point.z)),
                           2e-3f, what + " matrix");
            }
            ExpectNear(low, pose->GetJointsBoundingBox().min, 2e-3f, "box minimum");
            ExpectNear(high, pose->GetJointsBoundingBox().max, 2e-3f, "box maximum");
        }
        pose->Release();
        skeleton->Release();
    }
}

// The box and the matrices bit for bit as their plain forms give them: the box folded
// with std::fmin and std::fmax in joint order, each matrix from CreateTransfo with the
// scale and the bind point turned back; roots at signed zeros make equal coordinates,
// and some joints carry a scale.
TEST(GFXSkinningData, BoxAndMatricesAreThoseOfThePlainForms)
{
    std::mt19937 random(5);
    const std::vector<RandomJoint> joints = RandomJoints(random, 40);
    GFXSkeleton* skeleton = MakeSkeleton(joints);
    GFXSkinningData* pose = MakePose(skeleton);
    ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeWrite));
    for (uint32_t j = 0; j < pose->GetJointCount(); ++j)
    {
        GFXSkinningData::Joint& joint = pose->GetJointAt(j);
        const glm::vec3 t = RandomVector(random);
        const float zero = j % 2 ? -0.0f : 0.0f;
        joint.vLocalTranslation =
            joint.iParentIndex == GFXSkinningData::kNoParent ? Vector3(zero, zero, zero) : Vector3(t.x, t.y, t.z);
        joint.qLocalRotation = FromGlm(RandomRotation(random));
        // A scale that differs per axis makes a swap of scaling and rotation visible, which an
        // equal scale on x, y and z would hide. The index j counts in the skeleton's order here,
        // not the list's.
        joint.vCustomScale = j % 3 == 0 ? Vector3(1.5f, 0.5f, 2.0f) : Vector3(1.0f, 1.0f, 1.0f);
    }
    pose->Unlock();
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    Vector3 low = pose->GetJointAt(0).vAbsoluteTranslation;
    Vector3 high = low;
    for (uint32_t j = 0; j < pose->GetJointCount(); ++j)
    {
        const GFXSkinningData::Joint& joint = pose->GetJointAt(j);
        const Vector3& p = joint.vAbsoluteTranslation;
        if (j > 0)
        {
            low = Vector3(std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z));
            high = Vector3(std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z));
        }
        const Vector3& bind = skeleton->GetJointAt(j).vAbsoluteTranslation;
        Matrix44 expected;
        expected.CreateTransfo(p, joint.qRotationFromBind, joint.vMatrixScale);
        // RS(v - bind) + T is rewritten as RS v + (T - RS bind), so the turned bind point can go
        // into the translation elements. Without rotation, with x scale 1.5, bind x 1 and T x 5,
        // m[12] becomes 5 - 1.5 = 3.5, and the bind point lands on 1.5 + 3.5 = 5. Adding in
        // another order could change the last bit.
        const Vector3 unbind = expected.TransformVector33(Vector3(-bind.x, -bind.y, -bind.z));
        expected.m[12] += unbind.x;
        expected.m[13] += unbind.y;
        expected.m[14] += unbind.z;
        for (int e = 0; e < 16; ++e)
            EXPECT_TRUE(same(joint.mSkinningMatrix.m[e], expected.m[e])) << "joint " << j << " element " << e;
    }
    ExpectBox(pose->GetJointsBoundingBox(), low, high, false);
    pose->Release();
    skeleton->Release();
}

// Absolute and from-bind values bit for bit as Quaternion and Vector3 compute them, one
// joint after its parent: rotation (x) orientation (x) parent rotation, the translation
// turned by the parent's rotation, runtime offsets turned by the joint's own, and the
// translation override mixed in. Inputs include signed zeros and unnormalised rotations.
TEST(GFXSkinningData, PosesAreThoseOfTheQuaternionAndVectorForms)
{
    std::mt19937 random(17);
    const std::vector<RandomJoint> joints = RandomJoints(random, 48);
    GFXSkeleton* skeleton = MakeSkeleton(joints);
    GFXSkinningData* pose = MakePose(skeleton);
    const uint32_t count = pose->GetJointCount();
    ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeWrite));
    for (uint32_t j = 0; j < count; ++j)
    {
        GFXSkinningData::Joint& joint = pose->GetJointAt(j);
        const glm::vec3 t = RandomVector(random);
        const float zero = j % 2 ? -0.0f : 0.0f;
        joint.vLocalTranslation = j % 5 == 0 ? Vector3(zero, t.y, zero) : Vector3(t.x, t.y, t.z);
        Quaternion q = FromGlm(RandomRotation(random));
        // Scaled by 1.25 and with y cleared, these rotations are in general no longer of unit
        // length. The expected form does not normalise, so a normalisation in the pose code would
        // show as a mismatch.
        if (j % 4 == 0)
            q = Quaternion(q.x * 1.25f, zero, q.z * 1.25f, q.w * 1.25f);
        joint.qLocalRotation = q;
        const glm::vec3 runtime = RandomVector(random);
        joint.vRuntimeTranslation = j % 3 == 0 ? Vector3(runtime.x, zero, runtime.z) : Vector3(zero, zero, zero);
        joint.fTranslationOverrideFactor = j % 7 == 0 ? 0.375f : 0.0f;
        joint.vTranslationOverride = Vector3(runtime.z, runtime.x, runtime.y);
    }
    pose->Unlock();

    std::vector<Vector3> translations(count);
    std::vector<Quaternion> rotations(count);
    std::vector<bool> done(count, false);
    // Works by index, and an index says nothing about depth, so a joint computes its parent first
    // and done keeps the work from being repeated. The lambda receives itself as an argument
    // because it cannot call itself by name. The recursion ends because parents come from earlier
    // list positions.
    auto compute = [&](auto& self, uint32_t j) -> void {
        if (done[j])
            return;
        const GFXSkinningData::Joint& joint = pose->GetJointAt(j);
        Quaternion r = joint.qLocalRotation * skeleton->GetJointAt(j).qOrientation;
        Vector3 t = joint.vLocalTranslation;
        if (joint.iParentIndex != GFXSkinningData::kNoParent)
        {
            self(self, joint.iParentIndex);
            r = r * rotations[joint.iParentIndex];
            t = translations[joint.iParentIndex] + GFXSkeleton::TurnVector(rotations[joint.iParentIndex], t);
            const Vector3& runtime = joint.vRuntimeTranslation;
            // The test for zero is part of the result: adding a turned zero vector could change a
            // -0 in t to +0, since -0 + +0 is +0. An offset of -0 compares equal to 0 and is
            // skipped as well.
            if (runtime.x != 0.0f || runtime.y != 0.0f || runtime.z != 0.0f)
                t += GFXSkeleton::TurnVector(r, runtime);
        }
        // Stands outside the parent block, so roots are blended too. From 2 towards 4 with 0.375
        // this gives 2 + 2 * 0.375 = 2.75; the weighted sum t * (1 - f) + target * f is equal on
        // paper but can round differently.
        if (joint.fTranslationOverrideFactor > 0.0f)
            t += (joint.vTranslationOverride - t) * joint.fTranslationOverrideFactor;
        rotations[j] = r;
        translations[j] = t;
        done[j] = true;
    };
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    for (uint32_t j = 0; j < count; ++j)
    {
        compute(compute, j);
        const GFXSkinningData::Joint& joint = pose->GetJointAt(j);
        const GFXSkeleton::Joint& bind = skeleton->GetJointAt(j);
        EXPECT_TRUE(same(joint.qAbsoluteRotation, rotations[j])) << "rotation " << j;
        EXPECT_TRUE(same(joint.vAbsoluteTranslation, translations[j])) << "translation " << j;
        // The negated conjugate undoes the same rotation as the conjugate, but its sign is
        // opposite, and the byte comparison tells the two apart.
        EXPECT_TRUE(same(joint.qRotationFromBind, bind.qAbsoluteRotation.GetNegatedConjugate() * rotations[j]))
            << "rotation from bind " << j;
        EXPECT_TRUE(same(joint.vTranslationFromBind, translations[j] - bind.vAbsoluteTranslation))
            << "translation from bind " << j;
    }
    pose->Release();
    skeleton->Release();
}

// NaNs, in the bound or in a point, and ties with a bound fold as fmin and fmax do,
// coordinate by coordinate in joint order: a NaN gives way to the number. Which zero a
// tie of +0 and -0 keeps is the library's choice (and the compiler may swap fmin's
// arguments), so there only the value is compared.
TEST(GFXSkinningData, BoxFoldsTiesAndNaNsAsTheLibrary)
{
    const float nan = std::nanf("");
    // In the first list the y column starts with NaN: 3 replaces it, then 1 becomes the minimum
    // and 4 the maximum, and -0 lowers the minimum to zero. In the x column the lowest value, -1,
    // appears twice.
    const std::vector<Vector3> rows[] = {
        {{0.0f, nan, 2.0f}, {-0.0f, 3.0f, 2.0f}, {5.0f, 1.0f, nan}, {-1.0f, 4.0f, -0.0f}, {-1.0f, -0.0f, 0.0f}},
        {{-0.0f, 0.0f, 1.0f}, {0.0f, -0.0f, -1.0f}, {0.0f, 0.0f, 3.0f}, {-0.0f, -0.0f, 0.5f}},
        {{1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 4.0f}, {2.0f, nan, 0.0f}, {-3.0f, 5.0f, 0.0f}}};
    // Reading the function pointers through volatile keeps the compiler from folding or inlining
    // the calls, so the library itself gives the expected result.
    float (*volatile minimum)(float, float) = ::fminf;
    float (*volatile maximum)(float, float) = ::fmaxf;
    for (const std::vector<Vector3>& points : rows)
    {
        std::vector<RandomJoint> joints;
        // With no parents and identity rotations, a joint's absolute translation is its local one,
        // so the points reach the box unchanged.
        for (size_t i = 0; i < points.size(); ++i)
            joints.push_back({"Root" + std::to_string(i), -1, glm::vec3(0), glm::quat(1, 0, 0, 0), glm::quat(1, 0, 0, 0)});
        GFXSkeleton* skeleton = MakeSkeleton(joints);
        GFXSkinningData* pose = MakePose(skeleton);
        ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeWrite));
        // Points are assigned by the pose's own index, so the fold order matches the list whatever
        // keys the names have.
        for (uint32_t j = 0; j < pose->GetJointCount(); ++j)
            pose->GetJointAt(j).vLocalTranslation = points[j];
        pose->Unlock();
        Vector3 low = points[0], high = points[0];
        for (size_t j = 1; j < points.size(); ++j)
        {
            const Vector3& p = points[j];
            low = Vector3(minimum(low.x, p.x), minimum(low.y, p.y), minimum(low.z, p.z));
            high = Vector3(maximum(high.x, p.x), maximum(high.y, p.y), maximum(high.z, p.z));
        }
        ExpectBox(pose->GetJointsBoundingBox(), low, high, true);
        pose->Release();
        skeleton->Release();
    }
}

TEST(GFXSkinningData, ReadLocksChangeNothingAndRootsIgnoreRuntimeTranslations)
{
    std::mt19937 random(5);
    const std::vector<RandomJoint> joints = RandomJoints(random, 4);
    GFXSkeleton* skeleton = MakeSkeleton(joints);
    GFXSkinningData* pose = MakePose(skeleton);
    const uint32_t root = skeleton->FindJointIndex(Crc32::Compute(joints[0].sName.c_str()));
    const Vector3 before = pose->GetJointAt(root).vAbsoluteTranslation;
    // The edit under a read lock stays in the record, but Unlock computes nothing, so the absolute
    // value is still the one from binding.
    ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeRead));
    pose->GetJointAt(root).vLocalTranslation = Vector3(50, 50, 50);
    pose->Unlock();
    EXPECT_EQ(pose->GetJointAt(root).vAbsoluteTranslation, before);
    // Puts the rest translation back, because the 50s would otherwise enter the next computation
    // and hide whether the runtime offset was ignored.
    pose->GetJointAt(root).vLocalTranslation = Vector3(joints[0].vTranslation.x, joints[0].vTranslation.y,
                                                       joints[0].vTranslation.z);
    pose->GetJointAt(root).vRuntimeTranslation = Vector3(9, 9, 9);
    pose->Unlock(); // without a lock: computes like a write
    ExpectNear(ToGlm(before), pose->GetJointAt(root).vAbsoluteTranslation, 1e-5f, "root");
    pose->Release();
    skeleton->Release();
}

TEST(GFXSkinningData, ClonesFollowTheirMasterByJointKey)
{
    std::mt19937 random(9);
    const std::vector<RandomJoint> joints = RandomJoints(random, 6);
    GFXSkeleton* skeleton = MakeSkeleton(joints);
    // Another skeleton with the first four joints of the list and other rest values.
    std::vector<RandomJoint> fewer(joints.begin(), joints.begin() + 4);
    for (RandomJoint& joint : fewer)
        joint.vTranslation = RandomVector(random);
    fewer.push_back({"OnlyHere", 0, RandomVector(random), RandomRotation(random), glm::quat(1, 0, 0, 0)});
    GFXSkeleton* other = MakeSkeleton(fewer);
    GFXSkinningData* master = MakePose(skeleton);
    GFXSkinningData* same = MakePose(skeleton);
    GFXSkinningData* clone = MakePose(other);
    ASSERT_TRUE(master->AddControlledInstance(same));
    EXPECT_FALSE(master->AddControlledInstance(same)) << "listed once";
    // One reference comes from Create and one from the master's list; the refused second call took
    // none.
    EXPECT_EQ(same->GetRefCount(), 2u);
    ASSERT_TRUE(master->AddControlledInstance(clone));
    const uint32_t onlyHere = other->FindJointIndex(Crc32::Compute("OnlyHere"));
    const Vector3 untouched = clone->GetJointAt(onlyHere).vAbsoluteTranslation;

    std::vector<glm::vec3> translations;
    std::vector<glm::quat> rotations;
    // Only the master is locked and written; its Unlock also passes the values on to the listed
    // instances and computes them.
    ASSERT_TRUE(master->Lock(GFXSkinningData::kLockModeWrite));
    for (const RandomJoint& joint : joints)
    {
        translations.push_back(RandomVector(random));
        rotations.push_back(RandomRotation(random));
        const uint32_t index = skeleton->FindJointIndex(Crc32::Compute(joint.sName.c_str()));
        GFXSkinningData::Joint& record = master->GetJointAt(index);
        record.vLocalTranslation = Vector3(translations.back().x, translations.back().y, translations.back().z);
        record.qLocalRotation = FromGlm(rotations.back());
    }
    master->Unlock();
    for (uint32_t j = 0; j < master->GetJointCount(); ++j)
        EXPECT_EQ(same->GetJointAt(j).mSkinningMatrix, master->GetJointAt(j).mSkinningMatrix) << j;
    // The clone computes against its own skeleton with the master's local values.
    std::vector<glm::vec3> cloneTranslations(translations.begin(), translations.begin() + 4);
    std::vector<glm::quat> cloneRotations(rotations.begin(), rotations.begin() + 4);
    cloneTranslations.push_back(fewer.back().vTranslation);
    cloneRotations.push_back(fewer.back().qRotation);
    const ReferencePose reference = ComputeReference(fewer, cloneTranslations, cloneRotations, nullptr);
    for (size_t i = 0; i < 4; ++i)
    {
        const uint32_t index = other->FindJointIndex(Crc32::Compute(fewer[i].sName.c_str()));
        ExpectNear(reference.aTranslations[i], clone->GetJointAt(index).vAbsoluteTranslation, 2e-3f, fewer[i].sName);
    }
    // The joint the master lacks keeps its local values: its pose only follows its parent.
    ExpectNear(reference.aTranslations[4], clone->GetJointAt(onlyHere).vAbsoluteTranslation, 2e-3f, "OnlyHere");
    EXPECT_FALSE(untouched == clone->GetJointAt(onlyHere).vAbsoluteTranslation) << "its parent moved";

    // Cycles are refused, directly, through others, and onto itself.
    Quarrion::Tests::LogCapture log;
    EXPECT_FALSE(same->AddControlledInstance(master));
    GFXSkinningData* third = MakePose(other);
    ASSERT_TRUE(clone->AddControlledInstance(third));
    // Here master controls clone and clone controls third, so this link would close a ring of
    // three.
    EXPECT_FALSE(third->AddControlledInstance(master));
    EXPECT_FALSE(third->AddControlledInstance(third));
    // The capture began after the duplicate was refused further up, so the count of three covers
    // the cycle attempts alone.
    EXPECT_EQ(log.Warnings().size(), 3u);
    master->RemoveControlledInstance(same);
    EXPECT_EQ(same->GetRefCount(), 1u);
    EXPECT_EQ(master->GetControlledInstanceCount(), 1u);
    third->Release();
    clone->Release();
    same->Release();
    master->Release();
    other->Release();
    skeleton->Release();
}

TEST(GFXSkinningData, WithoutJointsTheBoxIsZero)
{
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    GFXSkinningData* pose = MakePose(skeleton);
    // Without a lock this computes as after a write, here over zero joints, where there is no
    // first joint to start a box from.
    pose->Unlock();
    EXPECT_EQ(pose->GetJointsBoundingBox().min, Vector3(0, 0, 0));
    EXPECT_EQ(pose->GetJointsBoundingBox().max, Vector3(0, 0, 0));
    pose->Release();
    skeleton->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
