#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Kernel;
}

namespace Quarrion::ClientCore
{

class NetworkManager;

// The download cache of fetched files. Downloading is not built yet: the cache serves
// local files only. A path or a "file://" address is complete at once (status 1, no
// header, its local path the path itself) when the file exists; a missing file, and
// any address the cache would have to fetch, has a negative status, and a request to
// fetch one is refused with a log line. The settings the options apply (folder, game
// key, clearing on quit, validation) are kept; cleaning empties the cache folder.
class CacheManager
{
public:
    CacheManager() = default;
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Keeps the network manager and the kernel; false for a null kernel.
    bool Init(NetworkManager* networkManager, EngineCore::Kernel* kernel);

    void SetCachePath(const EngineCore::String& path) { sCachePath = path; }
    const EngineCore::String& GetCachePath() const { return sCachePath; }
    // The key of the pack whose files are cached (empty for the loading pack).
    void SetGameKey(const EngineCore::String& key) { sGameKey = key; }
    const EngineCore::String& GetGameKey() const { return sGameKey; }
    void InitGame(const EngineCore::String& key) { sGameKey = key; }
    void SetClearCacheOnQuit(bool clear) { bClearCacheOnQuit = clear; }
    bool GetClearCacheOnQuit() const { return bClearCacheOnQuit; }
    void UseW3CValidation(bool use) { bW3CValidation = use; }
    bool IsUsingW3CValidation() const { return bW3CValidation; }

    // True for an address the cache takes from the disk: a path or a "file://"
    // address.
    static bool IsLocalAddress(const EngineCore::String& address);
    // Asks for the file at url to be fetched under the name. A local address needs
    // nothing; any other is refused (logged) as nothing can be fetched yet.
    void SendFileRequest(const EngineCore::String& name, const EngineCore::String& url,
                         const EngineCore::String& cookie, const EngineCore::String& postData, void* callback,
                         void* user1, void* user2, bool stream);
    // Empties the cache folder: with all, every file in it goes (false when one could
    // not be deleted), with the folder of its game's files where folders can be
    // deleted; without it, only files whose validity the cache cannot vouch for would
    // go, and there are none of those yet.
    bool CleanCache(bool all);

    // The local file an address names: the path of a path or "file://" address, empty
    // for an address that would be fetched.
    EngineCore::String GetCacheFileLocalPath(const EngineCore::String& address) const;
    // Bytes in front of the file's data: none for a local file.
    uint32_t GetCacheFileHeaderSize(const EngineCore::String& address) const;
    // 1 for an existing local file; -1 for a missing one, an empty address or an
    // address that would be fetched (logged).
    float GetFileStatus(const EngineCore::String& address) const;

private:
    NetworkManager* pNetworkManager = nullptr;
    EngineCore::Kernel* pKernel = nullptr;
    EngineCore::String sCachePath;
    EngineCore::String sGameKey;
    bool bClearCacheOnQuit = false;
    bool bW3CValidation = true;
};

// The download progress of the file at address, 0 to 1 (1 complete); -1 without a
// cache manager or for an empty address, negative while it cannot be tracked.
float CacheGetFileStatus(const EngineCore::String& address, const CacheManager* cacheManager);

} // namespace Quarrion::ClientCore
