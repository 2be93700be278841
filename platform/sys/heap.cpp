// Heap settings for the whole process and giving free heap back (glibc's mallopt and malloc_trim).
#include "platform/sys/heap.h"

#include <malloc.h>

namespace vsys {

void set_up_heap()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_ARENA_MAX, 2);
}

void give_back_heap() { malloc_trim(0); }

}  // namespace vsys
