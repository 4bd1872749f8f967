#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

namespace Quarrion::EngineCore
{

// The attribute kind of a reflecting surface (type bit 0x100): water and mirrors that the renderer draws the scene into.
//
// This is the least form of the kind: its part of the object record is kept as read
// and written back unchanged (ObjectRecordPart), copies take that part, and it gives
// its object no bounding box.
class ObjectReflectorAttributes : public ObjectAttributes
{
public:
    bool Load(File& file, uint8_t version) override { return oPart.Load(file, version); }
    bool Save(File& file) override { return oPart.Save(file, "reflector"); }
    bool Copy(const Object& source) override;
    bool ComputeBoundingBox(Box& box) const override;

private:
    ObjectRecordPart oPart;
};

} // namespace Quarrion::EngineCore
