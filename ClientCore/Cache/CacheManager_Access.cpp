// The cache manager's file operations: lookups, fetching, creating, uploading and
// removing cached files.
#include "ClientCore/Cache/CacheManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/AddressScheme.h"
#include "Platform/FileSystem.h"
#include "Platform/PathSafety.h"

#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::FileManager;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;
namespace FileUtils = EngineCore::FileUtils;

namespace
{

// The folder of W that scripts write their "file://" files into.
const char kScriptFileFolderName[] = ".files";
// The length of "file://", whatever its case.
constexpr uint32_t kFileSchemeLength = 7;


bool IsNetworkAddress(const String& url)
{
    for (const char* scheme : {"http", "https", "ftp"})
        if (Platform::HasScheme(url.GetBuffer(), scheme))
            return true;
    return false;
}

String AfterScheme(const String& url)
{
    return url.Mid(kFileSchemeLength, url.GetLength() - kFileSchemeLength);
}

// folder and path joined by one "/".
String JoinPath(const String& folder, const String& path)
{
    if (folder.IsEmpty() || folder.EndsBy(String("/")))
        return folder + path;
    return folder + String("/") + path;
}

bool WriteBuffer(const Buffer& data, const String& path)
{
    if (data.GetDataSize() > 0)
        return data.DumpToFile(path.GetBuffer());
    Buffer empty;
    return empty.DumpToFile(path.GetBuffer());
}
} // namespace

bool CacheManager::IsAllowedLocalPath(const String& path) const
{
    if (!path.IsEmpty() && Platform::IsSafeRelativePath(path.GetBuffer()))
        return true;
    Log::WarningF(kLogCategoryLoading, "Cache : refused local path '%s' : it leaves the work folders",
                  path.GetBuffer());
    return false;
}

String CacheManager::GetScriptFileFolder() const
{
    return sWorkDirectory + String(kScriptFileFolderName) + String("/");
}

String CacheManager::GetScriptFilePath(const String& path) const
{
    // A link planted in the scripts' folder would carry their reads and writes out of
    // it (to the player's configuration, or anywhere the player may write).
    if (!Platform::IsFreeOfLinks((sWorkDirectory + String(kScriptFileFolderName)).GetBuffer(), path.GetBuffer()))
    {
        Log::WarningF(kLogCategoryLoading, "Cache : refused local path '%s' : a link lies on its way", path.GetBuffer());
        return String();
    }
    return GetScriptFileFolder() + path;
}

bool CacheManager::ReachesDataFolder(const String& path) const
{
    // Each folder on the way is resolved, so that neither a link nor a work path inside
    // W (or above it) reaches the player's own files there: its configuration, the key
    // store of every game's saved values, the cache. The scripts' folder is read only
    // directly, where no link is followed.
    std::string data;
    if (!Platform::GetRealPath(sWorkDirectory.GetBuffer(), data))
        return false;
    const std::string text = path.GetBuffer();
    for (size_t end = text.find('/', 1);; end = text.find('/', end + 1))
    {
        std::string real;
        if (Platform::GetRealPath(text.substr(0, end).c_str(), real) &&
            (real == data || real.compare(0, data.size() + 1, data + "/") == 0))
        {
            Log::WarningF(kLogCategoryLoading, "Cache : refused local path '%s' : it leads to the player's own files",
                          path.GetBuffer());
            return true;
        }
        if (end == std::string::npos)
            return false;
    }
}

String CacheManager::FindLocalFile(const String& path) const
{
    if (!bConfined)
    {
        if (FileUtils::FileExists(path))
            return path;
        if (pKernel && !pKernel->GetWorkPath().IsEmpty())
        {
            String candidate = JoinPath(pKernel->GetWorkPath(), path);
            if (FileUtils::FileExists(candidate))
                return candidate;
        }
        String candidate = JoinPath(sWorkDirectory, path);
        return FileUtils::FileExists(candidate) ? candidate : String();
    }
    // Scripts read what they wrote, in their own folder, then the files of their game's
    // work path; never the player's own files, which lie in W beside that folder.
    String written = GetScriptFilePath(path);
    if (!written.IsEmpty() && FileUtils::FileExists(written))
        return written;
    if (pKernel && !pKernel->GetWorkPath().IsEmpty())
    {
        String candidate = JoinPath(pKernel->GetWorkPath(), path);
        if (FileUtils::FileExists(candidate) && !ReachesDataFolder(candidate))
            return candidate;
    }
    return String();
}

String CacheManager::GetWritePath(const String& path) const
{
    if (!IsAllowedLocalPath(path))
        return String();
    // Scripts write into a folder of their own, never beside the player's own files
    // (its configuration and start-up pack): the folders of the path are made there.
    const String target = GetScriptFilePath(path);
    if (target.IsEmpty())
        return String();
    const uint32_t slash = target.FindLast("/");
    FileUtils::CreateDirectory(target.Left(slash));
    return target;
}

String CacheManager::GetCacheFileLocalPath(const String& name) const
{
    // A known entry may lie elsewhere: a local file used where it lies.
    if (const CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr)
        if (!entry->sLocalPath.IsEmpty())
            return entry->sLocalPath;
    return ComputeLocalPath(name);
}

String CacheManager::ComputeLocalPath(const String& name) const
{
    if (!Platform::HasScheme(name.GetBuffer(), "file"))
        return sCachePath + SystemInfo::ComputeKeyFileName(name);
    const String path = AfterScheme(name);
    if (!bConfined)
        return path;
    if (!IsAllowedLocalPath(path))
        return String();
    String found = FindLocalFile(path);
    return found.IsEmpty() ? GetScriptFilePath(path) : found;
}

uint32_t CacheManager::GetCacheFileHeaderSize(const String& name) const
{
    const CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    return entry ? entry->GetHeaderSize() : 0;
}

float CacheManager::GetCacheFileProgress(const String& name)
{
    if (!pGameEntry)
        return -1.0f;
    Update();
    CacheFileEntry* entry = pGameEntry->GetCacheFile(name);
    if (!entry)
        entry = AddNewFileEntry(name);
    return entry ? entry->GetProgressRatio() : -1.0f;
}

float CacheManager::GetSendCacheFileProgress(const String& name) const
{
    const CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    return entry ? entry->GetSendProgressRatio() : -1.0f;
}

bool CacheManager::RemoveCacheFile(const String& name)
{
    CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    if (!entry)
        return false;
    EndRequests(entry);
    if (entry->GetKind() != CacheEntry::kKindTemporary)
    {
        if (FileManager* files = CacheEntry::GetFileManager())
            files->InvalidateEntry(entry->sLocalPath);
        // A local file used where it lies is not the cache's to delete.
        if (entry->sLocalPath.BeginsBy(GetRootCachePath()))
            DiscardFile(entry->sLocalPath);
    }
    oAccessMutex.Lock();
    pGameEntry->RemoveCacheFile(name);
    oAccessMutex.Unlock();
    return true;
}

// ---------------------------------------------------------------------------------
// Fetching

void CacheManager::SendFileRequest(const String& name, const String& url, const String& cookie,
                                   const String& postData, HTTPResponseCallback callback, void* user1, void* user2,
                                   bool stream)
{
    if (url.IsEmpty() || !pGameEntry)
        return;
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (callback || user1)
    {
        // Not the cache's: the reply goes to the caller.
        if (!http)
            return;
        if (!postData.IsEmpty())
        {
            http->ClearPostBuffer();
            http->AddPostValue(postData);
            http->SendPostMessage(url, cookie, callback, user1, user2);
        }
        else
            http->SendGetMessage(url, cookie, callback, user1, user2);
        return;
    }

    const String key = name.IsEmpty() ? url : name;
    CacheFileEntry* entry = pGameEntry->GetCacheFile(key);
    if (!entry)
    {
        entry = AddNewFileEntry(key);
        if (!entry)
            return;
    }
    // A pack, or a file asked for without a name, is not fetched again once complete
    // (a failed one is); its data may still be on its way to disk.
    const bool complete =
        entry->HasFlag(CacheEntry::kFlagComplete) && entry->GetProgress() != CacheEntry::kProgressFailed;
    if (entry->GetKind() != CacheEntry::kKindTemporary && complete &&
        (entry->GetKind() == CacheEntry::kKindPack || name.IsEmpty()))
        return;
    // The earlier request of this entry must not write into the new one's data.
    EndRequests(entry);
    entry->ClearFlag(CacheEntry::kFlagClosed | CacheEntry::kFlagRemoved);
    entry->oMutex.Lock();
    for (uint32_t i = entry->aBuffers.GetCount(); i-- > 1;)
    {
        if (entry->aBuffers[i])
            Memory::Free(entry->aBuffers[i], true);
        entry->aBuffers.RemoveAt(i, 1);
    }
    if (entry->aBuffers.GetCount() && entry->aBuffers[0])
        entry->aBuffers[0]->SetDataSize(0);
    entry->oMutex.Unlock();

    if (IsNetworkAddress(url))
        RequestFromNetwork(entry, name, url, cookie, postData, stream);
    else
        TakeLocalFile(entry, url);
}

void CacheManager::TakeLocalFile(CacheFileEntry* entry, const String& url)
{
    const String path = Platform::HasScheme(url.GetBuffer(), "file") ? AfterScheme(url) : url;
    String found;
    if (!bConfined || IsAllowedLocalPath(path))
        found = FindLocalFile(path);
    entry->SetHeaderSize(0);
    if (found.IsEmpty())
    {
        entry->SetProgressValues(CacheEntry::kProgressUnknown, 0);
        entry->ClearFlag(CacheEntry::kFlagFinished | CacheEntry::kFlagComplete | CacheEntry::kFlagHeaderToWrite);
        entry->SetFlag(CacheEntry::kFlagNoHeader);
        return;
    }
    uint32_t size = 0;
    if (entry->GetKind() == CacheEntry::kKindTemporary &&
        (!FileUtils::GetFileSize(found, size) || size > kInMemoryLimit))
    {
        // A temporary entry holds the whole file in memory.
        Log::WarningF(kLogCategoryLoading, "Cache : '%s' is refused : a file kept in memory holds at most %u bytes",
                      found.GetBuffer(), kInMemoryLimit);
        entry->Fail();
        return;
    }
    entry->ClearFlag(CacheEntry::kFlagHeaderToWrite);
    entry->oMutex.Lock();
    entry->sLocalPath = found;
    entry->oMutex.Unlock();
    entry->SetProgressValues(1, 1);
    entry->SetFlag(CacheEntry::kFlagNoHeader | CacheEntry::kFlagComplete | CacheEntry::kFlagFinished);
    if (entry->GetKind() == CacheEntry::kKindTemporary)
    {
        // A temporary entry keeps the file in memory: it gets a buffer when it has none.
        if (Buffer* last = entry->MakeLastBuffer())
        {
            entry->oMutex.Lock();
            if (!last->LoadFromFile(found.GetBuffer(), 0, 0))
                last->SetDataSize(0);
            entry->oMutex.Unlock();
        }
    }
    if (!entry->HasFlag(CacheEntry::kFlagLoaded))
        entry->ChangeFlag(CacheEntry::kFlagLoaded, entry->LoadFile());
}

void CacheManager::RequestFromNetwork(CacheFileEntry* entry, const String& name, const String& url,
                                      const String& cookie, const String& postData, bool stream)
{
    // What an earlier request of the entry left of a file not whole goes; the new data
    // replaces it.
    if (entry->HoldsPart())
        DiscardPart(*entry);
    // A script's download under a local name is written where its writes go, never
    // over the file the read lookup found (the game's own files, or the player's).
    if (bConfined && Platform::HasScheme(entry->sCacheName.GetBuffer(), "file"))
    {
        String target = GetWritePath(AfterScheme(entry->sCacheName));
        FileUtils::ConvertToValidFileName(target);
        if (target.IsEmpty())
        {
            entry->Fail();
            return;
        }
        entry->oMutex.Lock();
        entry->sLocalPath = target;
        entry->oMutex.Unlock();
    }
    if (FileManager* files = CacheEntry::GetFileManager())
        files->InvalidateEntry(entry->sLocalPath);
    entry->ClearFlag(CacheEntry::kFlagFinished | CacheEntry::kFlagComplete | CacheEntry::kFlagHeaderChecked |
                     CacheEntry::kFlagNoHeader);
    // The new data replaces the file: its header goes in front of it.
    entry->SetFlag(CacheEntry::kFlagHeaderToWrite);
    entry->bWroteData = false;
    entry->SetProgressValues(0, 0);
    if (stream)
        entry->SetKind(CacheEntry::kKindStream);
    HTTPResponseCallback callback =
        name.IsEmpty() || entry->GetKind() == CacheEntry::kKindPack ? &CacheProcessPackFile : &CacheProcessFile;

    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    bool sent = false;
    if (http && !postData.IsEmpty())
    {
        http->ClearPostBuffer();
        http->AddPostValue(postData);
        sent = http->SendPostMessage(url, cookie, callback, entry, this);
    }
    else if (http)
        sent = http->SendGetMessage(url, cookie, callback, entry, this);
    if (!sent)
    {
        Log::WarningF(kLogCategoryLoading, "Cache : '%s' cannot be requested", url.GetBuffer());
        entry->Fail();
    }
}

// ---------------------------------------------------------------------------------
// Files of the engine

bool CacheManager::CreateCacheFile(const String& name, const Buffer& data)
{
    if (!pGameEntry)
        return false;
    CacheFileEntry* entry = pGameEntry->GetCacheFile(name);
    const bool fresh = !entry;
    if (fresh && !Memory::Alloc(entry, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        return false;
    if (!fresh)
        EndRequests(entry);

    entry->sCacheName = name;
    if (name.EndsBy(String(".zqk")))
        entry->SetKind(CacheEntry::kKindPack);
    else if (name.BeginsBy(String("temp/")))
        entry->SetKind(CacheEntry::kKindTemporary);
    String localPath;
    if (Platform::HasScheme(name.GetBuffer(), "file") && bConfined)
        localPath = GetWritePath(AfterScheme(name));
    else
        localPath = ComputeLocalPath(name);
    FileUtils::ConvertToValidFileName(localPath);
    if (localPath.IsEmpty() && entry->GetKind() != CacheEntry::kKindTemporary)
    {
        if (fresh)
            Memory::Free(entry, true);
        return false;
    }
    entry->oMutex.Lock();
    entry->sLocalPath = localPath;
    entry->oMutex.Unlock();
    entry->ClearFlag(CacheEntry::kFlagHeaderToWrite | CacheEntry::kFlagRemoved | CacheEntry::kFlagNoHeader);
    entry->SetFlag(CacheEntry::kFlagComplete);
    entry->bWroteData = false;

    Buffer* last = entry->MakeLastBuffer();
    bool stored = last != nullptr;
    const uint32_t size = data.GetDataSize();
    if (last && entry->GetKind() == CacheEntry::kKindTemporary)
    {
        entry->SetProgressValues(size, size);
        entry->oMutex.Lock();
        *last = data;
        entry->oMutex.Unlock();
    }
    else if (last)
    {
        CreateFolderOnce();
        entry->SetHeaderSize(CacheEntry::kEngineHeaderSize);
        entry->SetProgressValues(size, size);
        entry->oMutex.Lock();
        last->SetDataSize(0);
        stored = last->Reserve(CacheEntry::kEngineHeaderSize + size);
        if (stored)
        {
            KeepFile(localPath);
            CacheEntry::WriteEngineHeader(*last);
            last->AddData(size, data.GetData());
            stored = last->DumpToFile(localPath.GetBuffer());
        }
        if (!stored)
            Log::WarningF(kLogCategoryLoading, "Cache : could not write '%s'", localPath.GetBuffer());
        else if (FileManager* files = CacheEntry::GetFileManager())
            files->PushEntry(localPath, last->GetDataSize(), last->GetData());
        last->SetDataSize(0);
        entry->oMutex.Unlock();
    }
    if (!stored)
    {
        // Failed as a download fails: a script polling the file stops waiting.
        FileUtils::DeleteFile(localPath);
        entry->Fail();
    }

    oAccessMutex.Lock();
    const bool added = pGameEntry->SetCacheFile(name, entry);
    oAccessMutex.Unlock();
    if (!added && fresh)
        Memory::Free(entry, true);
    return stored && added;
}

bool CacheManager::ReadEntryData(const CacheFileEntry* entry, Buffer& data) const
{
    const uint32_t header = entry->GetHeaderSize();
    if (FileManager* files = CacheEntry::GetFileManager())
    {
        String path = entry->sLocalPath;
        if (files->OpenFileInPrecache(path, &data, header, 0))
            return true;
    }
    return FileUtils::FileExists(entry->sLocalPath) && data.LoadFromFile(entry->sLocalPath.GetBuffer(), header, 0);
}

bool CacheManager::SendCacheFile(const String& name, const String& url)
{
    if (!pGameEntry)
        return false;
    CacheFileEntry* entry = FindEntry(name);
    if (!entry || !entry->HasFlag(CacheEntry::kFlagComplete) || entry->HasFlag(CacheEntry::kFlagRemoved) ||
        entry->GetProgress() == CacheEntry::kProgressFailed)
        return false;
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    const bool toFile = Platform::HasScheme(url.GetBuffer(), "file");
    String target;
    if (toFile)
    {
        const String path = AfterScheme(url);
        target = bConfined ? GetWritePath(path) : path;
        if (target.IsEmpty())
            return false;
    }

    if (toFile)
        KeepFile(target);
    if (entry->GetKind() == CacheEntry::kKindTemporary)
    {
        Buffer content;
        entry->oMutex.Lock();
        if (entry->aBuffers.GetCount() && entry->aBuffers[0])
            content = *entry->aBuffers[0];
        entry->oMutex.Unlock();
        if (toFile)
        {
            if (!WriteBuffer(content, target))
            {
                Log::WarningF(kLogCategoryLoading, "Cache : could not write '%s'", target.GetBuffer());
                return false;
            }
            entry->iSent.store(content.GetDataSize());
            entry->iSendTotal = content.GetDataSize();
            entry->SetFlag(CacheEntry::kFlagSent);
            return true;
        }
        if (!http)
            return false;
        entry->iSent.store(0);
        entry->iSendTotal = content.GetDataSize();
        entry->ClearFlag(CacheEntry::kFlagSent);
        http->AddPostValue(String("ZQContent"), content);
        return http->SendPostMessage(url, String(), &CacheSendProcessFile, entry, this);
    }

    Buffer data;
    if (!ReadEntryData(entry, data))
        return false;
    if (toFile)
    {
        // Only a file the engine made is copied out; a download stays in the cache.
        if (entry->GetHeaderSize() != CacheEntry::kEngineHeaderSize)
            return false;
        if (!WriteBuffer(data, target))
        {
            Log::WarningF(kLogCategoryLoading, "Cache : could not write '%s'", target.GetBuffer());
            return false;
        }
        entry->iSent.store(data.GetDataSize());
        entry->iSendTotal = data.GetDataSize();
        entry->SetFlag(CacheEntry::kFlagSent);
        return true;
    }
    if (!http)
        return false;
    const uint32_t slash = name.FindLast("/");
    const String fileName = slash == String::kNone ? name : name.Mid(slash + 1, name.GetLength() - slash - 1);
    entry->iSent.store(0);
    entry->ClearFlag(CacheEntry::kFlagSent);
    entry->iSendTotal = data.GetDataSize();
    return http->SendBuffer(url, String(), data, fileName, &CacheSendProcessFile, entry, this);
}

} // namespace Quarrion::ClientCore
