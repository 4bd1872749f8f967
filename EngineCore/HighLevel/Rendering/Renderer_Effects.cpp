// The renderer's effect passes: the full-screen effect switches of the main camera,
// the curves of visible shapes, the trails and particle systems of effect objects,
// the mask bars that end a frame, and the overlay movie that replaces the frame.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace Quarrion::EngineCore
{
namespace
{

// Serves both as the threshold above which an effect counts as on and as the smallest divisor
// EffectsRatio accepts.
constexpr float kEffectsEpsilon = 0.000001f;

using EffectsParameters = std::initializer_list<std::pair<GFXRenderTarget::FSFXParameter, float>>;

// Switches one effect and, when it is on, sets its parameters.
void EffectsSwitch(GFXRenderTarget* target, GFXRenderTarget::FSFXType kind, bool on, EffectsParameters parameters)
{
    // When the effect is off its parameters are not sent to the target. The caller's list is still
    // evaluated before the call, so its expressions must be valid for an effect that is off too.
    target->EnableFSFX(kind, on);
    if (!on)
        return;
    for (const auto& [parameter, value] : parameters)
        target->SetFSFXParameter(parameter, value);
}

// A ratio whose divisor is too small to trust counts as 0.
float EffectsRatio(float numerator, float divisor)
{
    // This covers a camera whose near and far distances are equal: the clip range is 0, and the
    // focus values become 0 instead of infinite.
    return std::fabs(divisor) < kEffectsEpsilon ? 0.0f : numerator / divisor;
}

// Fills the rectangle between two corners with opaque black. Coordinates run from -1 to 1 across
// the viewport on both axes.
void EffectsDrawBar(GFXDevice* device, const Vector2& first, const Vector2& second)
{
    device->Draw2DRectangle(first, second, 0.0f, true, GFXColor(0x000000FF), 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, 1.0f, 1.0f, 1, 1, 1);
}

} // namespace

// Copies the effect settings of the scene and the camera to the current render target. Every
// effect is switched explicitly on or off, so nothing carries over from an earlier camera, and the
// target's own PrepareFSFX runs after the last switch. Having no target is not an error and
// returns true.
bool Renderer::PrepareFSFX(Object* camera)
{
    using T = GFXRenderTarget;
    GFXRenderTarget* target = nullptr;
    if (!pDevice->GetRenderTarget(&target) || !target)
        return true;
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    const Scene* scene = pCurrentScene;
    if (!scene || !attributes)
    {
        // Without a scene or camera attributes there are no settings to read, so all effects are
        // turned off, and the target is still prepared in that state.
        for (uint32_t kind = 0; kind < T::kFSFXTypeCount; ++kind)
            target->EnableFSFX(T::FSFXType(kind), false);
        target->PrepareFSFX();
        return true;
    }
    const float nearClip = attributes->GetMinViewDistance();
    const float farClip = attributes->GetMaxViewDistance();
    const float clipRange = farClip - nearClip;

    // The master value alone decides whether the effect runs; the colour channels are only passed
    // along. Saturation, monochrome, ambient occlusion and the depth outline follow the same
    // pattern.
    EffectsSwitch(target, T::kFSFXLevels, scene->GetLevelsMaster() > kEffectsEpsilon,
                  {{T::kLevelsMaster, scene->GetLevelsMaster()}, {T::kLevelsRed, scene->GetLevelsRed()},
                   {T::kLevelsGreen, scene->GetLevelsGreen()}, {T::kLevelsBlue, scene->GetLevelsBlue()}});
    EffectsSwitch(target, T::kFSFXSaturation, scene->GetSaturationMaster() > kEffectsEpsilon,
                  {{T::kSaturationMaster, scene->GetSaturationMaster()}, {T::kSaturationRed, scene->GetSaturationRed()},
                   {T::kSaturationGreen, scene->GetSaturationGreen()},
                   {T::kSaturationBlue, scene->GetSaturationBlue()}});

    const float focusMin = attributes->GetDepthBlurFocusRangeMin();
    const float focusMax = attributes->GetDepthBlurFocusRangeMax();
    // Blur is pointless when the focus range covers the whole view. With clip distances 1 and 100,
    // a focus of 1 to 100 leaves it off, while 10 to 100 turns it on because the part nearer than
    // 10 is out of focus.
    const bool depthBlur = attributes->GetDepthBlurFactor() > kEffectsEpsilon &&
                           (focusMin > nearClip + kEffectsEpsilon || focusMax < farClip - kEffectsEpsilon);
    // Focus distances are sent as fractions of the clip range. With near 1 and far 101, a focus
    // start of 11 becomes (11 - 1) / 100 = 0.1. A focus distance closer than near + 0.01 is raised
    // to that first, which here gives 0.0001.
    EffectsSwitch(target, T::kFSFXDepthBlur, depthBlur,
                  {{T::kDepthBlurFactor, attributes->GetDepthBlurFactor()},
                   {T::kDepthBlurFocusStart, EffectsRatio(std::fmax(focusMin, nearClip + 0.01f) - nearClip, clipRange)},
                   {T::kDepthBlurFocusEnd, EffectsRatio(std::fmax(focusMax, nearClip + 0.01f) - nearClip, clipRange)},
                   {T::kDepthBlurNear, nearClip},
                   {T::kDepthBlurFar, farClip}});
    EffectsSwitch(target, T::kFSFXDistortion, attributes->GetDistortionFactor() > kEffectsEpsilon,
                  {{T::kDistortionFactor, attributes->GetDistortionFactor()},
                   {T::kDistortionAmplitude, attributes->GetDistortionAmplitude()},
                   {T::kDistortionFrequency, attributes->GetDistortionFrequency()},
                   {T::kDistortionTiling, attributes->GetDistortionTiling()}});
    const bool velocityBlur = attributes->GetVelocityBlurFactor() > kEffectsEpsilon;
    EffectsSwitch(target, T::kFSFXVelocityBlur, velocityBlur,
                  {{T::kVelocityBlurFactor, attributes->GetVelocityBlurFactor()}});
    // The matrix is passed separately because it does not fit the list of float parameters, and
    // only when the effect will use it.
    if (velocityBlur)
        target->SetFSFXCurrentViewProjection(attributes->GetViewProjectionMatrix());
    EffectsSwitch(target, T::kFSFXMotionBlur, attributes->GetMotionBlurFactor() > kEffectsEpsilon,
                  {{T::kMotionBlurFactor, attributes->GetMotionBlurFactor()}});
    // Bloom needs an intensity above zero and also a threshold below 1; at a threshold of 1 it is
    // switched off.
    EffectsSwitch(target, T::kFSFXBloom,
                  scene->GetBloomIntensity() > kEffectsEpsilon && scene->GetBloomThreshold() < 0.999999f,
                  {{T::kBloomExposure, scene->GetBloomIntensity()}, {T::kBloomThreshold, scene->GetBloomThreshold()},
                   {T::kBloomKernelSize, scene->GetBloomKernelSize()}, {T::kBloomColoring, scene->GetBloomColoring()},
                   {T::kBloomMotionBlur, scene->GetBloomMotionBlur()}});
    EffectsSwitch(target, T::kFSFXMonochrome, scene->GetMonochromeMaster() > kEffectsEpsilon,
                  {{T::kMonochromeMaster, scene->GetMonochromeMaster()}, {T::kMonochromeRed, scene->GetMonochromeRed()},
                   {T::kMonochromeGreen, scene->GetMonochromeGreen()},
                   {T::kMonochromeBlue, scene->GetMonochromeBlue()}});
    // Contrast may be negative as well as positive, so its size is tested, not its sign.
    EffectsSwitch(target, T::kFSFXContrast, std::fabs(scene->GetContrastMaster()) > kEffectsEpsilon,
                  {{T::kContrastMaster, scene->GetContrastMaster()}});
    // The clip distances go along with the effect's own settings, as they do for depth blur and
    // the depth outline.
    EffectsSwitch(target, T::kFSFXSSAO, scene->GetSSAOMaster() > kEffectsEpsilon,
                  {{T::kSSAOMaster, scene->GetSSAOMaster()}, {T::kSSAORed, scene->GetSSAORed()},
                   {T::kSSAOGreen, scene->GetSSAOGreen()}, {T::kSSAOBlue, scene->GetSSAOBlue()},
                   {T::kSSAODistance, scene->GetSSAODistance()}, {T::kSSAONear, nearClip}, {T::kSSAOFar, farClip}});
    EffectsSwitch(target, T::kFSFXDepthOutline, scene->GetDepthOutlineMaster() > kEffectsEpsilon,
                  {{T::kDepthOutlineMaster, scene->GetDepthOutlineMaster()},
                   {T::kDepthOutlineRed, scene->GetDepthOutlineRed()},
                   {T::kDepthOutlineGreen, scene->GetDepthOutlineGreen()},
                   {T::kDepthOutlineBlue, scene->GetDepthOutlineBlue()},
                   {T::kDepthOutlineDistance, scene->GetDepthOutlineDistance()},
                   {T::kDepthOutlineNear, nearClip},
                   {T::kDepthOutlineFar, farClip}});
    // Must follow all the switches above, so that the target prepares with the complete set for
    // this frame.
    target->PrepareFSFX();
    return true;
}

// Draws the curves that SortShapeObjects collected, so that must have run for this camera. An
// empty list or a refused begin still returns true, and DrawCurveEnd is reached only after a begin
// that succeeded.
bool Renderer::DrawCurves(Object* /*camera*/, bool /*mainPass*/)
{
    if (aCurveList.GetCount() == 0 || !pDevice->DrawCurveBegin())
        return true;
    for (uint32_t i = 0; i < aCurveList.GetCount(); ++i)
    {
        const CurveInfo& entry = aCurveList[i];
        const Transform& transform = entry.pObject->GetTransform();
        // Curve points are in the object's space, so the matrices are set again for each entry.
        pDevice->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetGlobalInverseMatrix());
        pDevice->DrawCurve(*entry.pCurve, false, ComputeClippingOpacity(entry.pObject));
    }
    pDevice->DrawCurveEnd();
    return true;
}

// Draws the trails first and then the particles, in the order SortSfxObjects left them. Each group
// has its own begin and end, and a refused begin skips that group without stopping the other.
bool Renderer::DrawSfxObjects(Object* /*camera*/, bool /*mainPass*/)
{
    if (aTrailRenderList.GetCount() == 0 && aParticleRenderList.GetCount() == 0)
        return true;
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, false);
    // This is a reference into the device, so the changes to fog and projectors outlast this
    // method and are not put back here.
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    inputs.bFog = false;
    // Material, lights and projectors left by earlier drawing are cleared, so that they do not
    // affect the effects.
    pDevice->SetMaterial(nullptr);
    pDevice->RemoveAllLights();
    inputs.aProjectors.RemoveAll(false);

    const Matrix44 identity;
    if (aTrailRenderList.GetCount() != 0 && pDevice->DrawTrailBegin())
    {
        // Trails are recorded in world space.
        pDevice->SetModelMatrix(&identity, &identity);
        for (uint32_t i = 0; i < aTrailRenderList.GetCount(); ++i)
        {
            // The cast relies on SortSfxObjects putting only trail instances into this list.
            auto* trail = static_cast<GFXPolygonTrailInstance*>(aTrailRenderList[i].pInstance);
            trail->UpdateRenderingTime();
            pDevice->DrawTrail(trail, aTrailRenderList[i].fOpacity);
        }
        pDevice->DrawTrailEnd();
    }
    if (aParticleRenderList.GetCount() != 0 && pDevice->DrawParticlesBegin())
    {
        for (uint32_t i = 0; i < aParticleRenderList.GetCount(); ++i)
        {
            const RenderInfo& entry = aParticleRenderList[i];
            // The same rule holds here: only particle emitters go into aParticleRenderList.
            auto* emitter = static_cast<GFXParticleSystemInstance*>(entry.pInstance);
            emitter->UpdateRenderingTime();
            const GFXParticleSystem* system = emitter->GetParticleSystem();
            // Particles flagged to use the object transform follow their object through its
            // matrices; the others are drawn with the identity. An emitter without a system takes
            // the identity too, with no texture and no additive blending.
            const bool objectSpace = system && system->HasFlag(GFXParticleSystem::kFlagUseObjectTransform);
            if (objectSpace)
            {
                const Transform& transform = entry.pObject->GetTransform();
                pDevice->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetGlobalInverseMatrix());
            }
            else
                pDevice->SetModelMatrix(&identity, &identity);
            // The last argument reduces the rotation speed to yes or no: a speed of 1 gives 1/255,
            // about 0.0039, which is well over the limit, so only 0 means no rotation.
            pDevice->DrawParticles(emitter->GetDrawnParticles(), emitter->GetDrawnParticleCount(),
                                   system ? system->GetTexture() : nullptr,
                                   system && system->HasFlag(GFXParticleSystem::kFlagAdditiveBlending), objectSpace,
                                   entry.fOpacity,
                                   system && system->HasFlag(GFXParticleSystem::kFlagFacingUpParticles),
                                   system && system->GetRotationSpeed() / 255.0f > 1e-6f);
        }
        pDevice->DrawParticlesEnd();
    }
    return true;
}

// Covers two opposite edges of the picture with black bars, or does nothing when there is no
// effect manager or no mask mode.
bool Renderer::DrawMask()
{
    const RendererEffectManager::MaskMode mode =
        pEffectManager ? pEffectManager->GetMaskMode() : RendererEffectManager::kMaskModeNone;
    // The mode is tested first, so 2D drawing is not begun, and needs no matching end, when there
    // is nothing to mask.
    if (mode == RendererEffectManager::kMaskModeNone || !pDevice->Draw2DBegin())
        return true;
    if (mode == RendererEffectManager::kMaskModeHorizontalBars)
    {
        // Each bar is 0.2 high out of a total of 2, which is 10 percent of the height, and leaves
        // the middle 80 percent free.
        EffectsDrawBar(pDevice, Vector2(-1.0f, 0.8f), Vector2(1.0f, 1.0f));
        EffectsDrawBar(pDevice, Vector2(-1.0f, -1.0f), Vector2(1.0f, -0.8f));
    }
    else if (mode == RendererEffectManager::kMaskModeVerticalBars)
    {
        // The same proportions turned sideways: 10 percent of the width on the left and on the
        // right.
        EffectsDrawBar(pDevice, Vector2(-1.0f, -1.0f), Vector2(-0.8f, 1.0f));
        EffectsDrawBar(pDevice, Vector2(0.8f, -1.0f), Vector2(1.0f, 1.0f));
    }
    pDevice->Draw2DEnd();
    return true;
}

// Fills the whole target with black and draws the movie centred on it, as large as fits without
// distortion. With a null movie, or one without a usable texture, the frame stays black.
bool Renderer::DrawOverlayMovie(MOVMovie* movie)
{
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target)
        return true;
    const float* viewport = target->GetViewport();
    // The four values are copied, not kept as a pointer, so that SetViewport below cannot change
    // them before they are restored.
    const float saved[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    // The full target is used, so the black also covers what lies outside the camera's viewport.
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    if (pDevice->Draw2DBegin())
    {
        pDevice->SetColorBufferAcces(true);
        pDevice->SetDepthBufferAcces(false, false);
        // Painted first, because the movie may leave strips free at two edges.
        EffectsDrawBar(pDevice, Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f));
        GFXTexture* texture = movie ? movie->GetTexture() : nullptr;
        // The size test also protects the two divisions below.
        if (texture && texture->GetWidth() != 0 && texture->GetHeight() != 0)
        {
            // The video may fill only part of its texture. A video 1280 wide in a texture 2048
            // wide gives u = 0.625, so the unused part is not shown.
            const float u = float(movie->GetVideoWidth()) / float(texture->GetWidth());
            const float v = float(movie->GetVideoHeight()) / float(texture->GetHeight());
            const float movieAspect = EffectsRatio(float(movie->GetVideoWidth()), float(movie->GetVideoHeight()));
            const float targetAspect = EffectsRatio(float(target->GetWidth()), float(target->GetHeight()));
            Vector2 half(1.0f, 1.0f);
            // The longer side fills the target and the other one shrinks. A 16:9 movie (1.778) on
            // a 4:3 target (1.333) gets half.y = 0.75 and strips above and below; a 4:3 movie on a
            // 16:9 target gets half.x = 0.75 and strips at the sides. Equal ratios fill the
            // target.
            if (movieAspect > targetAspect)
                half.y = EffectsRatio(targetAspect, movieAspect);
            else if (movieAspect < targetAspect)
                half.x = EffectsRatio(movieAspect, targetAspect);
            // 0x80 keeps the movie's own colours (the 2D drawing doubles the colour).
            pDevice->Draw2DRectangle(Vector2(-half.x, -half.y), half, 0.0f, true, GFXColor(0x808080FF), 0, texture,
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, u, v, 1, 1, 1);
        }
        pDevice->Draw2DEnd();
    }
    // Placed outside the drawing block, so the viewport is restored even when 2D drawing could not
    // begin.
    target->SetViewport(saved[0], saved[1], saved[2], saved[3]);
    return true;
}

} // namespace Quarrion::EngineCore
