/*
 * Checks a DYNController's joints and its saved settings, reading both the values the controller
 * stores and the ODE bodies and joints made from them. Create calls and setters change the
 * controller at once and raise change bits; the ODE side follows in a later frame, so a test must
 * run a frame before it looks at pODEJoint or GetODEBody. A joint is kept under its ID with an
 * array of parameters, and that entry outlives the ODE joint, which can be null while the entry
 * waits. The record tests save a controller to a file in the fixture's folder, sometimes patch the
 * bytes, and load it into another controller or the same one.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "../Scene/SceneDynamicsTestSupport.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Support/LogCapture.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Serves as the length of a frame in the record tests and as the limit under which a collision
// time counts as a contact just made.
constexpr float kStep = SceneDynamicsManager::kDefaultFixedTimeStep;
// Clamped angles are compared with this by EXPECT_EQ, so it has to be the very float the setters
// clamp to, not just a value close to pi.
constexpr float kPi = 3.1415927f;

class DYNControllerJoints : public DynamicsFixture
{
};

float Distance(const Vector3& a, const Vector3& b)
{
    return (a - b).GetLength();
}

// Swings a sphere on a hinge fixed to the world. The anchor is given relative to the bob, so (-2,
// 0, 0) from (2, 5, 0) lies at (0, 5, 0) in the world, and the distance to keep is 2.
TEST_F(DYNControllerJoints, HingePendulumKeepsItsAnchorDistance)
{
    DYNController* bob = MakeSphere({2, 5, 0}, 0.5f);
    ASSERT_TRUE(bob->CreateHingeJoint(1, nullptr));
    bob->SetHingeJointAnchor(1, {-2, 0, 0});
    bob->SetHingeJointAxis(1, {0, 0, 1});
    const Vector3 anchor{0, 5, 0};
    // Starts at the bob's own height and can only fall. The bottom of the arc is 5 - 2 = 3, so a
    // lowest point under 3.1 proves a real swing and not a bob that hangs still at the right
    // distance.
    float lowest = 5.0f;
    for (int frame = 0; frame < 60; ++frame)
    {
        pManager->RunOneFrame(1.0f / 60.0f);
        EXPECT_NEAR(Distance(bob->GetNextTranslation(), anchor), 2.0f, 0.01f) << frame;
        lowest = std::min(lowest, bob->GetNextTranslation().y);
        // The hinge turns about Z, so the bob must stay in the XY plane; the distance check alone
        // would also pass for a bob swinging sideways.
        EXPECT_NEAR(bob->GetNextTranslation().z, 0.0f, 1e-3);
    }
    // It swung down through the bottom of its arc.
    EXPECT_LT(lowest, 3.1f);

    // A rebuilt body is joined again where the joint was.
    bob->Reinit();
    // Reinit drops the body but not the joint's entry, so the count holds even before the next
    // frame joins the new body.
    EXPECT_EQ(bob->GetJointCount(), 1u);
    for (int frame = 0; frame < 60; ++frame)
    {
        pManager->RunOneFrame(1.0f / 60.0f);
        EXPECT_NEAR(Distance(bob->GetNextTranslation(), anchor), 2.0f, 0.02f) << frame;
    }
    // ODE reads through the joint pointer without a null test, so this has to stop the test first.
    // Body 0 of the joint is the owner's; body 1 is the other object's.
    ASSERT_NE(bob->GetJoint(1)->pODEJoint, nullptr);
    EXPECT_EQ(dJointGetBody(bob->GetJoint(1)->pODEJoint, 0), bob->GetODEBody());
}

// The spheres start 2 apart with gravity off, so the only motion is what the velocities and the
// joint bring in.
TEST_F(DYNControllerJoints, JointToAnotherBodyFollowsThatBodyWhenItIsRebuilt)
{
    DYNController* first = MakeSphere({0, 5, 0}, 0.5f);
    DYNController* second = MakeSphere({0, 3, 0}, 0.5f);
    first->EnableGravity(false);
    second->EnableGravity(false);
    ASSERT_TRUE(second->CreateBallJoint(7, first->GetObject()));
    second->SetLinearVelocity({3, 0, 0});
    Run(30, 1.0f / 60.0f);
    EXPECT_NEAR(Distance(second->GetNextTranslation(), first->GetNextTranslation()), 2.0f, 0.02f);
    // The other object's body is rebuilt: the joint is made again on the new one.
    first->Reinit();
    // This push is along Z, where nothing has moved yet. The first sphere can gain its Z offset,
    // checked at the end, only by being pulled through the joint, so the new joint is shown to act
    // on the rebuilt body and not merely to point at it.
    second->SetLinearVelocity({0, 0, 3});
    Run(30, 1.0f / 60.0f);
    const DYNController::Joint* joint = second->GetJoint(7);
    ASSERT_NE(joint->pODEJoint, nullptr);
    EXPECT_EQ(dJointGetBody(joint->pODEJoint, 1), first->GetODEBody());
    EXPECT_NEAR(Distance(second->GetNextTranslation(), first->GetNextTranslation()), 2.0f, 0.02f);
    EXPECT_GT(std::fabs(first->GetNextTranslation().z), 0.05f);
}

// Two spheres of radius 1 with centres 1.5 apart overlap by 0.5, so they would touch at once. Both
// passes use the same placement and differ only in the joint, which makes the joint the sole cause
// of a missing contact.
TEST_F(DYNControllerJoints, JoinedBodiesMakeNoContactsWithEachOther)
{
    for (bool joined : {true, false})
    {
        ResetScene();
        DYNController* first = MakeSphere({0, 10, 0}, 1.0f);
        DYNController* second = MakeSphere({1.5f, 10, 0}, 1.0f);
        first->EnableGravity(false);
        second->EnableGravity(false);
        if (joined)
        {
            ASSERT_TRUE(first->CreateHingeJoint(1, second->GetObject()));
        }
        Run(3, 1.0f / 60.0f);
        // A last collision time below one step is read as a contact in the newest step: true for
        // the free pair, false for the joined pair. Both spheres are checked because each keeps
        // its own time.
        EXPECT_EQ(first->GetLastCollisionTime() < kStep, !joined) << joined;
        EXPECT_EQ(second->GetLastCollisionTime() < kStep, !joined) << joined;
    }
}

// A joint may name an object that has no body yet. The entry is accepted, its ODE joint stays
// null, and the join is made only once the other body exists and the joint bit has been raised
// again.
TEST_F(DYNControllerJoints, JointWaitsForTheOtherBody)
{
    DYNController* owner = MakeSphere({0, 0, 0}, 0.5f);
    owner->EnableGravity(false);
    // MakeDynamic gives the object a controller with no shape, so there is no ODE body to join to;
    // MakeSphere would give it one.
    Object* other = MakeDynamic({0, 2, 0});
    ASSERT_TRUE(owner->CreateBallJoint(1, other));
    Run(2, 1.0f / 60.0f);
    EXPECT_EQ(owner->GetJoint(1)->pODEJoint, nullptr);

    other->GetDYNController()->CreateSphereBody(0.5f);
    Run(2, 1.0f / 60.0f);
    // Joints are tried again only when the joint bit is raised again.
    EXPECT_EQ(owner->GetJoint(1)->pODEJoint, nullptr);
    // The second joint is there for its side effect: creating it raises the owner's joint bit, and
    // the next frame then goes over joint 1 as well, whose other body is now there.
    ASSERT_TRUE(owner->CreateBallJoint(2, nullptr));
    pManager->RunOneFrame(1.0f / 60.0f);
    ASSERT_NE(owner->GetJoint(1)->pODEJoint, nullptr);
    EXPECT_EQ(dJointGetBody(owner->GetJoint(1)->pODEJoint, 1), other->GetDYNController()->GetODEBody());
    EXPECT_NE(owner->GetJoint(2)->pODEJoint, nullptr);
}

// After the other object leaves the scene the owner still counts one joint, but with a null ODE
// joint. Code that walks the joints must therefore expect entries without one.
TEST_F(DYNControllerJoints, JointToARemovedObjectIsDroppedFromODE)
{
    DYNController* owner = MakeSphere({0, 0, 0}, 0.5f);
    owner->EnableGravity(false);
    DYNController* other = MakeSphere({0, 2, 0}, 0.5f);
    other->EnableGravity(false);
    ASSERT_TRUE(owner->CreateBallJoint(1, other->GetObject()));
    Run(2, 1.0f / 60.0f);
    ASSERT_NE(owner->GetJoint(1)->pODEJoint, nullptr);
    ASSERT_TRUE(pScene->RemoveObject(other->GetObject(), false));
    Run(2, 1.0f / 60.0f);
    EXPECT_EQ(owner->GetJoint(1)->pODEJoint, nullptr);
    EXPECT_EQ(owner->GetJointCount(), 1u);
}

// Creation fails, and adds no entry, when the controller has no shape, when the ID is taken, or
// when the joint would tie an object to itself. None of this needs a frame.
TEST_F(DYNControllerJoints, CreationNeedsAShapeAndAFreeID)
{
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* controller = object->GetDYNController();
    EXPECT_FALSE(controller->CreateHingeJoint(1, nullptr));
    EXPECT_EQ(controller->GetJointCount(), 0u);
    controller->CreateBoxBody({1, 1, 1});
    ASSERT_TRUE(controller->CreateHingeJoint(1, nullptr));
    EXPECT_TRUE(controller->GetChanges() & DYNController::kChangeJoints);
    // Leaves a mark that differs from the default of minus infinity. The refused ball joint with
    // the same ID must leave both the type and this value as they are.
    controller->SetHingeJointAxisAngleLimitMin(1, -1.0f);
    EXPECT_FALSE(controller->CreateBallJoint(1, nullptr));
    EXPECT_EQ(controller->GetJoint(1)->eType, DYNController::kJointTypeHinge);
    EXPECT_EQ(controller->GetJoint(1)->aParameters[6], -1.0f);
    // A joint to its own object is refused.
    EXPECT_FALSE(controller->CreateBallJoint(2, object));
    controller->RemoveJoint(1);
    // Removing an ID that was never used must do nothing; the count stays 0 after it.
    controller->RemoveJoint(99);
    EXPECT_EQ(controller->GetJointCount(), 0u);
}

// Reads the parameters straight after creation, with no frame run, so the defaults come from the
// Create calls and not from ODE. The objects joined to have no shape, which does not stop
// creation; only the owner needs one.
TEST_F(DYNControllerJoints, NewJointsTakeTheirDefaults)
{
    Object* owner = MakeDynamic({1, 0, 0});
    Object* other = MakeDynamic({1, 0, 4});
    DYNController* controller = owner->GetDYNController();
    controller->CreateSphereBody(1);
    ASSERT_TRUE(controller->CreateHingeJoint(1, nullptr));
    ASSERT_TRUE(controller->CreateHinge2Joint(2, other));
    ASSERT_TRUE(controller->CreateUniversalJoint(3, nullptr));
    ASSERT_TRUE(controller->CreateSliderJoint(4, other));
    ASSERT_TRUE(controller->CreateSliderJoint(5, nullptr));
    // Stands exactly where the owner does, so there is no direction between the two from which to
    // take a slider axis.
    Object* sameplace = MakeDynamic({1, 0, 0});
    ASSERT_TRUE(controller->CreateSliderJoint(6, sameplace));

    // A hinge's slots are the anchor in 0 to 2, the axis in 3 to 5, the lower and upper angle
    // limits in 6 and 7, then the limit's ERP and CFM in 8 and 9. Infinite limits mean the hinge
    // turns freely.
    const float* hinge = controller->GetJoint(1)->aParameters;
    EXPECT_EQ(Vector3(hinge[3], hinge[4], hinge[5]), Vector3(0, 1, 0));
    EXPECT_EQ(hinge[6], -INFINITY);
    EXPECT_EQ(hinge[7], INFINITY);
    EXPECT_EQ(hinge[8], 0.5f);
    EXPECT_EQ(hinge[9], 0.01f);
    // The owner is at (1, 0, 0) and the other object at (1, 0, 4), so the midpoint is (1, 0, 2) in
    // the world and (0, 0, 2) from the owner. Slots 6 to 8 hold the second axis.
    const float* hinge2 = controller->GetJoint(2)->aParameters;
    // The midpoint of the two objects, in the owner's space.
    EXPECT_EQ(Vector3(hinge2[0], hinge2[1], hinge2[2]), Vector3(0, 0, 2));
    EXPECT_EQ(Vector3(hinge2[6], hinge2[7], hinge2[8]), Vector3(1, 0, 0));
    EXPECT_EQ(hinge2[9], 0.5f);
    EXPECT_EQ(hinge2[10], 0.0f);
    EXPECT_EQ(hinge2[16], 0.0f);
    const float* universal = controller->GetJoint(3)->aParameters;
    EXPECT_EQ(Vector3(universal[0], universal[1], universal[2]), Vector3());
    EXPECT_EQ(universal[13], -INFINITY);
    EXPECT_EQ(universal[16], 0.01f);
    // A slider's default axis is the unit direction from the owner to the other object: (1, 0, 4)
    // - (1, 0, 0) = (0, 0, 4), which becomes (0, 0, 1). With no other object it is up, and with
    // both at one place it stays zero, which cannot be built as it is.
    const float* slider = controller->GetJoint(4)->aParameters;
    EXPECT_EQ(Vector3(slider[0], slider[1], slider[2]), Vector3(0, 0, 1));
    const float* up = controller->GetJoint(5)->aParameters;
    EXPECT_EQ(Vector3(up[0], up[1], up[2]), Vector3(0, 1, 0));
    const float* zero = controller->GetJoint(6)->aParameters;
    EXPECT_EQ(Vector3(zero[0], zero[1], zero[2]), Vector3());
}

// Angle limits are held to -pi..pi, ERP and CFM to 0..1, and motor power to 0 or more, while a
// motor's target speed keeps its sign and size. A setter meant for another joint type must leave
// the slots alone.
TEST_F(DYNControllerJoints, SettersClampAndIgnoreOtherTypes)
{
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* c = object->GetDYNController();
    c->CreateSphereBody(1);
    ASSERT_TRUE(c->CreateHingeJoint(1, nullptr));
    ASSERT_TRUE(c->CreateHinge2Joint(2, nullptr));
    ASSERT_TRUE(c->CreateUniversalJoint(3, nullptr));
    ASSERT_TRUE(c->CreateBallJoint(4, nullptr));

    // One call and the slot it should leave behind: set runs the setter, then slot iSlot of joint
    // iJoint must equal fExpected exactly.
    struct Case
    {
        std::function<void()> set;
        uint32_t iJoint;
        uint32_t iSlot;
        float fExpected;
    };
    // The rows share four joints and run in order, so later rows build on earlier ones. The last
    // row expects 0 in slot 9 of the hinge only because the CFM row above clamped -1 to 0 there;
    // on a fresh hinge the slot would hold 0.01.
    const Case cases[] = {
        {[&] { c->SetHingeJointAxisAngleLimitMin(1, -4); }, 1, 6, -kPi},
        {[&] { c->SetHingeJointAxisAngleLimitMax(1, 4); }, 1, 7, kPi},
        {[&] { c->SetHingeJointAxisAngleLimitMax(1, 1); }, 1, 7, 1.0f},
        {[&] { c->SetHingeJointAxisAngleLimitERP(1, 1.5f); }, 1, 8, 1.0f},
        {[&] { c->SetHingeJointAxisAngleLimitCFM(1, -1); }, 1, 9, 0.0f},
        {[&] { c->SetHinge2JointAxis1AngleLimitMin(2, -9); }, 2, 11, -kPi},
        {[&] { c->SetHinge2JointAxis1SuspensionERP(2, 0.25f); }, 2, 9, 0.25f},
        {[&] { c->SetHinge2JointAxis1SuspensionCFM(2, 2); }, 2, 10, 1.0f},
        {[&] { c->SetHinge2JointAxis2MotorTargetSpeed(2, -30); }, 2, 15, -30.0f},
        {[&] { c->SetHinge2JointAxis2MotorPower(2, -3); }, 2, 16, 0.0f},
        {[&] { c->SetHinge2JointAxis2MotorPower(2, 40); }, 2, 16, 40.0f},
        {[&] { c->SetUniversalJointAxis1AngleLimitMax(3, 5); }, 3, 10, kPi},
        {[&] { c->SetUniversalJointAxis2AngleLimitMin(3, -0.5f); }, 3, 13, -0.5f},
        {[&] { c->SetUniversalJointAxis2AngleLimitCFM(3, 3); }, 3, 16, 1.0f},
        // Another type's setter changes nothing.
        {[&] { c->SetHingeJointAxis(4, {5, 5, 5}); }, 4, 0, 0.0f},
        {[&] { c->SetUniversalJointAxis1AngleLimitMin(1, 0.5f); }, 1, 9, 0.0f},
    };
    for (const Case& k : cases)
    {
        k.set();
        EXPECT_EQ(c->GetJoint(k.iJoint)->aParameters[k.iSlot], k.fExpected) << k.iJoint << " " << k.iSlot;
    }
}

// The limits are set before any frame has run, so they must be stored and handed to ODE when the
// joint is made. They are symmetric, so the result does not depend on which way ODE counts the
// angle as positive.
TEST_F(DYNControllerJoints, HingeLimitsReachODE)
{
    DYNController* bob = MakeSphere({2, 5, 0}, 0.1f);
    ASSERT_TRUE(bob->CreateHingeJoint(1, nullptr));
    bob->SetHingeJointAnchor(1, {-2, 0, 0});
    bob->SetHingeJointAxis(1, {0, 0, 1});
    bob->SetHingeJointAxisAngleLimitMin(1, -0.3f);
    bob->SetHingeJointAxisAngleLimitMax(1, 0.3f);
    Run(120, 1.0f / 60.0f);
    dJointID joint = bob->GetJoint(1)->pODEJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_NEAR(dJointGetHingeParam(joint, dParamLoStop), -0.3, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(joint, dParamHiStop), 0.3, 1e-6);
    // The stop holds the bob near 0.3 rad off the horizontal.
    EXPECT_LT(std::fabs(dJointGetHingeAngle(joint)), 0.35);
    // At 0.3 rad the bob has dropped 2 * sin(0.3), about 0.59, to a height near 4.41. The bound
    // uses 0.4 rad, about 4.22, which leaves room for the stop to give a little.
    EXPECT_GT(bob->GetNextTranslation().y, 5.0f - 2.0f * std::sin(0.4f));
}

// The car is ten times as heavy as its default-free mass argument says, and its spin about Y
// carries the joint's second axis round with it. The wheel's finite rotation axis must be renewed
// as that happens, or it would keep pointing where it started.
TEST_F(DYNControllerJoints, Hinge2KeepsTheWheelAxisOnItsSecondAxis)
{
    DYNController* car = MakeSphere({0, 1, 0}, 0.5f, 10.0f);
    car->EnableGravity(false);
    DYNController* wheel = MakeSphere({1, 1, 0}, 0.3f);
    wheel->EnableGravity(false);
    ASSERT_TRUE(car->CreateHinge2Joint(1, wheel->GetObject()));
    car->SetAngularVelocity({0, 1, 0});
    Run(20, 1.0f / 60.0f);
    dJointID joint = car->GetJoint(1)->pODEJoint;
    ASSERT_NE(joint, nullptr);
    // Mode 1 makes ODE turn the body by a finite rotation about a chosen axis, so the axis read
    // below matters only while this mode is on.
    EXPECT_EQ(dBodyGetFiniteRotationMode(wheel->GetODEBody()), 1);
    dVector3 axis2, wheelAxis;
    dJointGetHinge2Axis2(joint, axis2);
    dBodyGetFiniteRotationAxis(wheel->GetODEBody(), wheelAxis);
    // Set before the last step, so it trails the joint by at most one step's turn.
    const double dot = axis2[0] * wheelAxis[0] + axis2[1] * wheelAxis[1] + axis2[2] * wheelAxis[2];
    // Both vectors have unit length, so the dot product is the cosine of the angle between them.
    // Turning at 1 rad/s for 1/60 s gives about 0.017 rad and a cosine near 0.9999; the bound of
    // 0.999 allows about 0.045 rad.
    EXPECT_GT(dot, 0.999);
}

// Each row makes a joint that is accepted as an entry but has axes or bodies ODE cannot work with.
// It must stay unbuilt, warn once however often it is tried, not hold up other joints, and be
// built after its values are mended.
TEST_F(DYNControllerJoints, JointsODECannotTakeWaitWithOneWarning)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* sWhat;
        // Makes the joint (ID 1) on owner, other at (0, 3, 0); then mend makes it
        // buildable, or is null when nothing can.
        std::function<bool(DYNController*, Object*)> make;
        std::function<void(DYNController*)> mend;
    };
    // Equal axes are judged by direction, since (0, 1, 0) and (0, 2, 0) differ in length, and an
    // axis of length 1e-9 counts as zero. The opposite-axes row sets only the second axis and
    // relies on the first one's default lying along Y. The slider row moves the other object onto
    // the owner before creation, because the default axis is worked out at that moment.
    const Case cases[] = {
        {"zero hinge axis",
         [](DYNController* c, Object*) {
             const bool made = c->CreateHingeJoint(1, nullptr);
             c->SetHingeJointAxis(1, {0, 0, 0});
             return made;
         },
         [](DYNController* c) { c->SetHingeJointAxis(1, {0, 0, 1}); }},
        {"equal hinge-2 axes",
         [](DYNController* c, Object* other) {
             const bool made = c->CreateHinge2Joint(1, other);
             c->SetHinge2JointAxis1(1, {0, 1, 0});
             c->SetHinge2JointAxis2(1, {0, 2, 0});
             return made;
         },
         [](DYNController* c) { c->SetHinge2JointAxis2(1, {1, 0, 0}); }},
        {"opposite universal axes",
         [](DYNController* c, Object* other) {
             const bool made = c->CreateUniversalJoint(1, other);
             c->SetUniversalJointAxis2(1, {0, -1, 0});
             return made;
         },
         [](DYNController* c) { c->SetUniversalJointAxis2(1, {0, 0, 1}); }},
        {"zero universal axis",
         [](DYNController* c, Object*) {
             const bool made = c->CreateUniversalJoint(1, nullptr);
             c->SetUniversalJointAxis1(1, {0, 1e-9f, 0});
             return made;
         },
         [](DYNController* c) { c->SetUniversalJointAxis1(1, {0, 1, 0}); }},
        {"slider between objects at one place",
         [](DYNController* c, Object* other) {
             other->GetTransform().SetTranslation(c->GetObject()->ComputeGlobalTranslation(), Transform::kParentSpace);
             return c->CreateSliderJoint(1, other);
         },
         [](DYNController* c) { c->SetSliderJointAxis(1, {1, 0, 0}); }},
        {"hinge-2 without another body", [](DYNController* c, Object*) { return c->CreateHinge2Joint(1, nullptr); },
         nullptr},
    };
    for (const Case& c : cases)
    {
        ResetScene();
        DYNController* owner = MakeSphere({0, 0, 0}, 0.5f);
        DYNController* other = MakeSphere({0, 3, 0}, 0.5f);
        owner->EnableGravity(false);
        other->EnableGravity(false);
        ASSERT_TRUE(c.make(owner, other->GetObject())) << c.sWhat;
        // Capture starts after the joint is made, so the count covers only what the frames log,
        // not the setter calls.
        Quarrion::Tests::LogCapture log;
        Run(3, 1.0f / 60.0f);
        EXPECT_EQ(owner->GetJoint(1)->pODEJoint, nullptr) << c.sWhat;
        // Another joint raises the joint bit again: still one warning.
        ASSERT_TRUE(owner->CreateBallJoint(2, nullptr));
        Run(2, 1.0f / 60.0f);
        EXPECT_EQ(owner->GetJoint(1)->pODEJoint, nullptr) << c.sWhat;
        // The unbuildable joint 1 is visited in the same pass, so this shows that its failure does
        // not end the pass for joint 2.
        EXPECT_NE(owner->GetJoint(2)->pODEJoint, nullptr) << c.sWhat;
        EXPECT_EQ(log.Warnings().size(), 1u) << c.sWhat;
        if (!c.mend)
            continue;
        // The mending setter raises the joint bit by itself, so one frame is enough and no further
        // joint has to be created.
        c.mend(owner);
        pManager->RunOneFrame(1.0f / 60.0f);
        EXPECT_NE(owner->GetJoint(1)->pODEJoint, nullptr) << c.sWhat;
    }

    // Values that are not finite never reach a joint.
    ResetScene();
    DYNController* owner = MakeSphere({0, 0, 0}, 0.5f);
    ASSERT_TRUE(owner->CreateHingeJoint(1, nullptr));
    // The default lower limit is minus infinity, the same value that is refused below. Without
    // this -1 the test could not tell a refused call from an accepted one.
    owner->SetHingeJointAxisAngleLimitMin(1, -1);
    Quarrion::Tests::LogCapture log;
    owner->SetHingeJointAxis(1, {nan, 0, 0});
    owner->SetHingeJointAnchor(1, {0, INFINITY, 0});
    owner->SetHingeJointAxisAngleLimitERP(1, nan);
    owner->SetHingeJointAxisAngleLimitMin(1, -INFINITY);
    // One warning for each of the four refused calls, logged by the setters themselves as no frame
    // has run yet. The slots read next must still hold what they held before.
    EXPECT_EQ(log.Warnings().size(), 4u);
    const float* p = owner->GetJoint(1)->aParameters;
    EXPECT_EQ(Vector3(p[3], p[4], p[5]), Vector3(0, 1, 0));
    EXPECT_EQ(Vector3(p[0], p[1], p[2]), Vector3());
    EXPECT_EQ(p[6], -1.0f);
    EXPECT_EQ(p[8], 0.5f);
    // An object that is nowhere builds no joint until it is somewhere.
    owner->GetObject()->GetTransform().SetTranslation({nan, 0, 0}, Transform::kParentSpace);
    Run(2, 1.0f / 60.0f);
    EXPECT_EQ(owner->GetJoint(1)->pODEJoint, nullptr);
}

// The controller's part of the object record.

class DYNControllerRecord : public DynamicsFixture
{
protected:
    // Each call writes to a new name, so a test can save twice and compare the files. The checks
    // are EXPECT because a gtest ASSERT returns without a value and cannot be used in a function
    // that returns one.
    std::string SaveToFile(const DYNController& controller)
    {
        const std::string path = oFolder.Join("dyn" + std::to_string(++iFiles) + ".bin");
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(controller.Save(file));
        EXPECT_TRUE(file.Close());
        return path;
    }
    int iFiles = 0;
};

// Saves a controller with its settings changed, loads it into a fresh one and compares field by
// field, then saves that one too and compares the bytes, which would also show a field missing
// from the list of getters.
TEST_F(DYNControllerRecord, SettingsRoundTrip)
{
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* source = object->GetDYNController();
    source->CreateBoxBody({1, 2, 3});
    source->SetBodyOffset({0.5f, 0, -0.5f});
    source->SetSpareVector({7, 8, 9});
    source->EnableGuardBox(true);
    source->EnableAutoIdle(true);
    source->SetMass(12.5f);
    source->SetFriction(0.3f);
    source->SetSoftness(0.002f);
    source->SetBounce(0.4f);
    source->SetBounceThreshold(1.5f);
    source->SetLinearDamping({1, 2, 3});
    source->SetAngularDamping({4, 5, 6});
    source->SetLinearSpeedLimit(42);
    source->SetAutoIdleLinearThreshold(0.2f);
    source->SetAutoIdleAngularThreshold(0.3f);
    source->SetAutoIdleTime(2.5f);
    source->SetGuardBox({-1, -2, -3}, {4, 5, 6});
    // The 123 bytes are 1 for the body type, 84 for seven vectors (size, offset, spare, two
    // dampings, two guard box corners), 36 for nine single floats, and 2 for the flags. A new
    // field changes this sum and the fixed offsets used in the patching test.
    const std::string path = SaveToFile(*source);

    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    // Section size, then 123 bytes of settings.
    EXPECT_EQ(file.GetStream().GetDataSize(), 4u + 123u);
    Object* targetObject = MakeDynamic({0, 0, 0});
    DYNController* target = targetObject->GetDYNController();
    ASSERT_TRUE(target->Load(file, Object::kFileVersion));
    EXPECT_EQ(target->GetBodyType(), DYNController::kBodyTypeBox);
    EXPECT_EQ(target->GetBodySize(), Vector3(1, 2, 3));
    EXPECT_EQ(target->GetBodyOffset(), Vector3(0.5f, 0, -0.5f));
    EXPECT_EQ(target->GetSpareVector(), Vector3(7, 8, 9));
    EXPECT_EQ(target->GetFlags(), source->GetFlags());
    EXPECT_EQ(target->GetMass(), 12.5f);
    EXPECT_EQ(target->GetFriction(), 0.3f);
    EXPECT_EQ(target->GetSoftness(), 0.002f);
    EXPECT_EQ(target->GetBounce(), 0.4f);
    EXPECT_EQ(target->GetBounceThreshold(), 1.5f);
    EXPECT_EQ(target->GetLinearDamping(), Vector3(1, 2, 3));
    EXPECT_EQ(target->GetAngularDamping(), Vector3(4, 5, 6));
    EXPECT_EQ(target->GetLinearSpeedLimit(), 42.0f);
    EXPECT_EQ(target->GetAutoIdleLinearThreshold(), 0.2f);
    EXPECT_EQ(target->GetAutoIdleAngularThreshold(), 0.3f);
    EXPECT_EQ(target->GetAutoIdleTime(), 2.5f);
    EXPECT_EQ(target->GetGuardBoxMin(), Vector3(-1, -2, -3));
    EXPECT_EQ(target->GetGuardBoxMax(), Vector3(4, 5, 6));
    // Every change bit is set, so the body is made again.
    EXPECT_EQ(target->GetChanges(), uint32_t(DYNController::kChangeAll));
    // Load must use up the whole section, as whatever follows in an object's record is read from
    // here.
    EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize());

    // A saved copy is byte for byte the same record.
    const std::string again = SaveToFile(*target);
    File first, second;
    ASSERT_TRUE(first.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    ASSERT_TRUE(second.OpenForLoad(again.c_str(), true, "", false, nullptr, false));
    // The sizes must match before the bytes are compared, since memcmp takes the first file's size
    // and would read past the end of a shorter second one.
    ASSERT_EQ(first.GetStream().GetDataSize(), second.GetStream().GetDataSize());
    EXPECT_EQ(0, std::memcmp(first.GetStream().GetData(), second.GetStream().GetData(),
                             first.GetStream().GetDataSize()));
}

// Loads the same bytes under two version numbers on either side of the limit. With 30 the section
// is stepped over and the defaults stay, yet Load succeeds; with 31 its values are taken.
TEST_F(DYNControllerRecord, OldRecordsKeepTheDefaultsAndSkipTheSection)
{
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* source = object->GetDYNController();
    source->SetFriction(0.25f);
    source->CreateSphereBody(3);
    const std::string path = SaveToFile(*source);

    Object* targetObject = MakeDynamic({0, 0, 0});
    DYNController* target = targetObject->GetDYNController();
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    ASSERT_TRUE(target->Load(file, 30));
    EXPECT_EQ(target->GetFriction(), 1.0f);
    EXPECT_EQ(target->GetBodyType(), DYNController::kBodyTypeNone);
    EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize());

    File newer;
    ASSERT_TRUE(newer.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    ASSERT_TRUE(target->Load(newer, 31));
    EXPECT_EQ(target->GetFriction(), 0.25f);
    EXPECT_EQ(target->GetBodySize().x, 3.0f);
}

// The section holds 1 + 12 = 13 bytes where 123 are needed. Load must refuse it without keeping
// the body type or the size that could still be read.
TEST_F(DYNControllerRecord, ShortSectionIsRefusedWithAWarning)
{
    const std::string path = oFolder.Join("short.bin");
    {
        File file;
        ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        ASSERT_TRUE(file.BeginWriteSection());
        file << static_cast<uint8_t>(2) << Vector3(9, 9, 9);
        file.EndWriteSection();
        // Written after the section has ended, this byte is a marker: reading it back shows that a
        // failed Load still leaves the cursor just past the section.
        file << static_cast<uint8_t>(0xAB);
        ASSERT_TRUE(file.Close());
    }
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* controller = object->GetDYNController();
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    Quarrion::Tests::LogCapture log;
    EXPECT_FALSE(controller->Load(file, Object::kFileVersion));
    EXPECT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(controller->GetBodyType(), DYNController::kBodyTypeNone);
    EXPECT_EQ(controller->GetBodySize(), Vector3(1, 1, 1));
    uint8_t after = 0;
    file >> after;
    EXPECT_EQ(after, 0xABu);
}

TEST_F(DYNControllerRecord, ValuesNotFiniteRefuseTheWholeSection)
{
    // Offsets of fields in the section's content: body size x at 1, box edge y at 5,
    // offset y at 17, mass at 39, angular damping x at 71, guard box maximum z at 119.
    struct Case
    {
        uint32_t iOffset;
        float fValue;
    };
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* source = object->GetDYNController();
    source->CreateBoxBody({1, 2, 3});
    source->SetMass(12.5f);
    source->SetFriction(0.3f);
    const std::string path = SaveToFile(*source);
    const std::string saved = Quarrion::Tests::ReadWholeFile(path);
    // Covers both infinities and NaN, in fields from near the start of the section to its last
    // float. A bad value at the very end must still undo everything read before it.
    for (const Case& c : {Case{1, INFINITY}, Case{5, INFINITY}, Case{17, std::nanf("")}, Case{39, INFINITY},
                          Case{39, -INFINITY}, Case{71, std::nanf("")}, Case{119, -INFINITY}})
    {
        std::string bytes = saved;
        // The 4 skips the section size in front of the content. Copying bytes is needed because
        // the fields are not aligned: body size x, for one, starts at byte 5 of the file.
        std::memcpy(&bytes[4 + c.iOffset], &c.fValue, 4);
        const std::string patched = oFolder.WriteFile("patched.bin", bytes);
        Object* targetObject = MakeDynamic({0, 0, 0});
        DYNController* target = targetObject->GetDYNController();
        // Neither the default of 1.0 nor the saved 0.3, so finding 0.75 afterwards shows that the
        // refused Load neither took the record's value nor reset the controller.
        target->SetFriction(0.75f);
        File file;
        ASSERT_TRUE(file.OpenForLoad(patched.c_str(), true, "", false, nullptr, false));
        Quarrion::Tests::LogCapture log;
        EXPECT_FALSE(target->Load(file, Object::kFileVersion)) << c.iOffset;
        EXPECT_EQ(log.Warnings().size(), 1u) << c.iOffset;
        // None of the section's values is kept, and the cursor is past the section.
        EXPECT_EQ(target->GetBodyType(), DYNController::kBodyTypeNone) << c.iOffset;
        EXPECT_EQ(target->GetBodySize(), Vector3(1, 1, 1)) << c.iOffset;
        EXPECT_EQ(target->GetMass(), 75.0f) << c.iOffset;
        EXPECT_EQ(target->GetFriction(), 0.75f) << c.iOffset;
        EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize()) << c.iOffset;
        // Gives the manager a chance to make a body; with the body type still none, there must not
        // be one.
        Run(2, kStep);
        EXPECT_EQ(target->GetODEBody(), nullptr) << c.iOffset;
    }
    // The spare vector never reaches ODE: a NaN there is kept.
    std::string bytes = saved;
    const float nan = std::nanf("");
    // Offset 25 is the spare vector's x: 1 byte of type, 12 of size and 12 of offset come before
    // it. The mass checked at the end shows that the rest of the section was loaded too.
    std::memcpy(&bytes[4 + 25], &nan, 4);
    const std::string spare = oFolder.WriteFile("spare.bin", bytes);
    Object* targetObject = MakeDynamic({0, 0, 0});
    File file;
    ASSERT_TRUE(file.OpenForLoad(spare.c_str(), true, "", false, nullptr, false));
    EXPECT_TRUE(targetObject->GetDYNController()->Load(file, Object::kFileVersion));
    EXPECT_TRUE(std::isnan(targetObject->GetDYNController()->GetSpareVector().x));
    EXPECT_EQ(targetObject->GetDYNController()->GetMass(), 12.5f);
}

// The file's 12 bytes are an outer count of 8, an inner count of 255 and four filler bytes, so the
// inner section claims far more than is left. The length has to be passed with the literal,
// because a string built from the pointer alone would stop at the first zero byte.
TEST_F(DYNControllerRecord, SectionThatCannotBeEnteredIsEndedAllTheSame)
{
    // An outer section of 8 bytes holding a controller section whose count runs past
    // the end: the failed section is still recorded, and the reader ends it, so the
    // outer section is the current one again.
    const std::string path = oFolder.WriteFile("outer.bin", std::string("\x08\x00\x00\x00\xFF\x00\x00\x00zzzz", 12));
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    ASSERT_TRUE(file.BeginReadSection());
    Object* object = MakeDynamic({0, 0, 0});
    EXPECT_FALSE(object->GetDYNController()->Load(file, Object::kFileVersion));
    // A size of 8 means the outer section is current again. Ending it then moves the cursor to 4 +
    // 8 = 12, the end of the file; an inner section left open would upset both results.
    EXPECT_EQ(file.GetCurrentSectionSize(), 8u);
    EXPECT_TRUE(file.EndReadSection());
    EXPECT_EQ(file.GetCursor(), 12u);
}

// Loads a controller's own record back into it while it has a live body and a joint. The body goes
// at once and is made again in the next frame from the loaded settings; the joint is not part of
// the record and does not come back.
TEST_F(DYNControllerRecord, LoadDropsBodyAndJoints)
{
    DYNController* ball = MakeSphere({0, 0, 0}, 1.0f);
    ASSERT_TRUE(ball->CreateBallJoint(1, nullptr));
    pManager->RunOneFrame(kStep);
    ASSERT_NE(ball->GetODEBody(), nullptr);
    const std::string path = SaveToFile(*ball);
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    ASSERT_TRUE(ball->Load(file, Object::kFileVersion));
    EXPECT_EQ(ball->GetODEBody(), nullptr);
    EXPECT_EQ(ball->GetJointCount(), 0u);
    pManager->RunOneFrame(kStep);
    EXPECT_NE(ball->GetODEBody(), nullptr);
}

// Copy takes the shape and settings but neither joints nor velocity, and raises every change bit
// so that the target makes a body of its own. A null source is refused.
TEST_F(DYNControllerRecord, CopyTakesSettingsButNotJointsOrState)
{
    DYNController* source = MakeSphere({0, 0, 0}, 2.0f, 3.0f);
    source->SetBounce(0.7f);
    source->SetSpareVector({1, 2, 3});
    source->SetMaxAngularSpeed(50);
    ASSERT_TRUE(source->CreateBallJoint(1, nullptr));
    source->SetLinearVelocity({1, 0, 0});
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* target = object->GetDYNController();
    EXPECT_FALSE(target->Copy(nullptr));
    ASSERT_TRUE(target->Copy(source));
    EXPECT_EQ(target->GetBodyType(), DYNController::kBodyTypeSphere);
    EXPECT_EQ(target->GetBodySize().x, 2.0f);
    EXPECT_EQ(target->GetMass(), 3.0f);
    EXPECT_EQ(target->GetBounce(), 0.7f);
    EXPECT_EQ(target->GetSpareVector(), Vector3(1, 2, 3));
    EXPECT_EQ(target->GetMaxAngularSpeed(), 50.0f);
    EXPECT_EQ(target->GetFlags(), source->GetFlags());
    EXPECT_EQ(target->GetJointCount(), 0u);
    EXPECT_EQ(target->GetLinearVelocity(), Vector3());
    EXPECT_EQ(target->GetChanges(), uint32_t(DYNController::kChangeAll));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
