// A cursor that appends a row after its table changed under it writes only the rows it read: by their record numbers
// while those still stand, never by numbers a Pack took away, and it refuses only a row that changed since it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sql/engine.h"
#include "platform/sys/dir_handle.h"
#include "platform/sys/fault_plan.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/fault_sweep.h"

namespace {

using vtest::run;

// The rows as an independent reader finds them: "ID|V;ID|V".
std::string expected_rows(const std::map<int, std::string>& rows)
{
    std::string out;
    for (const auto& [id, v] : rows) out += (out.empty() ? "" : ";") + std::to_string(id) + "|" + v;
    return out;
}

int other_program(const vtest::SqlDir& db, const std::string& sql)
{
    vtest::OtherProgram other({"run", db.dir().path(), sql});
    return other.wait();
}

struct Cursor {
    int statement = 0;
    int id = 0;
    char v[16] = "";
    long status[2] = {4, sizeof v};
    explicit Cursor(int h)
    {
        statement = qeExecSQL(h, "SELECT ID, V FROM T");
        qeBindColLong(statement, 1, &id, &status[0]);
        qeBindColChar(statement, 2, v, &status[1], "");
    }
    ~Cursor() { qeEndSQL(statement); }
    std::string value() const
    {
        std::string text = v;
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    int append(int new_id, const char* new_v)
    {
        id = new_id;
        std::snprintf(v, sizeof v, "%s", new_v);
        if (int r = qeRecNew(statement, 0); r != 0) return r;
        if (int r = qePutUsingBindColumns(statement); r != 0) return r;
        return qeRecUpdate(statement);
    }
};

enum class Kind { renumbered, other_row, its_row };

struct Change {
    const char* name;
    Kind kind;
    bool packed_before = false;  // the deleted row packed away before the cursor's query
    std::function<void(const vtest::SqlDir&, int h, std::map<int, std::string>& rows)> make;
};

const Change kChanges[] = {
    {"a Pack here", Kind::renumbered, false,
     [](const vtest::SqlDir&, int h, std::map<int, std::string>&) { ASSERT_EQ(run(h, "PACK T"), 0) << qeErrMsg(); }},
    {"a Pack by another program", Kind::renumbered, false,
     [](const vtest::SqlDir& db, int, std::map<int, std::string>&) { ASSERT_EQ(other_program(db, "PACK T"), 0); }},
    {"another program's write to another row", Kind::other_row, false,
     [](const vtest::SqlDir& db, int, std::map<int, std::string>& rows) {
         ASSERT_EQ(other_program(db, "UPDATE T SET V = 'other' WHERE ID = 5"), 0);
         rows[5] = "other";
     }},
    {"another program's new row", Kind::other_row, false,
     [](const vtest::SqlDir& db, int, std::map<int, std::string>& rows) {
         ASSERT_EQ(other_program(db, "INSERT INTO T VALUES (7, 'seven')"), 0);
         rows[7] = "seven";
     }},
    {"a statement of this program taken back", Kind::other_row, false,
     [](const vtest::SqlDir&, int h, std::map<int, std::string>&) {
         // Writes rows 2 to 4, then fails on 5.
         ASSERT_EQ(run(h, "UPDATE T SET V = 'undone', ID = CASE WHEN ID = 5 THEN 1e12 ELSE ID END"), vsql::kErrValue);
     }},
    {"a Pack here that removed nothing", Kind::other_row, true,
     [](const vtest::SqlDir&, int h, std::map<int, std::string>&) { ASSERT_EQ(run(h, "PACK T"), 0) << qeErrMsg(); }},
    {"a Pack by another program that removed nothing", Kind::other_row, true,
     [](const vtest::SqlDir& db, int, std::map<int, std::string>&) { ASSERT_EQ(other_program(db, "PACK T"), 0); }},
    {"another program's write to the cursor's row", Kind::its_row, false,
     [](const vtest::SqlDir& db, int, std::map<int, std::string>& rows) {
         ASSERT_EQ(other_program(db, "UPDATE T SET V = 'other' WHERE ID = 2"), 0);
         rows[2] = "other";
     }},
};

enum class Act { remove, edit, fetch_on };

// Each change, with and without a row appended through the cursor after it.
class ChangedUnderACursor : public ::testing::TestWithParam<std::tuple<int, Act, bool>> {};

TEST_P(ChangedUnderACursor, ItWritesOnlyTheRowItReadOrRefuses)
{
    const Change& change = kChanges[std::get<0>(GetParam())];
    const Act act = std::get<1>(GetParam());
    const bool appends = std::get<2>(GetParam());
    SCOPED_TRACE(std::string(change.name) + (appends ? ", then an append" : ""));
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    ASSERT_EQ(run(h, "DELETE FROM T WHERE ID = 1"), 0);
    std::map<int, std::string> rows{{2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}};
    if (change.packed_before) {
        ASSERT_EQ(run(h, "PACK T"), 0) << qeErrMsg();
    }
    Cursor cursor(h);
    ASSERT_GT(cursor.statement, 0) << qeErrMsg();
    change.make(db, h, rows);
    if (HasFatalFailure()) return;
    if (appends) {
        ASSERT_EQ(cursor.append(9, "new"), 0) << qeErrMsg();
        rows[9] = "new";
    }

    ASSERT_EQ(qeFetchNext(cursor.statement), 0) << qeErrMsg();
    ASSERT_EQ(cursor.id, 2);
    switch (act) {
    case Act::remove: {
        const int r = qeRecDelete(cursor.statement);
        if (change.kind == Kind::other_row) {
            EXPECT_EQ(r, 0) << qeErrMsg();
            rows.erase(2);
        } else {
            EXPECT_EQ(r, vsql::kErrTableChanged);
            if (change.kind == Kind::its_row) {
                EXPECT_NE(std::string(qeErrMsg()).find("The row was changed by another program"), std::string::npos) << qeErrMsg();
            }
        }
        break;
    }
    case Act::edit: {
        std::snprintf(cursor.v, sizeof cursor.v, "%s", "edited");
        int r = qePutUsingBindColumns(cursor.statement);
        if (r == 0) r = qeRecUpdate(cursor.statement);
        if (change.kind == Kind::other_row) {
            EXPECT_EQ(r, 0) << qeErrMsg();
            rows[2] = "edited";
        } else {
            EXPECT_EQ(r, vsql::kErrTableChanged);
            if (change.kind == Kind::its_row) {
                EXPECT_NE(std::string(qeErrMsg()).find("The row was changed by another program"), std::string::npos) << qeErrMsg();
            }
        }
        break;
    }
    case Act::fetch_on: {
        // The rows the statement began with, in order, none skipped nor given twice, and no other (read again on the
        // file as it is now, another program's new row is none of them). A renumbered table, or a row given already
        // that changed, ends them early with the reason.
        std::vector<int> seen{cursor.id};
        int r = 0;
        while ((r = qeFetchNext(cursor.statement)) == 0) seen.push_back(cursor.id);
        const std::vector<int> all{2, 3, 4, 5};
        ASSERT_LE(seen.size(), all.size());
        EXPECT_EQ(seen, std::vector<int>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(seen.size())));
        if (change.kind == Kind::other_row) {
            EXPECT_EQ(r, vsql::kEndOfData) << qeErrMsg();
            EXPECT_EQ(seen, all);
        } else {
            EXPECT_TRUE(r == vsql::kEndOfData || r == vsql::kErrTableChanged) << r;
            if (r == vsql::kEndOfData) {
                EXPECT_EQ(seen, all);
            } else {
                // Said as it happened: the rows renumbered, or which row given already changed.
                const char* says = change.kind == Kind::renumbered
                                       ? "The table was rewritten since its rows were read"
                                       : "The rows already given were changed by another program since (the row 1 given (record 2 "
                                         "of the table))";
                EXPECT_NE(std::string(qeErrMsg()).find(says), std::string::npos) << qeErrMsg();
            }
        }
        break;
    }
    }
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), expected_rows(rows));
}

// "another program's write to another row", a delete, an append: AnotherProgramsWriteToAnotherRow_Delete_Appended.
std::string case_name(const ::testing::TestParamInfo<std::tuple<int, Act, bool>>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = kChanges[std::get<0>(info.param)].name; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = *c == ' ';
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    const char* acts[] = {"_Delete", "_Edit", "_FetchOn"};
    return name + acts[static_cast<int>(std::get<1>(info.param))] + (std::get<2>(info.param) ? "_Appended" : "");
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderACursor,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kChanges))),
                                            ::testing::Values(Act::remove, Act::edit, Act::fetch_on), ::testing::Bool()),
                         case_name);

// A cursor that gave a row, then appended after another program changed that row, stops at its next fetch and says
// which row given changed.
TEST(RenumberedCursor, ACursorStoppedByAChangeOfARowItGaveSaysWhichRow)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    ASSERT_EQ(run(h, "DELETE FROM T WHERE ID = 1"), 0);
    Cursor cursor(h);
    ASSERT_EQ(qeFetchNext(cursor.statement), 0) << qeErrMsg();
    ASSERT_EQ(cursor.id, 2);
    ASSERT_EQ(other_program(db, "UPDATE T SET V = 'other' WHERE ID = 2"), 0);
    ASSERT_EQ(cursor.append(9, "new"), 0) << qeErrMsg();
    EXPECT_EQ(qeFetchNext(cursor.statement), vsql::kErrTableChanged);
    EXPECT_NE(std::string(qeErrMsg()).find("changed by another program since (the row 1 given (record 2 of the table))"),
              std::string::npos)
        << qeErrMsg();
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "2|other;3|c;4|d;5|e;9|new");
}

// A cursor of values computed from the table's columns keeps no record per row: it deletes by its record numbers
// while the file is the one its rows were read from, and refuses once another program wrote the table since.
TEST(RenumberedCursor, ACursorOfComputedValuesDeletesOnlyInTheFileItsRowsCameFrom)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    const int s = qeExecSQL(h, "SELECT RTRIM(V) FROM T");
    ASSERT_GT(s, 0) << qeErrMsg();
    ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
    ASSERT_EQ(qeRecDelete(s), 0) << qeErrMsg();
    ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
    ASSERT_EQ(other_program(db, "UPDATE T SET V = 'other' WHERE ID = 5"), 0);
    EXPECT_EQ(qeRecDelete(s), vsql::kErrTableChanged);
    EXPECT_NE(std::string(qeErrMsg()).find("The table was changed by another program since the row was read"), std::string::npos)
        << qeErrMsg();
    qeEndSQL(s);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "2|b;3|c;4|d;5|other");
}

// The setup's save of a group, for each form of its WHERE: its rows selected, another program's new row (7), the new
// ones (9 and 10) appended through the cursor, then every row fetched and deleted. The statement's rows are those the
// table had when it began: each that matches is deleted, and the other program's row stays with the new ones. With a
// Pack by the other program before its row the statement may refuse instead, deleting nothing.
struct RowBeforeAppends {
    const char* name;
    const char* where;
    const char* deleted;  // the IDs fetched and deleted, ascending
};

const RowBeforeAppends kRowsBeforeAppends[] = {
    {"NoWhere", "", "2;3;4;5"},
    {"ARange", " WHERE ID >= 2 AND ID <= 10", "2;3;4;5"},
    {"AnOpenRange", " WHERE ID > 2", "3;4;5"},
    {"AnInList", " WHERE ID IN (2, 4, 7, 9)", "2;4"},
    {"AnOrOfEqualities", " WHERE ID = 3 OR ID = 7 OR ID = 10", "3"},
    {"AText", " WHERE V <> 'x'", "2;3;4;5"},
    {"ANotOfARange", " WHERE NOT (ID < 3)", "3;4;5"},
    {"ARangeInAnOrder", " WHERE ID >= 2 AND ID <= 10 ORDER BY ID DESC", "2;3;4;5"},
};

void PrintTo(const RowBeforeAppends& c, std::ostream* os) { *os << c.name; }

class AnotherProgramsRowBeforeAppends : public ::testing::TestWithParam<std::tuple<RowBeforeAppends, bool>> {};

TEST_P(AnotherProgramsRowBeforeAppends, IsNoneOfTheStatementsRowsAndStays)
{
    const RowBeforeAppends& c = std::get<0>(GetParam());
    const bool packed = std::get<1>(GetParam());
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE W (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO W VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    ASSERT_EQ(run(h, "DELETE FROM W WHERE ID = 1"), 0);
    const int s = qeExecSQL(h, (std::string("SELECT ID, V FROM W") + c.where).c_str());
    ASSERT_GT(s, 0) << qeErrMsg();
    int id = 0;
    char v[16] = "";
    long status[2] = {4, sizeof v};
    qeBindColLong(s, 1, &id, &status[0]);
    qeBindColChar(s, 2, v, &status[1], "");
    if (packed) {
        ASSERT_EQ(other_program(db, "PACK W"), 0);
    }
    ASSERT_EQ(other_program(db, "INSERT INTO W (ID, V) VALUES (7, 'q')"), 0);
    for (const int mine : {9, 10}) {
        id = mine;
        std::snprintf(v, sizeof v, "%s", "new");
        ASSERT_EQ(qeRecNew(s, 0), 0) << qeErrMsg();
        ASSERT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
        ASSERT_EQ(qeRecUpdate(s), 0) << qeErrMsg();
    }
    std::vector<int> deleted;
    int r = 0;
    while ((r = qeFetchNext(s)) == 0) {
        EXPECT_TRUE(id != 7 && id != 9 && id != 10) << "row " << id << " was added after the statement began";
        const int d = qeRecDelete(s);
        if (d == 0) deleted.push_back(id);
        else EXPECT_TRUE(packed && d == vsql::kErrTableChanged) << qeErrMsg();
    }
    qeEndSQL(s);
    std::sort(deleted.begin(), deleted.end());
    std::string said;
    for (const int d : deleted) said += (said.empty() ? "" : ";") + std::to_string(d);
    if (packed) {
        // Refused, or as without the Pack: never a row added after the statement began.
        EXPECT_TRUE(said.empty() || said == c.deleted) << said;
        EXPECT_TRUE(r == vsql::kEndOfData || r == vsql::kErrTableChanged) << qeErrMsg();
    } else {
        EXPECT_EQ(r, vsql::kEndOfData) << qeErrMsg();
        EXPECT_EQ(said, c.deleted);
    }
    const std::string stored = vtest::read_with_dbfread(db.file("W.DBF"));
    EXPECT_NE(stored.find("7|q"), std::string::npos) << stored;
    EXPECT_NE(stored.find("9|new;10|new"), std::string::npos) << stored;
    for (const char* gone : {"2|b", "3|c", "4|d", "5|e"}) {
        if (packed && said.empty()) continue;
        EXPECT_EQ(stored.find(gone) == std::string::npos, std::string(c.deleted).find(gone[0]) != std::string::npos)
            << gone << " in " << stored;
    }
}

INSTANTIATE_TEST_SUITE_P(Wheres, AnotherProgramsRowBeforeAppends, ::testing::Combine(::testing::ValuesIn(kRowsBeforeAppends), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RowBeforeAppends, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_PackedBefore" : "");
                         });

// The setup's save of a group: its rows selected, the new ones appended through the cursor, then every row fetched
// and deleted; another program packs the table between the query and the appends. The new rows stay; an old row is
// deleted only as itself.
TEST(RenumberedCursor, ASaveThroughOneCursorAfterAnotherProgramsPackLosesNoNewRow)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    ASSERT_EQ(run(h, "DELETE FROM T WHERE ID = 1"), 0);
    Cursor cursor(h);
    ASSERT_GT(cursor.statement, 0) << qeErrMsg();
    ASSERT_EQ(other_program(db, "PACK T"), 0);
    ASSERT_EQ(cursor.append(10, "new"), 0) << qeErrMsg();
    ASSERT_EQ(cursor.append(11, "new"), 0) << qeErrMsg();
    std::map<int, std::string> rows{{2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {10, "new"}, {11, "new"}};
    while (qeFetchNext(cursor.statement) == 0) {
        const int id = cursor.id;
        if (qeRecDelete(cursor.statement) == 0) rows.erase(id);
    }
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), expected_rows(rows));
    EXPECT_TRUE(rows.count(10) && rows.count(11));
}

// A file put in the table's place, or written over it, while a cursor that read its rows is open: the cursor writes
// by its record numbers only where the rows read are still there, each at its number; any row moved, or another
// file's rows in their place, and it refuses. The cursor binds V alone, so that its own row's ID tells nothing to
// it but what it read.
struct Replacement {
    const char* name;
    bool kept;                     // every row read is still at its number
    const char* rows;              // of the file put there, or written over it
    bool in_place;                 // written into the table's own file (a copy over it), else renamed over it
    const char* says = "The table was rewritten since its rows were read";
};

const Replacement kReplacements[] = {
    {"RowsMovedByACopyOverTheFile", false, "(2, 'x'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f')", true},
    {"AnotherFilesRowsRenamedOverIt", false, "(9, 'x'), (8, 'x'), (3, 'c'), (4, 'd'), (5, 'e')", false},
    {"OtherContentsCopiedOverTheFile", false, "(9, 'x'), (8, 'y'), (7, 'z'), (6, 'w'), (5, 'v')", true},
    {"TheSameRowsRenamedOverIt", true, "(1, 'x'), (2, 'x'), (3, 'c'), (4, 'd'), (5, 'e')", false},
    {"TheSameRowsCopiedOverTheFile", true, "(1, 'x'), (2, 'x'), (3, 'c'), (4, 'd'), (5, 'e')", true},
    {"ItsRowsIdChangedInPlace", false, "(7, 'x'), (2, 'x'), (3, 'c'), (4, 'd'), (5, 'e')", true,
     "The row was changed by another program since it was read"},
};

void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class ReplacedUnderACursor : public ::testing::TestWithParam<std::tuple<Replacement, Act>> {};

TEST_P(ReplacedUnderACursor, WritesOnlyWhereItsRowsStayed)
{
    namespace fs = std::filesystem;
    const Replacement& put = std::get<0>(GetParam());
    const Act act = std::get<1>(GetParam());
    vtest::SqlDir db;
    const int h = db.hdbc();
    for (const char* table : {"T", "U"})
        ASSERT_EQ(run(h, std::string("CREATE TABLE ") + table + " (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'x'), (2, 'x'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    ASSERT_EQ(run(h, std::string("INSERT INTO U VALUES ") + put.rows), 0) << qeErrMsg();
    const int s = qeExecSQL(h, "SELECT ID, V FROM T");
    ASSERT_GT(s, 0) << qeErrMsg();
    char v[16] = "";
    long status = sizeof v;
    ASSERT_EQ(qeBindColChar(s, 2, v, &status, ""), 0);
    ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
    ASSERT_STREQ(v, "x       ");
    if (put.in_place) {
        fs::copy_file(db.file("U.DBF"), db.file("T.DBF"), fs::copy_options::overwrite_existing);
    } else {
        fs::copy_file(db.file("U.DBF"), db.file("T.NEW"));
        fs::rename(db.file("T.NEW"), db.file("T.DBF"));
    }
    const std::string put_there = vtest::read_with_dbfread(db.file("T.DBF"));
    int r = 0;
    if (act == Act::remove) {
        r = qeRecDelete(s);
    } else {
        std::snprintf(v, sizeof v, "%s", "edited");
        r = qePutUsingBindColumns(s);
        if (r == 0) r = qeRecUpdate(s);
    }
    if (put.kept) {
        EXPECT_EQ(r, 0) << qeErrMsg();
        EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")),
                  act == Act::remove ? "2|x;3|c;4|d;5|e" : "1|edited;2|x;3|c;4|d;5|e");
    } else {
        EXPECT_EQ(r, vsql::kErrTableChanged);
        EXPECT_NE(std::string(qeErrMsg()).find(put.says), std::string::npos) << qeErrMsg();
        EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), put_there);
    }
    qeEndSQL(s);
}

INSTANTIATE_TEST_SUITE_P(Files, ReplacedUnderACursor, ::testing::Combine(::testing::ValuesIn(kReplacements), ::testing::Values(Act::remove, Act::edit)),
                         [](const ::testing::TestParamInfo<std::tuple<Replacement, Act>>& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Act::remove ? "_Delete" : "_Edit");
                         });

// The same, in a program that holds none of the table's rows in memory: another program wrote them, and the cursor
// reads V alone, whose values repeat. A copy over the file that moved the rows puts a row of the same V at the
// cursor's number: the cursor refuses rather than write it; a copy that moved nothing is written as before.
struct CopyOver {
    const char* name;
    const char* rows;  // of the copy written over the file
    const char* edited;
    const char* deleted;
    const char* says = "The row was changed by another program since it was read";
};

const CopyOver kCopiesOver[] = {
    {"RowsMoved", "(2, 'x'), (1, 'x'), (3, 'x')", nullptr, nullptr},
    {"FirstRowPackedAwayAndARowAdded", "(2, 'x'), (3, 'x'), (4, 'x')", nullptr, nullptr},
    {"FirstRowPackedAway", "(2, 'x'), (3, 'x')", nullptr, nullptr, "The table was rewritten since its rows were read"},
    {"NothingMoved", "(1, 'x'), (2, 'x'), (3, 'x')", "1|edited;2|x;3|x", "2|x;3|x"},
};

void PrintTo(const CopyOver& c, std::ostream* os) { *os << c.name; }

class CopiedOverAnotherProgramsRows : public ::testing::TestWithParam<std::tuple<CopyOver, Act>> {};

TEST_P(CopiedOverAnotherProgramsRows, WritesNoOtherRow)
{
    namespace fs = std::filesystem;
    const CopyOver& copy = std::get<0>(GetParam());
    const Act act = std::get<1>(GetParam());
    vtest::SqlDir db;
    ASSERT_EQ(other_program(db, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(other_program(db, "INSERT INTO T VALUES (1, 'x'), (2, 'x'), (3, 'x')"), 0);
    ASSERT_EQ(other_program(db, "CREATE TABLE U (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(other_program(db, std::string("INSERT INTO U VALUES ") + copy.rows), 0);
    const int h = db.hdbc();
    const int s = qeExecSQL(h, "SELECT V FROM T");
    ASSERT_GT(s, 0) << qeErrMsg();
    char v[16] = "";
    long status = sizeof v;
    ASSERT_EQ(qeBindColChar(s, 1, v, &status, ""), 0);
    ASSERT_EQ(qeFetchNext(s), 0) << qeErrMsg();
    fs::copy_file(db.file("U.DBF"), db.file("T.DBF"), fs::copy_options::overwrite_existing);
    const std::string put_there = vtest::read_with_dbfread(db.file("T.DBF"));
    int r = 0;
    if (act == Act::remove) {
        r = qeRecDelete(s);
    } else {
        std::snprintf(v, sizeof v, "%s", "edited");
        r = qePutUsingBindColumns(s);
        if (r == 0) r = qeRecUpdate(s);
    }
    const char* written = act == Act::remove ? copy.deleted : copy.edited;
    if (written) {
        EXPECT_EQ(r, 0) << qeErrMsg();
        EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), written);
    } else {
        EXPECT_EQ(r, vsql::kErrTableChanged) << qeErrMsg();
        EXPECT_NE(std::string(qeErrMsg()).find(copy.says), std::string::npos) << qeErrMsg();
        EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), put_there);
    }
    qeEndSQL(s);
}

INSTANTIATE_TEST_SUITE_P(Copies, CopiedOverAnotherProgramsRows,
                         ::testing::Combine(::testing::ValuesIn(kCopiesOver), ::testing::Values(Act::remove, Act::edit)),
                         [](const ::testing::TestParamInfo<std::tuple<CopyOver, Act>>& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Act::remove ? "_Delete" : "_Edit");
                         });

// The rows a cursor read compared with its table read anew after another program's write, each read of that failing
// in turn: the edit through the cursor is refused with the read failure of the table, or made to its own row once the
// reads succeed; never a row written by numbers that could not be checked, and never refused for good as a table
// rewritten: the next edit, its reads succeeding, compares the rows again and is made.
TEST(RenumberedCursor, AFailingReadOfTheRowsReadAnewRefusesTheEdit)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"), 0) << qeErrMsg();
    const std::string pristine = vtest::file_bytes(db.file("T.DBF"));
    bool unchecked = false;  // a read of the rows to compare failed
    const int struck = vtest::sweep_file_op(vsys::FileOp::read, [&](int nth, bool& hit) {
        {
            std::ofstream out(db.file("T.DBF"), std::ios::binary | std::ios::trunc);
            out << pristine;
        }
        Cursor cursor(h);
        ASSERT_GT(cursor.statement, 0) << qeErrMsg();
        ASSERT_EQ(qeFetchNext(cursor.statement), 0) << qeErrMsg();
        ASSERT_EQ(cursor.id, 1);
        // A look-up keeps the rows it reads in memory: they are compared with the file read anew.
        ASSERT_EQ(vtest::flat(vtest::query(h, "SELECT V FROM T WHERE ID = 3").rows), "c");
        ASSERT_EQ(other_program(db, "UPDATE T SET V = 'other' WHERE ID = 5"), 0);
        std::snprintf(cursor.v, sizeof cursor.v, "%s", "edited");
        const auto edit = [&] {
            int r = qePutUsingBindColumns(cursor.statement);
            return r == 0 ? qeRecUpdate(cursor.statement) : r;
        };
        int r = 0;
        {
            vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::read, nth, false, "T.DBF"));
            r = edit();
            hit = vsys::fault_plan_strikes() > 0;
        }
        if (r != 0) {
            EXPECT_EQ(r, vsql::kErrFile) << qeErrMsg();
            const std::string said = qeErrMsg();
            if (said.find("The table file " + db.file("T.DBF") + " cannot be read") != std::string::npos) unchecked = true;
            EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|a;2|b;3|c;4|d;5|other");
            r = edit();
        }
        EXPECT_EQ(r, 0) << qeErrMsg();
        EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|edited;2|b;3|c;4|d;5|other");
    });
    EXPECT_GE(struck, 3);
    EXPECT_TRUE(unchecked);
}

// Every descriptor this process holds on the file `was` made to fail each read from now on, as a handle on a network
// share goes stale once another machine puts another file in its place: how many there were.
int strand_file(const struct stat& was, const std::string& dir)
{
    namespace fs = std::filesystem;
    const vsys::DirHandle unreadable(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<int> held;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == was.st_dev && st.st_ino == was.st_ino)
            held.push_back(std::stoi(entry.path().filename().string()));
    }
    int stranded = 0;
    for (int fd : held)
        if (unreadable && ::dup2(unreadable.fd(), fd) == fd) ++stranded;
    return stranded;
}

// Another file holding the same rows put in the table's place, the one read before never to be read again: its rows
// cannot be compared, so the table counts as rewritten. Every other statement reads and writes it at once; the
// cursor's edit is refused, never written by numbers that could not be checked.
TEST(RenumberedCursor, ATableFileReadBeforeThatCannotBeReadAgainCountsAsRewritten)
{
    namespace fs = std::filesystem;
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c')"), 0) << qeErrMsg();
    Cursor cursor(h);
    ASSERT_GT(cursor.statement, 0) << qeErrMsg();
    ASSERT_EQ(qeFetchNext(cursor.statement), 0) << qeErrMsg();
    struct stat was {};
    ASSERT_EQ(::stat(db.file("T.DBF").c_str(), &was), 0);
    fs::copy_file(db.file("T.DBF"), db.file("T.NEW"));
    fs::rename(db.file("T.NEW"), db.file("T.DBF"));
    ASSERT_GT(strand_file(was, db.dir().path()), 0);
    for (int round = 0; round < 2; ++round) {
        const auto rows = vtest::query(h, "SELECT V FROM T WHERE ID = 2");
        EXPECT_EQ(vtest::flat(rows.rows), "b") << qeErrMsg();
    }
    EXPECT_EQ(run(h, "INSERT INTO T VALUES (4, 'd')"), 0) << qeErrMsg();
    std::snprintf(cursor.v, sizeof cursor.v, "%s", "edited");
    int r = qePutUsingBindColumns(cursor.statement);
    if (r == 0) r = qeRecUpdate(cursor.statement);
    EXPECT_EQ(r, vsql::kErrTableChanged) << qeErrMsg();
    EXPECT_NE(std::string(qeErrMsg()).find("The table was rewritten since its rows were read"), std::string::npos) << qeErrMsg();
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|a;2|b;3|c;4|d");
}

}  // namespace
