// The rows kept in the owed-rows log for runs a command deletes or replaces, settled under the writers' turn.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/owed_log.h"
#include "core/owed_log_reader.h"

// While one lives and holds(), no writer of this program or the other writes kept rows into the tables of `dir`: a
// command deleting or replacing runs forgets their kept rows first, so that none comes back after it, and keeps in the
// log, behind whatever waits there, a statement that its table did not take now.
class OwedRunsTurn {
public:
    // Waits up to a statement's wait for the writers' turn (a writer's turn lasts one pass over the log).
    explicit OwedRunsTurn(const std::string& dir);
    OwedRunsTurn(const OwedRunsTurn&) = delete;
    OwedRunsTurn& operator=(const OwedRunsTurn&) = delete;
    // False with why() when the turn did not come or the log could not be made to take it.
    bool holds() const { return holds_; }
    const std::string& why() const { return why_; }
    // Reads on in the log from where the last call stopped (the first: its start), holding one row at a time, and
    // gives `each` every row not yet written. False with `why` when the log could not be read.
    bool read_on(const std::function<void(const OwedEntry&)>& each, std::string& why);
    // Forgets the kept rows beginning at `at`: a mark of each record as done, as its writer marks a row written, so
    // that no writer ever makes it. All the marks go in one append: false with `why` when none was made.
    bool forget(const std::vector<std::uint64_t>& at, std::string& why);
    // Keeps statements for their tables in one append, each to be made in order after what waits there; false with
    // `why` (none is kept then).
    bool keep(const std::vector<OwedRow>& rows, std::string& why);

private:
    std::string dir_;
    std::optional<OwedWriterLock> lock_;
    bool holds_ = false;
    std::string why_;
    OwedLogIndex index_;  // what was read of the log: a few bytes a row
};

// Before a run is copied: the rows kept in the log for it are written first, so that a copy never lacks what its
// tables owe. False with `why` (naming the table and the cause) while some of them cannot be written yet.
bool write_kept_rows_of_run(int run, std::string& why);
