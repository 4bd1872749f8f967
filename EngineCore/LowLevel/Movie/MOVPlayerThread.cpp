#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr useconds_t kPassSleep = 1000;
constexpr useconds_t kEndWait = 10000;
} // namespace

MOVPlayerThread::MOVPlayerThread()
{
    aMovies.Grow(kReservedMovieCount);
    SetName("MOVPlayerThread");
}

MOVPlayerThread::~MOVPlayerThread()
{
    bStop.store(true);
    while (IsRunning())
        usleep(kEndWait);
}

void MOVPlayerThread::RegisterMovie(MOVMovie* movie)
{
    oListMutex.Lock();
    if (movie)
        aMovies.AddIfNotPresent(movie);
    // A pass that found the list empty before this registration has decided that its
    // run ends: that run will not see the movie.
    const bool ending = bEnding.load();
    oListMutex.Unlock();
    if (IsRunning() && !ending)
        return;
    while (IsRunning())
        usleep(kPassSleep);
    bEnding.store(false);
    bStop.store(false);
    Start();
}

void MOVPlayerThread::UnregisterMovie(MOVMovie* movie)
{
    oListMutex.Lock();
    for (uint32_t i = 0; i < aMovies.GetCount(); ++i)
        if (aMovies[i] == movie)
        {
            aMovies.RemoveAt(i, 1);
            break;
        }
    oListMutex.Unlock();
}

uint32_t MOVPlayerThread::GetMovieCount()
{
    oListMutex.Lock();
    const uint32_t count = aMovies.GetCount();
    oListMutex.Unlock();
    return count;
}

void MOVPlayerThread::RunPass(float frameTime)
{
    for (uint32_t i = 0; i < aMovies.GetCount(); ++i)
    {
        MOVMovie* movie = aMovies[i];
        if (movie->GetFrameRate() <= 0.0f)
            continue;
        if (movie->IsPaused() || movie->IsStopPending() || movie->IsPrebuffering())
        {
            // Only a prebuffering movie is worked on, without moving its clock.
            if (movie->IsPrebuffering() && movie->TryLock())
            {
                movie->BufferFrame();
                movie->BufferAndDecodeAudio();
                movie->TryEndPrebuffering();
                movie->Unlock();
            }
            continue;
        }
        if (!movie->TryLock())
            continue;
        movie->AdvancePlaybackClock(frameTime);
        movie->BufferAndDecodeAudio();
        movie->BufferFrame();
        movie->DecodeFrame();
        movie->Unlock();
    }
}

int MOVPlayerThread::Run()
{
    Timer timer;
    while (!bStop.load())
    {
        timer.Update();
        const float frameTime = timer.GetElapsed();
        timer.Reset();
        oListMutex.Lock();
        // Decided under the lock, so that a registration either comes before and is
        // served or comes after and sees that this run ends.
        const bool listed = aMovies.GetCount() != 0;
        if (listed)
            RunPass(frameTime);
        else
            bEnding.store(true);
        oListMutex.Unlock();
        if (!listed)
            break;
        usleep(kPassSleep);
    }
    return 0;
}

} // namespace Quarrion::EngineCore
