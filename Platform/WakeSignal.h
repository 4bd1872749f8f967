#pragma once

namespace Quarrion::Platform
{

// A descriptor one thread raises to end another thread's wait over sockets at once:
// the waiting thread adds GetDescriptor() to its WaitSockets entries, where it reads
// as readable from the first Raise until the next Clear (several raises in between
// wake once). Built on an eventfd, non-blocking and closed on exec. When none can be
// made, IsValid is false, raising and clearing do nothing and a wait simply runs its
// time.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool IsValid() const { return iDescriptor >= 0; }
    int GetDescriptor() const { return iDescriptor; }
    // Any thread.
    void Raise();
    // The waiting thread, once its wait has seen the descriptor readable.
    void Clear();

private:
    int iDescriptor = -1;
};

} // namespace Quarrion::Platform
