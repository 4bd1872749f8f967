#pragma once

namespace Quarrion::EngineCore
{

class HUDTree;
class Renderer;

// The renderer's drawing of heads-up displays. HUDs are not drawn yet: the manager
// takes the trees handed to it for the next frame, covers no part of the screen and
// draws nothing.
class RendererHUDManager
{
public:
    RendererHUDManager() = default;
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Takes a player's HUD tree for the next frame; a null tree is ignored.
    void DrawTree(HUDTree* tree);
    // Whether a HUD hides the whole screen (the 3D scene is then not drawn): no HUD
    // is drawn yet, so none covers it.
    bool IsEntireScreenCovered() const { return false; }
    // Draws the HUD outputs that go into textures, and the queued trees over the frame;
    // nothing is drawn yet, so both answer false.
    bool DrawOffscreenOutputs() { return false; }
    bool Draw() { return false; }

private:
    Renderer* pRenderer = nullptr;
};

} // namespace Quarrion::EngineCore
