// Deleting runs' rows from every result, alarm, endpoint and run table as one change: every table read and had first,
// the deletion kept in the log, the runs' kept rows forgotten, then each table in order, what a table does not take
// now made later in order.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/owed_runs.h"
#include "core/table_turns.h"

// What became of one run's rows.
struct RunRowsDeleted {
    // Tables whose deletion is kept in the owed-rows log, made in order once they take it, and why they did not now.
    std::vector<std::string> later;
    std::string later_why;
    // Tables that still hold the run's rows because their deletion could be neither made nor kept (the run row
    // among them: the run stays listed), and why; empty when the run's rows are deleted or kept to be.
    std::vector<std::string> left;
    std::string left_why;
    bool untouched = false;  // with `left`: none of the run's rows was deleted
    bool whole() const { return left.empty(); }
};

class RunRowsDeletion {
public:
    // `flags` as delete_db_records takes them (1 pack, 2 only the tables of the current setup, 4 also the endpoint and
    // run tables); `wafer` >= 1 only that wafer's rows; `op` '=' the runs named, '<' every run below the one named.
    RunRowsDeletion(int connection, short flags, short wafer, char op = '=');
    ~RunRowsDeletion();
    RunRowsDeletion(const RunRowsDeletion&) = delete;
    RunRowsDeletion& operator=(const RunRowsDeletion&) = delete;

    enum class Ready { ready, refused, cancelled };
    // Before anything is deleted: on the working directory's connection takes the owed-rows writers' turn (kept for
    // as long as this lives), then reads every table for `runs` and waits for the turn of each that holds their rows.
    // Refused: nothing was changed, refusal() says why, naming the table.
    Ready prepare(const std::vector<int>& runs, const std::function<bool()>& cancelled = {});
    const std::string& refusal() const { return refusal_; }
    // Deletes a prepared run's rows, table after table, the run row last. On the working directory every DELETE is
    // kept in the owed-rows log first, then the run's kept rows in the tables deleted from are forgotten, and each
    // DELETE made now is marked made after: one a table does not take now (another program took it meanwhile, a write
    // failed), or that a kill cut short, is made in order by the writer of the kept rows. When the log cannot be read
    // or written, nothing of the run is deleted (`untouched`).
    RunRowsDeleted delete_run(int run);
    // Ends the deletion: the writers' turn is given back (before a popup or anything else that waits).
    void finish();
    // Whether a deletion is prepared and not finished, or runs' rows are being replaced: what it read first must not
    // get rows meanwhile (from a test its waits let in).
    static bool under_way();

private:
    struct Table {
        std::string name;
        std::string run_column;
        bool wafer_column = true;
        std::string extra;  // a condition added to the run's: "RUN > 0"
    };
    bool tables_of_flags(std::string& why);
    std::string condition(const Table& t, const std::string& runs) const;
    // Notes where a kept row of a prepared run begins, when it is one this deletion forgets.
    void note_owed(const OwedEntry& e);

    int connection_;
    short flags_;
    short wafer_;
    char op_;
    std::string dir_;  // the working directory when the connection is its: kept rows and turns are read there
    std::vector<Table> tables_;
    std::vector<std::vector<int>> runs_in_;  // per table, the prepared runs with rows there
    std::unique_ptr<OwedRunsTurn> turn_;
    bool counted_ = false;  // prepared and not finished: counted as under way
    std::vector<std::string> kept_tables_;  // tables that did not take a deletion in this command
    std::string refusal_;
    // The prepared runs (with '<': every run below `cutoff_`), and where their kept rows begin in the log.
    std::set<int> asked_;
    int cutoff_ = 0;
    struct OwedPlace {
        std::uint64_t at = 0;
        int run = 0;
    };
    std::vector<OwedPlace> owed_;
};

// A command that deletes runs' rows and then writes them again by its own tests (a re-test): under way, as a prepared
// deletion, for as long as this lives.
class RunRowsBeingReplaced {
public:
    RunRowsBeingReplaced();
    ~RunRowsBeingReplaced();
    RunRowsBeingReplaced(const RunRowsBeingReplaced&) = delete;
    RunRowsBeingReplaced& operator=(const RunRowsBeingReplaced&) = delete;
};
