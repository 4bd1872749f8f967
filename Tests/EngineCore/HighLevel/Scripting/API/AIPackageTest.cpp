// The ai package through the functions every model's table gets: a script's own
// variables of every type, read and set through this.<variable>, the errors of ai.set,
// and state changes that wait for the message flush.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "ScriptPackageFixture.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Runs script bodies against two factory models, Holder and Other, and checks what the ai
// functions do to the variables of live instances. SetUp gives both models their variables before
// any instance exists. RunInHolder wraps a body in a new Holder function, puts each model on a new
// object, calls the function with Other's object as "other", and hands back the outcome as text.
// Tests needing more than text reach an instance's values through VariableOf and pOtherInstance.
// The last test builds its own models with states instead, and drives frame, handler and message
// flush by hand.
class AIPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        pHolder = NewFactoryModel("Holder", {});
        SetVariable(pHolder, "v", [](AIVariable& v) { v.SetNumberValue(3); });
        SetVariable(pHolder, "s", [](AIVariable& v) { v.SetStringValue(String("g")); });
        SetVariable(pHolder, "b", [](AIVariable& v) { v.SetBooleanValue(false); });
        // Only the type is set, so "o" starts without an object; the cases give it one and clear
        // it again with nil.
        SetVariable(pHolder, "o", [](AIVariable& v) { v.SetType(AIVariable::kTypeObject); });
        SetVariable(pHolder, "t", [](AIVariable& v) { FillTable(v, {1, 2}); });
        SetVariable(pHolder, "m", [](AIVariable& v) { FillMap(v, "k"); });
        SetVariable(pHolder, "x", [](AIVariable& v) { FillXML(v, "<a/>"); });
        pOther = NewFactoryModel("Other", {});
        SetVariable(pOther, "t", [](AIVariable& v) { FillTable(v, {5, 6}); });
        SetVariable(pOther, "m", [](AIVariable& v) { FillMap(v, "j"); });
        SetVariable(pOther, "x", [](AIVariable& v) { FillXML(v, "<b/>"); });
        // A light userdata that no object creation returned. The cases pass it where a handle is
        // expected and require the variable to keep its value.
        lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
        lua_setglobal(pStack->GetLuaState(), "noRecord");
    }

    template <typename Fill>
    static void SetVariable(AIModel* model, const char* name, Fill fill)
    {
        // The entry must be added before Get, whose result is dereferenced without a check.
        model->GetVariables().AddEmpty(String(name));
        fill(model->GetVariables().Get(String(name))->oValue);
    }
    static void FillTable(AIVariable& value, std::initializer_list<float> numbers)
    {
        // The type comes first, because the table that receives the items is fetched from the
        // value afterwards.
        value.SetType(AIVariable::kTypeTable);
        for (float number : numbers)
        {
            AIVariable item;
            item.SetNumberValue(number);
            value.GetTableValue()->Add(item);
        }
    }
    static void FillMap(AIVariable& value, const char* key)
    {
        value.SetType(AIVariable::kTypeHashtable);
        AIVariable item;
        item.SetNumberValue(2);
        value.GetHashTableValue()->Add(String(key), item);
    }
    static void FillXML(AIVariable& value, const char* text)
    {
        value.SetType(AIVariable::kTypeXML);
        // Emptied before parsing because the value may already hold a document: the XML test calls
        // this again to turn <b/> into <c/>.
        value.GetXMLValue()->GetDocument()->Empty();
        value.GetXMLValue()->GetDocument()->Parse(text, nullptr);
    }

    // Gives Holder a function "run" with body (the argument "other" is an object
    // carrying an instance of Other), runs it on a fresh instance and returns the text
    // of the global "result" it sets, or "<failed>" when the call failed.
    std::string RunInHolder(const std::string& body, AIInstance** holderOut = nullptr)
    {
        // The counter keeps names apart, so the third call defines and runs Holder.run3 and leaves
        // run1 and run2 in the model.
        const std::string name = "run" + std::to_string(++iFunctions);
        // The body leaves its answer in "result". It is copied to caseResult because the closing
        // Run assigns "result" itself.
        Script* script =
            NewSourceScript("function Holder." + name + " ( other )\n" + body + "\ncaseResult = result\nend\n");
        pHolder->GetFunctions().AddEmpty(String(name.c_str()));
        pHolder->GetFunctions().Get(String(name.c_str()))->SetScript(script);
        // Drops the local reference only after SetScript; from here the script lives by what the
        // function entry holds.
        script->Release();
        // A model registers once: a new function needs it registered again.
        pStack->UnregisterAIModel(pHolder);

        // New objects for each call mean new instances, so a value set by one body is not seen by
        // the next.
        Object* holder = NewObject();
        Object* other = NewObject();
        if (!holder || !other || !holder->CreateAIController() || !other->CreateAIController())
            return "<no object>";
        AIInstance* instance = holder->GetAIController()->AddAIInstance(pHolder);
        pOtherInstance = other->GetAIController()->AddAIInstance(pOther);
        if (!instance || !pOtherInstance)
            return "<no instance>";
        // Handed out before the call, so the caller has the instance even when the function fails,
        // but not when an object or instance could not be made.
        if (holderOut)
            *holderOut = instance;
        // Clears the answer of the previous call, so that it cannot be taken for this one's.
        lua_pushnil(pStack->GetLuaState());
        lua_setglobal(pStack->GetLuaState(), "caseResult");
        AIVariable argument;
        argument.SetObjectValue(other);
        if (!instance->CallFunction(name.c_str(), 1, &argument))
            return "<failed>";
        // tostring lets nil and booleans be compared as text: a body whose result is nil gives
        // "nil".
        return Run("result = tostring ( caseResult )");
    }

    // The model turns the name into an index and the instance gives the value at that index. An
    // unknown name gives nullptr, which the callers here do not expect, so pass only names set in
    // SetUp.
    AIVariable* VariableOf(AIInstance* instance, const char* name)
    {
        uint32_t index = 0;
        return instance->GetModel()->GetVariableIndex(String(name), index) ? instance->GetVariableAt(index) : nullptr;
    }

    AIModel* pHolder = nullptr;
    AIModel* pOther = nullptr;
    // Replaced by each RunInHolder call, so it refers to the Other instance of the latest run and
    // is null before the first.
    AIInstance* pOtherInstance = nullptr;
    // Shared by RunInHolder and the state test, which numbers its Walker models with it.
    int iFunctions = 0;
};

// A value of the wrong type, or a second argument, leaves the variable as it was, while '7'
// becomes the number 7 and 12 becomes the text "12". Results are often joined: "12false" is a map
// of size 1, the value 2 under 'j', and no key 'k', which shows that the copy replaced Holder's
// own map. "22" is a table of size 2 whose item at index 1 is 2, so assigning a table to itself
// does not empty it.
TEST_F(AIPackage, SetStoresOnlyValuesThatSuitTheVariablesType)
{
    struct Case
    {
        const char* sBody;
        const char* sResult;
    } cases[] = {
        {"this.v ( 5 ) result = this.v ( )", "5"},
        {"result = this.v ( '7' ) .. type ( this.v ( ) )", "7number"},
        {"result = this.v ( true )", "3"},
        {"result = this.v ( 1, 2 )", "3"},
        {"result = this.v ( 1, nil )", "3"},
        {"result = this.v ( noRecord )", "3"},
        {"this.setBaseVariable ( 'v', 9 ) result = this.v ( )", "9"},
        {"result = this.s ( 12 ) .. type ( this.s ( ) )", "12string"},
        {"result = this.s ( )", "g"},
        {"result = this.s ( false )", "g"},
        {"result = this.b ( true )", "true"},
        {"result = this.b ( 1 )", "false"},
        {"result = this.o ( other ) ~= nil and this.o ( ) ~= nil", "true"},
        {"this.o ( other ) this.o ( nil ) result = this.o ( )", "nil"},
        {"this.o ( other ) this.o ( 5 ) this.o ( noRecord ) result = this.o ( ) ~= nil", "true"},
        // Another instance's table is copied: later changes to it do not reach ours.
        {"local h = object.getAIVariable ( other, 'Other', 't' ) this.t ( h ) table.add ( h, 7 ) "
         "result = table.getSize ( this.t ( ) ) .. ',' .. table.getSize ( h ) .. ',' .. table.getAt ( this.t ( ), 0 )",
         "2,3,5"},
        {"this.t ( this.t ( ) ) result = table.getSize ( this.t ( ) ) .. table.getAt ( this.t ( ), 1 )", "22"},
        {"this.t ( noRecord ) this.t ( object.getAIVariable ( other, 'Other', 'm' ) ) this.t ( 1 ) "
         "result = table.getSize ( this.t ( ) )",
         "2"},
        {"local h = object.getAIVariable ( other, 'Other', 'm' ) this.m ( h ) hashtable.add ( h, 'z', 1 ) "
         "result = hashtable.getSize ( this.m ( ) ) .. hashtable.get ( this.m ( ), 'j' ) .. "
         "tostring ( hashtable.contains ( this.m ( ), 'k' ) )",
         "12false"},
        {"this.m ( object.getAIVariable ( other, 'Other', 't' ) ) result = hashtable.getKeyAt ( this.m ( ), 0 )", "k"},
        {"result = tostring ( this.getUser ( ) ) .. tostring ( this.getObject ( ) ~= nil )", "niltrue"},
        {"local ok, e = pcall ( ai.set, 'nope', 1 ) result = e", "Invalid attribute name"},
        {"local ok, e = pcall ( ai.set, nil ) result = e", "Invalid attribute name"},
        // Called from a script function the text still carries no script position.
        {"local function f ( ) ai.set ( 'nope', 1 ) end local ok, e = pcall ( f ) result = e",
         "Invalid attribute name"},
    };
    // The order of the cases does not matter: the first sets v to 5, yet later ones still find the
    // 3 from SetUp.
    for (const Case& test : cases)
        EXPECT_EQ(RunInHolder(test.sBody), test.sResult) << test.sBody;
}

// Without pcall the error leaves the function at ai.set, so "result = 2" is not reached and
// CallFunction reports failure.
TEST_F(AIPackage, SetWithAnUnknownNameEndsTheScriptFunction)
{
    EXPECT_EQ(RunInHolder("result = 1 ai.set ( 'nope', 1 ) result = 2"), "<failed>");
    // The Lua state must still run chunks after the failed call.
    EXPECT_EQ(Run("result = 1"), "1");
}

// Run executes a chunk with no instance behind it. Even 'v', a name Holder has, is refused here,
// and with a different message from that for an unknown name. The getters answer nil, and the two
// sending functions return without an error, since "result = 1" after them is reached.
TEST_F(AIPackage, SetOutsideAnyAICallIsAnInvalidReference)
{
    EXPECT_EQ(Run("local ok, e = pcall ( ai.set, 'v', 1 ) result = e"), "Invalid ai reference");
    EXPECT_EQ(Run("local function f ( ) ai.set ( 'v', 1 ) end local ok, e = pcall ( f ) result = e"),
              "Invalid ai reference");
    EXPECT_EQ(Run("result = tostring ( ai.getLinkedObject ( ) ) .. tostring ( ai.getLinkedUser ( ) )"), "nilnil");
    EXPECT_EQ(Run("ai.sendStateChange ( 'Run' ) ai.postEvent ( 1, 'onX' ) result = 1"), "1");
}

TEST_F(AIPackage, XMLValuesAreCopiesIndependentAfterwards)
{
    AIInstance* holder = nullptr;
    EXPECT_EQ(RunInHolder("this.x ( object.getAIVariable ( other, 'Other', 'x' ) ) result = 1", &holder), "1");
    ASSERT_NE(holder, nullptr);
    XMLObject* ours = VariableOf(holder, "x")->GetXMLValue();
    XMLObject* theirs = VariableOf(pOtherInstance, "x")->GetXMLValue();
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(ours->GetDocument()->RootElement(), nullptr);
    EXPECT_STREQ(ours->GetDocument()->RootElement()->name.GetBuffer(), "b");
    // Changes the source after the copy. If both variables shared one document, the next check
    // would read "c" instead of "b".
    FillXML(*VariableOf(pOtherInstance, "x"), "<c/>");
    EXPECT_STREQ(ours->GetDocument()->RootElement()->name.GetBuffer(), "b");
}

TEST_F(AIPackage, StateChangesAskedInOnEnterFrameTakeEffectAtTheFlush)
{
    // Three ways to ask for the same change: the state's name called through this, a sent state
    // change, and ai.changeState. All must wait for the flush.
    for (const char* request : {"this.Run ( )", "this.sendStateChange ( 'Run' )", "ai.changeState ( 'Run' )"})
    {
        // Each request gets its own model under a new name, so handlers and states of one round do
        // not mix with the next.
        AIModel* model = NewFactoryModel(("Walker" + std::to_string(++iFunctions)).c_str(), {});
        AddTracedState(model, "Idle");
        AddTracedState(model, "Run");
        model->SetStateAsInitial(static_cast<uint32_t>(model->GetStateIndex("Idle")));
        AddHandler(model, "onEnterFrame", std::string(request) + " _G.after = true");
        Object* object = NewObject();
        ASSERT_TRUE(object->CreateAIController());
        AIInstance* instance = object->GetAIController()->AddAIInstance(model);
        ASSERT_NE(instance, nullptr);
        // The first frame puts the instance in its initial state; the check after it makes sure
        // the request starts from Idle.
        instance->RunOneFrame();
        ASSERT_STREQ(instance->GetCurrentStateName(), "Idle");
        ASSERT_TRUE(instance->CallHandler("onEnterFrame", 0, nullptr));
        // The handler has returned and the state is still Idle: the request is only queued.
        EXPECT_STREQ(instance->GetCurrentStateName(), "Idle") << request;
        pGame->GetMessageManager()->FlushAIMessages();
        EXPECT_STREQ(instance->GetCurrentStateName(), "Run") << request;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
