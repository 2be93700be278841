// The finished wafers real-time testing still owes, tested one at a time in the order they ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/files.h"

// A finished wafer, with what its test needs of the recording it ended in: a wafer left for later is read with its own
// layout and tested under its own recipe, whatever the recording or the setup has become since.
struct FinishedWafer {
    std::string directory;  // the working directory it was recorded in
    int run = 0;
    int wafer = 0;
    bool precoat = false;
    std::string recipe;
    int channels = 0;
    std::uint32_t mask = 0;
    int saved = 0;
    int rate_index = 1;
    int rate = 1;
    int adc_bits = 0;
    // Read from the list an earlier run of the program left: its test may have stored rows before that run ended, so
    // each row is looked for before it is made.
    bool from_file = false;
};

// A wafer of the recording has ended (with real-time testing on, else nothing is noted).
void note_finished_wafer(int run, int wafer, bool precoat);
// A wafer that turned out not to be one (an empty or waiting file removed at Stop).
void forget_finished_wafer(int run, int wafer);
// Takes up, once in the program's run and before the list is first written, the working directory's untested wafers
// that an earlier run of the program left in its file (it ended by kill -9, or with a table held): they go before the
// wafers this run noted. Its lines that name no wafer are told once and kept aside, the others taken; a file that
// cannot be read is told once and left as it is, taken up at a later try and never written over meanwhile.
void restore_realtime_backlog();
// A wafer found at a start to be left untested by a killed recording, kept for its test after what is kept already: in
// the list in memory once that has been taken up (the file follows it), else in the file. A failure says why.
vsys::Result keep_wafer_for_test(const FinishedWafer& w);
// Tests: forgets the wafers held in memory and what was taken up, as a program ended by kill -9 does; the file stays.
void drop_backlog_in_memory();
// The wafers not tested yet, oldest first.
std::vector<FinishedWafer> realtime_backlog();
void clear_realtime_backlog();
// True when a finished wafer waits for its test.
bool realtime_test_due();

// tested: the wafer left the backlog (tested, or its trace deleted: never testable, told once and logged).
enum class WaferTest { tested, later, none };
// Tests the oldest finished wafer, under the lock wait the caller set (the loop's: none to speak of). A table another
// program holds leaves it for a later try, told on the status line; any other failure is told once, never by a popup
// that would keep the board from being drained.
WaferTest test_next_wafer();
// From the acquisition loop, once the board's blocks are taken: the next wafer, if one is due.
WaferTest test_realtime();
// From the idle timer, with real-time testing on: the wafers a Stop, a stop request or an earlier run of the program
// left untested, one a tick while their tables can be read (a few ticks apart while one waits), as soon as the program
// is idle at its own loop (no dialog, popup or long command).
void test_kept_wafers();
// Whether a wafer is being tested now (a Stop pressed meanwhile waits for its end).
bool realtime_test_running();
// At exit: tests what it can of the backlog without waiting for any table, and writes what is left to the log.
void test_wafers_left();
