// The chart list, its dialogs, popups and trees, the slideshow and rule alarms, driven as a user on the wired program.
#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/long_command.h"
#include "core/module_services.h"
#include "core/panel_framework.h"
#include "panels/alarms.h"
#include "panels/apop.h"
#include "panels/compare.h"
#include "panels/s_chart.h"
#include "panels/spc_list.h"
#include "panels/wafers.h"
#include "panels/x_hist.h"
#include "platform/sys/fault_plan.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "programs/wiring.h"
#include "spc/batch_dialog.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_data.h"
#include "spc/chart_list.h"
#include "spc/chart_window.h"
#include "spc/compare_window.h"
#include "spc/decision_tree.h"
#include "spc/limit_table.h"
#include "spc/ooc_alarms.h"
#include "spc/rule_dialogs.h"
#include "spc/slideshow.h"
#include "testing/chart_code.h"
#include "platform/sql/dbf_table.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/file_op_name.h"
#include "tests/support/spoiled_table.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Prefix that the chart list puts in front of the label of a chart that has a catalogue row. The
// tests compare labels against it by plain concatenation, or with rfind at position 0.
constexpr const char* kRed = "\033fgFF0000";

// One control found by controls_of: its id on the panel and its label text. control_labelled
// matches that label exactly, trailing spaces included.
struct Ctrl {
    int id = 0;
    std::string label;
};

// The controls of one style of a panel built in code, in creation order.
std::vector<Ctrl> controls_of(int panel, int style)
{
    // Walks the panel's control chain from ATTR_PANEL_FIRST_CTRL through ATTR_NEXT_CTRL until a
    // non-positive id ends it. Positions in the result, such as boxes[k] below, therefore follow
    // creation order.
    std::vector<Ctrl> out;
    int c = 0;
    GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &c);
    while (c > 0) {
        int s = 0;
        GetCtrlAttribute(panel, c, ATTR_CTRL_STYLE, &s);
        std::string label;
        GetCtrlAttribute(panel, c, ATTR_LABEL_TEXT, &label);
        if (s == style) out.push_back({c, label});
        int next = 0;
        GetCtrlAttribute(panel, c, ATTR_NEXT_CTRL, &next);
        c = next;
    }
    return out;
}

// Returns the id of the first control of that style whose label is exactly the given text. A miss
// records a non-fatal failure and returns 0, so the test goes on instead of aborting.
int control_labelled(int panel, int style, const std::string& label)
{
    for (const Ctrl& c : controls_of(panel, style))
        if (c.label == label) return c.id;
    ADD_FAILURE() << "no control \"" << label << "\"";
    return 0;
}

// Fixture that wires the program and fills process 3 with channels, timers, limits and forty runs
// of OTHER_02 data. Tests then drive the list, dialogs and chart window through the simulated ui.
class ChartList : public acqtest::AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        // Stops when the base setup already failed fatally, so nothing is wired on top of a broken
        // acquisition fixture.
        if (HasFatalFailure()) return;
        wire_subsystems();
        // Creates OTHER_02, the statistics table that the forty INSERTs below fill for channel 2.
        ASSERT_EQ(create_other_table(&hdbc, 2), 0);
        // Channel 2 and 3 statistics, channel 5 a step channel of two steps, timers 1 and 4; channel 4 off.
        channels = 5;
        // Bit 0x10 is channel 5 and channel 4's bit is left clear, which matches the channel list
        // in the comment above.
        VantrelChannelStatusBits = 0x2 | 0x4 | 0x10;
        // Clears every type so no channel keeps a type from an earlier test; the loop writes
        // indices 0 through 32.
        for (int c = 0; c <= 32; ++c) channel_type[c] = 0;
        channel_type[5] = 1;
        // Only timer 1 is given a name below, so timer 4 is listed as "T4 (Timer)".
        timer_status_bit = 0x1 | 0x8;
        // Two steps give channel 5 items for steps 1 and 2: twelve items with the six step
        // results.
        get_put_number(SETUP_STEP_COUNT, 5, NUMB_WRITE, 2.0);
        char name[33] = "CH5";
        get_put_char(hdbc, TAG_CHANNEL_NAME, 5, TAGS_WRITE, name);
        std::snprintf(name, sizeof name, "%s", "GAS");
        get_put_char(hdbc, TAG_TIMER_NAME, 1, TAGS_WRITE, name);
        // A sigma-vector upper limit for channel 3 makes its "TC Sigma Vector" item appear. The
        // first test shows that a limit exactly at the floor is not enough.
        limits(4, 0, 3, 0, 0.0, 0.0, 2.0);
        // Forty one-wafer runs, all of recipe ETCH, supply the chart views, which later expect 40
        // points and a single recipe restriction.
        for (int run = 1; run <= 40; ++run) {
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, "
                                                       "SYSTEM_ID, SAV_DATE, SAV_TIME) VALUES (%d, 1, 'ETCH', 'LOT%d', "
                                                       "'TOOL_A', '2026/02/03', '04:05:06')",
                                                       run, run)),
                      0);
            // Values spread at most 0.05 around 10: run 1 gives (37 % 11 - 5) * 0.01 = (4 - 5) *
            // 0.01, so 9.99. Run 30 stands out at 20.0.
            const double value = run == 30 ? 20.0 : 10.0 + ((run * 37) % 11 - 5) * 0.01;
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_02 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, "
                                                       "%.9f)",
                                                       run, value)),
                      0);
        }
        update_menu();
    }
    void TearDown() override
    {
        // Discards the list and the chart window if a test left them open, then sets both handles
        // to -1, the value the tests read as closed.
        for (int* h : {&spc_panel, &spc_chart_selections})
            if (*h > 0) DiscardPanel(*h);
        spc_panel = spc_chart_selections = -1;
        // Tests write into shown_chart() directly, so it is cleared here before the base teardown.
        forget_shown_chart();
        AcqTest::TearDown();
    }
    void limits(int type, int sub, int channel, int step, double lcl, double target, double ucl)
    {
        // The order is LCL, target, UCL, the same order in which step_specs reads limits back into
        // stored[0..2].
        double l[3] = {lcl, target, ucl};
        step_specs(LIMITS_WRITE, static_cast<short>(type), static_cast<short>(sub), static_cast<short>(channel),
                   static_cast<short>(step), l);
    }
    void store_row(int channel, int type, int sub, int step, int rules, short limits_mode, const char* trees,
                   const char* text)
    {
        short ch = static_cast<short>(channel), t = static_cast<short>(type), s = static_cast<short>(sub),
              i = static_cast<short>(step);
        // Every row this helper writes has 300 points, pager 5 and halt 1, which is why such rows
        // read back as "300|5|...|1".
        int points = 300, pager = 5, halt = 1;
        // Fixed buffers for the tree and text fields; snprintf truncates longer input rather than
        // writing past them.
        char tr[105] = "", tx[255] = "";
        std::snprintf(tr, sizeof tr, "%s", trees);
        std::snprintf(tx, sizeof tx, "%s", text);
        chart_preferences(CHART_WRITE, &ch, &t, &s, &i, &points, &pager, &rules, &limits_mode, tr, tx, &halt);
    }
    std::string row_of(int channel, int type, int sub, int step)
    {
        // Returns the seven columns joined by vtest::flat, e.g. "300|0|3|0|eMpTy tExT|eMpTy
        // tExT|0", or an empty string when no row matches. RTRIM drops the padding of the
        // fixed-width text columns.
        return rows(vsys::strprintf("SELECT POINTS, PAGER, RULES, LIMITS, RTRIM(D_TREE), RTRIM(P_TEXT), HALT FROM "
                                    "0003ACTC WHERE CHANNEL = %d AND CHART_TYPE = %d AND DATA_PARAM = %d AND D_INDEX = %d",
                                    channel, type, sub, step));
    }
    std::string rows(const std::string& sql) { return vtest::flat(vtest::query(hdbc, sql).rows); }
    void open_list()
    {
        ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
        ASSERT_GT(spc_chart_selections, 0);
    }
    int index_of(int code)
    {
        // Matches either sign, because the list builds a chart without a catalogue row as its
        // negated code and one with a row as its positive code.
        const auto items = ui.items(spc_chart_selections, SPC_LIST_CHARTS);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const int v = static_cast<int>(items[i].value.as_int());
            if (v == code || v == -code) return static_cast<int>(i);
        }
        // A code that is not listed reports a non-fatal failure and returns -1.
        ADD_FAILURE() << "no item of code " << code;
        return -1;
    }
    std::string label_of(int code) { return ui.items(spc_chart_selections, SPC_LIST_CHARTS)[index_of(code)].label; }
    int value_of(int code)
    {
        return static_cast<int>(ui.items(spc_chart_selections, SPC_LIST_CHARTS)[index_of(code)].value.as_int());
    }
    // Selects the item first, then double-clicks at x 30, inside the list's width. A click at or
    // beyond the width is ignored, as one test checks.
    void double_click_item(int code)
    {
        ASSERT_TRUE(ui.select(spc_chart_selections, SPC_LIST_CHARTS, index_of(code)));
        ASSERT_TRUE(ui.double_click(spc_chart_selections, SPC_LIST_CHARTS, 30, 5));
    }
    // Views CH2 Mean from the list through the batch selection.
    void view_mean_chart()
    {
        // Opens the list only when it is not already open, so a test can view charts more than
        // once.
        if (spc_chart_selections <= 0) open_list();
        ASSERT_TRUE(ui.select(spc_chart_selections, SPC_LIST_CHARTS, index_of(chart_code(2, 0, 1, 0))));
        ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_VIEW));
        // View raises the WAFERS batch selection; its OK opens the chart window into spc_panel.
        const int selection = ui.find_panel("WAFERS");
        ASSERT_GT(selection, 0);
        ASSERT_TRUE(ui.press(selection, WAFERS_OK));
        ASSERT_GT(spc_panel, 0);
    }
    vtest::SimulatedClock clock;
};

TEST_F(ChartList, ListsTheFourGroupsInOrderWithCodesAndNames)
{
    char name[33] = "";
    limits(4, 0, 2, 0, 0.0, 0.0, 0.000001);  // exactly the floor: no sigma item
    limits(4, 0, 4, 0, 0.0, 0.0, 5.0);       // channel 4 is off: nothing at all
    // Channel 3 gets type 21 and the name TC; the expected values below list it with codes
    // -32110000 to -32140000.
    channel_type[3] = 21;
    std::snprintf(name, sizeof name, "%s", "TC");
    get_put_char(hdbc, TAG_CHANNEL_NAME, 3, TAGS_WRITE, name);
    open_list();
    EXPECT_EQ(ui.title(spc_chart_selections), "SPC Chart List");
    std::vector<std::string> labels;
    std::vector<int> values;
    for (const auto& item : ui.items(spc_chart_selections, SPC_LIST_CHARTS)) {
        labels.push_back(item.label);
        values.push_back(static_cast<int>(item.value.as_int()));
    }
    // Statistics channels come first, four items each in Mean, Standard Deviation, Minimum,
    // Maximum order. Step results, sigma vectors and timers follow.
    std::vector<std::string> expected_labels = {"CH2 Mean", "CH2 Standard Deviation", "CH2 Minimum", "CH2 Maximum",
                                                "TC Mean",  "TC Standard Deviation",  "TC Minimum",  "TC Maximum"};
    std::vector<int> expected_values = {-20010000, -20020000, -20030000, -20040000,
                                        -32110000, -32120000, -32130000, -32140000};
    const std::pair<short, const char*> results[] = {
        {STEP_OVERSHOOT_AREA, "Overshoot Area"},         {STEP_UNDERSHOOT_AREA, "Undershoot Area"},
        {STEP_STABILITY_TIME, "Stability Time"},         {STEP_DECAY_CONSTANT, "Decay Constant"},
        {STEP_UNDERSHOOT_MINIMUM, "Undershoot Minimum"}, {STEP_OVERSHOOT_MAXIMUM, "Overshoot Maximum"}};
    // Steps form the outer loop: all six results for step 1, then all six for step 2, matching the
    // step count written in SetUp.
    for (int step = 1; step <= 2; ++step)
        for (const auto& [sub, metric] : results) {
            expected_labels.push_back(vsys::strprintf("CH5 %s Step %d", metric, step));
            // Every expected value is negative, since no chart here has a catalogue row.
            expected_values.push_back(-chart_code(5, METRIC_STEP, sub, step));
        }
    expected_labels.insert(expected_labels.end(), {"TC Sigma Vector", "GAS (Timer)", "T4 (Timer)"});
    expected_values.insert(expected_values.end(), {-30400000, -10500000, -40500000});
    EXPECT_EQ(labels, expected_labels);
    EXPECT_EQ(values, expected_values);
    // Index 8 is the first step item, right after the eight statistics items.
    EXPECT_EQ(values[8], -50100100);
    EXPECT_FALSE(chart_list_in_check_mode());
    // The ring offers the processes with the current one chosen.
    EXPECT_EQ(ui.ival(spc_chart_selections, SPC_LIST_PROCESS), 3);
}

TEST_F(ChartList, DoubleClickActivatesAndDeactivatesThroughTheCatalogue)
{
    // Mean limits on channel 2 let that chart be activated. Minimum has none and draws the notice
    // below.
    limits(0, 1, 2, 0, 4.0, 7.0, 10.0);
    store_row(2, 0, 2, 0, 3, 0, "", "");  // standard deviation already activated
    open_list();
    const int mean = chart_code(2, 0, 1, 0), deviation = chart_code(2, 0, 2, 0), minimum = chart_code(2, 0, 3, 0);
    EXPECT_EQ(label_of(deviation), std::string(kRed) + "CH2 Standard Deviation");
    // Built with a catalogue row, the item carries the positive code.
    EXPECT_EQ(value_of(deviation), deviation);

    double_click_item(mean);
    EXPECT_EQ(label_of(mean), std::string(kRed) + "CH2 Mean");
    EXPECT_EQ(value_of(mean), -mean);  // the value stays as built
    // The new row holds the defaults: 300 points, pager 0, rules 3, limits 0, empty tree and text
    // stored as the "eMpTy tExT" placeholder, and halt 0.
    EXPECT_EQ(row_of(2, 0, 1, 0), "300|0|3|0|eMpTy tExT|eMpTy tExT|0");

    // A second double click on an activated item deletes its row and drops the prefix.
    double_click_item(mean);
    EXPECT_EQ(label_of(mean), "CH2 Mean");
    EXPECT_EQ(row_of(2, 0, 1, 0), "");

    // Without control limits: the notice, and nothing changes.
    ui.answer(1);
    double_click_item(minimum);
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().title, "Notice");
    EXPECT_NE(ui.popups().back().text.find("Specification Limits have not been specified"), std::string::npos);
    EXPECT_EQ(label_of(minimum), "CH2 Minimum");
    EXPECT_EQ(row_of(2, 0, 3, 0), "");

    // A double click at or beyond the list's width does nothing.
    ASSERT_TRUE(ui.select(spc_chart_selections, SPC_LIST_CHARTS, index_of(mean)));
    const int width = ui.attribute(spc_chart_selections, SPC_LIST_CHARTS, ATTR_WIDTH);
    ASSERT_TRUE(ui.double_click(spc_chart_selections, SPC_LIST_CHARTS, width, 5));
    EXPECT_EQ(label_of(mean), "CH2 Mean");

    // Done compacts the catalogue and closes the list.
    ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_DONE));
    EXPECT_EQ(spc_chart_selections, -1);
    // Only the deviation row survives: channel 2, data parameter 2.
    EXPECT_EQ(rows("SELECT CHANNEL, DATA_PARAM FROM 0003ACTC"), "2|2");
}

TEST_F(ChartList, TheChartButtonsOfThePanelsOpenTheList)
{
    // Both panel callbacks are called directly with the same control id. Each opens the list, and
    // each way of closing must reset spc_chart_selections to -1 before the next pass.
    for (auto* button : {dual_spc_charts, spc_charts}) {
        // Neither callback looks at which button called it.
        ASSERT_EQ(button(parent_panel, COMPARE_CHARTS, EVENT_COMMIT, nullptr, 0, 0), 0);
        ASSERT_GT(spc_chart_selections, 0);
        EXPECT_TRUE(ui.panel_visible(spc_chart_selections));
        if (button == spc_charts) {
            ASSERT_TRUE(ui.key(spc_chart_selections, VAL_ESC_VKEY));  // Esc is Done
        } else {
            ASSERT_TRUE(ui.close(spc_chart_selections));  // so is the close box
        }
        EXPECT_EQ(spc_chart_selections, -1);
    }
    EXPECT_TRUE(ui.popups().empty());  // no part is reported missing any more
}

TEST_F(ChartList, AnotherProcessIsListedWithItsNamesAndDoneGivesTheCurrentOneBack)
{
    // Process 4 has only channel 1, named FLOW.
    char name[33] = "ASH";
    get_put_char(hdbc, CFG_PROCESS_NAME, 4, CONFIG_WRITE, name);
    char current[33] = "3";
    get_put_char(hdbc, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, current);
    // The SAVE_*_GROUP calls store the current bits for recipe_num, so process 4 is saved with
    // channel 1 and no timers. Process 3's settings are then restored and saved again.
    recipe_num = 4;
    const std::uint32_t bits = VantrelChannelStatusBits;
    const int timers = timer_status_bit;
    VantrelChannelStatusBits = 0x1;
    timer_status_bit = 0;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    get_put_number(0, 0, SAVE_TIMER_GROUP, 0.0);
    std::snprintf(name, sizeof name, "%s", "FLOW");
    get_put_char(hdbc, TAG_CHANNEL_NAME, 1, TAGS_WRITE, name);
    recipe_num = 3;
    VantrelChannelStatusBits = bits;
    timer_status_bit = timers;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    get_put_number(0, 0, SAVE_TIMER_GROUP, 0.0);

    open_list();
    // Picking 4 in the ring switches recipe_num and relists the charts under process 4's channel
    // names.
    ASSERT_TRUE(ui.set(spc_chart_selections, SPC_LIST_PROCESS, 4));
    EXPECT_EQ(recipe_num, 4);
    EXPECT_EQ(ui.plain_items(spc_chart_selections, SPC_LIST_CHARTS),
              (std::vector<std::string>{"FLOW Mean", "FLOW Standard Deviation", "FLOW Minimum", "FLOW Maximum"}));
    // Done switches back to process 3, with its channel bits, before closing.
    ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_DONE));
    EXPECT_EQ(recipe_num, 3);
    EXPECT_EQ(VantrelChannelStatusBits, bits);
}

TEST_F(ChartList, AProcessTheDefaultListingLeavesOutIsStillTheOneListed)
{
    // Process 2 is write-protected: the ring must still hold it, or the list would show another process.
    char name[33] = "FACTORY";
    get_put_char(hdbc, CFG_PROCESS_NAME, 2, CONFIG_WRITE, name);
    // Process 2 is the current process when the list opens.
    recipe_num = 2;
    open_list();
    EXPECT_EQ(ui.ival(spc_chart_selections, SPC_LIST_PROCESS), 2);
    EXPECT_EQ(recipe_num, 2);
    // The list's own process, the ring and recipe_num all agree on 2.
    EXPECT_EQ(chart_list_process(), 2);
}

TEST_F(ChartList, ComparisonModeNeedsBatchesAndShowsCheckBoxes)
{
    // An existing comparison panel puts the list into comparison mode, which needs batches before
    // it can open.
    compare_panel = NewPanel(parent_panel, "Comparison", 0, 0, 100, 100);
    ui.answer(1);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
    // Refused: the list stays closed and the notice names the missing batches.
    EXPECT_EQ(spc_chart_selections, -1);
    EXPECT_EQ(ui.popups().back().text,
              "Cannot select SPC charts until Process of Record (POR) and TEST batches have been defined.");

    // One wafer condition in the POR batch is enough.
    wafers_in_chart(compare_panel, COMPARE_POR, EVENT_COMMIT, nullptr, 0, 0);
    const int batch_dialog = ui.find_panel("WAFERS");
    ASSERT_GT(batch_dialog, 0);
    // Unticks item 0 and ticks item 1, leaving exactly one wafer condition in the POR batch.
    ASSERT_TRUE(ui.check(batch_dialog, WAFERS_WAFER_LIST, 0, false));
    ASSERT_TRUE(ui.check(batch_dialog, WAFERS_WAFER_LIST, 1, true));
    ASSERT_TRUE(ui.press(batch_dialog, WAFERS_OK));
    ASSERT_EQ(compared_batches().por.wafers.size(), 1u);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_SPC_CHART_LIST));
    ASSERT_GT(spc_chart_selections, 0);
    EXPECT_TRUE(chart_list_in_check_mode());
    // In check mode the items carry check boxes. Ticking one puts it into checked_charts with its
    // positive code, plain label and subtype.
    ASSERT_TRUE(ui.check(spc_chart_selections, SPC_LIST_CHARTS, index_of(chart_code(2, 0, 4, 0))));
    const auto ticked = checked_charts();
    ASSERT_EQ(ticked.size(), 1u);
    EXPECT_EQ(ticked[0].code, 20040000);
    EXPECT_EQ(ticked[0].label, "CH2 Maximum");
    EXPECT_EQ(ticked[0].subtype, 4);
    // Done hides the list and keeps its ticks for the comparison.
    ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_DONE));
    EXPECT_GT(spc_chart_selections, 0);
    EXPECT_FALSE(ui.panel_visible(spc_chart_selections));
    EXPECT_EQ(checked_charts().size(), 1u);
    // compare_panel was made here, so it is discarded here and its handle reset.
    DiscardPanel(compare_panel);
    compare_panel = -1;
}

TEST_F(ChartList, ViewOpensTheBatchSelectionForTheProcessAndTheChart)
{
    limits(1, 4, 5, 1, 0.0, 0.0, 0.0);
    view_mean_chart();
    // The window's batch holds one restriction, the ETCH recipe of the runs inserted in SetUp.
    EXPECT_EQ(window_batches().restrictions(), 1);
    EXPECT_EQ(window_batches().recipes, (std::vector<std::string>{"ETCH"}));
    // chart_code(2, 0, 1, 0) is 20010000, the code the window shows.
    EXPECT_EQ(ui.ival(spc_panel, SPC_CODE), 20010000);
    EXPECT_EQ(shown_chart().points, 40);
}

TEST_F(ChartList, RuleSelectionRewritesOnlyTheRules)
{
    // The row has rules 0x3, limits mode 1, two tree names and text, so the check below can show
    // that only RULES changes.
    store_row(2, 0, 1, 0, 0x3, 1, "TREE0   TREE1", "Check the MFC");
    view_mean_chart();
    ui.answer(1);  // the exclusion's FYI
    // Exclusion is switched on so that saving new rules can be seen to switch it off again.
    ASSERT_TRUE(ui.press(spc_panel, SPC_EXCLUDE));
    ASSERT_EQ(ui.ival(spc_panel, SPC_EXCLUDE), 1);
    ASSERT_TRUE(ui.press(spc_panel, SPC_RULES_BUTTON));
    const int dialog = ui.modal_panel();
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(ui.title(dialog), "SPC Rule Selection: CH2 Mean");
    const auto boxes = controls_of(dialog, CTRL_CHECK_BOX);
    // Thirteen rule boxes, one per rule bit from 0 to 12.
    ASSERT_EQ(boxes.size(), 13u);
    EXPECT_EQ(ui.text(dialog, controls_of(dialog, CTRL_TEXT_MSG).at(13).id), "Status");
    // Boxes 0 and 1 start ticked, from the stored rules 0x3.
    for (int k = 0; k < 13; ++k) EXPECT_EQ(ui.ival(dialog, boxes[static_cast<std::size_t>(k)].id), k < 2 ? 1 : 0);
    ASSERT_TRUE(ui.set(dialog, boxes[0].id, 0));
    ASSERT_TRUE(ui.set(dialog, boxes[2].id, 1));
    ASSERT_TRUE(ui.set(dialog, boxes[7].id, 1));
    ui.answer(1);  // rule breakers are taken back in
    // The label "Ok    " keeps its trailing spaces, since control_labelled compares exactly.
    ASSERT_TRUE(ui.press(dialog, control_labelled(dialog, CTRL_COMMAND_BUTTON, "Ok    ")));
    EXPECT_FALSE(ui.panel_exists(dialog));
    EXPECT_EQ(ui.ival(spc_panel, SPC_EXCLUDE), 0);
    EXPECT_EQ(ui.popups().back().text, "Rule breakers are now included in the \nmean and standard deviation calculations.");
    // Unticking box 0 and ticking boxes 2 and 7 leaves 2 + 4 + 128 = 134. That is the RULES value
    // stored below, while points, pager, limits, trees, text and halt keep their values.
    EXPECT_EQ(shown_chart().rules, (1 << 1) | (1 << 2) | (1 << 7));
    EXPECT_EQ(row_of(2, 0, 1, 0), "300|5|134|1|TREE0   TREE1|Check the MFC|1");

    // A chart without row opens with 1a and 1b; Cancel drops pending changes and stores nothing.
    ASSERT_TRUE(ui.press(spc_panel, SPC_CLOSE));
    // Deletes every catalogue row, so the second view finds the chart without one.
    vtest::run(hdbc, "DELETE FROM 0003ACTC");
    view_mean_chart();
    ASSERT_TRUE(ui.press(spc_panel, SPC_RULES_BUTTON));
    const int again = ui.modal_panel();
    const auto fresh = controls_of(again, CTRL_CHECK_BOX);
    // With no row, the dialog still opens with boxes 0 and 1 ticked.
    for (int k = 0; k < 13; ++k) EXPECT_EQ(ui.ival(again, fresh[static_cast<std::size_t>(k)].id), k < 2 ? 1 : 0);
    ASSERT_TRUE(ui.press(again, control_labelled(again, CTRL_COMMAND_BUTTON, "Cancel")));
    EXPECT_FALSE(ui.panel_exists(again));
    EXPECT_EQ(row_of(2, 0, 1, 0), "");
}

struct LimitCase {
    const char* name;
    int channel, type, sub, step;
};

TEST_F(ChartList, EditLimitsStoresTheLimitsForEveryChartTypeAndMarksTheListItem)
{
    open_list();
    // One chart of each kind: statistics, step, sigma vector (type 4) and timer. Only the sigma
    // vector hides the target and lower-limit fields.
    const LimitCase cases[] = {{"mean", 2, 0, 1, 0}, {"step overshoot area", 5, 1, 0, 2}, {"sigma vector", 3, 4, 0, 0},
                               {"timer", 4, 5, 0, 0}};
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // shown_chart is filled by hand and adjust_spec is called directly, with no chart window
        // open.
        shown_chart().process = recipe_num;
        shown_chart().channel = static_cast<short>(c.channel);
        shown_chart().type = static_cast<short>(c.type);
        shown_chart().subtype = static_cast<short>(c.sub);
        shown_chart().step = static_cast<short>(c.step);
        shown_chart().points = 300;
        shown_chart().data_mean = 10.0;
        shown_chart().data_stdev = 0.5;
        Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
        ASSERT_EQ(adjust_spec(-1, SPC_LIMITS_BUTTON, EVENT_COMMIT, nullptr, 0, 0), 0);  // as the window's Limits button
        const int dialog = ui.modal_panel();
        ASSERT_GT(dialog, 0);
        EXPECT_EQ(ui.title(dialog), "Edit Limits");
        const auto fields = controls_of(dialog, CTRL_NUMERIC);
        ASSERT_EQ(fields.size(), 3u);
        const int the_switch = controls_of(dialog, CTRL_BINARY_SWITCH).at(0).id;
        // The switch starts at 1, meaning natural limits.
        EXPECT_EQ(ui.ival(dialog, the_switch), 1);
        EXPECT_EQ(ui.visible(dialog, fields[1].id), c.type != 4);
        EXPECT_EQ(ui.visible(dialog, fields[2].id), c.type != 4);
        std::vector<std::string> readouts;
        for (const Ctrl& t : controls_of(dialog, CTRL_TEXT_MSG)) readouts.push_back(ui.text(dialog, t.id));
        // The readouts are mean ± 3 sigma to three decimals: 10.0 + 3 × 0.5 = 11.500 and 10.0 −
        // 1.5 = 8.500.
        EXPECT_EQ(readouts, (std::vector<std::string>{"Process Mean + 3 sigma", "11.500", "Process Mean", "10.000",
                                                      "Process Mean - 3 sigma", "8.500"}));
        ASSERT_TRUE(ui.set(dialog, fields[0].id, 12.0));
        EXPECT_EQ(ui.ival(dialog, the_switch), 0);  // a limit change chooses specification limits
        if (c.type != 4) {
            // Not centred: refused, and the target is put in the middle.
            ASSERT_TRUE(ui.set(dialog, fields[1].id, 6.0));
            ASSERT_TRUE(ui.set(dialog, fields[2].id, 4.0));
            ui.answer(1);
            ASSERT_TRUE(ui.press(dialog, control_labelled(dialog, CTRL_COMMAND_BUTTON, "OK")));
            ASSERT_TRUE(ui.panel_exists(dialog));
            EXPECT_EQ(ui.popups().back().text, "The Specification Limits must be centered about the Target and the "
                                               "Upper Limit must be greater than the Lower Limit.");
            EXPECT_DOUBLE_EQ(ui.dval(dialog, fields[1].id), 8.0);
        }
        // For the sigma vector this is the first OK, with only the upper limit set; for the others
        // it accepts the now centred limits.
        ASSERT_TRUE(ui.press(dialog, control_labelled(dialog, CTRL_COMMAND_BUTTON, "OK")));
        EXPECT_FALSE(ui.panel_exists(dialog));
        double stored[3] = {-1, -1, -1};
        // step_specs returns 1 when it finds stored limits, and fills stored in LCL, target, UCL
        // order.
        EXPECT_EQ(step_specs(LIMITS_READ, shown_chart().type, shown_chart().subtype, shown_chart().channel, shown_chart().step, stored), 1);
        EXPECT_DOUBLE_EQ(stored[2], 12.0);
        // The sigma vector keeps 0 in the two fields it hides.
        EXPECT_DOUBLE_EQ(stored[0], c.type == 4 ? 0.0 : 4.0);
        EXPECT_DOUBLE_EQ(stored[1], c.type == 4 ? 0.0 : 8.0);
        // A chart without row is stored with the defaults (the sigma vector's tree "s_vector").
        EXPECT_EQ(row_of(c.channel, c.type, c.sub, c.step),
                  c.type == 4 ? "300|0|1|0|s_vector|eMpTy tExT|0" : "300|0|3|0|eMpTy tExT|eMpTy tExT|0");
        const int code = chart_code(c.channel, c.type, c.sub, c.step);
        // Unlike the double click, storing limits here also turns the item's value into the
        // positive code.
        EXPECT_EQ(label_of(code).rfind(kRed, 0), 0u);
        EXPECT_EQ(value_of(code), code);
    }
}

TEST_F(ChartList, EditLimitsOutsideEditModeAndBackToNaturalLimits)
{
    // Limits 4, 7, 10 and a row with limits mode 0 make the chart use specification limits, so
    // rule_mean is the target 7.
    limits(0, 1, 2, 0, 4.0, 7.0, 10.0);
    store_row(2, 0, 1, 0, 3, 0, "T", "text");
    view_mean_chart();
    ASSERT_EQ(shown_chart().natural, 0);
    EXPECT_DOUBLE_EQ(shown_chart().rule_mean, 7.0);
    ASSERT_TRUE(ui.press(spc_panel, SPC_LIMITS_BUTTON));
    const int dialog = ui.modal_panel();
    const int ok = control_labelled(dialog, CTRL_COMMAND_BUTTON, "OK");
    Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
    ASSERT_TRUE(ui.press(dialog, ok));  // not in edit mode: nothing happens
    EXPECT_TRUE(ui.panel_exists(dialog));
    const int the_switch = controls_of(dialog, CTRL_BINARY_SWITCH).at(0).id;
    // With the switch turned to 1, the same OK closes the dialog and the chart changes to natural
    // limits.
    ASSERT_TRUE(ui.set(dialog, the_switch, 1));
    ASSERT_TRUE(ui.press(dialog, ok));
    EXPECT_FALSE(ui.panel_exists(dialog));
    EXPECT_EQ(shown_chart().natural, 1);
    EXPECT_DOUBLE_EQ(shown_chart().rule_mean, shown_chart().data_mean);
    // Only LIMITS changes, from 0 to 1; points, pager, rules, tree, text and halt stay as
    // store_row wrote them.
    EXPECT_EQ(row_of(2, 0, 1, 0), "300|5|3|1|T|text|1");
}

TEST_F(ChartList, CustomSelectionAddsAConditionToTheBatchSelection)
{
    open_list();
    ASSERT_TRUE(ui.select(spc_chart_selections, SPC_LIST_CHARTS, index_of(chart_code(2, 0, 1, 0))));
    ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_VIEW));
    const int selection = ui.find_panel("WAFERS");
    ASSERT_GT(selection, 0);
    ASSERT_TRUE(ui.press(selection, WAFERS_CUSTOM));
    const int dialog = ui.modal_panel();
    ASSERT_NE(dialog, selection);
    EXPECT_EQ(ui.title(dialog), "Custom Selection");
    const int ring = controls_of(dialog, CTRL_RING).at(0).id;
    const int number = controls_of(dialog, CTRL_NUMERIC).at(0).id;
    EXPECT_EQ(ui.plain_items(dialog, ring),
              (std::vector<std::string>{"Trigger Numbers < ", "Trigger Numbers = ", "Trigger Numbers > "}));
    // The trigger number starts at 11.
    EXPECT_EQ(ui.ival(dialog, number), 11);
    // The ring is moved to 1 and then to -1, so the final choice is "Trigger Numbers < ", stored
    // as the -1 in the condition {5, -1} below.
    ASSERT_TRUE(ui.set(dialog, ring, 1));
    ASSERT_TRUE(ui.set(dialog, ring, -1));
    ASSERT_TRUE(ui.set(dialog, number, 5));
    ASSERT_TRUE(ui.press(dialog, control_labelled(dialog, CTRL_COMMAND_BUTTON, "OK")));
    const auto items = ui.items(selection, WAFERS_WAFER_LIST);
    EXPECT_EQ(items.back().label, "Trigger Numbers < 5");
    // The new condition is appended ticked and the first item unticked, so the batch holds only
    // it.
    EXPECT_TRUE(items.back().checked);
    EXPECT_FALSE(items.front().checked);
    ASSERT_TRUE(ui.press(selection, WAFERS_OK));
    EXPECT_EQ(window_batches().wafers, (std::vector<WaferCondition>{{5, -1}}));
    EXPECT_EQ(shown_chart().points, 40);
}

TEST_F(ChartList, OutOfControlPopupOnItsOwnChart)
{
    // The operator text is padded with spaces, and the popup shows it trimmed.
    store_row(3, 0, 2, 0, 3, 0, "", "Call the engineer   ");
    view_mean_chart();
    const int rules_before = shown_chart().rules;
    ui.answer(1);
    // The arguments are channel, type, subtype, step and the broken rule's index, 2 here, which
    // the popup phrases with rule_sentence(2).
    spc_error_popup(3, 0, 2, 0, 2);
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().title, "Out of control data!!!");
    EXPECT_EQ(ui.popups().back().text, std::string("CH3 Std Dev was found to be out of control because ") +
                                           rule_sentence(2) + ".\n\nCall the engineer");
    ui.answer(1);
    spc_error_popup(2, 0, 3, 0, 0);  // no row: no operator text
    EXPECT_EQ(ui.popups().back().text,
              std::string("CH2 Minimum was found to be out of control because ") + rule_sentence(0) + ".\n\n");
    // The chart window keeps its own chart.
    EXPECT_EQ(shown_chart().channel, 2);
    EXPECT_EQ(shown_chart().subtype, 1);
    EXPECT_EQ(shown_chart().rules, rules_before);
}

TEST_F(ChartList, DecisionTreesOpenFromTheTreesFolderAndUnsafeNamesAreRefused)
{
    ASSERT_TRUE(vsys::make_directory(dir.file("TREES")));
    // The temporary ofstream is closed, flushing the text, at the end of the statement.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file("TREES/" + name)) << text;
    };
    write("ETCH1.TXT", "Check the gas line.\n");
    write("ETCH1.AVF", "viewer");
    write("s_vector.TXT", "sigma\n");
    // The tree field is read in eight-character slots: slot 0 is blank and slot 1 holds ETCH1, as
    // the calls with indices 0 and 1 show.
    store_row(2, 0, 1, 0, 3, 0, "        ETCH1   AB CD", "");
    spc_start_tree(2, 0, 1, 0, 1);
    ASSERT_EQ(ui.documents().size(), 1u);  // no viewer program: the text opens
    EXPECT_EQ(ui.documents().back(), dir.file("TREES/ETCH1.TXT"));
    // Once CLRVIEW.EXE exists in TREES, the same tree opens its .AVF file instead of the text.
    write("CLRVIEW.EXE", "");
    spc_start_tree(2, 0, 1, 0, 1);
    EXPECT_EQ(ui.documents().back(), dir.file("TREES/ETCH1.AVF"));
    spc_start_tree(2, 0, 1, 0, 2);  // "AB": no such tree
    spc_start_tree(2, 0, 1, 0, 0);  // blank field
    // Neither the unknown tree nor the blank slot opened a document.
    EXPECT_EQ(ui.documents().size(), 2u);
    spc_start_tree(3, 4, 0, 0, 0);  // a sigma-vector chart without row has "s_vector"
    EXPECT_EQ(ui.documents().back(), dir.file("TREES/s_vector.TXT"));
    EXPECT_EQ(decision_tree_name((std::string(96, 'x') + "LAST").c_str(), 12), "LAST");  // the last 8 of 104
    EXPECT_EQ(decision_tree_name("ETCH1", 1), "");  // shorter than the field's start
    // Names with a parent part, a separator or no text return an empty result and open nothing, so
    // the document count stays at 3.
    for (const char* bad : {"../ETCH1", "TREES/ETCH1", "..", "a\\b", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(launch_decision_tree(bad), "");
    }
    EXPECT_EQ(ui.documents().size(), 3u);
    // A program of its own runs with no arguments and no shell.
    const std::string marker = dir.file("ran.txt");
    // The script writes its argument count to the marker file, so a "0" means no arguments were
    // passed.
    write("FIX.EXE", "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
    // owner_all gives the owner execute permission, so the script can be started.
    std::filesystem::permissions(dir.file("TREES/FIX.EXE"), std::filesystem::perms::owner_all);
    EXPECT_EQ(launch_decision_tree("FIX"), dir.file("TREES/FIX.EXE"));
    // The program writes its line after creating the file: wait for the line, not for the file.
    auto written = [&] {
        std::error_code ec;
        return std::filesystem::file_size(marker, ec) > 0 && !ec;
    };
    // Generous: the bound only ends a failed test; a loaded machine may start the program late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!written() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(marker);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "0");
}

TEST_F(ChartList, AlarmWindowExplainsAndStartsTheTree)
{
    ASSERT_TRUE(vsys::make_directory(dir.file("TREES")));
    std::ofstream(dir.file("TREES/MFC.TXT")) << "Check the MFC.\n";
    // Rules 0x1FFF switch on all 13 rules, and sixteen spaces put MFC in slot 2 of the tree field.
    store_row(2, 0, 1, 0, 0x1FFF, 0, "                MFC", "Call process engineering");
    // One alarm row; the popup below shows that it names CH2 Mean and rule 2.
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM VALUES (30, 1, 2, 0, 1, 0, 2, 0)"), 0);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_ALARM_LIST));
    const int popup = ui.find_panel("APOP");
    ASSERT_GT(popup, 0);
    ASSERT_TRUE(ui.set(popup, APOP_COUNT, 10));
    ASSERT_TRUE(ui.press(popup, APOP_LIST));
    ASSERT_GT(list_panel, 0);
    ASSERT_TRUE(ui.select(list_panel, REVIEW_ALARMS, 0));
    ui.answer(1);
    // Double-clicking the selected alarm shows the same out-of-control popup as spc_error_popup,
    // with the row's operator text.
    ASSERT_TRUE(ui.double_click(list_panel, REVIEW_ALARMS, 20, 5));
    EXPECT_EQ(ui.popups().back().title, "Out of control data!!!");
    EXPECT_EQ(ui.popups().back().text, std::string("CH2 Mean was found to be out of control because ") +
                                           rule_sentence(2) + ".\n\nCall process engineering");
    // The Tree button is enabled for this alarm, and pressing it opens MFC.TXT as a document.
    ASSERT_FALSE(ui.dimmed(list_panel, REVIEW_TREE));
    ASSERT_TRUE(ui.press(list_panel, REVIEW_TREE));
    ASSERT_EQ(ui.documents().size(), 1u);
    EXPECT_EQ(ui.documents().back(), dir.file("TREES/MFC.TXT"));
}

// --- slideshow ---------------------------------------------------------------------------------------------

class Slideshow : public ChartList {
protected:
    // Adds OTHER_03 with 20 runs whose values are run % 4, so channel 3's Mean chart has points to
    // show.
    void SetUp() override
    {
        ChartList::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(create_other_table(&hdbc, 3), 0);
        for (int run = 1; run <= 20; ++run)
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_03 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, "
                                                       "%d)",
                                                       run, run % 4)),
                      0);
    }
    // seen holds codes read from the show's window by the pump callbacks, in the order the charts
    // appeared.
    std::vector<int> seen;
};

TEST_F(Slideshow, ShowsEveryCatalogueRowInOrderAndDropsChartsWithoutSeries)
{
    // Rows are stored with channel 3 first, yet the show presents 20010000 before 30010000.
    store_row(3, 0, 1, 0, 3, 1, "", "");
    store_row(2, 0, 1, 0, 3, 1, "", "");
    store_row(5, 1, 4, 1, 3, 1, "", "");  // a set point has no series
    bool dimmed_during = false;
    // At the second pump the first chart is up. The callback records whether the Charts menu and
    // the window's Rules and Limits buttons are dimmed while it shows.
    ui.after_pumps(2, [&] {
        dimmed_during = ui.menu_item(handle_menu, MENUBAR_CHARTS)->dimmed && ui.dimmed(spc_panel, SPC_RULES_BUTTON) && ui.dimmed(spc_panel, SPC_LIMITS_BUTTON);
        seen.push_back(ui.ival(spc_panel, SPC_CODE));
    });
    // By the 70th pump the second chart is showing.
    ui.after_pumps(70, [&] { seen.push_back(ui.ival(spc_panel, SPC_CODE)); });
    const double start = vsys::clock_seconds();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    // Real time spent inside the show must lie between 2 × kSlideSeconds and half a second more.
    const double took = vsys::clock_seconds() - start;
    EXPECT_TRUE(dimmed_during);
    EXPECT_EQ(seen, (std::vector<int>{20010000, 30010000}));
    EXPECT_GE(took, 2 * kSlideSeconds);  // two charts with points, the set point passed over at once
    EXPECT_LT(took, 2 * kSlideSeconds + 0.5);
    EXPECT_EQ(spc_panel, -1);
    EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_CHARTS)->dimmed);
    EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_FILE)->dimmed);
    // The set-point row is deleted from the catalogue, which leaves two rows.
    EXPECT_EQ(row_of(5, 1, 4, 1), "");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM 0003ACTC"), "2");
    EXPECT_FALSE(LongCommand::running());
}

TEST_F(Slideshow, StopEndsTheShowAfterTheCurrentChart)
{
    store_row(2, 0, 1, 0, 3, 1, "", "");
    store_row(3, 0, 1, 0, 3, 1, "", "");
    std::string off, on;
    // On the third pump, while the first chart shows, the callback reads the Close button's texts
    // and presses it. The show must then end without waiting for the next slide.
    ui.after_pumps(3, [&] {
        GetCtrlAttribute(spc_panel, SPC_CLOSE, ATTR_OFF_TEXT, &off);
        GetCtrlAttribute(spc_panel, SPC_CLOSE, ATTR_ON_TEXT, &on);
        seen.push_back(ui.ival(spc_panel, SPC_CODE));
        ASSERT_TRUE(ui.press(spc_panel, SPC_CLOSE));
    });
    const double start = vsys::clock_seconds();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    EXPECT_LT(vsys::clock_seconds() - start, 1.0);  // the second chart never came
    EXPECT_EQ(seen, (std::vector<int>{20010000}));
    // The button reads Stop during the show and Stopping... once pressed.
    EXPECT_EQ(off, "Stop");
    EXPECT_EQ(on, "Stopping...");
    EXPECT_EQ(spc_panel, -1);
    EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_CONFIGURE_SYSTEM_NAME)->dimmed);
}

// Start during the show closes the show's window (a start closes the windows of stored data); the show's end
// gives back its menu but for what acquisition dims until it stops.
TEST_F(Slideshow, AcquisitionStartedDuringTheShowKeepsItsItemsDimmed)
{
    store_row(2, 0, 1, 0, 3, 1, "", "");
    store_row(3, 0, 1, 0, 3, 1, "", "");
    trigger = 0;  // collect always: channel 1, the trigger's, is off here
    // Acquisition is started on the third pump, while the first chart shows.
    ui.after_pumps(3, [&] { start(); });
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    ASSERT_TRUE(acq().active);
    EXPECT_EQ(spc_panel, -1);
    // These items stay dimmed after the show ends because acquisition is still running, while File
    // and Configure themselves are enabled again.
    for (int item : {MENUBAR_CONFIGURE_ACQUISITION_RATE, MENUBAR_CONFIGURE_TRIGGERS, MENUBAR_CHARTS, MENUBAR_CONFIGURE_SYSTEM_NAME, MENUBAR_CONFIGURE_COLORS_LOAD_COLORS}) EXPECT_TRUE(ui.menu_item(handle_menu, item)->dimmed) << item;
    for (int item : {MENUBAR_FILE, MENUBAR_CONFIGURE}) EXPECT_FALSE(ui.menu_item(handle_menu, item)->dimmed) << item;
    // Stopping acquisition gives back every item the show left dimmed for it.
    stop();
    for (int item : {MENUBAR_CONFIGURE_ACQUISITION_RATE, MENUBAR_CONFIGURE_TRIGGERS, MENUBAR_CHARTS, MENUBAR_CONFIGURE_SYSTEM_NAME, MENUBAR_CONFIGURE_COLORS_LOAD_COLORS}) EXPECT_FALSE(ui.menu_item(handle_menu, item)->dimmed) << item;
}

TEST_F(Slideshow, AWindowReplacedDuringTheWaitEndsTheShowAndStays)
{
    store_row(2, 0, 1, 0, 3, 1, "", "");
    store_row(3, 0, 1, 0, 3, 1, "", "");
    open_list();
    int show_window = 0;
    // While the first chart shows, View for channel 3's Mean opens the batch selection; its OK on
    // the next pump replaces the show's window.
    ui.after_pumps(3, [&] {
        show_window = spc_panel;
        ASSERT_TRUE(ui.select(spc_chart_selections, SPC_LIST_CHARTS, index_of(chart_code(3, 0, 1, 0))));
        ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_VIEW));
    });
    ui.after_pumps(4, [&] { ASSERT_TRUE(ui.press(ui.find_panel("WAFERS"), WAFERS_OK)); });
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    ASSERT_GT(spc_panel, 0);
    // The new window replaces the show's window, which no longer exists. The show has ended and
    // left the new window open with its normal Close label and 20 points.
    EXPECT_NE(spc_panel, show_window);
    EXPECT_FALSE(ui.panel_exists(show_window));
    EXPECT_EQ(ui.ival(spc_panel, SPC_CODE), 30010000);
    EXPECT_EQ(shown_chart().points, 20);
    EXPECT_EQ(ui.label(spc_panel, SPC_CLOSE), "Close");
    EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_CHARTS)->dimmed);
}

TEST_F(Slideshow, AnEmptyCatalogueSaysSoAndASecondShowIsRefused)
{
    store_row(2, 0, 1, 0, 3, 1, "", "");
    // Writing a row and deleting it leaves the catalogue empty.
    ASSERT_EQ(vtest::run(hdbc, "DELETE FROM 0003ACTC"), 0);
    ui.answer(1);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().text, "No active charts to display.");
    EXPECT_EQ(spc_panel, -1);
    ASSERT_TRUE(ui.menu_item(handle_menu, MENUBAR_CONFIGURE_ACQUISITION_RATE).has_value());
    // The menu is given back after the notice.
    EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_CONFIGURE_ACQUISITION_RATE)->dimmed);

    store_row(2, 0, 1, 0, 3, 1, "", "");
    std::size_t before = 0;
    // A second start from inside the running show is refused with a popup that names the
    // Slideshow; ui.answer(1) queues the reply to it.
    ui.after_pumps(2, [&] {
        before = ui.popups().size();
        ui.answer(1);
        start_next(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW, nullptr, parent_panel);
    });
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    ASSERT_EQ(ui.popups().size(), before + 1);
    EXPECT_NE(ui.popups().back().text.find("Slideshow"), std::string::npos);
}

// Active charts none of which has data: the show says so in the status line, no popup.
TEST_F(Slideshow, ChartsWithoutDataSaySoInTheStatusLine)
{
    store_row(5, 1, 4, 1, 3, 1, "", "");  // a set point has no series
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
    EXPECT_TRUE(ui.popups().empty());
    // The notice goes to the status line instead of a popup.
    EXPECT_EQ(vui::status_line(), "None of the active charts has data to display.");
    EXPECT_EQ(spc_panel, -1);
}

// A catalogue that cannot be read (damaged, or held by another program) is told once in words that name it, and no
// chart is shown from part of it; nothing is written into it.
TEST_F(Slideshow, ACatalogueThatCannotBeReadIsToldAndShowsNoChart)
{
    store_row(2, 0, 1, 0, 3, 1, "", "");
    store_row(3, 0, 1, 0, 3, 1, "", "");
    for (vtest::Spoil how : {vtest::Spoil::damaged, vtest::Spoil::held}) {
        SCOPED_TRACE(vtest::spoil_name(how));
        // Damages or holds the catalogue file and records its bytes in seen for the check at the
        // end of the pass.
        vtest::SpoiledTable catalogue(dir.file("0003ACTC.DBF"), how);
        ASSERT_TRUE(catalogue.ok());
        // Reconnects so that the next read goes to the spoiled file.
        DBDisconnect(hdbc);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
        const std::size_t first = ui.popups().size();
        ui.answer(1);
        ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CHARTS_CHART_SLIDESHOW));
        // Exactly one Database Error popup per attempt, and its text names 0003ACTC.
        ASSERT_EQ(ui.popups().size(), first + 1);
        EXPECT_EQ(ui.popups().back().title, "Database Error");
        EXPECT_NE(ui.popups().back().text.find("0003ACTC"), std::string::npos) << ui.popups().back().text;
        EXPECT_EQ(spc_panel, -1);
        EXPECT_FALSE(ui.menu_item(handle_menu, MENUBAR_CHARTS)->dimmed);
        // The file's bytes are unchanged, so the show wrote nothing into it.
        EXPECT_EQ(vtest::file_bytes(dir.file("0003ACTC.DBF")), catalogue.seen);
    }
}

// --- rule alarms --------------------------------------------------------------------------------------------

struct AlarmCase {
    // One range case: the chart type, the rule bits, the first and last run of the range, and the
    // expected alarm rows.
    const char* name;
    int type;
    int rules;
    int first, last;
    const char* expected;  // RUN|WAFER|RULE rows
};

TEST_F(ChartList, RuleAlarmsForARangeOfRuns)
{
    // Newest first: runs 20..1; run 20 is far above, runs 13..5 lie beyond 2 sigma above the target.
    std::vector<double> values;
    // Values are newest first: run 20 is 40.0, runs 13 to 5 are 12.5 (2.5 sigma above the rule
    // mean 10 with sigma 1), and the rest are 9.0.
    for (int run = 20; run >= 1; --run) values.push_back(run == 20 ? 40.0 : run >= 5 && run <= 13 ? 12.5 : 9.0);
    // Rule bit n is recorded as RULE n: 0x4 gives 2, 0x80 gives 7, 0x200 gives 9.
    const AlarmCase cases[] = {
        {"statistics chart, 1a and 1b are the test's", 0, 0x3, 1, 20, ""},
        {"endpoint chart records 1a", 17, 0x3, 1, 20, "20|2|0"},
        {"a range without loaded runs", 17, 0x1FFF, 30, 40, ""},
        {"first end of the range included", 0, 0x4, 13, 14, "13|2|2"},
        {"last end of the range included", 0, 0x4, 4, 5, "5|2|2"},
        {"one point breaks 2a, 5a and 6a", 0, 0x4 | 0x80 | 0x200, 9, 9, "9|2|2;9|2|7;9|2|9"},
    };
    for (const AlarmCase& c : cases) {
        SCOPED_TRACE(c.name);
        vtest::run(hdbc, "DELETE FROM OOC_ALRM");
        // The chart is filled by hand, with runs and wafers newest first in parallel with values
        // and every wafer 2.
        shown_chart().values = values;
        shown_chart().runs.clear();
        shown_chart().wafers.clear();
        for (int run = 20; run >= 1; --run) {
            shown_chart().runs.push_back(run);
            shown_chart().wafers.push_back(2);
        }
        shown_chart().points = 20;
        shown_chart().channel = 2;
        shown_chart().type = static_cast<short>(c.type);
        shown_chart().subtype = 1;
        shown_chart().step = 0;
        shown_chart().rules = c.rules;
        shown_chart().rule_mean = 10.0;
        shown_chart().rule_stdev = 1.0;
        // The status starts white and must turn yellow exactly when a row is recorded.
        status_color = STATUS_WHITE;
        record_ooc_alarms(shown_chart(), c.first, c.last);
        EXPECT_EQ(rows("SELECT RUN, WAFER, RULE FROM OOC_ALRM ORDER BY RUN, RULE"), c.expected);
        EXPECT_EQ(status_color, std::string(c.expected).empty() ? STATUS_WHITE : STATUS_YELLOW);
        // Every recorded row carries the chart's channel, type, subtype and step, with CLEARED 0.
        if (*c.expected) {
            EXPECT_EQ(rows("SELECT DISTINCT CHANNEL, TYPE, SUB_TYPE, INDEX, CLEARED FROM OOC_ALRM"),
                      vsys::strprintf("2|%d|1|0|0", c.type));
        }
    }
    // A row that cannot be written is reported and recording goes on; the status turns yellow all the same.
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::seek, vsys::FileOp::flush}) {
        SCOPED_TRACE(vtest::file_op_name(op));
        vtest::run(hdbc, "DELETE FROM OOC_ALRM");
        status_color = STATUS_WHITE;
        // Rules 2 and 7 on run 9 give two rows. Finding the rule 7 row shows that recording went
        // on after the failed write.
        shown_chart().rules = 0x4 | 0x80;
        shown_chart().type = 0;
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        {
            // The plan applies only until the closing brace of this block.
            vsys::FaultPlanScope plan({op, 1, false, "OOC_ALRM"});
            record_ooc_alarms(shown_chart(), 9, 9);
        }
        ASSERT_EQ(ui.popups().size(), shown + 1);
        EXPECT_EQ(ui.popups().back().title, "Database Error");
        EXPECT_EQ(status_color, STATUS_YELLOW);
        EXPECT_EQ(rows("SELECT RULE FROM OOC_ALRM WHERE RULE = 7"), "7");
    }
    // Drops the hand-filled chart so teardown starts from a clean shown chart.
    forget_shown_chart();
}

TEST_F(ChartList, ExclusionNeedsTwoGoodPoints)
{
    // Every rule on over these points: each point breaks one, so nothing would be left.
    store_row(2, 0, 1, 0, 0x1FFF, 1, "", "");
    view_mean_chart();
    // At least points − 1 points break a rule, leaving fewer than two good ones.
    ASSERT_GE(rule_breakers, shown_chart().points - 1);
    const double mean = shown_chart().data_mean;
    ui.answer(1);
    ASSERT_TRUE(ui.press(spc_panel, SPC_EXCLUDE));
    EXPECT_EQ(ui.popups().back().text, "Less than 2 good points.  Cannot exclude rule breakers \nfrom the mean and "
                                       "standard deviation calculation.");
    EXPECT_EQ(ui.ival(spc_panel, SPC_EXCLUDE), 0);
    // The mean is unchanged and exclusion stays off.
    EXPECT_EQ(shown_chart().data_mean, mean);
}

// A drag of the chart's cursor asks about pending setup changes once, where it is let go; each later commit asks again.
TEST_F(ChartList, PendingChangesAreAskedWhereTheCursorIsLetGoNotAtEveryStepOfTheDrag)
{
    view_mean_chart();
    ASSERT_GE(shown_chart().points, 3);
    // Pending changes are set so that each commit of the cursor asks about them.
    Flags |= FLAG_PENDING_CHANGES;
    const std::size_t before = ui.popups().size();
    // The final false moves the cursor without letting go, so none of these drag steps asks.
    for (double x : {0.0, -1.0, -2.0}) ASSERT_TRUE(ui.move_cursor(spc_panel, SPC_CHART, 1, x, shown_chart().data_mean, false));
    EXPECT_EQ(ui.popups().size(), before);
    // answer_no queues a No for the question raised where the cursor is let go.
    ui.answer_no();
    ASSERT_TRUE(ui.move_cursor(spc_panel, SPC_CHART, 1, -2.0, shown_chart().data_mean));
    ASSERT_EQ(ui.popups().size(), before + 1);
    EXPECT_EQ(ui.popups().back().text, "Changes are pending.  Do you want to save changes?");
    // The point follows the cursor to -2 even though the answer was No.
    EXPECT_EQ(ui.ival(spc_panel, SPC_POINT), -2);
    ui.answer_no();
    ASSERT_TRUE(ui.move_cursor(spc_panel, SPC_CHART, 1, -1.0, shown_chart().data_mean));
    EXPECT_EQ(ui.popups().size(), before + 2);
    EXPECT_EQ(ui.ival(spc_panel, SPC_POINT), -1);
    // Clears the flag this test set.
    Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
}

}  // namespace
