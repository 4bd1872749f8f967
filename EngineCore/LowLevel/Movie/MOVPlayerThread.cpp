#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <unistd.h>

namespace Quarrion::EngineCore
{

MOVPlayerThread::MOVPlayerThread()
{
    aMovies.Grow(kReservedMovieCount);
    SetName("MOVPlayerThread");
}

MOVPlayerThread::~MOVPlayerThread()
{
    bStop.store(true);
    while (IsRunning())
        usleep(10000);
}

void MOVPlayerThread::RegisterMovie(MOVMovie* movie)
{
    oListMutex.Lock();
    if (movie)
        aMovies.AddIfNotPresent(movie);
    // Also when the thread has just decided to stop but has not ended yet: it goes on,
    // so that this movie is serviced.
    bStop.store(false);
    if (!IsRunning())
        Start();
    oListMutex.Unlock();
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
        if (aMovies.GetCount() == 0)
            bStop.store(true);
        else
            RunPass(frameTime);
        oListMutex.Unlock();
        usleep(1000);
    }
    return 0;
}

} // namespace Quarrion::EngineCore
