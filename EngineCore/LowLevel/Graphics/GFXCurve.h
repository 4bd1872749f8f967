#pragma once

#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Quarrion::EngineCore
{

// A renderable curve: a curve of control points, whose box is the box of its points,
// drawn as a line whose colour runs from the start colour to the end colour (both
// opaque white when new). Relocatable by copying its bytes, as the arrays of its
// owners move it.
class GFXCurve
{
public:
    GFXCurve() = default;
    virtual ~GFXCurve() = default;
    GFXCurve(const GFXCurve&) = default;
    GFXCurve& operator=(const GFXCurve&) = default;

    Curve3& GetCurve() { return oCurve; }
    const Curve3& GetCurve() const { return oCurve; }
    GFXColor GetStartColor() const { return oStartColor; }
    GFXColor GetEndColor() const { return oEndColor; }
    void SetStartColor(GFXColor color) { oStartColor = color; }
    void SetEndColor(GFXColor color) { oEndColor = color; }

private:
    Curve3 oCurve;
    GFXColor oStartColor{0xFFFFFFFF};
    GFXColor oEndColor{0xFFFFFFFF};
};

} // namespace Quarrion::EngineCore
