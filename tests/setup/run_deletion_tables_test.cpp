// Deleting runs changes every table or none: a table cut short, held, or not writable at any place of the deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/owed_rows_written.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "core/trace_file.h"
#include "panels/del_old.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/ui/status_line.h"
#include "setup/run_deletion.h"
#include "tests/setup/runs_fixture.h"
#include "tests/support/spoiled_table.h"
#include "tests/support/table_trouble.h"

namespace {

class DeletionTables : public setuptest::RunsTest {
protected:
    void SetUp() override
    {
        RunsTest::SetUp();
        create_other_table(&hdbc, 2);
        for (int run : {5, 6}) {
            add_run_row(run, 1, vsys::strprintf("2026/01/0%d", run - 4));
            for (int c : {1, 2})
                vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_%.2d VALUES (%d, 1, 1.5, 0.1, 2.0, 1.0)", c, run));
            dir.write(vsys::strprintf("SC_DATA/%.8d.001", run), "x");
        }
    }
    // Every row of the three tables the deletion touches, in its order, and the trace files.
    std::string state()
    {
        std::string all;
        for (const char* t : {"OTHER_01", "OTHER_02"})
            all += std::string(t) + ": " + rows(std::string("SELECT RUN FROM ") + t + " ORDER BY RUN") + "; ";
        all += "VT_INFO: " + rows("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM") + "; files:";
        for (int run : {5, 6})
            if (exists(vsys::strprintf("SC_DATA/%.8d.001", run))) all += " " + std::to_string(run);
        return all;
    }
    // Run 5 deleted by the command the case names.
    void delete_run_5(bool old_runs, bool deletes)
    {
        // Delete Old Runs that deletes ends with its advice to pack.
        if (old_runs && deletes) ui.answer(1);
        if (old_runs) {
            const int panel = delete_old_runs_before(2026, 1, 2);
            ASSERT_GT(panel, 0);
            ui.press(panel, DEL_OLD_OK);
            return;
        }
        const int panel = LoadPanel(0, "sc_sel.uir", SC_SEL);
        SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
        InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:5", 5);
        InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:6", 6);
        InstallCtrlCallback(panel, SC_SEL_OK, delete_ok, nullptr);
        InstallPopup(panel);
        ui.check(panel, SC_SEL_RUNS, 0);
        ui.press(panel, SC_SEL_OK);
    }
    void reconnect()
    {
        DBDisconnect(hdbc);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    }
};

using vtest::Trouble;
using vtest::trouble_name;

}  // namespace

// Delete Runs and Delete Old Runs with the first, a middle and the last table the deletion touches in trouble: every
// row as before the command (with a message naming the table) or as after it; a table that refuses only the write
// keeps its deletion, which the writing of the kept rows then makes.
TEST_F(DeletionTables, EveryRowAsBeforeOrAsAfterTheWholeCommand)
{
    const std::string before = "OTHER_01: 5;6; OTHER_02: 5;6; VT_INFO: 5;6; files: 5 6";
    const std::string after = "OTHER_01: 6; OTHER_02: 6; VT_INFO: 6; files: 6";
    ASSERT_EQ(state(), before);
    for (bool old_runs : {false, true})
        for (const char* table : {"OTHER_01", "OTHER_02", "VT_INFO"})
            for (Trouble trouble : vtest::kEveryTrouble) {
                SCOPED_TRACE(std::string(old_runs ? "Delete Old Runs, " : "Delete Runs, ") + table + " " +
                             trouble_name(trouble));
                vtest::TempDir saved;
                std::filesystem::copy(dir.path(), saved.path(), std::filesystem::copy_options::recursive);
                const std::string path = *vsys::find_file_nocase(dir.path(), std::string(table) + ".DBF");
                vui::ShowStatusLine("");
                if (vtest::unusable(trouble)) {
                    {
                        vtest::TableTrouble spoiled(trouble, path, table);
                        ASSERT_TRUE(spoiled.ok());
                        reconnect();
                        delete_run_5(old_runs, false);
                        EXPECT_EQ(vtest::file_bytes(path), spoiled.seen());
                    }
                    reconnect();
                    EXPECT_EQ(state(), before);
                    const std::string said = vui::status_line();
                    EXPECT_NE(said.find(table), std::string::npos) << said;
                    EXPECT_TRUE(said.find("not deleted") != std::string::npos ||
                                said.rfind("No run was deleted: ", 0) == 0)
                        << said;
                    EXPECT_EQ(said.find("1 run deleted"), std::string::npos) << said;
                } else if (trouble == Trouble::held_then_let_go) {
                    vtest::TableTrouble held(trouble, path, table);
                    ASSERT_TRUE(held.ok());
                    delete_run_5(old_runs, true);
                    held.let_go();
                    EXPECT_EQ(state(), after);
                    if (!old_runs) {
                        EXPECT_EQ(vui::status_line(), "1 run deleted.");
                    }
                } else {
                    {
                        vtest::TableTrouble refusing(trouble, path, table, true);
                        // The old traces' marks in the run table fail first, and are told.
                        if (old_runs && std::string(table) == "VT_INFO") ui.answer(1);
                        delete_run_5(old_runs, true);
                    }
                    const std::string said = vui::status_line();
                    EXPECT_NE(said.find("The rows of run 5 in " + std::string(table) + " are deleted once it can be "
                                        "written"),
                              std::string::npos)
                        << said;
                    EXPECT_NE(state(), before);
                    EXPECT_TRUE(vtest::write_all_owed_rows());
                    EXPECT_EQ(state(), after);
                }
                // Back to the two runs for the next case.
                DBDisconnect(hdbc);
                std::filesystem::remove_all(dir.path());
                std::filesystem::copy(saved.path(), dir.path(), std::filesystem::copy_options::recursive);
                reconnect();
                ASSERT_EQ(state(), before);
            }
}

namespace {
std::vector<vtest::OtherHolder*> all_released_at_wait;
void release_all_on_wait()
{
    for (vtest::OtherHolder* h : all_released_at_wait) h->release();
}
}  // namespace

// Rows kept in the owed-rows log for a held result table and the alarm table, then Delete Runs of their run while the
// holds end during its wait: the run is deleted, and writing the kept rows afterwards brings none of it back.
TEST_F(DeletionTables, RowsKeptForAHeldTableNeverBringBackADeletedRun)
{
    create_step_table(&hdbc, 1, 1);
    const std::string step = *vsys::find_file_nocase(dir.path(), "STEP0101.DBF");
    const std::string alarm = *vsys::find_file_nocase(dir.path(), "OOC_ALRM.DBF");
    {
        vtest::OtherHolder step_hold(step), alarm_hold(alarm);
        ASSERT_TRUE(step_hold.hold());
        ASSERT_TRUE(alarm_hold.hold());
        vsql::set_lock_waits(0.2, 0.2);
        for (int run : {5, 6})
            for (int wafer = 1; wafer <= 3; ++wafer) {
                const std::string key = vsys::strprintf("RUN = %d AND WAFER = %d", run, wafer);
                EXPECT_EQ(store_row({"STEP0101", run, wafer, key,
                                     vsys::strprintf("INSERT INTO STEP0101 (RUN, WAFER) VALUES (%d, %d)", run, wafer)})
                              .stored,
                          RowStored::owed);
                EXPECT_EQ(store_row({"OOC_ALRM", run, wafer, key + " AND CHANNEL = 1",
                                     vsys::strprintf("INSERT INTO OOC_ALRM (RUN, WAFER, CHANNEL, CLEARED) VALUES (%d, "
                                                     "%d, 1, 0)",
                                                     run, wafer)})
                              .stored,
                          RowStored::owed);
            }
        vsql::set_lock_waits(10.0, 3.0);
        all_released_at_wait = {&step_hold, &alarm_hold};
        vsql::set_lock_wait_observer(release_all_on_wait);
        delete_run_5(false, true);
        vsql::set_lock_wait_observer(nullptr);
        all_released_at_wait.clear();
    }
    EXPECT_EQ(vui::status_line(), "1 run deleted.");
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM STEP0101 ORDER BY RUN, WAFER"), "6|1;6|2;6|3");
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OOC_ALRM ORDER BY RUN, WAFER"), "6|1;6|2;6|3");
    EXPECT_EQ(state(), "OTHER_01: 6; OTHER_02: 6; VT_INFO: 6; files: 6");
}
