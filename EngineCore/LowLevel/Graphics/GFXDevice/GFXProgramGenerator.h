#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXProgramText;

// The texts of the ARB programs of the device's program cache, for the capabilities
// given (the device passes its own). Generic texts are built into the text given and
// last until it is used again; special texts are constants.
class GFXProgramGenerator
{
public:
    // The generic vertex program of a key for min(texture units, 4) stages; the number
    // of skinning matrices the text can address goes to matrixCount when not null.
    static const char* GenericARBVP(GFXProgramText& text, const GFXDevice::Caps& caps, uint32_t key,
                                    uint16_t* matrixCount);
    static const char* GenericARBFP(GFXProgramText& text, uint32_t key);
    // Special ids: vertex 0 to 5, fragment 0 to 45; past them the empty text. A
    // fragment id that needs rectangle textures or the larger fragment programs the
    // capabilities lack answers null.
    static const char* SpecialARBVP(uint32_t id);
    static const char* SpecialARBFP(const GFXDevice::Caps& caps, uint32_t id);
};

} // namespace Quarrion::EngineCore
