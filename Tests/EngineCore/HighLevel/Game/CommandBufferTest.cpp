/*
 * Drives one CommandBuffer per test through appends and then reads, checking the exact bytes, the
 * cursor and the returned values. Appends go to the end of the data and leave the read cursor
 * alone, so a buffer can be read from its first byte straight after writing. Text is stored as a
 * 32-bit length that counts the terminator, followed by the characters and the terminator. A
 * failed read leaves the output untouched and puts the cursor at the end.
 */
#include "EngineCore/HighLevel/Game/CommandBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Content(const CommandBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetDataSize());
}

TEST(CommandBuffer, StoresValuesRawAndBackToBackInHostOrder)
{
    CommandBuffer buffer;
    EXPECT_TRUE(buffer.Write<uint8_t>(0xAB));
    EXPECT_TRUE(buffer.Write<uint16_t>(0x1234));
    EXPECT_TRUE(buffer.Write<uint32_t>(0xDEADBEEF));
    EXPECT_TRUE(buffer.Write<float>(1.5f));
    // Stored as length 3, then 'h', 'i' and the terminator, seven bytes in all.
    EXPECT_TRUE(buffer.Write_string("hi"));

    // Little-endian host: the bytes of each value as the machine holds them.
    EXPECT_EQ(Content(buffer), (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x00, 0x00, 0xC0, 0x3F, 0x03, 0x00,
                                      0x00, 0x00, 'h', 'i', 0x00}));
    EXPECT_EQ(buffer.GetCursor(), 0u);

    uint8_t b = 0;
    uint16_t h = 0;
    uint32_t w = 0;
    float f = 0;
    const char* text = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(buffer.Read(b) && buffer.Read(h) && buffer.Read(w) && buffer.Read(f));
    EXPECT_TRUE(buffer.Read_string(text, length));
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(h, 0x1234);
    EXPECT_EQ(w, 0xDEADBEEFu);
    EXPECT_EQ(f, 1.5f);
    EXPECT_STREQ(text, "hi");
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(buffer.IsAtEnd());
}

TEST(CommandBuffer, EmptyTextTakesFiveBytes)
{
    CommandBuffer buffer;
    EXPECT_TRUE(buffer.Write_string(""));
    // Null is stored just like empty text: length 1 and a lone terminator.
    EXPECT_TRUE(buffer.Write_string(nullptr));
    EXPECT_EQ(Content(buffer), (Bytes{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(CommandBuffer, ReadAtTheEndFailsInsteadOfWrappingToTheStart)
{
    CommandBuffer buffer;
    buffer.Write<uint32_t>(7);
    uint32_t value = 0;
    ASSERT_TRUE(buffer.Read(value));
    ASSERT_TRUE(buffer.IsAtEnd());

    // Differs from the stored 7, so a read that wrapped round would show.
    value = 99;
    EXPECT_FALSE(buffer.Read(value));
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(buffer.GetCursor(), 4u);
}

TEST(CommandBuffer, ReadThatRunsPastTheEndFailsAndStopsTheWalk)
{
    CommandBuffer buffer;
    buffer.Write<uint8_t>(1);
    buffer.Write<uint16_t>(2);
    uint32_t value = 5;
    EXPECT_FALSE(buffer.Read(value));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(buffer.IsAtEnd());
    // Three bytes were written, so this would succeed had the failed read left the cursor at 0.
    EXPECT_FALSE(buffer.Skip(1));

    buffer.SetCursor(1);
    uint16_t half = 0;
    EXPECT_TRUE(buffer.Read(half));
    EXPECT_EQ(half, 2);
    // A cursor set past the data reads nothing.
    buffer.SetCursor(100);
    EXPECT_FALSE(buffer.Read(half));
}

TEST(CommandBuffer, TextReadsCheckLengthAndTerminator)
{
    struct Case
    {
        const char* pWhat;
        Bytes oBytes;
        bool bReads;
    };
    // In the last row, 0xFFFFFFFF plus the four length bytes wraps to 3 in 32 bits, so a bounds
    // check made by adding would let it through.
    const Case cases[] = {
        {"whole text", {3, 0, 0, 0, 'a', 'b', 0}, true},
        {"zero length reads as empty", {0, 0, 0, 0}, true},
        {"length past the end", {9, 0, 0, 0, 'a', 'b', 0}, false},
        {"no terminator", {2, 0, 0, 0, 'a', 'b'}, false},
        {"truncated length", {3, 0}, false},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, false},
    };
    for (const Case& c : cases)
    {
        CommandBuffer buffer;
        // Fills the underlying storage directly, because Write_string cannot produce malformed
        // text.
        buffer.GetBuffer().AddData(static_cast<uint32_t>(c.oBytes.size()), c.oBytes.data());
        const char* text = nullptr;
        uint32_t length = 77;
        EXPECT_EQ(buffer.Read_string(text, length), c.bReads) << c.pWhat;
        if (c.bReads)
        {
            ASSERT_NE(text, nullptr);
            // "ab" gives 2 + 1 = 3; a stored length of zero has no terminator to count, giving 0.
            EXPECT_EQ(std::strlen(text) + (length ? 1 : 0), length) << c.pWhat;
        }
        else
        {
            EXPECT_EQ(text, nullptr) << c.pWhat;
            EXPECT_TRUE(buffer.IsAtEnd()) << c.pWhat;
        }
    }
}

TEST(CommandBuffer, EmptyingKeepsTheStorageForTheNextAppend)
{
    CommandBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(64));
    buffer.Write<uint32_t>(1);
    uint32_t value;
    buffer.Read(value);
    const uint8_t* storage = buffer.GetData();

    buffer.Empty();

    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_EQ(buffer.GetCursor(), 0u);
    EXPECT_EQ(buffer.GetBuffer().GetCapacity(), 64u);
    buffer.Write<uint32_t>(2);
    // The same address shows that the append reused the reserved block.
    EXPECT_EQ(buffer.GetData(), storage);
    ASSERT_TRUE(buffer.Read(value));
    EXPECT_EQ(value, 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
