// The browser view's server under hostile clients: memory after bursts of page traffic, of requests (bodies,
// trailers and heads over the bounds among them, heads of short lines 5 s after) and message fuzzing as a ratio to
// idle, over huge frames, floods
// of actions and listings and pages that never read; page-load time with half-open, idle (from 12 addresses),
// kept-alive and never-reading connections; the UI's longest turn while a page that does not read is sent away.
// Prints its figures, never fails. Cases named as arguments run alone (e.g. `page_traffic fuzzing`). The page
// load in Chromium under the floods: web_flood_bench.mjs (`ninja bench_web_flood`).
#include <poll.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/sys/heap.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"
#include "platform/web/server.h"
#include "tests/web/raw_client.h"

namespace {

double resident_mb()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident * ::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The highest resident size so far (VmHWM).
double peak_mb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long long kb = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kb;
            break;
        }
    }
    return static_cast<double>(kb) / 1024;
}

// The peak (VmHWM) starts again from what the process holds now.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Pumps the UI thread until the resident size has not fallen for a while (longer than the server waits after
// pages went before it gives the free heap back) or a bound passed; the resident size then, and the seconds taken.
std::pair<double, double> settled_mb()
{
    const double start = vsys::clock_seconds();
    double low = resident_mb(), low_since = start;
    for (;;) {
        vui::pump_once();
        vsys::sleep_seconds(0.05);
        const double now = vsys::clock_seconds(), mb = resident_mb();
        if (mb < low - 0.5) {
            low = mb;
            low_since = now;
        }
        if (now - low_since > 2.5 || now - start > 10) return {mb, now - start};
    }
}

// A page's WebSocket, retried while the server has not yet let go of the pages before it (its bound of pages).
std::unique_ptr<vtest::RawPage> page_when_accepted(int port, const char* source)
{
    const double until = vsys::clock_seconds() + 5;
    for (;;) {
        auto page = std::make_unique<vtest::RawPage>(port, source);
        if (page->accepted() || vsys::clock_seconds() > until) return page;
        vsys::sleep_seconds(0.01);
    }
}

// Runs `work(i)` for i < n on threads of their own while the UI thread takes what the pages asked.
void on_threads_pumping(int n, const std::function<void(int)>& work)
{
    std::atomic<int> left{n};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            work(i);
            --left;
        });
    while (left > 0) vui::pump_once();
    for (auto& t : threads) t.join();
}

void print_against_idle(const char* label, double idle, double peak, std::pair<double, double> after)
{
    std::printf("%s: idle %.1f MB, peak %.1f MB (%.1fx idle), %.1f MB once they closed and free heap went back "
                "(%.1fx idle, settled in %.1f s)\n",
                label, idle, peak, peak / idle, after.first, after.first / idle, after.second);
}

// Bursts of page traffic: 128 pages, the server's bound of pages at a time, each sending three messages just under
// the bound of one message (a text control's value), reading the answers, then closing.
void page_traffic(int port, int panel, int text, double idle)
{
    constexpr int kPages = 128, kAtOnce = 32, kMessages = 3;
    const std::string message = vtest::frame(
        0x1, nlohmann::json{{"op", "set"}, {"panel", panel}, {"ctrl", text}, {"value", std::string((1 << 20) - 1024, 'x')}}.dump());
    reset_peak();
    std::atomic<int> refused{0};
    for (int burst = 0; burst < kPages / kAtOnce; ++burst) {
        on_threads_pumping(kAtOnce, [&](int i) {
            // Two addresses: the server's bound of pages from one address is half of them.
            auto page = page_when_accepted(port, i % 2 ? "127.0.0.2" : "127.0.0.3");
            if (!page->accepted()) {
                ++refused;
                return;
            }
            for (int m = 0; m < kMessages; ++m) page->send(message);
            // A bad message last is answered once the server has read everything before it.
            page->send(vtest::frame(0x1, "[]"));
            int opcode = 0;
            std::string payload;
            while (page->next(opcode, payload) && payload.find("not a JSON object") == std::string::npos) {}
        });
    }
    const double peak = peak_mb();
    char label[160];
    std::snprintf(label, sizeof label, "page traffic, %d pages (%d at a time, %d refused) x %d messages of 1 MB less 1 kB",
                  kPages, kAtOnce, refused.load(), kMessages);
    print_against_idle(label, idle, peak, settled_mb());
}

// Bursts of requests on fresh connections, 8 clients at a time: a page's file, a chunked body with large trailers,
// a chunk extension of 1 MB, a body of 1 MB and a head over its bound, each read to its answer.
void request_bursts(int port, double idle)
{
    constexpr int kClients = 8, kEach = 250;
    const std::string chunked = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string trailers = chunked + "1\r\nx\r\n0\r\n";
    for (int i = 0; i < 16; ++i) trailers += "X-" + std::to_string(i) + ": " + std::string(60000, 'v') + "\r\n";
    const std::vector<std::string> requests = {
        "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        trailers + "\r\n",
        chunked + "1;" + std::string(1 << 20, 'e') + "\r\nx\r\n0\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b'),
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-H: " + std::string(64 << 10, 'h') + "\r\n\r\n",
    };
    reset_peak();
    std::atomic<int> answered{0};
    on_threads_pumping(kClients, [&](int c) {
        char sink[65536];
        for (int i = 0; i < kEach; ++i) {
            int fd = vtest::connect_from(port, c % 2 ? "127.0.0.5" : "127.0.0.6");
            if (fd < 0) continue;
            vtest::send_while_taken(fd, requests[static_cast<std::size_t>(i) % requests.size()], 1000);
            ::shutdown(fd, SHUT_WR);
            ssize_t n = 0, got = 0;
            while ((n = ::recv(fd, sink, sizeof sink, 0)) > 0) got += n;
            answered += got > 0;
            ::close(fd);
        }
    });
    const double peak = peak_mb();
    char label[160];
    std::snprintf(label, sizeof label, "request bursts, %d requests on fresh connections (%d answered), 4 in 5 refused",
                  kClients * kEach, answered.load());
    print_against_idle(label, idle, peak, settled_mb());
}

// Heads of short lines (`abc:`) past the bound, 4 MB on each of 4 connections at once, written in pieces that end
// 2 bytes into a line, each read on its own: memory at the peak and 5 s after the burst, against idle and against
// just before the burst. Run with VANTREL_BENCH_TOKEN set, the server wants a token the clients do not send.
void short_head_lines(int port, double idle)
{
    constexpr int kClients = 4;
    const double before = resident_mb();
    // Whole lines after a first piece that ends 2 bytes into one, each less than the server's first room.
    constexpr std::size_t kPiece = 6 * 300;
    // The clients' own bytes are let go before the server's memory is read again.
    auto owned = std::make_unique<std::string>("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    std::string& head = *owned;
    while (head.size() < (std::size_t(4) << 20)) head += "abc:\r\n";
    const double with_clients = resident_mb();
    reset_peak();
    std::atomic<int> refused{0}, answered_otherwise{0};
    std::atomic<std::size_t> sent{0};
    on_threads_pumping(kClients, [&](int c) {
        int fd = vtest::connect_from(port, c % 2 ? "127.0.0.7" : "127.0.0.8");
        if (fd < 0) return;
        const std::size_t first = head.find("abc:") + 6 * 200 + 2;
        for (std::size_t at = 0; at < head.size();) {
            const std::size_t piece = at == 0 ? first : std::min(kPiece, head.size() - at);
            const ssize_t n = ::send(fd, head.data() + at, piece, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
            sent += static_cast<std::size_t>(n);
            // Each piece read on its own, as a client timing its writes gets it.
            vsys::sleep_seconds(0.001);
        }
        ::shutdown(fd, SHUT_WR);
        char answer[64] = "";
        if (::recv(fd, answer, sizeof answer - 1, 0) > 12 && std::string(answer + 9, 3) == "431") ++refused;
        else ++answered_otherwise;
        ::close(fd);
    });
    const double peak = peak_mb() - (with_clients - idle);
    owned.reset();
    const double until = vsys::clock_seconds() + 5;
    while (vsys::clock_seconds() < until) {
        vui::pump_once();
        vsys::sleep_seconds(0.05);
    }
    std::printf("short head lines%s, %d connections of 4 MB at once (%d refused 431, %d not, %.1f MB taken by the sockets): "
                "idle %.1f MB, %.1f MB before the burst, peak %.1f MB less the clients' bytes (%.1fx idle), %.1f MB 5 s "
                "after the burst\n",
                std::getenv("VANTREL_BENCH_TOKEN") ? " without the token the server wants" : "", kClients, refused.load(),
                answered_otherwise.load(), static_cast<double>(sent.load()) / (1 << 20), idle, before, peak, peak / idle,
                resident_mb());
}

// Random malformed frames from a few pages, each page coming back when the server sent it away: bad UTF-8,
// cut or deep JSON, unknown ops, frames over the bound, stray continuations, long control frames, binary frames.
void fuzzing(int port, double idle)
{
    constexpr int kPages = 4, kFrames = 400;
    reset_peak();
    std::atomic<int> sent{0}, sent_away{0};
    on_threads_pumping(kPages, [&](int i) {
        std::mt19937 random(1234u + static_cast<unsigned>(i));
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto page = page_when_accepted(port, "127.0.0.4");
        char sink[65536];
        for (int f = 0; f < kFrames; ++f) {
            const std::size_t size = static_cast<std::size_t>(pick(4) == 0 ? (1 << 20) - pick(4096) : pick(4096));
            std::string payload;
            std::string bytes;
            switch (pick(8)) {
            case 0:  // not UTF-8
                for (std::size_t b = 0; b < size; ++b) payload += static_cast<char>(random());
                bytes = vtest::frame(0x1, payload);
                break;
            case 1:  // a message cut short
                payload = R"({"op":"set","panel":1,"ctrl":1,"value":")" + std::string(size, 'y');
                bytes = vtest::frame(0x1, payload);
                break;
            case 2:  // too deep
                payload = std::string(size / 2, '[') + std::string(size / 2, ']');
                bytes = vtest::frame(0x1, payload);
                break;
            case 3:  // an op that is none, with many values
                payload = R"({"op":"nothing","v":[)";
                for (std::size_t v = 0; v < size / 2; ++v) payload += v ? ",1" : "1";
                payload += "]}";
                bytes = vtest::frame(0x1, payload);
                break;
            case 4:  // over the bound: only its head and a part are sent
                bytes = vtest::frame_header(0x1, (1u << 20) + 1 + size) + std::string(size, 'z');
                break;
            case 5:  // a continuation with nothing before it
                bytes = vtest::frame(0x0, std::string(size, 'c'));
                break;
            case 6:  // a control frame longer than one may be
                bytes = vtest::frame(0x9, std::string(126 + size % 1000, 'p'));
                break;
            default:  // a binary frame
                bytes = vtest::frame(0x2, std::string(size, 'b'));
                break;
            }
            vtest::send_while_taken(page->fd(), bytes, 200);
            ++sent;
            // Answers read; a page sent away comes back.
            ssize_t n = 0;
            while ((n = ::recv(page->fd(), sink, sizeof sink, MSG_DONTWAIT)) > 0) {}
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || !page->accepted()) {
                ++sent_away;
                page = page_when_accepted(port, "127.0.0.4");
            }
        }
    });
    const double peak = peak_mb();
    char label[160];
    std::snprintf(label, sizeof label, "message fuzzing, %d pages x %d malformed frames (%d pages sent away)", kPages,
                  kFrames, sent_away.load());
    print_against_idle(label, idle, peak, settled_mb());
}

void huge_frames(int port)
{
    double before = resident_mb();
    std::vector<std::unique_ptr<vtest::RawPage>> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(std::make_unique<vtest::RawPage>(port));
        pages.back()->send(vtest::frame_header(0x1, 600ull << 20));
    }
    const std::string chunk(1 << 20, 'x');
    int sent_mb = 0;
    for (auto& p : pages)
        for (int mb = 0; mb < 600 && p->send(chunk); ++mb) ++sent_mb;
    for (auto& p : pages) p->until_ended();
    std::printf("three 600 MB frames at once: %d MB taken before the close, memory %+.1f MB (peak %.1f MB)\n", sent_mb,
                resident_mb() - before, peak_mb());
}

// A million actions, with the UI thread taking them as they come (`busy` false) or busy elsewhere meanwhile.
void flood(int port, int panel, int button, bool busy)
{
    vtest::RawPage page(port);
    double before = resident_mb();
    constexpr int kFlood = 1000000, kBatch = 10000;
    std::string press = vtest::frame(0x1, nlohmann::json{{"op", "press"}, {"panel", panel}, {"ctrl", button}}.dump());
    std::string batch;
    for (int i = 0; i < kBatch; ++i) batch += press;
    for (int sent = 0; sent < kFlood; sent += kBatch) {
        page.send(batch);
        if (!busy) vui::pump_once();
    }
    // Read to the end: a bad message last is answered once the server has read everything before it.
    page.send(vtest::frame(0x1, "[]"));
    int opcode = 0;
    std::string payload;
    while (page.next(opcode, payload) && payload.find("not a JSON object") == std::string::npos) {}
    double during = resident_mb();
    double until = vsys::clock_seconds() + 2;
    while (vsys::clock_seconds() < until) vui::pump_once();
    std::printf("flood of %d actions (UI thread %s): memory %+.1f MB at its height, %+.1f MB once drained (peak %.1f MB)\n",
                kFlood, busy ? "busy" : "taking them", during - before, resident_mb() - before, peak_mb());
}

// A fresh page load of three files: seconds, or -1 when one of them did not come.
double load_page(int port)
{
    double start = vsys::clock_seconds();
    for (const char* target : {"/", "/app.js", "/style.css"}) {
        int fd = vtest::connect_from(port);
        vtest::send_all(fd, std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        char buf[4096];
        ssize_t n = 0, got = 0;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got += n;
        ::close(fd);
        if (got == 0) return -1;
    }
    return vsys::clock_seconds() - start;
}

// The median and the worst of page loads, as one line.
void print_loads(const char* after, std::vector<double> times, const char* note = "")
{
    std::sort(times.begin(), times.end());
    std::printf("page load (3 files) %s: median %.3f s, worst %.3f s%s\n", after, times[times.size() / 2],
                times.back(), note);
}

std::vector<double> five_loads(int port)
{
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) times.push_back(load_page(port));
    return times;
}

// Messages sent by a page until the server stops taking them for a second.
void send_until_held(vtest::RawPage& page, const std::string& bytes)
{
    vtest::send_while_taken(page.fd(), bytes, 1000);
}

void flood_of_big_messages(int port, int panel, int button)
{
    const std::string big((1 << 20) - 1024, 'x');  // within the bound of one message
    struct Case {
        const char* label;
        std::string message;
        int count;
    } cases[] = {
        {"600 set actions of 1 MB", nlohmann::json{{"op", "set"}, {"panel", panel}, {"ctrl", button}, {"value", big}}.dump(), 600},
        {"400 listings of a 1 MB folder name", nlohmann::json{{"op", "list_dir"}, {"popup", 1}, {"dir", big}}.dump(), 400},
    };
    for (const auto& c : cases) {
        vtest::RawPage page(port);
        double before = resident_mb();
        const std::string one = vtest::frame(0x1, c.message);
        for (int i = 0; i < c.count; ++i) page.send(one);  // the UI thread is busy meanwhile
        page.send(vtest::frame(0x1, "[]"));
        int opcode = 0;
        std::string payload;
        while (page.next(opcode, payload) && payload.find("not a JSON object") == std::string::npos) {}
        double during = resident_mb();
        double until = vsys::clock_seconds() + 2;
        char sink[65536];
        while (vsys::clock_seconds() < until) {
            vui::pump_once();
            while (::recv(page.fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {}
        }
        std::printf("%s (UI thread busy): memory %+.1f MB at its height, %+.1f MB once drained (peak %.1f MB)\n",
                    c.label, during - before, resident_mb() - before, peak_mb());
    }
}

void pages_that_never_read(int port, double idle)
{
    std::vector<std::unique_ptr<vtest::RawPage>> pages;
    std::string bad;
    for (int i = 0; i < (4 << 20); ++i) bad += vtest::frame(0x1, "[]");
    for (int i = 0; i < 8; ++i) {
        pages.push_back(std::make_unique<vtest::RawPage>(port, "127.0.0.1", 4096));
        send_until_held(*pages.back(), bad);
    }
    std::string().swap(bad);  // the test's own 32 MB, outside the figures
    const double during = resident_mb();
    pages.clear();
    const double until = vsys::clock_seconds() + 2;
    while (vsys::clock_seconds() < until) vui::pump_once();
    std::printf("8 pages sending bad messages, never reading: %.1f MB resident at its height, %.1f MB once they closed "
                "(%.1f MB idle; peak %.1f MB)\n",
                during, resident_mb(), idle, peak_mb());
}

void kept_alive_slow_clients(int port)
{
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        int fd = vtest::connect_from(port);
        vtest::send_all(fd, "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        char buf[65536];
        ::recv(fd, buf, sizeof buf, 0);
        vtest::send_all(fd, "GET / HTTP/1.1\r\nHost: 12");
        slow.push_back(fd);
    }
    print_loads("after 300 kept-alive connections halfway through a second request", five_loads(port));
    for (int fd : slow) ::close(fd);
}

void never_reading_documents(int port)
{
    std::vector<int> readers;
    for (int i = 0; i < 150; ++i) {
        int fd = vtest::connect_from(port, "127.0.0.1", 4096);
        vtest::send_all(fd, "GET /doc?path=big.dat HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        readers.push_back(fd);
    }
    print_loads("with 150 clients not reading a 50 MB document", five_loads(port), " (-1: failed)");
    for (int fd : readers) ::close(fd);
}

void eviction_turn(int port, int panel, int text)
{
    std::vector<std::unique_ptr<vtest::RawPage>> deaf;
    for (int i = 0; i < 16; ++i) deaf.push_back(std::make_unique<vtest::RawPage>(port, "127.0.0.1", 4096));
    for (int i = 0; i < 20; ++i) vui::pump_once();
    std::string bad;
    for (int i = 0; i < (4 << 20); ++i) bad += vtest::frame(0x1, "[]");
    send_until_held(*deaf.front(), bad);
    std::thread newcomer([port] { vtest::RawPage p(port); });
    double longest = 0;
    for (int turn = 0; turn < 50; ++turn) {
        SetCtrlVal(panel, text, turn % 2 ? "a" : "b");
        double start = vsys::clock_seconds();
        vui::pump_once();
        longest = std::max(longest, vsys::clock_seconds() - start);
        vsys::sleep_seconds(0.02);
    }
    newcomer.join();
    std::printf("longest UI turn while a page that does not read is asked to leave: %.3f s\n", longest);
}

void page_load(int port)
{
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        std::vector<int> half_open;
        for (int i = 0; i < 400; ++i) {
            int fd = vtest::connect_from(port);
            vtest::send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            half_open.push_back(fd);
        }
        times.push_back(load_page(port));
        for (int fd : half_open) ::close(fd);
    }
    print_loads("with 400 half-open connections", times, " (-1: failed)");
    times.clear();
    for (int round = 0; round < 5; ++round) {
        std::vector<int> idle;
        for (int i = 0; i < 400; ++i) {
            const std::string source = "127.0.0." + std::to_string(2 + i % 12);
            idle.push_back(vtest::connect_from(port, source.c_str()));
        }
        times.push_back(load_page(port));
        for (int fd : idle) ::close(fd);
    }
    print_loads("with 400 idle connections from 12 other addresses", times, " (-1: failed)");
}

}  // namespace

int main(int argc, char** argv)
{
    // The heap as the programs set it at start-up; VANTREL_BENCH_HEAP=default leaves glibc's own.
    const char* heap = std::getenv("VANTREL_BENCH_HEAP");
    if (!heap || std::string(heap) != "default") vsys::set_up_heap();
    int panel = NewPanel(0, "Main", 10, 10, 400, 600);
    int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Go", 10, 10);
    int text = NewCtrl(panel, CTRL_STRING, "Text", 40, 10);
    DisplayPanel(panel);
    char docs_template[] = "/tmp/vantrel-bench-XXXXXX";
    const std::string docs = ::mkdtemp(docs_template) ? docs_template : "/tmp";
    {
        std::ofstream big(docs + "/big.dat", std::ios::binary);
        const std::string mb(1 << 20, 'x');
        for (int i = 0; i < 50; ++i) big << mb;
    }
    vweb::Options o;
    o.address = *vweb::parse_listen_address("127.0.0.1:0");
    o.web_root = VANTREL_WEB_DIR;
    o.document_roots = {docs};
    if (const char* token = std::getenv("VANTREL_BENCH_TOKEN")) o.token = token;
    std::string error;
    auto server = vweb::Server::start(o, error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    vui::pump_once();
    const double idle = resident_mb();
    std::printf("start: %.1f MB resident\n", idle);
    const int port = server->port();
    // Memory against idle first, while the process holds nothing of the other cases.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"page_traffic", [&] { page_traffic(port, panel, text, idle); }},
        {"request_bursts", [&] { request_bursts(port, idle); }},
        {"short_head_lines", [&] { short_head_lines(port, idle); }},
        {"fuzzing", [&] { fuzzing(port, idle); }},
        {"huge_frames", [&] { huge_frames(port); }},
        {"flood", [&] { flood(port, panel, button, false); }},
        {"busy_flood", [&] { flood(port, panel, button, true); }},
        {"page_load", [&] { page_load(port); }},
        {"big_messages", [&] { flood_of_big_messages(port, panel, button); }},
        {"never_read", [&] { pages_that_never_read(port, idle); }},
        {"kept_alive", [&] { kept_alive_slow_clients(port); }},
        {"never_reading_documents", [&] { never_reading_documents(port); }},
        {"eviction_turn", [&] { eviction_turn(port, panel, text); }},
    };
    for (const auto& [name, run] : cases)
        if (argc < 2 || std::find_if(argv + 1, argv + argc, [&](const char* a) { return std::string(a) == name; }) != argv + argc)
            run();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    return 0;
}
