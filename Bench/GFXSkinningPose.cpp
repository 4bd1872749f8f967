// Skinning poses: 64 joints in a random hierarchy, their local translations and
// rotations written between Lock(2) and Unlock, which computes every joint's absolute
// transform, its rotation and translation from the bind pose, its skinning matrix and
// the joints box. The reference is a plain GLM loop computing the same values from the
// same inputs: quaternion products, vectors turned by the parents' rotations, the
// matrices from mat4_cast plus the bind offset, and the box. Printed: reference time /
// engine time (above 1: the engine is faster).
#include "Bench/Compare.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kJointCount = 64;
constexpr int kFrameCount = 16; // inputs cycled through, so no iteration repeats the last

struct PlainJoint
{
    int iParent; // list position of the parent, -1 for a root; parents come first
    glm::quat qOrientation;
    glm::quat qBindRotation;
    glm::vec3 vBindTranslation;
};

struct PoseScene
{
    GFXSkeleton* pSkeleton = nullptr;
    GFXSkinningData* pPose = nullptr; // one reference, kept for the process
    std::vector<PlainJoint> aJoints; // in list order
    std::vector<uint32_t> aTableIndex; // list position -> table index
    // [frame][joint in list order]
    std::vector<std::vector<glm::vec3>> aTranslations;
    std::vector<std::vector<glm::quat>> aRotations;
    // The reference's output.
    std::vector<glm::quat> aAbsoluteRotations;
    std::vector<glm::vec3> aAbsoluteTranslations;
    std::vector<glm::mat4> aMatrices;
    glm::vec3 vBoxMin, vBoxMax;
};

glm::quat RandomRotation(std::mt19937& random)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    return glm::normalize(glm::quat(n(random), n(random), n(random), n(random)));
}

Quaternion ToEngine(const glm::quat& q)
{
    return Quaternion(q.x, q.y, q.z, q.w);
}

PoseScene& GetPoseScene()
{
    static PoseScene scene = [] {
        PoseScene s;
        std::mt19937 random(64);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        GFXSkeleton::Create(&s.pSkeleton);
        std::vector<std::string> names;
        for (int i = 0; i < kJointCount; ++i)
        {
            names.push_back("Joint" + std::to_string(i));
            const int parent = i == 0 ? -1 : static_cast<int>(random() % i);
            const uint32_t parentKey = parent < 0 ? GFXSkeleton::kNoParent : Crc32::Compute(names[parent].c_str());
            s.pSkeleton->AddJoint(String(names[i].c_str()), Vector3(u(random), u(random), u(random)),
                                  ToEngine(RandomRotation(random)), parentKey);
            const glm::quat orientation = RandomRotation(random);
            s.pSkeleton->GetJointAt(s.pSkeleton->FindJointIndex(Crc32::Compute(names[i].c_str()))).qOrientation =
                ToEngine(orientation);
            s.aJoints.push_back({parent, orientation, glm::quat(), glm::vec3()});
        }
        s.pSkeleton->ComputeAbsoluteValues();
        for (int i = 0; i < kJointCount; ++i)
        {
            const uint32_t index = s.pSkeleton->FindJointIndex(Crc32::Compute(names[i].c_str()));
            s.aTableIndex.push_back(index);
            const GFXSkeleton::Joint& bind = s.pSkeleton->GetJointAt(index);
            s.aJoints[i].qBindRotation =
                glm::quat(bind.qAbsoluteRotation.w, bind.qAbsoluteRotation.x, bind.qAbsoluteRotation.y,
                          bind.qAbsoluteRotation.z);
            s.aJoints[i].vBindTranslation =
                glm::vec3(bind.vAbsoluteTranslation.x, bind.vAbsoluteTranslation.y, bind.vAbsoluteTranslation.z);
        }
        GFXSkinningData::Create(&s.pPose);
        s.pPose->SetSkeleton(s.pSkeleton);
        for (int f = 0; f < kFrameCount; ++f)
        {
            s.aTranslations.emplace_back();
            s.aRotations.emplace_back();
            for (int i = 0; i < kJointCount; ++i)
            {
                s.aTranslations[f].push_back(glm::vec3(u(random), u(random), u(random)));
                s.aRotations[f].push_back(RandomRotation(random));
            }
        }
        s.aAbsoluteRotations.resize(kJointCount);
        s.aAbsoluteTranslations.resize(kJointCount);
        s.aMatrices.resize(kJointCount);
        return s;
    }();
    return scene;
}

void PoseWithEngine(PoseScene& s, int frame)
{
    GFXSkinningData& pose = *s.pPose;
    pose.Lock(GFXSkinningData::kLockModeWrite);
    const std::vector<glm::vec3>& translations = s.aTranslations[frame];
    const std::vector<glm::quat>& rotations = s.aRotations[frame];
    for (int i = 0; i < kJointCount; ++i)
    {
        GFXSkinningData::Joint& joint = pose.GetJointAt(s.aTableIndex[i]);
        joint.vLocalTranslation = Vector3(translations[i].x, translations[i].y, translations[i].z);
        joint.qLocalRotation = ToEngine(rotations[i]);
    }
    pose.Unlock();
}

void PoseWithGlm(PoseScene& s, int frame)
{
    const std::vector<glm::vec3>& translations = s.aTranslations[frame];
    const std::vector<glm::quat>& rotations = s.aRotations[frame];
    glm::vec3 low(0.0f), high(0.0f);
    for (int i = 0; i < kJointCount; ++i)
    {
        const PlainJoint& joint = s.aJoints[i];
        glm::quat rotation = rotations[i] * joint.qOrientation;
        glm::vec3 translation = translations[i];
        if (joint.iParent >= 0)
        {
            const glm::quat& parent = s.aAbsoluteRotations[joint.iParent];
            rotation = rotation * parent;
            translation = s.aAbsoluteTranslations[joint.iParent] + glm::conjugate(parent) * translation;
        }
        s.aAbsoluteRotations[i] = rotation;
        s.aAbsoluteTranslations[i] = translation;
        // R S (v - bind) + T, R turning by the rotation from the bind pose.
        const glm::quat fromBind = glm::conjugate(joint.qBindRotation) * rotation;
        glm::mat4 matrix = glm::mat4_cast(glm::conjugate(fromBind));
        const glm::vec3 offset = glm::vec3(matrix * glm::vec4(-joint.vBindTranslation, 0.0f));
        matrix[3] = glm::vec4(translation + offset, 1.0f);
        s.aMatrices[i] = matrix;
        low = i == 0 ? translation : glm::min(low, translation);
        high = i == 0 ? translation : glm::max(high, translation);
    }
    s.vBoxMin = low;
    s.vBoxMax = high;
}

void EnginePose(benchmark::State& state)
{
    PoseScene& s = GetPoseScene();
    int frame = 0;
    for (auto _ : state)
    {
        PoseWithEngine(s, frame);
        frame = (frame + 1) % kFrameCount;
        benchmark::DoNotOptimize(s.pPose->GetJointAt(kJointCount - 1).mSkinningMatrix);
        benchmark::ClobberMemory();
    }
}

void GlmPose(benchmark::State& state)
{
    PoseScene& s = GetPoseScene();
    int frame = 0;
    for (auto _ : state)
    {
        PoseWithGlm(s, frame);
        frame = (frame + 1) % kFrameCount;
        benchmark::DoNotOptimize(s.aMatrices[kJointCount - 1]);
        benchmark::ClobberMemory();
    }
}

// Both sides must compute the same pose: the benchmark stops when they disagree.
bool PosesAgree()
{
    PoseScene& s = GetPoseScene();
    PoseWithEngine(s, 3);
    PoseWithGlm(s, 3);
    for (int i = 0; i < kJointCount; ++i)
    {
        const GFXSkinningData::Joint& joint = s.pPose->GetJointAt(s.aTableIndex[i]);
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 3; ++row)
                if (std::fabs(joint.mSkinningMatrix.m[column * 4 + row] - s.aMatrices[i][column][row]) > 1e-3f)
                {
                    std::fprintf(stderr, "joint %d: the engine's matrix differs from the reference\n", i);
                    return false;
                }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (!PosesAgree())
        return 1;
    // Both sides warmed before timing: first allocations, caches.
    PoseScene& s = GetPoseScene();
    for (int f = 0; f < 1000; ++f)
    {
        PoseWithEngine(s, f % kFrameCount);
        PoseWithGlm(s, f % kFrameCount);
    }
    benchmark::RegisterBenchmark("GFXSkinningData pose, 64 joints", EnginePose);
    benchmark::RegisterBenchmark("glm pose loop, 64 joints", GlmPose);
    return QuarrionBench::RunComparisons(argc, argv,
                                         {{"GFXSkinningData pose, 64 joints", "glm pose loop, 64 joints"}});
}
