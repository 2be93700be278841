// What a write costs as the tables grow, beside SQLite on the same data: a statement changing two runs, a 200-row
// insert and a run's deletion from every result table, at 10k, 100k and 1M runs, each in time, bytes read and syncs
// (counters "read_kB" and "syncs" per statement); and the memory a read-only cursor over every run holds while open.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/sql_scale_common.h"
#include "platform/sql/engine.h"

// Every fsync and fdatasync of the process is counted (the engine's and SQLite's alike), then made.
namespace {
std::atomic<long> g_syncs{0};
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fdatasync(int fd)
{
    static const auto made = real<int (*)(int)>("fdatasync");
    ++g_syncs;
    return made(fd);
}

extern "C" int fsync(int fd)
{
    static const auto made = real<int (*)(int)>("fsync");
    ++g_syncs;
    return made(fd);
}

namespace {

using vbench::other_row;
using vbench::resident_mb;

// Bytes this process has read through system calls so far.
long bytes_read()
{
    long n = 0;
    if (FILE* f = std::fopen("/proc/self/io", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "rchar: %ld", &n) == 1) break;
        std::fclose(f);
    }
    return n;
}

// One database of each kind per size, filled once: `runs` runs and four result rows each. SQLite keeps its default
// durability (a synced journal per statement), as the engine does, with the indexes a user would make.
struct Tables : vbench::TablePair {
    int runs = 0;
    explicit Tables(int size) : runs(size) { seed(runs, runs * 4); }
    static Tables& of(int runs) { return vbench::tables_of<Tables>(runs); }
};

// Times `sql(i)` on one engine, with its bytes read and syncs per statement.
template <bool Dbf>
void per_statement(benchmark::State& state, const std::function<std::string(Tables&, int)>& sql)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    // The look-ups' columns built first, as in a program that has run a while.
    if constexpr (Dbf) t.dbf_exec(sql(t, -1));
    else t.native_exec(sql(t, -1));
    long read = 0, syncs = 0;
    int i = 0;
    for (auto _ : state) {
        const std::string text = sql(t, i++);
        const long read_before = bytes_read(), syncs_before = g_syncs;
        if constexpr (Dbf) t.dbf_exec(text);
        else t.native_exec(text);
        read += bytes_read() - read_before;
        syncs += g_syncs - syncs_before;
    }
    state.counters["read_kB"] = benchmark::Counter(static_cast<double>(read) / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["syncs"] = benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
}

// A comment written to two runs far apart in one statement, as the review program edits a selection.
std::string two_runs(Tables& t, int i)
{
    const int a = 1 + (i + 1) % (t.runs / 2), b = t.runs / 2 + 1 + (i + 1) % (t.runs / 2);
    return "UPDATE VT_INFO SET COMMENT = 'checked " + std::to_string(i) + "' WHERE RUN_NUM IN (" + std::to_string(a) + ", " +
           std::to_string(b) + ")";
}

// 200 result rows of 50 new runs in one statement.
std::string insert_200(Tables& t, int i)
{
    static std::map<Tables*, int> added;
    std::string sql = "INSERT INTO OTHER_01 VALUES ";
    const int first = (t.runs + 10 + added[&t]++ * 50) * 4;
    for (int k = 0; k < 200; ++k) sql += (k ? "," : "") + other_row(first + k);
    (void)i;
    return sql;
}

// One run's results deleted, as the run deletion clears every result table.
std::string delete_run(Tables& t, int i)
{
    return "DELETE FROM OTHER_01 WHERE RUN = " + std::to_string(1 + (i + 1) * 7 % t.runs);
}

void BM_TwoRunUpdate_Dbf(benchmark::State& state) { per_statement<true>(state, two_runs); }
void BM_TwoRunUpdate_Native(benchmark::State& state) { per_statement<false>(state, two_runs); }
void BM_Insert200_Dbf(benchmark::State& state) { per_statement<true>(state, insert_200); }
void BM_Insert200_Native(benchmark::State& state) { per_statement<false>(state, insert_200); }
void BM_RunDeletion_Dbf(benchmark::State& state) { per_statement<true>(state, delete_run); }
void BM_RunDeletion_Native(benchmark::State& state) { per_statement<false>(state, delete_run); }

// A read-only cursor over every run, every row fetched and the statement still open: the memory it holds over what
// the process held before ("open_MB"), for a list of computed values (the batch selection's) and of stored columns.
const char* const kListings[] = {
    "SELECT RTRIM(TRACE_ID) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY SAV_DATE DESC, SAV_TIME DESC",
    "SELECT RUN_NUM, TRACE_ID FROM VT_INFO WHERE RUN_NUM > 0",
};

template <bool Dbf>
void read_only_cursor(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const char* sql = kListings[state.range(1)];
    double open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = t.close_settled(Dbf);
        t.open(Dbf);
        state.ResumeTiming();
        long n = 0;
        int h = 0;
        sqlite3_stmt* s = nullptr;
        char text[33] = "";
        long status = sizeof text;
        if constexpr (Dbf) {
            h = qeExecSQL(t.hdbc, sql);
            qeBindColChar(h, 1, text, &status, "");
            while (qeFetchNext(h) == 0) ++n;
        } else {
            sqlite3_prepare_v2(t.native, sql, -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
                ++n;
            }
        }
        state.PauseTiming();
        open = std::max(open, resident_mb() - before);
        if constexpr (Dbf) qeEndSQL(h);
        else sqlite3_finalize(s);
        state.ResumeTiming();
        if (n != t.runs) state.SkipWithError("wrong row count");
    }
    state.counters["open_MB"] = open;
}

void BM_ReadOnlyCursor_Dbf(benchmark::State& state) { read_only_cursor<true>(state); }
void BM_ReadOnlyCursor_Native(benchmark::State& state) { read_only_cursor<false>(state); }

void sizes(benchmark::internal::Benchmark* b)
{
    for (int runs : {10000, 100000, 1000000}) b->Args({runs});
}

void listing_sizes(benchmark::internal::Benchmark* b)
{
    for (int runs : {10000, 100000, 1000000})
        for (int listing : {0, 1}) b->Args({runs, listing});
}

// Statements that sync run a fixed number of times: the library would otherwise repeat them for seconds each.
constexpr int kStatements = 30;

}  // namespace

BENCHMARK(BM_TwoRunUpdate_Dbf)->Apply(sizes)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(kStatements);
BENCHMARK(BM_TwoRunUpdate_Native)->Apply(sizes)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(kStatements);
BENCHMARK(BM_Insert200_Dbf)->Apply(sizes)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(kStatements);
BENCHMARK(BM_Insert200_Native)->Apply(sizes)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(kStatements);
BENCHMARK(BM_RunDeletion_Dbf)->Apply(sizes)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(kStatements);
BENCHMARK(BM_RunDeletion_Native)->Apply(sizes)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(kStatements);
BENCHMARK(BM_ReadOnlyCursor_Dbf)->Apply(listing_sizes)->ArgNames({"rows", "listing"})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadOnlyCursor_Native)->Apply(listing_sizes)->ArgNames({"rows", "listing"})->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
