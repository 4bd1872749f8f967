/*
 * Each random operation is applied to a table and to a std::map, so the map supplies the expected
 * result of the table call. The seed fixes the sequence, and a second pair of containers holds a
 * snapshot that is copied back later. The entry counts are compared after each step, the full
 * contents at steps 0, 101, 202 and so on. A failed ASSERT leaves this function, not the calling
 * test.
 */
#pragma once

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>

namespace Quarrion::EngineCore::Testing
{

// Runs random operations on a sorted keyed table of CountedValue and on a std::map
// with the same order, and checks that both hold the same entries in the same order,
// each value with its key. randomKey(random) draws a key of the model; toKey turns it
// into the table's key; sameKey(tableKey, modelKey) compares the two forms.
template <typename Table, typename ModelKey, typename Order, typename RandomKey, typename ToKey, typename SameKey>
void RunAgainstOrderedMap(uint32_t seed, uint32_t steps, RandomKey randomKey, ToKey toKey, SameKey sameKey)
{
    std::mt19937_64 random(seed);
    Table table;
    Table saved;
    std::map<ModelKey, int, Order> model;
    std::map<ModelKey, int, Order> savedModel;
    for (uint32_t step = 0; step < steps; ++step)
    {
        ModelKey modelKey = randomKey(random);
        auto key = toKey(modelKey);
        int value = int(random() % 100000);
        bool present = model.count(modelKey) != 0;
        // Up to 700 entries the draw is 0 to 6 and the default branch is not reached. Above that,
        // 7 and 8 also come up and remove by key, which holds the size down.
        switch (random() % (model.size() > 700 ? 9 : 7))
        {
        case 0:
        case 1:
            ASSERT_EQ(table.Add(key, CountedValue(value)), !present) << "step " << step;
            model.emplace(modelKey, value);
            break;
        case 2:
            ASSERT_EQ(table.AddEmpty(key), !present) << "step " << step;
            // The model expects -1 from a value that was never given; emplace leaves a present key
            // alone, matching the refused AddEmpty.
            model.emplace(modelKey, -1);
            break;
        case 3:
            ASSERT_EQ(table.Set(key, CountedValue(value)), present);
            if (present)
                model[modelKey] = value;
            break;
        case 4:
        {
            uint32_t index = 0xFFFFFFFF;
            ASSERT_EQ(table.SearchIndex(key, index), present) << "step " << step;
            const CountedValue* found = table.Get(key);
            ASSERT_EQ(found != nullptr, present);
            if (found)
            {
                ASSERT_EQ(found, table.GetAt(index));
                ASSERT_EQ(found->Get(), model[modelKey]);
            }
            break;
        }
        case 5:
            if (random() % 200 == 0)
            {
                saved = table;
                savedModel = model;
                table.RemoveAll(random() % 2 == 0);
                model.clear();
            }
            else if (random() % 100 == 0)
            {
                // Before the first save both snapshots are empty, so copying then empties table
                // and model alike.
                ASSERT_TRUE(table.Copy(saved));
                model = savedModel;
            }
            break;
        case 6:
            if (!model.empty())
            {
                uint32_t index = uint32_t(random() % model.size());
                model.erase(std::next(model.begin(), index));
                table.RemoveAt(index);
            }
            break;
        default:
            table.Remove(key);
            model.erase(modelKey);
            break;
        }
        ASSERT_EQ(table.GetCount(), model.size()) << "step " << step;
        if (step % 101 == 0)
        {
            uint32_t i = 0;
            for (const auto& [k, v] : model)
            {
                ASSERT_TRUE(sameKey(*table.GetKeyAt(i), k)) << "step " << step << " index " << i;
                ASSERT_EQ(table.GetAt(i)->Get(), v) << "step " << step << " index " << i;
                ++i;
            }
        }
    }
    // The model stores plain ints, so the live objects must be exactly those of the two tables;
    // the caller must hold no CountedValue of its own.
    EXPECT_EQ(CountedValue::GetLiveCount(), int64_t(table.GetCount() + saved.GetCount()));
}

} // namespace Quarrion::EngineCore::Testing
