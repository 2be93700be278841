// The SPC chart window: chart menu items, drawing with limits, rules, histogram and capability, axis toggles,
// exclusion of rule breakers, the point read-out with its playback offer and comments, and closing.
#include "spc/chart_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/core_seams.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/run_lookup.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "panels/compare.h"
#include "panels/s_chart.h"
#include "panels/x_hist.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "spc/batch_dialog.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_data.h"
#include "spc/chart_titles.h"
#include "spc/compare_window.h"
#include "spc/ooc_alarms.h"
#include "spc/run_rules.h"
#include "spc/spc_seams.h"
#include "testing/alarm_review.h"
#include "testing/chart_code.h"
#include "testing/window_menu.h"

// Handle of the black data series, set in display_capability. snap_cursor accepts a cursor index
// only when the cursor sits on this plot.
int spc_data_plot = 0;
// Count of shown points that break an enabled rule. display_capability recounts it on every
// redraw, and exclude_defects reads it to decide whether exclusion is possible.
int rule_breakers = 0;

namespace {

// Colours are 0xRRGGBB values.
constexpr int kBlack = 0x000000, kWhite = 0xFFFFFF, kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF;

// Plot handles of the limit lines: three natural, seven rule lines.
int natural_plots[3] = {0, 0, 0};
// Natural lines run +3σ, mean, −3σ. Rule lines run mean, +1σ, +2σ, +3σ, −1σ, −2σ, −3σ. The toggles
// hide or show each array as a whole.
int rule_plots[7] = {0, 0, 0, 0, 0, 0, 0};

// The window's chart: what it shows, or showed last; the batches it was loaded under and, beside a comparison,
// the values of the POR batch.
ChartRecord shown;
// Set by display_new_chart. It is cleared on close and on a failed load, except beside a
// comparison, whose batches they are.
BatchSelection shown_batches;
// Filled only beside a comparison, from the POR copy's values.
std::vector<double> por_values;

// spc_panel is set to −1 after a failed load or a discard, so any non-positive handle means the
// window is closed.
bool window_open() { return spc_panel > 0; }

// Clamps the point count to the values actually held, so indexing values with it stays in range.
// For example, points 50 with 30 values gives 30, and a negative count gives 0.
int points_shown() { return std::max(0, std::min<int>(shown.points, static_cast<int>(shown.values.size()))); }

std::string chart_title(const ChartRecord& chart)
{
    // Starts empty because form_chart_title leaves the buffer as it is for an unknown chart.
    char title[kChartTitleSize] = "";
    form_chart_title(title, chart.channel, chart.type, chart.subtype, chart.step);
    return title;
}

int code_of(const ChartRecord& chart) { return chart_code(chart.channel, chart.type, chart.subtype, chart.step); }

void draw_legend()
{
    // The legend graph is fixed at 0..100 on both axes, so the x positions below are percentages
    // of its width.
    const int g = SPC_LEGEND;
    SetAxisRange(spc_panel, g, VAL_MANUAL, 0.0, 100.0, VAL_MANUAL, 0.0, 100.0);
    PlotPoint(spc_panel, g, 10, 50, VAL_SOLID_CIRCLE, kBlack);
    PlotText(spc_panel, g, 11, 15, "In Control", kBlack, VAL_TRANSPARENT);
    const bool compare = compare_panel > 0;
    const double x = compare ? 38 : 68;
    // The rule-violation marker is a black circle with a small white square on it, the same pair
    // display_capability draws for each rule breaker.
    PlotPoint(spc_panel, g, x, 50, VAL_SOLID_CIRCLE, kBlack);
    PlotPoint(spc_panel, g, x, 50, VAL_SMALL_SOLID_SQUARE, kWhite);
    PlotText(spc_panel, g, x + 1, 15, "Rule Violation", kBlack, VAL_TRANSPARENT);
    // Beside a comparison, "Rule Violation" moves from 68 to 38 so the blue POR entry can take 68.
    if (compare) {
        PlotPoint(spc_panel, g, 68, 50, VAL_SOLID_SQUARE, kBlue);
        PlotText(spc_panel, g, 69, 15, "POR Data", kBlack, VAL_TRANSPARENT);
    }
}

// Statistics of the points that break no enabled rule (all points when `all`), from the oldest to the newest.
void recompute_statistics(bool all)
{
    const RuleSeries series = rule_series(shown);
    std::vector<double> good;
    good.reserve(static_cast<std::size_t>(series.n));
    // Sentinels that the first kept value replaces. If every point is excluded, they stay at
    // ±1e11.
    shown.plot_low[PLOT_POINTS] = 1e11;
    shown.plot_high[PLOT_POINTS] = -1e11;
    const std::vector<std::uint16_t> broken =
        all ? std::vector<std::uint16_t>() : broken_rule_masks(series, shown.rules);
    // Series index 0 is the newest point (drawn at x = 0), so counting down visits the oldest
    // point first.
    for (int i = series.n - 1; i >= 0; --i) {
        if (!all && broken[static_cast<std::size_t>(i)] != 0) continue;
        const double v = series.x[i];
        good.push_back(v);
        shown.plot_low[PLOT_POINTS] = std::min(shown.plot_low[PLOT_POINTS], v);
        shown.plot_high[PLOT_POINTS] = std::max(shown.plot_high[PLOT_POINTS], v);
    }
    // The mean and standard deviation come only from the kept values gathered above.
    series_statistics(good.data(), static_cast<int>(good.size()), &shown.data_mean, &shown.data_stdev);
}

// The playback of a point runs under the process of its run: the process number, its setup and the strip chart's
// legend change together. A process that no longer exists gives the configured current one. False (told, nothing
// changed) when CONFIG or the process's setup could not be read.
bool switch_to_process_of(const std::string& recipe, short type)
{
    char name[33] = "";
    // The run's recipe is cut to 32 characters and stripped of trailing spaces before the lookup,
    // matching the 33-byte buffer.
    copy_bounded(name, recipe.c_str(), 32);
    right_text_trim(name);
    const int found = process_number_by_name(hdbc, name, true);
    // An unreadable CONFIG gives up at once, before anything is switched.
    if (found == kProcessUnread) return false;
    int process = found;
    // A recipe with no process falls back to the stored current process. If that number is
    // negative, recipe_num is used. The user is told either way.
    if (found == kNoProcess) {
        const StoredProcess current = stored_process();
        process = current.number >= 0 ? current.number : recipe_num;
        MessagePopup("Playback Error",
                     vsys::strprintf("The '%s' process does not exist.  \nData can only be played back with current "
                                     "parameters.",
                                     name)
                         .c_str());
    }
    if (!switch_to_process(process)) return false;
    const CoreSeams& core = core_seams();
    // Pedestal charts pass their type through; every other type passes 0.
    core.names(-2, type == METRIC_PEDESTAL ? METRIC_PEDESTAL : 0, 0, sc_handle);
    return true;
}

// The POR batch beside the TEST points: its histogram in blue over the TEST one, and its newest points as blue
// squares over the newest TEST points.
void draw_por_series()
{
    const int n_por = static_cast<int>(por_values.size());
    // With no POR values there is nothing to draw, and the TEST drawing stays as it is.
    if (n_por <= 0) return;
    int x_mode = 0, y_mode = 0;
    double x_min = 0.0, x_max = 0.0, y_min = 0.0, y_max = 0.0;
    // The histogram's value range was just set from the TEST data in display_capability, so the
    // POR bins use the same value span and the two sets of bars line up.
    GetAxisRange(spc_panel, SPC_HISTOGRAM, &x_mode, &x_min, &x_max, &y_mode, &y_min, &y_max);
    std::vector<double> centres;
    std::vector<int> counts;
    int bins = 0;
    GenerateHistogram(por_values.data(), n_por, y_min, y_max, centres, &bins, counts);
    int largest = 0;
    for (int c : counts) largest = std::max(largest, c);
    // The count axis only grows. A POR bin taller than every TEST bin widens it, and a shorter one
    // leaves the TEST scale alone.
    if (largest > x_max) SetAxisRange(spc_panel, SPC_HISTOGRAM, VAL_MANUAL, 0.0, largest, VAL_NO_CHANGE, 0.0, 0.0);
    if (bins > 0)
        PlotXY(spc_panel, SPC_HISTOGRAM, counts.data(), centres.data(), bins, VAL_INTEGER, VAL_DOUBLE, VAL_HORIZONTAL_BAR,
               VAL_NO_POINT, VAL_SOLID, 1, kBlue);
    // Only as many POR points as TEST points are drawn, both counted from x = 0 leftward. For
    // example, 40 POR values beside 25 shown points draws the newest 25.
    const int n = std::min(n_por, points_shown());
    // PLOT_WITH_BOTH was widened in display_new_chart to cover the POR values as well, so these
    // squares fall inside the chart's scale.
    double low = shown.plot_low[PLOT_WITH_BOTH], high = shown.plot_high[PLOT_WITH_BOTH];
    scale_spc_axes(-n, 0, &low, &high, spc_panel, SPC_CHART);
    std::vector<double> xs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = -i;
    PlotXY(spc_panel, SPC_CHART, xs.data(), por_values.data(), n, VAL_DOUBLE, VAL_DOUBLE, VAL_CONNECTED_POINTS,
           VAL_SOLID_SQUARE, VAL_SOLID, 1, kBlue);
}

bool acquisition_running()
{
    int running = 0;
    // Short-circuit order: with no strip chart window, or if its Start control cannot be read,
    // acquisition counts as not running.
    return sc_handle > 0 && GetCtrlVal(sc_handle, SCHART_START, &running) >= 0 && running != 0;
}

}  // namespace

// --- choosing a chart ---------------------------------------------------------------------------------------

void show_chart(int menuBar, int item, void* callbackData, int panel)
{
    (void)panel;
    // A chart chosen from the menu ends a running comparison: its batches are chosen anew.
    if (compare_panel > 0) stop_compare(-1, -1, EVENT_COMMIT, nullptr, 0, 0);
    char text[256] = "";
    // A failed attribute read or a missing selector stops before the selector is dereferenced.
    if (GetMenuBarAttribute(menuBar, item, ATTR_ITEM_NAME, text) < 0 || !callbackData) {
        MessagePopup("Error", "Invalid menu id in show_chart()");
        return;
    }
    // The low byte is the channel and the high byte the type. For example, 0x0305 gives channel 5
    // and type 3.
    const unsigned short selector = *static_cast<const unsigned short*>(callbackData);
    // A text that names none of its type's metrics keeps the sub-type (and step) of the chart shown before.
    ChartRecord chart;
    chart.process = recipe_num;
    chart.subtype = shown.subtype;
    chart.step = shown.step;
    chart.points = 0;
    chart.channel = static_cast<short>(selector & 0xFF);
    chart.type = static_cast<signed char>(selector >> 8);
    const std::string name = text;
    auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    switch (chart.type) {
    case KIND_PLAIN:
    case METRIC_PEDESTAL:
        // A plain menu entry takes the type configured for its channel, for channels 1 to 32 only.
        if (chart.type == KIND_PLAIN && chart.channel >= 1 && chart.channel <= 32) chart.type = channel_type[chart.channel];
        chart.step = 0;
        // The checks run in order, so a later match overrides an earlier one. "Standard Deviation"
        // matches only "Deviation".
        if (has("Mean")) chart.subtype = STAT_MEAN;
        if (has("Minimum")) chart.subtype = STAT_MINIMUM;
        if (has("Deviation")) chart.subtype = STAT_STDEV;
        if (has("Maximum")) chart.subtype = STAT_MAXIMUM;
        break;
    case METRIC_STEP: {
        char word[64] = "";
        int step = 0;
        // The first word is skipped and the following integer becomes the step. For example, "Step
        // 4 Decay" gives step 4. If no integer follows, the previous step stays.
        if (std::sscanf(text, "%63s %d", word, &step) == 2) chart.step = static_cast<short>(step);
        // "Overshoot Area" and "Overshoot Maximum" are distinct phrases, so only one of the pair
        // can match. "Stability" and "Decay" come last and win over any earlier match.
        if (has("Overshoot Area")) chart.subtype = STEP_OVERSHOOT_AREA;
        if (has("Overshoot Maximum")) chart.subtype = STEP_OVERSHOOT_MAXIMUM;
        if (has("Undershoot Area")) chart.subtype = STEP_UNDERSHOOT_AREA;
        if (has("Undershoot Minimum")) chart.subtype = STEP_UNDERSHOOT_MINIMUM;
        if (has("Stability")) chart.subtype = STEP_STABILITY_TIME;
        if (has("Decay")) chart.subtype = STEP_DECAY_CONSTANT;
        break;
    }
    case METRIC_SIGMA_VECTOR:
    case METRIC_TIMER:
        chart.subtype = 0;
        chart.step = 0;
        break;
    case METRIC_ENDPOINT:
        // Endpoint charts always use the fixed endpoint channel, whatever the selector's low byte
        // held.
        chart.channel = ENDPOINT_CHANNEL;
        chart.step = 0;
        if (has("Endpoint Time")) chart.subtype = ENDPOINT_TIME;
        if (has("Total Clean Time")) chart.subtype = ENDPOINT_CLEAN_TIME;
        break;
    default: break;
    }
    // A chart chosen from the menu starts from no wafer, trace-id or system restriction.
    open_batch_selection(chart, BatchSelection{});
}

const BatchSelection& window_batches()
{
    // When the window is closed, callers get an empty selection rather than the batches of the
    // last chart.
    static const BatchSelection none;
    return window_open() ? shown_batches : none;
}

// --- the window -------------------------------------------------------------------------------------------

ChartRecord& shown_chart() { return shown; }

std::vector<double>& shown_por_values() { return por_values; }

void forget_shown_chart()
{
    // Frees the series buffers and forgets the batches and POR values. The chart's identity stays
    // for the next menu choice to carry over.
    shown.release_series();
    shown_batches.clear();
    por_values.clear();
}

// False whenever the window is closed, even if the stored record matches.
bool window_shows(const ChartRecord& chart) { return window_open() && same_chart(shown, chart); }

void display_new_chart(const ChartRecord& chart, const BatchSelection& batches)
{
    // The window takes its own copies: what the caller does with its records later changes nothing here.
    if (&chart != &shown) shown = chart;
    // Both guards let callers pass the window's own records, as a redraw of the shown chart does,
    // without a self-assignment.
    if (&batches != &shown_batches) shown_batches = batches;
    // The panel is loaded once and then reused. On a load failure the new chart stays recorded,
    // but nothing is drawn and window_open stays false.
    if (!window_open()) {
        spc_panel = LoadPanel(parent_panel > 0 ? parent_panel : 0, "x_hist.uir", SPC);
        if (spc_panel < 0) {
            spc_panel = -1;
            return;
        }
        set_panel_attributes(spc_panel, parent_panel, 0, 1);
        SetCtrlAttribute(spc_panel, SPC_CHART, ATTR_NUM_CURSORS, 1);
    } else {
        // A reused window drops every plot of the chart, the histogram and the legend before
        // anything is redrawn.
        DeleteGraphPlot(spc_panel, SPC_CHART, -1, VAL_DELAYED_DRAW);
        DeleteGraphPlot(spc_panel, SPC_HISTOGRAM, -1, VAL_DELAYED_DRAW);
        DeleteGraphPlot(spc_panel, SPC_LEGEND, -1, VAL_DELAYED_DRAW);
    }
    const bool compare = compare_panel > 0;
    draw_legend();
    const std::string title = chart_title(shown);
    SetPanelAttribute(spc_panel, ATTR_TITLE, title);
    SetCtrlVal(spc_panel, SPC_CODE, code_of(shown));
    SetCtrlVal(spc_panel, SPC_PROCESS, shown.process);
    SetCtrlVal(spc_panel, SPC_EXCLUDE, 0);
    // Beside a comparison the POR batch of the same chart is loaded too; it keeps only its values and ranges.
    ChartRecord por;
    bool unread = false;  // a table could not be read, and has been named
    if (shown.points > 0) {
        if (compare) {
            // The POR copy starts from the shown chart's identity, then loads under the
            // comparison's POR batches instead of the window's.
            por = shown;
            // A result of −2 means a table could not be read and the user has already been told.
            // This suppresses the "no data" popups below.
            if (load_data(por, compared_batches().por, 0) == -2) unread = true;
        }
        if (load_data(shown, shown_batches, 0) == -2) unread = true;
        // Each plot range is widened to cover both data sets, so TEST and POR share one scale.
        if (compare && por.points > 0)
            for (int i = 0; i < PLOT_RANGES; ++i) {
                shown.plot_low[i] = std::min(shown.plot_low[i], por.plot_low[i]);
                shown.plot_high[i] = std::max(shown.plot_high[i], por.plot_high[i]);
            }
    } else {
        shown.release_series();
    }
    // This takes the POR values out of the copy. Outside a comparison the copy was never loaded.
    por_values = std::move(por.values);
    // The window closes when there are no TEST points, or when a comparison has no POR points.
    // Only the popups for cases not already reported are shown.
    if (shown.points <= 0 || (compare && por_values.empty())) {
        DiscardMyPanel(&spc_panel);
        spc_panel = -1;
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (!compare) {
            if (!unread) MessagePopup(title.c_str(), "No data found for this chart.");
            // Outside a comparison the failed batches are dropped. Beside one they belong to the
            // comparison and stay.
            shown_batches.clear();
        }
        if (!unread && compare && shown.points <= 0) MessagePopup(title.c_str(), "No Test data found for this chart.");
        if (!unread && compare && por_values.empty())
            MessagePopup(title.c_str(), "No Process of Record data found for this chart.");
        shown.release_series();
        por_values.clear();
        return;
    }
    if (sc_handle > 0) spc_sc_toggle(handle_menu, MENUBAR_WINDOW_SPC_CHART, nullptr, 0);
    // firstRun 0 draws the chart without recording out-of-control alarms.
    display_capability(0, 0);
    InstallCtrlCallback(spc_panel, SPC_CLOSE, discard_chart, nullptr);
    SetCtrlAttribute(spc_panel, SPC_CLOSE, ATTR_ON_TEXT, "Closing...");
    SetCtrlAttribute(spc_panel, SPC_CLOSE, ATTR_OFF_TEXT, "Close");
    // The window's close box does what Close does: the catalogue row is kept and the buffers freed.
    SetPanelAttribute(spc_panel, ATTR_CLOSE_CTRL, SPC_CLOSE);
    // Print, rules and limits are dimmed beside a comparison and re-enabled otherwise.
    for (int c : {SPC_PRINT, SPC_RULES_BUTTON, SPC_LIMITS_BUTTON}) SetCtrlAttribute(spc_panel, c, ATTR_DIMMED, compare);
    // The POR series is drawn after display_capability, so it lies over the TEST drawing and can
    // use the histogram range that call set.
    if (compare) draw_por_series();
    menu_tile(handle_menu, MENUBAR_WINDOW_TILE, nullptr, parent_panel);
    DisplayPanel(spc_panel);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

void plot_limit_lines()
{
    // Every line spans from the oldest point at −points to the newest at 0.
    const double left = -shown.points;
    const double data_mean = shown.data_mean, data_stdev = shown.data_stdev;
    const double rule_mean = shown.rule_mean, rule_stdev = shown.rule_stdev;
    auto line = [&](double value, int colour, bool dotted) {
        int plot = PlotLine(spc_panel, SPC_CHART, left, value, 0.0, value, colour);
        if (plot > 0 && dotted) {
            SetPlotAttribute(spc_panel, SPC_CHART, plot, ATTR_LINE_STYLE, VAL_DOT);
            SetPlotAttribute(spc_panel, SPC_CHART, plot, ATTR_TRACE_POINT_STYLE, VAL_NO_POINT);
        }
        return plot;
    };
    // Green natural limits sit at data mean ±3 data σ and are solid.
    natural_plots[0] = line(data_mean + 3 * data_stdev, kGreen, false);
    natural_plots[1] = line(data_mean, kGreen, false);
    natural_plots[2] = line(data_mean - 3 * data_stdev, kGreen, false);
    // Red rule lines surround the rule mean, with ±1σ and ±2σ dotted and ±3σ solid. For example,
    // rule mean 10 and σ 2 give lines at 4, 6, 8, 10, 12, 14 and 16.
    rule_plots[0] = line(rule_mean, kRed, false);
    rule_plots[1] = line(rule_mean + rule_stdev, kRed, true);
    rule_plots[2] = line(rule_mean + 2 * rule_stdev, kRed, true);
    rule_plots[3] = line(rule_mean + 3 * rule_stdev, kRed, false);
    rule_plots[4] = line(rule_mean - rule_stdev, kRed, true);
    rule_plots[5] = line(rule_mean - 2 * rule_stdev, kRed, true);
    rule_plots[6] = line(rule_mean - 3 * rule_stdev, kRed, false);
}

void display_capability(int firstRun, int lastRun)
{
    const int n = points_shown();
    if (n < 1) return;
    // The limits setting picks the σ: 1 uses the data σ, 0 the rule σ, and any other value gives
    // 0, which blocks alarm recording.
    const double sigma = shown.natural == 1 ? shown.data_stdev : shown.natural == 0 ? shown.rule_stdev : 0.0;
    // Alarms are recorded only for a real run span with a σ above 1e−6. Every call in this file
    // passes 0 and records nothing.
    if (firstRun > 0 && sigma > 1e-6) record_ooc_alarms(shown, firstRun, lastRun);
    if (window_open()) {
        for (int g : {SPC_CHART, SPC_HISTOGRAM}) {
            SetCtrlAttribute(spc_panel, g, ATTR_PLOT_BGCOLOR, kWhite);
            DeleteGraphPlot(spc_panel, g, -1, VAL_DELAYED_DRAW);
            SetCtrlAttribute(spc_panel, g, ATTR_REFRESH_GRAPH, 0);
        }
        std::vector<double> xs(static_cast<std::size_t>(n));
        // Point i is drawn at x = −i, so the newest point sits at the right edge.
        for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = -i;
        plot_limit_lines();
        // The breaker count restarts here because it must match only the points just drawn.
        rule_breakers = 0;
        spc_data_plot = PlotXY(spc_panel, SPC_CHART, xs.data(), shown.values.data(), n, VAL_DOUBLE, VAL_DOUBLE,
                               VAL_CONNECTED_POINTS, VAL_SOLID_CIRCLE, VAL_SOLID, 1, kBlack);
        const std::vector<std::uint16_t> broken = broken_rule_masks(rule_series(shown), shown.rules);
        for (int i = 0; i < n; ++i) {
            // Points beyond the mask vector are treated as breaking no rule.
            if (i >= static_cast<int>(broken.size()) || broken[static_cast<std::size_t>(i)] == 0) continue;
            PlotPoint(spc_panel, SPC_CHART, -i, shown.values[static_cast<std::size_t>(i)], VAL_SMALL_SOLID_SQUARE,
                      kWhite);
            ++rule_breakers;
        }
        double low = shown.plot_low[PLOT_WITH_BOTH], high = shown.plot_high[PLOT_WITH_BOTH];
        scale_spc_axes(-n, 0, &low, &high, spc_panel, SPC_CHART);
        std::vector<double> centres;
        std::vector<int> counts;
        int bins = 0;
        // The histogram's bins cover the same value span as the chart's axis, taken from
        // PLOT_WITH_BOTH.
        GenerateHistogram(shown.values.data(), n, low, high, centres, &bins, counts);
        int largest = 0;
        for (int c : counts) largest = std::max(largest, c);
        if (bins > 0)
            PlotXY(spc_panel, SPC_HISTOGRAM, counts.data(), centres.data(), bins, VAL_INTEGER, VAL_DOUBLE,
                   VAL_HORIZONTAL_BAR, VAL_NO_POINT, VAL_SOLID, 1, kBlack);
        // The count axis is at least 1 so an empty histogram still has a valid range, and the
        // value axis matches the chart's scale.
        SetAxisRange(spc_panel, SPC_HISTOGRAM, VAL_MANUAL, 0.0, std::max(largest, 1), VAL_MANUAL, low, high);
        // Resets the read-out to the newest point and the two limit toggles to 0, which
        // toggle_limits reads as "lines shown".
        SetCtrlVal(spc_panel, SPC_POINT, 0);
        SetCtrlVal(spc_panel, SPC_NATURAL, 0);
        SetCtrlVal(spc_panel, SPC_SPEC, 0);
        const Capability c = chart_capability(shown.rule_mean, shown.rule_stdev, shown.data_mean, shown.data_stdev);
        SetCtrlVal(spc_panel, SPC_CP, vsys::strprintf("Cp = %.3f", c.cp));
        SetCtrlVal(spc_panel, SPC_CPK, vsys::strprintf("Cpk = %.3f", c.cpk));
        SetCtrlVal(spc_panel, SPC_DEFECTS, vsys::strprintf("Defects = %d PPM (Assuming Normal Dist.)", c.defects));
        // The cursor's read-outs below may not be written (no point to show): these figures get their room here.
        fit_written_texts(spc_panel);
    }
    if (window_open()) {
        for (int g : {SPC_CHART, SPC_HISTOGRAM}) SetCtrlAttribute(spc_panel, g, ATTR_REFRESH_GRAPH, 1);
        SetCtrlAttribute(spc_panel, SPC_CHART, ATTR_CTRL_MODE, VAL_HOT);
        // Places the cursor and fills the read-out for the point just reset to 0.
        move_cursor(-1, -1, EVENT_COMMIT, nullptr, 0, 0);
    }
}

// --- limit toggles and exclusion ---------------------------------------------------------------------------

namespace {
int toggle_limits(int panel, int event, bool natural_lines)
{
    // Acts on a commit, or on any direct call that passes panel −1.
    if (event != EVENT_COMMIT && panel != -1) return 0;
    if (!window_open()) return 0;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int hide_natural = 0, hide_spec = 0;
    GetCtrlVal(spc_panel, SPC_NATURAL, &hide_natural);
    GetCtrlVal(spc_panel, SPC_SPEC, &hide_spec);
    // The toggles store "hide", so a control value of 0 means the lines are visible.
    const int shown_natural = hide_natural == 0 ? 1 : 0, shown_spec = hide_spec == 0 ? 1 : 0;
    if (natural_lines)
        for (int plot : natural_plots) SetPlotAttribute(spc_panel, SPC_CHART, plot, ATTR_TRACE_VISIBLE, shown_natural);
    else
        for (int plot : rule_plots) SetPlotAttribute(spc_panel, SPC_CHART, plot, ATTR_TRACE_VISIBLE, shown_spec);
    // The axis range follows the visible line sets. For example, natural lines shown and rule
    // lines hidden selects range PLOT_WITH_NATURAL.
    const int range = shown_natural * PLOT_WITH_NATURAL + shown_spec * PLOT_WITH_RULE;
    double low = shown.plot_low[range], high = shown.plot_high[range];
    scale_spc_axes(-shown.points, 0, &low, &high, spc_panel, SPC_CHART);
    // The histogram's value axis is rescaled to the same span as the chart, and its count axis is
    // left unchanged.
    SetAxisRange(spc_panel, SPC_HISTOGRAM, VAL_NO_CHANGE, 0.0, 0.0, VAL_MANUAL, low, high);
    move_cursor(-1, -1, EVENT_COMMIT, nullptr, 0, 0);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 0;
}
}  // namespace

int toggle_natural(int panel, int, int event, void*, int, int) { return toggle_limits(panel, event, true); }
int toggle_spec(int panel, int, int event, void*, int, int) { return toggle_limits(panel, event, false); }

int exclude_defects(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int on = 0;
    GetCtrlVal(panel, control, &on);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    if (on) {
        // Needs at least two points left after exclusion. For example, 10 points with 9 breakers
        // leaves 1, so the request is refused and the box reset.
        if (shown.points - rule_breakers <= 1) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("", "Less than 2 good points.  Cannot exclude rule breakers \nfrom the mean and standard "
                             "deviation calculation.");
            SetCtrlVal(panel, control, 0);
            return 0;
        }
        if (rule_breakers == 0) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            MessagePopup("", "No defects to remove from this data set.");
            SetCtrlVal(panel, control, 0);
            return 0;
        }
    }
    // Switching on computes the statistics without breakers, and switching off computes them from
    // every point.
    recompute_statistics(!on);
    SetCtrlVal(panel, control, on ? 1 : 0);
    // Limits are recomputed from the new mean and σ before the redraw, which also recounts
    // rule_breakers.
    compute_chart_limits(shown, shown.data_mean, shown.data_stdev);
    display_capability(0, 0);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    MessagePopup("FYI", on ? "The mean and standard deviation have \nnow been calculated without rule breakers."
                           : "Rule breakers are now included in the \nmean and standard deviation calculations.");
    return 0;
}

// --- point read-out ------------------------------------------------------------------------------------------

int move_cursor(int panel, int control, int event, void*, int, int)
{
    (void)panel;
    (void)control;
    if (event != EVENT_COMMIT) return 0;
    if (!window_open()) return 1;
    const int n = points_shown();
    int p = 0;
    GetCtrlVal(spc_panel, SPC_POINT, &p);
    // SPC_POINT holds 0 or a negative offset from the newest point, and stepping wraps at both
    // ends. For example, with n = 20, p = 1 becomes −19 and p = −20 becomes 0.
    if (p > 0) p = 1 - n;
    if (p <= -n) p = 0;
    SetCtrlVal(spc_panel, SPC_POINT, p);
    // The wrapped value is written back first, so an empty chart still shows 0.
    if (n < 1) return 1;
    show_point_info(p);
    SetActiveGraphCursor(spc_panel, SPC_CHART, 1);
    SetCursorAttribute(spc_panel, SPC_CHART, 1, ATTR_CURSOR_MODE, VAL_SNAP_TO_POINT);
    // The cursor snaps to point −p, the same index the read-out uses.
    SetGraphCursor(spc_panel, SPC_CHART, 1, p, shown.values[static_cast<std::size_t>(-p)]);
    return 1;
}

void show_point_info(int position)
{
    const int i = -position;
    // The offset is checked against the values, runs and wafers held, so a short vector never gets
    // indexed.
    if (!window_open() || i < 0 || i >= points_shown() || i >= static_cast<int>(shown.runs.size()) ||
        i >= static_cast<int>(shown.wafers.size()))
        return;
    const int run = shown.runs[static_cast<std::size_t>(i)], wafer = shown.wafers[static_cast<std::size_t>(i)];
    SetCtrlVal(spc_panel, SPC_WAFER, vsys::strprintf("# %d", wafer));
    std::string rules;
    const RuleSeries series = rule_series(shown);
    for (int rule = 0; rule < kRuleCount; ++rule)
        if ((shown.rules >> rule & 1) && rule_holds(series, rule, i)) rules += rule_label(rule);
    ResetTextBox(spc_panel, SPC_RULES, rules.empty() ? "None" : rules.c_str());
    // The run is read into a record of its own: the current run and setup stay as they are.
    const RunRecord record = look_up_run(hdbc, run);
    // The run's stored time is used unless the wafer's trace file opens and its header has at
    // least one field, in which case the header time is shown.
    std::string time = record.time;
    if (vsys::FilePtr file = vsys::open_file(wafer_trace_path(vt_dir, run, wafer), "rb")) {
        if (auto header = read_trace_header(file.get()); header && header->fields >= 1) time = colon_time(header->time);
    }
    SetCtrlVal(spc_panel, SPC_TIME, time);
    SetCtrlVal(spc_panel, SPC_DATE, record.date);
    SetCtrlVal(spc_panel, SPC_VALUE, shown.values[static_cast<std::size_t>(i)]);
    SetCtrlVal(spc_panel, SPC_TRACE_ID, record.trace_id);
    SetCtrlVal(spc_panel, SPC_SYSTEM, record.system_id);
    ResetTextBox(spc_panel, SPC_RECIPE, record.recipe.c_str());
    ResetTextBox(spc_panel, SPC_COMMENT, record.comment.c_str());
    // The last of what a chart shown, recomputed or stepped through writes: a longer text than the layout was made
    // for gets its room now, not at the next Tile.
    fit_written_texts(spc_panel);
}

int snap_cursor(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT && event != EVENT_LEFT_DOUBLE_CLICK) return 0;
    if (!window_open()) return 0;
    core_seams().saveAllAndExport(0);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int plot = -1, index = -1;
    GetGraphCursorIndex(panel, control, 1, &plot, &index);
    // A cursor on any plot other than the data series, or an out-of-range index, falls back to the
    // newest point.
    const int i = plot == spc_data_plot && index >= 0 && index < points_shown() ? index : 0;
    // The offset is written negated so move_cursor can wrap it and fill the read-out.
    SetCtrlVal(spc_panel, SPC_POINT, -i);
    move_cursor(-1, -1, EVENT_COMMIT, nullptr, 0, 0);
    // A double click also offers playback of the point's wafer, provided the point has a run and a
    // wafer.
    if (event == EVENT_LEFT_DOUBLE_CLICK && i < static_cast<int>(shown.runs.size()) &&
        i < static_cast<int>(shown.wafers.size())) {
        const int run = shown.runs[static_cast<std::size_t>(i)], wafer = shown.wafers[static_cast<std::size_t>(i)];
        const RunRecord record = look_up_run(hdbc, run);
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        if (shown.type == METRIC_ENDPOINT) {
            MessagePopup("", "This feature has not been implemented yet for plasma clean data.");
            return 1;
        }
        const std::string question =
            vsys::strprintf("Do you want to view the strip chart for %s trigger %i?", record.trace_id.c_str(), wafer);
        if (!ConfirmPopup("Strip Chart Playback", question.c_str())) return 1;
        // A playback replaces the current process and run: not while acquisition records with them.
        if (acquisition_running()) {
            MessagePopup("Strip Chart Playback", "Stored wafers cannot be played back while acquisition runs.");
            return 1;
        }
        // A failure here has already been reported, so this returns quietly.
        if (!switch_to_process_of(record.recipe, shown.type)) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            return 1;
        }
        if (sc_handle > 0) spc_sc_toggle(handle_menu, MENUBAR_WINDOW_STRIP_CHART, nullptr, 0);
        const SpcSeams& seams = spc_seams();
        // Pedestal charts select the run and wafer one way, and every other type selects channels.
        if (shown.type == METRIC_PEDESTAL)
            seams.select_ok(run, wafer);
        else
            seams.select_channels(run, wafer);
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 1;
}

namespace {
// Another panel that binds put_com shows a run: its number and its comment box.
constexpr int kRunNumber = 3;
// Control ids on that other panel: the run number and the comment box.
constexpr int kRunComment = 9;
}  // namespace

int put_com(int panel, int control, int event, void*, int, int)
{
    (void)control;
    if (event != EVENT_COMMIT) return 0;
    char constant[64] = "";
    GetPanelAttribute(panel, ATTR_CONSTANT_NAME, constant);
    // The chart window is recognised by its panel constant name. Any other panel is read through
    // kRunNumber and kRunComment.
    const bool chart = std::strcmp(constant, "SPC") == 0;
    std::string comment;
    // An unreadable comment line is stored as "NA". Every comment is cut to 64 characters.
    if (GetTextBoxLine(panel, chart ? SPC_COMMENT : kRunComment, 0, &comment) < 0) comment = "NA";
    comment = vsys::cut_text(comment, 64);
    std::string sql;
    if (chart) {
        std::string trace;
        GetCtrlVal(panel, SPC_TRACE_ID, &trace);
        // Chart comments go to ENDP_DAT for endpoint charts and to VT_INFO otherwise, keyed by the
        // trace id shown in the read-out. Both texts go through sql_quote.
        sql = vsys::strprintf(shown.type == METRIC_ENDPOINT ? "UPDATE ENDP_DAT SET COMMENT = '%s' WHERE TRACE_ID = '%s'"
                                               : "UPDATE VT_INFO SET COMMENT = '%s' WHERE TRACE_ID = '%s'",
                              sql_quote(comment.c_str()).c_str(), sql_quote(trace.c_str()).c_str());
    } else {
        int run = 0;
        GetCtrlVal(panel, kRunNumber, &run);
        sql = vsys::strprintf("UPDATE VT_INFO SET COMMENT = '%s' WHERE RUN_NUM = %i", sql_quote(comment.c_str()).c_str(),
                              run);
    }
    if (DBImmediateSQL(hdbc, sql.c_str()) != 0) ShowError();
    return 0;
}

// --- closing -------------------------------------------------------------------------------------------------

void get_rule_n_popup_text(int panel, char* trees, char* popupText)
{
    // Acts only on values below 1, which is why discard_chart passes the negated window handle.
    if (panel >= 1) return;
    const CatalogueRow row = read_catalogue_row(shown);
    // Copies are bounded by the catalogue row's field sizes, so each destination must be at least
    // that large.
    std::snprintf(trees, sizeof row.trees, "%s", row.trees);
    std::snprintf(popupText, sizeof row.text, "%s", row.text);
}

int discard_chart(int panel, int control, int event, void*, int, int)
{
    (void)control;
    if (event != EVENT_COMMIT) return 0;
    // The window's own record names the chart and its process: a test or a process change since it opened
    // does not move the row that is written.
    const ChartRecord& chart = shown;
    CatalogueRow row = read_catalogue_row(chart);
    // The negated handle passes the guard in get_rule_n_popup_text. For example, spc_panel 7 is
    // passed as −7.
    get_rule_n_popup_text(-(spc_panel > 0 ? spc_panel : panel), row.trees, row.text);
    right_text_trim(row.trees);
    right_text_trim(row.text);
    // Only outside a comparison is the catalogue row written back.
    if (compare_panel < 0) {
        // A point-count change counts only at 300 or more, while any change of rules or limits
        // counts. For example, row 500 with chart 200 changes nothing on points alone.
        const bool changed = (chart.points != row.points && chart.points >= 300) || chart.rules != row.rules ||
                             chart.natural != row.limits;
        if (changed) {
            GotoEditMode();
            row.points = chart.points;
            row.rules = chart.rules;
            row.limits = chart.natural;
            // Writing the row clears its halt flag.
            row.halt = 0;
            write_catalogue_row(chart, row);
            if (chart.type != METRIC_ENDPOINT && sc_handle > 0) {
                SetMenuBarAttribute(handle_menu, MENUBAR_WINDOW_SPC_CHART, ATTR_DIMMED, 1);
                spc_sc_toggle(handle_menu, MENUBAR_WINDOW_STRIP_CHART, nullptr, 0);
            }
        }
    }
    if (list_panel > 0) error_popup(-1, 0, -10, nullptr, 0, 0);
    // Beside a comparison the batches are the comparison's and stay with it.
    if (compare_panel <= 0) shown_batches.clear();
    shown.release_series();
    por_values.clear();
    discard_window(MENUBAR_WINDOW_SPC_CHART);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    return 0;
}

