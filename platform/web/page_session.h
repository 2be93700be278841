// One page's WebSocket connection: its handshake, its messages read within the bound, its queue written out, its close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/web/page_outbox.h"
#include "platform/web/server_state.h"

namespace vweb {

// A page's socket. Its own teardown: a connection that is refused or closed is shut at once, where the
// library's own would read on, discarding, until the client stops sending (a client sending without end).
class PageSocket : public boost::asio::ip::tcp::socket {
public:
    explicit PageSocket(boost::asio::ip::tcp::socket&& socket) : boost::asio::ip::tcp::socket(std::move(socket)) {}
};

void teardown(boost::beast::role_type, PageSocket& socket, boost::system::error_code& ec);

template <class Handler>
void async_teardown(boost::beast::role_type role, PageSocket& socket, Handler&& handler)
{
    boost::system::error_code ec;
    teardown(role, socket, ec);
    boost::asio::post(socket.get_executor(), boost::beast::bind_front_handler(std::forward<Handler>(handler), ec));
}

class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    PageSession(Server::State& server, int id, std::string address, boost::asio::ip::tcp::socket socket);

    // Network thread: answers the handshake, then reads and writes until the page goes.
    void start(Request request);

    int id() const { return id_; }
    const std::string& address() const { return address_; }
    PageOutbox& outbox() { return outbox_; }

    // Any thread. A close request goes after what is being written; a page that has not gone within
    // the grace is dropped. The program's end says so (code 1001): the page stops reconnecting.
    void ask_to_leave();
    void go_away();

    // The drain of the UI queue after which the page was last told its actions are refused (network thread).
    std::uint64_t told_busy = ~0ull;

private:
    // A completion handler of this page: an exception out of it ends this page only.
    template <class Body>
    void guard(Body&& body);
    void read();
    void on_read(boost::system::error_code ec);
    void wake();
    void write_next();
    void leave(boost::beast::websocket::close_code code);
    void watch_silence();
    void end();

    Server::State& server_;
    const int id_;
    const std::string address_;
    boost::beast::websocket::stream<PageSocket> ws_;
    boost::beast::flat_buffer in_;
    boost::asio::steady_timer grace_;
    boost::asio::steady_timer silence_;
    PageOutbox outbox_;
    std::shared_ptr<const std::string> writing_data_;  // kept while it is written
    std::int64_t heard_ms_ = 0;
    bool reading_ = false;
    bool paused_ = false;  // not read while its answers wait
    bool writing_ = false;
    bool closing_ = false;
    bool ended_ = false;
    boost::beast::websocket::close_code close_code_ = boost::beast::websocket::close_code::none;
};

}  // namespace vweb
