#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstring>
#include <system_error>
#include <thread>

namespace Quarrion::EngineCore
{

Thread::Thread()
{
    aName[0] = '\0';
}

bool Thread::Start()
{
    if (IsRunning())
        return true;
    return CreateThread();
}

bool Thread::CreateThread()
{
    bRunning.store(true, std::memory_order_release);
    try
    {
        std::thread(EntryPoint, this).detach();
    }
    catch (const std::system_error&)
    {
        // No system thread will ever lower the flag.
        ExitThread();
        return false;
    }
    return true;
}

int Thread::EntryPoint(void* thread)
{
    if (!thread)
        return 0;
    Thread* self = static_cast<Thread*>(thread);
    int result = self->Run();
    // Last touch of the object: once the flag falls, its owner may destroy it.
    self->ExitThread();
    return result;
}

void Thread::SetName(const char* name)
{
    if (!name)
    {
        aName[0] = '\0';
        return;
    }
    std::strncpy(aName, name, kNameCapacity - 1);
    aName[kNameCapacity - 1] = '\0';
}

void Thread::SetPriority(float priority)
{
    if (!(priority > -1.0f))
        fPriority = -1.0f;
    else if (priority > 1.0f)
        fPriority = 1.0f;
    else
        fPriority = priority;
}

} // namespace Quarrion::EngineCore
