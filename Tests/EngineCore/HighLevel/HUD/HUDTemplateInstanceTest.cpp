// Instantiation of HUD templates into a tree: tags, nesting, the properties applied,
// the command strings compiled into byte code, the links and the initial action.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "HUDTestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Desc = HUDTemplate::ElementDesc;

// Fixture for building a template in code and instantiating it into a tree. A test fills pTemplate
// through AddElement, AddAction and CreateTimer, calls InstanciateTemplate with an instance name,
// then reads the result back through Element, Timer and Action, which look members up by the tag
// "instance.name". The template and the resources belong to this class; the tree, the kernel and
// the recorder are inherited.
class HUDTemplateInstanceTest : public HUDTreeFixture
{
protected:
    // The base comes first, as the tests and helpers need its tree and kernel. A failed ASSERT
    // here makes googletest skip the test body but still run TearDown.
    void SetUp() override
    {
        HUDTreeFixture::SetUp();
        ASSERT_TRUE(HUDTemplate::Create(&pTemplate));
    }
    void TearDown() override
    {
        // Still null if the base set-up or Create failed, since TearDown runs in that case too.
        if (pTemplate)
            pTemplate->Release();
        // Gives back the one reference that Register took for each resource. The template has
        // already been released, and the base is torn down last because it owns what the resources
        // were created from.
        for (Resource* resource : aResources)
            resource->Release();
        HUDTreeFixture::TearDown();
    }

    // Adds a component description with the defaults the tests count on: visible, active and fully
    // opaque. Nothing reaches the tree until InstanciateTemplate runs, so the caller can go on
    // filling in the returned description. An empty parent name means top level.
    Desc* AddElement(const char* name, HUDElement::Type type, const char* parent = "")
    {
        Desc* desc = pTemplate->CreateElement(String(name), type);
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
        // so do not compile in a function that returns one.
        EXPECT_NE(desc, nullptr) << name;
        desc->sParentName = parent;
        // TwoInstancesAreIndependent depends on the visible bit being set from the start: it tells
        // the hidden panel from the untouched one by that bit alone.
        desc->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        desc->iOpacity = 255;
        return desc;
    }
    // Adds an action whose commands are kept as plain strings, one command per string. They are
    // turned into byte code only at instantiation, when the names inside them can be resolved to
    // members of the instance.
    HUDTemplate::ActionDesc* AddAction(const char* name, const std::vector<std::string>& commands)
    {
        HUDTemplate::ActionDesc* desc = pTemplate->CreateAction(String(name));
        EXPECT_NE(desc, nullptr) << name;
        for (const std::string& command : commands)
            desc->aCommands.Add(String(command.c_str()));
        return desc;
    }
    // Returns the element with the full tag, such as "menu.Ok", or null. Get yields a pointer to
    // the stored pointer, or null for an unknown tag, so it has to be checked before the second
    // dereference.
    HUDElement* Element(const char* tag) const
    {
        HUDElement* const* element = pTree->aTaggedElements.Get(String(tag));
        return element ? *element : nullptr;
    }
    HUDTimer* Timer(const char* tag) const
    {
        HUDTimer* const* timer = pTree->aTaggedTimers.Get(String(tag));
        return timer ? *timer : nullptr;
    }
    HUDAction* Action(const char* tag) const { return pTree->GetActionFromTag(tag); }
    // Creates a named resource and keeps its reference in aResources until TearDown. The cast is
    // unchecked, so the type value passed in must match T.
    template <typename T>
    T* Register(Resource::Type type, const char* name)
    {
        Resource* resource = oKernel.GetResourceFactory()->CreatePersistantResource(type, String(name));
        EXPECT_NE(resource, nullptr);
        aResources.push_back(resource);
        return static_cast<T*>(resource);
    }
    // Copies the byte code of an action. Because it is a copy, it keeps its content when the
    // action later grows or is destroyed, which Built and the test of repeated instantiation both
    // need. A null action gives an empty vector, the same as an action without commands.
    static std::vector<uint8_t> Code(const HUDAction* action)
    {
        if (!action)
            return {};
        return std::vector<uint8_t>(action->GetData(), action->GetData() + action->GetDataSize());
    }
    // The byte code the builder makes of the given steps, on a scratch action.
    std::vector<uint8_t> Built(const std::function<void(HUDAction&)>& build)
    {
        // Made in the same tree as the instance under test, without a tag, so it takes no name
        // that a test looks up. The code is copied out before the action is destroyed.
        HUDAction* scratch = pTree->CreateAction(nullptr);
        build(*scratch);
        std::vector<uint8_t> code = Code(scratch);
        pTree->DestroyAction(scratch);
        return code;
    }
    // The builder takes a number argument as the 32 bits of its float. Copying the bytes with
    // memcpy gets them without breaking the aliasing rules, as a pointer cast would.
    static uint32_t Bits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    // The fixture holds one reference, taken by Create in SetUp and released in TearDown.
    HUDTemplate* pTemplate = nullptr;
    // Each entry stands for one reference, which counts in the reference totals that the tests
    // check.
    std::vector<Resource*> aResources;
};

TEST_F(HUDTemplateInstanceTest, NestedMembersLeaveTheTopLevelListAndTheOthersKeepTheirOrder)
{
    // The template lists its components by name: "a" and "c" go under "z", which comes
    // after them and after the top-level "b" and "d".
    AddElement("z", HUDElement::kComponentTypeContainer);
    AddElement("a", HUDElement::kComponentTypeLabel, "z");
    AddElement("b", HUDElement::kComponentTypeLabel);
    AddElement("c", HUDElement::kComponentTypeLabel, "z");
    AddElement("d", HUDElement::kComponentTypeLabel);
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "I"));
    // By name the five start as a, b, c, d, z, and nesting takes out a and c. Removal has to close
    // the gap in order: if the last entry were moved into the gap instead, the list would go to z,
    // b, c, d and end as z, b, d rather than b, d, z.
    std::vector<HUDElement*> topLevel(pTree->aTopLevelElements.begin(), pTree->aTopLevelElements.end());
    EXPECT_EQ(topLevel, (std::vector<HUDElement*>{Element("I.b"), Element("I.d"), Element("I.z")}));
    ASSERT_NE(Element("I.z"), nullptr);
    std::vector<HUDElement*> children(Element("I.z")->aChildren.begin(), Element("I.z")->aChildren.end());
    EXPECT_EQ(children, (std::vector<HUDElement*>{Element("I.a"), Element("I.c")}));
}

TEST_F(HUDTemplateInstanceTest, MembersAreTaggedNestedAndDestroyedByInstance)
{
    AddElement("Panel", HUDElement::kComponentTypeContainer);
    AddElement("Ok", HUDElement::kComponentTypeButton, "Panel");
    // A parent that names no component leaves the component at the top level.
    AddElement("Loose", HUDElement::kComponentTypeLabel, "Nowhere");
    AddAction("Show", {"<1>"});
    pTemplate->CreateTimer(String("Clock"));

    // A null template or a null instance name is refused before anything is made, hence the zero
    // element count. An empty name is a different case and is accepted further down.
    EXPECT_FALSE(pTree->InstanciateTemplate(nullptr, "menu"));
    EXPECT_FALSE(pTree->InstanciateTemplate(pTemplate, nullptr));
    EXPECT_EQ(pTree->aElements.GetCount(), 0u);

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "menu"));
    HUDElement* panel = Element("menu.Panel");
    HUDElement* ok = Element("menu.Ok");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->eType, HUDElement::kComponentTypeButton);
    EXPECT_EQ(ok->pContainer, panel);
    EXPECT_EQ(Element("menu.Loose")->pContainer, nullptr);
    // Panel and Loose. Ok has moved into Panel and no longer counts as top level.
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 2u);
    EXPECT_NE(Action("menu.Show"), nullptr);
    EXPECT_NE(Timer("menu.Clock"), nullptr);

    // An empty instance name gives tags that begin with the dot.
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, ""));
    EXPECT_NE(Element(".Panel"), nullptr);
    EXPECT_EQ(Element(".Ok")->pContainer, Element(".Panel"));

    // Takes away the elements, the action and the timer of this instance only. The two instances
    // had three elements each, so three of the six remain, all with tags that begin with the dot.
    pTree->DestroyTemplateInstance("menu");
    EXPECT_EQ(Element("menu.Panel"), nullptr);
    EXPECT_EQ(Element("menu.Ok"), nullptr);
    EXPECT_EQ(Action("menu.Show"), nullptr);
    EXPECT_EQ(Timer("menu.Clock"), nullptr);
    EXPECT_EQ(pTree->aElements.GetCount(), 3u);
    EXPECT_NE(Element(".Ok"), nullptr);
}

TEST_F(HUDTemplateInstanceTest, CommonPropertiesAreApplied)
{
    GFXTexture* skin = Register<GFXTexture>(Resource::kTypeTexture, "Skin");
    GFXFont* font = Register<GFXFont>(Resource::kTypeFont, "Font");
    Desc* desc = AddElement("Ok", HUDElement::kComponentTypeButton);
    // Visible, not active, aspect invariant and ignored by the mouse; bit 2 is carried
    // only.
    desc->iFlags = 0x01 | 0x04 | 0x08 | 0x20;
    // From here on nearly every field gets a value of its own, so that a property copied into the
    // wrong place shows up as a mismatch below.
    desc->eOrigin = HUDElement::kOriginTopLeft;
    desc->vPosition = Vector2(-0.5f, 0.25f);
    desc->vSize = Vector2(0.4f, 0.2f);
    desc->fRotation = 0.75f;
    desc->iOpacity = 128;
    desc->vBackgroundImageUVOffset = Vector2(0.5f, 0.25f);
    desc->vBackgroundImageUVScale = Vector2(2.0f, 4.0f);
    // Only the U mode is set. V is expected to stay 0, which shows that the two are not mixed up.
    desc->eBackgroundImageAddressingModeU = HUDElement::kAddressingModeRepeat;
    desc->SetBackgroundImage(skin);
    desc->oBackgroundColor = GFXColor(0x11223344);
    desc->oForegroundColor = GFXColor(0x55667788);
    desc->oBorderColor = GFXColor(0x99AABBCC);
    desc->eFillMode = HUDElement::kFillModeVerticalGradient;
    desc->eBlendMode = HUDElement::kBlendModeAdd;
    desc->eShapeType = HUDElement::kShapeTypeRoundRectangle;
    desc->fCornerRadius = 0.2f;
    desc->iZOrder = 30;
    // A button takes its text from oButtonText; the description has separate text blocks for the
    // check box, edit field and label.
    desc->oButtonText.sText = "Go";
    desc->oButtonText.fHeight = 0.3f;
    desc->oButtonText.fLetterSpacing = 0.01f;
    desc->oButtonText.fLineSpacing = 0.02f;
    desc->oButtonText.eHorizontalAlignment = HUDElement::kAlignLeft;
    desc->oButtonText.eVerticalAlignment = HUDElement::kAlignTop;
    desc->oButtonText.eCase = HUDElement::kCaseFixed;
    desc->oButtonText.eEncoding = HUDElement::kEncodingUTF8;
    desc->SetButtonFont(font);

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "i"));
    const HUDElement* ok = Element("i.Ok");
    ASSERT_NE(ok, nullptr);
    // The mask keeps the low six bits, the ones set through the description. The expected value is
    // 0x2D, with bits 0x02 and 0x10 clear; bits above 0x3F are left out of the comparison.
    EXPECT_EQ(ok->iFlags & 0x3F, 0x01u | 0x04u | 0x08u | 0x20u);
    EXPECT_EQ(ok->eOrigin, HUDElement::kOriginTopLeft);
    EXPECT_EQ(ok->vPosition.x, -0.5f);
    EXPECT_EQ(ok->vSize.y, 0.2f);
    EXPECT_EQ(ok->fRotation, 0.75f);
    EXPECT_EQ(ok->iOpacity, 128);
    EXPECT_EQ(ok->vBackgroundImageUVOffset.x, 0.5f);
    EXPECT_EQ(ok->vBackgroundImageUVScale.y, 4.0f);
    EXPECT_EQ(ok->eBackgroundImageAddressingModeU, HUDElement::kAddressingModeRepeat);
    EXPECT_EQ(ok->eBackgroundImageAddressingModeV, 0);
    EXPECT_EQ(ok->pBackgroundImage, skin);
    EXPECT_EQ(ok->oBackgroundColor.GetRGBA(), 0x11223344u);
    EXPECT_EQ(ok->oForegroundColor.GetRGBA(), 0x55667788u);
    EXPECT_EQ(ok->oBorderColor.GetRGBA(), 0x99AABBCCu);
    EXPECT_EQ(ok->eFillMode, HUDElement::kFillModeVerticalGradient);
    EXPECT_EQ(ok->eBlendMode, HUDElement::kBlendModeAdd);
    EXPECT_EQ(ok->eShapeType, HUDElement::kShapeTypeRoundRectangle);
    EXPECT_EQ(ok->fShapeRoundRectangleCornerRadius, 0.2f);
    EXPECT_EQ(ok->iZOrder, 30);
    EXPECT_EQ(std::string(ok->sText.GetBuffer()), "Go");
    EXPECT_EQ(ok->fTextHeight, 0.3f);
    EXPECT_EQ(ok->fTextLetterSpacing, 0.01f);
    EXPECT_EQ(ok->fTextLineSpacing, 0.02f);
    EXPECT_EQ(ok->eTextHorizontalAlignment, HUDElement::kAlignLeft);
    EXPECT_EQ(ok->eTextVerticalAlignment, HUDElement::kAlignTop);
    EXPECT_EQ(ok->eTextCase, HUDElement::kCaseFixed);
    EXPECT_EQ(ok->eTextEncoding, HUDElement::kEncodingUTF8);
    EXPECT_EQ(ok->pFont, font);
    // The component holds its own references, apart from the template's.
    EXPECT_EQ(skin->GetRefCount(), 3u);
    // The three references were those of aResources, the description and the component. Removing
    // the descriptions drops one, and the component's image stays valid through its own.
    pTemplate->RemoveAllElements();
    EXPECT_EQ(skin->GetRefCount(), 2u);
    EXPECT_EQ(ok->pBackgroundImage, skin);
}

TEST_F(HUDTemplateInstanceTest, KindFieldsAreAppliedByType)
{
    Desc* slider = AddElement("High", HUDElement::kComponentTypeSlider);
    slider->iSliderRangeMin = 0;
    slider->iSliderRangeMax = 100;
    // Above the range on purpose: 150 is limited to the maximum of 100.
    slider->iSliderValue = 150;
    slider->eSliderType = 2;
    // A minimum above the maximum gives the minimum.
    Desc* crossed = AddElement("Crossed", HUDElement::kComponentTypeSlider);
    // The result of 10 fits limiting by the maximum first and the minimum second: 5 becomes 0,
    // then 10. The other order would end at 0. The range itself is stored as given, so the maximum
    // stays 0.
    crossed->iSliderRangeMin = 10;
    crossed->iSliderRangeMax = 0;
    crossed->iSliderValue = 5;
    Desc* check = AddElement("Check", HUDElement::kComponentTypeCheck);
    check->oCheckText.sText = "Sound";
    // Differs from the 0.5 expected below: a check box takes the text and letter spacing of its
    // block but not the height. The edit field further down does take its height.
    check->oCheckText.fHeight = 0.2f;
    check->oCheckText.fLetterSpacing = 0.125f;
    Desc* edit = AddElement("Edit", HUDElement::kComponentTypeEdit);
    edit->oEditText.sText = "abc";
    edit->oEditText.eEncoding = HUDElement::kEncodingUTF8;
    edit->oEditText.fHeight = 0.4f;
    Desc* progress = AddElement("Bar", HUDElement::kComponentTypeProgress);
    progress->iProgressValue = 77;
    progress->eProgressType = 3;
    Desc* list = AddElement("List", HUDElement::kComponentTypeList);
    // These are the description's own flag values. Instantiation translates them into the
    // kKindFlagList bits of the element, so the checks below use the other set of constants.
    list->iListFlags = Desc::kListFlagSingleSelection | Desc::kListFlagSelectionDisabled | Desc::kListFlagMouseWheel;
    list->fListItemsHeight = 0.2f;
    list->fListVScrollBarWidth = 0.07f;
    list->fListTextLeftMargin = 0.1f;
    list->oListItemsBackgroundColorOdd = GFXColor(0x01020304);
    list->oListItemsBackgroundColorEven = GFXColor(0x05060708);
    GFXTexture* top = Register<GFXTexture>(Resource::kTypeTexture, "Top");
    GFXTexture* bottom = Register<GFXTexture>(Resource::kTypeTexture, "Bottom");
    list->SetListScrollBarArrowTopImage(top);
    list->SetListScrollBarForegroundBottomImage(bottom);
    // The label's text block is not the button's.
    Desc* label = AddElement("Label", HUDElement::kComponentTypeLabel);
    label->oLabelText.sText = "Title";
    // Set on a label to show that a block belonging to another type is ignored.
    label->oButtonText.sText = "Wrong";

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "k"));
    EXPECT_EQ(Element("k.High")->iSliderValue, 100);
    // Sliders and progress bars share this field; the element's type decides which of the two
    // description fields fills it. The progress bar's 3 is checked in the same place.
    EXPECT_EQ(Element("k.High")->eProgressOrSliderType, 2);
    EXPECT_EQ(Element("k.Crossed")->iSliderValue, 10);
    EXPECT_EQ(Element("k.Crossed")->iSliderRangeMax, 0);
    const HUDElement* checkBox = Element("k.Check");
    EXPECT_EQ(std::string(checkBox->sText.GetBuffer()), "Sound");
    EXPECT_EQ(checkBox->fTextLetterSpacing, 0.125f);
    // The component's default text height.
    EXPECT_EQ(checkBox->fTextHeight, 0.5f);
    const HUDElement* editField = Element("k.Edit");
    EXPECT_EQ(std::string(editField->sText.GetBuffer()), "abc");
    // The cursor is placed behind the initial text, here after the three characters of "abc".
    EXPECT_EQ(editField->iEditCursorPos, 3);
    EXPECT_EQ(editField->eTextEncoding, HUDElement::kEncodingUTF8);
    EXPECT_EQ(editField->fTextHeight, 0.4f);
    EXPECT_EQ(Element("k.Bar")->iProgressValue, 77);
    EXPECT_EQ(Element("k.Bar")->eProgressOrSliderType, 3);
    const HUDElement* listBox = Element("k.List");
    EXPECT_EQ(listBox->iKindFlags & HUDElement::kKindFlagListSingleSelection, HUDElement::kKindFlagListSingleSelection);
    EXPECT_EQ(listBox->iKindFlags & HUDElement::kKindFlagListSelectionDisabled,
              HUDElement::kKindFlagListSelectionDisabled);
    EXPECT_EQ(listBox->iKindFlags & HUDElement::kKindFlagListMouseWheel, HUDElement::kKindFlagListMouseWheel);
    EXPECT_EQ(listBox->iKindFlags & HUDElement::kKindFlagListSmoothScrolling, 0);
    EXPECT_EQ(listBox->fListItemsHeight, 0.2f);
    EXPECT_EQ(listBox->fListVScrollBarWidth, 0.07f);
    EXPECT_EQ(listBox->fListTextLeftMargin, 0.1f);
    EXPECT_EQ(listBox->oListItemsBackgroundColorOdd.GetRGBA(), 0x01020304u);
    EXPECT_EQ(listBox->oListItemsBackgroundColorEven.GetRGBA(), 0x05060708u);
    // The scroll bar images sit in one array: the top arrow in slot 0 and the bottom foreground in
    // slot 7. Slot 1 was given no image and must be null.
    EXPECT_EQ(listBox->aListScrollBarImages[0], top);
    EXPECT_EQ(listBox->aListScrollBarImages[7], bottom);
    EXPECT_EQ(listBox->aListScrollBarImages[1], nullptr);
    EXPECT_EQ(std::string(Element("k.Label")->sText.GetBuffer()), "Title");
}

// Each command string compiles to what the action builder makes of the same command;
// strings that break the format give what the builder got before the break.
TEST_F(HUDTemplateInstanceTest, CommandStringsCompileToByteCode)
{
    AddElement("Panel", HUDElement::kComponentTypeContainer);
    pTemplate->CreateTimer(String("Clock"));
    // An action without commands, there only as the target of the call-action row.
    AddAction("B", {});
    // Longer than a string argument may be, so the row that uses it shows where the text is cut.
    const std::string longPayload(2000, 'x');
    // One command string and the builder calls that must give the same bytes. The calls run only
    // after instantiation, since they look up the instance's elements, timers and actions by tag.
    struct Row
    {
        std::string sCommand;
        std::function<void(HUDAction&, HUDTree&)> oBuild;
    };
    // Dereferences the lookup without a check, so it may only be given tags that the instance is
    // known to contain.
    auto element = [](HUDTree& tree, const char* tag) { return *tree.aTaggedElements.Get(String(tag)); };
    const std::vector<Row> rows = {
        {"<1>",
         [](HUDAction& a, HUDTree&) {
             a.BeginCommand(HUDAction::kCommandTypeSetViewMode);
             a.EndCommand();
         }},
        {"<7><4,5>Panel<1,2>50<1,2>25",
         [&](HUDAction& a, HUDTree& tree) {
             // Shows the whole format: the command id in brackets, then for each argument its kind
             // and length in brackets, followed by that many characters. Here <4,5>Panel is an
             // element name of five characters, resolved within the instance to t.Panel, and
             // <1,2>50 is a number.
             a.BeginCommand(HUDAction::kCommandTypeSetPosition);
             a.PushCommandArgument(element(tree, "t.Panel"));
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(50.0f));
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(25.0f));
             a.EndCommand();
         }},
        {"<15><5,5>Clock",
         [](HUDAction& a, HUDTree& tree) {
             a.BeginCommand(HUDAction::kCommandTypeStartTimer);
             a.PushCommandArgument(*tree.aTaggedTimers.Get(String("t.Clock")));
             a.EndCommand();
         }},
        {"<2><6,1>B<3,1>1",
         [](HUDAction& a, HUDTree& tree) {
             a.BeginCommand(HUDAction::kCommandTypeCallAction);
             a.PushCommandArgument(tree.GetActionFromTag("t.B"));
             a.PushCommandArgument(HUDAction::kArgumentTypeBoolean, 1u);
             a.EndCommand();
         }},
        {"<29><4,7>Missing<2,5>hello",
         [](HUDAction& a, HUDTree&) {
             // A name that matches no element still yields an argument, a null element, so the
             // text after it keeps its position as the second argument.
             a.BeginCommand(HUDAction::kCommandTypeSetLabelText);
             a.PushCommandArgument(static_cast<const HUDElement*>(nullptr));
             a.PushCommandArgument(HUDAction::kArgumentTypeString, "hello");
             a.EndCommand();
         }},
        {"<29><9,3>abc<4,5>Panel<0,1>z<-3,0><2,2>hi",
         [&](HUDAction& a, HUDTree& tree) {
             // Kinds 9, 0 and -3 are unknown. Each is skipped together with its payload, as its
             // length still tells where the next argument begins, so only the element and "hi" are
             // left.
             a.BeginCommand(HUDAction::kCommandTypeSetLabelText);
             a.PushCommandArgument(element(tree, "t.Panel"));
             a.PushCommandArgument(HUDAction::kArgumentTypeString, "hi");
             a.EndCommand();
         }},
        {"<29><4,5>Panel<2,2000>" + longPayload + "<2,3>end",
         [&](HUDAction& a, HUDTree& tree) {
             // The text is cut to 1023 characters, but reading goes on after the full 2000, so the
             // "end" argument is still found.
             a.BeginCommand(HUDAction::kCommandTypeSetLabelText);
             a.PushCommandArgument(element(tree, "t.Panel"));
             a.PushCommandArgument(HUDAction::kArgumentTypeString, std::string(1023, 'x').c_str());
             a.PushCommandArgument(HUDAction::kArgumentTypeString, "end");
             a.EndCommand();
         }},
        {"<4><1,4>-1.5<7,2> 2<3,1>0<8,2>14",
         [](HUDAction& a, HUDTree&) {
             // Arguments are compiled as they come, whatever the command: four of mixed kinds are
             // accepted here. Kind 7 gives a number just as kind 1 does, a leading space in the
             // payload does no harm, and kind 8 gives a runtime value instead of a constant.
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(-1.5f));
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(2.0f));
             a.PushCommandArgument(HUDAction::kArgumentTypeBoolean, 0u);
             a.PushCommandRuntimeArgument(HUDAction::kRuntimeValueRegister0);
             a.EndCommand();
         }},
        // Malformed: no header, a header cut short, an id that is not a byte.
        {"hello", [](HUDAction&, HUDTree&) {}},
        {"<5", [](HUDAction&, HUDTree&) {}},
        {"<300>", [](HUDAction&, HUDTree&) {}},
        {"<-1><1,1>1", [](HUDAction&, HUDTree&) {}},
        {"<99999999999999999999>", [](HUDAction&, HUDTree&) {}},
        // Arguments that break off end the command with what came before.
        {"<4><3,1>1<2,99>abc",
         [](HUDAction& a, HUDTree&) {
             // The second argument claims 99 characters where three are left, so it is dropped.
             // The boolean before it is kept and the command is still closed.
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(HUDAction::kArgumentTypeBoolean, 1u);
             a.EndCommand();
         }},
        {"<4><2,-1>x",
         [](HUDAction& a, HUDTree&) {
             // A negative length ends the arguments at once, which leaves a command without any.
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.EndCommand();
         }},
        {"<4><1,2>50<junk",
         [](HUDAction& a, HUDTree&) {
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(50.0f));
             a.EndCommand();
         }},
        // A kind that overflows the integer is an unknown kind: skipped.
        {"<4><99999999999,1>x<3,1>7",
         [](HUDAction& a, HUDTree&) {
             // The one-character payload "x" is stepped over by its length. The boolean that
             // follows shows that a nonzero number such as 7 is stored as 1.
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(HUDAction::kArgumentTypeBoolean, 1u);
             a.EndCommand();
         }},
        // A number is parsed inside its payload only (the next argument then starts at
        // a digit, which ends the command); a payload without digits gives 0.
        {"<4><1,1>12<3,1>1",
         [](HUDAction& a, HUDTree&) {
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(1.0f));
             a.EndCommand();
         }},
        {"<4><1,3>abc<3,2>x1",
         [](HUDAction& a, HUDTree&) {
             // Neither payload starts with a digit. The 1 in "x1" is not searched for, so the
             // boolean is 0.
             a.BeginCommand(HUDAction::kCommandTypeSetVisible);
             a.PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(0.0f));
             a.PushCommandArgument(HUDAction::kArgumentTypeBoolean, 0u);
             a.EndCommand();
         }},
    };
    // Each row gets an action of its own, so a string that breaks off cannot affect the next one.
    // Counting from 100 keeps the names equally long, C100 for the first row and C118 for the
    // last.
    for (size_t i = 0; i < rows.size(); ++i)
        AddAction(("C" + std::to_string(100 + i)).c_str(), {rows[i].sCommand});

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "t"));
    // Fixes the actual bytes for one command, its id followed by 0xFF. The loop below compares
    // only with the builder and would not notice a change in the encoding that both sides share.
    EXPECT_EQ(Code(Action("t.C100")), (std::vector<uint8_t>{1, 0xFF}));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Limits the trace to 60 characters, since one row is over 2000 long.
        SCOPED_TRACE(rows[i].sCommand.substr(0, 60));
        // Built in the same tree, so the elements, timers and actions passed as arguments are the
        // very ones that the compiled strings refer to. Rows with a malformed header build nothing
        // and expect empty code.
        const std::vector<uint8_t> expected = Built([&](HUDAction& a) { rows[i].oBuild(a, *pTree); });
        EXPECT_EQ(Code(Action(("t.C" + std::to_string(100 + i)).c_str())), expected);
    }
}

TEST_F(HUDTemplateInstanceTest, ActionsOfComponentsAndTimersAreLinked)
{
    Desc* button = AddElement("Ok", HUDElement::kComponentTypeButton);
    button->sButtonOnClickAction = "Press";
    button->sButtonOnClickedAction = "Release";
    button->sOnGainFocusAction = "Press";
    button->sOnLooseFocusAction = "Release";
    button->sOnMouseEnterAction = "Press";
    // No action has this name, so the link must be null and instantiation must still succeed.
    button->sOnMouseLeaveAction = "Unknown";
    Desc* check = AddElement("Check", HUDElement::kComponentTypeCheck);
    check->sCheckOnCheckedAction = "Press";
    check->sCheckOnUncheckedAction = "Release";
    Desc* edit = AddElement("Edit", HUDElement::kComponentTypeEdit);
    edit->sEditOnChangedAction = "Release";
    // The kind comes from the component: a slider's on-changed, not the edit's.
    Desc* slider = AddElement("Slider", HUDElement::kComponentTypeSlider);
    slider->sSliderOnChangedAction = "Press";
    slider->sEditOnChangedAction = "Release";
    Desc* list = AddElement("List", HUDElement::kComponentTypeList);
    list->sListOnSelectionChangedAction = "Release";
    AddAction("Press", {"<1>"});
    AddAction("Release", {"<1>"});
    HUDTemplate::TimerDesc* clock = pTemplate->CreateTimer(String("Clock"));
    // Given in thousandths of the element-side unit: 1500 becomes 1.5. The idle timer's 20 must
    // become 0.02, which a whole-number division would turn into 0.
    clock->iTickTime = 1500;
    clock->sOnTickAction = "Press";
    HUDTemplate::TimerDesc* idle = pTemplate->CreateTimer(String("Idle"));
    idle->iTickTime = 20;

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "m"));
    HUDAction* press = Action("m.Press");
    HUDAction* release = Action("m.Release");
    ASSERT_NE(press, nullptr);
    ASSERT_NE(release, nullptr);
    const HUDElement* ok = Element("m.Ok");
    // The two kind slots are shared by all types and their meaning depends on the type. For a
    // button A is on-click and B on-clicked, for a check box checked and unchecked; an edit field
    // and a slider use B for on-changed, and a list uses A for its selection.
    EXPECT_EQ(ok->pKindActionA, press);
    EXPECT_EQ(ok->pKindActionB, release);
    EXPECT_EQ(ok->pOnGainFocusAction, press);
    EXPECT_EQ(ok->pOnLooseFocusAction, release);
    EXPECT_EQ(ok->pOnMouseEnterAction, press);
    EXPECT_EQ(ok->pOnMouseLeaveAction, nullptr);
    EXPECT_EQ(Element("m.Check")->pKindActionA, press);
    EXPECT_EQ(Element("m.Check")->pKindActionB, release);
    EXPECT_EQ(Element("m.Edit")->pKindActionB, release);
    EXPECT_EQ(Element("m.Slider")->pKindActionB, press);
    EXPECT_EQ(Element("m.List")->pKindActionA, release);
    EXPECT_EQ(Element("m.List")->pKindActionB, nullptr);
    EXPECT_FLOAT_EQ(Timer("m.Clock")->fTickTime, 1.5f);
    EXPECT_EQ(Timer("m.Clock")->pOnTickAction, press);
    EXPECT_FLOAT_EQ(Timer("m.Idle")->fTickTime, 0.02f);
    EXPECT_EQ(Timer("m.Idle")->pOnTickAction, nullptr);
    // Linking an action does not start it, and this template names no initial action.
    EXPECT_FALSE(press->IsRunning());
}

TEST_F(HUDTemplateInstanceTest, TwoInstancesAreIndependent)
{
    AddElement("Panel", HUDElement::kComponentTypeContainer);
    // Sets the visibility of "Panel" to false. The name carries no instance, so each instance's
    // copy of the action must be bound to its own panel when it is compiled.
    AddAction("Hide", {"<4><4,5>Panel<3,1>0"});
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "a"));
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "b"));
    ASSERT_NE(Action("a.Hide"), Action("b.Hide"));
    ASSERT_TRUE(pTree->CallAction(Action("b.Hide")));
    pTree->RunOneFrame(0.0f);
    EXPECT_TRUE(Element("a.Panel")->iFlags & HUDElement::kFlagVisible);
    EXPECT_FALSE(Element("b.Panel")->iFlags & HUDElement::kFlagVisible);
}

// The same name again: the tags are taken, so nothing new is made; the commands are
// appended once more and the running initial action goes on undisturbed.
TEST_F(HUDTemplateInstanceTest, ASecondInstantiationUnderOneNameAppendsItsCommands)
{
    AddElement("Panel", HUDElement::kComponentTypeContainer);
    AddAction("Wait", {"<13><1,4>1000", "<4><4,5>Panel<3,1>0"});
    // Instantiation starts this action itself, so it is already running before the first frame.
    pTemplate->SetInitialAction(String("Wait"));
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "m"));
    HUDAction* wait = Action("m.Wait");
    ASSERT_TRUE(wait->IsRunning());
    const std::vector<uint8_t> once = Code(wait);
    // Brings the action partway through, still running with 0.25 elapsed, so that a restart by the
    // second instantiation would show in the elapsed time.
    pTree->RunOneFrame(0.25f);
    EXPECT_FLOAT_EQ(wait->fElapsedTime, 0.25f);

    // Drops what the first instantiation logged, so the two warnings counted below come from the
    // second alone. They match the two tags already taken, those of Panel and Wait.
    oRecorder.Clear();
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "m"));
    EXPECT_EQ(Warnings().size(), 2u);
    EXPECT_EQ(pTree->aElements.GetCount(), 1u);
    EXPECT_EQ(pTree->aActions.GetCount(), 1u);
    // The appended commands name the same panel, which was not made anew, so the second half must
    // equal the first byte for byte.
    std::vector<uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Code(wait), twice);
    EXPECT_TRUE(wait->IsRunning());
    EXPECT_FLOAT_EQ(wait->fElapsedTime, 0.25f);
}

// A component that names itself, or its own child, as its parent stays where the
// container's refusal leaves it.
TEST_F(HUDTemplateInstanceTest, ParentCyclesAreRefusedByTheContainers)
{
    AddElement("Self", HUDElement::kComponentTypeContainer, "Self");
    // Ok is nested first and goes into Panel. When Panel is then to go into Ok, it already
    // contains Ok and is refused, so it stays at the top level.
    AddElement("Ok", HUDElement::kComponentTypeContainer, "Panel");
    AddElement("Panel", HUDElement::kComponentTypeContainer, "Ok");
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "c"));
    EXPECT_EQ(Element("c.Self")->pContainer, nullptr);
    EXPECT_TRUE(Element("c.Self")->aChildren.GetCount() == 0);
    EXPECT_EQ(Element("c.Ok")->pContainer, Element("c.Panel"));
    EXPECT_EQ(Element("c.Panel")->pContainer, nullptr);
    // The refused nesting must leave the tree's own links consistent as well, not just the
    // container pointers checked above.
    EXPECT_TRUE(pTree->CheckValidity());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
