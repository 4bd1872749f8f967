#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kWorkerPriority = -0.5f;

// Path equality of the file service: two spellings of one path are one file (a write
// queued under "d//x.xml" is a write of "d/x.xml"), compared case-sensitively; every
// empty text equals every other.
bool PathsEqual(const String& a, const String& b)
{
    return a.IsEmpty() ? b.IsEmpty() : !b.IsEmpty() && FileUtils::IsSamePath(a, b);
}

bool PathEqualsName(const String& path, const StaticString<1024>& name)
{
    return FileUtils::IsSamePath(path.GetBuffer(), path.GetLength(), name.GetBuffer(), name.GetLength());
}

// A copy of a pack's name for the caller of OpenFileInPackFile, in a counted block;
// null when it cannot be allocated.
char* CopyPackName(const String& name)
{
    char* copy = nullptr;
    const uint32_t size = name.GetLength() + 1;
    if (!Memory::AllocArray(copy, size, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return nullptr;
    // The characters, then the terminator written here: an empty name has no buffer of
    // its own to copy from.
    std::memcpy(copy, name.GetBuffer(), size - 1);
    copy[size - 1] = '\0';
    return copy;
}
}

FileManager::FileManager()
{
    KernelTrace::Record("FileManager::FileManager", this);
    aPrecacheEntries.SetCapacity(kPrecacheCapacity);
    aPrewriteEntries.SetCapacity(kQueueCapacity);
    aPreloadRequests.SetCapacity(kQueueCapacity);
    oReadBuffer.Reserve(kReadBufferSize);
    // Reserved before the worker starts: the pack reader looks at its capacity there.
    oPakReadBuffer.Reserve(kPakReadBufferSize);
    SetName("FileManagerThread");
    SetPriority(kWorkerPriority);
    if (!Start())
        Log::Error(kLogCategoryDebug, "FileManager : the FileManagerThread could not be started");
}

FileManager::~FileManager()
{
    KernelTrace::Record("FileManager::~FileManager", this);
    bStopRequested.store(1, std::memory_order_release);
    while (IsRunning())
        usleep(kStopWaitMicroseconds);

    RemoveAllPakFile(true);
    while (PopEntry())
    {
    }
    // Writes that were not performed are dropped; entries of their owners stay theirs.
    while (FileEntry** front = aPrewriteEntries.Peek())
    {
        FileEntry* entry = *front;
        aPrewriteEntries.Pop();
        if (!entry->bCallerOwned)
            FreeEntry(entry);
    }
    aStreamFiles.RemoveAll(true);
}

// ---------------------------------------------------------------------------------
// Pack list

template <typename Change>
void FileManager::ChangePakFiles(Change change)
{
    LockPakFiles();
    change();
    iPakFileCount.store(aPakFiles.GetCount(), std::memory_order_release);
    UnlockPakFiles();
}

void FileManager::LockPakFiles()
{
    // Both kinds of lookup are shut out: the main thread's and the worker's.
    oPakFilesMutex.Lock();
    oPakFilesPreloadMutex.Lock();
}

void FileManager::UnlockPakFiles()
{
    oPakFilesMutex.Unlock();
    oPakFilesPreloadMutex.Unlock();
}

void FileManager::AddPakFile(PakFile* pak)
{
    ChangePakFiles([&] { aPakFiles.Add(pak); });
    // The new pack may hold newer versions of what the precache keeps.
    while (PopEntry())
    {
    }
}

void FileManager::RemovePakFile(PakFile* pak)
{
    ChangePakFiles([&] {
        for (uint32_t i = 0; i < aPakFiles.GetCount(); ++i)
        {
            if (aPakFiles[i] == pak)
            {
                aPakFiles.RemoveAt(i, 1);
                break;
            }
        }
    });
}

void FileManager::RemovePakFileAt(uint32_t index)
{
    ChangePakFiles([&] {
        if (index < aPakFiles.GetCount())
            aPakFiles.RemoveAt(index, 1);
    });
}

void FileManager::RemoveAllPakFile(bool destroy)
{
    if (!destroy)
        return;
    for (;;)
    {
        PakFile* pak = nullptr;
        // The pack leaves the list before it is destroyed: its Close finds nothing left
        // to remove, and the loop advances whichever manager the pack reports to.
        ChangePakFiles([&] {
            if (aPakFiles.GetCount() == 0)
                return;
            pak = aPakFiles[0];
            aPakFiles.RemoveAt(0, 1);
        });
        if (!pak)
            return;
        Memory::Free(pak, true);
    }
}

// ---------------------------------------------------------------------------------
// Lookup in packs

template <typename Ask>
PakFile* FileManager::SearchPacks(const String& path, String& work, Ask ask)
{
    if (iPakFileCount.load(std::memory_order_acquire) == 0)
        return nullptr;

    PakFile* found = nullptr;
    oPakFilesMutex.Lock();
    work = path;
    for (uint32_t i = aPakFiles.GetCount(); i-- > 0 && !found;)
    {
        PakFile* pak = aPakFiles[i];
        const String& name = pak->GetName();
        if (!name.IsEmpty())
        {
            // A named pack holds the files below "<name>/" and knows them by the rest
            // of the path. The cut stays for the older packs.
            String folder = name + "/";
            if (path.FindFirst(folder.GetBuffer()) == String::kNone)
                continue;
            const uint32_t at = work.FindFirst(folder.GetBuffer());
            if (at != String::kNone)
                work = work.Mid(at + folder.GetLength(), work.GetLength());
        }
        if (ask(*pak, work))
            found = pak;
    }
    oPakFilesMutex.Unlock();
    return found;
}

bool FileManager::OpenFileInPackFile(String& path, Buffer* out, uint32_t& size, char** packName, uint32_t offset,
                                     uint32_t length)
{
    String work;
    PakFile* found = SearchPacks(path, work, [&](PakFile& pak, const String& name) {
        if (!pak.OpenFile(name, out, size, offset, length))
            return false;
        // Copied while the list lock still holds the pack in place.
        if (packName && !pak.GetName().IsEmpty())
            *packName = CopyPackName(pak.GetName());
        return true;
    });
    if (!found)
        return false;
    path = work;
    return true;
}

uint32_t FileManager::GetCRCInPackFile(const String& path)
{
    uint32_t crc = 0;
    String work;
    SearchPacks(path, work, [&](PakFile& pak, const String& name) {
        crc = pak.GetCRCFile(name);
        return crc != 0;
    });
    return crc;
}

bool FileManager::CloseFile(const String&)
{
    return true;
}

// ---------------------------------------------------------------------------------
// Precache

FileManager::FileEntry* FileManager::GetPreloadedFile(const String& path) const
{
    FileEntry* match = nullptr;
    for (uint32_t i = aPrecacheEntries.GetCount(); i-- > 0;)
    {
        FileEntry* entry = *aPrecacheEntries.GetAt(i);
        if (!PathsEqual(entry->sName, path))
            continue;
        if (entry->IsReady() && !entry->bInvalid)
            return entry;
        match = entry;
    }
    return match;
}

bool FileManager::OpenFileInPrecache(String& path, Buffer* out, uint32_t offset, uint32_t length)
{
    const FileEntry* entry = GetPreloadedFile(path);
    if (!out || !entry || !entry->IsReady() || entry->bInvalid)
        return false;
    const uint32_t size = entry->oData.GetDataSize();
    if (offset > size)
        return false;
    uint32_t count = size - offset;
    if (length != 0 && length < count)
        count = length;
    out->SetDataSize(0);
    return out->AddData(count, entry->oData.GetData() + offset);
}

void FileManager::InvalidateEntry(const String& path)
{
    if (FileEntry* entry = GetPreloadedFile(path))
        entry->bInvalid = 1;
}

bool FileManager::PushEntry(const String& path, uint32_t size, const void* data)
{
    if (size > kMaxPrecacheFileSize)
        return false;

    if (FileEntry* entry = GetPreloadedFile(path))
    {
        if (size == 0)
        {
            entry->bInvalid = 0;
            return true;
        }
        // The budget is credited with the old bytes and charged with the new ones,
        // older entries making room first. When even that is not enough the entry
        // itself is the oldest: it goes, and the bytes come back as a new entry.
        const uint32_t oldSize = entry->oData.GetDataSize();
        while (iPrecacheFreeSize + oldSize < size && *aPrecacheEntries.Peek() != entry)
            PopEntry();
        if (iPrecacheFreeSize + oldSize >= size)
        {
            if (!entry->oData.Reserve(size))
                return false;
            entry->oData.SetDataSize(0);
            entry->oData.AddData(size, data);
            iPrecacheFreeSize = iPrecacheFreeSize + oldSize - size;
            entry->SetReady(true);
            entry->bInvalid = 0;
            return true;
        }
        const String name(path);
        PopEntry();
        return PushEntry(name, size, data);
    }

    while ((iPrecacheFreeSize < size || aPrecacheEntries.IsFull()) && PopEntry())
    {
    }
    FileEntry* entry = nullptr;
    if (!Memory::Alloc(entry, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    entry->sName = path;
    if (size != 0 && !entry->oData.AddData(size, data))
    {
        FreeEntry(entry);
        return false;
    }
    if (!aPrecacheEntries.Push(entry))
    {
        FreeEntry(entry);
        return false;
    }
    if (size != 0)
    {
        entry->SetReady(true);
        iPrecacheFreeSize -= size;
    }
    return true;
}

bool FileManager::PopEntry()
{
    FileEntry** front = aPrecacheEntries.Peek();
    if (!front)
        return false;
    FileEntry* entry = *front;
    aPrecacheEntries.Pop();
    iPrecacheFreeSize += entry->oData.GetDataSize();
    FreeEntry(entry);
    return true;
}

void FileManager::FreeEntry(FileEntry*& entry)
{
    Memory::Free(entry, true);
}

// ---------------------------------------------------------------------------------
// Preloading, queued writes and streamed files: the main thread's side

bool FileManager::PreloadFile(const String& path)
{
    if (IsFilePreloading(path))
        return true;
    if (aPreloadRequests.IsFull())
        return false;
    oPreloadRequestsMutex.Lock();
    const bool pushed = aPreloadRequests.Push(path);
    iPreloadRequestCount.store(aPreloadRequests.GetCount(), std::memory_order_release);
    oPreloadRequestsMutex.Unlock();
    return pushed;
}

bool FileManager::IsFilePreloading(const String& path) const
{
    // Only the main thread changes the ring, so reading it here needs no lock.
    for (uint32_t i = 0; i < aPreloadRequests.GetCount(); ++i)
        if (PathsEqual(*aPreloadRequests.GetAt(i), path))
            return true;
    return false;
}

bool FileManager::PrewriteFile(const String& path)
{
    // An entry still being filled is the caller's to go on with. One marked ready
    // belongs to the worker, which may be writing it: a change to its buffer would move
    // the bytes under the write, so a new entry is queued behind it.
    if (const FileEntry* entry = GetPrewroteFile(path); entry && !entry->IsReady())
        return true;
    if (aPrewriteEntries.IsFull())
        return false;
    FileEntry* entry = nullptr;
    if (!Memory::Alloc(entry, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    entry->sName = path;
    oPrewriteEntriesMutex.Lock();
    const bool pushed = aPrewriteEntries.Push(entry);
    iPrewriteEntryCount.store(aPrewriteEntries.GetCount(), std::memory_order_release);
    oPrewriteEntriesMutex.Unlock();
    if (!pushed)
        FreeEntry(entry);
    return pushed;
}

FileManager::FileEntry* FileManager::GetPrewroteFile(const String& path)
{
    for (uint32_t i = aPrewriteEntries.GetCount(); i-- > 0;)
    {
        FileEntry* entry = *aPrewriteEntries.GetAt(i);
        if (PathsEqual(entry->sName, path))
            return entry;
    }
    return nullptr;
}

bool FileManager::IsFilePrewriting(const String& path) const
{
    for (uint32_t i = 0; i < aPrewriteEntries.GetCount(); ++i)
        if (PathsEqual((*aPrewriteEntries.GetAt(i))->sName, path))
            return true;
    return false;
}

bool FileManager::AddPrewriteFile(FileEntry* entry)
{
    if (!entry || !entry->bCallerOwned || aPrewriteEntries.IsFull())
        return false;
    entry->bInvalid = 0;
    entry->bWriteFailed = 0;
    oPrewriteEntriesMutex.Lock();
    const bool pushed = aPrewriteEntries.Push(entry);
    iPrewriteEntryCount.store(aPrewriteEntries.GetCount(), std::memory_order_release);
    oPrewriteEntriesMutex.Unlock();
    return pushed;
}

void FileManager::AddStreamFile(File* file)
{
    oStreamFilesMutex.Lock();
    file->GetStream().Reserve(File::kStreamPieceSize);
    aStreamFiles.AddIfNotPresent(file);
    iStreamFileCount.store(aStreamFiles.GetCount(), std::memory_order_release);
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveStreamFile(File* file)
{
    oStreamFilesMutex.Lock();
    for (uint32_t i = 0; i < aStreamFiles.GetCount(); ++i)
    {
        if (aStreamFiles[i] == file)
        {
            aStreamFiles.RemoveAt(i, 1);
            break;
        }
    }
    iStreamFileCount.store(aStreamFiles.GetCount(), std::memory_order_release);
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveStreamFileAt(uint32_t index)
{
    oStreamFilesMutex.Lock();
    if (index < aStreamFiles.GetCount())
        aStreamFiles.RemoveAt(index, 1);
    iStreamFileCount.store(aStreamFiles.GetCount(), std::memory_order_release);
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveAllStreamFile(bool freeStorage)
{
    oStreamFilesMutex.Lock();
    aStreamFiles.RemoveAll(freeStorage);
    iStreamFileCount.store(0, std::memory_order_release);
    oStreamFilesMutex.Unlock();
}

void FileManager::Update()
{
    KernelTrace::Record("FileManager::Update", this);

    if (bPreloadDone.load(std::memory_order_acquire))
    {
        // The worker has finished with the front request and the read buffer.
        if (const String* front = aPreloadRequests.Peek())
            PushEntry(*front, oReadBuffer.GetDataSize(), oReadBuffer.GetData());
        oPreloadRequestsMutex.Lock();
        aPreloadRequests.Pop();
        iPreloadRequestCount.store(aPreloadRequests.GetCount(), std::memory_order_release);
        oPreloadRequestsMutex.Unlock();
        bPreloadDone.store(0, std::memory_order_release);
    }

    if (bPrewriteDone.load(std::memory_order_acquire))
    {
        oPrewriteEntriesMutex.Lock();
        FileEntry** front = aPrewriteEntries.Peek();
        FileEntry* entry = front ? *front : nullptr;
        aPrewriteEntries.Pop();
        iPrewriteEntryCount.store(aPrewriteEntries.GetCount(), std::memory_order_release);
        oPrewriteEntriesMutex.Unlock();
        if (entry)
        {
            if (entry->bCallerOwned)
                entry->bInvalid = 1;
            else
                FreeEntry(entry);
        }
        bPrewriteDone.store(0, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------
// The worker

int FileManager::Run()
{
    while (!bStopRequested.load(std::memory_order_acquire))
    {
        if (!bPreloadDone.load(std::memory_order_acquire) && iPreloadRequestCount.load(std::memory_order_acquire) != 0)
            ProcessAsyncRead();
        if (!bPrewriteDone.load(std::memory_order_acquire) &&
            iPrewriteEntryCount.load(std::memory_order_acquire) != 0 &&
            !bStopRequested.load(std::memory_order_acquire))
            ProcessAsyncWrite();
        if (iStreamFileCount.load(std::memory_order_acquire) != 0 && !bStopRequested.load(std::memory_order_acquire))
            ProcessAsyncStream();
        usleep(kPassSleepMicroseconds);
    }
    return 0;
}

void FileManager::ProcessAsyncRead()
{
    oPreloadRequestsMutex.Lock();
    const String* front = aPreloadRequests.Peek();
    const bool hasRequest = front != nullptr;
    const bool named = front && sPreloadFileName.Assign(front->GetBuffer(), front->GetLength());
    oPreloadRequestsMutex.Unlock();
    if (!hasRequest)
        return;

    oReadBuffer.SetDataSize(0);
    if (!named)
    {
        // A path the name buffer cannot hold is not looked for; the precache records
        // that nothing was found.
        Log::Warning(kLogCategoryLoadSave, "FileManager : preload path too long, nothing read");
        bPreloadDone.store(1, std::memory_order_release);
        return;
    }

    // A file is never preloaded while a write of it is pending: the request waits.
    bool writePending = false;
    oPrewriteEntriesMutex.Lock();
    for (uint32_t i = 0; i < aPrewriteEntries.GetCount() && !writePending; ++i)
        writePending = PathEqualsName((*aPrewriteEntries.GetAt(i))->sName, sPreloadFileName);
    oPrewriteEntriesMutex.Unlock();
    if (writePending)
        return;

    if (!ReadPreloadFromDisk())
        ReadPreloadFromPacks();
    bPreloadDone.store(1, std::memory_order_release);
}

bool FileManager::ReadPreloadFromDisk()
{
    FILE* source = std::fopen(sPreloadFileName.GetBuffer(), "rb");
    if (!source)
        return false;
    // A file too large for the precache is not read: the result stays empty.
    if (__FSIZE(source) <= kMaxPrecacheFileSize)
    {
        while (oReadBuffer.GetDataSize() < kMaxPrecacheFileSize)
        {
            const uint32_t want = std::min(kDiskReadChunkSize, kMaxPrecacheFileSize - oReadBuffer.GetDataSize());
            const size_t read = std::fread(aReadBuffer, 1, want, source);
            if (read == 0 || !oReadBuffer.AddData(static_cast<uint32_t>(read), aReadBuffer))
                break;
        }
    }
    std::fclose(source);
    return true;
}

void FileManager::ReadPreloadFromPacks()
{
    if (iPakFileCount.load(std::memory_order_acquire) == 0)
        return;
    oPakFilesPreloadMutex.Lock();
    for (uint32_t i = aPakFiles.GetCount(); i-- > 0 && !bStopRequested.load(std::memory_order_acquire);)
    {
        PakFile* pak = aPakFiles[i];
        const String& name = pak->GetName();
        // A name too long for the buffer could never match: that pack is passed over.
        if (!sPackFriendlyName.Assign(name.GetBuffer(), name.GetLength()))
            continue;
        if (!sPackFriendlyName.IsEmpty())
        {
            if (!sPackName.Assign(sPackFriendlyName.GetBuffer(), sPackFriendlyName.GetLength()) ||
                !sPackName.Append("/", 1) || sPreloadFileName.IsEmpty())
                continue;
            const char* at = std::strstr(sPreloadFileName.GetBuffer(), sPackName.GetBuffer());
            if (!at)
                continue;
            // The cut is made in place: the older packs see the shortened name.
            const char* rest = at + sPackName.GetLength();
            sPreloadFileName.Assign(rest, static_cast<uint32_t>(std::strlen(rest)));
        }
        if (pak->StaticOpenFile(sPreloadFileName, &oReadBuffer, 0, 0))
            break;
        oReadBuffer.SetDataSize(0);
    }
    oPakFilesPreloadMutex.Unlock();
}

void FileManager::ProcessAsyncWrite()
{
    oPrewriteEntriesMutex.Lock();
    FileEntry** front = aPrewriteEntries.Peek();
    FileEntry* entry = front ? *front : nullptr;
    oPrewriteEntriesMutex.Unlock();
    // An entry that is not ready holds back every entry behind it.
    if (!entry || !entry->IsReady())
        return;

    bool written = false;
    if (!entry->sName.IsEmpty())
    {
        if (FILE* target = std::fopen(entry->sName.GetBuffer(), entry->bAppend ? "ab" : "wb"))
        {
            const uint32_t size = entry->oData.GetDataSize();
            written = size == 0 || std::fwrite(entry->oData.GetData(), 1, size, target) == size;
            written = std::fclose(target) == 0 && written;
        }
    }
    if (!written)
    {
        entry->bWriteFailed = 1;
        Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", entry->sName.GetBuffer());
    }
    bPrewriteDone.store(1, std::memory_order_release);
}

void FileManager::ProcessAsyncStream()
{
    oStreamFilesMutex.Lock();
    for (uint32_t i = 0; i < aStreamFiles.GetCount();)
    {
        File* file = aStreamFiles[i];
        // A file whose stream has ended is not touched again: once its mutex is
        // released its owner may close and destroy it.
        if (!file || !file->IsOpen() || !TopUpStreamFile(file))
            aStreamFiles.RemoveAt(i, 1);
        else
            ++i;
    }
    iStreamFileCount.store(aStreamFiles.GetCount(), std::memory_order_release);
    oStreamFilesMutex.Unlock();
}

bool FileManager::TopUpStreamFile(File* file)
{
    // A busy file is skipped for this pass: its owner may hold its mutex while it waits
    // for oStreamFilesMutex. A listed file cannot go away during the pass, because
    // closing it takes it off the list under that mutex.
    if (!file->TryLockStream())
        return file->IsStreaming();

    Buffer& image = file->GetStream();
    const uint32_t room = image.GetCapacity() - image.GetDataSize();
    const uint8_t flags = file->GetStreamFlags();
    const bool fromDisk = (flags & File::kStreamFlagDisk) != 0;
    const bool fromCache = (flags & File::kStreamFlagCache) != 0;
    bool ended = false;

    if (flags & File::kStreamFlagPack)
    {
        if (room > 0)
        {
            // Asked with the path first given to the open: a named pack serves only
            // paths below its name, and the file's current path has it cut off.
            String path(file->GetRequestedPath());
            uint32_t size = file->GetSourceSize();
            const uint32_t before = image.GetDataSize();
            if (OpenFileInPackFile(path, &image, size, nullptr, file->GetStreamOffset(), room))
            {
                file->SetStreamOffset(file->GetStreamOffset() + (image.GetDataSize() - before));
                file->SetSourceSize(size);
            }
            else
            {
                ended = true;
            }
        }
    }
    else if (fromDisk && !fromCache)
    {
        if (room > 0)
        {
            if (FILE* source = std::fopen(file->GetPath().GetBuffer(), "rb"))
            {
                file->SetSourceSize(__FSIZE(source));
                ended = TopUpFromDisk(file, source);
                std::fclose(source);
            }
        }
    }
    else if (fromCache && !fromDisk)
    {
        if (room > 0)
        {
            // The download cache appends what it holds itself. The hook and its owner
            // are taken together for the call (a hook removed meanwhile is not called).
            String path(file->GetPath());
            float progress = 0.0f;
            uint32_t offset = 1;
            uint32_t size = file->GetSourceSize();
            File::CallOpenCacheFileCallback(path, &image, &progress, offset, size);
            file->SetSourceSize(size);
        }
    }
    else
    {
        // The download cache tells how much of its file on disk is there; what is
        // there is read from the disk.
        String path(file->GetRequestedPath());
        float progress = 0.0f;
        uint32_t offset = 1;
        uint32_t size = file->GetSourceSize();
        const bool known = File::CallOpenCacheFileCallback(path, &image, &progress, offset, size);
        file->SetSourceSize(size);
        if (known && progress > 0.0f && fromDisk && image.GetCapacity() > image.GetDataSize())
        {
            if (FILE* source = std::fopen(file->GetPath().GetBuffer(), "rb"))
            {
                file->SetSourceSize(std::max(file->GetSourceSize(), __FSIZE(source)));
                ended = TopUpFromDisk(file, source) && progress == 1.0f;
                std::fclose(source);
            }
        }
    }

    if (ended)
        file->SetStreamFlags(static_cast<uint8_t>(file->GetStreamFlags() & ~File::kStreamFlagStreamed));
    const bool streaming = file->IsStreaming();
    file->LockStream(false);
    return streaming;
}

bool FileManager::TopUpFromDisk(File* file, FILE* source)
{
    Buffer& image = file->GetStream();
    uint32_t room = image.GetCapacity() - image.GetDataSize();
    size_t read = 0;
    while (room > 0)
    {
        const uint32_t fetch = file->GetStreamOffset();
        read = __FREAD(aReadBuffer, 1, std::min(room, kDiskReadChunkSize), source, fetch);
        if (read == 0)
            break;
        image.AddData(static_cast<uint32_t>(read), aReadBuffer);
        file->SetStreamOffset(fetch + static_cast<uint32_t>(read));
        room = image.GetCapacity() - image.GetDataSize();
    }
    return read == 0 && room > 0;
}

} // namespace Quarrion::EngineCore
