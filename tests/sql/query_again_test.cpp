// A query asked again: the same rows while its tables are unchanged (or changed only in fields it does not read), and
// never rows from before a change, whoever made it.
#include <gtest/gtest.h>
#include <shapefil.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/engine.h"
#include "platform/sql/result_reuse.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "tests/sql/sql_fixture.h"

namespace {

using vtest::flat;
using vtest::query;
using vtest::run;

const char* kRuns = "CREATE TABLE RUNS (RUN_NUM NUMERIC(9,0), RECIPE CHAR(16), TRACE_ID CHAR(32))";
const char* kAgain = "SELECT RUN_NUM, RTRIM(TRACE_ID) FROM RUNS WHERE RUN_NUM > 0 ORDER BY TRACE_ID DESC";
const char* kDistinct = "SELECT DISTINCT RTRIM(RECIPE) FROM RUNS WHERE RUN_NUM > 0 ORDER BY 1 ASC";

struct DbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};

class QueryAgain : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = db.hdbc();
        ASSERT_EQ(run(h, kRuns), 0) << qeErrMsg();
        ASSERT_EQ(run(h, "INSERT INTO RUNS VALUES (1, 'ETCH', 'LOT1'), (2, 'ETCH', 'LOT2'), (3, 'ASH', 'LOT3')"), 0)
            << qeErrMsg();
    }
    // The table as the fixture made it, the query asked once and answered again from its kept rows.
    void reset_and_ask(const std::string& sql)
    {
        ASSERT_EQ(run(h, "DELETE FROM RUNS"), 0);
        ASSERT_EQ(run(h, "PACK RUNS"), 0);
        ASSERT_EQ(run(h, "INSERT INTO RUNS VALUES (1, 'ETCH', 'LOT1'), (2, 'ETCH', 'LOT2'), (3, 'ASH', 'LOT3')"), 0);
        query(h, sql);
        const std::uint64_t kept = vsql::kept_answers();
        query(h, sql);
        ASSERT_EQ(vsql::kept_answers(), kept + 1);
    }
    // The query's answer on a connection of its own, which has kept nothing.
    std::string fresh(const std::string& sql)
    {
        const int other = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
        EXPECT_GT(other, 0);
        const std::string rows = flat(query(other, sql).rows);
        qeDisconnect(other);
        return rows;
    }
    vtest::SqlDir db;
    int h = 0;
};

TEST_F(QueryAgain, NoChangeGivesTheSameRowsColumnsAndRecords)
{
    const std::string first = flat(query(h, kAgain).rows);
    EXPECT_EQ(first, "3|LOT3;2|LOT2;1|LOT1");
    EXPECT_EQ(flat(query(h, kAgain).rows), first);
    EXPECT_EQ(flat(query(h, kDistinct).rows), "ASH;ETCH");
    EXPECT_EQ(flat(query(h, kDistinct).rows), "ASH;ETCH");
    // The columns are described as the first time, and a positioned write still finds its record.
    const int s = qeExecSQL(h, "SELECT RUN_NUM, RECIPE FROM RUNS WHERE RUN_NUM > 0 ORDER BY RUN_NUM DESC");
    ASSERT_GT(s, 0);
    EXPECT_EQ(qeColWidth(s, 2), 16);
    char recipe[17] = "";
    long status = sizeof recipe;
    ASSERT_EQ(qeBindColChar(s, 2, recipe, &status, ""), 0);
    ASSERT_EQ(qeFetchNext(s), 0);
    std::snprintf(recipe, sizeof recipe, "%s", "STRIP");
    ASSERT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
    ASSERT_EQ(qeRecUpdate(s), 0) << qeErrMsg();
    qeEndSQL(s);
    EXPECT_EQ(flat(query(h, "SELECT RUN_NUM, RTRIM(RECIPE) FROM RUNS ORDER BY 1").rows), "1|ETCH;2|ETCH;3|STRIP");
    EXPECT_EQ(flat(query(h, kDistinct).rows), "ETCH;STRIP");
}

// Each change between two askings, by this connection, another one or another program.
TEST_F(QueryAgain, EveryChangeIsSeenTheNextTime)
{
    struct Case {
        const char* label;
        std::function<void()> change;
        const char* expected;
    };
    const std::string path = db.file("RUNS.DBF");
    const Case cases[] = {
        {"an insert", [&] { ASSERT_EQ(run(h, "INSERT INTO RUNS VALUES (4, 'ASH', 'LOT0')"), 0); },
         "3|LOT3;2|LOT2;1|LOT1;4|LOT0"},
        {"an update", [&] { ASSERT_EQ(run(h, "UPDATE RUNS SET TRACE_ID = 'LOT9' WHERE RUN_NUM = 1"), 0); },
         "1|LOT9;3|LOT3;2|LOT2"},
        {"a delete", [&] { ASSERT_EQ(run(h, "DELETE FROM RUNS WHERE RUN_NUM = 2"), 0); }, "3|LOT3;1|LOT1"},
        {"a pack after a delete",
         [&] {
             ASSERT_EQ(run(h, "DELETE FROM RUNS WHERE RUN_NUM = 3"), 0);
             ASSERT_EQ(run(h, "PACK RUNS"), 0);
         },
         "2|LOT2;1|LOT1"},
        {"an insert through another connection",
         [&] {
             const int other = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
             ASSERT_GT(other, 0);
             ASSERT_EQ(run(other, "INSERT INTO RUNS VALUES (5, 'ETCH', 'LOT5')"), 0);
             qeDisconnect(other);
         },
         "5|LOT5;3|LOT3;2|LOT2;1|LOT1"},
        {"a record rewritten in place by another program",
         [&] {
             std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpen(path.c_str(), "rb+"));
             ASSERT_TRUE(dbf);
             ASSERT_TRUE(DBFWriteStringAttribute(dbf.get(), 0, DBFGetFieldIndex(dbf.get(), "TRACE_ID"), "LOT8"));
         },
         "1|LOT8;3|LOT3;2|LOT2"},
        {"the table dropped, its file deleted and the table made again",
         [&] {
             ASSERT_EQ(run(h, "DROP TABLE RUNS"), 0);
             ASSERT_TRUE(vsys::delete_file(path));
             ASSERT_EQ(run(h, kRuns), 0);
             ASSERT_EQ(run(h, "INSERT INTO RUNS VALUES (6, 'ETCH', 'LOT6')"), 0);
         },
         "6|LOT6"},
        {"the file replaced by another one",
         [&] {
             vtest::SqlDir other;
             ASSERT_EQ(run(other.hdbc(), kRuns), 0);
             ASSERT_EQ(run(other.hdbc(), "INSERT INTO RUNS VALUES (7, 'ETCH', 'LOT7')"), 0);
             ASSERT_TRUE(vsys::copy_file(other.file("RUNS.DBF"), path));
         },
         "7|LOT7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(run(h, "DELETE FROM RUNS"), 0);
        ASSERT_EQ(run(h, "PACK RUNS"), 0);
        ASSERT_EQ(run(h, "INSERT INTO RUNS VALUES (1, 'ETCH', 'LOT1'), (2, 'ETCH', 'LOT2'), (3, 'ASH', 'LOT3')"), 0);
        ASSERT_EQ(flat(query(h, kAgain).rows), "3|LOT3;2|LOT2;1|LOT1");
        ASSERT_EQ(flat(query(h, kAgain).rows), "3|LOT3;2|LOT2;1|LOT1");
        c.change();
        EXPECT_EQ(flat(query(h, kAgain).rows), c.expected);
    }
}

// While a run is recorded its row takes the wafer count and comment in place: a query that reads none of the fields
// changed is answered from its kept rows (grown by the rows appended since); one that reads one of them anywhere (its
// result, condition, order, a function, either side of a table joined to itself) is read again. A deleted row
// changes every query.
TEST_F(QueryAgain, AnEditOfAFieldAQueryDoesNotReadLeavesItsAnswer)
{
    enum class Given { kept, grown, read };
    struct Case {
        const char* label;
        const char* query;
        std::vector<const char*> changes;
        Given given;
    };
    const char* kByRecipe = "SELECT RUN_NUM FROM RUNS WHERE RUN_NUM > 0 ORDER BY RECIPE ASC, RUN_NUM ASC";
    const char* kCount = "SELECT COUNT(*) FROM RUNS";
    const char* kSelfJoin =
        "SELECT A.RUN_NUM, RTRIM(A.TRACE_ID) FROM RUNS A, RUNS B WHERE A.RUN_NUM = B.RUN_NUM AND B.RECIPE = 'ETCH' ORDER BY 1";
    const Case cases[] = {
        {"a recipe, beside a list of trace ids", kAgain, {"UPDATE RUNS SET RECIPE = 'STRIP' WHERE RUN_NUM = 1"}, Given::kept},
        {"a trace id, in that list", kAgain, {"UPDATE RUNS SET TRACE_ID = 'LOT9' WHERE RUN_NUM = 1"}, Given::read},
        {"a trace id written as it was", kAgain, {"UPDATE RUNS SET TRACE_ID = 'LOT1' WHERE RUN_NUM = 1"}, Given::kept},
        {"a run appended and an old recipe", kAgain,
         {"INSERT INTO RUNS VALUES (4, 'ASH', 'LOT0')", "UPDATE RUNS SET RECIPE = 'STRIP' WHERE RUN_NUM = 2"}, Given::grown},
        {"a run appended and an old trace id", kAgain,
         {"INSERT INTO RUNS VALUES (4, 'ASH', 'LOT0')", "UPDATE RUNS SET TRACE_ID = 'LOT5' WHERE RUN_NUM = 2"}, Given::read},
        {"trace ids, beside the recipes", kDistinct, {"UPDATE RUNS SET TRACE_ID = 'LOT9'"}, Given::kept},
        {"a run number, read in the condition only", kDistinct, {"UPDATE RUNS SET RUN_NUM = 0 WHERE TRACE_ID = 'LOT3'"}, Given::read},
        {"a recipe, read in the order only", kByRecipe, {"UPDATE RUNS SET RECIPE = 'ZAP' WHERE RUN_NUM = 3"}, Given::read},
        {"a recipe, read by a function", "SELECT MAX(LENGTH(RTRIM(RECIPE))) FROM RUNS",
         {"UPDATE RUNS SET RECIPE = 'STRIPPED' WHERE RUN_NUM = 2"}, Given::read},
        {"every field of every row, beside a count", kCount, {"UPDATE RUNS SET RUN_NUM = RUN_NUM + 10, RECIPE = 'X', TRACE_ID = 'Y'"},
         Given::kept},
        {"a row deleted, beside a count", kCount, {"DELETE FROM RUNS WHERE RUN_NUM = 2"}, Given::read},
        {"a recipe, read by the second of a table joined to itself", kSelfJoin, {"UPDATE RUNS SET RECIPE = 'ASH' WHERE RUN_NUM = 1"},
         Given::read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reset_and_ask(c.query);
        for (const char* change : c.changes) ASSERT_EQ(run(h, change), 0) << qeErrMsg();
        const std::uint64_t kept = vsql::kept_answers(), grown = vsql::grown_answers();
        const std::string answer = flat(query(h, c.query).rows);
        EXPECT_EQ(vsql::kept_answers() - kept, c.given == Given::kept ? 1u : 0u);
        EXPECT_EQ(vsql::grown_answers() - grown, c.given == Given::grown ? 1u : 0u);
        EXPECT_EQ(answer, fresh(c.query));
    }
}

// A positioned write through an answer given from kept rows after another field of the row changed reaches the row's
// record, keeping that change.
TEST_F(QueryAgain, APositionedWriteThroughAnAnswerKeptPastAnEditFindsItsRecord)
{
    const char* sql = "SELECT RUN_NUM, TRACE_ID FROM RUNS WHERE RUN_NUM > 0 ORDER BY RUN_NUM DESC";
    query(h, sql);
    ASSERT_EQ(run(h, "UPDATE RUNS SET RECIPE = 'STRIP' WHERE RUN_NUM = 3"), 0);
    const std::uint64_t kept = vsql::kept_answers();
    const int s = qeExecSQL(h, sql);
    ASSERT_GT(s, 0);
    EXPECT_EQ(vsql::kept_answers(), kept + 1);
    char trace[33] = "";
    long status = sizeof trace;
    ASSERT_EQ(qeBindColChar(s, 2, trace, &status, ""), 0);
    ASSERT_EQ(qeFetchNext(s), 0);
    ASSERT_EQ(qeFetchNext(s), 0);
    std::snprintf(trace, sizeof trace, "%s", "LOT22");
    ASSERT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
    ASSERT_EQ(qeRecUpdate(s), 0) << qeErrMsg();
    qeEndSQL(s);
    EXPECT_EQ(flat(query(h, "SELECT RUN_NUM, RTRIM(RECIPE), RTRIM(TRACE_ID) FROM RUNS ORDER BY 1").rows),
              "1|ETCH|LOT1;2|ETCH|LOT22;3|STRIP|LOT3");
    EXPECT_EQ(flat(query(h, sql).rows), "3|LOT3;2|LOT22;1|LOT1");
}

// A table keeps the newer half of a long series of edits. An answer from before those it forgot is read again, even
// when the edit of a field it reads is among them; one asked between the edits stands through any number of them.
TEST_F(QueryAgain, AnAnswerNeverOutlivesAnEditItsTableForgot)
{
    std::string many = "INSERT INTO RUNS VALUES (-1, 'ETCH', 'OLD')";
    for (int i = 0; i < 2100; ++i) many += ", (-1, 'ETCH', 'OLD')";
    ASSERT_EQ(run(h, many), 0) << qeErrMsg();
    query(h, kAgain);
    ASSERT_EQ(run(h, "UPDATE RUNS SET TRACE_ID = 'LOT9' WHERE RUN_NUM = 1"), 0);
    ASSERT_EQ(run(h, "UPDATE RUNS SET RECIPE = 'ASH'"), 0);
    ASSERT_EQ(run(h, "UPDATE RUNS SET RECIPE = 'STRIP'"), 0);
    EXPECT_EQ(flat(query(h, kAgain).rows), "1|LOT9;3|LOT3;2|LOT2");
    for (const char* recipe : {"ETCH", "ASH", "STRIP"}) {
        SCOPED_TRACE(recipe);
        ASSERT_EQ(run(h, std::string("UPDATE RUNS SET RECIPE = '") + recipe + "'"), 0);
        const std::uint64_t kept = vsql::kept_answers();
        EXPECT_EQ(flat(query(h, kAgain).rows), "1|LOT9;3|LOT3;2|LOT2");
        EXPECT_EQ(vsql::kept_answers(), kept + 1);
    }
}

// A query whose functions read more than their arguments is run again each time.
TEST_F(QueryAgain, FunctionsOfMoreThanTheirArgumentsAreRunAgain)
{
    const char* sql = "SELECT RUN_NUM, random() FROM RUNS ORDER BY RUN_NUM";
    const std::string first = flat(query(h, sql).rows);
    std::string second = first;
    // Two draws of three 64-bit numbers alike would take more luck than a test run has.
    for (int i = 0; i < 3 && second == first; ++i) second = flat(query(h, sql).rows);
    EXPECT_NE(second, first);
}

}  // namespace
