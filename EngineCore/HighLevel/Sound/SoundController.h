#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;

// The sound controller of an object (flag 0x400): the object's sound bank and the channels of its playing sounds.
//
// This is the least form of the controller: it plays nothing and holds no sound bank (its stored part names one), so Reinit, OnObjectUpdate and RunOneFrame do nothing and it refers to no loaded resource. Its part of the object record is
// kept as read and written back unchanged (ObjectRecordPart); a controller read from
// an empty part counts as empty, which the record reader treats as having nothing.
class SoundController
{
public:
    SoundController() = default;
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    bool IsEmpty() const { return oPart.IsEmpty(); }

    // Takes the stored part of other.
    bool Copy(const SoundController& other)
    {
        oPart.Copy(other.oPart);
        return true;
    }
    bool Save(File& file) const { return oPart.Save(file, "sound"); }
    bool Load(File& file, uint8_t version) { return oPart.Load(file, version); }
    void Reinit() {}
    void OnObjectUpdate() {}
    void RunOneFrame(float /*frameTime*/) {}
private:
    Object* pObject = nullptr;
    ObjectRecordPart oPart;
};

} // namespace Quarrion::EngineCore
