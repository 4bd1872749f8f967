// The options pack the project ships (KVXOptions.zqk): its fonts and HUD templates as
// the engine's loaders read them, the options panel driven with the pointer through
// OK and Cancel, the about box, and the player started in both modes.
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Shell/PlayerProcessSupport.h"
#include "Support/GLReadBack.h"
#include "Support/TestPaths.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using ClientCore::ClientEngine;
using EngineCore::GFXFont;
using EngineCore::HUDElement;
using EngineCore::HUDTemplate;
using EngineCore::Kernel;
using EngineCore::Resource;
using EngineCore::String;
using EngineCore::Vector2;

const std::string kOptionsPack = std::string(QUARRION_RESOURCES_DIR) + "/KVXOptions.zqk";

// The options pack run by a client of the options panel's or the about box's type, and
// the pointer of the input device moved and pressed over its HUD.
class OptionsPanel : public ClientCore::Tests::ClientLoadingFixture
{
protected:
    // The drawing area Start gives the client: the bottom left of the window.
    static constexpr int kViewportWidth = 320;
    static constexpr int kViewportHeight = 240;

    // Runs the pack until the template instance with that prefix is shown.
    bool Show(int32_t clientType, const char* prefix)
    {
        if (!Start(clientType))
            return false;
        oEngine.SetLoadingData(String(kOptionsPack.c_str()));
        sPrefix = prefix;
        for (int frame = 0; frame < 20 && !Component("Back"); ++frame)
            oEngine.RunOneFrame();
        EngineCore::INPDevice* input = Kernel::GetInstance()->GetINPDevice();
        if (!Component("Back") || !input)
            return false;
        input->EnableVirtualMouseHandling();
        return true;
    }

    HUDElement* Component(const std::string& name) const
    {
        EngineCore::GamePlayer* player = GetCurrentPlayer();
        EngineCore::HUDTree* tree = player ? player->GetHUDTree() : nullptr;
        HUDElement* const* element = tree ? tree->aTaggedElements.Get(String((sPrefix + "." + name).c_str())) : nullptr;
        return element ? *element : nullptr;
    }

    // A press and a release at a point of the window, in percent from its bottom left
    // corner, the way the description places the components.
    void Click(float xPercent, float yPercent)
    {
        EngineCore::INPDevice* input = Kernel::GetInstance()->GetINPDevice();
        input->SetVirtualMousePos(Vector2(xPercent * 0.02f - 1.0f, yPercent * 0.02f - 1.0f));
        for (bool down : {false, true, false})
        {
            input->SetVirtualMouseButtonState(0, down);
            oEngine.RunOneFrame();
        }
    }

    // Frames until the client wants to stop; false when it does not within the limit.
    bool RunUntilStop(int limit = 20)
    {
        for (int frame = 0; frame < limit && !oEngine.WantStop(); ++frame)
            oEngine.RunOneFrame();
        return oEngine.WantStop();
    }

    std::string ConfigFile() const { return PlayerFolder() + "KVXClient.cfg"; }

    std::string sPrefix;
};

TEST_F(OptionsPanel, ThePackHoldsTheTemplatesAndTheFontTheToolWrote)
{
    ASSERT_TRUE(Show(ClientEngine::kClientTypeOptions, "Panel"));
    EngineCore::ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();

    auto* font = static_cast<GFXFont*>(factory->GetResource(Resource::kTypeFont, String("Sans")));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetType(), GFXFont::kFontTypeStatic);
    EXPECT_EQ(font->GetCodePage(), GFXFont::kCodePageANSI);
    // The glyph sheet came with it: 16 cells of 32 pixels a side.
    ASSERT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetTexture()->GetWidth(), 512);
    EXPECT_EQ(font->GetTexture()->GetHeight(), 512);
    // Widths measured from the cells: the space has no texels, "W" is wider than "i".
    EXPECT_EQ(font->GetGlyphWidth(' '), static_cast<uint8_t>(0.3f * 255.0f));
    EXPECT_GT(font->GetGlyphWidth('W'), font->GetGlyphWidth('i'));
    EXPECT_GT(font->GetGlyphWidth('i'), 0);
    font->Release();

    auto* panel = static_cast<HUDTemplate*>(factory->GetResource(Resource::kTypeHUDTemplate, String("OptionsPanel")));
    ASSERT_NE(panel, nullptr);
    HUDTemplate::ElementDesc* const* ok = panel->GetElements().Get(String("OK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ((*ok)->eType, HUDElement::kComponentTypeButton);
    EXPECT_STREQ((*ok)->sParentName.GetBuffer(), "Back");
    EXPECT_STREQ((*ok)->sButtonOnClickedAction.GetBuffer(), "OK");
    EXPECT_STREQ((*ok)->oButtonText.sText.GetBuffer(), "OK");
    EXPECT_EQ((*ok)->GetFont(HUDTemplate::ElementDesc::kReferenceButtonFont) != nullptr, true);
    // Centre 64 %, 9 % and size 18 % x 9 % of the panel, in its -1..1 space.
    EXPECT_FLOAT_EQ((*ok)->vPosition.x, 0.28f);
    EXPECT_FLOAT_EQ((*ok)->vSize.y, 0.18f);
    HUDTemplate::ActionDesc* const* action = panel->GetActions().Get(String("OK"));
    ASSERT_NE(action, nullptr);
    ASSERT_EQ((*action)->aCommands.GetCount(), 1u);
    EXPECT_STREQ((*action)->aCommands[0].GetBuffer(), "<23><8,2>13<2,7>Options<2,4>onOK");
    panel->Release();

    // The instance: the slider keeps its range, the label its font and text.
    HUDElement* sound = Component("Sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->iSliderRangeMax, 100);
    HUDElement* title = Component("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->sText.GetBuffer(), "Vexlo 3D Player Options");
    EXPECT_NE(title->pFont, nullptr);
}

TEST_F(OptionsPanel, OKSavesTheValuesChangedWithThePointer)
{
    ASSERT_TRUE(Show(ClientEngine::kClientTypeOptions, "Panel"));
    ClientCore::OptionsManager& options = *oEngine.GetOptionsManager();
    ASSERT_EQ(options.GetSoundLevel(), 100);
    ASSERT_FALSE(options.GetEmptyCacheOnQuit());
    // The panel shows the player's values.
    EXPECT_EQ(Component("Sound")->iSliderValue, 100);
    EXPECT_STREQ(Component("SoundValue")->sText.GetBuffer(), "100");

    // The sound slider spans 42 % to 82 % of the window: a press about a quarter along
    // it (its thumb takes a part of the track).
    Click(52.0f, 79.0f);
    const int sound = Component("Sound")->iSliderValue;
    EXPECT_GT(sound, 10);
    EXPECT_LT(sound, 40);
    oEngine.RunOneFrame();
    EXPECT_EQ(Component("SoundValue")->sText.GetBuffer(), std::to_string(sound));
    Click(50.0f, 24.0f);
    EXPECT_NE(Component("EmptyCache")->iKindFlags & HUDElement::kKindFlagCheckChecked, 0);
    oEngine.RunOneFrame();
    EXPECT_STREQ(Component("EmptyCache")->sText.GetBuffer(), "[x]  Empty the cache on quit");
    EXPECT_STREQ(Component("NoShadows")->sText.GetBuffer(), "[   ]  No shadows");
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));

    if (std::getenv("QUARRION_TEST_IMAGES"))
        Quarrion::Tests::WritePNG(Quarrion::Tests::ReadPixels(0, 0, kViewportWidth, kViewportHeight),
                                  std::string(std::getenv("QUARRION_TEST_IMAGES")) + "/OptionsPanel.png");
    Click(64.0f, 9.0f);
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(options.GetSoundLevel(), sound);
    EXPECT_TRUE(options.GetEmptyCacheOnQuit());
    std::string saved = Quarrion::Tests::ReadWholeFile(ConfigFile());
    EXPECT_NE(saved.find("SoundLevel=" + std::to_string(sound) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("EmptyCacheOnQuit=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("MusicLevel=100\n"), std::string::npos) << saved;
}

TEST_F(OptionsPanel, CancelLeavesTheSavedFileAsItWas)
{
    std::filesystem::create_directories(PlayerFolder());
    const std::string before = "SoundLevel=60\nMusicLevel=40\nEmptyCacheOnQuit=0\n";
    std::ofstream(ConfigFile(), std::ios::binary) << before;
    ASSERT_TRUE(Show(ClientEngine::kClientTypeOptions, "Panel"));
    EXPECT_EQ(Component("Sound")->iSliderValue, 60);
    EXPECT_EQ(Component("Music")->iSliderValue, 40);

    Click(52.0f, 79.0f);
    Click(50.0f, 24.0f);
    Click(85.0f, 9.0f);
    ASSERT_TRUE(RunUntilStop());
    oEngine.RunOneFrame();
    EXPECT_EQ(oEngine.GetOptionsManager()->GetSoundLevel(), 60);
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(ConfigFile()), before);
}

TEST_F(OptionsPanel, TheAboutBoxShowsTheAboutTextAndCloses)
{
    ASSERT_TRUE(Show(ClientEngine::kClientTypeAbout, "About"));
    EXPECT_EQ(Component("Sound"), nullptr);
    for (int frame = 0; frame < 2; ++frame)
        oEngine.RunOneFrame();
    EXPECT_STREQ(Component("Title")->sText.GetBuffer(), "Vexlo 3D Player");
    EXPECT_STREQ(Component("Engine")->sText.GetBuffer(), "Engine 2.1.5.9, language US");
    EXPECT_EQ(std::string(Component("System")->sText.GetBuffer()).rfind("Linux", 0), 0u)
        << Component("System")->sText.GetBuffer();
    EXPECT_EQ(std::string(Component("Memory")->sText.GetBuffer()).rfind("Memory ", 0), 0u);

    // Drawn: the title's white glyphs stand in its band, centred, on the box's ground;
    // the band's left end shows only the ground.
    Quarrion::Tests::RGBAImage drawn = Quarrion::Tests::ReadPixels(0, 0, kViewportWidth, kViewportHeight);
    if (std::getenv("QUARRION_TEST_IMAGES"))
        Quarrion::Tests::WritePNG(drawn, std::string(std::getenv("QUARRION_TEST_IMAGES")) + "/AboutBox.png");
    auto whiteIn = [&](int left, int right, int bottom, int top) {
        int count = 0;
        for (int y = bottom; y < top; ++y)
            for (int x = left; x < right; ++x)
            {
                uint32_t pixel = drawn.At(x, y);
                count += (pixel >> 24) > 0xC0 && ((pixel >> 16) & 0xFF) > 0xC0 && ((pixel >> 8) & 0xFF) > 0xC0;
            }
        return count;
    };
    const int titleBottom = kViewportHeight * 83 / 100;
    const int titleTop = kViewportHeight * 93 / 100;
    EXPECT_GT(whiteIn(kViewportWidth / 4, kViewportWidth * 3 / 4, titleBottom, titleTop), 40);
    EXPECT_EQ(whiteIn(0, kViewportWidth / 8, titleBottom, titleTop), 0);

    Click(50.0f, 10.0f);
    EXPECT_TRUE(RunUntilStop());
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

// The player itself finds the options pack beside it and shows the panel or the box.
class OptionsPlayer : public PlayerProcess
{
};

TEST_F(OptionsPlayer, TheOptionsAndAboutModesShowTheirTemplates)
{
    struct ModeCase
    {
        const char* sArgument;
        const char* sShown;
    };
    const ModeCase modes[] = {{"-o", "Options: panel shown"}, {"--about", "Options: about box shown"}};
    // Both modes side by side, each asked to quit once its log names what it shows.
    const std::vector<PlayerRun> runs = RunSideBySide({{modes[0].sArgument}, {modes[1].sArgument}}, [&](const std::string& log) {
        return log.find(modes[0].sShown) != std::string::npos || log.find(modes[1].sShown) != std::string::npos;
    });
    for (size_t i = 0; i < runs.size(); ++i)
    {
        SCOPED_TRACE(modes[i].sArgument);
        const PlayerRun& run = runs[i];
        EXPECT_FALSE(run.bTimedOut);
        EXPECT_EQ(run.iStatus, 0);
        EXPECT_NE(run.sLog.find(modes[i].sShown), std::string::npos) << run.sLog;
        EXPECT_NE(run.sLog.find("file://" + kOptionsPack + " loaded"), std::string::npos);
        EXPECT_EQ(run.sLog.find("!!! Options"), std::string::npos);
    }
}

} // namespace
} // namespace Quarrion::Shell::Tests
