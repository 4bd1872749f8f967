/*
 * Lets Lua scripts change the text, font, icon, action, progress and slider settings of HUD
 * components. A row resolves the component handle in argument 1, reads its other arguments from
 * the Lua stack, then writes the component's fields directly or calls one of its setters. The
 * label, edit, check and button rows share one set of helpers and differ mainly in the field, font
 * setter or action slot that they hand over. All lasting state sits in the HUDElement, including
 * the cached text layout that a changed text or style must drop. Setters either answer whether the
 * handles or resources were found, or push nothing at all.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Widgets.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

// A missing factory and a null or empty name skip the fetch, so pResource keeps its null default
// and Get() tells the caller that there is nothing to use.
HUDWidgetResource::HUDWidgetResource(Resource::Type type, const char* name)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (factory && name && *name)
        pResource = factory->GetResource(type, String(name));
}

HUDWidgetResource::~HUDWidgetResource()
{
    // A fetch that found nothing holds no reference, so there is nothing to give back.
    if (pResource)
        pResource->Release();
}

// Every component has one text and one text style: the label, edit, check and button
// rows below write the same fields whatever the component's type. Heights and spacings
// are given in hundredths. A change to the text or its style drops the component's
// cached text layout so that drawing lays the text out again; an unchanged value keeps
// it.
namespace
{
// The scale applied to a script's heights and spacings: 5 is stored as 0.05.
constexpr float kHUDWidgetHundredth = 0.01f;

// The one place here that invalidates the layout. A new row that writes the text or a style field
// directly has to call it, or the component goes on drawing the text as it was laid out before the
// change.
void DropHUDWidgetTextLayout(HUDElement& element)
{
    element.pTextVertexCache = nullptr;
}

// Compares before it writes, so a script that sets the same value on every frame does not force a
// new layout each time. T is deduced from both the field and the value, so a caller must first
// convert the value to the field's exact type.
template <typename T>
void SetHUDWidgetTextField(HUDElement& element, T& field, T value)
{
    if (field == value)
        return;
    field = value;
    DropHUDWidgetTextLayout(element);
}

// The low byte of the unsigned conversion: alignments, case, encoding, direction.
uint8_t ReadHUDWidgetEnum(lua_State* L, int index)
{
    // The cast wraps and does not limit: 257 is stored as 1. No check against the valid values of
    // the setting is made here.
    return static_cast<uint8_t>(AIScriptAPIHelper::ReadUnsigned(L, index));
}

// The low 16 bits of the signed conversion, read as a signed value: slider numbers.
int16_t ReadHUDWidgetShort(lua_State* L, int index)
{
    // Going through the unsigned types keeps exactly the low 16 bits before the sign is applied
    // again: -1 stays -1, while 40000 becomes -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(AIScriptAPIHelper::ReadSigned(L, index))));
}

// The shared forms of the text rows: each answers whether the component resolved.
int SetHUDWidgetText(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (element)
    {
        String text(AIScriptAPIHelper::ReadString(L, 2));
        // Plays the part that the == test has in SetHUDWidgetTextField: equal text leaves both the
        // stored string and the layout alone.
        if (!element->sText.IsSameText(text))
        {
            element->sText = text;
            DropHUDWidgetTextLayout(*element);
        }
    }
    // The answer speaks of the handle and not of a change, so it is also true when the text was
    // already the same.
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// An unresolved handle gives an empty string and not nil, so a script cannot tell it from a
// component whose text is empty.
int GetHUDWidgetText(lua_State* L)
{
    const HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    return AIScriptAPIHelper::PushString(L, element ? element->sText.GetBuffer() : "");
}

// A height or spacing given in hundredths.
int SetHUDWidgetTextMeasure(lua_State* L, float HUDElement::* field)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    // The member pointer picks the field, which lets one body serve heights, letter spacings and
    // line spacings. A script value of 150 is compared and stored as 1.5.
    if (element)
        SetHUDWidgetTextField(*element, element->*field, AIScriptAPIHelper::ReadFloat(L, 2) * kHUDWidgetHundredth);
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// Case, encoding or direction.
int SetHUDWidgetTextSetting(lua_State* L, uint8_t HUDElement::* field)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    // These settings are single bytes on the component, so one type of member pointer covers them
    // all.
    if (element)
        SetHUDWidgetTextField(*element, element->*field, ReadHUDWidgetEnum(L, 2));
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// The horizontal alignment, then the vertical one.
int SetHUDWidgetTextAlignment(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (element)
    {
        // Each call compares its own field: a change to one alignment is enough to drop the
        // layout, and when both are unchanged it stays.
        SetHUDWidgetTextField(*element, element->eTextHorizontalAlignment, ReadHUDWidgetEnum(L, 2));
        SetHUDWidgetTextField(*element, element->eTextVerticalAlignment, ReadHUDWidgetEnum(L, 3));
    }
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// The font of that name through the kind's setter: true only when the font exists.
int SetHUDWidgetFont(lua_State* L, void (HUDElement::*setter)(GFXFont*))
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (!element)
        return AIScriptAPIHelper::PushBoolean(L, false);
    // A named local and not a temporary, because the fetch's reference has to last until the
    // setter has run. It is released on return, after the answer has been worked out.
    HUDWidgetResource font(Resource::kTypeFont, AIScriptAPIHelper::ReadString(L, 2));
    // An unknown name leaves the current font in place. The cast relies on the factory having been
    // asked for kTypeFont.
    if (font.Get())
        (element->*setter)(static_cast<GFXFont*>(font.Get()));
    return AIScriptAPIHelper::PushBoolean(L, font.Get() != nullptr);
}

// An action slot, changed only when both handles resolve.
int SetHUDWidgetAction(lua_State* L, HUDAction* HUDElement::* slot)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    HUDAction* action = AIScriptAPI_HUDSupport::GetAction(L, 2);
    // An action handle that does not resolve leaves the slot as it was, so these rows can replace
    // an action but cannot clear one.
    if (element && action)
        element->*slot = action;
    return AIScriptAPIHelper::PushBoolean(L, element && action);
}

// A component of another type is treated like a handle that does not resolve. Progress bars and
// sliders share eProgressOrSliderType, so this test is what keeps setProgressType from changing a
// slider and setSliderType from changing a progress bar.
HUDElement* HUDWidgetOfTypeAt(lua_State* L, int index, HUDElement::Type type)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, index);
    return element && element->eType == type ? element : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// Label and edit

int AIScriptAPI_HUD_setLabelText(lua_State* L)
{
    return SetHUDWidgetText(L);
}

int AIScriptAPI_HUD_getLabelText(lua_State* L)
{
    return GetHUDWidgetText(L);
}

int AIScriptAPI_HUD_setLabelTextHeight(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextHeight);
}

int AIScriptAPI_HUD_setLabelTextLetterSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setLabelTextLineSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setLabelTextAlignment(lua_State* L)
{
    return SetHUDWidgetTextAlignment(L);
}

int AIScriptAPI_HUD_setLabelTextCase(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextCase);
}

int AIScriptAPI_HUD_setLabelTextEncoding(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextEncoding);
}

int AIScriptAPI_HUD_setLabelTextDirection(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextDirection);
}

int AIScriptAPI_HUD_setLabelIcon(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (!element)
        return AIScriptAPIHelper::PushBoolean(L, false);
    // The component is resolved first, so a bad handle never causes a texture to be loaded. An
    // unknown texture name keeps the label's present icon and answers false.
    HUDWidgetResource icon(Resource::kTypeTexture, AIScriptAPIHelper::ReadString(L, 2));
    if (icon.Get())
        element->LabelSetIcon(static_cast<GFXTexture*>(icon.Get()));
    return AIScriptAPIHelper::PushBoolean(L, icon.Get() != nullptr);
}

int AIScriptAPI_HUD_setLabelFont(lua_State* L)
{
    return SetHUDWidgetFont(L, &HUDElement::LabelSetFont);
}

// Changes one bit of iFlags and keeps the cached text layout. Nothing is pushed, so a script does
// not learn that its handle failed to resolve.
int AIScriptAPI_HUD_enableTextAntialiasing(lua_State* L)
{
    if (HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1))
    {
        if (AIScriptAPIHelper::ReadBoolean(L, 2))
            element->iFlags |= HUDElement::kFlagTextAntialiasing;
        else
            element->iFlags &= ~uint32_t(HUDElement::kFlagTextAntialiasing);
    }
    return 0;
}

// Does the same as SetHUDWidgetText, except that the write goes through the edit component's own
// EditSetText. The comparison and the layout drop therefore have to be repeated around that call.
int AIScriptAPI_HUD_setEditText(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (element)
    {
        String text(AIScriptAPIHelper::ReadString(L, 2));
        if (!element->sText.IsSameText(text))
        {
            element->EditSetText(text);
            DropHUDWidgetTextLayout(*element);
        }
    }
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// Gives sText as it is stored: the flags that setEditSecure changes are not looked at.
int AIScriptAPI_HUD_getEditText(lua_State* L)
{
    return GetHUDWidgetText(L);
}

int AIScriptAPI_HUD_setEditTextHeight(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextHeight);
}

int AIScriptAPI_HUD_setEditTextLetterSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setEditTextLineSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setEditTextAlignment(lua_State* L)
{
    return SetHUDWidgetTextAlignment(L);
}

int AIScriptAPI_HUD_setEditTextCase(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextCase);
}

int AIScriptAPI_HUD_setEditTextEncoding(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (element)
    {
        const uint8_t encoding = ReadHUDWidgetEnum(L, 2);
        // The encoding is handed to EditSetTextEncoding instead of being written as a byte, so the
        // test for an unchanged value, which SetHUDWidgetTextField makes for the other kinds, is
        // made here.
        if (encoding != element->eTextEncoding)
        {
            element->EditSetTextEncoding(static_cast<HUDElement::Encoding>(encoding));
            DropHUDWidgetTextLayout(*element);
        }
    }
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setEditTextDirection(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextDirection);
}

int AIScriptAPI_HUD_setEditTextMaxLength(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    // The casts keep the low 16 bits and give the value the field's type: 65537 is stored as 1,
    // and -1 as 65535. Text that is already longer is not cut here.
    if (element)
        SetHUDWidgetTextField(*element, element->iEditTextMaxLength,
                              static_cast<uint16_t>(static_cast<uint32_t>(AIScriptAPIHelper::ReadSigned(L, 2))));
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setEditFont(lua_State* L)
{
    return SetHUDWidgetFont(L, &HUDElement::EditSetFont);
}

// The changed action lives in slot B, the same field that check components use for their unchecked
// action and buttons for their clicked action. The component's type is not tested, so the slot's
// meaning depends on what the handle names.
int AIScriptAPI_HUD_setEditOnChangedAction(lua_State* L)
{
    return SetHUDWidgetAction(L, &HUDElement::pKindActionB);
}

int AIScriptAPI_HUD_setEditSecure(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (element)
    {
        // Saved so that a change can be seen after the call: the layout is dropped only when
        // EditSetSecure really altered a flag.
        const uint8_t before = element->iKindFlags;
        element->EditSetSecure(AIScriptAPIHelper::ReadBoolean(L, 2));
        if (element->iKindFlags != before)
            DropHUDWidgetTextLayout(*element);
    }
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// ---------------------------------------------------------------------------------
// Check

int AIScriptAPI_HUD_setCheckText(lua_State* L)
{
    return SetHUDWidgetText(L);
}

// Reads its height and keeps the component's: a check box's text keeps the height it
// has.
int AIScriptAPI_HUD_setCheckTextHeight(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    static_cast<void>(AIScriptAPIHelper::ReadFloat(L, 2));
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setCheckTextLetterSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setCheckTextLineSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setCheckTextAlignment(lua_State* L)
{
    return SetHUDWidgetTextAlignment(L);
}

int AIScriptAPI_HUD_setCheckTextCase(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextCase);
}

int AIScriptAPI_HUD_setCheckTextEncoding(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextEncoding);
}

int AIScriptAPI_HUD_setCheckTextDirection(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextDirection);
}

int AIScriptAPI_HUD_setCheckIcons(lua_State* L)
{
    HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    if (!element)
        return AIScriptAPIHelper::PushBoolean(L, false);
    // The two names are handled independently. If only one texture is found, that icon is set and
    // the other stays as it is, so a script can change a single icon by passing an empty name for
    // the other.
    HUDWidgetResource checked(Resource::kTypeTexture, AIScriptAPIHelper::ReadString(L, 2));
    HUDWidgetResource unchecked(Resource::kTypeTexture, AIScriptAPIHelper::ReadString(L, 3));
    if (checked.Get())
        element->CheckSetCheckedIcon(static_cast<GFXTexture*>(checked.Get()));
    if (unchecked.Get())
        element->CheckSetUncheckedIcon(static_cast<GFXTexture*>(unchecked.Get()));
    // One icon found is enough for true, so true does not show that both were set.
    return AIScriptAPIHelper::PushBoolean(L, checked.Get() || unchecked.Get());
}

int AIScriptAPI_HUD_setCheckFont(lua_State* L)
{
    return SetHUDWidgetFont(L, &HUDElement::CheckSetFont);
}

// Slot A holds the checked action, slot B the unchecked one. The button rows write these same two
// fields for click and clicked.
int AIScriptAPI_HUD_setCheckOnCheckedAction(lua_State* L)
{
    return SetHUDWidgetAction(L, &HUDElement::pKindActionA);
}

int AIScriptAPI_HUD_setCheckOnUncheckedAction(lua_State* L)
{
    return SetHUDWidgetAction(L, &HUDElement::pKindActionB);
}

int AIScriptAPI_HUD_getCheckState(lua_State* L)
{
    const HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1);
    // False covers both an unchecked box and a handle that does not resolve.
    return AIScriptAPIHelper::PushBoolean(L, element && (element->iKindFlags & HUDElement::kKindFlagCheckChecked));
}

// The state comes from a second argument that the row's arguments text leaves out.
int AIScriptAPI_HUD_setCheckState(lua_State* L)
{
    if (HUDElement* element = AIScriptAPI_HUDSupport::GetComponent(L, 1))
        element->CheckSetChecked(AIScriptAPIHelper::ReadBoolean(L, 2));
    // Nothing is pushed, so a script that wants to know the outcome has to ask getCheckState.
    return 0;
}

// ---------------------------------------------------------------------------------
// Button

int AIScriptAPI_HUD_setButtonText(lua_State* L)
{
    return SetHUDWidgetText(L);
}

int AIScriptAPI_HUD_setButtonTextHeight(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextHeight);
}

int AIScriptAPI_HUD_setButtonTextLetterSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLetterSpacing);
}

int AIScriptAPI_HUD_setButtonTextLineSpacing(lua_State* L)
{
    return SetHUDWidgetTextMeasure(L, &HUDElement::fTextLineSpacing);
}

int AIScriptAPI_HUD_setButtonTextAlignment(lua_State* L)
{
    return SetHUDWidgetTextAlignment(L);
}

int AIScriptAPI_HUD_setButtonTextCase(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextCase);
}

int AIScriptAPI_HUD_setButtonTextEncoding(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextEncoding);
}

int AIScriptAPI_HUD_setButtonTextDirection(lua_State* L)
{
    return SetHUDWidgetTextSetting(L, &HUDElement::eTextDirection);
}

int AIScriptAPI_HUD_setButtonFont(lua_State* L)
{
    return SetHUDWidgetFont(L, &HUDElement::ButtonSetFont);
}

int AIScriptAPI_HUD_setButtonOnClickAction(lua_State* L)
{
    return SetHUDWidgetAction(L, &HUDElement::pKindActionA);
}

int AIScriptAPI_HUD_setButtonOnClickedAction(lua_State* L)
{
    return SetHUDWidgetAction(L, &HUDElement::pKindActionB);
}

// ---------------------------------------------------------------------------------
// Progress bar and slider: these rows act on their own type only.

int AIScriptAPI_HUD_setProgressValue(lua_State* L)
{
    // Unlike a slider value, the progress value is not limited here: the component gets what
    // ReadLowByte returns. The answer is false for any component that is not a progress bar.
    HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeProgress);
    if (element)
        element->iProgressValue = AIScriptAPI_HUDSupport::ReadLowByte(L, 2);
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setProgressType(lua_State* L)
{
    HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeProgress);
    if (element)
        element->eProgressOrSliderType = ReadHUDWidgetEnum(L, 2);
    return AIScriptAPIHelper::PushBoolean(L, element != nullptr);
}

// Writes the same field as setProgressType but gives no answer, so a handle to another type of
// component is ignored silently.
int AIScriptAPI_HUD_setSliderType(lua_State* L)
{
    if (HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeSlider))
        element->eProgressOrSliderType = ReadHUDWidgetEnum(L, 2);
    return 0;
}

// Minimum and maximum as given, in either order; the value is not limited again.
int AIScriptAPI_HUD_setSliderRange(lua_State* L)
{
    if (HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeSlider))
    {
        // A value stored earlier can lie outside the new range until setSliderValue is called
        // again: 80 remains 80 after the range becomes 0 to 50.
        element->iSliderRangeMin = ReadHUDWidgetShort(L, 2);
        element->iSliderRangeMax = ReadHUDWidgetShort(L, 3);
    }
    return 0;
}

int AIScriptAPI_HUD_getSliderRange(lua_State* L)
{
    const HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeSlider);
    if (!element)
    {
        // Two nils keep the number of results the same as for a real slider. The + 1 counts the
        // first push, since Lua hands the script as many values from the top of the stack as the
        // function returns.
        AIScriptAPIHelper::PushNil(L);
        return AIScriptAPIHelper::PushNil(L) + 1;
    }
    // The minimum is pushed first because the script receives the values in push order.
    AIScriptAPIHelper::PushNumber(L, element->iSliderRangeMin);
    return AIScriptAPIHelper::PushNumber(L, element->iSliderRangeMax) + 1;
}

// Limited to the maximum, then raised to the minimum: with the minimum above the
// maximum, the minimum wins.
int AIScriptAPI_HUD_setSliderValue(lua_State* L)
{
    if (HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeSlider))
    {
        int16_t value = ReadHUDWidgetShort(L, 2);
        // With a range of 0 to 100, 150 is stored as 100 and -5 as 0. With a minimum of 10 and a
        // maximum of 5, a value of 7 first drops to 5 and is then raised to 10.
        if (value > element->iSliderRangeMax)
            value = element->iSliderRangeMax;
        if (value < element->iSliderRangeMin)
            value = element->iSliderRangeMin;
        element->iSliderValue = value;
    }
    return 0;
}

int AIScriptAPI_HUD_getSliderValue(lua_State* L)
{
    const HUDElement* element = HUDWidgetOfTypeAt(L, 1, HUDElement::kComponentTypeSlider);
    // A handle that is not a slider gives 0, just like a slider that stands at 0. getSliderRange
    // tells the two apart, as it answers nil for the former.
    return AIScriptAPIHelper::PushNumber(L, element ? element->iSliderValue : 0);
}

} // namespace Quarrion::EngineCore
