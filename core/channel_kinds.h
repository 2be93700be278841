// The kinds of a channel, as the setup's channel_type and a traced run's setup hold them.
#pragma once

// The thermocouple kinds (KIND_TC to KIND_TC_K) read their adapter's calibration; the statistics of a channel are
// charted for KIND_PLAIN and KIND_TC to KIND_LAST.
enum : signed char {
    KIND_PLAIN = 0,
    KIND_STEP = 1,
    KIND_VALVE = 2,
    KIND_TC = 20,  // the channel editor shows it, and stores it again, as KIND_PLAIN
    KIND_TC_J = 21,
    KIND_TC_K = 22,
    KIND_LAST = 40,
};
