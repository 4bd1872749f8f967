#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "Support/GLCallRecorder.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Prepare-draw callbacks that change the list while it runs, the grid's drawn size, and
// the first fill of a debug-draw queue.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Manager = RendererEditionManager;

class RendererEditionCallbackAndGrid : public RendererEditionFixture
{
};

// What a callback did, in order: its name; each callback's user data is its Step.
struct Step
{
    const char* pName;
    // Run once at its first call, when set.
    void (*pAction)(Manager* manager) = nullptr;
    bool bDone = false;
};
std::vector<std::string> gRan;

void RunStep(Manager* manager, void* userData)
{
    Step& step = *static_cast<Step*>(userData);
    gRan.push_back(step.pName);
    if (step.pAction && !step.bDone)
    {
        step.bDone = true;
        step.pAction(manager);
    }
}

Step gFirst{"first"};
Step gSecond{"second"};
Step gThird{"third"};
Step gNew{"new"};

TEST_F(RendererEditionCallbackAndGrid, EveryCallbackPresentAtTheStartRunsOnceAndRemovedOnesNever)
{
    const struct
    {
        const char* pCase;
        void (*pAction)(Manager* manager);
        std::vector<std::string> aFirstPass, aSecondPass;
    } cases[] = {
        // The first callback takes itself off: the next one still runs in this pass.
        {"unregisters itself",
         [](Manager* m) { m->UnregisterPrepareDrawCallback(&RunStep, &gFirst); },
         {"first", "second", "third"},
         {"second", "third"}},
        // A callback of higher priority registered during the pass waits for the next
        // one; no entry runs twice.
        {"registers a higher priority",
         [](Manager* m) { m->RegisterPrepareDrawCallback(&RunStep, &gNew, 200); },
         {"first", "second", "third"},
         {"new", "first", "second", "third"}},
        // A later entry taken off before its turn does not run.
        {"unregisters a later one",
         [](Manager* m) { m->UnregisterPrepareDrawCallback(&RunStep, &gThird); },
         {"first", "second"},
         {"first", "second"}},
        // An earlier one taken off after it ran changes nothing for the others.
        {"unregisters an earlier one",
         [](Manager* m) { m->UnregisterPrepareDrawCallback(&RunStep, &gFirst); },
         {"first", "second", "third"},
         {"second", "third"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        for (Step* step : {&gFirst, &gSecond, &gThird, &gNew})
        {
            step->pAction = nullptr;
            step->bDone = false;
        }
        // The earlier-one case acts from the second entry.
        (std::string(c.pCase) == "unregisters an earlier one" ? gSecond : gFirst).pAction = c.pAction;
        pManager->RegisterPrepareDrawCallback(&RunStep, &gFirst, 9);
        pManager->RegisterPrepareDrawCallback(&RunStep, &gSecond, 5);
        pManager->RegisterPrepareDrawCallback(&RunStep, &gThird, 1);
        gRan.clear();
        Frame();
        EXPECT_EQ(gRan, c.aFirstPass);
        gRan.clear();
        Frame();
        EXPECT_EQ(gRan, c.aSecondPass);
        for (Step* step : {&gFirst, &gSecond, &gThird, &gNew})
            pManager->UnregisterPrepareDrawCallback(&RunStep, step);
        ASSERT_EQ(pManager->GetPrepareDrawCallbacks().GetCount(), 0u);
    }
}

TEST_F(RendererEditionCallbackAndGrid, TheGridDrawsAtMostAThousandCellsEachWay)
{
    // Eight segments a cell, and four grey axis segments, each of two vertices.
    const struct
    {
        uint32_t iStored, iDrawn;
    } cases[] = {{20, 20}, {1000, 1000}, {1001, 1000}, {5000, 1000}, {0xFFFFFFFF, 1000}};
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterGrid);
    for (const auto& c : cases)
    {
        pEdition->SetGridCellCount(c.iStored);
        Quarrion::Tests::GLCallRecorder recorder;
        ASSERT_TRUE(pManager->DrawGrid(pScene));
        ASSERT_EQ(recorder.Count("glVertex3f"), 2u * (8u * c.iDrawn + 4u)) << c.iStored;
        EXPECT_EQ(pEdition->GetGridCellCount(), c.iStored);
    }
}

TEST_F(RendererEditionCallbackAndGrid, AQueueFirstFilledToItsCapTakesLinearTime)
{
    // A fresh manager each run: the queue's storage is kept from one frame to the next,
    // so only the first fill grows it.
    std::unique_ptr<Manager> manager;
    const uint32_t counts[2] = {Manager::kMaxQueuedQueries / 8, Manager::kMaxQueuedQueries};
    auto time = [&](int k) {
        const uint32_t count = counts[k];
        return Quarrion::Tests::ShortestSecondsAfter([&] { manager = std::make_unique<Manager>(); },
                                                     [&] {
                                                         for (uint32_t i = 0; i < count; ++i)
                                                             manager->QueryDraw3DLine(Vector3(), Vector3(1, 1, 1),
                                                                                      GFXColor(0xFFFFFFFF));
                                                         EXPECT_EQ(manager->Get3DQueryQueue().GetCount(), count);
                                                     });
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.05, time);
    manager.reset();
    // Eight times the records: about eight times as long when linear, 64 when each
    // growth copies the queue.
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.05) << times.fFirst << " s against " << times.fSecond << " s";
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
