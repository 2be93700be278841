// Bounds on the server's HTTP connections that wait on a client: beyond them the oldest are shut.
//
// A connection is held while it waits for a request (not whole yet, or the next one on a kept-alive
// connection) and while an answer goes out; a request that has arrived whole is not. Connections are
// known by the ids the server gives them, never by their descriptors. Used on the server's network thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vweb {

class ConnectionBounds {
public:
    using Id = std::uint64_t;
    using Shut = std::function<void()>;

    // At most `per_address` held connections of one address and `in_all` of all.
    ConnectionBounds(int per_address, int in_all) : per_address_(per_address), in_all_(in_all) {}

    // A connection was accepted from `address`; `shut` ends it. Beyond the bounds held ones are shut at
    // once: an address over its bound loses its oldest; then, while too many are held in all, the address
    // holding the most loses its oldest (of equals, the address whose oldest waited longest). Returns how
    // many were shut.
    int accepted(Id id, const std::string& address, Shut shut);
    // Its request arrived whole: it no longer counts against the bounds.
    void finished(Id id);
    // Its answer went out: it waits for a next request (kept alive), held again and as young as a new one.
    void answered(Id id);
    // An answer is going out (`on`) or has: meanwhile it counts, so clients that never read are bounded too.
    void sending(Id id, bool on);
    // It ended, or it became a page (pages have their own bounds).
    void closed(Id id);

    // How many are held now.
    int held() const;

private:
    struct Entry {
        std::string address;
        std::uint64_t age = 0;  // order of its last start of waiting: lower is older
        bool finished = false;
        bool sending = false;
        Shut shut;
        bool is_held() const { return !finished || sending; }
    };
    int enforce();

    int per_address_;
    int in_all_;
    std::uint64_t next_age_ = 0;
    std::map<Id, Entry> known_;
};

}  // namespace vweb
