#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore::Tests
{

// A resource whose load finishes on another thread: FinishLoading answers false for
// its first callsBeforeFinishing calls, then true. kNever keeps it pending for ever.
class FakePendingResource : public Resource
{
public:
    static constexpr uint32_t kNever = 0xFFFFFFFF;

    FakePendingResource(const char* name, uint32_t callsBeforeFinishing)
        : Resource(kTypeTexture)
        , iCallsBeforeFinishing(callsBeforeFinishing)
    {
        SetName(String(name));
    }

    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }

    bool FinishLoading() override
    {
        ++iFinishLoadingCalls;
        return iCallsBeforeFinishing != kNever && iFinishLoadingCalls > iCallsBeforeFinishing;
    }

    uint32_t GetFinishLoadingCalls() const { return iFinishLoadingCalls; }

private:
    uint32_t iCallsBeforeFinishing;
    uint32_t iFinishLoadingCalls = 0;
};

} // namespace Quarrion::EngineCore::Tests
