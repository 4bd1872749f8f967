#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;

// The animation controller of an object (flag 0x80): blended animation levels on the object's transform and skeleton.
//
// This is the least form of the controller: it plays nothing, so Reinit and RunOneFrame do nothing and it refers to no resource. Its part of the object record is
// kept as read and written back unchanged (ObjectRecordPart); a controller read from
// an empty part counts as empty, which the record reader treats as having nothing.
class AnimController
{
public:
    AnimController() = default;
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    bool IsEmpty() const { return oPart.IsEmpty(); }

    // Takes the stored part of other.
    bool Copy(const AnimController& other)
    {
        oPart.Copy(other.oPart);
        return true;
    }
    bool Save(File& file) const { return oPart.Save(file, "animation"); }
    bool Load(File& file, uint8_t version) { return oPart.Load(file, version); }
    void Reinit() {}
    void RunOneFrame(float /*frameTime*/, const Object* /*camera*/, bool /*force*/) {}
private:
    Object* pObject = nullptr;
    ObjectRecordPart oPart;
};

} // namespace Quarrion::EngineCore
