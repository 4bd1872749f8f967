/*
 * Checks how skeletons are loaded, saved and refused, and where their joints end up, using files
 * made at run time by a Python script embedded as a string. Write hands joint descriptions to that
 * script, Load fetches the result through the resource factory, and Find reaches a joint by the
 * CRC-32 of its name. The script is a second implementation of the format, so a layout change in
 * the engine has to be made there too. Skeletons that Load or Create return are released by the
 * test that asked for them.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "Support/RunWithDeadline.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// Skeleton files of every version, read and written through the resource factory, and
// the absolute values of their joints.
namespace Quarrion::EngineCore::Tests
{
namespace
{

// Writes a skeleton file the way the authoring tool did, from a description:
// python3 writer.py <path> <version> <flags> then per joint
// name:parent:tx,ty,tz:rx,ry,rz,rw:ox,oy,oz,ow:sx,sy,sz (parent "-" for none; in
// versions 2 and 3 the parent key is the CRC-32 of its name, 0xFFFFFFFF for none).
constexpr const char* kSkeletonWriter = R"PY(
import struct, sys, zlib
path, version, flags = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def string(text):
    data = text.encode()
    return struct.pack('<I', len(data)) + data
# The tool writes the joints in the order of their keys, the CRC-32 of their names.
joints = sorted((j.split(':') for j in sys.argv[4:]), key=lambda j: zlib.crc32(j[0].encode()))
out = string('TwX') + bytes([version]) + struct.pack('<II', flags, len(joints))
for name, parent, t, r, o, s in joints:
    floats = lambda text: [float(v) for v in text.split(',')]
    values = struct.pack('<3f4f4f3f', *(floats(t) + floats(r) + floats(o) + floats(s)))
    if version <= 1:
        body = string(name) + values + string('' if parent == '-' else parent)
    else:
        key = 0xFFFFFFFF if parent == '-' else zlib.crc32(parent.encode())
        body = struct.pack('<I', zlib.crc32(name.encode())) + values + struct.pack('<I', key)
        if version >= 3:
            body += string(name)
    out += struct.pack('<I', len(body)) + body
open(path, 'wb').write(out)
)PY";

constexpr const char* kIdentity = "0,0,0,1";
constexpr const char* kUnitScale = "1,1,1";

// Builds one script argument of six fields parted by colons, so no name may contain a colon. The
// orientation is fixed to the identity, which leaves the rotation as the only turn in these files.
// Joint("Arm", "Root", "0,1,0") gives Arm:Root:0,1,0:0,0,0,1:0,0,0,1:1,1,1.
std::string Joint(const std::string& name, const std::string& parent, const std::string& translation,
                  const std::string& rotation = kIdentity, const std::string& scale = kUnitScale)
{
    return name + ":" + parent + ":" + translation + ":" + rotation + ":" + kIdentity + ":" + scale;
}

class GFXSkeletonFile : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // The script's open call creates the file but no folders, so the directory has to stand
        // before the first Write.
        std::filesystem::create_directories(Work("Resources/Skeletons"));
    }
    std::string Path(const std::string& name) const { return Work("Resources/Skeletons/" + name + ".ske"); }
    void Write(const std::string& name, int version, uint32_t flags, const std::vector<std::string>& joints)
    {
        std::vector<std::string> arguments = {Path(name), std::to_string(version), std::to_string(flags)};
        arguments.insert(arguments.end(), joints.begin(), joints.end());
        ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kSkeletonWriter, arguments).has_value());
    }
    GFXSkeleton* Load(const std::string& name)
    {
        Resource* resource = Factory().GetResource(Resource::kTypeSkeleton, String(name.c_str()));
        // Null is let through because a refused file is an expected result in some tests;
        // otherwise the type is checked before the downcast below, which checks nothing itself.
        EXPECT_TRUE(resource == nullptr || resource->GetType() == Resource::kTypeSkeleton);
        return static_cast<GFXSkeleton*>(resource);
    }
    const GFXSkeleton::Joint* Find(const GFXSkeleton& skeleton, const char* name)
    {
        // Searching by key also works for files whose joints end up without a name. The result
        // points into the skeleton, so it is for use before Release.
        const uint32_t index = skeleton.FindJointIndex(Crc32::Compute(name));
        return index == GFXSkeleton::kNoJoint ? nullptr : &skeleton.GetJointAt(index);
    }
};

void ExpectNear(const Vector3& a, const Vector3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(GFXSkeletonFile, EveryVersionLoadsAndTheSavedVersion3IsWhatTheToolWrites)
{
    const std::vector<std::string> joints = {Joint("Root", "-", "1,2,3", "0,0,0.6,0.8"),
                                             Joint("Arm", "Root", "0,1,0", kIdentity, "2,2,2"),
                                             Joint("Hand", "Arm", "0,0.5,0")};
    for (int version : {1, 2, 3})
    {
        const std::string name = "V" + std::to_string(version);
        Write(name, version, 77, joints);
        GFXSkeleton* skeleton = Load(name);
        ASSERT_NE(skeleton, nullptr) << version;
        ASSERT_EQ(skeleton->GetJointCount(), 3u);
        EXPECT_EQ(skeleton->GetSkeletonFlags(), 77u);
        // Version 1 stores names but no keys, so there the loader has to derive each key from its
        // name to pass this check.
        for (uint32_t i = 1; i < 3; ++i)
            EXPECT_GT(skeleton->GetJointKeyAt(i), skeleton->GetJointKeyAt(i - 1)) << "keys ascending";
        const GFXSkeleton::Joint* root = Find(*skeleton, "Root");
        const GFXSkeleton::Joint* arm = Find(*skeleton, "Arm");
        ASSERT_TRUE(root && arm);
        EXPECT_EQ(arm->iParentKey, Crc32::Compute("Root"));
        // Version 1 names roots by an empty parent name, which gives key 0.
        EXPECT_EQ(root->iParentKey, version == 1 ? 0u : GFXSkeleton::kNoParent);
        // Version 1 files do carry the joint's name, yet like version 2 they are expected to leave
        // sName empty; only version 3 keeps it.
        EXPECT_EQ(root->sName.GetBuffer(), std::string(version == 3 ? "Root" : ""));
        EXPECT_EQ(arm->vScale, Vector3(2, 2, 2));
        EXPECT_EQ(arm->vAbsoluteScale, Vector3(2, 2, 2)) << "scale does not propagate";
        // The root turns +Y by its rotation (z 0.6, w 0.8: 73.7 degrees about Z).
        const Vector3 turned = GFXSkeleton::TurnVector(Quaternion(0, 0, 0.6f, 0.8f), Vector3(0, 1, 0));
        // By hand: the turn takes (0, 1, 0) to (0.96, 0.28, 0), since 2 * 0.6 * 0.8 = 0.96 and
        // 0.64 - 0.36 = 0.28, so the arm stands at (1.96, 2.28, 3).
        ExpectNear(arm->vAbsoluteTranslation, Vector3(1, 2, 3) + turned, "arm");
        skeleton->Release();
    }
    // A version 3 skeleton saved by the engine is byte for byte the tool's file.
    GFXSkeleton* skeleton = Load("V3");
    ASSERT_NE(skeleton, nullptr);
    const std::string tool = Quarrion::Tests::ReadWholeFile(Path("V3"));
    skeleton->SetName(String("Saved"));
    ASSERT_TRUE(skeleton->Save());
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(Path("Saved")), tool);
    skeleton->Release();
}

TEST_F(GFXSkeletonFile, MissingParentsAndCyclesMakeRootsAndTheOrderOfJointsDoesNotMatter)
{
    // Names chosen so that the table order (by key) is not the chain order.
    Write("Chain", 2, 0,
          {Joint("c", "b", "0,0,1", "0.6,0,0,0.8"), Joint("a", "-", "5,0,0", "0,0.6,0,0.8"),
           Joint("b", "a", "0,1,0", "0,0,0.6,0.8"), Joint("orphan", "nobody", "1,1,1"),
           Joint("x", "y", "1,0,0"), Joint("y", "x", "0,2,0"), Joint("z", "x", "0,0,3")});
    ClearWarnings();
    GFXSkeleton* skeleton = nullptr;
    // A cycle the parent walks do not bound would hang the load.
    Quarrion::Tests::RunWithDeadline("The load of a skeleton with a cycle", std::chrono::minutes(2),
                                     [&] { skeleton = Load("Chain"); });
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->GetJointCount(), 7u);
    const Quaternion ra(0, 0.6f, 0, 0.8f), rb(0, 0, 0.6f, 0.8f);
    // c = a.t + turn(b.t + turn(c.t by b) by a).
    const Vector3 inB = Vector3(0, 1, 0) + GFXSkeleton::TurnVector(rb, Vector3(0, 0, 1));
    // In numbers: b turns about Z and leaves (0, 0, 1) alone, so inB is (0, 1, 1); a then turns
    // that about Y to (-0.96, 1, 0.28), and c ends at (4.04, 1, 0.28). The rotation of c itself
    // has no part in its own position.
    const Vector3 expected = Vector3(5, 0, 0) + GFXSkeleton::TurnVector(ra, inB);
    ExpectNear(Find(*skeleton, "c")->vAbsoluteTranslation, expected, "grandchild");
    ExpectNear(Find(*skeleton, "orphan")->vAbsoluteTranslation, Vector3(1, 1, 1), "orphan");
    // x and y name each other: both count as roots; z hangs below x.
    ExpectNear(Find(*skeleton, "x")->vAbsoluteTranslation, Vector3(1, 0, 0), "x");
    ExpectNear(Find(*skeleton, "y")->vAbsoluteTranslation, Vector3(0, 2, 0), "y");
    ExpectNear(Find(*skeleton, "z")->vAbsoluteTranslation, Vector3(1, 0, 3), "z");
    EXPECT_EQ(skeleton->GetParentIndex(skeleton->FindJointIndex(Crc32::Compute("x"))), GFXSkeleton::kNoJoint);
    // Only x and y are counted: neither the missing parent of orphan nor z, which leads into the
    // cycle without being on it, may add a warning.
    EXPECT_EQ(WarningTexts().size(), 2u) << "one warning per joint of the cycle";
    skeleton->Release();
}

TEST_F(GFXSkeletonFile, JointCountsBeyondTheBytesOrTheIndicesAreRefused)
{
    // 256 joints are one too many and 255 are the most allowed; the same limit holds for a file
    // and for AddEmptyJoint on a full skeleton.
    std::vector<std::string> many;
    for (int i = 0; i < 256; ++i)
        many.push_back(Joint("J" + std::to_string(i), "-", "0,0,0"));
    Write("Many", 3, 0, many);
    ClearWarnings();
    EXPECT_EQ(Load("Many"), nullptr);
    EXPECT_FALSE(WarningTexts().empty());
    many.pop_back();
    Write("Most", 3, 0, many);
    GFXSkeleton* most = Load("Most");
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(most->GetJointCount(), 255u);
    EXPECT_FALSE(most->AddEmptyJoint(String("One more")));
    most->Release();
    // A count far beyond the bytes: refused before anything is reserved.
    Quarrion::Tests::TemporaryFolder unused;
    std::string bytes = MakeResourceFile("TwX", 3, "");
    bytes.resize(bytes.size() - 4);
    // The length of 8 is passed because the literal starts with a zero byte and would otherwise
    // end there as an empty string. In the script's layout these bytes are flags of 0 and a
    // little-endian count of 0x0FFFFFFF, 268,435,455 joints, with nothing behind them.
    bytes += std::string("\0\0\0\0\xff\xff\xff\x0f", 8);
    oFolder.WriteFile("Resources/Skeletons/Huge.ske", bytes);
    ClearWarnings();
    EXPECT_EQ(Load("Huge"), nullptr);
    EXPECT_FALSE(WarningTexts().empty());
    // An empty skeleton loads and saves.
    Write("Empty", 3, 5, {});
    GFXSkeleton* empty = Load("Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetJointCount(), 0u);
    EXPECT_TRUE(empty->Save());
    empty->Release();
}

// Builds a skeleton in memory, without the factory or a file. The values are read after the
// refused second Spine, so they also show that the refusal left the first joint as it was.
TEST(GFXSkeleton, EmptyJointsTakeRestValuesOncePerName)
{
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    EXPECT_TRUE(skeleton->GetFlags() & Resource::kFlagSaveable);
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("Spine")));
    EXPECT_FALSE(skeleton->AddEmptyJoint(String("Spine")));
    const GFXSkeleton::Joint& joint = skeleton->GetJointAt(0);
    EXPECT_EQ(joint.iParentKey, GFXSkeleton::kNoParent);
    EXPECT_EQ(joint.vScale, Vector3(1, 1, 1));
    EXPECT_EQ(joint.qOrientation, Quaternion());
    EXPECT_EQ(skeleton->GetJointKeyAt(0), Crc32::Compute("Spine"));
    skeleton->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
