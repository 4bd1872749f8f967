#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramKeyHints.h"

#include <gtest/gtest.h>

// The look-up hints in front of a sorted table: they may go stale in any way and the
// answers stay the table's own.
namespace Quarrion::EngineCore::Tests
{
namespace
{

TEST(GFXProgramKeyHints, AnswersTheTablesValueThroughInsertionsAndRemovals)
{
    IntegerHashTable<uint32_t> table;
    GFXProgramKeyHints hints;
    EXPECT_EQ(hints.Find(table, 7), nullptr);
    for (uint32_t key = 100; key < 200; ++key)
        ASSERT_TRUE(table.Add(key * 3, key));
    for (uint32_t key = 100; key < 200; ++key)
        ASSERT_EQ(*hints.Find(table, key * 3), key);
    // Every remembered index moves up by one, then back down.
    ASSERT_TRUE(table.Add(1, 1));
    for (uint32_t key = 100; key < 200; ++key)
        ASSERT_EQ(*hints.Find(table, key * 3), key);
    table.Remove(1);
    table.Remove(150 * 3);
    EXPECT_EQ(hints.Find(table, 150 * 3), nullptr);
    EXPECT_EQ(hints.Find(table, 1), nullptr);
    for (uint32_t key = 100; key < 200; ++key)
    {
        if (key != 150)
        {
            ASSERT_EQ(*hints.Find(table, key * 3), key);
        }
    }
    table.RemoveAll(true);
    EXPECT_EQ(hints.Find(table, 300), nullptr);
}

// More keys than the hints keep at once: they start afresh and every answer stays right.
TEST(GFXProgramKeyHints, ManyMoreKeysThanSlots)
{
    IntegerHashTable<uint32_t> table;
    GFXProgramKeyHints hints;
    for (uint32_t key = 0; key < 5000; ++key)
        ASSERT_TRUE(table.Add(key * 7919u, key));
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t key = 0; key < 5000; ++key)
        {
            const uint32_t* value = hints.Find(table, key * 7919u);
            ASSERT_NE(value, nullptr);
            ASSERT_EQ(*value, key);
            ASSERT_EQ(hints.Find(table, key * 7919u + 1), nullptr);
        }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
