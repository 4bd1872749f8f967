// One update of 16384 particles without collisions (ageing, motion, gravity, friction,
// colours and sizes between the key times, rotation) by the engine's emitter, against a
// plain GLM loop doing the same arithmetic on the same particles.
#include "Bench/Compare.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <glm/glm.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Builds one emitter, ages its particles, copies the drawn ones into a plain array, then times the
// emitter and the array loop separately. Both timed functions work on file-level state that
// outlives an iteration, so each update carries on from the previous one. MakeEmitter has to run
// first, because Engine and Glm use pSystem, pEmitter and aGlmParticles without checking them.
constexpr uint16_t kParticles = 16384;
constexpr float kStep = 1.0f / 60.0f;
// Ages grow this much more slowly in the timed runs, so that no particle dies.
constexpr float kTimedLifeFactor = 1000.0f;

GFXParticleSystem* pSystem = nullptr;
GFXParticleSystemInstance* pEmitter = nullptr;

// The fields follow the order of the braced list in MakeEmitter, so moving one means changing
// both. fAge counts in the unit of iLife, eighths of a second before the slowdown: the age step is
// dt * 8, so a life of 8 lasts one second.
struct GlmParticle
{
    float fAge;
    glm::vec3 vPosition;
    float fSize;
    uint32_t iColor;
    glm::vec3 vVelocity;
    uint8_t iLife;
    int8_t iGravity;
    uint8_t iSizeFactor;
    uint16_t iAngle;
    int8_t iRotationFactor;
};
std::vector<GlmParticle> aGlmParticles;

void MakeEmitter()
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Math::SetRandomSeed(1);
    pSystem = new GFXParticleSystem();
    pSystem->SetParticleMaxCount(kParticles)
        ->SetParticleInitialyAlive(1.0f)
        ->SetParticleGenerationRate(0.0f)
        ->SetParticleInitialSpeed(0.5f)
        ->SetParticleGravity(0.4f)
        ->SetParticleFriction(0.2f)
        ->SetParticleRotationSpeed(0.3f)
        ->SetParticleLifeTime(1.0f)
        ->SetParticleLifeTimeRandom(0.5f)
        ->SetSystemUseSynchronousUpdate(true);
    pEmitter = new GFXParticleSystemInstance();
    pEmitter->SetParticleSystem(pSystem);
    pEmitter->RunOneFrame(kStep, nullptr);
    // Ages spread over the key times before the timed runs.
    for (int i = 0; i < 200; ++i)
        pEmitter->RunOneFrame(0.05f, nullptr);
    // Set after the warm-up, so only later updates age slowly. Glm divides its age step by the
    // same constant to keep the two sides alike.
    pEmitter->SetLifeTimeFactor(kTimedLifeFactor);
    const GFXParticle* drawn = pEmitter->GetDrawnParticles();
    for (uint32_t i = 0; i < pEmitter->GetDrawnParticleCount(); ++i)
    {
        const GFXParticle& p = drawn[i];
        aGlmParticles.push_back({p.fAge, glm::vec3(p.vPosition.x, p.vPosition.y, p.vPosition.z), p.fHalfSize,
                                 p.oColor.GetRGBA(), glm::vec3(p.vVelocity.x, p.vVelocity.y, p.vVelocity.z), p.iLife,
                                 p.iGravity, p.iSizeFactor, p.iRotation, p.iRotationFactor});
    }
}

void Engine(benchmark::State& state)
{
    for (auto _ : state)
    {
        pEmitter->UpdateParticles(kStep, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

inline uint32_t GlmBlend(uint32_t from, uint32_t to, int w, int shift)
{
    const int c = int((from >> shift) & 0xFF);
    const int e = int((to >> shift) & 0xFF);
    // Signed ints let a channel fall as well as rise: 200 to 100 at w 127 gives 200 - 49 = 151.
    // With w from 0 to 255 the result stays between the two ends, so it can't spill into the next
    // channel.
    return uint32_t(c + (e - c) * w / 255) << shift;
}

void Glm(benchmark::State& state)
{
    const GFXParticleSystem& s = *pSystem;
    uint32_t colors[4];
    float sizes[4];
    for (unsigned k = 0; k < 4; ++k)
    {
        colors[k] = s.GetColor(k).GetRGBA();
        sizes[k] = s.GetSize(k);
    }
    for (auto _ : state)
    {
        const float dt = kStep;
        // A stored value of 127 gives 0.267 at a step of 1/60 s. Clamped to 1 and multiplied by
        // age / life, which is at most 1 below, friction can stop a particle but not reverse it.
        float friction = float(s.GetFriction()) / 127.0f * dt * 16.0f;
        friction = friction <= -1.0f ? -1.0f : std::min(friction, 1.0f);
        const int rot = int(float(s.GetRotationSpeed()) * 257.0f);
        const float rotationStep = dt * float(rot) / 127.0f;
        const float sizeMultiplier = s.GetScale();
        const float ageStep = dt * 8.0f / kTimedLifeFactor;
        const float time1 = float(s.GetTime1()) / 255.0f;
        const float time2 = float(s.GetTime2()) / 255.0f;
        uint32_t count = uint32_t(aGlmParticles.size());
        for (uint32_t i = 0; i < count;)
        {
            GlmParticle& p = aGlmParticles[i];
            const float life = float(p.iLife);
            p.fAge += ageStep;
            if (p.fAge > life)
            {
                // The last particle fills the gap and i stays put, so the moved one is still
                // updated in this pass.
                p = aGlmParticles[--count];
                continue;
            }
            // Position moves with the velocity from before this update's gravity and friction;
            // swapping the steps would change the results.
            p.vPosition += p.vVelocity * dt;
            if (p.iGravity != 0)
                p.vVelocity.y -= float(p.iGravity) * dt * 0.03125f;
            if (std::fabs(friction) > 0.000001f)
                p.vVelocity -= p.vVelocity * ((p.iLife != 0 ? p.fAge / life : 1.0f) * friction);
            const float t1 = time1 * life;
            const float t2 = time2 * life;
            unsigned key;
            float f;
            // Each branch guards its divisor: a non-negative age below t1 means t1 is positive,
            // and the middle branch needs t1 <= age < t2. The last span can be empty, as when
            // time2 is 1, and then f is 1.
            if (p.fAge < t1)
            {
                key = 0;
                f = p.fAge / t1;
            }
            else if (p.fAge >= t2)
            {
                key = 2;
                f = life - t2 > 0.0f ? (p.fAge - t2) / (life - t2) : 1.0f;
            }
            else
            {
                key = 1;
                f = (p.fAge - t1) / (t2 - t1);
            }
            if (f < 0.000001f)
                p.iColor = colors[key];
            else if (f > 0.999999f)
                p.iColor = colors[key + 1];
            else
            {
                const int w = int(f * 255.0f);
                p.iColor = GlmBlend(colors[key], colors[key + 1], w, 24) | GlmBlend(colors[key], colors[key + 1], w, 16) |
                           GlmBlend(colors[key], colors[key + 1], w, 8) | GlmBlend(colors[key], colors[key + 1], w, 0);
            }
            p.fSize = (sizes[key] + f * (sizes[key + 1] - sizes[key])) * float(p.iSizeFactor) * sizeMultiplier / 255.0f;
            if (rot != 0)
            {
                // With a rotation speed of 127, rot is 32639 and rotationStep 4.283, so a factor
                // of 100 turns 428 units. Going back 428 from angle 100 gives -328, and adding
                // 65535 brings it to 65207; without that the remainder would stay negative.
                int64_t step = int64_t(float(std::abs(int(p.iRotationFactor))) * rotationStep);
                step = step == 0 ? 1 : step;
                p.iAngle = uint16_t(p.iRotationFactor > 0 ? (p.iAngle + step) % 65535
                                                          : ((p.iAngle - step) % 65535 + 65535) % 65535);
            }
            ++i;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
} // namespace

int main(int argc, char** argv)
{
    MakeEmitter();
    benchmark::RegisterBenchmark("GFXParticleSystemInstance::UpdateParticles, 16384 particles", Engine);
    benchmark::RegisterBenchmark("glm particle loop, 16384 particles", Glm);
    const int result = QuarrionBench::RunComparisons(
        argc, argv,
        {{"GFXParticleSystemInstance::UpdateParticles, 16384 particles", "glm particle loop, 16384 particles"}});
    // The emitter goes before the system it was given, and both before the kernel shuts down.
    delete pEmitter;
    pSystem->Release();
    Kernel::GetInstance()->Shutdown();
    return result;
}
