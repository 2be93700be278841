// The dBase engine and SQLite side by side on the same run and result tables, as the SQL benchmarks at fab scale fill them.
#pragma once

#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/scratch_dir.h"
#include "platform/sql/engine.h"
#include "platform/sys/heap.h"

namespace vbench {

// The run table as the programs make it (224 bytes a row) and one result table.
inline const char* const kVtCreate =
    "CREATE TABLE VT_INFO (RUN_NUM NUMERIC(9,0),NUM_WAF NUMERIC(9,0), RATE NUMERIC(9,0), SYSTEM_ID CHAR(16), "
    "RECIPE CHAR(32), TRACE_ID CHAR(32), CHANNELS CHAR(19), SAV_DATE CHAR(10) , SAV_TIME CHAR(8), "
    "COMMENT CHAR(64), TRACE_DEL NUMERIC(5,0), COMPLETE NUMERIC(5,0), CASSETTE NUMERIC(5,0))";
inline const char* const kOtherCreate =
    "CREATE TABLE OTHER_01 (RUN NUMERIC(9,0), WAFER NUMERIC(9,0), DATA_MEAN NUMERIC(19,9), DATA_SIGMA NUMERIC(19,9), "
    "DATA_MAX NUMERIC(19,9), DATA_MIN NUMERIC(19,9))";

// Runs as the program records them: in time order, four an hour; `dated_as` gives the run the date of that one.
inline std::string vt_row(int run, int dated_as)
{
    char sql[400];
    const int day = dated_as / 96, slot = dated_as % 96;
    std::snprintf(sql, sizeof sql,
                  "(%i, 4, 10, 'TOOL', 'ETCH', 'LOT%i', 'U0000000003 02 10.0', '%04d/%02d/%02d', '%02d:%02d:00', '', 0, 1, 0)",
                  run, run / 25, 2000 + day / 336, 1 + day / 28 % 12, 1 + day % 28, slot / 4, slot % 4 * 15);
    return sql;
}

inline std::string vt_row(int run) { return vt_row(run, run); }

// Result rows of four wafers a run: row `i` is wafer i % 4 + 1 of run i / 4 + 1.
inline std::string other_row(int i)
{
    char sql[200];
    std::snprintf(sql, sizeof sql, "(%i, %i, %.6f, %.6f, %.3f, %.3f)", i / 4 + 1, i % 4 + 1, 5.0 + (i * 37 % 200) / 1000.0,
                  0.01 * (i % 7), 6.0 + i % 3, 4.0 - i % 5);
    return sql;
}

// Memory the process holds now, in MB.
inline double resident_mb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// One database of each kind in a scratch folder of its own, both connected.
struct TablePair {
    ScratchDir dbf_dir, native_dir;
    int hdbc = 0;
    sqlite3* native = nullptr;

    TablePair()
    {
        open(true);
        open(false);
    }
    ~TablePair()
    {
        if (hdbc > 0) qeDisconnect(hdbc);
        if (native) sqlite3_close(native);
    }
    TablePair(const TablePair&) = delete;
    TablePair& operator=(const TablePair&) = delete;

    // A connection to the engine's or SQLite's tables, as a newly started program makes it.
    void open(bool dbf)
    {
        if (dbf) hdbc = qeConnect(("DSN=ZID32_Samples; DB=" + dbf_dir.path()).c_str());
        else sqlite3_open((native_dir.path() + "/native.db").c_str(), &native);
    }
    void close(bool dbf)
    {
        if (dbf) qeDisconnect(hdbc);
        else sqlite3_close(native);
    }
    // The connection closed as at a program's end and the memory it freed handed back: what the process holds then, in MB.
    double close_settled(bool dbf)
    {
        close(dbf);
        malloc_trim(0);
        return resident_mb();
    }

    void dbf_exec(const std::string& sql)
    {
        const int h = qeExecSQL(hdbc, sql.c_str());
        if (h <= 0) {
            std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), qeErrMsg());
            std::abort();
        }
        qeEndSQL(h);
    }
    void native_exec(const std::string& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(native, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), err);
            std::abort();
        }
    }
    // `n` rows of `row` from `first` on into both, many rows a statement: only the filling, not what is measured.
    void fill(const char* table, int n, std::string (*row)(int), int first)
    {
        std::string batch;
        for (int i = 0; i < n; ++i) {
            batch += (batch.empty() ? "" : ",") + row(first + i);
            if ((i + 1) % 2000 == 0 || i + 1 == n) {
                const std::string sql = std::string("INSERT INTO ") + table + " VALUES " + batch;
                dbf_exec(sql);
                native_exec(sql);
                batch.clear();
            }
        }
    }
    // Both tables made in both databases with `runs` runs (numbered from 1) and `results` result rows, then what a
    // SQLite user would index: the keys the statements look up.
    void seed(int runs, int results)
    {
        for (const char* create : {kVtCreate, kOtherCreate}) {
            dbf_exec(create);
            native_exec(create);
        }
        native_exec("BEGIN");
        fill("VT_INFO", runs, vt_row, 1);
        fill("OTHER_01", results, other_row, 0);
        native_exec("COMMIT");
        native_exec("CREATE INDEX VT_RUN ON VT_INFO (RUN_NUM)");
        native_exec("CREATE INDEX OTHER_RUN ON OTHER_01 (RUN, WAFER)");
    }
};

// The engine started once, before any tables, so that it outlives their connections at exit; the heap as the programs
// set it (VANTREL_BENCH_HEAP=default leaves glibc's own). Notes of ascending keys go to a scratch cache, not the user's.
inline void start_engine()
{
    static const int engine = [] {
        const char* heap = std::getenv("VANTREL_BENCH_HEAP");
        if (!heap || std::string(heap) != "default") vsys::set_up_heap();
        return qeLibInit();
    }();
    (void)engine;
    static const ScratchDir cache;
    static const bool cached = ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1) == 0;
    (void)cached;
}

// The tables T (a TablePair made from a size) of `size`, made and filled at their first use and kept until the end:
// every benchmark of that size runs on the same ones.
template <typename T>
T& tables_of(int size)
{
    start_engine();
    static std::map<int, std::unique_ptr<T>> made;
    auto& t = made[size];
    if (!t) t = std::make_unique<T>(size);
    return *t;
}

}  // namespace vbench
