// Shutting waiting HTTP connections beyond the bounds, per address and in all: strangers first, oldest first.
#include "platform/web/connections.h"

#include <algorithm>
#include <tuple>

namespace vweb {

namespace {

// How many of the latest shuts are remembered to tell a flooding address from a page's.
constexpr std::size_t kLatelyShut = 64;

}  // namespace

std::vector<std::string> ConnectionBounds::accepted(Id id, const std::string& address, Shut shut)
{
    known_[id] = Entry{address, next_age_++, false, false, false, std::move(shut)};
    return enforce(id);
}

void ConnectionBounds::finished(Id id)
{
    if (auto it = known_.find(id); it != known_.end()) it->second.busy = true;
}

void ConnectionBounds::answered(Id id)
{
    auto it = known_.find(id);
    if (it == known_.end()) return;
    // One that sends its next request soon is no slow client.
    it->second.age = next_age_++;
    it->second.busy = false;
    it->second.served = true;
}

void ConnectionBounds::draining(Id id)
{
    auto it = known_.find(id);
    if (it == known_.end()) return;
    it->second.age = next_age_++;
    it->second.busy = false;
    it->second.draining = true;
}

void ConnectionBounds::closed(Id id) { known_.erase(id); }

int ConnectionBounds::held() const
{
    return static_cast<int>(std::count_if(known_.begin(), known_.end(), [](const auto& k) { return !k.second.busy; }));
}

bool ConnectionBounds::pressed(const std::string& address) const
{
    int in_all = 0, of_address = 0;
    for (const auto& [id, entry] : known_) {
        if (entry.busy) continue;
        ++in_all;
        of_address += entry.address == address;
    }
    return 2 * in_all >= in_all_ || 2 * of_address >= per_address_;
}

std::vector<std::string> ConnectionBounds::enforce(Id newcomer)
{
    // Each address's held connections in the order they go: draining ones, then strangers, then kept-alive ones,
    // oldest first. The
    // newcomer goes last, after the kept-alive ones: else, with those at the bound, no new client would get in.
    const auto stranger = [newcomer](auto it) { return !it->second.served && it->first != newcomer; };
    using Held = std::vector<std::map<Id, Entry>::iterator>;
    std::map<std::string, Held> by_address;
    int in_all = 0;
    for (auto it = known_.begin(); it != known_.end(); ++it) {
        if (it->second.busy) continue;
        by_address[it->second.address].push_back(it);
        ++in_all;
    }
    const auto first_to_go = [&](auto a, auto b) {
        if (a->second.draining != b->second.draining) return a->second.draining;
        if (stranger(a) != stranger(b)) return stranger(a);
        return a->second.age < b->second.age;
    };
    for (auto& [address, held] : by_address) std::sort(held.begin(), held.end(), first_to_go);
    std::vector<Shut> to_shut;
    std::vector<std::string> addresses;
    auto shut_first = [&](Held& held) {
        to_shut.push_back(std::move(held.front()->second.shut));
        addresses.push_back(held.front()->second.address);
        // A draining one has had its answer: no loss its client would reopen.
        if (!held.front()->second.draining) {
            lately_shut_.push_back(held.front()->second.address);
            if (lately_shut_.size() > kLatelyShut) lately_shut_.pop_front();
        }
        known_.erase(held.front());
        held.erase(held.begin());
        --in_all;
    };
    for (auto& [address, held] : by_address)
        while (static_cast<int>(held.size()) > per_address_) shut_first(held);
    // Still too many in all: the draining ones of any address first, oldest first.
    while (in_all > in_all_) {
        Held* oldest = nullptr;
        for (auto& [address, held] : by_address)
            if (!held.empty() && held.front()->second.draining &&
                (!oldest || held.front()->second.age < oldest->front()->second.age))
                oldest = &held;
        if (!oldest) break;
        shut_first(*oldest);
    }
    // Then strangers go before kept-alive clients; of them, the address holding the most
    // gives way, the one waiting longest of equals.
    // An address's weight: whether it holds strangers besides the newcomer, how many of the latest shut were
    // its, and how many it holds of the kind that goes first (the newcomer counted with its address's strangers,
    // never alone).
    const auto weight = [&](const Held& held) {
        std::size_t others = 0, all = 0;
        for (auto it : held) {
            others += stranger(it);
            all += !it->second.served;
        }
        const auto& address = held.front()->second.address;
        const auto lost = static_cast<std::size_t>(std::count(lately_shut_.begin(), lately_shut_.end(), address));
        return std::tuple<bool, std::size_t, std::size_t>{others > 0, lost, others > 0 ? all : held.size()};
    };
    while (in_all > in_all_) {
        Held* crowded = nullptr;
        std::tuple<bool, std::size_t, std::size_t> crowded_weight;
        for (auto& [address, held] : by_address) {
            if (held.empty()) continue;
            const auto w = weight(held);
            if (!crowded || w > crowded_weight || (w == crowded_weight && first_to_go(held.front(), crowded->front()))) {
                crowded = &held;
                crowded_weight = w;
            }
        }
        shut_first(*crowded);
    }
    // Called once the books are straight: a shut connection may report itself closed.
    for (auto& shut : to_shut)
        if (shut) shut();
    return addresses;
}

}  // namespace vweb
