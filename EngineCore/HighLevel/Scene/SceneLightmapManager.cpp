/*
 * Keeps a table of lightmaps keyed by object ID and moves them between scene files, TGA images and
 * the mesh instances that draw them. AddLightmap is the one way in: both Load and the TGA import
 * end there, and it makes the texture and, in editor mode, the pixel copy that saving and export
 * later read. RemoveLightmap is the matching way out, used by pruning, clearing and replacement
 * alike. Objects are looked up through the scene, so the scene must be set and its shape objects
 * must have their meshes before lightmaps are added or loaded.
 */
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Object ID, format, width, height, byte size.
constexpr uint32_t kEntryHeadSize = 4 + 1 + 2 + 2 + 4;
// zlib never inflates one byte into more than about a thousand.
constexpr uint64_t kLargestInflation = 1032;

// The mesh instance of a shape object that has a mesh, or null.
GFXMeshInstance* GetMeshedInstance(const Object* object)
{
    if (!object || !(object->GetType() & Object::kTypeShape) || !object->GetShapeAttributes())
        return nullptr;
    GFXMeshInstance* instance = object->GetShapeAttributes()->GetMeshInstance();
    return instance && instance->GetMesh() ? instance : nullptr;
}

// The bytes of width x height 3-byte colours, in 64 bits; 0, with a warning, when
// they do not fit the allocator's 32-bit sizes.
uint32_t ComputeColourBytes(uint64_t width, uint64_t height)
{
    const uint64_t size = width * height * 3;
    if (size > UINT32_MAX)
    {
        Log::WarningF(kLogCategoryLoadSave, "Lightmap of %llux%llu pixels is too large to expand",
                      static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return 0;
    }
    return static_cast<uint32_t>(size);
}

// width x height R5G6B5 values, little-endian in bytes, as 3-byte colours; null when
// they do not fit or memory runs out. The caller frees the result.
uint8_t* ExpandR5G6B5(uint16_t width, uint16_t height, const uint8_t* bytes)
{
    // Two 16-bit sides cannot overflow this product: 65535 x 65535 is 4294836225, just under 2^32.
    // Three times that can, so the colour size is computed separately in 64 bits. A zero side
    // gives zero colour bytes and ends in the null return below.
    const uint32_t count = static_cast<uint32_t>(width) * height;
    const uint32_t colourBytes = ComputeColourBytes(width, height);
    unsigned short* values = nullptr;
    uint8_t* colours = nullptr;
    if (colourBytes == 0 || !Memory::AllocArray(values, count, false, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(colours, colourBytes, false, __FILE__, __LINE__, kMemoryCategoryDefault))
    {
        // The second allocation may have failed after the first succeeded, so the values are
        // released here.
        Memory::FreeArray(values, false);
        return nullptr;
    }
    // Joining the bytes by hand gives the same result on any host byte order: bytes 0x00, 0xF8
    // become 0xF800, full red with no green or blue.
    for (uint64_t i = 0; i < count; ++i)
        values[i] = static_cast<unsigned short>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    ImageUtils::DecompressR5G6B5(width, height, 3, values, colours);
    Memory::FreeArray(values, false);
    return colours;
}

// Moves the file cursor past count bytes by reading them into a throwaway buffer. The count is
// checked against the section first, so a bad size fails before anything is allocated. A count of
// zero allocates nothing.
bool SkipBytes(File& file, uint32_t count)
{
    if (count > file.GetBytesLeftInSection())
        return false;
    Buffer scratch;
    if (count && !scratch.AddData(count, nullptr))
        return false;
    file.ReadBuffer(scratch.GetData(), 1, count);
    return !file.IsDamaged();
}

} // namespace

// Takes a plain integer rather than the enum because Load passes the format byte as stored, before
// knowing whether it names a known format.
uint32_t SceneLightmapManager::GetBytesPerPixel(uint32_t format)
{
    return format == kLightmapFormatRGB24 ? 3 : (format == kLightmapFormatR5G6B5 ? 2 : 1);
}

bool SceneLightmapManager::AddLightmap(uint32_t objectID, LightmapFormat format, uint16_t width, uint16_t height,
                                       const uint8_t* pixels)
{
    // This frees the object's old pixel copy, so pixels must not point into it.
    RemoveLightmap(objectID);
    GFXMeshInstance* instance = GetMeshedInstance(pScene ? pScene->GetObject(objectID) : nullptr);
    if (!instance)
        return false;
    if (!hLightmaps.Add(objectID, Lightmap{format, width, height, nullptr, nullptr}))
        return false;
    // The entry is fetched back from the table so that the texture and pixel pointers set below
    // land in the stored lightmap, where RemoveLightmap will find them.
    Lightmap& lightmap = *hLightmaps.Get(objectID);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    lightmap.pTexture =
        factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
    if (lightmap.pTexture && pixels)
    {
        // Only R5G6B5 needs a temporary array; RGB24 pixels are uploaded directly. For other
        // formats source stays null and the instance is given no texture.
        uint8_t* expanded = format == kLightmapFormatR5G6B5 ? ExpandR5G6B5(width, height, pixels) : nullptr;
        const uint8_t* source = format == kLightmapFormatRGB24 ? pixels : expanded;
        if (source && lightmap.pTexture->CreateColor24(width, height, GFXTexture::kUsageOrdinary, 0, source,
                                                       GFXTexture::kFormatRGB, false))
            instance->SetLightMapTexture(lightmap.pTexture);
        Memory::FreeArray(expanded, false);
    }
    // 64 bits are needed here: 65535 x 65535 pixels of 3 bytes come to 12884508675.
    const uint64_t size = static_cast<uint64_t>(width) * height * GetBytesPerPixel(format);
    // Failing to get this copy is not an error. The lightmap still draws, but it cannot be
    // exported and is saved with a size of 0.
    if (pixels && size <= UINT32_MAX && Kernel::GetInstance()->GetMode() == Kernel::kModeEditor &&
        Memory::AllocArray(lightmap.pPixels, static_cast<uint32_t>(size), false, __FILE__, __LINE__,
                           kMemoryCategoryDefault) &&
        lightmap.pPixels)
        std::memcpy(lightmap.pPixels, pixels, size);
    return true;
}

void SceneLightmapManager::RemoveLightmap(uint32_t objectID)
{
    Lightmap* lightmap = hLightmaps.Get(objectID);
    if (!lightmap)
        return;
    // The table entry is a plain struct with no destructor, so its array and texture reference
    // must be given up before the entry is removed. Pointers obtained from GetLightmap for this
    // object are invalid afterwards.
    Memory::FreeArray(lightmap->pPixels, false);
    if (lightmap->pTexture)
        lightmap->pTexture->Release();
    hLightmaps.Remove(objectID);
}

void SceneLightmapManager::RemoveUnusedLightmaps()
{
    // The index advances only past entries that stay, because after a removal position i may hold
    // one not yet tested. With no scene set no object is found, so every lightmap is dropped.
    for (uint32_t i = 0; i < hLightmaps.GetCount();)
    {
        const uint32_t objectID = *hLightmaps.GetKeyAt(i);
        const GFXMeshInstance* instance = GetMeshedInstance(pScene ? pScene->GetObject(objectID) : nullptr);
        bool used = false;
        if (instance && (instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasLightMapUVs))
            for (uint32_t subset = 0; !used && subset < instance->GetMesh()->GetSubsetCount(); ++subset)
                used = instance->HasLightMapVB(subset);
        if (used)
            ++i;
        else
            RemoveLightmap(objectID);
    }
}

void SceneLightmapManager::Clear()
{
    // The loop ends because each call removes the entry whose key it was given.
    while (hLightmaps.GetCount() > 0)
        RemoveLightmap(*hLightmaps.GetKeyAt(hLightmaps.GetCount() - 1));
    hLightmaps.RemoveAll(true);
}

// ---------------------------------------------------------------------------------
// TGA files

bool SceneLightmapManager::ExportLightmapToFile(uint32_t objectID, const String& path) const
{
    const Lightmap* lightmap = hLightmaps.Get(objectID);
    if (!lightmap || !lightmap->pPixels)
        return false;
    if (lightmap->eFormat == kLightmapFormatRGB24)
        return ImageUtils::WriteTGA(path.GetBuffer(), lightmap->iWidth, lightmap->iHeight, 3, lightmap->pPixels, true,
                                    false);
    if (lightmap->eFormat != kLightmapFormatR5G6B5)
        return false;
    uint8_t* expanded = ExpandR5G6B5(lightmap->iWidth, lightmap->iHeight, lightmap->pPixels);
    bool written = expanded &&
                   ImageUtils::WriteTGA(path.GetBuffer(), lightmap->iWidth, lightmap->iHeight, 3, expanded, true, false);
    Memory::FreeArray(expanded, false);
    return written;
}

bool SceneLightmapManager::ImportLightmapFromFile(uint32_t objectID, const String& path)
{
    File file;
    if (path.IsEmpty() || !file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
        return false;
    // This refers to the file's own stream, so every use of it comes before Close.
    const Buffer& bytes = file.GetStream();
    unsigned int width = 0, height = 0, bytesPerPixel = 0;
    if (!ImageUtils::ReadHeaderInfosTGA(bytes.GetData(), bytes.GetDataSize(), width, height, bytesPerPixel) ||
        bytesPerPixel != 3 || width == 0 || height == 0)
        return false;
    // The lightmap's sides are 16-bit, as a TGA's are.
    const uint32_t size = width <= UINT16_MAX && height <= UINT16_MAX ? ComputeColourBytes(width, height) : 0;
    uint8_t* pixels = nullptr;
    if (size == 0 || !Memory::AllocArray(pixels, size, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    bool imported = ImageUtils::DecompressTGA(bytes.GetData(), bytes.GetDataSize(), width, height, pixels);
    file.Close();
    // The decoded pixels are 24-bit whatever the replaced lightmap held.
    if (imported)
    {
        // The old lightmap is given up only once the new image has decoded; an unreadable or
        // unsuitable file leaves it in place.
        RemoveLightmap(objectID);
        imported = AddLightmap(objectID, kLightmapFormatRGB24, static_cast<uint16_t>(width),
                               static_cast<uint16_t>(height), pixels);
    }
    Memory::FreeArray(pixels, false);
    return imported;
}

// ---------------------------------------------------------------------------------
// File section

bool SceneLightmapManager::Save(File& file)
{
    // Pruning comes first so that the count written next matches the entries that follow.
    RemoveUnusedLightmaps();
    file << kSectionVersion << hLightmaps.GetCount();
    for (uint32_t i = 0; i < hLightmaps.GetCount(); ++i)
    {
        const Lightmap& lightmap = *hLightmaps.GetAt(i);
        // The 32-bit product cannot wrap, since AddLightmap keeps pixels only when their size fits
        // 32 bits.
        const uint32_t size =
            lightmap.pPixels ? static_cast<uint32_t>(lightmap.iWidth) * lightmap.iHeight * GetBytesPerPixel(lightmap.eFormat)
                             : 0;
        // These fields take the 13 bytes of kEntryHeadSize, and Load reads them back in the same
        // order and widths. The format is narrowed to one byte for that reason.
        file << *hLightmaps.GetKeyAt(i) << static_cast<uint8_t>(lightmap.eFormat) << lightmap.iWidth
             << lightmap.iHeight << size;
        if (size)
            file.WriteCompressedBuffer(lightmap.pPixels, 1, size);
    }
    return true;
}

// Existing lightmaps are not cleared first: an entry replaces the one with the same object ID, and
// of two stored entries for one object the later wins. Entries whose object has no mesh are read
// and then dropped by AddLightmap.
bool SceneLightmapManager::Load(File& file)
{
    uint8_t version = 0;
    uint32_t count = 0;
    file >> version >> count;
    // Each entry needs at least its head, so 130 remaining bytes allow at most 10 entries. A
    // larger count is rejected before the loop starts.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kEntryHeadSize)
    {
        Log::Warning(kLogCategoryLoadSave, "Bad lightmap data, skipping it");
        return true;
    }
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        uint32_t objectID = 0, size = 0;
        uint8_t format = 0;
        uint16_t width = 0, height = 0;
        file >> objectID >> format >> width >> height >> size;
        // A size of 0 has no pixel block after it, so the next head follows directly. After
        // damage, the loop condition ends the loop.
        if (file.IsDamaged() || size == 0)
            continue;
        // For 256 x 256 pixels, RGB24 must hold 196608 bytes and R5G6B5 131072. An entry that
        // disagrees still has its block passed over, so that the next head is read from the right
        // place.
        const bool fits = static_cast<uint64_t>(width) * height * GetBytesPerPixel(format) == size;
        if (!fits)
            Log::WarningF(kLogCategoryLoadSave, "Lightmap of object %u holds %u bytes for %ux%u pixels, skipping it",
                          objectID, size, width, height);
        uint8_t* pixels = nullptr;
        // On false the start of the next entry is unknown, so reading stops; lightmaps already
        // added remain.
        if (!ReadPixels(file, version, size, fits ? &pixels : nullptr))
            break;
        if (pixels)
            AddLightmap(objectID, static_cast<LightmapFormat>(format), width, height, pixels);
        Memory::FreeArray(pixels, false);
    }
    return true;
}

// Versions 0 and 1 store raw pixels, later ones a compressed block. True means the cursor is at
// the next entry, not that pixels were delivered, so the caller starts *pixels at null and tests
// it afterwards.
bool SceneLightmapManager::ReadPixels(File& file, uint8_t version, uint32_t size, uint8_t** pixels)
{
    const uint32_t left = file.GetBytesLeftInSection();
    uint32_t stored = size;
    if (version >= 2)
    {
        // A compressed block: its own size, then at most that many bytes, which bound
        // what it can inflate to.
        const uint8_t* at = file.GetStream().GetData() + file.GetCursor();
        // The block's size is peeked from the stream without moving the cursor, because
        // ReadCompressedBuffer must start at that prefix. Bytes 0x10, 0x27, 0, 0 give 10000. The
        // top byte is made unsigned before the shift so that it cannot run into a sign bit.
        stored = left >= 4 ? static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t(at[3]) << 24)) : 0;
        // Testing left < 4 first keeps left - 4 from wrapping. With 104 bytes left, a block may
        // store up to 100.
        if (left < 4 || stored > left - 4)
        {
            Log::Warning(kLogCategoryLoadSave, "Truncated lightmap data, skipping it");
            return false;
        }
        // A block of 99 stored bytes is allowed up to 100 x 1032 = 103200 pixel bytes. Beyond that
        // only this entry is skipped, before its array is allocated, since the stored length is
        // still usable.
        if (pixels && size > (uint64_t(stored) + 1) * kLargestInflation)
        {
            Log::Warning(kLogCategoryLoadSave, "Bad lightmap size, skipping it");
            pixels = nullptr;
        }
        // From here stored includes the 4-byte prefix, which SkipBytes must also pass over.
        stored += 4;
    }
    else if (size > left)
    {
        Log::Warning(kLogCategoryLoadSave, "Truncated lightmap data, skipping it");
        return false;
    }
    // Running out of memory is treated like an unwanted entry: its bytes are skipped and later
    // ones can still load.
    if (!pixels || !Memory::AllocArray(*pixels, size, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return SkipBytes(file, stored);
    if (version >= 2)
        file.ReadCompressedBuffer(*pixels, 1, size);
    else
        file.ReadBuffer(*pixels, 1, size);
    if (file.IsDamaged())
    {
        Log::Warning(kLogCategoryLoadSave, "Damaged lightmap data, skipping it");
        // Load leaves its loop on false without freeing, so the array must be released here.
        Memory::FreeArray(*pixels, false);
        return false;
    }
    return true;
}

} // namespace Quarrion::EngineCore
