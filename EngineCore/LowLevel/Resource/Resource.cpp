/*
 * Turns a resource's type and name into checked file paths, opens those files, and reads or writes
 * the short header in front of their content. Loads and saves both go through the path builders,
 * which ask the kernel's factory for folders and extensions and fail when there is no factory. The
 * header kind found by a load is kept in the object and written back by the next save. Edition
 * data lives in a separate .edf file under the same path check, and destruction takes the resource
 * off the factory's lists.
 */
#include "EngineCore/LowLevel/Resource/Resource.h"

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/PathSafety.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Room reserved for a resource file being written.
constexpr uint32_t kSaveCapacityHint = 0x100000;

// The order must follow the ResourceHeaderKind values: index i stands for kind i + 1, which
// GetHeaderKind relies on.
const char* const kHeaderTags[] = {"TwP", "TwI", "TwX"};

} // namespace

const char* Resource::GetHeaderTag(uint8_t kind)
{
    if (kind == kResourceHeaderKindTwP)
        return kHeaderTags[0];
    if (kind == kResourceHeaderKindTwI)
        return kHeaderTags[1];
    return kHeaderTags[2];
}

uint8_t Resource::GetHeaderKind(const String& tag)
{
    // The length is checked first because memcmp below reads three bytes of the buffer whatever
    // the string holds.
    if (tag.GetLength() != kHeaderTagLength)
        return 0;
    // "TwI" matches at i = 1 and gives kind 2, which leaves 0 free to mean no match.
    for (uint8_t i = 0; i < 3; ++i)
        if (std::memcmp(tag.GetBuffer(), kHeaderTags[i], kHeaderTagLength) == 0)
            return static_cast<uint8_t>(i + 1);
    return 0;
}

uint8_t Resource::ReadHeaderKind(File& file)
{
    String tag;
    file.GetSecureString(tag, kHeaderTagLength);
    return GetHeaderKind(tag);
}

bool Resource::ReadHeader(File& file, uint8_t& kind, unsigned char& version)
{
    kind = ReadHeaderKind(file);
    version = 0;
    // The version byte is read only behind a known tag; after a wrong one version stays 0. When
    // the file ends too early, kind can be non-zero although the result is false, so callers must
    // test the result.
    if (kind != 0)
        file >> version;
    // A file that ends inside the header is as corrupted as one with a wrong tag.
    return kind != 0 && !file.IsDamaged();
}

Resource::Resource(Type type)
    : eType(type)
    , eResourceHeaderKind(static_cast<uint8_t>(Kernel::GetInstance()->GetDefaultResourceHeaderKind()))
{
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        Memory::Alloc(pEditionData, true, __FILE__, __LINE__, kMemoryCategoryDefault);
}

Resource::~Resource()
{
    if (ResourceFactory* factory = GetFactory())
    {
        // The flag must still tell how the factory registered the object. Its tables hold plain
        // pointers, so searching the wrong one would leave an entry that points to a destroyed
        // resource.
        if (iFlags & kFlagPersistant)
            factory->RemovePersistantResource(this);
        else
            factory->RemoveTemporaryResource(this);
    }
    Memory::Free(pEditionData, true);
}

ResourceFactory* Resource::GetFactory() const
{
    return Kernel::GetInstance()->GetResourceFactory();
}

bool Resource::SearchReferencedResources(Type, Array<ResourceRef>&, bool, bool) const
{
    return false;
}

bool Resource::AppendReference(Array<ResourceRef>& references, bool onlyModified) const
{
    if (onlyModified && !HasBeenModified())
        return false;
    return references.AddIfNotPresent(ResourceRef(static_cast<uint8_t>(GetType()), GetName()));
}

String Resource::GetNameForSave() const
{
    if (std::strncmp(sName.GetBuffer(), kImportMark, kImportMarkLength) == 0)
        return sName.Mid(kImportMarkLength, sName.GetLength() - kImportMarkLength);
    return sName;
}

// ---------------------------------------------------------------------------------
// Paths

String Resource::PlaceInDirectory(const String& name, const String& directory, const String& suffix)
{
    String folder;
    String base;
    // For directory "Resources/Textures/" and suffix ".tga", "Pack/hero" gives
    // "Pack/Resources/Textures/hero.tga" and "hero" gives "Resources/Textures/hero.tga".
    if (!name.SplitAfterLastSlash(folder, base, false) || base.IsEmpty())
        base = name;
    return folder + directory + base + suffix;
}

bool Resource::BuildWorkPath(const String& relative, const char* kind, const String& name, int category,
                             String& path)
{
    // The check must see the relative part alone, before the work path goes in front of it. On
    // refusal path is left untouched.
    if (!Platform::IsSafeRelativePath(relative.GetBuffer()))
    {
        Log::WarningF(category, "Refused %s name '%s' : it leaves the work folder", kind, name.GetBuffer());
        return false;
    }
    path = Kernel::GetInstance()->GetWorkPath() + relative;
    return true;
}

bool Resource::BuildLoadPath(const char* extension, String& path) const
{
    const ResourceFactory* factory = GetFactory();
    if (!factory)
        return false;
    String suffix = String(".") + (extension ? String(extension) : factory->GetExtension(eType));
    String directory = factory->GetResourcesDirectory() + factory->GetDirectory(eType);
    return BuildWorkPath(PlaceInDirectory(sName, directory, suffix), "resource", sName, kLogCategoryLoadSave, path);
}

bool Resource::BuildResourcesPath(const String& name, const char* suffix, String& path) const
{
    const ResourceFactory* factory = GetFactory();
    if (!factory)
        return false;
    String relative = factory->GetResourcesDirectory() + factory->GetDirectory(eType) + name + String(suffix);
    return BuildWorkPath(relative, "resource", sName, kLogCategoryLoadSave, path);
}

bool Resource::BuildSavePath(String& path) const
{
    const ResourceFactory* factory = GetFactory();
    if (!factory)
        return false;
    // Unlike the load path, the name is not split: its folders go below the type's.
    String suffix = String(".") + factory->GetExtension(eType);
    // A texture named "Pack/hero" is saved as "Resources/Textures/Pack/hero.tga" below the work
    // path, with any import mark removed first.
    return BuildResourcesPath(GetNameForSave(), suffix.GetBuffer(), path);
}

// ---------------------------------------------------------------------------------
// Opening and the header

bool Resource::OpenForLoad(File& file, bool binary, const char* extension)
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a resource file with an empty name");
        return false;
    }
    String path;
    if (!BuildLoadPath(extension, path))
        return false;
    // The factory needs no null test here: BuildLoadPath has already failed if there is none.
    bool stream = GetFactory()->CanResourceTypeBeStreamed(eType);
    if (!file.OpenForLoad(path.GetBuffer(), binary, "", false, nullptr, stream))
    {
        Log::WarningF(kLogCategoryLoadSave, "Cannot open resource file '%s' for load", path.GetBuffer());
        return false;
    }
    if (file.GetStream().GetDataSize() == 0)
    {
        file.Close();
        return false;
    }
    return true;
}

bool Resource::OpenForLoadAndCheckHeader(File& file, unsigned char& version, unsigned char maxVersion)
{
    if (!OpenForLoad(file, true, nullptr))
        return false;
    // Read into locals so that a bad header changes neither the caller's version nor the kind this
    // resource will be saved with.
    uint8_t kind = 0;
    unsigned char fileVersion = 0;
    if (!ReadHeader(file, kind, fileVersion))
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load corrupted resource file '%s'", sName.GetBuffer());
        return false;
    }
    eResourceHeaderKind = kind;
    version = fileVersion;
    // A newer format still returns true, so a Load that cannot cope with it has to compare the
    // version itself.
    if (version > maxVersion)
        Log::WarningF(kLogCategoryLoadSave,
                      "Trying to load resource file '%s' which has been saved in a more recent format",
                      sName.GetBuffer());
    return true;
}

bool Resource::OpenForSave(File& file, bool binary)
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a resource with no file name");
        return false;
    }
    if (!(iFlags & kFlagSaveable))
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a resource that cannot be saved");
        return false;
    }
    String path;
    if (!BuildSavePath(path))
        return false;
    return file.OpenForSave(path.GetBuffer(), binary, kSaveCapacityHint);
}

bool Resource::OpenForSaveAndSaveHeader(File& file, unsigned char version)
{
    if (!OpenForSave(file, true))
        return false;
    // ReadHeader expects the tag first and the version right behind it; the caller appends the
    // body after these two.
    file << String(GetHeaderTag(eResourceHeaderKind));
    file << version;
    return true;
}

// ---------------------------------------------------------------------------------
// Edition files

bool Resource::LoadEditionData()
{
    if (!pEditionData)
        return false;
    String path;
    if (!BuildResourcesPath(sName, ".edf", path))
        return false;
    return pEditionData->Load(path);
}

bool Resource::SaveEditionData()
{
    if (!pEditionData)
        return false;
    String path;
    // Saving drops the import mark while LoadEditionData keeps it, so a resource loaded under a
    // marked name writes its edition data to the plain name's file.
    if (!BuildResourcesPath(GetNameForSave(), ".edf", path))
        return false;
    // With no entries left, an old file has to go, or the next load would bring back entries that
    // were removed. Having no file to delete also counts as success.
    if (pEditionData->GetEntryCount() > 0)
        return pEditionData->Save(path);
    if (FileUtils::FileExists(path))
        FileUtils::DeleteFile(path);
    return true;
}

} // namespace Quarrion::EngineCore
