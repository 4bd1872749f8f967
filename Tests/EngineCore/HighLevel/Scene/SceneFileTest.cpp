/*
 * Checks that a scene written to a file comes back the same, and how a load treats old, newer,
 * altered and malformed files. Most tests fill pScene, save it as Level, make a changed copy under
 * another name, then clear the scene, give it the copy's name and load, since the scene's name
 * selects its file. The changed copies come mostly from a Python tool that knows the layout apart
 * from the engine, so an error shared by the engine's reader and writer still shows. Log messages
 * caught during a load tell which repairs or refusals took place.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "SceneNavigationTestSupport.h"
#include "SceneTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Support/ByteWriter.h"
#include "Support/GrowthTiming.h"
#include "Support/LogCapture.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TrimLineEnd;

// An independent reader and writer of scene files, from the layout alone:
//   dump IN            prints the elements found in a version-33 file
//   write IN OUT V     writes IN again in the layout of version V (elements and fields
//                      that V lacks dropped; old versions get the seven object lists)
//   fill IN OUT        puts an empty music list into the sound section and a payload
//                      into the terrain section
//   ids IN OUT a,b,..  gives the stored objects these IDs, in file order
//   desc IN OUT        gives the stored objects the IDs count down to 1, in file order
//   nav IN OUT HEX     puts the bytes given in hexadecimal into the navigation section
const char* const kSceneTool = R"PY(
import struct, sys
def rd(path):
    data = open(path, 'rb').read()
    pos = 0
    def u32():
        nonlocal pos
        v = struct.unpack_from('<I', data, pos)[0]; pos += 4; return v
    def sec():
        nonlocal pos
        n = u32(); s = data[pos:pos + n]; pos += n; return s
    assert u32() == 3
    tag = data[pos:pos + 3].decode(); pos += 3
    version = data[pos]; pos += 1
    names = ['refs', 'vis', 'fog', 'levels', 'sat', 'contrast', 'bloom', 'mono', 'ssao', 'depth', 'ambient',
             'background', 'skybox', 'ocean', 'shadow']
    el = {}
    for n in names:
        el[n] = sec()
    el['objects'] = [sec() for i in range(u32())]
    el['camera'] = u32()
    for n in ['tags', 'nav', 'sound', 'lightmap', 'terrain', 'sectors', 'edition']:
        el[n] = sec()
    assert pos == len(data), (pos, len(data))
    return tag, version, el
def S(b): return struct.pack('<I', len(b)) + b
def text(b, at):
    n = struct.unpack_from('<I', b, at)[0]; return b[at + 4:at + 4 + n].decode(), at + 4 + n
def wr(path, tag, v, el):
    out = struct.pack('<I', 3) + tag.encode() + bytes([v])
    if v >= 24: out += S(el['refs'])
    if v >= 10:
        n = 8 + (8 if v >= 14 else 0) + (16 if v >= 26 else 0) + (4 if v >= 27 else 0) + (8 if v >= 28 else 0)
        out += S(el['vis'][:n])
    out += S(el['fog'][:13 if v >= 21 else 8])
    if v >= 17: out += S(el['levels']) + S(el['sat'])
    if v >= 32: out += S(el['contrast'])
    if v >= 13: out += S(el['bloom'][:12 + (4 if v >= 15 else 0) + (4 if v >= 25 else 0)])
    if v >= 20: out += S(el['mono'])
    if v >= 29: out += S(el['ssao']) + S(el['depth'])
    if v >= 2: out += S(el['ambient'])
    if v >= 3:
        b = el['background']; _, end = text(b, 4)
        out += S(b[:4] if v < 11 else (b[:end] if v < 23 else b))
    if v >= 19: out += S(el['skybox'])
    if v >= 31: out += S(el['ocean'] if v >= 33 else el['ocean'][:-4])
    if v >= 4: out += S(el['shadow'])
    records = b''.join(S(r) for r in el['objects'])
    if v >= 7: out += struct.pack('<I', len(el['objects'])) + records
    else: out += struct.pack('<I', len(el['objects'])) + records + struct.pack('<I', 0) * 6
    if v >= 6: out += struct.pack('<I', el['camera'])
    if v >= 12: out += S(el['tags'])
    if v >= 8: out += S(el['nav'])
    if v >= 9: out += S(el['sound'])
    if v >= 16: out += S(el['lightmap'])
    if v >= 18: out += S(el['terrain'])
    if v >= 22: out += S(el['sectors'])
    out += S(el['edition'])
    open(path, 'wb').write(out)
cmd = sys.argv[1]
tag, version, el = rd(sys.argv[2])
if cmd == 'dump':
    f = lambda b: ' '.join('%g' % x for x in struct.unpack('<%df' % (len(b) // 4), b))
    print(tag, version)
    refs = el['refs']; n = struct.unpack_from('<I', refs)[0]; at = 4; items = []
    for i in range(n):
        t = refs[at]; name, at = text(refs, at + 1); items.append('%d:%s' % (t, name))
    print('refs', ' '.join(items))
    print('vis', f(el['vis']))
    fog = el['fog']; print('fog %g %08x %d %g' % (struct.unpack_from('<f', fog)[0], struct.unpack_from('>I', fog, 4)[0], fog[8], struct.unpack_from('<f', fog, 9)[0]))
    for n in ['levels', 'sat', 'contrast', 'bloom', 'mono', 'ssao', 'depth']: print(n, f(el[n]))
    sky = el['skybox']; at = 4; faces = []
    for i in range(6):
        name, at = text(sky, at); faces.append(name)
    bg = el['background']; name, at = text(bg, 4)
    print('background %08x %s %s' % (struct.unpack_from('>I', bg)[0], name, f(bg[at:])))
    print('skybox %08x %s' % (struct.unpack_from('>I', sky)[0], ' '.join(faces)))
    ids = [struct.unpack_from('<II', r)[0:2] for r in el['objects']]
    print('objects', ' '.join('%x:%d' % (struct.unpack_from('<I', r, 0)[0], struct.unpack_from('<I', r, 8)[0]) for r in el['objects']))
    print('camera', el['camera'])
    tags = el['tags']; n = struct.unpack_from('<I', tags)[0]; at = 4; items = []
    for i in range(n):
        name, at = text(tags, at); items.append('%s=%d' % (name, struct.unpack_from('<I', tags, at)[0])); at += 4
    print('tags', ' '.join(items))
    print('sizes', ' '.join('%s:%d' % (n, len(el[n])) for n in ['sound', 'lightmap', 'terrain', 'sectors', 'edition']))
elif cmd == 'write':
    wr(sys.argv[3], tag, int(sys.argv[4]), el)
elif cmd == 'fill':
    el['sound'] = b'\x01\x00\x00\x00\x00'
    el['terrain'] = bytes.fromhex(sys.argv[4])
    wr(sys.argv[3], tag, 33, el)
elif cmd == 'ids':
    ids = [int(x) for x in sys.argv[4].split(',')]
    el['objects'] = [r[:8] + struct.pack('<I', i) + r[12:] for r, i in zip(el['objects'], ids)]
    wr(sys.argv[3], tag, 33, el)
elif cmd == 'desc':
    n = len(el['objects'])
    el['objects'] = [r[:8] + struct.pack('<I', n - i) + r[12:] for i, r in enumerate(el['objects'])]
    wr(sys.argv[3], tag, 33, el)
elif cmd == 'nav':
    el['nav'] = bytes.fromhex(sys.argv[4])
    wr(sys.argv[3], tag, 33, el)
)PY";

class SceneFile : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The tests write into this folder through the engine, through the tool and directly, so
        // it is made before any of them.
        std::filesystem::create_directories(oFolder.Join("Scenes"));
        ResourceFactory* factory = oKernel.GetResourceFactory();
        // A scene file refers to textures by name, so resources with these names must be in the
        // factory before a load can find them.
        for (const char* name : {"Back", "PX", "NX", "PY", "NY", "PZ", "NZ"})
        {
            Resource* texture = factory->CreatePersistantResource(Resource::kTypeTexture, String(name), true);
            ASSERT_NE(texture, nullptr);
            // The cast holds because a texture was asked for by type. The list keeps the reference
            // from the creation, given back in TearDown.
            aTextures.push_back(static_cast<GFXTexture*>(texture));
        }
    }
    void TearDown() override
    {
        // The scene is cleared while the textures it may use still exist. The pointer is tested
        // because a test may have given the scene up.
        if (pScene)
            pScene->Clear();
        for (GFXTexture* texture : aTextures)
            texture->Release();
        SceneFixture::TearDown();
    }
    GFXTexture* Texture(const char* name) const
    {
        // The pointer returned carries no reference of its own, and a name missing from the
        // fixture's list gives null.
        for (GFXTexture* texture : aTextures)
            if (texture->GetName() == name)
                return texture;
        return nullptr;
    }
    std::string ScenePath(const std::string& name) const { return oFolder.Join("Scenes/" + name + ".scn"); }
    std::string Tool(const std::vector<std::string>& arguments) const
    {
        // A run without a result fails the test but does not stop it: the caller goes on with an
        // empty string.
        std::optional<std::string> output = RunPython(oFolder, kSceneTool, arguments);
        EXPECT_TRUE(output.has_value());
        return output.value_or("");
    }
    // A scene holding every element the engine can set: settings away from their
    // defaults, textures, a camera, a group of two, a sensor, a shape, a temporary and a
    // runtime object, tags and an active camera.
    void Furnish()
    {
        // The numbers set here are sums of powers of two, so floats hold them exactly; tests can
        // compare with == and the tool prints them without rounding.
        Scene& s = *pScene;
        s.SetFogDensity(0.25f);
        // The four bytes all differ, so a swapped byte order would show in the file.
        s.SetFogColor(GFXColor(0x11223344u));
        s.SetFogFlags(3);
        s.SetFogValue(7.5f);
        s.SetBloomExposure(1.5f);
        s.SetBloomThreshold(0.5f);
        s.SetBloomKernelSize(2.0f);
        s.SetBloomColoring(0.75f);
        s.SetBloomMotionBlur(0.125f);
        s.SetLevelsMaster(0.5f);
        s.SetLevelsRed(1.25f);
        s.SetSaturationGreen(0.5f);
        s.SetContrastMaster(4.0f);
        s.SetMonochromeMaster(0.25f);
        s.SetSSAOMaster(0.5f);
        s.SetSSAODistance(0.75f);
        s.SetDepthOutlineBlue(0.5f);
        s.SetDepthOutlineDistance(0.25f);
        s.SetAmbientColor(GFXColor(0x01020304u));
        s.SetShadowAmbientColor(GFXColor(0x05060708u));
        s.SetBackgroundColor(GFXColor(0x0A0B0C0Du));
        s.SetBackgroundTexture(Texture("Back"));
        s.SetBackgroundTextureUVOffset(Vector2(0.5f, 0.25f));
        s.SetBackgroundTextureUVScale(Vector2(2.0f, 4.0f));
        s.SetSkyBoxColor(GFXColor(0x99887766u));
        s.SetSkyBoxTexturePositiveX(Texture("PX"));
        s.SetSkyBoxTextureNegativeX(Texture("NX"));
        s.SetSkyBoxTexturePositiveY(Texture("PY"));
        s.SetSkyBoxTextureNegativeY(Texture("NY"));
        s.SetSkyBoxTexturePositiveZ(Texture("PZ"));
        s.SetSkyBoxTextureNegativeZ(Texture("NZ"));
        // Gives 0.5, 1, 1.5 and 2 to the values 1 to 4. As no two are equal, the order in which
        // the file stores them can be seen.
        for (uint32_t i = 1; i <= 4; ++i)
            s.SetVisibilityValue(i, 0.5f * static_cast<float>(i));
        // From here to the shadow distances each value is different too, so that two exchanged
        // fields cannot pass unnoticed.
        s.SetPerPixelLightingMinScreenSize(0.125f);
        s.SetSpecularLightingFadeScreenSize(0.25f);
        s.SetSpecularLightingMinScreenSize(0.375f);
        s.SetNormalMappingFadeScreenSize(0.5f);
        s.SetNormalMappingMinScreenSize(0.625f);
        s.SetDynamicShadowsFadeDistance(500.0f);
        s.SetDynamicShadowsMaxDistance(600.0f);
        s.GetOcean().SetWavesAmplitude(3.0f);

        // Stored IDs follow the order of creation: camera 1, group 2, its members 3 and 4, sensor
        // 5, shape 6. The tests rely on these numbers, so an object added in between would shift
        // them.
        Object* camera = Create(Object::kTypeCamera);
        Object* group = Create(Object::kTypeGroup);
        // A failed ASSERT in this helper returns from Furnish alone; the calling test still runs
        // on.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(Create(), false));
        Object* sensor = Create(Object::kTypeSensor);
        uint32_t index = 0;
        sensor->GetSensorAttributes()->CreateSensor(index);
        // CreateSensor reports the slot through index; the ID 7 given to it differs from the slot
        // number, so the two cannot be mistaken for each other after a load.
        sensor->GetSensorAttributes()->SetSensorIDAt(index, 7);
        sensor->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kParentSpace);
        Create(Object::kTypeShape | Object::kTypeLight);
        Object* temporary = Create();
        temporary->SetFlags(temporary->GetFlags() | Object::kFlagTemporary);
        // This is the runtime object, recognised by its high ID. It is made outside the scene and
        // added by hand, and the scene's own reference keeps it after the release below.
        Object* runtime = MakeLoose(0, 0x80000009);
        ASSERT_TRUE(s.AddObject(runtime));
        runtime->Release();
        // Tags refer to objects by ID, so they still fit after a load as long as the stored IDs
        // are kept.
        ASSERT_TRUE(s.AddObjectTag(String("Hero"), sensor->GetID()));
        ASSERT_TRUE(s.AddObjectTag(String("Eye"), camera->GetID()));
        s.SetActiveCamera(camera);
        // Transforms are refreshed, as every drawn frame does, so that none is saved
        // with a pending update.
        s.UpdateAllObjects();
    }

    std::vector<GFXTexture*> aTextures;
};

TEST_F(SceneFile, SaveLoadSaveIsByteIdenticalWithEveryElement)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    // Kept in memory because the second save below overwrites the same file.
    const std::string first = ReadWholeFile(ScenePath("Level"));
    ASSERT_TRUE(pScene->Reload());
    EXPECT_TRUE(pScene->IsLoaded());
    // Temporary and runtime objects are not stored; group members are, inside the group.
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_NE(pScene->GetActiveCamera(), nullptr);
    EXPECT_EQ(pScene->GetActiveCamera()->GetID(), 1u);
    EXPECT_EQ(pScene->GetTaggedObject(String("Hero"))->GetID(), 5u);
    EXPECT_EQ(pScene->GetBackgroundTexture(), Texture("Back"));
    EXPECT_EQ(pScene->GetSkyBoxTexture(Scene::kSkyBoxNegativeY), Texture("NY"));
    EXPECT_EQ(pScene->GetFogColor().GetRGBA(), 0x11223344u);
    EXPECT_EQ(pScene->GetContrastMaster(), 4.0f);
    EXPECT_EQ(pScene->GetDynamicShadowsMaxDistance(), 600.0f);
    EXPECT_EQ(pScene->GetOcean().GetWavesAmplitude(), 3.0f);
    // Index 0 is the sensor's slot and 7 the ID that Furnish gave it, so the attributes inside an
    // object record came back as well.
    EXPECT_EQ(pScene->GetObject(5)->GetSensorAttributes()->GetSensorAt(0).iID, 7u);
    ASSERT_TRUE(pScene->Save());
    // Comparing bytes also covers the fields that have no check of their own above: a value lost
    // by the load would change the second file.
    EXPECT_EQ(ReadWholeFile(ScenePath("Level")), first);
}

TEST_F(SceneFile, IndependentReaderFindsEveryElementWhereTheLayoutPutsIt)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    // The tool asserts that it ends exactly at the last byte, so an extra or missing field
    // anywhere makes the run fail.
    std::string dump = Tool({"dump", ScenePath("Level")});
    // The file's order differs from that of the setters. Visibility values run from 4 down to 1,
    // the smallest screen sizes come before the fade sizes, and the negative sky faces before the
    // positive ones. Colours are stored low byte first, so 0x11223344 prints as 44332211. Objects
    // print as type in hexadecimal and ID; the members 3 and 4 are missing because they lie inside
    // the group's record. Tags are not in the order they were added.
    EXPECT_EQ(dump, "TwX 33\n"
                    "refs 1:Back 1:NX 1:PX 1:NY 1:PY 1:NZ 1:PZ\n"
                    "vis 2 1.5 1 0.5 0.125 0.375 0.25 0.625 0.5 500 600\n"
                    "fog 0.25 44332211 3 7.5\n"
                    "levels 0.5 1.25 1 1\n"
                    "sat 0 0 0.5 0\n"
                    "contrast 4 1 1\n"
                    "bloom 1.5 0.5 2 0.75 0.125\n"
                    "mono 0.25 1 1 1\n"
                    "ssao 0.5 0 0 0 0.75\n"
                    "depth 0 0 0 0.5 0.25\n"
                    "background 0d0c0b0a Back 0.5 0.25 2 4\n"
                    "skybox 66778899 NX NY NZ PX PY PZ\n"
                    "objects 1:1 2:2 20:5 14:6\n"
                    "camera 1\n"
                    "tags Eye=1 Hero=5\n"
                    "sizes sound:5 lightmap:5 terrain:0 sectors:24 edition:0\n");
}

// The data block of a terrain of two chunks, its tree's root meshes built as a load
// builds them, so that the block saved again after a load is the same.
std::string MakeTerrainBlock(const std::string& path)
{
    Terrain terrain;
    for (uint32_t c = 0; c < 2; ++c)
    {
        uint32_t index = 0;
        EXPECT_TRUE(terrain.AddChunk(index));
        // The chunks lie side by side along x: chunk 0 covers 0 to 16 and chunk 1 covers 16 to 32,
        // with positions at x = 8 and x = 24.
        const Vector3 min(16.0f * float(c), 0.0f, 0.0f);
        terrain.SetChunkBoundingBoxAt(index, {min, min + Vector3(16, 2, 16)});
        terrain.SetChunkPositionAt(index, min + Vector3(8, 0, 8));
        TerrainGeometryMap& map = terrain.GetChunkAt(index)->GetGeometryMap();
        // The size comes first, as it makes room for the 3 by 3 heights set below.
        EXPECT_TRUE(map.SetSize(3));
        for (uint8_t i = 0; i < 3; ++i)
            for (uint8_t j = 0; j < 3; ++j)
                map.SetHeight(i, j, 0.5f * float(i + j + c));
        // The box must follow the heights. It was given a top of 2, but the highest point of chunk
        // 1 is 0.5 * (2 + 2 + 1) = 2.5.
        terrain.UpdateChunkBoundingBoxAt(index);
    }
    terrain.SetChunkSize(8);
    // The tree is built after both chunks have their final boxes, and the root meshes after the
    // tree that holds the roots.
    EXPECT_TRUE(terrain.RebuildChunkTree());
    for (uint32_t root : terrain.GetChunkTree().GetRoots())
        terrain.GetChunkTree().BuildNodeMesh(root);
    File file;
    EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
    EXPECT_TRUE(terrain.Save(file));
    // Closed before the file is read back, so that no bytes are still waiting in a buffer.
    EXPECT_TRUE(file.Close());
    return ReadWholeFile(path);
}

TEST_F(SceneFile, ManagerSectionsComeBackUnchanged)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    const std::string block = MakeTerrainBlock(oFolder.Join("terrain.bin"));
    std::string hex;
    // The byte must be unsigned: a negative char would widen to a number of eight hexadecimal
    // digits, too long for the three characters of the buffer.
    for (unsigned char byte : block)
    {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    // The block travels as hexadecimal text because the tool takes it as a command-line argument.
    // The tool replaces the sound section in the same step.
    Tool({"fill", ScenePath("Level"), ScenePath("Filled"), hex});
    // Read now, since the save below writes over the same file.
    const std::string filled = ReadWholeFile(ScenePath("Filled"));
    pScene->Clear();
    pScene->SetName(String("Filled"));
    ASSERT_TRUE(pScene->Load());
    EXPECT_NE(pScene->GetTerrain(), nullptr);
    ASSERT_TRUE(pScene->Save());
    // Everything up to the sector section comes back byte for byte; a scene with a
    // terrain then stores its sector tree, built at load since the file had none.
    const std::string resaved = ReadWholeFile(ScenePath("Filled"));
    ASSERT_NE(pScene->GetTerrain(), nullptr);
    EXPECT_EQ(pScene->GetTerrain()->GetChunkCount(), 2u);
    // Section puts the length in front of the bytes, as the scene file does, so the search finds
    // the whole terrain section with its size.
    const std::string terrain = Quarrion::Tests::ByteWriter().Section(block).sBytes;
    const size_t end = filled.find(terrain);
    ASSERT_NE(end, std::string::npos);
    // The comparison stops at the end of the terrain section, because the sector section after it
    // is expected to differ.
    EXPECT_EQ(resaved.substr(0, end + terrain.size()), filled.substr(0, end + terrain.size()));
    EXPECT_NE(pScene->GetSectorManager()->GetSectorCount(), 0u);
}

TEST_F(SceneFile, ATerrainThatCannotBeStoredFailsTheSaveAndLeavesNoTerrain)
{
    Furnish();
    ASSERT_TRUE(pScene->CreateTerrain());
    uint32_t layer = 0;
    ASSERT_TRUE(pScene->GetTerrain()->AddVegetationLayer(layer));
    // Chunk indices are stored in 16 bits.
    ASSERT_TRUE(pScene->GetTerrain()->GetVegetationLayerAt(layer)->GetChunks().Add(70000));
    // 70000 is above 65535, the largest value 16 bits can hold, so the index cannot be written.
    EXPECT_FALSE(pScene->Save());
    pScene->Clear();
    // The failed save still left a file that loads, with the terrain missing from it. Clearing
    // first makes sure that a null terrain comes from the file and not from the scene in memory.
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ(pScene->GetTerrain(), nullptr);
}

TEST_F(SceneFile, NavigationGridComesBackAndABadOneIsDroppedAlone)
{
    Furnish();
    // The manager stays the same object through Clear and Load, so this pointer can be used to the
    // end of the test.
    SceneNavigationManager* grid = pScene->GetNavigationManager();
    grid->SetPrecision(0.5f);
    MakeNavigationBlock(*grid, 3, 2);
    ASSERT_TRUE(pScene->Save());
    pScene->Clear();
    EXPECT_EQ(grid->GetNodeCount(), 0u);
    ASSERT_TRUE(pScene->Load());
    // A block of 3 by 2 gives 6 nodes. The count was 0 after Clear, so these come from the file.
    EXPECT_EQ(grid->GetNodeCount(), 6u);
    EXPECT_EQ(grid->GetPrecision(), 0.5f);
    EXPECT_EQ(grid->GetClusterCount(), 1u);
    EXPECT_EQ(grid->FindNearestNode(Vector3(1, 0, 0.5f)), 5u);

    // One node, and a cluster list naming node 9.
    Quarrion::Tests::ByteWriter section;
    section.U8(6).F32(1.0f).U32(1).U16(0).F32(0).F32(0).F32(0);
    // All eight slots of the single node are left unset, so that node 9 in the cluster is the one
    // index out of range.
    for (int slot = 0; slot < 8; ++slot)
        section.U32(SceneNavigationManager::kInvalidIndex);
    // With one node, 0 is the only valid index; the 9 at the end of the cluster's list therefore
    // cannot be resolved.
    section.U32(0).U32(1).F32(0).U32(0).U32(1).U32(1).U32(1).U32(9);
    std::string hex;
    for (unsigned char byte : section.sBytes)
    {
        static const char digits[] = "0123456789abcdef";
        // The high half of the byte goes first, the order the tool's fromhex reads: byte 0x1f
        // becomes "1f".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    Tool({"nav", ScenePath("Level"), ScenePath("BadGrid"), hex});
    Quarrion::Tests::LogCapture log;
    pScene->Clear();
    pScene->SetName(String("BadGrid"));
    // The load as a whole succeeds: the section has its own length, so the reader can drop the
    // grid and go on with what follows.
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ(grid->GetNodeCount(), 0u);
    EXPECT_EQ(grid->GetClusterCount(), 0u);
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(log.Warnings().empty());
}

TEST_F(SceneFile, ClashingAndZeroIDsAreRenumberedAboveEveryStoredID)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    // The four IDs go to the camera, group, sensor and shape in file order. The tool changes
    // top-level records alone, so the group's members keep their IDs.
    Tool({"ids", ScenePath("Level"), ScenePath("Clash"), "0,9,9,4"});
    pScene->Clear();
    pScene->SetName(String("Clash"));
    // Emptied so that the warnings counted below come from this load.
    oRecorder.Clear();
    ASSERT_TRUE(pScene->Load());
    // The group (ID 9, its members keeping 3 and 4) and the shape (ID 4, taken by a
    // member) come first or are set aside; the camera (0) and the sensor (9) get new
    // IDs above 9 in the order they were set aside.
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{3, 4, 9, 10, 11, 12}));
    std::vector<std::string> warnings = oRecorder.Names("warning: Changed");
    // The highest ID in the table is 9 when the renumbering starts, so the camera gets 10, the
    // sensor 11 and the shape 12, which is 0x0c.
    EXPECT_EQ(warnings, (std::vector<std::string>{"warning: Changed ID of object '' to 0x0000000a",
                                                  "warning: Changed ID of object '' to 0x0000000b",
                                                  "warning: Changed ID of object '' to 0x0000000c"}));
    // The camera ID stored (1) names no camera any more.
    EXPECT_EQ(pScene->GetActiveCamera(), nullptr);
}

// The rule that adding a file's objects one by one to the table gives, restated
// plainly: in file order each object asks for its stored ID and a group's members
// follow it; an ID goes to the first that asks; a group whose member is refused stays
// in with its later members left out. Version 7 and later set refused objects aside
// and give them, members included, new IDs above every ID in the table; the older
// lists give a new ID at once, counting from 1. The result: (ID, label) ascending and
// the warnings.
struct StoredRecord
{
    // The top-level ID written to the file, drawn anew in each round of the test below.
    uint32_t iID;
    // Names the object independently of its ID: it is stored as the x of the translation and so
    // survives a renumbering.
    float fLabel;
    // IDs and labels of a group's members in stored order, empty for other objects. The order
    // matters, as the first refused member ends the group.
    std::vector<std::pair<uint32_t, float>> aMembers;
};
std::pair<std::vector<std::pair<uint32_t, float>>, std::vector<std::string>>
AdmitOneByOne(const std::vector<StoredRecord>& records, bool oldLists)
{
    // An ordered map, so the result comes out ascending by ID and its last entry holds the highest
    // ID.
    std::map<uint32_t, float> table;
    std::vector<std::string> warnings;
    uint32_t next = 1;
    // ID 0 is refused outright, and emplace leaves an existing entry alone, so the first to ask
    // keeps the ID.
    const auto take = [&](uint32_t id, float label) { return id != 0 && table.emplace(id, label).second; };
    // With newID the counter moves on even when the number drawn is taken, and no second number is
    // tried. If 1 is in the table and next is 1, the record is refused and next becomes 2.
    const auto add = [&](const StoredRecord& record, bool newID) {
        if (!take(newID ? next++ : record.iID, record.fLabel))
            return false;
        for (const auto& [memberID, memberLabel] : record.aMembers)
            if (!take(newID ? next++ : memberID, memberLabel))
                return false;
        return true;
    };
    // Tells a group that got in but lost a member from a record whose own ID was refused. The
    // label is compared because the ID may belong to another object.
    const auto isIn = [&](const StoredRecord& record) {
        const auto found = table.find(record.iID);
        return found != table.end() && found->second == record.fLabel;
    };
    std::vector<const StoredRecord*> setAside;
    for (const StoredRecord& record : records)
    {
        // A group already in the table is not tried again, so its missing members are neither
        // renumbered nor reported.
        if (add(record, false) || isIn(record))
            continue;
        if (oldLists)
        {
            warnings.push_back("warning: Changed ID of object ''");
            // The result is not looked at: if the new ID is taken too, the record stays out,
            // though its warning has been given.
            add(record, true);
        }
        else
            setAside.push_back(&record);
    }
    // The counter starts above the highest ID, so no number drawn in this second pass can be
    // taken. With an empty table it starts at 1.
    next = table.empty() ? 1 : table.rbegin()->first + 1;
    for (const StoredRecord* record : setAside)
    {
        // Kept before add moves the counter. A group of two set aside at 10 gets 10, its members
        // 11 and 12, and one warning naming 10.
        const uint32_t id = next;
        add(*record, true);
        char text[64];
        std::snprintf(text, sizeof(text), "warning: Changed ID of object '' to %#.8x", id);
        warnings.push_back(text);
    }
    return {std::vector<std::pair<uint32_t, float>>(table.begin(), table.end()), warnings};
}

TEST_F(SceneFile, ContestedIDsInAnyOrderEndAsAddingOneByOneLeavesThem)
{
    // Ten records, two of them groups of two; each object is labelled by its x.
    std::vector<StoredRecord> records;
    // Creation gives the records the IDs 1 to 4, 7 to 10, 13 and 14; the members of records 3 and
    // 7 get 5, 6, 11 and 12.
    for (uint32_t r = 0; r < 10; ++r)
    {
        const bool group = r == 3 || r == 7;
        Object* object = Create(group ? uint32_t(Object::kTypeGroup) : 0u);
        // The ID stays 0 here because each round sets it. Top-level labels run from 100 to 109.
        StoredRecord record{0, 100.0f + static_cast<float>(r), {}};
        object->GetTransform().SetTranslation(Vector3(record.fLabel, 0, 0), Transform::kParentSpace);
        for (uint32_t m = 0; group && m < 2; ++m)
        {
            Object* member = Create();
            // Members are labelled 230, 231, 270 and 271, clear of the top-level labels, so a
            // label stands for one object.
            const float label = 200.0f + static_cast<float>(10 * r + m);
            member->GetTransform().SetTranslation(Vector3(label, 0, 0), Transform::kParentSpace);
            ASSERT_TRUE(object->GetGroupAttributes()->AddSubObject(member, false));
            record.aMembers.push_back({member->GetID(), label});
        }
        records.push_back(record);
    }
    // The transforms were changed above and must be brought up to date before they are saved, as
    // in Furnish.
    pScene->UpdateAllObjects();
    ASSERT_TRUE(pScene->Save());
    // A fixed seed repeats the same draws on each run with a given standard library; the
    // distribution may turn them into other IDs with another one.
    std::mt19937 random(105);
    for (int round = 0; round < 24; ++round)
    {
        // IDs from 0 to two past the last stored, so that records clash with one
        // another, with the members and with nothing.
        std::string ids;
        for (StoredRecord& record : records)
        {
            record.iID = std::uniform_int_distribution<uint32_t>(0, 16)(random);
            ids += (ids.empty() ? "" : ",") + std::to_string(record.iID);
        }
        // Odd rounds use the old lists, so the 24 rounds test each of the two rules 12 times.
        const bool oldLists = round % 2 == 1;
        // A name per round: a file read once is served from memory afterwards.
        const std::string name = "Contest" + std::to_string(round);
        // Each round starts from the untouched Level file, not from the result of the round
        // before, so the members' IDs stay as recorded.
        Tool({"ids", ScenePath("Level"), ScenePath(name), ids});
        if (oldLists)
            Tool({"write", ScenePath(name), ScenePath(name), "6"});
        pScene->Clear();
        pScene->SetName(String(name.c_str()));
        oRecorder.Clear();
        ASSERT_TRUE(pScene->Load());
        std::vector<std::pair<uint32_t, float>> loaded;
        for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
        {
            // Objects are read by table index. The expected list is ascending, so the comparison
            // also checks that the scene keeps its table sorted by ID.
            Object* object = pScene->GetObjectAt(i);
            loaded.push_back({object->GetID(), object->GetTransform().GetTranslation().x});
            EXPECT_EQ(object->GetScene(), pScene);
        }
        // The drawn IDs are printed on a mismatch, so that a failing round can be rebuilt by hand.
        const auto [expected, warnings] = AdmitOneByOne(records, oldLists);
        EXPECT_EQ(loaded, expected) << "IDs " << ids << (oldLists ? " (version 6)" : "");
        EXPECT_EQ(oRecorder.Names("warning: Changed"), warnings) << "IDs " << ids;
        pScene->SetName(String("Level"));
    }
}

TEST_F(SceneFile, ObjectsStoredInDescendingOrderLoadInLinearTime)
{
    // The shortest of five loads of a file of 40,000 objects stored with ascending
    // IDs (as the engine saves them), then of the same objects stored descending: each
    // object given its place in the table as it came would move the whole table.
    static constexpr uint32_t kCount = 40000;
    for (uint32_t i = 0; i < kCount; ++i)
        Create();
    ASSERT_TRUE(pScene->Save());
    // Rewritten by the tool without changes, so that both files compared come from the same
    // writer.
    Tool({"write", ScenePath("Level"), ScenePath("Ascending"), "33"});
    // The first stored object gets ID 40000 and the last gets 1.
    Tool({"desc", ScenePath("Level"), ScenePath("Descending")});
    const char* const names[2] = {"Ascending", "Descending"};
    const auto secondsToLoad = [&](int k) {
        const char* name = names[k];
        pScene->SetName(String(name));
        // The scene is emptied before each load, outside the load being timed. Taking the shortest
        // of five favours loads served from memory over the first read of the file.
        const double seconds = Quarrion::Tests::ShortestSecondsAfter(
            [&] { pScene->Clear(); }, [&] { EXPECT_TRUE(pScene->Load()); }, 5);
        // Both files hold the IDs 1 to 40000, so the same checks show for either that the table is
        // complete and starts with the lowest ID.
        EXPECT_EQ(pScene->GetObjectCount(), kCount) << name;
        EXPECT_EQ(pScene->GetObjectAt(0)->GetID(), 1u) << name;
        EXPECT_NE(pScene->GetObject(kCount), nullptr) << name;
        return seconds;
    };
    // The factor and the margin are those of the assertion below; the two places need to be
    // changed together.
    const auto times = Quarrion::Tests::ShortestInTurns(2.0, 0.01, secondsToLoad);
    // About the same time (many times more if the table moved at each object).
    EXPECT_LT(times.fSecond, 2.0 * times.fFirst + 0.01)
        << times.fFirst << " s ascending, " << times.fSecond << " s descending";
}

TEST_F(SceneFile, Version20KeepsTheSettingsItDoesNotStore)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    Tool({"write", ScenePath("Level"), ScenePath("Old"), "20"});
    pScene->Clear();
    // Set after Clear and different from what Furnish saved, so a load that touched these settings
    // would show. The tool writes ambient occlusion and outlines from version 29 and contrast from
    // version 32.
    pScene->SetSSAOMaster(0.125f);
    pScene->SetDepthOutlineRed(0.375f);
    pScene->SetContrastMaster(9.0f);
    pScene->SetName(String("Old"));
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ(pScene->GetSSAOMaster(), 0.125f);
    EXPECT_EQ(pScene->GetDepthOutlineRed(), 0.375f);
    EXPECT_EQ(pScene->GetContrastMaster(), 9.0f);
    // Motion blur is stored from version 25 and is not kept like the settings above: it reads
    // 0.25, neither stored nor the 0.125 of Furnish. Coloring, stored from version 15, does come
    // from the file.
    EXPECT_EQ(pScene->GetBloomMotionBlur(), 0.25f);
    EXPECT_EQ(pScene->GetBloomColoring(), 0.75f);
    EXPECT_EQ(pScene->GetMonochromeMaster(), 0.25f);
    // The UV settings are stored from version 23 and Clear leaves them alone.
    EXPECT_EQ(pScene->GetBackgroundTextureUVScale().x, 2.0f);
    // Stored from version 26, so the 0.125 of Furnish is gone and 0.03 stands in its place. The
    // visibility value below is stored from version 10 and is read.
    EXPECT_EQ(pScene->GetPerPixelLightingMinScreenSize(), 0.03f);
    EXPECT_EQ(pScene->GetVisibilityValue(2), 1.0f);
    EXPECT_EQ(pScene->GetSkyBoxTexture(Scene::kSkyBoxPositiveZ), Texture("PZ"));
    EXPECT_EQ(pScene->GetObjectCount(), 6u);
    // The version is byte 7, after four bytes of length and three of tag. It is still 20, so
    // loading this version does not rewrite the file.
    EXPECT_EQ(ReadWholeFile(ScenePath("Old"))[7], 20);
}

TEST_F(SceneFile, Version6IsReadFromTheOldListsAndRewrittenAtOnce)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    // The tool puts all records into the first of the seven lists and writes a count of 0 for the
    // other six.
    Tool({"write", ScenePath("Level"), ScenePath("Ancient"), "6"});
    pScene->Clear();
    pScene->SetName(String("Ancient"));
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_NE(pScene->GetActiveCamera(), nullptr);
    // Tags are stored from version 12, so none can come back, while the active camera is stored
    // from version 6.
    EXPECT_EQ(pScene->GetObjectTagCount(), 0u);
    EXPECT_EQ(pScene->GetFogColor().GetRGBA(), 0x11223344u);
    // The test does not save under this name, so a version byte of 33 means that the load itself
    // wrote the file.
    const std::string rewritten = ReadWholeFile(ScenePath("Ancient"));
    ASSERT_GT(rewritten.size(), 8u);
    EXPECT_EQ(rewritten[7], 33);
}

TEST_F(SceneFile, HeaderChecksRefuseBadTagsAndOnlyWarnAboutNewerVersions)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    std::string bytes = ReadWholeFile(ScenePath("Level"));
    std::string newer = bytes;
    // One above the version the engine writes. The rest keeps the layout of version 33, so the
    // objects can still be read.
    newer[7] = 34;
    oFolder.WriteFile("Scenes/Newer.scn", newer);
    std::string badTag = bytes;
    // Byte 4 is the first letter of the tag, after the four bytes of its length.
    badTag[4] = 'Q';
    oFolder.WriteFile("Scenes/Bad.scn", badTag);

    pScene->Clear();
    pScene->SetName(String("Newer"));
    oRecorder.Clear();
    EXPECT_TRUE(pScene->Load());
    EXPECT_EQ(pScene->GetObjectCount(), 6u);
    // The newer version gives exactly one warning and the load goes on; the bad tag below gives
    // one as well but ends the load.
    EXPECT_EQ(oRecorder.Names("warning: Trying").size(), 1u);

    pScene->Clear();
    pScene->SetName(String("Bad"));
    oRecorder.Clear();
    EXPECT_FALSE(pScene->Load());
    EXPECT_EQ(pScene->GetObjectCount(), 0u);
    EXPECT_FALSE(pScene->IsLoaded());
    std::vector<std::string> warnings = oRecorder.Names("warning: Trying");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("with a bad magic number"), std::string::npos);

    pScene->Clear();
    pScene->SetName(String("Missing"));
    EXPECT_FALSE(pScene->Load());
    pScene->SetName(String(""));
    EXPECT_FALSE(pScene->Load());
    EXPECT_FALSE(pScene->Save());
}

TEST_F(SceneFile, CountsBeyondTheBytesLeftFailTheLoad)
{
    using Quarrion::Tests::ByteWriter;
    ByteWriter file;
    file.Header("TwX", 30).Section(ByteWriter().U32(0).sBytes);
    // In version 30, twelve sections stand between the references and the object count:
    // visibility, fog, levels, saturation, bloom, monochrome, ambient occlusion, outlines,
    // ambient, background, skybox and shadow. Contrast and ocean come with later versions.
    for (int i = 0; i < 12; ++i)
        file.Section("");
    // Claims more than a billion objects although the file ends right here.
    file.U32(0x40000000);
    oFolder.WriteFile("Scenes/Huge.scn", file.sBytes);
    pScene->SetName(String("Huge"));
    oRecorder.Clear();
    EXPECT_FALSE(pScene->Load());
    EXPECT_EQ(pScene->GetObjectCount(), 0u);
    EXPECT_FALSE(oRecorder.Names("warning: Scene 'Huge' : object count").empty());

    // A tag count larger than its section only drops the tags.
    ByteWriter tagged;
    tagged.Header("TwX", 30).Section(ByteWriter().U32(0).sBytes);
    for (int i = 0; i < 12; ++i)
        tagged.Section("");
    // No objects, a camera ID, then a tag section that claims 1000 tags and ends after the count.
    tagged.U32(0).U32(0xFFFFFFFF).Section(ByteWriter().U32(1000).sBytes);
    // The six sections after the tags: navigation, sound, lightmap, terrain, sectors and edition.
    for (int i = 0; i < 6; ++i)
        tagged.Section("");
    oFolder.WriteFile("Scenes/Tagged.scn", tagged.sBytes);
    pScene->SetName(String("Tagged"));
    // The count lies inside a section with its own length, so the reader still knows where the
    // next one starts; the object count has no such frame.
    EXPECT_TRUE(pScene->Load());
    EXPECT_EQ(pScene->GetObjectTagCount(), 0u);
}

TEST_F(SceneFile, FolderPartSelectsThePackFolderOnLoadAndTheScenesFolderOnSave)
{
    Furnish();
    ASSERT_TRUE(pScene->Save());
    std::filesystem::create_directories(oFolder.Join("Town/Scenes"));
    // The save goes to this folder, so it is made beforehand, apart from the one the load reads.
    std::filesystem::create_directories(oFolder.Join("Scenes/Town"));
    oFolder.WriteFile("Town/Scenes/Main.scn", ReadWholeFile(ScenePath("Level")));
    pScene->Clear();
    pScene->SetName(String("Town/Main"));
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ(pScene->GetObjectCount(), 6u);
    ASSERT_TRUE(pScene->Save());
    // The name Town/Main was read from Town/Scenes/Main.scn but is written to
    // Scenes/Town/Main.scn, which did not exist before the save.
    EXPECT_TRUE(std::filesystem::exists(oFolder.Join("Scenes/Town/Main.scn")));

    pScene->Clear();
    pScene->SetName(String("../Outside"));
    oRecorder.Clear();
    EXPECT_FALSE(pScene->Load());
    EXPECT_FALSE(pScene->Save());
    // One warning from the load and one from the save: a name that climbs out of the folder is
    // refused in both directions.
    EXPECT_EQ(oRecorder.Names("warning: Refused").size(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
