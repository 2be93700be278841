// Rows the recording owes its tables (run, result and alarm rows): written at once when they can be, else kept in the
// owed-rows log beside the tables and written in their turn, by this program or the other, now or at a next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/owed_log.h"

// How a row was stored: in its table, kept on the disk to be written later, refused by its table and not kept (as
// asked), or neither written nor kept.
enum class RowStored { written, owed, refused, lost };

struct RowOutcome {
    RowStored stored = RowStored::lost;
    // lost, refused: why it was not stored. owed: why its table refused it, "" when another program holds
    // the table, it is damaged (told already) or rows of that table were owed before it.
    std::string why;
};

// What becomes of a row its table refuses for another cause than a hold or damage (a full disk, say).
enum class OnRefusal { keep, give_up };

// Writes the row now, unless rows of its table are owed before it; a table another program holds (waited for no
// longer than the wait in force) or a damaged one leaves it owed, and so does one that refuses the row otherwise,
// unless `refused` is give_up: the row is then refused, `why` saying why. A damaged table is told once, with the runs
// whose rows it lacks; a held one in the status line.
RowOutcome store_row(const OwedRow& row, OnRefusal refused = OnRefusal::keep);

// While one lives with `on`, each row stored is looked for by its key before it is made, and one found counts as
// written: the rows of a wafer whose earlier test may have stored them before its program ended.
class RowsLookedForFirst {
public:
    explicit RowsLookedForFirst(bool on);
    ~RowsLookedForFirst();
    RowsLookedForFirst(const RowsLookedForFirst&) = delete;
    RowsLookedForFirst& operator=(const RowsLookedForFirst&) = delete;

private:
    bool on_;
};

// Writes the rows owed in the working directory, each table's in the order they were kept, never waiting for a
// table another program holds; true when none is owed any more. A table that cannot take them leaves its rows owed
// and is told once (a damaged table with its runs).
bool write_owed_rows();
// The runs whose rows were kept for the run table at a moment, as the log read a piece a tick found them.
struct KeptRunRows {
    std::set<int> runs;
    // False when some may be missing: the other program wrote rows of them (and may have emptied the log) first.
    bool all_known = true;
};
// Runs `then` once, after the first writing of the kept rows that leaves no run row kept while nothing records (at
// once from the next writing when none is kept): what reads the run table whole-hearted waits for its rows. It is given
// the runs whose rows were kept for the run table when it was asked.
void once_run_rows_written(std::function<void(const KeptRunRows& kept)> then);

// Tests: the most rows one batch writes (0: as the program has it), so that a few rows take several batches.
void set_owed_rows_batch_most(std::size_t rows);

// How far the writing of the kept rows has come: it grows with every piece of the log read and every row written, so
// that two readings tell whether a writing did anything.
std::uint64_t owed_rows_progress();

// Whether rows of `table` wait in the log (true too when the log cannot be read: none is then written before them).
bool rows_owed(const std::string& table);
bool any_rows_owed();
// The index of the log the writer keeps, read on to the log's end (only what was added since it was last read); null
// when the log cannot be read (`why`).
const OwedLogIndex* owed_log_read_to_end(std::string& why);

// While acquisition records, the status line says that the recording goes on while a table is held.
void set_owed_rows_while_recording(bool recording);

// Says in the status line that a table (its file's name) is held by another program, until nothing is any more;
// outside a recording, naming `runs`, those whose rows wait for it, when known.
void tell_table_held(const std::string& file, const std::set<int>& runs = {});
// Why rows of `table` wait in the log, as the end of a sentence ("VT_INFO.DBF is used by another program", the
// damage, the log that cannot be read); "" when none wait.
std::string rows_owed_because(const std::string& table);
// At the end of the program: a log line naming each table whose rows are still kept in the log, with their runs.
void log_rows_still_owed();
// Tells why a table refused a row that is kept for it (a "Database Error", or into an SqlErrorCapture).
void tell_owed_row_failure(const std::string& table, const std::string& why);
