#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Quarrion::EngineCore
{

class Object;
class Renderer;
class Scene;

// The editor's drawing in the renderer: grid and helpers of the view. Made only when
// the kernel runs in editing mode. The editor's overlays are not drawn yet: the grid
// and the helpers draw nothing and answer false, and the queued debug shapes are
// refused (false).
class RendererEditionManager
{
public:
    RendererEditionManager() = default;
    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    bool DrawGrid(Scene* /*scene*/) { return false; }
    bool Draw(Scene* /*scene*/, Object* /*camera*/) { return false; }
    bool QueryDraw3DAABox(const Vector3& /*min*/, const Vector3& /*max*/, GFXColor /*color*/) { return false; }
    bool QueryDraw3DLine(const Vector3& /*from*/, const Vector3& /*to*/, GFXColor /*color*/) { return false; }

private:
    Renderer* pRenderer = nullptr;
};

} // namespace Quarrion::EngineCore
