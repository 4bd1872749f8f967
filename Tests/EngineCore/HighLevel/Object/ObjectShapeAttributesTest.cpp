/*
 * Checks the part of an object that shows a mesh or holds curves: ray hits, bounding boxes, stored
 * records, resource searches and joint animation. One fixture places a cube under a rotation and
 * unequal scale for the ray tests. The other has a Python script write records of many versions,
 * loads them, and compares the result with the values and bytes the script stored. Records name
 * their mesh and materials, so these are created under matching names before loading. Skinned
 * tests give that mesh a skeleton before the instance is made.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "ObjectTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::CubeFaces;

// Holds a cube whose faces are one subset each, shown by a shape object at (2, -1, 3). The
// rotation and the scale of (2, 4, 6) make distances in the mesh's own space differ from global
// ones, so a result left in the wrong space is noticed.
class ObjectShape : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pMesh = new GFXMesh();
        pMesh->SetName(String("Cube"));
        for (const auto& face : CubeFaces())
            ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pMesh, face));
        // Has to follow the loop above, since the volumes are worked out from the subsets added
        // there.
        pMesh->ComputeBoundingVolumes();
        pObject = Make(Object::kTypeShape);
        ASSERT_TRUE(pObject->GetShapeAttributes()->CreateMeshInstance(pMesh));
        Transform& transform = pObject->GetTransform();
        transform.SetTranslation(Vector3(2, -1, 3), Transform::kParentSpace);
        Quaternion rotation;
        rotation.SetAngles(0.4f, 0.9f, -0.3f);
        transform.SetRotation(rotation, Transform::kParentSpace);
        transform.SetScale(Vector3(2, 4, 6));
        // Brings the object up to date with the placement set above before a test queries it.
        pObject->Update(true);
    }
    void TearDown() override
    {
        // The mesh is released after the base has torn down, as this fixture created it and holds
        // a reference of its own.
        ObjectFixture::TearDown();
        pMesh->Release();
    }
    GFXMesh* pMesh = nullptr;
    Object* pObject = nullptr;
};

TEST_F(ObjectShape, NearestHitMatchesBruteForceInGlobalSpace)
{
    // The search under test is compared with a plain loop over the cube's triangles, moved to
    // global space once and then tested one by one.
    const Matrix44& toGlobal = pObject->GetTransform().GetGlobalMatrix();
    std::vector<std::vector<Vector3>> faces = CubeFaces();
    for (auto& face : faces)
        for (Vector3& corner : face)
            corner = toGlobal.TransformVector34(corner);
    // A fixed seed gives the same rays on each run, so the ray number in a failure message can be
    // looked up again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> around(-8.0f, 8.0f);
    int hits = 0;
    for (int i = 0; i < 300; ++i)
    {
        // Origins lie up to 8 units from the centre on each axis, targets up to 8 * 0.3 = 2.4. The
        // ray runs three times as far as the target, so it can pass through the shape, and some
        // rays start inside or miss it.
        Vector3 origin(2 + around(random), -1 + around(random), 3 + around(random));
        Vector3 target(2 + around(random) * 0.3f, -1 + around(random) * 0.3f, 3 + around(random) * 0.3f);
        Ray3 ray(origin, origin + (target - origin) * 3.0f);
        bool expected = false;
        float best = 0.0f;
        uint32_t bestSubset = 0;
        // Each face has two triangles, and triangle t uses the corners from 3 * t to 3 * t + 2.
        // The smallest distance found is kept together with its face, whose index is also the
        // subset index.
        for (uint32_t s = 0; s < faces.size(); ++s)
            for (uint32_t t = 0; t < 2; ++t)
            {
                float distance = 0.0f;
                if (ray.Intersect(faces[s][3 * t], faces[s][3 * t + 1], faces[s][3 * t + 2], distance, true) &&
                    (!expected || distance < best))
                {
                    expected = true;
                    best = distance;
                    bestSubset = s;
                }
            }
        // Neither value can come from a real hit on the cube, so a search that misses but still
        // writes its output is caught by the check for 99 below.
        uint32_t subset = 99;
        float distance = -1.0f;
        bool found = pObject->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr);
        ASSERT_EQ(found, expected) << "ray " << i;
        if (!found)
        {
            EXPECT_EQ(subset, 99u);
            continue;
        }
        ++hits;
        // The tolerance grows with the distance: for a best of 9 it is 0.001 * (1 + 9) = 0.01.
        EXPECT_NEAR(distance, best, 1e-3f * (1.0f + best)) << "ray " << i;
        if (std::fabs(distance - best) > 1e-3f)
        {
            EXPECT_EQ(subset, bestSubset) << "ray " << i;
        }
    }
    // Guards against a test that passes because hardly a ray hits: more than 50 of the 300 have
    // to.
    EXPECT_GT(hits, 50);
}

TEST_F(ObjectShape, DistancesAreSquaredAndTheBoxFollowsThePlacement)
{
    // Without rotation and scale the cube reaches half a unit from its centre, which makes the
    // expected numbers easy to work out.
    pObject->GetTransform().SetRotation(Quaternion(), Transform::kParentSpace);
    pObject->GetTransform().SetScale(Vector3(1, 1, 1));
    pObject->Update(true);
    Ray3 ray(Vector3(2, -1, -0.5f), Vector3(2, -1, 10));
    uint32_t subset = 0, triangle = 0;
    float distance = 0.0f;
    ASSERT_TRUE(pObject->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(ray, subset, &distance, &triangle));
    // The ray starts at z = -0.5 and meets the near face at z = 3 - 0.5 = 2.5. The distance is 3,
    // and its square, 9, is what comes back.
    EXPECT_NEAR(distance, 9.0f, 1e-4f);
    // The face towards the ray's origin, at the low z side, is at index 4 in the order of
    // CubeFaces.
    EXPECT_EQ(subset, 4u);
    EXPECT_FLOAT_EQ(pObject->GetBoundingBox().min.z, 2.5f);
    EXPECT_FLOAT_EQ(pObject->GetBoundingBox().max.x, 2.5f);

    Array<ResourceRef> references;
    EXPECT_TRUE(pObject->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // The first search already listed the mesh. The materials search finds nothing either, as no
    // material was set, so the mesh stays the one entry.
    EXPECT_FALSE(pObject->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    EXPECT_FALSE(pObject->SearchReferencedResources(Resource::kTypeMaterial, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeMesh);

    // Without a mesh instance, both the ray search and the box report false.
    pObject->GetShapeAttributes()->DestroyMeshInstance();
    EXPECT_FALSE(pObject->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr));
    Box box;
    EXPECT_FALSE(pObject->GetShapeAttributes()->ComputeBoundingBox(box));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests

namespace Quarrion::EngineCore::Tests
{
namespace
{

// An independent writer of the shape's part of object records of any version, field
// by field as stored: the flags byte and the mesh instance record with its mesh,
// material, colour and lightmap parts. One file per case.
const char* const kShapePartWriter = R"PY(

def vb_current(count, stride, fmt):
    return struct.pack('<IBIBB', 0xFFFFFFFF, 1, count, stride, fmt) + bytes(range(count * stride))

def vb_old(count, stride, fmt):
    return struct.pack('<IBB', count, stride, fmt) + bytes(range(count * stride))

def buffers(entries):
    out = struct.pack('<I', len(entries))
    for e in entries:
        out += b'\x00' if e is None else b'\xff' + e
    return out

def materials(names):
    out = struct.pack('<I', len(names))
    for n in names:
        out += b'\x00' if n is None else b'\xff' + text(n)
    return out

def shape(version, flags=0x02, iflags=0, opacity=255, mesh='Cube', mats=(), colors=(), lightmaps=(),
          old_opacity=1.0):
    out = b''
    if version >= 29:
        out += struct.pack('<B', flags)
        if not flags & 0x02:
            return section(out)
    if version > 1:
        out += struct.pack('<I', iflags)
    if version > 10:
        out += struct.pack('<B', opacity)
        if version <= 14:
            out += b'\x07'
        if version <= 13:
            out += b'\x08'
    elif version >= 9:
        out += struct.pack('<ff', old_opacity, 0.25)
    if version >= 5:
        out += section(text(mesh))
    if version >= 4:
        out += section(materials(mats))
    if version >= 4:
        out += section(buffers(colors))
    else:
        out += buffers(colors)
    if version >= 23:
        out += section(buffers(lightmaps))
    return section(out)

cases = {
    'v40': shape(40, iflags=0x13, opacity=200, mats=['Red', 'Blue', 'Blue'],
                 colors=[vb_current(6, 4, 3), None], lightmaps=[None, vb_current(6, 8, 7)]),
    'v40_missing': shape(40, mats=['Gone', 'Red']),
    'v40_noinstance': shape(40, flags=0x04),
    'v32': shape(32, iflags=0x13),
    'v28': shape(28, iflags=0x10, opacity=9),
    'v22': shape(22, opacity=99, mats=['Red']),
    'v14': shape(14, opacity=77),
    'v10': shape(10, old_opacity=0.5),
    'v9': shape(9, old_opacity=2.0),
    'v4': shape(4, iflags=0x02, mats=['Blue']),
    'v3': shape(3, iflags=0x10, colors=[vb_old(2, 4, 7), None]),
    'v1': shape(1, colors=[]),
    'v40_badmaterials': section(struct.pack('<BIB', 2, 0, 255) + section(text('Cube')) +
                                section(struct.pack('<I', 1000)) + section(buffers([])) + section(buffers([]))),
}
for name, data in cases.items():
    with open(os.path.join(folder, name + '.part'), 'wb') as f:
        f.write(data)
print('ok')
)PY";

// Holds a mesh "Cube" with two subsets and the materials "Red" and "Blue", the names that the
// written records use. The name "Gone" is not created, so records can also refer to something that
// cannot be found. SetUp writes the record files first, and Read then loads them case by case.
class ObjectShapeRecord : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        ASSERT_TRUE(RunRecordWriter(kShapePartWriter));
        ResourceFactory* factory = oKernel.GetResourceFactory();
        pMesh = static_cast<GFXMesh*>(factory->CreatePersistantResource(Resource::kTypeMesh, String("Cube")));
        ASSERT_NE(pMesh, nullptr);
        // Two subsets are fewer than the three material slots of the "v40" record, which lets a
        // test see what happens to a slot too many.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pMesh, CubeFaces()[i]));
        pRed = static_cast<GFXMaterial*>(factory->CreatePersistantResource(Resource::kTypeMaterial, String("Red")));
        pBlue = static_cast<GFXMaterial*>(factory->CreatePersistantResource(Resource::kTypeMaterial, String("Blue")));
        ASSERT_NE(pRed, nullptr);
        ASSERT_NE(pBlue, nullptr);
        // Red is lit by the vertex colours and blends with their alpha, Blue by a
        // lightmap: saving keeps the colours and lightmap coordinates they use.
        pRed->SetMaterialFlags(GFXMaterial::kFlagDynamicShadowCaster | GFXMaterial::kFlagDynamicShadowReceiver |
                               GFXMaterial::kFlagPreLightingReceiver);
        pRed->SetTextureEffectType(3);
        pBlue->SetMaterialFlags(GFXMaterial::kFlagPreLightingReceiver | GFXMaterial::kFlagLightMapPreLighting);
    }
    void TearDown() override
    {
        ObjectFixture::TearDown();
        // The pointers may still be null here, because GoogleTest runs TearDown even when an
        // ASSERT has ended SetUp early.
        for (Resource* resource : {static_cast<Resource*>(pMesh), static_cast<Resource*>(pRed),
                                   static_cast<Resource*>(pBlue)})
            if (resource)
                resource->Release();
    }
    // A shape object that read the part of that case with the record version.
    ObjectShapeAttributes* Read(const std::string& name, uint8_t version, bool expected = true)
    {
        File file;
        EXPECT_TRUE(OpenForLoad(file, name + ".part"));
        ObjectShapeAttributes* shape = Make(Object::kTypeShape)->GetShapeAttributes();
        // A case may expect the load to fail. The cursor still has to reach the end of the file
        // then, so that whatever follows a broken part could be read from the right place.
        EXPECT_EQ(shape->Load(file, version), expected) << name;
        EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize()) << name;
        return shape;
    }

    // A shape object whose mesh instance uses the cube with a one-joint skeleton "Root".
    Object* MakeSkinnedShape()
    {
        // The skeleton goes on the mesh before the instance is created, as the tests expect the
        // new instance to have its skinning data at once. The joint rests at (0, 1, 0).
        GFXSkeleton* skeleton = Register<GFXSkeleton>("Bones");
        EXPECT_TRUE(skeleton->AddJoint(String("Root"), Vector3(0, 1, 0), Quaternion(), 0));
        pMesh->SetSkeleton(skeleton);
        Object* object = Make(Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(pMesh));
        return object;
    }

    GFXMesh* pMesh = nullptr;
    GFXMaterial* pRed = nullptr;
    GFXMaterial* pBlue = nullptr;
};

TEST_F(ObjectShapeRecord, CurrentPartSavesAgainByteForByte)
{
    ObjectShapeAttributes* shape = Read("v40", 40);
    GFXMeshInstance* instance = shape->GetMeshInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetMesh(), pMesh);
    EXPECT_EQ(instance->GetInstanceFlags(), 0x13u);
    EXPECT_EQ(instance->GetOpacity(), 200);
    ASSERT_EQ(instance->GetMaterialCount(), 3u);
    // The stored slots are Red, Blue and Blue, matched to the mesh's subsets by index.
    EXPECT_EQ(instance->GetMaterial(0), pRed);
    EXPECT_EQ(instance->GetMaterial(1), pBlue);
    // A slot past the mesh's subsets is refused, but the stored count is kept.
    EXPECT_EQ(instance->GetMaterial(2), nullptr);
    // Red has the shadow caster and receiver flags and Blue has neither, so one subset counts for
    // each.
    EXPECT_EQ(instance->GetShadowCasterCount(), 1u);
    EXPECT_EQ(instance->GetShadowReceiverCount(), 1u);
    // The record has colours for the first slot and lightmap coordinates for the second. One of
    // each is enough to set the state flags.
    EXPECT_EQ(instance->GetStateFlags() & (GFXMeshInstance::kStateFlagHasColors | GFXMeshInstance::kStateFlagHasLightMapUVs),
              GFXMeshInstance::kStateFlagHasColors | GFXMeshInstance::kStateFlagHasLightMapUVs);

    // The mesh has two subsets: the third material slot is dropped when saving.
    std::string expected = ReadBytes("v40.part");
    // Saving also changes the instance: its material count goes from 3 to 2 here. The count is
    // therefore checked above before this call and again after it.
    std::string saved = Saved(shape);
    EXPECT_EQ(instance->GetMaterialCount(), 2u);
    oFolder.WriteFile("resaved.part", saved);
    ObjectShapeAttributes* again = Read("resaved", 40);
    // After the slot has been dropped once, the record is stable: loading and saving it again
    // gives the same bytes.
    EXPECT_EQ(Saved(again), saved);
    EXPECT_EQ(again->GetMeshInstance()->GetMaterial(0), pRed);
    EXPECT_LT(saved.size(), expected.size());

    // Without the slot past the mesh's subsets, the record is the writer's own.
    pMesh->CreateSubset();
    EXPECT_EQ(Saved(Read("v40", 40)), expected);
}

TEST_F(ObjectShapeRecord, OlderPartsFollowTheirVersionGates)
{
    // One row for each record: the version to read it as, then the instance flags, opacity,
    // presence of a mesh and material count expected after loading.
    struct Case
    {
        const char* name;
        uint8_t version;
        uint32_t flags;
        uint8_t opacity;
        bool hasMesh;
        uint32_t materials;
    };
    // Version 32 stores flags 0x13 but loads 0x12, while version 40 keeps the lowest bit. Versions
    // 9 and 10 store opacity as a float: 0.5 * 255 = 127.5 becomes 127, and 2.0 is limited to 255.
    // Version 4 and older have no opacity and get 255. The mesh name starts at version 5 and the
    // materials at version 4, so the last three rows have no mesh.
    const Case cases[] = {
        {"v32", 32, 0x12, 255, true, 0}, {"v28", 28, 0x10, 9, true, 0},   {"v22", 22, 0, 99, true, 1},
        {"v14", 14, 0, 77, true, 0},     {"v10", 10, 0, 127, true, 0},   {"v9", 9, 0, 255, true, 0},
        {"v4", 4, 0x02, 255, false, 1},  {"v3", 3, 0x10, 255, false, 0}, {"v1", 1, 0, 255, false, 0},
    };
    for (const Case& c : cases)
    {
        ObjectShapeAttributes* shape = Read(c.name, c.version);
        GFXMeshInstance* instance = shape->GetMeshInstance();
        ASSERT_NE(instance, nullptr) << c.name;
        // Records before version 29 have no flags byte. They must still end up with the flag for a
        // mesh instance, because they always contain one.
        EXPECT_EQ(shape->GetFlags(), ObjectShapeAttributes::kFlagHasMeshInstance) << c.name;
        EXPECT_EQ(instance->GetInstanceFlags(), c.flags) << c.name;
        EXPECT_EQ(instance->GetOpacity(), c.opacity) << c.name;
        EXPECT_EQ(instance->GetMesh() != nullptr, c.hasMesh) << c.name;
        EXPECT_EQ(instance->GetMaterialCount(), c.materials) << c.name;
    }
    // The colours of a record without sections are kept and stored in the current form.
    ObjectShapeAttributes* old = Read("v3", 3);
    // Version 3 stores its colours without a section around them and with a shorter header for
    // each buffer.
    EXPECT_TRUE(old->GetMeshInstance()->GetStateFlags() & GFXMeshInstance::kStateFlagHasColors);
    // The colours must survive saving although this instance has neither a mesh nor materials that
    // could use them.
    oFolder.WriteFile("v3_resaved.part", Saved(old));
    EXPECT_TRUE(Read("v3_resaved", 40)->GetMeshInstance()->GetStateFlags() & GFXMeshInstance::kStateFlagHasColors);
}

TEST_F(ObjectShapeRecord, MissingMaterialLeavesItsSlotEmptyWithAWarning)
{
    // The capture has to exist before the record is read, or the warning is missed.
    Quarrion::Tests::LogCapture log;
    GFXMeshInstance* instance = Read("v40_missing", 40)->GetMeshInstance();
    ASSERT_EQ(instance->GetMaterialCount(), 2u);
    // The slot stays in place, empty. Closing the gap would move Red to index 0 and so onto the
    // wrong subset.
    EXPECT_EQ(instance->GetMaterial(0), nullptr);
    EXPECT_EQ(instance->GetMaterial(1), pRed);
    bool warned = false;
    for (const auto& entry : log.Warnings())
        warned = warned || entry.sText == "Invalid material 'Gone', discarding it.";
    EXPECT_TRUE(warned);
}

TEST_F(ObjectShapeRecord, CurvesAreNotStoredAndTheirFlagIsCleared)
{
    // The flags byte of this record is 0x04, without the bit for a mesh instance, so the record
    // ends right after it.
    ObjectShapeAttributes* shape = Read("v40_noinstance", 40);
    EXPECT_EQ(shape->GetMeshInstance(), nullptr);
    EXPECT_EQ(shape->GetCurveCount(), 0u);
    // The flag is taken over from the record, although no curves come with it.
    EXPECT_EQ(shape->GetFlags(), ObjectShapeAttributes::kFlagHasCurves);
    // A section size of 1 in four bytes, lowest first, then a flags byte of 0: the curve flag is
    // not written.
    EXPECT_EQ(Saved(shape), std::string("\x01\x00\x00\x00\x00", 5));
}

TEST_F(ObjectShapeRecord, UnreadableMeshInstanceIsDroppedWithAWarning)
{
    Quarrion::Tests::LogCapture log;
    // The material section claims 1000 entries but ends after the count. Load reports the failure,
    // and the instance and its flag are both gone, so no half-read instance remains.
    ObjectShapeAttributes* shape = Read("v40_badmaterials", 40, false);
    EXPECT_EQ(shape->GetMeshInstance(), nullptr);
    EXPECT_EQ(shape->GetFlags() & ObjectShapeAttributes::kFlagHasMeshInstance, 0u);
    bool warned = false;
    for (const auto& entry : log.Warnings())
        warned = warned || entry.sText == "Could not load mesh instance data";
    EXPECT_TRUE(warned);
}

TEST_F(ObjectShapeRecord, TruncatedPartLoadsNoMeshInstance)
{
    // The record ends with the second lightmap buffer, whose data are 6 * 8 = 48 bytes. Cutting 20
    // bytes ends the file within that data, while the section sizes in front still promise the
    // full length.
    std::string bytes = ReadBytes("v40.part");
    // The part ends inside its colour slots.
    oFolder.WriteFile("cut.part", bytes.substr(0, bytes.size() - 20));
    File file;
    ASSERT_TRUE(OpenForLoad(file, "cut.part"));
    ObjectShapeAttributes* shape = Make(Object::kTypeShape)->GetShapeAttributes();
    // Nothing of the instance is kept, even though the mesh name, materials and colours before the
    // cut could be read.
    EXPECT_FALSE(shape->Load(file, 40));
    EXPECT_EQ(shape->GetMeshInstance(), nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests

namespace Quarrion::EngineCore::Tests
{
namespace
{

TEST_F(ObjectShapeRecord, CurvesAloneGiveTheBoxAndNothingGivesNone)
{
    Object* object = Make(Object::kTypeShape);
    object->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kParentSpace);
    object->GetTransform().SetScale(Vector3(2, 2, 2));
    object->Update(true);
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    Box box(Vector3(5, 5, 5), Vector3(6, 6, 6));
    // With neither a mesh instance nor curves there is no box. The old corners are not left in
    // place but set back to the default vector.
    EXPECT_FALSE(shape->ComputeBoundingBox(box));
    EXPECT_EQ(box.min, Vector3());
    EXPECT_EQ(box.max, Vector3());

    // Adding a curve sets the curve flag by itself, as the check below shows.
    Curve3& curve = shape->AddCurve()->GetCurve();
    curve.AddPoint(Vector3(0, 1, 0));
    curve.AddPoint(Vector3(1, 3, -1));
    EXPECT_EQ(shape->GetFlags(), ObjectShapeAttributes::kFlagHasCurves);
    ASSERT_TRUE(shape->ComputeBoundingBox(box));
    // Scaled by 2 and moved by 10 in x, the points land at (10, 2, 0) and (12, 6, -2). The box
    // takes the smaller and larger value on each axis.
    EXPECT_EQ(box.min, Vector3(10, 2, -2));
    EXPECT_EQ(box.max, Vector3(12, 6, 0));

    // Removing past the end does nothing; removing the last curve keeps the flag.
    shape->RemoveCurveAt(1);
    EXPECT_EQ(shape->GetCurveCount(), 1u);
    shape->RemoveCurveAt(0);
    EXPECT_EQ(shape->GetCurveCount(), 0u);
    EXPECT_EQ(shape->GetFlags(), ObjectShapeAttributes::kFlagHasCurves);
    // The box depends on the curves that are there and not on the flag, which is still set here.
    EXPECT_FALSE(shape->ComputeBoundingBox(box));
}

TEST_F(ObjectShapeRecord, ResourcesListMeshSkeletonAndMaterialsOnce)
{
    ObjectShapeAttributes* shape = MakeSkinnedShape()->GetShapeAttributes();
    GFXMeshInstance* instance = shape->GetMeshInstance();
    ASSERT_NE(instance->GetSkinningData(), nullptr);
    instance->SetMaterial(0, pRed);
    // The same material in two slots must give one entry in the list.
    instance->SetMaterial(1, pRed);
    instance->SetMaterial(2, pBlue); // Past the mesh's subsets: not visited.

    Array<ResourceRef> references;
    EXPECT_TRUE(shape->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // A second search over the same list finds each resource already present and returns false.
    EXPECT_FALSE(shape->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    ASSERT_EQ(references.GetCount(), 3u);
    // The order is fixed as well: mesh, skeleton, then materials. Blue is absent, since its slot
    // has no subset.
    EXPECT_EQ(references[0], ResourceRef(Resource::kTypeMesh, String("Cube")));
    EXPECT_EQ(references[1], ResourceRef(Resource::kTypeSkeleton, String("Bones")));
    EXPECT_EQ(references[2], ResourceRef(Resource::kTypeMaterial, String("Red")));

    Array<ResourceRef> materials;
    EXPECT_TRUE(shape->SearchReferencedResources(Resource::kTypeMaterial, materials, false, false));
    EXPECT_EQ(materials.GetCount(), 1u);
    Array<ResourceRef> modified;
    // With the modified flag taken from Red and set on the mesh, the search limited to modified
    // resources must return the mesh alone.
    pRed->RemoveFlags(Resource::kFlagModified);
    pMesh->AddFlags(Resource::kFlagModified);
    EXPECT_TRUE(shape->SearchReferencedResources(Resource::kTypeAll, modified, true, false));
    ASSERT_EQ(modified.GetCount(), 1u);
    EXPECT_EQ(modified[0].eType, Resource::kTypeMesh);

    // A reset keeps the instance without mesh, materials or skinning pose.
    shape->ResetMeshInstance();
    // The same instance object stays in use, so pointers to it remain valid after the reset.
    EXPECT_EQ(shape->GetMeshInstance(), instance);
    EXPECT_EQ(instance->GetMesh(), nullptr);
    EXPECT_EQ(instance->GetMaterialCount(), 0u);
    EXPECT_EQ(instance->GetSkinningData(), nullptr);
    EXPECT_EQ(instance->GetShadowCasterCount(), 0u);
    pMesh->SetSkeleton(nullptr);
}

TEST_F(ObjectShapeRecord, PosedJointsWidenTheBoundingBox)
{
    Object* object = MakeSkinnedShape();
    object->Update(true);
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    GFXSkinningData* pose = shape->GetMeshInstance()->GetSkinningData();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetJointsBoundingBox().max, Vector3(0, 1, 0)) << "the rest pose";
    // The joints are written between Lock and Unlock, and the box is computed after the write has
    // ended.
    ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeWrite));
    pose->GetJointAt(0).vLocalTranslation = Vector3(40, -30, 0);
    pose->Unlock();
    Box box;
    ASSERT_TRUE(shape->ComputeBoundingBox(box));
    // The object has no translation or scale, so the joint's position goes into the box unchanged.
    // The cube itself reaches nowhere near 40 or -30, so both values come from the joint.
    EXPECT_FLOAT_EQ(box.max.x, 40.0f);
    EXPECT_FLOAT_EQ(box.min.y, -30.0f);
}

// The joint pass poses the skinning data of a shape's mesh instance, and skips a shape
// not drawn for over a second unless forced or told to pose always.
TEST_F(ObjectShapeRecord, AnimationPosesTheJointsOfAShapeSeenLately)
{
    Object* object = MakeSkinnedShape();
    GFXMeshInstance* instance = object->GetShapeAttributes()->GetMeshInstance();
    GFXSkinningData* pose = instance->GetSkinningData();
    ASSERT_NE(pose, nullptr);

    // Builds the smallest animation that can be recognised: one clip with one channel for the
    // joint "Root" and a single key at time 0 that moves it to (2, 3, 4).
    AnimBank* bank = nullptr;
    AnimClip* clip = nullptr;
    ASSERT_TRUE(AnimBank::Create(&bank));
    ASSERT_TRUE(AnimClip::Create(&clip));
    ASSERT_TRUE(clip->AddChannel(String("Root")));
    // Channels are looked up by the CRC of the joint name and not by the name itself.
    AnimChannel* channel = clip->GetChannel(Crc32::Compute("Root"));
    ASSERT_TRUE(channel->AddTrack(AnimTrack::kTypeTranslation));
    AnimCurve& curve = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
    curve.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(curve.AddKey(0, Vector3(2, 3, 4)));
    // Has to come after the last key is added, as the range is taken from the keys.
    clip->ComputeKeyFrameRange();
    bank->SetClip(0, clip);
    // The bank holds the clip from here on, so the test gives up its own reference.
    clip->Release();
    AnimController controller;
    controller.SetObject(object);
    controller.SetAnimBank(bank);
    controller.ChangeClip(0, 0);
    // Plays the clip at full level, so the joint gets exactly the key's value.
    controller.ChangePlaybackLevel(0, 1.0f);
    const Vector3 rest = pose->GetJointAt(0).vLocalTranslation;
    // If the rest pose matched the key, the checks below could not tell a posed joint from an
    // untouched one.
    ASSERT_NE(rest, Vector3(2, 3, 4));

    Timer* clock = Kernel::GetInstance()->GetTimer();
    ASSERT_NE(clock, nullptr);
    // The clock is read before the instance is marked as drawn, so the time since the last drawing
    // is close to zero.
    clock->Update();
    instance->UpdateRenderingTime();
    EXPECT_TRUE(controller.RunOneFrame_Joints(0.0f, false));
    EXPECT_EQ(pose->GetJointAt(0).vLocalTranslation, Vector3(2, 3, 4));

    // Put back by hand, so that the next checks show whether the joint pass wrote to it again.
    pose->GetJointAt(0).vLocalTranslation = rest;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The sleep alone changes nothing: the time since the last drawing grows when the clock is
    // updated.
    clock->Update();
    EXPECT_GT(instance->GetLastRenderingTimeDelta(), 1.0f);
    // A skipped pass returns false and leaves the joint where it was.
    EXPECT_FALSE(controller.RunOneFrame_Joints(0.0f, false));
    EXPECT_EQ(pose->GetJointAt(0).vLocalTranslation, rest);
    // The second argument forces the pass, even though the shape has not been drawn for over a
    // second.
    EXPECT_TRUE(controller.RunOneFrame_Joints(0.0f, true));
    EXPECT_EQ(pose->GetJointAt(0).vLocalTranslation, Vector3(2, 3, 4));
    pose->GetJointAt(0).vLocalTranslation = rest;
    // The flag has the same effect without forcing, and is added to the controller's other flags.
    controller.SetFlags(controller.GetFlags() | AnimController::kFlagAlwaysPoseJoints);
    EXPECT_TRUE(controller.RunOneFrame_Joints(0.0f, false));
    EXPECT_EQ(pose->GetJointAt(0).vLocalTranslation, Vector3(2, 3, 4));

    // Without a skeleton the mesh instance has no pose to write.
    pMesh->SetSkeleton(nullptr);
    // Lets the instance take note of the removed skeleton. The pose pointer from above is not used
    // after this call.
    instance->SetupSkinningData();
    // Even a forced pass returns false when there are no joints to write.
    EXPECT_FALSE(controller.RunOneFrame_Joints(0.0f, true));
    // The controller lives until the end of the test, so it lets go of the bank before the test
    // releases its own reference.
    controller.SetAnimBank(nullptr);
    bank->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
