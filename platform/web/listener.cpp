// Listening on the browser view's address and taking each connection as an HTTP session.
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/web/guarded.h"
#include "platform/web/http_session.h"
#include "platform/web/server_state.h"

namespace vweb {

namespace net = boost::asio;

namespace {

// With no descriptor left for a new connection, the next try waits this long (what holds them may go).
constexpr auto kRetryAccept = std::chrono::milliseconds(20);
// How the listener's own faults are logged.
const std::string kListener = "the listener";

}  // namespace

bool Server::State::listen(std::string& error)
{
    error = "The browser view cannot listen on " + options.address.host_port() +
            " (address in use or not on this machine).";
    io.emplace(1);
    boost::system::error_code ec;
    const auto address = net::ip::make_address(options.address.host, ec);
    if (ec) return false;
    const net::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(options.address.port));
    acceptor.emplace(*io);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.reset();
        return false;
    }
    port = acceptor->local_endpoint(ec).port();
    error.clear();
    return true;
}

void Server::State::accept()
{
    // The server's share of descriptors is taken (connections whose request is coming hold them, for its time at
    // most): new clients wait in the listen queue rather than take what the recording needs.
    if (!room_for_connection()) return accept_after(kRetryAccept);
    acceptor->async_accept(*io, [this](boost::system::error_code ec, net::ip::tcp::socket socket) {
        guarded(kListener, [&] {
            if (ec == net::error::operation_aborted || stopping.load() || !acceptor->is_open()) return;
            // Out of descriptors, or a connection gone before it was taken: try again shortly.
            if (ec) return accept_after(kRetryAccept);
            guarded("a new connection", [&] { take(std::move(socket)); }, [] {});
            accept();
        }, [this] { retry_accept(); });
    });
}

// After a fault in the listener's own handling: it listens again shortly, never silently stops.
void Server::State::retry_accept()
{
    if (!stopping.load() && acceptor && acceptor->is_open()) accept_after(kRetryAccept);
}

void Server::State::take(net::ip::tcp::socket socket)
{
    // A frame goes out as a header and a payload write: with Nagle's algorithm the payload would
    // wait for the page's delayed ACK, up to 40 ms on every answer.
    boost::system::error_code ec;
    socket.set_option(net::ip::tcp::no_delay(true), ec);
    // Never paced: a client waiting in the listen queue behind a flood would wait for it. A client that reopens
    // what is shut costs an accept and a shut each time, its own connections' (the bounds pick them first).
    std::make_shared<HttpSession>(*this, std::move(socket))->start();
}

void Server::State::accept_after(std::chrono::steady_clock::duration wait)
{
    auto timer = std::make_shared<net::steady_timer>(*io, wait);
    timer->async_wait([this, timer](boost::system::error_code) {
        guarded(kListener, [&] {
            if (!stopping.load()) accept();
        }, [this] { retry_accept(); });
    });
}

}  // namespace vweb
