// ContentTool's skeleton, clip, bank, limb and anim statements: a pack built from a
// small description is read back with the engine's own loaders, which find the joints,
// keys, clips and skinning described; broken descriptions fail with their line and
// leave no pack.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::TemporaryFolder;

// The script that the "model Arm Arm.lua" line names, both in kDescription and in the error cases'
// head. StartContentTool writes it beside the description under that file name, so the name there
// and in those lines must stay alike.
const char* const kModel = "function Arm.onInit ( )\n    log.message ( \"Arm\" )\nend\n";

// The tests below repeat these numbers by hand, so a change here needs the same change there.
// Swing's keys stand out of frame order and spread over three joints on purpose: its span of 0 to
// 40 comes from Upper alone, as Root's keys lie at 10 and 30 and Tip's at 5.
const char* const kDescription = R"(game Arm
model Arm Arm.lua
skeleton Bones
joint Root - 0 0.5 0
joint Upper Root 0 1 0 0 1 0 90
joint Tip Upper 0 1.5 0 1 0 0 -45
clip Swing
key Upper 0 rotation 0 0 1 0
key Upper 20 rotation 0 0 1 60
key Upper 40 rotation 0 0 1 0
key Root 10 translation 1 2 3
key Root 30 translation -1 0 0.5
key Tip 5 scale 1 2 1
clip Still
key Tip 0 translation 0 1.5 0
animbank Moves Swing Still
limb Limb Bones 0.2 3 0.2 6
material Paint 40C060
scene Stage
group Waver 0 0 0
shape Limb Paint
anim Moves
)";

// One run of the tool between StartContentTool and FinishContentTool. It has no destructor that
// closes the pipe, so each started run has to be handed to FinishContentTool once.
struct ToolRun
{
    // Open while the run is unfinished; null when popen failed and again after FinishContentTool.
    FILE* pPipe = nullptr;
    // Stays -1 when the tool never started or did not exit by itself, so a check for 0 or for 1
    // fails in both cases.
    int iStatus = -1;
    std::string sOutput;
};

// Starts ContentTool on the description (beside the model's file) into out/Test.zqk.
ToolRun StartContentTool(const TemporaryFolder& folder, const std::string& description)
{
    // Both files must be there before popen, since the tool may read them as soon as it starts.
    folder.WriteFile("Test.pack", description);
    folder.WriteFile("Arm.lua", kModel);
    // The quotes keep a path with spaces in one piece for the shell. 2>&1 sends the errors into
    // the same pipe, so that sOutput also holds messages the tool writes to its error stream.
    const std::string command = "'" + QUARRION_CONTENT_TOOL_PATH + "' '" + folder.Join("Test.pack") + "' '" +
                                folder.Join("out/Test.zqk") + "' 2>&1";
    ToolRun run;
    // popen returns without waiting for the tool, which lets the error cases run many at once.
    run.pPipe = popen(command.c_str(), "r");
    return run;
}

// Waits for the tool's end: its exit status and what it printed.
void FinishContentTool(ToolRun& run)
{
    // Never started, or finished before: iStatus and sOutput stay as they are.
    if (!run.pPipe)
        return;
    char chunk[4096];
    size_t read = 0;
    // Reads until the tool closes its output. Closing the pipe earlier would lose the rest of the
    // text and could end the tool with SIGPIPE.
    while ((read = std::fread(chunk, 1, sizeof(chunk), run.pPipe)) > 0)
        run.sOutput.append(chunk, read);
    // pclose waits for the end and gives a wait status, not the exit code: a tool that exits with
    // 1 comes back as 256, which WEXITSTATUS turns into 1.
    const int status = pclose(run.pPipe);
    run.pPipe = nullptr;
    run.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The turn by degrees about a unit axis: (sin(a/2) axis, cos(a/2)).
Quaternion TurnAbout(float x, float y, float z, float degrees)
{
    // Half the angle, in radians: 90 degrees give pi/4, so TurnAbout(0, 1, 0, 90) is about (0,
    // 0.7071, 0, 0.7071). The axis is not normalized here and must come with length 1.
    const double half = degrees * M_PI / 360.0;
    return Quaternion(static_cast<float>(x * std::sin(half)), static_cast<float>(y * std::sin(half)),
                      static_cast<float>(z * std::sin(half)), static_cast<float>(std::cos(half)));
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// Compares the components, not the turns: q and -q turn alike but fail here. The expected values
// come from TurnAbout with angles under 180 degrees either way, so their w is above 0, and the
// loaded value needs the same sign.
void ExpectNear(const Quaternion& actual, const Quaternion& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-5f) << what;
}

// The built pack served to a started kernel as its work folder's files.
class ContentToolAnimation : public KernelFixture
{
protected:
    // Builds the pack first and only then starts the kernel and adds the pack to its file manager.
    // A failed ASSERT leaves SetUp at once; GoogleTest then skips the test's body but still calls
    // TearDown.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ToolRun run = StartContentTool(oFolder, kDescription);
        FinishContentTool(run);
        ASSERT_EQ(run.iStatus, 0) << run.sOutput;
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        PakFile* pak = nullptr;
        ASSERT_TRUE(Memory::Alloc(pak, true, __FILE__, __LINE__, kMemoryCategoryDefault));
        if (!pak->LoadPakFile(String(oFolder.Join("out/Test.zqk").c_str()), false, nullptr, String(), 0))
        {
            // The file manager has not been given the pack yet, so it is freed here, and before
            // FAIL, which returns.
            Memory::Free(pak, true);
            FAIL() << "the pack cannot be read";
        }
        pak->SetUsePakSystem(true);
        // The pack is named after the last part of the work path: a folder /tmp/abc gives "abc".
        // GetPathWithSlash would not do here, as the filename of a path ending in a slash is
        // empty.
        pak->SetName(String(oFolder.GetPath().filename().c_str()));
        oKernel.GetFileManager()->AddPakFile(pak);
    }
    // Releases the resources while the kernel whose factory gave them is still up, and leaves the
    // kernel's own end to the base class, last.
    void TearDown() override
    {
        for (Resource* resource : aResources)
            resource->Release();
        aResources.clear();
        oKernel.SetWorkPath(String());
        KernelFixture::TearDown();
    }
    // Gets a resource by type and name from the kernel's factory; null when there is none or it is
    // of another type. The cast is not checked against T, so the caller must pass the Type that
    // belongs to T. The test does not release the result: TearDown does.
    template <typename T>
    T* Load(Resource::Type type, const char* name)
    {
        Resource* resource = oKernel.GetResourceFactory()->GetResource(type, String(name));
        // Kept before the type is looked at, so that a resource of the wrong type is released as
        // well.
        if (resource)
            aResources.push_back(resource);
        return resource && resource->GetType() == type ? static_cast<T*>(resource) : nullptr;
    }

    TemporaryFolder oFolder;
    // One entry for each successful GetResource, so loading the same name twice is also released
    // twice.
    std::vector<Resource*> aResources;
};

// Joints are looked up by the CRC of their name, so the test does not depend on the order in which
// the skeleton stores them.
TEST_F(ContentToolAnimation, TheSkeletonHoldsTheJointsWithTheirParentsAndRestValues)
{
    auto* skeleton = Load<GFXSkeleton>(Resource::kTypeSkeleton, "Bones");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->GetJointCount(), 3u);
    struct Expected
    {
        const char* sName;
        // Null for a joint without a parent, written "-" in the description.
        const char* sParent;
        Vector3 vTranslation;
        Quaternion qRotation;
    };
    const Expected joints[] = {{"Root", nullptr, Vector3(0, 0.5f, 0), Quaternion()},
                               {"Upper", "Root", Vector3(0, 1, 0), TurnAbout(0, 1, 0, 90)},
                               {"Tip", "Upper", Vector3(0, 1.5f, 0), TurnAbout(1, 0, 0, -45)}};
    for (const Expected& expected : joints)
    {
        const uint32_t index = skeleton->FindJointIndex(Crc32::Compute(expected.sName));
        // Ends the test here, because kNoJoint is no index to ask GetJointAt for.
        ASSERT_NE(index, GFXSkeleton::kNoJoint) << expected.sName;
        const GFXSkeleton::Joint& joint = skeleton->GetJointAt(index);
        EXPECT_STREQ(joint.sName.GetBuffer(), expected.sName);
        const uint32_t parent = skeleton->GetParentIndex(index);
        if (expected.sParent)
            EXPECT_EQ(parent, skeleton->FindJointIndex(Crc32::Compute(expected.sParent))) << expected.sName;
        else
            EXPECT_EQ(parent, GFXSkeleton::kNoJoint) << expected.sName;
        ExpectNear(joint.vTranslation, expected.vTranslation, expected.sName);
        ExpectNear(joint.qRotation, expected.qRotation, expected.sName);
    }
}

// Curves are evaluated exactly at their key frames, so the stored values are checked and not the
// course between them.
TEST_F(ContentToolAnimation, TheClipHoldsEveryChannelsKeysAndSpansThemAndTheBankHoldsTheClipsInOrder)
{
    auto* clip = Load<AnimClip>(Resource::kTypeAnimClip, "Swing");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetChannelCount(), 3u);
    EXPECT_EQ(clip->GetFirstKeyFrame(), 0u);
    EXPECT_EQ(clip->GetLastKeyFrame(), 40u);

    const AnimChannel* upper = clip->GetChannel(Crc32::Compute("Upper"));
    ASSERT_NE(upper, nullptr);
    EXPECT_STREQ(upper->GetName().GetBuffer(), "Upper");
    // One bit for each track type. Equality also proves that the channel has no track of another
    // type.
    EXPECT_EQ(upper->GetTrackBits(), 1u << AnimTrack::kTypeRotation);
    const AnimCurve& turn = upper->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
    ASSERT_EQ(turn.GetKeyCount(), 3u);
    const uint32_t turnFrames[] = {0, 20, 40};
    const float turnDegrees[] = {0, 60, 0};
    for (uint32_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(turn.GetKeyFrameAt(k), turnFrames[k]);
        Quaternion value;
        ASSERT_TRUE(turn.Evaluate(static_cast<float>(turnFrames[k]), value));
        ExpectNear(value, TurnAbout(0, 0, 1, turnDegrees[k]), "Upper");
    }

    const AnimChannel* root = clip->GetChannel(Crc32::Compute("Root"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetTrackBits(), 1u << AnimTrack::kTypeTranslation);
    const AnimCurve& move = root->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
    ASSERT_EQ(move.GetKeyCount(), 2u);
    Vector3 position;
    EXPECT_EQ(move.GetKeyFrameAt(0), 10u);
    ASSERT_TRUE(move.Evaluate(10.0f, position));
    ExpectNear(position, Vector3(1, 2, 3), "Root at 10");
    EXPECT_EQ(move.GetKeyFrameAt(1), 30u);
    ASSERT_TRUE(move.Evaluate(30.0f, position));
    ExpectNear(position, Vector3(-1, 0, 0.5f), "Root at 30");

    const AnimChannel* tip = clip->GetChannel(Crc32::Compute("Tip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetTrackBits(), 1u << AnimTrack::kTypeScale);
    const AnimCurve& grow = tip->GetTrack(AnimTrack::kTypeScale)->GetCurve();
    ASSERT_EQ(grow.GetKeyCount(), 1u);
    EXPECT_EQ(grow.GetKeyFrameAt(0), 5u);
    ASSERT_TRUE(grow.Evaluate(5.0f, position));
    ExpectNear(position, Vector3(1, 2, 1), "Tip");

    auto* bank = Load<AnimBank>(Resource::kTypeAnimBank, "Moves");
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetClipCount(), 2u);
    ASSERT_NE(bank->GetClip(0), nullptr);
    ASSERT_NE(bank->GetClip(1), nullptr);
    // The order is that of the animbank line; sorted by name, Still would come first.
    EXPECT_STREQ(bank->GetClip(0)->GetName().GetBuffer(), "Swing");
    EXPECT_STREQ(bank->GetClip(1)->GetName().GetBuffer(), "Still");
}

TEST_F(ContentToolAnimation, TheLimbIsSkinnedToItsSkeletonEachCornerCarriedByTheJointAtOrBelowIt)
{
    auto* mesh = Load<GFXMesh>(Resource::kTypeMesh, "Limb");
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->GetSkeleton(), nullptr);
    const GFXSkeleton& skeleton = *mesh->GetSkeleton();
    EXPECT_STREQ(skeleton.GetName().GetBuffer(), "Bones");
    ASSERT_EQ(mesh->GetSubsetCount(), 1u);
    GFXMeshSubset* subset = mesh->GetSubset(0);
    ASSERT_TRUE(subset->GetFlags() & GFXMeshSubset::kFlagSkinned);
    // With as many influencing joints as the skeleton has, and entry j standing for joint j, a
    // joint number in a vertex equals the skeleton's index. The comparison with expectedCarrier
    // below rests on that.
    ASSERT_EQ(subset->GetInfluencingJointCount(), skeleton.GetJointCount());
    for (uint32_t j = 0; j < skeleton.GetJointCount(); ++j)
        EXPECT_EQ(subset->GetInfluencingJointAt(j).iSkeletonIndex, j);

    // The joints' rest heights, from the description: Root 0.5, Upper 1.5, Tip 3
    // (Upper's turn about y keeps Tip's offset upright). A corner is carried by the
    // highest joint not above it; below every joint, by the lowest.
    const uint32_t root = skeleton.FindJointIndex(Crc32::Compute("Root"));
    const uint32_t upper = skeleton.FindJointIndex(Crc32::Compute("Upper"));
    const uint32_t tip = skeleton.FindJointIndex(Crc32::Compute("Tip"));
    // A corner level with a joint belongs to that joint: 1.5 gives Upper and 3 gives Tip. Height 0
    // lies below Root's 0.5 and still gives Root.
    auto expectedCarrier = [&](float height) { return height < 1.5f ? root : height < 3.0f ? upper : tip; };
    GFXVertexBuffer* vertices = subset->GetVB();
    ASSERT_NE(vertices, nullptr);
    ASSERT_TRUE(vertices->HasSkinData());
    // Up to Unlock only EXPECT checks follow: an ASSERT would return from the test with the buffer
    // still locked.
    ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
    // Starts outside any expected height, so a buffer without vertices fails the two checks at the
    // end.
    float lowest = 1e9f, highest = -1e9f;
    for (uint32_t v = 0; v < vertices->GetVertexCount(); ++v)
    {
        const uint8_t* vertex = vertices->GetLockedData() + v * vertices->GetStride();
        Vector3 position;
        // The vertex is raw bytes found by stride and offset, so the position is copied out rather
        // than read through a Vector3 pointer.
        std::memcpy(&position, vertex + vertices->GetPositionOffset(), sizeof(position));
        lowest = std::fmin(lowest, position.y);
        highest = std::fmax(highest, position.y);
        const uint8_t* weights = vertex + vertices->GetSkinWeightsOffset();
        const uint8_t* joints = vertex + vertices->GetJointIndicesOffset();
        EXPECT_EQ(weights[0], 255) << v;
        // The bytes are added as int and cannot wrap, so the sum is 0 only when all three are 0.
        EXPECT_EQ(weights[1] + weights[2] + weights[3], 0) << v;
        EXPECT_EQ(joints[0], expectedCarrier(position.y)) << "vertex " << v << " at height " << position.y;
    }
    vertices->Unlock();
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    // The limb's described height. Reaching it also shows that the loop met a corner carried by
    // Tip.
    EXPECT_FLOAT_EQ(highest, 3.0f);
}

// Each broken description fails, names its file and line and the reason, and leaves no
// pack. The lines are appended to a description that is good up to them.
TEST(ContentToolAnimationErrors, BrokenStatementsFailWithTheirLineAndLeaveNoPack)
{
    // Good by itself, and the cases build on it: "has a joint 'Root' already" and "has a key at
    // frame 0 already" need its joint and key lines.
    const std::string head = "game Arm\nmodel Arm Arm.lua\nskeleton Bones\njoint Root - 0 0 0\nclip Swing\n"
                             "key Root 0 translation 0 0 0\n";
    // The line after head's six; it changes with the number of lines in head.
    constexpr int kFirstLine = 7;
    struct Case
    {
        // Whole lines, each ended by a newline, with the broken one last: the line number expected
        // below is counted from that.
        const char* sLines;
        const char* sReason;
    };
    const Case cases[] = {
        {"joint Upper Root 0 1\n", "joint needs a name, a parent"},
        {"joint Upper Nowhere 0 1 0\n", "no joint 'Nowhere'"},
        {"joint Root - 0 1 0\n", "has a joint 'Root' already"},
        {"joint Upper Root 0 1 0 0 0 0 30\n", "axis AX AY AZ of some length"},
        {"key Root 0 spin 1 2 3\n", "translation, rotation or scale"},
        {"key Root -1 translation 1 2 3\n", "a key frame from 0"},
        {"key Root 0 translation 1 2 3\n", "has a key at frame 0 already"},
        {"key Root 4 rotation 0 1 0\n", "axis AX AY AZ of some length and DEGREES"},
        {"animbank Moves Missing\n", "no clip 'Missing'"},
        {"clip Empty\nanimbank Moves Empty\n", "the clip 'Empty' has no key"},
        {"limb Limb Missing 1 1 1 2\n", "no skeleton 'Missing'"},
        {"limb Limb Bones 1 0 1 2\n", "sizes are above 0"},
        {"limb Limb Bones 1 1 1 65\n", "slices 1 to 64"},
        {"anim Moves\n", "anim needs an object above"},
        {"scene Stage\ngroup Waver 0 0 0\nanim Missing\n", "no animbank 'Missing'"},
        {"skeleton Bones\n", "a skeleton 'Bones' is described already"},
    };
    // The tools run side by side, each in a folder of its own.
    std::vector<std::unique_ptr<TemporaryFolder>> folders;
    // Entry i of runs, folders and cases belong together. The folders are held until the end of
    // the test, as the tools work in them.
    std::vector<ToolRun> runs;
    for (const Case& c : cases)
    {
        folders.push_back(std::make_unique<TemporaryFolder>());
        runs.push_back(StartContentTool(*folders.back(), head + c.sLines));
    }
    // Finished one after another, though all are running by now; a tool whose pipe is full waits
    // until its turn to be read.
    for (size_t i = 0; i < runs.size(); ++i)
    {
        FinishContentTool(runs[i]);
        const std::string lines = cases[i].sLines;
        // The number of the last line of the case. One line gives 7 + 1 - 1 = 7; the case with
        // scene, group and anim has three and gives 9.
        const int line = kFirstLine + static_cast<int>(std::count(lines.begin(), lines.end(), '\n')) - 1;
        EXPECT_EQ(runs[i].iStatus, 1) << lines << runs[i].sOutput;
        EXPECT_NE(runs[i].sOutput.find("Test.pack:" + std::to_string(line) + ": "), std::string::npos)
            << lines << runs[i].sOutput;
        EXPECT_NE(runs[i].sOutput.find(cases[i].sReason), std::string::npos) << lines << runs[i].sOutput;
        EXPECT_FALSE(std::filesystem::exists(folders[i]->Join("out/Test.zqk"))) << lines;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
