#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Quarrion::EngineCore
{

// Something the graphics device draws into: the host window, or an offscreen surface.
// Reference counted. Drawing does not exist in the engine yet, so a render target has
// no surface behind it.
class GFXRenderTarget : public RefCounter
{
public:
    GFXRenderTarget();

protected:
    ~GFXRenderTarget() override;
};

} // namespace Quarrion::EngineCore
