// Reading a client's requests from its raw bytes within the server's bounds: heads only, a body is refused.
//
// The page never sends a request body, so none is read: a request that announces one (a length above zero, or
// any transfer coding) is refused by its head, before a byte of the body, its chunk extensions or its trailers is
// looked at. A request takes at most the head's bound of bytes, however they arrive: what the parser took of its
// head is counted across reads, and the room offered never reaches past the bound. Used on the network thread,
// and by the fuzz target with the same bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/web/request_checks.h"

namespace vweb {

// A request's head: a page sends none larger.
constexpr std::size_t kMaxRequestHead = 16 * 1024;

class RequestReader {
public:
    enum class State { more, whole, refused };
    struct Refusal {
        int status = 0;
        const char* reason = "";
        const char* text = "";
    };

    RequestReader() { next(); }

    // Starts on the next request; bytes that came after the last one are kept for it.
    void next();
    // Room for the client's next bytes (empty only once the reader has decided).
    boost::asio::mutable_buffer room();
    // `n` bytes were read into the room: what the bytes so far make.
    State commit(std::size_t n);
    // What the bytes already held make (after `next`, a request that came with the last one).
    State parse();

    State state() const { return state_; }
    // Whether bytes of a request not yet whole have come.
    bool started() const { return state_ == State::more && (filled_ > 0 || taken_ > 0); }
    const Refusal& refusal() const { return refusal_; }
    // The whole request; once.
    HttpRequest take();

private:
    State refuse(int status, const char* reason, const char* text);

    std::string held_;       // read, not yet parsed: never more than the head's bound
    std::size_t filled_ = 0;  // of `held_`, the bytes read; the rest is room
    std::size_t taken_ = 0;   // of this request's head, the bytes the parser took already
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    State state_ = State::more;
    Refusal refusal_;
};

}  // namespace vweb
