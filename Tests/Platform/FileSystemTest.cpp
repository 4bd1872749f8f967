/*
 * Exercises the file system layer against real files in a temporary folder made for each test.
 * File status and local time are compared with what Python reports for the same file, while the
 * other tests check failure results, directory creation, listing order, the clock and the size of
 * open streams. The stream test moves one FILE through states in which its descriptor may or may
 * not answer for its size, so the order of its steps matters.
 */
#include "Platform/FileSystem.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
using namespace Quarrion::Platform;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;

TEST(PlatformFileSystem, StatusAndLocalTimeMatchPython)
{
    TemporaryFolder folder;
    std::string path = folder.WriteFile("a.bin", std::string(1234, 'x'));
    FileStatus status;
    ASSERT_TRUE(GetFileStatus(path.c_str(), status));
    CalendarTime calendar;
    ASSERT_TRUE(ToLocalTime(status.iModificationTime, calendar));

    // Python counts months from 1 and weekdays from Monday as 0, while CalendarTime counts months
    // from 0 and weekdays from Sunday as 0. A Sunday is 6 in Python and becomes (6 + 1) % 7 = 0.
    std::optional<std::string> expected = RunPython(folder,
        "import os, sys, time\n"
        "s = os.stat(sys.argv[1])\n"
        "t = time.localtime(int(s.st_mtime))\n"
        "print(s.st_size, int(s.st_mtime), int(s.st_atime), int(s.st_ctime),\n"
        "      t.tm_year, t.tm_mon - 1, (t.tm_wday + 1) % 7, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)\n",
        {path});
    ASSERT_TRUE(expected);
    char line[256];
    // Same field order, spacing and final newline as Python's print, since the two texts are
    // compared whole.
    std::snprintf(line, sizeof(line), "%llu %lld %lld %lld %d %d %d %d %d %d %d\n",
                  static_cast<unsigned long long>(status.iSize), static_cast<long long>(status.iModificationTime),
                  static_cast<long long>(status.iAccessTime), static_cast<long long>(status.iChangeTime),
                  calendar.iYear, calendar.iMonth, calendar.iDayOfWeek, calendar.iDay, calendar.iHour,
                  calendar.iMinute, calendar.iSecond);
    EXPECT_EQ(*expected, line);
}

TEST(PlatformFileSystem, MissingOrEmptyPathsFail)
{
    TemporaryFolder folder;
    FileStatus status;
    EXPECT_FALSE(GetFileStatus(folder.Join("missing").c_str(), status));
    EXPECT_FALSE(GetFileStatus("", status));
    EXPECT_FALSE(GetFileStatus(nullptr, status));
    EXPECT_FALSE(CanOpenDirectory(""));
    EXPECT_FALSE(MakeDirectory(nullptr));
    std::vector<std::string> names;
    EXPECT_FALSE(ListDirectory(folder.Join("missing").c_str(), names));
    // A failed listing must leave the caller's vector untouched.
    EXPECT_TRUE(names.empty());
}

TEST(PlatformFileSystem, MakeDirectoryFailsWhenItExists)
{
    TemporaryFolder folder;
    std::string path = folder.Join("d");
    EXPECT_FALSE(CanOpenDirectory(path.c_str()));
    EXPECT_TRUE(MakeDirectory(path.c_str()));
    EXPECT_TRUE(CanOpenDirectory(path.c_str()));
    // An existing directory is reported as a failure, so callers can't read false as "the
    // directory is absent".
    EXPECT_FALSE(MakeDirectory(path.c_str()));
    // A regular file is not a directory.
    std::string file = folder.WriteFile("f", "x");
    EXPECT_FALSE(CanOpenDirectory(file.c_str()));
}

TEST(PlatformFileSystem, ListingIsSortedAndAppended)
{
    TemporaryFolder folder;
    for (const char* name : {"b.txt", "B.txt", "a", ".hidden"})
        folder.WriteFile(name, "");
    // The entry already present must stay first and outside the sort: new names are appended after
    // it, and only they are ordered. Uppercase sorts before lowercase, so "B.txt" comes before
    // "a".
    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(ListDirectory(folder.GetPath().c_str(), names));
    // Byte order under the "C" locale, the only locale the engine runs in.
    std::vector<std::string> expected{"kept", ".", "..", ".hidden", "B.txt", "a", "b.txt"};
    EXPECT_EQ(names, expected);
}

TEST(PlatformFileSystem, CurrentTimeIsNow)
{
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    int64_t now = GetCurrentTime();
    EXPECT_GE(now, before);
    // Allows for the clock ticking over between the two readings.
    EXPECT_LE(now, before + 2);
}

// The descriptor answers only where it agrees with a seek to the end and skipping that
// seek changes nothing: a regular file read or written with nothing pending, before its
// end was met.
TEST(PlatformFileSystem, StreamFileSizeAnswersOnlyForSettledRegularFiles)
{
    TemporaryFolder folder;
    const std::string path = folder.WriteFile("sized.bin", std::string(70000, 'q'));
    // Starts at a value that differs from the expected size, so a call that succeeds without
    // writing it is caught.
    uint64_t size = 1;

    std::FILE* reading = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    ASSERT_TRUE(GetStreamFileSize(reading, size));
    EXPECT_EQ(size, 70000u);
    char bytes[16];
    ASSERT_EQ(std::fread(bytes, 1, sizeof(bytes), reading), sizeof(bytes));
    EXPECT_TRUE(GetStreamFileSize(reading, size));
    // Still at 16, the bytes read above: asking for the size must not move the stream.
    EXPECT_EQ(std::ftell(reading), 16);
    std::fseek(reading, 0, SEEK_END);
    // Seeking to the end does not set the end-of-file flag; the failed read does.
    EXPECT_EQ(std::fgetc(reading), EOF);
    EXPECT_FALSE(GetStreamFileSize(reading, size)) << "the end was met";
    std::fclose(reading);

    std::FILE* writing = std::fopen(folder.Join("written.bin").c_str(), "wb");
    ASSERT_NE(writing, nullptr);
    ASSERT_EQ(std::fwrite("twelve bytes", 1, 12, writing), 12u);
    // The 12 bytes are still in the stream's buffer, so the descriptor would report a file that is
    // too short until the flush.
    EXPECT_FALSE(GetStreamFileSize(writing, size)) << "output is pending";
    ASSERT_EQ(std::fflush(writing), 0);
    ASSERT_TRUE(GetStreamFileSize(writing, size));
    EXPECT_EQ(size, 12u);
    std::fclose(writing);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* piped = fdopen(ends[0], "rb");
    ASSERT_NE(piped, nullptr);
    EXPECT_FALSE(GetStreamFileSize(piped, size));
    // Closing the stream also closes ends[0], so only the write end is left to close by hand.
    std::fclose(piped);
    close(ends[1]);

    std::FILE* memory = fmemopen(bytes, sizeof(bytes), "rb");
    ASSERT_NE(memory, nullptr);
    EXPECT_FALSE(GetStreamFileSize(memory, size)) << "no descriptor";
    std::fclose(memory);
    EXPECT_FALSE(GetStreamFileSize(nullptr, size));
}
}
