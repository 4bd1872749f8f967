#pragma once

namespace Quarrion::EngineCore
{

// A process-wide tap on the life of the engine's services. The stand-in classes of
// the subsystems that do not exist yet (devices, factories, the renderer...) report
// here when they are constructed, shut down, destroyed or asked to draw, so that the
// kernel's start-up, take-down and frame orders can be watched from outside.
//
// Without a callback, Record does nothing. The callback runs on the thread that
// records; install and remove it only while the engine is not running (the kernel is
// not initialised), from the main thread. A callback may throw: the exception leaves
// through the recording call, which is how tests make a drawing step fail.
class KernelTrace
{
public:
    // event: a literal naming what happened ("GFXDevice::Swap"); subject: the object it
    // concerns, or null; userData: what was given to SetCallback.
    using Callback = void (*)(const char* event, const void* subject, void* userData);

    // Installs the callback, or removes it with null.
    static void SetCallback(Callback callback, void* userData);
    static void Record(const char* event, const void* subject = nullptr);

private:
    static Callback pCallback;
    static void* pCallbackUserData;
};

} // namespace Quarrion::EngineCore
