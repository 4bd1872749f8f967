/*
 * Lets Lua scripts give objects a rigid body, tune and push it, and tie bodies together with
 * joints. A call resolves argument 1 to the object's dynamics controller, converts the other
 * arguments and hands them on; without a controller, setters do nothing and the rest push a
 * default. Just the two body creation functions make a missing controller, so a script has to call
 * one of them, or have a controller already, before the others take effect. Vectors come with a
 * space number: forces and velocities are exchanged with the controller in global space, joint
 * anchors and axes in the object's space. Joints are addressed by the checksum of their name.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Dynamics.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Joint limits and the motor come in degrees (per second); the controller takes
// radians. The single precision factor nearest pi / 180.
constexpr float kDynamicsDegreesToRadians = 0.017453292f;

// Null when the handle yields no object. The pointer is not const because the creation functions
// may add a controller to the object.
Object* DynamicsObjectAt(lua_State* L, int index)
{
    return static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
}

// The controller of the object named by argument 1, or null.
DYNController* DynamicsControllerAt(lua_State* L)
{
    const Object* object = DynamicsObjectAt(L, 1);
    // The flag says whether the object has a controller, and it is tested before the pointer is
    // asked for. Nothing is created here; see DynamicsControllerToShape for that.
    return object && (object->GetFlags() & Object::kFlagHasDYNController) ? object->GetDYNController() : nullptr;
}

// Settings below 0 become 0.
float DynamicsNonNegativeAt(lua_State* L, int index)
{
    // There is no upper limit: -3 gives 0, 250 stays 250.
    const float value = Helper::ReadFloat(L, index);
    return value < 0.0f ? 0.0f : value;
}

// Reads three arguments in a row: first = 3 takes arguments 3, 4 and 5.
Vector3 DynamicsVectorAt(lua_State* L, int first)
{
    return Vector3(Helper::ReadFloat(L, first), Helper::ReadFloat(L, first + 1), Helper::ReadFloat(L, first + 2));
}

// Each component is limited on its own: (-1, 2, -3) becomes (0, 2, 0).
Vector3 DynamicsNonNegativeVectorAt(lua_State* L, int first)
{
    return Vector3(DynamicsNonNegativeAt(L, first), DynamicsNonNegativeAt(L, first + 1),
                   DynamicsNonNegativeAt(L, first + 2));
}

// Returns the number of Lua results: two pushes plus what the last one reports. Scripts see x, y,
// z in the order pushed.
int PushDynamicsVector(lua_State* L, const Vector3& v)
{
    Helper::PushNumber(L, v.x);
    Helper::PushNumber(L, v.y);
    return 2 + Helper::PushNumber(L, v.z);
}

// Forces and velocities are directions: turned, never moved or scaled. Local space
// turns by the object, parent space by its parent (none: as given); any other value
// is global.
Vector3 DynamicsDirectionToGlobal(const Object& object, Vector3 v, uint32_t space)
{
    // v is a copy, changed in place by the transform calls and then returned. The first flag is
    // the one that DynamicsJointVectorToLocal sets for points; it is false here so that the
    // position of the object has no effect on a direction.
    const Transform& transform = object.GetTransform();
    if (space == Transform::kLocalSpace)
        transform.LocalToGlobal(v, false, true, false, true);
    else if (space == Transform::kParentSpace && transform.GetParent())
        transform.GetParent()->LocalToGlobal(v, false, true, false, true);
    return v;
}

// Reverse of DynamicsDirectionToGlobal, for values on their way out to the script. Parent space
// goes through the object's own GlobalToParent; without a parent the global vector is returned as
// it is. The two functions must treat the space numbers alike, or a velocity set in one space
// would be reported in another.
Vector3 DynamicsDirectionFromGlobal(const Object& object, Vector3 v, uint32_t space)
{
    const Transform& transform = object.GetTransform();
    if (space == Transform::kLocalSpace)
        transform.GlobalToLocal(v, false, true, false, true);
    else if (space == Transform::kParentSpace && transform.GetParent())
        transform.GlobalToParent(v, false, true, false, true);
    return v;
}

// Joint anchors and axes are brought into the object's space: global and parent
// space are converted (not scaled), any other value is the object's own space.
Vector3 DynamicsJointVectorToLocal(const Object& object, Vector3 v, uint32_t space, bool point)
{
    // Note the different fallback: a space number that is not recognised means the object's own
    // space here, but global space in the two direction functions above.
    const Transform& transform = object.GetTransform();
    // With point set, the position counts as well as the turn. For an unturned object at (10, 0,
    // 0), the global anchor (12, 0, 0) becomes (2, 0, 0), while the global axis (1, 0, 0) stays
    // (1, 0, 0).
    if (space == Transform::kGlobalSpace)
        transform.GlobalToLocal(v, point, true, false, true);
    else if (space == Transform::kParentSpace)
        transform.ParentToLocal(v, point, true, false, true);
    return v;
}

// ---------------------------------------------------------------------------------
// Bodies

int AIScriptAPI_Dynamics_getBodyType(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    // A controller can exist without a body, and both cases give nil, so a script can use one test
    // for "no body".
    if (!controller || controller->GetBodyType() == DYNController::kBodyTypeNone)
        return Helper::PushNil(L);
    // The number can be compared with the constants kTypeSphere and kTypeBox published at the end.
    return Helper::PushUnsigned(L, controller->GetBodyType());
}

// The object's controller, made when missing; null for an unknown handle or when it
// cannot be made.
DYNController* DynamicsControllerToShape(lua_State* L)
{
    // Used by the body creation functions in place of DynamicsControllerAt, which would refuse an
    // object that has no controller yet.
    Object* object = DynamicsObjectAt(L, 1);
    if (!object)
        return nullptr;
    // A controller that is already there is kept, and creation is tried just when the flag is
    // clear. The pointer is fetched afterwards, since before a successful creation there is none
    // to fetch.
    if (!(object->GetFlags() & Object::kFlagHasDYNController) && !object->CreateDYNController())
        return nullptr;
    return object->GetDYNController();
}

// The boolean tells the script whether a controller was found or made. The radius is passed on as
// read.
int AIScriptAPI_Dynamics_createSphereBody(lua_State* L)
{
    DYNController* controller = DynamicsControllerToShape(L);
    if (controller)
        controller->CreateSphereBody(Helper::ReadFloat(L, 2));
    return Helper::PushBoolean(L, controller != nullptr);
}

// Arguments 2 to 4 are the three sizes, passed on as read. The result has the same meaning as for
// the sphere.
int AIScriptAPI_Dynamics_createBoxBody(lua_State* L)
{
    DYNController* controller = DynamicsControllerToShape(L);
    if (controller)
        controller->CreateBoxBody(DynamicsVectorAt(L, 2));
    return Helper::PushBoolean(L, controller != nullptr);
}

// Does not create a controller: on an object without one the offset is dropped, so the body should
// be created first.
int AIScriptAPI_Dynamics_setOffset(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetBodyOffset(DynamicsVectorAt(L, 2));
    return 0;
}

// Three zeros stand for an object without a controller, so the script gets the same number of
// results either way.
int AIScriptAPI_Dynamics_getOffset(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return PushDynamicsVector(L, controller ? controller->GetBodyOffset() : Vector3());
}

// ---------------------------------------------------------------------------------
// Body settings

int AIScriptAPI_Dynamics_setMass(lua_State* L)
{
    // Negative masses are turned into 0 before the controller sees them; the other body settings
    // below use the same limit.
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetMass(DynamicsNonNegativeAt(L, 2));
    return 0;
}

// 0 also stands for an object without a controller.
int AIScriptAPI_Dynamics_getMass(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushNumber(L, controller ? controller->GetMass() : 0.0f);
}

// The coefficient has a lower limit of 0 and no upper one here, so values above 1 are passed on.
int AIScriptAPI_Dynamics_setFriction(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetFriction(DynamicsNonNegativeAt(L, 2));
    return 0;
}

int AIScriptAPI_Dynamics_getFriction(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushNumber(L, controller ? controller->GetFriction() : 0.0f);
}

// Follows the pattern of friction. Both softness functions carry the hidden flag in the table but
// can be called by name like the rest.
int AIScriptAPI_Dynamics_setSoftness(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetSoftness(DynamicsNonNegativeAt(L, 2));
    return 0;
}

int AIScriptAPI_Dynamics_getSoftness(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushNumber(L, controller ? controller->GetSoftness() : 0.0f);
}

// Values above 1 are not cut off here; just negative ones are changed.
int AIScriptAPI_Dynamics_setBounce(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetBounce(DynamicsNonNegativeAt(L, 2));
    return 0;
}

int AIScriptAPI_Dynamics_getBounce(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushNumber(L, controller ? controller->GetBounce() : 0.0f);
}

// A setting separate from the bounce coefficient, with the same lower limit of 0.
int AIScriptAPI_Dynamics_setBounceThreshold(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetBounceThreshold(DynamicsNonNegativeAt(L, 2));
    return 0;
}

int AIScriptAPI_Dynamics_getBounceThreshold(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushNumber(L, controller ? controller->GetBounceThreshold() : 0.0f);
}

int AIScriptAPI_Dynamics_setLinearDamping(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
    {
        // The controller keeps one damping value per axis, so the single number is used for all
        // three: 0.3 becomes (0.3, 0.3, 0.3).
        const float damping = DynamicsNonNegativeAt(L, 2);
        controller->SetLinearDamping(Vector3(damping, damping, damping));
    }
    return 0;
}

// Takes one coefficient per axis from arguments 2 to 4, each limited to 0 or more on its own. It
// writes the same setting as setLinearDamping, so the later call wins.
int AIScriptAPI_Dynamics_setLinearDampingEx(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetLinearDamping(DynamicsNonNegativeVectorAt(L, 2));
    return 0;
}

// Pushes three numbers whichever of the two setters was used; a script that wants a single
// coefficient can take the first.
int AIScriptAPI_Dynamics_getLinearDamping(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return PushDynamicsVector(L, controller ? controller->GetLinearDamping() : Vector3());
}

int AIScriptAPI_Dynamics_setAngularDamping(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
    {
        // One number for the three axes, as with linear damping.
        const float damping = DynamicsNonNegativeAt(L, 2);
        controller->SetAngularDamping(Vector3(damping, damping, damping));
    }
    return 0;
}

// The form with one value per axis; like its linear counterpart it replaces what the single number
// form has set.
int AIScriptAPI_Dynamics_setAngularDampingEx(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetAngularDamping(DynamicsNonNegativeVectorAt(L, 2));
    return 0;
}

// Three results here too, zeros when there is no controller.
int AIScriptAPI_Dynamics_getAngularDamping(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return PushDynamicsVector(L, controller ? controller->GetAngularDamping() : Vector3());
}

// ---------------------------------------------------------------------------------
// Forces and velocities

// The vector of arguments 2 to 4 in the space of argument 5, turned into global space,
// handed to the controller's accumulator.
template <bool (DYNController::*Add)(const Vector3&)>
int AddDynamicsPush(lua_State* L)
{
    // The accumulator is a template argument, so each wrapper below is a plain function that fits
    // the table while the argument handling is written once. The space is resolved against the
    // controller's own object. The accumulator's boolean is not passed on: scripts get no result.
    if (DYNController* controller = DynamicsControllerAt(L))
        (controller->*Add)(DynamicsDirectionToGlobal(*controller->GetObject(), DynamicsVectorAt(L, 2),
                                             Helper::ReadUnsigned(L, 5)));
    return 0;
}

// Bound to two script names, addForce and the older addConstantForce. It feeds the controller's
// frame force, whereas the impulse functions below feed a separate accumulator.
int AIScriptAPI_Dynamics_addConstantForce(lua_State* L)
{
    return AddDynamicsPush<&DYNController::AddFrameForce>(L);
}

// Bound to addTorque and the older addConstantTorque. The torque is turned between spaces in the
// same way as a force.
int AIScriptAPI_Dynamics_addConstantTorque(lua_State* L)
{
    return AddDynamicsPush<&DYNController::AddFrameTorque>(L);
}

// Bound to addLinearImpulse and the older addPonctualForce.
int AIScriptAPI_Dynamics_addPonctualForce(lua_State* L)
{
    return AddDynamicsPush<&DYNController::AddImpulseForce>(L);
}

// Bound to addAngularImpulse and the older addPonctualTorque.
int AIScriptAPI_Dynamics_addPonctualTorque(lua_State* L)
{
    return AddDynamicsPush<&DYNController::AddImpulseTorque>(L);
}

int AIScriptAPI_Dynamics_getAngularVelocity(lua_State* L)
{
    // The missing controller is handled first because the conversion below needs the controller's
    // object.
    const DYNController* controller = DynamicsControllerAt(L);
    if (!controller)
        return PushDynamicsVector(L, Vector3());
    // The controller's value is taken as global and turned into the space asked for. No vector is
    // passed in, so the space is argument 2 here, not 5 as in the setters.
    return PushDynamicsVector(L, DynamicsDirectionFromGlobal(*controller->GetObject(), controller->GetAngularVelocity(),
                                                     Helper::ReadUnsigned(L, 2)));
}

int AIScriptAPI_Dynamics_setAngularVelocity(lua_State* L)
{
    // Replaces the velocity, where the functions above add to an accumulator. The vector is
    // arguments 2 to 4 and its space argument 5; the controller receives it in global space.
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetAngularVelocity(
            DynamicsDirectionToGlobal(*controller->GetObject(), DynamicsVectorAt(L, 2), Helper::ReadUnsigned(L, 5)));
    return 0;
}

// Works like getAngularVelocity: global in the controller, turned for the script, three zeros
// without a controller.
int AIScriptAPI_Dynamics_getLinearVelocity(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    if (!controller)
        return PushDynamicsVector(L, Vector3());
    return PushDynamicsVector(L, DynamicsDirectionFromGlobal(*controller->GetObject(), controller->GetLinearVelocity(),
                                                     Helper::ReadUnsigned(L, 2)));
}

// Same argument layout and conversion as setAngularVelocity, so a script can use one space number
// for both.
int AIScriptAPI_Dynamics_setLinearVelocity(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetLinearVelocity(
            DynamicsDirectionToGlobal(*controller->GetObject(), DynamicsVectorAt(L, 2), Helper::ReadUnsigned(L, 5)));
    return 0;
}

// Takes no space argument, because turning a vector does not change its length.
int AIScriptAPI_Dynamics_getLinearSpeed(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    if (!controller)
        return Helper::PushNumber(L, 0.0f);
    const Vector3& v = controller->GetLinearVelocity();
    // The length of the velocity: (3, 4, 0) gives 5.
    return Helper::PushNumber(L, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

// The limit is a speed and so has no sign: negative input becomes 0.
int AIScriptAPI_Dynamics_setLinearSpeedLimit(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetLinearSpeedLimit(DynamicsNonNegativeAt(L, 2));
    return 0;
}

int AIScriptAPI_Dynamics_setGuardBox(lua_State* L)
{
    // Arguments 2 to 4 are the minimum corner and 5 to 7 the maximum. They are passed on as read,
    // neither sorted nor converted between spaces. Whether the box is in use is a separate switch,
    // enableGuardBox.
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetGuardBox(DynamicsVectorAt(L, 2), DynamicsVectorAt(L, 5));
    return 0;
}

// ---------------------------------------------------------------------------------
// State flags and idling

template <void (DYNController::*Enable)(bool)>
int SetDynamicsFlag(lua_State* L)
{
    // Shared body of the switches below: the controller's method is chosen at compile time and
    // argument 2 is the new state. Without a controller the call has no effect and is not
    // remembered for one made later.
    if (DYNController* controller = DynamicsControllerAt(L))
        (controller->*Enable)(Helper::ReadBoolean(L, 2));
    return 0;
}

int AIScriptAPI_Dynamics_enableDynamics(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::EnableDynamics>(L);
}

int AIScriptAPI_Dynamics_enableCollisions(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::EnableCollisions>(L);
}

int AIScriptAPI_Dynamics_enableRotations(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::EnableRotations>(L);
}

// Turns the box on or off without touching its corners, which setGuardBox supplies.
int AIScriptAPI_Dynamics_enableGuardBox(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::EnableGuardBox>(L);
}

int AIScriptAPI_Dynamics_enableGravity(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::EnableGravity>(L);
}

// Governs idling by the thresholds and time set below; setIdle in contrast sets the state
// directly.
int AIScriptAPI_Dynamics_enableAutoIdle(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::EnableAutoIdle>(L);
}

// Not an option but the state itself, yet it takes a boolean as well and so fits the same
// template. isIdle reads the state.
int AIScriptAPI_Dynamics_setIdle(lua_State* L)
{
    return SetDynamicsFlag<&DYNController::SetIdle>(L);
}

// The threshold is passed on as read, without the lower limit of 0 that the body settings have.
int AIScriptAPI_Dynamics_setAutoIdleLinearThreshold(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetAutoIdleLinearThreshold(Helper::ReadFloat(L, 2));
    return 0;
}

// Kept apart from the linear threshold, so slow movement and slow turning can be judged
// differently.
int AIScriptAPI_Dynamics_setAutoIdleAngularThreshold(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetAutoIdleAngularThreshold(Helper::ReadFloat(L, 2));
    return 0;
}

// Passed on as read, like the two thresholds.
int AIScriptAPI_Dynamics_setAutoIdleTime(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->SetAutoIdleTime(Helper::ReadFloat(L, 2));
    return 0;
}

// Without a body nothing moves: an unknown object counts as idle.
int AIScriptAPI_Dynamics_isIdle(lua_State* L)
{
    // The null test comes first and short-circuits, so IsIdle is not called without a controller.
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushBoolean(L, !controller || controller->IsIdle());
}

// Without a controller the result is 0, so a script should not take a 0 alone as proof of a
// collision.
int AIScriptAPI_Dynamics_getLastCollisionTime(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return Helper::PushNumber(L, controller ? controller->GetLastCollisionTime() : 0.0f);
}

// Kept for older scripts: the centre of gravity stays where the controller has it.
int AIScriptAPI_Dynamics_setCenterOfGravityOffset(lua_State*)
{
    return 0;
}

// Reads the controller's spare vector, which the setter above leaves alone; a script therefore
// does not get back what it passed to that setter.
int AIScriptAPI_Dynamics_getCenterOfGravityOffset(lua_State* L)
{
    const DYNController* controller = DynamicsControllerAt(L);
    return PushDynamicsVector(L, controller ? controller->GetSpareVector() : Vector3());
}

// ---------------------------------------------------------------------------------
// Joints

// The key of the joint named by the argument: nil and "" are both 0.
uint32_t DynamicsJointIDAt(lua_State* L, int index)
{
    // The controller sees just this 32-bit key and not the text. Creating, adjusting and
    // destroying a joint must therefore use the same name, and two names with the same checksum
    // would address the same joint.
    return Crc32::Compute(Helper::ReadStringOrNull(L, index));
}

// The other object of a joint: the object of argument 2 (with a dynamics controller
// when withController), else null, the world.
Object* DynamicsJointOtherAt(lua_State* L, bool withController)
{
    // Null has two sources here, a handle that yields no object and an object refused for lack of
    // a controller. Callers that must tell null from the world have to check it themselves, as
    // createHinge2Joint does.
    Object* other = DynamicsObjectAt(L, 2);
    if (other && withController && !(other->GetFlags() & Object::kFlagHasDYNController))
        return nullptr;
    return other;
}

// Shared body of the joint creators that accept the world as partner. Argument 2 is the other
// object and argument 3 the joint name, while the controller's method takes the key first. The
// script gets the controller's own verdict, or false when argument 1 has no controller.
template <bool (DYNController::*Create)(uint32_t, Object*)>
int CreateDynamicsJoint(lua_State* L, bool otherNeedsController)
{
    DYNController* controller = DynamicsControllerAt(L);
    if (!controller)
        return Helper::PushBoolean(L, false);
    return Helper::PushBoolean(L, (controller->*Create)(DynamicsJointIDAt(L, 3), DynamicsJointOtherAt(L, otherNeedsController)));
}

// Passes true: a partner without a controller is replaced by the world, so the ball joint is then
// tied to a fixed place instead of that object.
int AIScriptAPI_Dynamics_createBallJoint(lua_State* L)
{
    return CreateDynamicsJoint<&DYNController::CreateBallJoint>(L, true);
}

// Passes false: the partner is handed on even when it has no controller, and what becomes of it is
// up to CreateSliderJoint.
int AIScriptAPI_Dynamics_createSliderJoint(lua_State* L)
{
    return CreateDynamicsJoint<&DYNController::CreateSliderJoint>(L, false);
}

// Treats the partner like the slider joint does.
int AIScriptAPI_Dynamics_createHingeJoint(lua_State* L)
{
    return CreateDynamicsJoint<&DYNController::CreateHingeJoint>(L, false);
}

// A hinge-2 joint needs a second body: without one nothing is made.
int AIScriptAPI_Dynamics_createHinge2Joint(lua_State* L)
{
    DYNController* controller = DynamicsControllerAt(L);
    // The helper's null would mean the world for the other joints; here it is a reason to refuse.
    // For that reason this function does not go through CreateDynamicsJoint.
    Object* other = DynamicsJointOtherAt(L, true);
    if (!controller || !other)
        return Helper::PushBoolean(L, false);
    return Helper::PushBoolean(L, controller->CreateHinge2Joint(DynamicsJointIDAt(L, 3), other));
}

// The partner may lack a controller, as with slider and hinge.
int AIScriptAPI_Dynamics_createUniversalJoint(lua_State* L)
{
    return CreateDynamicsJoint<&DYNController::CreateUniversalJoint>(L, false);
}

// The name is argument 2 here, as there is no partner object in the call; the same holds for the
// joint setters below.
int AIScriptAPI_Dynamics_destroyJoint(lua_State* L)
{
    if (DYNController* controller = DynamicsControllerAt(L))
        controller->RemoveJoint(DynamicsJointIDAt(L, 2));
    return 0;
}

// Anchors (points) and axes (directions) of arguments 3 to 5 in the space of
// argument 6, brought into the object's space.
template <void (DYNController::*Set)(uint32_t, const Vector3&), bool Point>
int SetDynamicsJointVector(lua_State* L)
{
    // The joint belongs to the controller of argument 1, and the vector is converted with that
    // controller's object, not with the partner. Point decides whether the object's position
    // counts, so anchors need true and axes false.
    if (DYNController* controller = DynamicsControllerAt(L))
        (controller->*Set)(DynamicsJointIDAt(L, 2), DynamicsJointVectorToLocal(*controller->GetObject(), DynamicsVectorAt(L, 3),
                                                               Helper::ReadUnsigned(L, 6), Point));
    return 0;
}

// The number of argument 3 times factor: the controller clamps.
template <void (DYNController::*Set)(uint32_t, float)>
int SetDynamicsJointValue(lua_State* L, float factor)
{
    // Angles and speeds use the degree factor, other numbers 1. With the degree factor, -45
    // arrives as about -0.7854.
    if (DYNController* controller = DynamicsControllerAt(L))
        (controller->*Set)(DynamicsJointIDAt(L, 2), Helper::ReadFloat(L, 3) * factor);
    return 0;
}

// An anchor is a place, hence true: both the position and the turn of the object are taken into
// account.
int AIScriptAPI_Dynamics_setBallJointAnchor(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetBallJointAnchor, true>(L);
}

// An axis is a direction, hence false: moving the object does not change it, turning it does.
int AIScriptAPI_Dynamics_setSliderJointAxis(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetSliderJointAxis, false>(L);
}

// Converted as a point, like the ball joint's anchor.
int AIScriptAPI_Dynamics_setHingeJointAnchor(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetHingeJointAnchor, true>(L);
}

// Converted as a direction, like the slider's axis.
int AIScriptAPI_Dynamics_setHingeJointAxis(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetHingeJointAxis, false>(L);
}

// The script gives degrees; this sets the lower end and leaves the upper end to the next function.
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMin(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHingeJointAxisAngleLimitMin>(L, kDynamicsDegreesToRadians);
}

int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMax(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHingeJointAxisAngleLimitMax>(L, kDynamicsDegreesToRadians);
}

// Not an angle, so the factor is 1 and the number reaches the controller unchanged; the CFM
// setters and the other ERP setters do the same.
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitERP(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHingeJointAxisAngleLimitERP>(L, 1.0f);
}

int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitCFM(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHingeJointAxisAngleLimitCFM>(L, 1.0f);
}

// A point in the space of argument 6, brought into the object's space.
int AIScriptAPI_Dynamics_setHinge2JointAnchor(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetHinge2JointAnchor, true>(L);
}

// The first axis is the one with angle limits and suspension settings; the motor functions work on
// the second.
int AIScriptAPI_Dynamics_setHinge2JointAxis1(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetHinge2JointAxis1, false>(L);
}

// The axis the two motor functions below refer to. It is converted on its own, and nothing here
// forces an angle between the two axes.
int AIScriptAPI_Dynamics_setHinge2JointAxis2(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetHinge2JointAxis2, false>(L);
}

// Bound to two script names: setHinge2JointAxis1AngleLimitMin and the hidden
// setHinge2JointAxis1AngleMin.
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis1AngleLimitMin>(L, kDynamicsDegreesToRadians);
}

// Has a hidden second name too, setHinge2JointAxis1AngleMax.
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis1AngleLimitMax>(L, kDynamicsDegreesToRadians);
}

int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitERP(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis1AngleLimitERP>(L, 1.0f);
}

int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitCFM(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis1AngleLimitCFM>(L, 1.0f);
}

// The script name speaks of a limit, but the number becomes the motor's target speed. It is given
// in degrees per second: 360 arrives as about 6.2832.
int AIScriptAPI_Dynamics_setHinge2JointAxis2MotorSpeedLimit(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis2MotorTargetSpeed>(L, kDynamicsDegreesToRadians);
}

// The power takes the same factor as the speed: scripts were tuned with it.
int AIScriptAPI_Dynamics_setHinge2JointAxis2MotorAcceleration(lua_State* L)
{
    // The script name says acceleration while the controller calls it power. A script's 100
    // arrives as about 1.745; changing the factor would change how existing vehicles or machines
    // behave.
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis2MotorPower>(L, kDynamicsDegreesToRadians);
}

// Factor 1, as for the limit settings; this one acts on the suspension and is separate from the
// ERP of the angle limit.
int AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionERP(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis1SuspensionERP>(L, 1.0f);
}

int AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionCFM(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetHinge2JointAxis1SuspensionCFM>(L, 1.0f);
}

// One anchor serves both axes of the joint and is converted as a point.
int AIScriptAPI_Dynamics_setUniversalJointAnchor(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetUniversalJointAnchor, true>(L);
}

// A direction; the two axes are set one at a time, each with its own space number.
int AIScriptAPI_Dynamics_setUniversalJointAxis1(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetUniversalJointAxis1, false>(L);
}

int AIScriptAPI_Dynamics_setUniversalJointAxis2(lua_State* L)
{
    return SetDynamicsJointVector<&DYNController::SetUniversalJointAxis2, false>(L);
}

// Both axes of this joint have limits, so the four limit functions exist once per axis. Angles are
// in degrees.
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMin(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis1AngleLimitMin>(L, kDynamicsDegreesToRadians);
}

int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMax(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis1AngleLimitMax>(L, kDynamicsDegreesToRadians);
}

int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitERP(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis1AngleLimitERP>(L, 1.0f);
}

int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitCFM(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis1AngleLimitCFM>(L, 1.0f);
}

// Second set, for the second axis. It differs from the first just in the controller method, so a
// change in one set usually belongs in the other as well.
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMin(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis2AngleLimitMin>(L, kDynamicsDegreesToRadians);
}

int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMax(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis2AngleLimitMax>(L, kDynamicsDegreesToRadians);
}

// Unscaled like its counterpart for the first axis.
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitERP(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis2AngleLimitERP>(L, 1.0f);
}

int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitCFM(lua_State* L)
{
    return SetDynamicsJointValue<&DYNController::SetUniversalJointAxis2AngleLimitCFM>(L, 1.0f);
}
} // namespace

// Visible to other source files, unlike the functions above, which they reach through the table.
AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

// Each table ends with a row of zeros. Only the first three rows carry descriptions.
// The older force names at the end are the same functions as addForce, addTorque,
// addLinearImpulse and addAngularImpulse.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Dynamics::_aTheFunctions[] = {
    {"getBodyType", AIScriptAPI_Dynamics_getBodyType, "kType", "hObject",
     "Call this function to get the type of the rigid body attached to the object, and nil if none.", 0},
    {"createSphereBody", AIScriptAPI_Dynamics_createSphereBody, "bOK", "hObject, nRadius",
     "Call this function to create a sphere rigid body, of the specified radius, and attach it to the object.", 0},
    {"createBoxBody", AIScriptAPI_Dynamics_createBoxBody, "bOK", "hObject, nSx, nSy, nSz",
     "Call this function to create a box rigid body, of the specified size, and attach it to the object.", 0},
    {"setOffset", AIScriptAPI_Dynamics_setOffset, "", "hObject, x, y, z", "", 0},
    {"getOffset", AIScriptAPI_Dynamics_getOffset, "x, y, z", "hObject", "", 0},
    {"setMass", AIScriptAPI_Dynamics_setMass, "", "hObject, nMass", "", 0},
    {"getMass", AIScriptAPI_Dynamics_getMass, "nMass", "hObject", "", 0},
    {"setFriction", AIScriptAPI_Dynamics_setFriction, "", "hObject, nCoef", "", 0},
    {"getFriction", AIScriptAPI_Dynamics_getFriction, "nFriction", "hObject", "", 0},
    {"setSoftness", AIScriptAPI_Dynamics_setSoftness, "", "hObject, nCoef", "", kFunctionFlagHidden},
    {"getSoftness", AIScriptAPI_Dynamics_getSoftness, "nSoftness", "hObject", "", kFunctionFlagHidden},
    {"setBounce", AIScriptAPI_Dynamics_setBounce, "", "hObject, nCoef", "", 0},
    {"getBounce", AIScriptAPI_Dynamics_getBounce, "nBounce", "hObject", "", 0},
    {"setBounceThreshold", AIScriptAPI_Dynamics_setBounceThreshold, "", "hObject, nThreshold", "", 0},
    {"getBounceThreshold", AIScriptAPI_Dynamics_getBounceThreshold, "nThreshold", "hObject", "", 0},
    {"setLinearDamping", AIScriptAPI_Dynamics_setLinearDamping, "", "hObject, nCoef", "", 0},
    {"setLinearDampingEx", AIScriptAPI_Dynamics_setLinearDampingEx, "", "hObject, x, y, z", "", 0},
    {"getLinearDamping", AIScriptAPI_Dynamics_getLinearDamping, "x, y, z", "hObject", "", 0},
    {"setAngularDamping", AIScriptAPI_Dynamics_setAngularDamping, "", "hObject, nCoef", "", 0},
    {"setAngularDampingEx", AIScriptAPI_Dynamics_setAngularDampingEx, "", "hObject, x, y, z", "", 0},
    {"getAngularDamping", AIScriptAPI_Dynamics_getAngularDamping, "x, y, z", "hObject", "", 0},
    {"addForce", AIScriptAPI_Dynamics_addConstantForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addTorque", AIScriptAPI_Dynamics_addConstantTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"addLinearImpulse", AIScriptAPI_Dynamics_addPonctualForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addAngularImpulse", AIScriptAPI_Dynamics_addPonctualTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"getAngularVelocity", AIScriptAPI_Dynamics_getAngularVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setAngularVelocity", AIScriptAPI_Dynamics_setAngularVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearVelocity", AIScriptAPI_Dynamics_getLinearVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setLinearVelocity", AIScriptAPI_Dynamics_setLinearVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearSpeed", AIScriptAPI_Dynamics_getLinearSpeed, "nSpeed", "hObject", "", 0},
    {"setLinearSpeedLimit", AIScriptAPI_Dynamics_setLinearSpeedLimit, "", "hObject, nLimit", "", 0},
    {"setGuardBox", AIScriptAPI_Dynamics_setGuardBox, "", "hObject, xmin, ymin, zmin, xmax, ymax, zmax", "", 0},
    {"enableDynamics", AIScriptAPI_Dynamics_enableDynamics, "", "hObject, bEnable", "", 0},
    {"enableCollisions", AIScriptAPI_Dynamics_enableCollisions, "", "hObject, bEnable", "", 0},
    {"enableRotations", AIScriptAPI_Dynamics_enableRotations, "", "hObject, bEnable", "", 0},
    {"enableGuardBox", AIScriptAPI_Dynamics_enableGuardBox, "", "hObject, bEnable", "", 0},
    {"enableGravity", AIScriptAPI_Dynamics_enableGravity, "", "hObject, bEnable", "", 0},
    {"enableAutoIdle", AIScriptAPI_Dynamics_enableAutoIdle, "", "hObject, bEnable", "", 0},
    {"setAutoIdleLinearThreshold", AIScriptAPI_Dynamics_setAutoIdleLinearThreshold, "", "hObject, nThreshold", "",
     0},
    {"setAutoIdleAngularThreshold", AIScriptAPI_Dynamics_setAutoIdleAngularThreshold, "", "hObject, nThreshold", "",
     0},
    {"setAutoIdleTime", AIScriptAPI_Dynamics_setAutoIdleTime, "", "hObject, nTime", "", 0},
    {"setIdle", AIScriptAPI_Dynamics_setIdle, "", "hObject, bIdle", "", 0},
    {"isIdle", AIScriptAPI_Dynamics_isIdle, "bIdle", "hObject", "", 0},
    {"getLastCollisionTime", AIScriptAPI_Dynamics_getLastCollisionTime, "nTime", "hObject", "", 0},
    {"createBallJoint", AIScriptAPI_Dynamics_createBallJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createSliderJoint", AIScriptAPI_Dynamics_createSliderJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHingeJoint", AIScriptAPI_Dynamics_createHingeJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHinge2Joint", AIScriptAPI_Dynamics_createHinge2Joint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createUniversalJoint", AIScriptAPI_Dynamics_createUniversalJoint, "bOK", "hObject, hOtherObject, sJointName",
     "", 0},
    {"destroyJoint", AIScriptAPI_Dynamics_destroyJoint, "", "hObject, sJointName", "", 0},
    {"setBallJointAnchor", AIScriptAPI_Dynamics_setBallJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "",
     0},
    {"setSliderJointAxis", AIScriptAPI_Dynamics_setSliderJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "",
     0},
    {"setHingeJointAnchor", AIScriptAPI_Dynamics_setHingeJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "",
     0},
    {"setHingeJointAxis", AIScriptAPI_Dynamics_setHingeJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxisAngleLimitMin", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMin, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitMax", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMax, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitERP", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitERP, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitCFM", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitCFM, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAnchor", AIScriptAPI_Dynamics_setHinge2JointAnchor, "", "hObject, sJointName, x, y, z, kSpace",
     "", 0},
    {"setHinge2JointAxis1", AIScriptAPI_Dynamics_setHinge2JointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "",
     0},
    {"setHinge2JointAxis2", AIScriptAPI_Dynamics_setHinge2JointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "",
     0},
    {"setHinge2JointAxis1AngleMin", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin, "",
     "hObject, sJointName, nAngle", "", kFunctionFlagHidden},
    {"setHinge2JointAxis1AngleMax", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax, "",
     "hObject, sJointName, nAngle", "", kFunctionFlagHidden},
    {"setHinge2JointAxis1AngleLimitMin", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitMax", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitERP", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitERP, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitCFM", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitCFM, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis2MotorSpeedLimit", AIScriptAPI_Dynamics_setHinge2JointAxis2MotorSpeedLimit, "",
     "hObject, sJointName, nSpeed", "", 0},
    {"setHinge2JointAxis2MotorAcceleration", AIScriptAPI_Dynamics_setHinge2JointAxis2MotorAcceleration, "",
     "hObject, sJointName, nPower", "", 0},
    {"setHinge2JointAxis1SuspensionERP", AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionERP, "",
     "hObject, sJointName, nValue", "", 0},
    {"setHinge2JointAxis1SuspensionCFM", AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionCFM, "",
     "hObject, sJointName, nValue", "", 0},
    {"setUniversalJointAnchor", AIScriptAPI_Dynamics_setUniversalJointAnchor, "",
     "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1", AIScriptAPI_Dynamics_setUniversalJointAxis1, "", "hObject, sJointName, x, y, z, kSpace",
     "", 0},
    {"setUniversalJointAxis2", AIScriptAPI_Dynamics_setUniversalJointAxis2, "", "hObject, sJointName, x, y, z, kSpace",
     "", 0},
    {"setUniversalJointAxis1AngleLimitMin", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMin, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitMax", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMax, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitERP", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitERP, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitCFM", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitCFM, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMin", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMin, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMax", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMax, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitERP", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitERP, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitCFM", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitCFM, "",
     "hObject, sJointName, nAngle", "", 0},
    {"setCenterOfGravityOffset", AIScriptAPI_Dynamics_setCenterOfGravityOffset, "", "hObject, x, y, z", "",
     kFunctionFlagHidden},
    {"getCenterOfGravityOffset", AIScriptAPI_Dynamics_getCenterOfGravityOffset, "x, y, z", "hObject", "",
     kFunctionFlagHidden},
    {"addPonctualForce", AIScriptAPI_Dynamics_addPonctualForce, "", "", "", kFunctionFlagHidden},
    {"addConstantForce", AIScriptAPI_Dynamics_addConstantForce, "", "", "", kFunctionFlagHidden},
    {"addPonctualTorque", AIScriptAPI_Dynamics_addPonctualTorque, "", "", "", kFunctionFlagHidden},
    {"addConstantTorque", AIScriptAPI_Dynamics_addConstantTorque, "", "", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The values are taken from the controller's enumeration, so they match what getBodyType pushes.
// They are stored as float, the type of the table's number column.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Dynamics::_aTheConstants[] = {
    {"kTypeSphere", kConstantTypeNumber, float(DYNController::kBodyTypeSphere), nullptr, 0},
    {"kTypeBox", kConstantTypeNumber, float(DYNController::kBodyTypeBox), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Counts the rows from the array's size and leaves out the end row. Older and hidden names have
// rows of their own, so they are included in the count.
uint32_t AIScriptAPI_Dynamics::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// Three rows minus the end row give 2.
uint32_t AIScriptAPI_Dynamics::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
