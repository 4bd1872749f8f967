#include "EngineCore/LowLevel/Resource/PakFile.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Resource/PakFileFormat.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace Quarrion::EngineCore
{

using namespace PakFileFormat;

namespace
{

// deflate never produces more than 1032 bytes per input byte; a zlib stream adds a
// few bytes of framing, which the slack covers.
constexpr uint64_t kDeflateMaxExpansion = 1032;
constexpr uint64_t kDeflateSlack = 64;
// NRV2B has no such bound (a match length costs only the logarithm of its size), so
// the directory's claim for the old UCL entries is believed up to this much.
constexpr uint64_t kMaxUCLUncompressedSize = 0x10000000;
// The first output tried for an NRV2B entry, when four times its stored size is less.
constexpr uint64_t kUCLFirstOutputSize = 65536;

// Serialises the reads of packs that were opened without a file manager (tools, the
// builder's checks), which no second thread reads anyway.
Thread::Mutex oStandaloneReadMutex;

Thread::Mutex& GetReadMutex()
{
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    return manager ? manager->GetPakReadMutex() : oStandaloneReadMutex;
}

// Reads the header at baseOffset; false when it does not fit the file, its label
// length is not 8 or its directory reaches past the end of the file.
bool ReadPackHead(FILE* file, uint32_t baseOffset, uint32_t fileSize, Head& head)
{
    uint8_t bytes[kHeaderSize];
    if (uint64_t(baseOffset) + kHeaderSize > fileSize || __FREAD(bytes, 1, kHeaderSize, file, baseOffset) != kHeaderSize)
        return false;
    if (!DecodeHead(bytes, head))
        return false;
    return head.iHeadSize >= kHeaderSize && uint64_t(baseOffset) + head.iHeadSize <= fileSize;
}

// Reads the directory behind the header, unscrambles it and checks its CRC.
bool ReadPackDirectory(FILE* file, uint32_t baseOffset, const Head& head, bool isZQE, Buffer& directory)
{
    uint32_t size = head.iHeadSize - kHeaderSize;
    directory.SetDataSize(0);
    if (size > 0)
    {
        if (!directory.Reserve(size) || __FREAD(directory.GetData(), 1, size, file, baseOffset + kHeaderSize) != size)
            return false;
        directory.SetDataSize(size);
    }
    uint8_t key[kKeyLength];
    MakeKey(head.iCheck, key);
    directory.ApplyKey(kKeyLength, key, 0, size, 0);
    if (!ChecksDirectory(head.iVersion))
        return true;
    uint32_t check = Crc32::Compute(size, directory.GetData()) + (isZQE ? PakFile::kZQECheckConstant : 0);
    return check == head.iCheck;
}

// Calls visit on each of the count records of the directory. False as soon as a
// record does not fit the directory or its data does not lie inside the file.
template <typename Visit>
bool WalkRecords(const Buffer& directory, uint32_t count, uint32_t dataStart, uint32_t fileSize, Visit visit)
{
    uint32_t position = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Record record;
        if (!DecodeRecord(directory.GetData(), directory.GetDataSize(), position, record))
            return false;
        if (uint64_t(dataStart) + record.iOffset + record.iSize > fileSize)
            return false;
        visit(record);
    }
    return true;
}

// The search for the game file while a pack loads: the first record whose name ends
// with the suffix and holds more than the prefix gives the text between the two, less
// the separator in front of the suffix.
class FoundNameSearch
{
public:
    FoundNameSearch(String* foundName, const String& suffix)
        : pFoundName(foundName), sSuffix(suffix), iPrefixLength(foundName ? foundName->GetLength() : 0)
    {
    }

    void Offer(const Record& record)
    {
        if (!pFoundName || bFound)
            return;
        uint32_t suffixLength = sSuffix.GetLength();
        if (record.iNameLength < suffixLength ||
            std::memcmp(record.pName + record.iNameLength - suffixLength, sSuffix.GetBuffer(), suffixLength) != 0)
            return;
        // A name too short to hold the prefix, the separator and the suffix names no
        // game: it is passed over, and a later record may still match.
        if (uint64_t(iPrefixLength) + 1 + suffixLength > record.iNameLength)
            return;
        pFoundName->Empty();
        pFoundName->AddData(record.iNameLength - iPrefixLength - 1 - suffixLength, record.pName + iPrefixLength);
        Log::MessageF(kLogCategoryDebug, "Found entry for : %s", pFoundName->GetBuffer());
        bFound = true;
    }

private:
    String* pFoundName;
    const String& sSuffix;
    uint32_t iPrefixLength;
    bool bFound = false;
};

// The decimal text of a name's CRC-32: the directory's key.
String MakeEntryKey(uint32_t crc)
{
    return String(crc, 10);
}

// Fills the empty table of a pack's entries from its directory's records, in file order;
// of records with the same key the first is kept.
void FillEntries(const Array<Record>& records, StringHashTable<PakFile::PakFileEntry>& table)
{
    // The table is filled in key order in one pass: inserting each entry at its sorted
    // place would move the table for every entry of a directory not in key order, which
    // packs from the download cache may be.
    const uint32_t count = records.GetCount();
    Array<uint64_t> order; // the name's CRC above the record's index
    Array<uint8_t> uniqueCRC;
    if (order.AddEmpty(count, false) == Array<uint64_t>::kInvalidIndex ||
        uniqueCRC.AddEmpty(count, false) == Array<uint8_t>::kInvalidIndex)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Record& record = records[i];
        // The key is the CRC of the name as text, up to a NUL it may hold.
        uint32_t nameCRC =
            Crc32::Compute(static_cast<uint32_t>(strnlen(record.pName, record.iNameLength)), record.pName);
        order[i] = (uint64_t(nameCRC) << 32) | i;
    }
    // The decimal keys order as their numbers do (shorter text first), so sorting the
    // numbers sorts the keys; among equal keys the first record comes first and is kept.
    std::sort(order.begin(), order.end());
    Array<uint8_t> kept;
    if (kept.AddEmpty(count, false) == Array<uint8_t>::kInvalidIndex)
        return;
    for (uint32_t k = 0; k < count; ++k)
        kept[static_cast<uint32_t>(order[k])] = k == 0 || (order[k] >> 32) != (order[k - 1] >> 32);

    // The unique-CRC flag is the reader's own finding, whatever the file says: an entry's
    // stored CRC identifies its content unless an entry kept before it in directory
    // order has the same CRC at another data offset. The records are sorted once by
    // stored CRC, then directory order, and each run of one CRC walked in that order.
    Array<uint64_t> byCRC; // the stored CRC above the record's index
    if (byCRC.AddEmpty(count, false) == Array<uint64_t>::kInvalidIndex)
        return;
    for (uint32_t i = 0; i < count; ++i)
        byCRC[i] = (uint64_t(records[i].iCRC) << 32) | i;
    std::sort(byCRC.begin(), byCRC.end());
    uint32_t end = 0;
    for (uint32_t start = 0; start < count; start = end)
    {
        end = start + 1;
        while (end < count && (byCRC[end] >> 32) == (byCRC[start] >> 32))
            ++end;
        // The offset of the first kept entry of the run, and whether a later kept one
        // had another.
        bool noted = false;
        bool severalOffsets = false;
        uint32_t firstOffset = 0;
        for (uint32_t k = start; k < end; ++k)
        {
            const uint32_t i = static_cast<uint32_t>(byCRC[k]);
            const uint32_t offset = records[i].iOffset;
            uniqueCRC[i] = !noted || (!severalOffsets && firstOffset == offset);
            if (!kept[i])
                continue;
            if (!noted)
            {
                noted = true;
                firstOffset = offset;
            }
            else
                severalOffsets = severalOffsets || firstOffset != offset;
        }
    }

    Array<String>& keys = table.GetKeys();
    Array<PakFile::PakFileEntry>& entries = table.GetValues();
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint32_t i = static_cast<uint32_t>(order[k]);
        if (!kept[i])
            continue;
        const Record& record = records[i];
        PakFile::PakFileEntry entry;
        entry.sName.AddData(record.iNameLength, record.pName);
        entry.iOffset = record.iOffset;
        entry.iSize = record.iSize;
        entry.iUncompressedSize = record.iUncompressedSize;
        entry.iCRC = record.iCRC;
        entry.iFlags = record.iFlags & ~PakFile::kEntryFlagUniqueCRC;
        if (uniqueCRC[i])
            entry.iFlags |= PakFile::kEntryFlagUniqueCRC;
        // Both arrays stay paired when memory runs out.
        if (keys.Add(MakeEntryKey(static_cast<uint32_t>(order[k] >> 32))) == Array<String>::kInvalidIndex)
            return;
        if (entries.Add(entry) == Array<PakFile::PakFileEntry>::kInvalidIndex)
        {
            keys.RemoveAt(keys.GetCount() - 1, 1);
            return;
        }
    }
}

// The name's characters after the work path, when it begins with it.
const char* SkipWorkPath(const char* name, uint32_t length)
{
    // Packs are also read on the file manager's worker: the work path is compared
    // under its lock.
    return name + Kernel::GetInstance()->GetWorkPathPrefixLength(name, length);
}
}

PakFile::PakFile() = default;

void PakFile::SetName(const String& name)
{
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    if (manager)
        manager->LockPakFiles();
    sName = name;
    if (manager)
        manager->UnlockPakFiles();
}

PakFile::~PakFile()
{
    Close();
}

bool PakFile::LoadPakFile(const String& path, bool isZQE, String* foundName, String suffix, uint32_t baseOffset)
{
    if (path.IsEmpty())
        return false;
    // One object holds one pack for its whole life.
    assert(!pFile);
    if (pFile)
        return false;
    sName = path;
    pFile = std::fopen(path.GetBuffer(), "rb");
    if (!pFile)
        return false;
    iBaseOffset = baseOffset;
    iFileSize = __FSIZE(pFile);

    Head head;
    if (!ReadPackHead(pFile, iBaseOffset, iFileSize, head))
        return false;
    iVersion = head.iVersion;
    iFlags = head.iVersion & 0xF0;
    iCRC = head.iCheck;
    iDataOffset = iBaseOffset + head.iHeadSize;
    Buffer directory;
    if (!ReadPackDirectory(pFile, iBaseOffset, head, isZQE, directory))
        return false;

    FoundNameSearch search(foundName, suffix);
    Array<Record> records;
    bool walked = WalkRecords(directory, head.iEntryCount, iDataOffset, iFileSize, [&](const Record& record) {
        search.Offer(record);
        records.Add(record);
    });
    FillEntries(records, hEntries);
    return walked;
}

bool PakFile::IsValid(const String& path, bool isZQE, uint32_t baseOffset)
{
    if (path.IsEmpty())
        return false;
    FILE* file = std::fopen(path.GetBuffer(), "rb");
    if (!file)
        return false;
    uint32_t fileSize = __FSIZE(file);
    Head head;
    Buffer directory;
    bool valid = ReadPackHead(file, baseOffset, fileSize, head) &&
                 ReadPackDirectory(file, baseOffset, head, isZQE, directory) &&
                 WalkRecords(directory, head.iEntryCount, baseOffset + head.iHeadSize, fileSize, [](const Record &) {});
    std::fclose(file);
    return valid;
}

const PakFile::PakFileEntry* PakFile::FindEntry(const char* name, uint32_t length, bool tryConverted) const
{
    const char* relative = SkipWorkPath(name, length);
    uint32_t crc = Crc32::Compute(relative);
    uint32_t index;
    if (hEntries.SearchIndex(MakeEntryKey(crc), index))
        return hEntries.GetAt(index);
    if (!tryConverted)
        return nullptr;
    String converted(relative);
    ConvertToValidFileName(converted);
    uint32_t convertedCRC = Crc32::Compute(converted.GetBuffer());
    if (convertedCRC != crc && hEntries.SearchIndex(MakeEntryKey(convertedCRC), index))
        return hEntries.GetAt(index);
    return nullptr;
}

bool PakFile::ReadStored(const PakFileEntry& entry, uint32_t offset, uint32_t length, Buffer& out, uint32_t at) const
{
    assert(at <= out.GetDataSize() && uint64_t(offset) + length <= entry.iSize);
    out.SetDataSize(at);
    if (length == 0)
        return true;
    if (!pFile || uint64_t(at) + length > Buffer::kMaxCapacity || !out.Reserve(at + length))
        return false;
    // Inside the file: LoadPakFile checked every entry against the file's size.
    uint32_t position = iDataOffset + entry.iOffset + offset;
    Thread::Mutex& mutex = GetReadMutex();
    mutex.Lock();
    size_t read = __FREAD(out.GetData() + at, 1, length, pFile, position);
    mutex.Unlock();
    if (read != length)
        return false;
    out.SetDataSize(at + length);
    return true;
}

void PakFile::Unscramble(const PakFileEntry& entry, Buffer& out, uint32_t at, uint32_t count, bool head) const
{
    uint8_t key[kKeyLength];
    MakeKey(iCRC, key);
    uint32_t phase = head ? 0 : EntryPhase(iVersion, entry.iOffset, GetDirectorySize());
    out.ApplyKey(kKeyLength, key, at, count, phase);
}

uint32_t PakFile::GetUncompressedCap(const PakFileEntry& entry) const
{
    uint64_t cap = UsesZLib(iVersion) ? entry.iSize * kDeflateMaxExpansion + kDeflateSlack : kMaxUCLUncompressedSize;
    cap = std::min<uint64_t>(cap, Buffer::kMaxCapacity - 1);
    return static_cast<uint32_t>(std::min<uint64_t>(entry.iUncompressedSize, cap));
}

bool PakFile::Decompress(const PakFileEntry& entry, const uint8_t* source, uint32_t size, Buffer& out,
                         bool grow) const
{
    const uint32_t cap = GetUncompressedCap(entry);
    if (UsesZLib(iVersion))
    {
        if (grow && !out.Reserve(cap + 1))
            return false;
        uint32_t produced = out.GetCapacity();
        return Compressor::DecompressZLIB(source, size, out.GetData(), &produced) && out.SetDataSize(produced);
    }
    // An NRV2B stream bounds nothing, and the directory's claim may be far beyond what
    // the data holds: the output starts small and doubles each time the decoder runs
    // out of room, up to the cap.
    uint64_t capacity = std::min<uint64_t>(cap, std::max<uint64_t>(uint64_t(size) * 4, kUCLFirstOutputSize));
    for (;;)
    {
        if (grow && !out.Reserve(static_cast<uint32_t>(capacity) + 1))
            return false;
        uint32_t produced = out.GetCapacity();
        bool targetTooSmall = false;
        if (Compressor::DecompressUCL(source, size, out.GetData(), &produced, &targetTooSmall))
            return out.SetDataSize(produced);
        if (!grow || !targetTooSmall || capacity >= cap)
            return false;
        capacity = std::min<uint64_t>(cap, capacity * 2);
    }
}

bool PakFile::OpenFile(const String& name, Buffer* out, uint32_t& uncompressedSize, uint32_t offset, uint32_t length)
{
    if (!out || !bUsePakSystem)
        return false;
    const PakFileEntry* entry = FindEntry(name.GetBuffer(), name.GetLength(), true);
    if (!entry)
        return false;
    bool read;
    if ((offset == 0 && length == 0) || !ServesPieces(iVersion))
        read = ReadWhole(*entry, *out, nullptr);
    else if (offset == 0)
        read = ReadHead(*entry, length, *out);
    else
        read = ReadRange(*entry, offset, length, *out);
    if (read)
        uncompressedSize = entry->iUncompressedSize;
    return read;
}

bool PakFile::ReadWhole(const PakFileEntry& entry, Buffer& out, Buffer* scratch) const
{
    bool stream = (entry.iFlags & kEntryFlagStream) != 0;
    // A stream entry is stored as it is: its bytes go straight to out.
    Buffer local;
    Buffer& stored = stream ? out : (scratch ? *scratch : local);
    if (!ReadStored(entry, 0, entry.iSize, stored, 0))
        return false;
    Unscramble(entry, stored, 0, ScrambledLength(stream, entry.iSize, kStreamScrambledSize), false);
    if (Crc32::Compute(entry.iSize, stored.GetData()) != entry.iCRC)
        return false;
    if (stream)
        return true;
    // The thread's own output is filled within its capacity; otherwise out grows for
    // what the data decompresses to, which the directory cannot inflate.
    out.SetDataSize(0);
    if (Decompress(entry, stored.GetData(), entry.iSize, out, !scratch))
        return true;
    if (!scratch)
        Log::Message(kLogCategoryNone, "Decompression failed - file must be corrupted");
    return false;
}

bool PakFile::ReadHead(const PakFileEntry& entry, uint32_t length, Buffer& out) const
{
    uint32_t count = std::min(entry.iSize, length);
    if (count == 0 || !ReadStored(entry, 0, count, out, 0))
        return false;
    Unscramble(entry, out, 0, std::min(count, kStreamScrambledSize), true);
    return true;
}

bool PakFile::ReadRange(const PakFileEntry& entry, uint32_t offset, uint32_t length, Buffer& out) const
{
    // The bytes past the scrambled head are plain, so a range is a copy.
    if (offset <= kStreamScrambledSize || length == 0 || offset >= entry.iSize)
        return false;
    uint32_t count = std::min(entry.iSize - offset, length);
    return ReadStored(entry, offset, count, out, out.GetDataSize());
}

bool PakFile::StaticOpenFile(const StaticString<1024>& name, Buffer* out, uint32_t offset, uint32_t length)
{
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    if (!out || !manager || !bUsePakSystem)
        return false;
    Buffer& scratch = manager->GetPakReadBuffer();
    if (scratch.GetCapacity() <= kStaticReadLimit)
        return false;
    const PakFileEntry* entry = FindEntry(name.GetBuffer(), name.GetLength(), false);
    if (!entry)
        return false;
    if (offset == 0 && length == 0)
    {
        if (uint64_t(entry->iSize) + 1 > kStaticReadLimit || uint64_t(entry->iUncompressedSize) + 1 > kStaticReadLimit)
            return false;
        // The scratch buffer is big enough for the entry, so nothing is reserved; a
        // stream entry needs room in out itself.
        if ((entry->iFlags & kEntryFlagStream) && out->GetCapacity() < entry->iSize)
            return false;
        return ReadWhole(*entry, *out, &scratch);
    }
    if (offset == 0)
        return ReadHead(*entry, length, *out);
    return ReadRange(*entry, offset, length, *out);
}

uint32_t PakFile::GetCRCFile(const String& name) const
{
    if (!bUsePakSystem)
        return 0;
    const PakFileEntry* entry = FindEntry(name.GetBuffer(), name.GetLength(), true);
    return entry && (entry->iFlags & kEntryFlagUniqueCRC) ? entry->iCRC : 0;
}

void PakFile::ConvertToValidFileName(String& name)
{
    name.Replace('\\', '/');
    uint32_t length = name.GetLength();
    if (length > 0 && name.GetBuffer()[length - 1] == '/')
        name.RemoveData(length - 1, 1);
}

void PakFile::Close()
{
    if (FileManager* manager = Kernel::GetInstance()->GetFileManager())
        manager->RemovePakFile(this);
    hEntries.RemoveAll(true);
    if (pFile)
    {
        std::fclose(pFile);
        pFile = nullptr;
    }
    Log::MessageF(kLogCategoryNone, "Closed PAK '%s'", sName.GetBuffer());
}

} // namespace Quarrion::EngineCore
