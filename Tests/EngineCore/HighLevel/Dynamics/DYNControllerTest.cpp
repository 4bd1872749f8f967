/*
 * Drives a DYNController through the scene's dynamics manager and checks what a frame leaves
 * behind, both in the controller's getters and in the ODE body itself. A test makes a sphere, sets
 * values on the controller and runs frames; new values and object moves reach ODE when a frame
 * runs, and the step result comes back to the controller and its object. The body is built by a
 * frame too, so it is null until one has run after the shape was chosen. A step runs once enough
 * frame time has gathered, so effects are counted in steps, not frames. Tables of cases reset the
 * scene for every row.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "../Scene/SceneDynamicsTestSupport.h"
#include "Support/LogCapture.h"

#include <ode/ode.h>

#include <cmath>
#include <limits>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The tests take a frame of this length as exactly one step, and a frame of twice this length as
// two. Expected velocities and positions are written in terms of it.
constexpr float kStep = SceneDynamicsManager::kDefaultFixedTimeStep;

class DYNControllerBody : public DynamicsFixture
{
protected:
    // A floating sphere: no gravity, no damping.
    DYNController* MakeFloating(const Vector3& position, float mass = 1.0f)
    {
        // The radius of 0.5 is relied on later: tests that refuse a new size expect
        // GetBodySize().x to be still 0.5.
        DYNController* controller = MakeSphere(position, 0.5f, mass);
        controller->EnableGravity(false);
        return controller;
    }
};

TEST_F(DYNControllerBody, ImpulseActsForOneStepAsForceOverStep)
{
    DYNController* ball = MakeFloating({0, 0, 0}, 2.0f);
    // With mass 2 the change of velocity is 4 / 2 = 2 on x and -2 / 2 = -1 on z, whatever the step
    // length, because the division by h and the step of h cancel out.
    ASSERT_TRUE(ball->AddImpulseForce({4, 0, -2}));
    pManager->RunOneFrame(1.0f / 60.0f);
    // F / h during one step of h: the velocity changes by F / m.
    EXPECT_NEAR(ball->GetLinearVelocity().x, 2.0f, 1e-4);
    EXPECT_NEAR(ball->GetLinearVelocity().z, -1.0f, 1e-4);
    EXPECT_EQ(ball->GetImpulseForce(), Vector3());
    // A second frame shows that the impulse was used up: if it were still stored, x would grow
    // past 2.
    pManager->RunOneFrame(1.0f / 60.0f);
    EXPECT_NEAR(ball->GetLinearVelocity().x, 2.0f, 1e-4);
}

TEST_F(DYNControllerBody, FrameForceActsOnEveryStepOfTheFrameOnly)
{
    DYNController* ball = MakeFloating({0, 0, 0}, 2.0f);
    ASSERT_TRUE(ball->AddFrameForce({4, 0, 0}));
    // Two steps in this frame.
    pManager->RunOneFrame(2 * kStep);
    // The acceleration is 4 / 2 = 2, held for two steps, so the speed is 4 * kStep. A force used
    // up by the first step would give half of that.
    EXPECT_NEAR(ball->GetLinearVelocity().x, 4.0f / 2.0f * 2 * kStep, 1e-5);
    EXPECT_EQ(ball->GetFrameForce(), Vector3());
    // Same speed after another two steps: the force was cleared at the end of its frame, or the
    // speed would have doubled.
    pManager->RunOneFrame(2 * kStep);
    EXPECT_NEAR(ball->GetLinearVelocity().x, 4.0f / 2.0f * 2 * kStep, 1e-5);
}

TEST_F(DYNControllerBody, FrameForceCarriesOverAFrameWithoutAStep)
{
    DYNController* ball = MakeFloating({0, 0, 0}, 1.0f);
    // One full step leaves no time over, so the 0.4 of a step that follows is too short to run a
    // step and 0.4 + 0.6 completes exactly one.
    pManager->RunOneFrame(kStep);
    ASSERT_TRUE(ball->AddFrameForce({1, 0, 0}));
    pManager->RunOneFrame(0.4f * kStep);
    EXPECT_EQ(ball->GetFrameForce(), Vector3(1, 0, 0));
    // The kept force now acts for a single step on mass 1, which gives a speed of 1 * kStep.
    pManager->RunOneFrame(0.6f * kStep);
    EXPECT_NEAR(ball->GetLinearVelocity().x, kStep, 1e-6);
}

TEST_F(DYNControllerBody, NonFiniteForcesAreRefused)
{
    DYNController* ball = MakeFloating({0, 0, 0});
    EXPECT_FALSE(ball->AddImpulseForce({std::nanf(""), 0, 0}));
    EXPECT_FALSE(ball->AddFrameForce({0, INFINITY, 0}));
    EXPECT_FALSE(ball->AddImpulseTorque({0, 0, std::nanf("")}));
    EXPECT_FALSE(ball->AddFrameTorque({-INFINITY, 0, 0}));
    // The refusals alone would not show that nothing was stored. A NaN or infinity that got into a
    // sum would spread to velocity and position within these frames.
    Run(2, 1.0f / 60.0f);
    const Vector3 position = ball->GetNextTranslation();
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
    EXPECT_EQ(ball->GetLinearVelocity(), Vector3());
}

TEST_F(DYNControllerBody, LinearDampingSlowsEachAxisPerStep)
{
    struct Case
    {
        float fDamping;
        float fStep;
        float fExpected;
    };
    // A step scales the speed by 1 - h d, but not below zero. Damping 20 at 0.05 gives exactly 0;
    // at 0.1 the factor would be -1 and reverse the motion, so 0 is expected again. Damping 2 at
    // 0.05 gives 0.9, so 10 becomes 9.
    for (const Case& c : {Case{20.0f, 0.05f, 0.0f}, Case{20.0f, 0.1f, 0.0f},
                          Case{0.01f, kStep, 10.0f * (1.0f - kStep * 0.01f)}, Case{2.0f, 0.05f, 9.0f}})
    {
        ResetScene();
        // The fixed step is set to the frame length so that one frame is one step and the damping
        // factor is applied once.
        pManager->SetFixedTimeStep(c.fStep);
        DYNController* ball = MakeFloating({0, 0, 0});
        ball->SetLinearVelocity({10, 10, 0});
        ball->SetLinearDamping({c.fDamping, 0, 0});
        pManager->RunOneFrame(c.fStep);
        EXPECT_NEAR(ball->GetLinearVelocity().x, c.fExpected, 1e-4) << c.fDamping << " " << c.fStep;
        EXPECT_NEAR(ball->GetLinearVelocity().y, 10.0f, 1e-4);
    }
}

TEST_F(DYNControllerBody, SpeedLimitScalesTheVelocityDownAlongItsDirection)
{
    DYNController* limited = MakeFloating({0, 0, 0});
    limited->SetLinearVelocity({6, 8, 0});
    // The speed of (6, 8, 0) is 10, so a limit of 5 halves both parts to (3, 4). Clamping axis by
    // axis would give (5, 5) and turn the motion. The second ball shows that 10 passes when no
    // limit is set.
    limited->SetLinearSpeedLimit(5.0f);
    DYNController* unlimited = MakeFloating({10, 0, 0});
    unlimited->SetLinearVelocity({6, 8, 0});
    pManager->RunOneFrame(kStep);
    EXPECT_NEAR(limited->GetLinearVelocity().x, 3.0f, 1e-5);
    EXPECT_NEAR(limited->GetLinearVelocity().y, 4.0f, 1e-5);
    EXPECT_NEAR(unlimited->GetLinearVelocity().x, 6.0f, 1e-5);
    EXPECT_NEAR(unlimited->GetLinearVelocity().y, 8.0f, 1e-5);
}

TEST_F(DYNControllerBody, GuardBoxPutsTheBodyBackAndStopsItOnThatAxis)
{
    // The ball is 0.05 from the side of the box, and 12 units per second carry it over in one step
    // as long as kStep is above 0.05 / 12, about 0.0042 s.
    DYNController* ball = MakeFloating({9.95f, 0, 0});
    ball->SetLinearVelocity({12, 3, 0});
    ball->SetGuardBox({-10, -10, -10}, {10, 10, 10});
    ball->EnableGuardBox(true);
    pManager->RunOneFrame(kStep);
    // Exact comparison is right here: the coordinate is set to the side of the box, and the speed
    // on that axis to zero, not worked out by the step. The y axis goes on undisturbed.
    EXPECT_EQ(ball->GetNextTranslation().x, 10.0f);
    EXPECT_NEAR(ball->GetNextTranslation().y, 3.0f * kStep, 1e-6);
    EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f);
    EXPECT_NEAR(ball->GetLinearVelocity().y, 3.0f, 1e-5);
    // The ODE body must be put back as well; with only the reported translation corrected, the
    // next step would start from outside the box.
    EXPECT_NEAR(dBodyGetPosition(ball->GetODEBody())[0], 10.0, 1e-6);
}

TEST_F(DYNControllerBody, KinematicMassIsNotMovedByForces)
{
    // Gravity is left on for this sphere, so y staying at 5 shows that neither gravity nor the
    // accepted impulse moves a kinematic body.
    DYNController* ball = MakeSphere({0, 5, 0}, 0.5f, DYNController::kKinematicMass);
    ASSERT_TRUE(ball->AddImpulseForce({100, 0, 0}));
    Run(10, 1.0f / 60.0f);
    ASSERT_NE(ball->GetODEBody(), nullptr);
    EXPECT_TRUE(dBodyIsKinematic(ball->GetODEBody()));
    dMass mass;
    dBodyGetMass(ball->GetODEBody(), &mass);
    // ODE holds the kinematic state apart from the mass, so the body still carries an ordinary
    // positive mass, here 1.
    EXPECT_NEAR(mass.mass, 1.0, 1e-9);
    EXPECT_NEAR(PositionOf(ball).y, 5.0f, 1e-6);
    EXPECT_NEAR(PositionOf(ball).x, 0.0f, 1e-6);
}

TEST_F(DYNControllerBody, ZeroSizesAndMassesReachODEPositive)
{
    // ODE needs a radius and a mass above zero, so zeros must be raised before they get there. A
    // mass of 0 does not mean kinematic: the ball still falls, as the check on y below shows.
    DYNController* ball = MakeSphere({0, 5, 0}, 0.0f, 0.0f);
    Run(2, 1.0f / 60.0f);
    ASSERT_NE(ball->GetODEGeom(), nullptr);
    EXPECT_GT(dGeomSphereGetRadius(ball->GetODEGeom()), 0.0);
    dMass mass;
    dBodyGetMass(ball->GetODEBody(), &mass);
    EXPECT_GT(mass.mass, 0.0);
    EXPECT_LT(PositionOf(ball).y, 5.0f);
    EXPECT_TRUE(std::isfinite(PositionOf(ball).y));
}

TEST_F(DYNControllerBody, ShapeIsChosenOnceAndBuiltBeforeTheNextStep)
{
    DYNController* ball = MakeFloating({0, 0, 0});
    // The sign of a size is dropped, so -2 is stored as 2 and asking for 2 later counts as the
    // same shape.
    ball->CreateSphereBody(-2.0f);
    EXPECT_EQ(ball->GetBodySize().x, 2.0f);
    pManager->RunOneFrame(kStep);
    dxBody* body = ball->GetODEBody();
    ASSERT_NE(body, nullptr);
    EXPECT_DOUBLE_EQ(dGeomSphereGetRadius(ball->GetODEGeom()), 2.0);
    // The same shape keeps the body.
    ball->CreateSphereBody(2.0f);
    // The pointer is compared because a rebuild would make a new body and lose its motion; no
    // change flag may be raised either.
    EXPECT_EQ(ball->GetODEBody(), body);
    EXPECT_FALSE(ball->GetChanges() & DYNController::kChangeBodyShape);
    // A new shape rebuilds it where the object is.
    ball->GetObject()->GetTransform().SetTranslation({3, 4, 5}, Transform::kParentSpace);
    pManager->RunOneFrame(kStep);
    // A different shape drops the old body at once, so GetODEBody is null until the next frame
    // builds the new one. Code that holds the old pointer must not use it after this call.
    ball->CreateBoxBody({-1, 2, -3});
    EXPECT_EQ(ball->GetBodySize(), Vector3(1, 2, 3));
    EXPECT_EQ(ball->GetODEBody(), nullptr);
    pManager->RunOneFrame(kStep);
    ASSERT_NE(ball->GetODEGeom(), nullptr);
    EXPECT_EQ(dGeomGetClass(ball->GetODEGeom()), dBoxClass);
    // The new body takes its place from the object's transform, so it starts at y = 4 and not at
    // the origin.
    EXPECT_NEAR(dBodyGetPosition(ball->GetODEBody())[1], 4.0, 1e-5);
}

TEST_F(DYNControllerBody, ControllerWithoutShapeStoresSettingsButHasNoBody)
{
    Object* object = MakeDynamic({0, 0, 0});
    DYNController* controller = object->GetDYNController();
    controller->SetFriction(0.3f);
    controller->SetMass(5.0f);
    Run(5, 1.0f / 60.0f);
    EXPECT_EQ(controller->GetODEBody(), nullptr);
    EXPECT_EQ(controller->GetFriction(), 0.3f);
    EXPECT_EQ(controller->GetMass(), 5.0f);
    // The manager counts a controller that has no shape, so its frames have to cope with one whose
    // body is null.
    EXPECT_EQ(pManager->GetControllerCount(), 1u);
}

TEST_F(DYNControllerBody, ScriptMoveReachesTheBodyBeforeTheNextStep)
{
    DYNController* ball = MakeFloating({0, 0, 0});
    // The body is built in these frames, so the move below tests the update of an existing body
    // and not the placing of a new one.
    Run(2, 1.0f / 60.0f);
    ball->GetObject()->GetTransform().SetTranslation({7, 8, 9}, Transform::kParentSpace);
    pManager->RunOneFrame(kStep);
    const dReal* position = dBodyGetPosition(ball->GetODEBody());
    EXPECT_NEAR(position[0], 7.0, 1e-5);
    EXPECT_NEAR(position[1], 8.0, 1e-5);
    EXPECT_NEAR(position[2], 9.0, 1e-5);
    // If the move did not reach the body first, the step result would put the object back to x =
    // 0.
    EXPECT_NEAR(PositionOf(ball).x, 7.0f, 1e-5);
}

TEST_F(DYNControllerBody, BodyOffsetPlacesTheBodyCentreInObjectAxes)
{
    DYNController* ball = MakeFloating({1, 2, 3});
    // The object stands at y = 2 and the offset adds 1, so the body centre belongs at 3. On the
    // way back the offset is taken off again, or the object would climb by 1.
    ball->SetBodyOffset({0, 1, 0});
    pManager->RunOneFrame(kStep);
    EXPECT_NEAR(dBodyGetPosition(ball->GetODEBody())[1], 3.0, 1e-5);
    // The object, not the body centre, is placed from the step result.
    EXPECT_NEAR(ball->GetNextTranslation().y, 2.0f, 1e-5);
    EXPECT_NEAR(PositionOf(ball).y, 2.0f, 1e-5);
}

TEST_F(DYNControllerBody, RotationReachesTheObjectOnlyWhenRotationsAreEnabled)
{
    struct Case
    {
        bool bRotations;
    };
    for (const Case& c : {Case{true}, Case{false}})
    {
        ResetScene();
        DYNController* ball = MakeFloating({0, 0, 0});
        ball->EnableRotations(c.bRotations);
        ball->SetAngularVelocity({0, 2, 0});
        Run(30, 1.0f / 60.0f);
        const Quaternion rotation = ball->GetObject()->GetTransform().GetRotation(Transform::kGlobalSpace);
        EXPECT_EQ(rotation.IsIdentity(), !c.bRotations) << c.bRotations;
        if (c.bRotations)
        {
            // Half a second at 2 rad/s about y: a turn of 1 rad, as the body has it.
            // ODE's (w, x, y, z) is the engine's (x, y, z, -w).
            const dReal* q = dBodyGetQuaternion(ball->GetODEBody());
            const Quaternion body{float(q[1]), float(q[2]), float(q[3]), float(-q[0])};
            // The absolute value is needed because a quaternion and its negative stand for the
            // same rotation.
            EXPECT_NEAR(std::fabs(rotation.Dot(body)), 1.0f, 1e-3);
            // The turn is read back as 2 acos |w|. The expected angle is one step's turn short of
            // 1 rad, and the tolerance covers the object being slightly behind its body.
            EXPECT_NEAR(2.0f * std::acos(std::fabs(rotation.w)), 1.0f - 2.0f * kStep, 0.05f);
        }
    }
}

TEST_F(DYNControllerBody, AngularDampingSlowsASpinByTheClosedForm)
{
    struct Case
    {
        Vector3 vDamping;
        uint32_t iSteps;
    };
    const Vector3 spin{3, -2, 1.5f};
    // The second row gives each axis its own damping: y has none and must stay at -2 while x and z
    // slow down. The third row checks that no damping at all leaves the spin alone.
    for (const Case& c : {Case{{0.5f, 0.5f, 0.5f}, 30}, Case{{2, 0, 6}, 12}, Case{{0, 0, 0}, 10}})
    {
        ResetScene();
        DYNController* ball = MakeFloating({0, 0, 0});
        ball->SetAngularVelocity(spin);
        ball->SetAngularDamping(c.vDamping);
        // Frames of one step each make the row's count of steps the exponent in the closed form.
        Run(c.iSteps, kStep);
        // A sphere spins freely, so each step only scales each axis by 1 - h d.
        const Vector3 expected{spin.x * std::pow(1.0f - kStep * c.vDamping.x, float(c.iSteps)),
                               spin.y * std::pow(1.0f - kStep * c.vDamping.y, float(c.iSteps)),
                               spin.z * std::pow(1.0f - kStep * c.vDamping.z, float(c.iSteps))};
        const Vector3 velocity = ball->GetAngularVelocity();
        EXPECT_NEAR(velocity.x, expected.x, 1e-4f) << c.vDamping.x;
        EXPECT_NEAR(velocity.y, expected.y, 1e-4f) << c.vDamping.y;
        EXPECT_NEAR(velocity.z, expected.z, 1e-4f) << c.vDamping.z;
        const dReal* body = dBodyGetAngularVel(ball->GetODEBody());
        EXPECT_NEAR(body[0], expected.x, 1e-4f);
        EXPECT_NEAR(body[2], expected.z, 1e-4f);
    }
}

TEST_F(DYNControllerBody, SettersRefuseValuesThatAreNotFinite)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    DYNController* ball = MakeFloating({0, 0, 0}, 2.0f);
    // A value set by the test shows below that a refused setter keeps the current value and does
    // not fall back to a default.
    ball->SetMaxAngularSpeed(20);
    // Capture starts after the setup, so the count holds just the refusals: 18 calls follow, with
    // one warning for each.
    Quarrion::Tests::LogCapture log;
    ball->CreateSphereBody(-kInf);
    ball->CreateSphereBody(nan);
    ball->CreateBoxBody({1, kInf, 1});
    ball->SetMass(kInf);
    ball->SetMass(nan);
    ball->SetFriction(nan);
    ball->SetSoftness(kInf);
    ball->SetBounce(-kInf);
    ball->SetBounceThreshold(nan);
    ball->SetLinearDamping({0, nan, 0});
    ball->SetAngularDamping({kInf, 0, 0});
    ball->SetLinearSpeedLimit(nan);
    ball->SetMaxAngularSpeed(kInf);
    ball->SetAutoIdleLinearThreshold(nan);
    ball->SetAutoIdleAngularThreshold(kInf);
    ball->SetAutoIdleTime(-kInf);
    ball->SetGuardBox({-kInf, 0, 0}, {1, 1, 1});
    ball->SetBodyOffset({0, 0, nan});
    EXPECT_EQ(log.Warnings().size(), 18u);
    EXPECT_EQ(ball->GetBodyType(), DYNController::kBodyTypeSphere);
    EXPECT_EQ(ball->GetBodySize().x, 0.5f);
    EXPECT_EQ(ball->GetMass(), 2.0f);
    EXPECT_EQ(ball->GetFriction(), 1.0f);
    EXPECT_EQ(ball->GetMaxAngularSpeed(), 20.0f);
    EXPECT_EQ(ball->GetGuardBoxMin(), Vector3(-9999, -9999, -9999));
    EXPECT_EQ(ball->GetBodyOffset(), Vector3());
    // The frames build the body from the stored values, which shows that a refused size or mass
    // was not left waiting to be handed to ODE.
    Run(3, 1.0f / 60.0f);
    ASSERT_NE(ball->GetODEGeom(), nullptr);
    EXPECT_DOUBLE_EQ(dGeomSphereGetRadius(ball->GetODEGeom()), 0.5);
    dMass mass;
    dBodyGetMass(ball->GetODEBody(), &mass);
    EXPECT_NEAR(mass.mass, 2.0, 1e-9);
}

TEST_F(DYNControllerBody, TransformNotFiniteIsNotHandedToTheBody)
{
    DYNController* ball = MakeFloating({1, 2, 3});
    // The body has to exist and hold a finite place before the bad move, so there is something to
    // put the object back from.
    pManager->RunOneFrame(kStep);
    Quarrion::Tests::LogCapture log;
    ball->GetObject()->GetTransform().SetTranslation({std::nanf(""), 2, 3}, Transform::kParentSpace);
    Run(3, kStep);
    const dReal* position = dBodyGetPosition(ball->GetODEBody());
    EXPECT_NEAR(position[0], 1.0, 1e-5);
    EXPECT_TRUE(std::isfinite(position[1]) && std::isfinite(position[2]));
    // One warning, however many frames; the object is placed from its body again.
    EXPECT_EQ(log.Warnings().size(), 1u);
    EXPECT_NEAR(PositionOf(ball).x, 1.0f, 1e-5);
    // The refusal does not stick: the next finite translation is taken as usual and adds no
    // warning.
    ball->GetObject()->GetTransform().SetTranslation({4, 5, 6}, Transform::kParentSpace);
    pManager->RunOneFrame(kStep);
    EXPECT_NEAR(dBodyGetPosition(ball->GetODEBody())[0], 4.0, 1e-5);

    // A new body on an object that is nowhere stays at the origin until it is somewhere.
    DYNController* lost = MakeFloating({0, 0, 0});
    lost->GetObject()->GetTransform().SetTranslation({0, std::numeric_limits<float>::infinity(), 0},
                                                     Transform::kParentSpace);
    Run(2, kStep);
    // The body is still built although its object has no usable place. The second warning below
    // belongs to this object, since the first one had its own.
    ASSERT_NE(lost->GetODEBody(), nullptr);
    EXPECT_EQ(dBodyGetPosition(lost->GetODEBody())[1], 0.0);
    EXPECT_EQ(log.Warnings().size(), 2u);
}

TEST_F(DYNControllerBody, PushesThatAddUpPastTheFloatRangeAreNotApplied)
{
    DYNController* ball = MakeFloating({0, 0, 0});
    // Either push is below the float maximum of about 3.4e38 and is accepted, but together they
    // make 6e38, which overflows to infinity. Checking arguments one by one cannot catch this, so
    // the sum must be checked before it is used.
    ASSERT_TRUE(ball->AddImpulseForce({3e38f, 0, 0}));
    ASSERT_TRUE(ball->AddFrameForce({3e38f, 0, 0}));
    Run(2, kStep);
    EXPECT_TRUE(std::isfinite(PositionOf(ball).x));
    EXPECT_TRUE(std::isfinite(ball->GetLinearVelocity().x));
}

TEST_F(DYNControllerBody, ValuesODECannotHoldEndWithAWarningNotAnAbort)
{
    // ODE ends the process on a geometry whose bounds pass about 2^31 cells, and on
    // sizes whose mass arithmetic overflows. Each row runs 120 frames beside a resting
    // box; a body taken out of the world comes back when its object is placed inside.
    struct Row
    {
        const char* pWhat;
        Vector3 vStart;
        void (*pSetUp)(DYNController* body);
        void (*pEachFrame)(DYNController* body);
        size_t iWarnings;
        bool bLeavesTheWorld;
    };
    // Rows that do not leave the world must end as they began, near x = 0 with the old size. Rows
    // that leave it end with geometry and body disabled, yet not destroyed.
    const Row rows[] = {
        {"object at x = 4e9", {4e9f, 0, 0}, nullptr, nullptr, 1, true},
        {"sphere radius 3.4e38", {0, 0, 0}, [](DYNController* b) { b->CreateSphereBody(3.4e38f); }, nullptr, 1,
         false},
        {"box edge 1e31", {0, 0, 0}, [](DYNController* b) { b->CreateBoxBody({1, 1e31f, 1}); }, nullptr, 1, false},
        // The first step's 8.3e8 fits; the next would not and is refused, but the body
        // keeps its speed and leaves the box in that step.
        {"velocity 1e11 every frame", {0, 0, 0}, nullptr,
         [](DYNController* b) { b->SetLinearVelocity({1e11f, 0, 0}); }, 2, true},
        {"frame force 1e30 every frame", {0, 0, 0}, nullptr,
         [](DYNController* b) { b->AddFrameForce({1e30f, 0, 0}); }, 1, false},
        {"moved to y = -2e9 every frame", {0, 0, 0}, nullptr,
         [](DYNController* b) {
             b->GetObject()->GetTransform().SetTranslation({0, -2e9f, 0}, Transform::kParentSpace);
         },
         1, true},
    };
    for (const Row& row : rows)
    {
        ResetScene();
        MakeStaticBox({0, -3, 0}, {4, 1, 4});
        DYNController* ball = MakeFloating(row.vStart);
        // The log is made per row and before the set-up, because the size rows already warn there.
        Quarrion::Tests::LogCapture log;
        if (row.pSetUp)
            row.pSetUp(ball);
        for (int frame = 0; frame < 120; ++frame)
        {
            if (row.pEachFrame)
                row.pEachFrame(ball);
            pManager->RunOneFrame(1.0f / 60.0f);
        }
        EXPECT_EQ(log.Warnings().size(), row.iWarnings) << row.pWhat;
        ASSERT_NE(ball->GetODEBody(), nullptr) << row.pWhat;
        EXPECT_EQ(dGeomIsEnabled(ball->GetODEGeom()) == 0, row.bLeavesTheWorld) << row.pWhat;
        EXPECT_EQ(dBodyIsEnabled(ball->GetODEBody()) == 0, row.bLeavesTheWorld) << row.pWhat;
        EXPECT_EQ(ball->GetBodySize().x, 0.5f) << row.pWhat;
        if (!row.bLeavesTheWorld)
        {
            const dReal* position = dBodyGetPosition(ball->GetODEBody());
            EXPECT_NEAR(position[0], 0.0, 1e-3) << row.pWhat;
            continue;
        }
        // Placing the object inside again must enable both geometry and body without a further
        // warning. The check reads z, an axis that no row pushes along.
        ball->GetObject()->GetTransform().SetTranslation({1, 2, 3}, Transform::kParentSpace);
        pManager->RunOneFrame(1.0f / 60.0f);
        EXPECT_NE(dGeomIsEnabled(ball->GetODEGeom()), 0) << row.pWhat;
        EXPECT_NE(dBodyIsEnabled(ball->GetODEBody()), 0) << row.pWhat;
        EXPECT_NEAR(dBodyGetPosition(ball->GetODEBody())[2], 3.0, 1e-3) << row.pWhat;
        EXPECT_EQ(log.Warnings().size(), row.iWarnings) << row.pWhat;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
