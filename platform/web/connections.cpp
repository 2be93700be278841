// Shutting waiting HTTP connections beyond the bounds, per address and in all: strangers first, oldest first; young
// strangers beyond their own bound, oldest first; never one whose request is waiting.
#include "platform/web/connections.h"

#include <algorithm>
#include <chrono>
#include <tuple>

namespace vweb {

namespace {

// A browser sends its request on a socket it opened ahead within the request's time; until then the socket counts
// only against the bound of young ones, and a flood of its own address within the server's share never cuts it.
constexpr std::int64_t kYoungMs = kRequestTimeout.count();
// Connects counted to tell a flooding address, over this window and at most this many in all.
constexpr std::int64_t kRateWindowMs = 2000;
constexpr std::size_t kMostConnectsCounted = 4096;

std::int64_t steady_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The order in which a held connection goes, lowest first.
enum class Rank { draining, old_stranger, young_stranger, kept_alive };

}  // namespace

ConnectionBounds::ConnectionBounds(int per_address, int in_all, int young, Clock clock)
    : per_address_(per_address), in_all_(in_all), young_(young), clock_(clock ? std::move(clock) : Clock(steady_now_ms))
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
        bool asked = false;  // whether its request is waiting was asked
    };
    using Address = std::vector<Held>;
    const std::string newcomer_address = known_.at(newcomer).address;
    // Young strangers apart: they have their own bound, the rest the bounds per address and in all.
    std::map<std::string, Address> by_address, young_by_address;
    Address young_held;
    int in_all = 0;
    for (auto it = known_.begin(); it != known_.end(); ++it) {
        const Entry& e = it->second;
        if (e.busy) continue;
        if (!e.draining && !e.served && now - e.since < kYoungMs) {
            young_held.push_back({it, Rank::young_stranger});
            continue;
        }
        const Rank rank = e.draining ? Rank::draining : e.served ? Rank::kept_alive : Rank::old_stranger;
        by_address[e.address].push_back({it, rank});
        ++in_all;
    }
    const auto first_to_go = [](const Held& a, const Held& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.it->second.age < b.it->second.age;
    };
    for (auto& [address, held] : by_address) std::sort(held.begin(), held.end(), first_to_go);
    int young = static_cast<int>(young_held.size());
    // Grouped by address only when beyond their bound: while a held flood of young ones stays within it, an accept
    // costs it a count.
    if (young > young_)
        for (const Held& h : young_held) young_by_address[h.it->second.address].push_back(h);
    for (auto& [address, held] : young_by_address) std::sort(held.begin(), held.end(), first_to_go);
    // Whether a request waits is asked only of the one about to go (a syscall each): one whose request waits is
    // not shut for the bounds and stops counting against them (its request's time bounds it), up to the bound of
    // its address: beyond, one address sending a byte on each would take the whole share.
    std::map<std::string, int> spared;
    const auto ask_first = [&](Address& held, int& count) {
        while (!held.empty() && !held.front().asked) {
            held.front().asked = true;
            const Entry& e = held.front().it->second;
            if (e.draining || !e.waiting) return;
            int& of_address = spared[e.address];
            if (of_address >= per_address_ || !e.waiting()) return;
            ++of_address;
            held.erase(held.begin());
            --count;
        }
    };
    std::vector<Shut> to_shut;
    std::vector<std::string> addresses;
    auto shut_first = [&](Address& held, int& count) {
        to_shut.push_back(std::move(held.front().it->second.shut));
        addresses.push_back(held.front().it->second.address);
        known_.erase(held.front().it);
        held.erase(held.begin());
        --count;
    };
    for (auto& [address, held] : by_address)
        while (static_cast<int>(held.size()) > per_address_) {
            ask_first(held, in_all);
            if (static_cast<int>(held.size()) > per_address_) shut_first(held, in_all);
        }
    // Still too many in all: the draining ones of any address first, oldest first.
    while (in_all > in_all_) {
        Address* oldest = nullptr;
        for (auto& [address, held] : by_address)
            if (!held.empty() && held.front().rank == Rank::draining &&
                (!oldest || first_to_go(held.front(), oldest->front())))
                oldest = &held;
        if (!oldest) break;
        shut_first(*oldest, in_all);
    }
    // How often the address connected lately without bringing a request (the newcomer's own connect left out:
    // one connect is no flood).
    const auto connects_of = [&](const std::string& address) {
        const auto found = lately_connected_.find(address);
        int connects = found == lately_connected_.end() ? 0 : found->second;
        if (address == newcomer_address) --connects;
        return connects;
    };
    // Then an address's weight: whether it holds strangers past their young life, how often it connected lately,
    // and how many it holds of what goes first (strangers when it has old ones, else all). Its first is asked
    // before it goes: one whose request waits leaves the count, and the addresses are weighed again.
    using Weight = std::tuple<bool, int, std::size_t>;
    const auto weight = [&](const Address& held) {
        const std::size_t strangers = static_cast<std::size_t>(
            std::count_if(held.begin(), held.end(), [](const Held& h) { return h.rank == Rank::old_stranger; }));
        return Weight{strangers > 0, connects_of(held.front().it->second.address),
                      strangers > 0 ? strangers : held.size()};
    };
    // Of the addresses holding any in `by`, the one to lose its first, asked; none when only waiting requests are
    // left.
    const auto heaviest = [&](std::map<std::string, Address>& by, const auto& weigh, int& count) -> Address* {
        for (;;) {
            Address* crowded = nullptr;
            Weight crowded_weight;
            for (auto& [address, held] : by) {
                if (held.empty()) continue;
                const auto w = weigh(held);
                if (!crowded || w > crowded_weight ||
                    (w == crowded_weight && first_to_go(held.front(), crowded->front()))) {
                    crowded = &held;
                    crowded_weight = w;
                }
            }
            if (!crowded || crowded->front().asked) return crowded;
            ask_first(*crowded, count);
        }
    };
    while (in_all > in_all_) {
        Address* crowded = heaviest(by_address, weight, in_all);
        if (!crowded || in_all <= in_all_) break;
        shut_first(*crowded, in_all);
    }
    // Young strangers beyond their own bound: of the address that connected most often lately, then holds the
    // most, the oldest (one that brings its request within moments is never the oldest, however fast a flood of
    // its own address reopens what is shut). The young ones an address holds connected lately too, though a
    // flood reopening elsewhere may have pushed them out of the connects counted.
    const auto young_weight = [&](const Address& held) {
        const auto& address = held.front().it->second.address;
        const int held_connects = static_cast<int>(held.size()) - (address == newcomer_address ? 1 : 0);
        return Weight{false, std::max(connects_of(address), held_connects), held.size()};
    };
    while (young > young_) {
        Address* crowded = heaviest(young_by_address, young_weight, young);
        if (!crowded || young <= young_) break;
        shut_first(*crowded, young);
    }
    // Called once the books are straight: a shut connection may report itself closed.
    for (auto& shut : to_shut)
        if (shut) shut();
    return addresses;
}

}  // namespace vweb
