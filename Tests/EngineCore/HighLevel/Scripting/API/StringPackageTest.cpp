// The string package: its own rows against the cases they are defined by, against Lua's
// own string library where the work is the same, and against independent digests; the
// rows taken from Lua's library against Debian's lua5.1.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScriptPackageFixture.h"
#include "Support/TemporaryFolder.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;
using Quarrion::Tests::TrimLineEnd;

class StringPackage : public ScriptPackageFixture
{
protected:
    // The text goes in with its length and not as Lua source, so quotes, backslashes and bytes
    // above 127 need no escaping.
    void SetText(const char* name, const std::string& value)
    {
        lua_State* L = pStack->GetLuaState();
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }
    // A script table (kind 8 handle "t") backed by aTable.
    void BindTable()
    {
        // explode appends, so pieces left from an earlier case would show up in the next one. Call
        // this before each case that expects a fresh table.
        aTable.RemoveAll(true);
        SetHandle("t", AIStack::kHandleKindTable, &aTable);
    }
    std::vector<std::string> TableTexts() const
    {
        // The texts are copied out in table order, so they stay valid after aTable is cleared or
        // bound again.
        std::vector<std::string> texts;
        for (const AIVariable& item : aTable)
            texts.emplace_back(item.GetStringValue().GetBuffer());
        return texts;
    }

    // The handle t is given this table's address, so the table is a member and lives through the
    // whole test.
    AIVariable::Table aTable;
    TemporaryFolder oFolder;
};

// A plain Lua 5.1 state with its own libraries open: the reference.
class ReferenceLua
{
public:
    ReferenceLua() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~ReferenceLua() { lua_close(L); }
    // The class owns its Lua state and closes it in the destructor; a copy would close the same
    // state twice.
    ReferenceLua(const ReferenceLua&) = delete;
    ReferenceLua& operator=(const ReferenceLua&) = delete;

    void SetText(const char* name, const std::string& value)
    {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }
    bool Do(const std::string& chunk) { return luaL_dostring(L, chunk.c_str()) == 0; }
    // The expression goes through tostring and a global, so numbers, booleans and nil all come
    // back as text. A failing expression returns its message in angle brackets, which shows up as
    // a mismatch in the comparing test. The text is copied before the pop, because Lua guarantees
    // the pointer only while the value is on the stack.
    std::string Eval(const std::string& expression)
    {
        if (luaL_dostring(L, ("result = tostring ( " + expression + " )").c_str()) != 0)
        {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "<error " + error + ">";
        }
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

private:
    lua_State* L;
};

// nil mostly reads as the empty text, and a number as its Lua text, so 12.5 has length 4.
// getSubString takes a start counted from 0 and a length. A negative start counts from the end and
// stops at 0, so -9 in hello starts at h, and fractions are cut, so 1.9 and 2.9 give el.
TEST_F(StringPackage, OwnRowsGiveTheirDefinedResults)
{
    struct Case
    {
        const char* sExpression;
        // Results are compared as text, so nil is written as a word. The compare rows test only
        // the sign, and the HTML rows only that a text changes and comes back, so neither fixes an
        // exact value or escape form.
        const char* sResult;
    };
    // replace does not look again at a character that broke a partial match: in aab the second a
    // ends the match begun by the first, so ab is not found. toNumber goes through a 32-bit float,
    // which is why 0.1 comes back as 0.10000000149012. Its hexadecimal form needs a small x, stops
    // at the first other character and stays at 4294967295 when the digits overflow.
    const Case cases[] = {
        {"string.isEmpty ( '' )", "true"},
        {"string.isEmpty ( nil )", "true"},
        {"string.isEmpty ( 0 )", "false"},
        {"string.getLength ( 'hello' )", "5"},
        {"string.getLength ( 12.5 )", "4"},
        {"string.getLength ( { } )", "0"},
        {"string.getSubString ( 'hello', -3, 10 )", "llo"},
        {"string.getSubString ( 'hello', 1, 0 )", ""},
        {"string.getSubString ( 'hello', 5, 2 )", ""},
        {"string.getSubString ( 'hello', 9, 2 )", ""},
        {"string.getSubString ( 'hello', -9, 2 )", "he"},
        {"string.getSubString ( 'hello', 1.9, 2.9 )", "el"},
        {"string.getSubString ( 'hello', 1, -1 )", ""},
        {"string.replace ( 'aab', 'ab', 'x' )", "aab"},
        {"string.replace ( 'abab', 'ab', 'x' )", "xx"},
        {"string.replace ( 'a.b.c', '.', nil )", "abc"},
        {"string.replace ( 'abc', '', 'x' )", "abc"},
        {"string.replace ( 'abca', 'a', 'aa' )", "aabcaa"},
        {"string.replace ( 'xab', 'abc', 'y' )", "xab"},
        {"string.replace ( nil, 'a', 'b' )", ""},
        {"string.replace ( 'abc', nil, 'x' )", "abc"},
        {"string.contains ( 'abc', nil )", "true"},
        {"string.contains ( 'abc', '' )", "true"},
        {"string.contains ( 'ab', 'abc' )", "false"},
        {"string.contains ( '', '' )", "true"},
        {"string.contains ( nil, '' )", "true"},
        {"string.contains ( 'abc', 'abc' )", "true"},
        {"string.contains ( 'abcd', 'bc' )", "true"},
        {"string.contains ( 'abcd', 'bd' )", "false"},
        {"string.toNumber ( '0x1F' )", "31"},
        {"string.toNumber ( '0X1F' )", "nil"},
        {"string.toNumber ( ' 12' )", "nil"},
        {"string.toNumber ( '1e3' )", "1000"},
        {"string.toNumber ( '0.1' ) == 0.1", "false"},
        {"string.toNumber ( '0.1' )", "0.10000000149012"},
        {"string.toNumber ( '0x' )", "0"},
        {"string.toNumber ( '0xFFFFFFFF' )", "4294967295"},
        {"string.toNumber ( '0xFFFFFFFFFF' )", "4294967295"},
        {"string.toNumber ( '0x1Fz9' )", "31"},
        {"string.toNumber ( '' )", "nil"},
        {"string.toNumber ( nil )", "nil"},
        {"string.toNumber ( 'abc' )", "nil"},
        {"string.crc32 ( '' )", "0"},
        {"string.crc32 ( '123456789' )", "3421780262"},
        {"string.md5 ( nil )", "d41d8cd98f00b204e9800998ecf8427e"},
        {"string.md5 ( '' )", "d41d8cd98f00b204e9800998ecf8427e"},
        {"string.reverse ( 'abc' )", "cba"},
        {"string.reverse ( nil )", ""},
        {"string.compare ( 'a', 'a' )", "0"},
        {"string.compare ( 'a', 'b' ) < 0", "true"},
        {"string.compare ( 'b', 'a' ) > 0", "true"},
        {"string.compare ( nil, '' )", "0"},
        {"string.compare ( nil, 'a' ) < 0", "true"},
        {"string.encodeURL ( 'a b%' )", "a%20b%25"},
        {"string.decodeURL ( 'a%20b%25' )", "a b%"},
        {"string.encodeURL ( nil )", ""},
        {"string.decodeHTML ( string.encodeHTML ( '<a & \"b\">' ) )", "<a & \"b\">"},
        {"string.encodeHTML ( '<' ) ~= '<'", "true"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Eval(test.sExpression), test.sResult) << test.sExpression;
}

// The answer tells whether the separator was found, not whether pieces were added: three commas
// alone give true and no pieces. Empty pieces between, before or after separators are dropped.
TEST_F(StringPackage, ExplodeAppendsNonEmptyPiecesToTheTable)
{
    struct Case
    {
        const char* sCall;
        const char* sResult;
        std::vector<std::string> aPieces;
    };
    const Case cases[] = {
        {"string.explode ( 'a,,b,', t, ',' )", "true", {"a", "b"}},
        {"string.explode ( 'abc', t, ',' )", "false", {}},
        {"string.explode ( ',a::b::', t, '::' )", "true", {",a", "b"}},
        {"string.explode ( '', t, ',' )", "false", {}},
        {"string.explode ( 'a,b', t, '' )", "false", {}},
        {"string.explode ( 'a,b', nil, ',' )", "false", {}},
        {"string.explode ( ',,,', t, ',' )", "true", {}},
        {"string.explode ( 12.5, t, '.' )", "true", {"12", "5"}},
    };
    for (const Case& test : cases)
    {
        BindTable();
        EXPECT_EQ(Eval(test.sCall), test.sResult) << test.sCall;
        EXPECT_EQ(TableTexts(), test.aPieces) << test.sCall;
    }
    // The table is not emptied first.
    BindTable();
    // The middle call finds its separator and answers true but has only empty pieces, so nothing
    // stands between b and d.
    EXPECT_EQ(Eval("string.explode ( 'a b', t, ' ' ) and string.explode ( 'c', t, 'c' ) and "
                   "string.explode ( 'd e', t, ' ' )"),
              "true");
    EXPECT_EQ(TableTexts(), (std::vector<std::string>{"a", "b", "d", "e"}));
}

// Random texts over a small alphabet, so that patterns occur in them.
std::string RandomText(std::mt19937& random, size_t maxLength, const char* alphabet)
{
    // Both ends are included, so empty texts occur too and the callers have to allow for them.
    std::uniform_int_distribution<size_t> length(0, maxLength);
    // The alphabet must not be empty, since its length less one would wrap round to a huge number.
    // It also ends at its first zero byte.
    std::uniform_int_distribution<size_t> pick(0, std::strlen(alphabet) - 1);
    std::string text(length(random), ' ');
    for (char& c : text)
        c = alphabet[pick(random)];
    return text;
}

TEST_F(StringPackage, OwnRowsAgreeWithLuasLibraryOnRandomTexts)
{
    ReferenceLua reference;
    // The reference's forms of the rows, in Lua's own terms.
    ASSERT_TRUE(reference.Do(
        "function sub0 ( s, i, n ) if n < 0 then return '' end "
        "  if i < 0 then i = math.max ( 0, i + #s ) end return string.sub ( s, i + 1, i + n ) end "
        "function escape ( p ) return ( string.gsub ( p, '%W', '%%%0' ) ) end "
        "function split ( s, d ) local r, i = { }, 1 "
        "  if not string.find ( s, d, 1, true ) then return 'false' end "
        "  while true do local a, b = string.find ( s, d, i, true ) "
        "    if not a then if i <= #s then r [ #r + 1 ] = string.sub ( s, i ) end break end "
        "    if a > i then r [ #r + 1 ] = string.sub ( s, i, a - 1 ) end i = b + 1 end "
        "  return 'true:' .. table.concat ( r, '|' ) end"));

    std::mt19937 random(90);
    // The range reaches below zero for both numbers, so starts counted from the end and negative
    // lengths are tried as well as ordinary ones.
    std::uniform_int_distribution<int> position(-12, 12);
    for (int trial = 0; trial < 300; ++trial)
    {
        const std::string text = RandomText(random, 24, "ab.,x");
        std::string pattern = RandomText(random, 3, "ab.,");
        // The replacement alphabet has no %, which gsub would read as an escape in the replacement
        // text.
        const std::string replacement = RandomText(random, 3, "yz.");
        const int start = position(random);
        const int count = position(random);
        // The same three globals are set in both states, so one expression in each works on
        // identical texts.
        for (auto* target : {static_cast<void*>(this), static_cast<void*>(&reference)})
        {
            auto set = [&](const char* name, const std::string& value) {
                target == this ? SetText(name, value) : reference.SetText(name, value);
            };
            set("s", text);
            set("p", pattern);
            set("r", replacement);
        }
        const std::string where = "'" + text + "' '" + pattern + "'";
        EXPECT_EQ(Eval("string.getLength ( s )"), reference.Eval("string.len ( s )")) << where;
        const std::string range = std::to_string(start) + ", " + std::to_string(count);
        EXPECT_EQ(Eval("string.getSubString ( s, " + range + " )"), reference.Eval("sub0 ( s, " + range + " )"))
            << where << " " << range;
        // Only patterns shorter than the text are compared here; the fixed cases cover equal and
        // longer ones.
        if (pattern.size() < text.size())
        {
            EXPECT_EQ(Eval("string.contains ( s, p )"), reference.Eval("string.find ( s, p, 1, true ) ~= nil"))
                << where;
        }
        // Only patterns of one repeated character are compared. With these, a character that
        // breaks a partial match can never start a new one, so replace and gsub agree. With ab in
        // aab they would not: gsub finds the match that replace passes over.
        if (!pattern.empty() && pattern.find_first_not_of(pattern[0]) == std::string::npos)
        {
            EXPECT_EQ(Eval("string.replace ( s, p, r )"), reference.Eval("( string.gsub ( s, escape ( p ), r ) )"))
                << where;
        }
        // An empty pattern must be kept out, or split would never end: find would return a = i and
        // b = i - 1, and i = b + 1 would stay where it is.
        if (!pattern.empty() && !text.empty())
        {
            BindTable();
            const std::string exploded = Eval("string.explode ( s, t, p )");
            std::string pieces;
            // Joining with | is unambiguous because neither random alphabet contains that
            // character, and split joins its pieces in the same way.
            for (const std::string& piece : TableTexts())
                pieces += (pieces.empty() ? "" : "|") + piece;
            EXPECT_EQ(exploded == "true" ? "true:" + pieces : exploded, reference.Eval("split ( s, p )")) << where;
            if (exploded != "true")
            {
                EXPECT_TRUE(TableTexts().empty()) << where;
            }
        }
    }
}

TEST_F(StringPackage, LuaLibraryRowsAnswerAsDebiansLua)
{
    // Without the lua5.1 program there is nothing to compare with, so the test is skipped and not
    // failed.
    if (!RunCommand("command -v lua5.1 >/dev/null"))
        GTEST_SKIP() << "lua5.1 is not installed";
    // Each line is evaluated protected; results (or the error) joined with '|'.
    const std::vector<std::string> calls = {
        "string.format ( '%5.2f|%d|%s|%q', 3.14159, 42, 'x', 'a\"b' )",
        "string.lower ( 'AbC1' )",
        "string.upper ( 'aBc1' )",
        "string.len ( 'hello' )",
        "string.sub ( 'hello', 2, -2 )",
        "string.sub ( 'hello', -3 )",
        "string.char ( 72, 105 )",
        "string.rep ( 'ab', 3 )",
        "string.byte ( 'ABC', 1, 3 )",
        "string.find ( 'hello world', 'o w' )",
        "string.find ( 'hello', 'l+' )",
        "string.find ( 'a.b', '.', 1, true )",
        "string.gsub ( 'hello world', 'o', '0' )",
        "string.gsub ( 'abc', '%w', '%0%0' )",
        "( function ( ) local r = '' for w in string.gfind ( 'one two', '%a+' ) do r = r .. w .. ';' end "
        "return r end ) ( )",
        "type ( string.dump ( function ( ) end ) )",
        "string.rep ( )",
        "string.format ( '%d', 'x' )",
        "string.char ( 256 )",
        "string.sub ( )",
        "string.upper ( nil )",
    };
    // Error messages lose their chunk's name and line, which differ between the two.
    std::string script = "local function show ( ok, ... ) local r = { tostring ( ok ) } "
                         "for i = 1, select ( '#', ... ) do local v = tostring ( select ( i, ... ) ) "
                         "if not ok then v = string.gsub ( v, '^.-:%d+: ', '' ) end r [ #r + 1 ] = v end "
                         "return table.concat ( r, '|' ) end\n"
                         "local lines = { }\n";
    // Each call runs inside its own protected function, so one that raises an error still yields a
    // line and the later calls go on.
    for (const std::string& call : calls)
        script += "lines [ #lines + 1 ] = show ( pcall ( function ( ) return " + call + " end ) )\n";
    // The shared part is kept before the print line is added. Both interpreters run the same text
    // and differ only in how the joined lines are handed back.
    const std::string body = script;
    script += "print ( table.concat ( lines, '\\n' ) )\n";
    oFolder.WriteFile("calls.lua", script);
    std::optional<std::string> expected = RunCommand("lua5.1 '" + oFolder.Join("calls.lua") + "'");
    ASSERT_TRUE(expected.has_value());

    // Our state has neither table nor select: small stand-ins in plain Lua.
    ASSERT_EQ(Run("table = { concat = function ( t, sep ) local s = '' for i = 1, #t do "
                  "s = s .. ( i > 1 and sep or '' ) .. t [ i ] end return s end } result = 1"),
              "1");
    // print ends its output with a line break, so one is added here to make the two texts equal.
    ASSERT_EQ(Run(body + "result = table.concat ( lines, '\\n' ) .. '\\n'"), *expected);
}

// Dumping a function is allowed, but loading the dump is refused. The refusal comes in
// loadstring's usual form, nil followed by a message, and not as a raised error; select picks out
// the message.
TEST_F(StringPackage, CompiledChunksFromDumpCannotBeLoaded)
{
    EXPECT_EQ(Eval("type ( string.dump ( function ( ) return 1 end ) )"), "string");
    EXPECT_EQ(Eval("loadstring ( string.dump ( function ( ) return 1 end ) )"), "nil");
    EXPECT_EQ(Eval("select ( 2, loadstring ( string.dump ( function ( ) return 1 end ) ) )"),
              "compiled chunks cannot be loaded by scripts");
}

TEST_F(StringPackage, ReverseHoldsLongTexts)
{
    std::string text(5000, ' ');
    // The letters repeat every 26 characters, and 5000 leaves a remainder of 8, so the text ends
    // on h. Its reverse starts with h and cannot be mistaken for the original.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    SetText("s", text);
    EXPECT_EQ(Eval("string.reverse ( s )"), std::string(text.rbegin(), text.rend()));
}

TEST_F(StringPackage, DigestsAndOrderMatchIndependentTools)
{
    // CRC-32 and byte order of random texts against Python.
    std::mt19937 random(1321);
    std::vector<std::string> texts;
    // The alphabet includes bytes from 128 up. Python compares bytes as unsigned, so
    // string.compare must rank those bytes above the letters, not below them as signed characters
    // would be.
    for (int i = 0; i < 40; ++i)
        texts.push_back(RandomText(random, 40, "abcXYZ019 ~\x7f\x80\xff"));
    std::string lines;
    std::string ours;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        // Each text is compared with its successor, and the remainder brings the last one back to
        // the first, so every text appears on both sides.
        const std::string& other = texts[(i + 1) % texts.size()];
        // The loop variable is unsigned on purpose: a signed char from 128 up would be widened to
        // a negative int and would no longer print as two digits.
        for (unsigned char c : texts[i])
        {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", c);
            lines += hex;
        }
        // An empty text leaves its side of this space blank. The Python script strips only the
        // line break and splits on a single space, so it still gets two parts.
        lines += " ";
        for (unsigned char c : other)
        {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", c);
            lines += hex;
        }
        lines += "\n";
        SetText("a", texts[i]);
        SetText("b", other);
        // Only the sign of compare is defined, so it is reduced to -1, 0 or 1, the same values
        // Python's expression prints.
        ours += Eval("string.format ( '%.0f', string.crc32 ( a ) )") + " " +
                Eval("string.compare ( a, b ) < 0 and -1 or string.compare ( a, b ) > 0 and 1 or 0") + "\n";
    }
    oFolder.WriteFile("texts.txt", lines);
    std::optional<std::string> expected =
        RunPython(oFolder,
                  "import sys, zlib\n"
                  "for line in open(sys.argv[1]):\n"
                  "    a, b = (bytes.fromhex(x) for x in line.rstrip('\\n').split(' '))\n"
                  "    print(zlib.crc32(a), (a > b) - (a < b))\n",
                  {oFolder.Join("texts.txt")});
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(ours, *expected);

    // MD5 of RFC 1321's test strings against md5sum.
    const std::string digits = "1234567890";
    // The lengths matter to MD5, which works in 64-byte blocks. The text of 62 characters fits one
    // block but its padding needs a second, and the last text, 80 digits long, fills more than one
    // block by itself.
    const std::string suite[] = {"",
                                 "a",
                                 "abc",
                                 "message digest",
                                 "abcdefghijklmnopqrstuvwxyz",
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                 digits + digits + digits + digits + digits + digits + digits + digits};
    for (const std::string& text : suite)
    {
        const std::string path = oFolder.WriteFile("md5.txt", text);
        std::optional<std::string> sum = RunCommand("md5sum '" + path + "'");
        ASSERT_TRUE(sum.has_value());
        SetText("s", text);
        // md5sum prints the 32 hexadecimal digits first and the file's name after them, so only
        // that first part is compared.
        EXPECT_EQ(Eval("string.md5 ( s )"), sum->substr(0, 32)) << text;
    }
}

TEST_F(StringPackage, URLCoderEscapesExactlyItsCharacters)
{
    const std::string escaped = " %&+/?[\\]^`{|}~";
    // The zero byte is left out; all the other 255 byte values are tried one at a time.
    for (int c = 1; c < 256; ++c)
    {
        const std::string text(1, static_cast<char>(c));
        SetText("s", text);
        // Room for the percent sign, two digits and the closing zero.
        char expected[4];
        std::snprintf(expected, sizeof(expected), "%%%02X", c);
        const bool escapes = escaped.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(Eval("string.encodeURL ( s )"), escapes ? std::string(expected) : text) << c;
        EXPECT_EQ(Eval("string.decodeURL ( string.encodeURL ( s ) )"), text) << c;
        SetText("s", expected);
        // decodeURL undoes only the escapes that encodeURL makes: %20 turns into a space, but %41
        // stays as it is because A is not an escaped character.
        EXPECT_EQ(Eval("string.decodeURL ( s )"), escapes ? text : std::string(expected)) << c;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
