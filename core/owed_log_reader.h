// The owed-rows log read a piece at a time: its records checked as they come, what is owed gathered in a small index.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/owed_log.h"

// One record of a log as it is read: a row, a mark, or bytes that are no whole record.
struct OwedRecord {
    enum class Kind { row, mark, damaged };
    Kind kind = Kind::damaged;
    std::uint64_t at = 0;      // where it begins in the log
    std::uint64_t bytes = 0;   // how long it is
    OwedRow row;               // a row's
    std::uint64_t marked = 0;  // a mark's: where the row it marks begins
};

// The most bytes one record can take: what the reader holds at least, so that no record is cut by a piece's end.
constexpr std::size_t kOwedRecordMost = (std::size_t{1} << 17) + 1024;
// What is read first of a row looked up by its place: most rows whole.
constexpr std::size_t kRowFirstRead = 4096;
constexpr std::size_t kOwedLogPiece = std::size_t{1} << 20;

// Reads a log's records in order, a piece at a time, holding no more than a piece and one record of it; it goes on
// where it stopped, as the log is appended to.
class OwedLogPieces {
public:
    explicit OwedLogPieces(std::size_t piece = kOwedLogPiece) : piece_(piece) {}
    // Reads the records of the file open as `fd` on from where it stopped, until at least `most_bytes` more were read
    // or its end; each goes to `each`. Holes of a sparse file are passed over unread (they hold no record). False when
    // a read failed (errno set).
    bool read(int fd, const std::string& path, std::uint64_t most_bytes, const std::function<void(const OwedRecord&)>& each);
    // Where the next record begins.
    std::uint64_t at() const { return buffer_at_ + pos_; }
    // The most bytes it ever held at once.
    std::size_t most_held() const { return most_held_; }

private:
    bool fill(int fd, const std::string& path);
    void pass_holes(int fd);

    std::size_t piece_;
    std::string buffer_;
    std::uint64_t buffer_at_ = 0;  // where buffer_ begins in the file
    std::size_t pos_ = 0;
    bool end_ = false;       // the file's end was reached in this read
    bool skipping_ = false;  // in bytes that are no record, up to the next line
    std::size_t most_held_ = 0;
};

// What a log owes, gathered as it is read: where each row not yet marked written begins, with its table and run.
// It holds a few bytes a row, never the rows themselves.
class OwedLogIndex {
public:
    struct Kept {
        std::uint64_t at = 0;
        std::uint32_t table = 0;
        std::int32_t run = 0;
        bool written = false;
    };

    explicit OwedLogIndex(std::size_t piece = kOwedLogPiece) : piece_(piece), pieces_(piece) {}
    // Reads the log open as `fd` (its turn held) on from where it stopped, at least `most_bytes` more of it; a file
    // that is not the one read before (another file, emptied) is read again from its start. False when a read failed.
    bool read_on(int fd, const std::string& path, std::uint64_t most_bytes);
    // No log: nothing owed.
    void none();
    // Whether it was read to the end the log had then, and how far it was read.
    bool complete() const { return complete_; }
    std::uint64_t read_to() const { return pieces_.at(); }
    std::uint64_t size() const { return size_; }
    // The row at `at` is written (its mark was appended).
    void mark(std::uint64_t at);
    // Rows not marked written, in the order they were appended (skip those `written`).
    const std::vector<Kept>& kept() const { return kept_; }
    const std::string& table(std::uint32_t id) const { return tables_[id].name; }
    std::uint64_t owed() const { return owed_; }
    std::uint64_t rows() const { return rows_; }
    std::uint64_t damaged_bytes() const { return damaged_; }
    // Where the damaged bytes are, in order; neighbours joined, and past a bounded count of them the last one reaches
    // over the rows between, so that a log damaged everywhere costs no more to index.
    struct Damage {
        std::uint64_t at = 0, bytes = 0;
    };
    const std::vector<Damage>& damage() const { return damage_; }
    bool owes(const std::string& table) const;
    std::set<int> runs_of(const std::string& table) const;
    std::set<std::string> tables_owed() const;
    std::size_t most_held() const { return pieces_.most_held(); }

private:
    struct Table {
        std::string name;
        std::uint64_t owed = 0;
        std::map<int, std::uint64_t> runs;  // rows owed of each run
    };
    void take(const OwedRecord& record);
    void reset();
    std::uint32_t table_id(const std::string& name);
    void unowe(Kept& kept);

    std::size_t piece_;
    OwedLogPieces pieces_;
    std::vector<Kept> kept_;
    std::set<std::uint64_t> early_marks_;  // marks read before their row: none in a log this program wrote
    std::vector<Table> tables_;
    std::vector<Damage> damage_;
    std::uint64_t owed_ = 0, rows_ = 0, damaged_ = 0, size_ = 0, written_in_kept_ = 0;
    bool complete_ = false;
    // The file read: its identity, and the head of the last record read, looked at again before reading on.
    std::uint64_t dev_ = 0, ino_ = 0;
    std::uint64_t last_at_ = 0;
    std::string last_head_;
    bool head_stale_ = false;
};

// Reads the whole log of `dir` into `index` under one turn at it (no log: an empty index). False with `why` when it
// cannot be read.
bool read_owed_log_index(const std::string& dir, OwedLogIndex& index, std::uint64_t most_bytes, std::string& why);

// The log of `dir` open to read kept rows from, one by one at the places an index gave; each is checked again.
class OwedLogRows {
public:
    explicit OwedLogRows(const std::string& dir);
    ~OwedLogRows();
    OwedLogRows(const OwedLogRows&) = delete;
    OwedLogRows& operator=(const OwedLogRows&) = delete;
    // The row whose record begins at `at`; false with `why` when it cannot be read or is no sound row there.
    bool row_at(std::uint64_t at, OwedRow& row, std::string& why);

private:
    std::string path_;
    int fd_ = -1;
    int open_errno_ = 0;
};

// Calls `each` with every row of the log of `dir` not marked written, in the order they were appended, holding one
// row at a time (and the index: a few bytes a row); `each` returns false to stop. False with `why` when the log cannot
// be read; `index`, when given, is left with what was read.
bool for_each_owed_row(const std::string& dir, const std::function<bool(const OwedEntry&)>& each, std::string& why,
                       OwedLogIndex* index = nullptr);
