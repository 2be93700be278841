// CPU time through getrusage, the descriptor limit through setrlimit, and the Ctrl key state as an atomic flag.
#include "platform/sys/process.h"

#include <sys/resource.h>

#include <atomic>

namespace vsys {
namespace {

// Seconds and microseconds become 100 ns ticks: 1 s and 5 µs give 10000000 + 50 = 10000050.
std::uint64_t to_100ns(const timeval& tv)
{
    return static_cast<std::uint64_t>(tv.tv_sec) * 10000000ULL + static_cast<std::uint64_t>(tv.tv_usec) * 10ULL;
}

std::atomic<bool>& ctrl_flag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

CpuTimes process_cpu_times()
{
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return {};
    return CpuTimes{to_100ns(usage.ru_utime), to_100ns(usage.ru_stime)};
}

// wanted is clamped to the hard limit. A soft limit that is already unlimited or at least the
// target is returned as it is, so it is never lowered. When setrlimit fails, the limit is read
// again and its current value returned.
long raise_descriptor_limit(long wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    rlim_t target = static_cast<rlim_t>(wanted);
    if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max) target = limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) return static_cast<long>(limit.rlim_cur);
    limit.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    return static_cast<long>(limit.rlim_cur);
}

void set_ctrl_key_down(bool down) { ctrl_flag().store(down); }
bool ctrl_key_down() { return ctrl_flag().load(); }

}  // namespace vsys
