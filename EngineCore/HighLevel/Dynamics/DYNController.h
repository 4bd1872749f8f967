#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cmath>
#include <cstdint>

struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxSpace;
struct dxWorld;
struct dMass;

namespace Quarrion::EngineCore
{

class File;
class Object;

// The dynamics controller of an object (flag 0x200): the object's rigid body in its
// scene's physics world, with its settings (shape and size, mass, contact parameters,
// damping, speed limit, guard box, auto-idle, enable flags), the forces, torques and
// impulses scripts apply, and the joints that tie the body to other bodies or to the
// world.
//
// Scripts write settings and raise their change bits; the scene's dynamics manager
// calls the controller at fixed points of every stepping frame (CreateODEBody,
// CreateODEJoints, UpdateBeforeODE, then per step StepBeforeODE and StepAfterODE, then
// UpdateAfterODE), and the controller hands ODE only what changed. Between steps the
// object is placed between the last two step results, so it moves smoothly whatever
// the frame rate. The ODE body, its geometry and its joints are owned here; the body's
// user data is the controller, which the contact handling reads. Main thread only.
class DYNController
{
public:
    enum BodyType : uint8_t
    {
        kBodyTypeNone = 0,
        kBodyTypeSphere = 1,
        kBodyTypeBox = 2,
    };

    enum Flag : uint16_t
    {
        kFlagDynamicsEnabled = 0x02,
        kFlagCollisionsEnabled = 0x04,
        kFlagRotationsEnabled = 0x08,
        kFlagGuardBoxEnabled = 0x10,
        kFlagGravity = 0x20,
        kFlagAutoIdle = 0x40,
        kFlagIdle = 0x80,
        kDefaultFlags = kFlagRotationsEnabled | kFlagGravity,
    };

    // Each bit says a setting changed and must reach ODE.
    enum Change : uint32_t
    {
        kChangeMass = 0x1,
        kChangeFriction = 0x2,
        kChangeSoftness = 0x4,
        kChangeBounce = 0x8,
        kChangeBounceThreshold = 0x10,
        kChangeLinearDamping = 0x20,
        kChangeAngularDamping = 0x40,
        kChangeLinearSpeedLimit = 0x80,
        kChangeLinearVelocity = 0x100,
        kChangeMaxAngularSpeed = 0x200,
        kChangeAngularVelocity = 0x400,
        kChangeGuardBox = 0x800,
        kChangeDynamicsEnabled = 0x1000,
        kChangeCollisionsEnabled = 0x2000,
        kChangeRotationsEnabled = 0x4000,
        kChangeGuardBoxEnabled = 0x8000,
        kChangeGravity = 0x10000,
        kChangeAutoIdle = 0x20000,
        kChangeAutoIdleLinearThreshold = 0x40000,
        kChangeAutoIdleAngularThreshold = 0x80000,
        kChangeAutoIdleTime = 0x100000,
        kChangeIdle = 0x200000,
        kChangeBodyShape = 0x400000,
        kChangeJoints = 0x800000,
        kChangeAll = 0xFFFFFF,
        // What UpdateBeforeODE hands to a body.
        kChangesOfBodySettings = kChangeMass | kChangeLinearVelocity | kChangeMaxAngularSpeed |
                                 kChangeAngularVelocity | kChangeDynamicsEnabled | kChangeCollisionsEnabled |
                                 kChangeRotationsEnabled | kChangeGravity | kChangeAutoIdle |
                                 kChangeAutoIdleLinearThreshold | kChangeAutoIdleAngularThreshold |
                                 kChangeAutoIdleTime | kChangeIdle,
        kDefaultChanges = kChangeAll & ~(kChangeBodyShape | kChangeJoints),
    };

    enum JointType : uint8_t
    {
        kJointTypeBall = 1,
        kJointTypeHinge = 2,
        kJointTypeHinge2 = 3,
        kJointTypeSlider = 4,
        kJointTypeUniversal = 5,
    };

    // Mass that makes the body kinematic: the largest finite float.
    static constexpr float kKinematicMass = 3.4028235e38f;
    // Speed limits at or above this mean no limit.
    static constexpr float kNoLinearSpeedLimit = 9999.0f;
    // The first record version that carries the controller's settings.
    static constexpr uint8_t kFirstSettingsVersion = 31;

    // One joint of the body. Anchors are points and axes directions in the owner's
    // local space, angles radians. The other object is named by its ID in the owner's
    // scene (looked up whenever it is needed, so a destroyed object is never reached);
    // without one the joint ties the body to the world.
    struct Joint
    {
        static constexpr uint32_t kParameterCount = 17;

        uint8_t eType = 0;
        bool bParametersChanged = false;
        bool bHasOtherObject = false;
        // Set once the joint was found impossible to build and a warning said so.
        bool bRefusalLogged = false;
        uint32_t iOtherObjectID = 0;
        dxJoint* pODEJoint = nullptr;
        float aParameters[kParameterCount] = {};
    };

    DYNController();
    // Removes every joint, destroys the body and geometry, frees the mass record.
    ~DYNController();
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }

    // Shape choice; the ODE objects are made again before the next step. A size that
    // is not finite or beyond 1e30 is refused with a warning, leaving the shape as it was.
    void CreateSphereBody(float radius);
    void CreateBoxBody(const Vector3& size);

    // Clears forces, velocities and transforms, sets every change bit and destroys the
    // body (joint records stay); true.
    bool Reinit();
    // Takes the settings of other (not its joints, forces, velocities or transforms)
    // and sets every change bit; false for null.
    bool Copy(const DYNController* other);
    // The controller's section of the object record; Load takes the record's version.
    // A section holding a value that is not finite (besides the spare vector, which
    // never reaches ODE), or a body size beyond what ODE can hold, is refused whole with
    // a warning: Load answers false and keeps none of its values.
    bool Load(File& file, uint8_t version);
    bool Save(File& file) const;

    // Calls of the scene's dynamics manager, in frame order.
    // Creates the body and geometry when the shape changed; true when it did.
    bool CreateODEBody(dxWorld* world, dxSpace* space);
    // Creates the ODE joints whose bodies exist when the joints changed; true when it
    // created at least one.
    bool CreateODEJoints(dxWorld* world, dxSpace* space);
    // The step is the manager's fixed time step: a velocity that would carry the body
    // out of the simulation's box in one step is not applied.
    void UpdateBeforeODE(float step);
    void StepBeforeODE(float step);
    void StepAfterODE(float step);
    void UpdateAfterODE(float fraction);

    // Joints: creation fails without a body type or when the ID is in use.
    bool CreateBallJoint(uint32_t id, Object* other);
    bool CreateSliderJoint(uint32_t id, Object* other);
    bool CreateHingeJoint(uint32_t id, Object* other);
    bool CreateHinge2Joint(uint32_t id, Object* other);
    bool CreateUniversalJoint(uint32_t id, Object* other);
    // Destroys the ODE joint too; nothing for an unknown ID.
    void RemoveJoint(uint32_t id);
    void RemoveAllJoints();
    const Joint* GetJoint(uint32_t id) const { return hJoints.Get(id); }
    uint32_t GetJointCount() const { return hJoints.GetCount(); }
    // No check: index below GetJointCount, in ascending joint ID order.
    const Joint& GetJointAt(uint32_t index) const { return *hJoints.GetAt(index); }
    // A joint's anchor (ball, hinge, hinge-2, universal) and axes (axis 1: the hinge's
    // only axis) in the owner's local space, as stored.
    static Vector3 GetJointAnchor(const Joint& joint);
    static Vector3 GetJointAxis1(const Joint& joint);
    static Vector3 GetJointAxis2(const Joint& joint);
    // The other object of a joint, looked up in the owner's scene; null for a joint to
    // the world or an object that is gone.
    Object* FindJointOtherObject(const Joint& joint) const;

    // Joint setters: each ignores an unknown ID or a joint of another type, and
    // refuses a value that is not finite. A joint is built only when its axes can
    // be normalised and, for the two-axis joints, are not parallel (ODE would end the
    // process otherwise): until then it waits as a joint whose other body is missing
    // does, with one warning; a new anchor or axis has the joint tried again.
    void SetBallJointAnchor(uint32_t id, const Vector3& anchor);
    void SetSliderJointAxis(uint32_t id, const Vector3& axis);
    void SetHingeJointAnchor(uint32_t id, const Vector3& anchor);
    void SetHingeJointAxis(uint32_t id, const Vector3& axis);
    void SetHingeJointAxisAngleLimitMin(uint32_t id, float angle);
    void SetHingeJointAxisAngleLimitMax(uint32_t id, float angle);
    void SetHingeJointAxisAngleLimitERP(uint32_t id, float erp);
    void SetHingeJointAxisAngleLimitCFM(uint32_t id, float cfm);
    void SetHinge2JointAnchor(uint32_t id, const Vector3& anchor);
    void SetHinge2JointAxis1(uint32_t id, const Vector3& axis);
    void SetHinge2JointAxis2(uint32_t id, const Vector3& axis);
    void SetHinge2JointAxis1AngleLimitMin(uint32_t id, float angle);
    void SetHinge2JointAxis1AngleLimitMax(uint32_t id, float angle);
    void SetHinge2JointAxis1AngleLimitERP(uint32_t id, float erp);
    void SetHinge2JointAxis1AngleLimitCFM(uint32_t id, float cfm);
    void SetHinge2JointAxis1SuspensionERP(uint32_t id, float erp);
    void SetHinge2JointAxis1SuspensionCFM(uint32_t id, float cfm);
    void SetHinge2JointAxis2MotorTargetSpeed(uint32_t id, float speed);
    void SetHinge2JointAxis2MotorPower(uint32_t id, float power);
    void SetUniversalJointAnchor(uint32_t id, const Vector3& anchor);
    void SetUniversalJointAxis1(uint32_t id, const Vector3& axis);
    void SetUniversalJointAxis2(uint32_t id, const Vector3& axis);
    void SetUniversalJointAxis1AngleLimitMin(uint32_t id, float angle);
    void SetUniversalJointAxis1AngleLimitMax(uint32_t id, float angle);
    void SetUniversalJointAxis1AngleLimitERP(uint32_t id, float erp);
    void SetUniversalJointAxis1AngleLimitCFM(uint32_t id, float cfm);
    void SetUniversalJointAxis2AngleLimitMin(uint32_t id, float angle);
    void SetUniversalJointAxis2AngleLimitMax(uint32_t id, float angle);
    void SetUniversalJointAxis2AngleLimitERP(uint32_t id, float erp);
    void SetUniversalJointAxis2AngleLimitCFM(uint32_t id, float cfm);

    // Settings. The setters raise their change bit; a value that is not finite is
    // refused with a warning (ODE must never see one). Sizes and masses not above 0
    // are mended when they are handed to it.
    uint32_t GetChanges() const { return iChanges; }
    void RaiseChanges(uint32_t bits) { iChanges |= bits; }
    uint16_t GetFlags() const { return iFlags; }
    bool HasFlag(uint16_t flag) const { return (iFlags & flag) != 0; }
    // Sets or clears one flag bit and raises its change bit.
    void EnableDynamics(bool enable) { SetFlag(kFlagDynamicsEnabled, enable, kChangeDynamicsEnabled); }
    void EnableCollisions(bool enable) { SetFlag(kFlagCollisionsEnabled, enable, kChangeCollisionsEnabled); }
    void EnableRotations(bool enable) { SetFlag(kFlagRotationsEnabled, enable, kChangeRotationsEnabled); }
    void EnableGuardBox(bool enable) { SetFlag(kFlagGuardBoxEnabled, enable, kChangeGuardBoxEnabled); }
    void EnableGravity(bool enable) { SetFlag(kFlagGravity, enable, kChangeGravity); }
    void EnableAutoIdle(bool enable) { SetFlag(kFlagAutoIdle, enable, kChangeAutoIdle); }
    void SetIdle(bool idle) { SetFlag(kFlagIdle, idle, kChangeIdle); }
    bool IsIdle() const { return HasFlag(kFlagIdle); }

    uint8_t GetBodyType() const { return eBodyType; }
    const Vector3& GetBodySize() const { return vBodySize; }
    const Vector3& GetBodyOffset() const { return vBodyOffset; }
    void SetBodyOffset(const Vector3& offset) { SetSetting(vBodyOffset, offset, 0, "body offset"); }
    const Vector3& GetSpareVector() const { return vSpare; }
    void SetSpareVector(const Vector3& v) { vSpare = v; }

    float GetMass() const { return fMass; }
    // kKinematicMass makes the body kinematic. A mass not above 0 reaches ODE as a
    // small positive mass.
    void SetMass(float mass) { SetSetting(fMass, mass, kChangeMass, "mass"); }
    float GetFriction() const { return fFriction; }
    void SetFriction(float friction) { SetSetting(fFriction, friction, kChangeFriction, "friction"); }
    float GetSoftness() const { return fSoftness; }
    void SetSoftness(float softness) { SetSetting(fSoftness, softness, kChangeSoftness, "softness"); }
    float GetBounce() const { return fBounce; }
    void SetBounce(float bounce) { SetSetting(fBounce, bounce, kChangeBounce, "bounce"); }
    float GetBounceThreshold() const { return fBounceThreshold; }
    void SetBounceThreshold(float threshold)
    {
        SetSetting(fBounceThreshold, threshold, kChangeBounceThreshold, "bounce threshold");
    }
    const Vector3& GetLinearDamping() const { return vLinearDamping; }
    void SetLinearDamping(const Vector3& damping)
    {
        SetSetting(vLinearDamping, damping, kChangeLinearDamping, "linear damping");
    }
    const Vector3& GetAngularDamping() const { return vAngularDamping; }
    void SetAngularDamping(const Vector3& damping)
    {
        SetSetting(vAngularDamping, damping, kChangeAngularDamping, "angular damping");
    }
    float GetLinearSpeedLimit() const { return fLinearSpeedLimit; }
    void SetLinearSpeedLimit(float limit)
    {
        SetSetting(fLinearSpeedLimit, limit, kChangeLinearSpeedLimit, "linear speed limit");
    }
    float GetMaxAngularSpeed() const { return fMaxAngularSpeed; }
    void SetMaxAngularSpeed(float speed)
    {
        SetSetting(fMaxAngularSpeed, speed, kChangeMaxAngularSpeed, "maximum angular speed");
    }
    float GetAutoIdleLinearThreshold() const { return fAutoIdleLinearThreshold; }
    void SetAutoIdleLinearThreshold(float v)
    {
        SetSetting(fAutoIdleLinearThreshold, v, kChangeAutoIdleLinearThreshold, "auto-idle linear threshold");
    }
    float GetAutoIdleAngularThreshold() const { return fAutoIdleAngularThreshold; }
    void SetAutoIdleAngularThreshold(float v)
    {
        SetSetting(fAutoIdleAngularThreshold, v, kChangeAutoIdleAngularThreshold, "auto-idle angular threshold");
    }
    float GetAutoIdleTime() const { return fAutoIdleTime; }
    void SetAutoIdleTime(float time) { SetSetting(fAutoIdleTime, time, kChangeAutoIdleTime, "auto-idle time"); }
    const Vector3& GetGuardBoxMin() const { return vGuardBoxMin; }
    const Vector3& GetGuardBoxMax() const { return vGuardBoxMax; }
    void SetGuardBox(const Vector3& min, const Vector3& max);
    float GetLastCollisionTime() const { return fLastCollisionTime; }
    void SetLastCollisionTime(float time) { fLastCollisionTime = time; }

    const Vector3& GetLinearVelocity() const { return vLinearVelocity; }
    void SetLinearVelocity(const Vector3& velocity);
    const Vector3& GetAngularVelocity() const { return vAngularVelocity; }
    void SetAngularVelocity(const Vector3& velocity);

    // Accumulated pushes; a vector with a NaN or infinite component is refused (false).
    // Impulses act during the next step only, frame forces during every step of the
    // frame.
    bool AddImpulseForce(const Vector3& force);
    bool AddImpulseTorque(const Vector3& torque);
    bool AddFrameForce(const Vector3& force);
    bool AddFrameTorque(const Vector3& torque);
    const Vector3& GetImpulseForce() const { return vImpulseForce; }
    const Vector3& GetFrameForce() const { return vFrameForce; }

    // The step results the object is placed between.
    const Vector3& GetPreviousTranslation() const { return vPreviousTranslation; }
    const Vector3& GetNextTranslation() const { return vNextTranslation; }
    const Vector3& GetCurrentTranslation() const { return vCurrentTranslation; }

    dxBody* GetODEBody() const { return pODEBody; }
    dxGeom* GetODEGeom() const { return pODEGeom; }

private:
    bool HasBodyOffset() const { return vBodyOffset.x != 0.0f || vBodyOffset.y != 0.0f || vBodyOffset.z != 0.0f; }
    void SetFlag(uint16_t flag, bool set, uint32_t change)
    {
        iFlags = static_cast<uint16_t>(set ? (iFlags | flag) : (iFlags & ~flag));
        iChanges |= change;
    }
    static bool IsFiniteSetting(float value) { return std::isfinite(value); }
    static bool IsFiniteSetting(const Vector3& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    // Logs that a setting was refused for not being finite.
    static void LogRefusedSetting(const char* name);
    // Logs that a size was refused for being beyond what ODE can hold.
    static void LogRefusedSize(const char* name);
    template <typename T>
    void SetSetting(T& field, const T& value, uint32_t change, const char* name)
    {
        if (!IsFiniteSetting(value))
        {
            LogRefusedSetting(name);
            return;
        }
        field = value;
        iChanges |= change;
    }

    void DestroyODEBody();
    // The settings of a section long enough for them; false, with nothing kept, when
    // one of them is not finite.
    bool ReadSettings(File& file);
    // Pushes a transform changed from outside (scripts, animation) to the body; force
    // places a new body wherever the object is. A transform that is not finite is not
    // pushed (one warning for the controller's life).
    void UpdateODETransform(bool force = false);
    // The simulation's box (DYNConversions): a body placed or carried out of it is taken
    // out of the world (disabled, its geometry out of the collisions) with one warning,
    // until its object is placed inside again; a velocity or force that would carry it
    // out in one step is not applied (one warning for the controller's life).
    bool StaysInsideODEBox(const Vector3& move) const;
    bool ForceKeepsInsideODEBox(const Vector3& force, float step) const;
    void LogLeavingODEBox(const char* what);
    // how: what the body did, for the warning; null to fence again silently.
    void FenceODEBody(const char* how);
    void UnfenceODEBody();
    void ComputeNextStepTransform();
    void ComputeCurrentTransform(float fraction);
    // Steps of StepAfterODE.
    void ApplyDamping(float step);
    void ApplySpeedLimit();
    void ApplyGuardBox();

    // Joint helpers (DYNController_Joints.cpp).
    Joint* AddJoint(uint32_t id, uint8_t type, Object* other);
    Joint* FindJoint(uint32_t id, uint8_t type);
    void SetJointVector(uint32_t id, uint8_t type, uint32_t slot, const Vector3& value);
    void SetJointValue(uint32_t id, uint8_t type, uint32_t slot, float value, float min, float max);
    // The other object's controller when it has an ODE body, else null.
    DYNController* FindOtherBodyController(const Joint& joint) const;
    bool CreateODEJoint(Joint& joint, dxWorld* world);
    // False, with one warning for the joint, when ODE cannot take the joint as it
    // stands: world values that are not finite, an axis too short to normalise,
    // parallel axes, or a hinge-2 without another body.
    bool CanBuildODEJoint(Joint& joint, const Vector3& anchor, const Vector3& axis1, const Vector3& axis2,
                          bool hasOtherBody);
    // Destroys ODE joints that lost one of their bodies, so they are made again.
    void DropDetachedODEJoints();
    void UpdateODEJointsParameters();
    void UpdateHinge2WheelAxes();
    void DestroyODEJoint(Joint& joint);

    Object* pObject = nullptr;
    uint32_t iChanges = kDefaultChanges;
    uint16_t iFlags = kDefaultFlags;
    uint8_t eBodyType = kBodyTypeNone;
    bool bTransformRefusalLogged = false;
    bool bOutsideODEBox = false;
    bool bLeavingBoxLogged = false;
    float fAutoIdleLinearThreshold = 0.01f;
    float fAutoIdleAngularThreshold = 0.01f;
    float fAutoIdleTime = 0.1f;
    float fMass = 75.0f;
    float fFriction = 1.0f;
    float fSoftness = 1e-5f;
    float fBounce = 0.0f;
    float fBounceThreshold = 0.0f;
    Vector3 vLinearDamping{0.01f, 0.01f, 0.01f};
    Vector3 vAngularDamping{0.01f, 0.01f, 0.01f};
    float fLastCollisionTime = 0.0f;
    Vector3 vBodySize{1.0f, 1.0f, 1.0f};
    Vector3 vSpare;
    Vector3 vImpulseForce;
    Vector3 vImpulseTorque;
    Vector3 vFrameForce;
    Vector3 vFrameTorque;
    Vector3 vLinearVelocity;
    Vector3 vAngularVelocity;
    float fLinearSpeedLimit = kNoLinearSpeedLimit;
    float fMaxAngularSpeed = 999.0f;
    Vector3 vPreviousTranslation;
    Quaternion qPreviousRotation;
    Vector3 vNextTranslation;
    Quaternion qNextRotation;
    Vector3 vCurrentTranslation;
    Quaternion qCurrentRotation;
    Vector3 vGuardBoxMin{-9999.0f, -9999.0f, -9999.0f};
    Vector3 vGuardBoxMax{9999.0f, 9999.0f, 9999.0f};
    Vector3 vBodyOffset;
    IntegerHashTable<Joint> hJoints;
    dxBody* pODEBody = nullptr;
    dxGeom* pODEGeom = nullptr;
    dMass* pMass = nullptr;
};

} // namespace Quarrion::EngineCore
