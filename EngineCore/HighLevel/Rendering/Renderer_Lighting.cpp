// Dynamic lights and texture projectors of the next draw: the renderer picks, among
// the lights and projectors of the camera pass's display lists, those that may reach
// a shape's subset or a world box, and hands them to the device.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

// Light flags read here (the list's own flags, dynamic and active, are tested when
// the light list is built).
constexpr uint32_t kLightOnlyParent = 0x8;
constexpr uint32_t kLightOnlyParentDescendants = 0x10;
constexpr uint32_t kLightNotShapes = 0x40;
constexpr uint32_t kLightNotTerrain = 0x80;
// Projector flags read here.
constexpr uint32_t kProjectorOnlyParent = 0x2;
constexpr uint32_t kProjectorOnlyParentDescendants = 0x4;
constexpr uint32_t kProjectorNotShapes = 0x8;
constexpr uint32_t kProjectorNotTerrain = 0x10;

// A byte scaled by a factor: 255 above 1, else truncated and clamped to 0..255.
uint32_t LightingFadeByte(uint32_t byte, float fade)
{
    // Byte 201 at fade 0.5 gives 100.5 and is truncated to 100, while byte 200 at fade 2 passes 1
    // and returns 255.
    const float product = float(byte) / 255.0f * fade;
    if (product > 1.0f)
        return 255;
    const float scaled = product * 255.0f;
    // The negated test also catches a NaN fade, so the conversion to an integer below works on
    // values between 0 and 255.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

// Scales all four channels, alpha included, by taking each byte down with its shift and putting
// the result back in the same place.
GFXColor LightingFadeColor(GFXColor color, float fade)
{
    const uint32_t rgba = color.GetRGBA();
    uint32_t faded = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
        faded |= LightingFadeByte((rgba >> shift) & 0xFF, fade) << shift;
    return GFXColor(faded);
}

// The lowest byte is alpha and does not count: 0x000000FF is black, and so is a light faded down
// until its three colour bytes truncate to 0.
bool LightingIsBlack(GFXColor color)
{
    return (color.GetRGBA() & 0xFFFFFF00u) == 0;
}

// True when ancestor is the object's parent, its parent's parent, and so on (never
// the object itself).
bool LightingIsStrictAncestor(const Object* ancestor, const Object* object)
{
    // A source without a parent ends up here with null, so its descendants-only rule rejects every
    // object.
    if (!ancestor)
        return false;
    for (const Object* parent = object->GetParent(); parent; parent = parent->GetParent())
        if (parent == ancestor)
            return true;
    return false;
}

// The parent rules shared by lights and projectors: only the parent, or only the
// parent's descendants.
bool LightingPassesParentRule(const Object* source, const Object* object, bool onlyParent, bool onlyDescendants)
{
    // Tested first, so it wins when both flags are set; the source's siblings and the parent's
    // deeper descendants are then rejected.
    if (onlyParent)
        return source->GetParent() == object;
    // The source's parent itself fails this rule; its children, the source's siblings among them,
    // and everything below them pass.
    if (onlyDescendants)
        return LightingIsStrictAncestor(source->GetParent(), object);
    return true;
}

Vector3 LightingUnit(const Vector3& v)
{
    // A vector shorter than about 1e-5 becomes zero instead of being divided by its length. In the
    // oriented box test such an axis yields dot products of 0, so with a range of 0 or more it
    // rejects nothing.
    const float squared = v.GetSquaredLength();
    return squared > 1e-10f ? v * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
}

// A point light of position light and range reaches the subset's box oriented by the
// object: no face plane of the box has the light beyond range on its outer side.
bool LightingReachesOrientedBox(const Object* object, const GFXMeshSubset* subset, const Vector3& light, float range)
{
    const Transform& transform = object->GetTransform();
    const Vector3 axes[3] = {LightingUnit(transform.ComputeGlobalXAxis()), LightingUnit(transform.ComputeGlobalYAxis()),
                             LightingUnit(transform.ComputeGlobalZAxis())};
    const Matrix44& matrix = transform.GetGlobalMatrix();
    // Two opposite corners are enough, since each of the six faces passes through one of them: the
    // maximum corner for the positive sides, the minimum for the negative ones.
    const Vector3 minimum = matrix.TransformVector34(subset->GetBoundingBoxMin());
    const Vector3 maximum = matrix.TransformVector34(subset->GetBoundingBoxMax());
    for (const Vector3& axis : axes)
    {
        // With a box from -1 to 1 and a light at x = 5, the distance past the face is 4, so a
        // range of 3 is rejected and a range of 4 passes. The test is per face, so a light off a
        // corner can pass while slightly out of range.
        if (axis.Dot(light - maximum) > range)
            return false;
        if (axis.Dot(minimum - light) > range)
            return false;
    }
    return true;
}

float LightingSquaredDistanceToBox(const Vector3& point, const Box& box)
{
    // An axis on which the point lies between the bounds adds nothing, so a point inside the box
    // gives 0. For a box from 0 to 10 on each axis, the point (13, 14, 5) gives 9 + 16 + 0 = 25.
    float squared = 0.0f;
    const float p[3] = {point.x, point.y, point.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        float outside = 0.0f;
        if (p[axis] < lo[axis])
            outside = lo[axis] - p[axis];
        else if (p[axis] > hi[axis])
            outside = p[axis] - hi[axis];
        squared += outside * outside;
    }
    return squared;
}

// The two boxes overlap unless, on some axis, their centres are further apart than
// half the sum of their sizes.
bool LightingBoxesOverlap(const Box& a, const Box& b)
{
    const Vector3 gap = a.GetCenter() - b.GetCenter();
    const Vector3 reach = a.GetHalfSize() + b.GetHalfSize();
    // Boxes that merely touch count as overlapping.
    return std::fabs(gap.x) <= reach.x && std::fabs(gap.y) <= reach.y && std::fabs(gap.z) <= reach.z;
}

} // namespace

// Fills the next free slot of aLights and hands it to the device. Once the slots are used up it
// returns false and the light is dropped; both SetupLighting methods ignore the result, so lights
// earlier in the list take precedence.
bool Renderer::AddLightRecord(Object* lightObject, GFXColor color)
{
    if (iLightCount >= kLightRecordCount)
        return false;
    const ObjectLightAttributes* light = lightObject->GetLightAttributes();
    GFXLight& record = aLights[iLightCount];
    record.eType = light->GetType() == ObjectLightAttributes::kLightTypeDirectional ? GFXLight::kLightTypeDirectional
                                                                                     : GFXLight::kLightTypePoint;
    record.oColor = color;
    if (record.eType == GFXLight::kLightTypeDirectional)
        record.vPositionOrDirection = LightingUnit(lightObject->GetTransform().ComputeGlobalZAxis() * -1.0f);
    else
    {
        record.vPositionOrDirection = lightObject->ComputeGlobalTranslation();
        // The record holds the reciprocal of the range, 0.05 for a range of 20; a range near zero
        // is stored as 0 to avoid the division.
        const float range = light->GetRange();
        record.fRange = std::fabs(range) < 1e-6f ? 0.0f : 1.0f / range;
    }
    pDevice->AddLight(&record);
    ++iLightCount;
    return true;
}

bool Renderer::SetupLighting(Object* object, const GFXMeshSubset* subset)
{
    // Only the renderer's own count restarts here. The device's lights are not cleared, so the
    // caller has to do that first, as PrepareEntry does with RemoveAllLights.
    iLightCount = 0;
    for (uint32_t i = 0; i < aLightList.GetCount(); ++i)
    {
        Object* lightObject = aLightList[i];
        const ObjectLightAttributes* light = lightObject->GetLightAttributes();
        // aLightFadeList runs parallel to aLightList: the same index must refer to the same light
        // in both.
        const GFXColor color = LightingFadeColor(light->GetColor(), aLightFadeList[i]);
        if (LightingIsBlack(color))
            continue;
        const uint32_t flags = light->GetFlags();
        if ((flags & kLightNotShapes) ||
            !LightingPassesParentRule(lightObject, object, (flags & kLightOnlyParent) != 0,
                                      (flags & kLightOnlyParentDescendants) != 0))
            continue;
        if (light->GetType() == ObjectLightAttributes::kLightTypePoint)
        {
            const Vector3 position = lightObject->ComputeGlobalTranslation();
            const float range = light->GetRange();
            const Sphere& sphere = object->GetBoundingSphere();
            const float distance = (position - sphere.center).GetLength();
            // Cheap rejection first: with a sphere radius of 5 and a range of 10, a light 16 away
            // is skipped.
            if (distance > sphere.radius + range)
                continue;
            // The finer box test runs only when the light falls short of the sphere's centre. In
            // the same example a light 8 away is accepted at once, and one 12 away must also reach
            // the subset's box.
            if (range < distance && subset && !LightingReachesOrientedBox(object, subset, position, range))
                continue;
        }
        else if (light->GetType() != ObjectLightAttributes::kLightTypeDirectional)
            continue;
        AddLightRecord(lightObject, color);
    }
    return true;
}

// The variant for a world box has no object to apply the parent rules to, and it measures the
// distance to the box itself instead of going through a bounding sphere.
bool Renderer::SetupLighting(const Box& box)
{
    iLightCount = 0;
    for (uint32_t i = 0; i < aLightList.GetCount(); ++i)
    {
        Object* lightObject = aLightList[i];
        const ObjectLightAttributes* light = lightObject->GetLightAttributes();
        const GFXColor color = LightingFadeColor(light->GetColor(), aLightFadeList[i]);
        if (LightingIsBlack(color) || (light->GetFlags() & kLightNotTerrain))
            continue;
        if (light->GetType() == ObjectLightAttributes::kLightTypePoint)
        {
            const float range = light->GetRange();
            // Both sides are squared, which saves a square root: a range of 10 accepts squared
            // distances up to 100.
            if (LightingSquaredDistanceToBox(lightObject->ComputeGlobalTranslation(), box) > range * range)
                continue;
        }
        else if (light->GetType() != ObjectLightAttributes::kLightTypeDirectional)
            continue;
        AddLightRecord(lightObject, color);
    }
    return true;
}

// The index must be valid in both aProjectorList and aProjectorFadeList. The result tells the
// caller whether the projector was handed to the device.
bool Renderer::AddProjectorIfReaching(uint32_t index, const Box& box)
{
    Object* projectorObject = aProjectorList[index];
    ObjectProjectorAttributes* projector = projectorObject->GetProjectorAttributes();
    // The box comparison is the cheaper test and stands first, so the frustum is consulted only
    // for projectors whose bounds overlap.
    if (!LightingBoxesOverlap(projectorObject->GetBoundingBox(), box) || !projector->GetFrustum().IntersectFast(box))
        return false;
    const uint32_t rgba = projector->GetColor().GetRGBA();
    // Only alpha fades, the colour bytes stay as they are: alpha 200 at fade 0.25 becomes 50.
    const float alpha = float(rgba & 0xFF) * aProjectorFadeList[index];
    const uint32_t fadedAlpha = !(alpha > 0.0f) ? 0u : alpha >= 255.0f ? 255u : uint32_t(alpha);
    pDevice->AddProjector(&projectorObject->GetTransform().GetGlobalInverseMatrix(), &projector->GetProjectionMatrix(),
                          projector->GetClipMin(), projector->GetClipMax(), projector->GetMapType(),
                          projector->GetMap(), GFXColor((rgba & 0xFFFFFF00u) | fadedAlpha), projector->GetBlendMode());
    return true;
}

// The whole object's bounding box is tested, so every subset of an object gets the same
// projectors.
bool Renderer::SetupProjectors(Object* object, const GFXMeshSubset* /*subset*/)
{
    bool added = false;
    for (uint32_t i = 0; i < aProjectorList.GetCount(); ++i)
    {
        const Object* projectorObject = aProjectorList[i];
        const uint32_t flags = projectorObject->GetProjectorAttributes()->GetProjectorFlags();
        if ((flags & kProjectorNotShapes) ||
            !LightingPassesParentRule(projectorObject, object, (flags & kProjectorOnlyParent) != 0,
                                      (flags & kProjectorOnlyParentDescendants) != 0))
            continue;
        // The call stands left of the || on purpose: the other way round, the first projector
        // added would short-circuit the rest.
        added = AddProjectorIfReaching(i, object->GetBoundingBox()) || added;
    }
    return added;
}

bool Renderer::SetupProjectors(const Box& box)
{
    bool added = false;
    for (uint32_t i = 0; i < aProjectorList.GetCount(); ++i)
    {
        if (aProjectorList[i]->GetProjectorAttributes()->GetProjectorFlags() & kProjectorNotTerrain)
            continue;
        added = AddProjectorIfReaching(i, box) || added;
    }
    return added;
}

} // namespace Quarrion::EngineCore
