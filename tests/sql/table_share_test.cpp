// Two programs on one directory: no write undone or missed, Pack's turn, statements whole across a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sql/dbf_table.h"
#include "platform/sql/engine.h"
#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"
#include "platform/sql/table_version.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/case_label.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/file_op_name.h"

namespace {

using vsys::FileFault;
using vsys::FileOp;
using vtest::flat;
using vtest::OtherProgram;
using vtest::query;
using vtest::run;
using vtest::statement_in_child;

void make_table(int h, int rows)
{
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20), NOTE CHAR(12))"), 0);
    std::string insert = "INSERT INTO T VALUES ";
    for (int i = 1; i <= rows; ++i) insert += vsys::strprintf("%s(%d, 'row %d', '-')", i > 1 ? ", " : "", i, i);
    ASSERT_EQ(run(h, insert), 0);
}

// With times as the file system gives them, and as one that keeps whole seconds gives them.
class OtherProgramWrites : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { vsql::set_whole_second_times(GetParam()); }
    void TearDown() override
    {
        vsql::set_whole_second_times(false);
        vsql::DbfTable::set_after_first_write(nullptr);
    }
};

TEST_P(OtherProgramWrites, DuringAStatementItsChangeIsSeenAndNeverWrittenOver)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, 3);
    // Kept answers and blocks of the table as it was.
    EXPECT_EQ(flat(query(h, "SELECT N, NAME FROM T ORDER BY N").rows), "1|row 1;2|row 2;3|row 3");
    std::unique_ptr<OtherProgram> other;
    char sign = 0;
    vsql::DbfTable::set_after_first_write([&](const std::string&) {
        if (other) return;
        other = std::make_unique<OtherProgram>(
            std::vector<std::string>{GetParam() ? "run-whole-seconds" : "run", db.dir().path(), "UPDATE T SET NAME = 'other' WHERE N = 2"});
        sign = other->next_sign();
    });
    EXPECT_EQ(run(h, "UPDATE T SET NAME = 'mine' WHERE N = 1"), 0);
    vsql::DbfTable::set_after_first_write(nullptr);
    ASSERT_TRUE(other);
    // It waited for this program's statement to end, then wrote.
    EXPECT_EQ(sign, 'W');
    EXPECT_EQ(other->wait(), 0);
    EXPECT_EQ(flat(query(h, "SELECT N, NAME FROM T ORDER BY N").rows), "1|mine;2|other;3|row 3");
    EXPECT_EQ(flat(query(h, "SELECT NAME FROM T WHERE N = 2").rows), "other");
    // This program's next write of the same record keeps the other's change.
    EXPECT_EQ(run(h, "UPDATE T SET NOTE = 'noted' WHERE N = 2"), 0);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|mine|-;2|other|noted;3|row 3|-");
    EXPECT_EQ(flat(query(h, "SELECT * FROM T ORDER BY N").rows), "1|mine|-;2|other|noted;3|row 3|-");
}

INSTANTIATE_TEST_SUITE_P(Times, OtherProgramWrites, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("WholeSeconds") : std::string("Fine"); });

TEST(TwoPrograms, ATableReplacedUnderItsNameIsTheOneReadAndWritten)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, 4);
    ASSERT_EQ(run(h, "DELETE FROM T WHERE N = 4"), 0);
    EXPECT_EQ(flat(query(h, "SELECT N FROM T ORDER BY N").rows), "1;2;3");

    // A copy put in place (as a restore does): the next statement reads it.
    {
        vtest::SqlDir other_dir;
        make_table(other_dir.hdbc(), 5);
        std::filesystem::copy_file(other_dir.file("T.DBF"), db.file("T.NEW"));
        std::filesystem::rename(db.file("T.NEW"), db.file("T.DBF"));
    }
    EXPECT_EQ(flat(query(h, "SELECT N FROM T ORDER BY N").rows), "1;2;3;4;5");
    ASSERT_EQ(run(h, "DELETE FROM T WHERE N = 5"), 0);

    // The other program packs it in the middle of a statement: the statement's rows reach the packed file.
    std::filesystem::create_hard_link(db.file("T.DBF"), db.file("OLD.BAK"));
    std::unique_ptr<OtherProgram> other;
    vsql::DbfTable::set_after_first_write([&](const std::string&) {
        if (other) return;
        other = std::make_unique<OtherProgram>(std::vector<std::string>{"run", db.dir().path(), "PACK T"});
        other->next_sign();
    });
    EXPECT_EQ(run(h, "UPDATE T SET NAME = 'mine' WHERE N <= 2"), 0);
    vsql::DbfTable::set_after_first_write(nullptr);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->wait(), 0);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|mine|-;2|mine|-;3|row 3|-;4|row 4|-");
    EXPECT_EQ(flat(query(h, "SELECT N, NAME FROM T ORDER BY N").rows), "1|mine;2|mine;3|row 3;4|row 4");
    // Packed: the deleted row is gone from the file, and the file left behind took no write after it.
    EXPECT_EQ(std::filesystem::file_size(db.file("T.DBF")) + 1 + 9 + 20 + 12, std::filesystem::file_size(db.file("OLD.BAK")));
    ASSERT_EQ(run(h, "UPDATE T SET NOTE = 'later' WHERE N = 3"), 0);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("OLD.BAK")), "1|mine|-;2|mine|-;3|row 3|-;4|row 4|-");
}

TEST(TwoPrograms, PackWaitsForTheOtherProgramThenRefusesAndChangesNothing)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, 3);
    ASSERT_EQ(run(h, "DELETE FROM T WHERE N = 2"), 0);
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    vsql::set_lock_waits(10.0, 0.2);
    {
        OtherProgram other({"hold", db.file("T.DBF")}, true);
        ASSERT_EQ(other.next_sign(), 'L');
        const vtest::QueryResult packed = query(h, "PACK T");
        EXPECT_EQ(packed.handle, 0);
        EXPECT_NE(packed.message.find("refused: another program is writing the table"), std::string::npos) << packed.message;
        EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), before);
        other.let_go();
        EXPECT_EQ(other.wait(), 0);
    }
    vsql::set_lock_waits(10.0, 3.0);
    EXPECT_EQ(run(h, "PACK T"), 0);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|row 1|-;3|row 3|-");
}

// The other program changed the table since this one read it, and holds it now: Pack, which reads the table again
// first, waits for that within its own bound as well (not a statement's), and refuses in its own words.
TEST(TwoPrograms, PackOfATableTheOtherProgramChangedWaitsOnlyPacksBound)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, 3);
    ASSERT_EQ(run(h, "DELETE FROM T WHERE N = 2"), 0);
    {
        OtherProgram changer({"run", db.dir().path(), "UPDATE T SET NOTE = 'other' WHERE N = 3"});
        ASSERT_EQ(changer.wait(), 0);
    }
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    // A statement's wait far longer than Pack's: Pack's words say which bound ended the wait.
    vsql::set_lock_waits(10.0, 0.2);
    {
        OtherProgram other({"hold", db.file("T.DBF")}, true);
        ASSERT_EQ(other.next_sign(), 'L');
        const vtest::QueryResult packed = query(h, "PACK T");
        EXPECT_EQ(packed.handle, 0);
        EXPECT_EQ(packed.error, vsql::kErrFile);
        EXPECT_EQ(packed.message.find("Packing "), 0u) << packed.message;
        EXPECT_NE(packed.message.find("was refused: another program is writing the table. Nothing was changed."), std::string::npos)
            << packed.message;
        EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), before);
        other.let_go();
        EXPECT_EQ(other.wait(), 0);
    }
    vsql::set_lock_waits(10.0, 3.0);
    EXPECT_EQ(run(h, "PACK T"), 0);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|row 1|-;3|row 3|other");
}

// The other program writes the table after this program's statement read it and right before its first write
// takes the lock: the statement finds the file changed under the lock, writes nothing over it, and runs again on
// the file as it is now, so that both changes stand. A positioned write on a row read before cannot know that row
// is still the one it read: it is refused, and writes nothing.
struct FirstWriteOvertaken {
    const char* name;
    std::function<int(int hdbc)> write;  // this program's statement: its result
    int result;
    const char* after;  // the table after both
};

// A positioned write through a cursor on row N = `n` (or a new record when `n` is 0), NAME set to 'mine'; `result`,
// that of the write.
void write_through_cursor(int h, int n, bool remove, int& result)
{
    const std::string sql = "SELECT N, NAME, NOTE FROM T WHERE N = " + std::to_string(n);
    const int s = qeExecSQL(h, sql.c_str());
    ASSERT_GT(s, 0) << qeErrMsg();
    int number = 0;
    char name[21] = "", note[13] = "";
    long status[3] = {4, sizeof name, sizeof note};
    qeBindColLong(s, 1, &number, &status[0]);
    qeBindColChar(s, 2, name, &status[1], "");
    qeBindColChar(s, 3, note, &status[2], "");
    if (n > 0) {
        EXPECT_EQ(qeFetchNext(s), 0) << qeErrMsg();
    } else {
        EXPECT_NE(qeFetchNext(s), 0);
        EXPECT_EQ(qeRecNew(s, qeRecNum(s) + 1), 0) << qeErrMsg();
        number = 4;
        std::strcpy(note, "-");
    }
    if (remove) {
        result = qeRecDelete(s);
    } else {
        std::strcpy(name, "mine");
        EXPECT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
        result = qeRecUpdate(s);
    }
    qeEndSQL(s);
}

int through_cursor(int h, int n, bool remove)
{
    int result = -1;
    write_through_cursor(h, n, remove, result);
    return result;
}

const FirstWriteOvertaken kFirstWriteOvertaken[] = {
    {"Update", [](int h) { return run(h, "UPDATE T SET NAME = 'mine' WHERE N = 1"); }, 0, "1|mine|-;2|row 2|other;3|row 3|-"},
    {"Insert", [](int h) { return run(h, "INSERT INTO T VALUES (4, 'mine', '-')"); }, 0,
     "1|row 1|-;2|row 2|other;3|row 3|-;4|mine|-"},
    {"Delete", [](int h) { return run(h, "DELETE FROM T WHERE N = 1"); }, 0, "2|row 2|other;3|row 3|-"},
    {"PositionedNewRecord", [](int h) { return through_cursor(h, 0, false); }, 0,
     "1|row 1|-;2|row 2|other;3|row 3|-;4|mine|-"},
    // Another row changed: the cursor's own is written all the same.
    {"PositionedUpdate", [](int h) { return through_cursor(h, 1, false); }, 0, "1|mine|-;2|row 2|other;3|row 3|-"},
    {"PositionedDelete", [](int h) { return through_cursor(h, 1, true); }, 0, "2|row 2|other;3|row 3|-"},
    // Its own row changed: nothing is written over that.
    {"PositionedUpdateOfTheChangedRow", [](int h) { return through_cursor(h, 2, false); }, vsql::kErrTableChanged,
     "1|row 1|-;2|row 2|other;3|row 3|-"},
    {"PositionedDeleteOfTheChangedRow", [](int h) { return through_cursor(h, 2, true); }, vsql::kErrTableChanged,
     "1|row 1|-;2|row 2|other;3|row 3|-"},
};

void PrintTo(const FirstWriteOvertaken& c, std::ostream* os) { *os << c.name; }

class WriteOvertakenAtItsLock : public ::testing::TestWithParam<FirstWriteOvertaken> {
protected:
    void TearDown() override { vsql::DbfTable::set_before_first_lock(nullptr); }
};

TEST_P(WriteOvertakenAtItsLock, RunsAgainOrIsRefusedAndNeverWritesOverTheOtherProgram)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, 3);
    EXPECT_EQ(flat(query(h, "SELECT N, NAME, NOTE FROM T ORDER BY N").rows), "1|row 1|-;2|row 2|-;3|row 3|-");
    int other_ended = -1, locks = 0;
    vsql::DbfTable::set_before_first_lock([&](const std::string&) {
        if (++locks > 1) return;
        OtherProgram other({"run", db.dir().path(), "UPDATE T SET NOTE = 'other' WHERE N = 2"});
        other_ended = other.wait();
    });
    EXPECT_EQ(GetParam().write(h), GetParam().result) << qeErrMsg();
    vsql::DbfTable::set_before_first_lock(nullptr);
    EXPECT_EQ(other_ended, 0);
    // A statement run again took the lock a second time: its first attempt found the file changed.
    EXPECT_EQ(locks, GetParam().result == 0 ? 2 : 1);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), GetParam().after);
    EXPECT_EQ(flat(query(h, "SELECT N, NAME, NOTE FROM T ORDER BY N").rows), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Statements, WriteOvertakenAtItsLock, ::testing::ValuesIn(kFirstWriteOvertaken), vtest::ByCaseName());

int connect(const vtest::TempDir& dir) { return qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str()); }

// The table's rows as an independent reader and the engine, opening it anew as the next program does, see them.
struct Seen {
    std::string reader, engine;
};

Seen rows_after_reopen(const vtest::TempDir& dir)
{
    Seen seen;
    const int h = connect(dir);
    seen.engine = flat(query(h, "SELECT * FROM T").rows);
    qeDisconnect(h);
    seen.reader = vtest::read_with_dbfread(dir.file("T.DBF"));
    return seen;
}

// Rows in more than one block: a statement writes them in several calls.
constexpr int kManyRows = 3000;

struct CrashCase {
    const char* name;
    const char* sql;
    int rows = kManyRows;  // of the table it runs on
};
// More rows than a journal first allows for: the statement writes its journal again on its way.
const std::string kLongInsert = [] {
    std::string sql = "INSERT INTO T VALUES ";
    for (int i = 0; i < 70; ++i) sql += vsys::strprintf("%s(%d, 'added', 'x')", i ? ", " : "", 5001 + i);
    return sql;
}();
const CrashCase kCrashCases[] = {
    {"UpdateOfManyRows", "UPDATE T SET NAME = 'changed', N = N + 1000 WHERE N % 3 <> 1"},
    {"InsertOfManyRows", "INSERT INTO T VALUES (501, 'a', 'x'), (502, 'b', 'x'), (503, 'c', 'x'), (504, 'd', 'x')"},
    {"DeleteOfManyRows", "DELETE FROM T WHERE N > 100 AND N % 2 = 0"},
    // Over few rows: every one of its many writes is reached in a sweep of its own.
    {"InsertPastTheJournalsRoom", kLongInsert.c_str(), 60},
};

class CrashInAStatement : public ::testing::TestWithParam<CrashCase> {};

// The process ends at every write of the statement in turn (table, journal and all): the table is then
// as before the statement or after it.
TEST_P(CrashInAStatement, LeavesTheTableBeforeOrAfterIt)
{
    const CrashCase& c = GetParam();
    std::string before, after;
    {
        vtest::SqlDir db;
        make_table(db.hdbc(), c.rows);
        before = flat(query(db.hdbc(), "SELECT * FROM T").rows);
        ASSERT_EQ(run(db.hdbc(), c.sql), 0);
        after = flat(query(db.hdbc(), "SELECT * FROM T").rows);
        ASSERT_NE(before, after);
    }
    const int crashed = vtest::sweep_file_op(
        FileOp::write,
        [&](int nth, bool& struck) {
            vtest::TempDir dir;
            {
                const int h = connect(dir);
                make_table(h, c.rows);
                qeDisconnect(h);
            }
            const int code = statement_in_child(dir, {FileFault::crash_at(FileOp::write, nth)}, c.sql);
            ASSERT_GE(code, 0);
            const Seen seen = rows_after_reopen(dir);
            EXPECT_TRUE(seen.engine == before || seen.engine == after) << seen.engine;
            EXPECT_EQ(seen.reader, seen.engine);
            EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
            struck = code == FileFault::kCrashExitCode;
            if (!struck) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(seen.engine, after);
            }
        },
        400);
    EXPECT_GE(crashed, 2) << "the statement made fewer than two writes";
}

INSTANTIATE_TEST_SUITE_P(Statements, CrashInAStatement, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CrashInAnUndo : public ::testing::TestWithParam<CrashCase> {};

// Few enough rows that every write of the undo is reached in a sweep of its own; the statements change several.
constexpr int kUndoneRows = 60;
const CrashCase kUndoneCases[] = {
    {"UpdateOfManyRows", kCrashCases[0].sql},
    {"InsertOfManyRows", kCrashCases[1].sql},
    {"DeleteOfManyRows", "DELETE FROM T WHERE N % 2 = 0"},
};

// A statement whose second write of the table fails is taken back; the process ends at every write of the table in
// turn, the undo's own included: the next opening finds the table as before the statement, never partly put back.
TEST_P(CrashInAnUndo, LeavesTheTableAsBeforeTheStatement)
{
    const CrashCase& c = GetParam();
    std::string before;
    const int crashed = vtest::sweep_file_op(
        FileOp::write,
        [&](int nth, bool& struck) {
            vtest::TempDir dir;
            {
                const int h = connect(dir);
                make_table(h, kUndoneRows);
                if (before.empty()) before = flat(query(h, "SELECT * FROM T").rows);
                qeDisconnect(h);
            }
            const int code = statement_in_child(
                dir, {FileFault(FileOp::write, 2, false, "T.DBF"), FileFault::crash_at(FileOp::write, nth, "T.DBF")}, c.sql);
            ASSERT_GE(code, 0);
            const Seen seen = rows_after_reopen(dir);
            EXPECT_EQ(seen.engine, before);
            EXPECT_EQ(seen.reader, seen.engine);
            EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
            struck = code == FileFault::kCrashExitCode;
            if (!struck) {
                EXPECT_EQ(code, 1) << "the statement was not failed by its second write";
            }
        },
        400);
    EXPECT_GE(crashed, 3) << "no write of the undo was reached";
}

INSTANTIATE_TEST_SUITE_P(Statements, CrashInAnUndo, ::testing::ValuesIn(kUndoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal left by the other program's statement cut short before it wrote the table: Pack puts the table back
// first, so the journal never lands on the packed file (its offsets are those of the file before).
TEST(Journal, PackPutsBackAStatementCutShortBeforeItPacks)
{
    vtest::TempDir dir;
    const int h = connect(dir);
    make_table(h, 40);
    ASSERT_EQ(run(h, "DELETE FROM T WHERE N % 2 = 0"), 0);
    const std::string live = flat(query(h, "SELECT * FROM T").rows);
    ASSERT_EQ(statement_in_child(dir, {FileFault::crash_at(FileOp::write, 1, "T.DBF")},
                                 "UPDATE T SET NAME = 'changed' WHERE N > 20"),
              FileFault::kCrashExitCode);
    ASSERT_TRUE(vsql::journal_exists(dir.file("T.DBF")));
    ASSERT_EQ(run(h, "PACK T"), 0) << qeErrMsg();
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    qeDisconnect(h);
    const Seen seen = rows_after_reopen(dir);
    EXPECT_EQ(seen.engine, live);
    EXPECT_EQ(seen.reader, seen.engine);
}

// A program opens the table just before another program's Pack puts the packed file in place; a third program's
// statement on the packed file is killed at each of its writes in turn. The first program, at its statement, takes the
// cut statement back on the packed file, never onto the file it opened: the packed table is as before that statement.
TEST(Journal, AProgramThatOpenedTheTableBeforeAPackTakesBackAStatementOnThePackedFile)
{
    const int crashed = vtest::sweep_file_op(
        FileOp::write,
        [&](int nth, bool& struck) {
            vtest::TempDir dir;
            {
                const int h = connect(dir);
                make_table(h, kManyRows);
                ASSERT_EQ(run(h, "DELETE FROM T WHERE N % 10 = 0"), 0);
                qeDisconnect(h);
            }
            int opened[2], go[2];
            ASSERT_EQ(::pipe(opened), 0);
            ASSERT_EQ(::pipe(go), 0);
            const pid_t first = ::fork();
            if (first == 0) {
                // Stops once, right after opening the table's file, until the others are done.
                vsql::DbfTable::set_before_settle([&](const std::string& path) {
                    static bool once = false;
                    char c = 'O';
                    if (once || path.find("T.DBF") == std::string::npos) return;
                    once = true;
                    if (::write(opened[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(4);
                });
                const int h = connect(dir);
                ::_exit(h > 0 && qeExecSQL(h, "UPDATE T SET NOTE = 'first' WHERE N = 1") > 0 ? 0 : 1);
            }
            char c = 0;
            ASSERT_EQ(::read(opened[0], &c, 1), 1);
            EXPECT_EQ(statement_in_child(dir, {}, "PACK T"), 0);
            const int code = statement_in_child(dir, {FileFault::crash_at(FileOp::write, nth, "T.DBF")},
                                                "UPDATE T SET NAME = 'changed' WHERE N % 2 = 0");
            ASSERT_GE(code, 0);
            struck = code == FileFault::kCrashExitCode;
            c = 'G';
            ASSERT_EQ(::write(go[1], &c, 1), 1);
            int status = 0;
            ASSERT_EQ(::waitpid(first, &status, 0), first);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            for (int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
            const Seen seen = rows_after_reopen(dir);
            EXPECT_EQ(seen.reader, seen.engine);
            EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
            const int h = connect(dir);
            EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM T").rows), "2700");
            EXPECT_EQ(flat(query(h, "SELECT NOTE FROM T WHERE N = 1").rows), "first");
            // Not one row of the killed statement, or all of them.
            EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM T WHERE NAME = 'changed'").rows), struck ? "0" : "1200");
            qeDisconnect(h);
        },
        20);
    EXPECT_GE(crashed, 2) << "the statement made fewer than two writes";
}

// Every failing call of the journal's writer fails the statement, and the table stays as it was.
TEST(Journal, AFailingJournalWriteFailsTheStatementAndChangesNothing)
{
    for (FileOp op : {FileOp::create, FileOp::write, FileOp::seek, FileOp::flush, FileOp::rename, FileOp::sync_directory}) {
        for (const CrashCase& c : kCrashCases) {
            SCOPED_TRACE(vsys::strprintf("%s, %s", vtest::file_op_name(op), c.name));
            vtest::SqlDir db;
            const int h = db.hdbc();
            make_table(h, 300);
            const std::string before = vtest::file_bytes(db.file("T.DBF"));
            {
                vsys::FaultPlanScope plan(FileFault(op, 1, false, "T.DBJ"));
                EXPECT_NE(run(h, c.sql), 0);
                EXPECT_GT(vsys::fault_plan_strikes(), 0);
            }
            const std::string now = vtest::file_bytes(db.file("T.DBF"));
            EXPECT_EQ(now, before);
            EXPECT_FALSE(vsql::journal_exists(db.file("T.DBF")));
            EXPECT_EQ(run(h, c.sql), 0);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// An undo whose own writes fail says so, and the journal it leaves puts the table back at the next opening.
TEST(Journal, AFailedUndoIsReportedAndTheNextOpeningPutsTheTableBack)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, kManyRows);
    const std::string before = flat(query(h, "SELECT * FROM T").rows);
    vtest::QueryResult failed;
    {
        // The disk fails from the table's third write on (its header and first block of rows are written), and
        // keeps failing.
        vsys::FaultPlanScope plan(FileFault(FileOp::write, 3, true, "T.DBF"));
        failed = query(h, "UPDATE T SET NAME = 'changed' WHERE N % 2 = 0");
    }
    EXPECT_EQ(failed.handle, 0);
    EXPECT_NE(failed.message.find("could not be put back"), std::string::npos) << failed.message;
    EXPECT_EQ(flat(query(h, "SELECT * FROM T").rows), before);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), before);
    EXPECT_FALSE(vsql::journal_exists(db.file("T.DBF")));
}

}  // namespace

namespace {

// A journal that is there but cannot be read may be the one that puts the table back: the table is not used
// (and the journal not dropped) until it can be read, and then it is replayed.
TEST(Journal, AJournalThatCannotBeReadIsKeptAndTheTableNotUsed)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h, 300);
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    // A folder of the journal's name: it opens but gives a read error.
    const std::string journal = vsql::journal_path(db.file("T.DBF"));
    std::filesystem::create_directory(journal);
    const vtest::QueryResult refused = query(h, "UPDATE T SET NAME = 'changed'");
    EXPECT_EQ(refused.handle, 0);
    EXPECT_NE(refused.message.find("cannot be read"), std::string::npos) << refused.message;
    EXPECT_TRUE(std::filesystem::is_directory(journal));
    EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), before);
    std::filesystem::remove(journal);
    EXPECT_EQ(run(h, "UPDATE T SET NAME = 'changed'"), 0);
}

}  // namespace
