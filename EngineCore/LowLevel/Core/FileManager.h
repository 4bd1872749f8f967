#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/StaticString.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class PakFile;

// The engine's file service, owned by the kernel. It answers the file layer's two
// questions (is this path held in memory, is it inside an open pack) and runs the
// worker thread "FileManagerThread", which preloads files into memory, performs queued
// writes and keeps streamed files topped up.
//
// - The pack list is searched from the newest pack to the oldest. A pack with a name
//   serves only paths that contain its name followed by '/', and is asked with the text
//   after it. Adding a pack empties the precache, so no file is served from memory once
//   a pack that may hold a newer version is open.
// - The precache holds at most kPrecacheCapacity whole files and kPrecacheBudget bytes,
//   none above kMaxPrecacheFileSize; the oldest entry goes first, and using an entry does
//   not make it younger. It belongs to the main thread and has no lock.
// - Preload requests and queued writes wait in rings of kQueueCapacity; the worker
//   serves the front of each, one at a time, and hands the result over through a
//   "done" flag that Update, on the main thread, collects once per call.
// - Lock order: a pack-list mutex before the pack read mutex; oPakFilesMutex before
//   oPakFilesPreloadMutex; oStreamFilesMutex before a File's mutex before
//   oPakFilesMutex. The worker only ever tries a File's mutex, so a File whose owner
//   holds it (possibly while registering with AddStreamFile) is skipped for a pass.
// - The hand-over flags and the counts the worker reads without a lock are atomics:
//   set with release after the data they publish, read with acquire.
//
// Everything not marked otherwise runs on the main thread.
class FileManager : public Thread
{
public:
    // One file held in memory by the precache or waiting in the write queue.
    //
    // Write entries come in two kinds. A manager-owned entry (bCallerOwned 0) is made by
    // PrewriteFile; its creator fills oData through GetPrewroteFile, then marks it
    // ready, and the manager frees it after the write. A caller-owned entry is made and
    // kept by its owner, who fills it, marks it ready and queues it with
    // AddPrewriteFile; once the write has been handled, Update sets bInvalid to hand it
    // back, with bWriteFailed telling whether the file could be written. An owner that
    // goes away while its entry is queued clears bCallerOwned and the manager frees it.
    struct FileEntry
    {
        // The path exactly as the caller gave it; the key, compared case-sensitively as a
        // path (FileUtils::IsSamePath: "d//x.xml" is "d/x.xml").
        String sName;
        Buffer oData;
        // Precache: the entry holds data. Write queue: oData is complete and may be
        // written. Set with release once oData is filled: the worker reads it.
        std::atomic<uint8_t> bReady{0};
        // Write queue: append to the file instead of replacing it.
        uint32_t bAppend = 0;
        // Precache: the data is stale and is not served. Write queue: set by Update on a
        // caller-owned entry whose write has been handled.
        uint8_t bInvalid = 0;
        // The entry belongs to its creator; the manager never frees it.
        uint8_t bCallerOwned = 0;
        // Write queue: the file could not be opened or not every byte reached it. Set
        // by the worker before it hands the entry back, cleared when it is queued.
        uint8_t bWriteFailed = 0;

        bool IsReady() const { return bReady.load(std::memory_order_acquire) != 0; }
        void SetReady(bool ready) { bReady.store(ready ? 1 : 0, std::memory_order_release); }
    };

    // The precache's bounds.
    static constexpr uint32_t kPrecacheCapacity = 64;
    static constexpr uint32_t kPrecacheBudget = 64 * 1024 * 1024;
    static constexpr uint32_t kMaxPrecacheFileSize = 0x480000;
    // Capacity of the preload and write rings.
    static constexpr uint32_t kQueueCapacity = 64;
    // Size of the worker's preload result buffer and of its pack scratch buffer.
    static constexpr uint32_t kReadBufferSize = 0x480000;
    static constexpr uint32_t kPakReadBufferSize = 0x480000;
    // The worker's disk reads go through a block of this size.
    static constexpr uint32_t kDiskReadChunkSize = 262144;
    // Pause of the worker after each pass, and step of the destructor's wait.
    static constexpr uint32_t kPassSleepMicroseconds = 1000;
    static constexpr uint32_t kStopWaitMicroseconds = 10000;

    // Starts the worker thread; it runs from the end of construction on.
    FileManager();
    // Stops the worker (waiting for the pass it is in), destroys every listed pack and
    // frees every entry the manager owns. Queued writes not yet performed are dropped.
    ~FileManager() override;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Pack list.

    // Appends the pack (no duplicate test), then empties the precache.
    void AddPakFile(PakFile* pak);
    // Takes the first occurrence of the pack off the list; the pack is not destroyed.
    void RemovePakFile(PakFile* pak);
    // Takes the pack at index off the list; nothing when index is not below the count.
    void RemovePakFileAt(uint32_t index);
    // With destroy, destroys every listed pack and empties the list; without it, the
    // list is left as it is.
    void RemoveAllPakFile(bool destroy);
    // Plain reads for the main thread; index must be below the count.
    uint32_t GetPakFileCount() const { return aPakFiles.GetCount(); }
    PakFile* GetPakFileAt(uint32_t index) { return aPakFiles[index]; }
    const PakFile* GetPakFileAt(uint32_t index) const { return aPakFiles[index]; }

    // Lookup in packs; main thread, and the worker for streamed files.

    // Reads path out of the newest pack that has it; offset, length and size go to
    // PakFile::OpenFile as they are. On success path becomes the name the pack was asked
    // with, and when packName is not null and the pack has a name, *packName receives a
    // copy of that name (a char block from Memory::AllocArray, released by the caller
    // with Memory::FreeArray; null when it cannot be allocated). On failure path and
    // *packName are unchanged.
    bool OpenFileInPackFile(String& path, Buffer* out, uint32_t& size, char** packName, uint32_t offset,
                            uint32_t length);
    // The CRC the newest pack that knows path gives for it; 0 when none does.
    uint32_t GetCRCInPackFile(const String& path);
    // Nothing to do: always true.
    bool CloseFile(const String& path);

    // Precache.

    // The entry of path in whatever state (without data, invalid), or null.
    FileEntry* GetPreloadedFile(const String& path) const;
    // Replaces out's content with the entry's bytes from offset: length of them, or up
    // to the end with length 0 or when the entry ends first. False, out untouched, when
    // there is no entry with valid data or offset lies past its end.
    bool OpenFileInPrecache(String& path, Buffer* out, uint32_t offset, uint32_t length);
    // Marks the entry of path stale; it stays in the precache.
    void InvalidateEntry(const String& path);
    // Keeps size bytes of data under path, evicting the oldest entries as needed; an
    // existing entry gets the new bytes (size 0 keeps its old ones) and becomes valid
    // again. False for more than kMaxPrecacheFileSize bytes or when memory runs out.
    bool PushEntry(const String& path, uint32_t size, const void* data);
    // Drops the oldest entry; false when the precache is empty.
    bool PopEntry();
    // Bytes left in the precache budget, and the number of entries.
    uint32_t GetPrecacheFreeSize() const { return iPrecacheFreeSize; }
    uint32_t GetPrecacheEntryCount() const { return aPrecacheEntries.GetCount(); }

    // Preloading.

    // Queues path for the worker; true when it is queued (or already was), false when
    // the ring is full. The precache is not consulted.
    bool PreloadFile(const String& path);
    // True while path waits in the ring or its result has not been collected by Update.
    bool IsFilePreloading(const String& path) const;

    // Queued writes.

    // Queues a manager-owned entry for path, or finds the one already queued and not yet
    // marked ready; false when the queue is full or memory runs out. The caller fills it
    // through GetPrewroteFile and must not touch it once it is marked ready.
    bool PrewriteFile(const String& path);
    // The newest queued entry of path, or null.
    FileEntry* GetPrewroteFile(const String& path);
    // True while an entry of path is queued (until Update has released it).
    bool IsFilePrewriting(const String& path) const;
    // Queues a caller-owned entry (no duplicate test); false for an entry that is not
    // caller-owned or a full queue.
    bool AddPrewriteFile(FileEntry* entry);

    // Streamed files.

    // Raises the file's image capacity to a whole stream window and lists the file,
    // once. The caller may hold the file's own mutex.
    void AddStreamFile(File* file);
    // Takes the file off the list; nothing when it is not listed. Waits for a running
    // top-up pass, so the worker no longer touches the file once this returns.
    void RemoveStreamFile(File* file);
    void RemoveStreamFileAt(uint32_t index);
    // Empties the list (freeing its storage with freeStorage); the Files are untouched.
    void RemoveAllStreamFile(bool freeStorage);
    // The number of listed files, as of the worker's last pass or the last change.
    uint32_t GetStreamFileCount() const { return iStreamFileCount.load(std::memory_order_acquire); }

    // Hold both pack-list mutexes, in their order, shutting out every pack lookup of
    // both threads: for changes to a listed pack, such as its name.
    void LockPakFiles();
    void UnlockPakFiles();

    // Collects at most one finished preload (into the precache) and one finished write.
    // Called once per kernel frame.
    void Update();

    // Held by PakFile around every seek and read of a pack file, whose one stdio
    // stream the main thread and the worker thread share.
    Thread::Mutex& GetPakReadMutex() { return oPakReadMutex; }
    // The worker thread's scratch buffer for the stored bytes of pack entries,
    // reserved once at construction (kPakReadBufferSize bytes).
    Buffer& GetPakReadBuffer() { return oPakReadBuffer; }

protected:
    // The worker loop: one pass per millisecond until the destructor asks it to stop.
    int Run() override;

private:
    // The three steps of a worker pass.
    void ProcessAsyncRead();
    void ProcessAsyncWrite();
    void ProcessAsyncStream();

    // Preload steps: the disk, then the packs; both leave the result in oReadBuffer.
    bool ReadPreloadFromDisk();
    void ReadPreloadFromPacks();
    // Stream top-up of one listed file; false when its stream has ended.
    bool TopUpStreamFile(File* file);
    // Appends the bytes of the open disk file from the file's fetch position into its
    // free room; true when the source ran out while room was left.
    bool TopUpFromDisk(File* file, FILE* source);

    // The pack search shared by OpenFileInPackFile and GetCRCInPackFile: asks each pack
    // that may hold path, newest first, until ask answers true; work receives the name
    // the answering pack was asked with. Null when none answered.
    template <typename Ask>
    PakFile* SearchPacks(const String& path, String& work, Ask ask);
    // Changes the pack list under both pack-list mutexes.
    template <typename Change>
    void ChangePakFiles(Change change);

    static void FreeEntry(FileEntry*& entry);

    uint32_t iPrecacheFreeSize = kPrecacheBudget;
    Queue<FileEntry*> aPrecacheEntries;
    Queue<FileEntry*> aPrewriteEntries;
    Queue<String> aPreloadRequests;
    Array<File*> aStreamFiles;
    Array<PakFile*> aPakFiles;
    Buffer oReadBuffer;
    Thread::Mutex oPakFilesMutex;
    Thread::Mutex oPakFilesPreloadMutex;
    Thread::Mutex oPakReadMutex;
    Thread::Mutex oPreloadRequestsMutex;
    Thread::Mutex oPrewriteEntriesMutex;
    Thread::Mutex oStreamFilesMutex;
    std::atomic<uint8_t> bPreloadDone{0};
    std::atomic<uint8_t> bPrewriteDone{0};
    std::atomic<uint8_t> bStopRequested{0};
    // Mirrors of the counts, for the worker's unlocked tests.
    std::atomic<uint32_t> iPreloadRequestCount{0};
    std::atomic<uint32_t> iPrewriteEntryCount{0};
    std::atomic<uint32_t> iStreamFileCount{0};
    std::atomic<uint32_t> iPakFileCount{0};
    Buffer oPakReadBuffer;

    // The worker's own scratch: path texts and the disk read block.
    StaticString<1024> sPreloadFileName;
    StaticString<1024> sPackName;
    StaticString<1024> sPackFriendlyName;
    uint8_t aReadBuffer[kDiskReadChunkSize];
};

} // namespace Quarrion::EngineCore
