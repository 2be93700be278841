// Writing the rows the recording owes: at once when the table takes them, else kept in the log and written in turn.
//
// Each row is stored once. A row is kept in the log (appended and synced) before the recording moves on; the writer
// marks it written (a synced mark) after its statement succeeded. A kill between the two leaves a row written but
// not marked: before an INSERT is made from the log, its key (RUN_NUM of a run row, RUN and WAFER of a result row,
// those and the chart and rule of an alarm row) is looked up in the table, and a row found there counts as written.
// UPDATE and DELETE rows come to the same whichever number of times they are made. Only one writer at a time writes
// the log's rows (a lock on the log shared by both programs), so a row is never made by two writers at once.
#include "core/owed_rows.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/owed_log_reader.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/status_line.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"

namespace {

// A table another program holds is not waited for by the writer of what is owed: it tries again at a later tick.
constexpr double kOwedLockWait = 0.05;

// A batch of rows written at one tick: at least the first, up to the most or until its time is spent; their marks go
// to the log at once, with one sync.
constexpr std::size_t kBatchLeast = 32;
constexpr std::size_t kBatchMost = 500;
constexpr std::chrono::milliseconds kBatchTime{120};
// What a question about the log reads of it at most (an append, as a rule); the writer reads the rest in its ticks.
constexpr std::uint64_t kQuickRead = std::uint64_t{4} << 20;
constexpr std::uint64_t kReadStep = std::uint64_t{16} << 20;

bool recording_now = false;
// The status line this writer showed last (a table held, its progress): cleared only while it still shows it.
std::string shown_status;

enum class Attempt { written, held, damaged, failed };

std::string file_of(const std::string& table) { return table + ".DBF"; }

// Set while the writer of the kept rows runs on its own (a tick), not for a row the recording stores now.
bool on_its_own = false;

void show_status(const std::string& text, vui::StatusNote kind)
{
    // On its own, the writer does not write over a note another command left to be read (a Pack refused, a deletion's
    // reason): its own notes wait until that one is gone.
    const std::string now = vui::status_line();
    if (on_its_own && !now.empty() && now != shown_status && now != text) return;
    vui::ShowStatusLine(text, kind);
    shown_status = text;
}

// Another note shown since (a command's end, its failure) is left to be read.
void tell_nothing_held()
{
    if (shown_status.empty()) return;
    if (vui::status_line() == shown_status) vui::ShowStatusLine(std::string());
    shown_status.clear();
}

void tell_once(const std::string& key, const std::string& text)
{
    static std::mutex guard;
    static std::set<std::string> told;
    {
        std::lock_guard lock(guard);
        if (!told.insert(key).second) return;
    }
    tell_after_event("Database Error", text);
}

// A result table missing its file is made as the test makes it; the run and alarm tables as at start.
bool create_table_of(const std::string& table)
{
    int copy = hdbc;
    auto number = [&](std::size_t at, std::size_t n) { return std::atoi(table.substr(at, n).c_str()); };
    int result = -1;
    if (table == "VT_INFO" || table == "OOC_ALRM")
        result = check_tables(&copy);
    else if (table.size() == 8 && table.rfind("STEP", 0) == 0)
        result = create_step_table(&copy, number(4, 2), number(6, 2));
    else if (table.size() == 8 && table.rfind("STPM", 0) == 0)
        result = create_stpm_table(&copy, number(4, 2), number(6, 2));
    else if (table.size() == 7 && table.rfind("AREA_", 0) == 0)
        result = create_area_table(&copy, number(5, 2));
    else if (table.size() == 8 && table.rfind("TIMER_", 0) == 0)
        result = create_timer_table(&copy, number(6, 2));
    else if (table.size() == 8 && table.rfind("OTHER_", 0) == 0)
        result = create_other_table(&copy, number(6, 2));
    return copy > 0 && (result == 0 || result == kTableExists);
}

// One try at a row's statement (after a look for the row itself when `look_first`), waiting for a held table no
// longer than the wait in force (the writer's own when none is).
Attempt attempt(const OwedRow& row, bool look_first, std::string& why)
{
    vsql::LockWaitCap* outer = vsql::LockWaitCap::current();
    vsql::LockWaitCap cap(outer ? outer->seconds() : kOwedLockWait);
    auto refused = [&]() {
        if (!cap.held_table().empty()) {
            if (outer) outer->note_held(cap.held_table());
            return Attempt::held;
        }
        why = database_error_text();
        return DBError() == DB_DAMAGED_TABLE ? Attempt::damaged : Attempt::failed;
    };
    // Outside the recording's own wait (an idle tick, the start) a held table is not waited for at all.
    if (look_first && !outer) {
        const std::optional<std::string> file = vsys::find_file_nocase(vt_dir, file_of(row.table));
        if (file && vsql::table_file_held(*file)) {
            cap.note_held(*file);
            return refused();
        }
    }
    if (look_first && !row.key.empty()) {
        DbStatement st(hdbc, "SELECT COUNT(*) FROM " + row.table + " WHERE " + row.key);
        if (st.ok()) {
            int count = 0;
            long status = 0;
            // A look that fails is no answer: the row is not made on it.
            if (DBBindColInt(st.handle(), 1, &count, &status) != 0 || DBFetchNext(st.handle()) != 0) return refused();
            if (count > 0) return Attempt::written;
        } else if (DBError() != DB_NO_SUCH_TABLE) {
            return refused();
        }
    }
    int result = DBImmediateSQL(hdbc, row.sql.c_str());
    if (result == DB_NO_SUCH_TABLE && create_table_of(row.table)) result = DBImmediateSQL(hdbc, row.sql.c_str());
    if (result == 0) return Attempt::written;
    return refused();
}

// Runs as "3, 4 and 7".
std::string run_list(const std::set<int>& runs)
{
    std::string text;
    std::size_t n = 0;
    for (int run : runs) {
        ++n;
        text += (n == 1 ? "" : n == runs.size() ? " and " : ", ") + std::to_string(run);
    }
    return text;
}

// "the rows of run 4", "the rows of runs 4 and 5"
std::string rows_of_runs(const std::set<int>& runs)
{
    return (runs.size() == 1 ? "the rows of run " : "the rows of runs ") + run_list(runs);
}

// The log as read so far, and its file as last seen.
struct LogSeen {
    std::string dir;
    struct stat st {};
    bool seen = false;
    OwedLogIndex index;
    std::string why;  // why it cannot be read, "" when it can
};

LogSeen& seen_log()
{
    static LogSeen seen;
    return seen;
}

// What waits for the run rows kept when it was asked, and the runs those rows name once the log is read to its end: the
// log is read a piece a tick, never at once at a start.
struct RunRowsWait {
    std::function<void(const KeptRunRows&)> then;
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t end = 0;  // the log's length when it was asked: rows appended since are not its concern
    bool known = false;
    KeptRunRows kept;
};

std::size_t& batch_most()
{
    static std::size_t most = kBatchMost;
    return most;
}

RunRowsWait& run_rows_wait()
{
    static RunRowsWait wait;
    return wait;
}

// Read before any row of the log is written (writing waits for the log read to its end), so none is missed.
void note_run_rows_kept(const LogSeen& seen)
{
    RunRowsWait& wait = run_rows_wait();
    if (!wait.then || wait.known || wait.dir != seen.dir) return;
    wait.known = true;
    // Another log in its place, or this one shorter than it was: the rows kept then were written (by the other
    // program) and the log emptied before it was read.
    if (seen.st.st_dev != wait.dev || seen.st.st_ino != wait.ino || seen.index.read_to() < wait.end) {
        wait.kept.all_known = false;
        return;
    }
    const OwedLogIndex& index = seen.index;
    for (const OwedLogIndex::Kept& kept : index.kept()) {
        if (kept.at >= wait.end) break;
        if (kept.run <= 0 || index.table(kept.table) != "VT_INFO") continue;
        // A run row written already may have been written by the other program since it was asked.
        if (kept.written)
            wait.kept.all_known = false;
        else
            wait.kept.runs.insert(kept.run);
    }
}

// The runs whose rows `table` lacks, as "3, 4 and 7", as far as the log was read.
std::string runs_owed_to(const std::string& table, int also)
{
    std::set<int> runs = seen_log().index.runs_of(table);
    if (also > 0) runs.insert(also);
    return run_list(runs);
}

// Why each table's rows were last left in the log, as the end of a sentence: "VT_INFO.DBF is used by another program".
std::map<std::string, std::string>& kept_because()
{
    static std::map<std::string, std::string> why;
    return why;
}

// Set while the log cannot be read: no row kept in it is written, whatever its table.
bool log_unreadable = false;

std::string without_full_stop(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// Told once for each damage on the disk (the SQL layer's last error names it).
void tell_damage(const std::string& table, const std::string& damage, int run)
{
    kept_because()[table] = without_full_stop(damage);
    if (damaged_table_told_before()) return;
    const std::string runs = runs_owed_to(table, run);
    tell_after_event("Database Error",
                     damage + "  " +
                         (runs.empty() ? std::string("Its rows")
                                       : (runs.find(' ') == std::string::npos ? "The rows of run " : "The rows of runs ") +
                                             runs) +
                         " are kept and written to it once it is repaired.");
}

void tell_log_damage(const OwedLogIndex& log)
{
    if (log.damaged_bytes() == 0) return;
    tell_once("log damage " + owed_log_path(vt_dir) + " " + std::to_string(log.damaged_bytes()),
              vsys::strprintf("The log of rows kept for the tables %s holds %llu bytes that are no whole row (an "
                              "append that was cut off, or damage): they are kept in VT_OWED.DAMAGED.  Every whole "
                              "row in it is written.",
                              owed_log_path(vt_dir).c_str(), static_cast<unsigned long long>(log.damaged_bytes())));
}

}  // namespace

void set_owed_rows_while_recording(bool recording) { recording_now = recording; }

void tell_table_held(const std::string& file, const std::set<int>& runs)
{
    const std::string table = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
    kept_because()[table] = file + " is used by another program";
    std::string text;
    if (recording_now)
        text = "Waiting for " + file + " (used by another program): recording goes on, and the run's rows are written "
                                       "when it is free.";
    else if (runs.empty())
        text = "Waiting for " + file + " (used by another program): the rows kept for it are written when it is free.";
    else
        text = "Waiting for " + file + " (used by another program): " + rows_of_runs(runs) +
               " are written when it is free.";
    show_status(text, vui::StatusNote::until_replaced);
}

void tell_owed_row_failure(const std::string& table, const std::string& why)
{
    ShowErrorText(why + "  The rows for " + table_role(table) + " are kept and written when it takes them.");
}

namespace {

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The log as read so far, read on by at most `most` bytes (what was appended since, as a rule): it may not be read to
// its end yet (complete()). Null when it cannot be read (never taken for an empty one).
const OwedLogIndex* log_now(std::uint64_t most = kQuickRead)
{
    LogSeen& seen = seen_log();
    if (seen.dir != vt_dir) {
        seen.index.none();
        seen.seen = false;
        seen.dir = vt_dir;
    }
    struct stat st {};
    if (::stat(owed_log_path(vt_dir).c_str(), &st) != 0) {
        log_unreadable = errno != ENOENT;
        seen.seen = false;
        if (!log_unreadable) {
            seen.index.none();
            seen.why.clear();
            // No log any more: what it kept was written by the other program before it was read.
            if (RunRowsWait& wait = run_rows_wait(); wait.then && !wait.known && wait.dir == vt_dir) {
                wait.known = true;
                wait.kept.all_known = false;
            }
            return &seen.index;
        }
        seen.why = owed_log_failure("Cannot read", owed_log_path(vt_dir), errno);
        return nullptr;
    }
    if (seen.seen && seen.index.complete() && same_file(seen.st, st)) return &seen.index;
    std::string why;
    const bool read = read_owed_log_index(vt_dir, seen.index, most, why);
    // The other program's turn at the log (its append) is no fault of the log.
    log_unreadable = !read && !owed_log_turn_taken(why);
    seen.why = read ? "" : why;
    seen.seen = read;
    seen.st = st;
    if (read && seen.index.complete()) note_run_rows_kept(seen);
    return read ? &seen.index : nullptr;
}

}  // namespace

bool rows_owed(const std::string& table)
{
    if (vt_dir.empty()) return false;
    const OwedLogIndex* log = log_now();
    // Not read to its end yet: rows of the table may be in what is left.
    return !log || !log->complete() || log->owes(table);
}

void set_owed_rows_batch_most(std::size_t rows) { batch_most() = rows == 0 ? kBatchMost : rows; }

std::uint64_t owed_rows_progress()
{
    // The log's own growth (the other program's appends) is no progress once it was read to its end.
    const OwedLogIndex& index = seen_log().index;
    return (index.rows() - index.owed()) + (index.complete() ? 0 : index.read_to());
}

const OwedLogIndex* owed_log_read_to_end(std::string& why)
{
    const OwedLogIndex* log = log_now(UINT64_MAX);
    if (!log) why = seen_log().why;
    return log;
}

bool any_rows_owed()
{
    if (vt_dir.empty()) return false;
    const OwedLogIndex* log = log_now();
    return !log || !log->complete() || log->owed() > 0;
}

namespace {
int rows_looked_for = 0;
}  // namespace

RowsLookedForFirst::RowsLookedForFirst(bool on) : on_(on) { rows_looked_for += on ? 1 : 0; }
RowsLookedForFirst::~RowsLookedForFirst() { rows_looked_for -= on_ ? 1 : 0; }

RowOutcome store_row(const OwedRow& row, OnRefusal refused)
{
    RowOutcome outcome{RowStored::owed, ""};
    bool damaged = false, held = false;
    std::string damage;
    // Rows kept for the table before this one go first; a table that is free now takes them without a wait.
    bool owed_before = rows_owed(row.table);
    if (owed_before) {
        vsql::LockWaitCap no_wait(0.0);
        write_owed_rows();
        owed_before = rows_owed(row.table);
    }
    if (!owed_before) {
        std::string why;
        switch (attempt(row, rows_looked_for > 0, why)) {
        case Attempt::written: return {RowStored::written, ""};
        case Attempt::held: held = true; break;
        case Attempt::damaged:
            damaged = true;
            damage = why;
            break;
        case Attempt::failed:
            if (refused == OnRefusal::give_up) return {RowStored::refused, why};
            outcome.why = why;
            break;
        }
    }
    if (vsys::Result kept = append_owed_row(vt_dir, row); !kept) {
        return {RowStored::lost, vsys::strprintf("The row of run %d for %s can be neither written nor kept: %s.", row.run,
                                                 table_role(row.table).c_str(), kept.error.c_str())};
    }
    if (damaged) {
        tell_damage(row.table, damage, row.run);
    } else if (held) {
        std::set<int> runs;
        if (const OwedLogIndex* log = recording_now ? nullptr : log_now()) runs = log->runs_of(row.table);
        tell_table_held(file_of(row.table), runs);
    } else if (!outcome.why.empty()) {
        kept_because()[row.table] = without_full_stop(outcome.why);
    }
    return outcome;
}

namespace {

// The log that cannot be read or written, told once for each cause: at start as well as at a Start.
void tell_log_unusable(const std::string& why)
{
    tell_once("log " + why, why + "  Rows a held or damaged table cannot take now cannot be kept in it, and the rows "
                                  "kept in it are written once it can be read and written.");
}

// How far the writer has come through the rows it found owed: shown while they take more than a batch.
struct Progress {
    std::uint64_t total = 0;  // the most rows seen owed since none were
};

Progress& progress()
{
    static Progress p;
    return p;
}

void show_progress(const OwedLogIndex& log)
{
    if (!log.complete()) {
        const unsigned long long percent = log.size() ? log.read_to() * 100 / log.size() : 100;
        show_status(vsys::strprintf("Reading the rows kept in %s for the tables: %llu%% read.",
                                    owed_log_path(vt_dir).c_str(), percent),
                    vui::StatusNote::until_replaced);
        return;
    }
    Progress& p = progress();
    p.total = std::max(p.total, log.owed());
    show_status(vsys::strprintf("Writing the rows kept in %s to their tables: %llu of %llu written.",
                                owed_log_path(vt_dir).c_str(),
                                static_cast<unsigned long long>(p.total - log.owed()),
                                static_cast<unsigned long long>(p.total)),
                vui::StatusNote::until_replaced);
}

// One batch of the kept rows; true when none is kept any more.
bool write_kept_rows_now()
{
    if (vt_dir.empty() || hdbc <= 0) return !any_rows_owed();
    // Nothing owed and nothing damaged in the log: nothing to do (the common case, at every tick).
    if (const OwedLogIndex* seen = log_now(); seen && seen->complete() && seen->owed() == 0 && seen->damaged_bytes() == 0) {
        // Rows all written but still in the log (a deletion's DELETEs, made at once): emptied in the writers' turn, so
        // that the log does not grow with every deletion. Tried once for each length it has.
        static std::uint64_t emptied_tried_at = 0;
        if (seen->rows() > 0 && seen->size() != emptied_tried_at) {
            emptied_tried_at = seen->size();
            const OwedWriterLock turn(vt_dir);
            if (turn.holds()) (void)clear_written_owed_log(vt_dir, &seen_log().index);
        }
        progress() = {};
        tell_nothing_held();
        return true;
    }
    // A nested tick (under a popup this writer shows) leaves the rows to the writer it interrupted.
    static bool writing = false;
    if (writing) return false;
    struct Writing {
        Writing() { writing = true; }
        ~Writing() { writing = false; }
    } scope;
    // Writing what was kept is the program's own errand, whichever command led to it: its damage is told once.
    const vui::ProgramActsScope program_acts;
    // While recording, the tick is the board's first: its batch is shorter.
    const auto until = std::chrono::steady_clock::now() + (recording_now ? kBatchTime / 4 : kBatchTime);
    const OwedLogIndex* log = log_now(kReadStep);
    while (log && !log->complete() && std::chrono::steady_clock::now() < until) log = log_now(kReadStep);
    if (!log) {
        // The other program's turn at the log (its append): tried again at the next tick.
        if (!log_unreadable) return false;
        tell_log_unusable(seen_log().why);
        return false;
    }
    if (!log->complete()) {
        show_progress(*log);
        return false;
    }
    const OwedWriterLock turn(vt_dir);
    if (!turn.holds()) {
        // Another writer writes them now, or the log cannot be written.
        if (turn.open_error() != 0 && turn.open_error() != ENOENT)
            tell_log_unusable(owed_log_failure("Cannot write", owed_log_path(vt_dir), turn.open_error()));
        return false;
    }
    log_unreadable = false;
    tell_log_damage(*log);
    progress().total = std::max(progress().total, log->owed());
    OwedLogIndex& index = seen_log().index;
    std::set<std::string> stopped;
    std::string held, why;
    std::vector<std::uint64_t> written;
    std::size_t tried = 0;
    bool more = false, failed = false, marks_failed = false;
    // The batch's marks so far, with one sync; the index learns them once the loop over it is done.
    std::vector<std::uint64_t> marked;
    auto mark_written = [&] {
        if (written.empty()) return true;
        if (vsys::Result done = mark_owed_rows_written(vt_dir, written); !done) {
            tell_once("mark " + done.error, done.error + "  The rows kept in it are written later.");
            return false;
        }
        marked.insert(marked.end(), written.begin(), written.end());
        written.clear();
        return true;
    };
    {
        OwedLogRows rows(vt_dir);
        // By place, each copied: telling a table's damage may read on in the log.
        // Once every table owed rows has stopped (held, damaged), the rest of the log is not walked at each tick.
        const std::size_t owing = index.tables_owed().size();
        for (std::size_t i = 0; i < index.kept().size() && stopped.size() < owing; ++i) {
            const OwedLogIndex::Kept kept = index.kept()[i];
            if (kept.written) continue;
            const std::string table = index.table(kept.table);
            if (stopped.count(table)) continue;
            if (tried >= batch_most() || (tried >= kBatchLeast && std::chrono::steady_clock::now() >= until)) {
                more = true;
                break;
            }
            OwedRow row;
            if (!rows.row_at(kept.at, row, why)) {
                if (!owed_log_turn_taken(why)) {
                    // No row of it is written before it can be read again.
                    log_unreadable = true;
                    seen_log().why = why;
                    seen_log().seen = false;
                    tell_log_unusable(why);
                }
                failed = true;
                break;
            }
            ++tried;
            switch (attempt(row, true, why)) {
            case Attempt::written:
                // The table takes rows again: why it did not is old news for what still waits for it.
                kept_because().erase(table);
                // Unmarked, the row is looked for again before it is made: never made twice. A row without a key
                // made again is the same (an UPDATE, a DELETE), but for an INSERT: that one is marked at once.
                written.push_back(kept.at);
                if (row.key.empty() && row.sql.rfind("INSERT", 0) == 0) {
                    marks_failed = !mark_written();
                    if (marks_failed) break;
                }
                continue;
            case Attempt::held: held = table; break;
            case Attempt::damaged: tell_damage(table, why, row.run); break;
            case Attempt::failed:
                kept_because()[table] = without_full_stop(why);
                // Tried again at each tick: told once for each table and cause.
                tell_once(table + "\n" + why,
                          why + "  The rows for " + table_role(table) + " are kept and written when it takes them.");
                break;
            }
            if (marks_failed) break;
            stopped.insert(table);
        }
    }
    if (!marks_failed) marks_failed = !mark_written();
    for (std::uint64_t at : marked) index.mark(at);
    if (failed || marks_failed) return false;
    if (!held.empty()) {
        tell_table_held(file_of(held), index.runs_of(held));
        return false;
    }
    if (more) {
        show_progress(index);
        return false;
    }
    tell_nothing_held();
    if (!stopped.empty()) return false;
    progress() = {};
    if (vsys::Result cleared = clear_written_owed_log(vt_dir, &index); !cleared)
        tell_once("clear " + cleared.error, cleared.error + "  Its rows are all written.");
    return true;
}

}  // namespace

void once_run_rows_written(std::function<void(const KeptRunRows&)> then)
{
    RunRowsWait& wait = run_rows_wait();
    wait = {};
    wait.then = std::move(then);
    wait.dir = vt_dir;
    struct stat st {};
    if (::stat(owed_log_path(vt_dir).c_str(), &st) == 0) {
        wait.dev = st.st_dev;
        wait.ino = st.st_ino;
        wait.end = static_cast<std::uint64_t>(st.st_size);
    } else {
        wait.known = true;
    }
    // The log may be read to its end already, as it is now (a short one).
    const LogSeen& seen = seen_log();
    if (!wait.known && seen.seen && seen.dir == vt_dir && seen.index.complete() && seen.st.st_dev == wait.dev &&
        seen.st.st_ino == wait.ino && static_cast<std::uint64_t>(seen.st.st_size) == wait.end)
        note_run_rows_kept(seen);
}

bool write_owed_rows()
{
    const bool was_on_its_own = on_its_own;
    on_its_own = true;
    const bool none_left = write_kept_rows_now();
    on_its_own = was_on_its_own;
    // Not from inside a recording: what waits for the run rows may read and write the run table at length.
    RunRowsWait& wait = run_rows_wait();
    if (wait.then && !recording_now && !rows_owed("VT_INFO")) {
        const std::function<void(const KeptRunRows&)> then = std::move(wait.then);
        const KeptRunRows kept = wait.dir == vt_dir ? wait.kept : KeptRunRows{};
        wait = {};
        then(kept);
    }
    return none_left;
}

std::string rows_owed_because(const std::string& table)
{
    if (vt_dir.empty()) return "";
    const OwedLogIndex* log = log_now();
    if (!log || log_unreadable)
        return "the log of the rows kept for the tables (" + owed_log_path(vt_dir) + ") cannot be read";
    if (!log->complete()) return "the rows kept in " + owed_log_path(vt_dir) + " are still being read";
    if (!log->owes(table)) return "";
    const auto known = kept_because().find(table);
    if (known != kept_because().end()) return known->second;
    return "rows kept for " + file_of(table) + " wait to be written to it";
}

void log_rows_still_owed()
{
    if (vt_dir.empty()) return;
    const std::string path = owed_log_path(vt_dir);
    // Read on a bounded way at most: the end of the program is not held up by a huge log.
    const OwedLogIndex* log = log_now(kReadStep * 4);
    if (log && !log->complete()) {
        log_line("Rows not yet written to their tables are kept in " + path +
                 ". They are written when the tables take them, at the next start of either program.");
        return;
    }
    if (!log) {
        log_line("The log of the rows kept for the tables (" + path +
                 ") cannot be read as the program ends: the rows kept in it are written once it can be read.");
        return;
    }
    std::string named;
    for (const std::string& table : log->tables_owed()) {
        const std::set<int> numbered = log->runs_of(table);
        named += (named.empty() ? "" : "; ") + file_of(table);
        if (!numbered.empty()) named += ", " + rows_of_runs(numbered);
        const auto known = kept_because().find(table);
        if (known != kept_because().end()) named += " (" + known->second + ")";
    }
    if (named.empty()) return;
    log_line("Rows not yet written to their tables are kept in " + path + ": " + named +
             ". They are written when the tables take them, at the next start of either program.");
}
