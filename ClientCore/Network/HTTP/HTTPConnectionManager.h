#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

// The receiver of an HTTP reply, on the main thread: the bytes received (data,
// length), the size announced, whether the reply is complete, its header and the two
// user pointers given with the request. Its result is the receiver's own code.
using HTTPResponseCallback = uint32_t (*)(const char* data, uint32_t length, uint32_t total, bool finished,
                                          const char* header, void* user1, void* user2);

// The HTTP side of the client network manager. HTTP requests are not made yet: the
// manager keeps the host's callback for opening addresses, the root address relative
// addresses are resolved against, and its connection slots (how many requests may
// run at once, at most kMaxSlotCount), which the download channel option sets. A
// request it is asked to send is refused with a log line.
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
    // Through the host's callback; without one, the desktop's opener takes http,
    // https and file addresses. False (logged) when neither can open it.
    bool OpenURL(const EngineCore::String& url, const EngineCore::String& target);

    // Queues a GET whose reply goes to the callback. No request is made yet: false,
    // logged.
    bool SendGetMessage(const EngineCore::String& url, const EngineCore::String& target,
                        HTTPResponseCallback callback, void* user1, void* user2);

    // The base of relative addresses: an "http://" address up to its last "/".
    const EngineCore::String& GetHTTPRootURL() const { return sRootURL; }
    void SetHTTPRootURL(const EngineCore::String& url) { sRootURL = url; }

    // The number of requests that may run at once, and the slot list, grown to it.
    uint16_t GetConnectionSlotCount() const { return iSlotCount; }
    void SetConnectionSlotCount(uint16_t count) { iSlotCount = count > kMaxSlotCount ? kMaxSlotCount : count; }
    uint32_t GetSlotListSize() const { return aSlots.GetCount(); }
    // Appends empty slots until the list holds count of them; never shrinks it.
    void GrowSlotList(uint16_t count);
    // The number of connection slots from a setting: count brought into 1 to
    // kMaxSlotCount, with the slot list grown to it.
    void SetConnectionSlots(int16_t count);

private:
    // A connection slot; no request ever occupies one yet.
    struct Slot
    {
        bool bBusy = false;
    };

    OpenUrlTargetCallbackEx pOpenUrlCallback = nullptr;
    void* pOpenUrlCallbackData = nullptr;
    EngineCore::String sRootURL;
    uint16_t iSlotCount = 1;
    EngineCore::Array<Slot> aSlots;
};

} // namespace Quarrion::ClientCore
