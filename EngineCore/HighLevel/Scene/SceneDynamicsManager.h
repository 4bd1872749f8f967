#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstddef>
#include <cstdint>

struct dxGeom;
struct dxJointGroup;
struct dxSpace;
struct dxTriMeshData;
struct dxWorld;

namespace Quarrion::EngineCore
{

class DYNController;
class File;
class GFXMesh;
class Object;
class Scene;
struct Ray3;
struct ResourceRef;

// The rigid-body world of one scene, over ODE: the world, one hash space holding every
// collision geometry of the scene, the contact group of one step, a ray geometry for
// ray casts, and the static collision geometry built from collider objects and terrain
// chunks (bodyless triangle meshes).
//
// Each frame RunOneFrame advances the world in fixed steps (1/120 s by default, with
// QuickStep), calling the scene's dynamics controllers before, between and after the
// steps; the controllers own the bodies and joints. The contact rules of a step live in
// the near callback. During RunOneFrame the process-wide current pointers name this
// manager's world, space and contact group, so two managers never step at once. Main
// thread only; the two mutexes guard the static geometry tables.
class SceneDynamicsManager
{
public:
    // One bodyless triangle mesh of static collision geometry. ODE reads the vertices
    // and indices in place, so they live here until the ODE objects are gone.
    struct ODEStaticGeom
    {
        // The collider object, with one reference held; null for terrain.
        Object* pObject = nullptr;
        dxGeom* pGeom = nullptr;
        dxTriMeshData* pMeshData = nullptr;
        Array<Vector3, kMemoryCategoryDynamics> aVertices;
        Array<int32_t, kMemoryCategoryDynamics> aIndices;
        // The mesh subset of an object, or the chunk index of terrain.
        uint32_t iPartIndex = 0;
        // Placed beyond the simulation's box, with its warning given.
        bool bOutsideLogged = false;
    };

    static constexpr float kDefaultFixedTimeStep = 0.008333334f;
    static constexpr uint32_t kDefaultIterationsPerStep = 10;
    // The most simulated time one frame may ask for.
    static constexpr float kMaxFrameTime = 0.1f;
    // The collision space's cell sizes, as powers of two (ODE's largest by default).
    static constexpr int kHashSpaceMinLevel = 0;
    static constexpr int kHashSpaceMaxLevel = 10;

    // Opens the physics library once per process (the kernel calls it), installing the
    // memory hooks first so that every ODE block is freed by the allocator that made
    // it. False when ODE refuses.
    static bool Init();
    // Closes the physics library, when Init opened it.
    static void Shutdown();
    // Logs ODE's build configuration, one word a line.
    static void PrintODEConfiguration();

    // Builds the world, space, contact group and ray; without a world the manager stays
    // inert (nothing steps, no ray hits).
    SceneDynamicsManager();
    // Clear, then destroys the ray, the contact group, the space and the world.
    ~SceneDynamicsManager();
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }

    // Advances the world by the frame time in fixed steps (at most 0.1 s a frame);
    // frames of 0.001 s or less are ignored.
    void RunOneFrame(float frameTime);

    // A step of 0 or less (or NaN) is refused with a warning: the stepping loop needs
    // a positive step.
    void SetFixedTimeStep(float seconds);
    float GetFixedTimeStep() const { return fFixedTimeStep; }
    // Stored within 1..100.
    void SetIterationsPerStep(uint32_t iterations);
    uint32_t GetIterationsPerStep() const { return iIterationsPerStep; }
    float GetAccumulatedTime() const { return fAccumulatedTime; }

    // Rebuilds the controller lists from the scene; true when it has a controller.
    bool UpdateObjectCaches();
    // The per-controller passes of the frame step.
    void UpdateObjectsBeforeODE();
    void UpdateObjectsJustBeforeODE(float step);
    void UpdateObjectsJustAfterODE(float step);
    void UpdateObjectsAfterODE(float fraction);
    uint32_t GetControllerCount() const { return aControllers.GetCount(); }

    // Empties the controller lists and removes the terrain geometry (object geometry
    // belongs to the collider objects and stays).
    void Clear();
    // Empties the controller lists, rebuilds the terrain geometry and restores the
    // default step and iterations.
    void Reinit();

    // The one-byte dynamics section: writes 1; reads and ignores one byte. True.
    bool Save(File& file);
    bool Load(File& file);
    // The manager references no resource: false.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified) const;

    // Static collision geometry (SceneDynamicsManager_StaticGeom.cpp).
    // Builds one triangle mesh per triangle-list subset of a shape and collider
    // object's mesh (replacing any it had), filing each under a new ID that the
    // collider attribute lists. Subsets of other primitives are skipped with a warning,
    // degenerate triangles and triangles naming missing vertices are left out.
    void CreateObjectStaticGeom(Object* object);
    // Destroys every mesh of a collider object, emptying its ID list.
    void RemoveObjectStaticGeom(Object* object);
    // Places the geometry of one ID where its object now is.
    void UpdateStaticGeom(uint32_t id);
    // Builds the triangle mesh of one terrain chunk from its heights (replacing any),
    // when the scene's terrain asks for collision geometry.
    void CreateTerrainStaticGeom(uint32_t chunk);
    void RemoveTerrainStaticGeom(uint32_t chunk);
    // Removes every terrain mesh; object meshes stay.
    void ODEClearSceneStaticGeom();
    // Builds the mesh of every terrain chunk, in chunk order.
    void ODERebuildSceneStaticGeom();
    uint32_t GetObjectStaticGeomCount() const { return hObjectStaticGeoms.GetCount(); }
    uint32_t GetTerrainStaticGeomCount() const { return hTerrainStaticGeoms.GetCount(); }
    // The record of an ID or chunk, or null.
    const ODEStaticGeom* GetObjectStaticGeom(uint32_t id) const;
    const ODEStaticGeom* GetTerrainStaticGeom(uint32_t chunk) const;

    // Contacts and ray casts (SceneDynamicsManager_Contacts.cpp).
    // Makes the contact joints of one touching pair during a step.
    static void ODENearCollisionCallback(void* data, dxGeom* g1, dxGeom* g2);
    // Any hit among the object geometry (not necessarily the nearest) along a unit
    // direction; normal receives its surface normal. Outputs untouched on false.
    bool LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction, float length,
                                         Vector3& normal);
    // The nearest hit of a segment among the object geometry, with the surface ID of
    // the hit subset's material (0 without one).
    bool LaunchRayOnObjectStaticGeom(const Ray3& segment, Object*& object, Vector3& point, Vector3& normal,
                                     float& distance, uint8_t& surfaceID);
    // The same among the geometry whose material carries surfaceID.
    bool LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& segment, Object*& object, Vector3& point,
                                                  Vector3& normal, float& distance, uint8_t surfaceID);
    // The nearest hit of a segment among the terrain geometry; surfaceID is 0 on a hit.
    bool LaunchRayOnTerrainStaticGeom(const Ray3& segment, uint32_t& chunk, Vector3& point, Vector3& normal,
                                      float& distance, uint8_t& surfaceID);

    // The lock of the object geometry table: particle collider queries hold it for a
    // whole particle update.
    Thread::Mutex& GetObjectGeomMutex() { return oObjectGeomMutex; }

    dxWorld* GetODEWorld() const { return pWorld; }
    dxSpace* GetODESpace() const { return pSpace; }

    // The world, space and contact group of the manager whose RunOneFrame is running;
    // null at every other moment.
    static dxWorld* pODECurrentWorld;
    static dxSpace* pODECurrentSpace;
    static dxJointGroup* pODECurrentJointGroup;

private:
    using StaticGeomTable = IntegerHashTable<ODEStaticGeom*, kMemoryCategoryDynamics>;
    using ControllerList = Array<DYNController*, kMemoryCategoryDynamics>;

    // The ODE memory hooks: blocks of the engine allocator with their size in front.
    static void InstallMemoryHooks();
    static void* AllocFunction(size_t size);
    static void* ReallocFunction(void* block, size_t oldSize, size_t newSize);
    static void FreeFunction(void* block, size_t size);

    void PublishCurrentPointers();
    static void ClearCurrentPointers();
    void RunSteps();

    // Static geometry helpers.
    // A record over the given triangles in the space, placed and turned as given;
    // null when ODE refuses (nothing logged).
    ODEStaticGeom* CreateStaticGeomRecord(Array<Vector3, kMemoryCategoryDynamics>& vertices,
                                          Array<int32_t, kMemoryCategoryDynamics>& indices, uint32_t partIndex);
    static void DestroyStaticGeomRecord(ODEStaticGeom* record);
    // The record of one subset of a collider object's mesh, filed and listed; nothing
    // when the subset yields no triangle.
    void CreateSubsetStaticGeom(Object& object, const GFXMesh& mesh, uint32_t subset,
                                Array<Vector3, kMemoryCategoryDynamics>& vertices,
                                Array<int32_t, kMemoryCategoryDynamics>& indices);
    static void PlaceStaticGeom(ODEStaticGeom& record);
    uint32_t NewStaticGeomID();

    // Ray cast helpers.
    // Aims the shared ray along the segment; false (ray untouched) when the segment is
    // not longer than 1e-6.
    bool AimRay(const Ray3& segment);
    void ResetRay();
    // The nearest hit of the segment among the records of a table (only those whose
    // material carries surfaceID, when given); null when none. distance is set to the
    // largest float once the search begins.
    const ODEStaticGeom* FindNearestHit(const StaticGeomTable& table, const Ray3& segment, Vector3& point,
                                        Vector3& normal, float& distance, const uint8_t* surfaceID);
    // The nearest contact of the aimed ray with one record's geometry, if nearer than
    // best (which it then lowers); false otherwise.
    bool CollideRay(const ODEStaticGeom& record, const double rayBox[6], float& best, Vector3& point,
                    Vector3& normal);

    Scene* pScene = nullptr;
    float fAccumulatedTime = 0.0f;
    float fFixedTimeStep = kDefaultFixedTimeStep;
    uint32_t iIterationsPerStep = kDefaultIterationsPerStep;
    ControllerList aControllers;
    ControllerList aControllersNeedingBody;
    ControllerList aControllersNeedingJoints;
    dxWorld* pWorld = nullptr;
    dxSpace* pSpace = nullptr;
    dxJointGroup* pContactGroup = nullptr;
    dxGeom* pRay = nullptr;
    StaticGeomTable hObjectStaticGeoms;
    StaticGeomTable hTerrainStaticGeoms;
    Thread::Mutex oObjectGeomMutex;
    Thread::Mutex oTerrainGeomMutex;
    static bool bLibraryInitialized;
    // The last static-geometry ID handed out by any manager: like the addresses they
    // stand for, IDs are unique across scenes, and never 0.
    static uint32_t iLastStaticGeomID;
};

} // namespace Quarrion::EngineCore
