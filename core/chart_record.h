// One chart as a value: which metric of which process, the settings it is shown and judged with, and its series.
#pragma once

#include <vector>

// Whoever works on a chart holds its own record: the chart window and each of its dialogs, the comparison, the
// slideshow and the real-time check. Nothing one of them does to its record changes another's.
// Operations of the chart catalogue (chart_preferences).
enum : int { CHART_DELETE = 5, CHART_READ = 6, CHART_WRITE = 7 };
// The value range a chart shows: its points, widened by the natural limits, the rule limits or both.
enum PlotRange : int { PLOT_POINTS = 0, PLOT_WITH_NATURAL = 1, PLOT_WITH_RULE = 2, PLOT_WITH_BOTH = 3, PLOT_RANGES = 4 };
// Operations of a process's control-limit table (step_specs).
enum : short { LIMITS_READ = 6, LIMITS_WRITE = 7 };

// The type field of a chart code, stored as the catalogue's CHART_TYPE and the TYPE of the limit and alarm tables.
// A channel's statistics (STAT_*) take the channel's kind as their type: KIND_PLAIN or a thermocouple kind.
enum : short {
    METRIC_STEP = 1,          // a step's results, STEP_*
    METRIC_SIGMA_VECTOR = 4,  // sub-type 0
    METRIC_TIMER = 5,         // sub-type 0; the channel field holds the timer
    METRIC_ENDPOINT = 17,     // ENDPOINT_*; not a channel's
    METRIC_PEDESTAL = 18,     // STAT_*; the channel field holds the pedestal
};
// Sub-types of a channel's (or a pedestal's) statistics.
enum : short { STAT_MEAN = 1, STAT_STDEV = 2, STAT_MINIMUM = 3, STAT_MAXIMUM = 4 };
// Sub-types of a step: its results, and its set-point, which has limits but no chart.
enum : short {
    STEP_OVERSHOOT_AREA = 0,
    STEP_UNDERSHOOT_AREA = 1,
    STEP_STABILITY_TIME = 2,
    STEP_DECAY_CONSTANT = 3,
    STEP_SET_POINT = 4,
    STEP_UNDERSHOOT_MINIMUM = 5,
    STEP_OVERSHOOT_MAXIMUM = 6,
};
// The charted results of a step, in the order they are listed, checked and summarised.
inline constexpr short kStepResults[] = {STEP_OVERSHOOT_AREA, STEP_UNDERSHOOT_AREA,    STEP_STABILITY_TIME,
                                         STEP_DECAY_CONSTANT, STEP_UNDERSHOOT_MINIMUM, STEP_OVERSHOOT_MAXIMUM};
// Sub-types of the endpoint charts.
enum : short { ENDPOINT_TIME = 0, ENDPOINT_CLEAN_TIME = 1, ENDPOINT_MAX_PARTICLES = 2 };
// The channel field of an endpoint chart's code, past every channel.
enum : short { ENDPOINT_CHANNEL = 17 };

struct ChartRecord {
    // The process whose catalogue and limit tables hold the chart.
    int process = 0;
    // The four fields of the chart code.
    short channel = 0;
    short type = 0;
    short subtype = 0;
    short step = 0;
    // Points asked for, then the number loaded.
    int points = 0;
    // The 13-bit run-rule mask.
    int rules = 0;
    // 1 natural 3-sigma limits, 0 specification limits.
    short natural = 1;

    // The loaded series, newest point first, with the run and wafer of each point.
    std::vector<double> values;
    std::vector<int> runs, wafers;
    // Mean and sample standard deviation of the points; centre line and sigma of the run rules.
    double data_mean = 0.0, data_stdev = 0.0;
    double rule_mean = 0.0, rule_stdev = 0.0;
    // Value ranges the chart must show, indexed by PlotRange.
    double plot_low[PLOT_RANGES] = {0.0, 0.0, 0.0, 0.0};
    double plot_high[PLOT_RANGES] = {0.0, 0.0, 0.0, 0.0};

    void release_series()
    {
        values.clear();
        values.shrink_to_fit();
        runs.clear();
        runs.shrink_to_fit();
        wafers.clear();
        wafers.shrink_to_fit();
        points = 0;
    }
};

// The chart of one metric of a process, before its settings are read and its series loaded.
inline ChartRecord chart_of(int process, int channel, int type, int subtype, int step)
{
    ChartRecord c;
    c.process = process;
    c.channel = static_cast<short>(channel);
    c.type = static_cast<short>(type);
    c.subtype = static_cast<short>(subtype);
    c.step = static_cast<short>(step);
    return c;
}

// Same metric of the same process.
inline bool same_chart(const ChartRecord& a, const ChartRecord& b)
{
    return a.process == b.process && a.channel == b.channel && a.type == b.type && a.subtype == b.subtype &&
           a.step == b.step;
}
