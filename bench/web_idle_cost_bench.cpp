// What clients that never finish a request cost the browser view's server: its CPU time, in its own process, while 400 wait.
//
// The server runs in a child process (nothing shares its CPU account); this process opens the connections, sends
// half of a request on each and, in the second case, reopens at once each one the server ends, so 400 always wait.
// Prints the server's share of one core for each case. Run by hand: build/bench/web_idle_cost_bench.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"
#include "platform/web/server.h"
#include "tests/web/raw_client.h"

namespace {

constexpr int kConnections = 400;
constexpr double kSeconds = 10.0;

// The child's user and system time so far, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // utime and stime are fields 14 and 15 of the line; 12 and 13 after the name.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int open_half(int port)
{
    int fd = vtest::connect_from(port);
    if (fd >= 0) vtest::send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    return fd;
}

// The server's share of a core over kSeconds while the connections wait; `renew`: each one ended is opened again.
void measure(pid_t server, int port, bool renew)
{
    double before = cpu_seconds(server);
    double start = vsys::clock_seconds();
    std::vector<int> waiting;
    for (int i = 0; i < kConnections; ++i) waiting.push_back(open_half(port));
    long reopened = 0;
    while (vsys::clock_seconds() - start < kSeconds) {
        vsys::sleep_seconds(0.01);
        if (!renew) continue;
        for (int& fd : waiting) {
            if (fd >= 0 && !vtest::ended_now(fd)) continue;
            if (fd >= 0) ::close(fd);
            fd = open_half(port);
            ++reopened;
        }
    }
    double used = cpu_seconds(server) - before;
    double elapsed = vsys::clock_seconds() - start;
    std::printf("%d half-open connections%s: server %.3f of a core over %.1f s (%ld opened, %.1f us of CPU each)\n",
                kConnections, renew ? ", each ended one opened again" : "", used / elapsed, elapsed,
                kConnections + reopened, 1e6 * used / static_cast<double>(kConnections + reopened));
    for (int fd : waiting)
        if (fd >= 0) ::close(fd);
}

}  // namespace

int main()
{
    char root_template[] = "/tmp/vantrel-idle-bench-XXXXXX";
    if (!::mkdtemp(root_template)) return 1;
    const std::string root = root_template;
    std::ofstream(root + "/index.html") << "<!doctype html><title>Vantrel</title>";
    int ports[2];
    if (::pipe(ports) != 0) return 1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ports[0]);
        NewPanel(0, "Main", 10, 10, 400, 600);
        vweb::Options o;
        o.address = *vweb::parse_listen_address("127.0.0.1:0");
        o.web_root = root;
        o.document_roots = {root};
        std::string error;
        auto server = vweb::Server::start(o, error);
        int port = server ? server->port() : 0;
        if (::write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
        if (!server) {
            std::fprintf(stderr, "%s\n", error.c_str());
            _exit(1);
        }
        // The UI loop as the program runs it, idle.
        for (;;) {
            vui::pump_once();
            vsys::sleep_seconds(0.01);
        }
    }
    ::close(ports[1]);
    int port = 0;
    if (::read(ports[0], &port, sizeof port) != sizeof port || port == 0) return 1;
    vsys::sleep_seconds(0.5);
    double idle_before = cpu_seconds(child);
    vsys::sleep_seconds(2.0);
    std::printf("idle: server %.3f of a core\n", (cpu_seconds(child) - idle_before) / 2.0);
    measure(child, port, false);
    measure(child, port, true);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::remove((root + "/index.html").c_str());
    ::rmdir(root.c_str());
    return 0;
}
