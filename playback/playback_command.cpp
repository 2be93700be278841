// The playback command: entry, refusals, channel and run choice, re-test, window state around the replay, and its end.
#include "playback/playback.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "acquisition/axes.h"
#include "acquisition/run_model.h"
#include "acquisition/traces.h"
#include "acquisition/zoom.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/realtime_window.h"
#include "core/long_command.h"
#include "core/panel_framework.h"
#include "core/run_rows_deletion.h"
#include "core/run_table.h"
#include "core/shared_buffers.h"
#include "core/sql_access.h"
#include "core/table_turns.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "core/wait_panel.h"
#include "panels/realtime.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/userint.h"
#include "playback/pacing.h"
#include "playback/replay.h"
#include "setup/run_selection.h"
#include "testing/trace_test.h"

namespace {

// A direct playback comes from a chart point: its run and wafer, held here from the click (through the channel choice,
// when one is asked for) to the playback. An on-time chart's point is overlaid as its own kind.
struct ChartPoint {
    int run = 0;
    int wafer = 1;
    bool on_time = false;
};
// Set by play_chart_point; read by run_command and play_item only when the command runs without a
// list panel.
ChartPoint chart_point;

// The stored current process; when CONFIG cannot be read, the one last read (or the one in use before any).
int current_process()
{
    // A negative number means CONFIG was not read; recipe_num then stands.
    const StoredProcess p = stored_process();
    return p.number >= 0 ? p.number : recipe_num;
}

// 1 dims and 0 restores the four controls that could start something else while the command runs.
void dim_controls(int dim)
{
    for (int c : {SCHART_START, SCHART_AXES, SCHART_EXIT, SCHART_PAUSE}) SetCtrlAttribute(sc_handle, c, ATTR_DIMMED, dim);
}


// The run's channels become the setup's while the legend and the strip chart's traces are rebuilt.
void rebuild_legend(const BlockLayout& l)
{
    // The three setup globals are saved, set from the run's layout for names(), and restored
    // afterwards, so the setup is unchanged once the legend is rebuilt.
    const std::uint32_t mask = VantrelChannelStatusBits;
    const std::uint8_t count = channels, saved = saved_channels;
    VantrelChannelStatusBits = l.mask;
    channels = static_cast<std::uint8_t>(l.channels);
    saved_channels = static_cast<std::uint8_t>(l.saved);
    // The legend's rebuild resets the view; the playback's own view stands.
    const std::uint8_t view = view_preference;
    names(-2, 0, 0, 1);
    view_preference = view;
    VantrelChannelStatusBits = mask;
    channels = count;
    saved_channels = saved;
}

// Asks for a whole number of seconds until one is given; false when the user cancels.
bool ask_seconds(const char* question, int& out)
{
    // sscanf returns 1 only for a number followed by nothing but blanks: "12" and "-5" are taken,
    // "12s" gives 2 and "abc" 0, both refused with a message; a negative PromptPopup result is a
    // cancel.
    while (true) {
        std::string answer;
        if (PromptPopup("Manual X Scale", question, &answer, 9) < 0) return false;
        int value = 0;
        char rest = 0;
        if (std::sscanf(answer.c_str(), "%d %c", &value, &rest) == 1) {
            out = value;
            return true;
        }
        MessagePopup("Input Error", "Invalid entry");
    }
}

// The run record's texts trimmed as the window shows them.
RunRecord read_run(int run)
{
    RunRecord r = look_up_run(hdbc, run);
    // Trailing blanks are removed from the six texts that are shown or compared.
    for (std::string* t : {&r.trace_id, &r.system_id, &r.comment, &r.recipe, &r.date, &r.time})
        while (!t->empty() && t->back() == ' ') t->pop_back();
    return r;
}

std::string table_list(const std::vector<std::string>& tables)
{
    std::string text;
    // Joins names with ", ": {"A", "B"} gives "A, B"; no tables give "".
    for (const std::string& t : tables) text += (text.empty() ? "" : ", ") + t;
    return text;
}

std::string without_full_stop(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// Deletes the results a re-test of the run (one wafer, or all when `wafer` is -1) replaces; false when it may not
// store any (cancelled, or told why): the walk then ends, so no table holds a wafer's rows twice. Every table is read
// and had first, and the run's kept rows in them forgotten: one that cannot be read or had stops it with nothing
// deleted. A table that does not take its deletion now keeps it, and the new rows behind it, to be made in order.
bool retest_deleted(PlaybackState& s, short wafer)
{
    const int run = s.record.run;
    WaitPanel wait("Deleting Database Records ...");
    // The tables the test reads first are read before anything goes: a test that could not read them would leave
    // the run without results.
    const TablesReadFirst reads = read_tables_first(
        hdbc, "",
        {{"CONFIG", "SELECT PARAM FROM CONFIG WHERE PARAM = -1"},
         {vsys::strprintf("%.4dLIMI", recipe_num), vsys::strprintf("SELECT TYPE FROM %.4dLIMI WHERE TYPE = -1", recipe_num)}});
    // The limits table's name comes from recipe_num with four digits: process 12 reads 0012LIMI. A
    // failure stops the walk with nothing deleted.
    if (!reads.ok) {
        ShowErrorText(vsys::strprintf("Run %d was not re-tested: %s.  Its stored results are as they were.", run,
                                      without_full_stop(reads.why).c_str()));
        s.stop_all = true;
        return false;
    }
    // Wafer -1 covers every wafer of the run.
    RunRowsDeletion deletion(hdbc, 2, wafer);
    // prepare can be cancelled from the wait panel; a cancel and a refusal both stop the walk, a
    // refusal with its reason shown.
    switch (deletion.prepare({run}, [&] { return wait.cancelled(); })) {
    case RunRowsDeletion::Ready::ready: break;
    case RunRowsDeletion::Ready::cancelled: s.stop_all = true; return false;
    case RunRowsDeletion::Ready::refused:
        ShowErrorText(vsys::strprintf("Run %d was not re-tested: %s.  Its stored results are as they were.", run,
                                      without_full_stop(deletion.refusal()).c_str()));
        s.stop_all = true;
        return false;
    }
    const RunRowsDeleted deleted = deletion.delete_run(run);
    // The writers' turn is given back before any popup: kept rows of both programs are written meanwhile.
    deletion.finish();
    // Not whole and untouched means nothing was deleted; not whole alone means earlier tables lost
    // their rows, so the user is asked to re-test again.
    if (!deleted.whole() && deleted.untouched) {
        ShowErrorText(vsys::strprintf("Run %d was not re-tested: %s.  Its stored results are as they were.", run,
                                      without_full_stop(deleted.left_why).c_str()));
        s.stop_all = true;
        return false;
    }
    if (!deleted.whole()) {
        ShowErrorText(vsys::strprintf("Run %d was not re-tested: its results in %s could not be deleted (%s), while its "
                                      "results in the tables before them were.  Re-test run %d again.",
                                      run, table_list(deleted.left).c_str(),
                                      without_full_stop(deleted.left_why).c_str(), run));
        s.stop_all = true;
        return false;
    }
    // Deletions held for later still let the test run; the status line says "it" for one table and
    // "they" for several.
    if (!deleted.later.empty())
        vui::ShowStatusLine(vsys::strprintf("The results of run %d in %s are replaced once %s can be written: %s.", run,
                                            table_list(deleted.later).c_str(),
                                            deleted.later.size() == 1 ? "it" : "they",
                                            without_full_stop(deleted.later_why).c_str()),
                            vui::StatusNote::until_replaced);
    return true;
}

// A failed update is only reported; the walk goes on.
void set_complete(int run, int state)
{
    const std::string sql = vsys::strprintf("UPDATE VT_INFO SET COMPLETE = %i WHERE RUN_NUM = %i", state, run);
    if (DBImmediateSQL(hdbc, sql.c_str()) != 0) ShowError();
}

// panel is the list panel, 0 or below for a direct playback, which then has a single item.
struct Walk {
    int panel = -1;
    bool direct = false;
    int items = 0;
};

// Per wafer: open, re-test, replay, progress.
void play_wafer(PlaybackState& s, const Walk& w, bool whole_run)
{
    std::string trace;
    // A negative item number names its own kind of trace, found by its absolute value, with no
    // wafer shown.
    if (s.item_run < 0) {
        SetCtrlVal(sc_handle, SCHART_WAFER, "");
        trace = por_trace_path(vt_dir, -s.item_run);
    } else {
        SetCtrlVal(sc_handle, SCHART_WAFER, vsys::strprintf("# %i", s.wafer));
        trace = wafer_trace_path(vt_dir, s.record.run, s.wafer);
    }
    vsys::FilePtr file = vsys::open_file(trace, "rb");
    // A missing trace is only reported for a direct playback; a list walk goes on to the progress
    // line.
    if (!file) {
        if (w.direct) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("", "Strip chart data cannot be replayed because this trace was deleted.");
        }
    } else {
        if (s.retest && s.item_run > 0) {
            SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
            // A whole run had its rows deleted once in play_item; here only a single wafer of a
            // run whose complete value is neither 0 nor -3 has its rows deleted first.
            const bool replaces = !whole_run && s.record.complete != 0 && s.record.complete != -3;
            if (!replaces || retest_deleted(s, static_cast<short>(s.wafer))) {
                // At least one element, even for a layout of no values.
                std::vector<short> block(std::max<std::size_t>(s.layout.values(), 1));
                // Results 0 and -1 are failures; any other result lets the replay go on.
                const short tested = test_trace(block.data(), s.record.run, static_cast<short>(s.wafer), sc_handle, 3,
                                                s.record.trace_id.c_str(), "", 0, 0);
                // Its earlier results are gone: the user is told that the run waits for a re-test.
                if (tested == 0) {
                    ShowErrorText(vsys::strprintf("Wafer %d of run %d was not re-tested: a table the test reads could "
                                                  "not be read.  Re-test run %d again.",
                                                  s.wafer, s.record.run, s.record.run));
                    s.stop_all = true;
                } else if (tested == -1) {
                    // Its earlier results are gone as well: the trace is named, never taken as re-tested.
                    ShowErrorText(vsys::strprintf("Wafer %d of run %d was not re-tested: its trace %s could not be "
                                                  "read.  Re-test run %d again.",
                                                  s.wafer, s.record.run,
                                                  wafer_trace_path(vt_dir, s.record.run, s.wafer).c_str(),
                                                  s.record.run));
                    s.stop_all = true;
                }
            }
            SetMouseCursor(VAL_DEFAULT_CURSOR);
        }
        // The trace is replayed even after a failed test; stop_all then ends the wafer loop after
        // this wafer.
        replay_trace(s, std::move(file));
    }
    // Wafer 3 of 12 gives 25.0%; the max keeps a last wafer of 0 from dividing by zero.
    const double p = 100.0 * s.wafer / std::max(s.last_wafer, 1);
    const std::string label = trace_label(s.item_run, s.record);
    // The wafer number is added only when the walk did not start at wafer 1.
    if (s.first_wafer > 1)
        SetCtrlVal(sc_handle, SCHART_PLAY_INFO,
                   vsys::strprintf("%4.1f%% of %s #%i is complete.", p, label.c_str(), s.wafer));
    else
        SetCtrlVal(sc_handle, SCHART_PLAY_INFO, vsys::strprintf("%4.1f%% of %s is complete.", p, label.c_str()));
    // The largest x over all wafers sets the graph's x range in set_graph_axes.
    s.largest_x = std::max(s.largest_x, s.x);
}

// Per list item; false when the walk must end.
bool play_item(PlaybackState& s, const Walk& w, int index, int& remembered_saved)
{
    bool whole = false;
    // In a list walk unchecked items are passed over; a label starting with '+' stands for every
    // wafer of the run, otherwise the wafer comes from the label.
    if (!w.direct) {
        int checked = 0;
        IsListItemChecked(w.panel, SC_SEL_RUNS, index, &checked);
        if (!checked) return true;
        GetValueFromIndex(w.panel, SC_SEL_RUNS, index, &s.item_run);
        std::string label;
        GetLabelFromIndex(w.panel, SC_SEL_RUNS, index, &label);
        whole = !label.empty() && label[0] == '+';
        s.first_wafer = s.last_wafer = wafer_of_label(label);
    } else {
        s.item_run = chart_point.run;
        s.first_wafer = s.last_wafer = chart_point.wafer;
    }
    // A run is only ever read into the command's own record.
    s.record = read_run(s.item_run);
    // A run without a row has no layout to read its blocks with: it is passed over.
    if (!s.record.found) {
        if (w.direct) MessagePopup("", "Strip chart data cannot be replayed because this trace was deleted.");
        return true;
    }
    s.layout = layout_of(s.record);
    // More than 32 saved channels end the whole walk with the play toggle off; show and colours
    // hold channels 1 to 32.
    if (s.layout.saved > 32) {
        SetCtrlVal(sc_handle, SCHART_PLAY, 0);
        MessagePopup("Incompatible File", vsys::strprintf("Cannot play back %s because the number of channels exceeds %d.",
                                                          s.record.trace_id.c_str(), 32)
                                              .c_str());
        return false;
    }
    if (whole) {
        s.first_wafer = 1;
        s.last_wafer = s.record.wafers;
    }
    const std::string label = trace_label(s.item_run, s.record);
    SetCtrlVal(sc_handle, SCHART_TRACE_ID, label);
    SetCtrlVal(sc_handle, SCHART_PLAY_RUN, label);
    // A list walk sets the process and legend for the first item and whenever the saved-channel
    // count changes; with one run checked the run's own recipe chooses the process, otherwise the
    // current one is used.
    if (!w.direct && (s.elapsed == 0 || s.layout.saved != remembered_saved)) {
        if (s.checked == 1 && s.item_run > 0) {
            char name[33] = "";
            // 32 characters and the terminator.
            copy_bounded(name, s.record.recipe.c_str(), 32);
            const int process = process_number_by_name(hdbc, name, true);
            // Told: no run is played back under a process it was not recorded in.
            if (process == kProcessUnread) {
                SetCtrlVal(sc_handle, SCHART_PLAY, 0);
                return false;
            }
            // kNoProcess keeps the process in use.
            if (process != kNoProcess) recipe_num = process;
        } else {
            recipe_num = current_process();
        }
        rebuild_legend(s.layout);
        HidePanel(w.panel);
    }
    // Graph outputs show the graph and hide the strip chart and its x labels; strip output the
    // other way round.
    if (s.elapsed == 0 || s.layout.saved != remembered_saved || w.direct) {
        if (w.direct) rebuild_legend(s.layout);
        SetCtrlAttribute(sc_handle, SCHART_X_END, ATTR_VISIBLE, s.graph_kind ? 0 : 1);
        SetCtrlAttribute(sc_handle, SCHART_X_START, ATTR_VISIBLE, s.graph_kind ? 0 : 1);
        SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_VISIBLE, s.graph_kind ? 0 : 1);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_VISIBLE, s.graph_kind ? 1 : 0);
        SetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_VISIBLE, 0);
    }
    remembered_saved = s.layout.saved;
    // Channels not chosen: their strip-chart traces hidden, their legend items gone.
    int k = 0;
    for (int ch = 1; ch <= s.layout.channels; ++ch) {
        if (!(s.layout.mask & (1u << (ch - 1)))) continue;
        if (!s.show[ch]) {
            SetTraceAttribute(sc_handle, SCHART_STRIP, s.layout.saved - k, ATTR_TRACE_VISIBLE, 0);
            int at = -1;
            // The legend item is found by its channel number; one that is not there is left alone.
            if (legend_panel > 0 && GetIndexFromValue(legend_panel, LEGEND_CHANNELS, &at, ch) >= 0 && at >= 0)
                DeleteListItem(legend_panel, LEGEND_CHANNELS, at, 1);
        }
        ++k;
    }
    try {
        allocate_run_buffers(s);
    } catch (const std::bad_alloc&) {
        EXIT_NOW("NULL pointer returned");
        return false;
    }
    SetCtrlVal(sc_handle, SCHART_TIME, s.record.time);
    SetCtrlVal(sc_handle, SCHART_DATE, s.record.date);
    SetCtrlVal(sc_handle, SCHART_SYSTEM, s.record.system_id);
    // Only outputs before OUT_OVERLAY in the enum show the comment.
    if (s.output < OUT_OVERLAY) SetCtrlVal(sc_handle, SCHART_COMMENT, s.record.comment);

    if (s.retest && s.item_run > 0) {
        // A whole run loses all its stored rows once here; the result is not checked, but a
        // failure sets stop_all, so the wafer loop below does not start. The complete marker then
        // moves from 0 to -1 and from -3 to -4.
        if (whole && s.record.complete != 0 && s.record.complete != -3) retest_deleted(s, -1);
        if (s.record.complete == 0) set_complete(s.record.run, -1);
        if (s.record.complete == -3) set_complete(s.record.run, -4);
    }
    // The loop stops on stop_all, on the play toggle turned off, or on a failed plot.
    for (s.wafer = s.first_wafer; s.wafer <= s.last_wafer && !s.stop_all; ++s.wafer) {
        play_wafer(s, w, whole);
        int toggle = 0;
        GetCtrlVal(sc_handle, SCHART_PLAY, &toggle);
        if (!toggle || !s.plot_ok) break;
    }
    // The run's buffers are emptied before the next item sizes them for its own layout.
    s.raw.clear();
    s.scaled.clear();
    s.xs.clear();
    s.ys.clear();
    if (s.graph_kind) SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_PLOT_BGCOLOR, STATUS_WHITE);
    int toggle = 0;
    GetCtrlVal(sc_handle, SCHART_PLAY, &toggle);
    // The walk goes on only while play is on, plotting works and nothing asked to stop.
    return toggle && s.plot_ok && !s.stop_all;
}

void set_graph_axes(PlaybackState& s)
{
    // With nothing plotted there is no x range to show: the axis stays as it was.
    const bool plotted = s.plots_made > 0;
    // A manual x scale uses the entered maximum; otherwise the largest x of the walk.
    double xmin = s.x_min, xmax = s.output == OUT_MANUAL_X ? s.x_max_entered : s.largest_x;
    int xdiv = 10, xprec = 1;
    if (plotted || s.output == OUT_MANUAL_X) {
        auto_axis(&xmin, &xmax, &xdiv, &xprec);
        SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_XAXIS, VAL_MANUAL, xmin, xmax);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XDIVISIONS, xdiv);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XPRECISION, xprec);
    }
    // The on-time view takes its y range from the stored display values; an empty or reversed
    // range, such as 0 to 0, becomes 0 to 500.
    if (view_preference == 18) {
        double ymin = get_put_number(DISPLAY_Y_MIN, AXIS_OF_PLAYBACK, NUMBER_T_READ, 0.0), ymax = get_put_number(DISPLAY_Y_MAX, AXIS_OF_PLAYBACK, NUMBER_T_READ, 0.0);
        if (!(ymin < ymax)) ymax = ymin + 500.0;
        int ydiv = 10, yprec = 1;
        auto_axis(&ymin, &ymax, &ydiv, &yprec);
        SetAxisRange(sc_handle, SCHART_PLAYBACK, VAL_NO_CHANGE, 0.0, 0.0, VAL_MANUAL, ymin, ymax);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YDIVISIONS, ydiv);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YPRECISION, yprec);
    }
    // The graph was not redrawn during the walk; this is its one refresh, with an out-of-memory
    // message on failure.
    if (RefreshGraph(sc_handle, SCHART_PLAYBACK) < 0)
        MessagePopup("Plot Error", "Out of memory.  Please exit program and re-try with less data points.");
    // Limits are kept for a later restore only when something was plotted; y divisions and range
    // are read back as the graph set them.
    if (plotted) {
        int ydiv = 10, yprec = 1;
        GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YDIVISIONS, &ydiv);
        GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YPRECISION, &yprec);
        setPlaybackLimits(xmin, xmax, s.y_small, s.y_large);
        int mode = 0;
        double ylo = 0, yhi = 0;
        GetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_LEFT_YAXIS, &mode, &ylo, &yhi);
        setRestoreLimits(ylo, yhi);
        setRestoreSteps(xdiv, xprec, ydiv, yprec);
    }
    SetCtrlAttribute(sc_handle, SCHART_PLAY_INFO, ATTR_VISIBLE, 0);
}

// Play and pause off and the controls usable again; used when the overlay question or the x-scale
// prompts are cancelled.
void back_to_idle()
{
    SetCtrlVal(sc_handle, SCHART_PLAY, 0);
    SetCtrlVal(sc_handle, SCHART_PAUSE, 0);
    dim_controls(0);
}

int run_command(int panel)
{
    // A panel of 0 or below means a chart point is played back directly, with no list.
    const bool direct = panel <= 0;
    PlaybackState s;
    s.direct = direct;
    s.panel = panel;
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_POINTS_PER_SCREEN, &s.points_per_screen);
    dim_controls(1);
    ClearStripChart(sc_handle, SCHART_STRIP);
    Walk w{panel, direct, 1};
    if (!direct) {
        GetNumListItems(panel, SC_SEL_RUNS, &w.items);
        GetNumCheckedItems(panel, SC_SEL_RUNS, &s.checked);
        if (s.checked == 0) {
            MessagePopup("Playback Error", "No runs have been selected.");
            return 1;
        }
        GetCtrlVal(panel, SC_SEL_DESTINATION, &s.output);
        // The timed text output is text output with a time column.
        if (s.output == OUT_TEXT_TIMED) {
            s.output = OUT_TEXT;
            s.time_column = true;
        }
        // With an output, the destination ring's index is written to the display settings.
        if (s.output == OUT_NONE) {
            HidePanel(panel);
        } else {
            int ring = 0;
            GetCtrlIndex(panel, SC_SEL_DESTINATION, &ring);
            get_put_number(DISPLAY_RUN_LIST_ENTRY, 0, NUMBER_T_WRITE, ring);
        }
        GetCtrlVal(panel, SC_SEL_OPTION_B, &s.retest);
        GetCtrlVal(panel, SC_SEL_OPTION_A, &s.summary);
        if (s.output == OUT_TEXT && s.checked > 1) {
            MessagePopup("Convert to Text Error", "Can only convert one run at a time to text.");
            return 1;
        }
    } else {
        s.checked = 1;
        SetCtrlVal(sc_handle, SCHART_PLAY, 1);
        // A direct playback always overlays, on the on-time kind for an on-time chart.
        s.output = chart_point.on_time ? OUT_OVERLAY_18 : OUT_OVERLAY;
    }
    s.list_path = playback_list_path();
    bool clear = true;
    if (s.output == OUT_OVERLAY || s.output == OUT_OVERLAY_18) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        // Answer 1 adds to the chart, 2 makes a new one, anything else cancels.
        const int answer = GenericMessagePopup("Strip Chart Playback",
                                               "Do you want to add data to the current chart or create a new chart?",
                                               "Add to current chart", "Create a new chart", "Cancel", nullptr, 0, 1, 3);
        if (answer == 1) {
            s.add_flag = 2;
            clear = false;
            // Added to an empty graph: whatever the list still names (acquisition's wafers, a summary's traces)
            // is not on the chart, so it is not printed either.
            if (GraphInfoEntries == 0) (void)vsys::delete_file_if_present(s.list_path);
        } else if (answer != 2) {
            back_to_idle();
            return 1;
        }
    }
    // A new chart loses every plot, the graph's info entries and the list file.
    if (clear) {
        DeleteGraphPlot(sc_handle, SCHART_PLAYBACK, -1, VAL_IMMEDIATE_DRAW);
        GraphInfo.clear();
        GraphInfo.shrink_to_fit();
        GraphInfoEntries = 0;
        (void)vsys::delete_file_if_present(s.list_path);
    }
    for (int c : {SCHART_WAFER, SCHART_TRACE_ID, SCHART_TIME, SCHART_DATE, SCHART_SYSTEM}) SetCtrlVal(sc_handle, c, "");
    std::string choice;
    GetCtrlVal(sc_handle, SCHART_PLAY_STATE, &choice);
    short all = 0;
    unsigned chosen = 0;
    // The play state holds "all, skipped, mask": "1 5 5" shows every channel, "0 7 5" channels 1
    // and 3 only. When not even the first number reads, all is 0.
    if (std::sscanf(choice.c_str(), "%hd %*u %u", &all, &chosen) < 1) all = 0;
    for (int ch = 1; ch <= 32; ++ch) s.show[ch] = all || (chosen & (1u << (ch - 1))) ? 1 : 0;

    // Every output but strip chart and none draws on the graph.
    s.graph_kind = !(s.output == OUT_STRIP || s.output == OUT_NONE);
    // rebuild_legend restores view_preference, so the value set here holds for the whole walk.
    view_preference = s.output == OUT_OVERLAY_18 ? 18 : 0;
    if (s.output == OUT_TEXT) {
        const std::string folder = vsys::path_join(vt_dir, "textFiles");
        (void)vsys::ensure_directory(folder);
        std::string path;
        const int picked = FileSelectPopup(folder.c_str(), "text", "", "Please enter a text file name.",
                                           VAL_SAVE_BUTTON, 0, 0, 1, 1, &path);
        // A cancelled file choice ends the command.
        if (picked <= 0) return 1;
        s.text_path = path;
    }
    if (s.output == OUT_STRIP) create_play_buttons(s);
    SetCtrlAttribute(sc_handle, SCHART_PLAY_INFO, ATTR_VISIBLE, s.graph_kind ? 1 : 0);
    if (s.graph_kind) SetCtrlVal(sc_handle, SCHART_PLAY_INFO, "Please wait while the data is retrieved...");
    // Each channel's colour is read with its default and cut to 24 bits.
    for (int ch = 1; ch <= 32; ++ch)
        s.colours[ch] = round_to_int(get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(ch), NUMBER_T_READ,
                                                    get_default_color(static_cast<short>(ch)))) &
                        0xFFFFFF;
    if (s.output == OUT_MANUAL_X) {
        int lo = 0, hi = 0;
        // Both values are asked again until the maximum is above the minimum; a cancel of either
        // ends the command.
        while (true) {
            if (!ask_seconds("Please enter, in seconds, the x axis minimum.", lo) ||
                !ask_seconds("Please enter, in seconds, the x axis maximum.", hi)) {
                back_to_idle();
                return 1;
            }
            if (hi > lo) break;
            MessagePopup("Input Error", "The x axis maximum must be above its minimum.");
        }
        s.x_min = lo;
        s.x_max_entered = hi;
    }
    // The graph is not redrawn while the walk plots; set_graph_axes refreshes it at the end.
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_REFRESH_GRAPH, 0);
    for (int c : {SCHART_DATE, SCHART_TIME, SCHART_SYSTEM, SCHART_TRACE_ID, SCHART_WAFER}) SetCtrlAttribute(sc_handle, c, ATTR_VISIBLE, 1);
    SetCtrlAttribute(sc_handle, SCHART_PLAY_RUN, ATTR_VISIBLE, 0);
    SetCtrlAttribute(sc_handle, SCHART_PLAY_WAFER, ATTR_VISIBLE, 0);
    SetCtrlVal(sc_handle, SCHART_COMMENT, "");
    if (s.retest) {
        // One real-time test window: an open one is reused.
        if (realtime_panel <= 0) {
            realtime_panel = LoadPanel(sc_handle, "realtime.uir", REALTIME);
            fit_realtime_window(realtime_panel);
        }
        if (list_panel > 0) {
            DiscardMyPanel(&list_panel);
            list_panel = -1;
        }
    }
    // A kept wafer of a re-tested run, tested from a wait of the re-test, would store its rows a second time.
    std::optional<RunRowsBeingReplaced> replacing;
    // It lives until run_command returns, covering the whole walk.
    if (s.retest) replacing.emplace();
    int remembered_saved = saved_channels;
    // Overlay outputs and those after them in the enum walk the list top down, the others bottom
    // up: with 5 items, 0 to 4 against 4 to 0.
    const bool forward = s.output >= OUT_OVERLAY;
    for (int i = forward ? 0 : w.items - 1; i >= 0 && i < w.items;) {
        if (!play_item(s, w, i, remembered_saved)) break;
        i += forward ? 1 : -1;
    }
    // A failed plot exits with the x at which it failed.
    if (!s.plot_ok) {
        EXIT_NOW(vsys::strprintf("Plot Error.  Out of memory at t = %.0lf sec.  Program will now exit.  Please reduce "
                                 "the number of data points by changing the Playback Destination to Strip Chart or "
                                 "Strip Chart with Manual X Scale.",
                                 s.fail_x)
                     .c_str());
        if (s.output == OUT_STRIP) discard_play_buttons(s);
        return 0;
    }
    // After the walk: axes, the summary of a list walk, toggles off, the stored process back, the
    // list panel and play buttons discarded, controls usable.
    if (s.graph_kind) set_graph_axes(s);
    if (s.summary && !direct) Summarize(panel, 0);
    SetCtrlVal(sc_handle, SCHART_PLAY, 0);
    SetCtrlVal(sc_handle, SCHART_PAUSE, 0);
    return_to_stored_process();
    if (!direct) {
        int handle = panel;
        DiscardMyPanel(&handle);
    }
    if (s.output == OUT_STRIP) discard_play_buttons(s);
    dim_controls(0);
    return 0;
}

}  // namespace

int wafer_of_label(const std::string& label)
{
    // word(n) returns 0 when the label has fewer than n words.
    auto word = [&](int n) {
        // The n-th word (1-based) with its first character blanked.
        std::size_t at = 0;
        std::string w;
        for (int i = 0; i < n; ++i) {
            at = label.find_first_not_of(" \t", at);
            if (at == std::string::npos) return 0;
            const std::size_t end = label.find_first_of(" \t", at);
            w = label.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? label.size() : end;
        }
        // Blanking the first character drops a leading '#': "#12" is read as 12.
        if (!w.empty()) w[0] = ' ';
        return std::atoi(w.c_str());
    };
    int wafer = 1;
    // "Cassette slot #7" gives 7 from word 3 and "Trigger #12" gives 12 from word 2; when both
    // texts occur the trigger number wins, and with neither the wafer is 1.
    if (label.find("Cassette slot #") != std::string::npos) wafer = word(3);
    if (label.find("Trigger #") != std::string::npos) wafer = word(2);
    return wafer;
}

int select_ok(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || sc_handle <= 0) return 0;
    LongCommand guard("Playback");
    // When the guard is not held the command does not run.
    if (!guard.held()) return 1;
    return run_command(panel);
}

int play(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The toggle is the stop switch of a playback or summary that runs: it opens nothing then.
    if (LongCommand::running()) return 0;
    int on = 0;
    GetCtrlVal(sc_handle, SCHART_PLAY, &on);
    // Turning play on resets the play state to "FirstTime" and opens the run selection for a
    // replay.
    if (on) {
        SetCtrlVal(sc_handle, SCHART_PLAY_STATE, "FirstTime");
        select_sc_run(SEL_REPLAY);
    }
    return 0;
}

void menu_summary(int, int, void*, int)
{
    if (sc_handle <= 0) return;
    // While a long command runs the summary is refused and nothing opens.
    if (LongCommand::running()) {
        LongCommand refused("Test Summary");
        return;
    }
    // Play is switched on, the toggle that stops a running summary.
    SetCtrlVal(sc_handle, SCHART_PLAY, 1);
    select_sc_run(SEL_SUMMARY);
}

int all_or_some(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int index = 0, count = 0;
    GetCtrlIndex(panel, control, &index);
    GetNumListItems(panel, control, &count);
    // Item 0 stands for all: picking another item unchecks it, and picking it unchecks every other
    // item.
    if (index > 0) {
        CheckListItem(panel, control, 0, 0);
    } else if (index == 0) {
        for (int i = 1; i < count; ++i) CheckListItem(panel, control, i, 0);
    }
    view_hide_trace(panel);
    return 0;
}

int play_chart_point(int run, int wafer, bool at_once, bool on_time_chart)
{
    if (sc_handle <= 0) return 1;
    // The point is kept for run_command and play_item.
    chart_point = {run, wafer, on_time_chart};
    const RunRecord record = look_up_run(hdbc, run);
    char name[33] = "";
    copy_bounded(name, record.recipe.c_str(), 32);
    // The recipe name is cut to 32 characters and its trailing blanks removed before the lookup.
    right_text_trim(name);
    const int process = process_number_by_name(hdbc, name, true);
    // Told: the point is not played back under a process it was not recorded in.
    if (process == kProcessUnread) return 1;
    if (process != kNoProcess) recipe_num = process;
    // "1 mask mask" makes run_command show every channel.
    SetCtrlVal(sc_handle, SCHART_PLAY_STATE, vsys::strprintf("1 %u %u", record.channels.mask, record.channels.mask));
    // At once, the command runs directly with panel -1; otherwise the user first chooses channels.
    if (at_once) return select_ok(-1, 0, EVENT_COMMIT, nullptr, 0, 0);
    return choose_channels(run, true);
}
