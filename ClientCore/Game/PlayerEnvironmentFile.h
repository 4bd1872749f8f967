#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Buffer;
}

namespace Quarrion::ClientCore
{

// The stored form of a player environment (a ".zqs" file): a kind byte, the u32 size
// of the data before compression, then the data as one zlib stream. The data is
// either binary variables (kind 2, the only kind written; any kind but 1 is read as
// binary) or the text of a variables XML document (kind 1).
//
// Binary data: a u32 variable count, then per variable its name (u32 length with the
// NUL, the characters and the NUL), a type byte and the value of a number (f32), a
// string (u32 length with the NUL, characters, NUL) or a boolean (one byte); other
// types carry no value bytes and read back as nil.
//
// Files are outside input: every count and length is checked against the bytes left,
// and a file that does not hold what it announces is refused whole.
class PlayerEnvironmentFile
{
public:
    using Variables = EngineCore::StringHashTable<EngineCore::AIVariable>;

    static constexpr uint8_t kKindXML = 1;
    static constexpr uint8_t kKindBinary = 2;
    // Kind byte and uncompressed size.
    static constexpr uint32_t kHeaderSize = 5;

    // Appends the binary data of the variables (count, then each in table order).
    static bool EncodeVariables(const Variables& variables, EngineCore::Buffer& data);
    // Replaces file with the image of a kind-2 file holding data; false when the data
    // cannot be compressed.
    static bool Compose(const EngineCore::Buffer& data, EngineCore::Buffer& file);
    // Reads a file image into variables, replacing what they held; false, variables
    // untouched, when the image is short, its stream damaged or its data inconsistent.
    // A later variable with the name of an earlier one is ignored.
    static bool Read(const uint8_t* bytes, uint32_t size, Variables& variables);

private:
    static bool DecodeBinary(const uint8_t* data, uint32_t size, Variables& variables);
    static bool DecodeXML(const uint8_t* data, uint32_t size, Variables& variables);
};

} // namespace Quarrion::ClientCore
