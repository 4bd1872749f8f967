#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Conversions between UTF-8 and single code points, one code point per call; callers
// loop over their text. The decoders are lenient about values (over-long forms,
// surrogates and 5- or 6-byte forms beyond U+10FFFF decode to their arithmetic value)
// and strict about bit patterns: the first byte must be a lead byte and every
// following byte a continuation byte. They stop at the first byte that is not one,
// so they never read past the NUL that ends a text. Nothing is allocated and no
// terminating NUL is written; output buffers need room for 4 bytes (UCS4toUTF8) or
// 3 bytes (UCS2toUTF8).
class Unicode
{
public:
    // Decodes the sequence at s: writes the code point to out and returns its length
    // in bytes (1 to 6). An invalid sequence writes 0 and returns 0.
    static unsigned char UTF8toUCS4(const unsigned char* s, unsigned int* out);
    // The code point of the sequence at s, or 0 when it is invalid.
    static unsigned int UTF8toUCS4(const unsigned char* s);
    // The same as the two-argument UCS-4 form, with the code point cut to 16 bits.
    static unsigned char UTF8toUCS2(const unsigned char* s, unsigned short* out);
    // The code point of the sequence at s cut to 16 bits, or 0 when it is invalid.
    static unsigned short UTF8toUCS2(const unsigned char* s);
    // The number of bytes before the NUL that are not continuation bytes: the number
    // of characters of a valid UTF-8 text. 0 for null.
    static unsigned int UTF8StringCharCount(const unsigned char* s);
    // Writes the UTF-8 form of c and returns its length: 1 up to 0x7F, 2 up to 0x7FF,
    // 3 up to 0xFFFF, else 4 (values of 2^21 and up do not fit the 4-byte form: only
    // their low bits are kept, and the result is not valid UTF-8).
    static int UCS4toUTF8(unsigned int c, unsigned char* out);
    // The same for a 16-bit code point: 1, 2 or 3 bytes.
    static int UCS2toUTF8(unsigned short c, unsigned char* out);
    // The code point of a Windows-1252 character; 0 for the five bytes the code page
    // leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
    static unsigned int Windows1252toUCS4(unsigned char c);
};

} // namespace Quarrion::EngineCore
