/*
 * Drives the logger through its static functions and checks what reaches its two outputs, the
 * callbacks and the output file. The fixture gives each test a fresh temporary file; tests attach
 * it themselves, log, then read it back through the same FILE handle. Callbacks are plain
 * functions without state, so what they see goes into file-level variables that SetUp clears. The
 * logger's state is global as well, so TearDown undoes every setting before the file is closed.
 */
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// What one callback received, plus the size of the observed file at that moment, which shows
// whether the line had been written yet; -1 when no file is observed.
struct CallRecord
{
    int iLevel;
    int iCategory;
    std::string sText;
    long iFileSizeAtCall;
};

// Filled without a lock, so Record serves only tests that log from one thread; the threaded test
// counts with an atomic instead.
std::vector<CallRecord> aCalls;
FILE* pObservedFile = nullptr;

// fstat sees only bytes that have left the stdio buffer. The sizes expected in the callback order
// test therefore also require each line to be flushed before the next call.
long FileSize(FILE* file)
{
    if (!file)
        return -1;
    struct stat info;
    fstat(fileno(file), &info);
    return static_cast<long>(info.st_size);
}

void Record(int level, int category, const char* text)
{
    aCalls.push_back({level, category, text, FileSize(pObservedFile)});
}
void OnMessage(int category, const char* text) { Record(0, category, text); }
void OnWarning(int category, const char* text) { Record(1, category, text); }
void OnError(int category, const char* text) { Record(2, category, text); }
// No test expects level 9, so a record carrying it would show that a debug callback had run.
void OnDebug(int category, const char* text) { Record(9, category, text); }

class LogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        aCalls.clear();
        pFile = std::tmpfile();
        ASSERT_NE(pFile, nullptr);
        pObservedFile = pFile;
    }
    void TearDown() override
    {
        // The logger must let go of the file before fclose below, or it would keep a closed handle
        // into the next test.
        Log::SetOutputFile(nullptr);
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        Log::SetDebugMessageCallback(nullptr);
        Log::SetDebugWarningCallback(nullptr);
        Log::SetDebugErrorCallback(nullptr);
        // Brings the category table back after tests that shut the logger down.
        Log::Init();
        pObservedFile = nullptr;
        std::fclose(pFile);
    }
    // Returns the whole file so far and can be called between log calls: the flush makes pending
    // output readable, and the final seek puts the position back at the end so that later lines
    // append.
    std::string ReadFile()
    {
        std::fflush(pFile);
        std::string content;
        std::rewind(pFile);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), pFile)) > 0)
            content.append(chunk, n);
        std::fseek(pFile, 0, SEEK_END);
        return content;
    }
    // Splits at line feeds, which are not part of the returned lines. After the loop, start lies
    // just past the last line feed: "a\nb" gives one line and start 2 against a size of 3, which
    // fails the check.
    std::vector<std::string> ReadLines()
    {
        std::vector<std::string> lines;
        std::string content = ReadFile();
        size_t start = 0;
        for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(content.substr(start, end - start));
        EXPECT_EQ(start, content.size()) << "the file does not end with a line feed";
        return lines;
    }
    // Owned by the fixture; the logger only borrows it through SetOutputFile.
    FILE* pFile = nullptr;
};

// Splits a log line into its marker and text after checking the time stamp's shape
// "[dd/dd dd:dd:dd] " and the marker's "XXX " form; false when the shape is wrong.
bool ParseLine(const std::string& line, std::string* marker, std::string* text)
{
    // A '0' in the shape accepts any digit and every other character must match itself. The shape
    // is 17 characters long, so the shortest valid line has 21: the stamp, a three-character
    // marker, a space and an empty text.
    const char* shape = "[00/00 00:00:00] ";
    size_t length = std::strlen(shape);
    if (line.size() < length + 4)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    *marker = line.substr(length, 3);
    if ((*marker != "..." && *marker != "!!!" && *marker != "XXX") || line[length + 3] != ' ')
        return false;
    *text = line.substr(length + 4);
    return true;
}

// The stamp in local time, month first: 5 March gives "[03/05 ...". tm_mon counts from 0, hence
// the + 1.
std::string TimeStamp(time_t when)
{
    tm local;
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "[%02d/%02d %02d:%02d:%02d]", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return text;
}
}

TEST_F(LogTest, WritesOneTimeStampedLineWithTheMarkerOfEachLevel)
{
    struct Case
    {
        void (*function)(int, const char*);
        const char* marker;
    };
    const Case cases[] = {
        {Log::Message, "..."}, {Log::Warning, "!!!"}, {Log::Error, "XXX"},
        {Log::DebugMessage, "..."}, {Log::DebugWarning, "!!!"}, {Log::DebugError, "XXX"},
    };
    Log::SetOutputFile(pFile);
    for (const Case& c : cases)
    {
        // The second may change while the line is logged, so the stamp may match the time taken on
        // either side of the call.
        time_t before = time(nullptr);
        c.function(3, "Could not open 'a b.zqk'");
        time_t after = time(nullptr);
        std::vector<std::string> lines = ReadLines();
        ASSERT_FALSE(lines.empty());
        const std::string& line = lines.back();
        std::string marker, text;
        ASSERT_TRUE(ParseLine(line, &marker, &text)) << line;
        EXPECT_EQ(marker, c.marker);
        EXPECT_EQ(text, "Could not open 'a b.zqk'");
        std::string stamp = line.substr(0, 16);
        EXPECT_TRUE(stamp == TimeStamp(before) || stamp == TimeStamp(after)) << stamp;
    }
    // Six calls and six lines in total, so no call wrote an extra line that looking at the last
    // one would have missed.
    EXPECT_EQ(ReadLines().size(), 6u);
}

TEST_F(LogTest, CallbacksOfTheLevelRunBeforeTheLineIsWritten)
{
    Log::SetOutputFile(pFile);
    Log::SetMessageCallback(OnMessage);
    Log::SetWarningCallback(OnWarning);
    Log::SetErrorCallback(OnError);
    Log::SetDebugMessageCallback(OnDebug);
    Log::SetDebugWarningCallback(OnDebug);
    Log::SetDebugErrorCallback(OnDebug);

    Log::Message(1, "one");
    Log::Warning(116, "two");
    Log::Error(7, "three");
    Log::DebugError(200, "four");
    Log::DebugWarningF(5, "%s-%d", "five", 5);

    ASSERT_EQ(aCalls.size(), 5u);
    std::vector<std::string> lines = ReadLines();
    ASSERT_EQ(lines.size(), 5u);
    // The debug calls are expected at levels 2 and 1, those of the ordinary error and warning
    // callbacks, not at the 9 of OnDebug. The last column is not compared; the sizes are summed up
    // below.
    const CallRecord expected[] = {{0, 1, "one", 0}, {1, 116, "two", 0}, {2, 7, "three", 0},
                                   {2, 200, "four", 0}, {1, 5, "five-5", 0}};
    long sizeBefore = 0;
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(aCalls[i].iLevel, expected[i].iLevel) << i;
        EXPECT_EQ(aCalls[i].iCategory, expected[i].iCategory) << i;
        EXPECT_EQ(aCalls[i].sText, expected[i].sText) << i;
        // The file held exactly the earlier lines when the callback ran.
        EXPECT_EQ(aCalls[i].iFileSizeAtCall, sizeBefore) << i;
        // The + 1 is the line feed that ReadLines removed. "one" takes 16 + 5 + 3 + 1 = 25 bytes,
        // so the second callback must see 25 and the third 50.
        sizeBefore += static_cast<long>(lines[i].size() + 1);
    }
}

TEST_F(LogTest, RemovedCallbacksAndOutputFileAreNoLongerUsed)
{
    Log::SetOutputFile(pFile);
    Log::SetWarningCallback(OnWarning);
    Log::Warning(0, "kept");
    Log::SetWarningCallback(nullptr);
    // From here neither output is set, and logging must still work, both plain and formatted.
    Log::SetOutputFile(nullptr);
    Log::Warning(0, "dropped");
    Log::ErrorF(0, "dropped %d", 2);
    EXPECT_EQ(aCalls.size(), 1u);
    EXPECT_EQ(ReadLines().size(), 1u);
}

TEST_F(LogTest, FormattedVariantsWriteTheirArgumentsAndCutAt2047Characters)
{
    Log::SetOutputFile(pFile);
    Log::SetMessageCallback(OnMessage);
    Log::WarningF(3, "Could not write file '%s'", "/tmp/x/KVXLog.txt");
    std::string longText(5000, 'a');
    Log::MessageF(0, "%s", longText.c_str());

    std::vector<std::string> lines = ReadLines();
    ASSERT_EQ(lines.size(), 2u);
    // The first 16 characters are the stamp, which varies; the space after it stays in the
    // comparison.
    EXPECT_EQ(lines[0].substr(16), " !!! Could not write file '/tmp/x/KVXLog.txt'");
    EXPECT_EQ(lines[1].substr(16), " ... " + std::string(2047, 'a'));
    // Only the message callback is set, so the warning above leaves no record. The callback gets
    // the same cut text as the file.
    ASSERT_EQ(aCalls.size(), 1u);
    EXPECT_EQ(aCalls[0].sText.size(), 2047u);
}

TEST_F(LogTest, TextWithLineFeedsIsWrittenAsItIs)
{
    Log::SetOutputFile(pFile);
    Log::Error(0, "first\nsecond");
    // Read as a whole, since ReadLines would take the embedded line feed for the end of a line.
    // The second part carries no stamp or marker of its own.
    std::string content = ReadFile();
    EXPECT_EQ(content.substr(16), " XXX first\nsecond\n");
}

TEST_F(LogTest, FirstRegistrationOfACategoryWins)
{
    Log::Init();
    EXPECT_STREQ(Log::GetCategoryName(0), "None");
    EXPECT_FALSE(Log::IsCategoryRegistered(3));
    EXPECT_EQ(Log::GetCategoryName(3), nullptr);

    Log::RegisterCategory(3, "Load/Save");
    Log::RegisterCategory(3, "Other");
    EXPECT_STREQ(Log::GetCategoryName(3), "Load/Save");
    // Unregistering frees the number, so the name refused above is accepted the next time.
    Log::UnregisterCategory(3);
    EXPECT_FALSE(Log::IsCategoryRegistered(3));
    Log::RegisterCategory(3, "Other");
    EXPECT_STREQ(Log::GetCategoryName(3), "Other");
    Log::RegisterCategory(255, "Last");
    EXPECT_TRUE(Log::IsCategoryRegistered(255));

    // Shutdown also drops category 0, which Init had registered as "None".
    Log::Shutdown();
    EXPECT_FALSE(Log::IsCategoryRegistered(0));
    EXPECT_FALSE(Log::IsCategoryRegistered(3));
    EXPECT_FALSE(Log::IsCategoryRegistered(255));
}

TEST_F(LogTest, UnregisteredCategoriesAreLoggedLikeAnyOther)
{
    // With the table emptied, 42 has no name, yet its text must reach both the callback and the
    // file.
    Log::Shutdown();
    Log::SetOutputFile(pFile);
    Log::SetErrorCallback(OnError);
    Log::Error(42, "still logged");
    EXPECT_EQ(aCalls.size(), 1u);
    EXPECT_EQ(ReadLines().size(), 1u);
}

// Many threads log at once, plain and formatted: every line arrives once, whole, and
// the formatted text of one thread never shows another thread's arguments.
TEST_F(LogTest, SimultaneousCallersLoseNoLineAndInterleaveNone)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    Log::SetOutputFile(pFile);
    std::atomic<int> callbackCount{0};
    // A lambda that captures nothing can still reach a static, so the counter is passed through
    // this pointer. It is set before the threads start and not changed while they run.
    static std::atomic<int>* counter;
    counter = &callbackCount;
    Log::SetMessageCallback([](int, const char*) { counter->fetch_add(1); });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread has its own letter and length, from 100 'a' for thread 0 to 450 'h' for
            // thread 7. The longest still fits the 511 characters scanned below and stays under
            // the 2047 character cut.
            std::string padding(100 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
            {
                // Odd lines take the formatted path and even ones the plain path, with the same
                // layout. Thread and line numbers stand at both ends, so a line spliced from two
                // calls shows a mismatch.
                if (i % 2)
                    Log::MessageF(0, "t%d l%d %s t%d l%d", t, i, padding.c_str(), t, i);
                else
                    Log::Message(0, ("t" + std::to_string(t) + " l" + std::to_string(i) + " " + padding + " t" +
                                     std::to_string(t) + " l" + std::to_string(i))
                                        .c_str());
            }
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<std::string> lines = ReadLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(callbackCount.load(), kThreads * kLines);
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines)
    {
        std::string marker, text;
        ASSERT_TRUE(ParseLine(line, &marker, &text)) << line;
        EXPECT_EQ(marker, "...");
        int t = -1, i = -1, t2 = -2, i2 = -2, end = 0;
        char padding[512] = {};
        // %n stores the characters consumed but does not count as a conversion, hence 5. Comparing
        // end with the text's size then rules out anything trailing.
        ASSERT_EQ(std::sscanf(text.c_str(), "t%d l%d %511s t%d l%d%n", &t, &i, padding, &t2, &i2, &end), 5) << line;
        EXPECT_EQ(end, static_cast<int>(text.size())) << line;
        // Checked first because t sets the length and letter of the padding expected next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(std::string(padding), std::string(100 + t * 50, static_cast<char>('a' + t))) << line;
        EXPECT_EQ(t2, t);
        EXPECT_EQ(i2, i);
        seen.insert({t, i});
    }
    // The line count alone would miss a lost line offset by a repeated one; 3200 distinct pairs in
    // 3200 lines leave no room for that.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}
