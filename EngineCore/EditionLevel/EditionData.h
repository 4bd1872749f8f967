#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// Editor data of one resource, made only when the kernel runs in editor mode and
// kept in the resource's edition file (".edf"). Editing support does not exist in the
// engine yet: the record holds no entries, and it neither reads nor writes an
// edition file (both answer false), so a resource saves none.
class EditionData
{
public:
    EditionData() = default;
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;

    // Entries held; 0 means nothing to save.
    uint32_t GetEntryCount() const { return 0; }
    // Reads the edition file at path; false when it cannot.
    bool Load(const String& path);
    // Writes the edition file at path; false when it cannot.
    bool Save(const String& path);
};

} // namespace Quarrion::EngineCore
