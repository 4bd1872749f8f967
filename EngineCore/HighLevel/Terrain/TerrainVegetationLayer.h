#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainLayerChunks.h"
#include "EngineCore/HighLevel/Terrain/TerrainLayerFields.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXTexture;
class ObjectModel;

// Grass quads (type 0) or copies of a mesh model (type 1) scattered over terrain
// chunks. The anchors live in the chunks; the layer holds the drawing parameters, the
// ranges that guide placement, a mask per covered chunk and the instances to draw in
// the current frame (rebuilt by the terrain every frame, nearest last). The layer holds
// one reference on its texture and its model.
class TerrainVegetationLayer
{
public:
    enum Type : uint8_t
    {
        kTypeGrass = 0,
        kTypeMesh = 1,
    };
    enum Flag : uint8_t
    {
        kFlagHidden = 0x02,
        // Drawn only in the renderer's two passes that ask for the matching bit.
        kFlagPass1 = 0x04,
        kFlagPass2 = 0x08,
    };

    TerrainVegetationLayer() = default;
    ~TerrainVegetationLayer();
    TerrainVegetationLayer(const TerrainVegetationLayer&) = delete;
    TerrainVegetationLayer& operator=(const TerrainVegetationLayer&) = delete;

    uint8_t GetType() const { return iType; }
    void SetType(uint8_t type) { iType = type; }
    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    bool IsHidden() const { return (iFlags & kFlagHidden) != 0; }
    void SetHidden(bool hidden) { iFlags = hidden ? uint8_t(iFlags | kFlagHidden) : uint8_t(iFlags & ~kFlagHidden); }
    uint8_t GetGrassTextureFilteringMode() const { return iGrassTextureFilteringMode; }
    void SetGrassTextureFilteringMode(uint8_t mode) { iGrassTextureFilteringMode = mode; }
    GFXTexture* GetGrassTexture() const { return pGrassTexture; }
    // Hold the texture or model with one reference (null allowed), releasing the old one.
    void SetGrassTexture(GFXTexture* texture);
    ObjectModel* GetMeshModel() const { return pMeshModel; }
    void SetMeshModel(ObjectModel* model);
    GFXColor GetGrassColor() const { return oGrassColor; }
    void SetGrassColor(GFXColor color) { oGrassColor = color; }
    const Vector2& GetGrassSize() const { return vGrassSize; }
    void SetGrassSize(const Vector2& size) { vGrassSize = size; }
    float GetScaleRandomFactor() const { return fScaleRandomFactor; }
    void SetScaleRandomFactor(float factor) { fScaleRandomFactor = factor; }
    float GetGrassViewDistance() const { return fGrassViewDistance; }
    void SetGrassViewDistance(float distance) { fGrassViewDistance = distance; }
    float GetGrassAlphaReference() const { return fGrassAlphaReference; }
    void SetGrassAlphaReference(float reference) { fGrassAlphaReference = reference; }
    float GetGrassDensity() const { return fGrassDensity; }
    void SetGrassDensity(float density) { fGrassDensity = density; }
    const float* GetGrassSlopeRange() const { return aGrassSlopeRange; }
    void SetGrassSlopeRange(float a, float b, float c, float d) { SetTerrainLayerRange(aGrassSlopeRange, a, b, c, d); }
    float GetWindAmplitude() const { return fWindAmplitude; }
    void SetWindAmplitude(float amplitude) { fWindAmplitude = amplitude; }
    float GetWindSpeed() const { return fWindSpeed; }
    void SetWindSpeed(float speed) { fWindSpeed = speed; }
    TerrainLayerChunks& GetChunks() { return oChunks; }
    const TerrainLayerChunks& GetChunks() const { return oChunks; }
    float GetAlbedoMapMix() const { return fAlbedoMapMix; }
    void SetAlbedoMapMix(float mix) { fAlbedoMapMix = mix; }
    float GetLightMapMix() const { return fLightMapMix; }
    void SetLightMapMix(float mix) { fLightMapMix = mix; }
    const float* GetGrassHeightRange() const { return aGrassHeightRange; }
    void SetGrassHeightRange(float a, float b, float c, float d)
    {
        SetTerrainLayerRange(aGrassHeightRange, a, b, c, d);
    }
    uint32_t GetMaxVisibleInstances() const { return iMaxVisibleInstances; }
    void SetMaxVisibleInstances(uint32_t count) { iMaxVisibleInstances = count; }
    Array<GFXEntityAnchor>& GetInstances() { return aInstances; }
    const Array<GFXEntityAnchor>& GetInstances() const { return aInstances; }
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }

    // The layer's record in a terrain data block. Save writes the newest form and may
    // empty full masks. Load reads the form of the data block's version into a new
    // layer, taking the texture (type 0) or model (type 1) named in it from the current
    // pack (one that does not load stays null); false on a record that runs past its
    // section.
    bool Save(File& file);
    bool Load(File& file, uint8_t version);

private:
    // The texture's or model's name as the record stores it; empty without one.
    String GetResourceNameForSave() const;
    void LoadResource(const String& name);

    uint8_t iType = kTypeGrass;
    uint8_t iFlags = 0;
    uint8_t iGrassTextureFilteringMode = 1;
    GFXTexture* pGrassTexture = nullptr;
    ObjectModel* pMeshModel = nullptr;
    GFXColor oGrassColor{0x808080FF};
    Vector2 vGrassSize{1.0f, 1.0f};
    float fScaleRandomFactor = 0.7f;
    float fGrassViewDistance = 0.0f;
    float fGrassAlphaReference = 0.0f;
    float fGrassDensity = 0.5f;
    float aGrassSlopeRange[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float fWindAmplitude = 0.2f;
    float fWindSpeed = 1.0f;
    TerrainLayerChunks oChunks;
    float fAlbedoMapMix = 0.0f;
    float fLightMapMix = 0.0f;
    float aGrassHeightRange[4] = {-10000.0f, 10000.0f, 0.0f, 0.0f};
    uint32_t iMaxVisibleInstances = 1000000;
    Array<GFXEntityAnchor> aInstances;
    String sName;
};

} // namespace Quarrion::EngineCore
