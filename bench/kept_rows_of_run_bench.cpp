// Copying runs while many rows are kept for a held table: what looking for each run's kept rows costs before its copy.
// `kept_rows_of_run_bench [rows] [runs]` (100000 kept rows of other runs, 20 runs looked for, unless told).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/kept_rows_log.h"
#include "bench/scratch_dir.h"
#include "core/globals.h"
#include "core/owed_log.h"
#include "core/owed_runs.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"

namespace {

// Another program holding the table for as long as the bench runs.
pid_t hold_table(const std::string& path)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const char ok = fd >= 0 && vsql::lock_table_file(fd, vsql::LockKind::exclusive, 5.0, path) ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    if (child < 0 || ::read(ready[0], &ok, 1) != 1 || ok != 1) return -1;
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    vbench::ScratchDir dir;
    vt_dir = dir.path();
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    check_tables(&hdbc);
    create_other_table(&hdbc, 1);
    // A held result table owes the rows of many runs, nine a wafer.
    const std::size_t log_bytes = vbench::write_kept_rows_log(dir.path(), rows, 1000);
    if (log_bytes == 0) return 1;
    const pid_t holder = hold_table(dir.path() + "/OTHER_01.DBF");
    if (holder < 0) return 1;
    vsql::set_lock_waits(0.0, 0.0);
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // The runs copied own no kept row: each is looked for among all of them (the held table keeps them all).
    int clear = 0;
    for (int run = 1; run <= runs; ++run) {
        std::string why;
        clear += write_kept_rows_of_run(run, why) ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    std::printf("rows kept          %d (%zu bytes of log)\n", rows, log_bytes);
    std::printf("runs looked for    %d (%d with nothing kept)\n", runs, clear);
    std::printf("time a run         %.1f ms\n", 1000.0 * seconds / runs);
    DBDisconnect(hdbc);
    return clear == runs ? 0 : 1;
}
