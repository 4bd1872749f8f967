// Reads terrain layer records from hostile bytes, as terrain data blocks carry them.
// The first byte picks the layer kind (material, vegetation, road), the second is the
// data block version the record is read with, the rest is the record. Every read ends
// in a clean true or false; a loaded material or vegetation layer has one mask per
// listed chunk, and a loaded road's curves are all Catmull-Rom. Loaded layers are saved
// again. The bytes reach the File through the download cache's open hook.
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedFile;

namespace
{
void CheckLayerChunks(const TerrainLayerChunks& chunks)
{
    Check(chunks.GetList().GetCount() == chunks.GetMasks().GetCount());
    for (uint32_t chunk : chunks.GetList())
        Check(chunks.GetMasks().Get(chunk) != nullptr);
}

template <typename T>
void ResaveLayer(T& layer)
{
    File file;
    file.OpenForSave("/nonexistent-quarrion-work/layer", true, 0);
    Check(layer.Save(file));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t kind = data[0] % 3;
    const uint8_t version = data[1];
    ServedFile served(data + 2, size - 2, "Fuzz/LayerRecord");
    if (!served.IsOpen())
        return 0;
    File& file = served.GetFile();
    if (kind == 0)
    {
        TerrainMaterialLayer layer;
        if (layer.Load(file, version))
        {
            CheckLayerChunks(layer.GetChunks());
            ResaveLayer(layer);
        }
    }
    else if (kind == 1)
    {
        TerrainVegetationLayer layer;
        if (layer.Load(file, version))
        {
            CheckLayerChunks(layer.GetChunks());
            ResaveLayer(layer);
        }
    }
    else
    {
        TerrainRoadLayer layer;
        if (layer.Load(file, version))
        {
            for (const Curve3& curve : layer.GetCurves())
                Check(curve.GetType() == Curve3::kCurveTypeCatmullRom);
            ResaveLayer(layer);
        }
    }
    Check(file.GetCursor() <= file.GetStream().GetDataSize());
    return 0;
}
