#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;
class SceneSectorManager;

// The geometric tests of the scene's sensor collision pass, one function per step, so
// that the pass reads as its steps and each test can be checked on its own.
class SceneSensorTests
{
public:
    // |centre of the bounding sphere| - radius: the distance from the global origin to
    // the sphere's nearest point (negative when the origin is inside).
    static float ComputeNearDistance(const Object& object);
    // |centre| + radius: the distance to the sphere's farthest point.
    static float ComputeFarDistance(const Object& object);
    // The pair is worth testing sensor by sensor: one of them has an AI controller,
    // their sectors overlap (sectors null: always) and their global boxes meet on every
    // axis (touching boxes meet).
    static bool ArePairCandidates(const Object& a, const Object& b, const SceneSectorManager* sectors);
    // Global boxes apart on some axis: the centres' distance on it above half the sum
    // of the two extents.
    static bool AreBoxesApart(const Box& a, const Box& b);
    // The sensor is active and of the collision type.
    static bool TakesPart(const ObjectSensorAttributes::Sensor& sensor);
    // Sensor s of a touches sensor u of b, by their shape types (sphere or box; other
    // shape types never touch).
    static bool AreSensorsTouching(const Object& a, uint32_t s, const Object& b, uint32_t u);
    // A global sphere touches sensor box u of its owner: the squared distance from the
    // centre, taken into the owner's space, to the box is at most the radius squared.
    static bool IsSphereTouchingBox(const Sphere& sphere, const Object& owner, uint32_t u);
    // The point taken from global space into the owner's object space (translation and
    // rotation only).
    static Vector3 ToObjectSpace(const Object& owner, const Vector3& point);
};

} // namespace Quarrion::EngineCore
