// A statement that does not end as kept is taken back whole: one still open when its table goes, and one whose
// journal cannot be removed after the undo, which is said and replayed harmlessly at the next opening.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sql/dbf_table.h"
#include "platform/sql/engine.h"
#include "platform/sql/table_journal.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/fault_sweep.h"

namespace {

using vsys::FileFault;
using vsys::FileOp;
using vtest::run;

// Rows in two blocks: a statement changing both writes the table in several calls.
constexpr int kRows = 3000;

void make_table(int h)
{
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20), NOTE CHAR(12))"), 0);
    std::string insert;
    for (int i = 1; i <= kRows; ++i) {
        insert += vsys::strprintf("%s(%d, 'row %d', '-')", insert.empty() ? "INSERT INTO T VALUES " : ", ", i, i);
        if (i % 500 == 0) {
            ASSERT_EQ(run(h, insert), 0) << qeErrMsg();
            insert.clear();
        }
    }
}

// The table as its next opening leaves it (a journal left behind is replayed there), read by an independent reader.
std::string rows_after_opening(const std::string& path)
{
    std::string error;
    EXPECT_TRUE(vsql::DbfTable::open(path, error)) << error;
    return vtest::read_with_dbfread(path);
}

// A statement whose table goes while it is still open (it was neither kept nor taken back) is taken back, even
// where the disk fails at any write of that: never kept half written.
TEST(StatementNeverEnded, IsTakenBackWhenItsTableGoes)
{
    const int struck = vtest::sweep_file_op(FileOp::write, [](int nth, bool& struck) {
        vtest::SqlDir db;
        make_table(db.hdbc());
        ASSERT_EQ(qeDisconnect(db.hdbc()), 0);
        const std::string path = db.file("T.DBF");
        const std::string before = vtest::read_with_dbfread(path);
        {
            std::string error;
            std::shared_ptr<vsql::DbfTable> table = vsql::DbfTable::open(path, error);
            ASSERT_TRUE(table) << error;
            for (int row : {1, kRows - 10}) {
                std::string rec(table->record(row), static_cast<std::size_t>(table->record_length()));
                ASSERT_EQ(table->encode(rec, 1, vsql::Value(std::string("changed"))), vsql::EncodeStatus::ok);
                ASSERT_TRUE(table->replace(row, rec, error)) << error;
            }
            int added = -1;
            ASSERT_TRUE(table->append(table->blank_record(), added, error)) << error;
            vsys::FaultPlanScope plan(FileFault(FileOp::write, nth, false, "T.DBF"));
            table.reset();
            struck = vsys::fault_plan_strikes() > 0;
        }
        EXPECT_EQ(rows_after_opening(path), before);
        EXPECT_FALSE(vsql::journal_exists(path));
    });
    EXPECT_GT(struck, 0);
}

// An undo whose journal cannot be removed says so; the journal stays, and the next opening (another program's)
// replays it over the table already put back: the same bytes again, and the table is written on as usual.
TEST(Journal, OneThatCannotBeRemovedAfterAnUndoIsReportedAndReplayedHarmlessly)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_table(h);
    const std::string path = db.file("T.DBF");
    const std::string before = vtest::read_with_dbfread(path);
    vtest::QueryResult failed;
    {
        // The third write of the table fails (its header and first block of rows were written); the journal can
        // neither be removed nor emptied.
        vsys::FaultPlanScope plan({FileFault(FileOp::write, 3, false, "T.DBF"), FileFault(FileOp::remove, 1, true, "T.DBJ")});
        failed = vtest::query(h, "UPDATE T SET NAME = 'changed' WHERE N % 2 = 0");
    }
    EXPECT_EQ(failed.handle, 0);
    EXPECT_NE(failed.message.find("was put back as it was before the statement"), std::string::npos) << failed.message;
    EXPECT_NE(failed.message.find("cannot be removed"), std::string::npos) << failed.message;
    EXPECT_TRUE(vsql::journal_exists(path));
    EXPECT_EQ(vtest::read_with_dbfread(path), before);

    vtest::OtherProgram other({"run", db.dir().path(), "UPDATE T SET NOTE = 'later' WHERE N = 3"});
    EXPECT_EQ(other.wait(), 0);
    EXPECT_FALSE(vsql::journal_exists(path));
    std::string expected = before;
    expected.replace(expected.find(";3|row 3|-;"), 11, ";3|row 3|later;");
    EXPECT_EQ(vtest::read_with_dbfread(path), expected);
    EXPECT_EQ(run(h, "UPDATE T SET NOTE = 'mine' WHERE N = 4"), 0) << qeErrMsg();
    expected.replace(expected.find(";4|row 4|-;"), 11, ";4|row 4|mine;");
    EXPECT_EQ(vtest::read_with_dbfread(path), expected);
}

}  // namespace

namespace {

// A statement taken back while its file cannot be read to tell it from another is put back without a journal that
// would name no file: none is written, and the table is as before.
TEST(StatementNeverEnded, IsTakenBackWithoutAJournalWhenItsFileCannotBeIdentified)
{
    vtest::SqlDir db;
    make_table(db.hdbc());
    ASSERT_EQ(qeDisconnect(db.hdbc()), 0);
    const std::string path = db.file("T.DBF");
    const std::string before = vtest::read_with_dbfread(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string error;
        std::shared_ptr<vsql::DbfTable> table = vsql::DbfTable::open(path, error);
        if (!table) ::_exit(2);
        std::string rec(table->record(1), static_cast<std::size_t>(table->record_length()));
        if (table->encode(rec, 1, vsql::Value(std::string("changed"))) != vsql::EncodeStatus::ok ||
            !table->replace(1, rec, error))
            ::_exit(3);
        // Reading the table fails from now on; a journal written now ends the process.
        vsys::set_fault_plan({FileFault(FileOp::read, 1, true, "T.DBF"), FileFault::crash_at(FileOp::create, 1, "T.DBJ")});
        table.reset();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(vsql::journal_exists(path));
    EXPECT_EQ(rows_after_opening(path), before);
}

}  // namespace
