// Reads a hostile options block of a game file into a game. The input is
//     [version byte] [block and whatever follows ...]
// The bytes reach the File through the download cache's open hook, as a file opened
// for load. Whatever they hold, the block is read without leaving its section, the
// options read are applied to the devices and the renderer, and the cursor ends inside
// the image.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzDevice.h"
#include "Fuzz/Support/FuzzGame.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedImage;

namespace
{
Game* pGame = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    // The device is up so that the main renderer and its managers take the options.
    Quarrion::Fuzz::OpenOffscreenDevice();
    pGame = Quarrion::Fuzz::GetEmptyGame("Fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pGame)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0 || size > (1u << 20))
        return 0;
    ServedImage served(data + 1, size - 1);
    {
        File file;
        Check(file.OpenForLoad("fuzz/game", true, nullptr, false, nullptr, false));
        pGame->LoadOptionsData(file, data[0]);
        Check(file.GetCursor() <= file.GetStream().GetDataSize());
        file.Close();
    }
    return 0;
}
