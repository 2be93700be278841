// A page's WebSocket as a browser keeps it, for tests and benchmarks: connects to /ws, hands over every message, sends text.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace vtest {

// Runs all socket work on one thread that drives io_: reads, writes and the close. send_text posts
// onto that thread, so out_ is touched only there. If the connect or handshake fails, no thread
// starts and the client does nothing.
class PageClient {
public:
    using OnMessage = std::function<void(bool binary, std::string_view data)>;

    // Messages and the end (`on_end`, once: the server closed or the connection broke) come on the client's own thread.
    PageClient(int port, OnMessage on_message, std::function<void()> on_end = nullptr)
        : ws_(io_), on_message_(std::move(on_message)), on_end_(std::move(on_end))
    {
        boost::system::error_code ec;
        boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
        ws_.next_layer().connect(server, ec);
        // Connecting and the handshake block the constructing thread; the handshake is tried only
        // if the connect succeeded.
        if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        if (ec) return;
        connected_ = true;
        // The first read is queued before io_.run() starts, so run has pending work and keeps
        // going until the connection ends.
        read();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~PageClient() { close(); }
    PageClient(const PageClient&) = delete;
    PageClient& operator=(const PageClient&) = delete;

    bool connected() const { return connected_; }

    void send_text(std::string text)
    {
        if (!connected_) return;
        boost::asio::post(io_, [this, text = std::move(text)]() mutable {
            out_.push_back(std::move(text));
            // Only a message landing in an empty queue starts a write. Later ones wait for the
            // completion handler, since a Beast stream allows one async_write at a time.
            if (out_.size() == 1) write();
        });
    }

    // Goes, as a closed tab does.
    void close()
    {
        // A client that never connected, or was already closed, has no thread to stop.
        if (!thread_.joinable()) return;
        // Shutting the socket makes the pending read fail, which calls on_end_. io_.run() then
        // runs out of work, so the join returns.
        boost::asio::post(io_, [this] {
            boost::system::error_code ec;
            ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
            ws_.next_layer().close(ec);
        });
        thread_.join();
    }

private:
    void read()
    {
        ws_.async_read(in_, [this](boost::system::error_code ec, std::size_t) {
            if (ec) {
                if (on_end_) on_end_();
                return;
            }
            const auto data = in_.data();
            on_message_(ws_.got_binary(), std::string_view(static_cast<const char*>(data.data()), data.size()));
            // Emptying the buffer keeps the next message from being appended to this one.
            in_.consume(in_.size());
            read();
        });
    }

    void write()
    {
        ws_.text(true);
        ws_.async_write(boost::asio::buffer(out_.front()), [this](boost::system::error_code ec, std::size_t) {
            if (ec) return;
            out_.pop_front();
            if (!out_.empty()) write();
        });
    }

    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer in_;
    std::deque<std::string> out_;
    OnMessage on_message_;
    std::function<void()> on_end_;
    bool connected_ = false;
    std::thread thread_;
};

}  // namespace vtest
