#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quarrion::EngineCore
{

// Base of every worker thread of the engine. Start runs the subclass's Run on a new
// detached system thread; IsRunning stays true until Run has returned, and a finished
// thread can be started again.
//
// Thread offers no join and its destructor does not touch the system thread. A
// subclass stops its worker like this: its Run loop tests a stop flag of its own
// between rounds; its destructor raises that flag, then sleeps 10 ms at a time until
// IsRunning turns false, and only then releases what Run uses.
class Thread
{
public:
    // The engine's lock: non-recursive, so a thread must never lock a mutex it already
    // holds. Its constructor is constexpr, so a Mutex in static storage is usable from
    // the first instruction of the program.
    class Mutex
    {
    public:
        constexpr Mutex() = default;
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;

        // Blocks until the calling thread holds the mutex.
        void Lock() { oMutex.lock(); }
        void Unlock() { oMutex.unlock(); }
        // Takes the mutex without blocking; false only when another thread holds it.
        bool TryLock() { return oMutex.try_lock(); }

    private:
        std::mutex oMutex;
    };

    static constexpr uint32_t kNameCapacity = 64;

    Thread();
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True at once when the thread already runs; otherwise CreateThread.
    bool Start();
    // Raises the running flag and starts a detached system thread running Run. When the
    // system refuses, the flag is lowered again and the result is false, so an owner
    // waiting for IsRunning to fall does not wait for ever.
    bool CreateThread();
    bool IsRunning() const { return bRunning.load(std::memory_order_acquire); }

    // Keeps at most 63 characters. The name is informative only.
    void SetName(const char* name);
    const char* GetName() const { return aName; }
    // Stores the priority clamped to [-1, 1]; anything not above -1 (NaN included) is
    // -1. It is not applied to the system thread.
    void SetPriority(float priority);
    float GetPriority() const { return fPriority; }

protected:
    // The thread's body; its result is the thread's exit value.
    virtual int Run() = 0;
    void ExitThread() { bRunning.store(false, std::memory_order_release); }

private:
    static int EntryPoint(void* thread);

    std::atomic<bool> bRunning{false};
    float fPriority = 0.0f;
    char aName[kNameCapacity];
};

} // namespace Quarrion::EngineCore
