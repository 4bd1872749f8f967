#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Quarrion::EngineCore::Testing
{

// Container element for tests: counts its constructions, assignments and
// destructions, and owns its value in an engine allocation, so that a leaked element
// shows in the allocator's counters and one destroyed twice is a double free that
// AddressSanitizer reports. A default-constructed value holds nothing (reads as -1).
class CountedValue
{
public:
    static inline int64_t iConstructions = 0;
    static inline int64_t iAssignments = 0;
    static inline int64_t iDestructions = 0;

    static void ResetCounters() { iConstructions = iAssignments = iDestructions = 0; }
    static int64_t GetLiveCount() { return iConstructions - iDestructions; }

    CountedValue() { ++iConstructions; }
    explicit CountedValue(int value)
    {
        ++iConstructions;
        Store(value);
    }
    CountedValue(const CountedValue& other)
    {
        ++iConstructions;
        if (other.pValue)
            Store(*other.pValue);
    }
    CountedValue& operator=(const CountedValue& other)
    {
        ++iAssignments;
        if (this != &other)
        {
            Clear();
            if (other.pValue)
                Store(*other.pValue);
        }
        return *this;
    }
    ~CountedValue()
    {
        ++iDestructions;
        Clear();
    }

    int Get() const { return pValue ? *pValue : -1; }
    bool operator==(const CountedValue& other) const { return Get() == other.Get(); }

private:
    void Store(int value)
    {
        ASSERT_TRUE(Memory::Alloc(pValue, false, __FILE__, __LINE__, kMemoryCategoryDefault));
        *pValue = value;
    }
    void Clear() { Memory::Free(pValue, false); }

    int* pValue = nullptr;
};

// Elements that need 8- and 16-byte alignment; UBSan reports any misaligned access.
struct Aligned8
{
    uint64_t iValue;
};
struct alignas(16) Aligned16
{
    long double fValue;
    bool operator==(const Aligned16& other) const { return fValue == other.fValue; }
};

// An element so large that not even one fits the allocator's 32-bit block size: growing
// an array of it fails, also when growth falls back to the exact size, which stands in
// for an allocator out of memory.
struct Oversized
{
    char a[size_t{4200} * 1024 * 1024];
};

// An element so large that no block of four fits the allocator's 32-bit block size,
// though a block of one does.
struct NearlyOversized
{
    char a[1100u * 1024u * 1024u];
};

// String buffers taken from the pools and the allocator and not given back yet, so a
// test can see that every String a container held released its buffer exactly once.
inline int64_t StringBuffersInUse()
{
    const StringManager& manager = StringManager::GetInstance();
    return int64_t(manager.GetPooledBuffersInUse()) + Memory::GetAllocCount();
}

// Fixture base: every test starts with zeroed element counters and ends with every
// constructed element destroyed.
class CountedValueTest : public testing::Test
{
protected:
    void SetUp() override { CountedValue::ResetCounters(); }
    void TearDown() override { EXPECT_EQ(CountedValue::GetLiveCount(), 0) << "elements left alive"; }
};

} // namespace Quarrion::EngineCore::Testing
