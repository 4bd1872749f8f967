// The frame of a scene: activation by distance and frustum, the objects' frames, the
// camera, the sensor collision pass, refreshing objects, re-initialisation and the
// preloading of a scene's resources.
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/ScenePackName.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSensorTests.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/PathSafety.h"

#include <cstdlib>

namespace Quarrion::EngineCore
{

namespace
{
// Upper limit of the reported progress while a reference is still pending, so that 1.0 can serve
// as the signal that nothing is left.
constexpr float kMaxPreloadingProgress = 0.99f;
// The kinds that fade by distance: group, light, sfx, shape, reflector, projector.
constexpr uint32_t kDistanceClippedTypes = 0x31E;
// Any one of these flags makes the camera pass measure the object's distance. An object with none
// of them is active in every frame that has a camera.
constexpr uint32_t kActivationFlags =
    Object::kFlagDistanceActivation | Object::kFlagFrustumActivation | Object::kFlagDistanceClipping;
constexpr const char* kSensorHandlerName = "onSensorCollision";

bool IsSensorObject(const Object* object)
{
    return (object->GetType() & Object::kTypeSensor) != 0;
}

// Changes the status bit and nothing else. Calling OnActivate or OnDeactivate is left to the
// caller, which has to compare the state before and after.
void SetActive(Object* object, bool active)
{
    uint32_t status = object->GetStatus();
    object->SetStatus(active ? status | Object::kStatusActive : status & ~static_cast<uint32_t>(Object::kStatusActive));
}
} // namespace

// ---------------------------------------------------------------------------------
// Frame

void Scene::RunOneFrame(float frameTime)
{
    // A paused scene still gives the sound manager its frame, while dynamics, objects, sensors and
    // ocean stand still.
    if (IsPaused())
    {
        if (pSoundManager)
            pSoundManager->RunOneFrame(frameTime);
        return;
    }
    if (pDynamicsManager)
        pDynamicsManager->RunOneFrame(frameTime);
    // Both object passes below append to this list, so it has to be emptied first. Otherwise last
    // frame's sensor objects would be tested again, and twice if they are still active.
    aSensorList.RemoveAll(false);
    if (pActiveCamera)
        RunObjectsWithCamera(frameTime);
    else
        RunObjectsWithoutCamera(frameTime);
    // Has to follow the object pass, which fills aSensorList with this frame's active sensor
    // objects.
    UpdateSensors();
    UpdateOcean(frameTime);
    if (pSoundManager)
        pSoundManager->RunOneFrame(frameTime);
}

void Scene::RunObjectsWithCamera(float frameTime)
{
    Object* camera = pActiveCamera;
    // Taken once before any object runs, so all distances in this pass are measured from the same
    // point, even if an object's frame moves the camera.
    const Vector3 eye = camera->ComputeGlobalTranslation();
    const ObjectCameraAttributes* cameraAttributes = camera->GetCameraAttributes();
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        // An object waiting for destruction gets no frame and no place in the sensor list.
        if (object->GetStatus() & Object::kStatusDestructionQueued)
            continue;
        // The camera's active state is not decided by its own distance or frustum, and its frame
        // comes after the loop. It can still enter the sensor list below.
        if (object != camera)
        {
            const bool wasActive = object->IsActive();
            bool active = true;
            const uint32_t flags = object->GetFlags();
            if (flags & kActivationFlags)
            {
                const float distance = (object->GetBoundingSphere().center - eye).GetLength();
                // An object without the frustum flag counts as inside. One with the flag counts as
                // outside when the camera has no camera attributes.
                const bool inside = !(flags & Object::kFlagFrustumActivation) ||
                                    (cameraAttributes && object->IsInFrustum(cameraAttributes->GetFrustum()));
                active = inside;
                // With both flags set, both tests must pass. The comparison is strict: with an
                // activation distance of 50, an object at 49.9 is active and one at exactly 50 is
                // not.
                if (flags & Object::kFlagDistanceActivation)
                    active = inside && distance < object->GetActivationDistance();
                // Fading is updated whatever the activation result. An object with this flag alone
                // stays active and merely has its clipping brought up to date.
                if (flags & Object::kFlagDistanceClipping)
                    object->UpdateDistanceClipping(distance, frameTime);
            }
            // The bit is written before the callbacks, so they already see the new state. They run
            // on a change only, not in every frame.
            SetActive(object, active);
            if (wasActive && !active)
                object->OnDeactivate();
            else if (!wasActive && active)
                object->OnActivate();
            if (active)
                object->RunOneFrame(frameTime, camera);
        }
        // The state is read again here because the object's callbacks or its own frame may have
        // changed it since the decision above.
        if (IsSensorObject(object) && object->IsActive())
            aSensorList.Add(object);
    }
    // The camera runs last, so its frame sees the state the other objects reached in this one.
    camera->RunOneFrame(frameTime, nullptr);
    Object* top = camera;
    // Climbs to the topmost ancestor, so that the update starts at the root of the hierarchy and
    // not at the camera, whose global position depends on its parents.
    while ((top->GetFlags() & Object::kFlagHasParent) && top->GetParent())
        top = top->GetParent();
    top->Update(true);
    // Comes after the update, so that the sector is looked up with the camera's new position.
    if (pSectorManager)
        pSectorManager->UpdateObject(camera, nullptr);
}

// With no eye to measure from, activation flags and distance clipping are ignored: each object not
// queued for destruction is made active and run.
void Scene::RunObjectsWithoutCamera(float frameTime)
{
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (object->GetStatus() & Object::kStatusDestructionQueued)
            continue;
        SetActive(object, true);
        object->RunOneFrame(frameTime, nullptr);
        if (IsSensorObject(object))
            aSensorList.Add(object);
    }
}

void Scene::UpdateOcean(float frameTime)
{
    oOcean.UpdateOcean(frameTime, pActiveCamera ? &pActiveCamera->GetTransform() : nullptr);
}

// The scene holds one reference on its active camera. Null is allowed and gives the reference up,
// after which frames take the path without a camera.
void Scene::SetActiveCamera(Object* camera)
{
    // Besides saving work, this keeps the Release below from dropping the last reference to the
    // very camera that is about to be kept.
    if (camera == pActiveCamera)
        return;
    if (pActiveCamera)
        pActiveCamera->Release();
    pActiveCamera = camera;
    if (camera)
    {
        camera->AddRef();
        // Distances from the new camera can differ greatly from the old ones, so clipping is
        // recomputed now and not left to the next frame.
        ForceDistanceClippingHardUpdate();
    }
}

// Passes a fixed time in place of the frame time. Unlike the camera pass, which tests the flag
// alone, it also requires one of the distance clipped types.
void Scene::ForceDistanceClippingHardUpdate()
{
    if (!pActiveCamera)
        return;
    const Vector3 eye = pActiveCamera->ComputeGlobalTranslation();
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if ((object->GetType() & kDistanceClippedTypes) && (object->GetFlags() & Object::kFlagDistanceClipping))
            object->UpdateDistanceClipping((object->GetBoundingSphere().center - eye).GetLength(),
                                           kHardClippingUpdateTime);
    }
}

// Objects that are already inactive are skipped, so they get no second OnDeactivate.
void Scene::DeactivateAllObjects()
{
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (!object->IsActive())
            continue;
        SetActive(object, false);
        object->OnDeactivate();
    }
}

// Works in two passes: first the objects without a parent are updated and those reporting a change
// are collected, then their sectors are refreshed. Sector lookups thus start after all the updates
// are done.
void Scene::UpdateAllObjects()
{
    // Needed even though the end of the method clears the list too, because the return without a
    // sector manager leaves it filled.
    aWorkList.RemoveAll(false);
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        if (!(object->GetFlags() & Object::kFlagHasParent) && object->Update(false))
            aWorkList.Add(object);
    }
    if (!pSectorManager)
        return;
    for (Object* object : aWorkList)
    {
        pSectorManager->UpdateObject(object, nullptr);
        // Sub-objects have a parent and so were not collected themselves, yet their sectors may
        // change when the group moves.
        if (ObjectGroupAttributes* group = object->GetGroupAttributes())
            for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
                pSectorManager->UpdateObject(group->GetSubObjectAt(i), nullptr);
    }
    aWorkList.RemoveAll(false);
}

// Covers every object, children included, whether or not it changed, where UpdateAllObjects
// follows only the roots that report a change.
void Scene::ForceUpdateAllObjectsSectors()
{
    if (!pSectorManager)
        return;
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
        pSectorManager->UpdateObject(*hObjects.GetAt(i), nullptr);
}

void Scene::Reinit()
{
    Log::MessageF(kLogCategoryLoadSave, "Reinitializing scene '%s'", sName.GetBuffer());
    // Objects are reset before the dynamics and sound managers, and each one's sector is refreshed
    // straight after its own reset.
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        object->Reinit();
        if (pSectorManager)
            pSectorManager->UpdateObject(object, nullptr);
    }
    if (pDynamicsManager)
        pDynamicsManager->Reinit();
    if (pSoundManager)
        pSoundManager->Reinit();
    Log::MessageF(kLogCategoryNone, "Scene '%s' reinitialized", sName.GetBuffer());
}

// ---------------------------------------------------------------------------------
// Sensors

int SensorObject_SortFunc(const void* a, const void* b)
{
    // qsort hands over the addresses of the array's elements, which are themselves Object
    // pointers, hence the double dereference. The keys are compared rather than subtracted: 1.2
    // and 1.5 differ by less than one, which as an int would be 0.
    const float ka = SceneSensorTests::ComputeNearDistance(**static_cast<Object* const*>(a));
    const float kb = SceneSensorTests::ComputeNearDistance(**static_cast<Object* const*>(b));
    // Equal keys compare equal, as the sort requires of a comparison.
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

void Scene::UpdateSensors()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    // The pass has no result other than messages, so without a message manager there is nothing to
    // do.
    if (!game || !game->GetMessageManager() || aSensorList.GetCount() == 0)
        return;
    // Sorting by near distance is what allows the inner loop to stop early; the break below would
    // miss pairs in an unsorted list.
    std::qsort(aSensorList.GetItems(), aSensorList.GetCount(), sizeof(Object*), &SensorObject_SortFunc);
    const uint32_t count = aSensorList.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* first = aSensorList[i];
        const float reach = SceneSensorTests::ComputeFarDistance(*first);
        // Starting after i visits each pair once and keeps an object from being tested against
        // itself.
        for (uint32_t j = i + 1; j < count; ++j)
        {
            Object* second = aSensorList[j];
            // Later objects begin at least as far away, so none of them can overlap either. If
            // first spans 2 to 5 and the following near distances are 3, 5, 6 and 9, then 3 and 5
            // are tested and 6 ends the loop.
            if (reach < SceneSensorTests::ComputeNearDistance(*second))
                break;
            // Rejects the whole pair before the sensor by sensor loops, whose cost is the product
            // of both sensor counts.
            if (!SceneSensorTests::ArePairCandidates(*first, *second, pSectorManager))
                continue;
            // Used without a null check, relying on the list holding only objects with the sensor
            // type bit.
            const ObjectSensorAttributes* a = first->GetSensorAttributes();
            const ObjectSensorAttributes* b = second->GetSensorAttributes();
            for (uint32_t s = 0; s < a->GetSensorCount(); ++s)
            {
                if (!SceneSensorTests::TakesPart(a->GetSensorAt(s)))
                    continue;
                for (uint32_t u = 0; u < b->GetSensorCount(); ++u)
                {
                    if (!SceneSensorTests::TakesPart(b->GetSensorAt(u)) ||
                        !SceneSensorTests::AreSensorsTouching(*first, s, *second, u))
                        continue;
                    const uint8_t firstID = a->GetSensorAt(s).iID;
                    const uint8_t secondID = b->GetSensorAt(u).iID;
                    // Each side is told from its own point of view, its own sensor first. Every
                    // touching pair of sensors posts separately, so two objects touching through
                    // three pairs cause six calls.
                    PostSensorCollision(first, firstID, second, secondID);
                    PostSensorCollision(second, secondID, first, firstID);
                }
            }
        }
    }
}

void Scene::PostSensorCollision(Object* object, uint8_t sensorID, Object* other, uint8_t otherSensorID)
{
    AIController* controller = object->GetAIController();
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!controller || !messages)
        return;
    // An object can run several AI models, and each enabled one with a suitable handler gets its
    // own message.
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        AIModel* model = instance ? instance->GetModel() : nullptr;
        if (!model || !instance->IsEnabled())
            continue;
        const AIHandler* handler = model->GetHandler(kSensorHandlerName);
        // All the filtering is done before the first push, so no arguments are left behind without
        // a message to carry them.
        if (!handler || handler->IsCustom())
            continue;
        // The order is part of the contract with the script: handler name, own sensor ID, other
        // object, other sensor ID. The IDs fit in 8 bits, so the conversion to float is exact.
        messages->PushMessageArgument(kSensorHandlerName);
        messages->PushMessageArgument(static_cast<float>(sensorID));
        messages->PushMessageArgument(other);
        messages->PushMessageArgument(static_cast<float>(otherSensorID));
        messages->SendAIMessage(object, model->GetLuaName().GetBuffer(), MessageManager::kAIMessageTypeObjectEvent);
    }
}

// ---------------------------------------------------------------------------------
// Preloading

bool Scene::StartPreloading()
{
    if (IsLoaded())
        return false;
    File file;
    unsigned char version = 0;
    // Checked before StopPreloading, so a scene file that fails here leaves an earlier preload as
    // it was.
    if (!OpenForLoadAndCheckHeader(file, version))
        return false;
    // An earlier preload of this scene gives its references back first.
    StopPreloading();
    bool result = LoadReferencedResources(file, version);
    aPreloadedResources.Grow(aPendingPreloads.GetCount());
    file.Close();
    return result;
}

bool Scene::BuildPreloadPath(const ResourceRef& reference, String& path)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    Resource::Type type = static_cast<Resource::Type>(reference.eType);
    // A path can be built only if the type has exactly one extension; with several, the file's
    // name is not known in advance. The caller then goes straight to the resource factory.
    if (!factory || type < 1 || type >= Resource::kTypeCount || factory->GetExtensionCount(type) != 1)
        return false;
    String relative = kernel->GetPackName() + factory->GetResourcesDirectory() + factory->GetDirectory(type) +
                      reference.sName + String(".") + factory->GetExtension(type);
    // The check covers the relative part, which includes the name from the reference, before the
    // work path is put in front. The output path is written on success only.
    if (!Platform::IsSafeRelativePath(relative.GetBuffer()))
        return false;
    path = kernel->GetWorkPath() + relative;
    return true;
}

// Meant to be called repeatedly: one call settles at most one pending reference, or returns early
// while its file is being read, and reports the progress either way.
float Scene::StepPreloading()
{
    uint32_t count = aPendingPreloads.GetCount();
    if (count == 0)
        return GetPreloadingStatus();
    ScenePackName packName(sName);
    // Taken from the end, so that removing it shifts no other entry. This refers into the array
    // itself and must not be used after the RemoveAt below.
    const ResourceRef& reference = aPendingPreloads[count - 1];
    // Types read from one known file go through the file manager first, so that the
    // resource factory later finds the bytes in memory.
    String path;
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    if (manager && BuildPreloadPath(reference, path))
    {
        // Nothing is changed while the read is under way, so the next call comes back to the same
        // reference.
        if (manager->IsFilePreloading(path))
            return GetPreloadingStatus();
        FileManager::FileEntry* entry = manager->GetPreloadedFile(path);
        bool ready = entry && !entry->bInvalid && entry->IsReady();
        // The file is asked for once: a file the precache cannot keep (missing, too
        // large) is then loaded straight away rather than asked for forever.
        if (!ready && !bPreloadRequested)
        {
            // Once this has returned true, later calls wait for the read to end and then go on to
            // the factory, whether or not the file turned out ready.
            bPreloadRequested = manager->PreloadFile(path);
            return GetPreloadingStatus();
        }
    }
    // The flag speaks for the last pending reference alone. It is cleared before moving on so that
    // the next one gets a request of its own.
    bPreloadRequested = false;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource::Type type = static_cast<Resource::Type>(reference.eType);
    bool known = type >= 1 && type < Resource::kTypeCount;
    Resource* resource = factory && known ? factory->GetResource(type, reference.sName) : nullptr;
    // The array takes over the reference obtained from the factory, and StopPreloading releases
    // it. If the array cannot store it, it is given back here.
    if (resource && aPreloadedResources.Add(resource) == Array<Resource*>::kInvalidIndex)
        resource->Release();
    // Removed even if no resource came back, so that one failing entry cannot hold up the rest.
    aPendingPreloads.RemoveAt(count - 1, 1);
    return GetPreloadingStatus();
}

// Drops the preloaded references and the queue together. Clearing the flag keeps the first
// reference of a later preload from being taken as already requested.
void Scene::StopPreloading()
{
    for (Resource* resource : aPreloadedResources)
        resource->Release();
    aPreloadedResources.RemoveAll(true);
    aPendingPreloads.RemoveAll(true);
    bPreloadRequested = false;
}

float Scene::GetPreloadingStatus() const
{
    uint32_t pending = aPendingPreloads.GetCount();
    // An empty queue counts as complete, also when no preload was ever started. It also keeps the
    // divisor below from being zero.
    if (IsLoaded() || pending == 0)
        return 1.0f;
    uint32_t done = aPreloadedResources.GetCount();
    // With 3 resources held and 1 pending this gives 0.75; with 199 and 1 it gives 0.995, which is
    // cut to 0.99. Entries that failed to load are in neither count.
    float status = static_cast<float>(done) / static_cast<float>(done + pending);
    return status < kMaxPreloadingProgress ? status : kMaxPreloadingProgress;
}

} // namespace Quarrion::EngineCore
