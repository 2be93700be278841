// What a request says about its sender: query and cookie values, the access token, the page's origin.
#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/web/server.h"

namespace vweb {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The path of a target, %-decoded ("/doc" of "/doc?path=x").
std::string target_path(std::string_view target);
// A value of the query, %-decoded ('+' is a space); empty when absent.
std::string query_value(std::string_view target, std::string_view name);
// A cookie's value; empty when absent.
std::string cookie_value(const HttpRequest& request, std::string_view name);

// Whether the request may reach the server: the Host check without a token or on loopback (other
// sites' names are kept out), the token as ?token=T or the cookie whenever there is one.
bool token_ok(const HttpRequest& request, const Options& options);
// A page from another site must not drive the program through the visitor's browser.
bool same_origin(const HttpRequest& request);

}  // namespace vweb
