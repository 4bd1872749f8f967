#pragma once

namespace Quarrion::EngineCore
{

// Something the renderer draws, which remembers when it was last drawn: work that only
// shows on screen (posing a skeleton) is skipped for what has not been seen for a while.
// A renderable never drawn counts its time from the kernel clock's start.
class GFXRenderable
{
public:
    virtual ~GFXRenderable() = default;

    // Stores the kernel clock's current elapsed seconds as the last rendering time.
    void UpdateRenderingTime();
    // The kernel clock's elapsed seconds minus the last rendering time.
    float GetLastRenderingTimeDelta() const;

private:
    float fLastRenderingTime = 0.0f;
};

} // namespace Quarrion::EngineCore
