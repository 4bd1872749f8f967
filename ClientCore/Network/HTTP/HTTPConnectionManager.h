#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

// The HTTP side of the client network manager. HTTP requests are not made yet: the
// manager keeps the host's callback for opening addresses and its connection slots
// (how many requests may run at once, at most kMaxSlotCount), which the download
// channel option sets.
class HTTPConnectionManager
{
public:
    static constexpr uint16_t kMaxSlotCount = 8;

    using OpenUrlTargetCallbackEx = void (*)(const char* url, const char* target, void* userData);

    HTTPConnectionManager() = default;
    HTTPConnectionManager(const HTTPConnectionManager&) = delete;
    HTTPConnectionManager& operator=(const HTTPConnectionManager&) = delete;

    void SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* userData)
    {
        pOpenUrlCallback = callback;
        pOpenUrlCallbackData = userData;
    }
    OpenUrlTargetCallbackEx GetHTTPOpenUrlTargetCallbackEx() const { return pOpenUrlCallback; }
    void* GetHTTPOpenUrlTargetCallbackData() const { return pOpenUrlCallbackData; }
    // Through the host's callback; false (logged) without one, as nothing else can
    // open an address yet.
    bool OpenURL(const EngineCore::String& url, const EngineCore::String& target);

    // The number of requests that may run at once, and the slot list, grown to it.
    uint16_t GetConnectionSlotCount() const { return iSlotCount; }
    void SetConnectionSlotCount(uint16_t count) { iSlotCount = count > kMaxSlotCount ? kMaxSlotCount : count; }
    uint32_t GetSlotListSize() const { return aSlots.GetCount(); }
    // Appends empty slots until the list holds count of them; never shrinks it.
    void GrowSlotList(uint16_t count);

private:
    // A connection slot; no request ever occupies one yet.
    struct Slot
    {
        bool bBusy = false;
    };

    OpenUrlTargetCallbackEx pOpenUrlCallback = nullptr;
    void* pOpenUrlCallbackData = nullptr;
    uint16_t iSlotCount = 1;
    EngineCore::Array<Slot> aSlots;
};

} // namespace Quarrion::ClientCore
