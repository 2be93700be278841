// Pacing the acceptor while each connection it takes makes it shut another for the bounds.
//
// A client that reopens at once every connection the server shuts would otherwise keep the network thread
// accepting and shutting as fast as it can; meanwhile newcomers wait in the listen queue, which costs nothing.
// The acceptor takes a burst at once, then rests until those are paid for: waking costs more than taking
// one, so it wakes once per burst, not once per connection. Used on the server's network thread; the clock
// is the caller's, so the pace can be checked without waiting.
#pragma once

#include <chrono>

namespace vweb {

class AcceptPace {
public:
    using Clock = std::chrono::steady_clock;

    // Connections shut for the bounds are paid for one per `interval`; up to `burst` unpaid go at once.
    AcceptPace(int burst, Clock::duration interval) : burst_(burst), interval_(interval) {}

    // An accept at `now` had `shut` held connections shut for the bounds: how long to rest before
    // accepting again (zero: at once). Beyond the burst it rests until all are paid for.
    Clock::duration accepted(int shut, Clock::time_point now);

private:
    int burst_;
    Clock::duration interval_;
    Clock::time_point paid_until_{};  // when the shuts so far are paid for
};

}  // namespace vweb
