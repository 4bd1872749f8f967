// Cascaded shadow maps: the shadowed part of the view, fitted to the receivers, is cut
// into up to four depth slices (the average of a uniform and a near-weighted split),
// each with an orthographic light view fitted to the slice and to the casters.
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

// The length test keeps the division away from zero: a vector of length 1e-5 or less comes back as
// the zero vector, so callers must accept a direction that is not unit length.
Vector3 CSMNormalizedOrZero(const Vector3& v)
{
    const float squaredLength = v.GetSquaredLength();
    return squaredLength > 1e-10f ? v * (1.0f / std::sqrt(squaredLength)) : Vector3(0.0f, 0.0f, 0.0f);
}

} // namespace

// Works on the planes alone, so it serves a slice frustum whose near and far planes were replaced
// as well as the camera's own. The corner order is relied on elsewhere: CSM_ComputeLightMatrices
// takes points 0, 4 and 6 as ends of diagonals.
void RendererShadowManager::ComputeFrustumCorners(const Frustum& frustum, Vector3 corners[8])
{
    // Planes: 0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near. Corners: near then far,
    // each bottom-left, bottom-right, top-right, top-left.
    for (uint32_t i = 0; i < 8; ++i)
    {
        // The low two bits choose the corner of a face and i < 4 chooses the near face. For i = 6,
        // face is 2, so the planes are far (4), right (0) and top (3): the far top-right corner.
        const uint32_t face = i & 3;
        const Plane& depth = frustum.GetPlane(i < 4 ? 5 : 4);
        const Plane& side = frustum.GetPlane(face == 1 || face == 2 ? 0 : 1);
        const Plane& height = frustum.GetPlane(face >= 2 ? 3 : 2);
        ComputeThreePlanesCorner(depth, side, height, corners[i]);
    }
}

// Keeps the four side planes of the camera frustum and replaces only depth planes 4 and 5. Both
// distances are measured from the camera position, not from its near plane, and pCamera must have
// camera attributes.
void RendererShadowManager::ComputeRangeFrustum(float nearDistance, float farDistance, Frustum& frustum) const
{
    const ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    frustum = camera->GetFrustum();
    const Vector3 position = pCamera->ComputeGlobalTranslation();
    const Vector3 z = CSMNormalizedOrZero(pCamera->GetTransform().GetZAxis(Transform::kGlobalSpace));
    // The camera looks along -z: the near plane faces away from it, the far plane back.
    const Vector3 nearPoint = position - z * nearDistance;
    const Vector3 farPoint = position - z * farDistance;
    // Both planes count the inside as positive. With distances 1 and 100, a point 10 units ahead
    // of the camera is at +9 from the near plane and +90 from the far plane.
    SetFrustumPlane(frustum, 5, Plane(-z.x, -z.y, -z.z, z.Dot(nearPoint)));
    SetFrustumPlane(frustum, 4, Plane(z.x, z.y, z.z, -z.Dot(farPoint)));
}

// A false return means that no map may be drawn in this pass. On success the lists are filtered,
// both boxes are current, and the device has fog on and no lights left.
bool RendererShadowManager::PrepareCasterPass()
{
    if (!aSources[0].HasMap() || !pCamera || !pCamera->GetCameraAttributes())
        return false;
    // The chain stops at the first step that fails, and its order matters: the casters' box is
    // measured last so that it encloses only the casters the filter kept. The light matrices are
    // fitted to that box, so dropped casters do not widen the map.
    if (!ComputeShadowReceiversBoundingBox() || !BuildShadowLightList() || !BuildShadowCasterList() ||
        !ComputeShadowCastersBoundingBox())
        return false;
    GFXDevice* device = GetDevice();
    device->GetDrawInputs().bFog = true;
    device->RemoveAllLights();
    return true;
}

// Called in pairs around the receiver drawing: true sets the white fog, false puts the scene's
// density and colour back. Start and end come from the camera's view range both times. Without a
// scene the density is 0 and the colour a mid grey.
void RendererShadowManager::SetupReceiverFog(bool receivers)
{
    GFXDevice::InputDatas& inputs = GetDevice()->GetDrawInputs();
    const Scene* scene = pRenderer->GetCurrentScene();
    const ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    const float density = scene ? scene->GetFogDensity() : 0.0f;
    // The floor of 0.001 gives receivers some fog even in a scene that has none; a scene density
    // of 0.02 is kept as it is.
    inputs.fFogDensity = receivers ? std::max(density, 0.001f) : density;
    inputs.fFogStart = camera->GetMinViewDistance();
    inputs.fFogEnd = camera->GetMaxViewDistance();
    inputs.oFogColor = receivers ? GFXColor(0xFFFFFFFF) : (scene ? scene->GetFogColor() : GFXColor(0x7F7F7FFF));
}

// False means there is no map at all. An empty list or a missing camera returns true with nothing
// drawn, and leaves the fog and light state of the device alone.
bool RendererShadowManager::DrawReceiverPass()
{
    if (!aSources[0].HasMap())
        return false;
    if (aCasters.GetCount() == 0 || aReceivers.GetCount() == 0 || aLights.GetCount() == 0 || !pCamera ||
        !pCamera->GetCameraAttributes())
        return true;
    GFXDevice* device = GetDevice();
    device->GetDrawInputs().bFog = true;
    device->RemoveAllLights();
    const Scene* scene = pRenderer->GetCurrentScene();
    device->SetShadowAmbient(scene ? scene->GetShadowAmbientColor() : GFXColor(0x888888FF));
    // White fog darkens nothing: shadows fade out into the fog.
    SetupReceiverFog(true);
    // Each round draws source 0, which is right only because the light list is cut down to one
    // light before the maps are drawn.
    for (uint32_t j = 0; j < aLights.GetCount(); ++j)
        DrawShadowReceivers(0);
    SetupReceiverFog(false);
    return true;
}

// Each step feeds the next: the near and far distances give the splits, the splits give each slice
// its frustum, and the matrices fitted to that slice must be stored before its casters are drawn.
// True means the pass was run, not that a map was filled; iCascadesDrawn tells that.
bool RendererShadowManager::CSM_PrepareDraw()
{
    if (!PrepareCasterPass())
        return false;
    for (uint32_t j = 0; j < aLights.GetCount(); ++j)
    {
        const uint8_t source = uint8_t(j);
        ShadowSource& shadow = aSources[source];
        CSM_ComputeViewFrustumNearFar(source);
        CSM_ComputeSplitDistances(source);
        // Reset before the loop so that a refused light leaves 0, which makes
        // BuildShadowReceiversRenderInfos return no receivers instead of using old maps.
        shadow.iCascadesDrawn = 0;
        for (uint8_t k = 0; k < iCascadeCount; ++k)
        {
            // A light that gets no matrices casts nothing this frame: the maps are not
            // drawn with an earlier frame's matrices.
            if (!CSM_ComputeLightMatrices(source, k, aLights[j]))
                break;
            DrawShadowCasters(source, k);
            ++shadow.iCascadesDrawn;
        }
    }
    return true;
}

bool RendererShadowManager::CSM_Draw()
{
    return DrawReceiverPass();
}

// Chooses the range of view depth that the cascades share. A tight range spends the texels where
// receivers are; a fixed one does not change size as receivers come and go.
void RendererShadowManager::CSM_ComputeViewFrustumNearFar(uint8_t source)
{
    ShadowSource& shadow = aSources[source];
    const ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    const float n = camera->GetMinViewDistance();
    const float f = camera->GetMaxViewDistance();
    if (bFixedResolution)
    {
        // The receivers' box is ignored here, so the slices keep their size and the texel size
        // computed from them stays constant.
        shadow.fNearDistance = n;
        shadow.fFarDistance = n + fMaxDistance;
    }
    else
    {
        const Plane& nearPlane = camera->GetFrustum().GetPlane(5);
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = Vector3((i & 1) ? oReceiversBox.max.x : oReceiversBox.min.x,
                                 (i & 2) ? oReceiversBox.max.y : oReceiversBox.min.y,
                                 (i & 4) ? oReceiversBox.max.z : oReceiversBox.min.z);
        // Distances start at the camera's near plane, so n is added back below to measure from the
        // camera.
        float nearest = nearPlane.GetSignedDistance(corners[0]);
        float farthest = nearest;
        for (const Vector3& corner : corners)
        {
            const float distance = nearPlane.GetSignedDistance(corner);
            nearest = std::min(nearest, distance);
            farthest = std::max(farthest, distance);
        }
        // Clamping at 0 handles a box that reaches behind the near plane. With n = 1, corners from
        // -5 to 300, a maximum of 1000 and a view distance of 500, the range becomes 1 to 301.
        shadow.fNearDistance = n + std::max(0.0f, nearest);
        shadow.fFarDistance = n + std::min({std::max(0.0f, farthest), fMaxDistance, f});
    }
    ComputeRangeFrustum(shadow.fNearDistance, shadow.fFarDistance, shadow.oViewFrustum);
}

void RendererShadowManager::CSM_ComputeSplitDistances(uint8_t source)
{
    ShadowSource& shadow = aSources[source];
    // The clamp to 1..4 keeps the row index count - 1 inside the weight table, even for a cascade
    // count of 0.
    const uint32_t count = iCascadeCount == 0 ? 1 : (iCascadeCount > 4 ? 4 : iCascadeCount);
    const float range = shadow.fFarDistance - shadow.fNearDistance;
    const float* weights = _aLogTable[count - 1];
    for (uint32_t i = 0; i < count; ++i)
    {
        // The mean of the weighted and the uniform split. With a range of 100, four cascades and a
        // first weight of 0.1, the first split is 0.5 * (10 + 25) = 17.5 past the near distance.
        const float blend = 0.5f * (range * weights[i] + range * float(i + 1) / float(count));
        // The floor of i + 1 units keeps the slices from collapsing: with a range of 0 the splits
        // still lie 1, 2, 3 and 4 units past the near distance, so each slice has depth.
        shadow.aSplitDistances[i] = shadow.fNearDistance + std::max(float(i + 1), blend);
    }
}

void RendererShadowManager::CSM_ComputeViewFrustum(uint8_t source, uint8_t cascade)
{
    ShadowSource& shadow = aSources[source];
    // A slice starts exactly where the one before it ends, so there is no gap in depth between
    // cascades. The split distances must therefore be computed first.
    const float nearDistance = cascade == 0 ? shadow.fNearDistance : shadow.aSplitDistances[cascade - 1];
    ComputeRangeFrustum(nearDistance, shadow.aSplitDistances[cascade], shadow.aViewFrustums[cascade]);
}

void RendererShadowManager::CSM_ComputeViewFrustumPoints(uint8_t source, uint8_t cascade)
{
    ShadowSource& shadow = aSources[source];
    ComputeFrustumCorners(shadow.aViewFrustums[cascade], shadow.aViewFrustumPoints[cascade]);
}

// Fits an orthographic light view to one slice. It needs this frame's split distances and casters'
// box. On false the slice's frustum, points and box are already updated but its matrices are still
// the earlier ones, so the caller must not draw with them.
bool RendererShadowManager::CSM_ComputeLightMatrices(uint8_t source, uint8_t cascade, Object* light)
{
    ShadowSource& shadow = aSources[source];
    CSM_ComputeViewFrustum(source, cascade);
    CSM_ComputeViewFrustumPoints(source, cascade);
    ComputeViewFrustumBoundingBox(source, cascade);
    const ObjectLightAttributes* attributes = light->GetLightAttributes();
    // The orthographic view stands for parallel rays, so only a directional light is accepted.
    if (!attributes || attributes->GetType() != ObjectLightAttributes::kLightTypeDirectional)
        return false;

    const Vector3 z = CSMNormalizedOrZero(light->GetTransform().GetZAxis(Transform::kGlobalSpace));
    const Box& sliceBox = shadow.aViewFrustumBoxes[cascade];
    // The light is placed far back along its +z axis and looks along -z, so the slice has negative
    // z in light space. A box diagonal of 10 puts it 160 units from the centre; in an orthographic
    // view this distance does not change the size of anything.
    const Vector3 lightPosition = sliceBox.GetCenter() + z * (16.0f * (sliceBox.max - sliceBox.min).GetLength());
    const Quaternion inverseRotation = light->GetTransform().GetRotation(Transform::kGlobalSpace).GetConjugate();
    Matrix44 rotation;
    rotation.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), inverseRotation);
    // The view applies the inverse rotation first and the translation second, so the position has
    // to be rotated before it is negated; the light's position then lands on the origin.
    Vector3 translation = -rotation.TransformVector33(lightPosition);

    const Vector3* points = shadow.aViewFrustumPoints[cascade];
    // The longer of the slice's full diagonal and its far face's diagonal. It depends on the
    // slice's shape and not on where the camera looks, so it stays the same while the camera
    // turns.
    const float extent = std::max((points[0] - points[6]).GetLength(), (points[4] - points[6]).GetLength());
    if (bFixedResolution && iMapSize != 0 && extent > 0.0f)
    {
        // Whole texels only: the map's sampling stays put while the camera moves.
        const float texel = extent / float(iMapSize);
        for (float* component : {&translation.x, &translation.y, &translation.z})
        {
            const float v = *component / texel;
            // Rounds to the nearest whole texel, an exact half going down. With an extent of 256
            // and a map of 512 a texel is 0.5: 10.3 becomes 20.6 texels, then 21, then 10.5. This
            // has to happen before the view matrix is built from the translation.
            const float whole = std::floor(v);
            *component = (v - whole > 0.5f ? whole + 1.0f : whole) * texel;
        }
    }
    Matrix44& view = shadow.aViewMatrices[cascade];
    view.CreateTransfo(translation, inverseRotation, Vector3(1.0f, 1.0f, 1.0f));

    Vector3 casterCorners[8];
    for (int i = 0; i < 8; ++i)
        casterCorners[i] = view.TransformVector34(Vector3((i & 1) ? oCastersBox.max.x : oCastersBox.min.x,
                                                          (i & 2) ? oCastersBox.max.y : oCastersBox.min.y,
                                                          (i & 4) ? oCastersBox.max.z : oCastersBox.min.z));
    Vector3 sliceCorners[8];
    for (int i = 0; i < 8; ++i)
        sliceCorners[i] = view.TransformVector34(points[i]);

    // A square of fixed size around the light's axis, kept as it is for fixed resolution, where
    // fitting to the casters would change the texel size from frame to frame.
    Vector2 lower(-0.5f * extent, -0.5f * extent), upper(0.5f * extent, 0.5f * extent);
    if (!bFixedResolution)
    {
        Vector2 casterMin(casterCorners[0].x, casterCorners[0].y), casterMax = casterMin;
        Vector2 sliceMin(sliceCorners[0].x, sliceCorners[0].y), sliceMax = sliceMin;
        for (int i = 0; i < 8; ++i)
        {
            casterMin = Vector2(std::min(casterMin.x, casterCorners[i].x), std::min(casterMin.y, casterCorners[i].y));
            casterMax = Vector2(std::max(casterMax.x, casterCorners[i].x), std::max(casterMax.y, casterCorners[i].y));
            sliceMin = Vector2(std::min(sliceMin.x, sliceCorners[i].x), std::min(sliceMin.y, sliceCorners[i].y));
            sliceMax = Vector2(std::max(sliceMax.x, sliceCorners[i].x), std::max(sliceMax.y, sliceCorners[i].y));
        }
        // The overlap of the two rectangles is enough: with parallel rays, a part of the slice
        // outside the casters' rectangle receives no shadow, and a caster outside the slice's
        // throws none into it. Casters at x 0 to 10 and a slice at 4 to 30 give 4 to 10.
        lower = Vector2(std::max(casterMin.x, sliceMin.x), std::max(casterMin.y, sliceMin.y));
        upper = Vector2(std::min(casterMax.x, sliceMax.x), std::min(casterMax.y, sliceMax.y));
    }
    float zMin = -sliceCorners[0].z, zMax = -sliceCorners[0].z;
    for (int i = 0; i < 8; ++i)
    {
        // Casters extend the range only towards the light. One between the light and the slice
        // must be in the map, while one beyond the slice cannot shadow it. Slice depths 150 to 170
        // and caster depths 120 to 200 give 120 to 170.
        zMin = std::min({zMin, -sliceCorners[i].z, -casterCorners[i].z});
        zMax = std::max(zMax, -sliceCorners[i].z);
    }
    const float span = zMax - zMin;
    // A tenth of the span at each end, and never less than 0.1, so that a flat scene still gets a
    // range with depth. A span of 50 from 120 to 170 becomes 115 to 175.
    const float margin = span >= 1.0f ? 0.1f * span : 0.1f;
    shadow.aProjMatrices[cascade].CreateOrtho(lower, upper, zMin - margin, zMax + margin);
    // Read from right to left: world to light space, to clip space, to texture space.
    // DrawShadowReceiver later puts the model matrix on the right.
    shadow.aShadowMatrices[cascade] = shadow.aBiasMatrices[cascade] * shadow.aProjMatrices[cascade] * view;
    // DrawShadowCaster culls against this frustum, so it must match the matrices just stored.
    shadow.aLightFrustums[cascade].Setup(view, shadow.aProjMatrices[cascade]);
    return true;
}

} // namespace Quarrion::EngineCore
