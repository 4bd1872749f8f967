#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "GameFileTestSupport.h"
#include "MessageTestSupport.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "Support/GLReadBack.h"
#include "Support/HUDActionProbe.h"
#include "Support/InputFrameProbe.h"
#include "Support/TemporaryFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;
using Quarrion::Tests::TemporaryFolder;

// A started kernel that draws (device up, main target set) with a running game. The
// work path is a temporary folder whose pack movies "Intro" and "Credits" are real
// Ogg Theora clips. The host's stop callback goes into the recorder's stream as
// "callback: stop".
class GameOverlayMovie : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(StartDevice());
        pTarget = new GFXRenderTarget();
        oKernel.SetMainRenderTarget(pTarget);
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        for (const char* name : {"Intro", "Credits"})
            InstallClip(std::string("Resources/Movies/") + name + ".ogg");
        ASSERT_TRUE(ProvideEmptyGameFile("Movies"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Movies"));
        ASSERT_NE(pGame, nullptr);
        ASSERT_TRUE(pGame->Run());
        pGame->SetStopOverlayExternalMovieCallback(
            [](Game*, void* userData) {
                static_cast<KernelEventRecorder*>(userData)->aEvents.push_back(
                    {"callback: stop", nullptr, nullptr, -3});
            },
            &oRecorder);
        oRecorder.Clear();
    }
    void TearDown() override
    {
        if (pGame)
            pGame->Release();
        // Every movie is gone: none is left registered with the movie player.
        EXPECT_EQ(oKernel.GetMOVPlayer()->GetRegisteredMovieCount(), 0u);
        KernelFixture::TearDown();
        pTarget->Release();
    }

    // A copy of a movie clip at relative in the work folder.
    void InstallClip(const std::string& relative)
    {
        std::filesystem::create_directories(std::filesystem::path(oFolder.Join(relative)).parent_path());
        std::filesystem::copy_file(MovieClips::Clip("checker"), oFolder.Join(relative),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The movies alive: each one open is registered with the movie player.
    uint32_t MoviesAlive() const { return oKernel.GetMOVPlayer()->GetRegisteredMovieCount(); }

    // The host plays external movies; its answer is bHostPlays, its requests are
    // recorded as "callback: play <name>".
    void LetTheHostPlay()
    {
        pGame->SetPlayOverlayExternalMovieCallback(
            [](Game*, const String& name, void* userData) {
                auto* self = static_cast<GameOverlayMovie*>(userData);
                self->oRecorder.aEvents.push_back(
                    {std::string("callback: play ") + name.GetBuffer(), nullptr, nullptr, -3});
                return self->bHostPlays;
            },
            this);
    }

    Names Steps(const char* prefix = "") const
    {
        Names names;
        for (const std::string& name : oRecorder.Names(prefix))
            if (name.rfind("MOV", 0) == 0 || name.rfind("callback: ", 0) == 0 || name.rfind("warning: ", 0) == 0)
                names.push_back(name);
        return names;
    }

    MOVMovie* Shown() const { return pGame->GetOverlayMovie(); }

    TemporaryFolder oFolder;
    GFXRenderTarget* pTarget = nullptr;
    Game* pGame = nullptr;
    bool bHostPlays = true;
};

TEST_F(GameOverlayMovie, EngineMoviePlaysOnceAndAnotherNameReplacesIt)
{
    EXPECT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    EXPECT_EQ(Steps(), (Names{"callback: stop"}));
    ASSERT_NE(Shown(), nullptr);
    MOVMovie* intro = Shown();
    EXPECT_STREQ(intro->GetName().GetBuffer(), "Intro");
    EXPECT_FALSE(intro->IsPaused());
    EXPECT_NE(intro->GetTexture(), nullptr);
    EXPECT_STREQ(pGame->GetOverlayMovieName().GetBuffer(), "Intro");
    // The game holds the only reference.
    EXPECT_EQ(intro->GetRefCount(), 1u);
    EXPECT_EQ(MoviesAlive(), 1u);

    // The same name again: nothing restarts, the host hears nothing.
    oRecorder.Clear();
    EXPECT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    EXPECT_EQ(Steps(), Names{});
    EXPECT_EQ(Shown(), intro);

    // Another name: the shown movie is stopped and let go first.
    intro->AddRef();
    oRecorder.Clear();
    EXPECT_TRUE(pGame->PlayOverlayMovie(String("Credits")));
    EXPECT_EQ(Steps(), (Names{"callback: stop"}));
    EXPECT_TRUE(intro->IsPaused());
    EXPECT_TRUE(intro->IsStopPending());
    EXPECT_EQ(intro->GetRefCount(), 1u);
    intro->Release();
    EXPECT_STREQ(pGame->GetOverlayMovieName().GetBuffer(), "Credits");
    EXPECT_EQ(MoviesAlive(), 1u);

    oRecorder.Clear();
    pGame->StopOverlayMovie();
    EXPECT_EQ(Steps(), (Names{"callback: stop"}));
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);
    EXPECT_EQ(MoviesAlive(), 0u);
}

TEST_F(GameOverlayMovie, NothingIsShownWhenTheMovieCannotBeHad)
{
    // An empty name while nothing is shown is the name shown: nothing happens.
    EXPECT_FALSE(pGame->PlayOverlayMovie(String("")));
    EXPECT_EQ(Steps(), Names{});

    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    oFolder.WriteFile("Resources/Movies/Broken.ogg", "OggS");
    for (const char* name : {"Missing", "Broken"})
    {
        oRecorder.Clear();
        EXPECT_FALSE(pGame->PlayOverlayMovie(String(name))) << name;
        // The shown movie was stopped before the other one was looked for.
        const Names steps = Steps();
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), "callback: stop");
        EXPECT_NE(std::find(steps.begin(), steps.end(), std::string("warning: Error while opening movie '") + name + "'"),
                  steps.end())
            << name;
        EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
        EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);
        EXPECT_EQ(MoviesAlive(), 0u);
    }

    // StopOverlayMovie with nothing shown still tells the host.
    oRecorder.Clear();
    pGame->StopOverlayMovie();
    EXPECT_EQ(Steps(), Names{"callback: stop"});
}

TEST_F(GameOverlayMovie, HostPlaysExternalMoviesWithoutAnEngineMovie)
{
    LetTheHostPlay();
    EXPECT_TRUE(pGame->PlayOverlayExternalMovie(String("Movies/outro.ogg")));
    EXPECT_EQ(Steps(), (Names{"callback: stop", "callback: play Movies/outro.ogg"}));
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);
    EXPECT_STREQ(pGame->GetOverlayMovieName().GetBuffer(), "Movies/outro.ogg");

    // The frame never ends a host movie.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pGame->RunOneFrame());
    EXPECT_STREQ(pGame->GetOverlayMovieName().GetBuffer(), "Movies/outro.ogg");

    // A host that refuses: nothing is shown, its stop function was told before.
    bHostPlays = false;
    oRecorder.Clear();
    EXPECT_FALSE(pGame->PlayOverlayExternalMovie(String("Movies/other.ogg")));
    EXPECT_EQ(Steps(), (Names{"callback: stop", "callback: play Movies/other.ogg"}));
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(MoviesAlive(), 0u);
}

TEST_F(GameOverlayMovie, EngineOpensExternalFilesInsideTheWorkFolderOnly)
{
    InstallClip("intro.ogg");
    InstallClip("Movies/loud.OGG");
    oFolder.WriteFile("broken.ogg", "OggS");
    struct Row
    {
        const char* pName;
        bool bShown;
        const char* pWarning;
    };
    const Row rows[] = {
        {"intro.ogg", true, nullptr},
        {"Movies/loud.OGG", true, nullptr},
        {"missing.ogg", false, "warning: Error while opening movie 'missing.ogg'"},
        {"broken.ogg", false, "warning: Error while opening movie 'broken.ogg'"},
        {"clip.avi", false, "warning: Error while opening movie 'clip.avi' : unsupported file extension."},
        {"../intro.ogg", false, "warning: Error while opening movie '../intro.ogg' : the name leaves the work folder."},
        {"Movies/../../intro.ogg", false,
         "warning: Error while opening movie 'Movies/../../intro.ogg' : the name leaves the work folder."},
        {"/etc/passwd.ogg", false,
         "warning: Error while opening movie '/etc/passwd.ogg' : the name leaves the work folder."},
        {"ogg", false, nullptr},
    };
    for (const Row& row : rows)
    {
        oRecorder.Clear();
        EXPECT_EQ(pGame->PlayOverlayExternalMovie(String(row.pName)), row.bShown) << row.pName;
        Names warnings = oRecorder.Names("warning: ");
        EXPECT_EQ(warnings, row.pWarning ? Names{row.pWarning} : Names{}) << row.pName;
        EXPECT_EQ(pGame->GetOverlayMovie() != nullptr, row.bShown) << row.pName;
        if (row.bShown)
        {
            EXPECT_EQ(std::string(Shown()->GetExternalFilePath().GetBuffer()), oFolder.Join(row.pName));
            EXPECT_NE(Shown()->GetTexture(), nullptr);
        }
        // A refused file leaves no temporary movie behind.
        EXPECT_EQ(MoviesAlive(), row.bShown ? 1u : 0u) << row.pName;
        pGame->StopOverlayMovie();
    }
}

TEST_F(GameOverlayMovie, FinishedMovieStopsAtTheNextFrameAndTheHUDGetsInputAgain)
{
    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    MOVMovie* intro = Shown();
    HUDTree* hud = pGame->GetPlayer(0)->GetHUDTree();
    hud->SetCursorShape(kCursorShapeIBeam);
    // A pointer the HUD would read, and a key it would forward to the user's model.
    INPDevice* device = oKernel.GetINPDevice();
    device->EnableVirtualMouseHandling();
    device->SetVirtualMousePos({0.5f, -0.25f});
    device->EnableKeyboardHandling();
    device->ExternalSetKeyState(INPDevice::kKeyA, true);
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    // While a movie is shown the HUD reads no input and shows the default cursor.
    EXPECT_EQ(hud->GetCursorPosition(), (Vector2{0.0f, 0.0f}));
    EXPECT_FALSE(hud->aKeysPressed[0] & 1u);
    EXPECT_EQ(hud->GetCursorShape(), kCursorShapeDefault);
    device->DisableVirtualMouseHandling();
    device->ExternalSetKeyState(INPDevice::kKeyA, false);
    EXPECT_EQ(pGame->GetOverlayMovie(), intro);

    // The movie thread plays the 1.2 s clip to its end while the game draws it.
    for (int i = 0; i < 400 && intro->GetPlaybackProgress() < 1.0f; ++i)
    {
        intro->GetTexture();
        usleep(10000);
    }
    ASSERT_EQ(intro->GetPlaybackProgress(), 1.0f);
    EXPECT_TRUE(intro->IsPaused());

    // The input device's frame comes before the ended movie stops.
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    struct Probe
    {
        Quarrion::Tests::InputFrameProbe* pInput;
        KernelEventRecorder* pRecorder;
        HUDTree* pHUD;
        int iInputUpdatesAtStop = -1;
        Vector2 vHUDCursorAtStop{-9.0f, -9.0f};
    } probe{&input, &oRecorder, hud};
    device->EnableMouseHandling();
    pGame->SetStopOverlayExternalMovieCallback(
        [](Game*, void* userData) {
            auto* self = static_cast<Probe*>(userData);
            self->iInputUpdatesAtStop = self->pInput->UpdatesSeen();
            self->vHUDCursorAtStop = self->pHUD->GetCursorPosition();
            self->pRecorder->aEvents.push_back({"callback: stop", nullptr, nullptr, -3});
        },
        &probe);
    Quarrion::Tests::StartHUDProbeAction(hud);
    oRecorder.Clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    // The probe goes with this test.
    pGame->SetStopOverlayExternalMovieCallback(nullptr, nullptr);

    EXPECT_EQ(probe.iInputUpdatesAtStop, 1);
    // The HUD read input again, after the movie stopped.
    EXPECT_EQ(probe.vHUDCursorAtStop, (Vector2{0.0f, 0.0f}));
    EXPECT_EQ(hud->GetCursorPosition(), (Vector2{0.125f, 0.75f}));
    // The HUD's frame ran after it.
    EXPECT_FALSE(hud->bCursorVisible);
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);
}

TEST_F(GameOverlayMovie, RenderDrawsTheMovieInsteadOfSceneAndHUD)
{
    struct Row
    {
        const char* pWhat;
        bool bEngineMovie;
        bool bHostMovie;
        Names oDrawn;
    };
    const Row rows[] = {
        {"no movie", false, false, {}},
        {"engine movie", true, false, {}},
        {"host movie", false, true, {}},
    };
    LetTheHostPlay();
    // Without a movie the player's HUD is drawn: it covers the window in green.
    oKernel.SetMainRenderTarget(oKernel.GetGFXDevice()->GetDefaultRenderTarget());
    GamePlayer* player = *pGame->GetPlayers().Get(pGame->GetCurrentPlayerID());
    HUDElement* cover = player->GetHUDTree()->CreateElement(HUDElement::kComponentTypeLabel, "cover");
    ASSERT_NE(cover, nullptr);
    cover->vSize = Vector2(2.0f, 2.0f);
    cover->oBackgroundColor = GFXColor(0x00FF00FF);
    for (const Row& row : rows)
    {
        if (row.bEngineMovie)
        {
            ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
        }
        if (row.bHostMovie)
        {
            ASSERT_TRUE(pGame->PlayOverlayExternalMovie(String("Movies/outro.ogg")));
        }
        oRecorder.Clear();

        EXPECT_TRUE(oKernel.RunOneFrame());

        Names drawn;
        for (const std::string& name : oRecorder.TraceNames())
            if (name.rfind("Renderer", 0) == 0)
                drawn.push_back(name);
        EXPECT_EQ(drawn, row.oDrawn) << row.pWhat;
        if (!row.bEngineMovie && !row.bHostMovie)
        {
            EXPECT_EQ(Quarrion::Tests::ReadPixels(320, 240, 1, 1).At(0, 0), 0x00FF00FFu) << row.pWhat;
        }
        // The frame timer runs all the same.
        EXPECT_EQ(oRecorder.Find("Game::UpdateFrameTimer").size(), 1u) << row.pWhat;
        pGame->StopOverlayMovie();
    }
}

TEST_F(GameOverlayMovie, MovieIsLetterboxedOrPillarboxedOverBlack)
{
    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    Renderer* renderer = oKernel.GetMainRenderer();
    GFXRenderTarget* window = oKernel.GetGFXDevice()->GetDefaultRenderTarget();
    // The brightest pixel of a row of the drawn frame.
    const auto brightest = [](const Quarrion::Tests::RGBAImage& image, int y) {
        uint32_t best = 0;
        for (int x = 0; x < image.iWidth; ++x)
            best = std::max(best, image.At(x, y) >> 24);
        return best;
    };
    // The 160 x 112 clip (10:7) in a 4:3 target: bars of 16 rows at the top and the
    // bottom; in a 640 x 300 target: bars of 106 columns at the left and the right.
    struct Row
    {
        uint16_t iHeight;
        int iBarRows;
        int iBarColumns;
    };
    for (const Row& row : {Row{480, 16, 0}, Row{300, 0, 106}})
    {
        if (row.iHeight != window->GetHeight())
        {
            ASSERT_TRUE(window->Resize(640, row.iHeight));
        }
        Quarrion::Tests::RGBAImage image;
        for (int i = 0; i < 200; ++i)
        {
            renderer->DrawOverlayMovie(Shown());
            image = Quarrion::Tests::ReadPixels(0, 0, 640, row.iHeight);
            if (brightest(image, row.iHeight / 2) > 128)
                break;
            usleep(10000);
        }
        ASSERT_GT(brightest(image, row.iHeight / 2), 128u) << row.iHeight;
        if (row.iBarRows > 0)
        {
            for (int y : {0, row.iBarRows - 2, row.iHeight - row.iBarRows + 1, row.iHeight - 1})
                EXPECT_EQ(brightest(image, y), 0u) << row.iHeight << ' ' << y;
            EXPECT_GT(brightest(image, row.iBarRows + 2), 0u);
        }
        if (row.iBarColumns > 0)
        {
            for (int x : {0, row.iBarColumns - 2, 640 - row.iBarColumns + 1, 639})
                for (int y = 0; y < row.iHeight; y += 7)
                    ASSERT_EQ(image.At(x, y), 0x000000FFu) << x << ' ' << y;
        }
    }
    window->Resize(640, 480);
    // Without a movie the whole target is black.
    renderer->DrawOverlayMovie(nullptr);
    EXPECT_EQ(Quarrion::Tests::ReadPixels(320, 240, 1, 1).At(0, 0), 0x000000FFu);
}

TEST_F(GameOverlayMovie, ResetStopsTheMovie)
{
    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    MOVMovie* intro = Shown();
    intro->AddRef();
    oRecorder.Clear();
    EXPECT_TRUE(pGame->Reset());
    EXPECT_EQ(Steps(), (Names{"callback: stop"}));
    EXPECT_TRUE(intro->IsStopPending());
    EXPECT_EQ(intro->GetRefCount(), 1u);
    intro->Release();
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(MoviesAlive(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
