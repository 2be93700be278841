// Running a connection's handler so that an exception out of it ends that connection only, and is said on stderr.
#pragma once

#include <exception>
#include <string>

namespace vweb {

// Says which connection ended on what, and that the program goes on.
void log_connection_fault(const std::string& address, const char* what) noexcept;

// Tests: from now on every guarded handler of connections from `address` throws before its work, as a fault in
// its handling would ("" for none).
void fail_handlers_of_for_test(const std::string& address);
// Throws when handlers of `address` are made to fail.
void injected_handler_fault(const std::string& address);

// Runs `body`; when it throws, says so and runs `end` (which ends the connection).
template <class Body, class End>
void guarded(const std::string& address, Body&& body, End&& end) noexcept
{
    try {
        injected_handler_fault(address);
        body();
        return;
    } catch (const std::exception& e) {
        log_connection_fault(address, e.what());
    } catch (...) {
        log_connection_fault(address, "an unknown error");
    }
    try {
        end();
    } catch (...) {
        log_connection_fault(address, "an error while it was ended");
    }
}

}  // namespace vweb
