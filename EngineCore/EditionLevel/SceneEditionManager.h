#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Scene;

// The editor state of one scene, made by the scene only when the kernel runs in editor
// mode: the selections (objects, mesh faces, terrain chunks, road points, road,
// material and vegetation layers, terrain modifiers, navigation nodes), the tools'
// state and constraints, the display and selection filters, the grid, the editor
// layers, the measuring and painting helpers and the prelighting settings, which the
// engine only keeps and saves for the editor host.
//
// The editor host and the owning scene call it on the main thread only; it holds no
// lock. It never owns the scene, the main, preview and picked objects, nor the objects
// listed in the selection and the layers; it owns one reference to each object of the
// selection backup and of the to-be-deleted stack, to the temporary preview object and
// to the splat vertex buffer.
//
// An object that leaves the scene leaves the selection too (its selection flags are
// cleared) and stops being the picked, main or preview object: an object deleted with
// SetObjectAsToBeDeleted is no longer selected, and a walk that deletes the objects it
// visits takes the next object before deleting the current one, since
// GetNextSelectedObject of an object no longer listed answers null.
class SceneEditionManager
{
public:
    static constexpr uint16_t kNoLayer = 0xFFFF;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // The bit of a navigation node's selection flags that marks it selected in the editor.
    static constexpr uint8_t kNavigationNodeSelectedMark = 0x1;

    enum ToolMode : uint32_t
    {
        kToolModeNone = 0,
        kToolModeTranslation = 1,
        kToolModeRotation = 2,
        kToolModeScale = 3,
    };
    enum ToolOption : uint32_t
    {
        kToolOptionNone = 0,
        kToolOptionGravity = 1,
    };
    enum TranslationToolAxisMode : uint32_t
    {
        kTranslationToolAxisModeWorld = 0,
        kTranslationToolAxisModeObject = 1,
    };
    // Kept for the editor host, which gives the values their meaning.
    using TranslationToolSnapMode = uint32_t;
    enum GroupMode : uint32_t
    {
        kGroupModeWholeGroups = 0,
        kGroupModeSingleObjects = 1,
    };
    enum SelectionMode : uint32_t
    {
        kSelectionModeClick = 0,
        kSelectionModeRectangle = 1,
    };
    enum MeasureMode : uint32_t
    {
        kMeasureModeNone = 0,
        kMeasureModeDistance = 1,
    };
    enum PaintMode : uint32_t
    {
        kPaintModeNone = 0,
        kPaintModeBrush = 1,
        kPaintModeCircles2 = 2,
        kPaintModeCircles3 = 3,
        kPaintModeMaterialLayers = 4,
        kPaintModeSplat = 5,
    };
    enum SelectionFilter : uint32_t
    {
        kSelectionFilterAll = 0,
        kSelectionFilterCameras = 1,
        kSelectionFilterGroups = 2,
        kSelectionFilterLights = 3,
        kSelectionFilterSfx = 4,
        kSelectionFilterShapes = 5,
        kSelectionFilterSensors = 6,
        kSelectionFilterOccluders = 7,
        kSelectionFilterNavigationNodes = 10,
        kSelectionFilterTerrainChunks = 12,
        kSelectionFilterRoadPoints = 13,
        kSelectionFilterMeshFaces = 14,
    };
    // The object kind with type bit 1 << k is shown by display bit 2 << k; bit 0x1
    // shows objects without any attribute.
    enum DisplayFilter : uint32_t
    {
        kDisplayFilterDummies = 0x1,
        kDisplayFilterCameras = 0x2,
        kDisplayFilterGroups = 0x4,
        kDisplayFilterLights = 0x8,
        kDisplayFilterSfx = 0x10,
        kDisplayFilterShapes = 0x20,
        kDisplayFilterSensors = 0x40,
        kDisplayFilterOccluders = 0x80,
        kDisplayFilterColliders = 0x100,
        kDisplayFilterReflectors = 0x200,
        kDisplayFilterProjectors = 0x400,
        kDisplayFilterNavigation = 0x1000,
        kDisplayFilterSkeletonBones = 0x2000,
        kDisplayFilterSkeletonJointNames = 0x4000,
        kDisplayFilterBoundingVolumes = 0x8000,
        kDisplayFilterGrid = 0x20000,
        kDisplayFilterGridAxes = 0x40000,
        kDisplayFilterSectors = 0x80000,
        kDisplayFilterObjectTags = 0x100000,
        kDisplayFilterBottomLeftAxis = 0x200000,
    };
    enum SelectionPattern : uint32_t
    {
        kSelectionPatternEmpty = 0,
        kSelectionPatternSingle = 1,
        kSelectionPatternGroupWithDescendants = 2,
        kSelectionPatternMultiple = 3,
        kSelectionPatternHasMainObject = 4,
        kSelectionPatternHasGroup = 5,
    };
    // The nine tool constraints, in the order of the objects' constraint bits.
    enum ToolConstraint : uint8_t
    {
        kConstraintTranslateX = 0,
        kConstraintTranslateY,
        kConstraintTranslateZ,
        kConstraintRotateX,
        kConstraintRotateY,
        kConstraintRotateZ,
        kConstraintScaleX,
        kConstraintScaleY,
        kConstraintScaleZ,
        kConstraintCount,
    };
    enum LayerFlags : uint32_t
    {
        kLayerFlagHidden = 0x1,
        kLayerFlagFrozen = 0x2,
    };

    // One editor layer; its index is its position in the layer list.
    struct Layer
    {
        String sName;
        GFXColor oColor;
        uint32_t iFlags = 0;
        Array<Object*> aObjects; // not owned, in joining order
    };

    // The defaults, then layer 0, the default layer.
    SceneEditionManager();
    // Clear, then every list's storage and the last layer freed; no object released.
    ~SceneEditionManager();
    SceneEditionManager(const SceneEditionManager&) = delete;
    SceneEditionManager& operator=(const SceneEditionManager&) = delete;

    // ---- Lifecycle and links (SceneEditionManager.cpp) ----
    void Clear();
    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    void SetMainObject(Object* object) { pMainObject = object; }
    Object* GetMainObject() const { return pMainObject; }
    Object* GetPreviewObject() const { return pPreviewObject; }
    // Null unless the preview object is set.
    Object* GetTemporaryPreviewObject() const { return pPreviewObject ? pTemporaryPreviewObject : nullptr; }
    // The scene calls it when the object leaves it: the object leaves the selection
    // (flags 0x1 and 0x2 cleared) and stops being the picked, main or preview object.
    void OnObjectRemovedFromScene(Object* object);
    // The scene calls it when all its objects leave at once: for each object of the list
    // with edition data, as SetObjectLayer(object, kNoLayer) then
    // OnObjectRemovedFromScene, with one pass over each layer's list and over the
    // selection, so clearing n objects stays linear.
    void OnObjectsRemovedFromScene(const Array<Object*>& objects);

    // ---- Plain settings ----
    GroupMode GetGroupMode() const { return eGroupMode; }
    void SetGroupMode(GroupMode mode) { eGroupMode = mode; }
    SelectionMode GetSelectionMode() const { return eSelectionMode; }
    void SetSelectionMode(SelectionMode mode) { eSelectionMode = mode; }
    SelectionFilter GetSelectionFilter() const { return eSelectionFilter; }
    // Ends or starts the face preview and empties the selections the new filter does
    // not keep.
    void SetSelectionFilter(SelectionFilter filter);
    uint32_t GetDisplayFilter() const { return iDisplayFilter; }
    // True when any of the given bits is set.
    bool TestDisplayFilter(uint32_t bits) const { return (iDisplayFilter & bits) != 0; }
    void SetDisplayFilter(uint32_t bits) { iDisplayFilter = bits; }
    void AddDisplayFilter(uint32_t bits) { iDisplayFilter |= bits; }
    void RemoveDisplayFilter(uint32_t bits) { iDisplayFilter &= ~bits; }
    ToolMode GetToolMode() const { return eToolMode; }
    ToolOption GetToolOption() const { return eToolOption; }
    uint8_t GetToolSelectedAxis() const { return iToolSelectedAxis; }
    float GetToolScale() const { return fToolScale; }
    bool IsToolDisabled() const { return bToolDisabled; }
    void SetToolDisabled(bool disabled) { bToolDisabled = disabled; }
    bool IsToolInUse() const { return bToolInUse; }
    void StartToolUsage() { bToolInUse = true; }
    void StopToolUsage() { bToolInUse = false; }
    TranslationToolAxisMode GetTranslationToolAxisMode() const { return eTranslationToolAxisMode; }
    void SetTranslationToolAxisMode(TranslationToolAxisMode mode) { eTranslationToolAxisMode = mode; }
    TranslationToolSnapMode GetTranslationToolSnapMode() const { return eTranslationToolSnapMode; }
    void SetTranslationToolSnapMode(TranslationToolSnapMode mode) { eTranslationToolSnapMode = mode; }
    const Ray3& GetMouseRay() const { return oMouseRay; }
    const Ray3& GetPreviousMouseRay() const { return oPreviousMouseRay; }
    // The current ray becomes the previous one, then ray the current one.
    void SetMouseRay(const Ray3& ray)
    {
        oPreviousMouseRay = oMouseRay;
        oMouseRay = ray;
    }
    Object* GetPickedObject() const { return pPickedObject; }
    GFXMaterial* GetPickedMaterial() const { return pPickedMaterial; }
    uint32_t GetPickedParticleSystem() const { return iPickedParticleSystem; }
    const Vector3& GetPickedPoint() const { return vPickedPoint; }
    uint32_t GetPickedMeshSubset() const { return iPickedMeshSubset; }
    uint32_t GetPickedMeshFace() const { return iPickedMeshFace; }
    uint32_t GetPickedTerrainChunk() const { return iPickedTerrainChunk; }
    uint32_t GetPickedTerrainRoadPoint() const { return iPickedTerrainRoadPoint; }
    const Vector2& GetRectangleSelectionStart() const { return vRectangleSelectionStart; }
    const Vector2& GetRectangleSelectionEnd() const { return vRectangleSelectionEnd; }
    void SetRectangleSelectionStart(const Vector2& point) { vRectangleSelectionStart = point; }
    void SetRectangleSelectionEnd(const Vector2& point) { vRectangleSelectionEnd = point; }
    MeasureMode GetMeasureMode() const { return eMeasureMode; }
    void SetMeasureMode(MeasureMode mode) { eMeasureMode = mode; }
    const Vector3& GetMeasureDistanceStart() const { return vMeasureDistanceStart; }
    const Vector3& GetMeasureDistanceEnd() const { return vMeasureDistanceEnd; }
    void SetMeasureDistanceStart(const Vector3& point) { vMeasureDistanceStart = point; }
    void SetMeasureDistanceEnd(const Vector3& point) { vMeasureDistanceEnd = point; }
    bool IsSelectionGrayed() const { return bSelectionGrayed; }
    void SetSelectionGrayed(bool grayed) { bSelectionGrayed = grayed; }
    float GetGridCellSize() const { return fGridCellSize; }
    void SetGridCellSize(float size) { fGridCellSize = size; }
    unsigned int GetGridCellCount() const { return iGridCellCount; }
    void SetGridCellCount(unsigned int count) { iGridCellCount = count; }
    const String& GetInfoBoxText() const { return sInfoBoxText; }
    void SetInfoBoxText(const String& text) { sInfoBoxText = text; }
    uint16_t GetDefaultLayer() const { return iDefaultLayer; }
    // An index not below the layer count changes nothing.
    void SetDefaultLayer(unsigned short layer);

    // ---- Prelighting settings, kept for the editor host ----
    void SetPrelightingClipDistance(float value) { fPrelightingClipDistance = value; }
    float GetPrelightingClipDistance() const { return fPrelightingClipDistance; }
    void SetPrelightingSkylightColor(GFXColor value) { oPrelightingSkylightColor = value; }
    GFXColor GetPrelightingSkylightColor() const { return oPrelightingSkylightColor; }
    void SetPrelightingUseBackfaceRayCasting(bool value) { bPrelightingUseBackfaceRayCasting = value; }
    bool GetPrelightingUseBackfaceRayCasting() const { return bPrelightingUseBackfaceRayCasting; }
    void SetPrelightingUseAmbientOcclusion(bool value) { bPrelightingUseAmbientOcclusion = value; }
    bool GetPrelightingUseAmbientOcclusion() const { return bPrelightingUseAmbientOcclusion; }
    void SetPrelightingAmbientOcclusionQuality(unsigned short value) { iPrelightingAmbientOcclusionQuality = value; }
    unsigned short GetPrelightingAmbientOcclusionQuality() const { return iPrelightingAmbientOcclusionQuality; }
    void SetPrelightingAmbientOcclusionSurfaceOffset(float value) { fPrelightingAmbientOcclusionSurfaceOffset = value; }
    float GetPrelightingAmbientOcclusionSurfaceOffset() const { return fPrelightingAmbientOcclusionSurfaceOffset; }
    void SetPrelightingAmbientOcclusionAmount(float value) { fPrelightingAmbientOcclusionAmount = value; }
    float GetPrelightingAmbientOcclusionAmount() const { return fPrelightingAmbientOcclusionAmount; }
    void SetPrelightingAmbientOcclusionDistance(float value) { fPrelightingAmbientOcclusionDistance = value; }
    float GetPrelightingAmbientOcclusionDistance() const { return fPrelightingAmbientOcclusionDistance; }
    void SetPrelightingAmbientOcclusionUseDistanceAttenuation(bool value)
    {
        bPrelightingAmbientOcclusionUseDistanceAttenuation = value;
    }
    bool GetPrelightingAmbientOcclusionUseDistanceAttenuation() const
    {
        return bPrelightingAmbientOcclusionUseDistanceAttenuation;
    }
    void SetPrelightingLightmapResolution(unsigned char value) { iPrelightingLightmapResolution = value; }
    unsigned char GetPrelightingLightmapResolution() const { return iPrelightingLightmapResolution; }
    void SetPrelightingLightmapCompression(unsigned char value) { iPrelightingLightmapCompression = value; }
    unsigned char GetPrelightingLightmapCompression() const { return iPrelightingLightmapCompression; }
    void SetPrelightingLightmapSubsampling(unsigned char value) { iPrelightingLightmapSubsampling = value; }
    unsigned char GetPrelightingLightmapSubsampling() const { return iPrelightingLightmapSubsampling; }
    void SetPrelightingLightmapUseQuantizer(bool value) { bPrelightingLightmapUseQuantizer = value; }
    bool GetPrelightingLightmapUseQuantizer() const { return bPrelightingLightmapUseQuantizer; }
    void SetPrelightingLightmapQuantizerDecimals(unsigned char value) { iPrelightingLightmapQuantizerDecimals = value; }
    unsigned char GetPrelightingLightmapQuantizerDecimals() const { return iPrelightingLightmapQuantizerDecimals; }
    void SetPrelightingLightmapUseBlur(bool value) { bPrelightingLightmapUseBlur = value; }
    bool GetPrelightingLightmapUseBlur() const { return bPrelightingLightmapUseBlur; }
    void SetPrelightingLightmapSurfaceOffset(float value) { fPrelightingLightmapSurfaceOffset = value; }
    float GetPrelightingLightmapSurfaceOffset() const { return fPrelightingLightmapSurfaceOffset; }
    void SetTerrainPrelightingAmbientOcclusionAmount(float value) { fTerrainPrelightingAmbientOcclusionAmount = value; }
    float GetTerrainPrelightingAmbientOcclusionAmount() const { return fTerrainPrelightingAmbientOcclusionAmount; }
    void SetTerrainPrelightingAmbientOcclusionDistance(float value)
    {
        fTerrainPrelightingAmbientOcclusionDistance = value;
    }
    float GetTerrainPrelightingAmbientOcclusionDistance() const { return fTerrainPrelightingAmbientOcclusionDistance; }

    // ---- Tool constraints ----
    void ResetToolConstraints(bool value);
    // A clear constraint bit k of the object's edition data clears constraint k.
    void UpdateToolConstraints(Object* object);
    void ComputeToolConstraints();
    // Whether the current tool may act along axis 1 (X), 2 (Y) or 3 (Z) now.
    bool IsAxisEnabled(unsigned char axis) const;
    bool GetToolConstraint(ToolConstraint constraint) const { return aToolConstraints[constraint]; }

    // The scene's objects that the ray meets, of the type mask; the scene must be set.
    bool SearchCollidingObjectsInFrustum(uint32_t typeMask, const Ray3& ray, Array<Object*>& objects) const;

    // ---- Scene file section (SceneEditionManager_File.cpp) ----
    // Writes the section's contents (version 8) at the cursor. True.
    bool Save(File& file) const;
    // Reads contents of any version; a layer record that does not fit what is left of
    // the section ends the layer read with a warning. True.
    bool Load(File& file);

    // ---- Layers (SceneEditionManager_Layers.cpp) ----
    // Appends a layer and gives its index; false when the list is full (65535 layers).
    bool AddLayer(unsigned short& index);
    void RemoveLayer(unsigned short index);
    void RemoveAllLayers();
    void SwapLayers(unsigned short a, unsigned short b);
    uint16_t GetLayerCount() const { return static_cast<uint16_t>(aLayers.GetCount()); }
    bool SetLayerName(unsigned short index, const String& name);
    const String& GetLayerName(unsigned short index) const;
    bool SetLayerColor(unsigned short index, GFXColor color);
    // 0x808080FF for an index out of range.
    GFXColor GetLayerColor(unsigned short index) const;
    bool SetLayerHide(unsigned short index, bool hide);
    bool GetLayerHide(unsigned short index) const;
    bool SetLayerFreeze(unsigned short index, bool freeze);
    bool GetLayerFreeze(unsigned short index) const;
    uint32_t GetLayerObjectCount(unsigned short index) const;
    // i must be below the count; null for a layer out of range.
    Object* GetLayerObjectAt(unsigned short index, unsigned int i) const;
    // Moves the object to the layer (kNoLayer: off every layer); false for null or an
    // object without edition data.
    bool SetObjectLayer(Object* object, unsigned short layer);
    // The default layer for null or an object without edition data.
    uint16_t GetObjectLayer(const Object* object) const;
    // Opaque, with its lightness kept within 15 to 220.
    static GFXColor ApplyLayerColorRule(GFXColor color);

    // ---- Object selection (SceneEditionManager_Selection.cpp) ----
    void ToggleObjectSelection(Object* object);
    void SetGroupSelected(Object* group, bool selected);
    void ClearObjectSelection(bool allSceneObjects);
    void RebuildObjectSelectionFromScene();
    bool IsObjectSelected(const Object* object) const;
    uint32_t GetSelectedObjectCount() const { return aSelectedObjects.GetCount(); }
    uint32_t SearchSelectedObjectCount(uint32_t typeMask) const;
    bool AreAllSelectedObjectsOfClass(uint32_t typeMask) const;
    Object* GetFirstSelectedObject(uint32_t typeMask, bool rootsOnly) const;
    Object* GetLastSelectedObject(uint32_t typeMask, bool rootsOnly) const;
    Object* GetNextSelectedObject(const Object* after, uint32_t typeMask, bool rootsOnly);
    bool IsSelectionMatchingPattern(SelectionPattern pattern) const;
    bool TestObjectVisibility(const Object* object) const;
    // False, with sphere unchanged, when nothing is selected; entries that name no
    // chunk, road point or node of the scene are left out.
    bool ComputeSelectionBoundingSphere(Sphere& sphere) const;
    void BackupObjectSelection();
    void ClearObjectSelectionBackup();
    const Array<Object*>& GetCopyBuffer() const { return aSelectionBackup; }
    bool SetObjectAsToBeDeleted(Object* object);
    // Null when the stack is empty or the scene refuses the object (it then stays on
    // the stack).
    Object* RestoreLastToBeDeletedObject();
    void ReleaseToBeDeletedObjects();
    uint32_t GetToBeDeletedObjectCount() const { return aToBeDeletedObjects.GetCount(); }

    // ---- Terrain and navigation selection (SceneEditionManager_Terrain.cpp) ----
    unsigned int EncodeTerrainRoadPoint(unsigned int layer, unsigned int curve, unsigned int point) const
    {
        return layer << 20 | curve << 8 | point;
    }
    void DecodeTerrainRoadPoint(unsigned int code, unsigned int& layer, unsigned int& curve,
                                unsigned int& point) const
    {
        point = code & 0xFF;
        curve = (code >> 8) & 0xFFF;
        layer = code >> 20;
    }
    void SetTerrainRoadLayerSelected(uint32_t value, bool selected) { SetListed(aSelectedRoadLayers, value, selected); }
    void SetTerrainMaterialLayerSelected(uint32_t value, bool selected)
    {
        SetListed(aSelectedMaterialLayers, value, selected);
    }
    void SetTerrainVegetationLayerSelected(uint32_t value, bool selected)
    {
        SetListed(aSelectedVegetationLayers, value, selected);
    }
    void SetTerrainModifierSelected(uint32_t value, bool selected)
    {
        SetListed(aSelectedTerrainModifiers, value, selected);
    }
    void SetTerrainRoadPointSelected(uint32_t code, bool selected) { SetListed(aSelectedRoadPoints, code, selected); }
    // With skipDuplicateTest the chunk is appended without looking for it first.
    void SetTerrainChunkSelected(uint32_t chunk, bool selected, bool skipDuplicateTest);
    void ToggleTerrainChunkSelection(uint32_t chunk) { ToggleListed(aSelectedTerrainChunks, chunk); }
    void ToggleTerrainRoadPointSelection(uint32_t code) { ToggleListed(aSelectedRoadPoints, code); }
    void ClearTerrainChunkSelection() { aSelectedTerrainChunks.RemoveAll(false); }
    void ClearTerrainRoadPointSelection() { aSelectedRoadPoints.RemoveAll(false); }
    void ClearTerrainRoadLayerSelection() { aSelectedRoadLayers.RemoveAll(false); }
    void ClearTerrainModifierSelection() { aSelectedTerrainModifiers.RemoveAll(false); }
    void ClearTerrainVegetationLayerSelection() { aSelectedVegetationLayers.RemoveAll(false); }
    void ClearTerrainMaterialLayerSelection() { aSelectedMaterialLayers.RemoveAll(false); }
    uint32_t GetSelectedTerrainChunkCount() const { return aSelectedTerrainChunks.GetCount(); }
    uint32_t GetSelectedTerrainRoadPointCount() const { return aSelectedRoadPoints.GetCount(); }
    uint32_t GetSelectedTerrainRoadLayerCount() const { return aSelectedRoadLayers.GetCount(); }
    uint32_t GetSelectedTerrainModifierCount() const { return aSelectedTerrainModifiers.GetCount(); }
    uint32_t GetSelectedTerrainVegetationLayerCount() const { return aSelectedVegetationLayers.GetCount(); }
    uint32_t GetSelectedTerrainMaterialLayerCount() const { return aSelectedMaterialLayers.GetCount(); }
    // No check: i below the count.
    uint32_t GetSelectedTerrainChunkAt(uint32_t i) const { return aSelectedTerrainChunks[i]; }
    uint32_t GetSelectedTerrainRoadPointAt(uint32_t i) const { return aSelectedRoadPoints[i]; }
    uint32_t GetSelectedTerrainRoadLayerAt(uint32_t i) const { return aSelectedRoadLayers[i]; }
    uint32_t GetSelectedTerrainModifierAt(uint32_t i) const { return aSelectedTerrainModifiers[i]; }
    uint32_t GetSelectedTerrainVegetationLayerAt(uint32_t i) const { return aSelectedVegetationLayers[i]; }
    uint32_t GetSelectedTerrainMaterialLayerAt(uint32_t i) const { return aSelectedMaterialLayers[i]; }
    uint32_t GetSelectedNavigationNodeCount() const { return aSelectedNavigationNodes.GetCount(); }
    uint32_t GetSelectedNavigationNodeAt(uint32_t i) const { return aSelectedNavigationNodes[i]; }
    void ClearNavigationNodeSelection();
    // 0xFFFFFFFF when the list is empty.
    uint32_t GetLastSelectedTerrainRoadPoint() const;
    // (0, 0, 0) for an entry that names no road point of the scene's terrain.
    Vector3 GetSelectedTerrainRoadPointPositionAt(unsigned int i) const;
    Vector3 GetLastSelectedTerrainRoadPointPosition() const;
    void DeleteSelectedTerrainRoadPoints();

    // ---- Picking, rectangle and face selection (SceneEditionManager_Picking.cpp,
    // SceneEditionManager_RectangleSelection.cpp) ----
    // Finds what lies under the mouse ray among the kinds the selection filter allows,
    // then the terrain: sets the picked object (null for the terrain or nothing), point,
    // terrain chunk, mesh subset, face and material.
    void ComputePickedObject();
    // Toggles what the active camera sees inside the rectangle between the rectangle
    // selection start and end (normalised device coordinates, either order), of the
    // kind the selection filter names: navigation nodes, road points, terrain chunks or
    // objects of one kind or all. Nothing without an active camera.
    void ToggleInRectangleSelection();
    // Toggles face f of subset s of the preview object's mesh, keeping a copy of each
    // selected face's triangle in the highlight buffer. Nothing unless s is the picked
    // mesh subset and names a subset of the preview mesh, f a face of it, and the
    // highlight buffer exists; the buffer grows when a face would not fit, and a face
    // that cannot be made room for changes nothing.
    void ToggleObjectFaceSelection(unsigned int subsetIndex, unsigned int face);

    // ---- Transform tools (SceneEditionManager_Tools.cpp) ----
    // Each stores its value, then recomputes the tool constraints and the selected axis.
    void SetToolMode(ToolMode mode);
    void SetToolOption(ToolOption option);
    // ComputeToolScale, then ComputeToolSelectedAxis, for the current mouse ray.
    void ComputeToolAxisOnMouseRay();
    // 1 without a tool mode or a tool centre; else an eighth of the distance from the
    // mouse ray's origin to the tool centre, so that the tool keeps its size on screen.
    void ComputeToolScale();
    // The handle under the mouse ray (0 none, 1 X, 2 Y, 3 Z, 4 the scale tool's centre),
    // at the current tool scale and within the tool constraints.
    void ComputeToolSelectedAxis();
    // The world position of the last selected object, else of the last selected road
    // point; false, center untouched, when there is neither.
    bool ComputeToolCenter(Vector3& center) const;
    // The four motion operations turn a mouse motion from one ray to the other into a
    // move of the selection along the selected axis; they change nothing and answer
    // their neutral value (zero vector, identity, unit factors) without a selected axis
    // or tool centre, and the two displacements also for a first ray of zero length.
    Vector3 ComputeTranslationVector(const Ray3& from, const Ray3& to) const;
    // The third argument takes no part in the result.
    Quaternion ComputeRotationQuaternion(const Ray3& from, const Ray3& to, const Vector3& unused) const;
    // uniformAxis gives the direction that grows the selection under the scale tool's
    // centre handle.
    Vector3 ComputeScaleVector(const Ray3& from, const Ray3& to, const Vector3& uniformAxis) const;
    // The horizontal motion of the gravity tool, with the height that sets the last
    // selected object on the first surface below it.
    Vector3 ComputeGravityVector(const Ray3& from, const Ray3& to) const;

    // ---- Paint brush, preview object, mesh explode (SceneEditionManager_Preview.cpp) ----
    void SetPaintMode(PaintMode mode) { ePaintMode = mode; }
    PaintMode GetPaintMode() const { return ePaintMode; }
    void SetPaintBrushSize(float size) { fPaintBrushSize = size; }
    float GetPaintBrushSize() const { return fPaintBrushSize; }
    void SetPaintBrushPosition(const Vector3& position) { vPaintBrushPosition = position; }
    const Vector3& GetPaintBrushPosition() const { return vPaintBrushPosition; }
    void SetPaintBrushNormal(const Vector3& normal) { vPaintBrushNormal = normal; }
    const Vector3& GetPaintBrushNormal() const { return vPaintBrushNormal; }
    void AddPaintBrushInnerCircleVertex(const Vector3& point) { aPaintBrushInnerCircle.Add(point); }
    void ClearPaintBrushInnerCircleVertices() { aPaintBrushInnerCircle.RemoveAll(false); }
    uint32_t GetPaintBrushInnerCircleVertexCount() const { return aPaintBrushInnerCircle.GetCount(); }
    const Vector3& GetPaintBrushInnerCircleVertexAt(unsigned int i) const { return aPaintBrushInnerCircle[i]; }
    void AddPaintBrushOuterCircleVertex(const Vector3& point) { aPaintBrushOuterCircle.Add(point); }
    void ClearPaintBrushOuterCircleVertices() { aPaintBrushOuterCircle.RemoveAll(false); }
    uint32_t GetPaintBrushOuterCircleVertexCount() const { return aPaintBrushOuterCircle.GetCount(); }
    const Vector3& GetPaintBrushOuterCircleVertexAt(unsigned int i) const { return aPaintBrushOuterCircle[i]; }
    // Empties the splat vertices, then lets the scene's terrain fill them.
    void ComputePaintBrushSplatVB(const Vector2& centre, const Vector2& size, float unused);
    const Array<GFXVertexV1N1T2>& GetPaintBrushSplatVertices() const { return aPaintBrushSplatVertices; }
    GFXVertexBuffer* GetPaintBrushSplatVB() const { return pPaintBrushSplatVB; }
    void SetTemporaryPreviewObject(Object* object);
    uint32_t GetSelectedMeshFaceCount() const { return aSelectedMeshFaces.GetCount(); }
    uint32_t GetSelectedMeshFaceAt(uint32_t i) const { return aSelectedMeshFaces[i]; }
    // Splits the preview object's picked subset into a new mesh of the selected faces
    // and one of the other faces, in face order, each named and holding one reference
    // for the caller. The picked subset loses its index buffer on the way and gets a
    // new one from GFXMesh::Optimize. False, with no resource made, when there is no
    // preview, no picked subset, no selected face of that subset, or when either mesh
    // would be empty.
    bool ExplodeMeshFromSelection(GFXMesh** rest, GFXMesh** selected, const String& restName,
                                  const String& selectedName);

private:
    // Tests set the fields that picking and the tools write.
    friend class SceneEditionManagerTestAccess;

    template <typename T>
    static void SetListed(Array<T>& list, T value, bool selected);
    template <typename T>
    static void ToggleListed(Array<T>& list, T value);
    static bool RemoveFirst(Array<Object*>& list, const Object* object);
    // Drops, in one pass keeping the others' order, the entries for which drop(object)
    // answers true (drop itself says which occurrence goes).
    template <typename Drop>
    static void RemoveDropped(Array<Object*>& list, Drop&& drop)
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (!drop(list[i]))
                list[kept++] = list[i];
        list.RemoveAt(kept, list.GetCount() - kept);
    }
    // The parts of OnObjectsRemovedFromScene: the layers, the selection (objects with
    // edition data), and the picked, main and preview slots of one object.
    void TakeObjectsOffLayers(const Array<Object*>& objects);
    void DeselectObjects(const Array<Object*>& objects);
    void ForgetRemovedObject(const Object* object);

    // Selection helpers.
    static bool MatchesType(const Object* object, uint32_t typeMask, bool rootsOnly);
    // The object's index in the selection, or the selection's count when it is absent.
    uint32_t FindSelectedObjectIndex(const Object* object) const;
    void SelectObject(Object* object, uint32_t flags);
    void DeselectObject(Object* object);
    bool LoadLayerRecord(File& file, uint16_t index);

    // Positions of listed entries; false when the entry names nothing of the scene.
    bool GetChunkBox(uint32_t chunk, Vector3& min, Vector3& max) const;
    bool GetRoadPointPosition(uint32_t code, Vector3& position) const;
    bool GetNavigationNodePosition(uint32_t node, Vector3& position) const;

    // Picking helpers.
    bool IsObjectKindPickable(uint32_t kind) const;
    bool IsObjectOnFrozenLayer(const Object* object) const;
    // Visible, not the active camera and not on a frozen layer; the scene must be set.
    bool IsObjectPickable(const Object* object) const;
    // Tests the object's proxy volumes, each replacing the best hit when strictly nearer.
    void PickObjectVolumes(Object& object, const Object* camera, float& bestDistance, Object*& bestObject) const;

    // Tool helpers.
    bool IsSelectedAxisAllowed(uint8_t axis) const;
    // The distance from the gravity probe's top to the first surface below it, or
    // Math_k_fMaxFloat when it meets none.
    float SearchGravityGround(const Object& moved, const Ray3& probe) const;

    Scene* pScene = nullptr;
    Object* pMainObject = nullptr;
    Object* pPreviewObject = nullptr;
    Object* pTemporaryPreviewObject = nullptr;
    // Where the last walk step stopped: a hint that lets the next step start there
    // without searching, checked against the list before use.
    mutable uint32_t iSelectionCursor = 0;
    Array<Object*> aSelectedObjects;
    Array<Object*> aSelectionBackup;
    Array<Object*> aToBeDeletedObjects;
    Array<uint32_t> aSelectedNavigationNodes;
    Array<uint32_t> aSelectedTerrainChunks;
    Array<uint32_t> aSelectedTerrainModifiers;
    Array<uint32_t> aSelectedVegetationLayers;
    Array<uint32_t> aSelectedMaterialLayers;
    Array<uint32_t> aSelectedRoadLayers;
    Array<uint32_t> aSelectedRoadPoints;
    Array<uint32_t> aSelectedMeshFaces;
    Array<Layer> aLayers;
    uint16_t iDefaultLayer = 0;
    Object* pPickedObject = nullptr;
    GFXMaterial* pPickedMaterial = nullptr;
    uint32_t iPickedParticleSystem = 0;
    Vector3 vPickedPoint;
    uint32_t iPickedMeshSubset = kNone;
    uint32_t iPickedMeshFace = kNone;
    uint32_t iPickedTerrainChunk = kNone;
    uint32_t iPickedTerrainRoadPoint = kNone;
    ToolMode eToolMode = kToolModeNone;
    ToolOption eToolOption = kToolOptionNone;
    float fToolScale = 1.0f;
    uint8_t iToolSelectedAxis = 0;
    Ray3 oMouseRay;
    Ray3 oPreviousMouseRay;
    bool bToolDisabled = false;
    bool bToolInUse = false;
    bool aToolConstraints[kConstraintCount] = {};
    GroupMode eGroupMode = kGroupModeWholeGroups;
    SelectionMode eSelectionMode = kSelectionModeClick;
    SelectionFilter eSelectionFilter = kSelectionFilterAll;
    uint32_t iDisplayFilter = 0x2207FF;
    TranslationToolAxisMode eTranslationToolAxisMode = kTranslationToolAxisModeWorld;
    TranslationToolSnapMode eTranslationToolSnapMode = 0;
    Vector2 vRectangleSelectionStart;
    Vector2 vRectangleSelectionEnd;
    MeasureMode eMeasureMode = kMeasureModeNone;
    Vector3 vMeasureDistanceStart;
    Vector3 vMeasureDistanceEnd;
    PaintMode ePaintMode = kPaintModeNone;
    float fPaintBrushSize = 1.0f;
    Vector3 vPaintBrushPosition;
    Vector3 vPaintBrushNormal{0.0f, 1.0f, 0.0f};
    Array<Vector3> aPaintBrushInnerCircle;
    Array<Vector3> aPaintBrushOuterCircle;
    Array<GFXVertexV1N1T2> aPaintBrushSplatVertices;
    GFXVertexBuffer* pPaintBrushSplatVB = nullptr;
    bool bSelectionGrayed = false;
    float fGridCellSize = 1.0f;
    uint32_t iGridCellCount = 20;
    String sInfoBoxText;
    float fPrelightingClipDistance = 10.0f;
    GFXColor oPrelightingSkylightColor{0x00000000u};
    bool bPrelightingUseBackfaceRayCasting = true;
    bool bPrelightingUseAmbientOcclusion = false;
    uint16_t iPrelightingAmbientOcclusionQuality = 50;
    float fPrelightingAmbientOcclusionSurfaceOffset = 0.01f;
    float fPrelightingAmbientOcclusionAmount = 0.5f;
    float fPrelightingAmbientOcclusionDistance = 10.0f;
    bool bPrelightingAmbientOcclusionUseDistanceAttenuation = false;
    uint8_t iPrelightingLightmapResolution = 5;
    uint8_t iPrelightingLightmapCompression = 1;
    uint8_t iPrelightingLightmapSubsampling = 2;
    bool bPrelightingLightmapUseQuantizer = true;
    uint8_t iPrelightingLightmapQuantizerDecimals = 3;
    bool bPrelightingLightmapUseBlur = false;
    float fPrelightingLightmapSurfaceOffset = 0.01f;
    float fTerrainPrelightingAmbientOcclusionAmount = 0.0f;
    float fTerrainPrelightingAmbientOcclusionDistance = 10.0f;
};

// The selection walk runs every frame over the whole selection: its step and type test
// are inline so that a walk costs a loop over the list.
inline bool SceneEditionManager::MatchesType(const Object* object, uint32_t typeMask, bool rootsOnly)
{
    if (!object)
        return false;
    if (rootsOnly && (object->GetFlags() & Object::kFlagHasParent))
        return false;
    if (typeMask == Object::kTypeAny)
        return true;
    if (typeMask == 0)
        return object->GetType() == 0;
    return (object->GetType() & typeMask) != 0;
}

inline Object* SceneEditionManager::GetNextSelectedObject(const Object* after, uint32_t typeMask, bool rootsOnly)
{
    const uint32_t count = aSelectedObjects.GetCount();
    uint32_t at = iSelectionCursor;
    if (at >= count || aSelectedObjects[at] != after)
    {
        at = FindSelectedObjectIndex(after);
        if (at == count)
            return nullptr;
    }
    for (uint32_t i = at + 1; i < count; ++i)
    {
        Object* object = aSelectedObjects[i];
        if (MatchesType(object, typeMask, rootsOnly))
        {
            iSelectionCursor = i;
            return object;
        }
    }
    return nullptr;
}

} // namespace Quarrion::EngineCore
