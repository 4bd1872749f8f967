#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cfloat>
#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXRenderMap;

// The attribute kind that makes an object a camera (type bit 0x1): the projection
// settings (field of view, near and far distances, a horizontal scale), the matrices
// built from them and from the object's placement, the frustum, an optional render
// map it renders into (one reference held), the settings of the camera's full-screen
// effects and the tile rectangle used while a frame is drawn in tiles.
//
// The field of view is the half vertical angle: the projection's vertical scale is
// 1 / tan(field of view). Projections are only built from usable values: a field of
// view outside (0, pi/2) is clamped into it, and a zero aspect or near equal to far
// keeps the previous matrices; each is logged as a warning.
class ObjectCameraAttributes : public ObjectAttributes
{
public:
    ObjectCameraAttributes() = default;
    // Releases the render map.
    ~ObjectCameraAttributes() override;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) override;
    // Projection settings, render map and the nine effect settings of source's camera.
    bool Copy(const Object& source) override;
    // The render map (type 22) when asked for that type or any and the list lacks it.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Rebuilds the view matrix and everything derived from it.
    void OnObjectUpdate() override;
    // All zeros, true: a camera does not widen its object's bounds.
    bool ComputeBoundingBox(Box& box) const override;

    // Builds the projection for aspect (viewport height / width) and the screen
    // rotation in degrees (90, 180, -90 turn it), then runs OnObjectUpdate.
    void ComputeMatrices(float aspect, int16_t rotation);

    float GetFieldOfView() const { return fFieldOfView; }
    // Radians, clamped into (0, pi/2) with a warning.
    void SetFieldOfView(float radians);
    float GetAspectRatioScale() const { return fAspectRatioScale; }
    void SetAspectRatioScale(float scale) { fAspectRatioScale = scale; }
    float GetMinViewDistance() const { return fMinViewDistance; }
    void SetMinViewDistance(float distance) { fMinViewDistance = distance; }
    float GetMaxViewDistance() const { return fMaxViewDistance; }
    void SetMaxViewDistance(float distance) { fMaxViewDistance = distance; }

    const Matrix44& GetProjectionMatrix() const { return mProjection; }
    const Matrix44& GetViewMatrix() const { return mView; }
    const Matrix44& GetInverseViewMatrix() const { return mInverseView; }
    const Matrix44& GetViewProjectionMatrix() const { return mViewProjection; }
    const Matrix44& GetInverseViewProjectionMatrix() const { return mInverseViewProjection; }
    float GetDoubleTangent() const { return fDoubleTangent; }
    float GetInverseDoubleTangent() const { return fInverseDoubleTangent; }
    const Frustum& GetFrustum() const { return oFrustum; }

    GFXRenderMap* GetRenderMap() const { return pRenderMap; }
    // Holds one reference on the new render map (null allowed) and releases the old one.
    void SetRenderMap(GFXRenderMap* renderMap);

    // Full-screen effect settings, as the camera script package clamps them.
    float GetVelocityBlurFactor() const { return fVelocityBlurFactor; }
    void SetVelocityBlurFactor(float factor) { fVelocityBlurFactor = factor; }
    float GetMotionBlurFactor() const { return fMotionBlurFactor; }
    void SetMotionBlurFactor(float factor) { fMotionBlurFactor = factor; }
    float GetDepthBlurFactor() const { return fDepthBlurFactor; }
    void SetDepthBlurFactor(float factor) { fDepthBlurFactor = factor; }
    float GetDepthBlurFocusRangeMin() const { return fDepthBlurFocusRangeMin; }
    float GetDepthBlurFocusRangeMax() const { return fDepthBlurFocusRangeMax; }
    void SetDepthBlurFocusRange(float minimum, float maximum)
    {
        fDepthBlurFocusRangeMin = minimum;
        fDepthBlurFocusRangeMax = maximum;
    }
    float GetDistortionFactor() const { return fDistortionFactor; }
    void SetDistortionFactor(float factor) { fDistortionFactor = factor; }
    float GetDistortionAmplitude() const { return fDistortionAmplitude; }
    void SetDistortionAmplitude(float amplitude) { fDistortionAmplitude = amplitude; }
    float GetDistortionFrequency() const { return fDistortionFrequency; }
    void SetDistortionFrequency(float frequency) { fDistortionFrequency = frequency; }
    float GetDistortionTiling() const { return fDistortionTiling; }
    void SetDistortionTiling(float tiling) { fDistortionTiling = tiling; }

    // The part of the full view the projection covers, in fractions of the view.
    void SetTileRect(float minX, float minY, float maxX, float maxY)
    {
        aTileRect[0] = minX;
        aTileRect[1] = minY;
        aTileRect[2] = maxX;
        aTileRect[3] = maxY;
    }
    const float* GetTileRect() const { return aTileRect; }

private:
    float fFieldOfView = 0.3839724f;
    float fAspectRatioScale = 1.0f;
    float fMinViewDistance = 0.1f;
    float fMaxViewDistance = 1000.0f;
    Matrix44 mProjection;
    Matrix44 mView;
    Matrix44 mInverseView;
    Matrix44 mViewProjection;
    Matrix44 mInverseViewProjection;
    float fDoubleTangent = 2.0f;
    float fInverseDoubleTangent = 2.0f;
    Frustum oFrustum;
    GFXRenderMap* pRenderMap = nullptr;
    float fVelocityBlurFactor = 0.0f;
    float fMotionBlurFactor = 0.0f;
    float fDepthBlurFactor = 0.0f;
    float fDepthBlurFocusRangeMin = 0.0f;
    float fDepthBlurFocusRangeMax = FLT_MAX;
    float fDistortionFactor = 0.0f;
    float fDistortionAmplitude = 0.01f;
    float fDistortionFrequency = 0.15f;
    float fDistortionTiling = 1.0f;
    float aTileRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

} // namespace Quarrion::EngineCore
