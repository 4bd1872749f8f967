// Decoders of outside text: String's HTML and URL decoders (menu texts, URL escapes
// in received XML) and the UTF-8 decoder (font text). The input runs through each,
// and the properties every input must keep are checked: decoding never lengthens a
// text, URL encoding then decoding gives the text back, and every shortest-form
// UTF-8 sequence re-encodes to its own bytes.
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void DecodeText(const char* text)
{
    String original(text);
    String html(original);
    html.HTMLDecode();
    Check(html.GetLength() <= original.GetLength());
    String url(original);
    url.URLDecode();
    Check(url.GetLength() <= original.GetLength());
    String roundTrip(original);
    roundTrip.URLEncode().URLDecode();
    Check(roundTrip == original.GetBuffer());
    String htmlRoundTrip(original);
    htmlRoundTrip.HTMLEncode().HTMLDecode();
}

// Walks every sequence of the NUL-terminated bytes the way the font code does.
void DecodeUTF8(const unsigned char* bytes, size_t size)
{
    const unsigned char* end = bytes + size;
    for (const unsigned char* p = bytes; p < end && *p;)
    {
        unsigned int code;
        unsigned char length = Unicode::UTF8toUCS4(p, &code);
        if (length == 0)
        {
            ++p;
            continue;
        }
        Check(p + length <= end);
        Check(Unicode::UTF8toUCS4(p) == code);
        Check(Unicode::UTF8toUCS2(p) == static_cast<unsigned short>(code));
        bool shortest = length == 1 || (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
                        (length == 4 && code >= 0x10000);
        if (shortest)
        {
            unsigned char out[4];
            Check(Unicode::UCS4toUTF8(code, out) == length);
            for (unsigned i = 0; i < length; ++i)
                Check(out[i] == p[i]);
        }
        p += length;
    }
    Check(Unicode::UTF8StringCharCount(bytes) <= size);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The engine's texts end with a NUL: give the decoders exactly that, no more.
    std::vector<unsigned char> bytes(data, data + size);
    bytes.push_back(0);
    DecodeText(reinterpret_cast<const char*>(bytes.data()));
    DecodeUTF8(bytes.data(), size);
    return 0;
}
