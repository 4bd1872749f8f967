/*
 * Decides which files of the download cache may be used, kept or deleted, and owns the table of
 * entries behind those decisions. Init connects the kernel's callbacks and the File hooks to this
 * manager. InitGame then selects a folder, SetGameKey replaces the table, and AddNewFileEntry
 * fills it by comparing each new name with the copy on disk. Cleaning works on whatever folder the
 * cache path names at that moment, so the path and the game key have to change in the right order.
 * Files with a write still queued go onto a waiting list, which Update works off frame by frame
 * and the destructor empties.
 */
#include "ClientCore/Cache/CacheManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/FileSystem.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::File;
using EngineCore::FileManager;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;
namespace FileUtils = EngineCore::FileUtils;

namespace
{

const char kRootCacheFolderName[] = ".cache";
// How long the manager, as it goes, waits for the writes of the files it deletes.
constexpr auto kDiscardWaitLimit = std::chrono::seconds(60);

// Gives 0 when the local time cannot be had, so the age checks still have a number to work with.
int TodayOfYear()
{
    Platform::CalendarTime now;
    return Platform::ToLocalTime(Platform::GetCurrentTime(), now) ? now.iDayOfYear : 0;
}

// Tells the cache's own replies from requests that merely pass through with a caller's callback.
// Only for these three is user1 an entry and user2 the manager.
bool IsCacheCallback(HTTPResponseCallback callback)
{
    return callback == &CacheProcessFile || callback == &CacheProcessPackFile || callback == &CacheSendProcessFile;
}

// The filter handed to CancelRequests. A null entry matches the requests of every entry of the
// manager.
struct RequestMatch
{
    const CacheEntry* pEntry;
    const CacheManager* pManager;
};

// The callback is tested first, because the two user pointers mean an entry and a manager only for
// the cache's own callbacks.
bool SelectCacheRequest(HTTPResponseCallback callback, void* user1, void* user2, void* context)
{
    const auto* match = static_cast<const RequestMatch*>(context);
    return IsCacheCallback(callback) && user2 == match->pManager && (!match->pEntry || user1 == match->pEntry);
}
} // namespace

CacheManager::CacheManager() : iToday(TodayOfYear()), sWorkDirectory(SystemInfo::GetWorkDirectory())
{
    oMainThread = std::this_thread::get_id();
    SetCachePath(sWorkDirectory + String(kRootCacheFolderName));
}

// The order matters: the callbacks go first so that no new work arrives, then the requests end,
// then the unfinished parts are discarded while their entries still hold the paths, and the
// entries are freed last.
CacheManager::~CacheManager()
{
    if (pKernel)
    {
        pKernel->SetCacheAddFileCallback(nullptr, nullptr);
        pKernel->SetCacheDeleteFileCallback(nullptr, nullptr);
        pKernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        pKernel->SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        pKernel->SetCacheCreateFileCallback(nullptr, nullptr);
        pKernel->SetCacheSendFileCallback(nullptr, nullptr);
    }
    // The hooks are global to File, so they are cleared only while this manager is still their
    // owner. Another manager may have installed its own since.
    if (File::GetOpenCacheFileCallbackOwner() == this)
    {
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        File::SetCloseCacheFileCallback(nullptr, nullptr);
    }
    // A reply that came after its entry went would write into freed memory.
    EndRequests(nullptr);
    DiscardAllParts();
    WaitForDiscards();
    // An open hook already running holds this mutex for its whole run, so the lock waits for it
    // before the entries are freed.
    oAccessMutex.Lock();
    if (pGameEntry)
        Memory::Free(pGameEntry, true);
    oAccessMutex.Unlock();
}

void CacheManager::Init(NetworkManager* networkManager, EngineCore::Kernel* kernel)
{
    pNetworkManager = networkManager;
    pKernel = kernel;
    oMainThread = std::this_thread::get_id();
    if (pKernel)
    {
        pKernel->SetCacheAddFileCallback(&CacheAddFile, this);
        pKernel->SetCacheDeleteFileCallback(&CacheRemoveFile, this);
        pKernel->SetCacheGetFileStatusCallback(&CacheGetFileStatus, this);
        pKernel->SetCacheGetFileSendStatusCallback(&CacheSendFileStatus, this);
        pKernel->SetCacheCreateFileCallback(&CacheCreateFile, this);
        pKernel->SetCacheSendFileCallback(&CacheSendFile, this);
    }
    File::SetOpenCacheFileCallback(&CacheOpenFile, this);
    File::SetCloseCacheFileCallback(&CacheCloseFile, this);
    SetCachePath(sWorkDirectory + String(kRootCacheFolderName));
    CleanCache(false);
}

// The slash is added after the name was converted. Other code relies on it: CreateFolderOnce cuts
// off exactly one character, and file names are appended directly.
void CacheManager::SetCachePath(const String& path)
{
    sCachePath = path;
    FileUtils::ConvertToValidDirectoryName(sCachePath);
    sCachePath += "/";
}

String CacheManager::GetRootCachePath() const
{
    return sWorkDirectory + String(kRootCacheFolderName) + String("/");
}

void CacheManager::SetGameKey(const String& key)
{
    if (bClearCacheOnQuit && !sGameKey.IsEmpty())
        CleanCurrentCache(true);
    // The old entries go: their requests must not call back into them, and what they
    // wrote of a file not whole goes with them.
    EndRequests(nullptr);
    DiscardAllParts();
    oAccessMutex.Lock();
    sGameKey = key;
    if (pGameEntry)
        Memory::Free(pGameEntry, true);
    if (Memory::Alloc(pGameEntry, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        pGameEntry->sCacheName = key;
    oAccessMutex.Unlock();
}

// The old folder is cleaned before the path changes, because CleanCurrentCache works on the
// current path.
void CacheManager::InitGame(const String& key)
{
    if (bClearCacheOnQuit && !sGameKey.IsEmpty())
        CleanCurrentCache(true);
    if (key.IsEmpty())
    {
        SetCachePath(sWorkDirectory + String(kRootCacheFolderName));
        SetGameKey(String());
    }
    else
    {
        // The game's folder is named like its pack's cache file with "0" behind it. CleanFolder
        // builds the same name to find the folder, so the two must change together.
        SetCachePath(GetRootCachePath() + SystemInfo::ComputeKeyFileName(key) + String("0"));
        SetGameKey(key);
        CleanCurrentCache(false);
    }
    // The path now names another folder, so the next entry that needs it must create it again.
    bFolderCreated = 0;
}

void CacheManager::LockCacheAccess(bool lock)
{
    if (lock)
        oAccessMutex.Lock();
    else
        oAccessMutex.Unlock();
}

// Days are days of the year without a year. With today 100, day 70 gives 30 and is kept, day 69
// gives 31 and is too old. Across the year's end, today 5 and day 350 give -355 + 365 = 10, which
// is kept.
bool CacheManager::IsTooOld(int today, int day)
{
    // In 64 bits: a day stamp read from a file may be any value.
    const int64_t age = static_cast<int64_t>(today) - static_cast<int64_t>(day);
    if (age < 0)
        return age + kDaysInYear > kMaxAgeInDays;
    return age > kMaxAgeInDays;
}

// Reads only the first bytes of the file, never its data. An empty path, an unreadable file and an
// empty file all count as not valid, so CleanFolder deletes them.
bool CacheManager::IsCacheFileValid(const String& path) const
{
    Buffer head;
    if (path.IsEmpty() || !head.LoadFromFile(path.GetBuffer(), 0, CacheEntry::kHeaderReadSize) ||
        head.GetDataSize() == 0)
        return false;
    const uint8_t* bytes = head.GetData();
    const uint32_t count = head.GetDataSize();
    if (count >= 4 && std::memcmp(bytes, "VIR2", 4) == 0)
    {
        // The day and the size must be among the bytes read, and so must the end mark.
        if (count < CacheEntry::kMinHTTPHeaderSize)
            return false;
        // The day is stored with its low byte first: the bytes 0x64 0, 0, 0 are day 100.
        const uint32_t day = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
                             static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        if (IsTooOld(static_cast<int>(day)))
            return false;
        // The size is two bytes, low byte first, and counts the whole header. For 0x2C 0x00 it is
        // 44, so at least 44 bytes must have been read and bytes[43] must be the line end.
        const uint32_t size = static_cast<uint32_t>(bytes[8]) | static_cast<uint32_t>(bytes[9]) << 8;
        return size >= CacheEntry::kMinHTTPHeaderSize && size < CacheEntry::kHeaderReadSize && size <= count &&
               bytes[size - 1] == 0x0A;
    }
    // Files the engine created carry no day stamp, so they pass at any age.
    return CacheEntry::ReadEngineHeader(head.GetData(), head.GetDataSize());
}

void CacheManager::CreateFolderOnce()
{
    if (bFolderCreated)
        return;
    FileUtils::CreateDirectory(sCachePath.Left(sCachePath.GetLength() - 1));
    bFolderCreated = 1;
}

// Settles the entry's state completely before the table sees it. A usable copy leaves it finished
// and complete, anything else leaves it with unknown progress, so that a request has to fetch the
// file. On every failure the entry is freed here and the caller gets null.
CacheFileEntry* CacheManager::AddNewFileEntry(const String& name)
{
    if (!pGameEntry)
        return nullptr;
    CacheFileEntry* entry = nullptr;
    if (!Memory::Alloc(entry, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        return nullptr;
    entry->sCacheName = name;
    // The ending is tested first, so a name such as "temp/a.zqk" becomes a pack and goes to disk,
    // not a temporary entry.
    if (name.EndsBy(String(".zqk")))
        entry->SetKind(CacheEntry::kKindPack);
    else if (name.BeginsBy(String("temp/")))
        entry->SetKind(CacheEntry::kKindTemporary);

    bool usable = false;
    // Entries kept in memory get no local path and skip the search on disk, so they always start
    // as unknown.
    if (!entry->IsKept())
    {
        String localPath = ComputeLocalPath(name);
        FileUtils::ConvertToValidFileName(localPath);
        if (localPath.IsEmpty())
        {
            Memory::Free(entry, true);
            return nullptr;
        }
        entry->sLocalPath = localPath;
        if (FileUtils::FileExists(localPath))
        {
            if (localPath.BeginsBy(sCachePath))
            {
                // A cached download is revalidated by a new request while validation
                // is on; a file the engine created never is.
                if (entry->LoadCacheHTTPHeader(localPath))
                {
                    // A copy stamped today needs no new header. With any other day the header
                    // stays marked for writing.
                    entry->ChangeFlag(CacheEntry::kFlagHeaderToWrite, static_cast<int>(entry->iDayStamp) != iToday);
                    // With validation on, the copy counts as missing for now, but the validators
                    // just read stay in the entry for comparison with the reply.
                    usable = !bW3CValidation;
                }
                else if (entry->LoadCacheEngineHeader(localPath))
                {
                    entry->ClearFlag(CacheEntry::kFlagHeaderToWrite);
                    usable = true;
                }
            }
            else
            {
                // Outside the cache folder a file without a VIR2 header is a plain local file: its
                // data starts at offset 0 and it is usable as it is. One with such a header is an
                // earlier download and stays unusable here.
                entry->SetHeaderSize(0);
                if (!entry->LoadCacheHTTPHeader(localPath))
                {
                    entry->ClearFlag(CacheEntry::kFlagHeaderToWrite);
                    entry->SetFlag(CacheEntry::kFlagNoHeader);
                    usable = true;
                }
            }
        }
    }

    bool clearFinished = true;
    if (usable)
    {
        entry->SetFlag(CacheEntry::kFlagFinished | CacheEntry::kFlagComplete);
        // The real size is not needed for a copy already on disk, so 1 of 1 stands for all of it.
        entry->SetProgressValues(1, 1);
        // Without a game key nothing is handed to the engine yet. With one, a hand-over that fails
        // without a preload under way makes the copy unusable, and the entry falls back to
        // unknown.
        if (!sGameKey.IsEmpty() && !entry->HasFlag(CacheEntry::kFlagLoaded))
        {
            if (entry->LoadFile())
                entry->SetFlag(CacheEntry::kFlagLoaded);
            else if (!entry->HasFlag(CacheEntry::kFlagPreloadRequested))
            {
                entry->ClearFlag(CacheEntry::kFlagFinished);
                usable = false;
                clearFinished = false;
            }
        }
    }
    if (!usable)
    {
        if (clearFinished)
            entry->ClearFlag(CacheEntry::kFlagFinished);
        entry->ClearFlag(CacheEntry::kFlagComplete);
        entry->SetProgressValues(CacheEntry::kProgressUnknown, 0);
    }
    // Only an entry that is not complete may still have to write into the folder.
    if (!entry->HasFlag(CacheEntry::kFlagComplete))
        CreateFolderOnce();
    // Without a game key the hand-over above was skipped, so a pack is marked as loaded here.
    if (entry->GetKind() == CacheEntry::kKindPack)
        entry->ChangeFlag(CacheEntry::kFlagLoaded, entry->HasFlag(CacheEntry::kFlagLoaded) || sGameKey.IsEmpty());

    // The open hook may look into the table from another thread, so only the insertion needs the
    // lock: until then no other thread can reach the entry.
    oAccessMutex.Lock();
    const bool added = pGameEntry->SetCacheFile(name, entry);
    oAccessMutex.Unlock();
    if (!added)
    {
        Memory::Free(entry, true);
        return nullptr;
    }
    return entry;
}

uint32_t CacheManager::GetCurrentCacheSize() const
{
    EngineCore::Array<String> names;
    FileUtils::FindFiles(sCachePath + String("*"), names);
    uint32_t total = 0;
    for (const String& name : names)
    {
        uint32_t size = 0;
        if (FileUtils::GetFileSize(sCachePath + name, size))
            total += size;
    }
    return total;
}

// With all set, the files are not even read before they are deleted. With folders set, deleting a
// pack ".cache/K" also removes the tree ".cache/K0", even when the files in it are still fresh.
void CacheManager::CleanFolder(bool all, bool folders)
{
    EngineCore::Array<String> names;
    FileUtils::FindFiles(sCachePath + String("*"), names);
    const String root = GetRootCachePath();
    for (const String& name : names)
    {
        const String path = sCachePath + name;
        if (!all && IsCacheFileValid(path))
            continue;
        FileUtils::DeleteFile(path);
        if (!folders)
            continue;
        // The downloads of the game whose pack this file is lie in the folder beside it.
        const String folder = path + String("0");
        if (FileUtils::DirectoryExists(folder) && !Platform::DeleteDirectoryTree(root.GetBuffer(), folder.GetBuffer()))
            Log::WarningF(kLogCategoryLoading, "Cache : could not remove the folder '%s'", folder.GetBuffer());
    }
}

void CacheManager::CleanCache(bool all)
{
    CleanFolder(all, true);
}

void CacheManager::CleanCurrentCache(bool all)
{
    // Game folders are left alone here, unlike in CleanCache.
    CleanFolder(all, false);
}

void CacheManager::EndRequests(CacheEntry* entry)
{
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (!http)
        return;
    RequestMatch match{entry, this};
    http->CancelRequests(&SelectCacheRequest, &match);
}

CacheFileEntry* CacheManager::FindEntry(const String& name) const
{
    if (!pGameEntry)
        return nullptr;
    // The entry is stored without the work path. For a name of 20 characters with a prefix of 12,
    // the last 8 are looked up.
    const uint32_t prefix = pKernel ? pKernel->GetWorkPathPrefixLength(name.GetBuffer(), name.GetLength()) : 0;
    if (prefix == 0)
        return pGameEntry->GetCacheFile(name);
    return pGameEntry->GetCacheFile(name.Mid(prefix, name.GetLength() - prefix));
}

// ---------------------------------------------------------------------------------
// Parts of downloads that are not whole

void CacheManager::DiscardFile(const String& path)
{
    if (path.IsEmpty())
        return;
    FileManager* files = CacheEntry::GetFileManager();
    if (files)
        files->InvalidateEntry(path);
    // A write still queued would bring the file back: it is deleted after its writes.
    if (!files || !files->IsFilePrewriting(path))
    {
        FileUtils::DeleteFile(path);
        return;
    }
    // One place in the list is enough for a file, whatever spelling of its path comes in.
    for (const String& waiting : aDiscardedFiles)
        if (FileUtils::IsSamePath(waiting, path))
            return;
    if (aDiscardedFiles.Add(path) == EngineCore::Array<String>::kInvalidIndex)
        Log::WarningF(kLogCategoryLoading, "Cache : could not remove '%s'", path.GetBuffer());
}

// A deletion left waiting would remove the new file at a later Update. The loop runs backwards so
// that RemoveAt shifts only elements already checked.
void CacheManager::KeepFile(const String& path)
{
    // Any spelling of the path is the same file: "d//x.xml" keeps "d/x.xml".
    for (uint32_t i = aDiscardedFiles.GetCount(); i-- > 0;)
        if (FileUtils::IsSamePath(aDiscardedFiles[i], path))
            aDiscardedFiles.RemoveAt(i, 1);
}

// The buffers go even when nothing was written, so no later write can bring data back. Clearing
// bWroteData makes a second call leave the disk alone.
void CacheManager::DiscardPart(CacheEntry& entry)
{
    entry.FreeBuffers();
    if (!entry.bWroteData)
        return;
    entry.bWroteData = false;
    DiscardFile(entry.sLocalPath);
}

void CacheManager::DiscardAllParts()
{
    if (!pGameEntry)
        return;
    for (uint32_t i = 0; i < pGameEntry->GetCacheFileCount(); ++i)
    {
        CacheFileEntry* entry = pGameEntry->GetCacheFileAt(i);
        if (entry && entry->HoldsPart())
            DiscardPart(*entry);
    }
}

// Runs backwards because elements are removed on the way. Without a file manager no write can be
// queued, so every waiting file is deleted at once.
void CacheManager::Update()
{
    if (aDiscardedFiles.GetCount() == 0)
        return;
    FileManager* files = CacheEntry::GetFileManager();
    for (uint32_t i = aDiscardedFiles.GetCount(); i-- > 0;)
    {
        if (files && files->IsFilePrewriting(aDiscardedFiles[i]))
            continue;
        FileUtils::DeleteFile(aDiscardedFiles[i]);
        aDiscardedFiles.RemoveAt(i, 1);
    }
}

void CacheManager::WaitForDiscards()
{
    if (aDiscardedFiles.GetCount() == 0)
        return;
    // The file manager drops the writes still queued when it goes, after this manager:
    // its thread writes them now, and the main thread collects them.
    FileManager* files = CacheEntry::GetFileManager();
    const auto deadline = std::chrono::steady_clock::now() + kDiscardWaitLimit;
    // Each round lets the file manager collect finished writes, then Update deletes the files they
    // freed, and the short sleep leaves time to the writing thread. Without a file manager the
    // loop does not run.
    while (aDiscardedFiles.GetCount() && files && std::chrono::steady_clock::now() < deadline)
    {
        files->Update();
        Update();
        if (aDiscardedFiles.GetCount())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reached with files left only after the time limit or without a file manager. They are
    // deleted without waiting any longer.
    for (const String& path : aDiscardedFiles)
    {
        Log::WarningF(kLogCategoryLoading, "Cache : '%s' was still being written : it is removed", path.GetBuffer());
        FileUtils::DeleteFile(path);
    }
    aDiscardedFiles.RemoveAll(true);
}

} // namespace Quarrion::ClientCore
