/*
 * Each test runs between starting the kernel in player mode and shutting it down. Save writes a
 * record to a new file in a temporary folder and returns its path; Load goes the other way,
 * putting given bytes in a file and letting the record read them. LoadVersioned passes through
 * Load by wrapping the record.
 */
#pragma once

// Saving and loading terrain records through real files, for the terrain tests.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Support/ByteWriter.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarrion::EngineCore::Tests
{

class TerrainRecordFixture : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer)); }
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }

    template <typename T>
    std::string Save(T& map)
    {
        // Save and Load share the counter, so a later file does not overwrite an earlier one:
        // saved0 may be followed by record1.
        const std::string path = oFolder.Join("saved" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(map.Save(file));
        EXPECT_TRUE(file.Close());
        return path;
    }
    template <typename T>
    bool Load(const std::string& bytes, T& map, bool* whole = nullptr)
    {
        const std::string path = oFolder.WriteFile("record" + std::to_string(iCount++), bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        const bool loaded = map.Load(file);
        // True only if the record consumed the data to its end; a load can succeed and still leave
        // bytes over.
        if (whole)
            *whole = file.GetCursor() == file.GetStream().GetDataSize();
        return loaded;
    }

    // Load for the records read with the terrain data block's version.
    template <typename T>
    bool LoadVersioned(const std::string& bytes, T& record, uint8_t version, bool& whole)
    {
        struct Versioned
        {
            // A reference, so the caller's own record is filled.
            T& oRecord;
            uint8_t iVersion;
            bool Load(File& file) { return oRecord.Load(file, iVersion); }
        } versioned{record, version};
        return Load(bytes, versioned, &whole);
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    int iCount = 0;
};

} // namespace Quarrion::EngineCore::Tests
