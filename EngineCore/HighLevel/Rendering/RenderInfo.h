#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXMaterial;
class Object;

// One item of the renderer's render lists: a mesh subset of a visible shape (opaque
// and transparent lists), or a particle system or trail of a visible effect object
// (which fill only the flags, order key, object, instance and opacity).
struct RenderInfo
{
    enum Flag : uint8_t
    {
        kFlagBatchable = 0x2,
        kFlagHasColorVB = 0x4,
    };

    uint8_t iFlags = 0;
    uint8_t iVertexFormat = 0;
    uint16_t iOrderKey = 0;
    Object* pObject = nullptr;
    GFXMaterial* pMaterial = nullptr;
    void* pInstance = nullptr;
    uint32_t iSubsetIndex = 0;
    float fDistance = 0.0f; // squared, from the camera to the object's sphere centre
    float fScreenSize = 0.0f;
    float fOpacity = 1.0f; // distance-clipping opacity
};

// Orders of the render lists, in the C library's comparator form: -1 puts a first.
// Keys, addresses and indices compare as unsigned integers, distances as floats, a NaN
// distance after every number so that each is a total order.
// Order key descending, distance ascending, object, subset index.
int RenderInfo_SortFunc(const void* a, const void* b);
// Order key descending, material, distance ascending, object, subset index.
int RenderInfo_SortFunc_FirstByMaterial(const void* a, const void* b);
// Order key descending, distance descending (far to near), object, subset index.
int RenderInfoWithAlpha_SortFunc(const void* a, const void* b);
// Order key descending, object.
int RenderInfo_SortFunc_Particles(const void* a, const void* b);
int RenderInfo_SortFunc_Trails(const void* a, const void* b);

} // namespace Quarrion::EngineCore
