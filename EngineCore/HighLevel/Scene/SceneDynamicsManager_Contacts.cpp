/*
 * Turns touching geometry pairs into contact joints during a simulation step, and answers segment
 * casts against the static collision meshes. The near callback merges the settings of the two
 * bodies' controllers into one surface and makes a joint per contact in the current world and
 * joint group. The casts share a single ray geometry, pRay: a cast aims it, rejects records by
 * bounding box, collides it with the rest, then parks it again with ResetRay so that the step
 * ignores it. Because that ray is shared, one cast must finish before another begins.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNConversions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <ode/ode.h>

#include <algorithm>
#include <type_traits>

namespace Quarrion::EngineCore
{

using namespace DYNConversions;

static_assert(std::is_same_v<dReal, double>, "the ray boxes are passed as doubles");

namespace
{

// Contact points used per touching pair.
constexpr int kMaxContactsPerPair = 16;

// The intervals must meet on all three axes. For x ranges 0..2 and 2..5, 0 <= 5 and 2 <= 2 both
// hold, so the pair goes on to the exact test. A NaN bound fails its comparison and counts as no
// overlap.
bool BoxesOverlap(const dReal a[6], const dReal b[6])
{
    // ODE's boxes are (min x, max x, min y, max y, min z, max z); touching counts.
    return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5];
}

// The material drawing one subset of a collider's shape; null when the object is no
// shape, has no mesh instance, or the subset's slot is past the list or empty.
const GFXMaterial* FindSubsetMaterial(const Object* object, uint32_t subset)
{
    if (!object || !(object->GetType() & Object::kTypeShape))
        return nullptr;
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    // The subset index is used directly as the material slot, so the instance's materials must
    // stay in subset order.
    return instance && subset < instance->GetMaterialCount() ? instance->GetMaterial(subset) : nullptr;
}

} // namespace

// ODE calls this for pairs whose bounds are near, and dCollide then finds out whether they touch.
// The world and joint group must be set for the whole pass, as the data argument is ignored.
void SceneDynamicsManager::ODENearCollisionCallback(void* /*data*/, dxGeom* g1, dxGeom* g2)
{
    if (!pODECurrentWorld || !pODECurrentJointGroup)
        return;
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    // Bodies linked by a real joint get no contacts, which would fight the joint where their
    // shapes overlap. Contact joints are left out of the test, or the first contact between two
    // bodies would suppress those of their other geometries.
    if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
        return;
    // The cast is unchecked: a body's user data must be its DYNController or null. A body with
    // null is treated below like static geometry.
    auto* c1 = b1 ? static_cast<DYNController*>(dBodyGetData(b1)) : nullptr;
    auto* c2 = b2 ? static_cast<DYNController*>(dBodyGetData(b2)) : nullptr;

    dSurfaceParameters surface{};
    // These bits decide which fields ODE reads: bounce and bounce_vel, then soft_cfm.
    // dContactApprox1 makes mu a coefficient scaled by the normal force instead of a fixed force
    // limit.
    surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
    if (c1 && c2)
    {
        if (c1->IsIdle() && c2->IsIdle())
            return;
        // Minimum and maximum give the same result whichever geometry ODE passes first. Frictions
        // 0.2 and 0.8 give mu 0.2, while bounces 0.1 and 0.5 give 0.5.
        surface.mu = std::min(c1->GetFriction(), c2->GetFriction());
        surface.bounce = std::max(c1->GetBounce(), c2->GetBounce());
        surface.bounce_vel = std::min(c1->GetBounceThreshold(), c2->GetBounceThreshold());
        surface.soft_cfm = std::max(c1->GetSoftness(), c2->GetSoftness());
    }
    else if (c1 || c2)
    {
        const DYNController* c = c1 ? c1 : c2;
        if (c->IsIdle())
            return;
        surface.mu = c->GetFriction();
        surface.bounce = c->GetBounce();
        surface.bounce_vel = c->GetBounceThreshold();
        surface.soft_cfm = c->GetSoftness();
    }
    else
        return; // static geometry never collides with static geometry

    dContactGeom contacts[kMaxContactsPerPair];
    const int count = dCollide(g1, g2, kMaxContactsPerPair, contacts, sizeof(dContactGeom));
    // A body whose dynamics are off acts as immovable world geometry in its contacts.
    dBodyID attached1 = c1 && c1->HasFlag(DYNController::kFlagDynamicsEnabled) ? b1 : nullptr;
    dBodyID attached2 = c2 && c2->HasFlag(DYNController::kFlagDynamicsEnabled) ? b2 : nullptr;
    for (int i = 0; i < count; ++i)
    {
        // A joint needs at least one body, so a pair with dynamics off on both sides gets none,
        // yet its collision times are still reset below.
        if (attached1 || attached2)
        {
            dContact contact{};
            contact.surface = surface;
            contact.geom = contacts[i];
            dJointID joint = dJointCreateContact(pODECurrentWorld, pODECurrentJointGroup, &contact);
            // The bodies keep the order of g1 and g2, since the contact normal is expressed
            // relative to that order. Null stands for the static world.
            dJointAttach(joint, attached1, attached2);
        }
        if (c1)
            c1->SetLastCollisionTime(0.0f);
        if (c2)
            c2->SetLastCollisionTime(0.0f);
    }
}

void SceneDynamicsManager::ResetRay()
{
    // The direction stays a unit vector even at rest, because ODE normalises whatever it is given.
    dGeomRaySet(pRay, 0, 0, 0, 0, 0, 1);
    dGeomRaySetLength(pRay, 0);
    // Casts collide the ray on purpose; the step's collision pass must never pair it.
    dGeomSetCategoryBits(pRay, 0);
    dGeomSetCollideBits(pRay, 0);
}

// Splits the segment into a unit direction and a reach: (0, 3, 4) becomes direction (0, 0.6, 0.8)
// and length 5. On false the ray has not been touched.
bool SceneDynamicsManager::AimRay(const Ray3& segment)
{
    const Vector3 d = segment.GetDirection();
    const float squaredLength = d.GetSquaredLength();
    // The negated comparisons below also refuse a NaN length. The squared one is stricter: a
    // length of 0.000005 passes the first, but its square, 2.5e-11, fails the second.
    const float length = d.GetLength();
    // A segment too short for a direction reports no hit.
    if (!(length > 1e-6f) || !(squaredLength > 1e-10f))
        return false;
    const Vector3 direction = d * (1.0f / length);
    dGeomRaySet(pRay, segment.origin.x, segment.origin.y, segment.origin.z, direction.x, direction.y, direction.z);
    dGeomRaySetLength(pRay, length);
    return true;
}

// best goes in as the nearest distance so far and comes out lowered only when this record beats
// it; point and normal change along with it and are otherwise left alone.
bool SceneDynamicsManager::CollideRay(const ODEStaticGeom& record, const double rayBox[6], float& best,
                                      Vector3& point, Vector3& normal)
{
    if (!record.pGeom)
        return false;
    dReal box[6];
    dGeomGetAABB(record.pGeom, box);
    if (!BoxesOverlap(rayBox, box))
        return false;
    dContactGeom contacts[kMaxContactsPerPair];
    const int count = dCollide(pRay, record.pGeom, kMaxContactsPerPair, contacts, sizeof(dContactGeom));
    bool nearer = false;
    for (int i = 0; i < count; ++i)
    {
        // For a ray, ODE's contact depth is the distance from the ray's start to the hit.
        const float depth = static_cast<float>(contacts[i].depth);
        // Equal distances keep the earlier hit.
        if (depth < best)
        {
            best = depth;
            point = ToVector3(contacts[i].pos);
            normal = ToVector3(contacts[i].normal);
            nearer = true;
        }
    }
    return nearer;
}

// Stops at the first record that is hit, so the normal need not belong to the nearest surface.
// Direction and length go to ODE as given, without AimRay's check for short segments.
bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction,
                                                           float length, Vector3& normal)
{
    if (!pRay)
        return false;
    dGeomRaySet(pRay, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
    dGeomRaySetLength(pRay, length);
    dReal rayBox[6];
    dGeomGetAABB(pRay, rayBox);
    bool hit = false;
    for (uint32_t i = 0; i < hObjectStaticGeoms.GetCount() && !hit; ++i)
    {
        const ODEStaticGeom* record = *hObjectStaticGeoms.GetAt(i);
        if (!record || !record->pGeom)
            continue;
        dReal box[6];
        dGeomGetAABB(record->pGeom, box);
        if (!BoxesOverlap(rayBox, box))
            continue;
        // Any one contact will do.
        dContactGeom contact;
        if (dCollide(pRay, record->pGeom, 1 | CONTACTS_UNIMPORTANT, &contact, sizeof(dContactGeom)) > 0)
        {
            normal = ToVector3(contact.normal);
            hit = true;
        }
    }
    // The loop ends through its condition rather than a return, so hit and miss both park the ray
    // here.
    ResetRay();
    return hit;
}

// A null surfaceID accepts any record; otherwise a record whose material is missing or has another
// ID is passed over. A miss after aiming leaves distance at the maximum, while an early return
// leaves it unwritten.
const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::FindNearestHit(const StaticGeomTable& table,
                                                                               const Ray3& segment, Vector3& point,
                                                                               Vector3& normal, float& distance,
                                                                               const uint8_t* surfaceID)
{
    // AimRay comes last, so each early return finds the ray still parked and needs no ResetRay.
    if (!pRay || table.GetCount() == 0 || !AimRay(segment))
        return nullptr;
    dReal rayBox[6];
    dGeomGetAABB(pRay, rayBox);
    distance = Math_k_fMaxFloat;
    const ODEStaticGeom* hit = nullptr;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        const ODEStaticGeom* record = *table.GetAt(i);
        if (!record)
            continue;
        if (surfaceID)
        {
            const GFXMaterial* material = FindSubsetMaterial(record->pObject, record->iPartIndex);
            if (!material || material->GetSurfaceID() != *surfaceID)
                continue;
        }
        // distance carries the running best: records hit at 7, 4 and 6 leave 4, with the second
        // record as the hit.
        if (CollideRay(*record, rayBox, distance, point, normal))
            hit = record;
    }
    ResetRay();
    return hit;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeom(const Ray3& segment, Object*& object, Vector3& point,
                                                       Vector3& normal, float& distance, uint8_t& surfaceID)
{
    const ODEStaticGeom* hit = FindNearestHit(hObjectStaticGeoms, segment, point, normal, distance, nullptr);
    if (!hit)
        return false;
    // The object is handed out without a new reference.
    object = hit->pObject;
    const GFXMaterial* material = FindSubsetMaterial(hit->pObject, hit->iPartIndex);
    surfaceID = material ? material->GetSurfaceID() : 0;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& segment, Object*& object,
                                                                    Vector3& point, Vector3& normal,
                                                                    float& distance, uint8_t surfaceID)
{
    // The filter works inside the search, so a nearer surface with another ID does not hide the
    // wanted one.
    const ODEStaticGeom* hit = FindNearestHit(hObjectStaticGeoms, segment, point, normal, distance, &surfaceID);
    if (!hit)
        return false;
    object = hit->pObject;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnTerrainStaticGeom(const Ray3& segment, uint32_t& chunk, Vector3& point,
                                                        Vector3& normal, float& distance, uint8_t& surfaceID)
{
    const ODEStaticGeom* hit = FindNearestHit(hTerrainStaticGeoms, segment, point, normal, distance, nullptr);
    if (!hit)
        return false;
    // Terrain records keep their chunk number in iPartIndex.
    chunk = hit->iPartIndex;
    surfaceID = 0;
    return true;
}

} // namespace Quarrion::EngineCore
