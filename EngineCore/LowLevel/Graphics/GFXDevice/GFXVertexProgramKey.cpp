#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXVertexProgramKey.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QUARRION_VERTEX_KEY_SHUFFLE 1
#endif

namespace Quarrion::EngineCore::GFXVertexProgramKey
{

// Record layout: bytes 0 to 12 are the counts and flags, 13 to 16 the four stages'
// generation modes, 17 to 20 reserved, 21 to 24 the four stages' texture matrix flags.
//
// Key bits, lowest first, as (record byte, bit of that byte):
//   0-2 weights (0,0-2)        3-4 directional lights (1)    5-6 point lights (2)
//   7 pre-lit (3)              8 per-pixel lighting (5)      9-10 stage 0 generation (13)
//   11 stage 0 matrix (21)     12-13 stage 1 generation (14) 14 stage 1 matrix (22)
//   15-16 stage 2 generation (15) 17 stage 2 matrix (23)     18-19 stage 3 generation (16)
//   20 stage 3 matrix (24)     21 normal mapping (6)         22 light map (7)
//   23 vertex colour blend (4) 24-28 fog, height fog, second coordinates, fresnel,
//   shadow receiver (8-12)
uint32_t PackPortable(const uint8_t* record)
{
    uint64_t low, middle, generation, matrices;
    std::memcpy(&low, record, 8);
    std::memcpy(&middle, record + 8, 8);
    std::memcpy(&generation, record + 16, 8);
    std::memcpy(&matrices, record + 17, 8);
    // Bytes 0 to 7: weights (3 bits), directional and point lights (2 bits each) and
    // pre-lit colours fill bits 0 to 7; the four flags after them go to 23, 8, 21, 22.
    uint64_t key = (low & 0x7) | ((low >> 5) & (0x3 << 3)) | ((low >> 11) & (0x3 << 5)) | ((low >> 17) & (1u << 7)) |
                   ((low >> 9) & (1u << 23)) | ((low >> 32) & (1u << 8)) | ((low >> 27) & (1u << 21)) |
                   ((low >> 34) & (1u << 22));
    // Bytes 8 to 12, one flag each, to bits 24 to 28: the multiplication moves bit 0 of
    // byte j to bit 56 + j, and no two of its partial products meet there.
    constexpr uint64_t kGatherFive = (1ull << 56) | (1ull << 49) | (1ull << 42) | (1ull << 35) | (1ull << 28);
    key |= (((middle & 0x0101010101ull) * kGatherFive) >> 56 & 0x1F) << 24;
    // Bytes 13 to 16, the generation modes (2 bits each), to bits 9, 12, 15 and 18.
    key |= ((middle >> 31) & (0x3 << 9)) | ((middle >> 36) & (0x3 << 12)) | ((middle >> 41) & (0x3 << 15)) |
           ((generation & 0x3) << 18);
    // Bytes 21 to 24, the texture matrix flags, to bits 11, 14, 17 and 20: bit 0 of byte
    // j moves to bit 48 + 3j.
    constexpr uint64_t kSpreadFour = (1ull << 48) | (1ull << 43) | (1ull << 38) | (1ull << 33);
    key |= ((((matrices >> 32) & 0x01010101ull) * kSpreadFour) >> 48 & 0x249) << 11;
    return static_cast<uint32_t>(key);
}

#if defined(QUARRION_VERTEX_KEY_SHUFFLE)

namespace
{
bool DetectShuffle()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
const bool bShuffleDetected = DetectShuffle();
} // namespace

bool HasShuffle()
{
    return bShuffleDetected;
}

// Each of the key's 32 bits gets a byte lane: the shuffles copy the record byte that
// holds the bit into its lane (bytes 0 to 15 from the head, 21 to 24 and 16 from the
// tail, which starts at byte 9), the mask keeps that one bit, and adding 0x7F carries a
// set bit into the lane's top bit, which the mask instruction collects.
__attribute__((target("ssse3"))) uint32_t PackShuffled(const uint8_t* record)
{
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 9));
    constexpr char kNone = static_cast<char>(0x80);
    const __m128i lowFromHead = _mm_setr_epi8(0, 0, 0, 1, 1, 2, 2, 3, 5, 13, 13, kNone, 14, 14, kNone, 15);
    const __m128i lowFromTail = _mm_setr_epi8(kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                              kNone, 21 - 9, kNone, kNone, 22 - 9, kNone);
    const __m128i lowBits = _mm_setr_epi8(1, 2, 4, 1, 2, 1, 2, 1, 1, 1, 2, 1, 1, 2, 1, 1);
    const __m128i highFromHead = _mm_setr_epi8(15, kNone, kNone, kNone, kNone, 6, 7, 4, 8, 9, 10, 11, 12, kNone,
                                               kNone, kNone);
    const __m128i highFromTail = _mm_setr_epi8(kNone, 23 - 9, 16 - 9, 16 - 9, 24 - 9, kNone, kNone, kNone, kNone,
                                               kNone, kNone, kNone, kNone, kNone, kNone, kNone);
    const __m128i highBits = _mm_setr_epi8(2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0);
    const __m128i toTopBit = _mm_set1_epi8(0x7F);
    __m128i low = _mm_or_si128(_mm_shuffle_epi8(head, lowFromHead), _mm_shuffle_epi8(tail, lowFromTail));
    __m128i high = _mm_or_si128(_mm_shuffle_epi8(head, highFromHead), _mm_shuffle_epi8(tail, highFromTail));
    low = _mm_add_epi8(_mm_and_si128(low, lowBits), toTopBit);
    high = _mm_add_epi8(_mm_and_si128(high, highBits), toTopBit);
    return static_cast<uint32_t>(_mm_movemask_epi8(low)) | static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
}

uint32_t Pack(const uint8_t* record)
{
    return bShuffleDetected ? PackShuffled(record) : PackPortable(record);
}

#else

bool HasShuffle()
{
    return false;
}

uint32_t PackShuffled(const uint8_t* record)
{
    return PackPortable(record);
}

uint32_t Pack(const uint8_t* record)
{
    return PackPortable(record);
}

#endif

} // namespace Quarrion::EngineCore::GFXVertexProgramKey
