/*
 * Checks how object models are read from model files, shared by name, written back and linked to
 * objects. The tests build a file's bytes by hand, put them in the fixture's folder and ask the
 * model factory for the name; then they look at the default object, the reference counts, the
 * warnings or the bytes saved. References taken from the factory are released again, because the
 * count of live models decides whether a later lookup reads the disk.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "../Object/ObjectTestSupport.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class ObjectModelTest : public ObjectFixture
{
protected:
    // Copies the four bytes in the machine's own order, so on a little-endian host 7 becomes 07 00
    // 00 00.
    static std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
    // The length comes first and no terminator follows: "TwX" takes 4 + 3 = 7 bytes.
    static std::string Text(const std::string& text) { return U32(static_cast<uint32_t>(text.size())) + text; }
    // A model file of that version whose default object is a light of colour 0x01020304.
    // A read object's transform is marked for update, which its next record shows.
    static std::string ModelFile(const std::string& tag, uint8_t version, uint32_t transformFlags = 0x1F0000)
    {
        // The version is a single byte padded to four, so with a three-letter tag the header is 7
        // + 4 + 4 = 15 bytes.
        std::string file = Text(tag) + U32(0) + std::string(1, static_cast<char>(version)) + std::string(3, '\0');
        file += U32(7) + U32(9);
        if (version <= 3)
            file += Text("dropped");
        // Version 3 and below carry both the extra string and these 16 bytes, version 4 only the
        // bytes, and later versions neither.
        if (version <= 4)
            file += std::string(16, '\0');
        std::string light = U32(1) + U32(0x01020304) + U32(0x4);
        // 0x28 is 40, the version of the object record, which is separate from the model file's
        // version.
        std::string record = U32(Object::kTypeLight) + std::string(1, '\x28') + std::string(3, '\0') + U32(0) + U32(0);
        float distances[4] = {100, 100, 125, 0.5f};
        record.append(reinterpret_cast<const char*>(distances), 16);
        record += U32(transformFlags);
        float placement[13] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
        record.append(reinterpret_cast<const char*>(placement), 52);
        record += Text("") + U32(0) + U32(static_cast<uint32_t>(light.size())) + light;
        // The record is preceded by its size: 16 + 16 + 4 + 52 + 4 + 4 + 4 + 12 = 112 bytes. A
        // version 5 file tagged "TwX" is thus 15 + 8 + 4 + 112 = 139 bytes long.
        return file + U32(static_cast<uint32_t>(record.size())) + record;
    }
    // Binary mode keeps the bytes exact. A file that can't be opened gives an empty string, so a
    // comparison with expected bytes fails.
    std::string ReadFile(const std::string& relative)
    {
        std::ifstream stream(oFolder.Join(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    ObjectModelFactory* Models() { return oKernel.GetObjectModelFactory(); }
};

TEST_F(ObjectModelTest, ModelIsReadOnceAndShared)
{
    oFolder.WriteFile("Models/Car.mdo", ModelFile("TwX", 5));
    ObjectModel* first = Models()->GetObjectModel(String("Car"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsReady());
    EXPECT_EQ(first->GetFirstWord(), 7u);
    ASSERT_NE(first->GetDefaultObject(), nullptr);
    EXPECT_EQ(first->GetDefaultObject()->GetLightAttributes()->GetColor(), GFXColor(0x01020304));
    EXPECT_EQ(first->GetDefaultObject()->GetModel(), first);
    // With the file gone, the second lookup can succeed only from the model already in memory.
    std::filesystem::remove(oFolder.Join("Models/Car.mdo"));
    ObjectModel* second = Models()->GetObjectModel(String("Car"));
    EXPECT_EQ(second, first);
    // One reference for each lookup. The default object points back at the model without being
    // counted, so two releases are enough to remove it.
    EXPECT_EQ(first->GetRefCount(), 2u);
    second->Release();
    first->Release();
    EXPECT_EQ(Models()->GetObjectModelCount(), 0u);
}

TEST_F(ObjectModelTest, FolderedNameIsReadBelowItsFolderAndWrittenBelowModels)
{
    oFolder.WriteFile("Vehicles/Models/Car.mdo", ModelFile("TwP", 5));
    ObjectModel* model = Models()->GetObjectModel(String("Vehicles/Car"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetResourceHeaderKind(), 1u);
    std::filesystem::create_directories(oFolder.GetPath() / "Models/Vehicles");
    ASSERT_TRUE(model->SaveToDisk());
    // The tag is kept and only the transform flags differ: reading adds bit 0x2, turning 0x1F0000
    // into 0x1F0002.
    EXPECT_EQ(ReadFile("Models/Vehicles/Car.mdo"), ModelFile("TwP", 5, 0x1F0002));
    model->Release();
}

TEST_F(ObjectModelTest, OldVersionsAreReadAndVersionsOneAndTwoRewritten)
{
    // Version 5 is the form the others are compared with. Version 6 uses the same layout and still
    // loads.
    for (uint8_t version : {1, 2, 3, 4, 6})
    {
        std::string name = "Old" + std::to_string(version);
        oFolder.WriteFile("Models/" + name + ".mdo", ModelFile("TwX", version));
        ObjectModel* model = Models()->GetObjectModel(String(name.c_str()));
        ASSERT_NE(model, nullptr) << int(version);
        EXPECT_EQ(model->GetSecondWord(), 9u) << int(version);
        ASSERT_NE(model->GetDefaultObject(), nullptr);
        EXPECT_EQ(model->GetDefaultObject()->GetType(), Object::kTypeLight) << int(version);
        std::string stored = ReadFile("Models/" + name + ".mdo");
        // Both sides are truth values: files of versions 1 and 2 must now equal the version 5
        // form, while 3, 4 and 6 must not.
        EXPECT_EQ(stored == ModelFile("TwX", 5, 0x1F0002), version <= 2) << int(version);
        model->Release();
    }
}

TEST_F(ObjectModelTest, BadTagOrVersionZeroLeavesAnEmptyModel)
{
    Quarrion::Tests::LogCapture log;
    // "TwXX" begins with a valid tag, so it shows that the whole tag is compared and not just its
    // first three letters.
    const struct
    {
        const char* sName;
        std::string sFile;
        const char* sWarning;
    } cases[] = {
        {"BadTag", ModelFile("TwZ", 5), "Trying to load a model file with a bad magic number"},
        {"LongTag", ModelFile("TwXX", 5), "Trying to load a model file with a bad magic number"},
        {"Zero", ModelFile("TwX", 0), "Trying to load a model with an unknown file version number"},
    };
    for (const auto& entry : cases)
    {
        oFolder.WriteFile(std::string("Models/") + entry.sName + ".mdo", entry.sFile);
        ObjectModel* model = Models()->GetObjectModel(String(entry.sName));
        ASSERT_NE(model, nullptr) << entry.sName;
        EXPECT_EQ(model->GetDefaultObject()->GetType(), 0u) << entry.sName;
        ASSERT_FALSE(log.Warnings().empty());
        // The log gathers warnings over all the cases, so the newest one belongs to the current
        // file.
        EXPECT_EQ(log.Warnings().back().sText, entry.sWarning) << entry.sName;
        model->Release();
    }
    // A file that isn't there gives null, unlike a file with bad contents, which gives a model
    // whose default object has type 0.
    EXPECT_EQ(Models()->GetObjectModel(String("Missing")), nullptr);
    EXPECT_EQ(log.Warnings().back().sText, "Cannot load object model 'Missing'");
}

TEST_F(ObjectModelTest, RecordNamingAMissingModelKeepsAPlaceholderLink)
{
    oFolder.WriteFile("Models/Holder.mdo", ModelFile("TwX", 5));
    ObjectModel* holder = Models()->GetObjectModel(String("Holder"));
    ASSERT_NE(holder, nullptr);
    Object* object = Make(Object::kTypeLight);
    object->SetModel(holder);
    // The object's link holds its own reference, so the model outlives this release.
    holder->Release();
    File file;
    file.OpenForSave("unused", true, 0);
    object->Save(file);
    const Buffer& image = file.GetStream();
    std::string record(reinterpret_cast<const char*>(image.GetData()), image.GetDataSize());
    oFolder.WriteFile("object.rec", record);
    std::filesystem::remove(oFolder.Join("Models/Holder.mdo"));
    // Both the file and the loaded model must be gone before the record is read, or the name would
    // still lead to the real model.
    object->SetModel(nullptr);
    EXPECT_EQ(Models()->GetObjectModelCount(), 0u);

    File input;
    ASSERT_TRUE(input.OpenForLoad(oFolder.Join("object.rec").c_str(), true, "", false, nullptr, false));
    Object* copy = Make();
    ASSERT_TRUE(copy->Load(input));
    ASSERT_NE(copy->GetModel(), nullptr);
    EXPECT_STREQ(copy->GetModel()->GetName().GetBuffer(), "Holder");
    EXPECT_EQ(copy->GetModel()->GetRefCount(), 1u);
}

TEST_F(ObjectModelTest, SavingLeavesTheDefaultObjectsModelLinkInPlace)
{
    ObjectModel* model = Models()->CreateObjectModel(Object::kTypeLight);
    model->SetName(String("Linked"));
    std::filesystem::create_directories(oFolder.GetPath() / "Models");
    ASSERT_TRUE(model->SaveToDisk());
    EXPECT_EQ(model->GetDefaultObject()->GetModel(), model);
    EXPECT_EQ(model->GetRefCount(), 1u);
    ObjectModel* clone = Models()->CloneObjectModel(*model);
    ASSERT_NE(clone, nullptr);
    // The clone must not take over the name: a search still finds the original.
    EXPECT_EQ(Models()->SearchObjectModel(String("Linked")), model);
    EXPECT_EQ(clone->GetDefaultObject()->GetType(), Object::kTypeLight);
    clone->Release();
    model->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
