// The HTML and URL text coders of String. Each coder makes one pass over the text and
// writes the coded form into a new buffer of exactly its size, so a text with many
// replacements costs two passes, not one copy per replacement.
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/StringManager.h"

#include <array>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Collects a coder's output: counts it, and copies it when there is a buffer.
class CodedText
{
public:
    explicit CodedText(char* buffer) : pBuffer(buffer) {}
    void Put(char c)
    {
        if (pBuffer)
            pBuffer[iLength] = c;
        ++iLength;
    }
    void Put(const char* text, uint32_t length)
    {
        if (pBuffer)
            std::memcpy(pBuffer + iLength, text, length);
        iLength += length;
    }
    uint64_t GetLength() const { return iLength; }

private:
    char* pBuffer;
    uint64_t iLength = 0;
};

// ---------------------------------------------------------------------------------
// HTML

// A character reference as it follows the '&': a name or '#' and digits, then ';'.
struct HTMLReference
{
    char aText[9];
    uint8_t iLength;
    unsigned char iCharacter;
};

// The characters written as numeric references: the markup characters, the euro
// sign and the en dash, and the Latin-1 letters and signs that menus use.
constexpr bool IsHTMLEncoded(unsigned c)
{
    return c == 0x22 || c == 0x26 || c == 0x3C || c == 0x3E || c == 0x80 || c == 0x96 ||
           (c >= 0xA1 && c <= 0xA3) || c == 0xA5 || c == 0xA7 || c == 0xA9 || c == 0xAB || c == 0xAE ||
           c == 0xB1 || (c >= 0xB5 && c <= 0xB7) || c == 0xBB || (c >= 0xBF && c <= 0xCF) ||
           (c >= 0xD1 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDC) || (c >= 0xDF && c <= 0xEF) ||
           (c >= 0xF1 && c <= 0xFC) || c == 0xFF;
}

// The code point a Windows-1252 character of the table stands for: its own value,
// except the euro sign and the en dash.
constexpr unsigned HTMLCodePoint(unsigned c)
{
    return c == 0x80 ? 8364 : c == 0x96 ? 8211 : c;
}

constexpr uint32_t kHTMLEncodedCount = 77;

constexpr std::array<HTMLReference, kHTMLEncodedCount> MakeNumericReferences()
{
    std::array<HTMLReference, kHTMLEncodedCount> references{};
    uint32_t count = 0;
    for (unsigned c = 0; c < 256; ++c)
    {
        if (!IsHTMLEncoded(c))
            continue;
        HTMLReference& reference = references[count++];
        char digits[8] = {};
        uint32_t digitCount = 0;
        for (unsigned code = HTMLCodePoint(c); code; code /= 10)
            digits[digitCount++] = static_cast<char>('0' + code % 10);
        uint32_t length = 0;
        reference.aText[length++] = '#';
        while (digitCount)
            reference.aText[length++] = digits[--digitCount];
        reference.aText[length++] = ';';
        reference.iLength = static_cast<uint8_t>(length);
        reference.iCharacter = static_cast<unsigned char>(c);
    }
    return references;
}

constexpr std::array<HTMLReference, kHTMLEncodedCount> kNumericReferences = MakeNumericReferences();
static_assert(kNumericReferences[kHTMLEncodedCount - 1].iCharacter == 0xFF, "every encoded character has its reference");

// Named references, decoded to the Windows-1252 character of the same name. Two rows
// differ from their names: mdash gives the en dash (the only dash known here) and
// nbsp a plain space.
constexpr HTMLReference kNamedReferences[] = {
    {"Aacute;", 7, 0xC1}, {"aacute;", 7, 0xE1}, {"Acirc;", 6, 0xC2}, {"acirc;", 6, 0xE2},
    {"AElig;", 6, 0xC6}, {"aelig;", 6, 0xE6}, {"Agrave;", 7, 0xC0}, {"agrave;", 7, 0xE0},
    {"amp;", 4, 0x26}, {"Aring;", 6, 0xC5}, {"aring;", 6, 0xE5}, {"Atilde;", 7, 0xC3},
    {"atilde;", 7, 0xE3}, {"Auml;", 5, 0xC4}, {"auml;", 5, 0xE4}, {"Ccedil;", 7, 0xC7},
    {"ccedil;", 7, 0xE7}, {"cent;", 5, 0xA2}, {"copy;", 5, 0xA9}, {"divide;", 7, 0xF7},
    {"Eacute;", 7, 0xC9}, {"eacute;", 7, 0xE9}, {"Ecirc;", 6, 0xCA}, {"ecirc;", 6, 0xEA},
    {"Egrave;", 7, 0xC8}, {"egrave;", 7, 0xE8}, {"Euml;", 5, 0xCB}, {"euml;", 5, 0xEB},
    {"euro;", 5, 0x80}, {"gt;", 3, 0x3E}, {"Iacute;", 7, 0xCD}, {"iacute;", 7, 0xED},
    {"Icirc;", 6, 0xCE}, {"icirc;", 6, 0xEE}, {"iexcl;", 6, 0xA1}, {"Igrave;", 7, 0xCC},
    {"igrave;", 7, 0xEC}, {"iquest;", 7, 0xBF}, {"Iuml;", 5, 0xCF}, {"iuml;", 5, 0xEF},
    {"laquo;", 6, 0xAB}, {"lt;", 3, 0x3C}, {"mdash;", 6, 0x96}, {"micro;", 6, 0xB5},
    {"middot;", 7, 0xB7}, {"nbsp;", 5, 0x20}, {"Ntilde;", 7, 0xD1}, {"ntilde;", 7, 0xF1},
    {"Oacute;", 7, 0xD3}, {"oacute;", 7, 0xF3}, {"Ocirc;", 6, 0xD4}, {"ocirc;", 6, 0xF4},
    {"Ograve;", 7, 0xD2}, {"ograve;", 7, 0xF2}, {"Oslash;", 7, 0xD8}, {"oslash;", 7, 0xF8},
    {"Otilde;", 7, 0xD5}, {"otilde;", 7, 0xF5}, {"Ouml;", 5, 0xD6}, {"ouml;", 5, 0xF6},
    {"para;", 5, 0xB6}, {"plusmn;", 7, 0xB1}, {"pound;", 6, 0xA3}, {"quot;", 5, 0x22},
    {"raquo;", 6, 0xBB}, {"reg;", 4, 0xAE}, {"sect;", 5, 0xA7}, {"szlig;", 6, 0xDF},
    {"Uacute;", 7, 0xDA}, {"uacute;", 7, 0xFA}, {"Ucirc;", 6, 0xDB}, {"ucirc;", 6, 0xFB},
    {"Ugrave;", 7, 0xD9}, {"ugrave;", 7, 0xF9}, {"Uuml;", 5, 0xDC}, {"uuml;", 5, 0xFC},
    {"yen;", 4, 0xA5}, {"yuml;", 5, 0xFF},
};
static_assert(sizeof(kNamedReferences) / sizeof(kNamedReferences[0]) == 78, "78 named references");

constexpr bool NamedLengthsMatch()
{
    for (const HTMLReference& reference : kNamedReferences)
    {
        uint32_t length = 0;
        while (reference.aText[length])
            ++length;
        if (length != reference.iLength || reference.aText[length - 1] != ';')
            return false;
    }
    return true;
}
static_assert(NamedLengthsMatch(), "named reference lengths");

// The reference, with its ';', that the length bytes at text begin with; null when
// none does. No reference is a prefix of another, so at most one matches.
const HTMLReference* FindHTMLReference(const char* text, uint32_t length)
{
    auto search = [&](const HTMLReference* first, const HTMLReference* end) -> const HTMLReference* {
        for (const HTMLReference* reference = first; reference != end; ++reference)
            if (reference->iLength <= length && std::memcmp(text, reference->aText, reference->iLength) == 0)
                return reference;
        return nullptr;
    };
    if (length && text[0] == '#')
        return search(kNumericReferences.data(), kNumericReferences.data() + kNumericReferences.size());
    return search(std::begin(kNamedReferences), std::end(kNamedReferences));
}

const HTMLReference& NumericReferenceOf(unsigned char c)
{
    // The table lists the encoded characters in increasing order.
    const HTMLReference* reference = kNumericReferences.data();
    while (reference->iCharacter != c)
        ++reference;
    return *reference;
}

uint64_t EncodeHTML(const char* text, uint32_t length, char* buffer)
{
    CodedText out(buffer);
    // Whether the text as rewritten so far ends with a plain space.
    bool afterSpace = false;
    for (uint32_t i = 0; i < length; ++i)
    {
        char c = text[i];
        unsigned char u = static_cast<unsigned char>(c);
        bool plain = true;
        if (c == ' ' && afterSpace)
        {
            out.Put("&#160;", 6);
            plain = false;
        }
        else if (IsHTMLEncoded(u) && (c != '&' || text[i + 1] == '#'))
        {
            const HTMLReference& reference = NumericReferenceOf(u);
            out.Put('&');
            out.Put(reference.aText, reference.iLength);
            plain = false;
        }
        if (plain)
            out.Put(c);
        afterSpace = plain && c == ' ';
    }
    return out.GetLength();
}

uint64_t DecodeHTML(const char* text, uint32_t length, char* buffer)
{
    CodedText out(buffer);
    for (uint32_t i = 0; i < length;)
    {
        const HTMLReference* reference = text[i] == '&' ? FindHTMLReference(text + i + 1, length - i - 1) : nullptr;
        if (reference)
        {
            // Decoding resumes after the character, so a decoded '&' starts nothing.
            out.Put(static_cast<char>(reference->iCharacter));
            i += 1 + reference->iLength;
        }
        else
            out.Put(text[i++]);
    }
    return out.GetLength();
}

// ---------------------------------------------------------------------------------
// URL

const char kURLEscaped[] = " %&+/?[\\]^`{|}~";
const char kHexDigits[] = "0123456789ABCDEF";

bool IsURLEscaped(char c)
{
    return c != '\0' && std::strchr(kURLEscaped, c) != nullptr;
}

uint64_t EncodeURL(const char* text, uint32_t length, char* buffer)
{
    CodedText out(buffer);
    for (uint32_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (IsURLEscaped(c))
        {
            unsigned char u = static_cast<unsigned char>(c);
            out.Put('%');
            out.Put(kHexDigits[u >> 4]);
            out.Put(kHexDigits[u & 15]);
        }
        else
            out.Put(c);
    }
    return out.GetLength();
}

// Value of an upper-case hexadecimal digit, or -1.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint64_t DecodeURL(const char* text, uint32_t length, char* buffer)
{
    CodedText out(buffer);
    uint32_t i = 0;
    while (i < length)
    {
        if (text[i] == '%' && i + 2 < length)
        {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0 && IsURLEscaped(static_cast<char>(high * 16 + low)))
            {
                out.Put(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.Put(text[i++]);
    }
    return out.GetLength();
}
}

String& String::Rewrite(Coder coder)
{
    if (IsEmpty())
        return *this;
    uint32_t length = GetLength();
    uint64_t codedLength = coder(pBuffer, length, nullptr);
    if (codedLength == length || codedLength > 0xFFFFFFFEu)
        return *this;
    uint32_t size = static_cast<uint32_t>(codedLength) + 1;
    char* buffer = TakeBuffer(size);
    if (!buffer)
        return *this;
    coder(pBuffer, length, buffer);
    buffer[size - 1] = '\0';
    Adopt(buffer, size);
    return *this;
}

String& String::HTMLEncode()
{
    return Rewrite(EncodeHTML);
}

String& String::HTMLDecode()
{
    return Rewrite(DecodeHTML);
}

String& String::URLEncode()
{
    return Rewrite(EncodeURL);
}

String& String::URLDecode()
{
    return Rewrite(DecodeURL);
}

} // namespace Quarrion::EngineCore
