#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/WEBBrowser.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Quarrion::EngineCore
{
namespace
{
enum HUDSliderDirection : uint8_t
{
    kHUDSliderLeftToRight = 0,
    kHUDSliderRightToLeft = 1,
    kHUDSliderBottomToTop = 2,
    kHUDSliderTopToBottom = 3,
};

struct HUDSliderThumb
{
    Vector2 vMin{0.0f, 0.0f};
    Vector2 vMax{1.0f, 1.0f};
};

// Where the value lies in the range, 0 at the minimum and 1 at the maximum; 0 for an
// empty range, which puts the thumb at the start.
float GetHUDSliderFraction(const HUDElement& slider)
{
    int32_t span = int32_t{slider.iSliderRangeMax} - slider.iSliderRangeMin;
    if (span == 0)
        return 0.0f;
    return static_cast<float>(int32_t{slider.iSliderValue} - slider.iSliderRangeMin) / static_cast<float>(span);
}

// The thumb is as long as the slider is thick and travels over the rest of the
// length: heightOverWidth of the width for a horizontal slider, its inverse of the
// height for a vertical one. A slider of no width (ratio 0) has a vertical thumb of no
// height rather than an infinite one.
HUDSliderThumb GetHUDSliderThumb(const HUDElement& slider, float heightOverWidth)
{
    HUDSliderThumb thumb;
    float fraction = GetHUDSliderFraction(slider);
    float widthOverHeight = heightOverWidth != 0.0f ? 1.0f / heightOverWidth : 0.0f;
    switch (slider.eProgressOrSliderType)
    {
    case kHUDSliderRightToLeft:
        fraction = 1.0f - fraction;
        [[fallthrough]];
    case kHUDSliderLeftToRight:
        thumb.vMin = {(1.0f - heightOverWidth) * fraction, 0.0f};
        thumb.vMax = {thumb.vMin.x + heightOverWidth, 1.0f};
        break;
    case kHUDSliderTopToBottom:
        fraction = 1.0f - fraction;
        [[fallthrough]];
    case kHUDSliderBottomToTop:
        thumb.vMin = {0.0f, (1.0f - widthOverHeight) * fraction};
        thumb.vMax = {1.0f, thumb.vMin.y + widthOverHeight};
        break;
    default:
        break;
    }
    return thumb;
}
} // namespace

void HUDElement::MovieSetClip(MOVMovie* movie)
{
    SetCountedReference(pMovie, movie);
}

void HUDElement::RenderMapSetRenderMap(GFXRenderMap* renderMap)
{
    SetCountedReference(pRenderMap, renderMap);
}

void HUDElement::PixelMapSetPixelMap(GFXPixelMap* pixelMap)
{
    SetCountedReference(pPixelMap, pixelMap);
}

void HUDElement::CheckSetChecked(bool checked)
{
    if (checked)
        iKindFlags |= kKindFlagCheckChecked;
    else
        iKindFlags &= static_cast<uint8_t>(~kKindFlagCheckChecked);
}

Vector2 HUDElement::SliderGetThumbMin(float heightOverWidth) const
{
    return GetHUDSliderThumb(*this, heightOverWidth).vMin;
}

Vector2 HUDElement::SliderGetThumbMax(float heightOverWidth) const
{
    return GetHUDSliderThumb(*this, heightOverWidth).vMax;
}

GFXTexture* HUDElement::WebViewGetTexture() const
{
    WEBBrowser* browser = Kernel::GetInstance()->GetWEBBrowser();
    return browser ? browser->GetTexture(iWebViewInstance) : nullptr;
}

} // namespace Quarrion::EngineCore
