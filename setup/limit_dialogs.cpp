// Opening and storing the control-limit dialogs; a dialog's title is the key of the limit group it stores.
#include "setup/limit_dialogs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/read_failures.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "panels/mfc_comd.h"
#include "panels/mfc_set.h"
#include "panels/s_chart.h"
#include "panels/specs.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "setup/setup_files.h"
#include "spc/limit_table.h"

namespace {

// Rows in the limit panel: rows past the group's keys are hidden, and keys or steps past this
// count are neither shown nor written.
constexpr int kRows = 32;

// One limit group; its title is shown in the dialog and read back by save_specs to find the group,
// so titles must stay unique.
struct Group {
    const char* title;
    short type, subtype;
    int request;  // step page request, 0 for menu groups
};

// The first six are reached from the menu through group_for_item, the step groups from the step
// page through their request; save_specs compares titles to these strings exactly.
constexpr Group kGroups[] = {
    {"Control Limits for the Mean", KIND_PLAIN, STAT_MEAN, 0},
    {"Control Limits for the Standard Deviation", KIND_PLAIN, STAT_STDEV, 0},
    {"Control Limits for the Minimum", KIND_PLAIN, STAT_MINIMUM, 0},
    {"Control Limits for the Maximum", KIND_PLAIN, STAT_MAXIMUM, 0},
    {"Timer Control Limits", METRIC_TIMER, 0, 0},
    {"Sigma Vector Control Limits (%)", METRIC_SIGMA_VECTOR, 0, 0},
    {"Step Overshoot Area Control Limits", METRIC_STEP, STEP_OVERSHOOT_AREA, MFC_COMD_LIMIT7},
    {"Step Undershoot Area Control Limits", METRIC_STEP, STEP_UNDERSHOOT_AREA, MFC_COMD_LIMIT11},
    {"Step Stabilty Time Control Limits (sec)", METRIC_STEP, STEP_STABILITY_TIME, MFC_COMD_LIMIT10},
    {"Step Decay Limits (Time, in seconds, required to be reduced by 1/e)", METRIC_STEP, STEP_DECAY_CONSTANT, MFC_COMD_LIMIT13},
    {"Step Minimum Undershoot Control Limits", METRIC_STEP, STEP_UNDERSHOOT_MINIMUM, MFC_COMD_LIMIT12},
    {"Step Maximum Overshoot Control Limits", METRIC_STEP, STEP_OVERSHOOT_MAXIMUM, MFC_COMD_LIMIT9},
};

const Group* group_for_item(int item)
{
    switch (item) {
    case MENUBAR_CONFIGURE_CONTROL_LIMITS_MEAN: return &kGroups[0];
    case MENUBAR_CONFIGURE_CONTROL_LIMITS_STANDARD_DEVIATION: return &kGroups[1];
    case MENUBAR_CONFIGURE_CONTROL_LIMITS_MINIMUM: return &kGroups[2];
    case MENUBAR_CONFIGURE_CONTROL_LIMITS_MAXIMUM: return &kGroups[3];
    case MENUBAR_CONFIGURE_CONTROL_LIMITS_TIMERS: return &kGroups[4];
    case MENUBAR_CONFIGURE_CONTROL_LIMITS_SIGMA_VECTOR: return &kGroups[5];
    default: return nullptr;
    }
}

// The first group whose request matches; a request of 0 would therefore give the mean group.
const Group* group_for_request(int request)
{
    for (const Group& g : kGroups)
        if (g.request == request) return &g;
    return nullptr;
}

// Channel 1 is bit 0 of VantrelChannelStatusBits, so channel must lie in 1 to 32.
bool enabled(int channel) { return (VantrelChannelStatusBits >> (channel - 1)) & 1u; }
// Only these channel kinds get rows in the four statistics groups.
bool statistics_kind(int channel)
{
    const int k = channel_type[channel];
    return k == KIND_PLAIN || k == KIND_TC || k == KIND_TC_J || k == KIND_TC_K;
}

// The keys a menu group's rows stand for, in row order.
std::vector<int> rows_of(const Group& g)
{
    // Step groups match no branch and get no keys here; their rows come from the channel's steps
    // instead.
    std::vector<int> keys;
    if (g.type == KIND_PLAIN) {
        for (int c = 1; c <= 32; ++c)
            if (enabled(c) && statistics_kind(c)) keys.push_back(c);
    } else if (g.type == METRIC_TIMER) {
        for (int t = 1; t <= 16; ++t)
            if ((timer_status_bit >> (t - 1)) & 1) keys.push_back(t);
    } else if (g.type == METRIC_SIGMA_VECTOR) {
        for (int c = 1; c <= 32; ++c)
            if (enabled(c)) keys.push_back(c);
    }
    return keys;
}

// The limits of each (key, step) row in turn; false when the limit table could not be read: told once, by the
// first read that failed (the others would only wait for it again), and no dialog is to show limits it did not read,
// which its OK would write over the stored ones.
bool read_limits(short type, short subtype, const std::vector<std::pair<int, int>>& rows,
                 std::vector<std::array<double, 3>>& out)
{
    // step_specs reports nothing back, so a failed read is seen as a change in the failed_reads
    // count; out keeps only the rows read before the first failure.
    const unsigned long failed_before = failed_reads();
    for (const auto& [key, step] : rows) {
        std::array<double, 3> v{};
        step_specs(LIMITS_READ, type, subtype, static_cast<short>(key), static_cast<short>(step), v.data());
        if (failed_reads() != failed_before) return false;
        out.push_back(v);
    }
    return true;
}

// The names of the rows' channels (or timers), read before a dialog opens: false when the tag table could not be
// read, told once after one bounded wait, and no dialog shows names made up in their place.
bool read_names(int param, const std::vector<int>& keys, std::vector<std::string>& out)
{
    for (int key : keys) {
        // Room for 32 characters and the terminator; a failed read leaves out holding only the
        // names read so far.
        char text[33] = "";
        if (!read_tag(param, key, text)) return false;
        out.push_back(text);
    }
    return true;
}

void hide_row(int group, int r)
{
    // Each row's controls are numbered consecutively from the row-1 control, so row r is that id
    // plus r - 1.
    for (int c : {LIMIT_ROWS_ROW_1 - 1 + r, LIMIT_ROWS_LCL_1 - 1 + r, LIMIT_ROWS_TARGET_1 - 1 + r, LIMIT_ROWS_UCL_1 - 1 + r})
        SetCtrlAttribute(group, c, ATTR_VISIBLE, 0);
}

// A step group shows its TARGET as a size (the sign of a stored one marks limits relative to the set-point);
// every other group shows the triple as stored, so that OK writes back what it read.
void fill_row(int group, int r, const std::string& label, const double limits[3], bool step_group)
{
    SetCtrlVal(group, LIMIT_ROWS_ROW_1 - 1 + r, label);
    SetCtrlVal(group, LIMIT_ROWS_LCL_1 - 1 + r, limits[0]);
    SetCtrlVal(group, LIMIT_ROWS_TARGET_1 - 1 + r, step_group ? std::fabs(limits[1]) : limits[1]);
    SetCtrlVal(group, LIMIT_ROWS_UCL_1 - 1 + r, limits[2]);
}

// The interval file's sample-rate code; none when it cannot be read.
bool por_rate(int* rate)
{
    vsys::FilePtr f = vsys::open_file(interval_path(vt_dir, recipe_num), "r");
    if (!f) return false;
    *rate = 0;
    // Skips two numbers and the character after each, then reads the third: "10,5,2" gives 2; a
    // missing file returns false, but a failed scan still returns true with rate 0.
    std::fscanf(f.get(), "%*d%*c%*d%*c%d", rate);
    return true;
}

int open_frame_dialog(int parent, const Group& g, int channel, const std::vector<std::string>& labels,
                       const std::vector<std::array<double, 3>>& values, bool sigma)
{
    // Loads the frame, then the rows panel inside it; the rows panel handle, channel and title go
    // into the frame's controls so that save_specs can find them on OK. Returns the rows panel's
    // handle, or -1 when the frame does not load.
    const int frame = LoadPanel(parent, "specs.uir", SPEC);
    if (frame < 0) return -1;
    const int group = LoadPanel(frame, "specs.uir", LIMIT_ROWS);
    SetCtrlVal(frame, SPEC_TITLE, g.title);
    SetCtrlVal(frame, SPEC_GROUP, group);
    SetCtrlVal(frame, SPEC_CHANNEL, channel);
    if (sigma)
        SetCtrlVal(frame, SPEC_NOTE, "Enter 0 to deactivate the Sigma Vector Test.");
    else
        SetCtrlAttribute(frame, SPEC_NOTE, ATTR_VISIBLE, 0);
    const int used = static_cast<int>(labels.size());
    for (int r = 1; r <= kRows; ++r) {
        if (r > used) {
            hide_row(group, r);
            continue;
        }
        const auto& v = values[static_cast<std::size_t>(r - 1)];
        fill_row(group, r, labels[static_cast<std::size_t>(r - 1)], v.data(), g.type == METRIC_STEP);
        if (sigma) {
            // The sigma group keeps only the label and UCL visible; save_specs writes zeros for
            // the other two.
            SetCtrlAttribute(group, LIMIT_ROWS_LCL_1 - 1 + r, ATTR_VISIBLE, 0);
            SetCtrlAttribute(group, LIMIT_ROWS_TARGET_1 - 1 + r, ATTR_VISIBLE, 0);
        }
    }
    // Scroll bars are dropped for 15 rows or fewer and for every step group.
    if (used <= 15 || g.type == METRIC_STEP) SetPanelAttribute(group, ATTR_PANEL_SCROLL_BARS, 0);
    if (g.type == METRIC_STEP) {
        int w = 0;
        GetPanelAttribute(frame, ATTR_WIDTH, &w);
        // Sizes follow the frame's width in 700ths: a width of 700 gives top 40, height 340 and
        // width 690, and 350 gives 20, 170 and 345.
        SetPanelAttribute(group, ATTR_TOP, w * 40 / 700);
        SetPanelAttribute(group, ATTR_HEIGHT, w * 340 / 700);
        SetPanelAttribute(group, ATTR_WIDTH, w * 690 / 700);
    }
    InstallPopup(frame);
    DisplayPanel(group);
    return group;
}

void open_setpoints(int parent, int c)
{
    // At most 16 steps, the size of the set-point panel, and none for a channel outside 1 to 32.
    const int steps = c >= 1 && c <= 32 ? std::min(static_cast<int>(steps_per_process[c]), 16) : 0;
    std::vector<std::pair<int, int>> rows;
    for (int s = 1; s <= steps; ++s) rows.emplace_back(c, s);
    std::vector<std::array<double, 3>> limits;
    // Both reads finish before the panel loads, so a failed read opens nothing.
    if (!read_limits(METRIC_STEP, STEP_SET_POINT, rows, limits)) return;
    std::vector<std::string> names;
    if (!read_names(TAG_CHANNEL_NAME, {c}, names)) return;
    const int panel = LoadPanel(parent, "mfc_set.uir", MFC_SPEC);
    if (panel < 0) return;
    const std::string& name = names.front();
    for (int s = 1; s <= 16; ++s) {
        if (s > steps) {
            for (int id : {MFC_SPEC_ROW_1 - 1 + s, MFC_SPEC_FIXED_1 - 1 + s, MFC_SPEC_LCL_1 - 1 + s,
                           MFC_SPEC_TARGET_1 - 1 + s, MFC_SPEC_UCL_1 - 1 + s})
                SetCtrlAttribute(panel, id, ATTR_VISIBLE, 0);
            continue;
        }
        const std::array<double, 3>& v = limits[static_cast<std::size_t>(s - 1)];
        // Each step's label control sits s ids after MFC_SPEC_CHANNEL.
        SetCtrlVal(panel, MFC_SPEC_CHANNEL + s, vsys::strprintf("%s Step %i", name.c_str(), s));
        // The sign of the stored TARGET carries the fixed box: a stored 5 shows fixed with 5, a
        // stored -5 unfixed with 5, and save_step_setpoint_specs negates an unfixed target back to
        // -5; a target below 0.000001, zero included, shows unfixed.
        SetCtrlVal(panel, MFC_SPEC_FIXED_1 - 1 + s, v[1] >= 0.000001 ? 1 : 0);
        SetCtrlVal(panel, MFC_SPEC_LCL_1 - 1 + s, v[0]);
        SetCtrlVal(panel, MFC_SPEC_TARGET_1 - 1 + s, std::fabs(v[1]));
        SetCtrlVal(panel, MFC_SPEC_UCL_1 - 1 + s, v[2]);
    }
    // The channel is kept on the panel for save_step_setpoint_specs to read.
    SetCtrlVal(panel, MFC_SPEC_CHANNEL, c);
    InstallPopup(panel);
}

}  // namespace

// Called as a menu callback with a menu item, or from the step page with menuBar as minus the
// channel and item as minus a step request; the set-point request MFC_COMD_LIMIT8 has no group and
// opens its own panel.
void display_specs(int menuBar, int item, void*, int panel)
{
    const bool from_step_page = menuBar < 0 && item < 0;
    const Group* g = from_step_page ? group_for_request(-item) : group_for_item(item);
    // An unknown item or request opens nothing.
    if (!g && !(from_step_page && item == -MFC_COMD_LIMIT8)) return;
    saveAllAndExport(0);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    if (from_step_page) {
        const int c = -menuBar;
        if (item == -MFC_COMD_LIMIT8) {
            open_setpoints(panel, c);
        } else {
            std::vector<std::string> labels;
            std::vector<std::array<double, 3>> values;
            // A step group lists up to kRows steps of channel c, each row keyed by (c, step).
            const int steps = c >= 1 && c <= 32 ? std::min<int>(steps_per_process[c], kRows) : 0;
            std::vector<std::pair<int, int>> rows;
            for (int s = 1; s <= steps; ++s) rows.emplace_back(c, s);
            std::vector<std::string> names;
            if (read_limits(METRIC_STEP, g->subtype, rows, values) && read_names(TAG_CHANNEL_NAME, {c}, names)) {
                for (int s = 1; s <= steps; ++s) labels.push_back(vsys::strprintf("%s Step %i", names.front().c_str(), s));
                open_frame_dialog(panel, *g, c, labels, values, false);
            }
        }
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return;
    }
    const std::vector<int> keys = rows_of(*g);
    // Empty key lists stop here with a message for the statistics and timer groups; an empty sigma
    // list goes on to its checks and can open a dialog with no rows.
    if (g->type == KIND_PLAIN && keys.empty()) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        MessagePopup("", "No active channels have been configured with the OTHER data type.");
        return;
    }
    if (g->type == METRIC_TIMER && keys.empty()) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        MessagePopup("", "Timers must be configured first.");
        return;
    }
    if (g->type == METRIC_SIGMA_VECTOR) {
        // Sigma limits need a process-of-record trace whose size file_size reports as nonzero, and
        // a sample rate matching the current one.
        if (!vsys::file_size(por_trace_path(vt_dir, recipe_num))) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("Sigma Vector Error", "The PROCESS OF RECORD must be selected before these limits can be "
                                               "changed. (See the Save Menu)");
            return;
        }
        int rate = 0;
        // An unreadable interval file returns quietly, with no message.
        if (!por_rate(&rate)) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            return;
        }
        if (rate != sample_rate_index) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("Sigma Vector Error", "The recorded PROCESS OF RECORD was sampled at a different sample "
                                               "rate.  Either choose a new POR (File menu) or change the sample rate.");
            return;
        }
    }
    std::vector<std::string> labels;
    std::vector<std::array<double, 3>> values;
    std::vector<std::pair<int, int>> rows;
    // Menu group rows use step 0.
    for (int key : keys) rows.emplace_back(key, 0);
    if (!read_limits(g->type, g->subtype, rows, values) ||
        !read_names(g->type == METRIC_TIMER ? TAG_TIMER_NAME : TAG_CHANNEL_NAME, keys, labels)) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return;
    }
    // Parented to sc_handle when it is positive, otherwise to 0.
    const int group = open_frame_dialog(sc_handle > 0 ? sc_handle : 0, *g, 0, labels, values, g->type == METRIC_SIGMA_VECTOR);
    if (group > 0 && g->type != METRIC_TIMER) {
        // The colours only tint the rows: one that cannot be read (told) leaves the rest untinted, unwaited for.
        const unsigned long failed_before = failed_reads();
        // Row r of the dialog, counted from 0, is tinted with the colour of keys[r]; the loop ends
        // at the first failed read.
        for (std::size_t r = 0; r < keys.size() && r < kRows && failed_reads() == failed_before; ++r) {
            const double colour = get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(keys[r]), NUMBER_T_READ, 0.0);
            if (failed_reads() == failed_before)
                SetCtrlAttribute(group, LIMIT_ROWS_ROW_1 + static_cast<int>(r), ATTR_TEXT_COLOR, round_to_int(colour));
        }
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

int save_specs(int panel, int, int event, void*, int, int)
{
    // Runs only on commit; the rows panel, channel and title come from the controls
    // open_frame_dialog set.
    if (event != EVENT_COMMIT) return 0;
    int group = 0, channel = 0;
    std::string title;
    GetCtrlVal(panel, SPEC_GROUP, &group);
    GetCtrlVal(panel, SPEC_CHANNEL, &channel);
    GetCtrlVal(panel, SPEC_TITLE, &title);
    int width = 0;
    // An invalid rows panel returns -1 and leaves both panels open.
    if (group <= 0 || GetPanelAttribute(group, ATTR_WIDTH, &width) < 0) return -1;
    // Limits are written only when FLAG_PENDING_CHANGES is set; otherwise OK just closes the
    // dialog.
    if (Flags & FLAG_PENDING_CHANGES) {
        for (const Group& g : kGroups) {
            if (title != g.title) continue;
            auto read_row = [&](int r, double v[3]) {
                GetCtrlVal(group, LIMIT_ROWS_LCL_1 - 1 + r, &v[0]);
                GetCtrlVal(group, LIMIT_ROWS_TARGET_1 - 1 + r, &v[1]);
                GetCtrlVal(group, LIMIT_ROWS_UCL_1 - 1 + r, &v[2]);
            };
            if (g.type == METRIC_STEP) {
                // Steps and keys are worked out again at OK time, so row k is written to whatever
                // step steps_per_process or key rows_of gives now.
                const int steps = channel >= 1 && channel <= 32 ? std::min<int>(steps_per_process[channel], kRows) : 0;
                for (int s = 1; s <= steps; ++s) {
                    double v[3];
                    read_row(s, v);
                    step_specs(LIMITS_WRITE, METRIC_STEP, g.subtype, static_cast<short>(channel), static_cast<short>(s), v);
                }
            } else {
                const std::vector<int> keys = rows_of(g);
                for (std::size_t k = 0; k < keys.size() && k < kRows; ++k) {
                    double v[3];
                    read_row(static_cast<int>(k) + 1, v);
                    // LCL and TARGET are hidden for the sigma group and always written as 0.
                    if (g.type == METRIC_SIGMA_VECTOR) v[0] = v[1] = 0.0;
                    step_specs(LIMITS_WRITE, g.type, g.subtype, static_cast<short>(keys[k]), 0, v);
                }
            }
            break;
        }
    }
    // The rows panel is discarded before the frame that holds it.
    DiscardMyPanel(&group);
    int frame = panel;
    DiscardMyPanel(&frame);
    return 0;
}

int save_step_setpoint_specs(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (Flags & FLAG_PENDING_CHANGES) {
        int c = 0;
        GetCtrlVal(panel, MFC_SPEC_CHANNEL, &c);
        // The same 16-step cap and channel range as open_setpoints.
        const int steps = c >= 1 && c <= 32 ? std::min<int>(steps_per_process[c], 16) : 0;
        for (int s = 1; s <= steps; ++s) {
            int fixed = 0;
            double v[3];
            GetCtrlVal(panel, MFC_SPEC_FIXED_1 - 1 + s, &fixed);
            GetCtrlVal(panel, MFC_SPEC_LCL_1 - 1 + s, &v[0]);
            GetCtrlVal(panel, MFC_SPEC_TARGET_1 - 1 + s, &v[1]);
            GetCtrlVal(panel, MFC_SPEC_UCL_1 - 1 + s, &v[2]);
            // An unchecked fixed box stores TARGET negated, as open_setpoints reads it.
            if (fixed == 0) v[1] *= -1.0;
            step_specs(LIMITS_WRITE, METRIC_STEP, STEP_SET_POINT, static_cast<short>(c), static_cast<short>(s), v);
        }
    }
    int handle = panel;
    DiscardMyPanel(&handle);
    return 0;
}
