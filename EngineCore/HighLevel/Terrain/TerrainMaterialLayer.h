#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainLayerChunks.h"
#include "EngineCore/HighLevel/Terrain/TerrainLayerFields.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// A surface material painted over terrain chunks: albedo and normal map names, UV
// mapping, an operator, a colour, slope and height ranges, softness and relaxing
// iterations, with a mask per covered chunk. The extra byte, the operator and the two
// resource slots are only stored (nothing in the terrain fills the slots; the layer
// releases what they hold).
class TerrainMaterialLayer
{
public:
    enum Flag : uint8_t
    {
        kFlagUseTerrainUVSpace = 0x04,
        kFlagDisappearUnderRoads = 0x08,
    };

    TerrainMaterialLayer();
    ~TerrainMaterialLayer();
    TerrainMaterialLayer(const TerrainMaterialLayer&) = delete;
    TerrainMaterialLayer& operator=(const TerrainMaterialLayer&) = delete;

    uint8_t GetExtraByte() const { return iExtra; }
    void SetExtraByte(uint8_t value) { iExtra = value; }
    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    uint8_t GetOperator() const { return iOperator; }
    void SetOperator(uint8_t value) { iOperator = value; }
    const String& GetAlbedoMapName() const { return sAlbedoMapName; }
    void SetAlbedoMapName(const String& name) { sAlbedoMapName = name; }
    const String& GetNormalMapName() const { return sNormalMapName; }
    void SetNormalMapName(const String& name) { sNormalMapName = name; }
    // Holds the resource with one reference (null allowed) in slot 0 or 1.
    void SetResourceSlot(uint32_t slot, Resource* resource) { oResourceSlots.Set(slot, resource); }
    Resource* GetResourceSlot(uint32_t slot) const { return oResourceSlots.Get(slot); }
    GFXColor GetColor() const { return oColor; }
    void SetColor(GFXColor color) { oColor = color; }
    const Vector2& GetUVOffset() const { return vUVOffset; }
    void SetUVOffset(const Vector2& offset) { vUVOffset = offset; }
    const Vector2& GetUVScale() const { return vUVScale; }
    void SetUVScale(const Vector2& scale) { vUVScale = scale; }
    float GetSoftness() const { return fSoftness; }
    void SetSoftness(float softness) { fSoftness = softness; }
    // Four values each, in the order given to the setters.
    const float* GetHeightRange() const { return aHeightRange; }
    void SetHeightRange(float a, float b, float c, float d) { SetTerrainLayerRange(aHeightRange, a, b, c, d); }
    const float* GetSlopeRange() const { return aSlopeRange; }
    void SetSlopeRange(float a, float b, float c, float d) { SetTerrainLayerRange(aSlopeRange, a, b, c, d); }
    uint16_t GetRelaxingIterations() const { return iRelaxingIterations; }
    void SetRelaxingIterations(uint16_t iterations) { iRelaxingIterations = iterations; }
    TerrainLayerChunks& GetChunks() { return oChunks; }
    const TerrainLayerChunks& GetChunks() const { return oChunks; }
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }

    // The layer's record in a terrain data block. Save writes the newest form and may
    // empty full masks. Load reads the form of the data block's version into a new
    // layer; false on a record that runs past its section.
    bool Save(File& file);
    bool Load(File& file, uint8_t version);

private:
    uint8_t iExtra = 0;
    uint8_t iFlags = 0;
    uint8_t iOperator = 0;
    String sAlbedoMapName;
    String sNormalMapName;
    TerrainResourceSlots oResourceSlots;
    GFXColor oColor{0xFFFFFFFF};
    Vector2 vUVOffset{0.0f, 0.0f};
    Vector2 vUVScale{1.0f, 1.0f};
    float fSoftness = 0.0f;
    float aHeightRange[4] = {-10000.0f, 10000.0f, 0.0f, 0.0f};
    float aSlopeRange[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    uint16_t iRelaxingIterations = 0;
    TerrainLayerChunks oChunks;
    String sName;
};

} // namespace Quarrion::EngineCore
