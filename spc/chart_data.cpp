// Loading an SPC chart's series and the figures computed from it: statistics, limits, histogram, capability, axes.
#include "spc/chart_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/channel_kinds.h"
#include "core/chart_record.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/text_utils.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "spc/limit_table.h"

namespace {

// Column of the OTHER_nn table for each statistic. Any other subtype gives null, so base_statement
// returns empty.
const char* other_column(int subtype)
{
    switch (subtype) {
    case STAT_MEAN: return "DATA_MEAN";
    case STAT_STDEV: return "DATA_STDEV";
    case STAT_MINIMUM: return "DATA_MIN";
    case STAT_MAXIMUM: return "DATA_MAX";
    default: return nullptr;
    }
}

// Column of the ONTIME_n table for each statistic; null for any other subtype.
const char* ontime_column(int subtype)
{
    switch (subtype) {
    case STAT_MEAN: return "MEAN";
    case STAT_STDEV: return "STDEV";
    case STAT_MINIMUM: return "MIN";
    case STAT_MAXIMUM: return "MAX";
    default: return nullptr;
    }
}

// Builds the SELECT of run, wafer and value for the chart's kind. Channel and step are padded to
// two digits, so channel 3, step 2, stability time reads S_TIME FROM STEP0302. An empty string
// means the chart has no series, which load_data reports as -1.
std::string base_statement(int type, int subtype, int channel, int step)
{
    switch (type) {
    case METRIC_STEP: {
        const char* table = "STEP";
        const char* column = nullptr;
        switch (subtype) {
        case STEP_OVERSHOOT_AREA: column = "OVER"; break;
        case STEP_UNDERSHOOT_AREA: column = "UNDER"; break;
        case STEP_STABILITY_TIME: column = "S_TIME"; break;
        case STEP_DECAY_CONSTANT: column = "DECAY"; break;
        // Undershoot minimum and overshoot maximum are read from the STPM table, not the STEP
        // table.
        case STEP_UNDERSHOOT_MINIMUM: table = "STPM", column = "SMIN"; break;
        case STEP_OVERSHOOT_MAXIMUM: table = "STPM", column = "SMAX"; break;
        default: return {};
        }
        return vsys::strprintf("SELECT RUN_NUM, WAFER, %s FROM %s%.2d%.2d, VT_INFO WHERE RUN = RUN_NUM", column, table,
                               channel, step);
    }
    case KIND_PLAIN:
    case KIND_TC:
    case KIND_TC_J:
    case KIND_TC_K: {
        const char* column = other_column(subtype);
        if (!column) return {};
        return vsys::strprintf("SELECT RUN_NUM, WAFER, %s FROM OTHER_%02d, VT_INFO WHERE RUN = RUN_NUM", column,
                               channel);
    }
    case METRIC_SIGMA_VECTOR: return vsys::strprintf("SELECT RUN_NUM, WAFER, AREA FROM AREA_%02d, VT_INFO WHERE RUN = RUN_NUM", channel);
    case METRIC_TIMER: return vsys::strprintf("SELECT RUN_NUM, WAFER, VALUE FROM TIMER_%02d, VT_INFO WHERE RUN = RUN_NUM", channel);
    case METRIC_ENDPOINT:
        // Endpoint data reads ENDP_DAT without joining VT_INFO, so its run column is RUN, and
        // load_statement adds no recipe filter for it.
        if (subtype == ENDPOINT_TIME) return "SELECT RUN, WAFER, EP_TIME FROM ENDP_DAT WHERE RUN > 0";
        if (subtype == ENDPOINT_CLEAN_TIME) return "SELECT RUN, WAFER, CLEAN_TIME FROM ENDP_DAT WHERE RUN > 0";
        return {};
    case METRIC_PEDESTAL: {
        const char* column = ontime_column(subtype);
        if (!column) return {};
        return vsys::strprintf("SELECT I.RUN_NUM, O.WAFER, O.%s FROM ONTIME_%1d O, VT_INFO I WHERE O.RUN = I.RUN_NUM",
                               column, channel);
    }
    default: return {};
    }
}

// Appends nothing for an empty list. Example: {"A","B"} after " AND TRACE_ID IN(" gives " AND
// TRACE_ID IN('A','B')".
void append_texts(std::string& sql, const char* head, const std::vector<std::string>& entries)
{
    if (entries.empty()) return;
    sql += head;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) sql += ",";
        sql += "'" + sql_quote(entries[i].c_str()) + "'";
    }
    sql += ")";
}

// Truncation toward zero of a quotient that may not fit an int; out-of-range and NaN give the bound.
long long trunc_ll(double v)
{
    // NaN gives 0; the ±9e18 clamp keeps the cast within long long.
    if (std::isnan(v)) return 0;
    if (v >= 9e18) return 9000000000000000000LL;
    if (v <= -9e18) return -9000000000000000000LL;
    return static_cast<long long>(std::trunc(v));
}

constexpr int kSteps[10] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// The first step 10, 20, ..., 100 times a power of ten that cuts the range into 3 to 10 divisions.
void step_search(double range, long long* divisions, int* exponent, double* step)
{
    // k starts at -1, so the first test is 10 × 10^0. Example: for range 250, step 10 gives 25
    // divisions and step 20 gives 12, then step 30 gives 8, which stops the search. After ten
    // steps fail, the exponent falls while d < 3 and rises otherwise, and it stays within ±9.
    int k = -1, e = 0;
    long long d = 0;
    while (!(d >= 3 && d <= 10) && e > -9 && e < 9) {
        ++k;
        if (k > 9) {
            k = 0;
            e += d < 3 ? -1 : 1;
        }
        d = trunc_ll(range / (kSteps[k] * ten_to_the(e)));
    }
    if (k < 0) k = 0;
    *divisions = d;
    *exponent = e;
    *step = kSteps[k] * ten_to_the(e);
}

// The normal table in ten-thousandths: area between 0 and z = k / 10. Kept as integers so a tail of
// 0.5 - 0.4998 is 200 parts per million, not the 199 a binary fraction would leave after truncation.
constexpr int kNormalArea[36] = {
    0,    398,  793,  1179, 1554, 1915, 2257, 2580, 2881, 3159, 3413, 3643,
    3849, 4032, 4192, 4332, 4452, 4554, 4641, 4713, 4772, 4821, 4861, 4893,
    4918, 4938, 4953, 4965, 4974, 4981, 4987, 4990, 4993, 4995, 4997, 4998,
};

// z10 is z times ten, truncated to an index into the table. A negative z (the mean beyond the
// limit) gives the whole half, 500000. Beyond 3.5 sigma the result is 0. Example: z = 3.0 gives
// index 30, so 100 × (5000 − 4987) = 1300 ppm.
int tail_ppm(double z10)
{
    if (std::isnan(z10)) return 0;
    double k = std::trunc(z10);
    if (k < 0) return 500000;
    if (k > 35) return 0;
    return 100 * (5000 - kNormalArea[static_cast<int>(k)]);
}

}  // namespace

// Wafer conditions are OR-ed together, each using <, > or = by the sign of its logic. Example:
// (−1, 5) and (0, 9) give " AND (WAFER < 5 OR WAFER = 9)". The other lists are AND-ed in.
std::string load_statement(const ChartRecord& chart, const BatchSelection& selection, int run_limit)
{
    std::string sql = base_statement(chart.type, chart.subtype, chart.channel, chart.step);
    if (sql.empty()) return sql;
    const bool endpoint = chart.type == METRIC_ENDPOINT;
    // A positive run_limit caps the run number; endpoint data names its column RUN.
    if (run_limit > 0) sql += vsys::strprintf(endpoint ? " AND RUN <= %i" : " AND RUN_NUM <= %i", run_limit);
    if (!selection.wafers.empty()) {
        sql += " AND (";
        for (std::size_t i = 0; i < selection.wafers.size(); ++i) {
            const WaferCondition& c = selection.wafers[i];
            sql += vsys::strprintf("%sWAFER %s %i", i ? " OR " : "", c.logic < 0 ? "<" : c.logic > 0 ? ">" : "=",
                                   c.number);
        }
        sql += ")";
    }
    append_texts(sql, " AND TRACE_ID IN(", selection.lots);
    if (!endpoint) append_texts(sql, " AND RECIPE IN(", selection.recipes);
    append_texts(sql, " AND SYSTEM_ID IN(", selection.systems);
    // The result table's own run and wafer (equal to the run table's by the join): the engine reads that
    // table in this order and stops after the points asked for, instead of sorting every run.
    sql += " ORDER BY RUN DESC, WAFER DESC";
    return sql;
}

void series_statistics(const double* values, int n, double* mean, double* stdev)
{
    *mean = 0.0;
    *stdev = 0.0;
    if (n < 1) return;
    double sum = 0.0, lo = values[0], hi = values[0];
    for (int i = 0; i < n; ++i) {
        sum += values[i];
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    // Equal values are their own mean exactly, so no run rule sees them off the centre line.
    if (lo == hi) {
        *mean = lo;
        return;
    }
    // Only reached with at least two distinct values, so n is at least 2 here.
    const double m = sum / n;
    *mean = m;
    if (n < 2) return;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) squares += (values[i] - m) * (values[i] - m);
    // Sample variance with n − 1. Example: {1, 3} has mean 2, squares 2, variance 2 and stdev ≈
    // 1.414.
    const double variance = squares / (n - 1);
    *stdev = variance > 0.0 ? std::sqrt(variance) : 0.0;
}

int load_data(ChartRecord& chart, const BatchSelection& selection, int run_limit)
{
    // The requested count is taken first, and the series is emptied before any reading starts.
    const int wanted = chart.points;
    chart.release_series();
    if (wanted < 1) {
        MessagePopup("Data Load Error", "Zero points requested.");
        return 0;
    }
    // Opposite extremes, so the first value loaded replaces both bounds.
    chart.plot_low[PLOT_POINTS] = 1e11;
    chart.plot_high[PLOT_POINTS] = -1e11;
    chart.data_mean = 0.0;
    chart.data_stdev = 0.0;
    const std::string sql = load_statement(chart, selection, run_limit);
    if (sql.empty()) return -1;
    int n = 0;
    {
        DbStatement st(hdbc, sql);
        // A chart whose table is missing has no data; one whose tables cannot be read says which.
        if (!st.ok() && DBError() != DB_NO_SUCH_TABLE) {
            ShowError();
            chart.release_series();
            return -2;
        }
        if (st.ok()) {
            int run = 0, wafer = 0;
            double value = 0.0;
            long status[3] = {};
            if (DBBindColInt(st.handle(), 1, &run, &status[0]) != 0) ShowError();
            if (DBBindColInt(st.handle(), 2, &wafer, &status[1]) != 0) ShowError();
            if (DBBindColDouble(st.handle(), 3, &value, &status[2]) != 0) ShowError();
            // The reservation is capped at 100000, whatever the number of points asked for.
            chart.values.reserve(static_cast<std::size_t>(std::min(wanted, 100000)));
            int fetched = 0;
            // n counts only the values kept, so skipped rows do not use up the count. Rows come
            // newest first, so the chart holds the newest points wanted.
            while (n < wanted && (fetched = DBFetchNext(st.handle())) == 0) {
                if (status[2] == -2 || !std::isfinite(value)) continue;  // an empty value is no point
                chart.values.push_back(value);
                chart.plot_low[PLOT_POINTS] = std::min(chart.plot_low[PLOT_POINTS], value);
                chart.plot_high[PLOT_POINTS] = std::max(chart.plot_high[PLOT_POINTS], value);
                chart.runs.push_back(run);
                chart.wafers.push_back(wafer);
                ++n;
            }
            // A read that failed part way is no shorter chart.
            if (fetched < 0) {
                ShowError();
                chart.release_series();
                return -2;
            }
        }
    }
    if (n == 0) {
        chart.release_series();
        return 0;
    }
    // The chart keeps the number actually loaded, which may be fewer than were asked for.
    chart.points = n;
    series_statistics(chart.values.data(), n, &chart.data_mean, &chart.data_stdev);
    compute_chart_limits(chart, chart.data_mean, chart.data_stdev);
    chart.values.shrink_to_fit();
    return n;
}

// With natural == 0 the rule limits come from the process's specification: the mean is midway
// between low and high, and the stdev is a sixth of the width, so ±3σ spans the limits. Example:
// limits 10 and 16 give mean 13 and stdev 1. A sigma vector uses only the upper limit, giving 0 to
// limits[2].
void compute_chart_limits(ChartRecord& chart, double mean, double stdev)
{
    if (chart.natural == 0) {
        double limits[3] = {0.0, 0.0, 0.0};
        step_specs_of(chart.process, LIMITS_READ, chart.type, chart.subtype, chart.channel, chart.step, limits);
        if (chart.type == METRIC_SIGMA_VECTOR) {
            chart.rule_mean = limits[2] / 2;
            chart.rule_stdev = limits[2] / 6;
        } else {
            chart.rule_mean = (limits[0] + limits[2]) / 2;
            chart.rule_stdev = (limits[2] - limits[0]) / 6;
        }
    } else {
        chart.rule_mean = mean;
        chart.rule_stdev = stdev;
    }
    double* low = chart.plot_low;
    double* high = chart.plot_high;
    // Each range is widened from the points' own range, so it always contains every point.
    low[PLOT_WITH_NATURAL] = std::min(low[PLOT_POINTS], mean - 3 * stdev);
    high[PLOT_WITH_NATURAL] = std::max(high[PLOT_POINTS], mean + 3 * stdev);
    low[PLOT_WITH_RULE] = std::min(low[PLOT_POINTS], chart.rule_mean - 3 * chart.rule_stdev);
    high[PLOT_WITH_RULE] = std::max(high[PLOT_POINTS], chart.rule_mean + 3 * chart.rule_stdev);
    low[PLOT_WITH_BOTH] = std::min(low[PLOT_WITH_NATURAL], low[PLOT_WITH_RULE]);
    high[PLOT_WITH_BOTH] = std::max(high[PLOT_WITH_NATURAL], high[PLOT_WITH_RULE]);
}

void GenerateHistogram(const double* values, int count, double minimum, double maximum, std::vector<double>& centres,
                       int* bins, std::vector<int>& counts)
{
    centres.clear();
    counts.clear();
    *bins = 0;
    if (count < 1 || !values) return;
    // Sturges' rule: 100 values give trunc(3.3 × 2 + 1) = 7 bins.
    int n = static_cast<int>(std::trunc(3.3 * std::log10(static_cast<double>(count)) + 1.0));
    const double width = (maximum - minimum) / n;
    // A width that is zero, negative or NaN falls back to a single bin.
    if (!(width > 0.0)) n = 1;
    try {
        centres.assign(static_cast<std::size_t>(n), 0.0);
        counts.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        // An allocation failure ends the program.
        EXIT_NOW("NULL pointer returned");
        return;
    }
    *bins = n;
    if (!(width > 0.0)) {
        centres[0] = minimum;
        for (int i = 0; i < count; ++i) counts[0] += values[i] == minimum ? 1 : 0;
        return;
    }
    for (int i = 0; i < n; ++i) centres[static_cast<std::size_t>(i)] = minimum + width / 2.0 + i * width;
    for (int i = 0; i < count; ++i) {
        const double index = std::trunc((values[i] - minimum) / width);
        if (index >= 0 && index <= n - 1) ++counts[static_cast<std::size_t>(index)];
    }
}

void ppm_defects(double upper, double lower, double mean, double sigma, int* result)
{
    *result = 0;
    // Degenerate limits or a near-zero sigma give 0 instead of dividing by it; otherwise the
    // result is the sum of the two tails.
    if (upper - lower < 1e-9 || sigma < 1e-9) return;
    *result = tail_ppm((upper - mean) / sigma * 10) + tail_ppm((mean - lower) / sigma * 10);
}

// Rule ±3 ruleStdev are the limits, so cp = ruleStdev / dataStdev is the limit width over six data
// sigma. Example: rule 13 ± 1 and data mean 13.5 with σ 0.5 give cp 2, upper (16 − 13.5) / 1.5 ≈
// 1.667, lower ≈ 2.333, so cpk ≈ 1.667, and defects 0 because both z exceed 3.5.
Capability chart_capability(double ruleMean, double ruleStdev, double dataMean, double dataStdev)
{
    Capability c;
    if (ruleStdev <= 0 || dataStdev <= 0) return c;
    c.cp = ruleStdev / dataStdev;
    const double upper = (ruleMean + 3 * ruleStdev - dataMean) / (3 * dataStdev);
    const double lower = (dataMean - (ruleMean - 3 * ruleStdev)) / (3 * dataStdev);
    c.cpk = std::min(upper, lower);
    ppm_defects(ruleMean + 3 * ruleStdev, ruleMean - 3 * ruleStdev, dataMean, dataStdev, &c.defects);
    return c;
}

// A span of 4 or less keeps the integers, one division each, and low == high is widened by one
// below. Otherwise: for 3..250 the step is 30, the start is trunc(3/30) × 30 = 0, and the end
// grows from 240 to 270 to reach 250, giving 9 divisions.
AxisPlan plan_x_axis(int low, int high)
{
    AxisPlan p;
    if (static_cast<long long>(high) - low <= 4) {
        if (low == high) --low;
        p.low = low;
        p.high = high;
        p.divisions = high - low;
        return p;
    }
    long long d = 0;
    int e = 0;
    double step = 10.0;
    step_search(static_cast<double>(high) - low, &d, &e, &step);
    double start = std::trunc(low / step) * step;
    // A negative low that is not on a step moves the start one step down, since truncation went
    // toward zero.
    if (low < 0 && start - low > 1e-6 * ten_to_the(e)) start -= step;
    const double lo = std::trunc(start);
    double end = lo + static_cast<double>(d) * step;
    while (end < high) end = lo + static_cast<double>(++d) * step;
    p.low = lo;
    p.high = std::trunc(end);
    p.divisions = static_cast<int>(d);
    return p;
}

AxisPlan plan_y_axis(double low, double high)
{
    AxisPlan p;
    // Non-finite bounds give a fixed 0..1 axis.
    if (!std::isfinite(low) || !std::isfinite(high)) {
        p.low = 0.0, p.high = 1.0, p.divisions = 1, p.precision = 0;
        return p;
    }
    // A range too narrow to divide widens to whole numbers; floor keeps negative values on the axis.
    if (high - low < 0.0001) {
        low = std::floor(low);
        high = std::floor(high) + 1;
    }
    long long d = 0;
    int e = 0;
    double step = 10.0;
    step_search(high - low, &d, &e, &step);
    double start = std::trunc(low / step) * step;
    if (low < 0 && start - low > 1e-6 * ten_to_the(e)) start -= step;
    // One extra division, plus a start moved one step lower when low is within a tenth of a step
    // of it, keeps points off the frame; the end likewise grows until it clears high by a tenth of
    // a step.
    ++d;
    if (low - start < step / 10) start -= step;
    p.low = start;
    double end = p.low + static_cast<double>(d) * step;
    while (end - high < step / 10 && e != -9 && e != 9) end = p.low + static_cast<double>(++d) * step;
    p.high = end;
    p.divisions = static_cast<int>(d);
    // A step of 10 × 10^e has −e − 1 decimals; for example e = −2 gives step 0.1 and 1 decimal.
    p.precision = e < 0 ? -e - 1 : 0;
    return p;
}

int scale_spc_axes(int xLow, int xHigh, double* yLow, double* yHigh, int panel, int graph)
{
    // The x axis is set first, then the y axis; the rounded y range is handed back to the caller.
    const AxisPlan x = plan_x_axis(xLow, xHigh);
    SetAxisRange(panel, graph, VAL_MANUAL, x.low, x.high, VAL_NO_CHANGE, 0.0, 0.0);
    SetCtrlAttribute(panel, graph, ATTR_XDIVISIONS, x.divisions);
    const AxisPlan y = plan_y_axis(*yLow, *yHigh);
    SetCtrlAttribute(panel, graph, ATTR_YPRECISION, y.precision);
    SetAxisRange(panel, graph, VAL_NO_CHANGE, 0.0, 0.0, VAL_MANUAL, y.low, y.high);
    SetCtrlAttribute(panel, graph, ATTR_YDIVISIONS, y.divisions);
    *yLow = y.low;
    *yHigh = y.high;
    return static_cast<int>(x.high - x.low);
}
