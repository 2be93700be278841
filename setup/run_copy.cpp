// The run list of the copy and delete commands, the copy of the ticked runs into another directory, and what it copies per run.
#include "setup/run_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/channel_kinds.h"
#include "core/channel_text.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/owed_runs.h"
#include "core/panel_framework.h"
#include "core/process_setup.h"
#include "core/run_copy_context.h"
#include "core/run_table.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "core/wait_panel.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "panels/wait.h"
#include "platform/sys/confine.h"
#include "platform/sys/dir_handle.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/userint.h"
#include "setup/run_deletion.h"
#include "setup/run_result_rows.h"
#include "setup/run_selection.h"
#include "setup/setup_files.h"
#include "setup/setup_paths.h"

namespace {

// Owns the target connection of a copy.
class TargetConnection {
public:
    explicit TargetConnection(const std::string& directory)
        : handle_(DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str()))
    {
    }
    ~TargetConnection()
    {
        if (handle_ > 0) DBDisconnect(handle_);
    }
    TargetConnection(const TargetConnection&) = delete;
    TargetConnection& operator=(const TargetConnection&) = delete;
    int& handle() { return handle_; }

private:
    int handle_;
};

bool wait_cancelled(int waitPanel)
{
    if (waitPanel <= 0) return false;
    ProcessSystemEvents();
    int cancel = 0;
    GetCtrlVal(waitPanel, WAIT_CANCEL, &cancel);
    return cancel != 0;
}

// The number of the named process, kNoProcess, or kProcessUnread (told) when CONFIG could not be read.
int process_number(int connection, const std::string& name)
{
    char text[33];
    copy_text(text, name);
    return process_number_by_name(connection, text, true);
}

// Whether the open folder is the directory at `path`.
bool same_directory(const vsys::DirHandle& folder, const std::string& path)
{
    struct stat a {}, b {};
    return ::fstat(folder.fd(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Names the tables a failed copy could not put back as they were, and what the user must do.
std::string rows_left_text(int run, const std::vector<std::string>& tables)
{
    std::string names;
    for (std::size_t i = 0; i < tables.size(); ++i)
        names += (i == 0 ? "" : i + 1 == tables.size() ? " and " : ", ") + tables[i];
    return vsys::strprintf("The copy of run %d stopped part way and %s of the target could not be put back as %s: "
                           "copy the run again.",
                           run, names.c_str(), tables.size() == 1 ? "it was" : "they were");
}

std::string without_trailing_separator(std::string d)
{
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    return d;
}

// The source run row as stored, text for text; `read` false when the run table could not be read (told).
struct SourceRow {
    bool read = true;
    bool found = false;
    int run = 0, wafers = 0, rate = 0;
    short trace_del = 0, complete = 0, cassette = 0;
    char system[17] = "", recipe[33] = "", trace[33] = "", channels[20] = "", date[11] = "", time[9] = "",
         comment[65] = "";
};

SourceRow read_source_row(int run)
{
    SourceRow r;
    DbStatement s(hdbc, vsys::strprintf("SELECT RUN_NUM, NUM_WAF, RATE, SYSTEM_ID, RECIPE, TRACE_ID, CHANNELS, "
                                        "SAV_DATE, SAV_TIME, COMMENT, TRACE_DEL, COMPLETE, CASSETTE FROM VT_INFO "
                                        "WHERE RUN_NUM = %d",
                                        run));
    if (!s.ok()) {
        // A source without a run table has no row to copy.
        if (DBError() == DB_NO_SUCH_TABLE) return r;
        ShowError();
        r.read = false;
        return r;
    }
    long st[13] = {};
    const int h = s.handle();
    DBBindColInt(h, 1, &r.run, &st[0]);
    DBBindColInt(h, 2, &r.wafers, &st[1]);
    DBBindColInt(h, 3, &r.rate, &st[2]);
    DBBindColChar(h, 4, 17, r.system, &st[3], "");
    DBBindColChar(h, 5, 33, r.recipe, &st[4], "");
    DBBindColChar(h, 6, 33, r.trace, &st[5], "");
    DBBindColChar(h, 7, 20, r.channels, &st[6], "");
    DBBindColChar(h, 8, 11, r.date, &st[7], "");
    DBBindColChar(h, 9, 9, r.time, &st[8], "");
    DBBindColChar(h, 10, 65, r.comment, &st[9], "");
    DBBindColShort(h, 11, &r.trace_del, &st[10]);
    DBBindColShort(h, 12, &r.complete, &st[11]);
    DBBindColShort(h, 13, &r.cassette, &st[12]);
    const int fetched = DBFetchNext(h);
    if (fetched < 0) {
        ShowError();
        r.read = false;
    }
    r.found = fetched == 0;
    for (char* t : {r.system, r.recipe, r.trace, r.channels, r.date, r.time, r.comment}) right_text_trim(t);
    return r;
}

// The target's run for a trace id: its run-table row (and whether it has one), else its endpoint entry. `read` false
// when a table that is there could not be read (told): no row found is then no sign the run is new there.
struct TargetRun {
    bool read = true;
    bool has_row = false;
    int run = 0;
};

// Whether the first row of `sql` on `target` was read into `value` (found) or is not there; false when the table is
// there but could not be read (told).
bool first_run_of(int target, const std::string& sql, int& value, bool& found)
{
    found = false;
    DbStatement s(target, sql);
    if (!s.ok()) {
        if (DBError() == DB_NO_SUCH_TABLE) return true;
        ShowError();
        return false;
    }
    long st = 0;
    const int fetched = DBBindColInt(s.handle(), 1, &value, &st) < 0 ? -1 : DBFetchNext(s.handle());
    if (fetched < 0) {
        ShowError();
        return false;
    }
    found = fetched == 0;
    return true;
}

TargetRun find_in_target(int target, const std::string& trace)
{
    TargetRun t;
    const std::string quoted = sql_quote(trace.c_str());
    int run = 0;
    bool endpoint = false;
    t.read = first_run_of(target, vsys::strprintf("SELECT RUN_NUM FROM VT_INFO WHERE TRACE_ID = '%s'", quoted.c_str()),
                          t.run, t.has_row) &&
             first_run_of(target, vsys::strprintf("SELECT RUN FROM ENDP_DAT WHERE TRACE_ID = '%s'", quoted.c_str()),
                          run, endpoint);
    if (endpoint) t.run = run;
    return t;
}

// One ticked run as read before the copy writes anything.
struct PlannedRun {
    int run = 0;
    SourceRow row;
    int new_run = 0;
    bool has_row = false;  // the target has its run row already
    RunCopyContext from;
    RunResultRows rows;
};

// Reads what the copy of p.run needs; false when something could not be read (told once, naming the table).
bool plan_run(PlannedRun& p, int target, const ProcessSetup& loaded, bool spc, int& next)
{
    // Rows kept in the log for a held table are written first: a copy never lacks what the run's tables owe.
    if (std::string why; !write_kept_rows_of_run(p.run, why)) {
        MessagePopup("Database Error",
                     vsys::strprintf("Run %d was not copied: %s.  Copy it again once they are written.", p.run,
                                     why.c_str())
                         .c_str());
        return false;
    }
    p.row = read_source_row(p.run);
    if (!p.row.read) return false;
    if (!p.row.found) return true;
    const TargetRun existing = find_in_target(target, p.row.trace);
    if (!existing.read) return false;
    p.new_run = existing.run > 0 ? existing.run : next++;
    p.has_row = existing.has_row;
    // The run's own row and process decide which result tables it has; the current run stays as it is.
    p.from.run = p.run;
    p.from.wafers = std::min(p.row.wafers, 999);
    p.from.channels = parse_channel_text(p.row.channels);
    p.from.process = process_number(hdbc, p.row.recipe);
    // No run is copied with results of a process it may not be of.
    if (p.from.process == kProcessUnread) return false;
    // A run copied under default groups would lose its step and timer results.
    const std::optional<ProcessSetup> setup = p.from.process >= 0 ? load_process_setup(p.from.process) : loaded;
    if (!setup) return false;
    p.from.setup = *setup;
    // The target's CONFIG, which a setup going along is named in, is read now too.
    if (p.from.process >= 0 && process_number(target, p.row.recipe) == kProcessUnread) return false;
    if (!spc) return true;
    p.rows = run_result_tables(p.from);
    return read_run_rows(hdbc, p.run, p.rows);
}

// How the writing of one run ended: failed (told when the message named the failure), and what could not be put back.
struct RunWritten {
    bool failed = false;
    bool told = false;
    std::string in_part;
};

// Removes the trace files a failed copy made; false when one stays.
bool remove_traces(const std::vector<std::string>& made)
{
    bool all = true;
    for (const std::string& path : made)
        if (!vsys::delete_file_if_present(path)) all = false;
    return all;
}

// Writes one planned run: its traces, its result and alarm rows, then its run row, which makes it a run there. A
// failure takes out again what this run's copy wrote.
RunWritten write_run(const PlannedRun& p, int target, const std::string& traces_dir, bool traces, bool spc)
{
    RunWritten out;
    std::vector<std::string> made;
    const auto traces_left = [&] {
        return vsys::strprintf("The copy of run %d stopped part way and some of its trace files in %s could not be "
                               "removed again: copy the run again.",
                               p.new_run, traces_dir.c_str());
    };
    if (traces) {
        const short wafers = static_cast<short>(std::min(p.row.wafers, 999));
        const std::string to = vsys::path_join(traces_dir, vsys::strprintf("%.8d.", p.new_run));
        for (int w = 1; w <= wafers; ++w) {
            const std::string path = to + vsys::strprintf("%.3d", w);
            if (!vsys::file_exists(path)) made.push_back(path);
        }
        short n = wafers;
        multi_copy(wafer_trace_base(vt_dir, p.run).c_str(), to.c_str(), &n);
        // A run whose traces were deleted here has none to copy; otherwise a missing trace is a failed copy.
        if (n > 0 && p.row.trace_del == 0) {
            out.failed = true;
            if (!remove_traces(made)) out.in_part = traces_left();
            return out;
        }
    }
    RunResultRows before;
    std::vector<std::string> left;
    if (spc && !write_run_rows(target, p.rows, p.new_run, p.has_row ? 0 : 1, before, left)) {
        out.failed = out.told = true;
        if (!left.empty()) out.in_part = rows_left_text(p.new_run, left);
        if (!remove_traces(made) && out.in_part.empty()) out.in_part = traces_left();
        return out;
    }
    const SourceRow& row = p.row;
    std::string sql;
    if (!p.has_row)
        sql = vsys::strprintf(
            "INSERT INTO VT_INFO VALUES (%d, %d, %d, '%s', '%s', '%s', '%s', '%s', '%s', '%s', %d, %d, %d)", p.new_run,
            row.wafers, row.rate, sql_quote(row.system).c_str(), sql_quote(row.recipe).c_str(),
            sql_quote(row.trace).c_str(), sql_quote(row.channels).c_str(), sql_quote(row.date).c_str(),
            sql_quote(row.time).c_str(), sql_quote(row.comment).c_str(), traces ? 0 : 1, row.complete, row.cassette);
    else if (traces)
        sql = vsys::strprintf("UPDATE VT_INFO SET TRACE_DEL = 0 WHERE RUN_NUM = %d", p.new_run);
    if (sql.empty() || DBImmediateSQL(target, sql.c_str()) == 0) return out;
    ShowError();
    out.failed = out.told = true;
    if (spc) put_back_run_rows(target, p.rows, before, p.new_run, left);
    if (!left.empty()) out.in_part = rows_left_text(p.new_run, left);
    if (!remove_traces(made) && out.in_part.empty()) out.in_part = traces_left();
    return out;
}

}  // namespace

int network_stuff(const RunCopyContext& from, int target, int newRun, short keep, int waitPanel)
{
    // Every row is read before the first write: a table that cannot be read stops the copy with the target as it was.
    if (std::string why; !write_kept_rows_of_run(from.run, why)) {
        MessagePopup("Database Error",
                     vsys::strprintf("Run %d was not copied: %s.  Copy it again once they are written.", from.run,
                                     why.c_str())
                         .c_str());
        return 2;
    }
    RunResultRows rows = run_result_tables(from);
    if (wait_cancelled(waitPanel)) return 1;
    if (!read_run_rows(hdbc, from.run, rows)) return 2;
    if (wait_cancelled(waitPanel)) return 1;
    RunResultRows before;
    std::vector<std::string> left;
    if (write_run_rows(target, rows, newRun, keep, before, left)) return 0;
    if (!left.empty()) MessagePopup("Copy Error", rows_left_text(newRun, left).c_str());
    return 2;
}

int insert_recipe_into_file_map(int source, int target, const char* targetDirectory, const char* sourceDirectory,
                                const char* name, int process, int* newNumber, short ask)
{
    char text[33];
    copy_text(text, name);
    right_text_trim(text);
    int number = process_number(target, text);
    if (number == kProcessUnread) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        *newNumber = -1;
        return -1;
    }
    if (number < 0) {
        char free_number[33] = "";
        std::string unread;
        {
            SqlErrorCapture errors;
            get_put_char(target, 0, 0, FIRST_FREE_PROCESS, free_number);
            if (errors.any()) unread = errors.first();
        }
        if (!unread.empty()) ShowErrorText(unread);
        // CONFIG could not be read or made (told): no process is numbered from the failure.
        if (!unread.empty() || std::strcmp(free_number, "NA") == 0) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            *newNumber = -1;
            return -1;
        }
        number = std::atoi(free_number);
        if (number < 3 || number > 9000) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("", "Maximum number of processes exceeded.  You must delete another process before you can "
                             "save a new one.");
            *newNumber = -1;
            return -1;
        }
        // The setup files follow only a CONFIG that names them: one that could not be written (told once) gets
        // neither, and a name written alone goes again.
        std::string failed;
        {
            SqlErrorCapture errors;
            get_put_char(target, CFG_PROCESS_NAME, number, CONFIG_WRITE, text);
            if (target != hdbc && !errors.any()) {
                char current[33];
                vsys::format_into(current, sizeof current, "%d", number);
                get_put_char(target, CFG_SETTING, CFG_CURRENT_PROCESS, CONFIG_WRITE, current);
            }
            if (errors.any()) {
                failed = errors.first();
                char name[33] = "";
                get_put_char(target, CFG_PROCESS_NAME, number, CONFIG_DELETE, name);
            }
        }
        if (!failed.empty()) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            ShowErrorText(failed);
            *newNumber = -1;
            return -1;
        }
        *newNumber = number;
        return copy_process_from_to(source, target, process, sourceDirectory, number, targetDirectory);
    }
    if (number < 3 || number > 9000) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (number > 9000)
            MessagePopup("", "Maximum number of setup files has been reached.  Please delete setup files and try to "
                             "save again.");
        else
            MessagePopup("", "This setup file is write protected.  Use Save As...");
        *newNumber = -1;
        return -1;
    }
    if (ask != 0) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        const int answer = ConfirmPopup("", vsys::strprintf("Are you sure you want to write over '%s'?", text).c_str());
        if (answer != 1) return answer;
    }
    *newNumber = number;
    if (source == target && number == process) return get_put_number(0, 0, SAVE_CHANNEL_GROUP, 0.0) < 0 ? -1 : 0;
    return copy_process_from_to(source, target, process, sourceDirectory, number, targetDirectory);
}

void network_upload(int, int item, void*, int)
{
    saveAllAndExport(0);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    const int panel = LoadPanel(parent_panel > 0 ? parent_panel : 0, "sc_sel.uir", SC_SEL);
    if (panel < 0) return;
    SetCtrlVal(panel, SC_SEL_MODE, static_cast<short>(SEL_COPY));
    SetCtrlAttribute(panel, SC_SEL_WAFERS, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_WIDTH, 375);
    std::string sql, title;
    const char* instruction = "Please check the runs that you would like to copy.";
    CtrlCallbackPtr ok = upload_ok;
    switch (item) {
    case MENUBAR_FILE_COPY_TRACES_TO:
        sql = "SELECT RUN_NUM, TRACE_ID, SAV_DATE, SAV_TIME FROM VT_INFO WHERE TRACE_DEL = 0 AND RUN_NUM > 0 UNION "
              "SELECT RUN, TRACE_ID, SAV_DATE, SAV_TIME FROM ENDP_DAT WHERE RUN > 0 ORDER BY 3 DESC, 4 DESC";
        title = "Copy TRACE Data To ...";
        break;
    case MENUBAR_FILE_COPY_SPC_DATA_TO:
    case MENUBAR_FILE_COPY_TRACES_AND_SPC_DATA_TO:
        sql = "SELECT RUN_NUM, TRACE_ID, SAV_DATE, SAV_TIME FROM VT_INFO WHERE RUN_NUM > 0 UNION SELECT RUN, "
              "TRACE_ID, SAV_DATE, SAV_TIME FROM ENDP_DAT WHERE RUN > 0 ORDER BY 3 DESC, 4 DESC";
        title = item == MENUBAR_FILE_COPY_SPC_DATA_TO ? "Copy SPC Data To ..." : "Copy TRACE and SPC Data To ...";
        break;
    default: {
        int next = 1;
        determine_run(hdbc, &next);
        sql = vsys::strprintf("SELECT RUN_NUM, TRACE_ID, SAV_DATE, SAV_TIME FROM VT_INFO WHERE RUN_NUM > 0 AND "
                              "RUN_NUM < %d UNION SELECT RUN, TRACE_ID, SAV_DATE, SAV_TIME FROM ENDP_DAT WHERE RUN > 0 "
                              "AND RUN < %d ORDER BY 3 DESC, 4 DESC",
                              next, next);
        title = "Delete";
        instruction = "Please check the runs which you would like to delete.";
        ok = delete_ok;
    }
    }
    SetPanelAttribute(panel, ATTR_TITLE, title);
    SetCtrlVal(panel, SC_SEL_INSTRUCT, instruction);
    InstallCtrlCallback(panel, SC_SEL_OK, ok, nullptr);
    DbStatement s(hdbc, sql);
    // A run table that is there but busy or unreadable is named, never taken for one without runs.
    const bool failed = !s.ok() && DBError() != DB_NO_SUCH_TABLE;
    if (failed) ShowError();
    int run = 0;
    char trace[33] = "", date[11] = "", time[9] = "";
    long st[4] = {};
    if (s.ok() && (DBBindColInt(s.handle(), 1, &run, &st[0]) < 0 ||
                   DBBindColChar(s.handle(), 2, 33, trace, &st[1], "") < 0 ||
                   DBBindColChar(s.handle(), 3, 11, date, &st[2], "") < 0 ||
                   DBBindColChar(s.handle(), 4, 9, time, &st[3], "") < 0))
        ShowError();
    const int fetched = s.ok() ? DBFetchNext(s.handle()) : 1;
    if (fetched != 0) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (fetched < 0)
            ShowError();
        else if (!failed)
            MessagePopup("", "No data files have been saved yet.");
        if (sc_handle > 0) SetCtrlVal(sc_handle, SCHART_PLAY, 0);
        int handle = panel;
        DiscardMyPanel(&handle);
        return;
    }
    ClearListCtrl(panel, SC_SEL_RUNS);
    for (int c : {SC_SEL_OPTION_A, SC_SEL_OPTION_B, SC_SEL_DESTINATION, SC_SEL_HIDDEN}) SetCtrlAttribute(panel, c, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
    do {
        InsertListItem(panel, SC_SEL_RUNS, -1, trace, run);
    } while (DBFetchNext(s.handle()) == 0);
    if (s.close() < 0) ShowError();
    InstallCtrlCallback(panel, SC_SEL_CANCEL, cancel_this_panel, nullptr);
    get_run_info(panel, -1, EVENT_COMMIT, nullptr, 0, 0);
    InstallPopup(panel);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

int upload_ok(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int ticked = 0;
    GetNumCheckedItems(panel, SC_SEL_RUNS, &ticked);
    if (ticked <= 0) {
        MessagePopup("", "No Strip Chart Data checked.");
        return 1;
    }
    int handle = panel;
    char start[261] = "";
    read_rite_ini("VANTREL.INI", 0, "[VANTREL]", "ARCHIVE", start);
    std::string chosen;
    // No archive set (a missing key reads as one 0xFF byte, or "NA"): the popup starts in the working directory.
    const bool noArchive = start[0] == '\0' || static_cast<unsigned char>(start[0]) == kIniMissing ||
                           std::strcmp(start, "NA") == 0;
    if (DirSelectPopup(noArchive ? vt_dir.c_str() : start, "Please select a location for the data.",
                       1, 1, &chosen) <= 0) {
        DiscardMyPanel(&handle);
        return 1;
    }
    const std::string directory = without_trailing_separator(chosen);
    // Everything is written through handles of the folder checked now (a new folder typed is made here)
    // and of its trace folder: a link put in place of either afterwards cannot lead the copy elsewhere.
    const vsys::DirHandle folder(vsys::make_confined_directory(directory));
    int why = folder ? 0 : errno;
    // Copying runs onto themselves would duplicate every row and overwrite the traces being read.
    if (folder ? same_directory(folder, vt_dir) : same_file(directory, vt_dir)) {
        MessagePopup("Copy Error", "The chosen directory is the working directory.  Please choose another directory.");
        return 1;
    }
    HidePanel(panel);
    // The trace folder under the name the programs look for (or the one there in any case): a lower-case one
    // would leave the copied traces unseen when the target is opened as a working directory.
    std::string trace_name = "SC_DATA";
    vsys::DirHandle traces_folder;
    if (folder) {
        traces_folder = folder.subdirectory(trace_name, &trace_name);
        if (!traces_folder) why = errno;
    }
    if (why != 0) {
        MessagePopup("Network Error",
                     vsys::strprintf("Could not open the data in %s: %s",
                                     (folder ? vsys::path_join(directory, trace_name) : directory).c_str(),
                                     std::strerror(why))
                         .c_str());
        DiscardMyPanel(&handle);
        return 1;
    }
    TargetConnection target(folder.path());
    if (target.handle() <= 0) {
        MessagePopup("Network Error",
                     vsys::strprintf("Could not open the data in %s: %s", directory.c_str(), DBErrorMessage()).c_str());
        DiscardMyPanel(&handle);
        return 1;
    }
    char title_text[256] = "";
    GetPanelAttribute(panel, ATTR_TITLE, title_text);
    const std::string title = title_text;
    const bool traces = title.find("TRACE") != std::string::npos;
    const bool spc = title.find("SPC") != std::string::npos;
    bool failed = false;
    bool told = false;  // the failure named its table already
    bool cancelled = false;
    int copied = 0, gone = 0;
    std::string not_there;  // the ticked runs the run table no longer held, as the user reads them
    std::string in_part;    // what a failure could not put back, told at the end
    {
        // A run of a process the source does not know is copied with the tables of the setup loaded now.
        const ProcessSetup loaded = current_process_setup();
        WaitPanel wait("Transfering Files ...");
        check_tables(&target.handle());
        int next = 1;
        // Told once: numbers taken past a run table that could not be read would be those of runs already there.
        if (target.handle() > 0 && !determine_run(target.handle(), &next, true)) failed = told = true;
        for (const char* sub : {"clean", "trees"}) (void)folder.subdirectory(sub);
        int count = 0;
        GetNumListItems(panel, SC_SEL_RUNS, &count);
        // Everything the copy writes is read first, every ticked run's row, process, setup and result rows: one
        // that cannot be read stops it before anything is written there.
        std::vector<PlannedRun> plan;
        for (int i = count - 1; i >= 0 && !failed && target.handle() > 0; --i) {
            int on = 0;
            IsListItemChecked(panel, SC_SEL_RUNS, i, &on);
            if (!on) continue;
            PlannedRun p;
            GetValueFromIndex(panel, SC_SEL_RUNS, i, &p.run);
            if (!plan_run(p, target.handle(), loaded, spc, next)) {
                failed = told = true;
                break;
            }
            plan.push_back(std::move(p));
            if (wait.cancelled()) {
                cancelled = true;
                break;
            }
            wait.progress(0.5 * static_cast<double>(plan.size()) / ticked);
        }
        std::string last_recipe;
        bool first = true;
        int done = 0;
        for (const PlannedRun& p : plan) {
            if (failed || cancelled || target.handle() <= 0) break;
            if (p.row.found) {
                // A setup goes along only for a process the source knows, once per process new to the target.
                if (first || last_recipe != p.row.recipe) {
                    first = false;
                    last_recipe = p.row.recipe;
                    if (p.from.process >= 0) {
                        const int there = process_number(target.handle(), p.row.recipe);
                        int stored = 0;
                        if (there == kProcessUnread ||
                            (there == kNoProcess &&
                             insert_recipe_into_file_map(hdbc, target.handle(), folder.path().c_str(), vt_dir.c_str(),
                                                         p.row.recipe, p.from.process, &stored, 0) != 0)) {
                            failed = told = true;
                            break;
                        }
                    }
                }
                const RunWritten written = write_run(p, target.handle(), traces_folder.path(), traces, spc);
                if (written.failed) {
                    failed = true;
                    told = written.told;
                    in_part = written.in_part;
                    break;
                }
                ++copied;
            } else {
                // Deleted since it was listed, by the other program: nothing of it is there to copy.
                if (!not_there.empty()) not_there += ", ";
                not_there += std::to_string(p.run);
                ++gone;
            }
            ++done;
            if (wait.cancelled()) {
                cancelled = true;
                break;
            }
            wait.progress(0.5 + 0.5 * static_cast<double>(done) / ticked);
        }
        if (target.handle() <= 0) failed = true;
        if (sc_handle > 0) SetCtrlAttribute(sc_handle, SCHART_PLAY_INFO, ATTR_VISIBLE, 0);
    }
    // Only runs that arrived whole are counted; the others are not there, or were there before as they are now.
    std::string status =
        failed || copied + gone != ticked
            ? vsys::strprintf("Copy stopped: %d of %d runs copied to %s.", copied, ticked, directory.c_str())
            : vsys::strprintf("%d %s copied to %s.", copied, copied == 1 ? "run" : "runs", directory.c_str());
    if (!not_there.empty())
        status += vsys::strprintf("  Not copied, no longer in the run table: run%s %s.",
                                  gone == 1 ? "" : "s", not_there.c_str());
    vui::ShowStatusLine(status);
    if (!in_part.empty())
        MessagePopup("Copy Error", in_part.c_str());
    else if (failed && !told)
        MessagePopup("Network Error", "Could not complete upload.  Make sure you are authorized to write to the "
                                      "network drive and try again.");
    DiscardMyPanel(&handle);
    return 1;
}
