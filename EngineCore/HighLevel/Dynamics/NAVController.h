#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;

// The navigation controller of an object (flag 0x100): path following over the scene's navigation graph.
//
// This is the least form of the controller: it moves nothing, so Reinit and RunOneFrame do nothing. Its part of the object record is
// kept as read and written back unchanged (ObjectRecordPart); a controller read from
// an empty part counts as empty, which the record reader treats as having nothing.
class NAVController
{
public:
    NAVController() = default;
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    bool IsEmpty() const { return oPart.IsEmpty(); }

    // Takes the stored part of other.
    bool Copy(const NAVController& other)
    {
        oPart.Copy(other.oPart);
        return true;
    }
    bool Save(File& file) const { return oPart.Save(file, "navigation"); }
    bool Load(File& file, uint8_t version) { return oPart.Load(file, version); }
    void Reinit() {}
    void RunOneFrame(float /*frameTime*/) {}
private:
    Object* pObject = nullptr;
    ObjectRecordPart oPart;
};

} // namespace Quarrion::EngineCore
