// The HUD template file: files of every version written by an independent Python
// writer, engine-written files decoded by the Python reader, the record edge cases and
// the editing operations.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "HUDTemplateTestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Desc = HUDTemplate::ElementDesc;

// One component of every kind with every field set, an action with an additional text,
// a timer and an initial action. "@VERSION@" takes the file version.
constexpr const char* kAllKinds = R"({
  "version": @VERSION@, "sorted": true, "initial": "Act",
  "components": [
    {"name": "Box", "type": 1, "flags": 59, "origin": 5, "position": [-0.5, 0.25], "size": [1.0, 0.5],
     "rotation": 0.5, "opacity": 200, "fill": 1, "blend": 2, "shape": 1, "z": 40, "radius": 0.1,
     "background": 287454020, "foreground": 1432778632, "border": 2578103244, "image": "Tex1",
     "uv_offset": [0.25, 0.5], "uv_scale": [2.0, 3.0], "address_u": 0, "address_v": 0,
     "on_gain_focus": "Act", "on_loose_focus": "Act2", "on_mouse_enter": "Act", "on_mouse_leave": "Act2"},
    {"name": "Ok", "type": 2, "parent": "Box", "flags": 3,
     "text": {"text": "Go", "height": 0.3, "letter": 0.02, "line": 0.07, "case": 1, "encoding": 1,
              "halign": 1, "valign": 4},
     "font": "Font1", "on_click": "Act", "on_clicked": "Act2"},
    {"name": "Lab", "type": 4, "parent": "Box",
     "text": {"text": "Hello", "height": 0.25, "letter": 0.03, "line": 0.07, "case": 1, "encoding": 1,
              "halign": 2, "valign": 0},
     "font": "Font1"},
    {"name": "Ed", "type": 6,
     "text": {"text": "abc", "height": 0.2, "letter": 0.04, "line": 0.07, "case": 0, "encoding": 1,
              "halign": 1, "valign": 1},
     "font": "Font2", "on_changed": "Act"},
    {"name": "Chk", "type": 15,
     "text": {"text": "Yes", "height": 0.2, "letter": 0.05, "line": 0.07, "case": 1, "encoding": 1,
              "halign": 0, "valign": 0},
     "font": "Font2", "on_checked": "Act", "on_unchecked": "Act2", "checked_icon": "Tex2", "unchecked_icon": "Tex3"},
    {"name": "Lst", "type": 3, "list_flags": 27, "list_height": 0.2, "list_letter": 0.01, "list_line": 0.07,
     "list_case": 1, "list_encoding": 1, "list_left": 0.1, "list_right": 0.2, "font": "Font1",
     "on_selection_changed": "Act", "items_height": 0.15, "items_image": "Tex1", "items_image_selected": "Tex2",
     "list_colour_0": 16909060, "list_colour_1": 84281096, "list_colour_2": 151653132, "list_colour_3": 219025168,
     "list_colour_4": 286397204, "list_colour_5": 353769240, "list_colour_6": 421141276,
     "scroll_image_0": "Tex1", "scroll_image_1": "Tex2", "scroll_image_2": "Tex3", "scroll_image_3": "Tex1",
     "scroll_image_4": "Tex2", "scroll_image_5": "Tex3", "scroll_image_6": "Tex1", "scroll_image_7": "Tex2",
     "scroll_width": 0.07, "arrows_height": 0.09},
    {"name": "Sld", "type": 11, "slider_type": 2, "slider_min": -5, "slider_max": 300, "slider_value": 20,
     "on_changed": "Act", "thumb": "Tex3"},
    {"name": "Mov", "type": 7, "movie": "Clip"},
    {"name": "Prg", "type": 8, "progress_value": 77, "progress_type": 1},
    {"name": "Rmp", "type": 12, "render_map": "RMap"},
    {"name": "Pmp", "type": 14, "pixel_map": "PMap"}
  ],
  "actions": [
    {"name": "Act", "commands": ["<1>", "<13><1,3>500"], "text": "about"},
    {"name": "Act2", "commands": ["<4><4,2>Ok<3,1>1"]}
  ],
  "timers": [{"name": "Tick", "ms": 1500, "action": "Act"}]
})";

// Fills the placeholder in a JSON description so that one text serves every file version. The
// search stops at the first "@VERSION@", nine characters long, which is the 9 given to replace. A
// description without the placeholder would make find return npos and replace throw
// std::out_of_range, so descriptions with a fixed version number go to the writer directly.
std::string HUDTemplateAtVersion(const char* json, int version)
{
    std::string text = json;
    text.replace(text.find("@VERSION@"), 9, std::to_string(version));
    return text;
}

// Brings up a kernel in player mode with the template file support beside it. A typical test
// writes a file from a JSON description, loads it through the engine and compares the
// descriptions, or goes the other way and has the Python reader check what Save wrote. Warnings
// are read back from the recorder inherited from the base fixture.
class HUDTemplateFileTest : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        // A failed assertion leaves SetUp at once, so the file support is not started on a kernel
        // that did not initialise. GoogleTest then skips the test body but still calls TearDown.
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oFiles.Start();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the support works on the kernel, so it is stopped before the base
        // fixture takes its own part down.
        oFiles.Stop();
        KernelFixture::TearDown();
    }
    // The resources kAllKinds names.
    void RegisterAllKindsResources()
    {
        // These have to be registered before a file is loaded. References are resolved by name
        // during the load, and a name that finds nothing leaves a null reference and a warning
        // instead of failing the load.
        for (const char* name : {"Tex1", "Tex2", "Tex3"})
            oFiles.Register(Resource::kTypeTexture, name);
        for (const char* name : {"Font1", "Font2"})
            oFiles.Register(Resource::kTypeFont, name);
        oFiles.Register(Resource::kTypeMovie, "Clip");
        oFiles.Register(Resource::kTypeRenderMap, "RMap");
        oFiles.Register(Resource::kTypePixelMap, "PMap");
    }
    // Counts the recorded events whose whole text and category both match. The comparison is
    // exact, so a changed word in an engine message gives 0 here. Events pile up until the
    // recorder is cleared, and a test that expects 1 also proves that the message was not
    // repeated.
    size_t CountWarnings(const std::string& text, int category) const
    {
        size_t count = 0;
        // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
        for (const auto& event : oRecorder.aEvents)
            count += event.sName == "warning: " + text && event.iLogCategory == category;
        return count;
    }
    // A null reference becomes an empty string, so that "no resource" can be compared with the
    // same EXPECT_EQ as a name.
    static std::string Name(const Resource* resource) { return resource ? resource->GetName().GetBuffer() : ""; }

    // Bound to the base fixture's kernel, which is already constructed when this member is
    // initialised. It is usable once SetUp has called Start.
    HUDTemplateFileSupport oFiles{oKernel};
};

// Covers both ways the factory hands out a template: a temporary one made empty, and a named one
// loaded from its file. Each successful call gives a reference that the test releases; a name
// without a file gives null.
TEST_F(HUDTemplateFileTest, TheFactoryMakesSaveableTemplates)
{
    Resource* resource = oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeHUDTemplate);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetType(), Resource::kTypeHUDTemplate);
    EXPECT_NE(resource->GetFlags() & Resource::kFlagSaveable, 0u);
    resource->Release();

    // The description has no components, actions or timers, so the initial action alone shows that
    // the file was really read.
    ASSERT_TRUE(oFiles.Write("Menu", R"({"version": 11, "initial": "Go"})"));
    Resource* loaded = oKernel.GetResourceFactory()->GetResource(Resource::kTypeHUDTemplate, String("Menu"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(static_cast<HUDTemplate*>(loaded)->GetInitialAction().GetBuffer()), "Go");
    loaded->Release();
    EXPECT_EQ(oKernel.GetResourceFactory()->GetResource(Resource::kTypeHUDTemplate, String("Absent")), nullptr);
}

// Every version of the file read through its gates: what a version lacks takes its
// default, and what follows a gated field is still read in its place.
TEST_F(HUDTemplateFileTest, EachVersionIsReadThroughItsGates)
{
    RegisterAllKindsResources();
    // Each gate checked below has a tested version on both sides. With version > 4, for example,
    // file 4 takes the default and file 5 the stored value. Gates lying between two neighbours
    // switch together: > 5, > 6 and > 7 all change between files 5 and 8. A new format version
    // needs its number added here as well as its own conditions.
    for (int version : {0, 2, 4, 5, 8, 10, 11})
    {
        // Adds the version to every failure message of this pass; without it the same line could
        // fail for any of the seven files unnoticed.
        SCOPED_TRACE(version);
        const std::string name = "V" + std::to_string(version);
        ASSERT_TRUE(oFiles.Write(name, HUDTemplateAtVersion(kAllKinds, version)));
        HUDTemplate* loaded = oFiles.Load(name.c_str());
        ASSERT_EQ(loaded->GetElements().GetCount(), 11u);
        // Filling the descriptions from a file must not count as an edit.
        EXPECT_FALSE(loaded->HasBeenModified());
        EXPECT_EQ(std::string(loaded->GetInitialAction().GetBuffer()), "Act");

        const Desc& box = *FindHUDTemplateElement(*loaded, "Box");
        EXPECT_EQ(box.eType, HUDElement::kComponentTypeContainer);
        EXPECT_EQ(box.iFlags, 59u);
        // The stored values differ from the defaults wherever a gate is tested. Here 5 is stored
        // and 0 is the default, so a field that was skipped cannot pass for one that was read.
        EXPECT_EQ(box.eOrigin, version > 4 ? 5 : 0);
        EXPECT_FLOAT_EQ(box.vPosition.x, -0.5f);
        EXPECT_FLOAT_EQ(box.vSize.y, 0.5f);
        EXPECT_FLOAT_EQ(box.fRotation, 0.5f);
        EXPECT_EQ(box.iOpacity, 200);
        EXPECT_EQ(box.eFillMode, 1);
        EXPECT_EQ(box.eBlendMode, version > 6 ? 2 : 0);
        EXPECT_EQ(box.eShapeType, 1);
        EXPECT_EQ(box.iZOrder, 40);
        // The corner radius falls back to 0.05 and not to zero, so files of version 3 and below
        // still get slightly rounded corners where the shape uses them.
        EXPECT_FLOAT_EQ(box.fCornerRadius, version > 3 ? 0.1f : 0.05f);
        // The JSON gives colours as decimal RGBA values. 2578103244 is 0x99AABBCC, four different
        // bytes, so a swapped byte order would show.
        EXPECT_EQ(box.oBorderColor.GetRGBA(), 2578103244u);
        EXPECT_EQ(Name(box.GetTexture(Desc::kReferenceBackgroundImage)), "Tex1");
        // Offset, scale and addressing modes arrive together with version 11. Before that the
        // offset is 0, the scale 1 and both modes 1. The file stores 0 for the modes, again to
        // tell a value that was read from the default.
        EXPECT_FLOAT_EQ(box.vBackgroundImageUVOffset.y, version > 10 ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(box.vBackgroundImageUVScale.x, version > 10 ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(box.vBackgroundImageUVScale.y, version > 10 ? 3.0f : 1.0f);
        EXPECT_EQ(box.eBackgroundImageAddressingModeU, version > 10 ? 0 : 1);
        EXPECT_EQ(box.eBackgroundImageAddressingModeV, version > 10 ? 0 : 1);
        EXPECT_EQ(std::string(box.sOnLooseFocusAction.GetBuffer()), version > 1 ? "Act2" : "");
        EXPECT_EQ(std::string(box.sOnMouseLeaveAction.GetBuffer()), version > 1 ? "Act2" : "");

        const Desc& ok = *FindHUDTemplateElement(*loaded, "Ok");
        EXPECT_EQ(std::string(ok.sParentName.GetBuffer()), "Box");
        EXPECT_EQ(std::string(ok.oButtonText.sText.GetBuffer()), "Go");
        EXPECT_FLOAT_EQ(ok.oButtonText.fLetterSpacing, 0.02f);
        EXPECT_FLOAT_EQ(ok.oButtonText.fLineSpacing, version > 7 ? 0.07f : 0.05f);
        EXPECT_EQ(ok.oButtonText.eEncoding, version > 10 ? 1 : 0);
        EXPECT_EQ(ok.oButtonText.eHorizontalAlignment, 1);
        EXPECT_EQ(ok.oButtonText.eVerticalAlignment, 4);
        EXPECT_EQ(Name(ok.GetFont(Desc::kReferenceButtonFont)), version > 0 ? "Font1" : "");
        // The two button actions have different gates. At version 2 the button has its clicked
        // action "Act2" but not yet its click action "Act", so the reader must not treat them as a
        // pair.
        EXPECT_EQ(std::string(ok.sButtonOnClickAction.GetBuffer()), version > 2 ? "Act" : "");
        EXPECT_EQ(std::string(ok.sButtonOnClickedAction.GetBuffer()), version > 0 ? "Act2" : "");

        const Desc& lab = *FindHUDTemplateElement(*loaded, "Lab");
        EXPECT_EQ(Name(lab.GetFont(Desc::kReferenceLabelFont)), version > 0 ? "Font1" : "");
        EXPECT_EQ(lab.oLabelText.eHorizontalAlignment, 2);
        const Desc& ed = *FindHUDTemplateElement(*loaded, "Ed");
        EXPECT_EQ(Name(ed.GetFont(Desc::kReferenceEditFont)), version > 0 ? "Font2" : "");
        EXPECT_EQ(std::string(ed.sEditOnChangedAction.GetBuffer()), version > 0 ? "Act" : "");
        EXPECT_EQ(ed.oEditText.eEncoding, version > 10 ? 1 : 0);
        // The check's font is stored at every version.
        const Desc& chk = *FindHUDTemplateElement(*loaded, "Chk");
        EXPECT_EQ(Name(chk.GetFont(Desc::kReferenceCheckFont)), "Font2");
        EXPECT_EQ(std::string(chk.sCheckOnUncheckedAction.GetBuffer()), "Act2");
        EXPECT_EQ(Name(chk.GetTexture(Desc::kReferenceCheckCheckedIcon)), "Tex2");
        EXPECT_EQ(Name(chk.GetTexture(Desc::kReferenceCheckUncheckedIcon)), "Tex3");

        const Desc& lst = *FindHUDTemplateElement(*loaded, "Lst");
        EXPECT_EQ(lst.iListFlags, 27);
        EXPECT_FLOAT_EQ(lst.fListTextLineSpacing, version > 7 ? 0.07f : 0.05f);
        EXPECT_EQ(lst.eListTextEncoding, version > 10 ? 1 : 0);
        EXPECT_FLOAT_EQ(lst.fListTextRightMargin, 0.2f);
        EXPECT_EQ(Name(lst.GetFont(Desc::kReferenceListFont)), "Font1");
        EXPECT_EQ(std::string(lst.sListOnSelectionChangedAction.GetBuffer()), "Act");
        EXPECT_FLOAT_EQ(lst.fListItemsHeight, 0.15f);
        // One gate covers seven colours, two item images and eight scroll bar images. The font,
        // the selection action and the item height above are expected at every version.
        const bool style = version > 5;
        // The odd items' colour is the first of the seven, the even items' the second.
        EXPECT_EQ(lst.oListItemsBackgroundColorOdd.GetRGBA(), style ? 16909060u : 0x444444CCu);
        // The seven stored colours count upwards byte by byte: 16909060 is 0x01020304, 84281096 is
        // 0x05060708, and so on up to 0x191A1B1C. A colour read from the wrong offset would
        // therefore match none of its neighbours. The defaults on the right are the values a list
        // gets from a file of version 5 or below.
        EXPECT_EQ(lst.oListItemsBackgroundColorEven.GetRGBA(), style ? 84281096u : 0x444444CCu);
        EXPECT_EQ(lst.oListItemsBackgroundColorSelected.GetRGBA(), style ? 151653132u : 0x444444FFu);
        EXPECT_EQ(lst.oListItemsForegroundColorSelected.GetRGBA(), style ? 219025168u : 0xFFFF00FFu);
        EXPECT_EQ(lst.oListScrollBarBackgroundColor.GetRGBA(), style ? 286397204u : 0x000000FFu);
        EXPECT_EQ(lst.oListScrollBarForegroundColor.GetRGBA(), style ? 353769240u : 0x666666FFu);
        EXPECT_EQ(lst.oListScrollBarArrowColor.GetRGBA(), style ? 421141276u : 0x555555FFu);
        EXPECT_EQ(Name(lst.GetTexture(Desc::kReferenceListItemsBackgroundImage)), style ? "Tex1" : "");
        EXPECT_EQ(Name(lst.GetTexture(Desc::kReferenceListItemsBackgroundImageSelected)), style ? "Tex2" : "");
        // Three textures are spread over eight slots so that neighbouring slots differ; a reader
        // that is off by one slot fails at once.
        const char* scrollImages[] = {"Tex1", "Tex2", "Tex3", "Tex1", "Tex2", "Tex3", "Tex1", "Tex2"};
        for (uint32_t slot = 0; slot < 8; ++slot)
            EXPECT_EQ(Name(lst.GetTexture(Desc::GetListScrollBarImageReference(slot))), style ? scrollImages[slot] : "")
                << slot;
        // The two scroll bar sizes come later than the rest of the style. A version 8 list has its
        // stored colours and images but still the default 0.05 for both sizes.
        EXPECT_FLOAT_EQ(lst.fListVScrollBarWidth, version > 9 ? 0.07f : 0.05f);
        EXPECT_FLOAT_EQ(lst.fListVScrollBarArrowsHeight, version > 9 ? 0.09f : 0.05f);

        const Desc& sld = *FindHUDTemplateElement(*loaded, "Sld");
        EXPECT_EQ(sld.eSliderType, 2);
        // The range goes below zero and above 255, so the limits must be read as signed values
        // wider than a byte.
        EXPECT_EQ(sld.iSliderRangeMin, -5);
        EXPECT_EQ(sld.iSliderRangeMax, 300);
        EXPECT_EQ(sld.iSliderValue, 20);
        EXPECT_EQ(Name(sld.GetTexture(Desc::kReferenceSliderThumbImage)), "Tex3");
        EXPECT_EQ(Name(FindHUDTemplateElement(*loaded, "Mov")->GetMovieClip()), "Clip");
        EXPECT_EQ(FindHUDTemplateElement(*loaded, "Prg")->iProgressValue, 77);
        EXPECT_EQ(Name(FindHUDTemplateElement(*loaded, "Rmp")->GetRenderMap()), "RMap");
        EXPECT_EQ(Name(FindHUDTemplateElement(*loaded, "Pmp")->GetPixelMap()), "PMap");

        // Act2 comes after Act, whose additional text is missing before version 9. Finding both
        // names shows that the reader does not try to read a text that the older files do not
        // have.
        ASSERT_EQ(HUDTemplateNames(loaded->GetActions()), (std::vector<std::string>{"Act", "Act2"}));
        // GetAt returns a pointer to the stored pointer, hence the double dereference.
        const HUDTemplate::ActionDesc& act = **loaded->GetActions().GetAt(0);
        ASSERT_EQ(act.aCommands.GetCount(), 2u);
        EXPECT_EQ(std::string(act.aCommands[1].GetBuffer()), "<13><1,3>500");
        EXPECT_EQ(std::string(act.sAdditionalText.GetBuffer()), version > 8 ? "about" : "");
        const HUDTemplate::TimerDesc& tick = **loaded->GetTimers().GetAt(0);
        EXPECT_EQ(tick.iTickTime, 1500u);
        EXPECT_EQ(std::string(tick.sOnTickAction.GetBuffer()), "Act");
    }
}

// An engine-written file decoded field by field by the Python reader; with the pack name
// empty, saving what was loaded gives back the same bytes.
TEST_F(HUDTemplateFileTest, TheWrittenFileIsTheFormatByteForByte)
{
    RegisterAllKindsResources();
    const std::string description = HUDTemplateAtVersion(kAllKinds, 11);
    ASSERT_TRUE(oFiles.Write("All", description));
    // Taken before Save, which overwrites the same file. This copy is the Python writer's output
    // and the reference for both comparisons below.
    const std::string written = oFiles.Bytes("All");
    HUDTemplate* loaded = oFiles.Load("All");
    ASSERT_TRUE(loaded->Save());
    EXPECT_FALSE(loaded->HasBeenModified());
    // Checking against the description and comparing the bytes do different work: the first
    // reports which field is wrong, the second catches any difference in layout that decoding
    // would hide.
    EXPECT_EQ(oFiles.Check("All", description), "OK");
    EXPECT_EQ(oFiles.Bytes("All"), written);

    // The second pass starts from the file the engine wrote, so writing and reading must settle on
    // the same bytes and not drift with each round.
    HUDTemplate* again = oFiles.Load("All");
    ASSERT_TRUE(again->Save());
    EXPECT_EQ(oFiles.Bytes("All"), written);
}

// A template built through the editing operations, saved and decoded.
TEST_F(HUDTemplateFileTest, AnEditedTemplateIsSavedAsItsDescriptionsSay)
{
    GFXTexture* texture = oFiles.Register<GFXTexture>(Resource::kTypeTexture, "Skin");
    HUDTemplate* edited = oFiles.New("Edited");
    // A new template starts unmodified, so the flag expected further down comes from the edits.
    EXPECT_FALSE(edited->HasBeenModified());
    Desc* panel = edited->CreateElement(String("Panel"), HUDElement::kComponentTypeContainer);
    ASSERT_NE(panel, nullptr);
    panel->iFlags = 3;
    panel->vSize = Vector2(1.0f, 2.0f);
    panel->SetBackgroundImage(texture);
    Desc* ok = edited->CreateElement(String("Ok"), HUDElement::kComponentTypeButton);
    ok->sParentName = "Panel";
    ok->oButtonText.sText = "Go";
    ok->oButtonText.fHeight = 0.5f;
    // A parent naming no component is written empty, and emptied in the description.
    Desc* orphan = edited->CreateElement(String("Orphan"), HUDElement::kComponentTypeLabel);
    // The parent is a plain field and nothing checks the name when it is assigned. It stays "Gone"
    // until Save looks for the component and empties it.
    orphan->sParentName = "Gone";
    HUDTemplate::ActionDesc* action = edited->CreateAction(String("Show"));
    action->aCommands.Add(String("<4><4,5>Panel<3,1>1"));
    // An empty command is accepted and written. The file therefore holds two commands while the
    // template loaded from it has one.
    action->aCommands.Add(String(""));
    HUDTemplate::TimerDesc* timer = edited->CreateTimer(String("Clock"));
    timer->iTickTime = 250;
    timer->sOnTickAction = "Show";
    edited->SetInitialAction(String("Show"));
    EXPECT_TRUE(edited->HasBeenModified());

    ASSERT_TRUE(edited->Save());
    // Save clears the modified flag on success. It also changes the description in memory, so code
    // that keeps a parent name across a save may find it emptied.
    EXPECT_FALSE(edited->HasBeenModified());
    EXPECT_TRUE(orphan->sParentName.IsEmpty());
    // Orphan is listed without a parent because Save has dropped the name that led nowhere. Both
    // commands are expected, the empty one included, since this decodes the file itself and does
    // not go through the engine's reader.
    EXPECT_EQ(oFiles.Check("Edited", R"({"version": 11, "initial": "Show",
      "components": [
        {"name": "Ok", "type": 2, "parent": "Panel", "text": {"text": "Go", "height": 0.5}},
        {"name": "Panel", "type": 1, "flags": 3, "size": [1.0, 2.0], "image": "Skin"},
        {"name": "Orphan", "type": 4}],
      "actions": [{"name": "Show", "commands": ["<4><4,5>Panel<3,1>1", ""]}],
      "timers": [{"name": "Clock", "ms": 250, "action": "Show"}]})"),
              "OK");
    // The reader drops the empty command string.
    HUDTemplate* loaded = oFiles.Load("Edited");
    ASSERT_EQ(loaded->GetActions().GetCount(), 1u);
    EXPECT_EQ((*loaded->GetActions().GetAt(0))->aCommands.GetCount(), 1u);
}

// Components and the other records follow different rules. A component with an empty or taken name
// is kept under a changed name, while an action or timer in the same position is dropped. In both
// cases the whole record must be consumed, or what follows it would be read from the wrong place.
TEST_F(HUDTemplateFileTest, RecordNamesThatAreEmptyOrTakenAreHandledAsStored)
{
    ASSERT_TRUE(oFiles.Write("Names", R"({"version": 11,
      "components": [{"name": "Ok", "type": 2}, {"name": "Ok", "type": 4}, {"name": "Ok", "type": 6},
                     {"name": "", "type": 5}],
      "actions": [{"name": "", "commands": ["<1>", "<1>"], "text": "lost"},
                  {"name": "Next", "commands": ["<4><3,1>1", "", "<1>"], "text": "kept"},
                  {"name": "Next", "commands": ["<2>"]}],
      "timers": [{"name": "T", "ms": 10, "action": "A"}, {"name": "T", "ms": 20, "action": "B"},
                 {"name": "", "ms": 30}, {"name": "U", "ms": 40}]})"));
    HUDTemplate* loaded = oFiles.Load("Names");
    // A second Ok becomes Ok0, a third Ok00; an empty name becomes 0.
    EXPECT_EQ(HUDTemplateNames(loaded->GetElements()), (std::vector<std::string>{"0", "Ok", "Ok0", "Ok00"}));
    // The types tell which record got which name. The names are given out in file order: type 2
    // keeps Ok, type 4 becomes Ok0, and type 6 finds both taken and becomes Ok00. The same
    // appending of a 0 turns the empty name into "0".
    EXPECT_EQ(FindHUDTemplateElement(*loaded, "Ok0")->eType, HUDElement::kComponentTypeLabel);
    EXPECT_EQ(FindHUDTemplateElement(*loaded, "Ok00")->eType, HUDElement::kComponentTypeEdit);
    EXPECT_EQ(FindHUDTemplateElement(*loaded, "0")->eType, HUDElement::kComponentTypePicture);
    // The unnamed action's two strings are skipped and the next record read in place;
    // its empty command string is dropped; a second Next is read and dropped.
    ASSERT_EQ(HUDTemplateNames(loaded->GetActions()), (std::vector<std::string>{"Next"}));
    const HUDTemplate::ActionDesc& next = **loaded->GetActions().GetAt(0);
    // Two commands remain of the three in the first record. A third would mean that the empty one
    // was kept or that the later Next was merged into this action.
    ASSERT_EQ(next.aCommands.GetCount(), 2u);
    EXPECT_EQ(std::string(next.aCommands[0].GetBuffer()), "<4><3,1>1");
    EXPECT_EQ(std::string(next.aCommands[1].GetBuffer()), "<1>");
    EXPECT_EQ(std::string(next.sAdditionalText.GetBuffer()), "kept");
    // The first timer of a name is kept, the second dropped; the unnamed one too.
    ASSERT_EQ(HUDTemplateNames(loaded->GetTimers()), (std::vector<std::string>{"T", "U"}));
    EXPECT_EQ((*loaded->GetTimers().GetAt(0))->iTickTime, 10u);
    EXPECT_EQ(std::string((*loaded->GetTimers().GetAt(0))->sOnTickAction.GetBuffer()), "A");
    // U is the last record, after a duplicate and an unnamed timer. Reading 40 here shows that
    // both were passed over at their full length.
    EXPECT_EQ((*loaded->GetTimers().GetAt(1))->iTickTime, 40u);
}

// Names are resolved under the pack name; a warning shows the name as stored.
TEST_F(HUDTemplateFileTest, ResourceNamesAreResolvedUnderThePackName)
{
    // Registered with the prefix in its name, while the file says just "Skin". The load finds it
    // by putting the pack name in front, "Pack/" + "Skin", which is why the pushed name carries
    // its own slash.
    oFiles.Register(Resource::kTypeTexture, "Pack/Skin");
    ASSERT_TRUE(oFiles.Write("Refs", R"({"version": 11, "components": [
        {"name": "A", "type": 5, "image": "Skin"}, {"name": "B", "type": 5, "image": "Missing"},
        {"name": "C", "type": 4, "font": "NoFont"}, {"name": "D", "type": 7, "movie": "NoMovie"},
        {"name": "E", "type": 12, "render_map": "NoMap"}, {"name": "F", "type": 14, "pixel_map": "NoPixels"}]})"));
    // The pack name has to be in force during the load, because that is when the references are
    // resolved. It is popped straight afterwards so that it does not affect the rest of the test.
    oKernel.PushPackName(String("Pack/"));
    HUDTemplate* loaded = oFiles.Load("Refs");
    oKernel.PopPackName();
    EXPECT_EQ(Name(FindHUDTemplateElement(*loaded, "A")->GetTexture(Desc::kReferenceBackgroundImage)), "Pack/Skin");
    EXPECT_EQ(FindHUDTemplateElement(*loaded, "B")->GetTexture(Desc::kReferenceBackgroundImage), nullptr);
    // One missing resource of each kind gives one warning each, and the load still succeeds. The
    // message says 'Missing' and not 'Pack/Missing', so the log matches what is in the file.
    EXPECT_EQ(CountWarnings("Could not load texture : 'Missing'", kLogCategoryLoadSave), 1u);
    EXPECT_EQ(CountWarnings("Could not load font : 'NoFont'", kLogCategoryLoadSave), 1u);
    EXPECT_EQ(CountWarnings("Could not load movie : 'NoMovie'", kLogCategoryLoadSave), 1u);
    EXPECT_EQ(CountWarnings("Could not load rendermap : 'NoMap'", kLogCategoryLoadSave), 1u);
    EXPECT_EQ(CountWarnings("Could not load pixelmap : 'NoPixels'", kLogCategoryLoadSave), 1u);
    // The writer writes the resource's whole name.
    ASSERT_TRUE(loaded->Save());
    // B to F are expected without their resources. A name that could not be resolved is not
    // remembered by the description, so loading with a resource absent and then saving loses the
    // reference.
    EXPECT_EQ(oFiles.Check("Refs", R"({"version": 11, "components": [
        {"name": "A", "type": 5, "image": "Pack/Skin"}, {"name": "B", "type": 5}, {"name": "C", "type": 4},
        {"name": "D", "type": 7}, {"name": "E", "type": 12}, {"name": "F", "type": 14}]})"),
              "OK");
}

// The mend: the u16 counts cannot hold 70,000 timers, so nothing is written.
TEST_F(HUDTemplateFileTest, SaveRefusesWhatTheSixteenBitCountsCannotHold)
{
    // The limit is enforced by Save and not by the editing operations: creating the timers and
    // adding the commands succeeds at any of the sizes used here. In sixteen bits 70000 would wrap
    // to 4464, and the reader would take the remaining records for something else.
    HUDTemplate* many = oFiles.New("Many");
    char name[16];
    for (int i = 0; i < 70000; ++i)
    {
        // Five digits keep the names distinct from T00000 to T69999, which matters because
        // CreateTimer returns null for a name already taken. Six characters and the terminator fit
        // well within the sixteen bytes.
        std::snprintf(name, sizeof(name), "T%05d", i);
        ASSERT_NE(many->CreateTimer(String(name)), nullptr);
    }
    // Leaves just the events of the Save below to be counted.
    oRecorder.Clear();
    EXPECT_FALSE(many->Save());
    // The refusal must come before the file is opened for writing; otherwise an empty or partial
    // file would be left behind, or an earlier good one lost.
    EXPECT_FALSE(std::filesystem::exists(oFiles.FilePath("Many")));
    EXPECT_EQ(CountWarnings("Could not save HUD template 'Many' : 70000 timers do not fit in the file (65535 at most)",
                            kLogCategoryLoadSave),
              1u);
    // The edits are still unsaved after a refusal, so the flag stays set.
    EXPECT_TRUE(many->HasBeenModified());

    // The same for the commands of one action.
    many->RemoveAllTimers();
    // The timers are removed first so that their count no longer stops Save and the commands are
    // what it refuses.
    HUDTemplate::ActionDesc* action = many->CreateAction(String("Long"));
    // 65536 is the first count that does not fit. In sixteen bits it would become 0, as if the
    // action had no commands at all.
    for (int i = 0; i < 65536; ++i)
        action->aCommands.Add(String("<1>"));
    EXPECT_FALSE(many->Save());
    EXPECT_FALSE(std::filesystem::exists(oFiles.FilePath("Many")));
    EXPECT_EQ(CountWarnings("Could not save HUD template 'Many' : 65536 commands in one action do not fit in the file "
                            "(65535 at most)",
                            kLogCategoryLoadSave),
              1u);
}

// Counts that promise more records than their section holds stop that section only.
TEST_F(HUDTemplateFileTest, CountsBeyondTheirSectionAreRefused)
{
    ASSERT_TRUE(oFiles.Write("Short", R"({"version": 11, "initial": "Go",
      "components": [{"name": "A", "type": 1}], "timers": [{"name": "T", "ms": 5}]})"));
    std::string bytes = oFiles.Bytes("Short");
    // The component count sits after the header (8 bytes), the first section (4 + 6)
    // and the second section's size.
    const size_t countAt = 8 + 10 + 4;
    // The offset is 8 + 10 + 4 = 22, and it depends on the length of the first section, so a
    // different initial action name in the JSON would move it. The count takes four bytes, lowest
    // first. It was 1; setting the first byte to 0x40 and the fourth to 0x01 makes it 0x01000040,
    // the 16777280 quoted in the warning.
    bytes[countAt] = '\x40';
    bytes[countAt + 3] = '\x01';
    oFiles.oFolder.WriteFile("Resources/HUD/Short.hud", bytes);
    HUDTemplate* loaded = oFiles.Load("Short");
    // The one real component is not kept either: the count is refused as a whole and not cut down
    // to what fits.
    EXPECT_EQ(loaded->GetElements().GetCount(), 0u);
    EXPECT_EQ(std::string(loaded->GetInitialAction().GetBuffer()), "Go");
    // The timers come after the damaged section and are still read, since each section's size says
    // where the next one begins.
    ASSERT_EQ(loaded->GetTimers().GetCount(), 1u);
    EXPECT_EQ(CountWarnings("HUD template 'Short' : 16777280 components do not fit in their section",
                            kLogCategoryLoadSave),
              1u);

    // A file cut inside its header does not load.
    oFiles.oFolder.WriteFile("Resources/HUD/Cut.hud", bytes.substr(0, 6));
    // Six bytes are less than the eight of the header. Load is called on a new template here so
    // that its false return can be checked, and the template must stay empty.
    HUDTemplate* cut = oFiles.New("Cut");
    EXPECT_FALSE(cut->Load());
    EXPECT_EQ(cut->GetTimers().GetCount(), 0u);
}

TEST_F(HUDTemplateFileTest, CreationRefusesEmptyAndTakenNames)
{
    HUDTemplate* edited = oFiles.New("Edited");
    EXPECT_EQ(edited->CreateElement(String(""), HUDElement::kComponentTypeButton), nullptr);
    EXPECT_EQ(edited->CreateAction(String("")), nullptr);
    EXPECT_EQ(edited->CreateTimer(String("")), nullptr);
    // The three refused calls must leave no trace, not even the modified flag.
    EXPECT_FALSE(edited->HasBeenModified());
    Desc* ok = edited->CreateElement(String("Ok"), HUDElement::kComponentTypeSlider);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->eType, HUDElement::kComponentTypeSlider);
    // Creation sets the type and leaves the other fields checked here at zero, even the upper
    // limit of a slider. An element made this way is invisible until its flags are set.
    EXPECT_EQ(ok->iFlags, 0u);
    EXPECT_EQ(ok->iSliderRangeMax, 0);
    EXPECT_EQ(edited->CreateElement(String("Ok"), HUDElement::kComponentTypeLabel), nullptr);
    // Components, actions and timers have separate sets of names, so "Ok" can be taken once in
    // each. Within one set a second "Ok" is refused.
    ASSERT_NE(edited->CreateAction(String("Ok")), nullptr);
    EXPECT_EQ(edited->CreateAction(String("Ok")), nullptr);
    ASSERT_NE(edited->CreateTimer(String("Ok")), nullptr);
    EXPECT_EQ(edited->CreateTimer(String("Ok")), nullptr);
    EXPECT_TRUE(edited->HasBeenModified());
    EXPECT_TRUE(edited->RemoveAction(String("Ok")));
    EXPECT_FALSE(edited->RemoveAction(String("Ok")));
    EXPECT_TRUE(edited->RemoveTimer(String("Ok")));
    EXPECT_FALSE(edited->RemoveTimer(String("Ok")));
}

// Removal by name takes the children first, deepest first; by index it takes one.
class HUDTemplateRemovalTest : public HUDTemplateFileTest
{
protected:
    void SetUp() override
    {
        HUDTemplateFileTest::SetUp();
        // Records the name of each resource as it is unloaded. The lambda captures nothing and
        // gets the vector through the user pointer, which makes it usable as a plain function
        // pointer.
        oKernel.GetResourceFactory()->SetResourceUnloadedCallback(
            [](Resource::Type, const String& name, void* removed) {
                static_cast<std::vector<std::string>*>(removed)->push_back(name.GetBuffer());
            },
            &aFreed);
        pTemplate = oFiles.New("Tree");
    }
    void TearDown() override
    {
        // The callback points into this fixture, so it is removed before the base teardown.
        // Members of the derived class are destroyed before those of the base, and a later unload
        // would otherwise write to a vector that no longer exists.
        oKernel.GetResourceFactory()->SetResourceUnloadedCallback(nullptr, nullptr);
        HUDTemplateFileTest::TearDown();
    }
    // A description whose background image only it holds: the image goes with it.
    void Add(const char* name, const char* parent)
    {
        Desc* desc = pTemplate->CreateElement(String(name), HUDElement::kComponentTypeContainer);
        ASSERT_NE(desc, nullptr);
        // Not checked against the existing components, so tests can name parents that come later,
        // do not exist or are the component itself.
        desc->sParentName = parent;
        Resource* image =
            oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeTexture, String(name));
        desc->SetBackgroundImage(static_cast<GFXTexture*>(image));
        // Gives up the reference from creation and leaves the description's as the last one.
        // Removing the description then unloads the image, which has the component's name, and so
        // aFreed shows the order of removal.
        image->Release();
    }

    HUDTemplate* pTemplate = nullptr;
    std::vector<std::string> aFreed;
};

TEST_F(HUDTemplateRemovalTest, RemovingByNameTakesTheChildrenFirst)
{
    Add("Panel", "");
    Add("Ok", "Panel");
    Add("Title", "Ok");
    Add("Other", "");
    // Clears the modified flag, so that the check at the end is about the removal and not about
    // the four creations.
    ASSERT_TRUE(pTemplate->Save());
    EXPECT_TRUE(pTemplate->RemoveElement(String("Panel")));
    // Title is a child of Ok, which is a child of Panel, so the removal goes down to Title and
    // works its way back up. Other has no parent and stays.
    EXPECT_EQ(aFreed, (std::vector<std::string>{"Title", "Ok", "Panel"}));
    EXPECT_EQ(HUDTemplateNames(pTemplate->GetElements()), (std::vector<std::string>{"Other"}));
    EXPECT_TRUE(pTemplate->HasBeenModified());
}

TEST_F(HUDTemplateRemovalTest, RemovingByIndexTakesOneDescription)
{
    Add("Panel", "");
    Add("Ok", "Panel");
    uint32_t index = 0;
    // Looks the position up by name so that the test does not depend on how the template orders
    // its components. The loop has no upper bound and relies on Panel being there.
    while (std::string(pTemplate->GetElements().GetKeyAt(index)->GetBuffer()) != "Panel")
        ++index;
    pTemplate->RemoveElementAt(index);
    // One component is left at this point, so 7 is out of range; the call must do nothing.
    pTemplate->RemoveElementAt(7);
    EXPECT_EQ(aFreed, (std::vector<std::string>{"Panel"}));
    ASSERT_EQ(HUDTemplateNames(pTemplate->GetElements()), (std::vector<std::string>{"Ok"}));
    // Ok keeps the name of a parent that is gone. Removing by index leaves such names behind,
    // unlike removing by name, which would have taken Ok as well.
    EXPECT_EQ(std::string(FindHUDTemplateElement(*pTemplate, "Ok")->sParentName.GetBuffer()), "Panel");
}

TEST_F(HUDTemplateRemovalTest, ParentLoopsEndAndAbsentParentsStillLoseTheirChildren)
{
    Add("A", "B");
    Add("B", "A");
    Add("Self", "Self");
    Add("Kid", "Nobody");
    Add("Kid2", "Nobody");
    // A and B are each other's parent. Removing A goes to its child B, whose child is A again; the
    // walk has to stop there, after which B is freed and then A. Each must be freed once.
    EXPECT_TRUE(pTemplate->RemoveElement(String("A")));
    EXPECT_EQ(aFreed, (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(pTemplate->RemoveElement(String("Self")));
    // The return value tells whether a component of that name existed, not whether anything was
    // removed: Nobody is not in the template, yet Kid and Kid2, which name it as parent, are gone
    // after this call.
    EXPECT_FALSE(pTemplate->RemoveElement(String("Nobody")));
    EXPECT_EQ(aFreed, (std::vector<std::string>{"B", "A", "Self", "Kid", "Kid2"}));
    EXPECT_EQ(pTemplate->GetElements().GetCount(), 0u);
}

TEST_F(HUDTemplateFileTest, CopyTakesEveryReferenceOnceMore)
{
    HUDTemplate* edited = oFiles.New("Edited");
    Desc* list = edited->CreateElement(String("List"), HUDElement::kComponentTypeList);
    Desc* copy = edited->CreateElement(String("Copy"), HUDElement::kComponentTypeLabel);
    std::vector<GFXTexture*> images;
    // Eight separate textures, one for each scroll bar slot, so that a copy which mixes up two
    // slots is noticed. Register keeps a reference of its own, which is included in the counts
    // below.
    for (int i = 0; i < 8; ++i)
        images.push_back(oFiles.Register<GFXTexture>(Resource::kTypeTexture, ("Bar" + std::to_string(i)).c_str()));
    GFXFont* font = oFiles.Register<GFXFont>(Resource::kTypeFont, "Font");
    list->SetListScrollBarArrowTopImage(images[0]);
    list->SetListScrollBarArrowBottomImage(images[1]);
    list->SetListScrollBarBackgroundTopImage(images[2]);
    list->SetListScrollBarBackgroundMiddleImage(images[3]);
    list->SetListScrollBarBackgroundBottomImage(images[4]);
    list->SetListScrollBarForegroundTopImage(images[5]);
    list->SetListScrollBarForegroundMiddleImage(images[6]);
    list->SetListScrollBarForegroundBottomImage(images[7]);
    // Setting the same font twice must not take a second reference. The count of 3 below is made
    // up of the fixture, the list and the label font of the copy.
    list->SetListFont(font);
    list->SetListFont(font);
    list->oListItemsBackgroundColorOdd = GFXColor(0x12345678);
    list->sParentName = "Panel";
    copy->SetLabelFont(font);
    EXPECT_EQ(font->GetRefCount(), 3u);
    // Copy has to release what the target held before. The font loses the label reference and
    // gains the list reference, so its count is 3 before and after. The type and the parent name
    // are taken over too, while the component stays registered under its own name, "Copy".
    copy->Copy(*list);
    EXPECT_EQ(copy->eType, HUDElement::kComponentTypeList);
    EXPECT_EQ(copy->oListItemsBackgroundColorOdd.GetRGBA(), 0x12345678u);
    EXPECT_EQ(std::string(copy->sParentName.GetBuffer()), "Panel");
    EXPECT_EQ(copy->GetFont(Desc::kReferenceLabelFont), nullptr);
    EXPECT_EQ(copy->GetFont(Desc::kReferenceListFont), font);
    // The fixture's own, the list's and the copy's.
    EXPECT_EQ(font->GetRefCount(), 3u);
    for (uint32_t slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ(copy->GetTexture(Desc::GetListScrollBarImageReference(slot)), images[slot]) << slot;
        EXPECT_EQ(images[slot]->GetRefCount(), 3u) << slot;
    }
    // Removing the component gives back the references that Copy took: the images and the font
    // return to the fixture's and the list's, which makes 2.
    EXPECT_TRUE(edited->RemoveElement(String("Copy")));
    EXPECT_EQ(images[0]->GetRefCount(), 2u);
    EXPECT_EQ(font->GetRefCount(), 2u);
}

// The referenced resources: each once, in the description order, with the nested
// searches of fonts, icons, movie, render map and pixel map.
class HUDTemplateReferencesTest : public HUDTemplateFileTest
{
protected:
    // Turns each reference into "type:name", so that the order, the type and the name are compared
    // in one step. The number is the value of the resource type; in these tests 1 is a texture, 4
    // a font, 16 a movie, 22 a render map and 24 a pixel map.
    static std::vector<std::string> Listed(const Array<ResourceRef>& references)
    {
        std::vector<std::string> listed;
        for (uint32_t i = 0; i < references.GetCount(); ++i)
            listed.push_back(std::to_string(references[i].eType) + ":" + references[i].sName.GetBuffer());
        return listed;
    }
};

TEST_F(HUDTemplateReferencesTest, ASharedFontIsListedOnceWithItsTexture)
{
    HUDTemplate* edited = oFiles.New("Edited");
    Array<ResourceRef> references;
    // The return value says whether the search added anything, so a template without components
    // gives false.
    EXPECT_FALSE(edited->SearchReferencedResources(Resource::kTypeAll, references, false, false));

    GFXTexture* atlas = oFiles.Register<GFXTexture>(Resource::kTypeTexture, "Atlas");
    GFXTexture* skin = oFiles.Register<GFXTexture>(Resource::kTypeTexture, "Skin");
    GFXFont* font = oFiles.Register<GFXFont>(Resource::kTypeFont, "Font");
    // The template does not refer to the atlas itself; it can be found only through the font.
    font->StaticFontSetTexture(atlas);
    for (const char* name : {"A", "B"})
    {
        Desc* button = edited->CreateElement(String(name), HUDElement::kComponentTypeButton);
        button->SetButtonFont(font);
        button->SetBackgroundImage(skin);
    }
    EXPECT_TRUE(edited->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    // The background image comes first, then the font, then the texture found inside the font. The
    // second button adds nothing, as its resources are already in the array.
    EXPECT_EQ(Listed(references), (std::vector<std::string>{"1:Skin", "4:Font", "1:Atlas"}));
    // The array is added to and not cleared. With everything already listed, the same search finds
    // nothing new and returns false, which is why the searches below start with arrays of their
    // own.
    EXPECT_FALSE(edited->SearchReferencedResources(Resource::kTypeAll, references, false, false));

    // Fonts are filtered out under type 1, yet their search still runs.
    Array<ResourceRef> textures;
    EXPECT_TRUE(edited->SearchReferencedResources(Resource::kTypeTexture, textures, false, false));
    EXPECT_EQ(Listed(textures), (std::vector<std::string>{"1:Skin", "1:Atlas"}));
    Array<ResourceRef> fonts;
    EXPECT_TRUE(edited->SearchReferencedResources(Resource::kTypeFont, fonts, false, false));
    EXPECT_EQ(Listed(fonts), (std::vector<std::string>{"4:Font"}));
}

TEST_F(HUDTemplateReferencesTest, OnlyModifiedResourcesAreListedWhenAsked)
{
    HUDTemplate* edited = oFiles.New("Edited");
    MOVMovie* movie = oFiles.Register<MOVMovie>(Resource::kTypeMovie, "Clip");
    GFXRenderMap* renderMap = oFiles.Register<GFXRenderMap>(Resource::kTypeRenderMap, "Map");
    GFXPixelMap* pixelMap = oFiles.Register<GFXPixelMap>(Resource::kTypePixelMap, "Pixels");
    // One component holds all three references although its type is render map. The search goes by
    // the references that are set and not by the component's type.
    Desc* desc = edited->CreateElement(String("Both"), HUDElement::kComponentTypeRenderMap);
    desc->SetMovieClip(movie);
    desc->SetRenderMap(renderMap);
    desc->SetPixelMap(pixelMap);
    // Brings all three to a known state, so that the flags set below are what decides the result.
    for (Resource* resource : std::vector<Resource*>{movie, renderMap, pixelMap})
        resource->RemoveFlags(Resource::kFlagModified);

    movie->AddFlags(Resource::kFlagModified);
    Array<ResourceRef> references;
    // The third argument limits the list to resources with the modified flag. The two unmodified
    // ones are left out, though the component refers to them just the same.
    EXPECT_TRUE(edited->SearchReferencedResources(Resource::kTypeAll, references, true, false));
    EXPECT_EQ(Listed(references), (std::vector<std::string>{"16:Clip"}));

    renderMap->AddFlags(Resource::kFlagModified);
    Array<ResourceRef> again;
    EXPECT_TRUE(edited->SearchReferencedResources(Resource::kTypeAll, again, true, false));
    EXPECT_EQ(Listed(again), (std::vector<std::string>{"16:Clip", "22:Map"}));

    Array<ResourceRef> all;
    EXPECT_TRUE(edited->SearchReferencedResources(Resource::kTypeAll, all, false, false));
    // Without the limit the pixel map appears too, although it was never marked as modified. The
    // order is movie, render map, pixel map.
    EXPECT_EQ(Listed(all), (std::vector<std::string>{"16:Clip", "22:Map", "24:Pixels"}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
