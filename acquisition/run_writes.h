// The recording's writes to the run table, made in order, each once no other program holds the table it needs.
#pragma once

#include <functional>
#include <string>

// How long the thread that drains the board waits for a table another program holds: enough for the other program's
// ordinary statement (milliseconds), far below the seconds the board's queue holds. Past it the write is left for a
// later tick.
constexpr double kDrainLockWait = 0.05;

// One write: "" when it was made, else why not (in plain words).
using RunTableWrite = std::function<std::string()>;

// Makes `write` now, or after the writes that still wait. Under a vsql::LockWaitCap a write that finds its table
// held by another program waits for a later try, and the status line says what for; any other failure is the
// recording's failure. A write with the `key` of the last waiting one takes its place (a later value of the same
// field of the same row).
void run_table_write(RunTableWrite write, const std::string& key = {});
// Makes the waiting writes, in order, until one finds its table held; true when none waits any more.
bool flush_run_table_writes();
bool run_table_writes_waiting();
// Forgets the waiting writes (a new acquisition, or one that failed).
void drop_run_table_writes();
// True when a write to the run table would not wait: no write of the recording waits for it and another program holds
// no lock on it. Not told in the status line: only a real-time test waits for it.
bool run_table_free();
// A read that must not wait: forget_held_table() before it, then table_was_held() tells whether it found a table held
// by another program (the status line then says so).
void forget_held_table();
bool table_was_held();
