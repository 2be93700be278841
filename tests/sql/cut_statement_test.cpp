// A statement cut short is taken back only on the file it was written in, and only what it changed: a table made
// anew, copied over or appended to by a program that keeps no journal keeps what it holds, a damaged journal is kept
// and told, a read-only table says why it is not used, and what killed writers left beside a table is cleared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <shapefil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sql/engine.h"
#include "platform/sql/table_copy.h"
#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/clock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "platform/sys/message_box.h"
#include "tests/sql/other_program.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/case_label.h"
#include "tests/support/fault_sweep.h"

namespace {

using vsys::FileFault;
using vsys::FileOp;
using vtest::flat;
using vtest::query;
using vtest::run;
using vtest::statement_in_child;

namespace fs = std::filesystem;

// Rows in two blocks: the update below writes them in several calls, and a kill between them leaves it half done.
constexpr int kRows = 3000;
constexpr const char* kHalfUpdate = "UPDATE T SET NAME = 'changed' WHERE N % 2 = 0";

int connect(const vtest::TempDir& dir) { return qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str()); }

void make_table(const vtest::TempDir& dir, int rows)
{
    const int h = connect(dir);
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20), NOTE CHAR(12))"), 0);
    std::string insert;
    for (int i = 1; i <= rows; ++i) {
        insert += vsys::strprintf("%s(%d, 'row %d', '-')", insert.empty() ? "INSERT INTO T VALUES " : ", ", i, i);
        if (i % 500 == 0 || i == rows) {
            ASSERT_EQ(run(h, insert), 0) << qeErrMsg();
            insert.clear();
        }
    }
    qeDisconnect(h);
}

// The process writing `sql` is killed at the table's third write (its header and first block of rows written): the
// table holds half the statement, and its journal is beside it.
void cut_short(const vtest::TempDir& dir, const char* sql = kHalfUpdate, int nth = 3)
{
    ASSERT_EQ(statement_in_child(dir, {FileFault::crash_at(FileOp::write, nth, "T.DBF")}, sql), FileFault::kCrashExitCode);
    ASSERT_TRUE(vsql::journal_exists(dir.file("T.DBF")));
}

// What the user was told in message boxes meanwhile.
class Told {
public:
    Told()
    {
        vsys::set_message_box_handler([this](const std::string&, const std::string& text) { texts_.push_back(text); });
    }
    ~Told() { vsys::set_message_box_handler(nullptr); }
    Told(const Told&) = delete;
    Told& operator=(const Told&) = delete;
    std::string all() const
    {
        std::string out;
        for (const std::string& t : texts_) out += t + "\n";
        return out;
    }
    std::size_t count() const { return texts_.size(); }

private:
    std::vector<std::string> texts_;
};

// The table's rows as a new connection of this program reads them, and as the independent reader does.
std::string rows_now(const vtest::TempDir& dir, const std::string& sql = "SELECT * FROM T")
{
    const int h = connect(dir);
    const vtest::QueryResult r = query(h, sql);
    EXPECT_NE(r.handle, 0) << r.message;
    qeDisconnect(h);
    return flat(r.rows);
}

// A table put in place of the one a statement was cut short in: its journal is not applied (it belongs to the file
// before), but kept aside under a name that says so, and the user is told; the table is what was put there.
struct Replacement {
    const char* name;
    std::function<void(const vtest::TempDir& dir, const std::string& backup)> put;
};

void copy_in_place(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

const Replacement kReplacements[] = {
    // A restore that writes the backup into the table's own file, as a plain copy over it does.
    {"BackupCopiedIntoTheFile", [](const vtest::TempDir& dir, const std::string& backup) { copy_in_place(backup, dir.file("T.DBF")); }},
    // The table deleted and the backup copied under its name: the file system may give it the old inode number.
    {"BackupCopiedAfterADelete",
     [](const vtest::TempDir& dir, const std::string& backup) {
         fs::remove(dir.file("T.DBF"));
         fs::copy_file(backup, dir.file("T.DBF"));
     }},
    // A restore that puts a copy of the backup in place under the name.
    {"BackupRenamedOverIt",
     [](const vtest::TempDir& dir, const std::string& backup) {
         fs::copy_file(backup, dir.file("T.NEW"));
         fs::rename(dir.file("T.NEW"), dir.file("T.DBF"));
     }},
};

void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

// The journal as the version before this one wrote it: its bound on appended rows in its body, no bound slots after
// its check. Still proven by what the file holds, it is replayed or set aside as this version's is.
void as_written_by_the_version_before(const std::string& journal)
{
    std::string bytes = vtest::file_bytes(journal);
    ASSERT_EQ(bytes.compare(0, 8, "VTRJNL4\n"), 0);
    bytes.resize(bytes.size() - 80 - 8);
    bytes[6] = '3';
    std::uint64_t check = 1469598103934665603ull;
    for (unsigned char c : bytes) check = (check ^ c) * 1099511628211ull;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((check >> (8 * i)) & 0xFF));
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
}

class ReplacedBesideAJournal : public ::testing::TestWithParam<std::tuple<Replacement, bool, bool>> {};

// A backup put back over the table of 3000 rows in which an update was cut short: of as many rows, or of 3100 (from
// before 100 were deleted and packed away). It holds the rows the journal noted as samples as they were, but not
// the note written on every other row since. The table is the backup, whole.
TEST_P(ReplacedBesideAJournal, KeepsWhatWasPutThereAndTellsWhy)
{
    const Replacement& put = std::get<0>(GetParam());
    const bool longer = std::get<1>(GetParam());
    vtest::TempDir dir;
    make_table(dir, longer ? 3100 : 3000);
    const std::string backup = dir.file("BACKUP.DBF");
    fs::copy_file(dir.file("T.DBF"), backup);
    {
        const int h = connect(dir);
        if (longer) {
            ASSERT_EQ(run(h, "DELETE FROM T WHERE N > 3000"), 0);
            ASSERT_EQ(run(h, "PACK T"), 0);
        }
        ASSERT_EQ(run(h, "UPDATE T SET NOTE = 'later' WHERE N NOT IN (1, 1501, 3000)"), 0);
        qeDisconnect(h);
    }
    cut_short(dir);
    if (std::get<2>(GetParam())) {
        ASSERT_NO_FATAL_FAILURE(as_written_by_the_version_before(vsql::journal_path(dir.file("T.DBF"))));
    }
    put.put(dir, backup);
    const std::string restored = vtest::file_bytes(backup);
    Told told;
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T"), longer ? "3100" : "3000");
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), restored);
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_TRUE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
    EXPECT_EQ(told.count(), 1u);
    EXPECT_NE(told.all().find("was not taken back: the table file was replaced, made anew or copied over since"), std::string::npos)
        << told.all();
    EXPECT_NE(told.all().find("T.DBJ.NOT-APPLIED"), std::string::npos) << told.all();
}

INSTANTIATE_TEST_SUITE_P(Restores, ReplacedBesideAJournal,
                         ::testing::Combine(::testing::ValuesIn(kReplacements), ::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Replacement, bool, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Longer" : "OfEqualLength") +
                                    (std::get<2>(info.param) ? "_JournalOfTheVersionBefore" : "");
                         });

// A backup copied into the table's own file (device, inode, birth time and generation kept) after a statement was cut
// short in it: the backup is the table as the statement found it in every block the journal hashes, and differs only
// elsewhere. The journal is replayed only where it writes back nothing but what the statement changed; the table is
// the backup, whole, either way.
struct CopiedInto {
    const char* name;
    const char* sql;  // the statement cut short
    int nth;          // killed at this write of the table
    std::function<void(std::string& backup)> differ;
    bool replayed;
};

constexpr std::size_t kHeaderBytes = 32 + 3 * 32 + 1, kRecordBytes = 1 + 9 + 20 + 12;

// Row 150 lies in a block the journal of a statement changing rows 1 and 3000 neither samples nor changes.
void note_on_row_150(std::string& backup) { backup.replace(kHeaderBytes + 149 * kRecordBytes + 30, 12, "backup      "); }

const CopiedInto kCopiedInto[] = {
    // Its rows are put back as the statement found them: the row that differs is left as the backup has it.
    {"OneRowOutsideTheSample", "UPDATE T SET NOTE = 'cut' WHERE N IN (1, 3000)", 2, note_on_row_150, true},
    // A header dated before the one the statement found is another file's: not put back over it.
    {"AnOlderBackupDifferingOutsideTheSample", "UPDATE T SET NOTE = 'cut' WHERE N IN (1, 3000)", 2,
     [](std::string& backup) {
         note_on_row_150(backup);
         backup[1] = static_cast<char>(backup[1] - 1);
     },
     false},
    // Ten rows past those the insert found, within the room its journal gave for its own: never cut away as its.
    {"TenMoreRowsAfterACutInsert", nullptr, 21,
     [](std::string& backup) {
         ASSERT_EQ(backup.back(), '\x1a');
         backup.pop_back();
         for (int i = 0; i < 10; ++i) backup += vsys::strprintf(" %9d%-20s%-12s", 9001 + i, "backup", "-");
         backup.push_back('\x1a');
         const std::uint32_t rows = kRows + 10;
         for (int i = 0; i < 4; ++i) backup[4 + i] = static_cast<char>((rows >> (8 * i)) & 0xFF);
     },
     false},
};

void PrintTo(const CopiedInto& c, std::ostream* os) { *os << c.name; }

class CopiedIntoTheFile : public ::testing::TestWithParam<CopiedInto> {};

TEST_P(CopiedIntoTheFile, KeepsEveryRowTheStatementDidNotWrite)
{
    const CopiedInto& c = GetParam();
    vtest::TempDir dir;
    make_table(dir, kRows);
    std::string backup = vtest::file_bytes(dir.file("T.DBF"));
    ASSERT_EQ(backup.size(), kHeaderBytes + kRows * kRecordBytes + 1);
    ASSERT_NO_FATAL_FAILURE(c.differ(backup));
    std::string insert = "INSERT INTO T VALUES ";
    for (int i = 0; i < 40; ++i) insert += vsys::strprintf("%s(%d, 'inserted', '-')", i ? ", " : "", 5001 + i);
    cut_short(dir, c.sql ? c.sql : insert.c_str(), c.nth);
    const std::string backup_path = dir.file("BACKUP.DBF");
    std::ofstream(backup_path, std::ios::binary) << backup;
    copy_in_place(backup_path, dir.file("T.DBF"));
    Told told;
    std::uint32_t rows = 0;
    for (int i = 0; i < 4; ++i) rows |= static_cast<std::uint32_t>(static_cast<unsigned char>(backup[4 + i])) << (8 * i);
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T"), std::to_string(rows));
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), backup);
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_EQ(fs::exists(dir.file("T.DBJ.NOT-APPLIED")), !c.replayed);
    EXPECT_EQ(told.count(), c.replayed ? 0u : 1u) << told.all();
    if (!c.replayed) {
        EXPECT_NE(told.all().find("was not taken back"), std::string::npos) << told.all();
    }
}

INSTANTIATE_TEST_SUITE_P(Backups, CopiedIntoTheFile, ::testing::ValuesIn(kCopiedInto), vtest::ByCaseName());

// A table last written on a day after this program's clock (another computer's, or before the clock was set back):
// the statement dates the header with its own day, earlier than the one it found, and is still taken back whole.
TEST(CutStatement, AStatementDatingTheHeaderBeforeTheDateItFoundIsTakenBack)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    std::string found = vtest::file_bytes(dir.file("T.DBF"));
    found[1] = static_cast<char>(found[1] + 1);
    {
        std::fstream f(dir.file("T.DBF"), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(1);
        f.put(found[1]);
    }
    cut_short(dir, "UPDATE T SET NOTE = 'cut' WHERE N IN (1, 3000)", 2);
    Told told;
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE NOTE = 'cut'"), "0");
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), found);
    EXPECT_FALSE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
    EXPECT_EQ(told.all(), "");
}

// A statement whose day ends while it runs (its journal written on one day, the header on a later one) is still taken
// back whole on its own file. The writer's clock runs so fast that each of its calls falls on another day.
TEST(CutStatement, AStatementRunningPastMidnightIsTakenBack)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    const std::string before = rows_now(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        vsys::set_fault_plan({FileFault::crash_at(FileOp::write, 3, "T.DBF")});
        const int h = connect(dir);
        vsys::set_clock_speed(1e11);
        ::_exit(h > 0 && qeExecSQL(h, kHalfUpdate) > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FileFault::kCrashExitCode) << status;
    ASSERT_TRUE(vsql::journal_exists(dir.file("T.DBF")));
    Told told;
    EXPECT_EQ(rows_now(dir), before);
    EXPECT_FALSE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
    EXPECT_EQ(told.all(), "");
}

// The journal of the version before, left by an update cut short in the table as it is: replayed as this version's.
TEST(CutStatement, AJournalOfTheVersionBeforeOnItsOwnFileIsReplayed)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    const std::string before = rows_now(dir);
    cut_short(dir);
    ASSERT_NO_FATAL_FAILURE(as_written_by_the_version_before(vsql::journal_path(dir.file("T.DBF"))));
    Told told;
    EXPECT_EQ(rows_now(dir), before);
    EXPECT_EQ(told.all(), "");
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
}

// A table deleted and made anew by CREATE TABLE beside the journal of a statement cut short in the old one is the
// new, empty table; a second journal set aside gets a name of its own.
TEST(CutStatement, ATableMadeAnewStaysEmpty)
{
    vtest::TempDir dir;
    Told told;
    for (const char* aside : {"T.DBJ.NOT-APPLIED", "T.DBJ.NOT-APPLIED-2"}) {
        SCOPED_TRACE(aside);
        make_table(dir, kRows);
        cut_short(dir);
        fs::remove(dir.file("T.DBF"));
        const int h = connect(dir);
        ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20), NOTE CHAR(12))"), 0) << qeErrMsg();
        EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM T").rows), "0");
        qeDisconnect(h);
        EXPECT_EQ(vtest::read_with_dbfread(dir.file("T.DBF")), "");
        EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
        EXPECT_TRUE(fs::exists(dir.file(aside)));
        EXPECT_NE(told.all().find(std::string("The journal is kept as ") + dir.file(aside) + "."), std::string::npos) << told.all();
        fs::remove(dir.file("T.DBF"));
    }
}

// 100 rows appended by a program that keeps no journal (shapelib on its own) beside the journal of a statement cut
// short are never lost.
void append_without_journal(const std::string& path, int rows)
{
    DBFHandle h = DBFOpen(path.c_str(), "r+b");
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < rows; ++i) {
        const int row = DBFGetRecordCount(h);
        EXPECT_TRUE(DBFWriteIntegerAttribute(h, row, 0, 9001 + i));
        EXPECT_TRUE(DBFWriteStringAttribute(h, row, 1, "tool"));
        EXPECT_TRUE(DBFWriteStringAttribute(h, row, 2, "-"));
    }
    DBFClose(h);
}

// An update cut short changed rows in place only: it is taken back, and the appended rows stay.
TEST(CutStatement, AnUpdateIsTakenBackAndRowsAppendedWithoutAJournalStay)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    const std::string before = rows_now(dir);
    cut_short(dir);
    append_without_journal(dir.file("T.DBF"), 100);
    Told told;
    const std::string now = rows_now(dir);
    EXPECT_EQ(told.all(), "");
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    std::string tool;
    for (int i = 0; i < 100; ++i) tool += vsys::strprintf(";%d|tool|-", 9001 + i);
    EXPECT_EQ(now, before + tool);
    EXPECT_EQ(vtest::read_with_dbfread(dir.file("T.DBF")), now);
}

// Each read of the table failing in turn as its journal is fitted to it: a failed read is no sign of another file.
// The opening fails with the read error and the journal stays, or the statement is taken back; the journal is never
// set aside over half a statement, and the next opening takes the statement back.
TEST(CutStatement, AFailingReadOfTheTableKeepsItsJournalForTheNextOpening)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    const std::string before = rows_now(dir);
    cut_short(dir);
    const std::string table = vtest::file_bytes(dir.file("T.DBF"));
    const std::string journal = vtest::file_bytes(vsql::journal_path(dir.file("T.DBF")));
    bool refused = false;
    const int struck = vtest::sweep_file_op(FileOp::read, [&](int nth, bool& hit) {
        // The file as the kill left it, written into the same file (the journal names it), and its journal.
        std::ofstream(dir.file("T.DBF"), std::ios::binary | std::ios::in | std::ios::out) << table;
        std::ofstream(vsql::journal_path(dir.file("T.DBF")), std::ios::binary | std::ios::trunc) << journal;
        Told told;
        vtest::QueryResult r;
        {
            vsys::FaultPlanScope plan(FileFault(FileOp::read, nth, false, "T.DBF"));
            const int h = connect(dir);
            r = query(h, "SELECT COUNT(*) FROM T");
            qeDisconnect(h);
            hit = vsys::fault_plan_strikes() > 0;
        }
        EXPECT_FALSE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
        EXPECT_EQ(told.all(), "");
        if (r.handle == 0) {
            refused = true;
            EXPECT_NE(r.message.find("The table file " + dir.file("T.DBF") + " cannot be read"), std::string::npos) << r.message;
        } else {
            EXPECT_EQ(flat(r.rows), std::to_string(kRows));
        }
        EXPECT_EQ(rows_now(dir), before);
        EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    });
    EXPECT_GE(struck, 3);
    EXPECT_TRUE(refused);
}

// An insert cut short appended rows that can no longer be told from the other program's: nothing is cut away, the
// journal is kept and the user told that the table may hold half the statement.
TEST(CutStatement, AnInsertIsNotTakenBackOverRowsAppendedWithoutAJournal)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    std::string insert = "INSERT INTO T VALUES ";
    for (int i = 0; i < 40; ++i) insert += vsys::strprintf("%s(%d, 'inserted', '-')", i ? ", " : "", 5001 + i);
    // Killed with 20 of its rows written.
    cut_short(dir, insert.c_str(), 21);
    append_without_journal(dir.file("T.DBF"), 100);
    Told told;
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE NAME = 'tool'"), "100");
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE N <= 3000"), "3000");
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_TRUE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
    EXPECT_NE(told.all().find("another program added rows to the table since"), std::string::npos) << told.all();
    EXPECT_NE(told.all().find("The table may hold half of that statement."), std::string::npos) << told.all();
}

// An insert of 3000 rows killed with about 100 of them written, past the room its journal first gave: rows a program
// that keeps no journal appends afterwards (at the record count the header still gives, over the statement's own) are
// never cut away as the statement's, be they fewer than the journal's room or more.
class InsertKilledPastItsFirstBound : public ::testing::TestWithParam<int> {};

TEST_P(InsertKilledPastItsFirstBound, LeavesRowsAnotherToolAppendedSince)
{
    const int tool_rows = GetParam();
    vtest::TempDir dir;
    make_table(dir, kRows);
    cut_short(dir, "INSERT INTO T SELECT N + 10000, NAME, NOTE FROM T", 201);
    append_without_journal(dir.file("T.DBF"), tool_rows);
    Told told;
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE NAME = 'tool'"), std::to_string(tool_rows));
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE N <= 3000"), "3000");
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_TRUE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
    EXPECT_NE(told.all().find("another program added rows to the table since"), std::string::npos) << told.all();
}

INSTANTIATE_TEST_SUITE_P(ToolRows, InsertKilledPastItsFirstBound, ::testing::Values(20, 200));

// A damaged journal is not dropped: it is kept aside and the user told that the table may hold half the statement.
TEST(CutStatement, ADamagedJournalIsKeptAndTold)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    cut_short(dir);
    const std::string journal = vsql::journal_path(dir.file("T.DBF"));
    std::string bytes = vtest::file_bytes(journal);
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() / 2] ^= 0x55;
    dir.write("T.DBJ", bytes);
    Told told;
    EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE NAME = 'changed'"), "780");
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBJ.DAMAGED")), bytes);
    EXPECT_NE(told.all().find("is damaged, so the statement could not be taken back: the table may hold half of that "
                              "statement. The journal is kept as " + dir.file("T.DBJ.DAMAGED")),
              std::string::npos)
        << told.all();
}

// A journal as an earlier version wrote it: the one before the last names no file (its size, pieces and checksum),
// the last names it by its device and inode numbers and a few sample rows.
std::string journal_of_an_earlier_version(const vsql::Journal& j, bool last)
{
    std::string bytes = last ? "VTRJNL2\n" : "VTRJNL1\n";
    auto put = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put_pieces = [&](const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
        put(pieces.size());
        for (const auto& [at, piece] : pieces) {
            put(at);
            put(piece.size());
            bytes += piece;
        }
    };
    put(j.size);
    if (last) {
        for (std::uint64_t v : {j.device, j.inode, j.rows, j.header_length, j.record_length, j.append_bound, j.fields_hash}) put(v);
        put_pieces({});
    }
    put_pieces(j.pieces);
    std::uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ull;
    put(sum);
    return bytes;
}

// A statement of an earlier version cut short: its journal cannot be proven to be of the table as it is now (a copy
// put over the file shares what it kept), so it is set aside and told, never replayed.
TEST(CutStatement, AJournalOfAnEarlierVersionIsSetAsideAndTold)
{
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "VTRJNL2" : "VTRJNL1");
        vtest::TempDir dir;
        make_table(dir, kRows);
        cut_short(dir);
        vsql::Journal j;
        ASSERT_EQ(vsql::read_journal(dir.file("T.DBF"), j), vsql::JournalRead::whole);
        dir.write("T.DBJ", journal_of_an_earlier_version(j, last));
        const std::string half = vtest::file_bytes(dir.file("T.DBF"));
        Told told;
        EXPECT_EQ(rows_now(dir, "SELECT COUNT(*) FROM T WHERE NAME = 'changed'"), "780");
        EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), half);
        EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
        EXPECT_TRUE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
        EXPECT_EQ(told.count(), 1u);
        EXPECT_NE(told.all().find("its journal was written by an earlier version of the program"), std::string::npos) << told.all();
        EXPECT_NE(told.all().find("The table may hold half of that statement. The journal is kept as " + dir.file("T.DBJ.NOT-APPLIED")),
                  std::string::npos)
            << told.all();
    }
}

// A journal the table cannot be put back from while it cannot be set aside either (the folder refuses the new name):
// the table is not used, and says why; once the name can be given, the journal goes aside.
TEST(CutStatement, AJournalThatCannotBeSetAsideKeepsTheTableUnused)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    cut_short(dir);
    fs::rename(dir.file("T.DBF"), dir.file("OLD.DBF"));
    fs::copy_file(dir.file("OLD.DBF"), dir.file("T.DBF"));
    const std::string before = vtest::file_bytes(dir.file("T.DBF"));
    Told told;
    const int h = connect(dir);
    {
        vsys::FaultPlanScope plan(FileFault(FileOp::rename, 1, false, "T.DBJ"));
        const vtest::QueryResult refused = query(h, "SELECT COUNT(*) FROM T");
        EXPECT_EQ(refused.handle, 0);
        EXPECT_NE(refused.message.find("cannot be applied and cannot be set aside"), std::string::npos) << refused.message;
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    EXPECT_TRUE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), before);
    EXPECT_EQ(told.count(), 0u);
    EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM T").rows), "3000");
    qeDisconnect(h);
    EXPECT_TRUE(fs::exists(dir.file("T.DBJ.NOT-APPLIED")));
    EXPECT_EQ(told.count(), 1u);
}

// On a table and folder that cannot be written, a journal left beside the table cannot be taken back: the table is
// refused with that reason, never as one another program is writing.
TEST(CutStatement, OnAReadOnlyFolderATableWithAJournalSaysWhatIsWrong)
{
    vtest::TempDir dir;
    make_table(dir, kRows);
    cut_short(dir);
    const std::string before = vtest::file_bytes(dir.file("T.DBF"));
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::permissions(entry.path(), fs::perms(0444));
    fs::permissions(dir.path(), fs::perms(0555));
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Not the owner of the files, as a user on a read-only share is not.
        ::close(said[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const int h = connect(dir);
        const int s = h > 0 ? qeExecSQL(h, "SELECT COUNT(*) FROM T") : 0;
        const std::string message = s > 0 ? "" : qeErrMsg();
        ::_exit(::write(said[1], message.data(), message.size()) == static_cast<ssize_t>(message.size()) ? 0 : 3);
    }
    ::close(said[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(said[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    fs::permissions(dir.path(), fs::perms(0755));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(message.find("a statement in it was cut short, and it cannot be taken back because the file or its folder "
                           "cannot be written (read-only)"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("being written by another program"), std::string::npos) << message;
    EXPECT_TRUE(vsql::journal_exists(dir.file("T.DBF")));
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), before);
}

// What a writer killed midway leaves beside the table.
struct Litter {
    const char* name;
    const char* starts;  // the name of what is left
    std::function<void(const vtest::TempDir& dir)> leave;
};

const Litter kLitter[] = {
    {"JournalBeingWritten", "T.DBJ~",
     [](const vtest::TempDir& dir) {
         ASSERT_EQ(statement_in_child(dir, {FileFault::crash_at(FileOp::write, 1, "T.DBJ")}, kHalfUpdate), FileFault::kCrashExitCode);
     }},
    {"PackedTableNotYetInPlace", ".T.DBF.pack.",
     [](const vtest::TempDir& dir) {
         ASSERT_EQ(statement_in_child(dir, {}, "DELETE FROM T WHERE N > 200"), 0);
         ASSERT_EQ(statement_in_child(dir, {FileFault::crash_at(FileOp::rename, 1, "T.DBF")}, "PACK T"), FileFault::kCrashExitCode);
     }},
    {"JournalOfTheVersionBefore", "T.DBJ~", [](const vtest::TempDir& dir) { dir.write("T.DBJ~", "left by the version before"); }},
    {"CopyNotYetInPlace", ".T.DBF.copy.",
     [](const vtest::TempDir& dir) {
         fs::copy_file(dir.file("T.DBF"), dir.file("U.DBF"));
         const pid_t pid = ::fork();
         if (pid == 0) {
             vsys::set_fault_plan({FileFault::crash_at(FileOp::rename, 1, "T.DBF")});
             std::string error;
             ::_exit(vsql::copy_table_file(dir.file("U.DBF"), dir.file("T.DBF"), error) ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status));
         ASSERT_EQ(WEXITSTATUS(status), FileFault::kCrashExitCode);
     }},
};

void PrintTo(const Litter& l, std::ostream* os) { *os << l.name; }

// What lies beside T.DBF of its own: journals and temporaries, whole or left by a kill.
static std::vector<std::string> litter_beside(const vtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find("T.DB") != std::string::npos && name != "T.DBF") names.push_back(name);
    }
    return names;
}

class LeftByAKill : public ::testing::TestWithParam<Litter> {};

// It stays while another program holds the table, and goes at the next opening after; the table is as it was.
TEST_P(LeftByAKill, IsClearedWhenNoProgramHoldsTheTable)
{
    vtest::TempDir dir;
    make_table(dir, 300);
    GetParam().leave(dir);
    const std::string table = vtest::file_bytes(dir.file("T.DBF"));
    auto left = [&] { return litter_beside(dir); };
    const std::vector<std::string> found = left();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind(GetParam().starts, 0), 0u) << found[0];
    {
        // Another program reading the table.
        const int held = ::open(dir.file("T.DBF").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::shared, 0.0));
        EXPECT_EQ(statement_in_child(dir, {}, "SELECT COUNT(*) FROM T"), 0);
        EXPECT_EQ(left(), found);
        ::close(held);
    }
    EXPECT_EQ(statement_in_child(dir, {}, "SELECT COUNT(*) FROM T"), 0);
    EXPECT_EQ(left(), std::vector<std::string>{});
    EXPECT_EQ(vtest::file_bytes(dir.file("T.DBF")), table);
}

// A program that first opened the table while another held it clears what was left once that one lets go.
TEST_P(LeftByAKill, IsClearedByALaterOpeningOfAProgramThatFirstFoundTheTableHeld)
{
    vtest::TempDir dir;
    make_table(dir, 300);
    GetParam().leave(dir);
    auto left = [&] { return litter_beside(dir); };
    ASSERT_EQ(left().size(), 1u);
    const int h = connect(dir);
    {
        const int held = ::open(dir.file("T.DBF").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::shared, 0.0));
        EXPECT_NE(flat(query(h, "SELECT COUNT(*) FROM T").rows), "");
        EXPECT_EQ(left().size(), 1u);
        ::close(held);
    }
    // The table changed meanwhile: the next statement opens it again.
    EXPECT_EQ(statement_in_child(dir, {}, "UPDATE T SET NOTE = 'x' WHERE N = 1"), 0);
    ASSERT_EQ(left().size(), 1u);
    EXPECT_EQ(flat(query(h, "SELECT NOTE FROM T WHERE N = 1").rows), "x");
    EXPECT_EQ(left(), std::vector<std::string>{});
    qeDisconnect(h);
}

INSTANTIATE_TEST_SUITE_P(Kills, LeftByAKill, ::testing::ValuesIn(kLitter), vtest::ByCaseName());

// A journal's temporary name left by a killed program that had this one's process number is passed over: the
// statement writes its journal under the next name and is made.
TEST(CutStatement, AWriterPassesOverATemporaryJournalLeftUnderItsOwnName)
{
    vtest::TempDir dir;
    make_table(dir, 30);
    // Another program reads the table while the writer opens it: what was left stays until the writer's statement.
    const int held = ::open(dir.file("T.DBF").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::shared, 0.0));
    int signs[2];
    ASSERT_EQ(::pipe(signs), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(signs[0]);
        const std::string leftover = dir.file(vsys::strprintf("T.DBJ~%d.0", static_cast<int>(::getpid())));
        const int fd = ::open(leftover.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, "cut", 3) != 3) ::_exit(3);
        ::close(fd);
        std::string writer = VANTREL_TABLE_WRITER, mode = "run", where = dir.path(), sql = kHalfUpdate,
                    sign_fd = std::to_string(signs[1]);
        char* argv[] = {writer.data(), mode.data(), where.data(), sql.data(), sign_fd.data(), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(signs[1]);
    // Its statement waits for the table: the reader lets go.
    int waits = 0;
    char c = 0;
    while (waits < 2 && ::read(signs[0], &c, 1) == 1)
        if (c == 'W') ++waits;
    ::close(held);
    for (char rest; ::read(signs[0], &rest, 1) == 1;) {
    }
    ::close(signs[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(waits, 2);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const int h = connect(dir);
    EXPECT_EQ(flat(query(h, "SELECT COUNT(*) FROM T WHERE NAME = 'changed'").rows), "15");
    qeDisconnect(h);
    EXPECT_FALSE(vsql::journal_exists(dir.file("T.DBF")));
}

// A writer's journal goes through a temporary name of its own: another's, there meanwhile, is never written over nor
// removed, whether the journal's write fails or the statement ends.
TEST(CutStatement, AWriterNeverTouchesAnotherWritersJournalBeingWritten)
{
    vtest::SqlDir db;
    const int h = db.hdbc();
    ASSERT_EQ(run(h, "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20), NOTE CHAR(12))"), 0);
    ASSERT_EQ(run(h, "INSERT INTO T VALUES (1, 'one', '-'), (2, 'two', '-'), (3, 'three', '-')"), 0);
    const std::string theirs = db.dir().write("T.DBJ~", "another writer's journal");
    {
        vsys::FaultPlanScope plan(FileFault(FileOp::write, 1, false, "T.DBJ"));
        EXPECT_NE(run(h, "UPDATE T SET NOTE = 'x'"), 0);
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    EXPECT_EQ(vtest::file_bytes(theirs), "another writer's journal");
    EXPECT_EQ(run(h, "UPDATE T SET NOTE = 'y'"), 0);
    EXPECT_EQ(vtest::file_bytes(theirs), "another writer's journal");
    EXPECT_EQ(vtest::read_with_dbfread(db.file("T.DBF")), "1|one|y;2|two|y;3|three|y");
}

}  // namespace
