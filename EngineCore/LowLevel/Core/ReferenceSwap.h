#pragma once

namespace Quarrion::EngineCore
{

// The setter rule of every holder of a counted object: the same object changes
// nothing; otherwise the new one (if any) gains a reference, the held one (if any) is
// released, and the new one is held. Null clears. Serves any type with AddRef and
// Release.
template <typename T>
void SwapReference(T*& held, T* next)
{
    if (held == next)
        return;
    if (next)
        next->AddRef();
    if (held)
        held->Release();
    held = next;
}

} // namespace Quarrion::EngineCore
