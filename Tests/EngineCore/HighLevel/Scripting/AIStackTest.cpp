/*
 * Runs AI models in a game's Lua stack and checks what is called, in which order and with which
 * arguments; the last part checks the saved records of AI controllers. Models are built from Lua
 * source whose functions report to a trace table, and the recorder keeps each report in oCalls.
 * Calls enter through controller frames, through direct calls on an instance or through queued
 * messages that run when flushed. A model is registered with the stack by the first call that
 * needs it, and that call may also initialise the instance, so tests call Initialize, clear oCalls
 * or look just at the last entry.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Fakes/AICallRecorder.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Names = std::vector<std::string>;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

// The caller owns the reference that comes back in out and must release it, as NewGuard does once
// the state has its scripts.
void SetScript(Script*& out, const std::string& source)
{
    out = NewSourceScript(source);
}

// A started kernel with a current game; models are built from Lua source.
class AIRuntime : public KernelFixture
{
protected:
    // A failed assertion leaves SetUp early, so TearDown has to cope with a null pGame and with
    // empty lists.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        AICallRecorder::Register();
        ASSERT_TRUE(ProvideEmptyGameFile("Runtime"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Runtime"));
        ASSERT_NE(pGame, nullptr);
        oKernel.SetCurrentGame(pGame);
        pStack = pGame->GetAIStack();
    }
    void TearDown() override
    {
        // The reactions are lambdas that capture locals of the finished test by reference, so they
        // are dropped before the releases below could run a script. Objects go before the game
        // they were made in, and models last, because the instances on those objects were made
        // from them.
        oCalls.oReaction = nullptr;
        oCalls.oResult = nullptr;
        for (Object* object : aObjects)
            object->Release();
        oKernel.SetCurrentGame(nullptr);
        if (pGame)
            pGame->Release();
        for (AIModel* model : aModels)
            model->Release();
        KernelFixture::TearDown();
    }

    // "Guard": variables speed (number 3) and name (string "g"); handlers onInit,
    // onActivate, onEnterFrame and onHit; states Idle (initial) and Run, whose onLeave
    // fails while the global "stuck" is true.
    AIModel* NewGuard(const char* name = "Team/Guard")
    {
        AIModel* model = NewAIModel(name, {"onInit", "onActivate", "onEnterFrame", "onHit"});
        aModels.push_back(model);
        // "speed" is added first but ends up at index 1: the instances and the generated glue list
        // "name" before it. Tests that use GetVariableAt depend on this order.
        model->GetVariables().AddEmpty(String("speed"));
        model->GetVariables().Get(String("speed"))->oValue.SetNumberValue(3);
        model->GetVariables().AddEmpty(String("name"));
        model->GetVariables().Get(String("name"))->oValue.SetStringValue(String("g"));
        // The Lua name has dots where the model name has slashes, so "Team/Guard" gives sources
        // such as "function Team.Guard.Idle_onEnter ( )".
        const std::string t = model->GetLuaName().GetBuffer();
        for (const char* state : {"Idle", "Run"})
        {
            model->GetStates().AddEmpty(String(state));
            AIState* entry = model->GetStates().Get(String(state));
            std::string s = state;
            Script* scripts[3];
            SetScript(scripts[0], "function " + t + "." + s + "_onEnter ( )\n\ttrace.state(\"" + s + "_onEnter\")\nend\n");
            SetScript(scripts[1], "function " + t + "." + s + "_onLoop ( )\n\ttrace.state(\"" + s + "_onLoop\")\nend\n");
            // The trace comes before the error, so a leave that fails is recorded too.
            SetScript(scripts[2], "function " + t + "." + s + "_onLeave ( )\n\ttrace.state(\"" + s +
                                      "_onLeave\")\n\tif stuck then error(\"stuck\") end\nend\n");
            entry->SetOnEnterScript(scripts[0]);
            entry->SetOnLoopScript(scripts[1]);
            entry->SetOnLeaveScript(scripts[2]);
            for (Script* script : scripts)
                script->Release();
        }
        // The index is looked up after both states are in, so it is the final one.
        model->SetStateAsInitial(static_cast<uint32_t>(model->GetStateIndex("Idle")));
        return model;
    }

    // An active runtime object carrying an instance of the model.
    AIInstance* NewInstanceOnObject(AIModel* model)
    {
        // The fixture takes a reference of its own, which keeps the object and its controller
        // usable until TearDown even when a test removes the instance. The returned instance
        // belongs to the controller and must not be used after such a removal.
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        object->AddRef();
        aObjects.push_back(object);
        object->SetStatus(Object::kStatusActive);
        object->CreateAIController();
        return object->GetAIController()->AddAIInstance(model);
    }

    AICallRecorder oCalls{&oRecorder};
    Game* pGame = nullptr;
    AIStack* pStack = nullptr;
    // The fixture holds one reference to each entry of these two lists and gives it up in
    // TearDown; a test that makes its own model has to add it here.
    std::vector<AIModel*> aModels;
    std::vector<Object*> aObjects;
};

// The variables come first, in the order of their names and not of their adding, followed by the
// fixed functions. Passing arg.n to unpack keeps nil arguments: for a call with (1, nil) arg.n is
// 2, so both are handed on, where unpack without bounds could stop at the nil.
TEST_F(AIRuntime, GlueTextsAreTheGoldenOnes)
{
    AIModel* model = NewGuard("Folder/Enemy");
    Array<String> lines;
    AIStack::ComposeModelGlue(model, lines);
    Names texts;
    for (const String& line : lines)
        texts.push_back(line.GetBuffer());
    EXPECT_EQ(texts, (Names{
                         "Folder.Enemy.name=function(...)return ai.set(\"name\",unpack(arg,1,arg.n))end\n",
                         "Folder.Enemy.speed=function(...)return ai.set(\"speed\",unpack(arg,1,arg.n))end\n",
                         "Folder.Enemy.getObject=function()return ai.getLinkedObject()end\n",
                         "Folder.Enemy.getUser=function()return ai.getLinkedUser()end\n",
                         "Folder.Enemy.sendEvent=function(...)return ai.sendEvent(unpack(arg,1,arg.n))end\n",
                         "Folder.Enemy.postEvent=function(...)return ai.postEvent(unpack(arg,1,arg.n))end\n",
                         "Folder.Enemy.postStateChange=function(...)return ai.postStateChange(unpack(arg,1,arg.n))end\n",
                         "Folder.Enemy.sendStateChange=function(...)return ai.sendStateChange(unpack(arg,1,arg.n))end\n",
                         "Folder.Enemy.setBaseVariable=function(_a_,_b_)return ai.setBaseVariable(_a_,_b_)end\n",
                     }));
    // This glue is what makes this.Run ( ) in a script a request to change to the state "Run".
    EXPECT_STREQ(AIStack::ComposeStateGlue(AIStack::FullName(model), "Idle").GetBuffer(),
                 "Folder.Enemy.Idle=function(...)return ai.sendStateChange(\"Idle\",unpack(arg,1,arg.n))end\n");
}

// An accessor reads when called without an argument and writes when given one. Here speed starts
// at 3 and becomes 7; name takes the number 12 as the string "12", since a variable keeps its
// type; and the boolean is refused, so speed is still 7 afterwards. The final "boolean:true" is
// the result of the getObject comparison, not of speed.
TEST_F(AIRuntime, GeneratedAccessorsReadAndWriteTheInstancesVariables)
{
    AIModel* model = NewGuard();
    Script* function = NewSourceScript("function Guard.probe ( x )\n"
                                       "\tlocal before = this.speed ( )\n"
                                       "\tthis.speed ( x )\n"
                                       "\tthis.name ( 12 )\n"
                                       "\tthis.speed ( true )\n"
                                       "\ttrace.call ( \"probe\", before, this.speed ( ), this.name ( ), this.getObject ( ) ~= nil )\n"
                                       "end\n");
    model->GetFunctions().AddEmpty(String("probe"));
    model->GetFunctions().Get(String("probe"))->SetScript(function);
    function->Release();
    AIInstance* instance = NewInstanceOnObject(model);
    AIVariable x;
    x.SetNumberValue(7);
    ASSERT_TRUE(instance->CallFunction("probe", 1, &x));
    // Initialisation may have been traced before the probe, so the last entry is the one to look
    // at.
    ASSERT_FALSE(oCalls.aCalls.empty());
    EXPECT_EQ(oCalls.aCalls.back().sName, "probe");
    EXPECT_EQ(oCalls.aCalls.back().aArguments,
              (Names{"number:3", "number:7", "string:12", "boolean:true"}));
    EXPECT_FLOAT_EQ(instance->GetVariableAt(1)->GetNumberValue(), 7.0f);
    EXPECT_STREQ(instance->GetVariableAt(0)->GetStringValue().GetBuffer(), "12");
    EXPECT_EQ(oRecorder.Find("message: Registered AIModel 'Team.Guard'").size(), 1u);
}

TEST_F(AIRuntime, FramesRunInitialisationThenHandlersAndStates)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    AIController* controller = instance->GetObject()->GetAIController();

    // The first frame initialises and enters the initial state, without onEnterFrame or a state
    // loop; those begin with the second frame.
    controller->RunOneFrame(0.0f);
    EXPECT_EQ(oCalls.Names(), (Names{"onInit", "onActivate", "Idle_onEnter"}));
    oCalls.aCalls.clear();
    controller->RunOneFrame(0.0f);
    EXPECT_EQ(oCalls.Names(), (Names{"onEnterFrame", "Idle_onLoop"}));

    // The current state is entered once; a failing onLeave keeps the state.
    oCalls.aCalls.clear();
    // Asking for the state that is already current succeeds but runs neither onLeave nor onEnter.
    EXPECT_TRUE(instance->CallState("Idle", 0, nullptr));
    EXPECT_TRUE(oCalls.aCalls.empty());
    ASSERT_TRUE(pStack->RunCommand("stuck = true"));
    EXPECT_FALSE(instance->CallState("Run", 0, nullptr));
    EXPECT_STREQ(instance->GetCurrentStateName(), "Idle");
    ASSERT_TRUE(pStack->RunCommand("stuck = false"));
    EXPECT_TRUE(instance->CallState("Run", 0, nullptr));
    EXPECT_STREQ(instance->GetCurrentStateName(), "Run");
    // The first onLeave belongs to the attempt that failed, the second to the one that went
    // through; Run is entered once.
    EXPECT_EQ(oCalls.Names(), (Names{"Idle_onLeave", "Idle_onLeave", "Run_onEnter"}));
    EXPECT_FALSE(instance->CallState("Nowhere", 0, nullptr));
    // A missing handler is a failed call, nothing logged.
    oRecorder.Clear();
    EXPECT_FALSE(instance->CallHandler("onMissing", 0, nullptr));
    EXPECT_TRUE(oRecorder.Names("warning:").empty());
}

// Two frames would normally give onInit, onActivate, Idle_onEnter, onEnterFrame and Idle_onLoop.
// The two marked as empty and the one marked as custom drop out, which leaves one call from each
// frame.
TEST_F(AIRuntime, EmptyAndCustomHandlersAreSkippedForEngineEvents)
{
    AIModel* model = NewGuard();
    model->GetHandlers().Get(String("onInit"))->SetAsEmpty(true);
    model->GetHandlers().Get(String("onActivate"))->SetAsCustom(true);
    model->GetStates().Get(String("Idle"))->SetOnLoopScriptAsEmpty(true);
    AIInstance* instance = NewInstanceOnObject(model);
    instance->RunOneFrame();
    instance->RunOneFrame();
    EXPECT_EQ(oCalls.Names(), (Names{"Idle_onEnter", "onEnterFrame"}));
}

// Five arguments are pushed but the handler receives four, because the first one names the event.
// The model "Team/Guard" is reached by the last part of its name, and nothing is delivered until
// the flush.
TEST_F(AIRuntime, MessagesReachTheirHandlersWithTheirArguments)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    Object* other = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    MessageManager* messages = pGame->GetMessageManager();
    messages->PushMessageArgument("onHit");
    messages->PushMessageArgument(2.5f);
    messages->PushMessageArgument("text");
    messages->PushMessageArgument(true);
    messages->PushMessageArgument(other);
    ASSERT_TRUE(messages->SendAIMessage(instance->GetObject(), "Guard", MessageManager::kAIMessageTypeObjectEvent));
    messages->FlushAIMessages();
    ASSERT_EQ(oCalls.Names().back(), "onHit");
    EXPECT_EQ(oCalls.aCalls.back().aArguments,
              (Names{"number:2.5", "string:text", "boolean:true",
                     "object:0/" + std::to_string(other->GetID())}));
}

// Both requests made by the script are queued, so they run at the flush and in the order they were
// made, after "go" has returned. Clearing the calls in between drops what initialisation traced.
TEST_F(AIRuntime, ScriptsSendEventsAndStateChangesToTheirOwnInstance)
{
    AIModel* model = NewGuard();
    AddTracedHandler(model, "onPing", true);
    Script* function = NewSourceScript("function Guard.go ( )\n\tthis.sendEvent ( \"onPing\", 4, {} )\n"
                                       "\tthis.Run ( )\nend\n");
    model->GetFunctions().AddEmpty(String("go"));
    model->GetFunctions().Get(String("go"))->SetScript(function);
    function->Release();
    AIInstance* instance = NewInstanceOnObject(model);
    ASSERT_TRUE(instance->CallFunction("go", 0, nullptr));
    oCalls.aCalls.clear();
    pGame->GetMessageManager()->FlushAIMessages();
    EXPECT_EQ(oCalls.Names(), (Names{"onPing", "Idle_onLeave", "Run_onEnter"}));
    // The table could not travel: it was left out, with an error logged.
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (Names{"number:4"}));
    EXPECT_STREQ(instance->GetCurrentStateName(), "Run");
}

TEST_F(AIRuntime, HandlesAreNumberedPerCallAndNestedCallsKeepTheOuterFrame)
{
    // Outside a call the numbers simply go up. The handler below gets 1 again although these two
    // exist, which shows that a call starts a handle frame of its own.
    EXPECT_EQ(pStack->CreateTemporaryHandle(AIStack::kHandleKindObject, this), 1u);
    EXPECT_EQ(pStack->CreateTemporaryHandle(AIStack::kHandleKindObject, this), 2u);
    AIModel* outer = NewGuard();
    AIModel* innerModel = NewAIModel("Inner", {"onHit"});
    aModels.push_back(innerModel);
    AIInstance* instance = NewInstanceOnObject(outer);
    AIInstance* inner = NewInstanceOnObject(innerModel);
    instance->Initialize();
    inner->Initialize();
    uint32_t outerHandle = 0;
    bool innerSawItself = false;
    // probeThis keeps the global "this" under the name it is given.
    const Array<String> globals;
    // An empty path and a null table name make this a call of a global function, which leaves
    // "this" alone; the value copied is thus the one the running handler sees.
    auto probeThis = [&](const char* name) {
        AIVariable argument;
        argument.SetStringValue(String(name));
        EXPECT_TRUE(pStack->CallFunction(globals, nullptr, "probeThis", 1, &argument));
    };
    // The reaction runs while the handler is still inside its trace call, so calls made from here
    // are nested inside it. It tells the two instances apart because both models have an onHit.
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName == "onHit" && call.pInstance == instance)
        {
            outerHandle = pStack->CreateTemporaryHandle(AIStack::kHandleKindObject, this);
            probeThis("thisBeforeInner");
            inner->CallHandler("onHit", 0, nullptr);
            // Back in the outer call: its handle and "this" are as they were.
            const AIStack::Handle* handle = pStack->GetHandle(outerHandle);
            // The pointer is compared as well as the number, since a handle made in another frame
            // could carry the number 1 too.
            EXPECT_TRUE(handle && handle->pPointer == this);
            EXPECT_EQ(pStack->GetAIInstance(), instance);
            EXPECT_EQ(AIInstance::GetRunningInstance(), instance);
            probeThis("thisAfterInner");
        }
        else if (call.pInstance == inner)
        {
            innerSawItself = AIInstance::GetRunningInstance() == inner;
            probeThis("thisInInner");
        }
    };
    // Has to be defined before the handler call below, whose reaction calls it by name.
    ASSERT_TRUE(pStack->RunCommand("function probeThis ( name ) _G[name] = this end"));
    EXPECT_TRUE(instance->CallHandler("onHit", 0, nullptr));
    EXPECT_EQ(outerHandle, 1u);
    EXPECT_TRUE(innerSawItself);
    // rawequal compares the tables themselves and calls no metamethod.
    EXPECT_TRUE(pStack->RunCommand("assert(rawequal(thisBeforeInner, Team.Guard))"));
    EXPECT_TRUE(pStack->RunCommand("assert(rawequal(thisInInner, Inner))"));
    EXPECT_TRUE(pStack->RunCommand("assert(rawequal(thisAfterInner, Team.Guard))"));
}

// A handler call finds its function and sets "this" the same way whether or not its
// arguments make strings and whatever "this" held before; a raising handler fails
// either way, with "this" already set.
TEST_F(AIRuntime, HandlerCallsSetThisWhateverTheirArgumentsAndWhatThisHeld)
{
    AIModel* guard = NewGuard();
    AIModel* other = NewAIModel("Other", {"onHit"});
    aModels.push_back(other);
    AIInstance* first = NewInstanceOnObject(guard);
    AIInstance* second = NewInstanceOnObject(other);
    first->Initialize();
    second->Initialize();
    AIVariable number;
    number.SetNumberValue(2.0f);
    AIVariable text;
    text.SetStringValue(String("two"));
    // pBefore is Lua code run ahead of the call; an empty one leaves "this" as the previous call
    // set it. pRecorded is the argument as the recorder writes it.
    const struct
    {
        const char* pCase;
        const char* pBefore;
        const AIVariable* pArgument;
        const char* pRecorded;
    } rows[] = {
        {"number", "", &number, "number:2"},
        {"string", "", &text, "string:two"},
        {"this cleared", "this = nil", &number, "number:2"},
        {"this a number", "this = 5", &text, "string:two"},
        {"this a table", "this = { }", &number, "number:2"},
    };
    for (bool raising : {false, true})
    {
        // The raising handlers keep their argument in a global, then raise.
        if (raising)
        {
            // Assigning into the model tables works because both models were registered by
            // Initialize. These replacements do not trace, which is why the raising round checks
            // the global "got" instead of oCalls.
            ASSERT_TRUE(pStack->RunCommand("Team.Guard.onHit = function ( a ) got = a error ( \"no\" ) end\n"
                                           "Other.onHit = function ( a ) got = a error ( \"no\" ) end"));
        }
        // Going from the first instance to the second and back makes "this" change with each call,
        // so a value left by the call before would be noticed.
        for (const auto& row : rows)
            for (AIInstance* instance : {first, second, first})
            {
                SCOPED_TRACE(std::string(row.pCase) + (raising ? ", raising" : "") +
                             (instance == first ? ", Team.Guard" : ", Other"));
                ASSERT_TRUE(pStack->RunCommand(row.pBefore));
                ASSERT_TRUE(pStack->RunCommand("got = nil"));
                oCalls.aCalls.clear();
                EXPECT_EQ(instance->CallHandler("onHit", 1, row.pArgument), !raising);
                if (raising)
                    EXPECT_TRUE(pStack->RunCommand(row.pArgument == &text ? "assert(got == \"two\")" : "assert(got == 2)"));
                else
                {
                    ASSERT_EQ(oCalls.aCalls.size(), 1u);
                    EXPECT_EQ(oCalls.aCalls[0].aArguments, (Names{row.pRecorded}));
                    EXPECT_EQ(oCalls.aCalls[0].pInstance, instance);
                }
                EXPECT_TRUE(pStack->RunCommand(instance == first ? "assert(rawequal(this, Team.Guard))"
                                                                 : "assert(rawequal(this, Other))"));
                // The Lua global "this" outlives the call, but the stack's current instance does
                // not, even when the handler raised.
                EXPECT_EQ(pStack->GetAIInstance(), nullptr);
            }
    }
}

// Filling the list of running instances by hand stands in for sixteen calls nested in each other;
// the next one is refused before it reaches Lua.
TEST_F(AIRuntime, SeventeenthNestedCallIsRefusedAndLogged)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    instance->Initialize();
    for (uint32_t i = 0; i < AIInstance::kMaxRunningInstances; ++i)
        ASSERT_TRUE(AIInstance::PushRunningInstance(instance));
    oCalls.aCalls.clear();
    EXPECT_FALSE(instance->CallHandler("onHit", 0, nullptr));
    EXPECT_TRUE(oCalls.aCalls.empty());
    EXPECT_EQ(oRecorder.Find("warning: AI call refused : 16 AI calls are already running inside each other").size(), 1u);
    // The list is shared by all instances and not owned by the fixture, so each push needs its pop
    // or later tests would start with calls that seem to be running.
    for (uint32_t i = 0; i < AIInstance::kMaxRunningInstances; ++i)
        AIInstance::PopRunningInstance();
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
}

// The instance is removed from inside its own onEnterFrame, so it must last until that call has
// returned. It is initialised beforehand because a first frame would run onInit and not
// onEnterFrame. Afterwards just the controller is used, as the instance pointer is no longer
// valid.
TEST_F(AIRuntime, ScriptRemovingItsOwnInstanceFinishesFirst)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    AIController* controller = instance->GetObject()->GetAIController();
    instance->Initialize();
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName == "onEnterFrame")
            controller->RemoveAIInstanceAt(0);
    };
    controller->RunOneFrame(0.0f);
    // onEnterFrame ran; the removed instance entered no state loop and is gone.
    EXPECT_EQ(oCalls.Names().back(), "onEnterFrame");
    EXPECT_EQ(controller->GetAIInstanceCount(), 0u);
}

TEST_F(AIRuntime, ArgumentsOfTypesLuaDoesNotGetArePushedAsNil)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    instance->Initialize();
    // Index 1 is left as constructed, so a variable that was given no type is covered as well.
    AIVariable arguments[6];
    arguments[0].SetNumberValue(1.0f);
    arguments[2].SetType(AIVariable::kTypeTable);
    arguments[3].SetType(AIVariable::kTypeHashtable);
    arguments[4].SetType(AIVariable::kTypeXML);
    arguments[5].SetStringValue(String("last"));
    oCalls.aCalls.clear();
    ASSERT_TRUE(instance->CallHandler("onHit", 6, arguments));
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    // Each keeps its place: the string is still the sixth argument.
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (Names{"number:1", "nil", "nil", "nil", "nil", "string:last"}));
}

// Lua errors raised where the engine, not a script, called Lua: each is logged and the
// game goes on.
TEST_F(AIRuntime, ANamespaceGlobalReplacedBeforeASiblingRegistersFailsThatRegistration)
{
    // Registering the guard creates the global table "Team", which the sniper's registration would
    // share. Once a script has put 5 there, registration reports the clash and gives up; it does
    // not overwrite the script's value.
    AIModel* guard = NewGuard();
    NewInstanceOnObject(guard)->Initialize();
    ASSERT_TRUE(pStack->RunCommand("Team = 5"));
    AIModel* sniper = NewAIModel("Team/Sniper", {"onHit"});
    aModels.push_back(sniper);
    AIInstance* instance = NewInstanceOnObject(sniper);
    // Drops the messages of the guard's registration, so what is found below comes from the
    // sniper.
    oRecorder.Clear();
    EXPECT_FALSE(instance->CallHandler("onHit", 0, nullptr));
    EXPECT_FALSE(pStack->IsAIModelRegistered(sniper));
    EXPECT_EQ(oRecorder.Find("error: LUA Error ! The tables of AIModel 'Team.Sniper' cannot be made : "
                             "the global 'Team' is no longer a table")
                  .size(),
              1u)
        << testing::PrintToString(oRecorder.Names("error:"));
    EXPECT_EQ(oRecorder.Find("warning: Failed Registering AIModel 'Team.Sniper'").size(), 1u);
    // The state still runs scripts.
    EXPECT_TRUE(pStack->RunCommand("Team = nil"));
}

// With __index set, reading a global that does not exist raises; with __newindex set, creating one
// does. Registering a new model needs both steps, so it gets through only by reaching the globals
// without their metamethods.
TEST_F(AIRuntime, RaisingMetatablesOnTheGlobalsDoNotReachRegistrationOrCalls)
{
    AIModel* guard = NewGuard();
    NewInstanceOnObject(guard)->Initialize();
    for (const char* metamethod : {"__index", "__newindex"})
    {
        SCOPED_TRACE(metamethod);
        ASSERT_TRUE(pStack->RunCommand(
            (std::string("setmetatable(_G, { ") + metamethod + " = function ( ) error ( \"no\" ) end })").c_str()));
        // A sibling of a registered model and a model with a root of its own.
        const std::string suffix = metamethod + 2;
        // Skipping the two underscores in the metamethod's name gives "index" and "newindex", so
        // each round uses models with new names that still have to be registered.
        AIModel* sibling = NewAIModel(("Team/Sibling" + suffix).c_str(), {"onHit"});
        AIModel* loner = NewAIModel(("Loner" + suffix).c_str(), {"onHit"});
        aModels.push_back(sibling);
        aModels.push_back(loner);
        for (AIModel* model : {sibling, loner})
        {
            AIInstance* instance = NewInstanceOnObject(model);
            oCalls.aCalls.clear();
            EXPECT_TRUE(instance->CallHandler("onHit", 0, nullptr)) << model->GetName().GetBuffer();
            EXPECT_EQ(oCalls.Names(), (Names{"onHit"}));
            EXPECT_TRUE(pStack->IsAIModelRegistered(model));
        }
        // Without this the next round would start with a metatable still on the globals.
        ASSERT_TRUE(pStack->RunCommand("setmetatable(_G, nil)"));
    }
}

TEST_F(AIRuntime, AFinaliserThatRaisesIsLoggedByTheCollection)
{
    // newproxy ( true ) makes a userdata with a metatable of its own; Lua 5.1 runs __gc for
    // userdata but not for tables. Clearing the local leaves it unreachable, so the full
    // collection below finalises it.
    ASSERT_TRUE(pStack->RunCommand("local p = newproxy ( true )\n"
                                   "getmetatable ( p ).__gc = function ( ) error ( \"boom\" ) end\n"
                                   "p = nil"));
    oRecorder.Clear();
    pStack->CallGC(true);
    std::vector<std::string> errors = oRecorder.Names("error:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("error: LUA Error ! The garbage collection raised an error : ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
    // The state goes on: calls run and later collections are clean.
    AIModel* model = NewGuard();
    EXPECT_TRUE(NewInstanceOnObject(model)->CallHandler("onHit", 0, nullptr));
    oRecorder.Clear();
    // Lua finalises an object once, so the second collection meets no error.
    pStack->CallGC(true);
    EXPECT_TRUE(oRecorder.Names("error:").empty());
}

// The model is registered before its tables are replaced, so it is the call that meets the wrong
// value and not the registration. First the outer name holds a number, then the outer table is
// sound but the model's entry in it is a number; both end as a failed call.
TEST_F(AIRuntime, ReplacedTablesMakeCallsFailWithoutEndingTheProcess)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    instance->Initialize();
    ASSERT_TRUE(pStack->RunCommand("Team = 5"));
    EXPECT_FALSE(instance->CallHandler("onHit", 0, nullptr));
    ASSERT_TRUE(pStack->RunCommand("Team = { Guard = 7 }"));
    EXPECT_FALSE(instance->CallHandler("onHit", 0, nullptr));
}

// A handler's name may come from one buffer rewritten between calls, and a model's
// global may be replaced by any value: each call reaches the handler of the name it is
// given now, or fails and calls nothing; a model unregistered after its calls is no
// longer registered, and its next call registers it again.
TEST_F(AIRuntime, EachCallFindsItsHandlerByTheNameAndTheTableItIsGivenNow)
{
    AIModel* model = NewAIModel("Loner", {"onHit", "onHat", "onHi"});
    aModels.push_back(model);
    AIInstance* instance = NewInstanceOnObject(model);
    instance->Initialize();
    // The same address holds a different name at each call, so a lookup remembered by pointer
    // would reach the wrong handler. The names are chosen to be close: onHit and onHat differ in
    // one letter, and onHi is the start of onHit.
    char name[8];
    oCalls.aCalls.clear();
    for (const char* asked : {"onHit", "onHat", "onHat", "onHi", "onHit", "onHot", "onHi"})
    {
        std::strcpy(name, asked);
        EXPECT_EQ(instance->CallHandler(name, 0, nullptr), std::strcmp(asked, "onHot") != 0) << asked;
    }
    // Seven names are asked for and six calls are recorded; onHot has no handler, and the onHi
    // after it is found as usual.
    EXPECT_EQ(oCalls.Names(), (Names{"onHit", "onHat", "onHat", "onHi", "onHit", "onHi"}));

    // A second name for the same table, so that the last replacement can put the original back.
    ASSERT_TRUE(pStack->RunCommand("kept = Loner"));
    // The function must not be run in place of the missing table, which "called" would show.
    // Setting Loner to nil makes the call fail too: a lost table is not rebuilt by a call as long
    // as the model has not been unregistered.
    for (const char* replacement : {"Loner = function ( ) called = true end", "Loner = 5", "Loner = nil",
                                    "Loner = { onHit = 5 }", "Loner = kept"})
    {
        SCOPED_TRACE(replacement);
        ASSERT_TRUE(pStack->RunCommand(replacement));
        oCalls.aCalls.clear();
        const bool restored = std::strcmp(replacement, "Loner = kept") == 0;
        EXPECT_EQ(instance->CallHandler("onHit", 0, nullptr), restored);
        EXPECT_EQ(oCalls.Names(), restored ? Names{"onHit"} : Names{});
        EXPECT_TRUE(pStack->RunCommand("assert(called == nil)"));
    }

    pStack->UnregisterAIModel(model);
    EXPECT_FALSE(pStack->IsAIModelRegistered(model));
    EXPECT_TRUE(instance->CallHandler("onHat", 0, nullptr));
    EXPECT_TRUE(pStack->IsAIModelRegistered(model));
}

// The path lists the outer tables, then come the table that holds the function and the function's
// name, so the second call reaches Outer.Inner.Box.set and doubles 3 to 6. An empty path with a
// null table means a global function. A name that is missing at either level makes the call fail.
TEST_F(AIRuntime, FunctionsAreCalledByNameGlobalOrUnderTheirTables)
{
    ASSERT_TRUE(pStack->RunCommand("function Set(x) result = x end "
                                   "Outer = { Inner = { Box = { set = function(x) result = x * 2 end } } }"));
    Array<String> none;
    Array<String> path;
    path.Add(String("Outer"));
    path.Add(String("Inner"));
    AIVariable three;
    three.SetNumberValue(3.0f);
    lua_State* L = pStack->GetLuaState();
    // Pops the value it reads, so that the stack check at the end measures just the calls.
    auto result = [L] {
        lua_getglobal(L, "result");
        const lua_Number value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    };
    EXPECT_TRUE(pStack->CallFunction(none, nullptr, "Set", 1, &three));
    EXPECT_EQ(result(), 3.0);
    EXPECT_TRUE(pStack->CallFunction(path, "Box", "set", 1, &three));
    EXPECT_EQ(result(), 6.0);
    EXPECT_FALSE(pStack->CallFunction(path, "Missing", "set", 1, &three));
    EXPECT_FALSE(pStack->CallFunction(none, nullptr, "Missing", 0, nullptr));
    // The two failed calls must leave nothing behind on the Lua stack either.
    EXPECT_EQ(lua_gettop(L), 0);
}

// Precompiled chunks begin with byte 27 and "Lua". They are refused both as a whole string and
// when a reader function hands them over in pieces, while source text still compiles. A reader
// that ends at once gives an empty chunk, which is valid.
TEST_F(AIRuntime, ScriptsGetNoFileAccessAndNoBytecodeLoading)
{
    struct Case
    {
        const char* pCheck;
    } cases[] = {
        {"assert(dofile == nil and loadfile == nil)"},
        {"assert(loadstring('return 1')() == 1)"},
        {"local f, message = loadstring('\\27Lua\\81\\0'); assert(f == nil and message)"},
        {"local done = false; local f = load(function() if done then return nil end done = true; return '\\27LuaQ' end); assert(f == nil)"},
        {"assert(load(function() return nil end) ~= nil)"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(pStack->RunCommand(c.pCheck)) << c.pCheck;
    // A syntax error is logged once, with Lua's message.
    oRecorder.Clear();
    // Lua cannot compile this, so nothing runs and x is not assigned.
    EXPECT_FALSE(pStack->RunCommand("x = = 1"));
    EXPECT_EQ(oRecorder.Names("warning:").size(), 1u);
    EXPECT_TRUE(pStack->RunCommand(""));
}

// The instance outlives the Lua state it was registered in: its model counts as unregistered after
// Reinit, and the next call registers it in the new state.
TEST_F(AIRuntime, ReinitDropsModelsAndGlobals)
{
    AIModel* model = NewGuard();
    AIInstance* instance = NewInstanceOnObject(model);
    instance->Initialize();
    EXPECT_TRUE(pStack->IsAIModelRegistered(model));
    ASSERT_TRUE(pStack->RunCommand("kept = 1"));
    EXPECT_TRUE(pStack->Reinit());
    EXPECT_FALSE(pStack->IsAIModelRegistered(model));
    EXPECT_TRUE(pStack->RunCommand("assert(kept == nil)"));
    EXPECT_TRUE(instance->CallHandler("onHit", 0, nullptr));
    EXPECT_TRUE(pStack->IsAIModelRegistered(model));
}

// Turns controller records into byte strings and back through real files. The counter gives each
// file a name of its own, so a test can save and load several times in one folder.
class AIControllerRecords : public AIRuntime
{
protected:
    std::string Save(const AIController& controller)
    {
        std::string path = oFolder.Join("controller" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(controller.Save(file));
        // Closed before the bytes are read back, so that the file is complete.
        EXPECT_TRUE(file.Close());
        return ReadWholeFile(path);
    }
    // Returns the controller's own result and leaves the judgement to the test; only the opening
    // of the file is checked here.
    bool Load(AIController& controller, const std::string& bytes)
    {
        std::string path = oFolder.WriteFile("record" + std::to_string(iCount++), bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        return controller.Load(file);
    }
    // Writes the lowest byte first, so 5 becomes 05 00 00 00. Str puts the length of the text in
    // front of it without counting a terminator, and Section does the same with a block of bytes.
    static std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
    static std::string Str(const std::string& t) { return U32(uint32_t(t.size())) + t; }
    static std::string Section(const std::string& b) { return U32(uint32_t(b.size())) + b; }

    TemporaryFolder oFolder;
    int iCount = 0;
};

TEST_F(AIControllerRecords, CurrentVersionRoundTripsAndOldVersionsLoad)
{
    oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    AIModel* guard = NewGuard("Guard");
    AIModel* other = NewAIModel("Other", {});
    aModels.push_back(other);
    // Registered so that loading finds them by name.
    oKernel.GetResourceFactory()->AddPersistantResource(guard);
    oKernel.GetResourceFactory()->AddPersistantResource(other);

    AIController controller;
    AIInstance* first = controller.AddAIInstance(guard);
    // A controller takes one instance per model; a second one is refused with null.
    EXPECT_EQ(controller.AddAIInstance(guard), nullptr);
    controller.AddAIInstance(other);
    first->GetInitialValues().AddEmpty(String("speed"));
    first->GetInitialValues().Get(String("speed"))->SetNumberValue(9);
    const std::string record = Save(controller);
    // After the size of the whole come version 3 and the count 2, then for each instance the
    // model's name and a sized block of values. The guard's block holds one value: its name, the
    // type byte 1 and the float 9 as 00 00 10 41. The lengths given to std::string keep the zero
    // bytes, at which a plain literal would end.
    EXPECT_EQ(record, Section(std::string("\x03\x02", 2) + Str("Guard") +
                              Section(std::string("\x01", 1) + Str("speed") + std::string("\x01\0\0\x10\x41", 5)) +
                              Str("Other") + Section(std::string("\0", 1))));

    AIController loaded;
    ASSERT_TRUE(Load(loaded, record));
    ASSERT_EQ(loaded.GetAIInstanceCount(), 2u);
    // 9 is the saved initial value; the model's own default for speed is 3.
    EXPECT_FLOAT_EQ(loaded.GetAIInstanceAt(0)->GetVariableAt(1)->GetNumberValue(), 9.0f);
    EXPECT_EQ(Save(loaded), record);

    // Version 1: names only. Version 2: two blocks of values per instance.
    AIController old;
    ASSERT_TRUE(Load(old, Section(std::string("\x01\x02", 2) + Str("Guard") + Str("Other"))));
    EXPECT_EQ(old.GetAIInstanceCount(), 2u);
    EXPECT_TRUE(old.GetAIInstanceAt(0)->GetInitialValues().GetCount() == 0);
    // Loading replaces what the controller held, so the two instances from before become one. The
    // two value blocks follow each other inside one section: the first sets speed to 1, the second
    // sets name to "n", with type byte 2 for a string.
    ASSERT_TRUE(Load(old, Section(std::string("\x02\x01", 2) + Str("Guard") +
                                  Section(std::string("\x01", 1) + Str("speed") + std::string("\x01\0\0\x80\x3F", 5) +
                                          std::string("\x01", 1) + Str("name") + std::string("\x02", 1) + Str("n")))));
    ASSERT_EQ(old.GetAIInstanceCount(), 1u);
    EXPECT_FLOAT_EQ(old.GetAIInstanceAt(0)->GetVariableAt(1)->GetNumberValue(), 1.0f);
    EXPECT_STREQ(old.GetAIInstanceAt(0)->GetVariableAt(0)->GetStringValue().GetBuffer(), "n");
    // A value the model lacks stops that instance's values; a missing model leaves no
    // instance, and the next entry is still read.
    ASSERT_TRUE(Load(old, Section(std::string("\x03\x02", 2) + Str("Missing") + Section(std::string("\0", 1)) +
                                  Str("Guard") +
                                  Section(std::string("\x01", 1) + Str("gone") + std::string("\x01\0\0\x80\x3F", 5)))));
    ASSERT_EQ(old.GetAIInstanceCount(), 1u);
    EXPECT_EQ(old.GetAIInstanceAt(0)->GetInitialValues().GetCount(), 0u);
    // The models are taken out of the factory again before TearDown releases them.
    oKernel.GetResourceFactory()->RemovePersistantResource(guard);
    oKernel.GetResourceFactory()->RemovePersistantResource(other);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
