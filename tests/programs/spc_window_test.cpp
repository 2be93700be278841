// The SPC chart window on a result table made for the test: closing writes changed settings, exclusion of rule
// breakers, the playback offer of a point, the trace header's time in the read-out, and the chart menus' groups.
#include "panels/compare.h"
#include "panels/playback.h"
#include "panels/s_chart.h"
#include "panels/wafers.h"
#include "panels/x_hist.h"
#include "programs/wiring.h"
#include "core/config_store.h"
#include "core/trace_file.h"
#include "panels/s_chart.h"
#include "panels/wafers.h"
#include "panels/x_hist.h"
#include "platform/sys/format.h"
#include "spc/batch_dialog.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_data.h"
#include "spc/chart_window.h"
#include "spc/compare_window.h"
#include "spc/limit_table.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/menu_path.h"

#include <cmath>
#include <numeric>
#include <string>

namespace {

// Fills the channel 2 result table with 360 runs of one wafer each and reads the charts it gives.
// Nearly every value lies in 9.95..10.05. Run 100 at 20 and run 200 at 0 are the only two points
// far from the rest, and these are the rule breakers the tests expect.
class SpcWindowTest : public acqtest::AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        if (HasFatalFailure()) return;
        wire_subsystems();
        // Returns 0 on success. It creates OTHER_02, which the inserts below fill and the CH2
        // charts read.
        ASSERT_EQ(create_other_table(&hdbc, 2), 0);
        for (int run = 1; run <= 360; ++run) {
            // Every run gets the same date and time and the trace id LOT<run>. The read-out test
            // relies on LOT360, LOT359 and 04:05:06.
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, "
                                                       "SYSTEM_ID, SAV_DATE, SAV_TIME, COMMENT) VALUES (%d, 1, 'ETCH', "
                                                       "'LOT%d', 'TOOL_A', '2026/02/03', '04:05:06', 'none')",
                                                       run, run)),
                      0);
            // Example: run 1 gives (37 % 11) - 5 = -1, so the value is 9.99. The %.9f format keeps
            // these small offsets exact enough for the mean checks.
            const double value = run == 100 ? 20.0 : run == 200 ? 0.0 : 10.0 + ((run * 37) % 11 - 5) * 0.01;
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_02 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, %.9f)",
                                                       run, value)),
                      0);
        }
        // The chart menu is built only after the table exists, so it offers CH2.
        update_menu();
    }
    void TearDown() override
    {
        // A test that fails with the window still open must not leave it for the next one.
        if (spc_panel > 0) DiscardPanel(spc_panel);
        spc_panel = -1;
        forget_shown_chart();
        AcqTest::TearDown();
    }
    // CH2 Mean through the chart menu and batch selection, with `points` asked for.
    void open_mean_chart(int points)
    {
        // The chart shows the newest run first. Asking for 350 points shows runs 360 down to 11.
        const int mean = vtest::menu_path(ui, handle_menu, "Charts/Static Channel Charts/CH2/Mean");
        ASSERT_GT(mean, 0);
        ASSERT_TRUE(ui.pick(handle_menu, mean));
        const int dialog = ui.find_panel("WAFERS");
        ASSERT_GT(dialog, 0);
        ASSERT_TRUE(ui.set(dialog, WAFERS_POINTS, points));
        ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
        ASSERT_GT(spc_panel, 0);
    }
    // The catalogue row of the CH2 Mean chart (channel 2, type 0, param 1, index 0), with its
    // columns joined by '|'.
    std::string catalogue() { return rows("SELECT POINTS, PAGER, RULES, LIMITS, RTRIM(D_TREE), RTRIM(P_TEXT), HALT FROM 0003ACTC WHERE CHANNEL = 2 AND CHART_TYPE = 0 AND DATA_PARAM = 1 AND D_INDEX = 0"); }
    // Writes the catalogue row with pager 5, tree TREE1, a text and HALT 1. The close tests
    // compare against these values.
    void store_row(int points, int rules, short limits)
    {
        short ch = 2, type = 0, sub = 1, idx = 0;
        int pager = 5, halt = 1;
        char trees[105] = "TREE1", text[255] = "Check the MFC";
        chart_preferences(CHART_WRITE, &ch, &type, &sub, &idx, &points, &pager, &rules, &limits, trees, text, &halt);
    }
};

// Closing after asking for more points than stored rewrites POINTS to 350. It keeps pager, rules,
// limits, tree and text, reads HALT back as 0, and raises the pending-changes flag.
TEST_F(SpcWindowTest, CloseAfterShowingMorePointsWritesTheCatalogueRow)
{
    // The Close button and the window's close box end the chart alike.
    for (const bool close_box : {false, true}) {
        SCOPED_TRACE(close_box ? "close box" : "Close");
        store_row(300, 3, 1);
        // Cleared before each pass, so the final check shows that this close set the flag.
        Flags &= ~FLAG_PENDING_CHANGES;
        open_mean_chart(350);
        EXPECT_EQ(shown_chart().points, 350);
        EXPECT_EQ(shown_chart().runs.front(), 360);
        // 350 points newest first: 360 - 350 + 1 = 11 is the oldest run.
        EXPECT_EQ(shown_chart().runs.back(), 11);
        // Both outliers, runs 100 and 200, lie inside 11..360.
        EXPECT_EQ(rule_breakers, 2);
        ASSERT_TRUE(close_box ? ui.close(spc_panel) : ui.press(spc_panel, SPC_CLOSE));
        EXPECT_EQ(spc_panel, -1);
        EXPECT_EQ(catalogue(), "350|5|3|1|TREE1|Check the MFC|0");
        EXPECT_TRUE(Flags & FLAG_PENDING_CHANGES);
    }
}

// Fewer points than the stored 300 leave the row exactly as written, HALT 1 included.
TEST_F(SpcWindowTest, CloseWithFewerThanThreeHundredPointsWritesNothing)
{
    store_row(300, 3, 1);
    open_mean_chart(250);
    EXPECT_EQ(shown_chart().points, 250);
    ASSERT_TRUE(ui.press(spc_panel, SPC_CLOSE));
    EXPECT_EQ(catalogue(), "300|5|3|1|TREE1|Check the MFC|1");
}

// Excluding recomputes mean and deviation without the two outliers, and pressing again takes them
// back. `good` holds every value except 20 and 0.
TEST_F(SpcWindowTest, ExcludingRuleBreakersAndTakingThemBack)
{
    open_mean_chart(300);
    ASSERT_EQ(rule_breakers, 2);
    std::vector<double> good;
    for (double v : shown_chart().values)
        if (v != 20.0 && v != 0.0) good.push_back(v);
    const double all_mean = shown_chart().data_mean, all_stdev = shown_chart().data_stdev;
    // Queues the reply for the message popup the press raises.
    ui.answer(1);
    ASSERT_TRUE(ui.press(spc_panel, SPC_EXCLUDE));
    EXPECT_EQ(ui.popups().back().title, "FYI");
    EXPECT_EQ(ui.popups().back().text, "The mean and standard deviation have \nnow been calculated without rule breakers.");
    EXPECT_EQ(ui.ival(spc_panel, SPC_EXCLUDE), 1);
    // The mean of the 298 ordinary values, which the chart must match to 1e-12.
    const double m = std::accumulate(good.begin(), good.end(), 0.0) / static_cast<double>(good.size());
    EXPECT_NEAR(shown_chart().data_mean, m, 1e-12);
    EXPECT_LT(shown_chart().data_stdev, all_stdev);
    EXPECT_EQ(shown_chart().rule_mean, shown_chart().data_mean);  // natural limits follow
    ui.answer(1);
    ASSERT_TRUE(ui.press(spc_panel, SPC_EXCLUDE));
    EXPECT_EQ(ui.popups().back().text, "Rule breakers are now included in the \nmean and standard deviation calculations.");
    EXPECT_NEAR(shown_chart().data_mean, all_mean, 1e-12);
    EXPECT_NEAR(shown_chart().data_stdev, all_stdev, 1e-12);
}

TEST_F(SpcWindowTest, NothingToExcludeIsRefused)
{
    // Runs 311..360 hold neither outlier, so nothing can be excluded and the button stays off.
    open_mean_chart(50);  // runs 311..360: no outlier
    ASSERT_EQ(rule_breakers, 0);
    ui.answer(1);
    ASSERT_TRUE(ui.press(spc_panel, SPC_EXCLUDE));
    EXPECT_EQ(ui.popups().back().text, "No defects to remove from this data set.");
    EXPECT_EQ(ui.ival(spc_panel, SPC_EXCLUDE), 0);
}

TEST_F(SpcWindowTest, ReadOutTakesTheTraceHeadersTimeAndLeavesTheCurrentRunAlone)
{
    // Marker values. Moving the read-out to another point must not change the current run or its
    // wafer count.
    run_num = 77;
    num_of_wafers = 5;
    open_mean_chart(300);
    EXPECT_EQ(ui.text(spc_panel, SPC_TIME), "04:05:06");  // no trace file: the run row's time
    EXPECT_EQ(ui.text(spc_panel, SPC_DATE), "2026/02/03");
    EXPECT_EQ(ui.text(spc_panel, SPC_TRACE_ID), "LOT360");
    EXPECT_EQ(ui.text(spc_panel, SPC_SYSTEM), "TOOL_A");
    EXPECT_EQ(ui.text(spc_panel, SPC_RULES), "None");
    {
        // The block closes the file before the read-out reads it. The header's "12.34.56" must
        // come back as 12:34:56.
        vsys::File f = vsys::File::open(wafer_trace_path(vt_dir, 359, 1), "wb");
        ASSERT_TRUE(f);
        ASSERT_TRUE(write_trace_header(f, "12.34.56", "2026/02/03"));
    }
    // Point -1 is the second newest, run 359, the only run with a trace file.
    ASSERT_TRUE(ui.set(spc_panel, SPC_POINT, -1));
    EXPECT_EQ(ui.text(spc_panel, SPC_TIME), "12:34:56");
    EXPECT_EQ(ui.text(spc_panel, SPC_TRACE_ID), "LOT359");
    EXPECT_EQ(run_num, 77);
    EXPECT_EQ(num_of_wafers, 5);
}

TEST_F(SpcWindowTest, DoubleClickOffersPlaybackButNotDuringAcquisition)
{
    open_mean_chart(300);
    // Point -3 is values[3], the fourth newest run, 360 - 3 = 357. That is why the offer names
    // LOT357.
    ASSERT_TRUE(ui.move_cursor(spc_panel, SPC_CHART, 1, -3, shown_chart().values[3]));
    // The first offer is declined, so nothing is played.
    ui.answer_no();
    ASSERT_TRUE(ui.double_click(spc_panel, SPC_CHART));
    EXPECT_EQ(ui.popups().back().title, "Strip Chart Playback");
    EXPECT_EQ(ui.popups().back().text, "Do you want to view the strip chart for LOT357 trigger 1?");
    // Yes: the channel choice opens to play the point's wafer at once; its trace file is gone.
    ui.answer_yes();
    // Kept so the check below can show that playback did not make run 357 current.
    const int current_run = run_num;
    ASSERT_TRUE(ui.double_click(spc_panel, SPC_CHART));
    const int choice = ui.find_panel("CHOOSE");
    ASSERT_GT(choice, 0);
    EXPECT_EQ(ui.ival(choice, CHOOSE_START), 1);
    EXPECT_EQ(run_num, current_run) << "the point's run is played, not made the current run";
    ui.answer(2);  // a new chart
    ui.answer(1);
    ASSERT_TRUE(ui.press(choice, CHOOSE_OK));
    EXPECT_EQ(ui.popups().back().text, "Strip chart data cannot be replayed because this trace was deleted.");
    EXPECT_EQ(ui.ival(sc_handle, SCHART_PLAY), 0);
    // While acquisition records, the current run is not given away.
    SetCtrlVal(sc_handle, SCHART_START, 1);
    ui.answer_yes();
    ui.answer(1);
    ASSERT_TRUE(ui.double_click(spc_panel, SPC_CHART));
    EXPECT_EQ(ui.popups().back().text, "Stored wafers cannot be played back while acquisition runs.");
    SetCtrlVal(sc_handle, SCHART_START, 0);
    // None of the double clicks moved the read-out away from point -3.
    EXPECT_EQ(ui.ival(spc_panel, SPC_POINT), -3);
}

// The first save stores the setup of process 3. Then process 5 is saved with mask 0x3 and two
// channels and named ASH. After that the live state goes back to process 3 with mask 0x7 and three
// channels.
TEST_F(SpcWindowTest, ThePlaybackOfAPointRunsUnderItsRunsProcessAndSetup)
{
    // The current process ETCH (3) records three channels; ASH (5) two. Both setups are stored.
    char current[33] = "3";
    get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, current);
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    recipe_num = 5;
    VantrelChannelStatusBits = 0x3;
    channels = 2;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    char ash[33] = "ASH";
    get_put_char(hdbc, CFG_PROCESS_NAME, 5, CONFIG_WRITE, ash);
    recipe_num = 3;
    VantrelChannelStatusBits = 0x7;
    channels = 3;
    const struct {
        const char* name;
        const char* recipe;
        int process;
        std::uint32_t mask;
        const char* error;
    } cases[] = {
        {"a known process", "ASH", 5, 0x3, nullptr},
        {"a process that is gone", "GONE", 3, 0x7,
         "The 'GONE' process does not exist.  \nData can only be played back with current parameters."},
    };
    open_mean_chart(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the other process, so the switch (or the stay on 3) is visible.
        recipe_num = c.process == 3 ? 5 : 3;  // whatever was current before
        // Run 357 is the point at -3. Its RECIPE decides which process the playback runs under.
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("UPDATE VT_INFO SET RECIPE = '%s' WHERE RUN_NUM = 357", c.recipe)), 0);
        ASSERT_TRUE(ui.move_cursor(spc_panel, SPC_CHART, 1, -3, shown_chart().values[3]));
        const std::size_t before = ui.popups().size();
        ui.answer_yes();
        // An unknown process raises an error popup after the offer, so it needs a second answer.
        // That makes two new popups against one.
        if (c.error) ui.answer(1);
        ASSERT_TRUE(ui.double_click(spc_panel, SPC_CHART));
        if (c.error) {
            ASSERT_EQ(ui.popups().size(), before + 2);
            EXPECT_EQ(ui.popups().back().title, "Playback Error");
            EXPECT_EQ(ui.popups().back().text, c.error);
        } else {
            EXPECT_EQ(ui.popups().size(), before + 1);
        }
        // The process and its setup switched together, and the strip chart shows the playback graph.
        EXPECT_EQ(recipe_num, c.process);
        EXPECT_EQ(VantrelChannelStatusBits, c.mask);
        EXPECT_TRUE(ui.visible(sc_handle, SCHART_PLAYBACK));
        const int choice = ui.find_panel("CHOOSE");
        ASSERT_GT(choice, 0);
        // Discarded so the next case finds a fresh channel choice.
        DiscardPanel(choice);
    }
}

// The Charts menu is rebuilt from channel types, step counts, timer bits, timer names and sigma
// limits.
TEST_F(SpcWindowTest, ChartMenuGroupsFollowTheSetup)
{
    // Channel 1 a step channel with no steps, channel 3 a step channel with two, timers 2 and 5.
    channel_type[1] = 1;
    channel_type[3] = 1;
    get_put_number(SETUP_STEP_COUNT, 3, NUMB_WRITE, 2.0);
    get_put_number(SETUP_STEP_COUNT, 1, NUMB_WRITE, 0.0);
    // Bits 1 and 4 enable timers 2 and 5. Timer 2 is named, and it comes first.
    timer_status_bit = 0x12;
    char name[33] = "GAS_OFF";
    get_put_char(hdbc, TAG_TIMER_NAME, 2, TAGS_WRITE, name);
    double sigma[3] = {0, 0, 30};
    step_specs(LIMITS_WRITE, 4, 0, 2, 0, sigma);
    update_menu();
    std::vector<std::string> groups;
    for (const auto& e : vtest::menu_at(ui, handle_menu, "Charts")) groups.push_back(e.name);
    EXPECT_EQ(groups, (std::vector<std::string>{"Static Channel Charts", "Step Channel Charts", "Timer Charts",
                                                "Sigma Charts", "SPC Chart List...", "Chart Slideshow", "Batch Comparison..."}));
    std::vector<std::string> names;
    for (const auto& e : vtest::menu_at(ui, handle_menu, "Charts/Step Channel Charts/CH1"))
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Not available.", "This step channel has zero steps.",
                                               "(see Step Channel Setup under Configure)"}));
    names.clear();
    for (const auto& e : vtest::menu_at(ui, handle_menu, "Charts/Step Channel Charts/CH3"))
        names.push_back(e.name);
    // Two steps give twelve items, six per step. Indices 0..5 belong to step 1 and 6..11 to step
    // 2.
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[1], "Step 1 Overshoot Maximum");
    EXPECT_EQ(names[11], "Step 2 Decay Constant");
    names.clear();
    for (const auto& e : vtest::menu_at(ui, handle_menu, "Charts/Timer Charts")) names.push_back(e.name);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "GAS_OFF");
    // Sigma: channel 2 has its limit, the others say they have none and are dimmed.
    auto sigma_items = vtest::menu_at(ui, handle_menu, "Charts/Sigma Charts");
    ASSERT_EQ(sigma_items.size(), 3u);
    EXPECT_EQ(sigma_items[0].name, "CH1 NA (Spec Limit set to 0).");
    EXPECT_TRUE(sigma_items[0].dimmed);
    EXPECT_EQ(sigma_items[1].name, "CH2");
    EXPECT_FALSE(sigma_items[1].dimmed);
    // A step item carries its channel's selector: the chart it opens is that channel's step metric.
    auto step2 = vtest::menu_at(ui, handle_menu, "Charts/Step Channel Charts/CH3");
    ASSERT_TRUE(ui.pick(handle_menu, step2[10].id));  // "Step 2 Stability Time"
    ASSERT_GT(ui.find_panel("WAFERS"), 0);
    // Reads the chart the open batch dialog was opened for: type 1, channel 3, step 2, subtype 2.
    const ChartRecord chosen = batch_chart(ui.find_panel("WAFERS"));
    EXPECT_EQ(chosen.type, 1);
    EXPECT_EQ(chosen.channel, 3);
    EXPECT_EQ(chosen.step, 2);
    EXPECT_EQ(chosen.subtype, 2);
    // No enabled channel and no timer: no group at all.
    DiscardPanel(ui.find_panel("WAFERS"));
    VantrelChannelStatusBits = 0;
    timer_status_bit = 0;
    update_menu();
    // With no channels and no timers, only three Charts entries are left.
    EXPECT_EQ(vtest::menu_at(ui, handle_menu, "Charts").size(), 3u);
}

}  // namespace

namespace {

// The "Edit Limits" dialog: closing it only discards it, while its Cancel drops the pending setup changes.
TEST_F(SpcWindowTest, ClosingEditLimitsKeepsThePendingChangesCancelDropsThem)
{
    // Each pass clears the flag, edits a limit so it is raised, then leaves the dialog one of two
    // ways.
    open_mean_chart(300);
    for (bool by_cancel : {false, true}) {
        SCOPED_TRACE(by_cancel ? "Cancel" : "close box");
        Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
        ASSERT_TRUE(ui.press(spc_panel, SPC_LIMITS_BUTTON));
        const int dialog = ui.modal_panel();
        ASSERT_GT(dialog, 0);
        ASSERT_EQ(ui.title(dialog), "Edit Limits");
        int field = 0, cancel = 0;
        // The dialog is built in code, so the field and Cancel are found by label among ids 1..63.
        for (int id = 1; id < 64; ++id) {
            if (!field && ui.label(dialog, id) == "Upper Specification Limit") field = id;
            if (!cancel && ui.label(dialog, id) == "Cancel") cancel = id;
        }
        ASSERT_GT(field, 0);
        ASSERT_GT(cancel, 0);
        // Editing the field alone is enough to raise the pending-changes flag.
        ASSERT_TRUE(ui.set(dialog, field, 12.5));
        ASSERT_NE(Flags & FLAG_PENDING_CHANGES, 0);
        ASSERT_TRUE(by_cancel ? ui.press(dialog, cancel) : ui.close(dialog));
        EXPECT_FALSE(ui.panel_exists(dialog));
        // The close box keeps the flag set, and Cancel clears it. Either way the chart window
        // stays open.
        EXPECT_EQ((Flags & FLAG_PENDING_CHANGES) != 0, !by_cancel);
        EXPECT_GT(spc_panel, 0);
    }
}

}  // namespace

namespace {

// The first control of a style on a panel built in code.
int first_of_style(int panel, int style)
{
    // Walks the panel's control chain from ATTR_PANEL_FIRST_CTRL through ATTR_NEXT_CTRL. It stops
    // at the first control of the style, or at 0, which it returns when none matches.
    int c = 0;
    GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &c);
    while (c > 0) {
        int s = 0;
        GetCtrlAttribute(panel, c, ATTR_CTRL_STYLE, &s);
        if (s == style) return c;
        int next = 0;
        GetCtrlAttribute(panel, c, ATTR_NEXT_CTRL, &next);
        c = next;
    }
    return 0;
}

// The batch dialog's standard item of trigger number 1.
constexpr int kTriggerOneItem = 1;

// A batch selection with a condition of its own (not one of the list's standard numbers) reopens as it was left:
// the comparison's TEST batch, chosen and opened again.
TEST_F(SpcWindowTest, BatchSelectionReopensWithItsCustomCondition)
{
    // The TEST batch gets trigger 1 from the standard list plus a custom condition. It is then
    // reopened and confirmed unchanged.
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_BATCH_COMPARISON));
    ASSERT_GT(compare_panel, 0);
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_TEST));
    int dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(ui.title(dialog), "Select TEST Batches");
    ASSERT_TRUE(ui.check(dialog, WAFERS_WAFER_LIST, kTriggerOneItem, true));
    ASSERT_TRUE(ui.press(dialog, WAFERS_CUSTOM));
    const int custom = ui.modal_panel();
    ASSERT_NE(custom, dialog);
    // The ring's -1 and the number 5 come back as the condition {5, -1}, listed as "Trigger
    // Numbers < 5".
    ASSERT_TRUE(ui.set(custom, first_of_style(custom, CTRL_RING), -1));
    ASSERT_TRUE(ui.set(custom, first_of_style(custom, CTRL_NUMERIC), 5));
    int ok = 0;
    // The custom panel's OK is found by its label among ids 1..31.
    for (int id = 1; id < 32 && !ok; ++id)
        if (ui.label(custom, id) == "OK") ok = id;
    ASSERT_TRUE(ui.press(custom, ok));
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    EXPECT_FALSE(ui.panel_exists(dialog));
    // The standard trigger-1 item gives {1, 0}, and the custom one gives {5, -1}.
    ASSERT_EQ(compared_batches().test.wafers, (std::vector<WaferCondition>{{1, 0}, {5, -1}}));

    ASSERT_TRUE(ui.press(compare_panel, COMPARE_TEST));
    dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    const auto items = ui.items(dialog, WAFERS_WAFER_LIST);
    // Reopening appends the custom condition after the standard items and checks it.
    ASSERT_EQ(items.size(), 16u) << "the fifteen standard items and the custom condition";
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[kTriggerOneItem].checked);
    EXPECT_EQ(items.back().label, "Trigger Numbers < 5");
    EXPECT_EQ(items.back().value.as_int(), 5);
    EXPECT_TRUE(items.back().checked);
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    // OK without changes keeps both conditions.
    EXPECT_EQ(compared_batches().test.wafers, (std::vector<WaferCondition>{{1, 0}, {5, -1}}));
}

// Rule alarms are recorded for a run range only while the sigma in use is above 1e-6.
TEST_F(SpcWindowTest, RuleAlarmsNeedASigmaAbove1e6)
{
    open_mean_chart(300);
    struct Case {
        const char* label;
        double sigma;
        bool recorded;
    };
    // The bound is strict: exactly 1e-6 records nothing, like 1e-7, while 1 records.
    const Case cases[] = {{"sigma 1e-7", 1e-7, false}, {"sigma exactly 1e-6", 1e-6, false}, {"sigma 1", 1.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with no alarms and a white status, so a yellow status comes only from
        // this case.
        ASSERT_EQ(vtest::run(hdbc, "DELETE FROM OOC_ALRM"), 0);
        status_color = STATUS_WHITE;
        shown_chart().natural = 0;
        // The chart's state is set directly. With a mean of 5, all values near 10 lie on one side,
        // and only the bit for rule 2 is set.
        shown_chart().rule_mean = 5.0;  // every point lies above: nine in a row break rule 2a
        shown_chart().rule_stdev = c.sigma;
        shown_chart().rules = 1 << 2;
        // Evaluates runs 1..360 with the state above. Any alarm it records has RULE 2.
        display_capability(1, 360);
        const std::string written = rows("SELECT COUNT(*) FROM OOC_ALRM WHERE RULE = 2");
        EXPECT_EQ(written != "0", c.recorded) << written;
        EXPECT_EQ(status_color, c.recorded ? STATUS_YELLOW : STATUS_WHITE);
    }
}

// A point of an endpoint chart offers no playback: its wafers have no trace of their own.
TEST_F(SpcWindowTest, DoubleClickOnAnEndpointChartSaysItIsNotImplemented)
{
    // Five endpoint rows, so the chart has points to double click.
    for (int run = 1; run <= 5; ++run)
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO ENDP_DAT VALUES ('TOOL_A', 'CLEAN%dEP', 'none', "
                                                   "'2026/02/04', '05:00:00', 'PLASMA CLEAN', %d, 1, %d, 100, 0)",
                                                   run, 400 + run, 40 + run)),
                  0);
    // Type 17 on channel 17, opened with an empty batch selection, the way the chart menu opens
    // it.
    ChartRecord endpoint;
    endpoint.process = recipe_num;
    endpoint.channel = 17;
    endpoint.type = 17;
    open_batch_selection(endpoint, BatchSelection{});  // as the chart menu opens it
    const int dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    ASSERT_GT(spc_panel, 0);
    ASSERT_GT(shown_chart().points, 0);
    ASSERT_TRUE(ui.move_cursor(spc_panel, SPC_CHART, 1, 0, shown_chart().values[0]));
    // The one queued answer is for the message. None left over shows that no playback offer or
    // channel choice asked for more.
    ui.answer(1);
    ASSERT_TRUE(ui.double_click(spc_panel, SPC_CHART));
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().title, "");
    EXPECT_EQ(ui.popups().back().text, "This feature has not been implemented yet for plasma clean data.");
    EXPECT_EQ(ui.find_panel("CHOOSE"), 0);
    EXPECT_EQ(ui.answers_left(), 0u);
}

}  // namespace
