#include "EngineCore/LowLevel/Core/Unicode.h"

namespace Quarrion::EngineCore
{

namespace
{
// The lead byte forms, by sequence length: the bits that must match, their value and
// the payload bits the lead byte carries. Continuation bytes, 0xFE and 0xFF match none.
struct LeadForm
{
    unsigned char iMask;
    unsigned char iLead;
    unsigned char iPayload;
};
constexpr LeadForm kLeadForms[] = {
    {0x80, 0x00, 0x7F}, {0xE0, 0xC0, 0x1F}, {0xF0, 0xE0, 0x0F},
    {0xF8, 0xF0, 0x07}, {0xFC, 0xF8, 0x03}, {0xFE, 0xFC, 0x01},
};
}

unsigned char Unicode::UTF8toUCS4(const unsigned char* s, unsigned int* out)
{
    for (unsigned int form = 0; form < 6; ++form)
    {
        if ((s[0] & kLeadForms[form].iMask) != kLeadForms[form].iLead)
            continue;
        unsigned int length = form + 1;
        unsigned int code = s[0] & kLeadForms[form].iPayload;
        for (unsigned int i = 1; i < length; ++i)
        {
            // A NUL is not a continuation byte: decoding stops at the end of a text.
            if ((s[i] & 0xC0) != 0x80)
            {
                *out = 0;
                return 0;
            }
            code = (code << 6) | (s[i] & 0x3F);
        }
        *out = code;
        return static_cast<unsigned char>(length);
    }
    *out = 0;
    return 0;
}

unsigned int Unicode::UTF8toUCS4(const unsigned char* s)
{
    unsigned int code;
    UTF8toUCS4(s, &code);
    return code;
}

unsigned char Unicode::UTF8toUCS2(const unsigned char* s, unsigned short* out)
{
    unsigned int code;
    unsigned char length = UTF8toUCS4(s, &code);
    *out = static_cast<unsigned short>(code);
    return length;
}

unsigned short Unicode::UTF8toUCS2(const unsigned char* s)
{
    return static_cast<unsigned short>(UTF8toUCS4(s));
}

unsigned int Unicode::UTF8StringCharCount(const unsigned char* s)
{
    if (!s)
        return 0;
    unsigned int count = 0;
    for (; *s; ++s)
        if ((*s & 0xC0) != 0x80)
            ++count;
    return count;
}

int Unicode::UCS4toUTF8(unsigned int c, unsigned char* out)
{
    if (c <= 0x7F)
    {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c <= 0x7FF)
    {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c <= 0xFFFF)
    {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

int Unicode::UCS2toUTF8(unsigned short c, unsigned char* out)
{
    return UCS4toUTF8(c, out);
}

unsigned int Unicode::Windows1252toUCS4(unsigned char c)
{
    // 0x80 to 0x9F hold punctuation and letters of their own; every other byte is the
    // code point of the same value.
    static constexpr unsigned short kHighPunctuation[32] = {
        0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
        0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178
    };
    return c >= 0x80 && c < 0xA0 ? kHighPunctuation[c - 0x80] : c;
}

} // namespace Quarrion::EngineCore
