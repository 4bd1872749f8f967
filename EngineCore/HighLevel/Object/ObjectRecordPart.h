#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// One file section of an object record kept as it was read, for the record parts
// whose readers are not built yet: the bytes are not interpreted, and they are
// written back only under the record version they were read with, so that a part is
// never written in a layout it does not have. A part read under another version is
// written as an empty section (its owner's defaults) with a warning.
class ObjectRecordPart
{
public:
    // Reads the section at the cursor whole; false when it cannot be entered.
    bool Load(File& file, uint8_t version);
    // Writes the kept bytes as one section (empty when they cannot be written as they
    // are); true.
    bool Save(File& file, const char* partName) const;
    void Copy(const ObjectRecordPart& other);
    bool IsEmpty() const { return oBytes.GetDataSize() == 0; }

private:
    Buffer oBytes;
    uint8_t iVersion = 0;
};

} // namespace Quarrion::EngineCore
