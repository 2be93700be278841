// What a statement of many rows pays for being taken back whole: its journal written a bounded number of times, and
// a kill anywhere in it still takes it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/sql/engine.h"
#include "platform/sql/table_journal.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/case_label.h"
#include "tests/support/file_op_name.h"

namespace {

using vsys::FileFault;
using vsys::FileOp;
using vtest::run;

// S holds `rows` rows to insert from; T is empty.
void make_tables(int h, int rows)
{
    ASSERT_EQ(run(h, "CREATE TABLE S (N NUMERIC(9,0), NAME CHAR(20))"), 0);
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20))"), 0);
    std::string insert;
    for (int i = 1; i <= rows; ++i) {
        insert += vsys::strprintf("%s(%d, 'row %d')", insert.empty() ? "INSERT INTO S VALUES " : ", ", i, i);
        if (i % 500 == 0 || i == rows) {
            ASSERT_EQ(run(h, insert), 0) << qeErrMsg();
            insert.clear();
        }
    }
}

// The group save's pattern: a query of the group, its rows appended through the cursor.
int appends_through_one_cursor(int h, int rows)
{
    const int s = qeExecSQL(h, "SELECT N, NAME FROM T WHERE N < 0");
    if (s <= 0) return -1;
    int n = 0;
    char name[21] = "";
    long status[2] = {4, sizeof name};
    qeBindColLong(s, 1, &n, &status[0]);
    qeBindColChar(s, 2, name, &status[1], "");
    for (int i = 1; i <= rows; ++i) {
        n = i;
        std::snprintf(name, sizeof name, "saved %d", i);
        if (qeRecNew(s, 0) != 0 || qePutUsingBindColumns(s) != 0 || qeRecUpdate(s) != 0) return -1;
    }
    return qeEndSQL(s);
}

// An INSERT into T of `rows` rows in its VALUES list.
std::string values_of(int rows)
{
    std::string insert = "INSERT INTO T VALUES ";
    for (int i = 1; i <= rows; ++i) insert += vsys::strprintf("%s(%d, 'new %d')", i > 1 ? ", " : "", i, i);
    return insert;
}

struct Kind {
    const char* name;
    std::function<int(int h)> statement;
    std::uint64_t most;         // journals written whole
    std::uint64_t most_bounds;  // bounds rewritten alone: past the first 64 rows, once for every row the statement reads
};

const Kind kKinds[] = {
    {"InsertSelectOf2000Rows", [](int h) { return run(h, "INSERT INTO T SELECT * FROM S"); }, 1, 1},
    {"GroupSaveOf200RowsThroughOneCursor", [](int h) { return appends_through_one_cursor(h, 200); }, 1, 1},
    {"InsertOf200RowsInOneStatement", [](int h) { return run(h, values_of(200)); }, 1, 1},
    {"UpdateOf2000Rows", [](int h) { return run(h, "UPDATE S SET NAME = 'changed'"); }, 1, 0},
    {"DeleteOf2000Rows", [](int h) { return run(h, "DELETE FROM S"); }, 1, 0},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class JournalWrites : public ::testing::TestWithParam<Kind> {};

TEST_P(JournalWrites, AreBoundedPerStatement)
{
    vtest::SqlDir db;
    make_tables(db.hdbc(), 2000);
    const std::uint64_t before = vsql::journals_written(), bounds_before = vsql::journal_bounds_written();
    ASSERT_EQ(GetParam().statement(db.hdbc()), 0) << qeErrMsg();
    EXPECT_LE(vsql::journals_written() - before, GetParam().most);
    EXPECT_LE(vsql::journal_bounds_written() - bounds_before, GetParam().most_bounds);
}

INSTANTIATE_TEST_SUITE_P(Statements, JournalWrites, ::testing::ValuesIn(kKinds), vtest::ByCaseName());

// Bytes this process has read through system calls so far.
std::uint64_t bytes_read()
{
    std::uint64_t n = 0;
    if (FILE* f = std::fopen("/proc/self/io", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "rchar: %lu", &n) == 1) break;
        std::fclose(f);
    }
    return n;
}

// A statement that writes a journal reads of its table what it changes and a fixed sample, not the whole table: in a
// table of 65,536 rows (2 MB), each of a two-row update, a two-row delete and a 200-row insert reads far less of it
// than the table holds, and is taken back whole after a kill all the same.
TEST(JournalWrites, ReadWhatTheStatementChangesNotTheWholeTable)
{
    vtest::TempDir dir;
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'row')"), 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(run(h, "INSERT INTO T SELECT N + (SELECT MAX(N) FROM T), NAME FROM T"), 0) << qeErrMsg();
    ASSERT_EQ(vtest::flat(vtest::query(h, "SELECT COUNT(*) FROM T").rows), "65536");
    // The look-ups' columns built, as after a program's first statements.
    ASSERT_EQ(run(h, "UPDATE T SET NAME = 'warm' WHERE N IN (7, 60000)"), 0) << qeErrMsg();
    const std::uint64_t table = std::filesystem::file_size(dir.file("T.DBF"));
    // The count is there to be read (the kernel gives it): a missing one would measure nothing.
    ASSERT_GT(bytes_read(), 0u) << "/proc/self/io gives no rchar";
    for (const char* sql : {"UPDATE T SET NAME = 'two' WHERE N IN (11, 50001)", "DELETE FROM T WHERE N = 12 OR N = 50002"}) {
        SCOPED_TRACE(sql);
        const std::uint64_t journals = vsql::journals_written(), before = bytes_read();
        ASSERT_EQ(run(h, sql), 0) << qeErrMsg();
        EXPECT_EQ(vsql::journals_written() - journals, 1u);
        EXPECT_LT(bytes_read() - before, table / 8);
    }
    const std::uint64_t before = bytes_read();
    ASSERT_EQ(run(h, values_of(200)), 0) << qeErrMsg();
    EXPECT_LT(bytes_read() - before, table / 8);
    qeDisconnect(h);
    // Killed half way, the update is taken back from the journal it wrote so.
    const std::string as_was = vtest::file_bytes(dir.file("T.DBF"));
    ASSERT_EQ(vtest::statement_in_child(dir, {FileFault::crash_at(FileOp::write, 2, "T.DBF")},
                                        "UPDATE T SET NAME = 'cut' WHERE N IN (3, 40000, 65000)"),
              FileFault::kCrashExitCode);
    ASSERT_TRUE(vsql::journal_exists(dir.file("T.DBF")));
    const int again = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    const vtest::QueryResult cut = vtest::query(again, "SELECT COUNT(*) FROM T WHERE NAME = 'cut'");
    qeDisconnect(again);
    EXPECT_EQ(vtest::flat(cut.rows), "0") << cut.message;
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), as_was);
}

// Every failing call of a long insert's journal (written whole, then its bound alone once for 300 rows) and of
// putting its rows on disk before each bound fails the statement: the table is as it was, with no journal beside it.
TEST(JournalWrites, EveryFailingCallOfALongInsertsJournalFailsItAndChangesNothing)
{
    struct Call {
        FileOp op;
        const char* file;
    };
    for (const Call call : {Call{FileOp::create, "T.DBJ"}, Call{FileOp::seek, "T.DBJ"}, Call{FileOp::write, "T.DBJ"},
                            Call{FileOp::flush, "T.DBJ"}, Call{FileOp::rename, "T.DBJ"}, Call{FileOp::flush, "T.DBF"}}) {
        vtest::SqlDir db;
        make_tables(db.hdbc(), 300);
        const std::string before = vtest::file_bytes(db.file("T.DBF"));
        const std::uint64_t bounds_before = vsql::journal_bounds_written();
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(vsys::strprintf("%s of %s, call %d", vtest::file_op_name(call.op), call.file, nth));
            ASSERT_LT(nth, 100);
            int r = 0;
            int strikes = 0;
            {
                vsys::FaultPlanScope plan(FileFault(call.op, nth, false, call.file));
                r = run(db.hdbc(), "INSERT INTO T SELECT * FROM S");
                strikes = static_cast<int>(vsys::fault_plan_strikes());
            }
            if (strikes == 0) {
                EXPECT_EQ(r, 0) << qeErrMsg();
                break;
            }
            EXPECT_NE(r, 0);
            EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), before);
            EXPECT_FALSE(vsql::journal_exists(db.file("T.DBF")));
            if (HasFailure()) return;
        }
        EXPECT_EQ(vtest::flat(vtest::query(db.hdbc(), "SELECT COUNT(*) FROM T").rows), "300");
        EXPECT_GE(vsql::journal_bounds_written() - bounds_before, 1u);
    }
}

// An insert of 2000 rows killed after its 1500th row, past the room its first journal gave: taken back whole at the
// next opening, with nothing to tell.
TEST(JournalWrites, AKillLateInALongInsertStillTakesItBackWhole)
{
    vtest::SqlDir db;
    make_tables(db.hdbc(), 2000);
    ASSERT_EQ(qeDisconnect(db.hdbc()), 0);
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    ASSERT_EQ(vtest::statement_in_child(db.dir(), {FileFault::crash_at(FileOp::write, 1500, "T.DBF")}, "INSERT INTO T SELECT * FROM S"),
              FileFault::kCrashExitCode);
    ASSERT_TRUE(vsql::journal_exists(db.file("T.DBF")));
    EXPECT_GT(vtest::file_bytes(db.file("T.DBF")).size(), before.size() + 500 * 30);
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
    EXPECT_EQ(vtest::flat(vtest::query(h, "SELECT COUNT(*) FROM T").rows), "0");
    EXPECT_FALSE(vsql::journal_exists(db.file("T.DBF")));
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "");
    qeDisconnect(h);
}

// A kill at any write or sync of the journal of an insert of 2000 rows, its bound rewritten alone included (the first
// write is the journal written whole, the second its bound): the insert is taken back whole at the next opening.
class KilledAtAJournalCall : public ::testing::TestWithParam<std::tuple<FileOp, int>> {};

TEST_P(KilledAtAJournalCall, TheInsertIsTakenBackWhole)
{
    vtest::SqlDir db;
    make_tables(db.hdbc(), 2000);
    ASSERT_EQ(qeDisconnect(db.hdbc()), 0);
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    const auto [op, nth] = GetParam();
    ASSERT_EQ(vtest::statement_in_child(db.dir(), {FileFault::crash_at(op, nth, "T.DBJ")}, "INSERT INTO T SELECT * FROM S"),
              FileFault::kCrashExitCode);
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
    EXPECT_EQ(vtest::flat(vtest::query(h, "SELECT COUNT(*) FROM T").rows), "0");
    EXPECT_FALSE(vsql::journal_exists(db.file("T.DBF")));
    EXPECT_FALSE(std::filesystem::exists(db.file("T.DBJ.NOT-APPLIED")));
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "");
    qeDisconnect(h);
}

INSTANTIATE_TEST_SUITE_P(Calls, KilledAtAJournalCall,
                         ::testing::Combine(::testing::Values(FileOp::write, FileOp::flush), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<FileOp, int>>& info) {
                             return std::string(vtest::file_op_name(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
