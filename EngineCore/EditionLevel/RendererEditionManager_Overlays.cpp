/*
 * Draws the editor's working overlays for a scene: navigation nodes, object tags, a measured
 * distance, paint tool outlines, the selection rectangle, the info box and collider shapes. The
 * methods that take a scene read what to show from its SceneEditionManager and draw nothing when
 * there is none, or when the filter, mode or text they depend on is not set. Output takes two
 * routes: some methods hand lines and text to the manager's QueryDraw calls, while others draw
 * directly on the GFXDevice, with 2D work kept between Draw2DBegin and Draw2DEnd.
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Quarrion::EngineCore
{

namespace
{

// Size of the stack array that DrawNavMesh refills, so any node count works without an allocation:
// a pass that takes 130 nodes draws them as 64, 64 and 2.
constexpr uint32_t kEditorNavMeshBatchSize = 64;
constexpr uint32_t kEditorPaintColor = 0x808022FF;

// The navigation node passes: every node is drawn once, by the first pass that takes it.
struct EditorNavMeshPass
{
    uint32_t iColor;
    uint32_t iPointSize;
};
// The index of a row is the value EditorNavMeshPassOf returns and also the drawing order, so
// moving or inserting a row means changing those return values too.
constexpr EditorNavMeshPass kEditorNavMeshPasses[] = {
    {0xFF0000FF, 5}, // selected in the editor
    {0xFF00FFFF, 7}, // occupied
    {0x404040FF, 3}, // disabled
    {0xFFFF00FF, 3}, // enabled, inside
    {0x00FF00FF, 5}, // enabled, on the border
};

// The first test that holds decides: a node both occupied and disabled gets 1, and a disabled
// border node gets 2, so the border colour appears on enabled nodes only.
uint32_t EditorNavMeshPassOf(const SceneNavigationManager::Node& node)
{
    if (node.iSelectionFlags & SceneEditionManager::kNavigationNodeSelectedMark)
        return 0;
    if (node.iFlags & SceneNavigationManager::kNodeFlagOccupied)
        return 1;
    if (node.iFlags & SceneNavigationManager::kNodeFlagDisabled)
        return 2;
    return node.iFlags & SceneNavigationManager::kNodeFlagBorder ? 4 : 3;
}

// The lines from each vertex of a paint circle to the next, closed.
template <typename CountFn, typename VertexFn>
void EditorQueuePaintCircle(RendererEditionManager& manager, CountFn count, VertexFn vertex)
{
    const uint32_t n = count();
    // Two vertices or fewer enclose nothing. The return also guards the closing line below, since
    // n is unsigned and n - 1 would wrap on an empty circle.
    if (n <= 2)
        return;
    // With n = 4 the loop gives 0-1, 1-2 and 2-3, and the call after it adds 3-0, so n vertices
    // cost n lines.
    for (uint32_t i = 1; i < n; ++i)
        manager.QueryDraw3DLine(vertex(i - 1), vertex(i), GFXColor(kEditorPaintColor));
    manager.QueryDraw3DLine(vertex(n - 1), vertex(0), GFXColor(kEditorPaintColor));
}

} // namespace

bool RendererEditionManager::DrawNavMesh(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    SceneNavigationManager* navigation = scene ? scene->GetNavigationManager() : nullptr;
    GFXDevice* device = GetDevice();
    // With the navigation filter off, the object paths at the end are skipped too, not just the
    // nodes.
    if (!navigation || !edition || !device || !edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterNavigation))
        return true;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->SetMaterial(aMaterials[kMaterialFlatGreen]);
    device->GetDrawInputs().bFog = false;
    device->RemoveAllLights();
    // Skinning matrices, a colour source or a model matrix left by an earlier draw would alter the
    // points, whose positions are used as they are under an identity matrix.
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    device->SetColorSource(nullptr);
    const Matrix44 identity;
    device->SetModelMatrix(&identity, nullptr);

    const uint32_t nodeCount = navigation->GetNodeCount();
    Vector3 batch[kEditorNavMeshBatchSize];
    // Each pass walks all the nodes and keeps its own, so that a DrawPoints call needs just one
    // colour and one size.
    for (uint32_t pass = 0; pass < sizeof(kEditorNavMeshPasses) / sizeof(kEditorNavMeshPasses[0]) && nodeCount > 0; ++pass)
    {
        const GFXColor color(kEditorNavMeshPasses[pass].iColor);
        const uint32_t size = kEditorNavMeshPasses[pass].iPointSize;
        uint32_t count = 0;
        bool justDrawn = false;
        for (uint32_t i = 0; i < nodeCount; ++i)
        {
            const SceneNavigationManager::Node& node = navigation->GetNodeAt(i);
            justDrawn = false;
            if (EditorNavMeshPassOf(node) == pass)
                batch[count++] = node.vPosition;
            // Emptying the batch as soon as it is full keeps the write above inside the array.
            if (count == kEditorNavMeshBatchSize)
            {
                device->DrawPoints(batch, count, sizeof(Vector3), color, size);
                count = 0;
                justDrawn = true;
            }
        }
        // The flag is cleared at each node, so it is true here only if the very last node
        // completed a batch and nothing is left over. Otherwise the remainder is drawn, with a
        // count of 0 if the pass took no node.
        if (!justDrawn)
            device->DrawPoints(batch, count, sizeof(Vector3), color, size);
    }

    // The paths come from pCurrentScene, while the nodes above came from the scene passed in; the
    // two need not be the same.
    if (pCurrentScene)
        for (uint32_t i = 0; i < pCurrentScene->GetObjectCount(); ++i)
        {
            Object* object = pCurrentScene->GetObjectAt(i);
            if (!object)
                break;
            if (object->GetFlags() & Object::kFlagHasNAVController)
                DrawObjectNavPath(object, pCurrentScene);
        }
    return true;
}

// The tags and their objects belong to the scene passed in, but the view they are projected with
// is that of the active camera of pCurrentScene. The result is false on every path.
bool RendererEditionManager::DrawObjectTags(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    Object* camera = pCurrentScene ? pCurrentScene->GetActiveCamera() : nullptr;
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!edition || !attributes || scene->GetObjectTagCount() == 0)
        return false;
    const Frustum& frustum = attributes->GetFrustum();
    const Matrix44& viewProjection = attributes->GetViewProjectionMatrix();
    for (uint32_t i = 0; i < scene->GetObjectTagCount(); ++i)
    {
        Object* object = scene->GetObjectTagObjectAt(i);
        if (!object || !edition->TestObjectVisibility(object))
            continue;
        const Vector3 centre = object->GetBoundingBox().GetCenter();
        // Only the centre of the box is tested, so an object that is partly in view with its
        // centre outside shows no tag. The test comes before the projection because a point behind
        // the camera could otherwise land on the screen.
        if (!IsPointInsideFrustum(frustum, centre))
            continue;
        const Vector3 projected = viewProjection.TransformVector44(centre);
        QueryDraw2DText(scene->GetObjectTagAt(i).GetBuffer(), Vector2(projected.x, projected.y), 0.03f,
                        GFXColor(0xFFFFFFFF));
    }
    return false;
}

bool RendererEditionManager::DrawMeasureDistance(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    if (!edition || edition->GetMeasureMode() != SceneEditionManager::kMeasureModeDistance)
        return true;
    const Vector3& start = edition->GetMeasureDistanceStart();
    const Vector3& end = edition->GetMeasureDistanceEnd();
    QueryDraw3DLine(start, end, GFXColor(kEditorPaintColor));
    // The length does not depend on which end came first: (0, 0, 0) and (3, 4, 0) give 5 either
    // way. The text has a fixed place on screen and does not follow the line.
    QueryDraw2DValueFloat((start - end).GetLength(), Vector2(0.0f, -0.75f), 0.05f, GFXColor(kEditorPaintColor));
    return true;
}

bool RendererEditionManager::DrawPaintTool(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    if (!edition)
        return true;
    switch (edition->GetPaintMode())
    {
    case SceneEditionManager::kPaintModeBrush:
        // The sphere shows the reach of the brush and the circle its orientation, so both take the
        // same position and size.
        QueryDraw3DSphere(edition->GetPaintBrushPosition(), edition->GetPaintBrushSize(), GFXColor(0x80802244));
        QueryDraw3DCircle(edition->GetPaintBrushPosition(), edition->GetPaintBrushNormal(),
                          edition->GetPaintBrushSize(), GFXColor(kEditorPaintColor));
        break;
    case SceneEditionManager::kPaintModeCircles2:
    case SceneEditionManager::kPaintModeCircles3:
    case SceneEditionManager::kPaintModeMaterialLayers:
        // These three modes share the inner and outer outlines. The callbacks let one helper serve
        // both vertex lists, and they run before it returns, so the captured pointer is not kept.
        EditorQueuePaintCircle(
            *this, [edition] { return edition->GetPaintBrushInnerCircleVertexCount(); },
            [edition](uint32_t i) { return edition->GetPaintBrushInnerCircleVertexAt(i); });
        EditorQueuePaintCircle(
            *this, [edition] { return edition->GetPaintBrushOuterCircleVertexCount(); },
            [edition](uint32_t i) { return edition->GetPaintBrushOuterCircleVertexAt(i); });
        break;
    default: break;
    }
    return true;
}

bool RendererEditionManager::DrawSelectionRectangle(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    GFXDevice* device = GetDevice();
    if (!edition || !device || edition->GetSelectionMode() != SceneEditionManager::kSelectionModeRectangle)
        return true;
    const Vector2& a = edition->GetRectangleSelectionStart();
    const Vector2& b = edition->GetRectangleSelectionEnd();
    device->Draw2DBegin();
    // The corners are passed on unsorted, as start and end. The two calls differ in one flag and
    // the colour, and the opaque one comes second so that it stays on top.
    device->Draw2DRectangle(a, b, 0.0f, true, GFXColor(0x22222244), 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            1.0f, 1.0f, 1, 1, 1);
    device->Draw2DRectangle(a, b, 0.0f, false, GFXColor(0xCCCCCCFF), 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            1.0f, 1.0f, 1, 1, 1);
    device->Draw2DEnd();
    return true;
}

bool RendererEditionManager::DrawInfoBox(Scene* scene)
{
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    GFXDevice* device = GetDevice();
    if (!edition || !device || edition->GetInfoBoxText().IsEmpty())
        return true;
    const Vector2 boxMin(-0.75f, -0.8f), boxMax(0.75f, -0.6f);
    device->Draw2DBegin();
    device->Draw2DRoundRectangle(boxMin, boxMax, 0.0f, true, GFXColor(0x00000080), 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1, 0.05f);
    device->Draw2DRoundRectangle(boxMin, boxMax, 0.0f, false, GFXColor(0xCCCCCCFF), 0, nullptr, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1, 0.05f);
    // The text area has the height of the box but stops 0.15 short of it on the left and right, at
    // -0.6 and 0.6 against -0.75 and 0.75.
    device->Draw2DText(Vector2(-0.6f, -0.8f), Vector2(0.6f, -0.6f), 0.0f, edition->GetInfoBoxText().GetBuffer(), false,
                       false, nullptr, GFXColor(0xFFFFFFFF), 0, 0.45f, 0, 0, false, 0.05f, 0.05f, 0xFFFF,
                       GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr);
    device->Draw2DEnd();
    return true;
}

// The renderer does the drawing; without one the call does nothing and still returns true. Camera
// and object are handed over unchecked.
bool RendererEditionManager::DrawColliderObject(Object* camera, Object* object)
{
    if (pRenderer)
        pRenderer->DrawShapeObjectGeometry(camera, object, GFXColor(0x804040FF), false, false, true, false, false, 3.0f,
                                           nullptr);
    return true;
}

bool RendererEditionManager::DrawObjectAxis(Object* /*object*/)
{
    return true;
}

} // namespace Quarrion::EngineCore
