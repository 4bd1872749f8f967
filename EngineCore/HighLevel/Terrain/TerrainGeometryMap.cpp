#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

namespace Quarrion::EngineCore
{

bool TerrainGeometryMap::SetSize(uint8_t size)
{
    if (size == iSize)
        return true;
    aCells.RemoveAll(true);
    iSize = 0;
    const uint32_t count = uint32_t(size) * size;
    if (count != 0 && aCells.AddEmpty(count, true) == Array<Cell>::kInvalidIndex)
    {
        aCells.RemoveAll(true);
        return false;
    }
    iSize = size;
    return true;
}

void TerrainGeometryMap::SetHeight(uint8_t i, uint8_t j, float height)
{
    if (i < iSize && j < iSize)
        aCells[uint32_t(j) * iSize + i].fHeight = height;
}

} // namespace Quarrion::EngineCore
