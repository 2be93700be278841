// A re-test replaces a run's results in every table or in none: thermocouple channels, tables cut short, held or not
// writable at any place of its deletion, and rows kept for a held table.
#include <gtest/gtest.h>

#include "tests/support/owed_rows_written.h"
#include "core/channel_kinds.h"
#include "core/owed_log.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "platform/sql/dbf_table.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "tests/playback/playback_fixture.h"
#include "tests/support/spoiled_table.h"
#include "tests/support/table_trouble.h"
#include "tests/support/writers_turn_at_popup.h"

namespace {

std::vector<vtest::OtherHolder*> released_at_wait;
void release_on_wait()
{
    for (vtest::OtherHolder* h : released_at_wait) h->release();
}

class RetestTables : public pbtest::PlaybackTest {
protected:
    // Run 1 recorded, tested, and re-tested once: every result table holds its rows.
    void recorded_and_tested()
    {
        record_two_wafer_run();
        ASSERT_EQ(vtest::run(hdbc, "UPDATE VT_INFO SET COMPLETE = 1 WHERE RUN_NUM = 1"), 0);
        retest();
    }
    // Re-test of the whole run with no output.
    void retest()
    {
        const int panel = open_selection();
        destination(panel, "None");
        ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 0));
        ASSERT_TRUE(ui.set(panel, SC_SEL_OPTION_B, 1));
        ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
    }
    // The one message of a re-test, answered; none when it told none or more.
    std::optional<std::string> retest_message()
    {
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        retest();
        if (ui.popups().size() != shown + 1) return std::nullopt;
        return ui.popups().back().text;
    }
    // A new connection: nothing of the tables known from before.
    void reconnect()
    {
        DBDisconnect(hdbc);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    }
    // The wafers of run 1's rows in each result table, with how many times each is there.
    std::string results()
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename();
            if (name.size() < 5 || name.substr(name.size() - 4) != ".DBF") continue;
            const std::string table = name.substr(0, name.size() - 4);
            if (table.rfind("OTHER_", 0) != 0 && table.rfind("STEP", 0) != 0 && table.rfind("STPM", 0) != 0 &&
                table.rfind("AREA_", 0) != 0 && table.rfind("TIMER_", 0) != 0 && table != "OOC_ALRM")
                continue;
            all += table + ": " +
                   rows("SELECT WAFER, COUNT(*) FROM " + table + " WHERE RUN = 1 GROUP BY WAFER ORDER BY WAFER") + "\n";
        }
        return all;
    }
};

}  // namespace

// Channels 2 and 3 are thermocouples (types J and K): their statistics are replaced like a plain channel's, so every
// result table holds each wafer of the run once after each re-test.
TEST_F(RetestTables, EveryResultTableHoldsTheRunsRowsOnceThermocouplesToo)
{
    record_two_wafer_run();
    ASSERT_EQ(vtest::run(hdbc, "UPDATE VT_INFO SET COMPLETE = 1 WHERE RUN_NUM = 1"), 0);
    channel_type[2] = KIND_TC_J;
    channel_type[3] = KIND_TC_K;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    retest();
    const std::string once = results();
    for (const char* t : {"OTHER_01", "OTHER_02", "OTHER_03"})
        EXPECT_NE(once.find(std::string(t) + ": 1|1;2|1\n"), std::string::npos) << once;
    retest();
    EXPECT_EQ(results(), once);
    retest();
    EXPECT_EQ(results(), once);
    channel_type[2] = channel_type[3] = KIND_PLAIN;
}

namespace {

using vtest::Trouble;
using vtest::trouble_name;

}  // namespace

// The first (OTHER_01), a middle (OTHER_02) and the last (OOC_ALRM) table of a re-test's deletion in trouble: each of
// run 1's rows is as before the re-test (marked rows still there, one message naming the table) or as after it.
TEST_F(RetestTables, EveryRowAsBeforeOrAsAfterTheWholeRetest)
{
    recorded_and_tested();
    // Rows only the re-test's deletion takes away: wafer 1's mean marked in each statistics table, an alarm of no chart.
    auto mark = [&] {
        for (const char* t : {"OTHER_01", "OTHER_02", "OTHER_03"})
            ASSERT_EQ(vtest::run(hdbc, std::string("UPDATE ") + t + " SET DATA_MEAN = 99 WHERE RUN = 1 AND WAFER = 1"), 0);
        ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM (RUN, WAFER, CHANNEL, CLEARED) VALUES (1, 1, 9, 0)"), 0);
    };
    auto marks = [&] {
        std::string all;
        for (const char* t : {"OTHER_01", "OTHER_02", "OTHER_03"})
            all += std::string(t) + ": " + rows(std::string("SELECT WAFER FROM ") + t + " WHERE RUN = 1 ORDER BY WAFER") +
                   " marked " + rows(std::string("SELECT WAFER FROM ") + t + " WHERE RUN = 1 AND DATA_MEAN = 99") + "; ";
        return all + "alarm: " + rows("SELECT WAFER FROM OOC_ALRM WHERE RUN = 1 AND CHANNEL = 9");
    };
    const std::string before = "OTHER_01: 1;2 marked 1; OTHER_02: 1;2 marked 1; OTHER_03: 1;2 marked 1; alarm: 1";
    const std::string after = "OTHER_01: 1;2 marked ; OTHER_02: 1;2 marked ; OTHER_03: 1;2 marked ; alarm: ";
    for (const char* table : {"OTHER_01", "OTHER_02", "OOC_ALRM"})
        for (Trouble trouble : vtest::kEveryTrouble) {
            SCOPED_TRACE(std::string(table) + " " + trouble_name(trouble));
            mark();
            ASSERT_EQ(marks(), before);
            const std::string path = *vsys::find_file_nocase(dir.path(), std::string(table) + ".DBF");
            vui::ShowStatusLine("");
            if (vtest::unusable(trouble)) {
                {
                    vtest::TableTrouble spoiled(trouble, path, table);
                    ASSERT_TRUE(spoiled.ok());
                    reconnect();
                    const std::optional<std::string> said = retest_message();
                    ASSERT_TRUE(said) << "not one message";
                    EXPECT_EQ(said->rfind("Run 1 was not re-tested: ", 0), 0u) << *said;
                    EXPECT_NE(said->find(table), std::string::npos) << *said;
                    EXPECT_EQ(vtest::file_bytes(path), spoiled.seen());
                }
                reconnect();
                EXPECT_EQ(marks(), before);
                // The marks stay for the next case; the alarm is made again.
                ASSERT_EQ(vtest::run(hdbc, "DELETE FROM OOC_ALRM WHERE RUN = 1 AND CHANNEL = 9"), 0);
            } else if (trouble == Trouble::held_then_let_go) {
                vtest::TableTrouble held(trouble, path, table);
                ASSERT_TRUE(held.ok());
                retest();
                held.let_go();
                EXPECT_EQ(marks(), after);
            } else {
                {
                    vtest::TableTrouble refusing(trouble, path, table, true);
                    // The re-test's new rows wait behind the deletion, and their table's refusal is told once.
                    const bool told = std::string(table) != "OOC_ALRM";
                    if (told) ui.answer(1);
                    retest();
                    if (told) {
                        const std::string refusal = ui.popups().back().text;
                        EXPECT_NE(refusal.find(std::string(table) + " are kept and written when it takes them"),
                                  std::string::npos)
                            << refusal;
                    }
                }
                const std::string said = vui::status_line();
                EXPECT_NE(said.find("The results of run 1 in " + std::string(table) + " are replaced once it can be "
                                    "written"),
                          std::string::npos)
                    << said;
                EXPECT_TRUE(vtest::write_all_owed_rows());
                EXPECT_EQ(marks(), after);
            }
        }
}

// Rows kept in the owed-rows log for a held statistics table (an earlier test's), then a re-test of their run while the
// hold ends during its wait: afterwards the table holds each wafer's row once, the re-test's.
TEST_F(RetestTables, RowsKeptForAHeldTableNeverDoubleARetest)
{
    recorded_and_tested();
    const std::string path = *vsys::find_file_nocase(dir.path(), "OTHER_02.DBF");
    {
        vtest::OtherHolder holder(path);
        ASSERT_TRUE(holder.hold());
        vsql::set_lock_waits(0.2, 0.2);
        for (int wafer : {1, 2})
            EXPECT_EQ(store_row({"OTHER_02", 1, wafer, vsys::strprintf("RUN = 1 AND WAFER = %d", wafer),
                                 vsys::strprintf("INSERT INTO OTHER_02 VALUES (1, %d, 99, 0, 0, 0)", wafer)})
                          .stored,
                      RowStored::owed);
        vsql::set_lock_waits(10.0, 3.0);
        released_at_wait = {&holder};
        vsql::set_lock_wait_observer(release_on_wait);
        retest();
        vsql::set_lock_wait_observer(nullptr);
        released_at_wait.clear();
    }
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(rows("SELECT WAFER, COUNT(*) FROM OTHER_02 WHERE RUN = 1 GROUP BY WAFER ORDER BY WAFER"), "1|1;2|1");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM OTHER_02 WHERE RUN = 1 AND DATA_MEAN = 99"), "0");
}

// A re-test whose test could not read the limits (another program holds the limit table) deletes nothing and says so;
// one whose test fails after the old results went (the limit table cut short meanwhile) says that the run waits for
// a re-test, never leaving it silently without results.
TEST_F(RetestTables, ATestThatCannotReadItsLimitsDeletesNothingOrSaysTheRunWaitsForARetest)
{
    recorded_and_tested();
    const std::string before = results();
    const std::optional<std::string> limits =
        vsys::find_file_nocase(dir.path(), vsys::strprintf("%.4dLIMI.DBF", recipe_num));
    ASSERT_TRUE(limits);
    {
        vtest::SpoiledTable held(*limits, vtest::Spoil::held);
        ASSERT_TRUE(held.ok());
        reconnect();
        const std::optional<std::string> said = retest_message();
        ASSERT_TRUE(said) << "not one message";
        EXPECT_EQ(said->rfind("Run 1 was not re-tested: ", 0), 0u) << *said;
        EXPECT_NE(said->find("LIMI"), std::string::npos) << *said;
    }
    EXPECT_EQ(results(), before);
    // Cut short as the deletion's first statement writes.
    std::optional<vtest::SpoiledTable> cut;
    vsql::DbfTable::set_before_first_lock([&cut, &limits](const std::string&) {
        if (!cut) cut.emplace(*limits, vtest::Spoil::damaged);
    });
    const std::optional<std::string> said = retest_message();
    vsql::DbfTable::set_before_first_lock(nullptr);
    ASSERT_TRUE(cut && cut->ok());
    ASSERT_TRUE(said) << "not one message";
    EXPECT_EQ(*said,
              "Wafer 1 of run 1 was not re-tested: a table the test reads could not be read.  Re-test run 1 again.");
}

// A deletion the owed-rows log cannot take (a full disk) leaves the results as they were, and its popup waits for
// the user with the log's writers' turn given back: kept rows are written meanwhile, by this program or the other.
TEST_F(RetestTables, ThePopupOfARetestNotMadeWaitsWithTheKeptRowsWritersTurnFree)
{
    recorded_and_tested();
    const std::string before = results();
    vtest::WritersTurnAtNextPopup turn(ui, vt_dir);
    {
        vsys::FaultPlanScope full(vsys::FileFault(vsys::FileOp::write, 1, true, "VT_OWED.LOG"));
        retest();
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    ASSERT_FALSE(ui.popups().empty());
    const std::string said = ui.popups().back().text;
    EXPECT_EQ(said.rfind("Run 1 was not re-tested: ", 0), 0u) << said;
    EXPECT_EQ(turn.free(), 1);
    EXPECT_EQ(results(), before);
}
