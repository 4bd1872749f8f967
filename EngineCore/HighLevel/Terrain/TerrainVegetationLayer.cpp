// The vegetation layer record, newest form first; older data blocks lack the fields
// gated by the version they were written with:
//   u8 type, u8 flags, GFXColor grass colour, Vector2 grass size, f32 view distance,
//   f32 alpha reference, f32 density, slope range values 1 and 2 (from 2) and 3 and 4
//   (from 21), height range (4 x f32, from 29), wind amplitude and speed (from 3),
//   albedo and light map mixes (from 20), scale random factor (from 33), String
//   texture (type 0) or model (type 1) name (no other type has one), the chunk list
//   with masks (from 27), String name (from 36).
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{
// Each of these is the first data block version that holds the field, tested with >= in Load. They
// follow the order of the record, not of the version numbers.
constexpr uint8_t kVegetationLayerSlopeVersion = 2;
constexpr uint8_t kVegetationLayerSlopeEndVersion = 21;
constexpr uint8_t kVegetationLayerHeightRangeVersion = 29;
constexpr uint8_t kVegetationLayerWindVersion = 3;
constexpr uint8_t kVegetationLayerMixesVersion = 20;
constexpr uint8_t kVegetationLayerScaleFactorVersion = 33;
constexpr uint8_t kVegetationLayerMasksVersion = 27;
constexpr uint8_t kVegetationLayerNameVersion = 36;
// Only Save uses this, to decide whether the chunk list is written with masks: 36 >= 27, so it is.
constexpr uint8_t kVegetationLayerNewestVersion = 36;

// Save and Load share this test, so a name is written exactly for the types that read one back.
// For another type value, a name on one side only would shift every field after it.
bool HasVegetationResourceName(uint8_t type)
{
    return type == TerrainVegetationLayer::kTypeGrass || type == TerrainVegetationLayer::kTypeMesh;
}
} // namespace

TerrainVegetationLayer::~TerrainVegetationLayer()
{
    // Setting null gives back the layer's reference, if it holds one.
    SetGrassTexture(nullptr);
    SetMeshModel(nullptr);
    aInstances.RemoveAll(true);
    oChunks.RemoveAll();
}

void TerrainVegetationLayer::SetGrassTexture(GFXTexture* texture)
{
    if (texture == pGrassTexture)
        return;
    // The new texture is referenced before the old one is released, so it stays alive even if the
    // old one held the last other reference to it. The early return above leaves the count alone
    // when the same texture is set again.
    if (texture)
        texture->AddRef();
    if (pGrassTexture)
        pGrassTexture->Release();
    pGrassTexture = texture;
}

void TerrainVegetationLayer::SetMeshModel(ObjectModel* model)
{
    if (model == pMeshModel)
        return;
    if (model)
        model->AddRef();
    if (pMeshModel)
        pMeshModel->Release();
    pMeshModel = model;
}

// The type picks the source: a model held by a grass layer is not named. The empty string returned
// without a resource is still written by Save, which keeps the field in the record, and
// LoadResource ignores it on the way back.
String TerrainVegetationLayer::GetResourceNameForSave() const
{
    if (iType == kTypeGrass && pGrassTexture)
        return pGrassTexture->GetNameForSave();
    if (iType == kTypeMesh && pMeshModel)
        return pMeshModel->GetName();
    return String();
}

// Goes by iType, so the type must be set before the call. The pack name is put in front of the
// stored name, and a missing factory or resource leaves the current pointer as it was.
void TerrainVegetationLayer::LoadResource(const String& name)
{
    if (name.IsEmpty())
        return;
    Kernel* kernel = Kernel::GetInstance();
    const String full = kernel->GetPackName() + name;
    if (iType == kTypeGrass)
    {
        ResourceFactory* factory = kernel->GetResourceFactory();
        Resource* resource = factory ? factory->GetResource(Resource::kTypeTexture, full) : nullptr;
        if (!resource)
            return;
        // The type is checked before the downcast; a resource of another type is only released and
        // the layer takes no texture.
        if (resource->GetType() == Resource::kTypeTexture)
            SetGrassTexture(static_cast<GFXTexture*>(resource));
        // The setter has added the layer's own reference, so the one that came with the lookup is
        // given back here.
        resource->Release();
    }
    else if (iType == kTypeMesh)
    {
        ObjectModelFactory* factory = kernel->GetObjectModelFactory();
        ObjectModel* model = factory ? factory->GetObjectModel(full) : nullptr;
        if (!model)
            return;
        SetMeshModel(model);
        model->Release();
    }
}

bool TerrainVegetationLayer::Save(File& file)
{
    file << iType << iFlags << oGrassColor << vGrassSize << fGrassViewDistance << fGrassAlphaReference
         << fGrassDensity;
    for (float value : aGrassSlopeRange)
        file << value;
    for (float value : aGrassHeightRange)
        file << value;
    file << fWindAmplitude << fWindSpeed << fAlbedoMapMix << fLightMapMix << fScaleRandomFactor;
    if (HasVegetationResourceName(iType))
        file << GetResourceNameForSave();
    // The result can be ignored because it is the write error state of the same file, which is
    // tested again at the end.
    oChunks.Save(file, kVegetationLayerNewestVersion >= kVegetationLayerMasksVersion);
    file << sName;
    return !file.HasWriteError();
}

// Reads the fields in the order Save writes them, leaving those newer than the version at their
// current values. A version 20 block, for example, gives slope values 1 and 2, wind and both
// mixes, while slope values 3 and 4, the height range and the scale factor (0.7 in a new layer)
// stay as they are.
bool TerrainVegetationLayer::Load(File& file, uint8_t version)
{
    file >> iType >> iFlags >> oGrassColor >> vGrassSize >> fGrassViewDistance >> fGrassAlphaReference >>
        fGrassDensity;
    if (version >= kVegetationLayerSlopeVersion)
        file >> aGrassSlopeRange[0] >> aGrassSlopeRange[1];
    if (version >= kVegetationLayerSlopeEndVersion)
        file >> aGrassSlopeRange[2] >> aGrassSlopeRange[3];
    if (version >= kVegetationLayerHeightRangeVersion)
        file >> aGrassHeightRange[0] >> aGrassHeightRange[1] >> aGrassHeightRange[2] >> aGrassHeightRange[3];
    if (version >= kVegetationLayerWindVersion)
        file >> fWindAmplitude >> fWindSpeed;
    if (version >= kVegetationLayerMixesVersion)
        file >> fAlbedoMapMix >> fLightMapMix;
    if (version >= kVegetationLayerScaleFactorVersion)
        file >> fScaleRandomFactor;
    if (HasVegetationResourceName(iType))
    {
        String resourceName;
        file >> resourceName;
        // Stops before a name from a damaged read is looked up as a resource.
        if (file.IsDamaged())
            return false;
        LoadResource(resourceName);
    }
    // Before version 27 the list holds bare indices, and its chunks get empty masks, which count
    // as full strength. On failure the fields and the texture or model read so far stay in the
    // layer.
    if (!oChunks.Load(file, version >= kVegetationLayerMasksVersion))
        return false;
    if (version >= kVegetationLayerNameVersion)
        file >> sName;
    return !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
