// Deleting old or checked runs (rows and files, in-process), packing every table, and copying a run's wafer traces.
#include "setup/run_deletion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/run_rows_deletion.h"
#include "core/run_table.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/trace_file.h"
#include "core/wait_panel.h"
#include "panels/del_old.h"
#include "panels/sc_sel.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/userint.h"
#include "setup/run_selection.h"

namespace {

// The runs that an old-run deletion selects, read before it marks them; false with `why` when the run table could
// not be read (a missing one holds no run).
bool runs_saved_before(const char* date, std::vector<int>& runs, std::string& why)
{
    DbStatement s(hdbc, vsys::strprintf("SELECT RUN_NUM FROM VT_INFO WHERE SAV_DATE < '%s' AND RUN_NUM > 0 ORDER BY "
                                        "RUN_NUM ASC",
                                        sql_quote(date).c_str()));
    if (!s.ok()) {
        if (DBError() == DB_NO_SUCH_TABLE) return true;
        why = database_error_text();
        return false;
    }
    int run = 0;
    long status = 0;
    int fetched = DBBindColInt(s.handle(), 1, &run, &status) < 0 ? -1 : 0;
    while (fetched == 0 && (fetched = DBFetchNext(s.handle())) == 0) runs.push_back(run);
    if (fetched < 0) {
        why = database_error_text();
        return false;
    }
    return true;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

namespace {

// "Run 7 is being recorded and was not deleted." or "Runs 7, 9 are being recorded and were not deleted."
std::string being_recorded_note(const std::vector<int>& runs)
{
    std::string list;
    for (int run : runs) list += (list.empty() ? "" : ", ") + std::to_string(run);
    return runs.size() == 1 ? "Run " + list + " is being recorded and was not deleted."
                            : "Runs " + list + " are being recorded and were not deleted.";
}

// Runs that were not deleted, or whose rows wait to be, each with why.
struct RowsKept {
    int run;
    std::string why;
};

std::string list_of(const std::vector<int>& runs)
{
    std::string list;
    for (int run : runs) list += (list.empty() ? "" : ", ") + std::to_string(run);
    return list;
}

std::string with_full_stop(std::string text)
{
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// "Run 7 was not deleted: <reason>" and "Runs 7, 9 were not deleted: <reason>", one sentence per reason.
std::string rows_kept_note(const std::vector<RowsKept>& kept)
{
    std::vector<std::pair<std::string, std::vector<int>>> by_reason;
    for (const RowsKept& k : kept) {
        auto same = std::find_if(by_reason.begin(), by_reason.end(), [&](const auto& r) { return r.first == k.why; });
        if (same == by_reason.end()) by_reason.push_back({k.why, {k.run}});
        else same->second.push_back(k.run);
    }
    std::string note;
    for (const auto& [why, runs] : by_reason)
        note += (note.empty() ? "" : " ") + std::string(runs.size() == 1 ? "Run " : "Runs ") + list_of(runs) +
                (runs.size() == 1 ? " was" : " were") + " not deleted: " + with_full_stop(why);
    return note;
}

// The deletion of checked or old runs: every table read and had for all of them before the first row goes, then run
// after run, rows first and files after; what a table does not take now is deleted in order once it does.
class RunsDeletion {
public:
    RunsDeletion() : rows_(hdbc, 4, -1) {}
    // False when nothing may be deleted (told by note()), or the user cancelled (`cancelled`).
    bool prepare(const std::vector<int>& runs, WaitPanel& wait, bool& cancelled)
    {
        cancelled = false;
        switch (rows_.prepare(runs, [&] { return wait.cancelled(); })) {
        case RunRowsDeletion::Ready::ready: return true;
        case RunRowsDeletion::Ready::cancelled: cancelled = true; return false;
        case RunRowsDeletion::Ready::refused:
            for (int run : runs) kept_.push_back({run, rows_.refusal().empty() ? "the database could not read its rows"
                                                                                : rows_.refusal()});
            return false;
        }
        return false;
    }
    // Deletes a prepared run's rows and then, unless some stay, its files. False when rows stayed: the command stops.
    bool delete_run(int run, bool endpoint)
    {
        const RunRowsDeleted done = rows_.delete_run(run);
        if (!done.later.empty()) later_.push_back({run, done.later, done.later_why});
        if (!done.whole() && done.untouched) {
            kept_.push_back({run, done.left_why});
            stopped_why_ = done.left_why;
            return false;
        }
        if (!done.whole()) {
            std::string tables;
            for (const std::string& t : done.left) tables += (tables.empty() ? "" : ", ") + t;
            partly_ = vsys::strprintf("Run %d was deleted only in part: its rows in %s are still stored (%s). Delete "
                                      "it again.",
                                      run, tables.c_str(), without_full_stop(done.left_why).c_str());
            stopped_why_ = done.left_why;
            return false;
        }
        remove_run_files(vt_dir, run, endpoint);
        return true;
    }
    // Ends the deletion: the writers' turn is given back, so that neither program's kept rows wait on what follows.
    void finish() { rows_.finish(); }
    // Runs not reached after a run whose rows stayed.
    void not_reached(const std::vector<int>& runs)
    {
        for (int run : runs) kept_.push_back({run, stopped_why_});
    }
    // What the status line adds to the count: runs left, runs deleted only in part, deletions that wait for a table.
    std::string note() const
    {
        std::string note = partly_;
        if (!kept_.empty()) note += (note.empty() ? "" : " ") + rows_kept_note(kept_);
        for (const Later& l : later_) {
            std::string tables;
            for (const std::string& t : l.tables) tables += (tables.empty() ? "" : ", ") + t;
            note += (note.empty() ? "" : " ") +
                    vsys::strprintf("The rows of run %d in %s are deleted once %s can be written: %s", l.run,
                                    tables.c_str(), l.tables.size() == 1 ? "it" : "they",
                                    with_full_stop(l.why).c_str());
        }
        return note;
    }

private:
    static std::string without_full_stop(std::string text)
    {
        while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
        return text;
    }
    struct Later {
        int run;
        std::vector<std::string> tables;
        std::string why;
    };
    RunRowsDeletion rows_;
    std::vector<RowsKept> kept_;
    std::vector<Later> later_;
    std::string partly_, stopped_why_;
};

// The runs of `runs` that no recorder holds now; the others go to `recording`.
std::vector<int> runs_not_recorded(const std::vector<int>& runs, std::vector<int>& recording)
{
    std::vector<int> free;
    for (int run : runs) {
        TraceLocks held;
        if (hold_run_traces(vt_dir, run, held)) free.push_back(run);
        else recording.push_back(run);
    }
    return free;
}

}  // namespace

bool remove_run_files(const std::string& directory, int run, bool endpoint)
{
    if (endpoint) return static_cast<bool>(vsys::delete_file_if_present(
        vsys::path_join(vsys::path_join(directory, "CLEAN"), vsys::strprintf("%d.ENP", run))));
    bool all = true;
    for (const auto& path : run_trace_files(directory, run))
        if (!vsys::delete_file_if_present(path)) all = false;
    return all;
}

void delete_old(int, int, void*, int)
{
    int panel = LoadPanel(0, "del_old.uir", DEL_OLD);
    if (panel < 0) return;
    InstallPopup(panel);
}

int delete_old_ok(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    short year = 0, month = 0, day = 0;
    GetCtrlVal(panel, DEL_OLD_YEAR, &year);
    GetCtrlVal(panel, DEL_OLD_MONTH, &month);
    GetCtrlVal(panel, DEL_OLD_DAY, &day);
    int handle = panel;
    DiscardMyPanel(&handle);
    vsys::format_into(save_date, sizeof save_date, "%04d/%02d/%02d", year % 10000, month % 100, day % 100);
    // The rows removed are exactly those of the runs this date selects: a lower run number saved later stays.
    std::vector<int> selected;
    std::string unread;
    if (!runs_saved_before(save_date, selected, unread)) {
        vui::ShowStatusLine("No run was deleted: " + unread);
        reload_process_setup();
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return 1;
    }
    std::vector<int> recording;
    const std::vector<int> runs = runs_not_recorded(selected, recording);
    RunsDeletion deletion;
    bool cancelled = false;
    bool ready = false;
    {
        WaitPanel wait("Deleting Database Records ...");
        ready = runs.empty() || deletion.prepare(runs, wait, cancelled);
    }
    int next = 0;
    if (ready) {
        char system[17] = "", recipe[33] = "", trace[33] = "", comment[65] = "";
        short complete = 0, cassette = 0;
        next = info_table({hdbc, INFO_DELETE_OLD_TRACES, 0, system, recipe, trace, comment, &complete, &cassette});
    }
    if (next > 0 || !ready) {
        for (std::size_t i = 0; ready && i < runs.size(); ++i) {
            const int run = runs[i];
            if (run >= next) break;
            TraceLocks held;
            if (!hold_run_traces(vt_dir, run, held)) {
                recording.push_back(run);
                continue;
            }
            if (!deletion.delete_run(run, false)) {
                deletion.not_reached(std::vector<int>(runs.begin() + static_cast<long>(i) + 1, runs.end()));
                break;
            }
        }
        deletion.finish();
        std::string note = recording.empty() ? "" : being_recorded_note(recording);
        const std::string more = cancelled ? "Deletion stopped: no run was deleted." : deletion.note();
        if (!more.empty()) note += (note.empty() ? "" : " ") + more;
        if (!note.empty()) vui::ShowStatusLine(note);
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (ready) MessagePopup("", "If finished deleting runs, you should pack the database (File menu bar).");
    }
    deletion.finish();
    reload_process_setup();
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 1;
}

int delete_ok(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int checked = 0;
    GetNumCheckedItems(panel, SC_SEL_RUNS, &checked);
    if (checked <= 0) {
        MessagePopup("", "No checked runs to delete.");
        return 1;
    }
    int handled = 0, deleted = 0;
    bool cancel = false;
    std::vector<int> recording;
    RunsDeletion deletion;
    {
        WaitPanel wait("Deleting Traces ...");
        struct Checked {
            int run;
            bool endpoint;
        };
        std::vector<Checked> items;
        int count = 0;
        GetNumListItems(panel, SC_SEL_RUNS, &count);
        for (int i = 0; i < count; ++i) {
            int on = 0;
            IsListItemChecked(panel, SC_SEL_RUNS, i, &on);
            if (!on) continue;
            int run = 0;
            std::string label;
            GetValueFromIndex(panel, SC_SEL_RUNS, i, &run);
            GetLabelFromIndex(panel, SC_SEL_RUNS, i, &label);
            items.push_back({run, is_endpoint_label(trimmed(label).c_str())});
        }
        // A run being recorded keeps its traces locked until they are deleted.
        std::vector<int> runs;
        for (const Checked& item : items) {
            TraceLocks held;
            if (!item.endpoint && !hold_run_traces(vt_dir, item.run, held)) recording.push_back(item.run);
            else runs.push_back(item.run);
        }
        // Every table is read and had for all the runs before the first row goes: one that cannot be stops the
        // deletion with nothing deleted.
        if (!runs.empty() && !deletion.prepare(runs, wait, cancel)) {
            if (!cancel) handled = checked;
        } else {
            for (std::size_t i = 0; i < items.size() && !cancel; ++i) {
                const Checked& item = items[i];
                const bool prepared = std::find(runs.begin(), runs.end(), item.run) != runs.end();
                // Rows first, then the files, each run before the next: a cancel leaves no run half deleted.
                TraceLocks held;
                if (!prepared || (!item.endpoint && !hold_run_traces(vt_dir, item.run, held))) {
                    if (std::find(recording.begin(), recording.end(), item.run) == recording.end())
                        recording.push_back(item.run);
                } else if (deletion.delete_run(item.run, item.endpoint)) {
                    ++deleted;
                } else {
                    std::vector<int> rest;
                    for (std::size_t j = i + 1; j < items.size(); ++j)
                        if (std::find(recording.begin(), recording.end(), items[j].run) == recording.end())
                            rest.push_back(items[j].run);
                    deletion.not_reached(rest);
                    handled = checked;
                    break;
                }
                ++handled;
                cancel = wait.cancelled();
                wait.progress(static_cast<double>(handled) / checked);
            }
        }
    }
    deletion.finish();
    reload_process_setup();
    int handle = panel;
    DiscardMyPanel(&handle);
    std::string note = cancel && handled < checked
                           ? vsys::strprintf("Deletion stopped: %d of %d runs deleted.", deleted, checked)
                           : vsys::strprintf("%d %s deleted.", deleted, deleted == 1 ? "run" : "runs");
    if (!recording.empty()) note += " " + being_recorded_note(recording);
    if (const std::string more = deletion.note(); !more.empty()) note += " " + more;
    vui::ShowStatusLine(note);
    return 1;
}

namespace {
// A table that is not there is passed over; any other failed PACK leaves the database not packed, and the first
// failure's reason (another program writing the table, a full disk) is kept for the status line. A damaged table,
// left as it is, is named every one.
bool packed(const std::string& sql, std::string& first_failure, std::string& damaged)
{
    const int result = DBImmediateSQL(hdbc, sql.c_str());
    if (result == 0 || result == DB_NO_SUCH_TABLE) return true;
    if (result == DB_DAMAGED_TABLE) damaged += " " + database_error_text();
    else if (first_failure.empty()) first_failure = DBErrorMessage();
    return false;
}
}  // namespace

void pack_db(int, int, void*, int)
{
    WaitPanel wait("Packing Database ...");
    constexpr double kSteps = 37.0;
    bool cancel = false;
    bool stopped = false;
    int failed = 0;
    std::string why, damaged;
    for (int c = 1; c <= 32 && !cancel; ++c) {
        for (int s = 1; s <= 16; ++s) {
            if (!packed(vsys::strprintf("PACK STEP%.2d%.2d", c, s), why, damaged)) ++failed;
            if (!packed(vsys::strprintf("PACK STPM%.2d%.2d", c, s), why, damaged)) ++failed;
        }
        for (const char* table : {"AREA_", "OTHER_", "TIMER_"})
            if (!packed(vsys::strprintf("PACK %s%.2d", table, c), why, damaged)) ++failed;
        cancel = wait.cancelled();
        wait.progress(c / kSteps);
    }
    for (int i = 1; i <= 5; ++i)
        if (!packed(vsys::strprintf("PACK ONTIME_%d", i), why, damaged)) ++failed;
    int step = 32;
    for (const char* table : {"OOC_ALRM", "VT_INFO", "ENDP_PAR", "ENDP_DAT", "CONFIG"}) {
        if (wait.cancelled()) {
            stopped = true;
            break;
        }
        if (step < 36) wait.progress(++step / kSteps);
        if (!packed(std::string("PACK ") + table, why, damaged)) ++failed;
    }
    wait.progress(1.0);
    if (cancel || stopped)
        vui::ShowStatusLine("Packing stopped before every table was packed.");
    else if (failed > 0)
        vui::ShowStatusLine(vsys::strprintf("Packing failed for %d %s: the database is not fully packed.%s%s%s", failed,
                                            failed == 1 ? "table" : "tables", damaged.c_str(), why.empty() ? "" : " ",
                                            why.c_str()));
    else
        vui::ShowStatusLine("Database packed.");
}

int multi_copy(const char* sourceBase, const char* destinationBase, short* count)
{
    short failed = 0;
    for (int i = 1; i <= *count && i <= 999; ++i) {
        const std::string suffix = vsys::strprintf("%03d", i);
        if (!vsys::copy_file(std::string(sourceBase) + suffix, std::string(destinationBase) + suffix)) ++failed;
    }
    *count = failed;
    return 0;
}
