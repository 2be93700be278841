// The test summary: every activated chart of the current process checked against its limits over the chosen traces.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "core/batch_selection.h"
#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/run_lookup.h"
#include "core/text_utils.h"
#include "panels/s_chart.h"
#include "panels/sc_sel.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/sys/launch.h"
#include "platform/ui/userint.h"
#include "playback/playback.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_data.h"
#include "spc/chart_titles.h"
#include "spc/limit_table.h"

namespace {

constexpr const char* kSummaryName = "VantrelSummary.txt";

// The stored current process; when CONFIG cannot be read, the one last read (or the one in use before any).
int current_process()
{
    const StoredProcess p = stored_process();
    return p.number >= 0 ? p.number : recipe_num;
}

int toggle_on()
{
    int on = 0;
    if (sc_handle > 0) GetCtrlVal(sc_handle, SCHART_PLAY, &on);
    return on;
}

void message(const char* text)
{
    if (sc_handle > 0) SetCtrlVal(sc_handle, SCHART_PLAY_INFO, text);
}

// The process setup the summary walks, taken once: reading runs on the way changes none of it.
struct SetupSnapshot {
    int process = 0;
    int channels = 0;
    std::uint32_t mask = 0;
    signed char kind[33] = {};
    int steps[33] = {};
    std::uint32_t timers = 0;
};

// Nothing when the process's setup could not be read (told): the setup in force is another process's.
std::optional<SetupSnapshot> take_snapshot()
{
    if (!switch_to_process(current_process())) return std::nullopt;
    SetupSnapshot s;
    s.process = recipe_num;
    // The count is capped at 32 so every channel loop over the snapshot stays inside its 33-entry
    // arrays, which are indexed from 1.
    s.channels = std::min<int>(channels, 32);
    s.mask = VantrelChannelStatusBits;
    s.timers = static_cast<std::uint32_t>(timer_status_bit);
    for (int ch = 1; ch <= 32; ++ch) {
        s.kind[ch] = channel_type[ch];
        // As the setup was just read whole: a second read could fail where this one did not, and leave the
        // channel's steps out of the summary.
        if (channel_type[ch] == KIND_STEP && (s.mask & (1u << (ch - 1)))) s.steps[ch] = steps_per_process[ch];
    }
    return s;
}

}  // namespace

// Gathers every value of the chart from each checked list item and counts values above the upper
// limit or below the lower limit. It appends a PASS or FAIL line and the statistics to `out`, and
// returns the violation count, which is 1 when no data was found.
int SummarizeParameter(const ChartRecord& chart, int panel, int list, std::string& out, char listTraces)
{
    ProcessSystemEvents();
    std::vector<double> values;
    int violations = 0;
    double limits[3] = {0, 0, 0};
    int count = 0;
    GetNumListItems(panel, list, &count);
    if (listTraces) out += "\nSelected Traces:\n";
    // The limits are read again for each checked item, after `recipe_num` is set to the chart's
    // process. An item whose limits cannot be read adds nothing.
    for (int i = 0; i < count; ++i) {
        int checked = 0;
        IsListItemChecked(panel, list, i, &checked);
        if (!checked) continue;
        // The chart's own process, read once for the whole summary: CONFIG is not read again for each run.
        recipe_num = chart.process;
        if (step_specs(LIMITS_READ, chart.type, chart.subtype, chart.channel, chart.step, limits) == 0) continue;
        int run = 0;
        std::string label;
        GetValueFromIndex(panel, list, i, &run);
        GetLabelFromIndex(panel, list, i, &label);
        if (run <= 0) continue;
        // A label beginning with '+' stands for the whole trace. Any other label names one wafer,
        // taken from the label.
        const bool one_wafer = label.empty() || label[0] != '+';
        int wafer = 0;
        try {
            // Each trace is loaded under batches of its own: one trace id, and one wafer when the item is one.
            BatchSelection batches;
            if (one_wafer) {
                wafer = wafer_of_label(label);
                batches.wafers.push_back({wafer, 0});
            }
            // A local record: the current run and its settings stay as they are.
            std::string trace = look_up_run(hdbc, run).trace_id;
            while (!trace.empty() && trace.back() == ' ') trace.pop_back();
            // The trace id is trimmed of trailing spaces and cut to 32 characters before it
            // selects the lot.
            batches.lots.push_back(trace.substr(0, 32));
            ChartRecord loaded = chart;
            // 1000 is the point count handed to `load_data`. Afterwards `n` is the smaller of the
            // reported points and the vector's size, so the loop never reads past the values.
            loaded.points = 1000;
            load_data(loaded, batches, 0);
            if (listTraces) {
                if (one_wafer)
                    out += vsys::strprintf("%s, Trigger# %d\n", trace.c_str(), wafer);
                else
                    out += vsys::strprintf("%s\n", trace.c_str());
            }
            const int n = std::min<int>(loaded.points, static_cast<int>(loaded.values.size()));
            for (int j = 0; j < n; ++j) {
                const double x = loaded.values[static_cast<std::size_t>(j)];
                values.push_back(x);
                // Each limit is tested on its own. With a lower limit of 1 and an upper limit of
                // 5, the value 6 adds one violation and 3 adds none.
                if (x > limits[2]) ++violations;
                if (x < limits[0]) ++violations;
            }
        } catch (const std::bad_alloc&) {
            EXIT_NOW("NULL pointer returned");
            return 1;
        }
    }
    char title[256] = "";
    // Only chart types up to 22 get a title. Any other type keeps an empty title, which is still
    // padded to 64 characters.
    if (chart.type <= 22) form_chart_title(title, chart.channel, chart.type, chart.subtype, chart.step);
    right_text_fill(title, 64);
    const int n = static_cast<int>(values.size());
    // FAIL is written when there is no data at all or when any value passed a limit.
    out += vsys::strprintf(n < 1 || violations > 0 ? "\n%sFAIL!!!\n" : "\n%sPASS!\n", title);
    if (n >= 2) {
        double sum = 0;
        for (double x : values) sum += x;
        const double mean = sum / n;
        double squares = 0;
        for (double x : values) squares += (x - mean) * (x - mean);
        // This is the sample variance, divided by n-1. For the values 1, 2 and 3: mean 2, squares
        // 2, variance 1, standard deviation 1.
        const double variance = squares / (n - 1);
        const double stdev = variance > 0 ? std::sqrt(variance) : 0.0;
        out += vsys::strprintf("%d data points\n%d violations\n", n, violations);
        out += vsys::strprintf("Mean    = %lf\nStd Dev = %lf\n", mean, stdev);
    } else if (n == 1) {
        out += vsys::strprintf("%d data points\n%d violations\n", n, violations);
    } else {
        out += "No data found!\n";
        // Missing data counts as one violation, so it shows in the total that `Summarize` reports.
        violations = 1;
    }
    return violations;
}

int Summarize(int panel, int)
{
    // Without the strip chart panel this reads 0, so every loop below is skipped and the file says
    // that no chart is activated.
    int go_on = toggle_on();
    const std::string path = vsys::path_join(vt_dir, kSummaryName);
    // Nothing is written to the path until the commit further down. A commit that fails gives the
    // same popup as an open that fails.
    vsys::AtomicFile file(path);
    const char* cannot = "Cannot open 'VantrelSummary.txt'.  Please make sure no other programs have this file open "
                         "and try again.";
    if (!file.is_open()) return MessagePopup("Test Summary Error", cannot);
    const std::optional<SetupSnapshot> snapshot = take_snapshot();
    // Nothing has been shown or written yet, so returning here leaves the panel open and the file
    // untouched.
    if (!snapshot) return 0;
    const SetupSnapshot& setup = *snapshot;
    HidePanel(panel);
    if (sc_handle > 0) SetCtrlAttribute(sc_handle, SCHART_PLAY_INFO, ATTR_VISIBLE, 1);
    message("Please wait while the data is retrieved...");
    std::string out = "Vantrel Test Results\n";
    int summarised = 0, total = 0;
    // Reads the chart record for `recipe_num`, and goes on only when its preferences can be read.
    // Only the first summarised chart lists the selected traces, so the list appears once in the
    // output. The toggle is read again after each chart, so turning it off stops the walk between
    // charts.
    auto examine = [&](int channel, int type, int subtype, int index, const char* group) {
        ChartRecord chart = chart_of(recipe_num, channel, type, subtype, index);
        if (chart_preferences(CHART_READ, &chart.channel, &chart.type, &chart.subtype, &chart.step, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr) == 0)
            return;
        message(group);
        // `total` adds up the violations of every chart, including the 1 given for a chart with no
        // data.
        total += SummarizeParameter(chart, panel, SC_SEL_RUNS, out, summarised == 0 ? 1 : 0);
        ++summarised;
        go_on = toggle_on();
    };
    auto enabled = [&](int ch) { return (setup.mask & (1u << (ch - 1))) != 0; };
    // `SummarizeParameter` sets `recipe_num` to each chart's process, so it is reset before every
    // group of charts.
    recipe_num = setup.process;
    for (int ch = 1; ch <= setup.channels && go_on; ++ch) {
        const int kind = setup.kind[ch];
        if (!enabled(ch) || !(kind == KIND_PLAIN || (kind >= KIND_TC && kind <= KIND_LAST))) continue;
        // Plain channels and channel kinds from KIND_TC to KIND_LAST get one chart for each
        // statistic, from STAT_MEAN to STAT_MAXIMUM.
        for (int sub = STAT_MEAN; sub <= STAT_MAXIMUM && go_on; ++sub) examine(ch, kind, sub, 0, "Summarizing mean, stdev, max, min...");
    }
    recipe_num = setup.process;
    for (int ch = 1; ch <= setup.channels && go_on; ++ch) {
        if (!enabled(ch) || setup.kind[ch] != KIND_STEP) continue;
        // The step counts come from the snapshot and are zero for any channel that is not a step
        // channel, so other channels examine no steps.
        for (int k = 1; k <= setup.steps[ch] && go_on; ++k)
            for (int sub : kStepResults) {
                if (!go_on) break;
                examine(ch, METRIC_STEP, sub, k, "Summarizing step channels...");
            }
    }
    recipe_num = setup.process;
    for (int ch = 1; ch <= setup.channels && go_on; ++ch) {
        if (!enabled(ch)) continue;
        double limits[3] = {0, 0, 0};
        step_specs(LIMITS_READ, METRIC_SIGMA_VECTOR, 0, static_cast<short>(ch), 0, limits);
        // A sigma-vector chart is examined only when its upper limit is above 0.000001. A limit
        // that cannot be read stays 0 and skips the channel.
        if (limits[2] > 0.000001) examine(ch, METRIC_SIGMA_VECTOR, 0, 0, "Summarizing sigma vectors...");
    }
    recipe_num = setup.process;
    // Timers 1 to 16 are examined as bits 0 to 15 of the snapshot's timer mask.
    for (int t = 1; t <= 16 && go_on; ++t)
        if (setup.timers & (1u << (t - 1))) examine(t, METRIC_TIMER, 0, 0, "Summarizing timers...");
    if (summarised == 0)
        out += "\nNo SPC Charts have been activated.  Please activate at\nleast 1 chart (from 'List All' submenu of "
               "SPC Charts).\n";
    file.write(out);
    const vsys::Result written = file.commit();
    if (sc_handle > 0) SetCtrlAttribute(sc_handle, SCHART_PLAY_INFO, ATTR_VISIBLE, 0);
    if (!written.ok) return MessagePopup("Test Summary Error", cannot);
    // The count picks the wording: 0 gives "No violations found.", 1 the singular, and 3 gives "3
    // violations found."
    const std::string result = total == 0   ? std::string("No violations found.")
                               : total == 1 ? std::string("1 violation found.")
                                            : vsys::strprintf("%d violations found.", total);
    MessagePopup("Test Result Summary", result.c_str());
    // The summary file is opened for viewing only after it was written and the result was shown.
    vsys::launch_document(path);
    return 0;
}
