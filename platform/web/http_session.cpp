// An HTTP connection's life: read a request (bounded, timed), route it (front end, documents, the page's upgrade), answer.
#include "platform/web/http_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <boost/asio/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "platform/sys/format.h"
#include "platform/web/access.h"
#include "platform/web/connections.h"
#include "platform/web/guarded.h"
#include "platform/web/page_session.h"

namespace vweb {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// A client that takes nothing of an answer for this long is cut off; files go out in chunks this size.
constexpr auto kSendTimeout = std::chrono::seconds(3);
constexpr std::size_t kSendChunk = 64 * 1024;
// What the system may hold of a file's answer for a client not taking it: without a bound it grows to megabytes on
// each connection, copied in at once for every slow reader (and held in the system's memory), while the one
// network thread does nothing else.
constexpr int kFileSendBuffer = 128 * 1024;
// After an answer that closes the connection, what the client still sends is read and dropped, up to this much,
// so that its close does not reset the connection before the client has read the answer.
constexpr std::size_t kMaxDrained = 1 << 20;

// The other end, an IPv4 address mapped into IPv6 written as the IPv4 one.
std::string peer_address(const net::ip::tcp::socket& socket)
{
    boost::system::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return {};
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

}  // namespace

HttpSession::HttpSession(Server::State& server, net::ip::tcp::socket socket)
    : server_(server), stream_(std::move(socket)), request_deadline_(stream_.get_executor()), id_(server.next_connection++)
{
    address_ = peer_address(stream_.socket());
    ++server_.http_sessions;
    boost::system::error_code ec;
    stream_.socket().non_blocking(true, ec);
}

// Whether the bounds let it go already or not: an id is never given twice.
HttpSession::~HttpSession()
{
    server_.bounds.closed(id_);
    server_.answers.ended(id_);
    --server_.http_sessions;
    // A burst of requests leaves its buffers behind: they go back with the pages' (once, after a while).
    if (!server_.stopping.load()) server_.give_back_heap_soon();
}

template <class Body>
void HttpSession::guard(Body&& body)
{
    guarded(address_, std::forward<Body>(body), [this] { shut(); });
}

void HttpSession::start()
{
    server_.bounds.accepted(
        id_, address_,
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->shut();
        },
        [weak = weak_from_this()] {
            auto self = weak.lock();
            return self && self->request_waiting();
        });
    read_request();
}

bool HttpSession::request_waiting()
{
    if (draining_ || !stream_.socket().is_open()) return false;
    if (reader_.started()) return true;
    boost::system::error_code ec;
    return stream_.socket().available(ec) > 0 && !ec;
}

void HttpSession::shut()
{
    request_deadline_.cancel();
    server_.answers.ended(id_);
    boost::system::error_code ec;
    // Its answer and end went out already: with nothing left unread, the close sends no reset that would take
    // the answer from a client yet to read it, and the system still delivers what it holds.
    if (draining_ && stream_.socket().is_open()) {
        stream_.socket().non_blocking(true, ec);
        char dropped[4096];
        for (std::size_t left = kMaxDrained; !ec && left > 0;)
            left -= std::min(left, stream_.socket().read_some(net::buffer(dropped), ec));
        ec = {};
    }
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    stream_.close();
}

void HttpSession::read_request()
{
    reader_.next();
    request_deadline_.expires_after(kRequestTimeout);
    // Too slow: the connection ends unanswered (a deadline already due when its request came is let go).
    request_deadline_.async_wait([weak = weak_from_this(), round = ++request_round_](boost::system::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || round != self->request_round_ || self->reader_.state() != RequestReader::State::more) return;
        self->guard([&] { self->shut(); });
    });
    // A request that came with the last one is served first.
    if (reader_.parse() != RequestReader::State::more) return on_request();
    read_more();
}

void HttpSession::read_more()
{
    stream_.socket().async_wait(net::socket_base::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
        self->guard([&] {
            // Past its time, or the client went: the connection ends unanswered.
            if (ec || self->server_.stopping.load()) return self->shut();
            self->read_waiting();
        });
    });
}

void HttpSession::read_waiting()
{
    boost::system::error_code ec;
    const std::size_t n = stream_.socket().read_some(reader_.room(), ec);
    if (ec == net::error::would_block || ec == net::error::try_again) return read_more();
    if (ec) return shut();
    if (reader_.commit(n) == RequestReader::State::more) return read_more();
    on_request();
}

void HttpSession::on_request()
{
    request_deadline_.cancel();
    server_.bounds.finished(id_);
    // Beyond the answers' bounds the oldest of the most crowded address goes (answers.h).
    server_.answers.begun(id_, address_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->shut();
    });
    if (reader_.state() == RequestReader::State::refused) {
        const auto& r = reader_.refusal();
        return answer_status(r.status, r.reason, r.text);
    }
    HttpRequest request = reader_.take();
    // Under pressure the connection is not kept for a next request that might find it shut: the answer says so.
    keep_alive_ = request.keep_alive() && !server_.bounds.pressed(address_);
    head_only_ = request.method() == http::verb::head;
    if (beast::websocket::is_upgrade(request) && target_path(std::string_view(request.target().data(), request.target().size())) == "/ws") return upgrade(std::move(request));
    route(request);
}

void HttpSession::route(const HttpRequest& request)
{
    if (!token_ok(request, server_.options)) return answer_status(403, "Forbidden", "An access token is required.\n");
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return answer_status(405, "Method Not Allowed", "Read only.\n");
    const std::string_view target(request.target().data(), request.target().size());
    std::string path = target_path(target);
    if (path == "/doc") {
        const auto roots = server_.document_roots();
        auto file = confined_file(query_value(target, "path"), roots);
        if (!file) return answer_status(403, "Forbidden", "This file cannot be opened here.\n");
        // Documents are shown, never run as part of this site.
        return answer_file(*file, roots, "Content-Security-Policy: sandbox\r\n");
    }
    std::string extra;
    if (path == "/") {
        path = "/index.html";
        if (!server_.options.token.empty() && same_token(query_value(target, "token"), server_.options.token))
            extra = "Set-Cookie: vantrel_token=" + server_.options.token + "; Path=/; HttpOnly; SameSite=Strict\r\n";
    }
    auto file = confined_file(path.substr(1), {server_.options.web_root});
    if (!file) return answer_status(404, "Not Found", "Not found.\n");
    answer_file(*file, {server_.options.web_root}, extra);
}

// A new page beyond the bounds is refused (it retries, as pages do) while the oldest page that only watches
// is asked to leave, so the newcomer gets in at its next try.
void HttpSession::upgrade(HttpRequest request)
{
    if (!token_ok(request, server_.options) || !same_origin(request))
        return answer_status(403, "Forbidden", "An access token is required.\n");
    const std::string_view target(request.target().data(), request.target().size());
    const int page = server_.admit_page(address_, query_value(target, "seat"));
    if (page == 0) return answer_status(503, "Service Unavailable", "Too many pages are open: try again.\n");
    // A page has its own bounds.
    server_.bounds.closed(id_);
    server_.answers.ended(id_);
    stream_.expires_never();
    boost::system::error_code ec;
    stream_.socket().non_blocking(false, ec);
    auto session = std::make_shared<PageSession>(server_, page, address_, stream_.release_socket());
    session->start(std::move(request));
}

void HttpSession::answer_status(int status, const char* reason, const std::string& text)
{
    keep_alive_ = false;
    write(vsys::strprintf("HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
                          "Cache-Control: no-store\r\nConnection: close\r\n\r\n",
                          status, reason, text.size()) +
              text,
          true);
}

void HttpSession::answer_file(const std::string& path, const std::vector<std::string>& roots,
                              const std::string& extra_headers)
{
    file_ = open_checked_file(path, roots);
    struct stat st {};
    if (!file_ || ::fstat(::fileno(file_.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        file_.reset();
        return answer_status(404, "Not Found", "Not found.\n");
    }
    boost::system::error_code ec;
    stream_.socket().set_option(net::socket_base::send_buffer_size(kFileSendBuffer), ec);
    // A file still being written goes out as long as it was now: what it grows by is not sent.
    file_left_ = static_cast<std::uint64_t>(st.st_size);
    std::string head = vsys::strprintf(
        "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %llu\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n%s%s\r\n",
        content_type_of(path).c_str(), static_cast<unsigned long long>(file_left_), extra_headers.c_str(),
        keep_alive_ ? "" : "Connection: close\r\n");
    if (head_only_) file_.reset();
    write(std::move(head), !file_);
}

// Writes `bytes`; `last`: the answer is whole after them, else the file's next chunk follows.
void HttpSession::write(std::string bytes, bool last)
{
    out_ = std::move(bytes);
    stream_.expires_after(kSendTimeout);
    net::async_write(stream_, net::buffer(out_), [self = shared_from_this(), last](boost::system::error_code ec, std::size_t) {
        self->guard([&] {
            if (ec) return self->shut();
            if (last) return self->answered();
            self->server_.answers.progressed(self->id_);
            self->send_chunk();
        });
    });
}

void HttpSession::send_chunk()
{
    if (file_left_ == 0) {
        file_.reset();
        out_ = {};
        return answered();
    }
    out_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kSendChunk, file_left_)));
    const std::size_t n = std::fread(out_.data(), 1, out_.size(), file_.get());
    // Cut short since its head went out: the answer cannot be whole, and only the connection's end says so.
    if (n == 0) return shut();
    out_.resize(n);
    file_left_ -= n;
    stream_.expires_after(kSendTimeout);
    net::async_write(stream_, net::buffer(out_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->guard([&] {
            if (ec) return self->shut();
            self->server_.answers.progressed(self->id_);
            self->send_chunk();
        });
    });
}

void HttpSession::answered()
{
    server_.answers.ended(id_);
    if (keep_alive_) {
        server_.bounds.answered(id_);
        return read_request();
    }
    boost::system::error_code ec;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
    // Held again, the first to go beyond the bounds: slow readers cannot pile up here.
    draining_ = true;
    server_.bounds.draining(id_);
    // Closed once the client has seen the end (its own close, the request timeout, or enough dropped).
    stream_.expires_after(kRequestTimeout);
    drained_ = 0;
    drain();
}

void HttpSession::drain()
{
    out_.resize(4096);
    stream_.async_read_some(net::buffer(out_), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
        self->guard([&] {
            self->drained_ += n;
            if (ec || self->drained_ > kMaxDrained || self->server_.stopping.load()) return self->shut();
            self->drain();
        });
    });
}

}  // namespace vweb
