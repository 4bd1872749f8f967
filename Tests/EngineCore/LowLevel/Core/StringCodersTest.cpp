/*
 * Checks the URL and HTML coders of String through tables of exact results, random round trips and
 * a fixture of character references. The cases work on std::string: small wrappers build a String,
 * run one coder member on it and copy the result back out. URL coding is expected to reverse
 * exactly, while HTML coding does so only for text without ampersands or doubled spaces. The
 * fixture test also collects the numeric codes it reads, then sweeps a wide range of other codes
 * to show that they stay undecoded.
 */
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
std::string Text(const String& s)
{
    return std::string(s.GetBuffer(), s.GetLength());
}

// Runs a coder through a member pointer on a local String and copies the result out before that
// String is destroyed. The text goes in as a C string, so anything after a NUL byte would be lost.
std::string Coded(const std::string& text, String& (String::*coder)())
{
    String s(text.c_str());
    return Text((s.*coder)());
}

std::string HTMLEncoded(const std::string& text) { return Coded(text, &String::HTMLEncode); }
std::string HTMLDecoded(const std::string& text) { return Coded(text, &String::HTMLDecode); }
std::string URLEncoded(const std::string& text) { return Coded(text, &String::URLEncode); }
std::string URLDecoded(const std::string& text) { return Coded(text, &String::URLDecode); }

// Draws 1 to maxLength bytes from 1 to 255; NUL is left out because Coded passes C strings. An
// excluded byte is drawn again without counting towards the length, so at least one byte value
// must remain allowed or the loop would not end.
std::string RandomBytes(std::mt19937& random, size_t maxLength, const std::string& excluded)
{
    std::string text;
    size_t length = 1 + random() % maxLength;
    while (text.size() < length)
    {
        char c = static_cast<char>(1 + random() % 255);
        if (excluded.find(c) == std::string::npos)
            text += c;
    }
    return text;
}
}

// ---------------------------------------------------------------------------------
// URL

TEST(StringURLCoder, EscapesItsFifteenCharactersInUpperCase)
{
    struct Case { const char* text; const char* encoded; };
    // The last row holds characters that need no escape, including a byte above 0x7F, and must
    // pass unchanged in both directions.
    const Case cases[] = {
        {"a b&c", "a%20b%26c"},
        {"%", "%25"},
        {" %&+/?[\\]^`{|}~", "%20%25%26%2B%2F%3F%5B%5C%5D%5E%60%7B%7C%7D%7E"},
        {"az09-_.!*'()<>\"#:;=@,$\xE9", "az09-_.!*'()<>\"#:;=@,$\xE9"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(URLEncoded(c.text), c.encoded) << c.text;
        EXPECT_EQ(URLDecoded(c.encoded), c.text) << c.encoded;
    }
}

TEST(StringURLCoder, DecodesOnlyItsOwnEscapesInOnePass)
{
    struct Case { const char* text; const char* decoded; };
    // In "%2520" the "%25" becomes "%" and the "20" after it is not looked at again, so the result
    // is "%20" and not a space. Escapes with lower-case digits, such as "%2f", and those of
    // characters the encoder leaves alone, such as "%41", stay as text.
    const Case cases[] = {
        {"%2520", "%20"},
        {"%2f", "%2f"},
        {"%41", "%41"},
        {"+", "+"},
        {"%2", "%2"},
        {"%%25", "%%"},
        {"x%2", "x%2"},
        {"%20", " "},
        {"a%2Fb%", "a/b%"},
        {"%G0%2", "%G0%2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(URLDecoded(c.text), c.decoded) << c.text;
    // A String of size 0 must stay at size 0, not turn into a size 1 buffer holding just the NUL.
    String empty;
    EXPECT_EQ(empty.URLEncode().GetSize(), 0u);
    EXPECT_EQ(empty.URLDecode().GetSize(), 0u);
}

TEST(StringURLCoder, RandomBytesComeBackFromEncodeThenDecode)
{
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round)
    {
        std::string text = RandomBytes(random, 80, "");
        std::string encoded = URLEncoded(text);
        // '%' is missing from this list because it starts each escape in the encoded text.
        EXPECT_EQ(encoded.find_first_of(" &+/?[\\]^`{|}~"), std::string::npos) << encoded;
        ASSERT_EQ(URLDecoded(encoded), text) << encoded;
    }
}

// ---------------------------------------------------------------------------------
// HTML

TEST(StringHTMLCoder, EncodeTable)
{
    struct Case { const char* text; const char* encoded; };
    // In a run of spaces the second, fourth and so on become "&#160;": three spaces give a space,
    // a reference and a space. '&' is encoded only when '#' follows it, so "&x" and a final "&"
    // stay as they are.
    const Case cases[] = {
        {"a   b", "a &#160; b"},
        {"    ", " &#160; &#160;"},
        {"<b>", "&#60;b&#62;"},
        {"&#", "&#38;#"},
        {"&x", "&x"},
        {"x&", "x&"},
        {"\"", "&#34;"},
        {"\xE9", "&#233;"},
        {"\x80", "&#8364;"},
        {"\x96", "&#8211;"},
        {"\xA0", "\xA0"},
        {"'", "'"},
        {"\x97\xD0\xD7\xF0", "\x97\xD0\xD7\xF0"},
        {"\" \"", "&#34; &#34;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLEncoded(c.text), c.encoded) << c.text;
    String empty;
    EXPECT_EQ(empty.HTMLEncode().GetSize(), 0u);
}

TEST(StringHTMLCoder, DecodeTable)
{
    struct Case { const char* text; const char* decoded; };
    // Names are matched with their case, so "&LT;" stays. Decoded output is not decoded again:
    // "&#38;#38;" turns into "&#38;" and stops there, and "&amp;lt;" into "&lt;".
    const Case cases[] = {
        {"&lt;b&gt;", "<b>"},
        {"x&gt;", "x>"},
        {"&amp;lt;", "&lt;"},
        {"&#233;", "\xE9"},
        {"&#8364;", "\x80"},
        {"&euro;", "\x80"},
        {"&nbsp;", " "},
        {"&#160;", "&#160;"},
        {"&#128;", "&#128;"},
        {"&LT;", "&LT;"},
        {"&abcdefgh", "&abcdefgh"},
        {"&Icirc;", "\xCE"},
        {"&Icirc", "&Icirc"},
        // A reference counts only with its ';' right after it.
        {"&ltb;", "&ltb;"},
        {"&#1610;", "&#1610;"},
        {"&lt x;", "&lt x;"},
        {"&lt", "&lt"},
        {"&#0233;", "&#0233;"},
        {"&&lt;", "&<"},
        {"&#38;#38;", "&#38;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLDecoded(c.text), c.decoded) << c.text;
}

// references.txt is written by make_references.py with Debian's Python: the code
// points come from html.entities and the bytes from the cp1252 codec.
TEST(StringHTMLCoder, ReferencesAgreeWithPythonsEntityTableAndCodec)
{
    std::ifstream in(QUARRION_FIXTURES_DIR + "/HTMLReferences/references.txt");
    ASSERT_TRUE(in) << "missing fixture";
    // Where the engine's table departs from the names on purpose: mdash is the en
    // dash, the only dash it knows, and nbsp a plain space.
    const std::pair<std::string, int> departures[] = {{"mdash", 0x96}, {"nbsp", 0x20}};
    std::set<int> numericCodes;
    int named = 0;
    int numeric = 0;
    int ignored = 0;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "named")
        {
            std::string name;
            int byte;
            fields >> name >> std::hex >> byte;
            for (const auto& departure : departures)
                if (departure.first == name)
                    byte = departure.second;
            // The x and y around the reference show that decoding consumes exactly the reference
            // and leaves its neighbours alone.
            EXPECT_EQ(HTMLDecoded("x&" + name + ";y"), std::string("x") + static_cast<char>(byte) + "y") << name;
            ++named;
        }
        else if (kind == "numeric")
        {
            int byte;
            int code;
            fields >> std::hex >> byte >> std::dec >> code;
            std::string reference = "&#" + std::to_string(code) + ";";
            std::string character(1, static_cast<char>(byte));
            // A lone '&' is not encoded, so this byte is tested with the '#' that triggers its
            // reference: "&#" must give "&#38;#".
            if (byte == '&')
                EXPECT_EQ(HTMLEncoded("&#"), reference + "#");
            else
                EXPECT_EQ(HTMLEncoded(character), reference) << byte;
            EXPECT_EQ(HTMLDecoded(reference), character) << reference;
            numericCodes.insert(code);
            ++numeric;
        }
        else if (kind == "ignored")
        {
            std::string name;
            fields >> name;
            EXPECT_EQ(HTMLDecoded("&" + name + ";"), "&" + name + ";") << name;
            ++ignored;
        }
    }
    // Exact totals make a shortened or altered fixture fail instead of quietly testing less.
    EXPECT_EQ(named, 78);
    EXPECT_EQ(numeric, 77);
    EXPECT_GT(ignored, 150);
    // No other numeric reference is decoded.
    for (int code = 0; code < 70000; ++code)
        if (!numericCodes.count(code))
        {
            std::string reference = "&#" + std::to_string(code) + ";";
            ASSERT_EQ(HTMLDecoded(reference), reference);
        }
    // Every other character passes the encoder unchanged.
    std::set<int> encoded;
    // Starts at 1 because a NUL byte would arrive at the coder as an empty string.
    for (int byte = 1; byte < 256; ++byte)
        if (HTMLEncoded(std::string(1, static_cast<char>(byte))) != std::string(1, static_cast<char>(byte)))
            encoded.insert(byte);
    // Encoded alone, '&' comes back unchanged and the loop misses it. Adding it by hand brings the
    // total to 77, the number of numeric references in the fixture.
    encoded.insert('&');
    EXPECT_EQ(encoded.size(), 77u);
}

TEST(StringHTMLCoder, TextWithoutAmpersandOrDoubledSpacesComesBack)
{
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round)
    {
        std::string text = RandomBytes(random, 60, "&");
        // Each pass replaces the first space of the leftmost pair and searches again, so "a   b"
        // becomes "a_  b" and then "a__ b". The single spaces that remain are not turned into
        // references, which would not decode back.
        for (size_t i = text.find("  "); i != std::string::npos; i = text.find("  "))
            text[i] = '_';
        ASSERT_EQ(HTMLDecoded(HTMLEncoded(text)), text) << text;
    }
    // Doubled spaces stay references: the decoder does not know &#160;.
    EXPECT_EQ(HTMLDecoded(HTMLEncoded("a  b")), "a &#160;b");
    // A named reference in the text is not protected by the encoder.
    EXPECT_EQ(HTMLDecoded(HTMLEncoded("&lt;")), "<");
}
