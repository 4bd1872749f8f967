#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

namespace
{
constexpr int kLogCategoryNetwork = 116;
}

bool HTTPConnectionManager::OpenURL(const EngineCore::String& url, const EngineCore::String& target)
{
    if (!pOpenUrlCallback)
    {
        EngineCore::Log::WarningF(kLogCategoryNetwork, "Cannot open '%s': no host opens addresses",
                                  url.GetBuffer());
        return false;
    }
    pOpenUrlCallback(url.GetBuffer(), target.GetBuffer(), pOpenUrlCallbackData);
    return true;
}

void HTTPConnectionManager::GrowSlotList(uint16_t count)
{
    while (aSlots.GetCount() < count)
        if (aSlots.Add(Slot()) == EngineCore::Array<Slot>::kInvalidIndex)
            return;
}

} // namespace Quarrion::ClientCore
