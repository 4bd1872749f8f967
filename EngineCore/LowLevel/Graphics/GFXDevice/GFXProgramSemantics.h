#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The numbers stored with a program local parameter to name what it holds (the
// parameter's name in the generated program texts). GL does not read them; back ends
// that bind parameters by name do.
enum GFXProgramSemantic : uint8_t
{
    kSemanticNone = 0,
    kSemanticVPModelMatrixRow1,
    kSemanticVPHeightFogParams,
    kSemanticFPAmbient,
    kSemanticFPEffectParams,
    kSemanticFPFogParams,
    kSemanticFPSpecular,
    kSemanticFPFresnel,
    // Light n of a pass: its direction, half vector, colour and position follow one
    // another per light (kSemanticFPLight0Dir + 4 n + 0..3).
    kSemanticFPLight0Dir,
    kSemanticFPLight0Half,
    kSemanticFPLight0Color,
    kSemanticFPLight0Pos,
};

} // namespace Quarrion::EngineCore
