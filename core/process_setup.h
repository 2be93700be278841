// A process's setup groups (channels, triggers, timers, steps) as a value, loaded without touching the setup globals.
#pragma once

#include <cstdint>
#include <optional>

// The fields mirror the setup globals of config_store.h, with their start values; arrays are indexed from 1.
struct ProcessSetup {
    signed char channel_type[33] = {};
    double channel_slope[33] = {};
    double channel_inter[33] = {};
    std::uint32_t mask = 1;  // channels switched on
    std::uint8_t channels = 1;
    std::uint8_t saved_channels = 1;
    int sample_rate_index = 100;
    int sample_rate = 100;
    short trigger = 0;
    short trig_type = 0;
    short trig_ch = 1, trig_2_ch = 1;
    short trig_log = 1, trig_2_log = 1;
    double trig_val = 0.0, trig_2_val = 0.0;
    short process_trig_channel = 0;
    double process_trig_low = 1.0, process_trig_high = 2.0;
    int delay = 11;
    int minimum_trig_width = 10;
    int precoat_minimum = 250;
    int timer_status_bit = 0, timer_start_logic_bit = 0, timer_end_logic_bit = 0;
    std::uint8_t timer_start_channel[17] = {}, timer_end_channel[17] = {};
    double timer_start_val[17] = {}, timer_end_val[17] = {};
    int timer_start_gun[17] = {}, timer_end_gun[17] = {};
    signed char step_set_channel[33] = {};
    signed char steps_per_process[33] = {};

    bool operator==(const ProcessSetup&) const = default;
};

// What the setup globals hold now.
ProcessSetup current_process_setup();
// The channel, step and timer groups of `process` (its table on hdbc) by the rules get_put_number's group loads
// follow; the setup globals and recipe_num stay as they are. Like those loads, the timer group's packs the table.
// None when the process's table is there but could not be read (told): defaults in its place are no setup of it.
std::optional<ProcessSetup> load_process_setup(int process);
