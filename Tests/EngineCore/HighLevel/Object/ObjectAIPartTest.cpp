// The AI part of object records: an object keeps its AI instances and their initial
// values through object records, scene files, model files and objects made from a
// model, and reads the AI parts of every controller-record version.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "ObjectTestSupport.h"

#include <filesystem>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Object records of version 40 whose AI part is a controller record of version 1, 2 or
// 3, written from the stored layout alone. "Brains/Guard" has the variables speed
// (number) and name (string).
const char* const kAIPartWriter = R"PY(
def f32(v): return struct.pack('<f', v)
def number(v): return b'\x01' + f32(v)
def string(v): return b'\x02' + text(v)
def entries(values):
    out = bytes([len(values)])
    for name, value in values:
        out += text(name) + value
    return out

def record(ai_part):
    out = struct.pack('<IBBHII', 0, 40, 0, 0, 7, 0x40)
    out += struct.pack('<4f', 100, 100, 125, 0.5) + struct.pack('<I', 0x1F0000)
    out += struct.pack('<3f', 0, 0, 0) + struct.pack('<4f', 0, 0, 0, 1) + struct.pack('<3f', 1, 1, 1)
    out += struct.pack('<3f', 0, 0, 0) + text('') + section(b'')
    return out + section(ai_part)

speed = [('speed', number(4.5))]
name = [('name', string('Ada'))]
cases = {
    'v1': bytes([1, 2]) + text('Brains/Guard') + text('Brains/Scout'),
    'v2': bytes([2, 2]) + text('Brains/Guard') + section(entries(speed) + entries(name))
          + text('Brains/Scout') + section(entries([]) + entries([])),
    'v3': bytes([3, 2]) + text('Brains/Guard') + section(entries(speed + name))
          + text('Brains/Scout') + section(entries([])),
    'v3_missing_model': bytes([3, 2]) + text('Brains/Gone') + section(entries(speed))
          + text('Brains/Guard') + section(entries(name)),
    'v3_only_missing': bytes([3, 1]) + text('Brains/Gone') + section(entries([])),
    'v3_empty_name': bytes([3, 2]) + text('') + section(entries(speed))
          + text('Brains/Guard') + section(entries(name)),
}
for case, part in cases.items():
    with open(os.path.join(folder, case + '.rec'), 'wb') as f:
        f.write(record(part))
print('ok')
)PY";

// Gives the tests two AI models that records can name, a way to fill an object with instances of
// them, and a text form of an object's AI. Tests call GiveAI, send the object through a save, a
// load or a copy, and compare DescribeAI before and after. Where the text is too coarse, they
// compare saved bytes as well.
class ObjectAIPart : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pGuard = NewModel("Brains/Guard");
        // One variable for each type of value that DescribeAI can write out. They are added by
        // name first and given their types below.
        for (const char* variable : {"speed", "name", "path", "notes"})
            pGuard->GetVariables().AddEmpty(String(variable));
        SetVariableType("speed", AIVariable::kTypeNumber);
        SetVariableType("name", AIVariable::kTypeString);
        SetVariableType("path", AIVariable::kTypeTable);
        SetVariableType("notes", AIVariable::kTypeXML);
        pScout = NewModel("Brains/Scout");
        // This variable gets no type here and no initial value in GiveAI, so the scout is
        // described as "Brains/Scout{}".
        pScout->GetVariables().AddEmpty(String("range"));
    }
    void TearDown() override
    {
        // The models leave the resource factory while the fixture still holds its reference, so
        // the pointers are valid for both calls. The base fixture is torn down last.
        for (AIModel* model : {pGuard, pScout})
        {
            oKernel.GetResourceFactory()->RemovePersistantResource(model);
            model->Release();
        }
        ObjectFixture::TearDown();
    }

    // A model found by the resource factory under its name.
    AIModel* NewModel(const char* name)
    {
        // The reference that comes with Create stays with the fixture, and TearDown gives it back.
        AIModel* model = nullptr;
        AIModel::Create(&model);
        model->SetName(String(name));
        oKernel.GetResourceFactory()->AddPersistantResource(model);
        return model;
    }
    void SetVariableType(const char* name, AIVariable::Type type)
    {
        // The name must already be among the guard's variables, because the result of the lookup
        // is used without a test.
        pGuard->GetVariables().Get(String(name))->oValue.SetType(type);
    }

    // Gives the object the two instances: the guard with a number, a string, a table and
    // an XML value, the scout with none.
    void GiveAI(Object* object)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
        // function that returns void.
        ASSERT_TRUE(object->CreateAIController());
        AIInstance* guard = object->GetAIController()->AddAIInstance(pGuard);
        ASSERT_NE(object->GetAIController()->AddAIInstance(pScout), nullptr);
        // This is a reference to the instance's own table, so the edits below change the guard
        // directly.
        StringHashTable<AIVariable, kMemoryCategoryAI>& values = guard->GetInitialValues();
        for (const char* name : {"speed", "name", "path", "notes"})
            values.AddEmpty(String(name));
        values.Get(String("speed"))->SetNumberValue(2.5f);
        values.Get(String("name"))->SetStringValue(String("Ada"));
        AIVariable* path = values.Get(String("path"));
        // The type is set before the table is fetched, so that there is a table to fill. The XML
        // value below follows the same order.
        path->SetType(AIVariable::kTypeTable);
        // One variable serves for both items, first as the number 7 and then as the string "east",
        // so the table holds mixed types and has a count of 2.
        AIVariable item;
        item.SetNumberValue(7.0f);
        path->GetTableValue()->Add(item);
        item.SetStringValue(String("east"));
        path->GetTableValue()->Add(item);
        AIVariable* notes = values.Get(String("notes"));
        notes->SetType(AIVariable::kTypeXML);
        ASSERT_TRUE(notes->GetXMLValue()->CreateFromString("<notes><seen at=\"3\"/></notes>"));
        // Called last, once all four initial values are in place.
        guard->RebuildVariablesMapping();
    }

    // The instances' models and the guard's initial values, written out.
    static std::string DescribeAI(Object* object)
    {
        AIController* controller = object->GetAIController();
        // Keeps an object without a controller apart from one whose controller has no instances,
        // which would give an empty string.
        if (!controller)
            return "no AI";
        std::string text;
        for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
        {
            AIInstance* instance = controller->GetAIInstanceAt(i);
            text += std::string(instance->GetModel()->GetName().GetBuffer()) + "{";
            StringHashTable<AIVariable, kMemoryCategoryAI>& values = instance->GetInitialValues();
            // Values appear in the table's order, not in the order they were stored: the version 3
            // record holds speed before name, yet its expected text starts with name.
            for (uint32_t v = 0; v < values.GetCount(); ++v)
            {
                const AIVariable* value = values.GetAt(v);
                text += std::string(values.GetKeyAt(v)->GetBuffer()) + "=";
                switch (value->GetType())
                {
                case AIVariable::kTypeNumber:
                    // std::to_string writes six decimals, so 4.5 becomes "4.500000". Searching for
                    // "speed=2.5" therefore matches "speed=2.500000".
                    text += std::to_string(value->GetNumberValue());
                    break;
                case AIVariable::kTypeString:
                    text += value->GetStringValue().GetBuffer();
                    break;
                case AIVariable::kTypeTable:
                    // Only the number of items is written, "table of 2" for the guard's path. The
                    // items themselves count where saved bytes are compared.
                    text += "table of " + std::to_string(value->GetTableValue()->GetCount());
                    break;
                case AIVariable::kTypeXML:
                {
                    String dumped;
                    value->GetXMLValue()->DumpToString(dumped);
                    text += dumped.GetBuffer();
                    break;
                }
                default:
                    text += "?";
                }
                text += ";";
            }
            text += "}";
        }
        return text;
    }

    // Both are set in SetUp and hold one reference each until TearDown.
    AIModel* pGuard = nullptr;
    AIModel* pScout = nullptr;
};

TEST_F(ObjectAIPart, TwoInstancesComeBackFromTheRecordByteForByte)
{
    Object* object = Make(0, 5);
    GiveAI(object);
    const std::string first = Saved(object);
    oFolder.WriteFile("ai.rec", first);

    File file;
    ASSERT_TRUE(OpenForLoad(file, "ai.rec"));
    Object* copy = Make();
    ASSERT_TRUE(copy->Load(file));
    // The cursor at the end of the stream shows that the load consumed the whole record, with
    // nothing left over after the AI part.
    EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize());
    EXPECT_TRUE(copy->GetFlags() & Object::kFlagHasAIController);
    EXPECT_EQ(DescribeAI(copy), DescribeAI(object));
    EXPECT_NE(DescribeAI(copy).find("speed=2.5"), std::string::npos) << DescribeAI(copy);
    // The running variables start from the stored initial values.
    uint32_t speed = 0;
    // The model gives the index of a variable by name, and the instance's running variables are
    // read by that index.
    ASSERT_TRUE(pGuard->GetVariableIndex(String("speed"), speed));
    EXPECT_FLOAT_EQ(copy->GetAIController()->GetAIInstanceAt(0)->GetVariableAt(speed)->GetNumberValue(), 2.5f);
    // Saving the loaded copy must give the same bytes. This also catches a change in what
    // DescribeAI leaves out, such as the contents of the table.
    EXPECT_EQ(Saved(copy), first);
}

TEST_F(ObjectAIPart, SceneFilesKeepTheirObjectsAI)
{
    std::filesystem::create_directories(oFolder.GetPath() / "Scenes");
    Scene* scene = oKernel.GetSceneFactory()->CreatePersistantScene(String("Keep"));
    ASSERT_NE(scene, nullptr);
    Object* object = scene->CreateObject(0u);
    ASSERT_NE(object, nullptr);
    GiveAI(object);
    // Kept as text because the scene is reloaded below. The comparison then needs nothing from the
    // old object, whose pointer is not used again.
    const std::string described = DescribeAI(object);
    ASSERT_TRUE(scene->Save());
    const std::string first = ReadBytes("Scenes/Keep.scn");

    ASSERT_TRUE(scene->Reload());
    // Exactly one object means that the reload replaced the old contents instead of adding to
    // them, and it makes index 0 valid for the next check.
    ASSERT_EQ(scene->GetObjectCount(), 1u);
    EXPECT_EQ(DescribeAI(scene->GetObjectAt(0)), described);
    ASSERT_TRUE(scene->Save());
    EXPECT_EQ(ReadBytes("Scenes/Keep.scn"), first);
    scene->Release();
}

TEST_F(ObjectAIPart, ModelFilesAndObjectsMadeFromAModelKeepTheAI)
{
    ObjectModelFactory* models = oKernel.GetObjectModelFactory();
    ObjectModel* model = models->CreateObjectModel(0);
    model->SetName(String("Sentry"));
    Object* source = Make();
    GiveAI(source);
    const std::string described = DescribeAI(source);
    ASSERT_TRUE(model->UpdateDefaultObject(*source));
    std::filesystem::create_directories(oFolder.GetPath() / "Models");
    ASSERT_TRUE(model->SaveToDisk());
    const std::string first = ReadBytes("Models/Sentry.mdo");
    // This gives up the model's last reference, so the lookup below has to read the file just
    // saved instead of finding the model in memory.
    model->Release();

    ObjectModel* loaded = models->GetObjectModel(String("Sentry"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetDefaultObject(), nullptr);
    EXPECT_EQ(DescribeAI(loaded->GetDefaultObject()), described);
    ASSERT_TRUE(loaded->SaveToDisk());
    // The file is written again from the loaded model, so a value lost or changed in reading would
    // show as different bytes.
    EXPECT_EQ(ReadBytes("Models/Sentry.mdo"), first);

    // An object made from the model at run time copies the instances with their values,
    // and saves the same AI part as the model's default object.
    Object* made = pFactory->CreateObject(loaded, 0x80000008u);
    ASSERT_NE(made, nullptr);
    // Puts the object in the fixture's list, as it was made by the factory directly and not
    // through Make.
    aOwned.push_back(made);
    EXPECT_EQ(DescribeAI(made), described);
    // The two controllers are saved on their own, which keeps the rest of both objects' records
    // out of the comparison.
    EXPECT_EQ(Saved(made->GetAIController()), Saved(loaded->GetDefaultObject()->GetAIController()));
    loaded->Release();
}

TEST_F(ObjectAIPart, CopiesAreIndependentOfTheirSource)
{
    Object* source = Make();
    GiveAI(source);
    Object* copy = Make();
    ASSERT_TRUE(copy->CopyControllers(*source));
    // The source is changed to 9 and then loses its controller before the copy is examined. A
    // shared value would read 9 or be gone, while a real copy still has 2.5.
    source->GetAIController()->GetAIInstanceAt(0)->GetInitialValues().Get(String("speed"))->SetNumberValue(9.0f);
    source->DestroyAIController();
    EXPECT_NE(DescribeAI(copy).find("speed=2.5"), std::string::npos) << DescribeAI(copy);
    // Copying from an object without AI drops the copy's.
    ASSERT_TRUE(copy->CopyControllers(*source));
    // The pointer and the flag must go together, since the flag tells whether the object has a
    // controller.
    EXPECT_EQ(copy->GetAIController(), nullptr);
    EXPECT_FALSE(copy->GetFlags() & Object::kFlagHasAIController);
}

TEST_F(ObjectAIPart, EveryControllerRecordVersionLoads)
{
    // The script writes one .rec file for each case, named after its key, so the names in the
    // table below must match the script's keys.
    ASSERT_TRUE(RunRecordWriter(kAIPartWriter));
    // Version 1 stores only model names, so its instances have no values. Version 2 splits a
    // section into two lists, here speed in the first and name in the second, and version 3 has a
    // single list. Both must end up as the same text.
    const struct
    {
        const char* pCase;
        const char* pAI;
    } cases[] = {
        {"v1", "Brains/Guard{}Brains/Scout{}"},
        {"v2", "Brains/Guard{name=Ada;speed=4.500000;}Brains/Scout{}"},
        {"v3", "Brains/Guard{name=Ada;speed=4.500000;}Brains/Scout{}"},
        // A missing model leaves no instance, and its data is passed over.
        {"v3_missing_model", "Brains/Guard{name=Ada;}"},
        // A part that yields no instance leaves no controller.
        {"v3_only_missing", "no AI"},
        // An entry with an empty name still carries its section, as the engine's own
        // writer makes it: the section is passed over and the next entry reads.
        {"v3_empty_name", "Brains/Guard{name=Ada;}"},
    };
    for (const auto& c : cases)
    {
        File file;
        ASSERT_TRUE(OpenForLoad(file, std::string(c.pCase) + ".rec"));
        // A fresh object for each case, so AI from the previous record can't hide a failed load.
        Object* object = Make();
        EXPECT_TRUE(object->Load(file)) << c.pCase;
        // Holds for the cases with a missing model or an empty name too: their sections have to be
        // skipped by exactly their stored size, or the next name would be read from the wrong
        // place.
        EXPECT_EQ(file.GetCursor(), file.GetStream().GetDataSize()) << c.pCase;
        EXPECT_EQ(DescribeAI(object), c.pAI) << c.pCase;
        // Checks agreement in both directions. In "v3_only_missing" both sides are false, so the
        // flag may not stay set once no controller is left.
        EXPECT_EQ((object->GetFlags() & Object::kFlagHasAIController) != 0, object->GetAIController() != nullptr)
            << c.pCase;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
