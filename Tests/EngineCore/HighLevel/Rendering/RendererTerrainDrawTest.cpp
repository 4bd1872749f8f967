// The terrain drawn by the renderer on llvmpipe: the chunk tree's active nodes against
// the height field and their baked node textures (from DDS files Pillow writes), the
// sector test, and the vegetation layers' instances.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainGridTestSupport.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTestTextures.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

namespace Images = Quarrion::Tests::Images;
using HeightField = std::function<float(float, float)>;

constexpr float kChunkWidth = 8.0f;

class RendererTerrainDraw : public RendererDrawFixture
{
protected:
    void SetUp() override
    {
        RendererDrawFixture::SetUp();
        NewTerrain();
    }
    // A new empty terrain in the scene.
    void NewTerrain()
    {
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        // Lit by its emissive colour only, which the baked textures' drawing doubles: a
        // texel shows as it is.
        pTerrain->SetMaterialEmissive(GFXColor(0x808080FF));
        pTerrain->SetMaterialAmbient(GFXColor(0x000000FF));
        pTerrain->SetMaterialDiffuse(GFXColor(0x000000FF));
        pTerrain->SetMaterialSpecular(GFXColor(0x000000FF));
        pTerrain->SetChunkSize(8);
        // Nearest texels: a cell of a node texture keeps its colour up to its edges.
        pTerrain->SetTextureFilteringMode(3);
    }

    // columns x rows chunks of kChunkWidth, chunk (x, z) over [x w, (x + 1) w] along X
    // and [z w, (z + 1) w] along Z, its heights from the field; every leaf active.
    void MakeGrid(uint32_t columns, uint32_t rows, const HeightField& height,
                  const std::function<std::string(uint32_t)>& albedoName = nullptr)
    {
        MakeGridTerrain(*pTerrain, columns, rows, kChunkWidth, 9, height);
        if (albedoName)
            for (uint32_t index = 0; index < pTerrain->GetChunkCount(); ++index)
                pTerrain->SetChunkAlbedoMapNameAt(index, String(albedoName(index).c_str()));
        ASSERT_TRUE(pTerrain->RebuildChunkTree());
        pTerrain->SetNodeScreenSizeThreshold(0.0f);
    }

    // The camera at position looking straight down (its up vector along -Z).
    void LookDown(const Vector3& position)
    {
        Place(pCamera, position);
        Quaternion down;
        down.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 1.5707964f);
        pCamera->GetTransform().SetRotation(down, Transform::kParentSpace);
        pCamera->Update(true);
    }

    // A DDS file of width x height texels (top row first) in the textures folder.
    void WriteDDS(const std::string& name, unsigned width, unsigned height, const Images::Pixels& rgba)
    {
        const std::string path = oFolder.Join("Resources/Textures/" + name + ".dds");
        std::filesystem::create_directories(oFolder.Join("Resources/Textures"));
        ASSERT_TRUE(Images::PillowEncodeAll(oFolder, {{path, "DDS", "RGBA", width, height, rgba, {}}}));
    }
    static Images::Pixels Solid(unsigned width, unsigned height, uint32_t rgba)
    {
        Images::Pixels pixels;
        for (unsigned i = 0; i < width * height; ++i)
            for (int shift : {24, 16, 8, 0})
                pixels.push_back(static_cast<unsigned char>(rgba >> shift));
        return pixels;
    }

    // Frames until every active node has an albedo texture (one is obtained per frame,
    // once the file manager has read its file ahead).
    void DrawUntilLoaded()
    {
        for (int frame = 0; frame < 400; ++frame)
        {
            Frame();
            oKernel.GetFileManager()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bool loaded = frame > 0;
            for (const TerrainChunkTree::ActiveNode& entry : pTerrain->GetChunkTree().GetActiveNodes())
                loaded = loaded && entry.aTextures[TerrainChunkTree::kMapAlbedo] != nullptr;
            if (loaded)
                return;
        }
        FAIL() << "the node textures never loaded";
    }

    // Pillow's count of pixels that differ from the polygons listed (see PillowScript).
    int CountPillowMismatches(const Quarrion::Tests::RGBAImage& frame, const std::string& polygons, int tolerance)
    {
        const std::string png = oFolder.Join("frame.png");
        EXPECT_TRUE(Quarrion::Tests::WritePNG(frame, png));
        const std::string list = oFolder.WriteFile("polygons.txt", polygons);
        const std::optional<std::string> output = Quarrion::Tests::RunPython(
            oFolder, PillowScript(), {png, "32,48,64,255", list, std::to_string(tolerance)});
        EXPECT_TRUE(output.has_value());
        return output ? std::stoi(*output) : -1;
    }
    // The chunk's square as a Pillow polygon line of that colour.
    std::string ChunkPolygon(uint32_t column, uint32_t row, uint32_t rgba)
    {
        std::string line;
        for (int shift : {24, 16, 8, 0})
            line += std::to_string((rgba >> shift) & 0xFF) + " ";
        const float x0 = float(column) * kChunkWidth;
        const float z0 = float(row) * kChunkWidth;
        for (const Vector3& corner : {Vector3(x0, 0, z0), Vector3(x0 + kChunkWidth, 0, z0),
                                      Vector3(x0 + kChunkWidth, 0, z0 + kChunkWidth), Vector3(x0, 0, z0 + kChunkWidth)})
        {
            const Vector3 window = Project(corner);
            line += std::to_string(window.x) + " " + std::to_string(window.y) + " ";
        }
        return line + "\n";
    }

    Terrain* pTerrain = nullptr;
};

// The depth buffer of the last frame, one float per pixel, bottom row first.
std::vector<float> ReadDepth()
{
    std::vector<float> depth(size_t(kTargetWidth) * kTargetHeight);
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDriver.glReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

TEST_F(RendererTerrainDraw, DepthOfAFourByFourChunkHeightFieldFollowsTheHeights)
{
    auto height = [](float x, float z) { return 2.0f + 1.5f * std::sin(0.3f * x) * std::cos(0.2f * z); };
    MakeGrid(4, 4, height);
    LookDown(Vector3(16.0f, 60.0f, 16.0f));
    Frame();
    ASSERT_EQ(pTerrain->GetChunkTree().GetActiveNodes().GetCount(), 16u);
    const std::vector<float> depth = ReadDepth();
    const Matrix44& inverse = pCamera->GetCameraAttributes()->GetInverseViewProjectionMatrix();
    int covered = 0;
    int checked = 0;
    for (int y = 4; y < kTargetHeight; y += 8)
        for (int x = 4; x < kTargetWidth; x += 8)
        {
            const float d = depth[size_t(y) * kTargetWidth + x];
            const float ndc[3] = {(x + 0.5f) / kTargetWidth * 2.0f - 1.0f, (y + 0.5f) / kTargetHeight * 2.0f - 1.0f,
                                  d * 2.0f - 1.0f};
            const float* m = inverse.m;
            const float w = m[3] * ndc[0] + m[7] * ndc[1] + m[11] * ndc[2] + m[15];
            const Vector3 world((m[0] * ndc[0] + m[4] * ndc[1] + m[8] * ndc[2] + m[12]) / w,
                                (m[1] * ndc[0] + m[5] * ndc[1] + m[9] * ndc[2] + m[13]) / w,
                                (m[2] * ndc[0] + m[6] * ndc[1] + m[10] * ndc[2] + m[14]) / w);
            if (d >= 1.0f)
            {
                // Background only off the terrain (the far plane's point is far away
                // along the same ray: its X and Z are outside the square).
                const Vector3 ground = Vector3(16.0f, 60.0f, 16.0f) + (world - Vector3(16.0f, 60.0f, 16.0f)) *
                                                                          (58.0f / (60.0f - world.y));
                EXPECT_TRUE(ground.x < 0.3f || ground.x > 31.7f || ground.z < 0.3f || ground.z > 31.7f)
                    << x << "," << y << " at " << ground.x << "," << ground.z;
                continue;
            }
            ++covered;
            if (world.x < 0.2f || world.x > 31.8f || world.z < 0.2f || world.z > 31.8f)
                continue;
            ++checked;
            EXPECT_NEAR(world.y, height(world.x, world.z), 0.08f) << x << "," << y;
        }
    EXPECT_GT(checked, 1000);
    EXPECT_GE(covered, checked);
}

TEST_F(RendererTerrainDraw, NodeTexturesAreDrawnWhereTheirNodesAre)
{
    // Sixteen solid colours, one per chunk: in the chunks' own DDS files, or laid out
    // on the root's texture where the root's mesh maps each chunk.
    auto colorOf = [](uint32_t chunk) {
        return 0x000000FFu | (uint32_t(40 + 60 * (chunk % 4)) << 24) | (uint32_t(40 + 60 * (chunk / 4)) << 16) |
               (uint32_t(chunk * 15) << 8);
    };
    struct Case
    {
        const char* pName;
        bool bOwnTextures;
    };
    for (const Case& c : {Case{"each leaf its own", true}, Case{"the root's quadrants", false}})
    {
        SCOPED_TRACE(c.pName);
        NewTerrain();
        if (c.bOwnTextures)
        {
            for (uint32_t i = 0; i < 16; ++i)
                WriteDDS("Leaf" + std::to_string(i), 8, 8, Solid(8, 8, colorOf(i)));
            MakeGrid(4, 4, [](float, float) { return 0.0f; },
                     [](uint32_t i) { return "Leaf" + std::to_string(i); });
        }
        else
        {
            // The leaves name textures that do not exist: they never have their own.
            MakeGrid(4, 4, [](float, float) { return 0.0f; },
                     [](uint32_t i) { return "Missing" + std::to_string(i); });
            TerrainChunkTree& tree = pTerrain->GetChunkTree();
            ASSERT_EQ(tree.GetRoots().GetCount(), 1u);
            const uint32_t root = tree.GetRoots()[0];
            // Where the root's own mesh puts each point: its UVs at its corners.
            ASSERT_TRUE(tree.BuildNodeMesh(root));
            Object* rootObject = tree.GetNodeAt(root).pObject;
            GFXMeshSubset* subset = MeshOf(rootObject)->GetSubset(0);
            GFXVertexBuffer* vertices = subset->GetVB();
            const Vector3 origin = rootObject->ComputeGlobalTranslation();
            // uv = a + b x + c z, solved from three vertices at distinct corners.
            struct Sample
            {
                float x, z, u, v;
            };
            std::vector<Sample> samples;
            for (uint32_t k = 0; k < vertices->GetVertexCount(); ++k)
            {
                const uint8_t* data = vertices->GetData() + size_t(k) * vertices->GetStride();
                float position[3];
                float uv[2];
                std::memcpy(position, data + vertices->GetPositionOffset(), 12);
                std::memcpy(uv, data + vertices->GetTexCoord0Offset(), 8);
                samples.push_back({position[0] + origin.x, position[2] + origin.z, uv[0], uv[1]});
            }
            auto find = [&samples](float x, float z) {
                for (const Sample& s : samples)
                    if (std::fabs(s.x - x) < 1e-3f && std::fabs(s.z - z) < 1e-3f)
                        return s;
                ADD_FAILURE() << "no vertex at " << x << "," << z;
                return Sample{};
            };
            const Sample s00 = find(0, 0), s10 = find(32, 0), s01 = find(0, 32);
            constexpr unsigned kSize = 32;
            Images::Pixels texels(kSize * kSize * 4);
            for (unsigned row = 0; row < kSize; ++row)
                for (unsigned column = 0; column < kSize; ++column)
                {
                    // The world point of this texel's centre: solve the 2x2 system.
                    const float u = (column + 0.5f) / kSize;
                    const float v = (row + 0.5f) / kSize;
                    const float a = s10.u - s00.u, b = s01.u - s00.u, e = s10.v - s00.v, f = s01.v - s00.v;
                    const float det = a * f - b * e;
                    const float tx = ((u - s00.u) * f - b * (v - s00.v)) / det;
                    const float tz = (a * (v - s00.v) - e * (u - s00.u)) / det;
                    const uint32_t chunk = std::min(uint32_t(tz * 4.0f), 3u) * 4 + std::min(uint32_t(tx * 4.0f), 3u);
                    for (int k = 0; k < 4; ++k)
                        texels[(row * kSize + column) * 4 + k] =
                            static_cast<unsigned char>(colorOf(chunk) >> (24 - 8 * k));
                }
            WriteDDS("Root", kSize, kSize, texels);
            tree.SetNodeAlbedoMapNameAt(root, String("Root"));
        }
        LookDown(Vector3(16.0f, 40.0f, 16.0f));
        DrawUntilLoaded();
        const Quarrion::Tests::RGBAImage frame = Frame();
        // Leaves drawn with a texture of their own, or with the root's by its quadrant.
        for (const TerrainChunkTree::ActiveNode& entry : pTerrain->GetChunkTree().GetActiveNodes())
        {
            EXPECT_NE(entry.aTextures[TerrainChunkTree::kMapAlbedo], nullptr);
            EXPECT_EQ(entry.vUVScale.x == 1.0f, c.bOwnTextures);
        }
        std::string polygons;
        for (uint32_t chunk = 0; chunk < 16; ++chunk)
            polygons += ChunkPolygon(chunk % 4, chunk / 4, colorOf(chunk));
        EXPECT_EQ(CountPillowMismatches(frame, polygons, 6), 0);
    }
}

TEST_F(RendererTerrainDraw, ANodeWithAUVScaleOfExactlyOneIsDrawnUntransformed)
{
    // One chunk with a texture of four colours in its quarters.
    Images::Pixels quarters;
    const uint32_t colors[2][2] = {{0xFF0000FF, 0x00FF00FF}, {0x0000FFFF, 0xFFFF00FF}};
    for (unsigned row = 0; row < 8; ++row)
        for (unsigned column = 0; column < 8; ++column)
            for (int shift : {24, 16, 8, 0})
                quarters.push_back(static_cast<unsigned char>(colors[row / 4][column / 4] >> shift));
    WriteDDS("Quarters", 8, 8, quarters);
    MakeGrid(1, 1, [](float, float) { return 0.0f; }, [](uint32_t) { return std::string("Quarters"); });
    LookDown(Vector3(4.0f, 12.0f, 4.0f));
    DrawUntilLoaded();
    TerrainChunkTree& tree = pTerrain->GetChunkTree();
    ASSERT_EQ(tree.GetActiveNodes().GetCount(), 1u);

    // The node's entry drawn again by hand with an offset into its texture.
    auto drawWith = [&](const Vector2& offset, const Vector2& scale) {
        tree.GetActiveNodes()[0].vUVOffset = offset;
        tree.GetActiveNodes()[0].vUVScale = scale;
        EXPECT_TRUE(pDevice->BeginScene(true));
        EXPECT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        EXPECT_TRUE(pRenderer->DrawTerrainBase(pCamera, true));
        const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kTargetWidth, kTargetHeight);
        pDevice->EndScene();
        std::set<uint32_t> seen;
        for (const Vector3& point : {Vector3(2, 0, 2), Vector3(6, 0, 2), Vector3(2, 0, 6), Vector3(6, 0, 6)})
        {
            const Vector3 window = Project(point);
            seen.insert(image.At(int(window.x), int(window.y)) | 0xFF);
        }
        return seen;
    };
    // Untransformed: the four quarters, whatever the offset.
    EXPECT_EQ(drawWith(Vector2(0.5f, 0.5f), Vector2(1.0f, 0.5f)).size(), 4u);
    EXPECT_EQ(drawWith(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f)).size(), 4u);
    // A quarter of the texture over the whole chunk: one colour.
    EXPECT_EQ(drawWith(Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f)).size(), 1u);
    // The terrain material keeps no node texture between frames.
    EXPECT_EQ(pRenderer->GetTerrainMaterial()->GetBaseMap(0.0f), nullptr);
}

TEST_F(RendererTerrainDraw, AChunkOutsideTheVisibleSectorsIsNeitherDrawnNorAnOccluder)
{
    // One chunk over x 16..24.
    uint32_t index = 0;
    ASSERT_TRUE(pTerrain->AddChunk(index));
    const Vector3 min(16.0f, 0.0f, 0.0f);
    pTerrain->SetChunkBoundingBoxAt(index, {min, min + Vector3(kChunkWidth, 1.0f, kChunkWidth)});
    pTerrain->SetChunkPositionAt(index, min + Vector3(4.0f, 0.0f, 4.0f));
    ASSERT_TRUE(pTerrain->GetChunkAt(index)->GetGeometryMap().SetSize(2));
    pTerrain->UpdateChunkBoundingBoxAt(index);
    ASSERT_TRUE(pTerrain->RebuildChunkTree());
    pTerrain->SetNodeScreenSizeThreshold(0.0f);
    auto box = [](float x0, float x1) { return Box(Vector3(x0, -10, -10), Vector3(x1, 100, 20)); };
    constexpr uint32_t kNone = 0xFFFFFFFF;
    Quarrion::Tests::ByteWriter bytes;
    struct Entry
    {
        uint32_t parent, first, second;
        uint8_t axis;
        float split;
        std::string bits;
        Box box;
    };
    // Nine sectors cut along X (a tree of fewer carries no visible sets): the chunk in
    // sector 4 (16..24); sector 5 (8..16) sees only itself and its ancestors.
    const std::string none;
    const Entry entries[] = {{kNone, 1, 2, 1, 16.0f, none, box(0, 32)},
                             {0, 3, 4, 1, 24.0f, none, box(16, 32)},
                             {0, 5, 6, 1, 8.0f, none, box(0, 16)},
                             {1, kNone, kNone, 0, 0.0f, none, box(24, 32)},
                             {1, 7, 8, 1, 20.0f, none, box(16, 24)},
                             {2, kNone, kNone, 0, 0.0f, std::string("\x25\x00", 2), box(8, 16)},
                             {2, kNone, kNone, 0, 0.0f, none, box(0, 8)},
                             {4, kNone, kNone, 0, 0.0f, none, box(20, 24)},
                             {4, kNone, kNone, 0, 0.0f, none, box(16, 20)}};
    bytes.U32(0).U32(10).F32(16).F32(16).F32(16).U32(9);
    for (const Entry& e : entries)
    {
        bytes.U32(e.parent).U32(e.first).U32(e.second).U8(e.axis).F32(e.split);
        bytes.U32(uint32_t(e.bits.size())).Raw(e.bits.data(), e.bits.size());
        bytes.F32(e.box.min.x).F32(e.box.min.y).F32(e.box.min.z).F32(e.box.max.x).F32(e.box.max.y).F32(e.box.max.z);
    }
    File file;
    ASSERT_TRUE(file.OpenForLoad(oFolder.WriteFile("sectors", bytes.sBytes).c_str(), true, "", false, nullptr, false));
    SceneSectorManager* sectors = pScene->GetSectorManager();
    ASSERT_TRUE(sectors->Load(file, 33));
    ASSERT_EQ(sectors->GetSectorCount(), 9u);
    // A pane in view that the occlusion queries would test.
    Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0xFFFFFFFF)}, Vector3(20.0f, 3.0f, 4.0f));

    struct Case
    {
        const char* pName;
        Vector3 vCamera;
        bool bDrawn;
    };
    for (const Case& c : {Case{"camera in a sector that does not see it", Vector3(12.0f, 30.0f, 4.0f), false},
                          Case{"camera over the chunk", Vector3(17.0f, 30.0f, 4.0f), true}})
    {
        LookDown(c.vCamera);
        Frame(); // builds the mesh and places the node
        pTerrain->GetChunkTree().UpdateNodesSectors();
        Frame(); // collects the last queries
        Quarrion::Tests::GLCallRecorder calls;
        const Quarrion::Tests::RGBAImage image = Frame();
        const Vector3 window = Project(Vector3(23.0f, 0.0f, 7.0f));
        const uint32_t pixel = image.At(int(window.x), int(window.y));
        EXPECT_EQ(pixel == 0x203040FF, !c.bDrawn) << c.pName << " " << std::hex << pixel;
        EXPECT_EQ(calls.Count("glBeginQueryARB") > 0, c.bDrawn) << c.pName;
    }
}

class RendererVegetationDraw : public RendererTerrainDraw
{
protected:
    // A grass layer whose instances are n upright green quads one unit high and width
    // wide, instance i at (x(i), 0, 0).
    TerrainVegetationLayer* AddGrass(uint32_t count, uint32_t cap, const std::function<float(uint32_t)>& x,
                                     float width = 0.05f)
    {
        uint32_t index = 0;
        EXPECT_TRUE(pTerrain->AddVegetationLayer(index));
        TerrainVegetationLayer* layer = pTerrain->GetVegetationLayerAt(index);
        layer->SetType(TerrainVegetationLayer::kTypeGrass);
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(4, 4, [](int, int) {
            return std::array<uint8_t, 4>{255, 255, 255, 255};
        });
        layer->SetGrassTexture(texture);
        texture->Release();
        layer->SetWindAmplitude(0.0f);
        layer->SetMaxVisibleInstances(cap);
        for (uint32_t i = 0; i < count; ++i)
        {
            GFXEntityAnchor anchor;
            anchor.mTransform.SetIdentity();
            anchor.mTransform.m[0] = width;
            anchor.mTransform.m[12] = x(i);
            anchor.oColor = GFXColor(0x00FF00FF);
            layer->GetInstances().Add(anchor);
        }
        return layer;
    }
};

TEST_F(RendererVegetationDraw, TheLastInstancesUpToTheCapAreDrawnInOneCall)
{
    // The terrain's frame update refills the instance lists from the chunks' anchors:
    // the instances set here are drawn without one.
    Frame(); // makes the scene the renderer's
    // Instances 0 to 299 stand left of the camera, 300 to 499 right of it.
    AddGrass(500, 200, [](uint32_t i) { return i < 300 ? -4.0f + float(i) * 0.01f : 1.0f + float(i - 300) * 0.01f; });
    {
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_TRUE(pDevice->BeginScene(true));
        EXPECT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        EXPECT_TRUE(pRenderer->DrawTerrainVegetation(pCamera, true));
        const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kTargetWidth, kTargetHeight);
        pDevice->EndScene();
        auto green = [&image](const Vector3& window) {
            return image.At(int(window.x), int(window.y)) == 0x00FF00FF;
        };
        EXPECT_TRUE(green(Project(Vector3(2.0f, 0.5f, 0.0f))));
        EXPECT_FALSE(green(Project(Vector3(-2.5f, 0.5f, 0.0f))));
        EXPECT_EQ(DrawCalls(calls), 1u);
    }

    // A cap of 0 draws nothing; a hidden layer or one not meant for reflections is
    // skipped.
    struct Case
    {
        const char* pName;
        uint32_t iCap;
        uint8_t iFlags;
        bool bReflection;
        size_t iDraws;
    };
    const Case cases[] = {{"cap 0", 0, 0, false, 0},
                          {"hidden", 200, TerrainVegetationLayer::kFlagHidden, false, 0},
                          {"reflection without its bit", 200, 0, true, 0},
                          {"reflection with its bit", 200, TerrainVegetationLayer::kFlagPass1, true, 1}};
    for (const Case& c : cases)
    {
        TerrainVegetationLayer* layer = pTerrain->GetVegetationLayerAt(0);
        layer->SetMaxVisibleInstances(c.iCap);
        layer->SetFlags(c.iFlags);
        EXPECT_TRUE(pDevice->BeginScene(true));
        EXPECT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        pRenderer->SetDrawingReflection(c.bReflection);
        Quarrion::Tests::GLCallRecorder drawn;
        EXPECT_TRUE(pRenderer->DrawTerrainVegetation(pCamera, !c.bReflection));
        EXPECT_EQ(DrawCalls(drawn), c.iDraws) << c.pName;
        pRenderer->SetDrawingReflection(false);
        pDevice->EndScene();
    }
}

TEST_F(RendererVegetationDraw, VegetationIsDrawnWithoutFogUnderHeightFog)
{
    // Dense red fog: the grass turns red where fog applies.
    pScene->SetFogDensity(0.5f);
    pScene->SetFogColor(GFXColor(0xFF0000FF));
    Frame(); // makes the scene the renderer's
    // Set after the frame, whose terrain update refills the lists from the anchors.
    AddGrass(1, 1, [](uint32_t) { return 0.0f; }, 1.0f);
    struct Case
    {
        const char* pName;
        bool bHeightFog;
        bool bFogged;
    };
    for (const Case& c : {Case{"plain fog", false, true}, Case{"height fog", true, false}})
    {
        EXPECT_TRUE(pDevice->BeginScene(true));
        EXPECT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        pDevice->GetDrawInputs().fFogDensity = 0.5f;
        pDevice->GetDrawInputs().fFogStart = 0.0f;
        pDevice->GetDrawInputs().fFogEnd = 5.0f;
        pDevice->GetDrawInputs().oFogColor = GFXColor(0xFF0000FF);
        pRenderer->SetHeightFog(c.bHeightFog, 100.0f);
        EXPECT_TRUE(pRenderer->DrawTerrainVegetation(pCamera, true));
        const Vector3 window = Project(Vector3(0.0f, 0.5f, 0.0f));
        const uint32_t pixel =
            Quarrion::Tests::ReadPixels(int(window.x), int(window.y), 1, 1).At(0, 0);
        pDevice->EndScene();
        pRenderer->SetHeightFog(false, 0.0f);
        EXPECT_EQ(((pixel >> 24) & 0xFF) > 100, c.bFogged) << c.pName << " " << std::hex << pixel;
        EXPECT_GT((pixel >> 16) & 0xFF, 0u) << c.pName << " " << std::hex << pixel;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
