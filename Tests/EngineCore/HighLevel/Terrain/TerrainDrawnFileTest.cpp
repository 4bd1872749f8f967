// A terrain with grass drawn by the renderer on llvmpipe after it was saved and again
// after its data block was loaded back into a new terrain: the same pixels.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

namespace Images = Quarrion::Tests::Images;

class TerrainDrawnFile : public RendererDrawFixture
{
protected:
    // Settings a data block does not store, as a script would set them.
    static void SetRuntimeSettings(Terrain& terrain)
    {
        terrain.SetNodeScreenSizeThreshold(0.0f);
        terrain.SetTextureFilteringMode(3);
    }

    // Frames until the terrain reports everything loaded (twice, so that the last one
    // drew with what the one before obtained); the last frame's pixels.
    Quarrion::Tests::RGBAImage DrawLoaded()
    {
        for (int frame = 0; frame < 50; ++frame)
        {
            Frame();
            if (frame > 1 && pScene->GetTerrain()->GetLoadingProgress() >= 1.0f)
                break;
        }
        EXPECT_EQ(pScene->GetTerrain()->GetLoadingProgress(), 1.0f);
        return Frame();
    }
};

TEST_F(TerrainDrawnFile, ATerrainWithGrassDrawsTheSameAfterSavingAndAfterLoadingBack)
{
    // A white grass texture the layer finds by name again after the load.
    const std::string textures = oFolder.Join("Resources/Textures");
    std::filesystem::create_directories(textures);
    Images::Pixels white(8 * 8 * 4, 255);
    ASSERT_TRUE(Images::PillowEncodeAll(oFolder, {{textures + "/Grass.dds", "DDS", "RGBA", 8, 8, white, {}}}));

    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& terrain = *pScene->GetTerrain();
    terrain.SetChunkSize(8);
    terrain.SetMaterialEmissive(GFXColor(0x606060FF));
    terrain.SetMaterialDiffuse(GFXColor(0x404040FF));
    constexpr uint8_t kMapSize = 9;
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t x = 0; x < 2; ++x)
        {
            uint32_t index = 0;
            ASSERT_TRUE(terrain.AddChunk(index));
            const Vector3 min(float(x) * 8.0f, 0.0f, float(z) * 8.0f);
            terrain.SetChunkBoundingBoxAt(index, {min, min + Vector3(8, 1, 8)});
            terrain.SetChunkPositionAt(index, min + Vector3(4, 0, 4));
            TerrainGeometryMap& map = terrain.GetChunkAt(index)->GetGeometryMap();
            ASSERT_TRUE(map.SetSize(kMapSize));
            for (uint8_t i = 0; i < kMapSize; ++i)
                for (uint8_t j = 0; j < kMapSize; ++j)
                {
                    // Heights that the save rounds to hundredths.
                    const float px = min.x + float(j), pz = min.z + float(i);
                    map.SetHeight(i, j, 0.5f * std::sin(px * 0.7f) + 0.3137f * std::cos(pz * 0.45f));
                    map.SetNormal(i, j, Vector3(0.1f * std::sin(px), 1.0f, 0.1f * std::cos(pz)).GetNormalized());
                }
            terrain.UpdateChunkBoundingBoxAt(index);
        }
    ASSERT_TRUE(terrain.RebuildChunkTree());
    SetRuntimeSettings(terrain);

    uint32_t layer = 0;
    ASSERT_TRUE(terrain.AddVegetationLayer(layer));
    terrain.SetVegetationLayerGrassSizeAt(layer, Vector2(0.3f, 0.8f));
    terrain.SetVegetationLayerGrassViewDistanceAt(layer, 60.0f);
    terrain.SetVegetationLayerGrassColorAt(layer, GFXColor(0x40C040FF));
    terrain.SetVegetationLayerGrassWindAmplitudeAt(layer, 0.0f);
    Resource* grass = oKernel.GetResourceFactory()->GetResource(Resource::kTypeTexture, String("Grass"));
    ASSERT_NE(grass, nullptr);
    terrain.SetVegetationLayerGrassTextureAt(layer, static_cast<GFXTexture*>(grass));
    grass->Release();
    for (uint32_t c = 0; c < terrain.GetChunkCount(); ++c)
    {
        ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(c, layer));
        for (int a = 0; a < 12; ++a)
            ASSERT_TRUE(terrain.AddChunkVegetationAnchor(
                c, layer, Vector3(-3.5f + 0.6f * float(a), 0.2f, -3.0f + 0.5f * float(a % 5)), Vector3(1, 0, 0),
                Vector3(0, 1, 0), Vector3(0, 0, 1), 0.5f + 0.04f * float(a), GFXColor(0xFFFFFFFF)));
    }

    // The camera above the terrain's front edge, looking down at it.
    Place(pCamera, Vector3(8.0f, 9.0f, 22.0f));
    Quaternion tilt;
    tilt.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 0.6f);
    pCamera->GetTransform().SetRotation(tilt, Transform::kParentSpace);
    pCamera->Update(true);

    const std::string path = oFolder.Join("terrain.block");
    {
        File file;
        ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        ASSERT_TRUE(terrain.Save(file));
        ASSERT_TRUE(file.Close());
    }
    const Quarrion::Tests::RGBAImage saved = DrawLoaded();
    ASSERT_NE(terrain.GetVegetationLayerAt(0)->GetInstances().GetCount(), 0u);

    // A new terrain from the file, in the same scene.
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& loaded = *pScene->GetTerrain();
    {
        File file;
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        ASSERT_TRUE(loaded.Load(file));
    }
    SetRuntimeSettings(loaded);
    ASSERT_EQ(loaded.GetChunkCount(), 4u);
    ASSERT_NE(loaded.GetVegetationLayerAt(0)->GetGrassTexture(), nullptr);
    const Quarrion::Tests::RGBAImage back = DrawLoaded();

    // The picture is not a plain background: the ground and the grass are on screen.
    uint32_t differing = 0, unlikeCorner = 0;
    for (int y = 0; y < kTargetHeight; ++y)
        for (int x = 0; x < kTargetWidth; ++x)
        {
            differing += saved.At(x, y) != back.At(x, y);
            unlikeCorner += saved.At(x, y) != saved.At(0, 0);
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(unlikeCorner, uint32_t(kTargetWidth * kTargetHeight / 10));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
