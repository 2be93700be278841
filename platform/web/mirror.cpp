// The model mirrored to the pages: the snapshot on connect, then every change, strip blocks thinned and paced.
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"
#include "platform/web/page_session.h"
#include "platform/web/server_state.h"
#include "platform/web/thinning.h"

using nlohmann::json;

namespace vweb {

namespace {

std::string text_of(const json& m) { return m.dump(-1, ' ', false, json::error_handler_t::replace); }

// Snapshots go out with their strip charts thinned to the pixel columns.
json adapt_strip(int panel, int ctrl, std::int64_t first_scan, const std::vector<std::vector<double>>& values)
{
    int pps = 100, width = 300;
    GetCtrlAttribute(panel, ctrl, ATTR_POINTS_PER_SCREEN, &pps);
    GetCtrlAttribute(panel, ctrl, ATTR_WIDTH, &width);
    return strip_block_json(first_scan, values, scans_per_column(pps, width), pps);
}

json adapt(const json& m)
{
    if (m["type"] != "snapshot") return m;
    json s = m;
    for (auto& p : s["panels"]) {
        for (auto& c : p["controls"]) {
            if (!c.contains("trace_points") || c["style"] != CTRL_STRIP_CHART) continue;
            auto traces = c["trace_points"].get<std::vector<std::vector<double>>>();
            std::size_t held = traces.empty() ? 0 : traces.front().size();
            std::int64_t scans = c["graph"]["scans"].get<std::int64_t>();
            c["strip_data"] = adapt_strip(p["handle"], c["id"], scans - static_cast<std::int64_t>(held), traces);
            c.erase("trace_points");
        }
    }
    return s;
}

}  // namespace

void Server::State::subscribe_on_ui_thread()
{
    std::weak_ptr<State> weak = weak_from_this();
    vui::post_task([weak] {
        auto self = weak.lock();
        if (!self || self->subscription) return;
        self->subscription = vui::subscribe_view([self](const json& m) { self->broadcast(m); },
                                                 [self](const vui::StripAppend& b) { self->broadcast_strip(b); },
                                                 [self] { return self->ready_pages.load() > 0; });
        // A window that could not be loaded is named on the pages, not only on stderr.
        vui::set_load_error_listener([weak](const std::string& error) {
            if (auto me = weak.lock()) me->broadcast(json{{"type", "load_error"}, {"error", error}});
        });
    });
}

void Server::State::send_snapshot(int id)
{
    std::weak_ptr<State> weak = weak_from_this();
    vui::post_task([weak, id] {
        auto self = weak.lock();
        if (!self) return;
        json snap = adapt(vui::snapshot());
        snap["load_errors"] = vui::load_errors();
        snap["title"] = self->options.title;
        auto text = std::make_shared<const std::string>(text_of(snap));
        std::lock_guard lock(self->mutex);
        auto it = self->pages.find(id);
        if (it == self->pages.end() || !it->second.session) return;
        it->second.session->outbox().push(std::move(text));
        if (!it->second.ready) ++self->ready_pages;
        it->second.ready = true;
    });
}

// A strip block goes out as a binary frame of its min/max columns, thinned once from the program's own
// values; each page gets it paced to its own frames.
void Server::State::broadcast_strip(const vui::StripAppend& b)
{
    int pps = 100, width = 300;
    GetCtrlAttribute(b.panel, b.ctrl, ATTR_POINTS_PER_SCREEN, &pps);
    GetCtrlAttribute(b.panel, b.ctrl, ATTR_WIDTH, &width);
    const int bucket = scans_per_column(pps, width);
    std::int64_t end_scan = 0;
    const auto thin = thin_append(b, bucket, pps, end_scan);
    std::lock_guard lock(mutex);
    for (auto& [id, page] : pages)
        if (page.ready) page.session->outbox().offer_strip(b.panel, b.ctrl, b.first_scan, end_scan, bucket, pps, thin);
}

void Server::State::broadcast(const json& m)
{
    {
        std::lock_guard lock(mutex);
        bool anyone = false;
        for (auto& [id, page] : pages) anyone = anyone || page.ready;
        if (!anyone) return;  // nobody watches: no thinning, no text
    }
    const std::string& type = m["type"].get_ref<const std::string&>();
    // Only a snapshot is adapted: every other message is dumped as it is, without a copy.
    auto text = std::make_shared<const std::string>(type == "snapshot" ? text_of(adapt(m)) : text_of(m));
    // A document opens once, on the user's page (on every page while nobody has acted yet).
    const bool only_user = type == "document";
    std::lock_guard lock(mutex);
    // Strip data held for a chart that is cleared or gone is never sent after it.
    if (type == "strip_clear" || type == "ctrl_gone" || type == "panel_gone" || type == "reset") {
        const int panel = type == "reset" ? -1 : m.value(type == "panel_gone" ? "handle" : "panel", -1);
        const int ctrl = type == "strip_clear" || type == "ctrl_gone" ? m.value("id", -1) : -1;
        for (auto& [id, page] : pages)
            if (page.session) page.session->outbox().forget_strips(panel, ctrl);
    }
    for (auto& [id, page] : pages)
        if (page.ready && (!only_user || user == 0 || user == id)) page.session->outbox().push(text);
}

}  // namespace vweb
