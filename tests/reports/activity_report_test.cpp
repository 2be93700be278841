// Tests of the activity report: the preset window, the refusal, and ACTIVITY.TXT from a fixture database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/callbacks.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "core/schema.h"
#include "panels/log_req.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "tests/support/headless.h"
#include "tests/support/spoiled_table.h"
#include "platform/ui/userint.h"
#include "reports/activity_report.h"
#include "reports/install.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets a fresh headless UI and a fixture database directory; SetUp points the program's
// globals at them, and TearDown resets those globals, so no test sees another's directory,
// connection or fault plan.
class ActivityReportTest : public ::testing::Test {
protected:
    vui::Headless ui;
    vtest::SqlDir db;

    void SetUp() override
    {
        // The project folder is set before the reports are installed and the popup is opened, so
        // both run against the build's own files rather than a working folder.
        vsys::set_project_dir_override(vtest::bin_dir());
        vt_dir = db.dir().path();
        hdbc = db.hdbc();
        // check_tables receives the fixture's connection, so the tables the rows below go into are
        // reached through the same handle the report queries.
        check_tables(&hdbc);
        vui::register_callbacks(core_callbacks());
        install_reports();
    }
    void TearDown() override
    {
        // The fault plan is cleared here as well as in the tests, so an assertion that stops a
        // test early cannot leave a disk fault armed for the next one.
        vsys::clear_fault_plan();
        hdbc = -1;
        vt_dir.clear();
        vsys::set_project_dir_override("");
    }

    // Opens the request popup the way its menu callback would, with a commit event, and returns
    // the modal panel it leaves on screen.
    int open_popup()
    {
        request_logfile(0, 0, EVENT_COMMIT, nullptr, 0, 0);
        const int panel = ui.modal_panel();
        EXPECT_GT(panel, 0);
        return panel;
    }
    // Sets one end of the window as a user types it.
    void set_end(int panel, bool start, int y, int mo, int d, int h, int mi, int ampm)
    {
        // Both the field ids and the values run in the same order (year, month, day, hour, minute,
        // ring), so index i pairs each typed value with its control.
        const int ids[6] = {start ? LOGREQ_START_YEAR : LOGREQ_END_YEAR,  start ? LOGREQ_START_MONTH : LOGREQ_END_MONTH,
                            start ? LOGREQ_START_DAY : LOGREQ_END_DAY,    start ? LOGREQ_START_HOUR : LOGREQ_END_HOUR,
                            start ? LOGREQ_START_MINUTE : LOGREQ_END_MINUTE, start ? LOGREQ_START_AMPM : LOGREQ_END_AMPM};
        const int values[6] = {y, mo, d, h, mi, ampm};
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(ui.set(panel, ids[i], values[i])) << ids[i];
    }
    std::string report() const { return db.dir().read("ACTIVITY.TXT"); }
    // Every run is saved complete with recipe ETCH; only the run number, wafer count, trace id and
    // time change between rows.
    void run_row(int run, int wafers, const char* trace, const char* date, const char* time)
    {
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE, TRACE_ID, SAV_DATE, "
                                                    "SAV_TIME, COMPLETE) VALUES (%d, %d, 'ETCH', '%s', '%s', '%s', 1)",
                                                    run, wafers, trace, date, time)),
                  0);
    }
    // Endpoint rows carry recipe CLEAN, which is how an endpoint that is written as a run line is
    // told apart in the expected report.
    void endpoint_row(const char* trace, const char* date, const char* time, int ep, int clean)
    {
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO ENDP_DAT (SYSTEM_ID, TRACE_ID, COMMENT, SAV_DATE, "
                                                    "SAV_TIME, RECIPE, RUN, WAFER, EP_TIME, CLEAN_TIME, MAX_PART) "
                                                    "VALUES ('T', '%s', '', '%s', '%s', 'CLEAN', 0, 0, %d, %d, 0)",
                                                    trace, date, time, ep, clean)),
                  0);
    }
};

TEST_F(ActivityReportTest, ThePopupIsPresetToTheLastHourOnTheTwelveHourClock)
{
    struct Case {
        vsys::CivilTime now;
        int end[6];    // year, month, day, hour, minute, ring
        int start[6];
    };
    // The end is the next five-minute mark strictly after now, and the start is one hour earlier:
    // 13:40:00 gives 13:45, shown as hour 1 with ring 12, and 23:57:10 rolls over to 00:00 on the
    // next day, which makes the start 11:00 with ring 12 on the day before.
    const std::vector<Case> cases = {
        {{2009, 5, 4, 10, 13, 27}, {2009, 5, 4, 10, 15, 0}, {2009, 5, 4, 9, 15, 0}},
        {{2009, 5, 4, 12, 2, 0}, {2009, 5, 4, 12, 5, 12}, {2009, 5, 4, 11, 5, 0}},
        {{2009, 5, 4, 13, 40, 0}, {2009, 5, 4, 1, 45, 12}, {2009, 5, 4, 12, 45, 12}},
        {{2009, 5, 4, 23, 57, 10}, {2009, 5, 5, 0, 0, 0}, {2009, 5, 4, 11, 0, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vsys::strprintf("at %02d:%02d:%02d", c.now.hour, c.now.minute, c.now.second));
        // The simulated clock is scoped to one case, so each popup is preset from that case's time
        // alone.
        vtest::SimulatedClock clock(c.now);
        const int panel = open_popup();
        const int endIds[6] = {LOGREQ_END_YEAR, LOGREQ_END_MONTH, LOGREQ_END_DAY, LOGREQ_END_HOUR, LOGREQ_END_MINUTE, LOGREQ_END_AMPM};
        const int startIds[6] = {LOGREQ_START_YEAR, LOGREQ_START_MONTH, LOGREQ_START_DAY, LOGREQ_START_HOUR, LOGREQ_START_MINUTE, LOGREQ_START_AMPM};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(ui.ival(panel, endIds[i]), c.end[i]) << "end field " << i;
            EXPECT_EQ(ui.ival(panel, startIds[i]), c.start[i]) << "start field " << i;
        }
        // Discarding the panel keeps the next case's open_popup from finding the previous popup
        // still modal.
        DiscardPanel(panel);
    }
}

TEST_F(ActivityReportTest, ListsRunsPrecoatsAndEndpointsInsideTheWindowWithBothEndsExclusive)
{
    // The name is written into CONFIG so that the report's heading shows it, in place of the
    // fixture's own name seen in the empty-window test.
    char name[33] = "TOOL_A";
    get_put_char(hdbc, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_WRITE, name);
    run_row(1, 3, "AT START", "2026/03/14", "08:00:00");       // on the start: left out
    run_row(2, 1, "LOT-2", "2026/03/14", "08:00:01");          // one second later: listed
    run_row(3, 0, "LOT-3", "2026/03/14", "08:30:00");
    run_row(4, 2, "SYS PRECOAT", "2026/03/14", "08:40:00");
    run_row(5, 2, "EPI-LOT", "2026/03/14", "08:41:00");        // "EP" not at the end: a run
    run_row(6, 5, "No Wafer", "2026/03/14", "08:42:00");       // never listed
    run_row(-3, 1, "POR", "2026/03/14", "08:43:00");           // a process of record: never listed
    run_row(7, 1, "AT END", "2026/03/14", "09:00:00");         // on the end: left out
    endpoint_row("CHAMBER EP", "2026/03/14", "08:20:00", 42, 95);
    endpoint_row("CHAMBER", "2026/03/14", "08:50:00", 7, 9);   // not ending in EP: written as a run line
    vtest::SimulatedClock clock({2026, 3, 14, 9, 30, 0});
    const int panel = open_popup();
    set_end(panel, true, 2026, 3, 14, 8, 0, 0);
    set_end(panel, false, 2026, 3, 14, 9, 0, 0);
    ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
    EXPECT_FALSE(ui.panel_exists(panel));
    // Lines are sorted by time across both tables; a wafer count of 1 is singular and 0 is plural;
    // a trace ending in " EP" becomes a plasma-clean line; and the other endpoint shows its
    // EP_TIME of 7 as the count.
    EXPECT_EQ(report(),
              "TOOL_A Activity From 2026/03/14 08:00:00 to 2026/03/14 09:00:00\n\n"
              "2026/03/14 08:00:01 1 Triggered Event, Trace ID = LOT-2, ETCH\n"
              "2026/03/14 08:20:00 *Plasma Clean, Endpoint Time = 42, Total Clean Time = 95\n"
              "2026/03/14 08:30:00 0 Triggered Events, Trace ID = LOT-3, ETCH\n"
              "2026/03/14 08:40:00 Precoat\n"
              "2026/03/14 08:41:00 2 Triggered Events, Trace ID = EPI-LOT, ETCH\n"
              "2026/03/14 08:50:00 7 Triggered Events, Trace ID = CHAMBER, CLEAN\n");
    // Exactly one document is opened for viewing, and it is the written report.
    EXPECT_EQ(ui.documents(), std::vector<std::string>{db.dir().file("ACTIVITY.TXT")});
}

TEST_F(ActivityReportTest, TwelveOClockAndTheRingsGiveTheTwentyFourHourWindow)
{
    // 12 AM and 12 PM both mean noon, 0 PM means noon too, 0 AM midnight.
    run_row(1, 1, "MORNING", "2026/03/14", "00:30:00");
    run_row(2, 1, "NOON", "2026/03/14", "12:10:00");
    struct Case {
        int startHour, startRing, endHour, endRing;
        bool morning, noon;
    };
    // Case two runs from noon (12 with ring 12) to 0 with ring 12, which is 12:30, so only NOON at
    // 12:10 falls inside; case three treats 12 with ring 0 as noon as well, so MORNING is again
    // outside.
    for (const Case& c : {Case{0, 0, 12, 0, true, true}, Case{12, 12, 0, 12, false, true},
                          Case{12, 0, 1, 12, false, true}, Case{0, 0, 0, 0, false, false}}) {  // the last ends on MORNING: left out
        SCOPED_TRACE(vsys::strprintf("from hour %d ring %d to hour %d ring %d", c.startHour, c.startRing, c.endHour, c.endRing));
        const int panel = open_popup();
        set_end(panel, true, 2026, 3, 14, c.startHour, 0, c.startRing);
        set_end(panel, false, 2026, 3, 14, c.endHour, 30, c.endRing);
        ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
        // Each press writes ACTIVITY.TXT anew, so the search only sees the current case's report.
        EXPECT_EQ(report().find("MORNING") != std::string::npos, c.morning) << report();
        EXPECT_EQ(report().find("NOON") != std::string::npos, c.noon) << report();
    }
}

TEST_F(ActivityReportTest, AnEndNotLaterThanTheStartIsRefusedAndThePopupStays)
{
    const int panel = open_popup();
    set_end(panel, true, 2026, 3, 14, 8, 0, 0);
    set_end(panel, false, 2026, 3, 14, 8, 0, 0);
    // The queued answer dismisses the refusal message so that press can return.
    ui.answer(1);
    ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
    ASSERT_EQ(ui.popups().size(), 1u);
    // The refusal carries no title, unlike the error popups in the tests below.
    EXPECT_EQ(ui.popups()[0].title, "");
    EXPECT_EQ(ui.popups()[0].text, "The end date and time must be greater than the start date and time.");
    EXPECT_TRUE(ui.panel_exists(panel));
    // The typed start hour stays as entered, so the user can correct the window instead of
    // retyping it.
    EXPECT_EQ(ui.ival(panel, LOGREQ_START_HOUR), 8);
    EXPECT_FALSE(vsys::file_exists(db.dir().file("ACTIVITY.TXT")));
    EXPECT_TRUE(ui.documents().empty());
}

TEST_F(ActivityReportTest, CancelLeavesWithoutAReport)
{
    const int panel = open_popup();
    ASSERT_TRUE(ui.press(panel, LOGREQ_CANCEL));
    EXPECT_FALSE(ui.panel_exists(panel));
    EXPECT_FALSE(vsys::file_exists(db.dir().file("ACTIVITY.TXT")));
    EXPECT_TRUE(ui.documents().empty());
}

TEST_F(ActivityReportTest, AnEmptyWindowSaysSoWithoutAFinalLineEnd)
{
    const int panel = open_popup();
    set_end(panel, true, 2026, 3, 14, 1, 0, 0);
    set_end(panel, false, 2026, 3, 14, 2, 0, 0);
    ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
    // With nothing listed, the text ends straight after the notice, unlike the listed report,
    // which ends each line with a line end.
    EXPECT_EQ(report(), "W1 Activity From 2026/03/14 01:00:00 to 2026/03/14 02:00:00\n\nNo activity recorded.");
}

TEST_F(ActivityReportTest, AFailedWriteReportsTheLogfileErrorKeepsNoReportAndOpensNothing)
{
    run_row(2, 1, "LOT-2", "2026/03/14", "08:10:00");
    // The old report is written once, before all three faults; the first failed write removes it,
    // and the later ones must not bring back any file.
    db.dir().write("ACTIVITY.TXT", "an old report");
    // Each fault hits a different moment: a disk full before any byte, a disk full after 20 bytes,
    // which falls inside the heading, and a failure at flush after everything has been written.
    for (const vsys::FileFault& fault : {vsys::FileFault::disk_full_after(0, "ACTIVITY"),
                                         vsys::FileFault::disk_full_after(20, "ACTIVITY"),
                                         vsys::FileFault {vsys::FileOp::flush, 1, false, "ACTIVITY"}}) {
        const int panel = open_popup();
        set_end(panel, true, 2026, 3, 14, 8, 0, 0);
        set_end(panel, false, 2026, 3, 14, 9, 0, 0);
        vsys::set_fault_plan(fault);
        ui.answer(1);
        ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
        // The plan is cleared before the checks, so reading the directory is not hit by the fault.
        vsys::clear_fault_plan();
        ASSERT_FALSE(ui.popups().empty());
        EXPECT_EQ(ui.popups().back().title, "Logfile Error");
        EXPECT_FALSE(vsys::file_exists(db.dir().file("ACTIVITY.TXT")));
        EXPECT_TRUE(ui.documents().empty());
    }
}

// A CONFIG that cannot be read heads no report with a placeholder name: told once, naming the table, no report.
TEST_F(ActivityReportTest, ASystemNameThatCannotBeReadMakesNoReport)
{
    run_row(2, 1, "LOT-2", "2026/03/14", "08:10:00");
    const std::string config = db.dir().read("CONFIG.DBF");
    // Forty bytes keeps only part of the header, so CONFIG cannot be read at all.
    db.dir().write("CONFIG.DBF", config.substr(0, 40));  // cut inside its header
    const int panel = open_popup();
    set_end(panel, true, 2026, 3, 14, 8, 0, 0);
    set_end(panel, false, 2026, 3, 14, 9, 0, 0);
    // The count is taken just before the press, so exactly one new popup proves the fault is
    // reported once and not once per step.
    const std::size_t shown = ui.popups().size();
    ui.answer(1);
    ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
    ASSERT_EQ(ui.popups().size(), shown + 1);
    EXPECT_EQ(ui.popups().back().title, "Database Error");
    EXPECT_NE(ui.popups().back().text.find("CONFIG.DBF"), std::string::npos) << ui.popups().back().text;
    EXPECT_FALSE(vsys::file_exists(db.dir().file("ACTIVITY.TXT")));
    EXPECT_TRUE(ui.documents().empty());
    // The failed read leaves the cut table byte for byte as it was: no rewrite and no repair.
    EXPECT_EQ(db.dir().read("CONFIG.DBF"), config.substr(0, 40));
}

// A run or endpoint table that cannot be read (cut, or held by the other program past the wait) makes no report
// saying there was no activity: told once by the table's name, no ACTIVITY.TXT, nothing opened.
TEST_F(ActivityReportTest, ARunTableThatCannotBeReadMakesNoReport)
{
    run_row(2, 1, "LOT-2", "2026/03/14", "08:10:00");
    for (const char* table : {"VT_INFO", "ENDP_DAT"})
        for (vtest::Spoil how : {vtest::Spoil::damaged, vtest::Spoil::held}) {
            SCOPED_TRACE(std::string(table) + " " + vtest::spoil_name(how));
            // The old report is put back in each round, so every spoiled table must remove a
            // report that exists beforehand.
            db.dir().write("ACTIVITY.TXT", "an old report");
            // The spoiled table lives only until the end of this round, so the next table is
            // spoiled on its own.
            vtest::SpoiledTable spoiled(db.dir().file(std::string(table) + ".DBF"), how);
            ASSERT_TRUE(spoiled.ok());
            const int panel = open_popup();
            set_end(panel, true, 2026, 3, 14, 8, 0, 0);
            set_end(panel, false, 2026, 3, 14, 9, 0, 0);
            const std::size_t shown = ui.popups().size();
            ui.answer(1);
            ASSERT_TRUE(ui.press(panel, LOGREQ_OK));
            ASSERT_EQ(ui.popups().size(), shown + 1);
            EXPECT_EQ(ui.popups().back().title, "Database Error");
            EXPECT_NE(ui.popups().back().text.find(table), std::string::npos) << ui.popups().back().text;
            EXPECT_FALSE(vsys::file_exists(db.dir().file("ACTIVITY.TXT")));
            EXPECT_TRUE(ui.documents().empty());
        }
}

}  // namespace
