/*
 * Gives cube textures a place in the resource system: creation through the factory, and a file
 * that is written and checked but carries no data after its header. Load and Save pass the same
 * version constant, so the two have to change together.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kTextureCubeFileVersion = 1;
} // namespace

GFXTextureCube::GFXTextureCube()
    : Resource(kTypeTextureCube)
{
    AddFlags(kFlagSaveable);
}

bool GFXTextureCube::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXTextureCube();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture cube.");
    return resource != nullptr;
}

bool GFXTextureCube::CreateNormalizationCubemap(uint16_t, Usage)
{
    return false;
}

bool GFXTextureCube::SearchReferencedResources(Type, Array<ResourceRef>&, bool, bool) const
{
    // There are no member resources to report, so the array is left untouched whatever type is
    // asked for.
    return false;
}

bool GFXTextureCube::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kTextureCubeFileVersion))
        return false;
    // Passing the header check is the whole load; nothing further is read from the file.
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXTextureCube::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kTextureCubeFileVersion))
        return false;
    return file.Close();
}

} // namespace Quarrion::EngineCore
