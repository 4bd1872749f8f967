#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

// The attribute kind of a sensor object (type bit 0x20): an ordered list of small
// spheres or boxes attached to the object, each with an ID the game's scripts choose,
// a sensor type and an active flag. The scene tests active sensors against each other
// every frame and casts rays at them. A sensor's index is its position in the list.
// A sphere and a box share the first vector (centre or minimum corner); changing the
// shape type reinterprets the stored values. Index arguments are trusted.
class ObjectSensorAttributes : public ObjectAttributes
{
public:
    enum SensorFlag : uint8_t
    {
        kSensorFlagActive = 0x02,
    };
    // Only sensors of this type take part in the scene's collisions.
    static constexpr uint8_t kSensorTypeCollision = 2;
    enum ShapeType : uint8_t
    {
        kShapeTypeSphere = 1,
        kShapeTypeBox = 2,
        // No shape data of its own: the cylinder of GetSensorCylinderAt.
        kShapeTypeCylinder = 3,
    };

    struct Sensor
    {
        uint8_t iFlags = kSensorFlagActive;
        uint8_t iID = 0;
        uint8_t iType = kSensorTypeCollision;
        uint8_t iShapeType = kShapeTypeSphere;
        Vector3 vFirst;
        Vector3 vSecond;
        float fRadius = 1.0f;
    };

    // A u32 count, then per sensor a reserved byte, ID, type, shape type, the two
    // vectors and the radius.
    bool Save(File& file) override;
    // Appends the stored sensors, all active; a count larger than the part can hold
    // reads none.
    bool Load(File& file, uint8_t version) override;
    // The sensors of source's sensor attributes, all fields; the owner is not updated.
    bool Copy(const Object& source) override;
    // The global bounds of every sphere and box sensor; false, box untouched, when none
    // has a shape.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends a new active sphere sensor of radius 1 and gives its index; true.
    bool CreateSensor(uint32_t& index);
    // Removes the sensor when the index is below the count; refreshes the owner.
    void DestroySensorAt(uint32_t index);
    void DestroyAllSensors();

    uint32_t GetSensorCount() const { return aSensors.GetCount(); }
    const Sensor& GetSensorAt(uint32_t index) const { return aSensors[index]; }
    void SetSensorActiveAt(uint32_t index, bool active);
    void SetSensorIDAt(uint32_t index, uint8_t id) { aSensors[index].iID = id; }
    void SetSensorTypeAt(uint32_t index, uint8_t type) { aSensors[index].iType = type; }
    // These three refresh the owner afterwards.
    void SetSensorShapeTypeAt(uint32_t index, uint8_t shapeType);
    void SetSensorLocalSphereAt(uint32_t index, const Sphere& sphere);
    void SetSensorLocalBoxAt(uint32_t index, const Box& box);

    Sphere GetSensorLocalSphereAt(uint32_t index) const;
    // The stored box times the owner's own scale, corners not reordered.
    Box GetSensorLocalBoxScaledAt(uint32_t index) const;
    // The sphere in global space; its radius follows the owner's own scale only.
    Sphere GetSensorSphereAt(uint32_t index) const;
    // A cylinder along the owner's own Z axis, the same for every index.
    Cylinder GetSensorCylinderAt(uint32_t index) const;

private:
    // Refreshes the owner as a forced Object::Update does.
    void UpdateOwner();
    // The eight global corners' bounds of a box sensor.
    Box ComputeGlobalBoxBounds(uint32_t index) const;

    Array<Sensor> aSensors;
};

} // namespace Quarrion::EngineCore
