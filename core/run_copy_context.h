// A run whose result and alarm rows are copied elsewhere, as a value: which run, and what decides its result tables.
#pragma once

#include "core/channel_text.h"
#include "core/process_setup.h"

// A copy builds one for each run from the run's own row and process, so copying never changes the current run.
struct RunCopyContext {
    int run = 0;
    int wafers = 0;
    int process = -1;       // -1: the source knows no process of the run's name
    ChannelText channels;   // mask, counts and converter scale of the run row
    ProcessSetup setup;     // channel types, step counts and timers of that process
};

// The current run with the setup loaded now, as the globals hold them.
RunCopyContext current_run_copy_context();
