#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// A hit nearer than 0.05 to the ray's origin is never picked (squared distance).
constexpr float kPickNearestSquaredDistance = 0.0025f;
constexpr float kPickLightRadius = 0.2f;
constexpr float kPickGroupRadius = 0.1f;
constexpr float kPickCameraRadius = 0.5f;
constexpr float kPickProjectorEdgeRadius = 0.1f;
// Dummies and sfx objects keep a constant size on screen.
constexpr float kPickHelperRadiusPerDistance = 0.025f;
constexpr float kPickHelperSmallestRadius = 0.001f;
// With nothing under the mouse the picked point lies this far ahead of the camera.
constexpr float kPickEmptyPointDistance = 10.0f;
constexpr uint8_t kSensorShapeCylinder = 3;

// The nearest accepted hit so far; among equal distances the first one stays.
struct PickBest
{
    float fSquaredDistance = Math_k_fMaxFloat;
    Object* pObject = nullptr;

    void Consider(bool hit, float squaredDistance, Object* object)
    {
        if (hit && squaredDistance > kPickNearestSquaredDistance && squaredDistance < fSquaredDistance)
        {
            fSquaredDistance = squaredDistance;
            pObject = object;
        }
    }
};
} // namespace

bool SceneEditionManager::IsObjectKindPickable(uint32_t kind) const
{
    const uint32_t filter = eSelectionFilter;
    switch (kind)
    {
    case Object::kTypeShape:
        return filter == kSelectionFilterAll || filter == kSelectionFilterShapes || filter == kSelectionFilterNavigationNodes ||
               filter == kSelectionFilterTerrainChunks || filter == kSelectionFilterRoadPoints ||
               filter == kSelectionFilterMeshFaces;
    case Object::kTypeLight: return filter == kSelectionFilterAll || filter == kSelectionFilterLights;
    case Object::kTypeSensor: return filter == kSelectionFilterAll || filter == kSelectionFilterSensors;
    case Object::kTypeGroup: return filter == kSelectionFilterAll || filter == kSelectionFilterGroups;
    case Object::kTypeSfx: return filter == kSelectionFilterAll || filter == kSelectionFilterSfx;
    case Object::kTypeCamera: return filter == kSelectionFilterAll || filter == kSelectionFilterCameras;
    case Object::kTypeProjector: return filter == kSelectionFilterAll || filter > kSelectionFilterMeshFaces;
    case Object::kTypeDummy: return filter == kSelectionFilterAll;
    default: return false;
    }
}

bool SceneEditionManager::IsObjectOnFrozenLayer(const Object* object) const
{
    // A layer index past the list names no layer, so nothing freezes the object.
    return GetLayerFreeze(GetObjectLayer(object));
}

bool SceneEditionManager::IsObjectPickable(const Object* object) const
{
    return object && TestObjectVisibility(object) && object != pScene->GetActiveCamera() && !IsObjectOnFrozenLayer(object);
}

void SceneEditionManager::ComputePickedObject()
{
    const Ray3 ray = oMouseRay;
    const Vector3 direction = ray.GetDirection().GetNormalized();
    const Object* camera = pScene ? pScene->GetActiveCamera() : nullptr;
    PickBest best;
    if (pScene)
    {
        Array<Object*> candidates;
        pScene->SearchCollidingObjects(Object::kTypeAny, ray, candidates);
        for (uint32_t i = 0; i < candidates.GetCount(); ++i)
        {
            Object* object = candidates[i];
            if (IsObjectPickable(object))
                PickObjectVolumes(*object, camera, best.fSquaredDistance, best.pObject);
        }
        candidates.RemoveAll(true);
    }

    // The terrain, whatever the filter: a nearer hit there leaves no object picked.
    iPickedTerrainChunk = kNone;
    bool terrainHit = false;
    const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    float terrainDistance = 0.0f;
    if (terrain && terrain->SearchNearestActiveNodeIntersection(ray, &terrainDistance) &&
        terrainDistance > kPickNearestSquaredDistance && terrainDistance < best.fSquaredDistance)
    {
        const Vector3 point = ray.origin + direction * std::sqrt(terrainDistance);
        uint32_t chunk = kNone;
        if (terrain->GetNearestChunk(chunk, point))
            iPickedTerrainChunk = chunk;
        best.pObject = nullptr;
        best.fSquaredDistance = terrainDistance;
        terrainHit = true;
    }

    pPickedObject = best.pObject;
    if (pPickedObject || terrainHit)
        vPickedPoint = ray.origin + direction * std::sqrt(best.fSquaredDistance);
    else if (camera)
        vPickedPoint = camera->ComputeGlobalTranslation() + direction * kPickEmptyPointDistance;

    pPickedMaterial = nullptr;
    iPickedMeshSubset = kNone;
    const ObjectShapeAttributes* shape = pPickedObject ? pPickedObject->GetShapeAttributes() : nullptr;
    // The face keeps its last value when this query misses.
    if (shape && shape->SearchNearestIntersectingMeshSubset(ray, iPickedMeshSubset, nullptr, &iPickedMeshFace))
    {
        const GFXMeshInstance* instance = shape->GetMeshInstance();
        if (instance && iPickedMeshSubset < instance->GetMaterialCount())
            pPickedMaterial = instance->GetMaterial(iPickedMeshSubset);
    }
}

void SceneEditionManager::PickObjectVolumes(Object& object, const Object* camera, float& bestDistance,
                                            Object*& bestObject) const
{
    PickBest best{bestDistance, bestObject};
    const Ray3& ray = oMouseRay;
    const Vector3 position = object.ComputeGlobalTranslation();
    float distance = 0.0f;
    // Each test writes distance; it is read here only once the test has run.
    auto consider = [&](bool hit) { best.Consider(hit, distance, &object); };

    if (IsObjectKindPickable(Object::kTypeShape))
        if (const ObjectShapeAttributes* shape = object.GetShapeAttributes())
        {
            uint32_t subset = 0;
            const bool hit = shape->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr);
            consider(hit);
        }

    // The cylinder tests below meet the whole line through the ray and give the squared
    // distance from the ray's origin to the cylinder's centre, not to the surface: a
    // light's or a projector edge's cylinder is ranked by its centre. Every object
    // tested here has already had its bounding sphere crossed by the segment itself,
    // and these cylinders are thin, so the centre stands close enough to the hit.
    if (IsObjectKindPickable(Object::kTypeLight))
        if (const ObjectLightAttributes* light = object.GetLightAttributes())
        {
            if (light->GetType() == ObjectLightAttributes::kLightTypePoint)
                consider(ray.Intersect(Sphere(position, kPickLightRadius), distance));
            else if (light->GetType() == ObjectLightAttributes::kLightTypeDirectional)
            {
                const Vector3 axis = ComputeObjectWorldAxis(object, 3).GetNormalized();
                consider(ray.Intersect(Cylinder(position, position - axis, kPickLightRadius), distance));
            }
        }

    if (IsObjectKindPickable(Object::kTypeSensor))
        if (const ObjectSensorAttributes* sensors = object.GetSensorAttributes())
        {
            const Quaternion rotation = ComputeObjectWorldRotation(object);
            for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i)
            {
                switch (sensors->GetSensorAt(i).iShapeType)
                {
                case ObjectSensorAttributes::kShapeTypeBox:
                {
                    // The box is tested in the object's frame: the segment is moved and
                    // turned into it.
                    const Ray3 local(rotation.TransformVector(ray.origin - position), rotation.TransformVector(ray.end - position));
                    consider(local.Intersect(sensors->GetSensorLocalBoxScaledAt(i), distance));
                    break;
                }
                case kSensorShapeCylinder:
                    consider(ray.Intersect(sensors->GetSensorCylinderAt(i), distance));
                    break;
                case ObjectSensorAttributes::kShapeTypeSphere:
                    consider(ray.Intersect(sensors->GetSensorSphereAt(i), distance));
                    break;
                default: break;
                }
            }
        }

    if (IsObjectKindPickable(Object::kTypeGroup) && object.GetGroupAttributes())
        consider(ray.Intersect(Sphere(position, kPickGroupRadius), distance));

    // Dummies and sfx objects are sized from the camera's distance: without a camera
    // they have no size and are not tested.
    const bool isDummy = object.GetType() == Object::kTypeDummy && IsObjectKindPickable(Object::kTypeDummy);
    const bool isSfx = object.GetSfxAttributes() && IsObjectKindPickable(Object::kTypeSfx);
    if (camera && (isDummy || isSfx))
    {
        const float radius = std::max(kPickHelperRadiusPerDistance * (camera->ComputeGlobalTranslation() - position).GetLength(),
                                      kPickHelperSmallestRadius);
        const Sphere sphere(object.GetBoundingBox().GetCenter(), radius);
        consider(ray.Intersect(sphere, distance));
    }

    if (IsObjectKindPickable(Object::kTypeCamera) && object.GetCameraAttributes())
        consider(ray.Intersect(Sphere(position, kPickCameraRadius), distance));

    if (IsObjectKindPickable(Object::kTypeProjector))
        if (const ObjectProjectorAttributes* projector = object.GetProjectorAttributes())
        {
            Vector3 corners[8];
            bool defined[8];
            ComputeFrustumCorners(projector->GetFrustum(), corners, defined);
            // An edge with an undefined corner is skipped, as its gizmo does not draw it.
            for (const auto& edge : kFrustumEdgeCorners)
                if (defined[edge[0]] && defined[edge[1]])
                {
                    const Cylinder cylinder(corners[edge[0]], corners[edge[1]], kPickProjectorEdgeRadius);
                    consider(ray.Intersect(cylinder, distance));
                }
        }

    bestDistance = best.fSquaredDistance;
    bestObject = best.pObject;
}

} // namespace Quarrion::EngineCore
