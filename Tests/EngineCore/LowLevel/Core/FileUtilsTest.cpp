/*
 * Checks the file helpers against files made in temporary folders, and the path and time helpers
 * against plain strings and calendar values. A test usually sets up its files with the standard
 * library or a Python script, calls the helper, then compares both the return value and the output
 * argument. Python supplies the file times and CRC values, so those expected answers do not come
 * from the engine. Where a helper reports trouble, a LogCapture opened before the call collects
 * its warnings. The tests share no state and need no order among themselves.
 */
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Support/LogCapture.h"
#include "Support/FileTimes.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
String S(const std::string& text)
{
    return String(text.c_str());
}

// Copies into standard containers, which gtest can compare and print whole. The order is kept, so
// comparing the result also checks the order of a listing.
std::vector<std::string> Names(const Array<String>& names)
{
    std::vector<std::string> result;
    for (const String& name : names)
        result.emplace_back(name.GetBuffer());
    return result;
}


}

TEST(FileUtils, EmptyPathFailsEverywhere)
{
    const String empty;
    // The 7s are markers: a failing call must leave the caller's value alone, which the last two
    // checks prove for the size and the CRC.
    uint32_t size = 7, crc = 7;
    FileUtils::FileTime time;
    Array<String> names;
    EXPECT_FALSE(FileUtils::FileExists(empty));
    EXPECT_FALSE(FileUtils::DirectoryExists(empty));
    EXPECT_FALSE(FileUtils::GetFileSize(empty, size));
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(empty, time));
    EXPECT_FALSE(FileUtils::DeleteFile(empty));
    EXPECT_FALSE(FileUtils::CreateDirectory(empty));
    EXPECT_FALSE(FileUtils::FindFiles(empty, names));
    EXPECT_FALSE(FileUtils::FindDirectories(empty, names));
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(empty, crc));
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(crc, 7u);
}

// The path that FileExists accepts is refused by DirectoryExists, so the two tell files from
// folders. A second DeleteFile fails because nothing is left to remove.
TEST(FileUtils, ExistenceSizeAndDeletion)
{
    TemporaryFolder folder;
    const String path = S(folder.WriteFile("a.bin", std::string(1234, 'x')));
    const String missing = S(folder.Join("missing.bin"));

    EXPECT_TRUE(FileUtils::FileExists(path));
    EXPECT_FALSE(FileUtils::FileExists(missing));
    EXPECT_TRUE(FileUtils::DirectoryExists(FileUtils::kPoolDefault, S(folder.GetPath())));
    EXPECT_FALSE(FileUtils::DirectoryExists(path));

    uint32_t size = 0;
    ASSERT_TRUE(FileUtils::GetFileSize(path, size));
    EXPECT_EQ(size, 1234u);
    EXPECT_FALSE(FileUtils::GetFileSize(missing, size));

    EXPECT_TRUE(FileUtils::DeleteFile(path));
    EXPECT_FALSE(FileUtils::FileExists(path));
    EXPECT_FALSE(FileUtils::DeleteFile(path));
}

// The script sets the times through mktime, which takes local time, so the expected fields hold in
// whatever time zone the test runs. Months count from 0 and weekdays from Sunday as 0: Saturday 3
// February is month 1, weekday 6, day 3.
TEST(FileUtils, FileTimesAreLocalCalendarTimes)
{
    TemporaryFolder folder;
    const std::string path = folder.WriteFile("t.bin", "x");
    // Saturday 3 February 2001, 04:05:06 written, Friday 31 December 1999, 23:59:58 read.
    ASSERT_TRUE(RunPython(folder,
                          "import os, sys, time\n"
                          "w = time.mktime((2001, 2, 3, 4, 5, 6, 0, 0, -1))\n"
                          "a = time.mktime((1999, 12, 31, 23, 59, 58, 0, 0, -1))\n"
                          "os.utime(sys.argv[1], (a, w))\n",
                          {path}));
    FileUtils::FileTime written, accessed, created;
    ASSERT_TRUE(FileUtils::GetFileLastWriteTime(S(path), written));
    ASSERT_TRUE(FileUtils::GetFileLastAccessTime(S(path), accessed));
    // Setting the times with utime moves the status-change time to the present, so no fixed date
    // can be expected here. A second script reads st_ctime instead, which does not change it.
    ASSERT_TRUE(FileUtils::GetFileCreationTime(S(path), created));
    EXPECT_EQ(Describe(written), Describe(MakeTime(2001, 1, 6, 3, 4, 5, 6)));
    EXPECT_EQ(Describe(accessed), Describe(MakeTime(1999, 11, 5, 31, 23, 59, 58)));

    // The status-change time stands for the creation time.
    std::optional<std::string> expected = RunPython(folder,
        "import os, sys, time\n"
        "t = time.localtime(int(os.stat(sys.argv[1]).st_ctime))\n"
        "print(t.tm_year, t.tm_mon - 1, (t.tm_wday + 1) % 7, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0)\n",
        {path});
    ASSERT_TRUE(expected);
    EXPECT_EQ(Describe(created) + "\n", *expected);

    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(S(folder.Join("missing")), written));
}

TEST(FileUtils, CreateDirectoryOfAnExistingDirectoryLogsNothing)
{
    TemporaryFolder folder;
    LogCapture log;
    EXPECT_TRUE(FileUtils::CreateDirectory(S(folder.GetPath())));
    EXPECT_TRUE(log.Warnings().empty());
}

// With levels missing, the call logs a warning for each level that already exists, from the root
// down, and still succeeds. For a base of /tmp/x that makes two warnings, for /tmp and /tmp/x, and
// none for the three new folders.
TEST(FileUtils, CreateDirectoryMakesMissingLevelsAndWarnsForExistingOnes)
{
    TemporaryFolder folder;
    const std::string base = folder.GetPath().string();
    // Every level of the temporary folder below the root exists already.
    size_t existing = 0;
    // Starting at 1 leaves out the root's slash. Each later slash closes one level, and the last
    // level, with no slash behind it, is added after the loop: /tmp/x gives 1 + 1 = 2.
    for (size_t i = 1; i < base.size(); ++i)
        existing += base[i] == '/';
    ++existing;

    LogCapture log;
    const std::string target = base + "/one/two/three/";
    EXPECT_TRUE(FileUtils::CreateDirectory(FileUtils::kPoolDefault, S(target)));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/one/two/three"));
    std::vector<LogCapture::Entry> warnings = log.Warnings();
    // Has to be an ASSERT, because the first and last warnings are read next and an empty list has
    // neither.
    ASSERT_EQ(warnings.size(), existing);
    EXPECT_EQ(warnings[0].iCategory, 1);
    EXPECT_EQ(warnings.back().sText, "Could not create directory : '" + base + "'");
}

// A plain file cannot hold a folder, so the failure does not depend on the rights of the user
// running the test.
TEST(FileUtils, CreateDirectoryReportsAFolderThatCannotBeMade)
{
    TemporaryFolder folder;
    const std::string file = folder.WriteFile("plain", "x");
    LogCapture log;
    EXPECT_FALSE(FileUtils::CreateDirectory(S(file + "/sub")));
    EXPECT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().sText, "Could not create directory : '" + file + "/sub'");
}

// Names come in descending byte order, so lower case precedes upper case: a.jpg, a.jpeg, a.JPG.
// Subdirectories are listed among the files. Of the names beginning with a dot, .hidden is left
// out of the full listing while .cfg and .x.jpg appear.
TEST(FileUtils, FindFilesListsInDescendingOrderWithItsFilter)
{
    TemporaryFolder folder;
    for (const char* name : {"a.jpg", "a.JPG", "a.jpeg", "jpg", "b.jpg", ".x.jpg", ".hidden", ".cfg", "c.png"})
        folder.WriteFile(std::string("d/") + name, "");
    std::filesystem::create_directories(folder.Join("d/sub.jpg"));
    std::filesystem::create_directories(folder.Join("d/plain"));
    const std::string directory = folder.Join("d");

    struct Case
    {
        const char* sPattern;
        std::vector<std::string> aExpected;
    };
    const Case cases[] = {
        {"/*", {"sub.jpg", "plain", "jpg", "c.png", "b.jpg", "a.jpg", "a.jpeg", "a.JPG", ".x.jpg", ".cfg"}},
        {"/*.jpg", {"sub.jpg", "b.jpg", "a.jpg", ".x.jpg"}},
        {"/jpg", {"sub.jpg", "b.jpg", "a.jpg", ".x.jpg"}},
        {"/*.png", {"c.png"}},
        {"/*.gif", {}},
    };
    for (const Case& c : cases)
    {
        Array<String> names;
        // The return value tells whether anything was found, so the .gif pattern must return false
        // although its directory exists.
        EXPECT_EQ(FileUtils::FindFiles(S(directory + c.sPattern), names), !c.aExpected.empty()) << c.sPattern;
        EXPECT_EQ(Names(names), c.aExpected) << c.sPattern;
    }
}

// The array is not cleared first, so the same search run twice leaves the name in it twice. A
// caller reusing an array for a fresh listing has to empty it beforehand.
TEST(FileUtils, FindFilesAppendsToWhatTheArrayHolds)
{
    TemporaryFolder folder;
    folder.WriteFile("d/a.txt", "");
    const String pattern = S(folder.Join("d/*.txt"));
    Array<String> names;
    EXPECT_TRUE(FileUtils::FindFiles(pattern, names));
    EXPECT_TRUE(FileUtils::FindFiles(pattern, names));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"a.txt", "a.txt"}));
}

// Two patterns have no slash and so name no directory; the third names one that does not exist.
TEST(FileUtils, FindFilesRefusesUnusablePatterns)
{
    TemporaryFolder folder;
    folder.WriteFile("a.txt", "");
    for (const std::string& pattern : {std::string("*.txt"), std::string("ab"), folder.Join("missing/*")})
    {
        Array<String> names;
        EXPECT_FALSE(FileUtils::FindFiles(S(pattern), names)) << pattern;
        EXPECT_EQ(names.GetCount(), 0u);
    }
}

// Unlike FindFiles, this listing includes .hidden. The order is again by descending byte value: b
// (0x62), a (0x61), C (0x43), then the dot (0x2E).
TEST(FileUtils, FindDirectoriesListsOnlySubdirectoriesInDescendingOrder)
{
    TemporaryFolder folder;
    for (const char* name : {"d/b", "d/a", "d/.hidden", "d/C"})
        std::filesystem::create_directories(folder.Join(name));
    folder.WriteFile("d/file", "");
    Array<String> names;
    EXPECT_TRUE(FileUtils::FindDirectories(S(folder.Join("d")), names));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"b", "a", "C", ".hidden"}));

    Array<String> none;
    // An existing directory without subdirectories answers like a missing one, so false alone does
    // not tell the two apart.
    EXPECT_FALSE(FileUtils::FindDirectories(S(folder.Join("d/b")), none));
    EXPECT_FALSE(FileUtils::FindDirectories(S(folder.Join("missing")), none));
    EXPECT_EQ(none.GetCount(), 0u);
}

// A dot is refused, so a name with its extension is not valid here. The empty name passes, so a
// caller that needs a name has to check for that itself.
TEST(FileUtils, ValidFileNames)
{
    for (const char* name : {"", "abc", "ABC_09", "_"})
        EXPECT_TRUE(FileUtils::IsValidFileName(String(name))) << name;
    for (const char* name : {"a-b", "a.b", "a b", "a/b", "\xE9"})
        EXPECT_FALSE(FileUtils::IsValidFileName(String(name))) << name;
}

TEST(FileUtils, ConvertToValidFileNameDropsTheUrlPrefixAndOneTrailingSlash)
{
    struct Case
    {
        const char* sIn;
        const char* sOut;
    };
    const Case cases[] = {
        {"file:///tmp/x/", "/tmp/x"}, {"/", "/"}, {"file:///", "/"}, {"a//", "a/"},
        {"a/b", "a/b"},               {"", ""},   {"file://", ""},   {"files://x/", "files://x"},
    };
    for (const Case& c : cases)
    {
        String file(c.sIn), directory(c.sIn);
        FileUtils::ConvertToValidFileName(file);
        FileUtils::ConvertToValidDirectoryName(directory);
        EXPECT_STREQ(file.GetBuffer(), c.sOut) << c.sIn;
        EXPECT_STREQ(directory.GetBuffer(), c.sOut) << c.sIn;
    }
}

// Repeated slashes, a single-dot segment and a trailing slash make no difference; letter case and
// a leading slash do. Two dots are not resolved, so d/../x and x differ, and a dot is dropped only
// when it is the whole segment, so d/.x is not d/x.
TEST(FileUtils, SpellingsOfOnePathAreTheSamePath)
{
    struct Case
    {
        const char* sA;
        const char* sB;
        bool bSame;
    };
    const Case cases[] = {
        {"d/x.xml", "d/x.xml", true},     {"d/x.xml", "d//x.xml", true},  {"/t/d/x.xml", "/t//d///x.xml", true},
        {"d/x.xml", "d/./x.xml", true},   {"./d/x.xml", "d/x.xml", true}, {"d/x.xml/", "d/x.xml", true},
        {"d/x.xml", "d/X.xml", false},    {"d/x.xml", "/d/x.xml", false}, {"d/x.xml", "d/x.xm", false},
        {"d/x.xml", "d/x.xml/y", false},  {"d/../x", "x", false},         {"d/.x", "d/x", false},
        {"", "", true},                   {"", "d", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileUtils::IsSamePath(String(c.sA), String(c.sB)), c.bSame) << c.sA << " / " << c.sB;
        EXPECT_EQ(FileUtils::IsSamePath(String(c.sB), String(c.sA)), c.bSame) << c.sB << " / " << c.sA;
    }
}

TEST(FileUtils, CompareFileTimeIgnoresTheDayOfWeek)
{
    const FileUtils::FileTime base = MakeTime(2020, 5, 1, 15, 10, 20, 30, 40);
    struct Case
    {
        FileUtils::FileTime oOther;
        int iExpected;
    };
    // The largest differing field decides: 31 May 23:59:59 comes before 15 June although its day
    // and time are larger. The first case differs only in the weekday, 1 against 4, and so
    // compares equal.
    const Case cases[] = {
        {MakeTime(2020, 5, 4, 15, 10, 20, 30, 40), 0},  {MakeTime(2021, 0, 1, 1, 0, 0, 0, 0), -1},
        {MakeTime(2020, 4, 1, 31, 23, 59, 59, 999), 1}, {MakeTime(2020, 5, 1, 15, 10, 20, 30, 41), -1},
        {MakeTime(2020, 5, 1, 15, 10, 21, 0, 0), -1},   {MakeTime(2020, 5, 1, 15, 9, 59, 59, 0), 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileUtils::CompareFileTime(base, c.oOther), c.iExpected) << Describe(c.oOther);
        EXPECT_EQ(FileUtils::CompareFileTime(c.oOther, base), -c.iExpected) << Describe(c.oOther);
    }
}

// Each field of the third argument is the allowance for the same field, and its zeros demand
// equality. With 2 for the seconds, 30 matches 28 and 32, while 33 gives -1 and 27 gives 1.
TEST(FileUtils, CompareFileTimeWithToleranceComparesFieldByField)
{
    const FileUtils::FileTime base = MakeTime(2020, 5, 1, 15, 10, 20, 30);
    const FileUtils::FileTime twoSeconds = MakeTime(0, 0, 0, 0, 0, 0, 2);
    EXPECT_EQ(FileUtils::CompareFileTime(base, MakeTime(2020, 5, 3, 15, 10, 20, 32), twoSeconds), 0);
    EXPECT_EQ(FileUtils::CompareFileTime(base, MakeTime(2020, 5, 1, 15, 10, 20, 28), twoSeconds), 0);
    EXPECT_EQ(FileUtils::CompareFileTime(base, MakeTime(2020, 5, 1, 15, 10, 20, 33), twoSeconds), -1);
    EXPECT_EQ(FileUtils::CompareFileTime(base, MakeTime(2020, 5, 1, 15, 10, 20, 27), twoSeconds), 1);
    // A larger field decides before the seconds are looked at.
    EXPECT_EQ(FileUtils::CompareFileTime(base, MakeTime(2020, 5, 1, 15, 11, 20, 30), twoSeconds), -1);
}

TEST(FileUtils, DeltaFileTimeCountsCalendarSeconds)
{
    // 2024 is a leap year: 28 February 23:59:59 to 1 March 00:00:00 is a day and a second.
    EXPECT_EQ(FileUtils::DeltaFileTime(MakeTime(2024, 2, 5, 1, 0, 0, 0), MakeTime(2024, 1, 3, 28, 23, 59, 59)), 86401);
    // The result is the first time minus the second, so naming the earlier time first gives a
    // negative number, here across a year's end.
    EXPECT_EQ(FileUtils::DeltaFileTime(MakeTime(2023, 11, 0, 31, 23, 59, 59), MakeTime(2024, 0, 1, 1, 0, 0, 0)), -1);
    EXPECT_EQ(FileUtils::DeltaFileTime(MakeTime(2001, 0, 1, 1, 0, 0, 0), MakeTime(2000, 0, 6, 1, 0, 0, 0)),
              366 * 86400);

    // A file written now is as far from now as the seconds the test took around it
    // (a busy machine may take several), give or take the clock's last second.
    TemporaryFolder folder;
    FileUtils::FileTime now;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(FileUtils::GetFileLastWriteTime(S(folder.WriteFile("now", "")), now));
    const int delta = FileUtils::DeltaFileTimeFromNow(now);
    const std::time_t after = std::time(nullptr);
    EXPECT_LE(std::abs(delta), static_cast<int>(after - before) + 1);
}

TEST(FileUtils, LoadAndSaveWholeBuffers)
{
    TemporaryFolder folder;
    const String path = S(folder.Join("buffer.bin"));
    Buffer out;
    // Five bytes go in without a closing NUL, which is why the text read back below is built with
    // an explicit length.
    ASSERT_TRUE(out.AddData(5, "hello"));
    ASSERT_TRUE(FileUtils::SaveFileBuffer(FileUtils::kPoolDefault, path, out));
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path.GetBuffer()), "hello");

    Buffer in;
    ASSERT_TRUE(FileUtils::LoadFileBuffer(FileUtils::kPoolDefault, path, in));
    ASSERT_EQ(in.GetDataSize(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.GetData()), 5), "hello");
    EXPECT_FALSE(FileUtils::LoadFileBuffer(FileUtils::kPoolDefault, S(folder.Join("missing")), in));
}

// The script prints one number per line in the order of its arguments, and the loop builds the
// same text from the engine's results. The text 123456789, for example, gives 3421780262.
TEST(FileUtils, ComputeFileCrc32MatchesPythonZlib)
{
    TemporaryFolder folder;
    // A fixed seed gives the same bytes on every run, so a mismatch can be repeated.
    std::mt19937 random(7);
    std::string big(1300000, '\0');
    for (char& c : big)
        c = static_cast<char>(random());
    const std::vector<std::string> paths = {folder.WriteFile("empty", ""), folder.WriteFile("one", "a"),
                                            folder.WriteFile("text", "123456789"), folder.WriteFile("big", big)};
    std::vector<std::string> arguments(paths);
    std::optional<std::string> expected = RunPython(folder,
        "import sys, zlib\n"
        "for p in sys.argv[1:]:\n"
        "    print(zlib.crc32(open(p, 'rb').read()) & 0xffffffff)\n",
        arguments);
    ASSERT_TRUE(expected);
    std::string computed;
    for (const std::string& path : paths)
    {
        // The starting value must not leak into the result: the empty file's CRC has to be 0
        // whatever the variable held.
        uint32_t crc = 0xDEADBEEF;
        ASSERT_TRUE(FileUtils::ComputeFileCrc32(S(path), crc)) << path;
        computed += std::to_string(crc) + "\n";
    }
    EXPECT_EQ(computed, *expected);

    uint32_t crc = 0;
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(S(folder.Join("missing")), crc));
}
