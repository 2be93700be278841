// The real-time test's backlog: every finished wafer, tested in order without waiting for a table or a person.
#include "acquisition/realtime_backlog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <new>

#include "acquisition/acquisition_seams.h"
#include "acquisition/backlog_file.h"
#include "acquisition/drain_notices.h"
#include "acquisition/run_model.h"
#include "acquisition/run_writes.h"
#include "core/config_store.h"
#include "core/errors.h"
#include "core/owed_rows.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/long_command.h"
#include "core/run_rows_deletion.h"
#include "core/run_table.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/trace_file.h"
#include "panels/s_chart.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"

namespace {

std::deque<FinishedWafer>& backlog()
{
    static std::deque<FinishedWafer> list;
    return list;
}

// The setup globals that give a stored block its layout, set to the wafer's while it is tested: a dialog, a run read
// back or a later recording may have changed them since, and the test would read blocks of another size.
class RecordedLayout {
public:
    explicit RecordedLayout(const FinishedWafer& w)
    {
        channels = static_cast<std::uint8_t>(w.channels);
        VantrelChannelStatusBits = w.mask;
        saved_channels = static_cast<std::uint8_t>(w.saved);
        sample_rate_index = w.rate_index;
        sample_rate = w.rate;
        ADCBits = w.adc_bits;
    }
    ~RecordedLayout()
    {
        channels = channels_;
        VantrelChannelStatusBits = mask_;
        saved_channels = saved_;
        sample_rate_index = rate_index_;
        sample_rate = rate_;
        ADCBits = adc_bits_;
    }
    RecordedLayout(const RecordedLayout&) = delete;
    RecordedLayout& operator=(const RecordedLayout&) = delete;

private:
    std::uint8_t channels_ = channels;
    std::uint32_t mask_ = VantrelChannelStatusBits;
    std::uint8_t saved_ = saved_channels;
    int rate_index_ = sample_rate_index;
    int rate_ = sample_rate;
    int adc_bits_ = ADCBits;
};

std::string waiting_note;
std::string last_busy;  // why the last wafer that could not be tested waited: "VT_INFO.DBF is used by another program"

void tell_waiting(const std::string& path)
{
    waiting_note = "Waiting for " + vsys::path_filename(path) + " (used by another program): " +
                   (acq().active ? "recording goes on, and " : "") + "the finished wafers are tested when it is free.";
    vui::ShowStatusLine(waiting_note, vui::StatusNote::until_replaced);
}

void tell_done()
{
    if (waiting_note.empty()) return;
    if (vui::status_line() == waiting_note) vui::ShowStatusLine(std::string());
    waiting_note.clear();
}

// The counters other code reads: the wafer tested next, or the one being recorded when none waits.
void point_counters()
{
    const auto& list = backlog();
    realtime_run_counter = list.empty() ? acq().run : list.front().run;
    realtime_wafer_counter = static_cast<short>(list.empty() ? acq().wafer : list.front().wafer);
}

// Why the test cannot mark the wafer's run row now: another program holds the run table (`held`, its path), or rows
// of the recording still wait for it (held, damaged, or the log of kept rows unreadable). "" when the table is free.
std::string run_table_busy(std::string& held)
{
    held.clear();
    if (run_table_writes_waiting()) return rows_owed_because("VT_INFO");
    const auto table = vsys::find_file_nocase(vt_dir, "VT_INFO.DBF");
    if (!table || !vsql::table_file_held(*table)) return "";
    held = *table;
    return vsys::path_filename(held) + " is used by another program";
}

// The directories whose file was taken up in this run of the program (or had none): from then on the file follows the
// list in memory (or could not, which was told), and is never read over it again.
std::set<std::string>& restored()
{
    static std::set<std::string> dirs;
    return dirs;
}

vsys::Result remove_list(const std::string& path)
{
    if (vsys::unlink_file(path) || errno == ENOENT) return vsys::Result::success();
    return vsys::Result::failure(vsys::strprintf("it cannot be removed: %s", std::strerror(errno)));
}

// A failure's cause as the system names it ("No space left on device"), whichever call of the writing failed.
std::string failure_cause(const std::string& error)
{
    const std::size_t at = error.rfind(": ");
    return at == std::string::npos ? error : error.substr(at + 2);
}

// The working directory's untested wafers, written beside its tables each time the list changes: a program that ends
// without its own close-down tests them at its next start. The file an earlier run left is taken up first, or left as
// it is while it cannot be read. A file that cannot be written is told once while it keeps failing, and again once it
// was written meanwhile or fails for another cause; the wafers are still tested while the program runs, and
// a wafer it still names after its test looks for its rows before it makes them at the next start.
void keep_on_disk()
{
    if (vt_dir.empty()) return;
    restore_realtime_backlog();
    if (!restored().count(vt_dir)) return;
    std::vector<FinishedWafer> own;
    for (const FinishedWafer& w : backlog())
        if (w.directory == vt_dir) own.push_back(w);
    const std::string path = backlog_file_path(vt_dir);
    const vsys::Result kept = own.empty() ? remove_list(path) : write_backlog_file(path, format_backlog(own));
    // Why each step (writing the list, removing the empty one) fails now, "" while it works: told when the list
    // starts failing, or a step fails for another cause than before; not while it goes on failing as it did, nor after
    // an empty list removed from a full disk. A list written ends every failure: what still fails is told again.
    static std::string failing[2];
    std::string& step = failing[own.empty() ? 1 : 0];
    if (kept) {
        step.clear();
        if (!own.empty()) failing[1].clear();
        return;
    }
    const std::string cause = path + '\n' + failure_cause(kept.error);
    const bool told = !(failing[0].empty() && failing[1].empty()) && (step.empty() || step == cause);
    step = cause;
    if (told) return;
    tell_after_event(
        "DAQ Error", vsys::strprintf("The list of wafers real-time testing has still to test cannot be written to %s "
                                     "(%s): they are tested while the program runs, but not after it ends.",
                                     path.c_str(), kept.error.c_str()));
}

// The wafer leaves the backlog, on the disk too. Found by what it is, not by its place: a test lets events in, and
// what they did to the list meanwhile (a wafer forgotten, the list dropped) is not undone by taking another wafer off.
void leave_backlog(const FinishedWafer& w)
{
    auto& list = backlog();
    const auto it = std::find_if(list.begin(), list.end(), [&](const FinishedWafer& k) {
        return k.directory == w.directory && k.run == w.run && k.wafer == w.wafer;
    });
    if (it != list.end()) list.erase(it);
    keep_on_disk();
    point_counters();
}

// A wafer whose trace was deleted since it ended: it can never be tested. A failure to look is no answer.
bool trace_gone(const FinishedWafer& w)
{
    struct stat st {};
    return ::stat(wafer_trace_path(w.directory, w.run, w.wafer).c_str(), &st) != 0 && errno == ENOENT;
}

// Told once for the wafer, and written to the log: it leaves the backlog untested.
void tell_trace_gone(const FinishedWafer& w)
{
    const std::string text = vsys::strprintf(
        "The trace of wafer %d of run %d (%s) was deleted before real-time testing could test it: it is not tested.",
        w.wafer, w.run, wafer_trace_path(w.directory, w.run, w.wafer).c_str());
    // At the end the message itself goes to the log.
    if (!vui::quit_requested()) log_line(text);
    tell_once_beside_recording("DAQ Error", text);
}

// The trace is there but cannot be read: the wafer waits for it, told once.
void tell_trace_unreadable(const FinishedWafer& w)
{
    const std::string path = wafer_trace_path(w.directory, w.run, w.wafer);
    tell_once_beside_recording(
        "DAQ Error",
        vsys::strprintf("The trace of wafer %d of run %d (%s) cannot be read: the wafer is tested once it can be read%s",
                        w.wafer, w.run, path.c_str(), acq().active ? "; recording goes on." : "."));
}

bool under_test = false;

// While a wafer is tested: the busy cursor, and dimmed what could start another command if the test lets events in
// (it does while it builds a new process's process of record). Start/Stop stays as it is: the page drops a click on a
// control it shows dimmed, and a Stop pressed meanwhile is carried out once the test ends. All is as it was after.
class UnderTest {
public:
    UnderTest()
    {
        under_test = true;
        SetWaitCursor(1);
        if (sc_handle > 0) {
            GetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_CTRL_COLOR, &colour_);
            if (acq().active) SetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_CTRL_COLOR, 0x0000FF);
            for (std::size_t k = 0; k < std::size(kControls); ++k) {
                GetCtrlAttribute(sc_handle, kControls[k], ATTR_DIMMED, &controls_[k]);
                SetCtrlAttribute(sc_handle, kControls[k], ATTR_DIMMED, 1);
            }
        }
        if (handle_menu > 0)
            for (std::size_t k = 0; k < std::size(kMenus); ++k) {
                GetMenuBarAttribute(handle_menu, kMenus[k], ATTR_DIMMED, &menus_[k]);
                SetMenuBarAttribute(handle_menu, kMenus[k], ATTR_DIMMED, 1);
            }
    }
    ~UnderTest()
    {
        if (sc_handle > 0) {
            for (std::size_t k = 0; k < std::size(kControls); ++k)
                SetCtrlAttribute(sc_handle, kControls[k], ATTR_DIMMED, controls_[k]);
            if (!acq().active)
                SetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_CTRL_COLOR, colour_);
            else if (daqbuf == 0 && transfer_error == 0)
                SetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_CTRL_COLOR, 0x00FF00);
        }
        if (handle_menu > 0)
            for (std::size_t k = 0; k < std::size(kMenus); ++k)
                SetMenuBarAttribute(handle_menu, kMenus[k], ATTR_DIMMED, menus_[k]);
        SetWaitCursor(0);
        under_test = false;
    }
    UnderTest(const UnderTest&) = delete;
    UnderTest& operator=(const UnderTest&) = delete;

private:
    static constexpr int kControls[] = {SCHART_EXIT, SCHART_PAUSE};
    static constexpr int kMenus[] = {MENUBAR_FILE, MENUBAR_CONFIGURE};
    int colour_ = 0;
    int controls_[std::size(kControls)] = {};
    int menus_[std::size(kMenus)] = {};
};

}  // namespace

void note_finished_wafer(int run, int wafer, bool precoat)
{
    if (save == 0 || current_file_index == -1) return;
    const AcqContext& c = acq();
    backlog().push_back(
        {vt_dir, run, wafer, precoat, c.recipe, c.channels, c.mask, c.saved, c.rate_index, c.rate, c.adc_bits});
    keep_on_disk();
}

void forget_finished_wafer(int run, int wafer)
{
    auto& list = backlog();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->run == run && it->wafer == wafer && it->directory == vt_dir) {
            list.erase(it);
            keep_on_disk();
            return;
        }
    }
}

void restore_realtime_backlog()
{
    if (vt_dir.empty() || restored().count(vt_dir)) return;
    const std::string path = backlog_file_path(vt_dir);
    if (!vsys::file_exists(path)) {
        restored().insert(vt_dir);
        return;
    }
    std::string why;
    const std::optional<std::string> text = read_backlog_file(path, &why);
    if (!text) {
        // Not damage: the list stays where it is, for a later try, and nothing is written over it meanwhile.
        tell_once_beside_recording(
            "DAQ Error",
            vsys::strprintf("The list of wafers real-time testing had still to test (%s) cannot be read (%s): it is "
                            "left as it is, and its wafers are tested once it can be read.",
                            path.c_str(), why.c_str()));
        return;
    }
    const BacklogContents parsed = parse_backlog(*text, vt_dir);
    if (!parsed.bad.empty()) {
        // The bad lines are kept aside, named once; the list goes on with its sound lines. While they cannot be kept
        // aside the list stays as it is, never written over, and is taken up at a later try.
        if (const vsys::Result aside = set_bad_lines_aside(vt_dir, parsed); !aside) {
            tell_once_beside_recording(
                "DAQ Error", vsys::strprintf("The list of wafers real-time testing had still to test (%s) has lines that "
                                             "name no wafer, and they cannot be kept aside (%s): it is left as it is, "
                                             "and its wafers are tested once they can be.",
                                             path.c_str(), aside.error.c_str()));
            return;
        }
        tell_once_beside_recording("DAQ Error", bad_lines_message(path, parsed));
    }
    const std::vector<FinishedWafer>* wafers = &parsed.wafers;
    restored().insert(vt_dir);
    // The file's wafers ended before any this run noted; a wafer both name is the file's, whose rows may be stored.
    auto& list = backlog();
    std::deque<FinishedWafer> merged;
    for (FinishedWafer& w : list)
        if (w.directory != vt_dir) merged.push_back(std::move(w));
    for (const FinishedWafer& w : *wafers) merged.push_back(w);
    for (FinishedWafer& w : list) {
        if (w.directory != vt_dir) continue;
        const bool named = std::any_of(wafers->begin(), wafers->end(), [&](const FinishedWafer& f) {
            return f.run == w.run && f.wafer == w.wafer;
        });
        if (!named) merged.push_back(std::move(w));
    }
    list = std::move(merged);
}

vsys::Result keep_wafer_for_test(const FinishedWafer& w)
{
    // Once taken up, the file follows the list in memory: a wafer added to the file alone would be written over.
    if (!restored().count(w.directory)) return add_to_backlog_file(w.directory, {w});
    auto& list = backlog();
    const bool there = std::any_of(list.begin(), list.end(), [&](const FinishedWafer& k) {
        return k.directory == w.directory && k.run == w.run && k.wafer == w.wafer;
    });
    if (!there) {
        list.push_back(w);
        keep_on_disk();
    }
    return vsys::Result::success();
}

void drop_backlog_in_memory()
{
    backlog().clear();
    restored().clear();
}

std::vector<FinishedWafer> realtime_backlog() { return {backlog().begin(), backlog().end()}; }

void clear_realtime_backlog()
{
    backlog().clear();
    tell_done();
}

bool realtime_test_due() { return !backlog().empty(); }

WaferTest test_next_wafer()
{
    // Asked again from inside a test that lets events in (a stop request, a tick): the wafer in hand is the test's.
    if (under_test) return WaferTest::later;
    // Nor inside a deletion of runs or a re-test (it deletes, then tests), whose waits let a tick or a stop request in:
    // a wafer tested there would put rows in tables the command has read without them.
    if (RunRowsDeletion::under_way()) {
        last_busy = "runs were being deleted or re-tested";
        return WaferTest::later;
    }
    auto& list = backlog();
    // A working directory changed since: its wafers are another directory's, whose run rows this one cannot mark. Its
    // own list keeps them for when it is the working directory again.
    while (!list.empty() && list.front().directory != vt_dir) {
        log_line(vsys::strprintf("Wafer %d of run %d in %s is left untested while another working directory is used.",
                                 list.front().wafer, list.front().run, list.front().directory.c_str()));
        list.pop_front();
    }
    if (list.empty()) return WaferTest::none;
    const FinishedWafer w = list.front();
    const auto& test = acquisition_seams().test_trace;
    if (!test.ready()) {
        leave_backlog(w);
        return WaferTest::tested;
    }
    if (trace_gone(w)) {
        tell_trace_gone(w);
        leave_backlog(w);
        return WaferTest::tested;
    }
    std::string held_table;
    if (const std::string busy = run_table_busy(held_table); !busy.empty()) {
        // Rows of the recording that wait already say so on the status line.
        if (!held_table.empty()) tell_waiting(held_table);
        last_busy = busy;
        return WaferTest::later;
    }
    std::vector<short> buffer;
    try {
        buffer.assign(static_cast<std::size_t>(w.rate) * static_cast<std::size_t>(w.saved), 0);
    } catch (const std::bad_alloc&) {
        EXIT_NOW("NULL pointer returned.");
        return WaferTest::later;
    }
    const bool recording = acq().active;
    const int kept_run = run_num;
    const int kept_wafers = num_of_wafers;
    const int kept_process = recipe_num;
    short result = 0;
    std::string error;
    {
        const UnderTest busy;
        // Its failures are told here, once, and never by a popup inside the loop's tick.
        SqlErrorCapture errors;
        RecordedLayout layout(w);
        const RowsLookedForFirst looked_for(w.from_file);
        forget_held_table();
        // While idle, the chart shows what the user put there (a replay): the test draws nothing on it.
        result = test(buffer.data(), w.run, static_cast<short>(w.wafer), sc_handle, 2, "", w.recipe.c_str(),
                      w.precoat ? 1 : 0, recording ? 1 : 0);
        if (errors.any()) error = errors.first();
    }
    const vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    const std::string held = cap ? cap->held_table() : std::string();
    // A table the test could not read, for another reason than another program holding it: the wafer waits for it,
    // and the user is told why once (a damaged table once for the program's run, as everywhere).
    if (result != 1 && error.empty() && held.empty() && DBError() != 0 && !damaged_table_told_before()) {
        const std::string why = database_error_text();
        if (!why.empty())
            error = why + "  The finished wafers are tested once it can be read" +
                    (recording ? "; recording goes on." : ".");
    }
    // The test reads other run rows; the run being recorded (or the one the user last had) is what the globals show
    // again.
    run_num = recording ? acq().run : kept_run;
    num_of_wafers = recording ? acq().wafer : kept_wafers;
    // While recording, the test makes the wafer's process the current one; while idle, the user's stays, with its
    // step and timer settings (while they cannot be read, the tested process stays, whole).
    if (!recording && recipe_num != kept_process) {
        const int tested_process = recipe_num;
        recipe_num = kept_process;
        const SqlErrorCapture quiet;
        if (!load_groups({LOAD_STEP_GROUP, LOAD_TIMER_GROUP}, kept_process)) recipe_num = tested_process;
    }
    if (!error.empty()) tell_once_beside_recording("Database Error", error);
    if (result == -1) {
        // Deleted while it was being read, or there and unreadable.
        if (trace_gone(w)) {
            tell_trace_gone(w);
            leave_backlog(w);
            return WaferTest::tested;
        }
        tell_trace_unreadable(w);
        last_busy.clear();
        return WaferTest::later;
    }
    if (result != 1) {
        if (!held.empty()) tell_waiting(held);
        last_busy = held.empty() ? std::string() : vsys::path_filename(held) + " is used by another program";
        return WaferTest::later;
    }
    leave_backlog(w);
    tell_done();
    return WaferTest::tested;
}

WaferTest test_realtime() { return test_next_wafer(); }

bool realtime_test_running() { return under_test; }

void test_kept_wafers()
{
    if (current_file_index == -1 || vt_dir.empty() || hdbc <= 0 || acq().active || under_test) return;
    // Only while the program is idle at its own loop: a dialog, a popup or a long command may be using the process
    // setup the test switches to.
    if (sc_handle <= 0 || LongCommand::running() || !vui::can_reach(sc_handle, 0)) return;
    // The test loads the tested wafer's process and then the user's from its table again: changes not saved yet would
    // be lost, so the kept wafers wait for them to be saved (or for the end of the program).
    if (Flags & FLAG_PENDING_CHANGES) return;
    // After a wafer that had to wait, the next try comes a few ticks later, as while recording.
    static int ticks_to_wait = 0;
    if (ticks_to_wait > 0) {
        --ticks_to_wait;
        return;
    }
    restore_realtime_backlog();
    if (!realtime_test_due()) return;
    vsql::LockWaitCap no_wait(kDrainLockWait);
    const bool ending = vui::quit_requested();
    if (test_next_wafer() == WaferTest::later) ticks_to_wait = 3;
    // A stop request let in by the test left the end's testing to it: the rest is tested now, before the loop ends.
    if (!ending && vui::quit_requested()) test_wafers_left();
}

// How long the end of the program writes the run rows still kept before it tests what they let it.
constexpr std::chrono::seconds kRunRowsAtExit{5};

void test_wafers_left()
{
    if (save == 0 || current_file_index == -1) return;
    restore_realtime_backlog();
    // Nothing here waits: a table held or unreadable leaves the rest of the backlog untested, and the log names it.
    vsql::LockWaitCap no_wait(kDrainLockWait);
    // The run rows kept while the run table was held go first: the tests mark them. Batch after batch while each one
    // gets on, for a few seconds at most: a long log is left to the next start, which writes it a batch a tick.
    const auto until = std::chrono::steady_clock::now() + kRunRowsAtExit;
    for (std::uint64_t before = owed_rows_progress();
         !flush_run_table_writes() && run_table_writes_waiting() && std::chrono::steady_clock::now() < until;) {
        const std::uint64_t now = owed_rows_progress();
        if (now == before) break;
        before = now;
    }
    for (std::size_t left = backlog().size(); left > 0; --left)
        if (test_next_wafer() != WaferTest::tested) break;
    if (backlog().empty()) return;
    std::string wafers;
    for (const FinishedWafer& w : backlog())
        wafers += vsys::strprintf("%s%d/%d", wafers.empty() ? "" : ", ", w.run, w.wafer);
    log_line("Real-time testing could not test these wafers (run/wafer) before the program ended: " + wafers +
             (last_busy.empty() ? std::string() : " (" + last_busy + ")") +
             "; they are kept in " + backlog_file_path(vt_dir) +
             " and tested as soon as Vantrel runs again on this directory and can read its tables, whether it records "
             "or not.");
}
