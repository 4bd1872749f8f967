// Scene queries: objects met by rays, spheres, objects and frustums, ray casts on
// meshes and sensors, counts, names, referenced resources and models, and the sphere
// around the scene. Every walk goes through SceneObjectIterator.
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/HighLevel/Scene/SceneSensorTests.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Compares squared lengths, so no square root is needed. The test is strict, so spheres that only
// touch do not overlap: radii 1 and 2 with centres 3 apart give 9 < 9, which is false. Two spheres
// of radius 0 at the same point do not overlap either.
bool SpheresOverlap(const Sphere& a, const Sphere& b)
{
    const Vector3 d = a.center - b.center;
    const float reach = a.radius + b.radius;
    return d.GetSquaredLength() < reach * reach;
}

String ToLower(const String& text)
{
    String lower;
    const char* buffer = text.GetBuffer();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and a plain char above 127 may be negative.
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(buffer[i])));
    return lower;
}

bool BeginsWith(const char* name, const char* text)
{
    // strncmp stops at the end of the name, so a name shorter than the text fails without being
    // read past its terminator. Case is the caller's concern: both strings arrive already folded
    // when case is to be ignored.
    return std::strncmp(name, text, std::strlen(text)) == 0;
}

bool Contains(const char* name, const char* text)
{
    return std::strstr(name, text) != nullptr;
}

using NameTest = bool (*)(const char* name, const char* text);

// Appends the objects of the mask whose name passes the test.
bool SearchObjectsByName(const Scene& scene, uint32_t mask, const String& text, Array<Object*>& objects,
                         bool caseSensitive, NameTest test)
{
    // Both name tests accept any name for an empty text, so without this exit an empty search
    // would return every named object of the mask.
    if (text.IsEmpty())
        return false;
    // The wanted text is folded once here and each name in the loop, so a search that ignores case
    // compares lower case with lower case.
    const String wanted = caseSensitive ? text : ToLower(text);
    bool found = false;
    SceneObjectIterator iterator(&scene);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        // Objects without edition data have no name to test and are passed over before the name is
        // asked for.
        if (!object->GetEditionData())
            continue;
        const String name = caseSensitive ? String(object->GetEditionName()) : ToLower(String(object->GetEditionName()));
        if (test(name.GetBuffer(), wanted.GetBuffer()))
        {
            // Matches are appended. The array is neither cleared first nor checked for duplicates,
            // so a caller that reuses it keeps the earlier entries.
            objects.Add(object);
            found = true;
        }
    }
    return found;
}

// Removes every entry whose name is not empty and fails the test; entries are tested
// once each, in list order.
template <typename T, typename GetName>
void FilterByName(Array<T>& list, const String& text, bool caseSensitive, NameTest test, GetName getName)
{
    const String wanted = caseSensitive ? text : ToLower(text);
    uint32_t i = 0;
    while (i < list.GetCount())
    {
        const String name = caseSensitive ? getName(list[i]) : ToLower(getName(list[i]));
        // After a removal the index stays, because the next entry has moved into the slot;
        // stepping on would skip it. The count is read again on every turn for the same reason.
        if (!name.IsEmpty() && !test(name.GetBuffer(), wanted.GetBuffer()))
            list.RemoveAt(i, 1);
        else
            ++i;
    }
}

String GetReferenceName(const ResourceRef& reference)
{
    return reference.sName;
}

String GetModelName(ObjectModel* model)
{
    // A null model yields an empty name, which FilterByName keeps, so null entries survive the
    // filter instead of being dereferenced.
    return model ? model->GetName() : String();
}

// Appends a texture of the settings unless the list holds it already.
bool AddTextureReference(const GFXTexture* texture, Array<ResourceRef>& references, bool onlyModified)
{
    // A null texture stands for an unused slot and adds nothing, so callers can pass their
    // pointers without testing them.
    if (!texture || (onlyModified && !texture->HasBeenModified()))
        return false;
    ResourceRef reference(static_cast<unsigned char>(Resource::kTypeTexture), texture->GetName());
    for (const ResourceRef& present : references)
        if (present == reference)
            return false;
    // A failed insertion returns the invalid index and counts as nothing added, so the callers'
    // result stays false.
    return references.Add(reference) != Array<ResourceRef>::kInvalidIndex;
}
} // namespace

// ---------------------------------------------------------------------------------
// Geometric searches

bool Scene::SearchCollidingObjects(uint32_t mask, const Ray3& ray, Array<Object*>& objects) const
{
    bool found = false;
    // The query is built once from the ray and reused for every object. Only bounding spheres are
    // tested, so the result is a set of candidates that the ray may still miss; LaunchRay refines
    // it with the meshes.
    const Ray3SphereQuery query(ray);
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        if (query.Intersect(object->GetBoundingSphere()))
        {
            objects.Add(object);
            found = true;
        }
    }
    return found;
}

// Works in two steps: bounding spheres give the candidates, then the mesh subsets of each
// candidate give the nearest hit. The outputs are written only on success, so a miss leaves the
// caller's values as they were. The candidates live in the member aWorkList, so two calls must not
// overlap on one scene.
bool Scene::LaunchRay(uint32_t mask, const Ray3& ray, Object*& object, Vector3* point, Vector3* normal)
{
    // The search appends, so entries left from an earlier use would otherwise be tested as
    // candidates.
    aWorkList.RemoveAll(false);
    if (!SearchCollidingObjects(mask, ray, aWorkList))
        return false;
    // A hit counts only strictly within the segment.
    const Vector3 direction = ray.GetDirection();
    const float squaredLength = direction.GetSquaredLength();
    // Distances here are squared, and starting at the squared ray length rejects hits at or beyond
    // the end. For a ray of length 10 best starts at 100; a hit 6 units away gives 36 and is
    // taken, a later one at 8 units gives 64 and is refused, and one exactly at the end gives 100
    // < 100 and is refused too.
    float best = squaredLength;
    Object* result = nullptr;
    for (Object* candidate : aWorkList)
    {
        const ObjectShapeAttributes* shape = candidate->GetShapeAttributes();
        uint32_t subset = 0;
        float distance = 0.0f;
        // The order of the conditions matters: objects without shape attributes are dropped first,
        // and the distance is compared only after the mesh search has reported a hit.
        if (shape && shape->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr) && distance < best)
        {
            best = distance;
            result = candidate;
        }
    }
    aWorkList.RemoveAll(false);
    if (!result)
        return false;
    object = result;
    if (point)
    {
        // The root turns the squared distance back into a length along the unit direction: best =
        // 36 puts the point 6 units from the origin. The threshold keeps a nearly zero ray from
        // dividing by its length; the point is then the ray origin.
        const Vector3 unit = squaredLength > 1e-10f ? direction * (1.0f / std::sqrt(squaredLength)) : Vector3();
        *point = ray.origin + unit * std::sqrt(best);
    }
    if (normal)
        *normal = Vector3(0.0f, 1.0f, 0.0f);
    return true;
}

bool Scene::SearchCollidingObjects(uint32_t mask, const Sphere& sphere, Array<Object*>& objects) const
{
    bool found = false;
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        // Uses the strict test of SpheresOverlap, so an object that only touches the sphere is not
        // reported.
        if (SpheresOverlap(object->GetBoundingSphere(), sphere))
        {
            objects.Add(object);
            found = true;
        }
    }
    return found;
}

bool Scene::SearchCollidingObjects(uint32_t mask, const Object& object, Array<Object*>& objects) const
{
    // Only the bounding sphere of the object is used. The object itself is not excluded, so it
    // appears in its own result when the walk meets it and its radius is above 0.
    return SearchCollidingObjects(mask, object.GetBoundingSphere(), objects);
}

bool Scene::SearchAllObjectsInFrustum(uint32_t mask, const Frustum& frustum, Array<Object*>& objects) const
{
    bool matched = false;
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        // The result says that the mask matched some object, not that one lies in the frustum. A
        // caller that needs the latter must look at the array.
        matched = true;
        if (object->IsInFrustum(frustum))
            objects.Add(object);
    }
    return matched;
}

bool Scene::SearchAllObjects(uint32_t mask, Array<Object*>& objects) const
{
    bool found = false;
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        objects.Add(object);
        found = true;
    }
    return found;
}

// ---------------------------------------------------------------------------------
// Ray casts

namespace
{
// The sensor IDs a first-hit search accepts, and whether it reports the hit's ID.
struct SensorIDRange
{
    // Both bounds are inclusive. A range whose lowest value is above its highest accepts no
    // sensor.
    uint8_t iLowest;
    uint8_t iHighest;
};

bool SearchFirstHitSensor(const Scene& scene, const Ray3& ray, const SensorIDRange& range, Object*& object,
                          float& distance, uint8_t& sensorID)
{
    // The outputs are reset before the walk, so a miss leaves null, FLT_MAX and 0. FLT_MAX also
    // lets the first hit win the comparison below.
    object = nullptr;
    distance = FLT_MAX;
    sensorID = 0;
    const Ray3SphereQuery query(ray);
    SceneObjectIterator iterator(&scene);
    for (Object* candidate = iterator.GetFirstObject(Object::kTypeSensor); candidate;
         candidate = iterator.GetNextObject())
    {
        float entry = 0.0f;
        // Skips inactive objects and those whose bounding sphere is entered no nearer than the
        // best hit so far: with a hit at 5, a sphere entered at 7 is not examined. This relies on
        // the sphere enclosing the object's sensors. The negated form also refuses an entry that
        // is not a number.
        if (!candidate->IsActive() || !query.Intersect(candidate->GetBoundingSphere(), entry) || !(entry < distance))
            continue;
        const ObjectSensorAttributes* sensors = candidate->GetSensorAttributes();
        for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i)
        {
            const ObjectSensorAttributes::Sensor& sensor = sensors->GetSensorAt(i);
            if (!SceneSensorTests::TakesPart(sensor) || sensor.iID < range.iLowest || sensor.iID > range.iHighest)
                continue;
            float hit = 0.0f;
            bool touched = false;
            // A sphere is tested with the ray as given. Any shape type other than sphere and box
            // leaves touched false and so is never hit.
            if (sensor.iShapeType == ObjectSensorAttributes::kShapeTypeSphere)
                touched = ray.Intersect(sensors->GetSensorSphereAt(i), hit);
            else if (sensor.iShapeType == ObjectSensorAttributes::kShapeTypeBox)
            {
                // For a box both ends of the ray are taken into the object's space, so the test
                // runs against the sensor's local box instead of a rotated one.
                const Ray3 local(SceneSensorTests::ToObjectSpace(*candidate, ray.origin),
                                 SceneSensorTests::ToObjectSpace(*candidate, ray.end));
                touched = local.Intersect(sensors->GetSensorLocalBoxScaledAt(i), hit);
            }
            // The comparison is strict, so of two sensors at the same distance the one met first
            // is kept. Object, distance and ID change together and describe the same hit.
            if (touched && hit < distance)
            {
                object = candidate;
                distance = hit;
                sensorID = sensor.iID;
            }
        }
    }
    return object != nullptr;
}
} // namespace

bool Scene::GetFirstHitSensorObject(const Ray3& ray, Object*& object, float& distance, uint8_t& sensorID) const
{
    // The range 0 to 0xFF covers every value of an 8-bit ID, so the ID excludes no sensor here.
    return SearchFirstHitSensor(*this, ray, SensorIDRange{0, 0xFF}, object, distance, sensorID);
}

bool Scene::GetFirstHitSensorObjectWithID(const Ray3& ray, Object*& object, float& distance, uint8_t sensorID) const
{
    // With both bounds equal, any hit has the requested ID, so the reported one carries no news
    // and is dropped.
    uint8_t ignored = 0;
    return SearchFirstHitSensor(*this, ray, SensorIDRange{sensorID, sensorID}, object, distance, ignored);
}

bool Scene::GetFirstHitSensorObjectWithIDInRange(const Ray3& ray, Object*& object, float& distance,
                                                 uint8_t& sensorID, uint8_t lowestID, uint8_t highestID) const
{
    return SearchFirstHitSensor(*this, ray, SensorIDRange{lowestID, highestID}, object, distance, sensorID);
}

// ---------------------------------------------------------------------------------
// Counts

bool Scene::ContainsObjectsOfType(uint32_t mask) const
{
    SceneObjectIterator iterator(this);
    // Stops at the first match, which makes it cheaper than comparing SearchObjectCount with 0.
    return iterator.GetFirstObject(mask) != nullptr;
}

uint32_t Scene::SearchObjectCount(uint32_t mask) const
{
    uint32_t count = 0;
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        ++count;
    return count;
}

uint32_t Scene::SearchTemporaryObjectCount(uint32_t mask) const
{
    uint32_t count = 0;
    SceneObjectIterator iterator(this);
    // Either mark is enough: the temporary flag or the runtime bit in the ID. An object with both
    // is counted once.
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        if ((object->GetFlags() & Object::kFlagTemporary) || (object->GetID() & kRuntimeIDBit))
            ++count;
    return count;
}

uint32_t Scene::SearchSaveableObjectCount(uint32_t mask) const
{
    uint32_t count = 0;
    SceneObjectIterator iterator(this);
    // All three conditions must hold: not temporary, no parent and no runtime ID. A lasting object
    // with a parent is counted neither here nor as temporary, so the two counts need not add up to
    // SearchObjectCount.
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        if (!(object->GetFlags() & (Object::kFlagTemporary | Object::kFlagHasParent)) &&
            !(object->GetID() & kRuntimeIDBit))
            ++count;
    return count;
}

uint32_t Scene::SearchInGroupObjectCount(uint32_t mask) const
{
    uint32_t count = 0;
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        if (object->GetFlags() & Object::kFlagHasParent)
            ++count;
    return count;
}

// Makes two passes: the first averages the centres of the objects, the second grows a sphere from
// that point over their extents. As the sphere is recentred at each step, the result can depend on
// the order of the walk.
Sphere Scene::ComputeBoundingSphere(uint32_t mask, bool withoutCamera)
{
    // Brings the objects up to date before their bounding spheres are read; this is also why the
    // method is not const.
    UpdateAllObjects();
    Sphere result(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    Vector3 sum(0.0f, 0.0f, 0.0f);
    uint32_t taken = 0;
    SceneObjectIterator iterator(this);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        if (withoutCamera && object == pActiveCamera)
            continue;
        sum = sum + object->GetBoundingSphere().center;
        ++taken;
    }
    // Avoids the division by zero below. With nothing to enclose the result is a sphere of radius
    // 0 at the origin.
    if (taken == 0)
        return result;
    result.center = sum * (1.0f / static_cast<float>(taken));
    // Starts the same iterator again for the second pass. The camera must be skipped here as in
    // the first pass, or it would enlarge a sphere whose start left it out.
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
    {
        if (withoutCamera && object == pActiveCamera)
            continue;
        const Sphere& sphere = object->GetBoundingSphere();
        // The corners lo and hi span the axis-aligned boxes around the object's sphere and around
        // the result so far.
        const Vector3 lo(std::min(sphere.center.x - sphere.radius, result.center.x - result.radius),
                         std::min(sphere.center.y - sphere.radius, result.center.y - result.radius),
                         std::min(sphere.center.z - sphere.radius, result.center.z - result.radius));
        const Vector3 hi(std::max(sphere.center.x + sphere.radius, result.center.x + result.radius),
                         std::max(sphere.center.y + sphere.radius, result.center.y + result.radius),
                         std::max(sphere.center.z + sphere.radius, result.center.z + result.radius));
        // The new centre is the middle of the box and the radius its largest half side. With
        // spheres of radius 1 at x = -4 and x = 4 the start is 0; the first gives x from -5 to 0,
        // so centre -2.5 and radius 2.5, and the second gives -5 to 5, so centre 0 and radius 5.
        result.center = (lo + hi) * 0.5f;
        result.radius = std::max({std::fabs(result.center.x - lo.x), std::fabs(result.center.y - lo.y),
                                  std::fabs(result.center.z - lo.z)});
    }
    return result;
}

// ---------------------------------------------------------------------------------
// Names

Object* Scene::SearchObjectWithName(uint32_t mask, const String& name) const
{
    SceneObjectIterator iterator(this);
    // The match is exact and case-sensitive. When several objects share the name, the first in
    // walk order is returned.
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        if (object->GetEditionData() && std::strcmp(object->GetEditionName(), name.GetBuffer()) == 0)
            return object;
    return nullptr;
}

bool Scene::SearchObjectsWitchNameBeginsWith(uint32_t mask, const String& text, Array<Object*>& objects,
                                             bool caseSensitive) const
{
    return SearchObjectsByName(*this, mask, text, objects, caseSensitive, &BeginsWith);
}

bool Scene::SearchObjectsWitchNameContains(uint32_t mask, const String& text, Array<Object*>& objects,
                                           bool caseSensitive) const
{
    return SearchObjectsByName(*this, mask, text, objects, caseSensitive, &Contains);
}

// ---------------------------------------------------------------------------------
// Referenced resources and models

bool Scene::SearchReferencedResources(uint32_t mask, Resource::Type type, Array<ResourceRef>& references,
                                      bool onlyModified, bool skipModels, bool skipTerrain) const
{
    bool added = false;
    SceneObjectIterator iterator(this);
    // The operator |= evaluates its right side even when added is already true. A short-circuiting
    // || would stop gathering after the first source that adds something.
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        added |= object->SearchReferencedResources(type, references, onlyModified, skipModels);
    if (pSoundManager)
        added |= pSoundManager->SearchReferencedResources(type, references, onlyModified);
    // The scene's own background and sky box references are textures, so they matter only when
    // textures or all types are asked for.
    if (type == Resource::kTypeTexture || type == Resource::kTypeAll)
    {
        added |= AddTextureReference(pBackgroundTexture, references, onlyModified);
        // Faces may share a texture; AddTextureReference then adds it once.
        for (SkyBoxFace face : {kSkyBoxNegativeX, kSkyBoxPositiveX, kSkyBoxNegativeY, kSkyBoxPositiveY,
                                kSkyBoxNegativeZ, kSkyBoxPositiveZ})
            added |= AddTextureReference(aSkyBoxTextures[face], references, onlyModified);
    }
    if (!skipTerrain && pTerrain)
        added |= pTerrain->SearchReferencedResources(type, references, onlyModified, skipModels);
    return added;
}

bool Scene::SearchReferencedResourcesWitchNameBeginsWith(uint32_t mask, Resource::Type type, const String& text,
                                                         Array<ResourceRef>& references, bool caseSensitive) const
{
    // The search runs before the text is tested, so with an empty text the call returns false but
    // leaves the gathered references in the list.
    if (!SearchReferencedResources(mask, type, references, false, false, false) || text.IsEmpty())
        return false;
    // The filter covers the whole list, including entries the caller had put there before. True
    // means that the search added references; the filter may still have removed them all.
    FilterByName(references, text, caseSensitive, &BeginsWith, &GetReferenceName);
    return true;
}

bool Scene::SearchReferencedResourcesWitchNameContains(uint32_t mask, Resource::Type type, const String& text,
                                                       Array<ResourceRef>& references, bool caseSensitive) const
{
    if (!SearchReferencedResources(mask, type, references, false, false, false) || text.IsEmpty())
        return false;
    FilterByName(references, text, caseSensitive, &Contains, &GetReferenceName);
    return true;
}

bool Scene::SearchReferencedObjectModels(uint32_t mask, Array<ObjectModel*>& models, bool terrainOnly) const
{
    bool added = false;
    // With terrainOnly set the objects are not walked and the mask serves only the terrain query,
    // which is made in both cases.
    if (!terrainOnly)
    {
        SceneObjectIterator iterator(this);
        for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
            added |= object->SearchReferencedObjectModels(mask, models);
    }
    if (pTerrain)
        added |= pTerrain->SearchReferencedObjectModels(mask, models);
    return added;
}

bool Scene::SearchReferencedObjectModelsWitchNameBeginsWith(uint32_t mask, const String& text,
                                                            Array<ObjectModel*>& models, bool caseSensitive) const
{
    // As with the resources, models are gathered first, so false for an empty text can leave an
    // unfiltered list.
    if (!SearchReferencedObjectModels(mask, models, false) || text.IsEmpty())
        return false;
    FilterByName(models, text, caseSensitive, &BeginsWith, &GetModelName);
    return true;
}

bool Scene::SearchReferencedObjectModelsWitchNameContains(uint32_t mask, const String& text,
                                                          Array<ObjectModel*>& models, bool caseSensitive) const
{
    if (!SearchReferencedObjectModels(mask, models, false) || text.IsEmpty())
        return false;
    // Removes pointers from the list only; the models themselves are not touched. Null entries
    // stay, since their name is empty.
    FilterByName(models, text, caseSensitive, &Contains, &GetModelName);
    return true;
}

} // namespace Quarrion::EngineCore
