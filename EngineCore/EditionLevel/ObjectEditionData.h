#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// An object's editor data, made only when the kernel runs in editing mode: flags, a
// layer and the object's name ("Unknown" by default), which log messages about the
// object use.
//
// Editing support does not exist in the engine yet: the edition section of a record
// is kept as read and written back unchanged (ObjectRecordPart) without being
// interpreted, so the name stays the default.
class ObjectEditionData
{
public:
    ObjectEditionData() = default;
    ObjectEditionData(const ObjectEditionData&) = delete;
    ObjectEditionData& operator=(const ObjectEditionData&) = delete;

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    uint16_t GetFlags() const { return iFlags; }
    void SetFlags(uint16_t flags) { iFlags = flags; }
    uint16_t GetLayer() const { return iLayer; }
    void SetLayer(uint16_t layer) { iLayer = layer; }

    // The edition section of the object record, as one file section.
    bool Load(File& file, uint8_t version) { return oSection.Load(file, version); }
    bool Save(File& file) const { return oSection.Save(file, "edition"); }
    void Copy(const ObjectEditionData& other)
    {
        sName = other.sName;
        iFlags = other.iFlags;
        iLayer = other.iLayer;
        oSection.Copy(other.oSection);
    }

private:
    String sName{"Unknown"};
    uint16_t iFlags = 0;
    uint16_t iLayer = 0xFFFF;
    ObjectRecordPart oSection;
};

} // namespace Quarrion::EngineCore
