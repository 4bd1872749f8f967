#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// A polygon trail (resource type 20, "Trails/<name>.tra"): the definition of the ribbon
// left behind a moving object. Every object that leaves one runs a
// GFXPolygonTrailInstance, which samples two anchor points every generation step into
// a ring of at most the maximum count of segments; the device draws the ring, each
// segment coloured from the start colour (age 0) through the middle colour (at the
// middle time, x / 255 of the life) to the end colour (end of the life), its two
// points pulled together to end spacing x their width at the end of its life.
//
// The setters mark the resource as modified.
class GFXPolygonTrail : public Resource
{
public:
    enum Flags : uint32_t
    {
        kFlagAdditive = 0x1,
        kFlagTextureWrapping = 0x2,
        kFlagAutoStart = 0x4,
    };

    static constexpr unsigned char kFileVersion = 1;

    GFXPolygonTrail();

    // The resource factory's maker of this type; false, with an error, when memory fails.
    static bool Create(Resource*& resource);

    // Appends the texture (type 1, or any type) when the list lacks it, and with
    // onlyModified only when the texture was modified; true when it appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;
    uint32_t ComputeDeviceMemoryUsed() const override { return Resource::ComputeDeviceMemoryUsed(); }
    uint32_t ComputeSystemMemoryUsed() const override { return Resource::ComputeSystemMemoryUsed(); }
    // Reads version 1; a missing texture is warned about and left out.
    bool Load() override;
    // Releases the texture, marks the resource modified, then loads.
    bool Reload() override;
    bool Save() override;

    GFXPolygonTrail* SetUseAdditiveBlending(bool on) { return SetFlag(kFlagAdditive, on); }
    GFXPolygonTrail* SetUseTextureWrapping(bool on) { return SetFlag(kFlagTextureWrapping, on); }
    GFXPolygonTrail* SetUseAutoStart(bool on) { return SetFlag(kFlagAutoStart, on); }
    GFXPolygonTrail* SetSegmentMaxCount(unsigned short count);
    GFXPolygonTrail* SetSegmentStartColor(GFXColor color);
    GFXPolygonTrail* SetSegmentMiddleColor(GFXColor color);
    GFXPolygonTrail* SetSegmentEndColor(GFXColor color);
    GFXPolygonTrail* SetSegmentEndSpacing(float spacing);
    GFXPolygonTrail* SetSegmentGenerationStep(float seconds);
    GFXPolygonTrail* SetSegmentLifeTime(float seconds);
    // Stores x * 255 truncated, x being a fraction of the life (kept to [0, 1]).
    GFXPolygonTrail* SetSegmentMiddleTime(float x);
    // Holds the texture with a new reference; the same one changes nothing, null clears.
    void SetTexture(GFXTexture* texture);

    uint32_t GetFlags() const { return oDefinition.iFlags; }
    // The texture without a new reference; null for none.
    GFXTexture* GetTexture() const { return pTexture; }
    GFXColor GetStartColor() const { return oDefinition.oStartColor; }
    GFXColor GetMiddleColor() const { return oDefinition.oMiddleColor; }
    GFXColor GetEndColor() const { return oDefinition.oEndColor; }
    float GetSegmentEndSpacing() const { return oDefinition.fSegmentEndSpacing; }
    float GetSegmentGenerationStep() const { return oDefinition.fSegmentGenerationStep; }
    uint16_t GetSegmentMaxCount() const { return oDefinition.iSegmentMaxCount; }
    uint8_t GetSegmentMiddleTime() const { return oDefinition.iSegmentMiddleTime; }
    float GetSegmentLifeTime() const { return oDefinition.fSegmentLifeTime; }

protected:
    ~GFXPolygonTrail() override;

private:
    GFXPolygonTrail* SetFlag(uint32_t flag, bool on);
    GFXPolygonTrail* Modified()
    {
        AddFlags(kFlagModified);
        return this;
    }

    // The plain values, copied whole so that a file that ends early leaves them as
    // they were.
    struct Definition
    {
        uint32_t iFlags = 0;
        GFXColor oStartColor{0x80808080u};
        GFXColor oMiddleColor{0x80808040u};
        GFXColor oEndColor{0x80808000u};
        float fSegmentEndSpacing = 0.0f;
        float fSegmentGenerationStep = 0.1f;
        uint16_t iSegmentMaxCount = 32;
        uint8_t iSegmentMiddleTime = 127;
        float fSegmentLifeTime = 1.0f;
    };

    Definition oDefinition;
    GFXTexture* pTexture = nullptr;
};

} // namespace Quarrion::EngineCore
