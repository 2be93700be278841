// The count of failed table reads.
#include "core/read_failures.h"

#include <atomic>

namespace {
std::atomic<unsigned long> g_failed{0};
}

void note_failed_read() { g_failed.fetch_add(1, std::memory_order_relaxed); }

unsigned long failed_reads() { return g_failed.load(std::memory_order_relaxed); }
