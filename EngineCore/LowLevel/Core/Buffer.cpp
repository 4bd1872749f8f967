#include "EngineCore/LowLevel/Core/Buffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/FileSystem.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace Quarrion::EngineCore
{

Buffer::~Buffer()
{
    if (pData)
        Memory::OptimizedFree(pData - kHeaderSize, iCapacity + kHeaderSize);
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (&other == this)
        return *this;
    // A copy of another size starts from no storage, so that AddData allocates
    // exactly the size of the copy; one of the same size reuses the storage.
    bool sameSize = iDataSize == other.iDataSize;
    iDataSize = 0;
    if (!sameSize)
        Realloc(0);
    AddData(other.iDataSize, other.pData);
    return *this;
}

bool Buffer::Realloc(uint32_t n)
{
    if (n == iCapacity)
        return true;
    if (n == 0)
    {
        assert(iDataSize == 0);
        Memory::OptimizedFree(pData - kHeaderSize, iCapacity + kHeaderSize);
        pData = nullptr;
        iCapacity = 0;
        iDataSize = 0;
        return true;
    }
    return Allocate(n, true);
}

bool Buffer::Allocate(uint32_t n, bool logFailure)
{
    uint8_t* block = nullptr;
    if (n <= kMaxCapacity)
        block = static_cast<uint8_t*>(Memory::OptimizedMalloc(n + kHeaderSize, kMemoryCategoryDefault, __FILE__, __LINE__));
    if (!block)
    {
        if (logFailure)
            Log::WarningF(kLogCategoryNone, "Not enough memory to allocate buffer (%u bytes requested)", n);
        return false;
    }
    std::memcpy(block, &n, sizeof(n));
    uint8_t* data = block + kHeaderSize;
    iDataSize = std::min(iDataSize, n);
    if (iDataSize)
        std::memcpy(data, pData, iDataSize);
    if (pData)
        Memory::OptimizedFree(pData - kHeaderSize, iCapacity + kHeaderSize);
    pData = data;
    iCapacity = n;
    return true;
}

bool Buffer::GrowTo(uint64_t needed)
{
    if (needed <= iCapacity)
        return true;
    if (needed > kMaxCapacity)
    {
        Log::WarningF(kLogCategoryNone, "Not enough memory to allocate buffer (%llu bytes requested)",
                      static_cast<unsigned long long>(needed));
        return false;
    }
    // A block that must grow takes half its size again (or what is needed, when more),
    // so a run of appends copies each byte a bounded number of times. When that larger
    // block cannot be had, the exact size is tried before giving up.
    uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(needed, uint64_t{iCapacity} + iCapacity / 2), kMaxCapacity);
    if (grown > needed && Allocate(static_cast<uint32_t>(grown), false))
        return true;
    return Realloc(static_cast<uint32_t>(needed));
}

bool Buffer::Reserve(uint32_t n)
{
    if (n == 0 || iCapacity >= n)
        return true;
    return Realloc(n);
}

bool Buffer::FreeExtra()
{
    if (iCapacity == 0)
        return true;
    return Realloc(iDataSize);
}

bool Buffer::IsRange(uint32_t from, uint32_t to, const char* caller) const
{
    if (from <= to && to <= iDataSize)
        return true;
    Log::WarningF(kLogCategoryDebug, "Buffer::%s : refused, range [%u, %u) does not lie in the data size %u", caller,
                  from, to, iDataSize);
    return false;
}

bool Buffer::SetDataSize(uint32_t n)
{
    // Sizes read from files and scripts reach these calls: a bad one is refused in
    // every build, with the buffer unchanged.
    if (n > iCapacity)
    {
        Log::WarningF(kLogCategoryDebug, "Buffer::SetDataSize : refused, size %u exceeds the capacity %u", n,
                      iCapacity);
        return false;
    }
    iDataSize = n;
    return true;
}

bool Buffer::AddData(uint32_t n, const void* source)
{
    if (n == 0)
        return true;
    if (!GrowTo(uint64_t{iDataSize} + n))
        return false;
    if (source)
        std::memcpy(pData + iDataSize, source, n);
    iDataSize += n;
    return true;
}

bool Buffer::InsertHoleAt(uint32_t n, uint32_t offset)
{
    if (offset > iDataSize)
    {
        Log::WarningF(kLogCategoryDebug, "Buffer::InsertHoleAt : refused, offset %u is past the data size %u", offset,
                      iDataSize);
        return false;
    }
    if (n == 0)
        return true;
    if (!GrowTo(uint64_t{iDataSize} + n))
        return false;
    std::memmove(pData + offset + n, pData + offset, iDataSize - offset);
    iDataSize += n;
    return true;
}

bool Buffer::InsertDataAt(uint32_t n, const void* source, uint32_t offset)
{
    if (!source)
        return n == 0;
    if (!InsertHoleAt(n, offset))
        return false;
    if (n)
        std::memcpy(pData + offset, source, n);
    return true;
}

bool Buffer::WriteDataAt(uint32_t n, const void* source, uint32_t offset)
{
    if (!source)
        return n == 0;
    if (offset == iDataSize && n == 0)
        return true;
    uint64_t end = uint64_t{offset} + n;
    if (!GrowTo(end))
        return false;
    if (n)
        std::memcpy(pData + offset, source, n);
    iDataSize = std::max(iDataSize, static_cast<uint32_t>(end));
    return true;
}

void Buffer::RemoveLeft(uint32_t n)
{
    n = std::min(n, iDataSize);
    if (n == 0)
        return;
    std::memmove(pData, pData + n, iDataSize - n);
    iDataSize -= n;
}

bool Buffer::RemoveMid(uint32_t from, uint32_t to)
{
    if (!IsRange(from, to, "RemoveMid"))
        return false;
    if (from == to)
        return true;
    std::memmove(pData + from, pData + to, iDataSize - to);
    iDataSize -= to - from;
    return true;
}

bool Buffer::Mid(uint32_t from, uint32_t to, Buffer& destination) const
{
    if (!IsRange(from, to, "Mid"))
        return false;
    uint32_t count = to - from;
    if (destination.iCapacity < count && !destination.Realloc(count))
        return false;
    if (count)
        std::memmove(destination.pData, pData + from, count);
    destination.iDataSize = count;
    return true;
}

uint32_t Buffer::FindData(uint32_t length, const void* pattern, uint32_t start) const
{
    assert(length >= 1);
    if (start >= iDataSize || iDataSize < length || !pattern || start > iDataSize - length)
        return kNotFound;
    const void* found = memmem(pData + start, iDataSize - start, pattern, length);
    return found ? static_cast<uint32_t>(static_cast<const uint8_t*>(found) - pData) : kNotFound;
}

void Buffer::ApplyKey(uint32_t keyLength, const void* key, uint32_t start, uint32_t count, uint32_t phase)
{
    assert(keyLength >= 1 && start <= iDataSize);
    if (keyLength == 0 || start >= iDataSize)
        return;
    const uint8_t* keyBytes = static_cast<const uint8_t*>(key);
    uint32_t m = std::min(count, iDataSize - start);
    uint32_t k = phase % keyLength;
    uint8_t* data = pData + start;
    uint32_t e = 0;
    if (8 % keyLength == 0 && m >= 8)
    {
        // A key of 1, 2, 4 or 8 bytes repeats every 8 bytes: a word of the key, begun at
        // the phase, is applied 8 bytes at a time (which the compiler widens further).
        uint8_t pattern[8];
        for (uint32_t i = 0; i < 8; ++i)
            pattern[i] = keyBytes[(k + i) % keyLength];
        uint64_t word;
        std::memcpy(&word, pattern, 8);
        for (; e + 8 <= m; e += 8)
        {
            uint64_t value;
            std::memcpy(&value, data + e, 8);
            value ^= word;
            std::memcpy(data + e, &value, 8);
        }
        k = (k + e) % keyLength;
    }
    for (; e < m; ++e)
    {
        data[e] ^= keyBytes[k];
        if (++k == keyLength)
            k = 0;
    }
}

bool Buffer::LoadFromFile(FILE* file, uint32_t offset, uint32_t size)
{
    if (!file)
        return false;
    iDataSize = 0;
    uint32_t fileSize = __FSIZE(file);
    if (offset > fileSize)
        return false;
    uint32_t remaining = fileSize - offset;
    if (size == 0 || size >= remaining)
    {
        if (remaining == 0)
            return true;
        size = remaining;
    }
    if (iCapacity < size && !Realloc(size))
        return false;
    iDataSize = size;
    uint32_t done = 0;
    while (done < size)
    {
        uint32_t chunk = std::min(size - done, kReadChunkSize);
        size_t read = __FREAD(pData + done, 1, chunk, file, offset + done);
        if (read == 0)
            break;
        done += static_cast<uint32_t>(read);
    }
    iDataSize -= size - done;
    return true;
}

bool Buffer::LoadFromFile(const char* path, uint32_t offset, uint32_t size)
{
    if (!path)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // The reads go in large pieces straight into the buffer: without a stdio buffer each
    // seek is one system call, where a buffered stream also rereads the block the offset
    // falls in (and first asks the file's block size).
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool result = LoadFromFile(file, offset, size);
    std::fclose(file);
    return result;
}

bool Buffer::WriteToFile(const char* path, const char* mode) const
{
    if (!path)
        return false;
    FILE* file = std::fopen(path, mode);
    if (!file)
        return false;
    bool complete = iDataSize == 0 || std::fwrite(pData, 1, iDataSize, file) == iDataSize;
    // Buffered bytes reach the disk at close: a failure there is a short write too.
    if (std::fclose(file) != 0)
        complete = false;
    return complete;
}

bool Buffer::DumpToFile(const char* path) const
{
    return WriteToFile(path, "wb");
}

bool Buffer::AppendToFile(const char* path) const
{
    return WriteToFile(path, "ab");
}

uint32_t __FSIZE(FILE* file)
{
    if (!file)
        return 0;
    // A regular file's size comes from its descriptor, without the seek to the end and
    // back (the C library's seek to an end off a block boundary also reads that block).
    uint64_t size = 0;
    if (Platform::GetStreamFileSize(file, size))
        return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    long position = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    long end = std::ftell(file);
    std::fseek(file, position < 0 ? 0 : position, SEEK_SET);
    if (end < 0)
        return 0;
    return end > long{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(end);
}

size_t __FREAD(void* destination, size_t itemSize, size_t count, FILE* file, uint32_t offset)
{
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(destination, itemSize, count, file);
}

} // namespace Quarrion::EngineCore
