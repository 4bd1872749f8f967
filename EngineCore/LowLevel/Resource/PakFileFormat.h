#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The byte layout of a pack, shared by PakFile's reader and its builder so that both
// sides of every field and every version gate sit together. Little-endian, packed:
//
//   header, 25 bytes:  u8 version, u32 label length (8), 8 label characters,
//                      u32 check, u32 entry count, u32 header + directory size
//   directory:         entry-count records, scrambled with the check field
//   record:            u32 name length L, L name characters, u32 data offset,
//                      u32 stored size, u32 uncompressed size, u32 stored CRC,
//                      u16 flags
//   data area:         the stored bytes, at the offsets the records give
namespace Quarrion::EngineCore::PakFileFormat
{

constexpr uint32_t kHeaderSize = 25;
constexpr uint32_t kLabelLength = 8;
constexpr uint32_t kLabelLengthAt = 1;
constexpr uint32_t kLabelAt = 5;
constexpr uint32_t kCheckAt = 13;
constexpr uint32_t kEntryCountAt = 17;
constexpr uint32_t kHeadSizeAt = 21;
// A record's fixed bytes after its name.
constexpr uint32_t kRecordTailSize = 18;
constexpr uint32_t kKeyLength = 4;
// The version the builder writes.
constexpr uint8_t kBuildVersion = 5;

// Version gates. The whole version byte is compared, flag nibble included.
// The directory CRC is checked from version 2 on.
inline bool ChecksDirectory(uint8_t version)
{
    return version >= 2;
}
// zlib from version 3 on, UCL's NRV2B before.
inline bool UsesZLib(uint8_t version)
{
    return version >= 3;
}
// From version 4 on every entry's scrambling starts at key byte 0; before, directory
// and data were scrambled as one stream.
inline bool ScramblesFromPhaseZero(uint8_t version)
{
    return version >= 4;
}
// Head and range reads exist from version 5 on; older packs are read whole.
inline bool ServesPieces(uint8_t version)
{
    return version >= 5;
}

inline uint32_t LoadU32(const uint8_t* bytes)
{
    return ReadLittleEndianU32(bytes);
}
inline uint16_t LoadU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
inline void StoreU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void StoreU16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

struct Head
{
    uint8_t iVersion = 0;
    char aLabel[kLabelLength] = {};
    uint32_t iCheck = 0;
    uint32_t iEntryCount = 0;
    // Header plus directory: where the data area starts, from the pack's start.
    uint32_t iHeadSize = 0;
};

// False when the label length field is not 8.
inline bool DecodeHead(const uint8_t* bytes, Head& head)
{
    if (LoadU32(bytes + kLabelLengthAt) != kLabelLength)
        return false;
    head.iVersion = bytes[0];
    std::memcpy(head.aLabel, bytes + kLabelAt, kLabelLength);
    head.iCheck = LoadU32(bytes + kCheckAt);
    head.iEntryCount = LoadU32(bytes + kEntryCountAt);
    head.iHeadSize = LoadU32(bytes + kHeadSizeAt);
    return true;
}

inline void EncodeHead(const Head& head, uint8_t* bytes)
{
    bytes[0] = head.iVersion;
    StoreU32(bytes + kLabelLengthAt, kLabelLength);
    std::memcpy(bytes + kLabelAt, head.aLabel, kLabelLength);
    StoreU32(bytes + kCheckAt, head.iCheck);
    StoreU32(bytes + kEntryCountAt, head.iEntryCount);
    StoreU32(bytes + kHeadSizeAt, head.iHeadSize);
}

struct Record
{
    const char* pName = nullptr;
    uint32_t iNameLength = 0;
    uint32_t iOffset = 0;
    uint32_t iSize = 0;
    uint32_t iUncompressedSize = 0;
    uint32_t iCRC = 0;
    uint16_t iFlags = 0;
};

// Decodes the record at position among the size bytes of directory and moves
// position past it; false, position unchanged, when the record does not fit.
inline bool DecodeRecord(const uint8_t* directory, uint32_t size, uint32_t& position, Record& record)
{
    if (uint64_t(position) + 4 > size)
        return false;
    uint32_t nameLength = LoadU32(directory + position);
    uint64_t end = uint64_t(position) + 4 + nameLength + kRecordTailSize;
    if (end > size)
        return false;
    const uint8_t* bytes = directory + position + 4;
    record.pName = reinterpret_cast<const char*>(bytes);
    record.iNameLength = nameLength;
    bytes += nameLength;
    record.iOffset = LoadU32(bytes);
    record.iSize = LoadU32(bytes + 4);
    record.iUncompressedSize = LoadU32(bytes + 8);
    record.iCRC = LoadU32(bytes + 12);
    record.iFlags = LoadU16(bytes + 16);
    position = static_cast<uint32_t>(end);
    return true;
}

// Appends a record; false when the directory cannot grow.
inline bool AppendRecord(Buffer& directory, const Record& record)
{
    uint8_t tail[kRecordTailSize];
    StoreU32(tail, record.iOffset);
    StoreU32(tail + 4, record.iSize);
    StoreU32(tail + 8, record.iUncompressedSize);
    StoreU32(tail + 12, record.iCRC);
    StoreU16(tail + 16, record.iFlags);
    uint8_t length[4];
    StoreU32(length, record.iNameLength);
    uint32_t before = directory.GetDataSize();
    if (directory.AddData(4, length) && directory.AddData(record.iNameLength, record.pName) &&
        directory.AddData(kRecordTailSize, tail))
        return true;
    directory.SetDataSize(before);
    return false;
}

// The scrambling key: the four bytes of the check field in file order.
inline void MakeKey(uint32_t check, uint8_t key[kKeyLength])
{
    StoreU32(key, check);
}

// The key byte that meets an entry's first stored byte. Before version 4 the
// directory and the data area were one scrambled stream; the sum may wrap, which
// keeps its value modulo 4.
inline uint32_t EntryPhase(uint8_t version, uint32_t dataOffset, uint32_t directorySize)
{
    return ScramblesFromPhaseZero(version) ? 0 : (dataOffset + directorySize) % kKeyLength;
}

// How many of an entry's first stored bytes are scrambled: all of them, or the head
// of a stream entry.
inline uint32_t ScrambledLength(bool stream, uint32_t storedSize, uint32_t streamScrambledSize)
{
    return stream ? std::min(storedSize, streamScrambledSize) : storedSize;
}

} // namespace Quarrion::EngineCore::PakFileFormat
