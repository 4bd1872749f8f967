/*
 * Exercises a HUD tree through its public calls and lists: how tags, containers, template
 * instances, timers, actions, viewport ratios and offscreen outputs behave, and what is left after
 * something is removed. The tests use a fixture that supplies pTree, a kernel and a recorder of
 * warnings, so that a refused call is checked both by its result and by the text it logs. Several
 * tests are tables of rows run against one shared tree; such rows must reset the tree, undo their
 * change or keep to objects of their own. Objects from a second tree serve as pointers that the
 * tree under test doesn't know. Reference counts are compared before the test gives up its own
 * reference, so a count of 1 means that the tree holds none.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "HUDTestSupport.h"
#include "Support/GrowthTiming.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore
{
// Reads the key table itself, because the counts of elements, actions and timers would not show a
// key left behind for an object that is gone.
class HUDTreeTestAccess
{
public:
    // How many objects the tree knows an identity key for.
    static uint32_t IdentityKeyCount(const HUDTree& tree) { return static_cast<uint32_t>(tree.mIdentityKeys.size()); }
};
} // namespace Quarrion::EngineCore

namespace Quarrion::EngineCore::Tests
{
namespace
{

using WarningList = std::vector<std::pair<std::string, int>>;
using HUDTreeTest = HUDTreeFixture;

// Lists the tags in the table's own order, which the expectations below depend on: shorter tags
// come first, and tags of one length go by their bytes. So "low" comes before "high", and "middle"
// comes after "other".
std::vector<std::string> HUDElementTags(const HUDTree& tree)
{
    std::vector<std::string> tags;
    for (uint32_t i = 0; i < tree.aTaggedElements.GetCount(); ++i)
        tags.push_back(tree.aTaggedElements.GetKeyAt(i)->GetBuffer());
    return tags;
}

// Each row gets an emptied tree and an emptied recorder, so its counts are absolute. An ASSERT
// inside a row leaves only that row's lambda; the loop then goes on with the next row.
TEST_F(HUDTreeTest, TagsAndLifetimes)
{
    struct Row
    {
        const char* pName;
        std::function<void(HUDTree&)> oRun;
    };
    const Row rows[] = {
        {"a used component tag is refused and the first component kept",
         [this](HUDTree& tree) {
             HUDElement* first = Create(HUDElement::kComponentTypeLabel, "title");
             ASSERT_NE(first, nullptr);
             // The second request differs in type, yet the tag alone decides. The refusal must
             // leave nothing half made: one element, with the tag still leading to the label.
             EXPECT_EQ(Create(HUDElement::kComponentTypeButton, "title"), nullptr);
             EXPECT_EQ(Warnings(), (WarningList{{"Could not create component : tag 'title' already in use", 0}}));
             EXPECT_EQ(tree.aElements.GetCount(), 1u);
             EXPECT_EQ(*tree.aTaggedElements.Get(String("title")), first);
             EXPECT_EQ(first->eType, HUDElement::kComponentTypeLabel);
         }},
        {"the empty tag is a tag; untagged components are unlimited",
         [this](HUDTree& tree) {
             // An empty string and no tag at all are different cases. The first "" is taken and
             // the next two are refused with a warning each, while the three components without a
             // tag all succeed: 1 + 3 = 4 elements, but one entry in the tag table.
             ASSERT_NE(Create(HUDElement::kComponentTypeLabel, ""), nullptr);
             EXPECT_EQ(Create(HUDElement::kComponentTypeLabel, ""), nullptr);
             EXPECT_EQ(Create(HUDElement::kComponentTypeLabel, ""), nullptr);
             for (int i = 0; i < 3; ++i)
                 EXPECT_NE(Create(HUDElement::kComponentTypeLabel), nullptr);
             EXPECT_EQ(tree.aElements.GetCount(), 4u);
             EXPECT_EQ(tree.aTaggedElements.GetCount(), 1u);
             EXPECT_EQ(Warnings().size(), 2u);
         }},
        {"one tag names a component, an action and a timer",
         [this](HUDTree& tree) {
             // Components, actions and timers have a tag table each, so "ok" can be used once per
             // kind. The refusals further down come only when a kind meets its own tag a second
             // time.
             HUDElement* element = Create(HUDElement::kComponentTypeButton, "ok");
             HUDAction* action = tree.CreateAction("ok");
             HUDTimer* timer = tree.CreateTimer("ok");
             ASSERT_TRUE(element && action && timer);
             EXPECT_EQ(tree.GetActionFromTag("ok"), action);
             EXPECT_EQ(*tree.aTaggedTimers.Get(String("ok")), timer);
             EXPECT_STREQ(tree.GetElementTag(element), "ok");
             EXPECT_EQ(tree.CreateAction("ok"), nullptr);
             EXPECT_EQ(tree.CreateTimer("ok"), nullptr);
             EXPECT_EQ(Warnings(), (WarningList{{"Could not create action : tag 'ok' already in use", 0},
                                                  {"Could not create timer : tag 'ok' already in use", 0}}));
         }},
        {"a template instance takes only the members under its name",
         [this](HUDTree& tree) {
             // Membership is the name followed by a dot. "menu.ok" and "menu.ok.icon" begin with
             // "menu." and go; "menu2.ok" differs at the fifth character, and "menu" has no dot,
             // so both stay.
             for (const char* tag : {"menu.ok", "menu.ok.icon", "menu2.ok", "menu"})
                 ASSERT_NE(Create(HUDElement::kComponentTypeLabel, tag), nullptr);
             HUDAction* action = tree.CreateAction("menu.show");
             HUDTimer* timer = tree.CreateTimer("menu.blink");
             HUDTimer* kept = tree.CreateTimer("menu2.blink");
             tree.DestroyTemplateInstance("menu");
             EXPECT_EQ(HUDElementTags(tree), (std::vector<std::string>{"menu", "menu2.ok"}));
             EXPECT_FALSE(tree.IsActionRegistered(action));
             EXPECT_FALSE(tree.IsTimerRegistered(timer));
             EXPECT_TRUE(tree.IsTimerRegistered(kept));
             EXPECT_EQ(tree.aElements.GetCount(), 2u);
             // A null name matches nothing, so the two remaining components are untouched.
             tree.DestroyTemplateInstance(nullptr);
             EXPECT_EQ(tree.aElements.GetCount(), 2u);
         }},
        {"a destroyed container takes its children and their tags",
         [this](HUDTree& tree) {
             HUDElement* box = Create(HUDElement::kComponentTypeContainer, "box");
             HUDElement* inner = Create(HUDElement::kComponentTypeContainer, "box.inner");
             HUDElement* label = Create(HUDElement::kComponentTypeLabel, "box.inner.label");
             HUDElement* button = Create(HUDElement::kComponentTypeButton, "box.button");
             // Builds two levels, box over inner over label, with button beside inner. Destroying
             // box must reach the label through inner, so all four elements and their four tags
             // go.
             box->ContainerAddChild(inner);
             inner->ContainerAddChild(label);
             box->ContainerAddChild(button);
             // The focus is put on the deepest component, which is destroyed only as a consequence
             // of its container. The tree has to clear the pointer on that path too, not just when
             // the focused component is destroyed directly.
             tree.pFocusedElement = label;
             tree.DestroyElement(box);
             EXPECT_EQ(tree.aElements.GetCount(), 0u);
             EXPECT_EQ(tree.aTaggedElements.GetCount(), 0u);
             EXPECT_EQ(tree.aTopLevelElements.GetCount(), 0u);
             EXPECT_EQ(tree.pFocusedElement, nullptr);
             EXPECT_TRUE(tree.CheckValidity());
         }},
        {"null, destroyed and foreign objects are ignored",
         [this](HUDTree& tree) {
             HUDElement* kept = Create(HUDElement::kComponentTypeLabel, "kept");
             HUDElement* gone = Create(HUDElement::kComponentTypeLabel, "gone");
             HUDAction* goneAction = tree.CreateAction("gone");
             HUDTimer* goneTimer = tree.CreateTimer("gone");
             // From here the three "gone" pointers refer to destroyed objects. The calls below
             // must therefore look a pointer up among the registered objects before reading
             // anything through it.
             tree.DestroyElement(gone);
             tree.DestroyAction(goneAction);
             tree.DestroyTimer(goneTimer);
             HUDTree* other = NewTree();
             // The foreign label has the same tag as the kept one. Were an element looked up by
             // its tag instead of by its identity, destroying the foreign label would take the
             // kept one with it.
             HUDElement* foreign = other->CreateElement(HUDElement::kComponentTypeLabel, "kept");
             HUDAction* foreignAction = other->CreateAction("a");
             HUDTimer* foreignTimer = other->CreateTimer("t");
             // The second pass repeats the calls, to show that the first one left no state that
             // makes a later call behave differently.
             for (int i = 0; i < 2; ++i)
             {
                 tree.DestroyElement(nullptr);
                 tree.DestroyElement(gone);
                 tree.DestroyElement(foreign);
                 tree.DestroyAction(nullptr);
                 tree.DestroyAction(goneAction);
                 tree.DestroyAction(foreignAction);
                 tree.DestroyTimer(nullptr);
                 tree.DestroyTimer(goneTimer);
                 tree.DestroyTimer(foreignTimer);
             }
             EXPECT_EQ(HUDElementTags(tree), (std::vector<std::string>{"kept"}));
             EXPECT_TRUE(tree.IsElementRegistered(kept));
             EXPECT_TRUE(other->IsElementRegistered(foreign) && other->IsActionRegistered(foreignAction) &&
                         other->IsTimerRegistered(foreignTimer));
             // The tag "kept" exists in both trees, but a tag is told only for an element of the
             // tree that is asked.
             EXPECT_EQ(tree.GetElementTag(foreign), nullptr);
             EXPECT_FALSE(tree.CallAction(foreignAction));
             other->Release();
         }},
        {"a tagged component a script put into an instance's container leaves with it, and its tag too",
         [this](HUDTree& tree) {
             // A row of a list made from a template, and an icon the script made and
             // tagged under a name of its own: the instance's removal destroys the icon
             // with its container, so its tag must go too, or a later lookup by the tag
             // hands out a freed component.
             HUDElement* box = Create(HUDElement::kComponentTypeContainer, "row.box");
             HUDElement* name = Create(HUDElement::kComponentTypeLabel, "row.name");
             HUDElement* icon = Create(HUDElement::kComponentTypeLabel, "icon");
             HUDElement* untagged = Create(HUDElement::kComponentTypeLabel);
             HUDElement* kept = Create(HUDElement::kComponentTypeLabel, "kept");
             for (HUDElement* child : {name, icon, untagged})
                 box->ContainerAddChild(child);
             HUDAction* action = tree.CreateAction("icon");
             HUDTimer* timer = tree.CreateTimer("icon");
             // Only row.box and row.name match "row."; the icon and the untagged label go because
             // they are children of row.box. Of five components, "kept" alone remains.
             tree.DestroyTemplateInstance("row");
             EXPECT_FALSE(tree.IsElementRegistered(icon));
             EXPECT_EQ(tree.aTaggedElements.Get(String("icon")), nullptr);
             EXPECT_EQ(HUDElementTags(tree), (std::vector<std::string>{"kept"}));
             EXPECT_STREQ(tree.GetElementTag(kept), "kept");
             // The action and the timer of that tag are not the component's.
             EXPECT_EQ(tree.GetActionFromTag("icon"), action);
             EXPECT_EQ(*tree.aTaggedTimers.Get(String("icon")), timer);
             EXPECT_EQ(tree.aElements.GetCount(), 1u);
             EXPECT_TRUE(tree.CheckValidity());
             EXPECT_EQ(Warnings(), WarningList{});
             // Making a component with the freed tag shows that the entry is really gone: a stale
             // one would have this call refused as already in use.
             HUDElement* again = Create(HUDElement::kComponentTypeLabel, "icon");
             ASSERT_NE(again, nullptr);
             EXPECT_EQ(*tree.aTaggedElements.Get(String("icon")), again);
         }},
        {"an untagged component has no tag, the empty tag is empty text",
         [this](HUDTree& tree) {
             HUDElement* untagged = Create(HUDElement::kComponentTypeLabel);
             HUDElement* empty = Create(HUDElement::kComponentTypeLabel, "");
             // Null means that there is no tag, while the empty tag gives a string that can be
             // read. A caller has to test for null before using the text.
             EXPECT_EQ(tree.GetElementTag(untagged), nullptr);
             ASSERT_NE(tree.GetElementTag(empty), nullptr);
             EXPECT_STREQ(tree.GetElementTag(empty), "");
             EXPECT_EQ(tree.GetElementTag(nullptr), nullptr);
         }},
        {"a container is not added to itself nor to its own child",
         [this](HUDTree& tree) {
             HUDElement* outer = Create(HUDElement::kComponentTypeContainer, "outer");
             HUDElement* inner = Create(HUDElement::kComponentTypeContainer, "inner");
             // This first nesting is legal. The recorder is cleared after it, so the list below
             // holds just the warnings of the three refused calls.
             outer->ContainerAddChild(inner);
             oRecorder.Clear();
             // The three cases are a container added to itself at the top level, a parent added to
             // its own child, and a nested container added to itself. If one were let through, the
             // chain of containers would form a loop with no top.
             outer->ContainerAddChild(outer);
             inner->ContainerAddChild(outer);
             inner->ContainerAddChild(inner);
             const std::string refused = "Trying to add an element to itself or to one of its own children";
             EXPECT_EQ(Warnings(), (WarningList{{refused, 0}, {refused, 0}, {refused, 0}}));
             // A refused call must change neither side. Outer is still at the top level with its
             // one child, so destroying it still takes inner along and empties the tree.
             EXPECT_EQ(outer->pContainer, nullptr);
             EXPECT_EQ(inner->pContainer, outer);
             EXPECT_EQ(outer->aChildren.GetCount(), 1u);
             EXPECT_EQ(inner->aChildren.GetCount(), 0u);
             ASSERT_EQ(tree.aTopLevelElements.GetCount(), 1u);
             EXPECT_EQ(tree.aTopLevelElements[0], outer);
             tree.DestroyElement(outer);
             EXPECT_EQ(tree.aElements.GetCount(), 0u);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        // The order matters: Reset comes before Clear, so that nothing recorded up to and during
        // the reset counts among the row's own warnings.
        pTree->Reset();
        oRecorder.Clear();
        row.oRun(*pTree);
    }
}

TEST_F(HUDTreeTest, RegistriesRunInCreationOrderAndKeysAreNeverGivenTwice)
{
    HUDTimer* first = pTree->CreateTimer(nullptr);
    HUDTimer* second = pTree->CreateTimer(nullptr);
    uint64_t secondKey = pTree->GetIdentityKey(second);
    // Destroying the first timer leaves a gap at the front. The timer made next must go to the end
    // and not into that gap, and its key must be higher than those given before.
    pTree->DestroyTimer(first);
    HUDTimer* third = pTree->CreateTimer(nullptr);
    ASSERT_EQ(pTree->aTimers.GetCount(), 2u);
    EXPECT_EQ(*pTree->aTimers.GetAt(0), second);
    EXPECT_EQ(*pTree->aTimers.GetAt(1), third);
    EXPECT_GT(pTree->GetIdentityKey(third), secondKey);
    pTree->Reset();
    HUDTimer* afterReset = pTree->CreateTimer(nullptr);
    // The third timer's key was at least secondKey + 1, so a key given after the reset must be
    // higher still. This fails if Reset starts the numbering again, which would let an old key
    // match a new object.
    EXPECT_GT(pTree->GetIdentityKey(afterReset), secondKey + 1);
}

TEST_F(HUDTreeTest, CheckValidityReportsEachDanglingReference)
{
    // Objects of another tree play the destroyed ones: pTree has no record of them, yet their
    // memory stays valid while the test holds pointers to them. They must outlive the rows, so the
    // other tree is released last.
    HUDTree* other = NewTree();
    HUDElement* foreign = other->CreateElement(HUDElement::kComponentTypeContainer, nullptr);
    HUDAction* foreignAction = other->CreateAction(nullptr);
    HUDTimer* foreignTimer = other->CreateTimer(nullptr);
    HUDElement* box = Create(HUDElement::kComponentTypeContainer, "box");
    HUDElement* button = Create(HUDElement::kComponentTypeButton, "button");
    HUDTimer* timer = pTree->CreateTimer("tick");
    // The warnings print eight hexadecimal digits, so the 64-bit key is cut to its low 32 bits
    // here to match. The key is looked up when a row runs, not when the table is built.
    auto key = [&](const void* object) { return static_cast<unsigned int>(pTree->GetIdentityKey(object)); };

    // oBreak makes one bad reference and returns the warning it should cause; the text is built
    // there because it can hold a key or an address. oRepair must undo exactly that change, since
    // the rows share one tree and a leftover would add a warning to the next row.
    struct Row
    {
        const char* pName;
        std::function<std::string()> oBreak;
        std::function<void()> oRepair;
    };
    const Row rows[] = {
        {"component tag",
         [&] {
             // Adds the entry straight to the table, past the tree's own creation calls, as those
             // only store tags for objects that they register.
             pTree->aTaggedElements.Add(String("ghost"), foreign);
             return std::string("Component with tagged as 'ghost' has been destroyed but is already referenced");
         },
         [&] { pTree->aTaggedElements.Remove(String("ghost")); }},
        {"action tag",
         [&] {
             pTree->aTaggedActions.Add(String("ghost"), foreignAction);
             return std::string("Action with tagged as 'ghost' has been destroyed but is already referenced");
         },
         [&] { pTree->aTaggedActions.Remove(String("ghost")); }},
        {"timer tag",
         [&] {
             pTree->aTaggedTimers.Add(String(""), foreignTimer);
             return std::string("Timer with tagged as '' has been destroyed but is already referenced");
         },
         [&] { pTree->aTaggedTimers.Remove(String("")); }},
        {"container",
         [&] {
             button->pContainer = foreign;
             return Printed("Component %#.8x has a parent that have been destroyed but that is already referenced",
                            key(button));
         },
         [&] { button->pContainer = nullptr; }},
        {"child",
         [&] {
             // The child is unknown to this tree and so has no identity key to print. The expected
             // warning shows its address instead, cut to 32 bits.
             box->aChildren.Add(foreign);
             return Printed("Component %#.8x has a child that have been destroyed but that is already referenced",
                            static_cast<unsigned int>(reinterpret_cast<uintptr_t>(foreign)));
         },
         [&] { box->aChildren.RemoveAll(false); }},
        {"timer action",
         [&] {
             HUDAction* action = pTree->CreateAction(nullptr);
             // The action is real when it is assigned and is destroyed afterwards. DestroyAction
             // doesn't clear the timer's pointer to it, and that leftover is what the check has to
             // find.
             timer->pOnTickAction = action;
             pTree->DestroyAction(action);
             return Printed("Timer %#.8x is referencing an action that has been destroyed", key(timer));
         },
         [&] { timer->pOnTickAction = nullptr; }},
        {"handler action",
         [&] {
             HUDAction* action = pTree->CreateAction(nullptr);
             // Which handler fields are examined depends on the component's type: on this button
             // the field is reported, while on the label at the end of the test a kind action goes
             // unnoticed.
             button->pKindActionB = action;
             pTree->DestroyAction(action);
             return Printed("Component %#.8x is referencing an action that has been destroyed", key(button));
         },
         [&] { button->pKindActionB = nullptr; }},
    };
    // A valid start is established first; otherwise a failure in the first row could come from the
    // setup and not from the row's change.
    EXPECT_TRUE(pTree->CheckValidity());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        std::string expected = row.oBreak();
        // Cleared after the break and before the check, so that the single expected warning is the
        // check's own. These warnings are recorded with 1, where the refusals in the tag test have
        // 0.
        oRecorder.Clear();
        EXPECT_FALSE(pTree->CheckValidity());
        EXPECT_EQ(Warnings(), (WarningList{{expected, 1}}));
        row.oRepair();
        // Checking again after the repair proves that the row's change was the sole cause, and
        // that the next row starts from a valid tree.
        EXPECT_TRUE(pTree->CheckValidity());
    }
    // References the check does not examine: a label's kind action, a key event action.
    HUDElement* label = Create(HUDElement::kComponentTypeLabel, nullptr);
    HUDAction* action = pTree->CreateAction(nullptr);
    label->pKindActionA = action;
    label->pOnKeyUpAction = action;
    pTree->DestroyAction(action);
    EXPECT_TRUE(pTree->CheckValidity());
    // Both fields still point to the destroyed action, so they are cleared before the fixture
    // takes the tree down.
    label->pKindActionA = label->pOnKeyUpAction = nullptr;
    other->Release();
}

// RunOneFrame is called on the timer itself, with the same frame time nine times over, and the
// numbers of the frames where it returns true are compared with the row's list.
TEST_F(HUDTreeTest, TimersTickAtMostOnceAFrame)
{
    struct Row
    {
        float fTickTime;
        float fFrameTime;
        uint32_t iFlags;
        std::vector<int> aTickFrames;
    };
    // With a tick of 0.25 and frames of 0.1, the elapsed time reaches 0.3 at frame 3 and then
    // starts again from zero, so the next ticks fall on 6 and 9. If the extra 0.05 were carried
    // over, the third tick would already come at frame 8, where 0.8 passes 0.75. The next rows
    // show that reaching the tick time exactly is enough, that a frame twice as long still gives
    // one tick, and that a tick time of zero ticks on each frame.
    const Row rows[] = {
        {0.25f, 0.1f, HUDTimer::kFlagRunning, {3, 6, 9}},
        {1.0f, 1.0f, HUDTimer::kFlagRunning, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0.5f, 1.0f, HUDTimer::kFlagRunning, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0.0f, 0.1f, HUDTimer::kFlagRunning, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0.25f, 0.1f, HUDTimer::kFlagPaused, {}},
        {0.25f, 0.1f, 0, {}},
    };
    for (const Row& row : rows)
    {
        HUDTimer* timer = pTree->CreateTimer(nullptr);
        ASSERT_NE(timer, nullptr);
        // The defaults are checked before the row overwrites them: a new timer has a tick time of
        // 1 and no flags, so it doesn't run until it is told to.
        EXPECT_EQ(timer->fTickTime, 1.0f);
        EXPECT_EQ(timer->iFlags, 0u);
        timer->fTickTime = row.fTickTime;
        timer->iFlags = row.iFlags;
        std::vector<int> ticks;
        for (int frame = 1; frame <= 9; ++frame)
            if (timer->RunOneFrame(row.fFrameTime))
                ticks.push_back(frame);
        EXPECT_EQ(ticks, row.aTickFrames) << "tick " << row.fTickTime << " frame " << row.fFrameTime;
        // Without the running flag no time is gathered at all. A timer started later therefore
        // waits its full tick time, rather than ticking early for the frames it sat idle.
        if (!(row.iFlags & HUDTimer::kFlagRunning))
        {
            EXPECT_EQ(timer->fElapsedTime, 0.0f);
        }
    }
}

TEST_F(HUDTreeTest, ResetEmptiesTheTreeButKeepsCursorAndSoundChannels)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    // Each resource starts with one reference, owned by this test. The tree's references come on
    // top of that, so the counts of 1 after the reset show that the tree gave back its own.
    Resource* renderMap = factory->CreatePersistantResource(Resource::kTypeRenderMap, String("screen"));
    Resource* font = factory->CreateGenericResource(Resource::kTypeFont);
    Resource* bank = factory->CreateGenericResource(Resource::kTypeSoundBank);
    ASSERT_TRUE(renderMap && font && bank);

    HUDElement* box = Create(HUDElement::kComponentTypeContainer, "box");
    HUDElement* child = Create(HUDElement::kComponentTypeEdit, "box.edit");
    box->ContainerAddChild(child);
    HUDElement* routed = Create(HUDElement::kComponentTypeLabel, "routed");
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(routed, String("screen")));
    HUDAction* action = pTree->CreateAction("go");
    ASSERT_TRUE(pTree->CallAction(action));
    // A deferred stop leaves the action running and also puts it in the list of actions to stop,
    // so a single action fills both lists that the reset must empty.
    pTree->StopAction(action, true);
    pTree->CreateTimer("tick")->pOnTickAction = action;
    pTree->aInputEventMappings.AddEmpty(1, true);
    pTree->pFocusedElement = child;
    pTree->pHoveredElement = box;
    pTree->aModalElements.Add(box);
    pTree->aMouseButtonHeld[0] = true;
    pTree->pDefaultOnClickAction = action;
    pTree->pDefaultFont = static_cast<GFXFont*>(font);
    // The font is stored straight into the tree's field, so the test adds the reference that the
    // tree will release: the count goes from 1 to 2, and Reset must bring it back to 1. The sound
    // bank below is handled in the same way.
    font->AddRef();
    pTree->pSoundBank = static_cast<SoundBank*>(bank);
    bank->AddRef();
    // From here on come values that the reset must not touch, apart from the wave time, which goes
    // back to zero. They are set to recognisable values so that a reset to something else would be
    // noticed.
    pTree->eCursorShape = kCursorShapeHandPointing;
    pTree->bCursorVisible = false;
    pTree->aSoundChannels.Add(3);
    pTree->vCursorPosition = {0.5f, 0.25f};
    pTree->fWaveTime = 2.0f;

    pTree->Reset();

    EXPECT_EQ(pTree->aElements.GetCount() + pTree->aActions.GetCount() + pTree->aTimers.GetCount(), 0u);
    EXPECT_EQ(pTree->aTaggedElements.GetCount() + pTree->aTaggedActions.GetCount() + pTree->aTaggedTimers.GetCount(),
              0u);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount() + pTree->aModalElements.GetCount(), 0u);
    EXPECT_EQ(pTree->aRunningActions.GetCount() + pTree->aActionsToStop.GetCount(), 0u);
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 0u);
    EXPECT_EQ(pTree->aInputEventMappings.GetCount(), 0u);
    EXPECT_EQ(pTree->pFocusedElement, nullptr);
    EXPECT_EQ(pTree->pHoveredElement, nullptr);
    EXPECT_FALSE(pTree->aMouseButtonHeld[0]);
    EXPECT_EQ(pTree->pDefaultOnClickAction, nullptr);
    EXPECT_EQ(pTree->fWaveTime, 0.0f);
    EXPECT_EQ(pTree->pDefaultFont, nullptr);
    EXPECT_EQ(pTree->pSoundBank, nullptr);
    // No reference was added by hand for the render map: the offscreen output holds one while the
    // component is routed there. A count of 1 shows that the output was destroyed and had let go
    // of its map.
    EXPECT_EQ(renderMap->GetRefCount(), 1u);
    EXPECT_EQ(font->GetRefCount(), 1u);
    EXPECT_EQ(bank->GetRefCount(), 1u);
    // Left alone: the cursor, the rest of the input snapshot and the sound channels.
    EXPECT_EQ(pTree->eCursorShape, kCursorShapeHandPointing);
    EXPECT_FALSE(pTree->bCursorVisible);
    ASSERT_EQ(pTree->aSoundChannels.GetCount(), 1u);
    EXPECT_EQ(pTree->aSoundChannels[0], 3);
    EXPECT_EQ(pTree->vCursorPosition, Vector2(0.5f, 0.25f));
    EXPECT_TRUE(pTree->CheckValidity());
    // The tag "box" was in use before the reset, so this creation succeeds only if the tag table
    // no longer holds it.
    EXPECT_NE(Create(HUDElement::kComponentTypeLabel, "box"), nullptr);

    renderMap->Release();
    font->Release();
    bank->Release();
}

TEST_F(HUDTreeTest, ViewportValuesFollowTheMainRenderTarget)
{
    GFXDevice* device = oKernel.GetGFXDevice();
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*device, 1024, 768));
    oKernel.SetMainRenderTarget(device->GetDefaultRenderTarget());
    struct Row
    {
        int16_t iRotation;
        float fRatio;
        float fInverse;
    };
    // The target is 1024 by 768, so the ratio is 4/3 and its inverse 0.75. A quarter turn either
    // way exchanges the two, and a half turn leaves them as they were. The tree learns of a
    // rotation only through the update call made after it.
    for (const Row& row : {Row{0, 4.0f / 3.0f, 0.75f}, Row{90, 0.75f, 4.0f / 3.0f}, Row{-90, 0.75f, 4.0f / 3.0f},
                           Row{180, 4.0f / 3.0f, 0.75f}})
    {
        device->SetViewportRotation(row.iRotation);
        pTree->UpdateCurrentViewportInfos();
        EXPECT_FLOAT_EQ(pTree->fViewportAspectRatio, row.fRatio) << row.iRotation;
        EXPECT_FLOAT_EQ(pTree->fViewportAspectRatioInv, row.fInverse) << row.iRotation;
    }
    // Turned back first, so that the new tree's inverse ratio is 768 / 1024 = 0.75 and not the
    // inverse for a turned screen.
    device->SetViewportRotation(0);
    // A new tree starts with the values of the target.
    HUDTree* fresh = NewTree();
    EXPECT_FLOAT_EQ(fresh->fViewportAspectRatioInv, 0.75f);
    fresh->Release();
    // Without a target the previous values stay.
    oKernel.SetMainRenderTarget(nullptr);
    // 2.0 and 0.5 fit no rotation of the target used above, so finding them unchanged shows that
    // the update wrote nothing, rather than the same values again.
    pTree->fViewportAspectRatio = 2.0f;
    pTree->fViewportAspectRatioInv = 0.5f;
    pTree->UpdateCurrentViewportInfos();
    EXPECT_EQ(pTree->fViewportAspectRatio, 2.0f);
    EXPECT_EQ(pTree->fViewportAspectRatioInv, 0.5f);
}

// A template instance's members leave together, the tables and lists closed up once at
// the end: the tree is then as if each had gone on its own. The other components keep
// their top-level order and their container, the other actions their running order,
// the removed objects leave no identity behind, and the lists go on taking removals.
TEST_F(HUDTreeTest, RemovingATemplateInstanceLeavesTheRestAsItWas)
{
    // The z-order is set after creation, so each component is moved to its place in the top-level
    // list by SetZOrder. Pairs with equal values, such as 10 and 10, put a member of the instance
    // right behind a component that stays.
    const auto make = [this](HUDElement::Type type, const char* tag, uint8_t zOrder) {
        HUDElement* element = Create(type, tag);
        element->SetZOrder(zOrder);
        return element;
    };
    const auto topLevel = [this] {
        return std::vector<HUDElement*>(pTree->aTopLevelElements.begin(), pTree->aTopLevelElements.end());
    };
    HUDElement* low = make(HUDElement::kComponentTypeLabel, "low", 10);
    HUDElement* menuLow = make(HUDElement::kComponentTypeLabel, "menu.low", 10);
    HUDElement* middle = make(HUDElement::kComponentTypeLabel, "middle", 100);
    HUDElement* box = make(HUDElement::kComponentTypeContainer, "box", 120);
    HUDElement* menuBox = make(HUDElement::kComponentTypeContainer, "menu.box", 120);
    HUDElement* high = make(HUDElement::kComponentTypeLabel, "high", 200);
    HUDElement* menuHigh = make(HUDElement::kComponentTypeLabel, "menu.high", 200);
    // A container of the instance holds one of the others, and the reverse.
    HUDElement* menuInner = make(HUDElement::kComponentTypeLabel, "menu.inner", 50);
    HUDElement* keptInner = make(HUDElement::kComponentTypeLabel, "inner", 50);
    HUDElement* keptOther = make(HUDElement::kComponentTypeLabel, "other", 60);
    // Added in the order 60, 50, 50, yet the container keeps its children by z-order and, among
    // equals, in the order they were added: menu.inner, inner, other. Removing the first of them
    // must leave inner before other.
    box->ContainerAddChild(keptOther);
    box->ContainerAddChild(menuInner);
    box->ContainerAddChild(keptInner);
    // This child has no tag, so the name "menu" can't match it; it goes only because its container
    // does.
    menuBox->ContainerAddChild(make(HUDElement::kComponentTypeLabel, nullptr, 5));
    HUDAction* first = pTree->CreateAction("first");
    HUDAction* menuGo = pTree->CreateAction("menu.go");
    HUDAction* menuStop = pTree->CreateAction("menu.stop");
    HUDAction* last = pTree->CreateAction("last");
    for (HUDAction* action : {first, menuGo, menuStop, last})
        ASSERT_TRUE(pTree->CallAction(action));
    // Two of the four running actions wait to be stopped, one from the instance and one from
    // outside. The removal has to take menu.stop out of both lists and leave "last" in both.
    pTree->StopAction(menuStop, true);
    pTree->StopAction(last, true);
    pTree->CreateTimer("menu.tick");
    HUDTimer* tick = pTree->CreateTimer("tick");
    // The expected order is taken from the list as it stands before the removal and then stripped
    // of the instance's members, so the comparison afterwards is about relative order. The seven
    // are the components that are in no container.
    std::vector<HUDElement*> others = topLevel();
    ASSERT_EQ(others.size(), 7u);
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](HUDElement* element) {
                                    return element == menuLow || element == menuBox || element == menuHigh;
                                }),
                 others.end());
    ASSERT_EQ(others, (std::vector<HUDElement*>{low, middle, box, high}));

    pTree->DestroyTemplateInstance("menu");

    EXPECT_EQ(topLevel(), others);
    EXPECT_EQ(std::vector<HUDElement*>(box->aChildren.begin(), box->aChildren.end()),
              (std::vector<HUDElement*>{keptInner, keptOther}));
    EXPECT_EQ(std::vector<HUDAction*>(pTree->aRunningActions.begin(), pTree->aRunningActions.end()),
              (std::vector<HUDAction*>{first, last}));
    EXPECT_EQ(std::vector<HUDAction*>(pTree->aActionsToStop.begin(), pTree->aActionsToStop.end()),
              (std::vector<HUDAction*>{last}));
    EXPECT_EQ(HUDElementTags(*pTree), (std::vector<std::string>{"box", "low", "high", "inner", "other", "middle"}));
    EXPECT_EQ(pTree->aElements.GetCount(), 6u);
    EXPECT_EQ(pTree->aActions.GetCount(), 2u);
    EXPECT_EQ(pTree->aTimers.GetCount(), 1u);
    // Before the removal there are 11 components, 4 actions and 2 timers, 17 keys in all. The
    // instance takes 5 components (one of them the untagged child), 2 actions and 1 timer, which
    // leaves 9.
    EXPECT_EQ(HUDTreeTestAccess::IdentityKeyCount(*pTree), 6u + 2u + 1u);
    EXPECT_TRUE(pTree->IsTimerRegistered(tick));
    EXPECT_TRUE(pTree->CheckValidity());

    // The lists go on taking removals, and new members come at their places.
    pTree->DestroyElement(middle);
    pTree->DestroyElement(keptOther);
    // The tag is free again, and the new component goes behind "low", which has the same z-order
    // of 10, and before box at 120.
    HUDElement* again = make(HUDElement::kComponentTypeLabel, "menu.low", 10);
    EXPECT_EQ(topLevel(), (std::vector<HUDElement*>{low, again, box, high}));
    EXPECT_EQ(std::vector<HUDElement*>(box->aChildren.begin(), box->aChildren.end()),
              (std::vector<HUDElement*>{keptInner}));
    // A stop that isn't deferred takes effect at once, while "last" goes on running until the next
    // frame carries out its pending stop. After that frame no action is left running.
    pTree->StopAction(first, false);
    EXPECT_FALSE(first->IsRunning());
    EXPECT_TRUE(last->IsRunning());
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
    // Two components went and one came, so 6 - 2 + 1 = 5; stopped actions are still registered, so
    // the 2 actions and the timer keep their keys.
    EXPECT_EQ(HUDTreeTestAccess::IdentityKeyCount(*pTree), 5u + 2u + 1u);
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDTreeTest, AnInstanceTakesEveryTagUnderItsNameAndNoOther)
{
    // Tags of many sizes around each name: shorter and longer, bytes just below and
    // above the dot, bytes above 0x7F, names that begin like the instance's. Whatever
    // their sizes, exactly the tags that begin with the name and a dot leave, for each
    // kind, and the others stay in their order.
    const std::vector<std::string> tags = {"",      ".",     "a",      "a.",       "a.b",    "a.bc",
                                           "a.b.c", "a-b",   "a/b",    "ab",       "ab.c",   "b.a",
                                           ".a",    "a.\xff", "a.b\xc3", "aa.b", "a.aaaaaaaaaaaaaaaaaaaaaaa",
                                           "a.b.",  "zz.",   "zz.q",   "zz"};
    // Takes any of the three tag tables, so one expected list can be compared with all of them.
    const auto listed = [](const auto& table) {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            texts.push_back(table.GetKeyAt(i)->GetBuffer());
        return texts;
    };
    // For "a", eight of the 21 tags begin with "a." and 13 stay; for "a.b", only "a.b." and
    // "a.b.c" go. The empty name takes "." and ".a", since its prefix is a lone dot. Neither "a-"
    // nor "nothing" matches a tag, so these two must change nothing.
    for (const char* instance : {"a", "a.b", "", "ab", "zz", "a-", "nothing"})
    {
        SCOPED_TRACE(instance);
        pTree->Reset();
        for (const std::string& tag : tags)
        {
            ASSERT_NE(Create(HUDElement::kComponentTypeLabel, tag.c_str()), nullptr);
            ASSERT_NE(pTree->CreateAction(tag.c_str()), nullptr);
            ASSERT_NE(pTree->CreateTimer(tag.c_str()), nullptr);
        }
        // The expectation is worked out with a plain comparison of prefixes over the full list,
        // independently of how the tree finds the range. Removing entries this way keeps the order
        // of the rest, so the tables' order is checked as well.
        std::vector<std::string> kept = listed(pTree->aTaggedElements);
        const std::string prefix = std::string(instance) + ".";
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](const std::string& tag) { return tag.compare(0, prefix.size(), prefix) == 0; }),
                   kept.end());
        pTree->DestroyTemplateInstance(instance);
        EXPECT_EQ(listed(pTree->aTaggedElements), kept);
        EXPECT_EQ(listed(pTree->aTaggedActions), kept);
        EXPECT_EQ(listed(pTree->aTaggedTimers), kept);
        EXPECT_EQ(pTree->aElements.GetCount(), kept.size());
        EXPECT_EQ(pTree->aActions.GetCount(), kept.size());
        EXPECT_EQ(pTree->aTimers.GetCount(), kept.size());
        EXPECT_EQ(pTree->aTopLevelElements.GetCount(), kept.size());
        // Each tag was given to a component, an action and a timer, so three keys per remaining
        // tag must be left; for "a" that is 39.
        EXPECT_EQ(HUDTreeTestAccess::IdentityKeyCount(*pTree), 3 * kept.size());
        EXPECT_TRUE(pTree->CheckValidity());
    }
}

// Tagged objects destroyed one by one (the hud package's destroyComponent,
// destroyAction and destroyTimer), and one container destroyed with all its tagged
// children: each object's own tag entry is found by halving for the tag it keeps, so
// eight times the objects take about eight times as long, where walking the table of
// tags for each one gives sixty-four. The last made go first, so that what the sorted
// tables and lists close up behind each one stays short.
TEST_F(HUDTreeTest, DestroyingTaggedObjectsOneByOneGrowsLinearly)
{
    // The values are also indexes into the names below, so the two lists must keep the same order.
    enum Kind
    {
        kComponents,
        kActions,
        kTimers,
        kChildren,
    };
    const char* const names[] = {"components", "actions", "timers", "children"};
    for (const Kind kind : {kComponents, kActions, kTimers, kChildren})
    {
        const uint32_t counts[2] = {8000, 64000};
        std::vector<void*> objects;
        HUDElement* box = nullptr;
        const auto secondsToDestroy = [&](int k) {
            // The first function rebuilds the whole tree, because the second leaves nothing to
            // destroy; a repeated run needs both. The pointers from the run before are dropped
            // along with the objects they led to.
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    pTree->Reset();
                    objects.clear();
                    box = kind == kChildren ? Create(HUDElement::kComponentTypeContainer, "box") : nullptr;
                    char tag[16];
                    for (uint32_t i = 0; i < counts[k]; ++i)
                    {
                        // The padding to six digits makes the tags equal in length, so their
                        // sorted order is the order of creation. Destroying from the last one
                        // backwards then always removes the end of the table. The text takes 7
                        // characters and its terminator, well within the buffer.
                        std::snprintf(tag, sizeof(tag), "t%06u", i);
                        void* object = nullptr;
                        if (kind == kComponents || kind == kChildren)
                            object = Create(HUDElement::kComponentTypeLabel, tag);
                        else if (kind == kActions)
                            object = pTree->CreateAction(tag);
                        else
                            object = pTree->CreateTimer(tag);
                        ASSERT_NE(object, nullptr);
                        if (box)
                            box->ContainerAddChild(static_cast<HUDElement*>(object));
                        objects.push_back(object);
                    }
                    // Confirms the size of the work before it is timed; in the case with a
                    // container, its own tag "box" adds one to the count.
                    ASSERT_EQ(pTree->aTaggedElements.GetCount() + pTree->aTaggedActions.GetCount() +
                                  pTree->aTaggedTimers.GetCount(),
                              counts[k] + (box ? 1 : 0));
                },
                [&] {
                    if (box)
                        pTree->DestroyElement(box);
                    // With a container this loop doesn't run at all: its children were destroyed
                    // along with it, and the pointers in the list are no longer valid.
                    for (auto object = objects.rbegin(); !box && object != objects.rend(); ++object)
                    {
                        if (kind == kComponents)
                            pTree->DestroyElement(static_cast<HUDElement*>(*object));
                        else if (kind == kActions)
                            pTree->DestroyAction(static_cast<HUDAction*>(*object));
                        else
                            pTree->DestroyTimer(static_cast<HUDTimer*>(*object));
                    }
                    EXPECT_EQ(pTree->aElements.GetCount() + pTree->aActions.GetCount() + pTree->aTimers.GetCount(),
                              0u);
                    EXPECT_EQ(pTree->aTaggedElements.GetCount() + pTree->aTaggedActions.GetCount() +
                                  pTree->aTaggedTimers.GetCount(),
                              0u);
                    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 0u);
                },
                2);
        };
        // The factor and the allowance are the same as in the check below; change them in both
        // places together.
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.01, secondsToDestroy);
        RecordProperty(names[kind], std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        // The limit of 24 lies between 8 for linear growth and 64 for quadratic, and the added
        // 0.01 s absorbs noise when the times are tiny. If the small run takes 0.002 s, the limit
        // is 0.058 s: linear growth would give 0.016 s and quadratic 0.128 s.
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.01)
            << names[kind] << ": " << times.fFirst << " s for 8,000, " << times.fSecond << " s for 64,000";
    }
}

TEST_F(HUDTreeTest, TaggedActionsAreCalledAndStopped)
{
    HUDAction* action = pTree->CreateAction("go");
    // A call by tag returns false when the tag is unknown, when it is null, and when the action is
    // already running, so false doesn't by itself mean that the action is missing.
    EXPECT_FALSE(pTree->CallActionWithTag("missing"));
    EXPECT_FALSE(pTree->CallActionWithTag(nullptr));
    EXPECT_TRUE(pTree->CallActionWithTag("go"));
    EXPECT_TRUE(action->IsRunning());
    EXPECT_FALSE(pTree->CallActionWithTag("go"));
    // With true the stop is only noted: the action still counts as running and waits in the list.
    // The later call with false stops it at once and also removes the waiting entry, so that the
    // stop isn't carried out again later.
    pTree->StopActionWithTag("go", true);
    EXPECT_TRUE(action->IsRunning());
    EXPECT_EQ(pTree->aActionsToStop.GetCount(), 1u);
    pTree->StopActionWithTag("go", false);
    EXPECT_FALSE(action->IsRunning());
    EXPECT_EQ(pTree->aActionsToStop.GetCount(), 0u);
    EXPECT_TRUE(pTree->SetInitialAction(action));
    pTree->DestroyAction(action);
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
    EXPECT_EQ(pTree->GetActionFromTag("go"), nullptr);
}

// ---------------------------------------------------------------------------------
// Offscreen outputs

class HUDOutputTest : public HUDTreeFixture
{
protected:
    // The base class goes first, since it provides the kernel whose factory makes the render map.
    // A failed ASSERT here keeps the test body from running, but TearDown still runs, hence its
    // null checks.
    void SetUp() override
    {
        HUDTreeFixture::SetUp();
        pRenderMap = oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeRenderMap, String("m"));
        ASSERT_NE(pRenderMap, nullptr);
    }
    void TearDown() override
    {
        // Empties the tree first, so that outputs still alive give up their reference to the
        // render map before the test releases its own and the fixture is taken down.
        if (pTree)
            pTree->Reset();
        if (pRenderMap)
            pRenderMap->Release();
        HUDTreeFixture::TearDown();
    }

    HUDOutput* OutputOf(const char* name) const
    {
        // The table's Get returns a pointer to the stored pointer, or null when the name is
        // absent, so it must be tested before it is followed.
        HUDOutput* const* output = pTree->aOffscreenOutputs.Get(String(name));
        return output ? *output : nullptr;
    }

    Resource* pRenderMap = nullptr;
};

TEST_F(HUDOutputTest, RoutedComponentsShareOneOutputUntilTheLastComesBack)
{
    HUDElement* a = Create(HUDElement::kComponentTypeLabel, "a");
    HUDElement* b = Create(HUDElement::kComponentTypeLabel, "b");
    HUDElement* c = Create(HUDElement::kComponentTypeLabel, "c");
    // b is routed before a, against their order of creation, to tell routing order apart from the
    // other possible orders. Asking again for the output that a component is already on returns
    // false and must not list it twice.
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(b, String("m")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(a, String("m")));
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(a, String("m")));
    ASSERT_EQ(pTree->aOffscreenOutputs.GetCount(), 1u);
    HUDOutput* output = OutputOf("m");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->pRenderMap, pRenderMap);
    // One reference belongs to the test and one to the output. It stays at 2 with two components
    // routed, because they share the output instead of taking a reference each.
    EXPECT_EQ(pRenderMap->GetRefCount(), 2u);
    // Routing order, not z-order.
    ASSERT_EQ(output->aTopLevelElements.GetCount(), 2u);
    EXPECT_EQ(output->aTopLevelElements[0], b);
    EXPECT_EQ(output->aTopLevelElements[1], a);
    ASSERT_EQ(pTree->aTopLevelElements.GetCount(), 1u);
    EXPECT_EQ(pTree->aTopLevelElements[0], c);

    // A default String brings a component back to the tree's own list, and doing so again returns
    // false. The output outlives b's return, as a is still on it; when a leaves too, the output
    // goes and the map is back to one reference.
    EXPECT_TRUE(pTree->SetElementOffscreenOutput(b, String()));
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(b, String()));
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 1u);
    EXPECT_TRUE(pTree->SetElementOffscreenOutput(a, String()));
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 0u);
    EXPECT_EQ(pRenderMap->GetRefCount(), 1u);
    // Brought back at the end, whatever their z-order.
    ASSERT_EQ(pTree->aTopLevelElements.GetCount(), 3u);
    EXPECT_EQ(pTree->aTopLevelElements[1], b);
    EXPECT_EQ(pTree->aTopLevelElements[2], a);

    // The list is now out of creation order (c, b, a, all of one z-order): a sort keeps
    // the list's order, and a raised component goes last.
    pTree->SortElementsByZOrder();
    EXPECT_EQ(std::vector<HUDElement*>(pTree->aTopLevelElements.begin(), pTree->aTopLevelElements.end()),
              (std::vector<HUDElement*>{c, b, a}));
    c->SetZOrder(200);
    EXPECT_EQ(std::vector<HUDElement*>(pTree->aTopLevelElements.begin(), pTree->aTopLevelElements.end()),
              (std::vector<HUDElement*>{b, a, c}));
}

TEST_F(HUDOutputTest, RefusedRoutes)
{
    HUDElement* box = Create(HUDElement::kComponentTypeContainer, "box");
    HUDElement* child = Create(HUDElement::kComponentTypeLabel, "child");
    box->ContainerAddChild(child);
    // A component inside a container can't be routed by itself, not even back to the tree. The box
    // could be, but no render map has that name; the failed attempt must leave no empty output
    // behind and the box still at the top level.
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(child, String("m")));
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(child, String()));
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(box, String("missing")));
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 0u);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 1u);
    EXPECT_EQ(pTree->CreateOffscreenOutput(String("missing")), nullptr);
    EXPECT_EQ(pTree->SetElementOffscreenOutput(nullptr, String("m")), false);
}

TEST_F(HUDOutputTest, ADestroyedComponentLeavesItsOutput)
{
    HUDElement* a = Create(HUDElement::kComponentTypeLabel, "a");
    HUDElement* b = Create(HUDElement::kComponentTypeLabel, "b");
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(a, String("m")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(b, String("m")));
    // Destruction has to remove the component from the output's list, since a routed component
    // isn't in the tree's own. When b follows, the output has no components left and is destroyed
    // with it.
    pTree->DestroyElement(a);
    ASSERT_NE(OutputOf("m"), nullptr);
    EXPECT_EQ(OutputOf("m")->aTopLevelElements.GetCount(), 1u);
    pTree->DestroyElement(b);
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 0u);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 0u);
    EXPECT_EQ(pRenderMap->GetRefCount(), 1u);
}

TEST_F(HUDOutputTest, DestroyingOutputsReturnsTheirComponentsInRoutingOrder)
{
    Resource* second = oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeRenderMap, String("n"));
    HUDElement* a = Create(HUDElement::kComponentTypeLabel, "a");
    HUDElement* b = Create(HUDElement::kComponentTypeLabel, "b");
    HUDElement* c = Create(HUDElement::kComponentTypeLabel, "c");
    HUDElement* d = Create(HUDElement::kComponentTypeLabel, "d");
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(c, String("m")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(a, String("m")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(b, String("n")));
    // Routed elsewhere, a component leaves its first output.
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(a, String("n")));
    EXPECT_EQ(OutputOf("m")->aTopLevelElements.GetCount(), 1u);
    EXPECT_EQ(OutputOf("n")->aTopLevelElements.GetCount(), 2u);
    // An output made alone stays until destroyed.
    HUDOutput* made = pTree->CreateOffscreenOutput(String("m"));
    // Asking for an output that exists returns that same one, so the render map isn't referenced a
    // second time.
    EXPECT_EQ(made, OutputOf("m"));

    pTree->DestroyAllOffscreenOutputs();

    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 0u);
    std::vector<HUDElement*> order(pTree->aTopLevelElements.begin(), pTree->aTopLevelElements.end());
    // The outputs are emptied one after the other behind d: c from "m", then b and a from "n" in
    // the order they were routed. Creation order would have given a, b, c, d.
    EXPECT_EQ(order, (std::vector<HUDElement*>{d, c, b, a}));
    EXPECT_EQ(pRenderMap->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 1u);
    // The output "m" is already gone at this point, so this call has to cope with a name that it
    // doesn't find.
    pTree->DestroyOffscreenOutput(String("m"));
    second->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
