#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// The contents of one section of a scene file kept as read, for the scene parts whose
// data is not interpreted yet (the sound and edition
// managers): the bytes are stored and written back unchanged, so that a scene saved
// again keeps what it was loaded with.
class SceneDataBlock
{
public:
    // Reads what is left of the innermost open read section; false, with the block
    // empty, when the bytes cannot be held.
    bool Load(File& file);
    // Writes the kept bytes at the cursor; true.
    bool Save(File& file) const;
    void Clear() { oBytes.SetDataSize(0); }
    bool IsEmpty() const { return oBytes.GetDataSize() == 0; }
    uint32_t GetSize() const { return oBytes.GetDataSize(); }

private:
    Buffer oBytes;
};

} // namespace Quarrion::EngineCore
