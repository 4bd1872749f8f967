// The sample's waving arm as the player plays it: the sample runs in this process,
// headless, each frame lasting 1/60 s by the game's clock. After each frame the arm's
// elbow and hand poses are read through the engine and compared with the clip's keys,
// interpolated here: the arm's animation controller plays the clip's key frames one a
// frame (60 key frames a second) in a loop of 60 frames.
#include "Bench/SampleLongRun.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// The clip "Wave" of Content/Sample/Sample.pack: each joint's turns about z, in
// degrees, at its key frames; the loop spans key frames 0 to 60.
using ArmKeys = std::vector<std::pair<float, float>>;
const ArmKeys kElbowKeys = {{0, 0}, {15, 35}, {30, 0}, {45, -35}, {60, 0}};
const ArmKeys kHandKeys = {{0, 0}, {30, 50}, {60, 0}};
constexpr int kLoopFrames = 60;

// The turn at a key frame: linear between keys about one axis, which is what the
// spherical interpolation of two turns about the same axis gives.
double ArmTurnAt(const ArmKeys& keys, double frame)
{
    for (size_t k = 1; k < keys.size(); ++k)
        if (frame <= keys[k].first)
        {
            const double share = (frame - keys[k - 1].first) / (keys[k].first - keys[k - 1].first);
            return keys[k - 1].second + share * (keys[k].second - keys[k - 1].second);
        }
    return keys.back().second;
}

// The turn about z, in degrees, of a rotation about z stored as (sin(a/2) axis,
// cos(a/2)); NaN when the rotation leaves the z axis.
double TurnAboutZ(const EngineCore::Quaternion& q)
{
    if (std::fabs(q.x) > 1e-4f || std::fabs(q.y) > 1e-4f)
        return std::nan("");
    return 2.0 * std::atan2(q.z, q.w) * 180.0 / M_PI;
}

struct ArmPose
{
    double fElbow = 0.0;
    double fHand = 0.0;
};

class SampleArmClock
{
public:
    SampleArmClock()
    {
        static const EngineCore::Game::FrameClock clock = {
            [](EngineCore::Timer&, void*) { return 1.0f / 60.0f; }, [](uint32_t, void*) {}, nullptr};
        EngineCore::Game::SetFrameClock(&clock);
    }
    ~SampleArmClock() { EngineCore::Game::SetFrameClock(nullptr); }
    SampleArmClock(const SampleArmClock&) = delete;
    SampleArmClock& operator=(const SampleArmClock&) = delete;
};

// The arm's elbow and hand turns as the engine posed them last; false when the arm
// or its pose cannot be reached.
bool ReadArmPose(ArmPose& pose)
{
    ClientCore::ClientEngine* engine = GetClientEngine();
    EngineCore::Game* game = engine ? engine->GetGame() : nullptr;
    EngineCore::Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
    EngineCore::Object* arm = scene ? scene->GetTaggedObject(EngineCore::String("Arm")) : nullptr;
    EngineCore::ObjectShapeAttributes* shape = arm ? arm->GetShapeAttributes() : nullptr;
    EngineCore::GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    EngineCore::GFXSkinningData* data = instance ? instance->GetSkinningData() : nullptr;
    const EngineCore::GFXSkeleton* skeleton = data ? data->GetSkeleton() : nullptr;
    if (!skeleton)
        return false;
    const uint32_t elbow = skeleton->FindJointIndex(EngineCore::Crc32::Compute("Elbow"));
    const uint32_t hand = skeleton->FindJointIndex(EngineCore::Crc32::Compute("Hand"));
    if (elbow >= data->GetJointCount() || hand >= data->GetJointCount())
        return false;
    pose.fElbow = TurnAboutZ(data->GetJointAt(elbow).qLocalRotation);
    pose.fHand = TurnAboutZ(data->GetJointAt(hand).qLocalRotation);
    return true;
}

TEST(SampleArm, TheArmPlaysTheWaveClipOneKeyFrameAFrameInALoop)
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable("HOME", home.GetPath().c_str());
    ScopedEnvironment dataVariable("XDG_DATA_HOME", home.GetPath().c_str());
    SampleArmClock clock;
    Bench::SampleRun run;
    ASSERT_TRUE(run.Start(QUARRION_RESOURCES_DIR));
    // The frames that loaded the scene may leave the cursor between key frames; a loop
    // starts over at its first key frame, so from the first loop on the cursor stands on
    // whole key frames.
    ASSERT_TRUE(run.RunUntil(kLoopFrames + 10));

    // Two loops and a half of poses, one after each frame.
    std::vector<ArmPose> poses;
    for (int frame = 0; frame <= 2 * kLoopFrames + kLoopFrames / 2; ++frame)
    {
        ASSERT_TRUE(run.RunOneFrame());
        ArmPose pose;
        ASSERT_TRUE(ReadArmPose(pose)) << "frame " << frame;
        poses.push_back(pose);
    }
    run.Stop();

    // The key frame the first pose shows depends on how many frames the loading took;
    // from there every pose must show the next key frame, both joints alike.
    int matchingStart = -1;
    for (int start = 0; start < kLoopFrames && matchingStart < 0; ++start)
    {
        bool matches = true;
        for (size_t n = 0; n < poses.size() && matches; ++n)
        {
            const double keyFrame = static_cast<double>((start + static_cast<int>(n)) % kLoopFrames);
            matches = std::fabs(poses[n].fElbow - ArmTurnAt(kElbowKeys, keyFrame)) < 0.5 &&
                      std::fabs(poses[n].fHand - ArmTurnAt(kHandKeys, keyFrame)) < 0.5;
        }
        if (matches)
            matchingStart = start;
    }
    EXPECT_GE(matchingStart, 0) << "first poses: elbow " << poses[0].fElbow << ", hand " << poses[0].fHand
                                << "; next: elbow " << poses[1].fElbow << ", hand " << poses[1].fHand;

    // Half a loop apart the arm stands otherwise; a loop apart, the same.
    const ArmPose& first = poses[0];
    const ArmPose& half = poses[kLoopFrames / 2];
    const ArmPose& loop = poses[kLoopFrames];
    EXPECT_GT(std::fabs(first.fElbow - half.fElbow) + std::fabs(first.fHand - half.fHand), 20.0);
    EXPECT_NEAR(loop.fElbow, first.fElbow, 0.01);
    EXPECT_NEAR(loop.fHand, first.fHand, 0.01);
}

} // namespace
} // namespace Quarrion::Shell::Tests
