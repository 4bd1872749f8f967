// Reads terrain mask map records from hostile bytes, as layer and modifier records
// carry them: every read ends in a clean true or false, a mask holds size x size
// values and samples within [0, 1]. The bytes reach the File through the download
// cache's open hook.
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServedFile served(data, size, "Fuzz/MaskMap");
    if (!served.IsOpen())
        return 0;
    File& file = served.GetFile();
    TerrainMaskMap mask;
    if (!mask.Load(file))
    {
        Check(mask.GetSize() == 0);
        return 0;
    }
    Check(file.GetCursor() <= file.GetStream().GetDataSize());
    for (float u : {0.0f, 0.37f, 1.0f})
    {
        const float value = mask.GetInterpolatedValue(u, 1.0f - u);
        Check(value >= 0.0f && value <= 1.0001f);
    }
    return 0;
}
