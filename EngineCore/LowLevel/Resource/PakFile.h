#pragma once

#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/StaticString.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>
#include <cstdio>

namespace Quarrion::EngineCore
{

class Buffer;

// A pack: one file that holds every file of a game under its path relative to the
// work path, each compressed with zlib (UCL in the packs of versions 1 and 2) or,
// for files that are read in pieces such as movies, stored as they are. The pack
// starts with a 25-byte header and a directory, both scrambled with the header's
// check field, and may itself start at an offset inside a larger file.
//
// Reading: LoadPakFile reads the header and the directory once and keeps the
// directory, keyed by the decimal text of the CRC-32 of each name; the owner then
// switches the pack on (SetUsePakSystem) and hands it to the file manager, which reads
// single files with OpenFile (whole, or the head and ranges of a streamed file) on the
// main thread and StaticOpenFile on its worker thread. Every record and every read is
// checked against the real size of the file in 64-bit arithmetic: a damaged or hostile
// pack fails to load or fails a read, it never makes the reader look outside the file
// or reserve memory its data cannot fill. The directory is not changed once loaded,
// so lookups take no lock; the one stdio stream is shared by both threads, so every
// seek-and-read happens under the file manager's pack read mutex.
//
// Building: AddFile lists files, BuildPakFile writes them as a pack (see there),
// reporting progress and honouring stop requests through the ProgressData base.
class PakFile : public ProgressData
{
public:
    // The fixed part in front of the directory.
    static constexpr uint32_t iHeaderSize = 25;
    // Added to the directory CRC in the check field of a ZQE pack ("ZQE1" in file
    // byte order). Packs written with one value can only be read with the same one.
    static constexpr uint32_t kZQECheckConstant = 0x3145515A;
    // A stream entry is scrambled in its first this many bytes only, so that reads
    // after its head are plain copies; range reads must start above it.
    static constexpr uint32_t kStreamScrambledSize = 4096;
    // StaticOpenFile serves no entry whose stored or uncompressed size plus one is
    // above this, and needs a scratch buffer of more than this.
    static constexpr uint32_t kStaticReadLimit = 0x47FFFF;

    enum EntryFlag : uint16_t
    {
        // The record shares the data of an earlier record with the same content.
        kEntryFlagDuplicate = 0x1,
        // Stored uncompressed, scrambled in its first kStreamScrambledSize bytes only.
        kEntryFlagStream = 0x2,
        // Set by the reader: no other entry has this stored CRC at another offset, so
        // the CRC identifies the content.
        kEntryFlagUniqueCRC = 0x4,
    };

    // One file of the directory.
    struct PakFileEntry
    {
        String sName;
        uint32_t iOffset = 0;            // relative to the data area
        uint32_t iSize = 0;              // stored bytes
        uint32_t iUncompressedSize = 0;  // bytes after decompression
        uint32_t iCRC = 0;               // CRC-32 of the stored bytes, unscrambled
        uint32_t iUncompressedCRC = 0;   // CRC-32 of the file (builder only)
        uint16_t iFlags = 0;             // EntryFlag bits
        uint16_t iReserved = 0;
    };

    // No file, version 5, empty directory, pack system off.
    PakFile();
    // Closes the pack.
    ~PakFile() override;
    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;

    // Opens the pack that starts at baseOffset in the file at path (isZQE: the check
    // field carries kZQECheckConstant). With foundName not null, the first record
    // whose name ends with suffix and is long enough replaces foundName with its name
    // less foundName's length in front and the suffix and one separator behind (see
    // the source). False for an empty or unreadable path and for any structural fault,
    // without a message; what was read so far stays until Close.
    bool LoadPakFile(const String& path, bool isZQE, String* foundName, String suffix, uint32_t baseOffset);
    // Runs the checks of LoadPakFile on the pack at path and keeps nothing.
    static bool IsValid(const String& path, bool isZQE, uint32_t baseOffset);

    // Reads one file of the pack into out. offset and length 0 read the whole file,
    // decompressed (a stream entry comes back as stored); in packs of version 5 on, a
    // length with offset 0 reads the head (at most length stored bytes, unscrambled,
    // not decompressed) into out, replacing its content, and an offset above
    // kStreamScrambledSize reads that range of the stored bytes and appends it to out.
    // Packs up to version 4 always read whole. uncompressedSize gets the size the
    // directory gives. False for an unknown name, a pack that is off, a CRC mismatch,
    // an empty head or range, or data that does not decompress (logged).
    bool OpenFile(const String& name, Buffer* out, uint32_t& uncompressedSize, uint32_t offset, uint32_t length);
    // OpenFile for the file manager's worker thread: the stored bytes pass through the
    // file manager's pack read buffer and the output is filled within its capacity, so
    // no memory is reserved for the data. Refuses entries above kStaticReadLimit and
    // fails without a file manager. Worker thread only; nothing is logged.
    bool StaticOpenFile(const StaticString<1024>& name, Buffer* out, uint32_t offset, uint32_t length);
    // The stored CRC of a file when it identifies the content (kEntryFlagUniqueCRC),
    // else 0; 0 for an unknown name and while the pack is off.
    uint32_t GetCRCFile(const String& name) const;
    // True when value equals the check field.
    bool CompareCRC(unsigned int value) const { return value == iCRC; }

    void SetUsePakSystem(bool use) { bUsePakSystem = use; }
    bool IsUsingPakSystem() const { return bUsePakSystem; }

    // Turns every '\' into '/', then drops one trailing '/'.
    static void ConvertToValidFileName(String& name);

    // Takes the pack off the file manager's list, empties the directory, closes the
    // file and logs "Closed PAK '<path>'", on every call.
    void Close();

    // Lists a file for BuildPakFile: path is absolute below the work path or already
    // relative to it; stream stores it uncompressed. Listing a name again changes
    // nothing and is true; a different name whose key (the CRC-32 of the name) is
    // already taken is refused with an error, since the pack could only ever serve one
    // of the two.
    bool AddFile(const String& path, bool stream);
    // Writes the listed files as the pack <folder>/<name>[-<label>].<zqk|zqe>, where
    // name is the pack's name (SetName), label the version text without its leading
    // spaces, and folder outputFolder or, when empty, the work path. Equal files are
    // stored once. With scramble the directory and the data are scrambled with the
    // check field; without it the directory gets four extra bytes that bring the check
    // field to 0, so the pack is version 5 like any other and its bytes stand as they
    // are. Stages the data in a private temporary folder, removed before returning.
    // False when a file cannot be compressed or staged, the data outgrows 32-bit
    // offsets, the output cannot be written, or a stop is requested (an output file
    // already begun is left incomplete).
    bool BuildPakFile(const String& label, String outputFolder, bool zqe, bool scramble);

    // The path given to LoadPakFile, or the base name of the pack to build.
    const String& GetName() const { return sName; }
    // The file manager's worker reads the names of listed packs: the change is made
    // with the pack list locked.
    void SetName(const String& name);
    uint8_t GetVersion() const { return iVersion; }
    const String& GetVersionText() const { return sVersion; }
    uint32_t GetCRC() const { return iCRC; }
    uint8_t GetFlags() const { return iFlags; }
    uint32_t GetBaseOffset() const { return iBaseOffset; }
    uint32_t GetDataOffset() const { return iDataOffset; }
    uint32_t GetFileSize() const { return iFileSize; }
    uint32_t GetBuildEntryCount() const { return iBuildEntryCount; }
    uint32_t GetBuildWrittenSize() const { return iBuildWrittenSize; }
    // The directory, walked in key order.
    uint32_t GetEntryCount() const { return hEntries.GetCount(); }
    // No check: index must be below GetEntryCount.
    const PakFileEntry& GetEntryAt(uint32_t index) const { return *hEntries.GetAt(index); }

private:
    class StagingFolder;

    // The entry of a name, by the lookup rule: the work path removed when the name
    // begins with it, then the name as given, then (with tryConverted) with '/'
    // separators. Null when unknown.
    const PakFileEntry* FindEntry(const char* name, uint32_t length, bool tryConverted) const;
    // The three kinds of read. ReadWhole checks and decodes the entry into out; with a
    // scratch buffer the stored bytes go there and out is filled within its capacity,
    // silently, else out is reserved for the data and a decoding failure is logged.
    bool ReadWhole(const PakFileEntry& entry, Buffer& out, Buffer* scratch) const;
    bool ReadHead(const PakFileEntry& entry, uint32_t length, Buffer& out) const;
    bool ReadRange(const PakFileEntry& entry, uint32_t offset, uint32_t length, Buffer& out) const;
    // Reads length stored bytes of the entry from offset into out at position at (out
    // keeps its first at bytes), under the pack read mutex; false when they cannot all
    // be read, with out cut back to at bytes.
    bool ReadStored(const PakFileEntry& entry, uint32_t offset, uint32_t length, Buffer& out, uint32_t at) const;
    // Unscrambles count stored bytes of the entry held in out from at; a head read
    // starts at key byte 0, a whole read where the version puts the entry's first byte.
    void Unscramble(const PakFileEntry& entry, Buffer& out, uint32_t at, uint32_t count, bool head) const;
    // Bytes between the header and the data area.
    uint32_t GetDirectorySize() const { return iDataOffset - iBaseOffset - iHeaderSize; }
    // The most the entry's data can decompress to, to bound what a whole read
    // reserves whatever the directory claims.
    uint32_t GetUncompressedCap(const PakFileEntry& entry) const;
    // Decodes the entry's size stored bytes into out with the version's codec: within
    // out's capacity, or with grow in storage grown as the data needs, up to the cap.
    bool Decompress(const PakFileEntry& entry, const uint8_t* source, uint32_t size, Buffer& out, bool grow) const;

    // Builder steps.
    void SetProgressTexts(const char* mainText, const char* detailText);
    bool StageEntry(uint32_t index, StagingFolder& staging, Buffer& directory, uint32_t& dataSize);
    int32_t FindEqualEntry(uint32_t index, const Buffer& content, const StagingFolder& staging) const;
    bool WriteHead(const String& path, Buffer& directory, bool zqe, bool scramble);
    bool AppendData(const String& path, const StagingFolder& staging, bool scramble);

    FILE* pFile = nullptr;
    uint8_t iVersion = 5;
    String sVersion;
    uint32_t iCRC = 0;
    uint32_t iBaseOffset = 0;
    uint32_t iDataOffset = 0;
    uint32_t iFileSize = 0;
    bool bUsePakSystem = false;
    uint8_t iFlags = 0;
    StringHashTable<PakFileEntry> hEntries;
    uint32_t iBuildEntryCount = 0;
    uint32_t iBuildWrittenSize = 0;
    String sName;
};

} // namespace Quarrion::EngineCore
