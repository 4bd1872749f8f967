#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/HighLevel/Terrain/TerrainLayerFields.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// Roads over a terrain: Catmull-Rom curves of control points with an inner and an
// outer width. The extra byte, the two stored names, the stored value, the key list
// and the two resource slots are only stored (nothing in the terrain fills the slots;
// the layer releases what they hold).
class TerrainRoadLayer
{
public:
    enum Flag : uint8_t
    {
        // The closest-road search skips the layer.
        kFlagHidden = 0x02,
    };

    TerrainRoadLayer() = default;
    ~TerrainRoadLayer();
    TerrainRoadLayer(const TerrainRoadLayer&) = delete;
    TerrainRoadLayer& operator=(const TerrainRoadLayer&) = delete;

    uint8_t GetExtraByte() const { return iExtra; }
    void SetExtraByte(uint8_t value) { iExtra = value; }
    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    const String& GetStoredName(uint32_t index) const { return aStoredNames[index & 1]; }
    void SetStoredName(uint32_t index, const String& name) { aStoredNames[index & 1] = name; }
    // Holds the resource with one reference (null allowed) in slot 0 or 1.
    void SetResourceSlot(uint32_t slot, Resource* resource) { oResourceSlots.Set(slot, resource); }
    Resource* GetResourceSlot(uint32_t slot) const { return oResourceSlots.Get(slot); }
    GFXColor GetColor() const { return oColor; }
    void SetColor(GFXColor color) { oColor = color; }
    float GetStoredValue() const { return fStoredValue; }
    void SetStoredValue(float value) { fStoredValue = value; }
    float GetInnerWidth() const { return fInnerWidth; }
    void SetInnerWidth(float width) { fInnerWidth = width; }
    float GetOuterWidth() const { return fOuterWidth; }
    void SetOuterWidth(float width) { fOuterWidth = width; }
    Array<Curve3, kMemoryCategoryTerrain>& GetCurves() { return aCurves; }
    const Array<Curve3, kMemoryCategoryTerrain>& GetCurves() const { return aCurves; }
    Array<uint32_t, kMemoryCategoryTerrain>& GetKeys() { return aKeys; }
    const Array<uint32_t, kMemoryCategoryTerrain>& GetKeys() const { return aKeys; }
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }

    // The layer's record in a terrain data block. Save writes the newest form. Load
    // reads the form of the data block's version into a new layer, every curve made a
    // Catmull-Rom curve whatever type it stored; false on a record that runs past its
    // section.
    bool Save(File& file);
    bool Load(File& file, uint8_t version);

private:
    uint8_t iExtra = 0;
    uint8_t iFlags = 0;
    String aStoredNames[2];
    TerrainResourceSlots oResourceSlots;
    GFXColor oColor{0xFFFFFFFF};
    float fStoredValue = 0.0f;
    float fInnerWidth = 2.0f;
    float fOuterWidth = 8.0f;
    Array<Curve3, kMemoryCategoryTerrain> aCurves;
    Array<uint32_t, kMemoryCategoryTerrain> aKeys;
    String sName;
};

} // namespace Quarrion::EngineCore
