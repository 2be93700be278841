// Start-up and close-down as the program shell runs them: empty working directory, switches, alarm status, fatal errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/config_store.h"
#include "core/core_seams.h"
#include "core/errors.h"
#include "core/ini_file.h"
#include "core/owed_log.h"
#include "core/owed_log_reader.h"
#include "core/owed_rows.h"
#include "platform/sys/fault_plan.h"
#include "platform/ui/status_line.h"
#include "core/shared_buffers.h"
#include "core/startup.h"
#include "core/trace_file.h"
#include "platform/sys/format.h"
#include "programs/program_shell.h"
#include "platform/ui/model.h"
#include "platform/ui/userint.h"
#include "tests/core/core_fixture.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/other_holder.h"

namespace {

class StartUp : public coretest::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        DBDisconnect(hdbc);
        hdbc = -1;
        work = dir.path() + "/plant/work";
        set_dir(work);
        main_window = [this] {
            calls.push_back("sc_main");
            QuitUserInterface(0);
            return 0;
        };
    }
    void set_dir(const std::string& d)
    {
        char value[kIniValueSize];
        std::strcpy(value, d.c_str());
        read_rite_ini("VANTREL.INI", 1, "[VANTREL]", "DIR", value);
    }
    std::string config(int param, int index)
    {
        return rows("SELECT VAL_TEXT FROM CONFIG WHERE PARAM = " + std::to_string(param) + " AND INDEX = " + std::to_string(index));
    }
    vtest::TempDir keep_cwd{true};
    vtest::SimulatedClock clock{{2026, 3, 14, 9, 30, 0}};
    std::string work;
    std::function<int()> main_window;
};

TEST_F(StartUp, EmptyWorkingDirectoryIsCreatedAndFilled)
{
    GraphInfo.push_back({3, 1});
    GraphInfoEntries = 1;
    char program_name[] = "Vantrel";
    char* argv[] = {program_name, nullptr};
    EXPECT_EQ(vantrel_main(1, argv, main_window), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"update_menu", "saveAllAndExport:1", "sc_main"}));
    for (const char* f : {"VT_INFO.DBF", "OOC_ALRM.DBF", "ENDP_DAT.DBF", "ENDP_PAR.DBF", "CONFIG.DBF"})
        EXPECT_TRUE(vsys::file_exists(work + "/" + f)) << f;
    EXPECT_TRUE(vsys::directory_exists(work + "/SC_DATA"));
    EXPECT_TRUE(vsys::directory_exists(work + "/Setup"));
    // Shut down: connection closed, buffers and directory released.
    EXPECT_EQ(hdbc, -1);
    EXPECT_TRUE(GraphInfo.empty());
    EXPECT_EQ(GraphInfoEntries, 0);
    EXPECT_TRUE(vt_dir.empty());
    EXPECT_EQ(Flags & (FLAG_COMPARE | FLAG_PENDING_CHANGES), FLAG_COMPARE);
    EXPECT_EQ(confidence_level, 4);
    EXPECT_EQ(status_color, STATUS_WHITE);
    EXPECT_EQ(current_file_index, -1);
    EXPECT_EQ(ui.mouse_cursor(), -1);
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    EXPECT_EQ(rows("SELECT PARAM, INDEX, VAL_TEXT FROM CONFIG ORDER BY PARAM, INDEX"),
              "0|0|W1;0|5|3;0|21|2026/03/14 09:30:00;1|0|DEFAULT;1|3|Setup1");
}

TEST_F(StartUp, EveryStartRecordsItsTimeAndNamesProcessZero)
{
    ASSERT_EQ(ReadGlobalSetup(), 1);
    char text[33];
    get_put_char(hdbc, CFG_PROCESS_NAME, 0, CONFIG_WRITE, std::strcpy(text, "RENAMED"));
    clock.advance(3600);
    hdbc = -1;  // as at the next start (the old connection stays for the check below)
    ASSERT_EQ(ReadGlobalSetup(), 1);
    EXPECT_EQ(config(CFG_SETTING, CFG_LAST_START), "2026/03/14 10:30:00");
    EXPECT_EQ(config(CFG_PROCESS_NAME, 0), "DEFAULT");
    EXPECT_EQ(vt_dir, work);
}

// Rows a recording kept for a held table before it was killed (the last of them cut off mid-append): the next start
// writes every whole one, each once, and tells of the cut-off bytes.
TEST_F(StartUp, RowsKeptBeforeAKillAreWrittenAtTheStart)
{
    char* argv[] = {nullptr};
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);  // the working directory and its tables
    const OwedRow kept[] = {
        {"VT_INFO", 4, 0, "RUN_NUM = 4", "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RECIPE) VALUES (4, 1, 'ETCH PRECOAT')"},
        {"VT_INFO", 4, 0, "", "UPDATE VT_INFO SET NUM_WAF = 3 WHERE RUN_NUM = 4"},
        {"OOC_ALRM", 4, 2, "RUN = 4 AND WAFER = 2 AND CHANNEL = 1 AND TYPE = 0 AND SUB_TYPE = 1 AND INDEX = 0 AND RULE = 1",
         "INSERT INTO OOC_ALRM VALUES (4, 2, 1, 0, 1, 0, 1, 0)"},
    };
    for (const OwedRow& row : kept) ASSERT_TRUE(append_owed_row(work, row));
    const std::string cut_off =
        owed_row_record({"OOC_ALRM", 4, 3, "", "INSERT INTO OOC_ALRM VALUES (4, 3, 1, 0, 1, 0, 1, 0)"}).substr(0, 40);
    std::ofstream(owed_log_path(work), std::ios::binary | std::ios::app) << cut_off;
    ui.answer(1);
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    ui.pump();  // the message comes after the start's own event
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_NE(ui.popups()[0].text.find("VT_OWED.LOG holds 40 bytes that are no whole row"), std::string::npos)
        << ui.popups()[0].text;
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0"), "4|3|ETCH PRECOAT");
    EXPECT_EQ(rows("SELECT RUN, WAFER, RULE FROM OOC_ALRM"), "4|2|1");
    EXPECT_EQ(vtest::file_bytes(owed_log_path(work)), "");
    // The cut-off bytes are kept aside, not thrown away.
    EXPECT_NE(vtest::file_bytes(work + "/VT_OWED.DAMAGED").find(cut_off), std::string::npos);
}

// The run table still held by another program when the program ends: the rows kept for it stay in the log, and the
// program's last words name the table and the runs whose rows wait there.
TEST_F(StartUp, RowsStillKeptAtTheEndAreNamedInTheLog)
{
    char* argv[] = {nullptr};
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);  // the working directory and its tables
    for (int run : {4, 5})
        ASSERT_TRUE(append_owed_row(work, {"VT_INFO", run, 0, "",
                                           vsys::strprintf("UPDATE VT_INFO SET NUM_WAF = 2 WHERE RUN_NUM = %d", run)}));
    vtest::OtherHolder other(work + "/VT_INFO.DBF");
    ASSERT_TRUE(other.hold());
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("VT_INFO.DBF, the rows of runs 4 and 5 (VT_INFO.DBF is used by another program)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(owed_log_path(work)), std::string::npos) << log;
    other.release();
    // Once written, nothing more is named.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("VT_OWED.LOG"), std::string::npos);
}

// A recording killed while it wrote a wafer left that wafer's trace past its run's count: the next start counts it,
// unless a recording (here another program's) holds the trace, which counts its own wafers. Only what a kill can have
// cut is looked at: the newest run and the runs the list of untested wafers names, never an older run's traces.
TEST_F(StartUp, TheWaferAKilledRecordingWasWritingIsCountedAtTheNextStart)
{
    char* argv[] = {nullptr};
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);  // the working directory and its tables
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    for (int run : {4, 5, 6})
        ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF) VALUES (%d, 2)", run)), 0);
    DBDisconnect(hdbc);
    hdbc = -1;
    for (const char* trace : {"00000004.001", "00000004.002", "00000004.003", "00000005.001", "00000005.002",
                              "00000005.003", "00000006.001", "00000006.002", "00000006.003", "00000007.001"})
        std::ofstream(work + "/SC_DATA/" + trace) << "09.30.00 2026/03/14\n";
    std::ofstream(work + "/UNTESTED.TXT") << "5 2 0 3 7 3 10 10 0 ETCH\n";
    {
        TraceLocks recording;
        ASSERT_TRUE(recording.lock(work + "/SC_DATA/00000006.003"));
        ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    }
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "4|2;5|3;6|2");
    DBDisconnect(hdbc);
    hdbc = -1;
    // Once no recording holds it.
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "4|2;5|3;6|3");
}

// What a save cut short by a kill left is settled once the start is connected and before the current process is
// loaded: the setup loaded is the one put back.
TEST_F(StartUp, ASaveCutShortIsSettledBeforeTheProcessIsLoaded)
{
    ASSERT_EQ(ReadGlobalSetup(), 1);
    ASSERT_EQ(current_file_index, -1);
    CoreSeams seams = core_seams();
    std::string settled;
    seams.settle_left_saves = [&](const std::string& directory) {
        settled = directory + (hdbc > 0 ? " connected" : " not connected");
        // As a put-back changes what the setup holds: the load that follows reads the change.
        char text[33];
        get_put_char(hdbc, CFG_SETTING, CFG_REALTIME_TESTING, CONFIG_WRITE, std::strcpy(text, "0 1"));
    };
    provide_core_seams(std::move(seams));
    hdbc = -1;  // as at the next start
    ASSERT_EQ(ReadGlobalSetup(), 1);
    EXPECT_EQ(settled, work + " connected");
    EXPECT_EQ(current_file_index, 0) << "the setup was loaded before the save was settled";
}

TEST_F(StartUp, RealTimeSwitch)
{
    ASSERT_EQ(ReadGlobalSetup(), 1);
    struct Case {
        const char* text;  // null: no row
        short expected;
    };
    const Case cases[] = {{"0 1", 0}, {"0 0", -1}, {"0 7", 0}, {nullptr, -1}, {"NA", -1}, {"", -1}, {"1", -1}};
    for (const Case& c : cases) {
        char text[33];
        if (c.text)
            get_put_char(hdbc, CFG_SETTING, CFG_REALTIME_TESTING, CONFIG_WRITE, std::strcpy(text, c.text));
        else
            get_put_char(hdbc, CFG_SETTING, CFG_REALTIME_TESTING, CONFIG_DELETE, text);
        ASSERT_EQ(ReadGlobalSetup(), 1);
        EXPECT_EQ(current_file_index, c.expected) << (c.text ? c.text : "no row");
    }
}

TEST_F(StartUp, UnclearedAlarmTurnsTheStatusYellow)
{
    ASSERT_EQ(ReadGlobalSetup(), 1);
    EXPECT_EQ(status_color, STATUS_WHITE);
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM (RUN, WAFER, CLEARED) VALUES (4, 1, 1)"), 0);
    ASSERT_EQ(ReadGlobalSetup(), 1);
    EXPECT_EQ(status_color, STATUS_WHITE);
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO OOC_ALRM (RUN, WAFER, CLEARED) VALUES (5, 1, 0)"), 0);
    ASSERT_EQ(ReadGlobalSetup(), 1);
    EXPECT_EQ(status_color, STATUS_YELLOW);
}

TEST_F(StartUp, SmallScreenWarnsOnce)
{
    for (int height : {500, 499}) {
        SCOPED_TRACE(vsys::strprintf("screen %d pixels high", height));
        if (hdbc > 0) DBDisconnect(hdbc);
        hdbc = -1;
        vui::model().screen_height = height;
        if (height < 500) ui.answer(1);
        ASSERT_EQ(ReadGlobalSetup(), 1);
    }
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].title, "Warning");
    EXPECT_EQ(ui.popups()[0].text, "Display resolution should be at least 600x800.  Some windows may not display correctly.");
}

TEST_F(StartUp, InvalidWorkingDirectoryEndsTheStartWithOnePopup)
{
    set_dir("C:\\VANTREL");
    ui.answer(1);
    char* argv[] = {nullptr};
    EXPECT_EQ(vantrel_main(0, argv, main_window), -1);
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].title, "Fatal Error");
    EXPECT_EQ(ui.popups()[0].text, "Invalid working directory.");
    EXPECT_EQ(calls, std::vector<std::string>{});
    EXPECT_EQ(hdbc, -1);
}

TEST_F(StartUp, ExitNowFromTheMainWindowEndsTheLoop)
{
    main_window = [this] {
        calls.push_back("sc_main");
        EXIT_NOW("NULL pointer returned in sc_main()");
        return 0;
    };
    ui.answer(1);
    char* argv[] = {nullptr};
    EXPECT_EQ(vantrel_main(0, argv, main_window), 0);
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].title, "Fatal Error");
    EXPECT_EQ(ui.popups()[0].text, "NULL pointer returned in sc_main()");
}

TEST_F(StartUp, WithoutTheMainWindowTheProgramSaysSoAndEnds)
{
    main_window = nullptr;
    reset_missing_seams();
    char* argv[] = {nullptr};
    EXPECT_EQ(vantrel_main(0, argv, main_window), 0);
    EXPECT_NE(missing_seams_reported().find("sc_main"), std::string::npos);
    EXPECT_EQ(hdbc, -1);
}

TEST_F(StartUp, ShowErrorShowsTheLastSqlErrorAndKeepsTheCursor)
{
    ASSERT_EQ(ReadGlobalSetup(), 1);
    EXPECT_LE(DBActivateSQL(hdbc, "SELECT * FROM NO_SUCH_TABLE"), 0);
    std::string message = DBErrorMessage();
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    ui.answer(1);
    ShowError();
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].title, "Database Error");
    EXPECT_EQ(ui.popups()[0].text, message);
    EXPECT_EQ(ui.mouse_cursor(), VAL_HOUR_GLASS_CURSOR);
    int panel = 0, control = 0;
    EXPECT_EQ(check_password(&panel, &control, nullptr, 0), 1);
}

// A table of the working directory cut short by a copy that stopped: the start reads none of it as a shorter table and
// writes nothing into it, tells it once by the part it plays, and the main window is shown.
class DamagedAtStart : public StartUp {
protected:
    // A first start fills the working directory; the current process (3) gets setup rows.
    void SetUp() override
    {
        StartUp::SetUp();
        char* argv[] = {nullptr};
        ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
        hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
        recipe_num = 3;
        for (short channel = 1; channel <= 8; ++channel) get_put_number(SETUP_STEP_COUNT, channel, NUMB_WRITE, channel);
        // Rows left deleted, for a Pack to take away.
        ASSERT_EQ(vtest::run(hdbc, "DELETE FROM 0003NUMB WHERE INDEX > 6"), 0);
        DBDisconnect(hdbc);
        hdbc = -1;
        calls.clear();
    }
    // The file cut by `bytes` (its end mark among them); what it holds then.
    std::string cut(const std::string& name, std::size_t bytes)
    {
        std::string content = vtest::file_bytes(work + "/" + name);
        content.resize(content.size() - bytes);
        dir.write("plant/work/" + name, content);
        return content;
    }
    std::vector<std::string> database_errors() const
    {
        std::vector<std::string> out;
        for (const auto& popup : ui.popups())
            if (popup.title == "Database Error") out.push_back(popup.text);
        return out;
    }
};

TEST_F(DamagedAtStart, AProcessSetupTableCutShortIsLeftByteForByteAndToldOnce)
{
    const std::string left = cut("0003NUMB.DBF", 20);
    ui.answer(1);
    char* argv[] = {nullptr};
    EXPECT_EQ(vantrel_main(0, argv, main_window), 0);
    EXPECT_EQ(vtest::file_bytes(work + "/0003NUMB.DBF"), left);
    EXPECT_EQ(database_errors(), std::vector<std::string>{"The process setup table 0003NUMB (" + work +
                                                          "/0003NUMB.DBF) is damaged: it holds fewer records than its header declares."});
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sc_main"), calls.end());
}

TEST_F(DamagedAtStart, AConfigurationTableCutShortIsToldOnceAndTheMainWindowShown)
{
    const std::string left = cut("CONFIG.DBF", 50);
    ui.answer(1);
    char* argv[] = {nullptr};
    EXPECT_EQ(vantrel_main(0, argv, main_window), 0);
    // No default is written into it, nor the time of the start.
    EXPECT_EQ(vtest::file_bytes(work + "/CONFIG.DBF"), left);
    EXPECT_EQ(database_errors(), std::vector<std::string>{"The configuration table CONFIG (" + work +
                                                          "/CONFIG.DBF) is damaged: it holds fewer records than its header declares."});
    EXPECT_EQ(ui.popups().size(), 1u);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sc_main"), calls.end());
}

}  // namespace

namespace {

using ::testing::HasSubstr;

// A hold over a weekend leaves a hundred thousand result rows kept: the start writes no more than a batch of them
// before the main window, the ticks write the rest a batch at a time with their progress in the status line, and a
// stop request ends the program between two ticks, every row written marked so, none written twice.
TEST_F(StartUp, AHundredThousandKeptRowsLetTheWindowOpenAndAreWrittenABatchATick)
{
    char* argv[] = {nullptr};
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);  // the working directory and its tables
    constexpr int kRows = 100000;
    std::string log;
    for (int n = 0; n < kRows; ++n) {
        const int run = 1 + n / 225, wafer = 1 + (n / 9) % 25, step = n % 9;
        log += owed_row_record({"OTHER_01", run, wafer,
                                vsys::strprintf("RUN = %d AND WAFER = %d AND DATA_MIN = %d", run, wafer, step),
                                vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, %d, 0, 0, 0, %d)", run, wafer, step)});
    }
    std::ofstream(owed_log_path(work), std::ios::binary) << log;
    std::vector<int> written;
    std::string progress;
    main_window = [&] {
        calls.push_back("sc_main");
        auto count = [&] { return std::atoi(rows("SELECT COUNT(*) FROM OTHER_01").c_str()); };
        written.push_back(count());
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_FALSE(write_owed_rows());
            written.push_back(count());
        }
        progress = vui::status_line();
        // What a stop request does.
        QuitUserInterface(0);
        return 0;
    };
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_LT(written[0], 1000) << "the window came after the rows";
    for (std::size_t t = 1; t < written.size(); ++t) {
        EXPECT_GT(written[t], written[t - 1]);
        EXPECT_LE(written[t] - written[t - 1], 1000);
    }
    EXPECT_THAT(progress, HasSubstr("VT_OWED.LOG to their tables: " + std::to_string(written.back()) + " of 100000 written."));
    // Every row written is marked, every other still kept, none twice.
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM (SELECT DISTINCT RUN, WAFER, DATA_MIN FROM OTHER_01)"),
              std::to_string(written.back()));
    OwedLogIndex index;
    std::string why;
    ASSERT_TRUE(read_owed_log_index(work, index, UINT64_MAX, why)) << why;
    EXPECT_EQ(index.owed(), static_cast<std::uint64_t>(kRows - written.back()));
}

// A kill after a batch's rows went to their table and before their marks: the next writer looks each up and writes
// none twice.
TEST_F(StartUp, AKillBetweenABatchAndItsMarksWritesNoRowTwice)
{
    char* argv[] = {nullptr};
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    constexpr int kRows = 700;
    for (int n = 0; n < kRows; ++n)
        ASSERT_TRUE(append_owed_row(work, {"OTHER_01", 1 + n / 50, 1 + n % 50,
                                           vsys::strprintf("RUN = %d AND WAFER = %d", 1 + n / 50, 1 + n % 50),
                                           vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, %d, 0, 0, 0, 0)",
                                                           1 + n / 50, 1 + n % 50)}));
    vt_dir = work;
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        vsys::set_fault_plan(vsys::FileFault::crash_at(vsys::FileOp::write, 1, "VT_OWED"));
        write_owed_rows();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsys::FileFault::kCrashExitCode) << status;
    const int before = std::atoi(rows("SELECT COUNT(*) FROM OTHER_01").c_str());
    EXPECT_GT(before, 0);
    EXPECT_LT(before, kRows);
    for (int tick = 0; tick < 100 && !write_owed_rows(); ++tick) {
    }
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT RUN * 100 + WAFER) FROM OTHER_01"),
              std::to_string(kRows) + "|" + std::to_string(kRows));
    EXPECT_EQ(vtest::file_bytes(owed_log_path(work)), "");
}

// A folder in the log's place: the start says so once, naming it, and the ticks after it say nothing more.
TEST_F(StartUp, ALogThatCannotBeReadIsToldOnceAtTheStart)
{
    char* argv[] = {nullptr};
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    ASSERT_TRUE(std::filesystem::create_directory(owed_log_path(work)));
    main_window = [&] {
        calls.push_back("sc_main");
        for (int tick = 0; tick < 5; ++tick) write_owed_rows();
        QuitUserInterface(0);
        return 0;
    };
    ui.answer(1);
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    ui.pump();
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_THAT(ui.popups()[0].text, HasSubstr(owed_log_path(work)));
    EXPECT_THAT(ui.popups()[0].text, HasSubstr("Is a directory"));
}

}  // namespace
