#pragma once

#include "EngineCore/HighLevel/Scene/Scene_Ocean.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>
#include <unordered_set>

namespace Quarrion::EngineCore
{

class File;
class Frustum;
class GFXTexture;
class Object;
class ObjectModel;
class SceneDynamicsManager;
class SceneEditionManager;
class SceneFactory;
class SceneLightmapManager;
class SceneNavigationManager;
class SceneSectorManager;
class SceneSoundManager;
class Terrain;
struct Ray3;

// One world of a game: the objects that exist together (by ID, one reference each),
// the players whose current scene it is, the active camera, the visual settings the
// renderer draws it with, the ocean, an optional terrain and the managers that give it
// sound, navigation, physics, lightmaps, sectors and (in editing mode) editing support.
// Made by the scene factory, filled from its scene file, run once per frame by the
// game and queried by scripts and the renderer. Reference counted.
//
// Guarantees:
// - Every member object is stored under its ID, which is never 0; the fifteen
//   fast-access tables hold exactly the members that have their kind or controller.
// - The scene holds one reference on each member, on the active camera, per tag on the
//   tagged object, on each texture of its settings and on each preloaded resource.
// - Counts read from a scene file never drive a loop or a reservation past the bytes
//   that hold them.
// Main thread only.
class Scene : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        kFlagLoaded = 0x02,
        kFlagPersistent = 0x04,
        kFlagPaused = 0x10,
    };

    // Per-kind tables of the member objects, keyed by the object's address: tables 0
    // to 9 hold the objects of type bits 0x1 to 0x200, tables 10 to 14 those with an
    // AI, animation, dynamics, navigation and sound controller.
    struct ObjectFastAccessCache
    {
        static constexpr uint32_t kTableCount = 15;
        static constexpr uint32_t kControllerTableAI = 10;
        static constexpr uint32_t kControllerTableAnimation = 11;
        static constexpr uint32_t kControllerTableDynamics = 12;
        static constexpr uint32_t kControllerTableNavigation = 13;
        static constexpr uint32_t kControllerTableSound = 14;

        ObjectFastAccessCache() = default;
        IntegerHashTable64<Object*> aTables[kTableCount];
    };

    // Newest scene file version; every version from 0 on is read.
    static constexpr uint8_t kFileVersion = 33;
    // The bytes a scene file's image reserves when it is opened for saving.
    static constexpr uint32_t kFileCapacityHint = 0x4000000;
    static constexpr uint32_t kNoCamera = 0xFFFFFFFF;
    static constexpr uint32_t kRuntimeIDBit = 0x80000000;

    Scene();

    // Identity.
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    // The CRC-32 of the name for scenes the factory names.
    uint32_t GetID() const { return iID; }
    void SetID(uint32_t id) { iID = id; }
    uint32_t GetFlags() const { return iFlags; }
    bool IsLoaded() const { return (iFlags & kFlagLoaded) != 0; }
    bool IsPaused() const { return (iFlags & kFlagPaused) != 0; }
    void SetPaused(bool paused);
    // Marks the scene kept by the factory under its name.
    void SetPersistentFlag() { iFlags |= kFlagPersistent; }
    uint8_t GetResourceHeaderKind() const { return eResourceHeaderKind; }

    // Life cycle.
    // Empties the scene and resets its settings; true.
    bool Clear();
    // Resets the scene for a new run: every object, the physics and the sound.
    void Reinit();
    static SceneFactory* GetFactory();
    SceneEditionManager* GetEditionManager() const { return pEditionManager; }
    // Asks the scene factory to keep the scene under name; its answer.
    bool SetPersistant(const String& name);
    void Optimize() {}

    // Managers and terrain.
    SceneSoundManager* GetSoundManager() const { return pSoundManager; }
    SceneNavigationManager* GetNavigationManager() const { return pNavigationManager; }
    SceneDynamicsManager* GetDynamicsManager() const { return pDynamicsManager; }
    SceneLightmapManager* GetLightmapManager() const { return pLightmapManager; }
    SceneSectorManager* GetSectorManager() const { return pSectorManager; }
    Terrain* GetTerrain() const { return pTerrain; }
    // Replaces the terrain by a new empty one; false when it cannot be allocated.
    bool CreateTerrain();
    void DestroyTerrain();

    // Objects.
    // Adds the object under the next object ID (newID) or its own; false when the ID is
    // 0 or taken (the object stays out) or a group member could not be added (the
    // object stays in).
    bool AddObject(Object* object, bool newID);
    // A new ID exactly for objects without a runtime ID.
    bool AddObject(Object* object);
    bool RestoreObject(Object* object) { return AddObject(object, false); }
    // A new object from the object factory, added; the scene's reference keeps it when
    // adding succeeded, else the caller holds its only reference. Null when none.
    Object* CreateObject(uint32_t type);
    Object* CreateObject(Object* source);
    Object* CreateObject(ObjectModel* model);
    bool AddGroupObjectSubObjects(Object* group, bool newID);
    // Takes the object out (with its group members when recursive; else the group is
    // emptied); false when it is not a member.
    bool RemoveObject(Object* object, bool recursive);
    // Takes every object out and gives up the active camera's reference.
    bool RemoveAllObjects();
    bool RemoveAllImportedObjects();
    bool RemoveAllTemporaryObjects();
    void DeactivateAllObjects();
    // The member of that ID, or null.
    Object* GetObject(uint32_t id) const;
    // Whether the object is a member, listed under its ID.
    bool HasObject(const Object* object) const;
    uint32_t GetObjectCount() const { return hObjects.GetCount(); }
    // Members in ascending ID order; no check: index below GetObjectCount.
    Object* GetObjectAt(uint32_t index) const { return *hObjects.GetAt(index); }
    uint32_t GetNextObjectID() const { return iNextObjectID; }
    uint32_t GenerateValidObjectID() { return iNextObjectID++; }
    void ComputeNextValidObjectID();
    // True when every member's ID equals its key; with repair, mismatches are mended.
    bool CheckIntegrity(bool repair);

    // Fast-access cache.
    void UpdateFastAccessCacheForObject(Object* object);
    void RemoveFastAccessCacheForObject(Object* object);
    void ClearFastAccessCacheForObject();
    const ObjectFastAccessCache& GetFastAccessCache() const { return oFastAccessCache; }
    const IntegerHashTable<Object*>& GetObjects() const { return hObjects; }

    // A model of the saveable root objects (a group model for two or more); null, with
    // a warning, when none can be made. The caller owns one reference.
    ObjectModel* CreateObjectModel() const;

    // Tags.
    bool AddObjectTag(const String& tag, uint32_t objectID);
    // AddObjectTag for each pair in turn (the same tags, warnings and references), the
    // tables filled in one pass each: for the tags a file lists, in any order.
    void AddObjectTags(const Array<String>& tags, const Array<uint32_t>& objectIDs);
    void RemoveObjectTag(const String& tag);
    // Removes every tag that names the object, releasing the reference of each.
    void RemoveObjectTags(Object* object);
    void RemoveAllObjectTags();
    // The tagged object, or null.
    Object* GetTaggedObject(const String& tag) const;
    // The first tag the object was given (or, once that is removed, another it still
    // carries), or null.
    const String* GetObjectTag(const Object* object) const;
    uint32_t GetObjectTagCount() const { return hTags.GetCount(); }
    const String& GetObjectTagAt(uint32_t index) const { return *hTags.GetKeyAt(index); }
    // The object of the tag GetObjectTagAt gives for the same index.
    Object* GetObjectTagObjectAt(uint32_t index) const { return *hTags.GetAt(index); }

    // Names (from the objects' edition data, so only in editing mode).
    String GenerateValidObjectName(const String& base);
    void RebuildObjectsNames();

    // Players, kept in ascending order of ID.
    bool AddPlayer(uint32_t playerID);
    void RemovePlayer(uint32_t playerID);
    void RemovePlayerAt(uint32_t index) { hPlayers.RemoveAt(index); }
    void RemoveAllPlayers() { hPlayers.RemoveAll(true); }
    bool HasPlayer(uint32_t playerID) const { return hPlayers.Get(playerID) != nullptr; }
    uint32_t GetPlayerCount() const { return hPlayers.GetCount(); }
    uint32_t GetPlayerAt(uint32_t index) const { return *hPlayers.GetKeyAt(index); }

    // Frame.
    void RunOneFrame(float frameTime);
    Object* GetActiveCamera() const { return pActiveCamera; }
    void SetActiveCamera(Object* camera);
    void ForceDistanceClippingHardUpdate();
    void UpdateAllObjects();
    void ForceUpdateAllObjectsSectors();
    // The sensor collision pass over the sensor list of the frame.
    void UpdateSensors();
    const Array<Object*>& GetSensorList() const { return aSensorList; }

    // Preloading.
    // Reads the referenced resources of the scene file as the resources to preload;
    // false when the scene is loaded or its file cannot be opened.
    bool StartPreloading();
    // Preloads at most one pending resource; the progress.
    float StepPreloading();
    void StopPreloading();
    // 1 when loaded or nothing is pending; else done / (done + pending), at most 0.99.
    float GetPreloadingStatus() const;
    uint32_t GetPendingPreloadCount() const { return aPendingPreloads.GetCount(); }
    uint32_t GetPreloadedResourceCount() const { return aPreloadedResources.GetCount(); }

    // Scene file.
    bool Load();
    bool Reload();
    bool Save();
    bool OpenForLoadAndCheckHeader(File& file, unsigned char& version);
    bool Load(File& file, unsigned char version);
    bool Save(File& file);

    // Queries. Each search appends to the list and answers true when it appended.
    bool SearchCollidingObjects(uint32_t mask, const Ray3& ray, Array<Object*>& objects) const;
    // The nearest mesh hit within the segment among the shapes of the mask: true on a
    // hit, with object set and, when asked, the hit point and the normal (always up:
    // the mesh search gives no face normal). object is untouched on false.
    bool LaunchRay(uint32_t mask, const Ray3& ray, Object*& object, Vector3* point, Vector3* normal);
    bool SearchCollidingObjects(uint32_t mask, const Sphere& sphere, Array<Object*>& objects) const;
    bool SearchCollidingObjects(uint32_t mask, const Object& object, Array<Object*>& objects) const;
    // True as soon as the mask matched any object, inside the frustum or not.
    bool SearchAllObjectsInFrustum(uint32_t mask, const Frustum& frustum, Array<Object*>& objects) const;
    bool SearchAllObjects(uint32_t mask, Array<Object*>& objects) const;
    bool GetFirstHitSensorObject(const Ray3& ray, Object*& object, float& distance, uint8_t& sensorID) const;
    bool GetFirstHitSensorObjectWithID(const Ray3& ray, Object*& object, float& distance, uint8_t sensorID) const;
    bool GetFirstHitSensorObjectWithIDInRange(const Ray3& ray, Object*& object, float& distance, uint8_t& sensorID,
                                              uint8_t lowestID, uint8_t highestID) const;
    bool ContainsObjectsOfType(uint32_t mask) const;
    uint32_t SearchObjectCount(uint32_t mask) const;
    uint32_t SearchTemporaryObjectCount(uint32_t mask) const;
    uint32_t SearchSaveableObjectCount(uint32_t mask) const;
    uint32_t SearchInGroupObjectCount(uint32_t mask) const;
    Sphere ComputeBoundingSphere(uint32_t mask, bool withoutCamera);
    Object* SearchObjectWithName(uint32_t mask, const String& name) const;
    bool SearchObjectsWitchNameBeginsWith(uint32_t mask, const String& text, Array<Object*>& objects,
                                          bool caseSensitive) const;
    bool SearchObjectsWitchNameContains(uint32_t mask, const String& text, Array<Object*>& objects,
                                        bool caseSensitive) const;
    bool SearchReferencedResources(uint32_t mask, Resource::Type type, Array<ResourceRef>& references,
                                   bool onlyModified, bool skipModels, bool skipTerrain) const;
    bool SearchReferencedResourcesWitchNameBeginsWith(uint32_t mask, Resource::Type type, const String& text,
                                                      Array<ResourceRef>& references, bool caseSensitive) const;
    bool SearchReferencedResourcesWitchNameContains(uint32_t mask, Resource::Type type, const String& text,
                                                    Array<ResourceRef>& references, bool caseSensitive) const;
    bool SearchReferencedObjectModels(uint32_t mask, Array<ObjectModel*>& models, bool terrainOnly) const;
    bool SearchReferencedObjectModelsWitchNameBeginsWith(uint32_t mask, const String& text,
                                                         Array<ObjectModel*>& models, bool caseSensitive) const;
    bool SearchReferencedObjectModelsWitchNameContains(uint32_t mask, const String& text,
                                                       Array<ObjectModel*>& models, bool caseSensitive) const;

    // The ocean: its settings, simulation and file block.
    SceneOcean& GetOcean() { return oOcean; }
    const SceneOcean& GetOcean() const { return oOcean; }
    bool CreateOcean(uint16_t gridSize, float cellSize, float patchLength)
    {
        return oOcean.CreateOcean(gridSize, cellSize, patchLength);
    }
    void DestroyOcean(bool keepFoamMap) { oOcean.DestroyOcean(keepFoamMap); }
    void UpdateOcean(float frameTime);

    // Visual settings. The clamping setters store their argument within the field's
    // range; a value at or below the lower bound, or not a number, stores the bound.
    float GetFogDensity() const { return fFogDensity; }
    void SetFogDensity(float density) { fFogDensity = density; }
    GFXColor GetFogColor() const { return oFogColor; }
    void SetFogColor(GFXColor color) { oFogColor = color; }
    uint8_t GetFogFlags() const { return iFogFlags; }
    void SetFogFlags(uint8_t flags) { iFogFlags = flags; }
    float GetFogValue() const { return fFogValue; }
    void SetFogValue(float value) { fFogValue = value; }
    float GetBloomIntensity() const { return fBloomIntensity; }
    void SetBloomExposure(float value);
    float GetBloomThreshold() const { return fBloomThreshold; }
    void SetBloomThreshold(float value);
    float GetBloomKernelSize() const { return fBloomKernelSize; }
    void SetBloomKernelSize(float value);
    float GetBloomColoring() const { return fBloomColoring; }
    void SetBloomColoring(float value);
    float GetBloomMotionBlur() const { return fBloomMotionBlur; }
    void SetBloomMotionBlur(float value);
    float GetLevelsMaster() const { return fLevelsMaster; }
    void SetLevelsMaster(float value);
    float GetLevelsRed() const { return fLevelsRed; }
    void SetLevelsRed(float value);
    float GetLevelsGreen() const { return fLevelsGreen; }
    void SetLevelsGreen(float value);
    float GetLevelsBlue() const { return fLevelsBlue; }
    void SetLevelsBlue(float value);
    float GetSaturationMaster() const { return fSaturationMaster; }
    void SetSaturationMaster(float value);
    float GetSaturationRed() const { return fSaturationRed; }
    void SetSaturationRed(float value);
    float GetSaturationGreen() const { return fSaturationGreen; }
    void SetSaturationGreen(float value);
    float GetSaturationBlue() const { return fSaturationBlue; }
    void SetSaturationBlue(float value);
    float GetContrastMaster() const { return fContrast; }
    void SetContrastMaster(float value);
    float GetMonochromeMaster() const { return fMonochromeMaster; }
    void SetMonochromeMaster(float value);
    float GetMonochromeRed() const { return fMonochromeRed; }
    void SetMonochromeRed(float value);
    float GetMonochromeGreen() const { return fMonochromeGreen; }
    void SetMonochromeGreen(float value);
    float GetMonochromeBlue() const { return fMonochromeBlue; }
    void SetMonochromeBlue(float value);
    float GetSSAOMaster() const { return fSSAOMaster; }
    void SetSSAOMaster(float value);
    float GetSSAORed() const { return fSSAORed; }
    void SetSSAORed(float value);
    float GetSSAOGreen() const { return fSSAOGreen; }
    void SetSSAOGreen(float value);
    float GetSSAOBlue() const { return fSSAOBlue; }
    void SetSSAOBlue(float value);
    float GetSSAODistance() const { return fSSAODistance; }
    void SetSSAODistance(float value);
    float GetDepthOutlineMaster() const { return fDepthOutlineMaster; }
    void SetDepthOutlineMaster(float value);
    float GetDepthOutlineRed() const { return fDepthOutlineRed; }
    void SetDepthOutlineRed(float value);
    float GetDepthOutlineGreen() const { return fDepthOutlineGreen; }
    void SetDepthOutlineGreen(float value);
    float GetDepthOutlineBlue() const { return fDepthOutlineBlue; }
    void SetDepthOutlineBlue(float value);
    float GetDepthOutlineDistance() const { return fDepthOutlineDistance; }
    void SetDepthOutlineDistance(float value);
    GFXColor GetAmbientColor() const { return oAmbientColor; }
    void SetAmbientColor(GFXColor color) { oAmbientColor = color; }
    GFXColor GetShadowAmbientColor() const { return oShadowAmbientColor; }
    void SetShadowAmbientColor(GFXColor color) { oShadowAmbientColor = color; }
    GFXColor GetBackgroundColor() const { return oBackgroundColor; }
    void SetBackgroundColor(GFXColor color) { oBackgroundColor = color; }
    GFXTexture* GetBackgroundTexture() const { return pBackgroundTexture; }
    // Holds the texture with one reference and releases the previous one; the texture
    // already set changes nothing, null clears.
    void SetBackgroundTexture(GFXTexture* texture);
    const Vector2& GetBackgroundTextureUVOffset() const { return vBackgroundTextureUVOffset; }
    void SetBackgroundTextureUVOffset(const Vector2& offset) { vBackgroundTextureUVOffset = offset; }
    const Vector2& GetBackgroundTextureUVScale() const { return vBackgroundTextureUVScale; }
    void SetBackgroundTextureUVScale(const Vector2& scale) { vBackgroundTextureUVScale = scale; }
    uint8_t GetBackgroundTextureWrapU() const { return iBackgroundTextureWrapU; }
    void SetBackgroundTextureWrapU(uint8_t mode) { iBackgroundTextureWrapU = mode; }
    uint8_t GetBackgroundTextureWrapV() const { return iBackgroundTextureWrapV; }
    void SetBackgroundTextureWrapV(uint8_t mode) { iBackgroundTextureWrapV = mode; }
    uint8_t GetBackgroundTextureFilteringMode() const { return iBackgroundTextureFiltering; }
    void SetBackgroundTextureFilteringMode(uint8_t mode) { iBackgroundTextureFiltering = mode; }
    GFXColor GetSkyBoxColor() const { return oSkyBoxColor; }
    void SetSkyBoxColor(GFXColor color) { oSkyBoxColor = color; }
    // The six sky-box faces, in the order positive X, negative X, positive Y,
    // negative Y, positive Z, negative Z.
    enum SkyBoxFace : uint32_t
    {
        kSkyBoxPositiveX,
        kSkyBoxNegativeX,
        kSkyBoxPositiveY,
        kSkyBoxNegativeY,
        kSkyBoxPositiveZ,
        kSkyBoxNegativeZ,
        kSkyBoxFaceCount
    };
    GFXTexture* GetSkyBoxTexture(SkyBoxFace face) const { return aSkyBoxTextures[face]; }
    void SetSkyBoxTexture(SkyBoxFace face, GFXTexture* texture);
    void SetSkyBoxTexturePositiveX(GFXTexture* texture) { SetSkyBoxTexture(kSkyBoxPositiveX, texture); }
    void SetSkyBoxTextureNegativeX(GFXTexture* texture) { SetSkyBoxTexture(kSkyBoxNegativeX, texture); }
    void SetSkyBoxTexturePositiveY(GFXTexture* texture) { SetSkyBoxTexture(kSkyBoxPositiveY, texture); }
    void SetSkyBoxTextureNegativeY(GFXTexture* texture) { SetSkyBoxTexture(kSkyBoxNegativeY, texture); }
    void SetSkyBoxTexturePositiveZ(GFXTexture* texture) { SetSkyBoxTexture(kSkyBoxPositiveZ, texture); }
    void SetSkyBoxTextureNegativeZ(GFXTexture* texture) { SetSkyBoxTexture(kSkyBoxNegativeZ, texture); }
    // Visibility values 1 to 4 (value 2 is the shadow casters minimum screen size).
    float GetVisibilityValue(uint32_t index) const { return aVisibilityValues[index - 1]; }
    void SetVisibilityValue(uint32_t index, float value) { aVisibilityValues[index - 1] = value; }
    float GetShadowCastersMinScreenSize() const { return aVisibilityValues[1]; }
    float GetPerPixelLightingMinScreenSize() const { return fPerPixelLightingMinScreenSize; }
    void SetPerPixelLightingMinScreenSize(float size) { fPerPixelLightingMinScreenSize = size; }
    float GetSpecularLightingFadeScreenSize() const { return fSpecularLightingFadeScreenSize; }
    void SetSpecularLightingFadeScreenSize(float size) { fSpecularLightingFadeScreenSize = size; }
    float GetSpecularLightingMinScreenSize() const { return fSpecularLightingMinScreenSize; }
    void SetSpecularLightingMinScreenSize(float size) { fSpecularLightingMinScreenSize = size; }
    float GetNormalMappingFadeScreenSize() const { return fNormalMappingFadeScreenSize; }
    void SetNormalMappingFadeScreenSize(float size) { fNormalMappingFadeScreenSize = size; }
    float GetNormalMappingMinScreenSize() const { return fNormalMappingMinScreenSize; }
    void SetNormalMappingMinScreenSize(float size) { fNormalMappingMinScreenSize = size; }
    float GetDynamicShadowsFadeDistance() const { return fDynamicShadowsFadeDistance; }
    void SetDynamicShadowsFadeDistance(float distance) { fDynamicShadowsFadeDistance = distance; }
    float GetDynamicShadowsMaxDistance() const { return fDynamicShadowsMaxDistance; }
    void SetDynamicShadowsMaxDistance(float distance) { fDynamicShadowsMaxDistance = distance; }

protected:
    // Stops preloading, empties the scene, destroys its managers and leaves the
    // factory's list.
    ~Scene() override;

private:
    // The fade time that completes a distance-clipping fade at once.
    static constexpr float kHardClippingUpdateTime = 1000.0f;
    // Clear's share of the visual settings.
    void ResetVisualSettings();
    // Frame steps.
    void RunObjectsWithCamera(float frameTime);
    void RunObjectsWithoutCamera(float frameTime);
    void PostSensorCollision(Object* object, uint8_t sensorID, Object* other, uint8_t otherSensorID);
    // File elements.
    bool SaveReferencedResources(File& file);
    bool LoadReferencedResources(File& file, unsigned char version);
    bool SkipReferencedResources(File& file, unsigned char version);
    bool SaveVisibilitySettings(File& file);
    bool LoadVisibilitySettings(File& file, unsigned char version);
    bool SaveFogSettings(File& file);
    bool LoadFogSettings(File& file, unsigned char version);
    bool SaveLevelsSettings(File& file);
    bool LoadLevelsSettings(File& file, unsigned char version);
    bool SaveSaturationSettings(File& file);
    bool LoadSaturationSettings(File& file, unsigned char version);
    bool SaveContrastSettings(File& file);
    bool LoadContrastSettings(File& file, unsigned char version);
    bool SaveBloomSettings(File& file);
    bool LoadBloomSettings(File& file, unsigned char version);
    bool SaveMonochromeSettings(File& file);
    bool LoadMonochromeSettings(File& file, unsigned char version);
    bool SaveSSAOSettings(File& file);
    bool LoadSSAOSettings(File& file, unsigned char version);
    bool SaveDepthOutlineSettings(File& file);
    bool LoadDepthOutlineSettings(File& file, unsigned char version);
    bool SaveAmbientSettings(File& file);
    bool LoadAmbientSettings(File& file, unsigned char version);
    bool SaveBackgroundSettings(File& file);
    bool LoadBackgroundSettings(File& file, unsigned char version);
    bool SaveSkyBoxSettings(File& file);
    bool LoadSkyBoxSettings(File& file, unsigned char version);
    bool SaveShadowSettings(File& file);
    bool LoadShadowSettings(File& file, unsigned char version);
    bool SaveObjects(File& file);
    bool LoadObjects(File& file, unsigned char version);
    bool LoadObjects(uint32_t type, File& file, unsigned char version);
    bool SaveObjectTags(File& file);
    bool LoadObjectTags(File& file, unsigned char version);
    bool SaveNavigationData(File& file);
    bool LoadNavigationData(File& file, unsigned char version);
    bool SaveSoundData(File& file);
    bool LoadSoundData(File& file, unsigned char version);
    bool SaveLightmapData(File& file);
    bool LoadLightmapData(File& file, unsigned char version);
    bool SaveTerrainData(File& file);
    bool LoadTerrainData(File& file, unsigned char version);
    bool SaveSectoringData(File& file);
    bool LoadSectoringData(File& file, unsigned char version);
    bool SaveEditionData(File& file);
    bool LoadEditionData(File& file, unsigned char version);
    // Reads one object record of a File section; null for an empty or unreadable one.
    Object* LoadObjectRecord(File& file);
    // Reads count object records in file order, passing over empty or unreadable ones.
    void LoadObjectRecords(File& file, uint32_t count, Array<Object*>& records);
    // Puts into the object table, in one sorted pass, every object the adds of
    // LoadObjects will admit (oldLists: the rule of the files with seven lists) and
    // switches AddObject to checking the file's objects against that table until
    // EndObjectTableBuiltAhead. False, with the table as it was, when the table cannot
    // grow: the adds then insert one by one.
    bool BuildObjectTableAhead(const Array<Object*>& records, bool oldLists);
    void EndObjectTableBuiltAhead();
    // A texture named in the scene file, asked from the resource factory under the
    // current pack name; null (the caller warns) when it cannot be had.
    static GFXTexture* LoadSettingsTexture(const String& name);
    // The path the resource factory opens for a type with one extension; false for
    // other types or an unsafe name.
    static bool BuildPreloadPath(const ResourceRef& reference, String& path);

    String sName;
    uint32_t iID = 0;
    uint32_t iNextObjectID = 1;
    Object* pActiveCamera = nullptr;
    IntegerHashTable<Object*> hObjects;
    // While LoadObjects adds the objects whose entries BuildObjectTableAhead made: the
    // objects of the file (their members included); empty otherwise.
    std::unordered_set<const Object*> sObjectsOfTableBuiltAhead;
    StringHashTable<Object*> hTags;
    IntegerHashTable64<String> hObjectTags;
    Array<Object*> aWorkList;
    Array<Object*> aSensorList;
    IntegerHashTable<uint32_t> hPlayers;
    ObjectFastAccessCache oFastAccessCache;
    SceneNavigationManager* pNavigationManager = nullptr;
    SceneSectorManager* pSectorManager = nullptr;
    SceneEditionManager* pEditionManager = nullptr;
    SceneSoundManager* pSoundManager = nullptr;
    SceneDynamicsManager* pDynamicsManager = nullptr;
    SceneLightmapManager* pLightmapManager = nullptr;
    Terrain* pTerrain = nullptr;
    SceneOcean oOcean;

    // Visual settings.
    float fFogDensity = 0.0f;
    GFXColor oFogColor = GFXColor(0x7F7F7FFFu);
    uint8_t iFogFlags = 1;
    float fFogValue = 0.0f;
    float fBloomIntensity = 0.0f;
    float fBloomThreshold = 0.7f;
    float fBloomKernelSize = 1.0f;
    float fBloomColoring = 0.5f;
    float fBloomMotionBlur = 0.25f;
    float fLevelsMaster = 0.0f;
    float fLevelsRed = 1.0f;
    float fLevelsGreen = 1.0f;
    float fLevelsBlue = 1.0f;
    float fSaturationMaster = 0.0f;
    float fSaturationRed = 0.0f;
    float fSaturationGreen = 0.0f;
    float fSaturationBlue = 0.0f;
    float fContrast = 0.0f;
    float fMonochromeMaster = 0.0f;
    float fMonochromeRed = 1.0f;
    float fMonochromeGreen = 1.0f;
    float fMonochromeBlue = 1.0f;
    float fSSAOMaster = 0.0f;
    float fSSAORed = 0.0f;
    float fSSAOGreen = 0.0f;
    float fSSAOBlue = 0.0f;
    float fSSAODistance = 0.3f;
    float fDepthOutlineMaster = 0.0f;
    float fDepthOutlineRed = 0.0f;
    float fDepthOutlineGreen = 0.0f;
    float fDepthOutlineBlue = 0.0f;
    float fDepthOutlineDistance = 0.1f;
    GFXColor oAmbientColor = GFXColor(0x808080FFu);
    GFXColor oShadowAmbientColor = GFXColor(0x7F7F7FFFu);
    GFXColor oBackgroundColor = GFXColor(0x8C80A0FFu);
    GFXTexture* pBackgroundTexture = nullptr;
    Vector2 vBackgroundTextureUVOffset = Vector2(0.0f, 0.0f);
    Vector2 vBackgroundTextureUVScale = Vector2(1.0f, 1.0f);
    uint8_t iBackgroundTextureWrapU = 1;
    uint8_t iBackgroundTextureWrapV = 1;
    uint8_t iBackgroundTextureFiltering = 1;
    GFXColor oSkyBoxColor = GFXColor(0x7F7F7FFFu);
    GFXTexture* aSkyBoxTextures[kSkyBoxFaceCount] = {};
    float aVisibilityValues[4] = {0.2f, 0.05f, 0.05f, 0.025f};
    float fPerPixelLightingMinScreenSize = 0.03f;
    float fSpecularLightingFadeScreenSize = 0.05f;
    float fSpecularLightingMinScreenSize = 0.02f;
    float fNormalMappingFadeScreenSize = 0.05f;
    float fNormalMappingMinScreenSize = 0.03f;
    float fDynamicShadowsFadeDistance = 900.0f;
    float fDynamicShadowsMaxDistance = 1000.0f;

    uint32_t iFlags = 0;
    uint8_t eResourceHeaderKind;
    Array<ResourceRef> aPendingPreloads;
    Array<Resource*> aPreloadedResources;
    // The file of the last pending entry has been asked of the file manager.
    bool bPreloadRequested = false;
};

// The order of the sensor list: ascending distance from the global origin to the
// nearest point of each object's bounding sphere; equal distances compare equal.
int SensorObject_SortFunc(const void* a, const void* b);

} // namespace Quarrion::EngineCore
