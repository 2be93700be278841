// The pace of an address's connections: the shuts of its connections paid for one per interval, a burst at a time.
#include "platform/web/accept_pace.h"

#include <algorithm>

namespace vweb {

void AcceptPace::shut(const std::string& address, Clock::time_point now)
{
    // Those paid for are forgotten: the books hold only addresses shut lately.
    std::erase_if(paid_until_, [now](const auto& p) { return p.second <= now; });
    auto& until = paid_until_[address];
    // A debt longer than any wait is never asked for: it is not kept.
    until = std::min(std::max(until, now) + interval_, now + most_ + burst_ * interval_);
}

AcceptPace::Clock::duration AcceptPace::wait(const std::string& address, Clock::time_point now)
{
    auto it = paid_until_.find(address);
    if (it == paid_until_.end()) return Clock::duration::zero();
    const auto unpaid = it->second - now;
    return unpaid > burst_ * interval_ ? std::min(unpaid, most_) : Clock::duration::zero();
}

}  // namespace vweb
