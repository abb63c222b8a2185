/*
 * Records the largest single allocation made while LargestAllocation runs a callable. Without a
 * sanitizer, a replacement malloc forwards to the C library's __libc_malloc; under an address or
 * thread sanitizer, a malloc hook is installed once instead. Both paths report to NoteAllocation,
 * which ignores everything while counting is off.
 */
#include "tests/support/AllocationCount.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_largest{0};

void NoteAllocation(size_t n) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    size_t largest = g_largest.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads largest, so the loop ends once n is stored or
    // another thread has already stored a value at least as large.
    while (n > largest && !g_largest.compare_exchange_weak(largest, n)) {
    }
}
}  // namespace

// Where a sanitizer owns the allocator it reports through its hook;
// otherwise this malloc stands in for the C library's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KRV_ALLOCATION_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KRV_ALLOCATION_HOOK 1
#endif
#endif

#ifdef KRV_ALLOCATION_HOOK
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                          void (*onFree)(const volatile void*));
namespace {
void OnMalloc(const volatile void*, size_t n) { NoteAllocation(n); }
void OnFree(const volatile void*) {}
}  // namespace
#else
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n) {
    NoteAllocation(n);
    return __libc_malloc(n);
}
#endif

size_t LargestAllocation(const std::function<void()>& run) {
#ifdef KRV_ALLOCATION_HOOK
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)hooked;
#endif
    // Reset before counting is switched on, so the result covers only this run.
    g_largest = 0;
    g_counting = true;
    run();
    g_counting = false;
    return g_largest;
}
