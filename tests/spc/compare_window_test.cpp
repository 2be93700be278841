// The comparison window through the headless UI: opening it from the menu, the two batch dialogs, the confidence
// level, a comparison with PASS and FAIL blocks, Cancel midway, Print and Save, and an open chart window left as
// it was.
#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <numeric>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/schema.h"
#include "panels/compare.h"
#include "panels/pop.h"
#include "panels/s_chart.h"
#include "panels/spc_list.h"
#include "panels/wafers.h"
#include "panels/wait.h"
#include "panels/x_hist.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "programs/wiring.h"
#include "spc/chart_data.h"
#include "spc/chart_window.h"
#include "spc/compare_confidence.h"
#include "spc/compare_results.h"
#include "spc/compare_window.h"
#include "testing/chart_code.h"
#include "testing/window_menu.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/menu_path.h"
#include "tests/support/spoiled_table.h"

namespace {

// Menu item id that open_comparison and the tests pick on handle_menu; picking it with an empty
// run table shows a message instead of opening the window.
constexpr int kCompareItem = 85;
// Menu path that vtest::menu_path walks to find the id of the CH2 Mean chart item, so the tests
// can open a chart outside the comparison.
constexpr const char* kCh2Mean = "Charts/Static Channel Charts/CH2/Mean";

// Values of one batch: a small spread around a level, the same pattern in every batch.
double value_at(double level, int k) { return level + ((k * 37) % 11 - 5) * 0.01; }

// Mean and sample standard deviation of one batch, computed here independently so the expected
// result lines can be rebuilt with the same printf formats the window uses.
struct Stats {
    double mean = 0.0, sd = 0.0;
};
// Mean over all values and standard deviation with n - 1 in the divisor; the callers pass the
// 30-value batches from seed, so the divisor is 29.
Stats stats(const std::vector<double>& v)
{
    Stats s;
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double ss = 0.0;
    for (double x : v) ss += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(ss / static_cast<double>(v.size() - 1));
    return s;
}

// Reads the whole file byte for byte; a missing file and an empty file both come back as an empty
// string, which the empty-print test relies on.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixture on the acquisition test base: it wires the subsystems, seeds two batches on request, and
// offers helpers that drive the comparison window, its batch dialogs, the confidence dialog and
// the chart list as a user would, through the headless ui object.
class CompareWindowTest : public acqtest::AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        // A fatal failure in the base SetUp leaves no usable database or UI, so wiring and the
        // menu update are skipped.
        if (HasFatalFailure()) return;
        wire_subsystems();
        // Every test starts from level 4; choose_level checks that the dialog opens on this
        // global's value, and the few-points test expects level 4 to print a 99.9% interval.
        confidence_level = 4;
        update_menu();
    }
    void TearDown() override
    {
        // Drops any chart list stubbed by check_charts, so the next test reads the real list
        // unless it stubs again.
        provide_chart_list_reader(nullptr);
        // Discards only panels that are open (handle above zero), then marks all three as closed
        // with -1 so no later test finds a stale handle.
        for (int* h : {&spc_panel, &compare_panel, &spc_chart_selections})
            if (*h > 0) DiscardPanel(*h);
        spc_panel = compare_panel = spc_chart_selections = -1;
        forget_shown_chart();
        // Undoes choose_level, since confidence_level is a global that outlives the test.
        confidence_level = 4;
        AcqTest::TearDown();
    }
    // POR runs 1..30 on TOOL_A, TEST runs 31..60 on TOOL_B. CH2 Mean: POR near 10, TEST near 12. CH3 Mean: both
    // batches the same pattern near 5. CH1 Mean: two POR points only.
    void seed()
    {
        // Creates the three per-channel tables; only channels 1 to 3 get one, so a chart of
        // channel 9 has no table.
        for (int c : {1, 2, 3}) ASSERT_EQ(create_other_table(&hdbc, c), 0);
        for (int run = 1; run <= 60; ++run) {
            // Runs 1..30 form POR and 31..60 TEST; k restarts at 1 in TEST so both batches follow
            // the same offset pattern.
            const bool por = run <= 30;
            const int k = por ? run : run - 30;
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SYSTEM_ID, "
                                                       "SAV_DATE, SAV_TIME) VALUES (%d, 1, 'ETCH', 'LOT%d', '%s', "
                                                       "'2026/03/04', '05:06:07')",
                                                       run, run, por ? "TOOL_A" : "TOOL_B")),
                      0);
            // Example: k = 1 gives (37 % 11) - 5 = -1, so CH2 POR reads 9.99 and CH2 TEST 11.99.
            // Over k = 1..30 the offsets sum to 0.05, so the means are 10.001667 and 12.001667 and
            // differ by exactly 2.
            const double ch2 = value_at(por ? 10.0 : 12.0, k), ch3 = value_at(5.0, k);
            (por ? por2 : test2).push_back(ch2);
            (por ? por3 : test3).push_back(ch3);
            // The value is written with nine decimals, enough that the window reads back the same
            // doubles the expected statistics use.
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_02 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, %.9f)",
                                                       run, ch2)),
                      0);
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_03 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, %.9f)",
                                                       run, ch3)),
                      0);
            // CH1 gets rows for runs 1 and 2 only, both on TOOL_A, so every batch choice leaves at
            // least one side with fewer than 3 points.
            if (run <= 2) {
                ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_01 (RUN, WAFER, DATA_MEAN) VALUES (%d, 1, 1.5)",
                                                           run)),
                          0);
            }
        }
    }
    // The chart list's items as (code, ticked).
    void check_charts(const std::vector<std::pair<int, bool>>& items)
    {
        // Each pair becomes one list item; the same code may appear many times, as the Cancel test
        // uses to get ten charts.
        std::vector<ListedChart> charts;
        for (const auto& [code, ticked] : items) {
            ListedChart c;
            c.code = code;
            c.checked = ticked;
            charts.push_back(c);
        }
        // The lambda holds its own copy of the items, so it stays valid after this call returns.
        provide_chart_list_reader([charts] { return charts; });
    }
    void open_comparison()
    {
        // Picking the menu item must set compare_panel to a live panel; later tests compare
        // against this handle.
        ASSERT_TRUE(ui.pick(handle_menu, kCompareItem));
        ASSERT_GT(compare_panel, 0);
    }
    // The comparison's chart list, then View on the chart of that label.
    void view_chart(const std::string& label)
    {
        // COMPARE_CHARTS opens the chart list and sets spc_chart_selections; the label is searched
        // among the plain item texts, so a missing chart fails with the full list printed.
        ASSERT_TRUE(ui.press(compare_panel, COMPARE_CHARTS));
        ASSERT_GT(spc_chart_selections, 0);
        const auto labels = ui.plain_items(spc_chart_selections, SPC_LIST_CHARTS);
        const auto it = std::find(labels.begin(), labels.end(), label);
        ASSERT_NE(it, labels.end()) << label << " not in " << ::testing::PrintToString(labels);
        // Selects the row by the index of its label before View, since View acts on the selected
        // chart.
        ASSERT_TRUE(ui.select(spc_chart_selections, SPC_LIST_CHARTS, static_cast<int>(it - labels.begin()), false));
        ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_VIEW));
    }
    // Opens the batch dialog of the button and keeps only the given system.
    void choose_batch(int button, const std::string& system)
    {
        ASSERT_TRUE(ui.press(compare_panel, button));
        // The batch dialog is found by its panel name, and its title tells POR from TEST, which is
        // the only way to see the button reached the right batch.
        const int dialog = ui.find_panel("WAFERS");
        ASSERT_GT(dialog, 0);
        EXPECT_EQ(ui.title(dialog), button == COMPARE_POR ? "Select POR Batches" : "Select TEST Batches");
        const auto labels = ui.plain_items(dialog, WAFERS_SYSTEM_LIST);
        const auto it = std::find(labels.begin(), labels.end(), system);
        ASSERT_NE(it, labels.end());
        // Entry 0 is "Select All"; it is unticked first so that only the chosen system restricts
        // the batch.
        ASSERT_TRUE(ui.check(dialog, WAFERS_SYSTEM_LIST, 0, false));
        ASSERT_TRUE(ui.check(dialog, WAFERS_SYSTEM_LIST, static_cast<int>(it - labels.begin()), true));
        ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
        // OK must close the dialog; a still-open dialog would be found again by the next
        // find_panel("WAFERS").
        EXPECT_FALSE(ui.panel_exists(dialog));
    }
    void choose_level(int level)
    {
        ASSERT_TRUE(ui.press(compare_panel, COMPARE_LEVEL));
        const int dialog = ui.find_panel("CONFIDENCE");
        ASSERT_GT(dialog, 0);
        // The dialog must open on the current level, which proves the global feeds it.
        EXPECT_EQ(ui.ival(dialog, CONFIDENCE_LEVEL), confidence_level);
        ASSERT_TRUE(ui.set(dialog, CONFIDENCE_LEVEL, level));
        ASSERT_TRUE(ui.press(dialog, CONFIDENCE_OK));
        EXPECT_FALSE(ui.panel_exists(dialog));
    }
    // Presses Compare and returns the results popup, or 0 when no "POP" panel exists, as after a
    // refusal.
    int compare()
    {
        EXPECT_TRUE(ui.press(compare_panel, COMPARE_COMPARE));
        return ui.find_panel("POP");
    }
    // Counts lines containing the text, not occurrences, so a line with the text twice counts
    // once.
    static int count_of(const std::vector<std::string>& lines, const std::string& part)
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    // Values of each batch in run order, filled by seed; CH2 and CH3 for POR and TEST.
    std::vector<double> por2, test2, por3, test3;
    // Codes of channels 1 to 3 with subtype 1; the lists name these "CHn Mean", and the CH2 chart
    // shown later reports subtype 1.
    const int ch1 = chart_code(1, 0, 1, 0), ch2 = chart_code(2, 0, 1, 0), ch3 = chart_code(3, 0, 1, 0);
};

}  // namespace

TEST_F(CompareWindowTest, AnEmptyRunTableOpensNoWindow)
{
    // Pre-answers the message popup that the menu pick raises with no data, so the pick returns.
    ui.answer(1);
    ASSERT_TRUE(ui.pick(handle_menu, kCompareItem));
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().text, "Cannot compare data sets because no data is in the database.");
    EXPECT_EQ(compare_panel, -1);
    // Neither batch carries any restriction after the refused open.
    EXPECT_EQ(compared_batches().test.restrictions() + compared_batches().por.restrictions(), 0);
}

TEST_F(CompareWindowTest, TheMenuOpensTheWindowAndLaterOnlyRaisesIt)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    // Opening sets FLAG_COMPARE and ticks the Window menu's Batch Comparison entry while keeping
    // it enabled.
    EXPECT_TRUE(Flags & FLAG_COMPARE);
    auto item = ui.menu_item(handle_menu, MENUBAR_WINDOW_BATCH_COMPARISON);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->dimmed);
    EXPECT_TRUE(item->checked);
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, "TOOL_B"));
    EXPECT_EQ(compared_batches().por.systems, std::vector<std::string>{"TOOL_A"});
    EXPECT_EQ(compared_batches().test.systems, std::vector<std::string>{"TOOL_B"});
    const int panel = compare_panel;
    // A second pick must reuse the open panel and leave both batch choices untouched, each still
    // one system.
    ASSERT_TRUE(ui.pick(handle_menu, kCompareItem));
    EXPECT_EQ(compare_panel, panel);
    EXPECT_EQ(compared_batches().por.systems.size(), 1u);
    EXPECT_EQ(compared_batches().test.systems.size(), 1u);
    // Done ends the comparison: the window closes and both batches are emptied.
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_DONE));
    EXPECT_EQ(compare_panel, -1);
    EXPECT_EQ(compared_batches().por.restrictions() + compared_batches().test.restrictions(), 0);
}

TEST_F(CompareWindowTest, OneBatchDialogLeavesTheOtherBatchAlone)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    // The TEST dialog: two trace ids and a wafer condition above 9 and one below 3.
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_TEST));
    const int dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    const auto ids = ui.plain_items(dialog, WAFERS_TRACE_LIST);
    // Entry 0 of the trace list is its "Select All"; unticking it lets the two lots alone restrict
    // TEST.
    ASSERT_TRUE(ui.check(dialog, WAFERS_TRACE_LIST, 0, false));
    for (const char* id : {"LOT40", "LOT41"}) {
        const auto it = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(it, ids.end());
        ASSERT_TRUE(ui.check(dialog, WAFERS_TRACE_LIST, static_cast<int>(it - ids.begin())));
    }
    ASSERT_TRUE(ui.check(dialog, WAFERS_WAFER_LIST, 0, false));
    ASSERT_TRUE(ui.check(dialog, WAFERS_WAFER_LIST, 2));  // "Trigger Number 2"
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    const ComparedBatches& batches = compared_batches();
    // TEST holds the two lots and the wafer entry 2 as condition {2, 0}; its system list was left
    // on "Select All", which is stored as no systems.
    EXPECT_EQ(batches.test.lots, (std::vector<std::string>{"LOT40", "LOT41"}));
    EXPECT_EQ(batches.test.wafers, (std::vector<WaferCondition>{{2, 0}}));
    EXPECT_TRUE(batches.test.systems.empty());
    // POR still holds the TOOL_A choice made earlier, unaffected by the TEST dialog.
    EXPECT_EQ(batches.por.systems, std::vector<std::string>{"TOOL_A"});
    EXPECT_TRUE(batches.por.lots.empty());
}

// Ticks on single entries, "Select All" left as it was: the ticked entries are what the batch uses.
TEST_F(CompareWindowTest, ATickOnAnEntryEndsSelectAll)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_POR));
    const int dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    const auto ids = ui.plain_items(dialog, WAFERS_TRACE_LIST);
    for (const char* id : {"LOT3", "LOT5", "LOT7"}) {
        const auto it = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(it, ids.end());
        ASSERT_TRUE(ui.check(dialog, WAFERS_TRACE_LIST, static_cast<int>(it - ids.begin())));
        // After each single tick "Select All" must read unticked, or the batch would take every
        // lot.
        EXPECT_FALSE(ui.items(dialog, WAFERS_TRACE_LIST)[0].checked) << id;
    }
    ASSERT_TRUE(ui.check(dialog, WAFERS_WAFER_LIST, 1));  // "Trigger Number 1"
    EXPECT_FALSE(ui.items(dialog, WAFERS_WAFER_LIST)[0].checked);
    // A tick on "Select All" clears the system entries ticked before it.
    const auto systems = ui.plain_items(dialog, WAFERS_SYSTEM_LIST);
    const int tool_a = static_cast<int>(std::find(systems.begin(), systems.end(), "TOOL_A") - systems.begin());
    ASSERT_LT(tool_a, static_cast<int>(systems.size()));
    ASSERT_TRUE(ui.check(dialog, WAFERS_SYSTEM_LIST, tool_a));
    // Ticking entry 0 after TOOL_A must untick TOOL_A, so the batch ends with no system
    // restriction.
    ASSERT_TRUE(ui.check(dialog, WAFERS_SYSTEM_LIST, 0));
    EXPECT_FALSE(ui.items(dialog, WAFERS_SYSTEM_LIST)[static_cast<std::size_t>(tool_a)].checked);
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    const BatchSelection& por = compared_batches().por;
    // The three lots come back in the order they were ticked, and wafer entry 1 gives condition
    // {1, 0}.
    EXPECT_EQ(por.lots, (std::vector<std::string>{"LOT3", "LOT5", "LOT7"}));
    EXPECT_EQ(por.wafers, (std::vector<WaferCondition>{{1, 0}}));
    EXPECT_TRUE(por.systems.empty());
}

TEST_F(CompareWindowTest, ComparisonWritesPassAndFailBlocks)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, "TOOL_B"));
    ASSERT_NO_FATAL_FAILURE(choose_level(2));
    EXPECT_EQ(confidence_level, 2);
    // The first item carries the negated CH2 code and still yields CH2's block first; the unticked
    // subtype-2 item gives no block, so the blocks run CH2, CH3, CH1.
    check_charts({{-ch2, true}, {chart_code(2, 0, 2, 0), false}, {ch3, true}, {ch1, true}});
    const int popup = compare();
    ASSERT_GT(popup, 0);
    EXPECT_EQ(ui.title(popup), "Batch Comparison Results");
    // The wait panel shown during the calculation must be gone once the results are up.
    EXPECT_FALSE(ui.panel_exists(ui.find_panel("WAIT")));
    EXPECT_FALSE(ui.dimmed(popup, POP_CLOSE));
    const auto lines = ui.plain_items(popup, POP_LINES);

    const Stats p2 = stats(por2), t2 = stats(test2), p3 = stats(por3), t3 = stats(test3);
    // Degrees of freedom 30 + 30 - 2 = 58 at the level just chosen; the interval half width is t
    // times se2.
    const double t = t_critical_value(58, 2);
    // Standard error from each batch's own variance over 30 points. With POR - TEST near -2, the
    // interval lies wholly below zero, hence FAIL.
    const double se2 = std::sqrt(t2.sd * t2.sd / 30 + p2.sd * p2.sd / 30);
    // The results open with each batch's label and systems, each list ended by an empty line.
    const std::vector<std::string> header = {"POR Systems:", "TOOL_A", "", "TEST Systems:", "TOOL_B", ""};
    ASSERT_GE(lines.size(), header.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), header);
    // CH2: TEST lies about 2 above POR.
    std::size_t i = 6;
    // Each verdict line begins with the chart's label, so only the fixed tail is matched.
    EXPECT_NE(lines[i].find("     POR mean - TEST mean FAIL"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i + 1], "30 points have been used to calculate the POR standard deviation.");
    EXPECT_EQ(lines[i + 2], "30 points have been used to calculate the TEST standard deviation.");
    EXPECT_EQ(lines[i + 3], vsys::strprintf("POR mean = %.6f", p2.mean));
    EXPECT_EQ(lines[i + 4], vsys::strprintf("POR standard deviation = %.6f", p2.sd));
    EXPECT_EQ(lines[i + 5], vsys::strprintf("TEST mean = %.6f", t2.mean));
    EXPECT_EQ(lines[i + 6], vsys::strprintf("TEST standard deviation = %.6f", t2.sd));
    // The difference prints as TEST - POR, 2.000 for CH2, while the interval is for POR - TEST, so
    // its bounds are negative.
    EXPECT_EQ(lines[i + 7], vsys::strprintf("The TEST mean is greater than the POR mean by %.3f +/- %.3f",
                                            t2.mean - p2.mean, t * se2));
    EXPECT_EQ(lines[i + 8], vsys::strprintf("95%% Confidence Interval = (%.6f, %.6f)", p2.mean - t2.mean - t * se2,
                                            p2.mean - t2.mean + t * se2));
    EXPECT_EQ(lines[i + 9], "");
    // CH3: the same values in both batches.
    i += 10;
    EXPECT_NE(lines[i].find("     POR mean - TEST mean PASS"), std::string::npos) << lines[i];
    // Because CH3's batches share one pattern, the difference is zero and the interpretation line
    // reports no proven difference.
    EXPECT_EQ(lines[i + 7], "There is less than 95% confidence that there is a difference between the means.");
    EXPECT_NEAR(p3.mean, t3.mean, 1e-12);
    // CH1: two POR points, no TEST point.
    i += 10;
    // The short block of CH1 has four lines and is the last in the popup.
    ASSERT_EQ(lines.size(), i + 4);
    EXPECT_NE(lines[i].find("     POR mean - TEST mean FAIL"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i + 1], "Less than 3 points in POR data.  Cannot perform comparison.");
    EXPECT_EQ(lines[i + 2], "Less than 3 points in TEST data.  Cannot perform comparison.");
    // The raw lines carry the colour of each verdict.
    const auto raw = ui.items(popup, POP_LINES);
    EXPECT_NE(raw[6].label.find("\033p500l\033fgFF0000FAIL"), std::string::npos);
    EXPECT_NE(raw[16].label.find("\033p500l\033fg00FF00PASS"), std::string::npos);
    // Closing the results drops pending setup changes, as the results popup's close does.
    Flags |= FLAG_PENDING_CHANGES;
    ASSERT_TRUE(ui.press(popup, POP_CLOSE));
    EXPECT_FALSE(ui.panel_exists(popup));
    EXPECT_FALSE(Flags & FLAG_PENDING_CHANGES);
}

TEST_F(CompareWindowTest, TheRealChartListInCheckModeChoosesTheComparedCharts)
{
    // The stored setup, which the comparison loads: channels 1..3 are statistics channels, so the list offers their
    // Mean, Standard Deviation, Minimum and Maximum.
    timer_status_bit = 0;
    // Stored setup read by the comparison, per the comment above; it must be set before seed and
    // opening.
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, "TOOL_B"));
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_CHARTS));
    ASSERT_GT(spc_chart_selections, 0);
    // Without a stubbed reader the comparison uses the real chart list, whose ticks decide the
    // compared charts.
    ASSERT_TRUE(chart_list_in_check_mode());
    const auto labels = ui.plain_items(spc_chart_selections, SPC_LIST_CHARTS);
    for (const char* name : {"CH2 Mean", "CH3 Mean"}) {
        const auto it = std::find(labels.begin(), labels.end(), name);
        ASSERT_NE(it, labels.end()) << name << " not in " << ::testing::PrintToString(labels);
        ASSERT_TRUE(ui.check(spc_chart_selections, SPC_LIST_CHARTS, static_cast<int>(it - labels.begin())));
    }
    // Done on the chart list keeps the ticks for the next Compare.
    ASSERT_TRUE(ui.press(spc_chart_selections, SPC_LIST_DONE));
    const int popup = compare();
    ASSERT_GT(popup, 0);
    std::vector<std::string> verdicts;
    for (const std::string& line : ui.plain_items(popup, POP_LINES))
        if (line.find("     POR mean - TEST mean ") != std::string::npos) verdicts.push_back(line);
    // Only the two ticked charts get a verdict, in list order, with CH2 failing and CH3 passing.
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], "CH2 Mean     POR mean - TEST mean FAIL");
    EXPECT_EQ(verdicts[1], "CH3 Mean     POR mean - TEST mean PASS");
}

TEST_F(CompareWindowTest, FewPointsWarnAndGiveNoInterpretation)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    // Three wafers of each batch: LOT1..LOT3 against LOT31..LOT33.
    for (int button : {COMPARE_POR, COMPARE_TEST}) {
        // Each batch gets three lots: LOT1..LOT3 for POR, LOT31..LOT33 for TEST, built from k plus
        // 30.
        ASSERT_TRUE(ui.press(compare_panel, button));
        const int dialog = ui.find_panel("WAFERS");
        const auto ids = ui.plain_items(dialog, WAFERS_TRACE_LIST);
        ASSERT_TRUE(ui.check(dialog, WAFERS_TRACE_LIST, 0, false));
        for (int k = 1; k <= 3; ++k) {
            const auto it = std::find(ids.begin(), ids.end(), "LOT" + std::to_string(button == COMPARE_POR ? k : k + 30));
            ASSERT_NE(it, ids.end());
            ASSERT_TRUE(ui.check(dialog, WAFERS_TRACE_LIST, static_cast<int>(it - ids.begin())));
        }
        ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    }
    check_charts({{ch2, true}});
    const int popup = compare();
    ASSERT_GT(popup, 0);
    const auto lines = ui.plain_items(popup, POP_LINES);
    // Three points are enough to compare but below 25, so each batch warns once and the shared
    // recommendation appears twice.
    EXPECT_EQ(count_of(lines, "Only 3 points have been used to calculate the POR standard deviation.WARNING"), 1);
    EXPECT_EQ(count_of(lines, "Only 3 points have been used to calculate the TEST standard deviation.WARNING"), 1);
    EXPECT_EQ(count_of(lines, "At least 25 points are recommended for an accurate comparison."), 2);
    // With so few points the block gives no "greater than" interpretation, yet still prints the
    // interval; level 4, the default, prints it as 99.9%.
    EXPECT_EQ(count_of(lines, "greater than"), 0);
    EXPECT_EQ(count_of(lines, "99.9% Confidence Interval = ("), 1);
    // A lot restriction is listed under "POR Lots:" in the header.
    EXPECT_EQ(count_of(lines, "POR Lots:"), 1);
}

TEST_F(CompareWindowTest, NothingCheckedIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    // The chart list window is closed: nothing is checked.
    ui.answer(1);
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_COMPARE));
    EXPECT_EQ(ui.popups().back().text, "No SPC Charts have been selected.  Please select charts with the SELECT SPC "
                                       "CHARTS/VIEW DUAL SPC CHARTS command button.");
    EXPECT_EQ(ui.find_panel("POP"), 0);
    // Items that are listed but all unticked are refused the same way, with no results popup.
    check_charts({{ch2, false}, {ch3, false}});
    ui.answer(1);
    ASSERT_TRUE(ui.press(compare_panel, COMPARE_COMPARE));
    EXPECT_EQ(ui.find_panel("POP"), 0);
}

TEST_F(CompareWindowTest, CancelDuringTheFirstChartKeepsItsBlockOnly)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    // Ten ticked copies of CH2 make enough work that Cancel lands before the second chart.
    std::vector<std::pair<int, bool>> ten(10, {ch2, true});
    check_charts(ten);
    // After one event pump the wait panel must show its text; pressing its Cancel stops the loop.
    ui.after_pumps(1, [&] {
        const int wait = ui.find_panel("WAIT");
        ASSERT_GT(wait, 0);
        EXPECT_EQ(ui.text(wait, WAIT_TEXT), "Calculating Confidence Intervals...");
        ASSERT_TRUE(ui.press(wait, WAIT_CANCEL));
    });
    const int popup = compare();
    ASSERT_GT(popup, 0);
    const auto lines = ui.plain_items(popup, POP_LINES);
    // Only the block of the chart in progress when Cancel came survives.
    EXPECT_EQ(count_of(lines, "POR mean - TEST mean"), 1);
    EXPECT_EQ(ui.find_panel("WAIT"), 0);
}

TEST_F(CompareWindowTest, SavePrintAndTheirFailures)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, "TOOL_B"));
    check_charts({{ch2, true}, {ch1, true}});
    const int popup = compare();
    ASSERT_GT(popup, 0);
    const int bar = GetPanelMenuBar(popup);
    ASSERT_GT(bar, 0);
    std::string expected;
    // The expected file is every plain line followed by a newline; the raw control sequences must
    // not reach it.
    for (const auto& l : ui.plain_items(popup, POP_LINES)) expected += l + "\n";
    EXPECT_NE(expected.find("POR mean - TEST mean FAIL\n"), std::string::npos);
    EXPECT_EQ(expected.find('\033'), std::string::npos);

    const std::string saved = dir.file("RESULTS.TXT");
    // Queues the path the save dialog returns; the file does not exist yet, so no overwrite
    // question is asked.
    ui.answer_path(saved);
    ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_SAVE));
    EXPECT_EQ(read_file(saved), expected);
    // Over an existing file only after a yes.
    ASSERT_TRUE(vsys::write_file_atomic(saved, "old\n").ok);
    ui.answer_path(saved);
    ui.answer_no();
    ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_SAVE));
    EXPECT_EQ(ui.popups().back().text, "Are you sure you want to write over " + saved);
    EXPECT_EQ(read_file(saved), "old\n");
    ui.answer_path(saved);
    ui.answer_yes();
    ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_SAVE));
    EXPECT_EQ(read_file(saved), expected);
    // A cancelled path dialog ends Save without writing.
    ui.answer_cancel();
    ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_SAVE));

    // Print writes the print file in the working directory and opens it.
    ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_PRINT));
    // Print writes the same text to PRINT.TMP in the working directory and opens that one
    // document.
    EXPECT_EQ(read_file(dir.file("PRINT.TMP")), expected);
    EXPECT_EQ(ui.documents(), std::vector<std::string>{dir.file("PRINT.TMP")});

    // A failing write is reported and leaves the old file; nothing is opened.
    for (const vsys::FileFault& fault : {vsys::FileFault::disk_full_after(10), vsys::FileFault {vsys::FileOp::flush},
                                         vsys::FileFault {vsys::FileOp::close}, vsys::FileFault {vsys::FileOp::rename}}) {
        ASSERT_TRUE(vsys::write_file_atomic(saved, "old\n").ok);
        ui.answer_path(saved);
        ui.answer_yes();
        // Answers, in order, the path dialog, the overwrite question and the error popup.
        ui.answer(1);
        {
            // The fault plan applies only inside this block, so the file checks after it run
            // unhindered.
            vsys::FaultPlanScope plan(fault);
            ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_SAVE));
        }
        // The error popup is titled with the path, and its text begins with "Unable to " (rfind at
        // 0 is a prefix test).
        EXPECT_EQ(ui.popups().back().title, saved);
        EXPECT_EQ(ui.popups().back().text.rfind("Unable to ", 0), 0u) << ui.popups().back().text;
        EXPECT_EQ(read_file(saved), "old\n");
    }
    ui.answer(1);
    {
        vsys::FaultPlanScope plan(vsys::FileFault::disk_full_after(5));
        // A failing print write is reported under PRINT.TMP's path, and the document count stays
        // at the one earlier print.
        ASSERT_TRUE(ui.pick(bar, POPMENU_FILE_PRINT));
    }
    EXPECT_EQ(ui.popups().back().title, dir.file("PRINT.TMP"));
    EXPECT_EQ(ui.documents().size(), 1u);
}

TEST_F(CompareWindowTest, PrintingAnEmptyTextSaysSo)
{
    // A text popup with no lines, installed so its menu bar works.
    const int popup = load_text_popup(0);
    ASSERT_GT(popup, 0);
    InstallPopup(popup);
    ui.answer(1);
    ASSERT_TRUE(ui.pick(GetPanelMenuBar(popup), POPMENU_FILE_PRINT));
    EXPECT_EQ(ui.popups().back().text, "No text to print.");
    // No file with content is written and nothing is opened.
    EXPECT_EQ(read_file(dir.file("PRINT.TMP")), "");
    EXPECT_TRUE(ui.documents().empty());
    DiscardPanel(popup);
}

// With the comparison open, the chart list's View draws the chart at once with both batches.
TEST_F(CompareWindowTest, AChartViewedBesideAComparisonShowsBothBatchesAndKeepsItsSeries)
{
    // Same stored setup as the chart-list test, needed for the real chart list and the chart
    // window.
    timer_status_bit = 0;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, "TOOL_B"));
    ASSERT_NO_FATAL_FAILURE(view_chart("CH2 Mean"));
    // No batch dialog appears, since the comparison's batches are used as they stand.
    EXPECT_EQ(ui.find_panel("WAFERS"), 0);
    ASSERT_GT(spc_panel, 0);
    // TEST is TOOL_B's 30 points, POR TOOL_A's, newest first.
    EXPECT_EQ(shown_chart().points, 30);
    // The chart shows TEST's values and, separately, POR's, both with the newest run first, the
    // reverse of seed order.
    EXPECT_EQ(shown_chart().values, std::vector<double>(test2.rbegin(), test2.rend()));
    EXPECT_EQ(shown_por_values(), std::vector<double>(por2.rbegin(), por2.rend()));
    // Print, rules and limits are dimmed while the chart shows two batches.
    for (int c : {SPC_PRINT, SPC_RULES_BUTTON, SPC_LIMITS_BUTTON}) EXPECT_TRUE(ui.dimmed(spc_panel, c)) << c;
    // Both batches are within the value axis.
    EXPECT_LE(shown_chart().plot_low[PLOT_WITH_BOTH], *std::min_element(por2.begin(), por2.end()));
    EXPECT_GE(shown_chart().plot_high[PLOT_WITH_BOTH], *std::max_element(test2.begin(), test2.end()));
    int blue_squares = 0, bars = 0;
    for (const auto& plot : ui.plots(spc_panel, SPC_CHART)) {
        auto colour = plot.attrs.find(ATTR_TRACE_COLOR);
        // Counts XY plots whose trace colour attribute is 0x0000FF; exactly one must exist.
        if (plot.kind == vui::Plot::XY && colour != plot.attrs.end() && colour->second.as_int() == 0x0000FF) ++blue_squares;
    }
    for (const auto& plot : ui.plots(spc_panel, SPC_HISTOGRAM))
        if (plot.kind == vui::Plot::XY) ++bars;
    EXPECT_EQ(blue_squares, 1);
    // The histogram holds two XY plots.
    EXPECT_EQ(bars, 2);
    bool names_por = false;
    for (const auto& plot : ui.plots(spc_panel, SPC_LEGEND))
        if (plot.text == "POR Data") names_por = true;
    EXPECT_TRUE(names_por);

    // A comparison run meanwhile loads charts into records of its own: the window keeps what it shows.
    const std::vector<double> series = shown_chart().values;
    const std::vector<int> runs = shown_chart().runs;
    const double limits[2] = {shown_chart().rule_mean, shown_chart().plot_high[PLOT_WITH_BOTH]};
    // Another chart set is compared; the comparison must load these charts without touching the
    // shown chart's values, runs, channel, subtype, rule mean or axis.
    check_charts({{ch3, true}, {ch1, true}});
    const int popup = compare();
    ASSERT_GT(popup, 0);
    ASSERT_TRUE(ui.press(popup, POP_CLOSE));
    EXPECT_EQ(shown_chart().values, series);
    EXPECT_EQ(shown_chart().runs, runs);
    EXPECT_EQ(shown_chart().points, 30);
    EXPECT_EQ(shown_chart().channel, 2);
    EXPECT_EQ(shown_chart().subtype, 1);
    EXPECT_EQ(shown_chart().rule_mean, limits[0]);
    EXPECT_EQ(shown_chart().plot_high[PLOT_WITH_BOTH], limits[1]);
    // The read-out of the chart's second point shows the chart's own value.
    ASSERT_TRUE(ui.set(spc_panel, SPC_POINT, -1));
    EXPECT_DOUBLE_EQ(ui.dval(spc_panel, SPC_VALUE), series[1]);
}

TEST_F(CompareWindowTest, ABatchWithoutPointsBesideAComparisonSaysWhichAndLeavesNoWindow)
{
    // CH1 Mean has two points, both on TOOL_A.
    const struct {
        // One row per side left without CH1 points; its name labels the failure trace.
        const char* name;
        const char* por;
        const char* test;
        const char* message;
    } cases[] = {
        {"no TEST points", "TOOL_A", "TOOL_B", "No Test data found for this chart."},
        {"no POR points", "TOOL_B", "TOOL_A", "No Process of Record data found for this chart."},
    };
    timer_status_bit = 0;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    ASSERT_NO_FATAL_FAILURE(seed());
    // Each pass opens a fresh comparison, and Done at its end empties both batches for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open_comparison());
        ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, c.por));
        ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, c.test));
        // Pre-answers the message that View raises for the side with no points.
        ui.answer(1);
        ASSERT_NO_FATAL_FAILURE(view_chart("CH1 Mean"));
        EXPECT_EQ(ui.popups().back().text, c.message);
        // The message is titled with the chart's label, and no chart window or POR series is left
        // behind.
        EXPECT_EQ(ui.popups().back().title, "CH1 Mean");
        EXPECT_EQ(spc_panel, -1);
        EXPECT_TRUE(shown_por_values().empty());
        ASSERT_TRUE(ui.press(compare_panel, COMPARE_DONE));
        // The chart list is discarded and its handle reset, so the next pass's view_chart must
        // open a new list.
        if (spc_chart_selections > 0) DiscardPanel(spc_chart_selections);
        spc_chart_selections = -1;
    }
}

TEST_F(CompareWindowTest, AChartChosenFromTheMenuEndsTheComparison)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    // CH2 Mean from the chart menu, all batches.
    const int mean = vtest::menu_path(ui, handle_menu, kCh2Mean);
    ASSERT_GT(mean, 0);
    // Choosing a chart from the menu closes the comparison and clears its POR choice.
    ASSERT_TRUE(ui.pick(handle_menu, mean));
    EXPECT_EQ(compare_panel, -1);
    EXPECT_TRUE(compared_batches().por.systems.empty());
    const int dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    // The chart's own batch dialog opens; OK with everything selected draws all 60 runs and no POR
    // series.
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    ASSERT_GT(spc_panel, 0);
    EXPECT_EQ(shown_chart().points, 60);
    EXPECT_TRUE(shown_por_values().empty());
    // Unlike the comparison view, the rules button is enabled.
    EXPECT_FALSE(ui.dimmed(spc_panel, SPC_RULES_BUTTON));
}

TEST_F(CompareWindowTest, TheMenuClosesAnOpenChartAndStartsWithEmptyBatches)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    // The comparison flag is set by hand before the chart is opened, matching the state start-up
    // leaves.
    Flags |= FLAG_COMPARE;  // as start-up leaves it
    const int mean = vtest::menu_path(ui, handle_menu, kCh2Mean);
    ASSERT_GT(mean, 0);
    ASSERT_TRUE(ui.pick(handle_menu, mean));
    const int dialog = ui.find_panel("WAFERS");
    ASSERT_GT(dialog, 0);
    const auto systems = ui.plain_items(dialog, WAFERS_SYSTEM_LIST);
    ASSERT_TRUE(ui.check(dialog, WAFERS_SYSTEM_LIST, 0, false));
    // Restricts the chart's batch to TOOL_A, so the window holds one system before the comparison
    // opens.
    ASSERT_TRUE(ui.check(dialog, WAFERS_SYSTEM_LIST, static_cast<int>(std::find(systems.begin(), systems.end(), "TOOL_A") -
                                                              systems.begin())));
    ASSERT_TRUE(ui.press(dialog, WAFERS_OK));
    ASSERT_GT(spc_panel, 0);
    ASSERT_EQ(window_batches().systems.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    // Opening the comparison closes the chart window, empties its batch, resets the shown chart to
    // 0 points and dims the chart entry in the Window menu.
    EXPECT_EQ(spc_panel, -1);
    EXPECT_TRUE(window_batches().systems.empty());
    EXPECT_EQ(shown_chart().points, 0);
    auto item = ui.menu_item(handle_menu, MENUBAR_WINDOW_SPC_CHART);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->dimmed);
}

TEST_F(CompareWindowTest, AChartWithoutSeriesFailsWithBothShortBatchLines)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    // A code of no chart, and the most negative code a list item can carry.
    check_charts({{chart_code(9, 0, 1, 0), true}, {INT_MIN, true}});
    const int popup = compare();
    ASSERT_GT(popup, 0);
    const auto lines = ui.plain_items(popup, POP_LINES);
    // Both blocks fail with the two short-batch lines, as for a chart with too few points.
    EXPECT_EQ(count_of(lines, "POR mean - TEST mean FAIL"), 2);
    EXPECT_EQ(count_of(lines, "Less than 3 points in POR data.  Cannot perform comparison."), 2);
    EXPECT_EQ(count_of(lines, "Less than 3 points in TEST data.  Cannot perform comparison."), 2);
}

// A chart whose table cannot be read (cut, or held by the other program past the wait) gets no verdict: its block
// says NOT COMPARED with the table and why, in the lines a Save or Print writes, told once by the table's name; the
// charts after it are not compared (no second wait).
TEST_F(CompareWindowTest, AChartWhoseTableCannotBeReadGetsNoVerdict)
{
    ASSERT_NO_FATAL_FAILURE(seed());
    ASSERT_NO_FATAL_FAILURE(open_comparison());
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_POR, "TOOL_A"));
    ASSERT_NO_FATAL_FAILURE(choose_batch(COMPARE_TEST, "TOOL_B"));
    check_charts({{ch3, true}, {ch2, true}, {ch1, true}});
    // The same check runs once with the table file damaged and once held.
    for (vtest::Spoil how : {vtest::Spoil::damaged, vtest::Spoil::held}) {
        SCOPED_TRACE(vtest::spoil_name(how));
        vtest::SpoiledTable table(dir.file("OTHER_02.DBF"), how);
        ASSERT_TRUE(table.ok());
        // Exactly one popup is added, a database error naming OTHER_02.
        const std::size_t shown = ui.popups().size();
        ui.answer(1);
        // Pre-answers the database error popup so Compare returns with the results popup.
        const int popup = compare();
        ASSERT_GT(popup, 0);
        ASSERT_EQ(ui.popups().size(), shown + 1);
        EXPECT_EQ(ui.popups().back().title, "Database Error");
        EXPECT_NE(ui.popups().back().text.find("OTHER_02"), std::string::npos) << ui.popups().back().text;
        const auto lines = ui.plain_items(popup, POP_LINES);
        // CH3 compared; CH2 without a verdict; CH1 not compared at all.
        EXPECT_EQ(count_of(lines, "POR mean - TEST mean PASS"), 1);
        EXPECT_EQ(count_of(lines, "POR mean - TEST mean FAIL"), 0);
        EXPECT_EQ(count_of(lines, "POR mean - TEST mean NOT COMPARED"), 1);
        EXPECT_EQ(count_of(lines, "Less than 3 points"), 0);
        // The table name appears once in the lines, inside the NOT COMPARED block.
        EXPECT_EQ(count_of(lines, "OTHER_02"), 1);
        EXPECT_EQ(lines.back(), "The charts after it were not compared.");
        // The popup is closed so the next pass finds its own results popup.
        ASSERT_TRUE(ui.press(popup, POP_CLOSE));
    }
}
