#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// A polygon trail (resource type 20): the definition of the ribbon left behind a moving object.
//
// The definition holds what the device draws with: flags, texture, the colours of a
// segment at the start, middle and end of its life, the spacing of its two points at
// the end of its life (1 keeps them as recorded), the middle of the life (x / 255) and
// the life time in seconds.
//
// This is the least form of the resource until effects are built: it is made in code
// under a name and filled through its setters; its files are not read or written
// (Load, Reload and Save answer false with a warning).
class GFXPolygonTrail : public Resource
{
public:
    GFXPolygonTrail()
        : Resource(kTypePolygonTrail)
    {
    }

    enum Flags : uint8_t
    {
        kFlagAdditive = 0x1,
        kFlagTextureWrapping = 0x2,
        kFlagAutoStart = 0x4,
    };

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    // The texture without a new reference; the setter holds one (null clears).
    GFXTexture* GetTexture() const { return pTexture; }
    void SetTexture(GFXTexture* texture);
    GFXColor GetStartColor() const { return oStartColor; }
    GFXColor GetMiddleColor() const { return oMiddleColor; }
    GFXColor GetEndColor() const { return oEndColor; }
    void SetColors(GFXColor start, GFXColor middle, GFXColor end)
    {
        oStartColor = start;
        oMiddleColor = middle;
        oEndColor = end;
    }
    float GetSegmentEndSpacing() const { return fSegmentEndSpacing; }
    void SetSegmentEndSpacing(float spacing) { fSegmentEndSpacing = spacing; }
    uint8_t GetSegmentMiddleTime() const { return iSegmentMiddleTime; }
    void SetSegmentMiddleTime(uint8_t time) { iSegmentMiddleTime = time; }
    float GetSegmentLifeTime() const { return fSegmentLifeTime; }
    void SetSegmentLifeTime(float seconds) { fSegmentLifeTime = seconds; }

protected:
    ~GFXPolygonTrail() override;

private:
    uint8_t iFlags = 0;
    GFXTexture* pTexture = nullptr;
    GFXColor oStartColor{0xFFFFFFFF};
    GFXColor oMiddleColor{0xFFFFFFFF};
    GFXColor oEndColor{0xFFFFFF00};
    float fSegmentEndSpacing = 1.0f;
    uint8_t iSegmentMiddleTime = 127;
    float fSegmentLifeTime = 1.0f;
};

} // namespace Quarrion::EngineCore
