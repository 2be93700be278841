// Axis rounding, the shared Y range, the axis dialog, the legend with its width, and trace colours and names.
#include "acquisition/axes.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "acquisition/daq_loop.h"
#include "acquisition/run_model.h"
#include "core/config_store.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/panel_framework.h"
#include "core/text_utils.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"

// Set back to 0 by names each time the chart view is switched; nothing else here reads or writes
// it.
std::uint8_t view_preference = 0;

namespace {

// Absolute tolerance of 0.01, used only to recognise the three preset ranges in auto_axis.
bool near(double a, double b) { return std::fabs(a - b) <= 0.01; }

// One possible axis found by auto_axis. An index of 12 means none was found, because real mantissa
// indices run 0 to 11, and lower indices are preferred. The error of 1e6 lets any first fit
// replace the default.
struct Candidate {
    int index = 12;
    double error = 1e6;
    double lo = 0, hi = 10;
    int n = 10;
};

// Sums the characters of all divisions+1 labels at the given precision. For example, 0 to 100 in
// 10 divisions at precision 0 gives "0", nine two-digit labels and "100", which is 1+18+3 = 22.
int label_length(double min, double max, int divisions, int precision)
{
    const double s = (max - min) / divisions;
    int total = 0;
    for (int i = 0; i <= divisions; ++i)
        total += static_cast<int>(vsys::strprintf("%.*lf", precision, min + s * i).size());
    return total;
}

// An index of 0 is treated as 1, so it takes the positive branch of width_seconds and points_for.
int rate_code() { return sample_rate_index == 0 ? 1 : sample_rate_index; }
// A sample rate below 1 counts as 1, so the divisions by scans() never divide by zero.
int scans() { return sample_rate < 1 ? 1 : sample_rate; }

// Width of the strip chart in seconds from its points per screen.
int width_seconds()
{
    // With a positive code, points are divided by scans: 300 points at a rate of 10 give 30 s.
    // With a negative code, they are multiplied by its magnitude: 300 points at code -5 give 1500
    // s.
    return rate_code() > 0 ? sc_points / scans() : sc_points * std::abs(rate_code());
}

// Inverse of width_seconds, truncating. A 30 s width at a rate of 10 gives 300 points; at code -5
// it gives 30/5 = 6 points.
int points_for(double width)
{
    return rate_code() > 0 ? static_cast<int>(width * scans()) : static_cast<int>(width) / std::abs(rate_code());
}

}  // namespace

// Rounds a range in place to ends that are whole multiples of a step, with 8 to 20 divisions and
// enough decimals. Steps are mantissa times a power of ten, and mantissas earlier in kMantissa are
// preferred. For example, 0..100 fits a step of 10 exactly at the first try, giving 10 divisions
// and 0 decimals.
void auto_axis(double* min, double* max, int* divisions, int* precision)
{
    struct Fixed {
        double lo, hi;
        int n;
    };
    // Ranges within 0.01 of a preset snap to it with fixed divisions and one decimal, skipping the
    // search.
    for (const Fixed& f : {Fixed {-21, 21, 21}, Fixed {-11, 11, 22}, Fixed {-1, 11, 12}}) {
        if (near(*min, f.lo) && near(*max, f.hi)) {
            *min = f.lo;
            *max = f.hi;
            *divisions = f.n;
            *precision = 1;
            return;
        }
    }
    // An empty or inverted range cannot be divided, so it gets 10 divisions at precision 1 without
    // a search.
    if (*max - *min < 1e-9) {
        *min = *min - 1;
        *max = *min + 1;
        *divisions = 10;
        *precision = 1;
        return;
    }
    static const double kMantissa[12] = {10, 5, 2, 4, 3, 2.5, 6, 8, 9, 7.5, 7, 1.5};
    double scale = 1;
    // Counter tracks the decimals. It starts at 1, gains one each time the scale drops by ten and
    // loses one each time the scale rises, or when an index-0 step fits.
    int index = 0, counter = 1;
    bool went_down = false, went_up = false;
    Candidate exact, nearest;
    // Sweeps all twelve mantissas at one scale, then moves the scale towards the division count.
    // It stops once it has moved both down and up, once a mantissa of 10 fits, or when the scale
    // leaves 1e-9..1e9.
    while (!(went_down && went_up) && scale > 1e-9 && scale < 1e9) {
        const double step = scale * kMantissa[index];
        const double r = (*max - *min) / step;
        const int k = round_to_int(r);
        double lo, hi;
        double n;
        // The range is an exact multiple of the step, so its ends are kept.
        if (std::fabs(r - k) < 1e-9) {
            lo = *min;
            hi = *max;
            n = k;
        } else {
            // Otherwise the ends are widened outward to the nearest multiples of the step, so the
            // data range stays inside the axis.
            double mlo = round_to_int(*min / step), mhi = round_to_int(*max / step);
            if (*max - mhi * step > 1e-9) mhi += 1;
            if (*min - mlo * step < -1e-9) mlo -= 1;
            lo = mlo * step;
            hi = mhi * step;
            n = mhi - mlo;
        }
        if (n >= 8 && n <= 20) {
            const double error = std::fabs(*min - lo) + std::fabs(*max - hi);
            // An exact fit with zero widening is kept only if its mantissa comes earlier than the
            // exact fit held so far.
            if (index < exact.index && error < 1e-9) exact = {index, error, lo, hi, static_cast<int>(n)};
            // The nearest fit is replaced by one that widens no more and has an earlier mantissa.
            // Since the index restarts at each scale, a later scale can still replace it.
            if (error - nearest.error < 1e-9 && index < nearest.index) nearest = {index, error, lo, hi, static_cast<int>(n)};
            // A step of 10 times the scale is the first choice, so fitting it ends the search.
            if (index == 0) {
                went_down = went_up = true;
                --counter;
            }
        }
        if (++index == 12) {
            index = 0;
            // The last step tried (mantissa 1.5) gave too few divisions, so smaller steps are
            // needed; otherwise larger ones are.
            if (n < 10) {
                scale *= 0.1;
                went_down = true;
                ++counter;
            } else {
                scale *= 10;
                went_up = true;
                --counter;
            }
        }
    }
    // A negative counter means the steps reached tens or more, which need no decimals.
    int p = counter < 0 ? 0 : counter;
    // An exact fit beats a widened one whatever its mantissa.
    const Candidate& best = exact.index < 12 ? exact : nearest;
    double lo = best.lo, hi = best.hi;
    int n = best.n;
    // Labels that would crowd the axis: fewer decimals first, then fewer divisions.
    while (label_length(lo, hi, n, p) > 60) {
        // Decimals go first. For example, 30 s at a 2 s step uses 59 characters at one decimal and
        // passes as it is.
        if (p > 0) {
            --p;
        } else if (n % 2 == 0 && n >= 2) {
            n /= 2;
        } else if (n % 2 == 1 && n > 2) {
            // An odd count is halved rounding up, and hi grows by one old step so the doubled step
            // still lands on it. For example, 0..9 in 9 divisions becomes 0..10 in 5 divisions.
            const double s = (hi - lo) / n;
            n = (n + 1) / 2;
            hi += s;
        } else {
            // With no decimals and one division left (or an odd count of 1), nothing more can
            // shrink, so the labels stay crowded.
            break;
        }
    }
    *min = lo;
    *max = hi;
    *divisions = n;
    *precision = p;
}

// Both graphs get the same rounded Y range. When store is nonzero, the rounded values, not the
// given ones, are what later reads of DISPLAY_Y_MIN and DISPLAY_Y_MAX return.
void SetStripChartY(double min, double max, char store)
{
    int divisions = 10, precision = 1;
    auto_axis(&min, &max, &divisions, &precision);
    for (int ctrl : {SCHART_PLAYBACK, SCHART_STRIP}) {
        SetAxisScalingMode(sc_handle, ctrl, VAL_LEFT_YAXIS, VAL_MANUAL, min, max);
        SetCtrlAttribute(sc_handle, ctrl, ATTR_YDIVISIONS, divisions);
        SetCtrlAttribute(sc_handle, ctrl, ATTR_YPRECISION, precision);
    }
    if (store) {
        get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, min);
        get_put_number(DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, NUMBER_T_WRITE, max);
    }
}

// OK/Apply handler of the axis dialog. It is also called with panel 0 or below to apply the stored
// settings without a dialog. Returning 1 on a range error skips DiscardMyPanel, so the dialog
// stays open for correction.
int aok(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || sc_handle <= 0) return 0;
    int x_mode = 0, x_grid = 1, y_grid = 1;
    if (panel > 0) {
        double ymax = 0, ymin = 0;
        GetCtrlVal(panel, AXES_YMAX, &ymax);
        GetCtrlVal(panel, AXES_YMIN, &ymin);
        // Checked before anything is stored, so a rejected range leaves the saved settings
        // untouched.
        if (ymax - ymin < 1e-9) {
            MessagePopup("Y Axis Error", "The maximum must be greater than the minimum.");
            return 1;
        }
        GetCtrlVal(panel, AXES_XGRID, &x_grid);
        GetCtrlVal(panel, AXES_YGRID, &y_grid);
        get_put_number(DISPLAY_X_GRID, 0, NUMBER_T_WRITE, x_grid);
        get_put_number(DISPLAY_Y_GRID, 0, NUMBER_T_WRITE, y_grid);
        int strip_visible = 0;
        GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_VISIBLE, &strip_visible);
        // In the strip view the Y range and the width in seconds are saved. In playback only the
        // grids are saved, and the X mode is taken from the dialog instead.
        if (strip_visible) {
            SetStripChartY(ymin, ymax, 1);
            int width = 30;
            GetCtrlVal(panel, AXES_WIDTH, &width);
            // Provisional only: the x_mode 0 step below recomputes sc_points from the rounded
            // width.
            sc_points = points_for(width);
            get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_WRITE, width);
            x_mode = 0;
        } else {
            SetStripChartY(ymin, ymax, 0);
            GetCtrlVal(panel, AXES_XMODE, &x_mode);
        }
        // Mode 1 autoscales the playback X axis. Mode 2 applies the typed range after rounding it
        // with auto_axis.
        if (x_mode == 1) {
            SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_XAXIS, VAL_AUTOSCALE, 0, 0);
        } else if (x_mode == 2) {
            double xmax = 0, xmin = 0;
            GetCtrlVal(panel, AXES_XMAX, &xmax);
            GetCtrlVal(panel, AXES_XMIN, &xmin);
            if (xmin >= xmax) {
                MessagePopup("X Axis Error", "The maximum must be greater than the minimum.");
                return 1;
            }
            int n = 10, p = 1;
            auto_axis(&xmin, &xmax, &n, &p);
            SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_XAXIS, VAL_MANUAL, xmin, xmax);
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XDIVISIONS, n);
            SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XPRECISION, p);
        }
    } else {
        // Without a dialog, the stored values are used with defaults of -11..11 and a 30 s width.
        double ymin = get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_READ, -11.0);
        double ymax = get_put_number(DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, NUMBER_T_READ, 11.0);
        // A stored range that is empty or inverted falls back to the defaults rather than reaching
        // auto_axis.
        if (ymin >= ymax) {
            ymin = -11;
            ymax = 11;
        }
        SetStripChartY(ymin, ymax, 1);
        x_grid = round_to_int(get_put_number(DISPLAY_X_GRID, 0, NUMBER_T_READ, 1.0));
        y_grid = round_to_int(get_put_number(DISPLAY_Y_GRID, 0, NUMBER_T_READ, 1.0));
        sc_points = points_for(round_to_int(get_put_number(DISPLAY_STRIP_SPAN, 0, NUMBER_T_READ, 30.0)));
        x_mode = 0;
    }
    for (int ctrl : {SCHART_PLAYBACK, SCHART_STRIP}) {
        SetCtrlAttribute(sc_handle, ctrl, ATTR_XGRID_VISIBLE, x_grid);
        SetCtrlAttribute(sc_handle, ctrl, ATTR_YGRID_VISIBLE, y_grid);
        SetCtrlAttribute(sc_handle, ctrl, ATTR_GRID_COLOR, 0xC0C0C0);
    }
    // The strip's X axis always starts at 0. Its width is rounded, and the points follow the
    // rounded width: 30 s rounds to 0..30 in 15 divisions, and then sc_points = points_for(30).
    if (x_mode == 0) {
        double lo = 0, hi = width_seconds();
        int n = 10, p = 1;
        auto_axis(&lo, &hi, &n, &p);
        sc_points = points_for(hi);
        // Fewer than 2 points per screen cannot be drawn, so 2 is the floor.
        if (sc_points < 2) sc_points = 2;
        // When the width needs more points than the chart accepts, 10000 points are used. The
        // message is shown only when a dialog is open; with no dialog the reset happens silently.
        if (SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_POINTS_PER_SCREEN, sc_points) == UIE_OUT_OF_RANGE) {
            if (panel > 0)
                MessagePopup("Strip Chart Error",
                             vsys::strprintf("The maximum points per screen has been exceeded on the strip chart.  "
                                             "Display width will be reset to %d",
                                             10000 / scans())
                                 .c_str());
            sc_points = 10000;
            n = 10;
            SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_POINTS_PER_SCREEN, sc_points);
        }
        SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_XDIVISIONS, n);
        // The end label shows the width recomputed from sc_points, which can differ from what was
        // typed after the truncation in points_for.
        SetCtrlVal(sc_handle, SCHART_X_END, vsys::strprintf("%i", width_seconds()).c_str());
        SetCtrlVal(sc_handle, SCHART_X_START, "0");
    }
    // Apply leaves the dialog open for further changes; OK closes it.
    if (panel > 0 && control != AXES_APPLY) DiscardMyPanel(&panel);
    return 0;
}

// Opens the axis dialog filled from whichever graph is visible. The grid boxes, though, always
// come from the strip graph's attributes.
int display_axes(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || sc_handle <= 0) return 0;
    int dialog = LoadPanel(0, "s_chart.uir", AXES);
    if (dialog <= 0) return 0;
    int xm = 0, ym = 0, x_grid = 1, y_grid = 1;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int playback = 0;
    GetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_VISIBLE, &playback);
    const int graph = playback ? SCHART_PLAYBACK : SCHART_STRIP;
    GetAxisRange(sc_handle, graph, &xm, &xmin, &xmax, &ym, &ymin, &ymax);
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_XGRID_VISIBLE, &x_grid);
    GetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_YGRID_VISIBLE, &y_grid);
    SetCtrlVal(dialog, AXES_YMAX, ymax);
    SetCtrlVal(dialog, AXES_YMIN, ymin);
    if (playback) {
        SetCtrlVal(dialog, AXES_XMAX, xmax);
        SetCtrlVal(dialog, AXES_XMIN, xmin);
        for (int ctrl : {AXES_WIDTH_NOTE, AXES_WIDTH_LABEL, AXES_WIDTH})
            SetCtrlAttribute(dialog, ctrl, ATTR_VISIBLE, 0);
        const bool manual = xm == VAL_MANUAL;
        // A manual X axis maps to mode 2 and anything else to mode 1, matching the choices aok and
        // change_x_type read.
        SetCtrlVal(dialog, AXES_XMODE, manual ? 2 : 1);
        SetCtrlAttribute(dialog, AXES_XMAX, ATTR_VISIBLE, manual ? 1 : 0);
        SetCtrlAttribute(dialog, AXES_XMIN, ATTR_VISIBLE, manual ? 1 : 0);
    } else {
        // The width limit is 10000 points expressed in seconds for positive codes; negative codes
        // get a fixed 1000.
        SetCtrlAttribute(dialog, AXES_WIDTH, ATTR_MAX_VALUE, rate_code() > 0 ? 10000 / rate_code() : 1000);
        SetCtrlVal(dialog, AXES_WIDTH, width_seconds());
        SetCtrlAttribute(dialog, AXES_XMODE, ATTR_VISIBLE, 0);
        SetCtrlAttribute(dialog, AXES_WIDTH, ATTR_VISIBLE, 1);
        SetCtrlAttribute(dialog, AXES_XMAX, ATTR_VISIBLE, 0);
        SetCtrlAttribute(dialog, AXES_XMIN, ATTR_VISIBLE, 0);
    }
    SetCtrlVal(dialog, AXES_XGRID, x_grid);
    SetCtrlVal(dialog, AXES_YGRID, y_grid);
    InstallPopup(dialog);
    return 0;
}

// Shows the X range fields only for mode 2, and resets them to 0..30 each time mode 2 is chosen.
int change_x_type(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_VAL_CHANGED) return 0;
    int mode = 0;
    GetCtrlVal(panel, AXES_XMODE, &mode);
    if (mode == 1) {
        SetCtrlAttribute(panel, AXES_XMAX, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panel, AXES_XMIN, ATTR_VISIBLE, 0);
    } else if (mode == 2) {
        SetCtrlAttribute(panel, AXES_XMAX, ATTR_VISIBLE, 1);
        SetCtrlAttribute(panel, AXES_XMIN, ATTR_VISIBLE, 1);
        SetCtrlVal(panel, AXES_XMIN, 0.0);
        SetCtrlVal(panel, AXES_XMAX, 30.0);
    }
    return 0;
}

// Switches between the playback view (mode -2) and the strip view (any other mode). It then sets
// the playback Y range from storage, and rebuilds the legend when no wafer file is open.
void names(int mode, int, int, int)
{
    if (sc_handle <= 0) return;
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_XLABEL_VISIBLE, 1);
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_YLABEL_VISIBLE, 1);
    double ymin = get_put_number(DISPLAY_Y_MIN, AXIS_OF_STRIP_CHART, NUMBER_T_READ, -11.0);
    double ymax = get_put_number(DISPLAY_Y_MAX, AXIS_OF_STRIP_CHART, NUMBER_T_READ, 11.0);
    if (ymin >= ymax) {
        ymin = -11;
        ymax = 11;
    }
    SetAxisScalingMode(sc_handle, SCHART_PLAYBACK, VAL_LEFT_YAXIS, VAL_MANUAL, ymin, ymax);
    const bool playback = mode == -2;
    SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_VISIBLE, playback ? 0 : 1);
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_VISIBLE, playback ? 1 : 0);
    SetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_VISIBLE, playback ? 0 : 1);
    if (!playback) SetCtrlAttribute(sc_handle, SCHART_CURSORS, ATTR_VISIBLE, 0);
    view_preference = 0;
    if (wafer_file_open()) {
        SetCtrlAttribute(sc_handle, SCHART_TRACE_ID, ATTR_VISIBLE, 1);
        SetCtrlAttribute(sc_handle, SCHART_WAFER, ATTR_VISIBLE, 1);
        SetCtrlAttribute(sc_handle, SCHART_PLAY_RUN, ATTR_VISIBLE, 0);
        SetCtrlAttribute(sc_handle, SCHART_PLAY_WAFER, ATTR_VISIBLE, 0);
    } else if (legend_panel > 0) {
        SetCtrlAttribute(legend_panel, LEGEND_CHANNELS, ATTR_VISIBLE, 1);
        SetCtrlAttribute(legend_panel, LEGEND_SHOWN, ATTR_VISIBLE, 0);
        ClearListCtrl(legend_panel, LEGEND_CHANNELS);
        int enabled = 0;
        // The status mask has 32 bits, so channels above 32 are never shown and the shift stays
        // within an unsigned int.
        const int count = channels > 32 ? 32 : channels;
        for (int ch = 1; ch <= count; ++ch)
            if (VantrelChannelStatusBits & (1u << (ch - 1))) ++enabled;
        // With no enabled channel, the trace count is left as it was.
        if (enabled > 0) SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_NUM_TRACES, enabled);
        int k = 0;
        for (int ch = 1; ch <= count; ++ch) {
            if (!(VantrelChannelStatusBits & (1u << (ch - 1)))) continue;
            ++k;
            const int colour = round_to_int(get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(ch), NUMBER_T_READ,
                                                           get_default_color(static_cast<short>(ch))));
            char name[33];
            get_put_char(hdbc, TAG_CHANNEL_NAME, ch, TAGS_READ, name);
            // Each list item carries an escape prefix with the colour as six hex digits, then the
            // name. Its value is the channel number.
            InsertListItem(legend_panel, LEGEND_CHANNELS, -1, vsys::strprintf("\033fg%.6X%s", colour & 0xFFFFFF, name).c_str(), ch);
            // Traces are numbered in reverse. With 3 enabled channels, the first gets trace 3 and
            // the last trace 1.
            const int trace = enabled - k + 1;
            SetTraceAttribute(sc_handle, SCHART_STRIP, trace, ATTR_TRACE_VISIBLE, 1);
            SetTraceAttribute(sc_handle, SCHART_STRIP, trace, ATTR_TRACE_COLOR, colour & 0xFFFFFF);
        }
        int lines = 0;
        GetNumListItems(legend_panel, LEGEND_CHANNELS, &lines);
        // At least one visible line, so an empty legend keeps a nonzero list. The panel then takes
        // the list's height.
        SetCtrlAttribute(legend_panel, LEGEND_CHANNELS, ATTR_VISIBLE_LINES, lines < 1 ? 1 : lines);
        int height = 0;
        GetCtrlAttribute(legend_panel, LEGEND_CHANNELS, ATTR_HEIGHT, &height);
        if (height > 0) SetPanelAttribute(legend_panel, ATTR_HEIGHT, height);
    }
    show_main_title();
}

namespace {

// Keeps the legend at least 20 wide and leaves at least 200 for the graphs. The upper limit is
// applied last, so on a panel narrower than 220 it wins.
int clamp_width(int width, int panel_width)
{
    if (width < 20) width = 20;
    if (width > panel_width - 200) width = panel_width - 200;
    return width;
}

// The clock stays readable left of the legend column, however wide the legend is made.
void keep_clock_left_of(int legend_left)
{
    // Only moves a clock left, never right, and never past the panel's left edge.
    for (int ctrl : {SCHART_CLOCK_TIME, SCHART_CLOCK_DATE}) {
        int left = 0, width = 0;
        GetCtrlAttribute(sc_handle, ctrl, ATTR_LEFT, &left);
        GetCtrlAttribute(sc_handle, ctrl, ATTR_WIDTH, &width);
        const int room = legend_left - 10 - width;
        if (left > room) SetCtrlAttribute(sc_handle, ctrl, ATTR_LEFT, room > 0 ? room : 0);
    }
}

// The graphs end 5 pixels left of `right` (their own left edge counted): sized from the panel's edge alone they ran
// past it, or under the legend, and cut the newest points.
void end_graphs_at(int right)
{
    for (int graph : {SCHART_STRIP, SCHART_PLAYBACK}) {
        int left = 0;
        GetCtrlAttribute(sc_handle, graph, ATTR_LEFT, &left);
        const int room = right - 5 - left;
        // A width of at least 1, so a very narrow window still gives the graphs a positive width.
        SetCtrlAttribute(sc_handle, graph, ATTR_WIDTH, room > 1 ? room : 1);
    }
}

// Without the legend the graphs and the end-of-axis label take the window's width.
void place_without_legend(int panel_width)
{
    end_graphs_at(panel_width);
    int label = 0;
    GetCtrlAttribute(sc_handle, SCHART_X_END, ATTR_WIDTH, &label);
    // The end label's right edge sits 20 pixels inside the panel.
    SetCtrlAttribute(sc_handle, SCHART_X_END, ATTR_LEFT, panel_width - label - 20);
}

// The legend sits 10 pixels from the right edge. For example, on an 800-wide panel with a 100-wide
// legend, its left edge is at 690 and the graphs end at 685.
void place_beside_legend(int panel_width, int width)
{
    SetPanelAttribute(legend_panel, ATTR_LEFT, panel_width - width - 10);
    keep_clock_left_of(panel_width - width - 10);
    end_graphs_at(panel_width - width - 10);
    int label = 0;
    GetCtrlAttribute(sc_handle, SCHART_X_END, ATTR_WIDTH, &label);
    SetCtrlAttribute(sc_handle, SCHART_X_END, ATTR_LEFT, panel_width - width - label - 20);
}

}  // namespace

// On a size event, fits the legend between the status bar and the X end label. A d1 of 1 is the
// first layout: the width and visibility come from VANTREL.INI, and the legend is displayed.
// Otherwise the current width is kept, clamped to the new window.
int resize_legend(int, int event, void*, int d1, int)
{
    if (event != EVENT_PANEL_SIZE || legend_panel <= 0 || sc_handle <= 0) return 0;
    int checked = 1;
    // If the menu state cannot be read, checked stays 1 and the legend is laid out as shown.
    if (GetMenuBarAttribute(handle_menu, MENUBAR_VIEW_LEGEND, ATTR_CHECKED, &checked) >= 0 && !checked) {
        // The hidden legend keeps its place, but the graphs must still fit the window's new size.
        int panel_width = 0;
        GetPanelAttribute(sc_handle, ATTR_WIDTH, &panel_width);
        place_without_legend(panel_width);
        return 0;
    }
    int top15 = 0, height15 = 0, top24 = 0, panel_width = 0;
    GetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_TOP, &top15);
    GetCtrlAttribute(sc_handle, SCHART_STATUS, ATTR_HEIGHT, &height15);
    GetCtrlAttribute(sc_handle, SCHART_X_END, ATTR_TOP, &top24);
    GetPanelAttribute(sc_handle, ATTR_WIDTH, &panel_width);
    const int top = top15 + height15 + 3;
    SetPanelAttribute(legend_panel, ATTR_TOP, top);
    SetPanelAttribute(legend_panel, ATTR_HEIGHT, top24 - top - 3 > 1 ? top24 - top - 3 : 1);
    int width = 100;
    if (d1 == 1) {
        char value[kIniValueSize];
        read_rite_ini("VANTREL.INI", 0, "[VANTREL]", "LEGEND_WIDTH", value);
        // A first byte of kIniMissing marks a key absent from the file, and the width then stays
        // 100.
        if (static_cast<unsigned char>(value[0]) != kIniMissing) width = std::atoi(value);
        width = clamp_width(width, panel_width);
        SetPanelAttribute(legend_panel, ATTR_WIDTH, width);
        read_rite_ini("VANTREL.INI", 0, "[VANTREL]", "LEGEND_VISIBLE", value);
        if (static_cast<unsigned char>(value[0]) != kIniMissing && std::atoi(value) == 0) {
            // Checking first lets toggle_legend's flip leave the item unchecked and the legend
            // hidden. The early return keeps DisplayPanel from showing it.
            SetMenuBarAttribute(handle_menu, MENUBAR_VIEW_LEGEND, ATTR_CHECKED, 1);
            toggle_legend(handle_menu, MENUBAR_VIEW_LEGEND, nullptr, sc_handle);
            SetPanelAttribute(legend_panel, ATTR_LEFT, panel_width - width - 10);
            return 0;
        }
    } else {
        GetPanelAttribute(legend_panel, ATTR_WIDTH, &width);
        const int clamped = clamp_width(width, panel_width);
        if (clamped != width) SetPanelAttribute(legend_panel, ATTR_WIDTH, clamped);
        width = clamped;
    }
    place_beside_legend(panel_width, width);
    int legend_height = 0;
    GetPanelAttribute(legend_panel, ATTR_HEIGHT, &legend_height);
    // The list fills the legend's client area and no more: the view draws a list whole, and one larger than the
    // window ran past its right and bottom edges, its last row and its scroll bar out of sight.
    for (int list : {LEGEND_SHOWN, LEGEND_CHANNELS}) {
        SetCtrlAttribute(legend_panel, list, ATTR_WIDTH, width);
        SetCtrlAttribute(legend_panel, list, ATTR_HEIGHT, legend_height);
    }
    // Later size events only reposition; toggle_legend shows the panel itself.
    if (d1 == 1) DisplayPanel(legend_panel);
    return 0;
}

// The menu check flips even when the chart or legend panel does not exist yet. Showing the legend
// reuses resize_legend with d1 0, so its current width is kept.
void toggle_legend(int menuBar, int item, void*, int)
{
    int checked = 0;
    GetMenuBarAttribute(menuBar, item, ATTR_CHECKED, &checked);
    checked = !checked;
    SetMenuBarAttribute(menuBar, item, ATTR_CHECKED, checked);
    if (sc_handle <= 0 || legend_panel <= 0) return;
    int panel_width = 0;
    GetPanelAttribute(sc_handle, ATTR_WIDTH, &panel_width);
    if (!checked) {
        HidePanel(legend_panel);
        place_without_legend(panel_width);
    } else {
        DisplayPanel(legend_panel);
        resize_legend(legend_panel, EVENT_PANEL_SIZE, nullptr, 0, 0);
    }
}

int hide_realtime(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT && realtime_panel > 0) HidePanel(realtime_panel);
    return 0;
}
