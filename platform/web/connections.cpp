// Shutting waiting HTTP connections beyond the bounds, per address and in all: strangers first, oldest first.
#include "platform/web/connections.h"

#include <algorithm>
#include <chrono>
#include <tuple>

namespace vweb {

namespace {

// A browser sends its request on a socket it opened ahead within this; until then the socket is kept while older
// strangers can go.
constexpr std::int64_t kYoungMs = 1000;
// Connects counted to tell a flooding address, over this window and at most this many in all.
constexpr std::int64_t kRateWindowMs = 2000;
constexpr std::size_t kMostConnectsCounted = 4096;

std::int64_t steady_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The order in which a held connection goes, lowest first.
enum class Rank { draining, old_stranger, young_stranger, kept_alive, newcomer, request_waiting };

}  // namespace

ConnectionBounds::ConnectionBounds(int per_address, int in_all, Clock clock)
    : per_address_(per_address), in_all_(in_all), clock_(clock ? std::move(clock) : Clock(steady_now_ms))
{
}

std::vector<std::string> ConnectionBounds::accepted(Id id, const std::string& address, Shut shut, Waiting waiting)
{
    const std::int64_t now = clock_();
    const std::uint64_t connect = count_connect(address, now);
    known_[id] = Entry{address, next_age_++, now, connect, false, false, false, std::move(shut), std::move(waiting)};
    return enforce(id, now);
}

std::uint64_t ConnectionBounds::count_connect(const std::string& address, std::int64_t now)
{
    while (!connects_.empty() &&
           (now - connects_.front().at >= kRateWindowMs || connects_.size() >= kMostConnectsCounted)) {
        uncount(connects_.front());
        connects_.pop_front();
        ++first_connect_;
    }
    connects_.push_back({now, address, true});
    ++lately_connected_[address];
    return first_connect_ + connects_.size() - 1;
}

void ConnectionBounds::uncount(Connect& c)
{
    if (!c.counted) return;
    c.counted = false;
    auto it = lately_connected_.find(c.address);
    if (it != lately_connected_.end() && --it->second <= 0) lately_connected_.erase(it);
}

void ConnectionBounds::finished(Id id)
{
    auto it = known_.find(id);
    if (it == known_.end()) return;
    it->second.busy = true;
    // Its connect brought a request: no flood's.
    const std::uint64_t connect = it->second.connect;
    if (connect >= first_connect_ && connect - first_connect_ < connects_.size())
        uncount(connects_[static_cast<std::size_t>(connect - first_connect_)]);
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

std::vector<std::string> ConnectionBounds::enforce(Id newcomer, std::int64_t now)
{
    struct Held {
        std::map<Id, Entry>::iterator it;
        Rank rank;
    };
    using Address = std::vector<Held>;
    const std::string newcomer_address = known_.at(newcomer).address;
    std::map<std::string, Address> by_address;
    int in_all = 0;
    for (auto it = known_.begin(); it != known_.end(); ++it) {
        const Entry& e = it->second;
        if (e.busy) continue;
        // Its request is read before it can be cut: asked once, as the books are drawn up.
        const Rank rank = e.draining                  ? Rank::draining
                          : e.waiting && e.waiting()  ? Rank::request_waiting
                          : it->first == newcomer     ? Rank::newcomer
                          : e.served                  ? Rank::kept_alive
                          : now - e.since >= kYoungMs ? Rank::old_stranger
                                                      : Rank::young_stranger;
        by_address[e.address].push_back({it, rank});
        ++in_all;
    }
    const auto first_to_go = [](const Held& a, const Held& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.it->second.age < b.it->second.age;
    };
    for (auto& [address, held] : by_address) std::sort(held.begin(), held.end(), first_to_go);
    std::vector<Shut> to_shut;
    std::vector<std::string> addresses;
    auto shut_first = [&](Address& held) {
        to_shut.push_back(std::move(held.front().it->second.shut));
        addresses.push_back(held.front().it->second.address);
        known_.erase(held.front().it);
        held.erase(held.begin());
        --in_all;
    };
    for (auto& [address, held] : by_address)
        while (static_cast<int>(held.size()) > per_address_) shut_first(held);
    // Still too many in all: the draining ones of any address first, oldest first.
    while (in_all > in_all_) {
        Address* oldest = nullptr;
        for (auto& [address, held] : by_address)
            if (!held.empty() && held.front().rank == Rank::draining &&
                (!oldest || first_to_go(held.front(), oldest->front())))
                oldest = &held;
        if (!oldest) break;
        shut_first(*oldest);
    }
    // Then an address's weight: whether it has something that may go before a waiting request, whether it holds
    // strangers past their young life, how often it connected lately without bringing a request (the newcomer's
    // own connect left out: one connect is no flood), and how many it holds of what goes first (strangers when it
    // has old ones, else all).
    using Weight = std::tuple<bool, bool, int, std::size_t>;
    const auto weight = [&](const Address& held) {
        std::size_t strangers = 0;
        bool old = false;
        for (const auto& h : held) {
            strangers += h.rank == Rank::old_stranger || h.rank == Rank::young_stranger || h.rank == Rank::newcomer;
            old = old || h.rank == Rank::old_stranger;
        }
        const auto& address = held.front().it->second.address;
        const auto found = lately_connected_.find(address);
        int connects = found == lately_connected_.end() ? 0 : found->second;
        if (address == newcomer_address) --connects;
        return Weight{held.front().rank != Rank::request_waiting, old, connects, old ? strangers : held.size()};
    };
    while (in_all > in_all_) {
        Address* crowded = nullptr;
        Weight crowded_weight;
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
