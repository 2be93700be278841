// Deleting many runs while many rows are kept for held tables: the time the deletion takes and the most memory held.
// `run_deletion_bench [rows] [runs]` (200000 rows kept, 400 runs deleted unless told).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/scratch_dir.h"
#include "core/globals.h"
#include "core/owed_log.h"
#include "core/run_rows_deletion.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "platform/sys/format.h"

namespace {
long most_kib()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 400;
    vbench::ScratchDir dir;
    vt_dir = dir.path();
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    check_tables(&hdbc);
    // Rows kept over a weekend's hold, spread over twice the runs deleted: half of them are forgotten.
    {
        std::FILE* f = std::fopen(owed_log_path(dir.path()).c_str(), "wb");
        if (!f) return 1;
        std::size_t bytes = 0;
        for (int n = 0; n < rows; ++n) {
            const int run = 1 + n % (2 * runs), wafer = 1 + (n / (2 * runs)) % 25;
            const std::string record = owed_row_record(
                {"OOC_ALRM", run, wafer, vsys::strprintf("RUN = %d AND WAFER = %d AND N = %d", run, wafer, n),
                 vsys::strprintf("INSERT INTO OOC_ALRM (RUN, WAFER) VALUES (%d, %d)", run, wafer)});
            bytes += record.size();
            if (std::fwrite(record.data(), 1, record.size(), f) != record.size()) return 1;
        }
        if (std::fclose(f) != 0) return 1;
        std::printf("rows kept           %d (%zu bytes of log)\n", rows, bytes);
    }
    std::vector<int> asked;
    for (int run = 1; run <= runs; ++run) asked.push_back(run);
    const long before = most_kib();
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int whole = 0;
    {
        RunRowsDeletion deletion(hdbc, 4, -1);
        if (deletion.prepare(asked) != RunRowsDeletion::Ready::ready) return 1;
        for (int run : asked) whole += deletion.delete_run(run).whole() ? 1 : 0;
    }
    const double took = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("runs deleted        %d of %d in %.2f s\n", whole, runs, took);
    std::printf("most memory         %ld KiB (%ld KiB before the deletion)\n", most_kib(), before);
    DBDisconnect(hdbc);
    return whole == runs ? 0 : 1;
}
