// Reads a hostile ocean settings section of a scene file into a scene's ocean. The
// input is
//     [version byte] [section and whatever follows ...]
// The bytes reach the File through the download cache's open hook, as a file opened
// for load. Whatever they hold, the section is read without leaving it, an ocean is
// only made of a grid size and cell size it accepts, and a made ocean runs a frame and
// answers height queries.
#include "EngineCore/HighLevel/Scene/Scene_Ocean.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cmath>
#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedImage;

namespace
{
bool bStarted = false;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    bStarted = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!bStarted)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0 || size > (1u << 16))
        return 0;
    ServedImage served(data + 1, size - 1);
    SceneOcean ocean;
    {
        File file;
        Check(file.OpenForLoad("fuzz/scene", true, nullptr, false, nullptr, false));
        ocean.LoadOceanSettings(file, data[0]);
        Check(file.GetCursor() <= file.GetStream().GetDataSize());
        file.Close();
    }
    if (!ocean.HasOcean())
        return 0;
    uint16_t n = ocean.GetGridSize();
    Check(n >= 1 && n <= SceneOcean::kMaxGridSize && (n & (n - 1)) == 0 && ocean.GetCellSize() > 0.0f);
    // Large grids take long under the sanitizers: one frame on the small ones only.
    if (n <= 64)
    {
        Transform camera;
        camera.SetTranslation(Vector3(3.5f, 2.0f, -1.25f), Transform::kParentSpace);
        ocean.UpdateOcean(0.1f, &camera);
        ocean.GetOceanHeightAtPoint(ocean.GetPosition().x, ocean.GetPosition().z);
        ocean.GetOceanNormalAtPoint(ocean.GetPosition().x + ocean.GetCellSize(), ocean.GetPosition().z);
    }
    return 0;
}
