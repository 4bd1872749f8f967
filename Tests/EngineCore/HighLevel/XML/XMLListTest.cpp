// The child and attribute lists of the tree: runs cut from the reader's shared blocks
// while a parse builds them, allocator blocks once an edit needs more room.
#include "EngineCore/HighLevel/XML/XMLList.h"

#include "EngineCore/HighLevel/XML/XMLArena.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
struct Item
{
    int id;
};

std::vector<int> Ids(const XMLList<Item>& list)
{
    std::vector<int> ids;
    for (const Item* item : list)
        ids.push_back(item->id);
    return ids;
}
}

TEST(XMLList, GrowsInTheArenaThenMovesToTheAllocatorWhenEdited)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    Item items[12];
    for (int i = 0; i < 12; ++i)
        items[i].id = i;
    {
        XMLArena arena;
        XMLList<Item> list;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(list.Add(&items[i], &arena), static_cast<uint32_t>(i));
        // 4 slots, then 8, both cut from the arena's one block.
        EXPECT_TRUE(list.IsInArena());
        EXPECT_EQ(list.GetCapacity(), 8u);
        EXPECT_EQ(Memory::GetAllocCount(), blocks + 1);
        arena.Seal();

        // Edits within the room stay in the piece; growth moves to an allocator block.
        ASSERT_TRUE(list.InsertAt(0, &items[6]));
        ASSERT_TRUE(list.InsertAt(7, &items[7]));
        EXPECT_TRUE(list.IsInArena());
        ASSERT_TRUE(list.InsertAt(3, &items[8]));
        EXPECT_FALSE(list.IsInArena());
        EXPECT_EQ(list.GetCapacity(), 16u);
        // The list holds its own block; the arena's block stays while the arena keeps it,
        // and goes once the arena lets go, its last piece being given back.
        EXPECT_EQ(Memory::GetAllocCount(), blocks + 2);
        arena.ReleaseBlocks();
        EXPECT_EQ(Memory::GetAllocCount(), blocks + 1);
        EXPECT_EQ(Ids(list), (std::vector<int>{6, 0, 1, 8, 2, 3, 4, 5, 7}));

        list.RemoveAt(1, 3);
        EXPECT_EQ(Ids(list), (std::vector<int>{6, 2, 3, 4, 5, 7}));
        list.RemoveAt(5, 2); // not wholly inside: ignored
        EXPECT_EQ(list.GetCount(), 6u);
        EXPECT_FALSE(list.InsertAt(7, &items[9])); // past the count
        list[0] = &items[10];
        EXPECT_EQ(list[0]->id, 10);
        list.RemoveAll(false);
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_TRUE(list.HasStorage());
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST(XMLList, RunsTooLargeForAPieceComeFromTheAllocator)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    Item item{1};
    {
        XMLArena arena;
        XMLList<Item> list;
        // A run of pointers above the arena's largest piece.
        const uint32_t count = XMLArena::kMaxPieceSize / sizeof(Item*) + 1;
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_NE(list.Add(&item, &arena), XMLList<Item>::kInvalidIndex);
        EXPECT_FALSE(list.IsInArena());
        EXPECT_EQ(list.GetCount(), count);
        EXPECT_EQ(list.GetArenaRun(), nullptr);
        // Without an arena every run is the allocator's.
        XMLList<Item> plain;
        plain.Add(&item);
        EXPECT_FALSE(plain.IsInArena());
        EXPECT_EQ(plain.ForgetStorage(), nullptr);
        EXPECT_FALSE(plain.HasStorage());
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST(XMLList, LongListsGrowGeometrically)
{
    // One element with very many children, as the reader fills its list: each pointer
    // is copied a bounded number of times, so eight times the children take about eight
    // times as long (growing by a fixed step copies about n * n / 2048 pointers, which
    // dominates from a few hundred thousand children on). Each step past 1024 slots adds
    // at least half the capacity.
    {
        XMLList<Item> list;
        Item item{0};
        uint32_t capacity = 0;
        for (uint32_t i = 0; i < 20000; ++i)
        {
            ASSERT_NE(list.Add(&item), XMLList<Item>::kInvalidIndex);
            if (list.GetCapacity() != capacity && capacity >= 1024)
            {
                EXPECT_GE(list.GetCapacity(), capacity + capacity / 2) << i;
            }
            capacity = list.GetCapacity();
        }
    }
    const uint32_t counts[2] = {250000, 2000000};
    Item item{7};
    const auto secondsToFill = [&](int k) {
        return Quarrion::Tests::ShortestSeconds(
            [&] {
                XMLArena arena;
                XMLList<Item> list;
                for (uint32_t i = 0; i < counts[k]; ++i)
                {
                    if (list.Add(&item, &arena) == XMLList<Item>::kInvalidIndex)
                    {
                        FAIL() << i;
                    }
                }
                ASSERT_EQ(list.GetCount(), counts[k]);
                EXPECT_EQ(list[counts[k] - 1]->id, 7);
                list.RemoveAll(true);
            },
            3);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.005, secondsToFill);
    testing::Test::RecordProperty("seconds", std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.005)
        << times.fFirst << " s for 250,000 children, " << times.fSecond << " s for 2,000,000";
}
