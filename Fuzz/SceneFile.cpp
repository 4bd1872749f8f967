// Reads scene files from hostile bytes, as a damaged or forged file in a pack, the
// download cache or below the work path would present them. The bytes reach the File
// through the download cache's open hook under whatever path is asked for: a scene
// preloads what the file's list names, loads, and, when it loaded, runs a frame and
// answers queries. Every read must end with a clean true or false; the sanitizers catch
// any read outside the bytes, and the allocation checks any count that drives a loop or
// a reservation past them.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedImage;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ServedImage served(data, size);
    Scene* scene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("Fuzz"));
    Check(scene != nullptr);
    if (scene->StartPreloading())
    {
        // Bounded: a pending entry may wait for a file that never arrives.
        for (int step = 0; step < 64 && scene->GetPendingPreloadCount() > 0; ++step)
            scene->StepPreloading();
        scene->StopPreloading();
    }
    if (scene->Load())
    {
        Check(scene->IsLoaded());
        // Every member sits under its own ID.
        Check(scene->CheckIntegrity(false));
        scene->RunOneFrame(0.02f);
        Array<Object*> found;
        scene->SearchCollidingObjects(Object::kTypeAny, Ray3(Vector3(-50, 0, 0), Vector3(50, 0, 0)), found);
        Object* hit = nullptr;
        float distance = 0.0f;
        uint8_t id = 0;
        scene->GetFirstHitSensorObject(Ray3(Vector3(0, -50, 0), Vector3(0, 50, 0)), hit, distance, id);
        scene->ComputeBoundingSphere(Object::kTypeAny, true);
        Check(scene->SearchSaveableObjectCount(Object::kTypeAny) <= scene->GetObjectCount());
    }
    else
        Check(scene->GetObjectCount() == 0);
    scene->Release();
    return 0;
}
