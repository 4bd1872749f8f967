#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "../Game/MessageTestSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "Support/GrowthTiming.h"
#include "Support/HangWatch.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Runs one frame of the tree in a child process and tells whether it ended. A pass
// that never ends spins: it fails its test once the child has spent far more processor
// time than any frame takes, rather than holding it until the run's own limit, while a
// child that only waits for a processor on a busy machine is waited for. The child's
// work is thrown away with it.
bool FrameEndsInAChild(HUDTree* tree, float frameTime)
{
    const pid_t child = fork();
    if (child == 0)
    {
        tree->RunOneFrame(frameTime);
        _exit(0);
    }
    if (child < 0)
        return false;
    int status = 0;
    const Quarrion::Tests::HangWatch watch(child, 20.0);
    if (Quarrion::Tests::WaitWhileNotHung(watch, [&] { return waitpid(child, &status, WNOHANG) == child; }))
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Actions of the current player's tree in the message fixture's running game, built
// command by command.
class HUDActionInterpreter : public MessageFixture
{
protected:
    void SetUp() override
    {
        MessageFixture::SetUp();
        pTree = pPlayer->GetHUDTree();
        ASSERT_NE(pTree, nullptr);
    }

    // Appends one command whose arguments are numbers, booleans (as bool), strings,
    // components, actions, timers or users.
    template <typename... Args> static void Command(HUDAction* action, HUDAction::CommandType type, Args... args)
    {
        ASSERT_TRUE(action->BeginCommand(type));
        (Push(action, args), ...);
        ASSERT_TRUE(action->EndCommand());
    }
    static void Push(HUDAction* action, double number)
    {
        action->PushCommandArgument(HUDAction::kArgumentTypeNumber, Bits(float(number)));
    }
    static void Push(HUDAction* action, int number) { Push(action, double(number)); }
    static void Push(HUDAction* action, bool flag)
    {
        action->PushCommandArgument(HUDAction::kArgumentTypeBoolean, flag ? 1u : 0u);
    }
    static void Push(HUDAction* action, const char* text)
    {
        action->PushCommandArgument(HUDAction::kArgumentTypeString, text);
    }
    template <typename T> static void Push(HUDAction* action, T* pointer)
    {
        action->PushCommandArgument(static_cast<const T*>(pointer));
    }

    // Runs one step of the action as the tree's pass does; whether it finished.
    static bool Step(HUDAction* action, float frameTime)
    {
        bool finished = true;
        EXPECT_TRUE(action->RunOneFrame(frameTime, finished));
        return finished;
    }

    HUDTree* pTree = nullptr;

    // Stops the actions at once, in their order, and expects none left running.
    void StopEach(const std::vector<HUDAction*>& actions)
    {
        for (HUDAction* action : actions)
            pTree->StopAction(action, false);
        ASSERT_EQ(pTree->aRunningActions.GetCount(), 0u);
        EXPECT_FALSE(actions.front()->IsRunning());
        EXPECT_FALSE(actions.back()->IsRunning());
    }
    // The stops of 8,000 and of 64,000 actions, timed in turns: eight times the actions
    // take at most 24 times the time.
    template <typename Measure>
    void ExpectStopsGrowLinearly(bool lastCalledFirst, Measure&& secondsToStop)
    {
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.005, secondsToStop);
        const char* order = lastCalledFirst ? "last called first" : "first called first";
        RecordProperty(lastCalledFirst ? "last_called_first" : "first_called_first",
                       std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.005)
            << order << ": " << times.fFirst << " s for 8,000, " << times.fSecond << " s for 64,000";
    }
};

TEST_F(HUDActionInterpreter, SleepsWaitTheirDuration)
{
    struct Case
    {
        const char* sName;
        std::vector<int> aSleeps;
        float fFrameTime;
        int iCallsToFinish;
    };
    const Case cases[] = {
        {"500 ms at 0.125 s", {500}, 0.125f, 5},
        {"0 ms", {0}, 0.125f, 1},
        {"two 100 ms at 0.05 s", {100, 100}, 0.05f, 5},
        {"no commands", {}, 0.1f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        HUDAction* action = pTree->CreateAction(nullptr);
        for (int sleep : c.aSleeps)
            Command(action, HUDAction::kCommandTypeSleep, sleep);
        int calls = 0;
        bool finished = false;
        while (!finished && calls < 100)
        {
            finished = Step(action, c.fFrameTime);
            ++calls;
        }
        EXPECT_EQ(calls, c.iCallsToFinish);
        EXPECT_EQ(action->GetCursor(), 0u);
        EXPECT_EQ(action->fElapsedTime, 0.0f);
    }
}

TEST_F(HUDActionInterpreter, CallsStartWaitAndPassArguments)
{
    HUDAction* caller = pTree->CreateAction("caller");
    HUDAction* callee = pTree->CreateAction("callee");
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, "label");
    Command(callee, HUDAction::kCommandTypeSleep, 100);
    Command(caller, HUDAction::kCommandTypeCallAction, callee, true, 1.5, "two", false, label);
    Command(caller, HUDAction::kCommandTypeSetOpacity, label, 10);
    ASSERT_TRUE(pTree->CallAction(caller));

    // The caller starts the callee and waits for it; the callee runs in the same pass.
    pTree->RunOneFrame(0.05f);
    EXPECT_TRUE(callee->IsRunning());
    EXPECT_TRUE(caller->IsRunning());
    EXPECT_EQ(label->iOpacity, 255);
    ASSERT_EQ(callee->GetCallArgumentCount(), 4u);
    EXPECT_EQ(callee->EvalRuntime_Number(HUDAction::kRuntimeValueCallArgument0), 1.5f);
    EXPECT_STREQ(callee->EvalRuntime_String(HUDAction::kRuntimeValueCallArgument1), "two");
    EXPECT_EQ(callee->GetCallArgumentType(2), HUDAction::kArgumentTypeBoolean);
    EXPECT_EQ(callee->GetCallArgumentType(3), HUDAction::kArgumentTypePointer);
    // A pointer kept in a call argument yields nothing.
    EXPECT_EQ(callee->EvalRuntime_Pointer(HUDAction::kRuntimeValueCallArgument3).pObject, nullptr);

    pTree->RunOneFrame(0.05f);
    EXPECT_TRUE(callee->IsRunning());
    EXPECT_EQ(label->iOpacity, 255);
    // The callee ends in this pass (after the caller looked): the caller goes on after
    // its call command in the next one.
    pTree->RunOneFrame(0.05f);
    EXPECT_FALSE(callee->IsRunning());
    pTree->RunOneFrame(0.05f);
    EXPECT_EQ(label->iOpacity, 10);
    EXPECT_FALSE(caller->IsRunning());

    // Without waiting, the caller goes on at once.
    HUDAction* quick = pTree->CreateAction(nullptr);
    Command(quick, HUDAction::kCommandTypeCallAction, callee, false);
    Command(quick, HUDAction::kCommandTypeSetOpacity, label, 20);
    ASSERT_TRUE(pTree->CallAction(quick));
    pTree->RunOneFrame(0.05f);
    EXPECT_EQ(label->iOpacity, 20);
    EXPECT_FALSE(quick->IsRunning());
    EXPECT_TRUE(callee->IsRunning());
    // The second call found fewer arguments: the later slots are empty.
    EXPECT_EQ(callee->GetCallArgumentCount(), 0u);
    EXPECT_EQ(callee->GetCallArgumentType(1), HUDAction::kArgumentTypeNone);
}

TEST_F(HUDActionInterpreter, CallingARunningActionOverwritesItsArgumentsWithoutRestart)
{
    HUDAction* callee = pTree->CreateAction(nullptr);
    Command(callee, HUDAction::kCommandTypeSleep, 1000);
    ASSERT_TRUE(pTree->CallAction(callee));
    pTree->RunOneFrame(0.25f);
    float elapsed = callee->fElapsedTime;
    EXPECT_GT(elapsed, 0.0f);

    HUDAction* caller = pTree->CreateAction(nullptr);
    Command(caller, HUDAction::kCommandTypeCallAction, callee, false, 7);
    ASSERT_TRUE(pTree->CallAction(caller));
    pTree->RunOneFrame(0.25f);
    EXPECT_EQ(callee->EvalRuntime_Number(HUDAction::kRuntimeValueCallArgument0), 7.0f);
    // Not restarted: the sleep went on accumulating.
    EXPECT_EQ(callee->fElapsedTime, 0.5f);
}

TEST_F(HUDActionInterpreter, TheActionPassHonoursStopsAndRunsEachActionOnce)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    HUDAction* a = pTree->CreateAction("a");
    HUDAction* b = pTree->CreateAction("b");
    // a and b call each other without waiting and then end: each runs once a pass.
    Command(a, HUDAction::kCommandTypeCallAction, b, false);
    Command(a, HUDAction::kCommandTypeSetOpacity, label, 1);
    Command(b, HUDAction::kCommandTypeCallAction, a, false);
    Command(b, HUDAction::kCommandTypeSetOpacity, label, 2);
    ASSERT_TRUE(pTree->CallAction(a));
    ASSERT_TRUE(FrameEndsInAChild(pTree, 0.1f)) << "the action pass never ended";
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ(label->iOpacity, 2);
    EXPECT_TRUE(a->IsRunning());
    EXPECT_FALSE(b->IsRunning());
    pTree->StopAction(a, false);

    // A deferred stop, then a call before the frame: removed unrun.
    HUDAction* c = pTree->CreateAction(nullptr);
    Command(c, HUDAction::kCommandTypeSetOpacity, label, 30);
    pTree->StopAction(c, true);
    ASSERT_TRUE(pTree->CallAction(c));
    pTree->RunOneFrame(0.1f);
    EXPECT_FALSE(c->IsRunning());
    EXPECT_EQ(label->iOpacity, 2);

    // An action stopping itself runs to its next wait, then leaves.
    HUDAction* d = pTree->CreateAction(nullptr);
    Command(d, HUDAction::kCommandTypeStopAction, d);
    Command(d, HUDAction::kCommandTypeSetOpacity, label, 40);
    Command(d, HUDAction::kCommandTypeSleep, 1000);
    ASSERT_TRUE(pTree->CallAction(d));
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ(label->iOpacity, 40);
    EXPECT_FALSE(d->IsRunning());

    // An action finishing at index 0 lets the next one run in the same pass.
    HUDAction* e = pTree->CreateAction(nullptr);
    HUDAction* f = pTree->CreateAction(nullptr);
    Command(f, HUDAction::kCommandTypeSetOpacity, label, 50);
    ASSERT_TRUE(pTree->CallAction(e));
    ASSERT_TRUE(pTree->CallAction(f));
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ(label->iOpacity, 50);
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
}

// A frame's action pass over n running actions: each looked at once, and those that
// leave taken out together. Eight times the actions: about eight times the time, where
// searching the actions run so far, searching the deferred stops or closing each gap
// at the front of the list would give sixty-four.
TEST_F(HUDActionInterpreter, TheActionPassGrowsLinearlyWithTheRunningActions)
{
    enum Layout
    {
        kWaiting,   // every action sleeps: all stay
        kFinishing, // every action ends in its first step: all leave
        kStopped,   // every action has a deferred stop: all leave without running
    };
    const char* const names[] = {"waiting", "finishing", "stopped"};
    for (const Layout layout : {kWaiting, kFinishing, kStopped})
    {
        const uint32_t counts[2] = {4000, 32000};
        std::vector<HUDAction*> actions;
        const auto secondsForAFrame = [&](int k) {
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    pTree->Reset();
                    actions.clear();
                    for (uint32_t i = 0; i < counts[k]; ++i)
                    {
                        HUDAction* action = pTree->CreateAction(nullptr);
                        if (layout != kFinishing)
                            Command(action, HUDAction::kCommandTypeSleep, 1000);
                        ASSERT_TRUE(pTree->CallAction(action));
                        if (layout == kStopped)
                            pTree->StopAction(action, true);
                        actions.push_back(action);
                    }
                },
                [&] {
                    pTree->RunOneFrame(0.01f);
                    ASSERT_EQ(pTree->aRunningActions.GetCount(), layout == kWaiting ? counts[k] : 0u);
                    EXPECT_EQ(pTree->aActionsToStop.GetCount(), 0u);
                    if (layout == kWaiting)
                    {
                        EXPECT_TRUE(std::equal(actions.begin(), actions.end(), pTree->aRunningActions.begin()));
                    }
                    for (HUDAction* action : {actions.front(), actions.back()})
                        EXPECT_EQ(action->IsRunning(), layout == kWaiting);
                },
                2);
        };
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.005, secondsForAFrame);
        RecordProperty(names[layout], std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.005)
            << names[layout] << ": " << times.fFirst << " s for 4,000, " << times.fSecond << " s for 32,000";
    }
}

// The running actions that are not null slots, in their order.
std::vector<HUDAction*> ListedActions(const Array<HUDAction*>& list)
{
    std::vector<HUDAction*> listed;
    for (HUDAction* action : list)
        if (action)
            listed.push_back(action);
    return listed;
}

TEST_F(HUDActionInterpreter, AnImmediateStopCancelsTheDeferredStopPendingForTheAction)
{
    // x, a and y each set the label's opacity, then sleep. A deferred stop of a, then
    // an immediate one, then a call, all before one frame: the immediate stop took a
    // off both lists, so the call starts it anew at the end of the running list, and
    // the frame runs it, last, after x and y. A pending stop left behind would drop it
    // unrun (the opacity y's); a running slot left behind would run it between x and y.
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    HUDAction* x = pTree->CreateAction(nullptr);
    HUDAction* a = pTree->CreateAction(nullptr);
    HUDAction* y = pTree->CreateAction(nullptr);
    const std::pair<HUDAction*, int> opacities[] = {{x, 10}, {a, 20}, {y, 30}};
    for (const auto& [action, opacity] : opacities)
    {
        Command(action, HUDAction::kCommandTypeSetOpacity, label, opacity);
        Command(action, HUDAction::kCommandTypeSleep, 1000);
    }
    for (const bool runningBefore : {true, false})
    {
        SCOPED_TRACE(runningBefore ? "a running before" : "a not running before");
        for (HUDAction* action : {x, a, y})
            pTree->StopAction(action, false);
        pTree->RunOneFrame(0.01f);
        ASSERT_TRUE(pTree->CallAction(x));
        if (runningBefore)
        {
            ASSERT_TRUE(pTree->CallAction(a));
        }
        ASSERT_TRUE(pTree->CallAction(y));
        label->iOpacity = 0;

        pTree->StopAction(a, true);
        EXPECT_EQ(a->IsRunning(), runningBefore);
        pTree->StopAction(a, false);
        EXPECT_FALSE(a->IsRunning());
        EXPECT_EQ(ListedActions(pTree->aRunningActions), (std::vector<HUDAction*>{x, y}));
        EXPECT_EQ(ListedActions(pTree->aActionsToStop), (std::vector<HUDAction*>{}));
        ASSERT_TRUE(pTree->CallAction(a));
        pTree->RunOneFrame(0.01f);

        EXPECT_TRUE(a->IsRunning());
        EXPECT_EQ(label->iOpacity, 20);
        EXPECT_EQ(std::vector<HUDAction*>(pTree->aRunningActions.begin(), pTree->aRunningActions.end()),
                  (std::vector<HUDAction*>{x, y, a}));
        EXPECT_EQ(pTree->aActionsToStop.GetCount(), 0u);
    }
}

TEST_F(HUDActionInterpreter, ActionsStoppedAtOnceLeaveTheOthersRunningInTheirOrder)
{
    // Ten sleeping actions; every third stopped at once, in turn from the front, from
    // the back and from the middle: the others stay running and run in their order,
    // and a stopped one called again runs after them. Stopping all of them empties the
    // list.
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    std::vector<HUDAction*> actions;
    for (int i = 0; i < 10; ++i)
    {
        HUDAction* action = pTree->CreateAction(nullptr);
        Command(action, HUDAction::kCommandTypeSetOpacity, label, 10 + i);
        Command(action, HUDAction::kCommandTypeSleep, 1000);
        ASSERT_TRUE(pTree->CallAction(action));
        actions.push_back(action);
    }
    std::vector<HUDAction*> running = actions;
    for (const int i : {0, 9, 3, 6})
    {
        pTree->StopAction(actions[i], false);
        EXPECT_FALSE(actions[i]->IsRunning()) << i;
        running.erase(std::find(running.begin(), running.end(), actions[i]));
        EXPECT_EQ(ListedActions(pTree->aRunningActions), running) << i;
        ASSERT_GT(pTree->aRunningActions.GetCount(), 0u);
        EXPECT_NE(pTree->aRunningActions[pTree->aRunningActions.GetCount() - 1], nullptr) << i;
    }
    for (HUDAction* action : running)
        EXPECT_TRUE(action->IsRunning());
    ASSERT_TRUE(pTree->CallAction(actions[3]));
    running.push_back(actions[3]);
    label->iOpacity = 0;
    pTree->RunOneFrame(0.01f);
    EXPECT_EQ(label->iOpacity, 13);
    EXPECT_EQ(std::vector<HUDAction*>(pTree->aRunningActions.begin(), pTree->aRunningActions.end()), running);
    for (HUDAction* action : actions)
        pTree->StopAction(action, false);
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
}

// Stopping n running actions one by one at once (the hud package's stopAction): each
// knows where it is listed, so eight times the actions take about eight times as long,
// where a search of the lists from the front, or closing each gap at the front of the
// list, gives sixty-four.
TEST_F(HUDActionInterpreter, StoppingRunningActionsOneByOneGrowsLinearly)
{
    for (const bool lastCalledFirst : {true, false})
    {
        const uint32_t counts[2] = {8000, 64000};
        std::vector<HUDAction*> actions;
        const auto secondsToStop = [&](int k) {
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    pTree->Reset();
                    actions.assign(counts[k], nullptr);
                    for (HUDAction*& action : actions)
                    {
                        action = pTree->CreateAction(nullptr);
                        ASSERT_TRUE(pTree->CallAction(action));
                    }
                    if (lastCalledFirst)
                        std::reverse(actions.begin(), actions.end());
                },
                [&] { StopEach(actions); },
                2);
        };
        ExpectStopsGrowLinearly(lastCalledFirst, secondsToStop);
    }
}

// The same stops after a frame whose action pass let every other action go (each
// finished in its first step): the pass moves the ones that stay down and notes each
// one's new index, so each stop still finds its action where it is noted. A pass that
// kept the old indexes would make every stop search the list: sixty-four times the
// time for eight times the actions.
TEST_F(HUDActionInterpreter, StoppingRunningActionsOneByOneAfterAFrameGrowsLinearly)
{
    for (const bool lastCalledFirst : {true, false})
    {
        const uint32_t counts[2] = {8000, 64000};
        std::vector<HUDAction*> staying;
        const auto secondsToStop = [&](int k) {
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    pTree->Reset();
                    staying.clear();
                    for (uint32_t i = 0; i < counts[k]; ++i)
                    {
                        HUDAction* action = pTree->CreateAction(nullptr);
                        if (i % 2 == 1)
                        {
                            Command(action, HUDAction::kCommandTypeSleep, 1000);
                            staying.push_back(action);
                        }
                        ASSERT_TRUE(pTree->CallAction(action));
                    }
                    pTree->RunOneFrame(0.01f);
                    ASSERT_EQ(pTree->aRunningActions.GetCount(), counts[k] / 2);
                    ASSERT_TRUE(std::equal(staying.begin(), staying.end(), pTree->aRunningActions.begin()));
                    if (lastCalledFirst)
                        std::reverse(staying.begin(), staying.end());
                },
                [&] { StopEach(staying); },
                2);
        };
        ExpectStopsGrowLinearly(lastCalledFirst, secondsToStop);
    }
}

TEST_F(HUDActionInterpreter, TheLastEntryLeavesWithTheNullSlotsBeforeIt)
{
    // Ten actions running, or with a deferred stop each. Stopping inner ones at once
    // leaves null slots; when the last entry then goes, the nulls just before it go
    // with it, so that neither list ever ends in a null, and the others stay in order.
    struct Row
    {
        const char* pName;
        bool bDeferredStops;
        std::vector<int> aStops;
        std::vector<int> aLeft;
    };
    const Row rows[] = {
        {"running: two before the last, then the last", false, {7, 8, 9}, {0, 1, 2, 3, 4, 5, 6}},
        {"running: one apart, then the last", false, {6, 8, 9}, {0, 1, 2, 3, 4, 5, 7}},
        {"running: the last with none before it", false, {9}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"running: from the back to the middle", false, {9, 8, 7, 6}, {0, 1, 2, 3, 4, 5}},
        {"deferred: two before the last, then the last", true, {7, 8, 9}, {0, 1, 2, 3, 4, 5, 6}},
        {"deferred: the first, then the last ones", true, {0, 8, 9}, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        pTree->Reset();
        std::vector<HUDAction*> actions;
        for (int i = 0; i < 10; ++i)
        {
            HUDAction* action = pTree->CreateAction(nullptr);
            Command(action, HUDAction::kCommandTypeSleep, 1000);
            ASSERT_TRUE(pTree->CallAction(action));
            if (row.bDeferredStops)
                pTree->StopAction(action, true);
            actions.push_back(action);
        }
        Array<HUDAction*>& list = row.bDeferredStops ? pTree->aActionsToStop : pTree->aRunningActions;
        ASSERT_EQ(list.GetCount(), 10u);
        for (const int i : row.aStops)
            pTree->StopAction(actions[i], false);
        std::vector<HUDAction*> left;
        for (const int i : row.aLeft)
            left.push_back(actions[i]);
        EXPECT_EQ(ListedActions(list), left);
        ASSERT_GT(list.GetCount(), 0u);
        EXPECT_NE(list[list.GetCount() - 1], nullptr);
        // The last entry is the last action left, with nothing after it.
        EXPECT_EQ(list[list.GetCount() - 1], left.back());
    }
}

TEST_F(HUDActionInterpreter, TimersTickAndCommandsDriveThem)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    HUDTimer* timer = pTree->CreateTimer(nullptr);
    HUDAction* onTick = pTree->CreateAction(nullptr);
    Command(onTick, HUDAction::kCommandTypeSetOpacity, label, 60);
    timer->pOnTickAction = onTick;
    timer->fTickTime = 0.1f;

    HUDAction* control = pTree->CreateAction(nullptr);
    Command(control, HUDAction::kCommandTypeStartTimer, timer);
    ASSERT_TRUE(pTree->CallAction(control));
    pTree->RunOneFrame(0.05f);
    EXPECT_EQ(timer->iFlags, uint32_t(HUDTimer::kFlagRunning));
    // Its tick starts the action, which runs in the same frame.
    pTree->RunOneFrame(0.15f);
    EXPECT_EQ(label->iOpacity, 60);

    struct Case
    {
        HUDAction::CommandType eCommand;
        uint32_t iFlagsBefore;
        float fElapsedBefore;
        uint32_t iFlagsAfter;
        float fElapsedAfter;
    };
    const Case cases[] = {
        {HUDAction::kCommandTypePauseTimer, HUDTimer::kFlagRunning, 0.05f, HUDTimer::kFlagPaused, 0.05f},
        {HUDAction::kCommandTypeStartTimer, HUDTimer::kFlagPaused, 0.05f, HUDTimer::kFlagRunning, 0.05f},
        {HUDAction::kCommandTypeStartTimer, HUDTimer::kFlagRunning, 0.05f, HUDTimer::kFlagRunning, 0.0f},
        {HUDAction::kCommandTypeStopTimer, HUDTimer::kFlagRunning | HUDTimer::kFlagPaused, 0.05f, 0, 0.05f},
        {HUDAction::kCommandTypeStartTimer, 0, 0.05f, HUDTimer::kFlagRunning, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.eCommand));
        HUDAction* action = pTree->CreateAction(nullptr);
        Command(action, c.eCommand, timer);
        timer->iFlags = c.iFlagsBefore;
        timer->fElapsedTime = c.fElapsedBefore;
        EXPECT_TRUE(Step(action, 0.0f));
        EXPECT_EQ(timer->iFlags, c.iFlagsAfter);
        EXPECT_EQ(timer->fElapsedTime, c.fElapsedAfter);
    }
}

TEST_F(HUDActionInterpreter, InterpolationsFollowTheirCurveAndEndOnTheTarget)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    label->SetOpacity(0);
    HUDAction* fade = pTree->CreateAction(nullptr);
    Command(fade, HUDAction::kCommandTypeInterpolateOpacity, label, 100, HUDAction::kInterpolatorTypeLinear, 1000);
    Command(fade, HUDAction::kCommandTypeSetVisible, label, false);
    std::vector<int> seen;
    for (int call = 0; call < 4; ++call)
    {
        EXPECT_FALSE(Step(fade, 0.25f));
        seen.push_back(label->iOpacity);
    }
    EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_TRUE(label->iFlags & HUDElement::kFlagVisible);
    // The fifth call writes the target and runs on.
    EXPECT_TRUE(Step(fade, 0.25f));
    EXPECT_EQ(label->iOpacity, 100);
    EXPECT_FALSE(label->iFlags & HUDElement::kFlagVisible);

    // Power2 over two halves: a quarter of the way, then the rest.
    HUDAction* move = pTree->CreateAction(nullptr);
    label->vPosition = Vector2(-1.0f, -1.0f);
    Command(move, HUDAction::kCommandTypeInterpolatePosition, label, 100, 100, HUDAction::kInterpolatorTypePower2,
            1000);
    EXPECT_FALSE(Step(move, 0.5f));
    EXPECT_FLOAT_EQ(label->vPosition.x, -0.5f);
    EXPECT_FALSE(Step(move, 0.5f));
    EXPECT_FLOAT_EQ(label->vPosition.x, 1.0f);
    EXPECT_TRUE(Step(move, 0.5f));

    // Black to white moves red, green and blue together and keeps alpha.
    label->oBackgroundColor = GFXColor(0x000000FF);
    HUDAction* color = pTree->CreateAction(nullptr);
    Command(color, HUDAction::kCommandTypeInterpolateBackgroundColor, label, 255, 255, 255, 255,
            HUDAction::kInterpolatorTypeLinear, 1000);
    EXPECT_FALSE(Step(color, 0.5f));
    EXPECT_EQ(label->oBackgroundColor.GetRGBA(), 0x7F7F7FFFu);

    // Duration 0 writes at once; an unknown interpolator holds, then writes the target;
    // a target already reached ends at once.
    HUDAction* instant = pTree->CreateAction(nullptr);
    Command(instant, HUDAction::kCommandTypeInterpolateProgressValue, label, 200, 1, 0);
    EXPECT_TRUE(Step(instant, 0.1f));
    EXPECT_EQ(label->iProgressValue, 200);
    HUDAction* hold = pTree->CreateAction(nullptr);
    Command(hold, HUDAction::kCommandTypeInterpolateProgressValue, label, 10, 0, 200);
    EXPECT_FALSE(Step(hold, 0.1f));
    EXPECT_FALSE(Step(hold, 0.1f));
    EXPECT_EQ(label->iProgressValue, 200);
    EXPECT_TRUE(Step(hold, 0.1f));
    EXPECT_EQ(label->iProgressValue, 10);
    HUDAction* reached = pTree->CreateAction(nullptr);
    label->vSize = Vector2(0.5f, 0.25f);
    Command(reached, HUDAction::kCommandTypeInterpolateWidth, label, 25, 1, 1000);
    EXPECT_TRUE(Step(reached, 0.1f));
}

TEST_F(HUDActionInterpreter, ImmediateCommandsConvertTheirArguments)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, "l");
    HUDElement* button = pTree->CreateElement(HUDElement::kComponentTypeButton, "b");
    struct Case
    {
        double fValue;
        int iOpacity;
    };
    for (const Case& c : {Case{300, 44}, Case{127.9, 127}, Case{-1, 255}, Case{1e30, 255}})
    {
        HUDAction* action = pTree->CreateAction(nullptr);
        Command(action, HUDAction::kCommandTypeSetOpacity, label, c.fValue);
        EXPECT_TRUE(Step(action, 0.0f));
        EXPECT_EQ(label->iOpacity, c.iOpacity) << c.fValue;
    }
    HUDAction* action = pTree->CreateAction(nullptr);
    Command(action, HUDAction::kCommandTypeSetPosition, label, 50, 0);
    Command(action, HUDAction::kCommandTypeSetSize, label, 100, 50);
    Command(action, HUDAction::kCommandTypeSetLabelText, label, "hello");
    Command(action, HUDAction::kCommandTypeSetLabelText, button, "not a label");
    Command(action, HUDAction::kCommandTypeSetBorderColor, label, 1, 2, 3, 260);
    Command(action, HUDAction::kCommandTypeCopyTagToRegister, button, 2);
    Command(action, HUDAction::kCommandTypeCopyEditTextToRegister, button, 1);
    EXPECT_TRUE(Step(action, 0.0f));
    EXPECT_EQ(label->vPosition.x, 0.0f);
    EXPECT_EQ(label->vPosition.y, -1.0f);
    EXPECT_FLOAT_EQ(label->vSize.x, 2.0f);
    EXPECT_FLOAT_EQ(label->vSize.y, 1.0f);
    EXPECT_STREQ(label->sText.GetBuffer(), "hello");
    EXPECT_NE(std::string(button->sText.GetBuffer() ? button->sText.GetBuffer() : ""), "not a label");
    EXPECT_EQ(label->oBorderColor.GetRGBA(), 0x01020304u);
    EXPECT_STREQ(action->EvalRuntime_String(HUDAction::kRuntimeValueRegister2), "b");
    // The wrong type clears the register.
    EXPECT_EQ(action->GetRegister(1).eKind, HUDAction::kArgumentTypeNone);
}

TEST_F(HUDActionInterpreter, EventsReachTheUsersAIModel)
{
    AddTracedHandler(pHero, "onPing");
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    HUDAction* action = pTree->CreateAction(nullptr);
    Command(action, HUDAction::kCommandTypeSendEventToUser, pPlayer, "Hero", "onPing", 3, "x", true, label);
    EXPECT_TRUE(Step(action, 0.0f));
    oCalls.aCalls.clear();
    pManager->FlushAIMessages();
    EXPECT_EQ(oCalls.Arguments("onPing"),
              (std::vector<std::string>{"number:3 string:x boolean:true boolean:true"}));

    // Without a current game the event is dropped with a warning.
    oKernel.SetCurrentGame(nullptr);
    oRecorder.Clear();
    EXPECT_TRUE(Step(action, 0.0f));
    oKernel.SetCurrentGame(pGame);
    bool warned = false;
    for (const auto& event : oRecorder.aEvents)
        warned |= event.sName == "warning: Could not send message to ai : \"Hero\"" && event.iLogCategory == 5;
    EXPECT_TRUE(warned);
    oCalls.aCalls.clear();
    pManager->FlushAIMessages();
    EXPECT_TRUE(oCalls.Arguments("onPing").empty());

    // A model name that is no string (read as null) reaches no model and harms nothing.
    HUDAction* unnamed = pTree->CreateAction(nullptr);
    Command(unnamed, HUDAction::kCommandTypeSendEventToUser, pPlayer, 5, "onPing", 1);
    EXPECT_TRUE(Step(unnamed, 0.0f));
    oCalls.aCalls.clear();
    pManager->FlushAIMessages();
    EXPECT_TRUE(oCalls.Arguments("onPing").empty());

    // An event to an object destroyed before the action ran is dropped.
    Object* actor = NewActor({pHero});
    HUDAction* toObject = pTree->CreateAction(nullptr);
    Command(toObject, HUDAction::kCommandTypeSendEventToObject, actor, "Hero", "onPing", 1);
    ASSERT_TRUE(pGame->DestroyRuntimeObject(actor->GetID(), false, false));
    EXPECT_TRUE(Step(toObject, 0.0f));
    oCalls.aCalls.clear();
    pManager->FlushAIMessages();
    EXPECT_TRUE(oCalls.Arguments("onPing").empty());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
