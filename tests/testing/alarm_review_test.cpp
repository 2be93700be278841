// The alarm window on real OOC_ALRM and VT_INFO files: the three forms, selection, clearing and the status colour.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/callbacks.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/globals.h"
#include "core/module_services.h"
#include "core/schema.h"
#include "core/panel_framework.h"
#include "core/batch_selection.h"
#include "panels/alarms.h"
#include "panels/apop.h"
#include "panels/realtime.h"
#include "panels/s_chart.h"
#include "panels/wait.h"
#include "platform/sys/format.h"
#include "platform/ui/ui_loop.h"
#include "testing/alarm_review.h"
#include "testing/chart_code.h"
#include "testing/install.h"
#include "tests/testing/testing_fixture.h"

namespace {

// Each test starts with the alarm tables checked and the fake charts installed. A main panel is
// shown as the parent, processes 3 and 4 are named "ETCH A" and "O'NEIL", and the status is yellow
// so that a turn to white can be seen.
class AlarmReview : public coretest::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        vui::register_callbacks(testing_callbacks());
        vtest::amend_core_seams([&](CoreSeams& s) { s.show_errors = show_errors; });
        ASSERT_EQ(check_tables(&hdbc), 0);
        provide_testing_seams({});
        charts.install();
        parent_panel = NewPanel(0, "Main", 0, 0, 620, 1000);
        DisplayPanel(parent_panel);
        char name[33] = "ETCH A";
        // Alarms on "ETCH A" runs select process 3 and those on "O'NEIL" runs select process 4, as
        // recipe_num shows in the tests.
        get_put_char(hdbc, CFG_PROCESS_NAME, 3, CONFIG_WRITE, name);
        // The quote in O'NEIL puts every SQL statement that names a process to the test.
        std::snprintf(name, sizeof name, "%s", "O'NEIL");
        get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, name);
        status_color = STATUS_YELLOW;
    }
    void TearDown() override
    {
        // Either panel may be missing when a test opened no window; -1 marks both gone.
        if (list_panel > 0) DiscardPanel(list_panel);
        if (parent_panel > 0) DiscardPanel(parent_panel);
        list_panel = parent_panel = -1;
        // Clears the seams tests install, whose lambdas hold references to the test's own locals.
        provide_testing_seams({});
        CoreTest::TearDown();
    }
    void run_row(int run, const char* recipe, const char* trace, const char* date, const char* time)
    {
        // Only the recipe is quoted, which turns "O'NEIL" into a valid SQL literal. Trace, date
        // and time are the tests' own plain strings.
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, "
                                                   "SAV_TIME, COMPLETE) VALUES (%d, 1, '%s', '%s', '%s', '%s', 1)",
                                                   run, sql_quote(recipe).c_str(), trace, date, time)),
                  0);
    }
    void alarm(int run, int wafer, int channel, int type, int subtype, int index, int rule, int cleared = 0)
    {
        // The columns go by position: run, wafer, channel, type, subtype, index, rule, cleared. A
        // 0 in the last marks the alarm uncleared.
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OOC_ALRM VALUES (%d, %d, %d, %d, %d, %d, %d, %d)", run,
                                                   wafer, channel, type, subtype, index, rule, cleared)),
                  0);
    }
    // The alarm display popup as the Alarms menu opens it: the count, then its List or Pareto button.
    void from_popup(int count, int button)
    {
        // The popup shows only the button asked for, so the other must be hidden.
        const int item = button == APOP_LIST ? MENUBAR_ALARMS_ALARM_LIST : MENUBAR_ALARMS_ALARM_PARETO;
        ASSERT_EQ(a_display(-1, item, EVENT_COMMIT, nullptr, 0, 0), 0);
        int popup = ui.find_panel("APOP");
        ASSERT_GT(popup, 0);
        EXPECT_FALSE(ui.visible(popup, button == APOP_LIST ? APOP_PARETO : APOP_LIST));
        // The count is how many alarms the window reads, newest first.
        ASSERT_TRUE(ui.set(popup, APOP_COUNT, count));
        ASSERT_TRUE(ui.press(popup, button));
        EXPECT_FALSE(ui.panel_exists(popup));
    }
    // Reviews the uncleared alarms as the Clear Alarms menu item does, opening either the one-kind
    // form or the Pareto form.
    void review_uncleared() { menu_clear_alarms(0, MENUBAR_ALARMS_CLEAR_ALARMS, nullptr, 0); }
    // Chart records keyed by channel, type, subtype and index, as alarm() takes them, e.g. {3, 0,
    // 1, 0}.
    ttest::FakeCharts charts;
};

TEST_F(AlarmReview, AlarmListShowsTwoLinesPerAlarmNewestFirst)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    run_row(11, "ETCH A", "LOT-11", "2026/03/02", "09:30:00");
    alarm(10, 2, 3, 0, 1, 0, 0);
    alarm(11, 5, 3, 1, 2, 4, 1);
    alarm(11, 6, 7, 4, 0, 0, 0);
    alarm(11, 7, 2, 5, 0, 0, 1);
    // Newest first puts run 11 before run 10 and, within a run, higher wafers first: #7, #6, #5,
    // then #2. Each alarm gives two lines. The first holds process, trace and wafer; the second
    // holds its run's date and time, the chart and the rule. Rule 0 shows as 1a and rule 1 as 1b.
    from_popup(20, APOP_LIST);
    ASSERT_GT(list_panel, 0);
    EXPECT_EQ(ui.title(list_panel), "Alarm List");
    const std::vector<std::string> expected = {
        " ETCH A, LOT-11, #7",
        "2026/03/02 09:30:00 T2 Rule 1b",
        " ETCH A, LOT-11, #6",
        "2026/03/02 09:30:00 A7 Sigma Vector Rule 1a",
        " ETCH A, LOT-11, #5",
        "2026/03/02 09:30:00 A3 Stability Time Step 04 Rule 1b",
        " ETCH A, LOT-10, #2",
        "2026/03/01 08:00:00 A3 Mean Rule 1a",
    };
    EXPECT_EQ(ui.plain_items(list_panel, REVIEW_ALARMS), expected);
    auto items = ui.items(list_panel, REVIEW_ALARMS);
    EXPECT_EQ(items[0].label, "\033fgFF0000 ETCH A, LOT-11, #7");
    EXPECT_EQ(items[1].label, "\033p50l2026/03/02 09:30:00 T2 Rule 1b");
    // The list's value is the code of the first entry's chart: channel 2, type 5, subtype 0, index
    // 0, rule 1.
    EXPECT_EQ(ui.ival(list_panel, REVIEW_ALARMS), chart_code(2, 5, 0, 0, 1));
    // Opened from the popup: no clearing and no deactivation there.
    EXPECT_FALSE(ui.visible(list_panel, REVIEW_CLEAR));
    EXPECT_FALSE(ui.visible(list_panel, REVIEW_CLEAR_ALL));
    EXPECT_FALSE(ui.visible(list_panel, REVIEW_DEACTIVATE));
    EXPECT_FALSE(ui.visible(list_panel, REVIEW_PARETO));
    // The alarms' runs are ETCH A runs, so process 3 becomes current.
    EXPECT_EQ(recipe_num, 3);
}

// The alarm display popup's close box and Esc leave it without a review and free the rest of the program.
TEST_F(AlarmReview, AlarmDisplayPopupClosesByItsCloseBoxAndEsc)
{
    for (bool by_esc : {false, true}) {
        ASSERT_EQ(a_display(-1, MENUBAR_ALARMS_ALARM_LIST, EVENT_COMMIT, nullptr, 0, 0), 0);
        int popup = ui.find_panel("APOP");
        ASSERT_GT(popup, 0);
        EXPECT_TRUE(by_esc ? ui.key(popup, VAL_ESC_VKEY) : ui.close(popup));
        EXPECT_FALSE(ui.panel_exists(popup)) << (by_esc ? "Esc" : "close box");
        EXPECT_EQ(ui.modal_panel(), 0);
        EXPECT_LE(list_panel, 0);
    }
}

TEST_F(AlarmReview, ListHoldsWhatExistsAndRefusesWhenEmpty)
{
    // Pre-answers the message that the empty table brings up.
    ui.answer(1);
    from_popup(20, APOP_LIST);
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].text, "No alarms have occured.");
    EXPECT_EQ(list_panel, -1);
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    for (int w = 1; w <= 7; ++w) alarm(10, w, 3, 0, 1, 0, 0);
    from_popup(20, APOP_LIST);
    // Seven alarms at two lines each.
    EXPECT_EQ(ui.plain_items(list_panel, REVIEW_ALARMS).size(), 14u);
    // Asking for fewer lists the newest only.
    from_popup(2, APOP_LIST);
    auto items = ui.plain_items(list_panel, REVIEW_ALARMS);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], " ETCH A, LOT-10, #7");
    EXPECT_EQ(items[2], " ETCH A, LOT-10, #6");
}

TEST_F(AlarmReview, CancelDuringALongLoad)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    // The sixty alarms alternate between rule 0 and rule 1, so the Pareto has two kinds to load.
    for (int w = 1; w <= 60; ++w) alarm(10, w, 3, 0, 1, 0, w % 2);
    // The Pareto load is given up without a message; the list keeps the lines read.
    ui.after_pumps(3, [this] {
        int wait = ui.find_panel("WAIT");
        ASSERT_GT(wait, 0);
        SetCtrlVal(wait, WAIT_CANCEL, 1);
    });
    from_popup(60, APOP_PARETO);
    EXPECT_EQ(list_panel, -1);
    EXPECT_TRUE(ui.popups().empty());
    // The list load is interrupted after five pumps by setting control 3 of the wait panel. The
    // window still opens with the lines read by then: more than none and fewer than the full 120.
    ui.after_pumps(5, [this] { SetCtrlVal(ui.find_panel("WAIT"), 3, 1); });
    from_popup(60, APOP_LIST);
    ASSERT_GT(list_panel, 0);
    auto n = ui.plain_items(list_panel, REVIEW_ALARMS).size();
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 120u);
    // The wait panel is gone once either load ends.
    EXPECT_EQ(ui.find_panel("WAIT"), 0);
}

TEST_F(AlarmReview, ParetoGroupsKindsAndDrawsBars)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    run_row(11, "O'NEIL", "LOT-11", "2026/03/02", "09:30:00");
    // Four alarms on chart 3/0/1/0 split into two kinds by process: three from ETCH A and one from
    // O'NEIL.
    alarm(10, 1, 3, 0, 1, 0, 0);
    alarm(10, 2, 3, 0, 1, 0, 0);
    alarm(11, 1, 3, 0, 1, 0, 0);  // same chart, other process: another kind
    alarm(10, 3, 3, 0, 1, 0, 0);
    alarm(10, 4, 9, 2, 0, 0, 0);  // a type the window does not know
    from_popup(20, APOP_PARETO);
    ASSERT_GT(list_panel, 0);
    EXPECT_EQ(ui.title(list_panel), "Alarm Pareto");
    const std::vector<std::string> expected = {
        "13 ETCH A,Rule 1a A3 Mean",
        "21 O'NEIL,Rule 1a A3 Mean",
        "Unknown alarm",
    };
    EXPECT_EQ(ui.plain_items(list_panel, REVIEW_ALARMS), expected);
    auto items = ui.items(list_panel, REVIEW_ALARMS);
    EXPECT_EQ(items[0].label, "1\033p35l3\033p75l ETCH A,Rule 1a A3 Mean");
    auto plots = ui.plots(list_panel, REVIEW_PARETO);
    ASSERT_EQ(plots.size(), 1u);
    // One bar per entry, at x 1, 2 and 3, with heights 3, 1 and 1.
    EXPECT_EQ(plots[0].x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(plots[0].y, (std::vector<double>{3, 1, 1}));
    int xmode, ymode;
    double xmin, xmax, ymin, ymax;
    GetAxisRange(list_panel, REVIEW_PARETO, &xmode, &xmin, &xmax, &ymode, &ymin, &ymax);
    // Both axes run one past the data: 3 bars give an x maximum of 4, and the tallest bar of 3
    // gives a y maximum of 4.
    EXPECT_EQ(xmax, 4);
    EXPECT_EQ(ymax, 4);
    // "Unknown alarm" stands for no chart: the tree button dims and the buttons act on nothing.
    ASSERT_TRUE(ui.select(list_panel, REVIEW_ALARMS, 2));
    EXPECT_EQ(selected_alarm_code, -1);
    EXPECT_TRUE(ui.dimmed(list_panel, REVIEW_TREE));
    // The double click and View are handled but show and deactivate nothing.
    EXPECT_TRUE(ui.double_click(list_panel, REVIEW_ALARMS, 10, 10));
    EXPECT_TRUE(ui.press(list_panel, REVIEW_VIEW));
    EXPECT_TRUE(charts.deactivated.empty());
}

TEST_F(AlarmReview, SelectionReadsTheChartsDecisionTree)
{
    run_row(10, "O'NEIL", "LOT-10", "2026/03/01", "08:00:00");
    alarm(10, 1, 3, 0, 1, 0, 1);
    alarm(10, 2, 4, 0, 1, 0, 0);
    // Only chart 3/0/1/0 has a record, so the channel 4 entry has no tree.
    charts.charts[{3, 0, 1, 0}] = {3, 0, "tree_0  tree_1", "Call the engineer   "};
    std::vector<std::string> popups;
    vtest::amend_testing_seams([&](TestingSeams& s) {
        // Records each popup request as "channel type subtype step rule".
        s.spc_error_popup = [&](int ch, int type, int sub, int step, int rule) {
            popups.push_back(vsys::strprintf("%d %d %d %d %d", ch, type, sub, step, rule));
        };
    });
    from_popup(20, APOP_PARETO);
    ASSERT_GT(list_panel, 0);
    // Entry 0 is channel 4 (newest first): no tree.
    EXPECT_TRUE(ui.dimmed(list_panel, REVIEW_TREE));
    ASSERT_TRUE(ui.select(list_panel, REVIEW_ALARMS, 1));
    EXPECT_EQ(selected_alarm_code, chart_code(3, 0, 1, 0, 1));
    EXPECT_FALSE(ui.dimmed(list_panel, REVIEW_TREE));
    EXPECT_EQ(recipe_num, 4);  // the process named with a quote was found
    // A double click on the scroll bar does nothing; inside the list it shows the popup.
    int width = ui.attribute(list_panel, REVIEW_ALARMS, ATTR_WIDTH);
    // Ten pixels from the right edge is on the scroll bar; twenty from the left is inside the
    // list.
    ui.double_click(list_panel, REVIEW_ALARMS, width - 10, 5);
    EXPECT_TRUE(popups.empty());
    ui.double_click(list_panel, REVIEW_ALARMS, 20, 5);
    // The popup is for the selected entry: channel 3, type 0, subtype 1, step 0, rule 1.
    EXPECT_EQ(popups, (std::vector<std::string>{"3 0 1 0 1"}));
}

TEST_F(AlarmReview, ActiveAlarmFormForOneKind)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    for (int w = 1; w <= 3; ++w) alarm(10, w, 3, 0, 1, 0, 0);
    // Its last argument marks it cleared, so only the three uncleared alarms are counted.
    alarm(10, 9, 3, 0, 1, 0, 1, 1);  // cleared: not reviewed
    charts.charts[{3, 0, 1, 0}] = {3, 0, "", "Check the chamber   "};
    review_uncleared();
    ASSERT_GT(list_panel, 0);
    EXPECT_EQ(ui.title(list_panel), "Active Alarm");
    EXPECT_EQ(ui.text(list_panel, REVIEW_PROCESS), "ETCH A Alarm");
    EXPECT_EQ(ui.text(list_panel, REVIEW_WHAT), "Chart 3/0/1/0 was found to be out of control because 1 point was > the target + 3 sigma.");
    EXPECT_EQ(ui.text(list_panel, REVIEW_WHEN), "This error occured 3 times.");
    // The chart record's trailing spaces are trimmed from the popup text.
    EXPECT_EQ(ui.text(list_panel, REVIEW_POPUP_TEXT), "Check the chamber");
    EXPECT_FALSE(ui.visible(list_panel, REVIEW_ALARMS));
    EXPECT_TRUE(ui.visible(list_panel, REVIEW_CLEAR));
    // Clearing the kind clears its rows and the status follows the table.
    ASSERT_TRUE(ui.press(list_panel, REVIEW_CLEAR));
    // All four rows read cleared, the one already cleared included.
    EXPECT_EQ(rows("SELECT CLEARED FROM OOC_ALRM"), "1;1;1;1");
    EXPECT_EQ(status_color, STATUS_WHITE);
    // With nothing left to clear, Clear All is dimmed.
    EXPECT_TRUE(ui.dimmed(list_panel, REVIEW_CLEAR_ALL));
}

TEST_F(AlarmReview, ClearingOneKindOfSeveralKeepsTheColourYellow)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    run_row(11, "O'NEIL", "LOT-11", "2026/03/02", "08:00:00");
    alarm(10, 1, 3, 0, 1, 0, 0);
    alarm(11, 1, 3, 0, 1, 0, 0);
    alarm(11, 2, 3, 0, 1, 0, 0);
    review_uncleared();
    ASSERT_GT(list_panel, 0);
    // Two kinds of uncleared alarm open the Pareto form instead of the one-kind form.
    EXPECT_EQ(ui.title(list_panel), "Active Alarm Pareto");
    ASSERT_EQ(ui.plain_items(list_panel, REVIEW_ALARMS).size(), 2u);
    // Entry 0 is the O'NEIL kind (2 alarms): only its rows are cleared.
    ASSERT_TRUE(ui.press(list_panel, REVIEW_CLEAR));
    // Run 10's single alarm stays uncleared.
    EXPECT_EQ(rows("SELECT RUN, CLEARED FROM OOC_ALRM"), "10|0;11|1;11|1");
    EXPECT_EQ(status_color, STATUS_YELLOW);
    EXPECT_EQ(ui.plain_items(list_panel, REVIEW_ALARMS).size(), 1u);
    // The bars follow the list: one bar is left, the ETCH A kind's.
    auto plots = ui.plots(list_panel, REVIEW_PARETO);
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].x, (std::vector<double>{1}));
    EXPECT_EQ(plots[0].y, (std::vector<double>{1}));
    // The remaining kind is the last one: clearing it turns the status white.
    ASSERT_TRUE(ui.select(list_panel, REVIEW_ALARMS, 0));
    ASSERT_TRUE(ui.press(list_panel, REVIEW_CLEAR));
    EXPECT_EQ(rows("SELECT CLEARED FROM OOC_ALRM"), "1;1;1");
    EXPECT_EQ(status_color, STATUS_WHITE);
    // No kinds are left, so no bars are drawn.
    EXPECT_TRUE(ui.plots(list_panel, REVIEW_PARETO).empty());
}

TEST_F(AlarmReview, ClearAllAndNoAlarmsLeft)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    alarm(10, 1, 3, 0, 1, 0, 0);
    alarm(10, 2, 4, 0, 2, 0, 1);
    // A real-time panel holding an alarm line stands in for the program's own, so Clear All can be
    // seen to empty its list.
    realtime_panel = NewPanel(0, "Real-time", 0, 0, 200, 300);
    ttest::make_ctrl(realtime_panel, CTRL_LIST_BOX, REALTIME_ALARMS);
    InsertListItem(realtime_panel, REALTIME_ALARMS, -1, "an alarm line", 0);
    review_uncleared();
    ASSERT_GT(list_panel, 0);
    ASSERT_TRUE(ui.press(list_panel, REVIEW_CLEAR_ALL));
    EXPECT_TRUE(ui.plain_items(realtime_panel, REALTIME_ALARMS).empty());
    DiscardPanel(realtime_panel);
    realtime_panel = -1;
    EXPECT_EQ(rows("SELECT CLEARED FROM OOC_ALRM"), "1;1");
    EXPECT_TRUE(ui.plain_items(list_panel, REVIEW_ALARMS).empty());
    EXPECT_EQ(status_color, STATUS_WHITE);
    // A later review finds nothing: no window, no message, the status stays white.
    status_color = STATUS_YELLOW;
    // With nothing uncleared, the review opens nothing and sets the status white, whatever it was
    // before.
    review_uncleared();
    EXPECT_EQ(list_panel, -1);
    EXPECT_EQ(status_color, STATUS_WHITE);
}

// A review whose count cannot be taken does not call the alarms cleared: the alarm table decides.
TEST_F(AlarmReview, AFailedCountTurnsTheStatusWhiteOnlyWhenNoAlarmIsUncleared)
{
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    alarm(10, 1, 3, 0, 1, 0, 0);
    // Without ENDP_DAT.DBF the count fails. No window opens, and since an alarm is still uncleared
    // the status stays yellow.
    ASSERT_TRUE(std::filesystem::remove(dir.file("ENDP_DAT.DBF")));  // the count's endpoint half cannot run
    review_uncleared();
    EXPECT_EQ(list_panel, -1);
    EXPECT_EQ(status_color, STATUS_YELLOW);
    // With every alarm cleared, the same failing review turns the status white and still shows no
    // message.
    ASSERT_EQ(vtest::run(hdbc, "UPDATE OOC_ALRM SET CLEARED = 1"), 0);
    review_uncleared();
    EXPECT_EQ(status_color, STATUS_WHITE);
    EXPECT_TRUE(ui.popups().empty());
}

TEST_F(AlarmReview, MessagesWhenNothingOrOneCategory)
{
    ui.answer(1);
    // No alarms at all gives one message, pre-answered by ui.answer.
    from_popup(5, APOP_PARETO);
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].text, "No alarms have occured.");
    run_row(10, "ETCH A", "LOT-10", "2026/03/01", "08:00:00");
    // Two alarms on the same chart, run and process make a single category, too few for a Pareto.
    alarm(10, 1, 3, 0, 1, 0, 0);
    alarm(10, 2, 3, 0, 1, 0, 0);
    ui.answer(1);
    from_popup(5, APOP_PARETO);
    ASSERT_EQ(ui.popups().size(), 2u);
    EXPECT_EQ(ui.popups()[1].text,
              "\n\n\nVantrel Pareto Chart is not available because there is only one alarm category.\n\n\n\n\n");
    EXPECT_EQ(list_panel, -1);
}

TEST_F(AlarmReview, ViewChartSelectsTheTraces)
{
    // Twelve ETCH A runs with traces LOT-01 to LOT-12, a minute apart; the alarms are on run 12.
    for (int r = 1; r <= 12; ++r)
        run_row(r, "ETCH A", vsys::strprintf("LOT-%02d", r).c_str(), "2026/03/01",
                vsys::strprintf("08:%02d:00", r).c_str());
    alarm(12, 1, 3, 0, 1, 0, 0);
    alarm(12, 2, 4, 0, 1, 0, 0);
    int shown = 0;
    ChartRecord chart;
    BatchSelection batches;
    vtest::amend_testing_seams([&](TestingSeams& s) {
        s.display_new_chart = [&](const ChartRecord& c, const BatchSelection& b) {
            chart = c;
            batches = b;
            ++shown;
        };
    });
    // The current run is the recording's: looking up the alarm's trace leaves it alone.
    run_num = 40;
    review_uncleared();
    ASSERT_GT(list_panel, 0);
    // Entry 0 is the channel 4 alarm, since wafer 2 is the newer.
    ASSERT_TRUE(ui.select(list_panel, REVIEW_ALARMS, 0));
    ASSERT_TRUE(ui.press(list_panel, REVIEW_VIEW));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(chart.channel, 4);
    EXPECT_EQ(chart.type, 0);
    EXPECT_EQ(chart.subtype, 1);
    EXPECT_EQ(run_num, 40);
    // Ten traces, newest first from the alarm's run: LOT-12 down to LOT-03, leaving out the two
    // oldest.
    ASSERT_EQ(batches.lots.size(), 10u);
    EXPECT_EQ(batches.lots[0], "LOT-12");
    EXPECT_EQ(batches.lots[1], "LOT-11");
    EXPECT_EQ(batches.lots[9], "LOT-03");
    EXPECT_EQ(batches.recipes, (std::vector<std::string>{"ETCH A"}));
    // Only lots and recipe are selected; no wafers or systems.
    EXPECT_TRUE(batches.wafers.empty());
    EXPECT_TRUE(batches.systems.empty());
}

TEST_F(AlarmReview, CloseRestoresTheCurrentProcess)
{
    run_row(10, "O'NEIL", "LOT-10", "2026/03/01", "08:00:00");
    alarm(10, 1, 3, 0, 1, 0, 0);
    alarm(10, 2, 4, 0, 1, 0, 0);
    // Process 3 is current before the review.
    char current[33] = "3";
    get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, current);
    review_uncleared();
    // The review switches to the O'NEIL alarm's process, 4.
    EXPECT_EQ(recipe_num, 4);
    ASSERT_TRUE(ui.press(list_panel, REVIEW_CLOSE));
    EXPECT_EQ(list_panel, -1);
    EXPECT_EQ(recipe_num, 3);
}

}  // namespace

namespace {

TEST(AlarmPanels, AlarmWindowFileLoadsWithTheProgramsCallbacks)
{
    // Starts from an empty registry, so only the program's own two callback sets can satisfy the
    // panel files.
    vui::clear_callback_registry();
    vui::register_callbacks(core_callbacks());
    vui::register_callbacks(testing_callbacks());
    auto result = vui::check_panel_file(vtest::bin_dir() + "/panels/alarms.uir");
    EXPECT_TRUE(result) << result.error;
    // The alarm display popup now finds its button callback too.
    auto popup = vui::check_panel_file(vtest::bin_dir() + "/panels/apop.uir");
    EXPECT_TRUE(popup) << popup.error;
    // Empties the registry again so later tests start without these callbacks.
    vui::clear_callback_registry();
}

}  // namespace
