// Heap settings for the whole process and giving free heap back (glibc's mallopt and malloc_trim).
#include "platform/sys/heap.h"

#include <malloc.h>

#include <cstddef>

namespace vsys {

void set_up_heap()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_ARENA_MAX, 2);
}

void give_back_heap()
{
    // A little free heap is the next statement's; going back and forth costs a page fault a page.
    constexpr std::size_t kKeptFree = 32u << 20;
    if (mallinfo2().fordblks > kKeptFree) malloc_trim(0);
}

}  // namespace vsys
