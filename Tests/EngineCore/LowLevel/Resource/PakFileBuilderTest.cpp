/*
 * Builds packs from small source trees on disk and checks the resulting file, its entry records,
 * the log lines and the progress notifications. The fixture owns separate source, output and
 * staging folders, points the work path at the first and TMPDIR at the last, so a test can compare
 * names with its tree and see whether the builder left anything behind. A test writes a tree,
 * lists it with AddFile, calls BuildPakFile, then reads the pack back through ExpectPackHolds or
 * byte by byte. The name and the listed files must be set before the build.
 */
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Tests/EngineCore/LowLevel/Resource/PakFixture.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unordered_map>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
// A PakFile whose progress texts a test can read, and whose progress callback runs
// a test's function.
class ObservedPakFile : public PakFile
{
public:
    // The progress callback takes no argument, so a static pointer to the object under
    // construction is what lets it find its test function. With two of these alive, only the one
    // constructed last is notified.
    ObservedPakFile()
    {
        pCurrent = this;
        SetProgressCallback(&OnProgress);
    }
    // Clears the pointer so that a later notification from another pack cannot reach a destroyed
    // object.
    ~ObservedPakFile() override { pCurrent = nullptr; }

    std::string GetMainText() const { return sProgressText.GetBuffer(); }
    std::string GetDetailText() const { return sProgressText2.GetBuffer(); }

    std::function<void(ObservedPakFile&)> fOnProgress;

private:
    static void OnProgress()
    {
        // Both checks are needed: the pointer is null once the observer is gone, and calling an
        // empty std::function would throw.
        if (pCurrent && pCurrent->fOnProgress)
            pCurrent->fOnProgress(*pCurrent);
    }
    static inline ObservedPakFile* pCurrent = nullptr;
};

// A source tree on disk, the work path pointing at it, and a private TMPDIR that the
// builder's staging folder goes to.
class PakFileBuilder : public testing::Test
{
protected:
    // The work path and TMPDIR are taken from folders that must already exist, which the
    // declaration order of the members guarantees.
    PakFileBuilder() : oWorkPath(oSource.GetPathWithSlash()), oTemp("TMPDIR", oStaging.GetPath().string()) {}

    void WriteTree(const std::map<std::string, std::string>& tree)
    {
        for (const auto& [name, content] : tree)
            oSource.WriteFile(name, content);
    }
    // Lists the tree (absolute paths, .ogg files streamed) and builds it into oOutput.
    bool Build(PakFile& pak, const std::map<std::string, std::string>& tree, const char* label, bool zqe, bool scramble)
    {
        // With this name the output is Game.zqk or Game.zqe, with a dash and the label before the
        // extension when the label is not blank.
        pak.SetName(String("Game"));
        // A refused file is reported without leaving the function, since ASSERT cannot be used in
        // a function that returns a value.
        for (const auto& [name, content] : tree)
            EXPECT_TRUE(pak.AddFile(String(oSource.Join(name).c_str()), IsStreamName(name)));
        return pak.BuildPakFile(String(label), String(oOutput.GetPath().c_str()), zqe, scramble);
    }
    std::string OutputPath(const char* name) const { return oOutput.Join(name); }
    bool StagingIsEmpty() const { return std::filesystem::is_empty(oStaging.GetPath()); }

    // Keep the three folders ahead of the two scoped settings: members are built in this order and
    // destroyed in reverse, so the settings are undone before their folders go.
    TemporaryFolder oSource;
    TemporaryFolder oOutput;
    TemporaryFolder oStaging;
    ScopedWorkPath oWorkPath;
    ScopedEnvironment oTemp;
};

}

TEST_F(PakFileBuilder, RoundTripsRandomTreesThroughTheReader)
{
    struct Mode
    {
        bool bZQE;
        bool bScramble;
    };
    // Incremented before use, so the four modes get the trees of seeds 101 to 104 and a failure
    // can be repeated.
    uint32_t seed = 100;
    for (Mode mode : {Mode{false, true}, Mode{true, true}, Mode{false, false}, Mode{true, false}})
    {
        std::map<std::string, std::string> tree = RandomTree(++seed, 40);
        WriteTree(tree);
        LogLines log;
        PakFile pak;
        ASSERT_TRUE(Build(pak, tree, "1.0", mode.bZQE, mode.bScramble));
        std::string path = OutputPath(mode.bZQE ? "Game-1.0.zqe" : "Game-1.0.zqk");
        ExpectPackHolds(path, mode.bZQE, tree);
        EXPECT_TRUE(PakFile::IsValid(String(path.c_str()), mode.bZQE, 0));
        // The same file must be refused when opened as the other kind.
        EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), !mode.bZQE, 0));
        EXPECT_FALSE(pak.IsUsingPakSystem());
        // Holds in both directions: the pack's CRC is zero without scrambling and nonzero with it.
        EXPECT_EQ(pak.GetCRC() == 0, !mode.bScramble);
        // Every content is stored once: the data area holds each distinct content of
        // each kind once, and each other file is a merged record.
        std::map<std::pair<std::string, bool>, int> distinct;
        // The stream flag is part of the key because the same bytes are stored raw as a stream and
        // compressed otherwise, which makes two separate pieces of data.
        for (const auto& [name, content] : tree)
            ++distinct[{content, IsStreamName(name)}];
        // What follows the head is data alone, so the subtraction gives the total stored size to
        // compare with the sum below.
        uint64_t data = std::filesystem::file_size(path) - pak.GetDataOffset();
        uint64_t expected = 0;
        size_t merged = 0;
        for (const auto& [key, count] : distinct)
        {
            expected += key.second ? key.first.size() : ZlibCompress(key.first).size();
            // The first file of a group carries the data and the rest are merged: three equal
            // files add 2.
            merged += count - 1;
        }
        EXPECT_EQ(data, expected);
        size_t mergeLines = 0;
        // Searching backwards from position 0 can match only at the start of the line, so this
        // counts lines with that prefix.
        for (const LogLines::Line& line : log.Get())
            mergeLines += line.sText.rfind("Merge file in package: '", 0) == 0;
        EXPECT_EQ(mergeLines, merged);
        // The logged size covers the data area without the head and is rounded down: 2047 bytes
        // would read as 1 Ko.
        EXPECT_EQ(log.Count('m', 4, "ZQK file generated : " + std::to_string(expected / 1024) + " Ko"), 1u);
        EXPECT_TRUE(StagingIsEmpty());
        // The folder is shared by all four rounds, so it is emptied and made again under the same
        // path for the next tree.
        std::filesystem::remove_all(oSource.GetPath());
        std::filesystem::create_directories(oSource.GetPath());
    }
}

TEST_F(PakFileBuilder, StoresEqualFilesOnceAndLogsTheMerge)
{
    std::map<std::string, std::string> tree = {
        {"a.txt", "the same bytes in two files"},
        {"b.txt", "the same bytes in two files"},
        {"c.txt", "other bytes"},
    };
    WriteTree(tree);
    LogLines log;
    PakFile pak;
    ASSERT_TRUE(Build(pak, tree, "", false, true));
    // Entries are visited in key order, so either of the two may come first.
    const PakFile::PakFileEntry* first = nullptr;
    const PakFile::PakFileEntry* second = nullptr;
    for (uint32_t i = 0; i < pak.GetEntryCount(); ++i)
    {
        const PakFile::PakFileEntry& entry = pak.GetEntryAt(i);
        // With c.txt skipped, the first entry met of the equal pair fills one pointer and the next
        // fills the other.
        if (std::string(entry.sName.GetBuffer()) == "c.txt")
            continue;
        (first ? second : first) = &entry;
    }
    // Stops the test here if either is missing, as the checks below dereference both.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->iFlags, 0);
    EXPECT_EQ(second->iFlags, PakFile::kEntryFlagDuplicate);
    // The merged record repeats the place, size and CRC of the stored one, so it can be read
    // without looking up the other entry.
    EXPECT_EQ(second->iOffset, first->iOffset);
    EXPECT_EQ(second->iSize, first->iSize);
    EXPECT_EQ(second->iCRC, first->iCRC);
    // This is the size before compression, 27 bytes for either file, while iSize is the stored
    // size.
    EXPECT_EQ(second->iUncompressedSize, tree["a.txt"].size());
    EXPECT_EQ(log.Count('m', 4, std::string("Merge file in package: '") + second->sName.GetBuffer() + "' "), 1u);
    // The logged size is the stored one in units of 1024 bytes with three decimals, so 512 bytes
    // would read as 0.500.
    EXPECT_EQ(log.Count('m', 4, std::string("Add file to package: '") + first->sName.GetBuffer() + "' (" +
                                    [&] {
                                        char size[32];
                                        std::snprintf(size, sizeof(size), "%.3f", first->iSize / 1024.0);
                                        return std::string(size);
                                    }() + " Ko)"),
              1u);
    ExpectPackHolds(OutputPath("Game.zqk"), false, tree);
}

TEST_F(PakFileBuilder, MergesOnlyFilesWhoseBytesAreEqual)
{
    // Two different 8-byte contents with the same CRC-32, found by a birthday search.
    std::unordered_map<uint32_t, std::string> seen;
    // The fixed seed makes the search find the same pair on each run. Among 2^32 CRC values a
    // first collision is expected after roughly 82,000 draws.
    std::mt19937_64 random(7);
    std::string a, b;
    while (a.empty())
    {
        uint64_t value = random();
        std::string bytes(reinterpret_cast<const char*>(&value), 8);
        // When the CRC is already known, emplace leaves the map alone and returns the earlier
        // content, which is the other half of the pair.
        auto [it, inserted] = seen.emplace(Crc(bytes), bytes);
        // Comparing the bytes rules out the same value having been drawn twice, which would be an
        // equal file and not a collision.
        if (!inserted && it->second != bytes)
        {
            a = it->second;
            b = bytes;
        }
    }
    // The .bin pair shares a CRC but not its bytes, the .ogg pair shares both, and a.bin has the
    // bytes of a.ogg but is stored another way.
    std::map<std::string, std::string> tree = {{"a.bin", a}, {"b.bin", b}, {"a.ogg", a}, {"a-copy.ogg", a}};
    WriteTree(tree);
    LogLines log;
    PakFile pak;
    ASSERT_TRUE(Build(pak, tree, "", false, true));
    size_t duplicates = 0;
    for (uint32_t i = 0; i < pak.GetEntryCount(); ++i)
        duplicates += (pak.GetEntryAt(i).iFlags & PakFile::kEntryFlagDuplicate) != 0;
    // Only the second stream copy is merged: a compressed and a streamed copy of one
    // content are stored differently and never share data.
    EXPECT_EQ(duplicates, 1u);
    ExpectPackHolds(OutputPath("Game.zqk"), false, tree);
}

TEST_F(PakFileBuilder, ScramblesOnlyTheHeadOfStreamEntries)
{
    std::string movie(10000, '\0');
    // 31 * 256 is a multiple of 256, so without the second term the pattern would repeat every 256
    // bytes. With it byte 0 is 0 and byte 256 is 1, and data shifted by a block shows up.
    for (size_t i = 0; i < movie.size(); ++i)
        movie[i] = static_cast<char>(i * 31 + i / 256);
    std::map<std::string, std::string> tree = {{"Movies/intro.ogg", movie}};
    WriteTree(tree);
    PakFile pak;
    ASSERT_TRUE(Build(pak, tree, "2.5", false, true));
    std::string file = ReadWholeFile(OutputPath("Game-2.5.zqk"));
    // A stream is stored at its original length, and with a single entry its data runs from the
    // data offset to the end of the file.
    ASSERT_EQ(file.size(), pak.GetDataOffset() + movie.size());
    std::string stored = file.substr(pak.GetDataOffset());
    std::string expected = movie;
    // Masks the first 4096 bytes of the plain copy with the pack's CRC, leaving the other 5904 as
    // they are.
    Xor(expected, 0, 4096, pak.GetCRC(), 0);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(stored.substr(4096), movie.substr(4096));
    const PakFile::PakFileEntry& entry = pak.GetEntryAt(0);
    // The entry's CRC is that of the plain content, not of the masked bytes in the file.
    EXPECT_EQ(entry.iCRC, Crc(movie));
    EXPECT_EQ(entry.iFlags, PakFile::kEntryFlagStream);
    EXPECT_EQ(entry.iSize, movie.size());
}

TEST_F(PakFileBuilder, WritesAnEmptyPackForAnEmptyList)
{
    for (bool zqe : {false, true})
    {
        LogLines log;
        PakFile pak;
        pak.SetName(String("Empty"));
        ASSERT_TRUE(pak.BuildPakFile(String(), String(oOutput.GetPath().c_str()), zqe, true));
        std::string file = ReadWholeFile(OutputPath(zqe ? "Empty.zqe" : "Empty.zqk"));
        // The head alone: one byte, a 4-byte length, the 8 label characters and three 4-byte
        // numbers, 1 + 4 + 8 + 12 = 25.
        ASSERT_EQ(file.size(), 25u);
        EXPECT_EQ(file[0], 5);
        EXPECT_EQ(GetU32(file, 1), 8u);
        EXPECT_EQ(file.substr(5, 8), "        ");
        EXPECT_EQ(GetU32(file, 13), zqe ? PakFile::kZQECheckConstant : 0u);
        EXPECT_EQ(GetU32(file, 17), 0u);
        EXPECT_EQ(GetU32(file, 21), 25u);
        EXPECT_EQ(log.Count('m', 4, "ZQK file generated : 0 Ko"), 1u);
        // Unlike the size in the log line above, this count includes the head.
        EXPECT_EQ(pak.GetBuildWrittenSize(), 25u);
    }
}

TEST_F(PakFileBuilder, PutsTheLabelInTheNameWholeAndInTheHeaderRightAligned)
{
    // Leading blanks are dropped first. The file name then takes the whole label, while the header
    // field is always 8 characters: "1.2" gets five blanks in front, and the 11 characters of
    // "1.2.3-beta7" are cut to the first 8. A label of blanks alone adds no dash to the name.
    const struct
    {
        const char* sLabel;
        const char* sFile;
        const char* sHeader;
    } cases[] = {
        {"  1.2", "Game-1.2.zqk", "     1.2"},
        {"1.2.3-beta7", "Game-1.2.3-beta7.zqk", "1.2.3-be"},
        {"   ", "Game.zqk", "        "},
        {"12345678", "Game-12345678.zqk", "12345678"},
    };
    for (const auto& c : cases)
    {
        PakFile pak;
        pak.SetName(String("Game"));
        ASSERT_TRUE(pak.BuildPakFile(String(c.sLabel), String(oOutput.GetPath().c_str()), false, true)) << c.sLabel;
        std::string file = ReadWholeFile(OutputPath(c.sFile));
        ASSERT_EQ(file.size(), 25u) << c.sLabel;
        EXPECT_EQ(file.substr(5, 8), c.sHeader);
        std::string trimmed = c.sLabel;
        // For a label of blanks alone the search finds nothing, and the whole text is erased.
        trimmed.erase(0, trimmed.find_first_not_of(' ') == std::string::npos ? trimmed.size() : trimmed.find_first_not_of(' '));
        // The version text keeps the full label, even where the header holds only its first 8
        // characters.
        EXPECT_STREQ(pak.GetVersionText().GetBuffer(), trimmed.c_str());
    }
}

TEST_F(PakFileBuilder, ListsEachNameOnceAndRefusesAnotherNameWithTheSameKey)
{
    // These two words are a well-known pair with the same CRC-32, so their entries would have the
    // same key.
    std::map<std::string, std::string> tree = {{"plumless", "first"}, {"buckeroo", "second"}};
    WriteTree(tree);
    LogLines log;
    PakFile pak;
    // The absolute path and the bare name below lead to one entry, named relative to the work
    // path.
    EXPECT_TRUE(pak.AddFile(String(oSource.Join("plumless").c_str()), false));
    EXPECT_TRUE(pak.AddFile(String("plumless"), false));
    // Listing a name again succeeds but changes nothing: the entry keeps its first flags, although
    // this call asks for a stream.
    EXPECT_TRUE(pak.AddFile(String(oSource.Join("plumless").c_str()), true));
    EXPECT_EQ(pak.GetEntryCount(), 1u);
    EXPECT_EQ(pak.GetEntryAt(0).iFlags, 0);
    EXPECT_STREQ(pak.GetEntryAt(0).sName.GetBuffer(), "plumless");
    EXPECT_EQ(log.CountLevel('e'), 0u);
    EXPECT_FALSE(pak.AddFile(String("buckeroo"), false));
    EXPECT_EQ(pak.GetEntryCount(), 1u);
    EXPECT_EQ(log.CountLevel('e'), 1u);
}

TEST_F(PakFileBuilder, LeavesEveryByteOfAnUnscrambledPackAsItIs)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "plain text that stays readable " + std::to_string(i) + "\n";
    std::map<std::string, std::string> tree = {{"Scripts/readme.txt", text}, {"Movies/m.ogg", text}};
    WriteTree(tree);
    for (bool zqe : {false, true})
    {
        PakFile pak;
        ASSERT_TRUE(Build(pak, tree, "1", zqe, false));
        std::string file = ReadWholeFile(OutputPath(zqe ? "Game-1.zqe" : "Game-1.zqk"));
        EXPECT_EQ(file[0], 5);
        // Zero for a zqe too, where a scrambled one holds the check constant.
        EXPECT_EQ(GetU32(file, 13), 0u);
        // The names, the compressed stream and the stream entry stand in the file as
        // they are.
        EXPECT_NE(file.find("Scripts/readme.txt"), std::string::npos);
        EXPECT_NE(file.find(ZlibCompress(text)), std::string::npos);
        // Only the .ogg entry can match here, since the other copy of the text is compressed.
        EXPECT_NE(file.find(text), std::string::npos);
        ExpectPackHolds(OutputPath(zqe ? "Game-1.zqe" : "Game-1.zqk"), zqe, tree);
    }
}

TEST_F(PakFileBuilder, ReportsProgressAndStagesInAPrivateMaskedFolder)
{
    std::map<std::string, std::string> tree = RandomTree(5, 6);
    tree["secret.txt"] = "plain content that must not sit in the temporary folder as it is";
    WriteTree(tree);
    ObservedPakFile pak;
    std::vector<std::string> details;
    std::vector<uint32_t> values;
    bool stagingChecked = false;
    pak.fOnProgress = [&](ObservedPakFile& observed) {
        EXPECT_EQ(observed.GetMainText(), "Building packfile");
        // One entry can be notified several times in a row, so only a change of text is recorded,
        // together with the value at that moment.
        if (details.empty() || details.back() != observed.GetDetailText())
        {
            details.push_back(observed.GetDetailText());
            values.push_back(observed.GetProgressValue());
        }
        EXPECT_EQ(observed.GetProgressTotal(), observed.GetBuildEntryCount());
        // The staging folder exists from the first entry on.
        if (observed.GetDetailText().empty())
            return;
        std::vector<std::filesystem::path> folders(std::filesystem::directory_iterator(oStaging.GetPath()), {});
        // An ASSERT inside the lambda leaves only the lambda. It protects the access to
        // folders[0], and the test itself goes on.
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].filename().string().rfind("QuarrionPack-", 0), 0u);
        struct stat info;
        ASSERT_EQ(stat(folders[0].c_str(), &info), 0);
        // Keeps the permission bits alone: the owner has full access, group and others none.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        for (const auto& staged : std::filesystem::directory_iterator(folders[0]))
        {
            EXPECT_EQ(ReadWholeFile(staged.path()).find("plain content"), std::string::npos);
            // The folder may still be empty at early notifications, so this records that at least
            // one staged file was really looked at.
            stagingChecked = true;
        }
    };
    ASSERT_TRUE(Build(pak, tree, "", false, true));
    EXPECT_TRUE(stagingChecked);
    EXPECT_EQ(pak.GetBuildEntryCount(), tree.size());
    // One detail text per entry, in key order, with the entry's index as the value.
    ASSERT_EQ(details.size(), tree.size() + 1);
    // The notification before the first entry has an empty text, which shifts the entries by one
    // below.
    EXPECT_EQ(details[0], "");
    for (uint32_t i = 0; i < pak.GetEntryCount(); ++i)
    {
        EXPECT_EQ(details[i + 1], pak.GetEntryAt(i).sName.GetBuffer());
        EXPECT_EQ(values[i + 1], i);
    }
    EXPECT_EQ(pak.GetBuildWrittenSize(), std::filesystem::file_size(OutputPath("Game.zqk")));
    EXPECT_TRUE(StagingIsEmpty());
}

TEST_F(PakFileBuilder, StopsWhenAskedAndCleansUp)
{
    std::map<std::string, std::string> tree = RandomTree(9, 10);
    WriteTree(tree);
    // A stop during staging: no output at all.
    {
        ObservedPakFile pak;
        pak.fOnProgress = [](ObservedPakFile& observed) {
            // The value is the entry's index, so the stop comes at the fifth entry, while files
            // are still being staged.
            if (observed.GetProgressValue() == 4)
                observed.StopProgress();
        };
        EXPECT_FALSE(Build(pak, tree, "", false, true));
        EXPECT_FALSE(std::filesystem::exists(OutputPath("Game.zqk")));
        EXPECT_TRUE(StagingIsEmpty());
    }
    // A stop after the last entry is staged: the head is written, the data is not.
    {
        ObservedPakFile pak;
        int lastNotifications = 0;
        pak.fOnProgress = [&](ObservedPakFile& observed) {
            // The counter moves only for notifications of the last entry, because the left side is
            // tested first. The third of them comes when staging is done.
            if (observed.GetProgressValue() + 1 == observed.GetBuildEntryCount() && ++lastNotifications == 3)
                observed.StopProgress();
        };
        EXPECT_FALSE(Build(pak, tree, "", false, true));
        // A stopped build can leave a file that ends at the data offset, so the result of the
        // call, not the file's existence, tells success.
        EXPECT_EQ(std::filesystem::file_size(OutputPath("Game.zqk")), pak.GetDataOffset());
        EXPECT_TRUE(StagingIsEmpty());
    }
}

TEST_F(PakFileBuilder, PacksAnUnreadableFileAsAnEmptyOne)
{
    LogLines log;
    PakFile pak;
    pak.SetName(String("Game"));
    // Listing does not need the file to exist; its absence is noticed during the build, as one
    // warning.
    ASSERT_TRUE(pak.AddFile(String("missing.txt"), false));
    ASSERT_TRUE(pak.BuildPakFile(String(), String(oOutput.GetPath().c_str()), false, true));
    EXPECT_EQ(log.CountLevel('w'), 1u);
    ExpectPackHolds(OutputPath("Game.zqk"), false, {{"missing.txt", ""}});
}

TEST_F(PakFileBuilder, FailsWhenTheOutputCannotBeWritten)
{
    std::map<std::string, std::string> tree = {{"a.txt", "alpha"}};
    WriteTree(tree);
    LogLines log;
    PakFile pak;
    pak.SetName(String("Game"));
    ASSERT_TRUE(pak.AddFile(String("a.txt"), false));
    // The builder does not create missing output folders, so this path makes it fail with one
    // error and an empty staging folder.
    EXPECT_FALSE(pak.BuildPakFile(String(), String(oOutput.Join("no/such/folder").c_str()), false, true));
    EXPECT_EQ(log.CountLevel('e'), 1u);
    EXPECT_TRUE(StagingIsEmpty());
}

TEST_F(PakFileBuilder, WritesToTheWorkPathWithoutAnOutputFolder)
{
    std::map<std::string, std::string> tree = {{"a.txt", "alpha"}};
    WriteTree(tree);
    PakFile pak;
    pak.SetName(String("Game"));
    ASSERT_TRUE(pak.AddFile(String("a.txt"), false));
    // An empty output folder means the work path, so the pack lands in the source folder beside
    // a.txt.
    ASSERT_TRUE(pak.BuildPakFile(String("3"), String(), false, true));
    ExpectPackHolds(oSource.Join("Game-3.zqk"), false, tree);
}
