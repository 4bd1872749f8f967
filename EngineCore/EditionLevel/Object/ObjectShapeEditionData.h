#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// A shape object's editor settings: whether it uses custom lightmap texture
// coordinates, the custom lightmap size, and one record per level of detail. Owned by
// the object's ObjectEditionData and saved in the object's edition section.
class ObjectShapeEditionData
{
public:
    enum Flags : uint32_t
    {
        kFlagCustomLightmapTexCoords = 0x1,
    };

    struct LODSetting
    {
        uint8_t iScreenSize = 127;
        uint8_t iFactor = 127;
    };

    ObjectShapeEditionData() = default;
    ~ObjectShapeEditionData() { aLODSettings.RemoveAll(true); }
    ObjectShapeEditionData(const ObjectShapeEditionData&) = delete;
    ObjectShapeEditionData& operator=(const ObjectShapeEditionData&) = delete;

    // Version 3: u8 count, the records, u32 flags, u16 width, u16 height. True.
    bool Save(File& file) const;
    // Any version: the records (appended) from version 2, the rest from version 3.
    // False when the file ran out.
    bool Load(File& file);
    // Takes the other's records, flags and lightmap size. True.
    bool Copy(const ObjectShapeEditionData& other);

    bool UseCustomLightmapTexCoords() const { return (iFlags & kFlagCustomLightmapTexCoords) != 0; }
    void SetCustomLightmapTexCoords(bool use)
    {
        iFlags = use ? (iFlags | kFlagCustomLightmapTexCoords) : (iFlags & ~uint32_t(kFlagCustomLightmapTexCoords));
    }
    uint16_t GetCustomLightmapWidth() const { return iCustomLightmapWidth; }
    uint16_t GetCustomLightmapHeight() const { return iCustomLightmapHeight; }
    void SetCustomLightmapWidth(uint16_t width) { iCustomLightmapWidth = width; }
    void SetCustomLightmapHeight(uint16_t height) { iCustomLightmapHeight = height; }

    // Appends {127, 127} records or drops records from the end until count remain.
    void SetLODCount(uint8_t count);
    uint8_t GetLODCount() const { return static_cast<uint8_t>(aLODSettings.GetCount()); }
    // Nothing for an index at or past the count.
    void SetLODScreenSizeAt(uint8_t index, uint8_t size);
    void SetLODFactorAt(uint8_t index, uint8_t factor);
    // No check: index must be below the count.
    const LODSetting& GetLODSettingAt(uint8_t index) const { return aLODSettings[index]; }
    uint32_t GetFlags() const { return iFlags; }

private:
    uint32_t iFlags = 0;
    Array<LODSetting> aLODSettings;
    uint16_t iCustomLightmapWidth = 0;
    uint16_t iCustomLightmapHeight = 0;
};

} // namespace Quarrion::EngineCore
