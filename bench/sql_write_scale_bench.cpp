// What a write costs as the tables grow, beside SQLite on the same data: a statement changing two runs, a 200-row
// insert and a run's deletion from every result table, at 10k, 100k and 1M runs, each in time, bytes read and syncs
// (counters "read_kB" and "syncs" per statement); and the memory a read-only cursor over every run holds while open.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/scratch_dir.h"
#include "platform/sql/engine.h"
#include "platform/sys/heap.h"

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

using vbench::ScratchDir;

// The run table as the programs make it (224 bytes a row) and one result table, four wafers a run.
const char* kVtCreate =
    "CREATE TABLE VT_INFO (RUN_NUM NUMERIC(9,0),NUM_WAF NUMERIC(9,0), RATE NUMERIC(9,0), SYSTEM_ID CHAR(16), "
    "RECIPE CHAR(32), TRACE_ID CHAR(32), CHANNELS CHAR(19), SAV_DATE CHAR(10) , SAV_TIME CHAR(8), "
    "COMMENT CHAR(64), TRACE_DEL NUMERIC(5,0), COMPLETE NUMERIC(5,0), CASSETTE NUMERIC(5,0))";
const char* kOtherCreate =
    "CREATE TABLE OTHER_01 (RUN NUMERIC(9,0), WAFER NUMERIC(9,0), DATA_MEAN NUMERIC(19,9), DATA_SIGMA NUMERIC(19,9), "
    "DATA_MAX NUMERIC(19,9), DATA_MIN NUMERIC(19,9))";

std::string vt_row(int run)
{
    char sql[400];
    const int day = run / 96, slot = run % 96;
    std::snprintf(sql, sizeof sql,
                  "(%i, 4, 10, 'TOOL', 'ETCH', 'LOT%i', 'U0000000003 02 10.0', '%04d/%02d/%02d', '%02d:%02d:00', '', 0, 1, 0)",
                  run, run / 25, 2000 + day / 336, 1 + day / 28 % 12, 1 + day % 28, slot / 4, slot % 4 * 15);
    return sql;
}

std::string other_row(int i)
{
    char sql[200];
    std::snprintf(sql, sizeof sql, "(%i, %i, %.6f, %.6f, %.3f, %.3f)", i / 4 + 1, i % 4 + 1, 5.0 + (i * 37 % 200) / 1000.0,
                  0.01 * (i % 7), 6.0 + i % 3, 4.0 - i % 5);
    return sql;
}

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

double resident_mb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// One database of each kind per size, filled once: `runs` runs and four result rows each. SQLite keeps its default
// durability (a synced journal per statement), as the engine does, with the indexes a user would make.
struct Tables {
    ScratchDir dbf_dir, native_dir;
    int hdbc = 0;
    sqlite3* native = nullptr;
    int runs = 0;
    ~Tables()
    {
        if (hdbc > 0) qeDisconnect(hdbc);
        if (native) sqlite3_close(native);
    }
    void dbf(const std::string& sql)
    {
        const int h = qeExecSQL(hdbc, sql.c_str());
        if (h <= 0) {
            std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), qeErrMsg());
            std::abort();
        }
        qeEndSQL(h);
    }
    void sqlite(const std::string& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(native, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), err);
            std::abort();
        }
    }
    void fill(const char* table, int n, std::string (*row)(int), int first)
    {
        std::string batch;
        for (int i = 0; i < n; ++i) {
            batch += (batch.empty() ? "" : ",") + row(first + i);
            if ((i + 1) % 2000 == 0 || i + 1 == n) {
                const std::string sql = std::string("INSERT INTO ") + table + " VALUES " + batch;
                dbf(sql);
                sqlite(sql);
                batch.clear();
            }
        }
    }
    static Tables& of(int runs)
    {
        static const int engine = [] {
            const char* heap = std::getenv("VANTREL_BENCH_HEAP");
            if (!heap || std::string(heap) != "default") vsys::set_up_heap();
            return qeLibInit();
        }();
        (void)engine;
        static ScratchDir cache;
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        static std::map<int, std::unique_ptr<Tables>> made;
        auto& t = made[runs];
        if (t) return *t;
        t = std::make_unique<Tables>();
        t->runs = runs;
        t->hdbc = qeConnect(("DSN=ZID32_Samples; DB=" + t->dbf_dir.path()).c_str());
        sqlite3_open((t->native_dir.path() + "/native.db").c_str(), &t->native);
        for (const char* create : {kVtCreate, kOtherCreate}) {
            t->dbf(create);
            t->sqlite(create);
        }
        t->sqlite("BEGIN");
        t->fill("VT_INFO", runs, vt_row, 1);
        t->fill("OTHER_01", runs * 4, other_row, 0);
        t->sqlite("COMMIT");
        t->sqlite("CREATE INDEX VT_RUN ON VT_INFO (RUN_NUM)");
        t->sqlite("CREATE INDEX OTHER_RUN ON OTHER_01 (RUN, WAFER)");
        return *t;
    }
};

// Times `sql(i)` on one engine, with its bytes read and syncs per statement.
template <bool Dbf>
void per_statement(benchmark::State& state, const std::function<std::string(Tables&, int)>& sql)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    // The look-ups' columns built first, as in a program that has run a while.
    if constexpr (Dbf) t.dbf(sql(t, -1));
    else t.sqlite(sql(t, -1));
    long read = 0, syncs = 0;
    int i = 0;
    for (auto _ : state) {
        const std::string text = sql(t, i++);
        const long read_before = bytes_read(), syncs_before = g_syncs;
        if constexpr (Dbf) t.dbf(text);
        else t.sqlite(text);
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

void BM_ReadOnlyCursor_Dbf(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const char* sql = kListings[state.range(1)];
    double open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qeDisconnect(t.hdbc);
        malloc_trim(0);
        const double before = resident_mb();
        t.hdbc = qeConnect(("DSN=ZID32_Samples; DB=" + t.dbf_dir.path()).c_str());
        state.ResumeTiming();
        const int h = qeExecSQL(t.hdbc, sql);
        char text[33] = "";
        long status = sizeof text;
        qeBindColChar(h, 1, text, &status, "");
        long n = 0;
        while (qeFetchNext(h) == 0) ++n;
        state.PauseTiming();
        open = std::max(open, resident_mb() - before);
        qeEndSQL(h);
        state.ResumeTiming();
        if (n != t.runs) state.SkipWithError("wrong row count");
    }
    state.counters["open_MB"] = open;
}

void BM_ReadOnlyCursor_Native(benchmark::State& state)
{
    Tables& t = Tables::of(static_cast<int>(state.range(0)));
    const char* sql = kListings[state.range(1)];
    double open = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_close(t.native);
        malloc_trim(0);
        const double before = resident_mb();
        sqlite3_open((t.native_dir.path() + "/native.db").c_str(), &t.native);
        state.ResumeTiming();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(t.native, sql, -1, &s, nullptr);
        long n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
            ++n;
        }
        state.PauseTiming();
        open = std::max(open, resident_mb() - before);
        sqlite3_finalize(s);
        state.ResumeTiming();
        if (n != t.runs) state.SkipWithError("wrong row count");
    }
    state.counters["open_MB"] = open;
}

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
