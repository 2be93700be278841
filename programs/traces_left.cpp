// Wafer traces a killed recording left uncounted: counted at the next start, so that no trace is without its run.
#include "programs/traces_left.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/db_statement.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/owed_rows.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/trace_file.h"
#include "platform/sys/format.h"

namespace {

// The last wafer of each run among the traces "SC_DATA/RRRRRRRR.WWW".
std::map<int, int> last_wafers(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::map<int, int> last;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(directory) / "SC_DATA", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != 12 || name[8] != '.' || name.find_first_not_of("0123456789.") != std::string::npos) continue;
        const int run = std::atoi(name.substr(0, 8).c_str()), wafer = std::atoi(name.substr(9).c_str());
        int& known = last[run];
        if (wafer > known) known = wafer;
    }
    return last;
}

}  // namespace

void count_traces_left()
{
    if (vt_dir.empty() || hdbc <= 0 || rows_owed("VT_INFO")) return;
    const std::map<int, int> last = last_wafers(vt_dir);
    if (last.empty()) return;
    std::map<int, int> counted;
    {
        DbStatement st(hdbc, "SELECT RUN_NUM, NUM_WAF FROM VT_INFO");
        if (!st.ok()) return;
        int run = 0, wafers = 0;
        long s1 = 0, s2 = 0;
        if (DBBindColInt(st.handle(), 1, &run, &s1) < 0 || DBBindColInt(st.handle(), 2, &wafers, &s2) < 0) return;
        int fetched = 0;
        while ((fetched = DBFetchNext(st.handle())) == 0) counted[run] = wafers;
        // A read that failed part way is no answer.
        if (fetched < 0) return;
    }
    for (const auto& [run, wafer] : last) {
        const auto row = counted.find(run);
        if (row == counted.end() || row->second >= wafer) continue;
        // A run being recorded (here or by another program on the directory) counts its own wafers.
        TraceLocks held;
        if (!hold_run_traces(vt_dir, run, held)) continue;
        if (DBImmediateSQL(hdbc, vsys::strprintf("UPDATE VT_INFO SET NUM_WAF = %d WHERE RUN_NUM = %d", wafer, run).c_str()) != 0)
            log_line(vsys::strprintf("Run %d has traces of %d wafers, but its row counts %d and cannot be corrected (%s).",
                                     run, wafer, row->second, database_error_text().c_str()));
    }
}
