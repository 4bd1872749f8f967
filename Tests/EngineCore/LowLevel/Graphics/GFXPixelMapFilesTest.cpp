// Pixel maps with files: their own ".pmp" file, brushes decoded from the image files of
// textures (written by Pillow, or byte by byte for DDS), the TGA and JPEG export read
// back by Pillow, cache files through the fake cache host, and the filters.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/FakeCacheHost.h"
#include "Support/GFXTestTextures.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/JPEGScanWriter.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using namespace Quarrion::Tests::Images;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;

class PixelMapFiles : public GFXTextureKernelFixture
{
protected:
    void SetUp() override
    {
        GFXTextureKernelFixture::SetUp();
        std::filesystem::create_directories(oFolder.Join("Resources/PixelMaps"));
    }

    GFXPixelMap* NewMap(const char* name, uint16_t width = 0, uint16_t height = 0)
    {
        auto* map = Keep(static_cast<GFXPixelMap*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap)));
        if (map)
        {
            map->SetName(String(name));
            if (width)
            {
                EXPECT_TRUE(map->Resize(width, height));
            }
        }
        return map;
    }
    // Fills the map with the pixels (R, G, B, A, row 0 first).
    static void Fill(GFXPixelMap* map, const Pixels& pixels)
    {
        ASSERT_TRUE(map->Lock());
        for (uint16_t y = 0; y < map->GetHeight(); ++y)
            for (uint16_t x = 0; x < map->GetWidth(); ++x)
            {
                const unsigned char* p = &pixels[(size_t(y) * map->GetWidth() + x) * 4];
                ASSERT_TRUE(map->SetPixel(x, y, (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]));
            }
        map->Unlock();
    }
    static Pixels PixelsOf(const GFXPixelMap* map)
    {
        return Pixels(map->GetPixels(), map->GetPixels() + size_t(map->GetWidth()) * map->GetHeight() * 4);
    }
    static Pixels BrushPixels(const GFXPixelMap::Brush* brush)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(brush->aPixels.GetItems());
        return Pixels(bytes, bytes + size_t(brush->iWidth) * brush->iHeight * 4);
    }
    std::string WriteTexture(const std::string& file, const Pixels& bytes)
    {
        return oFolder.WriteFile("Resources/Textures/" + file, std::string(bytes.begin(), bytes.end()));
    }
};

// ---------------------------------------------------------------------------------
// The pixel map file

TEST_F(PixelMapFiles, TheFileHoldsFlagsAndSizeAndLoadingSizesTheMap)
{
    GFXPixelMap* saved = NewMap("Canvas", 5, 3);
    saved->SetMapFlags(0x0000A5C3);
    ASSERT_TRUE(saved->Save());
    const std::string bytes = ReadWholeFile(oFolder.Join("Resources/PixelMaps/Canvas.pmp"));
    EXPECT_EQ(Hex(ToPixels(bytes)), "03000000547758"
                                    "01"
                                    "c3a50000"
                                    "0500"
                                    "0300");
    GFXPixelMap* loaded = NewMap("Canvas");
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(loaded->GetMapFlags(), 0xA5C3u);
    EXPECT_EQ(loaded->GetWidth(), 5);
    EXPECT_EQ(loaded->GetHeight(), 3);
    EXPECT_EQ(PixelsOf(loaded), Pixels(5 * 3 * 4, 0));
    uint16_t box[4] = {};
    loaded->GetDirtyRectangle(box[0], box[1], box[2], box[3]);
    EXPECT_EQ((std::vector<uint16_t>(box, box + 4)), (std::vector<uint16_t>{0, 0, 5, 3}));
    EXPECT_EQ(loaded->GetFlags() & Resource::kFlagModified, 0u);

    // Reloading takes a texture of its own again.
    GFXTexture* before = loaded->GetTexture();
    before->AddRef();
    ASSERT_TRUE(loaded->Reload());
    EXPECT_NE(loaded->GetTexture(), before);
    EXPECT_EQ(loaded->GetTexture()->GetWidth(), 5);
    before->Release();
    EXPECT_TRUE(loaded->Lock());
}

TEST_F(PixelMapFiles, ATruncatedOrForeignFileIsRefused)
{
    LogCapture log;
    oFolder.WriteFile("Resources/PixelMaps/Short.pmp", std::string("\x03\0\0\0TwX\x01\x01\0\0\0\x05\0", 14));
    oFolder.WriteFile("Resources/PixelMaps/Foreign.pmp", std::string("\x03\0\0\0AbC\x01\0\0\0\0\x05\0\x03\0", 16));
    GFXPixelMap* map = NewMap("Short", 2, 2);
    EXPECT_FALSE(map->Load());
    EXPECT_EQ(map->GetWidth(), 2) << "the map keeps its size";
    map->SetName(String("Foreign"));
    EXPECT_FALSE(map->Load());
    EXPECT_EQ(map->GetWidth(), 2);
    EXPECT_GE(log.Warnings().size(), 2u);
}

// ---------------------------------------------------------------------------------
// Brushes from image files

Pixels DDSDXT1(uint32_t width, uint32_t height, const Pixels& blocks)
{
    Pixels file(128, 0);
    auto put = [&file](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            file[at + k] = static_cast<unsigned char>(value >> (8 * k));
    };
    std::memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(12, height);
    put(16, width);
    put(28, 1);
    put(76, 32);
    put(80, 0x4);
    std::memcpy(file.data() + 84, "DXT1", 4);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

TEST_F(PixelMapFiles, BrushesAreDecodedFromTheTexturesImageFiles)
{
    GFXPixelMap* map = NewMap("Canvas", 8, 8);
    // A run-length TGA with alpha: the brush holds its rows bottom first.
    const Pixels picture = TestPicture(3, 2, 4);
    ASSERT_TRUE(PillowEncode(oFolder, oFolder.Join("Resources/Textures/Stamp.tga"), "TGA", "RGBA", 3, 2, picture,
                             {"compression=tga_rle"}));
    ASSERT_TRUE(map->CreateBrushFromTexture(String("Tga"), String("Stamp")));
    const GFXPixelMap::Brush* brush = map->GetBrush(String("Tga"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->iWidth, 3);
    EXPECT_EQ(brush->iHeight, 2);
    EXPECT_EQ(Hex(BrushPixels(brush)), Hex(FlipRows(picture, 3 * 4)));

    // A JPEG has no alpha: the brush's is opaque.
    const Pixels grey(8 * 4 * 3, 120);
    ASSERT_TRUE(PillowEncode(oFolder, oFolder.Join("Resources/Textures/Photo.jpg"), "JPEG", "RGB", 8, 4, grey,
                             {"quality=95"}));
    ASSERT_TRUE(map->CreateBrushFromTexture(String("Jpg"), String("Photo")));
    brush = map->GetBrush(String("Jpg"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->iWidth, 8);
    EXPECT_EQ(brush->iHeight, 4);
    for (size_t i = 0; i < brush->aPixels.GetCount(); ++i)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&brush->aPixels[uint32_t(i)]);
        EXPECT_NEAR(p[0], 120, 2) << i;
        EXPECT_NEAR(p[2], 120, 2) << i;
        EXPECT_EQ(p[3], 255) << i;
    }

    // A DXT1 block of pure red (5-6-5 0xF800 over black, every index 0); in the player
    // a DDS file comes before a TGA file of the same name.
    const Pixels block = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    WriteTexture("Red.dds", DDSDXT1(4, 4, block));
    ASSERT_TRUE(PillowEncode(oFolder, oFolder.Join("Resources/Textures/Red.tga"), "TGA", "RGBA", 3, 2, picture));
    ASSERT_TRUE(map->CreateBrushFromTexture(String("Dds"), String("Red")));
    brush = map->GetBrush(String("Dds"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->iWidth, 4);
    Pixels red;
    for (int i = 0; i < 16; ++i)
        red.insert(red.end(), {0xF8, 0, 0, 0xFF});
    EXPECT_EQ(Hex(BrushPixels(brush)), Hex(red));

    // Making a brush again under its name replaces it.
    ASSERT_TRUE(map->CreateBrushFromTexture(String("Dds"), String("Stamp")));
    EXPECT_EQ(map->GetBrush(String("Dds"))->iWidth, 3);
    EXPECT_EQ(map->GetBrushCount(), 3u);
}

TEST_F(PixelMapFiles, BrushFilesThatMakeNoBrush)
{
    GFXPixelMap* map = NewMap("Canvas", 4, 4);
    const Pixels picture = TestPicture(2, 2, 4);
    ASSERT_TRUE(PillowEncode(oFolder, oFolder.Join("Resources/Textures/Packed.tga"), "TGA", "RGBA", 2, 2, picture));
    WriteTexture("Packed.ddz", ToPixels(std::string("DDZ whatever")));
    WriteTexture("Empty.dds", DDSDXT1(0, 4, Pixels(8, 0)));
    // Headers declaring far more pixels than their bytes hold: 8000 x 8000 run-length
    // coded in one packet of 128 pixels, 8192 x 8192 DXT1 in one block, and a 16 x 16
    // JPEG whose frame header claims 16383 x 16383.
    Pixels forgedTGA = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1F, 0x40, 0x1F, 32, 0};
    forgedTGA.insert(forgedTGA.end(), {0xFF, 1, 2, 3, 4});
    WriteTexture("ForgedRuns.tga", forgedTGA);
    WriteTexture("ForgedBlocks.dds", DDSDXT1(8192, 8192, Pixels(8, 0)));
    ASSERT_TRUE(PillowEncode(oFolder, oFolder.Join("Resources/Textures/ForgedFrame.jpg"), "JPEG", "RGB", 16, 16,
                             TestPicture(16, 16, 3), {"quality=90"}));
    Pixels forgedJPEG = ReadFileBytes(oFolder.Join("Resources/Textures/ForgedFrame.jpg"));
    for (size_t i = 2; i + 8 < forgedJPEG.size(); ++i)
        if (forgedJPEG[i] == 0xFF && forgedJPEG[i + 1] == 0xC0)
        {
            forgedJPEG[i + 5] = forgedJPEG[i + 7] = 0x3F;
            forgedJPEG[i + 6] = forgedJPEG[i + 8] = 0xFF;
            break;
        }
    WriteTexture("ForgedFrame.jpg", forgedJPEG);
    const struct
    {
        const char* sTexture;
        const char* sWarning; // a part of the warning logged, or null
    } rows[] = {
        {"Packed", "unhandled compression type"},
        {"Empty", "image of 0 x 4 pixels"},
        {"ForgedRuns", "23 bytes cannot hold 8000 x 8000 pixels"},
        {"ForgedBlocks", "cannot hold 8192 x 8192 pixels"},
        // The brush's own refusal, before a pixel is allocated, after the check's, which
        // names the frame's size and blocks.
        {"ForgedFrame", "JPEG image of 16383x16383 pixels refused"},
        {"ForgedFrame", "ForgedFrame.jpg' : its JPEG data is refused"},
        {"Missing", "Could not find"},
        {"../../Outside", "leaves the work folder"},
        {"", nullptr},
    };
    for (const auto& row : rows)
    {
        LogCapture log;
        EXPECT_FALSE(map->CreateBrushFromTexture(String("B"), String(row.sTexture))) << row.sTexture;
        bool found = row.sWarning == nullptr;
        for (const auto& warning : log.Warnings())
            found = found || warning.sText.find(row.sWarning) != std::string::npos;
        EXPECT_TRUE(found) << row.sTexture;
    }
    EXPECT_EQ(map->GetBrushCount(), 0u);

    // The bounds are exact: 64 x 64 pixels of DXT1 take 2048 bytes of file at two pixels
    // a byte, of run-length TGA 128 bytes at 32 a byte. One byte less is refused before
    // anything is allocated; at the bound the file goes on to its decoder (which finds
    // too few blocks or packets for a brush). A device whose largest texture is smaller
    // than the image's width or its height refuses it first.
    Pixels tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 32, 0};
    WriteTexture("DdsAtBound.dds", DDSDXT1(64, 64, Pixels(2048 - 128, 0)));
    WriteTexture("DdsUnder.dds", DDSDXT1(64, 64, Pixels(2048 - 128 - 1, 0)));
    tga.resize(128, 0);
    WriteTexture("TgaAtBound.tga", tga);
    tga[12] = 16;
    WriteTexture("TgaTall.tga", tga);
    tga[12] = 64;
    tga[14] = 16;
    WriteTexture("TgaWide.tga", tga);
    tga[14] = 64;
    tga.pop_back();
    WriteTexture("TgaUnder.tga", tga);
    const struct
    {
        const char* sTexture;
        uint32_t iLargestSide; // 0: the device's own
        const char* sEarlyRefusal; // null: none
    } bounds[] = {
        {"DdsAtBound", 0, nullptr},
        {"DdsUnder", 0, "2047 bytes cannot hold 64 x 64 pixels"},
        {"TgaAtBound", 0, nullptr},
        {"TgaUnder", 0, "127 bytes cannot hold 64 x 64 pixels"},
        {"TgaAtBound", 64, nullptr},
        {"TgaAtBound", 63, "64 x 64 pixels pass the largest texture (63 pixels a side)"},
        {"TgaTall", 64, nullptr},
        {"TgaTall", 32, "16 x 64 pixels pass the largest texture (32 pixels a side)"},
        {"TgaWide", 32, "64 x 16 pixels pass the largest texture (32 pixels a side)"},
    };
    const uint32_t largestSide = Caps().iMaxTextureSize;
    ASSERT_GE(largestSide, 64u);
    for (const auto& row : bounds)
    {
        SCOPED_TRACE(row.sTexture + std::string(" ") + std::to_string(row.iLargestSide));
        Caps().iMaxTextureSize = row.iLargestSide ? row.iLargestSide : largestSide;
        LogCapture log;
        map->CreateBrushFromTexture(String("B"), String(row.sTexture));
        std::string early;
        for (const auto& warning : log.Warnings())
            if (warning.sText.rfind("Could not make a brush from file", 0) == 0)
                early = warning.sText;
        if (row.sEarlyRefusal)
            EXPECT_NE(early.find(row.sEarlyRefusal), std::string::npos) << early;
        else
            EXPECT_EQ(early, "");
    }
    Caps().iMaxTextureSize = largestSide;

    // The DDZ warning names the file it found.
    LogCapture log;
    map->CreateBrushFromTexture(String("B"), String("Packed"));
    ASSERT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().sText,
              "Could not open file '" + oFolder.Join("Resources/Textures/Packed.ddz") +
                  "' : unhandled compression type");
}

// A brush's JPEG decodes within the fixed coefficient budget, whatever the device's
// largest texture. A real progressive 40 x 40 frame whose luma and blue components are
// sampled 2 x 2 and red 1 x 1 (10368 bytes of coefficients) makes the brush that Pillow
// decodes on a device whose largest texture is 48 pixels a side, and on one of 40
// (past what a 4:4:4 frame of 40 x 40 keeps, 9600 bytes). A progressive 4:4:4 frame
// declaring 8200 x 8200 (3 x 1025^2 blocks, 403440000 bytes, in a file padded to hold
// them) is refused at once on a device of 16384: one warning from the check with the
// bytes, one from the brush with the file; its baseline twin is refused as larger than
// any JPEG is decoded (8192 pixels a side). So are real flat pictures with only one
// side past that, 8200 x 16 and 16 x 8200, while 8192 x 16 and 16 x 8192 make brushes
// of their colour.
TEST_F(PixelMapFiles, ABrushJPEGIsBoundedByTheFixedBudget)
{
    GFXPixelMap* map = NewMap("Canvas", 4, 4);
    const std::string path = oFolder.Join("Resources/Textures/Sampled.jpg");
    const int sampling[3] = {2, 2, 1};
    ASSERT_TRUE(WriteJPEGWithScans(path, 40, 40, TestPicture(40, 40, 3), sampling, JPEGScans::kProgressive));
    const std::optional<Decoded> pillow = PillowDecode(oFolder, path, "RGB");
    ASSERT_TRUE(pillow.has_value());
    const char* const kDeclared = R"PY(
import sys
from PIL import Image
path, progressive = sys.argv[1], sys.argv[2] == "1"
Image.new("RGB", (16, 16), (90, 160, 30)).save(path, "JPEG", quality=75, subsampling=0, progressive=progressive)
data = bytearray(open(path, "rb").read())
at = max(data.find(b"\xff\xc0"), data.find(b"\xff\xc2"))
data[at + 5:at + 9] = (8200).to_bytes(2, "big") * 2
data += bytes(400 * 1024 - len(data))
open(path, "wb").write(data)
)PY";
    ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kDeclared, {oFolder.Join("Resources/Textures/Declared.jpg"), "1"})
                    .has_value());
    ASSERT_TRUE(
        Quarrion::Tests::RunPython(oFolder, kDeclared, {oFolder.Join("Resources/Textures/DeclaredBaseline.jpg"), "0"})
            .has_value());
    const char* const kLong = R"PY(
import sys
from PIL import Image
for path, width, height in zip(sys.argv[1::3], sys.argv[2::3], sys.argv[3::3]):
    Image.new("RGB", (int(width), int(height)), (90, 160, 30)).save(path, "JPEG", quality=90)
)PY";
    ASSERT_TRUE(Quarrion::Tests::RunPython(
                    oFolder, kLong,
                    {oFolder.Join("Resources/Textures/Wide8200.jpg"), "8200", "16",
                     oFolder.Join("Resources/Textures/Tall8200.jpg"), "16", "8200",
                     oFolder.Join("Resources/Textures/Wide8192.jpg"), "8192", "16",
                     oFolder.Join("Resources/Textures/Tall8192.jpg"), "16", "8192"})
                    .has_value());
    // The brush holds the rows bottom first, opaque.
    const Pixels rows3 = FlipRows(pillow->aPixels, 40 * 3);
    Pixels expected;
    for (size_t i = 0; i + 2 < rows3.size(); i += 3)
        expected.insert(expected.end(), {rows3[i], rows3[i + 1], rows3[i + 2], 255});
    const uint32_t largestSide = Caps().iMaxTextureSize;
    const std::string declaredPath = oFolder.Join("Resources/Textures/Declared.jpg");
    auto passes = [this](const char* texture, const char* size) {
        return "Could not make a brush from file '" + oFolder.Join("Resources/Textures/") + texture + ".jpg' : " +
               size + " pixels pass the largest JPEG image (8192 pixels a side)";
    };
    const struct
    {
        const char* pTexture;
        uint32_t iLargestSide;
        std::vector<std::string> aRefusal; // empty: the brush is made
        uint16_t iWidth = 40, iHeight = 40; // of a brush made: 40 x 40 is Pillow's decoding, others flat
    } rows[] = {
        {"Sampled", 48, {}},
        {"Sampled", 40, {}},
        {"Wide8200", 16384, {passes("Wide8200", "8200 x 16")}},
        {"Tall8200", 16384, {passes("Tall8200", "16 x 8200")}},
        {"Wide8192", 16384, {}, 8192, 16},
        {"Tall8192", 16384, {}, 16, 8192},
        {"Declared",
         16384,
         {"JPEG image of 8200x8200 pixels refused: decoding its scans would keep 403440000 bytes of coefficients, "
          "more than the 402653184 allowed",
          "Could not make a brush from file '" + declaredPath + "' : its JPEG data is refused"}},
        // Its baseline twin keeps a row of blocks at a time, but its brush would pass the
        // largest JPEG image decoded.
        {"DeclaredBaseline",
         16384,
         {"Could not make a brush from file '" + oFolder.Join("Resources/Textures/DeclaredBaseline.jpg") +
          "' : 8200 x 8200 pixels pass the largest JPEG image (8192 pixels a side)"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.pTexture) + " " + std::to_string(row.iLargestSide));
        Caps().iMaxTextureSize = row.iLargestSide;
        map->DestroyBrush(String("Photo"));
        LogCapture log;
        const bool made = map->CreateBrushFromTexture(String("Photo"), String(row.pTexture));
        EXPECT_EQ(made, row.aRefusal.empty());
        std::vector<std::string> warnings;
        for (const auto& warning : log.Warnings())
            warnings.push_back(warning.sText);
        EXPECT_EQ(warnings, row.aRefusal);
        if (!made)
        {
            EXPECT_EQ(map->GetBrush(String("Photo")), nullptr);
            continue;
        }
        const GFXPixelMap::Brush* brush = map->GetBrush(String("Photo"));
        ASSERT_NE(brush, nullptr);
        ASSERT_EQ(brush->iWidth, row.iWidth);
        ASSERT_EQ(brush->iHeight, row.iHeight);
        if (row.iWidth == 40)
        {
            EXPECT_LE(MaxDifference(BrushPixels(brush), expected), 1);
            continue;
        }
        Pixels flat;
        for (size_t i = 0; i < size_t(row.iWidth) * row.iHeight; ++i)
            flat.insert(flat.end(), {90, 160, 30, 255});
        EXPECT_LE(MaxDifference(BrushPixels(brush), flat), 3);
    }
    Caps().iMaxTextureSize = largestSide;
}

// ---------------------------------------------------------------------------------
// Export

// Random bytes: no two neighbours alike, the run-length encoder's worst case.
Pixels Noise(size_t count, uint32_t seed)
{
    Pixels bytes(count);
    for (unsigned char& byte : bytes)
    {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

TEST_F(PixelMapFiles, TheTGAExportIsExactWithRowZeroAtTheBottom)
{
    GFXPixelMap* map = NewMap("Canvas", 129, 64);
    const Pixels noise = Noise(129 * 64 * 4, 7);
    Fill(map, noise);
    Buffer buffer;
    ASSERT_TRUE(buffer.AddData(3, "abc"));
    ASSERT_TRUE(map->EncodeToTGA(&buffer));
    EXPECT_FALSE(map->IsLocked());
    const uint32_t size = buffer.GetDataSize() - 3;
    EXPECT_GT(size, 129u * 64 * 4 + 128) << "past the buffer a shorter estimate would give";
    EXPECT_EQ(std::memcmp(buffer.GetData(), "abc", 3), 0) << "appended";
    const std::string path = oFolder.WriteFile("export.tga", std::string(buffer.GetData() + 3, buffer.GetData() + 3 + size));
    const auto decoded = PillowDecode(oFolder, path, "RGBA");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->iWidth, 129u);
    EXPECT_EQ(decoded->iHeight, 64u);
    EXPECT_TRUE(decoded->aPixels == FlipRows(noise, 129 * 4));
}

// Gradients without hard edges, which a JPEG keeps closely.
Pixels SmoothPicture(unsigned int width, unsigned int height)
{
    Pixels pixels;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<unsigned char>(x * 255 / width),
                                         static_cast<unsigned char>(y * 255 / height),
                                         static_cast<unsigned char>((x + y) * 255 / (width + height)), 255});
    return pixels;
}

TEST_F(PixelMapFiles, TheJPEGExportIsCloseAndRefusesWhatDoesNotFit)
{
    GFXPixelMap* map = NewMap("Canvas", 64, 48);
    const Pixels picture = SmoothPicture(64, 48);
    Fill(map, picture);
    Buffer buffer;
    ASSERT_TRUE(map->EncodeToJPG(&buffer));
    const std::string path =
        oFolder.WriteFile("export.jpg", std::string(buffer.GetData(), buffer.GetData() + buffer.GetDataSize()));
    const auto decoded = PillowDecode(oFolder, path, "RGB");
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->iWidth, 64u);
    ASSERT_EQ(decoded->iHeight, 48u);
    // The map's last row is the JPEG's top row.
    Pixels rgb;
    for (size_t i = 0; i < picture.size(); i += 4)
        rgb.insert(rgb.end(), picture.begin() + std::ptrdiff_t(i), picture.begin() + std::ptrdiff_t(i + 3));
    const Pixels expected = FlipRows(rgb, 64 * 3);
    double squares = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        squares += std::pow(double(expected[i]) - double(decoded->aPixels[i]), 2.0);
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squares / double(expected.size())));
    EXPECT_GT(psnr, 30.0);

    // A 2 x 2 map leaves 12 bytes for the JPEG stream: too few.
    GFXPixelMap* tiny = NewMap("Tiny", 2, 2);
    Buffer none;
    EXPECT_FALSE(tiny->EncodeToJPG(&none));
    EXPECT_EQ(none.GetDataSize(), 0u);
    EXPECT_FALSE(tiny->IsLocked());
    GFXPixelMap* empty = NewMap("Empty");
    EXPECT_FALSE(empty->EncodeToTGA(&none));
    EXPECT_FALSE(empty->EncodeToJPG(&none));
}

TEST_F(PixelMapFiles, EncodingUploadsPendingChangesAndKeepsTheCallersLock)
{
    GFXPixelMap* map = NewMap("Canvas", 4, 4);
    ASSERT_TRUE(map->Lock());
    map->Unlock();
    ASSERT_TRUE(map->Lock());
    ASSERT_TRUE(map->SetPixel(1, 2, 0x11223344));
    Buffer buffer;
    ASSERT_TRUE(map->EncodeToTGA(&buffer));
    EXPECT_TRUE(map->IsLocked());
    const std::vector<uint8_t> texels = Quarrion::Tests::ReadTextureLevel(map->GetTexture(), 0);
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_EQ(Hex(texels.data() + (2 * 4 + 1) * 4, 4), "11223344");
    map->DrawPoint(0, 0);
    uint32_t color = 0;
    ASSERT_TRUE(map->GetPixel(0, 0, color));
    EXPECT_EQ(color, 0xFFFFFFFFu) << "drawing goes on after the export";
}

TEST_F(PixelMapFiles, SaveToTextureStoresACacheFileAndReloadsTheTexture)
{
    GFXPixelMap* map = NewMap("Canvas", 8, 4);
    Fill(map, TestPicture(8, 4, 4));
    EXPECT_FALSE(map->SaveToTexture(String("Snow"), 0, 0)) << "without a cache host";

    Quarrion::Tests::FakeCacheHost host(oKernel);
    // The host's folder stands for the game's: a texture loaded from it sees the file.
    oKernel.SetWorkPath(String(host.GetPath("").c_str()));
    const Pixels small = TestPicture(2, 2, 4);
    std::filesystem::create_directories(host.GetPath("Resources/Textures"));
    ASSERT_TRUE(PillowEncode(oFolder, host.GetPath("Resources/Textures/Snow.tga"), "TGA", "RGBA", 2, 2, small));
    auto* snow = static_cast<GFXTexture*>(oKernel.GetResourceFactory()->GetResource(Resource::kTypeTexture,
                                                                                     String("Snow")));
    ASSERT_NE(snow, nullptr);
    Keep(snow);
    ASSERT_EQ(snow->GetWidth(), 2);

    ASSERT_TRUE(map->SaveToTexture(String("Snow"), 0, 0));
    EXPECT_EQ(snow->GetWidth(), 8) << "reloaded from the new file";
    EXPECT_EQ(snow->GetHeight(), 4);
    const auto tga = PillowDecode(oFolder, host.GetPath("Resources/Textures/Snow.tga"), "RGBA");
    ASSERT_TRUE(tga.has_value());
    EXPECT_TRUE(tga->aPixels == FlipRows(PixelsOf(map), 8 * 4));

    EXPECT_FALSE(map->SaveToTexture(String("Snow.JPG"), 0, 0)) << "8 x 4 pixels leave no room for a JPEG";
    GFXPixelMap* large = NewMap("Large", 32, 16);
    Fill(large, SmoothPicture(32, 16));
    ASSERT_TRUE(large->SaveToTexture(String("Snow.JPG"), 0, 0));
    const auto jpg = PillowDecode(oFolder, host.GetPath("Resources/Textures/Snow.JPG"), "RGB");
    ASSERT_TRUE(jpg.has_value());
    EXPECT_EQ(jpg->iWidth, 32u);

    EXPECT_FALSE(map->SaveToTexture(String("Snow.png"), 0, 0));
    EXPECT_FALSE(map->SaveToTexture(String("../Snow"), 0, 0)) << "the cache keeps names inside";
    EXPECT_EQ(host.GetCreatedNames(),
              (std::vector<std::string>{"Resources/Textures/Snow.tga", "Resources/Textures/Snow.JPG"}));
    oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
}

// ---------------------------------------------------------------------------------
// Filters

TEST_F(PixelMapFiles, FiltersConvolveTheLockedMap)
{
    GFXPixelMap* map = NewMap("Canvas", 5, 4);
    const struct
    {
        const char* sName;
        uint32_t iUniform;
        bool (*fApply)(GFXPixelMap*);
        uint32_t iExpected;
    } rows[] = {
        {"Laplace", 0x80402010, [](GFXPixelMap* m) { return m->ApplyFilterLaplace(); }, 0x00000000},
        // 33/255 in single precision, summed, is just below 33/255: 32.
        {"sharpen 33", 0x21212121, [](GFXPixelMap* m) { return m->ApplyFilterSharpen(); }, 0x20202020},
        {"sharpen 255", 0xFFFFFFFF, [](GFXPixelMap* m) { return m->ApplyFilterSharpen(); }, 0xFFFFFFFF},
        {"box", 0x80808080, [](GFXPixelMap* m) { return m->ApplyFilterBox(1); }, 0x80808080},
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE(map->Lock());
        for (uint16_t y = 0; y < 4; ++y)
            for (uint16_t x = 0; x < 5; ++x)
                ASSERT_TRUE(map->SetPixel(x, y, row.iUniform));
        map->Unlock();
        EXPECT_FALSE(row.fApply(map)) << row.sName << ": unlocked";
        ASSERT_TRUE(map->Lock());
        ASSERT_TRUE(row.fApply(map)) << row.sName;
        uint16_t box[4] = {};
        map->GetDirtyRectangle(box[0], box[1], box[2], box[3]);
        EXPECT_EQ(box[2], 0) << row.sName << ": the dirty rectangle stays empty";
        for (uint16_t y = 0; y < 4; ++y)
            for (uint16_t x = 0; x < 5; ++x)
            {
                uint32_t color = 0;
                ASSERT_TRUE(map->GetPixel(x, y, color));
                ASSERT_EQ(color, row.iExpected) << row.sName << " at " << x << "," << y;
            }
        map->Unlock();
    }

    // The box blur averages each 3 x 3 neighbourhood, edge pixels repeated: one bright
    // pixel in a corner counts four times there.
    ASSERT_TRUE(map->Lock());
    for (uint16_t y = 0; y < 4; ++y)
        for (uint16_t x = 0; x < 5; ++x)
            ASSERT_TRUE(map->SetPixel(x, y, x == 0 && y == 0 ? 0x910000FF : 0x000000FF));
    ASSERT_TRUE(map->ApplyFilterBox(1));
    uint32_t corner = 0, next = 0, far = 0;
    ASSERT_TRUE(map->GetPixel(0, 0, corner));
    ASSERT_TRUE(map->GetPixel(1, 1, next));
    ASSERT_TRUE(map->GetPixel(3, 3, far));
    EXPECT_EQ(corner >> 24, 64u) << "4 x 145 / 9, truncated";
    EXPECT_EQ(next >> 24, 16u) << "145 / 9, truncated";
    EXPECT_EQ(far, 0x000000FFu);
    EXPECT_FALSE(map->ApplyFilterBox(0));
    EXPECT_FALSE(map->ApplyFilterGaussian(1));
    EXPECT_FALSE(map->ApplyFilterMedian());
    EXPECT_FALSE(map->ApplyFilterSobel());
    map->Unlock();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
