#include "ClientCore/Cache/CacheManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

using EngineCore::String;

namespace
{

// An address of another scheme than "file" names something to fetch.
bool IsFetched(const String& address)
{
    return !CacheManager::IsLocalAddress(address);
}
}

bool CacheManager::IsLocalAddress(const String& address)
{
    return address.FindFirst("://") == String::kNone || address.BeginsBy(String("file://"));
}

void CacheManager::SendFileRequest(const String& name, const String& url, const String&, const String&, void*,
                                   void*, void*, bool)
{
    if (IsFetched(url))
        EngineCore::Log::WarningF(kLogCategoryNetwork, "Cannot download '%s': only local files can be loaded",
                                  name.GetBuffer());
}

bool CacheManager::CleanCache(bool all)
{
    if (!all || sCachePath.IsEmpty())
        return true;
    String folder = sCachePath;
    if (!folder.EndsBy(String("/")))
        folder += "/";
    EngineCore::Array<String> names;
    EngineCore::FileUtils::FindFiles(folder + String("*"), names);
    bool cleaned = true;
    for (const String& name : names)
    {
        // Each cached file may own a folder of its game's files beside it, which goes
        // with it where folders can be deleted.
        cleaned = EngineCore::FileUtils::DeleteFile(folder + name) && cleaned;
        EngineCore::FileUtils::DeleteDirectory(folder + name + String("0"), true);
    }
    return cleaned;
}

bool CacheManager::Init(NetworkManager* networkManager, EngineCore::Kernel* kernel)
{
    if (!kernel)
        return false;
    pNetworkManager = networkManager;
    pKernel = kernel;
    return true;
}

String CacheManager::GetCacheFileLocalPath(const String& address) const
{
    if (address.IsEmpty() || IsFetched(address))
        return String();
    String path = address;
    EngineCore::FileUtils::ConvertToValidFileName(path);
    return path;
}

uint32_t CacheManager::GetCacheFileHeaderSize(const String&) const
{
    return 0;
}

float CacheManager::GetFileStatus(const String& address) const
{
    if (address.IsEmpty())
        return -1.0f;
    if (IsFetched(address))
        return -1.0f;
    return EngineCore::FileUtils::FileExists(GetCacheFileLocalPath(address)) ? 1.0f : -1.0f;
}

float CacheGetFileStatus(const String& address, const CacheManager* cacheManager)
{
    return cacheManager ? cacheManager->GetFileStatus(address) : -1.0f;
}

} // namespace Quarrion::ClientCore
