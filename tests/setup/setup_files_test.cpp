// The File menu of process setups: Save, Save As, Open, Delete, write protection, numbering and file-name splitting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "panels/s_chart.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "setup/setup_files.h"
#include "setup/setup_paths.h"
#include "platform/sys/fault_plan.h"
#include "tests/setup/setup_fixture.h"
#include "tests/support/other_holder.h"
#include "tests/support/spoiled_table.h"
#include "tests/support/table_trouble.h"

using setuptest::SetupTest;

namespace {
// The expected popup, written as title|text, which is the form last_popup() gives and the form the
// Save-As retry test also builds from title and text.
constexpr const char* kProtected =
    "Save Error|This process is write protected.  Please select \"Save As...\" from the \"File menu.\"";
}

// Each case shows how a full name is split. The path keeps its trailing separator, and a backslash
// counts as a separator too. Only the last extension after the last separator is dropped. So
// "/data.v2/Setup/Etch" keeps "Etch" whole, "Etch.x.Vantrel" gives "Etch.x", and ".Vantrel" gives
// an empty name. Every listed case returns 1.
TEST(StripName, SplitsDirectoryAndBareName)
{
    struct Case {
        const char* full;
        const char* path;
        const char* name;
    } cases[] = {
        {"/work/Setup/Etch A.Vantrel", "/work/Setup/", "Etch A"},
        {"/work/Setup/Etch", "/work/Setup/", "Etch"},
        {"/data.v2/Setup/Etch", "/data.v2/Setup/", "Etch"},
        {"/work/Setup/.Vantrel", "/work/Setup/", ""},  // the dot of a directory is no extension
        {"/data.v2/Setup/Etch.x.Vantrel", "/data.v2/Setup/", "Etch.x"},
        {"Etch.Vantrel", "", "Etch"},
        {"Etch", "", "Etch"},
        {"C:\\Setup\\Etch.Vantrel", "C:\\Setup\\", "Etch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        // Both outputs start as "x", so an expected empty path or name proves the call really
        // overwrote them.
        std::string path = "x", name = "x";
        EXPECT_EQ(StripNameAndPathFromFullname(c.full, &path, &name), 1);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(name, c.name);
    }
}

// Save writes the pending channel values into the current process's NUMB table, which is 0003 for
// Alpha. It then exports Alpha.Vantrel, retitles the panel, reports on the status line and clears
// the pending flag.
TEST_F(SetupTest, SaveStoresPendingChangesExportsAndClearsTheFlag)
{
    // A parent panel must exist for the title check below to have a panel to read.
    parent_panel = NewPanel(0, "main", 0, 0, 400, 600);
    channel_slope[4] = 2.5;
    Flags |= FLAG_PENDING_CHANGES;
    save_read(0, MENUBAR_FILE_SAVE, nullptr, 0);
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
    // The slope stored at index 4 comes back from row PARAM 1, INDEX 4, formatted with nine
    // decimals (2.5 gives "2.500000000").
    EXPECT_EQ(rows("SELECT NUM_VAL FROM 0003NUMB WHERE PARAM = 1 AND INDEX = 4"), "2.500000000");
    EXPECT_TRUE(exists("Setup/Alpha.Vantrel"));
    EXPECT_EQ(ui.title(parent_panel), "System=W1, Alpha");
    EXPECT_EQ(vui::status_line(), "Process \"Alpha\" saved.");
}

// The first call is answered No, so the flag stays set and nothing is exported. The second is
// answered Yes, so the save and export both happen.
TEST_F(SetupTest, PendingChangesAskFirstAndStayWhenDeclined)
{
    Flags |= FLAG_PENDING_CHANGES;
    ui.answer_no();
    saveAllAndExport(0);
    EXPECT_EQ(ui.popups().back().text, "Changes are pending.  Do you want to save changes?");
    EXPECT_NE(Flags & FLAG_PENDING_CHANGES, 0);
    EXPECT_FALSE(exists("Setup/Alpha.Vantrel"));
    ui.answer_yes();
    saveAllAndExport(0);
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
    EXPECT_TRUE(exists("Setup/Alpha.Vantrel"));
}

TEST_F(SetupTest, WriteProtectedProcessesAreNeverSaved)
{
    // Processes 0, 1 and 2 are each write protected. For every one of them Save shows the
    // protection popup, keeps the pending flag and writes nothing.
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(vsys::strprintf("process %d", n));
        recipe_num = n;
        Flags = FLAG_PENDING_CHANGES;
        // Queues the OK that dismisses the protection popup.
        ui.answer(1);
        save_read(0, MENUBAR_FILE_SAVE, nullptr, 0);
        EXPECT_EQ(last_popup(), kProtected);
        EXPECT_NE(Flags & FLAG_PENDING_CHANGES, 0);
        EXPECT_EQ(vui::status_line(), "");  // the popup said it: no note of a save that did not happen
    }
    // After all three attempts no process-1 table was created and the Setup folder is still empty.
    EXPECT_FALSE(vsys::file_exists(dir.file("0001NUMB.DBF")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("Setup")));
}

// Save As scans upward from 3 for the first number without a CONFIG name. With 3 and 5 taken, the
// scan lands on 4. It then makes 4 current, names it Beta, and writes the pending slope into
// 0004NUMB.
TEST_F(SetupTest, SaveAsTakesTheLowestFreeNumberFromThree)
{
    // Process 3 is Alpha; 5 is used too, so the new one becomes 4.
    name_process(5, "Gamma");
    channel_slope[2] = 7.0;
    Flags |= FLAG_PENDING_CHANGES;
    // Queues the path the Save As file dialog will return.
    ui.answer_path(file("Setup/Beta.Vantrel"));
    save_read(0, MENUBAR_FILE_SAVE_AS, nullptr, 0);
    EXPECT_EQ(recipe_num, 4);
    EXPECT_EQ(config_text(CFG_SETTING, CFG_CURRENT_PROCESS), "4");
    EXPECT_EQ(config_text(CFG_PROCESS_NAME, 4), "Beta");
    EXPECT_EQ(rows("SELECT NUM_VAL FROM 0004NUMB WHERE PARAM = 1 AND INDEX = 2"), "7.000000000");
    // The old process keeps its last saved state.
    EXPECT_EQ(rows("SELECT NUM_VAL FROM 0003NUMB WHERE PARAM = 1 AND INDEX = 2"), "1.000000000");
    EXPECT_TRUE(exists("Setup/Beta.Vantrel"));
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
}

// Removing the CONFIG row of process 3 frees that number. Starting from protected process 0, Save
// As then allocates 3 as the lowest free number and creates its tables.
TEST_F(SetupTest, SaveAsFromAProtectedProcessAllocatesThree)
{
    vtest::run(hdbc, "DELETE FROM CONFIG WHERE PARAM = 1 AND INDEX = 3");
    recipe_num = 0;
    ui.answer_path(file("Setup/First.Vantrel"));
    SaveSetupAs();
    EXPECT_EQ(recipe_num, 3);
    EXPECT_EQ(config_text(CFG_PROCESS_NAME, 3), "First");
    EXPECT_TRUE(exists("0003NUMB.DBF"));
}

// The popups run: file dialog, "invalid" error, file dialog, "too long" error, cancelled file
// dialog. That makes five entries, with the errors at indexes 1 and 3. A name of 33 characters is
// one over the limit, and the cancel leaves process 3 current.
TEST_F(SetupTest, SaveAsRefusesEmptyAndLongNamesAndAsksAgain)
{
    ui.answer_path(file("Setup/.Vantrel"));
    ui.answer(1);
    ui.answer_path(file("Setup/" + std::string(33, 'x') + ".Vantrel"));
    ui.answer(1);
    ui.answer_cancel();
    SaveSetupAs();
    std::vector<std::string> seen;
    for (const auto& p : ui.popups()) seen.push_back(p.title + "|" + p.text);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], "Save Error|Invalid file name.  Please try again.");
    EXPECT_EQ(seen[3], "Save Error|File name exceeds 32 char.  Please try again.");
    EXPECT_EQ(recipe_num, 3);
}

// "FACTORY A" is the name of protected process 1. Saving onto it shows an untitled popup, keeps
// process 3 current and creates no process-1 table.
TEST_F(SetupTest, SaveAsOntoAProtectedProcessCopiesNothing)
{
    ui.answer_path(file("Setup/FACTORY A.Vantrel"));
    ui.answer(1);
    SaveSetupAs();
    EXPECT_EQ(last_popup(), "|This setup file is write protected.  Please select Save As... from the File menu.");
    EXPECT_EQ(recipe_num, 3);
    EXPECT_FALSE(exists("0001NUMB.DBF"));
}

// Picking the current process's own file makes Save As reuse number 3 rather than allocate a new
// one, so the slope lands in 0003NUMB.
TEST_F(SetupTest, SaveAsOntoItsOwnNameSavesIntoTheSameNumber)
{
    channel_slope[1] = 3.0;
    ui.answer_path(file("Setup/Alpha.Vantrel"));
    SaveSetupAs();
    EXPECT_EQ(recipe_num, 3);
    EXPECT_EQ(rows("SELECT NUM_VAL FROM 0003NUMB WHERE PARAM = 1 AND INDEX = 1"), "3.000000000");
}

// The loop fills CONFIG numbers 4 through 9000, with 3 already Alpha. A new name therefore gets -1
// and the limit popup, while a name already present still resolves to its own number.
TEST_F(SetupTest, NoNumberLeftAbove9000)
{
    // Every number from 3 to 9000 in use.
    for (int i = 4; i <= 9000; ++i)
        ASSERT_EQ(vtest::run(hdbc, "INSERT INTO CONFIG VALUES (1, " + std::to_string(i) + ", 'P" + std::to_string(i) + "')"), 0);
    ui.answer(1);
    EXPECT_EQ(getRecipeNumber(hdbc, "Omega"), -1);
    EXPECT_EQ(last_popup(),
              "|Maximum number of processes exceeded.  You must delete another process before you can save a new one.");
    EXPECT_EQ(getRecipeNumber(hdbc, "P8999"), 8999);
}

TEST_F(SetupTest, OpenLoadsAnExistingProcessAndDropsDeclinedEdits)
{
    // Builds process 4 with slope 9 stored in its own tables, then returns to Alpha, so opening
    // Beta must reload the value from disk.
    make_current(4, "Beta");
    channel_slope[1] = 9.0;
    get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0);
    make_current(3, "Alpha");
    // The dialog's pick must exist as a file. Its contents are not read for the values checked
    // here.
    ASSERT_TRUE(vsys::write_file_atomic(file("Setup/Beta.Vantrel"), ""));
    Flags |= FLAG_PENDING_CHANGES;
    // Declines saving the pending edits. They are dropped, and the flag is cleared once Beta
    // loads.
    ui.answer_no();
    ui.answer_path(file("Setup/Beta.Vantrel"));
    save_read(0, MENUBAR_FILE_OPEN, nullptr, 0);
    EXPECT_EQ(recipe_num, 4);
    EXPECT_EQ(config_text(CFG_SETTING, CFG_CURRENT_PROCESS), "4");
    EXPECT_EQ(channel_slope[1], 9.0);
    EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
    // Opening a process has to refresh the menu.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "update_menu"), calls.end());
    EXPECT_EQ(vui::status_line(), "Process \"Beta\" opened.");
}

TEST_F(SetupTest, DeleteRemovesTheFileSetButKeepsTheHeaderRow)
{
    make_current(4, "Beta");
    // Placeholder files give Delete every kind of process-4 file to remove.
    for (const char* f : {"0004INST.DBF", "0004ACTC.DBF", "0004LIMI.DBF", "00000004.POR", "00000004.INT"})
        dir.write(f, "x");
    // The buffers are sized 17, 33, 33 and 65 bytes. These are the field widths the header-row
    // call is given here.
    char sys[17] = "S", rec[33] = "R", tr[33] = "T", com[65] = "";
    short complete = 0, cassette = 0;
    // Writes process 4's header row into VT_INFO under RUN_NUM -4. Delete removes the files and
    // the CONFIG name but leaves this row.
    info_table({hdbc, INFO_POR_HEADER, 4, sys, rec, tr, com, &complete, &cassette});
    make_current(3, "Alpha");
    // Delete first exports every process into the Setup directory, then asks which one, then asks to be sure.
    ui.answer_path(file("Setup/Beta.Vantrel"));
    ui.answer_yes();
    save_read(0, MENUBAR_FILE_DELETE, nullptr, 0);
    EXPECT_EQ(last_popup(), "Delete|Are you sure you want to delete the process setup \"Beta\"?");
    for (const char* f : {"0004INST.DBF", "0004ACTC.DBF", "0004LIMI.DBF", "0004TAGS.DBF", "0004NUMB.DBF",
                          "00000004.POR", "00000004.INT", "Setup/Beta.Vantrel"})
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(exists("Setup/Alpha.Vantrel"));
    EXPECT_EQ(rows("SELECT INDEX FROM CONFIG WHERE PARAM = 1 AND INDEX = 4"), "");
    EXPECT_EQ(rows("SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM = -4"), "-4");
}

// The loaded process (3) and the protected one (1) are each refused with their own error. Their
// tables, file and CONFIG name stay.
TEST_F(SetupTest, DeleteRefusesTheLoadedAndProtectedProcesses)
{
    // The protected process's setup file is created so the dialog's pick exists.
    ASSERT_TRUE(vsys::write_file_atomic(file("Setup/FACTORY A.Vantrel"), "x"));
    ui.answer_path(file("Setup/Alpha.Vantrel"));
    ui.answer(1);
    save_read(0, MENUBAR_FILE_DELETE, nullptr, 0);
    EXPECT_EQ(last_popup(), "Delete Error|Cannot delete the currently loaded process.");
    EXPECT_TRUE(exists("0003NUMB.DBF"));

    ui.answer_path(file("Setup/FACTORY A.Vantrel"));
    ui.answer(1);
    save_read(0, MENUBAR_FILE_DELETE, nullptr, 0);
    EXPECT_EQ(last_popup(), "Delete Error|This process is write protected and cannot be deleted.");
    EXPECT_TRUE(exists("Setup/FACTORY A.Vantrel"));
    EXPECT_EQ(config_text(CFG_PROCESS_NAME, 1), "FACTORY A");
}

// A setup file whose name matches no CONFIG entry is simply removed, and no process tables are
// touched.
TEST_F(SetupTest, DeleteOfAFileOfNoProcessRemovesOnlyThatFile)
{
    ASSERT_TRUE(vsys::write_file_atomic(file("Setup/Stray.Vantrel"), "x"));
    ui.answer_path(file("Setup/Stray.Vantrel"));
    ui.answer_yes();
    save_read(0, MENUBAR_FILE_DELETE, nullptr, 0);
    EXPECT_FALSE(exists("Setup/Stray.Vantrel"));
    EXPECT_TRUE(exists("0003NUMB.DBF"));
}

// The Setup folder swapped for a link to another folder while the user confirms: nothing there is deleted.
TEST_F(SetupTest, DeleteTakesTheFileOfTheFolderItCheckedOnly)
{
    namespace fs = std::filesystem;
    // The outside folder holds a same-named file that must survive, because the delete has to act
    // on the folder it checked.
    vtest::TempDir outside;
    outside.write("Stray.Vantrel", "keep");
    ASSERT_TRUE(vsys::write_file_atomic(file("Setup/Stray.Vantrel"), "x"));
    // The nested callbacks answer the file dialog first. After that, once the confirmation is up,
    // they rename Setup away and put a link to the outside folder in its place, and only then
    // answer Yes.
    ui.hold_next_popup();
    ui.after_pumps(1, [&] {
        ASSERT_TRUE(ui.answer_open(vui::PopupAnswer{1, file("Setup/Stray.Vantrel"), false}));
        ui.hold_next_popup();  // the question, answered once the folder is swapped
        ui.after_pumps(1, [&] {
            fs::rename(file("Setup"), file("Setup.old"));
            fs::create_directory_symlink(outside.path(), file("Setup"));
            ASSERT_TRUE(ui.answer_open(1));
        });
    });
    // Queues the OK for the error that follows the refused delete.
    ui.answer(1);  // the error
    save_read(0, MENUBAR_FILE_DELETE, nullptr, 0);
    EXPECT_EQ(outside.read("Stray.Vantrel"), "keep");
    // The error names the path the user picked, and the file is still found in the renamed folder.
    EXPECT_NE(last_popup().find("Delete Error|cannot delete \"" + file("Setup/Stray.Vantrel") + "\""), std::string::npos)
        << last_popup();
    EXPECT_TRUE(exists("Setup.old/Stray.Vantrel"));
}

// A database table, a setup outside the Setup folder or a "No" never loses a file.
TEST_F(SetupTest, DeleteTakesOnlySetupFilesAndAsksFirst)
{
    // Makes Beta a real process with tables, then switches back, so Alpha is loaded while Beta can
    // be picked.
    make_current(4, "Beta");
    make_current(3, "Alpha");
    ASSERT_TRUE(vsys::write_file_atomic(file("Outside.Vantrel"), "x"));
    struct Case {
        const char* pick;
        const char* popup;
    };
    const Case cases[] = {
        {"CONFIG.DBF", "Delete Error|Only process setups (*.Vantrel) in the Setup folder can be deleted."},
        {"0004NUMB.DBF", "Delete Error|Only process setups (*.Vantrel) in the Setup folder can be deleted."},
        {"Outside.Vantrel", "Delete Error|Only process setups (*.Vantrel) in the Setup folder can be deleted."},
        {"Setup/Beta.Vantrel", "Delete|Are you sure you want to delete the process setup \"Beta\"?"},
    };
    for (const Case& c : cases) {
        ui.answer_path(file(c.pick));
        // Only the confirmation popup starts with "Delete|", and it is answered No. Every other
        // case is an error dismissed with OK.
        if (std::string(c.popup).rfind("Delete|", 0) == 0)
            ui.answer_no();
        else
            ui.answer(1);
        save_read(0, MENUBAR_FILE_DELETE, nullptr, 0);
        EXPECT_EQ(last_popup(), c.popup) << c.pick;
        // After each case all four candidate files still exist, whatever was picked.
        for (const char* f : {"CONFIG.DBF", "0004NUMB.DBF", "Outside.Vantrel", "Setup/Beta.Vantrel"})
            EXPECT_TRUE(exists(f)) << c.pick << ": " << f;
    }
    EXPECT_EQ(config_text(CFG_PROCESS_NAME, 4), "Beta");
}

// Each call on the Record item flips its check mark, so two calls bring it back to unchecked.
TEST_F(SetupTest, RecordItemTogglesItsCheckMark)
{
    int panel = NewPanel(0, "main", 0, 0, 400, 600);
    int bar = NewMenuBar(panel);
    int menu = NewMenu(bar, "File", -1);
    int item = 0;
    while (item < MENUBAR_FILE_RECORD_DATA) item = NewMenuItem(bar, menu, "Record", -1, 0, nullptr, nullptr);
    ASSERT_EQ(item, MENUBAR_FILE_RECORD_DATA);
    save_read(bar, MENUBAR_FILE_RECORD_DATA, nullptr, panel);
    EXPECT_TRUE(ui.menu_item(bar, MENUBAR_FILE_RECORD_DATA)->checked);
    save_read(bar, MENUBAR_FILE_RECORD_DATA, nullptr, panel);
    EXPECT_FALSE(ui.menu_item(bar, MENUBAR_FILE_RECORD_DATA)->checked);
}

// Copying process 3 to 6 copies the header row (as RUN_NUM -6), the POR and INT files byte for
// byte, and the NUMB table. The run globals set before the call are checked unchanged afterwards.
TEST_F(SetupTest, CopyOfAProcessCarriesItsHeaderRowAndPorFilesAndKeepsTheRunContext)
{
    dir.write("00000003.POR", "por bytes");
    dir.write("00000003.INT", "int text");
    char sys[17] = "SYS", rec[33] = "RECIPE", tr[33] = "TRACE", com[65] = "";
    short complete = 0, cassette = 7;
    num_of_wafers = 5;
    info_table({hdbc, INFO_POR_HEADER, 3, sys, tr, rec, com, &complete, &cassette});
    VantrelChannelStatusBits = 0x5;
    saved_channels = 2;
    channels = 3;
    sample_rate_index = sample_rate = 20;
    ADCBits = 1;
    run_num = 77;
    copy_process_from_to(hdbc, hdbc, 3, vt_dir.c_str(), 6, vt_dir.c_str());
    EXPECT_EQ(rows("SELECT SYSTEM_ID, RECIPE, TRACE_ID, CASSETTE FROM VT_INFO WHERE RUN_NUM = -6"), "SYS|RECIPE|TRACE|7");
    EXPECT_EQ(dir.read("00000006.POR"), "por bytes");
    EXPECT_EQ(dir.read("00000006.INT"), "int text");
    EXPECT_EQ(dir.read("0006NUMB.DBF"), dir.read("0003NUMB.DBF"));
    EXPECT_EQ(VantrelChannelStatusBits, 0x5u);
    EXPECT_EQ(saved_channels, 2);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(sample_rate_index, 20);
    EXPECT_EQ(ADCBits, 1);
    EXPECT_EQ(run_num, 77);
}

// A copy that cannot be placed (a folder stands where the table goes) is told, not passed off as done.
TEST_F(SetupTest, AFailedCopyIsToldAndAnswersMinusOne)
{
    // A folder with content stands where 0006LIMI.DBF goes, so that table cannot be placed. The
    // copy returns -1, shows a Copy Error naming the file, and still copies the other tables.
    std::filesystem::create_directories(dir.file("0006LIMI.DBF/keep"));
    ui.answer(1);
    EXPECT_EQ(copy_process_from_to(hdbc, hdbc, 3, vt_dir.c_str(), 6, vt_dir.c_str()), -1);
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().title, "Copy Error");
    EXPECT_NE(ui.popups().back().text.find("0006LIMI.DBF"), std::string::npos) << ui.popups().back().text;
    EXPECT_EQ(dir.read("0006NUMB.DBF"), dir.read("0003NUMB.DBF")) << "the other tables are still copied";
}

// The other program on the folder writing a table of the process copied over: past Pack's wait that table is
// refused and told, and stays as the other program has it.
TEST_F(SetupTest, ACopyOverATableTheOtherProgramIsWritingLeavesIt)
{
    // A separate descriptor takes an exclusive lock on the target NUMB table, which stands for the
    // other program writing it.
    dir.write("0006NUMB.DBF", "theirs");
    const int held = ::open(dir.file("0006NUMB.DBF").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::exclusive, 0.0));
    // The second lock wait is lowered to 0.2 for this copy and set back to 3.0 right after, so the
    // lock outlasts the wait quickly.
    vsql::set_lock_waits(10.0, 0.2);
    ui.answer(1);
    EXPECT_EQ(copy_process_from_to(hdbc, hdbc, 3, vt_dir.c_str(), 6, vt_dir.c_str()), -1);
    vsql::set_lock_waits(10.0, 3.0);
    ::close(held);
    EXPECT_EQ(last_popup().substr(0, 11), "Copy Error|");
    EXPECT_NE(last_popup().find("another program is writing the table"), std::string::npos) << last_popup();
    // The locked table keeps the other program's contents.
    EXPECT_EQ(dir.read("0006NUMB.DBF"), "theirs");
}

TEST_F(SetupTest, CopyOntoTheSameFilesDoesNothing)
{
    // The source folder is spelled "sub/.." inside vt_dir, which resolves to vt_dir itself. Source
    // and target are therefore the same files, and the POR contents and NUMB table survive the
    // copy.
    dir.write("00000003.POR", "keep");
    std::filesystem::create_directory(dir.file("sub"));
    copy_process_from_to(hdbc, hdbc, 3, (vt_dir + "/sub/..").c_str(), 3, vt_dir.c_str());
    EXPECT_EQ(dir.read("00000003.POR"), "keep");
    EXPECT_TRUE(exists("0003NUMB.DBF"));
}

// Save As into a new process, with the first table it touches (CONFIG, read for the number), a middle one (the
// process's own NUMB, copied; the new NUMB, written) or the last (CONFIG written, the setup file) cut, held by the
// other program for part of the wait or past it, or not writable: the new process is made whole and current, or
// nothing is made (no table, no CONFIG entry, the old process current), told once with the file or table and why.
TEST_F(SetupTest, SaveAsMakesTheWholeProcessOrNothing)
{
    namespace fs = std::filesystem;
    using How = vtest::Trouble;
    // A case with no trouble kind puts a folder where the file goes. An empty told marks a case
    // that must succeed.
    struct Case {
        const char* label;
        const char* table;  // the file spoiled
        std::optional<How> how;  // none: a folder where the file goes
        const char* told;   // in the one message
    };
    const Case cases[] = {
        {"CONFIG cut", "CONFIG.DBF", How::cut, "CONFIG"},
        {"CONFIG held, let go", "CONFIG.DBF", How::held_then_let_go, ""},
        {"CONFIG held past the wait", "CONFIG.DBF", How::held_past_the_wait, "CONFIG"},
        {"its NUMB cut", "0003NUMB.DBF", How::cut, "0003NUMB"},
        {"its NUMB held past the wait", "0003NUMB.DBF", How::held_past_the_wait, "0003NUMB"},
        {"the new NUMB not writable", "0004NUMB", How::not_writable, "0004NUMB"},
        {"CONFIG not writable", "CONFIG", How::not_writable, "CONFIG"},
        {"a folder where the setup file goes", "Setup/Beta.Vantrel", std::nullopt, "Beta.Vantrel"},
    };
    channel_slope[2] = 7.0;
    // Preconditions: no Beta process exists yet, and Alpha's stored slope at index 2 is still 1.
    ASSERT_EQ(process_number_by_name(hdbc, "Beta", false), kNoProcess);
    ASSERT_EQ(rows("SELECT NUM_VAL FROM 0003NUMB WHERE PARAM = 1 AND INDEX = 2"), "1.000000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with pending changes and an empty status line, so a stale "saved" note
        // cannot pass.
        Flags |= FLAG_PENDING_CHANGES;
        vui::ShowStatusLine("");
        const std::string path = file(c.table);
        std::optional<vtest::TableTrouble> trouble;
        if (c.how) {
            trouble.emplace(*c.how, path, c.table);
            ASSERT_TRUE(trouble->ok());
        } else {
            fs::create_directories(path);
        }
        // Reconnecting makes the save meet the spoiled table fresh.
        connect(dir.path());  // nothing of the tables known from before
        const std::size_t first = ui.popups().size();
        // A CONFIG that cannot be read is told before the file popup.
        const bool config_unread = std::string(c.table) == "CONFIG.DBF" && *c.told;
        if (!config_unread) ui.answer_path(file("Setup/Beta.Vantrel"));
        // Queues the OK for the one error popup expected.
        if (*c.told) ui.answer(1);
        save_read(0, MENUBAR_FILE_SAVE_AS, nullptr, 0);
        // Releases any hold before checking whether a held-then-let-go table was released within
        // the wait.
        if (trouble) trouble->let_go();
        EXPECT_TRUE(!trouble || trouble->let_go_in_wait());
        // The file popup comes first unless CONFIG cannot be read.
        const std::string told = told_since(first + (config_unread ? 0 : 1));
        trouble.reset();
        connect(dir.path());
        // Success path: Beta is current with the new slope and its setup file, and the save is
        // reported. Its files and CONFIG row are then removed and Alpha made current again, so the
        // next case starts the same.
        if (!*c.told) {
            EXPECT_EQ(told, "");
            expect_current_process(4, "Beta");
            EXPECT_EQ(rows("SELECT NUM_VAL FROM 0004NUMB WHERE PARAM = 1 AND INDEX = 2"), "7.000000000");
            EXPECT_TRUE(fs::is_regular_file(file("Setup/Beta.Vantrel")));
            EXPECT_EQ(vui::status_line(), "Process \"Beta\" saved.");
            EXPECT_EQ(Flags & FLAG_PENDING_CHANGES, 0);
            // Back to Alpha for the next case.
            fs::remove(file("Setup/Beta.Vantrel"));
            for (const char* t : {"INST", "ACTC", "LIMI", "TAGS", "NUMB"}) fs::remove(file(std::string("0004") + t + ".DBF"));
            vtest::run(hdbc, "DELETE FROM CONFIG WHERE PARAM = 1 AND INDEX = 4");
            make_current(3, "Alpha");
            channel_slope[2] = 7.0;
            continue;
        }
        // Failure path: one message names the table or file, Alpha stays current, and no Beta
        // entry, tables, header row or setup file are made. Alpha's stored slope and the pending
        // flag are untouched.
        expect_told_once(told, c.told);
        expect_current_process(3, "Alpha");
        EXPECT_EQ(process_number_by_name(hdbc, "Beta", false), kNoProcess);
        for (const char* t : {"INST", "ACTC", "LIMI", "TAGS", "NUMB"})
            EXPECT_FALSE(exists(std::string("0004") + t + ".DBF")) << t;
        EXPECT_NE(rows("SELECT COUNT(*) FROM VT_INFO WHERE RUN_NUM = -4"), "1") << "no header row of it";
        EXPECT_FALSE(fs::is_regular_file(file("Setup/Beta.Vantrel")));
        EXPECT_EQ(rows("SELECT NUM_VAL FROM 0003NUMB WHERE PARAM = 1 AND INDEX = 2"), "1.000000000")
            << "the old process as it was";
        EXPECT_NE(Flags & FLAG_PENDING_CHANGES, 0) << "the changes are still to be saved";
        EXPECT_NE(vui::status_line(), "Process \"Beta\" saved.");
        // remove_all also clears the folder the last case put where the setup file goes.
        fs::remove_all(file("Setup/Beta.Vantrel"));
    }
}

