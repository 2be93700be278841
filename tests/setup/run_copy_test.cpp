// Copy of runs to another directory: rows, results, alarms, traces and setups there; a second copy duplicates nothing; the working directory itself is refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

#include "core/ini_file.h"
#include "core/owed_rows.h"
#include "platform/sql/table_lock.h"
#include "core/process_setup.h"
#include "platform/sys/fault_plan.h"
#include "core/trace_file.h"
#include "core/schema.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "panels/wait.h"
#include "platform/ui/status_line.h"
#include "setup/run_copy.h"
#include "setup/run_deletion.h"
#include "setup/run_selection.h"
#include "setup/setup_paths.h"
#include "tests/setup/runs_fixture.h"
#include "core/errors.h"
#include "core/run_copy_context.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/other_holder.h"
#include "tests/support/spoiled_table.h"
#include "tests/support/table_trouble.h"

namespace {

class RunCopyTest : public setuptest::RunsTest {
protected:
    void SetUp() override
    {
        RunsTest::SetUp();
        create_area_table(&hdbc, 1);
        for (int run : {10, 11}) {
            add_run_row(run, 2, vsys::strprintf("2026/03/%d", run), "c");
            vtest::run(hdbc, vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, 1, 1.23456789, 0.5, 2.0, 1.0)", run));
            vtest::run(hdbc, vsys::strprintf("INSERT INTO AREA_01 VALUES (%d, 2, 0.000001234)", run));
            vtest::run(hdbc, vsys::strprintf("INSERT INTO OOC_ALRM VALUES (%d, 1, 1, 0, 1, 0, 3, 0)", run));
            for (int w : {1, 2}) dir.write(vsys::strprintf("SC_DATA/%.8d.%.3d", run, w), vsys::strprintf("r%dw%d", run, w));
        }
        // The shared drive the runs go to: a typed target is taken only there or in the working directory.
        char archive[kIniValueSize];
        vsys::format_into(archive, sizeof archive, "%s", target.path().c_str());
        read_rite_ini("VANTREL.INI", 1, "[VANTREL]", "ARCHIVE", archive);
        vsys::set_archive_reader([this] { return target.path(); });  // as the wiring reads it from the INI
    }
    void TearDown() override
    {
        vsys::set_archive_reader(nullptr);
        RunsTest::TearDown();
    }
    // Picks the copy command, ticks every run and answers the directory popup (and `messages` popups after it).
    void copy_all(int item, const std::string& to, std::size_t messages = 0)
    {
        network_upload(0, item, nullptr, 0);
        int panel = ui.find_panel("SC_SEL");
        ASSERT_GT(panel, 0);
        for (std::size_t i = 0; i < ui.items(panel, SC_SEL_RUNS).size(); ++i) ui.check(panel, SC_SEL_RUNS, static_cast<int>(i));
        ui.answer_path(to);
        for (std::size_t i = 0; i < messages; ++i) ui.answer(1);
        ui.press(panel, SC_SEL_OK);
    }
    // Answers the directory popup with `to` as a page does (through its check), then runs `after_check`
    // before the popup returns to the copy.
    void copy_all_checked(int item, const std::string& to, const std::function<void()>& after_check)
    {
        network_upload(0, item, nullptr, 0);
        const int panel = ui.find_panel("SC_SEL");
        ASSERT_GT(panel, 0);
        for (std::size_t i = 0; i < ui.items(panel, SC_SEL_RUNS).size(); ++i) ui.check(panel, SC_SEL_RUNS, static_cast<int>(i));
        ui.hold_next_popup();
        ui.after_pumps(1, [&] {
            ASSERT_TRUE(ui.answer_open(vui::PopupAnswer{1, to, false}));
            after_check();
        });
        ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
    }
    // Every file below `root` with its content.
    static std::map<std::string, std::string> contents(const std::string& root)
    {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[e.path().string()] = vtest::file_bytes(e.path().string());
        return files;
    }
    // The popups shown from the `first` on, one "title|text" a line.
    std::string popup_texts(std::size_t first = 0) const
    {
        std::string all;
        for (std::size_t i = first; i < ui.popups().size(); ++i) all += ui.popups()[i].title + "|" + ui.popups()[i].text + "\n";
        return all;
    }
    vtest::TempDir target, outside;
};

}  // namespace

TEST_F(RunCopyTest, RunsArriveWithRowsResultsTracesAndSetupAndNothingDoublesOnASecondCopy)
{
    copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, target.path() + "/");
    EXPECT_EQ(ui.find_panel("SC_SEL"), 0);
    int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(t, 0);
    auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(t, sql).rows); };
    // The oldest run (lowest in the list) gets the first number.
    EXPECT_EQ(q("SELECT RUN_NUM, TRACE_ID, CHANNELS, TRACE_DEL FROM VT_INFO ORDER BY RUN_NUM"),
              "1|TOOL7:10|U0000000003 02 10.0|0;2|TOOL7:11|U0000000003 02 10.0|0");
    EXPECT_EQ(q("SELECT RUN, DATA_MEAN FROM OTHER_01 ORDER BY RUN"), "1|1.234567890;2|1.234567890");
    EXPECT_EQ(q("SELECT RUN, AREA FROM AREA_01 ORDER BY RUN"), "1|0.000001234;2|0.000001234");
    EXPECT_EQ(q("SELECT RUN, RULE FROM OOC_ALRM ORDER BY RUN"), "1|3;2|3");
    EXPECT_EQ(target.read("SC_DATA/00000002.002"), "r11w2");
    EXPECT_TRUE(vsys::directory_exists(target.file("trees")));
    EXPECT_EQ(process_number_by_name(t, "Alpha", false), 3);

    copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, target.path());
    EXPECT_EQ(q("SELECT COUNT(*) FROM VT_INFO"), "2");
    EXPECT_EQ(q("SELECT COUNT(*) FROM OTHER_01"), "2");
    EXPECT_EQ(q("SELECT COUNT(*) FROM OOC_ALRM"), "2");
    EXPECT_EQ(q("SELECT COUNT(*) FROM CONFIG WHERE PARAM = 1 AND VAL_TEXT = 'Alpha'"), "1");
    DBDisconnect(t);

    // The copy opens as a working directory with its runs ready to replay.
    connect(target.path());
    select_sc_run(SEL_REPLAY);
    int panel = ui.find_panel("SC_SEL");
    ASSERT_GT(panel, 0);
    EXPECT_EQ(ui.items(panel, SC_SEL_RUNS).size(), 2u);
    EXPECT_TRUE(vsys::file_exists(wafer_trace_path(target.path(), 1, 1))) << "the copied traces lie where the program reads them";
}

TEST_F(RunCopyTest, ARunDeletedSinceItWasListedIsNamedAndNotCounted)
{
    network_upload(0, MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, nullptr, 0);
    const int panel = ui.find_panel("SC_SEL");
    ASSERT_GT(panel, 0);
    for (std::size_t i = 0; i < ui.items(panel, SC_SEL_RUNS).size(); ++i) ui.check(panel, SC_SEL_RUNS, static_cast<int>(i));
    // The other program deletes run 10 while the list is open.
    vtest::run(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM = 10");
    ui.answer_path(target.path());
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(vui::status_line(),
              "1 run copied to " + target.path() + ".  Not copied, no longer in the run table: run 10.");
    int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(t, 0);
    EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT TRACE_ID FROM VT_INFO").rows), "TOOL7:11");
    DBDisconnect(t);
}

TEST_F(RunCopyTest, SpcOnlyCopyLeavesTheRunOutOfReplayListsAndTheWorkingDirectoryIsRefused)
{
    copy_all(MENUBAR_FILE_COPY_SPC_DATA_TO, target.path());
    int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT TRACE_DEL FROM VT_INFO").rows), "1;1");
    EXPECT_FALSE(vsys::file_exists(target.file("SC_DATA/00000001.001")));
    DBDisconnect(t);

    network_upload(0, MENUBAR_FILE_COPY_TRACES_TO, nullptr, 0);
    int panel = ui.find_panel("SC_SEL");
    ui.check(panel, SC_SEL_RUNS, 0);
    ui.answer_path(dir.path() + "/./");
    ui.answer(1);
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(ui.popups().back().title, "Copy Error");
    EXPECT_GT(ui.find_panel("SC_SEL"), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO"), "2");
}

TEST_F(RunCopyTest, ANewFolderIsMadeAndOpensAsAWorkingDirectory)
{
    copy_all(MENUBAR_FILE_COPY_TRACES_TO, target.file("new"));
    EXPECT_EQ(target.read("new/SC_DATA/00000001.001"), "r10w1");
    connect(target.file("new"));
    EXPECT_EQ(rows("SELECT TRACE_ID FROM VT_INFO ORDER BY RUN_NUM"), "TOOL7:10;TOOL7:11");
}

TEST_F(RunCopyTest, NothingTickedKeepsTheListOpen)
{
    network_upload(0, MENUBAR_FILE_COPY_TRACES_TO, nullptr, 0);
    int panel = ui.find_panel("SC_SEL");
    ui.answer(1);
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(last_popup(), "|No Strip Chart Data checked.");
    EXPECT_TRUE(ui.panel_exists(panel));
    EXPECT_EQ(ui.title(panel), "Copy TRACE Data To ...");
}

TEST_F(RunCopyTest, ATargetThatCannotBeOpenedSaysWhy)
{
    target.write("plain_file", "x");
    network_upload(0, MENUBAR_FILE_COPY_SPC_DATA_TO, nullptr, 0);
    int panel = ui.find_panel("SC_SEL");
    ui.check(panel, SC_SEL_RUNS, 0);
    ui.answer_path(target.file("plain_file"));
    ui.answer(1);
    ui.press(panel, SC_SEL_OK);
    EXPECT_EQ(ui.popups().back().title, "Network Error");
    EXPECT_NE(ui.popups().back().text.find("plain_file"), std::string::npos);
    EXPECT_FALSE(ui.panel_exists(panel));
}

// Cancel pressed while the runs are read, before the first write: nothing arrives, and the user is told how many did.
TEST_F(RunCopyTest, CancelBeforeTheFirstWriteCopiesNothing)
{
    network_upload(0, MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, nullptr, 0);
    const int panel = ui.find_panel("SC_SEL");
    ASSERT_GT(panel, 0);
    for (std::size_t i = 0; i < ui.items(panel, SC_SEL_RUNS).size(); ++i) ui.check(panel, SC_SEL_RUNS, static_cast<int>(i));
    ui.answer_path(target.path());
    ui.after_pumps(1, [&] {
        const int wait = ui.find_panel("WAIT");
        ASSERT_GT(wait, 0);
        ASSERT_TRUE(ui.press(wait, WAIT_CANCEL));
    });
    ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
    EXPECT_EQ(ui.find_panel("WAIT"), 0);
    EXPECT_EQ(ui.find_panel("SC_SEL"), 0);
    for (const auto& p : ui.popups()) EXPECT_NE(p.title, "Network Error") << "a cancelled copy is no failure";
    EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 2 runs copied to " + target.path() + ".");
    int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(t, 0);
    auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(t, sql).rows); };
    EXPECT_EQ(q("SELECT COUNT(*) FROM VT_INFO"), "0");
    EXPECT_EQ(q("SELECT COUNT(*) FROM OOC_ALRM"), "0");
    DBDisconnect(t);
    EXPECT_FALSE(vsys::file_exists(target.file("SC_DATA/00000001.001")));
}

// A folder the directory popup checked, or a folder or table in it, swapped for a link to another place
// before the copy opens it: the copy stops with an error and writes nothing there.
TEST_F(RunCopyTest, ALinkSwappedInAfterTheCheckLeadsTheCopyNowhereElse)
{
    namespace fs = std::filesystem;
    const std::string share = target.file("share");
    outside.write("keep.txt", "outside");
    fs::copy_file(dir.file("VT_INFO.DBF"), outside.file("VT_INFO.DBF"));
    struct Case {
        const char* label;
        std::function<void()> swap;
        std::string error;  // the popup that says why
        int popups;         // with those that come before it
    };
    const Case cases[] = {
        {"the chosen folder",
         [&] {
             fs::rename(share, share + ".old");
             fs::create_directory_symlink(outside.path(), share);
         },
         "Network Error|Could not open the data in " + share + ": " + std::strerror(EACCES), 1},
        {"its trace folder",
         [&] {
             fs::remove(share + "/SC_DATA");
             fs::create_directory_symlink(outside.path(), share + "/SC_DATA");
         },
         "Network Error|Could not open the data in " + share + "/SC_DATA: " + std::strerror(ENOTDIR), 1},
        {"its run table",
         [&] { fs::create_symlink(outside.file("VT_INFO.DBF"), share + "/VT_INFO.DBF"); },
         "Database Error|The table file " + share + "/VT_INFO.DBF does not exist", 1},
    };
    const auto before = contents(outside.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(share);
        fs::remove_all(share + ".old");
        fs::create_directories(share + "/SC_DATA");
        const std::size_t first = ui.popups().size();
        for (int i = 0; i < c.popups; ++i) ui.answer(1);
        copy_all_checked(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, c.swap);
        const std::string shown = popup_texts(first + 1);  // after the directory popup
        EXPECT_NE(shown.find(c.error + "\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("/proc/"), std::string::npos) << "messages name the folder, not its handle";
        EXPECT_EQ(contents(outside.path()), before);
        EXPECT_EQ(ui.find_panel("SC_SEL"), 0);
        EXPECT_EQ(ui.find_panel("WAIT"), 0);
        if (fs::exists(share + ".old")) {
            EXPECT_TRUE(contents(share + ".old").empty()) << "nothing before the failure";
        }
        EXPECT_EQ(ui.answers_left(), 0u);
    }
    // A link to the working directory itself: the copy is refused as if it had been chosen, the list stays open.
    fs::remove_all(share);
    ui.answer(1);
    copy_all_checked(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, [&] {
        fs::remove(share);
        fs::create_directory_symlink(dir.path(), share);
    });
    EXPECT_EQ(ui.popups().back().title, "Copy Error");
    EXPECT_GT(ui.find_panel("SC_SEL"), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM VT_INFO"), "2");
}

// The folder renamed and a link put in its place while the copy runs: the copy goes on in the folder it opened.
TEST_F(RunCopyTest, AFolderSwappedWhileTheCopyRunsKeepsTheCopyInTheFolderItOpened)
{
    namespace fs = std::filesystem;
    const std::string share = target.file("share");
    fs::create_directory(share);
    std::function<void()> swap_while_copying = [&] {
        if (ui.find_panel("WAIT") == 0) return ui.after_pumps(1, swap_while_copying);
        fs::rename(share, share + ".moved");
        fs::create_directory_symlink(outside.path(), share);
    };
    copy_all_checked(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, [&] { ui.after_pumps(1, swap_while_copying); });
    EXPECT_TRUE(fs::is_symlink(share)) << "swapped during the copy";
    for (const auto& p : ui.popups()) EXPECT_NE(p.title, "Network Error") << p.text;
    EXPECT_TRUE(contents(outside.path()).empty());
    EXPECT_EQ(target.read("share.moved/SC_DATA/00000002.002"), "r11w2");
    int t = DBConnect(("DSN=ZID32_Samples; DB=" + share + ".moved").c_str());
    ASSERT_GT(t, 0);
    EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT RUN_NUM, TRACE_ID FROM VT_INFO ORDER BY RUN_NUM").rows),
              "1|TOOL7:10;2|TOOL7:11");
    EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT COUNT(*) FROM OOC_ALRM").rows), "2");
    DBDisconnect(t);
}

// A write, flush or seek that fails on a table or trace of the target: the user is told once, by the table's or
// folder's name, the run in hand is taken out again (its rows, results, alarms and traces), the runs before it stay
// whole, and every file left there is whole.
TEST_F(RunCopyTest, AFailedWriteInTheTargetTakesTheRunInHandOutAgain)
{
    namespace fs = std::filesystem;
    using vsys::FileOp;
    struct Case {
        const char* label;
        vsys::FileFault fault;
        std::vector<std::string> titles;  // of the popups after the directory popup
        int copied;                       // runs there whole afterwards
    };
    const Case cases[] = {
        {"a result row", {FileOp::write, 1, false, "OTHER_01"}, {"Database Error"}, 0},
        {"the run row", {FileOp::flush, 3, false, "VT_INFO"}, {"Database Error"}, 0},
        {"an alarm row", {FileOp::write, 3, false, "OOC_ALRM"}, {"Database Error"}, 0},
        {"a trace", {FileOp::write, 1, false, "00000001.001"}, {"Network Error"}, 0},
        {"a trace on disk", {FileOp::flush, 1, false, "00000002.002"}, {"Network Error"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string share = target.file(vsys::strprintf("share%d", ++n));
        const std::size_t first = ui.popups().size();
        {
            vsys::FaultPlanScope plan(c.fault);
            copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, c.titles.size());
            EXPECT_GT(vsys::fault_plan_strikes(), 0);
        }
        std::vector<std::string> titles;
        for (std::size_t i = first + 1; i < ui.popups().size(); ++i) titles.push_back(ui.popups()[i].title);
        EXPECT_EQ(titles, c.titles) << popup_texts(first);
        EXPECT_EQ(popup_texts(first).find("/proc/"), std::string::npos) << "messages name the folder, not its handle";
        EXPECT_EQ(vui::status_line(), vsys::strprintf("Copy stopped: %d of 2 runs copied to %s.", c.copied, share.c_str()));
        for (const auto& e : fs::recursive_directory_iterator(share))
            EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary left behind: " << e.path();
        int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
        ASSERT_GT(t, 0);
        auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(t, sql).rows); };
        const std::string runs = c.copied == 1 ? "1" : "";
        EXPECT_EQ(q("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0"), runs);
        EXPECT_EQ(q("SELECT RUN FROM OTHER_01"), runs);
        EXPECT_EQ(q("SELECT RUN FROM AREA_01"), runs);
        EXPECT_EQ(q("SELECT RUN FROM OOC_ALRM"), runs);
        DBDisconnect(t);
        EXPECT_EQ(fs::exists(share + "/SC_DATA/00000001.001"), c.copied == 1);
        EXPECT_FALSE(fs::exists(share + "/SC_DATA/00000002.001"));
    }
}

// A run copied again whose old result rows in the target cannot be deleted gets no second set of rows: the
// failure is told once, the copy stops there with the target as it was, and a later copy puts the rows right.
TEST_F(RunCopyTest, ResultRowsThatCannotBeReplacedAreNotCopiedTwice)
{
    const std::string share = target.file("share");
    copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share);
    const std::size_t first = ui.popups().size();
    {
        // The deletion's first write in the target's table: its inserts after it would go through.
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, false, "OTHER_01"));
        copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, 1);
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    std::vector<std::string> titles;
    for (std::size_t i = first + 1; i < ui.popups().size(); ++i) titles.push_back(ui.popups()[i].title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Database Error"})) << popup_texts(first);
    EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 2 runs copied to " + share + ".");
    const int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
    ASSERT_GT(t, 0);
    auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(t, sql).rows); };
    EXPECT_EQ(q("SELECT RUN, DATA_MEAN FROM OTHER_01 ORDER BY RUN"), "1|1.234567890;2|1.234567890");
    EXPECT_EQ(q("SELECT RUN FROM AREA_01 ORDER BY RUN"), "1;2");
    copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share);
    EXPECT_EQ(q("SELECT RUN FROM OTHER_01 ORDER BY RUN"), "1;2");
    EXPECT_EQ(q("SELECT RUN FROM OOC_ALRM ORDER BY RUN"), "1;2");
    DBDisconnect(t);
}

namespace {

// How a table of the copy cannot be used at first.
using vtest::Trouble;
using vtest::trouble_name;

}  // namespace

// Each table the copy reads (the source's) or writes (the target's), first, middle or last, cut, held by the other
// program for part of the wait or past it, or failing its first write: the copy ends whole, or the target keeps
// every row it had, told once by the table's name. A second copy of two runs already there and a new one.
TEST_F(RunCopyTest, ATableThatCannotBeUsedLeavesTheTargetAsItWasOrTheCopyWhole)
{
    namespace fs = std::filesystem;
    const std::string run12 = run_row(12, 2, "2026/03/12", "c");
    vtest::run(hdbc, "INSERT INTO OTHER_01 VALUES (12, 1, 7.5, 0.5, 2.0, 1.0)");
    vtest::run(hdbc, "INSERT INTO AREA_01 VALUES (12, 1, 0.5)");
    vtest::run(hdbc, "INSERT INTO OOC_ALRM VALUES (12, 1, 1, 0, 1, 0, 4, 0)");
    for (int w : {1, 2}) dir.write(vsys::strprintf("SC_DATA/%.8d.%.3d", 12, w), "r12");
    const char* tables[] = {"OTHER_01", "AREA_01", "OOC_ALRM"};  // first, middle and last table of each run
    auto stored = [](int connection) {
        std::string all;
        for (const char* t : {"VT_INFO", "OTHER_01", "AREA_01", "OOC_ALRM"})
            all += std::string(t) + ": " +
                   vtest::flat(vtest::query(connection, std::string("SELECT * FROM ") + t + " ORDER BY 1, 2").rows) + "\n";
        return all;
    };
    int n = 0;
    for (bool in_target : {false, true})
        for (const char* table : tables)
            for (Trouble how : vtest::kEveryTrouble) {
                if (!in_target && how == Trouble::not_writable) continue;  // the source is only read
                SCOPED_TRACE(std::string(in_target ? "target " : "source ") + table + ", " + trouble_name(how));
                // The target holds runs 10 and 11 already (as 1 and 2).
                const std::string share = target.file(vsys::strprintf("share%d", ++n));
                copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share);
                ASSERT_EQ(vtest::run(hdbc, run12), 0);  // a run new to the target
                const std::string source_rows = stored(hdbc);
                int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
                ASSERT_GT(t, 0);
                const std::string before = stored(t);
                const auto files_before = contents(share);
                const std::string path = in_target ? share + "/" + table + ".DBF" : file(std::string(table) + ".DBF");
                std::optional<vtest::TableTrouble> trouble;
                trouble.emplace(how, path, table);
                ASSERT_TRUE(trouble->ok());
                connect(dir.path());  // nothing of the tables known from before
                const bool whole = how == Trouble::held_then_let_go;
                const std::size_t first = ui.popups().size();
                copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, whole ? 0 : 1);
                if (trouble->faulting()) {
                    EXPECT_GT(vsys::fault_plan_strikes(), 0);
                }
                trouble->let_go();
                EXPECT_TRUE(trouble->let_go_in_wait()) << "the copy waited for the table";
                const std::string told = popup_texts(first + 1);
                DBDisconnect(t);
                t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
                ASSERT_GT(t, 0);
                if (whole) {
                    EXPECT_EQ(told, "");
                    EXPECT_EQ(vui::status_line(), "3 runs copied to " + share + ".");
                    EXPECT_EQ(stored(t), "VT_INFO: 1|2|2|TOOL7|Alpha|TOOL7:10|U0000000003 02 10.0|2026/03/10|09:30:00|c|0|1|5;"
                                         "2|2|2|TOOL7|Alpha|TOOL7:11|U0000000003 02 10.0|2026/03/11|09:30:00|c|0|1|5;"
                                         "3|2|2|TOOL7|Alpha|TOOL7:12|U0000000003 02 10.0|2026/03/12|09:30:00|c|0|1|5\n"
                                         "OTHER_01: 1|1|1.234567890|0.500000000|2.000000000|1.000000000;"
                                         "2|1|1.234567890|0.500000000|2.000000000|1.000000000;"
                                         "3|1|7.500000000|0.500000000|2.000000000|1.000000000\n"
                                         "AREA_01: 1|2|0.000001234;2|2|0.000001234;3|1|0.500000000\n"
                                         "OOC_ALRM: 1|1|1|0|1|0|3|0;2|1|1|0|1|0|3|0;3|1|1|0|1|0|4|0\n");
                    EXPECT_EQ(target.read(vsys::strprintf("share%d/SC_DATA/00000003.002", n)), "r12");
                } else {
                    // One message, naming the table; nothing said copied; every row there as it was.
                    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
                    EXPECT_EQ(told.rfind("Database Error|", 0), 0u) << told;
                    EXPECT_NE(told.find(table), std::string::npos) << told;
                    EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 3 runs copied to " + share + ".");
                    EXPECT_FALSE(fs::exists(share + "/SC_DATA/00000003.001"));
                    if (vtest::unusable(how)) {
                        auto after = contents(share);
                        if (in_target) {
                            EXPECT_EQ(after[path], trouble->seen());
                            after[path] = files_before.at(path);
                        }
                        EXPECT_EQ(after, files_before) << "nothing written there";
                    }
                    trouble.reset();
                    EXPECT_EQ(stored(t), before);
                }
                trouble.reset();
                DBDisconnect(t);
                EXPECT_EQ(stored(hdbc), source_rows) << "the source as it was";
                vtest::run(hdbc, "DELETE FROM VT_INFO WHERE RUN_NUM = 12");
            }
}

// A trace that fails to copy is reported as the copy's other failures are, and its run is not counted as copied.
TEST_F(RunCopyTest, ATraceThatFailsToCopyIsReportedAndItsRunIsNotCounted)
{
    const std::string share = target.file("share");
    {
        // The second run's (target run 2) second wafer.
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, false, "00000002.002"));
        copy_all(MENUBAR_FILE_COPY_TRACES_TO, share, 1);
        EXPECT_GT(vsys::fault_plan_strikes(), 0);
    }
    EXPECT_EQ(vui::status_line(), "Copy stopped: 1 of 2 runs copied to " + share + ".");
    EXPECT_EQ(last_popup(), "Network Error|Could not complete upload.  Make sure you are authorized to write to the "
                            "network drive and try again.");
    EXPECT_EQ(vtest::file_bytes(share + "/SC_DATA/00000001.002"), "r10w2");
}

namespace {

// What the program holds as its current run and loaded setup.
struct CurrentContext {
    int run, wafers, process, adc_bits, rate_index, rate;
    std::uint32_t mask;
    int channels, saved;
    std::string date, time;
    ProcessSetup setup;
    bool operator==(const CurrentContext&) const = default;
};

CurrentContext current_context()
{
    return {run_num,       num_of_wafers,  recipe_num, ADCBits,   sample_rate_index,       sample_rate,
            VantrelChannelStatusBits, channels, saved_channels, save_date, save_time, current_process_setup()};
}

std::ostream& operator<<(std::ostream& out, const CurrentContext& c)
{
    return out << "run " << c.run << ", wafers " << c.wafers << ", process " << c.process << ", converter " << c.adc_bits
               << ", rate " << c.rate_index << "/" << c.rate << ", mask " << c.mask << ", channels " << c.channels
               << "/" << c.saved << ", " << c.date << " " << c.time << ", step channel 2 " << int(c.setup.channel_type[2])
               << ", timers " << c.setup.timer_status_bit;
}

}  // namespace

// Runs of another process are copied with their own channels, steps and timers while the program keeps its current
// run (a run of the current process) and its loaded setup exactly as they were.
TEST_F(RunCopyTest, CopyingRunsOfAnotherProcessLeavesTheCurrentRunAndSetupAlone)
{
    // Process 4 "Beta": channel 2 a step channel of two steps, channels 3 and 6 plain, timers 1 and 3, its own names.
    recipe_num = 4;
    load_process_groups();
    channel_type[2] = 1;
    steps_per_process[2] = 2;
    step_set_channel[2] = 1;
    channel_type[6] = 20;
    VantrelChannelStatusBits = 38;
    channels = 8;
    timer_status_bit = 5;
    for (short group : {SAVE_CHANNEL_GROUP, SAVE_STEP_GROUP, SAVE_TIMER_GROUP}) get_put_number(0, 0, group, 0.0);
    char tag[33];
    get_put_char(hdbc, TAG_CHANNEL_NAME, 2, TAGS_WRITE, vsys::format_into(tag, sizeof tag, "BIAS") ? tag : tag);
    name_process(4, "Beta");
    // Back to Alpha, the current process, with one of its runs as the current run.
    recipe_num = 3;
    for (short group : {LOAD_CHANNEL_GROUP, LOAD_STEP_GROUP, LOAD_TIMER_GROUP}) get_put_number(0, 0, group, 0.0);

    struct Table {
        const char* name;
        int (*create)(int*, int, int);
        int a, b;
        const char* values;  // after RUN, WAFER
        bool copied;         // for a run of Beta
    };
    auto step = [](int* c, int a, int b) { return create_step_table(c, a, b); };
    auto stpm = [](int* c, int a, int b) { return create_stpm_table(c, a, b); };
    auto timer = [](int* c, int a, int) { return create_timer_table(c, a); };
    auto other = [](int* c, int a, int) { return create_other_table(c, a); };
    auto area = [](int* c, int a, int) { return create_area_table(c, a); };
    const Table tables[] = {
        {"STEP0201", step, 2, 1, "1.5, 2.5, 3.5, 4.5", true},
        {"STEP0202", step, 2, 2, "1.5, 2.5, 3.5, 4.5", true},
        {"STEP0203", step, 2, 3, "1.5, 2.5, 3.5, 4.5", false},  // beyond the channel's steps
        {"STPM0202", stpm, 2, 2, "0.25, 0.75", true},
        {"OTHER_02", other, 2, 0, "1, 2, 3, 4", false},  // a step channel in Beta, a plain one in Alpha
        {"OTHER_03", other, 3, 0, "1, 2, 3, 4", true},
        {"OTHER_06", other, 6, 0, "1, 2, 3, 4", true},
        {"OTHER_01", other, 1, 0, "1, 2, 3, 4", false},  // off in Beta's runs
        {"AREA_06", area, 6, 0, "0.125", true},
        {"TIMER_01", timer, 1, 0, "9.5", true},
        {"TIMER_02", timer, 2, 0, "9.5", false},  // no such timer in Beta
        {"TIMER_03", timer, 3, 0, "9.5", true},
    };
    for (const Table& t : tables) {
        const int created = t.create(&hdbc, t.a, t.b);
        ASSERT_TRUE(created == 0 || created == kTableExists) << t.name;
    }
    for (int run : {20, 21}) {
        vtest::run(hdbc, vsys::strprintf("INSERT INTO VT_INFO VALUES (%d, 1, 2, 'TOOL9', 'Beta', 'TOOL9:%d', "
                                         "'R0000000038 03 10.0', '2026/04/%d', '10:00:00', 'b', 0, 1, 2)",
                                         run, run, run));
        for (const Table& t : tables)
            ASSERT_EQ(vtest::run(hdbc, vsys::strprintf("INSERT INTO %s VALUES (%d, 1, %s)", t.name, run, t.values)), 0)
                << t.name;
        dir.write(vsys::strprintf("SC_DATA/%.8d.001", run), vsys::strprintf("beta%d", run));
    }
    char system[17] = "", recipe[33] = "", trace[33] = "", comment[65] = "";
    short complete = 0, cassette = 0;
    ASSERT_EQ(info_table({hdbc, INFO_READ_RUN, 10, system, recipe, trace, comment, &complete, &cassette}), 0);
    const CurrentContext before = current_context();
    ASSERT_EQ(before.run, 10);
    ASSERT_EQ(before.mask, 3u);
    ASSERT_EQ(before.process, 3);

    // Only Beta's runs are ticked.
    network_upload(0, MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, nullptr, 0);
    const int panel = ui.find_panel("SC_SEL");
    ASSERT_GT(panel, 0);
    const auto items = ui.items(panel, SC_SEL_RUNS);
    int ticked = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].label.rfind("TOOL9:", 0) == 0 && ++ticked) ui.check(panel, SC_SEL_RUNS, static_cast<int>(i));
    ASSERT_EQ(ticked, 2);
    ui.answer_path(target.path());
    ASSERT_TRUE(ui.press(panel, SC_SEL_OK));
    for (const auto& p : ui.popups()) EXPECT_NE(p.title, "Network Error") << p.text;

    EXPECT_EQ(current_context(), before);

    int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(t, 0);
    auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(t, sql).rows); };
    EXPECT_EQ(q("SELECT RUN_NUM, TRACE_ID, CHANNELS FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"),
              "1|TOOL9:20|R0000000038 03 10.0;2|TOOL9:21|R0000000038 03 10.0");
    for (const Table& tb : tables) {
        SCOPED_TRACE(tb.name);
        EXPECT_EQ(q(vsys::strprintf("SELECT RUN, WAFER FROM %s ORDER BY RUN", tb.name)), tb.copied ? "1|1;2|1" : "");
    }
    EXPECT_EQ(q("SELECT SMIN, SMAX FROM STPM0202 WHERE RUN = 2"), "0.250000000|0.750000000");
    EXPECT_EQ(target.read("SC_DATA/00000002.001"), "beta21");
    // Beta's setup went along, its channel names with it.
    EXPECT_EQ(process_number_by_name(t, "Beta", false), 3);
    DBDisconnect(t);
    EXPECT_NE(vtest::file_bytes(target.file("0003TAGS.DBF")).find("BIAS"), std::string::npos);
}

// With CONFIG unreadable no run is copied with the results of a process it may not be of: the copy stops, told
// once in words that name the table.
TEST_F(RunCopyTest, ARunWhoseProcessCannotBeLookedUpIsNotCopied)
{
    const std::string config = vtest::file_bytes(dir.file("CONFIG.DBF"));
    ASSERT_FALSE(config.empty());
    dir.write("CONFIG.DBF", config.substr(0, 40));  // cut inside its header
    DBDisconnect(hdbc);
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    const std::string share = target.file("share");
    const std::size_t first = ui.popups().size();
    copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, 1);
    std::vector<std::string> told;
    for (std::size_t i = first + 1; i < ui.popups().size(); ++i) told.push_back(ui.popups()[i].title);
    EXPECT_EQ(told, std::vector<std::string>{"Database Error"}) << popup_texts(first);
    EXPECT_NE(ui.popups().back().text.find("CONFIG.DBF"), std::string::npos) << ui.popups().back().text;
    int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
    ASSERT_GT(t, 0);
    EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT COUNT(*) FROM VT_INFO").rows), "0");
    DBDisconnect(t);
    EXPECT_FALSE(std::filesystem::exists(share + "/SC_DATA/00000001.001"));
    EXPECT_EQ(vtest::file_bytes(dir.file("CONFIG.DBF")), config.substr(0, 40));
}

// A run whose process setup table cannot be read is not copied under a setup made up in its place, which would leave
// its step and timer results behind: the copy stops there, told once in words that name the table, and nothing is
// written into it.
TEST_F(RunCopyTest, ARunWhoseSetupCannotBeReadIsNotCopied)
{
    for (vtest::Spoil how : {vtest::Spoil::damaged, vtest::Spoil::held}) {
        SCOPED_TRACE(vtest::spoil_name(how));
        const std::string share = target.file(std::string("share_") + vtest::spoil_name(how));
        vtest::SpoiledTable numb(file("0003NUMB.DBF"), how);
        ASSERT_TRUE(numb.ok());
        connect(dir.path());  // nothing of the table known from before
        const std::size_t first = ui.popups().size();
        copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, 1);
        std::vector<std::string> told;
        for (std::size_t i = first + 1; i < ui.popups().size(); ++i) told.push_back(ui.popups()[i].title);
        EXPECT_EQ(told, std::vector<std::string>{"Database Error"}) << popup_texts(first);
        EXPECT_NE(ui.popups().back().text.find("0003NUMB"), std::string::npos) << ui.popups().back().text;
        EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 2 runs copied to " + share + ".");
        const int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
        ASSERT_GT(t, 0);
        EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT COUNT(*) FROM VT_INFO").rows), "0");
        DBDisconnect(t);
        EXPECT_FALSE(std::filesystem::exists(share + "/SC_DATA/00000001.001"));
        EXPECT_EQ(vtest::file_bytes(file("0003NUMB.DBF")), numb.seen);
    }
}

// A target whose run table cannot be read gets nothing: numbers taken past it would be those of its own runs, and the
// copied results would lie among theirs. The copy stops before anything is written there, told once in words that
// name the table.
TEST_F(RunCopyTest, ATargetWhoseRunTableCannotBeReadGetsNothing)
{
    const std::string share = target.file("share");
    copy_all(MENUBAR_FILE_COPY_SPC_DATA_TO, share);
    // A run new to the target.
    add_run_row(12, 2, "2026/03/12", "c");
    vtest::run(hdbc, "INSERT INTO OTHER_01 VALUES (12, 1, 7.5, 0.5, 2.0, 1.0)");
    for (int w : {1, 2}) dir.write(vsys::strprintf("SC_DATA/%.8d.%.3d", 12, w), "r12");
    for (vtest::Spoil how : {vtest::Spoil::damaged, vtest::Spoil::held}) {
        SCOPED_TRACE(vtest::spoil_name(how));
        const auto before = contents(share);
        vtest::SpoiledTable info(share + "/VT_INFO.DBF", how);
        ASSERT_TRUE(info.ok());
        const std::size_t first = ui.popups().size();
        copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, 1);
        std::vector<std::string> told;
        for (std::size_t i = first + 1; i < ui.popups().size(); ++i) told.push_back(ui.popups()[i].title);
        EXPECT_EQ(told, std::vector<std::string>{"Database Error"}) << popup_texts(first);
        EXPECT_NE(ui.popups().back().text.find("VT_INFO"), std::string::npos) << ui.popups().back().text;
        EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 3 runs copied to " + share + ".");
        auto after = contents(share);
        EXPECT_EQ(after[share + "/VT_INFO.DBF"], info.seen);
        after[share + "/VT_INFO.DBF"] = before.at(share + "/VT_INFO.DBF");
        EXPECT_EQ(after, before) << "nothing written there";
    }
}

// The archive of the runs from the current one on, with its first, a middle or its last result table cut, held, or
// (in the archive) not writable: told once by the table's name, and the archive gets nothing of the run (no run row
// over results that are not there); a table held and let go during the wait, and once the table can be used, both
// runs arrive whole.
TEST_F(RunCopyTest, TheArchiveStopsAtARunWhoseResultsCannotBeReadOrWritten)
{
    namespace fs = std::filesystem;
    char text[33];
    get_put_char(hdbc, CFG_SETTING, CFG_ARCHIVE_ENTRY, CONFIG_WRITE, std::strcpy(text, "1"));
    get_put_char(hdbc, CFG_ARCHIVE_DIR, 1, CONFIG_WRITE, std::strcpy(text, "OLD"));
    vtest::amend_core_seams([](CoreSeams& s) {
        s.network_stuff = network_stuff;
        s.multi_copy = multi_copy;
        s.insert_recipe_into_file_map = insert_recipe_into_file_map;
    });
    int archive = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(archive, 0);
    check_tables(&archive);
    auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(archive, sql).rows); };
    char system[17] = "", recipe[33] = "", trace[33] = "", comment[65] = "";
    short complete = 0, cassette = 0;
    const run_info_request request{hdbc, INFO_ARCHIVE, archive, system, recipe, trace, comment, &complete, &cassette};
    const auto archived_whole = [&] {
        EXPECT_EQ(q("SELECT RUN_NUM, TRACE_ID FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "1|TOOL7:10;2|TOOL7:11");
        EXPECT_EQ(q("SELECT RUN, DATA_MEAN FROM OTHER_01 ORDER BY RUN"), "1|1.234567890;2|1.234567890");
        EXPECT_EQ(q("SELECT RUN, AREA FROM AREA_01 ORDER BY RUN"), "1|0.000001234;2|0.000001234");
        EXPECT_EQ(q("SELECT RUN FROM OOC_ALRM ORDER BY RUN"), "1;2");
        EXPECT_EQ(target.read("OLD/SC_DATA/00000002.002"), "r11w2");
    };
    for (bool in_archive : {false, true})
        for (const char* table : {"OTHER_01", "AREA_01", "OOC_ALRM"})  // the first, a middle and the last
            for (Trouble how : vtest::kEveryTrouble) {
                if (!in_archive && how == Trouble::not_writable) continue;  // the source is only read
                SCOPED_TRACE(std::string(in_archive ? "archive " : "source ") + table + ", " + trouble_name(how));
                // An empty archive for each case.
                fs::remove_all(target.file("OLD"));
                fs::create_directories(target.file("OLD/SC_DATA"));
                vtest::run(archive, "DELETE FROM VT_INFO WHERE RUN_NUM > 0");
                for (const char* t : {"OTHER_01", "AREA_01", "OOC_ALRM"}) vtest::run(archive, std::string("DELETE FROM ") + t);
                DBDisconnect(archive);
                archive = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
                ASSERT_GT(archive, 0);
                const std::string path = in_archive ? target.file(std::string(table) + ".DBF") : file(std::string(table) + ".DBF");
                std::optional<vtest::TableTrouble> trouble;
                trouble.emplace(how, path, table);
                ASSERT_TRUE(trouble->ok());
                connect(dir.path());
                run_num = 10;
                VantrelChannelStatusBits = 3;
                const bool whole = how == Trouble::held_then_let_go;
                const std::size_t first = ui.popups().size();
                if (!whole) ui.answer(1);
                run_info_request r = request;
                r.hdbc = hdbc;
                r.run = archive;
                EXPECT_EQ(info_table(r), whole ? 0 : 1);
                if (trouble->faulting()) {
                    EXPECT_GT(vsys::fault_plan_strikes(), 0);
                }
                trouble->let_go();
                EXPECT_TRUE(trouble->let_go_in_wait()) << "the archive waited for the table";
                trouble.reset();
                const std::string told = popup_texts(first);
                if (whole) {
                    EXPECT_EQ(told, "");
                    archived_whole();
                    continue;
                }
                EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
                EXPECT_NE(told.find(table), std::string::npos) << told;
                EXPECT_EQ(q("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM > 0"), "0");
                for (const char* t : {"OTHER_01", "AREA_01", "OOC_ALRM"})  // no rows, or not made yet
                    EXPECT_EQ(q(std::string("SELECT RUN FROM ") + t), "") << t;
                EXPECT_FALSE(fs::exists(target.file("OLD/SC_DATA/00000001.001")));
            }
    // Once every table can be used, both runs arrive whole.
    fs::remove_all(target.file("OLD"));
    fs::create_directories(target.file("OLD/SC_DATA"));
    connect(dir.path());
    run_num = 10;
    VantrelChannelStatusBits = 3;
    run_info_request r = request;
    r.hdbc = hdbc;
    r.run = archive;
    EXPECT_EQ(info_table(r), 0);
    archived_whole();
    DBDisconnect(archive);
}

// Each write, flush and seek of a run's result and alarm rows into a target that holds the run already (other values)
// failing in turn: the target holds the run's rows as before or as copied, never a mix, and the copy says which.
TEST_F(RunCopyTest, AFailedWriteOfARunsRowsLeavesThemAsBeforeOrAsCopied)
{
    namespace fs = std::filesystem;
    auto snapshot = [](int connection) {
        std::string all;
        for (const char* t : {"OTHER_01", "AREA_01", "OOC_ALRM"})
            all += vtest::flat(vtest::query(connection, std::string("SELECT * FROM ") + t + " ORDER BY 1, 2").rows) + "\n";
        return all;
    };
    RunCopyContext from;
    from.run = 10;
    from.wafers = 2;
    from.channels.mask = 1;
    from.setup = current_process_setup();
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
        const int swept = vtest::sweep_file_op(op, [&](int nth, bool& struck) {
            const std::string share = target.file(vsys::strprintf("sweep_%d_%d", static_cast<int>(op), nth));
            fs::create_directories(share);
            int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
            ASSERT_GT(t, 0);
            check_tables(&t);
            ASSERT_EQ(network_stuff(from, t, 1, 1, 0), 0);
            const std::string copied = snapshot(t);
            vtest::run(t, "UPDATE OTHER_01 SET DATA_MEAN = 9 WHERE RUN = 1");
            vtest::run(t, "UPDATE OOC_ALRM SET RULE = 9 WHERE RUN = 1");
            vtest::run(t, "INSERT INTO AREA_01 VALUES (1, 7, 7.5)");
            const std::string before = snapshot(t);
            int result = -1;
            bool told = false;
            {
                SqlErrorCapture errors;
                vsys::FaultPlanScope plan(vsys::FileFault(op, nth, false, share));
                result = network_stuff(from, t, 1, 0, 0);
                struck = vsys::fault_plan_strikes() > 0;
                told = errors.any();
            }
            DBDisconnect(t);
            t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
            const std::string after = snapshot(t);
            DBDisconnect(t);
            if (result == 0) {
                EXPECT_EQ(after, copied);
                EXPECT_FALSE(told);
            } else {
                EXPECT_EQ(result, 2);
                EXPECT_EQ(after, before);
                EXPECT_TRUE(told) << "a failure is told";
            }
        });
        EXPECT_GT(swept, 2) << vtest::file_op_name(op);
    }
}

// A target whose CONFIG cannot be written gets no setup files its CONFIG does not name, and no run of that process:
// told once, nothing copied.
TEST_F(RunCopyTest, ATargetWhoseConfigCannotBeWrittenGetsNothing)
{
    namespace fs = std::filesystem;
    for (bool config_there : {false, true}) {
        SCOPED_TRACE(config_there ? "its CONFIG there" : "no CONFIG there");
        const std::string share = target.file(config_there ? "share_config" : "share");
        if (config_there) {
            fs::create_directories(share);
            int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
            ASSERT_GT(t, 0);
            char system[33] = "W9";
            get_put_char(t, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_WRITE, system);
            DBDisconnect(t);
            ASSERT_TRUE(fs::exists(share + "/CONFIG.DBF"));
        }
        const std::size_t first = ui.popups().size();
        {
            // Only the target's CONFIG is written by a copy.
            vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, true, "CONFIG"));
            copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, share, 1);
            EXPECT_GT(vsys::fault_plan_strikes(), 0);
        }
        const std::string told = popup_texts(first + 1);
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_NE(told.find("CONFIG"), std::string::npos) << told;
        EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 2 runs copied to " + share + ".");
        for (const char* t : {"INST", "ACTC", "LIMI", "TAGS", "NUMB"})
            EXPECT_FALSE(fs::exists(share + "/0003" + t + ".DBF")) << t;
        const int t = DBConnect(("DSN=ZID32_Samples; DB=" + share).c_str());
        ASSERT_GT(t, 0);
        EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT COUNT(*) FROM VT_INFO").rows), "0");
        EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT COUNT(*) FROM OTHER_01").rows), "");
        EXPECT_EQ(process_number_by_name(t, "Alpha", false), kNoProcess);
        DBDisconnect(t);
        EXPECT_FALSE(fs::exists(share + "/SC_DATA/00000001.001"));
    }
}

namespace {
vtest::OtherHolder* g_archive_holder = nullptr;
}

// A trace of the second archived run that cannot be written: that run is not archived (its row, results and the traces
// that arrived go again), the archive stops there, told; the first run stays archived whole. When an archive table
// is held while what arrived is taken out again, it waits; held past the wait, the message says that run stays there.
TEST_F(RunCopyTest, TheArchiveTakesOutARunWhoseTracesDidNotAllArrive)
{
    namespace fs = std::filesystem;
    enum class Hold { none, then_let_go, past_the_wait };
    struct Case {
        const char* label;
        const char* table;  // the archive's table held once the results are there
        Hold hold;
    };
    const Case cases[] = {
        {"nothing held", "", Hold::none},
        {"its first result table held, let go", "OTHER_01.DBF", Hold::then_let_go},
        {"its first result table held past the wait", "OTHER_01.DBF", Hold::past_the_wait},
        {"its last result table held past the wait", "OOC_ALRM.DBF", Hold::past_the_wait},
    };
    char text[33];
    get_put_char(hdbc, CFG_SETTING, CFG_ARCHIVE_ENTRY, CONFIG_WRITE, std::strcpy(text, "1"));
    get_put_char(hdbc, CFG_ARCHIVE_DIR, 1, CONFIG_WRITE, std::strcpy(text, "OLD"));
    int archive = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(archive, 0);
    check_tables(&archive);
    auto q = [&](const std::string& sql) { return vtest::flat(vtest::query(archive, sql).rows); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(target.file("OLD"));
        fs::create_directories(target.file("OLD/SC_DATA"));
        for (const char* t : {"VT_INFO", "OTHER_01", "AREA_01", "OOC_ALRM"})
            vtest::run(archive, std::string("DELETE FROM ") + t + (std::string(t) == "VT_INFO" ? " WHERE RUN_NUM > 0" : ""));
        std::optional<vtest::OtherHolder> holder;
        std::optional<vtest::SpoiledTable> held;
        vtest::amend_core_seams([&](CoreSeams& s) {
            s.network_stuff = network_stuff;
            s.insert_recipe_into_file_map = insert_recipe_into_file_map;
            s.multi_copy = [&](const char* from, const char* to, short* count) {
                const int copied = multi_copy(from, to, count);
                // The other program takes an archive table once the failed run's results are there.
                if (*count > 0 && c.hold == Hold::past_the_wait) {
                    held.emplace(target.file(c.table), vtest::Spoil::held);
                    EXPECT_TRUE(held->ok());
                } else if (*count > 0 && c.hold == Hold::then_let_go) {
                    holder.emplace(target.file(c.table));
                    EXPECT_TRUE(holder->hold());
                    g_archive_holder = &*holder;
                    vsql::set_lock_wait_observer([] {
                        if (g_archive_holder) g_archive_holder->release();
                        g_archive_holder = nullptr;
                    });
                }
                return copied;
            };
        });
        char system[17] = "", recipe[33] = "", trace[33] = "", comment[65] = "";
        short complete = 0, cassette = 0;
        run_num = 10;
        VantrelChannelStatusBits = 3;
        const std::size_t first = ui.popups().size();
        ui.answer(1);
        {
            vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::write, 1, false, "00000002.002"));
            EXPECT_EQ(info_table({hdbc, INFO_ARCHIVE, archive, system, recipe, trace, comment, &complete, &cassette}), 1);
            EXPECT_GT(vsys::fault_plan_strikes(), 0);
        }
        vsql::set_lock_wait_observer(nullptr);
        g_archive_holder = nullptr;
        holder.reset();
        held.reset();
        const std::string told = popup_texts(first);
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_EQ(ui.popups().back().title, "Archive Error");
        EXPECT_EQ(q("SELECT RUN_NUM, TRACE_ID FROM VT_INFO WHERE RUN_NUM = 1"), "1|TOOL7:10");
        EXPECT_EQ(target.read("OLD/SC_DATA/00000001.002"), "r10w2");
        if (c.hold != Hold::past_the_wait) {
            EXPECT_NE(told.find("The traces of run 11 could not all be copied to " + target.file("OLD") +
                                ": the run was not archived, and the archive stopped there."),
                      std::string::npos)
                << told;
            EXPECT_EQ(q("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM > 0"), "1");
            EXPECT_EQ(q("SELECT RUN FROM OTHER_01"), "1");
            EXPECT_EQ(q("SELECT RUN FROM AREA_01"), "1");
            EXPECT_EQ(q("SELECT RUN FROM OOC_ALRM"), "1");
            EXPECT_FALSE(fs::exists(target.file("OLD/SC_DATA/00000002.001")));
            EXPECT_FALSE(fs::exists(target.file("OLD/SC_DATA/00000002.002")));
        } else {
            // Nothing of run 2 could be taken out: it stays, and the message says so.
            EXPECT_NE(told.find("The traces of run 11 could not all be copied to " + target.file("OLD") +
                                ", and what of it arrived there as run 2 could not all be taken out again: "),
                      std::string::npos)
                << told;
            EXPECT_NE(told.find(c.table), std::string::npos) << told;
            EXPECT_NE(told.find("Delete run 2 there; the archive stopped there."), std::string::npos) << told;
            const std::string table(c.table, std::strlen(c.table) - 4);
            EXPECT_EQ(q("SELECT RUN FROM " + table + " ORDER BY RUN"), "1;2");
        }
    }
    DBDisconnect(archive);
}

// A row kept in the log for a held result table of a run is written before the run is copied: while the table stays
// held past the wait the copy writes nothing and says which run and table; once it is free the copy holds the row.
TEST_F(RunCopyTest, ARowKeptForAHeldTableIsWrittenBeforeItsRunIsCopied)
{
    {
        vtest::OtherHolder hold(file("OTHER_01.DBF"));
        ASSERT_TRUE(hold.hold());
        vsql::set_lock_waits(0.2, 0.2);
        EXPECT_EQ(store_row({"OTHER_01", 10, 2, "RUN = 10 AND WAFER = 2",
                             "INSERT INTO OTHER_01 VALUES (10, 2, 3.5, 0.5, 2.0, 1.0)"})
                      .stored,
                  RowStored::owed);
        const std::size_t first = ui.popups().size();
        copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, target.path(), 1);
        const std::string told = popup_texts(first + 1);
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_EQ(told.rfind("Database Error|Run 10 was not copied: 1 row of run 10 is kept for the result table OTHER_01",
                             0),
                  0u)
            << told;
        EXPECT_EQ(vui::status_line(), "Copy stopped: 0 of 2 runs copied to " + target.path() + ".");
        const int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
        ASSERT_GT(t, 0);
        EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT COUNT(*) FROM VT_INFO").rows), "0");
        DBDisconnect(t);
        EXPECT_FALSE(std::filesystem::exists(target.file("SC_DATA/00000001.001")));
    }
    vsql::set_lock_waits(10.0, 3.0);
    copy_all(MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO, target.path());
    EXPECT_EQ(vui::status_line(), "2 runs copied to " + target.path() + ".");
    EXPECT_FALSE(any_rows_owed());
    const int t = DBConnect(("DSN=ZID32_Samples; DB=" + target.path()).c_str());
    ASSERT_GT(t, 0);
    EXPECT_EQ(vtest::flat(vtest::query(t, "SELECT RUN, WAFER, DATA_MEAN FROM OTHER_01 ORDER BY RUN, WAFER").rows),
              "1|1|1.234567890;1|2|3.500000000;2|1|1.234567890");
    DBDisconnect(t);
}
