/*
 * Draws the scene a second and third time for reflectors such as water, once mirrored at the
 * reflector's plane and once from the camera's own place, into the reflector's reflection and
 * refraction render maps. Update sets the renderer's frustum to the main view, gathers the
 * reflectors worth drawing and runs both passes on each of them. The passes share one private
 * camera, pCamera, which each pass places and configures anew before handing it to the renderer. A
 * pass borrows state of the device, the render target and the renderer, so the viewport and the
 * pass flags are put back before the next one starts.
 */
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{

// A clipping opacity below this counts as fully faded out.
constexpr float kReflectionMinOpacity = 0.000001f;

// The unit vector along v, or zero for a vector too short to normalise.
Vector3 ReflectionUnit(const Vector3& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // The limit is on the squared length, so vectors of about 0.00001 or shorter give zero instead
    // of a division by almost nothing.
    if (squared <= 1e-10f)
        return Vector3(0.0f, 0.0f, 0.0f);
    return v * (1.0f / std::sqrt(squared));
}

// The plane equation's value at the point: positive on the side the normal points to, zero on the
// plane. It is a true distance only when (a, b, c) has unit length.
float ReflectionPlaneSide(const Plane& plane, const Vector3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

// The object and its ancestors are not faded out by distance clipping.
bool ReflectionIsUnfaded(const Object* object)
{
    // One faded ancestor is enough to fail. The climb stops at the first object without the parent
    // flag, whatever its parent pointer holds, or at a null parent.
    for (const Object* o = object; o; o = (o->GetFlags() & Object::kFlagHasParent) ? o->GetParent() : nullptr)
        if ((o->GetFlags() & Object::kFlagDistanceClipping) && o->GetClippingOpacity() < kReflectionMinOpacity)
            return false;
    return true;
}

} // namespace

// Without a kernel or an object factory the camera stays null, and Update then draws nothing. The
// reference taken here is held until the destructor.
RendererReflectionManager::RendererReflectionManager()
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
    pCamera = factory ? factory->CreateObject(Object::kTypeCamera, 0) : nullptr;
}

RendererReflectionManager::~RendererReflectionManager()
{
    if (pCamera)
        pCamera->Release();
    pCamera = nullptr;
}

// Rebuilds aReflectors for this frame. The renderer and its current scene must exist, which Update
// has checked, and the renderer's frustum must already be the main view's.
void RendererReflectionManager::BuildReflectorList(Object* activeCamera)
{
    aReflectors.RemoveAll(false);
    Scene* scene = pRenderer->GetCurrentScene();
    const SceneOcean& ocean = scene->GetOcean();
    // The ocean's reflector goes in first and skips the visibility, fading, frustum and occlusion
    // tests below.
    if (ocean.HasOcean() && ocean.GetReflector())
        aReflectors.Add(ocean.GetReflector());
    const RendererOcclusionManager* occlusion = pRenderer->GetOcclusionManager();
    const bool occlusionEnabled = occlusion && occlusion->IsEnabled();
    for (uint32_t i = 0; i < scene->GetObjectCount(); ++i)
    {
        Object* object = scene->GetObjectAt(i);
        if (!object || object == activeCamera || !(object->GetType() & Object::kTypeReflector))
            continue;
        const uint32_t flags = object->GetFlags();
        if (!(flags & Object::kFlagVisible))
            continue;
        if ((flags & Object::kFlagHasParent) && object->GetParent() && !object->GetParent()->IsVisible())
            continue;
        if (!ReflectionIsUnfaded(object) || !pRenderer->IsInFrustum(object))
            continue;
        // A count of 1 to 3 still draws the reflector; from the fourth query cycle in a row
        // without a passed sample it is left out. An object with no counter reads as 0 and stays
        // in.
        if (occlusionEnabled && occlusion->GetHiddenCount(object) > 3)
            continue;
        aReflectors.Add(object);
    }
}

// Returns true in every case, also when there was nothing to draw or no means to draw it, so the
// result does not tell whether a map was refreshed.
bool RendererReflectionManager::Update()
{
    Scene* scene = pRenderer ? pRenderer->GetCurrentScene() : nullptr;
    GFXDevice* device = pRenderer ? pRenderer->GetDevice() : nullptr;
    if (!scene || !device || !pCamera || !pCamera->GetCameraAttributes() || !device->GetCaps().bHardwareRenderer)
        return true;
    Object* activeCamera = scene->GetActiveCamera();
    ObjectCameraAttributes* activeAttributes = activeCamera ? activeCamera->GetCameraAttributes() : nullptr;
    GFXRenderTarget* target = nullptr;
    if (!activeAttributes || !device->GetRenderTarget(&target) || !target)
        return true;

    // The main view's frustum of this frame (the main pass computes the same matrices
    // again), so that reflectors are tested against what the frame will show.
    const float* viewport = target->GetViewport();
    // The ratio passed is height over width in pixels: a full viewport on a 1600 by 900 target
    // gives 900 / 1600 = 0.5625. With an empty target or a very narrow viewport the division is
    // skipped and the camera keeps its earlier matrices.
    if (target->GetWidth() != 0 && target->GetHeight() != 0 && viewport[2] >= 0.001f)
        activeAttributes->ComputeMatrices(
            (float(target->GetHeight()) * viewport[3]) / (viewport[2] * float(target->GetWidth())),
            device->GetViewportRotation());
    // Has to come before BuildReflectorList, whose IsInFrustum test reads it.
    pRenderer->SetFrustum(activeAttributes->GetFrustum());
    // Width over height, the inverse of the ratio above: 1600 by 900 gives about 1.78.
    const float mainAspect = viewport[3] > 0.0f && target->GetHeight() != 0
                                 ? (float(target->GetWidth()) * viewport[2]) / (viewport[3] * float(target->GetHeight()))
                                 : 1.0f;

    BuildReflectorList(activeCamera);
    for (uint32_t i = 0; i < aReflectors.GetCount(); ++i)
    {
        ObjectReflectorAttributes* reflector = aReflectors[i]->GetReflectorAttributes();
        if (!reflector)
            continue;
        DrawPass(kPassReflection, activeCamera, *reflector, target, mainAspect);
        DrawPass(kPassRefraction, activeCamera, *reflector, target, mainAspect);
        // Puts the main view's frustum back after the pair of passes, so the renderer is left with
        // it when the loop ends.
        pRenderer->SetFrustum(activeAttributes->GetFrustum());
    }
    return true;
}

// Draws one of the two passes for one reflector. A pass that cannot be drawn returns early, and
// each early return first undoes the viewport and render-to-texture changes made up to that point.
void RendererReflectionManager::DrawPass(PassKind kind, Object* activeCamera, ObjectReflectorAttributes& reflector,
                                         GFXRenderTarget* target, float mainAspect)
{
    const bool reflection = kind == kPassReflection;
    GFXRenderMap* map = reflection ? reflector.GetReflectionRenderMap() : reflector.GetRefractionRenderMap();
    if (!map || !map->GetTexture())
        return;
    const Plane plane = reflector.GetPlane();
    const Transform& cameraTransform = activeCamera->GetTransform();
    const Vector3 position = activeCamera->ComputeGlobalTranslation();
    const float side = ReflectionPlaneSide(plane, position);
    // A camera on the plane or behind it gets neither pass, and the map is left as it was. For the
    // plane y = 0 facing up, a camera at y = 3 has side 3 and goes on.
    if (side <= 0.000001f)
        return;
    GFXDevice* device = pRenderer->GetDevice();

    // Stays false unless the device has the capability, the map has a render-to-texture object and
    // enabling it succeeds. Otherwise the pass is drawn into the current target and copied to the
    // texture at the end, which is why the map is then sized to the frame buffer.
    bool textureMode = false;
    if (device->GetCaps().bRenderToTexture)
    {
        map->AdjustSizeToDesiredSize();
        textureMode = map->GetTexture() && map->GetRenderToTextureObject() != 0 &&
                      device->EnableRenderToTexture(map->GetRenderToTextureObject());
    }
    if (!textureMode)
        map->AdjustSizeToFrameBuffer(target->GetWidth(), target->GetHeight());
    // Asked for again because the size adjustments above come after the first check.
    GFXTexture* texture = map->GetTexture();
    if (!texture)
    {
        if (textureMode)
            device->DisableRenderToTexture();
        return;
    }

    const float* viewport = target->GetViewport();
    // Copied by value, since the pointer may refer to the values that SetViewport is about to
    // change.
    const float saved[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    if (textureMode)
        target->SetViewport(saved[0], saved[1], 1.0f, 1.0f);
    else
    {
        const float width = target->GetWidth() ? float(target->GetWidth()) : 1.0f;
        const float height = target->GetHeight() ? float(target->GetHeight()) : 1.0f;
        // Viewport sizes are fractions of the target. A 512 by 256 texture on a 1024 by 768 target
        // takes 0.5 by 0.33, one pixel per texel; a larger texture is capped at the whole target.
        target->SetViewport(saved[0], saved[1], std::min(float(texture->GetWidth()) / width, 1.0f),
                            std::min(float(texture->GetHeight()) / height, 1.0f));
    }

    // The pass camera: the mirror image of the active camera, or the camera itself.
    Transform& transform = pCamera->GetTransform();
    if (reflection)
    {
        const Vector3 normal(plane.a, plane.b, plane.c);
        // Flips the part of v along the normal, which must have unit length: with normal (0, 1,
        // 0), (0, -0.6, 0.8) becomes (0, 0.6, 0.8).
        auto reflect = [&normal](const Vector3& v) { return v - normal * (2.0f * normal.Dot(v)); };
        const Vector3 xAxis = ReflectionUnit(cameraTransform.GetXAxis(Transform::kGlobalSpace));
        const Vector3 yAxis = ReflectionUnit(cameraTransform.GetYAxis(Transform::kGlobalSpace));
        const Vector3 view = ReflectionUnit(-cameraTransform.GetZAxis(Transform::kGlobalSpace));
        const Vector3 mirroredX = ReflectionUnit(reflect(xAxis));
        const Vector3 mirroredY = ReflectionUnit(reflect(yAxis));
        // The camera looks along its negative Z axis, so the mirrored view direction is negated
        // again to give the Z axis.
        const Vector3 mirroredZ = ReflectionUnit(-reflect(view));
        Quaternion rotation;
        // The reflected frame is left-handed; negating its Y axis makes it a rotation
        // (the picture comes out upside down, which the map's users expect).
        rotation.SetAxis(mirroredX, -mirroredY, mirroredZ);
        // Twice the distance to the plane lands on the mirror point: from y = 3 above the plane y
        // = 0 to y = -3.
        transform.SetTranslation(position - normal * (2.0f * side), Transform::kGlobalSpace);
        transform.SetRotation(rotation, Transform::kGlobalSpace);
    }
    else
    {
        transform.SetTranslation(position, Transform::kGlobalSpace);
        transform.SetRotation(cameraTransform.GetRotation(Transform::kGlobalSpace), Transform::kGlobalSpace);
    }
    transform.Update();
    pCamera->OnUpdate();
    pCamera->UpdateBoundingBox();

    ObjectCameraAttributes* attributes = pCamera->GetCameraAttributes();
    attributes->SetFieldOfView(activeCamera->GetCameraAttributes()->GetFieldOfView());
    // When copying, a 16 to 9 main view gives 0.5625; an aspect of almost zero gives 0 instead of
    // a division by it.
    attributes->SetAspectRatioScale(textureMode                           ? 1.0f
                                    : std::fabs(mainAspect) < 0.000001f ? 0.0f
                                                                         : 1.0f / mainAspect);
    // Must precede the fog setup, which reads this distance back as the fog's end.
    attributes->SetMaxViewDistance(reflection ? reflector.fReflectionClipDistance : reflector.fRefractionClipDistance);

    device->SetClearColor(reflection ? reflector.oReflectionClearColor : reflector.oRefractionClearColor);
    // On failure only the viewport and the texture mode need undoing, as the fog values and pass
    // flags are set further down.
    if (!device->BeginScene(true))
    {
        if (textureMode)
            device->DisableRenderToTexture();
        target->SetViewport(saved[0], saved[1], saved[2], saved[3]);
        return;
    }

    // The GL device draws the passes with its usual culling: its mirrored camera
    // frame is a proper rotation, so no culling flag is set here.
    GFXDevice::InputDatas& inputs = device->GetDrawInputs();
    const float fogHeight = reflection ? reflector.fReflectionFogHeight : reflector.fRefractionFogHeight;
    inputs.fFogStart = attributes->GetMinViewDistance();
    inputs.fFogEnd = attributes->GetMaxViewDistance();
    inputs.fFogDensity = reflection ? reflector.fReflectionFogDensity : reflector.fRefractionFogDensity;
    inputs.oFogColor = reflection ? reflector.oReflectionFogColor : reflector.oRefractionFogColor;
    inputs.fFogHeight = fogHeight;
    const uint32_t heightFogBit = reflection ? ObjectReflectorAttributes::kFlagReflectionHeightFog
                                             : ObjectReflectorAttributes::kFlagRefractionHeightFog;
    pRenderer->SetHeightFog((reflector.iReflectorFlags & heightFogBit) != 0, fogHeight);
    if (reflection)
        pRenderer->SetDrawingReflection(true);
    else
        pRenderer->SetDrawingRefraction(true);
    pRenderer->SetFogOverride(true);

    // Attached just for this draw; the camera is shared, so a map left on it would carry over into
    // the next pass.
    attributes->SetRenderMap(map);
    if (reflection)
        pRenderer->Draw(pCamera, &plane);
    else
    {
        // The same plane facing the other way, so the two passes get opposite half spaces: (0, 1,
        // 0, -2) becomes (0, -1, 0, 2).
        Plane below(-plane.a, -plane.b, -plane.c, -plane.d);
        below.Normalize();
        pRenderer->Draw(pCamera, &below);
    }
    attributes->SetRenderMap(nullptr);

    pRenderer->SetFogOverride(false);
    // Both flags are cleared whichever was set, so that later drawing is not taken for a reflector
    // pass.
    pRenderer->SetDrawingReflection(false);
    pRenderer->SetDrawingRefraction(false);
    device->EndScene();
    // The copy is taken after the scene has ended but before the viewport is restored, while the
    // target still holds this pass's picture.
    if (textureMode)
        device->DisableRenderToTexture();
    else
        target->CopyToTexture(texture);
    target->SetViewport(saved[0], saved[1], saved[2], saved[3]);
}

} // namespace Quarrion::EngineCore
