/*
 * Drives SceneDynamicsManager with real ODE bodies and compares what comes out with results worked
 * out by hand. Frame time goes in through RunOneFrame or the fixture's Run, is accumulated, and is
 * spent in whole fixed steps; the remainder places objects between two steps. A controller's ODE
 * body appears only once a step runs, so velocities and flags set earlier must carry over to it.
 * GetLastCollisionTime serves both as a step counter for bodies in free flight and as the sign of
 * a contact. Tests that loop over cases call ResetScene first so that no body survives into the
 * next case.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "SceneDynamicsTestSupport.h"
#include "Support/LogCapture.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Literal counts below, such as 120 steps in one second or 1.2 steps in 0.010 s, hold for a step
// of 1/120 s. Changing the manager's default means revisiting them.
constexpr float kStep = SceneDynamicsManager::kDefaultFixedTimeStep;
constexpr float kGravity = 9.81f;

// The number of steps a controller has seen since its last contact.
uint32_t StepsSeen(const DYNController* controller, float step = kStep)
{
    // The time grows by one step at a time, so the quotient can land just beside a whole number;
    // rounding, unlike truncation, still gives the right count. Any contact restarts the time and
    // makes the count meaningless.
    return static_cast<uint32_t>(std::lround(controller->GetLastCollisionTime() / step));
}

class SceneDynamics : public DynamicsFixture
{
};

TEST_F(SceneDynamics, FreeFallFollowsTheClosedForm)
{
    DYNController* ball = MakeSphere({0, 100, 0}, 0.5f);
    ASSERT_NE(ball, nullptr);
    Run(60, 1.0f / 60.0f);
    const uint32_t steps = StepsSeen(ball);
    // The count must be exact: one step more or less moves the drop by about g h t, or 0.08, far
    // beyond the 1e-3 allowed below.
    ASSERT_EQ(steps, 120u);
    // The world integrates velocity first, then position: after n steps of h from rest
    // the drop is g h^2 n (n + 1) / 2, which tends to g t^2 / 2.
    const double h = kStep;
    const double n = steps;
    const double discreteDrop = kGravity * h * h * n * (n + 1) / 2;
    const double t = n * h;
    const float drop = 100.0f - ball->GetNextTranslation().y;
    EXPECT_NEAR(drop, discreteDrop, 1e-3);
    // With 120 steps the discrete drop is about 4.946 and the continuous one 4.905. The gap of
    // 0.041 is why this tolerance is so much wider than the one above.
    EXPECT_NEAR(drop, 0.5 * kGravity * t * t, 0.05);
    EXPECT_NEAR(ball->GetLinearVelocity().y, -kGravity * t, 1e-3);
    EXPECT_NEAR(ball->GetNextTranslation().x, 0.0f, 1e-6);
}

TEST_F(SceneDynamics, ObjectSitsBetweenTheLastTwoStepsByTheLeftoverFraction)
{
    DYNController* ball = MakeSphere({1, 2, 3}, 0.5f);
    ball->EnableGravity(false);
    ball->SetLinearVelocity({12, 0, 0});
    // One and a quarter steps: one step runs, a quarter of one is owed.
    pManager->RunOneFrame(1.25f * kStep);
    // The next translation is the end of the simulated step, 1 + 12/120 = 1.1. The object itself
    // is shown a quarter of the way there, at 1.025.
    EXPECT_NEAR(ball->GetNextTranslation().x, 1.0f + 12.0f * kStep, 1e-5);
    EXPECT_NEAR(PositionOf(ball).x, 1.0f + 0.25f * 12.0f * kStep, 1e-4);
    EXPECT_NEAR(PositionOf(ball).y, 2.0f, 1e-6);
}

TEST_F(SceneDynamics, ShortFramesAreIgnoredAndLongOnesClamped)
{
    DYNController* ball = MakeSphere({0, 0, 0}, 0.5f);
    ball->EnableGravity(false);

    pManager->RunOneFrame(0.001f);
    // A frame this short is dropped rather than saved up, so no step runs and no body is created.
    EXPECT_EQ(pManager->GetAccumulatedTime(), 0.0f);
    EXPECT_EQ(ball->GetODEBody(), nullptr);

    // Half a second of frame time simulates 0.1 s at most.
    pManager->RunOneFrame(0.5f);
    const uint32_t steps = StepsSeen(ball);
    // 0.1 s is twelve steps on paper, but float rounding may leave the last one just short. Either
    // count passes, as long as steps and leftover add up to the clamped time.
    EXPECT_GE(steps, 11u);
    EXPECT_LE(steps, 12u);
    EXPECT_LT(pManager->GetAccumulatedTime(), kStep);
    EXPECT_NEAR(steps * kStep + pManager->GetAccumulatedTime(), SceneDynamicsManager::kMaxFrameTime, 1e-5);
}

TEST_F(SceneDynamics, AFrameShorterThanAStepOnlyAccumulates)
{
    DYNController* ball = MakeSphere({0, 0, 0}, 0.5f);
    ball->EnableGravity(false);
    ball->SetLinearVelocity({10, 0, 0});
    pManager->RunOneFrame(0.005f);
    EXPECT_EQ(ball->GetODEBody(), nullptr);
    EXPECT_FLOAT_EQ(pManager->GetAccumulatedTime(), 0.005f);
    EXPECT_EQ(PositionOf(ball).x, 0.0f);

    // 0.010 s accumulated: one step, a fifth of a step owed.
    pManager->RunOneFrame(0.005f);
    ASSERT_NE(ball->GetODEBody(), nullptr);
    EXPECT_EQ(StepsSeen(ball), 1u);
    const float fraction = pManager->GetAccumulatedTime() / kStep;
    EXPECT_NEAR(fraction, 0.2f, 1e-3);
    EXPECT_NEAR(PositionOf(ball).x, fraction * 10.0f * kStep, 1e-5);
}

TEST_F(SceneDynamics, TimeDoesNotPileUpWithoutDynamicObjects)
{
    pManager->RunOneFrame(0.005f);
    EXPECT_FLOAT_EQ(pManager->GetAccumulatedTime(), 0.005f);
    pManager->RunOneFrame(0.005f);
    // The second frame brings the total past one step. With nothing to simulate the whole amount
    // is discarded, instead of keeping the 0.0017 s beyond the step.
    EXPECT_EQ(pManager->GetAccumulatedTime(), 0.0f);
    EXPECT_EQ(pManager->GetControllerCount(), 0u);
}

TEST_F(SceneDynamics, StepAndIterationSettingsAreKeptSafeAndReset)
{
    // Iteration counts are clamped to 1..100, whereas a bad time step is refused and the previous
    // one stays in force.
    pManager->SetIterationsPerStep(0);
    EXPECT_EQ(pManager->GetIterationsPerStep(), 1u);
    pManager->SetIterationsPerStep(500);
    EXPECT_EQ(pManager->GetIterationsPerStep(), 100u);
    pManager->SetIterationsPerStep(37);
    EXPECT_EQ(pManager->GetIterationsPerStep(), 37u);

    pManager->SetFixedTimeStep(0.02f);
    EXPECT_FLOAT_EQ(pManager->GetFixedTimeStep(), 0.02f);
    for (float refused : {0.0f, -0.01f, std::nanf(""), 1e-9f})
    {
        // A fresh capture for each value makes the count below mean one warning per refusal.
        Quarrion::Tests::LogCapture log;
        pManager->SetFixedTimeStep(refused);
        EXPECT_FLOAT_EQ(pManager->GetFixedTimeStep(), 0.02f) << refused;
        EXPECT_EQ(log.Warnings().size(), 1u) << refused;
    }

    pManager->Reinit();
    EXPECT_FLOAT_EQ(pManager->GetFixedTimeStep(), kStep);
    EXPECT_EQ(pManager->GetIterationsPerStep(), 10u);
    EXPECT_EQ(pManager->GetAccumulatedTime(), 0.0f);
}

TEST_F(SceneDynamics, DynamicsSectionIsOneByte)
{
    const std::string path = oFolder.Join("dynamics.bin");
    {
        File file;
        ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        // The marker bytes 7 and 9 bracket the section. If Load read more or less than Save wrote,
        // the second marker would not come back as 9.
        file << static_cast<uint8_t>(7);
        EXPECT_TRUE(pManager->Save(file));
        file << static_cast<uint8_t>(9);
        ASSERT_TRUE(file.Close());
    }
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    ASSERT_EQ(file.GetStream().GetDataSize(), 3u);
    EXPECT_EQ(file.GetStream().GetData()[1], 1u);
    uint8_t before = 0, after = 0;
    file >> before;
    EXPECT_TRUE(pManager->Load(file));
    file >> after;
    EXPECT_EQ(before, 7u);
    EXPECT_EQ(after, 9u);
}

TEST_F(SceneDynamics, ConfigurationIsLoggedOneWordALine)
{
    // Being static, the list can be used by the lambda without a capture. It also outlives the
    // test, hence the clear before use.
    static std::vector<std::string> messages;
    messages.clear();
    Log::SetMessageCallback([](int, const char* text) { messages.emplace_back(text); });
    SceneDynamicsManager::PrintODEConfiguration();
    Log::SetMessageCallback(nullptr);

    std::vector<std::string> expected{"ODE Configuration :"};
    std::string words = dGetConfiguration();
    size_t start = 0;
    for (size_t space; (space = words.find(' ', start)) != std::string::npos; start = space + 1)
        expected.push_back(words.substr(start, space - start));
    // The loop adds only words followed by a space, so the last word is added here; a trailing
    // space leaves nothing to add.
    if (start < words.size())
        expected.push_back(words.substr(start));
    EXPECT_EQ(messages, expected);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ODE_double_precision"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ODE_EXT_trimesh"), messages.end());
}

TEST_F(SceneDynamics, WorldMemoryComesFromTheEngineAllocator)
{
    // ODE keeps a few blocks of its own for the process once a world has existed.
    std::make_unique<SceneDynamicsManager>().reset();
    const uint32_t before = Memory::GetAllocCount();
    auto manager = std::make_unique<SceneDynamicsManager>();
    ASSERT_NE(manager->GetODEWorld(), nullptr);
    EXPECT_GT(Memory::GetAllocCount(), before);
    manager.reset();
    // The count must return exactly to the baseline, so a single block left behind by the manager
    // fails the test.
    EXPECT_EQ(Memory::GetAllocCount(), before);
}

// Contacts.

TEST_F(SceneDynamics, SphereComesToRestOnABodyWithoutDynamics)
{
    DYNController* floor = MakeStaticBox({0, 0, 0}, {10, 1, 10});
    DYNController* ball = MakeSphere({0, 3, 0}, 0.5f);
    Run(180, 1.0f / 60.0f);
    // The floor's top is at 0.5; the ball rests on it, and the floor has not moved.
    EXPECT_NEAR(PositionOf(ball).y, 1.0f, 0.01f);
    EXPECT_NEAR(ball->GetLinearVelocity().y, 0.0f, 0.05f);
    // Each contact restarts the time, so a value under two steps means the pair is still touching,
    // with room for one step without contact.
    EXPECT_LT(ball->GetLastCollisionTime(), 2 * kStep);
    EXPECT_LT(floor->GetLastCollisionTime(), 2 * kStep);
    EXPECT_EQ(PositionOf(floor).y, 0.0f);
}

// The ratios bound the rebound speed as a fraction of the impact speed.
struct BounceCase
{
    float fBallBounce;
    float fFloorBounce;
    float fMinRatio;
    float fMaxRatio;
};

TEST_F(SceneDynamics, ContactTakesTheLargerBounce)
{
    for (const BounceCase& c : {BounceCase{0.0f, 0.5f, 0.4f, 0.6f}, BounceCase{0.5f, 0.0f, 0.4f, 0.6f},
                                BounceCase{0.0f, 0.0f, 0.0f, 0.25f}})
    {
        ResetScene();
        DYNController* floor = MakeStaticBox({0, 0, 0}, {10, 1, 10});
        floor->SetBounce(c.fFloorBounce);
        DYNController* ball = MakeSphere({0, 3, 0}, 0.5f);
        ball->SetBounce(c.fBallBounce);
        float impact = 0.0f;
        float rebound = 0.0f;
        for (int frame = 0; frame < 120; ++frame)
        {
            pManager->RunOneFrame(1.0f / 120.0f);
            const float vy = ball->GetLinearVelocity().y;
            // Impact is the fastest fall before the first upward motion. Once a rebound is
            // recorded it is frozen, so later bounces cannot alter the ratio.
            if (rebound == 0.0f && vy < impact)
                impact = vy;
            if (vy > rebound)
                rebound = vy;
        }
        // The ball falls 2 units before touching, reaching about sqrt(2 x 9.81 x 2) = 6.3, so a
        // slower impact means the drop itself went wrong.
        ASSERT_LT(impact, -5.0f);
        EXPECT_GE(rebound, c.fMinRatio * -impact) << c.fBallBounce << " " << c.fFloorBounce;
        EXPECT_LE(rebound, c.fMaxRatio * -impact) << c.fBallBounce << " " << c.fFloorBounce;
    }
}

TEST_F(SceneDynamics, ContactTakesTheSmallerFriction)
{
    struct Case
    {
        float fBoxFriction;
        float fFloorFriction;
        float fMu;
    };
    for (const Case& c : {Case{1.0f, 0.2f, 0.2f}, Case{0.5f, 1.0f, 0.5f}})
    {
        ResetScene();
        DYNController* floor = MakeStaticBox({0, 0, 0}, {100, 1, 100});
        floor->SetFriction(c.fFloorFriction);
        Object* object = MakeDynamic({0, 1.0f, 0});
        DYNController* box = object->GetDYNController();
        box->CreateBoxBody({1, 1, 1});
        box->SetMass(1.0f);
        box->EnableDynamics(true);
        box->EnableCollisions(true);
        // Without damping, friction is the only thing slowing the box, which the formula below
        // relies on.
        box->SetLinearDamping(Vector3());
        box->SetFriction(c.fBoxFriction);
        // Let it settle, then slide.
        Run(30, 1.0f / 60.0f);
        box->SetLinearVelocity({5, 0, 0});
        Run(30, 1.0f / 60.0f);
        // Sliding friction decelerates by mu g.
        const float expected = 5.0f - c.fMu * kGravity * 0.5f;
        EXPECT_NEAR(box->GetLinearVelocity().x, expected, 0.15f) << c.fMu;
    }
}

TEST_F(SceneDynamics, IdleBodiesMakeNoContactWithEachOther)
{
    struct Case
    {
        bool bFirstIdle;
        bool bSecondIdle;
        bool bContact;
    };
    for (const Case& c : {Case{true, true, false}, Case{true, false, true}, Case{false, false, true}})
    {
        ResetScene();
        DYNController* first = MakeSphere({0, 10, 0}, 1.0f);
        // Two spheres of radius 1 with centres 1.5 apart overlap from the start, so they need no
        // motion to touch.
        DYNController* second = MakeSphere({1.5f, 10, 0}, 1.0f);
        for (DYNController* controller : {first, second})
            controller->EnableGravity(false);
        first->SetIdle(c.bFirstIdle);
        second->SetIdle(c.bSecondIdle);
        bool touched = false;
        for (int frame = 0; frame < 4; ++frame)
        {
            pManager->RunOneFrame(kStep);
            // The time also starts at zero, so it signals a contact only after a step has run;
            // frames of exactly kStep see to that. Checking after each frame catches a contact
            // even if the spheres then push apart.
            touched = touched || first->GetLastCollisionTime() == 0.0f;
        }
        EXPECT_EQ(touched, c.bContact) << c.bFirstIdle << c.bSecondIdle;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
