/*
 * Builds, for one camera at a time, the lists of what the renderer will draw. SetupDisplayLists
 * walks the current scene's per-type object tables, drops what fails the visibility, sector,
 * frustum or occlusion tests, and hands occluders, queries, shadow casters, receivers and lights
 * to their managers on the way. SortShapeObjects then breaks the listed shapes into one entry per
 * mesh subset, opaque or transparent, and SortSfxObjects does the same for particle emitters and
 * trails. The lists are members emptied and refilled on each call, so they describe the latest
 * camera, and the frustum and the reflection and refraction switches must already belong to it.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

// An opacity at or under this counts as invisible. The smallest non-zero byte opacity, 1/255 or
// about 0.0039, is far above it, so for mesh instances only 0 fails.
constexpr float kDisplayListsMinOpacity = 0.000001f;

// The comparisons are strict, so a point lying exactly on a face counts as inside. The callers use
// this to skip occlusion queries for objects whose box encloses the camera.
bool DisplayListsIsOutsideBox(const Vector3& point, const Box& box)
{
    return point.x < box.min.x || point.y < box.min.y || point.z < box.min.z || point.x > box.max.x ||
           point.y > box.max.y || point.z > box.max.z;
}

// Adapts a qsort-style comparison to std::sort: a negative result means "comes first". std::sort
// is not stable, so entries that compare equal may end up in any order, and the comparison must be
// a consistent strict ordering.
void DisplayListsSort(Array<RenderInfo>& list, int (*compare)(const void*, const void*))
{
    // The count test also keeps &list[0] from being taken on an empty list.
    if (list.GetCount() > 1)
        std::sort(&list[0], &list[0] + list.GetCount(),
                  [compare](const RenderInfo& a, const RenderInfo& b) { return compare(&a, &b) < 0; });
}

// The subset is drawn with blending: the rules in order, the first that holds.
bool DisplayListsIsTransparent(const GFXMaterial* material, const GFXMeshInstance* instance, uint32_t subset,
                               float objectOpacity, const GFXTexture* baseMapOverride)
{
    // Opacities are bytes where 255 is opaque. An instance at 255 on an unfaded object gives
    // exactly 1.0 and passes on to the next rules, while 254 gives about 0.996 and is already
    // transparent.
    if (instance->GetOpacity() / 255.0f * objectOpacity < 1.0f || material->GetOpacity() != 255)
        return true;
    const uint32_t flags = material->GetMaterialFlags();
    // These flags, plus the pixel map flag in the second flag word, mark a base map whose alpha
    // can matter. Without one of them the texture is not looked at.
    constexpr uint32_t kAlphaCarriers = GFXMaterial::kFlagBaseMapTexture | GFXMaterial::kFlagBaseMapClip |
                                        GFXMaterial::kFlagBaseMapRenderMap | GFXMaterial::kFlagBaseMapMovie;
    if ((flags & kAlphaCarriers) || (material->GetFlags2() & GFXMaterial::kFlag2BaseMapPixelMap))
    {
        // The alpha makes the subset transparent only in alpha mode 0. With another mode the later
        // rules still get their say.
        const GFXTexture* baseMap = material->GetBaseMap(0);
        if (baseMap && GFXTexture::FormatBlendsAlpha(baseMap->GetFormat()) && material->GetBaseMapAlphaMode() == 0)
            return true;
    }
    // Additive and Fresnel materials mix with what is behind them whatever the texture format is.
    if (flags & (GFXMaterial::kFlagAdditive | GFXMaterial::kFlagFresnelOpacity))
        return true;
    // A texture that replaces the base map on this instance is judged by its format alone, without
    // the material's flags or alpha mode.
    if (baseMapOverride && GFXTexture::FormatBlendsAlpha(baseMapOverride->GetFormat()))
        return true;
    if (instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides)
    {
        // An override counts only when its factor is above 0. Factor 0.5 with opacity 0.8 makes
        // the subset transparent; factor 0 with opacity 0.2 leaves it as it was.
        const GFXMeshInstance::MaterialOverride* override = instance->GetOverride(subset);
        if (override && override->fOpacityFactor > 0.0f && override->fOpacity < 1.0f)
            return true;
    }
    return false;
}

} // namespace

// Climbs from the object towards the root and returns the opacity of the first one with distance
// clipping, without multiplying values along the way. A child without the flag under a parent at
// 0.4 gets 0.4, whatever the grandparent has. With no such object in the chain, or a null object,
// the result is 1.
float Renderer::ComputeClippingOpacity(const Object* object)
{
    for (; object; object = (object->GetFlags() & Object::kFlagHasParent) ? object->GetParent() : nullptr)
        if (object->GetFlags() & Object::kFlagDistanceClipping)
            return object->GetClippingOpacity();
    return 1.0f;
}

// Tests shared by all object types. The frustum is left to the callers, because a directional
// light or an off-screen shadow caster must survive without being in view. reflectionFlags and
// sectorTest let a caller leave out the tests that do not suit its type.
bool Renderer::PassesCommonTest(const Object* object, bool reflectionFlags, bool sectorTest,
                                int32_t cameraSector) const
{
    // An object without a model passes; one whose model is not ready yet is left out until it is.
    if (object->GetModel() && !object->GetModel()->IsReady())
        return false;
    const uint32_t flags = object->GetFlags();
    const Object* parent = (flags & Object::kFlagHasParent) ? object->GetParent() : nullptr;
    // The object's own flag and its parent's visibility must both hold, so hiding a parent also
    // hides its children.
    if (!(flags & Object::kFlagVisible) || (parent && !parent->IsVisible()))
        return false;
    if (reflectionFlags)
    {
        // A child is left out of the reflection when either it or its parent opts out; the
        // refraction test below works the same way.
        if (bDrawingReflection && ((flags & Object::kFlagNotReflectable) || (parent && !parent->IsReflectable())))
            return false;
        if (bDrawingRefraction && ((flags & Object::kFlagNotRefractable) || (parent && !parent->IsRefractable())))
            return false;
    }
    // Without a scene or a sector manager there is nothing to test against, and the object passes.
    if (sectorTest && pCurrentScene && pCurrentScene->GetSectorManager() &&
        !pCurrentScene->GetSectorManager()->IsSectorVisible(object->GetSector(), cameraSector))
        return false;
    // Looks at the whole chain, unlike ComputeClippingOpacity, which stops at the nearest clipped
    // object. An object at 0.5 under a parent at 0 is rejected here, though ComputeClippingOpacity
    // would return 0.5 for it.
    for (const Object* o = object; o; o = (o->GetFlags() & Object::kFlagHasParent) ? o->GetParent() : nullptr)
        if ((o->GetFlags() & Object::kFlagDistanceClipping) && o->GetClippingOpacity() < kDisplayListsMinOpacity)
            return false;
    return true;
}

// Fills the lists for one camera, which must not be null, and finishes by sorting them. mainPass
// turns on the work that belongs to the main view only: occlusion queries and culling, and the
// collecting of shadow casters and receivers.
bool Renderer::SetupDisplayLists(Object* camera, bool mainPass)
{
    aShapeList.RemoveAll(false);
    aSfxList.RemoveAll(false);
    aLightList.RemoveAll(false);
    // The fade lists run parallel to their object lists: entry i here is the opacity of entry i in
    // aLightList. Both must be added to and emptied together.
    aLightFadeList.RemoveAll(false);
    aProjectorList.RemoveAll(false);
    aProjectorFadeList.RemoveAll(false);
    // Results are taken in before the loops below read any hidden counters.
    if (mainPass && pOcclusionManager)
        pOcclusionManager->CollectResults();
    const Vector3 cameraPosition = camera->ComputeGlobalTranslation();
    SceneSectorManager* sectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    const int32_t cameraSector = sectors ? sectors->FindSector(cameraPosition) : SceneSectorManager::kNoSector;
    if (!pCurrentScene)
    {
        // The object lists are empty here, so the sorts only clear the render lists. Without them
        // the entries of the previous call would remain and could be drawn.
        SortShapeObjects(camera);
        SortSfxObjects(camera);
        return true;
    }
    const Scene::ObjectFastAccessCache& cache = pCurrentScene->GetFastAccessCache();
    // Turns a type bit into its table index by counting up to it, so a bit of value 8 gives index
    // 3. The argument must have exactly one bit set, or the search has nothing to stop at.
    auto table = [&cache](uint32_t typeBit) -> const IntegerHashTable64<Object*>& {
        uint32_t index = 0;
        while ((1u << index) != typeBit)
            ++index;
        return cache.aTables[index];
    };
    // The hidden counters tell what the main camera cannot see: a render-map or
    // reflection camera looks from elsewhere, so occlusion culls in the main pass only.
    const bool occlusion = mainPass && pOcclusionManager && pOcclusionManager->IsEnabled();

    // Reflectors enter no draw list here; they are visited only to have their visibility queried.
    if (mainPass && pOcclusionManager)
    {
        const IntegerHashTable64<Object*>& reflectors = table(Object::kTypeReflector);
        for (uint32_t i = 0; i < reflectors.GetCount(); ++i)
        {
            Object* object = *reflectors.GetAt(i);
            // An object with kFlagKept0x800 takes no part in occlusion: it is neither queried nor
            // culled by it, here and in the loops below.
            if (!PassesCommonTest(object, false, false, cameraSector) ||
                (object->GetFlags() & Object::kFlagKept0x800) || !object->IsInFrustum(oFrustum))
                continue;
            if (DisplayListsIsOutsideBox(cameraPosition, object->GetBoundingBox()))
                pOcclusionManager->AddQuery(object);
        }
    }

    const IntegerHashTable64<Object*>& shapes = table(Object::kTypeShape);
    for (uint32_t i = 0; i < shapes.GetCount(); ++i)
    {
        Object* object = *shapes.GetAt(i);
        if (!PassesCommonTest(object, true, true, cameraSector))
            continue;
        // A shape may lack a mesh instance and still be listed, because SortShapeObjects also
        // collects its curves.
        ObjectShapeAttributes* shape = object->GetShapeAttributes();
        GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        const bool queryable = !(object->GetFlags() & Object::kFlagKept0x800);
        bool listed = false;
        // A shape outside the frustum stays unlisted but is not dropped yet, since in the main
        // pass it may still cast a shadow.
        if (object->IsInFrustum(oFrustum))
        {
            if (mainPass && pOcclusionManager)
            {
                // An occluder is registered as such instead of being queried.
                if (instance && (instance->GetInstanceFlags() & GFXMeshInstance::kInstanceFlagOccluder))
                    pOcclusionManager->AddOccluder(object);
                else if (queryable && DisplayListsIsOutsideBox(cameraPosition, object->GetBoundingBox()))
                    pOcclusionManager->AddQuery(object);
            }
            // A shape is culled once its hidden count reaches 4. Its query was added just before
            // this test, so a culled shape keeps being queried and can come back.
            listed = !(queryable && occlusion && pOcclusionManager->GetHiddenCount(object) > 3);
        }
        // Past this point an unlisted shape matters only as a shadow caster, and those are
        // collected in the main pass alone.
        if (!listed && !mainPass)
            continue;
        if (listed)
            aShapeList.Add(object);
        if (!mainPass || !instance || !pShadowManager)
            continue;
        const float opacity = instance->GetOpacity() / 255.0f;
        // Only a listed shape needs to receive shadows, because nobody sees them on a hidden one.
        if (listed && instance->GetShadowReceiverCount() != 0 && opacity > kDisplayListsMinOpacity)
            pShadowManager->GetReceivers().Add(object);
        // Casters need not be listed: a shape that is off screen or occluded can still throw its
        // shadow into view.
        if (instance->GetShadowCasterCount() != 0 && opacity > kDisplayListsMinOpacity)
            pShadowManager->GetCasters().Add(object);
    }

    const IntegerHashTable64<Object*>& effects = table(Object::kTypeSfx);
    for (uint32_t i = 0; i < effects.GetCount(); ++i)
    {
        Object* object = *effects.GetAt(i);
        // Effects are not entered as shadow casters, so one outside the frustum can be dropped at
        // once.
        if (!PassesCommonTest(object, true, true, cameraSector) || !object->IsInFrustum(oFrustum))
            continue;
        if (!(object->GetFlags() & Object::kFlagKept0x800) && occlusion && pOcclusionManager->GetHiddenCount(object) > 3)
            continue;
        aSfxList.Add(object);
    }

    const IntegerHashTable64<Object*>& lights = table(Object::kTypeLight);
    for (uint32_t i = 0; i < lights.GetCount(); ++i)
    {
        Object* object = *lights.GetAt(i);
        ObjectLightAttributes* light = object->GetLightAttributes();
        // The sector test is off, so a light in a sector that the camera cannot see is still
        // listed. The reflection switches are tested separately below.
        if (!light || !PassesCommonTest(object, false, false, cameraSector))
            continue;
        constexpr uint32_t kListed = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        // Both flags are required; a light that is active but not dynamic, or the reverse, is
        // skipped.
        if ((light->GetFlags() & kListed) != kListed)
            continue;
        if ((bDrawingReflection && !object->IsReflectable()) || (bDrawingRefraction && !object->IsRefractable()))
            continue;
        // A directional light reaches everything whatever its position, so the frustum says
        // nothing about it.
        if (light->GetType() != ObjectLightAttributes::kLightTypeDirectional && !object->IsInFrustum(oFrustum))
            continue;
        const float opacity = ComputeClippingOpacity(object);
        if (opacity <= 0.0f)
            continue;
        aLightList.Add(object);
        aLightFadeList.Add(opacity);
        if ((light->GetFlags() & ObjectLightAttributes::kFlagDynamicOnly) && pShadowManager)
            pShadowManager->GetLights().Add(object);
    }

    // Without device support the projector lists simply stay empty.
    if (pDevice && pDevice->GetCaps().bProjectors)
    {
        const IntegerHashTable64<Object*>& projectors = table(Object::kTypeProjector);
        for (uint32_t i = 0; i < projectors.GetCount(); ++i)
        {
            Object* object = *projectors.GetAt(i);
            ObjectProjectorAttributes* projector = object->GetProjectorAttributes();
            if (!projector || !PassesCommonTest(object, true, false, cameraSector))
                continue;
            const float opacity = ComputeClippingOpacity(object);
            // The low byte of the RGBA value is alpha, so a colour such as 0xFFFFFF00 projects
            // nothing and is skipped, as is a projector without a map type.
            if (opacity <= 0.0f || projector->GetMapType() == 0 || (projector->GetColor().GetRGBA() & 0xFF) == 0 ||
                !object->IsInFrustum(oFrustum))
                continue;
            aProjectorList.Add(object);
            aProjectorFadeList.Add(opacity);
        }
    }

    // Sorting comes last because it reads the finished shape and effect lists.
    SortShapeObjects(camera);
    SortSfxObjects(camera);
    return true;
}

// Turns aShapeList into one RenderInfo per drawable mesh subset and fills the curve list.
// Distance, screen size and fade are worked out once per object and shared by its subsets, while
// material, vertex buffer and transparency are settled per subset.
void Renderer::SortShapeObjects(Object* camera)
{
    aOpaqueRenderList.RemoveAll(false);
    aTransparentRenderList.RemoveAll(false);
    aCurveList.RemoveAll(false);
    const float deviceTime = pDevice ? pDevice->GetSceneTime() : 0.0f;
    const bool interleaved = pDevice && pDevice->GetCaps().bInterleavedVertexStreams;
    const Vector3 cameraPosition = camera->ComputeGlobalTranslation();
    ObjectCameraAttributes* cameraAttributes = camera->GetCameraAttributes();
    const float sizeFactor = cameraAttributes ? cameraAttributes->GetInverseDoubleTangent() : 1.0f;

    for (uint32_t i = 0; i < aShapeList.GetCount(); ++i)
    {
        Object* object = aShapeList[i];
        ObjectShapeAttributes* shape = object->GetShapeAttributes();
        GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
        if (mesh)
        {
            // The distance stays squared: it orders entries just as the true distance would and
            // saves a square root.
            const float distance = (object->GetBoundingSphere().center - cameraPosition).GetSquaredLength();
            const Box& box = object->GetBoundingBox();
            const float boxDistance = (box.GetCenter() - cameraPosition).GetLength();
            // Box diagonal over distance, scaled by the camera's factor and clamped to 0 to 1. A
            // diagonal of 2 at distance 10 with a factor of 1.5 gives 0.3. A camera on the box
            // centre gives 0, which avoids dividing by zero.
            float screenSize =
                boxDistance < 0.000001f ? 0.0f : (box.max - box.min).GetLength() / boxDistance * sizeFactor;
            screenSize = screenSize > 0.0f ? std::min(screenSize, 1.0f) : 0.0f;
            const float opacity = ComputeClippingOpacity(object);
            const uint8_t stateFlags = instance->GetStateFlags();
            const bool skinned = (stateFlags & GFXMeshInstance::kStateFlagHasSkinningData) != 0;
            const bool occluder = (instance->GetInstanceFlags() & GFXMeshInstance::kInstanceFlagOccluder) != 0;
            for (uint32_t j = 0; j < mesh->GetSubsetCount(); ++j)
            {
                GFXMeshSubset* subset = mesh->GetSubset(j);
                // An instance may have fewer materials than the mesh has subsets; the rest fall
                // back to the default material below.
                GFXMaterial* material = j < instance->GetMaterialCount() ? instance->GetMaterial(j) : nullptr;
                GFXTexture* baseMapOverride = instance->GetOverriddenBaseMapTexture(j, deviceTime);
                GFXVertexBuffer* vertices = interleaved ? instance->GetRuntimeInterleavedVB(j) : subset->GetVB();
                if (!vertices || vertices->GetVertexCount() == 0)
                    continue;
                // Skinning can move vertices out of the subset's stored box, so for a skinned mesh
                // the box proves nothing and the test is skipped.
                if (!skinned && !IsInFrustum(subset, object->GetTransform()))
                    continue;
                if (!material)
                    material = pDefaultMaterial;
                if (!material)
                    continue;
                if (stateFlags & GFXMeshInstance::kStateFlagHasDynamicIBs)
                {
                    // A dynamic index buffer is rebuilt for the current frustum. If the update
                    // fails or leaves no index in use, the subset has nothing to draw from this
                    // camera.
                    if (GFXIndexBuffer* culled = instance->GetRuntimeDynamicIB(j))
                        if (!instance->UpdateRuntimeDynamicIB(j, oFrustum, &object->GetTransform().GetGlobalMatrix()) ||
                            culled->GetInUseCount() == 0)
                            continue;
                }
                const uint8_t format = vertices->GetVertexFormat();
                const bool lightMapped = (stateFlags & GFXMeshInstance::kStateFlagHasLightMapTexture) &&
                                         (stateFlags & GFXMeshInstance::kStateFlagHasLightMapUVs) &&
                                         instance->HasLightMapVB(j);
                // Batching is for small subsets in one of four plain vertex formats, with the
                // vertex limit itself included. Light maps, overrides, skinning and a fade belong
                // to a single instance, so any of them rules a subset out.
                const bool batchable =
                    vertices->GetVertexCount() <= iBatchableSubsetVertexLimit &&
                    (format == GFXVertexBuffer::kVertexFormatPositionNormalTexture ||
                     format == GFXVertexBuffer::kVertexFormatPositionNormalColorTexture ||
                     format == GFXVertexBuffer::kVertexFormatTextureNormalPosition ||
                     format == GFXVertexBuffer::kVertexFormatTextureColorNormalPosition) &&
                    !(material->GetMaterialFlags() & GFXMaterial::kFlagDynamicLightingReceiver) && !lightMapped &&
                    !(stateFlags & GFXMeshInstance::kStateFlagHasOverrides) && !skinned && opacity >= 1.0f;
                const bool hasColors = (stateFlags & GFXMeshInstance::kStateFlagHasColors) &&
                                       j < instance->GetColorVBCount() && instance->GetColorVB(j);
                const bool transparent = DisplayListsIsTransparent(material, instance, j, opacity, baseMapOverride);

                RenderInfo item;
                item.iFlags = uint8_t((batchable ? RenderInfo::kFlagBatchable : 0) |
                                      (hasColors ? RenderInfo::kFlagHasColorVB : 0));
                item.iVertexFormat = format;
                // An opaque occluder gets the fixed key 256 in place of its material's key. An
                // occluder drawn with blending keeps the material's key like any other transparent
                // subset.
                item.iOrderKey = (!transparent && occluder) ? 256 : material->GetRenderOrderKey();
                item.pObject = object;
                item.pMaterial = material;
                item.pInstance = instance;
                item.iSubsetIndex = j;
                item.fDistance = distance;
                item.fScreenSize = screenSize;
                item.fOpacity = opacity;
                (transparent ? aTransparentRenderList : aOpaqueRenderList).Add(item);
            }
        }
        // Curves are taken even when the shape has no mesh. The entry points into the shape's own
        // curve storage, so that must stay unchanged until the curves are drawn.
        if (shape)
            for (uint32_t c = 0; c < shape->GetCurveCount(); ++c)
                aCurveList.Add(CurveInfo{object, &shape->GetCurveAt(c)});
    }
    // The device setting changes the order of the opaque list only. Blended surfaces depend on
    // their drawing order and keep their own comparison.
    const bool byMaterial = pDevice && pDevice->GetSortOpaqueByMaterial();
    DisplayListsSort(aOpaqueRenderList, byMaterial ? RenderInfo_SortFunc_FirstByMaterial : RenderInfo_SortFunc);
    DisplayListsSort(aTransparentRenderList, RenderInfoWithAlpha_SortFunc);
}

// Makes one entry per emitter or trail that has something to draw. A single item is reused: object
// and opacity are set once per effect object, while the key and instance are overwritten before
// each add.
void Renderer::SortSfxObjects(Object* /*camera*/)
{
    aParticleRenderList.RemoveAll(false);
    aTrailRenderList.RemoveAll(false);
    for (uint32_t i = 0; i < aSfxList.GetCount(); ++i)
    {
        Object* object = aSfxList[i];
        ObjectSfxAttributes* sfx = object->GetSfxAttributes();
        if (!sfx)
            continue;
        RenderInfo item;
        item.pObject = object;
        item.fOpacity = ComputeClippingOpacity(object);
        for (uint32_t p = 0; p < sfx->GetParticleEmitterCount(); ++p)
        {
            GFXParticleSystemInstance* emitter = sfx->GetParticleEmitterAt(p);
            if (!emitter || emitter->GetDrawnParticleCount() == 0)
                continue;
            item.iOrderKey = emitter->GetParticleSystem() ? emitter->GetParticleSystem()->GetPriority() : 0;
            item.pInstance = emitter;
            aParticleRenderList.Add(item);
        }
        for (uint32_t t = 0; t < sfx->GetPolygonTrailCount(); ++t)
        {
            GFXPolygonTrailInstance* trail = sfx->GetPolygonTrailAt(t);
            if (!trail || trail->GetSegmentCount() == 0)
                continue;
            // Trails share one key, so the key cannot decide the order between two of them.
            item.iOrderKey = 127;
            item.pInstance = trail;
            aTrailRenderList.Add(item);
        }
    }
    DisplayListsSort(aParticleRenderList, RenderInfo_SortFunc_Particles);
    DisplayListsSort(aTrailRenderList, RenderInfo_SortFunc_Trails);
}

// A null object counts as out of view.
bool Renderer::IsInFrustum(const Object* object) const
{
    return object && object->IsInFrustum(oFrustum);
}

// Moves the subset's local box into world space and tests the axis-aligned box around the result.
// Under rotation that box grows: a cube of side 2 turned 45 degrees about one axis becomes about
// 2.83 wide. A subset slightly out of view may therefore pass, but the box encloses all eight
// corners.
bool Renderer::IsInFrustum(const GFXMeshSubset* subset, const Transform& transform) const
{
    const Vector3& low = subset->GetBoundingBoxMin();
    const Vector3& high = subset->GetBoundingBoxMax();
    Box box;
    for (uint32_t corner = 0; corner < 8; ++corner)
    {
        // Each bit of the number picks the high or low side of one axis, so corner 5 (binary 101)
        // is high x, low y, high z.
        Vector3 point((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
        transform.LocalToGlobal(point, true, true, true, true);
        // The first corner seeds the box, so that its starting contents cannot widen the result.
        if (corner == 0)
            box = Box(point, point);
        box.min = Vector3(std::min(box.min.x, point.x), std::min(box.min.y, point.y), std::min(box.min.z, point.z));
        box.max = Vector3(std::max(box.max.x, point.x), std::max(box.max.y, point.y), std::max(box.max.z, point.z));
    }
    return oFrustum.IntersectFast(box);
}

} // namespace Quarrion::EngineCore
