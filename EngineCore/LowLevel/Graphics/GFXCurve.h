#pragma once

#include "EngineCore/LowLevel/Core/Curve3.h"

namespace Quarrion::EngineCore
{

// A renderable curve: a curve of control points, whose box is the box of its points.
//
// This is the least form of the class until renderable curves are built: it holds the
// curve only (no colours, widths or drawing). Relocatable by copying its bytes, as the
// arrays of its owners move it.
class GFXCurve
{
public:
    GFXCurve() = default;
    virtual ~GFXCurve() = default;
    GFXCurve(const GFXCurve&) = default;
    GFXCurve& operator=(const GFXCurve&) = default;

    Curve3& GetCurve() { return oCurve; }
    const Curve3& GetCurve() const { return oCurve; }

private:
    Curve3 oCurve;
};

} // namespace Quarrion::EngineCore
