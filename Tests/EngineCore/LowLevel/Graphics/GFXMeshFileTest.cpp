/*
 * Builds mesh files as raw bytes, loads them through the resource factory and checks what the
 * loaded mesh holds. A MeshRecord and its SubsetRecords go through MeshFile, which emits the
 * fields a given version carries; the tests then put the string on disk or in a pack and ask the
 * factory for the mesh by name. Expected values are worked out from the same records, so a change
 * to the layout has to be made in the writer functions and the expectations together. The refusal
 * tests assemble or patch bytes by hand, and the last test draws a loaded mesh and compares the
 * pixels with its triangles.
 */
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/GLReadBack.h"
#include "Support/RunWithDeadline.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Mesh files of every version, written byte by byte from the record tables, read and
// written back through the resource factory.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;

constexpr uint32_t kHipCRC = 0x65f2a4b8;  // CRC-32 of "Hip"
constexpr uint32_t kKneeCRC = 0x0a4aec3f; // CRC-32 of "Knee"

// One subset as the file describes it: positions of format-1 vertices (32 bytes:
// position, normal, texture coordinates), 16-bit indices, levels and joint names.
struct SubsetRecord
{
    // WriteSubset reads these bits to decide which optional records follow: 0x01 indices, 0x02
    // levels, 0x04 joints, 0x10 the tangent buffer. Other bits go into the file without a record
    // of their own.
    uint32_t iFlags = 0;
    uint32_t iPrimitiveType = 0;
    std::vector<Vector3> aPositions;
    std::vector<uint16_t> aIndices;
    // Threshold and indices of one level. The level count in the file is the size of this list,
    // written when bit 0x02 is set.
    std::vector<std::pair<float, std::vector<uint16_t>>> aLODs;
    std::vector<std::string> aJoints;
    // Written from version 9 on. Earlier versions leave the box out, so these values then have no
    // effect on the bytes.
    Vector3 vBoxMin;
    Vector3 vBoxMax;
};

// Appends a vertex buffer record and returns the writer, so that a caller can chain the next field
// onto it, as the oversized counts in the refusal test do.
ByteWriter& VertexRecord(ByteWriter& out, const std::vector<Vector3>& positions, uint8_t format = 1,
                         uint8_t stride = 32)
{
    out.U32(0xFFFFFFFF).U8(1).U32(static_cast<uint32_t>(positions.size())).U8(stride).U8(format);
    for (const Vector3& p : positions)
    {
        out.F32(p.x).F32(p.y).F32(p.z);
        // Fills the rest of the vertex one float at a time. With stride 32 the offsets are 12, 16,
        // 20, 24 and 28, and the 1 at offset 20 is the z of the normal.
        for (int i = 12; i < stride; i += 4)
            out.F32(i == 20 ? 1.0f : 0.0f); // normal +z, texture coordinates 0
    }
    return out;
}

ByteWriter& IndexRecord(ByteWriter& out, const std::vector<uint16_t>& indices)
{
    // The closing byte is the size of one index, here 2 bytes.
    // BufferRecordsAreRefusedBeforeStorageIsMadeForThem finds this header in a finished file and
    // overwrites that byte.
    out.U32(0xFFFFFFFF).U8(1).U32(static_cast<uint32_t>(indices.size())).U8(2);
    for (uint16_t index : indices)
        out.U16(index);
    return out;
}

// The record with the fields version carries.
void WriteSubset(ByteWriter& out, const SubsetRecord& s, int version)
{
    out.U32(s.iFlags).U32(s.iPrimitiveType);
    VertexRecord(out, s.aPositions);
    if (s.iFlags & 0x01)
        IndexRecord(out, s.aIndices);
    // Before version 8 the flag is still written but no tangent record follows, so a reader that
    // trusted the flag alone would take the next fields for a buffer.
    if (version >= 8 && (s.iFlags & 0x10))
    {
        // One entry of 16 bytes per position: the same vertex count as the main buffer, then four
        // floats for each vertex.
        out.U32(0xFFFFFFFF).U8(1).U32(static_cast<uint32_t>(s.aPositions.size())).U8(16).U8(4);
        for (size_t i = 0; i < s.aPositions.size(); ++i)
            out.F32(1).F32(0).F32(0).F32(1);
    }
    // Version 1 has one more text at this place, between the buffers and the levels. A reader has
    // to step over it or the level count is read from the wrong bytes.
    if (version == 1)
        out.Text("obsolete");
    if (s.iFlags & 0x02)
    {
        out.U32(static_cast<uint32_t>(s.aLODs.size()));
        // F32 hands back the writer, so the threshold lands directly in front of the index record
        // of its level.
        for (const auto& [threshold, indices] : s.aLODs)
            IndexRecord(out.F32(threshold), indices);
    }
    if (version >= 6 && (s.iFlags & 0x04))
    {
        out.U32(static_cast<uint32_t>(s.aJoints.size()));
        for (const std::string& joint : s.aJoints)
        {
            // From version 7 on a joint is stored as the CRC-32 of its name, and in version 6 as
            // the name itself. Both have to load as the same CRC, which the version test compares
            // with kHipCRC and kKneeCRC.
            if (version >= 7)
                out.U32(Crc32::Compute(joint.c_str()));
            else
                out.Text(joint);
        }
    }
    if (version >= 9)
        out.F32(s.vBoxMin.x).F32(s.vBoxMin.y).F32(s.vBoxMin.z).F32(s.vBoxMax.x).F32(s.vBoxMax.y).F32(s.vBoxMax.z);
}

struct MeshRecord
{
    uint32_t iFlags = 0;
    Vector3 vCenter;
    float fRadius = 0.0f;
    Vector3 vBoxMin;
    Vector3 vBoxMax;
    std::vector<SubsetRecord> aSubsets;
    std::string sSkeleton;
};

// Puts the whole file together: header, flags, the sphere from version 3, the box from version 9,
// the subset count, the subsets, and last the skeleton name if bit 1 of the flags is set. The
// order is the format, so moving a line here changes the files under test.
std::string MeshFile(const MeshRecord& mesh, int version)
{
    ByteWriter out;
    out.Header("TwX", static_cast<uint8_t>(version)).U32(mesh.iFlags);
    if (version >= 3)
        out.F32(mesh.vCenter.x).F32(mesh.vCenter.y).F32(mesh.vCenter.z).F32(mesh.fRadius);
    if (version >= 9)
        out.F32(mesh.vBoxMin.x).F32(mesh.vBoxMin.y).F32(mesh.vBoxMin.z).F32(mesh.vBoxMax.x).F32(mesh.vBoxMax.y)
            .F32(mesh.vBoxMax.z);
    out.U32(static_cast<uint32_t>(mesh.aSubsets.size()));
    for (const SubsetRecord& subset : mesh.aSubsets)
        WriteSubset(out, subset, version);
    if (mesh.iFlags & 1)
        out.Text(mesh.sSkeleton);
    return out.sBytes;
}

// A triangle (0,0,0), (2,0,0), (0,2,0) with every attachment: indices, one level, two
// joints, a tangent buffer; a stored box and sphere that differ from the vertices'.
SubsetRecord FullSubset()
{
    SubsetRecord s;
    // Bits 0x20 and 0x100 have no record in the file. They are set to see whether loading keeps
    // them.
    s.iFlags = 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x100;
    // No index uses the fourth vertex, yet it counts for the volumes: a box recomputed from the
    // vertices reaches (5, 5, 5), not (2, 2, 0). It also makes 3 the highest valid index.
    s.aPositions = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(5, 5, 5)};
    s.aIndices = {0, 1, 2};
    // The second level has no indices, so the file says two levels while the loaded subset is
    // expected to have one.
    s.aLODs = {{0.5f, {0, 1, 2}}, {0.25f, {}}};
    s.aJoints = {"Hip", "Knee"};
    s.vBoxMin = Vector3(-7, -7, -7);
    s.vBoxMax = Vector3(7, 7, 7);
    return s;
}

class GFXMeshFile : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // The stream in Write does not create folders, so this one has to exist before the first
        // file is written.
        std::filesystem::create_directories(Work("Resources/Meshes"));
    }
    std::string Path(const std::string& name) const { return Work("Resources/Meshes/" + name + ".msh"); }
    void Write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before a following Load opens the file. Binary mode keeps them unchanged.
        std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    GFXMesh* Load(const std::string& name)
    {
        Resource* resource = Factory().GetResource(Resource::kTypeMesh, String(name.c_str()));
        // The type is checked before the cast, and null passes because the refusal tests expect
        // it. A mesh that is returned belongs to the caller, who has to release it.
        EXPECT_TRUE(resource == nullptr || resource->GetType() == Resource::kTypeMesh);
        return static_cast<GFXMesh*>(resource);
    }
};

TEST_F(GFXMeshFile, EveryVersionReadsWithItsFlagRules)
{
    // The versions sit around the changes in the format: 1 has the additional text, 5 has the
    // sphere that 2 lacks, 6 brings joint names, 7 their CRCs, 8 the tangent buffer and 9 the
    // stored boxes.
    for (int version : {1, 2, 5, 6, 7, 8, 9})
    {
        SCOPED_TRACE(version);
        MeshRecord record;
        record.vCenter = Vector3(9, 9, 9);
        record.fRadius = 42.0f;
        record.vBoxMin = Vector3(-3, -3, -3);
        record.vBoxMax = Vector3(3, 3, 3);
        record.aSubsets = {FullSubset()};
        const std::string name = "V" + std::to_string(version);
        Write(name, MeshFile(record, version));
        GFXMesh* mesh = Load(name);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetSubsetCount(), 1u);
        const GFXMeshSubset& subset = *mesh->GetSubset(0);
        EXPECT_EQ(subset.GetVB()->GetVertexCount(), 4u);
        ASSERT_NE(subset.GetIB(), nullptr);
        EXPECT_EQ(subset.GetIB()->GetIndexCount(), 3u);
        // The unused bit 0x100 is kept; the tangent buffer comes from version 8, the
        // joints from version 6; the empty level is dropped with its flag kept.
        uint32_t expected = 0x01 | 0x02 | 0x20 | 0x100;
        // The expected flags come to 0x123 for versions 1 to 5, 0x127 for 6 and 7, and 0x137 for 8
        // and 9.
        if (version >= 8)
            expected |= 0x10;
        if (version >= 6)
            expected |= 0x04;
        EXPECT_EQ(subset.GetFlags(), expected);
        EXPECT_EQ(subset.GetTangentSpaceVB() != nullptr, version >= 8);
        ASSERT_EQ(subset.GetLODCount(), 1u);
        EXPECT_EQ(subset.GetLODAt(0).fThreshold, 0.5f);
        ASSERT_EQ(subset.GetInfluencingJointCount(), version >= 6 ? 2u : 0u);
        if (version >= 6)
        {
            EXPECT_EQ(subset.GetInfluencingJointAt(0).iNameCRC, kHipCRC);
            EXPECT_EQ(subset.GetInfluencingJointAt(1).iNameCRC, kKneeCRC);
            // The mesh flags are 0, so the file names no skeleton and the joint has nothing to be
            // looked up in. Its index stays at 255.
            EXPECT_EQ(subset.GetInfluencingJointAt(0).iSkeletonIndex, 255);
        }
        if (version >= 9)
        {
            // Stored volumes stay as read.
            EXPECT_EQ(mesh->GetBoundingSphere().radius, 42.0f);
            EXPECT_EQ(mesh->GetBoundingBox().min, Vector3(-3, -3, -3));
            EXPECT_EQ(subset.GetBoundingBoxMin(), Vector3(-7, -7, -7));
        }
        else
        {
            // Recomputed from the vertices (the sphere of versions 3 to 8 is replaced).
            EXPECT_EQ(mesh->GetBoundingBox().min, Vector3(0, 0, 0));
            EXPECT_EQ(mesh->GetBoundingBox().max, Vector3(5, 5, 5));
            EXPECT_EQ(mesh->GetBoundingSphere().center, Vector3(2.5f, 2.5f, 2.5f));
            // Half the diagonal of the box from (0, 0, 0) to (5, 5, 5), which is the square root
            // of 18.75 or about 4.33. The 42 in the file must not survive.
            EXPECT_FLOAT_EQ(mesh->GetBoundingSphere().radius, std::sqrt(3 * 2.5f * 2.5f));
            EXPECT_EQ(subset.GetBoundingBoxMax(), Vector3(5, 5, 5));
        }
        // Recomputing the volumes and dropping flags while loading must not mark the mesh as
        // changed.
        EXPECT_FALSE(mesh->HasBeenModified());
        mesh->Release();
    }
}

TEST_F(GFXMeshFile, Version9SavesLoadsAndSavesTheSameBytes)
{
    MeshRecord record;
    SubsetRecord s;
    // The highest bit has no record here either. It has to come back on saving, or the byte
    // comparison fails.
    s.iFlags = 0x01 | 0x02 | 0x04 | 0x20 | 0x80000000;
    s.aPositions = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0)};
    s.aIndices = {0, 1, 2};
    s.aLODs = {{0.5f, {0, 1, 2}}};
    s.aJoints = {"Hip"};
    s.vBoxMax = Vector3(2, 2, 0);
    record.aSubsets = {s};
    SubsetRecord lines;
    // Without the bits 0x01, 0x02 and 0x04 this subset is written as a vertex record and a box
    // alone. It covers the path where the optional records are absent between two saves.
    lines.iFlags = 0x20;
    lines.iPrimitiveType = 3;
    lines.aPositions = {Vector3(0, 0, 0), Vector3(2, 2, 0)};
    lines.vBoxMax = Vector3(2, 2, 0);
    record.aSubsets.push_back(lines);
    // What the engine writes: volumes of the vertices, the flags as checked.
    record.vBoxMax = Vector3(2, 2, 0);
    record.vCenter = Vector3(1, 1, 0);
    // The box runs from (0, 0, 0) to (2, 2, 0), so its centre is (1, 1, 0) and half its diagonal
    // is the square root of 2. Other numbers here would differ from what the engine writes back.
    record.fRadius = std::sqrt(2.0f);
    const std::string original = MeshFile(record, 9);
    Write("Round", original);
    GFXMesh* mesh = Load("Round");
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->Save());
    EXPECT_EQ(Read("Round"), original);
    // The reload reads the bytes the engine has just written. A count of 2 afterwards shows that
    // the old subsets are replaced and not added to, and the second save shows that nothing
    // drifts.
    ASSERT_TRUE(mesh->Reload());
    EXPECT_EQ(mesh->GetSubsetCount(), 2u);
    ASSERT_TRUE(mesh->Save());
    EXPECT_EQ(Read("Round"), original);
    mesh->Release();
}

TEST_F(GFXMeshFile, EmptyOrMissingBuffersSaveAsEmptyRecords)
{
    GFXMesh* mesh = static_cast<GFXMesh*>(Factory().CreatePersistantResource(Resource::kTypeMesh, String("Holes")));
    ASSERT_NE(mesh, nullptr);
    // One subset never gets a buffer and the other gets buffers of length zero. Both are expected
    // to come back from the file with a vertex buffer of 0 vertices.
    GFXMeshSubset* bare = mesh->CreateSubset();
    GFXMeshSubset* empty = mesh->CreateSubset();
    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(1, 0, 0, &vb));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, &ib));
    empty->SetVB(vb);
    empty->SetIB(ib);
    // The test gives up its own references here, so the save below relies on those the subset
    // holds.
    vb->Release();
    ib->Release();
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(mesh->Save());
    ASSERT_TRUE(mesh->Reload());
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);
    EXPECT_EQ(mesh->GetSubset(0)->GetVB()->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetSubset(1)->GetVB()->GetVertexCount(), 0u);
    ASSERT_NE(mesh->GetSubset(1)->GetIB(), nullptr);
    EXPECT_EQ(mesh->GetSubset(1)->GetIB()->GetIndexCount(), 0u);
    mesh->Release();
}

TEST_F(GFXMeshFile, SkeletonNamesResolveUnderThePack)
{
    // No skeleton file is written in this test, so the name has to lead to this live object. It is
    // held until the last case is done, because the meshes are compared with its pointer.
    GFXSkeleton* rig = static_cast<GFXSkeleton*>(Factory().CreatePersistantResource(Resource::kTypeSkeleton,
                                                                                   String("Rig")));
    ASSERT_NE(rig, nullptr);
    // The joints are added in the reverse of the order in which the mesh names them. Copying the
    // position in the mesh's list would therefore give the wrong indices, and only a lookup by CRC
    // matches.
    ASSERT_TRUE(rig->AddEmptyJoint(String("Knee")));
    ASSERT_TRUE(rig->AddEmptyJoint(String("Hip")));
    struct Case
    {
        const char* sName;
        bool bFlag;
        bool bSkeleton;
        size_t iWarnings;
    };
    // A name that cannot be found clears the flag and gives one warning, but the mesh itself still
    // loads. The columns are the flag, the skeleton and the number of warnings expected after
    // loading.
    const Case cases[] = {{"Rig", true, true, 0}, {"", true, false, 0}, {"Missing", false, false, 1}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        MeshRecord record;
        record.iFlags = 1;
        record.sSkeleton = c.sName;
        SubsetRecord s = FullSubset();
        record.aSubsets = {s};
        const std::string name = "Skinned" + std::to_string(n++);
        Write(name, MeshFile(record, 9));
        // Drops warnings left by earlier cases, so that the count below belongs to this load.
        ClearWarnings();
        GFXMesh* mesh = Load(name);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ((mesh->GetFlags() & 1) != 0, c.bFlag);
        EXPECT_EQ(mesh->GetSkeleton(), c.bSkeleton ? rig : nullptr);
        std::vector<std::string> warnings = WarningTexts();
        size_t skeletonWarnings = 0;
        for (const std::string& text : warnings)
            skeletonWarnings += text == "Could not load skeleton";
        EXPECT_EQ(skeletonWarnings, c.iWarnings);
        if (c.bSkeleton)
        {
            const GFXMeshSubset& subset = *mesh->GetSubset(0);
            EXPECT_EQ(subset.GetInfluencingJointAt(0).iSkeletonIndex, rig->FindJointIndex(kHipCRC));
            EXPECT_EQ(subset.GetInfluencingJointAt(1).iSkeletonIndex, rig->FindJointIndex(kKneeCRC));
        }
        mesh->Release();
    }
    rig->Release();
}

TEST_F(GFXMeshFile, DamagedFilesAreRefusedWithAWarning)
{
    SubsetRecord outside = FullSubset();
    // FullSubset has four vertices, so 4 is the first index out of range. The level below uses 9,
    // to show that the indices of levels are checked as well.
    outside.aIndices = {0, 1, 4};
    SubsetRecord outsideLevel = FullSubset();
    outsideLevel.aLODs = {{0.5f, {0, 9, 2}}};
    struct Case
    {
        const char* sName;
        std::string sBytes;
    };
    MeshRecord one;
    one.aSubsets = {outside};
    MeshRecord two;
    two.aSubsets = {outsideLevel};
    // A level count of 4 billion at the end of the record.
    ByteWriter hugeLOD;
    // The ten floats are the sphere (4) and the box (6) of version 9, followed by a count of one
    // subset.
    hugeLOD.Header("TwX", 9).U32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).U32(1);
    hugeLOD.U32(0x02).U32(0);
    VertexRecord(hugeLOD, {Vector3(0, 0, 0)}).U32(0xFFFFFFFF);
    ByteWriter hugeJoints;
    // Version 7 has the four floats of the sphere but no boxes. The joint count 0x40000000 at 4
    // bytes a CRC makes 4,294,967,296 bytes, which wraps to 0 in 32 bits, so a size check done in
    // that width would let it through.
    hugeJoints.Header("TwX", 7).U32(0).F32(0).F32(0).F32(0).F32(0).U32(1).U32(0x04).U32(0);
    VertexRecord(hugeJoints, {Vector3(0, 0, 0)}).U32(0x40000000);
    ByteWriter hugeSubsets;
    // Version 2 has neither sphere nor box, so the subset count comes right after the flags.
    hugeSubsets.Header("TwX", 2).U32(0).U32(0xFFFFFFFF);
    // The last row stops inside the first subset. Leaving the header aside, 48 bytes come before
    // the subset and its fixed fields and vertex header take 18 more, so 60 bytes end before the
    // first position.
    const Case cases[] = {{"IndexOutside", MeshFile(one, 9)},
                          {"LevelOutside", MeshFile(two, 9)},
                          {"HugeLOD", hugeLOD.sBytes},
                          {"HugeJoints", hugeJoints.sBytes},
                          {"HugeSubsets", hugeSubsets.sBytes},
                          {"Cut", MeshFile(one, 9).substr(0, 60)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Write(c.sName, c.sBytes);
        ClearWarnings();
        GFXMesh* mesh = nullptr;
        // A count or an index the reader does not check would keep it going for ever.
        Quarrion::Tests::RunWithDeadline(c.sName, std::chrono::minutes(2), [&] { mesh = Load(c.sName); });
        EXPECT_EQ(mesh, nullptr);
        // Null alone is not enough: a refused file also has to leave a warning.
        EXPECT_FALSE(WarningTexts().empty());
        if (mesh)
            mesh->Release();
    }
}

TEST_F(GFXMeshFile, BufferRecordsAreRefusedBeforeStorageIsMadeForThem)
{
    // A subset whose index record holds 3-byte indices, and one whose vertex record
    // claims 100,000,000 vertices and holds one.
    MeshRecord odd;
    odd.aSubsets = {FullSubset()};
    std::string oddBytes = MeshFile(odd, 9);
    const std::string wideIndices = ByteWriter().U32(0xFFFFFFFF).U8(1).U32(3).U8(2).sBytes;
    // The first match is the subset's own index record, since the level that also has three
    // indices comes later in the file. The vertex record does not match because its count is 4.
    const size_t at = oddBytes.find(wideIndices);
    ASSERT_NE(at, std::string::npos);
    oddBytes[at + wideIndices.size() - 1] = 3;
    ByteWriter huge;
    huge.Header("TwX", 9).U32(0);
    for (int i = 0; i < 10; ++i)
        huge.F32(0);
    huge.U32(1).U32(0x01).U32(0);
    // The claim is 100,000,000 vertices of 32 bytes, or 3.2 GB. The eight floats that follow are
    // the 32 bytes of a single vertex.
    huge.U32(0xFFFFFFFF).U8(1).U32(100000000).U8(32).U8(1);
    for (int i = 0; i < 8; ++i)
        huge.F32(1);
    IndexRecord(huge, {0, 0, 0});
    const struct
    {
        const char* sName;
        std::string sBytes;
    } cases[] = {{"IndexSize3", oddBytes}, {"HugeVertexCount", huge.sBytes}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sName);
        Write(c.sName, c.sBytes);
        ClearWarnings();
        // ru_maxrss is a high-water mark that does not fall, so the difference is how far this
        // load raised the peak. The limit is 64 MB, counted in kilobytes, against a claim of 3.2
        // GB.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        GFXMesh* mesh = Load(c.sName);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(mesh, nullptr);
        EXPECT_FALSE(WarningTexts().empty());
        // The process's peak resident size grows by far less than the claim.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
        if (mesh)
            mesh->Release();
    }
}

TEST_F(GFXMeshFile, CullingTreeBitIsClearedOnLoad)
{
    MeshRecord record;
    SubsetRecord s = FullSubset();
    // WriteSubset has no record for this bit, so the file promises a tree it does not hold.
    // Loading has to drop the bit and leave the tree null.
    s.iFlags |= 0x40;
    record.aSubsets = {s};
    Write("Tree", MeshFile(record, 9));
    GFXMesh* mesh = Load("Tree");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetSubset(0)->GetFlags() & 0x40, 0u);
    EXPECT_EQ(mesh->GetSubset(0)->GetCullingTree(), nullptr);
    mesh->Release();
}


// A mesh read from a pack and drawn through the device with a plain white material: the
// pixels it covers are those whose centres lie inside its triangles, rasterised here
// from the edges. Pixels within a pixel of an edge are left out: the rule for centres
// on an edge is the rasteriser's.
using GFXMeshDrawn = GFXTextureKernelFixture;

TEST_F(GFXMeshDrawn, AMeshFromAPackCoversThePixelsInsideItsTriangles)
{
    MeshRecord record;
    SubsetRecord subset;
    subset.iFlags = 0x01;
    // Both triangles run counter-clockwise with y pointing up, which margin below needs for its
    // sign. They do not overlap, and they lie within -1 to 1 so that no part is clipped.
    subset.aPositions = {Vector3(-0.8f, -0.7f, 0), Vector3(0.3f, -0.9f, 0), Vector3(-0.2f, 0.6f, 0),
                         Vector3(0.1f, 0.2f, 0),   Vector3(0.9f, 0.1f, 0),  Vector3(0.5f, 0.85f, 0)};
    subset.aIndices = {0, 1, 2, 3, 4, 5};
    subset.vBoxMin = Vector3(-0.8f, -0.9f, 0);
    subset.vBoxMax = Vector3(0.9f, 0.85f, 0);
    record.aSubsets = {subset};
    record.fRadius = 1.3f;
    record.vBoxMin = subset.vBoxMin;
    record.vBoxMax = subset.vBoxMax;

    Quarrion::Tests::FixturePack fixture;
    fixture.AddCompressed("Resources/Meshes/Packed.msh", MeshFile(record, 9));
    ASSERT_TRUE(AddWorkFolderPack(fixture));

    auto* mesh = Keep(static_cast<GFXMesh*>(
        oKernel.GetResourceFactory()->GetResource(Resource::kTypeMesh, String("Packed"))));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetSubsetCount(), 1u);
    GFXMeshSubset* drawn = mesh->GetSubset(0);
    ASSERT_NE(drawn->GetIB(), nullptr);

    GFXDevice& device = *oKernel.GetGFXDevice();
    const GFXColor background(0x204060FF);
    ASSERT_TRUE(device.BeginScene(true));
    ASSERT_TRUE(device.Clear(true, true, false, background));
    // With identity for model, view and projection the positions in the file are clip coordinates
    // already, so the test can work out the pixels from them directly.
    const Matrix44 identity;
    ASSERT_TRUE(device.SetModelMatrix(&identity, nullptr));
    ASSERT_TRUE(device.SetViewMatrix(&identity, nullptr));
    ASSERT_TRUE(device.SetProjMatrix(&identity));
    ASSERT_TRUE(device.SetVertexSource(drawn->GetVB()));
    ASSERT_TRUE(device.SetIndexSource(drawn->GetIB()));
    GFXMaterial* material = new GFXMaterial();
    material->SetEmissive(GFXColor(0xFFFFFFFF));
    material->SetDiffuse(GFXColor(0xFFFFFFFF));
    ASSERT_TRUE(device.SetMaterial(material));
    device.ResetMaterialOverrides();
    device.SetPrimitiveType(0);
    ASSERT_TRUE(device.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    constexpr int kWidth = 640, kHeight = 480;
    const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    device.EndScene();
    material->Release();

    // Signed distance in pixels of a centre to each edge of a counter-clockwise
    // triangle: all positive inside.
    auto margin = [&](float px, float py, const Vector3& a, const Vector3& b, const Vector3& c) {
        float smallest = 1e30f;
        const Vector3* corners[3] = {&a, &b, &c};
        for (int e = 0; e < 3; ++e)
        {
            const Vector3& p = *corners[e];
            const Vector3& q = *corners[(e + 1) % 3];
            // The edge in pixel units.
            const float ax = (p.x + 1) * 0.5f * kWidth, ay = (p.y + 1) * 0.5f * kHeight;
            // Maps -1 to 1 onto the image: x -0.8 becomes 64 and y -0.7 becomes 72. Since y is not
            // flipped, row 0 of the image is the bottom one.
            const float bx = (q.x + 1) * 0.5f * kWidth, by = (q.y + 1) * 0.5f * kHeight;
            const float length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
            // The cross product divided by the edge length is the distance to the edge, positive
            // on its left. For an edge from (0, 0) to (10, 0) and the point (5, 3) it gives 30 /
            // 10 = 3. The smallest of the three decides.
            smallest = std::min(smallest, ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length);
        }
        return smallest;
    };
    const std::vector<Vector3>& v = subset.aPositions;
    int inside = 0, outside = 0, wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            // The larger margin counts because a pixel is covered when it lies in either triangle.
            // The 0.5 moves from the pixel's corner to its centre.
            const float m = std::max(margin(x + 0.5f, y + 0.5f, v[0], v[1], v[2]),
                                     margin(x + 0.5f, y + 0.5f, v[3], v[4], v[5]));
            if (std::fabs(m) < 1.0f)
                continue;
            // A pixel counts as covered when it differs from the background, whatever its colour.
            const bool covered = image.At(x, y) != 0x204060FF;
            (m > 0 ? inside : outside)++;
            // The counter goes up for each mismatch, but messages stop after five, so a badly
            // wrong image does not flood the log.
            if (covered != (m > 0) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << (m > 0 ? " not covered" : " covered");
        }
    EXPECT_EQ(wrong, 0);
    // These floors keep the test from passing on an empty comparison. The triangles cover about
    // 59,520 and 21,504 of the 307,200 pixels, before those near an edge are left out.
    EXPECT_GT(inside, 40000);
    EXPECT_GT(outside, 150000);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
