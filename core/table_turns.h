// Every table a command will change, read and its turn waited for before the command's first write.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One table a command will change: a SELECT of one whole-number column that reads what it will change there.
struct TableToTouch {
    std::string table;             // "OTHER_06"
    std::string select;            // e.g. "SELECT DISTINCT RUN FROM OTHER_06 WHERE RUN IN (5, 6)"
    bool written_anyway = false;   // its turn is waited for even when the SELECT finds nothing
};

struct TableRead {
    bool exists = false;
    std::vector<int> values;  // the first column of every row the SELECT found
};

struct TablesReadFirst {
    bool ok = false;
    bool cancelled = false;
    std::string table;             // the one that stopped the command
    std::string why;               // why, naming it: "... is damaged: ...", "... is used by another program."
    std::vector<TableRead> read;   // one per table asked for, in order, when ok
};

// Reads each table in order and, for one that holds something the command will change (or is written anyway), waits
// for its turn as a statement would and lets go again: a table that cannot be read, written or had stops it there.
// The turns cannot be kept for the command: this program's own statements take them again, through descriptors of
// their own. `dir` is the tables' folder ("" when unknown: only the reads are checked). `cancelled` is asked between
// tables.
TablesReadFirst read_tables_first(int connection, const std::string& dir, const std::vector<TableToTouch>& tables,
                                  const std::function<bool()>& cancelled = {});

// Waits (a statement's wait at most) for the turn to write the table file of `table` in `dir`, and lets go: false with
// `why` naming the table when another program kept it past the wait or the file cannot be opened for writing. True
// for a table without a file.
bool table_turn_free(const std::string& dir, const std::string& table, std::string& why);
