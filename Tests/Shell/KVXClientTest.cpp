/*
 * Checks the C interface as a host meets it, above all where no engine is running: before the
 * first start, after a shutdown, or with only a kernel and a device. The fixture therefore does
 * not start the engine itself; a test that needs one calls Start, and TearDown shuts down whatever
 * is left. The other tests follow what passes between host and engine: log lines, pixels, a
 * counted reference to a pixel map, and the memory, which must all be given back after a shutdown.
 */
#include "Shell/KVXClient.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using EngineCore::GFXPixelMap;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::Resource;
using EngineCore::String;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// The host's view: a root folder and a data folder of the test's own; the engine is
// taken down at the end whatever the test did.
class HostTest : public testing::Test
{
protected:
    // The engine goes first and the callbacks after it, as they are kept apart from the engine and
    // would otherwise stay set for the next test.
    void TearDown() override
    {
        KVXClient_Shutdown();
        KVXClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    }
    // Returns the result instead of checking it, so that a test can stop at its own line when the
    // start fails.
    bool Start() { return KVXClient_Init(oRoot.GetPath().c_str()); }

    TemporaryFolder oRoot;
    TemporaryFolder oData;
    // Needs oData to be constructed before it, and is destroyed before that folder is.
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
};

// Gives the hook call below a complete set of arguments, so that its refusal can only come from
// the missing engine.
void NoEventHook(uint8_t, const KVXClient_AIVariable*, void*)
{
}

// Each entry returns true when the call answered as it should. A function without a result has
// nothing to compare, so its entry passes by coming back at all.
TEST_F(HostTest, EveryFunctionIsHarmlessWithoutAnEngine)
{
    // Each call, and what it must answer without an engine.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"RunOneFrame", [] { return !KVXClient_RunOneFrame(); }},
        {"Stopped", [] { return !KVXClient_Stopped(); }},
        {"Pause", [] { KVXClient_Pause(true); return true; }},
        {"SetClientType", [] { KVXClient_SetClientType(2); return true; }},
        {"SetGraphicContainer", [] { KVXClient_SetGraphicContainer(nullptr, 0, 0, 10, 10); return true; }},
        {"SetInputContainer", [] { KVXClient_SetInputContainer(nullptr, 0, 0, 10, 10); return true; }},
        {"SetOption", [] { KVXClient_SetOption(KVXClient_OptionWidth, 100); return true; }},
        {"SetFullscreen", [] { KVXClient_SetFullscreen(true); return true; }},
        {"LoadPack", [] { KVXClient_LoadPack("a.zqk", "b.zqk", nullptr); return true; }},
        {"DisplayOption", [] { KVXClient_DisplayOption("o.zqk"); return true; }},
        {"DisplayAbout", [] { KVXClient_DisplayAbout("o.zqk"); return true; }},
        {"SetOpenURLCallback", [] { KVXClient_SetOpenURLCallback(nullptr, nullptr); return true; }},
        {"SetWakeUpConnectionCallback", [] { KVXClient_SetWakeUpConnectionCallback(nullptr, nullptr); return true; }},
        {"SetPlayOverlayMovieCallback", [] { KVXClient_SetPlayOverlayMovieCallback(nullptr, nullptr); return true; }},
        {"SetStopOverlayMovieCallback", [] { KVXClient_SetStopOverlayMovieCallback(nullptr, nullptr); return true; }},
        {"CallHUDAction", [] { return !KVXClient_CallHUDAction("a", 0, nullptr); }},
        {"InstallCurrentUserEventHook",
         [] { return !KVXClient_InstallCurrentUserEventHook("m", "h", &NoEventHook, nullptr); }},
        {"UninstallCurrentUserEventHook", [] { return !KVXClient_UninstallCurrentUserEventHook("m", "h"); }},
        {"SendEventToCurrentUser", [] { return !KVXClient_SendEventToCurrentUser("m", "h", 0, nullptr); }},
        {"OnOverlayMovieStopped", [] { KVXClient_OnOverlayMovieStopped(); return true; }},
        {"IsFullScreen", [] { return !KVXClient_IsFullScreen(); }},
        {"IsVirtualKeyboardNeeded", [] { return !KVXClient_IsVirtualKeyboardNeeded(); }},
        {"OnVirtualKeyboardTextChanged", [] { KVXClient_OnVirtualKeyboardTextChanged("x"); return true; }},
        {"GetVirtualKeyboardText", [] { return std::strcmp(KVXClient_GetVirtualKeyboardText(), "") == 0; }},
        {"OnVirtualKeyboardValidate", [] { KVXClient_OnVirtualKeyboardValidate(); return true; }},
        {"GetPixelMapHandle", [] { return KVXClient_GetPixelMapHandle("map") == nullptr; }},
        {"LockPixelMap", [] { return !KVXClient_LockPixelMap(nullptr); }},
        {"UnlockPixelMap", [] { KVXClient_UnlockPixelMap(nullptr); return true; }},
        {"GetPixelMapWidth", [] { return KVXClient_GetPixelMapWidth(nullptr) == 0; }},
        {"GetPixelMapHeight", [] { return KVXClient_GetPixelMapHeight(nullptr) == 0; }},
        {"GetPixelMapPixel",
         [] {
             // The sevens are marks: a refused read must leave the caller's variables as they
             // were, not clear them to 0.
             uint8_t r = 7, g = 7, b = 7, a = 7;
             return !KVXClient_GetPixelMapPixel(nullptr, 0, 0, &r, &g, &b, &a) && r == 7 && a == 7;
         }},
        {"SetPixelMapPixel", [] { KVXClient_SetPixelMapPixel(nullptr, 0, 0, 1, 2, 3, 4); return true; }},
        {"iPhone_OnMouseMoved", [] { KVXClient_iPhone_OnMouseMoved(1, 2); return true; }},
        {"iPhone_OnMouseButtonPressed", [] { KVXClient_iPhone_OnMouseButtonPressed(1, 2); return true; }},
        {"iPhone_OnMouseButtonReleased", [] { KVXClient_iPhone_OnMouseButtonReleased(1, 2); return true; }},
        {"iPhone_OnDeviceMoved", [] { KVXClient_iPhone_OnDeviceMoved(1, 2, 3); return true; }},
        {"iPhone_OnTouchesChanged", [] { KVXClient_iPhone_OnTouchesChanged(0, nullptr); return true; }},
        {"iPhone_IsMultiTouchEnabled", [] { return !KVXClient_iPhone_IsMultiTouchEnabled(); }},
        {"Shutdown", [] { KVXClient_Shutdown(); return true; }},
    };
    // The second round finds what a start and a shutdown leave behind, where a pointer kept by
    // mistake would show; the first finds a client that this test has not started yet.
    for (int round = 0; round < 2; ++round)
    {
        // Before any engine, then after one was shut down.
        for (const auto& call : calls)
            EXPECT_TRUE(call.second()) << call.first << " in round " << round;
        // None of the calls may bring up the kernel as a side effect.
        EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
        // Only between the rounds; after the second one there is nothing left to try.
        if (round == 0)
        {
            ASSERT_TRUE(Start());
            KVXClient_Shutdown();
        }
    }
}

// Static storage, because the log callbacks are lambdas without captures.
std::vector<std::string> gLines;

TEST_F(HostTest, TheLogCallbacksWorkWithoutAnEngine)
{
    // The list outlives a test, so it is emptied before the callbacks can add to it.
    gLines.clear();
    // The letter tells which callback was called, followed by the number and the text: a message 4
    // "one" becomes "m4one". Callbacks that were swapped would show in the letter.
    KVXClient_SetLogCallbacks([](int c, const char* t) { gLines.push_back("m" + std::to_string(c) + t); },
                              [](int c, const char* t) { gLines.push_back("w" + std::to_string(c) + t); },
                              [](int c, const char* t) { gLines.push_back("e" + std::to_string(c) + t); });
    Log::Message(4, "one");
    Log::Warning(5, "two");
    Log::Error(6, "three");
    // Null takes the callbacks away again, so the message after this must not reach the list.
    KVXClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    Log::Message(4, "not heard");
    EXPECT_EQ(gLines, (std::vector<std::string>{"m4one", "w5two", "e6three"}));
}

TEST_F(HostTest, PixelMapsWorkWithoutAnEngine)
{
    // A kernel and a device of its own for the map's texture, but no client engine.
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    // The order matters from here to the end: kernel, device, then map, and the reverse on the way
    // down, since the map's texture belongs to the device.
    EngineCore::GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device));
    GFXPixelMap* map = new GFXPixelMap();
    ASSERT_TRUE(map->Resize(4, 3));
    // The host knows a map only as an untyped pointer, so the calls below get it that way.
    void* handle = map;
    EXPECT_EQ(KVXClient_GetPixelMapWidth(handle), 4);
    EXPECT_EQ(KVXClient_GetPixelMapHeight(handle), 3);
    uint8_t r = 0, g = 0, b = 0, a = 0;
    // Unlocked: neither written nor read.
    KVXClient_SetPixelMapPixel(handle, 1, 2, 10, 20, 30, 40);
    // The write before this was dropped without a word, as that function has no result; the read
    // says so by returning false.
    EXPECT_FALSE(KVXClient_GetPixelMapPixel(handle, 1, 2, &r, &g, &b, &a));
    ASSERT_TRUE(KVXClient_LockPixelMap(handle));
    KVXClient_SetPixelMapPixel(handle, 1, 2, 10, 20, 30, 40);
    ASSERT_TRUE(KVXClient_GetPixelMapPixel(handle, 1, 2, &r, &g, &b, &a));
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{10, 20, 30, 40}));
    // Stored as r, g, b, a at (x + y * width) * 4.
    EXPECT_EQ(map->GetPixels()[(1 + 2 * 4) * 4], 10);
    // With x 1, y 2 and a width of 4 the pixel starts at byte (1 + 8) * 4 = 36, so its alpha is
    // byte 39.
    EXPECT_EQ(map->GetPixels()[(1 + 2 * 4) * 4 + 3], 40);
    // Outside the map, and without out-pointers: refused.
    EXPECT_FALSE(KVXClient_GetPixelMapPixel(handle, 4, 0, &r, &g, &b, &a));
    // On a map of 4 by 3 the last valid x is 3 and the last valid y is 2, so these reads are each
    // one step outside.
    EXPECT_FALSE(KVXClient_GetPixelMapPixel(handle, 0, 3, &r, &g, &b, &a));
    EXPECT_FALSE(KVXClient_GetPixelMapPixel(handle, 0, 0, nullptr, &g, &b, &a));
    // By the formula above, x 4 in row 0 would be byte 16, which is the first pixel of row 1; a
    // missing range check would write there.
    KVXClient_SetPixelMapPixel(handle, 4, 0, 1, 1, 1, 1);
    KVXClient_UnlockPixelMap(handle);
    // The pixel is still in the map, but reading it needs the lock just as writing does.
    EXPECT_FALSE(KVXClient_GetPixelMapPixel(handle, 1, 2, &r, &g, &b, &a));
    // Unlocking showed the pixel in the map's texture.
    ASSERT_NE(map->GetTexture(), nullptr);
    const std::vector<uint8_t> texels = Quarrion::Tests::ReadTextureLevel(map->GetTexture(), 0);
    // Checked before indexing: 4 by 3 texels of four bytes each are 48 bytes.
    ASSERT_EQ(texels.size(), 4u * 3 * 4);
    // Byte 37 is the green of the same pixel, so the texture keeps the map's layout.
    EXPECT_EQ(texels[(1 + 2 * 4) * 4 + 1], 20);
    // The map lets go of its texture while the device still exists, and the kernel goes last.
    map->Release();
    device.Shutdown();
    Kernel::GetInstance()->Shutdown();
}

TEST_F(HostTest, ThePixelMapHandleIsALoadedMapWithAReference)
{
    ASSERT_TRUE(Start());
    EngineCore::ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory->CreatePersistantResource(Resource::kTypePixelMap, String("Canvas"));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(KVXClient_GetPixelMapHandle("Missing"), nullptr);
    void* handle = KVXClient_GetPixelMapHandle("Canvas");
    // The resource is cast to the map's type first, because the untyped handle holds the address
    // of a GFXPixelMap and that of a base class could differ.
    ASSERT_EQ(handle, static_cast<GFXPixelMap*>(resource));
    // One reference is this test's from creating the map, the other came with the handle.
    EXPECT_EQ(resource->GetRefCount(), 2u);
    // The host owns the reference that comes with a handle and has to release it, or the map would
    // outlive its use.
    static_cast<GFXPixelMap*>(handle)->Release();
    resource->Release();
}

TEST_F(HostTest, StartingTwiceIsRefusedAndShutdownGivesEverythingBack)
{
    // Taken before the first start, so both rounds are measured against a process without an
    // engine.
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    // The second round shows that the engine can start again after a shutdown, and that memory
    // does not grow from one start to the next.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(Start()) << round;
        LogCapture log;
        // Refused with a single warning while the first engine runs on, which the calls after this
        // still use.
        EXPECT_FALSE(KVXClient_Init(oRoot.GetPath().c_str()));
        EXPECT_EQ(log.Warnings().size(), 1u);
        // Options, addresses and a frame give the engine something to allocate, so that the
        // shutdown has more to give back than an idle engine would.
        KVXClient_SetOption(KVXClient_OptionWidth, 640);
        KVXClient_SetOption(KVXClient_OptionAppShadowLevel, 1);
        KVXClient_SetFullscreen(true);
        KVXClient_LoadPack("startup.zqk", "game.zqk", "http://server.example/net.xml");
        // The first frame starts loading.
        EXPECT_FALSE(KVXClient_RunOneFrame());
        KVXClient_Shutdown();
        EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
        // Both the number of blocks and their total size must return to the start; the number
        // alone would miss a block that was replaced by a larger one.
        EXPECT_EQ(Memory::GetAllocCount(), count) << round;
        EXPECT_EQ(Memory::GetAllocSize(), size) << round;
    }
    // No engine is running here, so the refusal is due to the null folder and not to a second
    // start.
    EXPECT_FALSE(KVXClient_Init(nullptr));
}

} // namespace
} // namespace Quarrion::Shell::Tests
