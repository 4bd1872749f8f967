#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Quarrion::EngineCore
{

class GFXRenderMap;
class GFXRenderTarget;
class Object;
class ObjectReflectorAttributes;
class Renderer;
struct Plane;

// Draws, once per frame before the main view, the reflection and refraction maps of
// the scene's reflectors (the ocean's own reflector first, then every visible reflector
// object in view that occlusion has not hidden). For each reflector a private camera is
// put at the mirror image of the active camera (reflection) or at the active camera
// itself (refraction) and the renderer's camera pass draws the scene into the map,
// clipped by the reflector's plane. A map whose pass is skipped (camera on or behind
// the plane, a failed frame) keeps its last picture. Main thread only.
class RendererReflectionManager
{
public:
    // Creates the private camera (in no scene).
    RendererReflectionManager();
    // Releases the camera.
    ~RendererReflectionManager();
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;

    Renderer* SetRenderer(Renderer* renderer)
    {
        pRenderer = renderer;
        return renderer;
    }
    Renderer* GetRenderer() const { return pRenderer; }

    // Draws the maps of this frame's reflectors; always true (nothing is drawn without
    // a scene, a hardware-rendering device, an active camera or a render target).
    bool Update();

    // The reflectors chosen by the last Update, in drawing order.
    const Array<Object*>& GetReflectors() const { return aReflectors; }
    Object* GetCamera() const { return pCamera; }

private:
    enum PassKind
    {
        kPassReflection,
        kPassRefraction,
    };
    void BuildReflectorList(Object* activeCamera);
    void DrawPass(PassKind kind, Object* activeCamera, ObjectReflectorAttributes& reflector, GFXRenderTarget* target,
                  float mainAspect);

    Renderer* pRenderer = nullptr;
    Array<Object*> aReflectors;
    Object* pCamera = nullptr;
};

} // namespace Quarrion::EngineCore
