// Texture files loaded through GFXTexture::Load from the work folder onto llvmpipe,
// every level read back from the device and compared with Pillow's decoding of the
// same bytes; the search orders of the player and the editor; the JPEG hand-off.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GrowthTiming.h"
#include "Support/HeapPeak.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using namespace Quarrion::Tests::Images;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadTextureLevel;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;

// Pillow expands 5-6-5 colours with bit replication where GL may shift.
constexpr int kDXTTolerance = 8;

void PutU32(Pixels& bytes, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<unsigned char>(value >> (8 * k));
}

// A DDS file of compressed levels (FourCC) or of the given header fields.
Pixels DDSFile(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t flags, const char* fourCC,
               uint32_t bitCount, const Pixels& data, const char* magic = "DDS ")
{
    Pixels file(128, 0);
    std::memcpy(file.data(), magic, 4);
    PutU32(file, 4, 124);
    PutU32(file, 12, height);
    PutU32(file, 16, width);
    PutU32(file, 28, mipCount);
    PutU32(file, 76, 32);
    PutU32(file, 80, flags);
    std::memcpy(file.data() + 84, fourCC, 4);
    PutU32(file, 88, bitCount);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Random S3TC blocks; DXT1 colour blocks keep c0 above c1 (four colours, no
// transparent index, which GL's RGB variant and Pillow read differently).
Pixels RandomBlocks(uint32_t count, uint32_t blockSize, uint32_t seed)
{
    Pixels blocks(size_t(count) * blockSize);
    uint32_t state = seed;
    for (unsigned char& byte : blocks)
    {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    for (uint32_t b = 0; b < count; ++b)
    {
        unsigned char* colour = &blocks[size_t(b) * blockSize + blockSize - 8];
        const uint16_t c0 = colour[0] | (colour[1] << 8);
        const uint16_t c1 = colour[2] | (colour[3] << 8);
        if (c0 <= c1)
        {
            std::swap(colour[0], colour[2]);
            std::swap(colour[1], colour[3]);
            if (c0 == c1)
                colour[1] |= 0x80, colour[3] &= 0x7F;
        }
    }
    return blocks;
}

// The started kernel (player mode unless told), its device on the test window and a
// work folder whose "Resources/Textures/" the tests fill.
// The fixture's work folder's "Resources/Textures/" holds the files of a test.
class TextureFiles : public GFXTextureKernelFixture
{
protected:
    std::string WriteTexture(const std::string& file, const Pixels& bytes)
    {
        return oFolder.WriteFile("Resources/Textures/" + file, std::string(bytes.begin(), bytes.end()));
    }
    std::string TexturePath(const std::string& file) const { return oFolder.Join("Resources/Textures/" + file); }
    // A texture of that name, loaded (kept until the end of the test).
    GFXTexture* Load(const char* name, bool& loaded)
    {
        auto* texture = Keep(static_cast<GFXTexture*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture)));
        texture->SetName(String(name));
        loaded = texture->Load();
        return texture;
    }
    // Flushes the factory's pending list until it is empty. Decoder threads wait for a
    // processor as long as a loaded machine makes them (twenty at once, under the
    // sanitizers): the bound of five minutes only catches a hang.
    bool FlushUntilLoaded()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (oKernel.GetResourceFactory()->FlushPendingResources() != 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Pillow's decoding of a file, bottom row first as the device holds it.
    Pixels PillowBottomFirst(const std::string& path, const char* mode)
    {
        const std::optional<Decoded> decoded = PillowDecode(oFolder, path, mode);
        EXPECT_TRUE(decoded.has_value()) << path;
        if (!decoded)
            return {};
        return FlipRows(decoded->aPixels, size_t(decoded->iWidth) * (std::string(mode) == "RGBA" ? 4 : 3));
    }
    GFXTexture* EmptyTexture()
    {
        return Keep(static_cast<GFXTexture*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture)));
    }
};

// RGB pixels as RGBA with alpha 255.
Pixels WithOpaqueAlpha(const Pixels& rgb)
{
    Pixels rgba;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return rgba;
}

TEST_F(TextureFiles, CompressedDDSLevelsReachTheDeviceAsPillowDecodesThem)
{
    struct Kind
    {
        const char* sFourCC;
        uint32_t iBlockSize;
        uint8_t iFormat;
    };
    for (const Kind& kind : {Kind{"DXT1", 8, 11}, Kind{"DXT3", 16, 12}, Kind{"DXT5", 16, 13}})
    {
        SCOPED_TRACE(kind.sFourCC);
        // 16 x 8 with its five levels; the levels of four texels and more are compared.
        const uint32_t levelBlocks[] = {8, 2, 1, 1, 1};
        Pixels data;
        std::vector<Pixels> levels;
        for (uint32_t level = 0; level < 5; ++level)
        {
            levels.push_back(RandomBlocks(levelBlocks[level], kind.iBlockSize, 17 + level + kind.iBlockSize));
            data.insert(data.end(), levels.back().begin(), levels.back().end());
        }
        const std::string name = std::string("dxt") + kind.sFourCC;
        WriteTexture(name + ".dds", DDSFile(16, 8, 5, 0x4, kind.sFourCC, 0, data));
        bool loaded = false;
        GFXTexture* texture = Load(name.c_str(), loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(texture->GetFormat(), kind.iFormat);
        EXPECT_EQ(texture->GetMipmapCount(), 5);
        for (uint32_t level = 0; level < 2; ++level)
        {
            const uint32_t width = 16 >> level;
            const uint32_t height = 8 >> level;
            const std::string alone =
                WriteTexture("level.dds", DDSFile(width, height, 1, 0x4, kind.sFourCC, 0, levels[level]));
            // DDS levels go in file order, as Pillow reads them.
            const std::optional<Decoded> pillow = PillowDecode(oFolder, alone, "RGBA");
            ASSERT_TRUE(pillow.has_value());
            EXPECT_LE(MaxDifference(ReadTextureLevel(texture, int(level)), pillow->aPixels), kDXTTolerance)
                << "level " << level;
        }
    }
}

TEST_F(TextureFiles, UncompressedDDSAndDDZLoadExactlyWhatPillowWrote)
{
    // Pillow writes a row pitch in the linear-size field: the whole top level is read.
    const Pixels rgba = TestPicture(8, 4, 4);
    const Pixels rgb = TestPicture(8, 4, 3, 5);
    ASSERT_TRUE(PillowEncodeAll(oFolder, {{TexturePath("rgba.dds"), "DDS", "RGBA", 8, 4, rgba, {}},
                                          {TexturePath("rgb.dds"), "DDS", "RGB", 8, 4, rgb, {}}}));
    const char* const ddz = R"PY(
import sys, zlib
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b'DDZ ' + data[4:128] + zlib.compress(data[128:]))
)PY";
    ASSERT_TRUE(RunPython(oFolder, ddz, {TexturePath("rgba.dds"), TexturePath("packed.ddz")}).has_value());
    struct Case
    {
        const char* sName;
        const char* sFile;
        const char* sMode;
        uint8_t iFormat;
    };
    for (const Case& c : {Case{"rgba", "rgba.dds", "RGBA", 3}, Case{"rgb", "rgb.dds", "RGB", 1},
                          Case{"packed", "rgba.dds", "RGBA", 3}})
    {
        SCOPED_TRACE(c.sName);
        bool loaded = false;
        GFXTexture* texture = Load(c.sName, loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(texture->GetFormat(), c.iFormat);
        std::optional<Decoded> pillow = PillowDecode(oFolder, TexturePath(c.sFile), c.sMode);
        ASSERT_TRUE(pillow.has_value());
        const Pixels expected = c.iFormat == 1 ? WithOpaqueAlpha(pillow->aPixels) : pillow->aPixels;
        EXPECT_EQ(Hex(ReadTextureLevel(texture, 0)), Hex(expected));
    }
}

TEST_F(TextureFiles, TGAFilesLoadInBothOrientationsRawAndRunLengthShrunkToPowersOfTwo)
{
    // Exact comparisons need pixels that are not compressed on upload.
    Caps().bTextureCompression = false;
    struct Case
    {
        const char* sName;
        unsigned int iWidth;
        unsigned int iHeight;
        const char* sMode;
        std::vector<std::string> aOptions;
    };
    const Case cases[] = {
        {"raw_bottom", 8, 4, "RGB", {}},
        {"raw_top", 8, 4, "RGBA", {"orientation=1"}},
        {"rle_bottom", 16, 8, "RGBA", {"compression=tga_rle"}},
        {"rle_top", 8, 8, "RGB", {"compression=tga_rle", "orientation=1"}},
        {"odd_size", 13, 6, "RGB", {}},
    };
    std::vector<PillowJob> jobs;
    for (const Case& c : cases)
    {
        const unsigned int bytes = std::string(c.sMode) == "RGBA" ? 4 : 3;
        jobs.push_back({TexturePath(std::string(c.sName) + ".tga"), "TGA", c.sMode, c.iWidth, c.iHeight,
                        TestPicture(c.iWidth, c.iHeight, bytes, c.iWidth), c.aOptions});
    }
    ASSERT_TRUE(PillowEncodeAll(oFolder, jobs));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        const bool rgba = std::string(c.sMode) == "RGBA";
        LogCapture log;
        bool loaded = false;
        GFXTexture* texture = Load(c.sName, loaded);
        ASSERT_TRUE(loaded);
        Pixels expected = PillowBottomFirst(TexturePath(std::string(c.sName) + ".tga"), c.sMode);
        // Sides shrink to the power of two below, resampled by the engine's rule.
        const unsigned int width = c.iWidth == 13 ? 8 : c.iWidth;
        const unsigned int height = c.iHeight == 6 ? 4 : c.iHeight;
        if (width != c.iWidth || height != c.iHeight)
        {
            ASSERT_EQ(log.Warnings().size(), 1u);
            EXPECT_NE(log.Warnings()[0].sText.find("Bad texture size (13x6)"), std::string::npos);
            Pixels shrunk(size_t(width) * height * 3);
            ImageUtils::Resample(c.iWidth, c.iHeight, 3, expected.data(), width, height, shrunk.data(), 0);
            expected = shrunk;
        }
        EXPECT_EQ(texture->GetWidth(), width);
        EXPECT_EQ(texture->GetFormat(), rgba ? 3 : 1);
        EXPECT_EQ(Hex(ReadTextureLevel(texture, 0)), Hex(rgba ? expected : WithOpaqueAlpha(expected)));
    }
}

TEST_F(TextureFiles, TGAWithS3TCIsCompressedOnUploadWithinTheBlockTolerance)
{
    // Smooth gradients, which a block encoder keeps close.
    Pixels picture(16 * 16 * 3);
    for (size_t i = 0; i < 16 * 16; ++i)
        picture[i * 3] = static_cast<unsigned char>(i % 16 * 8), picture[i * 3 + 1] = static_cast<unsigned char>(i / 16 * 8),
        picture[i * 3 + 2] = 128;
    ASSERT_TRUE(PillowEncode(oFolder, TexturePath("photo.tga"), "TGA", "RGB", 16, 16, picture));
    bool loaded = false;
    GFXTexture* texture = Load("photo", loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatDXT1);
    EXPECT_EQ(texture->GetMipmapCount(), 5);
    const Pixels expected = WithOpaqueAlpha(PillowBottomFirst(TexturePath("photo.tga"), "RGB"));
    // Gradients of 8 a texel span 24 inside a 4 x 4 block, which the four colours of a
    // DXT1 block cover only in steps.
    EXPECT_LE(MaxDifference(ReadTextureLevel(texture, 0), expected), 32);
}

TEST_F(TextureFiles, TGAFilesThatAreShortOrForeignAreRefused)
{
    Pixels header(18, 0);
    header[2] = 2;
    header[12] = 4;
    header[14] = 4;
    header[16] = 24;
    Pixels shortRaw = header;
    shortRaw.resize(18 + 4 * 4 * 3 - 1, 0x40);
    Pixels shortRunLength = header;
    shortRunLength[2] = 10;
    shortRunLength.insert(shortRunLength.end(), {0x85, 1, 2, 3}); // 6 of 16 pixels
    Pixels paletted = header;
    paletted[1] = 1;
    Pixels huge = header;
    huge[13] = 0x80; // 32772 wide
    struct Case
    {
        const char* sName;
        Pixels aBytes;
        const char* sWarning;
    };
    const Case cases[] = {{"short_raw", shortRaw, "Truncated image file"},
                          {"short_rle", shortRunLength, "Truncated image file"},
                          {"paletted", paletted, "Unknown image format"},
                          {"huge", huge, "Unknown image format"},
                          {"empty", {}, "Null size image file"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        WriteTexture(std::string(c.sName) + ".tga", c.aBytes);
        LogCapture log;
        GFXTexture* texture = EmptyTexture();
        EXPECT_FALSE(texture->CreateFromFileTGA(String(TexturePath(std::string(c.sName) + ".tga").c_str())));
        ASSERT_FALSE(log.Warnings().empty());
        EXPECT_NE(log.Warnings()[0].sText.find(c.sWarning), std::string::npos) << log.Warnings()[0].sText;
        EXPECT_EQ(texture->GetHardwareHandle(), 0u);
    }
}

TEST_F(TextureFiles, PlayerAndEditorOrdersPickTheirFile)
{
    Caps().bTextureCompression = false;
    const Pixels red(4 * 4 * 3, 0);
    Pixels tgaPixels(4 * 4 * 3);
    for (size_t i = 0; i < tgaPixels.size(); i += 3)
        tgaPixels[i] = 200;
    ASSERT_TRUE(PillowEncodeAll(oFolder, {{TexturePath("both.tga"), "TGA", "RGB", 4, 4, tgaPixels, {}},
                                          {TexturePath("both.dds"), "DDS", "RGB", 4, 4, red, {}},
                                          {TexturePath("pvr_first.tga"), "TGA", "RGB", 4, 4, tgaPixels, {}}}));
    // A valid PVR header: the OpenGL device reports no PVRTC, so it fails silently.
    Pixels pvr(52 + 32, 0);
    PutU32(pvr, 0, 52);
    PutU32(pvr, 4, 8);
    PutU32(pvr, 8, 8);
    PutU32(pvr, 16, 13);
    PutU32(pvr, 20, 32);
    std::memcpy(pvr.data() + 44, "PVR!", 4);
    WriteTexture("pvr_first.pvr", pvr);

    auto firstRed = [](GFXTexture* texture) {
        const std::vector<uint8_t> texels = ReadTextureLevel(texture, 0);
        return texels.empty() ? -1 : int(texels[0]);
    };
    {
        LogCapture log;
        bool loaded = false;
        EXPECT_EQ(firstRed(Load("both", loaded)), 0) << "the player takes the DDS file first";
        EXPECT_TRUE(loaded);
        EXPECT_EQ(firstRed(Load("pvr_first", loaded)), 200);
        EXPECT_TRUE(loaded);
        for (const auto& warning : log.Warnings())
            EXPECT_EQ(warning.sText.find(".pvr"), std::string::npos) << warning.sText;
    }

    ReleaseKept();
    oKernel.Shutdown();
    ASSERT_TRUE(oKernel.Init(Kernel::kModeEditor));
    oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    ASSERT_TRUE(StartDevice());
    Caps().bTextureCompression = false;
    const auto now = std::filesystem::file_time_type::clock::now();
    struct Case
    {
        int iTGAAge;
        int iDDSAge;
        int iRed;
    };
    // The DDS file wins only when it is strictly newer.
    for (const Case& c : {Case{60, 0, 0}, Case{0, 60, 200}, Case{30, 30, 200}})
    {
        std::filesystem::last_write_time(TexturePath("both.tga"), now - std::chrono::seconds(c.iTGAAge));
        std::filesystem::last_write_time(TexturePath("both.dds"), now - std::chrono::seconds(c.iDDSAge));
        bool loaded = false;
        EXPECT_EQ(firstRed(Load("both", loaded)), c.iRed) << c.iTGAAge << " " << c.iDDSAge;
        EXPECT_TRUE(loaded);
    }
    LogCapture log;
    bool loaded = true;
    Load("folder/missing", loaded);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Could not load texture 'missing'");
}

TEST_F(TextureFiles, ThePlayerTakesDDZBeforeDDSAndJPEGBeforeTGA)
{
    Caps().bTextureCompression = false;
    // Side by side under one name, each of another red: DDZ 40 and DDS 0; JPEG 200 and
    // TGA 0.
    const Pixels dark(8 * 8 * 3, 0);
    Pixels level(8 * 8 * 3, 0);
    for (size_t i = 2; i < level.size(); i += 3)
        level[i] = 40; // blue first in the file: red once read
    uLongf packedSize = compressBound(static_cast<uLong>(level.size()));
    Pixels packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, level.data(), static_cast<uLong>(level.size())), Z_OK);
    packed.resize(packedSize);
    WriteTexture("packed.ddz", DDSFile(8, 8, 1, 0x40, "\0\0\0\0", 24, packed, "DDZ "));
    WriteTexture("packed.dds", DDSFile(8, 8, 1, 0x40, "\0\0\0\0", 24, dark));
    Pixels bright(8 * 8 * 3, 0);
    for (size_t i = 0; i < bright.size(); i += 3)
        bright[i] = 200;
    ASSERT_TRUE(PillowEncodeAll(oFolder, {{TexturePath("photo.jpg"), "JPEG", "RGB", 8, 8, bright, {"quality=95"}},
                                          {TexturePath("photo.tga"), "TGA", "RGB", 8, 8, dark, {}}}));
    const struct
    {
        const char* pName;
        int iRed;
    } cases[] = {{"packed", 40}, {"photo", 200}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        bool loaded = false;
        GFXTexture* texture = Load(c.pName, loaded);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(FlushUntilLoaded());
        const std::vector<uint8_t> texels = ReadTextureLevel(texture, 0);
        ASSERT_FALSE(texels.empty());
        EXPECT_NEAR(int(texels[0]), c.iRed, 3);
    }
}

TEST_F(TextureFiles, JPEGTexturesArePendingUntilTheirThreadHasEnded)
{
    Caps().bTextureCompression = false;
    const Pixels picture = TestPicture(64, 32, 3, 9);
    ASSERT_TRUE(PillowEncode(oFolder, TexturePath("photo.jpg"), "JPEG", "RGB", 64, 32, picture, {"quality=95"}));
    const char* const largeScript = R"PY(
import sys
from PIL import Image
Image.new('RGB', (640, 480), (90, 160, 30)).save(sys.argv[1], quality=50)
)PY";
    ASSERT_TRUE(RunPython(oFolder, largeScript, {TexturePath("large.jpg")}).has_value());
    bool loaded = false;
    GFXTexture* texture = Load("photo", loaded);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(texture->IsPending());
    EXPECT_EQ(texture->GetHardwareHandle(), 0u);
    ASSERT_TRUE(FlushUntilLoaded());
    EXPECT_FALSE(texture->IsPending());
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGB);
    EXPECT_EQ(texture->GetMipmapCount(), 7);
    const Pixels expected = WithOpaqueAlpha(PillowBottomFirst(TexturePath("photo.jpg"), "RGB"));
    EXPECT_LE(MaxDifference(ReadTextureLevel(texture, 0), expected), 2);

    GFXTexture* large = Load("large", loaded);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(FlushUntilLoaded());
    EXPECT_EQ(large->GetWidth(), 512);
    EXPECT_EQ(large->GetHeight(), 256);
}

TEST_F(TextureFiles, AJPEGTheLibraryRejectsLeavesTheTextureEmptyWithAWarning)
{
    ASSERT_TRUE(PillowEncode(oFolder, TexturePath("good.jpg"), "JPEG", "RGB", 16, 16, TestPicture(16, 16, 3)));
    Pixels bytes = ReadFileBytes(TexturePath("good.jpg"));
    // The first component of the frame names quantization table 3, which no DQT defines.
    bool patched = false;
    for (size_t i = 2; i + 12 < bytes.size() && !patched; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
        {
            bytes[i + 12] = 3;
            patched = true;
        }
    ASSERT_TRUE(patched);
    WriteTexture("broken.jpg", bytes);
    LogCapture log;
    bool loaded = false;
    GFXTexture* texture = Load("broken", loaded);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(FlushUntilLoaded());
    // The library's refusal, then the texture's: no image is made of pixels that were
    // never decoded.
    ASSERT_GE(log.Warnings().size(), 2u);
    EXPECT_NE(log.Warnings()[0].sText.find("JPEG image of 16x16 pixels refused"), std::string::npos);
    EXPECT_EQ(log.Warnings().back().sText, "Texture 'broken' : its JPEG image could not be decoded, it stays empty");
    EXPECT_FALSE(texture->IsPending());
    EXPECT_EQ(texture->GetHardwareHandle(), 0u);
    EXPECT_EQ(texture->GetWidth(), 0);
    EXPECT_EQ(texture->GetFormat(), 0);
}

TEST_F(TextureFiles, TwentyJPEGsDecodeAtOnce)
{
    std::vector<PillowJob> jobs;
    for (int i = 0; i < 20; ++i)
        jobs.push_back({TexturePath("many" + std::to_string(i) + ".jpg"), "JPEG", "RGB", 32, 32,
                        TestPicture(32, 32, 3, i + 1), {}});
    ASSERT_TRUE(PillowEncodeAll(oFolder, jobs));
    std::vector<GFXTexture*> textures;
    for (int i = 0; i < 20; ++i)
    {
        bool loaded = false;
        textures.push_back(Load(("many" + std::to_string(i)).c_str(), loaded));
        ASSERT_TRUE(loaded);
    }
    ASSERT_TRUE(FlushUntilLoaded());
    for (GFXTexture* texture : textures)
    {
        EXPECT_NE(texture->GetHardwareHandle(), 0u);
        EXPECT_EQ(texture->GetWidth(), 32);
    }
}

// The process's peak resident size in kilobytes (VmHWM), and its reset to the current
// resident size (Linux's clear_refs).
long PeakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

// Small JPEG files whose frame header declares 16383 x 16383 (baseline and progressive,
// as a forged pack would carry them): refused by the reader at once, before a pixel
// buffer, a decoder thread or the library's image buffers exist, with a warning.
TEST_F(TextureFiles, AJPEGDeclaringMorePixelsThanItsBytesHoldIsRefusedAtOnce)
{
    const char* const kForge = R"PY(
import sys
from PIL import Image
path, progressive = sys.argv[1], sys.argv[2] == "1"
Image.new("RGB", (16, 16), (200, 30, 30)).save(path, "JPEG", quality=90, progressive=progressive)
data = bytearray(open(path, "rb").read())
at = max(data.find(b"\xff\xc0"), data.find(b"\xff\xc2"))
data[at + 5:at + 9] = (16383).to_bytes(2, "big") * 2
open(path, "wb").write(data)
)PY";
    for (const char* progressive : {"0", "1"})
    {
        SCOPED_TRACE(progressive);
        const std::string name = std::string("forged") + progressive;
        ASSERT_TRUE(RunPython(oFolder, kForge, {TexturePath(name + ".jpg"), progressive}).has_value());
        ASSERT_LT(std::filesystem::file_size(TexturePath(name + ".jpg")), 1000u);
        ASSERT_TRUE(ResetPeakResident());
        const long before = PeakResidentKilobytes();
        ASSERT_GT(before, 0);
        LogCapture log;
        // Processor time: a loaded machine does not stretch it as it does the wall clock.
        const double start = Quarrion::Tests::ProcessorSeconds();
        bool loaded = true;
        GFXTexture* texture = Load(name.c_str(), loaded);
        const double seconds = Quarrion::Tests::ProcessorSeconds() - start;
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(texture->IsPending());
        EXPECT_EQ(oKernel.GetResourceFactory()->GetPendingResourceCount(), 0u);
        EXPECT_LT(seconds, 2.0);
        // An 8192 x 8192 pixel buffer alone would be 196608 kilobytes.
        EXPECT_LT(PeakResidentKilobytes() - before, 32 * 1024);
        bool named = false;
        for (const LogCapture::Entry& warning : log.Warnings())
            named = named || warning.sText.find("cannot hold") != std::string::npos;
        EXPECT_TRUE(named);
        ASSERT_TRUE(FlushUntilLoaded());
    }
}

// A flat progressive JPEG of Pillow's, 4:2:0 (or Pillow's subsampling code given
// after the padding: 0 for 4:4:4), width x height, its frame header declaring another
// size when declared is set, padded with zeros to padTo bytes.
const char* const kProgressiveJPEG = R"PY(
import sys
from PIL import Image
path, width, height, progressive = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
declared, pad = int(sys.argv[5]), int(sys.argv[6])
subsampling = int(sys.argv[7]) if len(sys.argv) > 7 else 2
Image.new("RGB", (width, height), (90, 160, 30)).save(path, "JPEG", quality=75, subsampling=subsampling,
    progressive=progressive)
data = bytearray(open(path, "rb").read())
if declared:
    at = max(data.find(b"\xff\xc0"), data.find(b"\xff\xc2"))
    data[at + 5:at + 9] = declared.to_bytes(2, "big") * 2
data += bytes(max(0, pad - len(data)))
open(path, "wb").write(data)
)PY";

// The 1 x 1 level of a texture made from kProgressiveJPEG's flat colour.
void ExpectFlatColourAtLevel(const GFXTexture* texture, int level)
{
    const std::vector<uint8_t> texels = ReadTextureLevel(texture, level);
    ASSERT_EQ(texels.size(), 4u);
    EXPECT_NEAR(texels[0], 90, 4);
    EXPECT_NEAR(texels[1], 160, 4);
    EXPECT_NEAR(texels[2], 30, 4);
}

// A progressive JPEG keeps all its coefficients while it decodes (128 bytes a block,
// whatever the texture's size), within a budget that is the same on every device: on
// a device whose largest texture is 1024 pixels a side, pictures a little or twice as
// large, progressive or not, in 4:4:4 or 4:2:0, load shrunk to its largest texture.
TEST_F(TextureFiles, ProgressiveJPEGsLargerThanASmallDevicesTexturesLoadShrunk)
{
    Caps().bTextureCompression = false;
    Caps().iMaxTextureSize = 1024;
    const struct
    {
        const char* pName;
        int iWidth, iHeight;
        bool bProgressive;
        const char* pSubsampling; // Pillow's code: 0 for 4:4:4, 2 for 4:2:0
    } cases[] = {
        // 3 x 128 x 128 blocks: 6 MiB.
        {"progressive1024", 1024, 1024, true, "0"},
        // 3 x 128 x 130: 6240 KiB.
        {"progressive1040", 1024, 1040, true, "0"},
        {"baseline1040", 1024, 1040, false, "0"},
        // 128 x 130 luma and 2 x 64 x 65 chroma blocks: 3120 KiB.
        {"progressive1040, 4:2:0", 1024, 1040, true, "2"},
        // 3 x 256 x 256 blocks: 24 MiB; a texture of 2048 would pass the device.
        {"progressive2048", 2048, 2048, true, "0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        ASSERT_TRUE(RunPython(oFolder, kProgressiveJPEG,
                              {TexturePath(std::string(c.pName) + ".jpg"), std::to_string(c.iWidth),
                               std::to_string(c.iHeight), c.bProgressive ? "1" : "0", "0", "0", c.pSubsampling})
                        .has_value());
        LogCapture log;
        bool loaded = false;
        GFXTexture* texture = Load(c.pName, loaded);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(texture->IsPending());
        ASSERT_TRUE(FlushUntilLoaded());
        EXPECT_TRUE(log.Warnings().empty());
        EXPECT_EQ(texture->GetWidth(), 1024);
        EXPECT_EQ(texture->GetHeight(), 1024);
        ExpectFlatColourAtLevel(texture, 10);
    }
}

// Padded progressive files whose frames declare far more than they picture, as a
// forged pack would carry them: 4:2:0 at 26752 x 26752 in 2 MiB (16773504 blocks,
// nearly the 16777216 its bytes may hold) and 4:4:4 at 13376 x 13376 in 1 MiB
// (8386752 blocks of 8388608). Their coefficients would take 2 GiB and 1 GiB, past the
// budget on every device, however large its textures: each is refused at its header
// with one warning naming the bytes, and the heap bytes the load asks for (counted by
// the allocator's hooks) are the file's and the header reader's, not the frame's.
TEST_F(TextureFiles, PaddedProgressiveJPEGsAreRefusedBeforeTheirCoefficientsAreAllocated)
{
    const struct
    {
        const char* pName;
        uint32_t iLargestSide;
        uint32_t iDeclared;
        const char* pSubsampling;
        uint32_t iFileSize;
        uint64_t iCoefficientBytes;
    } rows[] = {
        {"padded420", 16384, 26752, "2", 2u << 20, 2147008512u},
        {"padded444", 16384, 13376, "0", 1u << 20, 1073504256u},
        {"padded444", 32768, 13376, "0", 1u << 20, 1073504256u},
        {"padded444", 4096, 13376, "0", 1u << 20, 1073504256u},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.pName) + " on " + std::to_string(row.iLargestSide));
        Caps().iMaxTextureSize = row.iLargestSide;
        const std::string path = TexturePath(std::string(row.pName) + ".jpg");
        ASSERT_TRUE(RunPython(oFolder, kProgressiveJPEG,
                              {path, "16", "16", "1", std::to_string(row.iDeclared), std::to_string(row.iFileSize),
                               row.pSubsampling})
                        .has_value());
        ASSERT_EQ(std::filesystem::file_size(path), row.iFileSize);
        LogCapture log;
        std::optional<Quarrion::Tests::HeapPeak> heap;
        if (Quarrion::Tests::HeapPeak::Available())
            heap.emplace();
        bool loaded = true;
        GFXTexture* texture = Load(row.pName, loaded);
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(texture->IsPending());
        if (heap)
        {
            // The file read twice over and the header reader's objects: under 3 bytes a
            // byte of file.
            EXPECT_LT(heap->AskedBytes(), 3u * row.iFileSize) << heap->AskedBytes();
            std::printf("[ heap     ] %s on %u: %llu bytes asked for\n", row.pName, row.iLargestSide,
                        static_cast<unsigned long long>(heap->AskedBytes()));
        }
        const std::vector<std::string> expected = {
            "JPEG image of " + std::to_string(row.iDeclared) + "x" + std::to_string(row.iDeclared) +
                " pixels refused: decoding its scans would keep " + std::to_string(row.iCoefficientBytes) +
                " bytes of coefficients, more than the 402653184 allowed",
            "Could not load texture '" + std::string(row.pName) + "'"};
        std::vector<std::string> warnings;
        for (const LogCapture::Entry& warning : log.Warnings())
            warnings.push_back(warning.sText);
        EXPECT_EQ(warnings, expected);
    }
}

// A baseline JPEG of Pillow's whose frame declares width x height with its luma
// sampled 4 x 2 over one block of each chroma component (the most pixels a byte of
// the usual samplings), padded with zeros to size bytes.
const char* const kElongatedJPEG = R"PY(
import sys
from PIL import Image
path, width, height, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
Image.new("RGB", (16, 16), (90, 160, 30)).save(path, "JPEG", quality=75, subsampling=2)
data = bytearray(open(path, "rb").read())
at = data.find(b"\xff\xc0")
data[at + 5:at + 9] = height.to_bytes(2, "big") + width.to_bytes(2, "big")
assert data[at + 9] == 3 and data[at + 11] == 0x22
data[at + 11] = 0x42
data += bytes(size - len(data))
open(path, "wb").write(data)
)PY";

// Padded baseline files of elongated pictures, each at the least bytes that hold its
// blocks: 65496 x 4680 in 748618 bytes and 65496 x 9361 in 1498258. A single scan
// keeps no coefficients, and the short side asks for the full scale (or 4 / 8 for
// 9361 on a texture of 4096): decoded whole before resampling they would take 919 MB
// and 1.84 GB (460 MB at 4 / 8). On a device whose largest texture is 4096 pixels a
// side and on one of 16384, each decodes into the texture of the powers of two below
// its sides (at most 8192), and the heap bytes in use at once until its thread has
// ended (counted by the allocator's hooks) are the texture's pixels, the file twice
// and a few megabytes of rows and the library's buffers. The texture is destroyed
// before the upload, which the other tests measure.
TEST_F(TextureFiles, PaddedElongatedJPEGsDecodeWithinTheirTexturesPixels)
{
    Caps().bTextureCompression = false;
    const struct
    {
        const char* pName;
        uint32_t iWidth, iHeight, iFileSize;
        uint32_t iLargestSide;
        uint32_t iTextureWidth, iTextureHeight;
    } rows[] = {
        {"elongated4680", 65496, 4680, 748618, 4096, 4096, 4096},
        {"elongated4680", 65496, 4680, 748618, 16384, 8192, 4096},
        {"elongated9361", 65496, 9361, 1498258, 4096, 4096, 4096},
        {"elongated9361", 65496, 9361, 1498258, 16384, 8192, 8192},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.pName) + " on " + std::to_string(row.iLargestSide));
        const std::string path = TexturePath(std::string(row.pName) + ".jpg");
        if (!std::filesystem::exists(path))
        {
            ASSERT_TRUE(RunPython(oFolder, kElongatedJPEG,
                                  {path, std::to_string(row.iWidth), std::to_string(row.iHeight),
                                   std::to_string(row.iFileSize)})
                            .has_value());
            // At the bound of blocks a byte: a byte less holds them no more.
            const Pixels file = ReadFileBytes(path);
            ASSERT_EQ(file.size(), row.iFileSize);
            LogCapture log;
            EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(file.data(), row.iFileSize));
            EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(file.data(), row.iFileSize - 1));
        }
        Caps().iMaxTextureSize = row.iLargestSide;
        std::optional<Quarrion::Tests::HeapPeak> heap;
        if (Quarrion::Tests::HeapPeak::Available())
            heap.emplace();
        const double start = Quarrion::Tests::ProcessorSeconds();
        bool loaded = false;
        GFXTexture* texture = Load(row.pName, loaded);
        ASSERT_TRUE(loaded);
        const ImageUtils::JPGDecompressor* decoder = texture->GetPendingDecoder();
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->GetWidth(), row.iTextureWidth);
        EXPECT_EQ(decoder->GetHeight(), row.iTextureHeight);
        // The decode's own thread; minutes catch a hang, not slowness.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (decoder->IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(decoder->IsRunning());
        const double seconds = Quarrion::Tests::ProcessorSeconds() - start;
        EXPECT_TRUE(decoder->HasDecoded());
        if (heap)
        {
            const uint64_t pixels = uint64_t{row.iTextureWidth} * row.iTextureHeight * 3;
            std::printf("[ heap     ] %s on %u: %llu bytes in use at most (%llu of pixels), %.1f s of processor\n",
                        row.pName, row.iLargestSide, static_cast<unsigned long long>(heap->PeakBytes()),
                        static_cast<unsigned long long>(pixels), seconds);
            EXPECT_LT(heap->PeakBytes(), pixels + 3 * uint64_t{row.iFileSize} + (16u << 20));
        }
        texture->Destroy();
        ASSERT_TRUE(FlushUntilLoaded());
    }
}

// A flat 8192 x 8192 progressive 4:2:0 picture (394 KB) keeps 192 MiB of coefficients,
// within the 384 MiB of a device whose largest texture is 8192 pixels a side, and
// becomes a texture of its own size.
TEST_F(TextureFiles, AnEightThousandPixelProgressivePhotographLoads)
{
    Caps().bTextureCompression = false;
    Caps().iMaxTextureSize = 8192;
    ASSERT_TRUE(RunPython(oFolder, kProgressiveJPEG, {TexturePath("photo8k.jpg"), "8192", "8192", "1", "0", "0"})
                    .has_value());
    EXPECT_LT(std::filesystem::file_size(TexturePath("photo8k.jpg")), 400u * 1024);
    LogCapture log;
    bool loaded = false;
    GFXTexture* texture = Load("photo8k", loaded);
    ASSERT_TRUE(loaded);
    for (int i = 0; i < 60000 && oKernel.GetResourceFactory()->FlushPendingResources() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(texture->IsPending());
    EXPECT_TRUE(log.Warnings().empty());
    EXPECT_EQ(texture->GetWidth(), 8192);
    EXPECT_EQ(texture->GetHeight(), 8192);
    ExpectFlatColourAtLevel(texture, 13);
}

// Photograph-like progressive JPEGs of Pillow's: smooth gradients under coarse blotches
// and fine grain, so that every block holds detail. The arguments come in fives (path,
// width, height, Pillow's subsampling code: 0 for 4:4:4, 1 for 4:2:2, and quality);
// one picture as large as the largest is made, and each file is its top left corner,
// checked to be progressive with that sampling.
const char* const kPhotographs = R"PY(
import sys
from PIL import Image, JpegImagePlugin
jobs = [sys.argv[i:i + 5] for i in range(1, len(sys.argv), 5)]
width, height = max(int(job[1]) for job in jobs), max(int(job[2]) for job in jobs)
gradient = Image.linear_gradient("L")
picture = Image.merge("RGB", (gradient.rotate(90), gradient, gradient.rotate(45))).resize((width, height),
                                                                                          Image.BILINEAR)
tileWidth, tileHeight = 509, 503
coarse = Image.merge("RGB", [Image.effect_noise((32, 32), 60) for _ in range(3)]).resize((tileWidth, tileHeight),
                                                                                         Image.BICUBIC)
tile = Image.blend(coarse, Image.merge("RGB", [Image.effect_noise((tileWidth, tileHeight), 24) for _ in range(3)]),
                   0.4)
grain = Image.new("RGB", (width, height))
for y in range(0, height, tileHeight):
    for x in range(0, width, tileWidth):
        grain.paste(tile, (x, y))
picture = Image.blend(picture, grain, 0.45)
del grain
for path, w, h, subsampling, quality in jobs:
    picture.crop((0, 0, int(w), int(h))).save(path, "JPEG", quality=int(quality), subsampling=int(subsampling),
                                              progressive=True)
    check = Image.open(path)
    assert check.size == (int(w), int(h)) and check.info.get("progressive")
    assert JpegImagePlugin.get_sampling(check) == int(subsampling)
)PY";

// Pillow's decoding of a JPEG resized (bilinear) to the texture's size, then averaged
// down to the size of one of its levels, bottom row first as the device holds it.
const char* const kPillowLevel = R"PY(
import sys
from PIL import Image
picture = Image.open(sys.argv[1]).convert("RGB")
size = (int(sys.argv[2]), int(sys.argv[3]))
if picture.size != size:
    picture = picture.resize(size, Image.BILINEAR)
picture = picture.reduce(int(sys.argv[4])).transpose(Image.FLIP_TOP_BOTTOM)
print(picture.tobytes().hex())
)PY";

class JPEGPhotographs : public TextureFiles
{
protected:
    // Large photographs take a while to decode under the sanitizers.
    bool FlushUntilDecoded() { return FlushUntilLoaded(); }
    // The texture's level of 64 texels across holds the photograph as Pillow decodes
    // it: each texel averages many pixels, so the two decodings' rounding and the
    // resampling to the texture's size agree closely, but for what each of the
    // device's halvings drops (the fraction of its average: 3/8 of a unit on average).
    void ExpectPhotographAt64Across(const GFXTexture* texture, const std::string& path)
    {
        const int factor = texture->GetWidth() / 64;
        int level = 0;
        while ((1 << level) < factor)
            ++level;
        const std::optional<std::string> hex =
            RunPython(oFolder, kPillowLevel,
                      {path, std::to_string(texture->GetWidth()), std::to_string(texture->GetHeight()),
                       std::to_string(factor)});
        ASSERT_TRUE(hex.has_value());
        const Pixels expected = WithOpaqueAlpha(FromHex(Quarrion::Tests::TrimLineEnd(*hex)));
        const std::vector<uint8_t> texels = ReadTextureLevel(texture, level);
        ASSERT_EQ(texels.size(), expected.size());
        long total = 0;
        for (size_t i = 0; i < texels.size(); ++i)
            total += std::abs(int(texels[i]) - int(expected[i]));
        EXPECT_LE(double(total) / double(texels.size()), 1.0 + 0.375 * level);
        EXPECT_LE(MaxDifference(texels, expected), 12);
    }
};

class JPEGPhotographsOnADevice : public JPEGPhotographs, public ::testing::WithParamInterface<uint32_t>
{
};

// Real progressive photographs at and just past the device's largest texture side S.
// A picture of S x S pixels keeps the most coefficients in 4:4:4 (6 x S^2 bytes) and
// loads, as does its 4:2:2 twin (4 x S^2). One block more on each side, the 4:4:4
// picture keeps 3 x (S / 8 + 1)^2 blocks: within the budget for S = 4096, shrunk to
// the S x S texture; past it for S = 8192, refused at once with the bytes it would
// keep. The 4:2:2 one loads shrunk on both.
TEST_P(JPEGPhotographsOnADevice, ProgressivePhotographsLoadUpToTheLargestTexture)
{
    const uint32_t side = GetParam();
    const uint32_t past = side + 8;
    Caps().bTextureCompression = false;
    Caps().iMaxTextureSize = side;
    const uint64_t limit = ImageUtils::kJPGCoefficientBudget;
    const uint64_t past444 = uint64_t{3} * (past / 8) * (past / 8) * 128;
    const struct
    {
        const char* pName;
        uint32_t iSide;
        const char* pSubsampling;
        uint64_t iRefusedBytes; // 0: loads as an S x S texture
    } cases[] = {
        {"full444", side, "0", 0},
        {"full422", side, "1", 0},
        {"past444", past, "0", past444 > limit ? past444 : 0},
        {"past422", past, "1", 0},
    };
    std::vector<std::string> arguments;
    for (const auto& c : cases)
        arguments.insert(arguments.end(), {TexturePath(std::string(c.pName) + ".jpg"), std::to_string(c.iSide),
                                           std::to_string(c.iSide), c.pSubsampling, "90"});
    ASSERT_TRUE(RunPython(oFolder, kPhotographs, arguments).has_value());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        LogCapture log;
        bool loaded = false;
        GFXTexture* texture = Load(c.pName, loaded);
        if (c.iRefusedBytes)
        {
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(texture->IsPending());
            const std::string refusal = "would keep " + std::to_string(c.iRefusedBytes) +
                                        " bytes of coefficients, more than the " + std::to_string(limit) + " allowed";
            bool refused = false;
            for (const LogCapture::Entry& warning : log.Warnings())
                refused = refused || warning.sText.find(refusal) != std::string::npos;
            EXPECT_TRUE(refused) << refusal;
            continue;
        }
        EXPECT_TRUE(loaded);
        if (!loaded)
            continue;
        ASSERT_TRUE(FlushUntilDecoded());
        EXPECT_TRUE(log.Warnings().empty());
        ASSERT_EQ(texture->GetWidth(), side);
        ASSERT_EQ(texture->GetHeight(), side);
        ExpectPhotographAt64Across(texture, TexturePath(std::string(c.pName) + ".jpg"));
        // The device's memory goes back before the next photograph.
        texture->Destroy();
    }
}

INSTANTIATE_TEST_SUITE_P(LargestTextures, JPEGPhotographsOnADevice, ::testing::Values(4096u, 8192u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Side" + std::to_string(info.param);
                         });

// Camera photographs of 12, 20 and 24 megapixels saved progressive 4:4:4 at quality 95
// keep 72, 119.8 and 144 MB of coefficients (counted exactly by the check, which takes
// them at that many bytes and refuses them a byte below): past what a 4:4:4 picture of
// 4096 pixels a side keeps (100.7 MB), within the fixed budget. On a device whose
// largest texture is 4096 pixels a side each becomes the texture of the powers of two
// below its sides and keeps the picture.
TEST_F(JPEGPhotographs, CameraPhotographsLoadOnAFourThousandPixelDevice)
{
    Caps().bTextureCompression = false;
    Caps().iMaxTextureSize = 4096;
    const struct
    {
        const char* pName;
        uint32_t iWidth, iHeight;
        uint64_t iCoefficientBytes;
        int iTextureWidth, iTextureHeight;
    } cases[] = {
        {"camera12", 4000, 3000, uint64_t{3} * 500 * 375 * 128, 2048, 2048},
        {"camera20", 5472, 3648, uint64_t{3} * 684 * 456 * 128, 4096, 2048},
        {"camera24", 6000, 4000, uint64_t{3} * 750 * 500 * 128, 4096, 2048},
    };
    std::vector<std::string> arguments;
    for (const auto& c : cases)
        arguments.insert(arguments.end(), {TexturePath(std::string(c.pName) + ".jpg"), std::to_string(c.iWidth),
                                           std::to_string(c.iHeight), "0", "95"});
    ASSERT_TRUE(RunPython(oFolder, kPhotographs, arguments).has_value());
    EXPECT_EQ(cases[1].iCoefficientBytes, 119771136u);
    EXPECT_EQ(cases[2].iCoefficientBytes, 144000000u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        const std::string path = TexturePath(std::string(c.pName) + ".jpg");
        const Pixels file = ReadFileBytes(path);
        {
            LogCapture log;
            EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(file.data(), static_cast<unsigned int>(file.size()),
                                                      c.iCoefficientBytes));
            EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(file.data(), static_cast<unsigned int>(file.size()),
                                                       c.iCoefficientBytes - 1));
        }
        EXPECT_LE(c.iCoefficientBytes, ImageUtils::kJPGCoefficientBudget);
        LogCapture log;
        bool loaded = false;
        GFXTexture* texture = Load(c.pName, loaded);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(FlushUntilDecoded());
        EXPECT_TRUE(log.Warnings().empty());
        ASSERT_EQ(texture->GetWidth(), c.iTextureWidth);
        ASSERT_EQ(texture->GetHeight(), c.iTextureHeight);
        ExpectPhotographAt64Across(texture, path);
        texture->Destroy();
    }
}

// Pictures larger than the device's largest texture (4096 pixels a side) load shrunk
// to it: a flat 8192 x 8192 progressive 4:4:4 picture, which keeps exactly the budget
// of coefficients, and an 8200 x 8200 baseline one, whose powers of two (8192) pass the
// device. The heap bytes in use at once while each loads (counted by the allocator's
// hooks) stay within the budget, the texture's pixels and a margin for the file, the
// library's buffers and the device's copy.
TEST_F(JPEGPhotographs, PicturesLargerThanTheDevicesTexturesLoadShrunkToIt)
{
    Caps().bTextureCompression = false;
    Caps().iMaxTextureSize = 4096;
    const struct
    {
        const char* pName;
        uint32_t iSide;
        bool bProgressive;
    } cases[] = {
        {"progressive8192", 8192, true},
        {"baseline8200", 8200, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        const std::string path = TexturePath(std::string(c.pName) + ".jpg");
        ASSERT_TRUE(RunPython(oFolder, kProgressiveJPEG,
                              {path, std::to_string(c.iSide), std::to_string(c.iSide), c.bProgressive ? "1" : "0", "0",
                               "0", "0"})
                        .has_value());
        if (c.bProgressive)
        {
            const Pixels file = ReadFileBytes(path);
            LogCapture log;
            EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(file.data(), static_cast<unsigned int>(file.size()),
                                                      ImageUtils::kJPGCoefficientBudget));
            EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(file.data(), static_cast<unsigned int>(file.size()),
                                                       ImageUtils::kJPGCoefficientBudget - 1));
        }
        std::optional<Quarrion::Tests::HeapPeak> heap;
        if (Quarrion::Tests::HeapPeak::Available())
            heap.emplace();
        LogCapture log;
        bool loaded = false;
        GFXTexture* texture = Load(c.pName, loaded);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(FlushUntilDecoded());
        EXPECT_TRUE(log.Warnings().empty());
        EXPECT_EQ(texture->GetWidth(), 4096);
        EXPECT_EQ(texture->GetHeight(), 4096);
        ExpectFlatColourAtLevel(texture, 12);
        if (heap)
        {
            std::printf("[ heap     ] %s: %llu bytes in use at most, %llu asked for\n", c.pName,
                        static_cast<unsigned long long>(heap->PeakBytes()),
                        static_cast<unsigned long long>(heap->AskedBytes()));
            EXPECT_LT(heap->PeakBytes(), ImageUtils::kJPGCoefficientBudget + uint64_t{4096} * 4096 * 3 + (160u << 20));
        }
        texture->Destroy();
    }
}

// A JPEG texture is at most 8192 pixels a side on any device: a baseline file of 800
// KB, mostly padding, whose frame declares 16384 x 16384 (a texture of 768 MiB on a
// device of 16384 pixels a side) is decoded into 8192 x 8192 pixels. The heap bytes in
// use at once while it loads (counted) are those of an 8192 x 8192 texture: its pixels,
// the RGBA chain made for the upload and the device's copy, 1.2 GB, under 1.5 GiB; a
// texture of 16384 x 16384 would take four times as much.
TEST_F(JPEGPhotographs, AJPEGTextureIsAtMostTheLargestJPEGSideOnALargerDevice)
{
    Caps().bTextureCompression = false;
    Caps().iMaxTextureSize = 16384;
    ASSERT_EQ(ImageUtils::kJPGLargestTextureSide, 8192u);
    ASSERT_TRUE(RunPython(oFolder, kProgressiveJPEG,
                          {TexturePath("declared16384.jpg"), "16", "16", "0", "16384", std::to_string(800 * 1024)})
                    .has_value());
    std::optional<Quarrion::Tests::HeapPeak> heap;
    if (Quarrion::Tests::HeapPeak::Available())
        heap.emplace();
    bool loaded = false;
    GFXTexture* texture = Load("declared16384", loaded);
    ASSERT_TRUE(loaded);
    ASSERT_NE(texture->GetPendingDecoder(), nullptr);
    EXPECT_EQ(texture->GetPendingDecoder()->GetWidth(), 8192u);
    EXPECT_EQ(texture->GetPendingDecoder()->GetHeight(), 8192u);
    ASSERT_TRUE(FlushUntilDecoded());
    if (heap)
    {
        std::printf("[ heap     ] declared16384: %llu bytes in use at most\n",
                    static_cast<unsigned long long>(heap->PeakBytes()));
        EXPECT_LT(heap->PeakBytes(), uint64_t{3} << 29);
    }
    texture->Destroy();
}

// Every device gives a JPEG texture's decoder thread the same coefficient budget,
// however large its textures.
TEST_F(TextureFiles, TheJPEGDecoderThreadTakesTheSameBudgetOnEveryDevice)
{
    ASSERT_TRUE(PillowEncode(oFolder, TexturePath("small.jpg"), "JPEG", "RGB", 16, 16, TestPicture(16, 16, 3),
                             {"quality=90", "progressive=1"}));
    for (uint32_t side : {1024u, 4096u, 16384u, 32768u})
    {
        SCOPED_TRACE(side);
        Caps().iMaxTextureSize = side;
        bool loaded = false;
        GFXTexture* texture = Load("small", loaded);
        ASSERT_TRUE(loaded);
        ASSERT_NE(texture->GetPendingDecoder(), nullptr);
        EXPECT_EQ(texture->GetPendingDecoder()->GetCoefficientLimit(), ImageUtils::kJPGCoefficientBudget);
        ASSERT_TRUE(FlushUntilLoaded());
        EXPECT_EQ(texture->GetPendingDecoder(), nullptr);
        EXPECT_EQ(texture->GetWidth(), 16);
    }
}

// Each JPEG the reader refuses logs one warning that says why, naming the picture's
// size once the header has given it (then the load's own line): CMYK, grey-scale and
// 12-bit frames at the header, and data that is not a JPEG's.
TEST_F(TextureFiles, EachRefusedJPEGLogsOneWarningWithItsSizeAndWhy)
{
    ASSERT_TRUE(PillowEncodeAll(oFolder, {{TexturePath("cmyk.jpg"), "JPEG", "CMYK", 40, 24, TestPicture(40, 24, 4), {}},
                                          {TexturePath("grey.jpg"), "JPEG", "L", 40, 24, TestPicture(40, 24, 1), {}},
                                          {TexturePath("rgb.jpg"), "JPEG", "RGB", 40, 24, TestPicture(40, 24, 3), {}},
                                          {TexturePath("png.jpg"), "PNG", "RGB", 40, 24, TestPicture(40, 24, 3), {}}}));
    // The frame header of an RGB file saying 12 bits a sample: the library reads 8 only.
    const Pixels twelveBits = WithTwelveBitFrame(ReadFileBytes(TexturePath("rgb.jpg")));
    ASSERT_FALSE(twelveBits.empty());
    WriteTexture("twelve.jpg", twelveBits);
    const struct
    {
        const char* pName;
        const char* pWarning; // null: loads without one
    } rows[] = {
        {"cmyk", "JPEG image of 40x24 pixels refused: its colour space is CMYK, only RGB and YCbCr are read"},
        {"grey", "JPEG image of 40x24 pixels refused: its colour space is grey-scale, only RGB and YCbCr are read"},
        {"twelve", "JPEG image of 40x24 pixels refused: its samples have 12 bits, only 8-bit samples are read"},
        {"png", "JPEG data refused: it does not start with a JPEG marker"},
        {"rgb", nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pName);
        LogCapture log;
        bool loaded = false;
        Load(row.pName, loaded);
        EXPECT_EQ(loaded, row.pWarning == nullptr);
        ASSERT_TRUE(FlushUntilLoaded());
        std::vector<std::string> warnings;
        for (const LogCapture::Entry& warning : log.Warnings())
            warnings.push_back(warning.sText);
        if (!row.pWarning)
            EXPECT_TRUE(warnings.empty());
        else
            EXPECT_EQ(warnings, (std::vector<std::string>{row.pWarning,
                                                          "Could not load texture '" + std::string(row.pName) + "'"}));
    }
}

// A JPEG whose sides are not powers of two becomes the texture of the powers of two
// below them, decoded through the library's DCT scaling (6 / 8 here) and resampled:
// its texels stay those of the picture, against Pillow's decoding of the whole image
// resized; a flat picture stays flat.
TEST_F(TextureFiles, JPEGTexturesSmallerThanTheirImageKeepThePicture)
{
    Caps().bTextureCompression = false;
    const char* const kMake = R"PY(
import sys
from PIL import Image
path, width, height, flat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
image = Image.new("RGB", (width, height))
image.putdata([(90, 160, 30) if flat else (x * 255 // width, y * 255 // height, (x + y) * 127 // (width + height))
               for y in range(height) for x in range(width)])
image.save(path, "JPEG", quality=95)
)PY";
    const char* const kResized = R"PY(
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB").resize((int(sys.argv[2]), int(sys.argv[3])), Image.BILINEAR)
image = image.transpose(Image.FLIP_TOP_BOTTOM)
print(image.tobytes().hex())
)PY";
    struct Case
    {
        const char* pName;
        int iWidth, iHeight;
        bool bFlat;
        int iTextureWidth, iTextureHeight;
    };
    const Case cases[] = {
        {"smooth", 192, 96, false, 128, 64},
        {"flat", 640, 480, true, 512, 256},
        {"smooth, its own size", 128, 64, false, 128, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        const std::string name = "scaled" + std::to_string(c.iWidth) + (c.bFlat ? "flat" : "");
        const std::string path = TexturePath(name + ".jpg");
        ASSERT_TRUE(RunPython(oFolder, kMake,
                              {path, std::to_string(c.iWidth), std::to_string(c.iHeight), c.bFlat ? "1" : "0"})
                        .has_value());
        bool loaded = false;
        GFXTexture* texture = Load(name.c_str(), loaded);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(FlushUntilLoaded());
        ASSERT_EQ(texture->GetWidth(), c.iTextureWidth);
        ASSERT_EQ(texture->GetHeight(), c.iTextureHeight);
        const std::optional<std::string> resized = RunPython(
            oFolder, kResized, {path, std::to_string(c.iTextureWidth), std::to_string(c.iTextureHeight)});
        ASSERT_TRUE(resized.has_value());
        const Pixels expected = WithOpaqueAlpha(FromHex(Quarrion::Tests::TrimLineEnd(*resized)));
        const std::vector<uint8_t> texels = ReadTextureLevel(texture, 0);
        ASSERT_EQ(texels.size(), expected.size());
        long total = 0;
        for (size_t i = 0; i < texels.size(); ++i)
            total += std::abs(int(texels[i]) - int(expected[i]));
        EXPECT_LE(double(total) / double(texels.size()), 1.5);
        EXPECT_LE(MaxDifference(texels, expected), c.bFlat ? 3 : 12);
    }
}

TEST_F(TextureFiles, WithoutS3TCCompressedDataIsDecodedOnTheCPU)
{
    Caps().bTextureCompression = false;
    const Pixels blocks = RandomBlocks(4, 8, 99);
    const std::string path = WriteTexture("cpu.dds", DDSFile(8, 8, 1, 0x4, "DXT1", 0, blocks));
    bool loaded = false;
    LogCapture log;
    GFXTexture* texture = Load("cpu", loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(texture->GetFormat(), GFXTexture::kFormatRGB);
    const std::optional<Decoded> pillow = PillowDecode(oFolder, path, "RGB");
    ASSERT_TRUE(pillow.has_value());
    EXPECT_LE(MaxDifference(ReadTextureLevel(texture, 0), WithOpaqueAlpha(pillow->aPixels)), kDXTTolerance);
    EXPECT_TRUE(log.Warnings().empty());

    // A 4 x 4 file still loads, after the size warning.
    WriteTexture("tiny.dds", DDSFile(4, 4, 1, 0x4, "DXT5", 0, RandomBlocks(1, 16, 3)));
    Load("tiny", loaded);
    EXPECT_TRUE(loaded);
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].sText.find("smaller than 8"), std::string::npos);
}

TEST_F(TextureFiles, DDSFilesOfAnotherKindOrAnOverlongStreamAreRefused)
{
    const Pixels data(8 * 8 * 4, 0x33);
    WriteTexture("dxt2.dds", DDSFile(8, 8, 1, 0x4, "DXT2", 0, data));
    WriteTexture("rgb32.dds", DDSFile(8, 8, 1, 0x40, "\0\0\0\0", 32, data));
    // A DDZ stream one byte longer than the 8 x 8 R8G8B8 level.
    const Pixels level(8 * 8 * 3 + 1, 1);
    uLongf packedSize = compressBound(static_cast<uLong>(level.size()));
    Pixels packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, level.data(), static_cast<uLong>(level.size())), Z_OK);
    packed.resize(packedSize);
    WriteTexture("long.ddz", DDSFile(8, 8, 1, 0x40, "\0\0\0\0", 24, packed, "DDZ "));
    LogCapture log;
    GFXTexture* texture = EmptyTexture();
    EXPECT_FALSE(texture->CreateFromFile(String(TexturePath("dxt2.dds").c_str())));
    EXPECT_FALSE(texture->CreateFromFile(String(TexturePath("rgb32.dds").c_str())));
    ASSERT_EQ(log.Warnings().size(), 2u);
    EXPECT_NE(log.Warnings()[1].sText.find("R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5"), std::string::npos);
    EXPECT_FALSE(texture->CreateFromFile(String(TexturePath("long.ddz").c_str())));
    EXPECT_EQ(log.Warnings().size(), 2u);
    EXPECT_FALSE(texture->CreateFromFile(String(TexturePath("image.png").c_str())));
    ASSERT_EQ(log.Warnings().size(), 3u);
    EXPECT_EQ(log.Warnings()[2].sText, "Unknown texture file format");
    EXPECT_FALSE(texture->CreateFromFileBMP(String(TexturePath("image.bmp").c_str())));
}

TEST_F(TextureFiles, DDSDataShortOfItsTopLevelIsRefusedAndShortSmallerLevelsArePadded)
{
    Caps().iMaxTextureSize = 16384;
    Caps().bTextureCompression = false;
    // The header alone, claiming 16384 x 16384 A8R8G8B8 with a full chain (1.4 GB);
    // 8 x 8 R8G8B8 one byte short of its top level; a DDZ stream too short to expand to
    // its 16384 x 16384 top level; a DDZ stream that ends inside its top level.
    const Pixels level(8 * 8 * 3 - 1, 7);
    uLongf packedSize = compressBound(static_cast<uLong>(level.size()));
    Pixels packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, level.data(), static_cast<uLong>(level.size())), Z_OK);
    packed.resize(packedSize);
    const struct
    {
        const char* pFile;
        Pixels aBytes;
    } refused[] = {
        {"huge.dds", DDSFile(16384, 16384, 15, 0x41, "\0\0\0\0", 32, {})},
        {"short.dds", DDSFile(8, 8, 1, 0x40, "\0\0\0\0", 24, level)},
        {"huge.ddz", DDSFile(16384, 16384, 15, 0x41, "\0\0\0\0", 32, Pixels(64, 0), "DDZ ")},
        {"short.ddz", DDSFile(8, 8, 1, 0x40, "\0\0\0\0", 24, packed, "DDZ ")},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.pFile);
        const std::string path = WriteTexture(c.pFile, c.aBytes);
        LogCapture log;
        const uint32_t bytes = Memory::GetAllocSize();
        uint32_t largest = 0;
        std::atomic<bool> done{false};
        // The live byte count, sampled while the file is read: no block near the claim.
        std::thread watcher([&] {
            while (!done)
                largest = std::max(largest, Memory::GetAllocSize() - std::min(bytes, Memory::GetAllocSize()));
        });
        EXPECT_FALSE(EmptyTexture()->CreateFromFile(String(path.c_str())));
        done = true;
        watcher.join();
        EXPECT_LT(largest, 1u << 20);
        ASSERT_EQ(log.Warnings().size(), 1u);
        EXPECT_EQ(log.Warnings()[0].sText, "Truncated image file : '" + path + "'");
    }
    // 8 x 8 A8R8G8B8 with three levels whose pitch field holds a row pitch: the top level
    // is whole, the smaller levels are missing (padded with zeros) and the file loads.
    Pixels top(8 * 8 * 4);
    for (size_t i = 0; i < top.size(); ++i)
        top[i] = static_cast<unsigned char>(i);
    Pixels pitched = DDSFile(8, 8, 3, 0x41, "\0\0\0\0", 32, top);
    PutU32(pitched, 20, 8 * 4);
    const std::string path = WriteTexture("pitched.dds", pitched);
    LogCapture log;
    GFXTexture* texture = EmptyTexture();
    ASSERT_TRUE(texture->CreateFromFile(String(path.c_str())));
    EXPECT_TRUE(log.Warnings().empty());
    Pixels expected = top;
    for (size_t i = 0; i < expected.size(); i += 4)
        std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(Hex(ReadTextureLevel(texture, 0)), Hex(expected));
    // One byte short of the top level is refused.
    pitched.pop_back();
    const std::string cut = WriteTexture("cut.dds", pitched);
    EXPECT_FALSE(EmptyTexture()->CreateFromFile(String(cut.c_str())));
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Truncated image file : '" + cut + "'");
}

TEST_F(TextureFiles, TexturesLoadFromAPack)
{
    Caps().bTextureCompression = false;
    const Pixels picture = TestPicture(8, 8, 4, 21);
    const Pixels rgb = TestPicture(4, 4, 3, 22);
    ASSERT_TRUE(PillowEncodeAll(oFolder, {{oFolder.Join("source.tga"), "TGA", "RGBA", 8, 8, picture,
                                           {"compression=tga_rle"}},
                                          {oFolder.Join("source.dds"), "DDS", "RGB", 4, 4, rgb, {}}}));
    Quarrion::Tests::FixturePack fixture;
    fixture.AddCompressed("Resources/Textures/packed.tga", ReadWholeFile(oFolder.Join("source.tga")));
    fixture.AddCompressed("Resources/Textures/other.dds", ReadWholeFile(oFolder.Join("source.dds")));
    ASSERT_TRUE(AddWorkFolderPack(fixture));

    bool loaded = false;
    GFXTexture* texture = Load("packed", loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Hex(ReadTextureLevel(texture, 0)), Hex(PillowBottomFirst(oFolder.Join("source.tga"), "RGBA")));
    GFXTexture* other = Load("other", loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Hex(ReadTextureLevel(other, 0)),
              Hex(WithOpaqueAlpha(PillowDecode(oFolder, oFolder.Join("source.dds"), "RGB")->aPixels)));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
