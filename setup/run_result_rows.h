// A run's result and alarm rows read whole before a copy writes any of them, written under another run number, and
// put back as they were when the copy fails part way.
#pragma once

#include <string>
#include <vector>

struct RunCopyContext;

// One table's rows of one run: WAFER, then the table's value columns.
struct RunTableRows {
    std::string name;
    std::vector<const char*> columns;
    int (*create)(int*, int, int) = nullptr;  // makes the table where it is missing; null for the alarm table
    int a = 0, b = 0;
    bool whole_numbers = false;  // the alarm table's columns are integers
    bool present = false;        // the table is there (in the directory it was read from)
    struct Row {
        int wafer = 0;
        double values[6] = {};
    };
    std::vector<Row> rows;
};

// Every result table of a run (as its mask and setup give them), then its alarms.
using RunResultRows = std::vector<RunTableRows>;

// The tables the copy of `from` reads and writes, without rows.
RunResultRows run_result_tables(const RunCopyContext& from);

// Reads the rows of `run` into each table of `tables` from `connection`. False when a table that is there could not
// be read: told once, naming it, and nothing else is read.
bool read_run_rows(int connection, int run, RunResultRows& tables);

// Writes `rows` under `newRun` into `target`: with keep 0 the rows newRun has there go first. `before` receives what
// newRun had there, read before the first write (a table that is there but cannot be read stops it with nothing
// written). On a failure (told once, naming the table) every table written to is put back as it was; false then,
// and `left` names the tables that could not be put back.
bool write_run_rows(int target, const RunResultRows& rows, int newRun, short keep, RunResultRows& before,
                    std::vector<std::string>& left);
// Puts every table of `rows` that either holds rows back to `before` (as write_run_rows gave it) for newRun, when a
// later step of the same copy failed; `left` names the tables that could not be put back (the failures captured).
void put_back_run_rows(int target, const RunResultRows& rows, const RunResultRows& before, int newRun,
                       std::vector<std::string>& left);
