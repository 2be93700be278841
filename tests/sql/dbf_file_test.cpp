// The table files themselves: readable by an independent dBase reader, and files of other writers readable here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <shapefil.h>

#include "platform/sql/dbf_hooks.h"
#include "platform/sql/dbf_table.h"
#include "platform/sql/engine.h"
#include "tests/sql/sql_fixture.h"

namespace {

using vtest::flat;
using vtest::query;
using vtest::run;

// One column as outside_file writes it: a dBase type letter ('N' or 'C' in these tests), and the
// width and decimals, each stored as a single byte in the field descriptor.
struct OutsideField {
    const char* name;
    char type;
    int width;
    int decimals;
};

// Writes a dBase III file as another program would: its own header layout,
// NUL-padded names, and text fields filled with NULs instead of blanks.
std::string outside_file(const std::vector<OutsideField>& fields, const std::vector<std::vector<std::string>>& rows,
                         bool nul_padding)
{
    // The record length counts one byte for the deletion flag ahead of the fields. For kOntime it
    // is 1 + 9 + 9 + 4 × 19 = 95.
    int reclen = 1;
    for (const auto& f : fields) reclen += f.width;
    // The header is the 32-byte file header, then one 32-byte descriptor per field, then the
    // terminating '\r'. The six kOntime fields give 32 + 192 + 1 = 225.
    int header = 32 + 32 * static_cast<int>(fields.size()) + 1;
    std::string out(32, '\0');
    // Byte 0 is the version byte. Bytes 1 to 3 are the last-modified date, which later tests
    // either skip or copy rather than compare.
    out[0] = 0x03;
    out[1] = 125;
    out[2] = 6;
    out[3] = 30;
    // Bytes 4 to 7 take the record count, copied from a 32-bit integer.
    // AHeaderCountBeyondTheFileIsNoShorterTable later overwrites its lowest byte.
    std::uint32_t n = static_cast<std::uint32_t>(rows.size());
    std::memcpy(&out[4], &n, 4);
    // The header and record lengths go in two bytes each, low byte first; 225 is stored as 225 and
    // 0.
    out[8] = static_cast<char>(header & 0xFF);
    out[9] = static_cast<char>(header >> 8);
    out[10] = static_cast<char>(reclen & 0xFF);
    out[11] = static_cast<char>(reclen >> 8);
    // Each descriptor holds the name from offset 0, the type at 11, the width at 16 and the
    // decimals at 17; every other byte is NUL.
    for (const auto& f : fields) {
        std::string d(32, '\0');
        std::memcpy(&d[0], f.name, std::strlen(f.name));
        d[11] = f.type;
        d[16] = static_cast<char>(f.width);
        d[17] = static_cast<char>(f.decimals);
        out += d;
    }
    // '\r' ends the descriptor list, and the first record starts right after it, at offset header.
    out += '\r';
    for (const auto& row : rows) {
        // A blank deletion flag marks the record as live; a deleted record carries '*' in this
        // byte instead.
        out += ' ';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = row[i];
            int w = fields[i].width;
            // Numbers are right-aligned with leading blanks, so an empty value becomes a field of
            // blanks, which reads back as NULL. Text is padded on the right with NULs or blanks,
            // as nul_padding chooses.
            if (fields[i].type == 'N') v = std::string(w - v.size(), ' ') + v;
            else v.resize(w, nul_padding ? '\0' : ' ');
            out += v;
        }
    }
    // 0x1A closes the data. Cutting it off together with part of a record is how the short file
    // further down is made.
    out += '\x1A';
    return out;
}

// These are six numeric columns only, so nul_padding changes nothing in files built from them.
const std::vector<OutsideField> kOntime = {
    {"RUN", 'N', 9, 0}, {"WAFER", 'N', 9, 0}, {"MEAN", 'N', 19, 9}, {"STDEV", 'N', 19, 9}, {"MAX", 'N', 19, 9}, {"MIN", 'N', 19, 9}};

TEST(DbfFiles, WrittenFilesOpenInAnIndependentReader)
{
    vtest::SqlDir db;
    int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE 0003LIMI (TYPE NUMERIC(5,0), SUBTYPE NUMERIC(5,0), CHANNEL NUMERIC(5,0), "
                     "STEP_INDEX NUMERIC(5,0), LCL NUMERIC(19,9), TARGET NUMERIC(19,9), UCL NUMERIC(19,9))"),
              0);
    ASSERT_EQ(run(h, "INSERT INTO 0003LIMI VALUES (5, 0, 16, 0, 0.0, 15.0, 1000000000)"), 0);
    ASSERT_EQ(run(h, "INSERT INTO 0003LIMI VALUES (1, 4, 2, 3, -2.5, 0.125, 30)"), 0);
    ASSERT_EQ(run(h, "INSERT INTO 0003LIMI VALUES (9, 9, 9, 9, 1, 2, 3)"), 0);
    ASSERT_EQ(run(h, "CREATE TABLE CONFIG (PARAM NUMERIC(5,0), INDEX NUMERIC(5,0), VAL_TEXT CHAR(32) NOT NULL)"), 0);
    ASSERT_EQ(run(h, "INSERT INTO CONFIG VALUES (1, 0, ' lead blank, it''s')"), 0);
    ASSERT_EQ(run(h, "INSERT INTO CONFIG VALUES (2, 7, '')"), 0);
    ASSERT_EQ(run(h, "DELETE FROM 0003LIMI WHERE TYPE = 9"), 0);
    // The reader joins fields with '|' and records with ';'. Numbers come back in their shortest
    // form (15.0 as 15), and the row deleted by TYPE = 9 is not listed.
    EXPECT_EQ(vtest::read_with_dbfread(db.file("0003LIMI.DBF")), "5|0|16|0|0|15|1000000000;1|4|2|3|-2.5|0.125|30");
    EXPECT_EQ(vtest::read_with_dbfread(db.file("CONFIG.DBF")), "1|0| lead blank, it's;2|7|");
    // The engine reads back the leading blank too.
    EXPECT_EQ(flat(query(h, "SELECT RTRIM(VAL_TEXT) FROM CONFIG WHERE PARAM = 1").rows), " lead blank, it's");
}

// The files are named ontime_2.dbf and Endp_Dat.Dbf but queried as ONTIME_2 and ENDP_DAT. The
// blank numeric fields of the second ontime row come back as NULL, and numbers come back at the
// column's nine decimals.
TEST(DbfFiles, FilesOfOtherWritersOpenHereWhateverTheNameCase)
{
    vtest::SqlDir db;
    int h = db.hdbc();
    db.dir().write("ontime_2.dbf", outside_file(kOntime, {{"12", "1", "4.500000000", "0.25", "9", "1"},
                                                         {"12", "2", "", "", "", ""}},
                                                true));
    db.dir().write("Endp_Dat.Dbf",
                   outside_file({{"SYSTEM_ID", 'C', 16, 0}, {"TRACE_ID", 'C', 32, 0}, {"RUN", 'N', 9, 0}},
                                {{"TOOL", "TOOL:2026/03/01 10:00:00", "12"}}, true));
    EXPECT_EQ(flat(query(h, "SELECT RUN, WAFER, MEAN, MAX FROM ONTIME_2 ORDER BY WAFER").rows),
              "12|1|4.500000000|9.000000000;12|2|NULL|NULL");
    EXPECT_EQ(flat(query(h, "SELECT SYSTEM_ID, RUN FROM ENDP_DAT WHERE TRACE_ID = 'TOOL:2026/03/01 10:00:00'").rows),
              "TOOL|12");
    // NUL padding reads as blanks, so text comes back blank-padded.
    EXPECT_EQ(flat(query(h, "SELECT SYSTEM_ID FROM ENDP_DAT", true).rows), "TOOL            ");
    // And we write into them.
    EXPECT_EQ(run(h, "INSERT INTO ONTIME_2 VALUES (13, 1, 1.5, 0, 2, 1)"), 0) << qeErrMsg();
    // PACK rewrites the outside file after the INSERT. The reader then still finds all three rows
    // in order, with the blank row still NULL.
    EXPECT_EQ(run(h, "PACK ONTIME_2"), 0) << qeErrMsg();
    EXPECT_EQ(vtest::read_with_dbfread(db.file("ontime_2.dbf")), "12|1|4.5|0.25|9|1;12|2|NULL|NULL|NULL|NULL;13|1|1.5|0|2|1");
}

TEST(DbfFiles, RowsAppendedByAnotherProgramAreSeen)
{
    vtest::SqlDir db;
    int h = db.hdbc();
    std::string path = db.file("ONTIME_1.DBF");
    db.dir().write("ONTIME_1.DBF", outside_file(kOntime, {{"1", "1", "1", "1", "1", "1"}}, false));
    EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM ONTIME_1 WHERE RUN = 1").rows), "1");
    // Another program appends a record in place: new record, new count, EOF mark.
    std::string rows = outside_file(kOntime, {{"1", "1", "1", "1", "1", "1"}, {"1", "2", "2", "2", "2", "2"}}, false);
    {
        // Opening for both in and out does not truncate the file. Writing the two-record image
        // over it keeps the first 320 bytes apart from the count, adds the second record and moves
        // 0x1A to the end, so 321 bytes become 416.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(rows.data(), static_cast<std::streamsize>(rows.size()));
    }
    // The second record must be seen, so this query cannot rely on a record count kept from the
    // first query.
    EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM ONTIME_1 WHERE RUN = 1").rows), "2");
    EXPECT_EQ(flat(query(h, "SELECT MAX(WAFER) FROM ONTIME_1").rows), "2");
}

TEST(DbfFiles, AHeaderCountBeyondTheFileIsNoShorterTable)
{
    vtest::SqlDir db;
    std::string file = outside_file(kOntime, {{"1", "1", "1", "1", "1", "1"}, {"1", "2", "2", "2", "2", "2"}}, false);
    // The original count was 2 with its upper bytes zero, so this single byte makes the count 40.
    file[4] = 40;                           // the header claims 40 records
    // 416 bytes less the 0x1A mark and 40 more leave 375: the header, the first record and 55 of
    // the second record's 95 bytes.
    file.resize(file.size() - 1 - 40);      // and the second record is cut short
    db.dir().write("ONTIME_3.DBF", file);
    const vtest::QueryResult r = query(db.hdbc(), "SELECT RUN, WAFER FROM ONTIME_3");
    // The whole query fails as damaged and returns no rows, not even the complete first record.
    // The file stays byte for byte as written.
    EXPECT_EQ(r.error, vsql::kErrDamaged);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(vtest::file_bytes(db.file("ONTIME_3.DBF")), file);
}

}  // namespace

namespace {

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A delete changes the file in the deletion flags of its rows and nothing else, however the rows lie
// (runs, scattered rows, rows across the engine's read blocks, a row updated in the same session).
TEST(DbfFiles, ADeleteChangesOnlyTheFlagsOfItsRows)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    // NAME CHAR(200) makes each record 1 + 9 + 200 = 210 bytes, so the 1000 records take 210000
    // bytes after the header.
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(200))"), 0);
    std::string insert = "INSERT INTO T VALUES ";
    for (int i = 0; i < 1000; ++i) insert += (i ? ", (" : "(") + std::to_string(i) + ", 'row " + std::to_string(i) + "')";
    ASSERT_EQ(run(h, insert), 0);
    // Row 7 is changed here and deleted below.
    ASSERT_EQ(run(h, "UPDATE T SET NAME = 'changed' WHERE N = 7"), 0);
    const std::string before = bytes_of(db.file("T.DBF"));
    // The header and record lengths are read back from the file itself, low byte first.
    const std::size_t header = static_cast<unsigned char>(before[8]) | static_cast<std::size_t>(static_cast<unsigned char>(before[9])) << 8;
    const std::size_t reclen = static_cast<unsigned char>(before[10]) | static_cast<std::size_t>(static_cast<unsigned char>(before[11])) << 8;
    // This removes the 500 rows whose last digit is 5 to 9, plus the 201 rows from 300 to 700 that
    // end in 0 to 4. Row 7 is already in the first set, so 701 rows go and 299 stay.
    ASSERT_EQ(run(h, "DELETE FROM T WHERE N % 10 >= 5 OR N = 7 OR N BETWEEN 300 AND 700"), 0);
    std::string expected = before;
    int left = 0;
    for (int i = 0; i < 1000; ++i) {
        // Record i's deletion flag is its first byte, at header + i × reclen.
        if (i % 10 >= 5 || i == 7 || (i >= 300 && i <= 700)) expected[header + static_cast<std::size_t>(i) * reclen] = '*';
        else ++left;
    }
    const std::string after = bytes_of(db.file("T.DBF"));
    ASSERT_EQ(after.size(), expected.size());
    // The header's date may move on at midnight; everything else is as expected.
    EXPECT_TRUE(after.compare(4, std::string::npos, expected, 4, std::string::npos) == 0);
    EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM T").rows), std::to_string(left));
    const std::string reader = vtest::read_with_dbfread(db.file("T.DBF"));
    // The reader separates records with ';', so the row count is one more than the number of
    // separators. No name here contains ';'.
    EXPECT_EQ(std::count(reader.begin(), reader.end(), ';') + 1, left);
}

}  // namespace

namespace {

// A created table is byte for byte what shapelib writes for the same columns.
TEST(DbfFiles, CreatedTablesAreWhatShapelibWrites)
{
    vtest::SqlDir db;
    // The lower-case column comment is stored in upper case, as the field list read back below
    // shows.
    ASSERT_EQ(run(db.hdbc(), "CREATE TABLE RESULTS (RUN NUMERIC(9,0), WAFER NUMERIC(5,0), OVER NUMERIC(19,9), "
                             "SYSTEM_ID CHAR(16), comment CHAR(254))"),
              0);
    const std::string ours = vtest::file_bytes(db.file("RESULTS.DBF"));
    ASSERT_GT(ours.size(), 4u);

    const std::string theirs_path = db.file("theirs.dbf");
    DBFHandle h = DBFCreateEx(theirs_path.c_str(), "LDID/87");
    ASSERT_NE(h, nullptr);
    DBFAddField(h, "RUN", FTDouble, 9, 0);
    DBFAddField(h, "WAFER", FTDouble, 5, 0);
    DBFAddField(h, "OVER", FTDouble, 19, 9);
    DBFAddField(h, "SYSTEM_ID", FTString, 16, 0);
    DBFAddField(h, "COMMENT", FTString, 254, 0);
    // The date bytes are copied from the engine's file, so the comparison does not depend on the
    // day each file was written.
    DBFSetLastModifiedDate(h, static_cast<unsigned char>(ours[1]), static_cast<unsigned char>(ours[2]),
                           static_cast<unsigned char>(ours[3]));
    DBFClose(h);
    EXPECT_EQ(ours, vtest::file_bytes(theirs_path));
    EXPECT_EQ(vtest::fields_with_dbfread(db.file("RESULTS.DBF")),
              "RUN N 9 0,WAFER N 5 0,OVER N 19 9,SYSTEM_ID C 16 0,COMMENT C 254 0");
}

}  // namespace

namespace {

// Names are read from the directory once, but a table another program puts there in between is seen.
TEST(DbfFiles, ATableAnotherProgramAddsBetweenCreatesIsFound)
{
    vtest::SqlDir db;
    ASSERT_EQ(run(db.hdbc(), "CREATE TABLE FIRST (N NUMERIC(5,0))"), 0);
    ASSERT_EQ(run(db.hdbc(), "CREATE TABLE SECOND (N NUMERIC(5,0))"), 0);
    {
        // This copies FIRST.DBF, an empty table with column N, under a lower-case name that the
        // engine did not create.
        std::ifstream in(db.file("FIRST.DBF"), std::ios::binary);
        std::ofstream out(db.file("third.dbf"), std::ios::binary);
        out << in.rdbuf();
    }
    EXPECT_EQ(run(db.hdbc(), "CREATE TABLE THIRD (N NUMERIC(5,0))"), vsql::kTableExists);
    // A lower-case name still matches SECOND.DBF, which the engine created itself.
    EXPECT_EQ(run(db.hdbc(), "CREATE TABLE second (N NUMERIC(5,0))"), vsql::kTableExists);
    EXPECT_EQ(flat(query(db.hdbc(), "SELECT COUNT(*) FROM Third").rows), "0");
}

}  // namespace

namespace {

// Made through a temporary name (file systems without unnamed files, as network shares) as through an unnamed file:
// the table is made whole, and a file another program put under the name meanwhile is kept, not replaced.
class MadeWithoutUnnamedFiles : public ::testing::TestWithParam<bool> {
protected:
    // The flag is global to the engine, so SetUp sets it from the parameter and TearDown puts back
    // false for the tests that follow.
    void SetUp() override { vsql::t_without_unnamed_files = GetParam(); }
    void TearDown() override { vsql::t_without_unnamed_files = false; }
};

TEST_P(MadeWithoutUnnamedFiles, ATableIsMadeWholeAndAFileMadeMeanwhileIsKept)
{
    vtest::SqlDir db;
    ASSERT_EQ(run(db.hdbc(), "CREATE TABLE T (N NUMERIC(9,0))"), 0);
    ASSERT_EQ(run(db.hdbc(), "INSERT INTO T VALUES (7)"), 0);
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "7");
    {
        std::ofstream other(db.file("U.DBF"), std::ios::binary);
        other << "the other program's table";
    }
    std::string error;
    // Creating over an existing file must fail, report the failure through error, and leave that
    // file's bytes as they were.
    EXPECT_FALSE(vsql::DbfTable::create(db.file("U.DBF"), {{"N", 'N', 9, 0}}, error));
    EXPECT_EQ(vtest::file_bytes(db.file("U.DBF")), "the other program's table");
    // Any entry whose name starts with '~' counts as a leftover temporary.
    for (const auto& e : std::filesystem::directory_iterator(db.dir().path()))
        EXPECT_NE(e.path().filename().string()[0], '~') << "a temporary left behind: " << e.path();
}

// The test runs once with the flag false and once with it true, and each run is named after the
// way the table is made.
INSTANTIATE_TEST_SUITE_P(Ways, MadeWithoutUnnamedFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughATemporaryName" : "AsAnUnnamedFile"; });

}  // namespace
