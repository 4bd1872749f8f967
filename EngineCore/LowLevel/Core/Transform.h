#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

struct Ray3;
struct Sphere;

// The placement of one node of the scene hierarchy: translation, rotation, scale and
// shear relative to an optional parent (not owned), a flags word telling what the
// node has and what it takes over from its parent, and the cached local-to-world
// matrix and its inverse. The cache is lazy: every setter marks the transform dirty,
// and Update rebuilds it (updating stale ancestors first); a child learns that an
// ancestor moved through IsUpToDate, nothing is pushed downwards. Each transform
// counts its updates and remembers its parent's count at its own last update, so a
// child stays stale after its parent was moved and updated first. A parent must
// outlive its children or re-parent them first. Main thread only.
//
// How the inheritance bits combine (the choices this engine makes):
// - Points (all four parts) convert exactly as the cached matrix maps them, for every
//   combination of the inheritance bits, and GlobalToLocal and the global-space
//   setters are the exact inverses of LocalToGlobal.
// - Shear follows scale: a transform takes its parent's shear only where it takes
//   the parent's scale (bit kInheritScale for directions, bit
//   kInheritTranslationScale for its position). LocalToParent shears as the matrix
//   does (y += yz z first, then x += xy y + xz z), and ParentToLocal undoes the shear.
// - kInheritScale takes the parent's whole matrix, as Update does, so the parent's
//   rotation comes with it; conversions that leave out the scale, and the orientation
//   queries, follow kInheritRotation alone.
// - Rotate in global space turns the world orientation by the rotation about the
//   world axes: new local = local * G * r * conj(G), G being the parent's world
//   rotation.
// - RotateAround in global space turns about the world axes under a rotated parent
//   too (the turn is carried into the parent's frame by G * r * conj(G)).
// - Update repairs a rotation too short to normalise (length at most 1e-6) into the
//   identity, so that the matrix and the conversions agree on it.
// - SetParent refuses a parent that is the transform itself or one of its
//   descendants; with keepGlobal it places the transform so that its world position
//   and orientation stay, divides the scale by the new parents' scales only when the
//   transform inherits scale, and keeps the shear factors.
class Transform
{
public:
    // The frame an argument is expressed in; any other value acts as local space.
    enum Space : uint32_t
    {
        kGlobalSpace = 0,
        kParentSpace = 1,
        kLocalSpace = 2,
    };

    enum Flags : uint32_t
    {
        kHasParent = 0x1,
        kDirty = 0x2,
        kHasTranslation = 0x4,
        kHasRotation = 0x8,
        kHasScale = 0x10,
        kHasShear = 0x20,
        kInheritTranslation = 0x10000,
        kInheritRotation = 0x20000,
        kInheritScale = 0x40000,
        kInheritTranslationRotation = 0x80000, // the position is turned by the parent's rotation
        kInheritTranslationScale = 0x100000,   // the position is scaled by the parent's scale
        kDefaultFlags = 0x1F0002,              // dirty, all five inheritance bits
    };

    Transform() = default;

    uint32_t GetFlags() const { return iFlags; }
    // Replaces the flags word; kHasParent keeps following the parent link.
    void SetFlags(uint32_t flags) { iFlags = (flags & ~uint32_t(kHasParent)) | (pParent ? uint32_t(kHasParent) : 0u); }
    Transform* GetParent() const { return pParent; }
    // The stored values, relative to the parent.
    const Vector3& GetTranslation() const { return vTranslation; }
    const Vector3& GetScale() const { return vScale; }
    const Vector3& GetShear() const { return vShear; }
    void SetScale(const Vector3& scale)
    {
        vScale = scale;
        iFlags |= kHasScale | kDirty;
    }
    void SetShear(const Vector3& shear)
    {
        vShear = shear;
        iFlags |= kHasShear | kDirty;
    }
    // Valid after Update while IsUpToDate holds.
    const Matrix44& GetGlobalMatrix() const { return mGlobalMatrix; }
    const Matrix44& GetGlobalInverseMatrix() const { return mGlobalInverseMatrix; }

    // True when neither this transform nor any ancestor is dirty, and no ancestor was
    // updated since its child on the chain last was.
    bool IsUpToDate() const
    {
        for (const Transform* transform = this; transform; transform = transform->pParent)
        {
            if (transform->iFlags & kDirty)
                return false;
            // A parent rebuilt since this transform's last update leaves it stale as well.
            if (transform->pParent && transform->iParentUpdateCount != transform->pParent->iUpdateCount)
                return false;
        }
        return true;
    }
    // Parent space: the has-bit; local space: false; global space: always true.
    bool HasTranslation(Space space) const;
    bool HasRotation(Space space) const;
    Quaternion GetRotation(Space space) const;
    // The image of a local axis in the given space (not normalised).
    Vector3 GetXAxis(Space space) const;
    Vector3 GetYAxis(Space space) const;
    Vector3 GetZAxis(Space space) const;
    // The world position of the local origin through the inheritance bits. Call only
    // with a parent when kInheritTranslation is set (it follows the link).
    Vector3 ComputeGlobalTranslation() const;
    // The world orientation. Call only with a parent when kInheritRotation is set.
    Quaternion ComputeGlobalRotation() const;
    Vector3 ComputeGlobalXAxis() const;
    Vector3 ComputeGlobalYAxis() const;
    Vector3 ComputeGlobalZAxis() const;
    // The mean of the own scale factors, times the parent's when scale is inherited.
    float GetGlobalUniformScale() const;

    // Vector conversions in place, applying only the parts whose flag is true (and
    // that the transform has). A point uses all four, a direction no translation.
    void LocalToParent(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const;
    void ParentToLocal(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const;
    void LocalToGlobal(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const;
    void GlobalToLocal(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const;
    void GlobalToParent(Vector3& v, bool translation, bool rotation, bool scale, bool shear) const;

    // Sphere conversions: the centre as a point; the radius through the scale and shear
    // along the diagonal (LocalToParent, GlobalToLocal) or times the largest own scale
    // factor (LocalToGlobal). ParentToLocal leaves the sphere as it is.
    void LocalToParent(Sphere& sphere) const;
    void ParentToLocal(Sphere& sphere) const;
    void LocalToGlobal(Sphere& sphere) const;
    void GlobalToLocal(Sphere& sphere) const;
    // Rays are not converted: these leave the ray as it is.
    void LocalToGlobal(Ray3& ray) const;
    void GlobalToLocal(Ray3& ray) const;
    void LocalToParent(Ray3& ray) const;
    void ParentToLocal(Ray3& ray) const;

    // Orientation conversions in place.
    void LocalToGlobal(Quaternion& rotation) const;
    void GlobalToLocal(Quaternion& rotation) const;

    // Normalises the rotation, refreshes the has-bits, rebuilds the cached matrices
    // (stale ancestors first) and clears the dirty bit. False when the global matrix
    // is singular (the inverse then holds a copy of it).
    bool Update();

    void SetTranslation(const Vector3& translation, Space space);
    void Translate(const Vector3& displacement, Space space);
    void SetRotation(const Quaternion& rotation, Space space);
    void Rotate(const Quaternion& rotation, Space space);
    // Moves the position about pivot (given in the parent's frame) by the inverse of
    // the rotation's turn (TransformVector), about the axes of the given space; the
    // orientation stays. Space values above 2 do nothing.
    void RotateAround(const Vector3& pivot, const Quaternion& rotation, Space space);
    // Turns the local -Z axis towards target with up as the vertical, blended from the
    // current world orientation by factor (1 and above: all the way). Nothing happens
    // for a target at the world position, a zero up vector or a factor that is not at
    // least 0. The space argument is not used.
    void Target(const Vector3& target, const Vector3& up, float factor, Space space);
    // Attaches to newParent (null detaches). With keepGlobal the placement is
    // converted so that the world placement stays. False, with a logged warning and
    // nothing changed, when newParent is this transform or one of its descendants.
    bool SetParent(Transform* newParent, bool keepGlobal);

private:
    bool Has(uint32_t bits) const { return (iFlags & bits) == bits; }
    // The parent's whole matrix is taken in: points and scale conversions.
    bool TakesParentLinear(bool scale) const { return pParent && (Has(kInheritRotation) || (scale && Has(kInheritScale))); }
    bool PositionFollowsParent() const;
    // The world position of the local origin, as the cached matrix places it.
    Vector3 ComputeWorldPosition() const;
    // The world orientation: ComputeGlobalRotation under an inheriting parent, else
    // the rotation itself.
    Quaternion ComputeWorldRotation() const;
    Vector3 GetAxis(int axis, Space space) const;
    Vector3 ComputeGlobalAxis(int axis) const;

    uint32_t iFlags = kDefaultFlags;
    Transform* pParent = nullptr;
    Vector3 vTranslation;
    Quaternion qRotation;
    Vector3 vScale{1.0f, 1.0f, 1.0f};
    Vector3 vShear;
    Matrix44 mGlobalMatrix;
    Matrix44 mGlobalInverseMatrix;
    uint32_t iUpdateCount = 0;
    uint32_t iParentUpdateCount = 0;
};

} // namespace Quarrion::EngineCore
