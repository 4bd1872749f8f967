/*
 * Turns the terrain statements of a description into a terrain of the engine, in two phases that
 * share a TerrainSource. While the description is read, each statement is checked and stored in
 * the last scene, and a final check makes sure that the needed parts were given. Later a builder
 * fills the scene's terrain from that source: it sets up one height function, samples it into the
 * chunks, bakes a tinted ground texture for each chunk and each node above the chunks, and plants
 * the grass if there is any. The steps depend on each other's results, so their order is fixed,
 * and the first failure is reported and ends the build.
 */
#include "ContentTerrain.h"

#include "ContentResources.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace Quarrion::ContentTool
{

using namespace EngineCore;
namespace fs = std::filesystem;

namespace
{

// The chunk indices the terrain data block stores are 16-bit.
constexpr uint32_t kMostChunks = 0xFFFF;
// A geometry map holds at most 255 samples a side.
constexpr uint32_t kLargestChunkSize = 254;
// Texels of a baked texture per world unit, and the largest side of one.
constexpr uint32_t kTexelsPerUnit = 8;
constexpr uint32_t kLargestTexture = 512;
constexpr float kTwoPi = 6.2831853f;

// NaN fails, since a comparison with it is false. 3.0 passes with a lowest of 1, while 2.5 and 0
// do not.
bool IsWhole(float value, float lowest)
{
    return value >= lowest && value == std::floor(value);
}

// An image file named by a texture statement above, decoded to 8-bit RGBA, rows
// bottom first.
struct ContentImage
{
    // aRGBA stays empty until Read has succeeded, which is how Bake knows that the image still has
    // to be loaded. The sides alone do not tell, as a failed Read may have set them.
    unsigned int iWidth = 0;
    unsigned int iHeight = 0;
    std::vector<unsigned char> aRGBA;

    bool Read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto size = static_cast<unsigned int>(bytes.size());
        unsigned int bytesPerPixel = 0;
        // Reading through the buffer iterators leaves the stream's state alone, so a file that
        // could not be opened is still seen here, after the read. The pixel size is checked before
        // it is used to size the buffer that is decoded into.
        if (!file || !ImageUtils::ReadHeaderInfosTGA(data, size, iWidth, iHeight, bytesPerPixel) || iWidth == 0 ||
            iHeight == 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
            return false;
        std::vector<unsigned char> pixels(size_t(iWidth) * iHeight * bytesPerPixel);
        if (!ImageUtils::DecompressTGA(data, size, iWidth, iHeight, pixels.data()))
            return false;
        aRGBA.resize(size_t(iWidth) * iHeight * 4);
        // A 24-bit image has no fourth byte: for c = 3 the test 3 < 3 fails and alpha becomes 255.
        for (size_t p = 0; p < size_t(iWidth) * iHeight; ++p)
            for (size_t c = 0; c < 4; ++c)
                aRGBA[p * 4 + c] = c < bytesPerPixel ? pixels[p * bytesPerPixel + c] : 255;
        return true;
    }
    // The texel under the fractions (u, v) of the image, repeated outside [0, 1).
    const unsigned char* At(float u, float v) const
    {
        // Subtracting the floor also wraps negative values forwards: -0.25 becomes 0.75, so the
        // pattern runs on unbroken across the world's origin.
        const float fu = u - std::floor(u);
        const float fv = v - std::floor(v);
        // The fraction of a tiny negative number can round up to exactly 1, which would give x =
        // iWidth, one texel too far; the minimum holds it in the last column. The image must have
        // been read, since iWidth - 1 wraps round for a width of 0.
        const auto x = std::min(static_cast<unsigned int>(fu * float(iWidth)), iWidth - 1);
        const auto y = std::min(static_cast<unsigned int>(fv * float(iHeight)), iHeight - 1);
        return &aRGBA[(size_t(y) * iWidth + x) * 4];
    }
};

// An uncompressed DDS file of 32-bit texels (B, G, R, A in each), its whole chain of
// levels, each a box filter of the one before. rgba holds side x side texels, the top
// row first.
bool WriteDDS(const fs::path& path, uint32_t side, std::vector<unsigned char> rgba)
{
    // The count has to agree with the number of levels the loop below writes. A side of 8 gives 4
    // levels: 8, 4, 2 and 1. The side is a power of two, so that each halving is exact and no row
    // or column drops out of the filter.
    uint32_t levels = 1;
    for (uint32_t s = side; s > 1; s /= 2)
        ++levels;
    File file;
    // The signature and header take 128 bytes. A whole chain needs less than 4/3 of the 4 bytes
    // per texel of its top level, so 6 bytes per texel cover it: for a side of 8 the levels take
    // 340 bytes, and 384 are allowed for.
    if (!file.OpenForSave(path.string().c_str(), true, 128 + side * side * 6))
        return false;
    constexpr uint32_t kHeaderFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000; // caps, sizes, pitch, format, levels
    constexpr uint32_t kFormatFlags = 0x1 | 0x40;                              // alpha, RGB
    constexpr uint32_t kCaps = 0x8 | 0x1000 | 0x400000;                        // complex, texture, mipmap
    file.WriteBuffer("DDS ", 1, 4);
    // In the order of the format: the size of the header, its flags, height, width, bytes in a
    // row, depth and number of levels.
    for (uint32_t value : {124u, kHeaderFlags, side, side, side * 4, 0u, levels})
        file << value;
    for (int reserved = 0; reserved < 11; ++reserved)
        file << 0u;
    // The pixel format comes first: its size, flags, no four-character code, 32 bits and the masks
    // of red, green, blue and alpha. The capabilities and unused fields follow. The red mask
    // selects the third byte of a texel in the file, which is why red and blue change places
    // below.
    for (uint32_t value : {32u, kFormatFlags, 0u, 32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, kCaps, 0u,
                           0u, 0u, 0u})
        file << value;
    std::vector<unsigned char> level = std::move(rgba);
    // The loop has no condition because the level of side 1 must be written too; the break comes
    // after the write and before the side would be halved to 0.
    for (uint32_t s = side;; s /= 2)
    {
        std::vector<unsigned char> bgra(level.size());
        for (size_t p = 0; p < size_t(s) * s; ++p)
        {
            bgra[p * 4 + 0] = level[p * 4 + 2];
            bgra[p * 4 + 1] = level[p * 4 + 1];
            bgra[p * 4 + 2] = level[p * 4 + 0];
            bgra[p * 4 + 3] = level[p * 4 + 3];
        }
        file.WriteBuffer(bgra.data(), 1, static_cast<uint32_t>(bgra.size()));
        if (s == 1)
            break;
        const uint32_t half = s / 2;
        std::vector<unsigned char> next(size_t(half) * half * 4);
        for (uint32_t y = 0; y < half; ++y)
            for (uint32_t x = 0; x < half; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    uint32_t sum = 0;
                    // k runs over a block of 2 x 2 texels, k / 2 being the row and k % 2 the
                    // column. Adding 2 before the division by 4 rounds to the nearest value: 1, 1,
                    // 2 and 2 sum to 6 and give 2.
                    for (uint32_t k = 0; k < 4; ++k)
                        sum += level[((size_t(2 * y + k / 2) * s) + 2 * x + k % 2) * 4 + c];
                    next[(size_t(y) * half + x) * 4 + c] = static_cast<unsigned char>((sum + 2) / 4);
                }
        level = std::move(next);
    }
    // The writes above are not checked one by one; the file is asked once, at the end, whether one
    // of them failed.
    return !file.HasWriteError() && file.Close();
}

// Builds one terrain from one source. The stages hand results on through the fields: ReadHeights
// sets fHeight, MakeChunks calls it and sets iTextureSide, and Bake, used for chunks and inner
// nodes alike, relies on that side. The terrain and the source are held by reference and must
// outlive the builder.
class ContentTerrainBuilder
{
public:
    ContentTerrainBuilder(Terrain& terrain, const TerrainSource& source, fs::path work, std::string prefix)
        : oTerrain(terrain)
        , oSource(source)
        , oWork(std::move(work))
        , sPrefix(std::move(prefix))
    {
    }

    bool Build()
    {
        // The && chain keeps the order and stops at the first failure. The tree is built once the
        // chunks exist, and only then are there inner nodes to bake. The grass comes last, as it
        // asks the finished terrain for its heights.
        return ReadHeights() && MakeChunks() && AddMaterialLayer() &&
               (oTerrain.RebuildChunkTree() || ContentFail(oSource.sWhere, "the chunk tree cannot be built")) &&
               BakeInnerNodes() && (!oSource.bGrass || AddGrass());
    }

private:
    // Height samples lie one unit apart, so the number of cells along a chunk is also its length
    // in world units.
    float Side() const { return float(oSource.iChunkSize); }

    // The height field over the world's x and z.
    bool ReadHeights()
    {
        // For a wave these are base, amplitude and the two periods; for a map they are base and
        // scale. The statement reader has checked that there are 4 or 2 of them.
        const std::vector<float>& h = oSource.aHeights;
        if (oSource.sHeightsKind == "wave")
        {
            // The numbers are captured by value. With base 10, amplitude 2 and periods of 40, the
            // point (10, 0) gives sin(pi / 2) cos(0) = 1 and so a height of 12. As x and z are
            // world positions, the wave runs on from chunk to chunk.
            fHeight = [h](float x, float z) {
                return h[0] + h[1] * std::sin(kTwoPi * x / h[2]) * std::cos(kTwoPi * z / h[3]);
            };
            return true;
        }
        // The engine reads the map from the resources folder, from which it goes again:
        // only the heights it gives the chunks are kept.
        const std::string name = sPrefix + "Heights";
        const fs::path copy = ContentResourceFolder(oWork, Resource::kTypeHeightMap) / (name + ".hmp");
        std::error_code error;
        fs::copy_file(oSource.sHeightMapFile, copy, fs::copy_options::overwrite_existing, error);
        if (error)
            return ContentFail(oSource.sHeightMapFile, error.message());
        Resource* resource = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeHeightMap,
                                                                                      String(name.c_str()));
        auto* map = static_cast<TerrainHeightMap*>(resource);
        // The number of values must match the sides, or the map is refused.
        const bool read = map && map->GetWidth() > 0 && map->GetHeight() > 0 &&
                          map->GetValueCount() == uint32_t(map->GetWidth()) * map->GetHeight();
        if (read)
        {
            // The map stretched over the whole terrain, sampled as the engine samples it.
            const float width = Side() * float(oSource.iColumns);
            const float depth = Side() * float(oSource.iRows);
            // The sampler takes over the reference got from the factory and releases it when the
            // last copy of fHeight goes. It is a shared pointer because a std::function must be
            // copyable. Clearing resource keeps the release further down from giving the same
            // reference back twice.
            std::shared_ptr<TerrainHeightMap> sampler(map, [](TerrainHeightMap* m) { m->Release(); });
            resource = nullptr;
            fHeight = [h, sampler, width, depth, x0 = oSource.fX, z0 = oSource.fZ](float x, float z) {
                // With 4 columns of 32 units starting at x = -64, the point x = 0 gives u = 64 /
                // 128 = 0.5. The clamp is needed because the normals on the outer edge sample one
                // unit beyond the terrain; there they get the edge's height.
                const float u = std::clamp((x - x0) / width, 0.0f, 1.0f);
                const float v = std::clamp((z - z0) / depth, 0.0f, 1.0f);
                return h[0] + h[1] * sampler->GetInterpolatedValue(u, v);
            };
        }
        // Only a map that was loaded but refused is still held here.
        if (resource)
            resource->Release();
        // The copy goes whether or not the map was usable, since the pack is made of the files
        // found below the work path.
        fs::remove(copy, error);
        return read || ContentFail(oSource.sHeightMapFile, "not a height map file of width x height values");
    }

    // The chunks, row by row from the corner: chunk index = column + columns x row.
    bool MakeChunks()
    {
        // The statement reader limits the size to 254, so neither this cast nor the size + 1
        // samples below overflow 8 bits.
        oTerrain.SetChunkSize(static_cast<uint8_t>(oSource.iChunkSize));
        iTextureSide = 8;
        // The side is the first power of two that reaches the wanted number of texels: 20 cells
        // want 160 and get 256. Above 64 cells the cap decides, and the ground gets coarser: 254
        // cells share 512 texels, about 2 per unit.
        while (iTextureSide < oSource.iChunkSize * kTexelsPerUnit && iTextureSide < kLargestTexture)
            iTextureSide *= 2;
        oTerrain.SetChunkTextureSize(static_cast<uint16_t>(iTextureSide));
        oTerrain.SetFlags(Terrain::kFlagDynamicLighting | Terrain::kFlagCollisionGeometry);
        // One sample more than there are cells, because both ends of a row of cells need one.
        const uint8_t samples = static_cast<uint8_t>(oSource.iChunkSize + 1);
        for (uint32_t row = 0; row < oSource.iRows; ++row)
            for (uint32_t column = 0; column < oSource.iColumns; ++column)
            {
                uint32_t index = 0;
                if (!oTerrain.AddChunk(index))
                    return ContentFail(oSource.sWhere, "a chunk cannot be made");
                const Vector3 low(oSource.fX + Side() * float(column), 0.0f, oSource.fZ + Side() * float(row));
                TerrainGeometryMap& map = oTerrain.GetChunkAt(index)->GetGeometryMap();
                if (!map.SetSize(samples))
                    return ContentFail(oSource.sWhere, "a chunk's heights cannot be held");
                // Sample (i, j) lies i units along z and j along x from the chunk's corner.
                for (uint32_t i = 0; i < samples; ++i)
                    for (uint32_t j = 0; j < samples; ++j)
                    {
                        // The last sample of a chunk lies at the same place as the first of its
                        // neighbour and takes its height from the same function, so the edges meet
                        // without a gap.
                        const float x = low.x + float(j);
                        const float z = low.z + float(i);
                        map.SetHeight(uint8_t(i), uint8_t(j), fHeight(x, z));
                        // Central differences of the field, the same on both sides of a
                        // chunk border.
                        const Vector3 normal(fHeight(x - 1.0f, z) - fHeight(x + 1.0f, z), 2.0f,
                                             fHeight(x, z - 1.0f) - fHeight(x, z + 1.0f));
                        // The 2 in the normal is the distance between the two samples of a
                        // difference. Ground rising by 1 per unit along x gives (-2, 2, 0),
                        // normalized to about (-0.71, 0.71, 0). As y is 2, the vector cannot have
                        // length 0.
                        map.SetNormal(uint8_t(i), uint8_t(j), normal.GetNormalized());
                    }
                // The box is first set flat at y = 0, with just its extent in x and z. The update
                // two calls below has to come after the heights are stored in the chunk's map.
                oTerrain.SetChunkBoundingBoxAt(index, Box{low, low + Vector3(Side(), 0.0f, Side())});
                oTerrain.SetChunkPositionAt(index, low + Vector3(Side() * 0.5f, 0.0f, Side() * 0.5f));
                oTerrain.UpdateChunkBoundingBoxAt(index);
                const std::string name = sPrefix + std::to_string(index);
                if (!Bake(low.x, low.z, Side(), name))
                    return false;
                // The terrain refers to the texture by its name, without the .dds that Bake adds
                // to the file.
                oTerrain.SetChunkAlbedoMapNameAt(index, String(name.c_str()));
            }
        return true;
    }

    // The material layer over every chunk; what it shows is in the baked textures.
    bool AddMaterialLayer()
    {
        uint32_t layer = 0;
        if (!oTerrain.AddMaterialLayer(layer))
            return ContentFail(oSource.sWhere, "the material layer cannot be made");
        oTerrain.SetMaterialLayerNameAt(layer, String(oSource.sLayerName.c_str()));
        oTerrain.SetMaterialLayerAlbedoMapNameAt(layer, String(oSource.sLayerTexture.c_str()));
        oTerrain.SetMaterialLayerColorAt(layer, GFXColor(oSource.iLayerColor));
        // Repeats of the texture across one chunk.
        const float repeats = Side() / oSource.fLayerRepeat;
        // The same quotient as in Bake: a chunk of 32 units with a repeat every 4 shows the
        // texture 8 times. The statement reader has made sure that the repeat is above 0.
        oTerrain.SetMaterialLayerUVScaleAt(layer, Vector2(repeats, repeats));
        for (uint32_t chunk = 0; chunk < oTerrain.GetChunkCount(); ++chunk)
            if (!oTerrain.AddChunkMaterialLayerInfluence(chunk, layer))
                return ContentFail(oSource.sWhere, "the material layer cannot cover a chunk");
        return true;
    }

    // The nodes above the chunks get textures of their own, for the distances at which
    // the player draws them in place of their chunks.
    bool BakeInnerNodes()
    {
        TerrainChunkTree& tree = oTerrain.GetChunkTree();
        for (uint32_t node = 0; node < tree.GetNodeCount(); ++node)
        {
            // Leaves are skipped because the chunks they stand for got their textures in
            // MakeChunks.
            const TerrainChunkTree::Node& record = tree.GetNodeAt(node);
            if (record.IsLeaf())
                continue;
            // The word Node keeps these names apart from those of the chunks, which are the prefix
            // and a number alone.
            const std::string name = sPrefix + "Node" + std::to_string(node);
            // Bake fills a square, so the longer side is taken: a box of 64 x 32 units is baked as
            // 64 x 64 from its lower corner.
            const float side = std::max(record.oBox.max.x - record.oBox.min.x, record.oBox.max.z - record.oBox.min.z);
            // Each texture has the same number of texels, so a node covering twice the length has
            // half the detail per unit.
            if (!Bake(record.oBox.min.x, record.oBox.min.z, side, name))
                return false;
            tree.SetNodeAlbedoMapNameAt(node, String(name.c_str()));
        }
        return true;
    }

    // The layer's texture, tinted, over the square of that side from (x0, z0), in the
    // layout of a node mesh's texture coordinates: u (the texture's x) along world z
    // and v (its rows, from the top) along world x.
    bool Bake(float x0, float z0, float side, const std::string& name)
    {
        // The image is read at the first call and kept in oImage for the later ones.
        if (oImage.aRGBA.empty() && !oImage.Read(oSource.sLayerImage))
            return ContentFail(oSource.sLayerImage, "not a TGA image of 24 or 32 bits");
        const uint32_t n = iTextureSide;
        std::vector<unsigned char> rgba(size_t(n) * n * 4);
        const uint32_t tint = oSource.iLayerColor;
        for (uint32_t row = 0; row < n; ++row)
            for (uint32_t column = 0; column < n; ++column)
            {
                // The half moves the sample to the middle of a texel: with 256 texels over 32
                // units, row 0 lies 0.0625 units from x0. Rows step along x and columns along z,
                // so swapping them would turn the ground pattern against the mesh.
                const float x = x0 + (float(row) + 0.5f) / float(n) * side;
                const float z = z0 + (float(column) + 0.5f) / float(n) * side;
                // World positions are used rather than offsets within the square, so the pattern
                // continues across chunk borders and lies at the same place in a node's texture as
                // in those of its chunks.
                const unsigned char* texel = oImage.At(x / oSource.fLayerRepeat, z / oSource.fLayerRepeat);
                unsigned char* out = &rgba[(size_t(row) * n + column) * 4];
                // The tint holds red in its top byte, then green and blue: the shifts are 24, 16
                // and 8, and the lowest byte is not used. The product is divided by 255 with
                // rounding, so a tint of 255 leaves a channel as it is, and 200 under 128 gives
                // (25600 + 127) / 255 = 100.
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<unsigned char>((texel[c] * ((tint >> (24 - 8 * c)) & 0xFF) + 127) / 255);
                out[3] = 255;
            }
        return WriteDDS(ContentResourceFolder(oWork, Resource::kTypeTexture) / (name + ".dds"), n, std::move(rgba)) ||
               ContentFail(oSource.sWhere, "the texture " + name + " cannot be written");
    }

    // Blades on a grid of the spacing over every chunk, standing on the drawn ground
    // where its height is in the layer's range, facing +z.
    bool AddGrass()
    {
        uint32_t layer = 0;
        if (!oTerrain.AddVegetationLayer(layer))
            return ContentFail(oSource.sWhere, "the grass layer cannot be made");
        oTerrain.SetVegetationLayerTypeAt(layer, TerrainVegetationLayer::kTypeGrass);
        Resource* texture = Kernel::GetInstance()->GetResourceFactory()->GetResource(
            Resource::kTypeTexture, String(oSource.sGrassTexture.c_str()));
        if (!texture)
            return ContentFail(oSource.sWhere, "no texture '" + oSource.sGrassTexture + "' for the grass");
        // The reference got from the factory is given back only after the layer has been handed
        // the texture.
        oTerrain.SetVegetationLayerGrassTextureAt(layer, static_cast<GFXTexture*>(texture));
        texture->Release();
        oTerrain.SetVegetationLayerGrassColorAt(layer, GFXColor(oSource.iGrassColor));
        oTerrain.SetVegetationLayerGrassSizeAt(layer, Vector2(oSource.fGrassWidth, oSource.fGrassHeight));
        const float spacing = oSource.fGrassSpacing;
        // Blades per square unit: a spacing of 0.5 gives 4.
        oTerrain.SetVegetationLayerGrassDensityAt(layer, 1.0f / (spacing * spacing));
        oTerrain.SetVegetationLayerGrassHeightRangeAt(layer, oSource.fGrassLowest, oSource.fGrassLowest,
                                                      oSource.fGrassHighest, oSource.fGrassHighest);
        // Still blades, seen as far as the terrain reaches.
        oTerrain.SetVegetationLayerGrassWindAmplitudeAt(layer, 0.0f);
        const float extent = Side() * float(std::max(oSource.iColumns, oSource.iRows));
        // Four times the longer side, but at least 100 units: 4 chunks of 32 units give 512.
        oTerrain.SetVegetationLayerGrassViewDistanceAt(layer, std::max(100.0f, 4.0f * extent));
        // Whole steps that fit along a chunk: 32 units at a spacing of 0.75 give 42, leaving half
        // a unit bare at the far side. A spacing wider than the chunk gives 0 and no blades.
        const auto perSide = static_cast<uint32_t>(std::floor(Side() / spacing));
        for (uint32_t chunk = 0; chunk < oTerrain.GetChunkCount(); ++chunk)
        {
            if (!oTerrain.AddChunkVegetationLayerInfluence(chunk, layer))
                return ContentFail(oSource.sWhere, "the grass layer cannot cover a chunk");
            const Box& box = oTerrain.GetChunkAt(chunk)->GetBoundingBox();
            // Anchors are stored as offsets from this point, the middle of the chunk at y = 0,
            // which is also the position MakeChunks gives the chunk. Their y is therefore the full
            // ground height.
            const Vector3 centre((box.min.x + box.max.x) * 0.5f, 0.0f, (box.min.z + box.max.z) * 0.5f);
            for (uint32_t a = 0; a < perSide; ++a)
                for (uint32_t b = 0; b < perSide; ++b)
                {
                    // Starting half a spacing inside keeps blades off the border, so two
                    // neighbouring chunks do not both plant one at the same spot.
                    const float x = box.min.x + spacing * (float(a) + 0.5f);
                    const float z = box.min.z + spacing * (float(b) + 0.5f);
                    float height = 0.0f;
                    // A point without a height is skipped and is no error; both ends of the range
                    // still get grass.
                    if (!oTerrain.GetHeight(x, z, height) || height < oSource.fGrassLowest ||
                        height > oSource.fGrassHighest)
                        continue;
                    if (!oTerrain.AddChunkVegetationAnchor(chunk, layer, Vector3(x, height, z) - centre,
                                                           Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 1.0f,
                                                           GFXColor(oSource.iGrassColor)))
                        return ContentFail(oSource.sWhere, "a blade of grass cannot be placed");
                }
        }
        return true;
    }

    Terrain& oTerrain;
    const TerrainSource& oSource;
    fs::path oWork;
    std::string sPrefix;
    // Empty until ReadHeights has run. It must accept points up to one unit outside the terrain,
    // which the normals need.
    std::function<float(float, float)> fHeight;
    ContentImage oImage;
    // Texels along a baked texture, a power of two from 8 to 512, settled in MakeChunks before the
    // first Bake.
    uint32_t iTextureSide = 8;
};

} // namespace

// These keywords must match the branches of ContentReadTerrainStatement, which takes whatever is
// not terrain, heights or layer as grass.
bool ContentIsTerrainStatement(const std::string& keyword)
{
    return keyword == "terrain" || keyword == "heights" || keyword == "layer" || keyword == "grass";
}

bool ContentReadTerrainStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                                 PackSource& pack)
{
    if (pack.aScenes.empty())
        return ContentFail(where, keyword + " needs a scene above");
    // The statement is written straight into the scene, so a refused one can leave part of its
    // values behind; the caller gives up the whole description on false.
    TerrainSource& terrain = pack.aScenes.back().oTerrain;
    std::vector<float> numbers;
    if (keyword == "terrain")
    {
        if (terrain.bPresent)
            return ContentFail(where, "the scene '" + pack.aScenes.back().sName + "' has a terrain already");
        if (!ContentReadNumbers(words, 5, numbers))
            return ContentFail(where, "terrain needs X Z COLUMNS ROWS SIZE");
        const float columns = numbers[2], rows = numbers[3], size = numbers[4];
        if (!IsWhole(columns, 1.0f) || !IsWhole(rows, 1.0f))
            return ContentFail(where, "a terrain's columns and rows are whole numbers from 1");
        if (!IsWhole(size, 1.0f) || size > float(kLargestChunkSize))
            return ContentFail(where, "a terrain's chunk size is a whole number of cells from 1 to 254");
        // The product is formed in double and checked before the casts below. 256 x 256 makes
        // 65536 and is refused, 65535 x 1 just fits. Both factors are at least 1, so each of them
        // is then at most 65535 too.
        if (double(columns) * double(rows) > double(kMostChunks))
            return ContentFail(where, "a grid of " + std::to_string(uint64_t(columns)) + " x " +
                                          std::to_string(uint64_t(rows)) +
                                          " chunks does not fit 16 bits: a terrain holds at most 65535 chunks");
        // The remainder is taken on integers and is safe from a zero divisor, as both counts are
        // at least 1. A grid of 8 x 4 passes; 6 x 4 leaves 2 and is refused.
        terrain.iColumns = static_cast<uint32_t>(columns);
        terrain.iRows = static_cast<uint32_t>(rows);
        // The chunk tree covers the grid with square blocks along its longer side.
        if (std::max(terrain.iColumns, terrain.iRows) % std::min(terrain.iColumns, terrain.iRows) != 0)
            return ContentFail(where, "the longer side of a terrain's grid is a multiple of the shorter");
        // Set only after the last check, since the other terrain statements depend on it.
        terrain.bPresent = true;
        terrain.sWhere = where;
        terrain.fX = numbers[0];
        terrain.fZ = numbers[1];
        terrain.iChunkSize = static_cast<uint32_t>(size);
        return true;
    }
    if (!terrain.bPresent)
        return ContentFail(where, keyword + " needs a terrain above");
    if (keyword == "heights")
    {
        std::string kind;
        words >> kind;
        // A kind that is not empty serves as the mark that heights were given, so it is stored
        // only when the statement has been read in full.
        if (!terrain.sHeightsKind.empty())
            return ContentFail(where, "the terrain has its heights already");
        if (kind == "wave")
        {
            // The wave divides by both periods. Negative ones are allowed.
            if (!ContentReadNumbers(words, 4, numbers) || numbers[2] == 0.0f || numbers[3] == 0.0f)
                return ContentFail(where, "heights wave needs BASE AMPLITUDE and two periods other than 0");
        }
        else if (kind == "map")
        {
            std::string file;
            if (!(words >> file) || !ContentReadNumbers(words, 2, numbers))
                return ContentFail(where, "heights map needs a FILE.hmp, BASE and SCALE");
            // The file is looked for from the description's folder, not from the current one.
            terrain.sHeightMapFile = (fs::path(pack.sFolder) / file).string();
        }
        else
            return ContentFail(where, "heights needs wave BASE AMPLITUDE PX PZ or map FILE.hmp BASE SCALE");
        terrain.sHeightsKind = kind;
        terrain.aHeights = numbers;
        return true;
    }
    // Finds a texture by name among those described so far; the end of the list means there is
    // none.
    auto texture = [&](const std::string& name) {
        return std::find_if(pack.aTextures.begin(), pack.aTextures.end(),
                            [&](const FileResourceSource& t) { return t.sName == name; });
    };
    if (keyword == "layer")
    {
        if (!terrain.sLayerName.empty())
            return ContentFail(where, "the terrain has its material layer already");
        // The test is written as not above 0, rather than as 0 or less, so that NaN is refused as
        // well.
        if (!(words >> terrain.sLayerName >> terrain.sLayerTexture) || !ContentReadColor(words, terrain.iLayerColor) ||
            !ContentReadNumbers(words, 1, numbers) || !(numbers[0] > 0.0f))
            return ContentFail(where, "layer needs a NAME, a TEXTURE, a colour RRGGBB and a REPEAT above 0");
        const auto found = texture(terrain.sLayerTexture);
        if (found == pack.aTextures.end())
            return ContentFail(where, "no texture '" + terrain.sLayerTexture + "' above");
        // Baking needs the pixels and not just the texture's name, so the path of the image is
        // kept. Whether it is a TGA image is found out only when Bake reads it.
        terrain.sLayerImage = (fs::path(pack.sFolder) / found->sFile).string();
        terrain.fLayerRepeat = numbers[0];
        return true;
    }
    // grass
    if (terrain.bGrass)
        return ContentFail(where, "the terrain has its grass already");
    // The numbers are looked at only once all 5 have been read, as || stops at the first failure.
    // Equal lowest and highest heights are allowed.
    if (!(words >> terrain.sGrassTexture) || !ContentReadColor(words, terrain.iGrassColor) ||
        !ContentReadNumbers(words, 5, numbers) || !(numbers[0] > 0.0f) || !(numbers[1] > 0.0f) ||
        !(numbers[2] > 0.0f) || numbers[3] > numbers[4])
        return ContentFail(where, "grass needs a TEXTURE, a colour RRGGBB, a WIDTH, HEIGHT and SPACING above 0, "
                                  "and the LOWEST and HIGHEST ground heights");
    if (texture(terrain.sGrassTexture) == pack.aTextures.end())
        return ContentFail(where, "no texture '" + terrain.sGrassTexture + "' above");
    terrain.bGrass = true;
    terrain.fGrassWidth = numbers[0];
    terrain.fGrassHeight = numbers[1];
    terrain.fGrassSpacing = numbers[2];
    terrain.fGrassLowest = numbers[3];
    terrain.fGrassHighest = numbers[4];
    return true;
}

// Called for every scene after the whole description has been read, because heights and layer may
// come in either order. A scene without a terrain passes, and grass is optional.
bool ContentFinishTerrain(const SceneSource& scene)
{
    const TerrainSource& terrain = scene.oTerrain;
    if (!terrain.bPresent)
        return true;
    if (terrain.sHeightsKind.empty())
        return ContentFail(terrain.sWhere, "the terrain needs heights: heights wave or heights map");
    if (terrain.sLayerName.empty())
        return ContentFail(terrain.sWhere, "the terrain needs a material layer");
    return true;
}

bool ContentBuildTerrain(Scene& scene, const TerrainSource& source, const fs::path& work)
{
    if (!scene.CreateTerrain())
        return ContentFail(source.sWhere, "the terrain cannot be made");
    // The scene's name keeps the textures of several terrains apart: for a scene Meadow, chunk 0
    // is baked to MeadowTerrain0.dds and an inner node 5 to MeadowTerrainNode5.dds.
    ContentTerrainBuilder builder(*scene.GetTerrain(), source, work, scene.GetName().GetBuffer() + std::string("Terrain"));
    return builder.Build();
}

} // namespace Quarrion::ContentTool
