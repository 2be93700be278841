// A log of rows kept for a held result table, as a hold over many wafers leaves it: the benchmarks' common fixture.
#pragma once

#include <cstdio>
#include <string>

#include "core/owed_log.h"
#include "platform/sys/format.h"

namespace vbench {

// `rows` result rows of OTHER_01, nine a wafer and 25 wafers a run from run `first_run` on, written as the log of
// `dir`; the log's size in bytes, or 0 when it could not be written.
inline std::size_t write_kept_rows_log(const std::string& dir, int rows, int first_run)
{
    std::string log;
    for (int n = 0; n < rows; ++n) {
        const int run = first_run + n / 225, wafer = 1 + (n / 9) % 25, step = n % 9;
        log += owed_row_record({"OTHER_01", run, wafer,
                                vsys::strprintf("RUN = %d AND WAFER = %d AND DATA_MIN = %d", run, wafer, step),
                                vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, %d, %d.5, 0, 2, %d)", run, wafer,
                                                step, step)});
    }
    std::FILE* f = std::fopen(owed_log_path(dir).c_str(), "wb");
    const bool written = f && std::fwrite(log.data(), 1, log.size(), f) == log.size();
    if (f && std::fclose(f) != 0) return 0;
    return written ? log.size() : 0;
}

}  // namespace vbench
