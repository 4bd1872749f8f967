#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Quarrion::EngineCore
{

// The attribute kind of a light (type bit 0x4): a point light, or a directional light
// shining along its object's global Z axis, with a colour, flags and a range that
// follows the scales of its object and of the object's ancestors.
class ObjectLightAttributes : public ObjectAttributes
{
public:
    enum LightType : uint32_t
    {
        kLightTypeNone = 0,
        kLightTypePoint = 1,
        kLightTypeDirectional = 2,
    };
    enum Flag : uint32_t
    {
        kFlagDynamic = 0x01,
        kFlagDynamicOnly = 0x02, // kept for dynamic lights only
        kFlagActive = 0x04,
        kFlagHasParameters = 0x20, // kept for lights that are not dynamic only
    };

    // u32 type, colour, u32 flags, then the two parameters when flag 0x20 is set;
    // Save first clears the flag that does not fit the light's kind.
    bool Save(File& file) override;
    bool Load(File& file, uint8_t version) override;
    // Colour, type, flags and both parameters of source's light (not the base range).
    bool Copy(const Object& source) override;
    // A point light's cube of half side GetRange around its global position; all
    // zeros and false for any other type.
    bool ComputeBoundingBox(Box& box) const override;

    // The base range times, for the object and each ancestor, the mean of its scale.
    float GetRange() const;

    LightType GetType() const { return eType; }
    void SetType(LightType type) { eType = type; }
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }
    const GFXColor& GetColor() const { return oColor; }
    void SetColor(const GFXColor& color) { oColor = color; }
    float GetFirstParameter() const { return fFirstParameter; }
    float GetSecondParameter() const { return fSecondParameter; }
    void SetParameters(float first, float second)
    {
        fFirstParameter = first;
        fSecondParameter = second;
    }

private:
    LightType eType = kLightTypeNone;
    float fBaseRange = 1.0f;
    uint32_t iFlags = 0;
    GFXColor oColor{0xFFFFFFFF};
    float fFirstParameter = 1.0f;
    float fSecondParameter = 0.3f;
};

} // namespace Quarrion::EngineCore
