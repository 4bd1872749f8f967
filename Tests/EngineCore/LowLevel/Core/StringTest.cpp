/*
 * Pins down how the engine's String behaves, first with fixed cases and tables, then by running
 * random operations against plainly written models and std::string. GetSize counts the terminating
 * NUL and GetLength does not, so there are two empty states: size 0 without a buffer, and size 1
 * when a buffer was emptied in place. Many tests exist to keep these two apart. Buffers come from
 * the shared StringManager, or from an arena block in the last test, and the tests check addresses
 * and allocation totals to see when text is moved or given back.
 */
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// As a result it means nothing was found; as an end argument it means search to the end of the
// text.
constexpr uint32_t kNone = String::kNone;

// Copies by GetLength and not up to the terminator, so a wrong length shows up in the comparison.
std::string Text(const String& s)
{
    return std::string(s.GetBuffer(), s.GetLength());
}

// Builds a String whose size is 1: every character removed in place.
String OnlyNul()
{
    String s("abc");
    // Removal in place keeps the buffer with only its terminator, which is what separates this
    // from a default String of size 0.
    s.RemoveData(0, 3);
    return s;
}
}

// ---------------------------------------------------------------------------------
// Construction and values

TEST(String, EmptyFromNullOrEmptyTextHasNoBuffer)
{
    for (const char* text : {static_cast<const char*>(nullptr), ""})
    {
        String s(text);
        EXPECT_EQ(s.GetSize(), 0u);
        EXPECT_STREQ(s.GetBuffer(), "");
        EXPECT_TRUE(s == nullptr);
        EXPECT_TRUE(s == "");
        EXPECT_FALSE(s == "a");
    }
    String s("abc");
    EXPECT_EQ(s.GetSize(), 4u);
    EXPECT_TRUE(s == "abc");
    EXPECT_FALSE(s == "ab");
    EXPECT_FALSE(s == nullptr);
}

TEST(String, NumberConstructorsWriteTheirText)
{
    struct Case { String value; const char* text; };
    // The least int is spelled as -2147483647 - 1 because 2147483648 does not fit an int, so its
    // negation would have a wider type. Radixes outside 2 to 16 give empty text. The last float
    // prints in full: 39 digits before the point and six after.
    const Case cases[] = {
        {String(0), "0"},
        {String(-7), "-7"},
        {String(2147483647), "2147483647"},
        {String(static_cast<int>(-2147483647 - 1)), "-2147483648"},
        {String(255u, 16), "ff"},
        {String(0u, 16), "0"},
        {String(4294967295u, 10), "4294967295"},
        {String(4294967295u, 16), "ffffffff"},
        {String(4294967295u, 2), "11111111111111111111111111111111"}, // 32 digits: no cut
        {String(5u, 17), ""},
        {String(5u, 1), ""},
        {String(1.5f), "1.500000"},
        {String(-0.25f), "-0.250000"},
        {String(3.4e38f), "339999995214436424907732413799364296704.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.value), c.text);
}

TEST(String, ItoaWritesMagnitudeOutsideRadixTen)
{
    // The longest result here is 32 binary digits and a terminator, so 40 bytes are enough.
    char out[40];
    // Only radix ten writes a minus sign; here the sign is dropped and 255 becomes ff.
    EXPECT_STREQ(_itoa(-255, out, 16), "ff");
    EXPECT_STREQ(_itoa(-12, out, 10), "-12");
    EXPECT_STREQ(_itoa(5, out, 2), "101");
    EXPECT_STREQ(_itoa(17, out, 17), "");
    EXPECT_STREQ(_itoa(5, out, 1), "");
    EXPECT_STREQ(_itoa(-2147483647 - 1, out, 10), "-2147483648");
    // The magnitude of the least int is 2 to the power 31, which an int cannot hold; in binary it
    // is a 1 and 31 zeros.
    EXPECT_STREQ(_itoa(-2147483647 - 1, out, 2), "10000000000000000000000000000000");
    char text[] = "abcde";
    // Both pointers are inclusive: b and d change places, while a and e lie outside the range.
    strreverse(text + 1, text + 3);
    EXPECT_STREQ(text, "adcbe");
}

TEST(String, CopyAndAssignmentKeepSizeOne)
{
    String one = OnlyNul();
    EXPECT_EQ(one.GetSize(), 1u);
    String copy(one);
    EXPECT_EQ(copy.GetSize(), 1u);
    String assigned("xyz");
    // Assigning from a String carries its size over, so the emptied state with size 1 survives.
    // Assigning the literal "" further down gives size 0 instead.
    assigned = one;
    EXPECT_EQ(assigned.GetSize(), 1u);
    EXPECT_TRUE(assigned == "");
    EXPECT_TRUE(one.BeginsBy(String()));
    String empty;
    assigned = empty;
    EXPECT_EQ(assigned.GetSize(), 0u);
    assigned = "";
    EXPECT_EQ(assigned.GetSize(), 0u);
}

TEST(String, AssignmentReusesTheBufferOfEqualSize)
{
    String s("abcd");
    const char* before = s.GetBuffer();
    // Old and new text both need 5 bytes, so the characters are written over the old ones and the
    // address stays.
    s = "wxyz";
    EXPECT_EQ(s.GetBuffer(), before);
    EXPECT_TRUE(s == "wxyz");
    const String& same = s;
    s = same;
    EXPECT_TRUE(s == "wxyz");
}

TEST(String, SourcesInsideTheOwnBufferAreCopiedBeforeItIsGivenBack)
{
    String s("a long text that lives in the medium pool");
    // The source points into the buffer being replaced. If that buffer were released before the
    // copy, the text would be read from a slot that may already belong to another string.
    s = s.GetBuffer() + 2;
    EXPECT_EQ(Text(s), "long text that lives in the medium pool");
    s += s;
    EXPECT_EQ(Text(s), "long text that lives in the medium poollong text that lives in the medium pool");
    String t("abc");
    // The inserted text is the string itself: a, then abc, then the remaining bc gives aabcbc.
    t.InsertData(t, 1);
    EXPECT_EQ(Text(t), "aabcbc");
    // Two characters from index 1 are ab, appended to aabcbc. The source again lies in the buffer
    // that is growing.
    t.AddData(2, t.GetBuffer() + 1);
    EXPECT_EQ(Text(t), "aabcbcab");
    String folder("dir/name");
    String name;
    // The source is also the first output. The name has to be read before the folder part replaces
    // the text it is cut from.
    ASSERT_TRUE(folder.SplitAfterLastSlash(folder, name, true));
    EXPECT_EQ(Text(folder), "dir");
    EXPECT_EQ(Text(name), "name");
}

// ---------------------------------------------------------------------------------
// Appending and editing

TEST(String, AppendingNothingToEmptyLeavesNoBuffer)
{
    String s;
    s += "";
    s += static_cast<const char*>(nullptr);
    s += String();
    // Appending a string of size 1 adds no characters, and must not turn size 0 into size 1
    // either.
    s += OnlyNul();
    s.AddData(0, "abc");
    s.AddData(3, "");
    // A null source counts as nothing to add, even with a count of 3.
    s.AddData(3, nullptr);
    EXPECT_EQ(s.GetSize(), 0u);
    s += 'x';
    EXPECT_EQ(s.GetSize(), 2u);
    String one = OnlyNul();
    // The new character takes the place of the lone terminator; were it placed behind it, the size
    // would be 3 and the text would still read as empty.
    one += 'y';
    EXPECT_EQ(one.GetSize(), 2u);
    EXPECT_TRUE(one == "y");
}

TEST(String, AddDataCopiesExactlyTheCountGiven)
{
    String s("ab");
    // The count decides, not the terminator of the source: c, d and e are taken and f and g are
    // left.
    s.AddData(3, "cdefg");
    EXPECT_EQ(Text(s), "abcde");
    EXPECT_EQ(s.GetSize(), 6u);
    EXPECT_TRUE(String("abc").Left(0) == "");
    EXPECT_EQ(String("abc").Left(0).GetSize(), 0u);
}

TEST(String, RemoveDataIsInPlaceAndCutsCountsToTheText)
{
    String s("abcdef");
    const char* buffer = s.GetBuffer();
    s.RemoveData(1, 2);
    EXPECT_EQ(Text(s), "adef");
    EXPECT_EQ(s.GetBuffer(), buffer);
    // Only two characters remain from index 2 on, so the count of 100 is cut to 2.
    s.RemoveData(2, 100);
    EXPECT_EQ(Text(s), "ad");
    // A position past the end of the text removes nothing.
    s.RemoveData(5, 1);
    EXPECT_EQ(Text(s), "ad");
    s.RemoveData(0, 2);
    // Taking out the last characters leaves the buffer in place, hence size 1 and not 0.
    EXPECT_EQ(s.GetSize(), 1u);
    EXPECT_TRUE(s == "");
}

TEST(String, ReverseWorksOnTheWholeText)
{
    std::string text;
    // 5000 characters are far beyond the pools' 64-byte limit, so this reverses an allocator
    // block. The repeating alphabet reads differently backwards, so a reversal that did nothing
    // would fail.
    for (int i = 0; i < 5000; ++i)
        text += static_cast<char>('a' + i % 26);
    String s(text.c_str());
    s.Reverse();
    std::reverse(text.begin(), text.end());
    EXPECT_EQ(Text(s), text);
    String single("x");
    single.Reverse();
    EXPECT_TRUE(single == "x");
    String empty;
    empty.Reverse();
    EXPECT_EQ(empty.GetSize(), 0u);
}

TEST(String, TrimsRemoveSetCharactersAndEmptyAWholeRun)
{
    String s("  a ");
    s.TrimLeft(" \t");
    EXPECT_EQ(Text(s), "a ");
    String spaces("   ");
    // When every character is in the set the string drops to size 0, unlike RemoveData, which ends
    // at size 1.
    spaces.TrimRight(" ");
    EXPECT_EQ(spaces.GetSize(), 0u);
    String t("xxaxx");
    // An empty or null set names no characters, so nothing is trimmed.
    t.TrimLeft("");
    t.TrimLeft(nullptr);
    EXPECT_EQ(Text(t), "xxaxx");
    t.TrimRight("x");
    EXPECT_EQ(Text(t), "xxa");
    String one = OnlyNul();
    // There is no character to test, so the emptied string keeps its size of 1.
    one.TrimLeft("a");
    EXPECT_EQ(one.GetSize(), 1u);
}

TEST(String, SlashHelpersSplitAtTheLastSlash)
{
    // Both outputs start with known text, which shows that a failed split writes to neither of
    // them.
    String folder("unchanged");
    String name("unchanged");
    EXPECT_FALSE(String("noslash").SplitAfterLastSlash(folder, name, true));
    EXPECT_TRUE(folder == "unchanged");
    EXPECT_TRUE(name == "unchanged");

    ASSERT_TRUE(String("Scenes/Level1").SplitAfterLastSlash(folder, name, true));
    EXPECT_TRUE(folder == "Scenes");
    EXPECT_TRUE(name == "Level1");
    // The last argument drops the slash when true; with false it stays at the end of the folder
    // part.
    ASSERT_TRUE(String("Scenes/Level1").SplitAfterLastSlash(folder, name, false));
    EXPECT_TRUE(folder == "Scenes/");
    ASSERT_TRUE(String("a/").SplitAfterLastSlash(folder, name, true));
    EXPECT_TRUE(folder == "a");
    EXPECT_EQ(name.GetSize(), 0u);

    // The first flag drops the slash itself. The second decides what happens without any slash:
    // true empties the text, false leaves it whole.
    EXPECT_EQ(String("noslash").TrimAfterLastSlash(true, true).GetSize(), 0u);
    EXPECT_TRUE(String("noslash").TrimAfterLastSlash(true, false) == "noslash");
    EXPECT_TRUE(String("a/b/c").TrimAfterLastSlash(true, true) == "a/b");
    EXPECT_TRUE(String("a/b/c").TrimAfterLastSlash(false, true) == "a/b/");
}

// ---------------------------------------------------------------------------------
// Comparison and matching

TEST(String, CompareFastOrdersBySizeFirst)
{
    // "b" is shorter than "aa", so it comes first although it is later in the alphabet. Characters
    // are compared only when the sizes are equal.
    EXPECT_EQ(String("b").CompareFast(String("aa")), -1);
    EXPECT_EQ(String("ab").CompareFast(String("aa")), 1);
    EXPECT_EQ(String().CompareFast(String()), 0);
    // Bytes count as unsigned here, so 0xE9 is 233 and sorts after 'a' at 97.
    EXPECT_EQ(String("\xE9").CompareFast(String("a")), 1);
    EXPECT_EQ(String("abc").CompareFast(String("abc")), 0);
}

TEST(String, CompareCaseInsensitiveUsesSignedUpperCase)
{
    EXPECT_EQ(String("abc").Compare(String("ABD"), false), -1);
    EXPECT_EQ(String("abc").Compare(String("ABC"), false), 0);
    EXPECT_EQ(String("ab").Compare(String("ABC"), false), -1);
    EXPECT_EQ(String("abc").Compare(String("ab"), false), 1);
    // Bytes from 0x80 up sort before ASCII here, after it case-sensitively.
    EXPECT_EQ(String("\xE9").Compare(String("a"), false), -1);
    EXPECT_EQ(String("\xE9").Compare(String("a"), true), 1);
    EXPECT_EQ(String().Compare(String("a"), true), -1);
    // Compare looks at the characters only, so the two empty states are equal.
    EXPECT_EQ(String().Compare(OnlyNul(), true), 0);
}

TEST(String, BeginsByAndEndsBy)
{
    String s("readme.txt");
    EXPECT_TRUE(s.BeginsBy(String("read")));
    EXPECT_FALSE(s.BeginsBy(String("Read")));
    EXPECT_TRUE(s.EndsBy(String(".txt")));
    EXPECT_FALSE(s.EndsBy(String(".TXT")));
    EXPECT_TRUE(s.BeginsBy(String()));
    EXPECT_TRUE(s.EndsBy(s));
    EXPECT_FALSE(String("ab").BeginsBy(String("abc")));
    EXPECT_TRUE(String().BeginsBy(String()));
    // The two empty states are not interchangeable here: a string without a buffer does not begin
    // with one of size 1, while the reverse direction below holds.
    EXPECT_FALSE(String().BeginsBy(OnlyNul()));
    EXPECT_TRUE(OnlyNul().EndsBy(String()));
}

TEST(String, MatchTable)
{
    struct Case { const char* text; const char* pattern; unsigned start; bool caseSensitive; bool result; };
    // The pattern must cover the text from start to its end, so "ab" does not match "abc". A start
    // equal to the length leaves an empty rest, which stars match and letters do not. An empty
    // text or empty pattern never matches, even against a lone star. The long row of a's has no b,
    // so a matcher trying every split would go through a huge number of combinations before
    // refusing.
    const Case cases[] = {
        {"readme.txt", "*.txt", 0, true, true},
        {"readme.txt", "*.TXT", 0, true, false},
        {"readme.txt", "*.TXT", 0, false, true},
        {"x", "*", 0, true, true},
        {"", "*", 0, true, false},
        {"", "", 0, true, false},
        {"abc", "", 0, true, false},
        {"abcabc", "a*c", 0, true, true},
        {"abc", "ab", 0, true, false},
        {"abc", "abc", 0, true, true},
        {"abc", "abcd", 0, true, false},
        {"abc", "*", 3, true, true},
        {"abc", "**", 3, true, true},
        {"abc", "a", 3, true, false},
        {"abc", "bc", 1, true, true},
        {"abc", "*b*", 0, true, true},
        {"abc", "a**c", 0, true, true},
        {"abc", "*d", 0, true, false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*b", 0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).Match(c.pattern, c.start, c.caseSensitive), c.result)
            << c.text << " ~ " << c.pattern << " from " << c.start;
    EXPECT_FALSE(String("abc").Match(nullptr, 0, true));
    EXPECT_FALSE(OnlyNul().Match("*", 0, true));
}

namespace
{
// The wildcard rule written out as trying every split point after each '*'.
bool ReferenceMatch(const std::string& text, size_t i, const std::string& pattern, size_t k)
{
    // Characters before the next star have to match one for one, without any choice.
    while (k < pattern.size() && pattern[k] != '*')
    {
        if (i >= text.size() || text[i] != pattern[k])
            return false;
        ++i;
        ++k;
    }
    // With the pattern used up there is a match only if the text is used up too.
    if (k == pattern.size())
        return i == text.size();
    while (k < pattern.size() && pattern[k] == '*')
        ++k;
    // Trailing stars take whatever is left, including nothing.
    if (k == pattern.size())
        return true;
    // pattern[k] is now an ordinary character, so only places where it occurs are tried. For "aab"
    // and "*ab", index 0 fails on the second a, then index 1 matches ab to the end.
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] == pattern[k] && ReferenceMatch(text, j, pattern, k))
            return true;
    return false;
}
}

TEST(String, MatchAgreesWithTryingEverySplitPoint)
{
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 random(7);
    auto word = [&](size_t maxLength, const char* alphabet) {
        std::string w;
        size_t length = random() % (maxLength + 1);
        size_t alphabetSize = std::strlen(alphabet);
        for (size_t i = 0; i < length; ++i)
            w += alphabet[random() % alphabetSize];
        return w;
    };
    for (int round = 0; round < 20000; ++round)
    {
        std::string text = word(8, "ab");
        // The star is listed twice in the alphabet, so about half of the pattern characters are
        // wildcards.
        std::string pattern = word(6, "ab**");
        // String refuses empty texts and patterns by rule while the reference may accept them, for
        // example "" with "*", so these pairs are left out.
        if (text.empty() || pattern.empty())
            continue;
        // The start can equal the text length, which tests matching against an empty rest.
        size_t start = random() % (text.size() + 1);
        ASSERT_EQ(String(text.c_str()).Match(pattern.c_str(), static_cast<unsigned>(start), true),
                  ReferenceMatch(text, start, pattern, 0))
            << text << " ~ " << pattern << " from " << start;
    }
}

// ---------------------------------------------------------------------------------
// Search

TEST(String, FindTable)
{
    String s("concat cat");
    // "cat" occurs at 3, inside "concat", and at 7, standing alone. Only the second counts as a
    // whole word.
    EXPECT_EQ(s.FindFirst("cat", 0, kNone, true, false), 3u);
    EXPECT_EQ(s.FindFirst("cat", 0, kNone, true, true), 7u);
    EXPECT_EQ(s.FindLast("cat", 0, kNone, true, false), 7u);
    EXPECT_EQ(s.FindFirst("CAT", 0, kNone, false, false), 3u);
    EXPECT_EQ(s.FindFirst("CAT", 0, kNone, true, false), kNone);
    // A match that ends exactly at an explicit end counts as a whole word.
    EXPECT_EQ(s.FindFirst("con", 0, 3, true, true), 0u);
    // With the end at 4 the c at index 3 is inside the range and follows "con" directly, so it is
    // no longer a whole word.
    EXPECT_EQ(s.FindFirst("con", 0, 4, true, true), kNone);
    EXPECT_EQ(s.FindFirst("cat", 4, kNone, true, false), 7u);
    EXPECT_EQ(s.FindFirst("", 0, kNone, true, false), kNone);
    EXPECT_EQ(s.FindFirst("cat", 11, kNone, true, false), kNone);
    EXPECT_EQ(s.FindFirst("cat", 5, 4, true, false), kNone);
    EXPECT_EQ(String().FindFirst("a"), kNone);

    String path("a/b/c");
    EXPECT_EQ(path.FindLastOf("/", 0, kNone, true), 3u);
    EXPECT_EQ(path.FindFirstOf("/", 0, kNone, true), 1u);
    // GetSize is 6 with the terminator, one more than the 5 characters. An end past the text finds
    // nothing; it is not cut back.
    EXPECT_EQ(path.FindFirstOf("/", 0, path.GetSize(), true), kNone);
    EXPECT_EQ(path.FindFirstOf("B", 0, kNone, false), 2u);
    EXPECT_EQ(path.FindFirstOf("B", 0, kNone, true), kNone);
    EXPECT_EQ(path.FindLastOf("/", 0, 2, true), 1u);
    EXPECT_EQ(path.FindLastOf("a", 1, kNone, true), kNone);
}

// ---------------------------------------------------------------------------------
// Number and boolean tests

TEST(String, IsIntAndIsUintTable)
{
    struct Case { const char* text; bool isInt; bool isUint; unsigned value; };
    // A lone minus counts as an int of value 0, while a leading plus is refused. Hex digits must
    // be upper case. Negative values are stored wrapped to unsigned, so -1 becomes 0xFFFFFFFF.
    // Anything too large for 32 bits is still accepted and saturates at 0xFFFFFFFF, with or
    // without a minus.
    const Case cases[] = {
        {"-", true, false, 0},
        {"+5", false, false, 0},
        {"0x1F", true, true, 31},
        {"0xD", true, true, 13},
        {"0x1f", false, false, 0},
        {"0x", false, false, 0},
        {"-1", true, false, 0xFFFFFFFFu},
        {"-2147483648", true, false, 0x80000000u},
        {"4294967295", true, true, 4294967295u},
        {"4294967296", true, true, 0xFFFFFFFFu},      // beyond 32 bits
        {"99999999999999999999999", true, true, 0xFFFFFFFFu},
        {"0x100000000", true, true, 0xFFFFFFFFu},
        {"-4294967296", true, false, 0xFFFFFFFFu},
        {"007", true, true, 7},
        {"12a", false, false, 0},
        {"1 ", false, false, 0},
        {"--1", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases)
    {
        // The starting value appears nowhere in the table, so an accepted text that wrote no
        // result would be noticed.
        unsigned value = 12345;
        EXPECT_EQ(String(c.text).IsInt(&value), c.isInt) << c.text;
        if (c.isInt)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(String(c.text).IsUint(nullptr), c.isUint) << c.text;
        EXPECT_EQ(String(c.text).IsInt(nullptr), c.isInt) << c.text;
    }
    EXPECT_FALSE(OnlyNul().IsInt(nullptr));
}

TEST(String, IsFloatTable)
{
    struct Case { const char* text; bool checked; bool converted; float value; };
    // The table holds two answers because the check without an output is looser than the
    // conversion. A minus inside the text passes the check; "0-5" then converts to -5.
    const Case cases[] = {
        {"1e3", true, true, 1000.0f},
        {"-2.5", true, true, -2.5f},
        {"0-5", true, true, -5.0f},
        {"1-2", true, false, 0.0f},   // the check-only form accepts, the converting one refuses
        {"1,5", false, false, 0.0f},
        {"+3", true, true, 3.0f},
        {"2.5e-2", true, true, 0.025f},
        {"1E2", true, true, 100.0f},
        {".5", true, true, 0.5f},
        {"12", true, true, 12.0f},
        {"abc", false, false, 0.0f},
        {"", false, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(String(c.text).IsFloat(nullptr), c.checked) << c.text;
        float value = 0.0f;
        EXPECT_EQ(String(c.text).IsFloat(&value), c.converted) << c.text;
        if (c.converted)
        {
            // Values such as 0.025 have no exact float form, so a few units in the last place are
            // allowed.
            EXPECT_FLOAT_EQ(value, c.value) << c.text;
        }
    }
    // Long exponents saturate instead of overflowing.
    float value = 0.0f;
    EXPECT_TRUE(String("1e999999999999999999").IsFloat(&value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_TRUE(String("1e-999999999999999999").IsFloat(&value));
    EXPECT_EQ(value, 0.0f);
}

TEST(String, IsBooleanAcceptsExactlyTrueAndFalse)
{
    // Starting at false proves that "true" is really written; the later "false" then has to change
    // it back.
    bool value = false;
    EXPECT_TRUE(String("true").IsBoolean(&value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(String("false").IsBoolean(&value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(String("True").IsBoolean(&value));
    EXPECT_FALSE(String("1").IsBoolean(nullptr));
    EXPECT_FALSE(String().IsBoolean(nullptr));
}

// ---------------------------------------------------------------------------------
// Formatting

TEST(String, FormatCutsOverLongResultsInsteadOfOverflowing)
{
    std::string longText(5000, 'q');
    String s;
    s.Format("%s!", longText.c_str());
    // One place of the format buffer goes to the terminator. The 5001 characters asked for are cut
    // to the rest, and the exclamation mark is lost.
    EXPECT_EQ(s.GetLength(), String::kFormatBufferSize - 1);
    EXPECT_EQ(Text(s), longText.substr(0, String::kFormatBufferSize - 1));
    s.Format("%d-%s-%.2f", 42, "x", 1.5);
    EXPECT_TRUE(s == "42-x-1.50");
    s.Format("%s", "");
    EXPECT_EQ(s.GetSize(), 0u);
    // The String's own text may be an argument.
    s = "abc";
    // The result has to be complete before the old buffer is overwritten or released, because the
    // argument is read from it.
    s.Format("<%s>", s.GetBuffer());
    EXPECT_TRUE(s == "<abc>");
}

TEST(String, FormatFromSeveralThreadsKeepsEachResult)
{
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            std::string expected;
            String s;
            for (int i = 0; i < 3000; ++i)
            {
                // Every text names its thread and iteration, so characters from another thread's
                // result would make the comparison fail.
                s.Format("thread %d iteration %d with some padding text", t, i);
                expected = "thread " + std::to_string(t) + " iteration " + std::to_string(i) + " with some padding text";
                if (!(s == expected.c_str()))
                    ++failures[t];
            }
        });
    // The counters are read only after all threads have ended.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------------------------
// Buffers

TEST(String, BuffersComeFromTheStringPoolsBySize)
{
    StringManager& manager = StringManager::GetInstance();
    // The terminator decides the pool: 15 characters need 16 bytes and stay small, 16 need 17 and
    // move to medium. Likewise 63 fill a large slot exactly and 64 need 65 bytes, which no pool
    // holds.
    String small("fifteen chars..");
    String medium("sixteen chars...");
    String large(std::string(63, 'l').c_str());
    String huge(std::string(64, 'h').c_str());
    EXPECT_TRUE(manager.GetSmallPool().Owns(small.GetBuffer()));
    EXPECT_TRUE(manager.GetMediumPool().Owns(medium.GetBuffer()));
    EXPECT_TRUE(manager.GetLargePool().Owns(large.GetBuffer()));
    EXPECT_FALSE(manager.GetSmallPool().Owns(huge.GetBuffer()));
    EXPECT_FALSE(manager.GetMediumPool().Owns(huge.GetBuffer()));
    EXPECT_FALSE(manager.GetLargePool().Owns(huge.GetBuffer()));
    // Shrunk in place, the allocator block still goes back whole (the suite's
    // allocation balance checks it).
    huge.RemoveData(0, 60);
    // The size is now 4, yet the slot belongs to the large pool and has to return there.
    large.RemoveData(0, 60);
}

// ---------------------------------------------------------------------------------
// Differential test against std::string

namespace
{
// A few letters in both cases, a digit, separators and two bytes above 0x7F. The small set makes
// random searches hit often.
constexpr char kAlphabet[] = "abAB1 /.*_\xE9\x80";

std::string Upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, and plain char may be signed, so
    // bytes from 0x80 up are passed as unsigned.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Alnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Collects every occurrence that passes the word test, then picks the first or the last. The
// search resumes one character after each hit, so overlapping occurrences count too.
uint32_t ModelFind(const std::string& s, const std::string& t, uint32_t start, uint32_t end, bool cs, bool ww, bool last)
{
    if (t.empty() || s.empty() || start > s.size())
        return kNone;
    size_t e = end == kNone ? s.size() : end;
    // An explicit end past the text, or before the start, finds nothing. The order of the tests
    // matters, since e - start would wrap for an end before the start.
    if (e > s.size() || e < start || e - start < t.size())
        return kNone;
    std::string hay = cs ? s : Upper(s);
    std::string needle = cs ? t : Upper(t);
    std::vector<size_t> hits;
    for (size_t n = hay.find(needle, start); n != std::string::npos && n + needle.size() <= e; n = hay.find(needle, n + 1))
    {
        // The character before a hit is checked even when it lies before start, while the one
        // after it is checked only inside the range. In "concat cat" the hit at 3 has n before it
        // and drops out; the hit at 7 has a space and stays.
        bool before = n > 0 && Alnum(s[n - 1]);
        bool after = n + t.size() < e && Alnum(s[n + t.size()]);
        if (!ww || (!before && !after))
            hits.push_back(n);
    }
    if (hits.empty())
        return kNone;
    return static_cast<uint32_t>(last ? hits.back() : hits.front());
}

uint32_t ModelFindOf(const std::string& s, const std::string& set, uint32_t start, uint32_t end, bool cs, bool last)
{
    if (set.empty() || s.empty() || start > s.size())
        return kNone;
    // The end is exclusive when searching for the first character but inclusive for the last, so
    // the default is the last index there. The early return for empty text keeps size() - 1 from
    // wrapping.
    size_t e = end == kNone ? (last ? s.size() - 1 : s.size()) : end;
    if (e > s.size() || e < start)
        return kNone;
    std::string hay = cs ? s : Upper(s);
    std::string chars = cs ? set : Upper(set);
    size_t stop = last ? e + 1 : e;
    uint32_t found = kNone;
    // An explicit inclusive end may equal the length, which puts stop one past the text; the
    // second condition keeps the index inside.
    for (size_t n = start; n < stop && n < hay.size(); ++n)
        if (chars.find(hay[n]) != std::string::npos)
        {
            found = static_cast<uint32_t>(n);
            if (!last)
                break;
        }
    return found;
}

int Sign(int v)
{
    // std::string::compare promises only a sign, while String returns exactly -1, 0 or 1.
    return (v > 0) - (v < 0);
}

int ModelCompareInsensitive(const std::string& a, const std::string& b)
{
    std::string ua = Upper(a);
    std::string ub = Upper(b);
    // As signed bytes, values from 0x80 up are negative: 0xE9 is -23 and comes before 'A' at 65.
    // This is the order of the case-insensitive Compare.
    std::vector<signed char> sa(ua.begin(), ua.end());
    std::vector<signed char> sb(ub.begin(), ub.end());
    if (sa == sb)
        return 0;
    return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end()) ? -1 : 1;
}

// Holds a String and a std::string that should always have the same text. Step applies one random
// operation to both, and Check compares the contents and the answers to random queries. The seed
// fixes the whole sequence, so any extra random draw changes all later steps.
class Differential
{
public:
    explicit Differential(uint32_t seed) : oRandom(seed) {}

    std::string Word(size_t maxLength)
    {
        std::string w;
        size_t length = oRandom() % (maxLength + 1);
        for (size_t i = 0; i < length; ++i)
            w += kAlphabet[oRandom() % (sizeof(kAlphabet) - 1)];
        return w;
    }
    // Yields 0 to around + 2, so positions at and past the end of the text turn up regularly.
    uint32_t Position(size_t around) { return static_cast<uint32_t>(oRandom() % (around + 3)); }
    bool Coin() { return oRandom() % 2 == 0; }

    void Step()
    {
        switch (oRandom() % 16)
        {
        case 0: { char c = kAlphabet[oRandom() % (sizeof(kAlphabet) - 1)]; oString += c; oModel += c; break; }
        case 1: { std::string w = Word(20); oString += w.c_str(); oModel += w; break; }
        case 2: { std::string w = Word(40); oString += String(w.c_str()); oModel += w; break; }
        // The count stays between 1 and the word's length, or 0 for an empty word, so AddData is
        // not asked for more characters than the source has.
        case 3: { std::string w = Word(10); uint32_t n = w.empty() ? 0 : Position(w.size()) % w.size() + 1;
                  oString.AddData(n, w.c_str()); oModel += w.substr(0, n); break; }
        // String appends when the position is past the end. std::string::insert would throw, so
        // the model cuts the position first.
        case 4: { std::string w = Word(12); uint32_t pos = Position(oModel.size());
                  oString.InsertData(String(w.c_str()), pos); oModel.insert(std::min<size_t>(pos, oModel.size()), w); break; }
        // String ignores a position past the end, but erase would throw for it, hence the guard on
        // the model side.
        case 5: { uint32_t pos = Position(oModel.size()); uint32_t count = Position(oModel.size());
                  oString.RemoveData(pos, count); if (pos < oModel.size()) oModel.erase(pos, count); break; }
        case 6: { char from = kAlphabet[oRandom() % 4]; char to = kAlphabet[oRandom() % (sizeof(kAlphabet) - 1)];
                  oString.Replace(from, to); std::replace(oModel.begin(), oModel.end(), from, to); break; }
        case 7: oString.Reverse(); std::reverse(oModel.begin(), oModel.end()); break;
        case 8: { std::string set = Word(3); oString.TrimLeft(set.c_str());
                  if (!set.empty()) { size_t k = oModel.find_first_not_of(set); oModel.erase(0, k == std::string::npos ? oModel.size() : k); } break; }
        // k is the last character to keep, so erasing starts one behind it. Without such a
        // character the whole text goes.
        case 9: { std::string set = Word(3); oString.TrimRight(set.c_str());
                  if (!set.empty()) { size_t k = oModel.find_last_not_of(set); oModel.erase(k == std::string::npos ? 0 : k + 1); } break; }
        case 10: { uint32_t n = Position(oModel.size()); oString = oString.Left(n); oModel = oModel.substr(0, n); break; }
        // Mid gives an empty text for a position past the end, where substr would throw.
        case 11: { uint32_t pos = Position(oModel.size()); uint32_t n = Position(oModel.size());
                   oString = oString.Mid(pos, n); oModel = pos > oModel.size() ? std::string() : oModel.substr(pos, n); break; }
        case 12: { std::string w = Word(30); oString = w.c_str(); oModel = w; break; }
        case 13: { String copy(oString); oString = copy + String(oModel.substr(0, 3).c_str()); oModel += oModel.substr(0, 3); break; }
        // Cleared in only about one step of 128, so texts get time to grow.
        case 14: if (oRandom() % 8 == 0) { oString.Empty(); oModel.clear(); } break;
        // The string's own buffer is a source here. The model does not cut long results, so the
        // text has to stay below the format buffer's limit; the trimming at the end of the step
        // keeps the input at 300 characters or fewer.
        default: { std::string w = Word(4); oString.Format("%s%s", oString.GetBuffer(), w.c_str()); oModel += w; break; }
        }
        if (oModel.size() > 300)
        {
            oModel.resize(100);
            oString = oString.Left(100);
        }
    }

    // A failed ASSERT leaves only this method, so the caller has to ask for fatal failures itself.
    void Check()
    {
        ASSERT_EQ(Text(oString), oModel);
        ASSERT_EQ(oString.GetLength(), oModel.size());
        // The alphabet contains no NUL, so strlen finds a terminator that is missing or in the
        // wrong place.
        ASSERT_EQ(std::strlen(oString.GetBuffer()), oModel.size());
        if (!oModel.empty())
            ASSERT_EQ(oString.GetSize(), oModel.size() + 1);
        else
            ASSERT_LE(oString.GetSize(), 1u);

        std::string needle = Word(3);
        uint32_t start = Position(oModel.size());
        uint32_t end = Coin() ? kNone : Position(oModel.size());
        bool cs = Coin();
        bool ww = oRandom() % 4 == 0;
        ASSERT_EQ(oString.FindFirst(needle.c_str(), start, end, cs, ww), ModelFind(oModel, needle, start, end, cs, ww, false))
            << oModel << " / " << needle << " " << start << ".." << end << " cs " << cs << " ww " << ww;
        ASSERT_EQ(oString.FindLast(needle.c_str(), start, end, cs, ww), ModelFind(oModel, needle, start, end, cs, ww, true))
            << oModel << " / " << needle << " " << start << ".." << end << " cs " << cs << " ww " << ww;
        ASSERT_EQ(oString.FindFirstOf(needle.c_str(), start, end, cs), ModelFindOf(oModel, needle, start, end, cs, false))
            << oModel << " / " << needle << " " << start << ".." << end;
        ASSERT_EQ(oString.FindLastOf(needle.c_str(), start, end, cs), ModelFindOf(oModel, needle, start, end, cs, true))
            << oModel << " / " << needle << " " << start << ".." << end;

        // Half of the comparison texts are beginnings of the current text, so equal strings and
        // true prefixes are tested, which random words would rarely give.
        std::string other = Coin() ? Word(6) : oModel.substr(0, Position(oModel.size()));
        String otherString(other.c_str());
        ASSERT_EQ(oString.Compare(otherString, true), Sign(oModel.compare(other)));
        ASSERT_EQ(oString.Compare(otherString, false), ModelCompareInsensitive(oModel, other));
        int fast = oModel.size() != other.size() ? (oModel.size() > other.size() ? 1 : -1) : Sign(oModel.compare(other));
        // CompareFast looks at sizes first, and two empty strings may have sizes 0 and 1. That
        // pair has no single expected answer, so it is skipped.
        if (!oModel.empty() || !other.empty())
        {
            ASSERT_EQ(oString.CompareFast(otherString), fast);
        }
        ASSERT_EQ(oString.BeginsBy(otherString), oModel.compare(0, other.size(), other) == 0 && other.size() <= oModel.size());
        // The length test must come first: for a longer text the subtraction would wrap and
        // compare would throw.
        ASSERT_EQ(oString.EndsBy(otherString), other.size() <= oModel.size() &&
                                                   oModel.compare(oModel.size() - other.size(), other.size(), other) == 0);
        ASSERT_EQ(oString == other.c_str(), oModel == other);
    }

    String oString;
    std::string oModel;

private:
    std::mt19937 oRandom;
};
}

TEST(String, BehavesLikeStdStringOverRandomOperationSequences)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        Differential run(seed);
        for (int step = 0; step < 1500; ++step)
        {
            run.Step();
            run.Check();
            // Stops at the first mismatch. Further steps would start from differing texts and bury
            // the cause, while seed and step are enough to replay it.
            if (testing::Test::HasFatalFailure())
            {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
    }
}

TEST(String, AppendsGrowInPlaceWhileTheBufferHasRoomAndLongTextsGrowAhead)
{
    StringManager& manager = StringManager::GetInstance();
    String s("abcd");
    const char* slot = s.GetBuffer();
    s += "efghijk"; // 12 bytes: still the 16-byte slot
    EXPECT_EQ(s.GetBuffer(), slot);
    s += "lmnop"; // 17 bytes: a medium slot
    EXPECT_NE(s.GetBuffer(), slot);
    EXPECT_TRUE(manager.GetMediumPool().Owns(s.GetBuffer()));
    EXPECT_STREQ(s.GetBuffer(), "abcdefghijklmnop");

    // Past the pools, a text growing by appends takes half as much room again ahead, so
    // the next appends write in place; every text stays whole.
    std::string model = s.GetBuffer();
    uint32_t moves = 0;
    for (int i = 0; i < 200; ++i)
    {
        const char* before = s.GetBuffer();
        s += "12345678";
        // The source is the last three characters of the buffer being extended, so it must still
        // be readable if the append moves the text.
        s += s.GetBuffer() + s.GetLength() - 3; // a piece of its own text
        model += "12345678";
        model += model.substr(model.size() - 3);
        // Adds one for a round in which the address changed. Each round adds 11 characters, about
        // 2200 in all. Growing by half takes about nine moves beyond the pools, whereas exact
        // sizes would need a new buffer almost every round.
        moves += s.GetBuffer() != before;
        ASSERT_EQ(s.GetLength(), model.size());
    }
    EXPECT_STREQ(s.GetBuffer(), model.c_str());
    EXPECT_LT(moves, 20u);
    EXPECT_GE(manager.GetRoom(s.GetBuffer(), s.GetSize()), s.GetSize());
    // A plain copy takes exactly its size.
    String copy(s);
    EXPECT_EQ(manager.GetRoom(copy.GetBuffer(), copy.GetSize()), copy.GetSize());
}

TEST(String, ArenaTextBehavesAsAnyTextAndGoesBackToItsBlock)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    ArenaBlock* block = ArenaBlock::Create(256, kMemoryCategoryDefault);
    ASSERT_NE(block, nullptr);
    {
        String a;
        String b;
        String c;
        // The order is fixed: take a piece of the block, fill it with the text and its terminator,
        // then hand it to the String with the same size. The ASSERT returns from the lambda only.
        const auto adopt = [block](String& s, const char* text) {
            uint32_t size = static_cast<uint32_t>(std::strlen(text)) + 1;
            char* buffer = String::TakeArenaText(block, size);
            ASSERT_NE(buffer, nullptr);
            std::memcpy(buffer, text, size);
            s.AdoptArenaText(buffer, size);
        };
        adopt(a, "scene");
        adopt(b, "crate");
        adopt(c, "tag");
        EXPECT_EQ(a.GetArenaText(), a.GetBuffer());
        EXPECT_GE(static_cast<const void*>(a.GetArenaText()), block->GetRoomBegin());
        EXPECT_LT(static_cast<const void*>(a.GetArenaText()), block->GetRoomEnd());
        EXPECT_EQ(String("plain").GetArenaText(), nullptr);
        EXPECT_EQ(String::TakeArenaText(block, 1000), nullptr); // no room: the caller falls back
        block->Seal();
        // The refused request for 1000 bytes left no trace; the three adopted texts are the live
        // pieces.
        EXPECT_EQ(block->GetLiveCount(), 3u);

        EXPECT_STREQ(a.GetBuffer(), "scene");
        EXPECT_EQ(a.GetLength(), 5u);
        // A copy gets a buffer of its own, so the live count stays at 3 and later edits to a do
        // not reach it.
        String copy(a);
        a.RemoveData(0, 2); // in place, keeps the piece
        EXPECT_STREQ(a.GetBuffer(), "ene");
        EXPECT_STREQ(copy.GetBuffer(), "scene");
        EXPECT_EQ(block->GetLiveCount(), 3u);

        b += "s"; // a new buffer of the new size; the piece goes back
        EXPECT_STREQ(b.GetBuffer(), "crates");
        EXPECT_EQ(b.GetArenaText(), nullptr);
        EXPECT_EQ(block->GetLiveCount(), 2u);
        c = "box";
        EXPECT_STREQ(c.GetBuffer(), "box"); // same size: written in place
        // This needs 6 bytes where the piece has 4, so c moves to a new buffer and gives its piece
        // back.
        c = "other";
        EXPECT_EQ(block->GetLiveCount(), 1u);
        const uint32_t before = Memory::GetAllocCount();
        // After this the block pointer no longer refers to a live block and must not be used.
        a.Empty(); // the last piece: the block is freed
        EXPECT_EQ(Memory::GetAllocCount(), before - 1);
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}
