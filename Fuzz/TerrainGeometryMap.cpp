// Reads terrain geometry map records from hostile bytes, as chunk records carry them:
// every read must end in a clean true or false, a loaded map holds size x size cells
// (or none) and samples, and the sanitizers catch any read outside the bytes. The
// bytes reach the File through the download cache's open hook.
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServedFile served(data, size, "Fuzz/GeometryMap");
    if (!served.IsOpen())
        return 0;
    File& file = served.GetFile();
    TerrainGeometryMap map;
    const bool loaded = map.Load(file);
    Check(file.GetCursor() <= file.GetStream().GetDataSize());
    Check(map.GetCellCount() == uint32_t(map.GetSize()) * map.GetSize());
    if (!loaded)
        return 0;
    // Sampling reads only the cells, whatever their values.
    (void)map.GetInterpolatedHeight(0.5f, 1.0f);
    const Vector3 normal = map.GetInterpolatedNormal(1.0f, 0.25f);
    Check(!(normal.GetSquaredLength() > 1.01f));
    map.ComputeNormals(false);
    return 0;
}
