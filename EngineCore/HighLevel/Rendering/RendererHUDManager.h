#pragma once

namespace Quarrion::EngineCore
{

class HUDTree;

// The renderer's drawing of heads-up displays. HUDs are not drawn yet: the manager
// takes the trees handed to it for the next frame and draws nothing.
class RendererHUDManager
{
public:
    RendererHUDManager() = default;
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    // Takes a player's HUD tree for the next frame; a null tree is ignored.
    void DrawTree(HUDTree* tree);
};

} // namespace Quarrion::EngineCore
