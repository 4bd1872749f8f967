/*
 * Saves cursor resources into a temporary work folder and tries to load them back, looking at both
 * the return values and the disk. Each case gets its cursor straight from the resource factory,
 * calls its file methods and releases it. Failed saves are also looked up among the events that
 * the kernel fixture recorded.
 */
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::TemporaryFolder;

// A started kernel whose work path is a fresh folder holding Resources/Cursors/.
class HUDCursorTest : public KernelFixture
{
protected:
    // A fatal assertion here makes gtest skip the test body, so no case runs on a kernel that
    // failed to start.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }

    // The cast is unchecked and relies on the factory making a HUDCursor for this type; a null
    // result passes through it. The caller must release what it gets.
    HUDCursor* NewCursor(const char* name)
    {
        Resource* resource = oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeCursor,
                                                                                   String(name), false);
        return static_cast<HUDCursor*>(resource);
    }

    TemporaryFolder oFolder;
};

TEST_F(HUDCursorTest, SaveWritesAnEmptyFileUnderCursors)
{
    // Creating the nested folder also creates its parents, so one call serves both names.
    std::filesystem::create_directories(oFolder.Join("Resources/Cursors/sub"));
    for (const char* name : {"arrow", "sub/hand"})
    {
        HUDCursor* cursor = NewCursor(name);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->GetType(), Resource::kTypeCursor);
        EXPECT_TRUE(cursor->Save());
        std::filesystem::path path = oFolder.Join(std::string("Resources/Cursors/") + name + ".cur");
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        cursor->Release();
    }
}

TEST_F(HUDCursorTest, NothingIsEverLoaded)
{
    std::filesystem::create_directories(oFolder.Join("Resources/Cursors"));
    HUDCursor* cursor = NewCursor("arrow");
    ASSERT_TRUE(cursor->Save());
    EXPECT_FALSE(cursor->Load());
    EXPECT_FALSE(cursor->Reload());
    // The path is that of the file saved above, so the refusal is not due to a missing file.
    EXPECT_FALSE(cursor->CreateFromFileANI(String(oFolder.Join("Resources/Cursors/arrow.cur").c_str())));
    cursor->Release();
    // Through the factory, a cursor that cannot load is not handed out.
    EXPECT_EQ(oKernel.GetResourceFactory()->GetResource(Resource::kTypeCursor, String("arrow")), nullptr);
}

TEST_F(HUDCursorTest, UnsafeOrUnwritableNamesAreRefused)
{
    struct Row
    {
        const char* pName;
        bool bMakeFolder;
    };
    // The first two rows have the folder, so the name alone must cause the refusal; the last has a
    // plain name and no folder.
    for (const Row& row : {Row{"../outside", true}, Row{"/etc/owned", true}, Row{"arrow", false}})
    {
        SCOPED_TRACE(row.pName);
        if (row.bMakeFolder)
            std::filesystem::create_directories(oFolder.Join("Resources/Cursors"));
        else
            std::filesystem::remove_all(oFolder.Join("Resources"));
        HUDCursor* cursor = NewCursor(row.pName);
        // Drops earlier events, so a warning found below can only come from this Save.
        oRecorder.Clear();
        EXPECT_FALSE(cursor->Save());
        bool reported = false;
        for (const auto& event : oRecorder.aEvents)
            if (event.sName.rfind("warning: Counld not save HUDCursor '", 0) == 0 && event.iLogCategory == 3)
                reported = true;
        EXPECT_TRUE(reported);
        cursor->Release();
    }
    EXPECT_FALSE(std::filesystem::exists(oFolder.GetPath().parent_path() / "outside.cur"));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
