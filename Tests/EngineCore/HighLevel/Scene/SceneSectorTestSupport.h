/*
 * Gives sector tests a live scene with known geometry and a way to pass sector data through files.
 * Shape and MakeTerrain fill the scene, SaveSection and LoadSection move a manager's sectors to
 * and from bytes, and Describe turns them into text, so two managers compare as two strings.
 * SectorSection writes such bytes from SectorEntry values instead, which lets a test load links
 * and boxes no manager produced. Shapes share the one cube mesh made in SetUp, which is released
 * after the scene is emptied.
 */
#pragma once

// Scenes for sector tests: shapes of given boxes, a least terrain of one height grid,
// and sector sections built field by field.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "SceneTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class SectorFixture : public SceneFixture
{
protected:
    void SetUp() override
    {
        // The base makes pScene, which is needed below for the sector manager.
        SceneFixture::SetUp();
        pCube = new GFXMesh();
        for (const auto& face : Quarrion::Tests::CubeFaces())
            ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pCube, face));
        // Has to follow the loop, so that the bounds cover all the faces added.
        pCube->ComputeBoundingVolumes();
        pSectors = pScene->GetSectorManager();
        ASSERT_NE(pSectors, nullptr);
        // Constructed last, so messages logged by the set-up above come before the capture.
        oLog.emplace();
    }
    void TearDown() override
    {
        // A test may have released the scene and nulled pScene. Otherwise the shapes go first,
        // since their mesh instances were made from pCube.
        if (pScene)
            pScene->Clear();
        pCube->Release();
        oLog.reset();
        SceneFixture::TearDown();
    }

    // A shape in the scene whose bounding box is exactly (min, max).
    Object* Shape(const Vector3& min, const Vector3& max)
    {
        Object* object = Create(Object::kTypeShape);
        if (!object || !object->GetShapeAttributes()->CreateMeshInstance(pCube))
            return nullptr;
        // Centre and size give the box because the mesh is a unit cube about the origin:
        // (0,0,0)-(4,2,6) becomes translation (2,1,3) and scale (4,2,6).
        object->GetTransform().SetTranslation((min + max) * 0.5f, Transform::kParentSpace);
        object->GetTransform().SetScale(max - min);
        object->Update(true);
        return object;
    }
    // A terrain of one chunk over (x0, z0)-(x1, z1) with resolution x resolution
    // heights given by height(x, z); its box reaches from the lowest to the highest.
    Terrain* MakeTerrain(float x0, float z0, float x1, float z1, uint8_t resolution,
                         const std::function<float(float, float)>& height)
    {
        if (!pScene->CreateTerrain())
            return nullptr;
        Terrain* terrain = pScene->GetTerrain();
        uint32_t index = 0;
        EXPECT_TRUE(terrain->AddChunk(index));
        TerrainGeometryMap& map = terrain->GetChunkAt(index)->GetGeometryMap();
        EXPECT_TRUE(map.SetSize(resolution));
        float low = 3.4e38f, high = -3.4e38f;
        for (uint32_t k = 0; k < resolution; ++k)
            for (uint32_t r = 0; r < resolution; ++r)
            {
                // The grid includes both edges: with resolution 3 over x 0 to 8, k = 0, 1, 2
                // samples x = 0, 4, 8. The divisor requires a resolution of at least 2.
                float h = height(x0 + (x1 - x0) * k / (resolution - 1), z0 + (z1 - z0) * r / (resolution - 1));
                map.SetHeight(static_cast<uint8_t>(r), static_cast<uint8_t>(k), h); // r along z, k along x
                low = std::min(low, h);
                high = std::max(high, h);
            }
        terrain->SetChunkBoundingBoxAt(index, Box(Vector3(x0, low, z0), Vector3(x1, high, z1)));
        // Heights are read through the chunk tree.
        EXPECT_TRUE(terrain->RebuildChunkTree());
        return terrain;
    }

    // The counter shared with LoadSection gives each call its own file name. The file is closed
    // before it is read back, so that the whole section is on disk.
    std::string SaveSection(const SceneSectorManager& manager)
    {
        const std::string path = oFolder.Join("section" + std::to_string(iFileCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(manager.Save(file));
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }
    // Returns the result of Load without expecting success, so a test can pass malformed bytes and
    // check the refusal. The version is an argument because the section itself doesn't carry it.
    bool LoadSection(SceneSectorManager& manager, const std::string& bytes, unsigned char version = 33)
    {
        const std::string path = oFolder.WriteFile("bytes" + std::to_string(iFileCount++), bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        return manager.Load(file, version);
    }

    // Every field of every sector, one line each, visible sets in hex.
    static std::string Describe(const SceneSectorManager& manager)
    {
        std::ostringstream out;
        for (uint32_t i = 0; i < manager.GetSectorCount(); ++i)
        {
            const SceneSectorManager::Sector& s = manager.GetSectorAt(i);
            // Floats print with the stream's default six significant digits, so finer differences
            // don't show in a comparison.
            out << i << ": " << s.iParent << " " << s.iFirstChild << " " << s.iSecondChild << " "
                << int(s.eSplitAxis) << " " << s.fSplitPosition << " (" << s.oBox.min.x << " " << s.oBox.min.y << " "
                << s.oBox.min.z << ")-(" << s.oBox.max.x << " " << s.oBox.max.y << " " << s.oBox.max.z << ") ";
            // The cast prints each byte as a number, not a character: bytes 0x05 0xFF give
            // "5.ff.".
            for (uint32_t b = 0; b < s.oPVS.GetByteCount(); ++b)
                out << std::hex << int(s.oPVS.GetBytes()[b]) << std::dec << ".";
            out << "\n";
        }
        return out.str();
    }

    // The fixture's own reference, given back in TearDown.
    GFXMesh* pCube = nullptr;
    // Borrowed from the scene and valid only as long as the scene is.
    SceneSectorManager* pSectors = nullptr;
    std::optional<Quarrion::Tests::LogCapture> oLog;
    int iFileCount = 0;
};

// One sector entry of a sector section.
struct SectorEntry
{
    // The set bytes come before axis and split here, while the section stores axis and split
    // first. Indices are not checked, so broken links can be written too.
    SectorEntry(uint32_t parentIndex, uint32_t firstChild, uint32_t secondChild, const Box& sectorBox,
                std::string setBytes = "", uint8_t splitAxis = 0, float splitPosition = 0.0f)
        : parent(parentIndex), first(firstChild), second(secondChild), box(sectorBox), bits(std::move(setBytes)),
          axis(splitAxis), split(splitPosition)
    {
    }
    uint32_t parent;
    uint32_t first;
    uint32_t second;
    Box box;
    std::string bits; // the visible set's bytes, empty for none
    uint8_t axis = 0;
    float split = 0.0f;
};

// A version-30-or-later sector section: flags, depth, min leaf size, the entries.
inline std::string SectorSection(const std::vector<SectorEntry>& entries, uint32_t depth = 10, uint32_t flags = 0)
{
    Quarrion::Tests::ByteWriter bytes;
    // The header takes 24 bytes and each entry 45 plus its set bytes, so one entry without a set
    // makes a section of 69 bytes.
    bytes.U32(flags).U32(depth).F32(16).F32(16).F32(16).U32(static_cast<uint32_t>(entries.size()));
    for (const SectorEntry& entry : entries)
    {
        bytes.U32(entry.parent).U32(entry.first).U32(entry.second).U8(entry.axis).F32(entry.split);
        // The length is written even for an empty set, as a zero with no bytes after it.
        bytes.U32(static_cast<uint32_t>(entry.bits.size())).Raw(entry.bits.data(), entry.bits.size());
        bytes.F32(entry.box.min.x).F32(entry.box.min.y).F32(entry.box.min.z);
        bytes.F32(entry.box.max.x).F32(entry.box.max.y).F32(entry.box.max.z);
    }
    return bytes.sBytes;
}

} // namespace Quarrion::EngineCore::Tests
