/*
 * Checks that a game's options are stored, announced to a callback, applied to the graphics,
 * input, sound and shadow code, and saved to and loaded from the game file. The fixture starts a
 * kernel with a graphics device, so the effect of an option can be read back from the device or
 * manager itself. Warnings and callback calls go into one recorder in the order they happen, and
 * Calls filters them for comparison. A derived fixture adds the options block, writing or loading
 * it with a known word behind it to prove where reading stops.
 */
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "GameFileTestSupport.h"
#include "MessageTestSupport.h"
#include "Fakes/FakeDisplay.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/TemporaryFolder.h"

#include <AL/al.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;
using Heard = std::vector<std::pair<uint32_t, uint32_t>>;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

// A started kernel whose graphics device is up, so that the main renderer and its
// managers exist, and a new game. The option callback, when installed, goes into the
// recorder's stream as "callback: <code>=<value>".
class GameOptions : public KernelFixture
{
protected:
    // The order matters: the managers are fetched from the main renderer, which needs the device,
    // and the game is made after the device so that its default options have something to act on.
    // The recorder is cleared last, so a test sees only its own events.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pDevice = oKernel.GetGFXDevice();
        ASSERT_TRUE(StartDevice());
        pGame = NewGame();
        Renderer* renderer = oKernel.GetMainRenderer();
        ASSERT_NE(renderer, nullptr);
        pShadows = renderer->GetShadowManager();
        pOcclusion = renderer->GetOcclusionManager();
        oRecorder.Clear();
    }
    void TearDown() override
    {
        // The game may be null if SetUp stopped early. It goes before the kernel it belongs to.
        if (pGame)
            pGame->Release();
        KernelFixture::TearDown();
    }

    // Returns a game the caller must release, or null when its file could not be provided. The
    // counter is static and so runs on across the tests of one process; each call uses a name of
    // its own and gets a game with default options.
    Game* NewGame()
    {
        static int count = 0;
        std::string name = "Options" + std::to_string(count++);
        if (!ProvideEmptyGameFile(name))
            return nullptr;
        return oKernel.GetGameFactory()->GetGame(String(name.c_str()));
    }

    // The callback captures nothing, so the recorder travels through the user data pointer.
    // Callback calls then share one list with the logged warnings, which lets a test compare their
    // order.
    void ListenToOptions(Game* game)
    {
        game->SetOptionCallback(
            [](Game*, uint32_t code, uint32_t value, void* userData) {
                static_cast<KernelEventRecorder*>(userData)->aEvents.push_back(
                    {"callback: " + std::to_string(code) + "=" + std::to_string(value), nullptr, nullptr, -3});
            },
            &oRecorder);
    }

    // What the devices and managers were asked, and the warnings, in order.
    Names Calls() const
    {
        Names names;
        // Searching backwards from position 0 matches only at the start, so these are prefix
        // tests. Names containing "::" are kept as well, and other recorded events are dropped.
        for (const auto& event : oRecorder.aEvents)
            if (event.sName.rfind("warning: ", 0) == 0 || event.sName.rfind("callback: ", 0) == 0 ||
                event.sName.find("::") != std::string::npos)
                names.push_back(event.sName);
        return names;
    }

    // The device and the two managers belong to the kernel and are only borrowed here. The game is
    // the one pointer this fixture releases.
    GFXDevice* pDevice = nullptr;
    RendererShadowManager* pShadows = nullptr;
    RendererOcclusionManager* pOcclusion = nullptr;
    Game* pGame = nullptr;
};

// No option is set in this test. What it reads back comes from making the game in SetUp.
TEST_F(GameOptions, NewGameAppliesItsDefaultsToTheEngine)
{
    // The fixture's game was made with the device up: its defaults reached it.
    EXPECT_EQ(pDevice->GetTextureAnisotropyLevel(), 2.0f);
    EXPECT_TRUE(pDevice->GetUseVertexPrograms());
    EXPECT_TRUE(pDevice->GetUseFragmentPrograms());
    EXPECT_EQ(pShadows->GetShadowCascadeCount(), 4u);
    EXPECT_TRUE(pShadows->AreCascadedShadowsEnabled());
    EXPECT_EQ(pShadows->GetShadowMapSize(), 1024u);
    EXPECT_TRUE(pShadows->AreSoftShadowsEnabled());
    EXPECT_TRUE(pOcclusion->IsEnabled());
    EXPECT_FALSE(pDevice->GetFullScreenState());
    // These two options read 0 in the table although shadows are set up above, so a stored 0 does
    // not tell what state the engine is in.
    EXPECT_EQ(pGame->GetOption(Game::kOptionDynamicShadowsQuality), 0u);
    EXPECT_EQ(pGame->GetOption(Game::kOptionAudioMasterVolume), 0u);
}

// Runs a table of single option changes, each on a new game, and compares what was logged, the
// resulting engine state and the stored value.
TEST_F(GameOptions, EachCodeReachesItsDeviceOnlyWithValidValues)
{
    // One case: the option and value to set, the exact warnings expected, and a predicate that
    // reads the engine state after the call.
    struct Row
    {
        uint32_t iCode;
        uint32_t iValue;
        Names oCalls;
        std::function<bool()> fState;
    };
    // The game of the row being run.
    Game* game = nullptr;
    // Builds the predicate for one shadow quality level. The three settings are copied into it
    // because it runs after this call has returned, while game is held by reference so that it
    // means the game of the current row.
    auto preset = [this, &game](uint16_t cascades, bool soft, uint16_t pcf) {
        return [=, this, &game] {
            // A quality level must show in two places, the shadow manager and the game's own
            // options. Level 5, for example, expects 4 cascades, soft edges and 8 samples, and so
            // options 16, 18 and 19 at 4, 1 and 8, with 17 at 1024.
            return pShadows->IsEnabled() && pShadows->AreCascadedShadowsEnabled() &&
                   pShadows->GetShadowCascadeCount() == cascades && pShadows->AreSoftShadowsEnabled() == soft &&
                   pShadows->GetShadowPCFSampleCount() == pcf && pShadows->GetShadowMapSize() == 1024 &&
                   game->GetOption(16) == cascades && game->GetOption(18) == (soft ? 1u : 0u) &&
                   game->GetOption(19) == pcf && game->GetOption(17) == 1024;
        };
    };
    // For rows where only the warnings and the stored value are of interest.
    auto nothing = [] { return true; };
    INPDevice* input = oKernel.GetINPDevice();
    ASSERT_NE(input, nullptr);
    SNDDevice* sound = oKernel.GetSNDDevice();
    // The volume rows ask OpenAL for the listener gain, so the sound device has to be started
    // first.
    ASSERT_TRUE(sound->Init());
    auto ListenerGain = [] {
        // The start value is no gain the rows expect, so a query that writes nothing makes the row
        // fail.
        ALfloat gain = -1.0f;
        alGetListenerf(AL_GAIN, &gain);
        return gain;
    };
    // Valid, boundary and out-of-range values for each code. Option 1 stands for a power of two,
    // so 3 gives 8 and 4 gives 16. Option 2 at 0 switches shadows off but keeps 4 cascades. Option
    // 12 turns 1, 2 and 3 into -90, 180 and 90 degrees, and 7 into 0. Size 300 warns and falls
    // back to 1024, and sample count 3 warns and falls back to 0. Option 22 is a percentage: 50
    // gives 0.5 and 250 is capped at 1.0.
    const Row rows[] = {
        {1, 0, {}, [&] { return pDevice->GetTextureAnisotropyLevel() == 1.0f; }},
        {1, 3, {}, [&] { return pDevice->GetTextureAnisotropyLevel() == 8.0f; }},
        {1, 4, {}, [&] { return pDevice->GetTextureAnisotropyLevel() == 16.0f; }},
        {1, 5, {}, nothing},
        {2, 0, {},
         [&] { return !pShadows->IsEnabled() && pShadows->GetShadowCascadeCount() == 4 && game->GetOption(16) == 4; }},
        {2, 1, {}, preset(3, false, 0)},
        {2, 2, {}, preset(3, true, 0)},
        {2, 3, {}, preset(4, true, 0)},
        {2, 4, {}, preset(4, true, 4)},
        {2, 5, {}, preset(4, true, 8)},
        {2, 6, {}, nothing},
        {4, 3, {}, [&] { return pDevice->GetSwapInterval() == 3; }},
        {4, 5, {}, [&] { return pDevice->GetSwapInterval() == 0; }},
        {9, 3, {}, nothing},
        {11, 0, {}, [&] { return !pDevice->GetUseVertexPrograms() && !pDevice->GetUseFragmentPrograms(); }},
        {11, 1, {}, [&] { return pDevice->GetUseVertexPrograms() && !pDevice->GetUseFragmentPrograms(); }},
        {11, 2, {}, [&] { return pDevice->GetUseVertexPrograms() && pDevice->GetUseFragmentPrograms(); }},
        {11, 3, {}, [&] { return pDevice->GetUseVertexPrograms() && pDevice->GetUseFragmentPrograms(); }},
        {12, 1, {},
         [&] { return pDevice->GetViewportRotation() == -90 && input->GetViewportRotation() == -90; }},
        {12, 2, {},
         [&] { return pDevice->GetViewportRotation() == 180 && input->GetViewportRotation() == 180; }},
        {12, 3, {},
         [&] { return pDevice->GetViewportRotation() == 90 && input->GetViewportRotation() == 90; }},
        {12, 7, {}, [&] { return pDevice->GetViewportRotation() == 0; }},
        {16, 1, {},
         [&] { return !pShadows->AreCascadedShadowsEnabled() && pShadows->GetShadowCascadeCount() == 1; }},
        {16, 3, {},
         [&] { return pShadows->AreCascadedShadowsEnabled() && pShadows->GetShadowCascadeCount() == 3; }},
        {16, 0, {"warning: kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)"}, nothing},
        {16, 5, {"warning: kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)"}, nothing},
        {17, 128, {}, [&] { return pShadows->GetShadowMapSize() == 128; }},
        {17, 4096, {}, [&] { return pShadows->GetShadowMapSize() == 4096; }},
        {17, 300,
         {"warning: kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
         [&] { return pShadows->GetShadowMapSize() == 1024; }},
        {17, 8192,
         {"warning: kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
         nothing},
        {17, 64,
         {"warning: kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
         nothing},
        {18, 0, {}, [&] { return !pShadows->AreSoftShadowsEnabled(); }},
        {19, 8, {},
         [&] { return pShadows->GetShadowPCFSampleCount() == 8; }},
        {19, 3, {"warning: kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)"},
         [&] { return pShadows->GetShadowPCFSampleCount() == 0; }},
        {20, 1, {},
         [&] { return pShadows->IsFixedResolutionEnabled(); }},
        {21, 0, {}, [&] { return !pOcclusion->IsEnabled(); }},
        {22, 250, {}, [&] { return sound->GetMasterVolume() == 1.0f && ListenerGain() == 1.0f; }},
        {22, 50, {}, [&] { return sound->GetMasterVolume() == 0.5f && ListenerGain() == 0.5f; }},
        {31, 9, {}, nothing},
    };
    for (const Row& row : rows)
    {
        // The predicates read this variable, so it is set before anything else in the row.
        // Clearing comes after it, to keep events from making the game out of the comparison.
        game = NewGame();
        oRecorder.Clear();

        // The last argument asks for the value to be applied at once; with false it is only
        // stored.
        game->SetOption(row.iCode, row.iValue, true);

        std::string what = std::to_string(row.iCode) + "=" + std::to_string(row.iValue);
        EXPECT_EQ(Calls(), row.oCalls) << what;
        EXPECT_TRUE(row.fState()) << what;
        // The table keeps the value, applied or not.
        EXPECT_EQ(game->GetOption(row.iCode), row.iValue) << what;
        // For the rejected buffer sizes the category of the warning is checked as well. The test
        // for an empty list comes first because the next operand reads element 0.
        if (row.iCode == 17 && !row.oCalls.empty() && row.oCalls[0].rfind("warning: ", 0) == 0)
        {
            EXPECT_EQ(oRecorder.Find(row.oCalls[0])[0].iLogCategory, 0) << what;
        }
        game->Release();
        // A new game puts its defaults back for the next row; the shadow switch is no
        // default.
        NewGame()->Release();
        // The row that sets option 2 to 0 leaves shadows off, and the rows after it must not
        // inherit that.
        pShadows->SetEnabled(true);
    }
}

TEST_F(GameOptions, TexturesQualityStopsAtTheDevicesAnisotropy)
{
    // Mesa's llvmpipe filters up to 16 samples.
    ASSERT_EQ(pDevice->GetCaps().iMaxTextureAnisotropy, 16u);
    // Value 4 asks for 16 samples, exactly the device's limit, so nothing is cut.
    pGame->SetOption(Game::kOptionTexturesQuality, 4, true);
    EXPECT_EQ(pDevice->GetTextureAnisotropyLevel(), 16.0f);
    // In safe mode the device reports no anisotropic filtering, that is 1.
    pDevice->Shutdown();
    // The device is shut down and opened again in safe mode; the game stays the same.
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*pDevice, 640, 480, true));
    // Value 2 would mean 4 samples, but the device now allows only 1, and the level stops there.
    pGame->SetOption(Game::kOptionTexturesQuality, 2, true);
    EXPECT_EQ(pDevice->GetTextureAnisotropyLevel(), 1.0f);
}

// Value 2 asks for vertex and fragment programs. They are turned on only when the device offers
// them.
TEST_F(GameOptions, ShadersQualityFollowsTheProgramExtensions)
{
    pGame->SetOption(Game::kOptionShadersQuality, 2, true);
    EXPECT_TRUE(pDevice->GetUseVertexPrograms());
    EXPECT_TRUE(pDevice->GetUseFragmentPrograms());
    // Safe mode turns both program extensions off; the fixed pipeline stays.
    pDevice->Shutdown();
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*pDevice, 640, 480, true));
    // The same value is set again because applying is what compares the request with the reopened
    // device. This time both programs must stay off.
    pGame->SetOption(Game::kOptionShadersQuality, 2, true);
    EXPECT_FALSE(pDevice->GetUseVertexPrograms());
    EXPECT_FALSE(pDevice->GetUseFragmentPrograms());
    pGame->SetOption(Game::kOptionShadersQuality, 0, true);
    EXPECT_FALSE(pDevice->GetUseVertexPrograms());
}

TEST_F(GameOptions, CallbackHearsFirstAndFullScreenIsLeftToAListeningHost)
{
    // Stored without being applied, so nothing is recorded. The size is used later, when full
    // screen is switched on.
    pGame->SetOption(Game::kOptionFullscreenWidth, 1280, false);
    pGame->SetOption(Game::kOptionFullscreenHeight, 720, false);
    EXPECT_TRUE(oRecorder.aEvents.empty());

    // Without a listening host the game switches the display itself.
    Quarrion::Tests::FakeDisplay display;
    // The stored 1280 by 720 is one of the modes offered. The render target size checked below
    // shows that this mode was taken and not the larger one.
    display.aModes = {{1280, 720, 32, 60}, {1920, 1080, 32, 60}};
    pGame->SetOption(Game::kOptionFullscreen, 1, true);
    EXPECT_EQ(Calls(), Names{});
    EXPECT_TRUE(pDevice->GetFullScreenState());
    EXPECT_EQ(pDevice->GetDefaultRenderTarget()->GetWidth(), 1280u);
    EXPECT_EQ(pDevice->GetDefaultRenderTarget()->GetHeight(), 720u);

    // From here on a host is listening. The request to leave full screen is only passed to it,
    // which is why the device is still in full screen further down.
    ListenToOptions(pGame);
    oRecorder.Clear();
    pGame->SetOption(Game::kOptionFullscreen, 0, true);
    pGame->SetOption(Game::kOptionDynamicShadowsBufferSize, 300, true);
    // This level sets options 16 to 19 too, yet only its own callback is expected. The values it
    // brings along are stored without being announced.
    pGame->SetOption(Game::kOptionDynamicShadowsQuality, 4, true);
    // Not applied, so there is no callback and the device keeps its interval of 0, while the table
    // already holds 1.
    pGame->SetOption(Game::kOptionSwapInterval, 1, false);
    EXPECT_EQ(Calls(), (Names{"callback: 0=0", "callback: 17=300",
                              "warning: kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, "
                              "1024, 2048 or 4096)",
                              "callback: 2=4"}));
    EXPECT_TRUE(pDevice->GetFullScreenState());
    EXPECT_EQ(pGame->GetOption(Game::kOptionSwapInterval), 1u);
    EXPECT_EQ(pDevice->GetSwapInterval(), 0);
    // Codes and values are paired by position. Option 17 held the rejected 300 until the quality
    // level replaced it with 1024.
    const uint32_t presetCodes[] = {16, 18, 19, 17};
    const uint32_t presetValues[] = {4, 1, 4, 1024};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pGame->GetOption(presetCodes[i]), presetValues[i]);
}

TEST_F(GameOptions, CodesPastTheTableAreRefusedWithAWarning)
{
    ListenToOptions(pGame);
    // The first code past the table, one a little further on, and the largest value 32 bits can
    // hold.
    const uint32_t codes[] = {32, 40, 0xFFFFFFFF};
    for (uint32_t code : codes)
    {
        oRecorder.Clear();
        pGame->SetOption(code, 7, true);
        // The list holds the warning and no callback, so a refused code is not announced to the
        // host. Reading such a code gives 0 rather than the 7 just passed.
        EXPECT_EQ(Calls(), Names{"warning: Unknown option " + std::to_string(code) + " : ignored"}) << code;
        EXPECT_EQ(pGame->GetOption(code), 0u) << code;
    }
    // The neighbours of the table are untouched.
    EXPECT_EQ(pGame->GetOption(31), 0u);
    EXPECT_EQ(pGame->GetOption(0), 0u);
}

// The options block of the game file.
class GameOptionsBlock : public GameOptions
{
protected:
    // Writes the block of the game, then a trailer word.
    std::string SaveBlock(Game* game, uint32_t trailer)
    {
        // The counter is shared with WriteBytes and gives each file of a test its own name.
        std::string path = oFolder.Join("options" + std::to_string(iFiles++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        game->SaveOptionsData(file);
        // The trailer is not part of the block. A loader that reads too much or too little would
        // return some other word in its place.
        file << trailer;
        EXPECT_TRUE(file.Close());
        return path;
    }
    std::string WriteBytes(const std::vector<uint32_t>& words)
    {
        // The words are copied as they lie in memory, four bytes each, so a test can spell out a
        // damaged block that SaveOptionsData would not write.
        std::string bytes(words.size() * 4, '\0');
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return oFolder.WriteFile("raw" + std::to_string(iFiles++), bytes);
    }
    // Loads the block of that version into a new listening game and reads the word
    // that follows it; the game is left in pLoaded.
    uint32_t LoadBlock(const std::string& path, uint8_t version)
    {
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        // The previous game is released here, so a loop can call this once per row without
        // leaking.
        if (pLoaded)
            pLoaded->Release();
        pLoaded = NewGame();
        // The callback has to be in place before the load, since it shows which options were
        // applied. The recorder is cleared after the game is made, so that only the load is heard.
        ListenToOptions(pLoaded);
        oRecorder.Clear();
        pLoaded->LoadOptionsData(file, version);
        // Stays 0 if no word can be read, which is what the row with the oversized section
        // expects.
        uint32_t next = 0;
        file >> next;
        file.Close();
        return next;
    }
    void TearDown() override
    {
        // The loaded game is released before the base class takes the kernel down. It is null in a
        // test that loaded nothing.
        if (pLoaded)
            pLoaded->Release();
        GameOptions::TearDown();
    }

    TemporaryFolder oFolder;
    int iFiles = 0;
    Game* pLoaded = nullptr;
};

TEST_F(GameOptionsBlock, ThirteenStoredOptionsRoundTripAndAreAppliedInFileOrder)
{
    // These are the codes in the order of the block, which skips several numbers. Both the byte
    // check and the callback check depend on this order.
    const uint32_t stored[] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
    // Each option gets a value of its own, 100 for code 1 up to 112 for code 21, so two swapped
    // fields would show. They are stored without being applied, as most of them are not valid
    // settings.
    for (uint32_t i = 0; i < 13; ++i)
        pGame->SetOption(stored[i], 100 + i, false);
    // Codes outside the block are not written.
    pGame->SetOption(Game::kOptionFullscreen, 1, false);
    pGame->SetOption(Game::kOptionAudioMasterVolume, 80, false);
    pGame->SetOption(Game::kOptionDynamicShadowsQuality, 3, false);
    std::string path = SaveBlock(pGame, 0xC0FFEE);

    // The bytes: a u32 section size of 52, the thirteen values in block order, the
    // trailer.
    std::string bytes = ReadWholeFile(path);
    // That is 60 bytes or 15 words: the size at index 0, the values at 1 to 13 and the trailer at
    // 14.
    ASSERT_EQ(bytes.size(), 4u + 52u + 4u);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    EXPECT_EQ(words[0], 52u);
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_EQ(words[1 + i], 100 + i) << i;
    EXPECT_EQ(words[14], 0xC0FFEEu);

    // Getting the trailer back shows that the loader consumed the section exactly.
    EXPECT_EQ(LoadBlock(path, 12), 0xC0FFEEu);

    Names expected;
    for (uint32_t i = 0; i < 13; ++i)
        expected.push_back("callback: " + std::to_string(stored[i]) + "=" + std::to_string(100 + i));
    Names heard;
    // Only callbacks are compared, because values such as 16=107 and 17=108 are out of range and
    // also log warnings in between.
    for (const std::string& name : Calls())
        if (name.rfind("callback: ", 0) == 0)
            heard.push_back(name);
    EXPECT_EQ(heard, expected);
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_EQ(pLoaded->GetOption(stored[i]), 100 + i);
    // The saved game had 1, 80 and 3 in these options. They were not written, so the new game
    // still has its defaults.
    EXPECT_EQ(pLoaded->GetOption(Game::kOptionFullscreen), 0u);
    EXPECT_EQ(pLoaded->GetOption(Game::kOptionAudioMasterVolume), 0u);
    EXPECT_EQ(pLoaded->GetOption(Game::kOptionDynamicShadowsQuality), 0u);
    // A block of valid values reaches the devices as it is read.
    std::string valid = WriteBytes({52, 2, 3, 0, 1, 1, 3, 0, 2, 512, 0, 4, 1, 0, 0xABCD});
    // After the size, the words follow the block order: 2 for option 1 gives anisotropy 4, 3 for
    // option 4 is the swap interval, 3 for option 12 is 90 degrees, 2 and 512 are the cascades and
    // map size, and the final 0 turns occlusion off.
    EXPECT_EQ(LoadBlock(valid, 12), 0xABCDu);
    EXPECT_EQ(pDevice->GetTextureAnisotropyLevel(), 4.0f);
    EXPECT_EQ(pDevice->GetSwapInterval(), 3);
    EXPECT_EQ(pDevice->GetViewportRotation(), 90);
    EXPECT_EQ(pShadows->GetShadowCascadeCount(), 2u);
    EXPECT_EQ(pShadows->GetShadowMapSize(), 512u);
    EXPECT_EQ(pShadows->GetShadowPCFSampleCount(), 4u);
    EXPECT_FALSE(pOcclusion->IsEnabled());
}

TEST_F(GameOptionsBlock, OlderVersionsShortAndDamagedBlocksKeepTheOptions)
{
    // One damaged or older block: its raw words, the version to load it as, the word that must
    // come next in the file, and the callbacks expected.
    struct Row
    {
        const char* pWhat;
        std::vector<uint32_t> aWords;
        uint8_t iVersion;
        uint32_t iNext;
        Names oHeard;
    };
    // The word returned after the load tells the cases apart. Version 11 must leave the size word
    // unread, the sections of 8 and 0 bytes must end right before 0xBEEF, and a claimed 400 bytes
    // with only 12 left must apply nothing.
    const Row rows[] = {
        // Version 11 has no block: the first word is the next field.
        {"version 11", {52, 2, 3}, 11, 52, {}},
        // A section of 8 bytes holds two values; the next field follows it.
        {"short section", {8, 0, 2, 0xBEEF}, 12, 0xBEEF, {"callback: 1=0", "callback: 4=2"}},
        {"empty section", {0, 0xBEEF}, 12, 0xBEEF, {}},
        // A section that runs past the end of the file is not read.
        {"section past the end", {400, 3, 3, 3}, 12, 0, {}},
    };
    for (const Row& row : rows)
    {
        std::string path = WriteBytes(row.aWords);

        EXPECT_EQ(LoadBlock(path, row.iVersion), row.iNext) << row.pWhat;

        Names heard;
        for (const std::string& name : Calls())
            if (name.rfind("callback: ", 0) == 0)
                heard.push_back(name);
        EXPECT_EQ(heard, row.oHeard) << row.pWhat;
        // What was not read keeps the defaults.
        EXPECT_EQ(pLoaded->GetOption(Game::kOptionShadersQuality), 2u) << row.pWhat;
        // Checked for each row, including the one where two values were read, so a short block
        // must not reset the options it does not reach.
        EXPECT_EQ(pLoaded->GetOption(Game::kOptionHardwareOcclusion), 1u) << row.pWhat;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
