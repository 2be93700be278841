// The open pages: who may come in, the operating page's seat kept for its reload, a page's start and end.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "platform/sys/confine.h"
#include "platform/sys/files.h"
#include "platform/sys/heap.h"
#include "platform/web/access.h"
#include "platform/web/guarded.h"
#include "platform/web/page_session.h"
#include "platform/web/server_state.h"

namespace vweb {

std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Server::State::seat_kept() const { return user == 0 && !seat.empty() && steady_ms() < seat_kept_until_ms; }

// Beyond the bounds a page that only watches is asked to leave: of the address itself when it is over its own bound,
// else the oldest of the address holding the most pages. The page that operates is never sent away. A newcomer
// from an address that holds no page gets in at once (pages reopening from elsewhere would take each place first),
// while the pages asked to leave go; meanwhile the pages stay within twice the bound.
int Server::State::admit_page(const std::string& address, const std::string& shown_seat)
{
    std::lock_guard lock(mutex);
    // The operating page's reload takes the place kept for it; while kept, no other page does.
    const bool kept = seat_kept();
    if (kept && same_token(shown_seat, seat)) {
        const int id = next_page++;
        pages[id] = {address, next_order++, nullptr, false, false, true};
        return id;
    }
    std::map<std::string, int> staying;  // pages not asked to leave, by address
    for (const auto& [id, page] : pages)
        if (!page.evicted) ++staying[page.address];
    int same = 0;
    for (const auto& [id, page] : pages) same += page.address == address;
    const int reserved = kept ? 1 : 0;
    const bool full = static_cast<int>(pages.size()) + reserved >= kMaxPages;
    if (!full && same + (kept && address == seat_address ? 1 : 0) < kMaxPagesPerAddress) {
        const int id = next_page++;
        pages[id] = {address, next_order++, nullptr, false, false, false};
        return id;
    }
    Page* leaving = nullptr;
    for (auto& [id, page] : pages) {
        if (page.evicted || !page.session || id == user) continue;
        if (!full && page.address != address) continue;
        if (!leaving || staying[page.address] > staying[leaving->address] ||
            (staying[page.address] == staying[leaving->address] && page.order < leaving->order))
            leaving = &page;
    }
    if (!leaving) return 0;
    leaving->evicted = true;
    leaving->session->ask_to_leave();
    if (full && staying[address] == 0 && static_cast<int>(pages.size()) < 2 * kMaxPages) {
        const int id = next_page++;
        pages[id] = {address, next_order++, nullptr, false, false, false};
        return id;
    }
    return 0;
}

void Server::State::page_ready(int id, const std::shared_ptr<PageSession>& session)
{
    std::lock_guard lock(mutex);
    auto it = pages.find(id);
    if (it == pages.end()) return;
    it->second.session = session;
    // Back in its seat: it operates again, unless another page took over meanwhile.
    if (it->second.seated && user == 0) {
        user = id;
        seat_kept_until_ms = 0;
    }
}

void Server::State::page_gone(int id)
{
    std::shared_ptr<PageSession> session;  // let go outside the lock
    {
        std::lock_guard lock(mutex);
        auto it = pages.find(id);
        if (it == pages.end()) return;
        if (it->second.ready) --ready_pages;
        session = std::move(it->second.session);
        if (user == id) {
            user = 0;
            seat_address = it->second.address;
            seat_kept_until_ms = steady_ms() + options.seat_kept.count();
        }
        pages.erase(it);
    }
    pages_gone.notify_all();
    give_back_heap_soon();
}

void Server::State::give_back_heap_soon()
{
    // Once the session's last holders let go; and a burst of pages going trims once.
    if (heap_return || !io) return;
    heap_return.emplace(*io, std::chrono::seconds(1));
    heap_return->async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        const auto self = weak.lock();
        if (ec || !self) return;
        guarded("the heap's return", [&] {
            self->heap_return.reset();
            vsys::give_back_heap_now();
        }, [] {});
    });
}

std::shared_ptr<PageSession> Server::State::page_session(int id, bool ready)
{
    std::lock_guard lock(mutex);
    auto it = pages.find(id);
    if (it == pages.end() || (ready && !it->second.ready)) return nullptr;
    return it->second.session;
}

std::vector<std::string> Server::State::document_roots() const
{
    if (!options.document_roots.empty()) return options.document_roots;
    std::error_code ec;
    return {std::filesystem::current_path(ec).string(), vsys::project_dir()};
}

std::vector<std::string> Server::State::listing_roots() const
{
    return options.document_roots.empty() ? vsys::allowed_roots() : options.document_roots;
}

}  // namespace vweb
