// Bounds on the HTTP answers going out at once, per address and in all: each holds its socket and often an open file.
//
// A client that takes its answer slowly (or a flood of them) would otherwise hold a descriptor or two for as long as
// it likes, and the descriptors the recording needs would run out. Beyond a bound the answer whose client has kept
// it waiting the longest goes (of the address over its bound, else of any address): a slow reader's answer waits on
// it most of the time, a browser's takes its bytes as they come, so a page loads beside any number of slow readers.
// A newcomer is never cut for its own sake. Used on the server's network thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vweb {

class AnswerBounds {
public:
    using Id = std::uint64_t;
    using Cut = std::function<void()>;

    AnswerBounds(int per_address, int in_all);

    // An answer begins for connection `id` of `address`; `cut` ends that connection. Beyond the bounds answers go
    // as said above, cut once the books are straight. Returns the addresses of those cut, one each.
    std::vector<std::string> begun(Id id, const std::string& address, Cut cut);
    // Its client took what was written: it waits on the client afresh from now.
    void progressed(Id id);
    // Its answer went out whole, or the connection ended.
    void ended(Id id);

    int in_progress() const { return static_cast<int>(going_.size()); }
    int of_address(const std::string& address) const;

private:
    struct Answer {
        std::string address;
        std::uint64_t order = 0;  // lower: waiting on its client since earlier
        Cut cut;
    };
    int per_address_;
    int in_all_;
    std::uint64_t next_order_ = 0;
    std::map<Id, Answer> going_;
    std::map<std::string, int> by_address_;
};

}  // namespace vweb
