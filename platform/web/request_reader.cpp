// A client's requests read from its raw bytes: the head parsed within its bound, any body refused by the head.
#include "platform/web/request_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <boost/beast/http/error.hpp>

namespace vweb {

namespace http = boost::beast::http;

void RequestReader::next()
{
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxRequestHead));
    // A length above zero is refused by the head.
    parser_->body_limit(0);
    parser_->eager(false);
    taken_ = 0;
    state_ = State::more;
    refusal_ = {};
}

boost::asio::mutable_buffer RequestReader::room()
{
    if (state_ != State::more) return {};
    // Grown as a head needs it, up to the bound.
    if (filled_ == held_.size() && held_.size() < kMaxRequestHead)
        held_.resize(std::min(kMaxRequestHead, std::max<std::size_t>(2048, held_.size() * 2)));
    // Never past the head's bound for this request: the parser takes whole fields as they come and keeps them,
    // so what it took counts as much as what is held.
    const std::size_t left = kMaxRequestHead - std::min(kMaxRequestHead, taken_ + filled_);
    return boost::asio::buffer(held_.data() + filled_, std::min(held_.size() - filled_, left));
}

RequestReader::State RequestReader::commit(std::size_t n)
{
    filled_ += std::min(n, held_.size() - filled_);
    return parse();
}

RequestReader::State RequestReader::parse()
{
    if (state_ != State::more) return state_;
    std::size_t used = 0;
    boost::system::error_code ec;
    try {
        while (!parser_->is_header_done() && used < filled_) {
            const std::size_t n = parser_->put(boost::asio::buffer(held_.data() + used, filled_ - used), ec);
            used += n;
            if (ec || n == 0) break;
        }
    } catch (const std::exception&) {
        // The library throws where a field outgrows what it can hold: a bad request like any other.
        return refuse(400, "Bad Request", "The request is malformed.\n");
    }
    std::memmove(held_.data(), held_.data() + used, filled_ - used);
    filled_ -= used;
    taken_ += used;
    if (ec == http::error::header_limit) return refuse(431, "Request Header Fields Too Large", "The request is too large.\n");
    if (ec == http::error::body_limit) return refuse(413, "Content Too Large", "A request body is not taken here.\n");
    if (ec && ec != http::error::need_more) return refuse(400, "Bad Request", "The request is malformed.\n");
    if (!parser_->is_header_done()) {
        // The bound is reached, by what was taken and what is held, and the head still not whole.
        if (taken_ + filled_ >= kMaxRequestHead)
            return refuse(431, "Request Header Fields Too Large", "The request is too large.\n");
        return state_;
    }
    const auto& head = parser_->get();
    if (parser_->chunked() || head.find(http::field::transfer_encoding) != head.end())
        return refuse(411, "Length Required", "A request body is not taken here.\n");
    if (!parser_->is_done()) return refuse(413, "Content Too Large", "A request body is not taken here.\n");
    state_ = State::whole;
    return state_;
}

HttpRequest RequestReader::take() { return parser_->release(); }

RequestReader::State RequestReader::refuse(int status, const char* reason, const char* text)
{
    refusal_ = {status, reason, text};
    state_ = State::refused;
    return state_;
}

}  // namespace vweb
