/*
 * Tests how the scene's lightmap manager turns raw pixels into textures, ties them to the mesh
 * instances of shapes, and writes and reads them as a section of bytes or as TGA images. One
 * templated fixture builds the scene, device, cube mesh and log capture, and its two aliases run
 * the tests in an editor scene, where pixels are kept, or a player scene, where only the texture
 * is. Tests add lightmaps through the manager, then compare device texels, kept pixels and file
 * bytes with literals. Python scripts read the files independently, so a fault shared by the
 * engine's writer and reader would still show.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "SceneTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using Lightmap = SceneLightmapManager::Lightmap;

// Null gives an empty string, so a lightmap without pixels fails a comparison instead of crashing
// the test. The size is taken on trust: the pointer must have that many bytes behind it.
std::string Bytes(const uint8_t* data, size_t size)
{
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The RGBA texels the device holds for a texture; empty when it holds none.
std::string DeviceTexels(const GFXTexture* texture)
{
    const std::vector<uint8_t> texels = Quarrion::Tests::ReadTextureLevel(texture, 0);
    return std::string(texels.begin(), texels.end());
}

// Shapes with a cube mesh whose instances carry lightmap coordinates for chosen
// subsets, in a scene of the fixture's kernel mode, with a device for their textures.
template <typename Base>
class LightmapFixtureOf : public Base
{
protected:
    // The base comes first because it makes the scene that the manager is taken from. The device
    // has to be open before a test adds a lightmap, since adding one creates its texture.
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(oDevice));
        pCube = new GFXMesh();
        for (const auto& face : Quarrion::Tests::CubeFaces())
            ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pCube, face));
        pManager = this->pScene->GetLightmapManager();
        ASSERT_NE(pManager, nullptr);
        // Capturing starts last, so messages logged while the device and the cube were being set
        // up are not in the list.
        oLog.emplace();
    }
    // The scene is emptied while the cube and the device still exist, because its shapes have
    // instances of the cube and textures on the device. Only then does the fixture release its own
    // cube and shut the device down.
    void TearDown() override
    {
        if (this->pScene)
            this->pScene->Clear();
        pCube->Release();
        oLog.reset();
        oDevice.Shutdown();
        Base::TearDown();
    }
    // A shape with the cube, with lightmap coordinates for subset 1 unless told not to.
    Object* Shape(bool withUVs = true)
    {
        // A null result means that the object or its mesh instance could not be made. Tests use
        // the pointer without checking it.
        Object* object = this->Create(Object::kTypeShape);
        if (!object || !object->GetShapeAttributes()->CreateMeshInstance(pCube))
            return nullptr;
        if (withUVs)
            GiveLightmapUVs(object, {false, true});
        return object;
    }
    // Reads into the object's mesh instance a record whose lightmap part holds a
    // buffer for each subset marked true (its mesh stays).
    void GiveLightmapUVs(Object* object, const std::vector<bool>& subsets)
    {
        // A present subset takes 39 bytes: the 255 marker, a count of 4, two single bytes and 32
        // bytes of data. For {false, true} the part is therefore 4 + 1 + 39 = 44 bytes long. The
        // list may name more subsets than the mesh has, which one test uses on purpose.
        ByteWriter lightmaps;
        lightmaps.U32(static_cast<uint32_t>(subsets.size()));
        for (bool present : subsets)
            if (present)
                lightmaps.U8(255).U32(4).U8(8).U8(7).Raw(std::string(32, '\1').data(), 32);
            else
                lightmaps.U8(0);
        ByteWriter record;
        record.U32(0).U8(255).Section(ByteWriter().Text("")).Section(ByteWriter().U32(0));
        record.Section(ByteWriter().U32(0)).Section(lightmaps);
        File file;
        // The running number gives a new file name per call, so a test can prepare several shapes
        // without overwriting an earlier record.
        const std::string path = this->oFolder.WriteFile("instance" + std::to_string(iFiles++), record.sBytes);
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        // Records up to version 23 drop lightmap coordinates that no material uses.
        ASSERT_TRUE(object->GetShapeAttributes()->GetMeshInstance()->Load(file, 24));
    }
    GFXMeshInstance* Instance(Object* object) { return object->GetShapeAttributes()->GetMeshInstance(); }

    // Saving is not a read-only step: the manager drops entries that nothing draws with, so the
    // lightmap count may be lower afterwards. The file is closed before it is read back, so that
    // the bytes are complete.
    std::string SaveSection()
    {
        const std::string path = this->oFolder.Join("lightmaps" + std::to_string(iFiles++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(pManager->Save(file));
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }
    // Expects success and an undamaged file for malformed bytes too. The manager has to deal with
    // bad entries through warnings, without failing the load of the file around them.
    void LoadSection(const std::string& bytes)
    {
        const std::string path = this->oFolder.WriteFile("bytes" + std::to_string(iFiles++), bytes);
        File file;
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        EXPECT_TRUE(pManager->Load(file));
        EXPECT_FALSE(file.IsDamaged());
    }

    // The fixture holds its own reference for the whole test and gives it up in TearDown, after
    // the scene has been cleared.
    GFXMesh* pCube = nullptr;
    SceneLightmapManager* pManager = nullptr;
    // Optional so that capturing can start late in SetUp and stop at a chosen point in TearDown,
    // not with the fixture's own lifetime.
    std::optional<Quarrion::Tests::LogCapture> oLog;
    GFXDevice oDevice;
    // Shared by the helpers that write files; it only grows, so names stay unique within a test.
    int iFiles = 0;
};

using EditorLightmaps = LightmapFixtureOf<EditorSceneFixture>;
using PlayerLightmaps = LightmapFixtureOf<SceneFixture>;

// Four pixels of three bytes. Lengths are passed explicitly for these constants because a plain C
// string ends at the first zero byte: k565 below would be cut to its first 4 bytes.
const std::string kRGB = std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12); // 2 x 2
// R5G6B5 white, a dark grey, pure red and pure blue, little-endian.
const std::string k565 = std::string("\xFF\xFF\x41\x08\x00\xF8\x1F\x00", 8);

// Gives lower-case digits, as Python's bytes.hex() does, so the results can be compared as text.
// The loop variable is unsigned for a reason: 0x80 as a signed char would print as ffffff80 and be
// cut to "ff" by the three-byte buffer.
std::string Hex(const std::string& bytes)
{
    std::string out;
    char digits[3];
    for (unsigned char c : bytes)
    {
        std::snprintf(digits, sizeof(digits), "%02x", c);
        out += digits;
    }
    return out;
}

// The pointer is valid only while the string lives and is unchanged. No length goes with it, so
// the string must hold as many bytes as the size and format given beside it call for.
const uint8_t* Data(const std::string& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// A python reader of the lightmap section: per entry "id format width height size",
// then the inflated pixels in hex.
const char* const kSectionReader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
version, count = struct.unpack_from('<BI', data, 0); at = 5
print(version, count)
for i in range(count):
    oid, fmt, w, h, size = struct.unpack_from('<IBHHI', data, at); at += 13
    pixels = b''
    if size:
        n = struct.unpack_from('<I', data, at)[0]; at += 4
        pixels = zlib.decompress(data[at:at + n]); at += n
        assert len(pixels) == size
    print(oid, fmt, w, h, size, pixels.hex())
assert at == len(data)
)PY";

TEST_F(EditorLightmaps, EachFormatGivesItsTextureAndKeepsItsPixels)
{
    Object* rgb = Shape();
    Object* packed = Shape();
    Object* other = Shape();
    ASSERT_TRUE(pManager->AddLightmap(rgb->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    ASSERT_TRUE(pManager->AddLightmap(packed->GetID(), SceneLightmapManager::kLightmapFormatR5G6B5, 2, 2, Data(k565)));
    // The value 2 is neither of the two named formats. The call still succeeds and the entry is
    // stored.
    ASSERT_TRUE(pManager->AddLightmap(other->GetID(), static_cast<SceneLightmapManager::LightmapFormat>(2), 2, 2,
                                      Data(kRGB)));

    const Lightmap* first = pManager->GetLightmap(rgb->GetID());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Instance(rgb)->GetLightMapTexture(), first->pTexture);
    // The device gets four bytes per texel, so an alpha of FF follows each RGB triple; the pixels
    // kept by the manager stay at three.
    EXPECT_EQ(DeviceTexels(first->pTexture),
              std::string("\x10\x20\x30\xFF\x40\x50\x60\xFF\x70\x80\x90\xFF\xA0\xB0\xC0\xFF", 16));
    EXPECT_EQ(Bytes(first->pPixels, 12), kRGB);

    // 16-bit pixels are expanded for the texture only.
    const Lightmap* second = pManager->GetLightmap(packed->GetID());
    // Five-bit channels are shifted left by 3 and the six-bit one by 2, with the low bits left at
    // zero. White therefore becomes F8 FC F8, not FF FF FF, and the grey 0x0841, with channels 1,
    // 2 and 1, becomes 08 08 08.
    EXPECT_EQ(DeviceTexels(second->pTexture),
              std::string("\xF8\xFC\xF8\xFF\x08\x08\x08\xFF\xF8\x00\x00\xFF\x00\x00\xF8\xFF", 16));
    EXPECT_EQ(Bytes(second->pPixels, 8), k565);

    // Other formats make no texture; their pixels count one byte each.
    const Lightmap* third = pManager->GetLightmap(other->GetID());
    // The entry has a texture object, but nothing was created on the device for it, and the mesh
    // instance is not given it.
    EXPECT_EQ(third->pTexture->GetHardwareHandle(), 0u);
    EXPECT_EQ(Instance(other)->GetLightMapTexture(), nullptr);
    // At one byte per pixel, 2 x 2 pixels are 4 bytes, so only the start of the source is
    // compared.
    EXPECT_EQ(Bytes(third->pPixels, 4), kRGB.substr(0, 4));
}

TEST_F(EditorLightmaps, ObjectsWithoutAMeshGetNoLightmapAndLoseTheirOldOne)
{
    Object* shape = Shape();
    Object* plain = Create(0);
    Object* bare = Create(Object::kTypeShape);
    const uint32_t missing = 9999;
    // Three ways to have no mesh instance: an object that is not a shape, a shape that was never
    // given a mesh, and an id that belongs to no object.
    for (uint32_t id : {plain->GetID(), bare->GetID(), missing})
        EXPECT_FALSE(pManager->AddLightmap(id, SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB))) << id;
    ASSERT_TRUE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    shape->GetShapeAttributes()->DestroyMeshInstance();
    // The refused call must not leave the earlier entry behind: the count is 0 afterwards although
    // the first call succeeded.
    EXPECT_FALSE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    EXPECT_EQ(pManager->GetLightmapCount(), 0u);
}

TEST_F(EditorLightmaps, SecondLightmapReplacesTheFirst)
{
    Object* shape = Shape();
    ASSERT_TRUE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    ASSERT_TRUE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatR5G6B5, 2, 2, Data(k565)));
    EXPECT_EQ(pManager->GetLightmapCount(), 1u);
    EXPECT_EQ(pManager->GetLightmap(shape->GetID())->eFormat, SceneLightmapManager::kLightmapFormatR5G6B5);
    // The instance must follow the replacement, or it would go on drawing with the texture of the
    // entry that was replaced.
    EXPECT_EQ(Instance(shape)->GetLightMapTexture(), pManager->GetLightmap(shape->GetID())->pTexture);
}

TEST_F(EditorLightmaps, SectionsRoundTripInAscendingObjectOrder)
{
    Object* a = Shape();
    Object* b = Shape();
    // The object created later is added first, so the ascending order in the file cannot come from
    // the order of insertion.
    ASSERT_TRUE(pManager->AddLightmap(b->GetID(), SceneLightmapManager::kLightmapFormatR5G6B5, 2, 2, Data(k565)));
    ASSERT_TRUE(pManager->AddLightmap(a->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    const std::string bytes = SaveSection();
    const std::string path = oFolder.WriteFile("section", bytes);
    std::optional<std::string> read = Quarrion::Tests::RunPython(oFolder, kSectionReader, {path});
    ASSERT_TRUE(read.has_value());
    // The first line is version 2 with 2 entries. The sizes are those of the inflated pixels: 2 x
    // 2 x 3 = 12 for RGB24 and 2 x 2 x 2 = 8 for R5G6B5.
    EXPECT_EQ(*read, "2 2\n" + std::to_string(a->GetID()) + " 0 2 2 12 " + Hex(kRGB) + "\n" +
                         std::to_string(b->GetID()) + " 1 2 2 8 " + Hex(k565) + "\n");

    pManager->Clear();
    LoadSection(bytes);
    ASSERT_EQ(pManager->GetLightmapCount(), 2u);
    EXPECT_EQ(Bytes(pManager->GetLightmap(a->GetID())->pPixels, 12), kRGB);
    EXPECT_EQ(Bytes(pManager->GetLightmap(b->GetID())->pPixels, 8), k565);
    // Saving the loaded lightmaps again must give identical bytes, which covers order, formats and
    // compression in one comparison.
    EXPECT_EQ(SaveSection(), bytes);
}

TEST_F(EditorLightmaps, SavingDropsLightmapsThatNothingDrawsWith)
{
    Object* kept = Shape();
    Object* noUVs = Shape(false);
    Object* uvsPastTheMesh = Shape(false);
    // Only the seventh subset has coordinates, one past the six faces of the cube, so no subset
    // that is drawn can use them.
    GiveLightmapUVs(uvsPastTheMesh, {false, false, false, false, false, false, true});
    Object* gone = Shape();
    for (Object* object : {kept, noUVs, uvsPastTheMesh, gone})
        ASSERT_TRUE(
            pManager->AddLightmap(object->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    // The id is read before the removal, because the object must not be used after it.
    const uint32_t goneID = gone->GetID();
    pScene->RemoveObject(gone, false);
    // Called for its effect on the manager; the bytes are not needed here.
    SaveSection();
    EXPECT_EQ(pManager->GetLightmapCount(), 1u);
    EXPECT_NE(pManager->GetLightmap(kept->GetID()), nullptr);
    EXPECT_EQ(pManager->GetLightmap(goneID), nullptr);
}

TEST_F(EditorLightmaps, EntriesWhosePixelsDoNotFitAreSkipped)
{
    Object* a = Shape();
    Object* b = Shape();
    Object* c = Shape();
    // Raw pixels in sections of versions 0 and 1, compressed blocks from version 2.
    ByteWriter section;
    // Three entries of 2 x 2 pixels. The first holds 5 bytes where RGB24 needs 12, the second is
    // right, and the third has none. The reader must step over the 5 bad bytes to find the second
    // entry.
    section.U8(1).U32(3);
    section.U32(a->GetID()).U8(0).U16(2).U16(2).U32(5).Raw("abcde", 5);
    section.U32(b->GetID()).U8(0).U16(2).U16(2).U32(12).Raw(kRGB.data(), 12);
    section.U32(c->GetID()).U8(1).U16(2).U16(2).U32(0);
    const size_t warnings = oLog->Warnings().size();
    LoadSection(section.sBytes);
    EXPECT_EQ(pManager->GetLightmap(a->GetID()), nullptr);
    ASSERT_NE(pManager->GetLightmap(b->GetID()), nullptr);
    EXPECT_EQ(Bytes(pManager->GetLightmap(b->GetID())->pPixels, 12), kRGB);
    EXPECT_EQ(pManager->GetLightmap(c->GetID()), nullptr);
    // Just one warning: the entry with a size of zero is skipped silently, as that is what a
    // player scene saves.
    ASSERT_EQ(oLog->Warnings().size(), warnings + 1);
    EXPECT_EQ(oLog->Warnings().back().sText, "Lightmap of object " + std::to_string(a->GetID()) +
                                             " holds 5 bytes for 2x2 pixels, skipping it");
}

TEST_F(EditorLightmaps, TruncatedSectionsEndQuietlyWithAWarning)
{
    Object* a = Shape();
    // Each case promises more than follows: 1000 entries with none present, 12 raw bytes with none
    // present, a block of 50 bytes with none present, and 65535 x 65535 = 4294836225 bytes out of
    // a block of 1 byte. The u suffix keeps that product unsigned, since it does not fit a signed
    // 32-bit int.
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"count past the bytes", ByteWriter().U8(2).U32(1000).sBytes},
        {"raw pixels past the end", ByteWriter().U8(1).U32(1).U32(a->GetID()).U8(0).U16(2).U16(2).U32(12).sBytes},
        {"block past the end", ByteWriter().U8(2).U32(1).U32(a->GetID()).U8(0).U16(2).U16(2).U32(12).U32(50).sBytes},
        {"inflation beyond any block",
         ByteWriter().U8(2).U32(1).U32(a->GetID()).U8(0).U16(0xFFFF).U16(0xFFFF).U32(0xFFFF * 0xFFFFu).U32(1).U8(0).sBytes},
    };
    for (const Case& c : cases)
    {
        // Counted anew for each case, so a warning from an earlier case cannot satisfy a later
        // one.
        const size_t warnings = oLog->Warnings().size();
        LoadSection(c.bytes);
        EXPECT_EQ(pManager->GetLightmapCount(), 0u) << c.name;
        EXPECT_GT(oLog->Warnings().size(), warnings) << c.name;
    }
}

TEST_F(PlayerLightmaps, ThePlayerKeepsTexturesOnlyAndSavesNoPixels)
{
    Object* shape = Shape();
    ASSERT_TRUE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 2, 2, Data(kRGB)));
    const Lightmap* lightmap = pManager->GetLightmap(shape->GetID());
    // No pixels are kept once the texture exists. That is why the export below is refused and the
    // section holds no pixel block.
    EXPECT_EQ(lightmap->pPixels, nullptr);
    EXPECT_EQ(Instance(shape)->GetLightMapTexture(), lightmap->pTexture);
    EXPECT_FALSE(pManager->ExportLightmapToFile(shape->GetID(), String(oFolder.Join("out.tga").c_str())));
    const std::string bytes = SaveSection();
    // The entry keeps its id, format and dimensions, but its size is 0 and nothing follows it.
    EXPECT_EQ(bytes, ByteWriter().U8(2).U32(1).U32(shape->GetID()).U8(0).U16(2).U16(2).U32(0).sBytes);
    pManager->Clear();
    LoadSection(bytes);
    // An entry without pixels is skipped on loading, so a section saved by the player brings no
    // lightmaps back.
    EXPECT_EQ(pManager->GetLightmapCount(), 0u);
    // The instance keeps the texture it was given.
    EXPECT_NE(Instance(shape)->GetLightMapTexture(), nullptr);
}

TEST_F(PlayerLightmaps, ExpansionsTooLargeForThirtyTwoBitsAreRefused)
{
    // 65535 x 32767 R5G6B5 values fit a 32-bit size; their 3-byte colours do not. Only
    // the first pixels exist: the expansion must stop before reading them.
    Object* shape = Shape();
    const size_t warnings = oLog->Warnings().size();
    // 65535 x 32767 is 2147385345 pixels: 4294770690 bytes at two each, just below 2^32, but
    // 6442156035 at three each. The lightmap is still accepted; it only goes without a texture.
    ASSERT_TRUE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatR5G6B5, 65535, 32767,
                                      Data(k565)));
    EXPECT_EQ(Instance(shape)->GetLightMapTexture(), nullptr);
    ASSERT_EQ(oLog->Warnings().size(), warnings + 1);
    EXPECT_EQ(oLog->Warnings().back().sText, "Lightmap of 65535x32767 pixels is too large to expand");
}

TEST_F(EditorLightmaps, ImportsTooLargeForThirtyTwoBitsAreRefused)
{
    Object* shape = Shape();
    // A TGA header of 65535 x 65535 24-bit pixels, and a few bytes.
    std::string tga(18, '\0');
    // Type 2 is uncompressed true colour, bytes 12 to 15 are the width and height, and byte 16 is
    // the depth in bits. The pixels would take 65535 x 65535 x 3 = 12884508675 bytes, so the
    // import must give up on the dimensions alone; the file has 30 bytes.
    tga[2] = 2;
    tga[12] = tga[13] = tga[14] = tga[15] = '\xFF';
    tga[16] = 24;
    tga += std::string(12, '\x40');
    const std::string path = oFolder.WriteFile("huge.tga", tga);
    const size_t warnings = oLog->Warnings().size();
    EXPECT_FALSE(pManager->ImportLightmapFromFile(shape->GetID(), String(path.c_str())));
    EXPECT_EQ(pManager->GetLightmap(shape->GetID()), nullptr);
    ASSERT_EQ(oLog->Warnings().size(), warnings + 1);
    EXPECT_EQ(oLog->Warnings().back().sText, "Lightmap of 65535x65535 pixels is too large to expand");
}

// TGA files are checked with Pillow, which stores rows top first.
const char* const kTGATool = R"PY(
import sys
from PIL import Image
if sys.argv[1] == 'read':
    image = Image.open(sys.argv[2])
    print(image.mode, image.size[0], image.size[1], image.tobytes().hex())
else:
    mode, w, h, rle = sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == 'rle'
    Image.frombytes(mode, (w, h), bytes.fromhex(sys.argv[7])).save(sys.argv[2], compression='tga_rle' if rle else None)
)PY";

// Rows reversed: the engine's pixels start with the bottom row, Pillow's with the top.
std::string FlipRows(const std::string& pixels, size_t rowSize)
{
    std::string out;
    // With 12 bytes and rows of 6, this takes bytes 6 to 11, then 0 to 5, and stops at 0. Testing
    // against the row size before subtracting keeps the unsigned position from wrapping. The row
    // size must not be 0, or the loop would never end.
    for (size_t at = pixels.size(); at >= rowSize; at -= rowSize)
        out += pixels.substr(at - rowSize, rowSize);
    return out;
}

TEST_F(EditorLightmaps, ExportedFilesAreTGAImagesOfTheColours)
{
    Object* rgb = Shape();
    Object* packed = Shape();
    // 3 x 2 with a run, so that both packet kinds appear.
    const std::string pixels = std::string("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12", 18);
    ASSERT_TRUE(pManager->AddLightmap(rgb->GetID(), SceneLightmapManager::kLightmapFormatRGB24, 3, 2, Data(pixels)));
    ASSERT_TRUE(pManager->AddLightmap(packed->GetID(), SceneLightmapManager::kLightmapFormatR5G6B5, 2, 2, Data(k565)));
    const std::string first = oFolder.Join("first.tga");
    const std::string second = oFolder.Join("second.tga");
    ASSERT_TRUE(pManager->ExportLightmapToFile(rgb->GetID(), String(first.c_str())));
    ASSERT_TRUE(pManager->ExportLightmapToFile(packed->GetID(), String(second.c_str())));
    // A failed script gives an empty string here, so it shows up as a mismatch. Rows are 3 x 3 = 9
    // bytes long.
    EXPECT_EQ(Quarrion::Tests::RunPython(oFolder, kTGATool, {"read", first}).value_or(""),
              "RGB 3 2 " + Hex(FlipRows(pixels, 9)) + "\n");
    // The file holds the expanded colours, not the 16-bit values: the same triples as on the
    // device, without alpha, in rows of 6 bytes.
    EXPECT_EQ(Quarrion::Tests::RunPython(oFolder, kTGATool, {"read", second}).value_or(""),
              "RGB 2 2 " + Hex(FlipRows(std::string("\xF8\xFC\xF8\x08\x08\x08\xF8\x00\x00\x00\x00\xF8", 12), 6)) + "\n");
    EXPECT_FALSE(pManager->ExportLightmapToFile(9999, String(first.c_str())));
}

TEST_F(EditorLightmaps, ImportsTakeTwentyFourBitTGAFilesOnly)
{
    Object* shape = Shape();
    // Starting with a 16-bit lightmap makes the change of format visible on the first import.
    ASSERT_TRUE(pManager->AddLightmap(shape->GetID(), SceneLightmapManager::kLightmapFormatR5G6B5, 2, 2, Data(k565)));
    const std::string topFirst = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);
    for (const char* packing : {"raw", "rle"})
    {
        const std::string path = oFolder.Join(std::string(packing) + ".tga");
        ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kTGATool, {"write", path, "RGB", "2", "2", packing, Hex(topFirst)})
                        .has_value());
        ASSERT_TRUE(pManager->ImportLightmapFromFile(shape->GetID(), String(path.c_str()))) << packing;
        const Lightmap* lightmap = pManager->GetLightmap(shape->GetID());
        // Stored as the 24-bit pixels it is, whatever the format it replaced.
        EXPECT_EQ(lightmap->eFormat, SceneLightmapManager::kLightmapFormatRGB24) << packing;
        // Pillow is given the top row first, so the engine must hold bytes 07 to 0C before 01 to
        // 06. Both packings have to lead to the same pixels.
        EXPECT_EQ(Bytes(lightmap->pPixels, 12), FlipRows(topFirst, 6)) << packing;
    }
    const std::string alpha = oFolder.Join("alpha.tga");
    // An RGBA image is written with 32 bits per pixel, which the import does not take.
    ASSERT_TRUE(
        Quarrion::Tests::RunPython(oFolder, kTGATool, {"write", alpha, "RGBA", "1", "1", "raw", "01020304"}).has_value());
    const Lightmap* before = pManager->GetLightmap(shape->GetID());
    EXPECT_FALSE(pManager->ImportLightmapFromFile(shape->GetID(), String(alpha.c_str())));
    // Comparing pointers shows that the refused import left the very same entry in place and did
    // not rebuild an equal one.
    EXPECT_EQ(pManager->GetLightmap(shape->GetID()), before);
    EXPECT_FALSE(pManager->ImportLightmapFromFile(shape->GetID(), String(oFolder.Join("none.tga").c_str())));
    EXPECT_NE(pManager->GetLightmap(shape->GetID()), nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
