// The log of rows the recording owes its tables: each appended and synced before the recording moves on, read back in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/files.h"

// One row a table is owed: the statement that writes it, and what tells that it is there already.
struct OwedRow {
    std::string table;  // the table's name: "VT_INFO", "STEP0101", "OOC_ALRM"
    int run = 0;
    int wafer = 0;      // 0 for a run row
    // A condition (column = number, joined by AND) that finds the row in its table when an earlier try wrote it
    // before a kill could mark it written; "" for a statement that may be made twice (an UPDATE, a DELETE).
    std::string key;
    std::string sql;    // INSERT INTO, UPDATE or DELETE FROM the table, one statement
    bool operator==(const OwedRow&) const = default;
};

// Whether a row may be kept in the log: a plain table name, a key of column = number terms, one statement that
// writes that table. A log is a file another program could have written: what it holds is checked as it is read.
bool owed_row_valid(const OwedRow& row);

struct OwedEntry {
    std::uint64_t at = 0;  // where its record begins in the log: the name its mark of being written uses
    OwedRow row;
};

struct OwedLogContents {
    std::vector<OwedEntry> owed;  // rows not marked written, in the order they were appended
    std::uint64_t rows = 0;       // whole row records read, written or not
    // Bytes that are no whole record: an append a kill cut off, or damage. The records after them are read on.
    std::uint64_t damaged_bytes = 0;
};

// The records of a log's bytes.
OwedLogContents parse_owed_log(std::string_view bytes);
// The row or the mark whose record begins at `pos` of `bytes` (which hold all of it, or end where the log ends): where
// it ends, or npos when no whole, sound one begins there.
std::size_t parse_owed_row_at(std::string_view bytes, std::size_t pos, OwedRow& row);
// The bytes the record beginning `bytes` says it has, its head whole; npos when its head is not whole or sound.
std::size_t owed_record_bytes(std::string_view bytes);
std::size_t parse_owed_mark_at(std::string_view bytes, std::size_t pos, std::uint64_t& at);
// The record of a row and the mark of the row whose record begins at `at`, as they are appended.
std::string owed_row_record(const OwedRow& row);
std::string written_mark_record(std::uint64_t at);

// The log beside the tables of `dir`, shared by both programs.
std::string owed_log_path(const std::string& dir);

// Appends a row's record and puts it on the disk; a failure says why, and the row is then not kept.
vsys::Result append_owed_row(const std::string& dir, const OwedRow& row);
// Appends the records of several rows in one append: all of them kept, or (a failure) none.
vsys::Result append_owed_rows(const std::string& dir, const std::vector<OwedRow>& rows);
// Appends the mark that the row whose record begins at `at` is in its table, on the disk.
vsys::Result mark_owed_row_written(const std::string& dir, std::uint64_t at);
// Appends the marks of several rows at once: one write and one sync.
vsys::Result mark_owed_rows_written(const std::string& dir, const std::vector<std::uint64_t>& ats);
// Reads the log (none is an empty one): the rows owed are held whole, the log read a piece at a time
// (for_each_owed_row in owed_log_reader.h holds one row at a time). A read that fails is no empty log: `why` says
// why, and false.
bool read_owed_log(const std::string& dir, OwedLogContents& contents, std::string& why);
class OwedLogIndex;
// Empties the log when every row in it is marked written, reading it a piece at a time (on from where `index` has
// read it, when given). A log with damaged bytes first has them kept aside beside it (VT_OWED.DAMAGED: each stretch
// after a line saying where in the log it was; the rows are written and a hole holds nothing), so that nothing is
// thrown away unread.
vsys::Result clear_written_owed_log(const std::string& dir, OwedLogIndex* index = nullptr);

// How long an append or a read waits for another program's turn at the log (its append or read: milliseconds as a
// rule). Tests shorten it.
void set_owed_log_turn_wait(double seconds);

// While alive on this thread, a turn at the log is waited for up to `seconds` (within the wait above) whatever lock
// wait cap is in force: a run's row that can be neither written nor kept stops the recording, and another program's
// turn lasts one append and its sync, never as long as a table may be held.
class OwedLogTurnPatience {
public:
    explicit OwedLogTurnPatience(double seconds);
    ~OwedLogTurnPatience();
    OwedLogTurnPatience(const OwedLogTurnPatience&) = delete;
    OwedLogTurnPatience& operator=(const OwedLogTurnPatience&) = delete;

private:
    double outer_;
};

// How many times a turn at the log was found taken and waited for (tests wait on it).
unsigned long owed_log_turns_waited();

// Whether a failure `read_owed_log` or an append gave is only another program's turn at the log lasting past the wait.
bool owed_log_turn_taken(const std::string& why);

// A turn at the log open as `fd`: to write it (an append) or to read it. False when another program keeps its turn
// past the wait.
bool take_owed_log_turn(int fd, bool write);
// Gives the turn back before the descriptor closes: a descriptor kept open does not keep the other program waiting.
void give_owed_log_turn(int fd);
// "Cannot read PATH (why)", and the same when another program holds its turn.
std::string owed_log_failure(const std::string& what, const std::string& path, int error);
std::string owed_log_turn_failure(const std::string& what, const std::string& path);

// While one lives and holds(), no other writer (this program or the other) writes the owed rows of `dir`.
class OwedWriterLock {
public:
    explicit OwedWriterLock(const std::string& dir);
    ~OwedWriterLock();
    OwedWriterLock(const OwedWriterLock&) = delete;
    OwedWriterLock& operator=(const OwedWriterLock&) = delete;
    bool holds() const { return fd_ >= 0; }
    // Why the log could not be opened to be written (errno), 0 when it was (another writer may hold it).
    int open_error() const { return open_error_; }

private:
    int fd_ = -1;
    int open_error_ = 0;
};
