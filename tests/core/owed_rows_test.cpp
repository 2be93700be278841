// Rows kept for the tables: why they wait, as the status line and the end of the program say it, and what waits for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "core/owed_log.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"
#include "tests/core/core_fixture.h"
#include "tests/support/other_holder.h"

namespace {

class OwedRowsTest : public coretest::CoreTest {
protected:
    void TearDown() override
    {
        set_owed_rows_batch_most(0);
        CoreTest::TearDown();
    }
};

}  // namespace

// Rows kept while another program held the table, which takes them again a batch at a time: what still waits is not
// said to wait for the other program any more.
TEST_F(OwedRowsTest, ATableThatTakesRowsAgainIsNoLongerSaidToBeHeld)
{
    int h = hdbc;
    ASSERT_EQ(check_tables(&h), 0);
    vtest::OtherHolder other(dir.file("OOC_ALRM.DBF"));
    ASSERT_TRUE(other.hold());
    {
        vsql::LockWaitCap no_wait(0.0);
        for (int wafer = 1; wafer <= 3; ++wafer)
            (void)store_row({"OOC_ALRM", 1, wafer, vsys::strprintf("RUN = 1 AND WAFER = %d", wafer),
                             vsys::strprintf("INSERT INTO OOC_ALRM (RUN, WAFER) VALUES (1, %d)", wafer)});
        EXPECT_FALSE(write_owed_rows());
    }
    ASSERT_TRUE(rows_owed("OOC_ALRM"));
    EXPECT_EQ(rows_owed_because("OOC_ALRM"), "OOC_ALRM.DBF is used by another program");
    other.release();
    set_owed_rows_batch_most(1);
    EXPECT_FALSE(write_owed_rows());
    ASSERT_TRUE(rows_owed("OOC_ALRM"));
    EXPECT_EQ(rows_owed_because("OOC_ALRM"), "rows kept for OOC_ALRM.DBF wait to be written to it");
    for (int batch = 0; batch < 3 && !write_owed_rows(); ++batch) {
    }
    EXPECT_FALSE(any_rows_owed());
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OOC_ALRM ORDER BY WAFER"), "1|1;1|2;1|3");
}

// What waits for the run rows kept at a start learns the runs they name once they are written, from the log as the
// writing read it: not the runs of rows kept after it asked (a recording begun since), and only once.
TEST_F(OwedRowsTest, WhatWaitsForTheRunRowsIsGivenTheRunsTheyNamedWhenItAsked)
{
    int h = hdbc;
    ASSERT_EQ(check_tables(&h), 0);
    vtest::OtherHolder other(dir.file("VT_INFO.DBF"));
    ASSERT_TRUE(other.hold());
    const auto keep_run = [](int run) {
        vsql::LockWaitCap no_wait(0.0);
        (void)store_row({"VT_INFO", run, 0, vsys::strprintf("RUN_NUM = %d", run),
                         vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (%d, 1)", run)});
    };
    keep_run(5);
    keep_run(7);
    // Kept by the other program: this one has not read the log since.
    ASSERT_TRUE(append_owed_row(vt_dir, {"VT_INFO", 8, 0, "RUN_NUM = 8", "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (8, 1)"}));
    std::vector<KeptRunRows> given;
    once_run_rows_written([&](const KeptRunRows& kept) { given.push_back(kept); });
    // Appended as a recording begun since appends it, the log not read again first.
    ASSERT_TRUE(append_owed_row(vt_dir, {"VT_INFO", 9, 0, "RUN_NUM = 9", "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (9, 1)"}));
    {
        vsql::LockWaitCap no_wait(0.0);
        EXPECT_FALSE(write_owed_rows());
    }
    EXPECT_TRUE(given.empty());
    other.release();
    set_owed_rows_batch_most(1);
    for (int batch = 0; batch < 8 && !write_owed_rows(); ++batch) {
    }
    EXPECT_FALSE(any_rows_owed());
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].runs, (std::set<int>{5, 7, 8}));
    EXPECT_TRUE(given[0].all_known);
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "5;7;8;9");
    EXPECT_TRUE(write_owed_rows());
    EXPECT_EQ(given.size(), 1u);
}

// The other program writes the kept run rows, and empties the log, before this one read it: what waits is told that
// runs may be missing, never given an empty list as if none had been kept.
TEST_F(OwedRowsTest, RunRowsWrittenByTheOtherProgramFirstAreToldAsNotAllKnown)
{
    int h = hdbc;
    ASSERT_EQ(check_tables(&h), 0);
    ASSERT_TRUE(append_owed_row(vt_dir, {"VT_INFO", 5, 0, "RUN_NUM = 5", "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (5, 1)"}));
    std::vector<KeptRunRows> given;
    once_run_rows_written([&](const KeptRunRows& kept) { given.push_back(kept); });
    // The other program's writing: the row made, the log emptied.
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (5, 1)"), 0);
    ASSERT_TRUE(std::filesystem::remove(owed_log_path(vt_dir)));
    EXPECT_TRUE(write_owed_rows());
    ASSERT_EQ(given.size(), 1u);
    EXPECT_TRUE(given[0].runs.empty());
    EXPECT_FALSE(given[0].all_known);
}

// A deletion's DELETEs are kept in the log and marked made at once: the log they leave, all written, is emptied at the
// next tick rather than growing with every deletion.
TEST_F(OwedRowsTest, ALogOfRowsAllWrittenIsEmptied)
{
    int h = hdbc;
    ASSERT_EQ(check_tables(&h), 0);
    ASSERT_TRUE(append_owed_row(vt_dir, {"OOC_ALRM", 4, 0, "", "DELETE FROM OOC_ALRM WHERE RUN = 4"}));
    OwedLogContents contents;
    std::string why;
    ASSERT_TRUE(read_owed_log(vt_dir, contents, why)) << why;
    ASSERT_EQ(contents.owed.size(), 1u);
    ASSERT_TRUE(mark_owed_row_written(vt_dir, contents.owed[0].at));
    EXPECT_TRUE(write_owed_rows());
    EXPECT_EQ(std::filesystem::exists(owed_log_path(vt_dir)) ? std::filesystem::file_size(owed_log_path(vt_dir)) : 0u,
              0u);
    EXPECT_TRUE(write_owed_rows());
}
