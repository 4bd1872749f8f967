#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectRecordPart.h"

namespace Quarrion::EngineCore
{

// The attribute kind of a sensor object (type bit 0x20): its spheres and boxes for the scene's collision pass.
//
// This is the least form of the kind: its part of the object record is kept as read
// and written back unchanged (ObjectRecordPart), copies take that part, and it gives
// its object no bounding box.
class ObjectSensorAttributes : public ObjectAttributes
{
public:
    bool Load(File& file, uint8_t version) override { return oPart.Load(file, version); }
    bool Save(File& file) override { return oPart.Save(file, "sensor"); }
    bool Copy(const Object& source) override;
    bool ComputeBoundingBox(Box& box) const override;

private:
    ObjectRecordPart oPart;
};

} // namespace Quarrion::EngineCore
