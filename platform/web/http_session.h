// One HTTP connection: requests read within their bounds and time, answered from the routes, or turned into a page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/sys/files.h"
#include "platform/web/request_checks.h"
#include "platform/web/server_state.h"

namespace vweb {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::State& server, boost::asio::ip::tcp::socket socket);
    ~HttpSession();

    // Network thread: counted against the connection bounds, then serves requests until the client goes.
    // Returns how many held connections were shut to keep within the bounds.
    int start();

private:
    void read_request();
    void on_request(boost::system::error_code ec);
    void route(const HttpRequest& request);
    void upgrade(HttpRequest request);
    // A short answer; the connection closes after it.
    void answer_status(int status, const char* reason, const std::string& text);
    // A file opened through the folders it was checked in, cut off when the client stops taking it.
    void answer_file(const std::string& path, const std::vector<std::string>& roots, const std::string& extra_headers);
    void write(std::string bytes, bool last);
    void send_chunk();
    void answered(bool keep_alive);
    void shut();

    Server::State& server_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    const ConnectionBounds::Id id_;
    std::string address_;
    bool keep_alive_ = false;
    bool head_only_ = false;
    // The answer going out.
    std::string out_;
    vsys::FilePtr file_;
    std::vector<char> chunk_;
};

}  // namespace vweb
