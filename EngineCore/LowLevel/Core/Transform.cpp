/*
 * Converts vectors, spheres and orientations between a node's local, parent and world frames, and
 * rebuilds the node's cached world matrix. The conversions recurse along the parent links and read
 * the stored fields and has-bits directly, so they see a setter's change before Update has run.
 * Setters given world-space values carry them back through the parent's GlobalToLocal and store
 * parent-relative ones. In quaternion products the left factor acts first, so a world orientation
 * is own * parent * grandparent. TransformVector turns the opposite way, which is why
 * local-to-parent steps pass it a conjugate.
 */
#include "EngineCore/LowLevel/Core/Transform.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// The comparison is exact, with no tolerance: a tiny vector still counts as non-zero, and negative
// zero counts as zero.
bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

const Vector3 kUnitAxes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
} // namespace

bool Transform::HasTranslation(Space space) const
{
    switch (space)
    {
    // The recursion ends at a root, where the missing parent gives true.
    case kGlobalSpace: return Has(kHasTranslation) || !pParent || pParent->HasTranslation(kGlobalSpace);
    case kParentSpace: return Has(kHasTranslation);
    default: return false;
    }
}

bool Transform::HasRotation(Space space) const
{
    switch (space)
    {
    case kGlobalSpace: return Has(kHasRotation) || !pParent || pParent->HasRotation(kGlobalSpace);
    case kParentSpace: return Has(kHasRotation);
    default: return false;
    }
}

Quaternion Transform::GetRotation(Space space) const
{
    switch (space)
    {
    case kGlobalSpace: return pParent ? ComputeGlobalRotation() : qRotation;
    case kParentSpace: return qRotation;
    default: return Quaternion();
    }
}

// Rotation and shear are applied but scale is left out, so shear can lengthen the result: with an
// x-by-y shear of 1 and no rotation, the y axis (0, 1, 0) becomes (1, 1, 0). The index must be 0,
// 1 or 2, as it is not checked.
Vector3 Transform::ComputeGlobalAxis(int axis) const
{
    Vector3 v = kUnitAxes[axis];
    LocalToGlobal(v, false, true, false, true);
    return v;
}

Vector3 Transform::GetAxis(int axis, Space space) const
{
    if (space == kGlobalSpace && pParent)
        return ComputeGlobalAxis(axis);
    // Here the axis comes from the quaternion alone. Local space, or a node without the rotation
    // bit, falls through to the plain unit axis.
    if ((space == kGlobalSpace || space == kParentSpace) && Has(kHasRotation))
        return axis == 0 ? qRotation.GetXAxis() : axis == 1 ? qRotation.GetYAxis() : qRotation.GetZAxis();
    return kUnitAxes[axis];
}

Vector3 Transform::GetXAxis(Space space) const
{
    return GetAxis(0, space);
}

Vector3 Transform::GetYAxis(Space space) const
{
    return GetAxis(1, space);
}

Vector3 Transform::GetZAxis(Space space) const
{
    return GetAxis(2, space);
}

Vector3 Transform::ComputeGlobalXAxis() const
{
    return ComputeGlobalAxis(0);
}

Vector3 Transform::ComputeGlobalYAxis() const
{
    return ComputeGlobalAxis(1);
}

Vector3 Transform::ComputeGlobalZAxis() const
{
    return ComputeGlobalAxis(2);
}

Vector3 Transform::ComputeGlobalTranslation() const
{
    Vector3 p = vTranslation;
    if (Has(kInheritTranslation))
    {
        const bool scaled = Has(kInheritTranslationScale);
        // The scale bit also governs the parent's shear. With neither the rotation nor the scale
        // bit, only the parent's world position is added: a parent at (10, 0, 0) and an offset of
        // (1, 0, 0) give (11, 0, 0), however the parent is turned.
        pParent->LocalToGlobal(p, true, Has(kInheritTranslationRotation), scaled, scaled);
    }
    return p;
}

Quaternion Transform::ComputeGlobalRotation() const
{
    Quaternion r = qRotation;
    if (Has(kInheritRotation))
    {
        // The parent's own rotation is appended here, then the grandparent's LocalToGlobal appends
        // the rest of the chain, but only if the parent itself inherits rotation.
        if (pParent->Has(kHasRotation))
            r = qRotation * pParent->qRotation;
        if (pParent->pParent && pParent->Has(kInheritRotation))
            pParent->pParent->LocalToGlobal(r);
    }
    return r;
}

// Scales (1, 2, 3) have the mean 2; under a parent whose result is 1.5 an inheriting node returns
// 3. The factors keep their signs, so a mirrored axis lowers the mean.
float Transform::GetGlobalUniformScale() const
{
    float scale = (vScale.x + vScale.y + vScale.z) * 0.33333334f;
    if (pParent && Has(kInheritScale))
        scale *= pParent->GetGlobalUniformScale();
    return scale;
}

bool Transform::PositionFollowsParent() const
{
    // Update places a scale-inheriting transform with the parent's whole matrix when
    // both translation bits are set, whatever kInheritTranslation says.
    return pParent && (Has(kInheritTranslation) ||
                       Has(kInheritScale | kInheritTranslationRotation | kInheritTranslationScale));
}

Vector3 Transform::ComputeWorldPosition() const
{
    if (!PositionFollowsParent())
        return Has(kHasTranslation) ? vTranslation : Vector3();
    Vector3 p = vTranslation;
    const bool scaled = Has(kInheritTranslationScale);
    pParent->LocalToGlobal(p, true, Has(kInheritTranslationRotation), scaled, scaled);
    return p;
}

Quaternion Transform::ComputeWorldRotation() const
{
    return pParent && Has(kInheritRotation) ? ComputeGlobalRotation() : qRotation;
}

// The steps run in the order scale, shear, rotation, translation, and ParentToLocal must undo them
// in exactly the reverse order. A change to one needs the matching change in the other.
void Transform::LocalToParent(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const
{
    // Scale, shear and rotation leave a zero vector at zero, so only the translation can matter
    // for it.
    if (!IsZero(v))
    {
        if (scale && Has(kHasScale))
            v = Vector3(v.x * vScale.x, v.y * vScale.y, v.z * vScale.z);
        if (shear && Has(kHasShear))
        {
            // The order of the matrix's shear steps: y first, then x with the new y.
            v.y += vShear.z * v.z;
            v.x += vShear.x * v.y + vShear.y * v.z;
        }
        if (rotation && Has(kHasRotation))
            v = qRotation.GetNegatedConjugate().TransformVector(v);
    }
    if (translation && Has(kHasTranslation))
        v += vTranslation;
}

void Transform::ParentToLocal(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const
{
    if (translation && Has(kHasTranslation))
        v -= vTranslation;
    if (IsZero(v))
        return;
    if (rotation && Has(kHasRotation))
        v = qRotation.TransformVector(v);
    if (shear && Has(kHasShear))
    {
        // x is restored first because it was sheared with the already changed y. With shear (2, 0,
        // 1), (1, 1, 1) becomes (5, 2, 1); going back, x = 5 - 2 * 2 = 1 and then y = 2 - 1 = 1.
        // Swapping these lines would subtract the wrong amount from x.
        v.x -= vShear.x * v.y + vShear.y * v.z;
        v.y -= vShear.z * v.z;
    }
    if (scale && Has(kHasScale))
        v = Vector3(v.x * (1.0f / vScale.x), v.y * (1.0f / vScale.y), v.z * (1.0f / vScale.z));
}

void Transform::LocalToGlobal(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const
{
    // The linear part climbs the chain without translation. The world position is added once at
    // the end, because it follows its own inheritance bits, which may differ from those for
    // directions.
    LocalToParent(v, false, rotation, scale, shear);
    if (TakesParentLinear(scale))
    {
        const bool inheritsScale = Has(kInheritScale);
        // Once a node does not inherit scale, scale and shear stay off for all ancestors above it,
        // while rotation is passed on as requested.
        pParent->LocalToGlobal(v, false, rotation, scale && inheritsScale, shear && inheritsScale);
    }
    if (translation)
        v += ComputeWorldPosition();
}

void Transform::GlobalToLocal(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const
{
    // This mirrors LocalToGlobal backwards: the world position comes off first, then the
    // ancestors' linear parts from the outermost inwards, and this node's own part last.
    if (translation)
        v -= ComputeWorldPosition();
    if (TakesParentLinear(scale))
    {
        const bool inheritsScale = Has(kInheritScale);
        pParent->GlobalToLocal(v, false, rotation, scale && inheritsScale, shear && inheritsScale);
    }
    ParentToLocal(v, false, rotation, scale, shear);
}

void Transform::GlobalToParent(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const
{
    // Without a parent the parent frame is the world, so v is already right. The node's own
    // inheritance bits play no part here.
    if (pParent)
        pParent->GlobalToLocal(v, translation, rotation, scale, shear);
}

void Transform::LocalToParent(Sphere& sphere) const
{
    LocalToParent(sphere.center, true, true, true, true);
    // Each component is radius / sqrt(3), so the diagonal starts with the radius as its length.
    // Radius 3 under scale (2, 1, 1) without shear gives sqrt(12 + 3 + 3), about 4.24.
    const float k = sphere.radius * (1.0f / std::sqrt(1.0f + 1.0f + 1.0f));
    Vector3 diagonal(k, k, k);
    LocalToParent(diagonal, false, true, true, true);
    sphere.radius = diagonal.GetLength();
}

void Transform::ParentToLocal(Sphere&) const
{
}

void Transform::LocalToGlobal(Sphere& sphere) const
{
    LocalToGlobal(sphere.center, true, true, true, true);
    // Absolute values: a mirrored transform must not turn the radius negative.
    sphere.radius *= std::max({std::fabs(vScale.x), std::fabs(vScale.y), std::fabs(vScale.z)});
}

void Transform::GlobalToLocal(Sphere& sphere) const
{
    GlobalToLocal(sphere.center, true, true, true, true);
    const float k = sphere.radius * (1.0f / std::sqrt(1.0f + 1.0f + 1.0f));
    Vector3 diagonal(k, k, k);
    GlobalToLocal(diagonal, false, false, true, true);
    sphere.radius = diagonal.GetLength();
}

void Transform::LocalToGlobal(Ray3&) const
{
}

void Transform::GlobalToLocal(Ray3&) const
{
}

void Transform::LocalToParent(Ray3&) const
{
}

void Transform::ParentToLocal(Ray3&) const
{
}

void Transform::LocalToGlobal(Quaternion& rotation) const
{
    for (const Transform* transform = this; transform; transform = transform->pParent)
    {
        if (transform->Has(kHasRotation))
            rotation = rotation * transform->qRotation;
        // The test follows the multiplication, so a node that does not inherit still contributes
        // its own rotation before the walk stops.
        if (!transform->Has(kInheritRotation))
            break;
    }
}

void Transform::GlobalToLocal(Quaternion& rotation) const
{
    // Ancestors are undone first because their rotations stand rightmost in the product; the own
    // rotation can be cancelled only once it is at the right end.
    if (pParent && Has(kInheritRotation))
        pParent->GlobalToLocal(rotation);
    if (Has(kHasRotation))
        rotation = rotation * qRotation.GetNegatedConjugate();
}

bool Transform::Update()
{
    // Normalize's own steps, with the one square root also deciding the identity case.
    const float length = std::sqrt(qRotation.GetSquaredLength());
    // A NaN length fails this comparison too and ends in the identity.
    if (length > Math_k_fEps)
    {
        const float factor = 1.0f / length;
        qRotation = Quaternion(qRotation.x * factor, qRotation.y * factor, qRotation.z * factor, qRotation.w * factor);
    }
    else
        qRotation = Quaternion();

    // The has-bits are derived afresh from the values, since setters raise them without looking at
    // what was stored, even for a zero translation.
    iFlags &= ~uint32_t(kHasTranslation | kHasRotation | kHasScale | kHasShear);
    if (!IsZero(vTranslation))
        iFlags |= kHasTranslation;
    if (!qRotation.IsIdentity())
        iFlags |= kHasRotation;
    // A scale within 0.001 of 1 on every axis counts as none: 1.0005 leaves the bit clear, and the
    // vector conversions then skip the scale step.
    if (std::fabs(vScale.x - 1.0f) >= 0.001f || std::fabs(vScale.y - 1.0f) >= 0.001f || std::fabs(vScale.z - 1.0f) >= 0.001f)
        iFlags |= kHasScale;
    if (!IsZero(vShear))
        iFlags |= kHasShear;

    if (!pParent)
    {
        mGlobalMatrix.CreateTransfo(vTranslation, qRotation, vScale, vShear);
    }
    else
    {
        // The parent must be current before anything below, which reads both its matrix and its
        // has-bits. The call recurses upwards until it meets an ancestor that is up to date or has
        // no parent.
        if (!pParent->IsUpToDate())
            pParent->Update();
        if (Has(kInheritScale))
        {
            mGlobalMatrix.SetProduct(pParent->mGlobalMatrix, Matrix44().CreateTransfo(vTranslation, qRotation, vScale, vShear));
            // Has needs both bits, so this runs when at least one is missing. The product has
            // placed the node with the parent's full matrix, and the position is then replaced by
            // one that honours the separate translation bits.
            if (!Has(kInheritTranslationRotation | kInheritTranslationScale))
                mGlobalMatrix.SetColumn3(3, ComputeGlobalTranslation());
        }
        else
        {
            const Quaternion rotation = Has(kInheritRotation) ? ComputeGlobalRotation() : qRotation;
            const Vector3 position = Has(kInheritTranslation) ? ComputeGlobalTranslation() : vTranslation;
            mGlobalMatrix.CreateTransfo(position, rotation, vScale, vShear);
        }
    }
    const bool inverted = mGlobalInverseMatrix.SetInverse(mGlobalMatrix);
    iFlags &= ~uint32_t(kDirty);
    // Children compare this count with the one they remembered, so raising it marks them stale
    // without visiting them.
    ++iUpdateCount;
    iParentUpdateCount = pParent ? pParent->iUpdateCount : 0;
    return inverted;
}

void Transform::SetTranslation(const Vector3& translation, Space space)
{
    switch (space)
    {
    case kGlobalSpace:
        vTranslation = translation;
        if (PositionFollowsParent())
        {
            const bool scaled = Has(kInheritTranslationScale);
            // Passing true for translation treats the value as a point, so the parent's world
            // position is subtracted before its rotation and scale are undone.
            pParent->GlobalToLocal(vTranslation, true, Has(kInheritTranslationRotation), scaled, scaled);
        }
        break;
    case kParentSpace:
        vTranslation = translation;
        break;
    default:
        // Local space is relative to the node itself, so setting becomes a move from the current
        // place. Translate raises the flags, hence the early return.
        Translate(translation, kLocalSpace);
        return;
    }
    iFlags |= kHasTranslation | kDirty;
}

void Transform::Translate(const Vector3& displacement, Space space)
{
    switch (space)
    {
    case kGlobalSpace:
    {
        Vector3 d = displacement;
        if (PositionFollowsParent())
        {
            const bool scaled = Has(kInheritTranslationScale);
            // A displacement is a direction, so the parent's position is left out and only its
            // turn and scale are undone.
            pParent->GlobalToLocal(d, false, Has(kInheritTranslationRotation), scaled, scaled);
        }
        vTranslation += d;
        break;
    }
    case kParentSpace:
        vTranslation += displacement;
        break;
    default:
        // The displacement is turned into the parent's frame by the own rotation; the own scale
        // does not stretch it.
        vTranslation += qRotation.GetConjugate().TransformVector(displacement);
        break;
    }
    iFlags |= kHasTranslation | kDirty;
}

void Transform::SetRotation(const Quaternion& rotation, Space space)
{
    switch (space)
    {
    case kGlobalSpace:
        qRotation = rotation;
        if (pParent && Has(kInheritRotation))
            pParent->GlobalToLocal(qRotation);
        break;
    case kParentSpace:
        qRotation = rotation;
        break;
    default:
        Rotate(rotation, kLocalSpace);
        return;
    }
    iFlags |= kHasRotation | kDirty;
}

void Transform::Rotate(const Quaternion& rotation, Space space)
{
    switch (space)
    {
    case kGlobalSpace:
        if (pParent && Has(kInheritRotation))
        {
            // Turn the world orientation W = local * G about the world axes: W * r is
            // reached with local * G * r * conj(G).
            Quaternion parentWorld = pParent->ComputeWorldRotation();
            // The conjugate is the inverse only at unit length, and stored rotations may not be
            // normalised until Update runs.
            parentWorld.Normalize();
            qRotation = qRotation * parentWorld * rotation * parentWorld.GetConjugate();
        }
        else
        {
            qRotation = qRotation * rotation;
        }
        break;
    case kParentSpace:
        qRotation = qRotation * rotation;
        break;
    default:
        // The left factor acts first, so the new turn happens about the node's own axes, before
        // the existing rotation.
        qRotation = rotation * qRotation;
        break;
    }
    iFlags |= kHasRotation | kDirty;
}

void Transform::RotateAround(const Vector3& pivot, const Quaternion& rotation, Space space)
{
    Quaternion turn;
    switch (space)
    {
    case kGlobalSpace:
        if (pParent)
        {
            // The turn about world axes, expressed in the parent's frame: the parent's
            // world rotation G maps that frame to the world, so the axes are carried
            // back by G * r * conj(G).
            Quaternion parentWorld = pParent->ComputeWorldRotation();
            parentWorld.Normalize();
            turn = parentWorld * rotation * parentWorld.GetConjugate();
        }
        else
        {
            turn = rotation;
        }
        break;
    case kParentSpace:
        turn = rotation;
        break;
    case kLocalSpace:
        // Read left to right, this goes from the parent's frame into the local one, turns there
        // and comes back, giving a turn about local axes in parent coordinates.
        turn = qRotation.GetNegatedConjugate() * rotation * qRotation;
        break;
    default:
        return;
    }
    // Only the offset from the pivot is turned. With pivot (1, 0, 0), position (3, 0, 0) and a
    // half turn about z, the offset (2, 0, 0) becomes (-2, 0, 0) and the position (-1, 0, 0).
    SetTranslation(pivot + turn.TransformVector(vTranslation - pivot), kParentSpace);
}

void Transform::Target(const Vector3& target, const Vector3& up, float factor, Space)
{
    const Vector3 position = ComputeWorldPosition();
    // The negated comparison rejects a NaN factor along with negative ones.
    if (position == target || IsZero(up) || !(factor >= 0.0f))
        return;
    const Vector3 upward = up.GetNormalized();
    const Vector3 direction = (target - position).Normalize();
    const Vector3 xAxis = direction.Cross(upward).Normalize();
    // The vertical is rebuilt at right angles to the view direction, so up need not be
    // perpendicular to it. From the origin towards (0, 0, -5) with up (0, 1, 0), the axes come out
    // as x, y and z themselves.
    const Vector3 yAxis = xAxis.Cross(direction).Normalize();
    Quaternion goal = Quaternion().SetAxis(xAxis, yAxis, -direction);
    if (factor >= 1.0f)
    {
        SetRotation(goal, kGlobalSpace);
        return;
    }
    // Spherical blend from the current world orientation, not renormalised here.
    const Quaternion current = ComputeWorldRotation();
    float cosine = current.Dot(goal);
    // A quaternion and its negative are the same orientation; flipping the goal makes the blend
    // take the shorter way round.
    if (cosine < 0.0f)
    {
        goal = Quaternion(-goal.x, -goal.y, -goal.z, -goal.w);
        cosine = -cosine;
    }
    float weightCurrent = 1.0f - factor;
    float weightGoal = factor;
    // For nearly equal orientations the sine approaches zero, so the plain linear weights are kept
    // instead of dividing by it. Otherwise, at 60 degrees and factor 0.5, both weights are sin 30
    // / sin 60, about 0.577.
    if (1.0f - cosine > Math_k_fEps)
    {
        const float angle = std::acos(std::min(cosine, 1.0f));
        const float sine = std::sin(angle);
        weightCurrent = std::sin((1.0f - factor) * angle) / sine;
        weightGoal = std::sin(factor * angle) / sine;
    }
    const Quaternion blend(current.x * weightCurrent + goal.x * weightGoal, current.y * weightCurrent + goal.y * weightGoal,
                           current.z * weightCurrent + goal.z * weightGoal, current.w * weightCurrent + goal.w * weightGoal);
    SetRotation(blend, kGlobalSpace);
}

bool Transform::SetParent(Transform* newParent, bool keepGlobal)
{
    if (newParent == pParent)
        return true;
    // The walk starts at newParent itself, which also catches a node being attached to itself. A
    // cycle would make every walk up the parent links endless.
    for (const Transform* ancestor = newParent; ancestor; ancestor = ancestor->pParent)
    {
        if (ancestor == this)
        {
            Log::Warning(kLogCategoryNone,
                         "Transform::SetParent : refused, the new parent is the transform itself or one of its children");
            return false;
        }
    }
    if (!keepGlobal)
    {
        pParent = newParent;
        // The dirty bit is essential: the remembered update count belongs to the old parent and
        // could happen to equal the new one's.
        iFlags = (iFlags & ~uint32_t(kHasParent)) | (newParent ? uint32_t(kHasParent) : 0u) | kDirty;
        return true;
    }

    // The world placement is read from the cached matrix, so it must be current while the old
    // parent is still linked.
    if (!IsUpToDate())
        Update();
    Vector3 worldPosition = vTranslation, worldScale = vScale, worldShear = vShear;
    Quaternion worldRotation = qRotation;
    if (pParent)
        mGlobalMatrix.ExtractTransfo(worldPosition, worldRotation, worldScale, worldShear);

    // The link has to change before the global setters run, because they convert through pParent.
    // Until this point the world values are held in locals.
    pParent = newParent;
    iFlags = (iFlags & ~uint32_t(kHasParent)) | (newParent ? uint32_t(kHasParent) : 0u);
    SetTranslation(worldPosition, kGlobalSpace);
    SetRotation(worldRotation, kGlobalSpace);
    vScale = worldScale;
    // Only scale is undone, through the new parent and further ancestors as long as scale is
    // inherited: a world scale of 4 under a parent scaled by 2 is stored as 2.
    if (newParent && Has(kInheritScale))
        newParent->GlobalToLocal(vScale, false, false, true, false);
    vShear = worldShear;
    iFlags |= kHasScale | kHasShear | kDirty;
    return true;
}

} // namespace Quarrion::EngineCore
