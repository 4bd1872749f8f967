// The material layer record, newest form first; older data blocks lack the fields
// gated by the version they were written with:
//   u8 extra, u8 operator (from 6), u8 flags, String albedo map, String normal map,
//   Vector2 UV offset, Vector2 UV scale, 3 x u32 dropped (3 and older), slope range
//   values 1 to 3 (from 7) and 4 (from 8), height range (4 x f32) and softness (from
//   24), u16 relaxing iterations (from 25), the chunk list with masks (from 28), String
//   name (from 15), GFXColor colour (from 16).
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kMaterialLayerOperatorVersion = 6;
constexpr uint8_t kMaterialLayerLastSkippedWordsVersion = 3;
constexpr uint8_t kMaterialLayerSlopeVersion = 7;
constexpr uint8_t kMaterialLayerSlopeEndVersion = 8;
constexpr uint8_t kMaterialLayerHeightRangeVersion = 24;
constexpr uint8_t kMaterialLayerRelaxingVersion = 25;
constexpr uint8_t kMaterialLayerMasksVersion = 28;
constexpr uint8_t kMaterialLayerNameVersion = 15;
constexpr uint8_t kMaterialLayerColorVersion = 16;
constexpr uint8_t kMaterialLayerNewestVersion = 36;
} // namespace

TerrainMaterialLayer::TerrainMaterialLayer() = default;

TerrainMaterialLayer::~TerrainMaterialLayer()
{
    oChunks.RemoveAll();
}

bool TerrainMaterialLayer::Save(File& file)
{
    file << iExtra << iOperator << iFlags << sAlbedoMapName << sNormalMapName << vUVOffset << vUVScale;
    for (float value : aSlopeRange)
        file << value;
    for (float value : aHeightRange)
        file << value;
    file << fSoftness << iRelaxingIterations;
    oChunks.Save(file, kMaterialLayerNewestVersion >= kMaterialLayerMasksVersion);
    file << sName << oColor;
    return !file.HasWriteError();
}

bool TerrainMaterialLayer::Load(File& file, uint8_t version)
{
    file >> iExtra;
    if (version >= kMaterialLayerOperatorVersion)
        file >> iOperator;
    file >> iFlags >> sAlbedoMapName >> sNormalMapName >> vUVOffset >> vUVScale;
    if (version <= kMaterialLayerLastSkippedWordsVersion)
    {
        uint32_t dropped = 0;
        file >> dropped >> dropped >> dropped;
    }
    if (version >= kMaterialLayerSlopeVersion)
        file >> aSlopeRange[0] >> aSlopeRange[1] >> aSlopeRange[2];
    if (version >= kMaterialLayerSlopeEndVersion)
        file >> aSlopeRange[3];
    if (version >= kMaterialLayerHeightRangeVersion)
        file >> aHeightRange[0] >> aHeightRange[1] >> aHeightRange[2] >> aHeightRange[3] >> fSoftness;
    if (version >= kMaterialLayerRelaxingVersion)
        file >> iRelaxingIterations;
    if (!oChunks.Load(file, version >= kMaterialLayerMasksVersion))
        return false;
    if (version >= kMaterialLayerNameVersion)
        file >> sName;
    if (version >= kMaterialLayerColorVersion)
        file >> oColor;
    return !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
