#pragma once

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>
#include <thread>

namespace Quarrion::EngineCore
{
class Kernel;
}

namespace Quarrion::ClientCore
{

class NetworkManager;

// The download cache: files the player fetches over HTTP (packs, resources, XML) are
// kept under the work folder W in ".cache/", a game's downloads in a folder of their
// own beside its pack, each behind a header that holds the server's validators; files
// the engine creates are kept there too. The engine reaches the cache only through the
// six kernel callbacks and the two File hooks that Init installs; the client engine
// also calls it directly for its packs.
//
// Names and addresses that arrive through the kernel's callbacks come from scripts:
// a local path they give ("file://" and a path, or a plain path as address) must be
// relative without "..". It is written into the scripts' own folder W + ".files/"
// only (never beside the player's own files in W), downloads under a "file://" name
// included, and read from there first, then under the kernel's work path; never from
// the rest of W (the player's configuration and key store, the cache), and never
// through a link placed in the scripts' folder. The client engine's own requests are
// not confined.
//
// What a download wrote goes once the download fails or is let go before it is
// whole: at once when no write of the file is queued, else once its writes are done
// (Update, each frame), and at the latest when the manager goes.
//
// Threads: everything runs on the main thread (the one that ran Init) except the open
// and close hooks, which run on whichever thread opens or closes a File. The open hook
// holds the access mutex for its whole run; SetGameKey and destruction hold it while
// the game entry is replaced. The access mutex is always taken before an entry's.
class CacheManager
{
public:
    // Files of a cached copy older than this many days are stale.
    static constexpr int kMaxAgeInDays = 30;
    static constexpr int kDaysInYear = 365;
    // What a temporary entry, kept in memory only, may hold: a document or a
    // configuration a script reads. A larger reply or file is refused.
    static constexpr uint32_t kInMemoryLimit = 16u << 20;

    CacheManager();
    // Removes the callbacks, ends the requests still running for its entries (the
    // network manager must still live), deletes the parts of downloads not whole (after
    // their queued writes) and destroys the game entry. No folder is cleaned.
    ~CacheManager();
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Installs the kernel's six cache callbacks (with a kernel) and the two File hooks,
    // sets the cache path to W + ".cache" and removes stale files there.
    void Init(NetworkManager* networkManager, EngineCore::Kernel* kernel);

    // The folder of the current cache files, always ending in "/".
    void SetCachePath(const EngineCore::String& path);
    const EngineCore::String& GetCachePath() const { return sCachePath; }
    // Replaces the game entry (ending the requests of the old one's entries).
    void SetGameKey(const EngineCore::String& key);
    const EngineCore::String& GetGameKey() const { return sGameKey; }
    // Switches to the folder of a game's files (the root folder for an empty key).
    void InitGame(const EngineCore::String& key);
    void UseW3CValidation(bool use) { bW3CValidation = use ? 1 : 0; }
    bool IsUsingW3CValidation() const { return bW3CValidation != 0; }
    void SetClearCacheOnQuit(bool clear) { bClearCacheOnQuit = clear ? 1 : 0; }
    bool GetClearCacheOnQuit() const { return bClearCacheOnQuit != 0; }
    void LockCacheAccess(bool lock);

    // Registers an entry for a cache name and decides whether a copy on disk can be
    // used; null without a game entry or for a local name that is refused.
    CacheFileEntry* AddNewFileEntry(const EngineCore::String& name);
    // Ends the entry's requests, deletes its file (inside the cache folder only) and
    // the entry; false for an unknown name.
    bool RemoveCacheFile(const EngineCore::String& name);
    // Where the file of a name lies: a known entry's local path, else as for a new
    // entry: "file://" names, the path after it; other names, cache path + K(name).
    // Empty for a local name that the confinement refuses.
    EngineCore::String GetCacheFileLocalPath(const EngineCore::String& name) const;
    uint32_t GetCacheFileHeaderSize(const EngineCore::String& name) const;
    // The progress ratio of a name, registering it when unknown (so a file on disk
    // becomes known); -1 without a game entry.
    float GetCacheFileProgress(const EngineCore::String& name);
    float GetSendCacheFileProgress(const EngineCore::String& name) const;
    // Fetches a file: with a callback or user1 the request only passes through;
    // otherwise the reply fills the entry of name (url when name is empty).
    void SendFileRequest(const EngineCore::String& name, const EngineCore::String& url,
                         const EngineCore::String& cookie, const EngineCore::String& postData,
                         HTTPResponseCallback callback, void* user1, void* user2, bool stream);
    // Whether a file in a cache folder may stay: a VIR2 file not too old with a sound
    // header, or a QEC2 file.
    bool IsCacheFileValid(const EngineCore::String& path) const;
    bool IsTooOld(int day) const { return IsTooOld(iToday, day); }
    // Too old when more than kMaxAgeInDays lie between day and today (across the
    // year's end by kDaysInYear).
    static bool IsTooOld(int today, int day);
    // Stores a file the engine made ("QEC2" and the data, written at once); a
    // temporary name stays in memory. False when it cannot be stored (the entry then
    // reads -2).
    bool CreateCacheFile(const EngineCore::String& name, const EngineCore::Buffer& data);
    // Uploads a complete entry to url (a "file://" target is written directly).
    bool SendCacheFile(const EngineCore::String& name, const EngineCore::String& url);
    uint32_t GetCurrentCacheSize() const;
    // Removes the stale (with all, every) file of the cache folder, with the folder of
    // a game's downloads beside its pack.
    void CleanCache(bool all);
    void CleanCurrentCache(bool all);

    // For the callbacks and tests.
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    CacheGameEntry* GetGameEntry() const { return pGameEntry; }
    int GetToday() const { return iToday; }
    void SetToday(int day) { iToday = day; }
    // The work folder W and its root cache folder W + ".cache/".
    const EngineCore::String& GetWorkDirectory() const { return sWorkDirectory; }
    EngineCore::String GetRootCachePath() const;
    // The folder scripts' "file://" writes go to: W + ".files/".
    EngineCore::String GetScriptFileFolder() const;
    // True on the thread that ran Init (or, before Init, the one that made the manager).
    bool IsMainThread() const { return std::this_thread::get_id() == oMainThread; }
    // Looks a name up in the game entry, the kernel's work path stripped from its front.
    CacheFileEntry* FindEntry(const EngineCore::String& name) const;
    // Ends every request of one entry, or with null of any entry of this manager;
    // none of them reaches its callback again.
    void EndRequests(CacheEntry* entry);

    // Deletes the file at path once no write of it waits in the file manager's queue:
    // at once when none does, else at a later Update.
    void DiscardFile(const EngineCore::String& path);
    // The file at path is written anew: a deletion still waiting for it is dropped.
    void KeepFile(const EngineCore::String& path);
    // The part a download wrote, when it is not whole (failed, or let go before its
    // end), is discarded; the entry then holds nothing more to write.
    void DiscardPart(CacheEntry& entry);
    // Once per frame on the main thread, after the file manager's: deletes the files
    // whose writes are done.
    void Update();
    // Files waiting for their writes before they are deleted.
    uint32_t GetDiscardedFileCount() const { return aDiscardedFiles.GetCount(); }

    // Set by the kernel's callbacks while they run: local names then come from scripts.
    void SetConfined(bool confined) { bConfined = confined; }
    bool IsConfined() const { return bConfined; }

private:
    // The local path of a name as a new entry gets it.
    EngineCore::String ComputeLocalPath(const EngineCore::String& name) const;
    // The cache folder made once per game.
    void CreateFolderOnce();
    // A script's local path: false (logged) unless it is relative without "..".
    bool IsAllowedLocalPath(const EngineCore::String& path) const;
    // Where a local path of the request's address lies: as given (unconfined) or in
    // the scripts' folder (confined), then under the kernel's work path, then under W.
    // Empty when none exists.
    EngineCore::String FindLocalFile(const EngineCore::String& path) const;
    // Where a confined local name is written (its folders made); empty when refused.
    EngineCore::String GetWritePath(const EngineCore::String& path) const;
    // The scripts' folder followed by path; empty (logged) when a link lies on its way.
    EngineCore::String GetScriptFilePath(const EngineCore::String& path) const;
    // True (logged) when path, or a folder on its way, resolved, lies in W.
    bool ReachesDataFolder(const EngineCore::String& path) const;
    // The parts of every entry not whole, before the game entry goes.
    void DiscardAllParts();
    // As the manager goes: the files to delete once their writes are done, with the
    // file manager's queue worked off (bounded); whatever is left is deleted then.
    void WaitForDiscards();
    // Steps of SendFileRequest.
    void TakeLocalFile(CacheFileEntry* entry, const EngineCore::String& url);
    void RequestFromNetwork(CacheFileEntry* entry, const EngineCore::String& name, const EngineCore::String& url,
                            const EngineCore::String& cookie, const EngineCore::String& postData, bool stream);
    // Step 5 of SendCacheFile: the data of a non-temporary entry, after its header.
    bool ReadEntryData(const CacheFileEntry* entry, EngineCore::Buffer& data) const;
    // Deletes the files (and with folders, the game folders) of the listing.
    void CleanFolder(bool all, bool folders);

    NetworkManager* pNetworkManager = nullptr;
    EngineCore::Kernel* pKernel = nullptr;
    CacheGameEntry* pGameEntry = nullptr;
    EngineCore::String sCachePath;
    EngineCore::String sGameKey;
    uint8_t bFolderCreated = 0;
    uint8_t bW3CValidation = 1;
    uint8_t bClearCacheOnQuit = 0;
    EngineCore::Thread::Mutex oAccessMutex;
    int32_t iToday = 0;

    EngineCore::String sWorkDirectory;
    std::thread::id oMainThread;
    bool bConfined = false;
    EngineCore::Array<EngineCore::String> aDiscardedFiles;
};

// The engine's callbacks (owner: the CacheManager). The kernel's six:
void CacheAddFile(const EngineCore::String& name, const EngineCore::String& url, const EngineCore::String& postData,
                  bool stream, void* owner);
bool CacheRemoveFile(const EngineCore::String& name, void* owner);
float CacheGetFileStatus(const EngineCore::String& name, void* owner);
float CacheSendFileStatus(const EngineCore::String& name, void* owner);
bool CacheCreateFile(const EngineCore::String& name, const EngineCore::Buffer& data, void* owner);
bool CacheSendFile(const EngineCore::String& name, const EngineCore::String& url, void* owner);
// The File hooks.
bool CacheOpenFile(EngineCore::String& name, EngineCore::Buffer* image, float* progress, uint32_t& offset,
                   uint32_t& size, void* owner);
bool CacheCloseFile(const EngineCore::String& name, void* owner);
// The HTTP replies (user1: the entry, user2: the manager).
uint32_t CacheProcessFile(const char* data, uint32_t length, uint32_t total, bool finished, const char* replyHeader,
                          void* entry, void* manager);
uint32_t CacheProcessPackFile(const char* data, uint32_t length, uint32_t total, bool finished,
                              const char* replyHeader, void* entry, void* manager);
uint32_t CacheSendProcessFile(const char* data, uint32_t length, uint32_t total, bool finished,
                              const char* replyHeader, void* entry, void* manager);

// The client engine's status query of its packs, whose addresses come from the command
// line or a launch and are not confined: -1 without a cache manager or address.
inline float CacheGetFileStatus(const EngineCore::String& address, CacheManager* cacheManager)
{
    return cacheManager && !address.IsEmpty() ? cacheManager->GetCacheFileProgress(address) : -1.0f;
}

} // namespace Quarrion::ClientCore
