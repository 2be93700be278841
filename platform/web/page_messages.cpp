// What a page says: each message checked, then acted on through the UI thread's queue, bounded in number and bytes.
#include <random>

#include "platform/sys/format.h"
#include "platform/sys/heap.h"
#include "platform/ui/ui_loop.h"
#include "platform/web/actions.h"
#include "platform/web/page_session.h"
#include "platform/web/server_state.h"

using nlohmann::json;

namespace vweb {

namespace {

// Actions waiting for the UI thread, from all pages: beyond these (in number or
// in the bytes of their messages) a page's action is refused, so a flood cannot pile up memory.
constexpr int kMaxPendingActions = 2000;
constexpr std::size_t kMaxPendingActionBytes = 8u << 20;
// Pages that do not operate (their folder listings and rows) may fill only this part of it:
// the rest is kept for the operating page's actions.
constexpr int kWatchersShareDivisor = 2;
// Memory held by a burst of actions beyond this is given back once they drain.
constexpr std::size_t kTrimAfterBytes = 1u << 20;
constexpr int kTrimAfterActions = 64;

// 128 bits no page can guess.
std::string new_seat()
{
    std::random_device random;
    std::string text;
    for (int i = 0; i < 4; ++i) text += vsys::strprintf("%08x", static_cast<unsigned>(random()));
    return text;
}

int int_field(const json& m, const char* name)
{
    return m.contains(name) && m[name].is_number_integer() ? m[name].get<int>() : 0;
}

std::string text_field(const json& m, const char* name)
{
    return m.contains(name) && m[name].is_string() ? m[name].get<std::string>() : std::string();
}

// A file popup's listing or new folder, for the open popup that asks (its limits are read on the UI thread).
json folder_answer(const json& m, bool make, const std::vector<std::string>& roots)
{
    const std::string dir = text_field(m, "dir");
    auto limits = vui::file_popup_limits(int_field(m, "popup"));
    json r = !limits ? json{{"dir", dir}, {"error", "No file dialog is open."}}
             : make  ? make_directory(dir, text_field(m, "name"), *limits, roots)
                     : list_directory(dir, *limits, roots);
    r["type"] = "dir_list";
    r["req"] = int_field(m, "req");
    return r;
}

}  // namespace

void Server::State::reply(PageSession& page, const json& m)
{
    page.outbox().push(std::make_shared<const std::string>(m.dump(-1, ' ', false, json::error_handler_t::replace)));
}

// Worked out on the UI thread after the changes before it; the answer goes to the page that asked, if still there.
void Server::State::on_ui_thread_then_reply(int id, std::size_t bytes, std::function<json()> answer)
{
    std::weak_ptr<State> weak = weak_from_this();
    vui::post_task([weak, id, bytes, answer = std::move(answer)] {
        auto self = weak.lock();
        if (!self) return;
        self->action_done(bytes);
        json r = answer();
        if (r.is_null()) return;
        if (auto page = self->page_session(id, true)) self->reply(*page, r);
    });
}

void Server::State::on_message(PageSession& page, std::string_view text)
{
    // A page's message is checked whole before anything acts on it: a bad one is answered, never fatal.
    std::string error;
    std::optional<json> read = read_message(text, error);
    if (!read) return reply(page, {{"type", "error"}, {"error", error}});
    json& m = *read;
    const std::string op = m["op"];
    const std::size_t size = text.size();
    if (op == "frame") return page.outbox().frame_drawn();
    if (op == "list_dir") {
        if (take_queue_place(page, size, operates(page.id())))
            on_ui_thread_then_reply(page.id(), size, [weak = weak_from_this(), m] {
                auto self = weak.lock();
                return self ? folder_answer(m, false, self->listing_roots()) : json();
            });
        return;
    }
    if (op == "rows") {
        const int panel = m["panel"].get<int>(), ctrl = m["ctrl"].get<int>();
        const std::size_t from = static_cast<std::size_t>(std::max(0, m["from"].get<int>()));
        const std::size_t to = static_cast<std::size_t>(std::max(0, m["to"].get<int>()));
        if (take_queue_place(page, size, operates(page.id())))
            on_ui_thread_then_reply(page.id(), size, [=] { return vui::list_rows(panel, ctrl, from, to); });
        return;
    }
    if (op != "make_dir" && !is_action(op)) return;  // "ping" and the like only keep the connection alive
    {
        // Acting (a new folder included, it changes the disk) is for the page that operates the program. The seat
        // goes only at a person's act: never at the size a page reports by itself after each snapshot and resize,
        // and never while it is kept for the page that held it (that page takes it back by showing it).
        std::lock_guard lock(mutex);
        const bool by_itself = op == "screen";
        if (user == 0 && !by_itself && !seat_kept()) {
            user = page.id();
            seat = new_seat();
            seat_kept_until_ms = 0;
            reply(page, {{"type", "seat"}, {"seat", seat}});
        }
        // While nobody operates nor has a seat kept, the program's window still fits the page that shows it.
        if (user != page.id() && (!by_itself || user != 0 || seat_kept()))
            return reply(page, {{"type", "role"}, {"user", false}});
    }
    if (!take_queue_place(page, size, true)) return;
    if (op == "make_dir") {
        on_ui_thread_then_reply(page.id(), size, [weak = weak_from_this(), m] {
            auto self = weak.lock();
            return self ? folder_answer(m, true, self->listing_roots()) : json();
        });
        return;
    }
    std::weak_ptr<State> weak = weak_from_this();
    vui::post_task([weak, m = std::move(m), size] {
        apply_action(m);
        if (auto self = weak.lock()) self->action_done(size);
    });
}

bool Server::State::operates(int id)
{
    std::lock_guard lock(mutex);
    return user == id;
}

// A place in the queue of work for the UI thread for a message of `bytes`; false (and the page told, once
// until the queue drains) when the queue is full, or for a page that does not operate, when the watchers' part is.
bool Server::State::take_queue_place(PageSession& page, std::size_t bytes, bool operating)
{
    const int divisor = operating ? 1 : kWatchersShareDivisor;
    int waiting = ++pending_actions;
    std::size_t held = pending_action_bytes += bytes;
    if (waiting > kMaxPendingActions / divisor || held > kMaxPendingActionBytes / divisor) {
        --pending_actions;
        pending_action_bytes -= bytes;
        // Said once until the queue has drained: a reply to each refused action would pile up instead.
        std::uint64_t drain = drains.load();
        if (std::exchange(page.told_busy, drain) != drain)
            reply(page, {{"type", "error"}, {"error", "Too many actions are waiting: the latest were not done."}});
        return false;
    }
    int peak = peak_actions.load();
    while (waiting > peak && !peak_actions.compare_exchange_weak(peak, waiting)) {}
    std::size_t peak_bytes = peak_action_bytes.load();
    while (held > peak_bytes && !peak_action_bytes.compare_exchange_weak(peak_bytes, held)) {}
    return true;
}

// UI thread. After a flood the queue's memory goes back to the system once it has drained.
void Server::State::action_done(std::size_t bytes)
{
    pending_action_bytes -= bytes;
    if (--pending_actions > 0) return;
    ++drains;
    bool many = peak_actions.exchange(0) > kTrimAfterActions;
    if (peak_action_bytes.exchange(0) > kTrimAfterBytes || many) vsys::give_back_heap_now();
}

}  // namespace vweb
