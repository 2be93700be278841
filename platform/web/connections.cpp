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
    // Each address's held connections, oldest first.
    using Held = std::vector<std::map<Id, Entry>::iterator>;
    std::map<std::string, Held> by_address;
    int in_all = 0;
    for (auto it = known_.begin(); it != known_.end(); ++it) {
        if (!it->second.is_held()) continue;
        by_address[it->second.address].push_back(it);
        ++in_all;
    }
    for (auto& [address, held] : by_address)
        std::sort(held.begin(), held.end(), [](auto a, auto b) { return a->second.age < b->second.age; });
    std::vector<Shut> to_shut;
    auto shut_oldest = [&](Held& held) {
        to_shut.push_back(std::move(held.front()->second.shut));
        known_.erase(held.front());
        held.erase(held.begin());
        --in_all;
    };
    for (auto& [address, held] : by_address)
        while (static_cast<int>(held.size()) > per_address_) shut_oldest(held);
    // Still too many in all: the address holding the most gives way, the one waiting longest of equals.
    while (in_all > in_all_) {
        Held* crowded = nullptr;
        for (auto& [address, held] : by_address) {
            if (held.empty()) continue;
            if (!crowded || held.size() > crowded->size() ||
                (held.size() == crowded->size() && held.front()->second.age < crowded->front()->second.age))
                crowded = &held;
        }
        shut_oldest(*crowded);
    }
    // Called once the books are straight: a shut connection may report itself closed.
    for (auto& shut : to_shut)
        if (shut) shut();
    return static_cast<int>(to_shut.size());
}

}  // namespace vweb
