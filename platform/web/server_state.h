// The running server's shared state: options, the network thread, the pages and the work they wait on (internal).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "platform/ui/view.h"
#include "platform/web/answers.h"
#include "platform/web/connections.h"
#include "platform/web/descriptor_budget.h"
#include "platform/web/server.h"

namespace vweb {

class PageSession;

// Every open page costs a socket and its queue. Pages are bounded per address and in all.
constexpr int kMaxPages = 32;
constexpr int kMaxPagesPerAddress = 16;
// HTTP connections waiting on their client (a kept-alive one waiting for its next request, one that sent nothing):
// beyond these one is shut, strangers first (connections.h). An answer going out is never cut for them; answers
// have bounds of their own (answers.h).
constexpr int kMaxUnfinished = 24;
constexpr int kMaxUnfinishedPerAddress = 16;
// Strangers in their young life count only against this, in all: a flood reopening what is shut then holds its
// connections for their young life instead of turning over a browser's socket opened ahead. Each takes a
// descriptor and up to a request head's bound of memory (8 MB for all); the programs raise their descriptor limit
// at start so that a flood leaves room for the tables, traces and the board.
constexpr int kMaxYoungStrangers = 4096;
std::int64_t steady_ms();

struct Server::State : std::enable_shared_from_this<Server::State> {
    Options options;
    std::atomic<int> port{0};
    std::atomic<bool> stopping{false};
    // Network thread only, sized at start from the descriptor limit.
    ServerSizes sizes = server_sizes(descriptor_limit());
    ConnectionBounds bounds{sizes.unfinished_per_address, sizes.unfinished, sizes.young};
    AnswerBounds answers{sizes.answers_per_address, sizes.answers};
    std::uint64_t next_connection = 1;
    int http_sessions = 0;  // alive: each may hold its socket (and, answering, a file: counted by `answers`)
    // Whether the server's own descriptors leave room for one more connection.
    bool room_for_connection() const { return http_sessions + answers.in_progress() < sizes.connections; }
    std::atomic<std::size_t> queued_in_all{0};  // waiting for every page's writer

    // --- the work waiting for the UI thread (page_messages.cpp) ---
    std::atomic<int> pending_actions{0};
    std::atomic<std::size_t> pending_action_bytes{0};
    std::atomic<int> peak_actions{0};
    std::atomic<std::size_t> peak_action_bytes{0};
    std::atomic<std::uint64_t> drains{0};  // times the pending actions ran out

    // --- the pages (pages.cpp), guarded by `mutex` ---
    // Open WebSocket connections, from the handshake until they end (an evicted page counts until it has gone).
    struct Page {
        std::string address;
        std::uint64_t order = 0;
        std::shared_ptr<PageSession> session;  // once its handshake is done
        bool ready = false;    // its snapshot is queued: changes follow it
        bool evicted = false;
        bool seated = false;   // the operating page come back
    };
    std::mutex mutex;
    std::condition_variable pages_gone;
    std::map<int, Page> pages;
    int next_page = 1;
    std::uint64_t next_order = 0;
    int user = 0;  // the page that acts; 0 until one does
    // The operating page's seat: a secret only it was told. When that page goes, its
    // place is kept until `seat_kept_until_ms` for a page that shows the seat (its reload).
    std::string seat;
    std::string seat_address;
    std::int64_t seat_kept_until_ms = 0;
    bool seat_kept() const;

    // UI thread only.
    int subscription = 0;
    // Pages whose snapshot is queued: while none, the UI builds no change for us.
    std::atomic<int> ready_pages{0};

    // --- the network thread; `io` is declared (almost) last: what it holds goes before the rest ---
    std::thread network;
    std::optional<boost::asio::ip::tcp::acceptor> acceptor;
    std::optional<boost::asio::io_context> io;
    // The heap a page's buffers took is given back a while after pages went (network thread only); a timer
    // of `io`'s, reset before it.
    std::optional<boost::asio::steady_timer> heap_return;

    // listener.cpp
    bool listen(std::string& error);
    void accept();
    void accept_after(std::chrono::steady_clock::duration wait);
    void retry_accept();
    void take(boost::asio::ip::tcp::socket socket);
    // server.cpp: the network thread's loop; an exception out of a handler costs only its connection.
    void run_network();

    // pages.cpp: admission, the seat, a page's start and end.
    int admit_page(const std::string& address, const std::string& shown_seat);  // 0: refused for now
    void page_ready(int id, const std::shared_ptr<PageSession>& session);
    void page_gone(int id);
    void give_back_heap_soon();
    // A page's session when it is still there (and, with `ready`, has its snapshot).
    std::shared_ptr<PageSession> page_session(int id, bool ready = false);

    // mirror.cpp: the model's snapshot and changes to every page.
    void subscribe_on_ui_thread();
    void send_snapshot(int id);
    void broadcast(const nlohmann::json& m);
    void broadcast_strip(const vui::StripAppend& b);

    // page_messages.cpp: what pages say, into the UI thread's queue.
    void on_message(PageSession& page, std::string_view text);
    void reply(PageSession& page, const nlohmann::json& m);
    bool operates(int id);
    bool take_queue_place(PageSession& page, std::size_t bytes, bool operating);
    void action_done(std::size_t bytes);
    void on_ui_thread_then_reply(int id, std::size_t bytes, std::function<nlohmann::json()> answer);

    // Document roots: without fixed ones the current directory (the working directory once start-up has
    // settled it) and the program directory, read at each request. File popups list the archive directory too.
    std::vector<std::string> document_roots() const;
    std::vector<std::string> listing_roots() const;
};

}  // namespace vweb
