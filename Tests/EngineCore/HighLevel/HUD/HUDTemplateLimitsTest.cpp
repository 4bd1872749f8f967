// HUD template files at the sizes outside input can reach: nesting far deeper than any
// walk over the tree may recurse, and one component name repeated thousands of times.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "HUDTemplateTestSupport.h"
#include "HUDTestSupport.h"
#include "Support/GrowthTiming.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class HUDTemplateLimitsTest : public HUDTreeFixture
{
protected:
    void SetUp() override
    {
        HUDTreeFixture::SetUp();
        oFiles.Start();
    }
    void TearDown() override
    {
        // The tree goes before the templates and the kernel.
        if (pTree)
            pTree->Release();
        pTree = nullptr;
        oFiles.Stop();
        HUDTreeFixture::TearDown();
    }
    // Destroys the instances "row0" to "row<count - 1>" by name, newest first, and
    // expects nothing of them left in the tree.
    void DestroyRowsNewestFirst(uint32_t count)
    {
        for (uint32_t i = count; i-- > 0;)
            pTree->DestroyTemplateInstance(RowName(i).c_str());
        EXPECT_EQ(pTree->aElements.GetCount(), 0u);
        EXPECT_EQ(pTree->aTaggedElements.GetCount(), 0u);
        EXPECT_EQ(pTree->aActions.GetCount() + pTree->aTaggedActions.GetCount(), 0u);
        EXPECT_EQ(pTree->aTimers.GetCount() + pTree->aTaggedTimers.GetCount(), 0u);
        EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 0u);
        EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
    }
    static std::string RowName(uint32_t i) { return "row" + std::to_string(i); }
    // A template of count containers, each the child of the one before it.
    static std::string Chain(uint32_t count)
    {
        std::string json = R"({"version": 11, "components": [{"name": "c0", "type": 1})";
        for (uint32_t i = 1; i < count; ++i)
            json += R"(, {"name": "c)" + std::to_string(i) + R"(", "type": 1, "parent": "c)" + std::to_string(i - 1) +
                    "\"}";
        return json + "]}";
    }
    // A template of count labels, all under one name.
    static std::string Repeated(uint32_t count, const char* name)
    {
        std::string json = R"({"version": 11, "components": [)";
        for (uint32_t i = 0; i < count; ++i)
            json += std::string(i ? ", " : "") + R"({"name": ")" + name + R"(", "type": 4})";
        return json + "]}";
    }
    // A template of count components made in memory: a tree of fanOut children per
    // container, their z-orders taken in turn from a few values, so that most have
    // equals wherever they go.
    HUDTemplate* Forest(uint32_t count, uint32_t fanOut = 8)
    {
        HUDTemplate* forest = oFiles.New(("Forest" + std::to_string(count) + "x" + std::to_string(fanOut)).c_str());
        const uint8_t zOrders[] = {127, 100, 127, 150};
        for (uint32_t i = 0; i < count; ++i)
        {
            const bool container = i < count / fanOut + 1;
            HUDTemplate::ElementDesc* desc =
                forest->CreateElement(String(("c" + std::to_string(i)).c_str()),
                                      container ? HUDElement::kComponentTypeContainer : HUDElement::kComponentTypeLabel);
            EXPECT_NE(desc, nullptr);
            desc->iZOrder = zOrders[i % 4];
            if (i > 0)
                desc->sParentName = String(("c" + std::to_string((i - 1) / fanOut)).c_str());
        }
        return forest;
    }
    // A template of count labels named "l000000" on and a container named box, made in
    // memory: the labels in the container when nested, else at the top level; with an
    // action and a timer for each label when asked; with z-orders falling from 255 to
    // 0 as the names rise when asked.
    HUDTemplate* Labels(const char* name, uint32_t count, const char* box, bool nested, bool actionsAndTimers,
                        bool zOrderFalls = false)
    {
        HUDTemplate* labels = oFiles.New(name);
        char text[16];
        for (uint32_t i = 0; i < count; ++i)
        {
            std::snprintf(text, sizeof(text), "l%06u", i);
            HUDTemplate::ElementDesc* desc = labels->CreateElement(String(text), HUDElement::kComponentTypeLabel);
            EXPECT_NE(desc, nullptr);
            if (zOrderFalls)
                desc->iZOrder = uint8_t(255 - uint64_t(i) * 256 / count);
            if (nested)
                desc->sParentName = String(box);
            if (!actionsAndTimers)
                continue;
            std::snprintf(text, sizeof(text), "a%06u", i);
            EXPECT_NE(labels->CreateAction(String(text)), nullptr);
            std::snprintf(text, sizeof(text), "t%06u", i);
            EXPECT_NE(labels->CreateTimer(String(text)), nullptr);
        }
        EXPECT_NE(labels->CreateElement(String(box), HUDElement::kComponentTypeContainer), nullptr);
        return labels;
    }
    size_t CountWarnings(const std::string& text) const
    {
        const std::vector<std::pair<std::string, int>> warnings = Warnings();
        return size_t(std::count_if(warnings.begin(), warnings.end(),
                                    [&text](const auto& warning) { return warning.first == text; }));
    }

    HUDTemplateFileSupport oFiles{oKernel};
};

TEST_F(HUDTemplateLimitsTest, NestingDeeperThanTheLimitIsRefusedAndTheTreeDestroysCleanly)
{
    constexpr uint32_t kCount = 20000;
    constexpr uint32_t kLimit = HUDElement::kMaxNestingLevels;
    ASSERT_TRUE(oFiles.Write("Deep", Chain(kCount)));
    HUDTemplate* deep = oFiles.Load("Deep");
    ASSERT_EQ(deep->GetElements().GetCount(), kCount);
    ASSERT_TRUE(pTree->InstanciateTemplate(deep, "I"));
    ASSERT_EQ(pTree->aElements.GetCount(), kCount);
    // The links run in the table's order (c1 under c0, then c2 under c1...): each
    // chain stops at the limit, and the refused component starts a new one.
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < kCount; ++i)
        deepest = std::max(deepest, (*pTree->aElements.GetAt(i))->GetNestingLevel());
    EXPECT_EQ(deepest, kLimit);
    const HUDElement* refused = *pTree->aTaggedElements.Get(String(("I.c" + std::to_string(kLimit)).c_str()));
    EXPECT_EQ(refused->pContainer, nullptr);
    const HUDElement* below = *pTree->aTaggedElements.Get(String(("I.c" + std::to_string(kLimit + 1)).c_str()));
    EXPECT_EQ(below->pContainer, refused);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), (kCount + kLimit - 1) / kLimit);
    EXPECT_EQ(CountWarnings("Trying to nest components more than 128 levels deep"), kCount / kLimit);
    // A refused link leaves both components as they were: a whole chain cannot go
    // under another.
    HUDElement* second = const_cast<HUDElement*>(refused);
    HUDElement* last = *pTree->aTaggedElements.Get(String(("I.c" + std::to_string(kLimit - 1)).c_str()));
    last->ContainerAddChild(second);
    EXPECT_EQ(second->pContainer, nullptr);
    EXPECT_EQ(last->aChildren.GetCount(), 0u);
    // Destroying the tree (each container destroying its children) recurses at most
    // the limit's depth.
    pTree->Release();
    pTree = nullptr;
}

TEST_F(HUDTemplateLimitsTest, InstantiationTimeGrowsLinearlyWithTheComponents)
{
    const uint32_t counts[2] = {250, 2000};
    HUDTemplate* forests[2] = {Forest(counts[0]), Forest(counts[1])};
    const auto secondsToInstantiate = [&](int k) {
        HUDTemplate* forest = forests[k];
        const uint32_t count = counts[k];
        const double seconds = Quarrion::Tests::ShortestSecondsAfter(
            [&] { pTree->DestroyTemplateInstance("F"); },
            [&] {
                ASSERT_TRUE(pTree->InstanciateTemplate(forest, "F"));
                ASSERT_EQ(pTree->aElements.GetCount(), count);
            },
            7);
        // Every component under its container, the top one alone at top level.
        EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 1u);
        pTree->DestroyTemplateInstance("F");
        return seconds;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(32.0, 0.01, secondsToInstantiate);
    // Eight times the components: eight times the time when each is placed in its list
    // by a search, sixty-four times or more when the tree is sorted or walked at each
    // creation, or when each component nested moves the tail of the top-level list
    // (which is why that list is compacted once). The tables of tags and identities
    // add a little more than linear growth under the address sanitizer (ten to
    // fourteen times here), and the bound leaves a loaded machine room to stretch the
    // larger run.
    EXPECT_LT(times.fSecond, 32.0 * times.fFirst + 0.01)
        << times.fFirst << " s for 250, " << times.fSecond << " s for 2,000";
}

TEST_F(HUDTemplateLimitsTest, NestingComponentsListedBeforeTheirContainerCostsLittleMore)
{
    // 64,000 labels whose names sort before their container's: every label is made at
    // the top level ahead of the container, then nested. Taking each out of the
    // top-level list on its own would move the rest of the list once per label (two
    // billion moves, several seconds); the list is compacted once instead, and nesting
    // them costs little more than making the same labels at the top level. Both are
    // timed at the same size, so that the allocator's and the machine's costs for that
    // many components weigh alike on both.
    constexpr uint32_t kCount = 64000;
    HUDTemplate* templates[2] = {Labels("Flat", kCount, "z999999", false, false),
                                 Labels("Nested", kCount, "z999999", true, false)};
    const auto secondsToInstantiate = [&](int nested) {
        HUDTemplate* labels = templates[nested];
        const double seconds = Quarrion::Tests::ShortestSecondsAfter(
            [&] { pTree->DestroyTemplateInstance("F"); },
            [&] { ASSERT_TRUE(pTree->InstanciateTemplate(labels, "F")); }, 2);
        EXPECT_EQ(pTree->aTopLevelElements.GetCount(), nested ? 1u : kCount + 1);
        EXPECT_EQ(pTree->aElements.GetCount(), kCount + 1);
        pTree->DestroyTemplateInstance("F");
        return seconds;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(2.5, 0.0, secondsToInstantiate);
    RecordProperty("flat_seconds", std::to_string(times.fFirst));
    RecordProperty("nested_seconds", std::to_string(times.fSecond));
    EXPECT_LT(times.fSecond, 2.5 * times.fFirst)
        << times.fFirst << " s at the top level, " << times.fSecond << " s nested";
}

TEST_F(HUDTemplateLimitsTest, DestroyingTheTreeTakesLinearTime)
{
    // Chains as deep as the limit allows (the components go in the order they were
    // made, each at the front of every table), and one container holding all the
    // others (each child found in its container's list): every component tagged and
    // registered by address and by identity.
    for (const bool chains : {true, false})
    {
        const uint32_t counts[2] = {5000, 20000};
        HUDTemplate* trees[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            if (chains)
            {
                const std::string name = "Chains" + std::to_string(counts[k]);
                EXPECT_TRUE(oFiles.Write(name.c_str(), Chain(counts[k])));
                trees[k] = oFiles.Load(name.c_str());
            }
            else
                trees[k] = Forest(counts[k], counts[k]);
        }
        const auto secondsToDestroy = [&](int k) {
            HUDTemplate* tree = trees[k];
            const uint32_t count = counts[k];
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    ASSERT_TRUE(pTree->InstanciateTemplate(tree, "F"));
                    ASSERT_EQ(pTree->aElements.GetCount(), count);
                },
                [&] {
                    pTree->Reset();
                    EXPECT_EQ(pTree->aElements.GetCount(), 0u);
                    EXPECT_EQ(pTree->aTaggedElements.GetCount(), 0u);
                },
                5);
        };
        const auto times = Quarrion::Tests::ShortestInTurns(12.0, 0.01, secondsToDestroy);
        // Four times the components: about four times the time, sixteen if each
        // component moved the tail of a table or searched a list from its far end. The
        // times are a few milliseconds, which the larger tree's cache misses can stretch
        // to about ten times, hence the bound of twelve.
        EXPECT_LT(times.fSecond, 12.0 * times.fFirst + 0.01) << (chains ? "chains: " : "one container: ")
                                                             << times.fFirst << " s for 5,000, " << times.fSecond
                                                             << " s for 20,000";
    }
}

TEST_F(HUDTemplateLimitsTest, DestroyingATemplateInstanceTakesLinearTime)
{
    // One instance goes while another stays: its components, actions and timers leave
    // tables that keep the other's entries. The components are all at the top level,
    // or all in one container (each child found in its container's list).
    HUDTemplate* kept = Forest(100);
    ASSERT_TRUE(pTree->InstanciateTemplate(kept, "K"));
    const uint32_t keptTopLevel = pTree->aTopLevelElements.GetCount();
    for (const bool nested : {false, true})
    {
        const uint32_t counts[2] = {2000, 16000};
        HUDTemplate* instances[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            const std::string name = std::string(nested ? "Nested" : "Flat") + std::to_string(counts[k]);
            instances[k] = Labels(name.c_str(), counts[k], "box", nested, true);
        }
        const auto secondsToDestroy = [&](int k) {
            HUDTemplate* instance = instances[k];
            const uint32_t count = counts[k];
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    ASSERT_TRUE(pTree->InstanciateTemplate(instance, "F"));
                    ASSERT_EQ(pTree->aElements.GetCount(), 100 + count + 1);
                    ASSERT_EQ(pTree->aActions.GetCount(), count);
                    ASSERT_EQ(pTree->aTimers.GetCount(), count);
                },
                [&] {
                    pTree->DestroyTemplateInstance("F");
                    // Only the kept instance is left, whole and in order.
                    EXPECT_EQ(pTree->aElements.GetCount(), 100u);
                    EXPECT_EQ(pTree->aTaggedElements.GetCount(), 100u);
                    EXPECT_EQ(pTree->aActions.GetCount(), 0u);
                    EXPECT_EQ(pTree->aTaggedActions.GetCount(), 0u);
                    EXPECT_EQ(pTree->aTimers.GetCount(), 0u);
                    EXPECT_EQ(pTree->aTaggedTimers.GetCount(), 0u);
                    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), keptTopLevel);
                },
                2);
        };
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.01, secondsToDestroy);
        RecordProperty(nested ? "nested_seconds" : "flat_seconds",
                       std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        // Eight times the objects: about eight times the time, sixty-four or more when
        // each one leaving moves the tail of a table or searches a list.
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.01)
            << (nested ? "in one container: " : "at the top level: ") << times.fFirst << " s for 2,000, "
            << times.fSecond << " s for 16,000";
    }
    for (uint32_t i = 0; i < 100; ++i)
    {
        HUDElement* const* element = pTree->aTaggedElements.Get(String(("K.c" + std::to_string(i)).c_str()));
        ASSERT_NE(element, nullptr) << i;
        EXPECT_TRUE(pTree->IsElementRegistered(*element)) << i;
    }
}

TEST_F(HUDTemplateLimitsTest, DestroyingATemplateInstanceTakesLinearTimeInEveryLayout)
{
    // Children whose z-order falls as their names rise: destroyed last named first, each
    // is at the front of its container's z-ordered children. Actions that run, half of
    // them with a deferred stop, in the order of their names: destroyed last named
    // first, each is at the far end of the running list. Another container's children
    // and another running action stay, in their order.
    HUDElement* keptBox = pTree->CreateElement(HUDElement::kComponentTypeContainer, "K.box");
    HUDElement* keptChild = pTree->CreateElement(HUDElement::kComponentTypeLabel, "K.child");
    keptBox->ContainerAddChild(keptChild);
    HUDAction* keptAction = pTree->CreateAction("K.go");
    ASSERT_TRUE(pTree->CallAction(keptAction));
    for (const bool running : {false, true})
    {
        const uint32_t counts[2] = {2000, 16000};
        HUDTemplate* instances[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            const std::string name = std::string(running ? "Running" : "Falling") + std::to_string(counts[k]);
            if (!running)
            {
                instances[k] = Labels(name.c_str(), counts[k], "box", true, false, true);
                continue;
            }
            // Actions only, and the container the instance always has.
            instances[k] = oFiles.New(name.c_str());
            char text[16];
            for (uint32_t i = 0; i < counts[k]; ++i)
            {
                std::snprintf(text, sizeof(text), "a%06u", i);
                EXPECT_NE(instances[k]->CreateAction(String(text)), nullptr);
            }
            EXPECT_NE(instances[k]->CreateElement(String("box"), HUDElement::kComponentTypeContainer), nullptr);
        }
        const auto secondsToDestroy = [&](int k) {
            HUDTemplate* instance = instances[k];
            const uint32_t count = counts[k];
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    ASSERT_TRUE(pTree->InstanciateTemplate(instance, "F"));
                    ASSERT_EQ(pTree->aElements.GetCount(), 2 + (running ? 0 : count) + 1);
                    if (!running)
                    {
                        HUDElement* const* box = pTree->aTaggedElements.Get(String("F.box"));
                        ASSERT_NE(box, nullptr);
                        ASSERT_EQ((*box)->aChildren.GetCount(), count);
                        // The last named have the lowest z-order: first in the list.
                        EXPECT_EQ((*box)->aChildren[0]->iZOrder, 0);
                        EXPECT_EQ((*box)->aChildren[count - 1]->iZOrder, 255);
                        return;
                    }
                    char tag[16];
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        std::snprintf(tag, sizeof(tag), "F.a%06u", i);
                        HUDAction* action = pTree->GetActionFromTag(tag);
                        ASSERT_TRUE(pTree->CallAction(action));
                        if (i % 2 == 0)
                            pTree->StopAction(action, true);
                    }
                    ASSERT_EQ(pTree->aRunningActions.GetCount(), 1 + count);
                },
                [&] {
                    pTree->DestroyTemplateInstance("F");
                    EXPECT_EQ(pTree->aElements.GetCount(), 2u);
                    ASSERT_EQ(keptBox->aChildren.GetCount(), 1u);
                    EXPECT_EQ(keptBox->aChildren[0], keptChild);
                    EXPECT_EQ(pTree->aActions.GetCount(), 1u);
                    ASSERT_EQ(pTree->aRunningActions.GetCount(), 1u);
                    EXPECT_EQ(pTree->aRunningActions[0], keptAction);
                    EXPECT_EQ(pTree->aActionsToStop.GetCount(), 0u);
                },
                2);
        };
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.01, secondsToDestroy);
        RecordProperty(running ? "running_seconds" : "falling_seconds",
                       std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        // Eight times the objects: about eight times the time, sixty-four when each one
        // leaving is searched for from the far end of its list or closes a gap there.
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.01)
            << (running ? "running actions: " : "children falling in z-order: ") << times.fFirst
            << " s for 2,000, " << times.fSecond << " s for 16,000";
    }
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDTemplateLimitsTest, DestroyingSmallInstancesOneByOneCostsEachItsOwnSize)
{
    // A row of a list: four labels, an action (started by the instance) and a timer
    // that starts it. Instances made by the thousand, then destroyed one by one by
    // name: each removal finds the instance's members by their tags' place in the
    // tables and closes up only what they left, so eight times the instances take
    // about eight times as long. Scanning every tag, indexing every tag or compacting
    // every table at each removal gives sixty-four.
    //
    // The last made go first: their entries are at the end of the registries (kept in
    // creation order) and of the tables of tags, so the tables' tails are short. Taken
    // first made first, each removal also moves the tail of each sorted table down over
    // the entries that left: a byte copy of the rest of the tables, which grows with
    // the tree, as the tables are sorted arrays.
    HUDTemplate* row = oFiles.New("Row");
    for (const char* name : {"icon", "name", "date", "size"})
        ASSERT_NE(row->CreateElement(String(name), HUDElement::kComponentTypeLabel), nullptr);
    HUDTemplate::ActionDesc* blink = row->CreateAction(String("blink"));
    ASSERT_NE(blink, nullptr);
    ASSERT_NE(blink->aCommands.Add(String("<13><1,4>1000")), Array<String>::kInvalidIndex);
    HUDTemplate::TimerDesc* tick = row->CreateTimer(String("tick"));
    ASSERT_NE(tick, nullptr);
    tick->iTickTime = 500;
    tick->sOnTickAction = String("blink");
    row->SetInitialAction(String("blink"));

    const uint32_t counts[2] = {1000, 8000};
    const auto secondsToDestroy = [&](int k) {
        const uint32_t count = counts[k];
        return Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                pTree->Reset();
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_TRUE(pTree->InstanciateTemplate(row, RowName(i).c_str()));
                ASSERT_EQ(pTree->aElements.GetCount(), 4 * count);
                ASSERT_EQ(pTree->aActions.GetCount(), count);
                ASSERT_EQ(pTree->aTimers.GetCount(), count);
                ASSERT_EQ(pTree->aRunningActions.GetCount(), count);
            },
            [&] { DestroyRowsNewestFirst(count); },
            2);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.01, secondsToDestroy);
    RecordProperty("seconds", std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.01)
        << times.fFirst << " s for 1,000, " << times.fSecond << " s for 8,000";
}

TEST_F(HUDTemplateLimitsTest, DestroyingRowsWithAScriptMadeIconOneByOneCostsEachItsOwnSize)
{
    // A row of a list as above, its labels in a container, and an icon the script made
    // (tagged under a name of its own, or untagged) and put into each row's container.
    // The icon is not among the instance's members, yet goes with its container: its
    // own tag is found by halving for the tag it keeps, so eight times the rows still
    // take about eight times as long, where indexing or walking every tag for it at
    // each removal gives sixty-four. The last made go first, as above, and each row's
    // tags lie together at the end of the table: the container's name is as long as
    // the labels', and the icon of row12 is tagged "row12-icon", which sorts just
    // before "row12.date" (the dash before the dot) but is not under the instance's
    // name. So the tails the sorted tables close up stay short.
    HUDTemplate* row = oFiles.New("BoxedRow");
    for (const char* name : {"name", "date", "size", "kind"})
    {
        HUDTemplate::ElementDesc* label = row->CreateElement(String(name), HUDElement::kComponentTypeLabel);
        ASSERT_NE(label, nullptr);
        label->sParentName = String("pane");
    }
    ASSERT_NE(row->CreateElement(String("pane"), HUDElement::kComponentTypeContainer), nullptr);
    HUDTemplate::ActionDesc* blink = row->CreateAction(String("blink"));
    ASSERT_NE(blink, nullptr);
    ASSERT_NE(blink->aCommands.Add(String("<13><1,4>1000")), Array<String>::kInvalidIndex);
    HUDTemplate::TimerDesc* tick = row->CreateTimer(String("tick"));
    ASSERT_NE(tick, nullptr);
    tick->iTickTime = 500;
    tick->sOnTickAction = String("blink");
    row->SetInitialAction(String("blink"));

    for (const bool tagged : {true, false})
    {
        const uint32_t counts[2] = {1000, 8000};
        const auto secondsToDestroy = [&](int k) {
            const uint32_t count = counts[k];
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    pTree->Reset();
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        ASSERT_TRUE(pTree->InstanciateTemplate(row, RowName(i).c_str()));
                        HUDElement* const* box = pTree->aTaggedElements.Get(String((RowName(i) + ".pane").c_str()));
                        ASSERT_NE(box, nullptr);
                        // Held by value: the table moves as the icon's tag comes in.
                        HUDElement* container = *box;
                        const std::string tag = RowName(i) + "-icon";
                        HUDElement* icon =
                            pTree->CreateElement(HUDElement::kComponentTypeLabel, tagged ? tag.c_str() : nullptr);
                        ASSERT_NE(icon, nullptr);
                        container->ContainerAddChild(icon);
                        ASSERT_EQ(icon->pContainer, container);
                    }
                    ASSERT_EQ(pTree->aElements.GetCount(), 6 * count);
                    ASSERT_EQ(pTree->aTaggedElements.GetCount(), (tagged ? 6 : 5) * count);
                    ASSERT_EQ(pTree->aRunningActions.GetCount(), count);
                },
                [&] { DestroyRowsNewestFirst(count); },
                2);
        };
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.01, secondsToDestroy);
        RecordProperty(tagged ? "tagged_icons" : "untagged_icons",
                       std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.01)
            << (tagged ? "tagged icons: " : "untagged icons: ") << times.fFirst << " s for 1,000, "
            << times.fSecond << " s for 8,000";
    }
}

TEST_F(HUDTemplateLimitsTest, AChainUpToTheLimitIsKeptWhole)
{
    constexpr uint32_t kLimit = HUDElement::kMaxNestingLevels;
    ASSERT_TRUE(oFiles.Write("Edge", Chain(kLimit)));
    ASSERT_TRUE(pTree->InstanciateTemplate(oFiles.Load("Edge"), "E"));
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 1u);
    EXPECT_EQ((*pTree->aTaggedElements.Get(String(("E.c" + std::to_string(kLimit - 1)).c_str())))->GetNestingLevel(),
              kLimit);
    EXPECT_EQ(CountWarnings("Trying to nest components more than 128 levels deep"), 0u);
}

TEST_F(HUDTemplateLimitsTest, RepeatedNamesGetOneMoreZeroEachInLinearTime)
{
    // The k-th repeat of a name is listed under the name and k "0"s.
    ASSERT_TRUE(oFiles.Write("Few", R"({"version": 11, "components": [
      {"name": "a", "type": 4}, {"name": "a0", "type": 2}, {"name": "a", "type": 4}, {"name": "a", "type": 4},
      {"name": "", "type": 4}, {"name": "", "type": 4}, {"name": "a", "type": 6}]})"));
    HUDTemplate* few = oFiles.Load("Few");
    EXPECT_EQ(HUDTemplateNames(few->GetElements()),
              (std::vector<std::string>{"0", "a", "00", "a0", "a00", "a000", "a0000"}));
    EXPECT_EQ(FindHUDTemplateElement(*few, "a0")->eType, HUDElement::kComponentTypeButton);
    EXPECT_EQ(FindHUDTemplateElement(*few, "a0000")->eType, HUDElement::kComponentTypeEdit);

    const uint32_t counts[2] = {2000, 8000};
    for (const uint32_t count : counts)
        EXPECT_TRUE(oFiles.Write("Many" + std::to_string(count), Repeated(count, "")));
    const auto secondsToLoad = [&](int k) {
        const uint32_t count = counts[k];
        const std::string name = "Many" + std::to_string(count);
        return Quarrion::Tests::ShortestSeconds([&] {
            HUDTemplate* loaded = oFiles.Load(name.c_str());
            ASSERT_EQ(loaded->GetElements().GetCount(), count);
            // Shortest first: the last name holds count "0"s.
            EXPECT_EQ(loaded->GetElements().GetKeyAt(count - 1)->GetLength(), count);
        });
    };
    const auto times = Quarrion::Tests::ShortestInTurns(28.0, 0.05, secondsToLoad);
    // The names themselves grow with the square of the count (sixteen times the bytes
    // here); retrying every shorter name each time grows with its cube (64 times).
    EXPECT_LT(times.fSecond, 28.0 * times.fFirst + 0.05)
        << times.fFirst << " s for 2,000, " << times.fSecond << " s for 8,000";
    // And the many names instantiate and go with their tree.
    ASSERT_TRUE(pTree->InstanciateTemplate(oFiles.Load("Many8000"), "R"));
    EXPECT_EQ(pTree->aElements.GetCount(), 8000u);
    pTree->DestroyTemplateInstance("R");
    EXPECT_EQ(pTree->aElements.GetCount(), 0u);
}

TEST_F(HUDTemplateLimitsTest, NamesPastTheirBudgetStopTheSectionWithAWarning)
{
    // The k-th repeat of the empty name takes k bytes: 8,191 of them fit in 32 MiB
    // (8,191 x 8,192 / 2 bytes), the next does not. A file of a few megabytes of such
    // records would otherwise make gigabytes of names.
    constexpr uint32_t kFitting = 8191;
    ASSERT_TRUE(oFiles.Write("Over", Repeated(kFitting + 16, "")));
    HUDTemplate* over = oFiles.Load("Over");
    ASSERT_EQ(over->GetElements().GetCount(), kFitting);
    EXPECT_EQ(over->GetElements().GetKeyAt(kFitting - 1)->GetLength(), kFitting);
    EXPECT_EQ(CountWarnings("HUD template 'Over' : component names take more than 32 MB, reading stopped at ''"), 1u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
