// Trapezoidal shadow maps: the directional light is modelled as a far perspective light;
// the camera's view, seen from it, is wrapped in a trapezoid that a projective matrix
// maps onto the square map, so that texels near the camera cover less of the scene.
// Within 25 degrees of the view direction a plain light frustum fitted to the casters
// is used instead.
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

constexpr float kTSMRadiansToDegrees = 57.29578f;
constexpr float kTSMMaxPlainAngle = 25.0f;

Vector3 TSMNormalizedOrZero(const Vector3& v)
{
    const float squaredLength = v.GetSquaredLength();
    return squaredLength > 1e-10f ? v * (1.0f / std::sqrt(squaredLength)) : Vector3(0.0f, 0.0f, 0.0f);
}

// The larger of the two, a NaN winning so that a broken fit shows in the result.
float TSMLargest(float current, float value)
{
    return (std::isnan(value) || value > current) ? value : current;
}

bool TSMIsFinite(const Matrix44& matrix)
{
    for (float value : matrix.m)
        if (!std::isfinite(value))
            return false;
    return true;
}

// The light view at the distance of 32 radii behind the box along the light, and the
// perspective projection that holds the box (twice as wide when widened).
void TSMFitLight(const Box& box, const Vector3& lightZ, const Quaternion& inverseRotation, bool widened,
                 Matrix44& view, Matrix44& projection)
{
    const Vector3 center = box.GetCenter();
    const float radius = (box.max - box.min).GetLength() * 0.5f;
    const float distance = 32.0f * radius;
    const Vector3 position = center + lightZ * distance;
    Matrix44 rotation;
    rotation.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), inverseRotation);
    view.CreateTransfo(-rotation.TransformVector33(position), inverseRotation, Vector3(1.0f, 1.0f, 1.0f));
    float angle = distance > 0.0f ? std::atan(1.1f * radius / distance) : std::atan(1.1f / 32.0f);
    if (widened)
        angle *= 2.0f;
    projection.CreatePersp(angle, angle, distance - 3.0f * radius, distance + 1.25f * radius);
}

} // namespace

bool RendererShadowManager::TSM_PrepareDraw()
{
    if (!PrepareCasterPass())
        return false;
    for (uint32_t j = 0; j < aLights.GetCount(); ++j)
    {
        // A light that gets no matrices keeps the previous ones; the map is drawn.
        TSM_ComputeLightMatrices(aLights[j]);
        DrawShadowCasters(0, 0);
    }
    return true;
}

bool RendererShadowManager::TSM_Draw()
{
    return DrawReceiverPass();
}

bool RendererShadowManager::TSM_ComputeLightMatrices(Object* light)
{
    ShadowSource& shadow = aSources[0];
    // The angle between the view and the light from the objects' own rotations.
    const Vector3 cameraZ = TSMNormalizedOrZero(pCamera->GetTransform().GetZAxis(Transform::kParentSpace));
    const Vector3 lightOwnZ = TSMNormalizedOrZero(light->GetTransform().GetZAxis(Transform::kParentSpace));
    const float cosine = cameraZ.Dot(lightOwnZ);
    // Rounding can take a product of unit vectors just past 1.
    const float angle = std::acos(cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine));
    bReversedCulling = std::fabs(angle) * kTSMRadiansToDegrees > kTSMMaxPlainAngle;
    if (bReversedCulling)
    {
        TSM_ComputeViewFrustumPoints();
        ComputeViewFrustumBoundingBox(0, 0);
    }
    const ObjectLightAttributes* attributes = light->GetLightAttributes();
    if (!attributes || attributes->GetType() != ObjectLightAttributes::kLightTypeDirectional)
        return false;

    const Vector3 lightZ = TSMNormalizedOrZero(light->GetTransform().GetZAxis(Transform::kGlobalSpace));
    const Quaternion inverseRotation = light->GetTransform().GetRotation(Transform::kGlobalSpace).GetConjugate();
    Matrix44& view = shadow.aViewMatrices[0];
    Matrix44& projection = shadow.aProjMatrices[0];
    TSMFitLight(bReversedCulling ? shadow.aViewFrustumBoxes[0] : oCastersBox, lightZ, inverseRotation,
                bReversedCulling, view, projection);
    if (bReversedCulling)
    {
        TSM_ComputeLightTrapezoidalMatrix(pCamera, light);
        const Matrix44 warped = shadow.aTrapezoidMatrices[0] * projection;
        if (TSMIsFinite(warped))
            projection = warped;
        else
        {
            // The trapezoid collapsed (light straight against the view, or a degenerate
            // view): this frame uses the plain fit of the casters.
            bReversedCulling = false;
            TSMFitLight(oCastersBox, lightZ, inverseRotation, false, view, projection);
        }
        if (bDebugDraw)
            DebugDrawLightFrustum(0, 0);
    }
    shadow.aShadowMatrices[0] = shadow.aBiasMatrices[0] * projection * view;
    shadow.aLightFrustums[0].Setup(view, projection);
    return true;
}

void RendererShadowManager::TSM_ComputeViewFrustumPoints()
{
    Frustum frustum = pCamera->GetCameraAttributes()->GetFrustum();
    // The far plane moves to the casters' box corner deepest along the view.
    Plane farPlane = frustum.GetPlane(4);
    float smallest = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        const Vector3 corner((i & 1) ? oCastersBox.max.x : oCastersBox.min.x,
                             (i & 2) ? oCastersBox.max.y : oCastersBox.min.y,
                             (i & 4) ? oCastersBox.max.z : oCastersBox.min.z);
        const float value = farPlane.GetSignedDistance(corner);
        smallest = i == 0 ? value : std::min(smallest, value);
    }
    farPlane.d -= smallest;
    SetFrustumPlane(frustum, 4, farPlane);
    ComputeFrustumCorners(frustum, aSources[0].aViewFrustumPoints[0]);
}

void RendererShadowManager::TSM_ComputeLightPostPerspectiveTrapezoidal(Object* /*camera*/, Vector3& a, Vector3& b,
                                                                      Vector3& c, Vector3& d)
{
    const ShadowSource& shadow = aSources[0];
    const Matrix44 toLight = shadow.aProjMatrices[0] * shadow.aViewMatrices[0];
    Vector3 points[8];
    for (int i = 0; i < 8; ++i)
    {
        points[i] = toLight.TransformVector44(shadow.aViewFrustumPoints[0][i]);
        points[i].z = 0.0f;
    }
    const Vector3 nearCenter = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
    const Vector3 farCenter = (points[4] + points[5] + points[6] + points[7]) * 0.25f;
    const Vector3 u = TSMNormalizedOrZero(farCenter - nearCenter);
    const Vector3 p(-u.y, u.x, 0.0f);

    // The top edge moves forward to the first caster when all casters lie ahead.
    bool allAhead = true;
    float nearest = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        Vector3 corner = toLight.TransformVector44(Vector3((i & 1) ? oCastersBox.max.x : oCastersBox.min.x,
                                                           (i & 2) ? oCastersBox.max.y : oCastersBox.min.y,
                                                           (i & 4) ? oCastersBox.max.z : oCastersBox.min.z));
        corner.z = 0.0f;
        const float lambda = u.Dot(corner - nearCenter);
        allAhead = allAhead && lambda >= 0.0f;
        nearest = i == 0 ? lambda : std::min(nearest, lambda);
    }
    const Vector3 top = allAhead ? nearCenter + u * nearest : nearCenter;
    float reach = 0.0f;
    for (int i = 4; i < 8; ++i)
    {
        const Vector3 foot = top + u * u.Dot(points[i] - top);
        reach = TSMLargest(reach, (farCenter - foot).GetLength());
    }
    const Vector3 base = farCenter + u * reach;

    // Each far corner joined to the near corner diagonally across the frustum.
    static const int kSides[4][2] = {{6, 3}, {7, 2}, {5, 0}, {4, 1}};
    float baseReach = 0.0f, topReach = 0.0f;
    for (const auto& side : kSides)
    {
        const Vector3& from = points[side[0]];
        const Vector3& to = points[side[1]];
        float x = 0.0f, y = 0.0f;
        Intersect_Lines(from.x, from.y, to.x, to.y, base.x, base.y, base.x + p.x, base.y + p.y, &x, &y);
        baseReach = TSMLargest(baseReach, (Vector3(x, y, 0.0f) - base).GetLength());
        Intersect_Lines(from.x, from.y, to.x, to.y, top.x, top.y, top.x + p.x, top.y + p.y, &x, &y);
        topReach = TSMLargest(topReach, (Vector3(x, y, 0.0f) - top).GetLength());
    }
    const float width = topReach > 0.075f ? topReach : 0.075f;
    const float topHalf = std::min(width, 0.3f);
    const float baseHalf = std::isnan(baseReach) ? baseReach : std::min(std::max(baseReach, width + 0.01f), 0.51f);
    a = base + p * baseHalf;
    b = base - p * baseHalf;
    c = top - p * topHalf;
    d = top + p * topHalf;
}

bool RendererShadowManager::TSM_ComputeLightTrapezoidalMatrix(Object* camera, Object* /*light*/)
{
    Vector3 a, b, c, d;
    TSM_ComputeLightPostPerspectiveTrapezoidal(camera, a, b, c, d);
    float pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y}, pc[2] = {c.x, c.y}, pd[2] = {d.x, d.y};
    float apex[2];
    INTERSECT(apex, pa, pd, pb, pc);

    // Affine rows over (x, y, w): along the top edge from the apex, and across it.
    const float hx = 0.5f * (c.x - d.x), hy = 0.5f * (c.y - d.y);
    const float along[4] = {hx, hy, 0.0f, -(hx * apex[0] + hy * apex[1])};
    const float across[4] = {hy, -hx, 0.0f, -(hy * apex[0] - hx * apex[1])};
    const auto value = [](const float row[4], const Vector3& point) { return row[0] * point.x + row[1] * point.y + row[3]; };
    const float acrossC = value(across, c);
    const float k = -(value(along, c) + value(along, d)) / (acrossC + value(across, d));
    const float s = 1.0f / (value(along, c) + k * acrossC);
    const float wA = value(across, a) / acrossC;
    const float m = -0.5f * ((wA + 1.0f) / wA + 2.0f);
    const float q = -wA / ((m + 1.0f) * wA + 1.0f);

    Matrix44& trapezoid = aSources[0].aTrapezoidMatrices[0];
    for (float& element : trapezoid.m)
        element = 0.0f;
    for (int column : {0, 1, 3})
    {
        const float w = across[column] / acrossC;
        trapezoid.m[4 * column + 0] = s * (along[column] + k * across[column]);
        trapezoid.m[4 * column + 1] = q * (m + 1.0f) * w + (column == 3 ? q : 0.0f);
        trapezoid.m[4 * column + 3] = w;
    }
    trapezoid.m[10] = 1.0f;
    return true;
}

void Intersect_Lines(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* x,
                     float* y)
{
    const float m1 = (x2 - x1) == 0.0f ? 1e10f : (y2 - y1) / (x2 - x1);
    const float m2 = (x4 - x3) == 0.0f ? 1e10f : (y4 - y3) / (x4 - x3);
    const float b1 = y1 - m1 * x1;
    const float b2 = y3 - m2 * x3;
    *x = (b1 - b2) / (m2 - m1);
    *y = (m2 * b1 - m1 * b2) / (m2 - m1);
}

float* INTERSECT(float* result, float* p1, float* p2, float* p3, float* p4)
{
    const float x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
    const float x3 = p3[0], y3 = p3[1], x4 = p4[0], y4 = p4[1];
    const float det = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (std::fabs(det) >= 1e-6f)
    {
        const float first = x1 * y2 - y1 * x2;
        const float second = x3 * y4 - y3 * x4;
        result[0] = (first * (x3 - x4) - (x1 - x2) * second) / det;
        result[1] = (first * (y3 - y4) - (y1 - y2) * second) / det;
    }
    else
    {
        result[0] = 0.0f;
        result[1] = 0.0f;
        Log::Warning(kLogCategoryDebug, "prout");
    }
    return result;
}

} // namespace Quarrion::EngineCore
