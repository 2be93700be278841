// The engine at fab scale beside native SQLite on the same data and statements, at 10k, 100k and 1M runs:
// the chart load (newest 300 points: warm, after a run was written, and first after a start, with the memory
// it takes at its peak), the first keyed look-up after the table is opened, with the note of its ascending run
// numbers that an earlier start left, and without (the first start ever), and the batch selection's lists (again,
// after a run was written, first, and the memory they hold open and closed). A run is written before each
// opening, as the tool does while it records.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/sql_scale_common.h"
#include "platform/sql/engine.h"

namespace {

using vbench::other_row;
using vbench::resident_mb;
using vbench::vt_row;

// The chart load as the chart window runs it, and as it ran before its order named the result table's keys.
const char* kChartLoad =
    "SELECT RUN_NUM, WAFER, DATA_MEAN FROM OTHER_01, VT_INFO WHERE RUN = RUN_NUM AND RECIPE IN('ETCH') "
    "ORDER BY RUN DESC, WAFER DESC";
const char* kChartLoadBefore =
    "SELECT RUN_NUM, WAFER, DATA_MEAN FROM OTHER_01, VT_INFO WHERE RUN = RUN_NUM AND RECIPE IN('ETCH') "
    "ORDER BY 1 DESC, 2 DESC";

// One database of each kind per table size, filled once: `rows` result rows of rows / 4 runs, and a run
// table of `rows` runs.
struct Tables : vbench::TablePair {
    int rows = 0;
    explicit Tables(int size) : rows(size)
    {
        native_exec("PRAGMA synchronous=OFF");
        seed(rows, rows);
    }
    static Tables& of(int rows) { return vbench::tables_of<Tables>(rows); }
    // The newest 300 points as the chart load fetches them: run, wafer and value bound, 300 rows fetched.
    long dbf_chart(const char* sql)
    {
        int h = qeExecSQL(hdbc, sql);
        int run = 0, wafer = 0;
        double value = 0;
        long s1 = 4, s2 = 4, s3 = 8;
        qeBindColLong(h, 1, &run, &s1);
        qeBindColLong(h, 2, &wafer, &s2);
        qeBindColDouble(h, 3, &value, &s3);
        long n = 0;
        while (n < 300 && qeFetchNext(h) == 0) ++n;
        qeEndSQL(h);
        return n;
    }
    long native_chart(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(native, sql, -1, &s, nullptr);
        long n = 0;
        while (n < 300 && sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(s, 0) + sqlite3_column_int(s, 1) + sqlite3_column_double(s, 2));
            ++n;
        }
        sqlite3_finalize(s);
        return n;
    }
};

// The peak resident size starts again from what the process holds now (the kernel's VmHWM reset).
void reset_peak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The highest resident size since the last reset_peak(), in MB.
double peak_mb()
{
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb * 1024 / 1e6;
}

// A run as the tool records it: its row in the run table, then its wafer count and comment written to that row,
// and a result row per wafer, in both databases; `among` dates it among the others (a clock set back) instead of last.
void write_run(Tables& t, bool among = false)
{
    static std::map<Tables*, int> written;
    const int run = t.rows + 1 + written[&t]++;
    const std::string vt = "INSERT INTO VT_INFO VALUES " + vt_row(run, among ? run / 2 : run);
    const std::string count = "UPDATE VT_INFO SET NUM_WAF = 4 WHERE RUN_NUM = " + std::to_string(run);
    const std::string comment = "UPDATE VT_INFO SET COMMENT = 'run " + std::to_string(run) + "' WHERE RUN_NUM = " + std::to_string(run);
    std::string other = "INSERT INTO OTHER_01 VALUES ";
    for (int w = 0; w < 4; ++w) other += (w ? "," : "") + other_row((run - 1) * 4 + w);
    for (const std::string& sql : {vt, count, comment, other}) {
        t.dbf_exec(sql);
        t.native_exec(sql);
    }
}

// A comment written to the first run, as a recorded run writes the run table.
std::string run_comment(int n)
{
    return "UPDATE VT_INFO SET COMMENT = 'note " + std::to_string(n) + "' WHERE RUN_NUM = 1";
}

void BM_ChartLoad300_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const char* sql = state.range(1) ? kChartLoad : kChartLoadBefore;
    t.dbf_chart(sql);  // warm: the tables are open and their indexes built
    for (auto _ : state)
        if (t.dbf_chart(sql) != 300) state.SkipWithError("wrong row count");
}

void BM_ChartLoad300_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const char* sql = state.range(1) ? kChartLoad : kChartLoadBefore;
    t.native_chart(sql);
    for (auto _ : state)
        if (t.native_chart(sql) != 300) state.SkipWithError("wrong row count");
}

// The chart load after a run was written, as each new wafer is charted while the tool records.
void BM_ChartAfterRun_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    t.dbf_chart(kChartLoad);
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        state.ResumeTiming();
        if (t.dbf_chart(kChartLoad) != 300) state.SkipWithError("wrong row count");
    }
}

void BM_ChartAfterRun_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    t.native_chart(kChartLoad);
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        state.ResumeTiming();
        if (t.native_chart(kChartLoad) != 300) state.SkipWithError("wrong row count");
    }
}

// The first chart after the program started (a new connection; a run was written before it), and the memory
// the process took for it over what it held before: kept after the chart ("MB") and at its peak ("peak_MB").
void BM_FirstChart_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    double taken = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        const double before = t.close_settled(true);
        reset_peak();
        t.open(true);
        state.ResumeTiming();
        if (t.dbf_chart(kChartLoad) != 300) state.SkipWithError("wrong row count");
        state.PauseTiming();
        taken = std::max(taken, resident_mb() - before);
        peak = std::max(peak, peak_mb() - before);
        state.ResumeTiming();
    }
    state.counters["MB"] = taken;
    state.counters["peak_MB"] = peak;
}

void BM_FirstChart_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    double taken = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        const double before = t.close_settled(false);
        reset_peak();
        t.open(false);
        state.ResumeTiming();
        if (t.native_chart(kChartLoad) != 300) state.SkipWithError("wrong row count");
        state.PauseTiming();
        taken = std::max(taken, resident_mb() - before);
        peak = std::max(peak, peak_mb() - before);
        state.ResumeTiming();
    }
    state.counters["MB"] = taken;
    state.counters["peak_MB"] = peak;
}

// The first statement on the run table after the program started: a new connection, one run by number, a run
// written before it. noted:1 as at every start after the first, noted:0 as at the first start (the note is
// written then) or in a copied or restored directory: the note is removed after the run was written.
void BM_FirstKeyedLookup_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const bool noted = state.range(1) != 0;
    const std::string sql = "SELECT * FROM VT_INFO WHERE RUN_NUM = " + std::to_string(t.rows * 73 / 100);
    const std::filesystem::path notes = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "vantrel";
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        t.close(true);
        if (!noted) std::filesystem::remove_all(notes);
        t.open(true);
        state.ResumeTiming();
        int h = qeExecSQL(t.hdbc, sql.c_str());
        long n = 0;
        while (qeFetchNext(h) == 0) ++n;
        qeEndSQL(h);
        if (n != 1) state.SkipWithError("wrong row count");
    }
}

void BM_FirstKeyedLookup_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const std::string sql = "SELECT * FROM VT_INFO WHERE RUN_NUM = " + std::to_string(t.rows * 73 / 100);
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        t.close(false);
        t.open(false);
        state.ResumeTiming();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(t.native, sql.c_str(), -1, &s, nullptr);
        long n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) benchmark::DoNotOptimize(sqlite3_column_text(s, i));
            ++n;
        }
        sqlite3_finalize(s);
        if (n != 1) state.SkipWithError("wrong row count");
    }
}

// The batch selection's three lists, every row fetched as text. again:1 asks them again on an unchanged run table
// (each opening of the dialog while no run is recorded); again:0 after a run was written (as while recording);
// again:2 after a comment was written to the first run (an old row changed in place); again:3 after a run dated
// among the others was written.
const char* const kBatchLists[] = {
    "SELECT RTRIM(TRACE_ID) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY SAV_DATE DESC, SAV_TIME DESC",
    "SELECT DISTINCT RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY 1 ASC",
    "SELECT DISTINCT SYSTEM_ID FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY SYSTEM_ID ASC"};

long dbf_lists(int hdbc)
{
    long n = 0;
    for (const char* sql : kBatchLists) {
        int h = qeExecSQL(hdbc, sql);
        char text[33] = "";
        long status = sizeof text;
        qeBindColChar(h, 1, text, &status, "");
        while (qeFetchNext(h) == 0) ++n;
        qeEndSQL(h);
    }
    return n;
}

void BM_BatchLists_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const int between = static_cast<int>(state.range(1));
    dbf_lists(t.hdbc);
    int written = 0;
    for (auto _ : state) {
        if (between != 1) {
            state.PauseTiming();
            if (between == 0 || between == 3) write_run(t, between == 3);
            else t.dbf_exec(run_comment(++written));
            state.ResumeTiming();
        }
        if (dbf_lists(t.hdbc) < t.rows) state.SkipWithError("wrong row count");
    }
}

void BM_BatchLists_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        long n = 0;
        for (const char* sql : kBatchLists) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(t.native, sql, -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
                ++n;
            }
            sqlite3_finalize(s);
        }
        if (n < t.rows) state.SkipWithError("wrong row count");
    }
}

// The batch selection's first opening after the program started (a run written before it), and the memory the
// process holds with the lists open (their statements not ended yet) and after they are closed, over what it
// held before the start.
void BM_BatchListsFirst_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    double open = 0, closed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        const double before = t.close_settled(true);
        t.open(true);
        state.ResumeTiming();
        long n = 0;
        std::vector<int> statements;
        for (const char* sql : kBatchLists) {
            int h = qeExecSQL(t.hdbc, sql);
            char text[33] = "";
            long status = sizeof text;
            qeBindColChar(h, 1, text, &status, "");
            while (qeFetchNext(h) == 0) ++n;
            statements.push_back(h);
        }
        state.PauseTiming();
        open = std::max(open, resident_mb() - before);
        for (int h : statements) qeEndSQL(h);
        closed = std::max(closed, resident_mb() - before);
        state.ResumeTiming();
        if (n < t.rows) state.SkipWithError("wrong row count");
    }
    state.counters["open_MB"] = open;
    state.counters["closed_MB"] = closed;
}

void BM_BatchListsFirst_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    double open = 0, closed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_run(t);
        const double before = t.close_settled(false);
        t.open(false);
        state.ResumeTiming();
        long n = 0;
        std::vector<sqlite3_stmt*> statements;
        for (const char* sql : kBatchLists) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(t.native, sql, -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
                ++n;
            }
            statements.push_back(s);
        }
        state.PauseTiming();
        open = std::max(open, resident_mb() - before);
        for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        closed = std::max(closed, resident_mb() - before);
        state.ResumeTiming();
        if (n < t.rows) state.SkipWithError("wrong row count");
    }
    state.counters["open_MB"] = open;
    state.counters["closed_MB"] = closed;
}

// Rounds that write a run (or a comment) between their timed parts run a fixed number of times: timed alone, they are
// short, and the benchmark library would repeat them until the untimed writes, each waiting on the disk, took minutes.
constexpr int kRunsWritten = 100;
constexpr int kStarts = 20;
constexpr int kListings = 50;

void sizes(benchmark::internal::Benchmark* b)
{
    for (int rows : {10000, 100000, 1000000}) b->Args({rows, 1});
}

// Each size with a second argument of 0 to 3.
void batch_sizes(benchmark::internal::Benchmark* b)
{
    for (int rows : {10000, 100000, 1000000})
        for (int flag : {0, 1, 2, 3}) b->Args({rows, flag});
}

void flagged_sizes(benchmark::internal::Benchmark* b)
{
    for (int rows : {10000, 100000, 1000000})
        for (int flag : {0, 1}) b->Args({rows, flag});
}

}  // namespace

BENCHMARK(BM_ChartLoad300_Dbf)->Apply(flagged_sizes)->ArgNames({"rows", "now"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartLoad300_Native)->Apply(flagged_sizes)->ArgNames({"rows", "now"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartAfterRun_Dbf)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(kRunsWritten);
BENCHMARK(BM_ChartAfterRun_Native)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(kRunsWritten);
BENCHMARK(BM_FirstChart_Dbf)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstChart_Native)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstKeyedLookup_Dbf)->Apply(flagged_sizes)->ArgNames({"rows", "noted"})->Unit(benchmark::kMillisecond)->Iterations(kStarts);
BENCHMARK(BM_FirstKeyedLookup_Native)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(kStarts);
BENCHMARK(BM_BatchLists_Dbf)->Apply(batch_sizes)->ArgNames({"rows", "again"})->Unit(benchmark::kMillisecond)->Iterations(kListings);
BENCHMARK(BM_BatchLists_Native)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchListsFirst_Dbf)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BatchListsFirst_Native)->Apply(sizes)->ArgNames({"rows", ""})->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
