// The setup a trace is tested under, taken from the setup globals at the start of a test.
#include "testing/trace_setup.h"

#include <cmath>

#include "core/config_store.h"
#include "core/run_table.h"

void TraceSetup::derive_tables()
{
    int rank = 0;
    for (int c = 1; c <= 32; ++c) {
        // Ranks the enabled channels in order. For example, enabled channels 1, 3 and 4 get trace
        // numbers 1, 2 and 3, and a disabled channel gets 0.
        trace_number[c] = enabled(c) ? ++rank : 0;
        // A channel is tested for steps only if it is within `channels`, of step kind, enabled,
        // and has at least one step and a set-point channel.
        step_flag[c] = c <= channels && channel_type[c] == KIND_STEP && enabled(c) && steps_per_process[c] >= 1 &&
                       step_set_channel[c] >= 1;
    }
}

TraceSetup setup_from_globals()
{
    TraceSetup s;
    s.channels = channels;
    s.status_bits = VantrelChannelStatusBits;
    s.saved_channels = saved_channels;
    s.sample_rate = sample_rate;
    s.sample_rate_index = sample_rate_index;
    // Any other ADC setting uses table 0, so the conversion tables are indexed only at 0 or 1.
    int bits = (ADCBits == 0 || ADCBits == 1) ? ADCBits : 0;
    s.volts_per_count = BinaryToVoltage[bits];
    s.counts_per_volt = VoltageToBinary[bits];
    // Slot 0 is copied too, so the arrays match the globals index for index.
    for (int c = 0; c <= 32; ++c) {
        s.channel_type[c] = channel_type[c];
        s.slope[c] = channel_slope[c];
        s.inter[c] = channel_inter[c];
        s.steps_per_process[c] = steps_per_process[c];
        s.step_set_channel[c] = step_set_channel[c];
    }
    s.trigger = trigger;
    s.trig_type = trig_type;
    s.trig_ch = trig_ch;
    s.trig_2_ch = trig_2_ch;
    s.trig_log = trig_log;
    s.trig_2_log = trig_2_log;
    s.trig_val = trig_val;
    s.trig_2_val = trig_2_val;
    s.delay = delay;
    s.timer_status_bit = timer_status_bit;
    s.timer_start_logic_bit = timer_start_logic_bit;
    s.timer_end_logic_bit = timer_end_logic_bit;
    for (int t = 0; t <= 16; ++t) {
        s.timer_start_channel[t] = timer_start_channel[t];
        s.timer_end_channel[t] = timer_end_channel[t];
        s.timer_start_val[t] = timer_start_val[t];
        s.timer_end_val[t] = timer_end_val[t];
        s.timer_start_gun[t] = timer_start_gun[t];
        s.timer_end_gun[t] = timer_end_gun[t];
    }
    // Runs last because it reads the channel kinds, steps and status bits copied above.
    s.derive_tables();
    return s;
}

// Converts an engineering level to raw counts. For example, level 2.5, intercept 0.5, slope 2 and
// 1000 counts per volt give 1000. The result is truncated toward zero and clamped to [low, high].
// A zero slope or a non-finite result gives nullopt.
std::optional<long long> level_to_counts(double level, double intercept, double slope, double counts_per_volt,
                                         long long low, long long high)
{
    if (slope == 0.0) return std::nullopt;
    double counts = (level - intercept) / slope * counts_per_volt;
    if (!std::isfinite(counts)) return std::nullopt;
    counts = std::trunc(counts);
    if (counts < static_cast<double>(low)) return low;
    if (counts > static_cast<double>(high)) return high;
    return static_cast<long long>(counts);
}
