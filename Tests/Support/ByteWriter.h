#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quarrion::Tests
{

// Little-endian fields as the engine's files store them, built field by field.
class ByteWriter
{
public:
    ByteWriter& U8(uint8_t value) { return Raw(&value, 1); }
    ByteWriter& U16(uint16_t value) { return Raw(&value, 2); }
    ByteWriter& U32(uint32_t value) { return Raw(&value, 4); }
    ByteWriter& F32(float value) { return Raw(&value, 4); }
    // A u32 character count, then the characters without NUL.
    ByteWriter& Text(const std::string& text)
    {
        U32(static_cast<uint32_t>(text.size()));
        return Raw(text.data(), text.size());
    }
    // A File section: its u32 byte size, then the bytes.
    ByteWriter& Section(const std::string& content)
    {
        U32(static_cast<uint32_t>(content.size()));
        return Raw(content.data(), content.size());
    }
    ByteWriter& Section(const ByteWriter& content) { return Section(content.sBytes); }
    // The resource file header: the tag as a String, then the format version.
    ByteWriter& Header(const char* tag, uint8_t version) { return Text(tag).U8(version); }
    ByteWriter& Raw(const void* bytes, size_t size)
    {
        sBytes.append(static_cast<const char*>(bytes), size);
        return *this;
    }

    std::string sBytes;
};

} // namespace Quarrion::Tests
