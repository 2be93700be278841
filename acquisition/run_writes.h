// The recording's writes to the run table, made in order, each once no other program holds the table it needs.
#pragma once

#include <string>

// How long the thread that drains the board waits for a table another program holds: enough for the other program's
// ordinary statement (milliseconds), far below the seconds the board's queue holds. Past it the write is left for a
// later tick.
constexpr double kDrainLockWait = 0.05;

// Makes one statement of run `run`'s row now, or keeps it on the disk to be made after the run-table rows owed before
// it (at a later tick, after Stop, or at the next start of either program). A table another program holds or a
// damaged one leaves it kept, and the recording goes on; any other failure, or a row that cannot even be kept, is
// the recording's failure. A statement that counts a wafer whose trace is kept (`counts_trace`) is kept on the disk
// even then, and made once the table takes it.
void run_table_write(const std::string& sql, int run, const std::string& key = {}, bool counts_trace = false);
// Makes the rows owed, in order, until their table is held; true when none is owed any more. Nothing is forgotten:
// what stays owed is made later.
bool flush_run_table_writes();
bool run_table_writes_waiting();
// True when a write to the run table would not wait: no write of the recording waits for it and another program holds
// no lock on it. Not told in the status line: only a real-time test waits for it.
bool run_table_free();
// A read that must not wait: forget_held_table() before it, then table_was_held() tells whether it found a table held
// by another program (the status line then says so).
void forget_held_table();
bool table_was_held();
