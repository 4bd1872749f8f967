#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Quarrion::EngineCore
{

// One drawable vegetation instance: its world transform (three scaled axes, then the
// position) and its colour. The grass drawing takes arrays of them.
struct GFXEntityAnchor
{
    Matrix44 mTransform;
    GFXColor oColor{0xFFFFFFFF};
};

} // namespace Quarrion::EngineCore
