#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/HighLevel/Dynamics/DYNConversions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

#include <limits>

namespace Quarrion::EngineCore
{

using namespace DYNConversions;

namespace
{

constexpr float kPi = 3.1415927f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Axes shorter than this cannot be normalised; two axes whose angle has a sine below
// kParallelSine are taken as parallel.
constexpr double kShortestAxis = 1e-6;
constexpr double kParallelSine = 1e-4;

// Lengths in double, so that axes near the float range do not overflow.
double LengthOf(const Vector3& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// The sine of the angle between two axes of non-zero length.
double SineBetween(const Vector3& a, const Vector3& b)
{
    const double x = double(a.y) * b.z - double(a.z) * b.y;
    const double y = double(a.z) * b.x - double(a.x) * b.z;
    const double z = double(a.x) * b.y - double(a.y) * b.x;
    return std::sqrt(x * x + y * y + z * z) / (LengthOf(a) * LengthOf(b));
}

// Parameter slots of each joint type.
enum : uint32_t
{
    kSlotAnchor = 0,
    kSlotSliderAxis = 0,
    kSlotAxis = 3,
    kSlotAxis1 = 3,
    kSlotAxis2 = 6,
    // Hinge.
    kSlotHingeLoStop = 6,
    kSlotHingeHiStop = 7,
    kSlotHingeStopERP = 8,
    kSlotHingeStopCFM = 9,
    // Hinge-2.
    kSlotHinge2SuspensionERP = 9,
    kSlotHinge2SuspensionCFM = 10,
    kSlotHinge2LoStop = 11,
    kSlotHinge2HiStop = 12,
    kSlotHinge2StopERP = 13,
    kSlotHinge2StopCFM = 14,
    kSlotHinge2MotorSpeed = 15,
    kSlotHinge2MotorPower = 16,
    // Universal.
    kSlotUniversalLoStop1 = 9,
    kSlotUniversalHiStop1 = 10,
    kSlotUniversalStopERP1 = 11,
    kSlotUniversalStopCFM1 = 12,
    kSlotUniversalLoStop2 = 13,
    kSlotUniversalHiStop2 = 14,
    kSlotUniversalStopERP2 = 15,
    kSlotUniversalStopCFM2 = 16,
};

Vector3 GetVector(const DYNController::Joint& joint, uint32_t slot)
{
    return {joint.aParameters[slot], joint.aParameters[slot + 1], joint.aParameters[slot + 2]};
}

void SetVector(DYNController::Joint& joint, uint32_t slot, const Vector3& v)
{
    joint.aParameters[slot] = v.x;
    joint.aParameters[slot + 1] = v.y;
    joint.aParameters[slot + 2] = v.z;
}

// A stop group (low stop, high stop, ERP, CFM from its first slot) left open: no limit,
// with the default stiffness it takes once limits are set.
void SetOpenStops(DYNController::Joint& joint, uint32_t first)
{
    joint.aParameters[first] = -kInfinity;
    joint.aParameters[first + 1] = kInfinity;
    joint.aParameters[first + 2] = 0.5f;
    joint.aParameters[first + 3] = 0.01f;
}

// Values at or beyond a bound become that bound.
float Clamp(float value, float min, float max)
{
    if (value <= min)
        return min;
    return value >= max ? max : value;
}

// A world direction in the object's axes (rotation and shear, no scale).
Vector3 DirectionToLocal(const Object& object, Vector3 direction)
{
    object.GetTransform().GlobalToLocal(direction, false, true, false, true);
    return direction;
}

// A world point in the object's local space (no scale).
Vector3 PointToLocal(const Object& object, Vector3 point)
{
    object.GetTransform().GlobalToLocal(point, true, true, false, true);
    return point;
}

// The anchor midway between the two objects (the owner's place without another) and
// the axes along world y and x, of the joints with two axes.
void SetTwoAxisDefaults(DYNController::Joint& joint, const Object& owner, const Object* other)
{
    const Vector3 own = owner.ComputeGlobalTranslation();
    const Vector3 middle = other ? (own + other->ComputeGlobalTranslation()) * 0.5f : own;
    SetVector(joint, kSlotAnchor, PointToLocal(owner, middle));
    SetVector(joint, kSlotAxis1, DirectionToLocal(owner, {0.0f, 1.0f, 0.0f}));
    SetVector(joint, kSlotAxis2, DirectionToLocal(owner, {1.0f, 0.0f, 0.0f}));
}

void SetStops(dJointID joint, void (*set)(dJointID, int, dReal), int loStop, int hiStop, float lo, float hi)
{
    // The low stop goes again after the high one, so any pair is taken whatever the
    // previous stops were.
    set(joint, loStop, lo);
    set(joint, hiStop, hi);
    set(joint, loStop, lo);
}

} // namespace

DYNController::Joint* DYNController::AddJoint(uint32_t id, uint8_t type, Object* other)
{
    if (eBodyType == kBodyTypeNone || !pObject || other == pObject || hJoints.Get(id))
        return nullptr;
    Joint joint;
    joint.eType = type;
    joint.bParametersChanged = true;
    joint.bHasOtherObject = other != nullptr;
    joint.iOtherObjectID = other ? other->GetID() : 0;
    if (!hJoints.Add(id, joint))
        return nullptr;
    iChanges |= kChangeJoints;
    return hJoints.Get(id);
}

bool DYNController::CreateBallJoint(uint32_t id, Object* other)
{
    return AddJoint(id, kJointTypeBall, other) != nullptr;
}

bool DYNController::CreateSliderJoint(uint32_t id, Object* other)
{
    Joint* joint = AddJoint(id, kJointTypeSlider, other);
    if (!joint)
        return false;
    Vector3 axis{0.0f, 1.0f, 0.0f};
    if (other)
    {
        const Vector3 d = other->ComputeGlobalTranslation() - pObject->ComputeGlobalTranslation();
        axis = d.GetSquaredLength() > 1e-10f ? DirectionToLocal(*pObject, d * (1.0f / d.GetLength())) : Vector3();
    }
    SetVector(*joint, kSlotSliderAxis, axis);
    return true;
}

bool DYNController::CreateHingeJoint(uint32_t id, Object* other)
{
    Joint* joint = AddJoint(id, kJointTypeHinge, other);
    if (!joint)
        return false;
    SetVector(*joint, kSlotAxis, DirectionToLocal(*pObject, {0.0f, 1.0f, 0.0f}));
    SetOpenStops(*joint, kSlotHingeLoStop);
    return true;
}

bool DYNController::CreateHinge2Joint(uint32_t id, Object* other)
{
    Joint* joint = AddJoint(id, kJointTypeHinge2, other);
    if (!joint)
        return false;
    SetTwoAxisDefaults(*joint, *pObject, other);
    joint->aParameters[kSlotHinge2SuspensionERP] = 0.5f;
    joint->aParameters[kSlotHinge2SuspensionCFM] = 0.0f;
    SetOpenStops(*joint, kSlotHinge2LoStop);
    joint->aParameters[kSlotHinge2MotorSpeed] = 0.0f;
    joint->aParameters[kSlotHinge2MotorPower] = 0.0f;
    return true;
}

bool DYNController::CreateUniversalJoint(uint32_t id, Object* other)
{
    Joint* joint = AddJoint(id, kJointTypeUniversal, other);
    if (!joint)
        return false;
    SetTwoAxisDefaults(*joint, *pObject, other);
    SetOpenStops(*joint, kSlotUniversalLoStop1);
    SetOpenStops(*joint, kSlotUniversalLoStop2);
    return true;
}

void DYNController::DestroyODEJoint(Joint& joint)
{
    if (joint.pODEJoint)
    {
        dJointDestroy(joint.pODEJoint);
        joint.pODEJoint = nullptr;
    }
}

void DYNController::RemoveJoint(uint32_t id)
{
    uint32_t index;
    if (!hJoints.SearchIndex(id, index))
        return;
    DestroyODEJoint(*hJoints.GetAt(index));
    hJoints.RemoveAt(index);
}

void DYNController::RemoveAllJoints()
{
    for (uint32_t i = 0; i < hJoints.GetCount(); ++i)
        DestroyODEJoint(*hJoints.GetAt(i));
    hJoints.RemoveAll(true);
}

DYNController::Joint* DYNController::FindJoint(uint32_t id, uint8_t type)
{
    Joint* joint = hJoints.Get(id);
    return joint && joint->eType == type ? joint : nullptr;
}

void DYNController::SetJointVector(uint32_t id, uint8_t type, uint32_t slot, const Vector3& value)
{
    if (Joint* joint = FindJoint(id, type))
    {
        if (!IsFinite(value))
        {
            LogRefusedSetting("joint anchor or axis");
            return;
        }
        SetVector(*joint, slot, value);
        joint->bParametersChanged = true;
        // A joint that could not be built is tried again with its new geometry.
        if (!joint->pODEJoint)
            iChanges |= kChangeJoints;
    }
}

void DYNController::SetJointValue(uint32_t id, uint8_t type, uint32_t slot, float value, float min, float max)
{
    if (Joint* joint = FindJoint(id, type))
    {
        if (!std::isfinite(value))
        {
            LogRefusedSetting("joint parameter");
            return;
        }
        joint->aParameters[slot] = Clamp(value, min, max);
        joint->bParametersChanged = true;
    }
}

// clang-format off
void DYNController::SetBallJointAnchor(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeBall, kSlotAnchor, v); }
void DYNController::SetSliderJointAxis(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeSlider, kSlotSliderAxis, v); }
void DYNController::SetHingeJointAnchor(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeHinge, kSlotAnchor, v); }
void DYNController::SetHingeJointAxis(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeHinge, kSlotAxis, v); }
void DYNController::SetHingeJointAxisAngleLimitMin(uint32_t id, float a) { SetJointValue(id, kJointTypeHinge, kSlotHingeLoStop, a, -kPi, kPi); }
void DYNController::SetHingeJointAxisAngleLimitMax(uint32_t id, float a) { SetJointValue(id, kJointTypeHinge, kSlotHingeHiStop, a, -kPi, kPi); }
void DYNController::SetHingeJointAxisAngleLimitERP(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge, kSlotHingeStopERP, v, 0.0f, 1.0f); }
void DYNController::SetHingeJointAxisAngleLimitCFM(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge, kSlotHingeStopCFM, v, 0.0f, 1.0f); }
void DYNController::SetHinge2JointAnchor(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeHinge2, kSlotAnchor, v); }
void DYNController::SetHinge2JointAxis1(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeHinge2, kSlotAxis1, v); }
void DYNController::SetHinge2JointAxis2(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeHinge2, kSlotAxis2, v); }
void DYNController::SetHinge2JointAxis1AngleLimitMin(uint32_t id, float a) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2LoStop, a, -kPi, kPi); }
void DYNController::SetHinge2JointAxis1AngleLimitMax(uint32_t id, float a) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2HiStop, a, -kPi, kPi); }
void DYNController::SetHinge2JointAxis1AngleLimitERP(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2StopERP, v, 0.0f, 1.0f); }
void DYNController::SetHinge2JointAxis1AngleLimitCFM(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2StopCFM, v, 0.0f, 1.0f); }
void DYNController::SetHinge2JointAxis1SuspensionERP(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2SuspensionERP, v, 0.0f, 1.0f); }
void DYNController::SetHinge2JointAxis1SuspensionCFM(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2SuspensionCFM, v, 0.0f, 1.0f); }
void DYNController::SetHinge2JointAxis2MotorTargetSpeed(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2MotorSpeed, v, -kInfinity, kInfinity); }
void DYNController::SetHinge2JointAxis2MotorPower(uint32_t id, float v) { SetJointValue(id, kJointTypeHinge2, kSlotHinge2MotorPower, v > 0.0f ? v : 0.0f, 0.0f, kInfinity); }
void DYNController::SetUniversalJointAnchor(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeUniversal, kSlotAnchor, v); }
void DYNController::SetUniversalJointAxis1(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeUniversal, kSlotAxis1, v); }
void DYNController::SetUniversalJointAxis2(uint32_t id, const Vector3& v) { SetJointVector(id, kJointTypeUniversal, kSlotAxis2, v); }
void DYNController::SetUniversalJointAxis1AngleLimitMin(uint32_t id, float a) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalLoStop1, a, -kPi, kPi); }
void DYNController::SetUniversalJointAxis1AngleLimitMax(uint32_t id, float a) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalHiStop1, a, -kPi, kPi); }
void DYNController::SetUniversalJointAxis1AngleLimitERP(uint32_t id, float v) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalStopERP1, v, 0.0f, 1.0f); }
void DYNController::SetUniversalJointAxis1AngleLimitCFM(uint32_t id, float v) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalStopCFM1, v, 0.0f, 1.0f); }
void DYNController::SetUniversalJointAxis2AngleLimitMin(uint32_t id, float a) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalLoStop2, a, -kPi, kPi); }
void DYNController::SetUniversalJointAxis2AngleLimitMax(uint32_t id, float a) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalHiStop2, a, -kPi, kPi); }
void DYNController::SetUniversalJointAxis2AngleLimitERP(uint32_t id, float v) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalStopERP2, v, 0.0f, 1.0f); }
void DYNController::SetUniversalJointAxis2AngleLimitCFM(uint32_t id, float v) { SetJointValue(id, kJointTypeUniversal, kSlotUniversalStopCFM2, v, 0.0f, 1.0f); }
// clang-format on

Vector3 DYNController::GetJointAnchor(const Joint& joint)
{
    return GetVector(joint, kSlotAnchor);
}

Vector3 DYNController::GetJointAxis1(const Joint& joint)
{
    return GetVector(joint, kSlotAxis1);
}

Vector3 DYNController::GetJointAxis2(const Joint& joint)
{
    return GetVector(joint, kSlotAxis2);
}

Object* DYNController::FindJointOtherObject(const Joint& joint) const
{
    if (!joint.bHasOtherObject || !pObject || !pObject->GetScene())
        return nullptr;
    return pObject->GetScene()->GetObject(joint.iOtherObjectID);
}

DYNController* DYNController::FindOtherBodyController(const Joint& joint) const
{
    Object* other = FindJointOtherObject(joint);
    if (!other || other == pObject || !(other->GetFlags() & Object::kFlagHasDYNController))
        return nullptr;
    DYNController* controller = other->GetDYNController();
    return controller && controller->pODEBody ? controller : nullptr;
}

bool DYNController::CreateODEJoints(dxWorld* world, dxSpace* /*space*/)
{
    if (!(iChanges & kChangeJoints))
        return false;
    iChanges &= ~kChangeJoints;
    UpdateODETransform();
    if (!pODEBody || !world)
        return false;
    bool created = false;
    for (uint32_t i = 0; i < hJoints.GetCount(); ++i)
    {
        Joint& joint = *hJoints.GetAt(i);
        if (!joint.pODEJoint && CreateODEJoint(joint, world))
            created = true;
    }
    return created;
}

bool DYNController::CreateODEJoint(Joint& joint, dxWorld* world)
{
    DYNController* other = nullptr;
    if (joint.bHasOtherObject)
    {
        other = FindOtherBodyController(joint);
        if (!other)
            return false; // waits for the other body
        other->UpdateODETransform();
    }
    const Transform& transform = pObject->GetTransform();
    auto worldPoint = [&](uint32_t slot) {
        Vector3 p = GetVector(joint, slot);
        transform.LocalToGlobal(p, true, true, false, true);
        return p;
    };
    auto worldDirection = [&](uint32_t slot) {
        Vector3 d = GetVector(joint, slot);
        transform.LocalToGlobal(d, false, true, false, true);
        return d;
    };

    const Vector3 anchor = worldPoint(kSlotAnchor);
    Vector3 axis1, axis2;
    if (joint.eType == kJointTypeHinge || joint.eType == kJointTypeSlider)
        axis1 = worldDirection(joint.eType == kJointTypeHinge ? kSlotAxis : kSlotSliderAxis);
    else if (joint.eType == kJointTypeHinge2 || joint.eType == kJointTypeUniversal)
    {
        axis1 = worldDirection(kSlotAxis1);
        axis2 = worldDirection(kSlotAxis2);
    }
    if (!CanBuildODEJoint(joint, anchor, axis1, axis2, other != nullptr))
        return false; // waits, as for a missing body

    dJointID created = nullptr;
    switch (joint.eType)
    {
    case kJointTypeBall: created = dJointCreateBall(world, nullptr); break;
    case kJointTypeHinge: created = dJointCreateHinge(world, nullptr); break;
    case kJointTypeHinge2: created = dJointCreateHinge2(world, nullptr); break;
    case kJointTypeSlider: created = dJointCreateSlider(world, nullptr); break;
    case kJointTypeUniversal: created = dJointCreateUniversal(world, nullptr); break;
    default: break;
    }
    if (!created)
        return false;
    dBodyID otherBody = other ? other->pODEBody : nullptr;
    dJointAttach(created, pODEBody, otherBody);

    switch (joint.eType)
    {
    case kJointTypeBall: dJointSetBallAnchor(created, anchor.x, anchor.y, anchor.z); break;
    case kJointTypeHinge:
        dJointSetHingeAnchor(created, anchor.x, anchor.y, anchor.z);
        dJointSetHingeAxis(created, axis1.x, axis1.y, axis1.z);
        break;
    case kJointTypeHinge2:
    {
        dVector3 odeAxis1, odeAxis2;
        ToODEVector(axis1, odeAxis1);
        ToODEVector(axis2, odeAxis2);
        dJointSetHinge2Anchor(created, anchor.x, anchor.y, anchor.z);
        dJointSetHinge2Axes(created, odeAxis1, odeAxis2);
        if (otherBody)
            dBodySetFiniteRotationMode(otherBody, 1);
        break;
    }
    case kJointTypeSlider: dJointSetSliderAxis(created, axis1.x, axis1.y, axis1.z); break;
    case kJointTypeUniversal:
    {
        dJointSetUniversalAnchor(created, anchor.x, anchor.y, anchor.z);
        dJointSetUniversalAxis1(created, axis1.x, axis1.y, axis1.z);
        dJointSetUniversalAxis2(created, axis2.x, axis2.y, axis2.z);
        break;
    }
    default: break;
    }
    joint.pODEJoint = created;
    // A joint made again (after a body was rebuilt) takes its limits again.
    joint.bParametersChanged = true;
    return true;
}

bool DYNController::CanBuildODEJoint(Joint& joint, const Vector3& anchor, const Vector3& axis1, const Vector3& axis2,
                                     bool hasOtherBody)
{
    const char* reason = nullptr;
    const bool oneAxis = joint.eType == kJointTypeHinge || joint.eType == kJointTypeSlider;
    const bool twoAxes = joint.eType == kJointTypeHinge2 || joint.eType == kJointTypeUniversal;
    if (!IsFinite(anchor) || !IsFinite(axis1) || !IsFinite(axis2))
        reason = "a position or axis that is not finite";
    else if ((oneAxis || twoAxes) && LengthOf(axis1) < kShortestAxis)
        reason = "a zero axis";
    else if (twoAxes && LengthOf(axis2) < kShortestAxis)
        reason = "a zero second axis";
    else if (twoAxes && SineBetween(axis1, axis2) < kParallelSine)
        reason = "parallel axes";
    else if (joint.eType == kJointTypeHinge2 && !hasOtherBody)
        reason = "no other body (a hinge-2 joint needs two)";
    if (!reason)
        return true;
    if (!joint.bRefusalLogged)
        Log::WarningF(kLogCategoryDebug, "Dynamics controller of object %u: a joint with %s is not built",
                      pObject ? pObject->GetID() : 0u, reason);
    joint.bRefusalLogged = true;
    return false;
}

void DYNController::DropDetachedODEJoints()
{
    bool dropped = false;
    for (uint32_t i = 0; i < hJoints.GetCount(); ++i)
    {
        Joint& joint = *hJoints.GetAt(i);
        if (!joint.pODEJoint)
            continue;
        // A body destroyed on either side leaves the ODE joint attached to nothing.
        const DYNController* other = joint.bHasOtherObject ? FindOtherBodyController(joint) : nullptr;
        const dBodyID otherBody = other ? other->pODEBody : nullptr;
        const bool attached = dJointGetBody(joint.pODEJoint, 0) == pODEBody &&
                              dJointGetBody(joint.pODEJoint, 1) == otherBody &&
                              (!joint.bHasOtherObject || otherBody);
        if (!attached)
        {
            DestroyODEJoint(joint);
            dropped = true;
        }
    }
    if (dropped && pODEBody)
    {
        iChanges |= kChangeJoints;
        CreateODEJoints(dBodyGetWorld(pODEBody), nullptr);
    }
}

void DYNController::UpdateODEJointsParameters()
{
    for (uint32_t i = 0; i < hJoints.GetCount(); ++i)
    {
        Joint& joint = *hJoints.GetAt(i);
        if (!joint.pODEJoint || !joint.bParametersChanged)
            continue;
        if (joint.bHasOtherObject && !FindOtherBodyController(joint))
            continue;
        const float* p = joint.aParameters;
        dJointID j = joint.pODEJoint;
        switch (joint.eType)
        {
        case kJointTypeHinge:
            SetStops(j, dJointSetHingeParam, dParamLoStop, dParamHiStop, p[kSlotHingeLoStop], p[kSlotHingeHiStop]);
            dJointSetHingeParam(j, dParamStopERP, p[kSlotHingeStopERP]);
            dJointSetHingeParam(j, dParamStopCFM, p[kSlotHingeStopCFM]);
            break;
        case kJointTypeHinge2:
            SetStops(j, dJointSetHinge2Param, dParamLoStop, dParamHiStop, p[kSlotHinge2LoStop],
                     p[kSlotHinge2HiStop]);
            dJointSetHinge2Param(j, dParamStopERP, p[kSlotHinge2StopERP]);
            dJointSetHinge2Param(j, dParamStopCFM, p[kSlotHinge2StopCFM]);
            dJointSetHinge2Param(j, dParamSuspensionERP, p[kSlotHinge2SuspensionERP]);
            dJointSetHinge2Param(j, dParamSuspensionCFM, p[kSlotHinge2SuspensionCFM]);
            dJointSetHinge2Param(j, dParamVel2, p[kSlotHinge2MotorSpeed]);
            dJointSetHinge2Param(j, dParamFMax2, p[kSlotHinge2MotorPower]);
            break;
        case kJointTypeUniversal:
            SetStops(j, dJointSetUniversalParam, dParamLoStop, dParamHiStop, p[kSlotUniversalLoStop1],
                     p[kSlotUniversalHiStop1]);
            dJointSetUniversalParam(j, dParamStopERP, p[kSlotUniversalStopERP1]);
            dJointSetUniversalParam(j, dParamStopCFM, p[kSlotUniversalStopCFM1]);
            SetStops(j, dJointSetUniversalParam, dParamLoStop2, dParamHiStop2, p[kSlotUniversalLoStop2],
                     p[kSlotUniversalHiStop2]);
            dJointSetUniversalParam(j, dParamStopERP2, p[kSlotUniversalStopERP2]);
            dJointSetUniversalParam(j, dParamStopCFM2, p[kSlotUniversalStopCFM2]);
            break;
        default: break;
        }
        joint.bParametersChanged = false;
    }
}

void DYNController::UpdateHinge2WheelAxes()
{
    for (uint32_t i = 0; i < hJoints.GetCount(); ++i)
    {
        const Joint& joint = *hJoints.GetAt(i);
        if (joint.eType != kJointTypeHinge2 || !joint.pODEJoint)
            continue;
        DYNController* other = FindOtherBodyController(joint);
        if (!other)
            continue;
        dVector3 axis;
        dJointGetHinge2Axis2(joint.pODEJoint, axis);
        dBodySetFiniteRotationAxis(other->pODEBody, axis[0], axis[1], axis[2]);
    }
}

} // namespace Quarrion::EngineCore
