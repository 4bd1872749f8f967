/*
 * Computes MD5 digests incrementally and builds two kinds of text from them: a lower-case hex
 * digest and a salted password hash in the "$1$" crypt format. A context passes through MD5Init,
 * any number of MD5Update calls and then MD5Final; it carries the running state, the message
 * length in bits and the bytes of a block that is not yet full. Whole blocks are mixed into the
 * state by TransformBlocks, straight from the input where possible. MD5Final pads the message
 * through MD5Update itself and zeroes the context, so MD5Init must run again before the next
 * message.
 */
#include "EngineCore/LowLevel/Core/Md5.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// A single 1 bit followed by zeros, the elements not listed being zero. MD5Final takes between 1
// and 64 bytes from here, so the array cannot be shorter.
const unsigned char PADDING[64] = {0x80};
const char hexits[] = "0123456789abcdef";
// The crypt alphabet, indexed by a 6-bit value. Its order differs from Base64, so the two
// encodings are not interchangeable.
const char itoa64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kCryptMagic[] = "$1$";
constexpr uint32_t kCryptMagicLength = 3;
constexpr uint32_t kCryptMaxSaltLength = 8;
constexpr int kCryptRounds = 1000;

// n must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined. The steps
// below use 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The four round functions, each written so that the newest state word (x) passes
// through as few operations as possible: the rest is ready before it.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The two masked terms never share a set bit, so the sum cannot carry and equals a bitwise or.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) + (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y ^ z); }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One MD5 step: only a changes, and all sums wrap modulo 2^32. Callers rotate the argument order
// (a, d, c, b) instead of moving values between variables, so the word just written is passed as b
// to the next step.
template <uint32_t (*Function)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + RotateLeft(a + (x + t) + Function(b, c, d), s);
}

// The little-endian word i of a block, whatever the machine's byte order.
inline uint32_t LoadWord(const unsigned char* block, int i)
{
    const unsigned char* bytes = block + 4 * i;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Copied rather than read through a cast pointer, because blocks come directly from caller
    // data that may have any alignment.
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
#else
    // Each byte is widened to unsigned first; as a promoted int, a byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
#endif
}

// Little-endian words in and out, whatever the machine's byte order.
void Encode(unsigned char* output, const uint32_t* input, uint32_t length)
{
    for (uint32_t i = 0, j = 0; j < length; ++i, j += 4)
    {
        output[j] = static_cast<unsigned char>(input[i]);
        output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
        output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
        output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
}

void Update(Md5::MD5_CTX* context, const char* text, uint32_t length)
{
    Md5::MD5Update(context, reinterpret_cast<const unsigned char*>(text), length);
}

// Appends the low 6-bit groups of value, least significant first, as crypt characters.
char* To64(char* out, uint32_t value, int count)
{
    while (count-- > 0)
    {
        *out++ = itoa64[value & 0x3f];
        value >>= 6;
    }
    return out;
}

// The compression step on count consecutive blocks, the state held in registers
// throughout. The words are read straight from the data: no copy of a block (which
// may hold a password) is left behind.
void TransformBlocks(uint32_t state[4], const unsigned char* block, size_t count)
{
    // A count of 0 leaves the state untouched, which MD5Update relies on when no whole block
    // follows the pending one.
    for (; count > 0; --count, block += 64)
    {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

        // Sixteen steps per round function, each using every word of the block once. Here step i
        // (from 0) reads word i.
        Step<F>(a, b, c, d, LoadWord(block, 0), 7, 0xd76aa478);
        Step<F>(d, a, b, c, LoadWord(block, 1), 12, 0xe8c7b756);
        Step<F>(c, d, a, b, LoadWord(block, 2), 17, 0x242070db);
        Step<F>(b, c, d, a, LoadWord(block, 3), 22, 0xc1bdceee);
        Step<F>(a, b, c, d, LoadWord(block, 4), 7, 0xf57c0faf);
        Step<F>(d, a, b, c, LoadWord(block, 5), 12, 0x4787c62a);
        Step<F>(c, d, a, b, LoadWord(block, 6), 17, 0xa8304613);
        Step<F>(b, c, d, a, LoadWord(block, 7), 22, 0xfd469501);
        Step<F>(a, b, c, d, LoadWord(block, 8), 7, 0x698098d8);
        Step<F>(d, a, b, c, LoadWord(block, 9), 12, 0x8b44f7af);
        Step<F>(c, d, a, b, LoadWord(block, 10), 17, 0xffff5bb1);
        Step<F>(b, c, d, a, LoadWord(block, 11), 22, 0x895cd7be);
        Step<F>(a, b, c, d, LoadWord(block, 12), 7, 0x6b901122);
        Step<F>(d, a, b, c, LoadWord(block, 13), 12, 0xfd987193);
        Step<F>(c, d, a, b, LoadWord(block, 14), 17, 0xa679438e);
        Step<F>(b, c, d, a, LoadWord(block, 15), 22, 0x49b40821);

        // Step i reads word (5i + 1) mod 16: 1, 6, 11, 0 and so on.
        Step<G>(a, b, c, d, LoadWord(block, 1), 5, 0xf61e2562);
        Step<G>(d, a, b, c, LoadWord(block, 6), 9, 0xc040b340);
        Step<G>(c, d, a, b, LoadWord(block, 11), 14, 0x265e5a51);
        Step<G>(b, c, d, a, LoadWord(block, 0), 20, 0xe9b6c7aa);
        Step<G>(a, b, c, d, LoadWord(block, 5), 5, 0xd62f105d);
        Step<G>(d, a, b, c, LoadWord(block, 10), 9, 0x02441453);
        Step<G>(c, d, a, b, LoadWord(block, 15), 14, 0xd8a1e681);
        Step<G>(b, c, d, a, LoadWord(block, 4), 20, 0xe7d3fbc8);
        Step<G>(a, b, c, d, LoadWord(block, 9), 5, 0x21e1cde6);
        Step<G>(d, a, b, c, LoadWord(block, 14), 9, 0xc33707d6);
        Step<G>(c, d, a, b, LoadWord(block, 3), 14, 0xf4d50d87);
        Step<G>(b, c, d, a, LoadWord(block, 8), 20, 0x455a14ed);
        Step<G>(a, b, c, d, LoadWord(block, 13), 5, 0xa9e3e905);
        Step<G>(d, a, b, c, LoadWord(block, 2), 9, 0xfcefa3f8);
        Step<G>(c, d, a, b, LoadWord(block, 7), 14, 0x676f02d9);
        Step<G>(b, c, d, a, LoadWord(block, 12), 20, 0x8d2a4c8a);

        // Step i reads word (3i + 5) mod 16: 5, 8, 11, 14 and so on.
        Step<H>(a, b, c, d, LoadWord(block, 5), 4, 0xfffa3942);
        Step<H>(d, a, b, c, LoadWord(block, 8), 11, 0x8771f681);
        Step<H>(c, d, a, b, LoadWord(block, 11), 16, 0x6d9d6122);
        Step<H>(b, c, d, a, LoadWord(block, 14), 23, 0xfde5380c);
        Step<H>(a, b, c, d, LoadWord(block, 1), 4, 0xa4beea44);
        Step<H>(d, a, b, c, LoadWord(block, 4), 11, 0x4bdecfa9);
        Step<H>(c, d, a, b, LoadWord(block, 7), 16, 0xf6bb4b60);
        Step<H>(b, c, d, a, LoadWord(block, 10), 23, 0xbebfbc70);
        Step<H>(a, b, c, d, LoadWord(block, 13), 4, 0x289b7ec6);
        Step<H>(d, a, b, c, LoadWord(block, 0), 11, 0xeaa127fa);
        Step<H>(c, d, a, b, LoadWord(block, 3), 16, 0xd4ef3085);
        Step<H>(b, c, d, a, LoadWord(block, 6), 23, 0x04881d05);
        Step<H>(a, b, c, d, LoadWord(block, 9), 4, 0xd9d4d039);
        Step<H>(d, a, b, c, LoadWord(block, 12), 11, 0xe6db99e5);
        Step<H>(c, d, a, b, LoadWord(block, 15), 16, 0x1fa27cf8);
        Step<H>(b, c, d, a, LoadWord(block, 2), 23, 0xc4ac5665);

        // Step i reads word 7i mod 16: 0, 7, 14, 5 and so on.
        Step<I>(a, b, c, d, LoadWord(block, 0), 6, 0xf4292244);
        Step<I>(d, a, b, c, LoadWord(block, 7), 10, 0x432aff97);
        Step<I>(c, d, a, b, LoadWord(block, 14), 15, 0xab9423a7);
        Step<I>(b, c, d, a, LoadWord(block, 5), 21, 0xfc93a039);
        Step<I>(a, b, c, d, LoadWord(block, 12), 6, 0x655b59c3);
        Step<I>(d, a, b, c, LoadWord(block, 3), 10, 0x8f0ccc92);
        Step<I>(c, d, a, b, LoadWord(block, 10), 15, 0xffeff47d);
        Step<I>(b, c, d, a, LoadWord(block, 1), 21, 0x85845dd1);
        Step<I>(a, b, c, d, LoadWord(block, 8), 6, 0x6fa87e4f);
        Step<I>(d, a, b, c, LoadWord(block, 15), 10, 0xfe2ce6e0);
        Step<I>(c, d, a, b, LoadWord(block, 6), 15, 0xa3014314);
        Step<I>(b, c, d, a, LoadWord(block, 13), 21, 0x4e0811a1);
        Step<I>(a, b, c, d, LoadWord(block, 4), 6, 0xf7537e82);
        Step<I>(d, a, b, c, LoadWord(block, 11), 10, 0xbd3af235);
        Step<I>(c, d, a, b, LoadWord(block, 2), 15, 0x2ad7d2bb);
        Step<I>(b, c, d, a, LoadWord(block, 9), 21, 0xeb86d391);

        // The state from before the block is added back in. Without this the 64 steps could be run
        // backwards from the result.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}
} // namespace

void MD5Transform(uint32_t state[4], const unsigned char block[64])
{
    TransformBlocks(state, block, 1);
}

void Md5::MD5Init(MD5_CTX* context)
{
    // The buffer needs no clearing: a count of 0 means no byte is pending, and bytes are written
    // there before they are read.
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void Md5::MD5Update(MD5_CTX* context, const unsigned char* input, uint32_t length)
{
    // The count is in bits, so dividing by 8 and taking the result modulo 64 gives the number of
    // bytes waiting in the buffer.
    uint32_t index = (context->count[0] >> 3) & 0x3F;
    uint32_t bits = length << 3;
    context->count[0] += bits;
    // An unsigned sum smaller than one of its addends has wrapped, so a carry goes to the high
    // word.
    if (context->count[0] < bits)
        ++context->count[1];
    // These are the three bits that length << 3 pushed out. For 2^29 bytes, bits is 0 and the high
    // word gains 1.
    context->count[1] += length >> 29;

    uint32_t partLength = 64 - index;
    uint32_t i = 0;
    // With 10 bytes pending and 200 arriving, 54 complete the buffer, (200 - 54) / 64 = 2 blocks
    // are taken in place, and the last 18 bytes are stored from index 0.
    if (length >= partLength)
    {
        // Complete the pending block first, then take whole blocks from the input.
        std::memcpy(&context->buffer[index], input, partLength);
        MD5Transform(context->state, context->buffer);
        i = partLength;
        const uint32_t blocks = (length - partLength) / 64;
        TransformBlocks(context->state, &input[i], blocks);
        i += blocks * 64;
        index = 0;
    }
    // Stores the rest for a later call. If no block was completed, i is 0 and index still points
    // after the pending bytes, so the input is appended. A length of 0 never touches input.
    if (length > i)
        std::memcpy(&context->buffer[index], &input[i], length - i);
}

void Md5::MD5Final(unsigned char digest[16], MD5_CTX* context)
{
    unsigned char bits[8];
    // The length must be saved before padding, since the MD5Update calls below also advance the
    // count.
    Encode(bits, context->count, 8);
    uint32_t index = (context->count[0] >> 3) & 0x3f;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes pending, 3 +
    // 53 + 8 = 64; with 60 pending the length no longer fits, and 60 + 60 + 8 = 128 spills into a
    // second block.
    uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, PADDING, padLength);
    MD5Update(context, bits, 8);
    Encode(digest, context->state, 16);
    std::memset(context, 0, sizeof(*context));
}

// text must have room for 2 * count + 1 characters. A count of 0 or less writes just the
// terminator.
void Md5::MD5make_digest_ex(char* text, const unsigned char* bytes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        text[2 * i] = hexits[bytes[i] >> 4];
        text[2 * i + 1] = hexits[bytes[i] & 0x0F];
    }
    text[2 * (count > 0 ? count : 0)] = '\0';
}

String Md5::Compute(const String& text)
{
    MD5_CTX context;
    MD5Init(&context);
    Update(&context, text.GetBuffer(), text.GetLength());
    unsigned char digest[16];
    MD5Final(digest, &context);
    // Two digits for each of the 16 bytes, plus the terminator.
    char hex[33];
    MD5make_digest_ex(hex, digest, 16);
    return String(hex);
}

// salt may be a bare salt or a complete earlier result. Since the prefix is skipped and reading
// stops at '$', passing a stored hash recomputes it with the same salt, and the two strings can
// then be compared.
String Md5::MD5Crypt(const char* password, const char* salt)
{
    if (!password || !salt)
    {
        Log::Warning(kLogCategoryDebug, "Md5::MD5Crypt : refused, no password or no salt");
        return String();
    }
    const char* saltStart = salt;
    if (std::strncmp(saltStart, kCryptMagic, kCryptMagicLength) == 0)
        saltStart += kCryptMagicLength;
    uint32_t saltLength = 0;
    // Ends at 8 characters, at the terminator or at '$': "$1$ab$xyz" yields the salt "ab". The
    // salt is not terminated at that point, so everything below passes its length explicitly.
    while (saltLength < kCryptMaxSaltLength && saltStart[saltLength] && saltStart[saltLength] != '$')
        ++saltLength;
    uint32_t passwordLength = static_cast<uint32_t>(std::strlen(password));

    MD5_CTX context;
    MD5Init(&context);
    Update(&context, password, passwordLength);
    Update(&context, kCryptMagic, kCryptMagicLength);
    Update(&context, saltStart, saltLength);

    // A second, independent digest of password, salt, password; context stays open meanwhile and
    // absorbs the result.
    MD5_CTX alternate;
    unsigned char final[16];
    MD5Init(&alternate);
    Update(&alternate, password, passwordLength);
    Update(&alternate, saltStart, saltLength);
    Update(&alternate, password, passwordLength);
    MD5Final(final, &alternate);
    // Feeds as many digest bytes as the password has characters, repeating the digest as needed: a
    // length of 20 gives 16 bytes, then 4.
    for (uint32_t left = passwordLength; left > 0; left -= left > 16 ? 16 : left)
        MD5Update(&context, final, left > 16 ? 16 : left);

    // The published scheme feeds a zero byte or the password's first character for
    // each bit of the password's length.
    std::memset(final, 0, sizeof(final));
    // Bits are taken from the lowest up. Length 5 (binary 101) feeds a zero byte, the first
    // character, then a zero byte. The zero comes from final[0], hence the clearing just above.
    for (uint32_t i = passwordLength; i; i >>= 1)
    {
        if (i & 1)
            MD5Update(&context, final, 1);
        else
            Update(&context, password, 1);
    }
    MD5Final(final, &context);

    // Rounds that make each guess slow.
    for (int i = 0; i < kCryptRounds; ++i)
    {
        // Each round hashes the previous round's digest, so the rounds must run in order. MD5Final
        // has zeroed alternate, which makes this call necessary every time.
        MD5Init(&alternate);
        if (i & 1)
            Update(&alternate, password, passwordLength);
        else
            MD5Update(&alternate, final, 16);
        // Round 0 skips both optional parts and hashes digest, password; round 1 hashes password,
        // salt, password, digest. The order and both divisors are part of the format: changing
        // them would invalidate stored hashes.
        if (i % 3)
            Update(&alternate, saltStart, saltLength);
        if (i % 7)
            Update(&alternate, password, passwordLength);
        if (i & 1)
            MD5Update(&alternate, final, 16);
        else
            Update(&alternate, password, passwordLength);
        MD5Final(final, &alternate);
    }

    // Prefix, longest salt, '$', 22 digest characters and the terminator: 3 + 8 + 1 + 22 + 1 = 35.
    char result[kCryptMagicLength + kCryptMaxSaltLength + 1 + 22 + 1];
    char* out = result;
    std::memcpy(out, kCryptMagic, kCryptMagicLength);
    out += kCryptMagicLength;
    std::memcpy(out, saltStart, saltLength);
    out += saltLength;
    *out++ = '$';
    // Three digest bytes make 24 bits, hence four characters. The byte order is fixed by the
    // format: indices go up in steps of 6, except that the fifth group ends with byte 5.
    out = To64(out, (uint32_t{final[0]} << 16) | (uint32_t{final[6]} << 8) | final[12], 4);
    out = To64(out, (uint32_t{final[1]} << 16) | (uint32_t{final[7]} << 8) | final[13], 4);
    out = To64(out, (uint32_t{final[2]} << 16) | (uint32_t{final[8]} << 8) | final[14], 4);
    out = To64(out, (uint32_t{final[3]} << 16) | (uint32_t{final[9]} << 8) | final[15], 4);
    out = To64(out, (uint32_t{final[4]} << 16) | (uint32_t{final[10]} << 8) | final[5], 4);
    // The one byte left over has 8 bits, so its second character carries only two of them and is
    // one of the alphabet's first four.
    out = To64(out, final[11], 2);
    *out = '\0';
    std::memset(final, 0, sizeof(final));
    return String(result);
}

} // namespace Quarrion::EngineCore
