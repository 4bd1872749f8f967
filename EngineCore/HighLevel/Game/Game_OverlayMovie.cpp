// Overlay movies: one full-screen movie shown over the game, played by the engine's
// movie player or handed to the host. A movie is shown exactly while its name is set;
// the engine's movie object exists only when the engine plays it.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

namespace Quarrion::EngineCore
{

namespace
{
} // namespace

bool Game::PlayOverlayMovie(const String& name)
{
    if (!name.IsSameText(sOverlayMovie))
    {
        StopOverlayMovie();
        MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
        StartOverlayMovie(player ? player->OpenMovie(name) : nullptr, name);
    }
    return !sOverlayMovie.IsEmpty();
}

bool Game::PlayOverlayExternalMovie(const String& name)
{
    if (name.IsSameText(sOverlayMovie))
        return !sOverlayMovie.IsEmpty();
    StopOverlayMovie();
    if (oPlayOverlayExternalMovieCallback.pFunction)
    {
        // The host plays it: there is no movie object in the engine.
        if (oPlayOverlayExternalMovieCallback.pFunction(this, name, oPlayOverlayExternalMovieCallback.pUserData))
            sOverlayMovie = name;
    }
    else
    {
        MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
        StartOverlayMovie(player ? player->OpenExternalMovie(name) : nullptr, name);
    }
    return !sOverlayMovie.IsEmpty();
}

void Game::StartOverlayMovie(MOVMovie* movie, const String& name)
{
    // The opened movie comes with the reference the game keeps.
    pOverlayMovie = movie;
    if (!pOverlayMovie)
        return;
    if (pOverlayMovie->Play())
    {
        sOverlayMovie = name;
        return;
    }
    pOverlayMovie->Release();
    pOverlayMovie = nullptr;
}

void Game::StopOverlayMovie()
{
    // The host hears of every stop, whether or not a movie is shown and whoever plays
    // it.
    if (oStopOverlayExternalMovieCallback.pFunction)
        oStopOverlayExternalMovieCallback.pFunction(this, oStopOverlayExternalMovieCallback.pUserData);
    if (pOverlayMovie)
    {
        pOverlayMovie->Stop();
        pOverlayMovie->Release();
        pOverlayMovie = nullptr;
    }
    sOverlayMovie.Empty();
}

} // namespace Quarrion::EngineCore
