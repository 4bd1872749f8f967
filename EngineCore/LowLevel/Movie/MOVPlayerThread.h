#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Quarrion::EngineCore
{

class MOVMovie;

// The movie thread: every 1 ms it advances the clock of each registered, playing movie
// and decodes its audio and video ahead of that clock; a prebuffering movie is
// buffered without advancing its clock until it may go on. Movies are only ever tried
// (TryLock): one whose mutex the main thread holds is skipped for that pass.
//
// The list mutex guards the registered movies and is held for a whole pass, so a
// registration waits at most one pass, and an unregistered movie is never touched
// again once UnregisterMovie returns. The thread is not running until the first
// registration; it ends by itself in the first pass that finds the list empty, and the
// next registration starts it again (waiting for a run that is still ending).
class MOVPlayerThread : public Thread
{
public:
    static constexpr uint32_t kReservedMovieCount = 32;

    MOVPlayerThread();
    // Asks the loop to stop and waits, 10 ms at a time, until it has.
    ~MOVPlayerThread() override;

    // Appends movie unless it is listed and starts the thread when it is not running.
    void RegisterMovie(MOVMovie* movie);
    // Removes movie if listed, keeping the order of the others.
    void UnregisterMovie(MOVMovie* movie);
    uint32_t GetMovieCount();

protected:
    int Run() override;

private:
    // One pass over the list (list mutex held).
    void RunPass(float frameTime);

    // Raised by the destructor.
    std::atomic<bool> bStop{false};
    // Raised under the list lock by a pass that found the list empty: that run ends
    // without looking at the list again.
    std::atomic<bool> bEnding{false};
    Thread::Mutex oListMutex;
    Array<MOVMovie*> aMovies;
};

} // namespace Quarrion::EngineCore
