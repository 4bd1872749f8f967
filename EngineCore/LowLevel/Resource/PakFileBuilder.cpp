// The writing side of PakFile: listing files and building a pack from them.
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/PakFileFormat.h"
#include "Platform/FileSystem.h"
#include "Platform/TemporaryFolder.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore
{

using namespace PakFileFormat;

namespace
{

// Masks the staged files, so that the plain content of a game never sits in the
// temporary folder. It never reaches the pack.
constexpr uint8_t kStagingMaskKey[kKeyLength] = {0x5B, 0xC3, 0x1E, 0x97};

// The CRC-32 table entry of a byte: the register after shifting the byte through
// eight rounds of the reflected polynomial.
uint32_t CRCTableEntry(uint32_t byte)
{
    uint32_t value = byte;
    for (int round = 0; round < 8; ++round)
        value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    return value;
}

// The byte whose table entry has the given top byte (each top byte occurs once).
uint32_t CRCTableIndexOfTopByte(uint32_t top)
{
    for (uint32_t byte = 0; byte < 256; ++byte)
        if (CRCTableEntry(byte) >> 24 == top)
            return byte;
    return 0;
}

// Appends the four bytes that make the CRC-32 of the whole buffer equal target. Each
// CRC step shifts the register right by a byte and XORs a table entry chosen by the
// low byte; the entry alone decides the top byte, so the steps can be run backwards
// from the wanted register to the present one, which leaves the four bytes to add.
bool AppendCRCForcingBytes(Buffer& bytes, uint32_t target)
{
    uint32_t present = ~Crc32::Compute(bytes.GetDataSize(), bytes.GetData());
    uint32_t wanted = ~target;
    for (int step = 0; step < 4; ++step)
    {
        uint32_t index = CRCTableIndexOfTopByte(wanted >> 24);
        wanted = ((wanted ^ CRCTableEntry(index)) << 8) | index;
    }
    uint8_t forcing[4];
    StoreU32(forcing, wanted ^ present);
    return bytes.AddData(4, forcing);
}

// Reads the file to pack into content. A file that cannot be read is packed empty,
// with a warning; false, with an error, for one too large for the pack's 32-bit sizes.
bool LoadSource(const String& name, Buffer& content)
{
    String path = Kernel::GetInstance()->GetWorkPath();
    path += name;
    Platform::FileStatus status;
    if (Platform::GetFileStatus(path.GetBuffer(), status) &&
        status.iSize + status.iSize / 1000 + 32 > Buffer::kMaxCapacity)
    {
        Log::ErrorF(kLogCategoryImportExport, "File too large for a package: '%s'", path.GetBuffer());
        return false;
    }
    if (!content.LoadFromFile(path.GetBuffer(), 0, 0))
    {
        content.SetDataSize(0);
        Log::WarningF(kLogCategoryImportExport, "Could not read file '%s': packed as an empty file", path.GetBuffer());
    }
    return true;
}

bool AppendEntryRecord(Buffer& directory, const PakFile::PakFileEntry& entry)
{
    Record record;
    record.pName = entry.sName.GetBuffer();
    record.iNameLength = entry.sName.GetLength();
    record.iOffset = entry.iOffset;
    record.iSize = entry.iSize;
    record.iUncompressedSize = entry.iUncompressedSize;
    record.iCRC = entry.iCRC;
    record.iFlags = entry.iFlags;
    if (AppendRecord(directory, record))
        return true;
    Log::ErrorF(kLogCategoryImportExport, "Not enough memory for the package directory at '%s'", record.pName);
    return false;
}
}

// The private folder in which BuildPakFile stages each entry's stored bytes, masked,
// under the decimal text of the entry's index, until the directory is written.
// Removed with everything staged in it when the object goes.
class PakFile::StagingFolder
{
public:
    StagingFolder() = default;
    ~StagingFolder() { Remove(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Create()
    {
        std::string path;
        if (!Platform::MakeTemporaryFolder("QuarrionPack-", path))
            return false;
        sPath = path.c_str();
        sPath += "/";
        return true;
    }

    // Masks bytes in place and writes them as entry index.
    bool Write(uint32_t index, Buffer& bytes)
    {
        bytes.ApplyKey(kKeyLength, kStagingMaskKey, 0, bytes.GetDataSize(), 0);
        iEnd = std::max(iEnd, index + 1);
        return bytes.DumpToFile(GetPath(index).GetBuffer());
    }

    // Reads entry index back, unmasked; false unless exactly size bytes come.
    bool Read(uint32_t index, uint32_t size, Buffer& bytes) const
    {
        bytes.SetDataSize(0);
        if (!bytes.LoadFromFile(GetPath(index).GetBuffer(), 0, 0) || bytes.GetDataSize() != size)
            return false;
        bytes.ApplyKey(kKeyLength, kStagingMaskKey, 0, size, 0);
        return true;
    }

    void Remove()
    {
        if (sPath.IsEmpty())
            return;
        for (uint32_t index = 0; index < iEnd; ++index)
            std::remove(GetPath(index).GetBuffer());
        String folder = sPath;
        PakFile::ConvertToValidFileName(folder);
        Platform::RemoveEmptyFolder(folder.GetBuffer());
        sPath.Empty();
        iEnd = 0;
    }

private:
    String GetPath(uint32_t index) const { return sPath + String(index, 10); }

    String sPath;
    // One past the highest index staged.
    uint32_t iEnd = 0;
};

bool PakFile::AddFile(const String& path, bool stream)
{
    String name = path;
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    if (!workPath.IsEmpty() && path.BeginsBy(workPath))
        name = String(path.GetBuffer() + workPath.GetLength());
    String key(Crc32::Compute(name.GetBuffer()), 10);
    if (const PakFileEntry* present = hEntries.Get(key))
    {
        if (present->sName == name.GetBuffer())
            return true;
        Log::ErrorF(kLogCategoryImportExport, "Cannot add '%s' to package: its key %s is taken by '%s'",
                    name.GetBuffer(), key.GetBuffer(), present->sName.GetBuffer());
        return false;
    }
    if (!hEntries.AddEmpty(key))
        return false;
    PakFileEntry* entry = hEntries.Get(key);
    entry->sName = name;
    entry->iFlags = stream ? kEntryFlagStream : 0;
    return true;
}

void PakFile::SetProgressTexts(const char* mainText, const char* detailText)
{
    LockProgress();
    if (mainText)
        sProgressText = mainText;
    if (detailText)
        sProgressText2 = detailText;
    UnlockProgress();
    NotifyProgress();
}

bool PakFile::BuildPakFile(const String& label, String outputFolder, bool zqe, bool scramble)
{
    bUsePakSystem = false;
    iBuildWrittenSize = 0;
    sVersion = label;
    sVersion.TrimLeft(" ");
    String outputName = sName;
    if (!sVersion.IsEmpty())
    {
        outputName += "-";
        outputName += sVersion;
    }
    outputName += zqe ? ".zqe" : ".zqk";
    SetProgressTexts("Building packfile", nullptr);

    StagingFolder staging;
    if (!staging.Create())
    {
        Log::Error(kLogCategoryImportExport, "Could not create a temporary folder to build the package");
        return false;
    }
    uint32_t count = hEntries.GetCount();
    iBuildEntryCount = count;
    SetProgressTotal(count);
    NotifyProgress();

    Buffer directory;
    uint32_t dataSize = 0;
    for (uint32_t index = 0; index < count; ++index)
    {
        if (IsProgressStopRequested() || !StageEntry(index, staging, directory, dataSize))
            return false;
        SetProgressTotal(count);
        NotifyProgress();
    }

    if (outputFolder.IsEmpty())
        outputFolder = Kernel::GetInstance()->GetWorkPath();
    String path = outputFolder;
    path += "/";
    path += outputName;
    if (!WriteHead(path, directory, zqe, scramble) || !AppendData(path, staging, scramble))
        return false;
    staging.Remove();
    Log::MessageF(kLogCategoryImportExport, "ZQK file generated : %d Ko", static_cast<int>(dataSize / 1024));
    return true;
}

bool PakFile::StageEntry(uint32_t index, StagingFolder& staging, Buffer& directory, uint32_t& dataSize)
{
    PakFileEntry& entry = *hEntries.GetAt(index);
    SetProgressValue(index);
    NotifyProgress();
    SetProgressTexts(nullptr, entry.sName.GetBuffer());

    Buffer content;
    if (!LoadSource(entry.sName, content))
        return false;
    bool stream = (entry.iFlags & kEntryFlagStream) != 0;
    uint32_t size = content.GetDataSize();
    entry.iUncompressedCRC = Crc32::Compute(size, content.GetData());
    entry.iUncompressedSize = size;

    int32_t equal = FindEqualEntry(index, content, staging);
    if (equal >= 0)
    {
        const PakFileEntry& original = *hEntries.GetAt(static_cast<uint32_t>(equal));
        entry.iOffset = original.iOffset;
        entry.iSize = original.iSize;
        entry.iCRC = original.iCRC;
        // The stream flag stays: it tells the reader how the shared bytes are stored.
        entry.iFlags = kEntryFlagDuplicate | (stream ? kEntryFlagStream : 0);
        if (!AppendEntryRecord(directory, entry))
            return false;
        Log::MessageF(kLogCategoryImportExport, "Merge file in package: '%s' ", entry.sName.GetBuffer());
        return true;
    }

    Buffer compressed;
    if (!stream)
    {
        // LoadSource refused the files for which this capacity would overflow.
        uint32_t capacity = size + size / 1000 + 32;
        uint32_t compressedSize = capacity;
        if (!compressed.Reserve(capacity) ||
            !Compressor::CompressZLIB(content.GetData(), size, compressed.GetData(), &compressedSize))
        {
            Log::ErrorF(kLogCategoryImportExport, "Could not compress file '%s'", entry.sName.GetBuffer());
            return false;
        }
        compressed.SetDataSize(compressedSize);
    }
    Buffer& stored = stream ? content : compressed;
    uint32_t storedSize = stored.GetDataSize();
    // Offsets in the directory are 32-bit: data past 4 GiB could not be found again.
    if (uint64_t(dataSize) + storedSize > UINT32_MAX)
    {
        Log::ErrorF(kLogCategoryImportExport, "Package data would pass 4 GiB at file '%s'", entry.sName.GetBuffer());
        return false;
    }
    entry.iCRC = stream ? entry.iUncompressedCRC : Crc32::Compute(storedSize, stored.GetData());
    entry.iSize = storedSize;
    entry.iOffset = dataSize;
    entry.iFlags = stream ? kEntryFlagStream : 0;
    if (!AppendEntryRecord(directory, entry))
        return false;
    if (!staging.Write(index, stored))
    {
        Log::ErrorF(kLogCategoryImportExport, "Could not stage file '%s' in the temporary folder", entry.sName.GetBuffer());
        return false;
    }
    Log::MessageF(kLogCategoryImportExport, "Add file to package: '%s' (%.3f Ko)", entry.sName.GetBuffer(),
                  storedSize / 1024.0);
    dataSize += storedSize;
    return true;
}

int32_t PakFile::FindEqualEntry(uint32_t index, const Buffer& content, const StagingFolder& staging) const
{
    const PakFileEntry& entry = *hEntries.GetAt(index);
    uint32_t size = content.GetDataSize();
    Buffer stored;
    Buffer plain;
    // The last equal entry wins; equal CRC and size only make a candidate, the bytes
    // decide. Only entries stored the same way share data, and each content is stored
    // once, so duplicates need not be compared.
    for (uint32_t other = index; other-- > 0;)
    {
        const PakFileEntry& candidate = *hEntries.GetAt(other);
        if ((candidate.iFlags & kEntryFlagDuplicate) || candidate.iUncompressedCRC != entry.iUncompressedCRC ||
            candidate.iUncompressedSize != size || ((candidate.iFlags ^ entry.iFlags) & kEntryFlagStream))
            continue;
        if (!staging.Read(other, candidate.iSize, stored))
            continue;
        const Buffer* bytes = &stored;
        if (!(candidate.iFlags & kEntryFlagStream))
        {
            uint32_t produced = size + 1;
            if (!plain.Reserve(produced) ||
                !Compressor::DecompressZLIB(stored.GetData(), stored.GetDataSize(), plain.GetData(), &produced))
                continue;
            plain.SetDataSize(produced);
            bytes = &plain;
        }
        if (bytes->GetDataSize() == size && (size == 0 || std::memcmp(bytes->GetData(), content.GetData(), size) == 0))
            return static_cast<int32_t>(other);
    }
    return -1;
}

bool PakFile::WriteHead(const String& path, Buffer& directory, bool zqe, bool scramble)
{
    uint32_t addend = zqe ? kZQECheckConstant : 0;
    // Unscrambled: the directory's CRC is brought to minus the addend, so the check
    // field, which is also the key, is 0 and leaves every byte as it is.
    if (!scramble && !AppendCRCForcingBytes(directory, 0u - addend))
    {
        Log::Error(kLogCategoryImportExport, "Not enough memory for the package directory");
        return false;
    }
    uint32_t directorySize = directory.GetDataSize();
    if (uint64_t(directorySize) + iHeaderSize > UINT32_MAX)
    {
        Log::Error(kLogCategoryImportExport, "Package directory too large");
        return false;
    }
    iCRC = Crc32::Compute(directorySize, directory.GetData()) + addend;
    iDataOffset = directorySize + iHeaderSize;
    iVersion = kBuildVersion;
    uint8_t key[kKeyLength];
    MakeKey(iCRC, key);
    directory.ApplyKey(kKeyLength, key, 0, directorySize, 0);

    Head head;
    head.iVersion = iVersion;
    char label[kLabelLength + 1];
    std::snprintf(label, sizeof(label), "%*.*s", int(kLabelLength), int(kLabelLength), sVersion.GetBuffer());
    std::memcpy(head.aLabel, label, kLabelLength);
    head.iCheck = iCRC;
    head.iEntryCount = hEntries.GetCount();
    head.iHeadSize = iDataOffset;
    uint8_t headBytes[kHeaderSize];
    EncodeHead(head, headBytes);

    Buffer bytes;
    if (!bytes.Reserve(iDataOffset) || !bytes.AddData(kHeaderSize, headBytes) ||
        !bytes.AddData(directorySize, directory.GetData()) || !bytes.DumpToFile(path.GetBuffer()))
    {
        Log::ErrorF(kLogCategoryImportExport, "Could not write package '%s'", path.GetBuffer());
        return false;
    }
    iBuildWrittenSize += bytes.GetDataSize();
    return true;
}

bool PakFile::AppendData(const String& path, const StagingFolder& staging, bool scramble)
{
    uint8_t key[kKeyLength];
    MakeKey(iCRC, key);
    Buffer stored;
    for (uint32_t index = 0; index < hEntries.GetCount(); ++index)
    {
        if (IsProgressStopRequested())
            return false;
        const PakFileEntry& entry = *hEntries.GetAt(index);
        if (entry.iFlags & kEntryFlagDuplicate)
            continue;
        if (!staging.Read(index, entry.iSize, stored))
        {
            Log::ErrorF(kLogCategoryImportExport, "Could not read back the staged file '%s'", entry.sName.GetBuffer());
            return false;
        }
        if (scramble)
        {
            bool stream = (entry.iFlags & kEntryFlagStream) != 0;
            stored.ApplyKey(kKeyLength, key, 0, ScrambledLength(stream, entry.iSize, kStreamScrambledSize), 0);
        }
        if (!stored.AppendToFile(path.GetBuffer()))
        {
            Log::ErrorF(kLogCategoryImportExport, "Could not write package '%s'", path.GetBuffer());
            return false;
        }
        iBuildWrittenSize += entry.iSize;
    }
    return true;
}

} // namespace Quarrion::EngineCore
