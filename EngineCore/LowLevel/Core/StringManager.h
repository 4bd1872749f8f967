#pragma once

#include "EngineCore/LowLevel/Core/Pool.h"

#include <cstdint>
#include <mutex>

namespace Quarrion::EngineCore
{

// The process-wide supplier of String buffers. Buffers of up to 16, 32 and 64 bytes
// (sizes count the terminating NUL) come from three fixed-slot pools created on first
// use; larger buffers, and small ones while their pool is full, are allocator blocks
// with a 32-bit size word in front. One mutex keeps the pools consistent when worker
// threads make and drop strings beside the main thread.
class StringManager
{
public:
    static constexpr uint32_t kSmallSize = 16;
    static constexpr uint32_t kMediumSize = 32;
    static constexpr uint32_t kLargeSize = 64;
    static constexpr uint32_t kSmallCount = 8192;
    static constexpr uint32_t kMediumCount = 4096;
    static constexpr uint32_t kLargeCount = 2048;
    static constexpr uint32_t kBlockHeaderSize = 4;

    struct SmallBuffer { char a[kSmallSize]; };
    struct MediumBuffer { char a[kMediumSize]; };
    struct LargeBuffer { char a[kLargeSize]; };

    StringManager() = default;
    ~StringManager();
    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

    static StringManager& GetInstance();

    // At least size bytes, uninitialised; null when neither a pool nor the allocator
    // can serve (or at once for size 0 with the small pool full).
    char* GetBuffer(uint32_t size);
    // Gives back a buffer whose owner's current size is size (it may have shrunk since
    // it was taken). Does nothing for size 0 or a null buffer; otherwise the pointer
    // is set to null.
    void ReleaseBuffer(uint32_t size, char*& buffer);
    void DumpStatistics() {}

    // Introspection for tests and statistics.
    const SlotPool<SmallBuffer>& GetSmallPool() const { return oSmallPool; }
    const SlotPool<MediumBuffer>& GetMediumPool() const { return oMediumPool; }
    const SlotPool<LargeBuffer>& GetLargePool() const { return oLargePool; }

private:
    char* AllocateBlock(uint32_t size);

    std::mutex oMutex;
    SlotPool<SmallBuffer> oSmallPool;
    SlotPool<MediumBuffer> oMediumPool;
    SlotPool<LargeBuffer> oLargePool;
};

} // namespace Quarrion::EngineCore
