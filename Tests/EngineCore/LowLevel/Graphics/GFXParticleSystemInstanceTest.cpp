// Particle emitters run frame by frame: emission, the life of the particles, restarts,
// the updater thread, collisions in a real scene and the isosurface.
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/MeshBuilder.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr float kFrame = 0.05f;

class ParticleEmitters : public DynamicsFixture
{
protected:
    // A synchronous system: steady particles that live 31.875 s unless changed.
    GFXParticleSystem* System(uint16_t maxCount, float initiallyAlive, float rate)
    {
        auto* system = Register<GFXParticleSystem>(("System" + std::to_string(++iSystems)).c_str());
        system->SetParticleMaxCount(maxCount)
            ->SetParticleInitialyAlive(initiallyAlive)
            ->SetParticleGenerationRate(rate)
            ->SetParticleLifeTime(1.0f)
            ->SetParticleLifeTimeRandom(0.0f)
            ->SetParticleInitialSpeed(0.0f)
            ->SetSystemUseSynchronousUpdate(true);
        return system;
    }
    GFXParticleSystemInstance* Emitter(GFXParticleSystem* system, const Transform* transform = nullptr)
    {
        aEmitters.push_back(std::make_unique<GFXParticleSystemInstance>());
        GFXParticleSystemInstance* emitter = aEmitters.back().get();
        emitter->SetTransform(transform);
        emitter->SetParticleSystem(system);
        return emitter;
    }
    // The drawn counts after each of frames frames.
    static std::vector<int> Counts(GFXParticleSystemInstance& emitter, int frames, const Scene* scene = nullptr)
    {
        std::vector<int> counts;
        for (int i = 0; i < frames; ++i)
        {
            emitter.RunOneFrame(kFrame, scene);
            counts.push_back(emitter.GetDrawnParticleCount());
        }
        return counts;
    }
    void TearDown() override
    {
        // Emitters go before the systems and the kernel.
        aEmitters.clear();
        DynamicsFixture::TearDown();
    }

    std::vector<std::unique_ptr<GFXParticleSystemInstance>> aEmitters;
    int iSystems = 0;
};

TEST_F(ParticleEmitters, GenerationPaysOneBirthPerPeriodOfTheTimeOwed)
{
    // Rate 255 with 100 particles: one every 0.01 s. Initially alive 1/255 births no
    // particle but skips the random start delay.
    Math::SetRandomSeed(7);
    GFXParticleSystemInstance& emitter = *Emitter(System(100, 1.0f / 255.0f + 1e-4f, 1.0f));
    const std::vector<int> counts = Counts(emitter, 12);
    EXPECT_EQ(counts[0], 0);
    // The first update owes nothing yet; each later one pays for the one before.
    EXPECT_EQ(counts[1], 0);
    for (int i = 2; i < 12; ++i)
    {
        const int births = counts[i] - counts[i - 1];
        EXPECT_GE(births, 4) << i;
        EXPECT_LE(births, 6) << i;
    }
    EXPECT_NEAR(counts[11], 50, 1);
}

TEST_F(ParticleEmitters, TheInitiallyAliveShareIsBornAtOnce)
{
    Math::SetRandomSeed(3);
    GFXParticleSystemInstance& emitter = *Emitter(System(100, 128.0f / 255.0f + 1e-4f, 0.0f));
    EXPECT_TRUE(emitter.RunOneFrame(kFrame, nullptr));
    EXPECT_EQ(emitter.GetParticleCapacity(), 100);
    EXPECT_EQ(emitter.GetDrawnParticleCount(), 50);
    emitter.Reinit();
    EXPECT_EQ(emitter.GetDrawnParticleCount(), 50);

    // A maximum count of 0 makes no arrays and never restarts the emitter.
    GFXParticleSystem* none = System(0, 1.0f, 1.0f);
    GFXParticleSystemInstance& empty = *Emitter(none);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(empty.RunOneFrame(kFrame, nullptr));
    EXPECT_EQ(empty.GetDrawnParticles(), nullptr);
    // A new maximum count remakes the arrays and restarts at the next frame.
    none->SetParticleMaxCount(20)->SetParticleInitialyAlive(1.0f);
    EXPECT_TRUE(empty.RunOneFrame(kFrame, nullptr));
    EXPECT_EQ(empty.GetDrawnParticleCount(), 20);
}

TEST_F(ParticleEmitters, AFullEmitterRefillsAsSoonAsParticlesDie)
{
    // Ten particles born together, living one second (life 8), a period of 0.1 s.
    Math::SetRandomSeed(11);
    GFXParticleSystem* system = System(10, 1.0f, 1.0f);
    system->SetParticleLifeTime(8.0f / 255.0f + 1e-4f);
    GFXParticleSystemInstance& emitter = *Emitter(system);
    std::vector<int> counts = Counts(emitter, 30);
    const auto death = std::find(counts.begin(), counts.end(), 0);
    ASSERT_NE(death, counts.end());
    EXPECT_GT(death - counts.begin(), 15);
    // The time owed while full pays for all of them in the next update.
    ASSERT_NE(death + 1, counts.end());
    EXPECT_EQ(*(death + 1), 10);
}

TEST_F(ParticleEmitters, ParticlesTurnByTheirFactorAndFactorZeroTurnsBackByOne)
{
    Math::SetRandomSeed(5);
    GFXParticleSystem* system = System(2000, 1.0f, 0.0f);
    system->SetParticleRotationSpeed(0.5f)->SetParticleRotationSpeedRandom(1.0f);
    GFXParticleSystemInstance& emitter = *Emitter(system);
    emitter.RunOneFrame(kFrame, nullptr);
    ASSERT_EQ(emitter.GetDrawnParticleCount(), 2000);
    const std::vector<GFXParticle> before(emitter.GetDrawnParticles(), emitter.GetDrawnParticles() + 2000);
    emitter.RunOneFrame(kFrame, nullptr);
    ASSERT_EQ(emitter.GetDrawnParticleCount(), 2000);
    // rot = 127 x 257; one step is |factor| x dt x rot / 127 angle units.
    const float rotationStep = kFrame * static_cast<float>(127 * 257) / 127.0f;
    int zeros = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const GFXParticle& was = before[i];
        const GFXParticle& now = emitter.GetDrawnParticles()[i];
        const int factor = was.iRotationFactor;
        int64_t step = static_cast<int64_t>(static_cast<float>(std::abs(factor)) * rotationStep);
        step = step == 0 ? 1 : step;
        const int64_t expected = factor > 0 ? (was.iRotation + step) % 65535 : (was.iRotation - step + 65535) % 65535;
        EXPECT_EQ(now.iRotation, expected) << i;
        zeros += factor == 0;
        if (factor == 0)
        {
            EXPECT_EQ(now.iRotation, (was.iRotation + 65534) % 65535);
        }
    }
    EXPECT_GT(zeros, 0);
}

TEST_F(ParticleEmitters, StopAndPlayDecideWhatTheRestartBirths)
{
    struct Case
    {
        const char* pName;
        bool bPlayBeforeFrame; // Play between Stop and the frame that restarts
        bool bPlayAfterFrame;
        int iAfterRestart;     // drawn particles after the restarting frame
        bool bPausedAfter;
        int iLater;            // drawn particles two frames after that
    };
    // Initially alive 127/255 of 40 (19), births every 0.025 s (rate 255).
    const Case cases[] = {
        {"stop", false, false, 0, true, 0},
        {"stop, frame, play", false, true, 0, false, 2},
        {"stop, play, frame", true, false, 19, false, 21},
    };
    for (const Case& c : cases)
    {
        Math::SetRandomSeed(9);
        GFXParticleSystemInstance& emitter = *Emitter(System(40, 0.5f + 1e-4f, 1.0f));
        Counts(emitter, 4);
        EXPECT_GT(emitter.GetDrawnParticleCount(), 19) << c.pName;
        emitter.Stop();
        EXPECT_EQ(emitter.GetDrawnParticleCount(), 0) << c.pName;
        if (c.bPlayBeforeFrame)
            emitter.Play();
        emitter.RunOneFrame(kFrame, nullptr);
        EXPECT_EQ(emitter.GetDrawnParticleCount(), c.iAfterRestart) << c.pName;
        if (c.bPlayAfterFrame)
            emitter.Play();
        EXPECT_EQ((emitter.GetFlags() & GFXParticleSystemInstance::kFlagPaused) != 0, c.bPausedAfter) << c.pName;
        Counts(emitter, 2);
        EXPECT_NEAR(emitter.GetDrawnParticleCount(), c.iLater, 1) << c.pName;
    }

    // A system without auto start leaves a new emitter stopped until played.
    GFXParticleSystem* manual = System(10, 1.0f, 0.0f);
    manual->SetSystemUseAutoStart(false);
    GFXParticleSystemInstance& waiting = *Emitter(manual);
    EXPECT_EQ(waiting.GetFlags() & 0x6, 0x6u);
    EXPECT_EQ(Counts(waiting, 3), std::vector<int>({0, 0, 0}));
    waiting.Stop()->Play();
    EXPECT_EQ(Counts(waiting, 1), std::vector<int>({10}));
}

TEST_F(ParticleEmitters, TheUpdaterThreadDrawsWhatASynchronousUpdateDrawsOneFrameLater)
{
    // Births only at the restart; motion, gravity, friction, colours, sizes, rotation.
    auto make = [&](bool synchronous) {
        GFXParticleSystem* system = System(300, 1.0f, 0.0f);
        system->SetParticleInitialSpeed(0.7f)
            ->SetParticleGravity(0.6f)
            ->SetParticleFriction(0.3f)
            ->SetParticleRotationSpeed(0.2f)
            ->SetParticleLifeTimeRandom(0.5f)
            ->SetEmitterType(GFXParticleSystem::kEmitterTypeSphere);
        system->SetEmitterParam(0, 0.5f)->SetEmitterParam(1, 2.0f);
        system->SetSystemUseSynchronousUpdate(synchronous);
        return Emitter(system);
    };
    GFXParticleSystemInstance& inline_ = *make(true);
    GFXParticleSystemInstance& threaded = *make(false);
    Math::SetRandomSeed(21);
    inline_.RunOneFrame(kFrame, pScene);
    Math::SetRandomSeed(21);
    threaded.RunOneFrame(kFrame, pScene);
    ASSERT_EQ(inline_.GetDrawnParticleCount(), 300);
    ASSERT_EQ(0, std::memcmp(inline_.GetDrawnParticles(), threaded.GetDrawnParticles(), 300 * sizeof(GFXParticle)));

    inline_.RunOneFrame(kFrame, pScene);
    threaded.RunOneFrame(kFrame, pScene);
    // The job runs on the updater thread; the next frame collects it.
    oKernel.GetGFXParticleSystemUpdater()->Flush();
    EXPECT_NE(threaded.GetFlags() & GFXParticleSystemInstance::kFlagUpdateDone, 0u);
    threaded.RunOneFrame(kFrame, pScene);
    ASSERT_EQ(threaded.GetDrawnParticleCount(), inline_.GetDrawnParticleCount());
    EXPECT_EQ(0, std::memcmp(inline_.GetDrawnParticles(), threaded.GetDrawnParticles(),
                             inline_.GetDrawnParticleCount() * sizeof(GFXParticle)));
    // Particles moved, and differ from what the restart drew.
    Math::SetRandomSeed(21);
    GFXParticleSystemInstance& fresh = *make(true);
    fresh.RunOneFrame(kFrame, pScene);
    EXPECT_NE(0, std::memcmp(fresh.GetDrawnParticles(), threaded.GetDrawnParticles(), 300 * sizeof(GFXParticle)));
}

TEST_F(ParticleEmitters, ParticlesSlideOnOrDieAgainstAColliderPlane)
{
    GFXMesh* mesh = Register<GFXMesh>("Floor");
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, Quarrion::Tests::Quad(-10, -10, 10, 10)));
    Object* floor = Make(Object::kTypeShape | Object::kTypeCollider, ++iNextID);
    ASSERT_TRUE(floor->GetShapeAttributes()->CreateMeshInstance(mesh));
    floor->Update(true);
    pScene->AddObject(floor);
    ASSERT_TRUE(pScene->ContainsObjectsOfType(Object::kTypeCollider));

    for (bool destroy : {false, true})
    {
        // Particles start at rest 0.5 above the floor and fall (gravity 127: 3.97 u/s^2).
        GFXParticleSystem* system = System(50, 1.0f, 0.0f);
        system->SetParticleGravity(1.0f)->SetParticleGravityRandom(0.0f)->SetSystemUseSynchronousUpdate(false);
        system->SetSystemUseCollisionsWithColliders(true)->SetSystemDestroyParticleOnCollision(destroy);
        GFXParticleSystemInstance& emitter = *Emitter(system);
        emitter.SetTranslation(Vector3(0, 0.5f, 0));
        for (int i = 0; i < 40; ++i)
            emitter.RunOneFrame(kFrame, pScene);
        if (destroy)
        {
            EXPECT_EQ(emitter.GetDrawnParticleCount(), 0);
            continue;
        }
        ASSERT_EQ(emitter.GetDrawnParticleCount(), 50);
        for (int i = 0; i < 50; ++i)
        {
            const GFXParticle& particle = emitter.GetDrawnParticles()[i];
            EXPECT_GE(particle.vPosition.y, -0.01f) << i;
            EXPECT_LT(particle.vPosition.y, 0.2f) << i;
        }
    }
}

TEST_F(ParticleEmitters, ParticlesStopOnOrDieAgainstTheTerrain)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain* terrain = pScene->GetTerrain();
    uint32_t chunk = 0;
    ASSERT_TRUE(terrain->AddChunk(chunk));
    terrain->SetChunkBoundingBoxAt(chunk, Box(Vector3(-20, 0, -20), Vector3(20, 4, 20)));
    TerrainGeometryMap& map = terrain->GetChunkAt(chunk)->GetGeometryMap();
    ASSERT_TRUE(map.SetSize(2));
    for (uint8_t i = 0; i < 2; ++i)
        for (uint8_t j = 0; j < 2; ++j)
            map.SetHeight(i, j, 2.0f);
    // Heights are read through the chunk tree.
    ASSERT_TRUE(terrain->RebuildChunkTree());

    for (bool destroy : {false, true})
    {
        // Fired sideways and falling from 3, on the updater thread.
        GFXParticleSystem* system = System(30, 1.0f, 0.0f);
        system->SetParticleGravity(1.0f)->SetParticleGravityRandom(0.0f)->SetParticleInitialSpeed(0.2f);
        system->SetSystemUseSynchronousUpdate(false)->SetSystemUseCollisionsWithTerrain(true);
        system->SetSystemDestroyParticleOnCollision(destroy);
        GFXParticleSystemInstance& emitter = *Emitter(system);
        emitter.SetTranslation(Vector3(0, 3, 0));
        for (int i = 0; i < 40; ++i)
        {
            emitter.RunOneFrame(kFrame, pScene);
            oKernel.GetGFXParticleSystemUpdater()->Flush();
        }
        if (destroy)
        {
            EXPECT_EQ(emitter.GetDrawnParticleCount(), 0);
            continue;
        }
        ASSERT_EQ(emitter.GetDrawnParticleCount(), 30);
        for (int i = 0; i < 30; ++i)
        {
            const GFXParticle& particle = emitter.GetDrawnParticles()[i];
            EXPECT_GE(particle.vPosition.y, 2.0f) << i;
            EXPECT_LT(particle.vPosition.y, 2.1f) << i;
        }
    }
}

TEST_F(ParticleEmitters, OneParticleMakesASphereOfTheFieldsRadius)
{
    GFXParticleSystem* system = System(1, 1.0f, 0.0f);
    system->SetParticleColor0(GFXColor(0xFFFFFFFFu))->SetParticleColor1(GFXColor(0xFFFFFFFFu));
    system->SetParticleColor2(GFXColor(0xFFFFFFFFu))->SetParticleColor3(GFXColor(0xFFFFFFFFu));
    system->SetParticleSize0(1.0f)->SetParticleSize1(1.0f)->SetParticleSize2(1.0f)->SetParticleSize3(1.0f);
    system->SetSystemGenerateIsosurface(true);
    GFXParticleSystemInstance& emitter = *Emitter(system);
    emitter.SetTranslation(Vector3(1, 2, 3));
    emitter.RunOneFrame(kFrame, nullptr);
    ASSERT_NE(emitter.GetIsosurfaceVertexBuffer(), nullptr);
    emitter.RunOneFrame(kFrame, nullptr);
    ASSERT_EQ(emitter.GetDrawnParticleCount(), 1);
    const GFXParticle& particle = emitter.GetDrawnParticles()[0];
    // The field is size / d^2 for alpha 255: the surface at 0.9 lies at sqrt(size / 0.9).
    const float radius = std::sqrt(particle.fHalfSize / 0.9f);
    EXPECT_GE(particle.fHalfSize, 0.5f);
    const Array<Vector3>& vertices = emitter.GetIsosurfaceTriangleVertices();
    ASSERT_GT(vertices.GetCount(), 100u);
    ASSERT_EQ(vertices.GetCount() % 6, 0u);
    // One grid step: the grown box (2 x 1.1111112 wide) over 32.
    const float step = 2 * 1.1111112f / 32;
    for (uint32_t v = 0; v < vertices.GetCount(); v += 2)
    {
        const Vector3 d = vertices[v] - particle.vPosition;
        EXPECT_NEAR(d.GetLength(), radius, step) << v;
        // Normals point away from the particle.
        EXPECT_GT(vertices[v + 1].Dot(d), 0.0f) << v;
    }
    EXPECT_EQ(emitter.GetIsosurfaceVertexBuffer()->GetInUseCount(), vertices.GetCount() / 2);

    // More vertices than the buffer holds: only the first 32768 are drawn.
    GFXParticleSystemInstance::IsosurfaceGridCell cell{};
    const Vector3 corners[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const Vector3 up(0, 1, 0);
    for (int c = 0; c < 8; ++c)
    {
        cell.aPositions[c] = &corners[c];
        cell.aNormals[c] = &up;
        cell.aValues[c] = c == 0 ? 1.0f : 0.0f;
    }
    for (int i = 0; i < 11000; ++i)
        emitter.IsosurfaceCalculateIntersection(cell, 1, 0.9f);
    emitter.UpdateIsosurfaceVB();
    EXPECT_EQ(emitter.GetIsosurfaceVertexBuffer()->GetInUseCount(), 32768u);
}

TEST_F(ParticleEmitters, AtTheEndOfItsLifeAParticleWhoseLastKeyTimeIs255TakesTheLastKey)
{
    // 0.125 s frames are one age unit each, so the age reaches the life exactly.
    GFXParticleSystem* system = System(1, 1.0f, 0.0f);
    system->SetParticleLifeTime(8.0f / 255.0f + 1e-4f)->SetParticleTime1(0.5f)->SetParticleTime2(1.0f);
    system->SetParticleColor0(GFXColor(0x10203040u))->SetParticleColor1(GFXColor(0x50607080u));
    system->SetParticleColor2(GFXColor(0x90A0B0C0u))->SetParticleColor3(GFXColor(0xD0E0F0FFu));
    system->SetParticleSize0(0.1f)->SetParticleSize1(0.2f)->SetParticleSize2(0.3f)->SetParticleSize3(0.4f);
    GFXParticleSystemInstance& emitter = *Emitter(system);
    bool seen = false;
    for (int frame = 0; frame < 40 && !seen; ++frame)
    {
        emitter.RunOneFrame(0.125f, nullptr);
        if (emitter.GetDrawnParticleCount() != 1)
            continue;
        const GFXParticle& particle = emitter.GetDrawnParticles()[0];
        if (particle.fAge != static_cast<float>(particle.iLife))
            continue;
        seen = true;
        EXPECT_EQ(particle.oColor.GetRGBA(), 0xD0E0F0FFu);
        EXPECT_TRUE(std::isfinite(particle.fHalfSize));
        EXPECT_FLOAT_EQ(particle.fHalfSize, 0.4f * static_cast<float>(particle.iSizeFactor) / 255.0f);
    }
    EXPECT_TRUE(seen) << "a frame where the age equals the life";
}

TEST_F(ParticleEmitters, GravityTakesAThirtySecondOfItsStrengthPerSecond)
{
    // Gravity 1 (127 of 127) and no speed: each frame of dt lowers the velocity by
    // 127 dt / 32 and moves the particle by the velocity it had.
    GFXParticleSystem* system = System(1, 1.0f, 0.0f);
    system->SetParticleGravity(1.0f)->SetParticleGravityRandom(0.0f);
    GFXParticleSystemInstance& emitter = *Emitter(system);
    emitter.RunOneFrame(0.125f, nullptr);
    emitter.RunOneFrame(0.125f, nullptr);
    ASSERT_EQ(emitter.GetDrawnParticleCount(), 1);
    const GFXParticle before = emitter.GetDrawnParticles()[0];
    ASSERT_EQ(before.iGravity, 127);
    emitter.RunOneFrame(0.125f, nullptr);
    const GFXParticle& after = emitter.GetDrawnParticles()[0];
    EXPECT_FLOAT_EQ(after.vVelocity.y - before.vVelocity.y, -127.0f * 0.125f / 32.0f);
    EXPECT_FLOAT_EQ(after.vPosition.y - before.vPosition.y, before.vVelocity.y * 0.125f);
    EXPECT_LT(before.vVelocity.y, 0.0f);
}

TEST_F(ParticleEmitters, WaitsEndWhenTheUpdaterStopsWithJobsLeftAndPushesAreRefused)
{
    GFXParticleSystemUpdater& updater = *oKernel.GetGFXParticleSystemUpdater();
    updater.Flush();
    // A job that takes the dynamics lock holds the thread while the test holds it.
    GFXMesh* mesh = Register<GFXMesh>("Block");
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, Quarrion::Tests::Quad(-1, -1, 1, 1)));
    Object* block = Make(Object::kTypeShape | Object::kTypeCollider, ++iNextID);
    ASSERT_TRUE(block->GetShapeAttributes()->CreateMeshInstance(mesh));
    pScene->AddObject(block);
    GFXParticleSystem* colliding = System(4, 1.0f, 0.0f);
    colliding->SetSystemUseCollisionsWithColliders(true);
    GFXParticleSystemInstance& holder = *Emitter(colliding);
    holder.RunOneFrame(kFrame, pScene);

    GFXParticleSystem* free = System(4, 1.0f, 0.0f);
    free->SetSystemUseSynchronousUpdate(false);
    GFXParticleSystemInstance& queued = *Emitter(free);
    queued.RunOneFrame(kFrame, pScene);

    Thread::Mutex& lock = pManager->GetObjectGeomMutex();
    lock.Lock();
    ASSERT_TRUE(updater.PushParticleSystem(&holder, kFrame, pScene));
    // The ring holds 256 jobs: the running one and 255 more.
    std::vector<std::unique_ptr<GFXParticleSystemInstance>> idle(254);
    for (auto& instance : idle)
    {
        instance = std::make_unique<GFXParticleSystemInstance>();
        ASSERT_TRUE(updater.PushParticleSystem(instance.get(), kFrame, nullptr));
    }
    queued.RunOneFrame(kFrame, pScene);
    EXPECT_NE(queued.GetFlags() & GFXParticleSystemInstance::kFlagUpdateInFlight, 0u);
    EXPECT_EQ(updater.GetJobCount(), 256u);
    EXPECT_FALSE(updater.PushParticleSystem(idle[0].get(), kFrame, nullptr));

    // Stopped while the first job runs: the others stay unrun.
    std::thread stopper([&] { updater.Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lock.Unlock();
    stopper.join();
    EXPECT_FALSE(updater.IsRunning());
    // The held job ran, unless the stop came before the thread took it.
    EXPECT_GE(updater.GetJobCount(), 255u);
    // Neither waits for jobs a stopped thread will never run: this thread never blocks.
    const long waits = Quarrion::Tests::VoluntaryWaits();
    updater.Flush();
    queued.Reinit();
    EXPECT_EQ(Quarrion::Tests::VoluntaryWaits() - waits, 0);
    EXPECT_EQ(queued.GetFlags() & GFXParticleSystemInstance::kFlagUpdateInFlight, 0u);
    EXPECT_FALSE(updater.PushParticleSystem(idle[0].get(), kFrame, nullptr));
    // Frames go on without the thread: the emitter keeps what it has.
    EXPECT_TRUE(queued.RunOneFrame(kFrame, pScene));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
