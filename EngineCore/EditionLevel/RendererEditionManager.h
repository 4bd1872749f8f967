#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXDevice;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Object;
class Renderer;
class Scene;
struct Plane;

// The renderer's editor pass: what an editor sees over the rendered scene and a player
// never does (the highlight of the selection, bounding volumes, the navigation mesh,
// sectors, tags, the measure and paint tools, the selection rectangle, the information
// box, the bottom-left axis tripod, and a queue of debug shapes any code may ask for).
// The renderer makes it only when the kernel runs in editing mode, so every user
// reaches it through the renderer and tests it for null first.
//
// It owns one reference to each of its internal unit meshes and materials, made once;
// every shape is one of them placed by a model matrix, and every draw goes through the
// graphics device's public calls. The editor state that decides what is drawn belongs
// to the scene's SceneEditionManager. Main thread only, inside the renderer's frame;
// no lock.
class RendererEditionManager
{
public:
    // The internal meshes, one subset each unless said otherwise.
    enum InternalMesh : uint32_t
    {
        kMeshHelperBox = 0,
        kMeshCameraGizmo,
        kMeshSecondBox,
        kMeshArrow, // subset 0 the shaft, subset 1 the head
        kMeshDownwardCone,
        kMeshUnitSphere,
        kMeshScaleHandle, // subset 0 the rod, subset 1 the box
        kMeshRotationHandle, // subset 0 the rod, subset 1 the ball
        kMeshUnitCircle,
        kMeshUnitLine, // the diagonal from (0, 0, 0) to (1, 1, 1)
        kMeshUnitCylinder,
        kMeshUnitDisk,
        kMeshUnitCone,
        kMeshUnitBox,
        kMeshUnitBoxCorners,
        kMeshUnitPyramid,
        kMeshCount
    };
    // The internal materials: a lit one shows its colour as diffuse, shaded by the
    // lights; a flat one as emissive, whatever the lighting.
    enum InternalMaterial : uint32_t
    {
        kMaterialLitRed = 0,
        kMaterialFlatRed,
        kMaterialLitGreen,
        kMaterialFlatGreen,
        kMaterialLitBlue,
        kMaterialFlatBlue,
        kMaterialLitOlive,
        kMaterialFlatOlive,
        kMaterialLitTeal,
        kMaterialFlatTeal,
        kMaterialLitBrown,
        kMaterialFlatBrown,
        kMaterialLitPurple,
        kMaterialFlatPurple,
        kMaterialLitGrey,
        kMaterialFlatGrey,
        kMaterialLitDarkGrey,
        kMaterialFlatDarkGrey,
        kMaterialBlack,
        kMaterialQuery, // recoloured for each queued shape
        kMaterialCount
    };

    // One queued debug shape: a kind, a colour (its alpha the shape's opacity) and the
    // payload of the kind. Object pointers replace the points they stand for at drawing
    // time; the object and the text must live until the next editor pass draws them.
    struct DrawQuery
    {
        enum Kind : uint32_t
        {
            k3DLine = 0,
            k3DFace = 1,
            k3DCircle = 2,
            k3DSphere = 3,
            k3DCylinder = 4,
            k3DAABox = 5,
            k3DAABoxCorners = 6,
            k2DRectangle = 7,
            k2DText = 8,
            k2DValueFloat = 9,
            k2DValueU32 = 10,
            k2DValueS32 = 11,
            k2DValueVector2 = 12,
            k2DValueVector3 = 13,
        };
        // Lines and cylinders.
        struct Segment
        {
            Vector3 vA;
            Vector3 vB;
            Object* pA;
            Object* pB;
            float fRadius;
        };
        struct Face
        {
            Vector3 vA;
            Vector3 vB;
            Vector3 vC;
        };
        // Circles and spheres.
        struct Round
        {
            Object* pObject;
            Vector3 vCentre;
            Vector3 vNormal; // unit length or zero
            float fRadius;
        };
        struct AABox
        {
            Vector3 vMin;
            Vector3 vMax;
        };
        struct Rectangle
        {
            Vector2 vCorner1;
            Vector2 vCorner2;
        };
        // Texts and values.
        struct Label
        {
            union
            {
                const char* pText;
                float fValue;
                uint32_t iValue;
                int32_t iSignedValue;
                Vector2 vValue2;
                Vector3 vValue3;
            };
            Vector2 vPosition;
            float fSize;
            Label() : vValue3() {}
        };

        uint32_t iKind = k3DLine;
        GFXColor oColor;
        union
        {
            Segment oSegment;
            Face oFace;
            Round oRound;
            AABox oBox;
            Rectangle oRectangle;
            Label oLabel;
        };
        DrawQuery() : oSegment() {}
    };

    // Called with the manager and the user data given at registration.
    using PrepareDrawCallback = void (*)(RendererEditionManager* manager, void* userData);
    struct PrepareDrawCallbackEntry
    {
        PrepareDrawCallback pCallback = nullptr;
        void* pUserData = nullptr;
        uint8_t iPriority = 0;
    };

    // A queue holds at most this many records; later queries are dropped with one
    // warning per frame until the queue is drawn.
    static constexpr uint32_t kMaxQueuedQueries = 262144;

    // Empty lists, no renderer, no scene; then the internal resources.
    RendererEditionManager();
    // The queues emptied, the internal resources released, the lists freed.
    ~RendererEditionManager();
    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }
    Scene* GetCurrentScene() const { return pCurrentScene; }

    // ---- Internal resources and default light (RendererEditionManager.cpp) ----
    // Makes the 16 meshes and 20 materials; false, with an error naming each one that
    // could not be made, when any is missing (Draw then draws nothing).
    bool CreateInternalResources();
    void DestroyInternalResources();
    bool AreInternalResourcesReady() const { return bInternalResourcesReady; }
    GFXMesh* GetInternalMesh(InternalMesh mesh) const { return aMeshes[mesh]; }
    GFXMaterial* GetInternalMaterial(InternalMaterial material) const { return aMaterials[material]; }
    // The terrain gizmos' buffers of material layer previews, one reference each.
    Array<GFXVertexBuffer*>& GetMaterialLayerPreviewBuffers() { return aMaterialLayerPreviewVBs; }
    const GFXLight& GetDefaultLight() const { return oDefaultLight; }
    // The same callback and user data registered again changes nothing; else the entry
    // goes before the first one of lower priority.
    void RegisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData, uint8_t priority);
    void UnregisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData);
    const Array<PrepareDrawCallbackEntry>& GetPrepareDrawCallbacks() const { return aPrepareDrawCallbacks; }
    // The device's lights become the default light, from the current scene's active
    // camera; nothing without a current scene or an active camera.
    void SetupDefaultLight();
    // The editor pass of the scene seen from the camera. False, touching nothing, in
    // display mode 3 or when the internal resources could not be made.
    bool Draw(Scene* scene, Object* camera);
    // A new frame begins: the warning about a full queue may be given again.
    void BeginFrame() { bQueueFullWarned = false; }

    // ---- Debug draw queries (RendererEditionManager_DrawQuery.cpp) ----
    // Each appends one record to the 3D or the 2D queue.
    void QueryDraw3DLine(const Vector3& a, const Vector3& b, GFXColor color);
    void QueryDraw3DLine(const Vector3& a, Object* b, GFXColor color);
    void QueryDraw3DLine(Object* a, const Vector3& b, GFXColor color);
    void QueryDraw3DLine(Object* a, Object* b, GFXColor color);
    void QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, GFXColor color);
    // The normal is stored normalised (zero when its squared length is 1e-10 or less).
    void QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius, GFXColor color);
    void QueryDraw3DCircle(Object* centre, const Vector3& normal, float radius, GFXColor color);
    void QueryDraw3DSphere(const Vector3& centre, float radius, GFXColor color);
    void QueryDraw3DSphere(Object* centre, float radius, GFXColor color);
    void QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, GFXColor color);
    void QueryDraw3DCylinder(const Vector3& a, Object* b, float radius, GFXColor color);
    void QueryDraw3DCylinder(Object* a, const Vector3& b, float radius, GFXColor color);
    void QueryDraw3DCylinder(Object* a, Object* b, float radius, GFXColor color);
    void QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor color);
    void QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, GFXColor color);
    void QueryDraw2DRectangle(const Vector2& corner1, const Vector2& corner2, GFXColor color);
    // The text is not copied.
    void QueryDraw2DText(const char* text, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueFloat(float value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueU32(uint32_t value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueS32(int32_t value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size, GFXColor color);
    void QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size, GFXColor color);
    // Draws one record with the query material; kinds above 13 draw nothing.
    void ProcessDrawQuery(const DrawQuery& query);
    const Array<DrawQuery>& Get3DQueryQueue() const { return a3DQueries; }
    const Array<DrawQuery>& Get2DQueryQueue() const { return a2DQueries; }
    // The text a text or value record shows, cut to the 63 characters of its buffer.
    static void FormatQueryText(const DrawQuery& query, char (&text)[64]);

    // ---- Editor overlays (RendererEditionManager_Overlays.cpp) ----
    bool DrawNavMesh(Scene* scene);
    // Queues the tags of visible objects in view; false in every case.
    bool DrawObjectTags(Scene* scene);
    bool DrawMeasureDistance(Scene* scene);
    bool DrawPaintTool(Scene* scene);
    bool DrawSelectionRectangle(Scene* scene);
    bool DrawInfoBox(Scene* scene);
    bool DrawColliderObject(Object* camera, Object* object);
    bool DrawObjectAxis(Object* object);

    // ---- Scene helpers (RendererEditionManager_SceneHelpers.cpp); each true ----
    bool DrawGrid(Scene* scene);
    bool DrawSectors(Scene* scene);
    bool DrawObjectBoundingSphere(Object* object);
    bool DrawObjectBoundingBoxes(Object* object);
    bool DrawBottomLeftAxis(Scene* scene);

    // ---- Object gizmos (RendererEditionManager_ObjectGizmos.cpp); each true ----
    // A loop draws, in its per-kind table's order, the gizmo of each object that is
    // visible with its parents, in the renderer's frustum and, but for helpers, not the
    // active camera; nothing without the scene or its display filter bit.
    bool DrawColliderObjects(Object* camera, Scene* scene);
    bool DrawCameraObjects(Scene* scene);
    bool DrawHelperObjects(Scene* scene);
    bool DrawLightObjects(Scene* scene);
    bool DrawGroupObjects(Scene* scene);
    bool DrawSfxObjects(Scene* scene);
    bool DrawCameraObject(Object* object);
    // Not drawn when the current scene has no active camera to size the box by.
    bool DrawHelperObject(Object* object);
    bool DrawLightObject(Object* object);
    bool DrawGroupObject(Object* object);
    bool DrawSfxObject(Object* object);
    // Queues the path as lines; nothing when it names a node the grid does not have.
    bool DrawObjectNavPath(Object* object, Scene* scene);
    // The world size that covers size of the view at the point; 0 for an object that
    // is not a camera.
    float ComputeGlobalSize(const Object* camera, const Vector3& point, float size) const;

    // ---- Transform tool gizmos (RendererEditionManager_ToolGizmos.cpp); each true ----
    bool DrawTranslationTool(const Vector3& position, const Quaternion& rotation, float scale, uint8_t selectedAxis,
                             bool xEnabled, bool yEnabled, bool zEnabled);
    bool DrawRotationTool(const Vector3& position, const Quaternion& rotation, float scale, uint8_t selectedAxis,
                          bool xEnabled, bool yEnabled, bool zEnabled);
    bool DrawScaleTool(const Vector3& position, const Quaternion& rotation, float scale, uint8_t selectedAxis,
                       bool xEnabled, bool yEnabled, bool zEnabled);
    bool DrawGravityTool(const Vector3& position, const Quaternion& rotation, float scale, uint8_t selectedAxis,
                         bool xEnabled, bool yEnabled, bool zEnabled);

    // ---- Volume gizmos (RendererEditionManager_VolumeGizmos.cpp) ----
    // Each loop walks the visible objects of its kind in view, while the scene's display
    // filter shows the kind; true.
    bool DrawSensorObjects(Scene* scene);
    bool DrawOccluderObjects(Scene* scene);
    // Also sets the default light and a dark blue ambient colour.
    bool DrawReflectorObjects(Object* camera, Scene* scene);
    bool DrawProjectorObjects(Scene* scene);
    // The projector's frustum as sixteen queued lines; true.
    bool DrawProjectorObject(Object* object);
    // The sixteen lines of a frustum seen from the apex (planes in the order right,
    // left, bottom, top, far, near): the apex to the midpoints of the apex and each near
    // corner, the near rectangle, the far rectangle, the four side edges. A corner whose
    // three planes meet in no single point has no lines.
    void QueueProjectorFrustum(const Vector3& apex, const Plane (&planes)[6], GFXColor color);
    // The reflection rectangle as four queued lines; the camera is not used. True.
    bool DrawReflectorObject(Object* camera, Object* object);
    // Three queued lines per occluding triangle; true.
    bool DrawOccluderObject(Object* object);
    // The boxes (queued edges), spheres and cylinders of the object's sensors, drawn
    // translucent when active; false, stopping there, at a sensor of unknown shape.
    bool DrawSensorObject(Object* object);
    // The body and the ball and hinge-2 joints of the object's dynamics controller as
    // queued shapes; true.
    bool DrawObjectRigidBody(Object* object);
    // The bones of a skinned shape and, in view, its joints' names and axes, as queued
    // shapes. False for a shape without skinned geometry, else true.
    bool DrawObjectSkeleton(Object* object);

    // ---- Terrain gizmos (RendererEditionManager_TerrainGizmos.cpp) ----
    // The selected chunks, the weights of the selected material layers over them while
    // painting material layers, and the roads of the selected road layers; false.
    bool DrawTerrainGizmos(Scene* scene);

    // Box corner i has the offset signs (x, y, z) of its bits 0, 1, 2 (set: +).
    static constexpr uint32_t kBoxCornerPlusX = 0x1;
    static constexpr uint32_t kBoxCornerPlusY = 0x2;
    static constexpr uint32_t kBoxCornerPlusZ = 0x4;

private:
    GFXDevice* GetDevice() const;
    // Shared drawing steps of the editor pass and its gizmos.
    // Nothing skinned, no lights, the material, colour on, depth as asked.
    void ResetDeviceForGizmo(GFXMaterial* material, bool depthTest, bool depthWrite);
    // The subset's primitive type, vertex and index sources; no colour source.
    void BindMeshSubset(GFXMesh* mesh, uint32_t subset);
    void DrawBoundSubset(const Matrix44& model, bool wireframe = false, float opacity = 1.0f,
                         float depthOffset = 0.0f);
    // The unit circle, bound once, drawn about the point in the world's YZ, XZ and XY
    // planes, scaled per axis.
    void DrawWorldCircles(const Vector3& centre, const Vector3& scale);
    // The twelve edges of a box as 3D lines, from its corners in kBoxCorner order.
    void QueueBoxEdges(const Vector3 (&corners)[8], GFXColor color);
    // The start of an object gizmo loop: false, touching nothing, without the scene,
    // the device or the display filter bit; else colour on, depth tested not written,
    // nothing skinned.
    bool BeginObjectGizmos(Scene* scene, uint32_t displayFilterBit);
    // Whether the loop draws the object's gizmo (the active camera test is skipped for
    // helpers).
    bool IsObjectGizmoShown(const Scene* scene, const Object* object, bool skipActiveCamera) const;
    // The shaft and tip of each handle of a transform tool; handles bit 0 X, 1 Y, 2 Z.
    void DrawToolHandles(const Vector3& position, const Quaternion& rotation, InternalMesh mesh, const Vector3& scale,
                         uint8_t selectedAxis, const bool (&enabled)[3], uint32_t handles);
    // Appends a record to a queue unless it is full.
    DrawQuery* AddQuery(Array<DrawQuery>& queue, uint32_t kind, GFXColor color);
    // The editor pass's steps.
    void ResetDeviceForPass();
    void DrawPreviewObject(Object* camera);
    void DrawSelectedObjects(Object* camera);
    void RunPrepareDrawCallbacks();
    bool IsPrepareDrawCallbackRegistered(PrepareDrawCallback callback, void* userData) const;
    void DrawTransformTool();
    void ProcessQueues();
    // ProcessDrawQuery by kind.
    void ProcessLine(const DrawQuery::Segment& segment);
    void ProcessCircle(const DrawQuery::Round& round);
    void ProcessSphere(const DrawQuery::Round& round);
    void ProcessCylinder(const DrawQuery::Segment& segment);
    void ProcessBox(const DrawQuery::AABox& box, InternalMesh mesh);
    void ProcessText(const DrawQuery& query);

    // Fields in this order.
    Renderer* pRenderer = nullptr;
    Scene* pCurrentScene = nullptr;
    GFXMesh* aMeshes[kMeshCount] = {};
    GFXMaterial* aMaterials[kMaterialCount] = {};
    Array<GFXVertexBuffer*> aMaterialLayerPreviewVBs;
    Array<DrawQuery> a3DQueries;
    Array<DrawQuery> a2DQueries;
    GFXLight oDefaultLight;
    Array<PrepareDrawCallbackEntry> aPrepareDrawCallbacks;
    bool bInternalResourcesReady = false;
    bool bQueueFullWarned = false;
};

} // namespace Quarrion::EngineCore
