// Acquisition and the other windows meet: the setup it records with stays locked, closing windows, pausing and stopping.
#include "programs/stop_signals.h"
#include "programs/wiring.h"
#include "tests/acquisition/acq_fixture.h"

#include <functional>
#include <map>

#include "core/run_table.h"
#include "panels/alarms.h"
#include "panels/apop.h"
#include "panels/card_004.h"
#include "panels/daq_set.h"
#include "panels/s_chart.h"
#include "panels/vt_setup.h"
#include "panels/SystemName.h"
#include "platform/ui/ui_loop.h"
#include "spc/chart_catalogue.h"
#include "spc/limit_table.h"
#include "testing/window_menu.h"

namespace {

constexpr int kStripChartItems[] = {MENUBAR_FILE,   MENUBAR_CONFIGURE,
                                    MENUBAR_CONFIGURE_ACQUISITION_RATE, MENUBAR_CHARTS,
                                    MENUBAR_CONFIGURE_TRIGGERS, MENUBAR_CONFIGURE_SYSTEM_NAME};
constexpr int kDimmedWhileAcquiring[] = {MENUBAR_CONFIGURE_ACQUISITION_RATE, MENUBAR_CHARTS, MENUBAR_CONFIGURE_TRIGGERS,
                                         MENUBAR_CONFIGURE_SYSTEM_NAME};
constexpr int kRate100Index = 8;  // "   100/sec/ch ..." in the rate ring

class GuardTest : public acqtest::AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        wire_subsystems();
    }
    void TearDown() override
    {
        for (int* h : {&list_panel, &spc_panel, &spc_chart_selections, &compare_panel})
            if (*h > 0) DiscardPanel(*h);
        for (int* h : {&list_panel, &spc_panel, &spc_chart_selections, &compare_panel}) *h = -1;
        AcqTest::TearDown();
    }
    bool dimmed(int id) const { return ui.menu_item(handle_menu, id)->dimmed; }
    bool checked(int id) const { return ui.menu_item(handle_menu, id)->checked; }
    void uncleared_alarm()
    {
        ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, SAV_TIME, "
                                   "COMPLETE) VALUES (10, 1, 'ETCH', 'LOT-10', '2026/03/01', '08:00:00', 1)"),
                  0);
        ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM VALUES (10, 1, 2, 0, 1, 0, 0, 0)"), 0);
    }
    // Alarms > Alarm List..., then the list's Close: the way a user opens and closes a window while acquiring.
    void open_and_close_the_alarm_list()
    {
        ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_ALARMS_ALARM_LIST));
        const int popup = ui.find_panel("APOP");
        ASSERT_GT(popup, 0);
        ASSERT_TRUE(ui.set(popup, APOP_COUNT, 20));
        ASSERT_TRUE(ui.press(popup, APOP_LIST));
        ASSERT_GT(list_panel, 0);
        ASSERT_TRUE(ui.press(list_panel, REVIEW_CLOSE));
        ASSERT_EQ(list_panel, -1);
    }
    // Ticks until the condition holds (at most `most` seconds of blocks).
    bool tick_until(const std::function<bool()>& done, int most = 40)
    {
        for (int i = 0; i < most && !done(); ++i) tick();
        return done();
    }
};

TEST_F(GuardTest, ClosingAWindowWhileAcquiringLeavesTheSetupCommandsDimmed)
{
    uncleared_alarm();
    start();
    ASSERT_TRUE(acq().active);
    open_and_close_the_alarm_list();
    for (int item : kDimmedWhileAcquiring) EXPECT_TRUE(dimmed(item)) << item;
    EXPECT_FALSE(dimmed(MENUBAR_FILE));
    EXPECT_FALSE(dimmed(MENUBAR_CONFIGURE));
    EXPECT_FALSE(ui.pick(handle_menu, MENUBAR_CONFIGURE_ACQUISITION_RATE));
    stop();
    for (int item : kStripChartItems) EXPECT_FALSE(dimmed(item)) << item;
}

// The demo's fault: 100/s chosen while recording at 10/s made every later run row say RATE 100, and the wafer test
// read the 10/s traces as 100/s blocks (into a buffer of the 10/s size). The Rate dialog cannot change the rate while
// acquiring any more, but reading a run back still sets the rate globals to that run's (the process-of-record command
// does so): here a run recorded at 100/s is read back while recording at 10/s.
TEST_F(GuardTest, RunRowsKeepTheRateTheyWereRecordedAt)
{
    uncleared_alarm();
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));
    source->ch1 = "0001110000000001110000000001110000";
    start();
    tick(2);
    open_and_close_the_alarm_list();
    // The alarm's run is 10: acquisition numbers its runs from 11. Run 10 differs from the recording in its rate only.
    const std::string recorded = rows("SELECT CHANNELS FROM VT_INFO WHERE RUN_NUM = 11");
    ASSERT_FALSE(recorded.empty());
    ASSERT_EQ(vtest::run(hdbc, "UPDATE VT_INFO SET RATE = 100, CHANNELS = '" + recorded + "' WHERE RUN_NUM = 10"), 0);
    char system[17] = "", recipe[33] = "", trace[33] = "", comment[65] = "";
    short complete = 0, cassette = 0;
    ASSERT_EQ(info_table({hdbc, INFO_READ_RUN, 10, system, recipe, trace, comment, &complete, &cassette}), 0);
    ASSERT_EQ(sample_rate_index, 100);
    ASSERT_EQ(sample_rate, 100);
    ASSERT_TRUE(tick_until([&] { return rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM > 10") == "3"; }));
    tick_until([&] { return rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM IN (11, 12) AND COMPLETE = 1") == "2"; }, 8);
    stop();
    // (The stop takes back the last run, which still waited for its trigger.)
    EXPECT_EQ(rows("SELECT RUN_NUM, RATE FROM VT_INFO WHERE RUN_NUM > 10 ORDER BY RUN_NUM"), "11|10;12|10");
    // Channel 3 holds 0.625 V throughout: its mean is read from the 10/s blocks.
    EXPECT_EQ(rows("SELECT RUN, DATA_MEAN FROM OTHER_03 ORDER BY RUN"), "11|0.625000000;12|0.625000000");
}

// Channel Setup stays usable while acquiring; its changes are for the next start. The runs being recorded and the
// wafers tested meanwhile keep the layout they were recorded with (a new process made from one of them too).
TEST_F(GuardTest, AChannelEnabledWhileAcquiringChangesNeitherTheRunRowsNorTheWaferTest)
{
    char process[33] = "ETCH B PRECOAT";
    get_put_char(hdbc, CFG_PROCESS_NAME, 3, CONFIG_WRITE, process);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));
    source->ch1 = "0001110000000001110000000";
    start();
    tick(2);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_CHANNEL_SETUP));
    const int frame = ui.find_panel("CHAN"), channels_panel = ui.find_panel("SUB");
    ASSERT_GT(frame, 0);
    ASSERT_GT(channels_panel, 0);
    ASSERT_TRUE(ui.set(channels_panel, SUB_ON_4, 1));
    ASSERT_TRUE(ui.press(frame, CHAN_OK));
    ASSERT_EQ(VantrelChannelStatusBits, 0xFu);
    const std::string recorded = rows("SELECT CHANNELS FROM VT_INFO WHERE RUN_NUM = 1");
    ASSERT_TRUE(tick_until([&] { return rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM > 0") == "3"; }));
    tick_until([&] { return rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM IN (1, 2) AND COMPLETE = 1") == "2"; }, 8);
    stop();
    EXPECT_EQ(rows("SELECT RUN_NUM, RATE, CHANNELS FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"),
              "1|10|" + recorded + ";2|10|" + recorded);
    EXPECT_EQ(rows("SELECT RUN, DATA_MEAN FROM OTHER_03 ORDER BY RUN"), "1|0.625000000;2|0.625000000");
    EXPECT_FALSE(vsys::find_file_nocase(dir.path(), "OTHER_04.DBF"));
    // The new process's record is the first wafer, block for block.
    const std::string wafer = bytes(trace_file(1, 1)), por = bytes(dir.file("00000004.POR"));
    ASSERT_NE(por.find('\n'), std::string::npos);
    EXPECT_EQ(por.substr(por.find('\n') + 1), wafer.substr(wafer.find('\n') + 1));
    // The user's change stays for the next start.
    EXPECT_EQ(VantrelChannelStatusBits, 0xFu);
}

// However a setup command was reached while acquiring, its dialog changes nothing.
TEST_F(GuardTest, RateTriggerAndSystemNameDialogsKeepTheSetupWhileAcquiring)
{
    start();
    const std::size_t shown = ui.popups().size();
    for (int item : kDimmedWhileAcquiring) SetMenuBarAttribute(handle_menu, item, ATTR_DIMMED, 0);

    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_ACQUISITION_RATE));
    int dialog = ui.modal_panel();
    ASSERT_GT(dialog, 0);
    ASSERT_TRUE(ui.select(dialog, DAQSET_RATE, kRate100Index));
    ASSERT_TRUE(ui.press(dialog, DAQSET_OK));
    EXPECT_FALSE(ui.panel_exists(dialog));
    EXPECT_EQ(sample_rate_index, 10);
    EXPECT_EQ(sample_rate, 10);
    // No message says so: the commands are dimmed, this is only the second line of defence.
    EXPECT_EQ(ui.popups().size(), shown);

    // The rate's change left nothing to save: the next dialog opens without asking.
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_TRIGGERS));
    dialog = ui.modal_panel();
    ASSERT_GT(dialog, 0);
    ASSERT_TRUE(ui.set(dialog, TRIGGERS_DELAY, 9));
    ASSERT_TRUE(ui.press(dialog, TRIGGERS_OK));
    EXPECT_FALSE(ui.panel_exists(dialog));
    EXPECT_EQ(delay, 5);

    ui.after_pumps(1, [&] {
        const int named = ui.find_panel("SYSNAME");
        ASSERT_GT(named, 0);
        ui.set(named, SYSNAME_NAME, "TOOL_B");
        ui.press(named, SYSNAME_OK);
    });
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_SYSTEM_NAME));
    char name[33];
    EXPECT_STREQ(get_put_char(hdbc, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_READ, name), "TOOL_A");
    EXPECT_EQ(ui.title(parent_panel), "System=TOOL_A, ETCH");
    EXPECT_EQ(ui.find_panel("SYSNAME"), 0);
    // No dialog asked to save changes, and none said it kept the setup.
    EXPECT_EQ(ui.popups().size(), shown);
    stop();
}

// A value chosen in the Rate or Triggers dialog marks the setup changed, and the next setup command offers to save
// it. While acquiring, OK keeps the setup: there is nothing to save, and nothing is offered.
TEST_F(GuardTest, ADialogMarksTheSetupChangedOnlyWhenItsOkCanKeepTheChange)
{
    struct Case {
        const char* name;
        int item, cancel;
        std::function<bool(int)> change;  // the user's change in the open dialog, then OK
    } cases[] = {
        {"rate", MENUBAR_CONFIGURE_ACQUISITION_RATE, DAQSET_CANCEL,
         [&](int d) { return ui.select(d, DAQSET_RATE, kRate100Index) && ui.press(d, DAQSET_OK); }},
        {"trigger delay", MENUBAR_CONFIGURE_TRIGGERS, TRIGGERS_CANCEL,
         [&](int d) { return ui.set(d, TRIGGERS_DELAY, 9) && ui.press(d, TRIGGERS_OK); }},
        {"trigger mode", MENUBAR_CONFIGURE_TRIGGERS, TRIGGERS_CANCEL,
         [&](int d) { return ui.set(d, TRIGGERS_MODE, 1) && ui.press(d, TRIGGERS_OK); }},
        {"first trigger channel", MENUBAR_CONFIGURE_TRIGGERS, TRIGGERS_CANCEL,
         [&](int d) { return ui.select(d, TRIGGERS_CH1, 0) && ui.press(d, TRIGGERS_OK); }},
    };
    const std::string question = "Changes are pending.  Do you want to save changes?";
    auto questions = [&] {
        int n = 0;
        for (const vui::PopupInfo& p : ui.popups()) n += p.kind == "confirm" && p.text == question;
        return n;
    };
    // The acquiring cases first: a change kept when not acquiring would be recorded by the later starts.
    // The values kept at the end show that OK still stores when not acquiring.
    for (bool acquiring : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (acquiring ? ", acquiring" : ", not acquiring"));
            Flags &= static_cast<std::uint8_t>(~FLAG_PENDING_CHANGES);
            if (acquiring) {
                start();
                ASSERT_TRUE(acq().active);
                // However the command was reached (the menu dims it).
                SetMenuBarAttribute(handle_menu, c.item, ATTR_DIMMED, 0);
            }
            ASSERT_TRUE(ui.pick(handle_menu, c.item));
            const int dialog = ui.modal_panel();
            ASSERT_GT(dialog, 0);
            ASSERT_TRUE(c.change(dialog));
            EXPECT_FALSE(ui.panel_exists(dialog));
            EXPECT_EQ((Flags & FLAG_PENDING_CHANGES) != 0, !acquiring);
            // The next command that offers to save: the same dialog again.
            const int asked = questions();
            if (!acquiring) ui.answer_no();
            ASSERT_TRUE(ui.pick(handle_menu, c.item));
            EXPECT_EQ(questions(), asked + (acquiring ? 0 : 1));
            const int again = ui.modal_panel();
            ASSERT_GT(again, 0);
            ASSERT_TRUE(ui.press(again, c.cancel));
            if (acquiring) stop();
        }
    }
    EXPECT_EQ(sample_rate_index, 100);
    EXPECT_EQ(delay, 9);
}

// A stop request while Pause is pressed ends acquisition as at any other time: the wafer in progress is stored
// and tested, and the pause lets the program end.
TEST_F(GuardTest, AStopRequestDuringPauseEndsTheProgram)
{
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));
    source->ch1 = "000111000000000001111111111";
    start();
    tick(22);
    ASSERT_EQ(rows("SELECT RUN_NUM, NUM_WAF, COMPLETE FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "1|1|1;2|1|0");
    const auto stored = vsys::file_size(trace_file(2, 1)).value_or(0);
    bool released_by_hand = false;
    ui.after_pumps(3, [] { vui::post_task(end_program_on_request); });
    // Without the fix nothing ends the pause: the test lets go of it itself, much later, and fails.
    constexpr int kLongAfter = 40;
    ui.after_pumps(kLongAfter, [&] {
        if (!ui.panel_exists(sc_handle) || ui.ival(sc_handle, SCHART_PAUSE) == 0) return;
        released_by_hand = true;
        ui.set(sc_handle, SCHART_PAUSE, 0);
    });
    ASSERT_TRUE(ui.set(sc_handle, SCHART_PAUSE, 1));
    EXPECT_FALSE(released_by_hand);
    EXPECT_TRUE(vui::quit_requested());
    EXPECT_FALSE(acq().active);
    EXPECT_EQ(ui.ival(sc_handle, SCHART_START), 0);
    EXPECT_EQ(ui.ival(sc_handle, SCHART_PAUSE), 0);
    EXPECT_EQ(vsys::file_size(trace_file(2, 1)).value_or(0), stored);
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, COMPLETE FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "1|1|1;2|1|1");
    EXPECT_EQ(rows("SELECT RUN, WAFER FROM OTHER_01 ORDER BY RUN"), "1|1;2|1");
    for (int i = 0; i < kLongAfter; ++i) ProcessSystemEvents();
}

// The Real-Time Testing window lies in the strip chart: shown for a wafer that breaks a watched chart's limits while a
// chart window is in front, it comes in front together with the strip chart around it.
TEST_F(GuardTest, TheRealTimeWindowComesInFrontOfAChartWindow)
{
    // Channel 3 holds 0.625 V; its mean is watched (limits mode 0) with an upper limit of 0.5.
    short channel = 3, type = 0, sub = 1, index = 0, mode = 0;
    int points = 300, pager = 5, rules = 1, halt = 1;
    char trees[105] = "", text[255] = "";
    chart_preferences(CHART_WRITE, &channel, &type, &sub, &index, &points, &pager, &rules, &mode, trees, text, &halt);
    double limits[3] = {0.0, 0.25, 0.5};
    step_specs(LIMITS_WRITE, type, sub, channel, index, limits);
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_REAL_TIME_TESTING));
    source->ch1 = "000111000000000";
    start();
    ASSERT_GT(realtime_panel, 0);
    spc_panel = LoadPanel(parent_panel, "x_hist.uir", 1);
    ASSERT_GT(spc_panel, 0);
    DisplayPanel(spc_panel);
    spc_sc_toggle(handle_menu, MENUBAR_WINDOW_SPC_CHART, nullptr, parent_panel);
    ASSERT_EQ(ui.panel_attribute(spc_panel, ATTR_ZPLANE_POSITION), 0);
    ASSERT_TRUE(tick_until([&] { return rows("SELECT COUNT(*) FROM OOC_ALRM") == "1"; }));
    EXPECT_TRUE(ui.panel_visible(realtime_panel));
    EXPECT_EQ(ui.panel_attribute(realtime_panel, ATTR_ZPLANE_POSITION), 0);
    EXPECT_EQ(ui.panel_attribute(sc_handle, ATTR_ZPLANE_POSITION), 0);
    EXPECT_EQ(ui.panel_attribute(spc_panel, ATTR_ZPLANE_POSITION), 1);
    stop();
}

// --- the Window menu's discard_window, for every front window, acquiring and not ---------------------------------

struct WindowFile {
    int item;
    int* handle;
    const char* file;
};

struct DiscardCase {
    const char* name;
    std::vector<int> open;  // windows besides the strip chart, back to front
    int closed;             // the item discard_window is called with
    int front;              // the item that must be checked and raised after it
    std::vector<int> gone;  // items whose windows must be closed (dimmed, unchecked)
};

class DiscardWindowTest : public GuardTest {
protected:
    const std::vector<WindowFile> windows {
        {MENUBAR_WINDOW_SPC_CHART_LIST, &spc_chart_selections, "spc_list.uir"},
        {MENUBAR_WINDOW_SPC_CHART, &spc_panel, "x_hist.uir"},
        {MENUBAR_WINDOW_ALARM_WINDOW, &list_panel, "alarms.uir"},
        {MENUBAR_WINDOW_BATCH_COMPARISON, &compare_panel, "compare.uir"},
    };
    int* handle_of(int item) const
    {
        if (item == MENUBAR_WINDOW_STRIP_CHART) return &sc_handle;
        for (const WindowFile& w : windows)
            if (w.item == item) return w.handle;
        return nullptr;
    }
    // Opens the windows back to front, as their commands do, and brings the Window menu up to date.
    void open(const std::vector<int>& items)
    {
        for (int item : items) {
            for (const WindowFile& w : windows)
                if (w.item == item) *w.handle = LoadPanel(parent_panel, w.file, 1);
            ASSERT_GT(*handle_of(item), 0);
            DisplayPanel(*handle_of(item));
            spc_sc_toggle(handle_menu, item, nullptr, parent_panel);
        }
        ui.pump();
    }
    std::map<int, std::pair<bool, bool>> menu_state() const
    {
        std::map<int, std::pair<bool, bool>> state;
        for (int item = MENUBAR_WINDOW_STRIP_CHART; item <= MENUBAR_WINDOW_TILE; ++item) state[item] = {dimmed(item), checked(item)};
        for (int item : kStripChartItems) state[item] = {dimmed(item), checked(item)};
        return state;
    }
};

TEST_F(DiscardWindowTest, EveryFrontWindowAcquiringAndNot)
{
    const DiscardCase cases[] = {
        {"refresh with the strip chart alone", {}, MENUBAR_WINDOW_TILE, MENUBAR_WINDOW_STRIP_CHART, {}},
        {"alarm window closed over the strip chart", {MENUBAR_WINDOW_ALARM_WINDOW}, MENUBAR_WINDOW_ALARM_WINDOW, MENUBAR_WINDOW_STRIP_CHART, {MENUBAR_WINDOW_ALARM_WINDOW}},
        {"alarm window takes the SPC chart with it", {MENUBAR_WINDOW_SPC_CHART, MENUBAR_WINDOW_ALARM_WINDOW}, MENUBAR_WINDOW_ALARM_WINDOW, MENUBAR_WINDOW_STRIP_CHART,
         {MENUBAR_WINDOW_ALARM_WINDOW, MENUBAR_WINDOW_SPC_CHART}},
        {"SPC chart closed over the chart list", {MENUBAR_WINDOW_SPC_CHART_LIST, MENUBAR_WINDOW_SPC_CHART}, MENUBAR_WINDOW_SPC_CHART, MENUBAR_WINDOW_SPC_CHART_LIST,
         {MENUBAR_WINDOW_SPC_CHART}},
        {"chart list closed behind the comparison", {MENUBAR_WINDOW_SPC_CHART_LIST, MENUBAR_WINDOW_BATCH_COMPARISON}, MENUBAR_WINDOW_SPC_CHART_LIST, MENUBAR_WINDOW_BATCH_COMPARISON,
         {MENUBAR_WINDOW_SPC_CHART_LIST}},
        {"comparison closed over the alarm window", {MENUBAR_WINDOW_ALARM_WINDOW, MENUBAR_WINDOW_BATCH_COMPARISON}, MENUBAR_WINDOW_BATCH_COMPARISON, MENUBAR_WINDOW_ALARM_WINDOW,
         {MENUBAR_WINDOW_BATCH_COMPARISON}},
        {"SPC chart closed under the alarm window", {MENUBAR_WINDOW_SPC_CHART, MENUBAR_WINDOW_ALARM_WINDOW}, MENUBAR_WINDOW_SPC_CHART, MENUBAR_WINDOW_ALARM_WINDOW,
         {MENUBAR_WINDOW_SPC_CHART}},
        {"every window, the front one closed", {MENUBAR_WINDOW_SPC_CHART_LIST, MENUBAR_WINDOW_ALARM_WINDOW, MENUBAR_WINDOW_SPC_CHART, MENUBAR_WINDOW_BATCH_COMPARISON},
         MENUBAR_WINDOW_BATCH_COMPARISON, MENUBAR_WINDOW_SPC_CHART, {MENUBAR_WINDOW_BATCH_COMPARISON}},
    };
    for (bool acquiring : {false, true}) {
        if (acquiring) start();
        for (const DiscardCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (acquiring ? ", acquiring" : ", not acquiring"));
            open(c.open);
            discard_window(c.closed);
            ui.pump();
            for (int item : c.gone) {
                EXPECT_EQ(*handle_of(item), -1) << item;
                EXPECT_TRUE(dimmed(item)) << item;
                EXPECT_FALSE(checked(item)) << item;
            }
            for (int item = MENUBAR_WINDOW_STRIP_CHART; item <= MENUBAR_WINDOW_BATCH_COMPARISON; ++item)
                EXPECT_EQ(checked(item), item == c.front) << item;
            EXPECT_EQ(ui.panel_attribute(*handle_of(c.front), ATTR_ZPLANE_POSITION), 0);
            for (int item : kStripChartItems) {
                bool locked = false;
                for (int d : kDimmedWhileAcquiring) locked = locked || (acquiring && d == item);
                EXPECT_EQ(dimmed(item), c.front != MENUBAR_WINDOW_STRIP_CHART || locked) << item;
            }
            for (int item : {MENUBAR_WINDOW_SPC_CHART_LIST, MENUBAR_WINDOW_SPC_CHART, MENUBAR_WINDOW_ALARM_WINDOW, MENUBAR_WINDOW_BATCH_COMPARISON}) discard_window(item);
        }
        // The strip chart is never closed here: nothing changes.
        open({MENUBAR_WINDOW_ALARM_WINDOW});
        const auto before = menu_state();
        discard_window(MENUBAR_WINDOW_STRIP_CHART);
        EXPECT_EQ(menu_state(), before);
        EXPECT_GT(list_panel, 0);
        discard_window(MENUBAR_WINDOW_ALARM_WINDOW);
    }
    stop();
}

}  // namespace
