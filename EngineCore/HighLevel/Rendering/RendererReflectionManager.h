#pragma once

namespace Quarrion::EngineCore
{

class Renderer;

// The renderer's reflection and refraction maps. Reflectors are not drawn yet: the
// manager prepares no map, so the renderer's reflection and refraction passes never
// run.
class RendererReflectionManager
{
public:
    RendererReflectionManager() = default;
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Draws the maps of the visible reflectors; with none prepared, draws nothing and
    // answers false.
    bool Update() { return false; }

private:
    Renderer* pRenderer = nullptr;
};

} // namespace Quarrion::EngineCore
