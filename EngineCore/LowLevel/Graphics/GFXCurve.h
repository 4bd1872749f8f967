#pragma once

#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Quarrion::EngineCore
{

// A renderable curve: a curve of control points (a poly-line when new, with no
// points) that the device draws as a line whose colour runs, channel by channel, from
// the start colour to the end colour along the curve (both opaque white when new).
// Fewer than two points, or two colours of alpha 0, draw nothing. Relocatable by
// copying its bytes, as the arrays of its owners move it.
class GFXCurve : public GFXRenderable, public Curve3
{
public:
    GFXCurve() = default;
    ~GFXCurve() override = default;
    GFXCurve(const GFXCurve&) = default;
    GFXCurve& operator=(const GFXCurve&) = default;

    // The curve part, for callers that work on curves in general.
    Curve3& GetCurve() { return *this; }
    const Curve3& GetCurve() const { return *this; }
    GFXColor GetStartColor() const { return oStartColor; }
    GFXColor GetEndColor() const { return oEndColor; }
    void SetStartColor(GFXColor color) { oStartColor = color; }
    void SetEndColor(GFXColor color) { oEndColor = color; }

private:
    GFXColor oStartColor{0xFFFFFFFF};
    GFXColor oEndColor{0xFFFFFFFF};
};

} // namespace Quarrion::EngineCore
