// A table copied over another waits its turn on both files: never read half written, never put under a statement
// of the other program, never with a journal that would be replayed onto the copy; a failing call leaves the
// target as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sql/engine.h"
#include "platform/sql/table_copy.h"
#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/case_label.h"
#include "tests/support/fault_sweep.h"

namespace {

using vtest::flat;
using vtest::query;
using vtest::run;

// S (the source, three rows) and T (the target, one row), both tables of one folder.
class TableCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(run(db.hdbc(), "CREATE TABLE S (N NUMERIC(9,0), NAME CHAR(20))"), 0);
        ASSERT_EQ(run(db.hdbc(), "INSERT INTO S VALUES (1, 'one'), (2, 'two'), (3, 'three')"), 0);
        ASSERT_EQ(run(db.hdbc(), "CREATE TABLE T (N NUMERIC(9,0), NAME CHAR(20))"), 0);
        ASSERT_EQ(run(db.hdbc(), "INSERT INTO T VALUES (9, 'theirs')"), 0);
        vsql::set_lock_waits(10.0, 0.2);
    }
    void TearDown() override
    {
        vsql::set_lock_waits(10.0, 3.0);
        vsql::set_lock_wait_notice(nullptr);
        vsql::set_lock_notice_delay(0.3);
        if (held >= 0) ::close(held);
    }
    // The other program's statement on `name`: its lock held through a file of its own.
    void hold(const char* name)
    {
        held = ::open(db.file(name).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::exclusive, 0.0));
    }
    bool copy(std::string& error) { return vsql::copy_table_file(db.file("S.DBF"), db.file("T.DBF"), error); }

    vtest::SqlDir db;
    int held = -1;
};

// The other program's connection, which read T before the copy, answers from the copy at its next statement.
TEST_F(TableCopy, WaitsForTheOtherProgramsStatementAndIsSeenByItsNextOne)
{
    const int other = qeConnect(("DSN=ZID32_Samples; DB=" + db.dir().path()).c_str());
    EXPECT_EQ(flat(query(other, "SELECT N FROM T").rows), "9");
    hold("T.DBF");
    vsql::set_lock_notice_delay(0.0);
    bool waited = false;
    vsql::set_lock_wait_notice([&](const std::string&, bool waiting) {
        if (!waiting) return;
        waited = true;
        vsql::unlock_table_file(held);
    });
    std::string error;
    EXPECT_TRUE(copy(error)) << error;
    EXPECT_TRUE(waited);
    EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), vtest::file_bytes(db.file("S.DBF")));
    EXPECT_EQ(flat(query(other, "SELECT N, NAME FROM T").rows), "1|one;2|two;3|three");
    qeDisconnect(other);
}

struct Refusal {
    const char* name;
    const char* held;  // the table the other program is writing
    const char* says;
};

const Refusal kRefusals[] = {
    {"TargetBeingWritten", "T.DBF", "another program is writing the table"},
    {"SourceBeingWritten", "S.DBF", "another program is writing it"},
};

class TableCopyRefused : public TableCopy, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TableCopyRefused, SaysWhyAndLeavesTheTargetAsItWas)
{
    const Refusal& c = GetParam();
    hold(c.held);
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    std::string error;
    EXPECT_FALSE(copy(error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find("Nothing was changed."), std::string::npos) << error;
    EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableCopyRefused, ::testing::ValuesIn(kRefusals), vtest::ByCaseName());

// A statement cut short (its journal beside the table, its change half made) is taken back before the copy, in the
// source as in the target: the copy holds the source as it was before the statement, and no journal is left to be
// replayed onto it.
TEST_F(TableCopy, AStatementCutShortIsTakenBackFirst)
{
    const std::string source = vtest::file_bytes(db.file("S.DBF"));
    for (const char* table : {"S.DBF", "T.DBF"}) {
        SCOPED_TRACE(table);
        const std::string path = db.file(table);
        const std::string bytes = vtest::file_bytes(path);
        const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
        vsql::Journal j;
        j.size = bytes.size();
        j.pieces.emplace_back(header, bytes.substr(header, 10));
        j.rows = 3;
        j.header_length = header;
        j.record_length = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
        std::string cut = bytes;
        cut.replace(header, 10, "*half made");
        j.written.emplace_back(header, vsql::journal_hash(cut.data() + header, 10));
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_TRUE(vsql::identify_file(fd, path, j));
            ::close(fd);
        }
        std::string error;
        ASSERT_TRUE(vsql::write_journal(path, j, error)) << error;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(cut.data(), 1, cut.size(), f);
        std::fclose(f);
        EXPECT_TRUE(copy(error)) << error;
        EXPECT_EQ(vtest::file_bytes(db.file("T.DBF")), source);
        EXPECT_FALSE(vsql::journal_exists(path));
    }
}

// Whichever call fails, the target is the table it was or the whole copy, and the failure is told.
TEST_F(TableCopy, AFailingCallLeavesTheTargetWholeAndIsTold)
{
    using vsys::FileOp;
    const std::string before = vtest::file_bytes(db.file("T.DBF"));
    const std::string source = vtest::file_bytes(db.file("S.DBF"));
    for (FileOp op : {FileOp::read, FileOp::create, FileOp::write, FileOp::flush, FileOp::rename}) {
        const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            std::string error;
            bool copied = false;
            {
                vsys::FaultPlanScope plan {vsys::FileFault(op, nth)};
                copied = copy(error);
                hit = vsys::fault_plan_strikes() > 0;
            }
            const std::string now = vtest::file_bytes(db.file("T.DBF"));
            if (copied) {
                EXPECT_EQ(now, source);
            } else {
                EXPECT_EQ(now, before);
                EXPECT_FALSE(error.empty());
            }
            EXPECT_EQ(copied, !hit) << error;
            // Back to the target as it was for the next call.
            if (copied) {
                std::FILE* f = std::fopen(db.file("T.DBF").c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fwrite(before.data(), 1, before.size(), f);
                std::fclose(f);
            }
        }, 20);
        EXPECT_GT(struck, 0) << "no call of " << vtest::file_op_name(op) << " was made";
    }
}

}  // namespace
