// Heap settings for the whole process and giving free heap back (glibc's mallopt and malloc_trim).
#include "platform/sys/heap.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vsys {

void set_up_heap()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_ARENA_MAX, 2);
}

void give_back_heap()
{
    // A little free heap is the next statement's; and given back at every statement, what a repeated large
    // statement frees would be faulted in again each time (a join ran twenty times slower): at most once a while.
    constexpr std::size_t kKeptFree = 32u << 20;
    constexpr std::int64_t kGivenBackEveryNs = 5'000'000'000;
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // (Counting the free heap walks every free piece of it: that too at most once a while.)
    std::int64_t before = last.load();
    if ((before != 0 && now - before < kGivenBackEveryNs) || !last.compare_exchange_strong(before, now)) return;
    give_back_heap_now(kKeptFree);
}

void give_back_heap_now(std::size_t kept_free)
{
    if (mallinfo2().fordblks > kept_free) malloc_trim(0);
}

}  // namespace vsys
