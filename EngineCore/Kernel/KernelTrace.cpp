/*
 * Passes each recorded event to a single process-wide callback, and drops it while none is
 * installed.
 */
#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

KernelTrace::Callback KernelTrace::pCallback = nullptr;
void* KernelTrace::pCallbackUserData = nullptr;

// Replaces the previous pair; a null callback turns recording off.
void KernelTrace::SetCallback(Callback callback, void* userData)
{
    pCallback = callback;
    pCallbackUserData = userData;
}

void KernelTrace::Record(const char* event, const void* subject)
{
    if (pCallback)
        pCallback(event, subject, pCallbackUserData);
}

} // namespace Quarrion::EngineCore
