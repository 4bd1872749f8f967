/*
 * Tests the stored form of whole objects. A separate script writes records of many versions field
 * by field, and the tests read them to see which fields each version holds and how values are
 * completed. Other tests build objects, save them, read them back and compare the second save with
 * the first byte for byte. Read is the common path: it opens a file of the test folder, loads it
 * into a new object and checks that the record was used up. Before a byte comparison the
 * transforms are brought up to date, since their flags are part of the record.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "ObjectTestSupport.h"
#include "Support/MeshBuilder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// An independent writer of object records of any version, following the stored
// layout field by field; it writes one file per case into the folder it is given.
const char* const kRecordWriter = R"PY(

def record(version, type_bits, oid=0, flags=0, start=100.0, end=125.0, fade=0.5, activation=100.0,
           tflags=0x1F0000, t=(0, 0, 0), q=(0, 0, 0, 1), s=(1, 1, 1), shear=(0, 0, 0), model='', parts=b''):
    out = struct.pack('<IBBHII', type_bits, version, 0, 0, oid, flags)
    if version <= 16:
        out += text('dropped name')
    if version >= 21:
        out += struct.pack('<f', activation)
    if version >= 22:
        out += struct.pack('<f', start)
    if version >= 26:
        out += struct.pack('<ff', end, fade)
    if version >= 10:
        out += struct.pack('<I', tflags)
    out += struct.pack('<3f', *t) + struct.pack('<4f', *q) + struct.pack('<3f', *s)
    if version >= 35:
        out += struct.pack('<3f', *shear)
    out += text(model) + section(b'') + parts
    return out

def light(version, kind, color, flags, params=None):
    body = struct.pack('<IBBBBI', kind, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24, flags)
    if params is not None:
        body += struct.pack('<ff', *params)
    return section(body)

def sensors(version, entries):
    body = struct.pack('<I', len(entries))
    for sid, radius in entries:
        body += struct.pack('<BBBB3f3ff', 0, sid, 2, 1, 0, 0, 0, 0, 0, 0, radius)
        if version <= 15:
            body += text('first name')
        if version == 12:
            body += text('second name')
    return section(body)

cases = {
    'v5_shape': record(5, 2, oid=3, parts=section(b'')),
    'v5_dummy': record(5, 4, oid=4),
    'v15_tflags': record(15, 0, tflags=0x30000),
    'v20_distances': record(20, 0, start=1, end=2, fade=3, activation=4),
    'v22_distances': record(22, 0, start=90, activation=50),
    'v26_distances': record(26, 0, start=130, end=125, fade=2),
    'v34_noshear': record(34, 0, s=(2, 3, 4)),
    'v35_shear': record(35, 0, shear=(0.5, 0.25, 0.125)),
    'v40_dummy': record(40, 0, tflags=0x1F0000),
    'v17_light': record(17, 4, parts=light(17, 1, 0x11223344, 0x20, None)),
    'v20_light': record(20, 4, parts=light(20, 1, 0x11223344, 0x24, None)),
    'v24_light': record(24, 4, parts=light(24, 1, 0x11223344, 0x24, (2.0, 3.0))),
    'v12_sensor': record(12, 0x20, parts=sensors(12, [(7, 1.5), (9, 2.5)])),
    'v15_sensor': record(15, 0x20, parts=sensors(15, [(7, 1.5)])),
    'v16_sensor': record(16, 0x20, parts=sensors(16, [(7, 1.5)])),
    'v5_sensor_code': record(5, 7, parts=sensors(5, [(1, 1.0)])),
    'v40_navigation': record(40, 0, flags=0x100, parts=section(b'')),
    'v40_navigation_bytes': record(40, 0, flags=0x100, parts=section(b'\x01\x02\x03\x04\x05')),
    'v40_navigation_dynamics': record(40, 0, flags=0x300, parts=section(b'\x09') + section(b'')),
}
for name, data in cases.items():
    with open(os.path.join(folder, name + '.rec'), 'wb') as f:
        f.write(data)
print('ok')
)PY";

// The resources the tree's records name.
struct TreeResources
{
    // RegisterTreeResources fills these by position, so the order here has to match its braces.
    GFXMesh* pMesh;
    GFXMaterial* pMaterial;
    GFXParticleSystem* pSmoke;
    GFXPolygonTrail* pBlade;
    GFXRenderMap* pMirror;
    GFXTexture* pSlide;
};

class ObjectRecord : public ObjectFixture
{
protected:
    // Records refer to resources by name, so these have to be registered under the same names
    // before a tree is read back.
    TreeResources RegisterTreeResources()
    {
        GFXMesh* mesh = Register<GFXMesh>("Cube");
        for (const auto& face : Quarrion::Tests::CubeFaces())
            Quarrion::Tests::AddMeshSubset(*mesh, face);
        return {mesh, Register<GFXMaterial>("Red"), Register<GFXParticleSystem>("Smoke"),
                Register<GFXPolygonTrail>("Blade"), Register<GFXRenderMap>("Mirror"), Register<GFXTexture>("Slide")};
    }
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // its case files.
        ASSERT_TRUE(RunRecordWriter(kRecordWriter));
    }
    // A new object that read the record file of that case.
    Object* Read(const std::string& name)
    {
        File file;
        EXPECT_TRUE(OpenForLoad(file, name + ".rec"));
        // The object starts without a type; Load gives it the type and attributes of the record.
        Object* object = Make();
        EXPECT_TRUE(object->Load(file)) << name;
        // A field read at the wrong version shifts the fields behind it, and this check catches
        // that even where the values happen to look right.
        EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize()) << name;
        return object;
    }
};

// Version 5 stores a type code, later records a set of bits. The number 4 shows the difference: in
// v5_dummy it is an object without a type, while in v17_light it is the light bit. Code 2 becomes
// a shape and code 7 a sensor.
TEST_F(ObjectRecord, OldTypeCodesBecomeTypeBits)
{
    Object* shape = Read("v5_shape");
    EXPECT_EQ(shape->GetType(), Object::kTypeShape);
    EXPECT_EQ(shape->GetID(), 3u);
    EXPECT_EQ(Read("v5_dummy")->GetType(), 0u);
    Object* sensor = Read("v5_sensor_code");
    EXPECT_EQ(sensor->GetType(), Object::kTypeSensor);
    EXPECT_EQ(sensor->GetSensorAttributes()->GetSensorCount(), 1u);
}

TEST_F(ObjectRecord, TransformFlagsOfRecordsBefore20AreCompleted)
{
    // The record stores 0x30000, and loading adds 0x80000 and 0x2. The 0x2 also shows in the next
    // check, where the record holds no flags at all.
    EXPECT_EQ(Read("v15_tflags")->GetTransform().GetFlags(), 0xB0002u);
    // Without stored flags the object keeps its own.
    EXPECT_EQ(Read("v5_dummy")->GetTransform().GetFlags(), 0x1F0002u);
}

// The activation distance is stored from version 21, the start from 22, the end and fade from 26.
// An end that is absent or below the start becomes the start plus 5: version 22 stores 90 and gets
// 95, not the default 125, and version 26 stores 130 with 125 and gets 135. The values given for
// version 20 are not written, so the defaults remain.
TEST_F(ObjectRecord, DistanceSettingsFollowTheirVersionGates)
{
    const struct
    {
        const char* sName;
        float fActivation, fStart, fEnd, fFade;
    } cases[] = {
        {"v20_distances", 100.0f, 100.0f, 125.0f, 0.5f},
        {"v22_distances", 50.0f, 90.0f, 95.0f, 0.5f},
        {"v26_distances", 100.0f, 130.0f, 135.0f, 2.0f},
    };
    for (const auto& record : cases)
    {
        Object* object = Read(record.sName);
        EXPECT_EQ(object->GetActivationDistance(), record.fActivation) << record.sName;
        EXPECT_EQ(object->GetClippingStartDistance(), record.fStart) << record.sName;
        EXPECT_EQ(object->GetClippingEndDistance(), record.fEnd) << record.sName;
        EXPECT_EQ(object->GetClippingFadeTime(), record.fFade) << record.sName;
    }
}

// The three shear floats stand between the scale and the model name. Reading them from a version
// 34 record would take 12 bytes that belong to the fields behind.
TEST_F(ObjectRecord, ShearIsReadFromVersion35)
{
    Object* old = Read("v34_noshear");
    EXPECT_EQ(old->GetTransform().GetShear().x, 0.0f);
    EXPECT_EQ(old->GetTransform().GetScale().z, 4.0f);
    Object* sheared = Read("v35_shear");
    EXPECT_EQ(sheared->GetTransform().GetShear().x, 0.5f);
    EXPECT_EQ(sheared->GetTransform().GetShear().z, 0.125f);
}

TEST_F(ObjectRecord, DummyRecordIs96BytesAndMatchesTheIndependentWriter)
{
    std::string expected = ReadBytes("v40_dummy.rec");
    // The header takes 16 bytes, the four distance settings 16, the transform flags 4,
    // translation, rotation and scale 40 and the shear 12. The empty model name and the empty
    // section behind it add 4 each, which makes 96.
    ASSERT_EQ(expected.size(), 96u);
    Object* object = Make();
    // The stored transform flags are those of a transform that is up to date.
    object->GetTransform().Update();
    object->GetTransform().SetFlags(0x1F0000);
    EXPECT_EQ(Saved(object), expected);
}

TEST_F(ObjectRecord, NavigationPartIsAnEmptySectionAndItsBytesArePassedOver)
{
    for (const char* name : {"v40_navigation", "v40_navigation_bytes"})
    {
        Object* object = Read(name);
        ASSERT_NE(object->GetNAVController(), nullptr) << name;
        EXPECT_EQ(object->GetFlags() & Object::kFlagHasNAVController, Object::kFlagHasNAVController);
        object->GetTransform().Update();
        object->GetTransform().SetFlags(0x1F0000);
        // Both records save as the one with the empty section, so the 5 bytes are skipped on
        // loading and not kept for the next save.
        EXPECT_EQ(Saved(object), ReadBytes("v40_navigation.rec")) << name;
    }
    // The dynamics part that follows is read where it stands.
    Object* both = Read("v40_navigation_dynamics");
    // The navigation section holds one byte here. If it were not skipped, the size of the dynamics
    // section would be read one byte too early.
    EXPECT_NE(both->GetNAVController(), nullptr);
    EXPECT_NE(both->GetDYNController(), nullptr);
}

TEST_F(ObjectRecord, LightFlagsFollowTheirVersionGates)
{
    // This record stores 0x20, but at version 17 the stored flags do not count and the light is
    // just active.
    ObjectLightAttributes* old = Read("v17_light")->GetLightAttributes();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetFlags(), static_cast<uint32_t>(ObjectLightAttributes::kFlagActive));
    EXPECT_EQ(old->GetColor(), GFXColor(0x11223344));
    ObjectLightAttributes* noParameters = Read("v20_light")->GetLightAttributes();
    // The record stores 0x24 without parameters, so 0x20 is taken out, 0x04 is left and the first
    // parameter keeps its default of 1. Version 24 brings the parameters and keeps both bits.
    EXPECT_EQ(noParameters->GetFlags(), 0x04u);
    EXPECT_EQ(noParameters->GetFirstParameter(), 1.0f);
    ObjectLightAttributes* parameters = Read("v24_light")->GetLightAttributes();
    EXPECT_EQ(parameters->GetFlags(), 0x24u);
    EXPECT_EQ(parameters->GetFirstParameter(), 2.0f);
    EXPECT_EQ(parameters->GetSecondParameter(), 3.0f);
}

// Up to version 15 a name follows each sensor, and version 12 has a second one behind it; version
// 16 has none. The names are read past and not kept.
TEST_F(ObjectRecord, SensorNamesOfOldVersionsArePassedOver)
{
    for (const char* name : {"v12_sensor", "v15_sensor", "v16_sensor"})
    {
        ObjectSensorAttributes* sensors = Read(name)->GetSensorAttributes();
        ASSERT_NE(sensors, nullptr) << name;
        ASSERT_GE(sensors->GetSensorCount(), 1u) << name;
        EXPECT_EQ(sensors->GetSensorAt(0).iID, 7u) << name;
        EXPECT_EQ(sensors->GetSensorAt(0).fRadius, 1.5f) << name;
        EXPECT_TRUE(sensors->GetSensorAt(0).iFlags & ObjectSensorAttributes::kSensorFlagActive) << name;
    }
    // The second sensor is found at its place only if both names of the first one were skipped.
    EXPECT_EQ(Read("v12_sensor")->GetSensorAttributes()->GetSensorAt(1).iID, 9u);
}

// A tree with every attribute kind: a group holding a camera, a light under a scaled
// parent, a sensor, an occluder and a collider, a shape with effects, and a reflector
// that projects.
Object* BuildTree(ObjectFactory* factory, const TreeResources& resources)
{
    // The caller gets the root with one reference and has to release it or hand it on. The
    // resources have to be registered before.
    Object* root = factory->CreateObject(Object::kTypeGroup | Object::kTypeLight, 1);
    root->SetFlags(Object::kFlagVisible | Object::kFlagDistanceClipping);
    root->GetTransform().SetScale(Vector3(3, 3, 3));
    root->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypeDirectional);
    Object* camera = factory->CreateObject(Object::kTypeCamera, 2);
    camera->GetCameraAttributes()->SetFieldOfView(0.7f);
    camera->GetCameraAttributes()->SetDepthBlurFocusRange(2.0f, 9.0f);
    Object* light = factory->CreateObject(Object::kTypeLight | Object::kTypeSensor, 3);
    light->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kParentSpace);
    light->GetTransform().SetShear(Vector3(0.1f, 0, 0));
    light->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
    // 0x20 is the bit that a record without parameters loses on loading, so it is set together
    // with parameters here.
    light->GetLightAttributes()->SetFlags(0x24);
    light->GetLightAttributes()->SetParameters(4.0f, 5.0f);
    uint32_t index = 0;
    // CreateSensor writes the position of the new sensor into index, which the calls after it rely
    // on.
    light->GetSensorAttributes()->CreateSensor(index);
    light->GetSensorAttributes()->SetSensorIDAt(index, 12);
    light->GetSensorAttributes()->CreateSensor(index);
    light->GetSensorAttributes()->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeTypeBox);
    light->GetSensorAttributes()->SetSensorLocalBoxAt(index, Box(Vector3(-1, -1, -1), Vector3(1, 2, 3)));
    Object* wall = factory->CreateObject(Object::kTypeOccluder | Object::kTypeCollider, 4);
    wall->GetOccluderAttributes()->AddTriangle(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0));
    // The box is computed from the triangles, so this has to come after the last one is added.
    wall->GetOccluderAttributes()->ComputeLocalBoundingBox();
    wall->SetActivationDistance(33.0f);
    Object* shape = factory->CreateObject(Object::kTypeShape | Object::kTypeSfx, 5);
    shape->GetShapeAttributes()->CreateMeshInstance(resources.pMesh);
    // No material is set at position 0, so the record has to carry the position as well as the
    // name.
    shape->GetShapeAttributes()->GetMeshInstance()->SetMaterial(1, resources.pMaterial);
    shape->GetShapeAttributes()->GetMeshInstance()->SetOpacity(90);
    shape->GetSfxAttributes()->CreateParticleEmitter(resources.pSmoke)->SetTranslation(Vector3(0, 1, 0));
    shape->GetSfxAttributes()->CreatePolygonTrail(resources.pBlade)->SetAnchors(Vector3(1, 0, 0), Vector3(2, 0, 0));
    Object* mirror = factory->CreateObject(Object::kTypeReflector | Object::kTypeProjector, 6);
    mirror->GetReflectorAttributes()->SetReflectionRenderMap(resources.pMirror);
    mirror->GetReflectorAttributes()->fReflectionClipDistance = 250.0f;
    mirror->GetProjectorAttributes()->SetMapAsTexture(resources.pSlide);
    mirror->GetProjectorAttributes()->SetOrthographic(true);
    mirror->GetProjectorAttributes()->SetOrthoSize(4.0f);
    // The order fixes the positions that the tests use: camera 0, light 1, wall 2, shape 3 and
    // mirror 4.
    for (Object* child : {camera, light, wall, shape, mirror})
    {
        root->GetGroupAttributes()->AddSubObject(child, false);
        // The group holds its own reference by now, so giving up this one leaves the child to the
        // group.
        child->Release();
    }
    return root;
}

TEST_F(ObjectRecord, TreeOfEveryKindSavesAgainByteForByte)
{
    // Saved up to date: the transform flags then hold exactly the parts that are there.
    Object* tree = BuildTree(pFactory, RegisterTreeResources());
    // The fixture takes over the reference to the root, so the test does not release it.
    aOwned.push_back(tree);
    tree->Update(true);
    std::string first = Saved(tree);

    oFolder.WriteFile("tree.rec", first);
    Object* copy = Read("tree");
    // Equal bytes alone would not notice a value that both saves leave out, so the loaded objects
    // are checked one by one first.
    ASSERT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 5u);
    Object* light = copy->GetGroupAttributes()->GetSubObjectAt(1);
    EXPECT_EQ(light->GetID(), 3u);
    EXPECT_EQ(light->GetParent(), copy);
    EXPECT_EQ(light->GetSensorAttributes()->GetSensorCount(), 2u);
    EXPECT_EQ(light->GetLightAttributes()->GetSecondParameter(), 5.0f);
    EXPECT_EQ(copy->GetGroupAttributes()->GetSubObjectAt(2)->GetOccluderAttributes()->GetTriangleCount(), 1u);
    EXPECT_FLOAT_EQ(copy->GetGroupAttributes()->GetSubObjectAt(0)->GetCameraAttributes()->GetFieldOfView(), 0.7f);
    Object* shape = copy->GetGroupAttributes()->GetSubObjectAt(3);
    ASSERT_NE(shape->GetShapeAttributes()->GetMeshInstance(), nullptr);
    EXPECT_EQ(shape->GetShapeAttributes()->GetMeshInstance()->GetMaterialCount(), 2u);
    EXPECT_EQ(shape->GetShapeAttributes()->GetMeshInstance()->GetOpacity(), 90);
    EXPECT_EQ(shape->GetShapeAttributes()->GetCurveCount(), 0u);
    EXPECT_EQ(shape->GetSfxAttributes()->GetParticleEmitterCount(), 1u);
    EXPECT_EQ(shape->GetSfxAttributes()->GetPolygonTrailCount(), 1u);
    Object* mirror = copy->GetGroupAttributes()->GetSubObjectAt(4);
    EXPECT_NE(mirror->GetReflectorAttributes()->GetReflectionRenderMap(), nullptr);
    EXPECT_EQ(mirror->GetReflectorAttributes()->fReflectionClipDistance, 250.0f);
    EXPECT_EQ(mirror->GetProjectorAttributes()->GetMapType(), ObjectProjectorAttributes::kMapTypeTexture);
    // Loading leaves the transforms marked for an update, and those marks would be saved with the
    // flags.
    copy->Update(true);
    EXPECT_EQ(Saved(copy), first);
}

TEST_F(ObjectRecord, TreeInAModelFileSavesAgainByteForByte)
{
    ObjectModelFactory* models = oKernel.GetObjectModelFactory();
    ObjectModel* model = models->CreateObjectModel(0);
    model->SetName(String("Tree"));
    Object* tree = BuildTree(pFactory, RegisterTreeResources());
    ASSERT_TRUE(model->UpdateDefaultObject(*tree));
    // The model keeps its own hold on the content, so the tree is no longer needed after the
    // update.
    tree->Release();
    model->GetDefaultObject()->Update(true);
    // The model is saved as Models/Tree.mdo below the test folder, so the folder has to exist
    // first.
    std::filesystem::create_directories(oFolder.GetPath() / "Models");
    ASSERT_TRUE(model->SaveToDisk());
    std::ifstream first(oFolder.Join("Models/Tree.mdo"), std::ios::binary);
    std::string firstBytes((std::istreambuf_iterator<char>(first)), {});
    // A file that could not be opened would read as an empty string, and two empty strings would
    // compare equal at the end.
    ASSERT_FALSE(firstBytes.empty());
    // The model is given up before the lookup, so that the name leads to the file and not to the
    // model still in memory.
    model->Release();

    // Read back, then saved again (over the first file). Models in folders resolve the
    // names of their records from their folder, which the model tests cover.
    ObjectModel* loaded = models->GetObjectModel(String("Tree"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetDefaultObject(), nullptr);
    EXPECT_EQ(loaded->GetDefaultObject()->GetGroupAttributes()->GetSubObjectCount(), 5u);
    loaded->GetDefaultObject()->Update(true);
    ASSERT_TRUE(loaded->SaveToDisk());
    std::ifstream second(oFolder.Join("Models/Tree.mdo"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(second)), {}), firstBytes);
    loaded->Release();
}

// The sensor takes the object's own scale alone: for (2, 4, 6) the radius is 4, which is both the
// average and the Y factor. The light also takes the parent's scale of 3, so its range is 4 * 3 =
// 12.
TEST_F(ObjectRecord, SensorRadiusFollowsTheOwnScaleAndLightRangeTheChain)
{
    Object* parent = Make(Object::kTypeGroup);
    parent->GetTransform().SetScale(Vector3(3, 3, 3));
    Object* object = Make(Object::kTypeSensor | Object::kTypeLight);
    object->GetTransform().SetScale(Vector3(2, 4, 6));
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(object, false));
    uint32_t index = 0;
    ASSERT_TRUE(object->GetSensorAttributes()->CreateSensor(index));
    EXPECT_FLOAT_EQ(object->GetSensorAttributes()->GetSensorSphereAt(index).radius, 4.0f);
    EXPECT_FLOAT_EQ(object->GetLightAttributes()->GetRange(), 12.0f);
    // The range follows the new scale without an Update in between: 2 * 3 = 6.
    object->GetTransform().SetScale(Vector3(2, 2, 2));
    EXPECT_FLOAT_EQ(object->GetLightAttributes()->GetRange(), 6.0f);
}

TEST_F(ObjectRecord, TemporaryAndRuntimeChildrenAreLeftOutOfTheGroupRecord)
{
    Object* group = Make(Object::kTypeGroup, 1);
    Object* kept = Make(0, 2);
    Object* temporary = Make(0, 3);
    temporary->SetFlags(Object::kFlagTemporary);
    // This child differs from the kept one in its ID alone: the highest bit marks it as made at
    // run time, and such a child is not stored.
    Object* runtime = Make(0, 0x80000005);
    for (Object* child : {kept, temporary, runtime})
        ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(child, false));
    oFolder.WriteFile("group.rec", Saved(group));
    Object* copy = Read("group");
    ASSERT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 1u);
    EXPECT_EQ(copy->GetGroupAttributes()->GetSubObjectAt(0)->GetID(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
