#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/Process.h"

namespace Quarrion::ClientCore
{

using EngineCore::Log;

namespace
{
constexpr int kLogCategoryNetwork = 116;
}

bool HTTPConnectionManager::OpenURL(const EngineCore::String& url, const EngineCore::String& target)
{
    if (pOpenUrlCallback)
    {
        pOpenUrlCallback(url.GetBuffer(), target.GetBuffer(), pOpenUrlCallbackData);
        return true;
    }
    if (Platform::OpenAddress(url.GetBuffer()))
        return true;
    Log::WarningF(kLogCategoryNetwork, "Cannot open '%s': no host opens addresses and the desktop opener refused it",
                  url.GetBuffer());
    return false;
}

bool HTTPConnectionManager::SendGetMessage(const EngineCore::String& url, const EngineCore::String&,
                                           HTTPResponseCallback, void*, void*)
{
    Log::WarningF(kLogCategoryNetwork, "Cannot fetch '%s': HTTP requests are not made", url.GetBuffer());
    return false;
}

void HTTPConnectionManager::GrowSlotList(uint16_t count)
{
    while (aSlots.GetCount() < count)
        if (aSlots.Add(Slot()) == EngineCore::Array<Slot>::kInvalidIndex)
            return;
}

void HTTPConnectionManager::SetConnectionSlots(int16_t count)
{
    uint16_t slots = static_cast<uint16_t>(count < 1 ? 1 : (count > kMaxSlotCount ? kMaxSlotCount : count));
    SetConnectionSlotCount(slots);
    GrowSlotList(slots);
}

} // namespace Quarrion::ClientCore
