/*
 * Runs one emitter: particles are born, aged, moved and coloured, and a box is kept around the
 * drawn ones. One block holds two arrays, the drawn one and the work one. RunOneFrame copies drawn
 * to work, has UpdateParticles advance the work array inline or on the updater thread, and lets
 * CollectUpdate copy the result back. The in-flight and done flags say which side may touch the
 * work array, so DestroyParticleList and Reinit wait for a running update first. Time that cannot
 * be simulated yet is saved up in fPendingTime.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kParticlePi = 3.1415927f;
constexpr float kParticleTwoPi = 6.2831855f;
constexpr float kParticleHalfPi = 1.5707964f;
// The box follows drawn particle 0 and this many more drawn at random.
constexpr uint32_t kBoundingBoxSamples = 16;
// An update in flight is waited for in steps of this many microseconds.
constexpr useconds_t kParticleWaitMicroseconds = 1000;

// Parabolic sine for x in [-pi, pi]: emission angles do not need the library's.
inline float ParticleFastSin(float x)
{
    // The factors are 4/pi and 4/pi^2: a parabola that is 0 at 0 and at both ends of the range and
    // reaches 1 at pi/2.
    const float p = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    // Mixes in the signed square to bring the parabola closer to the sine. For x = pi/6, p is
    // 0.5556 and the result is 0.5.
    return p + 0.225f * (p * std::fabs(p) - p);
}

inline float ParticleFastCos(float x)
{
    // Cosine is the sine a quarter turn ahead. The wrap keeps the argument in the sine's range: pi
    // becomes 3pi/2, then -pi/2, which gives -1.
    x += kParticleHalfPi;
    if (x > kParticlePi)
        x -= kParticleTwoPi;
    return ParticleFastSin(x);
}

inline float ParticleRandomAngle()
{
    // Maps 0..1 onto -pi..pi, the range the fast sine accepts; 0.25 gives -pi/2.
    return Math::Rand() * kParticleTwoPi - kParticlePi;
}

// One channel (shift 24 red .. 0 alpha) of a key colour blend: c + trunc((e - c) w / 255).
inline uint32_t BlendParticleChannel(uint32_t from, uint32_t to, int weight, int shift)
{
    // Signed values are needed because the difference may be negative: from 255 to 34 with weight
    // 127 gives 255 - 110 = 145. The result stays between both ends, so it cannot spill into the
    // next channel.
    const int c = static_cast<int>((from >> shift) & 0xFF);
    const int e = static_cast<int>((to >> shift) & 0xFF);
    return static_cast<uint32_t>(c + (e - c) * weight / 255) << shift;
}

// Takes a normal of length 1. Velocity (3, -4, 0) on normal (0, 1, 0) has the mirror image (3, 4,
// 0) and the mean (3, 0, 0): the particle slides along the surface and does not bounce.
inline Vector3 ReflectParticleVelocity(const Vector3& velocity, const Vector3& normal)
{
    // The mean of the velocity and its mirror image: the velocity less its component
    // along the normal.
    const Vector3 mirrored = velocity - normal * (2.0f * velocity.Dot(normal));
    return (velocity + mirrored) * 0.5f;
}
} // namespace

void GFXParticleSystemInstance::TransformCopy::Take(const Transform* transform)
{
    // The update works on this copy, so it need not read the live transform from another thread.
    // With no transform only this flag changes and the stored axes are stale, which is why users
    // test bPresent first.
    bPresent = transform != nullptr;
    if (!transform)
        return;
    // The images of the three unit axes are enough to rebuild a linear map for any vector; the
    // translation is stored apart.
    const Vector3 axes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    for (int i = 0; i < 3; ++i)
    {
        aPoint[i] = axes[i];
        transform->LocalToGlobal(aPoint[i], false, true, true, true);
        aRotationShear[i] = axes[i];
        transform->LocalToGlobal(aRotationShear[i], false, true, false, true);
        aRotation[i] = axes[i];
        transform->LocalToGlobal(aRotation[i], false, true, false, false);
    }
    vTranslation = Vector3();
    transform->LocalToGlobal(vTranslation, true, true, true, true);
}

GFXParticleSystemInstance::~GFXParticleSystemInstance()
{
    // Goes first because it waits for a running update, which still reads the particle system
    // released below.
    DestroyParticleList();
    DestroyIsosurface();
    SetParticleSystem(nullptr);
}

void GFXParticleSystemInstance::SetParticleSystem(GFXParticleSystem* system)
{
    if (system == pParticleSystem)
        return;
    SwapReference(pParticleSystem, system);
    if (system && !system->HasFlag(GFXParticleSystem::kFlagAutoStart))
    {
        // Without auto start the emitter begins in the same state that Stop leaves behind.
        SetFlags(kFlagReinitPending | kFlagPaused);
        iDrawnParticleCount = 0;
    }
}

GFXParticleSystemInstance* GFXParticleSystemInstance::Play()
{
    // A restart that Stop asked for stays pending and is carried out by the next RunOneFrame.
    ClearFlags(kFlagPaused);
    return this;
}

GFXParticleSystemInstance* GFXParticleSystemInstance::Pause()
{
    // Only births stop. Living particles go on ageing and moving until none is left, and then
    // RunOneFrame idles.
    SetFlags(kFlagPaused);
    return this;
}

GFXParticleSystemInstance* GFXParticleSystemInstance::Stop()
{
    // The restart is left to RunOneFrame, since an update may still be using the work array.
    // Setting the drawn count to zero hides the particles at once.
    SetFlags(kFlagPaused | kFlagReinitPending);
    iDrawnParticleCount = 0;
    return this;
}

void GFXParticleSystemInstance::WaitForUpdate()
{
    // Waits only while an update is in flight and not done. A done update keeps its flags, so the
    // caller decides whether to collect or discard it.
    while ((GetFlags() & (kFlagUpdateInFlight | kFlagUpdateDone)) == kFlagUpdateInFlight)
    {
        // Looked up again on each pass, so an updater that stops during the wait is noticed.
        const Kernel* kernel = Kernel::GetInstance();
        const GFXParticleSystemUpdater* updater = kernel ? kernel->GetGFXParticleSystemUpdater() : nullptr;
        if (!updater || !updater->IsRunning())
        {
            // Only a job the stopped thread left behind can be in flight: it never runs.
            ClearFlags(kFlagUpdateInFlight);
            return;
        }
        usleep(kParticleWaitMicroseconds);
    }
}

bool GFXParticleSystemInstance::CreateParticleList()
{
    const uint16_t count = pParticleSystem ? pParticleSystem->GetMaxCount() : 0;
    aParticleBlock.RemoveAll(true);
    iCapacity = 0;
    // One allocation serves both arrays: a count of 128 gives 256 records, the first 128 drawn and
    // the rest for work. On failure iCapacity stays 0, so RunOneFrame tries again on its next
    // call.
    if (count == 0 || aParticleBlock.AddEmpty(2u * count, true) == Array<GFXParticle>::kInvalidIndex)
        return false;
    pDrawnParticles = aParticleBlock.GetItems();
    pWorkParticles = pDrawnParticles + count;
    iCapacity = count;
    return true;
}

void GFXParticleSystemInstance::DestroyParticleList()
{
    // The updater may still be writing into the block that is freed next.
    WaitForUpdate();
    aParticleBlock.RemoveAll(true);
    pDrawnParticles = nullptr;
    pWorkParticles = nullptr;
    iCapacity = 0;
    iDrawnParticleCount = 0;
    iWorkParticleCount = 0;
    // Otherwise the next frame would try to collect a result from the freed arrays.
    ClearFlags(kFlagUpdateInFlight | kFlagUpdateDone);
}

// Fills the slot behind the last work particle, so the caller must make sure that
// iWorkParticleCount is below iCapacity. The slot may hold the bytes of a dead particle, so every
// field the simulation reads is written here. oUpdateTransform must have been taken beforehand.
void GFXParticleSystemInstance::CreateOneParticle()
{
    const GFXParticleSystem& system = *pParticleSystem;
    GFXParticle& particle = pWorkParticles[iWorkParticleCount];
    const Vector3& offset = vTranslation;
    const float p0 = system.GetEmitterParam(0);
    const float p1 = system.GetEmitterParam(1);

    // 1. Place and aim by emitter type; Math::Rand is drawn in the order of the steps.
    Vector3 direction;
    switch (system.GetEmitterType())
    {
    case GFXParticleSystem::kEmitterTypeCone:
    {
        // The angle from the axis is drawn evenly between 0 and p0, so directions crowd toward the
        // axis; 0 gives (0, 0, -1), straight ahead.
        const float theta = p0 * Math::Rand();
        const float phi = ParticleRandomAngle();
        const float sinTheta = ParticleFastSin(theta);
        particle.vPosition = offset;
        direction = Vector3(sinTheta * ParticleFastSin(phi), sinTheta * ParticleFastCos(phi), -ParticleFastCos(theta));
        break;
    }
    case GFXParticleSystem::kEmitterTypeDisc:
    case GFXParticleSystem::kEmitterTypeCircle:
    {
        // Only the disc draws a random number here. An even spread of radii makes particles denser
        // near the centre.
        const float radius = system.GetEmitterType() == GFXParticleSystem::kEmitterTypeDisc ? p1 * Math::Rand() : p1;
        const float phi = ParticleRandomAngle();
        const float cosPhi = ParticleFastCos(phi);
        const float sinPhi = ParticleFastSin(phi);
        // A tilt of 0 sends particles straight ahead along -Z, pi/2 sends them outward in the
        // plane of the disc.
        const float sinTilt = ParticleFastSin(p0);
        particle.vPosition = offset + Vector3(radius * cosPhi, radius * sinPhi, 0.0f);
        direction = Vector3(cosPhi * sinTilt, sinPhi * sinTilt, -ParticleFastCos(p0));
        break;
    }
    case GFXParticleSystem::kEmitterTypeSphere:
    {
        const float phi = ParticleRandomAngle();
        const float psi = ParticleRandomAngle();
        const float cosPsi = ParticleFastCos(psi);
        particle.vPosition =
            offset + Vector3(ParticleFastCos(phi) * cosPsi, ParticleFastSin(phi) * cosPsi, ParticleFastSin(psi)) * p1;
        // Only the sign of p0 matters, since the length is divided out below; 0 leaves no
        // direction and so no velocity.
        direction = particle.vPosition * p0;
        break;
    }
    default:
    {
        // Type 0, and any type the table does not know.
        const float x = 2.0f * Math::Rand() - 1.0f;
        const float y = 2.0f * Math::Rand() - 1.0f;
        const float z = 2.0f * Math::Rand() - 1.0f;
        particle.vPosition = offset;
        direction = Vector3(x, y, z);
        break;
    }
    }

    // 2 to 7. Age, life, gravity, velocity, colour and size.
    particle.fAge = 0.0f;
    // Randomness only shortens the life. With 128 for both values and a random 0.5, 128 * 0.749 =
    // 95.87 is stored as 95 age units, about 11.9 seconds at life time factor 1.
    particle.iLife = static_cast<uint8_t>(static_cast<float>(system.GetLifeTime()) / 255.0f *
                                          (1.0f - static_cast<float>(system.GetLifeTimeRandom()) / 255.0f * Math::Rand()) *
                                          255.0f);
    particle.iGravity = static_cast<int8_t>(static_cast<float>(system.GetGravity()) / 127.0f *
                                            (1.0f - static_cast<float>(system.GetGravityRandom()) / 255.0f * Math::Rand()) *
                                            127.0f);
    const float squaredLength = direction.GetSquaredLength();
    // A direction of almost no length cannot be normalised; such a particle starts at rest.
    if (squaredLength > 1e-10f)
    {
        // A full speed byte without randomness is 8 units per second.
        const float speed = static_cast<float>(system.GetInitialSpeed()) / 255.0f *
                            (1.0f - static_cast<float>(system.GetInitialSpeedRandom()) / 255.0f * Math::Rand()) * 8.0f;
        particle.vVelocity = direction * (speed / std::sqrt(squaredLength));
    }
    else
        particle.vVelocity = Vector3();
    particle.oColor = system.GetColor(0);
    particle.iSizeFactor = static_cast<uint8_t>((Math::Rand() * 0.5f + 0.5f) * 255.0f);
    particle.fHalfSize = static_cast<float>(particle.iSizeFactor) * system.GetSize(0) / 255.0f;

    // 8. Rotation.
    if (static_cast<float>(system.GetRotationSpeed()) / 255.0f > 0.000001f)
    {
        particle.iRotation = static_cast<uint16_t>(Math::Rand() * 65535.0f);
        const float h = 1.0f - static_cast<float>(system.GetRotationSpeedRandom()) / 255.0f * Math::Rand();
        const float m = 2.0f * Math::Rand() - 1.0f;
        // The size of the factor comes from h and its sign, the sense of turning, from m: h = 0.75
        // stores 95 or -95.
        particle.iRotationFactor = m > 0.0f ? static_cast<int8_t>(h * 127.0f)
                                 : m < 0.0f ? static_cast<int8_t>(-h * 127.0f)
                                            : 0;
    }
    else
    {
        particle.iRotation = 0;
        particle.iRotationFactor = 0;
    }

    // 9. The emitter's orientation turns the particle about the offset.
    if (!qRotation.IsIdentity())
    {
        // The offset is taken off and put back so that the rotation pivots on the emitter and not
        // on the origin.
        particle.vPosition = offset + qRotation.TransformVector(particle.vPosition - offset);
        particle.vVelocity = qRotation.TransformVector(particle.vVelocity);
    }
    // 10. Into world space unless the particles live in the object's space.
    if (oUpdateTransform.bPresent && !system.HasFlag(GFXParticleSystem::kFlagUseObjectTransform))
    {
        // Done once, at birth: these particles stay behind when the object moves, while those kept
        // in object space follow it.
        particle.vPosition = oUpdateTransform.Point(particle.vPosition);
        particle.vVelocity = oUpdateTransform.Velocity(particle.vVelocity);
    }
    ++iWorkParticleCount;
}

void GFXParticleSystemInstance::CreateSomeParticles(float timeStep)
{
    const GFXParticleSystem& system = *pParticleSystem;
    const float rate = static_cast<float>(system.GetGenerationRate()) / 255.0f * fGenerationRateFactor;
    if (iWorkParticleCount < iCapacity && rate > 0.000001f)
    {
        // Seconds between two births. Rate byte 128, factor 1 and a maximum of 128 give 1 / 64.25,
        // about 0.0156.
        const float period = 1.0f / (rate * static_cast<float>(system.GetMaxCount()));
        // This step's own time is added only after the loop, so it pays for births in the next
        // update. With 0.05 seconds owed, no start delay and a period of 0.0156, three particles
        // are born and about 0.003 is left.
        while (fEmissionTime - fStartDelay > period)
        {
            CreateOneParticle();
            fEmissionTime -= period;
            if (iWorkParticleCount >= iCapacity)
                break;
        }
    }
    // Time owed while the array was full is paid out as soon as particles die.
    fEmissionTime += timeStep;
}

// May run on the updater thread, so its own steps read and write the work array and the transform
// copy, not the drawn array or the live transform. Each way out must set the done flag.
void GFXParticleSystemInstance::UpdateParticles(float timeStep, const Scene* scene)
{
    const GFXParticleSystem* system = pParticleSystem;
    if (!system || !pWorkParticles)
    {
        // Without the flag WaitForUpdate would keep waiting for an update that has already
        // returned.
        SetFlags(kFlagUpdateDone);
        return;
    }
    // 1. Emission.
    if (!(GetFlags() & kFlagPaused))
        CreateSomeParticles(timeStep);

    // 2. What stays the same for every particle of this update.
    const float dt = timeStep;
    float friction = static_cast<float>(system->GetFriction()) / 127.0f * dt * 16.0f;
    // At 1 friction can at most stop a particle, not turn it round; a negative value speeds it up,
    // at most doubling the velocity per update.
    friction = friction <= -1.0f ? -1.0f : (friction < 1.0f ? friction : 1.0f);
    const bool applyFriction = std::fabs(friction) > 0.000001f;
    const Terrain* terrain =
        system->HasFlag(GFXParticleSystem::kFlagCollisionsWithTerrain) && scene ? scene->GetTerrain() : nullptr;
    SceneDynamicsManager* dynamics = nullptr;
    if (system->HasFlag(GFXParticleSystem::kFlagCollisionsWithColliders) && scene &&
        scene->ContainsObjectsOfType(Object::kTypeCollider))
        dynamics = scene->GetDynamicsManager();
    // Held across the whole particle loop and released after it, so the loop must not return
    // early.
    if (dynamics)
        dynamics->GetObjectGeomMutex().Lock();
    const bool destroyOnCollision = system->HasFlag(GFXParticleSystem::kFlagDestroyParticleOnCollision);
    const bool objectSpace = system->HasFlag(GFXParticleSystem::kFlagUseObjectTransform) && oUpdateTransform.bPresent;
    // 255 * 257 = 65535, so full speed with a rotation factor of 127 makes one full turn per
    // second.
    const int rot = static_cast<int>(static_cast<float>(system->GetRotationSpeed()) * 257.0f);
    const float rotationStep = dt * static_cast<float>(rot) / 127.0f;
    const float sizeMultiplier = system->GetScale() * fSizeScale;
    // A life time factor of 2 halves the ageing and so doubles the life; the factor must not be 0.
    const float ageStep = dt * 8.0f / fLifeTimeFactor;
    // The factor is 1/32: gravity 127 pulls down by about 3.97 units per second squared, and a
    // negative value lifts the particle.
    const float gravityStep = dt * 0.03125f;
    const float time1 = static_cast<float>(system->GetTime1()) / 255.0f;
    const float time2 = static_cast<float>(system->GetTime2()) / 255.0f;
    uint32_t colors[4];
    float sizes[4];
    for (unsigned k = 0; k < 4; ++k)
    {
        colors[k] = system->GetColor(k).GetRGBA();
        sizes[k] = system->GetSize(k);
    }

    // 3. Every particle, the ones born above included.
    for (uint32_t i = 0; i < iWorkParticleCount;)
    {
        // The index moves on only at the end of the loop body. After a removal it stays, so the
        // particle that now fills this slot gets its turn too.
        GFXParticle& particle = pWorkParticles[i];
        const float life = static_cast<float>(particle.iLife);
        particle.fAge += ageStep;
        if (particle.fAge > life)
        {
            RemoveWorkParticleAt(i);
            continue;
        }
        if (dynamics)
        {
            // The ray covers the path of this step before the particle moves, so a fast particle
            // cannot jump over a thin collider.
            const Vector3 d = particle.vVelocity * dt;
            const float length = d.GetLength();
            if (length > 0.000001f)
            {
                const Vector3 origin = objectSpace ? oUpdateTransform.Point(particle.vPosition) : particle.vPosition;
                const Vector3 direction = (objectSpace ? oUpdateTransform.Direction(d) : d) * (1.0f / length);
                Vector3 normal;
                if (dynamics->LaunchRayOnObjectStaticGeomFast(origin, direction, length, normal))
                {
                    if (destroyOnCollision)
                    {
                        RemoveWorkParticleAt(i);
                        continue;
                    }
                    particle.vVelocity = ReflectParticleVelocity(particle.vVelocity, normal);
                }
            }
        }
        // Uses the velocity from after a collision, but from before this step's gravity and
        // friction, which show in the next move.
        particle.vPosition += particle.vVelocity * dt;
        if (particle.iGravity != 0)
            particle.vVelocity.y -= static_cast<float>(particle.iGravity) * gravityStep;
        if (applyFriction)
        {
            // A particle of life 0 is at the end of its life.
            const float spent = particle.iLife != 0 ? particle.fAge / life : 1.0f;
            particle.vVelocity -= particle.vVelocity * (spent * friction);
        }
        if (terrain)
        {
            const Vector3 at = objectSpace ? oUpdateTransform.Point(particle.vPosition) : particle.vPosition;
            float height = 0.0f;
            Vector3 normal;
            if (terrain->GetHeightAndNormal(at.x, at.z, height, normal) && height > particle.vPosition.y)
            {
                if (destroyOnCollision)
                {
                    RemoveWorkParticleAt(i);
                    continue;
                }
                particle.vPosition.y = height;
                particle.vVelocity = ReflectParticleVelocity(particle.vVelocity, normal);
            }
        }

        // Colour and size between the key times.
        const float t1 = time1 * life;
        // With the default times 85 and 170, a life of 96 has its key times at ages 32 and 64; at
        // age 48 the key is 1 and f is 0.5.
        const float t2 = time2 * life;
        const float age = particle.fAge;
        unsigned key;
        float f;
        // The order of the tests keeps the divisions valid: the first branch implies t1 > 0 and
        // the last one t2 > t1. If time 2 is not after time 1, the middle stretch is never used.
        if (age < t1)
        {
            key = 0;
            f = age / t1;
        }
        else if (age >= t2)
        {
            key = 2;
            // A particle whose life ends at time 2 is at its last key.
            f = life - t2 > 0.0f ? (age - t2) / (life - t2) : 1.0f;
        }
        else
        {
            key = 1;
            f = (age - t1) / (t2 - t1);
        }
        const uint32_t from = colors[key];
        const uint32_t to = colors[key + 1];
        if (f < 0.000001f)
            particle.oColor = GFXColor(from);
        else if (f > 0.999999f)
            particle.oColor = GFXColor(to);
        else
        {
            // Truncation reaches at most 254 here, which is why the branch above sets the last
            // colour exactly.
            const int w = static_cast<int>(f * 255.0f);
            particle.oColor = GFXColor(BlendParticleChannel(from, to, w, 24) | BlendParticleChannel(from, to, w, 16) |
                                       BlendParticleChannel(from, to, w, 8) | BlendParticleChannel(from, to, w, 0));
        }
        // Halfway between sizes 1 and 0.5, with size factor 204 and multiplier 1, this gives 0.75
        // * 204 / 255 = 0.6.
        particle.fHalfSize = (sizes[key] + f * (sizes[key + 1] - sizes[key])) *
                             static_cast<float>(particle.iSizeFactor) * sizeMultiplier / 255.0f;

        if (rot != 0)
        {
            const float turn = static_cast<float>(std::abs(static_cast<int>(particle.iRotationFactor))) * rotationStep;
            // The angle is a whole number, so a slow turn over a short step would truncate to 0
            // and never show; the step is therefore at least 1.
            int64_t step = turn > 0.0f ? static_cast<int64_t>(turn) : 0;
            if (step == 0)
                step = 1;
            const int64_t angle = particle.iRotation;
            // Angles wrap at 65535, so results lie in 0..65534. The remainder of a negative number
            // is negative in C++, hence the added 65535: 10 - 25 = -15 becomes 65520.
            particle.iRotation = static_cast<uint16_t>(
                particle.iRotationFactor > 0 ? (angle + step) % 65535 : ((angle - step) % 65535 + 65535) % 65535);
        }
        ++i;
    }

    // 4. Release the colliders, build the surface, and hand the result over.
    if (dynamics)
        dynamics->GetObjectGeomMutex().Unlock();
    if (system->HasFlag(GFXParticleSystem::kFlagGenerateIsosurface))
        UpdateIsosurface(timeStep);
    // Set last, because from then on the frame's thread may read the work array.
    SetFlags(kFlagUpdateDone);
}

void GFXParticleSystemInstance::CollectUpdate(float frameTime)
{
    if (iWorkParticleCount != 0)
        std::memcpy(static_cast<void*>(pDrawnParticles), pWorkParticles, iWorkParticleCount * sizeof(GFXParticle));
    // Must be set before the box is updated, which samples the drawn array up to this count.
    iDrawnParticleCount = iWorkParticleCount;
    UpdateBoundingBox(frameTime);
    UpdateIsosurfaceVB();
    // With both flags gone, the same RunOneFrame call can start the next update.
    ClearFlags(kFlagUpdateInFlight | kFlagUpdateDone);
}

bool GFXParticleSystemInstance::RunOneFrame(float frameTime, const Scene* scene)
{
    // 1. Nothing to run without a system.
    if (!pParticleSystem)
    {
        DestroyParticleList();
        DestroyIsosurface();
        return false;
    }
    // 2. Arrays made for the system's current maximum count, then a fresh start.
    if (iCapacity != pParticleSystem->GetMaxCount() || !pDrawnParticles)
    {
        // Reached on the first run, after a change of the maximum count and after a failed
        // allocation. The time of this frame is not simulated.
        DestroyParticleList();
        DestroyIsosurface();
        if (CreateParticleList())
        {
            CreateIsosurface();
            Reinit();
        }
        return iDrawnParticleCount != 0;
    }
    // 3. A stop asked for a restart.
    if (GetFlags() & kFlagReinitPending)
    {
        // Tested before the collect step, so a finished update from before the stop does not bring
        // its particles back.
        Reinit();
        return iDrawnParticleCount != 0;
    }
    // 4. Collect a finished update.
    if ((GetFlags() & (kFlagUpdateInFlight | kFlagUpdateDone)) == (kFlagUpdateInFlight | kFlagUpdateDone))
        CollectUpdate(frameTime);
    // 5 to 7. Owe the time; an update still running or an idle paused emitter waits.
    fPendingTime += frameTime;
    // Read after the collect step, which may have cleared the in-flight flag.
    const uint32_t flags = GetFlags();
    if (flags & kFlagUpdateInFlight)
        return iDrawnParticleCount != 0;
    if ((flags & kFlagPaused) && iDrawnParticleCount == 0)
    {
        // Dropped so that a later Play does not begin with one huge step.
        fPendingTime = 0.0f;
        return false;
    }
    // 8. Start the next update on a copy of the drawn particles.
    if (iDrawnParticleCount != 0)
        std::memcpy(static_cast<void*>(pWorkParticles), pDrawnParticles, iDrawnParticleCount * sizeof(GFXParticle));
    iWorkParticleCount = iDrawnParticleCount;
    // Taken on this thread before the update starts, while nothing else reads the copy.
    oUpdateTransform.Take(pTransform);
    // Set before the push, because the updater may finish the job before the push returns; a
    // failed push takes it back.
    SetFlags(kFlagUpdateInFlight);
    // 9. Inline for synchronous systems and for collider queries.
    if (pParticleSystem->HasFlag(GFXParticleSystem::kFlagSynchronousUpdate) ||
        pParticleSystem->HasFlag(GFXParticleSystem::kFlagCollisionsWithColliders))
    {
        UpdateParticles(fPendingTime, scene);
        fPendingTime = 0.0f;
        // Collected at once, so inline systems show this frame's result, while threaded ones show
        // it in a later frame.
        CollectUpdate(frameTime);
    }
    else
    {
        // 10. Otherwise on the updater thread; a full ring retries next frame.
        const Kernel* kernel = Kernel::GetInstance();
        GFXParticleSystemUpdater* updater = kernel ? kernel->GetGFXParticleSystemUpdater() : nullptr;
        if (updater && updater->PushParticleSystem(this, fPendingTime, scene))
            fPendingTime = 0.0f;
        else
            ClearFlags(kFlagUpdateInFlight);
    }
    // 11.
    return iDrawnParticleCount != 0;
}

void GFXParticleSystemInstance::Reinit()
{
    WaitForUpdate();
    fEmissionTime = 0.0f;
    // An emitter that starts without living particles waits a random time before its first birth.
    fStartDelay = pParticleSystem && pParticleSystem->GetInitiallyAlive() > 0 ? 0.0f : Math::Rand();
    iDrawnParticleCount = 0;
    // A finished but uncollected update may still be flagged. The next collect then copies this
    // fresh work array, which equals the drawn one.
    iWorkParticleCount = 0;
    fPendingTime = 0.0f;
    // A paused emitter restarts empty.
    if (pParticleSystem && pWorkParticles && !(GetFlags() & kFlagPaused))
    {
        oUpdateTransform.Take(pTransform);
        // Initially alive 128 with a capacity of 128 gives 64.25, so 64 particles.
        const auto alive = static_cast<uint16_t>(static_cast<float>(pParticleSystem->GetInitiallyAlive()) / 255.0f *
                                                 static_cast<float>(iCapacity));
        for (uint32_t i = 0; i < alive && iWorkParticleCount < iCapacity; ++i)
            CreateOneParticle();
        if (iWorkParticleCount != 0)
            std::memcpy(static_cast<void*>(pDrawnParticles), pWorkParticles, iWorkParticleCount * sizeof(GFXParticle));
        iDrawnParticleCount = iWorkParticleCount;
    }
    // A fraction of 1 puts the box straight onto the new particles, with nothing left of the old
    // one.
    UpdateBoundingBox(1.0f);
    ClearFlags(kFlagReinitPending);
}

void GFXParticleSystemInstance::UpdateBoundingBox(float k)
{
    const uint32_t n = iDrawnParticleCount;
    if (n == 0)
    {
        // With nothing drawn the box shrinks to a point at the emitter's place in the world.
        Vector3 point = vTranslation;
        if (pTransform)
            pTransform->LocalToGlobal(point, true, true, true, true);
        oBoundingBox = Box(point, point);
        return;
    }
    // Particles in object space need the live transform here; the others are already in world
    // space.
    const bool toWorld = pTransform && pParticleSystem && pParticleSystem->HasFlag(GFXParticleSystem::kFlagUseObjectTransform);
    auto place = [&](uint32_t index) {
        Vector3 point = pDrawnParticles[index].vPosition;
        if (toWorld)
            pTransform->LocalToGlobal(point, true, true, true, true);
        return point;
    };
    const Vector3 first = place(0);
    Box box(first, first);
    // Sampling keeps the cost the same for any number of particles; in return a particle that was
    // not drawn may lie outside the box for a while.
    for (uint32_t s = 0; s < kBoundingBoxSamples; ++s)
    {
        // With a single drawn particle the sample formula reaches past it: keep to the
        // drawn ones.
        uint32_t index = static_cast<uint32_t>(Math::Rand() * static_cast<float>(static_cast<int>(n) - 2) + 1.0f);
        // For 100 particles the formula picks from index 1 upward, particle 0 being in the box
        // already. For a single one it can give 1, which is cut back to 0.
        if (index > n - 1)
            index = n - 1;
        const Vector3 p = place(index);
        box.min = Vector3(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
        box.max = Vector3(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
    }
    // Faces move out at once and in by the fraction k.
    auto lower = [k](float old, float next) { return next < old ? next : old + (next - old) * k; };
    // Slow shrinking evens out the changing samples: with k = 0.1 a face at 10 whose new value is
    // 5 moves to 9.5, while one at 12 is taken at once.
    auto upper = [k](float old, float next) { return next > old ? next : old + (next - old) * k; };
    Box& old = oBoundingBox;
    old.min = Vector3(lower(old.min.x, box.min.x), lower(old.min.y, box.min.y), lower(old.min.z, box.min.z));
    old.max = Vector3(upper(old.max.x, box.max.x), upper(old.max.y, box.max.y), upper(old.max.z, box.max.z));
}

bool GFXParticleSystemInstance::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                          bool onlyModified) const
{
    if (!pParticleSystem)
        return false;
    bool added = false;
    if (type == Resource::kTypeParticleSystem || type == Resource::kTypeAll)
        added = pParticleSystem->AppendReference(references, onlyModified);
    // The search stands left of the || so that it runs even when the system itself was already
    // added.
    return pParticleSystem->SearchReferencedResources(static_cast<Resource::Type>(type), references, onlyModified,
                                                      false) ||
           added;
}

bool GFXParticleSystemInstance::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    // Only the system, the offset and the rotation are saved; living particles and timers are not.
    GFXSaveInstanceRecordHead(file, pParticleSystem);
    file << vTranslation << qRotation;
    return file.EndWriteSection();
}

bool GFXParticleSystemInstance::Load(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    GFXParticleSystem* system =
        static_cast<GFXParticleSystem*>(GFXLoadInstanceRecordHead(file, Resource::kTypeParticleSystem));
    if (system)
    {
        // The setter takes a reference of its own, so the one from loading is given back.
        SetParticleSystem(system);
        system->Release();
    }
    // Read even when the system is missing, so the emitter's placement is still restored.
    file >> vTranslation >> qRotation;
    file.EndReadSection();
    return system != nullptr && !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
