/*
 * Runs the action commands that act on a single HUD element. RunComponentCommand reads the element
 * pointer first, then the command's own arguments and the end marker, and only afterwards touches
 * the element. One-step commands take effect at once, while the interpolating ones go through
 * RunInterpolation, which spreads a change over several frames by returning false until it is
 * done. Between frames its progress lives only in fElapsedTime and in the element's current value.
 * The helpers at the top turn the numbers of the command stream into unit space, bytes and packed
 * colors.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Percent of the parent to its unit space: positions -1..1, sizes 0..2.
float HUDCommandPosition(float percent)
{
    // 0 percent gives -1, 50 gives 0 and 100 gives 1. Nothing is clamped, so 150 gives 2 and lies
    // outside the parent.
    return percent * 0.02f - 1.0f;
}

float HUDCommandSize(float percent)
{
    // Sizes carry no offset, because the unit space is 2 across: 50 percent gives 1 and 100 gives
    // 2.
    return percent * 0.02f;
}

uint8_t HUDCommandByte(float value)
{
    // Cuts the fraction and keeps the low 8 bits, so values wrap rather than clamp: 255.9 gives
    // 255, 256 gives 0 and -1 gives 255. Saturating first keeps the float conversion defined for
    // NaN, which gives 0, and for huge numbers.
    return uint8_t(uint64_t(HUDAction::SaturateToInt64(value)));
}

GFXColor HUDCommandColor(float red, float green, float blue, float alpha)
{
    // Red sits in the top byte and alpha in the lowest: 255, 128, 0, 255 becomes 0xFF8000FF.
    // HUDCommandStepColor relies on four separate bytes in this packing.
    return GFXColor((uint32_t(HUDCommandByte(red)) << 24) | (uint32_t(HUDCommandByte(green)) << 16) |
                    (uint32_t(HUDCommandByte(blue)) << 8) | HUDCommandByte(alpha));
}

// One step of a byte towards its target: the signed difference scaled, truncated.
uint8_t HUDCommandStepByte(uint8_t current, uint8_t target, float factor)
{
    // The difference is taken in int so that it can be negative: 200 towards 100 with factor 0.25
    // gives 175.
    float next = float(current) + factor * float(int(target) - int(current));
    // Truncation can swallow a small step upwards: 10 towards 12 with factor 0.25 gives 10.5 and
    // stays 10. RunInterpolation stores the exact target when the time is up, so the byte still
    // arrives.
    return uint8_t(uint64_t(HUDAction::SaturateToInt64(next)));
}

GFXColor HUDCommandStepColor(GFXColor current, GFXColor target, float factor)
{
    uint32_t from = current.GetRGBA();
    uint32_t to = target.GetRGBA();
    uint32_t packed = 0;
    // Each channel is stepped by itself, since a step on the packed number would carry from one
    // color into the next.
    for (int shift = 24; shift >= 0; shift -= 8)
        packed |= uint32_t(HUDCommandStepByte(uint8_t(from >> shift), uint8_t(to >> shift), factor)) << shift;
    return GFXColor(packed);
}

// Replaces a label's, button's or check's text; an equal text changes nothing.
void HUDCommandReplaceText(HUDElement& element, const char* text)
{
    // Null counts as empty on both sides, because strcmp must not be given a null pointer.
    if (!text)
        text = "";
    const char* current = element.sText.GetBuffer() ? element.sText.GetBuffer() : "";
    if (std::strcmp(current, text) != 0)
        element.sText = String(text);
}
} // namespace

// Returns true when the command is finished and false only while an interpolation still has time
// to run. Whatever the element is, a finished command must have consumed all its arguments and the
// end marker; otherwise the interpreter would take leftover argument bytes for the next command
// id.
bool HUDAction::RunComponentCommand(uint8_t command, float frameTime)
{
    // May be null, so the cases below test it, but only after they have read their arguments.
    HUDElement* element = CommandRead_Pointer().GetElement();
    switch (command)
    {
    case kCommandTypeSetVisible:
    case kCommandTypeSetActive:
    case kCommandTypeSetCheckState:
    {
        bool flag = CommandRead_Boolean();
        SkipEndOfCommand();
        if (!element)
            return true;
        if (command == kCommandTypeSetVisible)
            element->SetVisible(flag);
        else if (command == kCommandTypeSetActive)
            element->SetActive(flag);
        else if (element->eType == HUDElement::kComponentTypeCheck)
            element->CheckSetChecked(flag);
        return true;
    }
    case kCommandTypeSetPosition:
    case kCommandTypeSetSize:
    {
        // The two reads are separate statements because each one moves the cursor, and C++ does
        // not fix the order in which function arguments are evaluated.
        float x = CommandRead_Number();
        float y = CommandRead_Number();
        SkipEndOfCommand();
        if (!element)
            return true;
        // Only positions are shifted by -1: the arguments 25, 25 give -0.5, -0.5 as a position but
        // 0.5, 0.5 as a size.
        if (command == kCommandTypeSetPosition)
            element->vPosition = Vector2(HUDCommandPosition(x), HUDCommandPosition(y));
        else
            element->SetSize(Vector2(HUDCommandSize(x), HUDCommandSize(y)));
        return true;
    }
    case kCommandTypeSetWidth:
    case kCommandTypeSetHeight:
    {
        float size = HUDCommandSize(CommandRead_Number());
        SkipEndOfCommand();
        // SetSize takes both axes, so the one the command does not name is handed back unchanged.
        if (element)
            element->SetSize(command == kCommandTypeSetWidth ? Vector2(size, element->vSize.y)
                                                             : Vector2(element->vSize.x, size));
        return true;
    }
    case kCommandTypeSetOpacity:
    {
        // Opacity runs from 0 to 255 and is not a percentage like the positions and sizes.
        uint8_t opacity = HUDCommandByte(CommandRead_Number());
        SkipEndOfCommand();
        if (element)
            element->SetOpacity(opacity);
        return true;
    }
    case kCommandTypeSetBackgroundColor:
    case kCommandTypeSetForegroundColor:
    case kCommandTypeSetBorderColor:
    {
        float red = CommandRead_Number();
        float green = CommandRead_Number();
        float blue = CommandRead_Number();
        float alpha = CommandRead_Number();
        SkipEndOfCommand();
        // GetCommandColor returns a reference into the element, so this assignment changes the
        // element itself.
        if (element)
            GetCommandColor(*element, command) = HUDCommandColor(red, green, blue, alpha);
        return true;
    }
    case kCommandTypeSetLabelText:
    case kCommandTypeSetButtonText:
    case kCommandTypeSetCheckText:
    case kCommandTypeSetEditText:
    case kCommandTypeSetBackgroundImage:
    {
        const char* text = CommandRead_String();
        SkipEndOfCommand();
        if (element)
            ApplyTextCommand(*element, command, text);
        return true;
    }
    case kCommandTypePlayMovie:
    case kCommandTypePauseMovie:
    case kCommandTypeStopMovie:
        SkipEndOfCommand();
        // These commands carry nothing but the element pointer, and an element without a movie
        // ignores them.
        if (element && element->pMovie)
        {
            if (command == kCommandTypePlayMovie)
                element->pMovie->Play();
            else if (command == kCommandTypePauseMovie)
                element->pMovie->Pause();
            else
                element->pMovie->Stop();
        }
        return true;
    case kCommandTypeMatchScreenSpaceCenter:
    case kCommandTypeMatchScreenSpaceBottomLeftCorner:
    case kCommandTypeMatchScreenSpaceTopLeftCorner:
    case kCommandTypeMatchScreenSpaceBottomRightCorner:
    case kCommandTypeMatchScreenSpaceTopRightCorner:
    case kCommandTypeMatchScreenSpaceWidth:
    case kCommandTypeMatchScreenSpaceHeight:
    {
        HUDElement* other = CommandRead_Pointer().GetElement();
        SkipEndOfCommand();
        if (element && other)
            ApplyMatchCommand(*element, command, other);
        return true;
    }
    case kCommandTypeInterpolatePosition:
    case kCommandTypeInterpolateSize:
    case kCommandTypeInterpolateWidth:
    case kCommandTypeInterpolateHeight:
    case kCommandTypeInterpolateOpacity:
    case kCommandTypeInterpolateProgressValue:
    case kCommandTypeInterpolateBackgroundColor:
    case kCommandTypeInterpolateForegroundColor:
    case kCommandTypeInterpolateBorderColor:
        // A null element is passed on as well, since RunInterpolation still has to consume the
        // arguments and clear the elapsed time.
        return RunInterpolation(command, element, frameTime);
    default:
        // The arguments are skipped by their own tags, so the next command is found without
        // knowing what this one takes.
        SkipCommandArguments();
        SkipEndOfCommand();
        return true;
    }
}

// Serves both the setting and the interpolating commands. Anything that is not a foreground or
// border command yields the background color, so callers must pass color commands only.
GFXColor& HUDAction::GetCommandColor(HUDElement& element, uint8_t command)
{
    switch (command)
    {
    case kCommandTypeSetForegroundColor:
    case kCommandTypeInterpolateForegroundColor:
        return element.oForegroundColor;
    case kCommandTypeSetBorderColor:
    case kCommandTypeInterpolateBorderColor:
        return element.oBorderColor;
    default:
        return element.oBackgroundColor;
    }
}

// A text command works only on its own kind of element: label text aimed at a button does nothing.
// The default branch is the background image, the one other command sent here, and it accepts
// every element type.
void HUDAction::ApplyTextCommand(HUDElement& element, uint8_t command, const char* text)
{
    switch (command)
    {
    case kCommandTypeSetLabelText:
        if (element.eType == HUDElement::kComponentTypeLabel)
            HUDCommandReplaceText(element, text);
        break;
    case kCommandTypeSetButtonText:
        if (element.eType == HUDElement::kComponentTypeButton)
            HUDCommandReplaceText(element, text);
        break;
    case kCommandTypeSetCheckText:
        if (element.eType == HUDElement::kComponentTypeCheck)
            HUDCommandReplaceText(element, text);
        break;
    case kCommandTypeSetEditText:
        if (element.eType == HUDElement::kComponentTypeEdit)
            element.EditSetText(String(text ? text : ""));
        break;
    default:
    {
        // The background image, by name within the current pack; a name not found
        // leaves the image as it was.
        if (!text || !*text)
        {
            // An empty name removes the image, unlike a name that is not found.
            element.SetBackgroundImage(nullptr);
            break;
        }
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
        if (!factory)
            break;
        // The pack name and the text are joined directly, with no separator added between them.
        auto* texture = static_cast<GFXTexture*>(
            factory->GetResource(Resource::kTypeTexture, kernel->GetPackName() + String(text)));
        if (texture)
        {
            element.SetBackgroundImage(texture);
            // The reference obtained from the factory is given up only after the element has been
            // handed the texture; releasing it earlier could destroy the texture first.
            texture->Release();
        }
        break;
    }
    }
}

// The caller has already checked that other is not null. The default branch is the height match,
// so a new match command needs its own case.
void HUDAction::ApplyMatchCommand(HUDElement& element, uint8_t command, const HUDElement* other)
{
    switch (command)
    {
    case kCommandTypeMatchScreenSpaceCenter:
        element.MatchElementScreenSpaceCenter(other);
        break;
    case kCommandTypeMatchScreenSpaceBottomLeftCorner:
        element.MatchElementScreenSpaceBottomLeftCorner(other);
        break;
    case kCommandTypeMatchScreenSpaceTopLeftCorner:
        element.MatchElementScreenSpaceTopLeftCorner(other);
        break;
    case kCommandTypeMatchScreenSpaceBottomRightCorner:
        element.MatchElementScreenSpaceBottomRightCorner(other);
        break;
    case kCommandTypeMatchScreenSpaceTopRightCorner:
        element.MatchElementScreenSpaceTopRightCorner(other);
        break;
    case kCommandTypeMatchScreenSpaceWidth:
        element.MatchElementScreenSpaceWidth(other);
        break;
    default:
        element.MatchElementScreenSpaceHeight(other);
        break;
    }
}

// Does one frame of the change. No start value is stored: each frame covers a fraction of the
// distance that is left, and ComputeDeltaFactor picks that fraction so that the curve comes out. A
// linear change over 1 second at 0.25 per frame gets the factors 0.25, 1/3, 0.5 and 1, which reach
// 25, 50, 75 and 100 percent of the way.
bool HUDAction::RunInterpolation(uint8_t command, HUDElement* element, float frameTime)
{
    // The targets, as the command's arguments give them.
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
    switch (command)
    {
    case kCommandTypeInterpolatePosition:
    case kCommandTypeInterpolateSize:
        a = CommandRead_Number();
        b = CommandRead_Number();
        break;
    case kCommandTypeInterpolateBackgroundColor:
    case kCommandTypeInterpolateForegroundColor:
    case kCommandTypeInterpolateBorderColor:
        a = CommandRead_Number();
        b = CommandRead_Number();
        c = CommandRead_Number();
        d = CommandRead_Number();
        break;
    default:
        a = CommandRead_Number();
        break;
    }
    // For a type it does not know ComputeDeltaFactor returns 0, so the value then stands still
    // until the duration is over and jumps to the target.
    unsigned int interpolator = HUDCommandByte(CommandRead_Number());
    // Milliseconds to seconds: 1500 gives 1.5.
    float duration = CommandRead_Number() * 0.001f;
    SkipEndOfCommand();
    if (!element)
    {
        fElapsedTime = 0.0f;
        return true;
    }

    float next = std::fmin(duration, fElapsedTime + frameTime);
    // The negated test also ends the command at once for a NaN duration, just as for zero or a
    // negative one.
    bool ends = !(duration > fElapsedTime);
    float factor = ends ? 1.0f : ComputeDeltaFactor(interpolator, fElapsedTime, next, duration);
    // Each property: whether it is at its target, then the step towards it (the
    // exact target when the interpolation ends).
    bool atTarget = false;
    switch (command)
    {
    case kCommandTypeInterpolatePosition:
    {
        Vector2 target(HUDCommandPosition(a), HUDCommandPosition(b));
        Vector2& position = element->vPosition;
        atTarget = position.x == target.x && position.y == target.y;
        if (ends || atTarget)
            position = target;
        else
            position = Vector2(position.x + factor * (target.x - position.x),
                               position.y + factor * (target.y - position.y));
        break;
    }
    case kCommandTypeInterpolateSize:
    case kCommandTypeInterpolateWidth:
    case kCommandTypeInterpolateHeight:
    {
        Vector2 size = element->vSize;
        // Starting from the current size makes the axis that is not named count as already at its
        // target.
        Vector2 target = size;
        if (command == kCommandTypeInterpolateSize)
            target = Vector2(HUDCommandSize(a), HUDCommandSize(b));
        else if (command == kCommandTypeInterpolateWidth)
            target.x = HUDCommandSize(a);
        else
            target.y = HUDCommandSize(a);
        atTarget = size.x == target.x && size.y == target.y;
        if (ends || atTarget)
            element->SetSize(target);
        else
            element->SetSize(Vector2(size.x + factor * (target.x - size.x), size.y + factor * (target.y - size.y)));
        break;
    }
    case kCommandTypeInterpolateOpacity:
    case kCommandTypeInterpolateProgressValue:
    {
        uint8_t target = HUDCommandByte(a);
        uint8_t current = command == kCommandTypeInterpolateOpacity ? element->iOpacity : element->iProgressValue;
        // Bytes can arrive early: 11 towards 10 with factor 0.25 gives 10.75, stored as 10, and
        // the next frame ends the command.
        atTarget = current == target;
        uint8_t value = ends || atTarget ? target : HUDCommandStepByte(current, target, factor);
        if (command == kCommandTypeInterpolateOpacity)
            element->SetOpacity(value);
        else
            element->iProgressValue = value;
        break;
    }
    default:
    {
        GFXColor target = HUDCommandColor(a, b, c, d);
        GFXColor& color = GetCommandColor(*element, command);
        atTarget = color.GetRGBA() == target.GetRGBA();
        color = ends || atTarget ? target : HUDCommandStepColor(color, target, factor);
        break;
    }
    }
    // A value that already equals its target ends the command without waiting for the rest of the
    // duration.
    if (ends || atTarget)
    {
        // Sleep and the interpolations share this one counter, so it must be zero when the next
        // timed command starts.
        fElapsedTime = 0.0f;
        return true;
    }
    fElapsedTime = next;
    return false;
}

} // namespace Quarrion::EngineCore
