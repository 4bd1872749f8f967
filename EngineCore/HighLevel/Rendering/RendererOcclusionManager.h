#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXDevice;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Object;
class Renderer;

// Hides shape objects that stayed behind occluders for several query cycles. In each
// main camera pass the occluders (flagged mesh instances, drawn terrain chunks) are
// drawn first; then the world box of every other visible candidate is drawn invisibly
// inside a hardware occlusion query. The results are polled in a later frame, never
// waited for: an object whose box passed no sample in four consecutive query cycles is
// left out of the display lists until a query sees it again, it is not queried, or a
// pass declares no occluder. Objects are keyed by their address as a 64-bit number.
// Query objects are created once, reused by position and destroyed with the manager.
// Main thread only.
class RendererOcclusionManager
{
public:
    // Takes the unit box mesh and its material (no depth write, double sided).
    RendererOcclusionManager();
    // Releases the box and destroys every query of the pool.
    ~RendererOcclusionManager();
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool enabled) { bEnabled = enabled; }

    // Reads the results of the last query cycle without waiting; a result not yet
    // available leaves the rest for the next call, starting from it.
    void CollectResults();
    // Declares an occluder drawn in this pass; refused while results are pending.
    void AddOccluder(Object* object);
    // Queues the object's box for this pass's queries; refused while results are
    // pending.
    void AddQuery(Object* object);
    // Issues the queued queries (colour writes off, depth test on, no depth writes are
    // the caller's). Without an occluder, or when disabled, every hidden object is
    // shown again instead.
    void SubmitQueries();
    // Draws the unit box moved and scaled onto the object's world box.
    void DrawObjectAABox(Object* object);

    // Consecutive query cycles in which the object's box passed no sample.
    uint32_t GetHiddenCount(const Object* object) const;
    bool AreResultsPending() const { return bResultsPending; }
    uint32_t GetInFlightCount() const { return hInFlightQueries.GetCount(); }
    uint32_t GetQueryPoolSize() const { return aQueryPool.GetCount(); }

private:
    static uint64_t KeyOf(const Object* object) { return reinterpret_cast<uintptr_t>(object); }
    GFXDevice* GetDevice() const;
    void PrepareDevice(GFXDevice* device);
    void MakeBoxCorners();

    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
    bool bHasOccluders = false;
    bool bResultsPending = false;
    uint32_t iResumeIndex = 0;
    IntegerHashTable64<uint32_t> hHiddenCounters;
    IntegerHashTable64<uint32_t> hInFlightQueries;
    Array<uint32_t> aQueryPool;
    Array<Object*> aPendingObjects;
    GFXMesh* pBoxMesh = nullptr;
    // The box's triangles as a plain list of corners, drawn without an index buffer.
    GFXVertexBuffer* pBoxCorners = nullptr;
    GFXMaterial* pBoxMaterial = nullptr;
};

} // namespace Quarrion::EngineCore
