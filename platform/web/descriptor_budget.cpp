// Sizing the browser view's bounds from the descriptor limit, with a reserve kept for the rest of the program.
#include "platform/web/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/web/server_state.h"

namespace vweb {

namespace {

// Without a limit to read, sized as for the limit the programs raise theirs to.
constexpr long kUsualLimit = 4096;
// The listener, the network thread's own (its poller and wake-up) and a few spare.
constexpr int kServerOwn = 8;

}  // namespace

long descriptor_limit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUsualLimit;
    return static_cast<long>(limit.rlim_cur);
}

long descriptor_reserve(long limit) { return std::max(256L, limit / 4); }

ServerSizes server_sizes(long limit)
{
    // The pages' sockets, those asked to leave included, are bounded apart.
    const long share = limit - descriptor_reserve(limit) - 2 * kMaxPages - kServerOwn;
    const int room = static_cast<int>(std::clamp(share, 16L, 1L << 20));
    ServerSizes s;
    s.connections = room;
    // An answer may hold its file beside its socket.
    s.answers = std::clamp(room / 8, 2, 128);
    s.answers_per_address = std::min(8, s.answers);
    s.unfinished = std::clamp(room / 16, 2, kMaxUnfinished);
    s.unfinished_per_address = std::min(kMaxUnfinishedPerAddress, s.unfinished);
    // The rest of the share holds young strangers: the more are held, the longer each lives under a flood that
    // reopens what is shut, and a browser's socket needs that life to send its request.
    s.young = std::clamp(room - 2 * s.answers - s.unfinished, 4, kMaxYoungStrangers);
    return s;
}

}  // namespace vweb
