// Reads terrain chunk records from hostile bytes, as terrain data blocks carry them.
// The first byte is the data block version the record is read with, the rest is the
// record. Every read ends in a clean true or false; a loaded chunk has no modified bit
// and its geometry map holds size x size cells; sorting its anchors for a camera puts
// them farthest first (when their keys are numbers). The bytes reach the File through the download cache's open
// hook.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cmath>
#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t version = data[0];
    ServedFile served(data + 1, size - 1, "Fuzz/ChunkRecord");
    if (!served.IsOpen())
        return 0;
    File& file = served.GetFile();
    TerrainChunk chunk;
    if (Object* object = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeShape, 0))
    {
        chunk.SetObject(object);
        object->Release();
    }
    const bool loaded = chunk.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetDataSize());
    const TerrainGeometryMap& map = chunk.GetGeometryMap();
    Check(map.GetCellCount() == uint32_t(map.GetSize()) * map.GetSize());
    if (!loaded)
        return 0;
    Check((chunk.GetFlags() & TerrainChunk::kFlagAllModified) == 0);
    const Vector3 camera(1.0f, 2.0f, 3.0f);
    for (uint32_t e = 0; e < chunk.GetVegetationInfos().GetCount(); ++e)
    {
        chunk.UpdateVegetationLayer(camera, e);
        const auto& anchors = chunk.GetVegetationInfos().GetAt(e)->aAnchors;
        // Keys that are not numbers (from positions that are not) have no order.
        bool ordered = true;
        for (const TerrainChunk::EntityAnchor& anchor : anchors)
            ordered = ordered && std::isfinite(anchor.fSortKey);
        for (uint32_t a = 1; ordered && a < anchors.GetCount(); ++a)
            Check(!(anchors[a - 1].fSortKey < anchors[a].fSortKey));
    }
    return 0;
}
