#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

class EditionData;
class File;
class ResourceFactory;
struct ResourceRef;

// Base of every asset a game loads by name (textures, meshes, materials, fonts,
// scripts, AI models, clips, sounds...). A resource is reference counted, identified
// by its type and its name, made and registered by the kernel's ResourceFactory, and
// stored as one file below the "Resources/" folder of the work path, loose on disk or
// inside a pack. Every resource file starts with the 8-byte header written and read
// here: a u32 tag length (3), the tag "TwP", "TwI" or "TwX", and the body's format
// version byte.
//
// Guarantees:
// - A name that would leave the work folder (an absolute path or a ".." component) is
//   never turned into a load, save or edition path: the open fails with a warning.
// - A file keeps the tag it was read with when it is saved again; a new resource is
//   saved with the kernel's default tag ("TwX").
// - Edition data exists only when the kernel runs in editor mode.
// - The destructor takes the resource off the factory's table or temporary list.
// Main thread only: reference counts, paths and headers are not shared with workers.
class Resource : public RefCounter
{
public:
    enum Type : uint32_t
    {
        kTypeUnknown = 0,
        kTypeTexture = 1,
        kTypeMesh = 2,
        kTypeMaterial = 3,
        kTypeFont = 4,
        kTypeScript = 5,
        kTypeAIModel = 8,
        kTypeAnimClip = 9,
        kTypeAnimBank = 10,
        kTypeSkeleton = 11,
        kTypeSound = 12,
        kTypeMusic = 13,
        kTypeParticleSystem = 14,
        kTypeCursor = 15,
        kTypeMovie = 16,
        kTypeTextureClip = 17,
        kTypeSoundBank = 18,
        kTypeHUDTemplate = 19,
        kTypePolygonTrail = 20,
        kTypeTextureCube = 21,
        kTypeRenderMap = 22,
        kTypeHeightMap = 23,
        kTypePixelMap = 24,
        // Asks a search of referenced resources for every type.
        kTypeAll = 0x7FFFFFFF,
    };
    // Type ids 0 to 24 index the factory's tables; only 1 to 24 name real types.
    static constexpr uint32_t kTypeCount = 25;

    enum Flag : uint32_t
    {
        kFlagLoaded = 0x1,     // Load succeeded through the factory
        kFlagSaveable = 0x2,   // the class can write its file
        kFlagModified = 0x4,   // what the base HasBeenModified answers
        kFlagPersistant = 0x8, // made under a name: the destructor leaves the type's table
    };

    // The tag of the resource file header.
    enum ResourceHeaderKind : uint8_t
    {
        kResourceHeaderKindTwP = 1,
        kResourceHeaderKindTwI = 2,
        kResourceHeaderKindTwX = 3,
    };

    // Header tags are Strings of this many characters.
    static constexpr uint32_t kHeaderTagLength = 3;
    // The tag written for a header kind: "TwP" for 1, "TwI" for 2, "TwX" for any other.
    static const char* GetHeaderTag(uint8_t kind);
    // The header kind of a tag of exactly 3 characters; 0 when it is none of the three.
    static uint8_t GetHeaderKind(const String& tag);
    // Reads the header tag at the file's position (a count above the tag's length is
    // refused before anything is read into it): its kind, or 0 when it is none of them.
    static uint8_t ReadHeaderKind(File& file);
    // Reads the header tag and the version byte behind it. False when the tag is none
    // of the kinds or the file ends inside the header; the caller logs.
    static bool ReadHeader(File& file, uint8_t& kind, unsigned char& version);

    // Where the file of a name lies below the work folder when its kind keeps its files
    // in directory: the name's folder part (through its last '/') in front of directory,
    // then the rest of the name (the whole name when nothing follows the last '/'), then
    // suffix. The content of an imported pack lies below the pack's own folder.
    static String PlaceInDirectory(const String& name, const String& directory, const String& suffix);
    // The work path + relative when relative stays inside the work folder; otherwise
    // false, with the warning "Refused <kind> name '<name>' : it leaves the work folder"
    // in the log category given.
    static bool BuildWorkPath(const String& relative, const char* kind, const String& name, int category,
                              String& path);

    // The prefix of names read under a marked name and saved under the plain one.
    static constexpr const char* kImportMark = "@@ImPOrT@@";
    static constexpr uint32_t kImportMarkLength = 10;

    // Reference count 1, empty name, no flags, the kernel's default header kind, and
    // edition data when the kernel runs in editor mode.
    explicit Resource(Type type);

    Type GetType() const { return eType; }
    const String& GetName() const { return sName; }
    uint32_t GetFlags() const { return iFlags; }
    void AddFlags(uint32_t flags) { iFlags |= flags; }
    void RemoveFlags(uint32_t flags) { iFlags &= ~flags; }
    uint8_t GetResourceHeaderKind() const { return eResourceHeaderKind; }
    // Null in the player.
    EditionData* GetEditionData() const { return pEditionData; }

    // The kernel's factory; null while the kernel is not started.
    ResourceFactory* GetFactory() const;

    // Opens the resource's file for reading: binary selects the File's mode, extension
    // the file's extension (null: the type's first one). False with a warning when the
    // name is empty, unsafe or the file is not found; false without one when the file
    // is empty (it is closed again).
    bool OpenForLoad(File& file, bool binary, const char* extension);
    // Opens in binary mode with the default extension and reads the header: version
    // receives the file's format version. A version above maxVersion is only warned
    // about. On true the file stands at the body; false for a missing file or a bad tag.
    bool OpenForLoadAndCheckHeader(File& file, unsigned char& version, unsigned char maxVersion);
    // Opens the resource's file for writing (written when the File is closed). False
    // with a warning for an empty or unsafe name or a resource that cannot be saved.
    bool OpenForSave(File& file, bool binary);
    // Opens in binary mode and writes the header with the resource's tag and version.
    bool OpenForSaveAndSaveHeader(File& file, unsigned char version);
    // The name without a leading import mark.
    String GetNameForSave() const;

    // The paths the opens above use (work path included); false, with a warning, for
    // an empty or unsafe name.
    bool BuildLoadPath(const char* extension, String& path) const;
    bool BuildSavePath(String& path) const;

    // The resource's edition file (editor mode only): false without edition data.
    // Saving edition data without entries deletes an existing file.
    bool LoadEditionData();
    bool SaveEditionData();

    // Overridable behaviour. HasBeenModified answers the modified flag.
    virtual bool HasBeenModified() const { return (iFlags & kFlagModified) != 0; }
    // Appends this resource's own reference (when onlyModified, only if it was
    // modified); true when the list did not hold it yet. Collections of resources build
    // their reference searches on it.
    bool AppendReference(Array<ResourceRef>& references, bool onlyModified) const;
    // Appends one reference per referenced resource of the given type (kTypeAll: any)
    // that the list lacks; with onlyModified, only resources that were modified. True
    // when anything was appended, at any depth. The base references nothing.
    virtual bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                           bool flag) const;
    // Bytes held in graphics or sound device memory, and in system memory.
    virtual uint32_t ComputeDeviceMemoryUsed() const { return 0; }
    virtual uint32_t ComputeSystemMemoryUsed() const { return 32; }
    // Reads the file; true when the resource is usable.
    virtual bool Load() = 0;
    virtual bool Reload() = 0;
    // Writes the file.
    virtual bool Save() = 0;
    // Finishes a load begun on another thread: false while it still runs.
    virtual bool FinishLoading() { return true; }
    virtual void SetName(const String& name) { sName = name; }
    virtual bool CheckIntegrity(bool) { return true; }
    // Writes a copy of the resource under another name; the base cannot.
    virtual bool Duplicate(const String&) const { return false; }

protected:
    ~Resource() override;

private:
    // work path + "Resources/" + the type's folder + name + suffix, refused (false,
    // with a warning) when it would leave the work folder.
    bool BuildResourcesPath(const String& name, const char* suffix, String& path) const;

    Type eType;
    String sName;
    uint32_t iFlags = 0;
    EditionData* pEditionData = nullptr;
    uint8_t eResourceHeaderKind;
};

// Names a resource without holding it. Equal when type and name are equal (the names
// compared byte for byte).
struct ResourceRef
{
    ResourceRef() = default;
    ResourceRef(unsigned char type, const String& name)
        : eType(type)
        , sName(name)
    {
    }
    bool operator==(const ResourceRef& other) const
    {
        return eType == other.eType && sName.IsSameText(other.sName);
    }

    uint8_t eType = 0;
    String sName;
};

} // namespace Quarrion::EngineCore
