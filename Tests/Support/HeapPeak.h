#pragma once

// Counts the heap bytes a piece of work asks for: the allocator's hooks (AddressSanitizer
// and ThreadSanitizer call them on every allocation and release, on any thread) add up
// the bytes asked for and keep the bytes in use. A HeapPeak made before the work tells
// the bytes asked for since (an upper bound of what the work held at once) and the most
// in use at once above what was in use when it was made. Every allocation of the
// process counts, the JPEG library's and the device's included; freed blocks held back
// in the sanitizer's quarantine do not. Without a sanitizer there are no hooks:
// Available() is false and tests skip the count.
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARRION_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARRION_HEAP_HOOKS 1
#endif
#endif
#ifdef QUARRION_HEAP_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace Quarrion::Tests
{

class HeapPeak
{
public:
    HeapPeak()
    {
        Install();
        const int64_t now = InUse().load();
        iStart = now;
        iAskedAtStart = Asked().load();
        Peak().store(now);
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    static bool Available() { return Install(); }
    // The bytes asked for since the object was made.
    uint64_t AskedBytes() const { return Asked().load() - iAskedAtStart; }
    // The most bytes in use at once since the object was made, above those in use then
    // (only one HeapPeak at a time measures this).
    uint64_t PeakBytes() const
    {
        const int64_t peak = Peak().load();
        return peak > iStart ? static_cast<uint64_t>(peak - iStart) : 0;
    }

private:
    static std::atomic<int64_t>& InUse()
    {
        static std::atomic<int64_t> bytes{0};
        return bytes;
    }
    static std::atomic<uint64_t>& Asked()
    {
        static std::atomic<uint64_t> bytes{0};
        return bytes;
    }
    static std::atomic<int64_t>& Peak()
    {
        static std::atomic<int64_t> bytes{0};
        return bytes;
    }
#ifdef QUARRION_HEAP_HOOKS
    static void OnAllocate(const volatile void*, size_t size)
    {
        Asked().fetch_add(size);
        const int64_t now = InUse().fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
        int64_t peak = Peak().load();
        while (now > peak && !Peak().compare_exchange_weak(peak, now))
        {
        }
    }
    static void OnRelease(const volatile void* pointer)
    {
        InUse().fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
    }
#endif
    // The hooks go in once for the process; blocks allocated before count when freed,
    // which only lowers the base that later peaks are measured from.
    static bool Install()
    {
#ifdef QUARRION_HEAP_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnRelease) != 0;
        return installed;
#else
        return false;
#endif
    }

    int64_t iStart = 0;
    uint64_t iAskedAtStart = 0;
};

} // namespace Quarrion::Tests
