// Pacing the connections of an address whose connections keep being shut for the bounds.
//
// A client that reopens at once every connection the server shuts would otherwise keep the network thread
// reading and shutting its connections as fast as it can. Each address pays for the shuts of its connections,
// one per interval, a burst at a time: beyond the burst, a new connection of it is read only once they are paid
// for (at most a bound later). Other addresses never wait for it. Used on the server's network thread; the clock
// is the caller's, so the pace can be checked without waiting.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace vweb {

class AcceptPace {
public:
    using Clock = std::chrono::steady_clock;

    // Shuts are paid for one per `interval`; up to `burst` unpaid cost nothing; no connection waits beyond `most`.
    AcceptPace(int burst, Clock::duration interval, Clock::duration most)
        : burst_(burst), interval_(interval), most_(most)
    {
    }

    // A connection of `address` was shut for the bounds at `now`.
    void shut(const std::string& address, Clock::time_point now);
    // How long a connection of `address` accepted at `now` waits before it is read (zero: at once).
    Clock::duration wait(const std::string& address, Clock::time_point now);

private:
    int burst_;
    Clock::duration interval_;
    Clock::duration most_;
    std::map<std::string, Clock::time_point> paid_until_;  // addresses with shuts not yet paid for
};

}  // namespace vweb
