// Bounds on the server's HTTP connections that wait on a client: beyond them the ones least likely a page's are shut.
//
// A connection is held while it waits for a request: one that never sent a whole request yet (a stranger, or a client
// halfway through its first), or a kept-alive one waiting for its next. A connection whose request has arrived whole is
// serving it and is never shut for these bounds (the answers' own bounds, answers.h, and the send timeout take care of
// it), nor is one whose request is waiting, read or still to be read: its request's time bounds it, though of one
// address only as many as its bound are spared (one-byte requests from one address never take the server's share). What
// goes is what sends nothing, oldest first. After an answer that closes the connection, it is held again while it
// drains what the client still sends, and goes before all others: its answer is already out. A browser opens sockets
// ahead of use and sends its request on them a while later, so a young stranger (younger than the request's time)
// counts only against a larger bound of young ones, the rest of the server's share; once past it a stranger counts
// against the bounds as others do. A flooding address is told by how fast it connects without bringing a request, not
// by what it holds at one moment. Connections are known by the ids the server gives them, never by their descriptors.
// Used on the server's network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vweb {

// A request must arrive whole within this, the first one and each next one on a kept-alive connection.
inline constexpr std::chrono::milliseconds kRequestTimeout{3000};

class ConnectionBounds {
public:
    using Id = std::uint64_t;
    using Shut = std::function<void()>;
    // Whether bytes of the connection's request have come (read or still to be read) and it is not whole yet.
    using Waiting = std::function<bool()>;
    // Milliseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    // At most `per_address` held connections of one address and `in_all` of all, young strangers apart: at most
    // `young` of them in all.
    ConnectionBounds(int per_address, int in_all, int young, Clock clock = {});

    // A connection was accepted from `address`; `shut` ends it. Beyond the bounds held ones are shut at once, in this
    // order: draining ones, strangers past their young life, kept-alive ones (oldest first of each); never one whose
    // request is waiting, up to `per_address` of them of one address (beyond, they go as strangers do). An address over
    // its bound loses its first; then the draining ones of any address go, oldest first; then, while too many are held
    // in all, an address holding strangers past their young life goes first, of those the one that connected most often
    // lately without bringing a request, then the one holding the most (of equals, the one whose first waited longest).
    // Young strangers beyond their own bound go oldest first, of the address that connected most often lately, then
    // holds the most young ones. Returns the addresses of those shut, one per connection.
    std::vector<std::string> accepted(Id id, const std::string& address, Shut shut, Waiting waiting = {});
    // Its request arrived whole: it no longer counts against the bounds until its answer has gone out.
    void finished(Id id);
    // Its answer went out: it waits for a next request (kept alive), held again and as young as a new one.
    void answered(Id id);
    // Its answer went out and the connection closes: held again until it ends, the first to go.
    void draining(Id id);
    // It ended, or it became a page (pages have their own bounds).
    void closed(Id id);

    // How many are held now.
    int held() const;
    // Whether held connections crowd the bounds, in all or of `address`: an answer then says the connection
    // closes after it, rather than keeping it for a next request that might find it shut.
    bool pressed(const std::string& address) const;

private:
    struct Entry {
        std::string address;
        std::uint64_t age = 0;      // order of its last start of waiting: lower is older
        std::int64_t since = 0;     // when it connected (ms)
        std::uint64_t connect = 0;  // its number among the connects
        bool served = false;        // a request of it was answered: a client that speaks HTTP
        bool busy = false;          // a whole request is being served
        bool draining = false;      // its closing answer went out
        Shut shut;
        Waiting waiting;
    };
    struct Connect {
        std::int64_t at = 0;
        std::string address;
        bool counted = true;  // it has not brought a request
    };
    std::vector<std::string> enforce(Id newcomer, std::int64_t now);
    // Its number among the connects.
    std::uint64_t count_connect(const std::string& address, std::int64_t now);
    void uncount(Connect& c);

    int per_address_;
    int in_all_;
    int young_;
    Clock clock_;
    std::uint64_t next_age_ = 0;
    std::map<Id, Entry> known_;
    // The latest connects (oldest first) within the rate's window, numbered on from `first_connect_`, and by
    // address the count of those that have not brought a request (a page's connects bring theirs).
    std::deque<Connect> connects_;
    std::uint64_t first_connect_ = 0;
    std::map<std::string, int> lately_connected_;
};

}  // namespace vweb
