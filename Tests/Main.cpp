// Test program entry. Besides running GoogleTest it checks, after every test suite,
// that the engine allocator's block and byte counters are back where they were when
// the suite started: the cheapest leak oracle there is, and it covers every suite.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "Platform/VideoSystem.h"

#include <gtest/gtest.h>

namespace
{
using Quarrion::EngineCore::Memory;
using Quarrion::EngineCore::StringManager;

class AllocationBalanceListener : public testing::EmptyTestEventListener
{
public:
    void OnTestSuiteStart(const testing::TestSuite&) override
    {
        iCount = Memory::GetAllocCount();
        iSize = Memory::GetAllocSize();
    }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override
    {
        if (Memory::GetAllocCount() != iCount || Memory::GetAllocSize() != iSize)
        {
            ADD_FAILURE() << "Test suite " << suite.name() << " left engine allocations behind: "
                          << static_cast<int64_t>(Memory::GetAllocCount()) - iCount << " blocks, "
                          << static_cast<int64_t>(Memory::GetAllocSize()) - iSize << " bytes";
            bFailed = true;
        }
    }
    bool bFailed = false;

private:
    uint32_t iCount = 0;
    uint32_t iSize = 0;
};

// The shared string pools live for the whole process: create them before any suite
// takes its snapshot so their blocks never count as a suite's leak.
void CreateSharedStringPools()
{
    StringManager& manager = StringManager::GetInstance();
    for (uint32_t size : {StringManager::kSmallSize, StringManager::kMediumSize, StringManager::kLargeSize})
    {
        char* buffer = manager.GetBuffer(size);
        manager.ReleaseBuffer(size, buffer);
    }
}
}

int main(int argc, char** argv)
{
    // A test that hangs can be stopped (SIGTERM, Ctrl-C) like any program, instead of
    // SDL turning the signal into a quit request no test reads. The one test of that
    // request runs this program again with SDL_NO_SIGNAL_HANDLERS=0.
    Quarrion::Platform::KeepDefaultTerminationSignals();
    testing::InitGoogleTest(&argc, argv);
    CreateSharedStringPools();
    auto* listener = new AllocationBalanceListener();
    testing::UnitTest::GetInstance()->listeners().Append(listener);
    int result = RUN_ALL_TESTS();
    if (listener->bFailed)
        result = 1;
    return result;
}
