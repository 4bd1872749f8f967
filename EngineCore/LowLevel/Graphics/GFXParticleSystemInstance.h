#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXParticleSystem;
class GFXVertexBuffer;
class Scene;
class Transform;

// A running particle emitter: the emitter of an object's sfx attribute. It owns the
// live particles of one particle system (one reference), births them from the
// system's emitter shape, moves, ages, colours, sizes and turns them, lets them
// collide with the terrain and the colliders, and keeps a box of them for culling.
//
// The particles live in two arrays of equal capacity in one block: the drawn array,
// which the renderer reads, and the work array, which an update writes. An update runs
// inline on the main thread (synchronous systems, or systems with collider
// collisions, whose queries belong to the main thread) or as a job on the kernel's
// particle updater thread; the main thread copies the work array into the drawn array
// when it collects the result on a later frame, so drawing never sees a half-updated
// array. While an update is in flight (kFlagUpdateInFlight set, kFlagUpdateDone clear)
// only that update touches the work array, its count, the emission time and the
// isosurface arrays; the flags word is shared and changed with atomic operations.
//
// Systems with kFlagGenerateIsosurface also turn their particles into a surface of
// metaballs, extracted on the update's thread and copied into a streamed vertex
// buffer on the main thread (GFXParticleSystemInstance_Isosurface.cpp).
class GFXParticleSystemInstance : public GFXRenderable
{
public:
    enum Flag : uint32_t
    {
        kFlagPaused = 0x2,          // no birth; live particles go on
        kFlagReinitPending = 0x4,   // set by Stop: the next frame restarts the emitter
        kFlagUpdateInFlight = 0x8,  // an update owns the work array
        kFlagUpdateDone = 0x10,     // the update has returned; the main thread collects it
    };

    // The grid's side in samples and the isosurface's fixed buffer size.
    static constexpr uint32_t kIsosurfaceGridSide = 32;
    static constexpr uint32_t kIsosurfaceMaxVertices = 32768;
    static constexpr float kIsosurfaceThreshold = 0.9f;

    // One sample of the isosurface grid: the field value, where it lies, and the field's
    // direction there (not normalised).
    struct IsosurfaceSample
    {
        float fValue = 0.0f;
        Vector3 vPosition;
        Vector3 vNormal;
    };
    // The eight corners of one cube of the grid, in marching cubes order.
    struct IsosurfaceGridCell
    {
        const Vector3* aPositions[8];
        float aValues[8];
        const Vector3* aNormals[8];
    };

    // The conversions an update needs of the emitting object's transform, copied on the
    // main thread when the update is started, so that the updater thread never reads
    // the live transform: points (translation, rotation, scale and shear), velocities
    // (rotation and shear) and ray directions (rotation only).
    struct TransformCopy
    {
        bool bPresent = false;
        Vector3 aPoint[3];
        Vector3 vTranslation;
        Vector3 aRotationShear[3];
        Vector3 aRotation[3];

        void Take(const Transform* transform);
        Vector3 Point(const Vector3& v) const { return Apply(aPoint, v) + vTranslation; }
        Vector3 Velocity(const Vector3& v) const { return Apply(aRotationShear, v); }
        Vector3 Direction(const Vector3& v) const { return Apply(aRotation, v); }
        static Vector3 Apply(const Vector3 (&m)[3], const Vector3& v) { return m[0] * v.x + m[1] * v.y + m[2] * v.z; }
    };

    GFXParticleSystemInstance() = default;
    // Frees the arrays and the isosurface (waiting for an update in flight) and
    // releases the system.
    ~GFXParticleSystemInstance() override;
    GFXParticleSystemInstance(const GFXParticleSystemInstance&) = delete;
    GFXParticleSystemInstance& operator=(const GFXParticleSystemInstance&) = delete;

    // Holds the system with a new reference; the same one changes nothing, null clears.
    // A system without auto start leaves the instance stopped and paused with no drawn
    // particles. The arrays are rebuilt by the next RunOneFrame.
    void SetParticleSystem(GFXParticleSystem* system);
    GFXParticleSystem* GetParticleSystem() const { return pParticleSystem; }
    // The transform the emitter follows (not owned; null for none).
    void SetTransform(const Transform* transform) { pTransform = transform; }
    const Transform* GetTransform() const { return pTransform; }
    // The emitter's offset and orientation in the object's space.
    const Vector3& GetTranslation() const { return vTranslation; }
    void SetTranslation(const Vector3& translation) { vTranslation = translation; }
    const Quaternion& GetRotation() const { return qRotation; }
    void SetRotation(const Quaternion& rotation) { qRotation = rotation; }
    // Multipliers of the system's generation rate, of every size and of particle lives
    // (ages grow more slowly above 1). The sfx package keeps them in range.
    float GetGenerationRateFactor() const { return fGenerationRateFactor; }
    void SetGenerationRateFactor(float factor) { fGenerationRateFactor = factor; }
    float GetSizeScale() const { return fSizeScale; }
    void SetSizeScale(float scale) { fSizeScale = scale; }
    float GetLifeTimeFactor() const { return fLifeTimeFactor; }
    void SetLifeTimeFactor(float factor) { fLifeTimeFactor = factor; }

    uint32_t GetFlags() const { return iFlags.load(std::memory_order_acquire); }
    // Play clears kFlagPaused; Pause sets it; Stop sets kFlagPaused and
    // kFlagReinitPending and drops the drawn particles at once.
    GFXParticleSystemInstance* Play();
    GFXParticleSystemInstance* Pause();
    GFXParticleSystemInstance* Stop();

    // The per-frame step: collects a finished update, then starts the next one inline
    // or on the updater thread. True when the drawn array holds particles.
    bool RunOneFrame(float frameTime, const Scene* scene);
    // Restarts the emitter: waits for an update in flight, empties both arrays and, when
    // not paused, births the system's initially alive share at once.
    void Reinit();
    // One update of the work array by timeStep seconds: emission, motion, collisions,
    // colours, sizes, rotation and the isosurface; sets kFlagUpdateDone last. Runs on the
    // main thread or on the updater thread.
    void UpdateParticles(float timeStep, const Scene* scene);
    // The emission step alone (without its pause test): births what the time owed pays
    // for, then adds timeStep to the time owed.
    void CreateSomeParticles(float timeStep);
    // Births one particle at the end of the work array; the caller makes sure there is
    // room.
    void CreateOneParticle();
    // Makes the two arrays for the system's maximum count (none for 0 or when memory
    // fails: capacity 0); frees them, waiting first for an update in flight.
    bool CreateParticleList();
    void DestroyParticleList();
    // Recomputes the world-space box of the drawn particles from 17 samples; faces that
    // move inwards go only the fraction k of the way.
    void UpdateBoundingBox(float k);

    // The isosurface (systems with kFlagGenerateIsosurface). CreateIsosurface reserves
    // the grid and the triangles and makes the vertex buffer (always true; without them
    // there is no surface); DestroyIsosurface frees them, waiting for an update in
    // flight; UpdateIsosurface rebuilds the triangles from the work particles;
    // UpdateIsosurfaceVB copies them into the vertex buffer (main thread).
    bool CreateIsosurface();
    void DestroyIsosurface();
    void UpdateIsosurface(float timeStep);
    void IsosurfaceCalculateIntersection(const IsosurfaceGridCell& cell, int cubeIndex, float threshold);
    void UpdateIsosurfaceVB();
    // The surface's buffer (null without one) and its triangle vertices as position and
    // normal pairs.
    GFXVertexBuffer* GetIsosurfaceVertexBuffer() const { return pIsosurfaceBuffer; }
    const Array<Vector3>& GetIsosurfaceTriangleVertices() const { return aIsosurfaceVertices; }

    const GFXParticle* GetDrawnParticles() const { return pDrawnParticles; }
    uint16_t GetDrawnParticleCount() const { return iDrawnParticleCount; }
    uint16_t GetParticleCapacity() const { return iCapacity; }
    const Box& GetBoundingBox() const { return oBoundingBox; }

    // Appends the system (type 14, or any type) when the list lacks it, and with
    // onlyModified only when it was modified, then asks the system for its own
    // references; true when anything was appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified) const;

    // The instance record, a File section of its own: format byte, system name,
    // offset, rotation. Load answers false, at the end of the section, when the
    // section or the system cannot be had.
    bool Save(File& file) const;
    bool Load(File& file);

private:
    void SetFlags(uint32_t flags) { iFlags.fetch_or(flags, std::memory_order_acq_rel); }
    void ClearFlags(uint32_t flags) { iFlags.fetch_and(~flags, std::memory_order_acq_rel); }
    // Sleeps 1 ms at a time while an update is in flight. An update queued on an
    // updater thread that has stopped never runs: the wait then ends and the in-flight
    // flag is dropped.
    void WaitForUpdate();
    // Copies the work array into the drawn array, recomputes the box and uploads the
    // surface: the end of an update, seen from the main thread.
    void CollectUpdate(float frameTime);
    // Removes the work particle at index, moving the last one into its slot.
    void RemoveWorkParticleAt(uint32_t index)
    {
        if (index + 1 != iWorkParticleCount)
            pWorkParticles[index] = pWorkParticles[iWorkParticleCount - 1];
        --iWorkParticleCount;
    }

    std::atomic<uint32_t> iFlags{0};
    GFXParticleSystem* pParticleSystem = nullptr;
    GFXParticle* pDrawnParticles = nullptr;
    uint16_t iCapacity = 0;
    uint16_t iDrawnParticleCount = 0;
    float fEmissionTime = 0.0f;
    float fStartDelay = 0.0f;
    Vector3 vTranslation;
    Quaternion qRotation;
    float fGenerationRateFactor = 1.0f;
    float fSizeScale = 1.0f;
    float fLifeTimeFactor = 1.0f;
    const Transform* pTransform = nullptr;
    Box oBoundingBox;
    GFXParticle* pWorkParticles = nullptr;
    uint16_t iWorkParticleCount = 0;
    float fPendingTime = 0.0f;
    // The transform as the running update sees it.
    TransformCopy oUpdateTransform;
    // The one block of both particle arrays.
    Array<GFXParticle, kMemoryCategoryDefault> aParticleBlock;
    GFXVertexBuffer* pIsosurfaceBuffer = nullptr;
    Array<Vector3> aIsosurfaceVertices;
    Array<IsosurfaceSample> aIsosurfaceGrid;
};

} // namespace Quarrion::EngineCore
