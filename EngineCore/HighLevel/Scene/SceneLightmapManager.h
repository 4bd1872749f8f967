#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXTexture;
class Scene;

// The baked lighting of a scene: one lightmap image per shape object, keyed by object
// ID. Each image becomes a texture that the object's mesh instance draws as its
// lightmap (the instance keeps the lightmap coordinates). The pixels themselves are
// kept only when the kernel runs in editor mode, for saving, import and export; in the
// player a lightmap holds its texture alone, so a scene saved by the player stores
// every lightmap with no pixels.
class SceneLightmapManager
{
public:
    enum LightmapFormat : uint32_t
    {
        kLightmapFormatRGB24 = 0, // bytes red, green, blue
        kLightmapFormatR5G6B5 = 1, // one little-endian 16-bit value, red in the top 5 bits
    };
    // Any other format is carried along with one byte per pixel and makes no texture.

    struct Lightmap
    {
        uint32_t eFormat;
        uint16_t iWidth;
        uint16_t iHeight;
        uint8_t* pPixels; // editor mode only
        GFXTexture* pTexture; // one reference
    };

    // Newest lightmap section version; every version from 0 on is read.
    static constexpr uint8_t kSectionVersion = 2;

    SceneLightmapManager() = default;
    ~SceneLightmapManager() { Clear(); }
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }

    // Replaces the object's lightmap with width x height pixels of the format. False,
    // with the old lightmap already gone, when the object is missing, is not a shape,
    // or has no mesh instance or mesh; true otherwise, also when no texture could be
    // made.
    bool AddLightmap(uint32_t objectID, LightmapFormat format, uint16_t width, uint16_t height,
                     const uint8_t* pixels);
    void RemoveLightmap(uint32_t objectID);
    // Drops the lightmaps of objects that are gone or no longer carry lightmap
    // coordinates for any subset of their mesh.
    void RemoveUnusedLightmaps();
    // Frees every pixel copy, releases every texture and empties the table.
    void Clear();
    uint32_t GetLightmapCount() const { return hLightmaps.GetCount(); }
    // Null when the object has no lightmap.
    const Lightmap* GetLightmap(uint32_t objectID) const { return hLightmaps.Get(objectID); }

    // Editing tool: TGA files of 24-bit pixels. Export needs the pixel copy (editor
    // mode); an import is stored as 24-bit pixels.
    bool ImportLightmapFromFile(uint32_t objectID, const String& path);
    bool ExportLightmapToFile(uint32_t objectID, const String& path) const;

    // The lightmap section of a scene file. Load skips, with a warning, the entries
    // whose pixels do not fit their size; both answer true.
    bool Save(File& file);
    bool Load(File& file);

    static uint32_t GetBytesPerPixel(uint32_t format);

private:
    // The size pixel bytes of one stored entry, into a new array in *pixels, or passed
    // over when pixels is null; false, with a warning, when the section ends first or
    // the bytes are damaged.
    bool ReadPixels(File& file, uint8_t version, uint32_t size, uint8_t** pixels);

    Scene* pScene = nullptr;
    IntegerHashTable<Lightmap> hLightmaps;
};

} // namespace Quarrion::EngineCore
