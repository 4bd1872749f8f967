#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;

// The dynamics controller of an object (flag 0x200): the object's rigid body and joints in the scene's physics.
//
// This is the least form of the controller: it has no body, so Reinit does nothing. Its part of the object record is
// kept as read and written back unchanged (ObjectRecordPart); a controller read from
// an empty part counts as empty, which the record reader treats as having nothing.
class DYNController
{
public:
    DYNController() = default;
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    bool IsEmpty() const { return oPart.IsEmpty(); }

    // Takes the stored part of other.
    bool Copy(const DYNController& other)
    {
        oPart.Copy(other.oPart);
        return true;
    }
    bool Save(File& file) const { return oPart.Save(file, "dynamics"); }
    bool Load(File& file, uint8_t version) { return oPart.Load(file, version); }
    void Reinit() {}
private:
    Object* pObject = nullptr;
    ObjectRecordPart oPart;
};

} // namespace Quarrion::EngineCore
