// The run selection panel in its replay, summary and process-of-record uses, the run read-out and the playback channel choice.
#include "setup/run_selection.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/all_or_entries.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/run_lookup.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "panels/playback.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "setup/por_trace.h"
#include "setup/setup_files.h"
#include "setup/setup_seams.h"

namespace {

// Prefixed to each run's trace ID in the replay and summary run lists (after any '+'); kColumn60
// prefixes each wafer entry that expand_run inserts, so wafer entries never begin with '+' or '-'.
constexpr const char* kColumn30 = "\033p30l";
constexpr const char* kColumn60 = "\033p60l";

// Left empty when the lookup fails; expand_run and collapse_run then do nothing.
std::string label_at(int panel, int index)
{
    std::string label;
    GetLabelFromIndex(panel, SC_SEL_RUNS, index, &label);
    return label;
}

// Each run-list entry carries a run number: wafer entries carry their run's number and the
// process-of-record entry carries the negated process number. Gives 0 when the lookup fails.
int value_at(int panel, int index)
{
    int value = 0;
    GetValueFromIndex(panel, SC_SEL_RUNS, index, &value);
    return value;
}

// Only trailing spaces go, so is_endpoint_label can see "EP" as the last two characters of a
// padded trace ID.
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A wafer counts as recorded when its trace file opens for reading; the file's content is not
// checked.
bool can_read(const std::string& path) { return static_cast<bool>(vsys::open_file(path, "rb")); }

// The process number of a process name, kNoProcess when the name is not a process, kProcessUnread (told) when
// CONFIG could not be read.
int process_of(const std::string& name)
{
    // The name is cut to 32 characters and right-trimmed in a 33-byte buffer before the lookup, so
    // "Etch    " is looked up as "Etch".
    char text[33];
    copy_bounded(text, name.c_str(), 32);
    right_text_trim(text);
    return process_number_by_name(hdbc, text, true);
}

// Widens the playback channel choice by the channels a run recorded.
void offer_channels(std::uint32_t mask)
{
    // With no strip chart panel, or a state it cannot read, the channel state is left as it is.
    if (sc_handle <= 0) return;
    std::string choice;
    if (GetCtrlVal(sc_handle, SCHART_PLAY_STATE, &choice) < 0) return;
    // "FirstTime" is a state never set: it becomes ALL on, with this run's mask both offered and
    // chosen. For example, mask 5 gives "1 5 5".
    if (choice == "FirstTime") {
        SetCtrlVal(sc_handle, SCHART_PLAY_STATE, vsys::strprintf("1 %u %u", mask, mask));
        return;
    }
    // The state text is "all offered chosen". Only offered grows, so earlier choices stay: "0 3 1"
    // with mask 4 becomes "0 7 1". Text that does not parse leaves the zeros.
    short all = 0;
    unsigned offered = 0, chosen = 0;
    std::sscanf(choice.c_str(), "%hd %u %u", &all, &offered, &chosen);
    offered |= mask;
    SetCtrlVal(sc_handle, SCHART_PLAY_STATE, vsys::strprintf("%hd %u %u", all, offered, chosen));
}

// Double click: a collapsed run ("+") shows its wafers whose trace files exist, newest first.
void expand_run(int panel)
{
    int index = 0;
    if (GetCtrlIndex(panel, SC_SEL_RUNS, &index) < 0 || index < 0) return;
    std::string label = label_at(panel, index);
    // Only a '+' label is a collapsed multi-wafer run; '-' marks one already expanded.
    if (label.empty() || label[0] != '+') return;
    const int run = value_at(panel, index);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    const RunRecord record = look_up_run(hdbc, run);
    // The '-' lets collapse_run recognise the run later; the run's own check mark is cleared.
    label[0] = '-';
    ReplaceListItem(panel, SC_SEL_RUNS, index, label.c_str(), run);
    CheckListItem(panel, SC_SEL_RUNS, index, 0);
    // Wafer entries go directly below the run, newest wafer first, each at the next index. With
    // wafers 3, 2, 1 and no file for 2, the entries are Trigger #3 then Trigger #1.
    int at = index + 1;
    for (int w = record.wafers; w >= 1; --w) {
        if (!can_read(wafer_trace_path(vt_dir, run, w))) continue;
        InsertListItem(panel, SC_SEL_RUNS, at++, vsys::strprintf("%sTrigger #%i", kColumn60, w).c_str(), run);
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

// An expanded run selected again folds its wafers back in.
void collapse_run(int panel, int index, int run)
{
    std::string label = label_at(panel, index);
    // read_out calls this on each replay selection, so selecting an expanded run again folds it;
    // wafer and collapsed entries pass through untouched.
    if (label.empty() || label[0] != '-') return;
    label[0] = '+';
    ReplaceListItem(panel, SC_SEL_RUNS, index, label.c_str(), run);
    int count = 0;
    GetNumListItems(panel, SC_SEL_RUNS, &count);
    // Every following entry with the same run value is one of its wafers. For a run at index 2
    // with wafers at 3 and 4, last stops at 5 and two items go from index 3.
    int last = index + 1;
    while (last < count && value_at(panel, last) == run) ++last;
    if (last > index + 1) DeleteListItem(panel, SC_SEL_RUNS, index + 1, last - index - 1);
    // The cursor is put back on the run, since the deletion may have moved it.
    SetCtrlIndex(panel, SC_SEL_RUNS, index);
}

void read_out(int panel)
{
    short mode = 0;
    GetCtrlVal(panel, SC_SEL_MODE, &mode);
    int index = 0;
    if (GetCtrlIndex(panel, SC_SEL_RUNS, &index) < 0 || index < 0) return;
    const int run = value_at(panel, index);
    const std::string label = trimmed(label_at(panel, index));
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // An endpoint entry has no read-out: the controls keep the values of the previous selection.
    if (is_endpoint_label(label.c_str())) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return;
    }
    // A local record: browsing runs leaves the process's own setup in memory.
    const RunRecord record = look_up_run(hdbc, run);
    // Each read-out widens the playback channel state by this run's channels.
    offer_channels(record.channels.mask);

    int wafer_limit = record.wafers;
    std::string trace;
    // A negative value is the process-of-record entry (value -recipe_num). Its trace is found by
    // process number, and wafer_limit -1 lists no wafers for it.
    if (run < 0) {
        SetCtrlAttribute(panel, SC_SEL_NWAFERS, ATTR_LABEL_TEXT, "Trigger #");
        wafer_limit = -1;
        trace = por_trace_path(vt_dir, -run);
    } else {
        SetCtrlAttribute(panel, SC_SEL_NWAFERS, ATTR_LABEL_TEXT, "Triggers in run");
        int wafer = 1;
        // A wafer entry such as "Trigger #3" gives wafer 3: the scan skips to '#', skips that, and
        // reads the number. Run entries keep wafer 1.
        if (label.find("Trigger #") != std::string::npos) std::sscanf(label.c_str(), "%*[^#]%*c%d", &wafer);
        trace = wafer_trace_path(vt_dir, run, wafer);
    }
    // Both stay "NA" when the trace cannot be opened. A header with one field gives the header's
    // time and the record's date.
    std::string time = "NA", date = "NA";
    if (vsys::FilePtr f = vsys::open_file(trace, "rb")) {
        if (auto header = read_trace_header(f.get())) {
            time = header->fields >= 1 ? colon_time(header->time) : record.time;
            date = header->fields >= 2 ? header->date : record.date;
        } else {
            time = record.time;
            date = record.date;
        }
    }
    SetCtrlVal(panel, SC_SEL_DATE, date);
    SetCtrlVal(panel, SC_SEL_TIME, time);
    SetCtrlVal(panel, SC_SEL_NWAFERS, record.wafers);
    // The sign of rate_index picks the unit: -4 shows 4 "Sec./Sample", 4 shows 4 "Samples/Sec.",
    // and 0 shows 0 "Sec./Sample".
    SetCtrlVal(panel, SC_SEL_RATE, record.rate_index < 0 ? -record.rate_index : record.rate_index);
    SetCtrlAttribute(panel, SC_SEL_RATE, ATTR_LABEL_TEXT, record.rate_index < 1 ? "Sec./Sample" : "Samples/Sec.");
    SetCtrlVal(panel, SC_SEL_SYSTEM, record.system_id);

    if (mode == SEL_REPLAY) collapse_run(panel, index, run);
    // The process-of-record choice lists the run's wafers whose traces open, up to wafer 999. Each
    // entry's value is its wafer number.
    if (mode == SEL_POR) {
        ClearListCtrl(panel, SC_SEL_WAFERS);
        for (int w = 1; w <= wafer_limit && w <= 999; ++w)
            if (can_read(wafer_trace_path(vt_dir, run, w)))
                InsertListItem(panel, SC_SEL_WAFERS, -1, vsys::strprintf("%i", w).c_str(), w);
    }
    SetCtrlVal(panel, SC_SEL_NCHANNELS, static_cast<int>(record.channels.saved));
    SetCtrlVal(panel, SC_SEL_PROCESS, record.recipe);
    ResetTextBox(panel, SC_SEL_COMMENT, record.comment.c_str());
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

// The run the run list holds under the cursor, else the current run.
int run_of_choice(int panel)
{
    int index = -1;
    // Without a panel or a selection, the current run_num is used.
    if (panel > 0 && GetCtrlIndex(panel, SC_SEL_RUNS, &index) >= 0 && index >= 0) return value_at(panel, index);
    return run_num;
}

// OK of the replay and summary uses: the playback takes the chosen runs.
int replay_ok(int panel, int control, int event, void* data, int d1, int d2)
{
    if (event != EVENT_COMMIT) return 0;
    // A table the command could not read is told once, and not waited for again when it goes back to the process.
    const StartNotices once;
    return setup_seams().select_ok(panel, control, event, data, d1, d2);
}

struct DestinationItem {
    const char* label;
    int value;
};
// Replay destinations in list order. The stored destination index is applied to this order, so
// reordering the entries changes what a stored index selects. The summary gets only "None" (-2).
constexpr DestinationItem kDestinations[] = {
    {"Strip Chart", 7},
    {"Strip Chart with Manual X Scale", 5},
    {"Strip Chart with Auto X Scale", 3},
    {"Strip Chart Overlay with Auto X Scale", 8},
    {"Text File (traces only)", -1},
    {"Text File (time and traces)", -20},
    {"None", -2},
};

}  // namespace

void reload_process_setup()
{
    return_to_stored_process();
}

bool is_endpoint_label(const char* text)
{
    // True only when exactly two characters follow the first match: "A1 EP" is true, "EP1" is
    // false, and "EPEP" is false because its first match leaves four.
    const char* first = std::strstr(text, "EP");
    return first && std::strlen(first) == 2;
}

int select_sc_run(short mode)
{
    // Pending changes are offered for saving before the list is built.
    saveAllAndExport(0);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // Only undeleted runs with positive numbers are listed, newest first; process-of-record
    // headers are stored under negative run numbers.
    DbStatement s(hdbc,
                  "SELECT RUN_NUM, TRACE_ID, NUM_WAF FROM VT_INFO WHERE TRACE_DEL = 0 AND RUN_NUM > 0 ORDER BY "
                  "SAV_DATE DESC, SAV_TIME DESC");
    int run = 0, wafers = 0;
    char trace[33] = "";
    long st1 = 0, st2 = 0, st3 = 0;
    // A bind failure is told, but the fetch is still tried.
    if (s.ok()) {
        if (DBBindColInt(s.handle(), 1, &run, &st1) < 0 || DBBindColChar(s.handle(), 2, 33, trace, &st2, "") < 0 ||
            DBBindColInt(s.handle(), 3, &wafers, &st3) < 0)
            ShowError();
    }
    // A run table that is there but busy or unreadable is named, never taken for one without runs.
    const int fetched = s.ok() ? DBFetchNext(s.handle()) : (DBError() == DB_NO_SUCH_TABLE ? 1 : -1);
    // A result of 0 means the first row is already bound for the do-loop below. A missing table
    // counts as no runs; any other failure is shown. In both cases the play toggle goes off and no
    // panel is returned.
    if (fetched != 0) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (fetched < 0)
            ShowError();
        else
            MessagePopup("", "No data files have been saved yet.");
        if (sc_handle > 0) SetCtrlVal(sc_handle, SCHART_PLAY, 0);
        return 0;
    }
    const int panel = LoadPanel(parent_panel > 0 ? parent_panel : 0, "sc_sel.uir", SC_SEL);
    if (panel < 0) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return 0;
    }
    SetCtrlAttribute(panel, SC_SEL_HIDDEN, ATTR_VISIBLE, 0);
    SetCtrlVal(panel, SC_SEL_MODE, mode);
    // Process 0 has no process of record: its entry's value (-0) would read as a run number.
    if (mode == SEL_REPLAY && recipe_num > 0) {
        // The process-of-record entry is offered only when its trace file is larger than 100
        // bytes.
        auto size = vsys::file_size(por_trace_path(vt_dir, recipe_num));
        if (size && *size > 100) {
            char name[33] = "";
            get_put_char(hdbc, CFG_PROCESS_NAME, recipe_num, CONFIG_READ, name);
            InsertListItem(panel, SC_SEL_RUNS, -1, vsys::strprintf("%s POR", name).c_str(), -recipe_num);
        }
    }
    // A do-while, because the first row was fetched above; each further fetch appends one entry
    // until it returns non-zero.
    do {
        std::string label;
        if (mode == SEL_POR)
            label = trace;
        else
            label = vsys::strprintf("%s%s%s", wafers >= 2 ? "+" : "", kColumn30, trace);
        InsertListItem(panel, SC_SEL_RUNS, -1, label.c_str(), run);
    } while (DBFetchNext(s.handle()) == 0);
    if (s.close() < 0) ShowError();

    if (mode == SEL_REPLAY || mode == SEL_SUMMARY) {
        SetCtrlVal(panel, SC_SEL_INSTRUCT, mode == SEL_REPLAY ? "Click on OK after selecting Trace IDs to replay."
                                                              : "Click on OK after selecting Trace IDs to summarize.");
        // Check mode lets several runs be chosen for one replay or summary.
        SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_CHECK_MODE, 1);
        SetCtrlIndex(panel, SC_SEL_RUNS, 0);
        ClearListCtrl(panel, SC_SEL_DESTINATION);
        if (mode == SEL_REPLAY) {
            for (const auto& d : kDestinations) InsertListItem(panel, SC_SEL_DESTINATION, -1, d.label, d.value);
        } else {
            InsertListItem(panel, SC_SEL_DESTINATION, -1, "None", -2);
            SetCtrlIndex(panel, SC_SEL_OPTION_A, 1);
        }
        SetCtrlAttribute(panel, SC_SEL_WAFERS, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_WIDTH, 375);
        SetCtrlAttribute(panel, SC_SEL_RUNS, ATTR_LABEL_TEXT, "Trace ID");
        if (mode == SEL_REPLAY) {
            int stored = static_cast<int>(get_put_number(DISPLAY_RUN_LIST_ENTRY, 0, NUMBER_T_READ, 0.0));
            int count = 0;
            GetNumListItems(panel, SC_SEL_DESTINATION, &count);
            // The stored index is used only inside the list's range: a stored 9 with seven
            // destinations keeps the default.
            if (stored >= 0 && stored < count) SetCtrlIndex(panel, SC_SEL_DESTINATION, stored);
            // Only a replay shows a choice of channels.
            SetCtrlAttribute(panel, SC_SEL_CHOOSE_CHANNELS, ATTR_VISIBLE, 1);
        } else {
            for (int c : {SC_SEL_OPTION_A, SC_SEL_OPTION_B, SC_SEL_DESTINATION}) SetCtrlAttribute(panel, c, ATTR_VISIBLE, 0);
            SetCtrlAttribute(panel, SC_SEL_WAFERS, ATTR_CHECK_MODE, 0);
        }
        InstallCtrlCallback(panel, SC_SEL_OK, replay_ok, nullptr);
    } else {
        SetCtrlVal(panel, SC_SEL_INSTRUCT, "Click on OK after selecting the new PROCESS OF RECORD.");
        InstallCtrlCallback(panel, SC_SEL_OK, new_por, nullptr);
        for (int c : {SC_SEL_OPTION_A, SC_SEL_OPTION_B, SC_SEL_DESTINATION}) SetCtrlAttribute(panel, c, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panel, SC_SEL_WAFERS, ATTR_CHECK_MODE, 0);
        SetPanelAttribute(panel, ATTR_TITLE, "Select PROCESS OF RECORD");
        InsertListItem(panel, SC_SEL_WAFERS, -1, "ALL", -1);
    }
    // The read-out is filled for the entry at index 0 before the popup shows.
    get_run_info(panel, -1, EVENT_COMMIT, nullptr, 0, 0);
    InstallPopup(panel);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return panel;
}

int get_run_info(int panel, int, int event, void*, int, int)
{
    // Double click only expands runs in replay and summary; it never reads a run out.
    if (event == EVENT_LEFT_DOUBLE_CLICK) {
        short mode = 0;
        GetCtrlVal(panel, SC_SEL_MODE, &mode);
        if (mode == SEL_REPLAY || mode == SEL_SUMMARY) expand_run(panel);
        return 0;
    }
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
    read_out(panel);
    return 1;
}

int cancel_replay(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Play goes off and the process's own setup is made current again before the dimmed controls
    // are restored.
    if (sc_handle > 0) SetCtrlVal(sc_handle, SCHART_PLAY, 0);
    reload_process_setup();
    // Every control the playback command dims stays dimmed while its selection is open (an OK refused for want
    // of a run leaves them so): Cancel gives them all back.
    if (sc_handle > 0)
        for (int ctrl : {SCHART_START, SCHART_AXES, SCHART_EXIT, SCHART_PAUSE})
            SetCtrlAttribute(sc_handle, ctrl, ATTR_DIMMED, 0);
    int handle = panel;
    // DiscardMyPanel takes the handle by pointer, so a local copy is passed.
    DiscardMyPanel(&handle);
    return 0;
}

int select_channels(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // A panel of -1 means the run plays as soon as the channel choice is confirmed; run_of_choice
    // then gives the current run.
    return choose_channels(run_of_choice(panel), panel == -1);
}

int choose_channels(int run, bool start)
{
    // The run's own mask and its process's channel names; the current process stays loaded.
    const RunRecord record = look_up_run(hdbc, run);
    const int process = process_of(record.recipe);
    // Told: the channels are not offered under another process's names.
    if (process == kProcessUnread) return 0;
    const int choice = LoadPanel(0, "playback.uir", CHOOSE);
    if (choice < 0) return 0;
    if (start) SetCtrlVal(choice, CHOOSE_START, 1);
    short all = 0;
    unsigned offered = 0, chosen = 0;
    std::string text;
    if (sc_handle > 0) GetCtrlVal(sc_handle, SCHART_PLAY_STATE, &text);
    // Empty state text (no strip chart) leaves all, offered and chosen at zero.
    std::sscanf(text.c_str(), "%hd %u %u", &all, &offered, &chosen);
    // ALL sits at index 0 with value 0; channel_ok reads index 0 as the ALL flag and channels from
    // index 1 on.
    InsertListItem(choice, CHOOSE_CHANNELS, 0, "ALL", 0);
    CheckListItem(choice, CHOOSE_CHANNELS, 0, all ? 1 : 0);
    // Channels 1 to 32 map to bits 0 to 31. A channel is listed when the run recorded it or it was
    // offered before: mask 5 with offered 2 lists channels 1, 2 and 3.
    for (int ch = 1; ch <= 32; ++ch) {
        const std::uint32_t bit = 1u << (ch - 1);
        if (!(record.channels.mask & bit) && !(offered & bit)) continue;
        char name[33] = "";
        // Names come from the run's process, or from the current process when the run's recipe
        // names none.
        read_process_tag(hdbc, process >= 0 ? process : recipe_num, TAG_CHANNEL_NAME, ch, name);
        int index = 0;
        // The count taken before the insert is the new entry's index, used to check it.
        GetNumListItems(choice, CHOOSE_CHANNELS, &index);
        InsertListItem(choice, CHOOSE_CHANNELS, -1, name, ch);
        // Single channels are checked only when ALL is off, so both never show checked at once.
        if ((chosen & bit) && !all) CheckListItem(choice, CHOOSE_CHANNELS, index, 1);
    }
    InstallCtrlCallback(choice, CHOOSE_CHANNELS, vcore::all_excludes_entries, nullptr);
    InstallPopup(choice);
    return 0;
}

int channel_ok(int panel, int, int event, void* data, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int all = 0, count = 0;
    IsListItemChecked(panel, CHOOSE_CHANNELS, 0, &all);
    GetNumListItems(panel, CHOOSE_CHANNELS, &count);
    unsigned offered = 0, chosen = 0;
    // Offered is rebuilt from the listed entries alone, so afterwards it holds exactly what was
    // shown. Values outside 1 to 32 are skipped.
    for (int i = 1; i < count; ++i) {
        int ch = 0, checked = 0;
        GetValueFromIndex(panel, CHOOSE_CHANNELS, i, &ch);
        IsListItemChecked(panel, CHOOSE_CHANNELS, i, &checked);
        if (ch < 1 || ch > 32) continue;
        offered |= 1u << (ch - 1);
        if (checked) chosen |= 1u << (ch - 1);
    }
    if (sc_handle > 0)
        SetCtrlVal(sc_handle, SCHART_PLAY_STATE,
                   vsys::strprintf("%hd %u %u", static_cast<short>(all), offered, chosen));
    int start = 0;
    // Start is read before the panel goes. When it is set, the replay OK runs only after the new
    // channel state is stored, so the playback sees the chosen channels.
    GetCtrlVal(panel, CHOOSE_START, &start);
    int handle = panel;
    DiscardMyPanel(&handle);
    if (start == 1) setup_seams().select_ok(-1, 0, EVENT_COMMIT, data, 0, 0);
    return 0;
}
