// A page's WebSocket: bounded reads paused while its answers wait, one write at a time, close with a grace.
#include "platform/web/page_session.h"

#include <chrono>
#include <utility>

#include "platform/web/actions.h"
#include "platform/web/guarded.h"

namespace vweb {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

namespace {

// A page that sends nothing (it pings every minute) for this long is gone.
constexpr auto kPageSilence = std::chrono::seconds(300);
// The handshake's answer must have gone out by then.
constexpr auto kHandshakeTimeout = std::chrono::seconds(3);

}  // namespace

void teardown(boost::beast::role_type, PageSocket& socket, boost::system::error_code& ec)
{
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

PageSession::PageSession(Server::State& server, int id, std::string address, net::ip::tcp::socket socket)
    : server_(server),
      id_(id),
      address_(std::move(address)),
      ws_(PageSocket(std::move(socket))),
      grace_(ws_.get_executor()),
      silence_(ws_.get_executor()),
      outbox_(server.queued_in_all, [this] { wake(); })
{
}

template <class Body>
void PageSession::guard(Body&& body)
{
    guarded(address_, std::forward<Body>(body), [this] { end(); });
}

void PageSession::start(Request request)
{
    // Judged by its header: a frame that would take a message past the bound closes the page (1009)
    // before a byte of its payload is read.
    ws_.read_message_max(kMaxMessageBytes);
    ws_.auto_fragment(false);
    grace_.expires_after(kHandshakeTimeout);
    grace_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        self->guard([&] {
            if (!ec) self->end();
        });
    });
    ws_.async_accept(request, [self = shared_from_this()](boost::system::error_code ec) {
        self->guard([&] {
            if (ec || self->ended_) return self->end();
            self->grace_.cancel();
            self->heard_ms_ = steady_ms();
            self->watch_silence();
            self->server_.page_ready(self->id_, self);
            self->server_.send_snapshot(self->id_);
            self->read();
        });
    });
}

void PageSession::read()
{
    if (reading_ || closing_ || ended_) return;
    reading_ = true;
    ws_.async_read(in_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->guard([&] { self->on_read(ec); });
    });
}

void PageSession::on_read(boost::system::error_code ec)
{
    reading_ = false;
    if (ec) return end();  // the page closed, went, or broke the protocol (told why by the close code)
    heard_ms_ = steady_ms();
    if (ws_.got_text()) {
        const auto data = in_.data();
        server_.on_message(*this, std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    in_.consume(in_.size());
    // A message at the bound leaves its buffer behind: what the next needs is taken again.
    if (in_.capacity() > (64u << 10)) in_.shrink_to_fit();
    if (outbox_.backed_up()) {
        paused_ = true;
        return;
    }
    read();
}

// Called by the outbox on the pushing thread.
void PageSession::wake()
{
    net::post(ws_.get_executor(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->guard([&] { self->write_next(); });
    });
}

void PageSession::write_next()
{
    if (writing_ || ended_) return;
    if (!closing_ && outbox_.overflowed()) return leave(websocket::close_code::none);
    if (closing_) {
        // After what was being written: the close request.
        writing_ = true;
        ws_.async_close(close_code_, [self = shared_from_this()](boost::system::error_code) {
            self->guard([&] {
                self->writing_ = false;
                self->end();
            });
        });
        return;
    }
    auto message = outbox_.next();
    if (paused_ && !outbox_.backed_up()) {
        paused_ = false;
        read();
    }
    if (!message) return;
    writing_ = true;
    writing_data_ = std::move(message->data);
    ws_.binary(message->binary);
    ws_.async_write(net::buffer(*writing_data_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->guard([&] {
            self->writing_ = false;
            self->writing_data_.reset();
            if (ec) return self->end();
            self->write_next();
        });
    });
}

void PageSession::ask_to_leave()
{
    net::post(ws_.get_executor(), [self = shared_from_this()] {
        self->guard([&] { self->leave(websocket::close_code::none); });
    });
}

void PageSession::go_away()
{
    net::post(ws_.get_executor(), [self = shared_from_this()] {
        self->guard([&] { self->leave(websocket::close_code::going_away); });
    });
}

void PageSession::leave(websocket::close_code code)
{
    if (closing_ || ended_) return;
    closing_ = true;
    close_code_ = code;
    outbox_.close();
    grace_.expires_after(server_.options.close_grace);
    grace_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        self->guard([&] {
            if (!ec) self->end();
        });
    });
    write_next();
}

void PageSession::watch_silence()
{
    const auto quiet = std::chrono::milliseconds(steady_ms() - heard_ms_);
    silence_.expires_after(kPageSilence - quiet);
    silence_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        self->guard([&] {
            if (ec || self->ended_) return;
            if (steady_ms() - self->heard_ms_ >= std::chrono::milliseconds(kPageSilence).count()) return self->end();
            self->watch_silence();
        });
    });
}

void PageSession::end()
{
    if (ended_) return;
    ended_ = true;
    outbox_.close();
    grace_.cancel();
    silence_.cancel();
    boost::system::error_code ec;
    teardown(boost::beast::role_type::server, ws_.next_layer(), ec);
    server_.page_gone(id_);
}

}  // namespace vweb
