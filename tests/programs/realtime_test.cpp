// End to end: a real-time run of a recipe no process has yet creates that process from its first wafer.
#include "panels/s_chart.h"
#include "programs/stop_signals.h"
#include "programs/wiring.h"
#include "tests/acquisition/acq_fixture.h"
#include "tests/support/other_holder.h"

#include "platform/sql/table_lock.h"
#include "platform/ui/status_line.h"
#include "acquisition/run_model.h"
#include "platform/sys/fault_plan.h"

#include <algorithm>

namespace {

using acqtest::AcqTest;

TEST_F(AcqTest, RealTimeRunOfAnUnknownRecipeCreatesItsProcessFromTheFirstWafer)
{
    wire_subsystems();
    // The current process's name without "PRECOAT" is the run's recipe: "ETCH B", which no process has.
    char process[33] = "ETCH B PRECOAT";
    get_put_char(hdbc, CFG_PROCESS_NAME, 3, CONFIG_WRITE, process);
    ASSERT_TRUE(ui.menu_item(handle_menu, MENUBAR_FILE_RECORD_DATA)->checked);  // recording on
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));                // real-time testing on
    ASSERT_EQ(current_file_index, 0);

    source->ch1 = "00011100000000000";
    start();
    // The real-time test window is loaded at the first start with recording and real-time testing on.
    EXPECT_GT(realtime_panel, 0);
    // Once the wafer has ended (the gap after it is longer than the data delay, so
    // run 2 waits for the next wafer), at most four error-free ticks hand it to the trace test.
    int ticks = 0;
    while (rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = 2") != "1" && ticks < 16) {
        tick();
        ++ticks;
    }
    ASSERT_EQ(rows("SELECT NUM_WAF, RECIPE, COMPLETE FROM VT_INFO WHERE RUN_NUM = 1"), "1|ETCH B|0");
    ASSERT_TRUE(vsys::file_exists(trace_file(1, 1)));
    for (int i = 0; i < 4 && rows("SELECT COMPLETE FROM VT_INFO WHERE RUN_NUM = 1") != "1"; ++i) tick();
    // The wafer test leaves the setup commands dimmed as the start did.
    for (int item : {27, 37, 47}) EXPECT_TRUE(ui.menu_item(handle_menu, item)->dimmed) << item;
    stop();

    EXPECT_EQ(rows("SELECT COMPLETE FROM VT_INFO WHERE RUN_NUM = 1"), "1");
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01"), "1|1");
    EXPECT_EQ(rows("SELECT INDEX FROM CONFIG WHERE PARAM = 1 AND RTRIM(VAL_TEXT) = 'ETCH B'"), "4");
    EXPECT_EQ(recipe_num, 4);
    for (const char* f : {"00000004.POR", "00000004.INT"}) EXPECT_GT(vsys::file_size(dir.file(f)).value_or(0), 0u) << f;
    // The process of record is the first wafer's blocks under the wafer's start time.
    const std::string wafer = bytes(trace_file(1, 1)), por = bytes(dir.file("00000004.POR"));
    ASSERT_NE(wafer.find('\n'), std::string::npos);
    ASSERT_NE(por.find('\n'), std::string::npos);
    EXPECT_EQ(por.substr(por.find('\n') + 1), wafer.substr(wafer.find('\n') + 1));
    std::string start_time = wafer.substr(0, wafer.find(' '));
    std::replace(start_time.begin(), start_time.end(), '.', ':');
    EXPECT_EQ(por.substr(0, por.find('\n')), start_time);
    EXPECT_FALSE(vsys::file_exists(dir.file("00000003.POR")));
}

// A stop request (SIGTERM, Ctrl+C) while a wafer is being collected: the wafer is stored and tested, then the program ends.
TEST_F(AcqTest, AStopRequestStoresAndTestsTheWaferInProgress)
{
    wire_subsystems();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));  // real-time testing on
    source->ch1 = "000111000000000001111111111";
    start();
    tick(22);
    ASSERT_EQ(rows("SELECT RUN_NUM, NUM_WAF, COMPLETE FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "1|1|1;2|1|0");
    ASSERT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01"), "1|1");
    const auto before = vsys::file_size(trace_file(2, 1)).value_or(0);
    end_program_on_request();
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
    EXPECT_EQ(vsys::file_size(trace_file(2, 1)).value_or(0), before);
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, COMPLETE FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "1|1|1;2|1|1");
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01 ORDER BY RUN"), "1|1;2|1");
}

// A stop request while Start's trigger notice is open: the quit ends the notice, and the start that goes on after it
// is stopped as at Stop before the program goes, leaving no run row and no file for a wafer never begun.
TEST_F(AcqTest, AStopRequestDuringStartsNoticeLeavesNoRecordingRunning)
{
    wire_subsystems();
    ASSERT_GT(trigger, 0);
    const std::string runs = rows("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM");
    bool requested = false;
    ui.hold_next_popup();
    ui.after_pumps(1, [&] {
        requested = !ui.popups().empty();
        end_program_on_request();
    });
    ui.set(sc_handle, SCHART_START, 1);
    ui.pump();
    ASSERT_TRUE(requested);
    EXPECT_TRUE(vui::quit_requested());
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), runs);
    EXPECT_FALSE(vsys::file_exists(trace_file(1, 1)));
}

// A precoat wafer cut short by a trace write failure stays the last wafer of its run, counted there (no run is begun
// for it after the failure), and is never tested against the process's limits as if it were a process wafer.
TEST_F(AcqTest, APrecoatWaferCutShortByAFailureIsCountedButNotTestedAsAProcessWafer)
{
    wire_subsystems();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));  // real-time testing on
    const int minimum_before = precoat_minimum;
    precoat_minimum = 3;
    source->ch1 = "00111000111111111111111111";
    start();
    for (int ticks = 0; ticks < 60 && !(acq().wafer == 2 && precoat_counter > precoat_minimum + 1); ++ticks) tick();
    ASSERT_EQ(acq().wafer, 2);
    ASSERT_GT(precoat_counter, precoat_minimum);
    ui.answer(1);
    {
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, true, "/SC_DATA/"));
        tick();
    }
    precoat_minimum = minimum_before;
    EXPECT_FALSE(acq().active);
    // The wafers left are tested as the program ends.
    end_program_on_request();
    ASSERT_TRUE(vsys::file_exists(trace_file(1, 2)));
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0"), "1|2|ETCH");
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01 ORDER BY WAFER"), "1|1");
}

// A result table cut short while recording: every wafer's row for it is refused, told once in words that name the
// table, the damage and the runs whose rows it lacks; nothing is written into it, and the other tables take their
// rows. The rows it lacks are kept, and written once it is repaired.
TEST_F(AcqTest, AResultTableCutShortWhileRecordingIsToldOnceAndLeftAsItIs)
{
    wire_subsystems();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));  // real-time testing on
    source->ch1 = "000111000000000001110000000000011100000000000111000000000001110000000000";
    start();
    for (int ticks = 0; ticks < 30 && rows("SELECT RUN, WAFER FROM OTHER_01").empty(); ++ticks) tick();
    ASSERT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01"), "1|1");
    const std::string other = *vsys::find_file_nocase(dir.path(), "OTHER_01.DBF");
    const std::string whole = bytes(other);
    std::string cut = whole;
    cut.resize(cut.size() - 10);
    dir.write(vsys::path_filename(other), cut);
    ui.answer(1);
    for (int ticks = 0; ticks < 100 && rows("SELECT COUNT(*) FROM VT_INFO WHERE COMPLETE = 1") != "5"; ++ticks) tick();
    stop();
    EXPECT_EQ(bytes(other), cut);
    std::vector<std::string> told;
    for (const auto& popup : ui.popups())
        if (popup.title == "Database Error" || popup.text.find("OTHER_01") != std::string::npos)
            told.push_back(popup.title + ": " + popup.text);
    EXPECT_EQ(told, std::vector<std::string>{"Database Error: The result table OTHER_01 (" + other +
                                             ") is damaged: it holds fewer records than its header declares.  The "
                                             "rows of run 2 are kept and written to it once it is repaired."});
    // The runs went on being recorded.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE COMPLETE = 1"), "5");
    dir.write(vsys::path_filename(other), whole);
    IdleLoop(sc_handle, SCHART_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01 ORDER BY RUN"), "1|1;2|1;3|1;4|1;5|1");
}

// A result table another program holds while recording with real-time testing: no message stops anybody, every
// wafer counts as tested, and once the table is free its rows are there, each once.
TEST_F(AcqTest, AResultTableHeldWhileRecordingGetsEveryWafersRowOnceItIsFree)
{
    wire_subsystems();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));  // real-time testing on
    vsql::set_lock_waits(0.2, 0.2);
    source->ch1 = "000111000000000001110000000000011100000000000111000000000001110000000000";
    start();
    for (int ticks = 0; ticks < 30 && rows("SELECT RUN, WAFER FROM OTHER_01").empty(); ++ticks) tick();
    ASSERT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01"), "1|1");
    vtest::OtherHolder other(*vsys::find_file_nocase(dir.path(), "OTHER_01.DBF"));
    ASSERT_TRUE(other.hold());
    for (int ticks = 0; ticks < 100 && rows("SELECT COUNT(*) FROM VT_INFO WHERE COMPLETE = 1") != "5"; ++ticks) tick();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO WHERE COMPLETE = 1"), "5");
    EXPECT_EQ(vui::status_line(),
              "Waiting for OTHER_01.DBF (used by another program): recording goes on, and the run's rows are written "
              "when it is free.");
    other.release();
    tick();
    stop();
    vsql::set_lock_waits(10.0, 3.0);
    for (const auto& popup : ui.popups()) EXPECT_EQ(popup.title, "") << popup.text;
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01 ORDER BY RUN"), "1|1;2|1;3|1;4|1;5|1");
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_02 ORDER BY RUN"), "1|1;2|1;3|1;4|1;5|1");
}

}  // namespace
