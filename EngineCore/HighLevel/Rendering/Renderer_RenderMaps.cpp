// Render maps: before the main view, every visible camera of the scene that renders
// into a render map draws its camera pass into that map, straight into the map's
// textures where the device renders into textures, else into a corner of the window
// target whose pixels are then copied into the map's colour texture.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>

namespace Quarrion::EngineCore
{
namespace
{

// The camera's own flag is checked first, then its parent through IsVisible; a camera without a
// parent depends on its own flag alone.
bool RenderMapsIsCameraVisible(const Object* camera)
{
    if (!(camera->GetFlags() & Object::kFlagVisible))
        return false;
    return !camera->GetParent() || camera->GetParent()->IsVisible();
}

} // namespace

bool Renderer::PrepareRenderMaps()
{
    if (!pCurrentScene || !pDevice || !pDevice->GetCaps().bRenderMaps)
        return true;
    GFXRenderTarget* window = nullptr;
    // The window target is needed on both paths: it supplies the size and viewport, and the
    // fallback draws into it.
    if (!pDevice->GetRenderTarget(&window) || !window)
        return true;
    SceneObjectIterator iterator(pCurrentScene);
    for (Object* camera = iterator.GetFirstObject(Object::kTypeCamera); camera; camera = iterator.GetNextObject())
    {
        const ObjectCameraAttributes* attributes = camera->GetCameraAttributes();
        GFXRenderMap* map = attributes ? attributes->GetRenderMap() : nullptr;
        if (map && map->GetTexture() && RenderMapsIsCameraVisible(camera))
            DrawRenderMap(camera, window);
    }
    return true;
}

// Expects a camera with attributes and a render map, which PrepareRenderMaps has checked. The
// viewport and aspect scale changed here are put back at the end, so the next camera starts from
// the window's own values.
void Renderer::DrawRenderMap(Object* camera, GFXRenderTarget* window)
{
    ObjectCameraAttributes* attributes = camera->GetCameraAttributes();
    GFXRenderMap* map = attributes->GetRenderMap();
    const uint16_t windowWidth = window->GetWidth();
    const uint16_t windowHeight = window->GetHeight();
    bool renderToTexture = map->GetDepthTexture() && pDevice->GetCaps().bRenderToTexture;
    map->AdjustSizeToFrameBuffer(windowWidth, windowHeight);
    // Read after the size adjustment, so that the texture used is the one the map holds now.
    GFXTexture* color = map->GetTexture();
    if (!color)
        return;
    // When enabling fails, the flag turns false and the rest follows the window path.
    if (renderToTexture)
        renderToTexture =
            map->GetDepthTexture() && pDevice->EnableRenderToTexture(map->GetRenderToTextureObject());

    const float* viewport = window->GetViewport();
    // The four values are copied because the viewport is changed below while they are still
    // needed.
    const float savedViewport[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const float savedAspectScale = attributes->GetAspectRatioScale();
    if (renderToTexture)
    {
        window->SetViewport(savedViewport[0], savedViewport[1], 1.0f, 1.0f);
        // The map's square texture gets the window's proportions.
        attributes->SetAspectRatioScale(windowHeight < 0.000001f
                                            ? 0.0f
                                            : savedAspectScale * float(windowWidth) / float(windowHeight));
    }
    else
    {
        // A 512 by 512 texture in a 1280 by 720 window takes 0.4 of the width and about 0.71 of
        // the height. The cap at 1 keeps the viewport within the window.
        const float widthFraction = windowWidth ? std::min(float(color->GetWidth()) / float(windowWidth), 1.0f) : 1.0f;
        const float heightFraction =
            windowHeight ? std::min(float(color->GetHeight()) / float(windowHeight), 1.0f) : 1.0f;
        window->SetViewport(savedViewport[0], savedViewport[1], widthFraction, heightFraction);
    }

    // If the scene cannot begin, drawing and copying are skipped but the restoring below still
    // runs.
    if (pDevice->BeginScene(true))
    {
        GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
        const uint32_t driver = pDevice->GetDriver();
        inputs.bFlipY = driver == GFXDevice::kDriverD3D || driver == GFXDevice::kDriverGX;
        Draw(camera, nullptr);
        // Cleared at once, so the flip applies to this map's pass and not to the main view.
        inputs.bFlipY = false;
        pDevice->EndScene();
        if (!renderToTexture)
            window->CopyToTexture(color);
    }
    // The flag is still true only if EnableRenderToTexture succeeded, so the two calls stay
    // paired.
    if (renderToTexture)
        pDevice->DisableRenderToTexture();

    window->SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    attributes->SetAspectRatioScale(savedAspectScale);
}

} // namespace Quarrion::EngineCore
