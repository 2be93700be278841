// The SPC chart list window: the charts a process offers, their activation, viewing, and the ticks of check mode.
#include "spc/batch_dialog.h"
#include "spc/chart_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/sql_access.h"
#include "core/text_utils.h"
#include "panels/s_chart.h"
#include "panels/spc_list.h"
#include "platform/sys/format.h"
#include "platform/ui/list_text.h"
#include "platform/ui/userint.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_window.h"
#include "spc/compare_window.h"
#include "spc/limit_table.h"
#include "testing/alarm_lines.h"
#include "testing/chart_code.h"
#include "testing/window_menu.h"

namespace {

// A sigma-vector chart is listed only when its upper specification limit exceeds this value.
constexpr double kSigmaFloor = 0.000001;

// The handle is set to -1 after a failed load, so only a positive value means the panel is loaded.
bool list_loaded() { return spc_chart_selections > 0; }

std::string tag_name(int param, int index)
{
    char name[33] = "";
    get_put_char(hdbc, param, index, TAGS_READ, name);
    right_text_trim(name);
    return name;
}

std::string process_name(int process)
{
    char name[33] = "";
    get_put_char(hdbc, CFG_PROCESS_NAME, process, CONFIG_READ, name);
    right_text_trim(name);
    return name;
}

// With every output null, the read writes nothing and answers only whether a row with LIMITS 0
// exists.
bool is_activated(short channel, short type, short subtype, short step)
{
    return chart_preferences(CHART_READ, &channel, &type, &subtype, &step, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != 0;
}

// The item's value is the chart code when the chart is activated and its negative when it is not;
// decode takes the absolute value, so both decode to the same chart.
void append(int panel, int channel, int type, int subtype, int step, const std::string& label)
{
    const int code = chart_code(channel, type, subtype, step);
    const bool on = is_activated(static_cast<short>(channel), static_cast<short>(type), static_cast<short>(subtype),
                                 static_cast<short>(step));
    const std::string text = on ? kActivatedPrefix + label : label;
    InsertListItem(panel, SPC_LIST_CHARTS, -1, text.c_str(), on ? code : -code);
}

const char* statistic_word(int subtype)
{
    static const char* const words[] = {"", "Mean", "Standard Deviation", "Minimum", "Maximum"};
    // A subtype outside the statistic range gives an empty word.
    return subtype >= STAT_MEAN && subtype <= STAT_MAXIMUM ? words[subtype] : "";
}

// Channel c is enabled when bit c − 1 of the status mask is set; only channels 1..32 can be.
bool enabled(int channel) { return channel >= 1 && channel <= 32 && (VantrelChannelStatusBits >> (channel - 1) & 1u); }

void fill_charts(int panel);

// A table the list reads for each channel that cannot be read is told once for the list, not once per channel.
void fill_list(int panel)
{
    std::string failed;
    {
        SqlErrorCapture errors;
        fill_charts(panel);
        if (errors.any()) failed = errors.first();
    }
    if (!failed.empty()) ShowErrorText(failed);
}

void fill_charts(int panel)
{
    // Charts are listed in groups: four statistics for each plain or thermocouple channel, every
    // step of each step channel, sigma vectors, then timers 1..16. Channels are capped at 32 to
    // match the status mask.
    const int count = std::min<int>(channels, 32);
    for (int c = 1; c <= count; ++c) {
        const int kind = channel_type[c];
        if (!enabled(c) || !(kind == KIND_PLAIN || (kind >= KIND_TC && kind <= KIND_LAST))) continue;
        const std::string name = tag_name(TAG_CHANNEL_NAME, c);
        for (int sub = STAT_MEAN; sub <= STAT_MAXIMUM; ++sub)
            append(panel, c, kind, sub, 0, vsys::strprintf("%s %s", name.c_str(), statistic_word(sub)));
    }
    for (int c = 1; c <= count; ++c) {
        if (!enabled(c) || channel_type[c] != KIND_STEP) continue;
        const std::string name = tag_name(TAG_CHANNEL_NAME, c);
        const double steps = get_put_number(SETUP_STEP_COUNT, static_cast<short>(c), NUMB_READ, 0.0);
        // The step count is stored as a number and rounded to the nearest whole step; 2.6 gives 3
        // steps.
        const int n = static_cast<int>(std::floor(steps + 0.5));
        for (int step = 1; step <= n; ++step)
            for (int sub : kStepResults)
                append(panel, c, METRIC_STEP, sub, step, vsys::strprintf("%s %s Step %i", name.c_str(), step_metric_name(sub), step));
    }
    for (int c = 1; c <= count; ++c) {
        if (!enabled(c)) continue;
        double limits[3] = {0.0, 0.0, 0.0};
        step_specs(LIMITS_READ, METRIC_SIGMA_VECTOR, 0, static_cast<short>(c), 0, limits);
        if (limits[2] > kSigmaFloor) append(panel, c, METRIC_SIGMA_VECTOR, 0, 0, vsys::strprintf("%s Sigma Vector", tag_name(TAG_CHANNEL_NAME, c).c_str()));
    }
    for (int t = 1; t <= 16; ++t)
        if (timer_status_bit >> (t - 1) & 1) append(panel, t, METRIC_TIMER, 0, 0, vsys::strprintf("%s (Timer)", tag_name(TAG_TIMER_NAME, t).c_str()));
}

struct Decoded {
    short channel = 0, type = 0, subtype = 0, step = 0;
};

Decoded decode(int value)
{
    char text[16] = "";
    // The absolute value is written as nine digits with zero padding, so -12345 becomes
    // "000012345"; the decoded rule is dropped.
    vsys::format_into(text, sizeof text, "%.9d", value < 0 ? -value : value);
    Decoded d;
    short rule = 0;
    get_info_from_code(text, &d.channel, &d.type, &d.subtype, &d.step, &rule);
    return d;
}

bool has_prefix(const std::string& label) { return label.compare(0, kActivatedPrefixLength, kActivatedPrefix) == 0; }

// The ring must hold the process it is set to; otherwise its first read would name another process.
void fill_ring(int panel)
{
    char all[33] = "ALL";
    get_put_char(hdbc, panel, SPC_LIST_PROCESS, LIST_PROCESSES, all);
    int index = -1;
    // A process missing from the ring is added under its name, or under its number when the name
    // is empty or "NA".
    if (GetIndexFromValue(panel, SPC_LIST_PROCESS, &index, recipe_num) < 0 || index < 0) {
        std::string name = process_name(recipe_num);
        if (name.empty() || name == "NA") name = vsys::strprintf("%d", recipe_num);
        InsertListItem(panel, SPC_LIST_PROCESS, -1, name.c_str(), recipe_num);
    }
    SetCtrlVal(panel, SPC_LIST_PROCESS, recipe_num);
}

}  // namespace

// Beside a comparison, charts cannot be chosen until POR or TEST restricts something. The panel is
// loaded once; check mode is switched on only when it is created beside a comparison.
void act_deact_charts(int, int, void*, int)
{
    bool compare = false;
    if (compare_panel > 0) {
        const ComparedBatches& batches = compared_batches();
        if (batches.test.restrictions() + batches.por.restrictions() == 0) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("", "Cannot select SPC charts until Process of Record (POR) and TEST batches have been defined.");
            return;
        }
        compare = true;
    }
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    if (!list_loaded()) {
        spc_chart_selections = LoadPanel(parent_panel > 0 ? parent_panel : 0, "spc_list.uir", SPC_LIST);
        if (spc_chart_selections <= 0) {
            // -1 keeps list_loaded false, so the next call tries the load again.
            spc_chart_selections = -1;
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            return;
        }
        fill_ring(spc_chart_selections);
        // Panel -1 skips the packing and switching, and only reads the ring into recipe_num and
        // fills the list.
        change_process(-1, SPC_LIST_PROCESS, EVENT_COMMIT, nullptr, 0, 0);
        if (compare) SetCtrlAttribute(spc_chart_selections, SPC_LIST_CHARTS, ATTR_CHECK_MODE, 1);
        set_panel_attributes(spc_chart_selections, parent_panel, 0, 0);
    }
    DisplayPanel(spc_chart_selections);
    if (sc_handle > 0) {
        SetMenuBarAttribute(handle_menu, MENUBAR_WINDOW_SPC_CHART_LIST, ATTR_DIMMED, 0);
        spc_sc_toggle(handle_menu, MENUBAR_WINDOW_SPC_CHART_LIST, nullptr, sc_handle);
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

// From the ring (panel > 0), get_active_charts first packs the table of the process still in
// recipe_num; it has to run before recipe_num takes the new value.
int change_process(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !list_loaded()) return 0;
    const int list = spc_chart_selections;
    if (panel > 0) {
        get_active_charts(-1, -1, EVENT_COMMIT, nullptr, 0, 0);
        if (!list_loaded()) return 0;
        int chosen = recipe_num;
        GetCtrlVal(list, SPC_LIST_PROCESS, &chosen);
        // A process whose setup could not be read (told) is not switched to: the list stays on the one in use.
        if (!switch_to_process(chosen)) {
            SetCtrlVal(list, SPC_LIST_PROCESS, recipe_num);
            return 0;
        }
    }
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // The list is refilled for whichever process the ring now shows.
    GetCtrlVal(list, SPC_LIST_PROCESS, &recipe_num);
    ClearListCtrl(list, SPC_LIST_CHARTS);
    fill_list(list);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 0;
}

int toggle_check(int panel, int control, int event, void*, int, int eventData2)
{
    if (event != EVENT_LEFT_DOUBLE_CLICK) return 0;
    int width = 0;
    GetCtrlAttribute(panel, control, ATTR_WIDTH, &width);
    // A double-click at or beyond the control's width is ignored.
    if (eventData2 >= width) return 0;
    int index = -1, value = 0;
    if (GetCtrlIndex(panel, control, &index) < 0 || index < 0) return 0;
    GetValueFromIndex(panel, control, index, &value);
    std::string label;
    GetLabelFromIndex(panel, control, index, &label);
    Decoded d = decode(value);
    int points = 300, pager = 0, rules = 0, halt = 0;
    short limits = 1;
    char trees[105] = "", text[255] = "";
    // An activated chart loses its row and its prefix. Any other chart needs specification limits
    // before it can be activated.
    if (chart_preferences(CHART_READ, &d.channel, &d.type, &d.subtype, &d.step, &points, &pager, &rules, &limits,
                          trees, text, &halt)) {
        chart_preferences(CHART_DELETE, &d.channel, &d.type, &d.subtype, &d.step, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
        if (has_prefix(label)) label.erase(0, kActivatedPrefixLength);
    } else {
        double spec[3] = {0.0, 0.0, 0.0};
        if (step_specs(LIMITS_READ, d.type, d.subtype, d.channel, d.step, spec) == 0) {
            MessagePopup("Notice", "You cannot activate this chart from this page because \nSpecification Limits have "
                                   "not been specified.\n\nIf you would like to activate this chart, click on the View "
                                   "\nChart command button followed by clicking on the Control Limits\ncommand button.  "
                                   "Then enter specification limits.");
            return 0;
        }
        // If the read found no row it filled the defaults, so the activation stores those defaults
        // with LIMITS 0, the value that marks an activated chart.
        limits = 0;
        chart_preferences(CHART_WRITE, &d.channel, &d.type, &d.subtype, &d.step, &points, &pager, &rules, &limits,
                          trees, text, &halt);
        if (!has_prefix(label)) label = kActivatedPrefix + label;
    }
    ReplaceListItem(panel, control, index, label.c_str(), value);
    return 0;
}

int double_click(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !list_loaded()) return 0;
    const int list = spc_chart_selections;
    int index = -1, value = 0;
    if (GetCtrlIndex(list, SPC_LIST_CHARTS, &index) < 0 || index < 0) return 0;
    GetValueFromIndex(list, SPC_LIST_CHARTS, index, &value);
    const Decoded d = decode(value);
    // The chart is built for the process the ring shows, then given its stored rules, limits mode
    // and point count.
    GetCtrlVal(list, SPC_LIST_PROCESS, &recipe_num);
    ChartRecord chart = chart_of(recipe_num, d.channel, d.type, d.subtype, d.step);
    const CatalogueRow row = read_catalogue_row(chart);
    chart.rules = row.rules;
    chart.natural = row.limits;
    chart.points = row.points;
    double spec[3] = {0.0, 0.0, 0.0};
    if (chart.type == METRIC_STEP &&
        step_specs_of(chart.process, LIMITS_READ, METRIC_STEP, STEP_SET_POINT, chart.channel, chart.step, spec) == 0)
        MessagePopup("Notice", "The specification limits for this channel's Setpoint have been set to (0,0,0).  This "
                               "prevents new data from being added to this chart.");
    if (chart.type == METRIC_SIGMA_VECTOR &&
        step_specs_of(chart.process, LIMITS_READ, METRIC_SIGMA_VECTOR, 0, chart.channel, 0, spec) == 0)
        MessagePopup("Notice", "The specification limits for this channel's Sigma Vector have been set to 0.  This "
                               "prevents new data from being added to this chart.");
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // Beside a comparison the chart is drawn with its batches at once; otherwise the batch selection opens from
    // what the window shows.
    if (compare_panel > 0)
        display_new_chart(chart, compared_batches().test);
    else
        open_batch_selection(chart, window_batches());
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 0;
}

// With no comparison open, the process's table is packed; a call from the panel (panel > 0) also
// goes back to the stored process and discards the list window. Beside a comparison, the
// comparison window is toggled when FLAG_COMPARE is set; otherwise the list is hidden.
int get_active_charts(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (compare_panel <= 0) {
        SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
        if (hdbc > 0 && DBImmediateSQL(hdbc, vsys::strprintf("PACK %.4iACTC", recipe_num).c_str()) != 0) ShowError();
        if (panel > 0) {
            return_to_stored_process();
            discard_window(MENUBAR_WINDOW_SPC_CHART_LIST);
        }
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return 0;
    }
    if (Flags & FLAG_COMPARE)
        spc_sc_toggle(handle_menu, MENUBAR_WINDOW_BATCH_COMPARISON, nullptr, sc_handle);
    else if (list_loaded())
        HidePanel(spc_chart_selections);
    return 0;
}

// Returns one entry per list item, in list order. Checks are read only in check mode, so otherwise
// every entry is unchecked; code is the absolute item value.
std::vector<ListedChart> listed_charts()
{
    std::vector<ListedChart> out;
    if (!list_loaded()) return out;
    int n = 0;
    GetNumListItems(spc_chart_selections, SPC_LIST_CHARTS, &n);
    int check_mode = 0;
    GetCtrlAttribute(spc_chart_selections, SPC_LIST_CHARTS, ATTR_CHECK_MODE, &check_mode);
    for (int i = 0; i < n; ++i) {
        ListedChart c;
        int value = 0, on = 0;
        GetValueFromIndex(spc_chart_selections, SPC_LIST_CHARTS, i, &value);
        std::string label;
        GetLabelFromIndex(spc_chart_selections, SPC_LIST_CHARTS, i, &label);
        if (check_mode) IsListItemChecked(spc_chart_selections, SPC_LIST_CHARTS, i, &on);
        const Decoded d = decode(value);
        c.code = value < 0 ? -value : value;
        c.channel = d.channel;
        c.type = d.type;
        c.subtype = d.subtype;
        c.step = d.step;
        c.activated = has_prefix(label);
        c.checked = on != 0;
        c.label = vui::plain_list_text(label);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<ListedChart> checked_charts()
{
    std::vector<ListedChart> out;
    for (ListedChart& c : listed_charts())
        if (c.checked) out.push_back(std::move(c));
    return out;
}

bool chart_list_in_check_mode()
{
    int check_mode = 0;
    return list_loaded() && GetCtrlAttribute(spc_chart_selections, SPC_LIST_CHARTS, ATTR_CHECK_MODE, &check_mode) >= 0 &&
           check_mode != 0;
}

int chart_list_process()
{
    int process = -1;
    // Returns -1 when the list is not loaded or the ring cannot be read.
    if (!list_loaded() || GetCtrlVal(spc_chart_selections, SPC_LIST_PROCESS, &process) < 0) return -1;
    return process;
}

void mark_chart_activated(int process, int code)
{
    // Does nothing unless the list shows this process. The item is matched under either sign,
    // prefixed, and given the positive code, as append gives activated charts.
    if (!list_loaded() || chart_list_process() != process) return;
    int n = 0;
    GetNumListItems(spc_chart_selections, SPC_LIST_CHARTS, &n);
    for (int i = 0; i < n; ++i) {
        int value = 0;
        GetValueFromIndex(spc_chart_selections, SPC_LIST_CHARTS, i, &value);
        if (value != code && value != -code) continue;
        std::string label;
        GetLabelFromIndex(spc_chart_selections, SPC_LIST_CHARTS, i, &label);
        if (!has_prefix(label)) label = kActivatedPrefix + label;
        ReplaceListItem(spc_chart_selections, SPC_LIST_CHARTS, i, label.c_str(), code);
    }
}
