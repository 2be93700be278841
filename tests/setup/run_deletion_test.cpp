// Deleting old and checked runs with every file of theirs, packing the tables and copying a run's wafer traces.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/owed_rows_written.h"
#include "core/owed_log.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "core/trace_file.h"
#include "panels/del_old.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "platform/sys/fault_plan.h"
#include "platform/ui/status_line.h"
#include "setup/run_deletion.h"
#include "setup/run_selection.h"
#include "tests/setup/runs_fixture.h"
#include "tests/support/writers_turn_at_popup.h"

namespace {

class RunDeletionTest : public setuptest::RunsTest {
protected:
    void SetUp() override
    {
        RunsTest::SetUp();
        std::filesystem::create_directory(dir.file("CLEAN"));
    }
    void add_run(int run, const std::string& date, const std::string& trace = "")
    {
        add_run_row(run, 2, date, "", trace);
        vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, 1, 1.5, 0.1, 2.0, 1.0)", run));
        for (const char* ext : {"001", "002", "TXT"}) dir.write(vsys::strprintf("SC_DATA/%.8d.%s", run, ext), "x");
    }
    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir.file("SC_DATA"))) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(RunDeletionTest, OldRunsGoWithEveryFileNewerRunsStayWhole)
{
    add_run(5, "2026/01/01");
    add_run(4, "2026/07/01");  // a lower number saved later stays
    add_run(6, "2026/06/01");
    const int panel = delete_old_runs_before(2026, 3, 1);
    ASSERT_GT(panel, 0);
    ui.answer(1);
    ui.press(panel, DEL_OLD_OK);
    EXPECT_EQ(last_popup(), "|If finished deleting runs, you should pack the database (File menu bar).");
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO ORDER BY RUN_NUM"), "4;6");
    EXPECT_EQ(rows("SELECT RUN FROM OTHER_01 ORDER BY RUN"), "4;6");
    EXPECT_EQ(files(), (std::vector<std::string>{"00000004.001", "00000004.002", "00000004.TXT", "00000006.001",
                                                  "00000006.002", "00000006.TXT"}));
}

// The popup that follows the deletion waits for the user with the owed-rows writers' turn given back: kept rows are
// written meanwhile, by this program or the other.
TEST_F(RunDeletionTest, ThePackPopupWaitsWithTheKeptRowsWritersTurnFree)
{
    add_run(5, "2026/01/01");
    const int panel = delete_old_runs_before(2026, 3, 1);
    ASSERT_GT(panel, 0);
    vtest::WritersTurnAtNextPopup turn(ui, vt_dir);
    ui.press(panel, DEL_OLD_OK);
    EXPECT_EQ(last_popup(), "|If finished deleting runs, you should pack the database (File menu bar).");
    EXPECT_EQ(turn.free(), 1);
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "");
}

TEST_F(RunDeletionTest, NoRunBeforeTheDateDeletesNothingAndSaysNothing)
{
    add_run(5, "2026/01/01");
    delete_old(0, MENUBAR_FILE_DELETE_OLD_RUNS, nullptr, 0);
    int panel = ui.find_panel("DEL_OLD");
    ui.set(panel, DEL_OLD_YEAR, 2025);
    ui.press(panel, DEL_OLD_OK);
    EXPECT_TRUE(ui.popups().empty());
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "5");
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(RunDeletionTest, CheckedRunsAndEndpointFilesAreDeletedInProcess)
{
    add_run(5, "2026/01/01");
    add_run(6, "2026/01/02", "TOOL7:EPEP");
    add_run(7, "2026/01/03");
    dir.write("CLEAN/8.ENP", "e");
    dir.write("CLEAN/7.ENP", "keep");
    const int panel = LoadPanel(0, "sc_sel.uir", SC_SEL);
    SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
    InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:5", 5);
    InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:EPEP", 6);
    InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:7", 7);
    InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:endEP  ", 8);
    InstallCtrlCallback(panel, SC_SEL_OK, delete_ok, nullptr);
    InstallPopup(panel);
    ui.answer(1);
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(last_popup(), "|No checked runs to delete.");
    ASSERT_TRUE(ui.panel_exists(panel));
    for (int i : {0, 1, 3}) ui.check(panel, SC_SEL_RUNS, i);
    ui.press(panel, SC_SEL_OK);
    EXPECT_FALSE(ui.panel_exists(panel));
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "7");
    EXPECT_EQ(rows("SELECT RUN FROM OTHER_01"), "7");
    EXPECT_EQ(files(), (std::vector<std::string>{"00000007.001", "00000007.002", "00000007.TXT"}));
    EXPECT_FALSE(exists("CLEAN/8.ENP"));
    EXPECT_TRUE(exists("CLEAN/7.ENP"));
    EXPECT_EQ(vui::status_line(), "3 runs deleted.");
}

namespace {

// Another program recording: a second process that holds the trace `path` as the recorder made it, until released.
class OtherRecorder {
public:
    explicit OtherRecorder(const std::string& path)
    {
        std::string why;
        vsys::File trace = create_trace_file(path, why);
        EXPECT_TRUE(trace) << why;
        EXPECT_EQ(::pipe(release_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child keeps the trace's open file (and its lock) until the parent lets go.
            ::close(release_[1]);
            char c;
            while (::read(release_[0], &c, 1) < 0) {
            }
            ::_exit(0);
        }
        ::close(release_[0]);
        // The parent's own copy closes here: from now on only the other process holds the file.
    }
    ~OtherRecorder()
    {
        ::close(release_[1]);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    OtherRecorder(const OtherRecorder&) = delete;
    OtherRecorder& operator=(const OtherRecorder&) = delete;

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
};

}  // namespace

// A run whose trace another program is writing keeps its rows and files under both deletions, and the status says so.
TEST_F(RunDeletionTest, ARunBeingRecordedByTheOtherProgramIsLeftAndTheStatusSaysSo)
{
    add_run(5, "2026/01/01");
    add_run(6, "2026/01/02");
    add_run(7, "2026/01/03");
    OtherRecorder recording(wafer_trace_path(dir.path(), 6, 3));
    const int panel = LoadPanel(0, "sc_sel.uir", SC_SEL);
    SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
    for (int run : {5, 6}) InsertListItem(panel, SC_SEL_RUNS, -1, vsys::strprintf("TOOL7:%d", run).c_str(), run);
    InstallCtrlCallback(panel, SC_SEL_OK, delete_ok, nullptr);
    InstallPopup(panel);
    for (int i : {0, 1}) ui.check(panel, SC_SEL_RUNS, i);
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(vui::status_line(), "1 run deleted. Run 6 is being recorded and was not deleted.");
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO ORDER BY RUN_NUM"), "6;7");
    EXPECT_EQ(files(), (std::vector<std::string>{"00000006.001", "00000006.002", "00000006.003", "00000006.TXT",
                                                  "00000007.001", "00000007.002", "00000007.TXT"}));

    const int old = delete_old_runs_before(2026, 2, 1);
    ASSERT_GT(old, 0);
    ui.answer(1);
    ui.press(old, DEL_OLD_OK);
    EXPECT_EQ(vui::status_line(), "Run 6 is being recorded and was not deleted.");
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO ORDER BY RUN_NUM"), "6");
    EXPECT_EQ(files(), (std::vector<std::string>{"00000006.001", "00000006.002", "00000006.003", "00000006.TXT"}));
}

TEST_F(RunDeletionTest, PackingDropsDeletedRows)
{
    for (int run = 1; run <= 20; ++run) add_run(run, "2026/01/01");
    create_stpm_table(&hdbc, 1, 1);
    vtest::run(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 1");
    vtest::run(hdbc, "DELETE FROM OTHER_01 WHERE RUN > 1");
    const auto before = *vsys::file_size(*vsys::find_file_nocase(dir.path(), "VT_INFO.DBF"));
    const auto other_before = *vsys::file_size(*vsys::find_file_nocase(dir.path(), "OTHER_01.DBF"));
    pack_db(0, MENUBAR_FILE_PACK_DATABASE, nullptr, 0);
    EXPECT_LT(*vsys::file_size(*vsys::find_file_nocase(dir.path(), "VT_INFO.DBF")), before);
    EXPECT_LT(*vsys::file_size(*vsys::find_file_nocase(dir.path(), "OTHER_01.DBF")), other_before);
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "1");
    EXPECT_EQ(ui.find_panel("WAIT"), 0);
    EXPECT_EQ(vui::status_line(), "Database packed.");
}

TEST_F(RunDeletionTest, APackThatFailsDoesNotSayItPacked)
{
    for (int run = 1; run <= 3; ++run) add_run(run, "2026/01/01");
    vtest::run(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 1");
    {
        vsys::FaultPlanScope full(vsys::FileFault::disk_full_after(0, "VT_INFO"));
        pack_db(0, MENUBAR_FILE_PACK_DATABASE, nullptr, 0);
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    // The reason follows, so a user can tell a full disk from the other program writing the table.
    const std::string said = vui::status_line();
    EXPECT_EQ(said.rfind("Packing failed for 1 table: the database is not fully packed. ", 0), 0u) << said;
    EXPECT_NE(said.find("VT_INFO"), std::string::npos) << said;
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "1");
}

// A table cut short (a copy that stopped) is left byte for byte as it is and named; the others are packed.
TEST_F(RunDeletionTest, PackingLeavesADamagedTableAsItIsAndNamesIt)
{
    for (int run = 1; run <= 5; ++run) add_run(run, "2026/01/01");
    vtest::run(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM > 3");
    vtest::run(hdbc, "DELETE FROM OTHER_01 WHERE RUN > 3");
    const std::string vt_info = *vsys::find_file_nocase(dir.path(), "VT_INFO.DBF");
    std::string cut = vtest::file_bytes(vt_info);
    cut.resize(cut.size() - 50);
    dir.write(vsys::path_filename(vt_info), cut);
    const auto other_before = *vsys::file_size(*vsys::find_file_nocase(dir.path(), "OTHER_01.DBF"));
    pack_db(0, MENUBAR_FILE_PACK_DATABASE, nullptr, 0);
    EXPECT_EQ(vtest::file_bytes(vt_info), cut);
    EXPECT_LT(*vsys::file_size(*vsys::find_file_nocase(dir.path(), "OTHER_01.DBF")), other_before);
    EXPECT_EQ(rows("SELECT RUN FROM OTHER_01"), "1;2;3");
    EXPECT_EQ(vui::status_line(), "Packing failed for 1 table: the database is not fully packed. The run table VT_INFO (" +
                                      vt_info + ") is damaged: it holds fewer records than its header declares.");
}

// Deleting a run whose result table is cut short deletes none of its rows there, nor packs it, and says which table.
TEST_F(RunDeletionTest, ARunWithADamagedResultTableKeepsItsRowsAndTheStatusNamesTheTable)
{
    add_run(5, "2026/01/01");
    add_run(6, "2026/01/02");
    const std::string other = *vsys::find_file_nocase(dir.path(), "OTHER_01.DBF");
    std::string cut = vtest::file_bytes(other);
    cut.resize(cut.size() - 10);
    dir.write(vsys::path_filename(other), cut);
    const int panel = LoadPanel(0, "sc_sel.uir", SC_SEL);
    SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
    InsertListItem(panel, SC_SEL_RUNS, -1, "TOOL7:5", 5);
    InstallCtrlCallback(panel, SC_SEL_OK, delete_ok, nullptr);
    InstallPopup(panel);
    ui.check(panel, SC_SEL_RUNS, 0);
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(vtest::file_bytes(other), cut);
    const std::string said = vui::status_line();
    EXPECT_NE(said.find("Run 5 was not deleted: The result table OTHER_01 (" + other +
                        ") is damaged: it holds fewer records than its header declares."),
              std::string::npos)
        << said;
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "5;6");
}

TEST_F(RunDeletionTest, MultiCopyCountsTheCopiesThatFailed)
{
    dir.write("SC_DATA/00000003.001", "one");
    dir.write("SC_DATA/00000003.003", "three");
    std::filesystem::create_directory(dir.file("out"));
    const std::string from = dir.file("SC_DATA/00000003."), to = dir.file("out/00000009.");
    short count = 3;
    multi_copy(from.c_str(), to.c_str(), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dir.read("out/00000009.003"), "three");
    count = 0;
    multi_copy(from.c_str(), to.c_str(), &count);
    EXPECT_EQ(count, 0);
}

// A result table that refuses a run's DELETE after every table was read (a write that failed) keeps it in the owed-rows
// log, behind what waits there: the runs are deleted, the status says which rows wait and why, and the next writing of
// the kept rows deletes them.
TEST_F(RunDeletionTest, ADeleteATableRefusesPartWayIsKeptAndMadeInOrder)
{
    add_run(5, "2026/01/01");
    add_run(6, "2026/01/02");
    add_run(7, "2026/01/03");
    const int panel = LoadPanel(0, "sc_sel.uir", SC_SEL);
    SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
    for (int run : {5, 6, 7}) InsertListItem(panel, SC_SEL_RUNS, -1, vsys::strprintf("TOOL7:%d", run).c_str(), run);
    InstallCtrlCallback(panel, SC_SEL_OK, delete_ok, nullptr);
    InstallPopup(panel);
    for (int i : {0, 1, 2}) ui.check(panel, SC_SEL_RUNS, i);
    {
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, false, "OTHER_01"));
        ui.press(panel, SC_SEL_OK);
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    const std::string said = vui::status_line();
    EXPECT_EQ(said.rfind("3 runs deleted. The rows of run 5 in OTHER_01 are deleted once it can be written: ", 0), 0u)
        << said;
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO"), "");
    EXPECT_EQ(rows("SELECT RUN FROM OTHER_01 ORDER BY RUN"), "5;6;7");
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(vtest::write_all_owed_rows());
    EXPECT_EQ(rows("SELECT RUN FROM OTHER_01"), "");
}
