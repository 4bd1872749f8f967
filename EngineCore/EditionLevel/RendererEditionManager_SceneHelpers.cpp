/*
 * Draws the editor's aids for finding one's way in a scene: the grid, the sector boxes, an
 * object's bounding sphere and box, and a small axis cross in the corner of the screen. The scene
 * methods check the edition manager and its display filters first, then set the device state they
 * need, since whatever was drawn before may have left its own. Materials in aMaterials are shared
 * between drawing methods, so one that changes a material for its own use has to put it back
 * before it returns.
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{

constexpr float kEditorMinBoundingRadius = 1e-6f;
// The grid drawn has at most this many cells from the origin along each half axis
// (eight segments each): a scene file may store any count, and each cell costs every
// frame.
constexpr uint32_t kEditorMaxDrawnGridCellCount = 1000;

// The sector of a selected terrain chunk, or none. The chunk list is the host's and
// outlives the terrain's own edits (a removed chunk is not renumbered away, a scene
// may lose its terrain): an index the terrain does not have names no sector.
int32_t EditorSelectedChunkSector(const Scene* scene, uint32_t chunk)
{
    // The scene is not checked here: DrawSectors calls this only after it has obtained managers
    // from that same scene.
    const Terrain* terrain = scene->GetTerrain();
    if (!terrain || chunk >= terrain->GetChunkCount())
        return SceneSectorManager::kNoSector;
    const TerrainChunk* entry = terrain->GetChunkAt(chunk);
    const Object* object = entry ? entry->GetObject() : nullptr;
    return object ? object->GetSector() : SceneSectorManager::kNoSector;
}

} // namespace

bool RendererEditionManager::DrawGrid(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    GFXDevice* device = GetDevice();
    if (!edition || !device || !edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterGrid))
        return true;
    const Matrix44 identity;
    device->SetModelMatrix(&identity, nullptr);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, true);
    device->SetMaterial(nullptr);
    device->GetDrawInputs().bFog = false;
    device->RemoveAllLights();
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    device->SetVertexSource(nullptr);
    device->SetIndexSource(nullptr);
    device->SetColorSource(nullptr);
    // The limit applies to the drawing alone and leaves the stored count as it is: 400 cells are
    // drawn as 400, 5000 as 1000.
    device->DrawGrid(edition->GetGridCellSize(), std::min(edition->GetGridCellCount(), kEditorMaxDrawnGridCellCount),
                     edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterGridAxes));
    return true;
}

bool RendererEditionManager::DrawSectors(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr;
    GFXMaterial* green = aMaterials[kMaterialFlatGreen];
    GFXDevice* device = GetDevice();
    if (!edition || !sectors || !green || !device ||
        !edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterSectors))
        return true;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->SetMaterial(green);
    // An opacity of 51 out of 255 is one fifth, so the scene shows through the boxes. Double-sided
    // faces keep a sector visible with the camera inside it, and leaving depth unwritten stops one
    // box from hiding the next.
    green->SetOpacity(51);
    green->SetDoubleSided(true);
    green->SetUseDepthWrite(false);
    device->GetDrawInputs().bFog = false;
    device->RemoveAllLights();
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    BindMeshSubset(aMeshes[kMeshUnitBox], 0);

    // An object keeps its sector index when the sectors are cleared or loaded anew
    // (placing objects needs sectors): an index past the sectors names none.
    const auto drawSector = [this, sectors](int32_t index) {
        // The sign is tested before the cast, which would turn -1 into 4294967295.
        if (index < 0 || uint32_t(index) >= sectors->GetSectorCount())
            return;
        const Box& box = sectors->GetSectorAt(uint32_t(index)).oBox;
        Matrix44 model;
        // The unit box is scaled by the full extent and moved to the centre: a sector from (0, 0,
        // 0) to (10, 4, 6) gets scale (10, 4, 6) and position (5, 2, 3). It relies on the mesh
        // subset bound above.
        DrawBoundSubset(model.CreateTransfo(box.GetCenter(), Quaternion(), box.max - box.min));
    };
    // Selected chunks take precedence over selected objects, and the whole set of sectors is shown
    // only with neither. The counts alone decide, so a selection whose members have no sector
    // draws no box. Members that share a sector draw its box once each.
    if (edition->GetSelectedTerrainChunkCount() > 0)
    {
        for (uint32_t i = 0; i < edition->GetSelectedTerrainChunkCount(); ++i)
            drawSector(EditorSelectedChunkSector(scene, edition->GetSelectedTerrainChunkAt(i)));
    }
    else if (edition->GetSelectedObjectCount() > 0)
    {
        for (Object* object = edition->GetFirstSelectedObject(Object::kTypeAny, false); object;
             object = edition->GetNextSelectedObject(object, Object::kTypeAny, false))
            drawSector(object->GetSector());
    }
    else
    {
        // Only sectors without children are drawn, as a parent's box would lie over those of its
        // children.
        for (uint32_t i = 0; i < sectors->GetSectorCount(); ++i)
            if (sectors->GetSectorAt(i).iFirstChild == SceneSectorManager::kNoSector)
                drawSector(int32_t(i));
    }

    // Puts back fixed values, not saved ones. DrawNavMesh uses the same green material, so a
    // return added between the changes and this point would leave it translucent there.
    green->SetOpacity(255);
    green->SetDoubleSided(false);
    green->SetUseDepthWrite(true);
    return true;
}

bool RendererEditionManager::DrawObjectBoundingSphere(Object* object)
{
    GFXMaterial* blue = aMaterials[kMaterialFlatBlue];
    if (!object || !blue || !GetDevice())
        return true;
    const Sphere& sphere = object->GetBoundingSphere();
    // Written as a negated comparison so that a NaN radius is turned away along with zero,
    // negative and tiny ones.
    if (!(sphere.radius >= kEditorMinBoundingRadius))
        return true;
    // The selection's highlight may have left skinning matrices behind: the reset
    // empties them, so that the circles are not drawn skinned.
    ResetDeviceForGizmo(blue, true, false);
    blue->SetOpacity(255);
    // The same radius on all three axes keeps the circles round.
    DrawWorldCircles(sphere.center, Vector3(sphere.radius, sphere.radius, sphere.radius));
    blue->SetOpacity(255);
    return true;
}

bool RendererEditionManager::DrawObjectBoundingBoxes(Object* object)
{
    if (!object)
        return true;
    const Box& box = object->GetBoundingBox();
    const Vector3 centre = box.GetCenter();
    // The absolute value keeps the half extents positive even if min and max are swapped, so a
    // plus corner is still on the greater side. For x from 2 to 6 the centre is 4 and the half
    // extent 2.
    const Vector3 half(std::fabs(box.max.x - box.min.x) * 0.5f, std::fabs(box.max.y - box.min.y) * 0.5f,
                       std::fabs(box.max.z - box.min.z) * 0.5f);
    // The index of a corner doubles as its set of side flags: a set bit takes the plus side of
    // that axis, a clear one the minus side. QueueBoxEdges receives the corners in this order.
    Vector3 corners[8];
    for (uint32_t i = 0; i < 8; ++i)
        corners[i] = centre + Vector3(i & kBoxCornerPlusX ? half.x : -half.x, i & kBoxCornerPlusY ? half.y : -half.y,
                                      i & kBoxCornerPlusZ ? half.z : -half.z);
    QueueBoxEdges(corners, GFXColor(0x008080FF));
    return true;
}

bool RendererEditionManager::DrawBottomLeftAxis(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    Object* camera = scene ? scene->GetActiveCamera() : nullptr;
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    GFXDevice* device = GetDevice();
    // Draw2DBegin stands last in the condition, so it is reached only when the other checks have
    // passed and no early return leaves a 2D block open.
    if (!edition || !device || !edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterBottomLeftAxis) ||
        !attributes || !device->Draw2DBegin())
        return true;
    const Vector3 z = camera->GetTransform().GetZAxis(Transform::kGlobalSpace).GetNormalized();
    // The cross sits 35 units ahead of the camera, along its negative z axis, so it keeps its size
    // wherever the camera goes. Normalizing z keeps that distance free of any scale on the camera.
    const Vector3 origin = camera->ComputeGlobalTranslation() - z * 35.0f;
    const Matrix44& viewProjection = attributes->GetViewProjectionMatrix();
    const auto project = [&viewProjection, &origin](const Vector3& offset) {
        const Vector3 p = viewProjection.TransformVector44(origin + offset);
        // A point straight ahead projects to the middle of the screen, (0, 0), and the shift takes
        // it to (-0.9, -0.9). The offsets are world directions, so the cross turns as the camera
        // does.
        return Vector2(p.x - 0.9f, p.y - 0.9f);
    };
    const Vector2 centre = project(Vector3());
    const struct
    {
        Vector3 vAxis;
        uint32_t iColor;
        const char* pLabel;
    } axes[3] = {{Vector3(1.0f, 0.0f, 0.0f), 0xFF0000FF, "X"},
                 {Vector3(0.0f, 1.0f, 0.0f), 0x00FF00FF, "Y"},
                 {Vector3(0.0f, 0.0f, 1.0f), 0x0000FFFF, "Z"}};
    for (const auto& axis : axes)
        device->Draw2DLine(centre, project(axis.vAxis), GFXColor(axis.iColor), 0);
    const Vector2 half(0.025f, 0.025f);
    for (const auto& axis : axes)
    {
        // At 1.5 times the axis length the letter sits beyond the end of its line, centred in a
        // square 0.05 wide.
        const Vector2 label = project(axis.vAxis * 1.5f);
        device->Draw2DText(Vector2(label.x - half.x, label.y - half.y), Vector2(label.x + half.x, label.y + half.y),
                           0.0f, axis.pLabel, false, false, nullptr, GFXColor(axis.iColor), 0, 1.0f, 0, 0, false, 0.0f,
                           0.05f, 0xFFFF, GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true,
                           nullptr);
    }
    device->Draw2DEnd();
    return true;
}

} // namespace Quarrion::EngineCore
