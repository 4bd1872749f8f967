#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The MD5 message digest of RFC 1321, its hexadecimal text, and the MD5-based "$1$"
// password crypt. Every function works only on the caller's data, so all of them may
// run on any thread at once.
class Md5
{
public:
    // The running state of a digest, laid out as RFC 1321 does.
    struct MD5_CTX
    {
        uint32_t state[4];
        // Bits processed so far, low word first.
        uint32_t count[2];
        unsigned char buffer[64];
    };

    static void MD5Init(MD5_CTX* context);
    static void MD5Update(MD5_CTX* context, const unsigned char* input, uint32_t length);
    // Pads, writes the 16-byte digest and clears the whole context to zero: it must be
    // started again with MD5Init.
    static void MD5Final(unsigned char digest[16], MD5_CTX* context);
    // Writes 2 x count lowercase hexadecimal digits (high nibble first) and a NUL;
    // text must hold 2 x count + 1 characters.
    static void MD5make_digest_ex(char* text, const unsigned char* bytes, int32_t count);
    // The digest of the text's characters, without the NUL, as 32 lowercase
    // hexadecimal digits.
    static String Compute(const String& text);
    // The "$1$" crypt of password (its bytes up to the NUL) with salt: an optional
    // "$1$" prefix is skipped, and the salt used ends at the first '$', the end of the
    // text or after 8 characters. The result is "$1$", the salt used, "$" and 22
    // characters of the hash. The empty String when no buffer can be had, and when
    // password or salt is null (logged).
    static String MD5Crypt(const char* password, const char* salt);
};

// The compression step of RFC 1321 on one 64-byte block.
void MD5Transform(uint32_t state[4], const unsigned char block[64]);

} // namespace Quarrion::EngineCore
