#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::ClientCore
{

// One file the download cache knows: where it lies on disk, the name the engine asks
// for it by, the validators its server sent, the data received and not yet written,
// and how far its download and upload have come.
//
// A file that goes to disk through the cache carries a header in front of its data:
// "VIR2" for a download (day stamp, header size and four length-prefixed texts: the
// cache name and the reply's Last-Modified, ETag and Content-Length), "QEC2" for a
// file the engine created. Both formats have their one reader and writer here.
//
// Threads: everything runs on the main thread except the engine's open and close
// hooks, which may read an entry from any thread that opens a File. The buffer list
// changes only under the entry's mutex; the flags, progress, total, kind and header
// size are atomics, so a reader on another thread sees consistent values. The writer
// entry is shared with the file manager's thread, which writes it while it is queued;
// the entry touches its buffer only while it is idle.
class CacheEntry
{
public:
    enum Flag : uint32_t
    {
        kFlagLoaded = 0x1,            // the finished file was handed to the engine
        kFlagPreloadRequested = 0x2,  // the file manager took a preload of the local path
        kFlagWritePending = 0x4,      // data waits in the file manager's write queue
        kFlagClosed = 0x8,            // the engine closed the file
        kFlagRemoved = 0x10,          // the engine deleted the file
        kFlagFinished = 0x20,         // the transfer is over
        kFlagSent = 0x40,             // the upload is over
        kFlagComplete = 0x80,         // all data is present, or a valid copy is on disk
        kFlagHeaderChecked = 0x100,   // the first reply header was compared
        kFlagHeaderToWrite = 0x200,   // the VIR2 header goes in front of the next data
        kFlagNoHeader = 0x400,        // a plain local file without a cache header
    };

    enum Kind : uint16_t
    {
        kKindFile = 0,
        kKindPack = 1,
        kKindTemporary = 2, // kept in memory only
        kKindStream = 3,    // kept in memory and handed to the reader piece by piece
    };

    // A received buffer grows to this before the next one is started.
    static constexpr uint32_t kBufferSize = 0x480000;
    // Received bytes not yet on disk (buffered or in the queued write) may reach this
    // before a download takes no more: the request keeps the rest until the writes
    // caught up, so a fast server costs no more memory than a slow one.
    static constexpr uint32_t kUnwrittenLimit = 4 * kBufferSize;
    // Progress and total values of an unknown and of a failed file.
    static constexpr uint32_t kProgressUnknown = 0xFFFFFFFFu;
    static constexpr uint32_t kProgressFailed = 0xFFFFFFFEu;
    // Cache headers are read from this many first bytes of a file.
    static constexpr uint32_t kHeaderReadSize = 255;
    // The smallest VIR2 header: tag, day, size, four empty texts and the line end.
    static constexpr uint32_t kMinHTTPHeaderSize = 15;
    static constexpr uint32_t kEngineHeaderSize = 4;

    CacheEntry();
    // A writer entry still queued is left to the file manager, which frees it after
    // its write; an idle one is freed here. Then the buffers go, last first.
    ~CacheEntry();
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;

    bool HasFlag(uint32_t flag) const { return (iFlags.load(std::memory_order_acquire) & flag) != 0; }
    void SetFlag(uint32_t flag) { iFlags.fetch_or(flag, std::memory_order_acq_rel); }
    void ClearFlag(uint32_t flag) { iFlags.fetch_and(~flag, std::memory_order_acq_rel); }
    void ChangeFlag(uint32_t flag, bool set) { set ? SetFlag(flag) : ClearFlag(flag); }
    uint32_t GetFlags() const { return iFlags.load(std::memory_order_acquire); }

    Kind GetKind() const { return static_cast<Kind>(iKind.load(std::memory_order_acquire)); }
    void SetKind(Kind kind) { iKind.store(kind, std::memory_order_release); }
    bool IsKept() const { return GetKind() == kKindTemporary || GetKind() == kKindStream; }
    uint16_t GetHeaderSize() const { return iHeaderSize.load(std::memory_order_acquire); }
    void SetHeaderSize(uint16_t size) { iHeaderSize.store(size, std::memory_order_release); }
    uint32_t GetProgress() const { return iProgress.load(std::memory_order_acquire); }
    uint32_t GetTotal() const { return iTotal.load(std::memory_order_acquire); }
    void SetProgressValues(uint32_t progress, uint32_t total)
    {
        iTotal.store(total, std::memory_order_release);
        iProgress.store(progress, std::memory_order_release);
    }

    // Sets or clears finished and stores both values.
    void SetProgress(uint32_t progress, uint32_t total, bool finished);
    // Sets or clears sent and stores the sent count (the send total stays).
    void SetSendProgress(uint32_t sent, bool finished);
    // -1 removed or unknown; -2 failed; received over total, at most 0.99, while data
    // is missing or still being written; 1 once the complete file was handed to the
    // engine, 0.99 while it could not be yet. May write and hand over (main thread).
    float GetProgressRatio();
    // The same without writing or handing anything over, for other threads: a file
    // that would be handed over reads 0.99.
    float PeekProgressRatio() const;
    float GetSendProgressRatio() const;
    // Marks a failed transfer: complete, progress and total -2.
    void Fail();

    // Builds the VIR2 header (and stores its size); with write, queues it on the file
    // manager's write queue, followed by the first buffer's data or, without any, by
    // the data of the file on disk. False when it was not queued (header to write
    // stays set) or write is false; true for entries that carry no header.
    bool UpdateCacheHeader(int day, bool write);
    // Reads and checks the VIR2 header of the file at path, taking its validators,
    // day stamp and size. False for a file that has none or a damaged one.
    bool LoadCacheHTTPHeader(const EngineCore::String& path);
    // True when the file at path begins "QEC2"; the header size becomes 4 in any case.
    bool LoadCacheEngineHeader(const EngineCore::String& path);
    // Compares the validators of a reply header with the stored ones, then stores the
    // reply's. True when the copy on disk is still good.
    bool CheckCacheHeader(const EngineCore::String& replyHeader);
    // Moves the front buffer's data to the file manager's write queue. True while data
    // of the entry is still on its way to disk.
    bool WriteFile();
    // Hands a complete, written file to the engine (a pack opened and added to the
    // file manager, a file preloaded). False while that cannot happen yet.
    bool LoadFile();

    // The VIR2 and QEC2 header bytes. Both readers take the first bytes of a file;
    // their results say whether the bytes hold a usable header of that kind.
    struct HTTPHeader
    {
        uint32_t iDayStamp = 0;
        uint16_t iSize = 0;
        EngineCore::String sCacheName;
        EngineCore::String sLastModified;
        EngineCore::String sEntityTag;
        EngineCore::String sContentLength;
    };
    // The header of a file in its first bytes; size receives H whenever the bytes are
    // long enough to hold it, also when a later check fails.
    static bool ReadHTTPHeader(const uint8_t* bytes, uint32_t count, HTTPHeader& header);
    static void WriteHTTPHeader(const HTTPHeader& header, EngineCore::Buffer& out);
    static bool ReadEngineHeader(const uint8_t* bytes, uint32_t count);
    static void WriteEngineHeader(EngineCore::Buffer& out);
    // The Content-Length a reply header announces, as the request layer reads it (the
    // field at a line start, its name in any case); false when it has none or it is
    // not a decimal of at most 32 bits.
    static bool ReadContentLength(const EngineCore::String& replyHeader, uint32_t& length);
    // A content-length text as a number: blanks, decimal digits, blanks; false for
    // anything else or a value beyond 32 bits.
    static bool ParseDecimal(const EngineCore::String& text, uint32_t& value);

    // The kernel's file manager, whose queues take the cache's writes and preloads;
    // null while the kernel has none.
    static EngineCore::FileManager* GetFileManager();

    // The number of buffers, under the entry's mutex for callers on other threads.
    uint32_t GetBufferCount() const { return aBuffers.GetCount(); }
    // True when a buffer holds data not yet written or consumed.
    bool HasBufferedData() const { return GetBufferedSize() > 0; }
    // The bytes the buffers hold.
    uint64_t GetBufferedSize() const;
    // The bytes received and not on disk yet: buffered, or in the write still queued
    // (main thread).
    uint64_t GetUnwrittenSize() const;

    EngineCore::String sLocalPath;
    EngineCore::String sCacheName;

    // Makes the writer entry on first use; null without a file manager.
    EngineCore::FileManager::FileEntry* GetWriterEntry();
    // Moves every buffered byte into one write appended to the file, when the writer
    // entry is idle (main thread); false when nothing was queued. The last buffer keeps
    // its storage for the data that follows.
    bool QueueBufferedData();
    // Gives back the storage of an idle writer entry once nothing is left to write.
    void ReleaseWriterStorage();
    // A handed-back writer entry whose write failed fails the entry (and its file).
    bool TakeWriteFailure();
    // A download that wrote data must be exactly its header plus the bytes received
    // long before it is handed over; false (the entry failed) when it is not.
    bool CheckWrittenSize();
    // Frees every buffer, last first.
    void FreeBuffers();
    // The last buffer, made when there is none; null when it cannot be made.
    EngineCore::Buffer* MakeLastBuffer();

    // The fields, in the order of the format's description; the cache manager and its
    // callbacks work on them directly.
    std::atomic<uint32_t> iFlags{kFlagHeaderToWrite};
    std::atomic<uint16_t> iKind{kKindFile};
    uint32_t iDayStamp = 0;
    std::atomic<uint16_t> iHeaderSize{0};
    EngineCore::String sLastModified;
    EngineCore::String sEntityTag;
    EngineCore::String sContentLength;
    EngineCore::Array<EngineCore::Buffer*> aBuffers;
    EngineCore::FileManager::FileEntry* pWriterEntry = nullptr;
    mutable EngineCore::Thread::Mutex oMutex;
    std::atomic<uint32_t> iProgress{kProgressUnknown};
    std::atomic<uint32_t> iTotal{0};
    std::atomic<uint32_t> iSent{kProgressUnknown};
    uint32_t iSendTotal = 0;
    // Data of this request went to disk: the file's size is checked before hand-over.
    bool bWroteData = false;
    // What this entry wrote is a part, not a whole file: its download is unfinished or
    // failed (a complete file still on its way to disk is whole).
    bool HoldsPart() const
    {
        return bWroteData && (!HasFlag(kFlagComplete) || GetProgress() == kProgressFailed);
    }
    // The bytes of the writer entry's write while it is queued.
    uint32_t iQueuedSize = 0;
};

// An entry of the cache manager's table.
class CacheFileEntry : public CacheEntry
{
public:
    CacheFileEntry() = default;
};

// The entries of one game, by cache name; the cache name of the game entry itself is
// the game key. The game entry owns its file entries.
class CacheGameEntry : public CacheEntry
{
public:
    CacheGameEntry() = default;
    ~CacheGameEntry();

    CacheFileEntry* GetCacheFile(const EngineCore::String& name);
    const CacheFileEntry* GetCacheFile(const EngineCore::String& name) const;
    uint32_t GetCacheFileCount() const { return hFiles.GetCount(); }
    // Null beyond the end.
    CacheFileEntry* GetCacheFileAt(uint32_t index) const;
    // Puts entry under name, replacing (and destroying) an entry already there; false
    // when the table cannot grow (entry is then the caller's).
    bool SetCacheFile(const EngineCore::String& name, CacheFileEntry* entry);
    // Takes the name off the table and destroys its entry.
    void RemoveCacheFile(const EngineCore::String& name);

private:
    EngineCore::StringHashTable<CacheFileEntry*> hFiles;
};

} // namespace Quarrion::ClientCore
