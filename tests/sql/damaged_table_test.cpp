// A damaged table file (cut short, a header count beyond the file, cut inside its header, a directory in its place):
// every statement on it fails naming the table and the damage, and nothing is written into it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>

#include "platform/sql/engine.h"
#include "tests/sql/sql_fixture.h"

namespace {

using vtest::flat;
using vtest::query;
using vtest::run;

enum class Damage { last_row_cut, count_beyond_file, cut_in_header, not_dbase, directory };

const char* words_of(Damage d)
{
    switch (d) {
    case Damage::last_row_cut:
    case Damage::count_beyond_file: return "is damaged: it holds fewer records than its header declares";
    case Damage::cut_in_header: return "is damaged: it is cut short inside its header";
    case Damage::not_dbase: return "is damaged: it is not a dBase table";
    case Damage::directory: return "is a directory";
    }
    return "";
}

// Three rows, with the engine's own header, written by the engine.
void make_fixture(vtest::SqlDir& db)
{
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE PARTS (RUN NUMERIC(5,0), NAME CHAR(8))"), 0);
    for (const char* row : {"(1, 'ONE')", "(2, 'TWO')", "(3, 'THREE')"})
        ASSERT_EQ(run(h, std::string("INSERT INTO PARTS VALUES ") + row), 0) << qeErrMsg();
    ASSERT_EQ(run(h, "CREATE TABLE OTHERS (RUN NUMERIC(5,0))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO OTHERS VALUES (7)"), 0);
}

// The file as the damage leaves it; empty for the directory.
std::string damage(vtest::SqlDir& db, Damage d)
{
    const std::string path = db.file("PARTS.DBF");
    std::string bytes = vtest::file_bytes(path);
    switch (d) {
    case Damage::last_row_cut: bytes.resize(bytes.size() - 1 - 4); break;  // the end mark and 4 bytes of row 3
    case Damage::count_beyond_file: bytes[4] = 40; break;                  // whole rows, the end mark, 40 declared
    case Damage::cut_in_header: bytes.resize(40); break;
    case Damage::not_dbase: bytes = "a text saved under the table's name\n"; break;
    case Damage::directory:
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        return {};
    }
    db.dir().write("PARTS.DBF", bytes);
    return bytes;
}

const char* const kStatements[] = {"SELECT * FROM PARTS", "UPDATE PARTS SET NAME = 'X' WHERE RUN = 1",
                                   "DELETE FROM PARTS WHERE RUN = 2", "INSERT INTO PARTS VALUES (4, 'FOUR')",
                                   "PACK PARTS"};

// damage x statement x whether the table was read before the damage (kept in memory) or not.
class DamagedTable : public ::testing::TestWithParam<std::tuple<Damage, int, bool>> {};

TEST_P(DamagedTable, EveryStatementFailsNamingTheTableAndTheDamageAndLeavesItsBytes)
{
    const auto [kind, statement, read_before] = GetParam();
    vtest::SqlDir db;
    make_fixture(db);
    const int h = db.hdbc();
    // A first deletion gives Pack something to leave out.
    ASSERT_EQ(run(h, "DELETE FROM PARTS WHERE RUN = 3"), 0);
    if (read_before) {
        ASSERT_EQ(flat(query(h, "SELECT RUN FROM PARTS ORDER BY RUN").rows), "1;2");
    }
    const std::string bytes = damage(db, kind);

    const vtest::QueryResult r = query(h, kStatements[statement]);
    EXPECT_EQ(r.handle, 0);
    EXPECT_EQ(r.error, vsql::kErrDamaged) << r.message;
    EXPECT_EQ(r.message, "The table file " + db.file("PARTS.DBF") + " " + words_of(kind));
    // Nothing was written into it, nor put in its place.
    if (kind == Damage::directory) {
        EXPECT_TRUE(std::filesystem::is_directory(db.file("PARTS.DBF")));
    } else {
        EXPECT_EQ(vtest::file_bytes(db.file("PARTS.DBF")), bytes);
    }
    // And again: the damage is no passing fault.
    EXPECT_EQ(query(h, kStatements[statement]).error, vsql::kErrDamaged);
    // The other tables are used as ever.
    EXPECT_EQ(run(h, "INSERT INTO OTHERS VALUES (8)"), 0);
    EXPECT_EQ(run(h, "PACK OTHERS"), 0);
    EXPECT_EQ(flat(query(h, "SELECT RUN FROM OTHERS").rows), "7;8");
}

std::string case_name(const ::testing::TestParamInfo<DamagedTable::ParamType>& info)
{
    static const char* const damages[] = {"LastRowCut", "CountBeyondFile", "CutInHeader", "NotDbase", "Directory"};
    static const char* const statements[] = {"Select", "Update", "Delete", "Insert", "Pack"};
    return std::string(damages[static_cast<int>(std::get<0>(info.param))]) + statements[std::get<1>(info.param)] +
           (std::get<2>(info.param) ? "ReadBefore" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTable,
                         ::testing::Combine(::testing::Values(Damage::last_row_cut, Damage::count_beyond_file,
                                                              Damage::cut_in_header, Damage::not_dbase,
                                                              Damage::directory),
                                            ::testing::Range(0, 5), ::testing::Bool()),
                         case_name);

// What follows the declared rows (an end mark, bytes another program left) is no damage: every row is whole.
TEST(DamagedTables, BytesAfterTheDeclaredRowsAreNoDamage)
{
    vtest::SqlDir db;
    make_fixture(db);
    db.dir().write("PARTS.DBF", vtest::file_bytes(db.file("PARTS.DBF")) + "left over by another program");
    const int h = db.hdbc();
    EXPECT_EQ(flat(query(h, "SELECT RUN, NAME FROM PARTS").rows), "1|ONE;2|TWO;3|THREE");
    EXPECT_EQ(run(h, "UPDATE PARTS SET NAME = 'UNO' WHERE RUN = 1"), 0) << qeErrMsg();
    EXPECT_EQ(flat(query(h, "SELECT NAME FROM PARTS WHERE RUN = 1").rows), "UNO");
}

// Mended (here: the lost row given back by a copy), the table is used again.
TEST(DamagedTables, AMendedTableIsUsedAgain)
{
    vtest::SqlDir db;
    make_fixture(db);
    const int h = db.hdbc();
    const std::string whole = vtest::file_bytes(db.file("PARTS.DBF"));
    db.dir().write("PARTS.DBF", whole.substr(0, whole.size() - 3));
    EXPECT_EQ(query(h, "SELECT * FROM PARTS").error, vsql::kErrDamaged);
    db.dir().write("PARTS.DBF", whole);
    EXPECT_EQ(flat(query(h, "SELECT RUN FROM PARTS").rows), "1;2;3");
}

// A file whose two fields share a name cannot be mounted; the file put in its place then is read as it is: damaged,
// then mended.
TEST(DamagedTables, AFileAfterOneWithTwoFieldsOfOneNameIsReadAsItIs)
{
    vtest::SqlDir db;
    make_fixture(db);
    const int h = db.hdbc();
    const std::string whole = vtest::file_bytes(db.file("PARTS.DBF"));
    std::string twice = whole;
    twice.replace(64, 11, whole.substr(32, 11));  // the second field named as the first
    db.dir().write("PARTS.DBF", twice);
    EXPECT_NE(query(h, "SELECT * FROM PARTS").error, 0);
    db.dir().write("PARTS.DBF", whole.substr(0, whole.size() - 3));
    EXPECT_EQ(query(h, "SELECT * FROM PARTS").error, vsql::kErrDamaged);
    db.dir().write("PARTS.DBF", whole);
    EXPECT_EQ(flat(query(h, "SELECT RUN FROM PARTS").rows), "1;2;3");
}

// Another program appending all the while (each statement's records written before its header) is never met half
// way: no reading of the growing table finds it damaged or shorter than before.
TEST(DamagedTables, ATableAnotherProgramAppendsToIsNeverFoundDamaged)
{
    vtest::SqlDir db;
    make_fixture(db);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int h = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
        for (int n = 0; n < 150; ++n)
            if (h <= 0 || run(h, "INSERT INTO PARTS SELECT RUN + 10, NAME FROM PARTS WHERE RUN < 4") != 0) ::_exit(1);
        ::_exit(0);
    }
    ASSERT_GT(writer, 0);
    int status = 0, readings = 0;
    long last = 0;
    for (bool ended = false; !ended;) {
        ended = ::waitpid(writer, &status, WNOHANG) == writer;
        const vtest::QueryResult r = query(db.hdbc(), "SELECT COUNT(*) FROM PARTS");
        // A reading that gives up on a table changing under it all the while may fail, as such: never as damage.
        ASSERT_NE(r.error, vsql::kErrDamaged) << r.message;
        if (r.error != 0) continue;
        ASSERT_EQ(r.rows.size(), 1u);
        const long count = std::stol(r.rows[0][0]);
        EXPECT_GE(count, last);
        EXPECT_EQ(count % 3, 0) << "a statement's rows are seen all or none";
        last = count;
        ++readings;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(readings, 1);
    EXPECT_EQ(flat(query(db.hdbc(), "SELECT COUNT(*) FROM PARTS").rows), std::to_string(3 + 150 * 3));
}

}  // namespace
