// Orders and kept answers that follow appended rows, or outlast edits of fields they do not read, and open cursors
// whatever is appended and removed through and beside them, give what SQLite gives on the same rows.
#include <gtest/gtest.h>
#include <shapefil.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/sql/engine.h"
#include "platform/sql/result_reuse.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"

namespace {

using vtest::flat;
using vtest::query;
using vtest::run;

struct DbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The table as its records stand, in record order: what the engine must agree with.
struct ModelRow {
    std::optional<int> run, wafer;
    std::string name;
    bool deleted = false;
    std::string note{};  // read by few of the queries: its edits leave the others' kept answers standing
};

std::string sql_number(const std::optional<int>& v) { return v ? std::to_string(*v) : "NULL"; }

// Each query as the engine is asked it, and as SQLite answers it on the same rows with the order the engine
// gives rows of equal keys (record order; a single descending number from the last record).
struct Asked {
    const char* engine;
    const char* reference;
};
const Asked kQueries[] = {
    // First: a look-up reads the run numbers, found ascending, so that the orders below that begin with them
    // are read a group of equal runs at a time, until a row breaks that order.
    {"SELECT WAFER, NAME FROM T WHERE RUN = 3", "SELECT WAFER, NAME FROM T WHERE RUN = 3 ORDER BY rowid"},
    {"SELECT RUN, WAFER, NAME FROM T ORDER BY RUN DESC, WAFER DESC", "SELECT RUN, WAFER, NAME FROM T ORDER BY RUN DESC, WAFER DESC, rowid"},
    {"SELECT RUN, WAFER FROM T ORDER BY NAME ASC, RUN DESC", "SELECT RUN, WAFER FROM T ORDER BY NAME ASC, RUN DESC, rowid"},
    {"SELECT RUN, RTRIM(NAME) FROM T WHERE RUN > 3 ORDER BY NAME DESC, WAFER ASC",
     "SELECT RUN, RTRIM(NAME) FROM T WHERE RUN > 3 ORDER BY NAME DESC, WAFER ASC, rowid"},
    {"SELECT RUN, WAFER FROM T ORDER BY RUN ASC, WAFER DESC", "SELECT RUN, WAFER FROM T ORDER BY RUN ASC, WAFER DESC, rowid"},
    {"SELECT WAFER, RUN FROM T ORDER BY WAFER DESC", "SELECT WAFER, RUN FROM T ORDER BY WAFER DESC, rowid DESC"},
    {"SELECT RUN, WAFER FROM T WHERE RUN >= 0", "SELECT RUN, WAFER FROM T WHERE RUN >= 0 ORDER BY rowid"},
    {"SELECT RUN FROM T WHERE WAFER = 2 ORDER BY RUN DESC, NAME ASC", "SELECT RUN FROM T WHERE WAFER = 2 ORDER BY RUN DESC, NAME ASC, rowid"},
    {"SELECT DISTINCT NAME FROM T ORDER BY NAME", "SELECT DISTINCT NAME FROM T ORDER BY NAME"},
    {"SELECT DISTINCT RTRIM(NAME) FROM T WHERE RUN > 0 ORDER BY 1 DESC", "SELECT DISTINCT RTRIM(NAME) FROM T WHERE RUN > 0 ORDER BY 1 DESC"},
    {"SELECT COUNT(*), MAX(WAFER) FROM T WHERE RUN > 2", "SELECT COUNT(*), MAX(WAFER) FROM T WHERE RUN > 2"},
    {"SELECT COUNT(*) FROM T", "SELECT COUNT(*) FROM T"},
    {"SELECT RTRIM(NAME), COUNT(*) FROM T GROUP BY NAME ORDER BY NAME", "SELECT RTRIM(NAME), COUNT(*) FROM T GROUP BY NAME ORDER BY NAME"},
    // The note only in the condition, the order or a function.
    {"SELECT RUN, WAFER FROM T WHERE NOTE > 'M' ORDER BY RUN DESC, WAFER ASC",
     "SELECT RUN, WAFER FROM T WHERE NOTE > 'M' ORDER BY RUN DESC, WAFER ASC, rowid"},
    {"SELECT RUN FROM T WHERE RUN > 1 ORDER BY NOTE ASC, RUN ASC", "SELECT RUN FROM T WHERE RUN > 1 ORDER BY NOTE ASC, RUN ASC, rowid"},
    {"SELECT MAX(LENGTH(RTRIM(NOTE))) FROM T", "SELECT MAX(LENGTH(RTRIM(NOTE))) FROM T"},
    // Joins of the table with itself, ordered by every column they give.
    {"SELECT A.RUN, B.WAFER FROM T A JOIN T B ON B.RUN = A.RUN WHERE A.WAFER = 1 ORDER BY A.RUN, B.WAFER",
     "SELECT A.RUN, B.WAFER FROM T A JOIN T B ON B.RUN = A.RUN WHERE A.WAFER = 1 ORDER BY A.RUN, B.WAFER"},
    {"SELECT A.RUN, COUNT(*) FROM T A JOIN T B ON B.RUN = A.RUN AND B.WAFER IN (1, 2) GROUP BY A.RUN ORDER BY A.RUN",
     "SELECT A.RUN, COUNT(*) FROM T A JOIN T B ON B.RUN = A.RUN AND B.WAFER IN (1, 2) GROUP BY A.RUN ORDER BY A.RUN"},
};

class GrownAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = db.hdbc();
        ASSERT_EQ(run(h, "CREATE TABLE T (RUN NUMERIC(9,0), WAFER NUMERIC(9,0), NAME CHAR(8), NOTE CHAR(8))"), 0) << qeErrMsg();
    }

    void insert(const ModelRow& row, int connection = 0)
    {
        const std::string sql = "INSERT INTO T VALUES (" + sql_number(row.run) + ", " + sql_number(row.wafer) + ", '" + row.name + "', '" +
                                row.note + "')";
        ASSERT_EQ(run(connection ? connection : h, sql), 0) << qeErrMsg();
        rows.push_back(row);
    }

    // What SQLite answers on the model's live rows, each under its record number.
    std::string reference(const char* sql)
    {
        sqlite3* raw = nullptr;
        sqlite3_open(":memory:", &raw);
        std::unique_ptr<sqlite3, SqliteCloser> native(raw);
        sqlite3_exec(raw, "CREATE TABLE T (RUN NUMERIC, WAFER NUMERIC, NAME TEXT COLLATE RTRIM, NOTE TEXT COLLATE RTRIM)", nullptr, nullptr,
                     nullptr);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].deleted) continue;
            const std::string sql = "INSERT INTO T (rowid, RUN, WAFER, NAME, NOTE) VALUES (" + std::to_string(i + 1) + ", " +
                                    sql_number(rows[i].run) + ", " + sql_number(rows[i].wafer) + ", '" + rows[i].name + "', '" + rows[i].note + "')";
            sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
        vtest::Rows out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* text = sqlite3_column_text(s, c);
                std::string value = text ? reinterpret_cast<const char*>(text) : "NULL";
                while (text && !value.empty() && value.back() == ' ') value.pop_back();
                row.push_back(value);
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return flat(out);
    }

    void expect_all_agree(const std::string& step)
    {
        for (const Asked& q : kQueries) EXPECT_EQ(flat(query(h, q.engine).rows), reference(q.reference)) << q.engine << " after " << step;
    }

    vtest::SqlDir db;
    int h = 0;
    std::vector<ModelRow> rows;
};

// A new row that sorts last in each order, one that sorts in the middle of them, and rows of equal keys.
TEST_F(GrownAnswers, AppendedRowsTakeTheirPlaceInEveryOrder)
{
    // Wafers of a run in either order: rows of equal runs in record order are not yet in wafer order.
    for (int run = 1; run <= 6; ++run)
        for (int wafer = 1; wafer <= 2; ++wafer) insert({run, run % 2 ? wafer : 3 - wafer, run % 2 ? "ETCH" : "ASH"});
    expect_all_agree("the first rows");
    const struct {
        const char* label;
        ModelRow row;
    } steps[] = {
        {"a new newest run", {7, 1, "ETCH"}},
        {"its second wafer", {7, 2, "ETCH"}},
        {"an old run's wafer again", {3, 2, "ETCH"}},
        {"a run among the others", {4, 3, "STRIP"}},
        {"a run before every other", {0, 1, "ASH"}},
        {"a run without a number", {std::nullopt, 1, "ASH"}},
        {"a wafer without a number", {8, std::nullopt, "etch"}},
        {"a blank name", {9, 2, ""}},
    };
    for (const auto& step : steps) {
        insert(step.row);
        expect_all_agree(step.label);
    }
}

// The batch selection's list while the tool records: the new run's row is appended, dated among the others (a clock
// set back), and the wafer asks a few dozen small look-ups of its own before the list is asked again. The list grows
// by the one row, in its place, instead of being read again whole.
TEST_F(GrownAnswers, AListGrowsByARunDatedAmongTheOthersAfterManyOtherQueries)
{
    const char* list = "SELECT RTRIM(NAME) FROM T WHERE RUN > 0 ORDER BY NAME DESC, WAFER DESC";
    const char* reference_list = "SELECT RTRIM(NAME) FROM T WHERE RUN > 0 ORDER BY NAME DESC, WAFER DESC, rowid";
    const char* names[] = {"A1", "B2", "C3", "D4", "E5", "F6", "G7", "H8"};
    for (int run = 1; run <= 8; ++run) insert({run, 1, names[run - 1]});
    EXPECT_EQ(flat(query(h, list).rows), reference(reference_list));
    for (int k = 0; k < 40; ++k) query(h, "SELECT WAFER FROM T WHERE RUN = " + std::to_string(k));
    const struct {
        const char* label;
        ModelRow row;
    } steps[] = {
        {"a run dated among the others", {9, 1, "D5"}},
        {"another one, of a date held already", {10, 2, "B2"}},
        {"one filtered out", {0, 1, "E0"}},
        {"two at once, first and last", {11, 1, "Z9"}},
    };
    for (const auto& step : steps) {
        insert(step.row);
        if (step.row.run == 11) insert({12, 1, "0"});
        const std::uint64_t grown = vsql::grown_answers();
        EXPECT_EQ(flat(query(h, list).rows), reference(reference_list)) << step.label;
        EXPECT_EQ(vsql::grown_answers(), grown + 1) << step.label << ": the kept list was read again whole";
    }
}

// Random writes of every kind between askings: this program's appends (mostly newest runs, as while recording),
// its changes of new and old rows (of fields most queries read, and of a note few do), deletes, packs, and other
// programs' appends and rewrites.
TEST_F(GrownAnswers, RandomWritesBetweenAskingsNeverLeaveAnOlderAnswer)
{
    std::mt19937 random(41);
    const char* names[] = {"ETCH", "ASH", "STRIP", "etch", ""};
    const char* notes[] = {"", "LOW", "NOTE", "ZAP", "Z"};
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto live_row = [&]() -> int {
        for (int tries = 0; tries < 20 && !rows.empty(); ++tries) {
            const int r = pick(static_cast<int>(rows.size()));
            if (!rows[r].deleted) return r;
        }
        return -1;
    };
    int newest = 0;
    for (int i = 0; i < 10; ++i) insert({++newest, 1, names[pick(3)]});
    const std::string path = db.file("T.DBF");
    for (int step = 0; step < 200; ++step) {
        std::string label;
        switch (pick(13)) {
        case 0: case 1: case 2:
            label = "a newest run";
            insert({++newest, 1 + pick(3), names[pick(3)], false, notes[pick(5)]});
            break;
        case 3:
            label = "an older run";
            insert({pick(newest + 1), pick(4) ? std::optional<int>(1 + pick(3)) : std::nullopt, names[pick(5)]});
            break;
        case 4: {
            label = "a change of the newest row";
            if (rows.empty() || rows.back().deleted) break;
            rows.back().name = names[pick(5)];
            rows.back().wafer = 1 + pick(3);
            ASSERT_EQ(run(h, "UPDATE T SET NAME = '" + rows.back().name + "', WAFER = " + sql_number(rows.back().wafer) +
                                 " WHERE RUN = " + sql_number(rows.back().run) + " AND _ROWID_ = " + std::to_string(rows.size() - 1)),
                      0)
                << qeErrMsg();
            break;
        }
        case 5: {
            label = "a change or delete of an old row";
            const int r = live_row();
            if (r < 0) break;
            if (pick(2)) {
                rows[r].name = names[pick(5)];
                ASSERT_EQ(run(h, "UPDATE T SET NAME = '" + rows[r].name + "' WHERE _ROWID_ = " + std::to_string(r)), 0) << qeErrMsg();
            } else {
                rows[r].deleted = true;
                ASSERT_EQ(run(h, "DELETE FROM T WHERE _ROWID_ = " + std::to_string(r)), 0) << qeErrMsg();
            }
            break;
        }
        case 6:
            label = "a pack";
            ASSERT_EQ(run(h, "PACK T"), 0) << qeErrMsg();
            std::erase_if(rows, [](const ModelRow& r) { return r.deleted; });
            break;
        case 7: {
            label = "another program's append and rewrite";
            std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpen(path.c_str(), "rb+"));
            ASSERT_TRUE(dbf);
            const int at = DBFGetRecordCount(dbf.get());
            ModelRow row{++newest, 1, names[pick(5)]};
            ASSERT_TRUE(DBFWriteIntegerAttribute(dbf.get(), at, 0, *row.run));
            ASSERT_TRUE(DBFWriteIntegerAttribute(dbf.get(), at, 1, *row.wafer));
            ASSERT_TRUE(DBFWriteStringAttribute(dbf.get(), at, 2, row.name.c_str()));
            rows.push_back(row);
            const int r = live_row();
            if (r >= 0) {
                rows[r].name = names[pick(5)];
                ASSERT_TRUE(DBFWriteStringAttribute(dbf.get(), r, 2, rows[r].name.c_str()));
            }
            break;
        }
        case 8: {
            label = "another connection's append";
            const int other = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
            ASSERT_GT(other, 0);
            insert({++newest, 2, names[pick(5)]}, other);
            qeDisconnect(other);
            break;
        }
        case 9: case 10: {
            label = "a note written to an old row, or one written as it was";
            const int r = live_row();
            if (r < 0) break;
            if (pick(4)) rows[r].note = notes[pick(5)];
            ASSERT_EQ(run(h, "UPDATE T SET NOTE = '" + rows[r].note + "' WHERE _ROWID_ = " + std::to_string(r)), 0) << qeErrMsg();
            break;
        }
        case 11: {
            label = "an old row's wafer changed, and a note";
            const int r = live_row();
            if (r < 0) break;
            rows[r].wafer = pick(4) ? std::optional<int>(1 + pick(3)) : std::nullopt;
            ASSERT_EQ(run(h, "UPDATE T SET WAFER = " + sql_number(rows[r].wafer) + " WHERE _ROWID_ = " + std::to_string(r)), 0) << qeErrMsg();
            const int other = live_row();
            if (other < 0) break;
            rows[other].note = notes[pick(5)];
            ASSERT_EQ(run(h, "UPDATE T SET NOTE = '" + rows[other].note + "' WHERE _ROWID_ = " + std::to_string(other)), 0) << qeErrMsg();
            break;
        }
        default:
            label = "nothing";
            break;
        }
        expect_all_agree("step " + std::to_string(step) + ", " + label);
        if (HasFailure()) return;
    }
}

// Cursors over ORs and IN lists of numbers and texts (alone, inside AND and NOT, across two fields), and ranges,
// read a few rows at a time while rows are appended and removed through them and through other statements: each gives
// the rows SQLite gives on the table as it was when the cursor's statement began.
TEST_F(GrownAnswers, RandomCursorsGiveTheRowsOfTheTableAsTheirStatementBegan)
{
    std::mt19937 random(47);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* names[] = {"ETCH", "ASH", "STRIP", "etch", ""};
    const char* wheres[] = {
        "RUN = 3 OR RUN = 5",
        "RUN IN (2, 4, 6)",
        "NAME IN ('ETCH    ', 'ASH')",
        "NAME = 'ASH' OR NAME = 'STRIP'",
        "RUN IN (1, 2) AND NAME IN ('ETCH', 'etch')",
        "NOT (RUN NOT IN (3, 4)) AND WAFER = 1",
        "RUN = 2 OR WAFER = 3",
        "NAME = 'ASH' OR RUN IN (7, 8)",
        "WAFER IN (1, 2) OR NAME = 'STRIP'",
        "(RUN = 1 OR RUN = 6) AND NOT NAME = 'ASH'",
        "RUN >= 3 AND RUN <= 5",
        "RUN > 6 OR RUN < 2",
    };
    const char* orders[] = {"", " ORDER BY RUN DESC", " ORDER BY NAME, WAFER"};
    auto random_row = [&]() -> ModelRow {
        return {pick(6) ? std::optional<int>(pick(10)) : std::nullopt, 1 + pick(3), names[pick(5)]};
    };
    for (int i = 0; i < 24; ++i) insert(random_row());
    struct Bound {
        int run = 0, wafer = 0, rowid = 0;
        char name[16] = "";
        long status[4] = {4, 4, sizeof name, 4};
        void bind(int s)
        {
            qeBindColLong(s, 1, &run, &status[0]);
            qeBindColLong(s, 2, &wafer, &status[1]);
            qeBindColChar(s, 3, name, &status[2], "");
            qeBindColLong(s, 4, &rowid, &status[3]);
        }
        std::string text() const
        {
            std::string n = name;
            n.erase(n.find_last_not_of(' ') + 1);
            return (status[0] == -2 ? "NULL" : std::to_string(run)) + "|" + (status[1] == -2 ? "NULL" : std::to_string(wafer)) + "|" + n +
                   "|" + std::to_string(rowid);
        }
        void set(const ModelRow& r)
        {
            run = r.run.value_or(0);
            wafer = r.wafer.value_or(0);
            std::snprintf(name, sizeof name, "%s", r.name.c_str());
        }
    };
    auto sorted = [](std::string rows) {
        std::vector<std::string> list;
        for (std::size_t at = 0; !rows.empty() && at <= rows.size();) {
            const std::size_t end = std::min(rows.find(';', at), rows.size());
            list.push_back(rows.substr(at, end - at));
            at = end + 1;
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    auto append_through = [&](int cursor, Bound& b) {
        ModelRow row = random_row();
        row.run = row.run.value_or(0);
        b.set(row);
        ASSERT_EQ(qeRecNew(cursor, 0), 0) << qeErrMsg();
        ASSERT_EQ(qePutUsingBindColumns(cursor), 0) << qeErrMsg();
        ASSERT_EQ(qeRecUpdate(cursor), 0) << qeErrMsg();
        rows.push_back(row);
    };
    for (int step = 0; step < 300; ++step) {
        const std::string where = wheres[pick(static_cast<int>(std::size(wheres)))];
        const std::string sql = "SELECT RUN, WAFER, NAME, _ROWID_ FROM T WHERE " + where + orders[pick(3)];
        SCOPED_TRACE("step " + std::to_string(step) + ": " + sql);
        const std::vector<std::string> expected = sorted(reference(("SELECT RUN, WAFER, NAME, rowid - 1 FROM T WHERE " + where).c_str()));
        // Opened first: a statement run after the cursor reads it whole.
        const int beside = qeExecSQL(h, ("SELECT RUN, WAFER, NAME, _ROWID_ FROM T WHERE RUN = " + std::to_string(pick(10))).c_str());
        ASSERT_GT(beside, 0) << qeErrMsg();
        Bound other;
        other.bind(beside);
        const int s = qeExecSQL(h, sql.c_str());
        ASSERT_GT(s, 0) << qeErrMsg();
        Bound b;
        b.bind(s);
        std::vector<std::string> seen;
        bool on_fetched_row = false, more = true;
        // A few writes to each cursor: the table grows by a handful of rows a statement.
        int writes = 0;
        for (int moves = 0; more; ++moves) {
            ASSERT_LT(moves, 1000) << "the cursor never ends: " << seen.size() << " rows of " << expected.size();
            switch (writes < 6 ? pick(7) : 6) {
            case 0:
                ++writes;
                ASSERT_NO_FATAL_FAILURE(append_through(s, b));
                on_fetched_row = false;
                break;
            case 1:
                ++writes;
                ASSERT_NO_FATAL_FAILURE(append_through(beside, other));
                break;
            case 2:
                if (!on_fetched_row) break;
                // A row removed meanwhile beside it is no current row any more.
                ASSERT_EQ(qeRecDelete(s), rows[b.rowid].deleted ? vsql::kErrNoCurrentRow : 0) << qeErrMsg();
                rows[b.rowid].deleted = true;
                on_fetched_row = false;
                break;
            case 3:
                ++writes;
                // Removed beside it: by a statement of its own, or through the other cursor's current row.
                if (pick(2)) {
                    const int r = pick(static_cast<int>(rows.size()));
                    ASSERT_EQ(run(h, "DELETE FROM T WHERE _ROWID_ = " + std::to_string(r)), 0) << qeErrMsg();
                    rows[r].deleted = true;
                } else if (qeFetchNext(beside) == 0) {
                    ASSERT_EQ(qeRecDelete(beside), rows[other.rowid].deleted ? vsql::kErrNoCurrentRow : 0) << qeErrMsg();
                    rows[other.rowid].deleted = true;
                }
                break;
            default:
                if (qeFetchNext(s) == 0) {
                    seen.push_back(b.text());
                    on_fetched_row = true;
                } else {
                    more = false;
                }
                break;
            }
        }
        EXPECT_EQ(qeEndSQL(s), 0);
        EXPECT_EQ(qeEndSQL(beside), 0);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
        if (step % 10 == 9) expect_all_agree("step " + std::to_string(step));
        if (HasFailure()) return;
    }
}

// A cursor open while another program packs the table, writes other rows of it, adds and deletes rows, while a user
// copies a backup over it, and while this program packs it, takes rows back or appends through the cursor: every write
// through it either does to the row it read what SQLite does to the same row of a twin table, or is refused; it is
// refused only when the table was renumbered under it (a Pack that removed rows, another file in its place that does
// not hold every row as it was, a backup copied over it) or its row changed. Values of V repeat, and some cursors read
// V alone (the ID they give is no column of the table): a row of the same V put at their row's number is no row of
// theirs. No cursor gives a row added after its query, by another program or through it, and every other sequence
// begins with another program's new row before an append through the cursor. Both tables hold the same rows at the
// end.
TEST(RandomCursorsBesideOtherPrograms, WriteOnlyTheRowsTheyReadAsSQLiteDoes)
{
    std::mt19937 random(53);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (ID NUMERIC(9,0), V CHAR(8))"), 0);
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    std::unique_ptr<sqlite3, SqliteCloser> twin(raw);
    auto both = [&](const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    both("CREATE TABLE T (ID INTEGER PRIMARY KEY, V TEXT)");
    auto twin_rows = [&]() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT ID, V FROM T ORDER BY ID", -1, &st, nullptr);
        vtest::Rows out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out.push_back({std::to_string(sqlite3_column_int(st, 0)), reinterpret_cast<const char*>(sqlite3_column_text(st, 1))});
        sqlite3_finalize(st);
        return flat(out);
    };
    // The stored file as an independent reader (shapelib) reads it: every row not deleted, by ID.
    auto file_rows = [&]() {
        std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpen(db.file("T.DBF").c_str(), "rb"));
        if (!dbf) return std::string("(the file cannot be read)");
        std::vector<std::pair<int, std::string>> found;
        for (int i = 0; i < DBFGetRecordCount(dbf.get()); ++i)
            if (!DBFIsRecordDeleted(dbf.get(), i))
                found.push_back({DBFReadIntegerAttribute(dbf.get(), i, 0), DBFReadStringAttribute(dbf.get(), i, 1)});
        std::sort(found.begin(), found.end());
        vtest::Rows out;
        for (const auto& [id, v] : found) out.push_back({std::to_string(id), v});
        return flat(out);
    };
    auto live_ids = [&]() {
        std::vector<int> ids;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT ID FROM T", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        return ids;
    };
    auto other_program = [&](const std::string& sql) {
        vtest::OtherProgram other({"run", db.dir().path(), sql});
        ASSERT_EQ(other.wait(), 0) << sql;
    };
    int next_id = 0, deleted_in_file = 0, edits = 0;
    for (int i = 0; i < 8; ++i) {
        ++next_id;
        const std::string values = std::to_string(next_id) + ", 'v" + std::to_string(next_id % 3) + "'";
        ASSERT_EQ(run(h, "INSERT INTO T VALUES (" + values + ")"), 0) << qeErrMsg();
        both("INSERT INTO T VALUES (" + values + ")");
    }
    const char* wheres[] = {"", " WHERE ID > 2", " WHERE V <> 'x'"};
    std::string backup;
    int backup_deleted = 0;
    for (int sequence = 0; sequence < 16; ++sequence) {
        // A backup of the table as every other sequence begins, which a user may copy over it later (and its twin's
        // rows): one from the sequence before holds the rows where they stood before a Pack since moved them.
        if (sequence % 2 == 0) {
            backup = vtest::file_bytes(db.file("T.DBF"));
            backup_deleted = deleted_in_file;
            both("DROP TABLE IF EXISTS B");
            both("CREATE TABLE B AS SELECT * FROM T");
        }
        const bool v_alone = pick(3) == 0;
        const std::string sql = std::string(v_alone ? "SELECT V, ID * 1 FROM T" : "SELECT ID, V FROM T") + wheres[pick(3)];
        SCOPED_TRACE("sequence " + std::to_string(sequence) + ": " + sql);
        const int s = qeExecSQL(h, sql.c_str());
        ASSERT_GT(s, 0) << qeErrMsg();
        int id = 0;
        char v[16] = "";
        long status[2] = {4, sizeof v};
        qeBindColLong(s, v_alone ? 2 : 1, &id, &status[0]);
        qeBindColChar(s, v_alone ? 1 : 2, v, &status[1], "");
        // Since the cursor's query: whether a Pack removed rows, and the rows others changed or deleted.
        bool renumbered = false;
        // Another program's Pack puts another file in the table's place: one that no longer holds every row as it
        // was (another program wrote one since, perhaps before this program looked) counts as renumbered too.
        bool packed_by_other = false;
        std::set<int> changed, removed, seen;
        // Rows added since the cursor's query, by another program or through it: none of its rows.
        std::set<int> added;
        int current = 0;  // the ID of the row fetched last, 0 when none is current
        std::string log;
        bool more = true;
        // Every other sequence is a setup save beside another program: that program's new row, an append through the
        // cursor, then each row fetched and deleted.
        const bool save = sequence % 2 == 1 && !v_alone;
        for (int moves = 0; more && moves < (save ? 80 : 40); ++moves) {
            const int op = !save ? pick(12) : moves == 0 ? 4 : moves == 1 ? 6 : moves % 2 == 0 ? 10 : 8;
            std::vector<int> ids = live_ids();
            std::erase(ids, current);
            const int other_row = ids.empty() ? 0 : ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
            std::string step;
            if (op == 0) {
                step = "another program's Pack";
                ASSERT_NO_FATAL_FAILURE(other_program("PACK T"));
                renumbered = renumbered || deleted_in_file > 0;
                deleted_in_file = 0;
                packed_by_other = true;
            } else if (op == 1) {
                step = "a Pack here";
                ASSERT_EQ(run(h, "PACK T"), 0) << qeErrMsg();
                renumbered = renumbered || deleted_in_file > 0;
                deleted_in_file = 0;
            } else if (op == 2 && other_row) {
                step = "another program's write to another row";
                const std::string set = "UPDATE T SET V = 'o" + std::to_string(++edits % 3) + "' WHERE ID = " + std::to_string(other_row);
                ASSERT_NO_FATAL_FAILURE(other_program(set));
                both(set);
                changed.insert(other_row);
                renumbered = renumbered || packed_by_other;
            } else if (op == 3 && other_row) {
                step = "another program's delete of another row";
                const std::string del = "DELETE FROM T WHERE ID = " + std::to_string(other_row);
                ASSERT_NO_FATAL_FAILURE(other_program(del));
                both(del);
                changed.insert(other_row);
                removed.insert(other_row);
                renumbered = renumbered || packed_by_other;
                ++deleted_in_file;
            } else if (op == 4) {
                step = "another program's new row";
                ++next_id;
                const std::string values = std::to_string(next_id) + ", 'n" + std::to_string(next_id) + "'";
                ASSERT_NO_FATAL_FAILURE(other_program("INSERT INTO T VALUES (" + values + ")"));
                both("INSERT INTO T VALUES (" + values + ")");
                added.insert(next_id);
            } else if (op == 5) {
                step = "a statement taken back";
                ASSERT_EQ(run(h, "UPDATE T SET V = 'undone', ID = CASE WHEN ID = (SELECT MAX(ID) FROM T) THEN 1e12 ELSE ID END"),
                          vsql::kErrValue);
            } else if (op == 11 && pick(3) == 0) {
                // Written into the table's own file, as a plain copy over it does: its rows may stand where they
                // stood or have moved (a Pack since), and any the cursor read may have changed.
                step = "the backup copied over the file";
                {
                    std::ofstream out(db.file("T.DBF"), std::ios::binary | std::ios::trunc);
                    out << backup;
                }
                both("DELETE FROM T");
                both("INSERT INTO T SELECT * FROM B");
                renumbered = true;
                deleted_in_file = backup_deleted;
            } else if ((op == 6 || op == 7) && !v_alone) {
                // (A cursor of V alone would append rows without their ID.)
                step = "an append through the cursor";
                id = ++next_id;
                std::snprintf(v, sizeof v, "a%d", id);
                ASSERT_EQ(qeRecNew(s, 0), 0) << qeErrMsg();
                ASSERT_EQ(qePutUsingBindColumns(s), 0) << qeErrMsg();
                ASSERT_EQ(qeRecUpdate(s), 0) << qeErrMsg();
                both("INSERT INTO T VALUES (" + std::to_string(id) + ", 'a" + std::to_string(id) + "')");
                added.insert(id);
                current = 0;
            } else if ((op == 8 || op == 9) && current) {
                const bool remove = op == 8;
                step = remove ? "a delete through the cursor" : "an edit through the cursor";
                int r;
                const std::string value = "c" + std::to_string(++edits % 3);
                if (remove) {
                    r = qeRecDelete(s);
                } else {
                    id = current;
                    std::snprintf(v, sizeof v, "%s", value.c_str());
                    r = qePutUsingBindColumns(s);
                    if (r == 0) r = qeRecUpdate(s);
                }
                SCOPED_TRACE(step + " of " + std::to_string(current));
                if (r == 0) {
                    both(remove ? "DELETE FROM T WHERE ID = " + std::to_string(current)
                                : "UPDATE T SET V = '" + value + "' WHERE ID = " + std::to_string(current));
                    if (remove) ++deleted_in_file;
                } else if (r == vsql::kErrNoCurrentRow) {
                    // Given from rows read before another program deleted it: there is no row to write.
                    EXPECT_TRUE(removed.count(current)) << qeErrMsg();
                } else {
                    EXPECT_EQ(r, vsql::kErrTableChanged) << qeErrMsg();
                    // Refused only where the table was renumbered or the row changed since the cursor read it.
                    EXPECT_TRUE(renumbered || changed.count(current)) << qeErrMsg();
                }
                if (remove) current = 0;
            } else {
                step = "a fetch";
                const int r = qeFetchNext(s);
                if (r == 0) {
                    EXPECT_TRUE(seen.insert(id).second) << "row " << id << " given twice";
                    EXPECT_FALSE(added.count(id)) << "row " << id << " was added after the statement began";
                    current = id;
                } else {
                    EXPECT_TRUE(r == vsql::kEndOfData || (r == vsql::kErrTableChanged && (renumbered || !changed.empty()))) << qeErrMsg();
                    more = false;
                }
            }
            log += step + "; ";
            ASSERT_FALSE(HasFailure()) << log;
        }
        EXPECT_EQ(qeEndSQL(s), 0);
        ASSERT_EQ(flat(query(h, "SELECT ID, V FROM T ORDER BY ID").rows), twin_rows()) << "after sequence " << sequence;
        ASSERT_EQ(file_rows(), twin_rows()) << "the file read by shapelib after sequence " << sequence;
    }
}

}  // namespace
