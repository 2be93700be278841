// What sharing a table with another program costs one program alone: the lock taken and let go, the check that the file is the one read, a comment edit as a whole statement, a table read block by block under the lock, and the journals a statement of many rows writes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/scratch_dir.h"
#include "platform/sql/engine.h"
#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"

namespace {

using vbench::ScratchDir;

// One lock taken and let go on a table file: what every writing statement adds.
void BM_LockAndUnlock(benchmark::State& state)
{
    ScratchDir dir;
    const std::string file = dir.path() + "/T.DBF";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto kind = state.range(0) ? vsql::LockKind::exclusive : vsql::LockKind::shared;
    for (auto _ : state) {
        if (!vsql::lock_table_file(fd, kind, 1.0)) state.SkipWithError("not locked");
        vsql::unlock_table_file(fd);
    }
    ::close(fd);
}

// A run table of `runs` runs in `dir`.
void make_runs(const std::string& dir, int runs)
{
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir).c_str());
    auto exec = [&](const std::string& sql) {
        const int s = qeExecSQL(h, sql.c_str());
        if (s > 0) qeEndSQL(s);
    };
    exec("CREATE TABLE VT_INFO (RUN_NUM NUMERIC(9,0), COMMENT CHAR(64))");
    std::string insert;
    for (int run = 1; run <= runs; ++run) {
        insert += (insert.empty() ? "INSERT INTO VT_INFO VALUES " : ", ") + std::string("(") + std::to_string(run) + ", '')";
        if (run % 500 == 0) {
            exec(insert);
            insert.clear();
        }
    }
    qeDisconnect(h);
}

// Every row of a run table of 100,000 runs fetched by a program that has just opened it (as the run list after a
// start): each block of rows is read under the shared lock, after the check that the file is the version read.
void BM_ListAfterOpening(benchmark::State& state)
{
    ScratchDir dir;
    qeLibInit();
    make_runs(dir.path(), 100000);
    for (auto _ : state) {
        const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
        const int s = qeExecSQL(h, "SELECT RUN_NUM, COMMENT FROM VT_INFO");
        int rows = 0;
        while (s > 0 && qeFetchNext(s) == 0) ++rows;
        if (s > 0) qeEndSQL(s);
        qeDisconnect(h);
        if (rows != 100000) state.SkipWithError("rows missing");
    }
}

// A one-row UPDATE of a comment in a run table of 10,000 runs, statement after statement, as the review
// program edits comments: lock, check, write, signature, let go.
void BM_CommentEdit(benchmark::State& state)
{
    ScratchDir dir;
    qeLibInit();
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    auto exec = [&](const std::string& sql) {
        const int s = qeExecSQL(h, sql.c_str());
        if (s > 0) qeEndSQL(s);
        return s > 0;
    };
    exec("CREATE TABLE VT_INFO (RUN_NUM NUMERIC(9,0), COMMENT CHAR(64))");
    std::string insert;
    for (int run = 1; run <= 10000; ++run) {
        insert += (insert.empty() ? "INSERT INTO VT_INFO VALUES " : ", ") + std::string("(") + std::to_string(run) + ", '')";
        if (run % 500 == 0) {
            exec(insert);
            insert.clear();
        }
    }
    int run = 1;
    for (auto _ : state) {
        if (!exec("UPDATE VT_INFO SET COMMENT = 'checked " + std::to_string(run) + "' WHERE RUN_NUM = " + std::to_string(run)))
            state.SkipWithError("update failed");
        run = run % 10000 + 1;
    }
    qeDisconnect(h);
}

// The journals written whole (each two syncs) by one statement of each kind, counted as "journals", and the bounds on
// appended rows rewritten alone (one sync each, with one of the table), as "bounds": an insert of 2000 rows from
// another table (0), 200 rows appended through one cursor as the setup's group save does (1), an insert of 200 rows in
// one statement (2), an update of 2000 rows (3).
void BM_JournalsPerStatement(benchmark::State& state)
{
    qeLibInit();
    const int kind = static_cast<int>(state.range(0));
    double journals = 0, bounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
        auto exec = [&](const std::string& sql) {
            const int s = qeExecSQL(h, sql.c_str());
            if (s > 0) qeEndSQL(s);
            else state.SkipWithError(qeErrMsg());
        };
        exec("CREATE TABLE S (N NUMERIC(9,0), NAME CHAR(20))");
        exec("CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20))");
        std::string rows;
        for (int i = 1; i <= 2000; ++i) {
            rows += (rows.empty() ? "" : ", ") + std::string("(") + std::to_string(i) + ", 'row')";
            if (i % 500 == 0) {
                exec("INSERT INTO S VALUES " + rows);
                rows.clear();
            }
        }
        std::string insert200;
        for (int i = 1; i <= 200; ++i) insert200 += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'new')";
        const std::uint64_t before = vsql::journals_written(), bounds_before = vsql::journal_bounds_written();
        state.ResumeTiming();
        if (kind == 0) exec("INSERT INTO T SELECT * FROM S");
        if (kind == 1) {
            const int s = qeExecSQL(h, "SELECT N, NAME FROM T WHERE N < 0");
            int n = 0;
            char name[21] = "new";
            long status[2] = {4, sizeof name};
            qeBindColLong(s, 1, &n, &status[0]);
            qeBindColChar(s, 2, name, &status[1], "");
            for (n = 1; n <= 200; ++n)
                if (qeRecNew(s, 0) != 0 || qePutUsingBindColumns(s) != 0 || qeRecUpdate(s) != 0) state.SkipWithError(qeErrMsg());
            qeEndSQL(s);
        }
        if (kind == 2) exec("INSERT INTO T VALUES " + insert200);
        if (kind == 3) exec("UPDATE S SET NAME = 'changed'");
        state.PauseTiming();
        journals += static_cast<double>(vsql::journals_written() - before);
        bounds += static_cast<double>(vsql::journal_bounds_written() - bounds_before);
        qeDisconnect(h);
        state.ResumeTiming();
    }
    state.counters["journals"] = benchmark::Counter(journals, benchmark::Counter::kAvgIterations);
    state.counters["bounds"] = benchmark::Counter(bounds, benchmark::Counter::kAvgIterations);
}

// A two-row UPDATE of comments in a run table of 100,000 runs: its journal notes, with the two rows, what tells the
// file from another (a hash of the rows it leaves alone in their blocks and in a fixed sample across the table).
void BM_TwoRowEditOfALargeTable(benchmark::State& state)
{
    ScratchDir dir;
    qeLibInit();
    make_runs(dir.path(), 100000);
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    int run = 1;
    for (auto _ : state) {
        const std::string sql = "UPDATE VT_INFO SET COMMENT = 'checked' WHERE RUN_NUM = " + std::to_string(run) +
                                " OR RUN_NUM = " + std::to_string(run + 50000);
        const int s = qeExecSQL(h, sql.c_str());
        if (s > 0) qeEndSQL(s);
        else state.SkipWithError("update failed");
        run = run % 50000 + 1;
    }
    qeDisconnect(h);
}

// A keyed look-up in a run table of 100,000 runs whose rows this program read all over (every block kept), right after
// another program changed one comment in place: the table is read anew, and the rows kept are compared with the file
// to tell whether any moved, which reads the blocks kept once more (and keeps them).
void BM_LookupAfterAnotherProgramsEdit(benchmark::State& state)
{
    ScratchDir dir;
    qeLibInit();
    make_runs(dir.path(), 100000);
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    auto lookup = [&](int run) {
        const int s = qeExecSQL(h, ("SELECT COMMENT FROM VT_INFO WHERE RUN_NUM = " + std::to_string(run)).c_str());
        const bool found = s > 0 && qeFetchNext(s) == 0;
        if (s > 0) qeEndSQL(s);
        return found;
    };
    for (int run = 1; run <= 100000; run += 500) lookup(run);
    const std::string file = dir.path() + "/VT_INFO.DBF";
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    int run = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // The other program's edit: one byte of a comment, where the file keeps it.
        unsigned char head[12] = {};
        const char mark = static_cast<char>('a' + run % 26);
        if (::pread(other, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
            ::pwrite(other, &mark, 1, (head[8] | head[9] << 8) + static_cast<off_t>(run) * (head[10] | head[11] << 8) + 10) != 1)
            state.SkipWithError("edit failed");
        state.ResumeTiming();
        if (!lookup(run)) state.SkipWithError("run missing");
        run = run % 90000 + 7;
    }
    ::close(other);
    qeDisconnect(h);
}

}  // namespace

BENCHMARK(BM_TwoRowEditOfALargeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupAfterAnotherProgramsEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalsPerStatement)->DenseRange(0, 3)->ArgName("kind")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockAndUnlock)->Arg(0)->Arg(1)->ArgName("exclusive");
BENCHMARK(BM_CommentEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListAfterOpening)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
