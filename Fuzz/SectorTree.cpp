// Reads sector sections from hostile bytes, as a damaged or forged scene file would
// present them (the first byte gives the scene version the section is read for), then
// runs the lookups the scene, the renderer and the sensors run on the tree. A loaded
// tree must keep every parent before and every child after its sector; the sanitizers
// catch any read outside the bytes or the sector array.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data + 1, size - 1);
    File file;
    if (!file.OpenForLoad("Fuzz.sectors", true, "", false, nullptr, false))
        return 0;
    Scene* scene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene();
    Check(scene != nullptr);
    SceneSectorManager& sectors = *scene->GetSectorManager();
    sectors.Load(file, data[0]);
    const uint32_t count = sectors.GetSectorCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const SceneSectorManager::Sector& sector = sectors.GetSectorAt(i);
        Check(i == 0 ? sector.iParent == -1 : (sector.iParent >= 0 && uint32_t(sector.iParent) < i));
        for (int32_t child : {sector.iFirstChild, sector.iSecondChild})
            Check(child == -1 || (child > int32_t(i) && uint32_t(child) < count));
    }
    const Vector3 points[] = {Vector3(), Vector3(-1e6f, 0, 1e6f), Vector3(3.5f, 1.0f, -2.25f), Vector3(16, 16, 16)};
    for (const Vector3& point : points)
    {
        const int32_t found = sectors.FindSector(point);
        Check(found == -1 || uint32_t(found) < count);
    }
    for (int32_t a = -1; a < int32_t(count) && a < 8; ++a)
        for (int32_t b = -1; b < int32_t(count) && b < 8; ++b)
        {
            sectors.AreSectorsOverlapping(a, b);
            sectors.IsSectorVisible(a, b);
        }
    scene->Release();
    return 0;
}
