/*
 * Checks the saved byte layout of an object's edition data and its nested shape data, the rules
 * for copying it, and the list of test script commands in GameEditionData. The fixture starts the
 * kernel in editor mode before each of its tests, and the round-trip test restarts it in player
 * mode to read the same record without edition data. Expected or older sections are built by hand
 * with ByteWriter. Saved turns an object into bytes for comparison, while OpenBytes goes the other
 * way, through a file in a temporary folder. The command list test needs no kernel and runs
 * without the fixture.
 */
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/ByteWriter.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;

class ObjectEditionSections : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        Start(Kernel::kModeEditor);
    }
    // Kept apart from SetUp so that a test can shut the kernel down and start it again in another
    // mode. The work path is set on each start, after Init has succeeded.
    void Start(Kernel::Mode mode)
    {
        ASSERT_TRUE(oKernel.Init(mode));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }
    template <typename T>
    static std::string Saved(const T& saver)
    {
        // The bytes come from the file's own stream buffer, so the name given to OpenForSave plays
        // no part in the result. The explicit size keeps zero bytes, which would otherwise end the
        // string early.
        File file;
        file.OpenForSave("unused", true, 0);
        saver.Save(file);
        const Buffer& image = file.GetStream();
        return std::string(reinterpret_cast<const char*>(image.GetData()), image.GetDataSize());
    }
    // Opens bytes written to a file of the work folder for reading.
    bool OpenBytes(File& file, const std::string& bytes, const std::string& name = "section.bin")
    {
        std::string path = oFolder.WriteFile(name, bytes);
        return file.OpenForLoad(path.c_str(), true, "", false, nullptr, false);
    }

    Quarrion::Tests::TemporaryFolder oFolder;
};

// Values that were never set must still be written. Entry 0 gets only a screen size and is stored
// as 40, 127; entry 1 gets only a factor and is stored as 127, 9. The flags value 1 comes from
// SetCustomLightmapTexCoords(true).
TEST_F(ObjectEditionSections, VersionThreeSectionMatchesItsLayout)
{
    ObjectEditionData data;
    data.SetFlags(0x201);
    data.SetName(String("Crate"));
    ObjectShapeEditionData& shape = *data.GetShapeEditionData();
    shape.SetLODCount(2);
    shape.SetLODScreenSizeAt(0, 40);
    shape.SetLODFactorAt(1, 9);
    shape.SetCustomLightmapTexCoords(true);
    shape.SetCustomLightmapWidth(256);
    shape.SetCustomLightmapHeight(128);

    ByteWriter expected;
    expected.U8(3).U32(0x201).Text("Crate");
    expected.U8(3).U8(2).U8(40).U8(127).U8(127).U8(9).U32(1).U16(256).U16(128);
    EXPECT_EQ(Saved(data), expected.sBytes);
}

// One stored section and the values expected after loading it. Where the section is too old to
// hold a value, the expected one is the default: "Unknown" for the name and 0 for the rest.
struct OlderSection
{
    const char* pCase;
    std::string sBytes;
    const char* pName;
    uint8_t iLODCount;
    uint32_t iShapeFlags;
    uint16_t iWidth;
};

TEST_F(ObjectEditionSections, OlderVersionsReadWhatTheyHold)
{
    // The outer and the shape version are varied separately. Outer versions 1 and 2 end before the
    // shape part, and shape versions 0 and 1 consist of their version byte alone.
    const OlderSection cases[] = {
        {"v1: flags only", ByteWriter().U8(1).U32(0x1).sBytes, "Unknown", 0, 0, 0},
        {"v2: and the name", ByteWriter().U8(2).U32(0x1).Text("Lamp").sBytes, "Lamp", 0, 0, 0},
        {"v3, shape v0", ByteWriter().U8(3).U32(0x1).Text("Lamp").U8(0).sBytes, "Lamp", 0, 0, 0},
        {"v3, shape v1", ByteWriter().U8(3).U32(0x1).Text("Lamp").U8(1).sBytes, "Lamp", 0, 0, 0},
        {"v3, shape v2", ByteWriter().U8(3).U32(0x1).Text("Lamp").U8(2).U8(1).U8(5).U8(6).sBytes, "Lamp", 1, 0, 0},
        {"v3, shape v3",
         ByteWriter().U8(3).U32(0x1).Text("Lamp").U8(3).U8(1).U8(5).U8(6).U32(1).U16(64).U16(32).sBytes, "Lamp", 1,
         1, 64},
    };
    for (const OlderSection& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        File file;
        ASSERT_TRUE(OpenBytes(file, c.sBytes));
        // A new object for each case, so that a default cannot be a value left by the case before.
        ObjectEditionData data;
        EXPECT_TRUE(data.Load(file));
        // The cursor must stop exactly at the end of the section: a loader that read too little or
        // too much would put whatever follows it out of step.
        EXPECT_EQ(file.GetCursor(), c.sBytes.size());
        EXPECT_EQ(data.GetFlags(), 0x1u);
        EXPECT_STREQ(data.GetName().GetBuffer(), c.pName);
        const ObjectShapeEditionData& shape = *data.GetShapeEditionData();
        EXPECT_EQ(shape.GetLODCount(), c.iLODCount);
        // Entry 0 exists only when the count is above zero. Both cases that have one store 5 and
        // 6.
        if (c.iLODCount > 0)
        {
            EXPECT_EQ(shape.GetLODSettingAt(0).iScreenSize, 5);
            EXPECT_EQ(shape.GetLODSettingAt(0).iFactor, 6);
        }
        EXPECT_EQ(shape.GetFlags(), c.iShapeFlags);
        EXPECT_EQ(shape.GetCustomLightmapWidth(), c.iWidth);
    }
}

TEST_F(ObjectEditionSections, ATruncatedSectionFailsAndKeepsTheName)
{
    File file;
    // The name announces 50 characters but only three follow, so the load runs out of data inside
    // the name.
    ASSERT_TRUE(OpenBytes(file, ByteWriter().U8(2).U32(0).U32(50).Raw("abc", 3).sBytes));
    ObjectEditionData data;
    EXPECT_FALSE(data.Load(file));
    EXPECT_STREQ(data.GetName().GetBuffer(), "Unknown");
}

TEST_F(ObjectEditionSections, LevelOfDetailCountGrowsAndShrinksFromTheEnd)
{
    ObjectShapeEditionData shape;
    shape.SetLODCount(3);
    ASSERT_EQ(shape.GetLODCount(), 3);
    for (uint8_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(shape.GetLODSettingAt(i).iScreenSize, 127);
        EXPECT_EQ(shape.GetLODSettingAt(i).iFactor, 127);
    }
    shape.SetLODScreenSizeAt(0, 10);
    // Indexes 3 and 7 lie past the three entries; entry 0 must still read 10 afterwards.
    shape.SetLODScreenSizeAt(3, 11);
    shape.SetLODFactorAt(7, 12);
    shape.SetLODCount(1);
    ASSERT_EQ(shape.GetLODCount(), 1);
    EXPECT_EQ(shape.GetLODSettingAt(0).iScreenSize, 10);
}

TEST_F(ObjectEditionSections, CopyOfASelectedObjectIsNotSelected)
{
    ObjectEditionData source;
    // 0x207 is 0x200 plus the three lowest bits. The copy must lose those three and keep 0x200,
    // along with the constraints, layer, name and detail count.
    source.SetFlags(0x207);
    source.SetToolConstraints(0x3);
    source.SetLayer(4);
    source.SetName(String("Door"));
    source.GetShapeEditionData()->SetLODCount(2);
    ObjectEditionData copy;
    EXPECT_TRUE(copy.Copy(source));
    EXPECT_EQ(copy.GetFlags(), 0x200u);
    EXPECT_EQ(copy.GetToolConstraints(), 0x3);
    EXPECT_EQ(copy.GetLayer(), 4);
    EXPECT_STREQ(copy.GetName().GetBuffer(), "Door");
    EXPECT_EQ(copy.GetShapeEditionData()->GetLODCount(), 2);
}

TEST_F(ObjectEditionSections, NewEditorObjectsAllowEveryAxisAndAreNotSelected)
{
    Object* object = oKernel.GetObjectFactory()->CreateObject(0u, 0u);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->GetEditionData(), nullptr);
    EXPECT_EQ(object->GetEditionData()->GetToolConstraints(), 0x1FF);
    EXPECT_EQ(object->GetEditionData()->GetFlags(), 0u);
    EXPECT_EQ(object->GetEditionData()->GetLayer(), 0xFFFF);
    object->Release();
}

TEST_F(ObjectEditionSections, EditorRecordsReadBackInBothModes)
{
    Object* object = oKernel.GetObjectFactory()->CreateObject(0u, 0u);
    ASSERT_NE(object, nullptr);
    object->GetEditionData()->SetName(String("Marker"));
    object->GetEditionData()->SetFlags(0x1);
    object->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kParentSpace);
    File written;
    written.OpenForSave("unused", true, 0);
    ASSERT_TRUE(object->Save(written));
    std::string bytes(reinterpret_cast<const char*>(written.GetStream().GetData()), written.GetStream().GetDataSize());
    object->Release();
    // Shows that the editor did write its section, which the size comparison at the end relies on.
    ASSERT_NE(bytes.find("Marker"), std::string::npos);

    {
        File file;
        ASSERT_TRUE(OpenBytes(file, bytes, "editor.rec"));
        Object* again = oKernel.GetObjectFactory()->CreateObject(0u, 0u);
        EXPECT_TRUE(again->Load(file));
        EXPECT_EQ(file.GetCursor(), bytes.size());
        EXPECT_STREQ(again->GetEditionData()->GetName().GetBuffer(), "Marker");
        EXPECT_EQ(again->GetEditionData()->GetFlags(), 0x1u);
        again->Release();
    }

    // The first kernel must be shut down before the second start. The record survives the restart
    // because it was copied into a string.
    oKernel.Shutdown();
    Start(Kernel::kModePlayer);
    File file;
    ASSERT_TRUE(OpenBytes(file, bytes, "player.rec"));
    Object* player = oKernel.GetObjectFactory()->CreateObject(0u, 0u);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetEditionData(), nullptr);
    EXPECT_TRUE(player->Load(file));
    // Without edition data to fill, the player still has to step over the editor's section and
    // reach the end of the record.
    EXPECT_EQ(file.GetCursor(), bytes.size());
    EXPECT_EQ(player->GetTransform().GetTranslation().y, 2.0f);
    File resaved;
    resaved.OpenForSave("unused", true, 0);
    player->Save(resaved);
    // The player writes an empty edition section in place of the editor's.
    EXPECT_LT(resaved.GetStream().GetDataSize(), bytes.size());
    player->Release();
}

// The game's list of test script commands.
struct CommandStep
{
    const char* pStep;
    int iInsertAt;   // -1: none
    int iRemoveAt;   // -1: none
    // Compared only in steps that insert.
    bool bInserted;
    std::vector<std::string> aAfter;
};

TEST(GameEditionDataCommands, InsertAndRemoveKeepTheOrder)
{
    GameEditionData data;
    EXPECT_TRUE(data.AddTestScriptCommand(String("a")));
    EXPECT_TRUE(data.AddTestScriptCommand(String("c")));
    // The steps share one list, so each starts from the result of the one before and their order
    // matters.
    const CommandStep steps[] = {
        {"insert before 1", 1, -1, true, {"a", "x", "c"}},
        {"insert at the count appends", 3, -1, true, {"a", "x", "c", "x"}},
        {"insert past the count is refused", 9, -1, false, {"a", "x", "c", "x"}},
        {"insert at 0", 0, -1, true, {"x", "a", "x", "c", "x"}},
        {"remove 1", -1, 1, false, {"x", "x", "c", "x"}},
        {"remove past the end", -1, 4, false, {"x", "x", "c", "x"}},
        {"remove the last", -1, 3, false, {"x", "x", "c"}},
    };
    for (const CommandStep& step : steps)
    {
        SCOPED_TRACE(step.pStep);
        // The test for -1 comes before the cast, which would turn it into 4294967295.
        if (step.iInsertAt >= 0)
        {
            EXPECT_EQ(data.InsertTestScriptCommandAt(uint32_t(step.iInsertAt), String("x")), step.bInserted);
        }
        if (step.iRemoveAt >= 0)
            data.RemoveTestScriptCommandAt(uint32_t(step.iRemoveAt));
        // Copied into standard strings so that the lists compare by text and not by pointer.
        std::vector<std::string> now;
        for (uint32_t i = 0; i < data.GetTestScriptCommandCount(); ++i)
            now.push_back(data.GetTestCommands()[i].GetBuffer());
        EXPECT_EQ(now, step.aAfter);
    }
    data.RemoveAllTestScriptCommands();
    EXPECT_EQ(data.GetTestScriptCommandCount(), 0u);
    // Removing everything must also give the storage back, not just set the count to zero.
    EXPECT_EQ(data.GetTestCommands().GetCapacity(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
