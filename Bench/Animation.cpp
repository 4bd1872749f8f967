// Animation blending: 1,000 skinned objects, each posing the 60 joints of its
// skeleton from 2 blend levels playing two 60-channel clips (translation and
// rotation tracks of 31 keys each) at their own cursors, every frame. The reference
// evaluates the same keys with a plain loop over GLM: halving over the key frames,
// glm::mix for translations, glm::slerp for rotations, then the same normalised
// blend of the two levels. Printed: the engine's throughput as a ratio of the plain
// loop's (above 1: the engine is faster).
#include "Bench/Compare.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kObjectCount = 1000;
constexpr int kJointCount = 60;
constexpr int kClipCount = 2;
constexpr int kKeyCount = 31;
constexpr int kFrameStep = 4;
// Keys sit every 4 frames from 0, so the last one is at (31 - 1) * 4 = 120.
constexpr float kLastFrame = float((kKeyCount - 1) * kFrameStep);
constexpr float kFrameTime = 1.0f / 60.0f;
// One weight per blend level. They add up to 1.1 rather than 1 on purpose of the test data, so a
// blend has to normalise them: 0.7 / 1.1 is about 0.636 and 0.4 / 1.1 about 0.364.
const float kWeights[kClipCount] = {0.7f, 0.4f};

// The keys of one channel as the plain loop keeps them.
struct PlainChannel
{
    // The three vectors run in parallel: index k is the same key in each. Frames must be
    // ascending, since EvaluatePlain does a binary search over them, and there must be at least
    // one.
    std::vector<float> aFrames;
    std::vector<glm::vec3> aTranslations;
    std::vector<glm::quat> aRotations;
};

// Holds the same animation twice, as engine objects and as plain arrays, filled side by side in
// GetScene so that both loops start from equal keys and cursors.
struct Scene
{
    AnimBank* pBank = nullptr;
    GFXSkeleton* pSkeleton = nullptr;
    std::vector<std::unique_ptr<AnimController>> aControllers;
    std::vector<GFXSkinningData*> aPoses; // one reference each, kept for the process
    // [clip][joint], joints in the skeleton's order.
    std::vector<std::vector<PlainChannel>> aPlainClips;
    // One cursor per clip for each object, in frames. GlmPlainLoop advances these itself, while
    // the engine's cursors live in the controllers' blend levels.
    std::vector<std::array<float, kClipCount>> aPlainCursors;
    std::vector<std::vector<glm::vec3>> aPlainTranslations;
    std::vector<std::vector<glm::quat>> aPlainRotations;
};

Scene& GetScene()
{
    static Scene scene = [] {
        Scene s;
        // A fixed seed gives the same keys and start cursors on every run, so results can be
        // compared between runs.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        s.pSkeleton = new GFXSkeleton();
        for (int j = 0; j < kJointCount; ++j)
            s.pSkeleton->AddJoint(String(("Joint" + std::to_string(j)).c_str()), Vector3(0, 1, 0), Quaternion(), 0);
        AnimBank::Create(&s.pBank);
        s.aPlainClips.resize(kClipCount, std::vector<PlainChannel>(kJointCount));
        for (int c = 0; c < kClipCount; ++c)
        {
            AnimClip* clip = nullptr;
            AnimClip::Create(&clip);
            for (int j = 0; j < kJointCount; ++j)
            {
                // The engine finds a channel by the joint's key, whereas the plain side uses the
                // joint's index j directly. Taking the key from joint j keeps the two in step.
                const uint32_t key = s.pSkeleton->GetJointKeyAt(j);
                clip->AddChannel(key, s.pSkeleton->GetJointAt(j).sName);
                AnimChannel* channel = clip->GetChannel(key);
                channel->AddTrack(AnimTrack::kTypeTranslation);
                channel->AddTrack(AnimTrack::kTypeRotation);
                AnimCurve& translation = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
                AnimCurve& rotation = channel->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
                translation.SetKeyType(AnimCurve::kKeyTypeVector3);
                rotation.SetKeyType(AnimCurve::kKeyTypeQuaternion);
                PlainChannel& plain = s.aPlainClips[c][j];
                for (int k = 0; k < kKeyCount; ++k)
                {
                    const Vector3 t(u(random), u(random), u(random));
                    // The last component falls between 0.5 and 2.5, so the quaternion can't have
                    // zero length and the normalisation below is well defined.
                    Quaternion q(u(random), u(random), u(random), u(random) + 1.5f);
                    q.Normalize();
                    // Each random key is drawn once and then stored on both sides. Drawing again
                    // for the plain copy would give the two loops different clips.
                    translation.AddKey(k * kFrameStep, t);
                    rotation.AddKey(k * kFrameStep, q);
                    plain.aFrames.push_back(float(k * kFrameStep));
                    plain.aTranslations.emplace_back(t.x, t.y, t.z);
                    // The glm::quat constructor takes w first, unlike the engine's Quaternion,
                    // which was built above with w last.
                    plain.aRotations.emplace_back(q.w, q.x, q.y, q.z);
                }
            }
            // Runs once the keys of all 60 channels are in, and before the bank is handed the
            // clip.
            clip->ComputeKeyFrameRange();
            s.pBank->SetClip(c, clip);
            clip->Release();
        }
        for (int o = 0; o < kObjectCount; ++o)
        {
            auto controller = std::make_unique<AnimController>();
            controller->SetAnimBank(s.pBank);
            std::array<float, kClipCount> cursors;
            for (int c = 0; c < kClipCount; ++c)
            {
                // Clip c plays on blend level c, so level 0 has weight 0.7 and level 1 has 0.4,
                // the same pairing GlmPlainLoop uses.
                controller->ChangeClip(c, c);
                controller->ChangePlaybackLevel(c, kWeights[c]);
                controller->ChangePlaybackKeyFrameBegin(c, 0);
                controller->ChangePlaybackKeyFrameEnd(c, uint32_t(kLastFrame));
                // Maps a random value from -1..1 to a frame in 0..120; 0 gives frame 60, for
                // instance. Different starts make the objects search different key intervals.
                cursors[c] = (u(random) + 1.0f) * 0.5f * kLastFrame;
                // Written after the clip and its range are set, so the start frame doesn't depend
                // on what those calls do to the cursor, and both sides begin at the same place.
                controller->GetBlendLevel(c).fCursor = cursors[c];
            }
            s.aControllers.push_back(std::move(controller));
            s.aPlainCursors.push_back(cursors);
            GFXSkinningData* pose = nullptr;
            GFXSkinningData::Create(&pose);
            pose->SetSkeleton(s.pSkeleton);
            s.aPoses.push_back(pose);
            // The output arrays are sized here, so the timed plain loop writes into existing
            // storage and allocates nothing.
            s.aPlainTranslations.emplace_back(kJointCount);
            s.aPlainRotations.emplace_back(kJointCount);
        }
        return s;
    }();
    return scene;
}

void EngineBlend(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
    {
        for (int o = 0; o < kObjectCount; ++o)
        {
            // Poses first and advances afterwards, the order the plain loop follows too, so the
            // first pose of each side uses the start cursors.
            s.aControllers[o]->PoseSkinningData(*s.aPoses[o]);
            s.aControllers[o]->UpdateCursors(kFrameTime);
        }
        benchmark::DoNotOptimize(s.aPoses[0]->GetJointAt(0));
    }
    // An item is one posed joint: 1,000 * 60 = 60,000 per iteration, counted the same way in
    // GlmPlainLoop.
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount * kJointCount);
}

// The value of a plain channel at a time, held at the ends.
void EvaluatePlain(const PlainChannel& channel, float time, glm::vec3& translation, glm::quat& rotation)
{
    const std::vector<float>& frames = channel.aFrames;
    // This early return and the one below leave only times strictly between the first and last
    // key, so the search that follows always has a key on each side.
    if (time <= frames.front())
    {
        translation = channel.aTranslations.front();
        rotation = channel.aRotations.front();
        return;
    }
    if (time >= frames.back())
    {
        translation = channel.aTranslations.back();
        rotation = channel.aRotations.back();
        return;
    }
    // upper_bound finds the first key after the time, so lo is the last key at or before it. At
    // time 10 the keys around it are 8 and 12: hi is 3, lo is 2 and h is (10 - 8) / 4 = 0.5.
    // Exactly on key 8, h is 0 and that key is returned unchanged.
    const size_t hi = size_t(std::upper_bound(frames.begin(), frames.end(), time) - frames.begin());
    const size_t lo = hi - 1;
    const float h = (time - frames[lo]) / (frames[hi] - frames[lo]);
    translation = glm::mix(channel.aTranslations[lo], channel.aTranslations[hi], h);
    rotation = glm::slerp(channel.aRotations[lo], channel.aRotations[hi], h);
}

void GlmPlainLoop(benchmark::State& state)
{
    Scene& s = GetScene();
    const float sum = kWeights[0] + kWeights[1];
    // The second level's share of the total, about 0.364. It also serves as the slerp factor
    // below, because moving that far from q0 towards q1 gives the first level the remaining 0.636.
    const float second = kWeights[1] / sum;
    const float first = kWeights[0] / sum;
    for (auto _ : state)
    {
        for (int o = 0; o < kObjectCount; ++o)
        {
            std::array<float, kClipCount>& cursors = s.aPlainCursors[o];
            for (int j = 0; j < kJointCount; ++j)
            {
                glm::vec3 t0, t1;
                glm::quat q0, q1;
                EvaluatePlain(s.aPlainClips[0][j], cursors[0], t0, q0);
                EvaluatePlain(s.aPlainClips[1][j], cursors[1], t1, q1);
                s.aPlainTranslations[o][j] = t0 * first + t1 * second;
                s.aPlainRotations[o][j] = glm::slerp(q0, q1, second);
            }
            for (float& cursor : cursors)
            {
                // Amounts to one frame per iteration, as the cursor counts frames rather than
                // seconds. On reaching 120 it restarts at 0 and drops any excess: 119.5 becomes
                // 120.5, then 0.
                cursor += kFrameTime * 60.0f;
                if (cursor >= kLastFrame)
                    cursor = 0.0f;
            }
        }
        benchmark::DoNotOptimize(s.aPlainRotations[0][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount * kJointCount);
}

// The macro registers a benchmark under its function's name, and main pairs the two by those same
// strings. Renaming a function means changing the pair as well.
BENCHMARK(EngineBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(GlmPlainLoop)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return QuarrionBench::RunComparisons(argc, argv, {{"EngineBlend", "GlmPlainLoop"}});
}
