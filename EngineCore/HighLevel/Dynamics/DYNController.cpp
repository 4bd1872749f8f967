/*
 * Couples an object to an ODE rigid body. Settings, velocities and pushes gather in fields and
 * change bits, which the frame calls carry to ODE before bringing the result back. CreateODEBody
 * answers a raised shape bit, UpdateBeforeODE hands over changes and outside moves, StepBeforeODE
 * and StepAfterODE surround a simulation step, and UpdateAfterODE places the object. Three poses
 * link these calls: previous and next are step results, and current is the pose last recorded for
 * the object, so a difference from current reveals a move made by other code. Saving and loading
 * cover the settings, not the joints or the motion.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/HighLevel/Animation/AnimSlerp.h"
#include "EngineCore/HighLevel/Dynamics/DYNConversions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

namespace Quarrion::EngineCore
{

using namespace DYNConversions;

namespace
{

// The smallest radius, edge or mass handed to ODE.
constexpr float kMinimumExtent = 1e-4f;
constexpr float kMinimumMass = 1e-4f;
// Shared by the pose comparisons, per component, and by StepBeforeODE, where a force or torque
// shorter than this does not count as a push and so does not wake an idle body.
constexpr float kMovedEpsilon = 1e-6f;

bool Differs(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) >= kMovedEpsilon || std::fabs(a.y - b.y) >= kMovedEpsilon ||
           std::fabs(a.z - b.z) >= kMovedEpsilon;
}

// Compares components, not orientations: q and -q describe the same rotation but count as
// different here.
bool Differs(const Quaternion& a, const Quaternion& b)
{
    return std::fabs(a.x - b.x) >= kMovedEpsilon || std::fabs(a.y - b.y) >= kMovedEpsilon ||
           std::fabs(a.z - b.z) >= kMovedEpsilon || std::fabs(a.w - b.w) >= kMovedEpsilon;
}

// One axis of damping: 1 - step x damping, the velocity stopping when it is not above 0.
float Damp(float velocity, float step, float damping)
{
    // With a step of 0.02 and a damping of 0.01 the factor is 0.9998, so a speed of 10 becomes
    // 9.998. A damping of 60 gives 1 - 1.2 = -0.2, and the result is 0 where a plain product would
    // reverse the motion.
    const float factor = 1.0f - step * damping;
    if (factor <= 0.0f)
        return 0.0f;
    // A negative damping gives a factor above 1; returning the velocity unchanged keeps damping
    // from adding speed.
    return factor >= 1.0f ? velocity : velocity * factor;
}

// The comparison is signed, so negative components do not count as damping to apply.
bool AnyAbove(const Vector3& v, float threshold)
{
    return v.x > threshold || v.y > threshold || v.z > threshold;
}

bool IsFiniteRotation(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

// The header only forward-declares dMass, so the mass record is a separate allocation owned by the
// controller. It outlives individual bodies: CreateODEBody fills it and UpdateBeforeODE rescales
// it when the mass changes.
DYNController::DYNController()
{
    if (Memory::Alloc(pMass, false, __FILE__, __LINE__, kMemoryCategoryDynamics))
        dMassSetZero(pMass);
}

DYNController::~DYNController()
{
    RemoveAllJoints();
    DestroyODEBody();
    if (pMass)
        Memory::Free(pMass, false);
}

// Takes down the ODE side and keeps the controller's settings, velocities and joint records, from
// which CreateODEBody and CreateODEJoints can build again. It does not raise the shape bit:
// callers that want a new body do that themselves.
void DYNController::DestroyODEBody()
{
    // Joints attached to the body would be left dangling in ODE: drop them so that they
    // are made again with the next body.
    for (uint32_t i = 0; i < hJoints.GetCount(); ++i)
    {
        Joint* joint = hJoints.GetAt(i);
        if (joint->pODEJoint)
        {
            DestroyODEJoint(*joint);
            iChanges |= kChangeJoints;
        }
    }
    if (pODEGeom)
    {
        dGeomDestroy(pODEGeom);
        pODEGeom = nullptr;
    }
    if (pODEBody)
    {
        dBodyDestroy(pODEBody);
        pODEBody = nullptr;
    }
    // The fence belongs to the body just destroyed; the next body is judged afresh by
    // UpdateODETransform.
    bOutsideODEBox = false;
}

void DYNController::LogRefusedSetting(const char* name)
{
    Log::WarningF(kLogCategoryDebug, "Dynamics controller: a %s that is not finite was refused", name);
}

void DYNController::LogRefusedSize(const char* name)
{
    Log::WarningF(kLogCategoryDebug, "Dynamics controller: a %s beyond %g was refused", name, double(kODEMaxExtent));
}

// Only vBodySize.x carries the radius; y and z keep what they held. A negative radius is taken by
// its absolute value, so -2 makes a sphere of radius 2.
void DYNController::CreateSphereBody(float radius)
{
    if (!std::isfinite(radius))
    {
        LogRefusedSetting("sphere radius");
        return;
    }
    if (!IsSizeForODE(radius))
    {
        LogRefusedSize("sphere radius");
        return;
    }
    radius = std::fabs(radius);
    // Asking again for the same shape is a no-op. Without this test a script repeating the call
    // every frame would destroy and rebuild the body and its joints each time.
    if (eBodyType == kBodyTypeSphere && vBodySize.x == radius)
        return;
    eBodyType = kBodyTypeSphere;
    vBodySize.x = radius;
    DestroyODEBody();
    iChanges |= kChangeBodyShape;
}

void DYNController::CreateBoxBody(const Vector3& size)
{
    if (!IsFinite(size))
    {
        LogRefusedSetting("box size");
        return;
    }
    if (!IsSizeForODE(size))
    {
        LogRefusedSize("box size");
        return;
    }
    // Edges are stored as absolute values, so the comparison below also treats (1, -2, 3) and (1,
    // 2, 3) as the same box.
    const Vector3 edges{std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
    if (eBodyType == kBodyTypeBox && vBodySize == edges)
        return;
    eBodyType = kBodyTypeBox;
    vBodySize = edges;
    DestroyODEBody();
    iChanges |= kChangeBodyShape;
}

// Settings, joint records and the last collision time survive. The shape bit within kChangeAll is
// what makes the next CreateODEBody build a body again.
bool DYNController::Reinit()
{
    vImpulseForce = vImpulseTorque = vFrameForce = vFrameTorque = Vector3();
    vLinearVelocity = vAngularVelocity = Vector3();
    vPreviousTranslation = vNextTranslation = vCurrentTranslation = Vector3();
    qPreviousRotation = qNextRotation = qCurrentRotation = Quaternion();
    iChanges = kChangeAll;
    DestroyODEBody();
    return true;
}

bool DYNController::Copy(const DYNController* other)
{
    if (!other)
        return false;
    eBodyType = other->eBodyType;
    vBodySize = other->vBodySize;
    vBodyOffset = other->vBodyOffset;
    vSpare = other->vSpare;
    iFlags = other->iFlags;
    fMass = other->fMass;
    fFriction = other->fFriction;
    fSoftness = other->fSoftness;
    fBounce = other->fBounce;
    fBounceThreshold = other->fBounceThreshold;
    vLinearDamping = other->vLinearDamping;
    vAngularDamping = other->vAngularDamping;
    fLinearSpeedLimit = other->fLinearSpeedLimit;
    fMaxAngularSpeed = other->fMaxAngularSpeed;
    fAutoIdleLinearThreshold = other->fAutoIdleLinearThreshold;
    fAutoIdleAngularThreshold = other->fAutoIdleAngularThreshold;
    fAutoIdleTime = other->fAutoIdleTime;
    vGuardBoxMin = other->vGuardBoxMin;
    vGuardBoxMax = other->vGuardBoxMax;
    iChanges = kChangeAll;
    return true;
}

// Both corners are checked before either is stored, so a refused call leaves the previous box
// whole. ApplyGuardBox reads the corners directly at each step.
void DYNController::SetGuardBox(const Vector3& min, const Vector3& max)
{
    if (!IsFinite(min) || !IsFinite(max))
    {
        LogRefusedSetting("guard box");
        return;
    }
    vGuardBoxMin = min;
    vGuardBoxMax = max;
    iChanges |= kChangeGuardBox;
}

// The value waits in the field until UpdateBeforeODE, where the step length is known and the
// simulation box can be checked. With no body yet, the change bit stays raised and the velocity
// reaches the body once there is one. Unlike the settings, a refusal here is silent.
void DYNController::SetLinearVelocity(const Vector3& velocity)
{
    if (!IsFinite(velocity))
        return;
    vLinearVelocity = velocity;
    iChanges |= kChangeLinearVelocity;
}

// Goes to the body in UpdateBeforeODE without a box check, since spinning about its centre does
// not carry a body anywhere.
void DYNController::SetAngularVelocity(const Vector3& velocity)
{
    if (!IsFinite(velocity))
        return;
    vAngularVelocity = velocity;
    iChanges |= kChangeAngularVelocity;
}

// Calls add up until StepBeforeODE, which turns the sum into a force for one step and then clears
// it.
bool DYNController::AddImpulseForce(const Vector3& force)
{
    if (!IsFinite(force))
        return false;
    vImpulseForce += force;
    return true;
}

bool DYNController::AddImpulseTorque(const Vector3& torque)
{
    if (!IsFinite(torque))
        return false;
    vImpulseTorque += torque;
    return true;
}

// Unlike an impulse, this sum is not divided by the step and lasts until UpdateAfterODE clears it,
// so a lasting push has to be added again every frame.
bool DYNController::AddFrameForce(const Vector3& force)
{
    if (!IsFinite(force))
        return false;
    vFrameForce += force;
    return true;
}

bool DYNController::AddFrameTorque(const Vector3& torque)
{
    if (!IsFinite(torque))
        return false;
    vFrameTorque += torque;
    return true;
}

bool DYNController::CreateODEBody(dxWorld* world, dxSpace* space)
{
    if (!(iChanges & kChangeBodyShape))
        return false;
    // Cleared before the checks, so a call that finds no body type, an unknown type or no world
    // uses up the request; another attempt waits until something raises the bit again.
    iChanges &= ~kChangeBodyShape;
    if (pODEBody || eBodyType == kBodyTypeNone || !world)
        return false;
    // ReadSettings takes the type byte from the record as it is, so a value outside the
    // enumeration can arrive here and must not reach the shape choice below.
    if (eBodyType != kBodyTypeSphere && eBodyType != kBodyTypeBox)
        return false;

    pODEBody = dBodyCreate(world);
    if (!pODEBody)
        return false;
    dBodySetPosition(pODEBody, 0, 0, 0);
    dBodySetForce(pODEBody, 0, 0, 0);
    dBodySetTorque(pODEBody, 0, 0, 0);
    dBodySetLinearVel(pODEBody, 0, 0, 0);
    dBodySetAngularVel(pODEBody, 0, 0, 0);
    dBodySetMaxAngularSpeed(pODEBody, 999);
    dBodySetData(pODEBody, this);

    const bool kinematic = fMass == kKinematicMass;
    const dReal mass = kinematic ? 1.0 : PositiveForODE(fMass, kMinimumMass);
    const dReal x = PositiveForODE(vBodySize.x, kMinimumExtent);
    const dReal y = PositiveForODE(vBodySize.y, kMinimumExtent);
    const dReal z = PositiveForODE(vBodySize.z, kMinimumExtent);
    if (eBodyType == kBodyTypeSphere)
        dMassSetSphereTotal(pMass, mass, x);
    else
        dMassSetBoxTotal(pMass, mass, x, y, z);
    // The order matters: dBodySetMass makes a body dynamic, so the kinematic call has to come
    // after it.
    dBodySetMass(pODEBody, pMass);
    if (kinematic)
        dBodySetKinematic(pODEBody);

    // A sphere takes its radius from x alone. Binding the geometry to the body makes it follow the
    // body's pose; if none could be made the body still exists, which is why other methods test
    // pODEGeom separately.
    pODEGeom = eBodyType == kBodyTypeSphere ? dCreateSphere(space, x) : dCreateBox(space, x, y, z);
    if (pODEGeom)
        dGeomSetBody(pODEGeom, pODEBody);

    // A new body starts at the origin with ODE's settings: place it wherever the object
    // is, even when the object has not moved since the previous body was made, and give
    // it every setting of the controller before its first step.
    UpdateODETransform(true);
    // Covers the velocities too, so a body rebuilt after a shape change goes on with the motion
    // the controller remembers.
    iChanges |= kChangesOfBodySettings;
    return true;
}

// Recognises outside moves by comparing the object's global pose with the current pose recorded by
// ComputeCurrentTransform. If they match, the object is still where the controller put it and the
// body is left alone.
void DYNController::UpdateODETransform(bool force)
{
    if (!pODEBody || !pObject)
        return;
    const Transform& transform = pObject->GetTransform();
    const Vector3 translation = pObject->ComputeGlobalTranslation();
    // Without an offset the body's centre is the object's position.
    Vector3 bodyPosition = translation;
    if (HasBodyOffset())
    {
        bodyPosition = vBodyOffset;
        transform.LocalToGlobal(bodyPosition, true, true, false, true);
    }
    const Quaternion rotation = transform.GetRotation(Transform::kGlobalSpace);
    if (!IsFinite(translation) || !IsFinite(bodyPosition) || !IsFiniteRotation(rotation))
    {
        // ODE ends the process on such a body: it keeps its place until the object
        // is somewhere again.
        if (!bTransformRefusalLogged)
            Log::WarningF(kLogCategoryDebug, "Dynamics controller of object %u: a transform that is not finite is "
                          "not handed to its body", pObject->GetID());
        bTransformRefusalLogged = true;
        return;
    }
    if (force || Differs(translation, vCurrentTranslation))
    {
        if (!IsInsideODEBox(bodyPosition))
        {
            // The body stays where it was, out of the simulation, until the object is
            // back inside the box.
            vCurrentTranslation = vNextTranslation = vPreviousTranslation = translation;
            FenceODEBody("was placed");
            return;
        }
        dBodySetPosition(pODEBody, bodyPosition.x, bodyPosition.y, bodyPosition.z);
        // Setting the three translations together makes the move a jump: an object taken from 0 to
        // 100 is not drawn gliding between the two by the next blend.
        vCurrentTranslation = vNextTranslation = vPreviousTranslation = translation;
        if (bOutsideODEBox)
            UnfenceODEBody();
    }
    if (force || Differs(rotation, qCurrentRotation))
    {
        dQuaternion q;
        ToODEQuaternion(rotation, q);
        dBodySetQuaternion(pODEBody, q);
        // The three rotations are aligned for the same reason, independently of the translation,
        // so turning an object does not disturb the blending of its position.
        qCurrentRotation = qNextRotation = qPreviousRotation = rotation;
    }
}

// Requires a body. The move is a displacement, so callers multiply a velocity by the step first.
bool DYNController::StaysInsideODEBox(const Vector3& move) const
{
    return IsInsideODEBox(ToVector3(dBodyGetPosition(pODEBody)) + move);
}

// Predicts one step the way ODE integrates it: the force changes the velocity, then the new
// velocity moves the body. With mass 75, force 750 and step 0.02, a body at rest gains 0.2 of
// speed and moves 0.004.
bool DYNController::ForceKeepsInsideODEBox(const Vector3& force, float step) const
{
    // A kinematic body is not moved by forces.
    if (fMass == kKinematicMass)
        return true;
    // The mass is read from the body and not from fMass, because a mass not above 0 was raised to
    // a small positive one on its way to ODE.
    dMass mass;
    dBodyGetMass(pODEBody, &mass);
    if (!(mass.mass > 0.0))
        return true;
    const Vector3 velocity = ToVector3(dBodyGetLinearVel(pODEBody)) + force * float(step / mass.mass);
    return IsFinite(velocity) && StaysInsideODEBox(velocity * step);
}

// Velocities and forces share one flag, and nothing resets it: after a warning about one, a
// refusal of the other is silent as well.
void DYNController::LogLeavingODEBox(const char* what)
{
    if (!bLeavingBoxLogged)
        Log::WarningF(kLogCategoryDebug,
                      "Dynamics controller of object %u: a %s that would carry the body beyond %g in one step "
                      "was not applied",
                      pObject ? pObject->GetID() : 0u, what, double(kODEMaxCoordinate));
    bLeavingBoxLogged = true;
}

// Can be repeated: the warning needs both a description and a body that was still inside, while
// the stopping and disabling run on each call.
void DYNController::FenceODEBody(const char* how)
{
    if (how && !bOutsideODEBox)
        Log::WarningF(kLogCategoryDebug,
                      "Dynamics controller of object %u: the body %s beyond %g and leaves the simulation",
                      pObject ? pObject->GetID() : 0u, how, double(kODEMaxCoordinate));
    bOutsideODEBox = true;
    // Velocities are cleared so that the body does not resume its old flight when it is brought
    // back inside.
    dBodySetLinearVel(pODEBody, 0, 0, 0);
    dBodySetAngularVel(pODEBody, 0, 0, 0);
    dBodyDisable(pODEBody);
    if (pODEGeom)
        dGeomDisable(pODEGeom);
}

// Restores only what the flags ask for, so a body whose dynamics or collisions were switched off
// while it was fenced comes back with them off.
void DYNController::UnfenceODEBody()
{
    bOutsideODEBox = false;
    // The idle flag only echoed the fence: the body moves again.
    if (HasFlag(kFlagDynamicsEnabled))
        dBodyEnable(pODEBody);
    if (pODEGeom && HasFlag(kFlagCollisionsEnabled))
        dGeomEnable(pODEGeom);
}

void DYNController::UpdateBeforeODE(float step)
{
    // Returning before any bit is cleared keeps changes made without a body pending until one
    // exists.
    if (!pODEBody)
        return;
    if (iChanges & kChangeAutoIdle)
        dBodySetAutoDisableFlag(pODEBody, HasFlag(kFlagAutoIdle) ? 1 : 0);
    if (iChanges & kChangeAutoIdleLinearThreshold)
        dBodySetAutoDisableLinearThreshold(pODEBody, fAutoIdleLinearThreshold);
    if (iChanges & kChangeAutoIdleAngularThreshold)
        dBodySetAutoDisableAngularThreshold(pODEBody, fAutoIdleAngularThreshold);
    if (iChanges & kChangeMaxAngularSpeed)
        dBodySetMaxAngularSpeed(pODEBody, fMaxAngularSpeed);
    if (iChanges & kChangeAutoIdleTime)
        dBodySetAutoDisableTime(pODEBody, fAutoIdleTime);
    if (iChanges & kChangeDynamicsEnabled)
    {
        if (HasFlag(kFlagDynamicsEnabled))
            dBodyEnable(pODEBody);
        else
            dBodyDisable(pODEBody);
    }
    // Comes after the dynamics flag so that idle has the last word: with both bits raised and both
    // flags set, the body is enabled above and disabled here.
    if (iChanges & kChangeIdle)
    {
        if (!HasFlag(kFlagDynamicsEnabled) || HasFlag(kFlagIdle))
            dBodyDisable(pODEBody);
        else
            dBodyEnable(pODEBody);
    }
    if ((iChanges & kChangeCollisionsEnabled) && pODEGeom)
    {
        if (HasFlag(kFlagCollisionsEnabled))
            dGeomEnable(pODEGeom);
        else
            dGeomDisable(pODEGeom);
    }
    if (iChanges & kChangeGravity)
        dBodySetGravityMode(pODEBody, HasFlag(kFlagGravity) ? 1 : 0);
    // ODE receives this flag as its gyroscopic mode alone. The object keeps its own rotation
    // because ComputeNextStepTransform and ComputeCurrentTransform do not take the body's rotation
    // when the flag is off.
    if (iChanges & kChangeRotationsEnabled)
        dBodySetGyroscopicMode(pODEBody, HasFlag(kFlagRotationsEnabled) ? 1 : 0);
    // The linear speed limit has no call above because ApplySpeedLimit reads it after each step;
    // its bit is cleared with the others.
    iChanges &= ~(kChangeAutoIdle | kChangeAutoIdleLinearThreshold | kChangeAutoIdleAngularThreshold |
                  kChangeLinearSpeedLimit | kChangeMaxAngularSpeed | kChangeAutoIdleTime | kChangeDynamicsEnabled |
                  kChangeIdle | kChangeCollisionsEnabled | kChangeGravity | kChangeRotationsEnabled);

    // Runs before the velocities, since the box check below starts from the body's position and
    // must see where the object has just been moved.
    UpdateODETransform();

    if ((iChanges & kChangeLinearVelocity) && !StaysInsideODEBox(vLinearVelocity * step))
    {
        // Not applied: the body keeps the velocity it has.
        LogLeavingODEBox("linear velocity");
        // Reading the velocity back keeps GetLinearVelocity in agreement with what the body really
        // does after a refusal.
        vLinearVelocity = ToVector3(dBodyGetLinearVel(pODEBody));
    }
    else if (iChanges & kChangeLinearVelocity)
    {
        // A new velocity wakes a sleeping body, but a zero one does not, so stopping a body that
        // is already idle leaves it idle.
        if (HasFlag(kFlagDynamicsEnabled) && !(vLinearVelocity == Vector3()))
            dBodyEnable(pODEBody);
        dBodySetLinearVel(pODEBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
    }
    if (iChanges & kChangeAngularVelocity)
    {
        if (HasFlag(kFlagDynamicsEnabled) && !(vAngularVelocity == Vector3()))
            dBodyEnable(pODEBody);
        dBodySetAngularVel(pODEBody, vAngularVelocity.x, vAngularVelocity.y, vAngularVelocity.z);
    }
    if (iChanges & kChangeMass)
    {
        if (fMass != kKinematicMass)
        {
            // dMassAdjust scales mass and inertia together: going from 75 to 150 doubles both and
            // keeps the proportions set for the shape. The record also holds a positive mass for
            // kinematic bodies, so they can be made dynamic again this way.
            dMassAdjust(pMass, PositiveForODE(fMass, kMinimumMass));
            dBodySetMass(pODEBody, pMass);
        }
        else
            dBodySetKinematic(pODEBody);
    }
    iChanges &= ~(kChangeLinearVelocity | kChangeAngularVelocity | kChangeMass);
    // The contact values, damping and guard box are read where they act (contacts and
    // every step): this update is the one that applies them.
    iChanges &= ~(kChangeFriction | kChangeSoftness | kChangeBounce | kChangeBounceThreshold | kChangeLinearDamping |
                  kChangeAngularDamping | kChangeGuardBox | kChangeGuardBoxEnabled);

    DropDetachedODEJoints();
    UpdateODEJointsParameters();
    UpdateHinge2WheelAxes();
    // Whatever the settings enabled, a body outside the box stays out of the world.
    if (bOutsideODEBox)
        FenceODEBody(nullptr);
}

void DYNController::StepBeforeODE(float step)
{
    if (pODEBody)
    {
        if (HasFlag(kFlagDynamicsEnabled))
        {
            // A step of 0 gives a factor of 0, which drops the impulses instead of dividing by
            // zero.
            const float inverseStep = step > 0.0f ? 1.0f / step : 0.0f;
            // Dividing an impulse by the step makes its effect independent of the step length: an
            // impulse of 10 with a step of 0.02 acts as a force of 500 for that one step, a
            // velocity change of 10 / mass.
            const Vector3 force = vFrameForce + vImpulseForce * inverseStep;
            const Vector3 torque = vFrameTorque + vImpulseTorque * inverseStep;
            // Finite pushes can still add up past the float range, or carry the body
            // out of the box in one step.
            const bool pushed = IsFinite(force) && IsFinite(torque) && !bOutsideODEBox &&
                                (force.GetLength() >= kMovedEpsilon || torque.GetLength() >= kMovedEpsilon);
            // Force and torque are one push: when the force is refused, the torque of this step is
            // dropped with it.
            if (pushed && !ForceKeepsInsideODEBox(force, step))
                LogLeavingODEBox("force");
            else if (pushed)
            {
                // ODE does not move a disabled body, so one that went idle must be woken for the
                // push to have an effect.
                if (!dBodyIsEnabled(pODEBody))
                    dBodyEnable(pODEBody);
                // Replaces the body's accumulated force with a sum that already holds frame forces
                // and impulses.
                dBodySetForce(pODEBody, force.x, force.y, force.z);
                dBodySetTorque(pODEBody, torque.x, torque.y, torque.z);
            }
            UpdateHinge2WheelAxes();
        }
        else
        {
            dBodySetForce(pODEBody, 0, 0, 0);
            dBodySetTorque(pODEBody, 0, 0, 0);
            dBodySetLinearVel(pODEBody, 0, 0, 0);
            dBodySetAngularVel(pODEBody, 0, 0, 0);
        }
    }
    // Cleared even when there is no body or the push was refused, so impulses do not pile up for a
    // later step. Frame forces stay, because further steps of this frame use them too.
    vImpulseForce = Vector3();
    vImpulseTorque = Vector3();
    // Counts simulated time onward from whatever SetLastCollisionTime last stored.
    fLastCollisionTime += step;
}

void DYNController::StepAfterODE(float step)
{
    if (!pODEBody)
        return;
    // Carried out of the box by the step (speed gathered over many steps, a contact):
    // the body leaves the world where it is.
    if (!bOutsideODEBox && !IsInsideODEBox(ToVector3(dBodyGetPosition(pODEBody))))
    {
        FenceODEBody("moved");
        // The object stays where it was last shown, which is no move from outside.
        if (pObject)
        {
            vNextTranslation = vPreviousTranslation = pObject->ComputeGlobalTranslation();
            qNextRotation = qPreviousRotation = pObject->GetTransform().GetRotation(Transform::kGlobalSpace);
        }
    }
    // ODE can put a body to sleep by itself through auto-disable. The result is copied into the
    // flag directly and not through SetIdle, which would raise a change bit and send ODE's own
    // decision back to it.
    const bool enabled = dBodyIsEnabled(pODEBody) != 0;
    iFlags = static_cast<uint16_t>(enabled ? (iFlags & ~kFlagIdle) : (iFlags | kFlagIdle));
    if (!HasFlag(kFlagDynamicsEnabled) || !enabled)
    {
        vLinearVelocity = Vector3();
        vAngularVelocity = Vector3();
        return;
    }
    // Reads what ODE computed, then corrects it in a fixed order: damping, speed limit, guard box,
    // and last the pose, so that the next pose is taken from the clamped position.
    vLinearVelocity = ToVector3(dBodyGetLinearVel(pODEBody));
    if (HasFlag(kFlagRotationsEnabled))
        vAngularVelocity = ToVector3(dBodyGetAngularVel(pODEBody));
    ApplyDamping(step);
    ApplySpeedLimit();
    ApplyGuardBox();
    ComputeNextStepTransform();
}

// Works on the velocity just read back and writes it to the body again; otherwise ODE would start
// the next step from the undamped value.
void DYNController::ApplyDamping(float step)
{
    if (AnyAbove(vLinearDamping, 1e-6f))
    {
        vLinearVelocity = {Damp(vLinearVelocity.x, step, vLinearDamping.x),
                           Damp(vLinearVelocity.y, step, vLinearDamping.y),
                           Damp(vLinearVelocity.z, step, vLinearDamping.z)};
        dBodySetLinearVel(pODEBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
    }
    // The angular velocity is only known when it was read back this step.
    if (HasFlag(kFlagRotationsEnabled) && AnyAbove(vAngularDamping, 1e-6f))
    {
        vAngularVelocity = {Damp(vAngularVelocity.x, step, vAngularDamping.x),
                            Damp(vAngularVelocity.y, step, vAngularDamping.y),
                            Damp(vAngularVelocity.z, step, vAngularDamping.z)};
        dBodySetAngularVel(pODEBody, vAngularVelocity.x, vAngularVelocity.y, vAngularVelocity.z);
    }
}

void DYNController::ApplySpeedLimit()
{
    // Written as a negation so that a limit that is not a number also means no limit.
    if (!(fLinearSpeedLimit < kNoLinearSpeedLimit))
        return;
    const float speed = vLinearVelocity.GetLength();
    if (speed <= fLinearSpeedLimit)
        return;
    // Scales all axes alike, which keeps the direction: (6, 0, 8) has speed 10, and a limit of 5
    // multiplies it by 0.5 to (3, 0, 4). A limit of 0 stops the body.
    vLinearVelocity = speed < 1e-6f ? Vector3() : vLinearVelocity * (fLinearSpeedLimit / speed);
    dBodySetLinearVel(pODEBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
}

void DYNController::ApplyGuardBox()
{
    if (!HasFlag(kFlagGuardBoxEnabled))
        return;
    Vector3 position = ToVector3(dBodyGetPosition(pODEBody));
    bool outside = false;
    // The pointers let one loop handle the three axes; the velocity pointers write straight into
    // vLinearVelocity.
    float* axes[3] = {&position.x, &position.y, &position.z};
    float* velocities[3] = {&vLinearVelocity.x, &vLinearVelocity.y, &vLinearVelocity.z};
    const float mins[3] = {vGuardBoxMin.x, vGuardBoxMin.y, vGuardBoxMin.z};
    const float maxs[3] = {vGuardBoxMax.x, vGuardBoxMax.y, vGuardBoxMax.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        float& p = *axes[axis];
        // The body's centre is tested, not its extent. With x limited to -10 to 10, a body at x =
        // 12 moving at (3, 1, 0) is put back to x = 10 with velocity (0, 1, 0), so it slides along
        // the wall.
        if (p < mins[axis] || p > maxs[axis])
        {
            p = p < mins[axis] ? mins[axis] : maxs[axis];
            *velocities[axis] = 0.0f;
            outside = true;
        }
    }
    if (!outside)
        return;
    dBodySetPosition(pODEBody, position.x, position.y, position.z);
    dBodySetLinearVel(pODEBody, vLinearVelocity.x, vLinearVelocity.y, vLinearVelocity.z);
}

void DYNController::ComputeNextStepTransform()
{
    if (!pObject)
        return;
    const Transform& transform = pObject->GetTransform();
    if (pODEBody && HasFlag(kFlagDynamicsEnabled) && dBodyIsEnabled(pODEBody))
    {
        // The old result must be shifted before the new one is stored. When a frame runs several
        // steps, the last two results remain for the blend.
        vPreviousTranslation = vNextTranslation;
        qPreviousRotation = qNextRotation;
        qNextRotation = HasFlag(kFlagRotationsEnabled) ? ToQuaternion(dBodyGetQuaternion(pODEBody))
                                                       : transform.GetRotation(Transform::kGlobalSpace);
        vNextTranslation = ToVector3(dBodyGetPosition(pODEBody));
        if (HasBodyOffset())
        {
            // Undoes the placement made by UpdateODETransform: the body sits at the object's
            // offset point, so the rotated offset is subtracted from the body's position to get
            // the object's.
            Vector3 offset = vBodyOffset;
            transform.LocalToGlobal(offset, false, true, false, true);
            vNextTranslation = vNextTranslation - offset;
        }
    }
    else
    {
        vNextTranslation = pObject->ComputeGlobalTranslation();
        qNextRotation = transform.GetRotation(Transform::kGlobalSpace);
    }
}

// A fraction of 0 shows the previous step result and 1 the next. Without an active body the
// object's transform is not touched here; only the recorded pose is brought up to the last step
// result.
void DYNController::ComputeCurrentTransform(float fraction)
{
    if (!pODEBody || !HasFlag(kFlagDynamicsEnabled) || !dBodyIsEnabled(pODEBody) || !pObject)
    {
        vCurrentTranslation = vNextTranslation;
        qCurrentRotation = qNextRotation;
        return;
    }
    Transform& transform = pObject->GetTransform();
    if (HasFlag(kFlagRotationsEnabled))
    {
        // Normalised here so that the object's own normalisation never makes the
        // rotation look changed from outside (which would push it back into the body).
        Quaternion rotation = AnimSlerp(qPreviousRotation, qNextRotation, fraction);
        rotation.Normalize();
        transform.SetRotation(rotation, Transform::kGlobalSpace);
        // Read back from the object instead of keeping the value just set: passing through the
        // object's transform can change it slightly, and UpdateODETransform would take that
        // difference for an outside move.
        qCurrentRotation = transform.GetRotation(Transform::kGlobalSpace);
    }
    else
        qCurrentRotation = qNextRotation;
    // With 2 as the previous coordinate, 4 as the next and a fraction of 0.25, the object is shown
    // at 2.5.
    const Vector3 translation = vPreviousTranslation + (vNextTranslation - vPreviousTranslation) * fraction;
    transform.SetTranslation(translation, Transform::kGlobalSpace);
    vCurrentTranslation = pObject->ComputeGlobalTranslation();
}

// Meant to run once after the frame's steps: clearing the frame forces earlier would take them
// away from the steps still to come.
void DYNController::UpdateAfterODE(float fraction)
{
    ComputeCurrentTransform(fraction);
    vFrameForce = Vector3();
    vFrameTorque = Vector3();
}

// The controller's section of the object record.

bool DYNController::ReadSettings(File& file)
{
    uint8_t bodyType = 0;
    uint16_t flags = 0;
    Vector3 size, offset, spare, linearDamping, angularDamping, guardBoxMin, guardBoxMax;
    float mass = 0, friction = 0, softness = 0, bounce = 0, bounceThreshold = 0, speedLimit = 0;
    float idleLinearThreshold = 0, idleAngularThreshold = 0, idleTime = 0;
    file >> bodyType >> size >> offset >> spare >> flags;
    file >> mass >> friction >> softness >> bounce >> bounceThreshold;
    file >> linearDamping >> angularDamping >> speedLimit;
    file >> idleLinearThreshold >> idleAngularThreshold >> idleTime;
    file >> guardBoxMin >> guardBoxMax;
    bool finite = IsFinite(size) && IsFinite(offset) && IsFinite(linearDamping) && IsFinite(angularDamping) &&
                  IsFinite(guardBoxMin) && IsFinite(guardBoxMax);
    for (float value : {mass, friction, softness, bounce, bounceThreshold, speedLimit, idleLinearThreshold,
                        idleAngularThreshold, idleTime})
        finite = finite && std::isfinite(value);
    if (!finite)
    {
        Log::Warning(kLogCategoryLoadSave, "Dynamics controller section holds a value that is not finite, skipping it");
        return false;
    }
    if (!IsSizeForODE(size))
    {
        Log::WarningF(kLogCategoryLoadSave, "Dynamics controller section holds a body size beyond %g, skipping it",
                      double(kODEMaxExtent));
        return false;
    }
    // Any byte is accepted as the type; CreateODEBody builds nothing for one it does not know.
    eBodyType = bodyType;
    vBodySize = size;
    vBodyOffset = offset;
    vSpare = spare;
    iFlags = flags;
    fMass = mass;
    fFriction = friction;
    fSoftness = softness;
    fBounce = bounce;
    fBounceThreshold = bounceThreshold;
    vLinearDamping = linearDamping;
    vAngularDamping = angularDamping;
    fLinearSpeedLimit = speedLimit;
    fAutoIdleLinearThreshold = idleLinearThreshold;
    fAutoIdleAngularThreshold = idleAngularThreshold;
    fAutoIdleTime = idleTime;
    vGuardBoxMin = guardBoxMin;
    vGuardBoxMax = guardBoxMax;
    return true;
}

// Writes settings only: joints, velocities, pending pushes and poses are not in the section. A
// field added here also needs its place in ReadSettings, the size in Load and a version check for
// older records.
bool DYNController::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    file << eBodyType << vBodySize << vBodyOffset << vSpare << iFlags;
    file << fMass << fFriction << fSoftness << fBounce << fBounceThreshold;
    file << vLinearDamping << vAngularDamping << fLinearSpeedLimit;
    file << fAutoIdleLinearThreshold << fAutoIdleAngularThreshold << fAutoIdleTime;
    file << vGuardBoxMin << vGuardBoxMax;
    file.EndWriteSection();
    return true;
}

// The body and the joints go first, whatever the section turns out to hold, so even a refused load
// leaves the controller without them.
bool DYNController::Load(File& file, uint8_t version)
{
    DestroyODEBody();
    RemoveAllJoints();
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    bool read = true;
    // An older record has no settings to read: the current ones are kept and the load still
    // succeeds.
    if (version >= kFirstSettingsVersion)
    {
        // Every field is fixed in size: a section too short for them, or holding a
        // value ODE cannot take, is refused whole, leaving the settings as they were.
        constexpr uint32_t kSettingsSize = 1 + 12 * 3 + 2 + 4 * 5 + 12 * 2 + 4 + 4 * 3 + 12 * 2;
        // The sum comes to 123 bytes: 1 + 36 + 2 + 20 + 24 + 4 + 12 + 24. A longer section is
        // accepted, and just the fields known here are read from it.
        if (file.GetBytesLeftInSection() < kSettingsSize)
        {
            Log::WarningF(kLogCategoryLoadSave, "Dynamics controller section too short (%u bytes)",
                          file.GetCurrentSectionSize());
            read = false;
        }
        else
            read = ReadSettings(file);
    }
    file.EndReadSection();
    // Raised after a refusal as well, because the body was destroyed above and has to be built
    // again from the settings that were kept.
    iChanges = kChangeAll;
    return read;
}

} // namespace Quarrion::EngineCore
