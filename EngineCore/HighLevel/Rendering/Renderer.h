#pragma once

namespace Quarrion::EngineCore
{

class GFXDevice;
class MOVMovie;
class RendererHUDManager;
class RendererOcclusionManager;
class RendererShadowManager;
class Scene;

// The per-frame drawing pipeline, created by the kernel once the graphics device is
// initialised. Scenes and drawing do not exist in the engine yet: the renderer owns
// its shadow, HUD and occlusion managers and draws nothing.
class Renderer
{
public:
    // Takes the kernel's graphics device; creates the managers.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one frame of a scene (null allowed); clear asks to clear the target first.
    bool Draw(Scene* scene, bool clear);
    // Draws a movie's current frame over the whole target; the movie may be null.
    bool DrawOverlayMovie(MOVMovie* movie);

    GFXDevice* GetDevice() const { return pDevice; }
    // The managers exist for the renderer's whole life (null only when memory ran
    // out).
    RendererShadowManager* GetShadowManager() const { return pShadowManager; }
    RendererHUDManager* GetHUDManager() const { return pHUDManager; }
    RendererOcclusionManager* GetOcclusionManager() const { return pOcclusionManager; }

private:
    GFXDevice* pDevice = nullptr;
    RendererShadowManager* pShadowManager = nullptr;
    RendererHUDManager* pHUDManager = nullptr;
    RendererOcclusionManager* pOcclusionManager = nullptr;
};

} // namespace Quarrion::EngineCore
