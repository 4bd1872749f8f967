// The network configuration, player environments and player files.
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

using EngineCore::Log;
using EngineCore::String;

namespace
{
constexpr int kLogCategoryLoading = 102;

// Environments and player files are not kept anywhere yet: the request is refused.
bool RefuseEnvironmentRequest(const char* what, const String& name)
{
    Log::WarningF(kLogCategoryLoading, "Cannot %s '%s': player environments are not stored yet", what,
                  name.GetBuffer());
    return false;
}
}

bool GameManager::GetEnvironnementConfig(const String& address)
{
    if (address.IsEmpty())
        return false;
    if (address.FindFirst("file:/") != String::kNone)
    {
        String path = address;
        EngineCore::FileUtils::ConvertToValidFileName(path);
        EngineCore::Buffer contents;
        if (!EngineCore::FileUtils::LoadFileBuffer(EngineCore::FileUtils::kPoolDefault, path, contents))
        {
            Log::WarningF(kLogCategoryLoading, "Cannot read the network configuration '%s'", path.GetBuffer());
            return false;
        }
        uint32_t size = contents.GetDataSize();
        const char* data = size ? reinterpret_cast<const char*>(contents.GetData()) : "";
        uint32_t result = ProcessXML(data, size, size, true, nullptr, nullptr, pNetworkManager);
        if (result != kProcessXMLHandled || oPendingReply.IsEmpty())
        {
            Log::WarningF(kLogCategoryLoading, "The network configuration '%s' holds nothing to apply",
                          path.GetBuffer());
            return false;
        }
        return true;
    }
    if (!pNetworkManager)
        return false;
    HTTPConnectionManager& http = pNetworkManager->GetHTTPConnectionManager();
    return http.SendGetMessage(pNetworkManager->BuildValidUrl(address, String()), String(),
                               MessageBuilder::GetXMLCallback(), nullptr, pNetworkManager);
}

bool GameManager::SendGamePlayerEnvironment(EngineCore::GamePlayer*, const String& environment)
{
    return RefuseEnvironmentRequest("save the environment", environment);
}

bool GameManager::SendGamePlayerEnvironmentVariable(EngineCore::GamePlayer*, const String&, const String& variable)
{
    return RefuseEnvironmentRequest("save the variable", variable);
}

bool GameManager::GetGamePlayerEnvironment(EngineCore::GamePlayer*, const String& environment)
{
    return RefuseEnvironmentRequest("load the environment", environment);
}

bool GameManager::GetGamePlayerEnvironmentVariable(EngineCore::GamePlayer*, const String&, const String& variable)
{
    return RefuseEnvironmentRequest("load the variable", variable);
}

bool GameManager::SaveGamePlayerFile(EngineCore::GamePlayer*, const String& name, const EngineCore::Buffer&)
{
    return RefuseEnvironmentRequest("save the player file", name);
}

} // namespace Quarrion::ClientCore
