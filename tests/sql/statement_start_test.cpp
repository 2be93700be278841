// A statement's rows are the table as it was when the statement began, whatever its plan, and an edit through it never
// writes over another statement's change it did not see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sql/engine.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/case_label.h"

namespace {

using vtest::flat;
using vtest::query;
using vtest::run;

// A process's numbers table: PARAM 25 and 26 for channels 1-4.
void make_numbers(int h)
{
    ASSERT_EQ(run(h, "CREATE TABLE N (PARAM NUMERIC(5,0), INDEX NUMERIC(5,0), NUM_VAL NUMERIC(19,9))"), 0) << qeErrMsg();
    for (int param : {25, 26})
        for (int index = 1; index <= 4; ++index)
            ASSERT_EQ(run(h, "INSERT INTO N VALUES (" + std::to_string(param) + ", " + std::to_string(index) + ", 0)"), 0) << qeErrMsg();
}

std::string count(int h, const std::string& where) { return flat(query(h, "SELECT COUNT(*) FROM N WHERE " + where).rows); }

// The three fields of N bound to a statement's first three columns.
struct NumberRow {
    int param = 0, index = 0;
    double value = 0;
    long status[3] = {4, 4, 8};
    void bind(int s)
    {
        qeBindColLong(s, 1, &param, &status[0]);
        qeBindColLong(s, 2, &index, &status[1]);
        qeBindColDouble(s, 3, &value, &status[2]);
    }
};

// PARAM 25 and 26 for channels 1-4 again, appended through `cursor` as a setup save appends its group.
void append_group(int cursor)
{
    NumberRow row;
    row.bind(cursor);
    for (int param : {25, 26})
        for (int index = 1; index <= 4; ++index) {
            row.param = param;
            row.index = index;
            row.value = 1;
            ASSERT_EQ(qeRecNew(cursor, 0), 0) << qeErrMsg();
            ASSERT_EQ(qePutUsingBindColumns(cursor), 0) << qeErrMsg();
            ASSERT_EQ(qeRecUpdate(cursor), 0) << qeErrMsg();
        }
}

struct FetchAndDelete {
    const char* name;
    const char* where;  // and perhaps an order
    int deleted;
    const char* left25;
    const char* left26;
};

// The rows that matched when the statement began are deleted, and only those.
const FetchAndDelete kCases[] = {
    {"an OR of equalities", "PARAM = 25 OR PARAM = 26", 8, "4", "4"},
    {"an IN list", "PARAM IN (25, 26)", 8, "4", "4"},
    {"an OR across two fields", "PARAM = 25 OR INDEX = 3", 5, "4", "7"},
    {"a range", "PARAM >= 25 AND PARAM <= 26", 8, "4", "4"},
    {"an IN list inside AND and NOT", "NOT (PARAM NOT IN (25, 26)) AND INDEX IN (1, 2, 3, 4)", 8, "4", "4"},
    {"an IN list or an equality of another field", "INDEX IN (1, 2) OR PARAM = 26", 6, "6", "4"},
    {"an IN list in an order", "PARAM IN (26, 25) ORDER BY INDEX DESC", 8, "4", "4"},
};

void PrintTo(const FetchAndDelete& c, std::ostream* os) { *os << c.name; }

class RowsAppendedMeanwhile : public ::testing::TestWithParam<FetchAndDelete> {};

// The setup save's statement: its group selected, the new rows appended (through it, or through another statement
// of the program), then every row it fetches deleted.
TEST_P(RowsAppendedMeanwhile, AreNeverFetchedByAStatementThatBeganBefore)
{
    const FetchAndDelete& c = GetParam();
    for (const bool through_it : {true, false}) {
        SCOPED_TRACE(through_it ? "appended through the statement" : "appended through another statement");
        vtest::SqlDir db;
        const int h = db.hdbc();
        make_numbers(h);
        // Opened first: a statement run afterwards reads the open ones whole.
        const int other = through_it ? 0 : qeExecSQL(h, "SELECT * FROM N WHERE PARAM = 99");
        const int s = qeExecSQL(h, (std::string("SELECT * FROM N WHERE ") + c.where).c_str());
        ASSERT_GT(s, 0) << qeErrMsg();
        append_group(through_it ? s : other);
        NumberRow row;
        row.bind(s);
        int deleted = 0;
        while (qeFetchNext(s) == 0) {
            EXPECT_EQ(row.value, 0) << "a row appended after the statement began: " << row.param << "|" << row.index;
            ASSERT_EQ(qeRecDelete(s), 0) << qeErrMsg();
            ++deleted;
        }
        EXPECT_EQ(qeEndSQL(s), 0);
        if (other > 0) qeEndSQL(other);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(count(h, "PARAM = 25"), c.left25);
        EXPECT_EQ(count(h, "PARAM = 26"), c.left26);
        EXPECT_EQ(count(h, "NUM_VAL = 1"), "8") << "an appended row was deleted";
    }
}

INSTANTIATE_TEST_SUITE_P(Wheres, RowsAppendedMeanwhile, ::testing::ValuesIn(kCases), vtest::ByCaseName());

// Text keys: a row appended through the cursor after its first row, matching the second value of its IN list.
TEST(StatementStart, AnInListOfTextsNeverMeetsARowAppendedThroughItsCursor)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T1 (A NUMERIC(5,0), B NUMERIC(5,0), C CHAR(4), D CHAR(4))"), 0) << qeErrMsg();
    ASSERT_EQ(run(h, "INSERT INTO T1 VALUES (1, 1, 'ab', 'x'), (2, 2, 'ba', 'y'), (3, 3, 'cd', 'z'), (4, 4, 'ab', 'w')"), 0)
        << qeErrMsg();
    const int s = qeExecSQL(h, "SELECT A,B,C,D FROM T1 WHERE C IN ('ab  ','ba  ')");
    ASSERT_GT(s, 0) << qeErrMsg();
    int a = 0, b = 0;
    char c[8] = "", d[8] = "";
    long status[4] = {4, 4, sizeof c, sizeof d};
    qeBindColLong(s, 1, &a, &status[0]);
    qeBindColLong(s, 2, &b, &status[1]);
    qeBindColChar(s, 3, c, &status[2], "");
    qeBindColChar(s, 4, d, &status[3], "");
    ASSERT_EQ(qeFetchNext(s), 0);
    std::string seen = std::to_string(a);
    a = b = 5;
    std::strcpy(c, "ba");
    std::strcpy(d, "new");
    ASSERT_EQ(qeRecNew(s, 0), 0);
    ASSERT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
    ASSERT_EQ(qeRecUpdate(s), 0) << qeErrMsg();
    while (qeFetchNext(s) == 0) seen += "," + std::to_string(a);
    qeEndSQL(s);
    EXPECT_EQ(seen, "1,4,2");
    EXPECT_EQ(flat(query(h, "SELECT A, RTRIM(D) FROM T1 WHERE C IN ('ab', 'ba') ORDER BY A").rows), "1|x;2|y;4|w;5|new");
}

// A join looks its inner table up once per outer row; a row appended meanwhile is not among them.
TEST(StatementStart, AJoinNeverMeetsARowAppendedAfterItBegan)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_numbers(h);
    const char* join = "SELECT A.PARAM, A.INDEX, B.INDEX FROM N A JOIN N B ON B.PARAM = A.PARAM + 1 AND B.INDEX IN (A.INDEX, 9)";
    const std::string expected = flat(query(h, join).rows);
    ASSERT_EQ(expected, "25|1|1;25|2|2;25|3|3;25|4|4");
    const int cursor = qeExecSQL(h, "SELECT * FROM N WHERE PARAM = 99");
    const int s = qeExecSQL(h, join);
    ASSERT_GT(s, 0) << qeErrMsg();
    int p = 0, i = 0, j = 0;
    long status[3] = {4, 4, 4};
    qeBindColLong(s, 1, &p, &status[0]);
    qeBindColLong(s, 2, &i, &status[1]);
    qeBindColLong(s, 3, &j, &status[2]);
    ASSERT_EQ(qeFetchNext(s), 0);
    std::string seen = std::to_string(p) + "|" + std::to_string(i) + "|" + std::to_string(j);
    // Channel 9 of PARAM 26 and the channels of a PARAM 24 would each join a row not read yet.
    NumberRow row;
    row.bind(cursor);
    for (const auto& [param, index] : {std::pair{26, 9}, std::pair{24, 2}, std::pair{24, 3}}) {
        row.param = param;
        row.index = index;
        ASSERT_EQ(qeRecNew(cursor, 0), 0);
        ASSERT_EQ(qePutUsingBindColumns(cursor), 0) << qeErrMsg();
        ASSERT_EQ(qeRecUpdate(cursor), 0) << qeErrMsg();
    }
    while (qeFetchNext(s) == 0) seen += ";" + std::to_string(p) + "|" + std::to_string(i) + "|" + std::to_string(j);
    qeEndSQL(s);
    qeEndSQL(cursor);
    EXPECT_EQ(seen, expected);
}

// An edit through an open cursor after another statement of the program changed the same row: refused when it would
// write over that change (as an edit after another program's change is), stored when it would not.
struct EditAfterChange {
    const char* name;
    const char* columns;      // of the cursor's query
    const char* other;        // what another statement does between the fetch and the edit; empty: nothing
    bool other_cursor;        // the other change made through a second cursor on the row
    bool change_value;        // the edit writes NUM_VAL = 8; else INDEX = 9
    bool twice;               // the cursor edits the row twice
    bool between_put_and_store;
    int result;
    const char* after;        // the row PARAM 25 / old INDEX 1 or new INDEX 9, as stored
};

const EditAfterChange kEdits[] = {
    {"a change of a field the edit writes back as it was fetched", "*", "UPDATE N SET NUM_VAL = 7 WHERE PARAM = 25 AND INDEX = 1", false,
     false, false, false, vsql::kErrTableChanged, "25|1|7.000000000"},
    {"a change of the field the edit changes", "*", "UPDATE N SET NUM_VAL = 7 WHERE PARAM = 25 AND INDEX = 1", false, true, false, false,
     vsql::kErrTableChanged, "25|1|7.000000000"},
    {"a change through another cursor", "*", "", true, false, false, false, vsql::kErrTableChanged, "25|1|7.000000000"},
    {"a change between the put and the store", "*", "UPDATE N SET NUM_VAL = 7 WHERE PARAM = 25 AND INDEX = 1", false, false, false, true,
     vsql::kErrTableChanged, "25|1|7.000000000"},
    {"a change of a field the cursor does not read", "PARAM, INDEX", "UPDATE N SET NUM_VAL = 7 WHERE PARAM = 25 AND INDEX = 1", false,
     false, false, false, 0, "25|9|7.000000000"},
    {"a change of another row", "*", "UPDATE N SET NUM_VAL = 7 WHERE PARAM = 25 AND INDEX = 2", false, false, false, false, 0, "25|9|0.000000000"},
    {"the cursor's own earlier edit", "*", "", false, true, true, false, 0, "25|9|8.000000000"},
};

void PrintTo(const EditAfterChange& c, std::ostream* os) { *os << c.name; }

class EditThroughACursor : public ::testing::TestWithParam<EditAfterChange> {};

TEST_P(EditThroughACursor, NeverWritesOverAnotherStatementsChange)
{
    const EditAfterChange& c = GetParam();
    vtest::SqlDir db;
    const int h = db.hdbc();
    make_numbers(h);
    const std::string sql = std::string("SELECT ") + c.columns + " FROM N WHERE PARAM = 25 AND INDEX = 1";
    const int second = c.other_cursor ? qeExecSQL(h, sql.c_str()) : 0;
    const int s = qeExecSQL(h, sql.c_str());
    ASSERT_GT(s, 0) << qeErrMsg();
    NumberRow row;
    row.bind(s);
    ASSERT_EQ(qeFetchNext(s), 0);
    if (second > 0) {
        NumberRow theirs;
        theirs.bind(second);
        ASSERT_EQ(qeFetchNext(second), 0);
        theirs.value = 7;
        ASSERT_EQ(qePutUsingBindColumns(second), 0) << qeErrMsg();
        ASSERT_EQ(qeRecUpdate(second), 0) << qeErrMsg();
    }
    if (*c.other && !c.between_put_and_store) {
        ASSERT_EQ(run(h, c.other), 0) << qeErrMsg();
    }
    if (c.twice) {
        row.value = 8;
        ASSERT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
        ASSERT_EQ(qeRecUpdate(s), 0) << qeErrMsg();
    }
    if (c.change_value && !c.twice) row.value = 8;
    else row.index = 9;
    int result = qePutUsingBindColumns(s);
    if (result == 0) {
        if (c.between_put_and_store) {
            ASSERT_EQ(run(h, c.other), 0) << qeErrMsg();
        }
        result = qeRecUpdate(s);
    }
    EXPECT_EQ(result, c.result) << qeErrMsg();
    if (c.result != 0) {
        EXPECT_NE(std::string(qeErrMsg()).find("changed by another statement"), std::string::npos) << qeErrMsg();
    }
    qeEndSQL(s);
    if (second > 0) qeEndSQL(second);
    EXPECT_EQ(flat(query(h, "SELECT PARAM, INDEX, NUM_VAL FROM N WHERE PARAM = 25 AND INDEX IN (1, 9)").rows), c.after);
    EXPECT_EQ(count(h, "PARAM > 0"), "8");
    const std::string stored = vtest::read_with_dbfread(db.file("N.DBF"));
    EXPECT_EQ(std::count(stored.begin(), stored.end(), ';'), 7) << stored;
}

INSTANTIATE_TEST_SUITE_P(Edits, EditThroughACursor, ::testing::ValuesIn(kEdits), vtest::ByCaseName());

}  // namespace
