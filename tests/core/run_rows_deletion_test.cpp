// Runs' rows deleted from every table as one change: many runs at once, and every write of the deletion failing in turn.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "tests/support/owed_rows_written.h"
#include "core/owed_log.h"
#include "core/owed_rows.h"
#include "core/run_rows_deletion.h"
#include "core/run_table.h"
#include "core/schema.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "tests/core/core_fixture.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/other_holder.h"

namespace {

class RunRowsDeletionTest : public coretest::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        int h = hdbc;
        ASSERT_EQ(check_tables(&h), 0);
        create_step_table(&hdbc, 1, 1);
        create_other_table(&hdbc, 1);
        create_area_table(&hdbc, 2);
    }
    void add_run(int run)
    {
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (%d, 2)", run)), 0);
        for (const char* t : {"STEP0101", "OTHER_01", "AREA_02", "OOC_ALRM"})
            for (int wafer : {1, 2})
                ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO %s (RUN, WAFER) VALUES (%d, %d)", t, run, wafer)), 0);
    }
    // Each table's rows (run and wafer), in the order the deletion comes to them.
    std::string runs_stored()
    {
        std::string all;
        for (const char* t : {"STEP0101", "OTHER_01", "AREA_02", "OOC_ALRM"})
            all += std::string(t) + ": " + rows(std::string("SELECT RUN, WAFER FROM ") + t + " ORDER BY RUN, WAFER") + "; ";
        return all + "VT_INFO: " + rows("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM");
    }
    void reconnect()
    {
        DBDisconnect(hdbc);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
        ASSERT_GT(hdbc, 0);
    }
    // The working directory as it is, copied to `saved` for each case to start from.
    void save_to(const vtest::TempDir& saved)
    {
        DBDisconnect(hdbc);
        std::filesystem::copy(dir.path(), saved.path(), std::filesystem::copy_options::recursive);
        reconnect();
    }
    void restore_from(const vtest::TempDir& saved)
    {
        DBDisconnect(hdbc);
        std::filesystem::remove_all(dir.path());
        std::filesystem::copy(saved.path(), dir.path(), std::filesystem::copy_options::recursive);
        reconnect();
    }
    // A wafer's row of `table` as the owed-rows log keeps it.
    static OwedRow kept_row(const char* table, int run, int wafer)
    {
        return {table, run, wafer, vsys::strprintf("RUN = %d AND WAFER = %d", run, wafer),
                vsys::strprintf("INSERT INTO %s (RUN, WAFER) VALUES (%d, %d)", table, run, wafer)};
    }
};

}  // namespace

// More runs than one statement names are read as the span they lie in: a run inside it that was not asked for stays.
TEST_F(RunRowsDeletionTest, ManyRunsAreDeletedAndARunAmongThemNotAskedForStays)
{
    std::vector<int> runs;
    std::string run_rows, result_rows;
    for (int run = 1; run <= 121; ++run) {
        run_rows += vsys::strprintf("%s(%d, 1)", run == 1 ? "" : ", ", run);
        result_rows += vsys::strprintf("%s(%d, 1)", run == 1 ? "" : ", ", run);
        if (run != 60) runs.push_back(run);
    }
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES " + run_rows), 0);
    for (const char* t : {"STEP0101", "OTHER_01", "AREA_02", "OOC_ALRM"})
        ASSERT_EQ(vtest::run(hdbc, std::string("INSERT INTO ") + t + " (RUN, WAFER) VALUES " + result_rows), 0);
    // A wafer of every run kept in the log: only the run not asked for gets its row.
    std::vector<OwedRow> kept;
    for (int run = 1; run <= 121; ++run) kept.push_back(kept_row("OOC_ALRM", run, 2));
    ASSERT_TRUE(append_owed_rows(vt_dir, kept));
    RunRowsDeletion deletion(hdbc, 4, -1);
    ASSERT_EQ(deletion.prepare(runs), RunRowsDeletion::Ready::ready) << deletion.refusal();
    for (int run : runs) EXPECT_TRUE(deletion.delete_run(run).whole()) << run;
    deletion.finish();
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(runs_stored(), "STEP0101: 60|1; OTHER_01: 60|1; AREA_02: 60|1; OOC_ALRM: 60|1;60|2; VT_INFO: 60");
}

// Each write, flush and seek of a deletion failing in turn (the owed-rows log's, the tables' and their journals'),
// with rows of the run kept in the log: afterwards, once the kept rows are written, the run is either whole as before
// (the deletion said why), its kept rows written too, or gone from every table (nothing kept of it comes back); the
// other run is whole. The log's appends failing one after the other are among them.
TEST_F(RunRowsDeletionTest, EveryFailingWriteLeavesTheRunWholeOrGone)
{
    add_run(5);
    add_run(6);
    ASSERT_TRUE(append_owed_row(vt_dir, kept_row("STEP0101", 5, 3)));
    ASSERT_TRUE(append_owed_row(vt_dir, kept_row("OOC_ALRM", 5, 3)));
    ASSERT_TRUE(append_owed_row(vt_dir, kept_row("STEP0101", 6, 3)));
    vtest::TempDir saved;
    save_to(saved);
    const std::string whole = "STEP0101: 5|1;5|2;5|3;6|1;6|2;6|3; OTHER_01: 5|1;5|2;6|1;6|2; AREA_02: 5|1;5|2;6|1;6|2; "
                              "OOC_ALRM: 5|1;5|2;5|3;6|1;6|2; VT_INFO: 5;6";
    const std::string gone = "STEP0101: 6|1;6|2;6|3; OTHER_01: 6|1;6|2; AREA_02: 6|1;6|2; OOC_ALRM: 6|1;6|2; VT_INFO: 6";
    int outcomes[2] = {0, 0};
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            restore_from(saved);
            std::string why;
            int result = 0;
            {
                vsys::FaultPlanScope plan(vsys::FileFault(op, nth));
                result = delete_db_records(hdbc, 5, '=', 4, -1, &why);
                hit = vsys::fault_plan_strikes() > 0;
            }
            reconnect();
            // The next writing of the kept rows, as a later tick makes it.
            write_owed_rows();
            const std::string after = runs_stored();
            if (result == 0) {
                EXPECT_EQ(after, gone) << nth;
                ++outcomes[0];
            } else {
                // Told nothing was deleted: every row is there, the kept ones too.
                ASSERT_EQ(result, 2);
                EXPECT_FALSE(why.empty());
                EXPECT_EQ(after, whole) << nth << " " << why;
                ++outcomes[1];
            }
        });
        EXPECT_GT(struck, 0);
    }
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
}

// Another program writing the kept rows (its writers' turn on the log) past the wait: the deletion changes nothing and
// says why; once that turn ends, the same deletion goes through.
TEST_F(RunRowsDeletionTest, TheOtherProgramsWritersTurnPastTheWaitChangesNothing)
{
    add_run(5);
    add_run(6);
    const std::string log = owed_log_path(vt_dir);
    dir.write("VT_OWED.LOG", "");
    std::string why;
    {
        vtest::OtherHolder writer([log] {
            const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 1;
            fl.l_len = 1;
            return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
        });
        ASSERT_TRUE(writer.hold());
        vsql::set_lock_waits(0.2, 0.2);
        EXPECT_EQ(delete_db_records(hdbc, 5, '=', 4, -1, &why), 2);
        vsql::set_lock_waits(10.0, 3.0);
    }
    EXPECT_NE(why.find("are being written by another program"), std::string::npos) << why;
    EXPECT_EQ(runs_stored(), "STEP0101: 5|1;5|2;6|1;6|2; OTHER_01: 5|1;5|2;6|1;6|2; AREA_02: 5|1;5|2;6|1;6|2; "
                             "OOC_ALRM: 5|1;5|2;6|1;6|2; VT_INFO: 5;6");
    EXPECT_EQ(delete_db_records(hdbc, 5, '=', 4, -1, &why), 0) << why;
    EXPECT_EQ(runs_stored(), "STEP0101: 6|1;6|2; OTHER_01: 6|1;6|2; AREA_02: 6|1;6|2; OOC_ALRM: 6|1;6|2; VT_INFO: 6");
}

// The program killed at each write of a deletion (the log's, the tables', their journals'): at the next start, once
// the kept rows are written, the run is whole as before or gone from every table, never deleted in part.
TEST_F(RunRowsDeletionTest, AKillAtAnyWriteLeavesTheRunWholeOrGoneAfterTheNextStart)
{
    add_run(5);
    add_run(6);
    ASSERT_TRUE(append_owed_row(vt_dir, kept_row("STEP0101", 5, 3)));
    vtest::TempDir saved;
    save_to(saved);
    const std::string whole = "STEP0101: 5|1;5|2;5|3;6|1;6|2; OTHER_01: 5|1;5|2;6|1;6|2; AREA_02: 5|1;5|2;6|1;6|2; "
                              "OOC_ALRM: 5|1;5|2;6|1;6|2; VT_INFO: 5;6";
    const std::string gone = "STEP0101: 6|1;6|2; OTHER_01: 6|1;6|2; AREA_02: 6|1;6|2; OOC_ALRM: 6|1;6|2; VT_INFO: 6";
    int killed = 0;
    for (int nth = 1; nth < 500; ++nth) {
        SCOPED_TRACE(vsys::strprintf("killed at write %d", nth));
        restore_from(saved);
        const pid_t child = ::fork();
        if (child == 0) {
            vsys::set_fault_plan(vsys::FileFault::crash_at(vsys::FileOp::write, nth));
            delete_db_records(hdbc, 5, '=', 4, -1);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        reconnect();
        write_owed_rows();
        const std::string after = runs_stored();
        EXPECT_TRUE(after == whole || after == gone) << after;
        if (WEXITSTATUS(status) != vsys::FileFault::kCrashExitCode) {
            EXPECT_EQ(after, gone);
            break;
        }
        ++killed;
        if (HasFailure()) break;
    }
    EXPECT_GT(killed, 3);
}

// Kept rows are forgotten only for a run as it is deleted: a run the command did not come to (a cancel between runs)
// keeps its own, which are written as ever.
TEST_F(RunRowsDeletionTest, ARunNotComeToKeepsItsKeptRows)
{
    add_run(5);
    add_run(6);
    for (int run : {5, 6}) ASSERT_TRUE(append_owed_row(vt_dir, kept_row("STEP0101", run, 3)));
    {
        RunRowsDeletion deletion(hdbc, 4, -1);
        ASSERT_EQ(deletion.prepare({5, 6}), RunRowsDeletion::Ready::ready) << deletion.refusal();
        // A row kept after the log was read (another program's recording) is forgotten as well.
        ASSERT_TRUE(append_owed_row(vt_dir, kept_row("OOC_ALRM", 5, 4)));
        EXPECT_TRUE(deletion.delete_run(5).whole());
    }
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(runs_stored(), "STEP0101: 6|1;6|2;6|3; OTHER_01: 6|1;6|2; AREA_02: 6|1;6|2; OOC_ALRM: 6|1;6|2; VT_INFO: 6");
}
