// Save As is whole or nothing: a failure at any step puts the process saved into back as it was, or says what not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/run_lookup.h"
#include "panels/s_chart.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/format.h"
#include "setup/process_backup.h"
#include "tests/setup/setup_fixture.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/table_trouble.h"

namespace {

namespace fs = std::filesystem;

class SaveAsWhole : public setuptest::SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        make_current(4, "Gamma");
        make_current(3, "Alpha");
        header(3, "Etch main", "TOOL7:2026/03/14 09:30:00", 0x3);
        header(4, "Etch old", "TOOL7:2025/01/02 08:00:00", 0x1);
        dir.write("00000003.POR", "alpha por");
        dir.write("00000003.INT", "alpha int");
        dir.write("00000004.POR", "gamma por");
        dir.write("Setup/Gamma.Vantrel", "gamma setup");
        dir.write("Setup/Alpha.Vantrel", "alpha setup");
        DBDisconnect(hdbc);
        hdbc = -1;
        fs::copy(dir.path(), pristine.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        connect(dir.path());
    }
    void header(int process, const char* recipe, const char* trace_id, std::uint32_t mask)
    {
        RunRecord h;
        h.system_id = "TOOL7";
        h.recipe = recipe;
        h.trace_id = trace_id;
        h.wafers = 4;
        h.rate_index = 10;
        h.channels.mask = mask;
        h.date = "2026/03/14";
        h.time = "09:30:00";
        h.cassette = 12;
        write_por_header(hdbc, process, h);
    }
    // The working directory as SetUp left it, Alpha the current process with a change to save.
    void restore()
    {
        DBDisconnect(hdbc);
        hdbc = -1;
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        fs::copy(pristine.path(), dir.path(), fs::copy_options::recursive);
        connect(dir.path());
        recipe_num = 3;
        channel_slope[2] = 7.0;
        Flags |= FLAG_PENDING_CHANGES;
    }
    // All that Save As may change of process `n` named `name`.
    std::string state(int n, const std::string& name)
    {
        std::string s;
        for (const char* t : {"INST", "ACTC", "LIMI", "TAGS", "NUMB"}) {
            const std::string table = vsys::strprintf("%.4d%s", n, t);
            s += table + "=" + (exists(table + ".DBF") ? rows("SELECT * FROM " + table) : "absent") + "\n";
        }
        for (const std::string& f : {vsys::strprintf("%.8d.POR", n), vsys::strprintf("%.8d.INT", n),
                                      "Setup/" + name + ".Vantrel"})
            s += f + "=" + (exists(f) ? dir.read(f) : "absent") + "\n";
        return s + "header=" + rows(vsys::strprintf("SELECT * FROM VT_INFO WHERE RUN_NUM = %d", -n)) + "\n";
    }
    std::string numb(int n)
    {
        return rows(vsys::strprintf("SELECT NUM_VAL FROM %.4dNUMB WHERE PARAM = 1 AND INDEX = 2", n));
    }
    // Saves as `name` (none: the file popup is answered already), answering up to `messages` messages; the messages
    // told, a line each.
    std::string save_as(const std::string& name, int messages = 1)
    {
        const std::size_t first = ui.popups().size();
        if (!name.empty()) ui.answer_path(file("Setup/" + name + ".Vantrel"));
        for (int i = 0; i < messages; ++i) ui.answer(1);
        SaveSetupAs();
        const std::string told =
            told_since(first, [](const vui::PopupInfo& p) { return p.kind != "file" && p.title != "unused"; });
        // The answers no message took are used up here, to leave none for the next step.
        while (ui.answers_left() > 0) MessagePopup("unused", "");
        return told;
    }
    bool backup_left() const { return fs::exists(process_backup_folder(vt_dir)); }

    vtest::TempDir pristine;
};

// Each step of Save As failing in turn: the process saved into is as it was and one message says "Nothing was
// changed.", or (CONFIG or the put-back failing) the message names what is left and what to do.
TEST_F(SaveAsWhole, SaveAsThatFailsPartWayPutsTheProcessBack)
{
    enum class How {
        setup_file_folder,      // a folder stands where the setup file goes
        copy_not_writable,      // the target's NUMB table cannot be written by the copy
        table_write_fails,      // the target's NUMB table cannot be written after the copy
        config_fails_once,      // CONFIG's next write fails
        config_never_writable,  // every CONFIG write fails from then on
        target_held,            // another program holds the target's NUMB table past the wait
        backup_folder_a_file,   // a file stands where the kept-aside copies go
        put_back_fails,         // the setup file cannot be written, nor the kept copies read back
    };
    struct Case {
        const char* label;
        const char* name;
        int number;
        How how;
        const char* told;
        bool as_before;  // the process saved into is as it was (CONFIG too)
    };
    const Case cases[] = {
        {"over another process, its setup file cannot be written", "Gamma", 4, How::setup_file_folder,
         "  Nothing was changed.", true},
        {"over another process, the copy cannot write its table", "Gamma", 4, How::copy_not_writable,
         "  Nothing was changed.", true},
        {"over another process, its table cannot be written after the copy", "Gamma", 4, How::table_write_fails,
         "  Nothing was changed.", true},
        {"over another process, CONFIG not writable", "Gamma", 4, How::config_fails_once, "  Nothing was changed.", true},
        {"over its own name, CONFIG not writable", "Alpha", 3, How::config_fails_once, "  Nothing was changed.", true},
        {"over its own name, its table cannot be written", "Alpha", 3, How::table_write_fails, "  Nothing was changed.",
         true},
        {"over another process, a table of it held past the wait", "Gamma", 4, How::target_held,
         "0004NUMB.DBF could not be kept aside", true},
        {"the copies cannot be kept aside", "Gamma", 4, How::backup_folder_a_file, "could not be made", true},
        {"over another process, CONFIG never writable again", "Gamma", 4, How::config_never_writable,
         "  Process \"Gamma\" was put back as it was.  CONFIG could not be put back: it may still make process "
         "\"Gamma\" (number 4) the current process.  Save As again once CONFIG can be written.",
         false},
        {"over another process, what was kept cannot be read back", "Gamma", 4, How::put_back_fails,
         "  Not all of process \"Gamma\" could be put back as it was: 0004NUMB.DBF (The table file ", false},
        {"a new process, CONFIG never writable again", "Beta", 5, How::config_never_writable,
         "  CONFIG could not be put back: it may still make process \"Beta\" (number 5) the current process.  Its "
         "files are kept; Save As again once CONFIG can be written.",
         false},
        {"a new process, its setup file cannot be written", "Beta", 5, How::setup_file_folder, "  Nothing was changed.",
         true},
        {"a new process over a setup file of no process, CONFIG not writable", "Beta", 5, How::config_fails_once,
         "  Nothing was changed.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        restore();
        const std::string setup_file = file(std::string("Setup/") + c.name + ".Vantrel");
        const std::string numb_file = file(vsys::strprintf("%.4dNUMB.DBF", c.number));
        if (c.how == How::setup_file_folder || c.how == How::put_back_fails) {
            fs::remove(setup_file);
            fs::create_directories(setup_file);
        }
        if (std::string(c.name) == "Beta" && c.how == How::config_fails_once) dir.write("Setup/Beta.Vantrel", "stray");
        if (c.how == How::backup_folder_a_file) dir.write(vsys::path_filename(process_backup_folder(vt_dir)), "x");
        const std::string before = state(c.number, c.name);
        const std::string config_before = config_text(CFG_SETTING, CFG_CURRENT_PROCESS);
        std::optional<vsys::FaultPlanScope> fault;
        std::optional<vtest::TableTrouble> trouble;
        int held = -1;
        switch (c.how) {
        case How::copy_not_writable: trouble.emplace(vtest::Trouble::not_writable, numb_file, numb_file); break;
        // The copy writes the table once; the next write is the save's own.
        case How::table_write_fails: fault.emplace(vsys::FileFault(vsys::FileOp::write, 2, false, numb_file)); break;
        case How::config_fails_once:
        case How::config_never_writable:
            fault.emplace(vsys::FileFault(vsys::FileOp::write, 1, c.how == How::config_never_writable, "CONFIG"));
            break;
        case How::target_held:
            held = ::open(numb_file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_TRUE(vsql::lock_table_file(held, vsql::LockKind::exclusive, 0.0));
            vsql::set_lock_waits(10.0, 0.2);
            break;
        case How::put_back_fails: fault.emplace(vsys::FileFault(vsys::FileOp::read, 1, true, ".SAVEAS.")); break;
        default: break;
        }
        const std::string told = save_as(c.name);
        fault.reset();
        trouble.reset();
        if (held >= 0) {
            vsql::set_lock_waits(10.0, 3.0);
            ::close(held);
        }
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_EQ(told.rfind("Save Error|Process \"" + std::string(c.name) + "\" could not be saved: ", 0), 0u) << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        const std::size_t nothing = told.find("Nothing was changed");
        EXPECT_TRUE(nothing == std::string::npos || told.find("Nothing was changed", nothing + 1) == std::string::npos)
            << "said once: " << told;
        EXPECT_EQ(recipe_num, 3);
        EXPECT_NE(Flags & FLAG_PENDING_CHANGES, 0) << "the changes are still to be saved";
        if (c.as_before) {
            EXPECT_EQ(state(c.number, c.name), before);
            EXPECT_EQ(config_text(CFG_SETTING, CFG_CURRENT_PROCESS), config_before);
        } else if (c.how == How::config_never_writable) {
            // CONFIG may name the process: one made keeps its files, one that was there is as it was.
            if (c.number == 5)
                EXPECT_EQ(numb(5), "7.000000000");
            else
                EXPECT_EQ(state(c.number, c.name), before);
        }
        if (c.how == How::backup_folder_a_file)
            EXPECT_EQ(dir.read(vsys::path_filename(process_backup_folder(vt_dir))), "x");
        else
            EXPECT_FALSE(backup_left()) << "the kept copies are removed";
    }
}

// Save As onto another process with each write, flush and seek of what keeps it aside and puts it back failing in
// turn: the process is wholly as it was (told "Nothing was changed.") or wholly the new one, or the one file whose
// put-back failed is named and all else is as it was.
TEST_F(SaveAsWhole, EachFailingFileCallOfItsCopiesLeavesTheProcessWhollyOldOrWhollyNew)
{
    restore();
    const std::string old_state = state(4, "Gamma");
    ASSERT_EQ(save_as("Gamma"), "");
    const std::string new_state = state(4, "Gamma");
    ASSERT_NE(new_state, old_state);
    struct Sweep {
        const char* label;
        std::string path;        // the calls counted: those on this file
        bool setup_file_folder;  // the save fails at its setup file, after its copy
    };
    const Sweep sweeps[] = {
        {"keeping aside", ".SAVEAS.", false},
        {"the copy and the put-back of the trace file", "00000004.POR", true},
    };
    // Each line of a state but the one of `file`.
    const auto without = [](const std::string& state, const std::string& file) {
        std::string kept, line;
        for (char ch : state) {
            line += ch;
            if (ch != '\n') continue;
            if (line.rfind(file + "=", 0) != 0) kept += line;
            line.clear();
        }
        return kept;
    };
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.label);
        for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek}) {
            int failed_put_backs = 0;
            const int struck = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
                restore();
                const std::string setup_file = file("Setup/Gamma.Vantrel");
                if (sweep.setup_file_folder) {
                    fs::remove(setup_file);
                    fs::create_directories(setup_file);
                }
                const std::string before = state(4, "Gamma");
                std::string told;
                {
                    vsys::FaultPlanScope fault(vsys::FileFault(op, nth, false, sweep.path));
                    told = save_as("Gamma");
                    hit = vsys::fault_plan_strikes() > 0;
                }
                const std::string now = state(4, "Gamma");
                const std::string current = config_text(CFG_SETTING, CFG_CURRENT_PROCESS);
                if (told.empty()) {
                    EXPECT_TRUE(now == new_state) << "saved, but not wholly";
                    EXPECT_EQ(current, "4");
                } else if (told.find("Not all of process") != std::string::npos) {
                    ++failed_put_backs;
                    EXPECT_NE(told.find("put back as it was: 00000004.POR ("), std::string::npos) << told;
                    EXPECT_TRUE(without(now, "00000004.POR") == without(before, "00000004.POR")) << told;
                    EXPECT_EQ(current, "3");
                } else {
                    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
                    EXPECT_NE(told.find("  Nothing was changed."), std::string::npos) << told;
                    EXPECT_TRUE(now == before) << told;
                    EXPECT_EQ(current, "3");
                }
                EXPECT_FALSE(backup_left());
            });
            // Seeks: the copies are written straight through, with none.
            if (op != vsys::FileOp::seek) {
                EXPECT_GT(struck, 0);
            }
            if (sweep.setup_file_folder && op == vsys::FileOp::write) {
                EXPECT_GT(failed_put_backs, 0) << "the put-back was swept too";
            }
        }
    }
}

// A program killed during Save As leaves its kept copies; the next start removes them (not those of a program still
// running), whatever they hold.
TEST_F(SaveAsWhole, AStartRemovesTheCopiesAKilledSaveLeft)
{
    restore();
    const std::string numb_file = file("0004NUMB.DBF");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed where the copy writes the target's table, its copies kept aside.
        vsys::set_fault_plan(vsys::FileFault::crash_at(vsys::FileOp::write, 1, numb_file));
        ui.answer_path(file("Setup/Gamma.Vantrel"));
        SaveSetupAs();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsys::FileFault::kCrashExitCode) << status;
    const std::string left = file(vsys::strprintf(".SAVEAS.%d", static_cast<int>(child)));
    ASSERT_TRUE(fs::exists(left + "/0004NUMB.DBF"));
    const std::string running = process_backup_folder(vt_dir);
    fs::create_directories(running);
    dir.write(".SAVEAS.notapid", "");
    clear_left_process_backups(vt_dir);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(running)) << "a running program's copies stay";
    EXPECT_TRUE(exists(".SAVEAS.notapid"));
    fs::remove_all(running);
}

}  // namespace
