/*
 * Lets Lua scripts add, remove, read and change the sensors of an object. Argument 1 is the object
 * handle and, where a single sensor is meant, argument 2 is its zero-based index; helpers resolve
 * both to the object's sensor attribute or to null. On null the setters do nothing, while the
 * getters push nil, 0 or false. Shapes are held in the object's own space, so centers are
 * converted on the way in and out, but radii and box sizes are not. The tables at the end bind the
 * script names to these functions.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sensor.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Resolves argument 1 afresh on each call. The result is unchecked, so a caller must test it
// unless SensorsAt has already returned non-null for the same stack, which proves that the object
// exists.
Object* SensorObjectAt(lua_State* L)
{
    return static_cast<Object*>(Helper::GetHandle(L, 1, AIStack::kHandleKindObject));
}

// The sensor attribute of the object named by argument 1, or null.
ObjectSensorAttributes* SensorsAt(lua_State* L)
{
    const Object* object = SensorObjectAt(L);
    // The type bit is tested before the attribute is fetched, so an object without sensors gives
    // null just as a bad handle does.
    return object && (object->GetType() & Object::kTypeSensor) ? object->GetSensorAttributes() : nullptr;
}

// The sensor attribute when argument 2 is the index of one of its sensors, else null.
ObjectSensorAttributes* SensorsWithIndexAt(lua_State* L, uint32_t& index)
{
    // The index is written even when the result is null, so callers may use it only after testing
    // the returned pointer. Being unsigned, it needs just the one comparison: with 3 sensors, 0 to
    // 2 pass and 3 fails.
    ObjectSensorAttributes* sensors = SensorsAt(L);
    index = Helper::ReadUnsigned(L, 2);
    return sensors && index < sensors->GetSensorCount() ? sensors : nullptr;
}

// Reads three arguments in a row starting at first. The callers pass 3, so the vector takes
// arguments 3 to 5 and a space, where there is one, follows at 6.
Vector3 SensorVectorAt(lua_State* L, int first)
{
    return Vector3(Helper::ReadFloat(L, first), Helper::ReadFloat(L, first + 1), Helper::ReadFloat(L, first + 2));
}

// Returns the number of Lua results: 2 for the first two pushes plus the count the last push
// returns. The push order is the order in which the script receives the values.
int PushSensorVector(lua_State* L, const Vector3& v)
{
    Helper::PushNumber(L, v.x);
    Helper::PushNumber(L, v.y);
    return 2 + Helper::PushNumber(L, v.z);
}

// Stands in for PushSensorVector when there is no such sensor. It pushes as many values, so a
// script that assigns x, y, z gets three nils.
int PushSensorNils(lua_State* L)
{
    Helper::PushNil(L);
    Helper::PushNil(L);
    return 2 + Helper::PushNil(L);
}

// Sensor points: global and parent space are converted whole (scale included) into
// the object's space and back; any other value is the object's space.
Vector3 SensorPointToObject(const ObjectSensorAttributes& sensors, Vector3 p, uint32_t space)
{
    // Without an owner there is no transform to convert with, so the point is taken as already
    // being in the object's space.
    if (!sensors.GetOwner())
        return p;
    return Helper::PointToLocal(sensors.GetOwner()->GetTransform(), p, space);
}

// The inverse path of SensorPointToObject. Both must treat a missing owner and the space value
// alike, or a center that is set and read back in the same space would change.
Vector3 SensorPointFromObject(const ObjectSensorAttributes& sensors, Vector3 p, uint32_t space)
{
    if (!sensors.GetOwner())
        return p;
    return Helper::PointFromLocal(sensors.GetOwner()->GetTransform(), p, space);
}

// The midpoint of the two corners does not depend on which one is larger, so it also holds for a
// box with a negative size. Corners at 1 and 3 on an axis give 2, and so do 3 and 1.
Vector3 SensorBoxCenter(const ObjectSensorAttributes::Sensor& sensor)
{
    return (sensor.vFirst + sensor.vSecond) * 0.5f;
}

int AIScriptAPI_sensor_getCount(lua_State* L)
{
    // An object without the attribute reports 0, so a script can loop over the indices without
    // first asking whether there are sensors.
    const ObjectSensorAttributes* sensors = SensorsAt(L);
    return Helper::PushUnsigned(L, sensors ? sensors->GetSensorCount() : 0);
}

int AIScriptAPI_sensor_setActiveAt(lua_State* L)
{
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index))
        sensors->SetSensorActiveAt(index, Helper::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_sensor_isActiveAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    // The null test comes first and keeps GetSensorAt from being reached with an index out of
    // range; a script sees false for such an index, the same as for an inactive sensor.
    return Helper::PushBoolean(
        L, sensors && (sensors->GetSensorAt(index).iFlags & ObjectSensorAttributes::kSensorFlagActive));
}

int AIScriptAPI_sensor_setAllActive(lua_State* L)
{
    if (ObjectSensorAttributes* sensors = SensorsAt(L))
    {
        // The flag is argument 2 here, not 3 as in setActiveAt, because this call takes no index.
        const bool active = Helper::ReadBoolean(L, 2);
        for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i)
            sensors->SetSensorActiveAt(i, active);
    }
    return 0;
}

int AIScriptAPI_sensor_removeAll(lua_State* L)
{
    if (ObjectSensorAttributes* sensors = SensorsAt(L))
    {
        // The sensors go first, while the attribute that holds them still exists. After the next
        // call the pointer must not be used again. The object needs no null test, since SensorsAt
        // has just resolved the same handle.
        sensors->DestroyAllSensors();
        SensorObjectAt(L)->DestroyAttributes(Object::kTypeSensor);
    }
    return 0;
}

// The attribute goes with its last sensor (also when it had none).
int AIScriptAPI_sensor_removeAt(lua_State* L)
{
    if (ObjectSensorAttributes* sensors = SensorsAt(L))
    {
        sensors->DestroySensorAt(Helper::ReadUnsigned(L, 2));
        // The count is read after the removal: taking away the last remaining sensor leaves 0 and
        // drops the attribute as well. The pointer must not be used past that point.
        if (sensors->GetSensorCount() == 0)
            SensorObjectAt(L)->DestroyAttributes(Object::kTypeSensor);
    }
    return 0;
}

// Adds a sensor and reports whether that worked; the new index is not handed to the script. The
// shape type is cut to its low 8 bits, so 257 becomes 1 and -1 becomes 255.
int AIScriptAPI_sensor_add(lua_State* L)
{
    Object* object = SensorObjectAt(L);
    if (!object)
        return Helper::PushBoolean(L, false);
    // Shape types other than sphere and box are kept as given: they never touch.
    const uint8_t shapeType = static_cast<uint8_t>(Helper::ReadSigned(L, 2) & 0xFF);
    // CreateAttributes runs only when the type bit is not yet set, so an object that already has
    // sensors keeps its attribute and gains one more.
    if (!(object->GetType() & Object::kTypeSensor) && !object->CreateAttributes(Object::kTypeSensor))
        return Helper::PushBoolean(L, false);
    ObjectSensorAttributes* sensors = object->GetSensorAttributes();
    uint32_t index = 0;
    // CreateSensor fills in the index of the new sensor, which the shape type call below relies
    // on.
    if (!sensors || !sensors->CreateSensor(index))
        return Helper::PushBoolean(L, false);
    sensors->SetSensorShapeTypeAt(index, shapeType);
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_sensor_getIDAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    // A missing sensor gives nil rather than 0, because 0 is also an ID that setIDAt can store.
    return sensors ? Helper::PushUnsigned(L, sensors->GetSensorAt(index).iID) : Helper::PushNil(L);
}

// IDs are cut to their low 8 bits, so 255 is stored as it is and 256 becomes 0. Scripts that need
// distinct IDs must stay within 0 to 255.
int AIScriptAPI_sensor_setIDAt(lua_State* L)
{
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index))
        sensors->SetSensorIDAt(index, static_cast<uint8_t>(Helper::ReadUnsigned(L, 3) & 0xFF));
    return 0;
}

int AIScriptAPI_sensor_getShapeTypeAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    return sensors ? Helper::PushUnsigned(L, sensors->GetSensorAt(index).iShapeType) : Helper::PushNil(L);
}

int AIScriptAPI_sensor_setSphereCenterAt(lua_State* L)
{
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index))
    {
        // The whole sphere is read, changed and written back, because the setter takes center and
        // radius together. Starting from the stored sphere is what keeps the radius.
        Sphere sphere = sensors->GetSensorLocalSphereAt(index);
        sphere.center = SensorPointToObject(*sensors, SensorVectorAt(L, 3), Helper::ReadUnsigned(L, 6));
        sensors->SetSensorLocalSphereAt(index, sphere);
    }
    return 0;
}

int AIScriptAPI_sensor_setSphereRadiusAt(lua_State* L)
{
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index))
    {
        Sphere sphere = sensors->GetSensorLocalSphereAt(index);
        // The radius is stored as given, in the object's own units: there is no space argument and
        // no clamping, and the center is left alone.
        sphere.radius = Helper::ReadFloat(L, 3);
        sensors->SetSensorLocalSphereAt(index, sphere);
    }
    return 0;
}

int AIScriptAPI_sensor_getSphereCenterAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    if (!sensors)
        return PushSensorNils(L);
    // A sphere's center is in vFirst, the field that holds a corner when the sensor is used as a
    // box.
    return PushSensorVector(
        L, SensorPointFromObject(*sensors, sensors->GetSensorAt(index).vFirst, Helper::ReadUnsigned(L, 3)));
}

int AIScriptAPI_sensor_getSphereRadiusAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    return sensors ? Helper::PushNumber(L, sensors->GetSensorAt(index).fRadius) : Helper::PushNil(L);
}

int AIScriptAPI_sensor_setBoxCenterAt(lua_State* L)
{
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index))
    {
        const ObjectSensorAttributes::Sensor& sensor = sensors->GetSensorAt(index);
        const Vector3 center = SensorPointToObject(*sensors, SensorVectorAt(L, 3), Helper::ReadUnsigned(L, 6));
        // Both corners are shifted by the same offset, which keeps the box's size. Corners at 0
        // and 2 have their center at 1; a new center of 5 gives an offset of 4 and corners at 4
        // and 6.
        const Vector3 move = center - SensorBoxCenter(sensor);
        // Both old corners are read into the new Box before the setter runs, so the sensor
        // reference is not read after the change.
        sensors->SetSensorLocalBoxAt(index, Box(sensor.vFirst + move, sensor.vSecond + move));
    }
    return 0;
}

// A negative size is kept: its minimum lies above its maximum.
int AIScriptAPI_sensor_setBoxSizeAt(lua_State* L)
{
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index))
    {
        const Vector3 center = SensorBoxCenter(sensors->GetSensorAt(index));
        // The box grows or shrinks around its present center. With center 1, a size of 4 gives
        // corners -1 and 3, and a size of -4 gives 3 and -1.
        const Vector3 half = SensorVectorAt(L, 3) * 0.5f;
        sensors->SetSensorLocalBoxAt(index, Box(center - half, center + half));
    }
    return 0;
}

int AIScriptAPI_sensor_getBoxCenterAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    if (!sensors)
        return PushSensorNils(L);
    return PushSensorVector(
        L, SensorPointFromObject(*sensors, SensorBoxCenter(sensors->GetSensorAt(index)), Helper::ReadUnsigned(L, 3)));
}

int AIScriptAPI_sensor_getBoxSizeAt(lua_State* L)
{
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = SensorsWithIndexAt(L, index);
    if (!sensors)
        return PushSensorNils(L);
    const ObjectSensorAttributes::Sensor& sensor = sensors->GetSensorAt(index);
    // The absolute difference hides the order of the corners, so a box set with size -4 reads back
    // as 4. The size is in the object's units, with no space conversion.
    return PushSensorVector(L, Vector3(std::fabs(sensor.vSecond.x - sensor.vFirst.x),
                                       std::fabs(sensor.vSecond.y - sensor.vFirst.y),
                                       std::fabs(sensor.vSecond.z - sensor.vFirst.z)));
}
} // namespace

AIScriptAPI_Sensor oAIScriptAPI_Sensor;

// Each table ends with a row of zeros. The rows carry no descriptions.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Sensor::_aTheFunctions[] = {
    {"getCount", AIScriptAPI_sensor_getCount, "nCount", "hObject", "", 0},
    {"setActiveAt", AIScriptAPI_sensor_setActiveAt, "", "hObject, nIndex, bActive", "", 0},
    {"isActiveAt", AIScriptAPI_sensor_isActiveAt, "bActive", "hObject, nIndex", "", 0},
    {"setAllActive", AIScriptAPI_sensor_setAllActive, "", "hObject, bActive", "", 0},
    {"removeAll", AIScriptAPI_sensor_removeAll, "", "hObject", "", 0},
    {"removeAt", AIScriptAPI_sensor_removeAt, "", "hObject, nIndex", "", 0},
    {"add", AIScriptAPI_sensor_add, "bOK", "hObject, kShapeType", "", 0},
    {"getIDAt", AIScriptAPI_sensor_getIDAt, "nID", "hObject, nIndex", "", 0},
    {"setIDAt", AIScriptAPI_sensor_setIDAt, "", "hObject, nIndex, nID", "", 0},
    {"getShapeTypeAt", AIScriptAPI_sensor_getShapeTypeAt, "kShapeType", "hObject, nIndex", "", 0},
    {"setSphereCenterAt", AIScriptAPI_sensor_setSphereCenterAt, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setSphereRadiusAt", AIScriptAPI_sensor_setSphereRadiusAt, "", "hObject, nIndex, nRadius", "", 0},
    {"getSphereCenterAt", AIScriptAPI_sensor_getSphereCenterAt, "x, y, z", "hObject, nIndex, kSpace", "", 0},
    {"getSphereRadiusAt", AIScriptAPI_sensor_getSphereRadiusAt, "nRadius", "hObject, nIndex", "", 0},
    {"setBoxCenterAt", AIScriptAPI_sensor_setBoxCenterAt, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setBoxSizeAt", AIScriptAPI_sensor_setBoxSizeAt, "", "hObject, nIndex, sx, sy, sz", "", 0},
    {"getBoxCenterAt", AIScriptAPI_sensor_getBoxCenterAt, "x, y, z", "hObject, nIndex, kSpace", "", 0},
    {"getBoxSizeAt", AIScriptAPI_sensor_getBoxSizeAt, "sx, sy, sz", "hObject, nIndex", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The names scripts use for the shape types that add takes and getShapeTypeAt returns. The values
// come from the attribute's own enumerators, so they follow any change made there.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Sensor::_aTheConstants[] = {
    {"kShapeTypeBox", kConstantTypeNumber, float(ObjectSensorAttributes::kShapeTypeBox), nullptr, 0},
    {"kShapeTypeSphere", kConstantTypeNumber, float(ObjectSensorAttributes::kShapeTypeSphere), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The closing row of zeros is left out: 19 rows give 18 functions. Removing that row would make
// the count one too small.
uint32_t AIScriptAPI_Sensor::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Sensor::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
