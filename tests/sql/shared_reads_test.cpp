// A statement's rows are of one version of its table, and a wait for the other program's lock is told and bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/engine.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/case_label.h"
#include "tests/support/fault_sweep.h"

namespace {

using vsql::kEndOfData;
using vsql::kErrFile;
using vsql::kErrTableChanged;
using vtest::flat;
using vtest::OtherProgram;
using vtest::query;
using vtest::run;

// Rows in four blocks of the table (about 64 KB each): a scan reads the later ones only as it reaches them.
constexpr int kRows = 5000;

int connect(const vtest::TempDir& dir) { return qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str()); }

// T made by a connection of its own, so that the next one reads its rows from the file, as the other program
// does, and not from what writing them left in memory.
void make_table(const vtest::TempDir& dir)
{
    const int h = connect(dir);
    ASSERT_GT(h, 0);
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20))"), 0);
    std::string insert;
    for (int i = 1; i <= kRows; ++i) {
        insert += vsys::strprintf("%s(%d, 'row %d')", insert.empty() ? "INSERT INTO T VALUES " : ", ", i, i);
        if (i % 500 == 0) {
            ASSERT_EQ(run(h, insert), 0) << qeErrMsg();
            insert.clear();
        }
    }
    qeDisconnect(h);
}

// A query fetched a row at a time, as the programs fill their lists.
class Fetching {
public:
    Fetching(int hdbc, const char* sql) : stmt_(qeExecSQL(hdbc, sql))
    {
        for (int i = 0; i < 2 && stmt_ > 0; ++i) {
            status_[i] = sizeof text_[i];
            qeBindColChar(stmt_, i + 1, text_[i], &status_[i], "");
        }
    }
    ~Fetching()
    {
        if (stmt_ > 0) qeEndSQL(stmt_);
    }
    Fetching(const Fetching&) = delete;
    Fetching& operator=(const Fetching&) = delete;
    int handle() const { return stmt_; }
    // The next row into `rows`; the fetch's result (0, or the end of data or an error).
    int next()
    {
        const int r = qeFetchNext(stmt_);
        if (r == 0) {
            std::string row = std::string(text_[0]) + "|" + text_[1];
            row.erase(row.find_last_not_of(' ') + 1);
            rows += (rows.empty() ? "" : ";") + row;
        }
        return r;
    }
    std::string rows;

private:
    int stmt_ = 0;
    char text_[2][64] = {};
    long status_[2] = {};
};

struct Overtaken {
    const char* name;
    const char* other_sql;  // what the other program writes after the first row was fetched
    bool answered;          // the answer goes on (as the file is now) rather than end with the error
};
const Overtaken kOvertaken[] = {
    // A row in the first block, whose rows were all given before the next block was read, and one in a later block:
    // the rows given so far belong to no later version, so the answer ends there.
    {"ARowReadAlready", "UPDATE T SET NAME = 'other' WHERE N = 2 OR N = 4000", false},
    // Rows only in a block not read yet: the query reads the table again and gives it whole as it is now.
    {"ARowNotReadYet", "UPDATE T SET NAME = 'other' WHERE N = 4000", true},
    // Rows only added: what was given is still the table's beginning, and the rows added after the statement began
    // are none of its rows.
    {"RowsAppended", "INSERT INTO T VALUES (5001, 'other'), (5002, 'other')", true},
};

void PrintTo(const Overtaken& c, std::ostream* os) { *os << c.name; }

class AnotherProgramsWrite : public ::testing::TestWithParam<Overtaken> {};

TEST_P(AnotherProgramsWrite, BetweenFetchesIsNeverMixedIntoTheAnswer)
{
    const Overtaken& c = GetParam();
    vtest::TempDir dir;
    make_table(dir);
    const int h = connect(dir);
    {
        Fetching list(h, "SELECT N, NAME FROM T");
        ASSERT_GT(list.handle(), 0) << qeErrMsg();
        ASSERT_EQ(list.next(), 0);
        ASSERT_EQ(list.rows, "1|row 1");
        OtherProgram other({"run", dir.path(), c.other_sql});
        ASSERT_EQ(other.wait(), 0);
        int r = 0;
        while ((r = list.next()) == 0) {
        }
        const std::string now = vtest::read_with_dbfread(dir.file("T.DBF"));
        ASSERT_NE(now.find("other"), std::string::npos);
        if (c.answered) {
            EXPECT_EQ(r, kEndOfData) << qeErrMsg();
            // The rows the table had when the statement began, as the file holds them now.
            EXPECT_EQ(list.rows, now.substr(0, now.find(";5001|")));
        } else {
            EXPECT_EQ(r, kErrTableChanged);
            EXPECT_NE(std::string(qeErrMsg()).find("was changed by another program"), std::string::npos) << qeErrMsg();
            // What was given is the beginning of the table as it was: nothing of the other program's rows.
            EXPECT_EQ(list.rows.find("other"), std::string::npos);
            EXPECT_NE(list.rows.find(";2|row 2;"), std::string::npos);
        }
    }
    EXPECT_EQ(flat(query(h, "SELECT N, NAME FROM T").rows), vtest::read_with_dbfread(dir.file("T.DBF")));
    qeDisconnect(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnotherProgramsWrite, ::testing::ValuesIn(kOvertaken), vtest::ByCaseName());

// A setup save's statement over the table: its rows selected, new rows appended through it (or through another
// statement of the program), then every row it fetches deleted. The other program appends a matching row before the
// fetches reach a block not read yet, so the statement reads again on the file as it is then: neither that program's
// row nor the rows this program appended are the statement's rows, and all of them stay.
struct SaveOver {
    const char* name;
    const char* where;
    const char* deleted;  // the N of the rows fetched and deleted, in the order fetched
};
// Scans: a look-up's rows were all read when it began, and its first positioned write after the other program's is
// refused instead (the table was rewritten since its rows were read).
const SaveOver kSavesOver[] = {
    {"AnORofRanges", "N <= 2 OR N >= 4999", "1;2;4999;5000"},
    {"ANOTOfARange", "NOT (N > 2 AND N < 4999)", "1;2;4999;5000"},
    {"ARangeAndAText", "N >= 4999 AND NAME <> 'none' OR N = 1", "1;4999;5000"},
};

void PrintTo(const SaveOver& c, std::ostream* os) { *os << c.name; }

class BegunAgain : public ::testing::TestWithParam<SaveOver> {};

TEST_P(BegunAgain, AStatementNeverFetchesTheRowsAppendedAfterItBegan)
{
    const SaveOver& c = GetParam();
    for (const bool through_it : {true, false}) {
        SCOPED_TRACE(through_it ? "appended through the statement" : "appended through another statement");
        vtest::TempDir dir;
        make_table(dir);
        const int h = connect(dir);
        // Opened first: a statement run afterwards reads the open ones whole.
        const int beside = through_it ? 0 : qeExecSQL(h, "SELECT N, NAME FROM T WHERE N = 0");
        const int s = qeExecSQL(h, (std::string("SELECT N, NAME FROM T WHERE ") + c.where).c_str());
        ASSERT_GT(s, 0) << qeErrMsg();
        int n = 0;
        char name[32] = "";
        long status[2] = {4, sizeof name};
        for (const int cursor : {s, beside}) {
            if (cursor <= 0) continue;
            qeBindColLong(cursor, 1, &n, &status[0]);
            qeBindColChar(cursor, 2, name, &status[1], "");
        }
        for (const int mine : {1, 4999}) {
            n = mine;
            std::snprintf(name, sizeof name, "mine");
            const int through = through_it ? s : beside;
            ASSERT_EQ(qeRecNew(through, 0), 0) << qeErrMsg();
            ASSERT_EQ(qePutUsingBindColumns(through), 0) << qeErrMsg();
            ASSERT_EQ(qeRecUpdate(through), 0) << qeErrMsg();
        }
        {
            OtherProgram other({"run", dir.path(), "INSERT INTO T VALUES (4999, 'other')"});
            ASSERT_EQ(other.wait(), 0);
        }
        std::string deleted = "1";  // the first row, fetched when the statement began
        ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
        ASSERT_EQ(n, 1);
        ASSERT_EQ(qeRecDelete(s), 0) << qeErrMsg();
        int r = 0;
        while ((r = qeFetchNext(s)) == 0) {
            deleted += ";" + std::to_string(n);
            EXPECT_NE(std::string(name).find("mine"), 0u) << "a row this program appended after the statement began: " << n;
            ASSERT_EQ(qeRecDelete(s), 0) << qeErrMsg();
        }
        EXPECT_EQ(r, kEndOfData) << qeErrMsg();
        EXPECT_EQ(qeEndSQL(s), 0);
        if (beside > 0) qeEndSQL(beside);
        EXPECT_EQ(deleted, c.deleted);
        const std::string stored = vtest::read_with_dbfread(dir.file("T.DBF"));
        EXPECT_NE(stored.find(";1|mine;4999|mine;4999|other"), std::string::npos) << "an appended row was deleted: " << stored;
        qeDisconnect(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Wheres, BegunAgain, ::testing::ValuesIn(kSavesOver), vtest::ByCaseName());

// The test as the other program: the table's lock held exclusively through an open file of its own, and the
// notices of this program's waits.
class LockWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_table(dir);
        vsql::set_lock_notice_delay(0.0);
        vsql::set_lock_wait_notice([this](const std::string& path, bool waiting) {
            notices.emplace_back(path, waiting);
            if (waiting && let_go_when_told) vsql::unlock_table_file(held);
        });
    }
    void TearDown() override
    {
        vsql::set_lock_wait_notice(nullptr);
        vsql::set_lock_notice_delay(0.3);
        vsql::set_lock_waits(10.0, 3.0);
        if (held >= 0) ::close(held);
    }
    void hold()
    {
        held = ::open(dir.file("T.DBF").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::exclusive, 0.0));
    }
    std::vector<std::pair<std::string, bool>> told() const
    {
        return {{dir.file("T.DBF"), true}, {dir.file("T.DBF"), false}};
    }
    vtest::TempDir dir;
    int held = -1;
    bool let_go_when_told = false;
    std::vector<std::pair<std::string, bool>> notices;
};

// A statement on a table the other program holds waits for it, says so while it waits, and goes on when the
// other program lets go.
TEST_F(LockWait, IsToldAndTheStatementGoesOnWhenTheOtherProgramLetsGo)
{
    const int h = connect(dir);
    EXPECT_EQ(flat(query(h, "SELECT NAME FROM T WHERE N = 2").rows), "row 2");
    hold();
    let_go_when_told = true;
    EXPECT_EQ(run(h, "UPDATE T SET NAME = 'mine' WHERE N = 4000"), 0) << qeErrMsg();
    EXPECT_EQ(notices, told());
    EXPECT_EQ(vtest::read_with_dbfread(dir.file("T.DBF")).find("4000|row 4000"), std::string::npos);
    EXPECT_NE(vtest::read_with_dbfread(dir.file("T.DBF")).find("4000|mine"), std::string::npos);
    qeDisconnect(h);
}

// Past the bound the statement fails with the database error and changes nothing, whether it waited to write or
// to read a part of the table it had not read yet, which the other program's statement may have half written.
class LockWaitPastItsBound : public LockWait, public ::testing::WithParamInterface<const char*> {};

TEST_P(LockWaitPastItsBound, FailsTheStatementAndChangesNothing)
{
    vsql::set_lock_waits(0.3, 0.3);
    const int h = connect(dir);
    EXPECT_EQ(flat(query(h, "SELECT NAME FROM T WHERE N = 2").rows), "row 2");
    const std::string before = vtest::file_bytes(dir.file("T.DBF"));
    hold();
    const vtest::QueryResult r = query(h, GetParam());
    EXPECT_EQ(r.handle, 0);
    EXPECT_EQ(r.error, kErrFile);
    EXPECT_NE(r.message.find("is being written by another program"), std::string::npos) << r.message;
    EXPECT_EQ(notices, told());
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), before);
    ::close(held);
    held = -1;
    EXPECT_EQ(flat(query(h, "SELECT N FROM T WHERE NAME = 'row 4000'").rows), "4000");
    qeDisconnect(h);
}

INSTANTIATE_TEST_SUITE_P(Statements, LockWaitPastItsBound,
                         ::testing::Values("UPDATE T SET NAME = 'mine' WHERE N = 4000", "SELECT N, NAME FROM T WHERE NAME = 'row 4000'"),
                         [](const auto& info) { return std::string(info.index == 0 ? "ToWrite" : "ToRead"); });

// A read of the table that fails is no end of the table: the statement fails with the database error, never gives
// fewer rows as if that were all, and a writing statement changes nothing.
struct Reading {
    const char* name;
    const char* sql;
    const char* changed;  // a writing statement: the rows it changes, as it leaves them
};
const Reading kReadings[] = {
    // Block by block as the answer is fetched.
    {"Scan", "SELECT N, NAME FROM T", nullptr},
    // Every block before the first row.
    {"Sorted", "SELECT N, NAME FROM T ORDER BY N DESC", nullptr},
    {"Counted", "SELECT COUNT(*) FROM T WHERE NAME LIKE 'row%'", nullptr},
    {"Updated", "UPDATE T SET NAME = 'mine' WHERE N > 4998", "4999|mine;5000|mine"},
};

void PrintTo(const Reading& c, std::ostream* os) { *os << c.name; }

// What a statement gave: its rows, and how it ended (0, or the error with its message).
struct Outcome {
    std::vector<std::string> rows;
    int error = 0;
    std::string message;
};

Outcome run_to_end(int h, const char* sql)
{
    Outcome out;
    const int stmt = qeExecSQL(h, sql);
    if (stmt <= 0) {
        out.error = qeErr();
        out.message = qeErrMsg();
        return out;
    }
    const int columns = qeNumCols(stmt);
    std::vector<std::vector<char>> text(static_cast<std::size_t>(columns), std::vector<char>(64));
    std::vector<long> status(static_cast<std::size_t>(columns), 64);
    for (int i = 0; i < columns; ++i) qeBindColChar(stmt, i + 1, text[i].data(), &status[i], "");
    int r = 0;
    while (columns > 0 && (r = qeFetchNext(stmt)) == 0) {
        std::string row;
        for (int i = 0; i < columns; ++i) row += (i ? "|" : "") + std::string(text[i].data());
        row.erase(row.find_last_not_of(' ') + 1);
        out.rows.push_back(row);
    }
    if (r != 0 && r != kEndOfData) {
        out.error = r;
        out.message = qeErrMsg();
    }
    qeEndSQL(stmt);
    return out;
}

class ReadFaults : public ::testing::TestWithParam<Reading> {};

TEST_P(ReadFaults, EveryFailingReadFailsTheStatementAndNeverLosesARow)
{
    const Reading& c = GetParam();
    vtest::TempDir dir;
    make_table(dir);
    const std::string table = dir.file("T.DBF");
    const std::string pristine = vtest::file_bytes(table);
    auto put_back = [&] {
        std::ofstream out(table, std::ios::binary | std::ios::trunc);
        out << pristine;
    };
    const int check = connect(dir);
    const Outcome whole = run_to_end(check, c.sql);
    ASSERT_EQ(whole.error, 0) << whole.message;
    ASSERT_FALSE(whole.rows.empty() && !c.changed);
    qeDisconnect(check);
    put_back();
    int failed = 0;
    const int struck = vtest::sweep_file_op(vsys::FileOp::read, [&](int nth, bool& hit) {
        // Read from the file by a connection of its own: nothing of the table is in memory.
        const int h = connect(dir);
        ASSERT_GT(h, 0);
        Outcome got;
        {
            vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::read, nth, false, "T.DBF"));
            got = run_to_end(h, c.sql);
            hit = vsys::fault_plan_strikes() > 0;
        }
        if (got.error != 0) {
            ++failed;
            // The database error, naming the table (a write's own reading of what it may put back says it failed).
            if (got.message.find("Writing to") != 0) {
                EXPECT_EQ(got.error, kErrFile) << got.message;
            }
            EXPECT_NE(got.message.find(table), std::string::npos) << got.message;
            // What was given before is the table's beginning, as a whole answer would have it.
            ASSERT_LE(got.rows.size(), whole.rows.size());
            EXPECT_TRUE(std::equal(got.rows.begin(), got.rows.end(), whole.rows.begin()));
        } else {
            EXPECT_EQ(got.rows, whole.rows);
        }
        if (c.changed) {
            EXPECT_EQ(flat(query(h, "SELECT N, NAME FROM T WHERE N > 4998").rows),
                      got.error != 0 ? "4999|row 4999;5000|row 5000" : c.changed);
        }
        qeDisconnect(h);
        put_back();
    });
    // The header and each of the table's three blocks, at least, were read through the plan, and failed the statement.
    EXPECT_GE(struck, 4);
    EXPECT_GE(failed, 4);
}

INSTANTIATE_TEST_SUITE_P(Statements, ReadFaults, ::testing::ValuesIn(kReadings), vtest::ByCaseName());

// A query another program's write overtook reads the table again before its next row (a row in a block not read yet
// changed): a read that fails then, once or from then on, fails the statement with the database error saying the
// table cannot be read. It never gives the row as it was before the write, nor ends as if the table ended there.
class ReadAgainFaults : public ::testing::TestWithParam<bool> {};

TEST_P(ReadAgainFaults, FailTheStatementAndNeverGiveARowAsItWas)
{
    const bool persists = GetParam();
    vtest::TempDir dir;
    make_table(dir);
    const std::string table = dir.file("T.DBF");
    const std::string pristine = vtest::file_bytes(table);
    std::string now;
    int failed = 0;
    const int struck = vtest::sweep_file_op(vsys::FileOp::read, [&](int nth, bool& hit) {
        {
            std::ofstream out(table, std::ios::binary | std::ios::trunc);
            out << pristine;
        }
        const int h = connect(dir);
        ASSERT_GT(h, 0);
        {
            Fetching list(h, "SELECT N, NAME FROM T");
            ASSERT_GT(list.handle(), 0) << qeErrMsg();
            ASSERT_EQ(list.next(), 0);
            OtherProgram other({"run", dir.path(), "UPDATE T SET NAME = 'other' WHERE N = 4000"});
            ASSERT_EQ(other.wait(), 0);
            now = vtest::read_with_dbfread(table);
            int r = 0;
            {
                vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::read, nth, persists, "T.DBF"));
                while ((r = list.next()) == 0) {
                }
                hit = vsys::fault_plan_strikes() > 0;
            }
            // Every row given is the table's as it is now, from its beginning.
            EXPECT_EQ(now.compare(0, list.rows.size(), list.rows), 0) << list.rows.substr(list.rows.size() - std::min<std::size_t>(list.rows.size(), 80));
            EXPECT_EQ(list.rows.find("4000|row 4000"), std::string::npos);
            if (r == kEndOfData) {
                EXPECT_EQ(list.rows, now);
            } else {
                ++failed;
                EXPECT_EQ(r, kErrFile) << qeErrMsg();
                EXPECT_NE(std::string(qeErrMsg()).find(table), std::string::npos) << qeErrMsg();
                EXPECT_NE(std::string(qeErrMsg()).find("cannot be read"), std::string::npos) << qeErrMsg();
            }
        }
        qeDisconnect(h);
    });
    EXPECT_GE(struck, 2);
    // A read that keeps failing ends the statement at every call it strikes.
    if (persists) {
        EXPECT_EQ(failed, struck);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadAgainFaults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "FromThenOn" : "Once"); });

}  // namespace
