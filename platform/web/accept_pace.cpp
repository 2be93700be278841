// The acceptor's pace: connections shut for the bounds paid for one per interval, a burst at a time.
#include "platform/web/accept_pace.h"

#include <algorithm>

namespace vweb {

AcceptPace::Clock::duration AcceptPace::accepted(int shut, Clock::time_point now)
{
    if (shut <= 0) return Clock::duration::zero();
    paid_until_ = std::max(paid_until_, now) + shut * interval_;
    const auto unpaid = paid_until_ - now;
    return unpaid > burst_ * interval_ ? unpaid : Clock::duration::zero();
}

}  // namespace vweb
