/*
 * Turns a camera's settings and its owner's placement into matrices and a frustum. ComputeMatrices
 * builds the projection and then calls OnObjectUpdate, which rebuilds the view and everything
 * combined from both; when only the owner moves, OnObjectUpdate alone is enough. SetFieldOfView,
 * Load and Copy change the settings without touching the projection, so ComputeMatrices must run
 * before it reflects them. The render map is replaced through SetRenderMap alone, which keeps its
 * reference count balanced.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kHalfPi = 1.5707964f;
// The usable field of view stays this far inside (0, pi/2).
constexpr float kFieldOfViewMargin = 1e-4f;

// The field of view clamped into the open interval where tan is positive and finite.
float ClampFieldOfView(float radians)
{
    // The limits are about 0.0001 and 1.5707: 2.0 becomes 1.5707 and -1.0 becomes 0.0001. NaN
    // fails every comparison, here and in the choice below, and so ends at the lower limit as
    // well.
    if (radians > kFieldOfViewMargin && radians < kHalfPi - kFieldOfViewMargin)
        return radians;
    float clamped = radians >= kHalfPi - kFieldOfViewMargin ? kHalfPi - kFieldOfViewMargin : kFieldOfViewMargin;
    Log::WarningF(kLogCategoryNone, "Camera field of view %f is outside ]0, pi/2[ : clamped to %f",
                  static_cast<double>(radians), static_cast<double>(clamped));
    return clamped;
}
} // namespace

ObjectCameraAttributes::~ObjectCameraAttributes()
{
    SetRenderMap(nullptr);
}

void ObjectCameraAttributes::SetFieldOfView(float radians)
{
    fFieldOfView = ClampFieldOfView(radians);
}

void ObjectCameraAttributes::SetRenderMap(GFXRenderMap* renderMap)
{
    // Setting the same map again must stop here: releasing it first could destroy it if this
    // camera held the last reference.
    if (renderMap == pRenderMap)
        return;
    if (pRenderMap)
        pRenderMap->Release();
    pRenderMap = renderMap;
    if (pRenderMap)
        pRenderMap->AddRef();
}

bool ObjectCameraAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    // Load reads the fields in exactly this order, with version tests between the groups. A field
    // added to the record needs the same position in both methods and a version test of its own in
    // Load.
    file << fFieldOfView << fMinViewDistance << fMaxViewDistance;
    // An empty name stands for no render map; LoadRenderMap answers null for it.
    file << (pRenderMap ? pRenderMap->GetNameForSave() : String());
    file << fMotionBlurFactor << fDepthBlurFactor << fDepthBlurFocusRangeMin << fDepthBlurFocusRangeMax;
    file << fDistortionFactor << fDistortionAmplitude << fDistortionFrequency << fDistortionTiling;
    file << fVelocityBlurFactor;
    file.EndWriteSection();
    return true;
}

bool ObjectCameraAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        // The read section is closed even when it could not be entered, whereas Save returns
        // without closing after a failed BeginWriteSection.
        file.EndReadSection();
        return false;
    }
    if (version > 18)
    {
        // The angle is read into a local so that the member only ever receives a clamped value. It
        // starts from the current angle.
        float fieldOfView = fFieldOfView;
        file >> fieldOfView >> fMinViewDistance >> fMaxViewDistance;
        fFieldOfView = ClampFieldOfView(fieldOfView);
    }
    if (version > 26)
    {
        // When no map comes back, because the name is empty or cannot be found, the camera keeps
        // the render map it already had.
        if (GFXRenderMap* renderMap = ObjectAttributes::LoadRenderMap(file, 0))
        {
            SetRenderMap(renderMap);
            // SetRenderMap took a reference of its own, so the one that came with LoadRenderMap is
            // given back, leaving the camera with exactly one.
            renderMap->Release();
        }
    }
    // Records too old for a group of settings leave those members at their present values.
    if (version > 35)
    {
        file >> fMotionBlurFactor >> fDepthBlurFactor >> fDepthBlurFocusRangeMin >> fDepthBlurFocusRangeMax;
        file >> fDistortionFactor >> fDistortionAmplitude >> fDistortionFrequency >> fDistortionTiling;
    }
    if (version > 38)
        file >> fVelocityBlurFactor;
    file.EndReadSection();
    return true;
}

bool ObjectCameraAttributes::Copy(const Object& source)
{
    const ObjectCameraAttributes* other = source.GetCameraAttributes();
    // A source without a camera leaves this one unchanged and still counts as success.
    if (!other)
        return true;
    // The angle needs no new clamping, since every path that stores one in a camera has clamped it
    // already. The matrices are not copied, because they depend on this camera's own owner.
    fFieldOfView = other->fFieldOfView;
    fMinViewDistance = other->fMinViewDistance;
    fMaxViewDistance = other->fMaxViewDistance;
    SetRenderMap(other->pRenderMap);
    fVelocityBlurFactor = other->fVelocityBlurFactor;
    fMotionBlurFactor = other->fMotionBlurFactor;
    fDepthBlurFactor = other->fDepthBlurFactor;
    fDepthBlurFocusRangeMin = other->fDepthBlurFocusRangeMin;
    fDepthBlurFocusRangeMax = other->fDepthBlurFocusRangeMax;
    fDistortionFactor = other->fDistortionFactor;
    fDistortionAmplitude = other->fDistortionAmplitude;
    fDistortionFrequency = other->fDistortionFrequency;
    fDistortionTiling = other->fDistortionTiling;
    return true;
}

bool ObjectCameraAttributes::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                       bool onlyModified, bool /*skipModels*/) const
{
    if (!pRenderMap || (type != Resource::kTypeRenderMap && type != Resource::kTypeAll))
        return false;
    if (onlyModified && !pRenderMap->HasBeenModified())
        return false;
    return references.AddIfNotPresent(ResourceRef(Resource::kTypeRenderMap, pRenderMap->GetName()));
}

bool ObjectCameraAttributes::ComputeBoundingBox(Box& box) const
{
    // An all-zero box is what IsAllZero recognises as no box, so the result is true although
    // nothing is enclosed.
    box = Box();
    return true;
}

void ObjectCameraAttributes::ComputeMatrices(float aspect, int16_t rotation)
{
    // A quarter turn swaps height and width, so the ratio is inverted: 0.5625 becomes about 1.78.
    // A ratio near zero becomes 0 instead of infinity, and the check below then rejects it.
    if (rotation == 90 || rotation == -90)
        aspect = std::fabs(aspect) < 1e-6f ? 0.0f : 1.0f / aspect;
    // Leaving before anything is written, and without calling OnObjectUpdate, keeps the old
    // projection, view and frustum consistent with each other.
    if (std::fabs(aspect) < 1e-6f || std::fabs(fMaxViewDistance - fMinViewDistance) < 1e-6f)
    {
        Log::WarningF(kLogCategoryNone,
                      "Camera projection not rebuilt : aspect %f, view distances %f to %f (previous one kept)",
                      static_cast<double>(aspect), static_cast<double>(fMinViewDistance),
                      static_cast<double>(fMaxViewDistance));
        return;
    }
    fFieldOfView = ClampFieldOfView(fFieldOfView);
    float first = fFieldOfView * fAspectRatioScale * aspect;
    // The default rectangle 0, 0, 1, 1 is the whole view and takes the plain projection; 0.5, 0,
    // 1, 0.5, for example, takes the tiled one.
    bool tiled = std::fabs(aTileRect[0]) >= 1e-6f || std::fabs(aTileRect[1]) >= 1e-6f ||
                 std::fabs(aTileRect[2] - 1.0f) >= 1e-6f || std::fabs(aTileRect[3] - 1.0f) >= 1e-6f;
    if (tiled)
        mProjection.CreatePerspTile(first, fFieldOfView, fMinViewDistance, fMaxViewDistance, aTileRect[0],
                                    aTileRect[1], aTileRect[2], aTileRect[3]);
    else
        mProjection.CreatePersp(first, fFieldOfView, fMinViewDistance, fMaxViewDistance);
    // Rotations other than 90, 180 and -90 give an angle of 0 and no turn; 270 is not treated as
    // -90.
    float angle = rotation == 90 ? kHalfPi : rotation == 180 ? 3.1415927f : rotation == -90 ? -kHalfPi : 0.0f;
    if (angle != 0.0f)
    {
        Quaternion turn;
        turn.SetAngles(0.0f, 0.0f, angle);
        Matrix44 turnMatrix;
        turnMatrix.Rotate(turn);
        // The turn is multiplied on the left, as the projection is over the view in
        // OnObjectUpdate, so it acts after the projection.
        mProjection = turnMatrix * mProjection;
    }
    // The combined matrices and the frustum still come from the old projection until this call.
    OnObjectUpdate();
}

void ObjectCameraAttributes::OnObjectUpdate()
{
    Object* owner = GetOwner();
    if (!owner)
        return;
    const Transform& transform = owner->GetTransform();
    // Without a parent the object's own translation and rotation are already global, so the walk
    // through the parents is skipped.
    bool parented = transform.GetParent() != nullptr;
    Vector3 t = parented ? transform.ComputeGlobalTranslation() : transform.GetTranslation();
    Quaternion q = parented ? transform.ComputeGlobalRotation() : transform.GetRotation(Transform::kParentSpace);
    Quaternion inverse = q;
    // For a unit quaternion, negating w alone gives the negated conjugate, which describes the
    // same rotation as the conjugate: the inverse of q.
    inverse.w = -q.w;
    // The steps from here on depend on their order: each inverse is taken from the matrix set just
    // before it, and the product needs the new view.
    mView.CreateTransfo(-q.TransformVector(t), inverse, transform.GetScale());
    mInverseView.SetInverse(mView);
    mViewProjection = mProjection * mView;
    mInverseViewProjection.SetInverse(mViewProjection);
    fDoubleTangent = 2.0f * std::tan(fFieldOfView);
    // The default angle gives a double tangent of about 0.808 and an inverse of about 1.238; a
    // value near zero gives 0 rather than a division by it.
    fInverseDoubleTangent = std::fabs(fDoubleTangent) < 1e-6f ? 0.0f : 1.0f / fDoubleTangent;
    oFrustum.Setup(mView, mProjection);
}

} // namespace Quarrion::EngineCore
