// The object, group and light packages acting on real objects: identity, hierarchy,
// AI models and variables, events through the message manager, groups and lights.
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScriptPackageFixture.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;
using Strings = std::vector<std::string>;

// Runs small Lua chunks against real engine objects and compares both the text they return and the
// C++ state they leave behind. NamedObject binds an object to a Lua global, Run and Eval execute
// chunks that use that name, and the tests then read the same object through its pointer. Handlers
// called inside AI models report through the call recorder, whose entries Recorded turns into
// comparable text. Calling into an AI instance empties the handle table, so objects go into
// handlers as arguments, and named handles are bound again after message delivery.
class ObjectPackageCalls : public ScriptPackageFixture
{
protected:
    // An object with a handle of that name.
    Object* NamedObject(const char* name)
    {
        Object* object = NewObject();
        SetHandle(name, AIStack::kHandleKindObject, object);
        return object;
    }

    // The arguments of the recorded calls of that name, one text per call.
    Strings Recorded(const std::string& name) const
    {
        // Arguments are joined by one space in call order, giving texts such as "string:true
        // number:1". No matching call gives an empty list, while a call without arguments gives
        // one empty text, so the two cases stay distinct.
        Strings texts;
        for (const AICallRecorder::Call& call : oCalls.aCalls)
            if (call.sName == name)
            {
                std::string text;
                for (const std::string& argument : call.aArguments)
                    text += (text.empty() ? "" : " ") + argument;
                texts.push_back(text);
            }
        return texts;
    }

    // Records into the base fixture's recorder, which is constructed first and so can be pointed
    // to here. Entries pile up through a test, so one that checks several deliveries clears aCalls
    // between them.
    AICallRecorder oCalls{&oRecorder};
};

TEST_F(ObjectPackageCalls, KindsAndControllers)
{
    // Stays without attributes and controllers, which is what makes it answer to kTypeDummy in the
    // table below.
    Object* plain = NamedObject("plain");
    Object* lit = NamedObject("lit");
    // Attribute kinds are bits and may be combined in one call. The steps are asserted because the
    // rows about lit mean nothing if one of them failed.
    ASSERT_TRUE(lit->CreateAttributes(Object::kTypeLight | Object::kTypeShape));
    ASSERT_TRUE(lit->CreateAIController());
    ASSERT_TRUE(lit->CreateSoundController());
    (void)plain;
    struct Case
    {
        // A std::string rather than a literal, because the hash code row is put together at run
        // time from the object's ID.
        std::string sExpression;
        const char* sAnswer;
    };
    // isKindOf is true when at least one bit of the mask fits: shape + camera matches lit, which
    // has a shape but no camera. With all 31 low bits set even the plain object matches. The hash
    // code is compared inside Lua and must lie above 2147483648, so an ID with its top bit set may
    // not come back negative. Controller numbers 6 and 7 answer false even for an object that has
    // two controllers.
    const Case cases[] = {
        {"object.isKindOf ( plain, object.kTypeDummy )", "true"},
        {"object.isKindOf ( lit, object.kTypeDummy )", "false"},
        {"object.isKindOf ( lit, object.kTypeShape + object.kTypeCamera )", "true"},
        {"object.isKindOf ( lit, object.kTypeCamera )", "false"},
        {"object.isKindOf ( plain, 2147483647 )", "true"},
        {"object.isKindOf ( plain, object.kTypeShape )", "false"},
        {"object.hasController ( plain, object.kControllerTypeAny )", "false"},
        {"object.hasController ( lit, object.kControllerTypeAny )", "true"},
        {"object.hasController ( lit, object.kControllerTypeAI )", "true"},
        {"object.hasController ( lit, object.kControllerTypeSound )", "true"},
        {"object.hasController ( lit, object.kControllerTypeAnimation )", "false"},
        {"object.hasController ( lit, object.kControllerTypeDynamics )", "false"},
        {"object.hasController ( lit, object.kControllerTypeNavigation )", "false"},
        {"object.hasController ( lit, 7 )", "false"},
        {"object.hasController ( lit, 6 )", "false"},
        {"object.getHashCode ( lit ) == " + std::to_string(lit->GetID()) + " and object.getHashCode ( lit ) > 2147483648",
         "true"},
        {"object.getModelName ( plain )", ""},
        {"object.isActive ( plain )", "true"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Eval(test.sExpression), test.sAnswer) << test.sExpression;
}

TEST_F(ObjectPackageCalls, ParentsAndGroupsAreOneStructure)
{
    Object* child = NamedObject("child");
    Object* parent = NamedObject("parent");
    Object* grandparent = NamedObject("grandparent");
    // An object that has never had a child has no group attributes; the count is then 0 and the
    // lookup gives nil instead of raising an error.
    EXPECT_EQ(Eval("group.getSubObjectCount ( parent )"), "0");
    EXPECT_EQ(Eval("group.getSubObjectAt ( parent, 0 )"), "nil");
    // setParent alone has to create the group on the parent, since no attributes were made in C++.
    // Index 0 and index -1 both reach the single child. The result also fixes that the parent
    // counts as a group from then on.
    EXPECT_EQ(Run("object.setParent ( child, parent, true ) object.setParent ( parent, grandparent, false ) "
                  "result = group.getSubObjectCount ( parent ) .. ' ' .. "
                  "tostring ( object.isEqualTo ( group.getSubObjectAt ( parent, 0 ), child ) ) .. ' ' .. "
                  "tostring ( object.isEqualTo ( group.getSubObjectAt ( parent, -1 ), child ) ) .. ' ' .. "
                  "tostring ( object.isKindOf ( parent, object.kTypeGroup ) )"),
              "1 true true true");
    // Two handles on one parent: different to Lua, the same object to isEqualTo.
    EXPECT_EQ(Run("local a, b = object.getParent ( child ), object.getParent ( child ) "
                  "result = tostring ( a == b ) .. ' ' .. tostring ( object.isEqualTo ( a, b ) ) .. ' ' .. "
                  "tostring ( object.isEqualTo ( a, parent ) ) .. ' ' .. tostring ( object.isEqualTo ( nil, 5 ) )"),
              "false true true true");
    // Visibility looks up the chain; the children's flags are left alone.
    EXPECT_EQ(Run("object.setVisible ( grandparent, false ) "
                  "result = tostring ( object.isVisible ( child ) ) .. ' ' .. tostring ( object.isVisible ( grandparent ) )"),
              "false false");
    // isVisible was false for the child only because of the grandparent; its own flag must still
    // be set, or the next step could not bring it back.
    EXPECT_TRUE(child->GetFlags() & Object::kFlagVisible);
    // Showing the top object is enough to make the child visible again, because nothing below it
    // was changed when it was hidden.
    EXPECT_EQ(Run("object.setVisible ( grandparent, true ) result = tostring ( object.isVisible ( child ) )"), "true");
    // Reparenting to itself only detaches; the last child gone takes the group away.
    EXPECT_EQ(Run("object.setParent ( child, child, true ) "
                  "result = tostring ( object.getParent ( child ) ) .. ' ' .. "
                  "tostring ( object.isKindOf ( parent, object.kTypeGroup ) ) .. ' ' .. "
                  "group.getSubObjectCount ( parent )"),
              "nil false 0");
    // The C++ side of the false answer above: the attribute object itself is gone, not just empty.
    // Pointers to group attributes therefore must not be kept across a setParent that may remove
    // the last child.
    EXPECT_EQ(parent->GetGroupAttributes(), nullptr);
    EXPECT_EQ(child->GetParent(), nullptr);
    // Here the group has to be created a second time after its removal, and nil as the parent
    // detaches. The third argument is left out in both calls.
    EXPECT_EQ(Run("object.setParent ( child, parent ) object.setParent ( child, nil ) "
                  "result = tostring ( object.getParent ( child ) )"),
              "nil");
    // A cycle is refused: the grandparent stays at the top, detached from nothing.
    EXPECT_EQ(Run("object.setParent ( grandparent, parent ) result = tostring ( object.getParent ( grandparent ) )"),
              "nil");
    // Both ends of the refused link are checked, since parent still hangs under grandparent from
    // the first chunk and accepting the call would have closed a loop.
    EXPECT_EQ(grandparent->GetParent(), nullptr);
    EXPECT_EQ(parent->GetParent(), grandparent);
}

TEST_F(ObjectPackageCalls, SceneHandleOfAnObjectOutsideAnySceneIsNotNil)
{
    Object* object = NamedObject("h");
    // The precondition of the test: the object belongs to no scene, so the handle made below has
    // nothing to point at.
    ASSERT_EQ(object->GetScene(), nullptr);
    // A script cannot detect the absence of a scene by comparing with nil. The handle is kept in a
    // global so that the C++ code below can fetch it from the same Lua state.
    EXPECT_EQ(Run("hScene = object.getScene ( h ) result = type ( hScene )"), "userdata");
    lua_State* L = pStack->GetLuaState();
    lua_getglobal(L, "hScene");
    // The record is looked up while the value is still on top of the Lua stack; after the pop,
    // index -1 would mean something else. The global keeps the userdata referenced afterwards.
    const AIStack::Handle* record = AIScriptAPIHelper::GetHandleRecord(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->iKind, AIStack::kHandleKindScene);
    // The kind is valid but the pointer is null, so code that takes a scene handle has to test the
    // pointer as well as the kind.
    EXPECT_EQ(record->pPointer, nullptr);
}

TEST_F(ObjectPackageCalls, DistanceClippingSettingsAreStoredUnchecked)
{
    Object* object = NamedObject("h");
    // The 0 switches clipping on, because in Lua only nil and false count as false. The end
    // distance lies before the start and the fade time is negative, to show that the values are
    // neither ordered nor clamped.
    Run("object.enableDistanceClipping ( h, 0 ) object.setDistanceClippingThresholds ( h, 30, -2 ) "
        "object.setDistanceClippingFadeTime ( h, -1.5 )");
    EXPECT_TRUE(object->GetFlags() & Object::kFlagDistanceClipping);
    EXPECT_EQ(object->GetClippingStartDistance(), 30.0f);
    EXPECT_EQ(object->GetClippingEndDistance(), -2.0f);
    EXPECT_EQ(object->GetClippingFadeTime(), -1.5f);
    // A missing argument reads as false, so calling the function with the object alone switches
    // clipping off.
    Run("object.enableDistanceClipping ( h )");
    EXPECT_FALSE(object->GetFlags() & Object::kFlagDistanceClipping);
}

TEST_F(ObjectPackageCalls, AIModelsAndVariablesFromOutsideAnyCall)
{
    // The variables get their types and values before addAIModel creates the instance, which is
    // how the instance comes to answer with 2.5 for speed and with the other values below.
    AIModel* guard = NewFactoryModel("Guard", {}, {"speed"});
    for (const char* name : {"name", "empty", "target", "items"})
        guard->GetVariables().AddEmpty(String(name));
    guard->GetVariables().Get(String("speed"))->oValue.SetNumberValue(2.5f);
    // The length is passed explicitly because the text holds a zero byte in the middle, where a
    // plain C string would end after the first letter. The matching row compares inside Lua for
    // the same reason.
    guard->GetVariables().Get(String("name"))->oValue.SetStringValue("a\0b", 3);
    guard->GetVariables().Get(String("empty"))->oValue.SetStringValue(String(""));
    guard->GetVariables().Get(String("items"))->oValue.SetType(AIVariable::kTypeTable);
    Object* object = NamedObject("h");
    Object* target = NamedObject("other");
    guard->GetVariables().Get(String("target"))->oValue.SetObjectValue(target);
    // Adding a model twice reports success both times but leaves one instance, and an unknown
    // model reports false without changing the count. The pieces join to true, true, 1, false, 1.
    EXPECT_EQ(Run("result = tostring ( object.addAIModel ( h, 'Guard' ) ) .. tostring ( object.addAIModel ( h, 'Guard' ) ) "
                  ".. object.getAIModelCount ( h ) .. tostring ( object.addAIModel ( h, 'Nothing' ) ) .. "
                  "object.getAIModelCount ( h )"),
              "truetrue1false1");
    // No controller was created in C++ for this object, so the first addAIModel must have made it.
    EXPECT_TRUE(object->GetFlags() & Object::kFlagHasAIController);
    struct Case
    {
        const char* sExpression;
        const char* sAnswer;
    };
    // Index -1 finds the only model, and an index past the end gives an empty name rather than
    // nil. Model names are compared with their case. An unknown variable, a model that was not
    // added and an object without AI all read as nil, so a script cannot tell these apart.
    const Case cases[] = {
        {"object.getAIModelNameAt ( h, -1 )", "Guard"},
        {"object.getAIModelNameAt ( h, 1 )", ""},
        {"object.hasAIModel ( h, 'Guard' )", "true"},
        {"object.hasAIModel ( h, 'guard' )", "false"},
        {"object.getAIVariable ( h, 'Guard', 'speed' )", "2.5"},
        {"object.getAIVariable ( h, 'Guard', 'name' ) == 'a\\0b'", "true"},
        {"type ( object.getAIVariable ( h, 'Guard', 'empty' ) ) .. '|' .. object.getAIVariable ( h, 'Guard', 'empty' )",
         "string|"},
        {"object.isEqualTo ( object.getAIVariable ( h, 'Guard', 'target' ), other )", "true"},
        {"type ( object.getAIVariable ( h, 'Guard', 'items' ) )", "userdata"},
        {"object.getAIVariable ( h, 'Guard', 'missing' )", "nil"},
        {"object.getAIVariable ( h, 'Other', 'speed' )", "nil"},
        {"object.getAIVariable ( other, 'Guard', 'speed' )", "nil"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Eval(test.sExpression), test.sAnswer) << test.sExpression;
    // The handle of a table variable points at the variable's own items.
    lua_State* L = pStack->GetLuaState();
    // Kept in a global so that the record behind the handle can be examined from C++.
    Run("hItems = object.getAIVariable ( h, 'Guard', 'items' )");
    lua_getglobal(L, "hItems");
    const AIStack::Handle* record = AIScriptAPIHelper::GetHandleRecord(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->iKind, AIStack::kHandleKindTable);
    // The index is looked up in the model and then used on the instance, which works because the
    // two number their variables alike.
    uint32_t index = 0;
    ASSERT_TRUE(guard->GetVariableIndex(String("items"), index));
    // The same table, not a copy: what is done through the handle acts on the instance's variable,
    // and the handle depends on that instance's storage.
    EXPECT_EQ(record->pPointer, object->GetAIController()->GetAIInstanceAt(0)->GetVariableAt(index)->GetTableValue());
    // An object variable whose object is gone reads nil.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(target->GetID(), false, false));
    // The instance still holds the variable, but the object behind it is destroyed, so the read
    // must end in nil and not in a handle to it. The target pointer may not be used from here on.
    EXPECT_EQ(Eval("object.getAIVariable ( h, 'Guard', 'target' )"), "nil");
    // removeAIModel compares the whole resource name.
    EXPECT_EQ(Run("object.removeAIModel ( h, 'Guar' ) local before = object.getAIModelCount ( h ) "
                  "object.removeAIModel ( h, 'Guard' ) result = before .. object.getAIModelCount ( h )"),
              "10");
}

// A model in a folder whose handler runs the given Lua, on an object of its own.
class ObjectPackageInHandlers : public ObjectPackageCalls
{
protected:
    // The body sees the handler's arguments as "...". The returned instance belongs to the new
    // object's AI controller, and the listed variables start out empty.
    AIInstance* RunnerWith(const std::string& body, std::initializer_list<const char*> variables = {})
    {
        AIModel* runner = NewFactoryModel("Folder/Runner", {}, variables);
        AddHandler(runner, "onRun", body);
        Object* object = NewObject();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(object->CreateAIController());
        return object->GetAIController()->AddAIInstance(runner);
    }
};

TEST_F(ObjectPackageInHandlers, ModelsAreNamedRelativeToTheRunningModelsFolder)
{
    // Two models share the short name, one in the runner's folder and one at the root. Without the
    // second, the test could not show which of them the short name prefers.
    NewFactoryModel("Folder/Helper", {"onInit"});
    NewFactoryModel("Helper", {"onInit"});
    Object* other = NewObject();
    // Adding and asking by the short name both work from inside the handler, but removal does not
    // resolve it. The counts before and after the two removals make the difference visible.
    AIInstance* runner = RunnerWith(
        "local other = ...\n"
        "trace.call ( 'add', tostring ( object.addAIModel ( other, 'Helper' ) ), object.getAIModelCount ( other ) )\n"
        "local last = object.getAIModelCount ( other ) - 1\n"
        "trace.call ( 'name', object.getAIModelNameAt ( other, last ), tostring ( object.hasAIModel ( other, 'Helper' ) ) )\n"
        "object.removeAIModel ( other, 'Helper' )\n"
        "trace.call ( 'short', object.getAIModelCount ( other ) )\n"
        "object.removeAIModel ( other, 'Folder/Helper' )\n"
        "trace.call ( 'full', object.getAIModelCount ( other ) )\n");
    AIVariable argument;
    // The object travels as an argument because entering the instance empties the handle table, so
    // a handle bound beforehand would be of no use in the handler.
    argument.SetObjectValue(other);
    ASSERT_TRUE(runner->CallHandler("onRun", 1, &argument));
    EXPECT_EQ(Recorded("add"), Strings{"string:true number:1"});
    // The reported name is the full one, although the model was added and found by its short name.
    EXPECT_EQ(Recorded("name"), Strings{"string:Folder/Helper string:true"});
    // Still one model: removing by the short name did nothing, even in a handler of the same
    // folder.
    EXPECT_EQ(Recorded("short"), Strings{"number:1"});
    EXPECT_EQ(Recorded("full"), Strings{"number:0"});
}

TEST_F(ObjectPackageInHandlers, RemovedInstancesOutliveTheCallThatHoldsTheirVariables)
{
    // Another object's model keeps a table of three numbers.
    AIModel* store = NewFactoryModel("Folder/Store");
    store->GetVariables().AddEmpty(String("items"));
    AIVariable& items = store->GetVariables().Get(String("items"))->oValue;
    // The type is set first because this is what gives the variable a table to add to.
    items.SetType(AIVariable::kTypeTable);
    for (float value : {4.0f, 5.0f, 6.0f})
    {
        AIVariable item;
        item.SetNumberValue(value);
        items.GetTableValue()->Add(item);
    }
    Object* other = NewObject();
    ASSERT_TRUE(other->CreateAIController());
    // Added only once the table is filled, so the instance has the three numbers. The script reads
    // it as 'Store' but has to remove it as 'Folder/Store'.
    ASSERT_NE(other->GetAIController()->AddAIInstance(store), nullptr);
    // The running model copies the handle's table through its own accessor after the
    // instance that owns it was removed.
    AIInstance* runner = RunnerWith("local other = ...\n"
                                    "local t = object.getAIVariable ( other, 'Store', 'items' )\n"
                                    "object.removeAIModel ( other, 'Folder/Store' )\n"
                                    "trace.call ( 'count', object.getAIModelCount ( other ) )\n"
                                    "this.copy ( t )\n",
                                    {"copy"});
    // RunnerWith has already created the instance when the variable becomes a table in the model,
    // so the mapping is rebuilt to carry the new type over to the instance before the handler
    // runs.
    uint32_t copyIndex = 0;
    ASSERT_TRUE(runner->GetModel()->GetVariableIndex(String("copy"), copyIndex));
    runner->GetModel()->GetVariables().Get(String("copy"))->oValue.SetType(AIVariable::kTypeTable);
    runner->RebuildVariablesMapping();
    AIVariable argument;
    argument.SetObjectValue(other);
    ASSERT_TRUE(runner->CallHandler("onRun", 1, &argument));
    // To the script the removal is immediate, as the count is 0 inside the same call. Only the
    // removed instance's storage has to last until the handler returns, or this.copy would read
    // freed memory.
    EXPECT_EQ(Recorded("count"), Strings{"number:0"});
    EXPECT_EQ(other->GetAIController()->GetAIInstanceCount(), 0u);
    // Read from the runner's own variable, which must have become a full copy: the table it came
    // from went away with its instance.
    const AIVariable::Table* copy = runner->GetVariableAt(copyIndex)->GetTableValue();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetCount(), 3u);
    // Positions count from zero, so index 2 is the third number.
    EXPECT_EQ((*copy)[2].GetNumberValue(), 6.0f);
}

TEST_F(ObjectPackageCalls, EventsArriveThroughTheMessageManagersFlush)
{
    ASSERT_NE(StartUser(), nullptr);
    AIModel* receiver = NewFactoryModel("Receiver", {"onPing"});
    // Written through _G so that a later chunk can read the value as a plain global.
    AddHandler(receiver, "onBig", "_G.big = ...");
    Object* object = NamedObject("h");
    Object* other = NamedObject("other");
    ASSERT_TRUE(object->CreateAIController());
    object->GetAIController()->AddAIInstance(receiver);
    MessageManager* messages = pGame->GetMessageManager();
    // Every call into an AI instance empties the handle table: the handles are made
    // again after each frame.
    auto frame = [this, messages, object, other](float elapsed) {
        // Time is advanced before the flush, so a delayed message that comes due in this frame is
        // delivered in the same frame.
        messages->UpdateAIPendingMessages(elapsed);
        messages->FlushAIMessages();
        SetHandle("h", AIStack::kHandleKindObject, object);
        SetHandle("other", AIStack::kHandleKindObject, other);
    };
    // The form in which the recorder writes an object argument: its scene ID, a slash and its
    // object ID.
    const std::string otherText =
        "object:" + std::to_string(other->GetSceneID()) + "/" + std::to_string(other->GetID());

    // Sending only queues the event: nothing is recorded until the next frame flushes it. The
    // arguments cover several value types, and the trailing nil must arrive too instead of
    // shortening the list.
    Run("object.sendEvent ( h, 'Receiver', 'onPing', 1, true, 'text', other, nil )");
    EXPECT_TRUE(Recorded("onPing").empty());
    frame(0.016f);
    EXPECT_EQ(Recorded("onPing"), Strings{"number:1 boolean:true string:text " + otherText + " nil"});

    oCalls.aCalls.clear();
    {
        LogLines log;
        // The table argument is logged and left out while the event is still sent. The handler
        // receives two arguments, with 'after' moved up into the second place.
        Run("object.sendEvent ( h, 'Receiver', 'onPing', 1, { }, 'after' )");
        EXPECT_EQ(log.Count('e', 5, "object.sendEvent ( ) : Unsupported argument : please contact support "
                                    "(because it should be)"),
                  1u);
    }
    frame(0.016f);
    EXPECT_EQ(Recorded("onPing"), Strings{"number:1 string:after"});

    // 16777217 is 2 to the 24th plus 1, the first whole number a float cannot hold. It arrives as
    // 16777216, so whole numbers above that limit, such as large IDs, should not be sent as event
    // numbers.
    Run("object.sendEvent ( h, 'Receiver', 'onBig', 16777217 )");
    frame(0.016f);
    EXPECT_EQ(Eval("big"), "16777216");

    oCalls.aCalls.clear();
    // The delay is 0.5. After two frames 0.316 has passed and nothing may arrive; the third brings
    // the sum to 0.616 and delivers the event.
    Run("object.postEvent ( h, 0.5, 'Receiver', 'onPing', 'late' )");
    frame(0.016f);
    frame(0.3f);
    EXPECT_TRUE(Recorded("onPing").empty());
    frame(0.3f);
    EXPECT_EQ(Recorded("onPing"), Strings{"string:late"});
}

TEST_F(ObjectPackageCalls, LightRowsReadAndWriteTheLightAttribute)
{
    Object* lamp = NamedObject("lamp");
    NamedObject("plain");
    ASSERT_TRUE(lamp->CreateAttributes(Object::kTypeLight));
    ObjectLightAttributes* light = lamp->GetLightAttributes();
    // The stored type comes back to Lua as its plain number, the 2 at the start of the combined
    // answer further down.
    light->SetType(ObjectLightAttributes::kLightTypeDirectional);
    // Only the dynamic bit is set at first, so the activity tests can show that switching the
    // light on and off leaves this bit alone.
    light->SetFlags(ObjectLightAttributes::kFlagDynamic);
    struct Case
    {
        const char* sChunk;
        uint32_t iColor;
        const char* sAnswer;
    };
    // Components are stored as bytes and cut, not rounded: 0.5 * 255 is 127.5 and becomes 0x7F,
    // which reads back as 127 / 255, about 0.498. Above, 2 ends at 255 and -1 at 0, yet 200 ends
    // at 0 and not at full red. Alpha is 0xFF in the three rows.
    const Case cases[] = {
        {"light.setColor ( lamp, 1, 0.5, 0 )", 0xFF7F00FFu, "1 0.49803924560547 0"},
        {"light.setColor ( lamp, 2, -1, 0.25 )", 0xFF003FFFu, "1 0 0.24705883860588"},
        {"light.setColor ( lamp, 200, 0, 1 )", 0x0000FFFFu, "0 0 1"},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(Run(std::string(test.sChunk) + " local r, g, b = light.getColor ( lamp ) result = r .. ' ' .. g .. ' ' .. b"),
                  test.sAnswer)
            << test.sChunk;
        // The packed value is checked next to the Lua answer, with red in the highest byte and
        // alpha in the lowest. A swap of channels made alike in setter and getter would pass the
        // first check but not this one.
        EXPECT_EQ(light->GetColor().GetRGBA(), test.iColor) << test.sChunk;
    }
    EXPECT_EQ(Run("result = light.getType ( lamp ) .. tostring ( light.isDynamic ( lamp ) ) .. "
                  "tostring ( light.isActive ( lamp ) )"),
              "2truefalse");
    // 1 counts as true, and the active bit is added beside the dynamic one instead of replacing
    // it.
    Run("light.setActive ( lamp, 1 )");
    EXPECT_EQ(light->GetFlags(), uint32_t(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive));
    Run("light.setActive ( lamp, nil )");
    EXPECT_EQ(light->GetFlags(), uint32_t(ObjectLightAttributes::kFlagDynamic));
    // A plain object has no light: neutral answers.
    EXPECT_EQ(Run("light.setColor ( plain, 1, 1, 1 ) light.setActive ( plain, true ) local r, g, b = light.getColor ( plain ) "
                  "result = tostring ( light.getType ( plain ) ) .. tostring ( light.isActive ( plain ) ) .. r .. g .. b"),
              "nilfalse000");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
