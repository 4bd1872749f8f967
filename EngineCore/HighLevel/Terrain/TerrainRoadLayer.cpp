// The road layer record (road layers exist from data block version 32 on):
//   String name, u8 extra, u8 flags, String first and second stored names, f32 stored
//   value, GFXColor colour, f32 inner and outer widths (from 35), u16 curve count, per
//   curve u8 type, u16 point count and the Vector3 points, u16 key count and the u16
//   keys.
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kRoadLayerWidthsVersion = 35;
// A curve's type byte and point count; a point's three floats.
constexpr uint32_t kRoadCurveMinimumBytes = 3;
constexpr uint32_t kRoadPointBytes = 12;

bool IsRoadCountInSection(File& file, uint32_t count, uint32_t bytesEach)
{
    if (!file.IsDamaged() && uint64_t(count) * bytesEach <= file.GetBytesLeftInSection())
        return true;
    Log::Warning(kLogCategoryLoadSave, "Terrain road layer record is truncated.");
    return false;
}
} // namespace

TerrainRoadLayer::~TerrainRoadLayer()
{
    aKeys.RemoveAll(true);
    aCurves.RemoveAll(true);
}

bool TerrainRoadLayer::Save(File& file)
{
    file << sName << iExtra << iFlags << aStoredNames[0] << aStoredNames[1] << fStoredValue << oColor << fInnerWidth
         << fOuterWidth;
    file << uint16_t(aCurves.GetCount());
    for (const Curve3& curve : aCurves)
    {
        file << uint8_t(curve.GetType()) << uint16_t(curve.GetPointCount());
        for (uint32_t p = 0; p < uint16_t(curve.GetPointCount()); ++p)
            file << curve.GetPointAt(p);
    }
    file << uint16_t(aKeys.GetCount());
    for (uint32_t key : aKeys)
        file << uint16_t(key);
    return !file.HasWriteError();
}

bool TerrainRoadLayer::Load(File& file, uint8_t version)
{
    file >> sName >> iExtra >> iFlags >> aStoredNames[0] >> aStoredNames[1] >> fStoredValue >> oColor;
    if (version >= kRoadLayerWidthsVersion)
        file >> fInnerWidth >> fOuterWidth;
    uint16_t curveCount = 0;
    file >> curveCount;
    if (!IsRoadCountInSection(file, curveCount, kRoadCurveMinimumBytes))
        return false;
    const uint32_t first = aCurves.AddEmpty(curveCount, true);
    if (first == Array<Curve3>::kInvalidIndex)
    {
        Log::Error(kLogCategoryLoadSave, "Not enough memory to load a terrain road layer.");
        return false;
    }
    for (uint32_t c = 0; c < curveCount; ++c)
    {
        Curve3& curve = aCurves[first + c];
        uint8_t storedType = 0;
        uint16_t pointCount = 0;
        file >> storedType >> pointCount;
        curve.SetType(Curve3::kCurveTypeCatmullRom);
        if (!IsRoadCountInSection(file, pointCount, kRoadPointBytes))
            return false;
        for (uint32_t p = 0; p < pointCount; ++p)
        {
            Vector3 point;
            file >> point;
            curve.AddPoint(point);
        }
    }
    uint16_t keyCount = 0;
    file >> keyCount;
    if (!IsRoadCountInSection(file, keyCount, 2))
        return false;
    for (uint32_t k = 0; k < keyCount; ++k)
    {
        uint16_t key = 0;
        file >> key;
        aKeys.Add(key);
    }
    return !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
