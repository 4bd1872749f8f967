/*
 * Moves a download from memory to disk to use, and reports how far it has come. Received bytes
 * collect in aBuffers, WriteFile hands them to the file manager through one reusable writer entry,
 * CheckWrittenSize compares the file with the bytes received, and LoadFile opens or preloads the
 * result. GetProgressRatio drives that chain, so an entry advances by being queried repeatedly.
 * Cached files start with an HTTP or engine header, which is read back to judge whether the copy
 * on disk still matches the server's reply. Changes to aBuffers happen under oMutex, while flags
 * carry the state from one query to the next. A game entry owns a map of file entries and frees
 * them.
 */
#include "ClientCore/Cache/CacheEntry.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <algorithm>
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

const char kHTTPTag[] = "VIR2";
const char kEngineTag[] = "QEC2";
constexpr uint8_t kHeaderEnd = 0x0A;
// Cap for byte counts that are full while work remains: 1.0 is kept for an entry that is loaded or
// a send flagged as finished.
constexpr float kAlmostDone = 0.99f;

// The first bytes of a file, at most the header read size; false when none.
bool ReadHead(const String& path, Buffer& head)
{
    return !path.IsEmpty() && head.LoadFromFile(path.GetBuffer(), 0, CacheEntry::kHeaderReadSize) &&
           head.GetDataSize() > 0;
}

// Turns byte counts into a ratio, with negative values as states: -1 for unknown, -2 for failed.
// 50 of 200 bytes gives 0.25, while 200 of 200 gives 0.99 because the cap applies. The markers are
// tested before the division, since they are special values of the same integer, and a zero total
// gives 0 instead of dividing by zero.
float PartialRatio(uint32_t progress, uint32_t total)
{
    if (progress == CacheEntry::kProgressUnknown)
        return -1.0f;
    if (progress == CacheEntry::kProgressFailed)
        return -2.0f;
    if (total == 0)
        return 0.0f;
    return std::min(static_cast<float>(progress) / static_cast<float>(total), kAlmostDone);
}
} // namespace

CacheEntry::CacheEntry() = default;

FileManager* CacheEntry::GetFileManager()
{
    return EngineCore::Kernel::GetInstance()->GetFileManager();
}

// An idle writer entry (bInvalid set) belongs to this object and is freed here. One that is still
// queued must outlive it, so ownership passes to the file manager by clearing bCallerOwned.
CacheEntry::~CacheEntry()
{
    if (pWriterEntry)
    {
        if (pWriterEntry->bInvalid)
            Memory::Free(pWriterEntry, true);
        else
            pWriterEntry->bCallerOwned = 0; // the file manager frees it after its write
        pWriterEntry = nullptr;
    }
    FreeBuffers();
}

void CacheEntry::FreeBuffers()
{
    oMutex.Lock();
    for (uint32_t i = aBuffers.GetCount(); i-- > 0;)
        if (aBuffers[i])
            Memory::Free(aBuffers[i], true);
    aBuffers.RemoveAll(false);
    oMutex.Unlock();
}

// Returns the buffer at the end of the list, creating one when the list is empty or its last slot
// is null. A null last slot is filled in place, so the list does not grow in that case.
Buffer* CacheEntry::MakeLastBuffer()
{
    oMutex.Lock();
    Buffer* last = aBuffers.GetCount() ? aBuffers[aBuffers.GetCount() - 1] : nullptr;
    if (!last && Memory::Alloc(last, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
    {
        if (aBuffers.GetCount() && !aBuffers[aBuffers.GetCount() - 1])
            aBuffers[aBuffers.GetCount() - 1] = last;
        else if (aBuffers.Add(last) == EngineCore::Array<Buffer*>::kInvalidIndex)
            Memory::Free(last, true);
    }
    oMutex.Unlock();
    return last;
}

uint64_t CacheEntry::GetBufferedSize() const
{
    oMutex.Lock();
    uint64_t size = 0;
    for (uint32_t i = 0; i < aBuffers.GetCount(); ++i)
        if (aBuffers[i])
            size += aBuffers[i]->GetDataSize();
    oMutex.Unlock();
    return size;
}

// Adds the bytes handed to the writer to those still in the buffers. iQueuedSize keeps its value
// after a write ends, so it counts only while the writer entry is busy.
uint64_t CacheEntry::GetUnwrittenSize() const
{
    const bool writing = pWriterEntry && !pWriterEntry->bInvalid;
    return GetBufferedSize() + (writing ? iQueuedSize : 0);
}

void CacheEntry::SetProgress(uint32_t progress, uint32_t total, bool finished)
{
    ChangeFlag(kFlagFinished, finished);
    SetProgressValues(progress, total);
}

// The flag changes before the count is released, so a thread that acquires the new count also sees
// the flag. A reader that tested the flag just before the change gets at most 0.99 from a full
// count and 1.0 at its next query.
void CacheEntry::SetSendProgress(uint32_t sent, bool finished)
{
    ChangeFlag(kFlagSent, finished);
    iSent.store(sent, std::memory_order_release);
}

// Failure is a finished state: the entry counts as complete but not loaded, with the failed marker
// in both progress values. GetProgressRatio then answers -2 before it reaches WriteFile, unless
// the entry was removed, which gives -1.
void CacheEntry::Fail()
{
    SetFlag(kFlagComplete);
    ClearFlag(kFlagLoaded);
    SetProgress(kProgressFailed, kProgressFailed, true);
}

// Not a plain getter: on a complete entry it pushes buffered data out, checks the file size and
// starts the load, so it has to be called again until it settles. PeekProgressRatio answers
// without these effects.
float CacheEntry::GetProgressRatio()
{
    if (HasFlag(kFlagRemoved))
        return -1.0f;
    // A failed download writes nothing more: its manager discarded what it held.
    if (HasFlag(kFlagComplete) && GetProgress() == kProgressFailed)
        return -2.0f;
    // The short circuit matters: WriteFile is called from here only once the download is complete.
    // While it reports outstanding data the ratio stays at or below 0.99, even when all bytes have
    // arrived.
    if (!HasFlag(kFlagComplete) || WriteFile())
        return PartialRatio(GetProgress(), GetTotal());
    if (!HasFlag(kFlagLoaded))
    {
        // Must follow WriteFile returning false, because the size on disk means nothing while a
        // write is still queued.
        if (!CheckWrittenSize())
            return -2.0f;
        const bool loaded = LoadFile();
        ChangeFlag(kFlagLoaded, loaded);
        // A whole pack that does not open will not open at the next query either: it
        // fails once, and whoever waits for it stops.
        if (!loaded && GetKind() == kKindPack)
        {
            Fail();
            return -2.0f;
        }
    }
    return HasFlag(kFlagLoaded) ? 1.0f : kAlmostDone;
}

// Derives the ratio from the current flags alone and starts no write or load. Buffers of a kept
// entry do not hold it back, since such an entry is never written and its data stays in memory.
float CacheEntry::PeekProgressRatio() const
{
    if (HasFlag(kFlagRemoved))
        return -1.0f;
    if (!HasFlag(kFlagComplete) || HasFlag(kFlagWritePending) || (!IsKept() && HasBufferedData()))
        return PartialRatio(GetProgress(), GetTotal());
    if (GetProgress() == kProgressFailed)
        return -2.0f;
    return HasFlag(kFlagLoaded) ? 1.0f : kAlmostDone;
}

float CacheEntry::GetSendProgressRatio() const
{
    if (HasFlag(kFlagSent))
        return 1.0f;
    uint32_t sent = iSent.load(std::memory_order_acquire);
    if (sent == kProgressFailed)
        return -2.0f;
    if (sent == kProgressUnknown)
        return -1.0f;
    if (iSendTotal == 0)
        return 0.0f;
    return std::min(static_cast<float>(sent) / static_cast<float>(iSendTotal), kAlmostDone);
}

// ---------------------------------------------------------------------------------
// The two header formats

bool CacheEntry::ReadHTTPHeader(const uint8_t* bytes, uint32_t count, HTTPHeader& header)
{
    if (!bytes || count < 4 || std::memcmp(bytes, kHTTPTag, 4) != 0)
        return false;
    // The size and the day lie in the first 15 bytes, and the end mark at H - 1 must be
    // among the bytes read.
    if (count < kMinHTTPHeaderSize)
        return false;
    header.iDayStamp = EngineCore::ReadLittleEndianU32(bytes + 4);
    const uint16_t size = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    // Stored before it is validated, because LoadCacheHTTPHeader takes over the size even when the
    // rest of the header is rejected.
    header.iSize = size;
    if (size < kMinHTTPHeaderSize || size > kHeaderReadSize - 1 || size > count || bytes[size - 1] != kHeaderEnd)
        return false;
    String* texts[4] = {&header.sCacheName, &header.sLastModified, &header.sEntityTag, &header.sContentLength};
    uint32_t offset = 10;
    for (String* text : texts)
    {
        // A text may end just before the end mark: the next length byte must still lie
        // inside the header, before that mark, or it would be read past the bytes.
        if (offset >= size - 1u)
            return false;
        const uint32_t length = bytes[offset];
        // The last character lies at offset + length, so this bound keeps the text within the
        // declared size, which was already checked against count.
        if (length >= size - offset)
            return false;
        text->Empty();
        if (length)
            text->AddData(length, reinterpret_cast<const char*>(bytes + offset + 1));
        offset += 1 + length;
    }
    return true;
}

// Replaces the contents of out with a header that ReadHTTPHeader can parse. The total size
// precedes the texts, so it is summed up first.
void CacheEntry::WriteHTTPHeader(const HTTPHeader& header, Buffer& out)
{
    const String* texts[4] = {&header.sCacheName, &header.sLastModified, &header.sEntityTag, &header.sContentLength};
    uint32_t size = kMinHTTPHeaderSize;
    // Must use the same mask as the length bytes below, or the end mark would not sit at size - 1.
    // A text of 300 characters counts as 44 here and is written as 44 characters. Four texts of
    // 255 give 15 + 1020 = 1035, so the sum fits the two size bytes.
    for (const String* text : texts)
        size += text->GetLength() & 0xFF;
    out.SetDataSize(0);
    out.Reserve(size);
    out.AddData(4, kHTTPTag);
    const uint8_t day[4] = {static_cast<uint8_t>(header.iDayStamp), static_cast<uint8_t>(header.iDayStamp >> 8),
                            static_cast<uint8_t>(header.iDayStamp >> 16), static_cast<uint8_t>(header.iDayStamp >> 24)};
    out.AddData(4, day);
    const uint8_t sizeBytes[2] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    out.AddData(2, sizeBytes);
    for (const String* text : texts)
    {
        // Only the low 8 bits of a long text's length fit: as many characters follow.
        const uint8_t length = static_cast<uint8_t>(text->GetLength() & 0xFF);
        out.AddData(1, &length);
        out.AddData(length, text->GetBuffer());
    }
    out.AddData(1, &kHeaderEnd);
}

bool CacheEntry::ReadEngineHeader(const uint8_t* bytes, uint32_t count)
{
    return bytes && count >= kEngineHeaderSize && std::memcmp(bytes, kEngineTag, 4) == 0;
}

// Appends to out without clearing it, unlike WriteHTTPHeader. The tag is the whole header, with no
// size or validators behind it.
void CacheEntry::WriteEngineHeader(Buffer& out)
{
    out.AddData(kEngineHeaderSize, kEngineTag);
}

bool CacheEntry::ReadContentLength(const String& replyHeader, uint32_t& length)
{
    // The number the request layer counted the reply against, read by its own reader.
    uint64_t announced = 0;
    if (!MessageBuilder::ParseHTTPMessage(replyHeader, MessageBuilder::kHTTPFieldContentLength, &announced) ||
        announced > UINT32_MAX)
        return false;
    length = static_cast<uint32_t>(announced);
    return true;
}

// Accepts one unsigned number with blanks or tabs around it: " 1200 " gives 1200, while an empty
// text, "-1" and "12a" are refused. The output is left untouched on failure.
bool CacheEntry::ParseDecimal(const String& text, uint32_t& value)
{
    const char* c = text.GetBuffer();
    while (*c == ' ' || *c == '\t')
        ++c;
    uint64_t number = 0;
    const char* digits = c;
    while (*c >= '0' && *c <= '9')
    {
        number = number * 10 + static_cast<uint64_t>(*c - '0');
        // Tested after each digit, so the 64-bit number cannot overflow on a long text. 4294967295
        // passes, 4294967296 does not.
        if (number > UINT32_MAX)
            return false;
        ++c;
    }
    if (c == digits)
        return false;
    while (*c == ' ' || *c == '\t')
        ++c;
    if (*c != '\0')
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// Rebuilds the header from the current fields and, with write set, queues a replacement of the
// whole file, since a header of another length shifts the data behind it. Without write it only
// records the new header size and returns false. Entries that carry no header return true at once.
bool CacheEntry::UpdateCacheHeader(int day, bool write)
{
    if (HasFlag(kFlagNoHeader) || GetKind() == kKindTemporary)
        return true;
    // Taken before SetHeaderSize overwrites it: the file on disk still has the old header. If that
    // was 24 bytes and the new one has 30, the data must be read from offset 24.
    const uint16_t previousSize = GetHeaderSize();
    HTTPHeader header;
    header.iDayStamp = static_cast<uint32_t>(day);
    header.sCacheName = sCacheName;
    header.sLastModified = sLastModified;
    header.sEntityTag = sEntityTag;
    header.sContentLength = sContentLength;
    Buffer bytes;
    WriteHTTPHeader(header, bytes);
    SetHeaderSize(static_cast<uint16_t>(bytes.GetDataSize()));
    if (!write)
        return false;

    FileManager* files = GetFileManager();
    if (!files || !files->PrewriteFile(sLocalPath))
        return false;
    ClearFlag(kFlagHeaderToWrite);
    SetFlag(kFlagWritePending);
    FileManager::FileEntry* queued = files->GetPrewroteFile(sLocalPath);
    if (!queued)
        return false;
    // Replaces the file instead of appending, and drops whatever data the queued entry already
    // held.
    queued->bAppend = 0;
    queued->oData.SetDataSize(0);
    oMutex.Lock();
    Buffer* first = aBuffers.GetCount() ? aBuffers[0] : nullptr;
    if (first && first->GetDataSize() > 0)
    {
        queued->oData.Reserve(bytes.GetDataSize() + first->GetDataSize());
        queued->oData.AddData(bytes.GetDataSize(), bytes.GetData());
        queued->oData.AddData(first->GetDataSize(), first->GetData());
    }
    else
    {
        // The data already on disk, behind the header it had so far.
        Buffer rest;
        if (FileUtils::FileExists(sLocalPath))
            rest.LoadFromFile(sLocalPath.GetBuffer(), previousSize, 0);
        queued->oData.Reserve(bytes.GetDataSize() + rest.GetDataSize());
        queued->oData.AddData(bytes.GetDataSize(), bytes.GetData());
        queued->oData.AddData(rest.GetDataSize(), rest.GetData());
    }
    oMutex.Unlock();
    bWroteData = true;
    // Marked ready last, once header and data are both in place.
    queued->SetReady(true);
    return true;
}

// Takes the validators from the cached file and checks that its length matches the one stored in
// the header. Run it before CheckCacheHeader, which compares the reply with these fields. The
// validators are taken over even when the length check then fails.
bool CacheEntry::LoadCacheHTTPHeader(const String& path)
{
    if (HasFlag(kFlagNoHeader) || GetKind() == kKindTemporary)
        return true;
    Buffer head;
    if (!ReadHead(path, head))
        return false;
    HTTPHeader header;
    const bool read = ReadHTTPHeader(head.GetData(), head.GetDataSize(), header);
    if (header.iSize)
        SetHeaderSize(header.iSize);
    if (!read)
        return false;
    sLastModified = header.sLastModified;
    sEntityTag = header.sEntityTag;
    if (header.sContentLength.IsEmpty())
        return true;
    uint32_t fileSize = 0;
    if (!FileUtils::GetFileSize(path, fileSize))
        return false;
    sContentLength = header.sContentLength;
    uint32_t length = 0;
    // A header of 24 bytes with a stored length of "1200" needs a file of 1224 bytes; a shorter,
    // truncated file is refused. The fileSize comparison comes first because the unsigned
    // subtraction would otherwise wrap around.
    if (!ParseDecimal(header.sContentLength, length) || fileSize < header.iSize || length != fileSize - header.iSize)
        return false;
    iDayStamp = header.iDayStamp;
    return true;
}

bool CacheEntry::LoadCacheEngineHeader(const String& path)
{
    if (HasFlag(kFlagNoHeader) || GetKind() == kKindTemporary)
        return true;
    Buffer head;
    const bool read = ReadHead(path, head);
    // Set even when the tag does not match, because the size of this header is fixed and does not
    // depend on what was read.
    SetHeaderSize(kEngineHeaderSize);
    return read && ReadEngineHeader(head.GetData(), head.GetDataSize());
}

// Decides whether the cached copy matches the reply, and replaces the stored validators with the
// reply's even on a mismatch, so that a header written later describes the new content. A second
// call for the same reply would therefore compare the new values with themselves. With an empty
// reply, having any stored validator is enough.
bool CacheEntry::CheckCacheHeader(const String& replyHeader)
{
    if (HasFlag(kFlagNoHeader) || GetKind() == kKindTemporary)
        return true;
    SetFlag(kFlagHeaderChecked);
    bool valid = true;
    if (!replyHeader.IsEmpty())
    {
        // The Content-Length of a partial reply covers just the part sent, so it is neither
        // compared with the stored length nor allowed to replace it.
        const bool partial = replyHeader.FindFirst("Partial Content") != String::kNone;
        String value;
        if (MessageBuilder::FindHTTPField(replyHeader, "Last-Modified", value))
        {
            valid = value.CompareFast(sLastModified) == 0 || (value.IsEmpty() && sLastModified.IsEmpty());
            sLastModified = value;
        }
        if (MessageBuilder::FindHTTPField(replyHeader, "ETag", value))
        {
            // An ETag that was not stored before is no mismatch: it is adopted and the other
            // fields decide.
            if (!sEntityTag.IsEmpty())
                valid = valid && value.CompareFast(sEntityTag) == 0;
            sEntityTag = value;
        }
        if (!partial)
        {
            if (!MessageBuilder::FindHTTPField(replyHeader, "Content-Length", value))
                valid = false;
            else
            {
                valid = valid && value.CompareFast(sContentLength) == 0;
                sContentLength = value;
                uint32_t fileSize = 0;
                uint32_t length = 0;
                // Matching texts are not enough: the file must exist and hold exactly the
                // announced bytes behind its header. The check against the header size keeps the
                // subtraction from wrapping.
                if (valid)
                    valid = FileUtils::FileExists(sLocalPath) && FileUtils::GetFileSize(sLocalPath, fileSize) &&
                            ReadContentLength(replyHeader, length) && fileSize >= GetHeaderSize() &&
                            length == fileSize - GetHeaderSize();
            }
        }
    }
    return valid && (!sLastModified.IsEmpty() || !sEntityTag.IsEmpty() || !sContentLength.IsEmpty());
}

// ---------------------------------------------------------------------------------
// Writing and handing over

FileManager::FileEntry* CacheEntry::GetWriterEntry()
{
    if (pWriterEntry)
        return pWriterEntry;
    if (!GetFileManager() || !Memory::Alloc(pWriterEntry, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        return nullptr;
    pWriterEntry->sName = sLocalPath;
    pWriterEntry->bCallerOwned = 1;
    pWriterEntry->bInvalid = 1;
    return pWriterEntry;
}

// Copies the waiting buffers into the writer entry and queues it as one append. It returns false
// when the previous write is still busy, nothing waits, the size exceeds 32 bits, or the storage
// or queue is refused; the buffers then stay as they were.
bool CacheEntry::QueueBufferedData()
{
    FileManager* files = GetFileManager();
    FileManager::FileEntry* writer = files ? GetWriterEntry() : nullptr;
    if (!writer || !writer->bInvalid)
        return false;
    const uint64_t size = GetBufferedSize();
    if (size == 0 || size > UINT32_MAX)
        return false;
    // The write's storage grows by doubling, up to what one write usually holds, and is
    // kept between writes: a download reallocates it a few times, not once per write.
    const uint64_t capacity = writer->oData.GetCapacity();
    const uint64_t doubled = std::min<uint64_t>(2 * capacity, kUnwrittenLimit + kBufferSize);
    // With a capacity of 100, 150 waiting bytes reserve 200 and 500 waiting bytes reserve 500, as
    // long as the upper limit is larger than the doubled value.
    if (capacity < size && !writer->oData.Reserve(static_cast<uint32_t>(std::max(size, doubled))))
        return false;
    writer->oData.SetDataSize(0);
    oMutex.Lock();
    for (uint32_t i = 0; i < aBuffers.GetCount(); ++i)
        if (aBuffers[i])
            writer->oData.AddData(aBuffers[i]->GetDataSize(), aBuffers[i]->GetData());
    oMutex.Unlock();
    writer->sName = sLocalPath;
    // The header, or earlier data, is already on its way: this data follows it.
    writer->bAppend = 1;
    writer->SetReady(true);
    if (!files->AddPrewriteFile(writer))
    {
        // Back to idle, so that a later call can try again with the same data.
        writer->bInvalid = 1;
        return false;
    }
    oMutex.Lock();
    const uint32_t count = aBuffers.GetCount();
    // Buffers are released only after the file manager has accepted the copy. The last one is kept
    // and emptied, so MakeLastBuffer can hand it out again without an allocation.
    for (uint32_t i = 0; i + 1 < count; ++i)
        if (aBuffers[i])
            Memory::Free(aBuffers[i], true);
    if (count > 1)
        aBuffers.RemoveAt(0, count - 1);
    if (aBuffers.GetCount() && aBuffers[0])
        aBuffers[0]->SetDataSize(0);
    oMutex.Unlock();
    iQueuedSize = static_cast<uint32_t>(size);
    bWroteData = true;
    SetFlag(kFlagWritePending);
    return true;
}

void CacheEntry::ReleaseWriterStorage()
{
    // A busy entry must keep its storage, because the queued write still needs those bytes.
    if (!pWriterEntry || !pWriterEntry->bInvalid)
        return;
    pWriterEntry->oData.SetDataSize(0);
    pWriterEntry->oData.FreeExtra();
    iQueuedSize = 0;
}

// Turns a failed write into a failed download. Clearing bWriteFailed makes it report once, and
// clearing bWroteData keeps CheckWrittenSize from measuring the file deleted here. The idle test
// comes first, as the result counts only once the write has ended.
bool CacheEntry::TakeWriteFailure()
{
    if (!pWriterEntry || !pWriterEntry->bInvalid || !pWriterEntry->bWriteFailed)
        return false;
    pWriterEntry->bWriteFailed = 0;
    Log::WarningF(kLogCategoryLoading, "Cache : could not write '%s' : the download failed", sLocalPath.GetBuffer());
    FreeBuffers();
    Fail();
    bWroteData = false;
    if (FileManager* files = GetFileManager())
        files->InvalidateEntry(sLocalPath);
    FileUtils::DeleteFile(sLocalPath);
    return true;
}

// Compares the file with header plus received bytes: a 24-byte header and 1200 bytes of progress
// need 1224 on disk. On a mismatch the download fails and the file is deleted. Clearing bWroteData
// limits this to one check after writing, and the sum is 64-bit so that it cannot overflow.
bool CacheEntry::CheckWrittenSize()
{
    if (!bWroteData)
        return true;
    bWroteData = false;
    if (IsKept() || HasFlag(kFlagNoHeader))
        return true;
    uint32_t size = 0;
    const uint64_t expected = static_cast<uint64_t>(GetHeaderSize()) + GetProgress();
    if (FileUtils::GetFileSize(sLocalPath, size) && size == expected)
        return true;
    Log::WarningF(kLogCategoryLoading, "Cache : '%s' was not written whole : the download failed",
                  sLocalPath.GetBuffer());
    Fail();
    if (FileManager* files = GetFileManager())
        files->InvalidateEntry(sLocalPath);
    FileUtils::DeleteFile(sLocalPath);
    return false;
}

// True means that data is still on its way and the caller should ask again. One call queues the
// buffers; a later one, after the file manager is done, clears the pending flag, drops the emptied
// buffer, frees the writer's storage and returns false.
bool CacheEntry::WriteFile()
{
    FileManager* files = GetFileManager();
    if (HasFlag(kFlagWritePending) && (!files || !files->IsFilePrewriting(sLocalPath)))
        ClearFlag(kFlagWritePending);
    if (TakeWriteFailure())
        return HasFlag(kFlagWritePending);
    // Kept entries are never written; their buffers may be in a reader's hands.
    if (IsKept())
        return HasFlag(kFlagWritePending);
    if (aBuffers.GetCount() == 0 || !aBuffers[0])
    {
        if (!HasFlag(kFlagWritePending))
            ReleaseWriterStorage();
        return HasFlag(kFlagWritePending);
    }

    oMutex.Lock();
    // QueueBufferedData leaves an emptied buffer at the front. It is removed here, or the list
    // would never count as empty.
    while (aBuffers.GetCount() && aBuffers[0] && aBuffers[0]->GetDataSize() == 0)
    {
        Memory::Free(aBuffers[0], true);
        aBuffers.RemoveAt(0, 1);
    }
    const bool empty = aBuffers.GetCount() == 0 || !aBuffers[0] || aBuffers[0]->GetDataSize() == 0;
    oMutex.Unlock();
    if (HasFlag(kFlagWritePending))
        return true;
    if (empty)
    {
        ReleaseWriterStorage();
        return false;
    }
    // Whatever waits goes out in one write; while the previous one is queued it waits.
    QueueBufferedData();
    // Also true when queuing failed: the data remains in the buffers and the next call tries
    // again.
    return true;
}

// False covers both "not yet" and "failed". GetProgressRatio treats a false result as final for
// packs, whereas other kinds are simply asked again at the next query.
bool CacheEntry::LoadFile()
{
    if (!HasFlag(kFlagComplete) || WriteFile())
        return false;
    FileManager* files = GetFileManager();
    switch (GetKind())
    {
    case kKindPack:
    {
        EngineCore::PakFile* pak = nullptr;
        if (!Memory::Alloc(pak, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
            return false;
        if (!pak->LoadPakFile(sLocalPath, false, nullptr, String(), GetHeaderSize()))
        {
            Log::WarningF(kLogCategoryLoading, "Packfile : %s failed to load from cache", sCacheName.GetBuffer());
            Memory::Free(pak, true);
            return false;
        }
        Log::MessageF(kLogCategoryLoading, "Packfile : %s loaded from cache", sCacheName.GetBuffer());
        // The pack answers for the paths below its address without ".zqk".
        const uint32_t length = sCacheName.GetLength();
        // Cuts the last four characters whatever they are: "maps.zqk" becomes "maps". Names
        // shorter than four give an empty name instead of a negative count.
        pak->SetName(length >= 4 ? sCacheName.Left(length - 4) : String());
        if (!files)
        {
            // Without a file manager nothing can read from the pack.
            Memory::Free(pak, true);
            return true;
        }
        files->AddPakFile(pak);
        pak->SetUsePakSystem(true);
        return true;
    }
    case kKindTemporary:
    case kKindStream:
        return true;
    default:
        break;
    }
    if (!files)
        return true;
    // The flag remembers an accepted request, so later queries wait for it instead of starting
    // another. If the request is refused the flag stays clear, and the file counts as loaded
    // without a preload.
    if (!HasFlag(kFlagPreloadRequested))
        ChangeFlag(kFlagPreloadRequested, files->PreloadFile(sLocalPath));
    return !(HasFlag(kFlagPreloadRequested) && files->IsFilePreloading(sLocalPath));
}

// ---------------------------------------------------------------------------------
// The game entry

CacheGameEntry::~CacheGameEntry()
{
    for (uint32_t i = 0; i < hFiles.GetCount(); ++i)
        if (CacheFileEntry* entry = *hFiles.GetAt(i))
            Memory::Free(entry, true);
    hFiles.RemoveAll(true);
}

CacheFileEntry* CacheGameEntry::GetCacheFile(const String& name)
{
    CacheFileEntry** entry = hFiles.Get(name);
    return entry ? *entry : nullptr;
}

const CacheFileEntry* CacheGameEntry::GetCacheFile(const String& name) const
{
    CacheFileEntry* const* entry = hFiles.Get(name);
    return entry ? *entry : nullptr;
}

CacheFileEntry* CacheGameEntry::GetCacheFileAt(uint32_t index) const
{
    return index < hFiles.GetCount() ? *hFiles.GetAt(index) : nullptr;
}

// Takes over the entry on success and frees the one it replaces, so pointers to the old entry
// become invalid. Setting the same pointer again frees nothing. On false the entry was not stored
// and remains with the caller.
bool CacheGameEntry::SetCacheFile(const String& name, CacheFileEntry* entry)
{
    if (CacheFileEntry** present = hFiles.Get(name))
    {
        if (*present != entry)
            Memory::Free(*present, true);
        *present = entry;
        return true;
    }
    return hFiles.Add(name, entry);
}

void CacheGameEntry::RemoveCacheFile(const String& name)
{
    // Looked up before the removal, as the map holds the pointer needed to free the entry.
    CacheFileEntry* entry = GetCacheFile(name);
    hFiles.Remove(name);
    if (entry)
        Memory::Free(entry, true);
}

} // namespace Quarrion::ClientCore
