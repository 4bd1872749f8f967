#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/FakeMovie.h"
#include "GameFileTestSupport.h"
#include "MessageTestSupport.h"
#include "Support/InputFrameProbe.h"
#include "Support/TemporaryFolder.h"

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;
using Quarrion::Tests::TemporaryFolder;

// A started kernel that draws (device up, main target set) with a running game. Movie
// resources are fake movies; the work path is a temporary folder. The host's stop
// callback goes into the recorder's stream as "callback: stop".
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
        FakeMovie::InstallOn(*oKernel.GetResourceFactory());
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
        KernelFixture::TearDown();
        pTarget->Release();
        EXPECT_EQ(FakeMovie::GetScript().iAlive, 0);
    }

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

    FakeMovie* Shown() const { return static_cast<FakeMovie*>(pGame->GetOverlayMovie()); }

    TemporaryFolder oFolder;
    GFXRenderTarget* pTarget = nullptr;
    Game* pGame = nullptr;
    bool bHostPlays = true;
};

TEST_F(GameOverlayMovie, EngineMoviePlaysOnceAndAnotherNameReplacesIt)
{
    EXPECT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    EXPECT_EQ(Steps(), (Names{"callback: stop", "MOVPlayer::OpenMovie", "MOVMovie::Play"}));
    ASSERT_NE(Shown(), nullptr);
    FakeMovie* intro = Shown();
    EXPECT_STREQ(intro->GetName().GetBuffer(), "Intro");
    EXPECT_FALSE(intro->IsPaused());
    EXPECT_STREQ(pGame->GetOverlayMovieName().GetBuffer(), "Intro");
    // The game holds the only reference.
    EXPECT_EQ(intro->GetRefCount(), 1u);

    // The same name again: nothing restarts, the host hears nothing.
    oRecorder.Clear();
    EXPECT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    EXPECT_EQ(Steps(), Names{});
    EXPECT_EQ(Shown(), intro);

    // Another name: the shown movie stops first.
    oRecorder.Clear();
    EXPECT_TRUE(pGame->PlayOverlayMovie(String("Credits")));
    EXPECT_EQ(Steps(), (Names{"callback: stop", "MOVMovie::Stop", "MOVPlayer::OpenMovie", "MOVMovie::Play"}));
    EXPECT_STREQ(pGame->GetOverlayMovieName().GetBuffer(), "Credits");
    EXPECT_EQ(FakeMovie::GetScript().iAlive, 1);

    oRecorder.Clear();
    pGame->StopOverlayMovie();
    EXPECT_EQ(Steps(), (Names{"callback: stop", "MOVMovie::Stop"}));
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);
    EXPECT_EQ(FakeMovie::GetScript().iAlive, 0);
}

TEST_F(GameOverlayMovie, NothingIsShownWhenTheMovieCannotBeHad)
{
    // An empty name while nothing is shown is the name shown: nothing happens.
    EXPECT_FALSE(pGame->PlayOverlayMovie(String("")));
    EXPECT_EQ(Steps(), Names{});

    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    FakeMovie::GetScript().aMissing.insert("Missing");
    oRecorder.Clear();
    EXPECT_FALSE(pGame->PlayOverlayMovie(String("Missing")));
    // The shown movie was stopped before the missing one was looked for.
    EXPECT_EQ(Steps(), (Names{"callback: stop", "MOVMovie::Stop", "MOVPlayer::OpenMovie",
                              "warning: Cannot load Resource 'Missing'"}));
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);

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
    EXPECT_TRUE(oRecorder.Find("MOVPlayer::OpenExternalMovie").empty());
}

TEST_F(GameOverlayMovie, EngineOpensExternalFilesInsideTheWorkFolderOnly)
{
    oFolder.WriteFile("intro.ogg", "OggS");
    oFolder.WriteFile("Movies/loud.OGG", "OggS");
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
        }
        // A refused file leaves no temporary movie behind.
        EXPECT_EQ(FakeMovie::GetScript().iAlive, row.bShown ? 1 : 0) << row.pName;
        pGame->StopOverlayMovie();
    }
}

TEST_F(GameOverlayMovie, WithoutADecoderNoMovieIsShownAndTheCallerIsTold)
{
    // The engine's own movie class cannot decode yet: neither an external file nor a
    // movie that was somehow opened plays, so nothing hides the scene or holds the HUD's
    // input.
    oKernel.GetResourceFactory()->SetCreateFunction(Resource::kTypeMovie, [](Resource*& resource) {
        MOVMovie* movie = nullptr;
        bool created = MOVMovie::Create(&movie);
        resource = movie;
        return created;
    });
    const std::string path = oFolder.WriteFile("intro.ogg", "OggS");
    oRecorder.Clear();

    EXPECT_FALSE(pGame->PlayOverlayExternalMovie(String("intro.ogg")));

    EXPECT_EQ(Steps("warning: "),
              (Names{"warning: Error while opening movie '" + path + "' : movies cannot be decoded."}));
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    oRecorder.Clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    EXPECT_EQ(oRecorder.Find("HUDTree::UpdateFromInput").size(), 1u);

    MOVMovie* movie = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&movie));
    oRecorder.Clear();
    EXPECT_FALSE(movie->Play());
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_EQ(Steps("warning: "), (Names{"warning: Could not play movie '' : no stream is open."}));
    movie->Release();
}

TEST_F(GameOverlayMovie, FinishedMovieStopsAtTheNextFrameAndTheHUDGetsInputAgain)
{
    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    FakeMovie* intro = Shown();
    intro->SetPlaybackProgress(0.5f);
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    // While a movie is shown the HUD reads no input and shows the default cursor.
    EXPECT_TRUE(oRecorder.Find("HUDTree::UpdateFromInput").empty());
    EXPECT_EQ(oRecorder.Find("HUDTree::SetCursorShape").size(), 1u);
    EXPECT_EQ(pGame->GetPlayer(0)->GetHUDTree()->GetCursorShape(), kCursorShapeDefault);
    EXPECT_EQ(pGame->GetOverlayMovie(), intro);

    intro->SetPlaybackProgress(1.0f);
    // The input device's frame comes before the ended movie stops.
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    int inputUpdatesAtStop = -1;
    oRecorder.oOnEvent = [&](const char* event, const void*) {
        if (std::strcmp(event, "MOVMovie::Stop") == 0)
            inputUpdatesAtStop = input.UpdatesSeen();
    };
    oRecorder.Clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    oRecorder.oOnEvent = nullptr;

    EXPECT_EQ(inputUpdatesAtStop, 1);
    Names steps;
    for (const std::string& name : oRecorder.TraceNames())
        if (name == "MOVMovie::Stop" || name.rfind("HUDTree::", 0) == 0)
            steps.push_back(name);
    EXPECT_EQ(steps, (Names{"MOVMovie::Stop", "HUDTree::UpdateFromInput", "HUDTree::RunOneFrame"}));
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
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
        {"no movie", false, false, {"GamePlayer::SetupCamera", "RendererHUDManager::DrawTree", "Renderer::Draw"}},
        {"engine movie", true, false, {"Renderer::DrawOverlayMovie"}},
        {"host movie", false, true, {}},
    };
    LetTheHostPlay();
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
            if (name.rfind("Renderer", 0) == 0 || name == "GamePlayer::SetupCamera")
                drawn.push_back(name);
        EXPECT_EQ(drawn, row.oDrawn) << row.pWhat;
        // The frame timer runs all the same.
        EXPECT_EQ(oRecorder.Find("Game::UpdateFrameTimer").size(), 1u) << row.pWhat;
        if (row.bEngineMovie)
        {
            EXPECT_EQ(oRecorder.Find("Renderer::DrawOverlayMovie")[0].pSubject, pGame->GetOverlayMovie());
        }
        pGame->StopOverlayMovie();
    }
}

TEST_F(GameOverlayMovie, ResetStopsTheMovie)
{
    ASSERT_TRUE(pGame->PlayOverlayMovie(String("Intro")));
    oRecorder.Clear();
    EXPECT_TRUE(pGame->Reset());
    EXPECT_EQ(Steps(), (Names{"callback: stop", "MOVMovie::Stop", "MOVPlayer::Reset"}));
    EXPECT_TRUE(pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_EQ(FakeMovie::GetScript().iAlive, 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
