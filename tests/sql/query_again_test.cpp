// A query asked again: the same rows while its tables are unchanged, and never rows from before a change,
// whoever made it.
#include <gtest/gtest.h>
#include <shapefil.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/sql/engine.h"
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
