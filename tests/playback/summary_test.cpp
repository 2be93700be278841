// The test summary through its menu entry and the run selection: verdicts per activated chart, the file and the total.
#include "tests/playback/playback_fixture.h"

#include "core/config_store.h"
#include "core/schema.h"
#include "panels/sc_sel.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "spc/chart_catalogue.h"
#include "spc/limit_table.h"
#include "tests/support/other_holder.h"

#include <cstdio>

namespace {

// Each test starts from one recorded run of two wafers, whose OTHER_01 rows give channel 1 means
// of 10.0 and 11.0. Two channel 1 charts are activated, sub 1 and sub 2, and sub 1 gets the limits
// 5, 10 and 15.
class SummaryTest : public pbtest::PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        // A fatal assert in the base SetUp only leaves that function, so stop here rather than
        // build rows on a broken fixture.
        if (HasFatalFailure()) return;
        record_two_wafer_run();
        ASSERT_EQ(create_other_table(&hdbc, 1), 0);
        for (auto [wafer, value] : {std::pair{1, 10.0}, std::pair{2, 11.0}})
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_01 (RUN, WAFER, DATA_MEAN, DATA_STDEV) "
                                                       "VALUES (1, %d, %.1f, 1)",
                                                       wafer, value)),
                      0);
        activate(1, 0, 1, 0);
        activate(1, 0, 2, 0);
        double limits[3] = {5, 10, 15};
        // Both wafer values, 10 and 11, lie within 5..15, so the Mean chart passes unless a test
        // writes tighter limits.
        step_specs(LIMITS_WRITE, 0, 1, 1, 0, limits);
    }
    // Writes one chart's preferences with 30 points and pager, rules, halt and limit mode all 0;
    // chart_preferences takes every field by pointer.
    static void activate(short ch, short type, short sub, short step)
    {
        int points = 30, pager = 0, rules = 0, halt = 0;
        short limits = 0;
        char trees[105] = "eMpTy tExT", text[255] = "eMpTy tExT";
        chart_preferences(CHART_WRITE, &ch, &type, &sub, &step, &points, &pager, &rules, &limits, trees, text, &halt);
    }
    // Widens a chart title to the 64-column field that precedes each verdict; titles must be at
    // most 64 characters.
    static std::string padded(const std::string& title) { return title + std::string(64 - title.size(), ' '); }
};

TEST_F(SummaryTest, MenuEntryRunsTheSummaryOfTheChosenTraces)
{
    ASSERT_TRUE(ui.pick(handle_menu, "Test Summary..."));
    // While the selection panel is open, the strip chart's Play control reads 1.
    EXPECT_EQ(ui.ival(sc_handle, SCHART_PLAY), 1);
    const int panel = ui.find_panel("SC_SEL");
    ASSERT_GT(panel, 0);
    EXPECT_EQ(ui.text(panel, SC_SEL_INSTRUCT), "Click on OK after selecting Trace IDs to summarize.");
    EXPECT_FALSE(ui.visible(panel, SC_SEL_CHOOSE_CHANNELS)) << "a summary shows no traces, so no channel choice";
    ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 0));
    // Queues the reply to the prompt that Summarize raises after OK.
    ui.answer(1);
    ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
    const std::string trace = rows("SELECT TRACE_ID FROM VT_INFO WHERE RUN_NUM = 1");
    // Mean of 10 and 11 is 10.5; the sample deviation is sqrt(0.5) ≈ 0.707107.
    const std::string expected = "Vantrel Test Results\n\nSelected Traces:\n" + trace + "\n\n" + padded("CH1 Mean") +
                                 "PASS!\n2 data points\n0 violations\nMean    = 10.500000\nStd Dev = 0.707107\n\n" +
                                 padded("CH1 Std Dev") + "FAIL!!!\nNo data found!\n";
    EXPECT_EQ(bytes_of(dir.file("VantrelSummary.txt")), expected);
    // The Std Dev chart with no data counts as the single violation, since Mean had none.
    EXPECT_EQ(ui.popups().back().title + "|" + ui.popups().back().text, "Test Result Summary|1 violation found.");
    ASSERT_FALSE(ui.documents().empty());
    EXPECT_EQ(ui.documents().back(), dir.file("VantrelSummary.txt"));
    // Once the summary ends, Play is back at 0 and the selection panel is gone.
    EXPECT_EQ(ui.ival(sc_handle, SCHART_PLAY), 0);
    EXPECT_FALSE(ui.panel_exists(panel));
}

TEST_F(SummaryTest, OneWaferItemAndLimitBreaches)
{
    double limits[3] = {10.5, 10, 10.8};
    step_specs(LIMITS_WRITE, 0, 1, 1, 0, limits);
    ASSERT_TRUE(ui.pick(handle_menu, "Test Summary..."));
    const int panel = ui.find_panel("SC_SEL");
    // Expanding the run lists the run plus its two wafers, so item 1 is Trigger #2.
    ASSERT_TRUE(ui.double_click(panel, SC_SEL_RUNS));  // the run's wafers: "Trigger #2", "Trigger #1"
    ASSERT_EQ(ui.plain_items(panel, SC_SEL_RUNS).size(), 3u);
    ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 1));
    ui.answer(1);
    // Only wafer 2 (value 11.0) is summarized. It lies above 10.8, the largest limit, so Mean
    // fails with 1 violation, and the data-less Std Dev makes 2.
    ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
    const std::string trace = rows("SELECT TRACE_ID FROM VT_INFO WHERE RUN_NUM = 1");
    const std::string text = bytes_of(dir.file("VantrelSummary.txt"));
    EXPECT_NE(text.find("\nSelected Traces:\n" + trace + ", Trigger# 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(padded("CH1 Mean") + "FAIL!!!\n1 data points\n1 violations\n\n"), std::string::npos) << text;
    EXPECT_EQ(ui.popups().back().text, "2 violations found.");
}

TEST_F(SummaryTest, StoppedBeforeItStartsWritesTheNoChartText)
{
    ASSERT_TRUE(ui.pick(handle_menu, "Test Summary..."));
    const int panel = ui.find_panel("SC_SEL");
    // With Play cleared before Summarize runs, the file holds only the no-chart text and no
    // violations are counted.
    SetCtrlVal(sc_handle, SCHART_PLAY, 0);
    ui.answer(1);
    Summarize(panel, 0);
    EXPECT_EQ(bytes_of(dir.file("VantrelSummary.txt")),
              "Vantrel Test Results\n\nNo SPC Charts have been activated.  Please activate at\nleast 1 chart (from "
              "'List All' submenu of SPC Charts).\n");
    EXPECT_EQ(ui.popups().back().text, "No violations found.");
}

TEST_F(SummaryTest, AFileThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(ui.pick(handle_menu, "Test Summary..."));
    const int panel = ui.find_panel("SC_SEL");
    ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 0));
    // The disk fills while the charts are examined.
    ui.after_pumps(1, [] { vsys::set_fault_plan(vsys::FileFault::disk_full_after(10, "VantrelSummary")); });
    ui.answer(1);
    Summarize(panel, 0);
    // The plan is cleared at once so later file writes in this test run normally.
    vsys::clear_fault_plan();
    EXPECT_EQ(ui.popups().back().title, "Test Summary Error");
    EXPECT_TRUE(ui.documents().empty());
    EXPECT_FALSE(vsys::file_exists(dir.file("VantrelSummary.txt")));
}

}  // namespace

// The summary walks the setup as it read it, step charts with the rest; a setup it could not read is told once, naming
// its table, and nothing is summarized.
TEST_F(SummaryTest, StepChartsComeFromTheSetupAsReadOrNothingIsSummarized)
{
    // Channel 2 a step channel of two steps, with a chart of its first step's overshoot area.
    channel_type[2] = KIND_STEP;
    steps_per_process[2] = 2;
    // Both groups are saved so the summary reads the step layout from the stored setup rather than
    // from the globals.
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    get_put_number(0, 0, SAVE_STEP_GROUP, 0.0);
    activate(2, METRIC_STEP, STEP_OVERSHOOT_AREA, 1);
    const std::string summary = dir.file("VantrelSummary.txt");
    auto summarize = [&] {
        ASSERT_TRUE(ui.pick(handle_menu, "Test Summary..."));
        const int panel = ui.find_panel("SC_SEL");
        ASSERT_GT(panel, 0);
        ASSERT_TRUE(ui.check(panel, SC_SEL_RUNS, 0));
        ui.answer(1);
        ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
        // Discarding any leftover panel and clearing Play lets the same steps run again from a
        // clean state.
        if (ui.panel_exists(panel)) DiscardPanel(panel);
        SetCtrlVal(sc_handle, SCHART_PLAY, 0);
    };
    summarize();
    const std::string whole = bytes_of(summary);
    EXPECT_NE(whole.find("CH2 Step Overshoot Area 1"), std::string::npos) << whole;
    // The file is removed so the check after the failed run shows that nothing was written.
    std::remove(summary.c_str());
    vtest::OtherHolder other(dir.file("0003NUMB.DBF"));
    ASSERT_TRUE(other.hold());
    // Short lock waits make the held table fail fast; the longer waits are restored right after.
    vsql::set_lock_waits(0.2, 0.2);
    const std::size_t shown = ui.popups().size();
    summarize();
    vsql::set_lock_waits(10.0, 3.0);
    // A setup that cannot be read yields exactly one popup, naming 0003NUMB.
    ASSERT_EQ(ui.popups().size(), shown + 1);
    EXPECT_EQ(ui.popups().back().title, "Database Error");
    EXPECT_NE(ui.popups().back().text.find("0003NUMB"), std::string::npos) << ui.popups().back().text;
    EXPECT_FALSE(vsys::file_exists(summary));
    other.release();
    summarize();
    // Once the lock is released, the summary matches the first one byte for byte.
    EXPECT_EQ(bytes_of(summary), whole);
}
