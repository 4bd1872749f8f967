/*
 * Drives a whole engine through the client interface and checks the right-click menu: when it
 * opens, what its items say and what choosing one does. A fake pop-up menu records the items of
 * each showing and answers with a choice set beforehand, so one call of KVXClient_RunOneFrame
 * covers the click, the menu and the command. The fixture leaves the right button down, and the
 * tests count on that: each further frame opens the menu again until the button is released or a
 * condition forbids it.
 */
#include "Shell/KVXClient.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "ClientCore/Engine/MenuContext.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Fakes/FakePopUpMenu.h"
#include "Shell/ClientEngineAccess.h"
#include "Support/ThreadWaits.h"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace Quarrion::Shell::Tests
{
namespace
{

using ClientCore::ClientEngine;
using EngineCore::Kernel;
using EngineCore::String;
using Quarrion::Tests::FakePopUpMenu;

// An embedding host (client type 0) whose start-up game runs, with the local user's
// pointer inside the window (the virtual mouse) and its right button down.
class ContextMenu : public testing::Test
{
protected:
    // Brings the engine to a running game before the button goes down, so no menu has been shown
    // when a test body starts. The texts and options a test sets first therefore still apply to
    // the first menu.
    void SetUp() override
    {
        ASSERT_NE(pWindow, nullptr);
        ASSERT_TRUE(KVXClient_Init(oRoot.GetPath().c_str()));
        pEngine = GetClientEngine();
        KVXClient_SetClientType(KVXClient_ClientTypeHost);
        KVXClient_SetGraphicContainer(static_cast<SDL_Window*>(pWindow->GetHandle()), 0, 0, 320, 240);
        KVXClient_SetInputContainer(static_cast<SDL_Window*>(pWindow->GetHandle()), 0, 0, 320, 240);
        Quarrion::Tests::FixturePack pack;
        pack.AddCompressed("Games/Host.gam", ClientCore::Tests::EmptyGameFile());
        KVXClient_LoadPack(oRoot.WriteFile("Host.zqk", pack.Build()).c_str(), nullptr, nullptr);
        // Loading advances with the frames. The loop ends as soon as state 2 is reached and gives
        // up after three frames, which the assertion below then reports.
        for (int i = 0; i < 3 && pEngine->GetLoadingState() != 2; ++i)
            KVXClient_RunOneFrame();
        ASSERT_EQ(pEngine->GetLoadingState(), 2);
        pInput = Kernel::GetInstance()->GetINPDevice();
        pInput->EnableVirtualMouseHandling();
        pInput->SetVirtualMouseButtonState(1, true);
    }
    // Runs before the members are destroyed, so the engine is shut down while its folders, the
    // environment variable and the fake menu still exist.
    void TearDown() override { KVXClient_Shutdown(); }
    EngineCore::HUDTree& Tree() { return *pEngine->GetGame()->GetPlayer(0)->GetHUDTree(); }

    Quarrion::Tests::TemporaryFolder oRoot;
    Quarrion::Tests::TemporaryFolder oData;
    // Must stay below oData: members are initialized in the order of declaration, and this one
    // reads the folder's path.
    Quarrion::Tests::ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    Platform::Window* pWindow = Quarrion::Tests::GetTestWindow();
    // iChoice counts the shown items from 1, and 0 means that nothing was chosen. aShown gains one
    // list of items per menu shown.
    FakePopUpMenu oMenu;
    ClientEngine* pEngine = nullptr;
    EngineCore::INPDevice* pInput = nullptr;
};

TEST_F(ContextMenu, ARightClickShowsThreeItemsAndMuteTogglesTheLevels)
{
    ClientCore::OptionsManager& options = *pEngine->GetOptionsManager();
    options.SetSoundLevel(80);
    options.SetMusicLevel(40);
    // The second item is Mute. The fake keeps this choice for the next frame too, which is how the
    // same setting first mutes and then unmutes.
    oMenu.iChoice = 2;
    KVXClient_RunOneFrame();
    ASSERT_EQ(oMenu.aShown.size(), 1u);
    ASSERT_EQ(oMenu.aShown[0].size(), 3u);
    EXPECT_EQ(oMenu.aShown[0][0].sText, "FullScreen");
    EXPECT_EQ(oMenu.aShown[0][1].sText, "Mute");
    EXPECT_EQ(oMenu.aShown[0][2].sText, "Options...");
    // The list was recorded before the choice took effect, so the check mark shows only in the
    // next menu.
    EXPECT_FALSE(oMenu.aShown[0][1].bChecked);
    EXPECT_EQ(oMenu.pLastWindow, pWindow);
    // Muting flips the sign and keeps the amount: 80 becomes -80 and 40 becomes -40, so unmuting
    // can restore both levels without a separate copy.
    EXPECT_EQ(options.GetSoundLevel(), -80);
    EXPECT_EQ(options.GetMusicLevel(), -40);
    EXPECT_EQ(Kernel::GetInstance()->GetSNDDevice()->GetMasterVolume(), 0.0f);

    // Muted, the item carries its check mark; choosing it again gives the levels back.
    KVXClient_RunOneFrame();
    ASSERT_EQ(oMenu.aShown.size(), 2u);
    EXPECT_TRUE(oMenu.aShown[1][1].bChecked);
    EXPECT_EQ(options.GetSoundLevel(), 80);
    EXPECT_EQ(options.GetMusicLevel(), 40);
    EXPECT_EQ(Kernel::GetInstance()->GetSNDDevice()->GetMasterVolume(), 1.0f);

    // Nothing chosen: nothing changes.
    oMenu.iChoice = 0;
    KVXClient_RunOneFrame();
    EXPECT_EQ(options.GetSoundLevel(), 80);
}

TEST_F(ContextMenu, TheHostsTranslationsReplaceTheTextsWhenTheMenuIsFirstBuilt)
{
    // Four texts, each closed by a bar. Character entities are decoded and the items come out as
    // UTF-8, so &eacute; becomes the bytes C3 A9.
    pEngine->SetContextMenuLocalization(String("Plein &eacute;cran|Muet|R&eacute;glages...|A propos|"));
    KVXClient_RunOneFrame();
    ASSERT_EQ(oMenu.aShown.size(), 1u);
    // The literal is split because a hex escape takes every hex digit that follows: the "c" of
    // "cran" would otherwise be read as part of \xA9.
    EXPECT_EQ(oMenu.aShown[0][0].sText, "Plein \xC3\xA9" "cran");
    EXPECT_EQ(oMenu.aShown[0][1].sText, "Muet");
    EXPECT_EQ(oMenu.aShown[0][2].sText, "R\xC3\xA9glages...");
    // The fourth text is stored but is not among the three items shown, so it is read from the
    // menu context.
    EXPECT_STREQ(pEngine->GetMenuContext()->GetText(3).GetBuffer(), "A propos");
    // Built once: a later text changes nothing.
    pEngine->SetContextMenuLocalization(String("X|Y|Z|W|"));
    KVXClient_RunOneFrame();
    EXPECT_EQ(oMenu.aShown[1][0].sText, "Plein \xC3\xA9" "cran");
}

TEST_F(ContextMenu, ATextThatDoesNotConvertIsLeftOutAndTheOthersKeepTheirCommands)
{
    // The player program of the player folder stands in for the options panel: it
    // writes the arguments it was started with.
    std::string marker = oData.Join("started");
    // The script writes to a temporary name and then renames the file, so the marker never exists
    // with only part of its text.
    std::string player = oData.WriteFile("Kelvory/Player/KVXEngine",
                                          "#!/bin/sh\necho \"$@\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" +
                                              marker + "'\n");
    chmod(player.c_str(), 0755);
    // 0x81 has no character in the menu's code page; &euro; decodes to one that has.
    pEngine->SetContextMenuLocalization(String("Plein &eacute;cran|Mu\x81t|R&eacute;glages &euro;|A propos|"));
    ClientCore::OptionsManager& options = *pEngine->GetOptionsManager();
    options.SetSoundLevel(80);
    // With the mute text left out, position 2 belongs to the third command. Taking the position
    // for the command number would mute instead and turn the level into -80.
    oMenu.iChoice = 2;
    KVXClient_RunOneFrame();
    ASSERT_EQ(oMenu.aShown.size(), 1u);
    ASSERT_EQ(oMenu.aShown[0].size(), 2u);
    EXPECT_EQ(oMenu.aShown[0][0].sText, "Plein \xC3\xA9" "cran");
    EXPECT_EQ(oMenu.aShown[0][1].sText, "R\xC3\xA9glages \xE2\x82\xAC");
    // The second item shown is the options item: the sound stays on and the player
    // opens its options panel.
    EXPECT_EQ(options.GetSoundLevel(), 80);
    // The player runs as a process of its own and may write its marker after the frame has
    // returned.
    Quarrion::Tests::WaitUntil([&] { return std::filesystem::exists(marker); });
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(marker), "-o\n");
}

TEST(ContextMenuTexts, ATextWithoutItsBarKeepsTheDefaults)
{
    struct Case
    {
        const char* sLocalization;
        const char* aTexts[4];
    };
    // A text counts only when a bar closes it. In "A|B|C" the C has none, so the third item keeps
    // "Options...". In "||" the search skips the first character and finds the bar at index 1,
    // which makes the first text "|" and leaves nothing for the others.
    const Case cases[] = {
        {"", {"FullScreen", "Mute", "Options...", "About Kelvory..."}},
        {"Ecran", {"FullScreen", "Mute", "Options...", "About Kelvory..."}},
        {"A|B|C", {"A", "B", "Options...", "About Kelvory..."}},
        {"A|B|C|D", {"A", "B", "C", "About Kelvory..."}},
        // The first bar is looked for from the second character.
        {"||", {"|", "Mute", "Options...", "About Kelvory..."}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sLocalization);
        // A new engine and menu for each case, since a menu keeps the texts it was first built
        // with.
        ClientEngine engine;
        engine.SetContextMenuLocalization(String(test.sLocalization));
        ClientCore::MenuContext menu;
        menu.InitControls(&engine);
        FakePopUpMenu shown;
        menu.ShowMenuContext(nullptr);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_STREQ(menu.GetText(i).GetBuffer(), test.aTexts[i]) << i;
    }
}

TEST_F(ContextMenu, TheMenuOpensOnlyForAnEmbeddingHostWithTheCursorShown)
{
    struct Case
    {
        const char* sName;
        void (*pSetUp)(ClientEngine& engine, EngineCore::HUDTree& tree);
        void (*pUndo)(ClientEngine& engine, EngineCore::HUDTree& tree);
    };
    // Each case breaks one condition and then restores it, so the next case fails to open the menu
    // for its own reason alone.
    const Case cases[] = {
        {"menu disabled", [](ClientEngine& engine, EngineCore::HUDTree&) { engine.EnableContextMenu(false); },
         [](ClientEngine& engine, EngineCore::HUDTree&) { engine.EnableContextMenu(true); }},
        {"cursor hidden", [](ClientEngine&, EngineCore::HUDTree& tree) { tree.bCursorVisible = false; },
         [](ClientEngine&, EngineCore::HUDTree& tree) { tree.bCursorVisible = true; }},
        {"player client", [](ClientEngine& engine, EngineCore::HUDTree&) { engine.SetClientType(1); },
         [](ClientEngine& engine, EngineCore::HUDTree&) { engine.SetClientType(0); }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        test.pSetUp(*pEngine, Tree());
        KVXClient_RunOneFrame();
        EXPECT_TRUE(oMenu.aShown.empty());
        test.pUndo(*pEngine, Tree());
    }
    // With all conditions restored, a button that is up must open nothing either.
    pInput->SetVirtualMouseButtonState(1, false);
    KVXClient_RunOneFrame();
    EXPECT_TRUE(oMenu.aShown.empty());

    // In full screen the click leaves full screen instead.
    pInput->SetVirtualMouseButtonState(1, true);
    pEngine->GetOptionsManager()->SetAllowFullScreen(true);
    KVXClient_SetFullscreen(true);
    // Makes sure the switch took place; otherwise the check after the click would pass without the
    // click having done anything.
    ASSERT_TRUE(KVXClient_IsFullScreen());
    KVXClient_RunOneFrame();
    EXPECT_FALSE(KVXClient_IsFullScreen());
    EXPECT_TRUE(oMenu.aShown.empty());
    // The first item switches to full screen.
    oMenu.iChoice = 1;
    KVXClient_RunOneFrame();
    // The count covers the whole test: this is the first menu shown, which also proves that the
    // cases above undid their changes.
    EXPECT_EQ(oMenu.aShown.size(), 1u);
    EXPECT_TRUE(KVXClient_IsFullScreen());
}

} // namespace
} // namespace Quarrion::Shell::Tests
