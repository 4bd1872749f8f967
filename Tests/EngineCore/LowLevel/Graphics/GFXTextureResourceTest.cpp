// The texture resource's creators against the device's capabilities (doubles made by
// changing the open device's record), texture clips, cube textures and render maps.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadTextureLevel;

// Exercises the texture resource and its clip, cube and render map relatives on an open device. A
// test takes an empty resource from the factory, may rewrite the device's capability record, calls
// a creator, loader or sizer, and then checks the getters, the texels read back or the bytes of a
// saved file. Capabilities are consulted when a creator or sizer runs, so a test sets them before
// that call. Captured warnings cover only what happens after the LogCapture is constructed, which
// is why its place in a test matters.
class TextureResources : public GFXTextureKernelFixture
{
protected:
    // A resource of the type from the factory, released at the end of the test.
    template <typename T>
    T* Make(Resource::Type type)
    {
        // The cast is unchecked, so T has to be the class the factory builds for this type. Keep
        // takes charge of the reference, so a test must not release the pointer itself.
        return static_cast<T*>(Keep(oKernel.GetResourceFactory()->CreateTemporaryResource(type)));
    }
    GFXTexture* Texture() { return Make<GFXTexture>(Resource::kTypeTexture); }
};

TEST_F(TextureResources, MipChainsFollowTheSizeThePixelsAndTheDevice)
{
    // Sized for the largest case, 256 x 64 x 3 = 49152 bytes; the smaller cases read only the
    // front of it.
    const std::vector<uint8_t> pixels(256 * 64 * 3, 0x80);
    struct Case
    {
        uint16_t iWidth;
        uint16_t iHeight;
        bool bPixels;
        bool bMipmaps;
        uint8_t iLevels;
        bool bPowerOfTwo;
    };
    // The longer side sets the chain: 256 halves eight times down to 1, which makes 9 levels.
    // Taking away the pixels or the device's mipmap filtering leaves one level, as does a side of
    // 100, which is no power of two. A 1 x 1 texture is already its own last level.
    const Case cases[] = {
        {256, 64, true, true, 9, true}, {256, 64, false, true, 1, true}, {256, 64, true, false, 1, true},
        {100, 64, true, true, 1, false}, {1, 1, true, true, 1, true},
    };
    for (const Case& c : cases)
    {
        // Set ahead of the creator, which decides the number of levels from it.
        Caps().bMipmapFiltering = c.bMipmaps;
        GFXTexture* texture = Texture();
        // The 0 after the pixels leaves the number of levels to the creator.
        EXPECT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, c.iWidth, c.iHeight,
                                              c.bPixels ? pixels.data() : nullptr, 0, false, 0))
            << c.iWidth << "x" << c.iHeight;
        EXPECT_EQ(texture->GetMipmapCount(), c.iLevels) << c.iWidth << "x" << c.iHeight;
        EXPECT_EQ(texture->IsPowerOfTwo(), c.bPowerOfTwo);
    }
    // Set outright, so the averaging part does not depend on which row the table ends with.
    Caps().bMipmapFiltering = true;
    // The levels are 2 x 2 averages of the level above.
    std::vector<uint8_t> checker(4 * 4 * 4);
    // i / 4 is the texel's index, so all four channels of a texel are equal and the columns
    // alternate 100, 200, 100, 200. Each 2 x 2 block then averages (100 + 200 + 100 + 200) / 4 =
    // 150.
    for (size_t i = 0; i < checker.size(); ++i)
        checker[i] = (i / 4) % 2 ? 200 : 100;
    GFXTexture* averaged = Texture();
    ASSERT_TRUE(averaged->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 4, 4, checker.data(), 0, false, 0));
    // 4, 2, 1: three levels. It must hold before level 2 can be read.
    ASSERT_EQ(averaged->GetMipmapCount(), 3);
    // Level 2 is a single RGBA texel, hence four bytes. Level 1 is 150 throughout, so averaging it
    // again gives 150.
    EXPECT_EQ(ReadTextureLevel(averaged, 2), std::vector<uint8_t>(4, 150));
}

TEST_F(TextureResources, LimitsOfTheDeviceRefuseTextures)
{
    const std::vector<uint8_t> pixels(64 * 64 * 4, 0x10);
    // One object takes all the calls of this test, so the checks at the end can tell whether a
    // refused call disturbed the texture created before it.
    GFXTexture* texture = Texture();
    LogCapture log;
    Caps().iMaxTextureSize = 32;
    EXPECT_FALSE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 64, 64, pixels.data(), 1, false, 0));
    // The limit is inclusive: a side equal to it is accepted.
    EXPECT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 32, 32, pixels.data(), 1, false, 0));
    // The refusal by size is silent. This also means the single warning counted further down
    // belongs to the rectangle case.
    EXPECT_TRUE(log.Warnings().empty());
    // Without rectangle textures a side that is not a power of two is refused.
    Caps().bTextureRectangle = false;
    // 24 x 16 is within the limit of 32, so only the 24, not a power of two, can be the reason.
    EXPECT_FALSE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 24, 16, pixels.data(), 1, false, 0));
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Graphic device does not support non power of two textures");
    // The refusals kept the texture made before.
    EXPECT_EQ(texture->GetWidth(), 32);
    EXPECT_NE(texture->GetHardwareHandle(), 0u);
}

TEST_F(TextureResources, WithoutADeviceNothingIsCreated)
{
    // Taken while the device is still open; only the creator runs without one.
    GFXTexture* texture = Texture();
    oKernel.GetGFXDevice()->Shutdown();
    // Begun after the shutdown, so the count of one warning covers the creator alone.
    LogCapture log;
    EXPECT_FALSE(texture->CreateColor32(4, 4, 0, 0, nullptr, 3, false));
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Graphic device not initialized");
    // The refusal comes before the format is stored: the resource still has its initial 0.
    EXPECT_EQ(texture->GetFormat(), 0);
}

TEST_F(TextureResources, CreatorsMakeWhatTheirUsageAsks)
{
    GFXTexture* white = Texture();
    // Without pixels an ordinary texture is filled with 255 in every channel, opaque white, and
    // gets a single level because there is nothing to average.
    ASSERT_TRUE(white->CreateColor32(4, 4, GFXTexture::kUsageOrdinary, 0, nullptr, 0, false));
    EXPECT_EQ(white->GetFormat(), GFXTexture::kFormatRGBA);
    EXPECT_EQ(white->GetMipmapCount(), 1);
    EXPECT_EQ(ReadTextureLevel(white, 0), std::vector<uint8_t>(4 * 4 * 4, 255));

    GFXTexture* target = Texture();
    ASSERT_TRUE(target->CreateColor24(8, 8, GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false));
    EXPECT_EQ(target->GetFormat(), GFXTexture::kFormatRGB);
    EXPECT_EQ(target->GetTexelSize(), 3u);
    // A colour creator does not accept the depth usage; depth buffers come from the depth
    // creators.
    EXPECT_FALSE(target->CreateColor32(8, 8, GFXTexture::kUsageDepthRenderBuffer, 0, nullptr, 0, false));

    GFXTexture* depth = Texture();
    ASSERT_TRUE(depth->CreateDepth24(8, 8, GFXTexture::kUsageDepthRenderBuffer, 0));
    // The name has to be copied now, because FreeDeviceData sets the handle to 0 and the list
    // could not be searched for it afterwards.
    const uint32_t buffer = depth->GetHardwareHandle();
    // Searches the device's own list of render buffers, so the same question can be asked before
    // and after the release.
    auto registered = [&](uint32_t name) {
        for (uint32_t held : oKernel.GetGFXDevice()->GetRenderBufferNames())
            if (held == name)
                return true;
        return false;
    };
    EXPECT_TRUE(registered(buffer));
    depth->FreeDeviceData();
    EXPECT_FALSE(registered(buffer));
    EXPECT_EQ(depth->GetHardwareHandle(), 0u);

    // A creator called again gives the old device object back.
    GFXTexture* again = Texture();
    ASSERT_TRUE(again->CreateColor32(4, 4, 0, 0, nullptr, 3, false));
    // Counted with the first texture already in the list. An equal count after the second creation
    // means one name was added and one removed.
    const uint32_t count = oKernel.GetGFXDevice()->GetTexture2DNames().GetCount();
    ASSERT_TRUE(again->CreateColor32(8, 8, 0, 0, nullptr, 3, false));
    EXPECT_EQ(oKernel.GetGFXDevice()->GetTexture2DNames().GetCount(), count);
}

TEST_F(TextureResources, UpdatesReachLevelZeroOfUncompressedTexturesOnly)
{
    GFXTexture* streamed = Texture();
    ASSERT_TRUE(streamed->CreateColor32(4, 2, GFXTexture::kUsageStreamed, 0, nullptr, 0, false));
    const std::vector<uint8_t> whole(4 * 2 * 4, 0x42);
    // With all four numbers 0 the update covers the whole 4 x 2 level, 32 bytes, as the readback
    // shows.
    EXPECT_TRUE(streamed->UpdateData(whole.data(), 0, 0, 0, 0));
    EXPECT_EQ(ReadTextureLevel(streamed, 0), whole);

    GFXTexture* compressed = Texture();
    // DXT1 stores a 4 x 4 block in 8 bytes, so this is the complete image.
    const std::vector<uint8_t> block(8, 0);
    ASSERT_TRUE(compressed->CreateFromMemory(GFXTexture::kFormatDXT1, 0, 4, 4, block.data(), 1, false, 0));
    EXPECT_FALSE(compressed->UpdateData(whole.data(), 0, 0, 0, 0));
}

TEST_F(TextureResources, DeviceMemoryCountsEveryLevel)
{
    GFXTexture* texture = Texture();
    const std::vector<uint8_t> pixels(256 * 256 * 4, 1);
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 256, 256, pixels.data(), 0, false, 0));
    ASSERT_EQ(texture->GetMipmapCount(), 9);
    // 256 x 256 x 4 = 262144 for level 0 and a quarter of that for each next one, down to 4 bytes
    // for the 1 x 1 level: 349524 in total.
    EXPECT_EQ(texture->ComputeDeviceMemoryUsed(),
              262144u + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4);
    EXPECT_EQ(GFXTexture::GetFormatMemoryEstimate(GFXTexture::kFormatDXT1, 256, 256), 256u * 256 * 3 / 8);
    EXPECT_EQ(GFXTexture::GetFormatTexelSize(GFXTexture::kFormatDepth16), 2u);
    EXPECT_FALSE(texture->Save());
}

TEST_F(TextureResources, ClipsPlayAllTheirFramesOncePerSecond)
{
    auto* clip = Make<GFXTextureClip>(Resource::kTypeTextureClip);
    // An empty clip answers null, so callers have to check before using the frame.
    EXPECT_EQ(clip->GetTextureAtTime(0.5f), nullptr);
    EXPECT_FALSE(clip->AddTexture(nullptr));
    GFXTexture* frames[4] = {Texture(), Texture(), Texture(), Texture()};
    for (GFXTexture* frame : frames)
        ASSERT_TRUE(clip->AddTexture(frame));
    // A time just below a whole second rounds to a fraction of 1: the next cycle starts.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {2.25f, 1}, {-0.25f, 3}, {0.999f, 3}, {1.0f, 0},
                                           {-1e-9f, 0}};
    // Four frames share a second, so the frame is the fraction of the time multiplied by 4: 2.25
    // leaves 0.25 and gives frame 1, 0.999 gives 3.996 and stays on frame 3. A negative time
    // counts back from the end of the cycle: -0.25 becomes 0.75, frame 3.
    for (const auto& [time, frame] : cases)
        EXPECT_EQ(clip->GetTextureAtTime(time), frames[frame]) << time;

    // Removing a texture present twice drops both frames and both references.
    ASSERT_TRUE(clip->AddTexture(frames[1]));
    // Read after the second AddTexture, so it includes both references the clip holds on this
    // texture.
    const int references = frames[1]->GetRefCount();
    clip->RemoveTexture(frames[1]);
    // Five entries less two; frames 0, 2 and 3 remain in their old order.
    EXPECT_EQ(clip->GetFrameCount(), 3u);
    EXPECT_EQ(frames[1]->GetRefCount(), references - 2);
    // An index past the end is ignored.
    clip->RemoveTextureAt(7);
    EXPECT_EQ(clip->GetFrameCount(), 3u);
    clip->RemoveTextureAt(0);
    // frames[1] had already gone, so the entry behind the removed first one is frames[2].
    EXPECT_EQ(clip->GetFrame(0), frames[2]);
}

TEST_F(TextureResources, ClipFilesNameTheirTexturesAndSkipMissingOnes)
{
    // The length 21 is passed because the data contains zero bytes; built from the bare literal,
    // the string would end at the first of them and be empty.
    oFolder.WriteFile("Resources/Textures/one.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\1\2\3", 21));
    oFolder.WriteFile("Resources/Textures/two.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\4\5\6", 21));
    auto* clip = Make<GFXTextureClip>(Resource::kTypeTextureClip);
    // The name selects the file that Save writes and Load reads, here walk.txc.
    clip->SetName(String("walk"));
    for (const char* name : {"one", "two", "one"})
    {
        GFXTexture* texture = static_cast<GFXTexture*>(
            oKernel.GetResourceFactory()->GetResource(Resource::kTypeTexture, String(name)));
        ASSERT_NE(texture, nullptr);
        clip->AddTexture(texture);
        // The clip took a reference of its own in AddTexture, so the one from GetResource is given
        // back here.
        texture->Release();
    }
    ASSERT_TRUE(clip->Save());
    // The file: header, count 3, then the names as u32 length and characters.
    Quarrion::Tests::ByteWriter expected;
    expected.Header("TwX", 1).U32(3).Text("one").Text("two").Text("one");
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join("Resources/TextureClips/walk.txc")), expected.sBytes);

    Array<ResourceRef> references;
    // Searching for a type the clip does not refer to returns false and adds nothing, so the array
    // can be reused for the next search.
    EXPECT_FALSE(clip->SearchReferencedResources(Resource::kTypeTextureClip, references, false, false));
    EXPECT_TRUE(clip->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    // "one" plays twice but is listed once.
    EXPECT_EQ(references.GetCount(), 2u);

    // A name with no file is left out with one warning; loading appends.
    Quarrion::Tests::ByteWriter file;
    file.Header("TwX", 1).U32(3).Text("one").Text("gone").Text("two");
    // The player keeps what it read once: another file version takes another name.
    oFolder.WriteFile("Resources/TextureClips/run.txc", file.sBytes);
    clip->SetName(String("run"));
    LogCapture log;
    ASSERT_TRUE(clip->Load());
    // The three frames already there plus the two that could be loaded.
    EXPECT_EQ(clip->GetFrameCount(), 5u);
    size_t missing = 0;
    // A matching text adds 1, another adds 0, so unrelated warnings do not spoil the count.
    for (const auto& warning : log.Warnings())
        missing += warning.sText == "Could not load texture";
    EXPECT_EQ(missing, 1u);
    ASSERT_TRUE(clip->Reload());
    // Reload empties the clip first, unlike Load, and leaves only "one" and "two" from the file.
    EXPECT_EQ(clip->GetFrameCount(), 2u);

    // A count the file cannot hold is refused before it drives the loop.
    Quarrion::Tests::ByteWriter lying;
    // Declares 1073741824 names but supplies one.
    lying.Header("TwX", 1).U32(0x40000000).Text("one");
    oFolder.WriteFile("Resources/TextureClips/lying.txc", lying.sBytes);
    clip->SetName(String("lying"));
    EXPECT_FALSE(clip->Load());
    // The refused load leaves the frames from before in place.
    EXPECT_EQ(clip->GetFrameCount(), 2u);
}

TEST_F(TextureResources, CubeFilesHoldTheHeaderOnly)
{
    auto* cube = Make<GFXTextureCube>(Resource::kTypeTextureCube);
    cube->SetName(String("sky"));
    EXPECT_FALSE(cube->CreateNormalizationCubemap(64, GFXTextureCube::kUsageOrdinary));
    // The refused creation above does not stop the cube from being saved, since no face data goes
    // into the file.
    ASSERT_TRUE(cube->Save());
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join("Resources/TextureCubes/sky.tcm")),
              std::string("\3\0\0\0TwX\1", 8));
    EXPECT_TRUE(cube->Load());
    // Three bytes cannot even hold the four-byte length that begins the header.
    oFolder.WriteFile("Resources/TextureCubes/bad.tcm", "bad");
    cube->SetName(String("bad"));
    EXPECT_FALSE(cube->Load());
}

TEST_F(TextureResources, RenderMapsSizeASquareToTheFrameBuffer)
{
    struct Case
    {
        uint16_t iDesiredWidth, iDesiredHeight, iFrameWidth, iFrameHeight, iSide;
    };
    // The side is the smallest of the desired and frame sizes: 1024 x 512 in 1024 x 768 gives 512.
    // It is not rounded to a power of two, as 300 shows, and never falls below 1, even for an
    // empty frame buffer.
    const Case cases[] = {{256, 256, 1024, 768, 256}, {1024, 512, 1024, 768, 512}, {300, 300, 1024, 768, 300},
                          {256, 256, 0, 0, 1}};
    for (const Case& c : cases)
    {
        auto* map = Make<GFXRenderMap>(Resource::kTypeRenderMap);
        map->SetDesiredWidth(c.iDesiredWidth);
        map->SetDesiredHeight(c.iDesiredHeight);
        ASSERT_TRUE(map->AdjustSizeToFrameBuffer(c.iFrameWidth, c.iFrameHeight));
        ASSERT_NE(map->GetTexture(), nullptr);
        EXPECT_EQ(map->GetTexture()->GetWidth(), c.iSide) << c.iDesiredWidth << " in " << c.iFrameWidth;
        EXPECT_EQ(map->GetTexture()->GetHeight(), c.iSide);
        EXPECT_EQ(map->GetTexture()->GetUsage(), GFXTexture::kUsageRenderTarget);
    }
    auto* desired = Make<GFXRenderMap>(Resource::kTypeRenderMap);
    desired->SetDesiredWidth(300);
    desired->SetDesiredHeight(200);
    ASSERT_TRUE(desired->AdjustSizeToDesiredSize());
    // Here the side is rounded down to a power of two: the smaller of 300 and 200 is 200, which
    // becomes 128.
    EXPECT_EQ(desired->GetTexture()->GetWidth(), 128);
    ASSERT_NE(desired->GetDepthTexture(), nullptr);
    EXPECT_EQ(desired->GetDepthTexture()->GetUsage(), GFXTexture::kUsageDepthRenderBuffer);
    EXPECT_NE(desired->GetRenderToTextureObject(), 0u);
    // The same limits again change nothing.
    GFXTexture* texture = desired->GetTexture();
    ASSERT_TRUE(desired->AdjustSizeToDesiredSize());
    EXPECT_EQ(desired->GetTexture(), texture);

    // Without render-to-texture support: a colour texture alone.
    Caps().bRenderToTexture = false;
    auto* copied = Make<GFXRenderMap>(Resource::kTypeRenderMap);
    // Still a success: lacking support changes what the map consists of, not whether it can be
    // sized.
    ASSERT_TRUE(copied->AdjustSizeToFrameBuffer(64, 64));
    EXPECT_NE(copied->GetTexture(), nullptr);
    EXPECT_EQ(copied->GetDepthTexture(), nullptr);
    EXPECT_EQ(copied->GetRenderToTextureObject(), 0u);
}

TEST_F(TextureResources, ARenderMapIsDrawnIntoAndSampled)
{
    auto* map = Make<GFXRenderMap>(Resource::kTypeRenderMap);
    // A new map desires 256 x 256, so the frame buffer's 16 sets the side.
    ASSERT_TRUE(map->AdjustSizeToFrameBuffer(16, 16));
    GFXDevice* device = oKernel.GetGFXDevice();
    // From here to DisableRenderToTexture, GL drawing lands in the map instead of the window's
    // buffer.
    ASSERT_TRUE(device->EnableRenderToTexture(map->GetRenderToTextureObject()));
    glDriver.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glDriver.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Drawing is directed away from the texture again before its texels are read.
    ASSERT_TRUE(device->DisableRenderToTexture());
    const std::vector<uint8_t> texels = ReadTextureLevel(map->GetTexture(), 0);
    ASSERT_EQ(texels.size(), 16u * 16 * 4);
    // Clear values of 0 and 1 become bytes 0 and 255: opaque green in RGBA order.
    EXPECT_EQ((std::vector<int>{texels[0], texels[1], texels[2], texels[3]}), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(TextureResources, RenderMapFilesHoldFlagsAndTheDesiredSize)
{
    auto* map = Make<GFXRenderMap>(Resource::kTypeRenderMap);
    map->SetName(String("mirror"));
    ASSERT_TRUE(map->Save());
    Quarrion::Tests::ByteWriter fresh;
    // A map nobody configured saves flags 0 and a desired size of 256 x 256.
    fresh.Header("TwX", 1).U32(0).U16(256).U16(256);
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join("Resources/RenderMaps/mirror.rmp")), fresh.sBytes);
    Quarrion::Tests::ByteWriter other;
    other.Header("TwX", 1).U32(5).U16(64).U16(32);
    oFolder.WriteFile("Resources/RenderMaps/other.rmp", other.sBytes);
    map->SetName(String("other"));
    ASSERT_TRUE(map->Load());
    EXPECT_EQ(map->GetRenderMapFlags(), 5u);
    EXPECT_EQ(map->GetDesiredWidth(), 64);
    EXPECT_EQ(map->GetDesiredHeight(), 32);
    // The whole file is 16 bytes: header 8, flags 4, two sizes of 2 each. Ten bytes end in the
    // middle of the flags.
    oFolder.WriteFile("Resources/RenderMaps/cut.rmp", other.sBytes.substr(0, 10));
    map->SetName(String("cut"));
    EXPECT_FALSE(map->Load());
    // Reload drops the textures until the next sizing.
    EXPECT_FALSE(map->Reload());
    EXPECT_EQ(map->GetTexture(), nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
