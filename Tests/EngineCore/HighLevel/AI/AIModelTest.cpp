/*
 * Drives AI models through editing, optimizing, saving and loading inside a temporary work folder.
 * A test first calls Start with the player or editor mode, then takes its models from NewModel,
 * which makes an empty one under a name, or from LoadModel, which asks the resource factory for a
 * file. Older file versions come from an embedded Python script, so a mistake shared by the
 * engine's own reader and writer cannot hide. The fixture keeps the models it hands out and
 * releases them before the kernel shuts down.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GrowthTiming.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::EngineCore
{
namespace
{
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;

// Writes AI model files of every version, independently of the engine: the layout of
// each version, field by field.
const char* const kModelWriter = R"PY(
import struct, sys
folder, name, version = sys.argv[1], sys.argv[2], int(sys.argv[3])
def s(t): return struct.pack('<I', len(t)) + t.encode()
def sec(b): return struct.pack('<I', len(b)) + b
out = s('TwX') + bytes([version])
if version >= 4: out += struct.pack('<I', 1)
if version >= 5:
    var = s('speed') + struct.pack('<I', 1) + s('how fast') + struct.pack('<f', 2.5)
    if version >= 7: var += bytes([3, 1]) + s('slider')
    tab = s('bag') + struct.pack('<I', 4) + s('')
    if version >= 6: tab += struct.pack('<I', 2) + sec(b'\x01' + struct.pack('<f', 7)) + sec(b'\x02' + s('x'))
    if version >= 7: tab += bytes([0, 0]) + s('')
    xml = s('doc') + struct.pack('<I', 7) + s('')
    if version >= 8: xml += s('<xml><a/></xml>')
    if version >= 7: xml += bytes([0, 0]) + s('')
    out += struct.pack('<I', 3) + sec(var) + sec(tab) + sec(xml)
    out += struct.pack('<I', 1) + sec(s('jump'))
    st = s('Idle') + (bytes([5]) if version >= 9 else b'')
    out += struct.pack('<I', 1) + sec(st) + s('Idle')
    out += struct.pack('<I', 2) + sec(s('onInit') + bytes([0])) + sec(s('onHit') + bytes([2]))
else:
    def var(n, t, v): return sec(s(n) + struct.pack('<I', t) + s('d') + bytes([9]) + v)
    out += struct.pack('<I', 2) + var('speed', 1, struct.pack('<f', 2.5)) + var('label', 2, s('hi'))
    out += struct.pack('<I', 1) + sec(s('jump') + bytes([0]) + (s('old') if version == 1 else b''))
    out += struct.pack('<I', 1) + sec(s('Idle') + (s('a') + s('b') + s('c') + s('d') if version == 1 else b'')) + s('Idle')
    out += struct.pack('<I', 2) + var('flag', 3, bytes([1])) + var('speed', 1, struct.pack('<f', 9))
    out += struct.pack('<I', 1) + sec(s('meta') + (s('old') if version == 1 else b''))
    def handler(n, f): return sec(s(n) + (s('old') if version == 1 else b'') + (bytes([f]) if version >= 3 else b''))
    out += struct.pack('<I', 2) + handler('onInit', 0) + handler('onHit', 2)
open(folder + '/Resources/AIModels/' + name + '.aim', 'wb').write(out)
)PY";

// Walks the table by index, so the result shows the order of the keys as well as which ones are
// there.
std::vector<std::string> Keys(const AIModel::Handlers& table)
{
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.push_back(table.GetKeyAt(i)->GetBuffer());
    return keys;
}

class AIModelTest : public testing::Test
{
protected:
    // Must run before a test touches a model, since NewModel and LoadModel need a running kernel.
    // The folders are made here because the Python writers open their output directly and would
    // fail on a missing directory.
    void Start(Kernel::Mode mode)
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(mode));
        Kernel::GetInstance()->SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        std::filesystem::create_directories(oFolder.Join("Resources/AIModels"));
        std::filesystem::create_directories(oFolder.Join("Resources/Scripts"));
    }
    void TearDown() override
    {
        // The models go first, while the kernel and its resource factory are still up.
        for (AIModel* model : aModels)
            model->Release();
        Kernel::GetInstance()->Shutdown();
    }
    // Makes a model without reading a file; a test that wants the file's contents calls Load on it
    // afterwards. The fixture owns the reference, so a test must not release the model itself.
    AIModel* NewModel(const char* name)
    {
        AIModel* model = nullptr;
        EXPECT_TRUE(AIModel::Create(&model));
        model->SetName(String(name));
        aModels.push_back(model);
        return model;
    }
    // Goes through the factory by type and name, which makes the static cast sound. The result can
    // be null, and only a real model is kept for TearDown to release.
    AIModel* LoadModel(const char* name)
    {
        AIModel* model = static_cast<AIModel*>(
            Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeAIModel, String(name)));
        if (model)
            aModels.push_back(model);
        return model;
    }
    bool HasScript(const char* name)
    {
        return Kernel::GetInstance()->GetResourceFactory()->SearchResource(Resource::kTypeScript, String(name)) !=
               nullptr;
    }

    TemporaryFolder oFolder;
    // Each entry stands for one Release in TearDown.
    std::vector<AIModel*> aModels;
};

// The last slash splits the name: "Folder/Sub/Enemy" gives the Lua name "Enemy" and the single
// namespace "Folder/Sub", not two namespaces. A name without a slash has no namespace, whereas
// "/Enemy" has one that is empty, and "Folder/" keeps its namespace but has an empty Lua name.
TEST_F(AIModelTest, LuaNameAndNamespaceComeFromTheResourceName)
{
    Start(Kernel::kModePlayer);
    struct Case
    {
        const char* pName;
        const char* pLuaName;
        std::vector<std::string> aNamespaces;
    } cases[] = {
        {"Enemy", "Enemy", {}},
        {"Folder/Sub/Enemy", "Enemy", {"Folder/Sub"}},
        {"Folder/", "", {"Folder"}},
        {"/Enemy", "Enemy", {""}},
        {"", "", {}},
    };
    for (const Case& c : cases)
    {
        AIModel* model = NewModel(c.pName);
        EXPECT_STREQ(model->GetLuaName().GetBuffer(), c.pLuaName) << c.pName;
        std::vector<std::string> namespaces;
        for (const String& space : model->GetNamespaces())
            namespaces.push_back(space.GetBuffer());
        EXPECT_EQ(namespaces, c.aNamespaces) << c.pName;
    }
    // Names of built-in handlers are refused for custom ones. The comparison minds case, so
    // "oninit" passes where "onInit" does not, and an empty name passes this check too.
    EXPECT_FALSE(AIModel::IsValidCustomHandlerName(String("onInit")));
    EXPECT_TRUE(AIModel::IsValidCustomHandlerName(String("oninit")));
    EXPECT_TRUE(AIModel::IsValidCustomHandlerName(String("")));
    EXPECT_FALSE(AIModel::IsValidCustomHandlerName(String("onApplicationWillQuit")));
}

TEST_F(AIModelTest, EditingMakesOneScriptPerMemberPartUnderItsGeneratedName)
{
    Start(Kernel::kModeEditor);
    AIModel* model = NewModel("Hero");
    // A refused member must leave nothing behind, so the next line looks for a script named with
    // the bare prefix and no member name.
    EXPECT_FALSE(model->AddFunction(String(""), String("me"), String("")));
    EXPECT_FALSE(HasScript("Hero_Function_"));
    EXPECT_TRUE(model->AddFunction(String("jump"), String("me"), String("\tx = 1\n")));
    EXPECT_TRUE(model->AddHandler(String("onHit"), String("nDamage"), true, String("me"), String("")));
    EXPECT_TRUE(model->AddState(String("Idle"), String("me"), String(""), String("\ty = 2\n"), String("")));
    Script* first = model->GetHandlers().Get(String("onHit"))->GetScript();
    // Adding a name a second time is refused and changes nothing: the first script stays in place,
    // and the handler stays custom although this call passes false.
    EXPECT_FALSE(model->AddHandler(String("onHit"), String(""), false, String("other"), String("")));
    EXPECT_EQ(model->GetHandlers().Get(String("onHit"))->GetScript(), first);
    EXPECT_TRUE(model->GetHandlers().Get(String("onHit"))->IsCustom());
    EXPECT_TRUE(model->HasBeenModified());

    Array<ResourceRef> scripts;
    EXPECT_TRUE(model->SearchReferencedResources(Resource::kTypeScript, scripts, false, false));
    std::vector<std::string> names;
    for (const ResourceRef& ref : scripts)
        names.push_back(ref.sName.GetBuffer());
    // The scripts come grouped as states, then functions, then handlers, whatever order the
    // members were added in: here the state was added last and is listed first. Within a state the
    // order is enter, loop, leave.
    EXPECT_EQ(names, (std::vector<std::string>{"Hero_State_Idle_onEnter", "Hero_State_Idle_onLoop",
                                               "Hero_State_Idle_onLeave", "Hero_Function_jump",
                                               "Hero_Handler_onHit"}));
    // The search reports false when the model refers to nothing of the type asked for.
    EXPECT_FALSE(model->SearchReferencedResources(Resource::kTypeMesh, scripts, false, false));
    // The skeleton's head names the model and the member.
    String head;
    EXPECT_TRUE(first->FindFunctionName(head));
    // The name found leaves out the model: a head that reads Hero.onHit gives onHit.
    EXPECT_STREQ(head.GetBuffer(), "onHit");
    Script::Names parameters;
    EXPECT_TRUE(first->FindFunctionParameters(parameters));
    EXPECT_STREQ(parameters[0].GetBuffer(), "nDamage");
    // Adding the function has already written its script to disk, though the model itself has not
    // been saved.
    EXPECT_TRUE(std::filesystem::exists(oFolder.Join("Resources/Scripts/Hero_Function_jump.lua")));

    // Optimize marks exactly the empty bodies.
    model->Optimize();
    const AIState* idle = model->GetState("Idle");
    // Idle was added with a body for onLoop alone, so the enter and leave flags are set and the
    // loop flag is not.
    EXPECT_EQ(idle->GetFlags(), AIState::kFlagOnEnterEmpty | AIState::kFlagOnLeaveEmpty);
    EXPECT_TRUE(model->GetHandler("onHit")->IsEmpty());
    // This text has a statement but no closing end, and it must still count as not empty.
    model->GetHandlers().Get(String("onHit"))->GetScript()->SetSourceText(String("function Hero.onHit ( )\n\tx = 1\n"));
    idle->GetOnLeaveScript()->SetSourceText(String("function Hero.Idle_onLeave ( )\n\tz = 1\nend"));
    // A state with no onEnter script at all counts as empty there, just like one with an empty
    // body. With onLeave now holding a statement, the second Optimize has to clear one flag and
    // keep the other, so it must work the flags out afresh instead of adding to the old ones.
    model->GetStates().Get(String("Idle"))->SetOnEnterScript(nullptr);
    model->Optimize();
    EXPECT_FALSE(model->GetHandler("onHit")->IsEmpty());
    EXPECT_EQ(model->GetState("Idle")->GetFlags(), AIState::kFlagOnEnterEmpty);
}

TEST_F(AIModelTest, RemovalsAndInitialStateFollowTheirModifiedRules)
{
    Start(Kernel::kModePlayer);
    AIModel* model = NewModel("Plain");
    model->GetStates().AddEmpty(String("Idle"));
    model->GetStates().AddEmpty(String("Run"));
    // Adding states may have marked the model as modified, so without this the checks below could
    // not tell which call set the flag.
    model->RemoveFlags(Resource::kFlagModified);
    model->SetStateAsInitial(1);
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "Idle");
    EXPECT_FALSE(model->HasBeenModified());
    // Index 7 is past the two states, so nothing is removed, yet the call still marks the model as
    // modified.
    model->RemoveStateAt(7);
    EXPECT_EQ(model->GetStates().GetCount(), 2u);
    EXPECT_TRUE(model->HasBeenModified());
    // The initial state is kept by name, and removing the state of that name does not clear it.
    // Code that looks the name up must expect to find no such state.
    model->RemoveState(String("Idle"));
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "Idle");
}

// Saves a model that holds each kind of variable value, loads it into a second model and saves
// again. Comparing the bytes of the two files catches a field that is written but not read back,
// even one that has no check of its own here.
TEST_F(AIModelTest, CurrentVersionSavesLoadsAndSavesTheSameBytes)
{
    // Editor mode: the members' scripts carry their source, which saving judges.
    Start(Kernel::kModeEditor);
    AIModel* model = NewModel("Full");
    model->SetAutoDisableWhenObjectInvisible(true);
    for (const char* name : {"speed", "label", "alive", "bag", "target", "dict", "doc"})
        model->GetVariables().AddEmpty(String(name));
    // Looks the index up by name because the table is ordered by key, not by insertion: "speed" is
    // added first, but "alive" sorts before it and takes index 0.
    auto index = [&](const char* name) {
        uint32_t i = 0;
        model->GetVariableIndex(String(name), i);
        return i;
    };
    model->SetVariableNumberInitValue(index("speed"), 2.5f);
    model->SetVariableDescription(index("speed"), String("how fast"));
    model->SetVariableDesignerViewType(index("speed"), 3);
    model->SetVariableExposedToDesigners(index("speed"), false);
    model->SetVariableDesignerViewParams(index("speed"), String("0;10"));
    model->SetVariableStringInitValue(index("label"), String("hello"));
    model->SetVariableBooleanInitValue(index("alive"), true);
    AIVariable::Table items;
    items.AddEmpty(2, true);
    items[0].SetNumberValue(1);
    items[1].SetStringValue(String("two"));
    model->SetVariableTableInitValue(index("bag"), &items);
    // The value setters above give a variable its type along with its value. These two get no
    // initial value, so their type has to be set outright.
    model->SetVariableType(index("target"), AIVariable::kTypeObject);
    model->SetVariableType(index("dict"), AIVariable::kTypeHashtable);
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<xml><a b=\"1\"/></xml>"));
    model->SetVariableXMLObjectInitValue(index("doc"), &xml);
    ASSERT_TRUE(model->AddFunction(String("jump"), String("me"), String("")));
    ASSERT_TRUE(model->AddState(String("Idle"), String("me"), String(""), String("\tx = 1\n"), String("")));
    model->SetStateAsInitial(0);
    ASSERT_TRUE(model->AddHandler(String("onHit"), String(""), true, String("me"), String("")));
    ASSERT_TRUE(model->Save());
    EXPECT_FALSE(model->HasBeenModified());
    const std::string first = ReadWholeFile(oFolder.Join("Resources/AIModels/Full.aim"));

    // A second model of the same name starts out empty, so what is checked below can only come
    // from the file.
    AIModel* loaded = NewModel("Full");
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(loaded->GetModelFlags(), 1u);
    EXPECT_STREQ(loaded->GetInitialStateName().GetBuffer(), "Idle");
    const AIVariableTemplate* speed = loaded->GetVariables().Get(String("speed"));
    EXPECT_FLOAT_EQ(speed->oValue.GetNumberValue(), 2.5f);
    EXPECT_EQ(speed->iDesignerViewType, 3u);
    EXPECT_EQ(speed->iDesignerFlags, AIVariableTemplate::kDesignerFlagHidden);
    EXPECT_EQ(loaded->GetVariables().Get(String("bag"))->oValue.GetTableValue()->GetCount(), 2u);
    // No one called Optimize here: Save itself found the handler's body empty and stored that
    // beside the custom flag. The same goes for the state below, whose onLoop alone has a
    // statement.
    EXPECT_EQ(loaded->GetHandler("onHit")->GetFlags(), AIHandler::kFlagCustom | AIHandler::kFlagEmpty);
    EXPECT_EQ(loaded->GetState("Idle")->GetFlags(), AIState::kFlagOnEnterEmpty | AIState::kFlagOnLeaveEmpty);
    ASSERT_TRUE(loaded->Save());
    EXPECT_EQ(ReadWholeFile(oFolder.Join("Resources/AIModels/Full.aim")), first);
}

TEST_F(AIModelTest, EveryOlderVersionLoadsWithItsDefaults)
{
    Start(Kernel::kModePlayer);
    // The writer script adds fields step by step: a flag byte for handlers at version 3, model
    // flags at 4, new variable records at 5, table items at 6, designer data at 7, XML text at 8
    // and state flags at 9. Version 10 is written like 9 apart from its version byte. A model read
    // from before a step must show the zero or empty default for that field.
    for (int version = 1; version <= 10; ++version)
    {
        // One name per version, V1 to V10, keeps both the files and the factory's resources apart.
        std::string name = "V" + std::to_string(version);
        ASSERT_TRUE(RunPython(oFolder, kModelWriter, {oFolder.GetPath().string(), name, std::to_string(version)}));
        AIModel* model = LoadModel(name.c_str());
        ASSERT_NE(model, nullptr) << version;
        // Adds the version to the message of any failure further down in this turn of the loop.
        SCOPED_TRACE(version);
        EXPECT_FALSE(model->HasBeenModified());
        EXPECT_EQ(model->GetModelFlags(), version >= 4 ? 1u : 0u);
        EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "Idle");
        // Files before version 5 hold two blocks of variables, and speed stands in both, as 2.5 in
        // the first and 9 in the second. Both blocks end up in the one table, where 2.5 has to
        // survive.
        const AIVariableTemplate* speed = model->GetVariables().Get(String("speed"));
        ASSERT_NE(speed, nullptr);
        // The first of two variables of the same name wins.
        EXPECT_FLOAT_EQ(speed->oValue.GetNumberValue(), 2.5f);
        EXPECT_EQ(speed->iDesignerViewType, version >= 7 ? 3u : 0u);
        if (version >= 5)
        {
            // A version 5 record gives only the type, so the table exists but is empty. From
            // version 6 the writer adds two items, the number 7 and the text "x".
            EXPECT_EQ(model->GetVariables().Get(String("bag"))->oValue.GetTableValue()->GetCount(),
                      version >= 6 ? 2u : 0u);
            XMLObject* doc = model->GetVariables().Get(String("doc"))->oValue.GetXMLValue();
            // The variable has a document in each of these versions, but only from version 8 does
            // the file carry the text that puts an "a" element in it.
            EXPECT_EQ(doc->GetDocument()->Find("a") != nullptr, version >= 8);
            EXPECT_EQ(model->GetState("Idle")->GetFlags(), version >= 9 ? 5u : 0u);
            // The writer puts onInit before onHit; the table returns them sorted by key.
            EXPECT_EQ(Keys(model->GetHandlers()), (std::vector<std::string>{"onHit", "onInit"}));
            EXPECT_EQ(model->GetHandler("onHit")->GetFlags(), AIHandler::kFlagCustom);
            EXPECT_TRUE(model->GetFunctions().Get(String("jump")) != nullptr);
        }
        else
        {
            EXPECT_STREQ(model->GetVariables().Get(String("label"))->oValue.GetStringValue().GetBuffer(), "hi");
            EXPECT_TRUE(model->GetVariables().Get(String("flag"))->oValue.GetBooleanValue());
            // In the old layout "meta" stands in a block of its own, apart from "jump", and
            // loading merges the two blocks into the functions.
            EXPECT_TRUE(model->GetFunctions().Get(String("jump")) && model->GetFunctions().Get(String("meta")));
            // Old files name their scripts the old way.
            EXPECT_NE(Kernel::GetInstance()->GetResourceFactory()->SearchResource(
                          Resource::kTypeScript, String((name + "_MetaHandler_onHit").c_str())),
                      nullptr);
            // Versions 1 and 2 flag by the name rule; later ones store the byte.
            EXPECT_EQ(model->GetHandler("onInit")->GetFlags(), 0u);
            EXPECT_EQ(model->GetHandler("onHit")->GetFlags(), AIHandler::kFlagCustom);
        }
    }
    // The player never rewrites an old file.
    EXPECT_EQ(ReadWholeFile(oFolder.Join("Resources/AIModels/V3.aim")).substr(7, 1), std::string(1, '\x03'));
}

TEST_F(AIModelTest, CountsPastTheFileAreRefused)
{
    Start(Kernel::kModePlayer);
    // The parts are the length 3, "TwX" and the version byte 9 at offset 7, then zero model flags,
    // then a variable count of 0x0FFFFFFF, or 268435455, with nothing after it. A loader that
    // believed the count would try to make room for that many variables. The explicit lengths 8, 4
    // and 4 are needed because a plain C string would end at the first zero byte.
    std::string file = std::string("\x03\0\0\0TwX\x09", 8) + std::string("\0\0\0\0", 4) + std::string("\xFF\xFF\xFF\x0F", 4);
    oFolder.WriteFile("Resources/AIModels/Bad.aim", file);
    AIModel* model = LoadModel("Bad");
    // The factory still hands out a model for the bad file; it just has no variables.
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetVariableCount(), 0u);
}

// A version-10 model of count number variables named v000000, v000001... (each of
// value its number), listed in ascending or descending order, then the first again
// with another value, and no other member.
const char* const kManyVariablesWriter = R"PY(
import struct, sys
folder, name, count, order = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def s(t): return struct.pack('<I', len(t)) + t.encode()
def var(i, value): return s('v%06d' % i) + struct.pack('<I', 1) + s('') + struct.pack('<f', value) + bytes([0, 0]) + s('')
indexes = list(range(count)) if order == 'up' else list(reversed(range(count)))
records = [var(i, i) for i in indexes] + [var(indexes[0], -1)]
out = s('TwX') + bytes([10]) + struct.pack('<I', 0) + struct.pack('<I', len(records))
out += b''.join(struct.pack('<I', len(r)) + r for r in records)
out += struct.pack('<I', 0) + struct.pack('<I', 0) + s('') + struct.pack('<I', 0)
open(folder + '/Resources/AIModels/' + name + '.aim', 'wb').write(out)
)PY";

// Guards the cost of loading a table whose members arrive in the worst order. Two files hold the
// same variables, one sorted and one reversed, and the reversed one may not take much longer to
// load.
TEST_F(AIModelTest, MembersListedInDescendingOrderLoadInTheTimeOfAscendingOnes)
{
    Start(Kernel::kModePlayer);
    static constexpr uint32_t kCount = 40000;
    const char* const orders[2] = {"up", "down"};
    for (const char* order : orders)
    {
        // The files are written before the timing starts, so Python's own running time is not
        // measured.
        const std::string name = std::string("Many_") + order;
        EXPECT_TRUE(RunPython(oFolder, kManyVariablesWriter,
                              {oFolder.GetPath().string(), name, std::to_string(kCount), order}));
    }
    // Times the load of file k, where 0 is ascending and 1 descending. The inner lambda returns
    // nothing because the ASSERT macros leave the function with a plain return; the outer one has
    // to return the seconds.
    const auto secondsToLoad = [&](int k) {
        const std::string name = std::string("Many_") + orders[k];
        return Quarrion::Tests::ShortestSeconds([&] {
            // Each run loads into a fresh, empty model, so no run profits from members that an
            // earlier one left in the table.
            AIModel* model = NewModel(name.c_str());
            ASSERT_TRUE(model->Load());
            const AIModel::Variables& variables = model->GetVariables();
            // The file holds 40001 records, but the last repeats a name and must not add a
            // variable.
            ASSERT_EQ(variables.GetCount(), kCount);
            // Both ends are in the sample because the repeated record is v000000 in the ascending
            // file and v039999 in the descending one. Had the repeat won, one of them would read
            // -1.
            for (uint32_t i : {0u, 1u, kCount / 2, kCount - 1})
            {
                char key[16];
                // Padding to six digits makes the order of the names match that of the numbers, so
                // index i holds the variable numbered i in both files.
                std::snprintf(key, sizeof(key), "v%06u", i);
                EXPECT_STREQ(variables.GetKeyAt(i)->GetBuffer(), key);
                // The first record of a name wins over the repeat at the end.
                EXPECT_FLOAT_EQ(variables.GetAt(i)->oValue.GetNumberValue(), static_cast<float>(i));
            }
        });
    };
    // The check below allows twice the ascending time plus a fixed 0.05 seconds: if that load
    // takes 0.1 s, the descending one may take 0.25 s. The fixed part keeps timer noise from
    // deciding the result when both loads are very short.
    const auto times = Quarrion::Tests::ShortestInTurns(2.0, 0.05, secondsToLoad);
    // Each insert at the front of the table, moving all it holds, makes the descending
    // load grow with the square of the count: tens of times the ascending one here.
    EXPECT_LT(times.fSecond, 2.0 * times.fFirst + 0.05)
        << times.fFirst << " s ascending, " << times.fSecond << " s descending";
}

} // namespace
} // namespace Quarrion::EngineCore
