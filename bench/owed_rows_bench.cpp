// Start-up with rows kept for held tables: the time the start spends on them before the main window, then rows written
// a second and syncs a row as the ticks write them. `owed_rows_bench [rows]` (100000 unless told).
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/kept_rows_log.h"
#include "bench/scratch_dir.h"
#include "core/globals.h"
#include "core/owed_log.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "platform/sys/format.h"

namespace {
std::atomic<unsigned long> syncs{0};
}  // namespace

// Every sync this process asks for, counted on its way to the kernel.
extern "C" int fdatasync(int fd)
{
    ++syncs;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd)
{
    ++syncs;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    vbench::ScratchDir dir;
    vt_dir = dir.path();
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    check_tables(&hdbc);
    // A hold over a weekend: the result rows of many wafers, nine a wafer.
    const std::size_t log_bytes = vbench::write_kept_rows_log(dir.path(), rows, 1);
    if (log_bytes == 0) return 1;
    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    const auto start = clock::now();
    const unsigned long syncs_before = syncs;
    // What the start does before its main window.
    bool done = write_owed_rows();
    const auto window = clock::now();
    int ticks = 1;
    while (!done && ticks < 10000000) {
        done = write_owed_rows();
        ++ticks;
    }
    const auto end = clock::now();
    std::printf("rows kept          %d (%zu bytes of log)\n", rows, log_bytes);
    std::printf("time to the window %.3f s\n", seconds(start, window));
    std::printf("all rows written   %s in %.1f s, %d ticks\n", done ? "yes" : "NO", seconds(start, end), ticks);
    std::printf("rows a second      %.0f\n", rows / seconds(start, end));
    std::printf("syncs a row        %.4f\n", static_cast<double>(syncs - syncs_before) / rows);
    DBDisconnect(hdbc);
    return done ? 0 : 1;
}
