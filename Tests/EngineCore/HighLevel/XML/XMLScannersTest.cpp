#include "EngineCore/HighLevel/XML/XMLScanners.h"

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

using namespace Quarrion::EngineCore;

namespace
{
// Offset of a scanner's result in its text; -1 for null.
long At(const char* text, const char* found)
{
    return found ? found - text : -1;
}

TEST(XMLScanners, SkipStopsAtTheFirstNonSpace)
{
    const char* text = " \t\r\n\v\fx ";
    EXPECT_EQ(At(text, _tcsskip(text)), 6);
    EXPECT_EQ(At("   ", _tcsskip("   ")), 3);
    EXPECT_EQ(_tcsskip(nullptr), nullptr);
}

TEST(XMLScanners, EscapedCharacterSearch)
{
    struct Case
    {
        const char* text;
        int escape;
        long expected;
    };
    const Case cases[] = {
        {"ab<c", 0, 2},
        {"a\\<b<", '\\', 4},
        {"a\\\\<b", '\\', 3},
        {"a\\<", '\\', 3},
        {"a\\", '\\', 2},
        {"abc", 0, 3},
        {"a\\<", 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.text, _tcsechr(c.text, '<', c.escape)), c.expected) << c.text;
    EXPECT_EQ(_tcsechr(nullptr, '<', 0), nullptr);
}

TEST(XMLScanners, RunEndSearchAgreesWithTheEscapedSearchAndSeesReferences)
{
    struct Case
    {
        const char* text;
        char end;
        bool ampersand;
    };
    const Case cases[] = {
        {"abc<d", '<', false},
        {"a &amp; b<", '<', true},
        {"a\\&b<", '<', true}, // a protected '&' still belongs to the run
        {"a\\<b&<", '<', true},
        {"a\\\\<b", '<', false},
        {"x&y", '<', true}, // no end: the NUL
        {"a\\", '<', false},
        {"say \"hi\"", '"', false},
        {"it's' &", '\'', false},
        {"a\\'b&'", '\'', true},
        {"<in quotes>\"", '"', false},
        {"", '<', false},
    };
    for (const Case& c : cases)
    {
        bool ampersand = false;
        const char* found = XMLFindRunEnd(c.text, c.end, &ampersand);
        EXPECT_EQ(found, _tcsechr(c.text, c.end, '\\')) << c.text;
        EXPECT_EQ(ampersand, c.ampersand) << c.text;
    }
    bool ampersand = true;
    XMLFindRunEnd("abc", '<', &ampersand);
    EXPECT_TRUE(ampersand); // never cleared
}

TEST(XMLScanners, ReferencesResolveInOnePass)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&&amp;", "&&"},
        {"&am", "&am"},
        {"&zz; &lt", "&zz; &lt"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        const std::string text = c.text;
        std::string out(text.size(), '?');
        const uint32_t length = entityDefault.Resolve(text.data(), text.data() + text.size(), out.data());
        EXPECT_EQ(out.substr(0, length), c.expected) << c.text;
    }

    // Longer runs go over several bytes at a time: every placement of references and
    // stray ampersands around those steps reads as the plain definition says (each
    // complete reference, rows tried in order, becomes its character).
    const auto plain = [](const std::string& text) {
        static const std::pair<const char*, char> kRows[] = {
            {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
        std::string out;
        for (size_t i = 0; i < text.size();)
        {
            bool matched = false;
            for (const auto& [reference, character] : kRows)
                if (text.compare(i, std::strlen(reference), reference) == 0)
                {
                    out += character;
                    i += std::strlen(reference);
                    matched = true;
                    break;
                }
            if (!matched)
                out += text[i++];
        }
        return out;
    };
    for (const char* piece : {"&amp;", "&lt;", "&", "&gt", "&quot;&apos;"})
        for (size_t before = 0; before <= 17; ++before)
            for (size_t after : {0, 1, 7, 8, 9, 16})
            {
                const std::string text = std::string(before, 'x') + piece + std::string(after, 'y') + piece;
                std::string out(text.size(), '?');
                const uint32_t length = entityDefault.Resolve(text.data(), text.data() + text.size(), out.data());
                EXPECT_EQ(out.substr(0, length), plain(text)) << text;
            }
}

TEST(XMLScanners, SetSearchIgnoresOnlyTheEscapeCharacterItself)
{
    // An escape character is never a member; the character after it is tested as usual.
    EXPECT_EQ(At("ab >", _tcsepbrk("ab >", " >", '\\')), 2);
    EXPECT_EQ(At("a\\>", _tcsepbrk("a\\>", " >", '\\')), 2);
    EXPECT_EQ(At("a\\b", _tcsepbrk("a\\b", "\\", '\\')), 3);
    EXPECT_EQ(At("a\\\\b", _tcsepbrk("a\\\\b", "\\", '\\')), 2);
    EXPECT_EQ(At("a\\b", _tcsepbrk("a\\b", "\\", 0)), 1);
    EXPECT_EQ(_tcsepbrk(nullptr, " ", 0), nullptr);
}

TEST(XMLScanners, CaseInsensitiveCompare)
{
    EXPECT_EQ(_tcsenicmp("<![CdAtA[x", "<![cdata[", 9, 0), 0);
    EXPECT_EQ(_tcsenicmp("-\\->", "-->", 3, '\\'), 0);
    EXPECT_EQ(_tcsenicmp("-\\\\>", "-->", 3, '\\'), 1); // '-' < '\'
    EXPECT_EQ(_tcsenicmp("abd", "abc", 3, 0), 1);
    EXPECT_EQ(_tcsenicmp("abb", "abc", 3, 0), -1);
    EXPECT_EQ(_tcsenicmp("ab", "abc", 3, 0), -1);
    EXPECT_EQ(_tcsenicmp("ab", "ab", 5, 0), 0);
    EXPECT_EQ(_tcsenicmp("abx", "aby", 2, 0), 0);
}

TEST(XMLScanners, CaseInsensitiveSearch)
{
    const char* text = "x-\\->y";
    EXPECT_EQ(At(text, _tcseistr(text, "-->", '\\')), 1);
    EXPECT_EQ(At("ab?>", _tcseistr("ab?>", "?>", '\\')), 2);
    EXPECT_EQ(At("aB?>", _tcsenistr("aB?>", "bx", 1, 0)), 1);
    EXPECT_EQ(At("abc", _tcseistr("abc", "-->", 0)), 3);
    // An unescaped escape character is never the position found.
    EXPECT_EQ(At("\\>", _tcseistr("\\>", ">", '\\')), 1);
    EXPECT_EQ(At("\\\\>", _tcseistr("\\\\>", ">", '\\')), 1);
    EXPECT_EQ(_tcseistr(nullptr, ">", 0), nullptr);
}

TEST(XMLScanners, EscapedLengthAndCopy)
{
    struct Case
    {
        const char* text;
        int endOffset; // -1: up to the NUL
        int escape;
        const char* copied;
    };
    const Case cases[] = {
        {"a\\bc", -1, '\\', "abc"},
        {"a\\\\b", -1, '\\', "a\\b"},
        {"a\\bc", 2, '\\', "a"},
        {"a\\bc", -1, 0, "a\\bc"},
        {"", -1, '\\', ""},
    };
    for (const Case& c : cases)
    {
        const char* end = c.endOffset < 0 ? nullptr : c.text + c.endOffset;
        EXPECT_EQ(_tcselen(c.escape, c.text, end), static_cast<int>(std::string(c.copied).size())) << c.text;
        char out[16];
        _tcsecpy(out, c.escape, c.text, end);
        EXPECT_STREQ(out, c.copied) << c.text;
    }
    EXPECT_EQ(_tcselen('\\', nullptr, nullptr), 0);
}

TEST(XMLScanners, TextRunsAreNormalised)
{
    struct Case
    {
        const char* run;
        bool trimSpaces;
        const char* expected;
    };
    const Case cases[] = {
        {"  abc\n  ", false, "  abc\n  "},
        {"\n  abc", false, "  abc"},
        {"\t\r\nabc\r\n", false, "abc"},
        {"   ", false, ""},
        {"\n   \t", false, ""},
        {" \t ", false, " \t "},
        {"  abc  ", true, "abc"},
        {" \tx ", true, "\tx"},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        String out("previous");
        _SetString(c.run, c.run + std::string(c.run).size(), &out, c.trimSpaces, '\\');
        EXPECT_EQ(std::string(out.GetBuffer()), c.expected) << '"' << c.run << '"';
    }
    String out("previous");
    const char* text = "abc";
    _SetString(text + 2, text + 1, &out, false, 0);
    EXPECT_EQ(out.GetSize(), 0u);
}

// Normalising a run step by step, as the reader's rules state it: line breaks and tabs
// off the end, then off the start; a run of spaces only becomes empty; with trimSpaces
// the spaces at both ends go too.
std::string NormalisedStepByStep(std::string run, bool trimSpaces)
{
    auto lineSpace = [](char c) { return c == '\t' || c == '\r' || c == '\n'; };
    while (!run.empty() && lineSpace(run.back()))
        run.pop_back();
    while (!run.empty() && lineSpace(run.front()))
        run.erase(0, 1);
    if (run.find_first_not_of(' ') == std::string::npos)
        return "";
    if (trimSpaces)
    {
        run.erase(0, run.find_first_not_of(' '));
        run.erase(run.find_last_not_of(' ') + 1);
    }
    return run;
}

// Every run of up to six characters made of blanks and a letter, against the steps.
TEST(XMLScanners, TrimmedRunsAgreeWithTheStepsOnEveryShortRun)
{
    const char alphabet[] = {' ', '\t', '\r', '\n', 'a'};
    for (uint32_t length = 0; length <= 6; ++length)
    {
        uint32_t combinations = 1;
        for (uint32_t i = 0; i < length; ++i)
            combinations *= 5;
        for (uint32_t code = 0; code < combinations; ++code)
        {
            std::string run;
            for (uint32_t i = 0, rest = code; i < length; ++i, rest /= 5)
                run += alphabet[rest % 5];
            for (bool trimSpaces : {false, true})
            {
                const char* first;
                const char* last;
                XMLTrimRun(run.data(), run.data() + run.size(), trimSpaces, &first, &last);
                ASSERT_TRUE(first >= run.data() && first <= last && last <= run.data() + run.size());
                ASSERT_EQ(std::string(first, last), NormalisedStepByStep(run, trimSpaces))
                    << testing::PrintToString(run) << " " << trimSpaces;
            }
        }
    }
}

// The search as it was written before it passed over characters in a tight loop.
const char* SearchCharacterByCharacter(const char* s, const char* sub, int n, int escape)
{
    const char esc = static_cast<char>(escape);
    const int first = n > 0 ? std::tolower(static_cast<unsigned char>(sub[0])) : 0;
    bool escaped = false;
    const char* p = s;
    for (; *p; ++p)
    {
        if (escape && *p == esc && !escaped)
        {
            escaped = true;
            continue;
        }
        escaped = false;
        if (n > 0 && (!escape || *p != esc) && std::tolower(static_cast<unsigned char>(*p)) != first)
            continue;
        if (_tcsenicmp(p, sub, n, escape) == 0)
            break;
    }
    return p;
}

// Random texts over the characters that matter to the search (the ends the reader looks
// for in both cases, the escape character, others), with and without escape character.
TEST(XMLScanners, CaseInsensitiveSearchAgreesWithTheCharacterByCharacterSearch)
{
    const char alphabet[] = "-->]?\\aAxX";
    const char* const subs[] = {"-->", "]]>", "?>", "A", "\\", "x-", ""};
    Testing::XorShift next{7};
    for (uint32_t round = 0; round < 20000; ++round)
    {
        std::string text;
        for (uint32_t i = 0, length = next(14); i < length; ++i)
            text += alphabet[next(sizeof(alphabet) - 1)];
        const char* sub = subs[next(std::size(subs))];
        const int n = static_cast<int>(next(static_cast<uint32_t>(std::strlen(sub)) + 1));
        const int escape = next(2) ? '\\' : 0;
        ASSERT_EQ(At(text.c_str(), _tcsenistr(text.c_str(), sub, n, escape)),
                  At(text.c_str(), SearchCharacterByCharacter(text.c_str(), sub, n, escape)))
            << testing::PrintToString(text) << " " << sub << " " << n << " " << escape;
    }
}

// The scans that test many bytes at once, against plain loops over the same texts: random
// texts of every length up to a few blocks, each placed so that its NUL is the last
// readable byte before an unreadable page and searched from every position, so that the
// scans cross from whole blocks to single bytes at every distance from the page's end.
TEST(XMLScanners, BlockScansAgreeWithPlainLoopsUpToAnUnreadablePage)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);

    // Every character some scan stops at, a few it passes, and bytes above 127.
    const char alphabet[] = " \t\r\n<>/=&\\\"'?-aA\x01\x80\xff";
    const char* const members[] = {" />\t\r\n", " =", " >", " ?>", "<>&\"'"};
    constexpr XMLCharSet sets[] = {XMLCharSet(" />\t\r\n"), XMLCharSet(" ="), XMLCharSet(" >"), XMLCharSet(" ?>"),
                                   XMLCharSet("<>&\"'")};
    const char* const subs[] = {"-->", "]]>", "?>", ">", "a-"};
    Testing::XorShift next{11};
    for (uint32_t round = 0; round < 3000; ++round)
    {
        const size_t length = next(50);
        char* text = pages + page - length - 1;
        for (size_t i = 0; i < length; ++i)
        {
            // Mostly ordinary letters, so that runs between stops are long enough to span blocks.
            text[i] = next(4) ? static_cast<char>('b' + next(20)) : alphabet[next(sizeof(alphabet) - 1)];
        }
        text[length] = '\0';
        for (size_t from = 0; from <= length; ++from)
        {
            const char* s = text + from;
            const char quote = "<\"'"[next(3)];
            const char* stop = s;
            while (*stop && *stop != quote && *stop != '\\' && *stop != '&')
                ++stop;
            ASSERT_EQ(XMLFindRunStop(s, quote), stop) << round << " " << from;

            const char* blankEnd = s;
            while (*blankEnd == ' ' || *blankEnd == '\t' || *blankEnd == '\r' || *blankEnd == '\n')
                ++blankEnd;
            ASSERT_EQ(XMLSkipBlank(s), blankEnd) << round << " " << from;

            for (size_t set = 0; set < std::size(sets); ++set)
            {
                const char* found = s;
                while (*found && !std::strchr(members[set], *found))
                    ++found;
                ASSERT_EQ(sets[set].FindInBlocks(s), found) << round << " " << from << " " << members[set];
            }

            const char* sub = subs[next(std::size(subs))];
            const int n = static_cast<int>(std::strlen(sub));
            const int escape = next(2) ? '\\' : 0;
            ASSERT_EQ(_tcsenistr(s, sub, n, escape), SearchCharacterByCharacter(s, sub, n, escape))
                << round << " " << from << " " << sub << " " << escape;
        }
    }
    munmap(pages, 2 * page);
}
}
