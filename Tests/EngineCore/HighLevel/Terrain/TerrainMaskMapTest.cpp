/*
 * Checks how a mask map is sampled, saved and read back. A mask is a square of bytes, sampled as 0
 * to 1, and one of size 0 samples as 1 everywhere. That rule ties the tests together: a mask full
 * of 255 can be saved as an empty one and still give the same values.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include "TerrainRecordTestSupport.h"

#include <gtest/gtest.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::ReadWholeFile;
using TerrainMaskMapTest = TerrainRecordFixture;

TEST_F(TerrainMaskMapTest, SamplesOverTheSizeNotTheLastIndex)
{
    TerrainMaskMap empty;
    EXPECT_EQ(empty.GetInterpolatedValue(0.3f, 0.8f), 1.0f);

    TerrainMaskMap mask;
    ASSERT_TRUE(mask.SetSize(4));
    // Columns 0 and 1 stay 0 and each row is alike, so v has no influence on the results.
    for (uint8_t j = 0; j < 4; ++j)
    {
        mask.SetValue(2, j, 51);
        mask.SetValue(3, j, 255);
    }
    // u = 0.9: column 3 alone; u = 0.7: columns 2 and 3 by 0.2 and 0.8.
    EXPECT_NEAR(mask.GetInterpolatedValue(0.9f, 0.5f), 1.0f, 1e-6f);
    // 0.7 * 4 = 2.8 falls between columns 2 and 3. Scaling by the last index would give 2.1 and
    // nearly swap the weights.
    EXPECT_NEAR(mask.GetInterpolatedValue(0.7f, 0.1f), (0.2f * 51 + 0.8f * 255) / 255.0f, 1e-5f);
    EXPECT_NEAR(mask.GetInterpolatedValue(0.5f, 1.0f), 0.2f, 1e-6f);
    EXPECT_EQ(mask.GetInterpolatedValue(0.0f, 0.0f), 0.0f);
    // The same size keeps the values, another one zeroes them.
    ASSERT_TRUE(mask.SetSize(4));
    EXPECT_EQ(mask.GetValue(3, 3), 255);
    ASSERT_TRUE(mask.SetSize(2));
    EXPECT_EQ(mask.GetValue(1, 1), 0);
    EXPECT_EQ(mask.GetValue(2, 0), 0);
}

TEST_F(TerrainMaskMapTest, FullMasksSaveEmptyOthersWhole)
{
    TerrainMaskMap full;
    ASSERT_TRUE(full.SetSize(3));
    for (uint8_t j = 0; j < 3; ++j)
        for (uint8_t i = 0; i < 3; ++i)
            full.SetValue(i, j, 255);
    EXPECT_EQ(ReadWholeFile(Save(full)), std::string(1, '\0'));
    // Saving empties the full mask itself, not just its record.
    EXPECT_EQ(full.GetSize(), 0);

    TerrainMaskMap partial;
    ASSERT_TRUE(partial.SetSize(3));
    for (uint8_t j = 0; j < 3; ++j)
        for (uint8_t i = 0; i < 3; ++i)
            partial.SetValue(i, j, uint8_t(i == 1 && j == 2 ? 7 : 255));
    const std::string bytes = ReadWholeFile(Save(partial));
    // One size byte and 3 * 3 values; cell (i, j) is at 1 + j * 3 + i.
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(uint8_t(bytes[1 + 2 * 3 + 1]), 7);
    TerrainMaskMap loaded;
    bool whole = false;
    ASSERT_TRUE(Load(bytes, loaded, &whole));
    EXPECT_TRUE(whole);
    EXPECT_EQ(loaded.GetValue(1, 2), 7);
    EXPECT_EQ(loaded.GetValue(2, 2), 255);
}

TEST_F(TerrainMaskMapTest, TruncatedRecordsFail)
{
    ByteWriter record;
    // Size 4 calls for 16 values, but two follow.
    record.U8(4).U8(1).U8(2);
    TerrainMaskMap mask;
    EXPECT_FALSE(Load(record.sBytes, mask));
    EXPECT_EQ(mask.GetSize(), 0);
    TerrainMaskMap empty;
    ASSERT_TRUE(Load(ByteWriter().U8(0).sBytes, empty));
    EXPECT_EQ(empty.GetInterpolatedValue(0.5f, 0.5f), 1.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
