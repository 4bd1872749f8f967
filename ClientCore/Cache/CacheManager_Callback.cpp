// The callbacks through which the engine reaches the download cache (the kernel's six
// and the File hooks) and those that receive its HTTP replies. Each gets the
// CacheManager as its owner.
#include "ClientCore/Cache/CacheManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <algorithm>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::FileManager;
using EngineCore::Memory;
using EngineCore::String;
namespace FileUtils = EngineCore::FileUtils;

namespace
{

// Room an open stream must have before data is moved into it.
constexpr uint32_t kStreamMinimumRoom = 0x8000;
// A file's first buffer is written once it holds more than this.
constexpr uint32_t kWriteThreshold = 0x40000;
constexpr uint32_t kResultNoBuffer = HTTPRequest::kResultKeepAlive;
// Added to the byte count a download callback answers: never 0, -1, -2 or -16.
constexpr uint32_t kProgressResultOffset = 3;


// Names and addresses the kernel hands over come from scripts: their local paths are
// confined while the callback runs.
class ConfinedCall
{
public:
    explicit ConfinedCall(CacheManager* manager) : pManager(manager), bPrevious(manager->IsConfined())
    {
        pManager->SetConfined(true);
    }
    ~ConfinedCall() { pManager->SetConfined(bPrevious); }
    ConfinedCall(const ConfinedCall&) = delete;
    ConfinedCall& operator=(const ConfinedCall&) = delete;

private:
    CacheManager* pManager;
    bool bPrevious;
};

// Moves up to room bytes from the front of the entry's data into image (the entry's
// mutex is held).
void MoveStreamData(CacheEntry& entry, Buffer& image, uint32_t room)
{
    for (uint32_t i = 0; i < 2 && i < entry.aBuffers.GetCount() && room > 0; ++i)
    {
        Buffer* buffer = entry.aBuffers[i];
        if (!buffer || buffer->GetDataSize() == 0)
        {
            if (i == 0)
                return;
            continue;
        }
        const uint32_t count = std::min(room, buffer->GetDataSize());
        image.AddData(count, buffer->GetData());
        buffer->RemoveLeft(count);
        room -= count;
        if (buffer->GetDataSize() > 0)
            break;
    }
    Buffer* first = entry.aBuffers.GetCount() ? entry.aBuffers[0] : nullptr;
    if (first && first->GetDataSize() == 0 && entry.HasFlag(CacheEntry::kFlagComplete) &&
        entry.aBuffers.GetCount() > 1)
    {
        Memory::Free(entry.aBuffers[0], true);
        entry.aBuffers.RemoveAt(0, 1);
    }
}

bool OpenEntry(CacheManager& manager, String& name, Buffer* image, float* progress, uint32_t& offset,
               uint32_t& size)
{
    CacheGameEntry* game = manager.GetGameEntry();
    if (!game || game->GetCacheFileCount() == 0)
        return false;
    CacheFileEntry* entry = manager.FindEntry(name);
    // A name with leading folders that the cache does not know may be known without them.
    String rest = name;
    while (!entry)
    {
        const uint32_t slash = rest.FindFirst("/");
        if (slash == String::kNone)
            return false;
        rest = rest.Mid(slash + 1, rest.GetLength() - slash - 1);
        entry = game->GetCacheFile(rest);
    }
    if (entry->HasFlag(CacheEntry::kFlagRemoved) || entry->GetProgress() == CacheEntry::kProgressFailed)
        return false;
    entry->ClearFlag(CacheEntry::kFlagClosed);
    // Handing a file over queues work on the file manager, which belongs to the main
    // thread: other threads only read the ratio.
    const float ratio = manager.IsMainThread() ? entry->GetProgressRatio() : entry->PeekProgressRatio();
    const float asked = progress ? *progress : 1.0f;
    bool complete = entry->HasFlag(CacheEntry::kFlagComplete);
    // A file whose last data is still queued or in memory is not whole on disk yet.
    if (complete && !entry->IsKept() &&
        (entry->HasFlag(CacheEntry::kFlagWritePending) || entry->HasBufferedData()))
        complete = false;
    if (!complete && ratio < asked)
        return false;
    if (progress)
        *progress = ratio;

    switch (entry->GetKind())
    {
    case CacheEntry::kKindStream:
        if (image)
        {
            entry->oMutex.Lock();
            if (entry->aBuffers.GetCount())
            {
                image->Reserve(CacheEntry::kBufferSize);
                const uint32_t room = image->GetCapacity() - image->GetDataSize();
                if (room > kStreamMinimumRoom)
                    MoveStreamData(*entry, *image, room);
            }
            entry->oMutex.Unlock();
        }
        size = entry->GetTotal();
        return true;
    case CacheEntry::kKindTemporary:
        if (image)
        {
            image->SetDataSize(0);
            entry->oMutex.Lock();
            for (uint32_t i = 0; i < entry->aBuffers.GetCount(); ++i)
                if (Buffer* buffer = entry->aBuffers[i])
                    image->AddData(buffer->GetDataSize(), buffer->GetData());
            entry->oMutex.Unlock();
        }
        offset = entry->GetHeaderSize();
        size = entry->GetTotal();
        return true;
    default:
        break;
    }
    const uint16_t headerSize = entry->GetHeaderSize();
    entry->oMutex.Lock();
    // A local file asked for by its own path: the file layer reads it where it lies.
    const bool itself = headerSize == 0 && entry->sLocalPath.CompareFast(name) == 0;
    if (!itself && offset == 0)
    {
        offset = headerSize;
        name = entry->sLocalPath;
    }
    entry->oMutex.Unlock();
    if (itself)
        return false;
    size = entry->GetTotal();
    return true;
}

// Sends what waits for the disk on its way: the header with the first buffer's data
// while the header is still to be written, else every buffered byte (main thread).
void QueueWrites(CacheEntry& entry, CacheManager& manager)
{
    if (!entry.HasFlag(CacheEntry::kFlagHeaderToWrite))
    {
        entry.QueueBufferedData();
        return;
    }
    // The header goes out with data of this request, never alone.
    if (!entry.HasBufferedData() || !entry.UpdateCacheHeader(manager.GetToday(), true))
        return;
    // The file is written anew: what an earlier request left is replaced, not deleted.
    manager.KeepFile(entry.sLocalPath);
    entry.ClearFlag(CacheEntry::kFlagHeaderToWrite);
    entry.oMutex.Lock();
    if (entry.aBuffers.GetCount() && entry.aBuffers[0])
        entry.aBuffers[0]->SetDataSize(0);
    entry.oMutex.Unlock();
}

// The answer of a download callback for data it took: the count so far plus 3, which
// changes with every piece (a changed answer is progress to the request) and is never
// an answer with a meaning of its own (0, keep, cannot process, not consumed).
uint32_t ProgressResult(uint32_t progress)
{
    const uint32_t result = progress + kProgressResultOffset;
    return result >= HTTPRequest::kResultKeepAlive ? result - 0x80000000u : result;
}

// Taking length more bytes would pass the bound on what waits for the disk; a piece
// is always taken when nothing waits.
bool IsOverUnwrittenLimit(const CacheEntry& entry, uint32_t length)
{
    const uint64_t unwritten = entry.GetUnwrittenSize();
    return unwritten > 0 && unwritten + length > CacheEntry::kUnwrittenLimit;
}

// The shared body of the two download callbacks; pack selects the pack form.
uint32_t ProcessDownload(const char* data, uint32_t length, uint32_t total, bool finished, const char* replyHeader,
                         CacheEntry* entry, CacheManager* manager, bool pack)
{
    if (length == HTTPRequest::kFailedLength)
    {
        entry->SetFlag(CacheEntry::kFlagComplete);
        entry->SetProgress(CacheEntry::kProgressFailed, CacheEntry::kProgressFailed, true);
        // Nothing more of it is written, and what was goes once its writes are done.
        manager->DiscardPart(*entry);
        return HTTPRequest::kResultCannotProcess;
    }
    if (entry->HasFlag(CacheEntry::kFlagRemoved))
    {
        entry->oMutex.Lock();
        if (entry->aBuffers.GetCount() && entry->aBuffers[0])
        {
            entry->aBuffers[0]->SetDataSize(0);
            entry->aBuffers[0]->FreeExtra();
        }
        entry->oMutex.Unlock();
        entry->SetProgress(0, 0, false);
        entry->ClearFlag(CacheEntry::kFlagComplete);
        return HTTPRequest::kResultDone;
    }

    // Revalidation of the copy on disk, once per request. Without validation the reply's
    // validators are still taken: the header written carries its Content-Length, by
    // which a file cut short is never taken for whole later.
    const bool checkable = pack || !entry->IsKept();
    if (!entry->HasFlag(CacheEntry::kFlagHeaderChecked) && replyHeader && replyHeader[0] != '\0' && checkable &&
        !manager->IsUsingW3CValidation())
        entry->CheckCacheHeader(String(replyHeader));
    if (!entry->HasFlag(CacheEntry::kFlagHeaderChecked) && replyHeader && replyHeader[0] != '\0' && checkable &&
        manager->IsUsingW3CValidation())
    {
        if (entry->CheckCacheHeader(String(replyHeader)))
        {
            if (!pack || EngineCore::PakFile::IsValid(entry->sLocalPath, false, entry->GetHeaderSize()))
            {
                entry->SetFlag(CacheEntry::kFlagComplete);
                entry->ClearFlag(CacheEntry::kFlagHeaderToWrite);
                return HTTPRequest::kResultDone;
            }
            // A damaged pack goes and is fetched again by this request.
            FileUtils::DeleteFile(entry->sLocalPath);
            entry->ClearFlag(CacheEntry::kFlagComplete);
        }
        entry->SetFlag(CacheEntry::kFlagHeaderToWrite);
    }

    // A failed write of an earlier piece ends the download.
    if (entry->TakeWriteFailure())
        return HTTPRequest::kResultCannotProcess;

    uint32_t progress = entry->GetProgress();
    // A temporary entry holds its whole reply in memory: a reply announced, or grown,
    // past the bound is refused before it is held.
    if (entry->GetKind() == CacheEntry::kKindTemporary &&
        (total > CacheManager::kInMemoryLimit ||
         (data && static_cast<uint64_t>(progress) + length > CacheManager::kInMemoryLimit)))
    {
        EngineCore::Log::WarningF(kLogCategoryLoading,
                                  "Cache : '%s' is refused : a reply kept in memory holds at most %u bytes",
                                  entry->sCacheName.GetBuffer(), CacheManager::kInMemoryLimit);
        entry->Fail();
        manager->DiscardPart(*entry);
        return HTTPRequest::kResultCannotProcess;
    }
    if (data && length)
    {
        // Kept entries share their buffers with readers on other threads: every look
        // at the list happens under the entry's mutex.
        const bool written = pack ? entry->GetKind() != CacheEntry::kKindTemporary : !entry->IsKept();
        // Data that arrives faster than the disk takes it waits with the request, which
        // stops reading, until the writes caught up. The last piece is always taken.
        // Without a file manager nothing is ever written: there is nothing to wait for.
        if (written && !finished && CacheEntry::GetFileManager() && IsOverUnwrittenLimit(*entry, length))
        {
            QueueWrites(*entry, *manager);
            if (IsOverUnwrittenLimit(*entry, length))
                return kResultNoBuffer;
        }
        // A stream waits in memory for its reader, who takes it piece by piece: data that
        // arrives faster waits with the request in the same way (a closed reader's
        // data is dropped below, and holds nothing).
        if (entry->GetKind() == CacheEntry::kKindStream && !finished && !entry->HasFlag(CacheEntry::kFlagClosed) &&
            IsOverUnwrittenLimit(*entry, length))
            return kResultNoBuffer;
        Buffer* first = nullptr;
        entry->oMutex.Lock();
        // Only a stream drops what arrives after its reader closed it.
        const bool drop = entry->GetKind() == CacheEntry::kKindStream && entry->HasFlag(CacheEntry::kFlagClosed) &&
                          entry->aBuffers.GetCount() > 0;
        if (!drop)
        {
            Buffer* last = entry->aBuffers.GetCount() ? entry->aBuffers[entry->aBuffers.GetCount() - 1] : nullptr;
            if (last && last->GetDataSize() + static_cast<uint64_t>(length) <= CacheEntry::kBufferSize)
                last->AddData(length, data);
            else
            {
                Buffer* fresh = nullptr;
                if (!Memory::Alloc(fresh, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault) ||
                    !fresh->Reserve(std::max(CacheEntry::kBufferSize, length)) || !fresh->AddData(length, data) ||
                    entry->aBuffers.Add(fresh) == EngineCore::Array<Buffer*>::kInvalidIndex)
                {
                    if (fresh)
                        Memory::Free(fresh, true);
                    entry->oMutex.Unlock();
                    return kResultNoBuffer;
                }
                last = fresh;
            }
            if (entry->aBuffers[0] && entry->aBuffers[0] != last && entry->aBuffers[0]->GetDataSize() == 0)
            {
                Memory::Free(entry->aBuffers[0], true);
                entry->aBuffers.RemoveAt(0, 1);
            }
        }
        const bool anyBuffer = entry->aBuffers.GetCount() > 0;
        if (anyBuffer && written)
            first = entry->aBuffers[0];
        entry->oMutex.Unlock();
        if (!anyBuffer)
            return kResultNoBuffer;

        // Only the main thread changes the buffers of a written entry.
        if (first && (entry->HasFlag(CacheEntry::kFlagHeaderToWrite) || finished ||
                      entry->GetBufferedSize() > kWriteThreshold))
            QueueWrites(*entry, *manager);
        progress += length;
    }
    entry->SetProgress(progress, total, finished);
    // A reply that ends before (or past) the length it announced is not the file, even
    // when the request layer stops waiting and counts what came as the whole.
    uint32_t announced = 0;
    if (finished && replyHeader && CacheEntry::ReadContentLength(String(replyHeader), announced) &&
        progress != announced)
    {
        EngineCore::Log::WarningF(kLogCategoryLoading, "Cache : '%s' ended after %u of its %u bytes : the download failed",
                                  entry->sCacheName.GetBuffer(), progress, announced);
        entry->Fail();
        manager->DiscardPart(*entry);
        return HTTPRequest::kResultCannotProcess;
    }
    const bool complete = entry->HasFlag(CacheEntry::kFlagFinished) && progress >= total;
    entry->ChangeFlag(CacheEntry::kFlagComplete, complete);
    return complete ? HTTPRequest::kResultDone : ProgressResult(progress);
}
} // namespace

// ---------------------------------------------------------------------------------
// The kernel's callbacks

void CacheAddFile(const String& name, const String& url, const String& postData, bool stream, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager)
        return;
    ConfinedCall confined(manager);
    NetworkManager* network = manager->GetNetworkManager();
    const String fullURL = network ? network->BuildValidUrl(url, String()) : url;
    manager->SendFileRequest(name.IsEmpty() ? url : name, fullURL, String(), postData, nullptr, nullptr, nullptr,
                             stream);
}

bool CacheRemoveFile(const String& name, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager)
        return false;
    CacheFileEntry* entry = manager->FindEntry(name);
    if (!entry)
        return false;
    entry->FreeBuffers();
    if (entry->GetKind() != CacheEntry::kKindStream && !entry->HasFlag(CacheEntry::kFlagNoHeader) &&
        !entry->sLocalPath.IsEmpty())
    {
        if (FileManager* files = CacheEntry::GetFileManager())
            files->InvalidateEntry(entry->sLocalPath);
        // Only what lies in the cache folder is the cache's to delete, once no write of
        // it is queued.
        if (entry->sLocalPath.BeginsBy(manager->GetRootCachePath()))
        {
            manager->DiscardFile(entry->sLocalPath);
            entry->bWroteData = false;
        }
    }
    entry->SetFlag(CacheEntry::kFlagRemoved | CacheEntry::kFlagHeaderToWrite);
    entry->SetProgressValues(CacheEntry::kProgressUnknown, 0);
    entry->iSent.store(CacheEntry::kProgressUnknown);
    entry->iSendTotal = 0;
    return true;
}

float CacheGetFileStatus(const String& name, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager || name.IsEmpty())
        return -1.0f;
    ConfinedCall confined(manager);
    return manager->GetCacheFileProgress(name);
}

float CacheSendFileStatus(const String& name, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager || name.IsEmpty())
        return -1.0f;
    return manager->GetSendCacheFileProgress(name);
}

bool CacheCreateFile(const String& name, const Buffer& data, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager)
        return false;
    ConfinedCall confined(manager);
    return manager->CreateCacheFile(name, data);
}

bool CacheSendFile(const String& name, const String& url, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager)
        return false;
    ConfinedCall confined(manager);
    return manager->SendCacheFile(name, url);
}

// ---------------------------------------------------------------------------------
// The File hooks

bool CacheOpenFile(String& name, Buffer* image, float* progress, uint32_t& offset, uint32_t& size, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager)
        return false;
    manager->LockCacheAccess(true);
    const bool opened = OpenEntry(*manager, name, image, progress, offset, size);
    manager->LockCacheAccess(false);
    return opened;
}

bool CacheCloseFile(const String& name, void* owner)
{
    auto* manager = static_cast<CacheManager*>(owner);
    if (!manager)
        return false;
    manager->LockCacheAccess(true);
    CacheFileEntry* entry = manager->FindEntry(name);
    if (entry)
        entry->SetFlag(CacheEntry::kFlagClosed);
    manager->LockCacheAccess(false);
    return entry != nullptr;
}

// ---------------------------------------------------------------------------------
// The HTTP replies

uint32_t CacheProcessFile(const char* data, uint32_t length, uint32_t total, bool finished, const char* replyHeader,
                          void* entry, void* manager)
{
    if (!entry || !manager)
        return HTTPRequest::kResultCannotProcess;
    return ProcessDownload(data, length, total, finished, replyHeader, static_cast<CacheEntry*>(entry),
                           static_cast<CacheManager*>(manager), false);
}

uint32_t CacheProcessPackFile(const char* data, uint32_t length, uint32_t total, bool finished,
                              const char* replyHeader, void* entry, void* manager)
{
    if (!entry || !manager)
        return HTTPRequest::kResultCannotProcess;
    return ProcessDownload(data, length, total, finished, replyHeader, static_cast<CacheEntry*>(entry),
                           static_cast<CacheManager*>(manager), true);
}

namespace
{
// The share of the upload that reached the server, in the entry's bytes: the request
// the HTTP manager serves for this entry knows how many of its own bytes (header and
// body) were sent and acknowledged. The reply's bytes say nothing of it.
uint32_t DeliveredShare(const HTTPConnectionManager* http, const CacheEntry* entry)
{
    const HTTPRequest* request = http ? http->GetServedRequest() : nullptr;
    if (!request || request->GetUser1() != entry || request->GetRequestSize() == 0)
        return 0;
    const uint64_t delivered = std::min(request->GetRequestBytesDelivered(), request->GetRequestSize());
    return static_cast<uint32_t>(delivered * entry->iSendTotal / request->GetRequestSize());
}
} // namespace

uint32_t CacheSendProcessFile(const char*, uint32_t length, uint32_t, bool finished, const char*, void* user1,
                              void* user2)
{
    auto* entry = static_cast<CacheEntry*>(user1);
    auto* manager = static_cast<CacheManager*>(user2);
    if (!entry || !manager)
        return HTTPRequest::kResultCannotProcess;
    NetworkManager* network = manager->GetNetworkManager();
    HTTPConnectionManager* http = network ? network->GetHTTPConnectionManager() : nullptr;
    if (http && http->HostTakesTransfers())
    {
        entry->SetSendProgress(entry->iSendTotal, true);
        return HTTPRequest::kResultDone;
    }
    if (length == HTTPRequest::kFailedLength)
    {
        entry->SetSendProgress(CacheEntry::kProgressFailed, false);
        return HTTPRequest::kResultCannotProcess;
    }
    // Sent once the server's whole answer is in: the HTTP manager hands a reply over only
    // once the whole request has reached the server, and a failed one comes as -2.
    // Until then the progress is the request's, however long the reply.
    if (finished)
    {
        entry->SetSendProgress(entry->iSendTotal, true);
        return HTTPRequest::kResultDone;
    }
    entry->SetSendProgress(DeliveredShare(http, entry), false);
    return length + kProgressResultOffset;
}

} // namespace Quarrion::ClientCore
