// The process-of-record trace of a process: built from one stored wafer trace, with its interval file.
#pragma once

#include <cstdint>

// What the build reads of the source run's recording: its rate and its channels.
struct PorRecording {
    int rate_index = 0;        // rate code: scans per second, or minus the seconds per scan
    int rate = 1;              // scans per block
    int adc_bits = 0;          // converter scale
    std::uint32_t mask = 0;    // enabled channels
    int saved = 0;             // channels in each scan
    int channels = 0;          // channels the board scans
};

// The recording of the run being acquired now.
PorRecording current_recording();

// Builds "<process>.POR" and "<process>.INT" of the current process from the wafer trace of run and wafer.
// With useCallerBuffer 0 it uses a block buffer of its own; otherwise it works in the caller's buffer (room for one
// block) and keeps acquisition going by running the acquisition tick while it copies. A build that fails leaves
// the process's previous process of record in place and answers false.
bool normalize_por(int run, int wafer, const PorRecording& recording, short useCallerBuffer, short* buffer);
// The same for a wafer of the run being acquired now.
bool normalize_por(int run, int wafer, short useCallerBuffer, short* buffer);
// OK of the run selection in process-of-record mode: the chosen wafer becomes the process of record.
int new_por(int panel, int control, int event, void* data, int d1, int d2);
// Opens the run selection in process-of-record mode.
void pick_por(int menuBar, int item, void* data, int panel);
