// ContentTool's terrain statements: a pack built from a small description is opened
// with the independent reference reader, its scene loaded by the engine from the
// extracted files, and the terrain found with the heights, layers, grass and baked
// textures described; broken terrain statements fail with one message each.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::TemporaryFolder;

const char* const kModel = "function Land.onInit ( )\n    log.message ( \"Land\" )\nend\n";

// A 2 x 2 TGA of 24 bits stored from its top row: red, green above blue, white.
std::string DirtImage()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 24;
    bytes[17] = 0x20;
    const unsigned char texels[] = {0, 0, 200, 0, 200, 0, 200, 0, 0, 255, 255, 255}; // B, G, R
    bytes.append(reinterpret_cast<const char*>(texels), sizeof(texels));
    return bytes;
}

// R, G, B of the dirt image at column x and row y counted from its top.
const int kDirt[2][2][3] = {{{200, 0, 0}, {0, 200, 0}}, {{0, 0, 200}, {255, 255, 255}}};

// A wave's heights over 2 x 2 chunks of 4 units from (10, 20).
float Wave(float x, float z)
{
    return 1.0f + 0.5f * std::sin(6.2831853f * x / 4.0f) * std::cos(6.2831853f * z / 8.0f);
}

const char* const kHead = "game Land\nmodel Land Land.lua\ntexture Dirt Dirt.tga\ntexture Blade Dirt.tga\n"
                          "scene Stage\n";

struct ToolRun
{
    int iStatus = -1;
    std::string sOutput;
};

// ContentTool on the description (beside the model's file and the image) into
// out/Test.zqk.
ToolRun RunContentTool(const TemporaryFolder& folder, const std::string& description)
{
    folder.WriteFile("Test.pack", description);
    folder.WriteFile("Land.lua", kModel);
    folder.WriteFile("Dirt.tga", DirtImage());
    const std::string command = "'" + QUARRION_CONTENT_TOOL_PATH + "' '" + folder.Join("Test.pack") + "' '" +
                                folder.Join("out/Test.zqk") + "' 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char chunk[4096];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        run.sOutput.append(chunk, read);
    const int status = pclose(pipe);
    run.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The built pack, extracted by the reference reader, is the work folder of a started
// kernel whose device is up, and its scene is loaded.
class ContentToolTerrain : public KernelFixture
{
protected:
    void Build(const std::string& terrain)
    {
        const ToolRun run = RunContentTool(oFolder, std::string(kHead) + terrain);
        ASSERT_EQ(run.iStatus, 0) << run.sOutput;
        const std::string extracted = oFolder.Join("extracted");
        std::filesystem::create_directories(extracted);
        ASSERT_TRUE(Quarrion::Tests::RunCommand("/usr/bin/python3 '" + QUARRION_FIXTURES_DIR +
                                                "/PakFile/PakReference.py' extract '" +
                                                oFolder.Join("out/Test.zqk") + "' '" + extracted + "' 0")
                        .has_value());
        sExtracted = extracted + "/";
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(StartDevice());
        oKernel.SetWorkPath(String(sExtracted.c_str()));
        pScene = oKernel.GetSceneFactory()->GetScene(String("Stage"));
        ASSERT_NE(pScene, nullptr);
        ASSERT_TRUE(pScene->Load());
        ASSERT_NE(pScene->GetTerrain(), nullptr);
    }
    void TearDown() override
    {
        if (pScene)
            pScene->Release();
        oKernel.SetWorkPath(String());
        KernelFixture::TearDown();
    }

    TemporaryFolder oFolder;
    std::string sExtracted;
    Scene* pScene = nullptr;
};

// The texels of an uncompressed 32-bit DDS file's first level, as B, G, R, A, the top
// row first; empty when the file is not one.
std::vector<unsigned char> ReadDDS(const std::string& path, uint32_t& side, uint32_t& levels)
{
    const std::string bytes = Quarrion::Tests::ReadWholeFile(path);
    auto u32 = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    if (bytes.size() < 128 || bytes.compare(0, 4, "DDS ") != 0 || u32(88) != 32 || !(u32(80) & 0x40))
        return {};
    side = u32(16);
    levels = u32(28);
    if (u32(12) != side || bytes.size() < 128 + size_t(side) * side * 4)
        return {};
    return std::vector<unsigned char>(bytes.begin() + 128, bytes.begin() + 128 + size_t(side) * side * 4);
}

TEST_F(ContentToolTerrain, TheTerrainHoldsTheDescribedChunksHeightsLayersAndGrass)
{
    ASSERT_NO_FATAL_FAILURE(Build("terrain 10 20 2 2 4\nheights wave 1 0.5 4 8\nlayer Soil Dirt 808080 2\n"
          "grass Blade 20A020 0.2 0.4 1 0.9 1.2\n"));
    const Terrain& terrain = *pScene->GetTerrain();
    ASSERT_EQ(terrain.GetChunkCount(), 4u);
    EXPECT_EQ(terrain.GetGridWidth(), 2u);
    EXPECT_EQ(terrain.GetGridHeight(), 2u);
    EXPECT_EQ(terrain.GetChunkSize(), 4u);
    EXPECT_EQ(terrain.GetFlags() & (Terrain::kFlagDynamicLighting | Terrain::kFlagCollisionGeometry),
              uint32_t(Terrain::kFlagDynamicLighting | Terrain::kFlagCollisionGeometry));

    // Every sample of the grid stands at the field's height (stored in hundredths).
    for (float x = 10.0f; x <= 18.0f; x += 1.0f)
        for (float z = 20.0f; z <= 28.0f; z += 1.0f)
        {
            float height = 0.0f;
            ASSERT_TRUE(terrain.GetHeight(x, z, height)) << x << "," << z;
            EXPECT_NEAR(height, Wave(x, z), 0.006f) << x << "," << z;
        }
    float outside = 0.0f;
    EXPECT_FALSE(terrain.GetHeight(9.0f, 22.0f, outside));

    ASSERT_EQ(terrain.GetMaterialLayerCount(), 1u);
    const TerrainMaterialLayer& layer = *terrain.GetMaterialLayerAt(0);
    EXPECT_STREQ(layer.GetName().GetBuffer(), "Soil");
    EXPECT_STREQ(layer.GetAlbedoMapName().GetBuffer(), "Dirt");
    EXPECT_EQ(layer.GetColor().GetRGBA(), 0x808080FFu);
    EXPECT_EQ(layer.GetChunks().GetList().GetCount(), 4u);

    // One blade per unit cell centre where the ground is 0.9 to 1.2 high, standing on it.
    ASSERT_EQ(terrain.GetVegetationLayerCount(), 1u);
    const TerrainVegetationLayer& grass = *terrain.GetVegetationLayerAt(0);
    EXPECT_EQ(grass.GetType(), TerrainVegetationLayer::kTypeGrass);
    ASSERT_NE(grass.GetGrassTexture(), nullptr);
    EXPECT_STREQ(grass.GetGrassTexture()->GetName().GetBuffer(), "Blade");
    EXPECT_FLOAT_EQ(grass.GetGrassSize().x, 0.2f);
    EXPECT_FLOAT_EQ(grass.GetGrassSize().y, 0.4f);
    for (uint32_t chunk = 0; chunk < 4; ++chunk)
    {
        const TerrainChunk& record = *terrain.GetChunkAt(chunk);
        const Vector3 centre(12.0f + 4.0f * float(chunk % 2), 0.0f, 22.0f + 4.0f * float(chunk / 2));
        std::vector<Vector3> expected;
        for (float x = centre.x - 1.5f; x < centre.x + 2.0f; x += 1.0f)
            for (float z = centre.z - 1.5f; z < centre.z + 2.0f; z += 1.0f)
            {
                float height = 0.0f;
                ASSERT_TRUE(terrain.GetHeight(x, z, height));
                if (height >= 0.9f && height <= 1.2f)
                    expected.push_back(Vector3(x, height, z));
            }
        ASSERT_FALSE(expected.empty());
        const TerrainChunk::VegetationInfos* infos = record.GetVegetationInfos().Get(0);
        ASSERT_NE(infos, nullptr) << chunk;
        ASSERT_EQ(infos->aAnchors.GetCount(), expected.size()) << chunk;
        for (uint32_t a = 0; a < infos->aAnchors.GetCount(); ++a)
        {
            const Vector3 at = centre + infos->aAnchors[a].vPosition;
            EXPECT_NEAR(at.x, expected[a].x, 1e-4f);
            EXPECT_NEAR(at.y, expected[a].y, 0.01f);
            EXPECT_NEAR(at.z, expected[a].z, 1e-4f);
        }
    }

    // Each chunk's texture, and the root's over all four, is the dirt image tinted by
    // half, repeating every 2 units: its rows run along x and its columns along z.
    struct Baked
    {
        std::string sName;
        float fX;
        float fZ;
        float fSide;
    };
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    ASSERT_EQ(tree.GetNodeCount(), 5u);
    std::vector<Baked> baked;
    for (uint32_t chunk = 0; chunk < 4; ++chunk)
    {
        baked.push_back({terrain.GetChunkAt(chunk)->GetAlbedoTextureName().GetBuffer(), 10.0f + 4.0f * float(chunk % 2),
                         20.0f + 4.0f * float(chunk / 2), 4.0f});
        EXPECT_EQ(baked.back().sName, "StageTerrain" + std::to_string(chunk));
    }
    for (uint32_t node = 0; node < tree.GetNodeCount(); ++node)
        if (!tree.GetNodeAt(node).IsLeaf())
            baked.push_back(
                {tree.GetNodeAt(node).aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), 10.0f, 20.0f, 8.0f});
    ASSERT_EQ(baked.size(), 5u);
    for (const Baked& texture : baked)
    {
        SCOPED_TRACE(texture.sName);
        uint32_t side = 0, levels = 0;
        const std::vector<unsigned char> texels =
            ReadDDS(sExtracted + "Resources/Textures/" + texture.sName + ".dds", side, levels);
        ASSERT_EQ(side, 32u);
        ASSERT_EQ(levels, 6u);
        ASSERT_FALSE(texels.empty());
        int wrong = 0;
        for (uint32_t row = 0; row < side; ++row)
            for (uint32_t column = 0; column < side; ++column)
            {
                const float x = texture.fX + (float(row) + 0.5f) / float(side) * texture.fSide;
                const float z = texture.fZ + (float(column) + 0.5f) / float(side) * texture.fSide;
                // Image x along world x, image rows from the bottom along world z.
                const int ix = int(std::floor(std::fmod(x, 2.0f)));
                const int fromBottom = int(std::floor(std::fmod(z, 2.0f)));
                const int* rgb = kDirt[1 - fromBottom][ix];
                const unsigned char* texel = &texels[(size_t(row) * side + column) * 4];
                for (int c = 0; c < 3; ++c)
                    wrong += std::abs(int(texel[2 - c]) - (rgb[c] * 128 + 127) / 255) > 1;
                wrong += texel[3] != 255;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ContentToolTerrain, HeightsComeFromAHeightMapStretchedOverTheTerrain)
{
    // A 3 x 2 map written by Python: the resource header "TwX" version 0, width,
    // height, unit size, two reserved bytes, the value count and the values.
    const std::string script = R"(
import struct, sys
values = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
data = struct.pack('<I3sB', 3, b'TwX', 0) + struct.pack('<3H2BI', 3, 2, 1, 0, 0, len(values))
data += struct.pack('<%df' % len(values), *values)
open(sys.argv[1], 'wb').write(data)
)";
    ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, script, {oFolder.Join("Hills.hmp")}).has_value());
    ASSERT_NO_FATAL_FAILURE(Build("terrain 0 0 1 1 6\nheights map Hills.hmp 0.5 2\nlayer Soil Dirt FFFFFF 1\n"));
    const Terrain& terrain = *pScene->GetTerrain();
    // The engine's sampling of the map (its width and height times the fraction, the
    // last column and row held), scaled by 2 above 0.5.
    auto mapValue = [](float u, float v) {
        const float values[2][3] = {{0, 1, 2}, {3, 4, 5}};
        const float fu = 3.0f * u, fv = 2.0f * v;
        const int x0 = std::min(int(std::floor(fu)), 2), x1 = std::min(x0 + 1, 2);
        const int y0 = std::min(int(std::floor(fv)), 1), y1 = std::min(y0 + 1, 1);
        const float a = x0 == x1 ? 1.0f : fu - float(x0), b = y0 == y1 ? 1.0f : fv - float(y0);
        const float low = (x0 == x1 ? 0.0f : 1 - a) * values[y0][x0] + a * values[y0][x1];
        const float high = (x0 == x1 ? 0.0f : 1 - a) * values[y1][x0] + a * values[y1][x1];
        return (y0 == y1 ? 0.0f : 1 - b) * low + b * high;
    };
    for (float x = 0.0f; x <= 6.0f; x += 1.0f)
        for (float z = 0.0f; z <= 6.0f; z += 1.0f)
        {
            float height = 0.0f;
            ASSERT_TRUE(terrain.GetHeight(x, z, height));
            EXPECT_NEAR(height, 0.5f + 2.0f * mapValue(x / 6.0f, z / 6.0f), 0.006f) << x << "," << z;
        }
    // The map served the tool only: the pack does not carry it.
    EXPECT_FALSE(std::filesystem::exists(sExtracted + "Resources/HeightMaps"));
}

// Each broken terrain fails with exit status 1 and one message naming its line and
// the reason, and leaves no pack.
TEST(ContentToolTerrainErrors, BrokenTerrainsFailWithOneMessageEach)
{
    constexpr int kFirstLine = 6;
    struct Case
    {
        const char* sLines;
        int iLine;
        const char* sReason;
    };
    const Case cases[] = {
        {"terrain 0 0 2 2 4\nlayer Soil Dirt 808080 2\n", 0, "the terrain needs heights"},
        {"terrain 0 0 2 2 0\nheights wave 0 1 4 4\nlayer Soil Dirt 808080 2\n", 0,
         "a terrain's chunk size is a whole number of cells from 1 to 254"},
        {"terrain 0 0 256 257 4\nheights wave 0 1 4 4\nlayer Soil Dirt 808080 2\n", 0,
         "a grid of 256 x 257 chunks does not fit 16 bits"},
        {"terrain 0 0 3 2 4\nheights wave 0 1 4 4\nlayer Soil Dirt 808080 2\n", 0,
         "the longer side of a terrain's grid is a multiple of the shorter"},
        {"terrain 0 0 2 2 4\nheights wave 0 1 4 4\n", 0, "the terrain needs a material layer"},
        {"terrain 0 0 2 2 4\nheights wave 0 1 0 4\n", 1, "two periods other than 0"},
        {"terrain 0 0 2 2 4\nheights map Missing.hmp 0 1\nlayer Soil Dirt 808080 2\n", -1, "Missing.hmp"},
        {"terrain 0 0 2 2 4\nheights wave 0 1 4 4\nlayer Soil Rock 808080 2\n", 2, "no texture 'Rock' above"},
        {"heights wave 0 1 4 4\n", 0, "heights needs a terrain above"},
    };
    for (const Case& c : cases)
    {
        TemporaryFolder folder;
        const ToolRun run = RunContentTool(folder, std::string(kHead) + c.sLines);
        EXPECT_EQ(run.iStatus, 1) << c.sLines << run.sOutput;
        EXPECT_EQ(std::count(run.sOutput.begin(), run.sOutput.end(), '\n'), 1) << c.sLines << run.sOutput;
        if (c.iLine >= 0)
        {
            EXPECT_NE(run.sOutput.find("Test.pack:" + std::to_string(kFirstLine + c.iLine) + ": "),
                      std::string::npos)
                << c.sLines << run.sOutput;
        }
        EXPECT_NE(run.sOutput.find(c.sReason), std::string::npos) << c.sLines << run.sOutput;
        EXPECT_FALSE(std::filesystem::exists(folder.Join("out/Test.zqk"))) << c.sLines;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
