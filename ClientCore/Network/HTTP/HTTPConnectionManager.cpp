#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/Process.h"

namespace Quarrion::ClientCore
{

using EngineCore::Log;

namespace
{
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

bool HTTPConnectionManager::AddPostValue(const EngineCore::String& name, const EngineCore::String& value,
                                         uint32_t reserve)
{
    EngineCore::Buffer bytes;
    bytes.AddData(value.GetLength(), value.GetBuffer());
    return AddPostValue(name, bytes, reserve);
}

bool HTTPConnectionManager::AddPostValue(const EngineCore::String& name, const EngineCore::Buffer& value,
                                         uint32_t reserve)
{
    if (reserve)
        oPendingPostBody.Reserve(oPendingPostBody.GetDataSize() + reserve);
    EngineCore::String field = name;
    field.URLEncode();
    EngineCore::String text;
    text.AddData(value.GetDataSize(), reinterpret_cast<const char*>(value.GetData()));
    text.URLEncode();
    bool ok = oPendingPostBody.GetDataSize() == 0 || oPendingPostBody.AddData(1, "&");
    return ok && oPendingPostBody.AddData(field.GetLength(), field.GetBuffer()) && oPendingPostBody.AddData(1, "=") &&
           oPendingPostBody.AddData(text.GetLength(), text.GetBuffer());
}

bool HTTPConnectionManager::SendPostMessage(const EngineCore::String& url, const EngineCore::String&,
                                            HTTPResponseCallback, void*, void*)
{
    oPendingPostBody.SetDataSize(0);
    Log::WarningF(kLogCategoryNetwork, "Cannot post to '%s': HTTP requests are not made", url.GetBuffer());
    return false;
}

bool HTTPConnectionManager::SendBuffer(const EngineCore::String& url, const EngineCore::String&,
                                       const EngineCore::Buffer&, const EngineCore::String& fileName,
                                       HTTPResponseCallback, void*, void*)
{
    Log::WarningF(kLogCategoryNetwork, "Cannot upload '%s' to '%s': HTTP requests are not made",
                  fileName.GetBuffer(), url.GetBuffer());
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
