/*
 * Keeps the editor's selection, picking and tool state of one scene consistent as the scene, the
 * filters and the tools change. Clear returns most of that state to its starting values, and the
 * destructor runs it before freeing list storage. When objects leave the scene, they are taken out
 * of the selection and then out of the picked, main and preview slots. The tool constraints are
 * computed from the selection into one array, which IsAxisEnabled reads, so they must be
 * recomputed after the selection changes. The list helpers at the end serve the selections kept as
 * plain indices.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::EngineCore
{

namespace
{
// Objects without attributes and the kinds from cameras to projectors (0x7FF), the grid, its axes
// and the bottom left axis. A newly constructed manager starts with 0x2207FF, the same bits
// without the grid axes.
constexpr uint32_t kSceneEditionClearedDisplayFilter = 0x2607FF;
constexpr uint32_t kSceneEditionPreviewMask = Object::kTypeShape;
} // namespace

SceneEditionManager::SceneEditionManager()
{
    // AddLayer writes the new index here; it is not needed, since iDefaultLayer already starts at
    // 0.
    unsigned short first = 0;
    AddLayer(first);
}

SceneEditionManager::~SceneEditionManager()
{
    // Must come first: it drops the owned references, which could no longer be reached once the
    // lists are emptied.
    Clear();
    sInfoBoxText.Empty();
    aSelectedObjects.RemoveAll(true);
    aSelectionBackup.RemoveAll(true);
    aToBeDeletedObjects.RemoveAll(true);
    aSelectedNavigationNodes.RemoveAll(true);
    aSelectedTerrainChunks.RemoveAll(true);
    aSelectedTerrainModifiers.RemoveAll(true);
    aSelectedVegetationLayers.RemoveAll(true);
    aSelectedMaterialLayers.RemoveAll(true);
    aSelectedRoadLayers.RemoveAll(true);
    aSelectedRoadPoints.RemoveAll(true);
    aSelectedMeshFaces.RemoveAll(true);
    aPaintBrushInnerCircle.RemoveAll(true);
    aPaintBrushOuterCircle.RemoveAll(true);
    aPaintBrushSplatVertices.RemoveAll(true);
    aLayers.RemoveAll(true);
}

void SceneEditionManager::Clear()
{
    RemoveAllLayers();
    // With every constraint false, IsAxisEnabled refuses all axes until ComputeToolConstraints
    // runs.
    ResetToolConstraints(false);
    ClearObjectSelection(true);
    ClearTerrainChunkSelection();
    ClearTerrainMaterialLayerSelection();
    ClearTerrainModifierSelection();
    ClearTerrainRoadLayerSelection();
    ClearTerrainRoadPointSelection();
    ClearTerrainVegetationLayerSelection();
    ClearObjectSelectionBackup();
    ReleaseToBeDeletedObjects();
    if (pPaintBrushSplatVB)
    {
        pPaintBrushSplatVB->Release();
        // Nulled so that a second Clear, such as the destructor's, does not release the buffer
        // twice.
        pPaintBrushSplatVB = nullptr;
    }
    if (pTemporaryPreviewObject)
    {
        pTemporaryPreviewObject->Release();
        pTemporaryPreviewObject = nullptr;
    }
    eToolMode = kToolModeNone;
    eToolOption = kToolOptionNone;
    iToolSelectedAxis = 0;
    bToolDisabled = false;
    eTranslationToolAxisMode = kTranslationToolAxisModeWorld;
    eTranslationToolSnapMode = 0;
    pPickedObject = nullptr;
    pPickedMaterial = nullptr;
    iPickedParticleSystem = 0;
    iPickedMeshSubset = kNone;
    iPickedTerrainChunk = kNone;
    eGroupMode = kGroupModeWholeGroups;
    bSelectionGrayed = false;
    bToolInUse = false;
    eSelectionMode = kSelectionModeClick;
    eSelectionFilter = kSelectionFilterAll;
    iDisplayFilter = kSceneEditionClearedDisplayFilter;
    eMeasureMode = kMeasureModeNone;
}

void SceneEditionManager::OnObjectRemovedFromScene(Object* object)
{
    // A null object would match empty slots in ForgetRemovedObject and so empty the face
    // selection.
    if (!object)
        return;
    DeselectObject(object);
    ForgetRemovedObject(object);
}

void SceneEditionManager::ForgetRemovedObject(const Object* object)
{
    if (pPickedObject == object)
        pPickedObject = nullptr;
    if (pMainObject == object)
        pMainObject = nullptr;
    if (pPreviewObject == object)
    {
        // As SetTemporaryPreviewObject(null) ends a preview, also when no temporary
        // copy could be made for it.
        aSelectedMeshFaces.RemoveAll(true);
        // The temporary copy's reference is not released here; GetTemporaryPreviewObject answers
        // null from now on, and Clear releases a copy that is still held.
        pPreviewObject = nullptr;
    }
}

void SceneEditionManager::OnObjectsRemovedFromScene(const Array<Object*>& objects)
{
    TakeObjectsOffLayers(objects);
    DeselectObjects(objects);
    for (Object* object : objects)
        if (object && object->GetEditionData())
            ForgetRemovedObject(object);
}

void SceneEditionManager::SetDefaultLayer(unsigned short layer)
{
    // The default layer receives the objects of removed layers: it must exist.
    if (layer < aLayers.GetCount())
        iDefaultLayer = layer;
}

void SceneEditionManager::SetSelectionFilter(SelectionFilter filter)
{
    // Setting the current filter again keeps the selections and the preview.
    if (filter == eSelectionFilter)
        return;
    if (eSelectionFilter == kSelectionFilterMeshFaces)
        SetTemporaryPreviewObject(nullptr);
    eSelectionFilter = filter;
    // The object selection is kept for mesh faces because its first shape becomes the preview
    // object; with no shape selected, null is passed.
    if (filter == kSelectionFilterMeshFaces)
        SetTemporaryPreviewObject(GetFirstSelectedObject(kSceneEditionPreviewMask, false));
    else
        ClearObjectSelection(false);
    ClearNavigationNodeSelection();
}

// ---------------------------------------------------------------------------------
// Tool constraints

void SceneEditionManager::ResetToolConstraints(bool value)
{
    for (bool& constraint : aToolConstraints)
        constraint = value;
}

void SceneEditionManager::UpdateToolConstraints(Object* object)
{
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    if (!data)
        return;
    // This only clears constraints, so calls for several objects leave what all of them allow.
    // Bits 0x1F7 lack bit 3 and therefore clear only kConstraintRotateX.
    for (uint32_t k = 0; k < kConstraintCount; ++k)
        if (!(data->GetToolConstraints() & (1u << k)))
            aToolConstraints[k] = false;
}

void SceneEditionManager::ComputeToolConstraints()
{
    const ObjectEditionData* main = pMainObject ? pMainObject->GetEditionData() : nullptr;
    // A selected main object allows scaling only: indices 0 to 5 become false and 6 to 8 true,
    // whatever the other selected objects allow.
    if (pScene && main && (main->GetFlags() & ObjectEditionData::kFlagSelected))
    {
        for (uint32_t k = 0; k < kConstraintCount; ++k)
            aToolConstraints[k] = k >= kConstraintScaleX;
        return;
    }
    ResetToolConstraints(true);
    // A group selected with its descendants keeps all nine constraints true, without consulting
    // the objects' own bits.
    if (pScene && IsSelectionMatchingPattern(kSelectionPatternGroupWithDescendants))
        return;
    for (Object* object = GetFirstSelectedObject(Object::kTypeAny, false); object;
         object = GetNextSelectedObject(object, Object::kTypeAny, false))
        UpdateToolConstraints(object);
}

bool SceneEditionManager::IsAxisEnabled(unsigned char axis) const
{
    if (bToolDisabled || axis < 1 || axis > 3)
        return false;
    uint32_t first;
    switch (eToolMode)
    {
    case kToolModeTranslation: first = kConstraintTranslateX; break;
    case kToolModeRotation: first = kConstraintRotateX; break;
    case kToolModeScale: first = kConstraintScaleX; break;
    default: return false;
    }
    // The axis test above keeps this index within the tool's three entries: rotation about axis 2
    // reads 3 + 2 - 1 = 4, kConstraintRotateY.
    if (!aToolConstraints[first + axis - 1])
        return false;
    if (!bToolInUse)
        return true;
    // During a drag only the grabbed axis stays enabled, except that the scale tool's centre
    // handle, 4, keeps each unconstrained axis enabled.
    return iToolSelectedAxis == axis || (eToolMode == kToolModeScale && iToolSelectedAxis == 4);
}

bool SceneEditionManager::SearchCollidingObjectsInFrustum(uint32_t typeMask, const Ray3& ray,
                                                          Array<Object*>& objects) const
{
    return pScene && pScene->SearchCollidingObjects(typeMask, ray, objects);
}

// ---------------------------------------------------------------------------------
// Index lists

template <typename T>
void SceneEditionManager::SetListed(Array<T>& list, T value, bool selected)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == value)
        {
            if (!selected)
                list.RemoveAt(i, 1);
            // Stops at the first match: selecting a listed value adds no duplicate, and
            // deselecting one listed twice leaves the second entry.
            return;
        }
    }
    if (selected)
        list.Add(value);
}

template <typename T>
void SceneEditionManager::ToggleListed(Array<T>& list, T value)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == value)
        {
            list.RemoveAt(i, 1);
            return;
        }
    }
    list.Add(value);
}

// The header's inline methods call these templates from other source files, but their bodies are
// only here; without these instantiations those calls would not link.
template void SceneEditionManager::SetListed<uint32_t>(Array<uint32_t>&, uint32_t, bool);
template void SceneEditionManager::ToggleListed<uint32_t>(Array<uint32_t>&, uint32_t);

bool SceneEditionManager::RemoveFirst(Array<Object*>& list, const Object* object)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == object)
        {
            // Only the list entry goes; no reference is released, so that stays with the caller
            // when the list owns one.
            list.RemoveAt(i, 1);
            return true;
        }
    }
    return false;
}

} // namespace Quarrion::EngineCore
