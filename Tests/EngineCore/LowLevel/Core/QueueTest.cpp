/*
 * Checks a bounded first-in, first-out queue that keeps its elements in one block of slots and
 * reuses them in a circle. SetCapacity makes the block and constructs an element in each slot,
 * Push fills the next slot or refuses when none is free, and Pop and Empty release the values but
 * keep the slots. Counts of live elements, memory blocks and string buffers show when something is
 * constructed or released. The order of elements is checked by hand on small queues and against
 * std::deque on random operations.
 */
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::CountedValue;
using Quarrion::EngineCore::Testing::StringBuffersInUse;

namespace
{
// Adds nothing to the shared fixture but the suite name.
class QueueTest : public Quarrion::EngineCore::Testing::CountedValueTest
{
};

// Records the value of every element destroyed while it held one.
struct Logged
{
    // Shared by every Logged object, so a test has to clear it before the part it wants to
    // observe.
    static inline std::vector<int> aDestroyed;
    int iValue = 0;
    ~Logged()
    {
        // Zero marks a slot without an element, so the destruction of unused slots leaves no trace
        // in the log.
        if (iValue != 0)
            aDestroyed.push_back(iValue);
    }
};

// Index 0 is the oldest element wherever it lies in the block. Reading by index leaves the queue
// as it was.
std::vector<int> Contents(const Queue<CountedValue>& queue)
{
    std::vector<int> values;
    for (uint32_t i = 0; i < queue.GetCount(); ++i)
        values.push_back(queue.GetAt(i)->Get());
    return values;
}
} // namespace

TEST_F(QueueTest, FullQueueRefusesAndWrapsAfterAPop)
{
    Queue<CountedValue> queue;
    ASSERT_TRUE(queue.SetCapacity(4));
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(queue.Push(CountedValue(i)));
    EXPECT_FALSE(queue.Push(CountedValue(5)));
    EXPECT_EQ(Contents(queue), (std::vector<int>{1, 2, 3, 4}));
    // The first element pushed into a new block lies in slot 0, so this address identifies that
    // slot after the pop.
    CountedValue* slot0 = queue.Peek();
    queue.Pop();
    EXPECT_TRUE(queue.Push(CountedValue(5)));
    EXPECT_EQ(queue.GetAt(3), slot0); // the fifth element went to slot 0
    EXPECT_EQ(Contents(queue), (std::vector<int>{2, 3, 4, 5}));
    // The count is 4, so index 4 is one past the newest element and gives null.
    EXPECT_EQ(queue.GetAt(4), nullptr);
    EXPECT_EQ(queue.Peek()->Get(), 2);
}

TEST_F(QueueTest, EmptyDestroysWrappedElementsOldestFirst)
{
    Logged::aDestroyed.clear();
    {
        Queue<Logged> queue;
        ASSERT_TRUE(queue.SetCapacity(4));
        for (int i = 1; i <= 4; ++i)
            queue.Push(Logged{i});
        queue.Pop();
        // The fifth element goes to the slot that was just freed. The block now holds 5, 2, 3, 4,
        // so destroying in slot order would give another log than destroying by age.
        queue.Push(Logged{5});
        Logged::aDestroyed.clear(); // forget the temporaries
        queue.Empty();
        EXPECT_EQ(Logged::aDestroyed, (std::vector<int>{2, 3, 4, 5}));
        EXPECT_EQ(queue.GetCount(), 0u);
        queue.Push(Logged{0});
        // After Empty, the index and Peek must still agree on where the queue starts.
        EXPECT_EQ(queue.GetAt(0), queue.Peek());
    }
}

TEST_F(QueueTest, SetCapacityKeepsTheBlockOnlyForTheSameCapacity)
{
    Queue<CountedValue> queue;
    ASSERT_TRUE(queue.SetCapacity(3));
    queue.Push(CountedValue(1));
    queue.Push(CountedValue(2));
    // Each pushed value owns one block of its own besides the queue's, as the count below shows.
    uint32_t blocks = Memory::GetAllocCount();
    const CountedValue* first = queue.Peek();
    ASSERT_TRUE(queue.SetCapacity(3));
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(Memory::GetAllocCount(), blocks - 2); // only the two values went
    queue.Push(CountedValue(3));
    EXPECT_EQ(queue.Peek(), first);

    ASSERT_TRUE(queue.SetCapacity(64));
    queue.Push(CountedValue(4));
    EXPECT_EQ(Memory::GetArrayCount(queue.Peek()), 64u);
    EXPECT_EQ(queue.GetCapacity(), 64u);
    // One element is queued, yet 64 are alive, because each slot holds a constructed element.
    EXPECT_EQ(CountedValue::GetLiveCount(), 64);

    ASSERT_TRUE(queue.SetCapacity(0));
    EXPECT_EQ(CountedValue::GetLiveCount(), 0);
    EXPECT_FALSE(queue.Push(CountedValue(5)));
}

TEST_F(QueueTest, QueueWithoutStorageRefusesEverything)
{
    Queue<CountedValue> queue;
    EXPECT_FALSE(queue.Push(CountedValue(1)));
    EXPECT_EQ(queue.Peek(), nullptr);
    queue.Pop();
    queue.Empty();
    EXPECT_EQ(queue.GetCount(), 0u);
    // Without a slot the queue is empty and full at once: its count of 0 equals its capacity of 0.
    EXPECT_TRUE(queue.IsFull());
}

// Random operations against std::deque: same elements, oldest first; every slot holds
// a constructed element; each value pushed is released exactly once.
TEST_F(QueueTest, BehavesAsABoundedDequeUnderRandomOperations)
{
    std::mt19937 random(31337);
    Queue<CountedValue> queue;
    std::deque<int> model;
    uint32_t capacity = 0;
    for (int step = 0; step < 100000; ++step)
    {
        // Nine of the sixteen outcomes push and five pop, so the queue tends to fill up and both
        // refusal and wrapping occur often. Resizing and emptying are made rarer still by a second
        // draw, which gives the queue time to fill in between.
        switch (random() % 16)
        {
        case 0:
            if (random() % 20 == 0)
            {
                // The capacity may be 0, in which case the model is full while empty and each push
                // must be refused.
                capacity = random() % 70;
                ASSERT_TRUE(queue.SetCapacity(capacity));
                model.clear();
            }
            break;
        case 1:
            if (random() % 10 == 0)
            {
                queue.Empty();
                model.clear();
            }
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        {
            queue.Pop();
            if (!model.empty())
                model.pop_front();
            break;
        }
        default:
        {
            int value = int(random() % 1000);
            bool full = model.size() == capacity;
            ASSERT_EQ(queue.Push(CountedValue(value)), !full);
            if (!full)
                model.push_back(value);
            break;
        }
        }
        ASSERT_EQ(queue.GetCount(), model.size());
        // The temporary passed to Push is gone by now, so the live elements are exactly the slots,
        // used or not.
        ASSERT_EQ(CountedValue::GetLiveCount(), int64_t(capacity));
        if (!model.empty())
        {
            ASSERT_EQ(queue.Peek()->Get(), model.front());
        }
        // Comparing the whole contents is slow, so it is done only now and then; the count and the
        // front are checked on each step.
        if (step % 53 == 0)
        {
            ASSERT_EQ(Contents(queue), std::vector<int>(model.begin(), model.end())) << "step " << step;
        }
    }
}

TEST_F(QueueTest, StringSlotsOwnABufferOnlyWhileTheyHoldAnElement)
{
    int64_t buffers = StringBuffersInUse();
    {
        Queue<String> queue;
        ASSERT_TRUE(queue.SetCapacity(3));
        // Measured once the slots exist, so the differences below come from the queued strings
        // alone.
        int64_t withBlock = StringBuffersInUse();
        for (const char* name : {"Scenes/Level1.scn", "a", "a much longer file name that no string pool slot can hold at all"})
            EXPECT_TRUE(queue.Push(String(name)));
        EXPECT_EQ(StringBuffersInUse(), withBlock + 3);
        queue.Pop();
        EXPECT_EQ(StringBuffersInUse(), withBlock + 2);
        EXPECT_STREQ(queue.Peek()->GetBuffer(), "a");
        EXPECT_TRUE(queue.Push(String("wrapped")));
        queue.Empty();
        EXPECT_EQ(StringBuffersInUse(), withBlock);
        // This string is still queued when the block ends, so the count after it shows whether the
        // destructor releases it.
        EXPECT_TRUE(queue.Push(String("left for the destructor")));
    }
    EXPECT_EQ(StringBuffersInUse(), buffers);
}
