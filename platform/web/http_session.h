// One HTTP connection: requests read within their bounds and time, answered from the routes, or turned into a page.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "platform/sys/files.h"
#include "platform/web/request_reader.h"
#include "platform/web/server_state.h"

namespace vweb {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::State& server, boost::asio::ip::tcp::socket socket);
    ~HttpSession();

    // The other end's address (an IPv4 address mapped into IPv6 written as the IPv4 one).
    const std::string& address() const { return address_; }

    // Network thread: counted against the connection bounds, then serves requests until the client goes.
    void start();

private:
    // A completion handler of this connection: an exception out of it ends this connection only.
    template <class Body>
    void guard(Body&& body);
    void read_request();
    void read_more();
    void read_waiting();
    // Whether bytes the client sent wait to be read: such a connection is read before the bounds may shut it.
    bool request_waiting();
    void on_request();
    void route(const HttpRequest& request);
    void upgrade(HttpRequest request);
    // A short answer; the connection closes after it.
    void answer_status(int status, const char* reason, const std::string& text);
    // A file opened through the folders it was checked in: exactly the length its head says, cut off when the
    // client stops taking it.
    void answer_file(const std::string& path, const std::vector<std::string>& roots, const std::string& extra_headers);
    void write(std::string bytes, bool last);
    void send_chunk();
    void answered();
    void drain();
    void shut();

    Server::State& server_;
    boost::beast::tcp_stream stream_;
    RequestReader reader_;
    // A request must arrive whole by then. The socket is read only once its bytes are there (not read ahead into
    // a completion still queued), so that the bounds see what waits; the stream's own timeout covers the rest.
    boost::asio::steady_timer request_deadline_;
    std::uint64_t request_round_ = 0;  // which request the deadline is for
    const ConnectionBounds::Id id_;
    std::string address_;
    bool keep_alive_ = false;
    bool head_only_ = false;
    // The answer going out.
    std::string out_;
    vsys::FilePtr file_;
    std::uint64_t file_left_ = 0;  // of the length the head said
    std::size_t drained_ = 0;      // bytes read and dropped after the last answer
    bool draining_ = false;        // its closing answer went out
};

}  // namespace vweb
