#pragma once

#include <cstdint>
#include <cstdio>

namespace Quarrion::EngineCore
{

// The engine's growable array of bytes: file images, network messages, sound data,
// HUD byte code, queued AI messages. The bytes live in one allocator block. A write
// that needs more room grows it by half its capacity, or to exactly the size needed
// when that is more, so a run of appends costs time linear in the bytes; Realloc and
// Reserve set an exact capacity (owners that know the final size call Reserve
// first). Removing bytes never shrinks the block; FreeExtra does.
//
// The block carries its capacity in a 16-byte header in front of the data, so the
// data is aligned for any element type. A new Buffer holds no block. Bytes past the
// data size, and bytes exposed by growing without a source, are uninitialised.
// Only a failed allocation makes an operation fail: it then logs a warning and leaves
// the content as it was. A Buffer has no lock; its owner serialises access.
class Buffer
{
public:
    static constexpr uint32_t kHeaderSize = 16;
    // The largest capacity whose block size still fits 32 bits.
    static constexpr uint32_t kMaxCapacity = UINT32_MAX - kHeaderSize;
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
    // Loading reads at most this many bytes per call into the C library.
    static constexpr uint32_t kReadChunkSize = 524288;

    Buffer() = default;
    Buffer(const Buffer& other) { *this = other; }
    ~Buffer();
    // The content becomes a copy of other's bytes; assigning a Buffer to itself keeps it.
    Buffer& operator=(const Buffer& other);

    uint32_t GetCapacity() const { return iCapacity; }
    uint32_t GetDataSize() const { return iDataSize; }
    uint8_t* GetData() { return pData; }
    const uint8_t* GetData() const { return pData; }

    // Sets the capacity to exactly n, keeping the first min(n, data size) bytes; 0
    // frees the block.
    bool Realloc(uint32_t n);
    // True when the capacity already is at least n; otherwise Realloc(n).
    bool Reserve(uint32_t n);
    // Shrinks the block to the data size (frees it when empty).
    bool FreeExtra();
    // False, with a log line and nothing changed, when n exceeds the capacity.
    bool SetDataSize(uint32_t n);

    // Appends n bytes of source, or n uninitialised bytes when source is null.
    bool AddData(uint32_t n, const void* source);
    // Opens n uninitialised bytes at offset; false, with a log line and nothing changed,
    // when offset is past the data size or the storage cannot grow.
    bool InsertHoleAt(uint32_t n, uint32_t offset);
    // Inserts n bytes of source at offset (at most the data size). A null source
    // fails unless n is 0.
    bool InsertDataAt(uint32_t n, const void* source, uint32_t offset);
    // Overwrites n bytes at offset, extending the data when they reach past its end;
    // an offset past the end makes the bytes in between part of the data,
    // uninitialised. A null source fails unless n is 0.
    bool WriteDataAt(uint32_t n, const void* source, uint32_t offset);
    // Removes the first min(n, data size) bytes.
    void RemoveLeft(uint32_t n);
    // Removes the bytes [from, to); false, with a log line and nothing changed, unless
    // from <= to <= data size.
    bool RemoveMid(uint32_t from, uint32_t to);
    // Copies the bytes [from, to) into destination, replacing its content; false, with a
    // log line and destination unchanged, unless from <= to <= data size.
    bool Mid(uint32_t from, uint32_t to, Buffer& destination) const;
    // The offset of the first occurrence of the length (at least 1) bytes of pattern
    // at or after start, or kNotFound.
    uint32_t FindData(uint32_t length, const void* pattern, uint32_t start) const;
    // XORs the bytes from start on, at most count of them and never past the data,
    // with the repeating key, beginning at key byte phase. Applying the same call
    // twice restores the bytes.
    void ApplyKey(uint32_t keyLength, const void* key, uint32_t start, uint32_t count, uint32_t phase);

    // Replaces the content with size bytes of the open file from offset (size 0, or
    // more than remains: the rest of the file). False when file is null or offset is
    // past the end (the Buffer is then empty). A file that ends early leaves what was
    // read.
    bool LoadFromFile(FILE* file, uint32_t offset, uint32_t size);
    // The same on the file at path, opened for reading; false when it cannot be opened.
    bool LoadFromFile(const char* path, uint32_t offset, uint32_t size);
    // Creates or truncates the file at path and writes the data; true only when every
    // byte reached the file. Logs nothing.
    bool DumpToFile(const char* path) const;
    // The same, adding the data at the end of the file.
    bool AppendToFile(const char* path) const;

private:
    // Grows the capacity to at least needed when it is smaller (by half again, or to
    // exactly needed when that is more); needed may be any 64-bit sum of sizes, and one
    // that no block can hold fails like an allocation.
    bool GrowTo(uint64_t needed);
    // Moves the data into a new block of capacity n (1 to kMaxCapacity); false, with
    // the content unchanged and a log line when logFailure is set, when it cannot.
    bool Allocate(uint32_t n, bool logFailure);
    bool WriteToFile(const char* path, const char* mode) const;
    // True when [from, to) lies in the data; otherwise logs the refusal of caller.
    bool IsRange(uint32_t from, uint32_t to, const char* caller) const;

    uint32_t iCapacity = 0;
    uint32_t iDataSize = 0;
    uint8_t* pData = nullptr;
};

// The size of an open stdio file, 0 for null; its position is kept. Sizes past 32 bits
// are reported as 0xFFFFFFFF.
uint32_t __FSIZE(FILE* file);
// Seeks file to the absolute offset and reads count items of itemSize bytes into
// destination; the number of whole items read (0 when the seek fails).
size_t __FREAD(void* destination, size_t itemSize, size_t count, FILE* file, uint32_t offset);

} // namespace Quarrion::EngineCore
