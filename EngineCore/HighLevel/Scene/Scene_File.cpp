// The scene file: Scenes/<name>.scn below the work path, a resource header and the
// body elements in a fixed order, each present from the file version that
// introduced it. Save writes version 33; Load reads every version from 0 on.
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/ScenePackName.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore
{

namespace
{
// The smallest entry of each counted list: a referenced resource is a type byte and a
// String count; a tag a String count and an ID; an object a section count.
constexpr uint32_t kMinReferencedResourceSize = 5;
constexpr uint32_t kMinTagSize = 8;
constexpr uint32_t kMinObjectEntrySize = 4;
// The seven object lists of old files, in the kinds they were grouped by.
constexpr uint32_t kOldObjectListTypes[] = {Object::kTypeGroup,  Object::kTypeDummy, Object::kTypeCamera,
                                            Object::kTypeShape,  Object::kTypeLight, Object::kTypeSfx,
                                            Object::kTypeSensor};
// The sky-box faces in file order: negative X, Y, Z, then positive X, Y, Z.
constexpr Scene::SkyBoxFace kSkyBoxFileOrder[] = {Scene::kSkyBoxNegativeX, Scene::kSkyBoxNegativeY,
                                                  Scene::kSkyBoxNegativeZ, Scene::kSkyBoxPositiveX,
                                                  Scene::kSkyBoxPositiveY, Scene::kSkyBoxPositiveZ};

// Enters a section; a section that cannot be entered is recorded all the same, so it
// is ended here.
bool EnterSection(File& file)
{
    if (file.BeginReadSection())
        return true;
    file.EndReadSection();
    return false;
}

// An empty section is what SaveOwnedSection writes for an absent owner; most loaders test for it
// to keep the values they have.
bool IsSectionEmpty(const File& file)
{
    return file.GetCurrentSectionSize() == 0;
}

// Each field is read only when its section still holds it: a section cut short leaves
// the fields it lacks as they were.
void ReadField(File& file, float& value)
{
    if (file.GetBytesLeftInSection() >= sizeof(float))
        file >> value;
}
void ReadField(File& file, GFXColor& value)
{
    if (file.GetBytesLeftInSection() >= sizeof(uint32_t))
        file >> value;
}
void ReadField(File& file, uint8_t& value)
{
    if (file.GetBytesLeftInSection() >= sizeof(uint8_t))
        file >> value;
}
void ReadField(File& file, Vector2& value)
{
    if (file.GetBytesLeftInSection() >= 2 * sizeof(float))
        file >> value;
}
// Unlike the other overloads, this one empties the value first, so a missing string reads as empty
// and not as its former text. The limit leaves out the four bytes of the character count: with 10
// bytes left in the section, the text may take at most 6.
void ReadField(File& file, String& value)
{
    value.Empty();
    uint32_t left = file.GetBytesLeftInSection();
    if (left >= sizeof(uint32_t))
        file.GetSecureString(value, left - sizeof(uint32_t));
}

// One section around what owner writes; an owner that does not exist leaves it empty.
template <typename T>
bool SaveOwnedSection(File& file, T* owner)
{
    if (!file.BeginWriteSection())
        return false;
    // What the owner's Save returns is not looked at. SaveTerrainData writes its section itself
    // because it has to report that result.
    if (owner)
        owner->Save(file);
    file.EndWriteSection();
    return true;
}

// Enters a section, lets read take what it wants of it and ends it.
template <typename Read>
bool LoadOwnedSection(File& file, Read read)
{
    // The result says only whether the section was entered, not whether the owner could use its
    // data. Ending the section is relied on to pass over whatever read left behind, so an owner
    // that reads too little does not shift the elements after it.
    if (!EnterSection(file))
        return false;
    read();
    file.EndReadSection();
    return true;
}

// No texture is stored as an empty name, which the loaders take as nothing to load.
String GetTextureNameForSave(const GFXTexture* texture)
{
    return texture ? texture->GetNameForSave() : String();
}
} // namespace

// ---------------------------------------------------------------------------------
// Whole file

bool Scene::OpenForLoadAndCheckHeader(File& file, unsigned char& version)
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a scene file an empty file name");
        return false;
    }
    SceneFactory* factory = GetFactory();
    if (!factory)
        return false;
    // A folder part of the name goes in front of the scenes folder.
    String relative = Resource::PlaceInDirectory(sName, factory->GetDirectory(), String(".scn"));
    String path;
    if (!Resource::BuildWorkPath(relative, "scene", sName, kLogCategoryLoadSave, path))
        return false;
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
        return false;
    uint8_t kind = 0;
    // Reads the header kind and the version, which together decide how the body is read and later
    // written. On failure the file is closed here, since the caller returns without touching it.
    if (!Resource::ReadHeader(file, kind, version))
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load scene file '%s' with a bad magic number", path.GetBuffer());
        file.Close();
        return false;
    }
    // Kept so that Save writes the header tag of the same kind again.
    eResourceHeaderKind = kind;
    // A newer version is warned about and still read: it passes all the ">=" tests of the body, so
    // it is taken as having at least the current layout.
    if (version > kFileVersion)
        Log::WarningF(kLogCategoryLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      path.GetBuffer());
    return true;
}

// Reads the scene from its file, then rebuilds what is derived from the objects: selection, object
// updates, sectors and terrain nodes. The loaded flag is set near the end, after every step that
// can make the load fail. A scene already loaded is left alone and reported as success; Reload is
// the way to read it again.
bool Scene::Load()
{
    if (IsLoaded())
    {
        Log::Warning(kLogCategoryLoadSave, "Scene already loaded...");
        return true;
    }
    // The old content goes before the file is opened, so a load that cannot open its file does not
    // bring it back.
    Clear();
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version))
        return false;
    bool read = Load(file, version);
    // Closed before the result is tested, so both outcomes release the file, and before an old
    // scene is saved again below.
    file.Close();
    if (!read)
    {
        Log::ErrorF(kLogCategoryLoadSave, "Scene file of scene '%s' is damaged", sName.GetBuffer());
        Clear();
        return false;
    }
    if (pEditionManager)
        pEditionManager->RebuildObjectSelectionFromScene();
    UpdateAllObjects();
    const Box* root = pSectorManager ? pSectorManager->GetRootSectorBox() : nullptr;
    // Sectors are rebuilt when the file gave none, or when the root box is missing or flat. A root
    // box from (0, 0, 0) to (100, 0, 100) has no height and counts as flat. Objects are updated
    // before this point. A failed rebuild is logged and does not fail the load.
    if (pSectorManager && (pSectorManager->GetSectorCount() == 0 || !root || root->min.x == root->max.x ||
                           root->min.y == root->max.y || root->min.z == root->max.z))
    {
        Log::MessageF(kLogCategoryLoadSave, "Sectorizing scene '%s'", sName.GetBuffer());
        if (!pSectorManager->Sectorize())
            Log::WarningF(kLogCategoryLoadSave, "Scene '%s' sectorization failed", sName.GetBuffer());
    }
    // Comes after the sectors may have been rebuilt, so the terrain nodes are matched with the
    // final ones.
    if (pTerrain)
        pTerrain->GetChunkTree().UpdateNodesSectors();
    Reinit();
    Log::MessageF(kLogCategoryLoadSave, "Scene '%s' loaded ( %d objects )", sName.GetBuffer(),
                  static_cast<int>(hObjects.GetCount() - SearchTemporaryObjectCount(Object::kTypeAny)));
    iFlags |= kFlagLoaded;
    // Old files are brought to the current version at once.
    if (version <= 6)
        Save();
    StopPreloading();
    return true;
}

bool Scene::Reload()
{
    // With the flag still set, Load would return at its first test without reading anything.
    iFlags &= ~static_cast<uint32_t>(kFlagLoaded);
    return Load();
}

// Writes header and body to the scene's file. Name, integrity, factory and path are checked before
// the file is opened for writing, so a scene refused by one of them leaves the stored file
// untouched. False after the "Saved scene" message means that the file was written without its
// terrain.
bool Scene::Save()
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save a scene file an empty file name");
        return false;
    }
    if (!CheckIntegrity(true))
    {
        Log::ErrorF(kLogCategoryLoadSave, "Integrity check failed on scene '%s'", sName.GetBuffer());
        return false;
    }
    SceneFactory* factory = GetFactory();
    if (!factory)
        return false;
    String path;
    if (!Resource::BuildWorkPath(factory->GetDirectory() + sName + String(".scn"), "scene", sName,
                                 kLogCategoryLoadSave, path))
        return false;
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kFileCapacityHint))
        return false;
    file << String(Resource::GetHeaderTag(eResourceHeaderKind)) << kFileVersion;
    // A part that could not be stored (a terrain too large) is left out of the file.
    const bool complete = Save(file);
    // The stream operators above report nothing, so the outcome of the writing is taken from
    // Close.
    if (!file.Close())
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not write scene file '%s'", path.GetBuffer());
        return false;
    }
    Log::MessageF(kLogCategoryLoadSave, "Saved scene '%s' ( %d objects )", sName.GetBuffer(),
                  static_cast<int>(hObjects.GetCount() - SearchTemporaryObjectCount(Object::kTypeAny)));
    return complete;
}

// Reads the body in the order in which Save(File&) writes it. The elements carry no identifier, so
// a reader called at the wrong place, or for a version that lacks its element, would take the
// bytes of another one. For example, a version 5 file gives fog, ambient, background, shadow, the
// seven object lists and the edition data. A settings section that cannot be entered does not stop
// the load by itself; object lists that fail do, and damage to the file is tested at the end.
bool Scene::Load(File& file, unsigned char version)
{
    // Stays in scope for the whole body, as the texture and music loaders build their full names
    // from the kernel's pack name.
    ScenePackName packName(sName);
    SkipReferencedResources(file, version);
    if (version >= 10)
        LoadVisibilitySettings(file, version);
    LoadFogSettings(file, version);
    if (version >= 17)
    {
        LoadLevelsSettings(file, version);
        LoadSaturationSettings(file, version);
    }
    if (version >= 32)
        LoadContrastSettings(file, version);
    if (version >= 13)
        LoadBloomSettings(file, version);
    if (version >= 20)
        LoadMonochromeSettings(file, version);
    if (version >= 29)
    {
        LoadSSAOSettings(file, version);
        LoadDepthOutlineSettings(file, version);
    }
    if (version >= 2)
        LoadAmbientSettings(file, version);
    if (version >= 3)
        LoadBackgroundSettings(file, version);
    if (version >= 19)
        LoadSkyBoxSettings(file, version);
    if (version >= 31)
        oOcean.LoadOceanSettings(file, version);
    if (version >= 4)
        LoadShadowSettings(file, version);
    if (version >= 7)
    {
        if (!LoadObjects(file, version))
            return false;
    }
    else
    {
        // One list for each kind, read in this order; each must succeed before the next is tried,
        // because nothing marks where a list ends.
        for (uint32_t type : kOldObjectListTypes)
            if (!LoadObjects(type, file, version))
                return false;
    }
    if (version >= 6)
    {
        // Comes after the objects, since the stored ID is looked up among them. An unknown ID, or
        // the ID of an object that is not a camera, leaves the scene without an active camera.
        uint32_t cameraID = kNoCamera;
        file >> cameraID;
        SetActiveCamera(nullptr);
        Object* camera = cameraID != kNoCamera ? GetObject(cameraID) : nullptr;
        if (camera && (camera->GetType() & Object::kTypeCamera))
            SetActiveCamera(camera);
    }
    // Tags refer to objects by ID as well, so they also need the object table complete.
    if (version >= 12)
        LoadObjectTags(file, version);
    if (version >= 8)
        LoadNavigationData(file, version);
    if (version >= 9)
        LoadSoundData(file, version);
    if (version >= 16)
        LoadLightmapData(file, version);
    if (version >= 18)
        LoadTerrainData(file, version);
    if (version >= 22)
        LoadSectoringData(file, version);
    LoadEditionData(file, version);
    return !file.IsDamaged();
}

// Writes the elements in the fixed order Load(File&, version) expects. An element added here needs
// a higher file version and a matching version test at the same place in the reader. The terrain's
// result is the one returned; the others are not looked at.
bool Scene::Save(File& file)
{
    SaveReferencedResources(file);
    SaveVisibilitySettings(file);
    SaveFogSettings(file);
    SaveLevelsSettings(file);
    SaveSaturationSettings(file);
    SaveContrastSettings(file);
    SaveBloomSettings(file);
    SaveMonochromeSettings(file);
    SaveSSAOSettings(file);
    SaveDepthOutlineSettings(file);
    SaveAmbientSettings(file);
    SaveBackgroundSettings(file);
    SaveSkyBoxSettings(file);
    oOcean.SaveOceanSettings(file);
    SaveShadowSettings(file);
    SaveObjects(file);
    // Written without a section around it, like the object count, so the reader must take exactly
    // this one value.
    file << (pActiveCamera ? pActiveCamera->GetID() : kNoCamera);
    SaveObjectTags(file);
    SaveNavigationData(file);
    SaveSoundData(file);
    SaveLightmapData(file);
    const bool terrainSaved = SaveTerrainData(file);
    SaveSectoringData(file);
    SaveEditionData(file);
    return terrainSaved;
}

// ---------------------------------------------------------------------------------
// Referenced resources

bool Scene::SaveReferencedResources(File& file)
{
    Array<ResourceRef> references;
    SearchReferencedResources(Object::kTypeAny, Resource::kTypeAll, references, false, true, true);
    if (!file.BeginWriteSection())
        return false;
    file << references.GetCount();
    for (const ResourceRef& reference : references)
    {
        String name = reference.sName;
        // The length is tested first, so a name shorter than the import mark is not compared.
        // Names are stored without the mark.
        if (name.GetLength() >= Resource::kImportMarkLength &&
            std::strncmp(name.GetBuffer(), Resource::kImportMark, Resource::kImportMarkLength) == 0)
            name = String(name.GetBuffer() + Resource::kImportMarkLength);
        file << reference.eType << name;
    }
    file.EndWriteSection();
    return true;
}

// Fills the preload list from the head of the body without loading any resource. The former list
// is dropped before the version test, so a file older than version 24 succeeds with an empty list.
bool Scene::LoadReferencedResources(File& file, unsigned char version)
{
    aPendingPreloads.RemoveAll(false);
    if (version < 24)
        return true;
    if (!EnterSection(file))
        return false;
    uint32_t count = 0;
    file >> count;
    // Tested before the list is grown, so a damaged count cannot ask for a huge allocation. With
    // 52 bytes left, at most 52 / 5 = 10 entries are accepted.
    if (count > file.GetBytesLeftInSection() / kMinReferencedResourceSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' : referenced resources count %u does not fit its section",
                      sName.GetBuffer(), count);
        file.EndReadSection();
        return false;
    }
    aPendingPreloads.Grow(count);
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        ResourceRef reference;
        ReadField(file, reference.eType);
        ReadField(file, reference.sName);
        aPendingPreloads.Add(reference);
    }
    file.EndReadSection();
    return true;
}

// The body load does not need this list, since each element names its own resources. Entering and
// ending the section moves past it and leaves aPendingPreloads as it is.
bool Scene::SkipReferencedResources(File& file, unsigned char version)
{
    if (version < 24)
        return true;
    if (!EnterSection(file))
        return false;
    file.EndReadSection();
    return true;
}

// ---------------------------------------------------------------------------------
// Settings

bool Scene::SaveVisibilitySettings(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    // Stored from index 3 down to 0, because versions 10 to 13 hold just the first two of this
    // order. New values go to the end of the section, where an older layout stops.
    file << aVisibilityValues[3] << aVisibilityValues[2] << aVisibilityValues[1] << aVisibilityValues[0];
    file << fPerPixelLightingMinScreenSize << fSpecularLightingMinScreenSize << fSpecularLightingFadeScreenSize
         << fNormalMappingMinScreenSize << fNormalMappingFadeScreenSize;
    file << fDynamicShadowsFadeDistance << fDynamicShadowsMaxDistance;
    file.EndWriteSection();
    return true;
}

bool Scene::LoadVisibilitySettings(File& file, unsigned char version)
{
    if (!EnterSection(file))
        return false;
    ReadField(file, aVisibilityValues[3]);
    ReadField(file, aVisibilityValues[2]);
    // Below version 14 the values at 1 and 0 keep what the scene already has.
    if (version >= 14)
    {
        ReadField(file, aVisibilityValues[1]);
        ReadField(file, aVisibilityValues[0]);
    }
    // The section grows in three steps: version 26 adds four values, 27 the normal mapping fade
    // and 28 the two shadow distances. A version 26 file thus gives eight of the eleven values,
    // and the last three stay unchanged.
    if (version >= 26)
    {
        ReadField(file, fPerPixelLightingMinScreenSize);
        ReadField(file, fSpecularLightingMinScreenSize);
        ReadField(file, fSpecularLightingFadeScreenSize);
        ReadField(file, fNormalMappingMinScreenSize);
    }
    if (version >= 27)
        ReadField(file, fNormalMappingFadeScreenSize);
    if (version >= 28)
    {
        ReadField(file, fDynamicShadowsFadeDistance);
        ReadField(file, fDynamicShadowsMaxDistance);
    }
    file.EndReadSection();
    return true;
}

bool Scene::SaveFogSettings(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << fFogDensity << oFogColor << iFogFlags << fFogValue;
    file.EndWriteSection();
    return true;
}

bool Scene::LoadFogSettings(File& file, unsigned char version)
{
    if (!EnterSection(file))
        return false;
    if (!IsSectionEmpty(file))
    {
        ReadField(file, fFogDensity);
        ReadField(file, oFogColor);
        // Files before version 21 hold density and colour alone; flags and value then stay as they
        // are.
        if (version >= 21)
        {
            ReadField(file, iFogFlags);
            ReadField(file, fFogValue);
        }
    }
    file.EndReadSection();
    return true;
}

// The elements made of a plain run of floats share one writer and one reader.
namespace
{
// The order of the list is the layout in the file, so each caller must name its fields in the same
// order as the matching LoadFloats call. Nothing in the section tells the values apart.
bool SaveFloats(File& file, std::initializer_list<float> values)
{
    if (!file.BeginWriteSection())
        return false;
    for (float value : values)
        file << value;
    file.EndWriteSection();
    return true;
}

// Takes pointers so that a field is written only when its value is there. A section of 8 bytes
// read into four fields sets the first two and leaves the others as they were.
bool LoadFloats(File& file, std::initializer_list<float*> values)
{
    if (!EnterSection(file))
        return false;
    if (!IsSectionEmpty(file))
        for (float* value : values)
            ReadField(file, *value);
    file.EndReadSection();
    return true;
}
} // namespace

bool Scene::SaveLevelsSettings(File& file)
{
    return SaveFloats(file, {fLevelsMaster, fLevelsRed, fLevelsGreen, fLevelsBlue});
}

// The version is not needed here, nor in the other loaders that leave it unnamed: Load decides by
// version whether to call them, and their own layout does not depend on it.
bool Scene::LoadLevelsSettings(File& file, unsigned char /*version*/)
{
    return LoadFloats(file, {&fLevelsMaster, &fLevelsRed, &fLevelsGreen, &fLevelsBlue});
}

bool Scene::SaveSaturationSettings(File& file)
{
    return SaveFloats(file, {fSaturationMaster, fSaturationRed, fSaturationGreen, fSaturationBlue});
}

bool Scene::LoadSaturationSettings(File& file, unsigned char /*version*/)
{
    return LoadFloats(file, {&fSaturationMaster, &fSaturationRed, &fSaturationGreen, &fSaturationBlue});
}

bool Scene::SaveContrastSettings(File& file)
{
    // Two further values are kept in the element's layout, always 1.
    return SaveFloats(file, {fContrast, 1.0f, 1.0f});
}

bool Scene::LoadContrastSettings(File& file, unsigned char /*version*/)
{
    // Takes the two constant values of the layout, which are then dropped.
    float ignored[2] = {};
    return LoadFloats(file, {&fContrast, &ignored[0], &ignored[1]});
}

bool Scene::SaveBloomSettings(File& file)
{
    return SaveFloats(file, {fBloomIntensity, fBloomThreshold, fBloomKernelSize, fBloomColoring, fBloomMotionBlur});
}

// Has its own reader because its fields depend on the version, which LoadFloats cannot express. A
// version 13 file sets intensity, threshold and kernel size, version 15 adds the colouring and
// version 25 the motion blur. The writer can use SaveFloats, since it writes the five values of
// the current layout.
bool Scene::LoadBloomSettings(File& file, unsigned char version)
{
    if (!EnterSection(file))
        return false;
    if (!IsSectionEmpty(file))
    {
        ReadField(file, fBloomIntensity);
        ReadField(file, fBloomThreshold);
        ReadField(file, fBloomKernelSize);
        if (version >= 15)
            ReadField(file, fBloomColoring);
        if (version >= 25)
            ReadField(file, fBloomMotionBlur);
    }
    file.EndReadSection();
    return true;
}

bool Scene::SaveMonochromeSettings(File& file)
{
    return SaveFloats(file, {fMonochromeMaster, fMonochromeRed, fMonochromeGreen, fMonochromeBlue});
}

bool Scene::LoadMonochromeSettings(File& file, unsigned char /*version*/)
{
    return LoadFloats(file, {&fMonochromeMaster, &fMonochromeRed, &fMonochromeGreen, &fMonochromeBlue});
}

bool Scene::SaveSSAOSettings(File& file)
{
    return SaveFloats(file, {fSSAOMaster, fSSAORed, fSSAOGreen, fSSAOBlue, fSSAODistance});
}

bool Scene::LoadSSAOSettings(File& file, unsigned char /*version*/)
{
    return LoadFloats(file, {&fSSAOMaster, &fSSAORed, &fSSAOGreen, &fSSAOBlue, &fSSAODistance});
}

bool Scene::SaveDepthOutlineSettings(File& file)
{
    return SaveFloats(file, {fDepthOutlineMaster, fDepthOutlineRed, fDepthOutlineGreen, fDepthOutlineBlue,
                             fDepthOutlineDistance});
}

bool Scene::LoadDepthOutlineSettings(File& file, unsigned char /*version*/)
{
    return LoadFloats(file, {&fDepthOutlineMaster, &fDepthOutlineRed, &fDepthOutlineGreen, &fDepthOutlineBlue,
                             &fDepthOutlineDistance});
}

namespace
{
bool SaveColor(File& file, GFXColor color)
{
    if (!file.BeginWriteSection())
        return false;
    file << color;
    file.EndWriteSection();
    return true;
}

// An empty section keeps the colour the scene has. False means that the section could not be
// entered.
bool LoadColor(File& file, GFXColor& color)
{
    return LoadOwnedSection(file, [&] {
        if (!IsSectionEmpty(file))
            ReadField(file, color);
    });
}
} // namespace

bool Scene::SaveAmbientSettings(File& file)
{
    return SaveColor(file, oAmbientColor);
}

bool Scene::LoadAmbientSettings(File& file, unsigned char /*version*/)
{
    return LoadColor(file, oAmbientColor);
}

bool Scene::SaveShadowSettings(File& file)
{
    return SaveColor(file, oShadowAmbientColor);
}

bool Scene::LoadShadowSettings(File& file, unsigned char /*version*/)
{
    return LoadColor(file, oShadowAmbientColor);
}

// Names are stored without the pack name, so it is put in front before the factory is asked. The
// texture comes with a reference that the caller must release; null means no factory or no such
// texture.
GFXTexture* Scene::LoadSettingsTexture(const String& name)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!factory)
        return nullptr;
    return static_cast<GFXTexture*>(factory->GetResource(Resource::kTypeTexture, kernel->GetPackName() + name));
}

bool Scene::SaveBackgroundSettings(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << oBackgroundColor << GetTextureNameForSave(pBackgroundTexture) << vBackgroundTextureUVOffset
         << vBackgroundTextureUVScale;
    file.EndWriteSection();
    return true;
}

bool Scene::LoadBackgroundSettings(File& file, unsigned char version)
{
    if (!EnterSection(file))
        return false;
    // Stays empty for versions before 11, which hold no texture name, and then no texture is
    // looked for below.
    String textureName;
    if (!IsSectionEmpty(file))
    {
        ReadField(file, oBackgroundColor);
        if (version >= 11)
            ReadField(file, textureName);
        if (version >= 23)
        {
            ReadField(file, vBackgroundTextureUVOffset);
            ReadField(file, vBackgroundTextureUVScale);
        }
    }
    // The section is ended before the texture is loaded, so a texture that cannot be found has no
    // effect on the place in the file or on the result.
    file.EndReadSection();
    if (!textureName.IsEmpty())
    {
        if (GFXTexture* texture = LoadSettingsTexture(textureName))
        {
            SetBackgroundTexture(texture);
            // Gives back the reference from LoadSettingsTexture; what the scene keeps is left to
            // SetBackgroundTexture.
            texture->Release();
        }
        else
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
    }
    return true;
}

bool Scene::SaveSkyBoxSettings(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << oSkyBoxColor;
    // Goes by the file order table and not by face index, so a change to the SkyBoxFace values
    // does not change the file.
    for (SkyBoxFace face : kSkyBoxFileOrder)
        file << GetTextureNameForSave(aSkyBoxTextures[face]);
    file.EndWriteSection();
    return true;
}

bool Scene::LoadSkyBoxSettings(File& file, unsigned char /*version*/)
{
    if (!EnterSection(file))
        return false;
    ReadField(file, oSkyBoxColor);
    // Indexed by place in the file, not by face. The names are all read before the first texture
    // is loaded.
    String names[kSkyBoxFaceCount];
    for (String& name : names)
        ReadField(file, name);
    file.EndReadSection();
    for (uint32_t i = 0; i < kSkyBoxFaceCount; ++i)
    {
        if (names[i].IsEmpty())
            continue;
        if (GFXTexture* texture = LoadSettingsTexture(names[i]))
        {
            // Turns the place in the file into a face: names[0] belongs to kSkyBoxNegativeX and
            // names[3] to kSkyBoxPositiveX. A face that fails to load is logged and the others go
            // on.
            SetSkyBoxTexture(kSkyBoxFileOrder[i], texture);
            texture->Release();
        }
        else
            Log::Warning(kLogCategoryLoadSave, "Could not load skybox texture");
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Objects and tags

bool Scene::SaveObjects(File& file)
{
    // The count stands before the entries, so SearchSaveableObjectCount must choose by the same
    // rule as the skip below. If the two disagreed, the reader would stop early or take the next
    // element for an object.
    file << SearchSaveableObjectCount(Object::kTypeAny);
    for (uint32_t i = 0; i < hObjects.GetCount(); ++i)
    {
        Object* object = *hObjects.GetAt(i);
        const uint32_t flags = object->GetFlags();
        // Temporary objects and those with a runtime ID are not stored. An object with a parent
        // gets no entry of its own; on loading, a group's members are added along with their
        // group.
        if ((flags & (Object::kFlagTemporary | Object::kFlagHasParent)) || (object->GetID() & kRuntimeIDBit))
            continue;
        if (!file.BeginWriteSection())
            return false;
        object->Save(file);
        file.EndWriteSection();
    }
    return true;
}

// Reads one entry into a new object and hands its reference to the caller. Null covers an entry
// that was passed over, a missing factory and an object whose own Load failed. Whatever happened
// inside, the section is ended, so the next entry starts at its right place.
Object* Scene::LoadObjectRecord(File& file)
{
    // An entry whose section cannot be entered, or an empty one, is passed over.
    if (!EnterSection(file))
        return nullptr;
    Object* object = nullptr;
    if (!IsSectionEmpty(file))
    {
        ObjectFactory* factory = Object::GetFactory();
        // Created blank; Load fills in what the record holds, including the ID that the adds will
        // ask for.
        object = factory ? factory->CreateObject(0u, 0u) : nullptr;
        if (object && !object->Load(file))
        {
            object->Release();
            object = nullptr;
        }
    }
    file.EndReadSection();
    return object;
}

namespace
{

// Replays on hash tables the admissions that Scene::AddObject makes when a file's
// objects are added one by one: an ID goes to the first object that asks for it (the
// scene's own objects hold theirs), a group's members follow the group, and a member
// already in is passed over. What it admits is what those adds would put in the table.
class ObjectAdmissionReplay
{
public:
    // Works on a copy of the next ID, so new IDs handed out in the replay do not advance the
    // scene's own counter.
    ObjectAdmissionReplay(const Scene& scene, uint32_t nextObjectID) : rScene(scene), iNextObjectID(nextObjectID) {}

    // Admits the object and then, depth first, the members of its group. False does not mean that
    // nothing got in: if group 10 has members 11, 12 and 13 and ID 12 is taken by another object,
    // 10 and 11 are admitted, the call returns false and 13 is not asked for. Callers that need to
    // know about the object itself must use IsIn.
    bool Add(Object* object, bool newID)
    {
        sAsked.insert(object);
        const uint32_t id = newID ? iNextObjectID++ : object->GetID();
        // ID 0 is refused. The insert stands last, so an ID is claimed only when the scene does
        // not already use it.
        if (id == 0 || rScene.GetObject(id) || !sClaimedIDs.insert(id).second)
            return false;
        // Recorded before the members are visited, so a member that leads back to this object is
        // found to be in and the recursion ends.
        sAdmitted.insert(object);
        aAdmitted.push_back({id, object});
        ObjectGroupAttributes* attributes =
            (object->GetType() & Object::kTypeGroup) ? object->GetGroupAttributes() : nullptr;
        for (uint32_t i = 0; attributes && i < attributes->GetSubObjectCount(); ++i)
        {
            Object* member = attributes->GetSubObjectAt(i);
            if (!IsIn(member) && !Add(member, newID))
                return false;
        }
        return true;
    }
    // In the table at this point of the adds (the scene's test for a member already in).
    bool IsIn(const Object* object) const
    {
        return sAdmitted.count(object) != 0 || rScene.HasObject(object);
    }
    std::vector<std::pair<uint32_t, Object*>>& GetAdmitted() { return aAdmitted; }
    // Every object an add was asked for.
    std::unordered_set<const Object*>& GetAsked() { return sAsked; }

private:
    const Scene& rScene;
    uint32_t iNextObjectID;
    // IDs given out during this replay; those already in the scene are asked of rScene.
    std::unordered_set<uint32_t> sClaimedIDs;
    std::unordered_set<const Object*> sAdmitted;
    std::unordered_set<const Object*> sAsked;
    // In order of admission until BuildObjectTableAhead sorts it. The ID is kept beside the object
    // because a new ID exists only in the replay; the object itself still carries its stored one.
    std::vector<std::pair<uint32_t, Object*>> aAdmitted;
};

} // namespace

// Each object in records holds one reference that the caller must release. Entries passed over
// leave no gap, so there may be fewer records than count, and reading stops at the first sign of
// damage.
void Scene::LoadObjectRecords(File& file, uint32_t count, Array<Object*>& records)
{
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
        if (Object* object = LoadObjectRecord(file))
            if (records.Add(object) == Array<Object*>::kInvalidIndex)
                object->Release();
}

// Puts into the object table, in one pass, the entries that the adds after it would make one by
// one. The records are not added to the scene here: AddObject must still run for each of them, in
// the same order as the replay. False leaves the table's entries as they were, and the callers go
// on with their adds either way.
bool Scene::BuildObjectTableAhead(const Array<Object*>& records, bool oldLists)
{
    ObjectAdmissionReplay replay(*this, iNextObjectID);
    for (Object* object : records)
    {
        // The rules of the two LoadObjects below: the newer set a refused object aside
        // until every stored ID is known, the older gives it a new ID at once.
        if (!replay.Add(object, false) && oldLists && !replay.IsIn(object))
            replay.Add(object, (object->GetID() & kRuntimeIDBit) == 0);
    }
    std::vector<std::pair<uint32_t, Object*>>& entries = replay.GetAdmitted();
    const uint32_t oldCount = hObjects.GetCount();
    // Written as a subtraction so that the test itself cannot overflow the 32-bit count.
    if (entries.size() > UINT32_MAX - oldCount)
        return false;
    const uint32_t count = oldCount + static_cast<uint32_t>(entries.size());
    Array<uint32_t>& keys = hObjects.GetKeys();
    Array<Object*>& values = hObjects.GetValues();
    // Room for both arrays is obtained before either is changed. If the second Grow fails, the
    // first array has more capacity but the same entries.
    if ((keys.GetCapacity() < count && !keys.Grow(count - keys.GetCapacity())) ||
        (values.GetCapacity() < count && !values.Grow(count - values.GetCapacity())))
        return false;
    // The admitted IDs are distinct and none is in the table: one sort, then a merge
    // from the back into the grown arrays.
    std::sort(entries.begin(), entries.end(),
              [](const std::pair<uint32_t, Object*>& a, const std::pair<uint32_t, Object*>& b) { return a.first < b.first; });
    // Placeholders bring both arrays to their final length. Until the merge below is done the keys
    // are out of order, so no lookup may run in between.
    for (uint32_t i = oldCount; i < count; ++i)
    {
        keys.Add(0u);
        values.Add(nullptr);
    }
    uint32_t old = oldCount;
    size_t added = entries.size();
    // Fills from the back, taking the larger of the two last keys. Table keys 2, 5, 9 and new keys
    // 3, 7 are placed as 9, 7, 5, 3, 2. The write place is never below the last old entry still to
    // be moved, so no entry is overwritten before it is read. When the new ones run out, the
    // remaining old entries are copied onto themselves.
    for (uint32_t at = count; at-- > 0;)
    {
        if (added > 0 && (old == 0 || entries[added - 1].first > keys[old - 1]))
        {
            --added;
            keys[at] = entries[added].first;
            values[at] = entries[added].second;
        }
        else
        {
            --old;
            keys[at] = keys[old];
            values[at] = values[old];
        }
    }
    // Set last, once the table is complete. It holds the refused objects too, not just those that
    // got an entry.
    sObjectsOfTableBuiltAhead = std::move(replay.GetAsked());
    return true;
}

// Must follow the adds of the records. Objects added later have no entry prepared for them and
// must not be found in this set.
void Scene::EndObjectTableBuiltAhead()
{
    sObjectsOfTableBuiltAhead.clear();
}

bool Scene::LoadObjects(File& file, unsigned char /*version*/)
{
    uint32_t count = 0;
    file >> count;
    // Each entry takes at least its four-byte section count, so a count of 1000 needs 4000 bytes
    // still to come. The list has no section of its own to skip to, so a count that does not fit
    // fails the whole load.
    if (count > file.GetBytesLeftInSection() / kMinObjectEntrySize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' : object count %u does not fit the file", sName.GetBuffer(),
                      count);
        return false;
    }
    // The records are read first and the table built once, sorted: an object given
    // its place among the others one by one would move the table's tail each time
    // (files need not store their objects in ascending order). The adds then run in
    // file order as before.
    Array<Object*> records;
    LoadObjectRecords(file, count, records);
    BuildObjectTableAhead(records, false);
    Array<Object*> setAside;
    for (Object* object : records)
    {
        // The reference from LoadObjectRecord is given back here; objects set aside keep theirs
        // until the second loop.
        if (AddObject(object, false))
            object->Release();
        // An object that got in although a member of its group did not stays in.
        else if (HasObject(object))
            object->Release();
        else
            setAside.Add(object);
    }
    // Ended before the objects set aside are added, since the table was built without them.
    EndObjectTableBuiltAhead();
    // Worked out once all stored IDs are in, so that a new ID cannot take one that a later record
    // of the file asks for. With two records of ID 7, the first keeps it and the second gets a new
    // one below.
    ComputeNextValidObjectID();
    for (Object* object : setAside)
    {
        if (AddObject(object))
            Log::WarningF(kLogCategoryLoadSave, "Changed ID of object '%s' to %#.8x", object->GetEditionName(),
                          object->GetID());
        else
            Log::WarningF(kLogCategoryLoadSave, "Dropped object '%s' : its ID %#.8x cannot be used",
                          object->GetEditionName(), object->GetID());
        // For an object that was dropped, this gives up the loader's reference to it.
        object->Release();
    }
    return !file.IsDamaged();
}

// Reads one of the seven lists of files before version 7. The kind is not used, as the records
// describe themselves. Unlike the newer loader, a refused object asks for a new ID at once, before
// the rest of the list is added, and BuildObjectTableAhead is told so by its second argument.
bool Scene::LoadObjects(uint32_t /*type*/, File& file, unsigned char /*version*/)
{
    uint32_t count = 0;
    file >> count;
    if (count > file.GetBytesLeftInSection() / kMinObjectEntrySize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' : object count %u does not fit the file", sName.GetBuffer(),
                      count);
        return false;
    }
    // As above: the records first, the table once, then the adds in file order.
    Array<Object*> records;
    LoadObjectRecords(file, count, records);
    BuildObjectTableAhead(records, true);
    for (Object* object : records)
    {
        if (!AddObject(object, false) && !HasObject(object))
        {
            Log::WarningF(kLogCategoryLoadSave, "Changed ID of object '%s'", object->GetEditionName());
            AddObject(object);
        }
        object->Release();
    }
    EndObjectTableBuiltAhead();
    // Done after each list, so the next one starts its new IDs from the objects now present.
    ComputeNextValidObjectID();
    return !file.IsDamaged();
}

bool Scene::SaveObjectTags(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << hTags.GetCount();
    for (uint32_t i = 0; i < hTags.GetCount(); ++i)
    {
        Object* object = *hTags.GetAt(i);
        // A tag without an object is stored with ID 0, which the object loader does not admit for
        // any object.
        file << *hTags.GetKeyAt(i) << (object ? object->GetID() : 0u);
    }
    file.EndWriteSection();
    return true;
}

bool Scene::LoadObjectTags(File& file, unsigned char /*version*/)
{
    if (!EnterSection(file))
        return false;
    uint32_t count = 0;
    if (file.GetBytesLeftInSection() >= sizeof(uint32_t))
        file >> count;
    if (count > file.GetBytesLeftInSection() / kMinTagSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene '%s' : tag count %u does not fit its section", sName.GetBuffer(),
                      count);
        // The tags are given up but the load goes on: the section has a known end, unlike the
        // object lists, so the next element can still be found.
        count = 0;
    }
    Array<String> tags;
    Array<uint32_t> objectIDs;
    for (uint32_t i = 0; i < count; ++i)
    {
        String tag;
        uint32_t objectID = 0;
        ReadField(file, tag);
        // A tag whose ID is cut off is dropped together with the rest; the pairs read so far are
        // kept.
        if (file.GetBytesLeftInSection() < sizeof(uint32_t))
            break;
        file >> objectID;
        if (tags.Add(tag) == Array<String>::kInvalidIndex)
            break;
        if (objectIDs.Add(objectID) == Array<uint32_t>::kInvalidIndex)
        {
            // The two arrays are matched by index, so the tag just added is taken back when its ID
            // cannot be stored.
            tags.RemoveAt(tags.GetCount() - 1, 1);
            break;
        }
    }
    AddObjectTags(tags, objectIDs);
    file.EndReadSection();
    return true;
}

// ---------------------------------------------------------------------------------
// Managers, terrain and edition data: one section each around the owner's data.


bool Scene::SaveNavigationData(File& file)
{
    // Without a manager the section is still written, empty, because the reader expects one at
    // this place.
    return SaveOwnedSection(file, pNavigationManager);
}

bool Scene::LoadNavigationData(File& file, unsigned char /*version*/)
{
    return LoadOwnedSection(file, [&] {
        // The manager is not called for an empty section and keeps the state it has.
        if (pNavigationManager && !IsSectionEmpty(file))
            pNavigationManager->Load(file);
    });
}

bool Scene::SaveSoundData(File& file)
{
    return SaveOwnedSection(file, pSoundManager);
}

bool Scene::LoadSoundData(File& file, unsigned char /*version*/)
{
    return LoadOwnedSection(file, [&] {
        // The result is dropped: a music count that the manager refuses leaves the list as it was
        // and does not fail the scene.
        if (pSoundManager)
            pSoundManager->Load(file);
    });
}

bool Scene::SaveLightmapData(File& file)
{
    return SaveOwnedSection(file, pLightmapManager);
}

bool Scene::LoadLightmapData(File& file, unsigned char /*version*/)
{
    return LoadOwnedSection(file, [&] {
        if (pLightmapManager && !IsSectionEmpty(file))
            pLightmapManager->Load(file);
    });
}

bool Scene::SaveTerrainData(File& file)
{
    // A terrain that cannot be stored leaves the section empty (no terrain) and makes
    // the save fail.
    if (!file.BeginWriteSection())
        return false;
    // Having no terrain counts as saved. The result goes up through Save(File&) to Save, which
    // returns it once the file is closed.
    const bool saved = !pTerrain || pTerrain->Save(file);
    file.EndWriteSection();
    return saved;
}

bool Scene::LoadTerrainData(File& file, unsigned char /*version*/)
{
    return LoadOwnedSection(file, [&] {
        // The terrain is created only when there is data for it, so a scene stored without one
        // does not gain an empty terrain.
        if (!IsSectionEmpty(file) && CreateTerrain())
            pTerrain->Load(file);
    });
}

bool Scene::SaveSectoringData(File& file)
{
    return SaveOwnedSection(file, pSectorManager);
}

bool Scene::LoadSectoringData(File& file, unsigned char version)
{
    return LoadOwnedSection(file, [&] {
        // The file version is passed on here, unlike to the other managers. If this leaves no
        // sectors or a flat root box, Scene::Load sectorizes the scene anew.
        if (pSectorManager && !IsSectionEmpty(file))
            pSectorManager->Load(file, version);
    });
}

bool Scene::SaveEditionData(File& file)
{
    return SaveOwnedSection(file, pEditionManager);
}

// Called for every version, as the last element of the body. Without an edition manager the data
// is passed over when the section ends.
bool Scene::LoadEditionData(File& file, unsigned char /*version*/)
{
    return LoadOwnedSection(file, [&] {
        if (IsSectionEmpty(file))
            Log::Message(kLogCategoryLoadSave, "No edition data found");
        else if (pEditionManager)
            pEditionManager->Load(file);
    });
}

} // namespace Quarrion::EngineCore
