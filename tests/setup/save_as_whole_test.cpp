// Save As is whole or nothing: a failure at any step puts the process saved into back as it was, or says what not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

    // What a kill may leave of process `number`: all Save As changes of it, and what CONFIG says of it.
    struct Outcome {
        std::string process;
        std::string config;
    };
    Outcome outcome(int number, const std::string& name)
    {
        // Read as it is: a read through CONFIG's own reader would name a process it finds without a name.
        return {state(number, name),
                config_text(CFG_SETTING, CFG_CURRENT_PROCESS) + "|" +
                    rows(vsys::strprintf("SELECT VAL_TEXT FROM CONFIG WHERE PARAM = %d AND INDEX = %d",
                                         CFG_PROCESS_NAME, number))};
    }
    // Save As onto `name` in a child process that `fault` ends as a kill ends it: its pid, or 0 when the save ran
    // whole.
    pid_t killed_save(const std::string& name, const vsys::FileFault& fault)
    {
        const pid_t child = ::fork();
        if (child < 0) return 0;
        if (child == 0) {
            vsys::set_fault_plan(fault);
            save_as(name);
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            ADD_FAILURE() << "the save ended otherwise: " << status;
            return 0;
        }
        return WEXITSTATUS(status) == vsys::FileFault::kCrashExitCode ? child : 0;
    }
    // Gamma's save killed just before it is marked done: the folder of copies it left ("" when the kill missed).
    std::string save_killed_before_its_end()
    {
        const pid_t child = killed_save("Gamma", vsys::FileFault::crash_at(vsys::FileOp::rename, 1, "DONE"));
        return child > 0 ? vsys::strprintf(".SAVEAS.%d", static_cast<int>(child)) : std::string();
    }
    // The connection of a new start: nothing of the tables known from before.
    void reconnect()
    {
        DBDisconnect(hdbc);
        hdbc = -1;
        connect(dir.path());
    }
    // How many writes a whole Save As onto `name` makes (on files whose path holds `path`): the last one a kill can
    // come at.
    int writes_of_save(const std::string& name, const std::string& path = {})
    {
        const auto killed_at = [&](int nth) {
            restore();
            const pid_t child = killed_save(name, vsys::FileFault::crash_at(vsys::FileOp::write, nth, path));
            if (child > 0) fs::remove_all(file(vsys::strprintf(".SAVEAS.%d", static_cast<int>(child))));
            return child > 0;
        };
        int low = 1, high = 2;
        while (killed_at(high) && high < 100000) {
            low = high;
            high *= 2;
        }
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            (killed_at(middle) ? low : high) = middle;
        }
        return low;
    }
    // A new start after a kill, as the program's start settles what the save left before loading the process: the
    // messages told, and what went to the log in `log`.
    std::string start_again(std::string& log)
    {
        reconnect();
        const std::size_t first = ui.popups().size();
        ui.answer(1);
        ::testing::internal::CaptureStderr();
        settle_left_process_backups(vt_dir);
        log = ::testing::internal::GetCapturedStderr();
        const std::string told = told_since(first, [](const vui::PopupInfo& p) { return p.title != "unused"; });
        while (ui.answers_left() > 0) MessagePopup("unused", "");
        return told;
    }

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
        if (c.how == How::backup_folder_a_file) {
            EXPECT_EQ(dir.read(vsys::path_filename(process_backup_folder(vt_dir))), "x");
        } else if (c.how == How::put_back_fails) {
            // What could not go back keeps its copies, and the next start puts it back.
            EXPECT_NE(told.find("is put back at the next start"), std::string::npos) << told;
            EXPECT_TRUE(backup_left()) << "the copies of what could not be put back are kept";
            fs::remove_all(setup_file);
            settle_left_process_backups(vt_dir);
            EXPECT_FALSE(backup_left());
            EXPECT_EQ(state(c.number, c.name), before) << "put back by the start";
        } else {
            EXPECT_FALSE(backup_left()) << "the kept copies are removed";
        }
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
                    // Its copy stays for the next start, which puts it back.
                    EXPECT_TRUE(backup_left());
                    if (sweep.setup_file_folder) fs::remove_all(setup_file);
                    settle_left_process_backups(vt_dir);
                    if (sweep.setup_file_folder) fs::create_directories(setup_file);
                    EXPECT_TRUE(state(4, "Gamma") == before) << "put back by the start";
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

// What a save is made onto: a process that is there, and a new one.
struct Target {
    const char* name;
    int number;
};
constexpr Target kTargets[] = {{"Gamma", 4}, {"Beta", 5}};

// Save As of Alpha's setup onto process `number` named `name`, killed at each point of the save in turn, then a new
// start: the process is wholly as it was or wholly the new one (as far as the save got past its mark of being done),
// and no folder of copies is left; the folder of a program still running is left alone.
TEST_F(SaveAsWhole, AStartAfterAKilledSaveLeavesTheProcessWhollyOldOrWhollyNew)
{
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        restore();
        const Outcome old_one = outcome(target.number, target.name);
        // The whole save, made as the killed ones are, in a program of its own, and read by the next.
        ASSERT_EQ(killed_save(target.name, vsys::FileFault::crash_at(vsys::FileOp::write, 1000000)), 0);
        std::string started;
        ASSERT_EQ(start_again(started), "");
        const Outcome new_one = outcome(target.number, target.name);
        ASSERT_NE(new_one.process, old_one.process);
        struct Kill {
            std::string label;
            vsys::FileFault fault;
        };
        std::vector<Kill> kills = {
            {"the first write", vsys::FileFault::crash_at(vsys::FileOp::write, 1)},
            {"writing the list of copies", vsys::FileFault::crash_at(vsys::FileOp::write, 1, "KEPT")},
            {"putting the list of copies in place", vsys::FileFault::crash_at(vsys::FileOp::rename, 1, "KEPT")},
            {"writing the setup file", vsys::FileFault::crash_at(vsys::FileOp::write, 1,
                                                                   std::string("Setup/") + target.name)},
            {"just before the save is marked done", vsys::FileFault::crash_at(vsys::FileOp::rename, 1, "DONE")},
            {"just after the save is marked done", vsys::FileFault::crash_at(vsys::FileOp::write, 1, "CONFIG")},
            {"the last write", vsys::FileFault::crash_at(vsys::FileOp::write, writes_of_save(target.name, "CONFIG"),
                                                         "CONFIG")},
        };
        // Over a process that is there, the kills are spread over every write of the save as well.
        if (target.number == 4) {
            const int writes = writes_of_save(target.name);
            ASSERT_GT(writes, 8);
            for (int quarter = 1; quarter <= 3; ++quarter)
                kills.push_back({vsys::strprintf("%d quarters through", quarter),
                                 vsys::FileFault::crash_at(vsys::FileOp::write, writes * quarter / 4)});
            kills.push_back({"the last write of all", vsys::FileFault::crash_at(vsys::FileOp::write, writes)});
        }
        int olds = 0, news = 0;
        for (const Kill& kill : kills) {
            SCOPED_TRACE(kill.label);
            restore();
            const pid_t child = killed_save(target.name, kill.fault);
            ASSERT_GT(child, 0) << "the save was not killed";
            std::string left = file(vsys::strprintf(".SAVEAS.%d", static_cast<int>(child)));
            const bool listed = fs::exists(left + "/KEPT"), done = fs::exists(left + "/DONE");
            if (kill.label == "just before the save is marked done") {
                // Left under the number this program has now (given again after a restart): settled all the same.
                fs::rename(left, process_backup_folder(vt_dir));
                left = process_backup_folder(vt_dir);
            }
            // A program still saving (its folder locked) keeps its copies, whatever they hold.
            const std::string running = file(vsys::strprintf(".SAVEAS.%d", static_cast<int>(::getppid())));
            fs::create_directories(running);
            dir.write(vsys::path_filename(running) + "/KEPT", "not a list");
            const int saving = ::open((running + "/LOCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            ASSERT_GE(saving, 0);
            ASSERT_EQ(::flock(saving, LOCK_EX | LOCK_NB), 0);
            std::string log;
            const std::string told = start_again(log);
            EXPECT_EQ(told, "");
            const Outcome now = outcome(target.number, target.name);
            if (done) {
                ++news;
                EXPECT_EQ(now.process, new_one.process) << "saved, but not wholly";
                // CONFIG may not yet name it: the kill came before or while it was written.
                EXPECT_TRUE(now.config == new_one.config || now.config == old_one.config) << now.config;
            } else {
                ++olds;
                EXPECT_EQ(now.process, old_one.process) << "not put back wholly";
                EXPECT_EQ(now.config, old_one.config);
            }
            const std::string undone =
                vsys::strprintf("A save of process %d that the end of the program cut short was undone.", target.number);
            EXPECT_EQ(log.find(undone) != std::string::npos, listed && !done) << log;
            EXPECT_FALSE(fs::exists(left)) << "the copies are gone once settled";
            EXPECT_EQ(dir.read(vsys::path_filename(running) + "/KEPT"), "not a list");
            ::close(saving);
            fs::remove_all(running);
        }
        EXPECT_GT(olds, 2);
        EXPECT_GT(news, 1);
    }
}

// A kill while the message of a save that failed at CONFIG is up: a process that was there stays put back, a new
// one that CONFIG may still name keeps its files, as the message says.
TEST_F(SaveAsWhole, AKillWhileAFailedSaveIsToldKeepsWhatTheMessageSaid)
{
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        restore();
        const Outcome old_one = outcome(target.number, target.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            vsys::set_fault_plan(vsys::FileFault(vsys::FileOp::write, 1, true, "CONFIG"));
            // The file popup is answered as it stands open; the message that follows is left up, and the kill comes.
            const std::string path = file(std::string("Setup/") + target.name + ".Vantrel");
            ui.hold_next_popup();
            ui.after_pumps(1, [this, path] {
                ui.hold_next_popup();
                ui.after_pumps(1, [this] {
                    const bool told = ui.popups().back().title == "Save Error";
                    ::_exit(told ? vsys::FileFault::kCrashExitCode : 1);
                });
                ui.answer_open(vui::PopupAnswer {1, path, false});
            });
            SaveSetupAs();
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsys::FileFault::kCrashExitCode) << status;
        std::string log;
        EXPECT_EQ(start_again(log), "");
        if (target.number == 5) {
            EXPECT_EQ(numb(5), "7.000000000") << "its files are kept";
            EXPECT_TRUE(exists("Setup/Beta.Vantrel"));
        } else {
            EXPECT_EQ(outcome(4, "Gamma").process, old_one.process);
        }
        EXPECT_FALSE(fs::exists(file(vsys::strprintf(".SAVEAS.%d", static_cast<int>(child)))));
    }
}

// A list of kept copies that is damaged is no list to put back from: nothing is put back, the folder stays, and one
// message names it.
TEST_F(SaveAsWhole, ADamagedListOfKeptCopiesPutsNothingBack)
{
    const auto damage = [](std::string text, const std::string& what, const std::string& with) {
        const std::size_t at = text.find(what);
        return at == std::string::npos ? std::string("no ") + what : text.replace(at, what.size(), with);
    };
    struct Case {
        const char* label;
        std::function<std::string(const std::string&)> damaged;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& t) { return t.substr(0, t.size() / 2); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"its last line gone", [](const std::string& t) { return t.substr(0, t.rfind("end ")); }},
        {"the process garbled", [&](const std::string& t) { return damage(t, "process 4", "process 4x"); }},
        {"a value badly escaped", [&](const std::string& t) { return damage(t, "Etch%20old", "Etch%2old"); }},
        {"a number that is none", [&](const std::string& t) { return damage(t, "CASSETTE =", "CASSETTE =x"); }},
        {"a copy named out of its folder", [&](const std::string& t) { return damage(t, "=0004NUMB.DBF", "=../NUMB"); }},
        {"another version", [&](const std::string& t) { return damage(t, " 1\n", " 2\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        restore();
        const std::string name = save_killed_before_its_end();
        ASSERT_FALSE(name.empty());
        const std::string list = dir.read(name + "/KEPT");
        const std::string damaged = c.damaged(list);
        ASSERT_NE(damaged, list);
        dir.write(name + "/KEPT", damaged);
        reconnect();
        const Outcome before = outcome(4, "Gamma");
        std::string log;
        const std::string told = start_again(log);
        expect_told_once(told, "Save Error|");
        EXPECT_NE(told.find(file(name)), std::string::npos) << told;
        EXPECT_NE(told.find("nothing was put back"), std::string::npos) << told;
        EXPECT_EQ(outcome(4, "Gamma").process, before.process);
        EXPECT_EQ(dir.read(name + "/KEPT"), damaged);
        EXPECT_TRUE(exists(name + "/0004NUMB.DBF")) << "the copies are kept";
    }
}

// What a start cannot put back (a write of the table's copy failing, a folder where a kept file goes, a kill while it
// puts back) keeps the folder and is told once with the part; the next start puts the process back wholly.
TEST_F(SaveAsWhole, AStartThatCannotPutBackKeepsTheCopiesForTheNext)
{
    enum class How { table_write_fails, folder_in_the_way, killed_while_putting_back };
    struct Case {
        const char* label;
        How how;
        int nth;
        const char* part;
    };
    const Case cases[] = {
        {"the table's copy cannot be written", How::table_write_fails, 1, "0004NUMB.DBF"},
        {"a folder where the trace file goes", How::folder_in_the_way, 1, "00000004.POR"},
        {"killed at its first write", How::killed_while_putting_back, 1, nullptr},
        {"killed at its third write", How::killed_while_putting_back, 3, nullptr},
        {"killed while the header row goes back", How::killed_while_putting_back, 1, "VT_INFO"},
    };
    restore();
    const Outcome old_one = outcome(4, "Gamma");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        restore();
        const std::string name = save_killed_before_its_end();
        ASSERT_FALSE(name.empty());
        ASSERT_TRUE(exists(name + "/KEPT"));
        ASSERT_FALSE(exists(name + "/DONE"));
        std::string log, told;
        if (c.how == How::killed_while_putting_back) {
            reconnect();
            const pid_t start = ::fork();
            ASSERT_GE(start, 0);
            if (start == 0) {
                vsys::set_fault_plan(vsys::FileFault::crash_at(vsys::FileOp::write, c.nth, c.part ? c.part : ""));
                settle_left_process_backups(vt_dir);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(start, &status, 0), start);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsys::FileFault::kCrashExitCode) << status;
        } else {
            std::optional<vsys::FaultPlanScope> fault;
            if (c.how == How::table_write_fails)
                fault.emplace(vsys::FileFault(vsys::FileOp::write, c.nth, true, "0004NUMB.DBF"));
            else {
                fs::remove(file("00000004.POR"));
                fs::create_directories(file("00000004.POR"));
            }
            told = start_again(log);
            fault.reset();
            expect_told_once(told, "Save Error|A save of process 4 that the end of the program cut short could not be "
                                   "undone wholly: ");
            EXPECT_NE(told.find(c.part), std::string::npos) << told;
            EXPECT_NE(told.find(file(name)), std::string::npos) << told;
            EXPECT_TRUE(exists(name + "/KEPT"));
            EXPECT_TRUE(exists(name + "/0004NUMB.DBF")) << "the copies are kept";
            if (c.how == How::folder_in_the_way) fs::remove_all(file("00000004.POR"));
        }
        told = start_again(log);
        EXPECT_EQ(told, "");
        EXPECT_NE(log.find("A save of process 4 that the end of the program cut short was undone."), std::string::npos);
        const Outcome now = outcome(4, "Gamma");
        EXPECT_EQ(now.process, old_one.process);
        EXPECT_EQ(now.config, old_one.config);
        EXPECT_FALSE(fs::exists(file(name)));
    }
}

}  // namespace
