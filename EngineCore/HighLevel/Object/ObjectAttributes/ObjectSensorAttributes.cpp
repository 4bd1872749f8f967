/*
 * Keeps an object's list of sensors, stores it in one file section and works out their global
 * shapes on request. A sensor holds raw local vectors and a radius, and the owner's transform is
 * applied anew at each query, so no global shape is cached here. Changes to a shape end in
 * UpdateOwner, because ComputeBoundingBox derives its result from those shapes. Without an owner
 * the setters still work, but ComputeBoundingBox reports no box.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// Four bytes, two vectors and the radius.
constexpr uint32_t kStoredSensorSize = 4 + 7 * sizeof(float);
} // namespace

bool ObjectSensorAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << aSensors.GetCount();
    // The zero takes the place of iFlags, so the active state is not stored: a sensor switched off
    // before saving comes back active, as Load leaves iFlags at its default.
    for (const Sensor& sensor : aSensors)
        file << static_cast<uint8_t>(0) << sensor.iID << sensor.iType << sensor.iShapeType << sensor.vFirst
             << sensor.vSecond << sensor.fRadius;
    file.EndWriteSection();
    return true;
}

bool ObjectSensorAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    // A record takes at least 4 + 7 * 4 = 32 bytes, so 100 bytes left allow a count of 3 at most.
    // Dividing the space instead of multiplying the count keeps a huge count from overflowing 32
    // bits.
    if (count > file.GetBytesLeftInSection() / kStoredSensorSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "A sensor record announces %u sensors, more than its part holds", count);
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Sensor sensor;
        uint8_t reserved = 0;
        file >> reserved >> sensor.iID >> sensor.iType >> sensor.iShapeType >> sensor.vFirst >> sensor.vSecond >>
            sensor.fRadius;
        String dropped;
        // Records up to version 15 carry one more string per sensor, those of version 12 a second
        // one. Both are read only to reach the next sensor.
        if (version <= 15)
            file.GetSecureString(dropped, file.GetBytesLeftInSection());
        if (version == 12)
            file.GetSecureString(dropped, file.GetBytesLeftInSection());
        aSensors.Add(sensor);
    }
    file.EndReadSection();
    return true;
}

bool ObjectSensorAttributes::Copy(const Object& source)
{
    if (const ObjectSensorAttributes* other = source.GetSensorAttributes())
        aSensors.Copy(other->aSensors);
    else
        aSensors.RemoveAll(false);
    return true;
}

bool ObjectSensorAttributes::CreateSensor(uint32_t& index)
{
    index = aSensors.Add(Sensor());
    return index != Array<Sensor>::kInvalidIndex;
}

void ObjectSensorAttributes::UpdateOwner()
{
    if (Object* owner = GetOwner())
        owner->Update(true);
}

void ObjectSensorAttributes::DestroySensorAt(uint32_t index)
{
    if (index < aSensors.GetCount())
        aSensors.RemoveAt(index, 1);
    UpdateOwner();
}

void ObjectSensorAttributes::DestroyAllSensors()
{
    // Each pass removes the front sensor and refreshes the owner, so three sensors cause three
    // updates and an empty list none.
    while (aSensors.GetCount() > 0)
        DestroySensorAt(0);
}

void ObjectSensorAttributes::SetSensorActiveAt(uint32_t index, bool active)
{
    Sensor& sensor = aSensors[index];
    // Only bit 0x02 changes: flags 0x03 become 0x01 when switched off. The owner is not refreshed,
    // and its bounds stay the same because ComputeBoundingBox counts inactive sensors as well.
    sensor.iFlags = active ? sensor.iFlags | kSensorFlagActive : sensor.iFlags & ~kSensorFlagActive;
}

void ObjectSensorAttributes::SetSensorShapeTypeAt(uint32_t index, uint8_t shapeType)
{
    aSensors[index].iShapeType = shapeType;
    UpdateOwner();
}

void ObjectSensorAttributes::SetSensorLocalSphereAt(uint32_t index, const Sphere& sphere)
{
    aSensors[index].vFirst = sphere.center;
    aSensors[index].fRadius = sphere.radius;
    UpdateOwner();
}

void ObjectSensorAttributes::SetSensorLocalBoxAt(uint32_t index, const Box& box)
{
    // The shape type stays as it is, so a sensor that is still a sphere takes the minimum corner
    // as its centre until SetSensorShapeTypeAt makes it a box.
    aSensors[index].vFirst = box.min;
    aSensors[index].vSecond = box.max;
    UpdateOwner();
}

Sphere ObjectSensorAttributes::GetSensorLocalSphereAt(uint32_t index) const
{
    return Sphere(aSensors[index].vFirst, aSensors[index].fRadius);
}

Box ObjectSensorAttributes::GetSensorLocalBoxScaledAt(uint32_t index) const
{
    Vector3 scale = GetOwner() ? GetOwner()->GetTransform().GetScale() : Vector3(1, 1, 1);
    const Sensor& sensor = aSensors[index];
    return Box(Vector3(sensor.vFirst.x * scale.x, sensor.vFirst.y * scale.y, sensor.vFirst.z * scale.z),
               Vector3(sensor.vSecond.x * scale.x, sensor.vSecond.y * scale.y, sensor.vSecond.z * scale.z));
}

Sphere ObjectSensorAttributes::GetSensorSphereAt(uint32_t index) const
{
    const Sensor& sensor = aSensors[index];
    const Object* owner = GetOwner();
    if (!owner)
        return Sphere(sensor.vFirst, sensor.fRadius);
    const Transform& transform = owner->GetTransform();
    const Vector3& scale = transform.GetScale();
    Vector3 center(sensor.vFirst.x * scale.x, sensor.vFirst.y * scale.y, sensor.vFirst.z * scale.z);
    transform.LocalToGlobal(center, false, true, false, false);
    center = center + owner->ComputeGlobalTranslation();
    // One radius cannot stretch per axis, so it takes the mean of the three scales: 1.5 under
    // scale (1, 2, 3) becomes 3.
    return Sphere(center, sensor.fRadius * (scale.x + scale.y + scale.z) * 0.33333334f);
}

Cylinder ObjectSensorAttributes::GetSensorCylinderAt(uint32_t /*index*/) const
{
    const Object* owner = GetOwner();
    if (!owner)
        return Cylinder();
    const Transform& transform = owner->GetTransform();
    Vector3 axis(0.0f, 0.0f, 1.0f);
    transform.LocalToParent(axis, false, true, false, false);
    if (axis.GetSquaredLength() > 1e-10f)
        axis = axis * (1.0f / axis.GetLength());
    const Vector3& scale = transform.GetScale();
    const Vector3& position = transform.GetTranslation();
    // With position (0, 0, 10), an axis along Z and a scale.z of 6, the ends lie at z = 7 and z =
    // 13.
    return Cylinder(position - axis * (scale.z * 0.5f), position + axis * (scale.z * 0.5f), scale.x);
}

Box ObjectSensorAttributes::ComputeGlobalBoxBounds(uint32_t index) const
{
    // Needs an owner; ComputeBoundingBox checks for one before it calls this.
    const Transform& transform = GetOwner()->GetTransform();
    Box local = GetSensorLocalBoxScaledAt(index);
    Vector3 center = local.GetCenter();
    Vector3 half = local.GetHalfSize();
    transform.LocalToGlobal(center, false, true, false, true);
    Vector3 origin;
    transform.LocalToGlobal(origin, true, true, true, true);
    center = center + origin;
    Box bounds;
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of i pick the signs, so i = 5 (binary 101) gives +x, -y, +z. All
        // eight corners are needed, since after a rotation any of them may be the outermost.
        Vector3 offset((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
        transform.LocalToGlobal(offset, false, true, false, true);
        Vector3 corner = center + offset;
        if (i == 0)
            bounds = Box(corner, corner);
        else
            ExpandBox(bounds, Box(corner, corner));
    }
    return bounds;
}

bool ObjectSensorAttributes::ComputeBoundingBox(Box& box) const
{
    if (!GetOwner())
        return false;
    bool found = false;
    for (uint32_t i = 0; i < aSensors.GetCount(); ++i)
    {
        Box contribution;
        if (aSensors[i].iShapeType == kShapeTypeSphere)
        {
            Sphere sphere = GetSensorSphereAt(i);
            Vector3 extent(sphere.radius, sphere.radius, sphere.radius);
            contribution = Box(sphere.center - extent, sphere.center + extent);
        }
        else if (aSensors[i].iShapeType == kShapeTypeBox)
            contribution = ComputeGlobalBoxBounds(i);
        else
            continue;
        // The first contribution replaces what the caller's box held; merging with it would let
        // old contents widen the bounds.
        if (found)
            ExpandBox(box, contribution);
        else
            box = contribution;
        found = true;
    }
    return found;
}

} // namespace Quarrion::EngineCore
