#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstddef>

namespace Quarrion::EngineCore
{

// A 40-byte vertex: position, normal and two texture coordinate pairs, laid out as the
// vertex buffers take them (position at byte 0, normal at 12, the pairs at 24 and 32).
struct GFXVertexV1N1T2
{
    Vector3 vPosition;
    Vector3 vNormal;
    Vector2 vTexCoord0;
    Vector2 vTexCoord1;
};

static_assert(sizeof(GFXVertexV1N1T2) == 40, "GFXVertexV1N1T2 is 40 bytes");
static_assert(offsetof(GFXVertexV1N1T2, vNormal) == 12 && offsetof(GFXVertexV1N1T2, vTexCoord0) == 24 &&
                  offsetof(GFXVertexV1N1T2, vTexCoord1) == 32,
              "GFXVertexV1N1T2 keeps the buffer layout");

} // namespace Quarrion::EngineCore
