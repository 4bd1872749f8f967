// Instantiation of a HUD template into a tree, and the compiler of the template's
// command strings into action byte code.
//
// A command string is a header "<id>" then arguments, each an argument header
// "<kind,length>" followed by exactly length characters of payload, with nothing
// between them. Strings that break this form are handled soundly and never read
// outside the string: one without a well-formed header (or with an id that is not a
// byte) is skipped whole; a malformed argument header, a negative length or one that
// runs past the string ends the command with the arguments pushed so far. Numbers are
// parsed with bounded conversions inside their payload.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include <cstdlib>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Desc = HUDTemplate::ElementDesc;

// The longest string argument pushed; a longer payload is cut.
constexpr uint32_t kHUDTemplateMaxStringArgument = 1023;
// The longest number text parsed from a payload; the rest of a longer payload is not
// part of the number.
constexpr uint32_t kHUDTemplateMaxNumberText = 127;

// The argument kinds of a command string.
enum HUDTemplateArgumentKind : int
{
    kHUDTemplateArgumentNumber = 1,
    kHUDTemplateArgumentString = 2,
    kHUDTemplateArgumentBoolean = 3,
    kHUDTemplateArgumentElement = 4,
    kHUDTemplateArgumentTimer = 5,
    kHUDTemplateArgumentAction = 6,
    kHUDTemplateArgumentNumberAlias = 7,
    kHUDTemplateArgumentRuntimeValue = 8,
};

bool IsHUDTemplateSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal integer as "%d" does (white space, a sign, digits) from text[cursor]
// up to end, saturated to the int range; false when there are no digits.
bool ReadHUDTemplateInteger(const char* text, uint32_t end, uint32_t& cursor, int& value)
{
    uint32_t at = cursor;
    while (at < end && IsHUDTemplateSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < end && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const uint32_t digits = at;
    int64_t magnitude = 0;
    for (; at < end && text[at] >= '0' && text[at] <= '9'; ++at)
        if (magnitude <= int64_t(INT32_MAX) + 1)
            magnitude = magnitude * 10 + (text[at] - '0');
    if (at == digits)
        return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = signedValue > INT32_MAX ? INT32_MAX : signedValue < INT32_MIN ? INT32_MIN : int(signedValue);
    cursor = at;
    return true;
}

// Reads an expected character.
bool ReadHUDTemplateChar(const char* text, uint32_t end, uint32_t& cursor, char expected)
{
    if (cursor >= end || text[cursor] != expected)
        return false;
    ++cursor;
    return true;
}

// One command string and a cursor into it.
class HUDTemplateCommandReader
{
public:
    explicit HUDTemplateCommandReader(const String& command)
        : pText(command.GetBuffer())
        , iLength(static_cast<uint32_t>(strnlen(command.GetBuffer(), command.GetLength())))
    {
    }

    // "<id>": false when it is not there or the id is not a byte.
    bool ReadHeader(uint8_t& id)
    {
        int value = 0;
        if (!ReadHUDTemplateChar(pText, iLength, iCursor, '<') || !ReadHUDTemplateInteger(pText, iLength, iCursor, value) ||
            !ReadHUDTemplateChar(pText, iLength, iCursor, '>') || value < 0 || value > 0xFF)
            return false;
        id = static_cast<uint8_t>(value);
        return true;
    }
    bool AtEnd() const { return iCursor >= iLength; }
    // "<kind,length>" and the payload behind it, which must lie inside the string.
    bool ReadArgument(int& kind, const char*& payload, uint32_t& length)
    {
        int size = 0;
        if (!ReadHUDTemplateChar(pText, iLength, iCursor, '<') || !ReadHUDTemplateInteger(pText, iLength, iCursor, kind) ||
            !ReadHUDTemplateChar(pText, iLength, iCursor, ',') || !ReadHUDTemplateInteger(pText, iLength, iCursor, size) ||
            !ReadHUDTemplateChar(pText, iLength, iCursor, '>') || size < 0 || uint32_t(size) > iLength - iCursor)
            return false;
        payload = pText + iCursor;
        length = static_cast<uint32_t>(size);
        iCursor += length;
        return true;
    }

private:
    const char* pText;
    uint32_t iLength;
    uint32_t iCursor = 0;
};

// A payload's number as "%f" reads it from its first character; 0 without one.
float ParseHUDTemplateNumber(const char* payload, uint32_t length)
{
    char text[kHUDTemplateMaxNumberText + 1];
    const uint32_t count = length < kHUDTemplateMaxNumberText ? length : kHUDTemplateMaxNumberText;
    std::memcpy(text, payload, count);
    text[count] = '\0';
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    return end == text ? 0.0f : value;
}

// A payload's integer as "%d" reads it from its first character; 0 without one.
int ParseHUDTemplateInteger(const char* payload, uint32_t length)
{
    uint32_t cursor = 0;
    int value = 0;
    return ReadHUDTemplateInteger(payload, length, cursor, value) ? value : 0;
}

uint32_t HUDTemplateNumberBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Everything named inside the template is found through its tag: the instance name,
// a dot and the name.
class HUDTemplateInstance
{
public:
    HUDTemplateInstance(HUDTree& tree, const char* instanceName)
        : oTree(tree)
        , sPrefix(String(instanceName) + String("."))
    {
    }

    String Tag(const String& name) const { return sPrefix + name; }
    String Tag(const char* name, uint32_t length) const
    {
        String tag = sPrefix;
        if (length > 0)
            tag.AddData(length, name);
        return tag;
    }
    HUDElement* FindElement(const String& tag) const
    {
        HUDElement* const* element = oTree.aTaggedElements.Get(tag);
        return element ? *element : nullptr;
    }
    HUDTimer* FindTimer(const String& tag) const
    {
        HUDTimer* const* timer = oTree.aTaggedTimers.Get(tag);
        return timer ? *timer : nullptr;
    }
    HUDAction* FindAction(const String& tag) const { return oTree.GetActionFromTag(tag.GetBuffer()); }
    // The action of a non-empty name; null for an empty one.
    HUDAction* FindNamedAction(const String& name) const { return name.IsEmpty() ? nullptr : FindAction(Tag(name)); }

    void CompileCommand(HUDAction& action, const String& command) const;

private:
    void PushArgument(HUDAction& action, int kind, const char* payload, uint32_t length) const;

    HUDTree& oTree;
    String sPrefix;
};

void HUDTemplateInstance::CompileCommand(HUDAction& action, const String& command) const
{
    HUDTemplateCommandReader reader(command);
    uint8_t id = 0;
    if (!reader.ReadHeader(id) || !action.BeginCommand(static_cast<HUDAction::CommandType>(id)))
        return;
    int kind = 0;
    const char* payload = nullptr;
    uint32_t length = 0;
    while (!reader.AtEnd() && reader.ReadArgument(kind, payload, length))
        PushArgument(action, kind, payload, length);
    action.EndCommand();
}

void HUDTemplateInstance::PushArgument(HUDAction& action, int kind, const char* payload, uint32_t length) const
{
    switch (kind)
    {
    case kHUDTemplateArgumentNumber:
    case kHUDTemplateArgumentNumberAlias:
        action.PushCommandArgument(HUDAction::kArgumentTypeNumber,
                                   HUDTemplateNumberBits(ParseHUDTemplateNumber(payload, length)));
        break;
    case kHUDTemplateArgumentString:
    {
        String text;
        const uint32_t count = length < kHUDTemplateMaxStringArgument ? length : kHUDTemplateMaxStringArgument;
        if (count > 0)
            text.AddData(count, payload);
        action.PushCommandArgument(HUDAction::kArgumentTypeString, text.GetBuffer());
        break;
    }
    case kHUDTemplateArgumentBoolean:
        action.PushCommandArgument(HUDAction::kArgumentTypeBoolean, ParseHUDTemplateInteger(payload, length) != 0);
        break;
    case kHUDTemplateArgumentElement:
        action.PushCommandArgument(FindElement(Tag(payload, length)));
        break;
    case kHUDTemplateArgumentTimer:
        action.PushCommandArgument(FindTimer(Tag(payload, length)));
        break;
    case kHUDTemplateArgumentAction:
        action.PushCommandArgument(FindAction(Tag(payload, length)));
        break;
    case kHUDTemplateArgumentRuntimeValue:
        action.PushCommandRuntimeArgument(
            static_cast<HUDAction::RuntimeValue>(static_cast<uint8_t>(ParseHUDTemplateInteger(payload, length))));
        break;
    default:
        // Unknown kinds push nothing; the payload is skipped.
        break;
    }
}

void ApplyHUDTemplateText(HUDElement& element, const HUDTemplate::TextBlock& text)
{
    element.sText = text.sText;
    element.fTextHeight = text.fHeight;
    element.fTextLetterSpacing = text.fLetterSpacing;
    element.fTextLineSpacing = text.fLineSpacing;
    element.eTextHorizontalAlignment = text.eHorizontalAlignment;
    element.eTextVerticalAlignment = text.eVerticalAlignment;
    element.eTextCase = text.eCase;
    element.eTextEncoding = text.eEncoding;
}

void ApplyHUDTemplateList(HUDElement& element, const Desc& desc)
{
    element.ListSetTextHeight(desc.fListTextHeight);
    element.ListSetTextLetterSpacing(desc.fListTextLetterSpacing);
    element.ListSetTextLineSpacing(desc.fListTextLineSpacing);
    element.ListSetTextLeftMargin(desc.fListTextLeftMargin);
    element.ListSetTextRightMargin(desc.fListTextRightMargin);
    element.ListSetTextCase(static_cast<HUDElement::Case>(desc.eListTextCase));
    element.ListSetTextEncoding(static_cast<HUDElement::Encoding>(desc.eListTextEncoding));
    element.ListSetTextFont(desc.GetFont(Desc::kReferenceListFont));
    element.ListEnableMouseScrollWheel((desc.iListFlags & Desc::kListFlagMouseWheel) != 0);
    element.ListEnableSingleSelection((desc.iListFlags & Desc::kListFlagSingleSelection) != 0);
    element.ListEnableSmoothScrolling((desc.iListFlags & Desc::kListFlagSmoothScrolling) != 0);
    element.ListEnableSelection((desc.iListFlags & Desc::kListFlagSelectionDisabled) == 0);
    element.ListEnableSingleSelectionToggling((desc.iListFlags & Desc::kListFlagSingleSelectionTogglingDisabled) == 0);
    element.ListSetItemsHeight(desc.fListItemsHeight);
    element.ListSetVScrollBarWidth(desc.fListVScrollBarWidth);
    element.ListSetVScrollBarArrowsHeight(desc.fListVScrollBarArrowsHeight);
    element.ListSetItemsBackgroundImage(desc.GetTexture(Desc::kReferenceListItemsBackgroundImage));
    element.ListSetItemsBackgroundImageSelected(desc.GetTexture(Desc::kReferenceListItemsBackgroundImageSelected));
    element.ListSetItemsBackgroundColorEven(desc.oListItemsBackgroundColorEven);
    element.ListSetItemsBackgroundColorOdd(desc.oListItemsBackgroundColorOdd);
    element.ListSetItemsBackgroundColorSelected(desc.oListItemsBackgroundColorSelected);
    element.ListSetItemsForegroundColorSelected(desc.oListItemsForegroundColorSelected);
    element.ListSetScrollBarBackgroundColor(desc.oListScrollBarBackgroundColor);
    element.ListSetScrollBarForegroundColor(desc.oListScrollBarForegroundColor);
    element.ListSetScrollBarArrowColor(desc.oListScrollBarArrowColor);
    // The component's slots run arrow top, arrow bottom, background top to bottom,
    // foreground top to bottom, the order of its setters.
    for (uint32_t slot = 0; slot < HUDElement::kListScrollBarImageCount; ++slot)
        HUDElement::SetCountedTexture(element.aListScrollBarImages[slot],
                                      desc.GetTexture(Desc::GetListScrollBarImageReference(slot)));
}

// Step 15 of the first pass: the fields of the description's kind.
void ApplyHUDTemplateKind(HUDElement& element, const Desc& desc)
{
    switch (desc.eType)
    {
    case HUDElement::kComponentTypeButton:
        ApplyHUDTemplateText(element, desc.oButtonText);
        element.ButtonSetFont(desc.GetFont(Desc::kReferenceButtonFont));
        break;
    case HUDElement::kComponentTypeList:
        ApplyHUDTemplateList(element, desc);
        break;
    case HUDElement::kComponentTypeLabel:
        ApplyHUDTemplateText(element, desc.oLabelText);
        element.LabelSetFont(desc.GetFont(Desc::kReferenceLabelFont));
        break;
    case HUDElement::kComponentTypeEdit:
        element.EditSetText(desc.oEditText.sText);
        element.fTextHeight = desc.oEditText.fHeight;
        element.fTextLetterSpacing = desc.oEditText.fLetterSpacing;
        element.fTextLineSpacing = desc.oEditText.fLineSpacing;
        element.eTextHorizontalAlignment = desc.oEditText.eHorizontalAlignment;
        element.eTextVerticalAlignment = desc.oEditText.eVerticalAlignment;
        element.eTextCase = desc.oEditText.eCase;
        element.EditSetTextEncoding(static_cast<HUDElement::Encoding>(desc.oEditText.eEncoding));
        element.EditSetFont(desc.GetFont(Desc::kReferenceEditFont));
        break;
    case HUDElement::kComponentTypeMovie:
        element.MovieSetClip(desc.GetMovieClip());
        break;
    case HUDElement::kComponentTypeProgress:
        element.eProgressOrSliderType = desc.eProgressType;
        element.iProgressValue = desc.iProgressValue;
        break;
    case HUDElement::kComponentTypeSlider:
    {
        element.eProgressOrSliderType = desc.eSliderType;
        element.iSliderRangeMax = desc.iSliderRangeMax;
        element.iSliderRangeMin = desc.iSliderRangeMin;
        // Lowered to the maximum, then raised to the minimum: with a minimum above the
        // maximum the value is the minimum.
        int16_t value = desc.iSliderValue;
        if (value > desc.iSliderRangeMax)
            value = desc.iSliderRangeMax;
        if (value < desc.iSliderRangeMin)
            value = desc.iSliderRangeMin;
        element.iSliderValue = value;
        element.SliderSetThumbImage(desc.GetTexture(Desc::kReferenceSliderThumbImage));
        break;
    }
    case HUDElement::kComponentTypeRenderMap:
        element.RenderMapSetRenderMap(desc.GetRenderMap());
        break;
    case HUDElement::kComponentTypePixelMap:
        element.PixelMapSetPixelMap(desc.GetPixelMap());
        break;
    case HUDElement::kComponentTypeCheck:
    {
        // The check's text height is not applied: it keeps the component's own.
        const float height = element.fTextHeight;
        ApplyHUDTemplateText(element, desc.oCheckText);
        element.fTextHeight = height;
        element.CheckSetCheckedIcon(desc.GetTexture(Desc::kReferenceCheckCheckedIcon));
        element.CheckSetUncheckedIcon(desc.GetTexture(Desc::kReferenceCheckUncheckedIcon));
        element.CheckSetFont(desc.GetFont(Desc::kReferenceCheckFont));
        break;
    }
    default:
        break;
    }
}

// Steps 1 to 15 of the first pass.
void ApplyHUDTemplateElement(HUDElement& element, const Desc& desc)
{
    element.eOrigin = desc.eOrigin;
    element.vPosition = desc.vPosition;
    element.fRotation = desc.fRotation;
    element.SetSize(desc.vSize);
    element.SetVisible((desc.iFlags & HUDElement::kFlagVisible) != 0);
    element.SetActive((desc.iFlags & HUDElement::kFlagActive) != 0);
    constexpr uint32_t kCopiedFlags =
        HUDElement::kFlagAspectInvariant | HUDElement::kFlagTextAntialiasing | HUDElement::kFlagIgnoredByMouse;
    element.iFlags = (element.iFlags & ~kCopiedFlags) | (desc.iFlags & kCopiedFlags);
    element.SetOpacity(desc.iOpacity);
    element.vBackgroundImageUVOffset = desc.vBackgroundImageUVOffset;
    element.vBackgroundImageUVScale = desc.vBackgroundImageUVScale;
    element.eBackgroundImageAddressingModeU = desc.eBackgroundImageAddressingModeU;
    element.eBackgroundImageAddressingModeV = desc.eBackgroundImageAddressingModeV;
    element.SetBackgroundImage(desc.GetTexture(Desc::kReferenceBackgroundImage));
    element.oBackgroundColor = desc.oBackgroundColor;
    element.oForegroundColor = desc.oForegroundColor;
    element.oBorderColor = desc.oBorderColor;
    element.eFillMode = desc.eFillMode;
    element.eBlendMode = desc.eBlendMode;
    element.eShapeType = desc.eShapeType;
    element.fShapeRoundRectangleCornerRadius = desc.fCornerRadius;
    element.SetZOrder(desc.iZOrder);
    ApplyHUDTemplateKind(element, desc);
}

// Sixth pass for one component: the event actions, by the component's own type; an
// empty name leaves the field as it is.
void LinkHUDTemplateElementActions(const HUDTemplateInstance& instance, HUDElement& element, const Desc& desc)
{
    auto link = [&instance](HUDAction*& field, const String& name) {
        if (!name.IsEmpty())
            field = instance.FindNamedAction(name);
    };
    link(element.pOnGainFocusAction, desc.sOnGainFocusAction);
    link(element.pOnLooseFocusAction, desc.sOnLooseFocusAction);
    link(element.pOnMouseEnterAction, desc.sOnMouseEnterAction);
    link(element.pOnMouseLeaveAction, desc.sOnMouseLeaveAction);
    switch (element.eType)
    {
    case HUDElement::kComponentTypeButton:
        link(element.pKindActionA, desc.sButtonOnClickAction);
        link(element.pKindActionB, desc.sButtonOnClickedAction);
        break;
    case HUDElement::kComponentTypeList:
        if (!desc.sListOnSelectionChangedAction.IsEmpty())
            element.ListSetOnSelectionChangedAction(instance.FindNamedAction(desc.sListOnSelectionChangedAction));
        break;
    case HUDElement::kComponentTypeEdit:
        link(element.pKindActionB, desc.sEditOnChangedAction);
        break;
    case HUDElement::kComponentTypeSlider:
        link(element.pKindActionB, desc.sSliderOnChangedAction);
        break;
    case HUDElement::kComponentTypeCheck:
        link(element.pKindActionA, desc.sCheckOnCheckedAction);
        link(element.pKindActionB, desc.sCheckOnUncheckedAction);
        break;
    default:
        break;
    }
}
} // namespace

bool HUDTree::InstanciateTemplate(const HUDTemplate* hudTemplate, const char* instanceName)
{
    if (!hudTemplate || !instanceName)
        return false;
    const HUDTemplateInstance instance(*this, instanceName);
    const StringHashTable<HUDTemplate::ElementDesc*>& elements = hudTemplate->GetElements();
    const StringHashTable<HUDTemplate::ActionDesc*>& actions = hudTemplate->GetActions();
    const StringHashTable<HUDTemplate::TimerDesc*>& timers = hudTemplate->GetTimers();

    // 1. Components. A tag in use (a second instantiation) leaves the member that
    // holds it as it is; the later passes act on that member.
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
    {
        const Desc* desc = *elements.GetAt(i);
        if (!desc)
            continue;
        if (HUDElement* element =
                CreateElement(static_cast<HUDElement::Type>(desc->eType), instance.Tag(*elements.GetKeyAt(i)).GetBuffer()))
            ApplyHUDTemplateElement(*element, *desc);
    }
    // 2. Nesting; the container refuses itself and its own containers as children.
    // Every nested component leaves the top-level list, which is compacted once.
    BeginDeferringTopLevelRemovals();
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
    {
        const Desc* desc = *elements.GetAt(i);
        if (!desc || desc->sParentName.IsEmpty())
            continue;
        HUDElement* parent = instance.FindElement(instance.Tag(desc->sParentName));
        HUDElement* child = instance.FindElement(instance.Tag(*elements.GetKeyAt(i)));
        if (parent && child)
            parent->ContainerAddChild(child);
    }
    EndDeferringTopLevelRemovals();
    // 3. Timers.
    for (uint32_t i = 0; i < timers.GetCount(); ++i)
    {
        const HUDTemplate::TimerDesc* desc = *timers.GetAt(i);
        if (!desc)
            continue;
        if (HUDTimer* timer = CreateTimer(instance.Tag(*timers.GetKeyAt(i)).GetBuffer()))
            timer->fTickTime = static_cast<float>(desc->iTickTime) * 0.001f;
    }
    // 4. Actions, all of them before any code, so that commands may name any member.
    for (uint32_t i = 0; i < actions.GetCount(); ++i)
        if (*actions.GetAt(i))
            CreateAction(instance.Tag(*actions.GetKeyAt(i)).GetBuffer());
    // 5. Action code, appended to what an existing action already holds.
    for (uint32_t i = 0; i < actions.GetCount(); ++i)
    {
        const HUDTemplate::ActionDesc* desc = *actions.GetAt(i);
        HUDAction* action = desc ? instance.FindAction(instance.Tag(*actions.GetKeyAt(i))) : nullptr;
        if (!action)
            continue;
        for (uint32_t c = 0; c < desc->aCommands.GetCount(); ++c)
            instance.CompileCommand(*action, desc->aCommands[c]);
    }
    // 6. Component actions.
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
    {
        const Desc* desc = *elements.GetAt(i);
        HUDElement* element = desc ? instance.FindElement(instance.Tag(*elements.GetKeyAt(i))) : nullptr;
        if (element)
            LinkHUDTemplateElementActions(instance, *element, *desc);
    }
    // 7. Timer actions; an empty name leaves the timer without one.
    for (uint32_t i = 0; i < timers.GetCount(); ++i)
    {
        const HUDTemplate::TimerDesc* desc = *timers.GetAt(i);
        HUDTimer* timer = desc ? instance.FindTimer(instance.Tag(*timers.GetKeyAt(i))) : nullptr;
        if (timer)
            timer->pOnTickAction = instance.FindNamedAction(desc->sOnTickAction);
    }
    // 8. The initial action; the tree ignores it while it runs.
    if (!hudTemplate->GetInitialAction().IsEmpty())
        CallAction(instance.FindNamedAction(hudTemplate->GetInitialAction()));
    return true;
}

} // namespace Quarrion::EngineCore
