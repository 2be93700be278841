// The server's life: options checked, listening, its one network thread, and an orderly stop that tells the pages.
#include "platform/web/server.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/ui_loop.h"
#include "platform/web/guarded.h"
#include "platform/web/page_session.h"
#include "platform/web/server_state.h"

namespace vweb {

namespace {

// Off this machine, a token must not be guessable in a few tries.
constexpr std::size_t kMinRemoteTokenLength = 16;

}  // namespace

std::unique_ptr<Server> Server::start(const Options& options, std::string& error)
{
    if (!options.address.loopback() && options.token.empty()) {
        error = "The browser view listens on " + options.address.host +
                ", which is not this machine only: give an access token with --token.";
        return nullptr;
    }
    if (!options.address.loopback() && options.token.size() < kMinRemoteTokenLength) {
        error = vsys::strprintf("The browser view listens on %s, which is not this machine only: its access token "
                                "needs at least %zu characters.",
                                options.address.host.c_str(), kMinRemoteTokenLength);
        return nullptr;
    }
    for (char c : options.token) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '~') {
            error = "The access token may hold only letters, digits and - _ . ~";
            return nullptr;
        }
    }
    if (!vsys::file_exists(vsys::path_join(options.web_root, "index.html"))) {
        error = "The browser view's files are missing in " + options.web_root + ".";
        return nullptr;
    }
    std::unique_ptr<Server> server(new Server());
    auto state = std::make_shared<State>();
    state->options = options;
    if (!state->listen(error)) return nullptr;
    state->accept();
    // Every connection is served by this one thread: none waits on a client, so none is held by one.
    state->network = std::thread([s = state.get()] { s->run_network(); });
    state->subscribe_on_ui_thread();
    server->state_ = state;
    return server;
}

Server::~Server()
{
    if (!state_) return;
    // Pages are told to close first: each answers at once, instead of noticing the end only when its
    // connection breaks. A page that does not answer delays the exit once by at most the grace.
    std::vector<std::shared_ptr<PageSession>> told;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [id, page] : state_->pages)
            if (page.session) told.push_back(page.session);
    }
    for (auto& page : told) page->go_away();
    told.clear();
    {
        std::unique_lock lock(state_->mutex);
        state_->pages_gone.wait_until(lock, std::chrono::steady_clock::now() + state_->options.close_grace, [&] {
            for (auto& [id, page] : state_->pages)
                if (page.session) return false;
            return true;
        });
    }
    state_->stopping = true;
    boost::asio::post(*state_->io, [s = state_.get()] {
        boost::system::error_code ec;
        s->acceptor->close(ec);
        s->io->stop();
    });
    state_->network.join();
    // The sessions go before the network's queue that holds the rest of them, their sockets with them.
    {
        std::lock_guard lock(state_->mutex);
        state_->pages.clear();
        state_->ready_pages = 0;
    }
    state_->acceptor.reset();
    state_->heap_return.reset();  // a timer of the network's: it goes before it
    state_->io.reset();
    if (state_->subscription) {
        vui::unsubscribe(state_->subscription);
        vui::set_load_error_listener(nullptr);
    }
}

void log_connection_fault(const std::string& address, const char* what) noexcept
{
    std::fprintf(stderr, "Vantrel: a browser connection from %s was ended on an error (%s); the program goes on.\n",
                 address.c_str(), what);
}

namespace {

std::atomic<bool> handler_fault_set{false};
std::mutex handler_fault_mutex;
std::string handler_fault_address;

}  // namespace

void fail_handlers_of_for_test(const std::string& address)
{
    std::lock_guard lock(handler_fault_mutex);
    handler_fault_address = address;
    handler_fault_set.store(!address.empty());
}

void injected_handler_fault(const std::string& address)
{
    if (!handler_fault_set.load()) return;
    std::lock_guard lock(handler_fault_mutex);
    if (address == handler_fault_address) throw std::runtime_error("a fault made for a test");
}

void Server::State::run_network()
{
    // The loop goes on after a handler throws: its connection has gone with it (the handler held it).
    for (;;) {
        try {
            io->run();
            return;
        } catch (const std::exception& e) {
            log_connection_fault("a client", e.what());
        } catch (...) {
            log_connection_fault("a client", "an unknown error");
        }
    }
}

int Server::port() const { return state_->port; }

int Server::page_count() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->pages.size());
}

std::string Server::url() const
{
    std::string u = state_->options.address.url(state_->port);
    if (!state_->options.token.empty()) u += "?token=" + state_->options.token;
    return u;
}

}  // namespace vweb
