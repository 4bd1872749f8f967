// Reads game files from hostile bytes, as a damaged or forged file in a pack, the
// download cache or below the work path would present them. The bytes reach the File
// through the download cache's open hook under whatever path is asked for, so the AI
// model, object model and scene files the game names read the same bytes: a game is
// loaded, reloaded and dropped, and a scene reads its header and list of referenced
// resources, preloads them to the end and loads. Every read must end with a clean true or
// false; the sanitizers catch any read outside the bytes, and the allocation checks
// any count that drives a loop or a reservation past them.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fuzz/Support/FuzzImage.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

using namespace Quarrion::EngineCore;

namespace
{
using Quarrion::Fuzz::ServedImage;
} // namespace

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

    Game* game = new Game();
    game->SetName(String("Fuzz"));
    if (game->Load())
    {
        game->LoadAllReferencedScenes();
        game->Reload();
    }
    game->Release();

    if (Scene* scene = Kernel::GetInstance()->GetSceneFactory()->GetScene(String("Fuzz")))
    {
        // The preload is stepped to its end, as the game's frames do, with the file
        // manager's results collected between steps; a bound on time keeps a file
        // naming very many resources from stalling the run.
        if (scene->StartPreloading())
        {
            FileManager* manager = Kernel::GetInstance()->GetFileManager();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (scene->GetPendingPreloadCount() > 0 && std::chrono::steady_clock::now() < end)
            {
                scene->StepPreloading();
                if (manager)
                    manager->Update();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        scene->StopPreloading();
        scene->Load();
        scene->Release();
    }
    return 0;
}
