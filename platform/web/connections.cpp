// Shutting the oldest waiting HTTP connections beyond the bounds, per address and in all.
#include "platform/web/connections.h"

#include <algorithm>
#include <vector>

namespace vweb {

int ConnectionBounds::accepted(Id id, const std::string& address, Shut shut)
{
    known_[id] = Entry{address, next_age_++, false, false, std::move(shut)};
    return enforce();
}

void ConnectionBounds::finished(Id id)
{
    if (auto it = known_.find(id); it != known_.end()) it->second.finished = true;
}

void ConnectionBounds::answered(Id id)
{
    auto it = known_.find(id);
    if (it == known_.end()) return;
    // One that sends its next request soon is no slow client.
    it->second.age = next_age_++;
    it->second.finished = false;
}

void ConnectionBounds::sending(Id id, bool on)
{
    auto it = known_.find(id);
    if (it == known_.end()) return;
    if (on) it->second.age = next_age_++;
    it->second.sending = on;
}

void ConnectionBounds::closed(Id id) { known_.erase(id); }

int ConnectionBounds::held() const
{
    return static_cast<int>(std::count_if(known_.begin(), known_.end(), [](const auto& k) { return k.second.is_held(); }));
}

int ConnectionBounds::enforce()
{
    std::vector<std::map<Id, Entry>::iterator> waiting;
    std::map<std::string, int> per_address;
    for (auto it = known_.begin(); it != known_.end(); ++it) {
        if (!it->second.is_held()) continue;
        waiting.push_back(it);
        ++per_address[it->second.address];
    }
    std::sort(waiting.begin(), waiting.end(), [](auto a, auto b) { return a->second.age < b->second.age; });
    int in_all = static_cast<int>(waiting.size());
    std::vector<Shut> to_shut;
    for (auto it : waiting) {
        int& same = per_address[it->second.address];
        if (same <= per_address_ && in_all <= in_all_) continue;
        to_shut.push_back(std::move(it->second.shut));
        known_.erase(it);
        --same;
        --in_all;
    }
    // Called once the books are straight: a shut connection may report itself closed.
    for (auto& shut : to_shut)
        if (shut) shut();
    return static_cast<int>(to_shut.size());
}

}  // namespace vweb
