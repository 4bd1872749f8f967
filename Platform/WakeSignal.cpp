#include "Platform/WakeSignal.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Quarrion::Platform
{

WakeSignal::WakeSignal() : iDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal()
{
    if (IsValid())
        close(iDescriptor);
}

void WakeSignal::Raise()
{
    if (!IsValid())
        return;
    const uint64_t one = 1;
    // Only an interruption can stop the write: the counter cannot reach its limit
    // while the waiting thread clears it.
    while (write(iDescriptor, &one, sizeof(one)) < 0 && errno == EINTR)
    {
    }
}

void WakeSignal::Clear()
{
    if (!IsValid())
        return;
    uint64_t count = 0;
    // One read empties the counter; nothing to read (EAGAIN) is already clear.
    while (read(iDescriptor, &count, sizeof(count)) < 0 && errno == EINTR)
    {
    }
}

} // namespace Quarrion::Platform
