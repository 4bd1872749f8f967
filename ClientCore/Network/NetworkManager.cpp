#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Game/GameManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

using EngineCore::Log;
using EngineCore::String;

namespace
{

// base cut before its first "/" from position 10 (past the scheme and the start of
// the host name), then url; base then url for an address without a leading "/".
String JoinUrl(const String& url, const String& base)
{
    if (!url.BeginsBy(String("/")))
        return base + url;
    uint32_t slash = base.FindFirst("/", 10);
    return (slash == String::kNone ? base : base.Left(slash)) + url;
}
}

bool NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    if (!kernel)
        return false;
    pKernel = kernel;
    pGameManager = gameManager;
    return true;
}

uint32_t NetworkManager::GetGameID() const
{
    return pGameManager ? pGameManager->GetGameID() : 0;
}

bool NetworkManager::RunOneFrame()
{
    UpdateNetworkInfos();
    return true;
}

bool NetworkManager::SendSystemMessage(uint32_t code)
{
    Log::WarningF(kLogCategoryNetwork, "Cannot send system message %u: no server connection", code);
    return false;
}

String NetworkManager::BuildValidUrl(const String& url, const String& base) const
{
    if (url.FindFirst("://") != String::kNone)
        return url;
    if (!base.IsEmpty())
        return JoinUrl(url, base);
    const String& root = oHTTPConnectionManager.GetHTTPRootURL();
    if (!root.IsEmpty())
        return JoinUrl(url, root);
    return url;
}

void NetworkManager::SetHTTPRootURL(const String& url)
{
    if (url.FindFirst("http://", 0, String::kNone, false) == String::kNone)
        return;
    uint32_t slash = url.FindLast("/");
    oHTTPConnectionManager.SetHTTPRootURL(url.Left(slash + 1));
    Log::MessageF(0, "change Source Page to %s ", oHTTPConnectionManager.GetHTTPRootURL().GetBuffer());
}

void NetworkManager::SetHTTPRootURLIfEmpty(const String& url)
{
    if (oHTTPConnectionManager.GetHTTPRootURL().IsEmpty())
        SetHTTPRootURL(url);
}

} // namespace Quarrion::ClientCore
