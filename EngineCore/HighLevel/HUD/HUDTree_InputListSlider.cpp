/*
 * Turns pointer presses and drags on lists and sliders into scrolling, item selection and slider
 * values. A press acts on the part under the cursor found beforehand, and leaves in fGrabOffset
 * what the later drag calls need, so a press has to come before its drags. List thumbs are worked
 * out in screen space, sliders in the unit square of the component. A slider queues its action
 * only when its integer value really changes.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <cmath>

namespace Quarrion::EngineCore
{
namespace
{
// Below this a track length gives no quotient (0 instead).
constexpr float kHUDTrackMinLength = 1e-6f;

// Compared directly with the component's eProgressOrSliderType, so the numbers must stay in step
// with the values stored there.
enum HUDSliderType : uint8_t
{
    kHUDSliderTypeLeftToRight = 0,
    kHUDSliderTypeRightToLeft = 1,
    kHUDSliderTypeBottomToTop = 2,
    kHUDSliderTypeTopToBottom = 3,
};

// The screen y of a point of the component's unit square.
float HUDUnitToScreenY(const HUDElement* element, const Vector2& unit, float ratio)
{
    // Unit coordinates run from 0 to 1 and local ones from -1 to 1, so 0.75 becomes 0.5.
    return element->LocalToGlobal({2.0f * unit.x - 1.0f, 2.0f * unit.y - 1.0f}, ratio).y;
}

// Rounds to the nearest integer, halves down, and clamps to the range: at or below
// the minimum (and NaN) gives the minimum, so an empty or reversed range gives it
// too. Clamped as a float first, so the conversion is always defined.
int16_t HUDSliderRoundAndClamp(float value, int16_t minimum, int16_t maximum)
{
    // 2.5 gives 2 and 2.6 gives 3.
    float rounded = std::ceil(value - 0.5f);
    if (rounded > static_cast<float>(maximum))
        rounded = static_cast<float>(maximum);
    // Tested after the maximum so that the minimum wins in a reversed range: with 10 to 5, a value
    // of 7 is first cut to 5, then raised to 10. The negated comparison is what catches NaN, for
    // which every ordering test is false.
    if (!(rounded > static_cast<float>(minimum)))
        rounded = static_cast<float>(minimum);
    return static_cast<int16_t>(rounded);
}
} // namespace

void HUDTree::PressList(HUDElement* list)
{
    switch (eUnderCursorSubElement)
    {
    case kSubElementListItems:
        // The sign is tested before the cast, as -1 would turn into a huge index. The action is
        // queued only if the toggle reports success.
        if (iUnderCursorListItem >= 0 && list->ListToggleSelectItemAt(static_cast<uint32_t>(iUnderCursorListItem)))
            QueueInputAction(list->pKindActionA);
        break;
    case kSubElementListScrollBarThumb:
    {
        const float top = HUDUnitToScreenY(list, list->ListGetVScrollBarForegroundMax(), fViewportAspectRatioInv);
        const float bottom = HUDUnitToScreenY(list, list->ListGetVScrollBarForegroundMin(), fViewportAspectRatioInv);
        // The distance from the thumb's centre to the pointer: a centre at 0.20 grabbed at 0.25
        // gives 0.05. DragListThumb takes it off again, so the thumb does not jump when the drag
        // starts.
        fGrabOffset = vCursorPosition.y - (top + bottom) * 0.5f;
        break;
    }
    case kSubElementListScrollBarTopArrow:
        list->ListScrollUp();
        break;
    case kSubElementListScrollBarBottomArrow:
        list->ListScrollDown();
        break;
    default:
        break;
    }
}

void HUDTree::DragListThumb(HUDElement* list)
{
    const float range = list->ListGetVScrollRange();
    const float ratio = fViewportAspectRatioInv;
    const float backgroundTop = HUDUnitToScreenY(list, list->ListGetVScrollBarBackgroundMax(), ratio);
    const float backgroundBottom = HUDUnitToScreenY(list, list->ListGetVScrollBarBackgroundMin(), ratio);
    const float thumbTop = HUDUnitToScreenY(list, list->ListGetVScrollBarForegroundMax(), ratio);
    const float thumbBottom = HUDUnitToScreenY(list, list->ListGetVScrollBarForegroundMin(), ratio);
    // The highest and lowest positions of the thumb's centre.
    const float half = (thumbTop - thumbBottom) * 0.5f;
    // The centre can come no nearer to an end of the track than half the thumb's height.
    const float top = backgroundTop - half;
    const float bottom = backgroundBottom + half;
    // Maps the centre linearly, top to 0 and bottom to the full range: with top 0.8, bottom -0.8,
    // range 10 and the centre at 0.4, the position is 0.4 * 10 / 1.6 = 2.5. A thumb as tall as its
    // track has no travel, and the division is avoided.
    const float position = std::fabs(top - bottom) >= kHUDTrackMinLength
                               ? (top - vCursorPosition.y + fGrabOffset) * range / (top - bottom)
                               : 0.0f;
    list->ListSetVScrollPos(position);
}

void HUDTree::PressSlider(HUDElement* slider)
{
    // The offset is shared with the list thumb, so a value left by a list press must not reach
    // DragSlider.
    fGrabOffset = 0.0f;
    if (eUnderCursorSubElement == kSubElementSliderThumb)
        return;
    // On the track: the thumb's centre jumps to the pointer and the drag begins.
    eUnderCursorSubElement = kSubElementSliderThumb;
    ePressedSubElement = kSubElementSliderThumb;
    const int16_t before = slider->iSliderValue;
    SetSliderValueFromPointer(slider, 0.0f);
    if (slider->iSliderValue != before)
        QueueInputAction(slider->pKindActionB);
}

void HUDTree::DragSlider(HUDElement* slider)
{
    // The value is an integer, so small pointer moves often round to the same one and queue
    // nothing.
    const int16_t before = slider->iSliderValue;
    SetSliderValueFromPointer(slider, fGrabOffset);
    if (slider->iSliderValue != before)
        QueueInputAction(slider->pKindActionB);
}

void HUDTree::SetSliderValueFromPointer(HUDElement* slider, float grab)
{
    float aspect = 1.0f;
    // The aspect is passed by reference and used for the thumb's corners below, so this call has
    // to come first.
    const Vector2 local = FindElementSpaceMousePos(vCursorPosition, slider, aspect);
    const float u = local.x * 0.5f + 0.5f;
    const float v = local.y * 0.5f + 0.5f;
    const Vector2 thumbMin = slider->SliderGetThumbMin(aspect);
    const Vector2 thumbMax = slider->SliderGetThumbMax(aspect);
    // As floats the difference cannot overflow: -32768 to 32767 spans 65535, more than int16_t
    // holds.
    const float minimum = slider->iSliderRangeMin;
    const float maximum = slider->iSliderRangeMax;
    const float range = maximum - minimum;

    const bool horizontal = slider->eProgressOrSliderType == kHUDSliderTypeLeftToRight ||
                            slider->eProgressOrSliderType == kHUDSliderTypeRightToLeft;
    const float along = horizontal ? u : v;
    const float thumb = horizontal ? thumbMax.x - thumbMin.x : thumbMax.y - thumbMin.y;
    // How far the thumb's centre is along its travel, in slider units. With a thumb of 0.2, a
    // range of 100 and the pointer at 0.3, this is (0.3 - 0.1) * 100 / 0.8 = 25; for a range of 0
    // to 100 that gives 25 left to right and 75 right to left.
    const float fraction =
        std::fabs(1.0f - thumb) >= kHUDTrackMinLength ? (along + grab - thumb * 0.5f) * range / (1.0f - thumb) : 0.0f;

    float value = 0.0f;
    switch (slider->eProgressOrSliderType)
    {
    case kHUDSliderTypeLeftToRight:
    case kHUDSliderTypeBottomToTop:
        value = minimum + fraction;
        break;
    case kHUDSliderTypeRightToLeft:
    case kHUDSliderTypeTopToBottom:
        value = maximum - fraction;
        break;
    default:
        // An unknown type leaves the value as it was, so the callers see no change and queue no
        // action.
        return;
    }
    slider->iSliderValue = HUDSliderRoundAndClamp(value, slider->iSliderRangeMin, slider->iSliderRangeMax);
}

} // namespace Quarrion::EngineCore
