// Reading a request's target, query and cookies, and deciding whether its sender may reach the server.
#include "platform/web/request_checks.h"

#include <cctype>

#include "platform/web/access.h"

namespace vweb {

namespace http = boost::beast::http;

namespace {

// Value of one hex digit in either case, or -1 for any other character, so a bad escape shows as a
// negative value.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes in one pass. An escape needs two valid hex digits after its '%', or else the '%'
// is copied as it stands: "%41" becomes "A" while "%zz" stays "%zz". Decoded bytes are not looked
// at again, so "%2541" gives "%41".
std::string decoded(std::string_view text, bool plus_is_space)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

std::string header(const HttpRequest& request, http::field field)
{
    auto it = request.find(field);
    return it == request.end() ? std::string() : std::string(it->value());
}

}  // namespace

std::string target_path(std::string_view target)
{
    // Only the part before the first '?' is decoded, and '+' stays '+' there: "/a+b%20c?x" gives
    // "/a+b c".
    return decoded(target.substr(0, target.find('?')), false);
}

std::string query_value(std::string_view target, std::string_view name)
{
    auto mark = target.find('?');
    if (mark == std::string_view::npos) return {};
    // Pairs are split on '&', then on their first '='. The name is decoded before it is compared,
    // and the first pair whose name matches wins, so "?token=a&token=b" gives "a".
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        // A name with no '=' still matches and gives an empty value, so "?token" reads the same as
        // an absent token.
        if (decoded(pair.substr(0, eq), true) == name)
            return eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string cookie_value(const HttpRequest& request, std::string_view name)
{
    // Walks from the first Cookie field for as long as the fields after it are Cookie fields too.
    // Within each field, pairs are split on ';' and their leading spaces dropped. Names are
    // compared as sent, not decoded, and one pair of surrounding quotes is taken off the value:
    // vantrel_token="ab" gives ab.
    for (auto it = request.find(http::field::cookie); it != request.end() && it->name() == http::field::cookie; ++it) {
        std::string_view rest(it->value().data(), it->value().size());
        while (!rest.empty()) {
            auto semi = rest.find(';');
            std::string_view pair = rest.substr(0, semi);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            auto eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
                std::string_view value = pair.substr(eq + 1);
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                return std::string(value);
            }
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    return {};
}

bool token_ok(const HttpRequest& request, const Options& options)
{
    // On loopback a token may be short: the Host check still keeps other sites' names out.
    if (options.token.empty() || options.address.loopback()) {
        // A request with no Host field is refused before its absent value could be judged as a
        // name.
        if (request.find(http::field::host) == request.end() || !host_is_local_name(header(request, http::field::host)))
            return false;
        // Without a token the Host check is the whole test; on loopback with a token it is only
        // the first of two.
        if (options.token.empty()) return true;
    }
    // The query is read first, then the cookie; a match in either one lets the request through.
    const std::string_view target(request.target().data(), request.target().size());
    return same_token(query_value(target, "token"), options.token) ||
           same_token(cookie_value(request, "vantrel_token"), options.token);
}

bool same_origin(const HttpRequest& request)
{
    if (request.find(http::field::origin) == request.end()) return true;
    if (request.find(http::field::host) == request.end()) return false;
    const std::string origin = header(request, http::field::origin);
    auto scheme = origin.find("://");
    if (scheme == std::string::npos) return false;
    return origin.substr(scheme + 3) == header(request, http::field::host);
}

}  // namespace vweb
