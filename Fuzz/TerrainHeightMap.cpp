// Reads height map files (.hmp) from hostile bytes: Load ends in a clean true or false,
// a loaded map holds exactly width x height values and samples anywhere inside it, and
// a failed load leaves the map as it was. The bytes reach the File through the download
// cache's open hook.
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedImage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Quarrion::Fuzz::StartKernelServingImagesOnce();
    if (size > (1u << 20))
        return 0;
    ServedImage served(data, size);
    TerrainHeightMap* map = nullptr;
    if (!TerrainHeightMap::Create(&map))
        return 0;
    map->SetName(String("Fuzz"));
    const bool loaded = map->Load();
    Check(map->GetValueCount() == uint32_t(map->GetWidth()) * map->GetHeight());
    if (loaded)
    {
        for (float u : {0.0f, 0.5f, 1.0f})
            (void)map->GetInterpolatedValue(u, 1.0f - u);
        float lowest = 0.0f, highest = 0.0f;
        map->FindValueRange(lowest, highest);
    }
    else
        Check(map->GetValueCount() == 0);
    map->Release();
    return 0;
}
