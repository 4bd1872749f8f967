#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

bool SceneDynamicsManager::bLibraryInitialized = false;
uint32_t SceneDynamicsManager::iLastStaticGeomID = 0;
dxWorld* SceneDynamicsManager::pODECurrentWorld = nullptr;
dxSpace* SceneDynamicsManager::pODECurrentSpace = nullptr;
dxJointGroup* SceneDynamicsManager::pODECurrentJointGroup = nullptr;

namespace
{

// Blocks handed to ODE carry their size in a header in front; 16 bytes keep the
// block as aligned as the allocator's own, which ODE's doubles need.
constexpr size_t kHookHeaderSize = 16;
constexpr size_t kLargestHookBlock = 0xFFFFFFFFu - kHookHeaderSize;
// Steps shorter than this could never drain a frame's time in float arithmetic.
constexpr float kMinimumFixedTimeStep = 1e-4f;

} // namespace

// Process-wide start and stop.

bool SceneDynamicsManager::Init()
{
    KernelTrace::Record("SceneDynamicsManager::Init");
    if (!bLibraryInitialized)
    {
        InstallMemoryHooks();
        bLibraryInitialized = dInitODE2(0) != 0;
    }
    return bLibraryInitialized;
}

void SceneDynamicsManager::Shutdown()
{
    KernelTrace::Record("SceneDynamicsManager::Shutdown");
    if (!bLibraryInitialized)
        return;
    dCloseODE();
    bLibraryInitialized = false;
}

void SceneDynamicsManager::PrintODEConfiguration()
{
    Log::Message(kLogCategoryDebug, "ODE Configuration :");
    const char* configuration = dGetConfiguration();
    if (!configuration)
        return;
    const char* start = configuration;
    for (const char* c = configuration;; ++c)
    {
        if (*c != ' ' && *c != '\0')
            continue;
        const size_t length = static_cast<size_t>(c - start);
        // The piece after the last space is logged only when it is not empty.
        if (*c == ' ' || length > 0)
        {
            String piece;
            piece.AddData(static_cast<uint32_t>(length), start);
            Log::Message(kLogCategoryDebug, piece.GetBuffer());
        }
        if (*c == '\0')
            break;
        start = c + 1;
    }
}

// Memory hooks.

void SceneDynamicsManager::InstallMemoryHooks()
{
    dSetAllocHandler(AllocFunction);
    dSetReallocHandler(ReallocFunction);
    dSetFreeHandler(FreeFunction);
}

void* SceneDynamicsManager::AllocFunction(size_t size)
{
    if (size == 0 || size > kLargestHookBlock)
        return nullptr;
    const uint32_t blockSize = static_cast<uint32_t>(size + kHookHeaderSize);
    auto* block = static_cast<uint8_t*>(Memory::OptimizedMalloc(blockSize, kMemoryCategoryDynamics, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kHookHeaderSize;
}

void* SceneDynamicsManager::ReallocFunction(void* block, size_t oldSize, size_t newSize)
{
    void* newBlock = nullptr;
    if (newSize != 0)
    {
        newBlock = AllocFunction(newSize);
        if (!newBlock)
            return nullptr;
    }
    if (block)
    {
        if (newBlock)
            std::memcpy(newBlock, block, oldSize < newSize ? oldSize : newSize);
        FreeFunction(block, oldSize);
    }
    return newBlock;
}

void SceneDynamicsManager::FreeFunction(void* block, size_t /*size*/)
{
    if (!block)
        return;
    uint8_t* start = static_cast<uint8_t*>(block) - kHookHeaderSize;
    size_t size;
    std::memcpy(&size, start, sizeof size);
    Memory::OptimizedFree(start, static_cast<uint32_t>(size + kHookHeaderSize));
}

// Life of a manager.

SceneDynamicsManager::SceneDynamicsManager()
{
    InstallMemoryHooks();
    pWorld = dWorldCreate();
    if (!pWorld)
        return;
    dWorldSetContactSurfaceLayer(pWorld, 0.001);
    dWorldSetGravity(pWorld, 0, -9.81, 0);
    dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
    dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
    dWorldSetAutoDisableTime(pWorld, 0.1);
    dWorldSetAutoDisableSteps(pWorld, 0);
    pSpace = dHashSpaceCreate(nullptr);
    // Cells of at least one unit: with ODE's default of an eighth, a small geometry a
    // few hundred million units out already overflows the space's int bounds.
    if (pSpace)
        dHashSpaceSetLevels(pSpace, kHashSpaceMinLevel, kHashSpaceMaxLevel);
    pContactGroup = dJointGroupCreate(0);
    pRay = dCreateRay(pSpace, 0);
    if (pRay)
        ResetRay();
}

SceneDynamicsManager::~SceneDynamicsManager()
{
    // Bodies and joints die with the world: controllers still in the scene let theirs
    // go first, and make them again in whatever world they step next.
    if (UpdateObjectCaches())
        for (DYNController* controller : aControllers)
            controller->Reinit();
    Clear();
    // Object geometry normally leaves with its collider objects; whatever is left goes
    // with the space it lives in.
    for (uint32_t i = 0; i < hObjectStaticGeoms.GetCount(); ++i)
    {
        ODEStaticGeom* record = *hObjectStaticGeoms.GetAt(i);
        Object* object = record->pObject;
        DestroyStaticGeomRecord(record);
        if (!object)
            continue;
        if (ObjectColliderAttributes* collider = object->GetColliderAttributes())
            collider->RemoveSceneStaticGeomID(*hObjectStaticGeoms.GetKeyAt(i));
        object->Release();
    }
    hObjectStaticGeoms.RemoveAll(true);
    if (pRay)
        dGeomDestroy(pRay);
    if (pContactGroup)
        dJointGroupDestroy(pContactGroup);
    if (pSpace)
        dSpaceDestroy(pSpace);
    if (pWorld)
        dWorldDestroy(pWorld);
}

void SceneDynamicsManager::SetFixedTimeStep(float seconds)
{
    if (!(seconds >= kMinimumFixedTimeStep) || !std::isfinite(seconds))
    {
        Log::WarningF(kLogCategoryDebug, "Dynamics time step %g refused: it must be at least %g s",
                      static_cast<double>(seconds), static_cast<double>(kMinimumFixedTimeStep));
        return;
    }
    fFixedTimeStep = seconds;
}

void SceneDynamicsManager::SetIterationsPerStep(uint32_t iterations)
{
    iIterationsPerStep = iterations == 0 ? 1 : (iterations > 100 ? 100 : iterations);
}

void SceneDynamicsManager::Clear()
{
    aControllers.RemoveAll(true);
    aControllersNeedingBody.RemoveAll(true);
    aControllersNeedingJoints.RemoveAll(true);
    ODEClearSceneStaticGeom();
}

void SceneDynamicsManager::Reinit()
{
    aControllers.RemoveAll(true);
    aControllersNeedingBody.RemoveAll(true);
    aControllersNeedingJoints.RemoveAll(true);
    ODERebuildSceneStaticGeom();
    fAccumulatedTime = 0.0f;
    fFixedTimeStep = kDefaultFixedTimeStep;
    iIterationsPerStep = kDefaultIterationsPerStep;
}

bool SceneDynamicsManager::Save(File& file)
{
    file << static_cast<uint8_t>(1);
    return true;
}

bool SceneDynamicsManager::Load(File& file)
{
    uint8_t ignored = 0;
    file >> ignored;
    return true;
}

bool SceneDynamicsManager::SearchReferencedResources(uint32_t /*type*/, Array<ResourceRef>& /*references*/,
                                                     bool /*onlyModified*/) const
{
    return false;
}

// The frame step.

void SceneDynamicsManager::PublishCurrentPointers()
{
    pODECurrentWorld = pWorld;
    pODECurrentSpace = pSpace;
    pODECurrentJointGroup = pContactGroup;
}

void SceneDynamicsManager::ClearCurrentPointers()
{
    pODECurrentWorld = nullptr;
    pODECurrentSpace = nullptr;
    pODECurrentJointGroup = nullptr;
}

void SceneDynamicsManager::RunOneFrame(float frameTime)
{
    if (!pWorld || !pSpace || !pContactGroup || !(frameTime > 0.001f))
        return;
    PublishCurrentPointers();
    fAccumulatedTime += frameTime < kMaxFrameTime ? frameTime : kMaxFrameTime;
    if (fAccumulatedTime < fFixedTimeStep)
    {
        ClearCurrentPointers();
        return;
    }
    if (!UpdateObjectCaches())
    {
        // No dynamic object: time must not pile up until one arrives.
        fAccumulatedTime = 0.0f;
        ClearCurrentPointers();
        return;
    }
    UpdateObjectsBeforeODE();
    RunSteps();
    UpdateObjectsAfterODE(fAccumulatedTime / fFixedTimeStep);
    ClearCurrentPointers();
}

void SceneDynamicsManager::RunSteps()
{
    while (fAccumulatedTime >= fFixedTimeStep)
    {
        const float step = fFixedTimeStep;
        UpdateObjectsJustBeforeODE(step);
        dSpaceCollide(pSpace, nullptr, ODENearCollisionCallback);
        dWorldSetQuickStepNumIterations(pWorld, static_cast<int>(iIterationsPerStep));
        dWorldQuickStep(pWorld, step);
        dJointGroupEmpty(pContactGroup);
        UpdateObjectsJustAfterODE(step);
        fAccumulatedTime -= step;
    }
}

bool SceneDynamicsManager::UpdateObjectCaches()
{
    aControllers.RemoveAll(false);
    aControllersNeedingBody.RemoveAll(false);
    aControllersNeedingJoints.RemoveAll(false);
    if (!pScene)
        return false;
    // The scene's table of objects with a dynamics controller, in its key order.
    const auto& objects =
        pScene->GetFastAccessCache().aTables[Scene::ObjectFastAccessCache::kControllerTableDynamics];
    for (uint32_t i = 0; i < objects.GetCount(); ++i)
    {
        Object* object = *objects.GetAt(i);
        DYNController* controller = object ? object->GetDYNController() : nullptr;
        if (!controller)
            continue;
        aControllers.Add(controller);
        if (controller->GetChanges() & DYNController::kChangeBodyShape)
            aControllersNeedingBody.Add(controller);
        if (controller->GetChanges() & DYNController::kChangeJoints)
            aControllersNeedingJoints.Add(controller);
    }
    return aControllers.GetCount() != 0;
}

void SceneDynamicsManager::UpdateObjectsBeforeODE()
{
    for (DYNController* controller : aControllersNeedingBody)
        controller->CreateODEBody(pWorld, pSpace);
    for (DYNController* controller : aControllersNeedingJoints)
        controller->CreateODEJoints(pWorld, pSpace);
    for (DYNController* controller : aControllers)
        controller->UpdateBeforeODE(fFixedTimeStep);
}

void SceneDynamicsManager::UpdateObjectsJustBeforeODE(float step)
{
    for (DYNController* controller : aControllers)
        controller->StepBeforeODE(step);
}

void SceneDynamicsManager::UpdateObjectsJustAfterODE(float step)
{
    for (DYNController* controller : aControllers)
        controller->StepAfterODE(step);
}

void SceneDynamicsManager::UpdateObjectsAfterODE(float fraction)
{
    for (DYNController* controller : aControllers)
        controller->UpdateAfterODE(fraction);
}

} // namespace Quarrion::EngineCore
